// What the metafile players paint within a clip of many rectangles (every
// kind of record, pixel for pixel as without the clip where it lets them
// through, nothing elsewhere), what setting such a clip again costs, and a
// drawing stopped by its caller, between records and within a long one.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QRegion>

#include "platform/Forms.h"
#include "platform/Metafile.h"
#include "platform/Metafile_p.h"
#include "platform/tests/CraftedMetafiles.h"
#include "platform/tests/EmfWriter.h"
#include "platform/tests/WmfWriter.h"

using namespace platform;
using platform::testing::LoadedMetafile;
using platform::testing::TEmfWriter;
using platform::testing::TWmfWriter;

namespace {

QImage Drawn(const std::vector<uint8_t>& bytes, int side, const TMetafileProgress& progress = {}) {
  QImage image;
  LoadedMetafile(bytes).Draw(side, side, clWhite, image, progress);
  return image;
}

constexpr int kSide = 400;

// Columns 4 pixels wide, 6 apart, down the picture: a region of 40
// rectangles in one band.
std::vector<std::array<int32_t, 4>> Columns() {
  std::vector<std::array<int32_t, 4>> rects;
  for (int32_t x = 3; x < kSide; x += 10) rects.push_back({x, 0, x + 4, kSide});
  return rects;
}

// The pixels of Clipped where the clip (its pixels black in Clip) holds
// them are those of Whole, and elsewhere white: within Tolerance levels of
// a channel, which the lines the painter steps along within each rectangle
// of the clip in turn may take at the rectangles' edges.
void ExpectWithinTheClip(const QImage& whole, const QImage& clipped, const QImage& clip,
                         int tolerance) {
  int largest = 0, painted = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const bool in = clip.pixel(x, y) == qRgb(0, 0, 0);
      const QRgb want = in ? whole.pixel(x, y) : qRgb(255, 255, 255);
      const QRgb got = clipped.pixel(x, y);
      largest =
          std::max({largest, std::abs(qRed(want) - qRed(got)), std::abs(qGreen(want) - qGreen(got)),
                    std::abs(qBlue(want) - qBlue(got))});
      painted += in && got != qRgb(255, 255, 255);
    }
  EXPECT_LE(largest, tolerance);
  // Something of it shows.
  EXPECT_GT(painted, 0);
}

}  // namespace

// Every record the painter or the players' own code paints, through a clip
// of columns and through one made of an ellipse's path (a band of its own
// for each row), lands where the clip lets it and nowhere else.
TEST(MetafileClip, EveryRecordPaintsWithinAClipOfManyRectangles) {
  EnsureWidgetApplication();
  struct TRecordKind {
    const char* name;
    std::function<void(TEmfWriter&)> draw;
    int tolerance = 0;
  };
  const TRecordKind kinds[] = {
      {"thin lines",
       [](TEmfWriter& w) {
         w.Pen(0xFF0000, 0);
         for (int i = 0; i < 8; ++i) {
           w.MoveTo(10 + i * 7, 5);
           w.LineTo(390 - i * 30, 395);
         }
         w.MoveTo(0, 200);
         w.LineTo(400, 201);
       },
       3},
      {"lines exclusive-ored",
       [](TEmfWriter& w) {
         w.SetRop2(7);
         w.Pen(0x00FF00, 0);
         for (int i = 0; i < 8; ++i) {
           w.MoveTo(5, 10 + i * 40);
           w.LineTo(395, 30 + i * 40);
         }
       },
       3},
      {"a wide line and a hatched ellipse",
       [](TEmfWriter& w) {
         w.Pen(0x800080, 9);
         w.Brush(0x008000, 2, 3);
         w.Ellipse(20, 30, 380, 370);
       }},
      {"pixels",
       [](TEmfWriter& w) {
         for (int i = 0; i < 400; i += 3) w.Raw(15, {uint32_t(i), uint32_t(i / 2), 0x0000FFu});
       }},
      {"a text's box",
       [](TEmfWriter& w) {
         w.BkColor(0x00A0FF);
         w.SmallTextOut(0, 0, 0x2, {15, 25, 385, 300}, u"");
       }},
      {"a shaded rectangle",
       [](TEmfWriter& w) {
         // Red at one corner, green at the other, 16 bits a channel.
         w.Raw(118, {0, 0, 0, 0, 2, 1, 0, 10, 10, 0xFF00, 0, 390, 390, 0xFF000000u, 0, 0, 1});
       },
       1},
      {"a shaded triangle",
       [](TEmfWriter& w) {
         w.ShadedTriangle({{{0, 0}, {400, 50}, {100, 400}}}, {0x0000FF, 0x00FF00, 0xFF0000});
       }},
      {"a bitmap blended", [](TEmfWriter& w) { w.AlphaBlend(30, 20, 340, 350, 0x80FF2000u); }},
      {"a bitmap transferred",
       [](TEmfWriter& w) {
         w.BitBlt(40, 40, 300, 300, 0x00CC0020u, 2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0}, 0, 0, 2,
                  2);
       }},
      {"a flood fill",
       [](TEmfWriter& w) {
         w.Brush(0xC08000);
         w.FloodFill(200, 200, 0xFFFFFF, 1);
       }},
  };
  const auto clips = std::vector<std::pair<const char*, std::function<void(TEmfWriter&)>>>{
      {"columns", [](TEmfWriter& w) { w.ClipRegion(Columns(), 5); }},
      {"an ellipse's path",
       [](TEmfWriter& w) {
         w.BeginPath();
         w.Ellipse(50, 20, 350, 380);
         w.EndPath();
         w.SelectClipPath(5);
       }},
  };
  for (const auto& [clipName, clip] : clips) {
    // The clip as the players make it: the drawing of a fill through it.
    TEmfWriter mask;
    clip(mask);
    mask.Brush(0);
    mask.Rectangle(-10, -10, kSide + 10, kSide + 10);
    const QImage masked = Drawn(platform::testing::CraftedBytes(mask, kSide), kSide);
    for (const TRecordKind& kind : kinds) {
      SCOPED_TRACE(::testing::Message() << kind.name << " through " << clipName);
      TEmfWriter whole, clipped;
      clip(clipped);
      kind.draw(whole);
      kind.draw(clipped);
      ExpectWithinTheClip(Drawn(platform::testing::CraftedBytes(whole, kSide), kSide),
                          Drawn(platform::testing::CraftedBytes(clipped, kSide), kSide), masked,
                          kind.tolerance);
    }
  }
}

