#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/SysUtils.h"

namespace platform {

std::function<void(const std::string&)> AtomicWriteBeforeRenameHook;

namespace {

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void SyncFolder(const std::string& path) {
  std::string folder = ExtractFilePath(path);
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

TAtomicFileWriter::TAtomicFileWriter(const std::string& path) : path_(path) {
  static std::atomic<unsigned> counter{0};
  // A name left by an earlier process of the same number is never reused:
  // its contents are not ours to truncate.
  for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
    temp_ = path + Format(".tmp%d.%u", static_cast<int>(::getpid()), counter++);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int err = errno;
    temp_.clear();
    // The message names the file the caller asked for: the temporary name
    // beside it means nothing to the user, who needs to know which folder
    // refused it.
    throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(err));
  }
  // Keep the permissions of the file being replaced.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) ::fchmod(fd_, st.st_mode & 07777);
}

TAtomicFileWriter::~TAtomicFileWriter() {
  Discard();
}

void TAtomicFileWriter::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

void TAtomicFileWriter::Write(const void* data, size_t size) {
  if (fd_ < 0 || !WriteAll(fd_, static_cast<const char*>(data), size))
    throw EWriteError("Cannot write file \"" + path_ + "\". " + std::strerror(errno));
}

void TAtomicFileWriter::Commit() {
  if (fd_ < 0) throw EWriteError("Cannot write file \"" + path_ + "\"");
  bool ok = ::fsync(fd_) == 0;
  int err = errno;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (!ok) {
    Discard();
    throw EWriteError("Cannot write file \"" + path_ + "\". " + std::strerror(err));
  }
  if (AtomicWriteBeforeRenameHook) {
    // A hook that raises stands for a crash, which leaves the file behind.
    const std::string temp = std::exchange(temp_, std::string());
    AtomicWriteBeforeRenameHook(temp);
    temp_ = temp;
  }
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    err = errno;
    Discard();
    throw EWriteError("Cannot replace file \"" + path_ + "\". " + std::strerror(err));
  }
  temp_.clear();
  SyncFolder(path_);
}

TAtomicFileStream::TAtomicFileStream(const std::string& path)
    : THandleStream(-1), path_(path), file_(path) {
  handle_ = file_.Handle();
}

int64_t TAtomicFileStream::Write(const void* buffer, int64_t count) {
  errno = 0;
  const int64_t done = THandleStream::Write(buffer, count);
  // A write that takes nothing without an error is a full device.
  if (done < count && error_ == 0) error_ = errno != 0 ? errno : ENOSPC;
  return done;
}

void TAtomicFileStream::CheckWrites() const {
  if (error_ != 0)
    throw EWriteError("Cannot write file \"" + path_ + "\". " + std::strerror(error_));
}

void TAtomicFileStream::Commit() {
  CheckWrites();
  file_.Commit();
}

void WriteFileAtomic(const std::string& path, const std::string& data) {
  TAtomicFileWriter file(path);
  file.Write(data.data(), data.size());
  file.Commit();
}

bool ReadWholeFile(const std::string& path, std::string& data) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  data.clear();
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

TFileStamp GetFileStamp(const std::string& path) {
  TFileStamp s;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

}  // namespace platform
