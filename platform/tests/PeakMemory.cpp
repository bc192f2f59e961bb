// The blocks a test program maps from the system, counted for PeakOf. Defined
// here once for the whole program: a definition in the header would be made
// again by each file including it, and the program would not link.
#include "platform/tests/PeakMemory.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

// The program's calls reach these definitions, which make the same system
// calls and count the blocks.
extern "C" void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  void* p = reinterpret_cast<void*>(syscall(SYS_mmap, addr, length, prot, flags, fd, offset));
  if (p != MAP_FAILED) platform::testing::CountBytes(static_cast<int64_t>(length));
  return p;
}

extern "C" int munmap(void* addr, size_t length) {
  const int r = static_cast<int>(syscall(SYS_munmap, addr, length));
  if (r == 0) platform::testing::CountBytes(-static_cast<int64_t>(length));
  return r;
}
