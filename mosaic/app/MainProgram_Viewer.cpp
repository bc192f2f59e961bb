// The result viewer (zoom bar, zoom buttons, dragging), the locator over
// the source preview, the crop view with its selection and crop frame, and
// the shape preview that the user drags.
#include "mosaic/app/MainProgram_Viewer.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_Layers.h"
#include "bitmap32/BM32_RangeBars.h"
#include "imaging/views/imagingview.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/engine/EditTile.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Compose.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "platform/Graphics.h"
#include "ui_MainForm.h"

namespace mosaic {

using platform::TPoint;
using platform::TRect;

namespace {

int Round(double v) {
  return static_cast<int>(std::lrint(v));
}

// The locator: lime green; the crop frame: red; both opaque.
constexpr bm32::TColor32 LocatorColor = 0xFF00FF00;
constexpr bm32::TColor32 CropFrameColor = 0xFFFF0000;

}  // namespace

// -- geometry

float FitScaleFor(int clientWidth, int clientHeight, int width, int height) {
  if (width <= 0 || height <= 0) return 1;
  return std::min(static_cast<float>(clientHeight) / height,
                  static_cast<float>(clientWidth) / width);
}

int ZoomButtonPosition(int button, float fitScale) {
  switch (button) {
    case 0:
      return Round(fitScale * 100.0);
    case 1:
      return 100;
    default:
      return 200;
  }
}

TRect LocatorRect(const TLocatorInput& in) {
  const TRect& b = in.Preview;
  if (in.Scale <= in.FitScale || in.ResultWidth <= 0 || in.ResultHeight <= 0 || in.Scale <= 0)
    return b;
  const double w = in.ResultWidth * static_cast<double>(in.Scale);
  const double h = in.ResultHeight * static_cast<double>(in.Scale);
  TRect r;
  r.Left = b.Left - Round(in.OffsetX / w * b.Width());
  r.Top = b.Top - Round(in.OffsetY / h * b.Height());
  r.Right = r.Left + Round(in.ViewportWidth / w * b.Width());
  r.Bottom = r.Top + Round(in.ViewportHeight / h * b.Height());
  // Along an axis where the result is smaller than the view (it is centred
  // there) the frame would reach past the picture and lose its sides.
  r.Left = std::max(r.Left, b.Left);
  r.Top = std::max(r.Top, b.Top);
  r.Right = std::min(r.Right, b.Right);
  r.Bottom = std::min(r.Bottom, b.Bottom);
  return r;
}

TRect CropFromSelection(const TCropInput& in, bool& dropped) {
  dropped = false;
  const TRect whole{0, 0, in.LoadedWidth, in.LoadedHeight};
  if (!in.Selected || in.ShownWidth <= 0) return whole;
  const double k = static_cast<double>(in.LoadedWidth) / in.ShownWidth;
  // The same factor on both axes: the shown picture keeps the aspect.
  TRect r{Round(in.SelX1 * k), Round(in.SelY1 * k), Round(in.SelX2 * k), Round(in.SelY2 * k)};
  r.Left = std::clamp(r.Left, 0, in.LoadedWidth);
  r.Right = std::clamp(r.Right, 0, in.LoadedWidth);
  r.Top = std::clamp(r.Top, 0, in.LoadedHeight);
  r.Bottom = std::clamp(r.Bottom, 0, in.LoadedHeight);
  if (r.Right - r.Left < in.Columns / 2.0 || r.Bottom - r.Top < in.Rows / 2.0) {
    dropped = true;
    return whole;
  }
  return r;
}

TRect CropFrameRect(const TRect& crop, const TRect& preview, float d) {
  return TRect{preview.Left + Round(crop.Left * d), preview.Top + Round(crop.Top * d),
               preview.Left + Round(crop.Right * d), preview.Top + Round(crop.Bottom * d)};
}

TPoint FitPictureSize(int width, int height, int boxWidth, int boxHeight) {
  if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return TPoint{1, 1};
  TPoint s;
  if (static_cast<double>(height) / boxHeight >= static_cast<double>(width) / boxWidth)
    s = TPoint{Round(static_cast<double>(boxHeight) * width / height), boxHeight};
  else
    s = TPoint{boxWidth, Round(static_cast<double>(boxWidth) * height / width)};
  return TPoint{std::max(s.X, 1), std::max(s.Y, 1)};
}

TSelectionScale SelectionScales(int selX1, int selY1, int selX2, int selY2, int shownWidth,
                                int shownHeight) {
  TSelectionScale s;
  if (shownWidth <= 0 || shownHeight <= 0) return s;
  s.X = static_cast<float>(selX2 - selX1) / shownWidth;
  s.Y = static_cast<float>(selY2 - selY1) / shownHeight;
  s.RowsDisplayFactor = s.X == 0 ? 1 : s.Y / s.X;
  return s;
}

TShapeDrag ShapeDragPositions(int x, int y, int previewWidth, int previewHeight, int shiftMax) {
  TShapeDrag d;
  if (previewWidth > 0) d.ShapeBar = std::clamp(Round(x * 100.0 / previewWidth) + 100, 100, 200);
  if (previewHeight > 0)
    d.ShiftBar = std::clamp(Round(y * 8.0 / previewHeight), 0, std::max(shiftMax, 0));
  return d;
}

std::vector<TShapeCell> ShapePreviewCells(float cellAspect, int shift) {
  std::vector<TShapeCell> cells;
  if (cellAspect <= 0) return cells;
  const bool wide = cellAspect > 1;
  const int w = wide ? Round(12.0 * cellAspect) : 12;
  const int h = wide ? 12 : Round(12.0 / cellAspect);
  const int sx = wide ? shift : 0, sy = wide ? 0 : shift;
  const int columns = Round(6.0 / cellAspect), rows = Round(6.0 * cellAspect);
  for (int i = 0; i <= columns; ++i) {
    for (int j = 0; j <= rows; ++j) {
      const int dx = j % 2 == 1 ? sx : 0, dy = i % 2 == 1 ? sy : 0;
      cells.push_back(
          TShapeCell{TRect{(i - 1) * w + dx, (j - 1) * h + dy, i * w + dx + 1, j * h + dy + 1},
                     (i + j) % 2 == 1});
    }
  }
  return cells;
}

// -- the form

namespace {

// The shape preview is a label: its mouse reaches the form through a filter.
class TShapeImgFilter : public QObject {
 public:
  TShapeImgFilter(TForm1* form, QObject* parent) : QObject(parent), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        form_->ShapeImgMouseDown();
        return true;
      case QEvent::MouseMove: {
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        platform::RunHandler([&] { form_->ShapeImgMouseMove(p.x(), p.y()); });
        return true;
      }
      case QEvent::MouseButtonRelease:
        form_->ShapeImgMouseUp();
        return true;
      default:
        return QObject::eventFilter(watched, event);
    }
  }

