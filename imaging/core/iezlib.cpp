/*
 * Deflates and inflates zlib data on top of other streams and over memory blocks. The compressing
 * writer and the decompressing reader share a base with one buffer, one zlib state and the
 * remembered position of the wrapped stream, which they return to before working, so other code
 * may move that stream between calls. The memory reader instead inflates ahead into a held vector,
 * from which its reads, skips and end checks are served, and can refuse data that outgrows a
 * bound. Two free functions inflate a block in one call or in measured steps. Negative zlib codes
 * mostly become exceptions through the check functions.
 */
#include "imaging/core/iezlib.h"

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {

constexpr const char* kInvalidOperation = "Invalid ZStream operation!";
constexpr int kSkipBlock = 8192;

// The index is no zlib level itself: zcDefault (2) gives Z_DEFAULT_COMPRESSION, which zlib defines
// as -1. An index past zcMax raises before the table is read.
int ZLevel(uint8_t index) {
  static const int kLevels[] = {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION,
                                Z_BEST_COMPRESSION};
  if (index > zcMax) throw EZCompressionError(ZErrorMessage(Z_STREAM_ERROR));
  return kLevels[index];
}

}  // namespace

// Z_OK and codes not listed both give an empty text, so the text alone does not tell success from
// an unknown code.
const char* ZErrorMessage(int code) {
  switch (code) {
    case Z_NEED_DICT:
      return "need dictionary";
    case Z_STREAM_END:
      return "stream end";
    case Z_OK:
      return "";
    case Z_ERRNO:
      return "file error";
    case Z_STREAM_ERROR:
      return "stream error";
    case Z_DATA_ERROR:
      return "data error";
    case Z_MEM_ERROR:
      return "insufficient memory";
    case Z_BUF_ERROR:
      return "buffer error";
    case Z_VERSION_ERROR:
      return "incompatible version";
    default:
      return "";
  }
}

int ZCompressCheck(int code) {
  if (code < 0) throw EZCompressionError(ZErrorMessage(code));
  return code;
}

// Only negative codes raise. Z_STREAM_END and Z_NEED_DICT are positive and pass through, so
// callers of inflate have to test for them.
int ZDecompressCheck(int code) {
  if (code < 0) throw EZDecompressionError(ZErrorMessage(code));
  return code;
}

// --- TCustomZStream

TCustomZStream::TCustomZStream(platform::TStream& stream)
    : stream_(stream), streamPos_(stream.Position()) {}

void TCustomZStream::Progress() {
  if (OnProgress) OnProgress(this);
}

// --- TZCompressionStream

TZCompressionStream::TZCompressionStream(platform::TStream& dest, uint8_t level)
    : TCustomZStream(dest) {
  // An invalid level raises here, before deflateInit takes memory. That order matters because the
  // destructor does not run for a constructor that throws.
  int zlevel = ZLevel(level);
  zs_.next_out = buffer_;
  zs_.avail_out = kBufferSize;
  ZCompressCheck(deflateInit(&zs_, zlevel));
}

TZCompressionStream::~TZCompressionStream() {
  // A destructor cannot report; callers that must know call Finish themselves.
  try {
    Finish();
  } catch (...) {
  }
  // Outside the try block, so that zlib's memory is released even when Finish failed.
  deflateEnd(&zs_);
}

int64_t TZCompressionStream::Read(void*, int64_t) {
  throw EZCompressionError(kInvalidOperation);
}

int64_t TZCompressionStream::Write(const void* buffer, int64_t count) {
  if (finished_) throw EZCompressionError(kInvalidOperation);
  if (count <= 0) return count < 0 ? 0 : count;
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  int64_t left = count;
  // The destination may have been moved since the last call; the packed bytes have to continue
  // where the previous ones ended.
  if (stream_.Position() != streamPos_) stream_.SetPosition(streamPos_);
  while (left > 0) {
    // zlib counts its input in 32 bits.
    uInt chunk = static_cast<uInt>(std::min<int64_t>(left, 1 << 30));
    zs_.next_in = const_cast<Bytef*>(in);
    zs_.avail_in = chunk;
    while (zs_.avail_in > 0) {
      ZCompressCheck(deflate(&zs_, Z_NO_FLUSH));
      // Packed bytes go out only in full buffers. A small Write may therefore leave the
      // destination untouched, its output staying in buffer_ or inside zlib until later writes or
      // Finish push it out.
      if (zs_.avail_out == 0) {
        stream_.WriteBuffer(buffer_, kBufferSize);
        zs_.next_out = buffer_;
        zs_.avail_out = kBufferSize;
        streamPos_ = stream_.Position();
        Progress();
      }
    }
    in += chunk;
    left -= chunk;
  }
  return count;
}

