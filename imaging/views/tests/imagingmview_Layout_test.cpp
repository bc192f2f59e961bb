// The thumbnail grid's layout, painting, selection and play mode, and the
// widget passing the user's input on.
#include "imaging/views/imagingmview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/views/imagingmview_Widget.h"
#include "imaging/views/tests/GrabbedPixels.h"
#include "imaging/views/tests/MViewFixture.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"
#include "platform/tests/IconTheme.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/WmfWriter.h"

using namespace imaging;

namespace {

using mviewtest::ColourOf;
using mviewtest::MakeFlat;
using mviewtest::MViewTest;
using mviewtest::WritePages;

TEST(MViewLayout, ExtentColumnsAndHits) {
  platform::EnsureWidgetApplication();
  struct Case {
    int grid, clientW, images;
    TIEMDisplayMode mode;
    int columns, extentW, extentH;
  } cases[] = {
      {0, 300, 0, mdGrid, 0, 104, 104},                                       // empty: one cell
      {-1, 300, 5, mdGrid, 2, 212, 316},                                      // as many as fit: 2
      {0, 300, 5, mdGrid, 0, 524, 108},                                       // one row
      {3, 300, 7, mdGrid, 3, 316, 316},  {3, 300, 7, mdSingle, 3, 104, 104},  // every image at 0, 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid * 100 + c.images);
    viewtest::FakeHost host;
    host.clientW = host.controlW = c.clientW;
    TImagingMView v;
    v.SetHost(&host);
    v.SetGridWidth(c.grid);
    v.SetDisplayMode(c.mode);
    for (int i = 0; i < c.images; ++i) v.InsertImage(i);
    EXPECT_EQ(v.Columns(), c.columns);
    EXPECT_EQ(v.ExtentWidth(), c.extentW);
    EXPECT_EQ(v.ExtentHeight(), c.extentH);
    if (c.mode == mdSingle) {
      for (int i = 0; i < c.images; ++i) EXPECT_EQ(v.Record(i)->X + v.Record(i)->Y, 0);
    }
    v.SetHost(nullptr);
  }
  viewtest::FakeHost host;
  TImagingMView v;
  v.SetHost(&host);
  v.SetGridWidth(2);
  for (int i = 0; i < 4; ++i) v.InsertImage(i);
  struct Hit {
    int x, y, index;
  } hits[] = {{4, 4, 0}, {103, 103, 0}, {105, 50, -1}, {108, 4, 1}, {50, 110, 2}, {2, 2, -1}};
  for (const Hit& h : hits) EXPECT_EQ(v.ImageAtPos(h.x, h.y), h.index) << h.x << "," << h.y;
  v.SetViewY(50);
  EXPECT_EQ(v.ImageAtPos(50, 62), 2);
  EXPECT_EQ(v.ViewY(), 50);
  v.SetViewY(10000);  // clamped to the extent: 212 - 150
  EXPECT_EQ(v.ViewY(), 62);
  v.SetHost(nullptr);
}

// The wheel and the scroll bars' requests, with the view's own steps and
// with steps set in the bar settings.
TEST(MViewLayout, ScrollInputMovesTheView) {
  platform::EnsureWidgetApplication();
  viewtest::FakeHost host;  // 150 x 150
  TImagingMView v;
  v.SetHost(&host);
  v.SetGridWidth(1);
  for (int i = 0; i < 10; ++i) v.InsertImage(i);  // 1044 high: MaxY 894
  EXPECT_TRUE(host.vShown);
  EXPECT_FALSE(host.hShown);
  int changes = 0;
  v.OnViewChange = [&](platform::TObject*, int) { ++changes; };
  v.MouseWheel(120);  // up at the top: stays, still tells
  EXPECT_EQ(v.ViewY(), 0);
  EXPECT_EQ(changes, 1);
  struct Case {
    int code, line, page, from, want;
  } cases[] = {
      {TImagingView::sbLineDown, -1, -1, 0, 104}, {TImagingView::sbLineUp, -1, -1, 300, 196},
      {TImagingView::sbPageDown, -1, -1, 0, 150}, {TImagingView::sbPageDown, 7, 40, 0, 40},
      {TImagingView::sbLineDown, 7, 40, 0, 7},    {TImagingView::sbBottom, -1, -1, 0, 894},
      {TImagingView::sbTop, -1, -1, 500, 0},      {TImagingView::sbEndScroll, -1, -1, 500, 500}};
  for (const Case& c : cases) {
    v.VScrollBarParams.LineStepCount = c.line;
    v.VScrollBarParams.PageStepCount = c.page;
    v.SetViewY(c.from);
    v.DoScroll(false, c.code, 0);
    EXPECT_EQ(v.ViewY(), c.want) << "code " << c.code << " from " << c.from;
  }
  v.SetScrollBars(ssNone);
  EXPECT_FALSE(host.vShown);
  v.SetHost(nullptr);
}

// Pictures given by ID or as framework bitmaps, and the original size kept
// beside a thumbnail.
TEST_F(MViewTest, PicturesByIdAndOriginalSizes) {
  TImagingMView v;
  v.StoreType = ietThumb;
  v.InsertImage(0);
  v.SetImageID(0, 7);
  int asked = -1;
  v.OnImageIDRequest = [&](platform::TObject*, int id, platform::TBitmap*& bitmap) {
    asked = id;
    static platform::TBitmap b;
    b.SetSize(300, 150);
    bitmap = &b;
  };
  EXPECT_FALSE(v.QueueImageLoad(0, -1));  // served on this thread
  EXPECT_TRUE(v.LoadImageNow(0));
  EXPECT_EQ(asked, 7);
  EXPECT_EQ(v.GetImageOriginalWidth(0), 300);
  EXPECT_EQ(v.GetImageOriginalHeight(0), 150);
  TIEBitmap* held = v.GetBitmap(0);
  EXPECT_EQ(held->Width(), 100);
  EXPECT_EQ(held->Height(), 50);
  v.ReleaseBitmap(held, false);
  v.SetImageOriginalWidth(0, 4000);
  EXPECT_EQ(v.GetImageOriginalWidth(0), 4000);
  v.InsertImage(1);
  v.SetImageOriginalWidth(1, 5);  // no picture: nothing kept
  EXPECT_EQ(v.GetImageOriginalWidth(1), 0);
}

// Pictures are fitted and centred in their cells, enlarged as well.
TEST_F(MViewTest, PicturesAreFittedIntoTheirCells) {
  viewtest::FakeHost host;
  host.clientW = host.controlW = 400;
  TImagingMView v;
  v.SetHost(&host);
  v.SetStyle(iemsFlat);
  v.ThumbnailsBackground = 0x00FF00;  // green
  v.SetGridWidth(3);
  struct Case {
    int w, h, dw, dh;
  } cases[] = {{400, 300, 100, 75}, {10, 10, 100, 100}, {30, 60, 50, 100}};
  for (int i = 0; i < 3; ++i) {
    v.InsertImage(i);
    TIEBitmap bmp;
    MakeFlat(bmp, cases[i].w, cases[i].h, ColourOf(i));
    v.SetImage(i, &bmp);
  }
  for (int pass = 0; pass < 2; ++pass) {  // the second from the display cache
    ASSERT_TRUE(v.PaintBackBuffer());
    const QImage& img = v.BackBufferImage();
    for (int i = 0; i < 3; ++i) {
      const Case& c = cases[i];
      const TIEMImageRecord& r = *v.Record(i);
      EXPECT_TRUE(r.DisplayEntry);
      const int x0 = r.X + (100 - c.dw) / 2, y0 = r.Y + (100 - c.dh) / 2;
      const TRGB want = ColourOf(i);
      const QColor inside(qRgb(want.r, want.g, want.b));
      auto at = [&](int x, int y) { return img.pixelColor(x, y); };
      EXPECT_EQ(at(x0, y0), inside) << i;
      EXPECT_EQ(at(x0 + c.dw - 1, y0 + c.dh - 1), inside) << i;
      if (c.dh < 100) {
        EXPECT_EQ(at(x0, y0 - 1), QColor(0, 255, 0)) << i;
      }
      if (c.dw < 100) {
        EXPECT_EQ(at(x0 - 1, y0), QColor(0, 255, 0)) << i;
      }
    }
  }
  v.SetHost(nullptr);
}

// The wallpaper under the cells, the draw events with their places, what a
// handler draws, and the soft shadow beside the picture.
TEST_F(MViewTest, WallpaperDrawEventsAndShadow) {
  viewtest::FakeHost host;
  TImagingMView v;
  v.SetHost(&host);
  v.SetStyle(iemsFlat);
  v.ThumbnailsBackground = platform::clWhite;
  auto tile = std::make_unique<platform::TBitmap>();
  tile->SetSize(8, 8);
  tile->Canvas().Brush().SetColor(0xFF0000);  // blue
  tile->Canvas().FillRect({0, 0, 8, 8});
  v.SetWallPaper(std::move(tile));
  v.SetWallPaperStyle(iewoTile);
  v.InsertImage(0);
  TIEBitmap bmp;
  MakeFlat(bmp, 100, 50, TRGB{0, 0, 255});
  v.SetImage(0, &bmp);
  std::vector<std::string> calls;
  v.OnBeforeImageDraw = [&](platform::TObject*, int i, int l, int t, platform::TCanvas*) {
    calls.push_back("before " + std::to_string(i) + " " + std::to_string(l) + "," +
                    std::to_string(t));
  };
  v.OnImageDraw = [&](platform::TObject*, int, int l, int t, platform::TCanvas* c) {
    c->Brush().SetColor(0x00FF00);
    c->FillRect({l, t, l + 3, t + 3});
  };
  v.OnImageDraw2 = [&](platform::TObject*, int, int, int, const platform::TRect& r,
                       platform::TCanvas*) {
    calls.push_back("picture " + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
                    std::to_string(r.Right) + "," + std::to_string(r.Bottom));
  };
  ASSERT_TRUE(v.PaintBackBuffer());
  EXPECT_EQ(calls, (std::vector<std::string>{"before 0 4,4", "picture 4,29,104,79"}));
  const QImage& img = v.BackBufferImage();
  EXPECT_EQ(img.pixelColor(1, 1), QColor(0, 0, 255));        // the wallpaper
  EXPECT_EQ(img.pixelColor(5, 5), QColor(0, 255, 0));        // the handler's drawing
  EXPECT_EQ(img.pixelColor(54, 54), QColor(255, 0, 0));      // the picture
  EXPECT_EQ(img.pixelColor(54, 20), QColor(255, 255, 255));  // the cell
  // With a shadow the picture gives room to it, right and below.
  v.SoftShadow.Enabled = true;
  v.Update();
  ASSERT_TRUE(v.PaintBackBuffer());
  const platform::TRect r = v.Record(0)->ImageRect;
  EXPECT_LT(r.Width(), 100);
  EXPECT_GT(r.Width(), 70);
  const QColor shade = v.BackBufferImage().pixelColor(4 + r.Right + 1, 29 + (r.Top + r.Bottom) / 2);
  EXPECT_LT(shade.red(), 250);
  EXPECT_EQ(shade.red(), shade.blue());  // grey, not the picture's red
  v.SetHost(nullptr);
}

// The chessboard's squares take the size set, in the cells and around them;
// the gradient runs down to blue; a change of the screen's colours repaints
// unless the main window realized them without change.
TEST_F(MViewTest, ChessboardGradientAndColourChanges) {
  viewtest::FakeHost host;
  TImagingMView v;
  v.SetHost(&host);
  v.SetStyle(iemsFlat);
  v.InsertImage(0);  // no picture: the cell shows its background only
  v.SetThumbnailsBackgroundStyle(iebsChessboard);
  v.ThumbnailsBackground = 0x1E140A;  // red 10, green 20, blue 30
  const QColor colour(10, 20, 30), complement(245, 235, 225);
  for (int size : {16, 10}) {
    SCOPED_TRACE(size);
    if (size != 16) v.SetChessboardStyle(size, platform::bsSolid);
    EXPECT_EQ(v.ChessboardSize(), size);
    ASSERT_TRUE(v.PaintBackBuffer());
    const QImage& img = v.BackBufferImage();
    const int l = v.Record(0)->X, t = v.Record(0)->Y;
    EXPECT_EQ(img.pixelColor(l, t), colour);
    EXPECT_EQ(img.pixelColor(l + size - 1, t + size - 1), colour);
    EXPECT_EQ(img.pixelColor(l + size, t), complement);
    EXPECT_EQ(img.pixelColor(l, t + size), complement);
    EXPECT_EQ(img.pixelColor(l + size, t + size), colour);
  }
  v.SetBackgroundStyle(iebsGradient);
  v.SetBackground(platform::clWhite);
  ASSERT_TRUE(v.PaintBackBuffer());
  const QColor top = v.BackBufferImage().pixelColor(140, 0),
               bottom = v.BackBufferImage().pixelColor(140, 149);
  EXPECT_GT(top.red(), 240);
  EXPECT_LT(bottom.red(), 15);
  EXPECT_GT(bottom.blue(), 240);

  platform::TForm* mainForm = platform::Application.MainForm();
  platform::TForm form;
  for (bool withMain : {false, true}) {
    platform::Application.SetMainForm(withMain ? &form : nullptr);
    const int before = host.invalidations;
    EXPECT_TRUE(v.PaletteChanged(true));
    EXPECT_EQ(host.invalidations - before, withMain ? 0 : 1) << withMain;
  }
  platform::Application.SetMainForm(mainForm);
  v.SetHost(nullptr);
}

// A metafile is drawn at the cell's width, loaded at once or in the
// background, and keeps what it leaves unpainted transparent.
TEST_F(MViewTest, MetafilesAreDrawnAtTheCellsWidth) {
  platform::testing::TWmfWriter w;
  w.SetWindowOrg(0, 0);
  w.SetWindowExt(400, 300);
  w.NullPen();
  w.SolidBrush(0x0000FF);  // red
  w.Rectangle(0, 0, 200, 150);
  const std::vector<uint8_t> bytes = w.Bytes(96, 0, 0, 400, 300);
  const std::string path = dir.File("drawing.WMF");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  for (bool background : {false, true}) {
    SCOPED_TRACE(background);
    viewtest::FakeHost host;
    TImagingMView v;
    v.SetHost(&host);
    v.SetThumbWidth(120);
    v.InsertImage(0);
    v.SetImageFileName(0, path);
    if (background) {
      ASSERT_TRUE(v.QueueImageLoad(0, -1));
      ASSERT_TRUE(Pump([&] { return v.IsHeld(0); }));
    } else {
      ASSERT_TRUE(v.LoadImageNow(0));
    }
    TIEBitmap* held = v.GetBitmap(0);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->Width(), 120);
    EXPECT_EQ(held->Height(), 90);
    EXPECT_EQ(held->GetPixel24(20, 20), (TRGB{0, 0, 255}));
    ASSERT_TRUE(held->HasAlphaChannel());
    EXPECT_EQ(held->GetAlphaChannel()->GetPixel8(20, 20), 255);
    EXPECT_EQ(held->GetAlphaChannel()->GetPixel8(100, 20), 0);
    v.ReleaseBitmap(held, false);
    v.SetHost(nullptr);
  }
}

