// The metafile players' bitmaps, pattern fills and raster operations, fonts
// and text, objects held and deleted, charts of many small records, the
// price of each record, and bitmaps held as JPEG or PNG files.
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

TEST(MetafileTest, BitmapsAndPatternFillsTakeTheirRasterOperations) {
  using platform::testing::TWmfWriter;
  constexpr uint32_t kBlue = 0xFF0000, kSource = 0xFF00CC, kBrush = 0x00FFF0;  // red low
  // The block transfers, stretched or not, have a form without a bitmap,
  // one word shorter than a bitmap's header could follow, for operations
  // that read no source.
  enum TKind {
    kStretchedBitmap,
    kStretchedTransfer,
    kTransfer,
    kPattern,
    kTransferNoBitmap,
    kStretchedNoBitmap
  };
  struct TCase {
    const char* name;
    uint32_t rop;
    TKind kind;
    uint32_t expected;  // red low
  };
  const std::vector<TCase> cases = {
      {"source copy", 0x00CC0020, kStretchedBitmap, 0xFF00CC},
      {"inverted source", 0x00330008, kStretchedBitmap, 0x00FF33},
      {"source and picture", 0x008800C6, kStretchedTransfer, 0xFF0000},
      {"source or picture", 0x00EE0086, kTransfer, 0xFF00CC},
      {"source exclusive or picture", 0x00660046, kStretchedBitmap, 0x0000CC},
      {"source and inverted picture", 0x00440328, kStretchedTransfer, 0x0000CC},
      {"neither source nor picture", 0x001100A6, kTransfer, 0x00FF33},
      {"brush and source", 0x00C000CA, kStretchedBitmap, 0x0000C0},
      {"inverted source or picture", 0x00BB0226, kStretchedTransfer, 0xFFFF33},
      {"brush or inverted source or picture", 0x00FB0A09, kTransfer, 0xFFFFF3},
      {"inverted picture", 0x00550009, kStretchedBitmap, 0x00FFFF},
      {"the picture kept", 0x00AA0029, kStretchedBitmap, kBlue},
      {"brush", 0x00F00021, kPattern, 0x00FFF0},
      {"brush exclusive or picture", 0x005A0049, kPattern, 0xFFFFF0},
      {"inverted picture, no bitmap", 0x00550009, kPattern, 0x00FFFF},
      {"black", 0x00000042, kPattern, 0x000000},
      {"white", 0x00FF0062, kStretchedTransfer, 0xFFFFFF},
      {"brush, transfer without a bitmap", 0x00F00021, kTransferNoBitmap, 0x00FFF0},
      {"brush exclusive or picture, stretched transfer without a bitmap", 0x005A0049,
       kStretchedNoBitmap, 0xFFFFF0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TWmfWriter w;
    w.SetWindowExt(200, 200);
    w.NullPen();
    w.SolidBrush(kBlue);
    w.Rectangle(0, 0, 201, 201);
    w.SolidBrush(kBrush);
    switch (c.kind) {
      case kStretchedBitmap:
        w.StretchDib(50, 50, 100, 100, 1, {kSource}, c.rop);
        break;
      case kStretchedTransfer:
        w.DibStretchBlt(50, 50, 100, 100, 1, {kSource}, c.rop);
        break;
      case kTransfer:
        w.DibBitBlt(50, 50, 100, std::vector<uint32_t>(100 * 100, kSource), c.rop);
        break;
      case kPattern:
        w.PatBlt(50, 50, 100, 100, c.rop);
        break;
      case kTransferNoBitmap:
      case kStretchedNoBitmap: {
        std::vector<uint8_t> b;
        const auto put16 = [&b](int v) {
          b.push_back(uint8_t(v));
          b.push_back(uint8_t(v >> 8));
        };
        put16(int(c.rop & 0xFFFF));
        put16(int(c.rop >> 16));
        // Source height and width when stretched, source corner, a reserved
        // word, the rectangle's height, width and corner.
        if (c.kind == kStretchedNoBitmap) put16(1), put16(1);
        for (int v : {0, 0, 0, 100, 100, 50, 50}) put16(v);
        w.Raw(c.kind == kTransferNoBitmap ? 0x0940 : 0x0B41, b);
        break;
      }
    }
    const TDrawn d = DrawWmf(w);
    EXPECT_EQ(d.At(100, 100), c.expected);
    EXPECT_EQ(d.At(52, 148), c.expected);
    EXPECT_EQ(d.At(40, 100), kBlue);
    EXPECT_EQ(d.At(160, 100), kBlue);
  }
  // A pattern fill has no source to read.
  TWmfWriter w;
  w.SetWindowExt(200, 200);
  w.PatBlt(50, 50, 100, 100, 0x00CC0020);
  EXPECT_THROW(DrawWmf(w), EInvalidGraphic);
}

// Every one of the 256 operations, each on a cell of its own: with brush
// F0, source CC and picture AA in red, bit 4P + 2S + D of an operation is
// its result for those bits, so the red of a cell is its operation; in
// green (brush FF, source 00, picture FF) its bit 5, in blue (00, FF, 00)
// its bit 2. Pattern fills draw the 16 that read no source alike.
TEST(MetafileTest, EveryRasterOperationOfABitmapOrAPatternFill) {
  using platform::testing::TWmfWriter;
  constexpr uint32_t kPicture = 0x00FFAA, kSource = 0xFF00CC, kBrush = 0x00FFF0;  // red low
  auto expected = [](int op) {
    return uint32_t(op) | (op >> 5 & 1 ? 0xFF00u : 0u) | (op >> 2 & 1 ? 0xFF0000u : 0u);
  };
  auto usesSource = [](int op) { return ((op >> 2) ^ op) & 0x33; };
  for (const bool pattern : {false, true}) {
    SCOPED_TRACE(pattern ? "pattern fills" : "bitmaps");
    TWmfWriter w;
    w.SetWindowExt(200, 200);
    w.NullPen();
    w.SolidBrush(kPicture);
    w.Rectangle(0, 0, 201, 201);
    w.SolidBrush(kBrush);
    for (int op = 0; op < 256; ++op) {
      const int16_t x = int16_t(op % 16 * 12), y = int16_t(op / 16 * 12);
      if (!pattern)
        w.StretchDib(x, y, 12, 12, 1, {kSource}, uint32_t(op) << 16);
      else if (!usesSource(op))
        w.PatBlt(x, y, 12, 12, uint32_t(op) << 16);
    }
    const TDrawn d = DrawWmf(w);
    for (int op = 0; op < 256; ++op) {
      if (pattern && usesSource(op)) continue;
      EXPECT_EQ(d.At(op % 16 * 12 + 6, op / 16 * 12 + 6), expected(op)) << "operation " << op;
    }
  }
}

// A pattern brush lies on the picture's pixels: its two columns alternate.
// And a picture with a transparent part, as such files draw it: a mask
// anded onto the picture (black where the picture shows, white elsewhere),
// then the picture (black where it does not show) or-ed over it.
TEST(MetafileTest, PatternsLieOnPixelsAndMasksLeaveThePictureShowing) {
  using platform::testing::TWmfWriter;
  constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;  // red low
  TWmfWriter pattern;
  pattern.SetWindowExt(200, 200);
  pattern.PatternBrush(2, {kRed, kBlue});
  pattern.PatBlt(0, 0, 200, 200, 0x00F00021);
  const TDrawn p = DrawWmf(pattern);
  EXPECT_EQ(p.At(100, 100), kRed);
  EXPECT_EQ(p.At(101, 100), kBlue);
  EXPECT_EQ(p.At(102, 150), kRed);

  TWmfWriter masked;
  masked.SetWindowExt(200, 200);
  masked.NullPen();
  masked.SolidBrush(kBlue);
  masked.Rectangle(0, 0, 201, 201);
  // The left half of each shows the picture.
  masked.StretchDib(0, 0, 200, 200, 2, {0x000000, 0xFFFFFF}, 0x008800C6);
  masked.StretchDib(0, 0, 200, 200, 2, {kGreen, 0x000000}, 0x00EE0086);
  const TDrawn m = DrawWmf(masked);
  EXPECT_EQ(m.At(50, 100), kGreen);
  EXPECT_EQ(m.At(150, 100), kBlue);
}

// A pattern brush's bitmap is read once for all the figures it fills, and
// that reading is counted: a large pattern filling many small figures
// would otherwise be read, pixel by pixel, for each of them.
TEST(MetafileTest, APatternBrushIsReadOnceForTheFiguresItFills) {
  using platform::testing::TWmfWriter;
  constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;  // red low
  constexpr int kSide = 256;
  auto file = [&](int figures) {
    TWmfWriter w;
    w.SetWindowExt(200, 200);
    w.NullPen();
    w.PatternBrush(kSide, std::vector<uint32_t>(kSide * kSide, kRed));
    for (int i = 0; i < figures; ++i) w.Rectangle(0, 0, 4, 4);
    w.Rectangle(0, 0, 100, 201);
    // Another brush's figures take its own pattern.
    w.PatternBrush(2, {kBlue, kBlue, kBlue, kBlue});
    w.Rectangle(100, 0, 201, 201);
    return w;
  };
  const int64_t before = metafile::PixelsWorked();
  const TDrawn one = DrawWmf(file(1));
  const int64_t worked = metafile::PixelsWorked() - before;
  EXPECT_EQ(one.At(50, 100), kRed);
  EXPECT_EQ(one.At(150, 100), kBlue);
  EXPECT_GE(worked, kSide * kSide);
  // Each further figure costs what it covers, not the pattern's pixels
  // again.
  constexpr int kMore = 20;
  const int64_t middle = metafile::PixelsWorked();
  const TDrawn many = DrawWmf(file(1 + kMore));
  const int64_t more = metafile::PixelsWorked() - middle - worked;
  EXPECT_EQ(many.At(50, 100), kRed);
  EXPECT_EQ(many.At(150, 100), kBlue);
  EXPECT_LT(more, kMore * int64_t(kSide) * kSide / 2);
}

// Characters too small to see (or, in the older format, off the picture)
// and texts of one character each cost what drawing them does: metafiles of
// tens of thousands of them, each character with its advance, are refused at
// 400 x 400 with the bound's refusal, though their pixels would be far
// within it. The older format's interpreter goes no further than the
// record refused (the rest of its text comes to the player, which returns
// at once).
TEST(MetafileTest, TinyCharactersCountWhatDrawingThemCostsAndARefusalStopsThePlay) {
  EnsureWidgetApplication();
  using namespace platform::testing;
  if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
    GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core, which fontconfig installs) is missing";
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"on the picture", TinyWmfText(6, 4000)},
      {"off the picture", TinyWmfText(6, 4000, kCraftedSide, 26000)},
      {"a text each", OneCharacterWmfTexts(8000)},
      {"enhanced, on the picture", CraftedBytes(TinyText(6, 4000))},
      {"enhanced, a text each", CraftedBytes(OneCharacterTexts(10000))},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const int64_t after = metafile::RecordsAfterRefusal();
    std::string refusal;
    try {
      Draw(bytes, 400);
    } catch (const EInvalidGraphic& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, metafile::kTooMuchWork);
    // It reports the record refused done.
    EXPECT_LE(metafile::RecordsAfterRefusal() - after, 1);
  }
  // A twentieth of them are drawn.
  for (const auto& bytes : {TinyWmfText(6, 200), CraftedBytes(TinyText(6, 200))}) {
    const TDrawn d = Draw(bytes, 400);
    int inked = 0;
    for (int x = 0; x < 20; ++x) inked += d.At(x, 0) != 0xFFFFFFu;
    EXPECT_GT(inked, 5);
  }
}

