#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/Graphics.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/TestMaterial.h"

namespace platform {
namespace {

// A small picture with a distinct colour per pixel, for round trips.
TColor TestColor(int x, int y) {
  return RGB(uint8_t(x * 40 + 3), uint8_t(y * 50 + 7), uint8_t(x * y + 11));
}

void FillPalette8(TBitmap& b) {
  std::vector<TPaletteEntry> pal(256);
  for (int i = 0; i < 256; ++i) pal[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
  b.SetPaletteEntries(0, 256, pal.data());
}

TEST(BitmapTest, RowsLieBottomUpWithPaddedStride) {
  struct Case {
    TPixelFormat pf;
    int width, stride;
  } cases[] = {{pf1bit, 7, 4},  {pf1bit, 33, 8},  {pf4bit, 9, 8},   {pf8bit, 5, 8},
               {pf15bit, 3, 8}, {pf24bit, 5, 16}, {pf32bit, 3, 12}, {pfDevice, 1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    TBitmap b;
    b.SetPixelFormat(c.pf);
    b.SetSize(c.width, 3);
    EXPECT_EQ(b.RowStride(), c.stride);
    EXPECT_EQ(b.ScanLine(0) - b.ScanLine(1), c.stride);
    EXPECT_EQ(b.ScanLine(1) - b.ScanLine(2), c.stride);
    EXPECT_GT(b.ScanLine(0), b.ScanLine(2));
  }
  TBitmap b;
  EXPECT_EQ(b.PixelFormat(), pf32bit);
  b.SetPixelFormat(pfDevice);
  EXPECT_EQ(b.BitsPerPixel(), 32);
  EXPECT_THROW(b.ScanLine(0), EInvalidGraphic);
}

TEST(BitmapTest, PixelLayoutOfEachFormat) {
  TBitmap b;
  b.SetSize(3, 2);
  TCanvas& c = b.Canvas();
  c.SetPixel(1, 0, RGB(0x10, 0x20, 0x30));
  const uint8_t* p = b.ScanLine(0) + 4;
  EXPECT_EQ(p[0], 0x30);  // B, G, R, A
  EXPECT_EQ(p[1], 0x20);
  EXPECT_EQ(p[2], 0x10);

  b.SetPixelFormat(pf24bit);
  p = b.ScanLine(0) + 3;
  EXPECT_EQ(p[0], 0x30);
  EXPECT_EQ(p[2], 0x10);

  b.SetPixelFormat(pf15bit);
  p = b.ScanLine(0) + 2;
  EXPECT_EQ(p[0] | (p[1] << 8), (0x10 >> 3) << 10 | (0x20 >> 3) << 5 | (0x30 >> 3));

  TBitmap m;
  m.SetPixelFormat(pf1bit);
  m.SetSize(10, 1);
  m.Canvas().SetPixel(1, 0, clWhite);
  m.Canvas().SetPixel(9, 0, clWhite);
  EXPECT_EQ(m.ScanLine(0)[0], 0x40);  // most significant bit first
  EXPECT_EQ(m.ScanLine(0)[1], 0x40);

  TBitmap q;
  q.SetPixelFormat(pf4bit);
  q.SetSize(3, 1);
  q.Canvas().SetPixel(0, 0, clRed);   // entry 9
  q.Canvas().SetPixel(1, 0, clNavy);  // entry 4
  EXPECT_EQ(q.ScanLine(0)[0], 0x94);
  EXPECT_EQ(q.Canvas().Pixel(0, 0), clRed);
}

TEST(BitmapTest, FormatConversionTakesNearestPaletteEntry) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(2, 1);
  b.Canvas().SetPixel(0, 0, RGB(200, 210, 190));
  b.Canvas().SetPixel(1, 0, RGB(20, 30, 10));
  b.SetPixelFormat(pf1bit);
  EXPECT_EQ(b.ScanLine(0)[0] & 0xC0, 0x80);
  b.SetPixelFormat(pf8bit);  // a smaller palette is kept on the way up
  EXPECT_EQ(b.PaletteSize(), 2);
  EXPECT_EQ(b.ScanLine(0)[0], 1);

  TBitmap g;
  g.SetSize(1, 1);
  g.Canvas().SetPixel(0, 0, RGB(100, 100, 100));
  g.SetPixelFormat(pf8bit);  // the default grey ramp
  EXPECT_EQ(g.PaletteSize(), 256);
  EXPECT_EQ(g.ScanLine(0)[0], 100);
  g.SetPixelFormat(pf32bit);
  EXPECT_EQ(g.ScanLine(0)[3], 255);
}

TEST(BitmapTest, PaletteRoundTrip) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(2, 2);
  FillPalette8(b);
  TPaletteEntry out[3];
  EXPECT_EQ(b.GetPaletteEntries(254, 3, out), 2);
  EXPECT_EQ(out[1].peRed, 255);
  EXPECT_EQ(out[1].peGreen, 0);
  EXPECT_EQ(out[1].peBlue, uint8_t(255 * 7));
  TBitmap rgb;
  rgb.SetPixelFormat(pf24bit);
  EXPECT_EQ(rgb.SetPaletteEntries(0, 1, out), 0);
}

TEST(BitmapTest, SetSizeKeepsOverlapAndZeroesNewPixels) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(pf);
    TBitmap b;
    b.SetPixelFormat(pf);
    b.SetSize(9, 3);
    for (int y = 0; y < 3; ++y) std::memset(b.ScanLine(y), 0xFF, size_t(b.RowStride()));
    b.SetSize(5, 2);
    b.SetSize(11, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 11; ++x) {
        bool kept = x < 5 && y < 2;
        EXPECT_EQ(b.Canvas().Pixel(x, y) != clBlack, kept) << x << "," << y;
      }
  }
}

