#include "fuzz_common.h"
#include "imaging/formats/jpegfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcommon::RunReader(data, size, [](auto& s, auto& b, auto& p, auto& progress) {
    imaging::ReadJpegStream(s, nullptr, &b, p, progress, false, false, true, false, true, true, -1,
                            p.NativePixelFormat);
  });
  return 0;
}