// Pictures read on the GUI thread follow the multi-image component's
// resolution setting: a picture of 200 x 100 dots per inch is made square.
TEST_F(MViewTest, SynchronousLoadsFollowTheResolutionSetting) {
  TIEBitmap bmp;
  bmp.Allocate(40, 30, ie24RGB);
  auto io = TImagingIO::CreateForBitmap(&bmp);
  io->Params().SetDpiX(200);
  io->Params().SetDpiY(100);
  const std::string path = dir.File("dpi.bmp");
  io->SaveToFile(path);
  for (bool adjust : {false, true}) {
    SCOPED_TRACE(adjust);
    TImagingMView v;
    v.InsertImage(0);
    v.SetImageFileName(0, path);
    v.GetMIO()->AutoAdjustDPI = adjust;
    ASSERT_TRUE(v.LoadImageNow(0));
    TIEBitmap* held = v.GetBitmap(0);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->Width(), 40);
    EXPECT_EQ(held->Height(), adjust ? 60 : 30);
    v.ReleaseBitmap(held, false);
  }
}

// Pictures read on the GUI thread, whole files and frames, report their
// progress through OnIOProgress; background loads report none.
TEST_F(MViewTest, SynchronousLoadsReportProgressThroughOnIOProgress) {
  const std::string pages = dir.File("pages.dcx");
  WritePages(pages, 0, 2);
  const std::string names[] = {Picture(0, 300, 200), pages + "::1"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TImagingMView v;
    std::vector<int> seen;
    v.OnIOProgress = [&](platform::TObject*, int percent) { seen.push_back(percent); };
    v.InsertImage(0);
    v.SetImageFileName(0, name);
    ASSERT_TRUE(v.LoadImageNow(0));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  }
  TImagingMView v;
  int calls = 0;
  v.OnIOProgress = [&](platform::TObject*, int) { ++calls; };
  v.InsertImage(0);
  v.SetImageFileName(0, Picture(1, 300, 200));
  ASSERT_TRUE(v.QueueImageLoad(0, -1));
  ASSERT_TRUE(Pump([&] { return !v.PendingLoads() && v.IsHeld(0); }));
  EXPECT_EQ(calls, 0);
}

