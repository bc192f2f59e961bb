#include <gtest/gtest.h>
#include <zlib.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Color.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"
#include "imaging/views/imagingdialogs.h"
#include "imaging/views/imagingview.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/app/tests/FormBuildFixture.h"
#include "mosaic/app/tests/InstalledHome.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Blend.h"
#include "mosaic/engine/Engine_Compose.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/AtomicFile.h"
#include "platform/Forms.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"
#include "platform/System.h"

namespace mosaic {
namespace {

TEST_F(FormBuildTest, StartShowsTheMosaicInTheViewer) {
  TForm1 form;
  Prepare(form);
  form.CreateMosaic(nullptr);
  EXPECT_FALSE(form.StartBusy);
  EXPECT_TRUE(form.MosaicBuilt);
  EXPECT_TRUE(form.MosaicCanvas->IsEmpty());
  const bm32::TBitmap32& shown = *Find<bm32::TImgView32>(form, "Viewer32")->Bitmap();
  ASSERT_GE(shown.Width(), Grid.MosaicWidth);
  ASSERT_GE(shown.Height(), Grid.MosaicHeight);
  // The left half is covered by the red tile, the right by the blue one.
  const int mx = (shown.Width() - Grid.MosaicWidth) / 2,
            my = (shown.Height() - Grid.MosaicHeight) / 2;
  const int cx = CellPositions[1].X + mx + Grid.CellWidth / 2;
  const int cy = CellPositions[1].Y + my + Grid.CellHeight / 2;
  EXPECT_TRUE(Near(shown.GetPixelUnchecked(cx, cy), bm32::MakeColor32(220, 20, 20)));
  const int last = Grid.CellCount();
  EXPECT_TRUE(Near(shown.GetPixelUnchecked(CellPositions[last].X + mx + Grid.CellWidth / 2,
                                           CellPositions[last].Y + my + Grid.CellHeight / 2),
                   bm32::MakeColor32(20, 20, 220)));
  // The source is back as loaded for the next build.
  EXPECT_EQ(form.WorkSource32->Width(), 300);
  EXPECT_EQ(SourceWidth, 300);
  EXPECT_EQ(Find<QTabWidget>(form, "PageControl1")->currentWidget(),
            Find<QWidget>(form, "TabSheet1"));
}

// A tile picture that went away after the analysis stops the build with its
// error, and Start works again afterwards.
TEST_F(FormBuildTest, UnreadableTileEndsTheBuildButNotStart) {
  TForm1 form;
  Prepare(form);
  std::filesystem::remove(tiles_[0]);
  EXPECT_THROW(form.CreateMosaic(nullptr), std::exception);
  EXPECT_FALSE(form.StartBusy);
  EXPECT_FALSE(ProgressWindow && ProgressWindow->isVisible());
  EXPECT_TRUE(Find<QWidget>(form, "PageControl2")->isEnabled());

  Picture(home_.Path() + "/pics/", "red.png", Flat(QColor(220, 20, 20)));
  form.CreateMosaic(nullptr);
  EXPECT_TRUE(form.MosaicBuilt);
}

// A build that ends on a tile picture gone since the analysis, or on
// Cancel, leaves the working source as the crop view holds it, neither
// trimmed nor pre-processed; the next Start pre-processes it once.
TEST_F(FormBuildTest, HoweverABuildEndsTheWorkingSourceIsAsLoaded) {
  const struct {
    const char* Kind;
    bool Cancel;
  } cases[] = {{"Radio1", false}, {"Radio2", false}, {"Radio2", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Kind << (c.Cancel ? " cancelled" : " failed"));
    TForm1 form;
    Prepare(form);
    Find<QRadioButton>(form, c.Kind)->setChecked(true);
    Find<bm32::TGaugeBar>(form, "BrightBar")->SetPosition(60);
    const bm32::TColor32 loaded = form.LoadedSource32->GetPixelUnchecked(10, 10);
    if (c.Cancel) {
      QTimer::singleShot(0, [] { ProgressCancelClick(); });
      form.CreateMosaic(nullptr);
    } else {
      std::filesystem::remove(tiles_[0]);
      EXPECT_THROW(form.CreateMosaic(nullptr), std::exception);
      Picture(home_.Path() + "/pics/", "red.png", Flat(QColor(220, 20, 20)));
    }
    EXPECT_EQ(form.WorkSource32->Width(), 300);
    EXPECT_EQ(form.WorkSource32->Height(), 200);
    EXPECT_EQ(form.WorkSource32->GetPixelUnchecked(10, 10), loaded);

    form.CreateMosaic(nullptr);
    bm32::TBitmap32 once, used;
    once.SetSize(1, 1);
    once.SetPixelUnchecked(0, 0, loaded);
    PreProcessPicture(once, form.ReadPrepValues());
    used.Assign(form.PreProcessBitmap.get());
    EXPECT_EQ(used.GetPixelUnchecked(10, 10) & 0xFFFFFFu, once.GetPixelUnchecked(0, 0) & 0xFFFFFFu);
    EXPECT_EQ(form.WorkSource32->GetPixelUnchecked(10, 10), loaded);
  }
}

// A build's work is done under its progress window: when the window goes,
// the working source is the crop as loaded again, which takes seconds on a
// large picture; what is left runs no copy of it with the window greyed and
// nothing on show.
TEST_F(FormBuildTest, TheWorkingSourceComesBackBeforeTheProgressWindowGoes) {
  for (const char* kind : {"Radio1", "Radio2"}) {
    SCOPED_TRACE(kind);
    TForm1 form;
    Prepare(form);
    Find<QRadioButton>(form, kind)->setChecked(true);
    Find<bm32::TGaugeBar>(form, "BrightBar")->SetPosition(60);
    const bm32::TColor32 loaded = form.LoadedSource32->GetPixelUnchecked(10, 10);
    struct TAtHide : QObject {
      TForm1* Form = nullptr;
      int Hidden = 0;
      bool Reduced = true;
      int Width = 0, Height = 0;
      bm32::TColor32 Pixel = 0;
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched == ProgressWindow) {
          ++Hidden;
          Reduced = Form->WorkSourceReduced;
          Width = Form->WorkSource32->Width();
          Height = Form->WorkSource32->Height();
          Pixel = Width > 10 && Height > 10 ? Form->WorkSource32->GetPixelUnchecked(10, 10) : 0;
        }
        return false;
      }
    } atHide;
    atHide.Form = &form;
    qApp->installEventFilter(&atHide);
    form.CreateMosaic(nullptr);
    qApp->removeEventFilter(&atHide);
    ASSERT_TRUE(form.MosaicBuilt || form.PatternBuilt);
    ASSERT_GT(atHide.Hidden, 0);
    // As the window went for the last time.
    EXPECT_FALSE(atHide.Reduced);
    EXPECT_EQ(atHide.Width, 300);
    EXPECT_EQ(atHide.Height, 200);
    EXPECT_EQ(atHide.Pixel, loaded);
  }
}