int64_t TZCompressionStream::Seek(int64_t, platform::TSeekOrigin) {
  // Counts uncompressed bytes, not the packed ones written to the destination.
  return static_cast<int64_t>(zs_.total_in);
}

void TZCompressionStream::Finish() {
  if (finished_) return;
  // Set before the work, so that a Finish that raised is not tried again by the destructor, and
  // Write refuses more data from here on.
  finished_ = true;
  zs_.next_in = nullptr;
  zs_.avail_in = 0;
  if (stream_.Position() != streamPos_) stream_.SetPosition(streamPos_);
  for (;;) {
    // Z_FINISH has to be repeated with fresh room until zlib reports Z_STREAM_END; Z_OK here means
    // that the buffer filled up before the end was out.
    int r = ZCompressCheck(deflate(&zs_, Z_FINISH));
    if (r == Z_STREAM_END) break;
    stream_.WriteBuffer(buffer_, kBufferSize - zs_.avail_out);
    zs_.next_out = buffer_;
    zs_.avail_out = kBufferSize;
  }
  // The last piece is usually a partial buffer; when nothing is in it, no write is made.
  if (zs_.avail_out < static_cast<uInt>(kBufferSize))
    stream_.WriteBuffer(buffer_, kBufferSize - zs_.avail_out);
  streamPos_ = stream_.Position();
}

// --- TZDecompressionStream

TZDecompressionStream::TZDecompressionStream(platform::TStream& source)
    : TCustomZStream(source), dataStart_(streamPos_) {
  zs_.next_in = buffer_;
  // No input yet: the first Read sees zero and fills the buffer from the source.
  zs_.avail_in = 0;
  ZDecompressCheck(inflateInit(&zs_));
}

TZDecompressionStream::~TZDecompressionStream() {
  inflateEnd(&zs_);
}

int64_t TZDecompressionStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int64_t left = count;
  if (stream_.Position() != streamPos_) stream_.SetPosition(streamPos_);
  while (left > 0 && lastResult_ != Z_STREAM_END) {
    if (zs_.avail_in == 0) {
      int64_t got = stream_.Read(buffer_, kBufferSize);
      // A source that runs dry before the end of the zlib stream gives a short count here, not an
      // exception.
      if (got <= 0) return count - left;
      zs_.next_in = buffer_;
      zs_.avail_in = static_cast<uInt>(got);
      streamPos_ = stream_.Position();
      Progress();
    }
    // zlib counts its output room in 32 bits, so a larger request is served in turns of at most 1
    // GiB.
    uInt room = static_cast<uInt>(std::min<int64_t>(left, 1 << 30));
    zs_.next_out = out;
    zs_.avail_out = room;
    lastResult_ = ZDecompressCheck(inflate(&zs_, Z_NO_FLUSH));
    if (lastResult_ == Z_NEED_DICT) throw EZDecompressionError(ZErrorMessage(Z_NEED_DICT));
    uInt produced = room - zs_.avail_out;
    out += produced;
    left -= produced;
  }
  if (lastResult_ == Z_STREAM_END && zs_.avail_in > 0) {
    // Leave the source right after the compressed data for whoever reads on.
    stream_.Seek(-static_cast<int64_t>(zs_.avail_in), platform::soCurrent);
    streamPos_ = stream_.Position();
    zs_.avail_in = 0;
  }
  return count - left;
}

int64_t TZDecompressionStream::Write(const void*, int64_t) {
  throw EZDecompressionError(kInvalidOperation);
}

