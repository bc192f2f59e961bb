// The TIFF reader over any bytes: the first and second page, with alpha and
// orientation, and the same bytes as a block inside a larger stream.
#include <memory>

#include "fuzz_common.h"
#include "imaging/core/iemask.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiflzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int page : {0, 1}) {
    fuzzcommon::RunReader(data, size, [page](auto& s, auto& b, auto& p, auto& progress) {
      std::unique_ptr<imaging::TIEMask> mask;
      int pages = 0;
      p.SetImageIndex(page);
      p.TiffLzwDecompress = imaging::TiffLzwDecompress;
      p.SetEnableAdjustOrientation(page == 1);
      imaging::ReadTiffStream(&b, s, pages, &p, progress, false, mask, page == 1, false, false);
    });
  }
  // As an EXIF thumbnail: relative offsets, small pictures only.
  fuzzcommon::RunReader(data, size, [](auto& s, auto& b, auto& p, auto& progress) {
    std::unique_ptr<imaging::TIEMask> mask;
    int pages = 0;
    imaging::ReadTiffStream(&b, s, pages, &p, progress, false, mask, true, true, true);
  });
  return 0;
}
