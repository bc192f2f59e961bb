// Bounds that the readers of this library apply to sizes read from files.
#pragma once

#include <cstdint>

namespace imaging {

// Pixels a reader allocates at most for one picture; a header asking for
// more is refused (abort flag) before anything is allocated.
constexpr int64_t kIEDefaultMaxReadPixels = int64_t(1) << 29;
extern int64_t IEMaxReadPixels;

// True when Width x Height is a picture a reader may allocate.
bool IEReadSizeAllowed(int64_t width, int64_t height);

// Bytes the deflated records of one block of vector objects may make a
// reader hold: their inflated bytes and, for each record, the room an object
// takes in memory. A block that needs more is refused: deflate packs up to
// 1,032 bytes into one, so the packed size alone bounds nothing.
constexpr int64_t kIEDefaultMaxReadObjectBytes = int64_t(64) << 20;
extern int64_t IEMaxReadObjectBytes;

}  // namespace imaging