 private:
  TForm1* form_;
};

// Runs Handler on every resize of the watched widget; the event goes on.
class TResizeHook : public QObject {
 public:
  TResizeHook(QObject* parent, std::function<void()> handler)
      : QObject(parent), handler_(std::move(handler)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) platform::RunHandler(handler_);
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> handler_;
};

void SizeLayerToControl(bm32::TRotLayer* layer, QWidget* control) {
  const int w = std::max(control->width(), 1), h = std::max(control->height(), 1);
  if (layer->Bitmap()->Width() != w || layer->Bitmap()->Height() != h)
    layer->Bitmap()->SetSize(w, h);
}

}  // namespace

// The two overlay layers of the source preview carry the crop frame (A) and
// the locator (B, hidden until the first locator is drawn); the preview
// fits its picture, the viewer has no scroll bars.
void TForm1::PrepareViewerControls() {
  bm32::TImage32* preview = ui_->ImgSource32;
  preview->SetScaleMode(bm32::smResize);
  preview->SetBitmapAlign(bm32::baCenter);
  ui_->Viewer32->ScrollBars()->SetVisibility(bm32::svHidden);
  ui_->Viewer32->SetOverSize(0);

  ImgEnCrop->AutoFit = true;
  ImgEnCrop->SetBorderStyle(imaging::bsNone);
  ImgEnCrop->SetMouseInteract(imaging::miSelect);
  // The view's own cursor: one set on its window would give way to it at
  // the first paint.
  ImgEnCrop->SetViewCursor(platform::crCross);
}

