// Thin lines and plain fills combined with the picture by a raster
// operation: their pixels are those the painter combines, and what
// combining them costs is counted.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Metafile_p.h"
#include "platform/tests/EmfWriter.h"
#include "platform/tests/MetafileDrawn.h"

using platform::testing::TEmfWriter;

namespace {

// A picture of coloured squares for the operations to combine with.
void Squares(TEmfWriter& w) {
  w.Pen(0, 0, 5);
  const uint32_t colours[] = {0x2080F0, 0xF04010, 0x10C060, 0x808080};
  for (int i = 0; i < 4; ++i) {
    w.Brush(colours[i]);
    w.Rectangle((i % 2) * 100, (i / 2) * 100, (i % 2) * 100 + 100, (i / 2) * 100 + 100);
  }
}

// Drawn as the players draw it, and with every figure filled and stroked
// by the painter itself.
std::pair<TDrawn, TDrawn> OursAndThePainters(const TEmfWriter& w, int size) {
  const TDrawn ours = DrawEnhanced(w, size);
  platform::metafile::DrawFiguresByThePainter(true);
  const TDrawn painters = DrawEnhanced(w, size);
  platform::metafile::DrawFiguresByThePainter(false);
  return {ours, painters};
}

}  // namespace

// Lines a pixel wide combined with the picture by each raster operation of
// a figure (exclusive or, the inverse of the picture, and, or, the inverse
// of the pen), outlines, crossing lines, curves, dashes, lines through a
// clip of several rectangles, and plain fills with them: pixel for pixel
// those the painter combines, at a thumbnail's size and at the drawing's
// own. Where two pieces of one figure cross, their pixel is combined twice,
// as the painter combines it; each drawing follows the others on the same
// thread, as a thumbnail view's do.
TEST(MetafileRasterLines, AreThePaintersPixels) {
  struct TCase {
    const char* name;
    std::function<void(TEmfWriter&)> draw;
  };
  const std::vector<TCase> cases = {
      {"a rectangle's outline",
       [](TEmfWriter& w) {
         w.Brush(0, 1);
         w.Rectangle(7, 9, 181, 170);
       }},
      {"a filled rectangle",
       [](TEmfWriter& w) {
         w.Brush(0x3060C0);
         w.Rectangle(13, 21, 167, 190);
       }},
      {"lines crossing, one line and two pieces of a path",
       [](TEmfWriter& w) {
         w.Polyline16({{3, 3}, {190, 120}, {20, 180}, {150, 2}});
         w.BeginPath();
         w.MoveTo(0, 100);
         w.LineTo(199, 110);
         w.MoveTo(90, 0);
         w.LineTo(97, 199);
         w.EndPath();
         w.StrokePath();
       }},
      {"an ellipse filled and outlined",
       [](TEmfWriter& w) {
         w.Brush(0xC0A020);
         w.Ellipse(11, 30, 190, 171);
       }},
      {"a dashed line over a transparent background",
       [](TEmfWriter& w) {
         w.Transparent();
         w.Pen(0x00FF00, 0, 1);
         w.MoveTo(4, 190);
         w.LineTo(197, 5);
       }},
      {"dashed lines over an opaque background, and two pieces of a path crossing",
       [](TEmfWriter& w) {
         w.BkColor(0x10F020);
         w.Pen(0x3366CC, 0, 1);
         w.MoveTo(4, 190);
         w.LineTo(197, 5);
         w.Pen(0x3366CC, 0, 3);
         w.BeginPath();
         w.MoveTo(0, 100);
         w.LineTo(199, 110);
         w.MoveTo(90, 0);
         w.LineTo(97, 199);
         w.EndPath();
         w.StrokePath();
         w.Pen(0x3366CC, 0, 2);
         w.Ellipse(20, 30, 180, 160);
       }},
      {"outlines crossing themselves and lines turning back",
       [](TEmfWriter& w) {
         w.Polyline16({{3, 3}, {190, 120}, {20, 180}, {150, 2}, {3, 3}});
         w.Polyline16({{10, 20}, {180, 190}, {15, 40}, {120, 10}});
         w.Pen(0x3366CC, 0, 1);
         w.Polyline16({{190, 10}, {10, 150}, {190, 190}, {60, 5}});
       }},
      {"hatched ellipses over an opaque background, each hatch",
       [](TEmfWriter& w) {
         w.BkColor(0x10F020);
         for (uint32_t hatch = 0; hatch < 6; ++hatch) {
           w.Brush(0xC0A020, 2, hatch);
           if (hatch % 2)
             w.Ellipse(11, 30, 190, 171);
           else
             w.Rectangle(3 + 9 * hatch, 7 + 5 * hatch, 150 + 8 * hatch, 130 + 11 * hatch);
         }
       }},
      {"hatched figures over a transparent background, through a clip of columns",
       [](TEmfWriter& w) {
         w.Transparent();
         std::vector<std::array<int32_t, 4>> columns;
         for (int32_t x = 3; x < 200; x += 10) columns.push_back({x, 0, x + 4, 200});
         w.ClipRegion(columns, 5);
         w.Brush(0x2040E0, 2, 5);
         w.Rectangle(5, 6, 195, 180);
         w.Brush(0x2040E0, 2, 2);
         w.Ellipse(11, 30, 190, 171);
       }},
      {"lines through a clip of columns",
       [](TEmfWriter& w) {
         std::vector<std::array<int32_t, 4>> columns;
         for (int32_t x = 3; x < 200; x += 10) columns.push_back({x, 0, x + 4, 200});
         w.ClipRegion(columns, 5);
         w.Brush(0, 1);
         w.Rectangle(5, 6, 195, 180);
         w.MoveTo(0, 3);
         w.LineTo(199, 197);
       }},
  };
  for (const uint32_t rop : {7u, 6u, 9u, 15u, 4u}) {
    for (const TCase& c : cases) {
      for (const int size : {100, 200}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", operation " << rop << ", " << size);
        TEmfWriter w;
        Squares(w);
        w.SetRop2(rop);
        w.Pen(0x3366CC, 0);
        c.draw(w);
        const auto [ours, painters] = OursAndThePainters(w, size);
        int differ = 0, changed = 0;
        TEmfWriter plain;
        Squares(plain);
        const TDrawn before = DrawEnhanced(plain, size);
        for (int y = 0; y < size; ++y)
          for (int x = 0; x < size; ++x) {
            differ += ours.At(x, y) != painters.At(x, y);
            changed += ours.At(x, y) != before.At(x, y);
          }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(changed, 0);
      }
    }
  }
}

