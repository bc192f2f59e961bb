// The metafile players' bounds on work: transfers, figures and characters far
// past the picture, crafted files that cover it over and over, pages of text,
// and the transfers' raster operations and glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include "platform/Forms.h"
#include "platform/Metafile.h"
#include "platform/Metafile_p.h"
#include "platform/tests/CraftedMetafiles.h"
#include "platform/tests/EmfWriter.h"
#include "platform/tests/MetafileDrawn.h"
#include "platform/tests/PeakMemory.h"
#include "platform/tests/TextPages.h"
#include "platform/tests/WmfWriter.h"

using namespace platform;

namespace {

// 100,000 device pixels: far past any picture drawn.
constexpr int32_t kFar = 100000;

// Transfers of the brush, through no mask and from no bitmap, over 100,000
// x 100,000 pixels: one of them with nothing else is a file of 236 bytes.
void HugeTransfers(platform::testing::TEmfWriter& w, int n) {
  for (int i = 0; i < n; ++i) w.MaskBlt(0, 0, kFar, kFar, 0xAAF00021u, 0, 0, {}, 0, 0, {});
}

}  // namespace

// Records that work out pixels one by one walk only those that can show:
// within the clip, and along each row only the run the record covers.
TEST(MetafileTest, EnhancedPixelWorkStaysWithinWhatShows) {
  using platform::testing::TEmfWriter;
  constexpr uint32_t kRed = 0x0000FF, kWhite = 0xFFFFFF;  // red low
  struct TCase {
    const char* name;
    std::function<void(TEmfWriter&)> write;
    int64_t most;
    std::vector<std::tuple<int, int, uint32_t>> expected;  // x, y, colour
    int side = 200;
  };
  // A clip of 10 x 10 pixels.
  auto clipped = [](TEmfWriter& w) {
    w.IntersectClip(50, 50, 60, 60);
    w.Brush(kRed);
  };
  const std::vector<std::tuple<int, int, uint32_t>> inClip = {
      {55, 55, kRed}, {45, 55, kWhite}, {65, 65, kWhite}};
  // Its 100 pixels, and the cost of each of its 10 rows besides.
  constexpr int64_t kInClip = 100 + 10 * 300;
  // Along the diagonal of 1000 x 1000 pixels, a strip 21 pixels high: in
  // each band of rows the columns the slant spans, and each row's own cost,
  // about a third of the box.
  const std::vector<std::tuple<int, int, uint32_t>> onStrip = {
      {500, 503, kRed}, {750, 250, kWhite}, {250, 750, kWhite}};
  constexpr int64_t kStrip = 350'000;
  const std::vector<TCase> cases = {
      {"masked transfer within a clip",
       [&](TEmfWriter& w) {
         clipped(w);
         HugeTransfers(w, 1);
       },
       kInClip, inClip},
      {"stretched transfer within a clip",
       [&](TEmfWriter& w) {
         clipped(w);
         w.BitBlt(0, 0, kFar, kFar, 0x00CC0020u, 1, 1, {kRed}, 0, 0, 1, 1);
       },
       kInClip, inClip},
      {"shaded triangle within a clip",
       [&](TEmfWriter& w) {
         clipped(w);
         w.ShadedTriangle({{{0, 0}, {kFar, 0}, {0, kFar}}}, {kRed, kRed, kRed});
       },
       kInClip, inClip},
      {"parallelogram along the diagonal",
       [&](TEmfWriter& w) {
         w.PlgBlt({{0, 0}, {200, 200}, {0, 4}}, 1, 1, {kRed}, 0, 0, {});
       },
       kStrip, onStrip, 1000},
      {"thin triangle along the diagonal",
       [&](TEmfWriter& w) {
         w.ShadedTriangle({{{0, 0}, {200, 200}, {0, 4}}}, {kRed, kRed, kRed});
       },
       kStrip, onStrip, 1000},
      // The same strip in grey, filled as the area of its colour: looked at
      // once, then painted as the triangle was.
      {"flood fill along the diagonal",
       [&](TEmfWriter& w) {
         constexpr uint32_t kGrey = 0x808080;
         w.ShadedTriangle({{{0, 0}, {200, 200}, {0, 4}}}, {kGrey, kGrey, kGrey});
         w.Brush(kRed);
         w.FloodFill(100, 101, kGrey, 1);
       },
       2 * kStrip, onStrip, 1000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEmfWriter w;
    c.write(w);
    const int64_t before = platform::metafile::PixelsWorked();
    const TDrawn d = DrawEnhanced(w, c.side);
    const int64_t worked = platform::metafile::PixelsWorked() - before;
    EXPECT_LE(worked, c.most);
    EXPECT_GT(worked, 0);
    for (const auto& [x, y, colour] : c.expected) EXPECT_EQ(d.At(x, y), colour) << x << "," << y;
  }
}

// The whole drawing's work is bounded by its picture, 8 (1000 + 256) 1000 =
// 10,048,000 pixels at 1000 x 1000 (the room a file's bytes give, 2048
// each, is less for these files of a few hundred bytes). A transfer over
// all of it costs each of its pixels and 256 more a row: eight are drawn,
// nine refuse the drawing, and so in the older format a bitmap of a pixel
// stretched over it; a pattern fill of it costs each pixel twice, so four
// are drawn, five refused. A rectangle filled over it (or a shaded
// rectangle, or a bitmap blended over it, or the box of a text) costs 32
// or 33 more a row, (1000 + 33) 1000: nine are drawn, ten refused; in the
// older format its pen, five pixels wide, is filled along its sides too:
// eight are drawn. Each record's own cost lies within the room each byte
// of the file gives for it: neither changes these counts.
TEST(MetafileTest, WorkPastEightPicturesIsRefused) {
  using platform::testing::TEmfWriter;
  constexpr int kSide = 1000;
  struct TKind {
    const char* name;
    std::function<std::vector<uint8_t>(int)> bytes;
    int most;
    bool paints;
  };
  auto enhanced = [](std::function<void(TEmfWriter&)> once) {
    return [once](int n) {
      TEmfWriter w;
      w.Brush(0x0000FF);
      for (int i = 0; i < n; ++i) once(w);
      return w.Bytes(5000, 5000);
    };
  };
  auto older = [](std::function<void(platform::testing::TWmfWriter&)> once) {
    return [once](int n) {
      platform::testing::TWmfWriter w;
      w.SetWindowExt(200, 200);
      w.PatternBrush(2, {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF});
      for (int i = 0; i < n; ++i) once(w);
      return w.Bytes(96, 0, 0, 200, 200);
    };
  };
  const std::vector<TKind> kinds = {
      {"transfer", enhanced([](TEmfWriter& w) { HugeTransfers(w, 1); }), 8, true},
      {"bitmap of a metafile", older([](platform::testing::TWmfWriter& w) {
         w.StretchDib(-10, -10, 220, 220, 1, {0x0000FF}, 0x00660046);
       }),
       8, false},
      {"pattern fill of a metafile",
       older([](platform::testing::TWmfWriter& w) { w.PatBlt(-10, -10, 220, 220, 0x00F00021); }), 4,
       true},
      {"box of a text", enhanced([](TEmfWriter& w) {
         w.BkColor(0x0000FF);
         w.SmallTextOut(0, 0, 0x2, {-10, -10, kFar, kFar}, u"");
       }),
       9, true},
      {"shaded rectangle", enhanced([](TEmfWriter& w) {
         // Red at both corners, 16 bits a channel.
         w.Raw(118, {0, 0, 0, 0, 2, 1, 0, uint32_t(-10), uint32_t(-10), 0xFF00, 0, uint32_t(kFar),
                     uint32_t(kFar), 0xFF00, 0, 0, 1});
       }),
       9, true},
      {"blended bitmap",
       enhanced([](TEmfWriter& w) { w.AlphaBlend(-10, -10, kFar, kFar, 0xFFFF0000u); }), 9, true},
      {"rectangle", enhanced([](TEmfWriter& w) { w.Rectangle(-10, -10, kFar, kFar); }), 9, true},
      {"rectangle of a metafile",
       [](int n) {
         platform::testing::TWmfWriter w;
         w.SetWindowExt(200, 200);
         w.SolidBrush(0x0000FF);
         for (int i = 0; i < n; ++i) w.Rectangle(-10, -10, 210, 210);
         return w.Bytes(96, 0, 0, 200, 200);
       },
       8, true},
  };
  for (const TKind& kind : kinds) {
    for (const int n : {kind.most, kind.most + 1}) {
      SCOPED_TRACE(::testing::Message() << kind.name << " " << n);
      const std::vector<uint8_t> bytes = kind.bytes(n);
      if (n > kind.most) {
        EXPECT_THROW(Draw(bytes, kSide), EInvalidGraphic);
        continue;
      }
      const TDrawn d = Draw(bytes, kSide);
      if (!kind.paints) continue;
      EXPECT_EQ(d.At(0, 0), 0x0000FFu);
      EXPECT_EQ(d.At(kSide - 1, kSide - 1), 0x0000FFu);
    }
  }
}

// A line is counted by what is drawn along it, not by its box: fifty thin
// diagonals across the picture and two curves over it, whose boxes
// together cover it fifty times over, are counted in either player at a
// small share of what filling their boxes would cost.
TEST(MetafileTest, LinesCountTheStripsAlongThem) {
  using platform::testing::TEmfWriter;
  using platform::testing::TWmfWriter;
  constexpr uint32_t kBlue = 0xFF0000;  // red low
  TEmfWriter enhanced;
  enhanced.Pen(kBlue, 0);  // the thinnest line there is
  TWmfWriter older;
  older.SetWindowExt(200, 200);
  older.SolidPen(kBlue, 1);
  for (int i = 0; i < 25; ++i) {
    enhanced.MoveTo(0, 0);
    enhanced.LineTo(200, 200);
    enhanced.MoveTo(0, 200);
    enhanced.LineTo(200, 0);
    older.Record(0x0214, {0, 0});               // move to
    older.Record(0x0213, {200, 200});           // line to
    older.Record(0x0325, {2, 0, 200, 200, 0});  // a line of two points
  }
  for (int i = 0; i < 2; ++i) {
    // An arch from the bottom left corner to the bottom right one.
    enhanced.Raw(2, {0, 0, 0, 0, 4, 0, 200, 0, 0, 200, 0, 200, 200});
    // Over the top of the ellipse in 0, 0, 200, 400, from its right end.
    older.Record(0x0817, {200, 0, 200, 200, 400, 200, 0, 0});
  }
  for (const auto& [name, bytes] : {std::pair{"enhanced", enhanced.Bytes(5000, 5000)},
                                    std::pair{"older", older.Bytes(96, 0, 0, 200, 200)}}) {
    SCOPED_TRACE(name);
    constexpr int kSide = 1000;
    const int64_t boxes =
        52 * metafile::CoverOf(QRectF(0, 0, kSide, kSide), QRect(0, 0, kSide, kSide));
    const int64_t before = metafile::PixelsWorked();
    const TDrawn d = Draw(bytes, kSide);
    EXPECT_LT(metafile::PixelsWorked() - before, boxes / 5);
    // Where the lines cross: blue, smoothed at most a little.
    EXPECT_LT(d.At(kSide / 2, kSide / 2) & 0xFF, 0x20u);
    EXPECT_GT(d.At(kSide / 2, kSide / 2) >> 16, 0xE0u);
    EXPECT_EQ(d.At(kSide * 3 / 4, kSide / 2), 0xFFFFFFu);
  }
}

// Files of a few bytes whose figures or glyphs each cover the picture drawn
// at the raster limit, 8000 x 8000: their work is counted as it is done,
// so each stops with the refusal once past the bound, having done at most
// one record's work more; eight rectangles are drawn, and 300 characters
// of a font past the picture's size stacked at one place (a glyph costs
// the rows it crosses and the pixels it covers, a small share of the
// picture), but not 3000.
TEST(MetafileTest, CraftedFilesCoveringThePictureOverAndOverStopAtTheBound) {
  EnsureWidgetApplication();
  using namespace platform::testing;
  if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
    GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core, which fontconfig installs) is missing";
  struct TCase {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t most;  // bytes
    bool drawn;
  };
  const std::vector<TCase> cases = {
      {"300 characters stacked", CraftedBytes(StackedText(300)), 2200, true},
      {"3000 characters stacked", CraftedBytes(StackedText(3000)), 20000, false},
      {"2000 rectangles", CraftedBytes(CoveringRectangles(2000)), 50000, false},
      {"200 rectangles of a metafile", CoveringWmfRectangles(200), 3000, false},
      {"8 rectangles", CraftedBytes(CoveringRectangles(8)), 1000, true},
  };
  QImage image;
  constexpr int kSide = 8000;
  // What one record (or one glyph, which costs the most) can cost past the
  // bound.
  const int64_t record = metafile::kRecordWork + metafile::kGlyphFillWork *
                                                     int64_t(kSide + metafile::kPaintedRowWork) *
                                                     kSide;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(c.bytes.size(), c.most);
    // The bound of the file at this size.
    const int64_t limit = metafile::WorkLimit(kSide, kSide, int64_t(c.bytes.size()));
    TReadOnlyMemoryStream in(c.bytes.data(), int64_t(c.bytes.size()));
    TMetafile m;
    m.LoadFromStream(in);
    ASSERT_GT(m.Width(), kSide);
    const int64_t before = metafile::PixelsWorked();
    std::string refusal;
    try {
      m.Draw(kSide, kSide, clWhite, image);
    } catch (const EInvalidGraphic& e) {
      refusal = e.what();
    }
    const int64_t worked = metafile::PixelsWorked() - before;
    if (c.drawn) {
      EXPECT_EQ(refusal, "");
      EXPECT_LE(worked, limit);
      if (std::string(c.name) == "8 rectangles") {
        EXPECT_EQ(image.pixel(kSide / 2, kSide / 2), qRgb(255, 0, 0));
      }
      continue;
    }
    EXPECT_EQ(refusal, metafile::kTooMuchWork);
    EXPECT_GT(worked, limit);
    EXPECT_LE(worked, limit + record);
  }
}