// A large picture's pixels are not written when it is made: its pages are
// had from the system as they are first written (a picture made to be
// written over would otherwise be written whole twice, its first pass out
// of reach of a Cancel), and read as zero until then. So for a picture made
// anew and one made larger.
TEST(BitmapTest, LargePicturesAreNotWrittenWhenMade) {
  const long page = ::sysconf(_SC_PAGESIZE);
  for (const bool grown : {false, true}) {
    SCOPED_TRACE(grown);
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    if (grown) {
      b.SetSize(4, 4);
      std::memset(b.ScanLine(0), 0xFF, 12);
    }
    b.SetSize(3000, 2000);
    // Rows lie bottom up: the last row is the first in memory.
    auto* first = const_cast<uint8_t*>(b.ScanLine(b.Height() - 1));
    const size_t bytes = size_t(b.RowStride()) * size_t(b.Height());
    const auto begin = reinterpret_cast<uintptr_t>(first) & ~uintptr_t(page - 1);
    const size_t length = reinterpret_cast<uintptr_t>(first) + bytes - begin;
    std::vector<unsigned char> resident((length + size_t(page) - 1) / size_t(page));
    ASSERT_EQ(::mincore(reinterpret_cast<void*>(begin), length, resident.data()), 0);
    // A grown picture's rows kept are written, in the large pages (two at
    // most, of the picture's nine) they lie in.
    const size_t written = size_t(
        std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
    EXPECT_LE(written, grown ? 2 * (size_t{2} << 20) / size_t(page) : 0u);
    EXPECT_EQ(b.ScanLine(0)[11], grown ? 0xFF : 0);
    EXPECT_EQ(b.ScanLine(0)[12], 0);
    EXPECT_EQ(b.ScanLine(1000)[4500], 0);
    EXPECT_EQ(b.ScanLine(1999)[8999], 0);
  }
}

// A picture made aside is taken whole, its pixels not copied, with drawing
// still pending on it; the taker's own canvas then draws on it, and the
// giver is left empty.
TEST(BitmapTest, TakeImageTakesThePictureWithoutCopyingIt) {
  TBitmap aside;
  aside.SetPixelFormat(pf8bit);
  aside.SetSize(5, 3);
  FillPalette8(aside);
  aside.ScanLine(2)[4] = 77;
  const uint8_t* pixels = aside.ScanLine(0);
  aside.Canvas().Lock();
  aside.Canvas().Brush().SetColor(RGB(128, 255 - 128, uint8_t(128 * 7)));
  aside.Canvas().FillRect(Rect(0, 0, 1, 1));
  TBitmap b;
  b.SetSize(9, 9);
  TCanvas& canvas = b.Canvas();
  canvas.Lock();
  canvas.Brush().SetColor(clWhite);
  canvas.FillRect(Rect(0, 0, 9, 9));
  b.TakeImage(aside);
  aside.Canvas().Unlock();
  canvas.Unlock();
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(b.PixelFormat(), pf8bit);
  EXPECT_EQ(b.PaletteSize(), 256);
  EXPECT_EQ(b.ScanLine(0), pixels);
  EXPECT_EQ(b.ScanLine(2)[4], 77);
  EXPECT_EQ(b.ScanLine(0)[0], 128);
  EXPECT_EQ(aside.Width(), 0);
  EXPECT_EQ(aside.Height(), 0);
  canvas.Brush().SetColor(RGB(255, 0, uint8_t(255 * 7)));
  canvas.FillRect(Rect(1, 1, 2, 2));
  EXPECT_EQ(b.ScanLine(1)[1], 255);
}

TEST(BitmapTest, BadSizesRaiseAndLeaveBitmapUnchanged) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(4, 3);
  b.Canvas().SetPixel(1, 1, clRed);
  EXPECT_THROW(b.SetSize(-1, 5), EInvalidGraphic);
  EXPECT_THROW(b.SetSize(5, -1), EInvalidGraphic);
  EXPECT_THROW(b.SetSize(0x7FFFFFFF, 0x7FFFFFFF), EOutOfMemory);
  EXPECT_THROW(b.SetSize(0x7FFFFFFF, 1), EOutOfMemory);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(b.Canvas().Pixel(1, 1), clRed);

  // A picture with no rows may be very wide (a BMP can say so); converting it
  // has nothing to convert and must not set aside a row of that width.
  TBitmap wide;
  wide.SetPixelFormat(pf8bit);
  wide.SetSize(500'000'000, 0);
  wide.SetPixelFormat(pf24bit);
  EXPECT_EQ(wide.Width(), 500'000'000);
  EXPECT_EQ(wide.PixelFormat(), pf24bit);
}

