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

}  // namespace
}  // namespace imaging