// Glyphs of a font as large as the picture, stacked at one place in one
// text of either player, at 400 x 400: each counts what its box covers, so
// the text stops with the refusal once past the bound, having done at most
// a glyph's work more besides what its fonts and the few dozen characters
// drawn cost of their own; two of them are drawn.
TEST(MetafileTest, StackedGlyphsStopAtTheBound) {
  EnsureWidgetApplication();
  using namespace platform::testing;
  if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
    GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core, which fontconfig installs) is missing";
  constexpr int kSide = 400;
  const int64_t glyph =
      metafile::kGlyphFillWork * int64_t(kSide + metafile::kPaintedRowWork) * kSide;
  const int64_t text =
      2 * metafile::kFontWork + 32 * (metafile::kCharacterWork + metafile::kGlyphWork);
  for (const auto& [name, stacked, two] :
       {std::tuple{"enhanced", CraftedBytes(StackedText(300)), CraftedBytes(StackedText(2))},
        std::tuple{"older", StackedWmfText(300), StackedWmfText(2)}}) {
    SCOPED_TRACE(name);
    const int64_t limit = metafile::WorkLimit(kSide, kSide, int64_t(stacked.size()));
    int64_t before = metafile::PixelsWorked();
    std::string refusal;
    try {
      Draw(stacked, kSide);
    } catch (const EInvalidGraphic& e) {
      refusal = e.what();
    }
    const int64_t worked = metafile::PixelsWorked() - before;
    EXPECT_EQ(refusal, metafile::kTooMuchWork);
    EXPECT_GT(worked, limit);
    EXPECT_LE(worked, limit + glyph + text);
    before = metafile::PixelsWorked();
    const TDrawn d = Draw(two, kSide);
    EXPECT_GT(metafile::PixelsWorked() - before, 0);
    int red = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) red += d.At(x, y) == 0x0000FFu;
    EXPECT_GT(red, kSide * kSide / 20);
  }
}

