/*
 * Checks the arithmetic and the drawing behind printing a mosaic on one page or as a poster of
 * several. A picture's width gives its page fill scale, the scale bar's range follows from that,
 * and a bar position turns back into a size factor. PosterLayout combines this factor with the
 * picture and printer page sizes. The resulting layout then drives the page picture, the pieces
 * cut from it and their printed size, so these must agree on the same rounding. Columns, rows and
 * page numbers count from 1.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bitmap32/BM32.h"
#include "mosaic/engine/PrintOptions_Layout.h"

namespace mosaic {
namespace {

using platform::TRect;

// The bar counts hundredths of a scale and starts at a tenth of page fill. A width of 100 has page
// fill 2.6, which gives 26 to 260. Min is held at 1 or more and Max above Min, so the bar keeps a
// usable range for very wide pictures.
TEST(PrintLayoutTest, ScaleBarRangeAndLabel) {
  struct Case {
    const char* name;
    int width;
    int min, max;
  };
  const Case cases[] = {
      {"a 2600 wide mosaic fills at 0.1", 2600, 1, 10},
      {"a small picture is enlarged", 100, 26, 260},
      // round(0.05 x 10) would be a zero minimum: a scale that shows nothing.
      {"5200 wide keeps a minimum of 1", 5200, 1, 5},
      {"so wide that Max rounds to 0 gets Min + 1", 100000, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TScaleRange r = ScaleBarRange(PageFillScale(c.width));
    EXPECT_EQ(r.Min, c.min);
    EXPECT_EQ(r.Max, c.max);
  }
  EXPECT_FLOAT_EQ(PageFillScale(2600), 0.1f);
  EXPECT_FLOAT_EQ(PageFillScale(0), 1);  // an empty picture divides nothing by zero

  // The label is the scale as a share of page fill, 0.05 / 0.1 = 50%, capped at 100%. A page fill
  // of 0 gives 100% instead of a division by zero.
  EXPECT_EQ(ScaleLabelText(0.1f, 0.1f), "100%");
  EXPECT_EQ(ScaleLabelText(0.05f, 0.1f), "50%");
  EXPECT_EQ(ScaleLabelText(0.3f, 0.1f), "100%");  // larger than page fill is page fill
  EXPECT_EQ(ScaleLabelText(0.01f, 0.1f), "10%");
  EXPECT_EQ(ScaleLabelText(0.5f, 0), "100%");
  EXPECT_FLOAT_EQ(PrintSizeFactor(0, 0.1f), 0);
  EXPECT_FLOAT_EQ(PrintSizeFactor(0.05f, 0.1f), 0.5f);
}

TEST(PrintLayoutTest, TheTopOfTheScaleBarIsPageFillExactly) {
  // 4736 wide: page fill 0.0549, the bar's Max 5. Position 5 / 100 would print
  // the picture at 91 % with "Page fill" checked.
  const float initial = PageFillScale(4736);
  const TScaleRange r = ScaleBarRange(initial);
  ASSERT_EQ(r.Max, 5);
  EXPECT_FLOAT_EQ(PrintSizeFactor(ScaleOfPosition(r.Max, r.Max, initial), initial), 1);
  EXPECT_EQ(ScaleLabelText(ScaleOfPosition(r.Max, r.Max, initial), initial), "100%");
  // Below the top, a position is simply hundredths: 3 gives 0.03. Only the top position returns
  // the page fill scale itself.
  EXPECT_FLOAT_EQ(ScaleOfPosition(3, r.Max, initial), 0.03f);
  // Half of a 2600 wide mosaic's bar: half size.
  EXPECT_NEAR(PrintSizeFactor(ScaleOfPosition(5, 10, 0.1f), 0.1f), 0.5f, 1e-6);
}

// The page picture takes the printer page's proportions at the mosaic's own resolution, just large
// enough to hold it. For 1000 x 1000 on 4800 x 6800 the height is 1000 x 6800 / 4800 = 1417, which
// leaves 417 rows spare and a centred offset of 208. A smaller factor shrinks the picture about
// the middle of its full size place: at half size x is 250 and y is 208 + 250 = 458, even if y
// would be 0 at full size without centring.
TEST(PrintLayoutTest, PosterLayoutOnThePage) {
  struct Case {
    const char* name;
    int w, h, pw, ph;
    float f;
    bool center;
    int n;
    int pageW, pageH, x, y, scaledW, scaledH, tileW, tileH;
  };
  const Case cases[] = {
      {"square on a tall page, centred", 1000, 1000, 4800, 6800, 1, true, 1,  //
       1000, 1417, 0, 208, 1000, 1000, 1000, 1417},
      {"not centred: top left", 1000, 1000, 4800, 6800, 1, false, 1,  //
       1000, 1417, 0, 0, 1000, 1000, 1000, 1417},
      {"square on a wide page, centred across", 1000, 1000, 6800, 4800, 1, true, 1,  //
       1417, 1000, 208, 0, 1000, 1000, 1417, 1000},
      {"half size stays centred on the full one", 1000, 1000, 4800, 6800, 0.5f, true, 1,  //
       1000, 1417, 250, 458, 500, 500, 1000, 1417},
      {"half size, not centred", 1000, 500, 4800, 6800, 0.5f, false, 1,  //
       1000, 1417, 250, 125, 500, 250, 1000, 1417},
      {"three by three", 900, 600, 3000, 3000, 1, false, 3,  //
       900, 900, 0, 0, 900, 600, 300, 300},
      {"a zero size still prints one pixel", 1000, 1000, 1000, 1000, 0, false, 1,  //
       1000, 1000, 500, 500, 1, 1, 1000, 1000},
      {"a tiny page picture gives pieces of a pixel", 3, 3, 300, 300, 1, false, 16,  //
       3, 3, 0, 0, 3, 3, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TPosterLayout l = PosterLayout(c.w, c.h, c.pw, c.ph, c.f, c.center, c.n);
    ASSERT_FALSE(l.Empty());
    EXPECT_EQ(l.PageWidth, c.pageW);
    EXPECT_EQ(l.PageHeight, c.pageH);
    EXPECT_EQ(l.OffsetX, c.x);
    EXPECT_EQ(l.OffsetY, c.y);
    EXPECT_EQ(l.ScaledWidth, c.scaledW);
    EXPECT_EQ(l.ScaledHeight, c.scaledH);
    EXPECT_EQ(l.TileWidth, c.tileW);
    EXPECT_EQ(l.TileHeight, c.tileH);
    // Every printed piece is about the printer page.
    const platform::TPoint size = PosterPrintSize(l);
    // Pieces are whole page pixels, so their printed size can miss the paper by up to half a page
    // pixel at TileScale, plus one for the final rounding. In the tiny case one pixel stands for
    // 300 x 16 / 3 = 1600 printer pixels.
    EXPECT_NEAR(size.X, c.pw * double(l.TileWidth * c.n) / l.PageWidth, 0.5 * l.TileScale + 1);
    EXPECT_NEAR(size.Y, c.ph * double(l.TileHeight * c.n) / l.PageHeight, 0.5 * l.TileScale + 1);
  }
  // FitScale is printer pixels per page pixel, 4800 / 1000. TileScale multiplies it by the
  // divisions: 3000 / 900 x 3 = 10.
  EXPECT_FLOAT_EQ(PosterLayout(1000, 1000, 4800, 6800, 1, true, 1).FitScale, 4.8f);
  EXPECT_FLOAT_EQ(PosterLayout(900, 600, 3000, 3000, 1, false, 3).TileScale, 10.0f);
}

// A zero or negative side, of the picture or of the printer page, yields a layout that reports
// Empty. Callers can test that before using the sizes.
TEST(PrintLayoutTest, NothingToPrintNeverDividesByZero) {
  for (auto [w, h, pw, ph] : std::vector<std::array<int, 4>>{{0, 100, 4800, 6800},
                                                             {100, 0, 4800, 6800},
                                                             {0, 0, 4800, 6800},
                                                             {100, 100, 0, 6800},
                                                             {100, 100, 4800, 0},
                                                             {-5, 100, 4800, 6800}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h << " on " << pw << " x " << ph);
    EXPECT_TRUE(PosterLayout(w, h, pw, ph, 1, true, 2).Empty());
  }
}

TEST(PrintLayoutTest, PagesGoDownTheColumnsAndThePiecesCoverThePage) {
  std::vector<std::pair<int, int>> order;
  // Rows advance first: page 3 is the foot of column 1 and page 4 starts column 2.
  for (int k = 1; k <= 9; ++k) {
    int c = 0, r = 0;
    PosterPageCell(k, 3, c, r);
    order.emplace_back(c, r);
  }
  const std::vector<std::pair<int, int>> want = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2},
                                                 {2, 3}, {3, 1}, {3, 2}, {3, 3}};
  EXPECT_EQ(order, want);

  const TPosterLayout l = PosterLayout(1000, 1000, 4800, 6800, 1, true, 3);
  // Edges are rounded from the exact thirds, not stepped by TileWidth. Columns break at 333 and
  // 667, so the last one ends at 1000, where three steps of 333 would stop at 999 and lose a
  // column of pixels.
  EXPECT_EQ(PosterPieceRect(l, 1, 1), (TRect{0, 0, 333, 472}));
  EXPECT_EQ(PosterPieceRect(l, 2, 3), (TRect{333, 945, 667, 1417}));
  EXPECT_EQ(PosterPieceRect(l, 3, 3), (TRect{667, 945, 1000, 1417}));
  // More divisions than page pixels: no piece is empty, none leaves the page.
  const TPosterLayout tiny = PosterLayout(3, 3, 300, 300, 1, false, 16);
  // Sixteen pieces share three pixels here, so neighbours have to overlap. The diagonal cells
  // cover each column and each row once.
  for (int i = 1; i <= 16; ++i) {
    const TRect r = PosterPieceRect(tiny, i, i);
    EXPECT_GE(r.Width(), 1);
    EXPECT_GE(r.Left, 0);
    EXPECT_LE(r.Right, 3);
  }
}

TEST(PrintLayoutTest, PosterPageAndPieces) {
  // A 4 x 2 picture, red left half and blue right half, on a square page of
  // two divisions: page picture 4 x 4 with the picture at the top.
  bm32::TBitmap32 picture;
  picture.SetSize(4, 2);
  picture.Clear(0xFFFF0000);
  picture.FillRectClipped(2, 0, 4, 2, 0xFF0000FF);
  const TPosterLayout l = PosterLayout(4, 2, 400, 400, 1, false, 2);
  bm32::TBitmap32 page, tile;
  MakePosterPage(picture, l, false, page);
  ASSERT_EQ(page.Width(), 4);
  ASSERT_EQ(page.Height(), 4);
  EXPECT_EQ(page.GetPixelUnchecked(0, 0), 0xFFFF0000u);
  EXPECT_EQ(page.GetPixelUnchecked(3, 1), 0xFF0000FFu);
  EXPECT_EQ(page.GetPixelUnchecked(0, 3), 0xFFFFFFFFu);  // paper below

  struct Piece {
    int column, row;
    bm32::TColor32 color;
  };
  // Each quarter of the page is a single colour, so a cut that is off by one pixel would bring in
  // a neighbour's colour.
  for (const Piece& p : {Piece{1, 1, 0xFFFF0000}, Piece{1, 2, 0xFFFFFFFF}, Piece{2, 1, 0xFF0000FF},
                         Piece{2, 2, 0xFFFFFFFF}}) {
    SCOPED_TRACE(testing::Message() << p.column << ", " << p.row);
    CutPosterPiece(page, l, p.column, p.row, tile);
    ASSERT_EQ(tile.Width(), 2);
    ASSERT_EQ(tile.Height(), 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(tile.GetPixelUnchecked(x, y), p.color);
  }
}

TEST(PrintLayoutTest, PageOutlinesAndTicks) {
  bm32::TBitmap32 b;
  b.SetSize(274, 274);
  const bm32::TColor32 black = 0xFF000000, grey = 0xFF7F7F7F, white = 0xFFFFFFFF;
  struct Pixel {
    int x, y;
    bm32::TColor32 color;
  };
  // Portrait, two divisions: the frame 42..231 x 5..268, ticks at x 137 and y 136.
  DrawPageOutline(b, true, 2);
  // Ticks lie outside the frame, on the left from x 37 to 41. The frame itself stays black where a
  // tick meets it, and the paper inside stays white.
  for (const Pixel& p :
       {Pixel{42, 5, black}, Pixel{231, 268, black}, Pixel{43, 6, white}, Pixel{232, 100, white},
        Pixel{37, 136, grey}, Pixel{41, 136, grey}, Pixel{36, 136, white}, Pixel{232, 136, grey},
        Pixel{237, 136, grey}, Pixel{137, 0, grey}, Pixel{137, 4, grey}, Pixel{137, 273, grey},
        Pixel{137, 268, black}, Pixel{137, 100, white}}) {
    SCOPED_TRACE(testing::Message() << "portrait " << p.x << ", " << p.y);
    EXPECT_EQ(b.GetPixelUnchecked(p.x, p.y), p.color);
  }
  // Landscape, two divisions: the frame 5..268 x 42..231, ticks at x 136 and y 137.
  DrawPageOutline(b, false, 2);
  // These are the portrait places with x and y swapped. The bitmap is not cleared between the
  // calls, so white at (137, 0) and (42, 5) shows that the outline repaints what the portrait
  // drawing left there.
  for (const Pixel& p :
       {Pixel{5, 42, black}, Pixel{268, 231, black}, Pixel{0, 137, grey}, Pixel{4, 137, grey},
        Pixel{269, 137, grey}, Pixel{273, 137, grey}, Pixel{136, 37, grey}, Pixel{136, 232, grey},
        Pixel{136, 237, grey}, Pixel{137, 0, white}, Pixel{42, 5, white}}) {
    SCOPED_TRACE(testing::Message() << "landscape " << p.x << ", " << p.y);
    EXPECT_EQ(b.GetPixelUnchecked(p.x, p.y), p.color);
  }
  // One division: no ticks.
  DrawPageOutline(b, false, 1);
  EXPECT_EQ(b.GetPixelUnchecked(0, 137), white);

  // The fresh outline keeps its transparent paper.
  b.Clear(0);
  // Unlike DrawPageOutline, this draws the frame without filling the paper, so the cleared pixels
  // inside remain 0.
  DrawPageFrame(b, true);
  EXPECT_EQ(b.GetPixelUnchecked(42, 5), black);
  EXPECT_EQ(b.GetPixelUnchecked(100, 100), 0u);
}

}  // namespace
}  // namespace mosaic
