/*
 * Keeps a block of bytes in an unlinked temporary file or in memory and lends out pieces of it.
 * Map copies a piece into a heap buffer and records it in regions_; Unmap finds it by pointer,
 * writes it back if flagged for writing, and frees it. Disk transfers use a shared memory view
 * when one covers the piece, otherwise pread and pwrite. Changes reach the store only through
 * Unmap or UnmapAll, so one of them must run before Close.
 */
#include "imaging/core/ieutils_FileBuffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "imaging/core/iedefs.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_Streams.h"

namespace imaging {

// ---- TIETemporaryFileStream ----

namespace {

int CreateTemporary(const std::string& fileName) {
  // O_EXCL makes an existing name an error, so no other file is ever opened or overwritten; mode
  // 0600 limits access to the owner.
  const int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  // Unlinked at once: the open handle keeps the data, and the name can
  // never outlive the process.
  if (fd >= 0) ::unlink(fileName.c_str());
  return fd;
}

enum class TReserve { Failed, Reserved, Sparse };

// Reserves the bytes on disk so that a full disk fails here rather than on a
// later write-back. File systems without reservation get a sparse size.
TReserve ReserveFileSize(int fd, int64_t size) {
  if (size < 0) return TReserve::Failed;
  const off_t current = ::lseek(fd, 0, SEEK_END);
  if (current < 0) return TReserve::Failed;
  if (size <= current) return ::ftruncate(fd, size) == 0 ? TReserve::Reserved : TReserve::Failed;
  // Only the added part is reserved: growing from 4096 to 10000 bytes asks for 5904 at offset
  // 4096. Success also extends the file size.
  const int rc = ::fallocate(fd, 0, current, size - current);
  if (rc == 0) return TReserve::Reserved;
  // These codes are taken to mean that reservation is unsupported; others, such as a full disk,
  // are real failures.
  if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return TReserve::Failed;
  return ::ftruncate(fd, size) == 0 ? TReserve::Sparse : TReserve::Failed;
}

// pread may deliver less than asked, so it loops; an interrupted call is repeated. Reaching the
// end of the file early returns false, with the bytes read so far already in the buffer.
bool PReadAll(int fd, uint8_t* p, int64_t n, int64_t offset) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, static_cast<size_t>(n), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= got;
    offset += got;
  }
  return true;
}

bool PWriteAll(int fd, const uint8_t* p, int64_t n, int64_t offset) {
  while (n > 0) {
    const ssize_t put = ::pwrite(fd, p, static_cast<size_t>(n), offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= put;
    offset += put;
  }
  return true;
}

}  // namespace

TIETemporaryFileStream::TIETemporaryFileStream(const std::string& fileName)
    : platform::THandleStream(CreateTemporary(fileName)) {
  // The destructor does not run when a constructor throws, but a negative handle leaves nothing to
  // close.
  if (handle_ < 0) throw EInOutError("Unable to create " + fileName);
}

TIETemporaryFileStream::~TIETemporaryFileStream() {
  if (handle_ >= 0) ::close(handle_);
}

// ---- TIEMemStream ----

