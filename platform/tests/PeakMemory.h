// The peak of the bytes a piece of code holds while it runs, for tests that
// check what a crafted file costs a reader. Allocations are counted by the
// sanitizer allocator's hooks, which see every allocation of the process
// (ours and the libraries'); a build without them cannot count, and its
// tests skip. Blocks the program's own code maps from the system (large
// pictures) are counted too, through the definitions of mmap and munmap in
// PeakMemory.cpp, which a test program that includes this header links once
// (LIBS qp_peak_memory), however many of its files include it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#define QP_COUNTS_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QP_COUNTS_ALLOCATIONS 1
#endif
#endif

#ifdef QP_COUNTS_ALLOCATIONS
// The sanitizer runtime's allocator interface (declared here: not every
// compiler ships its header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace platform::testing {

inline std::atomic<int64_t> gPeakCurrent{0}, gPeak{0};
inline std::atomic<bool> gPeakCounting{false};

inline void CountBytes(int64_t bytes) {
  if (!gPeakCounting.load(std::memory_order_relaxed)) return;
  const int64_t now = gPeakCurrent.fetch_add(bytes) + bytes;
  int64_t peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}

#ifdef QP_COUNTS_ALLOCATIONS
inline void OnPeakMalloc(const volatile void*, size_t size) {
  CountBytes(static_cast<int64_t>(size));
}
inline void OnPeakFree(const volatile void* p) {
  if (p && gPeakCounting.load(std::memory_order_relaxed))
    CountBytes(-static_cast<int64_t>(__sanitizer_get_allocated_size(p)));
}
// True when allocations can be counted in this build.
inline bool InstallHooks() {
  static const bool installed =
      __sanitizer_install_malloc_and_free_hooks(OnPeakMalloc, OnPeakFree) != 0;
  return installed;
}
#else
inline bool InstallHooks() {
  return false;
}
#endif

// Runs Work and returns the highest number of bytes it held at once beyond
// what was held before it started.
inline int64_t PeakOf(const std::function<void()>& work) {
  gPeakCurrent = 0;
  gPeak = 0;
  gPeakCounting = true;
  work();
  gPeakCounting = false;
  return gPeak.load();
}

}  // namespace platform::testing