// What the painter paints through a clip of several rectangles it paints
// with a clip of one rectangle at most, and the pixels are those the
// painter gives clipped to the whole region: a rectangle at a time for a
// clip of a few tall rectangles, a band of rows at a time for one of a
// band a row; each time counted.
TEST(MetafileClip, ThePainterIsGivenARectangleAtATime) {
  std::vector<QRect> columnRects, rowRects;
  for (int x = 3; x < kSide; x += 10) columnRects.emplace_back(x, 0, 4, kSide);
  for (int y = 0; y < kSide; ++y) rowRects.emplace_back(y / 2, y, kSide - y, 1);
  QRegion columns, rows;
  columns.setRects(columnRects.data(), int(columnRects.size()));
  rows.setRects(rowRects.data(), int(rowRects.size()));
  for (const QRegion* clip : {&columns, &rows}) {
    SCOPED_TRACE(clip == &columns ? "columns" : "rows");
    QImage painters(kSide, kSide, QImage::Format_RGB32), ours(kSide, kSide, QImage::Format_RGB32);
    painters.fill(Qt::white);
    ours.fill(Qt::white);
    const auto lines = [](QPainter& p) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(QColor(200, 20, 60), 0));
      for (int i = 0; i < 12; ++i)
        p.drawLine(QPointF(3.3 + i * 31, 1.7), QPointF(396.1 - i * 17, 398.2));
    };
    {
      QPainter p(&painters);
      p.setClipRegion(*clip);
      lines(p);
    }
    QPainter p(&ours);
    int64_t worked = 0;
    int paintings = 0, largest = 0;
    // Painting the rows' many rectangles one by one costs more than the
    // bands' pixels.
    const int64_t pass = clip == &columns ? 100 : 10000;
    metafile::PaintThrough(
        p, ours, clip, ours.rect(), pass, [&](int64_t w) { worked += w; },
        [&] {
          ++paintings;
          largest = std::max(largest, p.clipRegion().rectCount());
          lines(p);
        });
    EXPECT_EQ(largest, 1);
    EXPECT_FALSE(p.hasClipping());
    EXPECT_GE(worked, paintings * (metafile::kClipPassWork + pass));
    int differ = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const QRgb a = painters.pixel(x, y), b = ours.pixel(x, y);
        differ += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                            std::abs(qBlue(a) - qBlue(b))}) > 3;
      }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(paintings, clip == &columns ? 40 : 1);
  }
}