// A page of a document in either format, some 4,400 characters in 18
// fonts with a few figures, is drawn as a thumbnail and at a reader's size,
// its text landing over the lines it lies on; text past what a drawing's
// text may cost (72,000 tiny characters, 10,000 texts of one character) is
// still refused at the thumbnail's size.
TEST(MetafileTest, APageOfTextIsDrawnSmallAndTextPastItsRoomIsRefused) {
  EnsureWidgetApplication();
  using namespace platform::testing;
  if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
    GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core, which fontconfig installs) is missing";
  for (const auto& [name, bytes] :
       {std::pair{"enhanced", TextPageEmf(1000)}, std::pair{"older", TextPageWmf(1000)}}) {
    for (const int high : {64, 1000}) {
      SCOPED_TRACE(::testing::Message() << name << " " << high);
      TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
      TMetafile m;
      m.LoadFromStream(in);
      const int wide = high * kPageWide / kPageHigh;
      QImage image;
      EXPECT_NO_THROW(m.Draw(wide, high, clWhite, image));
      ASSERT_EQ(image.height(), high);
      // The text's block, its first line's top to its last line's foot:
      // only text is blue.
      const int top = (kPageLineTop - 150) * high / kPageHigh;
      const int bottom = (kPageLineTop + kPageLines * kPagePitch) * high / kPageHigh;
      const int left = kPageLeft * wide / kPageWide, right = (kPageLeft + 6000) * wide / kPageWide;
      int blue = 0, outside = 0;
      for (int y = 0; y < high; ++y)
        for (int x = 0; x < wide; ++x) {
          const QRgb p = image.pixel(x, y);
          if (qBlue(p) <= qRed(p) + 30) continue;
          if (y >= top && y < bottom && x >= left && x < right)
            ++blue;
          else
            ++outside;
        }
      EXPECT_GT(blue, (bottom - top) * (right - left) / 10);
      EXPECT_LT(outside, blue / 20);
    }
  }
  for (const auto& [name, bytes] :
       {std::pair{"tiny characters", TinyWmfText(6, 12000)},
        std::pair{"tiny characters, enhanced", CraftedBytes(TinyText(6, 12000))},
        std::pair{"texts of a character", OneCharacterWmfTexts(10000)},
        std::pair{"texts of a character, enhanced", CraftedBytes(OneCharacterTexts(10000))}}) {
    SCOPED_TRACE(name);
    std::string refusal;
    try {
      Draw(bytes, 64);
    } catch (const EInvalidGraphic& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, metafile::kTooMuchWork);
  }
}

