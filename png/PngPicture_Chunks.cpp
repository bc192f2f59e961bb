// The chunk framework: CRC, errors, the chunk-class registry, the small
// chunk types and the whole-buffer zlib helpers.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "png/PngPicture.h"
#include "png/PngPicture_p.h"

namespace png {

// ---------------------------------------------------------------- errors

#define PNG_NAME "\"Portable Network Graphics\""

// Builds, reads, checks and writes PNG chunks, with the error texts, CRC and zlib helpers this
// needs. NewChunkOfType picks a class through the registry, and the base ReadChunk then loads the
// payload and checks its CRC before a subclass parses fields from it. Writing runs the other way:
// a subclass rebuilds the payload from its fields and WriteRaw frames it with length, name and
// CRC. In tIME, pHYs and text chunks data_ can therefore lag behind the fields until WriteChunk
// runs. Chunks belong to a TPNGList and raise errors through owner_.
EPngInvalidCRC::EPngInvalidCRC()
    : Exception("This " PNG_NAME
                " image is not valid because it contains invalid pieces of data (crc error)") {}
EPNGInvalidFileHeader::EPNGInvalidFileHeader()
    : Exception("The file being readed is not a valid " PNG_NAME
                " image because it contains an invalid header. This file may be corruped, try "
                "obtaining it again.") {}
EPngUnexpectedEnd::EPngUnexpectedEnd()
    : Exception("This " PNG_NAME
                " image is invalid because the decoder found an unexpected end of the file.") {}
EPNGIHDRNotFirst::EPNGIHDRNotFirst()
    : Exception("This " PNG_NAME
                " image is not supported or it might be invalid.\r\n(IHDR chunk is not the "
                "first)") {}
EPNGUnknownCriticalChunk::EPNGUnknownCriticalChunk()
    : Exception("This " PNG_NAME
                " image contains an unknown critical part which could not be decoded.") {}
EPNGNoImageData::EPNGNoImageData() : Exception("This " PNG_NAME " image contains no data.") {}
EPngInvalidIHDR::EPngInvalidIHDR()
    : Exception("The " PNG_NAME
                " image could not be loaded because one of its main piece of data (ihdr) might "
                "be corrupted") {}
EPNGSizeExceeds::EPNGSizeExceeds()
    : Exception("This " PNG_NAME
                " image is not supported because either it's width or height exceeds the "
                "maximum size, which is 65535 pixels length.") {}
EPNGUnknownCompression::EPNGUnknownCompression()
    : Exception("This " PNG_NAME
                " image is encoded with an unknown compression scheme which could not be "
                "decoded.") {}
EPNGUnknownInterlace::EPNGUnknownInterlace()
    : Exception("This " PNG_NAME
                " image uses an unknown interlace scheme which could not be decoded.") {}
EPNGInvalidPalette::EPNGInvalidPalette()
    : Exception("The " PNG_NAME " image contains an invalid palette.") {}
EPNGMissingMultipleIDAT::EPNGMissingMultipleIDAT()
    : Exception("This " PNG_NAME " image is invalid because it has missing image parts.") {}
// Takes the raw return code of a zlib call and appends its wording, so that damaged data and lack
// of memory can be told apart in the message.
EPNGZLIBError::EPNGZLIBError(int zlibResult)
    : Exception(
          "Could not decompress the image because it contains invalid compressed data.\r\n"
          " Description: " +
          ZlibResultText(zlibResult)) {}
EPNGHeaderNotPresent::EPNGHeaderNotPresent()
    : Exception("This operation is not valid because the current image contains no valid header.") {
}
EPNGInvalidNewSize::EPNGInvalidNewSize()
    : Exception("The new size provided for image resizing is invalid.") {}
EPNGOutMemory::EPNGOutMemory()
    : Exception(
          "Some operation could not be performed because the system is out of resources. "
          "Close some windows and try again.") {}

const char* const kChunksIncompatible = "The chunks must be compatible to be assigned.";
const char* const kNoSuchPaletteEntry = "There is no such palette entry.";
// Doubles as a marker: TChunkzTXt::ReadChunk compares the error text of InflateBuffer with it to
// tell an oversized text from a damaged one.
const char* const kOutputTooLarge = "output too large";

// The table is ordered from -6 upwards, so code + 6 is the index: -3 gives entry 3, "data error
// (-3)". Codes outside -6..2 have no entry and come back as a bare number, for example "(3)".
std::string ZlibResultText(int code) {
  static const char* const texts[] = {"incompatible version (-6)",
                                      "buffer error (-5)",
                                      "insufficient memory (-4)",
                                      "data error (-3)",
                                      "stream error (-2)",
                                      "file error (-1)",
                                      "(0)",
                                      "stream end (1)",
                                      "need dictionary (2)"};
  if (code < -6 || code > 2) return "(" + std::to_string(code) + ")";
  return texts[code + 6];
}

// ---------------------------------------------------------------- CRC

namespace {
// Holds the CRC effect of each possible byte, so that UpdateCrc needs one lookup per byte instead
// of eight bit steps. For i = 128, seven shifts bring the value down to 1 and the eighth yields
// 0xEDB88320.
struct CrcTable {
  uint32_t t[256];
  CrcTable() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
  }
};
}  // namespace