// Shows the build's progress window, with its caption, or nothing.
std::string ShownProgressCaption() {
  if (!ProgressWindow || !ProgressWindow->isVisible()) return "";
  std::string caption;
  for (QLabel* label : ProgressWindow->findChildren<QLabel*>())
    if (label->text().toStdString() == Lang(233)) caption = Lang(233);
  return caption.empty() ? "another window" : caption;
}

// A build from the source's pieces leaves the library to be reloaded by the
// next build; that reload's analysis window must not take the build's
// window, and with it Cancel, away.
TEST_F(FormBuildTest, BuildAfterPiecesKeepsItsProgressWindow) {
  TForm1 form;
  Prepare(form);
  auto* piecesBox = Find<QCheckBox>(form, "MosaCkBox");
  piecesBox->setChecked(true);
  form.CreateMosaic(nullptr);
  ASSERT_TRUE(form.MosaicBuilt);
  ASSERT_TRUE(form.LibraryReloadPending);
  piecesBox->setChecked(false);
  // The analysis runs again, pumping messages under its own window.
  std::filesystem::remove(form.LibrariesFolder + LibraryCacheName("Flat.lst"));

  // What the user sees whenever the build (not the analysis) lets messages through.
  std::vector<std::string> seen;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (form.StartBusy && !form.LibraryBusy) seen.push_back(ShownProgressCaption());
  });
  watch.start(0);
  form.CreateMosaic(nullptr);
  watch.stop();
  EXPECT_FALSE(form.LibraryReloadPending);
  EXPECT_EQ(Library.ListName, "Flat.lst");
  EXPECT_TRUE(form.MosaicBuilt);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen, std::vector<std::string>(seen.size(), Lang(233)));
  EXPECT_FALSE(ProgressWindow->isVisible());
}

// A reload that is refused or cancelled ends the build: nothing is built
// from the source's pieces, and the program is ready for the next Start.
// Apply ended so gives the levels it lent the build back.
TEST_F(FormBuildTest, FailedReloadAfterPiecesBuildsNothing) {
  struct Case {
    const char* name;
    bool emptyList;  // else the analysis is cancelled
  };
  for (const Case& c : {Case{"empty list", true}, Case{"analysis cancelled", false}}) {
    SCOPED_TRACE(c.name);
    TForm1 form;
    Prepare(form);
    auto* piecesBox = Find<QCheckBox>(form, "MosaCkBox");
    piecesBox->setChecked(true);
    form.CreateMosaic(nullptr);
    ASSERT_TRUE(form.LibraryReloadPending);
    const int pieceCount = Library.TileCount;
    piecesBox->setChecked(false);
    std::filesystem::remove(form.LibrariesFolder + LibraryCacheName("Flat.lst"));
    if (c.emptyList)
      platform::WriteFileAtomic(form.LibrariesFolder + "Flat.lst", "");
    else
      QTimer::singleShot(0, [] { ProgressCancelClick(); });
    form.MosaicBuilt = false;
    const size_t logLines = form.RunLog.Lines().size();
    messages_.clear();

    form.CreateMosaic(nullptr);
    EXPECT_FALSE(form.MosaicBuilt);
    EXPECT_EQ(form.RunLog.Lines().size(), logLines);
    EXPECT_TRUE(form.LibraryReloadPending);
    EXPECT_EQ(Library.TileCount, pieceCount);
    EXPECT_EQ(messages_.size(), c.emptyList ? 1u : 0u);
    EXPECT_FALSE(form.StartBusy);
    EXPECT_FALSE(ProgressWindow && ProgressWindow->isVisible());
    EXPECT_EQ(Find<QLabel>(form, "StatusPanel")->text().toStdString(), "  " + Lang(186));
    EXPECT_TRUE(Find<QWidget>(form, "PageControl2")->isEnabled());

    Find<bm32::TGaugeBar>(form, "ColzBar")->SetPosition(20);
    Find<bm32::TGaugeBar>(form, "ColzBar2")->SetPosition(60);
    if (!c.emptyList) QTimer::singleShot(0, [] { ProgressCancelClick(); });
    form.ApplyPostProcessing();
    EXPECT_TRUE(form.LibraryReloadPending);
    EXPECT_EQ(Find<bm32::TGaugeBar>(form, "ColzBar")->Position(), 20);
  }
}

