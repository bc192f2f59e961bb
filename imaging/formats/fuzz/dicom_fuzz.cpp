// The DICOM reader over any bytes: the data-set walk, the first and second
// frame and the parameters alone; and the same bytes straight into its
// lossless JPEG decoder.
#include "fuzz_common.h"
#include "imaging/formats/iedicom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int frame : {0, 1})
    fuzzcommon::RunReader(data, size, [frame](auto& s, auto& b, auto& p, auto& progress) {
      p.SetImageIndex(frame);
      imaging::ReadDicomStream(s, p, &b, progress, frame == 1 && p.NativePixelFormat);
    });
  imaging::TIEComponentSamples samples;
  imaging::DecodeLosslessJpeg(data, static_cast<int64_t>(size), samples, 1 << 20, nullptr);
  return 0;
}
