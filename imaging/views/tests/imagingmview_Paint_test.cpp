// What a cell of the thumbnail grid shows: its captions whole under the
// frames of the 3D look, and the mark of a picture that cannot be read at
// the size it was made.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/imagingmview.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"
#include "platform/tests/IconTheme.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/TestFont.h"

namespace imaging {
namespace {

class MViewPaintTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::EnsureWidgetApplication(); }
  void SetUp() override {
    InitializeImageIO();
    host.clientW = host.controlW = 260;
    host.clientH = host.controlH = 160;
    v.SetHost(&host);
    v.SetGridWidth(1);
  }
  void TearDown() override { v.SetHost(nullptr); }

  // The pixels of cell 0 whose colour passes Keep, as (x, y) pairs.
  std::vector<std::pair<int, int>> CellPixels(const std::function<bool(QColor)>& keep) {
    EXPECT_TRUE(v.PaintBackBuffer());
    const QImage& img = v.BackBufferImage();
    const TIEMImageRecord& r = *v.Record(0);
    std::vector<std::pair<int, int>> out;
    for (int y = r.Y; y < r.Y + v.ThumbHeight(); ++y)
      for (int x = r.X; x < r.X + v.ThumbWidth(); ++x)
        if (keep(img.pixelColor(x, y))) out.emplace_back(x, y);
    return out;
  }

  platform::testing::TempDir dir;
  viewtest::FakeHost host;
  TImagingMView v;
};

// Letters reaching the first and last rows of a cell (an accent above, an
// underscore and descenders below) keep those rows under the frames of the
// 3D look: every fully inked pixel of the flat look is there too.
TEST_F(MViewPaintTest, CaptionsKeepTheirLettersUnderTheFrames) {
  v.SetThumbWidth(200);
  for (platform::TFont* f : {&v.TopTextFont, &v.BottomTextFont}) {
    f->SetSize(20);
    f->SetColor(platform::RGB(0, 0, 255));
  }
  v.ThumbnailsBackground = platform::RGB(192, 192, 192);
  v.InsertImage(0);
  TIEBitmap picture;
  picture.Allocate(40, 30, ie24RGB);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) picture.SetPixel24(x, y, TRGB{0, 0, 255});  // red
  v.SetImage(0, &picture);
  v.SetImageTopText(0, "\xC3\x85\xC3\x89_g");  // "ÅÉ_g"
  v.SetImageBottomText(0, "_gjpq_");
  // A pixel wholly inside a letter has the letters' colour whatever lies
  // under it.
  auto ink = [](QColor c) { return c == QColor(0, 0, 255); };
  v.SetStyle(iemsFlat);
  const auto flat = CellPixels(ink);
  ASSERT_GT(flat.size(), 100u);
  v.SetStyle(iemsACD);
  const auto framed = CellPixels(ink);
  std::string lost;
  for (const auto& [x, y] : flat)
    if (std::find(framed.begin(), framed.end(), std::make_pair(x, y)) == framed.end())
      lost += " (" + std::to_string(x - v.Record(0)->X) + "," + std::to_string(y - v.Record(0)->Y) +
              ")";
  EXPECT_TRUE(lost.empty()) << "letters' pixels lost in the cell:" << lost;
  EXPECT_EQ(framed.size(), flat.size());
}

// Cell 0 at (4, 4), 100 x 100, holding a W x H picture of Colour.
void SetPicture(TImagingMView& v, int w, int h, const QColor& colour) {
  if (v.GetImageCount() == 0) v.InsertImage(0);
  TIEBitmap picture;
  picture.Allocate(w, h, ie24RGB);
  const TRGB c{static_cast<uint8_t>(colour.blue()), static_cast<uint8_t>(colour.green()),
               static_cast<uint8_t>(colour.red())};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture.SetPixel24(x, y, c);
  v.SetImage(0, &picture);
}