// A transfer over the whole picture holds a band of it at a time besides
// the picture: the crafted file of 236 bytes drawn at 1000 x 1000 holds the
// picture (4 MB) and less than a picture's eighth more.
TEST(MetafileTest, EnhancedTransferOverThePictureHoldsLittleBesidesIt) {
  if (!platform::testing::InstallHooks())
    GTEST_SKIP() << "allocations are counted only in the sanitizer build";
  platform::testing::TEmfWriter w;
  HugeTransfers(w, 1);
  const std::vector<uint8_t> bytes = w.Bytes(5000, 5000);
  EXPECT_EQ(bytes.size(), 236u);
  TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
  TMetafile m;
  m.LoadFromStream(in);
  const int64_t peak = platform::testing::PeakOf([&] { DrawOnWhite(m, 1000); });
  EXPECT_LT(peak, 4'000'000 + 500'000);
}

// Block transfers, stretched transfers and stretched bitmaps through raster
// operations of every kind, worked out by hand for brush, source and
// picture colours whose bits differ: in red, green and blue the brush is
// F0, FF, 00, the source CC, 00, FF and the picture AA, FF, 00.
TEST(MetafileTest, EnhancedTransfersDrawEveryRasterOperation) {
  using platform::testing::TEmfWriter;
  constexpr uint32_t kBrush = 0x00FFF0, kSource = 0xFF00CC, kPicture = 0x00FFAA;  // red low
  enum TRecordKind { kBlock, kStretched, kBitmap };
  struct TCase {
    const char* name;
    uint32_t rop;
    TRecordKind kind;
    uint32_t expected;
  };
  const std::vector<TCase> cases = {
      {"the source", 0x00CC0020, kBlock, 0xFF00CC},
      {"the source and not the picture", 0x00440328, kBlock, 0xFF0044},
      {"not the source or the picture", 0x00BB0226, kStretched, 0x00FFBB},
      {"the brush and the source", 0x00C000CA, kBitmap, 0x0000C0},
      {"the brush or not the source or the picture", 0x00FB0A09, kBlock, 0x00FFFB},
      {"the brush exclusive or the picture", 0x005A0049, kStretched, 0x00005A},
      {"not the source", 0x00330008, kBitmap, 0x00FF33},
      {"neither the source nor the picture", 0x001100A6, kBlock, 0x000011},
      {"the source and the picture", 0x008800C6, kStretched, 0x000088},
      {"not the picture", 0x00550009, kBitmap, 0xFF0055},
      {"the brush where the source is 0, else the picture", 0x00B8074A, kBitmap, 0x00FFB8},
      {"black", 0x00000042, kBlock, 0x000000},
      {"white", 0x00FF0062, kStretched, 0xFFFFFF},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEmfWriter w;
    w.Pen(0, 0, 5);
    w.Brush(kPicture);
    w.Rectangle(0, 0, 200, 200);
    w.Brush(kBrush);
    switch (c.kind) {
      case kBlock:  // 20 x 20 pixels in the middle
        w.BitBlt(90, 90, 20, 20, c.rop, 20, 20, std::vector<uint32_t>(400, kSource));
        break;
      case kStretched:
        w.BitBlt(0, 0, 200, 200, c.rop, 1, 1, {kSource}, 0, 0, 1, 1);
        break;
      case kBitmap:
        w.StretchDib(0, 0, 200, 200, 1, 1, {kSource}, c.rop);
        break;
    }
    const TDrawn d = DrawEnhanced(w);
    EXPECT_EQ(d.At(100, 100), c.expected);
    if (c.kind == kBlock) {
      EXPECT_EQ(d.At(80, 80), kPicture);
    }
  }
  // A pattern brush lies on the picture's pixels: its two columns alternate.
  TEmfWriter w;
  w.PatternBrush(2, 1, {0, 1}, 0, {0x0000FF, 0xFF0000});
  w.BitBlt(0, 0, 200, 200, 0x00F00021, 0, 0, {});
  const TDrawn d = DrawEnhanced(w);
  EXPECT_EQ(d.At(100, 100), 0x0000FFu);
  EXPECT_EQ(d.At(101, 100), 0xFF0000u);
}

// A gradient filled as an office suite exports one: its bands exclusive-ored
// onto the picture, the shape it fills painted black, the bands exclusive-ored
// again, which leaves them inside the shape and the picture outside. The
// bands' and the shape's edges fall between pixels (a unit a third of a
// pixel); each pixel takes one band's colour whole, never both bands' nor
// black, or is the picture's.
TEST(MetafileTest, GradientBandsExclusiveOredThroughAMaskKeepTheirColours) {
  using platform::testing::TEmfWriter;
  constexpr int kBand = 7, kBands = 600 / kBand + 1;  // units; 600 make the 200 pixels
  auto colour = [](int band) {
    return uint32_t(10 + 2 * band) | 0x6400u | uint32_t(220 - band) << 16;
  };
  TEmfWriter w;
  w.SetMapMode(8);
  w.SetWindowExt(600, 600);
  w.SetViewportExt(200, 200);
  w.Pen(0, 0, 5);
  auto bands = [&] {
    w.SetRop2(7);
    for (int i = 0; i < kBands; ++i) {
      w.Brush(colour(i));
      w.Rectangle(i * kBand, 240, (i + 1) * kBand, 360);  // rows 80 to 120
    }
  };
  bands();
  w.SetRop2(13);
  w.Brush(0);
  // Columns 20 1/3 to 180 1/3, rows 90 1/3 to 110 1/3 (a unit less at the
  // right and bottom where the edge is left out): the pixels whose centres
  // it holds are 20 to 179 and 90 to 109.
  w.Rectangle(61, 271, 541, 331);
  bands();
  const TDrawn d = DrawEnhanced(w);
  for (const int y : {89, 90, 100, 109, 110}) {
    for (int x = 0; x < 200; ++x) {
      SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
      if (x < 20 || x >= 180 || y < 90 || y >= 110) {
        EXPECT_EQ(d.At(x, y), 0xFFFFFFu);
        continue;
      }
      // The band under the pixel's centre, or one beside it, as the edge
      // is rounded either way.
      const int band = (3 * x + 1) / kBand;
      const uint32_t at = d.At(x, y);
      EXPECT_TRUE(at == colour(band) || at == colour(band - 1) || at == colour(band + 1))
          << std::hex << at << " in band " << std::dec << band;
    }
  }
}

// A band of a bitmap's rows set on the device, its bitmap with the long
// header or the short one: rows 1 and 2 of four (from the top) land where
// they lie in the whole bitmap, the rest of it is not drawn.
TEST(MetafileTest, EnhancedBandsOfRowsLandWhereTheirScanLinesLie) {
  constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;
  for (const bool core : {false, true}) {
    SCOPED_TRACE(core ? "short header" : "long header");
    platform::testing::TEmfWriter w;
    // A logical unit is 50 pixels.
    w.SetMapMode(8);
    w.SetWindowExt(4, 4);
    w.SetViewportExt(200, 200);
    // Scan lines 1 and 2 from the bottom of a bitmap 2 x 4: its rows 2 and
    // 1 from the top.
    w.SetDiBits(0, 0, 0, 0, 2, 4, 1, 2, 4, {kRed, kGreen, kBlue, 0}, core);
    const TDrawn d = DrawEnhanced(w);
    EXPECT_EQ(d.At(25, 75), kRed);
    EXPECT_EQ(d.At(75, 75), kGreen);
    EXPECT_EQ(d.At(25, 125), kBlue);
    EXPECT_EQ(d.At(75, 125), 0u);
    EXPECT_EQ(d.At(25, 25), kWhite);
    EXPECT_EQ(d.At(25, 175), kWhite);
  }
}

// Text given as glyph numbers in a face this machine has is drawn in that
// face: the same pixels as those glyphs drawn by number through the face,
// and as the same text given as characters, underlined and struck out too.
// A face not installed refuses the drawing.
TEST(MetafileTest, EnhancedGlyphNumbersAreDrawnInTheInstalledFaceTheyName) {
  EnsureWidgetApplication();
  const QString family = QStringLiteral("DejaVu Sans");
  if (!QFontDatabase::hasFamily(family))
    GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core, which fontconfig installs) is missing";
  constexpr uint32_t kGreen = 0x00FF00;  // red low
  QFont font(family);
  font.setPixelSize(60);
  const QRawFont face = QRawFont::fromFont(font);
  ASSERT_EQ(face.familyName(), family);
  const QList<quint32> glyphs = face.glyphIndexesForString(QStringLiteral("Hg"));
  ASSERT_EQ(glyphs.size(), 2);
  auto draw = [&](const std::u16string& faceName, const std::u16string& text, uint32_t options,
                  bool lines = false) {
    platform::testing::TEmfWriter w;
    w.Font(-60, faceName, lines, lines);
    w.TextColor(kGreen);
    w.Transparent();
    w.TextOut(10, 20, text, options);
    return DrawEnhanced(w);
  };
  const std::u16string numbers = {char16_t(glyphs[0]), char16_t(glyphs[1])};
  const TDrawn drawn = draw(u"DejaVu Sans", numbers, 0x10);
  // The glyphs by number, their cell's top left corner at 10, 20.
  QImage expected(200, 200, QImage::Format_RGB32);
  expected.fill(Qt::white);
  {
    QPainter p(&expected);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    double x = 10;
    const QList<QPointF> advances = face.advancesForGlyphIndexes(glyphs);
    for (int i = 0; i < glyphs.size(); ++i) {
      outline.addPath(face.pathForGlyph(glyphs[i]).translated(x, 20 + face.ascent()));
      x += advances[i].x();
    }
    p.fillPath(outline, QColor(0, 255, 0));
  }
  // Within a fraction of a pixel of the painter's own fill of the glyphs.
  int largest = 0, green = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const QRgb e = expected.pixel(x, y);
      const QRgb d = drawn.image.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(e) - qRed(d)), std::abs(qGreen(e) - qGreen(d)),
                          std::abs(qBlue(e) - qBlue(d))});
      green += drawn.At(x, y) == kGreen;
    }
  EXPECT_LE(largest, 64);
  EXPECT_GT(green, 300);
  EXPECT_EQ(drawn.image, draw(u"DejaVu Sans", u"Hg", 0).image);
  // Underlined and struck out, the lines lie where they lie under and
  // through the characters.
  EXPECT_EQ(draw(u"DejaVu Sans", numbers, 0x10, true).image,
            draw(u"DejaVu Sans", u"Hg", 0, true).image);
  EXPECT_THROW(draw(u"No Face Of This Name", numbers, 0x10), EInvalidGraphic);
  // A record of no glyph numbers names none of them: its box is filled in a
  // face not installed too.
  platform::testing::TEmfWriter box;
  box.Font(-20, u"No Face Of This Name");
  box.BkColor(kGreen);
  box.SmallTextOut(0, 0, 0x12, {10, 10, 50, 50}, u"");
  const TDrawn filled = DrawEnhanced(box);
  EXPECT_EQ(filled.At(30, 30), kGreen);
  EXPECT_EQ(filled.At(60, 60), 0xFFFFFFu);
}

