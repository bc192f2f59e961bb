// Every way a build ends leaves the viewer, the build time and the library
// coverage speaking of one mosaic, and the status bar idle. The progress
// window's Cancel, pressed once a step's line is on show, is heard in that
// step or the next, however the build goes on: in any step of any layout it
// keeps the whole mosaic shown before, its pixels, its figures and the
// record of its cells, which can then be inspected, exchanged and saved. A
// build that comes to its end shows its own; one stopped by a tile picture
// that cannot be read says so and is no longer building.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"
#include "imaging/views/imagingdialogs.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/app/tests/FormBuildFixture.h"
#include "mosaic/engine/EditTile.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "platform/Classes.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"

namespace mosaic {
namespace {

// What the window says of the mosaic it shows, and what it keeps of its
// cells.
struct TFigures {
  std::vector<bm32::TColor32> View;
  std::string BuildTime, Coverage;
  bool Shown = false, Built = false;
  std::vector<int> CellTiles;
  std::vector<platform::TPoint> CellPositions;
  std::vector<uint64_t> Ranks;
  int Columns = 0, Rows = 0;
  bool operator==(const TFigures&) const = default;
};

class BuildEndTest : public FormBuildTest {
 protected:
  BuildEndTest() {
    BuiltMosaic.Clear();
    // A band of a few rows: every step that goes over the pictures runs the
    // events many times, as on a poster-sized mosaic.
    ReduceBandPixels = 1024;
  }
  ~BuildEndTest() override {
    ProgressTextHook = nullptr;
    ReduceBandPixels = int64_t{4} << 20;
    BuiltMosaic.Clear();
  }

