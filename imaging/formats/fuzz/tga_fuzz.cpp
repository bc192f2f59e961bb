/*
 * Feeds any bytes to the TGA reader, with native pixel formats off, then on.
 */
#include "fuzz_common.h"
#include "imaging/formats/ietgafil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcommon::RunReader(data, size, [](auto& s, auto& b, auto& p, auto& progress) {
    imaging::ReadTgaStream(s, &b, p, progress, false, false);
  });
  return 0;
}
