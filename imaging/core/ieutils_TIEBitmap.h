// TIEBitmap, the image library's pixel container: a rectangle of pixels in
// one of ten formats, with an optional palette and 8-bit alpha channel, kept
// in memory (one block or row blocks), in a temporary file or in a framework
// TBitmap. Rows are reached only through GetScanline / GetRow.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/iedefs.h"
#include "imaging/core/ieutils_FileBuffer.h"
#include "platform/Classes.h"

namespace platform {
class TBitmap;
class TCanvas;
struct TRect;
}  // namespace platform

namespace imaging {

class TIEMask;
class TIEDibbitmap;

class TIEBaseBitmap : public platform::TObject {
 public:
  // Row mapping in the temporary file: iefbRead reads a row when mapped,
  // iefbWrite writes it back when unmapped.
  uint8_t Access = iefbRead | iefbWrite;

  virtual uint8_t* GetScanline(int row) = 0;
  virtual int GetBitCount() = 0;
  virtual int GetHeight() = 0;
  virtual int GetWidth() = 0;
  virtual TIEPixelFormat GetPixelFormat() = 0;
  virtual int GetRowLen() = 0;
  virtual TRGB* GetPaletteBuffer() = 0;
  virtual TRGB GetPaletteEntry(int index) = 0;
  virtual void SetPaletteEntry(int index, TRGB color) = 0;
  virtual int GetPaletteLength() = 0;
  virtual bool Allocate(int width, int height, TIEPixelFormat format) = 0;
  virtual void Assign(TIEBaseBitmap* source) = 0;
  virtual void CopyPaletteTo(TIEBaseBitmap* dest) = 0;
};

class TIEBitmap : public TIEBaseBitmap {
 public:
  TIEBitmap();
  TIEBitmap(int width, int height, TIEPixelFormat format);  // CreateSize
  explicit TIEBitmap(TIEBitmap* source);                    // CreateCopy
  // The constructor of alpha channels: ie8g, opaque and Full.
  static std::unique_ptr<TIEBitmap> CreateAlpha(int width, int height, TIELocation location);
  ~TIEBitmap() override;
  TIEBitmap(const TIEBitmap&) = delete;
  TIEBitmap& operator=(const TIEBitmap&) = delete;

  // ---- Slot methods ----
  uint8_t* GetScanline(int row) override;
  int GetBitCount() override;
  int GetHeight() override;
  int GetWidth() override;
  TIEPixelFormat GetPixelFormat() override;
  int GetRowLen() override;
  TRGB* GetPaletteBuffer() override { return palette_; }
  TRGB GetPaletteEntry(int index) override;
  void SetPaletteEntry(int index, TRGB color) override;
  int GetPaletteLength() override { return paletteCount_; }
  // Fresh storage of that geometry (content undefined); false, with the
  // bitmap left empty, when the storage cannot be had.
  bool Allocate(int width, int height, TIEPixelFormat format) override;
  // Copies size, format, row alignment, pixels, palette, alpha channel
  // (removing this one's channel when Source has none) and BWConversion. On
  // a failed allocation, or from an empty Source, this bitmap is left empty,
  // except that ieTBitmap storage keeps its picture when Source is empty.
  // Into ieTBitmap storage a 16-bit grey picture arrives as 8-bit grey, and a
  // format a framework bitmap cannot hold raises platform::Exception with
  // this bitmap unchanged.
  void Assign(TIEBaseBitmap* source) override;
  void CopyPaletteTo(TIEBaseBitmap* dest) override;

  // Property-style getters.
  int Width() { return GetWidth(); }
  int Height() { return GetHeight(); }
  int BitCount() { return GetBitCount(); }
  int RowLen() { return GetRowLen(); }
  TIEPixelFormat PixelFormat() { return GetPixelFormat(); }
  int GetChannelCount();
  int ChannelCount() { return GetChannelCount(); }