  // The progress window's Cancel pressed once the line names step Key and
  // has been painted: the click comes with the events after those of the
  // step's first round, as a user's click comes after the line is seen.
  void CancelOnceShown(int key) {
    pressed_ = false;
    posted_ = false;
    remade_ = false;
    ProgressTextHook = [this, line = Lang(key) + "..."](const std::string& text) {
      if (pressed_ && text == Lang(391) + "..." && ProgressWindow->isVisible()) remade_ = true;
      if (posted_ || text != line) return;
      posted_ = true;
      QTimer::singleShot(0, [this] {
        QTimer::singleShot(0, [this] {
          if (!ProgressWindow || !ProgressWindow->isVisible()) return;
          pressed_ = true;
          QTest::mouseClick(ProgressWindow->findChild<QPushButton*>(), Qt::LeftButton);
        });
      });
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
    // Variety 3: every cell ranks the three tiles, and has substitutes.
    Find<bm32::TGaugeBar>(form, "DistBar")->SetPosition(3);
  }
  TFigures Figures(TForm1& form) {
    const bm32::TBitmap32& b = *Find<bm32::TImgView32>(form, "Viewer32")->Bitmap();
    TFigures f;
    f.View.assign(b.Bits(), b.Bits() + size_t(b.Width()) * b.Height());
    f.BuildTime = Find<QLabel>(form, "RenderLbl")->text().toStdString();
    f.Coverage = Find<QLabel>(form, "Label17")->text().toStdString();
    f.Shown = form.ResultShown;
    f.Built = form.MosaicBuilt;
    f.CellTiles = BuiltMosaic.CellTiles;
    f.CellPositions = BuiltMosaic.CellPositions;
    const TSubstitutes& s = BuiltMosaic.Substitutes;
    for (int n = 1; n <= s.Cells(); ++n)
      for (int q = 0; q <= s.Ranks(); ++q)
        f.Ranks.push_back(uint64_t(s.At(q, n).Tile) << 16 | s.At(q, n).Distance);
    f.Columns = BuiltMosaic.Grid.Columns;
    f.Rows = BuiltMosaic.Grid.Rows;
    return f;
  }
  // Each part apart, so that a failure names the one that differs.
  void ExpectSame(const TFigures& a, const TFigures& b) {
    EXPECT_TRUE(a.View == b.View);
    EXPECT_EQ(a.BuildTime, b.BuildTime);
    EXPECT_EQ(a.Coverage, b.Coverage);
    EXPECT_EQ(a.Shown, b.Shown);
    EXPECT_EQ(a.Built, b.Built);
    EXPECT_TRUE(a.CellTiles == b.CellTiles);
    EXPECT_TRUE(a.CellPositions == b.CellPositions);
    EXPECT_TRUE(a.Ranks == b.Ranks);
    EXPECT_EQ(a.Columns, b.Columns);
    EXPECT_EQ(a.Rows, b.Rows);
  }
  std::string Status(TForm1& form) {
    return Find<QLabel>(form, "StatusPanel")->text().toStdString();
  }
  // The figures of the mosaic last built, as the panel shows them.
  std::string CoverageOf(TForm1& form) {
    return Lang(52) + ": " + platform::Format("%4.1f%%", form.LibraryCoverage);
  }
  // Start cancelled once step Key is on show: ended at once, nothing of
  // the mosaic shown changed.
  void ExpectCancelledAt(TForm1& form, int key, const TFigures& before) {
    SCOPED_TRACE(Lang(key));
    CancelOnceShown(key);
    Find<QPushButton>(form, "StartBtn")->click();
    ASSERT_TRUE(pressed_);
    EXPECT_FALSE(form.StartBusy);
    EXPECT_FALSE(ProgressWindow->isVisible());
    EXPECT_EQ(Status(form), "  " + Lang(186));
    ExpectSame(Figures(form), before);
    // The crop view's working source, which the build reduces, is made
    // again under a progress window, not in a window greyed with nothing
    // shown.
    EXPECT_TRUE(remade_);
  }
  // The rectangular mosaic shown is inspected at a cell, a substitute of
  // another tile put into that cell, and the result saved: each acts on
  // the mosaic shown and on the record of its cells.
  void InspectExchangeAndSave(TForm1& form) {
    Find<QRadioButton>(form, "Radio1")->setChecked(true);
    auto* viewer = Find<bm32::TImgView32>(form, "Viewer32");
    form.Viewer32Zoom(Find<QPushButton>(form, "ZoomBtn1"));
    ASSERT_EQ(viewer->Scale(), 1.0f);
    const platform::TRect view = viewer->GetBitmapRect();
    const int cell = BuiltMosaic.Grid.Rows + 2;  // column 2, row 2
    const platform::TRect r = CellRect(BuiltMosaic, cell);
    const platform::TPoint c{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    form.Viewer32MouseMove(platform::ssShift, view.Left + c.X, view.Top + c.Y);
    ASSERT_EQ(form.SelectedCell, cell);
    ASSERT_EQ(form.ShownCell, cell);
    EXPECT_FALSE(form.EditPosImg->isHidden());
    const int rank = PreviewAnotherTile(form, cell);
    ASSERT_NE(rank, 0);
    ASSERT_EQ(form.SelectedSubstitute, rank);
    const int newTile = SubstituteTile(BuiltMosaic, cell, rank);
    const bm32::TBitmap32& b = *viewer->Bitmap();
    const bm32::TColor32 before = b.GetPixelUnchecked(c.X, c.Y);
    Find<QAction>(form, "Changeselected1")->trigger();
    EXPECT_NE(b.GetPixelUnchecked(c.X, c.Y), before);
    EXPECT_EQ(BuiltMosaic.CellTiles[cell], newTile);

    form.Dialogs.SavePicture = [&](QWidget*, imaging::TSaveImagingDialog& dialog) {
      dialog.SetFileName(home_.File("kept.png"));
      return true;
    };
    emit Find<QMenu>(form, "File1")->aboutToShow();
    ASSERT_TRUE(Find<QAction>(form, "Savemosaic1")->isEnabled());
    Find<QAction>(form, "Savemosaic1")->trigger();
    const QImage saved(QString::fromStdString(home_.File("kept.png")));
    ASSERT_EQ(saved.size(), QSize(b.Width(), b.Height()));
    EXPECT_EQ(saved.pixel(c.X, c.Y) | 0xFF000000u, b.GetPixelUnchecked(c.X, c.Y) | 0xFF000000u);
  }

  bool pressed_ = false, posted_ = false, remade_ = false;
};

TEST_F(BuildEndTest, CancelInAnyStepKeepsTheWholeMosaicShown) {
  TForm1 form;
  Prepare(form);
  SmallMosaic(form);
  BlendAndTexture(form);
  auto* start = Find<QPushButton>(form, "StartBtn");
  start->click();
  ASSERT_TRUE(form.ResultShown);
  const TFigures built = Figures(form);
  ASSERT_FALSE(built.BuildTime.empty());
  ASSERT_EQ(built.Coverage, CoverageOf(form));
  ASSERT_FALSE(built.CellTiles.empty());
  // Each step as the progress window names it, with the method and the
  // texture that have it: without a texture, blending with the source is
  // the last step before the mosaic is shown.
  const struct {
    int Key;
    int Method;
    bool Texture;
  } steps[] = {{236, 0, true},
               {247, 0, true},
               {292, 0, true},
               {237, 0, true},
               {246, 1, true},
               {248, 2, true},
               {239, 0, true},
               {241, 0, true},
               {238, 0, true},
               {290, 0, true},
               {ShowingMosaicKey, 0, true},
               {238, 0, false},
               {ShowingMosaicKey, 0, false}};
  auto* amount = Find<bm32::TGaugeBar>(form, "AmountBar");
  const int columns = amount->Position();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Texture ? "textured" : "without texture");
    Find<QComboBox>(form, "MethodBox")->setCurrentIndex(step.Method);
    Find<QCheckBox>(form, "TxtBox")->setChecked(step.Texture);
    // Another grid: what this build would show differs from what is shown.
    amount->SetPosition(columns + 4);
    ExpectCancelledAt(form, step.Key, built);
  }
  InspectExchangeAndSave(form);

