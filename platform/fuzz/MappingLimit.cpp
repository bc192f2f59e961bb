// Linked into every fuzz target. The allocation limit a run is given
// (-malloc_limit_mb, which the fuzzer checks through the allocator's hooks)
// must hold for the blocks the program maps from the system itself as well:
// large pictures, coefficient slabs, drawings and the large-block heap take
// their memory with mmap, which those hooks never see. A reader that sets a
// mapping aside for more picture than its input can fill is then reported
// as the allocator's limit reports it: the run stops on the input.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The fuzzer's own rule: the allocation limit is -malloc_limit_mb where it
// is given and not 0, else the resident limit -rss_limit_mb (2048 by
// default); 0 is no limit.
size_t ReadLimit() {
  static char args[1 << 16];
  const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t n = 0;
  for (ssize_t got; n < sizeof(args) - 1 && (got = ::read(fd, args + n, sizeof(args) - 1 - n)) > 0;)
    n += static_cast<size_t>(got);
  ::close(fd);
  args[n] = 0;
  long mallocMb = 0, rssMb = 2048;
  for (size_t i = 0; i < n; i += std::strlen(args + i) + 1) {
    const char* a = args + i;
    if (!std::strncmp(a, "-malloc_limit_mb=", 17))
      mallocMb = std::atol(a + 17);
    else if (!std::strncmp(a, "-rss_limit_mb=", 14))
      rssMb = std::atol(a + 14);
  }
  const long mb = mallocMb > 0 ? mallocMb : rssMb;
  return mb > 0 ? static_cast<size_t>(mb) << 20 : 0;
}

size_t Limit() {
  static std::atomic<size_t> limit{SIZE_MAX};
  size_t l = limit.load(std::memory_order_relaxed);
  if (l == SIZE_MAX) limit.store(l = ReadLimit(), std::memory_order_relaxed);
  return l;
}

}  // namespace

// The program's calls reach this definition, which makes the same system call.
extern "C" void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  const size_t limit = (flags & MAP_ANONYMOUS) ? Limit() : 0;
  if (limit && length > limit) {
    char line[200];
    const int n = std::snprintf(line, sizeof line,
                                "==%d== ERROR: a mapping of %zu bytes exceeds the allocation "
                                "limit of %zu MB\n",
                                static_cast<int>(::getpid()), length, limit >> 20);
    if (n > 0) (void)!::write(2, line, static_cast<size_t>(n));
    std::abort();
  }
  return reinterpret_cast<void*>(::syscall(SYS_mmap, addr, length, prot, flags, fd, offset));
}
