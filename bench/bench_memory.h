// The process's resident memory as the kernel counts it, for benchmarks
// that give the peak memory of a step beside its time.
#pragma once

#include <malloc.h>

#include <cstdio>

namespace benchmem {

// A line of /proc/self/status ("VmHWM", "VmRSS") in megabytes.
inline double StatusMegabytes(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256], format[64];
  std::snprintf(format, sizeof format, "%s: %%lf kB", field);
  double kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, format, &kb) == 1) break;
  std::fclose(f);
  return kb / 1024;
}

// Sets VmHWM back to the present resident size, once the allocator has
// given back what earlier steps left free (else a step reusing it would
// show less than it holds); false where the kernel does not allow it.
inline bool ResetPeak() {
  malloc_trim(0);
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool written = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && written;
}

}  // namespace benchmem
