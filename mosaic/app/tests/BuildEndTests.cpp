// Every way a build ends leaves the viewer, the build time and the library
// coverage speaking of one mosaic, and the status bar idle. A Cancel pressed
// in any step of a rectangular build keeps the mosaic shown before with its
// figures; a pattern build shows the source while it is made, so a Cancel
// leaves no mosaic and no figures; a build that comes to its end shows its
// own; one stopped by a tile picture that cannot be read says so and is no
// longer building.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/app/tests/FormBuildFixture.h"
#include "mosaic/engine/LanguageRead.h"
#include "platform/Classes.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"

namespace mosaic {
namespace {

// What the window says of the mosaic it shows.
struct TFigures {
  std::vector<bm32::TColor32> View;
  std::string BuildTime, Coverage;
  bool Shown = false;
  bool operator==(const TFigures&) const = default;
};

class BuildEndTest : public FormBuildTest {
 protected:
  ~BuildEndTest() override { ProgressTextHook = nullptr; }

  // The progress window's Cancel pressed as soon as it names step Key.
  void CancelAt(int key) {
    pressed_ = false;
    ProgressTextHook = [this, line = Lang(key) + "..."](const std::string& text) {
      if (pressed_ || text != line || !ProgressWindow) return;
      pressed_ = true;
      QTest::mouseClick(ProgressWindow->findChild<QPushButton*>(), Qt::LeftButton);
    };
  }
  // Blend and a texture laid over the mosaic, so that a build has those
  // steps too.
  void BlendAndTexture(TForm1& form) {
    QImage linen = Flat(QColor(200, 190, 150), 16, 16);
    for (int i = 0; i < 16; ++i) linen.setPixelColor(i, i, QColor(90, 80, 60));
    Picture(form.TexturesFolder, "Linen.png", linen);
    form.BuildStartupLists();
    form.TxtComboChange();
    ASSERT_FALSE(form.TextureBitmap->Empty());
    Find<bm32::TGaugeBar>(form, "TransBar3")->SetPosition(50);
    Find<QCheckBox>(form, "TxtBox")->setChecked(true);
    Find<QCheckBox>(form, "BlendBox")->setChecked(true);
  }
  TFigures Figures(TForm1& form) {
    const bm32::TBitmap32& b = *Find<bm32::TImgView32>(form, "Viewer32")->Bitmap();
    TFigures f;
    f.View.assign(b.Bits(), b.Bits() + size_t(b.Width()) * b.Height());
    f.BuildTime = Find<QLabel>(form, "RenderLbl")->text().toStdString();
    f.Coverage = Find<QLabel>(form, "Label17")->text().toStdString();
    f.Shown = form.ResultShown;
    return f;
  }
  std::string Status(TForm1& form) {
    return Find<QLabel>(form, "StatusPanel")->text().toStdString();
  }
  // The figures of the mosaic last built, as the panel shows them.
  std::string CoverageOf(TForm1& form) {
    return Lang(52) + ": " + platform::Format("%4.1f%%", form.LibraryCoverage);
  }

