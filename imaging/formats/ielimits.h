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
// takes in memory. Deflate packs up to 1,032 bytes into one, so the packed
// size alone bounds little: a reader that has read a number of the block's
// packed bytes may hold IEObjectBytesPerPackedByte for each of them, or
// IEMaxReadObjectBytes when that is more, and refuses the block as soon as
// it holds more, wherever in the block that is. The writer of these blocks
// keeps every block within the same bound, step by step, so a view's own
// objects always read back however many there are, while a block of any
// size that packs more tightly than the bound trusts, as a crafted one does,
// makes its reader hold no more than 32 MB (some 48,000 objects) before it
// is refused.
constexpr int64_t kIEDefaultMaxReadObjectBytes = int64_t(32) << 20;
extern int64_t IEMaxReadObjectBytes;
constexpr int64_t kIEDefaultObjectBytesPerPackedByte = 128;
// Less is taken as this: records stored without compression must always
// pass, and the writer relies on it.
constexpr int64_t kIEMinObjectBytesPerPackedByte = 16;
extern int64_t IEObjectBytesPerPackedByte;

// What the records of a block may make their reader hold once it has read
// PackedRead of their deflated bytes.
int64_t IEObjectBytesAllowed(int64_t packedRead);

}  // namespace imaging