// A rectangle's outline exclusive-ored over a thumbnail counts the pixels
// it looks at to combine, besides the steps along it that the same outline
// painted over the picture counts: the painter, handed such a line, passed
// each stretch of it to a pool of threads and waited, a hundred times the
// line's pixels, counted as no more than the plain line. Its pixels are the
// outline's, the picture's colour exclusive-ored with the pen's.
TEST(MetafileRasterLines, AnOutlineExclusiveOredCountsWhatItCombines) {
  const auto drawn = [](uint32_t rop, int outlines, int64_t& work) {
    TEmfWriter w;
    w.SetRop2(rop);
    w.Pen(0x3366CC, 0);
    w.Brush(0, 1);
    for (int i = 0; i < outlines; ++i) w.Rectangle(20, 20, 180, 180);
    const int64_t before = platform::metafile::PixelsWorked();
    TDrawn d = DrawEnhanced(w, 200);
    work = platform::metafile::PixelsWorked() - before;
    return d;
  };
  int64_t xor1 = 0, xor2 = 0, plain1 = 0, plain2 = 0;
  const TDrawn once = drawn(7, 1, xor1);
  const TDrawn twice = drawn(7, 2, xor2);
  drawn(13, 1, plain1);
  drawn(13, 2, plain2);
  // White exclusive-ored with the pen's colour along the outline's four
  // sides, 20 to 179 (or 180) each way, and white elsewhere; twice, white
  // everywhere.
  const uint32_t pen = 0xFFFFFF ^ 0x3366CC;  // red low, as the file's
  int outline = 0, stray = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const bool side = (x >= 20 && x <= 180 && y >= 20 && y <= 180) &&
                        (x == 20 || x == 180 || y == 20 || y == 180);
      const uint32_t at = once.At(x, y);
      if (at == pen) ++outline;
      stray += !side && at != 0xFFFFFF;
      EXPECT_EQ(twice.At(x, y), 0xFFFFFFu) << x << "," << y;
    }
  EXPECT_GE(outline, 4 * 159);
  EXPECT_EQ(stray, 0);
  // Each outline more counts the pixels around it that are looked at and
  // cleared, twice its own pixels at least, beyond the plain outline's.
  EXPECT_GE((xor2 - xor1) - (plain2 - plain1), 2 * outline);
}

