// Icons (with their PNG images and BMP files under icon names) and cursors,
// each read at two image indexes.
#include "fuzz_common.h"
#include "imaging/formats/bmpfilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int index : {0, 1}) {
    fuzzcommon::RunReader(data, size, [index](auto& s, auto& b, auto& p, auto& progress) {
      p.IcoImageIndex = index;
      imaging::ReadIcoStream(s, &b, p, false, progress, false);
    });
    fuzzcommon::RunReader(data, size, [index](auto& s, auto& b, auto& p, auto& progress) {
      p.CurImageIndex = index;
      imaging::ReadCurStream(s, &b, p, false, progress, false);
    });
  }
  return 0;
}
