// The PNG picture class: a PNG file kept as its list of chunks, with the image
// decoded into the header chunk's storage and re-encoded when saved.
//
// Storage follows the device-independent bitmap the picture always drew
// from: rows bottom-up, padded to 4 bytes, indexed formats of 1, 4 and 8 bits
// per pixel with a colour table, and blue-green-red for colour pictures.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

class QMimeData;

namespace png {

using platform::TColor;
using platform::TPaletteEntry;
using platform::TStream;

// ---------------------------------------------------------------- errors

class EPngInvalidCRC : public platform::Exception {
 public:
  EPngInvalidCRC();
};
class EPNGInvalidFileHeader : public platform::Exception {
 public:
  EPNGInvalidFileHeader();
};
class EPngUnexpectedEnd : public platform::Exception {
 public:
  EPngUnexpectedEnd();
};
class EPNGIHDRNotFirst : public platform::Exception {
 public:
  EPNGIHDRNotFirst();
};
class EPNGUnknownCriticalChunk : public platform::Exception {
 public:
  EPNGUnknownCriticalChunk();
};
class EPNGNoImageData : public platform::Exception {
 public:
  EPNGNoImageData();
};
class EPngInvalidIHDR : public platform::Exception {
 public:
  EPngInvalidIHDR();
};
class EPNGSizeExceeds : public platform::Exception {
 public:
  EPNGSizeExceeds();
};
class EPNGUnknownCompression : public platform::Exception {
 public:
  EPNGUnknownCompression();
};
class EPNGUnknownInterlace : public platform::Exception {
 public:
  EPNGUnknownInterlace();
};
class EPNGInvalidPalette : public platform::Exception {
 public:
  EPNGInvalidPalette();
};
class EPNGMissingMultipleIDAT : public platform::Exception {
 public:
  EPNGMissingMultipleIDAT();
};
class EPNGZLIBError : public platform::Exception {
 public:
  explicit EPNGZLIBError(int zlibResult);
};
class EPngError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};
class EPNGHeaderNotPresent : public platform::Exception {
 public:
  EPNGHeaderNotPresent();
};
class EPNGInvalidNewSize : public platform::Exception {
 public:
  EPNGInvalidNewSize();
};
class EPNGOutMemory : public platform::Exception {
 public:
  EPNGOutMemory();
};

extern const char* const kChunksIncompatible;  // "The chunks must be compatible ..."
extern const char* const kNoSuchPaletteEntry;  // "There is no such palette entry."
extern const char* const kOutputTooLarge;      // InflateBuffer's text past its bound

// Text for a zlib result code, as appended to the decompression error.
std::string ZlibResultText(int code);

// ---------------------------------------------------------------- CRC, zlib

uint32_t UpdateCrc(uint32_t crc, const uint8_t* buffer, size_t count);

// Whole-buffer helpers. InflateBuffer stops with an error once the output
// would pass MaxOutput bytes, so a small chunk cannot claim unbounded memory.
bool InflateBuffer(const uint8_t* input, size_t inputSize, std::vector<uint8_t>& output,
                   std::string& errorText, size_t maxOutput);
bool DeflateBuffer(const uint8_t* input, size_t inputSize, int level, std::string& errorText,
                   std::vector<uint8_t>& output);

// ---------------------------------------------------------------- chunks

class TPNGPicture;
class TChunkIHDR;

using TChunkName = std::array<char, 4>;
TChunkName ChunkName(const char* fourLetters);

class TChunk : public platform::TObject {
 public:
  explicit TChunk(TPNGPicture* owner);
  ~TChunk() override = default;

  static std::string TypeName() { return ""; }
  virtual void CopyChunk(const TChunk& source);
  // Reads Size data bytes and the CRC from Stream, positioned at the data.
  virtual bool ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size);
  virtual bool WriteChunk(TStream& stream);

  const TChunkName& Name() const { return name_; }
  void SetName(const TChunkName& n) { name_ = n; }
  uint8_t* Data() { return data_.data(); }
  const uint8_t* Data() const { return data_.data(); }
  int32_t DataSize() const { return dataSize_; }
  void SetDataSize(int32_t size);
  TPNGPicture* Owner() const { return owner_; }
  TChunkIHDR* HeaderChunk() const;
  bool WriteRaw(TStream& stream);

 protected:
  TChunkName name_{};
  std::vector<uint8_t> data_;  // always DataSize + 1 bytes
  int32_t dataSize_ = 0;
  TPNGPicture* owner_;
};

