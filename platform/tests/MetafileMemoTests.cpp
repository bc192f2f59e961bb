// The memo a drawing keeps of what its figures worked out, given to the
// next drawing of the same file at the same size: that drawing's pixels and
// work are those it has drawn alone, over another background, within a
// clip or not, in either format; a file or a size that differs is worked
// out again; and what the memo keeps stays within its room.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <QImage>
#include <QPainter>

#include "platform/Forms.h"
#include "platform/Metafile.h"
#include "platform/Metafile_p.h"
#include "platform/tests/CraftedMetafiles.h"
#include "platform/tests/EmfWriter.h"
#include "platform/tests/WmfWriter.h"

using namespace platform;
using platform::metafile::PixelsWorked;
using platform::metafile::TFigureMemo;
using platform::testing::LoadedMetafile;
using platform::testing::TEmfWriter;
using platform::testing::TWmfWriter;

namespace {

// A number from 0 to N - 1 of a fixed sequence.
int32_t Random(uint32_t& state, int32_t n) {
  state = state * 1664525u + 1013904223u;
  return int32_t((state >> 8) % uint32_t(n));
}

// A chart of Count round markers, each filled and outlined by a thin pen
// with a short line through it, among rectangles, slanted lines, polygons
// filled by either rule and a thick outline: logical units a hundredth of
// a device pixel, so that they lie anywhere within a pixel. From the
// second third on they are drawn within a clip of columns, and from the
// last third within one rectangle.
// With Page, a rectangle in a plain colour covers the whole page first.
std::vector<uint8_t> EmfChart(int count, uint32_t seed, bool page = false) {
  TEmfWriter w;
  w.SetMapMode(8);
  w.SetWindowExt(40000, 32000);
  w.SetViewportExt(400, 320);
  if (page) {
    w.Brush(0xF0E0D0);
    w.Pen(0, 0, 5);
    w.Rectangle(-100, -100, 40100, 32100);
  }
  uint32_t state = seed;
  std::vector<std::array<int32_t, 4>> columns;
  for (int32_t x = 0; x < 400; x += 25) columns.push_back({x, 0, x + 15, 320});
  for (int i = 0; i < count; ++i) {
    if (i == count / 3) w.ClipRegion(columns, 5);
    if (i == 2 * count / 3) w.ClipRegion({{30, 20, 350, 300}}, 5);
    const int32_t x = Random(state, 38000), y = Random(state, 30000), r = 300 + Random(state, 900);
    const uint32_t colour = uint32_t(Random(state, 0xFFFFFF));
    w.Brush(colour);
    w.Pen(colour ^ 0x808080, 50);
    w.Ellipse(x, y, x + r, y + r);
    w.MoveTo(x + r / 2, y + r / 2);
    w.LineTo(x + r / 2 + 1, y + r / 2);
    switch (i % 5) {
      case 0:
        w.Rectangle(x, y, x + 2 * r, y + r / 3);
        break;
      case 1:
        w.Polyline16(
            {{int16_t(x / 2), int16_t(y / 2)}, {int16_t(x / 2 + r), int16_t(y / 2 + 3 * r)}});
        break;
      case 2: {
        // A star, its middle filled by one rule and not the other.
        w.SetPolyFillMode(i % 2 + 1);
        const double cx = x * 0.75 + 2 * r, cy = y * 0.75 + 2 * r;
        std::vector<std::pair<int16_t, int16_t>> star;
        for (int k = 0; k < 5; ++k) {
          const double a = k * 4 * M_PI / 5;
          star.emplace_back(int16_t(cx + 2 * r * std::sin(a)), int16_t(cy - 2 * r * std::cos(a)));
        }
        w.Polygon16(star);
        break;
      }
      case 3:
        w.Pen(colour, 400);
        w.Ellipse(x, y, x + 3 * r, y + 2 * r);
        break;
      default:
        break;
    }
  }
  return w.Bytes(10000, 8000);
}

// The same of the older format: markers, rectangles and lines, from the
// second half on within a rectangle with a hole.
std::vector<uint8_t> WmfChart(int count, uint32_t seed, bool page = false) {
  TWmfWriter w;
  w.SetWindowExt(20000, 16000);
  if (page) {
    w.SolidBrush(0xF0E0D0);
    w.NullPen();
    w.Rectangle(-100, -100, 20100, 16100);
  }
  uint32_t state = seed;
  for (int i = 0; i < count; ++i) {
    if (i == count / 2) {
      w.Record(0x0416, {14000, 18000, 1000, 2000});  // the clip, a rectangle
      w.Record(0x0415, {9000, 11000, 5000, 6000});   // less one
    }
    const auto x = int16_t(Random(state, 19000)), y = int16_t(Random(state, 15000));
    const auto r = int16_t(150 + Random(state, 450));
    const uint32_t colour = uint32_t(Random(state, 0xFFFFFF));
    w.SolidBrush(colour);
    w.SolidPen(colour ^ 0x808080, 20);
    w.Ellipse(x, y, int16_t(x + r), int16_t(y + r));
    if (i % 3 == 0) w.Rectangle(x, y, int16_t(x + 2 * r), int16_t(y + r / 3));
    if (i % 3 == 1) w.Polyline({{x, y}, {int16_t(x + r), int16_t(y + 3 * r)}});
  }
  return w.Bytes(2000, 0, 0, 20000, 16000);
}

// A drawing and the work it counted.
struct TDrawing {
  QImage image;
  int64_t work = 0;
};
TDrawing DrawnWithMemo(const TMetafile& m, int width, int height, TColor background,
                       TMetafileMemo* memo = nullptr) {
  TDrawing d;
  const int64_t before = PixelsWorked();
  m.Draw(width, height, background, d.image, {}, memo);
  d.work = PixelsWorked() - before;
  return d;
}

// What the alpha pass of a picture is drawn over.
constexpr TColor kAlphaKey = 0x010203;

void ExpectAlike(const TDrawing& got, const TDrawing& want) {
  EXPECT_TRUE(got.image == want.image);
  EXPECT_EQ(got.work, want.work);
}

}  // namespace