// Characters of a font far larger than any picture, as characters or as
// glyph numbers, underlined and struck out, in either player: drawn in the
// largest size the font engine measures right, a piece of each showing.
TEST(MetafileTest, CharactersFarLargerThanThePictureShowAPiece) {
  EnsureWidgetApplication();
  if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
    GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core, which fontconfig installs) is missing";
  constexpr uint32_t kRed = 0x0000FF;  // red low
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(60);
  const QList<quint32> glyphs = QRawFont::fromFont(font).glyphIndexesForString("H");
  ASSERT_EQ(glyphs.size(), 1);
  auto reds = [](const TDrawn& d) {
    int n = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) n += d.At(x, y) == kRed;
    return n;
  };
  for (const bool numbers : {false, true}) {
    SCOPED_TRACE(numbers ? "glyph numbers" : "characters");
    platform::testing::TEmfWriter w;
    // A million pixels high, past the baseline by its whole height.
    w.Font(-1000000, u"DejaVu Sans", true, true);
    w.TextColor(kRed);
    w.Transparent();
    w.TextAlign(24);  // on the baseline
    // Its left stem, a tenth of its size wide, over the picture.
    w.TextOut(-900, 100, numbers ? std::u16string(1, char16_t(glyphs[0])) : u"H",
              numbers ? 0x10 : 0);
    EXPECT_GT(reds(DrawEnhanced(w)), 1000);
  }
  platform::testing::TWmfWriter w;
  w.SetWindowExt(200, 200);
  w.TextColor(kRed);
  w.Font(-30000, "DejaVu Sans");
  w.Record(0x012E, {24});  // on the baseline
  w.TextOut(-900, 100, "H");
  EXPECT_GT(reds(DrawWmf(w)), 1000);
}

