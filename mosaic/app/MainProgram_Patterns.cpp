// The pattern page (the Circ* bars, the kind buttons, the preview box and
// its transparency), the preview over the crop view, the click that sets the
// pattern's centre, and the circle, spiral and hexagon builds: the controls
// read into the engine's pattern values (Circulars.h), the headless build run
// under the progress window and the result shown in the viewer.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Layer.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/engine/Circulars.h"
#include "mosaic/engine/EditTile.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Blend.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/LibraryMgt.h"
#include "mosaic/engine/Projects.h"
#include "platform/Forms.h"
#include "ui_MainForm.h"

namespace mosaic {

namespace {

QString CaptionedValue(int key, int value) {
  return QString::fromStdString(Lang(key) + ": " + std::to_string(value));
}

// Sets a bar's range without firing its handler for each step.
void SetRange(bm32::TGaugeBar* bar, int min, int max) {
  bar->SetMax(std::max(max, bar->Max()));
  bar->SetMin(min);
  bar->SetMax(max);
}

}  // namespace

int TForm1::SelectedPattern() const {
  if (ui_->Radio2->isChecked()) return int(TPatternKind::Circle);
  if (ui_->Radio3->isChecked()) return int(TPatternKind::Spiral);
  if (ui_->Radio4->isChecked()) return int(TPatternKind::Hexagons);
  return 0;
}

TPatternBars TForm1::ReadPatternBars() const {
  return {ui_->CircAmountBar->Position(), ui_->CircDensityBar->Position(),
          ui_->CircBalanceBar->Position(), ui_->CircAngleBar->Position()};
}

void TForm1::ConnectPatternHandlers() {
  for (bm32::TGaugeBar* bar :
       {ui_->CircAmountBar, ui_->CircDensityBar, ui_->CircBalanceBar, ui_->CircAngleBar})
    bar->OnChange = [this](platform::TObject* sender) { GaugeBarChange(sender); };
  for (QRadioButton* kind : {ui_->Radio1, ui_->Radio2, ui_->Radio3, ui_->Radio4})
    QObject::connect(kind, &QRadioButton::toggled, window_, [this, kind](bool on) {
      if (on) platform::RunHandler([&] { PatternChange(kind); });
    });
  QObject::connect(ui_->TransShow, &QCheckBox::toggled, window_,
                   [this] { platform::RunHandler([&] { PatternChange(ui_->TransShow); }); });
  ui_->CircTransBar->OnChange = [this](platform::TObject*) { PatternChange(ui_->CircTransBar); };
  ImgEnCrop->OnMouseDown = [this](platform::TObject*, imaging::TIEMouseButton, uint16_t, int x,
                                  int y) { ImgEnCropMouseDown(x, y); };
}

// -- the pattern page

void TForm1::GaugeBarChange(platform::TObject* sender) {
  if (GaugeBarChanging) return;
  TFlagGuard changing(GaugeBarChanging);

  // The page stays in view with the rectangular grid, so its labels follow
  // the bars for every kind.
  UpdatePatternLabels();
  if (SelectedPattern() != 0) {
    SizeChange(sender);
    AngleBarLast = sender == ui_->CircAngleBar;
  }
  ShowPatternPreview();
}

void TForm1::ShowPatternPreview() {
  if (SourceBitmap->Empty()) return;
  const int kind = SelectedPattern();
  if (kind == 0) {
    DrawGridPreview();
    return;
  }
  TPattern pattern = PatternOf(TPatternKind(kind));
  const int w = SourceBitmap->Width(), h = SourceBitmap->Height();
  pattern.Frame = {w, h, 0, 0, 1, w, h};
  if (kind == int(TPatternKind::Hexagons))
    PatternLattice = ComputeHexagonLattice(w, h, pattern.Bars, EngineRandom);
  if (ui_->TransShow->isChecked()) {
    DrawPatternPreview(*PatternCanvas, pattern);
  } else {
    PatternCanvas->SetSize(w, h);
    PatternCanvas->Clear(bm32::clWhite32);
  }
  PatternCanvas->AssignTo(CropViewBitmap.get());
  ImgEnCrop->Assign(CropViewBitmap.get());
  ShowPatternLayer();
}

TPattern TForm1::PatternOf(TPatternKind kind) const {
  TPattern pattern;
  pattern.Kind = kind;
  pattern.Bars = ReadPatternBars();
  pattern.AngleBarLast = AngleBarLast;
  pattern.CentreFX = PatternCentreFX;
  pattern.CentreFY = PatternCentreFY;
  pattern.LoadedWidth = LoadedSource32->Width();
  pattern.Lattice = &PatternLattice;
  return pattern;
}

void TForm1::ShowPatternLayer() {
  if (ImgEnCrop->GetLayerCount() < 2) return;
  imaging::TIELayer* layer = ImgEnCrop->GetLayer(1);
  layer->Transparency = static_cast<int32_t>(std::lround(ui_->CircTransBar->Position() * 2.55));
  layer->Visible = ui_->TransShow->isChecked();
  ImgEnCrop->Update();
}

void TForm1::PatternChange(QObject* sender) {
  const int kind = SelectedPattern();
  const bool rectangular = kind == 0;
  const bool show = ui_->TransShow->isChecked();
  ui_->Label49->setEnabled(show);
  ui_->CircTransBar->setEnabled(show);
  ui_->CircularsBox->setVisible(true);
  for (QWidget* shape :
       {static_cast<QWidget*>(ui_->ShiftBar), static_cast<QWidget*>(ui_->ShapeBar),
        static_cast<QWidget*>(ui_->ShapeLbl), static_cast<QWidget*>(ui_->ShapeImg)})
    shape->setEnabled(rectangular);
  QTabWidget* pages = ui_->PageControl2;
  pages->setTabVisible(pages->indexOf(ui_->TabSheet18),
                       rectangular && ui_->Postprocess1->isChecked());
  ui_->GroupBox2->setVisible(rectangular);
  if (!rectangular) ui_->PaintBox->setChecked(false);

  // The bars' ranges and values change without a preview for each step;
  // one follows.
  const bool changing = GaugeBarChanging;
  GaugeBarChanging = true;
  SwapPatternBars(kind == int(TPatternKind::Hexagons));
  GaugeBarChanging = changing;
  ShowPatternLayer();
  if (sender == ui_->CircTransBar) return;
  GaugeBarChange(nullptr);
}

void TForm1::SwapPatternBars(bool hexagons) {
  if (hexagons == PatternBarsHoldHexagons) return;
  PatternBarsHoldHexagons = hexagons;
  bm32::TGaugeBar *amount = ui_->CircAmountBar, *density = ui_->CircDensityBar,
                  *balance = ui_->CircBalanceBar, *angle = ui_->CircAngleBar;
  if (hexagons) {
    RingBars = ReadPatternBars();
    // The amount bar gives the grid's columns and the balance bar its cell
    // size: each takes the range and the value of the rectangular bar it
    // feeds. The first time, the vertices start unmoved.
    FollowRectangularRanges();
    amount->SetPosition(ui_->AmountBar->Position());
    balance->SetPosition(ui_->CellsizeBar->Position());
    density->SetPosition(HexagonBars ? HexagonBars->Density : density->Min());
    if (HexagonBars) angle->SetPosition(HexagonBars->Angle);
    return;
  }
  HexagonBars = ReadPatternBars();
  SetRange(amount, 10, 100);
  SetRange(balance, 1, 36);
  amount->SetPosition(RingBars.Amount);
  density->SetPosition(RingBars.Density);
  balance->SetPosition(RingBars.Balance);
  angle->SetPosition(RingBars.Angle);
}

void TForm1::FollowRectangularBar(platform::TObject* sender) {
  // The hexagons' columns and cell size are Amount and Cell size, which the
  // pattern bars set (UpdatePatternLabels); moved on their own they would
  // leave the pattern bars behind, and the next change there, or a project
  // that stores both, would put the old value back.
  if (!PatternBarsHoldHexagons) return;
  if (sender == ui_->AmountBar)
    ui_->CircAmountBar->SetPosition(ui_->AmountBar->Position());
  else if (sender == ui_->CellsizeBar)
    ui_->CircBalanceBar->SetPosition(ui_->CellsizeBar->Position());
}

void TForm1::FollowRectangularRanges() {
  // The paper sets the rectangular bars' ranges; a pattern bar left at an
  // older, smaller range would clamp the next value the user gives Amount or
  // Cell size, and UpdatePatternLabels would put the clamped one back.
  if (!PatternBarsHoldHexagons) return;
  SetRange(ui_->CircAmountBar, ui_->AmountBar->Min(), ui_->AmountBar->Max());
  SetRange(ui_->CircBalanceBar, ui_->CellsizeBar->Min(), ui_->CellsizeBar->Max());
}

void TForm1::UpdatePatternLabels() {
  // With the rectangular kind the page's bars still show their values, in
  // the circle's words.
  const int kind = SelectedPattern();
  const bool hexagons = kind == int(TPatternKind::Hexagons);
  const int angleKey = kind == int(TPatternKind::Spiral) ? 77 : hexagons ? 78 : 79;
  ui_->Label48->setText(CaptionedValue(angleKey, ui_->CircAngleBar->Position()));
  ui_->Label42->setText(CaptionedValue(72, ui_->CircAmountBar->Position()));
  ui_->Label44->setText(CaptionedValue(hexagons ? 74 : 73, ui_->CircDensityBar->Position()));
  ui_->Label46->setText(hexagons ? CaptionedValue(76, ui_->CircBalanceBar->Position())
                                 : CaptionedValue(75, ui_->CircBalanceBar->Position() - 1));
  if (!hexagons) return;
  // The hexagons' columns and cell size are the rectangular grid's.
  ui_->AmountBar->SetPosition(ui_->CircAmountBar->Position());
  ui_->CellsizeBar->SetPosition(ui_->CircBalanceBar->Position());
  // They keep the rectangular page's own words.
  ui_->CellsizeLbl->setText(CaptionedValue(33, ui_->CellsizeBar->Position()));
  ui_->AmountLbl->setText(CaptionedValue(27, ui_->AmountBar->Position()));
}

void TForm1::ImgEnCropMouseDown(int x, int y) {
  const int w = ImgEnCrop->ImageWidth(), h = ImgEnCrop->ImageHeight();
  if (w <= 0 || h <= 0) return;
  PatternCentreFX = double(ImgEnCrop->ScreenToBitmapX(x)) / w;
  PatternCentreFY = double(ImgEnCrop->ScreenToBitmapY(y)) / h;
  GaugeBarChange(nullptr);
}

void TForm1::PatternSourceChanged() {
  PatternCentreFX = PatternCentreFY = 0.5;
  PatternBuilt = false;
  // The preview and the hexagon lattice follow the new picture.
  if (SelectedPattern() != 0) ShowPatternPreview();
}

// -- the build

bool TForm1::BuildPatternMosaic(int kind) {
  if (LibraryReloadPending && (!ReloadLibraryForBuild() || !TilesReadyForBuild())) {
    SetStatus(" " + Lang(186), false);
    return false;
  }
  TBuildWindowGuard window(*this);
  const TSettingsSnapshot snapshot = CaptureSettings();
  ShowProgress(Lang(233), 1);
  SetStatus(" " + Lang(187), true);
  SetBuildTimer(true);
  QApplication::processEvents();

  // As the rectangular build: what the viewer shows, its figures and the
  // record of its cells stay until the pattern is taken over at its end.
  ReadShadeGauges();
  if (!UpdateSourceData(true)) {
    EndUnpreparedBuild();
    return false;
  }
  GenerateGrid();
  const TBuildClock::time_point startTime = TBuildClock::now();
  auto cancelled = [this] {
    EndCancelledBuild(*PatternCanvas);
    return false;
  };
  // A pattern mosaic is opaque all over: where the source is transparent its
  // segments, the gaps between them and the blend take the background
  // colour, never the colours the source keeps there.
  if (!MeasureCells(true)) return cancelled();

  const int mw = std::max(Grid.MosaicWidth, 1), mh = std::max(Grid.MosaicHeight, 1);
  const bool highQuality = ui_->HighQBox->isChecked();
  TPatternInput in;
  in.Library = &Library;
  in.Source = WorkSource32.get();
  in.Pattern = PatternOf(TPatternKind(kind));
  const int w = SourceBitmap->Width(), h = SourceBitmap->Height();
  TPatternFrame& f = in.Pattern.Frame;
  f.PictureWidth = w;
  f.PictureHeight = h;
  if (ImgEnCrop->Selected()) {
    f.Left = ImgEnCrop->GetSelX1();
    f.Top = ImgEnCrop->GetSelY1();
  }
  f.Scale = w > 0 && SelScaleX > 0 ? mw / (w * double(SelScaleX)) : 1;
  f.CanvasWidth = mw;
  f.CanvasHeight = mh;
  // A lattice of another picture or other bars is made again.
  if (kind == int(TPatternKind::Hexagons) && !PatternLattice.MadeFor(w, h, in.Pattern.Bars))
    PatternLattice = ComputeHexagonLattice(w, h, in.Pattern.Bars, EngineRandom);
  TPatternOptions& o = in.Options;
  o.Variety = std::max(ui_->DistBar->Position(), 1);
  o.Tolerance = Options.Tolerance;
  o.Colorize = ui_->ColBox->isChecked();
  o.KeepLuminance = ui_->LumBox->isChecked();
  o.ColorizeLevel = Shade.ColorizeLevel;
  o.Grid = ui_->GridBox->isChecked();
  o.GridColor = OpaqueColor32(GridColor);
  o.HighQuality = highQuality;

  const TPatternResult result =
      RenderPatternMosaic(in, BuildCallbacks(), EngineRandom, *PatternCanvas);
  if (!result.Completed || !ContinueFlag) return cancelled();
  bool blended = false;
  if (ui_->BlendBox->isChecked()) {
    // The source stretched to the mosaic over it, at the weight the mosaic
    // gives up, a band of rows at a time.
    SetProgressText(Lang(240) + "...");
    SetProgressMax(mh);
    if (!BuildStepAt(0) ||
        !mosaic::BlendWithSource(
            *PatternCanvas, *WorkSource32, std::clamp(Shade.BlendLevel, 0, 255), {0, 0, mw, mh},
            false, highQuality, [mh](int row) { ShowBuildRow(row, mh); },
            [] { return ContinueFlag; }) ||
        !BuildStepAt(mh))
      return cancelled();
    blended = true;
  }
  // Every finished pattern takes the texture at the texture page's
  // transparency and size: "Texture" is the rectangular build's box.
  const bool textured =
      ApplyTexture(*PatternCanvas, ui_->TransBar3->Position(), ui_->SizeBar3->Position());
  if (!ContinueFlag) return cancelled();

  // Made aside and then taken over, as the rectangular build's.
  SetProgressText(Lang(ShowingMosaicKey) + "...");
  SetProgressMax(1);
  if (!BuildStepAt(0)) return cancelled();
  TPostPreviews previews;
  MakePostPreviews(previews);
  if (!BuildStepAt(1)) return cancelled();
  // The pattern is drawn: the working source becomes the crop as loaded
  // again, in its own storage or the pieces' copy's, under the build's
  // window.
  if (PieceSource32) WorkSource32 = std::move(PieceSource32);
  if (!CopyWorkSourceUnderBuild(*WorkSource32)) return cancelled();
  WorkSourceReduced = false;

  // A pattern has no cells to inspect or exchange: the record of the last
  // rectangular mosaic goes with it.
  BuiltMosaic.Clear();
  ClearCellInspection();
  SettingsSnapshot = snapshot;
  SegmentsPlaced = result.SegmentsPlaced;
  ShowBuiltCanvas(*PatternCanvas, result.Loads, previews);
  MosaicBuilt = false;
  PatternBuilt = ResultShown = true;
  WriteRenderReport(startTime, blended, textured, SegmentsPlaced);
  WorkSourceAsLoaded();
  EndShownBuild();
  return true;
}

}  // namespace mosaic
