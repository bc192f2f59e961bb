/*
 * Two owners of a single block of pixel rows, the bottom picture row first in memory. TIEDibbitmap
 * sends its allocations through AllocateDib, which swaps the block only after the new one exists.
 * TIEWorkBitmap frees its old block first, so Bits must be tested after Allocate.
 */
#include "imaging/core/ieutils_Dib.h"

#include <cstring>
#include <new>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Streams.h"

namespace imaging {

TIEDibbitmap::~TIEDibbitmap() {
  FreeDib();
}

uint8_t* TIEDibbitmap::GetScanline(int row) {
  if (!bits_) return nullptr;
  // Counts back from the last row: with a height of 3 and a row length of 8, row 0 starts at byte
  // 16 and row 2 at byte 0.
  return bits_ + static_cast<int64_t>(rowLen_) * (height_ - 1 - row);
}

TIEPixelFormat TIEDibbitmap::GetPixelFormat() {
  return bitCount_ == 1 ? ie1g : (bitCount_ == 24 ? ie24RGB : ieNone);
}

bool TIEDibbitmap::Allocate(int width, int height, TIEPixelFormat format) {
  if (format == ie1g) return AllocateDib(width, height, 1);
  if (format == ie24RGB) return AllocateDib(width, height, 24);
  return false;
}

void TIEDibbitmap::Assign(TIEBaseBitmap* source) {
  auto* s = dynamic_cast<TIEDibbitmap*>(source);
  if (!s || s == this || !s->bits_) return;
  // Equal width and bit count give equal row lengths, so one copy moves all rows with their
  // padding.
  if (AllocateDib(s->width_, s->height_, s->bitCount_))
    std::memcpy(bits_, s->bits_, static_cast<size_t>(rowLen_) * height_);
}

bool TIEDibbitmap::AllocateDib(int width, int height, int bitCount) {
  if (width <= 0 || height <= 0 || (bitCount != 1 && bitCount != 24)) return false;
  const int64_t rl = RowLength64(width, bitCount, 32);
  if (rl <= 0 || rl > INT32_MAX) return false;
  auto* p = new (std::nothrow) uint8_t[static_cast<size_t>(rl * height)];
  if (!p) return false;
  // The old block goes only now, so the failures above leave the previous picture intact.
  FreeDib();
  bits_ = p;
  width_ = width;
  height_ = height;
  bitCount_ = bitCount;
  rowLen_ = static_cast<int32_t>(rl);
  return true;
}

void TIEDibbitmap::FreeDib() {
  delete[] bits_;
  bits_ = nullptr;
  width_ = height_ = bitCount_ = rowLen_ = 0;
}

QImage TIEDibbitmap::WrapMemory() {
  if (!bits_) return QImage();
  if (bitCount_ == 1) {
    QImage img(bits_, width_, height_, rowLen_, QImage::Format_Mono);
    img.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    return img;
  }
  return QImage(bits_, width_, height_, rowLen_, QImage::Format_BGR888);
}

TIEWorkBitmap::TIEWorkBitmap(int width, int height, int bitCount) {
  if (width > 0 && height > 0) Allocate(width, height, bitCount);
}

TIEWorkBitmap::~TIEWorkBitmap() {
  FreeBits();
}

void TIEWorkBitmap::Allocate(int width, int height, int bitCount) {
  // A repeated size keeps the block and its old contents, so callers must not expect cleared rows.
  if (width == Width && height == Height && bitCount == BitCount) return;
  FreeBits();
  Width = width;
  Height = height;
  BitCount = bitCount;
  const int64_t rl = RowLength64(width, bitCount, 32);
  RowLen = rl > 0 && rl <= INT32_MAX ? static_cast<int32_t>(rl) : 0;
  if (RowLen > 0 && height > 0)
    Bits = static_cast<uint8_t*>(LargeAlloc(static_cast<int64_t>(RowLen) * height));
}

void TIEWorkBitmap::FreeBits() {
  if (Bits) {
    void* p = Bits;
    LargeFree(p);
  }
  Bits = nullptr;
  Width = Height = BitCount = RowLen = 0;
}

}  // namespace imaging