// Figures reaching millions of pixels past the picture (which the painter
// would follow row by row) are drawn as they are where they show: filled,
// with their dashes in step and their corners joined.
TEST(MetafileTest, EnhancedFiguresFarPastThePictureShowAsTheyAre) {
  using platform::testing::TEmfWriter;
  constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kWhite = 0xFFFFFF;  // red low
  constexpr int32_t kMillions = 6000000;
  const std::vector<TEnhancedCase> cases = {
      // Its sides run down almost upright at 10 and 190; its top from 10,
      // 10 to 190, 40.
      {"triangle",
       [](TEmfWriter& w) {
         w.Pen(0, 0, 5);
         w.Brush(kRed);
         w.BeginPath();
         w.MoveTo(10, 10);
         w.LineTo(190, 40);
         w.LineTo(60, kMillions);
         w.CloseFigure();
         w.EndPath();
         w.FillPath();
       },
       {{100, 100, kRed},
        {100, 195, kRed},
        {5, 100, kWhite},
        {195, 100, kWhite},
        {100, 15, kWhite}}},
      // As the dashes of a line from 0: 30 on, 20 off.
      {"dashed line",
       [](TEmfWriter& w) {
         w.DashedPen(kBlue, 6, {30, 20});
         w.MoveTo(-kMillions, 100);
         w.LineTo(kMillions, 100);
       },
       {{15, 100, kBlue},
        {40, 100, kWhite},
        {65, 100, kBlue},
        {90, 100, kWhite},
        {115, 100, kBlue},
        {15, 110, kWhite}}},
      // Mitred, its corner at 20, 20 (where its outline begins) is square.
      {"rectangle with a wide pen",
       [](TEmfWriter& w) {
         w.Pen(kBlue, 10, 0x2200);
         w.Brush(kRed);
         w.Rectangle(20, 20, kMillions, 180);
       },
       {{20, 100, kBlue},
        {100, 20, kBlue},
        {100, 180, kBlue},
        {17, 17, kBlue},
        {100, 100, kRed},
        {10, 100, kWhite},
        {100, 190, kWhite}}},
      {"ellipse",
       [](TEmfWriter& w) {
         w.Pen(0, 0, 5);
         w.Brush(kRed);
         w.Ellipse(-kMillions, 100, kMillions, 100 + 2 * kMillions);
       },
       {{100, 105, kRed}, {0, 195, kRed}, {100, 95, kWhite}}},
  };
  ExpectEnhancedCases(cases);
}