// The gaps keep bands of the cell free above and below the picture, which
// is fitted into what is left between them.
TEST_F(MViewPaintTest, GapsKeepBandsAboveAndBelowThePicture) {
  const QColor cell(200, 200, 200), picture(255, 0, 0);
  v.SetStyle(iemsFlat);
  v.ThumbnailsBackground = platform::RGB(cell.red(), cell.green(), cell.blue());
  SetPicture(v, 50, 50, picture);
  const struct { int upper, bottom; } cases[] = {{0, 0}, {10, 20}, {30, 0}, {0, 45}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.upper) + " above, " + std::to_string(c.bottom) + " below");
    v.SetUpperGap(c.upper);
    v.SetBottomGap(c.bottom);
    const int room = 100 - c.upper - c.bottom, side = std::min(100, room);
    const int x0 = 4 + (100 - side) / 2, y0 = 4 + c.upper + (room - side) / 2;
    const std::vector<std::pair<int, int>> drawn =
        CellPixels([&](QColor q) { return q == picture; });
    ASSERT_EQ(drawn.size(), size_t(side * side));
    EXPECT_EQ(drawn.front(), std::make_pair(x0, y0));
    EXPECT_EQ(drawn.back(), std::make_pair(x0 + side - 1, y0 + side - 1));
    EXPECT_EQ(CellPixels([&](QColor q) { return q == cell; }).size(),
              size_t(100 * 100 - side * side));
  }
  // The 3D look frames a cell with gaps: black above and left, white below
  // and right.
  v.SetStyle(iemsACD);
  ASSERT_TRUE(v.PaintBackBuffer());
  const QImage& img = v.BackBufferImage();
  EXPECT_EQ(img.pixelColor(4, 50), QColor(0, 0, 0));
  EXPECT_EQ(img.pixelColor(50, 4), QColor(0, 0, 0));
  EXPECT_EQ(img.pixelColor(103, 50), QColor(255, 255, 255));
  EXPECT_EQ(img.pixelColor(50, 103), QColor(255, 255, 255));
}

// A selected cell in the highlight style is filled with the highlight colour
// and its captions take the highlight text colour, also when a handler
// moves the cell's drawing; only the frame around a selected cell gives way
// to such a handler.
TEST_F(MViewPaintTest, SelectionHighlightAndFrameWithAndWithoutAHandler) {
  const QColor cell(200, 200, 200), letters(255, 0, 0), frame(0, 255, 0);
  const QColor highlight = platform::ToQColor(platform::clHighlight),
               highlightText = platform::ToQColor(platform::clHighlightText);
  ASSERT_NE(highlight, cell);
  v.SetStyle(iemsFlat);
  v.ThumbnailsBackground = platform::RGB(cell.red(), cell.green(), cell.blue());
  v.SetSelectionColor(platform::RGB(frame.red(), frame.green(), frame.blue()));
  v.BottomTextFont.SetColor(platform::RGB(letters.red(), letters.green(), letters.blue()));
  v.BottomTextFont.SetSize(14);
  // Letters in a thin face may have no pixel of their full colour.
  v.BottomTextFont.SetName(platform::testing::kTestFontFamily);
  SetPicture(v, 40, 20, QColor(0, 0, 255));
  v.SetImageBottomText(0, "WWW");
  const struct {
    TIESStyle style;
    bool handler, selected;
    QColor fill, text;
    bool frame;
  } cases[] = {
      {iessACD, false, true, highlight, highlightText, false},
      {iessACD, true, true, highlight, highlightText, false},
      {iessACD, true, false, cell, letters, false},
      {iessAround, false, true, cell, letters, true},
      {iessAround, true, true, cell, letters, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.style == iessACD ? "highlight" : "frame") +
                 (c.handler ? ", with a handler" : "") + (c.selected ? "" : ", not selected"));
    v.SetSelectionStyle(c.style);
    int handled = 0;
    v.OnBeforeImageDrawEx = nullptr;
    if (c.handler)
      v.OnBeforeImageDrawEx = [&](platform::TObject*, int, int, int, TIEBitmap*, platform::TRect&) {
        ++handled;
      };
    if (c.selected)
      v.SetSelectedImage(0);
    else
      v.DeselectAll();
    ASSERT_TRUE(v.PaintBackBuffer());
    EXPECT_EQ(handled, c.handler ? 1 : 0);
    const QImage& img = v.BackBufferImage();
    EXPECT_EQ(img.pixelColor(10, 10), c.fill);  // the cell above the picture
    const auto ink = [&](const QColor& colour) {
      return CellPixels([&](QColor q) { return q == colour; }).size();
    };
    EXPECT_GT(ink(c.text), 20u);
    EXPECT_EQ(ink(c.text == letters ? highlightText : letters), 0u);
    // The frame lies across the cell's edge.
    int framed = 0;
    for (int y = 20; y < 80; ++y)
      for (int x = 2; x <= 5; ++x)
        framed += img.pixelColor(x, y).green() > 220 && img.pixelColor(x, y).red() < 150;
    EXPECT_EQ(framed > 0, c.frame) << framed;
  }
}

