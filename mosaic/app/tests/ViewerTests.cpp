#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <filesystem>
#include <set>
#include <string>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_Layers.h"
#include "bitmap32/BM32_RangeBars.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingview.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/MainProgram_Viewer.h"
#include "mosaic/app/tests/InstalledHome.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/Forms.h"
#include "platform/Registry.h"

namespace mosaic {
namespace {

using platform::TPoint;
using platform::TRect;

TEST(ViewerGeometryTest, LocatorFollowsTheVisiblePartAboveTheFit) {
  struct Case {
    float scale, offsetX, offsetY;
    TRect want;
  };
  // A 1000 x 500 result in a 400 x 300 view, its preview at (10, 20) 200 x 100.
  const Case cases[] = {
      {0.4f, 0, 50, {10, 20, 210, 120}},     // the fit: the whole preview
      {0.2f, 100, 125, {10, 20, 210, 120}},  // below it too
      {1, 0, 0, {10, 20, 90, 80}},           // the top-left corner
      {1, -600, -200, {130, 60, 210, 120}},  // the bottom-right corner
      {2, -1000, -500, {110, 70, 150, 100}},
      // Centred vertically (the result is lower than the view there): the
      // frame keeps to the preview.
      {0.5f, -50, 25, {30, 20, 190, 120}},
  };
  for (const Case& c : cases) {
    TLocatorInput in;
    in.Preview = TRect{10, 20, 210, 120};
    in.ResultWidth = 1000;
    in.ResultHeight = 500;
    in.ViewportWidth = 400;
    in.ViewportHeight = 300;
    in.FitScale = 0.4f;
    in.Scale = c.scale;
    in.OffsetX = c.offsetX;
    in.OffsetY = c.offsetY;
    EXPECT_EQ(LocatorRect(in), c.want) << c.scale << " " << c.offsetX;
  }
}

TEST(ViewerGeometryTest, CropFromTheSelection) {
  struct Case {
    bool selected;
    int x1, y1, x2, y2;
    TRect want;
    bool dropped;
  };
  // A 600 x 400 source shown 300 x 200 (k = 2), a grid of 40 x 30 cells.
  const Case cases[] = {
      {false, 0, 0, 0, 0, {0, 0, 600, 400}, false},
      {true, 10, 20, 109, 119, {20, 40, 218, 238}, false},
      {true, 0, 0, 9, 100, {0, 0, 600, 400}, true},             // 18 px wide < 20
      {true, 0, 0, 10, 100, {0, 0, 20, 200}, false},            // 20 px: kept
      {true, 0, 50, 200, 57, {0, 0, 600, 400}, true},           // 14 px high < 15
      {true, 250, 150, 320, 230, {500, 300, 600, 400}, false},  // kept inside
  };
  for (const Case& c : cases) {
    TCropInput in;
    in.Selected = c.selected;
    in.SelX1 = c.x1, in.SelY1 = c.y1, in.SelX2 = c.x2, in.SelY2 = c.y2;
    in.LoadedWidth = 600, in.LoadedHeight = 400, in.ShownWidth = 300;
    in.Columns = 40, in.Rows = 30;
    bool dropped = !c.dropped;
    EXPECT_EQ(CropFromSelection(in, dropped), c.want) << c.x1 << "," << c.y1;
    EXPECT_EQ(dropped, c.dropped);
  }
  EXPECT_EQ(CropFrameRect(TRect{20, 40, 218, 238}, TRect{5, 7, 155, 107}, 0.25f),
            (TRect{10, 17, 59, 67}));
}

TEST(ViewerGeometryTest, SizesScalesAndBars) {
  EXPECT_EQ(FitPictureSize(600, 400, 480, 300), (TPoint{450, 300}));
  EXPECT_EQ(FitPictureSize(600, 200, 480, 300), (TPoint{480, 160}));
  EXPECT_EQ(FitPictureSize(0, 200, 480, 300), (TPoint{1, 1}));
  EXPECT_FLOAT_EQ(FitScaleFor(400, 300, 1000, 500), 0.4f);
  EXPECT_FLOAT_EQ(FitScaleFor(400, 300, 0, 0), 1.0f);
  EXPECT_EQ(ZoomButtonPosition(0, 0.456f), 46);
  EXPECT_EQ(ZoomButtonPosition(1, 0.456f), 100);
  EXPECT_EQ(ZoomButtonPosition(2, 0.456f), 200);

  const TSelectionScale s = SelectionScales(10, 20, 110, 70, 200, 100);
  EXPECT_FLOAT_EQ(s.X, 0.5f);
  EXPECT_FLOAT_EQ(s.Y, 0.5f);
  EXPECT_FLOAT_EQ(s.RowsDisplayFactor, 1.0f);
  EXPECT_FLOAT_EQ(SelectionScales(10, 20, 10, 70, 200, 100).RowsDisplayFactor, 1.0f);

  struct Drag {
    int x, y;
    TShapeDrag want;
  };
  for (const Drag& d : {Drag{0, 0, {100, 0}}, Drag{61, 61, {200, 8}}, Drag{30, 30, {149, 4}},
                        Drag{-5, -5, {100, 0}}, Drag{90, 90, {200, 8}}}) {
    const TShapeDrag got = ShapeDragPositions(d.x, d.y, 61, 61, 8);
    EXPECT_EQ(got.ShapeBar, d.want.ShapeBar) << d.x;
    EXPECT_EQ(got.ShiftBar, d.want.ShiftBar) << d.y;
  }
}

TEST(ViewerGeometryTest, ShapePreviewCells) {
  // Square cells: 7 x 7 of 12 pixels, alternating greys, no shift.
  std::vector<TShapeCell> cells = ShapePreviewCells(1.0f, 0);
  ASSERT_EQ(cells.size(), 49u);
  EXPECT_EQ(cells[0].Rect, (TRect{-12, -12, 1, 1}));
  EXPECT_FALSE(cells[0].Dark);
  EXPECT_TRUE(cells[1].Dark);
  // Wide cells shift every second row to the right.
  cells = ShapePreviewCells(1.667f, 4);
  EXPECT_EQ(cells.size(), 5u * 11u);
  EXPECT_EQ(cells[0].Rect, (TRect{-20, -12, 1, 1}));
  EXPECT_EQ(cells[1].Rect, (TRect{-16, 0, 5, 13}));
  // Tall cells shift every second column down.
  cells = ShapePreviewCells(0.667f, 3);
  EXPECT_EQ(cells.size(), 10u * 5u);
  EXPECT_EQ(cells[5].Rect, (TRect{0, -15, 13, 4}));
}

// The main window, installed in a temporary home, with a source picture
// whose left half is red and right half blue.
class ViewerFormTest : public testing::InstalledHomeTest {
 protected:
  ViewerFormTest() {
    Library = TTileLibrary();
    QImage image(1200, 800, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 255));
    QPainter(&image).fillRect(0, 0, 600, 800, QColor(255, 0, 0));
    const std::string source = home_.File("source.png");
    EXPECT_TRUE(image.save(QString::fromStdString(source)));
    // A texture, whose preview in the crop view follows the picture's size.
    const std::string textures = home_.Path() + "/data/Varnex/Quiltor Pro 8/Textures";
    std::filesystem::create_directories(textures);
    std::filesystem::create_directories(home_.Path() + "/data/Varnex/Quiltor Pro 8/Libraries");
    QImage texture(32, 32, QImage::Format_RGB32);
    texture.fill(QColor(120, 110, 100));
    EXPECT_TRUE(texture.save(QString::fromStdString(textures + "/Paper.jpg")));
    platform::TRegistry reg;
    EXPECT_TRUE(reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", true));
    reg.WriteString("File_1", source);
    reg.CloseKey();
    form_ = std::make_unique<TForm1>();
    form_->resize(1200, 850);
    form_->show();
    QApplication::processEvents();
    form_->DoCreate();
    QApplication::processEvents();
  }
  ~ViewerFormTest() override {
    form_.reset();
    Library = TTileLibrary();
  }