void TForm1::ConnectViewerHandlers() {
  ui_->ZoomBar->OnChange = [this](platform::TObject*) { Viewer32Zoom(ui_->ZoomBar); };
  // A fitted picture stays fitted when the window changes size; a zoom the
  // user chose stays as it is.
  ui_->Viewer32->OnResize = [this](platform::TObject*) {
    if (LoadedSource32 && !LoadedSource32->IsEmpty() &&
        ui_->Viewer32->Scale() == FitScale * ViewerReduction)
      FitViewer();
  };
  for (QPushButton* button : {ui_->ZoomBtn0, ui_->ZoomBtn1, ui_->ZoomBtn2})
    QObject::connect(button, &QPushButton::clicked, window_,
                     [this, button] { platform::RunHandler([&] { Viewer32Zoom(button); }); });
  ui_->Viewer32->OnMouseDown =
      [this](platform::TObject*, platform::TMouseButton button, platform::TShiftState shift, int x,
             int y, bm32::TCustomLayer*) { Viewer32MouseDown(button, shift, x, y); };
  ui_->Viewer32->OnMouseMove = [this](platform::TObject*, platform::TShiftState shift, int x, int y,
                                      bm32::TCustomLayer*) { Viewer32MouseMove(shift, x, y); };
  ui_->Viewer32->OnMouseUp = [this](platform::TObject*, platform::TMouseButton button,
                                    platform::TShiftState shift, int x, int y,
                                    bm32::TCustomLayer*) { Viewer32MouseUp(button, shift, x, y); };

  ImgEnCrop->OnMouseMove = [this](platform::TObject*, uint16_t, int, int) { ImgEnCropMouseMove(); };
  ImgEnCrop->OnMouseUp = [this](platform::TObject*, imaging::TIEMouseButton, uint16_t, int, int) {
    ImgEnCropMouseUp();
  };
  // A click removes the selection after the mouse-up handler has run: the
  // whole picture comes back at once, not at the next mouse move.
  ImgEnCrop->OnSelectionChange = [this](platform::TObject*) {
    if (!ImgEnCrop->Selected() && !LoadedSource32->IsEmpty() &&
        CropRect != TRect{0, 0, LoadedSource32->Width(), LoadedSource32->Height()}) {
      CropSelection();
      SizeChange(nullptr);
    }
  };

  ui_->ShapeImg->installEventFilter(new TShapeImgFilter(this, ui_->ShapeImg));
  ui_->ImgEnCrop->installEventFilter(new TResizeHook(ui_->ImgEnCrop, [this] { RefitCropView(); }));
  // The frames over the source preview follow where its picture lies.
  ui_->ImgSource32->installEventFilter(new TResizeHook(ui_->ImgSource32, [this] {
    if (!LoadedSource32 || LoadedSource32->IsEmpty()) return;
    FitSourcePreviewBox();
    DrawCropFrame();
    if (SourceOverlayB->Visible()) UpdateLocator();
  }));
  // The sizes before the window is first shown are not the real ones: the
  // viewer takes its fit again once, when the window appears.
  platform::TNotifyEvent shown = OnShow;
  OnShow = [this, shown, first = true](platform::TObject* sender) mutable {
    if (shown) shown(sender);
    if (!first) return;
    first = false;
    if (LoadedSource32 && !LoadedSource32->IsEmpty()) SetZoomBar();
  };
}

// -- zoom

void TForm1::SetZoomBar() {
  const bm32::TBitmap32* shown = ui_->Viewer32->Bitmap();
  // The source is fitted as the mosaic canvas the grid gives, so that the
  // mosaic built from it comes at the same zoom; a mosaic shown is fitted
  // at its own size, whatever canvas the settings moved since would give.
  int w = Grid.CanvasWidth, h = Grid.CanvasHeight;
  FitPicture = TPoint{shown->Width() * ViewerReduction, shown->Height() * ViewerReduction};
  if (ViewerShowsCanvas || w <= 0 || h <= 0) w = FitPicture.X, h = FitPicture.Y;
  FitCanvas = TPoint{w, h};
  FitViewer();
}

void TForm1::FitViewer() {
  bm32::TImgView32* view = ui_->Viewer32;
  const TRect v = view->GetViewportRect();
  // A source larger than the mosaic its grid gives would not show whole at
  // that mosaic's fit, as a smaller one does: it is fitted itself.
  float scale = FitScaleFor(v.Width(), v.Height(), FitCanvas.X, FitCanvas.Y);
  if (FitPicture.X > 0 && FitPicture.Y > 0)
    scale = std::min(scale, FitScaleFor(v.Width(), v.Height(), FitPicture.X, FitPicture.Y));
  FitScale = scale;
  ui_->ZoomBar->SetPosition(Round(scale * 100.0));
  view->SetScale(scale * ViewerReduction);
  ShowZoom();
  UpdateLocator();
  view->Invalidate();
}