int64_t TZDecompressionStream::Seek(int64_t offset, platform::TSeekOrigin origin) {
  const int64_t produced = static_cast<int64_t>(zs_.total_out);
  if (offset == 0 && origin == platform::soBeginning) {
    // Rewinding keeps zlib's memory but clears its counters and the buffered input, so inflating
    // restarts from dataStart_ and total_out counts from 0 again.
    ZDecompressCheck(inflateReset(&zs_));
    zs_.next_in = buffer_;
    zs_.avail_in = 0;
    lastResult_ = Z_OK;
    stream_.SetPosition(dataStart_);
    streamPos_ = dataStart_;
  } else if ((offset >= 0 && origin == platform::soCurrent) ||
             (offset > produced && origin == platform::soBeginning)) {
    // Turns a target from the beginning into a distance from here: with 1000 bytes produced, a
    // seek to 5000 skips 4000.
    int64_t distance = origin == platform::soBeginning ? offset - produced : offset;
    uint8_t skip[kSkipBlock];
    while (distance > 0) {
      int64_t n = std::min<int64_t>(distance, kSkipBlock);
      ReadBuffer(skip, n);
      distance -= n;
    }
  } else if (offset == 0 && origin == platform::soEnd) {
    uint8_t skip[kSkipBlock];
    // Inflates everything left, so the value returned below is the full uncompressed size.
    while (Read(skip, kSkipBlock) != 0) {
    }
  } else {
    throw EZDecompressionError(kInvalidOperation);
  }
  return static_cast<int64_t>(zs_.total_out);
}

// --- TZMemoryDecompressionStream

namespace {

// The most bytes deflate gives for one packed byte: two one-bit codes make
// a match of 258 bytes.
constexpr int64_t kMaxInflation = 1032;
// Bits of the packed data zlib may hold already taken, and the rest of a
// match it may still owe, beyond its unread input.
constexpr int64_t kInflateSlack = 8 * kMaxInflation + 258;
// The least inflated ahead at a time.
constexpr int64_t kFirstStep = 65536;
// The least inflated at a time under a bound, so that the packed bytes that
// may raise the bound are read; what passes it is refused after the step.
constexpr int64_t kBoundStep = 4096;

}  // namespace

TZMemoryDecompressionStream::TZMemoryDecompressionStream(const void* packed, int64_t size) {
  // Checked before inflateInit, since zlib's input count has 32 bits. An empty block may come with
  // a null pointer.
  if (size < 0 || size > static_cast<int64_t>(UINT32_MAX) || (size > 0 && !packed))
    throw EZDecompressionError(ZErrorMessage(Z_STREAM_ERROR));
  zs_.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(packed));
  zs_.avail_in = static_cast<uInt>(size);
  ZDecompressCheck(inflateInit(&zs_));
}

TZMemoryDecompressionStream::TZMemoryDecompressionStream(platform::TStream& source, int64_t size)
    : source_(&source), sourceLeft_(size) {
  // No upper limit is needed here, because the packed bytes reach zlib in pieces of at most
  // kFirstStep.
  if (size < 0) throw EZDecompressionError(ZErrorMessage(Z_STREAM_ERROR));
  ZDecompressCheck(inflateInit(&zs_));
}

TZMemoryDecompressionStream::~TZMemoryDecompressionStream() {
  inflateEnd(&zs_);
}

// Call only when zlib has used up its input: in_ is overwritten, and next_in points into it. With
// 100000 bytes left, the pieces are 65536 and then 34464.
bool TZMemoryDecompressionStream::ReadPacked() {
  if (!source_ || sourceLeft_ <= 0) return false;
  in_.resize(static_cast<size_t>(std::min<int64_t>(sourceLeft_, kFirstStep)));
  const int64_t got = source_->Read(in_.data(), static_cast<int64_t>(in_.size()));
  // A source that gives less than it held is cut there.
  sourceLeft_ = got == static_cast<int64_t>(in_.size()) ? sourceLeft_ - got : 0;
  zs_.next_in = in_.data();
  zs_.avail_in = static_cast<uInt>(std::max<int64_t>(got, 0));
  return got > 0;
}

