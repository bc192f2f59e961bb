// The thumbnail grid's settings on a shown grid: each setter stores its value
// and repaints the window, which shows the new value at once and keeps
// showing it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QtTest/QTest>
#include <functional>
#include <memory>
#include <string>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingmview.h"
#include "imaging/views/imagingmview_Widget.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"
#include "platform/tests/PumpUntil.h"

namespace imaging {
namespace {

const QColor kBackground(10, 20, 30), kCell(200, 200, 200), kRed(255, 0, 0), kBlue(0, 0, 255),
    kGreen(0, 255, 0), kBlack(0, 0, 0), kSelection(160, 160, 255);

platform::TColor ToTColor(const QColor& c) {
  return platform::RGB(c.red(), c.green(), c.blue());
}

// A borderless 300 x 150 grid with the focus, two cells of 100 x 100 at
// (4, 4) and (108, 4): a red picture 40 x 20 (drawn 100 x 50 from y = 29),
// selected, and a blue one 20 x 40 whose top half is transparent (drawn
// 50 x 100 from x = 133).
class ShownGrid {
 public:
  ShownGrid() {
    view.SetBorderStyle(bsNone);
    view.SetStyle(iemsFlat);
    view.ThumbnailsBackground = ToTColor(kCell);
    view.SetBackground(ToTColor(kBackground));
    view.SetGridWidth(2);
    for (int i = 0; i < 2; ++i) {
      const int w = i ? 20 : 40, h = i ? 40 : 20;
      TIEBitmap picture;
      picture.Allocate(w, h, ie24RGB);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture.SetPixel24(x, y, i ? TRGB{255, 0, 0} : TRGB{0, 0, 255});
      if (i) {
        TIEBitmap* alpha = picture.GetAlphaChannel();
        for (int y = 0; y < h / 2; ++y)
          for (int x = 0; x < w; ++x) alpha->SetPixel8(x, y, 0);
        alpha->SetFull(false);
      }
      view.InsertImage(i);
      view.SetImage(i, &picture);
    }
    view.SetSelectedImage(0);
    view.OnPainted = [this](platform::TObject*) { ++paints; };
  }
  // Shows the grid with the focus and waits until everything asked of the
  // window so far is painted.
  bool Show() {
    widget.resize(300, 150);
    widget.show();
    widget.activateWindow();
    if (!QTest::qWaitForWindowActive(&widget, 60000)) return false;
    widget.setFocus();
    if (!platform::testing::PumpUntil([&] { return paints > 0 && widget.hasFocus(); }))
      return false;
    QApplication::processEvents();
    paints = 0;
    return true;
  }
  QColor Shown(int x, int y) const { return view.BackBufferImage().pixelColor(x, y); }

