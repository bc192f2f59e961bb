// The camera raw glue over any bytes: the content test, the parameters
// alone, the preview and the half-size decode. A file named as a raw file
// reaches the reader whatever the content test says, so every input is read;
// the parameters alone only when the content test knows the camera (before
// the camera is known, both reads do the same).
#include "fuzz_common.h"
#include "imaging/formats/iecameraraw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcommon::RunReader(data, size, [](auto& s, auto& b, auto& p, auto& progress) {
    if (imaging::IsCameraRawStream(s)) imaging::ReadCameraRawStream(s, nullptr, p, progress, true);
    p.RawLoadThumbnail = p.NativePixelFormat;
    p.RawHalfSize = true;
    imaging::ReadCameraRawStream(s, &b, p, progress, false);
  });
  return 0;
}
