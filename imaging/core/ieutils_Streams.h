// The image library's own streams and its small file and memory routines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"

namespace imaging {

// Counts what would be written; stores nothing. A seek from the end counts
// backwards from the largest position reached.
class TNulStream : public platform::TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  void SetSize(int64_t) override {}

 private:
  int64_t pos_ = 0;
  int64_t size_ = 0;
};

// A read-only buffered view of another stream (not owned). With Relative,
// position 0 is the source's position at creation. Reads are clipped at the
// source's size taken at creation, and AtEnd tells that the last read was
// cut short or the last seek hit the end. Writing raises.
class TIEBufferedReadStream : public platform::TStream {
 public:
  TIEBufferedReadStream(platform::TStream& source, bool relative, int bufferSize);
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
  int64_t Size() override { return sourceSize_ - base_; }
  void SetSize(int64_t) override;  // raises, as Write
  void SetBufferSize(int size);
  void Fill();
  bool AtEnd() const { return atEnd_; }

 private:
  platform::TStream& source_;
  int bufferSize_ = 0;
  std::vector<uint8_t> buffer_;
  int64_t position_ = 0;
  int bufferIndex_ = 0;
  int64_t sourceSize_ = 0;
  int64_t base_ = 0;
  bool atEnd_ = false;
};

// A file stream opened by a (UTF-8) name with the framework's mode bits
// (fmCreate, fmOpenRead/Write/ReadWrite). Raises EFCreateError "Cannot create
// file "<full name>". <reason>" or EFOpenError "Cannot open file ...".
class TIEWideFileStream : public platform::THandleStream {
 public:
  TIEWideFileStream(const std::string& fileName, uint16_t mode);
  ~TIEWideFileStream() override;
  TIEWideFileStream(const TIEWideFileStream&) = delete;
  TIEWideFileStream& operator=(const TIEWideFileStream&) = delete;
};

// Writes Count bytes; a short write sets Failed, which is never cleared here.
void WriteChecked(platform::TStream& stream, bool& failed, const void* data, int64_t count);
// Copies Count bytes (all of Source from its start when 0), clipped to what
// Source holds unless it is a deflate stream, whose size is not known before
// it is read; returns the count copied. A short read raises EReadError.
int64_t IECopyStream(platform::TStream& dest, platform::TStream& source, int64_t count);
// The bytes from the position to the end into Data; false when there are
// none, more than MaxBytes, or they cannot all be read. The position is kept.
bool ReadRestOfStream(platform::TStream& stream, std::vector<uint8_t>& data, int64_t maxBytes);
// Length-prefixed 8-bit strings (32-bit little-endian length). The reader
// refuses a length beyond what the stream holds.
void WriteStringToStream(platform::TStream& stream, const std::string& text);
void ReadStringFromStream(platform::TStream& stream, std::string& text);

// Directory + Prefix + "-" + 8 upper-case hex digits + ".tmp", a name not yet in use.
void MakeTempFileName(const std::string& prefix, const std::string& directory,
                      std::string& fileName);
std::string SystemTempFolder();  // with a trailing '/'
bool IEFileExists(const std::string& fileName);
bool IEFileExistsW(const std::string& fileName);
int64_t GetFileSizeByName(const std::string& fileName);  // -1 when it cannot be opened

// Large blocks remember which allocator made them in a hidden byte before
// the address given out: blocks of 1 MB and more come zero-filled from the
// system, smaller ones from the memory manager (falling back to the system).
void* LargeAlloc(int64_t size);
void LargeFree(void*& p);
void* GlobalAllocZeroed(int64_t size);
void GlobalFreeAndNil(void*& p);
void TryGetMem(void*& p, int64_t size);

// Copies Source and a terminating zero into Dest; returns Dest.
char16_t* WideStrCopyTo(char16_t* dest, const std::u16string& source);
// Up to 10 attempts, 20 ms apart, to reach the system clipboard; true at the
// first success.
bool OpenClipboardRetry();

}  // namespace imaging
