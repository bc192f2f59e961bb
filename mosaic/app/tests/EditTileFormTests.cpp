#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest/QTest>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"
#include "imaging/views/imagingdialogs.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/app/tests/FormBuildFixture.h"
#include "mosaic/engine/EditTile.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/LanguageRead.h"

namespace mosaic {
namespace {

using platform::TRect;

class EditTileFormTest : public FormBuildTest {
 protected:
  EditTileFormTest() { BuiltMosaic.Clear(); }
  ~EditTileFormTest() override { BuiltMosaic.Clear(); }

  // The colour of tile T of the fixture's library: red, grey, blue.
  static bm32::TColor32 TileColour(int t) {
    const bm32::TColor32 colours[] = {bm32::MakeColor32(220, 20, 20),
                                      bm32::MakeColor32(128, 128, 128),
                                      bm32::MakeColor32(20, 20, 220)};
    return colours[t - 1];
  }
  static platform::TPoint Centre(const TRect& r) {
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  // Pixels of After that differ from Before outside R.
  static int ChangedOutside(const bm32::TBitmap32& before, const bm32::TBitmap32& after,
                            const TRect& r) {
    int count = 0;
    for (int y = 0; y < after.Height(); ++y)
      for (int x = 0; x < after.Width(); ++x)
        if (before.GetPixelUnchecked(x, y) != after.GetPixelUnchecked(x, y) &&
            !(x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom))
          ++count;
    return count;
  }
};

// Saving and opening a project after the build moves the grid the bars
// give; inspection and substitution still work on the grid that was built.
TEST_F(EditTileFormTest, SubstitutionAfterAProjectSaveAndOpenUsesTheBuiltGrid) {
  TForm1 form;
  Prepare(form);
  // Variety 3: every cell ranks the three tiles, the strip has 2 x 2 places.
  Find<bm32::TGaugeBar>(form, "DistBar")->SetPosition(3);
  // Tiles as they are: neither coloured towards the cell nor blended.
  Find<QCheckBox>(form, "ColBox")->setChecked(false);
  Find<QCheckBox>(form, "BlendBox")->setChecked(false);
  form.CreateMosaic(nullptr);
  ASSERT_TRUE(form.MosaicBuilt);
  const TGrid built = BuiltMosaic.Grid;

  auto* amount = Find<bm32::TGaugeBar>(form, "AmountBar");
  amount->SetPosition(amount->Position() + 7);
  std::filesystem::create_directories(form.ProjectsFolder);
  form.SaveProjectAs(form.ProjectsFolder + "Wider.qzt");
  amount->SetPosition(amount->Position() - 3);
  ASSERT_TRUE(form.OpenProjectFile(form.ProjectsFolder + "Wider.qzt"));
  ASSERT_NE(Grid.Columns, built.Columns);
  EXPECT_EQ(BuiltMosaic.Grid.Columns, built.Columns);

  auto* viewer = Find<bm32::TImgView32>(form, "Viewer32");
  // Away from zoom 1 cells are not inspected, and the user is told why.
  messages_.clear();
  form.Viewer32MouseMove(platform::ssShift, 10, 10);
  EXPECT_EQ(messages_, std::vector<std::string>{Lang(218)});
  EXPECT_EQ(form.ShownCell, 0);

  form.Viewer32Zoom(Find<QPushButton>(form, "ZoomBtn1"));
  ASSERT_EQ(viewer->Scale(), 1.0f);
  const TRect view = viewer->GetBitmapRect();
  const int cell = built.Rows + 2;  // column 2, row 2
  const TRect r = CellRect(BuiltMosaic, cell);
  const platform::TPoint c = Centre(r);
  // Without Shift, and with Shift and Ctrl, nothing.
  form.Viewer32MouseMove(0, view.Left + c.X, view.Top + c.Y);
  form.Viewer32MouseMove(platform::ssShift | platform::ssCtrl, view.Left + c.X, view.Top + c.Y);
  EXPECT_EQ(form.ShownCell, 0);
  form.Viewer32MouseMove(platform::ssShift, view.Left + c.X, view.Top + c.Y);
  ASSERT_EQ(form.SelectedCell, cell);
  EXPECT_EQ(form.ShownCell, cell);
  EXPECT_EQ(form.SelectedColumn, 2);
  EXPECT_EQ(form.SelectedRow, 2);
  EXPECT_FALSE(form.EditPosImg->isHidden());
  EXPECT_EQ(form.EditPosImg->geometry(),
            QRect(view.Left + r.Left, view.Top + r.Top, r.Width(), r.Height()));
  EXPECT_EQ(Find<QLabel>(form, "PosPanel")->text().toStdString(), "Cell RC = (2,2)");

  // Shift over the strip: a substitute other than the cell's tile.
  const int rank = PreviewAnotherTile(form, cell);
  ASSERT_NE(rank, 0);
  const int newTile = SubstituteTile(BuiltMosaic, cell, rank);
  ASSERT_EQ(form.SelectedSubstitute, rank);
  EXPECT_EQ(Find<QLabel>(form, "Label33")->text().toStdString(),
            "Best substitutes: " + std::to_string(rank));

  bm32::TBitmap32 before;
  CopyBitmap(before, *viewer->Bitmap());
  Find<QAction>(form, "Changeselected1")->trigger();
  const bm32::TBitmap32& after = *viewer->Bitmap();
  EXPECT_EQ(ChangedOutside(before, after, r), 0);
  EXPECT_TRUE(Near(after.GetPixelUnchecked(c.X, c.Y), TileColour(newTile)));
  EXPECT_EQ(BuiltMosaic.CellTiles[cell], newTile);
  EXPECT_TRUE(form.EditPosImg->isHidden());
  EXPECT_EQ(viewer->Scale(), 1.0f);
  EXPECT_EQ(Find<QLabel>(form, "StatusPanel")->text().trimmed().toStdString(), "Ready");
}

// The painter's build would put the plain source in place of the result:
// with a finished mosaic shown the user is asked first, and saying no keeps
// the mosaic and the tile exchanged in it.
TEST_F(EditTileFormTest, ActivatingThePaintbrushAsksBeforeReplacingTheMosaic) {
  TForm1 form;
  Prepare(form);
  Find<bm32::TGaugeBar>(form, "DistBar")->SetPosition(3);
  Find<QCheckBox>(form, "ColBox")->setChecked(false);
  Find<QCheckBox>(form, "BlendBox")->setChecked(false);
  Find<QPushButton>(form, "StartBtn")->click();
  ASSERT_TRUE(form.MosaicBuilt);
  // A tile exchanged by hand: Shift over the cell, Shift over the strip,
  // "Change selected".
  auto* viewer = Find<bm32::TImgView32>(form, "Viewer32");
  form.Viewer32Zoom(Find<QPushButton>(form, "ZoomBtn1"));
  const int cell = BuiltMosaic.Grid.Rows + 2;
  const TRect view = viewer->GetBitmapRect();
  const platform::TPoint c = Centre(CellRect(BuiltMosaic, cell));
  form.Viewer32MouseMove(platform::ssShift, view.Left + c.X, view.Top + c.Y);
  ASSERT_EQ(form.ShownCell, cell);
  int rank = 1;
  while (SubstituteTile(BuiltMosaic, cell, rank) == BuiltMosaic.CellTiles[cell]) ++rank;
  const int newTile = SubstituteTile(BuiltMosaic, cell, rank);
  const QSize strip = Find<QLabel>(form, "EditImage")->pixmap().size();
  form.PreviewSubstitute(((rank - 1) % 2 * 2 + 1) * strip.width() / 4,
                         ((rank - 1) / 2 * 2 + 1) * strip.height() / 4);
  ASSERT_EQ(form.SelectedSubstitute, rank);
  Find<QAction>(form, "Changeselected1")->trigger();
  ASSERT_EQ(BuiltMosaic.CellTiles[cell], newTile);
  bm32::TBitmap32 exchanged;
  CopyBitmap(exchanged, *viewer->Bitmap());

  std::vector<std::string> asked;
  bool answer = false;
  form.Dialogs.Confirm = [&](QWidget*, const std::string& text) {
    asked.push_back(text);
    return answer;
  };
  auto* paintBox = Find<QCheckBox>(form, "PaintBox");
  auto* pages = Find<QTabWidget>(form, "PageControl1");
  auto* paintPage = Find<QWidget>(form, "TabSheet5");
  paintBox->click();
  ASSERT_EQ(asked, std::vector<std::string>{Lang(386)});
  EXPECT_FALSE(paintBox->isChecked());
  EXPECT_FALSE(form.PaintbrushActive);
  EXPECT_FALSE(pages->isTabVisible(pages->indexOf(paintPage)));
  EXPECT_TRUE(form.ResultShown);
  EXPECT_EQ(BuiltMosaic.CellTiles[cell], newTile);
  const bm32::TBitmap32& shown = *viewer->Bitmap();
  ASSERT_EQ(shown.Width(), exchanged.Width());
  ASSERT_EQ(shown.Height(), exchanged.Height());
  EXPECT_EQ(ChangedOutside(exchanged, shown, TRect{0, 0, 0, 0}), 0);

  // Yes: the painter's build runs and the paintbrush is on.
  answer = true;
  paintBox->click();
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(form.PaintbrushActive);
  EXPECT_EQ(pages->currentWidget(), paintPage);
  // Off and on again with no finished mosaic on show: nothing to lose, no
  // question.
  paintBox->click();
  ASSERT_FALSE(form.ResultShown);
  paintBox->click();
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(form.PaintbrushActive);
}

// The paintbrush turned on, and while its build runs the Paintbrush tab
// clicked and, while the mosaic is shown ("Showing the mosaic..."), the
// greyed "Activate paintbrush" box clicked again and again, each click
// reaching the window as the window system hands clicks over: when the
// events next run, the last one after the build's last step. The build
// ends with the paintbrush on: a click given to the box while it was greyed
// is not heard once it is enabled again.
TEST_F(EditTileFormTest, ClicksOnTheGreyedBoxDuringThePaintbrushBuildAreNotHeardAfterIt) {
  TForm1 form;
  Prepare(form);
  auto* paintBox = Find<QCheckBox>(form, "PaintBox");
  auto* pages = Find<QTabWidget>(form, "PageControl1");
  auto* page = Find<QWidget>(form, "TabSheet5");
  bool showing = false, stop = false, greyed = true;
  int clicks = 0;
  ProgressTextHook = [&](const std::string& line) {
    showing = line == Lang(ShowingMosaicKey) + "...";
  };
  QStyleOptionButton box;
  box.initFrom(paintBox);
  const QPoint at =
      paintBox->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, paintBox).center();
  WhileEventsRun(
      [&] {
        if (!form.StartBusy || !ProgressWindow || !ProgressWindow->isVisible()) return;
        if (pages->currentWidget() != page)
          QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {},
                            pages->tabBar()->tabRect(pages->indexOf(page)).center());
        if (!showing) return;
        ++clicks;
        greyed = greyed && !paintBox->isEnabled();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
          QCoreApplication::postEvent(
              paintBox,
              new QMouseEvent(type, QPointF(at), paintBox->mapToGlobal(QPointF(at)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier));
      },
      stop);
  QTest::mouseClick(paintBox, Qt::LeftButton, {}, at);
  ProgressTextHook = nullptr;
  stop = true;
  QCoreApplication::processEvents();
  ASSERT_GE(clicks, 2);
  EXPECT_TRUE(greyed);
  EXPECT_TRUE(paintBox->isChecked());
  EXPECT_TRUE(form.PaintbrushActive);
  EXPECT_TRUE(pages->isTabVisible(pages->indexOf(page)));
  EXPECT_EQ(pages->currentWidget(), page);
}

// The result's menu, opened as a right click on the viewer opens it: what
// "Change selected" and "Change all" offer.
struct TOffered {
  bool Selected = false, All = false;
  bool operator==(const TOffered&) const = default;
};

// "Change selected" and "Change all" are offered only with a substitute to
// put in: previewed for a cell framed in a rectangular mosaic. Before that,
// after the exchange, and on a circle, spiral or hexagon mosaic, which has
// no cells to exchange, they are greyed, and do nothing if reached.
TEST_F(EditTileFormTest, TheResultMenuOffersAnExchangeOnlyWhenOneCanBeMade) {
  TForm1 form;
  Prepare(form);
  SmallMosaic(form);
  Find<bm32::TGaugeBar>(form, "DistBar")->SetPosition(3);
  Find<QCheckBox>(form, "ColBox")->setChecked(false);
  Find<QCheckBox>(form, "BlendBox")->setChecked(false);
  auto* viewer = Find<bm32::TImgView32>(form, "Viewer32");
  auto* selected = Find<QAction>(form, "Changeselected1");
  auto* all = Find<QAction>(form, "Changeall1");
  auto* status = Find<QLabel>(form, "StatusPanel");
  auto offered = [&] {
    const QString before = status->text();
    emit viewer->customContextMenuRequested(QPoint(10, 10));
    EXPECT_TRUE(form.PopupEdit->isVisible());
    const TOffered o{selected->isEnabled(), all->isEnabled()};
    // Greyed, they tell how to choose a tile to put in, in their hint and
    // in the status bar while the menu is open.
    if (!o.Selected) {
      EXPECT_TRUE(form.PopupEdit->toolTipsVisible());
      EXPECT_EQ(selected->toolTip().toStdString(), Lang(399));
      EXPECT_EQ(all->toolTip().toStdString(), Lang(399));
      EXPECT_EQ(status->text().toStdString(), " " + Lang(399));
    }
    form.PopupEdit->hide();
    EXPECT_EQ(status->text(), before);
    return o;
  };
  const TOffered none{false, false}, both{true, true};
  EXPECT_EQ(offered(), none);  // no mosaic yet
  Find<QPushButton>(form, "StartBtn")->click();
  ASSERT_TRUE(form.MosaicBuilt);
  EXPECT_EQ(offered(), none);

  form.Viewer32Zoom(Find<QPushButton>(form, "ZoomBtn1"));
  const TRect view = viewer->GetBitmapRect();
  const int cell = BuiltMosaic.Grid.Rows + 2;
  const platform::TPoint c = Centre(CellRect(BuiltMosaic, cell));
  form.Viewer32MouseMove(platform::ssShift, view.Left + c.X, view.Top + c.Y);
  ASSERT_EQ(form.ShownCell, cell);
  EXPECT_EQ(offered(), none);  // framed, nothing chosen to put in
  const int rank = PreviewAnotherTile(form, cell);
  ASSERT_NE(rank, 0);
  EXPECT_EQ(offered(), both);
  const int newTile = SubstituteTile(BuiltMosaic, cell, rank);
  all->trigger();
  EXPECT_EQ(BuiltMosaic.CellTiles[cell], newTile);
  EXPECT_EQ(offered(), none);

  for (const char* kind : {"Radio2", "Radio3", "Radio4"}) {
    SCOPED_TRACE(kind);
    // A cell framed and a substitute previewed on the rectangular mosaic,
    // then a pattern built in its place.
    Find<QRadioButton>(form, "Radio1")->setChecked(true);
    Find<QPushButton>(form, "StartBtn")->click();
    form.Viewer32Zoom(Find<QPushButton>(form, "ZoomBtn1"));
    const platform::TPoint p = Centre(CellRect(BuiltMosaic, cell));
    const TRect v = viewer->GetBitmapRect();
    form.Viewer32MouseMove(platform::ssShift, v.Left + p.X, v.Top + p.Y);
    ASSERT_NE(PreviewAnotherTile(form, cell), 0);
    ASSERT_EQ(offered(), both);
    Find<QRadioButton>(form, kind)->setChecked(true);
    Find<QPushButton>(form, "StartBtn")->click();
    ASSERT_TRUE(form.PatternBuilt);
    EXPECT_EQ(offered(), none);
    bm32::TBitmap32 before;
    CopyBitmap(before, *viewer->Bitmap());
    messages_.clear();
    selected->setEnabled(true);
    selected->trigger();
    all->setEnabled(true);
    all->trigger();
    EXPECT_EQ(ChangedOutside(before, *viewer->Bitmap(), TRect{0, 0, 0, 0}), 0);
    EXPECT_TRUE(messages_.empty());
    // Shift over the pattern frames nothing.
    form.Viewer32Zoom(Find<QPushButton>(form, "ZoomBtn1"));
    form.Viewer32MouseMove(platform::ssShift, v.Left + p.X, v.Top + p.Y);
    EXPECT_EQ(form.ShownCell, 0);
    EXPECT_TRUE(form.EditPosImg->isHidden());
  }
}

// A cell inspected, then the mosaic it belongs to gone (a new source, or a
// pattern built in its place): neither the status bar nor the post-process
// page speaks of that cell any more.
TEST_F(EditTileFormTest, NothingOfACellOfAMosaicGoneStaysOnShow) {
  QImage other(200, 120, QImage::Format_RGB32);
  other.fill(QColor(20, 160, 40));
  const std::string second = Picture(home_.Path() + "/pics/", "green.png", other);
  for (const char* road : {"a new source", "a circle built"}) {
    SCOPED_TRACE(road);
    TForm1 form;
    Prepare(form);
    Find<bm32::TGaugeBar>(form, "DistBar")->SetPosition(3);
    Find<QPushButton>(form, "StartBtn")->click();
    ASSERT_TRUE(form.MosaicBuilt);
    auto* viewer = Find<bm32::TImgView32>(form, "Viewer32");
    form.Viewer32Zoom(Find<QPushButton>(form, "ZoomBtn1"));
    const TRect view = viewer->GetBitmapRect();
    const int cell = BuiltMosaic.Grid.Rows + 2;
    const platform::TPoint c = Centre(CellRect(BuiltMosaic, cell));
    form.Viewer32MouseMove(platform::ssShift, view.Left + c.X, view.Top + c.Y);
    ASSERT_NE(PreviewAnotherTile(form, cell), 0);
    auto* panel = Find<QLabel>(form, "PosPanel");
    auto* strip = Find<QLabel>(form, "EditImage");
    auto* caption = Find<QLabel>(form, "Label33");
    ASSERT_EQ(panel->text().toStdString(), "Cell RC = (2,2)");
    ASSERT_FALSE(strip->pixmap().isNull());
    ASSERT_NE(caption->text().toStdString(), Lang(65));

    if (std::string(road) == "a new source") {
      form.Dialogs.OpenPictureName = [&](QWidget*, const std::string&) { return second; };
      Find<QAction>(form, "New1")->trigger();
      ASSERT_EQ(SourceFileName, second);
    } else {
      Find<QRadioButton>(form, "Radio2")->setChecked(true);
      Find<QPushButton>(form, "StartBtn")->click();
      ASSERT_TRUE(form.PatternBuilt);
    }
    // The result page is on show: its position field waits for a cell.
    ASSERT_EQ(Find<QTabWidget>(form, "PageControl1")->currentWidget(),
              Find<QWidget>(form, "TabSheet1"));
    EXPECT_EQ(panel->text().toStdString(), "");
    EXPECT_TRUE(strip->pixmap().isNull());
    EXPECT_TRUE(Find<QLabel>(form, "OldImage")->pixmap().isNull());
    EXPECT_TRUE(Find<QLabel>(form, "NewImage")->pixmap().isNull());
    EXPECT_EQ(caption->text().toStdString(), Lang(65));
    EXPECT_TRUE(form.EditPosImg->isHidden());
    EXPECT_EQ(form.ShownCell, 0);
  }
}

// The position field speaks of the view on show: on the result page the
// cell framed under Shift, or nothing (the crop's hint belongs to the
// pre-process page, where the crop view is), whatever page it was written
// on and after a change of language.
TEST_F(EditTileFormTest, ThePositionFieldFollowsThePageOnShow) {
  TForm1 form;
  Prepare(form);
  auto* pages = Find<QTabWidget>(form, "PageControl1");
  QWidget* result = Find<QWidget>(form, "TabSheet1");
  QWidget* crop = Find<QWidget>(form, "TabSheet12");
  auto* panel = Find<QLabel>(form, "PosPanel");
  ASSERT_EQ(pages->currentWidget(), result);
  form.RefreshLiveTexts();
  EXPECT_EQ(panel->text().toStdString(), "");
  Find<QPushButton>(form, "StartBtn")->click();
  ASSERT_TRUE(form.MosaicBuilt);
  ASSERT_EQ(pages->currentWidget(), result);
  EXPECT_EQ(panel->text().toStdString(), "");
  form.Viewer32Zoom(Find<QPushButton>(form, "ZoomBtn1"));
  const TRect view = Find<bm32::TImgView32>(form, "Viewer32")->GetBitmapRect();
  const platform::TPoint c = Centre(CellRect(BuiltMosaic, BuiltMosaic.Grid.Rows + 2));
  form.Viewer32MouseMove(platform::ssShift, view.Left + c.X, view.Top + c.Y);
  ASSERT_EQ(panel->text().toStdString(), "Cell RC = (2,2)");
  // A change of language keeps the framed cell.
  form.RefreshLiveTexts();
  EXPECT_EQ(panel->text().toStdString(), "Cell RC = (2,2)");
  pages->setCurrentWidget(crop);
  EXPECT_EQ(panel->text().toStdString(), " " + Lang(183));
  // Back on the result page the frame is gone, and its cell with it.
  pages->setCurrentWidget(result);
  EXPECT_TRUE(form.EditPosImg->isHidden());
  EXPECT_EQ(panel->text().toStdString(), "");
}

TEST_F(EditTileFormTest, PaintAStrokeEraseItAndSaveThePainting) {
  TForm1 form;
  Prepare(form);
  auto* paintBox = Find<QCheckBox>(form, "PaintBox");
  paintBox->setChecked(true);
  ASSERT_TRUE(form.PaintbrushActive);
  ASSERT_TRUE(form.MosaicBuilt);
  auto* pages = Find<QTabWidget>(form, "PageControl1");
  auto* page = Find<QWidget>(form, "TabSheet5");
  EXPECT_TRUE(pages->isTabVisible(pages->indexOf(page)));
  EXPECT_EQ(pages->currentWidget(), page);
  EXPECT_EQ(Find<QLabel>(form, "Label20")->text().toStdString(), Lang(199));

  auto* painter = Find<bm32::TImgView32>(form, "Painter32");
  const bm32::TBitmap32& surface = *painter->Bitmap();
  const bm32::TBitmap32& result = *Find<bm32::TImgView32>(form, "Viewer32")->Bitmap();
  ASSERT_EQ(surface.Width(), result.Width());
  ASSERT_EQ(surface.Height(), result.Height());
  const TRect b = painter->GetBitmapRect();
  const float scale = painter->Scale();
  auto inView = [&](int cell) {
    const platform::TPoint p = Centre(CellRect(BuiltMosaic, cell));
    return platform::TPoint{b.Left + static_cast<int>(std::lrint(p.X * scale)),
                            b.Top + static_cast<int>(std::lrint(p.Y * scale))};
  };
  // A stroke along the first row from the first column to the third.
  const int rows = BuiltMosaic.Grid.Rows;
  const std::vector<int> stroke = {1, 1 + rows, 1 + 2 * rows};
  platform::TPoint p = inView(stroke.front());
  form.Painter32MouseDown(platform::mbLeft, p.X, p.Y);
  p = inView(stroke.back());
  form.Painter32MouseMove(p.X, p.Y);
  form.Painter32MouseUp();
  for (int n : stroke) {
    EXPECT_EQ(form.Painter->Painted[n], 1) << n;
    const platform::TPoint c = Centre(CellRect(BuiltMosaic, n));
    EXPECT_TRUE(Near(surface.GetPixelUnchecked(c.X, c.Y), TileColour(BuiltMosaic.CellTiles[n])))
        << n;
  }
  const platform::TPoint away = Centre(CellRect(BuiltMosaic, 2 + 4 * rows));
  EXPECT_EQ(surface.GetPixelUnchecked(away.X, away.Y), bm32::clWhite32);

  // "Save paintbrush" writes what was painted.
  form.Dialogs.SavePicture = [&](QWidget*, imaging::TSaveImagingDialog& dialog) {
    dialog.SetFileName(home_.File("painting.png"));
    return true;
  };
  Find<QAction>(form, "Savepaintbrush1")->trigger();
  const QImage saved(QString::fromStdString(home_.File("painting.png")));
  ASSERT_EQ(saved.size(), QSize(surface.Width(), surface.Height()));
  for (int n : stroke) {
    const platform::TPoint c = Centre(CellRect(BuiltMosaic, n));
    EXPECT_TRUE(Near(saved.pixel(c.X, c.Y) | 0xFF000000u, TileColour(BuiltMosaic.CellTiles[n])))
        << n;
  }

  // The eraser brings the white ground back under it and the cell may be
  // painted again.
  form.SelectBrush(true);
  p = inView(stroke[1]);
  form.Painter32MouseDown(platform::mbLeft, p.X, p.Y);
  form.Painter32MouseMove(p.X, p.Y);
  form.Painter32MouseUp();
  const platform::TPoint c = Centre(CellRect(BuiltMosaic, stroke[1]));
  EXPECT_EQ(surface.GetPixelUnchecked(c.X, c.Y), bm32::clWhite32);
  EXPECT_EQ(form.Painter->Painted[stroke[1]], 0);
  EXPECT_EQ(form.Painter->Painted[stroke[0]], 1);

  // A grid option moved: the paintbrush goes off and its page with it; the
  // painting stays to be saved.
  auto* amount = Find<bm32::TGaugeBar>(form, "AmountBar");
  amount->SetPosition(amount->Position() + 1);
  EXPECT_FALSE(paintBox->isChecked());
  EXPECT_FALSE(form.PaintbrushActive);
  EXPECT_FALSE(pages->isTabVisible(pages->indexOf(page)));
  EXPECT_FALSE(surface.IsEmpty());
}

}  // namespace
}  // namespace mosaic
