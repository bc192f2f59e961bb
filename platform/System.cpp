/*
 * Answers questions about clocks, processors, memory and folders from Linux sources: the steady
 * clock, the scheduler, /proc and environment variables. Both memory queries read their /proc file
 * through ReadKbTable and pick keys from the table it returns. The data and configuration folders
 * go through XdgFolder, which falls back on HomeFolder. Nothing is cached here, so each call asks
 * the system again.
 */
#include "platform/System.h"

#include <pwd.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/SysUtils.h"

namespace platform {

uint32_t GetTickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // The cast keeps the low 32 bits. Unsigned subtraction still gives the right interval across the
  // wrap: from 4294967290 to 10 is 16 ms.
  return static_cast<uint32_t>(ms.count());
}

bool QueryPerformanceCounter(int64_t& count) {
  count = std::chrono::duration_cast<std::chrono::nanoseconds>(
              std::chrono::steady_clock::now().time_since_epoch())
              .count();
  return true;
}

bool QueryPerformanceFrequency(int64_t& frequency) {
  // Must match the nanoseconds that QueryPerformanceCounter counts.
  frequency = 1000000000;
  return true;
}

int ProcessorCount() {
  cpu_set_t set;
  // The affinity mask respects limits set on this process; the count of online processors is the
  // fallback when the mask can't be read.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

// "Key:   1234 kB" lines of a /proc file, in bytes.
std::map<std::string, uint64_t> ReadKbTable(const char* path) {
  // A file that can't be opened gives an empty table, which callers notice by a missing key.
  std::map<std::string, uint64_t> table;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const char* p = line.c_str() + colon + 1;
    char* end = nullptr;
    unsigned long long v = std::strtoull(p, &end, 10);
    // Lines whose value doesn't start with a number are left out.
    if (end == p) continue;
    bool kb = std::strstr(end, "kB") != nullptr;
    // "VmRSS: 1234 kB" is stored as 1263616; a value without the unit is kept as it stands.
    table[line.substr(0, colon)] = kb ? v * 1024 : v;
  }
  return table;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string XdgFolder(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  // The fallback is appended directly to the home folder, so it must start with '/'.
  std::string folder = (v && v[0] == '/') ? std::string(v) : HomeFolder() + fallback;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

bool GetProcessMemoryInfo(TProcessMemoryCounters& counters) {
  auto t = ReadKbTable("/proc/self/status");
  // VmRSS stands for the whole table: without it the counters stay untouched. Other missing keys
  // read as 0.
  if (!t.count("VmRSS")) return false;
  counters.WorkingSetSize = t["VmRSS"];
  counters.PeakWorkingSetSize = t["VmHWM"];
  counters.PrivateUsage = t["VmData"] + t["VmStk"];
  counters.VirtualSize = t["VmSize"];
  return true;
}

bool GlobalMemoryStatus(TMemoryStatus& status) {
  auto t = ReadKbTable("/proc/meminfo");
  if (!t.count("MemTotal")) return false;
  status.TotalPhys = t["MemTotal"];
  // Where the kernel gives no MemAvailable, free memory plus buffers and cache serves as an
  // estimate.
  status.AvailPhys =
      t.count("MemAvailable") ? t["MemAvailable"] : t["MemFree"] + t["Buffers"] + t["Cached"];
  return true;
}

bool CpuSupportsSse2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("sse2");
#else
  return false;
#endif
}

void AdviseLargePages(void* p, size_t bytes) {
  constexpr size_t kWorthIt = size_t{8} << 20;  // four large pages at least
  constexpr uintptr_t kPage = 4096;
  if (!p || bytes < kWorthIt) return;
  // The start is rounded up and the end down, so no page shared with a neighbouring block is
  // included: a block at 0x1010 is advised from 0x2000.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
  // Only a hint: where the system has no large pages the call fails harmlessly.
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

bool CpuSupportsAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

std::string XdgDataHome() {
  return XdgFolder("XDG_DATA_HOME", "/.local/share");
}
std::string XdgConfigHome() {
  return XdgFolder("XDG_CONFIG_HOME", "/.config");
}

std::string SHGetFolderPath(int csidl) {
  switch (csidl) {
    // All three ids share one per-user folder, so "common" data is not shared between users.
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
    case CSIDL_COMMON_APPDATA:
      return XdgDataHome();
    default:
      return std::string();
  }
}

std::string GetTempPath() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return IncludeTrailingPathDelimiter(t && *t ? t : "/tmp");
}

std::string ExeName() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string ExeFolder() {
  // When the link can't be read the name is empty, and so is the folder.
  return ExtractFilePath(ExeName());
}

}  // namespace platform