int64_t TIEMemStream::Read(void* buffer, int64_t count) {
  // Cut to what is left: at position 8 of 10, a request for 5 gives 2. A position past the end
  // gives 0.
  const int64_t n = std::max<int64_t>(0, std::min(count, size_ - pos_));
  if (n > 0) std::memcpy(buffer, data_ + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TIEMemStream::Seek(int64_t offset, platform::TSeekOrigin origin) {
  if (origin == platform::soBeginning)
    pos_ = offset;
  else if (origin == platform::soCurrent)
    pos_ += offset;
  else
    pos_ = size_ + offset;
  return pos_;
}

// ---- TIEFileBuffer ----

TIEFileBuffer::~TIEFileBuffer() {
  Close();
}

// The cast holds because Open sets onDisk_ only with a file stream in store_. Close leaves the
// flag alone, so callers need an open store.
int TIEFileBuffer::fd() const {
  return onDisk_ ? static_cast<platform::THandleStream*>(store_.get())->Handle() : -1;
}

void TIEFileBuffer::MapFile() {
  UnmapFile();
  const int64_t size = Size();
  // Only a fully reserved file is mapped: storing into a hole of a sparse file on a full disk
  // raises SIGBUS, while pwrite reports an error.
  if (!onDisk_ || !reserved_ || size <= 0 || static_cast<uint64_t>(size) > SIZE_MAX / 2) return;
  void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd(), 0);
  // Without a view the regions go through pread and pwrite instead.
  if (p == MAP_FAILED) return;
  view_ = static_cast<uint8_t*>(p);
  viewSize_ = size;
}

void TIEFileBuffer::UnmapFile() {
  if (view_) ::munmap(view_, static_cast<size_t>(viewSize_));
  view_ = nullptr;
  viewSize_ = 0;
}

bool TIEFileBuffer::Open(const std::string& prefix, bool onDisk, int64_t size) {
  Close();
  const std::string folder = IETempFolder.empty() ? SystemTempFolder() : IETempFolder;
  MakeTempFileName(prefix, folder, fileName_);
  try {
    if (onDisk) {
      auto s = std::make_unique<TIETemporaryFileStream>(fileName_);
      const TReserve r = ReserveFileSize(s->Handle(), size);
      // Returning here destroys the local stream, which closes the file; store_ stays empty.
      if (r == TReserve::Failed) return false;
      reserved_ = r == TReserve::Reserved;
      store_ = std::move(s);
    } else {
      auto s = std::make_unique<platform::TMemoryStream>();
      s->SetSize(size);
      store_ = std::move(s);
    }
  } catch (const std::exception&) {
    store_.reset();
    return false;
  }
  onDisk_ = onDisk;
  MapFile();
  return true;
}

void TIEFileBuffer::Close() {
  if (!store_) return;
  // Frees the buffers without writing them back, and pointers handed out by Map become invalid.
  for (TRegion& r : regions_) std::free(r.Buffer);
  regions_.clear();
  UnmapFile();
  reserved_ = false;
  // The name was unlinked when the file was made; a file found under it now
  // belongs to someone else and is left alone.
  store_.reset();
}

int64_t TIEFileBuffer::Size() const {
  return store_ ? store_->Size() : 0;
}

void TIEFileBuffer::SetSize(int64_t size) {
  if (!store_) return;
  if (onDisk_) {
    // The view has the old size, and touching its pages beyond a shortened file would fault.
    UnmapFile();
    const TReserve r = ReserveFileSize(fd(), size);
    // A part left sparse makes the whole file unsafe to map.
    if (r == TReserve::Sparse) reserved_ = false;
    // Mapped again before the throw, so after a failed growth the buffer goes on working at the
    // size it has.
    MapFile();
    if (r == TReserve::Failed) throw platform::EOutOfMemory("Unable to grow " + fileName_);
  } else {
    store_->SetSize(size);
  }
}

// Returns a private copy, so callers see no changes made through other regions after the call.
// Without iefbRead the contents are undefined.
uint8_t* TIEFileBuffer::Map(uint8_t flags, int32_t size, int32_t owner, int64_t offset) {
  TRegion r;
  r.Offset = offset;
  r.Size = std::max(size, 0);
  r.Owner = owner;
  r.Flags = flags;
  // At least one byte, so that an empty region also gets a pointer of its own for Unmap to find.
  r.Buffer = static_cast<uint8_t*>(std::malloc(std::max<size_t>(r.Size, 1)));
  if (!r.Buffer) throw platform::EOutOfMemory();
  const int64_t storeSize = Size();
  if (store_ && (flags & iefbRead) && offset >= 0 && offset < storeSize) {
    // Reads no further than the store: 100 bytes at offset 950 of 1000 fetch 50, and the rest of
    // the buffer stays unset.
    const int64_t n = std::min<int64_t>(r.Size, storeSize - offset);
    // Checked against the view's own size, because a pwrite past the end can have enlarged the
    // file since it was mapped.
    if (view_ && offset + n <= viewSize_) {
      std::memcpy(r.Buffer, view_ + offset, static_cast<size_t>(n));
    } else if (onDisk_) {
      PReadAll(fd(), r.Buffer, n, offset);
    } else {
      store_->Seek(offset, platform::soBeginning);
      store_->Read(r.Buffer, n);
    }
  }
  try {
    regions_.push_back(r);
  } catch (...) {
    std::free(r.Buffer);
    throw;
  }
  return r.Buffer;
}

// True also when there is nothing to write. A region reaching past the view goes through pwrite,
// which extends the file as needed.
bool TIEFileBuffer::WriteBack(const TRegion& r) {
  if (!store_ || !(r.Flags & iefbWrite) || r.Size == 0) return true;
  if (r.Offset < 0) return false;
  if (view_ && r.Offset + r.Size <= viewSize_) {
    std::memcpy(view_ + r.Offset, r.Buffer, static_cast<size_t>(r.Size));
    return true;
  }
  if (onDisk_) return PWriteAll(fd(), r.Buffer, r.Size, r.Offset);
  store_->Seek(r.Offset, platform::soBeginning);
  return store_->Write(r.Buffer, r.Size) == r.Size;
}

int TIEFileBuffer::FindRegion(const void* buffer) const {
  for (size_t i = 0; i < regions_.size(); ++i)
    if (regions_[i].Buffer == buffer) return static_cast<int>(i);
  return -1;
}

// The buffer is freed even when writing fails, so the pointer is dead either way. An unknown
// pointer counts as success.
bool TIEFileBuffer::Unmap(void* buffer) {
  const int i = FindRegion(buffer);
  if (i < 0) return true;
  TRegion r = regions_[i];
  regions_.erase(regions_.begin() + i);
  const bool ok = WriteBack(r);
  std::free(r.Buffer);
  return ok;
}

// Unmap stands before the && so that a failure does not stop the remaining regions. The newest go
// first; where regions overlap, the one mapped earliest is written last and wins.
bool TIEFileBuffer::UnmapAll() {
  bool ok = true;
  while (!regions_.empty()) ok = Unmap(regions_.back().Buffer) && ok;
  return ok;
}

bool TIEFileBuffer::CopyTo(TIEFileBuffer& dest, int64_t size, int64_t offset) {
  if (!IsOpen() || !dest.IsOpen()) return false;
  // Pending regions of both buffers are written first: the source's so the copy includes them, the
  // destination's so they cannot later overwrite it.
  bool ok = UnmapAll();
  ok = dest.UnmapAll() && ok;
  std::vector<uint8_t> buf(kCopyBufferSize);
  store_->Seek(offset, platform::soBeginning);
  dest.store_->Seek(offset, platform::soBeginning);
  while (size > 0 && ok) {
    const int64_t n = std::min<int64_t>(size, kCopyBufferSize);
    // Source and destination use the same offset, and the first short read or write ends the copy
    // with false.
    ok = store_->Read(buf.data(), n) == n && dest.store_->Write(buf.data(), n) == n;
    size -= n;
  }
  return ok;
}

}  // namespace imaging