// Appends one step of output to held_. With nothing held and 200000 wanted, the first two steps
// are 65536 each and the third is the remaining 68928. Both the erase and the resize can move the
// bytes, so pointers from Held do not survive a call.
bool TZMemoryDecompressionStream::InflateMore(int64_t want) {
  if (ended_ || cut_) return false;
  // What was read is dropped once it is half of what is held.
  if (start_ > 0 && start_ >= held_.size() / 2) {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  // At least a first step, so that small reads do not each call inflate;
  // beyond it no more than is held already, so that room grows only as fast
  // as the bytes that really come.
  int64_t step = std::min<int64_t>(
      {std::max(want, kFirstStep), std::max(kFirstStep, HeldSize()), int64_t{1} << 30});
  // With a bound of 10000 and 9000 inflated, 1000 are left but the step is still 4096; the check
  // at the end of this method then refuses any excess.
  if (most_) step = std::min(step, std::max(most_(PackedRead()) - Inflated(), kBoundStep));
  const size_t old = held_.size();
  held_.resize(old + static_cast<size_t>(step));
  zs_.next_out = held_.data() + old;
  zs_.avail_out = static_cast<uInt>(step);
  int r;
  // With a source, each piece of the packed bytes it gives in turn.
  do {
    // The result is not needed: with no packed bytes left, inflate can still hand out the rest of
    // a match, or it reports Z_BUF_ERROR.
    if (zs_.avail_in == 0) ReadPacked();
    r = inflate(&zs_, Z_NO_FLUSH);
  } while (r == Z_OK && zs_.avail_out > 0 && zs_.avail_in == 0 && sourceLeft_ > 0);
  const int64_t produced = step - zs_.avail_out;
  held_.resize(old + static_cast<size_t>(produced));
  // Given the whole block, inflate stops short of filling the room only at
  // the end of the data or when the packed bytes ran out.
  if (r == Z_BUF_ERROR || (r == Z_OK && produced < step && PackedLeft() == 0)) {
    // Running out of packed bytes is recorded, not raised, so that Read can give what did come;
    // EndsWithin is what turns it into an error. Z_BUF_ERROR is negative and so has to be caught
    // before ZDecompressCheck.
    cut_ = true;
  } else if (r == Z_NEED_DICT) {
    throw EZDecompressionError(ZErrorMessage(Z_NEED_DICT));
  } else if (ZDecompressCheck(r) == Z_STREAM_END) {
    ended_ = true;
  }
  CheckInflateBound();
  return produced > 0;
}

void TZMemoryDecompressionStream::SetInflateBound(std::function<int64_t(int64_t)> most) {
  most_ = std::move(most);
  // Bytes inflated before the bound was set count against it too, so this call can raise at once.
  CheckInflateBound();
}

void TZMemoryDecompressionStream::CheckInflateBound() const {
  // Compares totals since the start of the block, including bytes already read; reaching the bound
  // exactly is allowed.
  if (most_ && Inflated() > most_(PackedRead()))
    throw EZInflateBoundError("The inflated data is larger than its packed bytes allow");
}

bool TZMemoryDecompressionStream::Has(int64_t count) {
  // One step may bring less than asked for, so steps repeat until enough is held or nothing more
  // comes.
  while (HeldSize() < count)
    if (!InflateMore(count - HeldSize())) return false;
  return true;
}

int64_t TZMemoryDecompressionStream::MostRemaining() const {
  if (ended_ || cut_) return HeldSize();
  // With nothing held and 10 packed bytes left this gives 10 * 1032 + 8514 = 18834. Once the data
  // has ended or is cut, the held bytes are the exact answer.
  return HeldSize() + PackedLeft() * kMaxInflation + kInflateSlack;
}

bool TZMemoryDecompressionStream::EndsWithin(int64_t count) {
  // Asking for one byte beyond Count makes zlib run to the end of the data, where it verifies the
  // check value. When Has fails, the data has either ended properly or was cut.
  if (Has(count + 1)) return false;
  if (cut_) throw EZDecompressionError(ZErrorMessage(Z_BUF_ERROR));
  return true;
}

int64_t TZMemoryDecompressionStream::Read(void* buffer, int64_t count) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // Inflates only when nothing is held, so bytes that Has brought in are used first.
    if (HeldSize() == 0 && !InflateMore(count - done)) break;
    const int64_t n = std::min(count - done, HeldSize());
    std::memcpy(out + done, Held(), static_cast<size_t>(n));
    start_ += static_cast<size_t>(n);
    done += n;
  }
  position_ += done;
  return done;
}

int64_t TZMemoryDecompressionStream::Write(const void*, int64_t) {
  throw EZDecompressionError(kInvalidOperation);
}

int64_t TZMemoryDecompressionStream::Seek(int64_t offset, platform::TSeekOrigin origin) {
  // Stays -1 for soEnd, which is refused like any backward move: from position 100, a seek to 40
  // gives -60 and raises, while one to 150 skips 50.
  int64_t distance = -1;
  if (origin == platform::soCurrent) distance = offset;
  if (origin == platform::soBeginning) distance = offset - position_;
  if (distance < 0) throw EZDecompressionError(kInvalidOperation);
  uint8_t skip[kSkipBlock];
  while (distance > 0) {
    const int64_t n = std::min<int64_t>(distance, kSkipBlock);
    ReadBuffer(skip, n);
    distance -= n;
  }
  return position_;
}

int64_t TZMemoryDecompressionStream::Size() {
  throw EZDecompressionError("The size of inflated data is not known before its end");
}

// --- Buffer decompression

