/*
 * Checks the exchange of pictures with Windows DIB blocks: export of a whole picture or a
 * rectangle, import at several bit depths and from YUV frames, drawing into a TIEDibbitmap, and a
 * few bitmap and channel-swap helpers. Test pictures come from MakeDibBitmap, whose byte pattern
 * is repeatable, so two calls with equal arguments give equal content. Exported blocks are held by
 * Dib, which releases them, while BuildDib assembles importer input in a vector. The importer
 * returns the bit depth it read, or 0 when it refuses the input, and the tests check that number
 * before they look at pixels.
 */
#include "imaging/processing/imagingproc_Dib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ieutils_Dib.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Graphics.h"

namespace imaging {
namespace {

// Fills the whole of RowLen, padding included, so a comparison that strays past the used bytes
// meets varied data instead of zeros. Values wrap at 256: byte 9 of row 0 is 9 * 29 + 5 = 266,
// stored as 10.
std::unique_ptr<TIEBitmap> MakeDibBitmap(int w, int h, TIEPixelFormat f) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  EXPECT_TRUE(b->Allocate(w, h, f));
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < b->RowLen(); ++i)
      b->GetScanline(y)[i] = static_cast<uint8_t>(i * 29 + y * 71 + 5);
  return b;
}

// A DIB block that frees itself.
struct Dib {
  // Owned by this object. Set it once, since a second assignment would drop the first block
  // unfreed, and do not copy a Dib, since both copies would free the same block.
  void* p = nullptr;
  int64_t size = 0;
  ~Dib() { GlobalFreeAndNil(p); }
  const uint8_t* bytes() const { return static_cast<const uint8_t*>(p); }
  TBitmapInfoHeader header() const {
    TBitmapInfoHeader h;
    std::memcpy(&h, p, sizeof h);
    return h;
  }
};