TEST_F(FormBuildTest, MaskChoiceGivesCellSizedPicturesAndOverlayOnlyForOverlayMasks) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  // No mask file yet: "Mask" must not cut every tile away.
  Find<QCheckBox>(form, "MaskBox")->setChecked(true);
  EXPECT_FALSE(form.ReadPlaceOptions().Mask);

  QImage overlay(32, 32, QImage::Format_ARGB32);
  overlay.fill(QColor(0, 200, 0, 255));
  Picture(form.MasksFolder, "o32_green.bmp", overlay);
  Picture(form.MasksFolder, "a_round.jpg", Flat(Qt::white, 32, 32));
  form.BuildStartupLists();
  ASSERT_EQ(form.MaskList.Count(), 2);
  auto* combo = Find<QComboBox>(form, "MskCombo");
  auto* over = Find<QCheckBox>(form, "OverBox");
  for (int i : {0, 1}) {
    SCOPED_TRACE(form.MaskList.Entry(i + 1));
    over->setEnabled(true);
    over->setChecked(true);
    combo->setCurrentIndex(i);
    form.MaskChange(nullptr);
    const bool overlayMask = form.MaskList.Entry(i + 1)[0] == 'o';
    EXPECT_EQ(form.OverlayMask, overlayMask);
    EXPECT_EQ(over->isEnabled(), overlayMask);
    EXPECT_EQ(over->isChecked(), overlayMask);
    EXPECT_EQ(form.MaskPicture32->Width(), Grid.CellWidth);
    EXPECT_EQ(form.MaskPicture32->Height(), Grid.CellHeight);
    EXPECT_TRUE(form.ReadPlaceOptions().Mask);
  }
  // Fully colorized tiles without kept lightness need no picture.
  Find<QCheckBox>(form, "ColBox")->setChecked(true);
  Find<QCheckBox>(form, "LumBox")->setChecked(false);
  Shade.ColorizeLevel = 0;
  form.MaskChange(nullptr);
  EXPECT_TRUE(form.FlatTiles);
}

// "Apply" rebuilds with the post-process bars as the colorize and blend
// levels, from the crop of the last build, and gives the boxes back.
TEST_F(FormBuildTest, ApplyRebuildsWithThePreviewLevelsAndTheLastCrop) {
  TForm1 form;
  Prepare(form);
  auto* colBox = Find<QCheckBox>(form, "ColBox");
  auto* blendBox = Find<QCheckBox>(form, "BlendBox");
  colBox->setChecked(false);
  blendBox->setChecked(false);
  form.CreateMosaic(nullptr);
  ASSERT_TRUE(form.MosaicBuilt);
  const int rows = Grid.Rows;

  Find<bm32::TGaugeBar>(form, "ColzBar2")->SetPosition(0);
  Find<bm32::TGaugeBar>(form, "BlendBar2")->SetPosition(100);
  // The crop view now shows another crop than the build took; a second
  // "Apply" still rebuilds the part the first build took.
  for (int apply : {1, 2}) {
    SCOPED_TRACE(apply);
    form.CropRect = {0, 0, 150, 200};
    form.WorkSource32->SetSize(150, 200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 150; ++x)
        form.WorkSource32->SetPixelUnchecked(x, y, form.LoadedSource32->GetPixelUnchecked(x, y));
    form.ApplyPostProcessing();
    EXPECT_FALSE(form.StartBusy);
    EXPECT_EQ(Grid.Rows, rows);
  }
  EXPECT_FALSE(colBox->isChecked());
  EXPECT_FALSE(blendBox->isChecked());
  EXPECT_EQ(Find<bm32::TGaugeBar>(form, "BlendBar")->Position(), 100);
  // Blend 100: the source alone in the mosaic area.
  const bm32::TBitmap32& shown = *Find<bm32::TImgView32>(form, "Viewer32")->Bitmap();
  const int mx = (shown.Width() - Grid.MosaicWidth) / 2,
            my = (shown.Height() - Grid.MosaicHeight) / 2;
  EXPECT_EQ(shown.GetPixelUnchecked(mx + Grid.MosaicWidth / 4, my + Grid.MosaicHeight / 2),
            bm32::MakeColor32(220, 20, 20));
  EXPECT_EQ(shown.GetPixelUnchecked(mx + Grid.MosaicWidth * 3 / 4, my + Grid.MosaicHeight / 2),
            bm32::MakeColor32(20, 20, 220));
  EXPECT_EQ(Find<QTabWidget>(form, "PageControl1")->currentWidget(),
            Find<QWidget>(form, "TabSheet1"));
}