// Border lines around each cell: ThumbnailsBorderWidth rectangles, the first
// one pixel outside the cell.
TEST_F(MViewPaintTest, BorderWidthTwoDrawsTwoRectanglesOutsideTheCell) {
  const QColor cell(200, 200, 200), line(0, 160, 0), background(10, 20, 30);
  v.SetStyle(iemsFlat);
  v.ThumbnailsBackground = platform::RGB(cell.red(), cell.green(), cell.blue());
  v.SetBackground(platform::RGB(background.red(), background.green(), background.blue()));
  v.InsertImage(0);
  v.SetThumbnailsBorderColor(platform::RGB(line.red(), line.green(), line.blue()));
  v.SetThumbnailsBorderWidth(2);
  ASSERT_TRUE(v.PaintBackBuffer());
  const QImage& img = v.BackBufferImage();
  // From inside the cell outwards, on each side: cell, two lines, background.
  const QColor outwards[] = {cell, line, line, background};
  const struct {
    const char* side;
    int x, y, dx, dy;
  } sides[] = {{"left", 4, 50, -1, 0},
               {"right", 103, 50, 1, 0},
               {"top", 50, 4, 0, -1},
               {"bottom", 50, 103, 0, 1}};
  for (const auto& s : sides) {
    SCOPED_TRACE(s.side);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(img.pixelColor(s.x + k * s.dx, s.y + k * s.dy), outwards[k]) << k;
    }
  }
  // The corners are closed.
  EXPECT_EQ(img.pixelColor(2, 2), line);
  EXPECT_EQ(img.pixelColor(105, 105), line);
  EXPECT_EQ(img.pixelColor(1, 1), background);
}

// Without FillThumbnail a cell is not filled: the control's background shows
// around the picture, which is drawn as before.
TEST_F(MViewPaintTest, WithoutFillThumbnailTheBackgroundShowsAroundThePicture) {
  const QColor cell(200, 200, 200), background(10, 20, 30), picture(0, 0, 255);
  v.SetStyle(iemsFlat);
  v.ThumbnailsBackground = platform::RGB(cell.red(), cell.green(), cell.blue());
  v.SetBackground(platform::RGB(background.red(), background.green(), background.blue()));
  SetPicture(v, 40, 20, picture);  // drawn 100 x 50 from (4, 29)
  for (const bool fill : {true, false}) {
    SCOPED_TRACE(fill ? "filled" : "not filled");
    v.SetFillThumbnail(fill);
    const QColor around = fill ? cell : background;
    EXPECT_EQ(CellPixels([&](QColor q) { return q == picture; }).size(), 100u * 50u);
    EXPECT_EQ(CellPixels([&](QColor q) { return q == around; }).size(), 100u * 50u);
    const QImage& img = v.BackBufferImage();
    EXPECT_EQ(img.pixelColor(50, 28), around);
    EXPECT_EQ(img.pixelColor(50, 29), picture);
    EXPECT_EQ(img.pixelColor(50, 78), picture);
    EXPECT_EQ(img.pixelColor(50, 79), around);
  }
}

