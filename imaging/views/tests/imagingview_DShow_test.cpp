// The view's capture and playback events and the video it shows, from real
// playback of small clips that ffmpeg makes here: events arrive on the
// view's thread in the order they happened, a view that ends while the clip
// plays hears nothing more, and a rendered video shows frame by frame in the
// current layer's visible part.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QRect>
#include <cmath>
#include <cstdio>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/iedshow.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Widget.h"
#include "imaging/views/tests/GrabbedPixels.h"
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

  // A clip whose frame N shows N as a row of eight blocks of 8 x 16 pixels,
  // white for a set bit (bit k in block k).
  std::string MakeCounterClip(const std::string& name, int frames) {
    const std::string path = temp.File(name);
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i color=c=black:s=64x16:r=25 -frames:v " +
        std::to_string(frames) +
        " -vf \"format=yuv420p,geq=lum='if(mod(floor(N/pow(2,floor(X/8))),2),235,16)'"
        ":cb=128:cr=128\" -c:v mpeg4 -q:v 2 -g 10 -bf 0 " +
        path;
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "ffmpeg failed: " << command;
    return path;
  }

  // Frame Index of the clip as ffmpeg's own frame selection gives it, as
  // blue, green, red bytes row by row.
  std::vector<uint8_t> SelectedFrame(const std::string& clip, int index) {
    const std::string out = temp.File("selected.bgr");
    const std::string command = "ffmpeg -nostdin -v error -y -i " + clip + " -vf \"select=eq(n\\," +
                                std::to_string(index) +
                                ")\" -vsync 0 -frames:v 1 -f rawvideo -pix_fmt bgr24 " + out;
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "ffmpeg failed: " << command;
    std::vector<uint8_t> bytes(64 * 16 * 3);
    FILE* f = std::fopen(out.c_str(), "rb");
    if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
      ADD_FAILURE() << "no frame " << index;
    if (f) std::fclose(f);
    return bytes;
  }

  // The number the window shows for a video drawn at (X, Y) with Scale
  // window pixels a video pixel; -1 when it shows no frame of the clip.
  static int Counter(const QImage& shot, int x, int y, int scale) {
    int n = 0;
    for (int k = 0; k < 8; ++k) {
      const int g = qGreen(viewtest::WindowPixel(shot, x + (k * 8 + 4) * scale, y + 8 * scale));
      if (g > 96 && g < 160) return -1;
      if (g >= 160) n |= 1 << k;
    }
    return n;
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
  // A hundred seconds: every case ends the view while the clip still plays,
  // however busy the machine (the waits below give up after a minute).
  const std::string clip = MakeClip("long.mkv", 2500);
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

TEST_F(ViewPlaybackTest, ARenderedVideoShowsInTheLayersVisiblePartFrameByFrame) {
  constexpr int kFrames = 40;
  const std::string clip = MakeCounterClip("counter.mkv", kFrames);
  TImagingView view;
  TImagingViewWidget widget(&view);
  widget.resize(260, 120);
  widget.show();
  view.SetBackground(platform::TColor(0x00FF00));  // pure green, which no frame shows
  view.GetIEBitmap()->Allocate(64, 16, ie24RGB);
  view.Update();
  TIEDirectShow& ds = view.GetIO()->GetDShowParams();
  ds.FileInput = clip;
  ds.RenderVideo = true;
  ds.Connect();
  ds.SetTimeFormat(1);
  int vw = 0, vh = 0;
  ds.GetNativeVideoSize(vw, vh);
  EXPECT_EQ(vw, 64);
  EXPECT_EQ(vh, 16);
  // Stopped, it shows the picture, not the video.
  QImage shot = widget.viewport()->grab().toImage();
  EXPECT_EQ(view.ShownVideo(), nullptr);

  struct TCase {
    const char* name;
    int zoom;
    int frame;
  };
  const TCase cases[] = {{"at full size", 100, 0},
                         {"at full size", 100, 13},
                         {"twice the size", 200, 29},
                         {"twice the size", 200, 7}};
  ds.Pause();
  ASSERT_EQ(view.ShownVideo(), &ds);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", frame " + std::to_string(c.frame));
    view.SetZoom(c.zoom);
    ds.SetCurrentPosition(c.frame);
    shot = widget.viewport()->grab().toImage();
    const TIELayer* layer = view.GetCurrentLayer();
    const platform::TRect r = layer->ScreenRect;
    const int scale = c.zoom / 100;
    ASSERT_EQ(r.Right - r.Left, 64 * scale);
    EXPECT_EQ(Counter(shot, r.Left, r.Top, scale), c.frame);
    // The frame as ffmpeg selects it, drawn pixel for pixel at full size:
    // compared with the same frame as the painter draws it over the
    // layer's place at the window's device ratio, device pixel for device
    // pixel inside the layer (at a fractional ratio each device pixel
    // blends the video pixels it lies across, as a smooth drawing does).
    if (scale == 1) {
      std::vector<uint8_t> want = SelectedFrame(clip, c.frame);
      ASSERT_EQ(want.size(), size_t{64 * 16 * 3});
      const QImage frame(want.data(), 64, 16, 64 * 3, QImage::Format_BGR888);
      QImage drawn(shot.size(), QImage::Format_RGB32);
      drawn.setDevicePixelRatio(shot.devicePixelRatio());
      drawn.fill(Qt::black);
      {
        QPainter p(&drawn);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(r.Left, r.Top, 64, 16), frame);
      }
      const double ratio = shot.devicePixelRatio();
      const QRect inside(QPoint(int(std::ceil(r.Left * ratio)), int(std::ceil(r.Top * ratio))),
                         QPoint(int(std::floor((r.Left + 64) * ratio)) - 1,
                                int(std::floor((r.Top + 16) * ratio)) - 1));
      ASSERT_FALSE(inside.isEmpty());
      int worst = 0;
      for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
          const QRgb p = shot.pixel(x, y), w = drawn.pixel(x, y);
          worst = std::max({worst, std::abs(qBlue(p) - qBlue(w)), std::abs(qGreen(p) - qGreen(w)),
                            std::abs(qRed(p) - qRed(w))});
        }
      EXPECT_LE(worst, 8);
    }
    // Outside the layer the view's background shows.
    EXPECT_EQ(viewtest::WindowPixel(shot, r.Right + 2, r.Top) & 0xFFFFFF, 0x00FF00u);
  }

  // Zoomed in and scrolled, the window shows the visible part of the video:
  // the left edge at zoom 800 scrolled by 24 video pixels lies in block 3.
  view.SetZoom(800);
  view.SetViewXY(24 * 8, 0);
  ds.SetCurrentPosition(8);  // bit 3 alone
  shot = widget.viewport()->grab().toImage();
  const platform::TRect r = view.GetCurrentLayer()->ScreenRect;
  EXPECT_GT(qGreen(viewtest::WindowPixel(shot, r.Left + 4, r.Top + 60)), 200);
  EXPECT_LT(qGreen(viewtest::WindowPixel(shot, r.Left + 8 * 8 + 4, r.Top + 60)), 60);
  view.SetZoom(100);

  // Played, each new frame is drawn as it comes, in order, to the last.
  std::vector<int> drawn;
  view.OnDShowNewFrame = [&](platform::TObject*, TIEDirectShow*) {
    const QImage s = widget.viewport()->grab().toImage();
    const platform::TRect lr = view.GetCurrentLayer()->ScreenRect;
    drawn.push_back(Counter(s, lr.Left, lr.Top, 1));
  };
  bool complete = false;
  view.OnDShowEvent = [&](platform::TObject*, TIEDirectShow*, int event) {
    complete = event == IEEC_COMPLETE;
  };
  ds.SetCurrentPosition(0);
  ds.Run();
  ASSERT_TRUE(PumpUntil([&] { return complete; }));
  ASSERT_FALSE(drawn.empty());
  EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end()));
  EXPECT_GE(drawn.front(), 0);
  shot = widget.viewport()->grab().toImage();
  const platform::TRect last = view.GetCurrentLayer()->ScreenRect;
  EXPECT_EQ(Counter(shot, last.Left, last.Top, 1), kFrames - 1);
  ds.Disconnect();
}