  bool pressed_ = false;
};

TEST_F(BuildEndTest, CancelInAnyStepKeepsTheMosaicShownWithItsFigures) {
  TForm1 form;
  Prepare(form);
  BlendAndTexture(form);
  auto* start = Find<QPushButton>(form, "StartBtn");
  start->click();
  ASSERT_TRUE(form.ResultShown);
  const TFigures built = Figures(form);
  ASSERT_FALSE(built.BuildTime.empty());
  ASSERT_EQ(built.Coverage, CoverageOf(form));
  // Each step as the progress window names it, with the method that has it.
  const struct {
    int Key;
    int Method;
  } steps[] = {{236, 0}, {247, 0}, {292, 0}, {237, 0}, {246, 1},
               {248, 2}, {239, 0}, {241, 0}, {238, 0}, {290, 0}};
  auto* amount = Find<bm32::TGaugeBar>(form, "AmountBar");
  const int columns = amount->Position();
  for (const auto& step : steps) {
    SCOPED_TRACE(Lang(step.Key));
    Find<QComboBox>(form, "MethodBox")->setCurrentIndex(step.Method);
    // Another grid: what this build would show differs from what is shown.
    amount->SetPosition(columns + 4);
    CancelAt(step.Key);
    start->click();
    ASSERT_TRUE(pressed_);
    EXPECT_FALSE(form.StartBusy);
    EXPECT_FALSE(ProgressWindow->isVisible());
    EXPECT_EQ(Status(form), "  " + Lang(186));
    EXPECT_TRUE(Figures(form) == built);
    EXPECT_TRUE(form.MosaicBuilt);
  }
  // To its end: the new mosaic with its own figures.
  ProgressTextHook = nullptr;
  Find<QComboBox>(form, "MethodBox")->setCurrentIndex(0);
  start->click();
  const TFigures next = Figures(form);
  EXPECT_TRUE(next.Shown);
  EXPECT_NE(next.View, built.View);
  EXPECT_FALSE(next.BuildTime.empty());
  EXPECT_EQ(next.Coverage, CoverageOf(form));
  EXPECT_EQ(Status(form), "  " + Lang(186));
}

// A pattern build shows the stretched source until the pattern is done: a
// Cancel in any of its steps leaves that, with no figures of a mosaic.
TEST_F(BuildEndTest, ACancelledPatternShowsNoMosaicAndNoFigures) {
  TForm1 form;
  Prepare(form);
  BlendAndTexture(form);
  auto* start = Find<QPushButton>(form, "StartBtn");
  start->click();
  ASSERT_TRUE(form.ResultShown);
  Find<QRadioButton>(form, "Radio2")->setChecked(true);
  for (const int key : {242, 240, 290}) {
    SCOPED_TRACE(Lang(key));
    CancelAt(key);
    start->click();
    ASSERT_TRUE(pressed_);
    EXPECT_FALSE(ProgressWindow->isVisible());
    EXPECT_EQ(Status(form), "  " + Lang(186));
    const TFigures shown = Figures(form);
    EXPECT_FALSE(shown.Shown);
    EXPECT_FALSE(form.PatternBuilt);
    EXPECT_EQ(shown.BuildTime, "");
    EXPECT_EQ(shown.Coverage, Lang(52) + ": -");
  }
  ProgressTextHook = nullptr;
  start->click();
  const TFigures built = Figures(form);
  EXPECT_TRUE(built.Shown);
  EXPECT_FALSE(built.BuildTime.empty());
  EXPECT_EQ(built.Coverage, CoverageOf(form));
}

// A tile picture gone since the analysis stops the build with a message; by
// the time it shows, the status bar no longer says a mosaic is being built.
TEST_F(BuildEndTest, ABuildStoppedByAnUnreadableTileLeavesTheStatusIdle) {
  for (const char* kind : {"Radio1", "Radio2"}) {
    SCOPED_TRACE(kind);
    TForm1 form;
    Prepare(form);
    Find<QRadioButton>(form, kind)->setChecked(true);
    std::filesystem::remove(tiles_[0]);
    std::vector<std::string> statusAtMessage;
    platform::Application.ShowMessageHook = [&](const std::string& m) {
      messages_.push_back(m);
      statusAtMessage.push_back(Status(form));
    };
    messages_.clear();
    // As the Start button's handler runs: what it raises is shown.
    platform::RunHandler([&] { form.CreateMosaic(nullptr); });
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find(tiles_[0]), std::string::npos) << messages_[0];
    EXPECT_EQ(statusAtMessage, std::vector<std::string>{"  " + Lang(186)});
    EXPECT_EQ(Status(form), "  " + Lang(186));
    EXPECT_FALSE(form.StartBusy);
    Picture(home_.Path() + "/pics/", "red.png", Flat(QColor(220, 20, 20)));
  }
}

}  // namespace
}  // namespace mosaic
