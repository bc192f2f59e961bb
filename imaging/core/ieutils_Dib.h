// Two small bitmaps beside TIEBitmap. TIEDibbitmap is a 1-bit or 24-bit
// pixel buffer of its own, laid out like a device-independent bitmap
// (bottom-up rows padded to 32 bits), that a QImage wraps for drawing.
// TIEWorkBitmap is a bare row buffer for the two-pass resamplers.
#pragma once

#include <QImage>
#include <cstdint>

#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

class TIEDibbitmap : public TIEBaseBitmap {
 public:
  TIEDibbitmap() = default;
  ~TIEDibbitmap() override;
  TIEDibbitmap(const TIEDibbitmap&) = delete;
  TIEDibbitmap& operator=(const TIEDibbitmap&) = delete;

  uint8_t* GetScanline(int row) override;
  int GetBitCount() override { return bitCount_; }
  int GetHeight() override { return height_; }
  int GetWidth() override { return width_; }
  TIEPixelFormat GetPixelFormat() override;
  int GetRowLen() override { return rowLen_; }
  TRGB* GetPaletteBuffer() override { return nullptr; }
  TRGB GetPaletteEntry(int) override { return TRGB{}; }
  void SetPaletteEntry(int, TRGB) override {}
  int GetPaletteLength() override { return 0; }
  // ie1g and ie24RGB only; other formats answer false and keep the pixels.
  bool Allocate(int width, int height, TIEPixelFormat format) override;
  // Only from another TIEDibbitmap.
  void Assign(TIEBaseBitmap* source) override;
  void CopyPaletteTo(TIEBaseBitmap*) override {}

  // False for a zero extent, an unsupported bit count or no memory; the
  // previous pixels are kept then. Contents are undefined.
  bool AllocateDib(int width, int height, int bitCount);
  void FreeDib();
  uint8_t* Bits() const { return bits_; }
  // A QImage over the pixels without copying: row 0 of the image is the
  // bottom picture row, as the rows lie in memory. 1-bit images have the
  // colour table black, white. Valid until the next allocation.
  QImage WrapMemory();

 private:
  int32_t width_ = 0, height_ = 0, bitCount_ = 0, rowLen_ = 0;
  uint8_t* bits_ = nullptr;
};

class TIEWorkBitmap : public platform::TObject {
 public:
  TIEWorkBitmap() = default;
  TIEWorkBitmap(int width, int height, int bitCount);
  ~TIEWorkBitmap() override;
  TIEWorkBitmap(const TIEWorkBitmap&) = delete;
  TIEWorkBitmap& operator=(const TIEWorkBitmap&) = delete;

  int32_t Width = 0, Height = 0, BitCount = 0, RowLen = 0;
  // Null when the allocation failed: the rows must not be used then.
  uint8_t* Bits = nullptr;

  void Allocate(int width, int height, int bitCount);
  uint8_t* Scanline(int row) { return Bits + static_cast<int64_t>(RowLen) * (Height - 1 - row); }
  void FreeBits();
};

}  // namespace imaging
