// Backing store of pictures too large for memory: a temporary file (or a
// memory stream) whose byte ranges are mapped into private buffers and
// written back when unmapped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"

namespace imaging {

// Region flags of TIEFileBuffer::Map.
enum : uint8_t { iefbRead = 1, iefbWrite = 2 };

// A temporary file that nobody else can open and that disappears with its
// handle: it is created exclusively and unlinked at once, so even a crash
// leaves nothing behind. Raises EInOutError "Unable to create <name>".
class TIETemporaryFileStream : public platform::THandleStream {
 public:
  explicit TIETemporaryFileStream(const std::string& fileName);
  ~TIETemporaryFileStream() override;
  TIETemporaryFileStream(const TIETemporaryFileStream&) = delete;
  TIETemporaryFileStream& operator=(const TIETemporaryFileStream&) = delete;
};

// A read-only stream over memory the caller owns; it never allocates, and
// writes and size changes are ignored.
class TIEMemStream : public platform::TStream {
 public:
  TIEMemStream(const void* buffer, int64_t size)
      : data_(static_cast<const uint8_t*>(buffer)), size_(size) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  void SetSize(int64_t) override {}
  const uint8_t* Memory() const { return data_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
};

class TIEFileBuffer {
 public:
  struct TRegion {
    int64_t Offset = 0;
    int32_t Size = 0;
    int32_t Owner = 0;
    uint8_t* Buffer = nullptr;
    uint8_t Flags = 0;
  };

  TIEFileBuffer() = default;
  ~TIEFileBuffer();
  TIEFileBuffer(const TIEFileBuffer&) = delete;
  TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;

  // Opens a new store of Size bytes (a temporary file named
  // <folder><Prefix>-XXXXXXXX.tmp when OnDisk, else a memory stream), closing
  // any open one first. False when the store cannot be made or sized; the
  // disk space is reserved here so that a full disk shows now, not as lost
  // rows later.
  bool Open(const std::string& prefix, bool onDisk, int64_t size);
  // Drops the store with whatever regions are still mapped: nothing of it is
  // kept, so nothing is written back.
  void Close();
  bool IsOpen() const { return store_ != nullptr; }
  const std::string& FileName() const { return fileName_; }
  int64_t Size() const;
  void SetSize(int64_t size);  // raises EOutOfMemory when the store cannot grow

  // Maps Size bytes at Offset into a private buffer, read from the store when
  // Flags has iefbRead (else the content is undefined). Raises EOutOfMemory
  // when no buffer can be had.
  uint8_t* Map(uint8_t flags, int32_t size, int32_t owner, int64_t offset);
  // Writes the region back when it has iefbWrite and frees it. False when the
  // write-back failed (the buffer is freed all the same).
  bool Unmap(void* buffer);
  int FindRegion(const void* buffer) const;
  bool UnmapAll();
  int RegionCount() const { return static_cast<int>(regions_.size()); }
  const TRegion& Region(int i) const { return regions_[i]; }

  // Copies Size bytes at Offset from this store to Dest's through one 1 MB
  // buffer, after both have written back their regions. False when either is
  // closed or a transfer falls short.
  bool CopyTo(TIEFileBuffer& dest, int64_t size, int64_t offset);
  static constexpr int kCopyBufferSize = 1048576;

 private:
  bool WriteBack(const TRegion& r);
  int fd() const;
  void MapFile();
  void UnmapFile();

  std::string fileName_;
  std::vector<TRegion> regions_;
  std::unique_ptr<platform::TStream> store_;
  bool onDisk_ = false;
  // The file's blocks are allocated: only then may it be mapped.
  bool reserved_ = false;
  // The whole temporary file, mapped shared: regions are copied out of it
  // and back into it, so a region costs no system call. A sparse file on a
  // full disk would fail such a copy with a bus error that kills the
  // process; write calls report the full disk instead.
  uint8_t* view_ = nullptr;
  int64_t viewSize_ = 0;
};

}  // namespace imaging
