// What the decoding helpers (quiltorpro-hdphoto, quiltorpro-j2k) share: their
// input and output through standard input and output, the limits the
// program gives them, and how they end.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace imaging::helper {

constexpr size_t kMaxInputBytes = size_t{1} << 31;

// The process ends here on every path: whatever the codec still holds after
// damaged data goes with it, and no exit handler of the codec's runs.
[[noreturn]] inline void Finish(int status) {
  std::_Exit(status);
}

// Ends the helper with Run's answer; past the address space the program
// gave it, with NoMemory.
[[noreturn]] inline void FinishRun(int (*run)(int, char**), int argc, char** argv, int noMemory) {
  try {
    Finish(run(argc, argv));
  } catch (const std::bad_alloc&) {
    Finish(noMemory);
  }
}

// All of standard input; false past kMaxInputBytes or on a read error.
inline bool ReadAll(std::vector<uint8_t>& data) {
  size_t used = 0;
  data.resize(65536);
  for (;;) {
    if (used == data.size()) {
      if (data.size() > kMaxInputBytes) return false;
      data.resize(data.size() * 2);
    }
    const ssize_t got = ::read(0, data.data() + used, data.size() - used);
    if (got < 0) return false;
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  data.resize(used);
  data.shrink_to_fit();
  return used <= kMaxInputBytes;
}

inline bool WriteAll(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(1, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A sanitizer reserves terabytes of address space for its own books, so its
// builds run without the address-space limit; the time limit holds for all.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif
#else
constexpr bool kLimitAddressSpace = true;
#endif

// Past the address space the codec's allocations fail (the helper answers
// that it ran out of memory, or the codec refuses the data); past the time
// the system ends the helper.
inline void LimitResources(uint64_t bytes, uint64_t seconds) {
  rlimit r{};
  if (kLimitAddressSpace && bytes > 0) {
    r.rlim_cur = r.rlim_max = bytes;
    ::setrlimit(RLIMIT_AS, &r);
  }
  if (seconds > 0) {
    r.rlim_cur = seconds;
    r.rlim_max = seconds + 1;
    ::setrlimit(RLIMIT_CPU, &r);
  }
}

}  // namespace imaging::helper