  // The application is made before the widget, which needs it.
  struct TApplication {
    TApplication() { platform::EnsureWidgetApplication(); }
  } application;
  TImagingMView view;
  TImagingMViewWidget widget{&view};
  int paints = 0;
};

std::unique_ptr<platform::TBitmap> BlueTile() {
  auto tile = std::make_unique<platform::TBitmap>();
  tile->SetSize(8, 8);
  tile->Canvas().Brush().SetColor(ToTColor(kBlue));
  tile->Canvas().FillRect({0, 0, 8, 8});
  return tile;
}

TEST(MViewSettings, EachSetterRepaintsTheShownGridWithTheNewValue) {
  using Grid = TImagingMView;
  const struct Case {
    const char* name;
    std::function<void(Grid&)> before, set;
    int x, y;  // a pixel that shows the change (x < 0: the repaint alone)
    QColor was, becomes;
  } cases[] = {
      {"Background", nullptr, [](Grid& g) { g.SetBackground(ToTColor(kGreen)); }, 250, 140,
       kBackground, kGreen},
      {"BackgroundStyle", nullptr, [](Grid& g) { g.SetBackgroundStyle(iebsChessboard); }, 250, 140,
       kBackground, QColor(245, 235, 225)},
      {"ThumbnailsBackgroundStyle", nullptr,
       [](Grid& g) { g.SetThumbnailsBackgroundStyle(iebsChessboard); }, 20, 10, kCell,
       QColor(55, 55, 55)},
      {"DrawImageBackground", nullptr, [](Grid& g) { g.SetDrawImageBackground(true); }, 20, 10,
       kCell, kBackground},
      {"FillThumbnail", [](Grid& g) { g.SetBackground(ToTColor(kGreen)); },
       [](Grid& g) { g.SetFillThumbnail(false); }, 20, 10, kCell, kGreen},
      {"SelectionColor", nullptr, [](Grid& g) { g.SetSelectionColor(ToTColor(kGreen)); }, 2, 50,
       kSelection, kGreen},
      {"SelectionWidth", nullptr, [](Grid& g) { g.SetSelectionWidth(8); }, 0, 50, kBackground,
       kSelection},
      {"ThumbnailsBorderWidth", nullptr, [](Grid& g) { g.SetThumbnailsBorderWidth(2); }, 106, 50,
       kBackground, kBlack},
      {"ThumbnailsBorderColor", [](Grid& g) { g.SetThumbnailsBorderWidth(1); },
       [](Grid& g) { g.SetThumbnailsBorderColor(ToTColor(kGreen)); }, 107, 50, kBlack, kGreen},
      {"ThumbnailsInternalBorder", nullptr, [](Grid& g) { g.SetThumbnailsInternalBorder(true); },
       50, 29, kRed, kBlack},
      {"ThumbnailsInternalBorderColor", [](Grid& g) { g.SetThumbnailsInternalBorder(true); },
       [](Grid& g) { g.SetThumbnailsInternalBorderColor(ToTColor(kGreen)); }, 50, 29, kBlack,
       kGreen},
      {"EnableAlphaChannel", nullptr, [](Grid& g) { g.SetEnableAlphaChannel(false); }, 150, 20,
       kCell, kBlue},
      {"EnableMultiSelect",
       [](Grid& g) {
         g.SetEnableMultiSelect(true);
         g.MouseDown(iembLeft, 0, 150, 50);  // a click on the second cell
         g.MouseUp(iembLeft, 0, 150, 50);
         g.MouseDown(iembLeft, iessCtrl, 50, 50);  // and a Ctrl+click on the first
         g.MouseUp(iembLeft, iessCtrl, 50, 50);
       },
       [](Grid& g) { g.SetEnableMultiSelect(false); }, 106, 50, kSelection, kBackground},
      {"WallPaper", nullptr, [](Grid& g) { g.SetWallPaper(BlueTile()); }, 1, 1, kBackground, kBlue},
      {"WallPaperStyle", [](Grid& g) { g.SetWallPaper(BlueTile()); },
       [](Grid& g) { g.SetWallPaperStyle(iewoTile); }, 250, 140, kBackground, kBlue},
      {"RemoveCorrupted", nullptr, [](Grid& g) { g.SetRemoveCorrupted(true); }, -1, -1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownGrid grid;
    if (c.before) c.before(grid.view);
    ASSERT_TRUE(grid.Show());
    if (c.x >= 0) {
      EXPECT_EQ(grid.Shown(c.x, c.y), c.was);
    }
    c.set(grid.view);
    EXPECT_TRUE(platform::testing::PumpUntil([&] { return grid.paints > 0; }));
    if (c.x < 0) continue;
    EXPECT_EQ(grid.Shown(c.x, c.y), c.becomes);
    // Later paints draw the cells from their cached copies, as they were.
    grid.paints = 0;
    grid.widget.viewport()->update();
    EXPECT_TRUE(platform::testing::PumpUntil([&] { return grid.paints > 0; }));
    EXPECT_EQ(grid.Shown(c.x, c.y), c.becomes);
  }
}

// Setters that repaint only on a change leave the window alone when given
// the value the grid has.
TEST(MViewSettings, UnchangedValuesRepaintNothing) {
  platform::EnsureWidgetApplication();
  viewtest::FakeHost host;
  TImagingMView v;
  v.SetHost(&host);
  const int before = host.invalidations;
  v.SetThumbnailsBorderWidth(v.ThumbnailsBorderWidth());
  v.SetThumbnailsBorderColor(v.ThumbnailsBorderColor());
  v.SetThumbnailsInternalBorder(v.ThumbnailsInternalBorder());
  v.SetThumbnailsInternalBorderColor(v.ThumbnailsInternalBorderColor());
  v.SetEnableMultiSelect(v.EnableMultiSelect());
  v.SetWallPaperStyle(v.WallPaperStyle());
  EXPECT_EQ(host.invalidations, before);
  v.SetWallPaperStyle(iewoStretch);
  EXPECT_EQ(host.invalidations, before + 1);
  v.SetHost(nullptr);
}

}  // namespace
}  // namespace imaging
