// The thumbnail grid over folders of generated pictures: background loads
// that land in the right cell whatever moves meanwhile, the wrong-picture
// mark, frame names and the store of thumbnails (layout, painting,
// selection and play mode: imagingmview_Layout_test.cpp).
#include "imaging/views/imagingmview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/views/imagingmview_Widget.h"
#include "imaging/views/tests/MViewFixture.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"
#include "platform/tests/IconTheme.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/WmfWriter.h"

using namespace imaging;

namespace {

using mviewtest::ColourOf;
using mviewtest::MakeFlat;
using mviewtest::MViewTest;
using mviewtest::WritePages;

// Loads queued for every image, then images inserted and deleted before the
// pictures arrive: each picture lands in the record it was read for.
TEST_F(MViewTest, BackgroundLoadsLandInTheirOwnRecordsAfterInsertsAndDeletes) {
  TImagingMView v;
  v.SetBounds(2000, 2000);
  v.ThreadPoolSize = 3;
  const int n = 12;
  for (int i = 0; i < n; ++i) {
    v.InsertImage(i);
    v.SetImageFileName(i, Picture(i));
  }
  for (int i = 0; i < n; ++i) ASSERT_TRUE(v.QueueImageLoad(i, -1));
  // Before any result is stored (they wait for this thread's event loop).
  v.InsertImage(0);
  v.SetImageFileName(0, Picture(20));
  v.DeleteImage(5);  // was image 4
  v.InsertImage(7);
  v.SetImageFileName(7, Picture(21));
  v.DeleteImage(v.GetImageCount() - 1);  // was image 11
  ASSERT_TRUE(v.QueueImageLoad(0, 0));
  ASSERT_TRUE(v.QueueImageLoad(7, 0));
  ASSERT_TRUE(Pump([&] {
    if (v.PendingLoads()) return false;
    for (int i = 0; i < v.GetImageCount(); ++i)
      if (!v.IsHeld(i)) return false;
    return true;
  }));
  const std::vector<int> expected = {20, 0, 1, 2, 3, 5, 6, 21, 7, 8, 9, 10};
  ASSERT_EQ(v.GetImageCount(), static_cast<int>(expected.size()));
  for (int i = 0; i < v.GetImageCount(); ++i) {
    EXPECT_EQ(HeldColour(v, i), ColourOf(expected[i])) << "cell " << i;
    EXPECT_EQ(v.GetImageFileName(i), dir.File("p" + std::to_string(expected[i]) + ".bmp"));
  }
}

// The multi-image component keeps a record per image that follows inserts
// and deletes and gets the reader's parameters of the picture loaded there.
TEST_F(MViewTest, EachImageKeepsItsReadersParameters) {
  TImagingMView v;
  v.SetBounds(2000, 2000);
  for (int i = 0; i < 4; ++i) {
    v.InsertImage(i);
    v.SetImageFileName(i, Picture(i, 10 + i, 5 + i));
  }
  TImagingMIO* mio = v.GetMIO();
  EXPECT_EQ(mio->ParamsCount(), 4);
  for (int i = 0; i < 4; ++i) v.QueueImageLoad(i, -1);
  v.DeleteImage(1);
  v.InsertImage(0);
  EXPECT_EQ(mio->ParamsCount(), 4);
  ASSERT_TRUE(Pump([&] { return v.IsHeld(1) && v.IsHeld(2) && v.IsHeld(3); }));
  const int widths[] = {0, 10, 12, 13};
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(mio->GetParams(i)->Width, widths[i]) << i;
    EXPECT_EQ(v.GetImageOriginalWidth(i), widths[i]) << i;
  }
}

