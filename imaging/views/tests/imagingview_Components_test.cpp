/*
 * Checks how a view's file and processing components act on its pictures, layers and callbacks.
 * The fixture registers a reader for a tiny format and writes pictures whose pixel (x, y) is blue
 * 10x, green 20y and red 200, so the expected colour at a position can be worked out by hand.
 * Loads pass from the file through that reader into the view's bitmap, and the tests then read the
 * pixels back from the view. In asynchronous mode the notices arrive only once the event loop runs
 * on the view's thread.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/tests/TempDir.h"

namespace imaging {
namespace {

// A tiny picture format of the test's own: "QVW", width, height (one byte
// each), then rows of blue, green, red.
constexpr int kTestType = 9301;

// A file shorter than the header leaves the bitmap as it was. With paramsOnly the reader stops
// before allocating, so the old picture stays too. Rows carry no padding in the file, hence
// exactly w * 3 bytes for each.
void ReadQvw(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals&, TIEProgressRecord&,
             bool paramsOnly) {
  uint8_t head[5];
  if (stream.Read(head, 5) != 5) return;
  const int w = head[3], h = head[4];
  if (paramsOnly) return;
  bitmap->Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) stream.Read(bitmap->GetScanline(y), w * 3);
}

class ViewComponentsTest : public ::testing::Test {
 protected:
  const viewtest::RegisteredReader reader_{kTestType, "Test picture", "QVW", ReadQvw};
  // Sizes must fit one byte, and blue wraps past x = 25 and green past y = 12. The name is fixed,
  // so a second call in one test overwrites the first file. The stream closes on return, before
  // the caller loads the file.
  std::string WritePicture(int w, int h) {
    const std::string name = dir_.File("pic.qvw");
    std::ofstream f(name, std::ios::binary);
    f.write("QVW", 3);
    f.put(static_cast<char>(w));
    f.put(static_cast<char>(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        f.put(static_cast<char>(x * 10));
        f.put(static_cast<char>(y * 20));
        f.put(static_cast<char>(200));
      }
    return name;
  }
  platform::testing::TempDir dir_;
};

TEST_F(ViewComponentsTest, OffScreenViewLoadsThroughItsIOAndSharesThePixels) {
  TImagingView view;
  TImagingIO* io = view.GetIO();
  EXPECT_EQ(view.GetIO(), io);
  int changes = 0;
  view.OnImageChange = [&](platform::TObject*) { ++changes; };
  io->LoadFromFile(WritePicture(12, 7));
  ASSERT_FALSE(io->Aborting);
  EXPECT_GT(changes, 0);
  EXPECT_EQ(view.ImageWidth(), 12);
  EXPECT_EQ(view.ImageHeight(), 7);
  EXPECT_EQ(view.GetIEBitmap()->GetPixel24(3, 2), (TRGB{30, 40, 200}));
  // The legacy bitmap holds the same pixels.
  platform::TBitmap* tb = view.GetTBitmap();
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(tb->Width(), 12);
  // Three bytes a pixel, blue first: pixel 3 starts at byte 9 and holds 3 * 10, then 2 * 20 for
  // row 2.
  EXPECT_EQ(tb->ScanLine(2)[3 * 3], 30);
  EXPECT_EQ(tb->ScanLine(2)[3 * 3 + 1], 40);
}

TEST_F(ViewComponentsTest, LoadedPictureIsResampledAndTheLegacyBitmapFollows) {
  TImagingView view;
  view.GetIO()->LoadFromFile(WritePicture(12, 8));
  ASSERT_FALSE(view.GetIO()->Aborting);
  TImagingProc* proc = view.GetProc();
  EXPECT_EQ(view.GetProc(), proc);
  proc->Resample(6, 4, rfNone);
  EXPECT_EQ(view.ImageWidth(), 6);
  EXPECT_EQ(view.ImageHeight(), 4);
  // Nearest neighbour halves: pixel (1, 1) comes from (2, 2).
  EXPECT_EQ(view.GetIEBitmap()->GetPixel24(1, 1), (TRGB{20, 40, 200}));
  platform::TBitmap* tb = view.GetTBitmap();
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(tb->Width(), 6);
  EXPECT_EQ(tb->ScanLine(1)[3], 20);
  EXPECT_EQ(tb->ScanLine(1)[4], 40);
  EXPECT_EQ(tb->ScanLine(1)[5], 200);
}

TEST_F(ViewComponentsTest, ProgressCallbackReachesTheComponentBeforeAndAfter) {
  TImagingView view;
  int calls = 0;
  view.SetOnProgress([&](platform::TObject*, int) { ++calls; });
  TImagingIO* io = view.GetIO();
  ASSERT_TRUE(io->OnProgress);
  io->OnProgress(io, 5);
  // Replaced after the component was handed out: the component must reach the new callback, not a
  // copy of the old one. The first call adds 1 and the second 10, hence 11; the processing
  // component then adds 10 more.
  view.SetOnProgress([&](platform::TObject*, int) { calls += 10; });
  io->OnProgress(io, 5);
  EXPECT_EQ(calls, 11);
  TImagingProc* proc = view.GetProc();
  ASSERT_TRUE(proc->OnProgress);
  proc->OnProgress(proc, 1);
  EXPECT_EQ(calls, 21);
  int undo = 0;
  view.SetOnSaveUndo([&](platform::TObject*, TIEUndoSource) { ++undo; });
  ASSERT_TRUE(proc->OnSaveUndo);
  proc->OnSaveUndo(proc, ieuImage);
  EXPECT_EQ(undo, 1);
}

TEST_F(ViewComponentsTest, IOFollowsTheCurrentLayer) {
  TImagingView view;
  TImagingIO* io = view.GetIO();
  // The component was fetched while layer 0 was current, yet the load must land in the new layer 1
  // and leave layer 0 at its initial width of 1.
  view.AddLayer();
  io->LoadFromFile(WritePicture(3, 3));
  EXPECT_EQ(view.GetLayer(1)->Bitmap->Width(), 3);
  EXPECT_EQ(view.GetLayer(0)->Bitmap->Width(), 1);
}

}  // namespace
}  // namespace imaging

namespace imaging {
namespace {

TEST_F(ViewComponentsTest, AsynchronousLoadReachesTheViewOnItsThread) {
  platform::EnsureGuiApplication();
  TImagingView view;
  std::vector<std::thread::id> threads;
  view.OnImageChange = [&](platform::TObject*) { threads.push_back(std::this_thread::get_id()); };
  view.SetOnFinishWork([&](platform::TObject*) { threads.push_back(std::this_thread::get_id()); });
  TImagingIO* io = view.GetIO();
  io->AsyncMode = true;
  io->LoadFromFile(WritePicture(12, 7));
  // The load is over after this wait, but its notices are still queued, so the pixels can be read
  // while the handlers have not run.
  io->WaitThreads(false);
  ASSERT_FALSE(io->Aborting);
  EXPECT_TRUE(threads.empty());  // nothing reached the view from the worker
  EXPECT_EQ(view.GetIEBitmap()->GetPixel24(3, 2), (TRGB{30, 40, 200}));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Pumping delivers the queued notices. The deadline turns a lost notice into a failure instead
  // of an endless loop.
  while (threads.size() < 2 && std::chrono::steady_clock::now() < end)
    QCoreApplication::processEvents();
  ASSERT_GE(threads.size(), 2u);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(view.ImageWidth(), 12);
}

}  // namespace
}  // namespace imaging
