// What a cell of the thumbnail grid shows: its captions whole under the
// frames of the 3D look.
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

}  // namespace
}  // namespace imaging