// Text that turns from font to font counts each font made, once it has
// turned through more fonts than are kept: 600 texts of a character in
// turn in 100 fonts of either player (in the older format of faces of their
// own, as its sizes fall on fewer pixel sizes than are kept) are refused at
// 400 x 400, in 2 fonts drawn.
TEST(MetafileTest, EachFontMadeCounts) {
  EnsureWidgetApplication();
  using namespace platform::testing;
  if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
    GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core, which fontconfig installs) is missing";
  auto enhanced = [](int fonts) {
    TEmfWriter w = TinyText(0, 0);
    for (int i = 0; i < fonts; ++i) w.Font(20 + 25 * i, u"DejaVu Sans");
    // Handle 1 is the writer's own font.
    for (int i = 0; i < 600; ++i) {
      w.Select(uint32_t(2 + i % fonts));
      w.SmallTextOut(i % 300 * 80, 12000 + i / 300 * 40, 0x300, {}, u"a");
    }
    return CraftedBytes(w);
  };
  for (const auto& [name, many, two] : {std::tuple{"enhanced", enhanced(100), enhanced(2)},
                                        std::tuple{"older", OneCharacterWmfTexts(600, 100, true),
                                                   OneCharacterWmfTexts(600, 2, true)}}) {
    SCOPED_TRACE(name);
    std::string refusal;
    try {
      Draw(many, 400);
    } catch (const EInvalidGraphic& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, metafile::kTooMuchWork);
    EXPECT_NO_THROW(Draw(two, 400));
  }
}