void TForm1::Viewer32Zoom(QObject* source) {
  bm32::TImgView32* view = ui_->Viewer32;
  bm32::TGaugeBar* bar = ui_->ZoomBar;
  const int button = source == ui_->ZoomBtn0   ? 0
                     : source == ui_->ZoomBtn1 ? 1
                     : source == ui_->ZoomBtn2 ? 2
                                               : -1;
  if (button >= 0) bar->SetPosition(ZoomButtonPosition(button, FitScale));
  // "Fit" takes the exact fit, which the bar can only show rounded.
  view->SetScale((button == 0 ? FitScale : bar->Position() / 100.0f) * ViewerReduction);
  view->Invalidate();
  UpdateLocator();
  ShowZoom();
  view->setCursor(bar->Position() <= 100 ? Qt::ArrowCursor : Qt::PointingHandCursor);
  HideEditPosImage();
}

void TForm1::ShowZoom() {
  // The scale in force: a fitted poster is smaller than the bar's least
  // position, which the bar then shows.
  const double percent = ui_->Viewer32->Scale() / ViewerReduction * 100.0;
  char text[32];
  if (percent >= 0.95)
    std::snprintf(text, sizeof text, "%d%%", Round(percent));
  else
    std::snprintf(text, sizeof text, "%.1f%%", percent);
  ui_->ZoomLbl->setText(text);
}

// -- dragging the result

void TForm1::Viewer32MouseDown(platform::TMouseButton button, platform::TShiftState, int x, int y) {
  if (button == platform::mbLeft) {
    DragPoint = TPoint{x, y};
    ViewDragging = true;
    ui_->Viewer32->setCursor(Qt::SizeAllCursor);
  } else {
    ui_->Viewer32->releaseMouse();
  }
}

void TForm1::Viewer32MouseMove(platform::TShiftState shift, int x, int y) {
  if ((shift & (platform::ssShift | platform::ssCtrl | platform::ssAlt)) == platform::ssShift)
    ShowCellUnderMouse(x, y);
  if (!ViewDragging) return;
  ui_->Viewer32->ScrollByOffset(DragPoint.X - x, DragPoint.Y - y);
  DragPoint = TPoint{x, y};
  ui_->Viewer32->Invalidate();
  HideEditPosImage();
  UpdateLocator();
}

void TForm1::Viewer32MouseUp(platform::TMouseButton button, platform::TShiftState, int, int) {
  if (button != platform::mbLeft) return;
  ViewDragging = false;
  ui_->Viewer32->unsetCursor();
}

void TForm1::UpdateLocator() {
  if (!SourceOverlayB) return;
  // The result is made from the selection, not from the whole preview: a
  // frame over the preview would not show where the view is, so none is.
  if (ImgEnCrop->Selected()) {
    SourceOverlayB->SetVisible(false);
    return;
  }
  bm32::TImage32* preview = ui_->ImgSource32;
  bm32::TImgView32* view = ui_->Viewer32;
  TLocatorInput in;
  in.Preview = preview->GetBitmapRect();
  in.ResultWidth = view->Bitmap()->Width() * ViewerReduction;
  in.ResultHeight = view->Bitmap()->Height() * ViewerReduction;
  in.OffsetX = view->OffsetHorz();
  in.OffsetY = view->OffsetVert();
  const TRect v = view->GetViewportRect();
  in.ViewportWidth = v.Width();
  in.ViewportHeight = v.Height();
  in.Scale = view->Scale() / ViewerReduction;
  in.FitScale = FitScale;
  const TRect r = LocatorRect(in);
  SizeLayerToControl(SourceOverlayB, preview);
  SourceOverlayB->Bitmap()->Clear(0);
  SourceOverlayB->Bitmap()->FrameRectBlendedClipped(r.Left, r.Top, r.Right, r.Bottom, LocatorColor);
  SourceOverlayB->SetVisible(true);
  SourceOverlayB->Changed();
  preview->Invalidate();
}

// -- the crop view

