// A look at each storage a bitmap is about to be given, for tests.
#pragma once

#include <cstdint>
#include <functional>

namespace bm32 {

// Called on the thread that takes the storage, with its pixel count, before
// the memory is asked for; false refuses it as a system short of memory does
// ("Can't allocate the DIB handle"). Tests set it, while no other thread
// sizes bitmaps, to reach the ends of work that runs out of memory and to
// see where a large picture's memory is taken.
extern std::function<bool(int64_t pixels)> PixelStorageHook;

}  // namespace bm32
