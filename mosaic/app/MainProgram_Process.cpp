// The main window's side of blending, texture, pre- and post-processing: the
// handlers read the bars and boxes into the engine's values (Engine_Blend.h)
// and put what comes back into the preview layers and the crop view.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Filters.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_Layers.h"
#include "bitmap32/BM32_RangeBars.h"
#include "imaging/views/imagingview.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Blend.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/Graphics.h"
#include "ui_MainForm.h"

namespace mosaic {

namespace {

QString Number(int value) {
  return QString::number(value);
}

// The layer's picture becomes Picture at (Left, Top); the layer's bitmap
// keeps its draw mode and master alpha.
void SetLayerPicture(bm32::TRotLayer* layer, const bm32::TBitmap32& picture, int left, int top) {
  bm32::TBitmap32& bitmap = *layer->Bitmap();
  bitmap.SetSize(picture.Width(), picture.Height());
  if (!picture.IsEmpty())
    std::memcpy(bitmap.Bits(), picture.Bits(),
                sizeof(bm32::TColor32) * picture.Width() * picture.Height());
  bitmap.Changed();
  layer->SetPosition({static_cast<float>(left), static_cast<float>(top)});
}

void SetLayerPicture(bm32::TRotLayer* layer, const bm32::TBitmap32& picture) {
  const bm32::TSinglePoint p = layer->Position();
  SetLayerPicture(layer, picture, static_cast<int>(p.X), static_cast<int>(p.Y));
}

// The build's mosaic area on MosaicCanvas: its margins hold the shadows and
// the jitter.
TMosaicArea BuildArea(const Ui::MainForm& ui) {
  const int r = ui.RandBox->isChecked() ? Options.RandomIntensity : 0;
  return {2 * Shade.ShadowMarginX + r, 2 * Shade.ShadowMarginY + r, Grid.MosaicWidth,
          Grid.MosaicHeight};
}

}  // namespace

TPrepValues TForm1::ReadPrepValues() const {
  return {ui_->BrightBar->Position(), ui_->ContrastBar->Position(), ui_->SatBar->Position()};
}

// -- blending and texture

bool TForm1::BlendWithSource(bm32::TBitmap32& canvas, int level) {
  SetProgressText(Lang(241) + "...");
  const TMosaicArea area = BuildArea(*ui_);
  SetProgressMax(area.MosaicHeight);
  if (CurrentProgressBar) CurrentProgressBar->setValue(0);
  // The working source carries its alpha (PreProcess), so what it hides adds
  // nothing.
  if (!mosaic::BlendWithSource(
          canvas, *WorkSource32, level, area, ui_->BlurBox->isChecked(), ui_->HighQBox->isChecked(),
          [h = area.MosaicHeight](int row) { ShowBuildRow(row, h); }, [] { return ContinueFlag; }))
    return false;
  if (CurrentProgressBar) CurrentProgressBar->setValue(area.MosaicHeight);
  SetProgressText(Lang(238) + "...");
  QApplication::processEvents();
  if (ui_->SingleBox->isChecked()) AdjustContrast(canvas, ui_->ContrastBar2->Position());
  return ContinueFlag;
}

bool TForm1::ApplyTexture(bm32::TBitmap32& canvas, int transparency, int size) {
  if (transparency >= 100 || TextureBitmap->Empty() || canvas.IsEmpty()) return false;
  SetProgressText(Lang(290) + "...");
  SetProgressMax(canvas.Height());
  if (CurrentProgressBar) CurrentProgressBar->setValue(0);
  bm32::TBitmap32 texture;
  texture.Assign(TextureBitmap.get());
  // A Cancel stops it part-way; the build then shows nothing of it.
  mosaic::ApplyTexture(canvas, texture, transparency, size, ui_->HighQBox->isChecked(),
                       BuildStepAt);
  return true;
}

// -- pre-processing

void TForm1::PreviewCellColors(bm32::TBitmap32& bitmap) {
  mosaic::PreviewCellColors(bitmap, *CellColorBitmap32, ReadPrepValues());
}

void TForm1::PlotSourceColors(bm32::TImage32* image) {
  bm32::TBitmap32 adjusted;
  PreviewCellColors(adjusted);
  // A cell where the source shows nothing has no colour to plot.
  std::vector<uint32_t> colors;
  const size_t n = size_t(adjusted.Width()) * adjusted.Height();
  for (size_t i = 0; i < n; ++i)
    if (i >= size_t(CellColorBitmap32->Width()) * CellColorBitmap32->Height() ||
        bm32::AlphaOf(CellColorBitmap32->Bits()[i]) != 0)
      colors.push_back(adjusted.Bits()[i]);
  bm32::TBitmap32 plot;
  PlotColors(plot, std::max(image->width(), 16), colors, PlotLook);
  image->Bitmap()->Assign(&plot);
  image->update();
}

bool TForm1::PreProcess(const std::function<bool(int rowsDone)>& progress) {
  // The source's alpha is kept aside as a grey picture, which the build
  // reads; the adjustment keeps each pixel's alpha, so that nothing made
  // from the working source shows what the source hides.
  bm32::GrayFromAlpha(SourceAlpha32.get(), WorkSource32.get());
  return PreProcessPicture(*WorkSource32, ReadPrepValues(), progress);
}

void TForm1::PreProcessChange(platform::TObject*) {
  ui_->SatLbl->setText(Number(ui_->SatBar->Position()));
  ui_->BrightLbl->setText(Number(ui_->BrightBar->Position()));
  ui_->ContrastLbl->setText(Number(ui_->ContrastBar->Position()));
  if (SourceBitmap->Empty() || ImgEnCrop->GetLayerCount() < 2) return;
  ImgEnCrop->SetCurrentLayer(0);
  // The view takes the colours in 24 bits and the source's alpha beside
  // them: it draws the picture over its ground, so what the source hides
  // never shows, whatever ground the skin gives it.
  bm32::TBitmap32 shown;
  shown.Assign(SourceBitmap.get());
  CopyToImageViewWithAlpha(shown, *ImgEnCrop);
  const TPrepValues prep = ReadPrepValues();
  ProcOf(*ImgEnCrop)
      ->AdjustBrightnessContrastSaturation(prep.Brightness, prep.Contrast, prep.Saturation);
  ImgEnCrop->SetCurrentLayer(1);
  ImgEnCrop->Update();
}

void TForm1::PreProcessMouseUp() {
  PlotSourceColors(ui_->ImgSrc32);
}

void TForm1::ResetPrep() {
  for (bm32::TGaugeBar* bar : {ui_->SatBar, ui_->BrightBar, ui_->ContrastBar}) bar->SetPosition(0);
  ImgEnCrop->Deselect();
  // Between builds the working source holds the crop in force: it is copied
  // again only when the whole picture is another crop.
  CropSelection(true);
}

// -- post-processing

void TForm1::MakePostPreviews(TPostPreviews& p) {
  const platform::TRect r = PreviewRect(WorkSource32->Width(), WorkSource32->Height(),
                                        ui_->PostImgView->width(), ui_->PostImgView->height());
  p.Place = r;
  if (!MosaicCanvas->IsEmpty()) {
    // With its alpha: where the source is transparent the preview shows its
    // ground, as the viewer does.
    ScaleMosaicArea(p.Mosaic, *MosaicCanvas, BuildArea(*ui_), r.Width(), r.Height());
    // The colour layer is made of the mosaic preview as the page keeps it.
    platform::TBitmap kept;
    p.Mosaic.AssignTo(&kept);
    bm32::TBitmap32 mosaicPicture;
    mosaicPicture.Assign(&kept);
    MakeColorLayer(p.Colors, mosaicPicture, *CellColorBitmap32);
  }
  ResampleCellColors(*WorkSource32, r.Width(), r.Height(), p.Source);
  p.PreProcessed = std::make_unique<platform::TBitmap>();
  WorkSource32->AssignTo(p.PreProcessed.get());
}

void TForm1::ShowPostPreviews(TPostPreviews& p) {
  const platform::TRect r = p.Place;
  for (bm32::TRotLayer* layer : {PostMosaicLayer, PostColorLayer, PostSourceLayer})
    layer->SetPosition({static_cast<float>(r.Left), static_cast<float>(r.Top)});
  if (!p.Mosaic.IsEmpty()) {
    p.Mosaic.AssignTo(PostProcessBitmap.get());
    SetLayerPicture(PostMosaicLayer, p.Mosaic);
    SetLayerPicture(PostColorLayer, p.Colors);
  }
  SetLayerPicture(PostSourceLayer, p.Source);
  PreProcessBitmap = std::move(p.PreProcessed);
  PrepCropRect = BuildCrop;
}

void TForm1::PostProcessChange(platform::TObject* sender) {
  ui_->BlendLbl2->setText(Number(ui_->BlendBar2->Position()));
  ui_->ColzLbl2->setText(Number(ui_->ColzBar2->Position()));
  ui_->ContrastLbl2->setText(Number(ui_->ContrastBar2->Position()));
  PostColorLayer->Bitmap()->SetMasterAlpha(
      static_cast<uint32_t>(std::nearbyint(ui_->ColzBar2->Position() * 2.55)));
  PostSourceLayer->Bitmap()->SetMasterAlpha(
      static_cast<uint32_t>(std::nearbyint(ui_->BlendBar2->Position() * 2.55)));
  if (sender == static_cast<platform::TObject*>(ui_->ContrastBar2) && !PostProcessBitmap->Empty()) {
    bm32::TBitmap32 picture;
    picture.Assign(PostProcessBitmap.get());
    AdjustContrast(picture, ui_->ContrastBar2->Position());
    SetLayerPicture(PostMosaicLayer, picture);
  }
  ui_->PostImgView->update();
}

void TForm1::ApplyPostProcessing() {
  // Start and Apply share one build at a time, and wait as Start does.
  if (LongOperationRunning()) return;
  QCheckBox* boxes[] = {ui_->ColBox, ui_->BlendBox};
  // The two boxes are the user's again however the build ends.
  struct TKeepBoxes {
    QCheckBox* const* boxes;
    bool checked[2];
    ~TKeepBoxes() {
      for (int i = 0; i < 2; ++i) boxes[i]->setChecked(checked[i]);
    }
  } keep{boxes, {boxes[0]->isChecked(), boxes[1]->isChecked()}};
  const int colorize = ui_->ColzBar->Position(), blend = ui_->BlendBar->Position();
  ui_->ColzBar->SetPosition(ui_->ColzBar2->Position());
  ui_->BlendBar->SetPosition(ui_->BlendBar2->Position());
  for (QCheckBox* box : boxes) box->setChecked(true);
  // The rebuild takes the crop of the last build, whatever the crop view
  // shows now; the build reads it from the picture as loaded under its
  // progress window, and a second "Apply" rebuilds the same part. The crop
  // view's own crop stays in force.
  BuildCrop = CropRect;
  if (CropRect != PrepCropRect && !LoadedSource32->IsEmpty()) {
    const platform::TRect r{std::clamp(PrepCropRect.Left, 0, LoadedSource32->Width()),
                            std::clamp(PrepCropRect.Top, 0, LoadedSource32->Height()),
                            std::clamp(PrepCropRect.Right, 0, LoadedSource32->Width()),
                            std::clamp(PrepCropRect.Bottom, 0, LoadedSource32->Height())};
    if (r.Width() > 0 && r.Height() > 0) BuildCrop = r;
  }
  bool built = false;
  RunBuild([this, &built] { return built = BuildMosaic(); });
  if (!built) {
    // Refused or cancelled before anything was built: the mosaic shown and
    // its levels stay as they were.
    ui_->ColzBar->SetPosition(colorize);
    ui_->BlendBar->SetPosition(blend);
    return;
  }
  ui_->PageControl1->setCurrentWidget(ui_->TabSheet1);
}

void TForm1::ResetPost() {
  for (bm32::TGaugeBar* bar : {ui_->ColzBar2, ui_->BlendBar2, ui_->ContrastBar2})
    bar->SetPosition(0);
}

// -- single cell and grid preview

void TForm1::CreateSingleCell() {
  bm32::TBitmap32 cell;
  if (!SourceBitmap->Empty())
    cell.Assign(SourceBitmap.get());
  else
    cell.Assign(LoadedSource32.get());
  if (!cell.IsEmpty()) {
    CropToAspect32(cell, CellAspect);
    ResizeWeighed32(cell, Grid.CellWidth, Grid.CellHeight, ui_->HighQBox->isChecked());
    // A tile is opaque: where the source is transparent the cell shows the
    // background colour, never the colours the source keeps there.
    ComposeOverColor32(cell, OpaqueColor32(BackColor), cell);
  }
  cell.AssignTo(SingleCellBitmap.get());
  const bool single = ui_->SingleBox->isChecked();
  if (single && ui_->AutoBox->isChecked()) {
    ui_->MethodBox->setCurrentIndex(0);
    ui_->ColBox->setChecked(true);
    ui_->BlendBox->setChecked(true);
    ui_->ColzBar->SetPosition(80);
    ui_->BlendBar->SetPosition(50);
    ui_->ContrastBar->SetPosition(5);
    ui_->BrightBar->SetPosition(10);
    ui_->ContrastBar2->SetPosition(5);
  }
  ui_->ApplyPostBtn->setVisible(!single);
  ui_->Label40->setVisible(single);
  ui_->ContrastLbl2->setVisible(single);
  ui_->ContrastBar2->setVisible(single);
}

void TForm1::DrawGridPreview() {
  if (!ui_->Radio1->isChecked() || SourceBitmap->Empty()) return;
  PatternCanvas->SetSize(SourceBitmap->Width(), SourceBitmap->Height());
  // The lines cover the selection when there is one.
  platform::TRect area{0, 0, SourceBitmap->Width(), SourceBitmap->Height()};
  if (ImgEnCrop->Selected())
    area = {ImgEnCrop->GetSelX1(), ImgEnCrop->GetSelY1(), ImgEnCrop->GetSelX2(),
            ImgEnCrop->GetSelY2()};
  DrawGridLines(*PatternCanvas, area, Grid.Columns);
  PatternCanvas->AssignTo(CropViewBitmap.get());
  ImgEnCrop->Assign(CropViewBitmap.get());
  ShowPatternLayer();
}

void TForm1::ConnectProcessHandlers() {
  for (bm32::TGaugeBar* bar : {ui_->BrightBar, ui_->ContrastBar, ui_->SatBar}) {
    bar->OnChange = [this](platform::TObject* sender) { PreProcessChange(sender); };
    bar->OnMouseUp = [this](platform::TObject*, platform::TMouseButton, platform::TShiftState, int,
                            int) { PreProcessMouseUp(); };
  }
  for (bm32::TGaugeBar* bar : {ui_->ColzBar2, ui_->BlendBar2, ui_->ContrastBar2})
    bar->OnChange = [this](platform::TObject* sender) { PostProcessChange(sender); };
  QObject::connect(ui_->ApplyPostBtn, &QPushButton::clicked, window_,
                   [this] { ApplyPostProcessing(); });
  QObject::connect(ui_->ResetPreBtn, &QPushButton::clicked, window_, [this] { ResetPrep(); });
  QObject::connect(ui_->Button5, &QPushButton::clicked, window_, [this] { ResetPost(); });
}

}  // namespace mosaic