// Drawn twice over two backgrounds through one memo, as a picture is read
// with its alpha channel, the second drawing lays what the first worked
// out, and neither drawing differs, by a pixel or a unit of work, from the
// same drawing without the memo.
TEST(MetafileMemo, TheSecondDrawingLaysWhatTheFirstWorkedOut) {
  const std::pair<const char*, std::vector<uint8_t>> charts[] = {
      {"enhanced", EmfChart(240, 1)},
      {"older", WmfChart(150, 1)},
  };
  for (const auto& [name, bytes] : charts) {
    SCOPED_TRACE(name);
    const TMetafile m = LoadedMetafile(bytes);
    const int w = 600, h = 480;
    const TDrawing keyAlone = DrawnWithMemo(m, w, h, kAlphaKey),
                   alone = DrawnWithMemo(m, w, h, clWhite);
    TMetafileMemo memo;
    ExpectAlike(DrawnWithMemo(m, w, h, kAlphaKey, &memo), keyAlone);
    ExpectAlike(DrawnWithMemo(m, w, h, clWhite, &memo), alone);
    // And a third time, again.
    ExpectAlike(DrawnWithMemo(m, w, h, clWhite, &memo), alone);
  }
}

// A drawing that covers its page first with a plain colour is the same
// over any background, and says so through its memo, which keeps nothing
// more: a drawing given the memo after it still draws as one alone. One
// that does not cover its page says nothing of the kind.
TEST(MetafileMemo, ADrawingThatCoversItsPageSaysItHidesItsBackground) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool hides;
  } charts[] = {
      {"enhanced, its page covered", EmfChart(240, 1, true), true},
      {"older, its page covered", WmfChart(150, 1, true), true},
      {"enhanced", EmfChart(240, 1), false},
      {"older", WmfChart(150, 1), false},
  };
  for (const auto& c : charts) {
    SCOPED_TRACE(c.name);
    const TMetafile m = LoadedMetafile(c.bytes);
    const int w = 600, h = 480;
    const TDrawing alone = DrawnWithMemo(m, w, h, clWhite);
    TMetafileMemo memo;
    const TDrawing key = DrawnWithMemo(m, w, h, kAlphaKey, &memo);
    EXPECT_EQ(memo.HidesBackground(), c.hides);
    EXPECT_EQ(key.image == alone.image, c.hides);
    ExpectAlike(DrawnWithMemo(m, w, h, clWhite, &memo), alone);
    EXPECT_EQ(memo.HidesBackground(), c.hides);
  }
}

