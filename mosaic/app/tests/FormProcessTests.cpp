/*
 * Drives the main window's form without a user: the tests set bars, boxes and buttons by object
 * name, call the form's processing methods and read pixels, labels and layer settings back. One
 * fixture supplies a flat 300 by 150 source, so expected colours can be worked out by hand; the
 * last test builds a real mosaic on a form of its own. Grid, Shade and Options are shared with the
 * engine and not held by the form, so sizes are taken from them when a test runs.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_Layers.h"
#include "bitmap32/BM32_RangeBars.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/core/tests/TempFileWatch.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/imagingview.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/app/tests/FormBuildFixture.h"
#include "mosaic/app/tests/InstalledHome.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Blend.h"
#include "platform/Forms.h"
#include "platform/Registry.h"

namespace mosaic {
namespace {

// A created main window on an installed settings key, with a flat source.
class FormProcessTest : public testing::InstalledHomeTest {
 protected:
  FormProcessTest() {
    form_ = std::make_unique<TForm1>();
    form_->DoCreate();
    // EXPECT and not ASSERT: a fatal assertion returns from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(form_->InstallationOk);
    form_->LoadedSource32->SetSize(300, 150);
    form_->LoadedSource32->Clear(bm32::MakeColor32(100, 60, 20));
    // The working copy starts equal to the loaded picture, and UpdateSourceData comes last, when
    // both are filled.
    form_->WorkSource32->Assign(form_->LoadedSource32.get());
    form_->UpdateSourceData();
  }
  // This body runs before the base fixture's destructor, so the form goes while the installed home
  // still exists.
  ~FormProcessTest() override { form_.reset(); }

  // findChild gives null when either the object name or the widget type does not match, and
  // callers use the result unchecked, so a renamed widget crashes the test.
  template <class T>
  T* Find(const char* name) {
    return form_->MainWindow()->findChild<T*>(name);
  }
  bm32::TGaugeBar* Bar(const char* name) { return Find<bm32::TGaugeBar>(name); }

  std::unique_ptr<TForm1> form_;
};

TEST_F(FormProcessTest, PreAndPostProcessFillThePreviewLayers) {
  TForm1& form = *form_;
  Bar("BrightBar")->SetPosition(30);
  form.PreProcess();
  // Red was 100 in the flat source, so anything higher comes from the bar's 30; the picture must
  // stay opaque.
  const bm32::TColor32 pre = form.WorkSource32->GetPixelUnchecked(10, 10);
  EXPECT_GT(bm32::RedOf(pre), 100);
  EXPECT_EQ(bm32::AlphaOf(pre), 255);

  // A built mosaic: green in the mosaic area, white margins.
  const int mx = 2 * Shade.ShadowMarginX, my = 2 * Shade.ShadowMarginY;
  // The margin lies on both sides, so the canvas is wider than the mosaic by 2 * mx, which is four
  // times ShadowMarginX.
  form.MosaicCanvas->SetSize(Grid.MosaicWidth + 2 * mx, Grid.MosaicHeight + 2 * my);
  form.MosaicCanvas->Clear(bm32::clWhite32);
  form.MosaicCanvas->FillRectUnclipped(mx, my, mx + Grid.MosaicWidth, my + Grid.MosaicHeight,
                                       bm32::MakeColor32(0, 160, 0));
  // Made aside, then shown: the page shows the last build's until then.
  TForm1::TPostPreviews previews;
  form.MakePostPreviews(previews);
  EXPECT_NE(form.PreProcessBitmap->Width(), 300);
  form.ShowPostPreviews(previews);
  EXPECT_EQ(form.PreProcessBitmap->Width(), 300);
  auto* view = Find<bm32::TImage32>("PostImgView");
  const platform::TRect r = PreviewRect(300, 150, view->width(), view->height());
  EXPECT_EQ(form.PostSourceLayer->Bitmap()->Width(), r.Width());
  EXPECT_EQ(form.PostSourceLayer->Bitmap()->Height(), r.Height());
  EXPECT_EQ(form.PostSourceLayer->Position().Y, r.Top);
  bm32::TBitmap32& mosaic = *form.PostMosaicLayer->Bitmap();
  EXPECT_EQ(mosaic.Width(), r.Width());
  // The corner pixel is green and not white, which shows that the margins are cut off before the
  // preview is made.
  EXPECT_EQ(mosaic.GetPixelUnchecked(0, 0), bm32::MakeColor32(0, 160, 0));
  EXPECT_EQ(form.PostColorLayer->Bitmap()->Width(), r.Width());
  // The colour layer: the cell colour's hue over the mosaic's lightness.
  float h, s, l;
  bm32::Color32ToHSL(form.PostColorLayer->Bitmap()->GetPixelUnchecked(1, 1), h, s, l);
  // The source colour is (100, 60, 20): its hue is (60 - 20) / (100 - 20) / 6 = 0.083, which is 30
  // of 360 degrees.
  EXPECT_NEAR(h, 30 / 360.0, 0.02);
  EXPECT_EQ(form.PostColorLayer->Bitmap()->DrawMode(), bm32::dmBlend);

  Bar("ColzBar2")->SetPosition(40);
  Bar("BlendBar2")->SetPosition(100);
  EXPECT_EQ(Find<QLabel>("ColzLbl2")->text(), "40");
  // The bars are percentages of full alpha: 40 * 255 / 100 = 102, and 100 gives 255.
  EXPECT_EQ(form.PostColorLayer->Bitmap()->MasterAlpha(), 102u);
  EXPECT_EQ(form.PostSourceLayer->Bitmap()->MasterAlpha(), 255u);
  Bar("ContrastBar2")->SetPosition(50);
  EXPECT_EQ(Find<QLabel>("ContrastLbl2")->text(), "50");

  Find<QPushButton>("Button5")->click();
  EXPECT_EQ(Bar("ColzBar2")->Position(), 0);
  EXPECT_EQ(form.PostSourceLayer->Bitmap()->MasterAlpha(), 0u);
  Find<QPushButton>("ResetPreBtn")->click();
  EXPECT_EQ(Bar("BrightBar")->Position(), 0);
  EXPECT_EQ(Find<QLabel>("BrightLbl")->text(), "0");
}

TEST_F(FormProcessTest, SingleCellTakesTheCellSizeAndItsAutomaticSettings) {
  TForm1& form = *form_;
  Find<QCheckBox>("SingleBox")->setChecked(true);
  Find<QCheckBox>("AutoBox")->setChecked(true);
  // The last method is chosen first, so that index 0 below has to come from the automatic
  // settings.
  Find<QComboBox>("MethodBox")->setCurrentIndex(Find<QComboBox>("MethodBox")->count() - 1);
  form.CreateSingleCell();
  EXPECT_EQ(form.SingleCellBitmap->Width(), Grid.CellWidth);
  EXPECT_EQ(form.SingleCellBitmap->Height(), Grid.CellHeight);
  EXPECT_EQ(Find<QComboBox>("MethodBox")->currentIndex(), 0);
  EXPECT_TRUE(Find<QCheckBox>("BlendBox")->isChecked());
  EXPECT_EQ(Bar("ColzBar")->Position(), 80);
  EXPECT_EQ(Bar("BlendBar")->Position(), 50);
  EXPECT_EQ(Bar("BrightBar")->Position(), 10);
  EXPECT_EQ(Bar("ContrastBar2")->Position(), 5);
  // isHidden asks whether the widget itself was hidden; isVisible would also be false for each
  // child of a window that is not on screen.
  EXPECT_TRUE(Find<QPushButton>("ApplyPostBtn")->isHidden());
  EXPECT_FALSE(Bar("ContrastBar2")->isHidden());

  // "Use a single cell" raises the mosaic's contrast after blending.
  bm32::TBitmap32 canvas;
  canvas.SetSize(Grid.MosaicWidth, Grid.MosaicHeight);
  canvas.Clear(bm32::MakeColor32(100, 60, 20));
  // The light patch on a darker field gives the contrast step a bright pixel to push further up
  // from 200.
  canvas.FillRectUnclipped(0, 0, 4, 4, bm32::MakeColor32(200, 200, 200));
  Options.RandomIntensity = 0;
  // Blending is a step of a build, which goes on while the build's progress
  // window is open.
  ShowProgress("", 0);
  EXPECT_TRUE(form.BlendWithSource(canvas, 255));
  CloseProgress();
  EXPECT_GT(bm32::RedOf(canvas.GetPixelUnchecked(1, 1)), 200);

  Find<QCheckBox>("SingleBox")->setChecked(false);
  // The cell is made again after the box is cleared, and the button must then be back.
  form.CreateSingleCell();
  EXPECT_FALSE(Find<QPushButton>("ApplyPostBtn")->isHidden());
}

// The pre-process bars adjust the crop view's picture and the post-process
// contrast the mosaic's preview, and neither keeps anything to undo: the
// crop view has no undo step, and no undo picture is written to the
// temporary folder.
TEST_F(FormBuildTest, ProcessingBarsKeepNothingToUndo) {
  TForm1 form;
  Prepare(form);
  form.CreateMosaic(nullptr);
  ASSERT_TRUE(form.MosaicBuilt);
  const bm32::TColor32 mosaic = form.PostMosaicLayer->Bitmap()->GetPixelUnchecked(2, 2);
  // The watch starts after the build, so that only files made while the bars move are counted.
  imaging::testing::TTempFileWatch watch;
  // Only the first entry names std::pair; it fixes the list's element type, and the other braces
  // convert to it.
  for (auto [bar, position] :
       {std::pair{"BrightBar", 30}, {"ContrastBar", 20}, {"SatBar", -20}, {"ContrastBar2", 40}})
    Find<bm32::TGaugeBar>(form, bar)->SetPosition(position);
  EXPECT_NE(form.PostMosaicLayer->Bitmap()->GetPixelUnchecked(2, 2), mosaic);
  imaging::TIEBitmap* shown = form.ImgEnCrop->GetLayer(0)->Bitmap;
  bm32::TBitmap32 source;
  source.Assign(form.SourceBitmap.get());
  const imaging::TRGB adjusted = shown->GetPixelRGB(2, 2);
  // The shown pixel has no alpha of its own, so the source's is forced to 255; otherwise a
  // difference in alpha alone could pass for an adjusted colour.
  EXPECT_NE(bm32::MakeColor32(adjusted.r, adjusted.g, adjusted.b),
            source.GetPixelUnchecked(2, 2) | 0xFF000000u);
  EXPECT_EQ(form.ImgEnCrop->GetProc()->UndoCount(), 0);
  EXPECT_EQ(watch.Made(), 0);
}

}  // namespace
}  // namespace mosaic