  template <class T>
  T* Find(const char* name) {
    T* found = form_->MainWindow()->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static void Send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button,
                   Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  static void Drag(QWidget* w, QPoint from, QPoint to) {
    Send(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Send(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    Send(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Send(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
  QWidget* CropViewport() {
    return Find<QWidget>("ImgEnCrop")->findChild<QAbstractScrollArea*>()->viewport();
  }
  QPoint CropAt(int x, int y) {
    return QPoint(form_->ImgEnCrop->BitmapToScreenX(x), form_->ImgEnCrop->BitmapToScreenY(y));
  }
  // Pixels of Colour on a layer's bitmap.
  static int Count(bm32::TRotLayer* layer, bm32::TColor32 colour) {
    const bm32::TBitmap32* b = layer->Bitmap();
    return static_cast<int>(std::count(b->Bits(), b->Bits() + b->Width() * b->Height(), colour));
  }

  std::unique_ptr<TForm1> form_;
};

TEST_F(ViewerFormTest, SourceIsShownInTheCropViewPreviewAndViewer) {
  TForm1& f = *form_;
  ASSERT_TRUE(f.InstallationOk);
  ASSERT_EQ(f.LoadedSource32->Width(), 1200);
  // The crop view's picture is the source fitted to the view, on layer 0.
  ASSERT_GT(f.SourceBitmap->Width(), 1);
  EXPECT_NEAR(f.SourceBitmap->Width() * 2.0 / 3.0, f.SourceBitmap->Height(), 1.0);
  imaging::TIEBitmap* layer0 = f.ImgEnCrop->GetLayer(0)->Bitmap;
  EXPECT_EQ(layer0->Width(), f.SourceBitmap->Width());
  EXPECT_EQ(f.ImgEnCrop->CurrentLayerIndex(), 1);
  EXPECT_EQ(f.ImgEnCrop->GetLayer(2)->Bitmap->Width(), f.SourceBitmap->Width());
  EXPECT_EQ(f.ImgEnCrop->GetLayer(2)->Bitmap->Height(), f.SourceBitmap->Height());
  EXPECT_EQ(Find<bm32::TImage32>("ImgSource32")->Bitmap()->Width(), 1200);
  EXPECT_EQ(Find<bm32::TImgView32>("Viewer32")->Bitmap()->Width(), 1200);
  EXPECT_EQ(f.CropRect, (TRect{0, 0, 1200, 800}));
  // The crop frame outlines the whole preview.
  EXPECT_GT(Count(f.SourceOverlayA, 0xFFFF0000), 0);
}

// The crop view has no border and keeps its cross cursor once painted and
// under the mouse: set on its window, the cross gave way to the view's own
// cursor at the first paint.
TEST_F(ViewerFormTest, TheCropViewIsBorderlessWithACrossCursor) {
  TForm1& f = *form_;
  Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
  QApplication::processEvents();
  QWidget* viewport = CropViewport();
  viewport->grab();
  EXPECT_EQ(f.ImgEnCrop->BorderStyle(), imaging::bsNone);
  EXPECT_EQ(f.ImgEnCrop->ViewCursor(), platform::crCross);
  EXPECT_EQ(viewport->cursor().shape(), Qt::CrossCursor);
  const int sw = f.SourceBitmap->Width(), sh = f.SourceBitmap->Height();
  Send(viewport, QEvent::MouseMove, CropAt(sw / 2, sh / 2), Qt::NoButton, Qt::NoButton);
  viewport->grab();
  EXPECT_EQ(viewport->cursor().shape(), Qt::CrossCursor);
}

TEST_F(ViewerFormTest, CropDragSelectsTheWorkingSource) {
  TForm1& f = *form_;
  // The pre-process page shows the crop view.
  Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
  QApplication::processEvents();
  // Shown, the view has its size: the picture is fitted to it, not enlarged.
  QWidget* cropFrame = Find<QWidget>("ImgEnCrop");
  const TPoint fitted = FitPictureSize(1200, 800, cropFrame->width(), cropFrame->height());
  EXPECT_EQ(f.SourceBitmap->Width(), fitted.X);
  EXPECT_EQ(f.SourceBitmap->Height(), fitted.Y);
  EXPECT_LE(f.ImgEnCrop->Zoom(), 100.0);
  EXPECT_EQ(f.ImgEnCrop->GetLayer(2)->Bitmap->Width(), fitted.X);
  const int sw = f.SourceBitmap->Width(), sh = f.SourceBitmap->Height();
  // The right half of the top half: all blue.
  Drag(CropViewport(), CropAt(sw / 2 + 2, 0), CropAt(sw, sh / 2));
  ASSERT_TRUE(f.ImgEnCrop->Selected());
  EXPECT_NEAR(f.CropRect.Left, 600, 1200.0 / sw * 3);
  EXPECT_NEAR(f.CropRect.Right, 1200, 1200.0 / sw * 3);
  EXPECT_NEAR(f.CropRect.Bottom, 400, 1200.0 / sw * 3);
  EXPECT_EQ(f.WorkSource32->Width(), f.CropRect.Width());
  EXPECT_EQ(f.WorkSource32->Height(), f.CropRect.Height());
  EXPECT_EQ(f.WorkSource32->GetPixelUnchecked(0, 0) & 0xFFFFFF, 0x0000FFu);
  // The size of the last rectangle, though its move event came first.
  EXPECT_NEAR(f.SelScaleX, 0.5, 0.02);
  EXPECT_NEAR(f.SelScaleY, 0.5, 0.02);
  EXPECT_NE(Find<QLabel>("PosPanel")->text().indexOf('x'), -1);
  // No locator while a selection is shown; the crop frame is smaller.
  const int frame = Count(f.SourceOverlayA, 0xFFFF0000);
  EXPECT_GT(frame, 0);
  EXPECT_FALSE(f.SourceOverlayB->Visible());

  // A click removes the selection and brings the whole picture back.
  Send(CropViewport(), QEvent::MouseButtonPress, CropAt(10, 10), Qt::LeftButton, Qt::LeftButton);
  Send(CropViewport(), QEvent::MouseButtonRelease, CropAt(10, 10), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(f.ImgEnCrop->Selected());
  EXPECT_EQ(f.CropRect, (TRect{0, 0, 1200, 800}));
  EXPECT_EQ(f.WorkSource32->Width(), 1200);
  EXPECT_GT(Count(f.SourceOverlayA, 0xFFFF0000), frame);
  EXPECT_EQ(f.SelScaleX, 1.0f);
  EXPECT_EQ(RowsDisplayFactor, 1.0f);

  // A selection narrower than half the columns (in source pixels) is dropped.
  ASSERT_GT(Grid.Columns, 8);
  const int narrow = std::max(1, (Grid.Columns / 2 - 4) * sw / 1200);
  Drag(CropViewport(), CropAt(20, 20), CropAt(20 + narrow, sh - 20));
  EXPECT_FALSE(f.ImgEnCrop->Selected());
  EXPECT_EQ(f.WorkSource32->Width(), 1200);

  // Moving over the view without a selection re-applies the whole picture.
  f.WorkSource32->SetSize(5, 5);
  Send(CropViewport(), QEvent::MouseMove, CropAt(30, 30), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(f.WorkSource32->Width(), 1200);
  EXPECT_EQ(RowsDisplayFactor, 1.0f);
  // Once it holds it, a move copies nothing: a mark in it stays.
  f.WorkSource32->SetPixelUnchecked(7, 7, 0xFF123456u);
  Send(CropViewport(), QEvent::MouseMove, CropAt(40, 40), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(f.WorkSource32->GetPixelUnchecked(7, 7), 0xFF123456u);
}

TEST_F(ViewerFormTest, GridPreviewCoversTheSelection) {
  TForm1& f = *form_;
  Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
  QApplication::processEvents();
  Find<QCheckBox>("TransShow")->setChecked(true);
  const int sw = f.SourceBitmap->Width(), sh = f.SourceBitmap->Height();
  Drag(CropViewport(), CropAt(sw / 4, sh / 4), CropAt(sw * 3 / 4, sh * 3 / 4));
  ASSERT_TRUE(f.ImgEnCrop->Selected());
  const bm32::TBitmap32& lines = *f.PatternCanvas;
  ASSERT_EQ(lines.Width(), sw);
  const bm32::TColor32 white = 0xFFFFFFFF, black = 0xFF000000;
  // Above the selection no line crosses a row; its left edge is a line.
  int above = 0, inside = 0;
  for (int x = 0; x < sw; ++x) {
    above += lines.GetPixelUnchecked(x, sh / 8) == black;
    inside += lines.GetPixelUnchecked(x, sh / 2 + 1) == black;
  }
  EXPECT_EQ(above, 0);
  EXPECT_GT(inside, 10);
  EXPECT_EQ(lines.GetPixelUnchecked(f.ImgEnCrop->GetSelX1(), sh / 2), black);
  EXPECT_EQ(lines.GetPixelUnchecked(2, 2), white);
}

TEST_F(ViewerFormTest, ZoomButtonsDragAndLocator) {
  TForm1& f = *form_;
  bm32::TImgView32* view = Find<bm32::TImgView32>("Viewer32");
  f.SetZoomBar();
  const float fit = f.FitScale;
  ASSERT_LT(fit, 1.0f);
  // The fit is the mosaic canvas's, though the viewer still shows the source.
  const TRect v = view->GetViewportRect();
  EXPECT_FLOAT_EQ(fit, FitScaleFor(v.Width(), v.Height(), Grid.CanvasWidth, Grid.CanvasHeight));
  EXPECT_FLOAT_EQ(view->Scale(), fit);
  EXPECT_EQ(Find<bm32::TGaugeBar>("ZoomBar")->Position(), static_cast<int>(std::lrint(fit * 100)));
  EXPECT_EQ(Find<QLabel>("ZoomLbl")->text().toStdString(),
            std::to_string(Find<bm32::TGaugeBar>("ZoomBar")->Position()) + "%");
  // At the fit the locator frames the whole preview.
  const TRect b = Find<bm32::TImage32>("ImgSource32")->GetBitmapRect();
  const int whole = Count(f.SourceOverlayB, 0xFF00FF00);
  EXPECT_EQ(whole, 2 * (b.Width() + b.Height()) - 4);

  Find<QPushButton>("ZoomBtn2")->click();
  EXPECT_EQ(Find<bm32::TGaugeBar>("ZoomBar")->Position(), 200);
  EXPECT_FLOAT_EQ(view->Scale(), 2.0f);
  EXPECT_EQ(Find<QLabel>("ZoomLbl")->text().toStdString(), "200%");
  EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_LT(Count(f.SourceOverlayB, 0xFF00FF00), whole);

  // Dragging with the left button scrolls by the mouse's way.
  const float ox = view->OffsetHorz(), oy = view->OffsetVert();
  Send(view, QEvent::MouseButtonPress, QPoint(200, 200), Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(f.ViewDragging);
  EXPECT_EQ(view->cursor().shape(), Qt::SizeAllCursor);
  Send(view, QEvent::MouseMove, QPoint(150, 170), Qt::NoButton, Qt::LeftButton);
  Send(view, QEvent::MouseMove, QPoint(120, 150), Qt::NoButton, Qt::LeftButton);
  Send(view, QEvent::MouseButtonRelease, QPoint(120, 150), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(f.ViewDragging);
  EXPECT_FLOAT_EQ(view->OffsetHorz(), ox - 80);
  EXPECT_FLOAT_EQ(view->OffsetVert(), oy - 50);

  Find<QPushButton>("ZoomBtn1")->click();
  EXPECT_FLOAT_EQ(view->Scale(), 1.0f);
  EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);

  // "Fit" after a resize keeps the fit of the last SetZoomBar.
  f.resize(1400, 1000);
  QApplication::processEvents();
  Find<QPushButton>("ZoomBtn0")->click();
  EXPECT_FLOAT_EQ(view->Scale(), fit);
  const TRect after = Find<bm32::TImage32>("ImgSource32")->GetBitmapRect();
  EXPECT_EQ(Count(f.SourceOverlayB, 0xFF00FF00), 2 * (after.Width() + after.Height()) - 4);
}

TEST_F(ViewerFormTest, ViewerFitsAgainWhenTheWindowFirstAppears) {
  // Made and started unshown, as the program does: the viewer has no real
  // size yet.
  form_.reset();
  TForm1 f;
  f.resize(1400, 1000);
  f.DoCreate();
  const float before = f.FitScale;
  f.show();
  QApplication::processEvents();
  bm32::TImgView32* view = f.MainWindow()->findChild<bm32::TImgView32*>("Viewer32");
  const TRect v = view->GetViewportRect();
  EXPECT_FLOAT_EQ(f.FitScale,
                  FitScaleFor(v.Width(), v.Height(), Grid.CanvasWidth, Grid.CanvasHeight));
  EXPECT_NE(f.FitScale, before);
  EXPECT_FLOAT_EQ(view->Scale(), f.FitScale);
}

// The window opens within the screen, and a fitted viewer fits again when
// the window changes size; a zoom the user chose is kept.
TEST_F(ViewerFormTest, WindowFitsTheScreenAndTheViewerFollowsItsSize) {
  TForm1& f = *form_;
  for (const QRect area : {QRect(0, 0, 1280, 800), QRect(0, 30, 1920, 1050)}) {
    f.resize(5000, 4000);
    f.FitInto(area);
    EXPECT_LE(f.width(), area.width());
    EXPECT_LE(f.height(), area.height());
    EXPECT_TRUE(area.contains(f.geometry())) << f.geometry().y();
  }

  bm32::TImgView32* view = Find<bm32::TImgView32>("Viewer32");
  auto fit = [&] {
    const TRect v = view->GetViewportRect();
    return FitScaleFor(v.Width(), v.Height(), Grid.CanvasWidth, Grid.CanvasHeight);
  };
  f.resize(1200, 850);
  QApplication::processEvents();
  const float wide = f.FitScale;
  f.resize(900, 700);
  QApplication::processEvents();
  EXPECT_FLOAT_EQ(f.FitScale, fit());
  EXPECT_LT(f.FitScale, wide);
  EXPECT_FLOAT_EQ(view->Scale(), f.FitScale);

  Find<QPushButton>("ZoomBtn1")->click();
  const float chosen = view->Scale();
  ASSERT_NE(chosen, f.FitScale);
  f.resize(1200, 850);
  QApplication::processEvents();
  EXPECT_FLOAT_EQ(view->Scale(), chosen);
}

// A new source shows whole, whatever its size: one smaller than the mosaic
// its grid gives keeps that mosaic's fit (the mosaic built from it comes at
// that zoom), one larger, which would show a part of itself at it, is
// fitted itself.
TEST_F(ViewerFormTest, ANewSourceShowsWholeWhateverItsSize) {
  TForm1& f = *form_;
  bm32::TImgView32* view = Find<bm32::TImgView32>("Viewer32");
  QImage wide(6000, 400, QImage::Format_RGB32);
  wide.fill(QColor(0, 200, 0));
  const std::string path = home_.File("wide.png");
  ASSERT_TRUE(wide.save(QString::fromStdString(path)));
  f.Dialogs.OpenPictureName = [path](QWidget*, const std::string&) { return path; };
  const auto shownWhole = [&] {
    const TRect v = view->GetViewportRect();
    const bm32::TBitmap32& shown = *view->Bitmap();
    return shown.Width() * view->Scale() <= v.Width() + 0.5f &&
           shown.Height() * view->Scale() <= v.Height() + 0.5f;
  };
  const auto canvasFit = [&] {
    const TRect v = view->GetViewportRect();
    return FitScaleFor(v.Width(), v.Height(), Grid.CanvasWidth, Grid.CanvasHeight);
  };
  ASSERT_TRUE(shownWhole());
  EXPECT_FLOAT_EQ(f.FitScale, canvasFit());
  f.MainWindow()->findChild<QAction*>("New1")->trigger();
  ASSERT_EQ(f.LoadedSource32->Width(), 6000);
  EXPECT_TRUE(shownWhole());
  const TRect v = view->GetViewportRect();
  EXPECT_FLOAT_EQ(f.FitScale, FitScaleFor(v.Width(), v.Height(), 6000, 400));
  EXPECT_LT(f.FitScale, canvasFit());
  EXPECT_FLOAT_EQ(view->Scale(), f.FitScale);
  // Fit, after a zoom, fits it again.
  Find<QPushButton>("ZoomBtn1")->click();
  EXPECT_FALSE(shownWhole());
  Find<QPushButton>("ZoomBtn0")->click();
  EXPECT_TRUE(shownWhole());
  // The first one again: the mosaic's fit.
  f.MainWindow()->findChild<QMenu*>("Open1")->actions()[1]->trigger();
  ASSERT_EQ(f.LoadedSource32->Width(), 1200);
  EXPECT_TRUE(shownWhole());
  EXPECT_FLOAT_EQ(f.FitScale, canvasFit());
}

// The fit is of the mosaic shown: settings moved since (which would make a
// poster) change neither what a skin change or a resize refits to nor what
// Fit gives. The zoom label tells the scale in force, also below the bar's
// least position.
TEST_F(ViewerFormTest, FitKeepsTheMosaicShownWhenTheSettingsMoved) {
  TForm1& f = *form_;
  bm32::TImgView32* view = Find<bm32::TImgView32>("Viewer32");
  bm32::TGaugeBar* zoom = Find<bm32::TGaugeBar>("ZoomBar");
  QLabel* label = Find<QLabel>("ZoomLbl");
  Find<bm32::TGaugeBar>("AmountBar")->SetPosition(20);
  f.CreateMosaic(nullptr);
  ASSERT_TRUE(f.MosaicBuilt);
  const int w = view->Bitmap()->Width(), h = view->Bitmap()->Height();
  const auto fitOfShown = [&] {
    const TRect v = view->GetViewportRect();
    return FitScaleFor(v.Width(), v.Height(), w, h);
  };
  EXPECT_FLOAT_EQ(view->Scale(), fitOfShown());

  for (const char* bar : {"AmountBar", "CellsizeBar"}) {
    bm32::TGaugeBar* b = Find<bm32::TGaugeBar>(bar);
    b->SetPosition(b->Max());
  }
  ASSERT_GT(Grid.CanvasWidth, 4 * w);
  const TRect before = view->GetViewportRect();
  // Off and a skin with a frame of its own, then the window resized.
  for (const char* skin : {"SkinItem2", "SkinItem4", "SkinItem1"}) {
    SCOPED_TRACE(skin);
    Find<QAction>(skin)->trigger();
    QApplication::processEvents();
    Find<QPushButton>("ZoomBtn0")->click();
    EXPECT_FLOAT_EQ(view->Scale(), fitOfShown());
    EXPECT_EQ(label->text().toStdString(),
              std::to_string(static_cast<int>(std::lrint(fitOfShown() * 100))) + "%");
  }
  f.resize(900, 700);
  QApplication::processEvents();
  ASSERT_NE(view->GetViewportRect().Width(), before.Width());
  EXPECT_FLOAT_EQ(view->Scale(), fitOfShown());
  Find<QPushButton>("ZoomBtn1")->click();
  Find<QPushButton>("ZoomBtn0")->click();
  EXPECT_FLOAT_EQ(view->Scale(), fitOfShown());
  EXPECT_EQ(view->Bitmap()->Width(), w);
  f.SelectSkin(SkinOff);

  // A poster's fit (the source is fitted as the canvas the grid gives) is
  // below the bar's least position: the bar stays there, the label tells
  // the scale.
  f.SourceChange(1);
  const TRect v = view->GetViewportRect();
  const float poster = FitScaleFor(v.Width(), v.Height(), Grid.CanvasWidth, Grid.CanvasHeight);
  ASSERT_LT(poster * 100, zoom->Min());
  EXPECT_FLOAT_EQ(f.FitScale, poster);
  EXPECT_EQ(zoom->Position(), zoom->Min());
  EXPECT_EQ(label->text().toStdString(),
            std::to_string(static_cast<int>(std::lrint(poster * 100))) + "%");
  Find<QPushButton>("ZoomBtn1")->click();
  EXPECT_EQ(label->text().toStdString(), "100%");
  Find<QPushButton>("ZoomBtn0")->click();
  EXPECT_EQ(label->text().toStdString(),
            std::to_string(static_cast<int>(std::lrint(poster * 100))) + "%");
}

// The source preview fills its box at every window size: a larger window
// gives the box the picture's shape, not bands above and below it.
TEST_F(ViewerFormTest, SourcePreviewFillsItsBoxAtEveryWindowSize) {
  TForm1& f = *form_;
  bm32::TImage32* preview = Find<bm32::TImage32>("ImgSource32");
  for (const QSize size : {QSize(1200, 850), QSize(1280, 900), QSize(1920, 1080)}) {
    SCOPED_TRACE(size.width());
    f.resize(size);
    QApplication::processEvents();
    const TRect b = preview->GetBitmapRect();
    EXPECT_NEAR(b.Width(), preview->width(), 2);
    EXPECT_NEAR(b.Height(), preview->height(), 2);
    EXPECT_NEAR(b.Width() * 2.0 / 3.0, b.Height(), 1.5);
  }
}

// The panel's layout does not follow the source: a square, a tall and a
// wide picture leave the preview's box and the option pages below it where
// a photograph's shape puts them.
TEST_F(ViewerFormTest, SourcePreviewBoxKeepsItsPlaceWhateverTheSource) {
  TForm1& f = *form_;
  bm32::TImage32* preview = Find<bm32::TImage32>("ImgSource32");
  QWidget* options = Find<QWidget>("PageControl2");
  const QRect box = preview->geometry();
  const int optionsAt = options->mapTo(f.MainWindow(), QPoint(0, 0)).y();
  for (const QSize shape : {QSize(900, 900), QSize(300, 900), QSize(1800, 300)}) {
    SCOPED_TRACE(shape.width() * 1000 + shape.height());
    QImage image(shape, QImage::Format_RGB32);
    image.fill(QColor(40, 160, 90));
    const std::string name =
        home_.File(std::to_string(shape.width()) + "x" + std::to_string(shape.height()) + ".png");
    ASSERT_TRUE(image.save(QString::fromStdString(name)));
    f.Dialogs.OpenPictureName = [name](QWidget*, const std::string&) { return name; };
    Find<QAction>("New1")->trigger();
    QApplication::processEvents();
    ASSERT_EQ(f.LoadedSource32->Width(), shape.width());
    EXPECT_EQ(preview->geometry(), box);
    EXPECT_EQ(options->mapTo(f.MainWindow(), QPoint(0, 0)).y(), optionsAt);
    // The picture is fitted into the box, whole.
    const TRect b = preview->GetBitmapRect();
    EXPECT_LE(b.Width(), preview->width());
    EXPECT_LE(b.Height(), preview->height());
    EXPECT_TRUE(b.Width() >= preview->width() - 2 || b.Height() >= preview->height() - 2);
  }
}

// The information lines keep clear of the "Library colors" label and plot
// beside them: a long line breaks instead of running under the label.
TEST_F(ViewerFormTest, InformationLinesAreNotCutByTheLibraryColours) {
  TForm1& f = *form_;
  for (const char* bar : {"AmountBar", "CellsizeBar"}) {
    auto* b = Find<bm32::TGaugeBar>(bar);
    b->SetPosition(b->Max());
  }
  QApplication::processEvents();
  QLabel* size = Find<QLabel>("Label15");
  ASSERT_GE(size->text().size(), 40) << size->text().toStdString();
  QWidget* colours = Find<QWidget>("Label29");
  for (const char* name : {"Label15", "Label7", "Label17"}) {
    SCOPED_TRACE(name);
    QLabel* line = Find<QLabel>(name);
    const QRect r(line->mapTo(f.MainWindow(), QPoint(0, 0)), line->size());
    EXPECT_LE(r.right(), colours->mapTo(f.MainWindow(), QPoint(0, 0)).x());
    // The whole text fits the label's box.
    const QRect needed =
        line->fontMetrics().boundingRect(line->contentsRect(), Qt::TextWordWrap, line->text());
    EXPECT_LE(needed.width(), line->contentsRect().width());
    EXPECT_LE(needed.height(), line->contentsRect().height());
  }
}

// The size line keeps its bracket whole, "(5 MPix)" or "(168 MPix)", on
// one line in every language and at every size: the line may break before
// the bracket, never inside it, neither where the label lays it out at its
// width nor wherever the text offers a break.
TEST_F(ViewerFormTest, TheSizeLineNeverBreaksInsideItsBracket) {
  TForm1& f = *form_;
  QLabel* size = Find<QLabel>("Label15");
  auto* amount = Find<bm32::TGaugeBar>("AmountBar");
  auto* cell = Find<bm32::TGaugeBar>("CellsizeBar");
  std::set<std::string> languages;
  for (int language = 1; language <= f.LanguageList.Count(); ++language) {
    f.ChangeLanguage(language);
    languages.insert(Lang(50));
    for (const int step : {0, 1, 2}) {
      amount->SetPosition(amount->Min() + (amount->Max() - amount->Min()) * step / 2);
      cell->SetPosition(cell->Min() + (cell->Max() - cell->Min()) * step / 2);
      QApplication::processEvents();
      const QString text = size->text();
      SCOPED_TRACE(text.toStdString());
      const int open = text.indexOf('('), close = text.indexOf(')');
      ASSERT_GT(open, 0);
      ASSERT_GT(close, open);
      QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
      for (int at = breaks.toNextBoundary(); at >= 0; at = breaks.toNextBoundary())
        EXPECT_FALSE(at > open && at <= close) << "a break before " << at;
      QTextLayout layout(text, size->font());
      QTextOption option;
      // As the label wraps its words.
      option.setWrapMode(QTextOption::WordWrap);
      layout.setTextOption(option);
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(size->contentsRect().width());
        EXPECT_FALSE(line.textStart() > open && line.textStart() <= close)
            << "a line from " << line.textStart();
      }
      layout.endLayout();
    }
  }
  // The line's own word in each language.
  EXPECT_EQ(languages, (std::set<std::string>{"Mosaic size", "Mosaikgröße"}));
}

// A crop view that grows past its picture gets a finer one, and the
// pattern's preview over it is drawn anew at the new picture's size.
TEST_F(ViewerFormTest, PatternPreviewFollowsAFinerCropPicture) {
  TForm1& f = *form_;
  Find<QRadioButton>("Radio3")->setChecked(true);
  const int before = f.SourceBitmap->Width();
  ASSERT_EQ(f.PatternCanvas->Width(), before);
  Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
  f.resize(1900, 1400);
  QApplication::processEvents();
  ASSERT_GT(f.SourceBitmap->Width(), before);
  EXPECT_EQ(f.PatternCanvas->Width(), f.SourceBitmap->Width());
  EXPECT_EQ(f.PatternCanvas->Height(), f.SourceBitmap->Height());
}

TEST_F(ViewerFormTest, ShapePreviewDragRunsTheShapeBar) {
  TForm1& f = *form_;
  QLabel* preview = Find<QLabel>("ShapeImg");
  ASSERT_FALSE(preview->pixmap().isNull());
  const int w = preview->width();
  Send(preview, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
  Send(preview, QEvent::MouseMove, QPoint(0, 0), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(Find<bm32::TGaugeBar>("ShapeBar")->Position(), 100);
  EXPECT_NEAR(f.CellAspect, 0.667f, 0.001f);
  Send(preview, QEvent::MouseMove, QPoint(w, preview->height() / 2), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(Find<bm32::TGaugeBar>("ShapeBar")->Position(), 200);
  EXPECT_EQ(Find<bm32::TGaugeBar>("ShiftBar")->Position(), 4);
  EXPECT_NEAR(f.CellAspect, 1.667f, 0.001f);
  Send(preview, QEvent::MouseButtonRelease, QPoint(w, 0), Qt::LeftButton, Qt::NoButton);
  // Without the button the preview changes nothing.
  Send(preview, QEvent::MouseMove, QPoint(w / 2, 0), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(Find<bm32::TGaugeBar>("ShapeBar")->Position(), 200);
}

}  // namespace
}  // namespace mosaic
