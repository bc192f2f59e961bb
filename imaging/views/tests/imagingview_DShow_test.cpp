// The view's capture and playback events, from real playback of small clips
// that ffmpeg makes here: they arrive on the view's thread in the order they
// happened, and a view that ends while the clip plays hears nothing more.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "imaging/io/iedshow.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/imagingview.h"
#include "platform/Forms.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/TempDir.h"

using platform::testing::PumpUntil;

namespace imaging {
namespace {

class ViewPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::EnsureWidgetApplication(); }

  std::string MakeClip(const std::string& name, int frames) {
    const std::string path = temp.File(name);
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=32x16:r=25 -frames:v " +
        std::to_string(frames) + " -c:v mpeg4 -q:v 2 " + path;
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "ffmpeg failed: " << command;
    return path;
  }

  static void Play(TIEDirectShow& ds, const std::string& path) {
    ds.FileInput = path;
    ds.GrabFrames = true;
    ds.Connect();
    ds.SetTimeFormat(1);
    ds.Run();
  }

  platform::testing::TempDir temp;
};

TEST_F(ViewPlaybackTest, FramesAndEventsReachTheViewThreadInOrder) {
  constexpr int kFrames = 12;
  const std::string clip = MakeClip("clip.mkv", kFrames);
  TImagingView view;
  TIEDirectShow& ds = view.GetIO()->GetDShowParams();
  const std::thread::id gui = std::this_thread::get_id();
  // Frame positions as the handlers read them, then -event for events.
  std::vector<int64_t> seen;
  bool offThread = false, notifiedDuringHandler = false;
  view.OnDShowNewFrame = [&](platform::TObject* sender, TIEDirectShow* source) {
    EXPECT_EQ(sender, &view);
    EXPECT_EQ(source, &ds);
    offThread |= std::this_thread::get_id() != gui;
    notifiedDuringHandler |= source->NotifyFrames.load();
    seen.push_back(source->GetCurrentPosition());
  };
  view.OnDShowEvent = [&](platform::TObject*, TIEDirectShow* source, int event) {
    EXPECT_EQ(source, &ds);
    offThread |= std::this_thread::get_id() != gui;
    seen.push_back(-event);
  };
  Play(ds, clip);
  ASSERT_TRUE(PumpUntil([&] { return !seen.empty() && seen.back() < 0; }));

  EXPECT_FALSE(offThread);
  EXPECT_FALSE(notifiedDuringHandler);
  EXPECT_TRUE(ds.NotifyFrames);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back(), -IEEC_COMPLETE);
  for (size_t i = 0; i + 1 < seen.size(); ++i) {
    EXPECT_GE(seen[i], 0) << "an event before frame notice " << i + 1;
    if (i > 0) {
      EXPECT_LE(seen[i - 1], seen[i]);
    }
  }
  EXPECT_LT(seen[seen.size() - 2], kFrames);

  // Without a graph nothing is told, even of notices already posted.
  ds.Run();  // plays again from the start
  QDeadlineTimer limit(60000);
  while (ds.GetCurrentPosition() < 3 && !limit.hasExpired())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ds.Disconnect();
  seen.clear();
  QCoreApplication::processEvents();
  EXPECT_TRUE(seen.empty());
}

TEST_F(ViewPlaybackTest, AViewEndedDuringPlaybackHearsNothingMore) {
  // Long enough that every case ends the view while the clip still plays.
  const std::string clip = MakeClip("long.mkv", 250);
  struct TCase {
    const char* name;
    bool ownComponent;  // else a component of its own attached to the view
    bool fromHandler;   // the view is ended by its own frame handler
  };
  const TCase cases[] = {
      {"view's component, ended between events", true, false},
      {"view's component, ended by its handler", true, true},
      {"attached component, ended between events", false, false},
      {"attached component, ended by its handler", false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = std::make_unique<TImagingView>();
    std::unique_ptr<TImagingIO> own;
    TImagingIO* io = view->GetIO();
    if (!c.ownComponent) {
      own = std::make_unique<TImagingIO>(nullptr);
      own->SetAttachedImaging(view.get());
      io = own.get();
    }
    TIEDirectShow& ds = io->GetDShowParams();
    int frames = 0, events = 0;
    view->OnDShowNewFrame = [&](platform::TObject*, TIEDirectShow*) {
      ++frames;
      if (c.fromHandler && frames == 3) view.reset();
    };
    view->OnDShowEvent = [&](platform::TObject*, TIEDirectShow*, int) { ++events; };
    Play(ds, clip);
    ASSERT_TRUE(PumpUntil([&] { return frames >= 3; }));
    view.reset();
    const int heard = frames;
    if (own) {
      // The component plays on; what it posts now reaches no view.
      EXPECT_EQ(ds.GetState(), 2);
      ASSERT_TRUE(PumpUntil([&] { return ds.GetCurrentPosition() >= heard + 3; }));
      ds.Stop();
      own.reset();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(frames, heard);
    EXPECT_EQ(events, 0);
  }
}

}  // namespace
}  // namespace imaging
