// Deflate streams over zlib: a compressing writer and a decompressing reader
// that sit on another stream, and the one-call inflation of a memory block.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <zlib.h>

#include "platform/Classes.h"

namespace imaging {

class EZLibError : public platform::Exception {
  using platform::Exception::Exception;
};
class EZCompressionError : public EZLibError {
  using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
  using EZLibError::EZLibError;
};
// The data inflates to more than its reader's bound allows for the packed
// bytes read so far.
class EZInflateBoundError : public EZDecompressionError {
  using EZDecompressionError::EZDecompressionError;
};

// zlib's result code passed through, or the matching exception for a negative one.
int ZCompressCheck(int code);
int ZDecompressCheck(int code);
// The message text of a zlib result code ("data error", "buffer error" ...).
const char* ZErrorMessage(int code);

// Compression level index of TZCompressionStream.
enum TZCompressionLevel : uint8_t { zcNone = 0, zcFastest = 1, zcDefault = 2, zcMax = 3 };

class TCustomZStream : public platform::TStream {
 public:
  ~TCustomZStream() override = default;
  TCustomZStream(const TCustomZStream&) = delete;
  TCustomZStream& operator=(const TCustomZStream&) = delete;

  // Called with the stream after each buffer moved to or from the wrapped stream.
  platform::TNotifyEvent OnProgress;

 protected:
  explicit TCustomZStream(platform::TStream& stream);
  void Progress();

  static constexpr int kBufferSize = 65536;
  platform::TStream& stream_;
  int64_t streamPos_;
  z_stream zs_{};
  uint8_t buffer_[kBufferSize];
};

// Write-only: everything written is deflated into Dest. The data is complete
// once Finish has run (the destructor runs it when the caller did not).
class TZCompressionStream : public TCustomZStream {
 public:
  TZCompressionStream(platform::TStream& dest, uint8_t level = zcDefault);
  ~TZCompressionStream() override;

  int64_t Read(void* buffer, int64_t count) override;  // raises EZCompressionError
  int64_t Write(const void* buffer, int64_t count) override;
  // Ignores its arguments: the bytes taken in so far.
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;

  // Flushes the end of the deflate stream to Dest; raises on a zlib or write
  // failure. A second call does nothing.
  void Finish();

 private:
  bool finished_ = false;
};

// Read-only: inflates one zlib stream from Source. After its end reads give 0
// and Source stands right after the compressed data.
class TZDecompressionStream : public TCustomZStream {
 public:
  explicit TZDecompressionStream(platform::TStream& source);
  ~TZDecompressionStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;  // raises EZDecompressionError
  // Forward only, or back to 0, which starts inflating again at the
  // compressed data's first byte in Source: skipped bytes are inflated and
  // dropped.
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;

 private:
  int lastResult_ = Z_OK;
  // Where the compressed data starts in Source, which may hold other data before it.
  const int64_t dataStart_;
};

// Read-only: inflates a zlib block that lies in memory only as far as its
// reader asks. Bytes inflated ahead of the position (Has) are held until
// they are read, so a reader learns that the bytes a count asks for are there
// before it sets memory aside for them, and inflates no more than its counts
// need: deflate packs up to 1,032 bytes into one, so a block cannot be
// inflated whole on trust. The size is not known before the end.
class TZMemoryDecompressionStream : public platform::TStream {
 public:
  // Packed must stay valid and unchanged while the stream is in use.
  TZMemoryDecompressionStream(const void* packed, int64_t size);
  // The Size packed bytes that follow Source's position, read from it a
  // piece at a time as inflating needs them (so a block refused early costs
  // no more than the packed bytes read): Source must stay while the stream
  // is in use, and nothing else may move it meanwhile.
  TZMemoryDecompressionStream(platform::TStream& source, int64_t size);
  ~TZMemoryDecompressionStream() override;
  TZMemoryDecompressionStream(const TZMemoryDecompressionStream&) = delete;
  TZMemoryDecompressionStream& operator=(const TZMemoryDecompressionStream&) = delete;

  // Short at the end of the data, also of data cut short; raises
  // EZDecompressionError for damaged data.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;  // raises EZDecompressionError
  // The bytes read so far; forward moves skip bytes, any other raises.
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
  int64_t Size() override;  // raises EZDecompressionError

  // True when Count more bytes follow the position: inflates until they are
  // held or the data ends. What is held grows with the bytes that really
  // follow, in steps no larger than what is held already, never with Count.
  bool Has(int64_t count);
  // The most bytes that can still follow the position, found without
  // inflating: a count beyond it cannot be met.
  int64_t MostRemaining() const;
  // The bytes held from the position on; valid until the next read.
  const uint8_t* Held() const { return held_.data() + start_; }
  int64_t HeldSize() const { return static_cast<int64_t>(held_.size() - start_); }
  // True when the data ends within Count bytes of the position, its check
  // value intact; false when more bytes follow. Raises EZDecompressionError
  // for damaged data or data cut short.
  bool EndsWithin(int64_t count);

  // Bounds what is inflated by the packed bytes read: once the bytes
  // inflated so far pass Most(packed bytes read so far), inflating stops
  // with EZInflateBoundError, a few kilobytes past the bound at the most. A
  // bound of the packed bytes read, not of the whole block, refuses a block
  // that outruns it as soon as it does, wherever in the block that is.
  void SetInflateBound(std::function<int64_t(int64_t packedRead)> most);
  // Raises EZInflateBoundError now when the bytes inflated already pass the
  // bound (for a bound that the caller's own holdings lowered).
  void CheckInflateBound() const;
  int64_t PackedRead() const { return static_cast<int64_t>(zs_.total_in); }
  int64_t Inflated() const { return static_cast<int64_t>(zs_.total_out); }

 private:
  // Inflates up to Want more bytes (within the step bound) behind those
  // held; false when nothing more came.
  bool InflateMore(int64_t want);

  // Reads the next piece of the packed bytes from the source; false when
  // none is left.
  bool ReadPacked();
  int64_t PackedLeft() const { return static_cast<int64_t>(zs_.avail_in) + sourceLeft_; }

  std::function<int64_t(int64_t)> most_;
  platform::TStream* source_ = nullptr;
  int64_t sourceLeft_ = 0;  // packed bytes not read from the source yet
  std::vector<uint8_t> in_;
  z_stream zs_{};
  std::vector<uint8_t> held_;
  size_t start_ = 0;
  int64_t position_ = 0;
  bool ended_ = false;  // the deflate data ended and its check matched
  bool cut_ = false;    // the packed bytes ran out before that end
};

// Inflates the whole zlib stream of InBuffer into Out. OutEstimate is the
// expected size (0: grow from the input size); output beyond MaxOutSize bytes
// raises EZDecompressionError instead of growing without limit.
void ZDecompressBuffer(const void* inBuffer, int64_t inSize, std::vector<uint8_t>& out,
                       int64_t outEstimate, int64_t maxOutSize);

// Inflates the zlib block Packed Step packed bytes at a time, each step
// giving all it can, and calls Visit(packed bytes before the step, bytes
// inflated after it) after every step: no reader of the block holds more
// inflated bytes than that before it has read more packed bytes than that.
// True when the block ended with every Visit true; false at the first false
// Visit or for damaged or cut data. Nothing inflated is kept.
bool ZInflateSteps(const void* packed, int64_t size, int64_t step,
                   const std::function<bool(int64_t packedBefore, int64_t inflatedAfter)>& visit);

}  // namespace imaging