class TChunkIEND : public TChunk {
 public:
  explicit TChunkIEND(TPNGPicture* owner);
  static std::string TypeName() { return "IEND"; }
};

class TChunkgAMA : public TChunk {
 public:
  explicit TChunkgAMA(TPNGPicture* owner);
  static std::string TypeName() { return "gAMA"; }
  uint32_t Gamma();
  void SetGamma(uint32_t g);
  void CopyChunk(const TChunk& source) override;
  bool ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) override;
  bool WriteChunk(TStream& stream) override;
};

class TChunktIME : public TChunk {
 public:
  explicit TChunktIME(TPNGPicture* owner);
  static std::string TypeName() { return "tIME"; }
  uint16_t Year = 0;
  uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  void CopyChunk(const TChunk& source) override;
  bool ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) override;
  bool WriteChunk(TStream& stream) override;
};

class TChunkpHYs : public TChunk {
 public:
  explicit TChunkpHYs(TPNGPicture* owner);
  static std::string TypeName() { return "pHYs"; }
  uint32_t PixelsPerUnitX = 0, PixelsPerUnitY = 0;
  uint8_t UnitSpecifier = 0;
  void CopyChunk(const TChunk& source) override;
  bool ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) override;
  bool WriteChunk(TStream& stream) override;
};

class TChunktEXt : public TChunk {
 public:
  explicit TChunktEXt(TPNGPicture* owner);
  static std::string TypeName() { return "tEXt"; }
  std::string Keyword, Text;
  void CopyChunk(const TChunk& source) override;
  bool ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) override;
  bool WriteChunk(TStream& stream) override;
};

class TChunkzTXt : public TChunktEXt {
 public:
  explicit TChunkzTXt(TPNGPicture* owner);
  static std::string TypeName() { return "zTXt"; }
  // Inflates the text only as far as the owner's room for text
  // (TPNGPicture::TextRoom); PastRoom tells that it would go further.
  bool ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) override;
  bool WriteChunk(TStream& stream) override;
  bool PastRoom = false;
};

// The most bytes of text (keywords and texts, compressed ones inflated,
// other text chunks as stored) a picture keeps as it loads; the text chunks
// past them are left out (TPNGPicture::LeftOut). Real files hold dozens of
// texts of a few kilobytes, metadata packets of a few megabytes at most.
constexpr size_t kMaxTextBytes = size_t{32} << 20;

// Chunk-class registry: type name to factory, searched in registration order.
using TChunkFactory = std::unique_ptr<TChunk> (*)(TPNGPicture* owner);
void RegisterChunkClass(const std::string& typeName, TChunkFactory factory);
std::unique_ptr<TChunk> NewChunkOfType(TPNGPicture* owner, const TChunkName& type);

// A picture's chunks, owned, in file order.
class TPNGList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // Nil past the end.
  TChunk* Item(int index) const;
  TChunk* Add(std::unique_ptr<TChunk> chunk);
  // Takes the last slot holding Chunk out of the list; nil when absent.
  std::unique_ptr<TChunk> Remove(TChunk* chunk);
  void Clear() { items_.clear(); }
  template <class T>
  T* FindByClass() const {
    for (auto& c : items_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }

 private:
  std::vector<std::unique_ptr<TChunk>> items_;
};

// ---------------------------------------------------------------- header and storage

enum TTransparencyMode { ttNone, ttColorKey, ttAlpha };
enum TInterlace { ilNone, ilAdam7 };
enum TFilter { flNone, flSub, flUp, flAverage, flPaeth };
using TFilters = uint8_t;  // bit (1 << TFilter) per allowed filter
constexpr TFilters FilterBit(TFilter f) {
  return static_cast<TFilters>(1u << f);
}

// Pictures whose storage would pass this many bytes are refused as too large.
constexpr uint64_t kMaxStorageBytes = uint64_t{1} << 32;

class TChunkIHDR : public TChunk {
 public:
  explicit TChunkIHDR(TPNGPicture* owner);
  static std::string TypeName() { return "IHDR"; }

