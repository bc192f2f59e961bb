// A new source picture through File > New, followed step by step: the
// progress window's bar moves in every step and its Cancel stays live to the
// end. A Cancel pressed in any step, once the bar has moved in it, leaves the
// program as it was (the previous picture, the mosaic built from it and that
// mosaic's figures), or, when the previous picture had to go to make room
// for the new one, a program without a source, as a box says. The pictures
// are small and the bands of rows short, so that every step has many.
#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/app/tests/FormBuildFixture.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/MainProgram_Source.h"
#include "platform/Graphics.h"
#include "platform/Registry.h"
#include "platform/tests/UnansweredFifo.h"

namespace mosaic {
namespace {

using TStep = TForm1::TSourceStep;
constexpr TStep StepsWithBar[] = {TStep::Reading, TStep::Converting, TStep::Views,
                                  TStep::WorkingCopy};

const char* StepName(TStep step) {
  switch (step) {
    case TStep::Reading:
      return "reading";
    case TStep::Converting:
      return "converting";
    case TStep::Views:
      return "views";
    case TStep::WorkingCopy:
      return "working copy";
    default:
      return "showing";
  }
}

// What the progress window shows while a source changes: the bar's values
// in each step, whether its Cancel was ever greyed, and the Cancel pressed
// in one step once the bar has moved there.
class TStepWatch {
 public:
  explicit TStepWatch(TForm1& form, std::optional<TStep> cancelIn = {}) : cancelIn_(cancelIn) {
    form.OnSourceStep = [this](TStep step) {
      step_ = step;
      steps_.push_back(step);
      if (CurrentProgressBar && CurrentProgressBar != bar_) {
        bar_ = CurrentProgressBar;
        QObject::connect(bar_, &QProgressBar::valueChanged, bar_, [this](int v) { Moved(v); });
      }
    };
  }
  const std::vector<int>& Values(TStep step) { return values_[step]; }
  int Maximum(TStep step) { return maxima_[step]; }
  const std::vector<TStep>& Steps() const { return steps_; }
  bool CancelGreyed() const { return cancelGreyed_; }
  bool Pressed() const { return pressed_; }

 private:
  void Moved(int value) {
    values_[step_].push_back(value);
    maxima_[step_] = bar_->maximum();
    QPushButton* cancel = ProgressWindow ? ProgressWindow->findChild<QPushButton*>() : nullptr;
    if (!cancel || !cancel->isEnabled()) cancelGreyed_ = true;
    if (cancelIn_ == step_ && value > 0 && !pressed_ && cancel) {
      pressed_ = true;
      QTest::mouseClick(cancel, Qt::LeftButton);
    }
  }

  std::optional<TStep> cancelIn_;
  TStep step_ = TStep::Reading;
  std::vector<TStep> steps_;
  QPointer<QProgressBar> bar_;
  std::map<TStep, std::vector<int>> values_;
  std::map<TStep, int> maxima_;
  bool cancelGreyed_ = false, pressed_ = false;
};

// The main window as the user finds it at every pass of the events once
// Armed says so: a pass where it is greyed with no progress window up is a
// dead window. A progress window up with its Cancel greyed and its bar
// moved is the previous working copy being made again; one whose bar has a
// range of nothing shows a busy bar, work of no telling share.
class TLiveWatch {
 public:
  TLiveWatch(QWidget* greyed, std::function<bool()> armed)
      : greyed_(greyed), armed_(std::move(armed)) {
    tick_.setInterval(0);
    QObject::connect(&tick_, &QTimer::timeout, &tick_, [this] { Look(); });
    tick_.start();
  }
  int DeadPasses() const { return dead_; }
  bool Remade() const { return remade_; }
  bool BusyBar() const { return busy_; }

 private:
  void Look() {
    if (!armed_()) return;
    const bool up = ProgressWindow && ProgressWindow->isVisible();
    if (!greyed_->isEnabled() && !up) ++dead_;
    QPushButton* cancel = up ? ProgressWindow->findChild<QPushButton*>() : nullptr;
    if (cancel && !cancel->isEnabled() && CurrentProgressBar && CurrentProgressBar->value() > 0)
      remade_ = true;
    if (up && CurrentProgressBar && CurrentProgressBar->maximum() == 0) busy_ = true;
  }