void TForm1::ResizeOrig(int width, int height) {
  if (SourceBitmap->Empty()) return;
  const TPoint s = FitPictureSize(SourceBitmap->Width(), SourceBitmap->Height(), width, height);
  bm32::TBitmap32 fitted;
  fitted.Assign(SourceBitmap.get());
  ResizeWeighed32(fitted, s.X, s.Y, ui_->HighQBox->isChecked());
  fitted.AssignTo(SourceBitmap.get());
}

void TForm1::FitSourceBitmap(int width, int height) {
  bm32::TBitmap32 fitted;
  FitSourcePicture(*LoadedSource32, LoadedSource32->Width(), LoadedSource32->Height(), width,
                   height, fitted);
  fitted.AssignTo(SourceBitmap.get());
}

void TForm1::FitSourcePicture(const bm32::TBitmap32& picture, int width, int height, int boxWidth,
                              int boxHeight, bm32::TBitmap32& fitted) {
  const TPoint s = FitPictureSize(width, height, boxWidth, boxHeight);
  // A picture many times the size of the view is first averaged down to
  // about twice that size, so no full-size copy of it is made.
  const int k = std::max(1, std::min(picture.Width() / (2 * s.X), picture.Height() / (2 * s.Y)));
  if (k > 1)
    BoxReduce32(picture, k, fitted);
  else
    CopyBitmap(fitted, picture);
  // The alpha stays (the crop view draws the picture over its ground), and
  // the resize weighs the colours by it.
  ResizeWeighed32(fitted, s.X, s.Y, ui_->HighQBox->isChecked());
}

void TForm1::ShowInViewer(const bm32::TBitmap32& picture, int reduction,
                          const std::function<bool(int)>& progress) {
  ViewerReduction = std::max(reduction, 1);
  ViewerShowsCanvas = false;
  if (ViewerReduction > 1)
    BoxReduce32(picture, ViewerReduction, *ui_->Viewer32->Bitmap(), progress);
  else
    ui_->Viewer32->SetBitmap(&picture);
  // Where the source is transparent the mosaic is too: the ground shows
  // there, not the colours the picture keeps under its transparent pixels.
  ui_->Viewer32->Bitmap()->SetDrawMode(bm32::dmBlend);
}

void TForm1::TakeIntoViewer(bm32::TBitmap32& picture) {
  ViewerReduction = 1;
  ViewerShowsCanvas = true;
  bm32::TBitmap32* viewer = ui_->Viewer32->Bitmap();
  viewer->TakePixelsFrom(picture);
  viewer->SetDrawMode(bm32::dmBlend);
  ui_->Viewer32->Invalidate();
}

bool TForm1::MakeSourceViews(const bm32::TBitmap32& picture, TSourceViews& views,
                             const std::function<bool(int)>& progress) {
  const int w = picture.Width(), h = picture.Height();
  // The one pass over the whole picture: the viewer's copy, averaged when
  // the picture is large. The smaller pictures are made from that copy.
  const int k = ReductionFor(w, h, ViewerSourcePixels);
  views.ViewerReduction = k;
  const int rows = std::max((h + k - 1) / k, 1);
  const auto percent = [&](int rowsDone) {
    return !progress || progress(static_cast<int>(int64_t{rowsDone} * 100 / rows));
  };
  if (k > 1) {
    if (!BoxReduce32(picture, k, views.Viewer, percent)) return false;
  } else {
    CopyBitmap(views.Viewer, picture);
    if (!percent(rows)) return false;
  }
  const bm32::TBitmap32& reduced = views.Viewer;
  const int previewReduction = ReductionFor(reduced.Width(), reduced.Height(), PreviewSourcePixels);
  if (previewReduction > 1)
    BoxReduce32(reduced, previewReduction, views.Preview);
  else
    CopyBitmap(views.Preview, reduced);
  // Before the window is first laid out the frame may not have its size yet.
  QWidget* frame = ui_->ImgEnCrop;
  FitSourcePicture(reduced, w, h, std::max(frame->width(), frame->minimumWidth()),
                   std::max(frame->height(), frame->minimumHeight()), views.Crop);
  return true;
}