// A character alone is drawn in glyphs laid out once for its font: it
// looks as the painter draws it with a space after it, in an installed face
// and in a face that is not, plain and bold, italic and slanted; a soft
// hyphen alone not at all.
TEST(MetafileTest, ACharacterAloneLooksAsThePainterDrawsIt) {
  EnsureWidgetApplication();
  using platform::testing::TWmfWriter;
  for (const char* face : {"DejaVu Serif", "No Such Face"}) {
    for (const bool styled : {false, true}) {
      for (const char c : {'Q', 'g', '\xE9', '\xAD'}) {
        SCOPED_TRACE(::testing::Message()
                     << face << (styled ? " styled " : " ") << int(uint8_t(c)));
        auto drawn = [&](const std::string& text) {
          TWmfWriter w;
          w.SetWindowExt(200, 200);
          w.TextColor(0x993300);
          // Height, width, slant (tenths of a degree), orientation, weight,
          // italic; the rest 0; the face.
          std::vector<uint8_t> font;
          for (int v : {-37, 0, styled ? 300 : 0, 0, styled ? 700 : 400})
            font.insert(font.end(), {uint8_t(v), uint8_t(v >> 8)});
          font.push_back(styled);
          font.resize(18, 0);
          font.insert(font.end(), face, face + std::strlen(face));
          font.resize(18 + 32, 0);
          w.Raw(0x02FB, font);
          w.SelectObject(0);
          w.TextOut(60, 100, text);
          std::vector<uint8_t> bytes = w.Bytes(96, 0, 0, 200, 200);
          bytes[22 + 10] = 1;  // the font's place in the table of objects
          return Draw(bytes, 200).image;
        };
        const QImage alone = drawn(std::string(1, c)), spaced = drawn(std::string(1, c) + ' ');
        EXPECT_TRUE(alone == spaced);
        int inked = 0;
        for (int y = 0; y < 200; ++y)
          for (int x = 0; x < 200; ++x) inked += alone.pixel(x, y) != qRgb(255, 255, 255);
        if (c == '\xAD')
          EXPECT_EQ(inked, 0);
        else
          EXPECT_GT(inked, 20);
      }
    }
  }
}

