// The work on the result after a rectangular build: Shift over a cell
// frames it and shows its tile and substitutes, Shift over the strip
// previews one, the result's pop-up menu exchanges tiles; and the
// paintbrush, whose page paints the build's tiles onto a surface of its own.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/engine/EditTile.h"
#include "mosaic/engine/Engine_Blend.h"
#include "mosaic/engine/Engine_Build.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "ui_MainForm.h"

namespace mosaic {

using platform::TRect;

namespace {

// The question before the painter's build replaces a finished mosaic.
constexpr int PaintbrushReplacesMosaicKey = 386;
// How to choose the tile "Change selected" and "Change all" put in.
constexpr int ChooseSubstituteKey = 399;

QPixmap PixmapOf(const bm32::TBitmap32& bitmap) {
  if (bitmap.IsEmpty()) return QPixmap();
  const QImage view(reinterpret_cast<const uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                    bitmap.Width() * 4, QImage::Format_RGB32);
  return QPixmap::fromImage(view.copy());
}

// The inside of a label, at least its smallest size (a label not laid out
// yet has no size of its own).
QSize InsideOf(const QLabel* label) {
  return label->contentsRect().size().expandedTo(label->minimumSize());
}

// Shows Picture in Label fitted to its inside, keeping its proportions.
void ShowFitted(QLabel* label, const bm32::TBitmap32& picture) {
  const QPixmap p = PixmapOf(picture);
  label->setPixmap(
      p.isNull() ? p : p.scaled(InsideOf(label), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// An information box, or the tests' message hook.
void ShowInformation(const std::string& text) {
  if (platform::Application.ShowMessageHook) {
    platform::Application.ShowMessageHook(text);
    return;
  }
  QMessageBox::information(platform::BoxOwner(),
                           QString::fromStdString(platform::Application.Title()),
                           QString::fromStdString(text));
}

// The cell frame: a green line three pixels wide inside the cell, the cell
// itself seen through it; the mouse goes on to the result view.
class TCellFrame : public QWidget {
 public:
  explicit TCellFrame(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("EditPosImg"));
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(QPen(QColor(0, 255, 0), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(2, 2, width() - 4, height() - 4);
  }
};

// Mouse moves over the substitutes strip reach the form with the point on
// the strip's picture.
class TStripFilter : public QObject {
 public:
  TStripFilter(TForm1* form, QLabel* label) : QObject(label), form_(form), label_(label) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseMove) {
      auto* e = static_cast<QMouseEvent*>(event);
      const Qt::KeyboardModifiers keys =
          e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
      if (keys == Qt::ShiftModifier) {
        const QPoint p = e->position().toPoint() - label_->contentsRect().topLeft();
        platform::RunHandler([&] { form_->PreviewSubstitute(p.x(), p.y()); });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TForm1* form_;
  QLabel* label_;
};

}  // namespace

void TForm1::ConnectEditTileHandlers() {
  Painter = std::make_unique<TPainter>();
  SubstitutesStrip = std::make_unique<bm32::TBitmap32>();
  EditPosImg = new TCellFrame(ui_->Viewer32);

  PopupEdit = new QMenu(window_);
  PopupEdit->setObjectName(QStringLiteral("PopupEdit"));
  PopupEdit->addAction(ui_->Changeselected1);
  PopupEdit->addAction(ui_->Changeall1);
  ui_->Viewer32->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(ui_->Viewer32, &QWidget::customContextMenuRequested, window_,
                   [this](const QPoint& p) { PopupEdit->popup(ui_->Viewer32->mapToGlobal(p)); });
  // Greyed while there is nothing they could put in: no substitute chosen
  // yet, or a mosaic without cells to exchange (a pattern's, the source).
  // Greyed, they say how to choose one, in their hint and in the status bar
  // while the menu is open.
  PopupEdit->setToolTipsVisible(true);
  QObject::connect(PopupEdit, &QMenu::aboutToShow, window_, [this] {
    const bool can = CanSubstitute();
    const QString hint = can ? QString() : QString::fromStdString(Lang(ChooseSubstituteKey));
    for (QAction* change : {ui_->Changeselected1, ui_->Changeall1}) {
      change->setEnabled(can);
      change->setToolTip(hint);
    }
    QLabel* status = window_->findChild<QLabel*>(QStringLiteral("StatusPanel"));
    if (can || !status) return;
    StatusBeforeMenu = {status->text(), status->palette()};
    SetStatus(Lang(ChooseSubstituteKey), false);
  });
  QObject::connect(PopupEdit, &QMenu::aboutToHide, window_, [this] {
    QLabel* status = window_->findChild<QLabel*>(QStringLiteral("StatusPanel"));
    if (!StatusBeforeMenu || !status) return;
    status->setText(StatusBeforeMenu->first);
    status->setPalette(StatusBeforeMenu->second);
    StatusBeforeMenu.reset();
  });
  QObject::connect(ui_->Changeselected1, &QAction::triggered, window_,
                   [this] { platform::RunHandler([this] { SubstituteCell(true); }); });
  QObject::connect(ui_->Changeall1, &QAction::triggered, window_,
                   [this] { platform::RunHandler([this] { SubstituteCell(false); }); });
  ui_->EditImage->setMouseTracking(true);
  StripMinimumHeight = ui_->EditImage->minimumHeight();
  for (QLabel* label : {ui_->OldImage, ui_->NewImage}) label->setAlignment(Qt::AlignCenter);
  ui_->EditImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ui_->EditImage->installEventFilter(new TStripFilter(this, ui_->EditImage));

  bm32::TImgView32* painter = ui_->Painter32;
  painter->ScrollBars()->SetVisibility(bm32::svHidden);
  painter->SetOverSize(0);
  painter->OnMouseDown = [this](platform::TObject*, platform::TMouseButton button,
                                platform::TShiftState, int x, int y,
                                bm32::TCustomLayer*) { Painter32MouseDown(button, x, y); };
  painter->OnMouseMove = [this](platform::TObject*, platform::TShiftState, int x, int y,
                                bm32::TCustomLayer*) { Painter32MouseMove(x, y); };
  painter->OnMouseUp = [this](platform::TObject*, platform::TMouseButton, platform::TShiftState,
                              int, int, bm32::TCustomLayer*) { Painter32MouseUp(); };

  auto clicked = [this](QAbstractButton* button, std::function<void()> handler) {
    QObject::connect(button, &QAbstractButton::clicked, window_,
                     [handler] { platform::RunHandler(handler); });
  };
  // ResetPainter unchecks the box in code and the page must follow it.
  QObject::connect(ui_->PaintBox, &QCheckBox::toggled, window_,
                   [this] { platform::RunHandler([this] { PaintBoxClick(); }); });
  for (QCheckBox* box :
       {ui_->MaskBoxPnt, ui_->OverBoxPnt, ui_->ResizeBoxPnt, ui_->RotateBoxPnt, ui_->ShadBoxPnt})
    clicked(box, [this] { MaskPaintBoxClick(); });
  clicked(ui_->BrushButton, [this] { SelectBrush(false); });
  clicked(ui_->EraserButton, [this] { SelectBrush(true); });
  clicked(ui_->Button2, [this] { LoadPainterPicture(); });
  ui_->EraserBar->OnChange = [this](platform::TObject*) { EraserBarChange(); };
  EraserBarChange();
  ColorInsPanel();
}

void TForm1::KeepBuiltMosaic(TBuiltMosaic& b, const TBuildInput& in, const TBuildResult& result) {
  TBuildInput kept = in;
  kept.Source = nullptr;
  KeepBuild(b, kept, result, *Compositor);
  b.Pitch = GridPitch(ReadPositionInput());
  b.SourcePieces = LibraryReloadPending && !in.SingleCell;
  b.PieceSize = Pieces.Width;
  b.PieceRows = std::max(Pieces.Rows, 1);
  b.PieceGround = in.Options.BackColor | 0xFF000000u;
  b.PieceLoader = nullptr;
  if (b.SourcePieces && PieceSource32) {
    // The build read an averaged source, and its pieces lay in a whole crop
    // that goes when it ends: they are cut again from the picture as loaded
    // (which a new source clears this record with) and pre-processed alike.
    const platform::TRect crop = BuildCrop;
    const TPrepValues prep = ReadPrepValues();
    const int w = b.PieceSize, rows = b.PieceRows;
    const bm32::TColor32 ground = b.PieceGround;
    b.PieceLoader = [this, crop, prep, w, rows, ground](int tile, bm32::TBitmap32& picture) {
      int pc, pr;
      CellToColRow(pc, pr, tile, rows);
      if (tile < 1 || (pc + 1) * w > crop.Width() || (pr + 1) * w > crop.Height() ||
          crop.Right > LoadedSource32->Width() || crop.Bottom > LoadedSource32->Height())
        throw platform::Exception(platform::Format("There is no source piece %d", tile));
      bm32::TBitmap32 piece;
      CopyRect32(piece, *LoadedSource32,
                 platform::TRect{crop.Left + pc * w, crop.Top + pr * w, crop.Left + (pc + 1) * w,
                                 crop.Top + (pr + 1) * w});
      PreProcessPicture(piece, prep, {});
      CopySourcePiece(piece, 0, 0, w, ground, picture);
    };
  }
  TFinishOptions& f = b.Finish;
  f.Blend = ui_->BlendBox->isChecked();
  f.BlendLevel = Shade.BlendLevel;
  f.Blur = ui_->BlurBox->isChecked();
  f.Texture = ui_->TxtBox->isChecked() && !TextureBitmap->Empty();
  f.TextureBitmap.SetSize(0, 0);
  if (f.Texture) f.TextureBitmap.Assign(TextureBitmap.get());
  f.TextureTransparency = ui_->TransBar3->Position();
  f.TextureSize = ui_->SizeBar3->Position();
}

// -- cell inspection

void TForm1::CreateEditPosImage() {
  EditPosImg->resize(std::max(BuiltMosaic.Grid.CellWidth, 1),
                     std::max(BuiltMosaic.Grid.CellHeight, 1));
  ClearCellInspection();
}

void TForm1::ClearCellInspection() {
  HideEditPosImage();
  SelectedCell = SelectedColumn = SelectedRow = 0;
  ShownCell = SelectedSubstitute = 0;
  if (SubstitutesStrip) SubstitutesStrip->SetSize(0, 0);
  for (QLabel* label : {ui_->OldImage, ui_->NewImage, ui_->EditImage}) label->clear();
  if (StripMinimumHeight > 0) ui_->EditImage->setMinimumHeight(StripMinimumHeight);
  ui_->Label33->setText(QString::fromStdString(Lang(65)));
  ShowCropPosition();
}

void TForm1::HideEditPosImage() {
  if (EditPosImg) EditPosImg->hide();
}

bool TForm1::LocateCellInView(int x, int y) {
  if (CellLocateBusy) return false;
  TFlagGuard busy(CellLocateBusy);
  const TRect view = ui_->Viewer32->GetBitmapRect();
  const TCellLocation at = LocateCellAt(BuiltMosaic, x - view.Left, y - view.Top);
  if (at.Cell == 0) return false;
  SelectedCell = at.Cell;
  SelectedColumn = at.Column;
  SelectedRow = at.Row;
  const TRect cell = CellRect(BuiltMosaic, at.Cell);
  EditPosImg->setGeometry(cell.Left + view.Left, cell.Top + view.Top, cell.Width(), cell.Height());
  if (QLabel* panel = window_->findChild<QLabel*>(QStringLiteral("PosPanel"))) {
    char text[64];
    std::snprintf(text, sizeof text, "Cell RC = (%d,%d)", at.Column, at.Row);
    panel->setText(text);
  }
  EditPosImg->show();
  EditPosImg->raise();
  return true;
}

void TForm1::ShowCellUnderMouse(int x, int y) {
  if (!ui_->Radio1->isChecked() || ui_->SingleBox->isChecked() || !MosaicBuilt ||
      BuiltMosaic.Empty() || BuiltMosaic.SingleCell)
    return;
  if (ui_->Viewer32->Scale() != 1.0f) {
    ShowInformation(Lang(218));
    return;
  }
  if (ui_->ResMaskBox->isChecked() || ui_->RotMaskBox->isChecked()) return;
  if (!LocateCellInView(x, y) || SelectedCell == ShownCell) return;
  const int tile = BuiltMosaic.CellTiles[static_cast<size_t>(SelectedCell)];
  if (tile == 0) return;
  bm32::TBitmap32 picture;
  BuiltTileLoader(BuiltMosaic)(tile, picture);
  SquareThumbnail(picture, std::max(BuiltMosaic.Grid.CellWidth, BuiltMosaic.Grid.CellHeight),
                  BuiltMosaic.HighQuality);
  ShowFitted(ui_->OldImage, picture);
  ShowFitted(ui_->NewImage, picture);
  ShownCell = SelectedCell;
  // A rank previewed for another cell means nothing here.
  SelectedSubstitute = 0;
  ui_->Label33->setText(QString::fromStdString(Lang(65)));
  DrawSubstitutesStrip();
}

void TForm1::DrawSubstitutesStrip() {
  mosaic::DrawSubstitutesStrip(BuiltMosaic, ShownCell, BuiltTileLoader(BuiltMosaic),
                               *SubstitutesStrip);
  QLabel* label = ui_->EditImage;
  QPixmap strip = PixmapOf(*SubstitutesStrip);
  if (!strip.isNull())
    strip = strip.scaledToWidth(InsideOf(label).width(), Qt::SmoothTransformation);
  label->setPixmap(strip);
  // The page's layout keeps the label at its smallest height unless told
  // that the strip needs more.
  label->setMinimumHeight(std::max(StripMinimumHeight, strip.height() + 2 * label->frameWidth()));
}

void TForm1::PreviewSubstitute(int x, int y) {
  if (!ui_->Radio1->isChecked() || ShownCell == 0 || SubstitutesStrip->IsEmpty()) return;
  // The strip as the label shows it, scaled to the label's width.
  const QSize size = ui_->EditImage->pixmap(Qt::ReturnByValue).size();
  const TStripLayout layout = StripLayout(BuiltMosaic.Variety);
  const int rank = StripRankAt(layout, x, y, size.width(), size.height());
  const int tile = SubstituteTile(BuiltMosaic, ShownCell, rank);
  if (tile == 0 || rank == SelectedSubstitute) return;
  SelectedSubstitute = rank;
  char text[64];
  std::snprintf(text, sizeof text, "Best substitutes: %d", rank);
  ui_->Label33->setText(text);
  // The strip holds the substitute already, cropped square.
  const int side = std::max(BuiltMosaic.Grid.CellWidth, BuiltMosaic.Grid.CellHeight);
  const int sx = side * ((rank - 1) % layout.Columns), sy = side * ((rank - 1) / layout.Columns);
  bm32::TBitmap32 picture;
  picture.SetSize(side, side);
  for (int row = 0; row < side; ++row)
    std::copy_n(SubstitutesStrip->PixelPointer(sx, sy + row), side, picture.RowPointer(row));
  ShowFitted(ui_->NewImage, picture);
}

// -- substitution

bool TForm1::CanSubstitute() const {
  // The rank was previewed for the cell on display; without one there is
  // nothing to put in. A pattern mosaic has no cells to exchange.
  return MosaicBuilt && !BuiltMosaic.Empty() && EditPosImg && !EditPosImg->isHidden() &&
         SelectedSubstitute >= 1 && SelectedCell == ShownCell;
}

void TForm1::SubstituteCell(bool selectedOnly) {
  SubstituteCells(selectedOnly);
}

void TForm1::SubstituteCells(bool selectedOnly) {
  if (!CanSubstitute()) return;
  struct TStatus {
    TForm1& form;
    explicit TStatus(TForm1& f) : form(f) { form.SetStatus(" Working", true); }
    ~TStatus() { form.SetStatus(" Ready", false); }
  } status(*this);
  bm32::TImgView32* view = ui_->Viewer32;
  mosaic::SubstituteCells(BuiltMosaic, *view->Bitmap(), SelectedCell, SelectedSubstitute,
                          selectedOnly, BuiltTileLoader(BuiltMosaic),
                          static_cast<uint32_t>(EngineRandom.Next() >> 32));
  view->Bitmap()->Changed();
  // The result at its own size; the next inspection shows the new tile.
  Viewer32Zoom(ui_->ZoomBtn1);
  HideEditPosImage();
  ShownCell = SelectedSubstitute = 0;
}

// -- the paintbrush

TPaintSettings TForm1::ReadPaintSettings() const {
  TPaintSettings s;
  s.Eraser = EraserOn;
  s.InsertMode = InsertMode;
  s.EraserSize = ui_->EraserBar->Position();
  s.Scale = ui_->Painter32->Scale();
  TPlaceOptions& o = s.Place;
  o.ResizeMasks = ui_->ResizeBoxPnt->isChecked();
  o.RotateMasks = ui_->RotateBoxPnt->isChecked();
  o.RotateTile = ui_->AlsoBox->isChecked();
  o.Mask = ui_->MaskBoxPnt->isChecked();
  o.Overlay = ui_->OverBoxPnt->isChecked() && OverlayMask;
  o.Shadow = ui_->ShadBoxPnt->isChecked();
  o.Colorize = ui_->ColBoxPnt->isChecked();
  o.KeepLuminance = ui_->LumBox->isChecked();
  o.Grid = ui_->GridBox->isChecked();
  o.AngleFrom = ui_->AngBar1->Position();
  o.AngleTo = ui_->AngBar2->Position();
  o.ColorizeLevel = Shade.ColorizeLevel;
  o.ShadowDepthX = Shade.ShadowDepthX;
  o.ShadowDepthY = Shade.ShadowDepthY;
  o.ShadowMarginX = Shade.ShadowMarginX;
  o.ShadowMarginY = Shade.ShadowMarginY;
  o.GridColor = OpaqueColor32(GridColor);
  s.Shapes = ReadShapeSettings();
  s.ShadowSize = Shade.ShadowSize;
  s.Blend = ui_->BlendBoxPnt->isChecked();
  s.BlendLevel = Shade.BlendLevel;
  return s;
}

void TForm1::PaintBoxClick() {
  // The painter's build replaces the finished mosaic on show, and every tile
  // exchanged in it by hand, with the plain source: only with the user's
  // word (unchecking the box comes back here and leaves the paintbrush off).
  if (ui_->PaintBox->isChecked() && !PaintbrushActive && ResultShown &&
      !Dialogs.Confirm(window_, Lang(PaintbrushReplacesMosaicKey))) {
    ui_->PaintBox->setChecked(false);
    return;
  }
  PaintbrushActive = ui_->PaintBox->isChecked();
  ui_->OverBoxPnt->setEnabled(ui_->OverBox->isEnabled());
  QTabWidget* pages = ui_->PageControl1;
  // The page going away leaves the mosaic on show, not whichever page the
  // tabs would fall to.
  if (!PaintbrushActive && pages->currentWidget() == ui_->TabSheet5)
    pages->setCurrentWidget(ui_->TabSheet1);
  pages->setTabVisible(pages->indexOf(ui_->TabSheet5), PaintbrushActive);
  ColorInsPanel();
  if (!PaintbrushActive) {
    Painting = false;
    return;
  }
  // The painter's build that does not come to its end (refused, cancelled,
  // failed) leaves no cells of its own to paint, only those of the mosaic
  // still shown: the paintbrush goes off again.
  bool prepared = false;
  struct TOffUnlessPrepared {
    TForm1& form;
    bool& prepared;
    ~TOffUnlessPrepared() {
      if (!prepared) form.UI().PaintBox->setChecked(false);
    }
  } off{*this, prepared};
  if (!CreateMosaic(nullptr) || !MosaicBuilt || BuiltMosaic.Empty()) return;
  SetPainter();
  prepared = true;
}

void TForm1::SetPainter() {
  const bm32::TBitmap32& result = *ui_->Viewer32->Bitmap();
  bm32::TImgView32* view = ui_->Painter32;
  ClearPainter(*Painter, *view->Bitmap(), result.Width(), result.Height(), OpaqueColor32(BackColor),
               BuiltMosaic.CellCount());
  view->SetScale(FitScale);
  view->Invalidate();
  ui_->PageControl1->setCurrentWidget(ui_->TabSheet5);
  ui_->Label20->setText(QString::fromStdString(Lang(199)));
  ResetPainter(false);
}

void TForm1::ResetPainter(bool uncheckActivate) {
  if (Painter) Painter->Busy = false;
  if (uncheckActivate) ui_->PaintBox->setChecked(false);
  for (QCheckBox* box : {ui_->MaskBoxPnt, ui_->OverBoxPnt, ui_->ShadBoxPnt, ui_->RotateBoxPnt,
                         ui_->ResizeBoxPnt, ui_->ColBoxPnt, ui_->BlendBoxPnt})
    box->setChecked(false);
}

void TForm1::MaskPaintBoxClick() {
  if (!PaintbrushActive || BuiltMosaic.Empty()) return;
  MaskChange(nullptr);
  PreparePainterShapes(*Painter, BuiltMosaic, ReadPaintSettings(), *MaskPicture32,
                       *OverlayPicture32, true);
}

void TForm1::SelectBrush(bool eraser) {
  EraserOn = eraser;
  ui_->BrushButton->setChecked(!eraser);
  ui_->EraserButton->setChecked(eraser);
}

void TForm1::Painter32MouseDown(platform::TMouseButton, int x, int y) {
  if (!PaintbrushActive) return;
  Painting = true;
  PaintPoint = platform::TPoint{x, y};
  if (!BuiltMosaic.Empty())
    PreparePainterShapes(*Painter, BuiltMosaic, ReadPaintSettings(), *MaskPicture32,
                         *OverlayPicture32, false);
}

void TForm1::Painter32MouseMove(int x, int y) {
  if (!MosaicBuilt || !Painting || !PaintbrushActive) return;
  ReadShadeGauges();
  bm32::TImgView32* view = ui_->Painter32;
  const TRect b = view->GetBitmapRect();
  const double scale = view->Scale() > 0 ? view->Scale() : 1.0;
  auto onSurface = [&](platform::TPoint p) {
    return platform::TPoint{static_cast<int>(std::lrint((p.X - b.Left) / scale)),
                            static_cast<int>(std::lrint((p.Y - b.Top) / scale))};
  };
  const platform::TPoint from = onSurface(PaintPoint), to = onSurface({x, y});
  PaintPoint = platform::TPoint{x, y};
  PaintStroke(*Painter, *view->Bitmap(), BuiltMosaic, ReadPaintSettings(), from.X, from.Y, to.X,
              to.Y, BuiltTileLoader(BuiltMosaic));
  view->Invalidate();
}

void TForm1::Painter32MouseUp() {
  Painting = false;
}

void TForm1::LoadPainterPicture() {
  bm32::TBitmap32& surface = *ui_->Painter32->Bitmap();
  if (surface.IsEmpty())
    throw platform::Exception(
        "There is no painting yet: activate the paintbrush before choosing its background");
  const std::string name = AskPictureName();
  if (name.empty()) return;
  bm32::TBitmap32 picture;
  LoadPicture32(name, picture);
  SetPainterBackground(*Painter, surface, picture);
  ui_->Label20->setText(QString::fromStdString(std::filesystem::path(name).filename().string()));
  ui_->Painter32->Invalidate();
}

void TForm1::EraserBarChange() {
  ui_->Label30->setText(QString::number(ui_->EraserBar->Position()));
}

}  // namespace mosaic