TEST(MViewPaint, CaptionsLoseCharactersAtTheChosenSide) {
  platform::EnsureWidgetApplication();
  const QFontMetrics fm{QFont()};
  // Each text that is cut is longer than its room in any face, also where
  // the machine's is one of fixed width, whose dots take a letter's room.
  struct Case {
    const char* text;
    int side;
    const char* fits;  // the width allowed is this text's
    const char* want;
  } cases[] = {{"MMMMMMMMMM", 1, "...MMMMMM", "...MMMMMM"},
               {"MMMMMMMM", 0, "MMMM...", "MMMM..."},
               {"MMMMMM", 0, "MMMMMM", "MMMMMM"},
               {"MM", 1, "", "...M"},
               {"MM", 0, "", "MM"}};
  for (const Case& c : cases)
    EXPECT_EQ(FitCaption(c.text, fm, fm.horizontalAdvance(c.fits), c.side).toStdString(), c.want)
        << c.text << " " << c.fits;
}

// The grid as the user sees it: loads started by painting, inserts and
// deletes while they run, every cell showing its own picture and the broken
// one the mark; far pictures are dropped and their cells still drawn.
TEST_F(MViewTest, EveryCellShowsItsOwnPictureAfterLoadingInThePaint) {
  const QColor iconColour(200, 40, 40);
  platform::testing::TempDir desktopDir;
  platform::testing::WriteIconTheme(desktopDir.Path(), "default", "",
                                    {{"32x32/mimetypes", 32, "image-x-generic", iconColour}});
  platform::testing::ScopedIconData desktop(desktopDir.Path());
  viewtest::FakeHost host;
  host.clientW = host.controlW = 440;
  host.clientH = host.controlH = 330;
  TImagingMView v;
  v.SetHost(&host);
  v.SetStyle(iemsFlat);
  v.SetGridWidth(4);
  v.ThreadPoolSize = 3;
  const int n = 12;
  for (int i = 0; i < n; ++i) {
    v.InsertImage(i);
    v.SetImageFileName(i, i == 6 ? Broken("broken.bmp") : Picture(i));
  }
  ASSERT_TRUE(v.PaintBackBuffer());
  EXPECT_GT(v.PendingLoads() + (v.IsHeld(0) ? 1 : 0), 0);
  v.DeleteImage(1);
  v.InsertImage(3);
  v.SetImageFileName(3, Picture(30));
  int shown = 0;
  v.OnAllDisplayed = [&](platform::TObject*) { ++shown; };
  ASSERT_TRUE(Pump([&] {
    v.PaintBackBuffer();
    return shown > 0;
  }));
  const std::vector<int> expected = {0, 2, 3, 30, 4, 5, 6, 7, 8, 9, 10, 11};
  const QImage& img = v.BackBufferImage();
  for (int i = 0; i < n; ++i) {
    const TIEMImageRecord& r = *v.Record(i);
    const QColor c = img.pixelColor(r.X + 50, r.Y + 50);
    if (expected[i] == 6) {
      const QColor corner = img.pixelColor(r.X + 2, r.Y + 2);
      EXPECT_EQ(c, iconColour) << "the file's icon";
      EXPECT_NE(corner, c);
    } else {
      const TRGB want = ColourOf(expected[i]);
      EXPECT_EQ(c, QColor(want.r, want.g, want.b)) << "cell " << i;
    }
  }
  EXPECT_EQ(shown, 1);
  v.PaintBackBuffer();
  EXPECT_EQ(shown, 1);  // once per change to all shown
  v.SetHost(nullptr);
}