  // ---- Storage ----
  void FreeImage(bool freeAlpha);
  bool IsEmpty();
  TIELocation Location() const { return location_; }
  void SetLocation(TIELocation location);
  int64_t MemoryThreshold() const { return memoryThreshold_; }
  void SetMemoryThreshold(int64_t v) { memoryThreshold_ = v; }
  // The alignment in bits the rows really have: a framework bitmap lays its
  // rows out on 32 bits whatever was asked, and the value asked for applies
  // once the pixels move elsewhere.
  int RowAlign() const { return location_ == ieTBitmap ? kTBitmapRowAlign : rowAlign_; }
  static constexpr int kTBitmapRowAlign = 32;
  uint8_t AllocMode() const { return allocMode_; }
  void SetAllocMode(uint8_t m) { allocMode_ = m; }
  bool NeedsRealloc() const { return needsRealloc_; }
  bool RowsFlipped() const { return rowsFlipped_; }
  bool ExternalBitmap() const { return externalBitmap_; }
  bool ExternalMemory() const { return externalMemory_; }
  // How the pixels lie in memory: row blocks or one block (for tests and the
  // raw stream).
  int BlockCount() const { return blockCount_; }
  int RowsPerBlock() const { return rowsPerBlock_; }
  TIEFileBuffer& FileBuffer() { return *fileBuffer_; }

  // Uses the caller's rows as ieMemory storage (never freed here).
  void AttachMemory(void* buffer, int width, int height, TIEPixelFormat format, bool freeFirst,
                    bool rowsFlipped);
  // Uses the caller's framework bitmap as storage (never freed here).
  void AttachTBitmap(platform::TBitmap* bitmap, bool freeFirst);
  platform::TBitmap* GetTBitmap();
  platform::TCanvas* GetCanvas();
  void MoveStorageTo(TIEBitmap* dest);

  // ---- Rows ----
  // Several GetRow rows may be held at once, also in the temporary file,
  // until FreeRow; a GetScanline row of the file is valid until the next call.
  uint8_t* GetRow(int row);
  void FreeRow(int row);
  void UnmapRows();

  // ---- Alpha ----
  TIEBitmap* GetAlphaChannel();
  TIEBitmap* AlphaChannel() { return GetAlphaChannel(); }
  bool HasAlphaChannel() const { return alphaChannel_ != nullptr; }
  void AttachAlphaChannel(TIEBitmap* alpha);  // takes ownership
  // Gives the channel to the caller (null when there is none).
  TIEBitmap* DetachAlphaChannel();
  // Frees the channel; with Merge an ie24RGB picture is first blended over the
  // framework colour BackgroundColor.
  void RemoveAlphaChannel(bool merge, int32_t backgroundColor);
  uint8_t GetAlphaPixel(int x, int y);
  void SetAlphaPixel(int x, int y, uint8_t value);
  bool IsAlpha() const { return isAlpha_; }
  void SetIsAlpha(bool v) { isAlpha_ = v; }

  // ---- Pixels (X, Y unchecked) ----
  uint8_t GetPixel8(int x, int y) { return GetScanline(y)[x]; }
  void SetPixel8(int x, int y, uint8_t v);
  uint16_t GetPixel16(int x, int y);
  void SetPixel16(int x, int y, uint16_t v);
  float GetPixelFloat(int x, int y);
  void SetPixelFloat(int x, int y, float v);
  uint32_t GetPixel32(int x, int y);
  void SetPixel32(int x, int y, uint32_t v);
  TRGB GetPixel24(int x, int y);
  void SetPixel24(int x, int y, TRGB v);
  TRGB* GetRGBPointer(int x, int y) { return reinterpret_cast<TRGB*>(GetScanline(y) + x * 3); }
  TRGB48 GetPixel48(int x, int y);
  void SetPixel48(int x, int y, TRGB48 v);
  TRGB GetPixelRGB(int x, int y);
  // Width colours of row Y as GetPixelRGB gives them, the row read once (a
  // file row is mapped once, with the current Access).
  void GetRowRGB(int y, TRGB* out);

  // ---- Whole-picture tests ----
  bool Full() const { return full_; }
  void SetFull(bool v) { full_ = v; }
  void UpdateFull();
  bool IsAllZero();
  bool IsGrayScale();

