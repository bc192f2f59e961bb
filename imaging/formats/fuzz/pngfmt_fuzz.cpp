/*
 * Feeds any bytes to the PNG reader, with native pixel formats off, then on.
 */
#include "fuzz_common.h"
#include "imaging/formats/pngfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcommon::RunReader(data, size, [](auto& s, auto& b, auto& p, auto& progress) {
    imaging::ReadPngStream(s, &b, p, progress, false);
  });
  return 0;
}
