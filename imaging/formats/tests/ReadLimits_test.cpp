// Forged headers that ask for the largest picture the readers' size limit
// allows, followed by a few bytes: each reader must refuse them without
// setting aside memory for a picture the stream cannot fill. The peak is
// counted by the sanitizer allocator's hooks, which see every allocation of
// the process (ours and the codec libraries'); a build without them skips.
// How long each refusal takes is measured by bench_readlimits, in an
// optimised build.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ForgedHeaders.h"
#include "FormatsTestUtil.h"
#include "imaging/formats/ielimits.h"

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

using namespace imaging;
using namespace fmttest;

namespace {

// ---- Peak of the bytes allocated while a read runs

std::atomic<int64_t> gCurrent{0}, gPeak{0};
std::atomic<bool> gCounting{false};

void Count(int64_t bytes);

#ifdef QP_COUNTS_ALLOCATIONS
void OnMalloc(const volatile void*, size_t size) {
  Count(static_cast<int64_t>(size));
}
void OnFree(const volatile void* p) {
  if (p && gCounting.load(std::memory_order_relaxed))
    Count(-static_cast<int64_t>(__sanitizer_get_allocated_size(p)));
}
bool InstallHooks() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  return installed;
}
#else
bool InstallHooks() {
  return false;
}
#endif

// Blocks this program's code maps itself (the large pictures are mapped
// straight from the system, not taken from the allocator) are counted too:
// the program's calls reach these definitions, which make the same system
// calls.
void Count(int64_t bytes) {
  if (!gCounting.load(std::memory_order_relaxed)) return;
  const int64_t now = gCurrent.fetch_add(bytes) + bytes;
  int64_t peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

extern "C" void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  void* p = reinterpret_cast<void*>(syscall(SYS_mmap, addr, length, prot, flags, fd, offset));
  if (p != MAP_FAILED) Count(static_cast<int64_t>(length));
  return p;
}

extern "C" int munmap(void* addr, size_t length) {
  const int r = static_cast<int>(syscall(SYS_munmap, addr, length));
  if (r == 0) Count(-static_cast<int64_t>(length));
  return r;
}

namespace {

// Runs Read and returns the highest number of bytes it held at once beyond
// what was held before it started.
int64_t PeakOf(const std::function<void()>& read) {
  gCurrent = 0;
  gPeak = 0;
  gCounting = true;
  read();
  gCounting = false;
  return gPeak.load();
}

}  // namespace

using namespace forged;

TEST(ReadLimits, ForgedHeadersAtTheSizeLimitAreRefusedWithLittleMemory) {
  if (!InstallHooks()) GTEST_SKIP() << "allocations are counted by the sanitizer allocator's hooks";
  ASSERT_EQ(IEMaxReadPixels, int64_t{W} * H);
  // The count sees a picture set aside and given back.
  const int64_t seen = PeakOf([] {
    TIEBitmap big;
    big.SetLocation(ieMemory);
    ASSERT_TRUE(big.Allocate(4096, 4096, ie24RGB));
  });
  EXPECT_GE(seen, int64_t{48} << 20);
  for (Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    platform::TMemoryStream s = StreamOf(c.file);
    TIEBitmap b;
    b.SetLocation(ieMemory);
    TIOParamsVals p;
    Progress pr;
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t peak = PeakOf([&] { c.read(s, b, p, pr.rec); });
    std::printf(
        "%s: %.0f ms, %lld bytes\n", c.name,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
        static_cast<long long>(peak));
    EXPECT_TRUE(pr.aborted);
    EXPECT_LT(peak, int64_t{50} << 20);
  }
}
