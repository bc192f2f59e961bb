#include "imaging/formats/ielimits.h"

#include <algorithm>

namespace imaging {

// 512 megapixels: more than any camera or scan this program meets, and far
// below what a 32-bit row count would let a forged header ask for.
int64_t IEMaxReadPixels = kIEDefaultMaxReadPixels;
// About fifty thousand objects, or millions of polyline points, whatever the
// block's size.
int64_t IEMaxReadObjectBytes = kIEDefaultMaxReadObjectBytes;

int64_t IEObjectBytesPerPackedByte = kIEDefaultObjectBytesPerPackedByte;

int64_t IEObjectBytesAllowed(int64_t packedRead) {
  const int64_t each = std::max(IEObjectBytesPerPackedByte, kIEMinObjectBytesPerPackedByte);
  const int64_t packed = std::max<int64_t>(packedRead, 0);
  const int64_t byPacked = packed > INT64_MAX / each ? INT64_MAX : packed * each;
  return std::max(IEMaxReadObjectBytes, byPacked);
}

bool IEReadSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= (int64_t(1) << 30) && height <= (int64_t(1) << 30) &&
         width * height <= IEMaxReadPixels;
}

}  // namespace imaging
