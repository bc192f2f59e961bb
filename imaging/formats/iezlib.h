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
  // Forward only (or back to 0): skipped bytes are inflated and dropped.
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;

 private:
  int lastResult_ = Z_OK;
};

// Inflates the whole zlib stream of InBuffer into Out. OutEstimate is the
// expected size (0: grow from the input size); output beyond MaxOutSize bytes
// raises EZDecompressionError instead of growing without limit.
void ZDecompressBuffer(const void* inBuffer, int64_t inSize, std::vector<uint8_t>& out,
                       int64_t outEstimate, int64_t maxOutSize);

}  // namespace imaging