// Builds a DIB in a vector: header, colour table, then Data.
std::vector<uint8_t> BuildDib(int w, int h, int bits, uint32_t compression,
                              const std::vector<uint8_t>& table, const std::vector<uint8_t>& data) {
  TBitmapInfoHeader hdr;
  hdr.biWidth = w;
  hdr.biHeight = h;
  hdr.biBitCount = static_cast<uint16_t>(bits);
  hdr.biCompression = compression;
  // Four table bytes make one entry, so a 12-byte table gives 3. An empty table leaves the count
  // at 0.
  hdr.biClrUsed = static_cast<uint32_t>(table.size() / 4);
  std::vector<uint8_t> out(sizeof hdr);
  std::memcpy(out.data(), &hdr, sizeof hdr);
  out.insert(out.end(), table.begin(), table.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST(Dib, Export24BitLayout) {
  auto b = MakeDibBitmap(10, 5, ie24RGB);
  Dib d;
  d.p = _CopyBitmaptoDIBEx(b.get(), 0, 0, 0, 0, 300, 72, &d.size);
  ASSERT_NE(d.p, nullptr);
  // Ten pixels take 30 bytes, padded to 32 so that rows stay multiples of four. The rows start at
  // offset 40 and end at 40 + 160 = 200, so the other 4 of the 204 bytes lie behind them.
  EXPECT_EQ(d.size, 44 + 32 * 5);
  const TBitmapInfoHeader h = d.header();
  EXPECT_EQ(h.biWidth, 10);
  EXPECT_EQ(h.biHeight, 5);
  EXPECT_EQ(h.biBitCount, 24);
  // Dots per inch become dots per metre with the fraction cut off: 300 / 0.0254 is 11811.02, and
  // 72 / 0.0254 is 2834.6, which gives 2834 and not 2835.
  EXPECT_EQ(h.biXPelsPerMeter, 11811);
  EXPECT_EQ(h.biYPelsPerMeter, 2834);
  // The first row stored is the picture's bottom row.
  EXPECT_EQ(std::memcmp(d.bytes() + 40, b->GetScanline(4), 30), 0);
  EXPECT_EQ(std::memcmp(d.bytes() + 40 + 32 * 4, b->GetScanline(0), 30), 0);
}

TEST(Dib, Export1BitRectangleShiftsBits) {
  auto b = MakeDibBitmap(16, 2, ie1g);
  b->GetScanline(1)[0] = 0b00010110;
  b->GetScanline(1)[1] = 0b11000000;
  Dib d;
  // The right and bottom edges are exclusive: columns 3 to 12 of row 1. Starting at bit 3, the
  // source bits 10110 and 110 join into the first output byte, and the two zeros after them become
  // the top of the second.
  d.p = _CopyBitmaptoDIBEx(b.get(), 3, 1, 13, 2, 0, 0, &d.size);
  ASSERT_NE(d.p, nullptr);
  EXPECT_EQ(d.header().biWidth, 10);
  EXPECT_EQ(d.header().biHeight, 1);
  const uint8_t* row = d.bytes() + 40 + 8;  // after black and white
  EXPECT_EQ(row[0], 0b10110110);
  EXPECT_EQ(row[1] & 0xC0, 0);
  EXPECT_EQ(d.bytes()[44], 255);
}

TEST(Dib, ExportThenImportKeepsEveryDepth) {
  for (TIEPixelFormat f : {ie1g, ie8g, ie8p, ie24RGB, ie32RGB}) {
    auto b = MakeDibBitmap(13, 7, f);
    if (f == ie8p) {
      b->SetPaletteCount(256);
      for (int i = 0; i < 256; ++i)
        b->SetPaletteEntry(i, TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                   static_cast<uint8_t>(i * 3)});
    }
    Dib d;
    d.p = _CopyBitmaptoDIBEx(b.get(), 0, 0, 0, 0, 96, 96, &d.size);
    ASSERT_NE(d.p, nullptr);
    auto back = MakeDibBitmap(1, 1, ie24RGB);
    // The 32-bit picture is exported at 24 bits, so 24 is what the importer reports for it. Both
    // 8-bit formats report 8 although the imported picture itself becomes 24-bit.
    const int bits = f == ie1g ? 1 : (f == ie8g || f == ie8p) ? 8 : 24;
    EXPECT_EQ(CopyDIBToIEBitmap(d.p, d.size, back.get()), bits) << int(f);
    ASSERT_EQ(back->Width(), 13);
    ASSERT_EQ(back->Height(), 7);
    EXPECT_EQ(back->PixelFormat(), f == ie1g ? ie1g : ie24RGB);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x)
        ASSERT_EQ(back->GetPixelRGB(x, y), b->GetPixelRGB(x, y)) << int(f) << " " << x << "," << y;
  }
}

TEST(Dib, Import4And32BitDibs) {
  // 3 x 2 at 4 bits: rows of 4 bytes, bottom row first.
  std::vector<uint8_t> table = {1, 2, 3, 0, 10, 20, 30, 0, 40, 50, 60, 0};
  // The high nibble is the left pixel. The second stored row, 0x21 0x00, therefore reads as
  // indices 2, 1, 0 and becomes the top row.
  auto dib = BuildDib(3, 2, 4, 0, table, {0x12, 0x00, 0, 0, 0x21, 0x00, 0, 0});
  auto b = MakeDibBitmap(1, 1, ie24RGB);
  ASSERT_EQ(CopyDIBToIEBitmap(dib.data(), dib.size(), b.get()), 4);
  EXPECT_EQ(b->GetPixel24(0, 0), (TRGB{40, 50, 60}));  // top row = last stored
  EXPECT_EQ(b->GetPixel24(1, 0), (TRGB{10, 20, 30}));
  EXPECT_EQ(b->GetPixel24(2, 0), (TRGB{1, 2, 3}));
  EXPECT_EQ(b->GetPixel24(0, 1), (TRGB{10, 20, 30}));

  // Index 15 lies past the three-entry table: black, never a read beyond it.
  dib = BuildDib(1, 1, 4, 0, table, {0xF0, 0, 0, 0});
  ASSERT_EQ(CopyDIBToIEBitmap(dib.data(), dib.size(), b.get()), 4);
  EXPECT_EQ(b->GetPixel24(0, 0), (TRGB{0, 0, 0}));

  // The fourth byte of each pixel, 99 here, must be skipped; checking the second pixel shows that
  // the step is four bytes and not three.
  dib = BuildDib(2, 1, 32, 0, {}, {1, 2, 3, 99, 4, 5, 6, 99});
  ASSERT_EQ(CopyDIBToIEBitmap(dib.data(), dib.size(), b.get()), 32);
  EXPECT_EQ(b->GetPixel24(1, 0), (TRGB{4, 5, 6}));
  // Exported again it comes back the same.
  Dib d;
  d.p = _CopyBitmaptoDIBEx(b.get(), 0, 0, 0, 0, 0, 0, &d.size);
  auto again = MakeDibBitmap(1, 1, ie24RGB);
  ASSERT_EQ(CopyDIBToIEBitmap(d.p, d.size, again.get()), 24);
  EXPECT_TRUE(SameBitmapContent(b.get(), again.get()));
}