// The mark of a broken file fills the picture's part of a cell that has a
// bottom caption as it was made: the icon at the desktop's size, or the
// drawn cross in its whole frame, with no picture frame lines inside the
// cell around it.
TEST_F(MViewPaintTest, ABrokenFilesMarkIsShownAtTheSizeItWasMade) {
  const QColor iconColour(10, 90, 210), cell(0, 160, 0), gray(128, 128, 128), red(200, 40, 40);
  v.ThumbnailsBackground = platform::RGB(cell.red(), cell.green(), cell.blue());
  const std::string broken = dir.File("bad.bmp");
  std::ofstream(broken, std::ios::binary) << "BM this is no picture at all";
  for (const bool themed : {true, false}) {
    SCOPED_TRACE(themed ? "the file's icon" : "the drawn cross");
    platform::testing::TempDir desktopDir;
    if (themed)
      platform::testing::WriteIconTheme(desktopDir.Path(), "default", "",
                                        {{"32x32/mimetypes", 32, "image-bmp", iconColour}});
    platform::testing::ScopedIconData desktop(desktopDir.Path());
    v.Clear();
    v.InsertImage(0);
    v.SetImageFileName(0, broken);
    v.SetImageBottomText(0, "bad.bmp");
    EXPECT_FALSE(v.LoadImageNow(0));
    // Inside the cell's frame, above the caption.
    const TIEMImageRecord& r = *v.Record(0);
    const int left = r.X + 1, right = r.X + v.ThumbWidth() - 2, top = r.Y + 1,
              bottom = r.Y + v.ThumbHeight() - 30;
    auto inside = [&](const std::pair<int, int>& p) {
      return p.first >= left && p.first <= right && p.second >= top && p.second <= bottom;
    };
    std::vector<std::pair<int, int>> others, marks, crossRed;
    for (const auto& p : CellPixels([](QColor) { return true; })) {
      if (!inside(p)) continue;
      const QColor c = v.BackBufferImage().pixelColor(p.first, p.second);
      if (c == cell) continue;
      // The icon goes through its transparency, which may round by one.
      const bool icon = std::abs(c.red() - iconColour.red()) <= 1 &&
                        std::abs(c.green() - iconColour.green()) <= 1 &&
                        std::abs(c.blue() - iconColour.blue()) <= 1;
      if (themed ? icon : c == gray)
        marks.push_back(p);
      else if (!themed && c == red)
        crossRed.push_back(p);
      else
        others.push_back(p);
    }
    EXPECT_TRUE(others.empty()) << others.size() << " pixels of neither the cell nor the mark, "
                                << "first at " << others[0].first << "," << others[0].second;
    ASSERT_FALSE(marks.empty());
    int x1 = right, y1 = bottom, x2 = left, y2 = top;
    for (const auto& [x, y] : marks) {
      x1 = std::min(x1, x);
      y1 = std::min(y1, y);
      x2 = std::max(x2, x);
      y2 = std::max(y2, y);
    }
    if (themed) {
      EXPECT_EQ(marks.size(), 32u * 32u);
      EXPECT_EQ(x2 - x1 + 1, 32);
      continue;
    }
    // The frame: a square whose four sides are whole, the cross inside it.
    EXPECT_EQ(x2 - x1, y2 - y1);
    EXPECT_EQ(marks.size(), 4u * (x2 - x1));
    ASSERT_FALSE(crossRed.empty());
    for (const auto& [x, y] : crossRed) {
      EXPECT_TRUE(x > x1 && x < x2 && y > y1 && y < y2) << x << "," << y;
    }
    EXPECT_EQ(v.BackBufferImage().pixelColor((x1 + x2) / 2, (y1 + y2) / 2), red);
  }
}

// A paint reports its way through the cells and then its end; the percent
// is rounded halves to even, as every rounding here: the second of eight
// cells is 12, the fourth 38, the sixth 62.
TEST_F(MViewPaintTest, DrawProgressRoundsHalvesToEven) {
  TIEBitmap small(4, 4, ie24RGB);
  small.Fill(0);
  for (int i = 0; i < 8; ++i) {
    v.InsertImage(i);
    v.SetImage(i, &small);
  }
  std::vector<int> percents, indexes;
  v.OnDrawProgress = [&](platform::TObject*, int percent, int index) {
    percents.push_back(percent);
    indexes.push_back(index);
  };
  ASSERT_TRUE(v.PaintBackBuffer());
  EXPECT_EQ(percents, (std::vector<int>{0, 12, 25, 38, 50, 62, 75, 88, 100}));
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
}

}  // namespace
}  // namespace imaging