TEST(BitmapTest, BmpRoundTripKeepsFormatPaletteAndPixels) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf15bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(pf);
    TBitmap b;
    b.SetPixelFormat(pf);
    b.SetSize(7, 5);
    if (pf == pf8bit) FillPalette8(b);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) b.Canvas().SetPixel(x, y, TestColor(x, y));
    TMemoryStream s;
    b.SaveToStream(s);
    EXPECT_EQ(s.Memory()[0], 'B');
    s.SetPosition(0);
    TBitmap c;
    c.LoadFromStream(s);
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(c.PixelFormat(), pf);
    EXPECT_EQ(c.Width(), 7);
    EXPECT_EQ(c.Height(), 5);
    EXPECT_EQ(c.PaletteSize(), b.PaletteSize());
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(c.Canvas().Pixel(x, y), b.Canvas().Pixel(x, y));
    EXPECT_EQ(std::memcmp(c.ScanLine(4), b.ScanLine(4), size_t(b.RowStride() * 5)), 0);
  }
}

TEST(BitmapTest, TruncatedOrCorruptBmpRaisesAndLeavesBitmapUnchanged) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(16, 16);
  TMemoryStream s;
  b.SaveToStream(s);
  TBitmap target;
  target.SetSize(2, 2);
  struct Case {
    const char* name;
    int64_t size;  // bytes kept
    int offset;    // a byte to change
    uint8_t value;
  } cases[] = {{"header cut", 30, 0, 'B'},
               {"pixels cut", s.Size() - 1, 0, 'B'},
               {"no signature", s.Size(), 0, 'X'},
               {"bad depth", s.Size(), 28, 7},
               {"huge width", s.Size(), 21, 0x7F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream t;
    t.WriteBuffer(s.Memory(), c.size);
    t.Memory()[c.offset] = c.value;
    t.SetPosition(0);
    EXPECT_THROW(target.LoadFromStream(t), Exception);
    EXPECT_EQ(target.Width(), 2);
    EXPECT_EQ(target.PixelFormat(), pf32bit);
  }
  // No rows, each wider than 32-bit pixels can be: such a picture once
  // loaded, then could not be converted to another depth.
  TMemoryStream t;
  t.WriteBuffer(s.Memory(), s.Size());
  const uint8_t wideAndFlat[8] = {0x00, 0x00, 0x05, 0x2D, 0, 0, 0, 0};
  std::memcpy(t.Memory() + 18, wideAndFlat, sizeof wideAndFlat);
  t.SetPosition(0);
  EXPECT_THROW(target.LoadFromStream(t), Exception);
  EXPECT_EQ(target.Width(), 2);
}