// A broken file gets the wrong-picture mark, its desktop icon, on the GUI
// thread, and only its own cell does; a handler may draw the mark instead.
TEST_F(MViewTest, BrokenPictureShowsTheMarkForItselfAlone) {
  const QColor iconColour(10, 90, 210);
  platform::testing::TempDir desktopDir;
  platform::testing::WriteIconTheme(desktopDir.Path(), "default", "",
                                    {{"32x32/mimetypes", 32, "image-bmp", iconColour}});
  platform::testing::ScopedIconData desktop(desktopDir.Path());
  for (bool handled : {false, true}) {
    SCOPED_TRACE(handled);
    TImagingMView v;
    v.SetBounds(2000, 2000);
    v.ThreadPoolSize = 2;
    const std::thread::id gui = std::this_thread::get_id();
    std::vector<int> wrong;
    v.OnWrongImage = [&](platform::TObject*, TIEBitmap* out, int index, bool& h) {
      EXPECT_EQ(std::this_thread::get_id(), gui);
      wrong.push_back(index);
      if (!handled) return;
      for (int y = 0; y < out->Height(); ++y)
        for (int x = 0; x < out->Width(); ++x) out->SetPixel24(x, y, TRGB{1, 2, 3});
      h = true;
    };
    for (int i = 0; i < 4; ++i) {
      v.InsertImage(i);
      v.SetImageFileName(i, i == 2 ? Broken("bad.bmp") : Picture(i));
      ASSERT_TRUE(v.QueueImageLoad(i, -1));
    }
    ASSERT_TRUE(Pump([&] {
      return v.PendingLoads() == 0 && v.IsHeld(0) && v.IsHeld(1) && v.IsHeld(2) && v.IsHeld(3);
    }));
    EXPECT_EQ(wrong, std::vector<int>{2});
    for (int i : {0, 1, 3}) EXPECT_EQ(HeldColour(v, i), ColourOf(i));
    TIEBitmap* mark = v.GetBitmap(2);
    EXPECT_EQ(mark->Width(), v.ThumbWidth());
    if (handled) {
      EXPECT_EQ(mark->GetPixel24(5, 5), (TRGB{1, 2, 3}));
    } else {
      // The icon in the middle; the cell shows through around it.
      const TRGB ic{static_cast<uint8_t>(iconColour.blue()),
                    static_cast<uint8_t>(iconColour.green()),
                    static_cast<uint8_t>(iconColour.red())};
      EXPECT_EQ(mark->GetPixel24(50, 50), ic);
      ASSERT_TRUE(mark->HasAlphaChannel());
      EXPECT_EQ(mark->AlphaChannel()->GetPixel8(50, 50), 255);
      EXPECT_EQ(mark->AlphaChannel()->GetPixel8(50 - 17, 50), 0);
      EXPECT_EQ(mark->AlphaChannel()->GetPixel8(50 + 15, 50 + 15), 255);
      EXPECT_EQ(mark->AlphaChannel()->GetPixel8(50 + 16, 50), 0);
    }
    v.ReleaseBitmap(mark, false);
    // The same file loaded on this thread fails the same way.
    EXPECT_FALSE(v.LoadImageNow(2));
    EXPECT_TRUE(v.LoadImageNow(1));
  }
  // Where no theme has an icon for the file, a drawn cross marks it.
  platform::testing::TempDir bare;
  platform::testing::ScopedIconData noIcons(bare.Path());
  TImagingMView v;
  v.InsertImage(0);
  v.SetImageFileName(0, Broken("bad.bmp"));
  EXPECT_FALSE(v.LoadImageNow(0));
  TIEBitmap* mark = v.GetBitmap(0);
  EXPECT_FALSE(mark->HasAlphaChannel());
  EXPECT_EQ(mark->GetPixel24(50, 50), (TRGB{40, 40, 200}));
  v.ReleaseBitmap(mark, false);
}