// The processing component works on the selected picture and follows the
// selection; with none selected it holds no picture of the grid.
TEST_F(MViewTest, ProcessingWorksOnTheSelectedPicture) {
  TImagingMView v;
  int progressCalls = 0;
  v.SetOnProgress([&](platform::TObject*, int) { ++progressCalls; });
  for (int i = 0; i < 3; ++i) {
    TIEBitmap bmp;
    MakeFlat(bmp, 10 + i, 8, ColourOf(i));
    v.InsertImage(i);
    v.SetImage(i, &bmp);
  }
  TImagingProc* proc = v.GetProc();
  EXPECT_EQ(v.SelectedImage(), 0);
  EXPECT_EQ(proc->IEBitmap()->Width(), 10);
  EXPECT_TRUE(proc->OnProgress);
  const TRGB red{0, 0, 255}, green{0, 255, 0};
  proc->Fill(red);
  v.SetSelectedImage(2);
  EXPECT_EQ(v.GetProc(), proc);
  EXPECT_EQ(proc->IEBitmap()->Width(), 12);
  proc->Fill(green);
  const TRGB want[] = {red, ColourOf(1), green};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(HeldColour(v, i), want[i]) << i;
  // Deleting the selected picture hands the next one over; deselecting
  // leaves the component without one of the grid's pictures.
  v.DeleteImage(2);
  EXPECT_EQ(proc->IEBitmap()->Width(), 11);
  v.DeselectAll();
  EXPECT_EQ(proc->IEBitmap()->Width(), 0);
  proc->Fill(green);
  EXPECT_EQ(HeldColour(v, 1), ColourOf(1));
  // A handler set later reaches the component too.
  v.SetOnFinishWork([](platform::TObject*) {});
  EXPECT_TRUE(proc->OnFinishWork);
  EXPECT_EQ(v.GetProc()->IEBitmap()->Width(), 10);
}