  // To its end: the new mosaic with its own figures and cells.
  ProgressTextHook = nullptr;
  Find<QComboBox>(form, "MethodBox")->setCurrentIndex(0);
  start->click();
  const TFigures next = Figures(form);
  EXPECT_TRUE(next.Shown);
  EXPECT_NE(next.View, built.View);
  EXPECT_FALSE(next.BuildTime.empty());
  EXPECT_EQ(next.Coverage, CoverageOf(form));
  EXPECT_EQ(next.Columns, columns + 4);
  EXPECT_EQ(Status(form), "  " + Lang(186));
}

// A circle, spiral or hexagon build cancelled in any of its steps keeps the
// rectangular mosaic shown before, still to be inspected, exchanged and
// saved; one that comes to its end shows the pattern with its figures, and
// the rectangular record goes with the mosaic it was of.
struct TPatternKind {
  const char* Kind;  // its radio button
  int Rings;         // the progress text of its own step
};

// One case a pattern, so that each costs one set of builds.
class BuildEndPatternTest : public BuildEndTest,
                            public ::testing::WithParamInterface<TPatternKind> {};

TEST_P(BuildEndPatternTest, ACancelledPatternKeepsTheWholeMosaicShown) {
  const TPatternKind& kind = GetParam();
  TForm1 form;
  Prepare(form);
  SmallMosaic(form);
  BlendAndTexture(form);
  auto* start = Find<QPushButton>(form, "StartBtn");
  start->click();
  ASSERT_TRUE(form.ResultShown);
  const TFigures built = Figures(form);
  Find<QRadioButton>(form, kind.Kind)->setChecked(true);
  for (const int key : {247, 292, 237, kind.Rings, 240, 290, ShowingMosaicKey})
    ExpectCancelledAt(form, key, built);
  InspectExchangeAndSave(form);

  ProgressTextHook = nullptr;
  Find<QRadioButton>(form, kind.Kind)->setChecked(true);
  start->click();
  const TFigures pattern = Figures(form);
  EXPECT_TRUE(pattern.Shown);
  EXPECT_FALSE(pattern.Built);
  EXPECT_TRUE(form.PatternBuilt);
  EXPECT_FALSE(pattern.BuildTime.empty());
  EXPECT_EQ(pattern.Coverage, CoverageOf(form));
  EXPECT_TRUE(pattern.CellTiles.empty());
}

INSTANTIATE_TEST_SUITE_P(Pattern, BuildEndPatternTest,
                         ::testing::Values(TPatternKind{"Radio2", 242}, TPatternKind{"Radio3", 245},
                                           TPatternKind{"Radio4", 243}),
                         [](const ::testing::TestParamInfo<TPatternKind>& info) {
                           return std::string(info.param.Kind);
                         });

// After a mosaic of the source's own pieces the next build brings the
// library back before it measures the cells. Cancelled after that, it
// keeps the pieces' mosaic with the record of its cells: Shift over a cell
// frames it, "Change selected" puts a substitute in, the result saves.
TEST_F(BuildEndTest, ACancelledRebuildAfterASourcePiecesMosaicKeepsItsCells) {
  TForm1 form;
  Prepare(form);
  // A source of many colours, so that every piece differs from the others.
  QImage ramp(300, 200, QImage::Format_RGB32);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) ramp.setPixelColor(x, y, QColor(x * 255 / 299, y, 255 - y));
  const std::string source = Picture(home_.Path() + "/pics/", "ramp.png", ramp);
  form.Dialogs.OpenPictureName = [&](QWidget*, const std::string&) { return source; };
  Find<QAction>(form, "New1")->trigger();
  ASSERT_EQ(SourceFileName, source);
  Find<bm32::TGaugeBar>(form, "DistBar")->SetPosition(3);
  Find<QCheckBox>(form, "ColBox")->setChecked(false);
  Find<QCheckBox>(form, "BlendBox")->setChecked(false);
  Find<QCheckBox>(form, "MosaCkBox")->setChecked(true);
  auto* start = Find<QPushButton>(form, "StartBtn");
  start->click();
  ASSERT_TRUE(form.MosaicBuilt);
  ASSERT_TRUE(BuiltMosaic.SourcePieces);
  ASSERT_TRUE(form.LibraryReloadPending);
  const TFigures built = Figures(form);