TEST(Dib, SameContentComparesPixelsNotRowPadding) {
  for (TIEPixelFormat f : {ie24RGB, ie1g}) {
    SCOPED_TRACE(int(f));
    auto a = MakeDibBitmap(13, 3, f), b = MakeDibBitmap(13, 3, f);
    // Thirteen pixels use 39 bytes at 24 bits and 2 bytes at 1 bit, where 16 - 13 = 3 bits stay
    // spare. Since both pictures start out equal, each XOR below is sure to make them differ.
    const int used = (13 * b->BitCount() + 7) / 8;
    for (int y = 0; y < 3; ++y) {
      for (int i = used; i < b->RowLen(); ++i) b->GetScanline(y)[i] ^= 0x5A;
      if (f == ie1g) b->GetScanline(y)[used - 1] ^= 0x07;  // the three spare bits
    }
    EXPECT_TRUE(SameBitmapContent(a.get(), b.get()));
    b->GetScanline(2)[used - 1] ^= f == ie1g ? 0x08 : 0x01;  // the last pixel
    EXPECT_FALSE(SameBitmapContent(a.get(), b.get()));
  }
}

TEST(Dib, Import1BitFollowsItsColourTable) {
  auto b = MakeDibBitmap(1, 1, ie24RGB);
  const std::vector<uint8_t> blackWhite = {0, 0, 0, 0, 255, 255, 255, 0};
  const std::vector<uint8_t> whiteBlack = {255, 255, 255, 0, 0, 0, 0, 0};
  auto dib = BuildDib(4, 1, 1, 0, blackWhite, {0xA0, 0, 0, 0});
  ASSERT_EQ(CopyDIBToIEBitmap(dib.data(), dib.size(), b.get()), 1);
  EXPECT_EQ(b->GetScanline(0)[0] & 0xF0, 0xA0);
  // The same bits 1010 under a reversed table must come out as 0101, because the 1-bit result
  // keeps a set bit for white.
  dib = BuildDib(4, 1, 1, 0, whiteBlack, {0xA0, 0, 0, 0});
  ASSERT_EQ(CopyDIBToIEBitmap(dib.data(), dib.size(), b.get()), 1);
  EXPECT_EQ(b->GetScanline(0)[0] & 0xF0, 0x50);  // index 0 is white here
}

TEST(Dib, Import16BitMasks) {
  auto b = MakeDibBitmap(1, 1, ie24RGB);
  auto dib = BuildDib(1, 1, 16, 0, {}, {0xFF, 0x7F, 0, 0});
  ASSERT_EQ(CopyDIBToIEBitmap(dib.data(), dib.size(), b.get()), 16);
  // Without masks the word 0x7FFF splits into three fields of 5 bits. Each holds 31 and is shifted
  // up by 3, giving 248, not stretched to 255.
  EXPECT_EQ(b->GetPixel24(0, 0), (TRGB{248, 248, 248}));
  // Compression 3: the three masks stand where a colour table would.
  std::vector<uint8_t> masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
  // The masks are appended by hand so that the colour count in the header stays 0. They describe
  // 5, 6 and 5 bits, hence 63 * 4 = 252 in the middle channel.
  dib = BuildDib(1, 1, 16, 3, {}, {});
  dib.insert(dib.end(), masks.begin(), masks.end());
  dib.insert(dib.end(), {0xFF, 0xFF, 0, 0});
  ASSERT_EQ(CopyDIBToIEBitmap(dib.data(), dib.size(), b.get()), 16);
  EXPECT_EQ(b->GetPixel24(0, 0), (TRGB{248, 252, 248}));
}

