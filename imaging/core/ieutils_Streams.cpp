/*
 * Streams that count, buffer or open files, with helpers for copying streams, naming and measuring
 * files, and taking large memory blocks. The buffered reader keeps its own position; once built,
 * it touches its source only to refill the buffer. The block allocators are layered: LargeAlloc
 * draws on TryGetMem or GlobalAllocZeroed and marks which one served, and LargeFree reads that
 * mark to choose the matching release. A block must therefore go back through the counterpart of
 * the call that gave it out.
 */
#include "imaging/core/ieutils_Streams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>

#include "imaging/core/iedefs.h"
#include "imaging/core/iezlib.h"
#include "platform/PlainFile.h"
#include "platform/System.h"

namespace imaging {

using platform::TSeekOrigin;

// ---- TNulStream ----

int64_t TNulStream::Read(void*, int64_t count) {
  // The caller's buffer is left untouched although the full count is reported, and reading past
  // the end grows size_ just as writing does.
  pos_ += count;
  size_ = std::max(size_, pos_);
  return count;
}

int64_t TNulStream::Write(const void*, int64_t count) {
  pos_ += count;
  size_ = std::max(size_, pos_);
  return count;
}

int64_t TNulStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case platform::soBeginning:
      pos_ = offset;
      size_ = std::max(size_, pos_);
      break;
    case platform::soCurrent:
      pos_ += offset;
      size_ = std::max(size_, pos_);
      break;
    case platform::soEnd:
      // With size_ 100, an offset of 10 gives position 90.
      pos_ = size_ - offset;
      break;
  }
  return pos_;
}

// ---- TIEBufferedReadStream ----

TIEBufferedReadStream::TIEBufferedReadStream(platform::TStream& source, bool relative,
                                             int bufferSize)
    : source_(source) {
  const int64_t pos = source.Position();
  // position_ and sourceSize_ stay in the source's own coordinates; base_ is applied only where
  // positions and sizes meet the caller.
  base_ = relative ? pos : 0;
  sourceSize_ = source.Size();
  position_ = pos;
  SetBufferSize(bufferSize);
}

void TIEBufferedReadStream::SetBufferSize(int size) {
  bufferSize_ = std::max(size, 1);
  buffer_.assign(bufferSize_, 0);
  Fill();
}

void TIEBufferedReadStream::Fill() {
  // The source may have been moved since the last fill, so it is positioned each time. Afterwards
  // buffer index 0 corresponds to position_, which Read and Seek rely on.
  source_.Seek(position_, platform::soBeginning);
  const int64_t want =
      std::min<int64_t>(bufferSize_, std::max<int64_t>(0, sourceSize_ - position_));
  if (want > 0) source_.Read(buffer_.data(), want);
  bufferIndex_ = 0;
}

int64_t TIEBufferedReadStream::Read(void* buffer, int64_t count) {
  atEnd_ = false;
  // With 5 bytes left, a request for 10 becomes 5 and sets atEnd_. A read that ends exactly at the
  // end leaves atEnd_ false.
  if (count > sourceSize_ - position_) {
    atEnd_ = true;
    count = std::max<int64_t>(0, sourceSize_ - position_);
  }
  if (count == 1) {
    if (bufferIndex_ == bufferSize_) Fill();
    *static_cast<uint8_t*>(buffer) = buffer_[bufferIndex_];
    ++bufferIndex_;
    ++position_;
    return 1;
  }
  if (count < 1) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  for (;;) {
    // With an 8-byte buffer at index 6, a read of 12 copies 2, then 8, then 2 bytes, with a fill
    // between them. position_ must advance before Fill, which loads from it.
    const int64_t n = std::min<int64_t>(count - done, bufferSize_ - bufferIndex_);
    std::memcpy(out + done, buffer_.data() + bufferIndex_, n);
    bufferIndex_ += static_cast<int>(n);
    position_ += n;
    done += n;
    if (done == count) return done;
    Fill();
  }
}

int64_t TIEBufferedReadStream::Write(const void*, int64_t) {
  throw platform::Exception("TIEBufferedReadStream cannot write!");
}

void TIEBufferedReadStream::SetSize(int64_t) {
  throw platform::Exception("TIEBufferedReadStream cannot write!");
}

int64_t TIEBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin) {
  atEnd_ = false;
  int64_t target = position_;
  if (origin == platform::soBeginning)
    target = base_ + offset;
  else if (origin == platform::soCurrent)
    target = position_ + offset;
  else if (origin == platform::soEnd)
    target = sourceSize_ - offset;
  if (target < 0) target = 0;
  if (target >= sourceSize_) {
    target = sourceSize_;
    atEnd_ = true;
  }
  // The buffer starts at source position position_ - bufferIndex_. At position 100 with index 20,
  // a seek to 90 gives index 10 and needs no fill.
  const int64_t inBuffer = bufferIndex_ + target - position_;
  if (inBuffer >= 0 && inBuffer < bufferSize_) {
    bufferIndex_ = static_cast<int>(inBuffer);
    position_ = target;
  } else {
    position_ = target;
    Fill();
  }
  return position_ - base_;
}