  // Another grid from the library's tiles, the library back from the
  // pieces first, and Cancel once the cells are being measured.
  Find<QCheckBox>(form, "MosaCkBox")->setChecked(false);
  auto* amount = Find<bm32::TGaugeBar>(form, "AmountBar");
  amount->SetPosition(amount->Position() + 4);
  ExpectCancelledAt(form, 247, built);
  EXPECT_FALSE(form.LibraryReloadPending);
  EXPECT_EQ(Library.ListName, "Flat.lst");
  InspectExchangeAndSave(form);
}

// The paintbrush ticked: the question, then its own build, cancelled. The
// paintbrush stays off, its page hidden, and the mosaic shown before stays
// with its figures and cells, its page on show. Unticked after a build that
// came to its end, it leaves the mosaic's page on show too.
TEST_F(BuildEndTest, ACancelledPaintbrushBuildLeavesThePaintbrushOff) {
  TForm1 form;
  Prepare(form);
  Find<bm32::TGaugeBar>(form, "DistBar")->SetPosition(3);
  Find<QPushButton>(form, "StartBtn")->click();
  ASSERT_TRUE(form.ResultShown);
  const TFigures built = Figures(form);
  form.Dialogs.Confirm = [](QWidget*, const std::string&) { return true; };
  auto* paintBox = Find<QCheckBox>(form, "PaintBox");
  auto* pages = Find<QTabWidget>(form, "PageControl1");
  QWidget* paintPage = Find<QWidget>(form, "TabSheet5");
  QWidget* mosaicPage = Find<QWidget>(form, "TabSheet1");

  CancelOnceShown(247);
  paintBox->click();
  ASSERT_TRUE(pressed_);
  EXPECT_FALSE(paintBox->isChecked());
  EXPECT_FALSE(form.PaintbrushActive);
  EXPECT_FALSE(pages->isTabVisible(pages->indexOf(paintPage)));
  EXPECT_EQ(pages->currentWidget(), mosaicPage);
  ExpectSame(Figures(form), built);
  InspectExchangeAndSave(form);

  ProgressTextHook = nullptr;
  paintBox->click();
  ASSERT_TRUE(form.PaintbrushActive);
  ASSERT_EQ(pages->currentWidget(), paintPage);
  paintBox->click();
  EXPECT_FALSE(form.PaintbrushActive);
  EXPECT_FALSE(pages->isTabVisible(pages->indexOf(paintPage)));
  EXPECT_EQ(pages->currentWidget(), mosaicPage);
}

// In every step of a build, of any layout, the bar has a length (no busy
// bar) and runs from its start to its end, never back, through several
// positions: each pass over the pictures moves it a band of rows at a time.
TEST_F(BuildEndTest, EveryStepOfEveryLayoutMovesTheBarToItsEnd) {
  for (const char* kind : {"Radio1", "Radio2", "Radio3", "Radio4"}) {
    SCOPED_TRACE(kind);
    TForm1 form;
    Prepare(form);
    SmallMosaic(form);
    BlendAndTexture(form);
    Find<QRadioButton>(form, kind)->setChecked(true);
    struct TStep {
      std::string Line;
      std::vector<int> Values;
      int Max = 0;
    };
    std::vector<TStep> steps;
    QPointer<QProgressBar> bar;
    ProgressTextHook = [&](const std::string& line) {
      if (CurrentProgressBar != bar) {
        bar = CurrentProgressBar;
        QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
          if (steps.empty()) return;
          steps.back().Values.push_back(value);
          steps.back().Max = bar->maximum();
        });
      }
      steps.push_back({line, {}, 0});
    };
    Find<QPushButton>(form, "StartBtn")->click();
    ProgressTextHook = nullptr;
    ASSERT_TRUE(form.ResultShown);
    const bool rectangular = std::string(kind) == "Radio1";
    std::vector<std::string> lines;
    for (const TStep& step : steps) lines.push_back(step.Line);
    const int ring = std::string(kind) == "Radio2"   ? 242
                     : std::string(kind) == "Radio3" ? 245
                                                     : 243;
    std::vector<int> keys = rectangular ? std::vector<int>{247, 292, 237, 239, 241, 290}
                                        : std::vector<int>{247, 292, 237, ring, 240, 290};
    keys.push_back(ShowingMosaicKey);
    for (const int key : keys) {
      SCOPED_TRACE(Lang(key));
      const auto at = std::find_if(steps.begin(), steps.end(),
                                   [&](const TStep& s) { return s.Line == Lang(key) + "..."; });
      ASSERT_NE(at, steps.end());
      const std::vector<int>& v = at->Values;
      ASSERT_FALSE(v.empty());
      EXPECT_GT(at->Max, 0);
      EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
      EXPECT_EQ(v.back(), at->Max);
      // Every unit of a short step, several of a long one.
      EXPECT_GE(v.size(), std::min(size_t(at->Max) + 1, size_t(3)));
    }
  }
}