// Lines the painter would hand over in stretches that may combine a pixel
// twice (an outline crossing itself, a line turning back), or that it
// strokes over an opaque background first (a dashed line), count what they
// cost by each road: at a thumbnail's size, stroked a square of the picture
// at a time, each square counting every step along the line; on a larger
// picture, a dashed line combined with the picture here, each of its two
// strokes counting the pixels it looks at; an outline crossing itself
// there, stroked a square at a time as well. Each counted as no more than
// the plain line before. Drawn twice, exclusive-ored, they leave the
// picture as it was.
TEST(MetafileRasterLines, LinesThatCombineAPixelTwiceOrOverTheirBackgroundCountTheirRoad) {
  using platform::metafile::kStrokeTileStepWork;
  struct TCase {
    const char* name;
    int size;
    std::function<void(TEmfWriter&)> draw;
    // The least each such line counts besides the plain line.
    int64_t least;
  };
  const auto crossing = [](TEmfWriter& w) {
    w.Polyline16({{3, 3}, {196, 120}, {3, 196}, {150, 2}, {3, 3}});
  };
  const auto dashed = [](TEmfWriter& w) {
    w.BkColor(0x10F020);
    w.Pen(0x3366CC, 0, 1);
    w.MoveTo(2, 197);
    w.LineTo(197, 2);
  };
  const std::vector<TCase> cases = {
      {"an outline crossing itself at a thumbnail's size", 100, crossing,
       kStrokeTileStepWork * 4 * 100},
      {"a dashed line over an opaque background at a thumbnail's size", 100, dashed,
       kStrokeTileStepWork * 2 * 95},
      {"an outline crossing itself on a larger picture", 400, crossing,
       kStrokeTileStepWork * 8 * 400},
      {"a dashed line over an opaque background on a larger picture", 400, dashed, 2 * 2 * 390},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto drawn = [&](uint32_t rop, int lines, int64_t& work) {
      TEmfWriter w;
      w.SetRop2(rop);
      w.Pen(0x3366CC, 0);
      for (int i = 0; i < lines; ++i) c.draw(w);
      const int64_t before = platform::metafile::PixelsWorked();
      TDrawn d = DrawEnhanced(w, c.size);
      work = platform::metafile::PixelsWorked() - before;
      return d;
    };
    int64_t xor1 = 0, xor2 = 0, plain1 = 0, plain2 = 0;
    const TDrawn once = drawn(7, 1, xor1);
    const TDrawn twice = drawn(7, 2, xor2);
    drawn(13, 1, plain1);
    drawn(13, 2, plain2);
    int changed = 0, kept = 0;
    for (int y = 0; y < c.size; ++y)
      for (int x = 0; x < c.size; ++x) {
        changed += once.At(x, y) != 0xFFFFFFu;
        kept += twice.At(x, y) == 0xFFFFFFu;
      }
    EXPECT_GE(changed, c.size * 9 / 10);
    EXPECT_EQ(kept, c.size * c.size);
    EXPECT_GE((xor2 - xor1) - (plain2 - plain1), c.least);
  }
}