  uint32_t Width = 0, Height = 0;
  uint8_t BitDepth = 0, ColorType = 0, CompressionMethod = 0, FilterMethod = 0, InterlaceMethod = 0;

  void CopyChunk(const TChunk& source) override;
  bool ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) override;
  bool WriteChunk(TStream& stream) override;

  // (Re)builds the storage for the current fields; raises EPNGOutMemory when
  // it cannot be held. FreeImage releases it.
  void PrepareImage();
  void FreeImage();
  bool HasImage() const { return !pixels_.empty(); }

  int BitsPerPixel() const { return bitsPerPixel_; }
  bool Indexed() const { return bitsPerPixel_ <= 8 && bitsPerPixel_ > 0; }
  int RowStride() const { return rowStride_; }
  uint8_t* Pixels() { return pixels_.data(); }
  // Row Y (0 = top) of the bitmap, of the alpha plane (nil without one) and
  // of the low-byte plane (nil without one).
  uint8_t* PixelRow(int y) { return pixels_.data() + size_t(rowStride_) * (Height - 1 - y); }
  uint8_t* AlphaRow(int y) { return alpha_.empty() ? nullptr : alpha_.data() + size_t(Width) * y; }
  uint8_t* LowByteRow(int y) {
    return lowBytes_.empty() ? nullptr : lowBytes_.data() + size_t(rowStride_) * (Height - 1 - y);
  }
  std::vector<uint8_t>& AlphaPlane() { return alpha_; }
  std::vector<uint8_t>& LowBytePlane() { return lowBytes_; }

  // The colour table of indexed storage (256 entries, ColorCount in use) and
  // the logical palette installed in it.
  std::array<TPaletteEntry, 256>& ColorTable() { return colorTable_; }
  int ColorCount() const { return colorCount_; }
  void CopyPaletteToDib(const std::vector<TPaletteEntry>& palette);
  std::vector<TPaletteEntry>& Palette() { return palette_; }

  // Checks the header fields the storage depends on; raises the matching error.
  void CheckFields() const;

 private:
  friend class TPNGPicture;
  std::vector<uint8_t> pixels_, alpha_, lowBytes_;
  std::array<TPaletteEntry, 256> colorTable_{};
  int colorCount_ = 0;
  std::vector<TPaletteEntry> palette_;
  int bitsPerPixel_ = 0;
  int rowStride_ = 0;
};

class TChunkPLTE : public TChunk {
 public:
  explicit TChunkPLTE(TPNGPicture* owner);
  static std::string TypeName() { return "PLTE"; }
  int Count = 0;
  // Colour-table entry as $00RRGGBB; raises EPngError past Count.
  uint32_t Entry(int index);
  void CopyChunk(const TChunk& source) override;
  bool ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) override;
  bool WriteChunk(TStream& stream) override;
};

class TChunktRNS : public TChunk {
 public:
  explicit TChunktRNS(TPNGPicture* owner);
  static std::string TypeName() { return "tRNS"; }
  std::array<uint8_t, 256> Alphas;
  bool SimpleTransparency = false;
  // Returns false when Color matches no palette entry of a palette picture;
  // the chunk is then left empty.
  bool SetTransparentColor(TColor color);
  TColor TransparentColor();
  void CopyChunk(const TChunk& source) override;
  bool ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) override;
  bool WriteChunk(TStream& stream) override;
};

struct TRowLayout {
  int64_t RowSize = 0;
  int PixelStride = 0;
};

class TChunkIDAT : public TChunk {
 public:
  explicit TChunkIDAT(TPNGPicture* owner);
  ~TChunkIDAT() override;
  static std::string TypeName() { return "IDAT"; }
  bool ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) override;
  bool WriteChunk(TStream& stream) override;

 private:
  struct Decoder;
  struct Encoder;
};

// Adam7 pass geometry.
struct TAdam7Pass {
  int FirstRow, FirstColumn, RowStep, ColumnStep;
};
extern const TAdam7Pass kAdam7[7];

// ---------------------------------------------------------------- picture

class TPNGPicture : public platform::TGraphic {
 public:
  TPNGPicture();
  ~TPNGPicture() override;
  TPNGPicture(const TPNGPicture&) = delete;
  TPNGPicture& operator=(const TPNGPicture&) = delete;