// ---- Selection, mouse and keys ----

class MViewSelect : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::EnsureWidgetApplication(); }
  void SetUp() override {
    host.clientW = host.controlW = 420;
    host.clientH = host.controlH = 1000;
    v.SetHost(&host);
    v.SetGridWidth(4);
    for (int i = 0; i < 16; ++i) v.InsertImage(i);
    v.OnImageSelect = [&](platform::TObject*, int i) { events.push_back(i); };
    v.OnImageDeselect = [&](platform::TObject*, int i) { events.push_back(-1 - i); };
  }
  void TearDown() override { v.SetHost(nullptr); }
  // Centre of the cell of image I.
  int X(int i) { return v.Record(i)->X + 50 - v.ViewX(); }
  int Y(int i) { return v.Record(i)->Y + 50 - v.ViewY(); }
  void Click(int i, uint16_t shift = 0) {
    v.MouseDown(iembLeft, shift, X(i), Y(i));
    v.MouseUp(iembLeft, shift, X(i), Y(i));
  }
  std::vector<int> Selected() {
    std::vector<int> s = v.MultiSelectedImages();
    std::sort(s.begin(), s.end());
    return s;
  }
  viewtest::FakeHost host;
  TImagingMView v;
  std::vector<int> events;
};

TEST_F(MViewSelect, ShiftRangesRegionsAndCtrlToggles) {
  v.SetEnableMultiSelect(true);
  Click(2);
  Click(7, iessShift);
  EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4, 5, 6, 7}));
  v.MultiSelectionOptions = iemoRegion;
  Click(1);
  Click(10, iessShift);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 5, 6, 9, 10}));
  // A click on a member keeps the multi-selection until release.
  v.MouseDown(iembLeft, 0, X(5), Y(5));
  EXPECT_EQ(Selected().size(), 6u);
  v.MouseUp(iembLeft, 0, X(5), Y(5));
  EXPECT_EQ(Selected(), (std::vector<int>{5}));
  EXPECT_EQ(v.SelectedImage(), 5);
  // Ctrl+click on the only selected picture: none left, unless it must stay.
  Click(5, iessCtrl);
  EXPECT_EQ(v.SelectedImage(), -1);
  EXPECT_TRUE(Selected().empty());
  v.MultiSelectionOptions = iemoLeaveOneSelected;
  Click(5);
  Click(5, iessCtrl);
  EXPECT_EQ(Selected(), (std::vector<int>{5}));
  Click(8, iessCtrl);
  EXPECT_EQ(Selected(), (std::vector<int>{5, 8}));
}

