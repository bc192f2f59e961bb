#include "fuzz_common.h"
#include "imaging/formats/jpegfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcommon::RunReader(data, size, [](auto& s, auto& b, auto& p, auto& progress) {
    imaging::ReadJpegStream(s, nullptr, &b, p, progress, false, false, true, false, true, true, -1,
                            p.NativePixelFormat);
    // Once more at 1/8, where a progressive file is decoded from its DC scans.
    s.SetPosition(0);
    imaging::TIEBitmap reduced;
    reduced.SetLocation(imaging::ieMemory);
    imaging::TIOParamsVals q;
    q.NativePixelFormat = p.NativePixelFormat;
    q.JpegScale = 4;
    bool aborted = false;
    imaging::TIEProgressRecord reducedProgress;
    reducedProgress.AbortFlag = &aborted;
    imaging::ReadJpegStream(s, nullptr, &reduced, q, reducedProgress, false, false, true, false,
                            true, true, -1, q.NativePixelFormat);
  });
  return 0;
}
