#include "fuzz_common.h"
#include "imaging/formats/giffilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first image and the second, as the frame composition reads them.
  for (int index : {0, 1})
    fuzzcommon::RunReader(data, size, [index](auto& s, auto& b, auto& p, auto& progress) {
      int frames = 0;
      p.GifImageIndex = index;
      imaging::ReadGifStream(s, &b, frames, p, progress, false, false);
    });
  return 0;
}