TEST_F(MViewSelect, KeysDragsDoubleClicksAndProgramCalls) {
  struct Case {
    uint16_t key;
    int from, want;
  } keys[] = {{39, -1, 0}, {40, -1, 3}, {40, 5, 9}, {38, 5, 1}, {37, 5, 4},
              {36, 9, 0},  {35, 2, 15}, {38, 1, 1}, {37, 0, 0}, {39, 15, 15}};
  for (const Case& k : keys) {
    v.DeselectAll();
    if (k.from >= 0) v.SetSelectedImage(k.from);
    EXPECT_TRUE(v.KeyDown(k.key, 0));
    EXPECT_EQ(v.SelectedImage(), k.want) << "key " << k.key << " from " << k.from;
  }
  EXPECT_FALSE(v.KeyDown('A', 0));
  // Without mkiMoveSelected the keys move nothing.
  v.SetKeyInteract(0);
  v.SetSelectedImage(5);
  EXPECT_FALSE(v.KeyDown(39, 0));
  EXPECT_EQ(v.SelectedImage(), 5);
  v.SetKeyInteract(mkiMoveSelected);
  // Program calls fire no selection events; the user's do.
  events.clear();
  v.SetSelectedImage(3);
  v.DeselectAll();
  EXPECT_TRUE(events.empty());
  Click(2);
  EXPECT_EQ(events, std::vector<int>{2});
  // The press that follows a double click changes nothing.
  v.DoubleClick();
  v.MouseDown(iembLeft, 0, X(6), Y(6));
  v.MouseUp(iembLeft, 0, X(6), Y(6));
  EXPECT_EQ(v.SelectedImage(), 2);
  // Dragging with mmiScroll moves the view; a still click selects on release.
  host.clientH = host.controlH = 150;
  v.UpdateView(false);
  v.SetMouseInteract(mmiScroll);
  v.MouseDown(iembLeft, 0, 50, 120);
  v.MouseMove(iessLeft, 50, 80);
  EXPECT_EQ(v.ViewY(), 40);
  v.MouseUp(iembLeft, 0, 50, 60);
  EXPECT_EQ(v.ViewY(), 60);
  EXPECT_EQ(v.SelectedImage(), 2);
  v.MouseDown(iembLeft, 0, X(4), Y(4));
  v.MouseUp(iembLeft, 0, X(4), Y(4));
  EXPECT_EQ(v.SelectedImage(), 4);
}