// Switching to another language and back keeps every value beside its new
// word, the status bar in the language in force, and every choice.
TEST_F(FormBuildTest, LanguageRoundTripKeepsValuesAndChoices) {
  TForm1 form;
  Prepare(form);
  // A fresh start shows the Color page's values before any bar is touched.
  EXPECT_TRUE(Find<QLabel>(form, "Label6")->text().endsWith(": 20%"));
  EXPECT_TRUE(Find<QLabel>(form, "Label11")->text().endsWith(": 20%"));
  Find<bm32::TGaugeBar>(form, "QBar")->SetPosition(5);
  Find<bm32::TGaugeBar>(form, "ColzBar")->SetPosition(35);
  Find<bm32::TGaugeBar>(form, "AngBar1")->SetPosition(-40);
  Find<bm32::TGaugeBar>(form, "MaskSizeBar")->SetPosition(60);
  Find<QComboBox>(form, "MethodBox")->setCurrentIndex(2);
  Find<QCheckBox>(form, "BlurBox")->setChecked(true);
  form.CreateMosaic(nullptr);
  ASSERT_TRUE(form.MosaicBuilt);
  auto language = [&](const char* name) {
    for (int i = 1; i <= form.LanguageList.Count(); ++i)
      if (form.LanguageList.Entry(i) == std::string(name) + ".lan") return i;
    ADD_FAILURE() << name;
    return 0;
  };
  const char* const labels[] = {
      "QLbl",         "DistLbl", "AmountLbl", "RandomLbl",   "AmountRLbl", "CellsizeLbl",
      "ThresholdLbl", "Label1",  "Label2",    "Label6",      "Label11",    "AngLbl1",
      "AngLbl2",      "AngLbl3", "Label51",   "MosSizeLbl",  "TxtSizeLbl", "TxtTransLbl",
      "Label7",       "Label15", "Label17",   "AvailBmpLbl", "SizePanel",  "LibPanel",
      "Label42",      "Label44", "Label46",   "Label48"};
  auto texts = [&] {
    std::map<std::string, std::string> out;
    for (const char* name : labels) out[name] = Find<QLabel>(form, name)->text().toStdString();
    return out;
  };
  auto value = [](const std::string& text) { return text.substr(text.rfind(": ") + 1); };
  // The build time and the update's menu item are said in the language too,
  // the time with the same figure.
  auto buildTime = [&] { return Find<QLabel>(form, "RenderLbl")->text().toStdString(); };
  auto updateItem = [&] { return Find<QAction>(form, "Webupdate1")->text().toStdString(); };
  form.ChangeLanguage(language("English"));
  const std::map<std::string, std::string> english = texts();
  EXPECT_EQ(english.at("QLbl"), "Quality: 5");
  EXPECT_EQ(english.at("Label6"), "Colorize: 35%");
  const std::string englishTime = buildTime();
  ASSERT_TRUE(englishTime.ends_with(" sec")) << englishTime;
  EXPECT_EQ(updateItem(), "Web update");

  form.ChangeLanguage(language("Deutsch"));
  const std::map<std::string, std::string> deutsch = texts();
  for (const char* name : labels) {
    SCOPED_TRACE(name);
    // A word, then the same value as in English (some words are alike).
    ASSERT_NE(deutsch.at(name).find(": "), std::string::npos);
    EXPECT_GT(deutsch.at(name).find(": "), deutsch.at(name).find_first_not_of(' '));
    EXPECT_EQ(value(deutsch.at(name)), value(english.at(name)));
  }
  EXPECT_EQ(deutsch.at("QLbl"), "Qualität: 5");
  EXPECT_EQ(deutsch.at("Label6"), "Einfärben: 35%");
  EXPECT_EQ(Find<QLabel>(form, "StatusPanel")->text().toStdString(), " Bereit");
  EXPECT_EQ(Find<QLabel>(form, "PaperLbl")->text().toStdString(), "Papier");
  EXPECT_EQ(Find<QCheckBox>(form, "RandBox")->text().toStdString(), "Zufallsgitter");
  EXPECT_EQ(Find<QCheckBox>(form, "TransShow")->text().toStdString(), "Vorschau");
  EXPECT_EQ(Find<QComboBox>(form, "MethodBox")->currentIndex(), 2);
  EXPECT_EQ(Find<QComboBox>(form, "MethodBox")->currentText().toStdString(), Lang(155));
  EXPECT_TRUE(Find<QCheckBox>(form, "BlurBox")->isChecked());
  EXPECT_EQ(Find<bm32::TGaugeBar>(form, "QBar")->Position(), 5);
  EXPECT_EQ(buildTime(), englishTime.substr(0, englishTime.size() - 3) + "Sek.");
  EXPECT_EQ(updateItem(), "Web-Aktualisierung");

  form.ChangeLanguage(language("English"));
  EXPECT_EQ(texts(), english);
  EXPECT_EQ(buildTime(), englishTime);
  EXPECT_EQ(updateItem(), "Web update");
  EXPECT_EQ(Find<QLabel>(form, "StatusPanel")->text().toStdString(), " Ready");
  EXPECT_EQ(Find<QComboBox>(form, "MethodBox")->currentIndex(), 2);
}

// Each pattern kind names its bars by what they do there: the hexagons'
// density bar moves the vertices, their balance bar is the cell size and
// their angle bar the aspect; the rectangular labels it feeds keep their words.
TEST_F(FormBuildTest, PatternLabelsNameWhatEachBarDoes) {
  TForm1 form;
  Prepare(form);
  const struct {
    const char* Language;
    const char* Kind;
    const char* Density;
    const char* Balance;
    const char* Angle;
  } cases[] = {
      {"English", "Radio2", "Density", "Balance", "Angle"},
      {"English", "Radio3", "Density", "Balance", "Twist"},
      {"English", "Radio4", "Jitter", "Cell size", "Aspect"},
      {"Deutsch", "Radio2", "Dichte", "Balance", "Winkel"},
      {"Deutsch", "Radio3", "Dichte", "Balance", "Drehung"},
      {"Deutsch", "Radio4", "Streuung", "Zellgröße", "Seitenverhältnis"},
  };
  auto word = [&](const char* label) {
    const std::string text = Find<QLabel>(form, label)->text().toStdString();
    return text.substr(0, text.rfind(": "));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Language) + " " + c.Kind);
    for (int i = 1; i <= form.LanguageList.Count(); ++i)
      if (form.LanguageList.Entry(i) == std::string(c.Language) + ".lan") form.ChangeLanguage(i);
    Find<QRadioButton>(form, c.Kind)->setChecked(true);
    EXPECT_EQ(word("Label44"), c.Density);
    EXPECT_EQ(word("Label46"), c.Balance);
    EXPECT_EQ(word("Label48"), c.Angle);
    EXPECT_EQ(word("CellsizeLbl"), Lang(33));
    EXPECT_EQ(word("AmountLbl"), Lang(27));
  }
}

