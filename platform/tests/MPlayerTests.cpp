/*
 * Drives TMediaPlayer over a short video made on the spot by ffmpeg, which must be on the path.
 * Each frame's grey level encodes its number, so a test can tell from a picture alone which frame
 * is shown and compare it with the position the player reports. On that rest the tests of playing,
 * stepping, the helper process and the buttons, which are clicked with mouse events sent straight
 * to the widget. The button glyphs are checked by themselves, without a video.
 */
#include "platform/MPlayer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <cmath>
#include <cstdlib>

#include "platform/Forms.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/VideoHelperProcesses.h"

using namespace platform;

namespace {

// Frame N has luma 16 + 16 * N, so the last, 11, has 192. More than 14 frames would pass 235, the
// top of the video range, and their numbers could no longer be told apart reliably.
constexpr int kFrames = 12;

// A video whose frame N is a flat grey that tells N.
std::string MakeVideo(const platform::testing::TempDir& temp) {
  // A key frame comes at least every 4 frames (-g 4), so most steps back land on a frame that
  // can't be decoded by itself.
  const std::string path = temp.File("grey.avi");
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i color=c=black:s=32x16:r=25 -frames:v " +
      std::to_string(kFrames) +
      " -vf \"format=yuv420p,geq=lum='16+16*N':cb=128:cr=128\" -c:v mpeg4 -q:v 2 -g 4 -bf 0 " +
      path;
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "ffmpeg failed: " << command;
  return path;
}

// Undoes the luma formula of MakeVideo: the video range of 219 levels was stretched to 255 when
// the frame became RGB. Frame 3 has luma 64, which shows as grey 56; 56 * 219 / 255 / 16 is about
// 3.006, rounded to 3. Rounding absorbs coding errors of up to about half a step, 8 luma levels. A
// null picture gives -1, which is no frame's number.
int FrameNumber(const QImage& frame) {
  if (frame.isNull()) return -1;
  const int grey = qGreen(frame.pixel(frame.width() / 2, frame.height() / 2));
  return static_cast<int>(std::lround(grey * 219.0 / 255.0 / 16.0));
}

// Both points are in the widget's own coordinates. sendEvent returns after the event is handled,
// so the outcome can be checked at once.
void ClickAt(QWidget* w, QPoint press, QPoint release) {
  QMouseEvent down(QEvent::MouseButtonPress, press, w->mapToGlobal(press), Qt::LeftButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(w, &down);
  QMouseEvent up(QEvent::MouseButtonRelease, release, w->mapToGlobal(release), Qt::LeftButton,
                 Qt::NoButton, {});
  QApplication::sendEvent(w, &up);
}

}  // namespace

TEST(MediaPlayer, PlaysAFileToItsEndAndStepsThroughIt) {
  EnsureWidgetApplication();
  platform::testing::TempDir temp;
  TMediaPlayer player;
  QWidget display;
  display.resize(64, 32);
  player.SetDisplay(&display);
  EXPECT_THROW(player.Play(), EMCIDeviceError);  // nothing open
  player.SetFileName(temp.File("missing.avi"));
  // A missing file is reported on opening, not when the name is set, and the same player can then
  // open another file.
  EXPECT_THROW(player.Open(), EMCIDeviceError);
  player.SetFileName(MakeVideo(temp));
  player.Open();
  EXPECT_EQ(player.Mode(), mpStopped);
  EXPECT_EQ(player.Length(), kFrames);
  EXPECT_EQ(FrameNumber(player.Frame()), 0);

  bool ended = false;
  // Set before Play, so that the end can't come unnoticed.
  player.OnNotify = [&](TObject*) { ended = true; };
  player.Play();
  EXPECT_EQ(player.Mode(), mpPlaying);
  ASSERT_TRUE(platform::testing::PumpUntil([&] { return ended; }));
  EXPECT_EQ(player.Mode(), mpStopped);
  // Positions count from 0, so the last of 12 frames is 11 while Length is 12.
  EXPECT_EQ(player.Position(), kFrames - 1);
  EXPECT_EQ(FrameNumber(player.Frame()), kFrames - 1);
  // The display shows the frame.
  EXPECT_EQ(FrameNumber(display.grab().toImage()), kFrames - 1);

  // Previous goes to the first frame and Next to the last, while Step and Back move by one.
  player.Previous();
  EXPECT_EQ(FrameNumber(player.Frame()), 0);
  player.Step();
  player.Step();
  EXPECT_EQ(player.Position(), 2);
  EXPECT_EQ(FrameNumber(player.Frame()), 2);
  player.Back();
  EXPECT_EQ(FrameNumber(player.Frame()), 1);
  player.Next();
  EXPECT_EQ(player.Position(), kFrames - 1);
  player.Back();
  EXPECT_EQ(FrameNumber(player.Frame()), kFrames - 2);
  // A file is no recorder and no drive.
  EXPECT_THROW(player.StartRecording(), EMCIDeviceError);
  EXPECT_THROW(player.Eject(), EMCIDeviceError);
  player.Close();
  EXPECT_EQ(player.Mode(), mpNotReady);
}

// The player's file is read in the video helper, a process of its own,
// while it is open, and none is left once it is closed.
TEST(MediaPlayer, ReadsItsFileInTheVideoHelper) {
  EnsureWidgetApplication();
  platform::testing::TempDir temp;
  TMediaPlayer player;
  player.SetFileName(MakeVideo(temp));
  player.Open();
  const std::vector<int> helpers = platform::testing::RunningVideoHelpers();
  // Asserted rather than expected, because helpers[0] is used below.
  ASSERT_EQ(helpers.size(), 1u);
  player.Step();
  EXPECT_EQ(FrameNumber(player.Frame()), 1);
  player.Close();
  // Checked with no wait, so Close must return only when the process has gone.
  EXPECT_FALSE(platform::testing::ProcessExists(helpers[0]));
}

TEST(MediaPlayer, ButtonsFollowTheModeAndAClickIsAPressAndAReleaseOnOneButton) {
  EnsureWidgetApplication();
  platform::testing::TempDir temp;
  TMediaPlayer player;
  player.resize(180, 30);
  EXPECT_EQ(player.EnabledButtons(), 0);  // nothing open
  player.SetFileName(MakeVideo(temp));
  player.Open();
  const auto set = [](std::initializer_list<TMPBtnType> buttons) {
    TButtonSet s = 0;
    for (TMPBtnType b : buttons) s |= MPButton(b);
    return s;
  };
  EXPECT_EQ(player.EnabledButtons(), set({btPlay, btNext, btPrev, btStep, btBack}));
  EXPECT_EQ(player.EnabledButtonsText().toStdString(), "[btPlay,btNext,btPrev,btStep,btBack]");
  player.Play();
  EXPECT_EQ(player.EnabledButtons(), set({btPause, btStop, btNext, btPrev, btStep, btBack}));
  player.Pause();
  EXPECT_EQ(player.Mode(), mpPaused);
  // Looks at the one bit, leaving the rest of the paused set open.
  EXPECT_TRUE(player.EnabledButtons() & MPButton(btPlay));
  player.Pause();  // plays on
  EXPECT_EQ(player.Mode(), mpPlaying);
  player.Stop();
  player.SetAutoEnable(false);
  // With automatic enabling off, the set given by hand stands as it is.
  player.SetEnabledButtons(set({btStop}));
  EXPECT_EQ(player.EnabledButtonsText().toStdString(), "[btStop]");
  player.SetAutoEnable(true);

  // Two buttons, each half the width.
  player.SetVisibleButtons(set({btPlay, btStep}));
  EXPECT_EQ(player.VisibleButtonsText().toStdString(), "[btPlay,btStep]");
  EXPECT_EQ(player.ButtonAt(10), btPlay);
  EXPECT_EQ(player.ButtonAt(100), btStep);
  // The widget is 180 wide, so its last column is 179 and 180 is just outside; -1 means no button.
  EXPECT_EQ(player.ButtonAt(180), -1);
  std::vector<TMPBtnType> clicked;
  bool allow = true;
  player.OnClick = [&](TObject*, TMPBtnType b, bool& doDefault) {
    clicked.push_back(b);
    doDefault = allow;
  };
  // Pressed and released at different points of the same button, which still counts as a click.
  ClickAt(&player, {100, 10}, {120, 10});
  EXPECT_EQ(clicked, std::vector<TMPBtnType>{btStep});
  EXPECT_EQ(player.Position(), 1);
  ClickAt(&player, {100, 10}, {10, 10});  // released over another button
  EXPECT_EQ(clicked.size(), 1u);
  allow = false;
  ClickAt(&player, {100, 10}, {100, 10});
  EXPECT_EQ(clicked.size(), 2u);
  EXPECT_EQ(player.Position(), 1);  // the handler kept the step from happening
}

TEST(MediaPlayer, GlyphsByKindAndButton) {
  // A name needs both a known kind before the underscore and a known button after it; the last
  // three cases each break one of these.
  const struct {
    const char* name;
    bool found;
  } cases[] = {{"EN_MPPLAY", true},  {"DI_MPEJECT", true}, {"CL_MPRECORD", true},
               {"XX_MPPLAY", false}, {"EN_MPWIND", false}, {"MPPLAY", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage g = LoadMediaPlayerGlyph(c.name);
    EXPECT_EQ(!g.isNull(), c.found);
    if (!c.found) continue;
    EXPECT_EQ(g.size(), QSize(16, 16));
    // The mask drops the alpha byte, since the key colour is compared as plain RGB. The corner
    // must be background for the key to be found there.
    EXPECT_EQ(g.pixel(0, 0) & 0xFFFFFF, MediaPlayerGlyphKey);
    int ink = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ink += (g.pixel(x, y) & 0xFFFFFF) != MediaPlayerGlyphKey;
    // More than 20 of the 256 pixels differ from the key, so the glyph isn't blank.
    EXPECT_GT(ink, 20);
  }
  EXPECT_EQ(ButtonSetText(0), "[]");
  EXPECT_EQ(ButtonSetText(AllMPButtons),
            "[btPlay,btPause,btStop,btNext,btPrev,btStep,btBack,btRecord,btEject]");
}