// ---- TIEWideFileStream ----

namespace {

std::string FullName(const std::string& fileName) {
  std::error_code ec;
  auto p = std::filesystem::absolute(fileName, ec);
  return ec ? fileName : p.string();
}

// A name that leads to a pipe, a socket or a device is refused at once
// (Refusal says what it is): a pipe's open would wait for a writer.
int OpenByMode(const std::string& fileName, uint16_t mode, std::string& refusal) {
  // fmCreate is compared as a whole value, before the mode is split into its bit fields below.
  if (mode == platform::fmCreate)
    return ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int flags;
  switch (mode & 3) {
    case 0:
      flags = O_RDONLY;
      break;
    case 1:
      flags = O_WRONLY;
      break;
    case 2:
      flags = O_RDWR;
      break;
    default:
      errno = EINVAL;
      return -1;
  }
  // Bits 4 to 7 are only checked for range: 0x40 gives 4 and passes, 0x50 gives 5 and fails with
  // EINVAL.
  if (((mode & 0xF0) >> 4) > 4) {
    errno = EINVAL;
    return -1;
  }
  return platform::OpenPlainFile(fileName, flags, refusal);
}

}  // namespace

TIEWideFileStream::TIEWideFileStream(const std::string& fileName, uint16_t mode)
    : platform::THandleStream(-1) {
  std::string refusal;
  handle_ = OpenByMode(fileName, mode, refusal);
  if (handle_ < 0) {
    // The reason is taken before the message is built, because FullName makes system calls that
    // can change errno. A refusal text takes precedence over errno.
    const std::string reason = refusal.empty() ? std::string(std::strerror(errno)) : refusal;
    if (mode == platform::fmCreate)
      throw platform::EFCreateError(platform::Format("Cannot create file \"%s\". %s",
                                                     FullName(fileName).c_str(), reason.c_str()));
    throw platform::EFOpenError(platform::Format("Cannot open file \"%s\". %s",
                                                 FullName(fileName).c_str(), reason.c_str()));
  }
}

TIEWideFileStream::~TIEWideFileStream() {
  if (handle_ >= 0) ::close(handle_);
}

// ---- Stream helpers ----

void WriteChecked(platform::TStream& stream, bool& failed, const void* data, int64_t count) {
  if (stream.Write(data, count) < count) failed = true;
}

int64_t IECopyStream(platform::TStream& dest, platform::TStream& source, int64_t count) {
  if (count == 0) {
    // Count 0 means the whole source, so it is rewound first; any other count copies from the
    // current position.
    source.SetPosition(0);
    count = source.Size();
  }
  // A deflate stream learns its size only by inflating to the end, and one
  // partly read cannot seek back to where it was.
  if (!dynamic_cast<TZCompressionStream*>(&source) &&
      !dynamic_cast<TZDecompressionStream*>(&source))
    count = std::max<int64_t>(0, std::min(count, source.Size() - source.Position()));
  if (count <= 0) return 0;
  constexpr int64_t kChunk = 0x2FFFF;
  // The buffer is never larger than the copy needs. 500000 bytes go as 196607, 196607 and 106786;
  // if a later read raises, the earlier chunks are already in dest.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(count, kChunk)));
  int64_t left = count;
  while (left > 0) {
    const int64_t n = std::min<int64_t>(left, kChunk);
    source.ReadBuffer(buf.data(), n);
    dest.WriteBuffer(buf.data(), n);
    left -= n;
  }
  return count;
}

bool ReadRestOfStream(platform::TStream& stream, std::vector<uint8_t>& data, int64_t maxBytes) {
  const int64_t start = stream.Position();
  const int64_t n = stream.Size() - start;
  // On this early exit data keeps its old contents; after a short read below it has already been
  // resized.
  if (n <= 0 || n > maxBytes) return false;
  data.resize(static_cast<size_t>(n));
  const bool complete = stream.Read(data.data(), n) == n;
  stream.SetPosition(start);
  return complete;
}