// The rings and the hexagons give the pattern bars other meanings and
// ranges: each keeps its own values across changes of kind, the page's
// labels always speak of the bars as they are, in the words of the kind
// shown (the rings' words for the rectangular grid), and the hexagons take
// their columns and cell size from the rectangular grid they feed.
TEST_F(FormBuildTest, ChangingKindsKeepsEachKindsBarsAndLabels) {
  TForm1 form;
  Prepare(form);
  for (int i = 1; i <= form.LanguageList.Count(); ++i)
    if (form.LanguageList.Entry(i) == "English.lan") form.ChangeLanguage(i);
  auto bar = [&](const char* name) { return Find<bm32::TGaugeBar>(form, name); };
  bar("AmountBar")->SetPosition(40);
  bar("CellsizeBar")->SetPosition(30);
  Find<QRadioButton>(form, "Radio2")->setChecked(true);
  bar("CircAmountBar")->SetPosition(30);
  bar("CircDensityBar")->SetPosition(40);
  bar("CircBalanceBar")->SetPosition(8);
  bar("CircAngleBar")->SetPosition(12);

  const struct {
    const char* Kind;
    const char* Amount;
    const char* Density;
    const char* Balance;
    const char* Angle;
    int BalanceMax;
  } steps[] = {
      {"Radio4", "Amount: 40", "Jitter: 10", "Cell size: 30", "Aspect: 12", 128},
      {"Radio1", "Amount: 30", "Density: 40", "Balance: 7", "Angle: 12", 36},
      {"Radio2", "Amount: 30", "Density: 40", "Balance: 7", "Angle: 12", 36},
      {"Radio4", "Amount: 40", "Jitter: 60", "Cell size: 53", "Aspect: -20", 128},
      {"Radio3", "Amount: 30", "Density: 40", "Balance: 7", "Twist: 12", 36},
      {"Radio4", "Amount: 40", "Jitter: 60", "Cell size: 53", "Aspect: -20", 128},
      {"Radio2", "Amount: 30", "Density: 40", "Balance: 7", "Angle: 12", 36},
  };
  bool moved = false;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Kind);
    Find<QRadioButton>(form, step.Kind)->setChecked(true);
    EXPECT_EQ(Find<QLabel>(form, "Label42")->text().toStdString(), step.Amount);
    EXPECT_EQ(Find<QLabel>(form, "Label44")->text().toStdString(), step.Density);
    EXPECT_EQ(Find<QLabel>(form, "Label46")->text().toStdString(), step.Balance);
    EXPECT_EQ(Find<QLabel>(form, "Label48")->text().toStdString(), step.Angle);
    EXPECT_EQ(bar("CircBalanceBar")->Max(), step.BalanceMax);
    if (std::string(step.Kind) == "Radio4" && !moved) {
      // Moved on the hexagons' page, the balance bar is the grid's cell size.
      bar("CircBalanceBar")->SetPosition(53);
      bar("CircDensityBar")->SetPosition(60);
      bar("CircAngleBar")->SetPosition(-20);
      EXPECT_EQ(Find<QLabel>(form, "Label46")->text().toStdString(), "Cell size: 53");
      moved = true;
    }
    EXPECT_EQ(bar("AmountBar")->Position(), 40);
    EXPECT_EQ(bar("CellsizeBar")->Position(), moved ? 53 : 30);
  }
}

// Under hexagons Amount and Cell size are fed by the pattern bars, which
// take their ranges: the paper that widens those ranges gives the pattern
// bars the same room, chosen before the hexagons or after them, so the values
// the user gives stay, whichever bars they are given on.
TEST_F(FormBuildTest, HexagonsKeepAmountAndCellSizeOnALargerPaper) {
  const struct {
    const char* Name;
    bool PaperFirst;
    bool OnPatternBars;
  } orders[] = {
      {"hexagons, then A0, then Amount and Cell size", false, false},
      {"A0, then hexagons, then Amount and Cell size", true, false},
      {"hexagons, then A0, then the pattern page's bars", false, true},
      {"A0, then hexagons, then the pattern page's bars", true, true},
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(order.Name);
    TForm1 form;
    Prepare(form);
    auto bar = [&](const char* name) { return Find<bm32::TGaugeBar>(form, name); };
    auto* paper = Find<QComboBox>(form, "PaperBox");
    auto* hexagons = Find<QRadioButton>(form, "Radio4");
    if (order.PaperFirst) {
      paper->setCurrentIndex(4);
      hexagons->setChecked(true);
    } else {
      hexagons->setChecked(true);
      paper->setCurrentIndex(4);
    }
    ASSERT_EQ(bar("AmountBar")->Max(), 256);
    ASSERT_EQ(bar("CellsizeBar")->Max(), 512);
    bar(order.OnPatternBars ? "CircAmountBar" : "AmountBar")->SetPosition(200);
    bar(order.OnPatternBars ? "CircBalanceBar" : "CellsizeBar")->SetPosition(400);
    // Another pattern bar moved afterwards puts the pattern bars' values on
    // Amount and Cell size again.
    bar("CircDensityBar")->SetPosition(30);
    EXPECT_EQ(bar("AmountBar")->Position(), 200);
    EXPECT_EQ(bar("CellsizeBar")->Position(), 400);
    EXPECT_EQ(bar("CircAmountBar")->Position(), 200);
    EXPECT_EQ(bar("CircBalanceBar")->Position(), 400);
    EXPECT_EQ(Find<QLabel>(form, "AmountLbl")->text().toStdString(), Lang(27) + ": 200");
    EXPECT_EQ(Find<QLabel>(form, "Label46")->text().toStdString(), Lang(76) + ": 400");

    // Back to A4: both sets of bars end at its limits together.
    paper->setCurrentIndex(0);
    for (const char* name : {"AmountBar", "CellsizeBar", "CircAmountBar", "CircBalanceBar"})
      EXPECT_EQ(bar(name)->Position(), 128) << name;
    EXPECT_EQ(Find<QLabel>(form, "AmountLbl")->text().toStdString(), Lang(27) + ": 128");
  }
}

// Start needs a tile a build can place: a library whose pictures all fail
// to read is refused with a word to the user, and nothing is built.
TEST_F(FormBuildTest, StartWithoutUsableTilesRefusesAndBuildsNothing) {
  TForm1 form;
  Prepare(form);
  platform::WriteFileAtomic(home_.File("pics/not-a-picture.jpg"), "text, not a picture");
  platform::WriteFileAtomic(form.LibrariesFolder + "Broken.lst",
                            home_.File("pics/not-a-picture.jpg") + "\r\n");
  form.BuildStartupLists();
  ASSERT_EQ(form.LibraryList.Entry(1), "Broken.lst");
  ASSERT_TRUE(form.LibraryChange(1));
  ASSERT_EQ(Library.UsableTileCount(), 0);
  // No ratio of cells to tiles that are not there.
  EXPECT_EQ(Find<QLabel>(form, "Label7")->text().toStdString(), Lang(42) + ": -");
  const size_t logLines = form.RunLog.Lines().size();
  messages_.clear();
  form.CreateMosaic(nullptr);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], Lang(377));
  EXPECT_FALSE(form.MosaicBuilt);
  EXPECT_FALSE(form.ResultShown);
  EXPECT_EQ(form.RunLog.Lines().size(), logLines);
  EXPECT_FALSE(std::filesystem::exists(form.SourcesFolder + RunLogFileName));
  EXPECT_FALSE(form.StartBusy);
}