// The interpreter places text by its width as it is drawn: four characters
// aligned at their centre lie about the point they are given, as they lie
// from the point 58 pixels to the left when aligned at their left end.
TEST(MetafileTest, TextIsPlacedByItsWidthAsDrawn) {
  EnsureWidgetApplication();
  using platform::testing::TWmfWriter;
  if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
    GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core, which fontconfig installs) is missing";
  // Each character is some 30 pixels wide.
  for (const auto& [align, x] : {std::pair{6, 100}, std::pair{0, 42}}) {
    SCOPED_TRACE(align);
    TWmfWriter w;
    w.SetWindowExt(200, 200);
    w.TextColor(0x000000);
    w.Font(-40, "DejaVu Sans");
    w.TextAlign(int16_t(align));
    w.TextOut(int16_t(x), 100, "HHHH");
    const TDrawn d = Draw(w.Bytes(96, 0, 0, 200, 200), 200);
    int first = 200, last = -1;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x)
        if (d.At(x, y) != 0xFFFFFFu) first = std::min(first, x), last = std::max(last, x);
    EXPECT_NEAR(first, 100 - 58 + 3, 4);
    EXPECT_NEAR(last, 100 + 58 - 3, 4);
  }
}

// A bitmap a player cannot read refuses the drawing, which would show
// without it: in the older format, a run-length coded bitmap with the whole
// of its colour table (which its interpreter reads none of), in each record
// that carries a bitmap; in an enhanced metafile, a bitmap of 7 bits a
// pixel.
TEST(MetafileTest, BitmapsThePlayersCannotReadRefuseTheDrawing) {
  using platform::testing::TEmfWriter;
  using platform::testing::TWmfWriter;
  auto header = [](int depth, uint32_t compression, uint32_t size, uint32_t colours) {
    std::vector<uint8_t> b;
    for (uint32_t v :
         {40u, 2u, 2u, 1u | uint32_t(depth) << 16, compression, size, 0u, 0u, colours, 0u})
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
  };
  // 2 x 2 pixels of colour 0 of 256, all red: two of it in each row, then
  // the end.
  std::vector<uint8_t> coded = header(8, 1, 8, 0);
  for (int i = 0; i < 256; ++i) coded.insert(coded.end(), {0, 0, 255, 0});
  coded.insert(coded.end(), {2, 0, 0, 0, 2, 0, 0, 1});
  const std::vector<std::pair<const char*, std::function<void(TWmfWriter&)>>> records = {
      {"stretched bitmap",
       [&](TWmfWriter& w) { w.StretchDib(50, 50, 100, 100, 2, 2, coded, 0x00CC0020); }},
      {"stretched transfer",
       [&](TWmfWriter& w) { w.DibStretchBlt(50, 50, 100, 100, 2, 2, coded, 0x00CC0020); }},
      {"transfer", [&](TWmfWriter& w) { w.DibBitBlt(50, 50, 2, 2, coded, 0x00CC0020); }},
      {"pattern brush",
       [&](TWmfWriter& w) {
         w.PatternBrush(coded);
         w.PatBlt(50, 50, 100, 100, 0x00F00021);
       }},
  };
  for (const auto& [name, record] : records) {
    SCOPED_TRACE(name);
    TWmfWriter w;
    w.SetWindowExt(200, 200);
    w.NullPen();
    w.SolidBrush(0xFF0000);
    w.Rectangle(0, 0, 201, 201);
    record(w);
    std::string refusal;
    try {
      DrawWmf(w);
    } catch (const EInvalidGraphic& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, metafile::kUnreadableBitmap);
  }
  std::vector<uint8_t> seven = header(7, 0, 8, 0);
  seven.resize(seven.size() + 8, 0);
  TEmfWriter e;
  e.Raw(81, {0, 0, 0, 0, 50, 50, 0, 0, 2, 2, 80, 40, 120, 8, 0, 0x00CC0020u, 100, 100}, seven);
  std::string refusal;
  try {
    DrawEnhanced(e);
  } catch (const EInvalidGraphic& ex) {
    refusal = ex.what();
  }
  EXPECT_EQ(refusal, metafile::kUnreadableBitmap);
}

// A pattern brush too short for a bitmap's header is refused as it is read:
// its interpreter took a header from whatever the record before had left in
// its buffer (a rectangle's corners here) and set aside and cleared the
// picture that stated, which for a file of a few hundred bytes took seconds.
TEST(MetafileTest, PatternBrushTooShortForItsBitmapIsRefused) {
  const std::vector<uint8_t> bytes = {
      1, 0, 9, 0, 0,    3, 24, 0,    0,    0,  0,    0,    42, 0,
      0, 0, 0, 0,                                                  // header: records of 42 words
      7, 0, 0, 0, 0x1B, 4, 60, 0,    0x6E, 10, 0xFB, 0xFF, 10, 0,  // rectangle
      5, 0, 0, 0, 0x42, 1, 0,  0xFF, 0,    0,                      // pattern brush, no bitmap
      3, 0, 0, 0, 0,    0};                                        // end
  auto draw = [&bytes] {
    TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
    TMetafile m;
    m.LoadFromStream(in);
    QImage picture;
    m.Draw(std::clamp(m.Width(), 1, 768), std::clamp(m.Height(), 1, 768), clWhite, picture);
  };
  EXPECT_THROW(draw(), EInvalidGraphic);
}

