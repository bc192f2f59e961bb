#include "fuzz_common.h"
#include "imaging/formats/bmpfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcommon::RunReader(data, size, [](auto& s, auto& b, auto& p, auto& progress) {
    imaging::ReadBmpStream(s, &b, 0, p, progress, false, false);
  });
  // The same bytes as a bitmap without file header, as icons embed them.
  fuzzcommon::RunReader(data, size, [](auto& s, auto& b, auto& p, auto& progress) {
    imaging::ReadBmpStream(s, &b, static_cast<int64_t>(s.Size()), p, progress, false, false, true);
  });
  return 0;
}