TEST_F(MViewSelect, DeletingKeepsTheSelectedPicture) {
  struct Case {
    int selected, deleted, want;
  } cases[] = {{15, 15, 14}, {5, 2, 4}, {5, 8, 5}, {5, 5, 5}, {0, 0, 0}};
  for (const Case& c : cases) {
    while (v.GetImageCount() < 16) v.InsertImage(v.GetImageCount());
    v.SetSelectedImage(c.selected);
    EXPECT_TRUE(v.DeleteImage(c.deleted));
    EXPECT_EQ(v.SelectedImage(), c.want) << c.selected << " " << c.deleted;
    EXPECT_EQ(v.GetChangeKind(), 0);
  }
  EXPECT_FALSE(v.DeleteImage(99));
}

// ---- Play mode ----

TEST_F(MViewTest, PlayModeLoopsWithDelaysAndRestoresTheGrid) {
  viewtest::FakeHost host;
  TImagingMView v;
  v.SetHost(&host);
  v.SetGridWidth(2);
  std::vector<int> frames;
  v.OnPlayFrame = [&](platform::TObject*, int i) { frames.push_back(i); };
  v.SetPlaying(true);  // empty: nothing to show, no timer
  EXPECT_TRUE(frames.empty());
  v.SetPlaying(false);
  for (int i = 0; i < 3; ++i) {
    v.InsertImage(i);
    TIEBitmap bmp;
    MakeFlat(bmp, 8, 8, ColourOf(i));
    v.SetImage(i, &bmp);
    v.SetImageDelayTime(i, i == 1 ? 0 : 30);
  }
  v.SetSelectedImage(1);
  v.SetPlaying(true);
  EXPECT_EQ(v.DisplayMode(), mdSingle);
  EXPECT_EQ(v.SelectedImage(), -1);
  v.SetSelectedImage(2);  // ignored while playing
  EXPECT_EQ(v.SelectedImage(), -1);
  // The frame shown fills the control.
  const TRGB c0 = ColourOf(0);
  EXPECT_EQ(v.BackBufferImage().pixelColor(75, 75), QColor(c0.r, c0.g, c0.b));
  ASSERT_TRUE(Pump([&] { return frames.size() >= 7; }));
  v.SetPlaying(false);
  EXPECT_EQ(std::vector<int>(frames.begin(), frames.begin() + 7),
            (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
  EXPECT_EQ(v.DisplayMode(), mdGrid);
  EXPECT_EQ(v.SelectedImage(), 1);
  v.SetHost(nullptr);
}

// The grid keeps a transition-effects object from its creation on, and a
// transition effect set on it is only kept: play mode cuts from picture to
// picture and starts no transition.
TEST_F(MViewTest, PlayModeCutsWithATransitionEffectSet) {
  viewtest::FakeHost host;
  TImagingMView v;
  ASSERT_NE(v.TransitionEffects(), nullptr);
  EXPECT_EQ(v.TransitionEffect, iettNone);
  EXPECT_EQ(v.TransitionDuration, 1000);
  v.SetHost(&host);
  for (int i = 0; i < 2; ++i) {
    v.InsertImage(i);
    TIEBitmap bmp;
    MakeFlat(bmp, 8, 8, i ? TRGB{0, 0, 0} : TRGB{255, 255, 255});
    v.SetImage(i, &bmp);
    v.SetImageDelayTime(i, 5000);
  }
  v.TransitionEffect = iettCrossDissolve;
  v.TransitionDuration = 400;
  v.SetPlaying(true);
  EXPECT_EQ(v.BackBufferImage().pixelColor(75, 75), QColor(255, 255, 255));
  v.PlayFrame();  // the next picture, at once
  EXPECT_FALSE(v.TransitionEffects()->Running());
  EXPECT_EQ(v.BackBufferImage().pixelColor(75, 75), QColor(0, 0, 0));
  v.SetPlaying(false);
  v.SetHost(nullptr);
}

// The grid in its window: painted there, clicked, keyed and wheeled.
TEST_F(MViewTest, WidgetShowsTheGridAndPassesTheUsersInput) {
  TImagingMView v;
  TImagingMViewWidget w(&v);
  w.resize(330, 240);
  w.show();
  v.SetGridWidth(-1);
  for (int i = 0; i < 12; ++i) {
    v.InsertImage(i);
    TIEBitmap bmp;
    MakeFlat(bmp, 20, 20, ColourOf(i));
    v.SetImage(i, &bmp);
  }
  EXPECT_EQ(v.Columns(), (w.viewport()->width() - 4) / 104);
  EXPECT_TRUE(w.verticalScrollBar()->isVisible() ||
              w.verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn);
  const QImage shot = w.viewport()->grab().toImage();
  const TRGB c1 = ColourOf(1);
  EXPECT_EQ(viewtest::WindowPixelColor(shot, v.Record(1)->X + 50, v.Record(1)->Y + 50),
            QColor(c1.r, c1.g, c1.b));
  const QPointF at(v.Record(1)->X + 50, v.Record(1)->Y + 50);
  for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(t, at, w.viewport()->mapToGlobal(at), Qt::LeftButton,
                  t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w.viewport(), &e);
  }
  EXPECT_EQ(v.SelectedImage(), 1);
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(&w, &right);
  EXPECT_EQ(v.SelectedImage(), 2);
  QWheelEvent wheel(at, w.viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(w.viewport(), &wheel);
  EXPECT_GT(v.ViewY(), 0);  // a row down, or to the end of a shorter grid
  EXPECT_LE(v.ViewY(), 108);
  QWheelEvent up(at, w.viewport()->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(w.viewport(), &up);
  EXPECT_EQ(v.ViewY(), 0);
}

// Flat bars lose their bevels on the window showing the grid, also on one
// attached later, and come back after the next update.
TEST_F(MViewTest, FlatScrollBarsReachTheWindow) {
  TImagingMView v;
  v.SetGridWidth(-1);
  for (int i = 0; i < 12; ++i) v.InsertImage(i);
  v.SetFlatScrollBars(true);
  for (bool flat : {true, false, true}) {
    SCOPED_TRACE(flat);
    v.SetFlatScrollBars(flat);
    TImagingMViewWidget w(&v);
    w.resize(200, 150);
    w.show();
    EXPECT_EQ(w.verticalScrollBar()->styleSheet().isEmpty(), !flat);
    v.SetFlatScrollBars(!flat);
    EXPECT_EQ(w.horizontalScrollBar()->styleSheet().isEmpty(), flat);
    EXPECT_EQ(w.verticalScrollBar()->styleSheet().isEmpty(), flat);
    v.Update();
    EXPECT_TRUE(w.verticalScrollBar()->isVisible() ||
                w.verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn);
  }
}

}  // namespace