  // ---- Settings ----
  uint8_t BWConversion = 1;
  int32_t PaletteUsed = 256;
  double BlackValue = 0, WhiteValue = 0;
  int32_t ChannelOffsets[4] = {0, 0, 0, 0};
  bool Adjust = false;
  int32_t Contrast = 0;
  // Not read by the container; processing keeps a layer index here.
  int32_t Tag = -1;

  // The palette (entries of B, G, R); replaced as a whole.
  void SetPaletteCount(int count);  // new, zeroed entries; 0 frees the palette
  void RealizePalette();

  // ---- Pixel format conversion (ieutils_Convert.cpp) ----
  void SetPixelFormat(TIEPixelFormat format);
  void ConvertInPlace(TIEPixelFormat format);
  // Fills this allocated bitmap from Source of the same size, converting the
  // format; pairs without a direct rule first turn Source itself into ie24RGB.
  void ConvertFrom(TIEBitmap* source);

  // ---- Copying, filling and resizing (ieutils_Copy.cpp) ----
  void AssignImage(TIEBitmap* source);
  void CopyRectTo(TIEBitmap* dest, int srcX, int srcY, int dstX, int dstY, int width, int height);
  void CopyAlphaRectTo(TIEBitmap* dest, int srcX, int srcY, int dstX, int dstY, int width,
                       int height);
  void MoveRect(int x1, int y1, int x2, int y2, int dstX, int dstY, double fillValue, bool fill);
  void Fill(double value);
  void FillRect(int x1, int y1, int x2, int y2, double value);
  void SetWidth(int newWidth);
  void SetHeight(int newHeight);
  void SetRowAlignment(int bits);
  // Alignments: 0 left or top, 1 centre, 2 right or bottom.
  void Resize(int newWidth, int newHeight, double fillValue, int alphaFill, int horizAlign,
              int vertAlign);
  void CopyToTBitmap(platform::TBitmap* bitmap);
  void CopyFromTBitmap(platform::TBitmap* bitmap);
  void CopyFromDib(TIEDibbitmap* dib);
  void CopyFromMask(TIEMask* mask);
  void CopyToMask(TIEMask* mask);

  // ---- Raw bitmap stream (ieutils_RawStream.cpp) ----
  // With a Buffer the layout goes to consecutive bytes from it (room for
  // RawStreamSize()), else to Stream at its position.
  void SaveRawToStream(uint8_t* buffer, platform::TStream* stream);
  int64_t RawStreamSize();
  // Reads from Buffer (BufferSize bytes) or else from Stream. False, with this
  // bitmap unchanged, for a wrong magic, a negative version, impossible sizes
  // or a layout cut short.
  bool LoadRawFromStream(const uint8_t* buffer, int64_t bufferSize, platform::TStream* stream);
  // What the header of a raw stream says: the picture's size and the bytes
  // the stream takes without and with an alpha channel.
  struct TRawStreamExtent {
    int32_t Width = 0, Height = 0;
    int64_t Least = 0, Most = 0;
  };
  // False when the Size bytes of Head do not begin with a whole header that
  // LoadRawFromStream would take. A header takes at most kRawHeaderMaxSize.
  static bool RawStreamExtent(const uint8_t* head, int64_t size, TRawStreamExtent& extent);
  static constexpr int kRawHeaderMaxSize = 843;