  QWidget* greyed_;
  std::function<bool()> armed_;
  QTimer tick_;
  int dead_ = 0;
  bool remade_ = false, busy_ = false;
};

// A picture's size and a digest of its pixels: the viewer's picture holds
// millions of them, and copying it for each look cost more than the rest of
// a case.
struct TPixels {
  int Width = 0, Height = 0;
  size_t Digest = 0;
  bool empty() const { return Width == 0 || Height == 0; }
  bool operator==(const TPixels&) const = default;
};

// What the window shows of its source and of the mosaic in the viewer.
struct TShown {
  std::string Title, SourceFile, Coverage, BuildTime;
  int LoadedWidth = 0, WorkWidth = 0, WorkHeight = 0, CropViewWidth = 0;
  bm32::TColor32 WorkPixel = 0;
  TPixels Viewer, Preview;
  platform::TRect Crop;
  bool Built = false, Shown = false, SaveOffered = false;
  std::vector<std::string> Menu;
  bool operator==(const TShown&) const = default;
};

// Each part apart, so that a failure names the one that differs.
void ExpectSame(const TShown& a, const TShown& b) {
  EXPECT_EQ(a.Title, b.Title);
  EXPECT_EQ(a.SourceFile, b.SourceFile);
  EXPECT_EQ(a.Coverage, b.Coverage);
  EXPECT_EQ(a.BuildTime, b.BuildTime);
  EXPECT_EQ(a.LoadedWidth, b.LoadedWidth);
  EXPECT_EQ(a.WorkWidth, b.WorkWidth);
  EXPECT_EQ(a.WorkHeight, b.WorkHeight);
  EXPECT_EQ(a.CropViewWidth, b.CropViewWidth);
  EXPECT_EQ(a.WorkPixel, b.WorkPixel);
  EXPECT_TRUE(a.Viewer == b.Viewer) << "the viewer's pixels";
  EXPECT_TRUE(a.Preview == b.Preview) << "the preview's pixels";
  EXPECT_EQ(a.Crop, b.Crop);
  EXPECT_EQ(a.Built, b.Built);
  EXPECT_EQ(a.Shown, b.Shown);
  EXPECT_EQ(a.SaveOffered, b.SaveOffered);
}

class SourceChangeTest : public FormBuildTest {
 protected:
  ~SourceChangeTest() override {
    ReduceBandPixels = band_;
    SourceMemoryLimitOverride = -1;
  }

  static TPixels Pixels(const bm32::TBitmap32& b) {
    const size_t bytes = size_t(b.Width()) * b.Height() * sizeof(bm32::TColor32);
    const std::string_view all(reinterpret_cast<const char*>(b.Bits()), bytes);
    return {b.Width(), b.Height(), std::hash<std::string_view>{}(all)};
  }
  TShown Shown(TForm1& form) {
    TShown s;
    // The title the desktop shows: the program's window's.
    s.Title = form.Caption();
    s.SourceFile = SourceFileName;
    s.Coverage = Find<QLabel>(form, "Label17")->text().toStdString();
    s.BuildTime = Find<QLabel>(form, "RenderLbl")->text().toStdString();
    s.LoadedWidth = form.LoadedSource32->Width();
    s.WorkWidth = form.WorkSource32->Width();
    s.WorkHeight = form.WorkSource32->Height();
    s.WorkPixel = form.WorkSource32->IsEmpty() ? 0 : form.WorkSource32->GetPixelUnchecked(5, 5);
    s.CropViewWidth = form.SourceBitmap->Width();
    s.Viewer = Pixels(*Find<bm32::TImgView32>(form, "Viewer32")->Bitmap());
    s.Preview = Pixels(*Find<bm32::TImage32>(form, "ImgSource32")->Bitmap());
    s.Crop = form.CropRect;
    s.Built = form.MosaicBuilt;
    s.Shown = form.ResultShown;
    form.EnableResultCommands();
    s.SaveOffered = Find<QAction>(form, "Savemosaic1")->isEnabled();
    for (QAction* a : Find<QMenu>(form, "Open1")->actions())
      s.Menu.push_back(a->text().toStdString() + (a->isChecked() ? " *" : ""));
    return s;
  }
  // The form started on the library and source of the fixture, a small mosaic
  // built, and File > New answering with a picture of W x H in two colours
  // (the source preview and the viewer hold a fraction of it).
  std::string PrepareWithMosaic(TForm1& form, int w = 240, int h = 160) {
    form.PreviewSourcePixels = 1500;
    form.ViewerSourcePixels = 6000;
    Prepare(form);
    SmallMosaic(form);
    Find<QPushButton>(form, "StartBtn")->click();
    EXPECT_TRUE(form.ResultShown);
    QImage picture = Flat(QColor(30, 160, 60), w, h);
    for (int y = 0; y < h; ++y)
      for (int x = w / 2; x < w; ++x) picture.setPixelColor(x, y, QColor(230, 200, 40));
    const std::string next = Picture(home_.Path() + "/pics/", "next.png", picture);
    form.Dialogs.OpenPictureName = [next](QWidget*, const std::string&) { return next; };
    // A band of eight rows: every step reports a score of times, each a
    // pass of the events and a move of the bar.
    ReduceBandPixels = 8 * w;
    boxes_.clear();
    messages_.clear();
    return next;
  }
  void ChooseNew(TForm1& form) { Find<QAction>(form, "New1")->trigger(); }