// A cancelled build shows what it placed but offers nothing to save.
TEST_F(FormBuildTest, CancelledBuildOffersNothingToSave) {
  TForm1 form;
  Prepare(form);
  bool asked = false;
  form.Dialogs.SavePicture = [&](QWidget*, imaging::TSaveImagingDialog&) {
    asked = true;
    return false;
  };
  QTimer::singleShot(0, [] { ProgressCancelClick(); });
  form.CreateMosaic(nullptr);
  EXPECT_FALSE(form.MosaicBuilt);
  EXPECT_FALSE(form.ResultShown);
  messages_.clear();
  form.SaveResult(Find<QAction>(form, "Savemosaic1"));
  EXPECT_FALSE(asked);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], Lang(378));
  emit Find<QMenu>(form, "File1")->aboutToShow();
  EXPECT_FALSE(Find<QAction>(form, "Savemosaic1")->isEnabled());

  form.CreateMosaic(nullptr);
  ASSERT_TRUE(form.ResultShown);
  emit Find<QMenu>(form, "File1")->aboutToShow();
  EXPECT_TRUE(Find<QAction>(form, "Savemosaic1")->isEnabled());
  form.SaveResult(Find<QAction>(form, "Savemosaic1"));
  EXPECT_TRUE(asked);
}

// Start again with other settings, cancelled as soon as its window is up:
// the build ends at once, without blending, showing or reporting anything;
// the mosaic shown before stays, still to be saved, and the Information
// panel keeps its coverage. A new source then shows no coverage.
TEST_F(FormBuildTest, CancelLeavesTheMosaicShownAndItsFigures) {
  TForm1 form;
  Prepare(form);
  auto* start = Find<QPushButton>(form, "StartBtn");
  start->click();
  ASSERT_TRUE(form.ResultShown);
  const bm32::TBitmap32& shown = *Find<bm32::TImgView32>(form, "Viewer32")->Bitmap();
  bm32::TBitmap32 before;
  CopyBitmap(before, shown);
  const double coverage = form.LibraryCoverage;
  ASSERT_GT(coverage, 0);
  const QString figure = Find<QLabel>(form, "Label17")->text();
  const size_t logLines = form.RunLog.Lines().size();
  auto* viewer = Find<bm32::TImgView32>(form, "Viewer32");
  const float scale = viewer->Scale(), fit = form.FitScale;
  const int zoom = Find<bm32::TGaugeBar>(form, "ZoomBar")->Position();

  Find<bm32::TGaugeBar>(form, "AmountBar")->SetPosition(12);
  QTimer::singleShot(0, [] { ProgressCancelClick(); });
  start->click();
  EXPECT_FALSE(form.StartBusy);
  EXPECT_FALSE(ProgressWindow->isVisible());
  EXPECT_EQ(Find<QLabel>(form, "StatusPanel")->text().toStdString(), "  " + Lang(186));
  ASSERT_EQ(shown.Width(), before.Width());
  ASSERT_EQ(shown.Height(), before.Height());
  EXPECT_TRUE(std::equal(shown.Bits(), shown.Bits() + size_t(shown.Width()) * shown.Height(),
                         before.Bits()));
  EXPECT_TRUE(form.MosaicBuilt);
  EXPECT_TRUE(form.ResultShown);
  EXPECT_TRUE(Find<QAction>(form, "Savemosaic1")->isEnabled());
  EXPECT_EQ(form.LibraryCoverage, coverage);
  EXPECT_EQ(Find<QLabel>(form, "Label17")->text(), figure);
  // At the zoom it was shown at, which still fits it.
  EXPECT_EQ(viewer->Scale(), scale);
  EXPECT_EQ(form.FitScale, fit);
  EXPECT_EQ(Find<bm32::TGaugeBar>(form, "ZoomBar")->Position(), zoom);
  // Only the line the build starts with: no report of it.
  EXPECT_EQ(form.RunLog.Lines().size(), logLines + 1);

  Find<QMenu>(form, "Open1")->actions()[0]->trigger();
  EXPECT_FALSE(form.ResultShown);
  EXPECT_EQ(Find<QLabel>(form, "Label17")->text().toStdString(), Lang(52) + ": -");
}

// File > Save mosaic: the save dialog's preview shows the mosaic being
// saved, red on the left and blue on the right as it was built, and not an
// empty panel.
TEST_F(FormBuildTest, SaveDialogPreviewShowsTheMosaic) {
  TForm1 form;
  Prepare(form);
  Find<QCheckBox>(form, "BlendBox")->setChecked(false);
  Find<QCheckBox>(form, "ColBox")->setChecked(false);
  form.CreateMosaic(nullptr);
  ASSERT_TRUE(form.ResultShown);
  QImage panel;
  form.Dialogs.SavePicture = [&](QWidget*, imaging::TSaveImagingDialog& dialog) {
    dialog.OnShow = [&](platform::TObject*) {
      QTimer::singleShot(0, [&] {
        if (auto* view = dialog.PreviewPanel()->findChild<QWidget*>("ImagingView"))
          panel = view->grab().toImage();
        dialog.Dialog()->reject();
      });
    };
    return dialog.Execute();
  };
  emit Find<QMenu>(form, "File1")->aboutToShow();
  Find<QAction>(form, "Savemosaic1")->trigger();
  ASSERT_FALSE(panel.isNull());
  long red = 0, blue = 0, redX = 0, blueX = 0;
  for (int y = 0; y < panel.height(); ++y)
    for (int x = 0; x < panel.width(); ++x) {
      const bm32::TColor32 c = panel.pixel(x, y);
      if (Near(c, bm32::MakeColor32(220, 20, 20))) ++red, redX += x;
      if (Near(c, bm32::MakeColor32(20, 20, 220))) ++blue, blueX += x;
    }
  const long area = long(panel.width()) * panel.height();
  EXPECT_GT(red, area / 8);
  EXPECT_GT(blue, area / 8);
  ASSERT_GT(red * blue, 0);
  EXPECT_LT(redX / red, blueX / blue);
}