void ZDecompressBuffer(const void* inBuffer, int64_t inSize, std::vector<uint8_t>& out,
                       int64_t outEstimate, int64_t maxOutSize) {
  // Out is filled only at the very end, so a failure leaves it empty.
  out.clear();
  if (inSize < 0 || inSize > static_cast<int64_t>(UINT32_MAX) || maxOutSize < 0)
    throw EZDecompressionError(ZErrorMessage(Z_STREAM_ERROR));
  // The input size rounded up to a multiple of 256, and at least 256: 1000 gives 1024, 0 gives
  // 256. It is both the default first size and the amount of each growth.
  const int64_t step = (inSize + 255) / 256 * 256 > 0 ? (inSize + 255) / 256 * 256 : 256;
  if (outEstimate <= 0) outEstimate = step;
  // One byte past the bound tells "more output than allowed" from "exactly the bound".
  const int64_t cap = maxOutSize + 1;
  std::vector<uint8_t> block;
  block.resize(static_cast<size_t>(std::min(outEstimate, cap)));

  z_stream zs{};
  zs.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(inBuffer));
  zs.avail_in = static_cast<uInt>(inSize);
  ZDecompressCheck(inflateInit(&zs));
  try {
    zs.next_out = block.data();
    zs.avail_out = static_cast<uInt>(block.size());
    for (;;) {
      int r = ZDecompressCheck(inflate(&zs, Z_NO_FLUSH));
      if (r == Z_STREAM_END) break;
      if (r == Z_NEED_DICT) throw EZDecompressionError(ZErrorMessage(Z_NEED_DICT));
      int64_t produced = static_cast<int64_t>(zs.total_out);
      // Tested before growing: a full block within the bound is still smaller than cap, so the
      // growth below always adds at least one byte.
      if (produced > maxOutSize) throw EZDecompressionError("inflated data larger than expected");
      if (zs.avail_out == 0) {
        int64_t grown = std::min<int64_t>(static_cast<int64_t>(block.size()) + step, cap);
        block.resize(static_cast<size_t>(grown));
        // The resize may have moved the block, so the output pointer is rebuilt from the count
        // produced.
        zs.next_out = block.data() + produced;
        zs.avail_out = static_cast<uInt>(grown - produced);
      }
    }
    // The loop leaves on Z_STREAM_END before its own size test, so the output of the last call is
    // tested here.
    if (static_cast<int64_t>(zs.total_out) > maxOutSize)
      throw EZDecompressionError("inflated data larger than expected");
  } catch (...) {
    inflateEnd(&zs);
    throw;
  }
  ZDecompressCheck(inflateEnd(&zs));
  block.resize(static_cast<size_t>(zs.total_out));
  block.shrink_to_fit();
  out = std::move(block);
}

// --- Stepped inflation

bool ZInflateSteps(const void* packed, int64_t size, int64_t step,
                   const std::function<bool(int64_t, int64_t)>& visit) {
  // A step below 1 would never advance through the block.
  if (size < 0 || size > static_cast<int64_t>(UINT32_MAX) || step < 1 || (size > 0 && !packed))
    throw EZDecompressionError(ZErrorMessage(Z_STREAM_ERROR));
  z_stream zs{};
  ZDecompressCheck(inflateInit(&zs));
  std::vector<uint8_t> room(kFirstStep);
  const auto* in = static_cast<const Bytef*>(packed);
  bool ended = false, within = true;
  // An empty block makes no step and gives false, since its end was never seen.
  for (int64_t at = 0; within && !ended && at < size; at += step) {
    zs.next_in = const_cast<Bytef*>(in + at);
    zs.avail_in = static_cast<uInt>(std::min(step, size - at));
    // All this step's packed bytes give, in as many turns as the room takes.
    int r = Z_OK;
    do {
      // Each turn overwrites the last one's output; only the running total in total_out matters.
      zs.next_out = room.data();
      zs.avail_out = static_cast<uInt>(room.size());
      r = inflate(&zs, Z_NO_FLUSH);
    } while (r == Z_OK && zs.avail_out == 0);
    // Z_BUF_ERROR is no damage here: when a step's output exactly fills the room, the extra turn
    // finds nothing to do and reports it. A cut block shows by never reaching Z_STREAM_END.
    if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
      within = false;  // damaged data
      break;
    }
    ended = r == Z_STREAM_END;
    within = visit(at, static_cast<int64_t>(zs.total_out));
  }
  inflateEnd(&zs);
  return within && ended;
}

}  // namespace imaging
