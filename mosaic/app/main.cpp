/*
 * Passes the arguments to ProgramMain, whose result becomes the exit code.
 */
#include "mosaic/app/MainProgram.h"

int main(int argc, char** argv) {
  return mosaic::ProgramMain(argc, argv);
}