// Each pattern kind, chosen by its button, previews over the crop view and
// builds from Start: the red half of the source gets the red tile, the blue
// half the blue one, and the report counts the segments.
TEST_F(FormBuildTest, EachPatternKindPreviewsAndBuilds) {
  const char* kinds[] = {"Radio2", "Radio3", "Radio4"};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    TForm1 form;
    Prepare(form);
    Find<QCheckBox>(form, "BlendBox")->setChecked(false);
    Find<QCheckBox>(form, "ColBox")->setChecked(false);
    Find<QRadioButton>(form, kind)->setChecked(true);
    // The preview's outlines in black on white, the picture's size.
    const bm32::TBitmap32& preview = *form.PatternCanvas;
    ASSERT_EQ(preview.Width(), form.SourceBitmap->Width());
    int dark = 0;
    for (int i = 0; i < preview.Width() * preview.Height(); ++i)
      dark += bm32::RedOf(preview.Bits()[i]) < 128;
    EXPECT_GT(dark, preview.Width());
    EXPECT_FALSE(Find<QWidget>(form, "ShapeBar")->isEnabled());
    // As an earlier rectangular build would have left it.
    form.LibraryCoverage = 12.5;

    form.CreateMosaic(nullptr);
    EXPECT_FALSE(form.StartBusy);
    EXPECT_FALSE(ProgressWindow && ProgressWindow->isVisible());
    EXPECT_GT(form.SegmentsPlaced, 10);
    // The red and the blue tile at least were read, of three.
    EXPECT_GE(form.LibraryCoverage, 66.6);
    EXPECT_TRUE(
        Find<QLabel>(form, "Label17")
            ->text()
            .endsWith(QString::fromStdString(platform::Format("%4.1f%%", form.LibraryCoverage))));
    const bm32::TBitmap32& shown = *Find<bm32::TImgView32>(form, "Viewer32")->Bitmap();
    ASSERT_EQ(shown.Width(), Grid.MosaicWidth);
    ASSERT_EQ(shown.Height(), Grid.MosaicHeight);
    EXPECT_TRUE(Near(shown.GetPixelUnchecked(shown.Width() / 8, shown.Height() / 3),
                     bm32::MakeColor32(220, 20, 20)));
    EXPECT_TRUE(Near(shown.GetPixelUnchecked(shown.Width() * 7 / 8, shown.Height() * 2 / 3),
                     bm32::MakeColor32(20, 20, 220)));
    const std::vector<std::string>& log = form.RunLog.Lines();
    EXPECT_NE(
        std::find(log.begin(), log.end(), Lang(270) + ": " + std::to_string(form.SegmentsPlaced)),
        log.end());
    // The source is back as loaded for the next build.
    EXPECT_EQ(form.WorkSource32->Width(), 300);
  }
}

TEST_F(FormBuildTest, UnreadableTileEndsAPatternBuildButNotStart) {
  TForm1 form;
  Prepare(form);
  Find<QRadioButton>(form, "Radio2")->setChecked(true);
  std::filesystem::remove(tiles_[0]);
  EXPECT_THROW(form.CreateMosaic(nullptr), std::exception);
  EXPECT_FALSE(form.StartBusy);
  EXPECT_FALSE(ProgressWindow && ProgressWindow->isVisible());
  EXPECT_TRUE(Find<QWidget>(form, "PageControl2")->isEnabled());
  EXPECT_TRUE(Find<QWidget>(form, "Radio1")->isEnabled());

  Picture(home_.Path() + "/pics/", "red.png", Flat(QColor(220, 20, 20)));
  form.CreateMosaic(nullptr);
  EXPECT_GT(form.SegmentsPlaced, 0);
}

// A click in the crop view puts the pattern's centre there; a new source
// brings it back to the middle, and the hexagon lattice follows the picture.
TEST_F(FormBuildTest, CentreAndLatticeFollowTheCropViewAndTheSource) {
  TForm1 form;
  Prepare(form);
  SmallMosaic(form);
  Find<QRadioButton>(form, "Radio4")->setChecked(true);
  const int w = form.SourceBitmap->Width(), h = form.SourceBitmap->Height();
  EXPECT_TRUE(form.PatternLattice.MadeFor(w, h, form.ReadPatternBars()));
  form.ImgEnCropMouseDown(form.ImgEnCrop->BitmapToScreenX(w / 4),
                          form.ImgEnCrop->BitmapToScreenY(h * 3 / 4));
  EXPECT_NEAR(form.PatternCentreFX, 0.25, 0.02);
  EXPECT_NEAR(form.PatternCentreFY, 0.75, 0.02);

  const std::string tall =
      Picture(home_.Path() + "/pics/", "tall.png", Flat(QColor(20, 20, 220), 100, 300));
  form.RecentSources.Names.insert(form.RecentSources.Names.begin(), tall);
  ASSERT_TRUE(form.SourceChange(1));
  EXPECT_EQ(form.PatternCentreFX, 0.5);
  EXPECT_TRUE(form.PatternLattice.MadeFor(form.SourceBitmap->Width(), form.SourceBitmap->Height(),
                                          form.ReadPatternBars()));
  form.CreateMosaic(nullptr);
  EXPECT_GT(form.SegmentsPlaced, 0);
}