// A metafile keeping thousands of objects through thousands of records is
// refused as it is read: the interpreter's bookkeeping of each record grows
// with the objects kept. Made and deleted at once, they are read.
TEST(MetafileTest, ObjectsKeptThroughManyRecordsAreRefused) {
  using platform::testing::KeptObjectsWmf;
  const std::vector<uint8_t> kept = KeptObjectsWmf(3000, 3000),
                             deleted = KeptObjectsWmf(3000, 3000, false);
  TMetafile m;
  TReadOnlyMemoryStream in(kept.data(), int64_t(kept.size()));
  std::string refusal;
  try {
    m.LoadFromStream(in);
  } catch (const EInvalidGraphic& e) {
    refusal = e.what();
  }
  EXPECT_EQ(refusal, "Metafile keeps too many objects through its records to be played");
  TReadOnlyMemoryStream again(deleted.data(), int64_t(deleted.size()));
  EXPECT_NO_THROW(m.LoadFromStream(again));
}

namespace {

// A chart as a plotting program draws one, 640 x 480 pixels: a dotted grid
// of 2,500 dashes of a pixel, each a move and a line, and three curves of
// 100 points, in either format.
std::vector<uint8_t> DottedChart(bool enhanced) {
  platform::testing::TEmfWriter emf;
  platform::testing::TWmfWriter wmf;
  wmf.SetWindowExt(640, 480);
  emf.Pen(0xA0A0A0, 1);
  wmf.SolidPen(0xA0A0A0, 1);
  auto dash = [&](int32_t x, int32_t y, int32_t dx, int32_t dy) {
    emf.MoveTo(x, y), emf.LineTo(x + dx, y + dy);
    wmf.Record(0x0214, {int16_t(y), int16_t(x)});
    wmf.Record(0x0213, {int16_t(y + dy), int16_t(x + dx)});
  };
  for (int line = 0; line < 10; ++line)
    for (int i = 0; i < 125; ++i) {
      dash(40 + i * 5, 40 + line * 44, 1, 0);
      dash(40 + line * 64, 40 + i * 4, 0, 1);
    }
  emf.Pen(0x0000FF, 2);
  wmf.SolidPen(0x0000FF, 2);
  for (int curve = 0; curve < 3; ++curve) {
    std::vector<std::pair<int16_t, int16_t>> points;
    for (int i = 0; i < 100; ++i)
      points.emplace_back(int16_t(40 + i * 6), int16_t(240 + 180 * std::sin(i * 0.1 + curve)));
    emf.Polyline16(points);
    wmf.Polyline(points);
  }
  // 640 x 480 pixels: the enhanced writer's device has 4 pixels a
  // millimetre, the older format's window 96 units an inch.
  return enhanced ? emf.Bytes(16000, 12000) : wmf.Bytes(96, 0, 0, 640, 480);
}

}  // namespace

// A chart of thousands of small records is drawn at its own size and as
// thumbnails down to 32 pixels wide, in either player: a dash is priced by
// the pixels along it and its ends, and the records' own costs by the room
// the file's bytes give, whatever the picture's size.
TEST(MetafileTest, AChartOfThousandsOfSmallRecordsIsDrawnAtEverySize) {
  for (const bool enhanced : {true, false}) {
    const std::vector<uint8_t> bytes = DottedChart(enhanced);
    TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
    TMetafile m;
    m.LoadFromStream(in);
    for (const int wide : {m.Width(), 640, 256, 100, 32}) {
      SCOPED_TRACE(::testing::Message() << (enhanced ? "enhanced " : "older ") << wide);
      QImage image;
      EXPECT_NO_THROW(m.Draw(wide, wide * 3 / 4, clWhite, image));
      if (wide != 640) continue;
      EXPECT_NE(image.pixel(40, 40), qRgb(255, 255, 255));                    // a dash
      EXPECT_EQ(image.pixel(42, 42), qRgb(255, 255, 255));                    // between them
      EXPECT_EQ(qRed(image.pixel(40, int(240 + 180 * std::sin(1.0)))), 255);  // a curve
    }
  }
}