// The bitmap records and pattern fills of a metafile combine source, brush
// and picture by their raster operations: a 1 x 1 bitmap of red CC, green
// 00, blue FF (and a brush of F0, FF, 00) over blue, worked out by hand,
// through each record that carries one.

// A transfer of a hatched brush lays the hatch where a figure filled with
// the brush lays it, over the background colour, in every band of rows of
// the transfer, of each hatch.
TEST(MetafileTest, HatchedTransfersLayTheHatchAsFiguresDo) {
  using platform::testing::TEmfWriter;
  for (uint32_t hatch = 0; hatch < 6; ++hatch) {
    SCOPED_TRACE(hatch);
    TEmfWriter transferred, filled;
    for (TEmfWriter* w : {&transferred, &filled}) {
      w->BkColor(0x00FF00);
      w->Brush(0x0000FF, 2, hatch);
    }
    transferred.BitBlt(3, 5, 190, 190, 0x00F00021, 0, 0, {});
    filled.Pen(0, 0, 5);
    filled.Rectangle(3, 5, 194, 196);
    const TDrawn a = DrawEnhanced(transferred), b = DrawEnhanced(filled);
    int differ = 0;
    for (int y = 20; y < 160; ++y)
      for (int x = 20; x < 160; ++x) differ += a.At(x, y) != b.At(x, y);
    EXPECT_EQ(differ, 0);
  }
}

// A figure combined with the picture by a raster operation counts each row
// as its share of a band the painter would lay, besides its pixels: a
// hatched ellipse exclusive-ored over a thumbnail 100 pixels high counts
// seven bands more than the same ellipse filled plainly.
TEST(MetafileTest, FiguresLaidInBandsCountEachBand) {
  using platform::testing::TEmfWriter;
  const auto work = [](bool laid, int figures) {
    TEmfWriter w;
    w.Pen(0, 0, 5);
    if (laid) {
      w.Brush(0x0000FF, 2, 5);
      w.SetRop2(7);
    } else {
      w.Brush(0x0000FF);
    }
    for (int i = 0; i < figures; ++i) w.Ellipse(0, 0, 106, 106);
    const int64_t before = platform::metafile::PixelsWorked();
    Draw(platform::testing::CraftedBytes(w, 100), 100);
    return platform::metafile::PixelsWorked() - before;
  };
  const int64_t laid = work(true, 2) - work(true, 1), plain = work(false, 2) - work(false, 1);
  // Each band's own cost is that of some 8,000 pixels.
  EXPECT_GE(platform::metafile::kLaidBandWork, 8192);
  EXPECT_GE(laid - plain, 7 * 8192);
}
