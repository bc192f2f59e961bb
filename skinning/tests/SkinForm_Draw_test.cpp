/*
 * Checks the skin's drawing helpers on tiny bitmaps whose pixels are written as rows of colour
 * letters. Fill turns such rows into a bitmap, the helper under test builds or paints another, and
 * Grid turns that back into rows for an exact comparison, so a pixel out of place shows up as a
 * wrong letter. Rectangles are given as left, top, right, bottom, with the right and bottom edges
 * left out, and frames of a strip are counted from 1. The letter M is the key colour that
 * transparent drawing skips.
 */
#include "skinning/SkinForm_Draw.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "SkinTestUtil.h"
#include "platform/Forms.h"

using namespace skinning;
using skintest::Fill;
using skintest::Grid;
using Rows = std::vector<std::string>;

namespace {
// Two frames of 4 x 4 side by side, each with a one-pixel margin.
const Rows kStrip = {
    "RGGRBYYB",
    "GWWGYKKY",
    "GWWGYKKY",
    "RGGRBYYB",
};
}  // namespace

// Margins keep their size while the middle is stretched. In the third case the margins need 1 + 1
// columns and the target has one, so the four columns are squeezed into it and column 0 is what
// remains: R, G, G, R.
TEST(SkinDraw, NineGrid) {
  platform::TBitmap strip;
  Fill(strip, kStrip);
  struct Case {
    const char* name;
    TRect dest, margins;
    int frame, count;
    bool tile;
    Rows want;
  };
  const Case cases[] = {
      {"second frame stretched",
       {0, 0, 6, 4},
       {1, 1, 1, 1},
       2,
       2,
       false,
       {"BYYYYB", "YKKKKY", "YKKKKY", "BYYYYB"}},
      {"first frame grown",
       {0, 0, 5, 5},
       {1, 1, 1, 1},
       1,
       2,
       false,
       {"RGGGR", "GWWWG", "GWWWG", "GWWWG", "RGGGR"}},
      {"narrower than the margins: whole frame width stretched",
       {0, 0, 1, 4},
       {1, 1, 1, 1},
       1,
       2,
       false,
       {"R", "G", "G", "R"}},
      {"frame 1 of 1 is the whole strip", {0, 0, 8, 1}, {0, 0, 0, 0}, 1, 1, false, {"RGGRBYYB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto built = BuildNineGrid(c.dest, strip, c.margins, c.frame, c.count, c.tile, false);
    EXPECT_EQ(Grid(*built), c.want);
  }
}

// The middle of RGBR is GB. Five columns lie between the margins, so tiling repeats it as GBGBG
// and cuts the last copy. The last argument picks frames stacked downwards: frame 2 of 2 is the
// lower two rows.
TEST(SkinDraw, TiledMiddleAndVerticalStrips) {
  platform::TBitmap strip;
  Fill(strip, {"RRRR", "RGBR", "RRRR"});
  auto tiled = BuildNineGrid({0, 0, 7, 3}, strip, {1, 1, 1, 1}, 1, 1, true, false);
  EXPECT_EQ(Grid(*tiled), (Rows{"RRRRRRR", "RGBGBGR", "RRRRRRR"}));

  platform::TBitmap vertical;
  Fill(vertical, {"RG", "BY", "WK", "CM"});
  auto second = BuildNineGrid({0, 0, 2, 2}, vertical, {0, 0, 0, 0}, 2, 2, false, true);
  EXPECT_EQ(Grid(*second), (Rows{"WK", "CM"}));
}

TEST(SkinDraw, KeyColourIsLeftOut) {
  platform::TBitmap strip, target;
  Fill(strip, {"MRMG", "RMGM"});
  Fill(target, {"WWWW", "WWWW", "WWWW"});
  // Frame 1 of 2, drawn at natural size, centred in a 4 x 3 rectangle.
  DrawStripFrameCentered(target.Canvas(), {0, 0, 4, 3}, strip, 1, 2, true);
  // Frame 1 is MR over RM. Centring puts it at x = (4 - 2) / 2 = 1 and, rounding down, y = (3 - 2)
  // / 2 = 0; the W under each M stays.
  EXPECT_EQ(Grid(target), (Rows{"WWRW", "WRWW", "WWWW"}));

  Fill(target, {"WWWW", "WWWW"});
  TransparentBlit(target.Canvas(), {1, 0, 3, 1}, strip);  // the rectangle only clips
  EXPECT_EQ(Grid(target), (Rows{"WWRW", "WWWW"}));

  Fill(target, {"WWWW", "WWWW"});
  DrawStripFrame(target.Canvas(), {0, 0, 4, 2}, strip, 2, 2, false);
  // Without transparency the key colour is copied like the others, and each column of MG over GM
  // is doubled.
  EXPECT_EQ(Grid(target), (Rows{"MMGG", "GGMM"}));

  Fill(target, {"WWWW"});
  DrawNineGrid(target.Canvas(), {3, 0, 1, 1}, strip, {0, 0, 0, 0}, 1, 1, false, false, false);
  EXPECT_EQ(Grid(target), (Rows{"WWWW"}));  // inverted rectangle draws nothing
}

TEST(SkinDraw, ThreeSlices) {
  platform::TBitmap strip, target;
  Fill(strip, {"RGBY"});
  Fill(target, {"WWWWWWW"});
  DrawThreeSlice(target.Canvas(), {0, 0, 7, 1}, strip, {1, 0, 1, 0}, 1, 1, false, false);
  EXPECT_EQ(Grid(target), (Rows{"RGBGBGY"}));
  DrawThreeSliceStretched(target.Canvas(), {0, 0, 7, 1}, strip, {1, 0, 1, 0}, 1, 1, false);
  // The middle GB is stretched over five columns as GGGBB, where the tiled call above repeated it
  // as GBGBG.
  EXPECT_EQ(Grid(target), (Rows{"RGGGBBY"}));
  Fill(target, {"WWW"});
  DrawThreeSliceStretched(target.Canvas(), {0, 0, 2, 1}, strip, {1, 0, 1, 0}, 1, 1, false);
  EXPECT_EQ(Grid(target), (Rows{"RBW"}));  // narrower than a frame: all of it squeezed
}

TEST(SkinDraw, RegionFromBitmap) {
  platform::TBitmap b;
  Fill(b, {"MRRM", "MMMM", "RMRR"});
  QRegion r = RegionFromBitmap(b, 10, 20, 1, 1, 1);
  // One rectangle for each run of pixels off the key colour: one in the top row, none in the
  // middle, two in the bottom. The points below are offset by 10 and 20.
  EXPECT_EQ(r.rectCount(), 3);
  EXPECT_TRUE(r.contains(QPoint(11, 20)));
  EXPECT_FALSE(r.contains(QPoint(10, 20)));
  EXPECT_TRUE(r.contains(QPoint(13, 22)));
  Fill(b, {"MM", "MM"});
  EXPECT_TRUE(RegionFromBitmap(b, 0, 0, 1, 1, 1).isEmpty());
  uint8_t* p = b.ScanLine(0);
  p[1] = 2;  // green 2 lies beyond key green + 1
  p[4] = 1;  // green 1 is within it
  QRegion one = RegionFromBitmap(b, 0, 0, 1, 1, 1);
  EXPECT_EQ(one, QRegion(0, 0, 1, 1));
}

// The child covers 4 x 2 pixels of a 5 x 3 target, so the last column and row must stay white. A
// widget without a parent has no background to borrow and paints nothing.
TEST(SkinDraw, ParentBackgroundUnderAControl) {
  platform::EnsureWidgetApplication();
  QWidget parent;
  parent.resize(40, 30);
  QPalette palette = parent.palette();
  palette.setColor(QPalette::Window, QColor(0, 255, 0));
  parent.setPalette(palette);
  parent.setAutoFillBackground(true);
  QWidget child(&parent);
  child.setGeometry(10, 5, 4, 2);
  platform::TBitmap target;
  Fill(target, {"WWWWW", "WWWWW", "WWWWW"});
  PaintParentBackground(&child, target.Canvas());
  EXPECT_EQ(Grid(target), (Rows{"GGGGW", "GGGGW", "WWWWW"}));
  QWidget orphan;
  Fill(target, {"WW"});
  PaintParentBackground(&orphan, target.Canvas());
  EXPECT_EQ(Grid(target), (Rows{"WW"}));
}
