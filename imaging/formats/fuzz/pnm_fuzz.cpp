// PNM in every variant, and the same bytes as a WBMP.
#include "fuzz_common.h"
#include "imaging/formats/bmpfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcommon::RunReader(data, size, [](auto& s, auto& b, auto& p, auto& progress) {
    imaging::ReadPnmStream(s, &b, p, progress, false);
  });
  fuzzcommon::RunReader(data, size, [](auto& s, auto& b, auto& p, auto& progress) {
    imaging::ReadWbmpStream(s, &b, p, progress, false);
  });
  return 0;
}