// A drawing of 528 long lines a pixel wide, each exclusive-ored over the
// picture, 654 x 654 pixels with a mapping that scales 2193 units to 657
// pixels, as an office suite draws a moire: drawn at its own size and at
// every size down to a thumbnail, its lines counted by the pixels they
// step along.
TEST(MetafileTest, AnExclusiveOrDrawingOfLongLinesIsDrawnAtEverySize) {
  platform::testing::TEmfWriter w;
  w.SetMapMode(8);
  w.SetWindowExt(2193, 2193);
  w.SetViewportExt(657, 657);
  w.Pen(0xFFFFFF, 1);
  w.SetRop2(7);  // exclusive or
  for (int i = 0; i < 264; ++i) {
    const int32_t at = i * 2193 / 264;
    w.MoveTo(0, at);
    w.LineTo(2193, 2193 - at);
    w.MoveTo(at, 0);
    w.LineTo(2193 - at, 2193);
  }
  // 654 pixels at 96 an inch, in hundredths of a millimetre.
  const std::vector<uint8_t> bytes = w.Bytes(17304, 17304);
  TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
  TMetafile m;
  m.LoadFromStream(in);
  ASSERT_EQ(m.Width(), 654);
  for (const int wide : {654, 600, 400, 256, 200, 100, 64, 32}) {
    SCOPED_TRACE(wide);
    QImage image;
    ASSERT_NO_THROW(m.Draw(wide, wide, clWhite, image));
    int64_t drawn = 0;
    for (int y = 0; y < wide; ++y)
      for (int x = 0; x < wide; ++x) drawn += image.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(drawn, int64_t(wide) * wide / 20);
  }
}

// The clip records of a metafile: the clip cut to a rectangle and squares
// taken out of it, then a rectangle drawn through it, which paints around
// the squares (the pixels whose centres they hold left as they were). The
// interpreter works the clip out anew for each record, walking all its
// rectangles; 6,000 such records (84 KB), whose clip would come to
// thousands of rectangles, are refused as the file is read, by what they
// can cost it at most, before it plays any of them.
TEST(MetafileTest, ClipRecordsOfAMetafileAreDrawnAndBoundedByWhatTheyCost) {
  using platform::testing::ClipRecordsWmf;
  using platform::testing::ClipSquare;
  constexpr int kCount = 20, kSide = 600;
  const TDrawn d = Draw(ClipRecordsWmf(kCount, kSide), kSide);
  const auto pixel = [](int units) { return units * kSide / 6000; };
  for (const int i : {0, 7, kCount - 1}) {
    SCOPED_TRACE(i);
    const auto [left, top, square] = ClipSquare(i, kCount);
    EXPECT_EQ(d.At(pixel(left + square / 2), pixel(top + square / 2)), 0xFFFFFFu);
    EXPECT_EQ(d.At(pixel(left + square * 3 / 2), pixel(top + square * 3 / 2)), 0x0000FFu);
  }
  const std::vector<uint8_t> many = ClipRecordsWmf(3000, 6002);
  EXPECT_LE(many.size(), 85000u);
  TReadOnlyMemoryStream in(many.data(), int64_t(many.size()));
  TMetafile m;
  EXPECT_THROW(m.LoadFromStream(in), EInvalidGraphic);
}

// A chart's markers written as thousands of polygon sets of one triangle
// are drawn as the same triangles written as polygons, at its own size and
// as a thumbnail; a set of a square with a square inside it leaves the
// inner one empty, by the alternate fill.
TEST(MetafileTest, PolygonSetsAreDrawnAsTheirPolygons) {
  using platform::testing::PolyPolygonWmfRecords;
  for (const int size : {1000, 100}) {
    SCOPED_TRACE(size);
    const TDrawn sets = Draw(PolyPolygonWmfRecords(16000, 1000), size);
    const TDrawn polygons = Draw(PolyPolygonWmfRecords(16000, 1000, true), size);
    EXPECT_EQ(sets.image, polygons.image);
    EXPECT_EQ(sets.At(0, 0), 0u);  // the first triangle's corner
  }
  platform::testing::TWmfWriter w;
  w.NullPen();
  w.SolidBrush(0x0000FF);
  w.Record(0x0538,
           {2, 4, 4, 20, 20, 180, 20, 180, 180, 20, 180, 60, 60, 140, 60, 140, 140, 60, 140});
  const TDrawn d = DrawWmf(w);
  EXPECT_EQ(d.At(40, 40), 0x0000FFu);
  EXPECT_EQ(d.At(100, 100), 0xFFFFFFu);
  // Without a frame, a set reaches as far as its polygons (and half its
  // pen past them); one with a polygon of two points draws nothing and
  // reaches nowhere.
  const auto natural = [](uint16_t function, std::initializer_list<int16_t> params) {
    platform::testing::TWmfWriter w;
    w.SolidPen(0x000000, 40);
    w.Record(0x0324, {3, 0, 0, 100, 0, 0, 100});
    if (params.size() > 0) w.Record(function, params);
    const std::vector<uint8_t> bytes = w.Bytes();
    TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
    TMetafile m;
    m.LoadFromStream(in);
    return std::pair{m.Width(), m.Height()};
  };
  EXPECT_EQ(natural(0x0538, {1, 3, 500, 300, 600, 300, 500, 400}),
            natural(0x0324, {3, 500, 300, 600, 300, 500, 400}));
  EXPECT_EQ(natural(0x0538, {2, 3, 2, 500, 300, 600, 300, 500, 400, 700, 500, 800, 500}),
            natural(0x0324, {}));
}