TEST(Dib, ImportRejectsWhatItCannotRead) {
  auto b = MakeDibBitmap(2, 2, ie24RGB);
  auto before = std::make_unique<TIEBitmap>(b.get());
  auto shortData = BuildDib(4, 4, 24, 0, {}, std::vector<uint8_t>(47));  // needs 48
  auto topDown = BuildDib(1, -1, 24, 0, {}, std::vector<uint8_t>(4));
  // A row would take 2^33 - 4 bytes, and that times 2^31 - 1 rows exceeds the signed 64-bit range,
  // so the size check must withstand overflow.
  auto huge = BuildDib(0x7FFFFFFF, 0x7FFFFFFF, 32, 0, {}, std::vector<uint8_t>(64));
  // The 1028 bytes would cover a 256-entry table and one padded row, which leaves the compression
  // value 99 as the reason for refusal.
  auto rle = BuildDib(1, 1, 8, 99, {}, std::vector<uint8_t>(1028));
  for (const auto* d : {&shortData, &topDown, &huge, &rle})
    EXPECT_EQ(CopyDIBToIEBitmap(d->data(), d->size(), b.get()), 0);
  EXPECT_EQ(CopyDIBToIEBitmap(nullptr, 0, b.get()), 0);
  EXPECT_EQ(CopyDIBToIEBitmap(shortData.data(), 39, b.get()), 0);
  EXPECT_TRUE(SameBitmapContent(b.get(), before.get()));
}