  int64_t band_ = ReduceBandPixels;
};

// Loaded to the end: every step but the last moves the bar from empty to
// full, with Cancel live throughout, and the new picture is shown with no
// mosaic and no figures of one.
TEST_F(SourceChangeTest, TheBarMovesInEveryStepAndCancelStaysLive) {
  TForm1 form;
  const std::string next = PrepareWithMosaic(form);
  TStepWatch watch(form);
  ChooseNew(form);
  EXPECT_EQ(watch.Steps(), (std::vector<TStep>{TStep::Reading, TStep::Converting, TStep::Views,
                                               TStep::WorkingCopy, TStep::Showing}));
  for (const TStep step : StepsWithBar) {
    SCOPED_TRACE(StepName(step));
    const std::vector<int>& values = watch.Values(step);
    ASSERT_FALSE(values.empty());
    // Through several positions to full, never back.
    EXPECT_EQ(values.back(), watch.Maximum(step));
    EXPECT_GE(values.size(), 4u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  }
  EXPECT_FALSE(watch.CancelGreyed());
  EXPECT_FALSE(ProgressWindow->isVisible());
  const TShown shown = Shown(form);
  EXPECT_EQ(shown.SourceFile, next);
  EXPECT_EQ(shown.Title, "Quiltor Pro - next.png");
  EXPECT_EQ(shown.LoadedWidth, 240);
  EXPECT_EQ(shown.WorkWidth, 240);
  EXPECT_EQ(shown.Crop, (platform::TRect{0, 0, 240, 160}));
  EXPECT_EQ(shown.WorkPixel, 0xFF1EA03Cu);
  EXPECT_FALSE(shown.Built);
  EXPECT_FALSE(shown.Shown);
  EXPECT_EQ(shown.Coverage, Lang(52) + ": -");
  EXPECT_EQ(shown.BuildTime, "");
  // The viewer shows the picture averaged over squares of 3 (38,400 pixels
  // into at most 6,000), the preview over squares of 6.
  EXPECT_EQ(form.ViewerReduction, 3);
  EXPECT_EQ(Find<bm32::TImgView32>(form, "Viewer32")->Bitmap()->Width(), 80);
  EXPECT_EQ(Find<bm32::TImage32>(form, "ImgSource32")->Bitmap()->Width(), 40);
  EXPECT_EQ(shown.Menu, (std::vector<std::string>{"next.png *", "source.png"}));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(SourceChangeTest, CancelInAnyStepLeavesThePreviousSourceOrNone) {
  const struct {
    TStep Step;
    // The memory a source may take holds the new picture, but not beside
    // the previous one: that goes before the working copy is made.
    bool Tight;
  } cases[] = {{TStep::Reading, false},     {TStep::Converting, false}, {TStep::Views, false},
               {TStep::WorkingCopy, false}, {TStep::Views, true},       {TStep::WorkingCopy, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << StepName(c.Step) << (c.Tight ? ", memory tight" : ""));
    TForm1 form;
    const std::string next = PrepareWithMosaic(form);
    const std::string first = SourceFileName;
    const TShown before = Shown(form);
    ASSERT_NE(before.Coverage, Lang(52) + ": -");
    ASSERT_FALSE(before.BuildTime.empty());
    if (c.Tight)
      SourceMemoryLimitOverride = SourceMemoryNeed(240, 160) + int64_t{4} * 300 * 200 - 1;
    TStepWatch watch(form, c.Step);
    ChooseNew(form);
    SourceMemoryLimitOverride = -1;
    ASSERT_TRUE(watch.Pressed());
    EXPECT_FALSE(form.SourceBusy);
    EXPECT_FALSE(form.WorkSourceAway);
    EXPECT_FALSE(ProgressWindow->isVisible());
    EXPECT_TRUE(messages_.empty());
    // Not loaded: the next start does not begin with it.
    EXPECT_EQ(StoredSources(), std::vector<std::string>{first});
    const bool gone = c.Tight && c.Step == TStep::WorkingCopy;
    if (!gone) {
      const TShown after = Shown(form);
      ExpectSame(after, before);
      // After File > New the menu names the files without their numbers.
      EXPECT_EQ(after.Menu, std::vector<std::string>{"source.png *"});
      EXPECT_TRUE(boxes_.empty());
      continue;
    }
    const TShown none = Shown(form);
    EXPECT_EQ(none.Title, "Quiltor Pro");
    EXPECT_EQ(none.SourceFile, "");
    EXPECT_EQ(none.LoadedWidth, 0);
    EXPECT_EQ(none.WorkWidth, 0);
    EXPECT_EQ(none.CropViewWidth, 0);
    EXPECT_TRUE(none.Viewer.empty());
    EXPECT_TRUE(none.Preview.empty());
    EXPECT_EQ(none.Crop, platform::TRect{});
    EXPECT_FALSE(none.Built);
    EXPECT_FALSE(none.Shown);
    EXPECT_FALSE(none.SaveOffered);
    EXPECT_EQ(none.Coverage, Lang(52) + ": -");
    EXPECT_EQ(none.BuildTime, "");
    // The previous source stays listed, and none is checked.
    EXPECT_EQ(none.Menu, std::vector<std::string>{"source.png"});
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], Lang(392));
    // Start says that it needs a source, and File > New gives one.
    Find<QPushButton>(form, "StartBtn")->click();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], Lang(388));
    ChooseNew(form);
    EXPECT_EQ(Shown(form).Title, "Quiltor Pro - next.png");
    EXPECT_EQ(form.LoadedSource32->Width(), 240);
    EXPECT_EQ(StoredSources(), (std::vector<std::string>{next, first}));
  }
}