// The memo gives back only what was worked out of the same figures: a
// drawing of another file, or at another size, works its figures out
// again.
TEST(MetafileMemo, WhatDiffersIsWorkedOutAgain) {
  const TMetafile first = LoadedMetafile(EmfChart(120, 1)),
                  other = LoadedMetafile(EmfChart(120, 2));
  const int w = 500, h = 400;
  {
    TMetafileMemo memo;
    DrawnWithMemo(first, w, h, kAlphaKey, &memo);
    ExpectAlike(DrawnWithMemo(other, w, h, clWhite, &memo), DrawnWithMemo(other, w, h, clWhite));
  }
  {
    TMetafileMemo memo;
    DrawnWithMemo(first, w, h, kAlphaKey, &memo);
    ExpectAlike(DrawnWithMemo(first, w + 1, h, clWhite, &memo),
                DrawnWithMemo(first, w + 1, h, clWhite));
  }
}

// The memo keeps no more than its room, nor more of a figure than a
// figure's room: what is past them is worked out again by the next
// drawing, the rest taken back, its pixels and work the same.
TEST(MetafileMemo, WhatIsKeptStaysWithinItsRoom) {
  const std::vector<uint8_t> bytes = EmfChart(240, 3);
  const int w = 600, h = 480;
  const auto draw = [&](QRgb background, TFigureMemo* memo) {
    TDrawing d;
    d.image = QImage(w, h, QImage::Format_RGB32);
    d.image.fill(background);
    if (memo) memo->Begin(d.image.size());
    const int64_t before = PixelsWorked();
    QPainter painter(&d.image);
    platform::metafile::PlayEnhanced(bytes, d.image, painter, {}, memo);
    d.work = PixelsWorked() - before;
    if (memo) memo->End();
    return d;
  };
  TFigureMemo whole;
  draw(qRgb(1, 2, 3), &whole);
  const TDrawing alone = draw(qRgb(255, 255, 255), nullptr);
  ExpectAlike(draw(qRgb(255, 255, 255), &whole), alone);
  const int64_t all = whole.Taken();
  // Every figure and line of the chart was kept and taken back, and is
  // taken back again by a third drawing.
  EXPECT_GT(all, 240 * 2);
  ExpectAlike(draw(qRgb(255, 255, 255), &whole), alone);
  EXPECT_EQ(whole.Taken(), 2 * all);
  const size_t room = whole.Kept() / 3;
  TFigureMemo some{int64_t(room)};
  draw(qRgb(1, 2, 3), &some);
  EXPECT_LE(some.Kept(), room);
  ExpectAlike(draw(qRgb(255, 255, 255), &some), alone);
  EXPECT_GT(some.Taken(), all / 5);
  EXPECT_LT(some.Taken(), all / 2);
  // A figure past the room of one is worked out again; those after it are
  // still taken back.
  const size_t figureRoom = 400;
  TFigureMemo small{0, figureRoom};
  draw(qRgb(1, 2, 3), &small);
  ExpectAlike(draw(qRgb(255, 255, 255), &small), alone);
  EXPECT_LT(small.Taken(), all);
  EXPECT_GT(small.Taken(), all * 3 / 4);
}