// A tile picture gone since the analysis stops the build with a message; by
// the time it shows, the status bar no longer says a mosaic is being built,
// and the crop view's working source, which the build trimmed, has been
// made again under the build's window, its events running (a large crop
// takes a while), before that window went.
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
    // The line shown in a window that is up, and events run while it is.
    const std::string remaking = Lang(391) + "...";
    std::string line;
    bool remakeShown = false, eventsRan = false;
    ProgressTextHook = [&](const std::string& text) {
      line = text;
      if (text != remaking || !ProgressWindow || !ProgressWindow->isVisible()) return;
      remakeShown = true;
      QTimer::singleShot(
          0, [&] { eventsRan = eventsRan || (line == remaking && ProgressWindow->isVisible()); });
    };
    messages_.clear();
    // As the Start button's handler runs: what it raises is shown.
    platform::RunHandler([&] { form.CreateMosaic(nullptr); });
    ProgressTextHook = nullptr;
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find(tiles_[0]), std::string::npos) << messages_[0];
    EXPECT_EQ(statusAtMessage, std::vector<std::string>{"  " + Lang(186)});
    EXPECT_EQ(Status(form), "  " + Lang(186));
    EXPECT_FALSE(form.StartBusy);
    EXPECT_TRUE(remakeShown);
    EXPECT_TRUE(eventsRan);
    EXPECT_FALSE(ProgressWindow->isVisible());
    EXPECT_EQ(form.WorkSource32->Width(), form.LoadedSource32->Width());
    EXPECT_EQ(form.WorkSource32->Height(), form.LoadedSource32->Height());
    Picture(home_.Path() + "/pics/", "red.png", Flat(QColor(220, 20, 20)));
  }
}

}  // namespace
}  // namespace mosaic