// A picture cut short opens with a word that it is damaged; a library tile
// cut short is used as far as it was read, and the user is told which.
TEST_F(FormBuildTest, DamagedPicturesAreUsedAndNamed) {
  TForm1 form;
  Prepare(form);
  // Green with grain, so that the picture's data fills the file.
  QImage photo(300, 200, QImage::Format_RGB32);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) photo.setPixel(x, y, qRgb(30, 140 + (x * 7 + y * 13) % 40, 40));
  const std::string whole = home_.File("pics/whole.jpg"), cut = home_.File("pics/cut.jpg");
  ASSERT_TRUE(photo.save(QString::fromStdString(whole), "JPEG", 90));
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(whole, bytes));
  platform::WriteFileAtomic(cut, bytes.substr(0, bytes.size() / 2));

  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", true));
  reg.WriteString("File_1", cut);
  reg.CloseKey();
  platform::WriteFileAtomic(form.LibrariesFolder + "Cut.lst", tiles_[0] + "\r\n" + cut + "\r\n");
  form.BuildStartupLists();
  boxes_.clear();
  ASSERT_TRUE(form.SourceChange(1));
  EXPECT_EQ(form.LoadedSource32->Width(), 300);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], Lang(379) + ":\n" + cut);

  ASSERT_EQ(form.LibraryList.Entry(1), "Cut.lst");
  ASSERT_TRUE(form.LibraryChange(1));
  EXPECT_EQ(Library.UsableTileCount(), 2);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1], Lang(380) + " (1):\n" + cut);
  EXPECT_TRUE(messages_.empty());
}

// A PNG of 1 x 1 whose last two of five compressed texts of 8 MB pass the
// total of text a picture keeps: it opens whole, and the box says that it
// was read whole and how many texts were left out.
TEST_F(FormBuildTest, PicturesWhoseTextsAreLeftOutOpenWholeAndSaySo) {
  TForm1 form;
  Prepare(form);
  std::string file = std::string("\x89PNG\r\n\x1a\n", 8);
  auto chunk = [&file](const char* type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    for (uint32_t v : {uint32_t(data.size())})
      for (int k = 3; k >= 0; --k) file += char(v >> (8 * k));
    file += body;
    for (int k = 3; k >= 0; --k) file += char(crc >> (8 * k));
  };
  auto packed = [](const std::string& raw) {
    uLongf n = compressBound(uLong(raw.size()));
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), 9);
    out.resize(n);
    return out;
  };
  chunk("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\0\0\0\0", 13));
  const std::string text = std::string("Comment\0\0", 9) + packed(std::string(8 << 20, 'q'));
  for (int i = 0; i < 5; ++i) chunk("zTXt", text);
  chunk("IDAT", packed(std::string("\0\x80", 2)));
  chunk("IEND", "");
  const std::string path = home_.File("pics/texts.png");
  platform::WriteFileAtomic(path, file);

  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", true));
  reg.WriteString("File_1", path);
  reg.CloseKey();
  form.BuildStartupLists();
  boxes_.clear();
  ASSERT_TRUE(form.SourceChange(1));
  EXPECT_EQ(form.LoadedSource32->Width(), 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], Lang(PartLeftOutKey) + ":\n" + path +
                           "\n2 of 5 texts left out: they pass the 32 MB of text kept");
}

// A deflated DICOM data set of 1 x 1 whose million empty elements before
// its picture pass the total the elements keep: it opens, and the box says
// how many of its elements were left out.
TEST_F(FormBuildTest, DicomDataSetsWhoseElementsAreLeftOutOpenAndSaySo) {
  TForm1 form;
  Prepare(form);
  auto element = [](std::string& out, uint16_t g, uint16_t e, const char* vr,
                    const std::string& value) {
    out += {char(g), char(g >> 8), char(e), char(e >> 8), vr[0], vr[1]};
    if (std::string(vr) == "OB")
      out += {0, 0, char(value.size()), char(value.size() >> 8), 0, 0};
    else
      out += {char(value.size()), char(value.size() >> 8)};
    out += value;
  };
  std::string file(128, '\0');
  file += "DICM";
  element(file, 2, 0x10, "UI", std::string("1.2.840.10008.1.2.1.99", 22));
  std::string set;
  for (int i = 0; i < 1000000; ++i) element(set, 0x11, 0x10, "LO", "");
  const auto us = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  element(set, 0x28, 2, "US", us(1));
  element(set, 0x28, 4, "CS", "MONOCHROME2 ");
  for (const auto& [e, v] :
       {std::pair{0x10, 1}, {0x11, 1}, {0x100, 8}, {0x101, 8}, {0x102, 7}, {0x103, 0}})
    element(set, 0x28, uint16_t(e), "US", us(uint16_t(v)));
  element(set, 0x7FE0, 0x10, "OB", std::string("\x80\x80", 2));
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string packed(deflateBound(&z, uLong(set.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(set.data());
  z.avail_in = uInt(set.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = uInt(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  file += packed;
  const std::string path = home_.File("pics/elements.dcm");
  platform::WriteFileAtomic(path, file);

  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", true));
  reg.WriteString("File_1", path);
  reg.CloseKey();
  form.BuildStartupLists();
  boxes_.clear();
  ASSERT_TRUE(form.SourceChange(1));
  EXPECT_EQ(form.LoadedSource32->Width(), 1);
  ASSERT_EQ(boxes_.size(), 1u);
  const std::string head = Lang(PartLeftOutKey) + ":\n" + path + "\n";
  const std::string tail =
      " of 1000010 elements left out: they pass the 32 MB the elements kept take";
  EXPECT_EQ(boxes_[0].rfind(head, 0), 0u) << boxes_[0];
  ASSERT_GT(boxes_[0].size(), tail.size());
  EXPECT_EQ(boxes_[0].substr(boxes_[0].size() - tail.size()), tail) << boxes_[0];
}

}  // namespace
}  // namespace mosaic