// A desktop whose icon theme holds vector icons alone: the cell of a file
// that cannot be read shows the drawing of its type's icon, both its colours.
TEST_F(MViewTest, BrokenPictureShowsItsIconFromAVectorTheme) {
  const QColor upper(230, 120, 0), lower(0, 120, 200);
  platform::testing::TempDir desktopDir;
  platform::testing::WriteIconTheme(desktopDir.Path(), "default", "",
                                    {{"scalable/mimetypes", 32, "image-bmp", upper, true, lower}});
  platform::testing::ScopedIconData desktop(desktopDir.Path());
  viewtest::FakeHost host;
  host.clientW = host.controlW = 330;
  host.clientH = host.controlH = 220;
  TImagingMView v;
  v.SetHost(&host);
  v.SetStyle(iemsFlat);
  v.ThreadPoolSize = 0;
  v.InsertImage(0);
  v.SetImageFileName(0, Picture(0));
  v.InsertImage(1);
  v.SetImageFileName(1, Broken("broken.bmp"));
  ASSERT_TRUE(v.PaintBackBuffer());
  const QImage& img = v.BackBufferImage();
  const TIEMImageRecord& r = *v.Record(1);
  EXPECT_EQ(img.pixelColor(r.X + 50, r.Y + 42), upper);
  EXPECT_EQ(img.pixelColor(r.X + 50, r.Y + 58), lower);
  EXPECT_NE(img.pixelColor(r.X + 50 - 20, r.Y + 50), upper) << "the cell around the icon";
  const TRGB first = ColourOf(0);
  EXPECT_EQ(img.pixelColor(v.Record(0)->X + 50, v.Record(0)->Y + 50),
            QColor(first.r, first.g, first.b));
  v.SetHost(nullptr);
}

// Loads of cells that left the view are dropped or cancelled, the view's
// end waits for its workers, and an image with no file is never queued.
TEST_F(MViewTest, LoadsOfHiddenCellsAreDroppedAndStopLoadingEmptiesTheQueue) {
  auto v = std::make_unique<TImagingMView>();
  v->SetBounds(210, 110);
  v->ThreadPoolSize = 1;
  const int n = 30;
  for (int i = 0; i < n; ++i) {
    v->InsertImage(i);
    v->SetImageFileName(i, Picture(i % 5, 300, 200));
  }
  v->InsertImage(n);
  EXPECT_FALSE(v->QueueImageLoad(n, -1));
  // Loads are queued while no worker may take them, so that what follows
  // meets them all however fast the machine reads.
  v->ThreadPoolSize = 0;
  for (int i = 0; i < n; ++i) v->QueueImageLoad(i, -1);
  v->PruneLoads();  // only image 0 and 1 are in view (GridWidth 0: one row)
  EXPECT_EQ(v->PendingLoads(), 2);
  v->ThreadPoolSize = 1;
  ASSERT_TRUE(v->QueueImageLoad(n - 1, -1));  // asked after the pruning: it runs
  // The workers end before their pictures are stored on this thread.
  ASSERT_TRUE(Pump(
      [&] { return v->PendingLoads() == 0 && v->IsHeld(0) && v->IsHeld(1) && v->IsHeld(n - 1); }));
  for (int i = 2; i < n - 1; ++i) EXPECT_FALSE(v->IsHeld(i)) << i;
  // Stopped: a worker freed afterwards starts only the load asked after it.
  v->ThreadPoolSize = 0;
  for (int i = 0; i < n; ++i) v->QueueImageLoad(i, -1);
  EXPECT_EQ(v->PendingLoads(), n - 3);
  v->StopLoading();
  v->ThreadPoolSize = 1;
  ASSERT_TRUE(v->QueueImageLoad(2, -1));
  ASSERT_TRUE(Pump([&] { return v->PendingLoads() == 0 && v->IsHeld(2); }));
  for (int i = 3; i < n - 1; ++i) EXPECT_FALSE(v->IsHeld(i)) << i;
  for (int i = 2; i < n; ++i) v->QueueImageLoad(i, -1);
  v.reset();  // while loads may run
}