TEST(BitmapTest, TopDownBmpAndWrappedMemory) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(2, 2);
  b.Canvas().SetPixel(0, 0, clRed);
  b.Canvas().SetPixel(1, 1, clBlue);
  TMemoryStream s;
  b.SaveToStream(s);
  // Turn it into a top-down file: negative height, rows swapped.
  int32_t h = -2;
  std::memcpy(s.Memory() + 22, &h, 4);
  std::swap_ranges(s.Memory() + 54, s.Memory() + 62, s.Memory() + 62);
  s.SetPosition(0);
  TBitmap c;
  c.LoadFromStream(s);
  EXPECT_EQ(c.Canvas().Pixel(0, 0), clRed);
  EXPECT_EQ(c.Canvas().Pixel(1, 1), clBlue);

  QImage wrapped = c.WrapMemory();
  EXPECT_EQ(wrapped.constBits(), c.ScanLine(1));  // row 0 of the view is the bottom row
  EXPECT_EQ(QColor(wrapped.pixel(1, 0)), QColor(Qt::blue));
  QImage top = c.ToImage();
  EXPECT_EQ(QColor(top.pixel(0, 0)), QColor(Qt::red));
  TBitmap d;
  d.AssignImage(top);
  EXPECT_EQ(d.Canvas().Pixel(0, 0), clRed);
  EXPECT_EQ(d.PixelFormat(), pf32bit);
}

// A BMP file from its parts: info header fields, colour table and pixel bytes.
struct BmpFixture {
  int headerSize = 40, width = 0, height = 0, bits = 8;
  uint32_t compression = 0;
  std::vector<uint8_t> extra;  // after the header: masks and colour table
  std::vector<uint8_t> pixels;