// What a line costs follows what it draws, at any size: a line of a pixel
// the pixels it steps along (a line along a row or a column the rows of
// the band it covers), a wide one the rows and pixels of its outline, and
// the record's own cost; never its box.
TEST(MetafileTest, ALinesPriceFollowsItsLengthAndItsPen) {
  using platform::testing::TEmfWriter;
  struct TCase {
    const char* name;
    int32_t width;  // of the pen, in pixels
    std::vector<std::pair<int16_t, int16_t>> points;
    int64_t least, most;
  };
  const int64_t record = metafile::kRecordWork;
  const std::vector<TCase> cases = {
      {"dash of a pixel", 1, {{100, 100}, {101, 100}}, record, record + 2048},
      {"horizontal line", 1, {{50, 100}, {350, 100}}, record + 300, record + 2048 + 2 * 400},
      {"vertical line", 1, {{100, 50}, {100, 350}}, record + 300, record + 2048 + 302 * 64},
      {"slanted line", 1, {{50, 50}, {350, 150}}, record + 300, record + 2048 + 302 * 64},
      {"wide line",
       20,
       {{50, 100}, {350, 100}},
       record + 300 * 20,
       record + 2048 + 22 * (300 + 512)},
      // A square's outline: its four sides stepped along, whatever its box.
      {"square",
       1,
       {{100, 100}, {300, 100}, {300, 300}, {100, 300}, {100, 100}},
       record + 800,
       record + 2048 + 804 * 64},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEmfWriter w;
    w.Pen(0xFF0000, c.width, 0x2000);  // mitred
    w.Raw(58, {10});                   // up to 10 widths
    w.Polyline16(c.points);
    const int64_t before = metafile::PixelsWorked();
    // 400 x 400 pixels, one a unit.
    Draw(w.Bytes(10000, 10000), 400);
    const int64_t worked = metafile::PixelsWorked() - before;
    EXPECT_GE(worked, c.least);
    EXPECT_LE(worked, c.most);
  }
}

// Each record drawn costs its own work besides the pixels it can cover: a
// thousand records that fall off the picture count a thousand times that,
// in either player, whatever they draw; a thousand pixels on it, their rows
// besides.
TEST(MetafileTest, EachRecordDrawnCostsItsOwnWork) {
  using platform::testing::TEmfWriter;
  using platform::testing::TWmfWriter;
  constexpr int kRecords = 1000;
  struct TCase {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    int64_t each = metafile::kRecordWork;
  };
  auto enhanced = [](std::function<void(TEmfWriter&)> once) {
    return [once] {
      TEmfWriter w;
      w.Brush(0x0000FF);
      for (int i = 0; i < kRecords; ++i) once(w);
      return w.Bytes(5000, 5000);
    };
  };
  auto older = [](std::function<void(TWmfWriter&)> once) {
    return [once] {
      TWmfWriter w;
      w.SetWindowExt(200, 200);
      w.SolidBrush(0x0000FF);
      for (int i = 0; i < kRecords; ++i) once(w);
      return w.Bytes(96, 0, 0, 200, 200);
    };
  };
  const std::vector<TCase> cases = {
      {"rectangle", enhanced([](TEmfWriter& w) { w.Rectangle(-500, -500, -400, -400); })},
      {"pixel", enhanced([](TEmfWriter& w) {
         w.Raw(15, {uint32_t(-500), uint32_t(-500), 0});
       })},
      {"flood fill", enhanced([](TEmfWriter& w) { w.FloodFill(-500, -500, 0, 0); })},
      {"shaded rectangle", enhanced([](TEmfWriter& w) {
         w.Raw(118, {0, 0, 0, 0, 2, 1, 0, uint32_t(-500), uint32_t(-500), 0, 0, uint32_t(-400),
                     uint32_t(-400), 0, 0, 0, 1});
       })},
      {"transfer",
       enhanced([](TEmfWriter& w) { w.BitBlt(-500, -500, 10, 10, 0x00CC0020u, 1, 1, {0xFF}); })},
      {"blended bitmap",
       enhanced([](TEmfWriter& w) { w.AlphaBlend(-500, -500, 10, 10, 0xFF0000FFu); })},
      {"rectangle of a metafile",
       older([](TWmfWriter& w) { w.Rectangle(-500, -500, -400, -400); })},
      {"flood fill of a metafile", older([](TWmfWriter& w) { w.ExtFloodFill(-500, -500, 0, 1); })},
      {"pattern fill of a metafile",
       older([](TWmfWriter& w) { w.PatBlt(-500, -500, 10, 10, 0x00F00021); })},
      {"pixel of a metafile", older([](TWmfWriter& w) {
         w.Record(0x041F, {0xFF, 0, 100, 100});
       }),
       metafile::kRecordWork + metafile::kPaintedRowWork},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = c.bytes();
    const int64_t before = metafile::PixelsWorked();
    Draw(bytes, 200);
    EXPECT_GE(metafile::PixelsWorked() - before, kRecords * c.each);
  }
}