void WriteStringToStream(platform::TStream& stream, const std::string& text) {
  const uint32_t n = static_cast<uint32_t>(text.size());
  // Shifts fix the byte order whatever the host uses: length 300 is written as 2C 01 00 00.
  const uint8_t len[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                          static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  stream.Write(len, 4);
  stream.Write(text.data(), static_cast<int64_t>(text.size()));
}

void ReadStringFromStream(platform::TStream& stream, std::string& text) {
  // Zeroed so that a stream too short for the length yields zeros for the missing bytes.
  uint8_t len[4] = {};
  stream.Read(len, 4);
  // The top byte is widened to unsigned before its shift, so FF FF FF FF gives 4294967295 and not
  // a negative length.
  const int64_t n = static_cast<int64_t>(len[0] | len[1] << 8 | len[2] << 16 |
                                         static_cast<uint32_t>(len[3]) << 24);
  // A length read from a damaged stream must not size the string: take at
  // most what the stream still holds.
  const int64_t left = std::max<int64_t>(0, stream.Size() - stream.Position());
  text.assign(static_cast<size_t>(std::min(n, left)), '\0');
  if (!text.empty()) stream.Read(text.data(), static_cast<int64_t>(text.size()));
}

// ---- Files ----

std::string SystemTempFolder() {
  const char* t = std::getenv("TMPDIR");
  std::string dir = (t && *t) ? t : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

void MakeTempFileName(const std::string& prefix, const std::string& directory,
                      std::string& fileName) {
  // One generator per thread, so concurrent callers need no lock.
  static thread_local std::mt19937 rng{std::random_device{}()};
  // The upper bound is 0x7FFFFFFE, so the first hex digit is 0 to 7; a draw of 255 gives
  // "000000FF".
  std::uniform_int_distribution<uint32_t> dist(0, 2147483646u);
  do {
    fileName = directory + prefix + "-" + platform::Format("%08X", dist(rng)) + ".tmp";
  } while (IEFileExists(fileName));
}

bool IEFileExists(const std::string& fileName) {
  struct stat st;
  return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IEFileExistsW(const std::string& fileName) {
  return IEFileExists(fileName);
}

int64_t GetFileSizeByName(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  const int64_t size = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  ::close(fd);
  return size;
}

char16_t* WideStrCopyTo(char16_t* dest, const std::u16string& source) {
  // The caller provides room for source.size() + 1 units; nothing here checks it.
  std::copy(source.begin(), source.end(), dest);
  dest[source.size()] = 0;
  return dest;
}

// ---- Large blocks ----
//
// The "global heap" of large blocks is anonymous mmap: zero-filled pages that
// go back to the system when freed. Its length is kept in front of the block.

namespace {

constexpr int64_t kLargeLimit = 1048576;
// Sixteen bytes hold the length and keep the returned address 16-byte aligned, since the mapping
// itself starts on a page.
constexpr size_t kGlobalHeader = 16;

bool SizeFits(int64_t size, int64_t extra) {
  return size >= 0 && static_cast<uint64_t>(size) <= SIZE_MAX / 2 - static_cast<uint64_t>(extra);
}

}  // namespace

void* GlobalAllocZeroed(int64_t size) {
  if (!SizeFits(size, kGlobalHeader + 4096)) return nullptr;
  const size_t len = static_cast<size_t>(size) + kGlobalHeader;
  void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  platform::AdviseLargePages(p, len);
  // munmap needs the full length, header included, and the block carries it so that callers need
  // not remember it.
  std::memcpy(p, &len, sizeof(len));
  return static_cast<uint8_t*>(p) + kGlobalHeader;
}

void GlobalFreeAndNil(void*& p) {
  if (!p) return;
  uint8_t* base = static_cast<uint8_t*>(p) - kGlobalHeader;
  size_t len;
  std::memcpy(&len, base, sizeof(len));
  ::munmap(base, len);
  p = nullptr;
}

void TryGetMem(void*& p, int64_t size) {
  // A terabyte in one block is beyond any machine this runs on, and some
  // allocators abort on such a request instead of failing.
  constexpr int64_t kLargest = int64_t{1} << 40;
  // Size 0 asks for one byte, so that null can only mean failure.
  p = size >= 0 && size <= kLargest ? std::malloc(static_cast<size_t>(std::max<int64_t>(size, 1)))
                                    : nullptr;
}

void* LargeAlloc(int64_t size) {
  if (!SizeFits(size, kGlobalHeader + 4096)) return nullptr;
  uint8_t* block = nullptr;
  uint8_t kind = 1;
  if (size < kLargeLimit) {
    void* p = nullptr;
    TryGetMem(p, size + 4);
    if (p) {
      block = static_cast<uint8_t*>(p);
      kind = 0;
    }
  }
  if (!block) block = static_cast<uint8_t*>(GlobalAllocZeroed(size + 4));
  if (!block) return nullptr;
  // The mark sits one byte before the address given out, so that address is not aligned;
  // AllocAligned in the bitmap code rounds it up itself.
  block[0] = kind;
  return block + 1;
}

void LargeFree(void*& p) {
  if (!p) return;
  uint8_t* block = static_cast<uint8_t*>(p) - 1;
  if (block[0] == 0) {
    std::free(block);
  } else {
    // A local copy is passed because GlobalFreeAndNil clears its argument; p is cleared below for
    // both kinds.
    void* g = block;
    GlobalFreeAndNil(g);
  }
  p = nullptr;
}

}  // namespace imaging