  TMemoryStream Stream() const {
    std::vector<uint8_t> b;
    auto put = [&b](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    uint32_t off = 14 + headerSize + uint32_t(extra.size());
    b.push_back('B');
    b.push_back('M');
    put(off + uint32_t(pixels.size()), 4);
    put(0, 4);
    put(off, 4);
    put(uint32_t(headerSize), 4);
    if (headerSize == 12) {
      put(uint32_t(width), 2), put(uint32_t(height), 2), put(1, 2), put(uint32_t(bits), 2);
    } else {
      put(uint32_t(width), 4), put(uint32_t(height), 4), put(1, 2), put(uint32_t(bits), 2);
      put(compression, 4), put(uint32_t(pixels.size()), 4);
      for (int i = 24; i < headerSize; i += 4) put(0, 4);
    }
    b.insert(b.end(), extra.begin(), extra.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    TMemoryStream s;
    s.WriteBuffer(b.data(), int64_t(b.size()));
    s.SetPosition(0);
    return s;
  }
};

TEST(BitmapTest, ReadsOtherBmpVariants) {
  struct Case {
    const char* name;
    BmpFixture file;
    TPixelFormat pf;
    std::vector<TColor> topRow, bottomRow;
  } cases[] = {
      // 12-byte header: 3-byte colour table entries (B, G, R).
      {"core header",
       {12, 2, 2, 8, 0, {0, 0, 255, 0, 0, 0}, {0, 1, 0, 0, 1, 0, 0, 0}},
       pf8bit,
       {clBlack, clRed},
       {clRed, clBlack}},
      // Run-length encoded: a run of 4 ones, end of line; 2 + 2 literal-free runs; end.
      {"run-length 8 bits",
       {40, 4, 2, 8, 1, {0, 0, 0, 0, 0, 0, 255, 0}, {4, 1, 0, 0, 2, 0, 2, 1, 0, 0, 0, 1}},
       pf8bit,
       {clBlack, clBlack, clRed, clRed},
       {clRed, clRed, clRed, clRed}},
      // 5-6-5 bit fields widen to 24 bits.
      {"bit fields 5-6-5",
       {40, 2, 1, 16, 3, {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}, {0, 0xF8, 0xE0, 0x07}},
       pf24bit,
       {clRed, clLime},
       {clRed, clLime}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s = c.file.Stream();
    TBitmap b;
    b.LoadFromStream(s);
    EXPECT_EQ(b.PixelFormat(), c.pf);
    ASSERT_EQ(b.Width(), int(c.topRow.size()));
    for (int x = 0; x < b.Width(); ++x) {
      EXPECT_EQ(b.Canvas().Pixel(x, 0), c.topRow[x]) << x;
      EXPECT_EQ(b.Canvas().Pixel(x, b.Height() - 1), c.bottomRow[x]) << x;
    }
  }
}

// A file of a few bytes may state a picture without columns and two billion
// rows, top-down or bottom-up, in any depth: it has no pixels, so it loads
// and converts at once.
TEST(BitmapTest, NoColumnsAndTwoBillionRowsLoadsAsTheEmptyPictureItIs) {
  const int32_t heights[] = {INT32_MAX, -INT32_MAX};
  for (int bits : {8, 16, 24, 32})
    for (int32_t height : heights) {
      SCOPED_TRACE(::testing::Message() << bits << " bits, height " << height);
      BmpFixture file{40, 0, height, bits, bits == 16 || bits == 32 ? 3u : 0u, {}, {}};
      if (file.compression == 3)  // 5-6-5 or 10-10-10 masks: widened on reading
        file.extra =
            bits == 16 ? std::vector<uint8_t>{0, 0xF8, 0, 0, 0xE0, 7, 0, 0, 0x1F, 0, 0, 0}
                       : std::vector<uint8_t>{0, 0, 0xF0, 0x3F, 0, 0xFC, 0x0F, 0, 0xFF, 0x03, 0, 0};
      if (bits == 8) file.extra.assign(1024, 0);
      TMemoryStream s = file.Stream();
      TBitmap b;
      b.LoadFromStream(s);
      EXPECT_EQ(b.Width(), 0);
      EXPECT_EQ(b.Height(), INT32_MAX);
      for (TPixelFormat pf : {pf1bit, pf8bit, pf24bit, pf32bit}) b.SetPixelFormat(pf);
      EXPECT_EQ(b.Height(), INT32_MAX);
    }
}

// A run-length picture may end early and leave the rest unset, but two bytes
// stating tens of megapixels are refused before any of them is set aside (a
// second's work and twice their size in memory); a small picture that skips
// most of its area by an early end still loads.
TEST(BitmapTest, RunLengthPictureLargerThanItsBytesCanHoldIsRefused) {
  const std::vector<uint8_t> grey(1024, 0);
  const std::vector<uint8_t> endOfPicture = {0, 1};
  struct Case {
    const char* name;
    int width, height, bits;
    uint32_t compression;
    bool loads;
  } cases[] = {
      {"8 bits, 5600 x 5600 from one end code", 5600, 5600, 8, 1, false},
      {"4 bits, 8000 x 3900 from one end code", 8000, 3900, 4, 2, false},
      {"8 bits, one row of 8 from one end code", 8, 1, 8, 1, true},
      {"8 bits, 90 x 90 from one end code", 90, 90, 8, 1, true},
      {"4 bits, 128 x 64 from one end code", 128, 64, 4, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> table(grey.begin(), grey.begin() + (4 << c.bits));
    BmpFixture file{40, c.width, c.height, c.bits, c.compression, table, endOfPicture};
    TMemoryStream s = file.Stream();
    TBitmap b;
    if (!c.loads) {
      EXPECT_THROW(b.LoadFromStream(s), EReadError);
      EXPECT_TRUE(b.Empty());
      continue;
    }
    b.LoadFromStream(s);
    EXPECT_EQ(b.Width(), c.width);
    EXPECT_EQ(b.Height(), c.height);
  }
}

// BMP files written by another program, each checked against its PNG twin.
TEST(BitmapTest, ReadsRealBmpFilesLikeTheirPngTwins) {
  const std::string material = platform::testing::MaterialDir(
      "golang-golang-x-image-dev", "usr/share/gocode/src/golang.org/x/image/testdata");
  QP_REQUIRE_MATERIAL(material, "golang-golang-x-image-dev");
  const std::filesystem::path dir = material;
  struct Case {
    const char* name;
    TPixelFormat pf;
  } cases[] = {{"colormap", pf8bit},
               {"video-001", pf24bit},
               {"yellow_rose-small", pf32bit},
               {"yellow_rose-small-v5", pf32bit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap b;
    b.LoadFromFile((dir / (std::string(c.name) + ".bmp")).string());
    QImage twin((dir / (std::string(c.name) + ".png")).string().c_str());
    ASSERT_FALSE(twin.isNull());
    EXPECT_EQ(b.PixelFormat(), c.pf);
    ASSERT_EQ(b.Width(), twin.width());
    ASSERT_EQ(b.Height(), twin.height());
    int wrong = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        QRgb t = twin.pixel(x, y);
        wrong +=
            b.Canvas().Pixel(x, y) != RGB(uint8_t(qRed(t)), uint8_t(qGreen(t)), uint8_t(qBlue(t)));
      }
    EXPECT_EQ(wrong, 0);
  }
}

// --- Canvas

TEST(CanvasTest, DrawingLandsOnTheRightRows) {
  for (TPixelFormat pf : {pf1bit, pf8bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(pf);
    TBitmap b;
    b.SetPixelFormat(pf);
    b.SetSize(8, 8);
    b.Canvas().Brush().SetColor(clWhite);
    b.Canvas().FillRect(Rect(0, 0, 4, 4));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(b.Canvas().Pixel(x, y), x < 4 && y < 4 ? clWhite : clBlack) << x << "," << y;
    if (pf == pf8bit) {
      EXPECT_EQ(b.ScanLine(0)[0], 255);
      EXPECT_EQ(b.ScanLine(4)[0], 0);
    }
    if (pf == pf32bit) {
      EXPECT_EQ(b.ScanLine(3)[3 * 4], 0xFF);
    }
  }
}

// The bitmap as text: '#' where the pixel is not black.
std::string Grid(TBitmap& b) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) s += b.Canvas().Pixel(x, y) == clBlack ? '.' : '#';
    s += '\n';
  }
  return s;
}

TEST(CanvasTest, ShapesExcludeRightAndBottomEdges) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(6, 5);
  TCanvas& c = b.Canvas();
  c.Pen().SetColor(clWhite);
  c.Brush().SetColor(clBlack);
  c.Rectangle(1, 1, 5, 4);
  EXPECT_EQ(Grid(b),
            "......\n"
            ".####.\n"
            ".#..#.\n"
            ".####.\n"
            "......\n");
  b.SetSize(0, 0);
  b.SetSize(6, 5);
  c.Brush().SetColor(clWhite);
  c.FrameRect(Rect(0, 0, 3, 3));
  c.MoveTo(5, 0);
  c.LineTo(5, 4);  // the end point stays out
  c.MoveTo(1, 4);
  c.LineTo(4, 4);
  EXPECT_EQ(Grid(b),
            "###..#\n"
            "#.#..#\n"
            "###..#\n"
            ".....#\n"
            ".###..\n");
  EXPECT_EQ(c.PenPos(), Point(4, 4));
}

TEST(CanvasTest, SingleCallsChangeOnlyTheirPixels) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf15bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(pf);
    TBitmap b;
    b.SetPixelFormat(pf);
    b.SetSize(13, 9);
    TCanvas& c = b.Canvas();
    std::vector<TColor> before;
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x) {
        c.SetPixel(x, y, (x + y) % 3 ? clWhite : clBlack);
        before.push_back(c.Pixel(x, y));
      }
    c.Brush().SetColor(clRed);
    c.FillRect(Rect(3, 2, 6, 4));
    c.Pen().SetColor(clRed);
    c.MoveTo(-5, 7);
    c.LineTo(20, 7);  // runs off both sides
    TColor red = b.Canvas().Pixel(3, 2);
    EXPECT_NE(red, before[2 * 13 + 3]);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x) {
        bool drawn = (x >= 3 && x < 6 && y >= 2 && y < 4) || y == 7;
        ASSERT_EQ(c.Pixel(x, y), drawn ? red : before[size_t(y * 13 + x)]) << x << "," << y;
      }
  }
}