// A metafile may delete a brush that the device context holds, or a state
// of it saved holds, and make a pen in its place of the table, as an office
// suite's drawings do: drawing goes on with the brush, as the system draws,
// whatever was made in its place (a pen drawing nothing, whose numbers
// would make a brush of a pattern of no pixels).
TEST(MetafileTest, ADeletedObjectAStateHoldsIsDrawnWithUntilLetGo) {
  using platform::testing::TWmfWriter;
  constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;  // red low
  TWmfWriter w;
  w.SetWindowExt(200, 200);
  w.NullPen();           // place 0
  w.SolidBrush(kRed);    // place 1
  w.Record(0x001E, {});  // saved, holding the red brush
  w.SolidBrush(kBlue);   // place 2
  w.DeleteObject(1);
  w.Record(0x02FA, {5, 0, 0, 0, 0});  // in the red brush's place
  // Deleted while it is drawn with, and a pen made in its place.
  w.DeleteObject(2);
  w.Record(0x02FA, {5, 0, 0, 0, 0});
  w.Rectangle(100, 0, 201, 201);
  w.Record(0x0127, {-1});  // the red brush again
  w.Rectangle(0, 0, 100, 201);
  // Once no state holds the brushes, their places take new objects.
  w.SolidBrush(kBlue);
  w.Rectangle(0, 150, 201, 201);
  const TDrawn d = DrawWmf(w);
  EXPECT_EQ(d.At(50, 100), kRed);
  EXPECT_EQ(d.At(150, 100), kBlue);
  EXPECT_EQ(d.At(100, 175), kBlue);
}

namespace {

// A picture of Width x Height pixels of one colour (of one index, for a
// picture of a bit a pixel) as a JPEG file of high quality or a PNG file
// packed tightly.
std::vector<uint8_t> PictureFileOf(const char* format, int width, int height, QRgb colour,
                                   QImage::Format depth = QImage::Format_RGB32) {
  QImage plain(width, height, depth);
  plain.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(plain.save(&buffer, format, std::string(format) == "PNG" ? 0 : 95));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Sets a reader of such files for the test, over the toolkit's own (the
// imaging library's are tested with it), and counts the pictures decoded.
class TTestPictureReader {
 public:
  TTestPictureReader() {
    SetMetafilePictureReader([this](TMetafilePicture kind, const uint8_t* data, size_t size,
                                    const std::function<void(int, int)>& accept) {
      QImageReader reader;
      QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
      QBuffer buffer(&bytes);
      reader.setDevice(&buffer);
      reader.setFormat(kind == TMetafilePicture::Jpeg ? "jpeg" : "png");
      const QSize s = reader.size();
      accept(s.width(), s.height());
      ++decoded;
      return reader.read();
    });
  }
  ~TTestPictureReader() { SetMetafilePictureReader(nullptr); }
  int decoded = 0;
};

}  // namespace

// A bitmap held as a JPEG or PNG file is read by the reader set for such
// files, and drawn; without one, or when the file is not of the size its
// header gives, the drawing is refused. Its pixels are counted before they
// are decoded: as many as the largest bitmap has are drawn at any size, a
// second such picture is refused without being decoded.
TEST(MetafileTest, JpegAndPngBitmapsAreReadByTheReaderSetAndCounted) {
  using platform::testing::TEmfWriter;
  constexpr QRgb kGreen = 0x00C000;
  auto drawing = [](const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& files, int w,
                    int h) {
    TEmfWriter e;
    for (size_t i = 0; i < files.size(); ++i)
      e.StretchPictureFile(int32_t(i) * 20, 0, 20, 200, w, h, files[i].first, files[i].second);
    return e.Bytes(5000, 5000);
  };
  const std::vector<uint8_t> jpeg = PictureFileOf("JPEG", 40, 30, kGreen);
  const std::vector<uint8_t> png = PictureFileOf("PNG", 40, 30, kGreen);
  const std::vector<uint8_t> both = drawing({{4, jpeg}, {5, png}}, 40, 30);
  {
    std::string refusal;
    try {
      Draw(both, 200);
    } catch (const EInvalidGraphic& e) {
      refusal = e.what();
    }
    EXPECT_NE(refusal.find("no reader"), std::string::npos) << refusal;
  }
  TTestPictureReader reader;
  const TDrawn d = Draw(both, 200);
  for (const int x : {10, 30}) {
    const QRgb p = d.image.pixel(x, 100);
    EXPECT_LT(qRed(p), 30);
    EXPECT_GT(qGreen(p), 170);
    EXPECT_LT(qBlue(p), 30);
  }
  EXPECT_EQ(reader.decoded, 2);
  EXPECT_THROW(Draw(drawing({{5, png}}, 40, 31), 200), EInvalidGraphic);
  // Of a bit a pixel, as no pixel of it is looked at: made and decoded at
  // 32 bits, a picture this large took seconds each time.
  const std::vector<uint8_t> largest = PictureFileOf("PNG", 4096, 4096, 1, QImage::Format_Mono);
  reader.decoded = 0;
  Draw(drawing({{5, largest}}, 4096, 4096), 32);
  EXPECT_EQ(reader.decoded, 1);
  reader.decoded = 0;
  std::string refusal;
  try {
    Draw(drawing({{5, largest}, {5, largest}}, 4096, 4096), 32);
  } catch (const EInvalidGraphic& e) {
    refusal = e.what();
  }
  EXPECT_EQ(refusal, metafile::kTooMuchWork);
  EXPECT_EQ(reader.decoded, 1);
}
