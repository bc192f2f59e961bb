#include "ieutils_StartupUnits.h"

#include "imaging/core/ieutils_Startup.h"

namespace imaging::startuptest {

std::string Trace;
// Not constant: it exists only once this file's initialisation has run.
std::vector<std::string> Log = {"constructed"};

namespace {
void CanvasInit() {
  Trace += "C";
  Log.push_back("C");
}
void CanvasFinal() {
  Trace += "~C";
}
void JpegInit() {
  Trace += "J";
  Log.push_back("J");
}
void JpegFinal() {
  Trace += "~J";
}
}  // namespace

}  // namespace imaging::startuptest

namespace imaging {

// Declared in the reverse of their order on purpose.
IE_STARTUP_UNIT(iessJpeg2000, startuptest::JpegInit, startuptest::JpegFinal);
IE_STARTUP_UNIT(iessCanvas, startuptest::CanvasInit, startuptest::CanvasFinal);

}  // namespace imaging