TEST(CanvasTest, LockedDrawingIsWrittenBackBeforeScanLine) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(4, 4);
  TCanvas& c = b.Canvas();
  c.Lock();
  c.Brush().SetColor(RGB(128, 128, 128));
  c.FillRect(Rect(0, 0, 4, 1));
  EXPECT_EQ(b.ScanLine(0)[3], 128);
  b.ScanLine(3)[0] = 200;
  c.Pen().SetColor(clWhite);
  c.Pen().SetMode(pmXor);
  c.MoveTo(0, 1);
  c.LineTo(4, 1);
  EXPECT_EQ(c.Pixel(0, 3), RGB(200, 200, 200));
  c.Unlock();
  EXPECT_EQ(b.ScanLine(1)[2], 255);
}

TEST(CanvasTest, FloodFillAndCopyRect) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(6, 5);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(clWhite);
  c.FrameRect(Rect(0, 0, 4, 4));
  c.Brush().SetColor(clRed);
  c.FloodFill(1, 1, clBlack, fsSurface);
  EXPECT_EQ(c.Pixel(2, 2), clRed);
  EXPECT_EQ(c.Pixel(5, 4), clBlack);
  c.FloodFill(5, 0, clWhite, fsBorder);
  EXPECT_EQ(c.Pixel(5, 4), clRed);
  EXPECT_EQ(c.Pixel(0, 4), clRed);
  EXPECT_EQ(c.Pixel(0, 0), clWhite);

  TBitmap d;
  d.SetSize(3, 3);
  d.Canvas().CopyRect(Rect(0, 0, 3, 3), c, Rect(0, 0, 3, 3));
  EXPECT_EQ(Grid(d),
            "###\n"
            "###\n"
            "###\n");
  EXPECT_EQ(d.Canvas().Pixel(1, 1), clRed);
  EXPECT_EQ(d.Canvas().Pixel(0, 1), clWhite);
}