TEST(Dib, YuvFrames) {
  TRGB p;
  YUVToRGB(16, 128, 128, p);
  EXPECT_EQ(p, (TRGB{0, 0, 0}));
  YUVToRGB(235, 128, 128, p);
  EXPECT_EQ(p, (TRGB{255, 255, 255}));

  auto b = MakeDibBitmap(1, 1, ie24RGB);
  // YV12 4 x 2: Y plane, then V (2 x 1), then U (2 x 1): one chroma row
  // serves both luma rows.
  std::vector<uint8_t> yv12 = {16, 16, 235, 235, 235, 235, 16, 16, 128, 200, 128, 60};
  auto hdr = BuildDib(4, 2, 12, IEFourCC("YV12"), {}, {});
  ASSERT_EQ(CopyDIBToIEBitmap(hdr.data(), hdr.size(), b.get(), yv12.data(), yv12.size()), 12);
  TRGB right;
  YUVToRGB(235, 60, 200, right);
  EXPECT_EQ(b->GetPixel24(0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(b->GetPixel24(2, 0), right);
  YUVToRGB(235, 128, 128, p);
  EXPECT_EQ(b->GetPixel24(0, 1), p);
  YUVToRGB(16, 60, 200, p);
  EXPECT_EQ(b->GetPixel24(3, 1), p);

  // YUY2 of width 3: the last, partial group stays black.
  std::vector<uint8_t> yuy2 = {81, 90, 235, 160, 16, 128, 16, 128};
  hdr = BuildDib(3, 1, 16, IEFourCC("YUY2"), {}, {});
  ASSERT_EQ(CopyDIBToIEBitmap(hdr.data(), hdr.size(), b.get(), yuy2.data(), yuy2.size()), 16);
  YUVToRGB(81, 90, 160, p);
  EXPECT_EQ(b->GetPixel24(0, 0), p);
  YUVToRGB(235, 90, 160, p);
  EXPECT_EQ(b->GetPixel24(1, 0), p);
  EXPECT_EQ(b->GetPixel24(2, 0), (TRGB{0, 0, 0}));

  // UYVY and cyuv differ only in row order.
  std::vector<uint8_t> uyvy = {128, 235, 128, 235, 128, 16, 128, 16};
  hdr = BuildDib(2, 2, 16, IEFourCC("UYVY"), {}, {});
  ASSERT_EQ(CopyDIBToIEBitmap(hdr.data(), hdr.size(), b.get(), uyvy.data(), uyvy.size()), 16);
  EXPECT_EQ(b->GetPixel24(0, 0), (TRGB{255, 255, 255}));
  hdr = BuildDib(2, 2, 16, IEFourCC("cyuv"), {}, {});
  ASSERT_EQ(CopyDIBToIEBitmap(hdr.data(), hdr.size(), b.get(), uyvy.data(), uyvy.size()), 16);
  EXPECT_EQ(b->GetPixel24(0, 0), (TRGB{0, 0, 0}));

  // A frame without its data, or with too little, is refused.
  EXPECT_EQ(CopyDIBToIEBitmap(hdr.data(), hdr.size(), b.get()), 0);
  // A 2 x 2 frame at 16 bits needs 8 bytes; 7 is one short.
  EXPECT_EQ(CopyDIBToIEBitmap(hdr.data(), hdr.size(), b.get(), uyvy.data(), 7), 0);
}

TEST(Dib, DrawIntoDibbitmap) {
  auto b = MakeDibBitmap(9, 4, ie1g);
  Dib d;
  d.p = _CopyBitmaptoDIBEx(b.get(), 0, 0, 0, 0, 0, 0, &d.size);
  TIEDibbitmap dibbitmap;
  ASSERT_EQ(DIBToDibbitmap(d.p, d.size, &dibbitmap), 1);
  EXPECT_EQ(dibbitmap.GetBitCount(), 1);
  EXPECT_EQ(dibbitmap.GetWidth(), 9);
  // The rows lie in memory exactly as in the DIB.
  EXPECT_EQ(std::memcmp(dibbitmap.Bits(), d.bytes() + 48, 4 * 4), 0);
  auto rgb = MakeDibBitmap(3, 2, ie8g);
  Dib d8;
  d8.p = _CopyBitmaptoDIBEx(rgb.get(), 0, 0, 0, 0, 0, 0, &d8.size);
  ASSERT_EQ(DIBToDibbitmap(d8.p, d8.size, &dibbitmap), 8);
  EXPECT_EQ(dibbitmap.GetBitCount(), 24);
  // Byte 3 is the first channel of pixel 1. The source is grey, so its level must appear there
  // unchanged.
  EXPECT_EQ(dibbitmap.GetScanline(1)[3], rgb->GetPixel8(1, 1));
  EXPECT_EQ(DIBToDibbitmap(d8.p, 40, &dibbitmap), 0);
}

TEST(Dib, CopyTBitmapAndSwaps) {
  platform::TBitmap src, dst;
  src.SetPixelFormat(platform::pf24bit);
  src.SetSize(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int i = 0; i < 15; ++i) src.ScanLine(y)[i] = static_cast<uint8_t>(y * 15 + i);
  CopyTBitmap(&src, &dst);
  EXPECT_EQ(dst.Width(), 5);
  EXPECT_EQ(dst.Height(), 3);
  EXPECT_EQ(dst.PixelFormat(), platform::pf24bit);
  EXPECT_EQ(std::memcmp(dst.ScanLine(2), src.ScanLine(2), 15), 0);
  // A bitmap without a size is copied as 1 x 1, and the caller owns the new object.
  platform::TBitmap empty;
  std::unique_ptr<platform::TBitmap> one(CopyTBitmapNew(&empty));
  EXPECT_EQ(one->Width(), 1);
  EXPECT_EQ(one->Height(), 1);

  uint8_t px[6] = {1, 2, 3, 4, 5, 6}, out[6];
  CopyRGBSwapped(out, px, 2);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[5], 4);
  SwapRedBlue(px, 2);
  EXPECT_EQ(std::memcmp(px, out, 6), 0);
  uint16_t w[3] = {100, 200, 300};
  SwapRedBlue48(w, 1);
  EXPECT_EQ(w[0], 300);
  EXPECT_EQ(w[2], 100);
}

}  // namespace
}  // namespace imaging