// Neither presets nor inverts the value, which lets a CRC be built up over several buffers.
// Callers start with 0xFFFFFFFF, feed the chunk name and then the data, and complement the result
// at the end. The table is built on the first call.
uint32_t UpdateCrc(uint32_t crc, const uint8_t* buffer, size_t count) {
  static const CrcTable table;
  for (size_t i = 0; i < count; i++) crc = table.t[(crc ^ buffer[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// ---------------------------------------------------------------- helpers

uint32_t GetBE32(const uint8_t* p) {
  // PNG stores integers with the high byte first, whatever the byte order of the machine: 00 00 01
  // 02 reads as 258. Four readable bytes are required.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// A short read counts as the end of the file and raises EPngUnexpectedEnd. A count of zero or less
// does not touch the stream, so empty chunks pass.
void ReadExact(TStream& stream, void* buffer, int64_t count, const TPNGPicture* owner) {
  if (count > 0 && stream.Read(buffer, count) != count) owner->ThrowError<EPngUnexpectedEnd>();
}

TChunkName ChunkName(const char* fourLetters) {
  TChunkName n;
  std::memcpy(n.data(), fourLetters, 4);
  return n;
}

std::string ChunkNameText(const TChunkName& n) {
  return std::string(n.data(), 4);
}

// ---------------------------------------------------------------- TChunk

TChunk::TChunk(TPNGPicture* owner) : data_(1, 0), owner_(owner) {}

// The buffer is kept one byte longer than dataSize_, so data_.data() points at real storage even
// for an empty chunk. Resizing keeps the leading bytes and sets new ones to zero; negative sizes
// become zero.
void TChunk::SetDataSize(int32_t size) {
  if (size < 0) size = 0;
  dataSize_ = size;
  data_.resize(size_t(size) + 1);
}

// Takes over the name as well as the payload, but not the owner. Subclasses with parsed fields
// have to copy those themselves.
void TChunk::CopyChunk(const TChunk& source) {
  name_ = source.name_;
  SetDataSize(source.dataSize_);
  std::memcpy(data_.data(), source.data_.data(), size_t(dataSize_));
}

// Expects the stream just behind the chunk's length and name, and leaves it behind the stored CRC.
// Subclasses call this first and parse data_ afterwards, so they work on bytes whose CRC has
// matched.
bool TChunk::ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) {
  SetDataSize(size);
  ReadExact(stream, data_.data(), size, owner_);
  uint8_t stored[4];
  ReadExact(stream, stored, 4, owner_);
  // The CRC covers the name and the data but not the length. The name comes from the parameter, as
  // it was read from the stream ahead of this call.
  uint32_t crc = UpdateCrc(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(chunkName.data()), 4);
  crc = UpdateCrc(crc, data_.data(), size_t(dataSize_));
  if (~crc != GetBE32(stored)) owner_->ThrowError<EPngInvalidCRC>();
  return true;
}

bool TChunk::WriteRaw(TStream& stream) {
  WriteChunkBytes(stream, name_, data_.data(), size_t(dataSize_));
  return true;
}

// Writes size + 12 bytes: four for the length, four for the name, the data, and four for the CRC.
// A 4-byte gAMA payload thus takes 16 bytes.
void WriteChunkBytes(TStream& stream, const TChunkName& name, const uint8_t* data, size_t size) {
  uint8_t head[8];
  PutBE32(head, uint32_t(size));
  std::memcpy(head + 4, name.data(), 4);
  stream.WriteBuffer(head, 8);
  if (size > 0) stream.WriteBuffer(data, int64_t(size));
  // Starting at head + 4 leaves the length field out of the CRC, matching the check in
  // TChunk::ReadChunk.
  uint32_t crc = UpdateCrc(0xFFFFFFFFu, head + 4, 4);
  crc = UpdateCrc(crc, data, size);
  uint8_t tail[4];
  PutBE32(tail, ~crc);
  stream.WriteBuffer(tail, 4);
}

bool TChunk::WriteChunk(TStream& stream) {
  return WriteRaw(stream);
}

// Relies on the header being the first chunk in the list. The result is null when the list is
// empty or starts with another type, so callers have to test it.
TChunkIHDR* TChunk::HeaderChunk() const {
  return dynamic_cast<TChunkIHDR*>(owner_->Chunks().Item(0));
}

// ---------------------------------------------------------------- lists

TChunk* TPNGList::Item(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[size_t(index)].get();
}

// The list takes ownership. The returned pointer stays valid while the list grows, because only
// the unique_ptr moves and not the chunk itself.
TChunk* TPNGList::Add(std::unique_ptr<TChunk> chunk) {
  items_.push_back(std::move(chunk));
  return items_.back().get();
}

// Hands ownership back to the caller; dropping the result destroys the chunk. A pointer that is
// not in the list gives null and leaves the list unchanged.
std::unique_ptr<TChunk> TPNGList::Remove(TChunk* chunk) {
  for (size_t i = items_.size(); i-- > 0;) {
    if (items_[i].get() == chunk) {
      auto taken = std::move(items_[i]);
      items_.erase(items_.begin() + ptrdiff_t(i));
      return taken;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- registry

namespace {
struct RegistryEntry {
  std::string typeName;
  TChunkFactory factory;
};

// Gives the constructors of all chunk classes one common signature, so that their addresses fit
// into TChunkFactory.
template <class T>
std::unique_ptr<TChunk> Make(TPNGPicture* owner) {
  return std::make_unique<T>(owner);
}

// A function-local static is built on first use, so a RegisterChunkClass call from a static
// initializer elsewhere still finds the built-in entries in place.
std::vector<RegistryEntry>& Registry() {
  static std::vector<RegistryEntry> registry = [] {
    std::vector<RegistryEntry> r;
    r.push_back({TChunkIEND::TypeName(), &Make<TChunkIEND>});
    r.push_back({TChunkIHDR::TypeName(), &Make<TChunkIHDR>});
    r.push_back({TChunkIDAT::TypeName(), &Make<TChunkIDAT>});
    r.push_back({TChunkPLTE::TypeName(), &Make<TChunkPLTE>});
    r.push_back({TChunkgAMA::TypeName(), &Make<TChunkgAMA>});
    r.push_back({TChunktRNS::TypeName(), &Make<TChunktRNS>});
    r.push_back({TChunkpHYs::TypeName(), &Make<TChunkpHYs>});
    r.push_back({TChunktIME::TypeName(), &Make<TChunktIME>});
    r.push_back({TChunktEXt::TypeName(), &Make<TChunktEXt>});
    r.push_back({TChunkzTXt::TypeName(), &Make<TChunkzTXt>});
    return r;
  }();
  return registry;
}
}  // namespace

// Entries are appended and NewChunkOfType stops at the first match, so registering a name that is
// already present does not replace the earlier class.
void RegisterChunkClass(const std::string& typeName, TChunkFactory factory) {
  Registry().push_back({typeName, factory});
}

std::unique_ptr<TChunk> NewChunkOfType(TPNGPicture* owner, const TChunkName& type) {
  std::string text = ChunkNameText(type);
  std::unique_ptr<TChunk> chunk;
  for (auto& e : Registry()) {
    if (e.typeName == text) {
      chunk = e.factory(owner);
      break;
    }
  }
  // A type without a class becomes a plain TChunk, which keeps its payload as raw bytes and can
  // write them out again unchanged.
  if (!chunk) chunk = std::make_unique<TChunk>(owner);
  // A plain TChunk has no name of its own from its constructor, and WriteRaw needs one for the
  // chunk head.
  chunk->SetName(type);
  return chunk;
}

// ---------------------------------------------------------------- IEND, gAMA

TChunkIEND::TChunkIEND(TPNGPicture* owner) : TChunk(owner) {
  name_ = ChunkName("IEND");
}

TChunkgAMA::TChunkgAMA(TPNGPicture* owner) : TChunk(owner) {
  name_ = ChunkName("gAMA");
  SetGamma(1);
}

// Not a pure getter: a payload that is not four bytes long is resized to four, and 1 is returned
// for it.
uint32_t TChunkgAMA::Gamma() {
  if (dataSize_ == 4) return GetBE32(data_.data());
  SetDataSize(4);
  return 1;
}

void TChunkgAMA::SetGamma(uint32_t g) {
  if (dataSize_ != 4) SetDataSize(4);
  PutBE32(data_.data(), g);
}

void TChunkgAMA::CopyChunk(const TChunk& source) {
  SameChunkType<TChunkgAMA>(source, owner_);
  TChunk::CopyChunk(source);
}

bool TChunkgAMA::ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) {
  bool ok = TChunk::ReadChunk(stream, chunkName, size);
  uint32_t g = Gamma();
  // Zero is skipped and leaves the maps as they are. Rows pass through GammaMap while they are
  // decoded, so the maps have to be built before the IDAT data is read.
  if (g != 0) owner_->BuildGammaMaps(g);
  return ok;
}

bool TChunkgAMA::WriteChunk(TStream& stream) {
  // Stores the returned value back, so that the bytes written agree with the 1 that Gamma reports
  // for a payload of the wrong length.
  SetGamma(Gamma());
  return WriteRaw(stream);
}

// ---------------------------------------------------------------- tIME, pHYs

TChunktIME::TChunktIME(TPNGPicture* owner) : TChunk(owner) {
  name_ = ChunkName("tIME");
}

// The fields have to be copied along with the raw bytes, because WriteChunk rebuilds the payload
// from the fields and would otherwise write the target's old time.
void TChunktIME::CopyChunk(const TChunk& source) {
  const auto* src = &SameChunkType<TChunktIME>(source, owner_);
  TChunk::CopyChunk(source);
  Year = src->Year;
  Month = src->Month;
  Day = src->Day;
  Hour = src->Hour;
  Minute = src->Minute;
  Second = src->Second;
}

bool TChunktIME::ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) {
  bool ok = TChunk::ReadChunk(stream, chunkName, size);
  // Any other length leaves the fields as they were. The year takes two bytes, high byte first: 07
  // E8 gives 7 * 256 + 232 = 2024.
  if (dataSize_ == 7) {
    const uint8_t* d = data_.data();
    Year = uint16_t(d[0] << 8 | d[1]);
    Month = d[2];
    Day = d[3];
    Hour = d[4];
    Minute = d[5];
    Second = d[6];
  }
  return ok;
}

bool TChunktIME::WriteChunk(TStream& stream) {
  // Sets the size first, since the payload may still be empty or of another length when the chunk
  // was not read from a stream.
  SetDataSize(7);
  uint8_t* d = data_.data();
  d[0] = uint8_t(Year >> 8);
  d[1] = uint8_t(Year);
  d[2] = Month;
  d[3] = Day;
  d[4] = Hour;
  d[5] = Minute;
  d[6] = Second;
  return WriteRaw(stream);
}

TChunkpHYs::TChunkpHYs(TPNGPicture* owner) : TChunk(owner) {
  name_ = ChunkName("pHYs");
}

void TChunkpHYs::CopyChunk(const TChunk& source) {
  const auto* src = &SameChunkType<TChunkpHYs>(source, owner_);
  TChunk::CopyChunk(source);
  PixelsPerUnitX = src->PixelsPerUnitX;
  PixelsPerUnitY = src->PixelsPerUnitY;
  UnitSpecifier = src->UnitSpecifier;
}

bool TChunkpHYs::ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) {
  bool ok = TChunk::ReadChunk(stream, chunkName, size);
  // Nine bytes are two 32-bit numbers and one unit byte; other lengths leave the fields alone. The
  // bytes 00 00 0B 13 give 2835.
  if (dataSize_ == 9) {
    PixelsPerUnitX = GetBE32(data_.data());
    PixelsPerUnitY = GetBE32(data_.data() + 4);
    UnitSpecifier = data_[8];
  }
  return ok;
}

bool TChunkpHYs::WriteChunk(TStream& stream) {
  SetDataSize(9);
  PutBE32(data_.data(), PixelsPerUnitX);
  PutBE32(data_.data() + 4, PixelsPerUnitY);
  data_[8] = UnitSpecifier;
  return WriteRaw(stream);
}

// ---------------------------------------------------------------- tEXt, zTXt

TChunktEXt::TChunktEXt(TPNGPicture* owner) : TChunk(owner) {
  name_ = ChunkName("tEXt");
}

void TChunktEXt::CopyChunk(const TChunk& source) {
  const auto* src = &SameChunkType<TChunktEXt>(source, owner_);
  TChunk::CopyChunk(source);
  Keyword = src->Keyword;
  Text = src->Text;
}

namespace {
// Length of the keyword: up to the first 0 byte or the end of the data.
size_t KeywordLength(const uint8_t* d, size_t n) {
  const void* z = std::memchr(d, 0, n);
  return z ? size_t(static_cast<const uint8_t*>(z) - d) : n;
}
}  // namespace

// The payload is the keyword, a zero byte and the text. Payloads of two bytes or less are not
// parsed and leave Keyword and Text unchanged.
bool TChunktEXt::ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) {
  bool ok = TChunk::ReadChunk(stream, chunkName, size);
  if (dataSize_ > 2) {
    const uint8_t* d = data_.data();
    size_t n = size_t(dataSize_);
    size_t k = KeywordLength(d, n);
    Keyword.assign(reinterpret_cast<const char*>(d), k);
    // Without a zero byte k equals n, and with nothing behind it k + 1 equals n; both give an
    // empty text. For "Title", 0, "Hi", n is 8 and k is 5, so the text is the 2 bytes from offset
    // 6.
    Text = k + 1 < n ? std::string(reinterpret_cast<const char*>(d) + k + 1, n - k - 1) : "";
  }
  return ok;
}

bool TChunktEXt::WriteChunk(TStream& stream) {
  // The extra byte is the zero that separates keyword and text. The text gets no terminator, as
  // the chunk length marks its end.
  SetDataSize(int32_t(Keyword.size() + 1 + Text.size()));
  std::memcpy(data_.data(), Keyword.data(), Keyword.size());
  data_[Keyword.size()] = 0;
  std::memcpy(data_.data() + Keyword.size() + 1, Text.data(), Text.size());
  return WriteRaw(stream);
}

TChunkzTXt::TChunkzTXt(TPNGPicture* owner) : TChunktEXt(owner) {
  name_ = ChunkName("zTXt");
}

// The inherited ReadChunk fills Keyword, but it also puts the still compressed bytes into Text.
// That is why Text is cleared here before the inflated text is assigned.
bool TChunkzTXt::ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) {
  bool ok = TChunktEXt::ReadChunk(stream, chunkName, size);
  if (dataSize_ > 3) {
    const uint8_t* d = data_.data();
    size_t n = size_t(dataSize_);
    size_t k = KeywordLength(d, n);
    Text.clear();
    PastRoom = false;
    // The byte after the separator is the compression method, and 0, zlib, is the one handled.
    // With any other value Text stays empty.
    if (k + 1 < n && d[k + 1] == 0 && k + 2 <= n) {
      std::vector<uint8_t> out;
      std::string error;
      // The keyword counts against the room too, so the text may use what is left of it. PastRoom
      // records that the limit was the reason for an empty text; damaged data leaves it false and
      // does not fail the read.
      const size_t room = owner_->TextRoom();
      if (Keyword.size() > room)
        PastRoom = true;
      else if (InflateBuffer(d + k + 2, n - k - 2, out, error, room - Keyword.size()))
        Text.assign(reinterpret_cast<const char*>(out.data()), out.size());
      else
        PastRoom = error == kOutputTooLarge;
    }
  }
  return ok;
}

bool TChunkzTXt::WriteChunk(TStream& stream) {
  // An empty text is replaced by one space in the field itself, so the change remains visible
  // after writing.
  if (Text.empty()) Text = " ";
  std::vector<uint8_t> packed;
  std::string error;
  if (!DeflateBuffer(reinterpret_cast<const uint8_t*>(Text.data()), Text.size(),
                     owner_->DeflateLevel(), error, packed))
    return false;
  // The two extra bytes are the separator and the compression method, both zero. Nothing has
  // reached the stream by this point, so the false returned when packing fails leaves no partial
  // chunk behind.
  SetDataSize(int32_t(Keyword.size() + 2 + packed.size()));
  std::memcpy(data_.data(), Keyword.data(), Keyword.size());
  data_[Keyword.size()] = 0;
  data_[Keyword.size() + 1] = 0;
  std::memcpy(data_.data() + Keyword.size() + 2, packed.data(), packed.size());
  return WriteRaw(stream);
}

// ---------------------------------------------------------------- zlib helpers

bool InflateBuffer(const uint8_t* input, size_t inputSize, std::vector<uint8_t>& output,
                   std::string& errorText, size_t maxOutput) {
  output.clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    errorText = z.msg ? z.msg : ZlibResultText(Z_MEM_ERROR);
    return false;
  }
  z.next_in = const_cast<Bytef*>(input);
  z.avail_in = uInt(inputSize);
  // Straight into the output, which grows as it fills, one byte past the
  // bound at most: a stream that would make more is stopped there.
  bool ok = true;
  for (;;) {
    const size_t used = output.size();
    // Starts with 4096 bytes and then doubles. The cap of maxOutput + 1 makes excess detectable:
    // with a limit of 100 up to 101 bytes are requested, and a 101st byte proves that the stream
    // is too long.
    const size_t grow = std::min<size_t>(std::max<size_t>(used, 4096), maxOutput + 1 - used);
    output.resize(used + grow);
    z.next_out = output.data() + used;
    z.avail_out = uInt(grow);
    int r = inflate(&z, Z_NO_FLUSH);
    // Cuts off the part that inflate did not fill, so size() is the exact number of bytes produced
    // and the next round continues right behind them.
    output.resize(output.size() - z.avail_out);
    // Z_BUF_ERROR means the input ran out before the stream's end.
    if (r < 0) {
      errorText = z.msg ? z.msg : ZlibResultText(r);
      ok = false;
      break;
    }
    if (output.size() > maxOutput) {
      errorText = kOutputTooLarge;
      ok = false;
      break;
    }
    if (r == Z_STREAM_END) break;
  }
  inflateEnd(&z);
  // A failed call hands back no partial text. The error text tells the caller why.
  if (!ok) output.clear();
  return ok;
}

bool DeflateBuffer(const uint8_t* input, size_t inputSize, int level, std::string& errorText,
                   std::vector<uint8_t>& output) {
  output.clear();
  z_stream z{};
  if (deflateInit(&z, level) != Z_OK) {
    errorText = z.msg ? z.msg : ZlibResultText(Z_STREAM_ERROR);
    return false;
  }
  // All input is supplied at once, which is what allows Z_FINISH on every call below.
  z.next_in = const_cast<Bytef*>(input);
  z.avail_in = uInt(inputSize);
  uint8_t window[256];
  bool ok = true;
  for (;;) {
    z.next_out = window;
    z.avail_out = sizeof window;
    int r = deflate(&z, Z_FINISH);
    // Z_BUF_ERROR is not fatal here, as it can simply mean that the window needs emptying before
    // deflate can go on.
    if (r < 0 && r != Z_BUF_ERROR) {
      errorText = z.msg ? z.msg : ZlibResultText(r);
      ok = false;
      break;
    }
    // Must come before the end test, because the call that returns Z_STREAM_END usually delivers
    // bytes too. A result of 600 bytes arrives as 256, 256 and 88.
    output.insert(output.end(), window, window + (sizeof window - z.avail_out));
    if (r == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return ok;
}

}  // namespace png