// A Cancel in any step gives the window back at once: nothing of the change
// goes on after it with the window greyed and no progress window up (the
// pass of the events that heard the click apart), and the previous source
// and mosaic are there as they were. When the memory holds the new picture
// beside the previous one but not beside its working copy too, that copy
// goes before the decode and is made again after the Cancel under a
// progress window of its own.
TEST_F(SourceChangeTest, CancelInAnyStepGivesTheWindowBackAtOnce) {
  for (const bool roomy : {true, false}) {
    for (const TStep step : StepsWithBar) {
      SCOPED_TRACE(::testing::Message() << StepName(step) << (roomy ? "" : ", working copy away"));
      TForm1 form;
      PrepareWithMosaic(form);
      const TShown before = Shown(form);
      if (!roomy)
        SourceMemoryLimitOverride = SourceMemoryNeed(240, 160) + SourceMemoryNeed(300, 200) - 1;
      TStepWatch watch(form, step);
      QWidget* pages = Find<QWidget>(form, "PageControl2");
      ASSERT_NE(pages, nullptr);
      TLiveWatch live(pages, [&watch] { return watch.Pressed(); });
      ChooseNew(form);
      SourceMemoryLimitOverride = -1;
      ASSERT_TRUE(watch.Pressed());
      EXPECT_LE(live.DeadPasses(), 1);
      EXPECT_EQ(live.Remade(), !roomy);
      EXPECT_TRUE(pages->isEnabled());
      EXPECT_FALSE(ProgressWindow->isVisible());
      ExpectSame(Shown(form), before);
      EXPECT_TRUE(boxes_.empty());
      EXPECT_TRUE(messages_.empty());
    }
  }
}

