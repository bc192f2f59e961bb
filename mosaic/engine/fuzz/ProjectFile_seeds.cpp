// Writes the project fuzz target's seeds into the folder given: project files
// as the program saves them.
#include <cstdio>
#include <string>

#include "mosaic/engine/Projects.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (int kind = 0; kind < 3; ++kind) {
    mosaic::TSettingsSnapshot s;
    for (int slot = 1; slot <= mosaic::SnapshotSlotCount; ++slot)
      s[slot] = kind == 0 ? 0 : kind == 1 ? slot : (slot * 7919) % 1000 - 300;
    if (kind == 2) s[mosaic::ssBackColor] = 0x1FFFFFF;
    mosaic::WriteProjectFile(std::string(argv[1]) + "/project" + std::to_string(kind) + ".qzt", s);
  }
  return 0;
}
