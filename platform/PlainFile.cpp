#include "platform/PlainFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::string NotPlainFileWords(mode_t mode) {
  const char* kind = S_ISFIFO(mode)   ? "a named pipe"
                     : S_ISSOCK(mode) ? "a socket"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISDIR(mode)  ? "a folder"
                                      : "something other than a file";
  return std::string("It is ") + kind + ", not a plain file";
}

namespace {

// -1 with the refusal when Mode is no plain file's; 0 when it is.
int Refuse(mode_t mode, std::string& refusal) {
  if (S_ISREG(mode)) return 0;
  if (S_ISDIR(mode)) {
    errno = EISDIR;
    return -1;
  }
  refusal = NotPlainFileWords(mode);
  errno = EINVAL;
  return -1;
}

}  // namespace

std::string NotPlainFileReason(const std::string& fileName) {
  struct stat st;
  if (::stat(fileName.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return "";
  return NotPlainFileWords(st.st_mode);
}

int OpenPlainFile(const std::string& fileName, int flags, std::string& refusal) {
  refusal.clear();
  // Looked at first, so that nothing is opened that an open could wait on
  // or stir (a tape rewound, a modem line raised).
  struct stat st;
  if (::stat(fileName.c_str(), &st) == 0 && Refuse(st.st_mode, refusal) < 0) return -1;
  // The name may lead elsewhere by the time it is opened: the open does not
  // wait, and what it opened is looked at again.
  const int fd = ::open(fileName.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // A pipe opened for writing with no reader fails at once (ENXIO).
    if (::stat(fileName.c_str(), &st) == 0 && Refuse(st.st_mode, refusal) < 0) return -1;
    errno = error;
    return -1;
  }
  if (::fstat(fd, &st) != 0 || Refuse(st.st_mode, refusal) < 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  // A plain file's reads never wait; the flag goes so the descriptor is as
  // a plain open would give it.
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

}  // namespace platform
