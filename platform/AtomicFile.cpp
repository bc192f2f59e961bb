#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/PlainFile.h"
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

// As many links as the system follows in one path.
constexpr int kMaxLinks = 40;

// Copies the whole of From, from its start, into To at To's position; false
// with errno set when a read or a write fails.
bool CopyContents(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) != 0) return false;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, buffer.data(), static_cast<size_t>(n))) {
      if (errno == 0) errno = ENOSPC;
      return false;
    }
  }
}

// Cuts Name to at most Bytes, at the start of a UTF-8 character.
std::string Truncated(const std::string& name, size_t bytes) {
  if (name.size() <= bytes) return name;
  while (bytes > 0 && (static_cast<unsigned char>(name[bytes]) & 0xC0) == 0x80) --bytes;
  return name.substr(0, bytes);
}

// The temporary name for Target: Suffix after as much of Target's own name
// as its folder lets a name hold, so that a name near the limit saves too
// and a file a crash leaves behind still shows what it was for.
std::string TempNameFor(const std::string& target, const std::string& suffix) {
  const std::string folder = ExtractFilePath(target);
  const std::string name = target.substr(folder.size());
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  const size_t most = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
  const size_t room = most > suffix.size() ? most - suffix.size() : 0;
  return folder + Truncated(name, room) + suffix;
}

}  // namespace

std::string SaveTargetOf(const std::string& path) {
  std::string at = path;
  for (int links = 0;; ++links) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    if (links == kMaxLinks)
      throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(ELOOP));
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0) return at;  // gone meanwhile: the name itself is the file
    if (n >= PATH_MAX)
      throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(ENAMETOOLONG));
    target.resize(static_cast<size_t>(n));
    at = target.starts_with('/') ? target : ExtractFilePath(at) + target;
  }
}

TAtomicFileWriter::TAtomicFileWriter(const std::string& path)
    : path_(path), target_(SaveTargetOf(path)) {
  struct stat old;
  const bool replacing = ::stat(target_.c_str(), &old) == 0;
  // A name the system cannot take is refused before anything is written.
  if (!replacing && errno == ENAMETOOLONG)
    throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(ENAMETOOLONG));
  // Renaming over a folder fails only after the whole file is written.
  if (replacing && S_ISDIR(old.st_mode))
    throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(EISDIR));
  // A pipe, a socket or a device is no file to replace: opening a pipe
  // waits for a reader that may never come, and what goes to the others is
  // no saved file.
  if (replacing && !S_ISREG(old.st_mode))
    throw EFCreateError("Cannot create file \"" + path + "\". " + NotPlainFileWords(old.st_mode));
  static std::atomic<unsigned> counter{0};
  // A name left by an earlier process of the same number is never reused:
  // its contents are not ours to truncate.
  for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
    temp_ = TempNameFor(target_, Format(".tmp%d.%u", static_cast<int>(::getpid()), counter++));
    fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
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
  if (!replacing) return;
  // The new file takes the place of the old one only where it can be the
  // same to everyone who reaches it: one name, the same owner, a plain file.
  struct stat made;
  const bool sameOwner =
      ::fstat(fd_, &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid;
  inPlace_ = old.st_nlink > 1 || (!sameOwner && ::fchown(fd_, old.st_uid, old.st_gid) != 0);
  // After the owner: a change of owner clears the set-id bits.
  if (!inPlace_) ::fchmod(fd_, old.st_mode & 07777);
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

void TAtomicFileWriter::Fail(int error) {
  Discard();
  throw EWriteError("Cannot write file \"" + path_ + "\". " + std::strerror(error));
}

void TAtomicFileWriter::Write(const void* data, size_t size) {
  if (fd_ < 0 || !WriteAll(fd_, static_cast<const char*>(data), size))
    throw EWriteError("Cannot write file \"" + path_ + "\". " + std::strerror(errno));
}

void TAtomicFileWriter::Commit() {
  if (fd_ < 0) throw EWriteError("Cannot write file \"" + path_ + "\"");
  if (::fsync(fd_) != 0) Fail(errno);
  if (AtomicWriteBeforeRenameHook) {
    // A hook that raises stands for a crash, which leaves the file behind.
    const std::string temp = std::exchange(temp_, std::string());
    AtomicWriteBeforeRenameHook(temp);
    temp_ = temp;
  }
  if (inPlace_) {
    WriteThrough();
    return;
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) Fail(errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    Discard();
    throw EWriteError("Cannot replace file \"" + path_ + "\". " + std::strerror(err));
  }
  temp_.clear();
  SyncFolder(target_);
}

void TAtomicFileWriter::WriteThrough() {
  struct stat made;
  if (::fstat(fd_, &made) != 0) Fail(errno);
  // The name may have come to lead to a pipe since the save began: it is
  // opened without waiting for a reader, and refused as at the start.
  const int out = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const int openError = errno;
  struct stat old;
  const bool known = out >= 0 ? ::fstat(out, &old) == 0 : ::stat(target_.c_str(), &old) == 0;
  if (known && !S_ISREG(old.st_mode)) {
    if (out >= 0) ::close(out);
    Discard();
    throw EWriteError("Cannot write file \"" + path_ + "\". " + NotPlainFileWords(old.st_mode));
  }
  if (out < 0) Fail(openError);
  if (!known) {
    const int err = errno;
    ::close(out);
    Fail(err);
  }
  // The room the new contents need beyond the old is taken first: a disk
  // or a quota that cannot give it refuses before anything is changed.
  if (made.st_size > old.st_size) {
    const int err = ::posix_fallocate(out, 0, made.st_size);
    if (err != 0) {
      ::ftruncate(out, old.st_size);
      ::close(out);
      Fail(err);
    }
  }
  int err = 0;
  if (!CopyContents(fd_, out) || ::ftruncate(out, made.st_size) != 0 || ::fsync(out) != 0)
    err = errno != 0 ? errno : EIO;
  if (::close(out) != 0 && err == 0) err = errno;
  if (err != 0) {
    // The file is changed in part; what was to be saved is whole beside it,
    // where the user is told to find it.
    ::close(fd_);
    fd_ = -1;
    const std::string kept = std::exchange(temp_, std::string());
    throw EWriteError("Cannot write file \"" + path_ + "\". " + std::strerror(err) +
                      ". What was to be saved is in \"" + kept + "\"");
  }
  Discard();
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