namespace {

// A reader that never looks at its abort flag: it holds its worker until
// the test opens the gate, then gives an 8 x 8 picture.
constexpr int kGatedType = 9303;
std::mutex gateLock;
std::condition_variable gateChanged;
bool gateOpen = false, gateEntered = false;

void ReadGated(platform::TStream&, TIEBitmap* bitmap, TIOParamsVals&, TIEProgressRecord&,
               bool paramsOnly) {
  if (paramsOnly) return;
  std::unique_lock<std::mutex> l(gateLock);
  gateEntered = true;
  gateChanged.notify_all();
  gateChanged.wait(l, [] { return gateOpen; });
  bitmap->Allocate(8, 8, ie24RGB);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) bitmap->SetPixel24(x, y, TRGB{200, 200, 200});
}

void SetGate(bool open) {
  std::lock_guard<std::mutex> l(gateLock);
  gateOpen = open;
  gateEntered = false;
  gateChanged.notify_all();
}

// Opens the gate after a minute if nothing else has, so that a wait for the
// gated reader fails the test instead of hanging it; and as it goes.
class GateOpener {
 public:
  GateOpener()
      : thread_([] {
          std::unique_lock<std::mutex> l(gateLock);
          if (gateChanged.wait_for(l, std::chrono::seconds(60), [] { return gateOpen; })) return;
          gateOpen = true;
          gateChanged.notify_all();
        }) {}
  ~GateOpener() {
    SetGate(true);
    thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace

// StopLoading gets on when a reader does not end; what that reader reads
// afterwards reaches no record, not even as the wrong-picture mark, and
// the image loads again when it is asked for.
TEST_F(MViewTest, StopLoadingLeavesAReaderThatDoesNotEndAndDropsItsPicture) {
  const viewtest::RegisteredReader gated(kGatedType, "Gated picture", "GATE", ReadGated);
  SetGate(false);
  TImagingMView v;
  v.SetBounds(2000, 2000);
  v.ThreadPoolSize = 1;
  int wrong = 0;
  v.OnWrongImage = [&](platform::TObject*, TIEBitmap*, int, bool&) { ++wrong; };
  const GateOpener opener;
  v.InsertImage(0);
  const std::string name = dir.File("held.gate");
  std::ofstream(name) << "gated";
  v.SetImageFileName(0, name);
  ASSERT_TRUE(v.QueueImageLoad(0, -1));
  {
    std::unique_lock<std::mutex> l(gateLock);
    ASSERT_TRUE(gateChanged.wait_for(l, std::chrono::seconds(60), [] { return gateEntered; }));
  }
  v.StopLoading();
  EXPECT_EQ(v.PendingLoads(), 1) << "the reader still holds its worker";
  SetGate(true);
  ASSERT_TRUE(Pump([&] { return v.PendingLoads() == 0; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(v.IsHeld(0));
  EXPECT_EQ(wrong, 0);
  ASSERT_TRUE(v.QueueImageLoad(0, -1));
  ASSERT_TRUE(Pump([&] { return v.PendingLoads() == 0 && v.IsHeld(0); }));
  EXPECT_EQ(HeldColour(v, 0), (TRGB{200, 200, 200}));
  EXPECT_EQ(wrong, 0);
}

namespace {

// A reader whose files name a pixel format: a picture of 400 x 200 in that
// format whose pixels alternate between all bits clear and all set.
constexpr int kCheckerType = 9304;

void ReadChecker(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals&, TIEProgressRecord&,
                 bool paramsOnly) {
  if (paramsOnly) return;
  uint8_t format = 0;
  stream.ReadBuffer(&format, 1);
  bitmap->Allocate(400, 200, static_cast<TIEPixelFormat>(format));
  const int bytes = bitmap->BitCount() / 8;
  for (int y = 0; y < 200; ++y) {
    uint8_t* row = bitmap->GetScanline(y);
    for (int x = 0; x < 400; ++x)
      std::fill_n(row + x * bytes, bytes, static_cast<uint8_t>((x + y) % 2 ? 0xFF : 0));
  }
}

}  // namespace

// A background load reduces a picture of a format the filter does not take
// through a 24-bit copy: the fine checks average to grey, where sampling the
// nearest pixel would keep them black and white. A picture the program
// gives keeps its format.
TEST_F(MViewTest, BackgroundThumbnailsOfAnyFormatAreFiltered) {
  const viewtest::RegisteredReader checker(kCheckerType, "Checker picture", "CHKR", ReadChecker);
  const TIEPixelFormat formats[] = {ie16g, ieRGB48, ieCMYK, ie32RGB};
  TImagingMView v;
  v.SetBounds(2000, 2000);
  v.StoreType = ietThumb;
  v.ThreadPoolSize = 4;
  const int n = static_cast<int>(std::size(formats));
  for (int i = 0; i < n; ++i) {
    v.InsertImage(i);
    const std::string name = dir.File("c" + std::to_string(i) + ".chkr");
    std::ofstream(name, std::ios::binary) << static_cast<char>(formats[i]);
    v.SetImageFileName(i, name);
    ASSERT_TRUE(v.QueueImageLoad(i, -1));
  }
  ASSERT_TRUE(Pump([&] {
    if (v.PendingLoads()) return false;
    for (int i = 0; i < n; ++i)
      if (!v.IsHeld(i)) return false;
    return true;
  }));
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(static_cast<int>(formats[i]));
    TIEBitmap* held = v.GetBitmap(i);
    EXPECT_EQ(held->PixelFormat(), ie24RGB);
    EXPECT_EQ(held->Width(), 100);
    EXPECT_EQ(held->Height(), 50);
    for (int x : {40, 41}) {
      const TRGB c = held->GetPixel24(x, 25);
      for (uint8_t channel : {c.r, c.g, c.b}) {
        EXPECT_GT(channel, 100) << x;
        EXPECT_LT(channel, 155) << x;
      }
    }
    v.ReleaseBitmap(held, false);
    // Given by the program, the same picture keeps its format.
    TIEBitmap given;
    TIOParamsVals params;
    TIEProgressRecord progress;
    platform::TFileStream file(v.GetImageFileName(i), platform::fmOpenRead);
    ReadChecker(file, &given, params, progress, false);
    v.SetImage(i, &given);
    held = v.GetBitmap(i);
    EXPECT_EQ(held->PixelFormat(), formats[i]);
    EXPECT_EQ(held->Width(), 100);
    v.ReleaseBitmap(held, false);
  }
}

namespace {

// A reader that counts its reads: any file with the extension is an 8 x 8
// grey picture.
constexpr int kCountedType = 9302;
std::atomic<int> countedReads{0};

void ReadCounted(platform::TStream&, TIEBitmap* bitmap, TIOParamsVals&, TIEProgressRecord&,
                 bool paramsOnly) {
  if (paramsOnly) return;
  ++countedReads;
  bitmap->Allocate(8, 8, ie24RGB);
  bitmap->Fill(128);
}

}  // namespace

// A picture read but not yet stored (it waits for this thread's event loop)
// is not read again by the paints or queueing that come in between.
TEST_F(MViewTest, EachPictureIsReadOnceWhileItsResultWaits) {
  const viewtest::RegisteredReader counted(kCountedType, "Counted picture", "CNTD", ReadCounted);
  countedReads = 0;
  TImagingMView v;
  v.SetBounds(2000, 2000);
  const int n = 6;
  v.ThreadPoolSize = n;
  for (int i = 0; i < n; ++i) {
    v.InsertImage(i);
    const std::string name = dir.File("c" + std::to_string(i) + ".cntd");
    std::ofstream(name) << "counted";
    v.SetImageFileName(i, name);
  }
  v.PaintBackBuffer();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (countedReads < n && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(countedReads, n);
  // The workers hand their results over meanwhile.
  for (int k = 0; k < 20; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    v.PaintBackBuffer();
  }
  ASSERT_TRUE(Pump([&] {
    v.PaintBackBuffer();
    if (v.PendingLoads()) return false;
    for (int i = 0; i < n; ++i)
      if (!v.IsHeld(i)) return false;
    return true;
  }));
  EXPECT_EQ(countedReads, n);
}

// "::" is legal in file names: only a suffix naming a frame of an existing
// file makes a frame reference; frames load on the caller's thread.
TEST_F(MViewTest, FrameNamesOnlyWhenTheFileBeforeTheSuffixExists) {
  // A file whose name ends like a frame reference.
  const std::string plain = dir.File("odd.bmp::7");
  std::filesystem::rename(Picture(1), plain);
  const std::string base = Picture(2, 40, 30, "base.bmp");
  struct Case {
    std::string name;
    int frame;
  } cases[] = {{plain, -1},
               {base + "::0", 0},
               {base + "::x", -1},
               {dir.File("missing.bmp::3"), -1},
               {base + "::", -1}};
  TImagingMView v;
  v.SetBounds(2000, 2000);
  for (size_t i = 0; i < std::size(cases); ++i) {
    v.InsertImage(static_cast<int>(i));
    v.SetImageFileName(static_cast<int>(i), cases[i].name);
    EXPECT_EQ(v.Record(static_cast<int>(i))->Frame, cases[i].frame) << cases[i].name;
  }
  EXPECT_TRUE(v.QueueImageLoad(0, -1));   // a file: queued
  EXPECT_FALSE(v.QueueImageLoad(1, -1));  // a frame: never queued
  ASSERT_TRUE(Pump([&] { return v.PendingLoads() == 0 && v.IsHeld(0); }));
  EXPECT_EQ(HeldColour(v, 0), ColourOf(1));
  EXPECT_TRUE(v.LoadImageNow(1));
  EXPECT_EQ(HeldColour(v, 1), ColourOf(2));
}

// How many of the process's open files are Path.
int OpenLinks(const std::string& path) {
  int n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec).string() == path) ++n;
  }
  return n;
}

// The frames of a file are read through one open file (they still load once
// the file is gone from its folder); a file no image names any more is
// closed, and only a few stay open however many files the frames come from.
TEST_F(MViewTest, FramesAreReadFromTheirFileKeptOpen) {
  const std::string pages = dir.File("pages.dcx");
  WritePages(pages, 0, 3);
  TImagingMView v;
  v.FillWithFileFrames(pages);
  ASSERT_EQ(v.GetImageCount(), 3);
  ASSERT_TRUE(v.LoadImageNow(0));
  EXPECT_EQ(HeldColour(v, 0), ColourOf(0));
  EXPECT_EQ(OpenLinks(pages), 1);
  std::filesystem::remove(pages);
  for (int i = 1; i < 3; ++i) {
    ASSERT_TRUE(v.LoadImageNow(i));
    EXPECT_EQ(HeldColour(v, i), ColourOf(i));
  }
  EXPECT_EQ(v.OpenFrameFiles(), 1);
  v.DeleteImage(2);
  v.SetImageFileName(1, Picture(5));
  EXPECT_EQ(v.OpenFrameFiles(), 1);  // image 0 still names it
  v.DeleteImage(0);
  EXPECT_EQ(v.OpenFrameFiles(), 0);

  v.Clear();
  for (int k = 0; k < 10; ++k) {
    const std::string file = dir.File("f" + std::to_string(k) + ".dcx");
    WritePages(file, k, 2);
    v.InsertImage(k);
    v.SetImageFileName(k, file + "::1");
    ASSERT_TRUE(v.LoadImageNow(k));
    EXPECT_EQ(HeldColour(v, k), ColourOf(k + 1));
  }
  EXPECT_EQ(v.OpenFrameFiles(), 8);
  EXPECT_EQ(OpenLinks(dir.File("f0.dcx")), 0);  // the least recently used went
  v.Clear();
  EXPECT_EQ(v.OpenFrameFiles(), 0);
  EXPECT_EQ(OpenLinks(dir.File("f9.dcx")), 0);
}

// With the thumbnail store the picture is kept at the cell's size.
TEST_F(MViewTest, ThumbStoreKeepsCellSizedPictures) {
  TImagingMView v;
  v.StoreType = ietThumb;
  v.InsertImage(0);
  struct Case {
    int w, h, ew, eh;
  } cases[] = {{50, 25, 100, 50}, {100, 40, 100, 40}, {400, 300, 100, 75}};
  for (const Case& c : cases) {
    TIEBitmap bmp;
    MakeFlat(bmp, c.w, c.h, TRGB{90, 90, 90});
    v.SetImage(0, &bmp);
    TIEBitmap* held = v.GetBitmap(0);
    EXPECT_EQ(held->Width(), c.ew);
    EXPECT_EQ(held->Height(), c.eh);
    v.ReleaseBitmap(held, false);
  }
}

namespace {

// Storage that holds no block above Bytes, neither in row blocks nor in the
// temporary file, while it lives.
struct StorageLimit {
  explicit StorageLimit(int64_t bytes) : kept(IEMaxSingleAllocation) {
    IEMaxSingleAllocation = bytes;
    RowBlocksEnabled = FileFallbackEnabled = false;
  }
  ~StorageLimit() { Lift(); }
  void Lift() {
    IEMaxSingleAllocation = kept;
    RowBlocksEnabled = FileFallbackEnabled = true;
  }
  int64_t kept;
};

// A reader that gives a 1-bit picture of 2000 x 1500 (378,000 bytes), whose
// 24-bit thumbnail in a cell of 1000 x 750 takes 2,250,000.
constexpr int kBigOneBitType = 9303;

void MakeBigOneBit(TIEBitmap* bitmap) {
  ASSERT_TRUE(bitmap->Allocate(2000, 1500, ie1g));
  bitmap->Fill(255);
}

void ReadBigOneBit(platform::TStream&, TIEBitmap* bitmap, TIOParamsVals&, TIEProgressRecord&,
                   bool paramsOnly) {
  if (!paramsOnly) MakeBigOneBit(bitmap);
}

}  // namespace

// When the thumbnail's own storage cannot be had, the store never takes the
// whole picture in its place: a caller's picture is refused with the record
// left as it was, and a loaded one is a picture that could not be had,
// which shows the mark.
TEST_F(MViewTest, AThumbnailThatCannotBeHadIsNeverTheWholePicture) {
  const viewtest::RegisteredReader big(kBigOneBitType, "Big picture", "BIG1", ReadBigOneBit);
  TImagingMView v;
  v.SetBounds(2000, 2000);
  v.StoreType = ietThumb;
  v.SetThumbWidth(1000);
  v.SetThumbHeight(750);
  v.ThreadPoolSize = 1;
  v.InsertImage(0);
  TIEBitmap small;
  small.Allocate(10, 10, ie24RGB);
  small.Fill(0x102030);
  v.SetImage(0, &small);
  TIEBitmap whole;
  MakeBigOneBit(&whole);
  {
    StorageLimit limit(1 << 20);
    EXPECT_THROW(v.SetImage(0, &whole), platform::EOutOfMemory);
  }
  TIEBitmap* held = v.GetBitmap(0);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->Width(), 750);
  EXPECT_EQ(held->GetPixel24(5, 5), small.GetPixel24(5, 5));
  v.ReleaseBitmap(held, false);

  v.InsertImage(1);
  const std::string file = dir.File("big.big1");
  std::ofstream(file, std::ios::binary) << "any";
  v.SetImageFileName(1, file);
  std::vector<int> wrong;
  StorageLimit limit(1 << 20);
  v.OnWrongImage = [&](platform::TObject*, TIEBitmap* out, int index, bool& handled) {
    // The mark is as large as the cell: it needs the storage back.
    limit.Lift();
    wrong.push_back(index);
    ASSERT_TRUE(out->Allocate(v.ThumbWidth(), 40, ie24RGB));
    out->Fill(0x0A0B0C);
    handled = true;
  };
  ASSERT_TRUE(v.QueueImageLoad(1, -1));
  ASSERT_TRUE(Pump([&] { return v.PendingLoads() == 0 && v.IsHeld(1); }));
  limit.Lift();
  EXPECT_EQ(wrong, std::vector<int>{1});
  held = v.GetBitmap(1);
  EXPECT_EQ(held->Width(), v.ThumbWidth());
  EXPECT_EQ(held->Height(), 40);
  v.ReleaseBitmap(held, false);
}

// Transparent pixels turn grey before the reduction, so that their colour
// does not seep into the thumbnail's edges; the caller's picture is kept.
TEST_F(MViewTest, ThumbStoreGreysTransparentPixelsBeforeReducing) {
  TImagingMView v;
  v.StoreType = ietThumb;
  v.InsertImage(0);
  TIEBitmap bmp;
  bmp.Allocate(200, 200, ie24RGB);
  TIEBitmap* alpha = bmp.AlphaChannel();
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const bool clear = x <= 100;
      bmp.SetPixel24(x, y, clear ? TRGB{0, 0, 0} : TRGB{255, 255, 255});
      alpha->GetScanline(y)[x] = clear ? 0 : 255;
    }
  alpha->SetFull(false);
  v.SetImage(0, &bmp);
  TIEBitmap* held = v.GetBitmap(0);
  ASSERT_EQ(held->Width(), 100);
  ASSERT_TRUE(held->HasAlphaChannel());
  EXPECT_EQ(held->GetPixel24(10, 10).r, 128);
  EXPECT_EQ(held->GetPixel24(10, 10).b, 128);
  EXPECT_EQ(held->AlphaChannel()->GetPixel8(10, 10), 0);
  // The cell pixel over a transparent and an opaque column mixes grey and
  // white, not black and white.
  EXPECT_GT(held->GetPixel24(50, 10).g, 160);
  EXPECT_EQ(held->GetPixel24(90, 10).g, 255);
  v.ReleaseBitmap(held, false);
  EXPECT_EQ(bmp.GetPixel24(10, 10).g, 0);
}