// A file that holds no picture under a picture's name, chosen while a
// picture is open: the error comes at once and says why (a text file named
// as a JPEG picture, an empty file, a picture cut short, a named pipe that
// no program writes to), the window never greyed with nothing shown, the
// source and mosaic as they were.
TEST_F(SourceChangeTest, AFileThatIsNoPictureIsRefusedAtOnceSayingWhy) {
  QImage picture(300, 200, QImage::Format_RGB32);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) picture.setPixel(x, y, qRgb(x, y, (x * y) & 255));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "PNG"));
  const struct {
    const char* File;
    std::string Content;
    const char* Why;
    bool Pipe = false;
  } cases[] = {
      {"notes.jpg", "Bread, milk and tiles.\n", "the file is not a JPG picture"},
      {"empty.png", "", "the file is empty"},
      {"cut.png", png.left(png.size() / 2).toStdString(), "the file is cut short or damaged"},
      {"pipe.jpg", "", "It is a named pipe, not a plain file", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TForm1 form;
    PrepareWithMosaic(form);
    const std::string path = home_.Path() + "/pics/" + c.File;
    std::optional<platform::testing::UnansweredFifo> pipe;
    if (c.Pipe)
      pipe.emplace(path);
    else
      platform::WriteFileAtomic(path, c.Content);
    form.Dialogs.OpenPictureName = [path](QWidget*, const std::string&) { return path; };
    const TShown before = Shown(form);
    QWidget* pages = Find<QWidget>(form, "PageControl2");
    ASSERT_NE(pages, nullptr);
    messages_.clear();
    TLiveWatch live(pages, [] { return true; });
    ChooseNew(form);
    EXPECT_EQ(live.DeadPasses(), 0);
    ASSERT_EQ(messages_.size(), 1u);
    if (c.Pipe) {
      EXPECT_TRUE(messages_[0].starts_with("Cannot read the picture " + path + ": "))
          << messages_[0];
      EXPECT_NE(messages_[0].find(c.Why), std::string::npos) << messages_[0];
      EXPECT_FALSE(pipe->Unblocked());
    } else {
      EXPECT_EQ(messages_[0], "Cannot read the picture " + path + ": " + c.Why + ".");
    }
    EXPECT_TRUE(pages->isEnabled());
    ExpectSame(Shown(form), before);
  }
}

// A picture large enough that its memory takes a while to come: every step
// moves its bar in proportion, never a busy one, as the memory of the
// picture and of its working copy is taken as their rows are written.
TEST_F(SourceChangeTest, ALargePictureMovesTheBarInEveryStep) {
  TForm1 form;
  PrepareWithMosaic(form);
  const int w = 2100, h = 2000;
  const std::string large =
      Picture(home_.Path() + "/pics/", "large.png", Flat(QColor(90, 120, 200), w, h));
  form.Dialogs.OpenPictureName = [large](QWidget*, const std::string&) { return large; };
  ReduceBandPixels = int64_t{100} * w;
  TStepWatch watch(form);
  QWidget* pages = Find<QWidget>(form, "PageControl2");
  ASSERT_NE(pages, nullptr);
  TLiveWatch live(pages, [] { return true; });
  ChooseNew(form);
  EXPECT_FALSE(live.BusyBar());
  for (const TStep step : StepsWithBar) {
    SCOPED_TRACE(StepName(step));
    const std::vector<int>& values = watch.Values(step);
    ASSERT_FALSE(values.empty());
    EXPECT_GE(values.size(), 4u);
    EXPECT_EQ(values.back(), watch.Maximum(step));
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  }
  EXPECT_EQ(form.LoadedSource32->Width(), w);
  EXPECT_EQ(form.WorkSource32->Height(), h);
  EXPECT_EQ(form.WorkSource32->GetPixelUnchecked(w - 1, h - 1), 0xFF5A78C8u);
}

}  // namespace
}  // namespace mosaic