TEST(CanvasTest, TextNeedsNoApplicationFromTheCaller) {
  TBitmap b;
  b.SetSize(60, 30);
  TCanvas& c = b.Canvas();
  c.Font().SetColor(clWhite);
  c.Font().SetHeight(-16);
  c.Brush().SetStyle(bsClear);
  EXPECT_GT(c.TextWidth("Hi"), 4);
  EXPECT_GT(c.TextHeight("Hi"), 8);
  c.TextOut(2, 2, "Hi");
  EXPECT_NE(Grid(b).find('#'), std::string::npos);
  EXPECT_EQ(c.PenPos(), Point(2 + c.TextWidth("Hi"), 2));
  EXPECT_EQ(ColorToRGB(clBtnFace), RGB(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(ColorToRGB(clRed), clRed);
}

TEST(CanvasTest, DrawStretchesAndKeysOutTheTransparentColour) {
  TBitmap src;
  src.SetPixelFormat(pf24bit);
  src.SetSize(2, 2);
  src.Canvas().SetPixel(1, 0, clWhite);  // the rest stays black
  TBitmap dst;
  dst.SetPixelFormat(pf8bit);
  dst.SetSize(4, 4);
  dst.Canvas().StretchDraw(Rect(0, 0, 4, 4), src);
  EXPECT_EQ(Grid(dst),
            "..##\n"
            "..##\n"
            "....\n"
            "....\n");
  dst.Canvas().Brush().SetColor(RGB(128, 128, 128));
  dst.Canvas().FillRect(Rect(0, 0, 4, 4));
  src.SetTransparent(true);  // the bottom-left pixel's colour is the key
  dst.Canvas().Draw(1, 1, src);
  EXPECT_EQ(dst.Canvas().Pixel(2, 1), clWhite);
  EXPECT_EQ(dst.Canvas().Pixel(1, 1), RGB(128, 128, 128));
  EXPECT_EQ(dst.Canvas().Pixel(1, 2), RGB(128, 128, 128));
}

TEST(CanvasTest, AttachedPainterDrawsOnItsDevice) {
  QImage img(5, 5, QImage::Format_RGB32);
  img.fill(Qt::black);
  QPainter painter(&img);
  TCanvas c;
  c.AttachPainter(&painter, 5, 5);
  c.Brush().SetColor(clBlue);
  c.FillRect(Rect(1, 1, 3, 3));
  EXPECT_EQ(c.Pixel(2, 2), clBlue);
  EXPECT_EQ(c.Pixel(3, 3), clBlack);
  EXPECT_EQ(painter.brush().style(), Qt::NoBrush);  // the painter's state is left as found
  painter.end();
  EXPECT_EQ(QColor(img.pixel(1, 1)), QColor(Qt::blue));
}

// --- Pictures

TEST(PictureTest, RegistryByExtensionAndUnknownExtension) {
  platform::testing::TempDir dir;
  const std::filesystem::path tmp = dir.Path();
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(5, 4);
  b.Canvas().SetPixel(2, 1, clLime);
  std::string bmp = (tmp / "a.BMP").string(), jpg = (tmp / "a.JPG").string();
  b.SaveToFile(bmp);
  TJPEGImage j;
  j.Assign(&b);
  j.SaveToFile(jpg);
  TIcon icon;
  icon.Assign(&b);
  icon.SaveToFile((tmp / "a.ico").string());

  EXPECT_TRUE(FindFileFormat("Jpeg"));
  EXPECT_TRUE(FindFileFormat(".ico"));
  EXPECT_FALSE(FindFileFormat("xyz"));
  auto formats = RegisteredFileFormats();
  EXPECT_NE(std::find(formats.begin(), formats.end(),
                      std::make_pair(std::string("bmp"), std::string("Bitmaps"))),
            formats.end());

  TPicture p;
  p.LoadFromFile(bmp);
  ASSERT_NE(dynamic_cast<TBitmap*>(p.Graphic()), nullptr);
  EXPECT_EQ(p.Bitmap().Canvas().Pixel(2, 1), clLime);
  p.LoadFromFile(jpg);
  ASSERT_NE(dynamic_cast<TJPEGImage*>(p.Graphic()), nullptr);
  EXPECT_EQ(p.Bitmap().Width(), 5);
  EXPECT_EQ(p.Bitmap().Height(), 4);
  p.LoadFromFile((tmp / "a.ico").string());
  ASSERT_NE(dynamic_cast<TIcon*>(p.Graphic()), nullptr);
  EXPECT_EQ(p.Bitmap().Canvas().Pixel(2, 1), clLime);
  try {
    p.LoadFromFile((tmp / "a.XYZ").string());
    ADD_FAILURE();
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "Unknown picture file extension (.xyz)");
  }
  EXPECT_EQ(p.Width(), 5);
  std::filesystem::remove_all(tmp);
}

}  // namespace
}  // namespace platform