// After a paint, images more than 15 places from the visible ones let go of
// their full pictures when these can be read again (from a file, or from
// the ID handler); a picture the program gave, or one whose ID no handler
// serves, is kept.
TEST_F(MViewTest, FarImagesLetGoOfPicturesThatCanBeReadAgain) {
  TImagingMView v;
  v.SetBounds(210, 110);  // images 0 and 1 in view (one row)
  v.ThreadPoolSize = 0;
  TIEBitmap served;
  served.Allocate(20, 20, ie24RGB);
  v.OnImageIDRequestEx = [&](platform::TObject*, int, TIEBitmap*& bitmap) { bitmap = &served; };
  enum Source { File, ID, Given };
  struct Case {
    int index;
    Source source;
    bool kept;
  } cases[] = {{15, ID, true},  {16, File, true},  {17, File, false},
               {18, ID, false}, {19, Given, true}, {29, File, false}};
  for (int i = 0; i < 30; ++i) v.InsertImage(i);
  for (const Case& c : cases) {
    if (c.source == File) v.SetImageFileName(c.index, Picture(c.index));
    if (c.source == ID) v.SetImageID(c.index, c.index);
  }
  for (int i = 0; i < 30; ++i) {
    if (v.GetImageFileName(i).empty() && v.Record(i)->ID < 0) v.SetImage(i, &served);
    ASSERT_TRUE(v.LoadImageNow(i));
    ASSERT_TRUE(v.IsHeld(i)) << i;
  }
  ASSERT_TRUE(v.PaintBackBuffer());
  for (const Case& c : cases) EXPECT_EQ(v.IsHeld(c.index), c.kept) << c.index;
  // Without a handler an ID cannot be read again: its picture stays.
  v.OnImageIDRequestEx = nullptr;
  v.SetImage(18, &served);
  ASSERT_TRUE(v.PaintBackBuffer());
  EXPECT_TRUE(v.IsHeld(18));
  EXPECT_FALSE(v.IsHeld(17));
}

}  // namespace