  // Gamma tables: identity until a gAMA chunk is read.
  std::array<uint8_t, 256> GammaMap{}, InverseGammaMap{};
  void BuildGammaMaps(uint32_t gamma);

  TFilters RowFilters() const { return rowFilters_; }
  void SetRowFilters(TFilters f) { rowFilters_ = f & 0x1F; }
  int DeflateLevel() const { return deflateLevel_; }
  void SetDeflateLevel(int level) { deflateLevel_ = level < 0 ? 0 : level > 9 ? 9 : level; }
  int32_t MaxDataChunkSize() const { return maxDataChunkSize_; }
  void SetMaxDataChunkSize(int32_t size) { maxDataChunkSize_ = size < 65535 ? 65535 : size; }
  TInterlace Interlacing() const { return interlacing_; }
  void SetInterlacing(TInterlace i) { interlacing_ = i; }

  TPNGList& Chunks() { return chunks_; }
  void ClearChunks();
  // Of the last load: the text chunks left out past kMaxTextBytes of text,
  // in words; empty when every one was kept.
  std::string LeftOut() const;
  // Bytes of text the loading picture may still keep.
  size_t TextRoom() const { return kMaxTextBytes - textBytes_; }
  TChunkIHDR* Header() const;  // raises EPNGHeaderNotPresent
  bool HasHeader() const;
  TRowLayout RowLayout(uint32_t width) const;

  // TGraphic
  int Width() const override;
  int Height() const override;
  bool Empty() const override { return chunks_.Count() == 0; }
  void LoadFromStream(TStream& s) override;
  void SaveToStream(TStream& s) override;
  void Draw(platform::TCanvas& canvas, const platform::TRect& rect) override;
  QImage ToImage() const override;

  void SetWidth(int w);
  void SetHeight(int h);
  void Resize(int w, int h);
  std::vector<TPaletteEntry> GetPalette() const;
  void SetPalette(const std::vector<TPaletteEntry>& palette) { SetPaletteHandle(palette, true); }
  void SetPaletteHandle(const std::vector<TPaletteEntry>& palette, bool copyToDib);
  TTransparencyMode TransparencyMode() const;
  TColor TransparentColor() const;

  uint8_t* PixelRow(int y) { return Header()->PixelRow(y); }
  uint8_t* AlphaRow(int y) { return Header()->AlphaRow(y); }
  uint8_t* LowByteRow(int y) { return Header()->LowByteRow(y); }

  TColor GetPixelColor(int x, int y) const;
  void SetPixelColor(int x, int y, TColor color);

  void Assign(const platform::TGraphic* source);
  void AssignPNG(const TPNGPicture& source);
  void AssignBitmap(const platform::TBitmap& bitmap, bool transparent, TColor transparentColor);
  void AssignTo(platform::TBitmap& dest) const;
  // The clipboard holds pictures in the framework bitmap's form: saving
  // draws the picture into such a bitmap and hands it over; loading takes
  // the clipboard's picture through one, without transparency. Loading data
  // that hold no picture raises EInvalidGraphic and leaves this one as it
  // was; saving an empty picture raises EPNGHeaderNotPresent.
  void SaveToClipboardFormat(QMimeData& data) const;
  void LoadFromClipboardFormat(const QMimeData& data);

  template <class E, class... Args>
  [[noreturn]] void ThrowError(Args&&... args) const {
    throw E(std::forward<Args>(args)...);
  }

 private:
  friend class TChunkIDAT;
  void ReadChunks(TStream& s);
  void DrawOnBitmap(platform::TBitmap& target, const platform::TRect& r) const;
  TPNGList chunks_;
  TFilters rowFilters_ = FilterBit(flSub);
  int deflateLevel_ = 7;
  int32_t maxDataChunkSize_ = 65535;
  TInterlace interlacing_ = ilNone;
  bool decoded_ = false;
  size_t textBytes_ = 0;
  int textsSeen_ = 0, textsLeftOut_ = 0;
};

// Registers TPNGPicture with the picture classes under "PNG"; the program
// calls it once at start-up (a registration object in a static library
// would be dropped by the linker unless something else pulls its unit in).
void RegisterPNGPicture();

}  // namespace png