// Moving a clip of many rectangles costs its rectangles each time, however
// little it moves.
TEST(MetafileClip, MovingAClipCostsItsRectanglesEachTime) {
  const auto work = [](int moves) {
    const int64_t before = metafile::PixelsWorked();
    Drawn(platform::testing::CraftedBytes(platform::testing::ReappliedClip(2000, moves, false),
                                          kSide),
          kSide);
    return metafile::PixelsWorked() - before;
  };
  EXPECT_GE(work(20) - work(10), 10 * 2000 * metafile::kClipRectWork);
}

// A drawing asks between records, and within a record as its work is
// counted, whether to stop: stopped, it raises EAbort having done little
// more. Of a file of many records, stopped half-way, about half their work
// is done; of one record long in the making, a few askings' work.
TEST(MetafileStop, ADrawingStopsWhenItsCallerSaysSo) {
  const auto markers = [] {
    TEmfWriter w;
    w.Brush(0x0000FF);
    for (int i = 0; i < 3000; ++i) {
      const int32_t x = i * 7919 % 380, y = i * 104729 % 380;
      w.Ellipse(x, y, x + 20, y + 20);
    }
    return platform::testing::CraftedBytes(w, kSide);
  };
  // One polygon of 250 points zig-zagging down a picture 1200 pixels a
  // side and up again.
  constexpr uint32_t kLarge = 1200, kPoints = 250;
  const auto zigzag = [] {
    TEmfWriter w;
    w.Pen(0, 0, 5);
    w.Brush(0x000000);
    std::vector<uint32_t> v = {0, 0, kLarge, kLarge, kPoints};
    for (uint32_t i = 0; i < kPoints; ++i)
      v.insert(v.end(), {i * kLarge / kPoints, i % 2 ? kLarge : 0u});
    w.Raw(3, v);
    return platform::testing::CraftedBytes(w, int32_t(kLarge));
  };
  struct TCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int side;
    bool withinARecord;
  };
  const TCase cases[] = {
      {"records of an enhanced metafile", markers(), kSide, false},
      {"records of a metafile", platform::testing::PolyPolygonWmfRecords(6000, kSide), kSide,
       false},
      {"one long record of an enhanced metafile", zigzag(), kLarge, true},
      {"one long record of a metafile",
       platform::testing::ZigZagWmfPolygon(int(kPoints), int32_t(kLarge)), kLarge, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t before = metafile::PixelsWorked();
    std::vector<int> told;
    EXPECT_NO_THROW(Drawn(c.bytes, c.side, [&](int percent) {
      told.push_back(percent);
      return false;
    }));
    const int64_t whole = metafile::PixelsWorked() - before;
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_GE(told.front(), 0);
    EXPECT_LE(told.back(), 100);
    before = metafile::PixelsWorked();
    // Within the record, told to stop at the first asking after its work
    // has begun.
    EXPECT_THROW(Drawn(c.bytes, c.side,
                       [&](int percent) {
                         return c.withinARecord ? metafile::PixelsWorked() > before : percent >= 50;
                       }),
                 EAbort);
    const int64_t done = metafile::PixelsWorked() - before;
    if (c.withinARecord) {
      EXPECT_GT(whole, 6 * metafile::TWork::kHeedWork);
      EXPECT_LE(done, 2 * metafile::TWork::kHeedWork);
    } else {
      EXPECT_GT(done, whole / 4);
      EXPECT_LT(done, whole * 3 / 5);
    }
  }
}

// Reading a metafile of the older format, walked and scanned record by
// record before anything is drawn, stops as well when its caller says so,
// the metafile held before kept.
TEST(MetafileStop, ReadingAMetafileStopsWhenItsCallerSaysSo) {
  const std::vector<uint8_t> bytes = platform::testing::PolyPolygonWmfRecords(100000, kSide);
  int asked = 0;
  {
    TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
    TMetafile m;
    m.LoadFromStream(in, [&](int) {
      ++asked;
      return false;
    });
  }
  // Asked every few thousand records of each walk over them.
  EXPECT_GE(asked, 2 * (100000 / 4096));
  TMetafile m = LoadedMetafile(platform::testing::PolyPolygonWmfRecords(10, 123));
  const int wide = m.Width();
  TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
  int told = 0;
  EXPECT_THROW(m.LoadFromStream(in, [&](int) { return ++told > asked / 2; }), EAbort);
  EXPECT_EQ(told, asked / 2 + 1);
  EXPECT_EQ(m.Width(), wide);
}
