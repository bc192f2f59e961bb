// Shared fixtures of the image core tests.
#pragma once

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/iedefs.h"
#include "imaging/core/ieutils_Startup.h"
#include "platform/tests/TempDir.h"

namespace imaging::test {

// A private temporary folder that the library's temporary files go to.
class TempFolder {
 public:
  TempFolder() : path_(dir_.Path() + '/'), saved_(IETempFolder) { IETempFolder = path_; }
  ~TempFolder() { IETempFolder = saved_; }
  const std::string& Path() const { return path_; }
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }

 private:
  platform::testing::TempDir dir_;
  std::string path_, saved_;
};

// Ends a forked child with the code Work returns, 98 when it throws, so that
// nothing of the test runner runs on in the child.
template <typename Work>
[[noreturn]] void ExitWithCodeOf(Work work) {
  int code = 99;
  try {
    code = work();
  } catch (...) {
    code = 98;
  }
  _exit(code);
}

// The exit code of a forked child: 128 + the signal that ended it, 97 when
// it ended otherwise.
inline int ChildExitCode(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 97;
}

// True while some open descriptor of this process refers to the file name.
inline bool ProcessHoldsFile(const std::string& name) {
  bool found = false;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      char target[4096];
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = 0;
      if (std::string(target).rfind(name, 0) == 0) found = true;
    }
    closedir(d);
  }
  return found;
}

}  // namespace imaging::test