void TForm1::ShowSourceViews(TSourceViews& views) {
  views.Crop.AssignTo(SourceBitmap.get());
  ImgEnCrop->Deselect();
  ImgEnCrop->SetCurrentLayer(0);
  {
    // Drawn over the view's ground as the source's alpha says.
    bm32::TBitmap32 shown;
    shown.Assign(SourceBitmap.get());
    CopyToImageViewWithAlpha(shown, *ImgEnCrop);
  }
  RowsDisplayFactor = 1;
  SelScaleX = SelScaleY = 1;
  if (ImgEnCrop->GetLayerCount() > 1) ImgEnCrop->SetCurrentLayer(1);
  // The texture preview takes the size of the new picture.
  if (ui_->TxtCombo->count() > 0) TxtComboChange();
  ImgEnCrop->Update();

  bm32::TBitmap32* preview = ui_->ImgSource32->Bitmap();
  preview->TakePixelsFrom(views.Preview);
  preview->SetDrawMode(bm32::dmBlend);
  ui_->ImgSource32->Changed();
  FitSourcePreviewBox();
  ViewerReduction = std::max(views.ViewerReduction, 1);
  ViewerShowsCanvas = false;
  bm32::TBitmap32* viewer = ui_->Viewer32->Bitmap();
  viewer->TakePixelsFrom(views.Viewer);
  // Where the source is transparent the ground shows, not the colours the
  // picture keeps under its transparent pixels.
  viewer->SetDrawMode(bm32::dmBlend);
  ui_->Viewer32->Invalidate();
  ResultShown = false;
  // The locator is drawn in the preview's pixels, so its layer takes the
  // preview's size, not the picture's (which would be a transparent copy of
  // a very large picture's whole size).
  if (SourceOverlayB) SizeLayerToControl(SourceOverlayB, ui_->ImgSource32);
  CropRect = TRect{0, 0, LoadedSource32->Width(), LoadedSource32->Height()};
}

void TForm1::ShowNoSource() {
  LoadedSource32->SetSize(0, 0);
  WorkSource32->SetSize(0, 0);
  SourceFileName.clear();
  // No recent source is the one in force.
  RecentSources.Current = 0;
  ShowRecentSources();
  BuiltMosaic.Clear();
  CropRect = PrepCropRect = TRect{};
  SourceWidth = SourceHeight = 0;
  RowsDisplayFactor = SelScaleX = SelScaleY = 1;
  // The crop view as at a start without a source: no picture, the pattern
  // layer white (which leaves what is below unchanged), no texture.
  SourceBitmap->Assign(nullptr);
  ImgEnCrop->Deselect();
  if (ImgEnCrop->GetLayerCount() > 2) {
    ImgEnCrop->SetCurrentLayer(2);
    ImgEnCrop->Assign(static_cast<platform::TBitmap*>(nullptr));
  }
  if (ImgEnCrop->GetLayerCount() > 1) {
    ImgEnCrop->SetCurrentLayer(1);
    CropViewBitmap->SetSize(std::max(ui_->ImgEnCrop->width(), 1),
                            std::max(ui_->ImgEnCrop->height(), 1));
    CropViewBitmap->Canvas().Brush().SetColor(platform::clWhite);
    CropViewBitmap->Canvas().FillRect(
        platform::Rect(0, 0, CropViewBitmap->Width(), CropViewBitmap->Height()));
    ImgEnCrop->Assign(CropViewBitmap.get());
  }
  ImgEnCrop->SetCurrentLayer(0);
  ImgEnCrop->Assign(static_cast<platform::TBitmap*>(nullptr));
  if (ImgEnCrop->GetLayerCount() > 1) ImgEnCrop->SetCurrentLayer(1);
  ImgEnCrop->Update();
  ui_->ImgSource32->Bitmap()->SetSize(0, 0);
  ui_->ImgSource32->Changed();
  if (SourceOverlayB) SourceOverlayB->SetVisible(false);
  DrawCropFrame();
  ViewerReduction = 1;
  ViewerShowsCanvas = false;
  ui_->Viewer32->Bitmap()->SetSize(0, 0);
  ui_->Viewer32->Invalidate();
  CellColorBitmap32->SetSize(0, 0);
  CellColors = CellColorsHSL(*CellColorBitmap32);
  PlotSourceColors(ui_->ImgSrc32);
  SizeChange(nullptr);
  MosaSizeChange();
  MosaicBuilt = PatternBuilt = ResultShown = false;
  ClearMosaicFigures();
  ClearCellInspection();
  ResetPainter(true);
  PatternSourceChanged();
  EnableResultCommands();
  std::string title = CaptionPrefix;
  while (!title.empty() && title.back() == ' ') title.pop_back();
  SetCaption(title);
}

