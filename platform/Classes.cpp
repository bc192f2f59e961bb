/*
 * Implements streams over owned memory, a caller's buffer and POSIX descriptors; the base class
 * builds exact transfers, copying and a size query on their Read, Write and Seek. Read and Write
 * report short counts, which the Buffer variants turn into exceptions, and loading and saving go
 * through those variants. A memory stream keeps its own position, while a handle stream uses the
 * descriptor's, shared with whoever else uses that descriptor. RunHandler stands apart and passes
 * what an event handler throws to an optional sink.
 */
#include "platform/Classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/PlainFile.h"

namespace platform {

// Measured by seeking to the end and back, so it needs a seekable stream and moves the position
// meanwhile.
int64_t TStream::Size() {
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {
  throw EStreamError("Stream size cannot be changed");
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count < 0 || Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0 || Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// A count of 0 rewinds the source, while a positive count copies from its current position. Pieces
// are at most 65536 bytes, so 150000 goes as 65536, 65536 and 18928. A short transfer throws with
// the earlier pieces already written.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
  int64_t left = count;
  while (left > 0) {
    int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buf.size()));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return count;
}

// --- TMemoryStream

TMemoryStream::Block::~Block() {
  std::free(p_);
}

TMemoryStream::Block::Block(const Block& other) {
  resize(other.size_, false);
  if (size_) std::memcpy(p_, other.p_, size_);
}

TMemoryStream::Block& TMemoryStream::Block::operator=(const Block& other) {
  if (this != &other) {
    resize(other.size_, false);
    if (size_) std::memcpy(p_, other.p_, size_);
  }
  return *this;
}

TMemoryStream::Block::Block(Block&& other) noexcept
    : p_(other.p_), size_(other.size_), capacity_(other.capacity_) {
  // The source must let go of the block, or its destructor would free it a second time.
  other.p_ = nullptr;
  other.size_ = other.capacity_ = 0;
}

TMemoryStream::Block& TMemoryStream::Block::operator=(Block&& other) noexcept {
  if (this != &other) {
    std::free(p_);
    p_ = other.p_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.p_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  return *this;
}

// Grows by at least half, so many small writes cause few reallocations: at capacity 1000, a
// request for 1001 takes 1500 and one for 4000 takes 4000. Shrinking keeps the block and its
// capacity.
void TMemoryStream::Block::resize(size_t n, bool fill) {
  if (n > capacity_) {
    const size_t grown = std::max(n, capacity_ + capacity_ / 2);
    auto* q = static_cast<uint8_t*>(std::realloc(p_, grown));
    // A failed realloc leaves the old block valid, so p_ changes only after this check and the
    // contents survive the exception.
    if (!q) throw std::bad_alloc();
    p_ = q;
    capacity_ = grown;
  }
  // Spare capacity may hold old bytes from before a shrink, so zeroing starts at the old size even
  // when nothing was reallocated.
  if (fill && n > size_) std::memset(p_ + size_, 0, n - size_);
  size_ = n;
}

void TMemoryStream::Block::clear() {
  std::free(p_);
  p_ = nullptr;
  size_ = capacity_ = 0;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  int64_t avail = static_cast<int64_t>(data_.size()) - pos_;
  // After a seek past the end avail is negative and counts as 0, so nothing is read and the
  // position stays. With 10 bytes and position 7, a request for 8 moves 3.
  int64_t n = std::clamp<int64_t>(count, 0, std::max<int64_t>(avail, 0));
  if (n > 0) std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = pos_ + count;
  if (end > static_cast<int64_t>(data_.size())) {
    // Bytes skipped by a seek past the end read as zero; those written here
    // need no fill.
    const int64_t old = static_cast<int64_t>(data_.size());
    // With 4 bytes held and position 6, writing 3 grows the data to 9, zeroes bytes 4 and 5 and
    // fills 6 to 8.
    data_.resize(static_cast<size_t>(end), false);
    if (pos_ > old) std::memset(data_.data() + old, 0, static_cast<size_t>(pos_ - old));
  }
  std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
  pos_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      pos_ = offset;
      break;
    case soCurrent:
      pos_ += offset;
      break;
    case soEnd:
      pos_ = static_cast<int64_t>(data_.size()) + offset;
      break;
  }
  // A position before the start becomes 0, but one past the end is kept; the data grows only when
  // something is written there.
  if (pos_ < 0) pos_ = 0;
  return pos_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
  if (pos_ > newSize) pos_ = newSize;
}

void TMemoryStream::Clear() {
  data_.clear();
  pos_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& s) {
  s.SetPosition(0);
  int64_t n = s.Size();
  // The read fills every byte, so none is cleared first; a failed read
  // leaves the stream empty rather than holding bytes never written.
  data_.resize(static_cast<size_t>(std::max<int64_t>(n, 0)), false);
  pos_ = 0;
  try {
    if (n > 0) s.ReadBuffer(data_.data(), n);
  } catch (...) {
    Clear();
    throw;
  }
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TMemoryStream::SaveToStream(TStream& s) {
  // Takes the whole block whatever this stream's position, and writes it at the position of S.
  if (!data_.empty()) s.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

// --- TReadOnlyMemoryStream

int64_t TReadOnlyMemoryStream::Read(void* buffer, int64_t count) {
  int64_t n = std::clamp<int64_t>(count, 0, std::max<int64_t>(size_ - pos_, 0));
  if (n > 0) std::memcpy(buffer, data_ + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TReadOnlyMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      pos_ = offset;
      break;
    case soCurrent:
      pos_ += offset;
      break;
    case soEnd:
      pos_ = size_ + offset;
      break;
  }
  if (pos_ < 0) pos_ = 0;
  return pos_;
}

void TReadOnlyMemoryStream::SetSize(int64_t) {
  throw EStreamError("A read-only stream cannot change its size");
}

// --- THandleStream / TFileStream

int64_t THandleStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  // One read may give less than asked, so it repeats until count is met, the data end or an error
  // occurs; the last two show only as a short count.
  while (done < count) {
    ssize_t n = ::read(handle_, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  auto* p = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    ssize_t n = ::write(handle_, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    // A failed write leaves its reason in errno, which TAtomicFileStream::Write reads after a
    // short count.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(handle_, static_cast<off_t>(offset), whence);
  // A refused seek returns -1 and leaves the position unchanged, where the memory streams would
  // stop at 0.
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

void THandleStream::SetSize(int64_t newSize) {
  if (::ftruncate(handle_, static_cast<off_t>(newSize)) != 0)
    throw EStreamError("Stream size cannot be changed");
  // Truncating does not move the descriptor's position; left past the new end, the next write
  // would leave a gap of zeros.
  if (Position() > newSize) Seek(newSize, soBeginning);
}

TFileStream::TFileStream(const std::string& fileName, uint16_t mode)
    : THandleStream(-1), fileName_(fileName) {
  // Comparing the high byte lets share flags accompany fmCreate: 0xFF20 still creates.
  if (mode == fmCreate || (mode & 0xFF00) == fmCreate) {
    handle_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (handle_ < 0)
      throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    return;
  }
  // The two low bits choose the access, so fmOpenRead | fmShareDenyWrite, 0x0020, gives O_RDONLY.
  int access = (mode & 3) == fmOpenWrite       ? O_WRONLY
               : (mode & 3) == fmOpenReadWrite ? O_RDWR
                                               : O_RDONLY;
  // A name that leads to a pipe, a socket or a device is refused at once:
  // a pipe's open would wait for a writer that may never come.
  std::string refusal;
  handle_ = OpenPlainFile(fileName, access, refusal);
  if (handle_ < 0)
    throw EFOpenError("Cannot open file \"" + fileName + "\". " +
                      (refusal.empty() ? std::string(std::strerror(errno)) : refusal));
}

TFileStream::~TFileStream() {
  // Unlike its base, this class owns the descriptor and must close it.
  if (handle_ >= 0) ::close(handle_);
}

void (*HandlerExceptionSink)(const std::exception* e) = nullptr;

void RunHandler(const std::function<void()>& handler) {
  if (!HandlerExceptionSink) {
    handler();
    return;
  }
  try {
    handler();
  } catch (const std::exception& e) {
    // The pointer is good only during this call, so a sink must copy what it wants to keep.
    // Anything the sink throws leaves RunHandler.
    HandlerExceptionSink(&e);
  } catch (...) {
    HandlerExceptionSink(nullptr);
  }
}

}  // namespace platform
