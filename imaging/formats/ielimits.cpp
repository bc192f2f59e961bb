#include "imaging/formats/ielimits.h"

namespace imaging {

// 512 megapixels: more than any camera or scan this program meets, and far
// below what a 32-bit row count would let a forged header ask for.
int64_t IEMaxReadPixels = kIEDefaultMaxReadPixels;
// About a hundred thousand objects, or millions of polyline points: far more
// than a picture's vector objects come to.
int64_t IEMaxReadObjectBytes = kIEDefaultMaxReadObjectBytes;

bool IEReadSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= (int64_t(1) << 30) && height <= (int64_t(1) << 30) &&
         width * height <= IEMaxReadPixels;
}

}  // namespace imaging