void TForm1::RefitCropView() {
  if (!LoadedSource32 || LoadedSource32->IsEmpty() || SourceBitmap->Empty()) return;
  // A selection is kept in the pixels of the picture it was drawn on.
  if (ImgEnCrop->Selected() || ImgEnCrop->DrawingRect()) return;
  QWidget* frame = ui_->ImgEnCrop;
  const TPoint s = FitPictureSize(LoadedSource32->Width(), LoadedSource32->Height(), frame->width(),
                                  frame->height());
  // Only a view that grew past the picture needs a finer one.
  if (s.X <= SourceBitmap->Width() + 1 && s.Y <= SourceBitmap->Height() + 1) return;
  FitSourceBitmap(frame->width(), frame->height());
  // Layer 0 takes it with the pre-process bars applied.
  PreProcessChange(nullptr);
  if (!TextureBitmap->Empty()) TxtBarChange(ui_->SizeBar3);
  // The grid or pattern over it follows the finer picture.
  ShowPatternPreview();
}

void TForm1::ImgEnCropMouseMove() {
  if (!ImgEnCrop->Selected()) {
    // Between builds the working source holds the crop in force: it is
    // copied again only when the crop changed, not at every move.
    CropSelection(true);
    if (QLabel* panel = window_->findChild<QLabel*>("PosPanel"))
      panel->setText(QString::fromStdString(" " + Lang(183)));
    RowsDisplayFactor = SelScaleX = SelScaleY = 1;
    return;
  }
  ShowSelectionSize();
}

void TForm1::ShowSelectionSize() {
  const TSelectionScale s =
      SelectionScales(ImgEnCrop->GetSelX1(), ImgEnCrop->GetSelY1(), ImgEnCrop->GetSelX2(),
                      ImgEnCrop->GetSelY2(), SourceBitmap->Width(), SourceBitmap->Height());
  SelScaleX = s.X;
  SelScaleY = s.Y;
  RowsDisplayFactor = s.RowsDisplayFactor;
  if (QLabel* panel = window_->findChild<QLabel*>("PosPanel")) {
    char text[256];
    std::snprintf(text, sizeof text, " %s: %dx%d", Lang(181).c_str(),
                  Round(SelScaleX * static_cast<double>(LoadedSource32->Width())),
                  Round(LoadedSource32->Height() * static_cast<double>(SelScaleY)));
    panel->setText(text);
  }
}

void TForm1::ShowCropPosition() {
  QLabel* panel = Panel("PosPanel");
  if (!panel) return;
  // The position field speaks of the view on show: the crop's on the
  // pre-process page; on the result page the framed cell, which the cell
  // inspection writes and which goes with its frame; nothing elsewhere.
  if (ui_->PageControl1->currentWidget() != ui_->TabSheet12) {
    if (!EditPosImg || EditPosImg->isHidden()) panel->clear();
    return;
  }
  if (ImgEnCrop && ImgEnCrop->Selected())
    ShowSelectionSize();
  else
    panel->setText(QString::fromStdString(" " + Lang(183)));
}

void TForm1::ImgEnCropMouseUp() {
  // The move events come before the view follows the mouse: the size of the
  // last rectangle is taken here.
  if (ImgEnCrop->Selected()) ShowSelectionSize();
  CropSelection();
  SizeChange(nullptr);
}

void TForm1::RestoreWorkSource(bool runEvents) {
  if (!runEvents) {
    CopyRect32(*WorkSource32, *LoadedSource32, CropRect);
    return;
  }
  CopyRect32(*WorkSource32, *LoadedSource32, CropRect, [](int) {
    QApplication::processEvents();
    return true;
  });
}

