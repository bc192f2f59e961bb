// The JPEG 2000 reader over any bytes: its glue around the codec (stream
// callbacks, colour spaces, component layouts, sampling maps).
#include "fuzz_common.h"
#include "imaging/formats/iej2000.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcommon::RunReader(data, size, [](auto& s, auto& b, auto& p, auto& progress) {
    imaging::ReadJpeg2000Stream(s, &b, p, progress, false);
  });
  return 0;
}