  // ---- Rendering (ieutils_Render.cpp) ----
  // Draws the source rectangle stretched into the destination rectangle of
  // an ie24RGB (or ie32RGB) Dest. DestRows, XTable and YTable may be null or
  // hold tables of an earlier call; with FreeTables false the tables built
  // here are left in them for the next call. Filter is a TResampleFilter code
  // of the processing library; BlendOp a layer blend operation 0..42.
  void RenderToTIEBitmap(TIEBitmap* dest, std::vector<uint8_t*>* destRows, std::vector<int>* xTable,
                         std::vector<int>* yTable, const platform::TRect* clipRect, int destX,
                         int destY, int destWidth, int destHeight, int srcX, int srcY, int srcWidth,
                         int srcHeight, bool enableAlpha, bool reuseRows, int transparency,
                         int filter, bool freeTables, int blendOp);
  void DrawToTIEBitmap(TIEBitmap* dest, int destX, int destY, int destWidth, int destHeight,
                       int srcX, int srcY, int srcWidth, int srcHeight, int transparency,
                       int filter, int blendOp);
  void RenderToTBitmap(platform::TBitmap* dest, std::vector<uint8_t*>* destRows,
                       std::vector<int>* xTable, std::vector<int>* yTable,
                       const platform::TRect* clipRect, int destX, int destY, int destWidth,
                       int destHeight, int srcX, int srcY, int srcWidth, int srcHeight,
                       bool enableAlpha, bool reuseRows, int transparency, int filter,
                       bool freeTables, int blendOp);
  void DrawToTBitmap(platform::TBitmap* dest, int destX, int destY, int destWidth, int destHeight,
                     int srcX, int srcY, int srcWidth, int srcHeight, int transparency, int filter,
                     int blendOp);
  void ResampleRectTo(TIEBitmap* dest, int destX, int destY, int destWidth, int destHeight,
                      int srcX, int srcY, int srcWidth, int srcHeight, int filter, int opacity);

 protected:
  // Fills every stored byte (alignment bytes too) with Value, in any location.
  void FillBytes(uint8_t value);
  friend class TIEBitmapTest;

 private:
  bool AllocateStorage();
  uint8_t* AllocAligned(int64_t size);
  void FreeAligned();
  bool AllocateBlocks();
  void FreeBlocks();
  bool AllocateTBitmap();
  // The message refusing Format in ieTBitmap storage, or null when a
  // framework bitmap can hold it.
  static const char* TBitmapRefusal(TIEPixelFormat format);
  // Source's rows into this bitmap, allocated at Source's size.
  void CopyRowsFrom(TIEBitmap& source);
  void SyncWithTBitmap();
  // Storage of Width x Height, every sample opaque; False when none is had.
  bool AllocateOpaque(int width, int height);
  // A channel at another size than the picture is made anew at the
  // picture's size, the same object; raises EOutOfMemory, the channel left
  // as it was, when that cannot be had.
  void FitAlphaChannel();
  void BuildRowCache();
  void SetFormatFields(TIEPixelFormat format);
  void FreeTBitmap();
  uint8_t* RowAddress(int row);
  void UnmapScanline();
  void DropMappedRows();
  void ConvertTBitmapInPlace(TIEPixelFormat format);
  struct RenderJob;
  void RenderRows(RenderJob& job);
  void SetDimension(int newWidth, int newHeight);

  std::unique_ptr<TIEFileBuffer> fileBuffer_;
  uint8_t* mappedRow_ = nullptr;
  TRGB* palette_ = nullptr;
  int32_t paletteCount_ = 0;
  TIEBitmap* alphaChannel_ = nullptr;
  uint8_t* bits_ = nullptr;
  void* rawBlock_ = nullptr;
  uint8_t rawBlockMode_ = 0;
  platform::TBitmap* tbitmap_ = nullptr;
  std::vector<uint8_t*> rowCache_;
  std::vector<uint8_t*> mappedRowBuffers_;
  std::vector<int> mappedRowIndices_;
  bool rowsFlipped_ = false;
  int32_t width_ = 0, height_ = 0, bitCount_ = 0, channelCount_ = 0, rowLen_ = 0;
  TIEPixelFormat pixelFormat_ = ieNone;
  bool isAlpha_ = false;
  TIELocation location_ = ieFile;
  bool full_ = false;
  bool externalBitmap_ = false, externalMemory_ = false;
  int64_t memoryThreshold_ = 0;
  int32_t rowAlign_ = 32;
  uint8_t allocMode_ = 2;
  bool needsRealloc_ = true;
  int32_t blockCount_ = 0, rowsPerBlock_ = 0;
  std::vector<uint8_t*> blocks_;
};

// The largest single block a bitmap asks for before it turns to row blocks;
// lowered by tests to reach the row-block and temporary-file paths.
extern int64_t IEMaxSingleAllocation;

// The threshold a new bitmap takes: the override, else the physical memory
// divided by 1.3, else 32 MB.
int64_t DefaultMemoryThreshold();

}  // namespace imaging