TEST_F(ViewPlaybackTest, GrabbedFramesCopyFromTheGrabberOrFromTheCallersRows) {
  const std::string clip = MakeCounterClip("grab.mkv", 12);
  TIEDirectShow ds;
  TIEBitmap frame;
  ds.FileInput = clip;
  ds.Connect();
  ds.SetTimeFormat(1);
  ds.SetCurrentPosition(5);
  EXPECT_FALSE(ds.CopyGrabbedFrame(nullptr, 0, &frame)) << "no grabber";
  ds.GrabFrames = true;
  ASSERT_TRUE(ds.CopyGrabbedFrame(nullptr, 0, &frame));
  ASSERT_EQ(frame.Width(), 64);
  ASSERT_EQ(frame.Height(), 16);
  EXPECT_EQ(frame.PixelFormat(), ie24RGB);
  // Row 8 in the middle of block 0 and 2 is white for frame 5, block 1 black.
  EXPECT_GT(frame.GetScanline(8)[4 * 3 + 1], 200);
  EXPECT_LT(frame.GetScanline(8)[12 * 3 + 1], 60);

  // A caller's rows: bottom row first, each 64 * 3 bytes (already 32-bit
  // aligned) here; the row marked last in the buffer lands on row 0.
  std::vector<uint8_t> rows(64 * 3 * 16, 0);
  std::fill(rows.end() - 64 * 3, rows.end(), uint8_t(200));
  ASSERT_TRUE(ds.CopyGrabbedFrame(rows.data(), rows.size(), &frame));
  EXPECT_EQ(frame.GetScanline(0)[0], 200);
  EXPECT_EQ(frame.GetScanline(15)[0], 0);
  // Rows that do not hold a frame are refused and the picture kept.
  EXPECT_FALSE(ds.CopyGrabbedFrame(rows.data(), rows.size() - 1, &frame));
  EXPECT_EQ(frame.GetScanline(0)[0], 200);
}

}  // namespace
}  // namespace imaging
