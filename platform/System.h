// System information and folders that the code asked of Windows: tick count,
// performance counter, processors, memory, processor features, and the shell
// folders (application data, temporary folder, the executable's folder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Milliseconds since an arbitrary start (the boot, in practice); wraps
// around after 49.7 days like the platform's.
uint32_t GetTickCount();
// A steady counter and its ticks per second (nanoseconds here).
bool QueryPerformanceCounter(int64_t& count);
bool QueryPerformanceFrequency(int64_t& frequency);

// Processors the process may run on, at least 1.
int ProcessorCount();

// The process's memory use in bytes, from /proc/self/status.
struct TProcessMemoryCounters {
  uint64_t WorkingSetSize = 0;      // resident now (VmRSS)
  uint64_t PeakWorkingSetSize = 0;  // resident at most (VmHWM)
  uint64_t PrivateUsage = 0;        // private data and stack (VmData + VmStk)
  uint64_t VirtualSize = 0;         // address space (VmSize)
};
bool GetProcessMemoryInfo(TProcessMemoryCounters& counters);

// Physical memory in bytes, from /proc/meminfo.
struct TMemoryStatus {
  uint64_t TotalPhys = 0;
  uint64_t AvailPhys = 0;
};
bool GlobalMemoryStatus(TMemoryStatus& status);

// Asks for large memory pages over the whole pages of [P, P + Bytes) when the
// block is large enough to gain from them. A picture's storage is written
// once right after it is allocated; on 4 KiB pages that first write costs a
// page fault every 4 KiB, which can take longer than the work on the picture.
void AdviseLargePages(void* p, size_t bytes);

// Processor features for choosing pixel routines.
bool CpuSupportsSse2();
bool CpuSupportsAvx2();

// Shell folder ids the code asks for.
enum : int {
  CSIDL_APPDATA = 0x001A,
  CSIDL_LOCAL_APPDATA = 0x001C,
  CSIDL_COMMON_APPDATA = 0x0023,
};
// The folder of a shell folder id, without a trailing "/"; empty for an id
// with nothing like it here. The application-data folders are
// $XDG_DATA_HOME (default ~/.local/share).
std::string SHGetFolderPath(int csidl);
// $XDG_DATA_HOME and $XDG_CONFIG_HOME (a relative or empty setting is
// ignored, as the base-directory rules say), without a trailing "/".
std::string XdgDataHome();
std::string XdgConfigHome();
// $TMPDIR or /tmp, with a trailing "/" as the platform's GetTempPath.
std::string GetTempPath();
// The running executable (/proc/self/exe) and its folder with a trailing "/".
std::string ExeName();
std::string ExeFolder();

}  // namespace platform