void TForm1::CropSelection(bool workHoldsCrop) {
  // While a source changes, the working copy is not there to crop.
  if (LoadedSource32->IsEmpty() || !SourceOverlayA || WorkSourceAway) return;
  TCropInput in;
  in.Selected = ImgEnCrop->Selected();
  if (in.Selected) {
    in.SelX1 = ImgEnCrop->GetSelX1();
    in.SelY1 = ImgEnCrop->GetSelY1();
    in.SelX2 = ImgEnCrop->GetSelX2();
    in.SelY2 = ImgEnCrop->GetSelY2();
  }
  in.LoadedWidth = LoadedSource32->Width();
  in.LoadedHeight = LoadedSource32->Height();
  in.ShownWidth = SourceBitmap->Width();
  in.Columns = Grid.Columns;
  in.Rows = Grid.Rows;
  bool dropped = false;
  const TRect crop = CropFromSelection(in, dropped);
  if (dropped) ImgEnCrop->Deselect();
  // The whole picture has the whole picture's proportions.
  if (!ImgEnCrop->Selected()) RowsDisplayFactor = SelScaleX = SelScaleY = 1;

  if (!workHoldsCrop || crop != CropRect || WorkSource32->Width() != crop.Width() ||
      WorkSource32->Height() != crop.Height())
    CopyRect32(*WorkSource32, *LoadedSource32, crop);
  CropRect = crop;
  // The grid and the Information panel count the cells of the crop, which
  // the next build will make, not those of the whole picture.
  SourceWidth = WorkSource32->Width();
  SourceHeight = WorkSource32->Height();
  RowsDisplayFactor = 1;
  DrawCropFrame();
  // A frame left from before the selection would show the wrong place.
  if (ImgEnCrop->Selected() && SourceOverlayB) SourceOverlayB->SetVisible(false);
  if (ui_->TransShow->isChecked()) DrawGridPreview();
}

void TForm1::DrawCropFrame() {
  if (!SourceOverlayA) return;
  bm32::TImage32* preview = ui_->ImgSource32;
  SizeLayerToControl(SourceOverlayA, preview);
  SourceOverlayA->Bitmap()->Clear(0x00FFFFFF);
  const bm32::TBitmap32* shown = preview->Bitmap();
  if (!shown->IsEmpty()) {
    // The preview may show a reduced copy: the frame is laid by the
    // picture's own size.
    const float d = FitScaleFor(preview->width(), preview->height(), LoadedSource32->Width(),
                                LoadedSource32->Height());
    const TRect frame = CropFrameRect(CropRect, preview->GetBitmapRect(), d);
    SourceOverlayA->Bitmap()->FrameRectBlendedClipped(frame.Left, frame.Top, frame.Right,
                                                      frame.Bottom, CropFrameColor);
  }
  SourceOverlayA->Changed();
  preview->Invalidate();
}

void TForm1::FitSourcePreviewBox() {
  // The box takes the shape of the common 3:2 photograph at the panel's
  // width, whatever the source: its picture is fitted into it, so that the
  // option pages below stay where they are when another source comes (a
  // square or tall one made the box as tall as it is wide and pushed them
  // down). The window's width alone moves them.
  constexpr int LowestBox = 110;
  bm32::TImage32* preview = ui_->ImgSource32;
  const int width = preview->width();
  const int height = std::max(LowestBox, Round(width * 2.0 / 3.0));
  if (preview->height() != height || preview->minimumHeight() != height)
    preview->setFixedHeight(height);
}

// -- the shape preview

void TForm1::DrawShapePreview() {
  QImage image(61, 61, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(QColor(80, 80, 80));
  for (const TShapeCell& cell : ShapePreviewCells(CellAspect, ui_->ShiftBar->Position())) {
    painter.setBrush(cell.Dark ? QColor(200, 200, 200) : QColor(220, 220, 220));
    // The outline covers Left..Right - 1 and Top..Bottom - 1.
    painter.drawRect(cell.Rect.Left, cell.Rect.Top, cell.Rect.Width() - 1, cell.Rect.Height() - 1);
  }
  painter.end();
  ui_->ShapeImg->setPixmap(QPixmap::fromImage(image));
}

void TForm1::ShapeImgMouseDown() {
  ShapeDragging = true;
}

void TForm1::ShapeImgMouseMove(int x, int y) {
  if (!ShapeDragging) return;
  QLabel* preview = ui_->ShapeImg;
  const TShapeDrag d = ShapeDragPositions(x, y, preview->width(), preview->height(), 8);
  ui_->ShapeBar->SetPosition(d.ShapeBar);
  // The shift range follows the shape, so the shift is set after it.
  ui_->ShiftBar->SetPosition(std::min(d.ShiftBar, ui_->ShiftBar->Max()));
  ShapeBarChange(ui_->ShapeBar);
}

void TForm1::ShapeImgMouseUp() {
  ShapeDragging = false;
}

}  // namespace mosaic
