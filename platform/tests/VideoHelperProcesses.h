// The video helpers (quiltorpro-video) this test process has started, as
// the system lists them: the ones running (forked by their server, or
// started alone), the server, whether one still exists, and the peak of
// what one held.
#pragma once

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/MediaFile_Helper.h"

namespace platform::testing {

struct TListedProcess {
  int pid = -1, parent = -1;
  std::string name;
  // Its first argument: "serve" for a server, from its start on (its name
  // is the helper's until it names itself).
  std::string first;
};

// Every process as the system lists it, its parent and its name (the
// system keeps the first 15 characters of a process's name).
inline std::vector<TListedProcess> ListedProcesses() {
  std::vector<TListedProcess> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (const dirent* e = ::readdir(proc)) {
    TListedProcess p;
    p.pid = std::atoi(e->d_name);
    if (p.pid <= 0) continue;
    std::ifstream status("/proc/" + std::string(e->d_name) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) p.name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("PPid:", 0) == 0) p.parent = std::atoi(line.c_str() + 5);
    }
    std::ifstream cmdline("/proc/" + std::string(e->d_name) + "/cmdline");
    std::getline(cmdline, line, '\0');
    std::getline(cmdline, p.first, '\0');
    found.push_back(p);
  }
  ::closedir(proc);
  return found;
}

// The video helpers' servers this process started that are running now
// (one at most), which fork a helper for each file.
inline std::vector<int> RunningVideoServers() {
  std::vector<int> found;
  for (const TListedProcess& p : ListedProcesses())
    if (p.parent == ::getpid() && p.first == "serve") found.push_back(p.pid);
  return found;
}

// The video helpers this process started that are running now: its own
// children, and those its servers forked.
inline std::vector<int> RunningVideoHelpers() {
  std::vector<int> found;
  const std::vector<TListedProcess> all = ListedProcesses();
  std::vector<int> servers;
  for (const TListedProcess& p : all)
    if (p.parent == ::getpid() && p.first == "serve") servers.push_back(p.pid);
  for (const TListedProcess& p : all)
    if ((p.name.rfind("quiltorpro-vid", 0) == 0 || p.name == platform::media::kSoundHelperName) &&
        ((p.parent == ::getpid() && p.first != "serve") ||
         std::find(servers.begin(), servers.end(), p.parent) != servers.end()))
      found.push_back(p.pid);
  return found;
}

// The processor time of the video helpers this process started that have
// ended, and more (in microseconds; it only grows): its children waited
// for, and what its running servers waited for of the helpers they forked
// (in the system's ticks of 10 ms, each a few of them at least).
inline int64_t EndedHelpersProcessorTime() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  int64_t total = (int64_t(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000000 + u.ru_utime.tv_usec +
                  u.ru_stime.tv_usec;
  for (const int server : RunningVideoServers()) {
    std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    std::string field;
    while (rest >> field) fields.push_back(field);
    // After the name: state, parent, ..., the children's waited for (14th
    // and 15th).
    if (fields.size() < 15) continue;
    total += (std::atoll(fields[13].c_str()) + std::atoll(fields[14].c_str())) * 1000000 /
             ::sysconf(_SC_CLK_TCK);
  }
  return total;
}

// The parent of process Pid; -1 when it is gone.
inline int ParentOf(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("PPid:", 0) == 0) return std::atoi(line.c_str() + 5);
  return -1;
}

// Whether process Pid exists, running or not yet waited for.
inline bool ProcessExists(int pid) {
  struct stat st {};
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0;
}

// The peak of what process Pid held, in bytes; 0 when it is gone.
inline uint64_t PeakBytes(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) << 10;
  return 0;
}

}  // namespace platform::testing
