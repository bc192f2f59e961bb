// The thumbnail grid over folders of generated pictures: background loads
// that land in the right cell whatever moves meanwhile, the wrong-picture
// mark, frame names, layout, painting, selection and play mode.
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
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"
#include "platform/tests/IconTheme.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/WmfWriter.h"

using namespace imaging;

namespace {

TRGB ColourOf(int i) {
  return TRGB{static_cast<uint8_t>(20 + i * 11), static_cast<uint8_t>(200 - i * 7),
              static_cast<uint8_t>(i * 29)};
}

class MViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::EnsureWidgetApplication(); }
  void SetUp() override { InitializeImageIO(); }

  // A BMP of W x H in the colour of I.
  std::string Picture(int i, int w = 40, int h = 30, const std::string& name = {}) {
    TIEBitmap bmp;
    bmp.Allocate(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bmp.SetPixel24(x, y, ColourOf(i));
    const std::string path = dir.File(name.empty() ? "p" + std::to_string(i) + ".bmp" : name);
    TImagingIO::CreateForBitmap(&bmp)->SaveToFile(path);
    return path;
  }
  std::string Broken(const std::string& name) {
    const std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary) << "BM this is no picture at all";
    return path;
  }
  // Runs the event loop until Done or a minute.
  static bool Pump(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // The colour of the middle of image I as held by the store (no load).
  static TRGB HeldColour(TImagingMView& v, int i) {
    EXPECT_TRUE(v.IsHeld(i)) << "image " << i;
    if (!v.IsHeld(i)) return {};
    TIEBitmap* b = v.GetBitmap(i);
    const TRGB c = b->GetPixel24(b->Width() / 2, b->Height() / 2);
    v.ReleaseBitmap(b, false);
    return c;
  }

  platform::testing::TempDir dir;
};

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

// Pages of a DCX file in the colours of First, First + 1, ...
void WritePages(const std::string& path, int first, int pages) {
  platform::TMemoryStream out;
  for (int page = 0; page < pages; ++page) {
    TIEBitmap bmp;
    bmp.Allocate(40, 30, ie24RGB);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) bmp.SetPixel24(x, y, ColourOf(first + page));
    TIOParamsVals p;
    p.DcxImageIndex = page;  // each page goes after the last
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    WriteDcxStream(out, &bmp, p, progress);
    ASSERT_FALSE(aborted);
  }
  out.SaveToFile(path);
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
    bmp.Allocate(c.w, c.h, ie24RGB);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) bmp.SetPixel24(x, y, TRGB{90, 90, 90});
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

// ---- Layout and painting ----

TEST(MViewLayout, ExtentColumnsAndHits) {
  platform::EnsureWidgetApplication();
  struct Case {
    int grid, clientW, images;
    TIEMDisplayMode mode;
    int columns, extentW, extentH;
  } cases[] = {
      {0, 300, 0, mdGrid, 0, 104, 104},                                       // empty: one cell
      {-1, 300, 5, mdGrid, 2, 212, 316},                                      // as many as fit: 2
      {0, 300, 5, mdGrid, 0, 524, 108},                                       // one row
      {3, 300, 7, mdGrid, 3, 316, 316},  {3, 300, 7, mdSingle, 3, 104, 104},  // every image at 0, 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid * 100 + c.images);
    viewtest::FakeHost host;
    host.clientW = host.controlW = c.clientW;
    TImagingMView v;
    v.SetHost(&host);
    v.SetGridWidth(c.grid);
    v.SetDisplayMode(c.mode);
    for (int i = 0; i < c.images; ++i) v.InsertImage(i);
    EXPECT_EQ(v.Columns(), c.columns);
    EXPECT_EQ(v.ExtentWidth(), c.extentW);
    EXPECT_EQ(v.ExtentHeight(), c.extentH);
    if (c.mode == mdSingle) {
      for (int i = 0; i < c.images; ++i) EXPECT_EQ(v.Record(i)->X + v.Record(i)->Y, 0);
    }
    v.SetHost(nullptr);
  }
  viewtest::FakeHost host;
  TImagingMView v;
  v.SetHost(&host);
  v.SetGridWidth(2);
  for (int i = 0; i < 4; ++i) v.InsertImage(i);
  struct Hit {
    int x, y, index;
  } hits[] = {{4, 4, 0}, {103, 103, 0}, {105, 50, -1}, {108, 4, 1}, {50, 110, 2}, {2, 2, -1}};
  for (const Hit& h : hits) EXPECT_EQ(v.ImageAtPos(h.x, h.y), h.index) << h.x << "," << h.y;
  v.SetViewY(50);
  EXPECT_EQ(v.ImageAtPos(50, 62), 2);
  EXPECT_EQ(v.ViewY(), 50);
  v.SetViewY(10000);  // clamped to the extent: 212 - 150
  EXPECT_EQ(v.ViewY(), 62);
  v.SetHost(nullptr);
}

// The wheel and the scroll bars' requests, with the view's own steps and
// with steps set in the bar settings.
TEST(MViewLayout, ScrollInputMovesTheView) {
  platform::EnsureWidgetApplication();
  viewtest::FakeHost host;  // 150 x 150
  TImagingMView v;
  v.SetHost(&host);
  v.SetGridWidth(1);
  for (int i = 0; i < 10; ++i) v.InsertImage(i);  // 1044 high: MaxY 894
  EXPECT_TRUE(host.vShown);
  EXPECT_FALSE(host.hShown);
  int changes = 0;
  v.OnViewChange = [&](platform::TObject*, int) { ++changes; };
  v.MouseWheel(120);  // up at the top: stays, still tells
  EXPECT_EQ(v.ViewY(), 0);
  EXPECT_EQ(changes, 1);
  struct Case {
    int code, line, page, from, want;
  } cases[] = {
      {TImagingView::sbLineDown, -1, -1, 0, 104}, {TImagingView::sbLineUp, -1, -1, 300, 196},
      {TImagingView::sbPageDown, -1, -1, 0, 150}, {TImagingView::sbPageDown, 7, 40, 0, 40},
      {TImagingView::sbLineDown, 7, 40, 0, 7},    {TImagingView::sbBottom, -1, -1, 0, 894},
      {TImagingView::sbTop, -1, -1, 500, 0},      {TImagingView::sbEndScroll, -1, -1, 500, 500}};
  for (const Case& c : cases) {
    v.VScrollBarParams.LineStepCount = c.line;
    v.VScrollBarParams.PageStepCount = c.page;
    v.SetViewY(c.from);
    v.DoScroll(false, c.code, 0);
    EXPECT_EQ(v.ViewY(), c.want) << "code " << c.code << " from " << c.from;
  }
  v.SetScrollBars(ssNone);
  EXPECT_FALSE(host.vShown);
  v.SetHost(nullptr);
}

// Pictures given by ID or as framework bitmaps, and the original size kept
// beside a thumbnail.
TEST_F(MViewTest, PicturesByIdAndOriginalSizes) {
  TImagingMView v;
  v.StoreType = ietThumb;
  v.InsertImage(0);
  v.SetImageID(0, 7);
  int asked = -1;
  v.OnImageIDRequest = [&](platform::TObject*, int id, platform::TBitmap*& bitmap) {
    asked = id;
    static platform::TBitmap b;
    b.SetSize(300, 150);
    bitmap = &b;
  };
  EXPECT_FALSE(v.QueueImageLoad(0, -1));  // served on this thread
  EXPECT_TRUE(v.LoadImageNow(0));
  EXPECT_EQ(asked, 7);
  EXPECT_EQ(v.GetImageOriginalWidth(0), 300);
  EXPECT_EQ(v.GetImageOriginalHeight(0), 150);
  TIEBitmap* held = v.GetBitmap(0);
  EXPECT_EQ(held->Width(), 100);
  EXPECT_EQ(held->Height(), 50);
  v.ReleaseBitmap(held, false);
  v.SetImageOriginalWidth(0, 4000);
  EXPECT_EQ(v.GetImageOriginalWidth(0), 4000);
  v.InsertImage(1);
  v.SetImageOriginalWidth(1, 5);  // no picture: nothing kept
  EXPECT_EQ(v.GetImageOriginalWidth(1), 0);
}

// Pictures are fitted and centred in their cells, enlarged as well.
TEST_F(MViewTest, PicturesAreFittedIntoTheirCells) {
  viewtest::FakeHost host;
  host.clientW = host.controlW = 400;
  TImagingMView v;
  v.SetHost(&host);
  v.SetStyle(iemsFlat);
  v.ThumbnailsBackground = 0x00FF00;  // green
  v.SetGridWidth(3);
  struct Case {
    int w, h, dw, dh;
  } cases[] = {{400, 300, 100, 75}, {10, 10, 100, 100}, {30, 60, 50, 100}};
  for (int i = 0; i < 3; ++i) {
    v.InsertImage(i);
    TIEBitmap bmp;
    bmp.Allocate(cases[i].w, cases[i].h, ie24RGB);
    for (int y = 0; y < cases[i].h; ++y)
      for (int x = 0; x < cases[i].w; ++x) bmp.SetPixel24(x, y, ColourOf(i));
    v.SetImage(i, &bmp);
  }
  for (int pass = 0; pass < 2; ++pass) {  // the second from the display cache
    ASSERT_TRUE(v.PaintBackBuffer());
    const QImage& img = v.BackBufferImage();
    for (int i = 0; i < 3; ++i) {
      const Case& c = cases[i];
      const TIEMImageRecord& r = *v.Record(i);
      EXPECT_TRUE(r.DisplayEntry);
      const int x0 = r.X + (100 - c.dw) / 2, y0 = r.Y + (100 - c.dh) / 2;
      const TRGB want = ColourOf(i);
      const QColor inside(qRgb(want.r, want.g, want.b));
      auto at = [&](int x, int y) { return img.pixelColor(x, y); };
      EXPECT_EQ(at(x0, y0), inside) << i;
      EXPECT_EQ(at(x0 + c.dw - 1, y0 + c.dh - 1), inside) << i;
      if (c.dh < 100) {
        EXPECT_EQ(at(x0, y0 - 1), QColor(0, 255, 0)) << i;
      }
      if (c.dw < 100) {
        EXPECT_EQ(at(x0 - 1, y0), QColor(0, 255, 0)) << i;
      }
    }
  }
  v.SetHost(nullptr);
}

// The wallpaper under the cells, the draw events with their places, what a
// handler draws, and the soft shadow beside the picture.
TEST_F(MViewTest, WallpaperDrawEventsAndShadow) {
  viewtest::FakeHost host;
  TImagingMView v;
  v.SetHost(&host);
  v.SetStyle(iemsFlat);
  v.ThumbnailsBackground = platform::clWhite;
  auto tile = std::make_unique<platform::TBitmap>();
  tile->SetSize(8, 8);
  tile->Canvas().Brush().SetColor(0xFF0000);  // blue
  tile->Canvas().FillRect({0, 0, 8, 8});
  v.SetWallPaper(std::move(tile));
  v.SetWallPaperStyle(iewoTile);
  v.InsertImage(0);
  TIEBitmap bmp;
  bmp.Allocate(100, 50, ie24RGB);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) bmp.SetPixel24(x, y, TRGB{0, 0, 255});
  v.SetImage(0, &bmp);
  std::vector<std::string> calls;
  v.OnBeforeImageDraw = [&](platform::TObject*, int i, int l, int t, platform::TCanvas*) {
    calls.push_back("before " + std::to_string(i) + " " + std::to_string(l) + "," +
                    std::to_string(t));
  };
  v.OnImageDraw = [&](platform::TObject*, int, int l, int t, platform::TCanvas* c) {
    c->Brush().SetColor(0x00FF00);
    c->FillRect({l, t, l + 3, t + 3});
  };
  v.OnImageDraw2 = [&](platform::TObject*, int, int, int, const platform::TRect& r,
                       platform::TCanvas*) {
    calls.push_back("picture " + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
                    std::to_string(r.Right) + "," + std::to_string(r.Bottom));
  };
  ASSERT_TRUE(v.PaintBackBuffer());
  EXPECT_EQ(calls, (std::vector<std::string>{"before 0 4,4", "picture 4,29,104,79"}));
  const QImage& img = v.BackBufferImage();
  EXPECT_EQ(img.pixelColor(1, 1), QColor(0, 0, 255));        // the wallpaper
  EXPECT_EQ(img.pixelColor(5, 5), QColor(0, 255, 0));        // the handler's drawing
  EXPECT_EQ(img.pixelColor(54, 54), QColor(255, 0, 0));      // the picture
  EXPECT_EQ(img.pixelColor(54, 20), QColor(255, 255, 255));  // the cell
  // With a shadow the picture gives room to it, right and below.
  v.SoftShadow.Enabled = true;
  v.Update();
  ASSERT_TRUE(v.PaintBackBuffer());
  const platform::TRect r = v.Record(0)->ImageRect;
  EXPECT_LT(r.Width(), 100);
  EXPECT_GT(r.Width(), 70);
  const QColor shade = v.BackBufferImage().pixelColor(4 + r.Right + 1, 29 + (r.Top + r.Bottom) / 2);
  EXPECT_LT(shade.red(), 250);
  EXPECT_EQ(shade.red(), shade.blue());  // grey, not the picture's red
  v.SetHost(nullptr);
}

// The chessboard's squares take the size set, in the cells and around them;
// the gradient runs down to blue; a change of the screen's colours repaints
// unless the main window realized them without change.
TEST_F(MViewTest, ChessboardGradientAndColourChanges) {
  viewtest::FakeHost host;
  TImagingMView v;
  v.SetHost(&host);
  v.SetStyle(iemsFlat);
  v.InsertImage(0);  // no picture: the cell shows its background only
  v.SetThumbnailsBackgroundStyle(iebsChessboard);
  v.ThumbnailsBackground = 0x1E140A;  // red 10, green 20, blue 30
  const QColor colour(10, 20, 30), complement(245, 235, 225);
  for (int size : {16, 10}) {
    SCOPED_TRACE(size);
    if (size != 16) v.SetChessboardStyle(size, platform::bsSolid);
    EXPECT_EQ(v.ChessboardSize(), size);
    ASSERT_TRUE(v.PaintBackBuffer());
    const QImage& img = v.BackBufferImage();
    const int l = v.Record(0)->X, t = v.Record(0)->Y;
    EXPECT_EQ(img.pixelColor(l, t), colour);
    EXPECT_EQ(img.pixelColor(l + size - 1, t + size - 1), colour);
    EXPECT_EQ(img.pixelColor(l + size, t), complement);
    EXPECT_EQ(img.pixelColor(l, t + size), complement);
    EXPECT_EQ(img.pixelColor(l + size, t + size), colour);
  }
  v.SetBackgroundStyle(iebsGradient);
  v.SetBackground(platform::clWhite);
  ASSERT_TRUE(v.PaintBackBuffer());
  const QColor top = v.BackBufferImage().pixelColor(140, 0),
               bottom = v.BackBufferImage().pixelColor(140, 149);
  EXPECT_GT(top.red(), 240);
  EXPECT_LT(bottom.red(), 15);
  EXPECT_GT(bottom.blue(), 240);

  platform::TForm* mainForm = platform::Application.MainForm();
  platform::TForm form;
  for (bool withMain : {false, true}) {
    platform::Application.SetMainForm(withMain ? &form : nullptr);
    const int before = host.invalidations;
    EXPECT_TRUE(v.PaletteChanged(true));
    EXPECT_EQ(host.invalidations - before, withMain ? 0 : 1) << withMain;
  }
  platform::Application.SetMainForm(mainForm);
  v.SetHost(nullptr);
}

// A metafile is drawn at the cell's width, loaded at once or in the
// background, and keeps what it leaves unpainted transparent.
TEST_F(MViewTest, MetafilesAreDrawnAtTheCellsWidth) {
  platform::testing::TWmfWriter w;
  w.SetWindowOrg(0, 0);
  w.SetWindowExt(400, 300);
  w.NullPen();
  w.SolidBrush(0x0000FF);  // red
  w.Rectangle(0, 0, 200, 150);
  const std::vector<uint8_t> bytes = w.Bytes(96, 0, 0, 400, 300);
  const std::string path = dir.File("drawing.WMF");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  for (bool background : {false, true}) {
    SCOPED_TRACE(background);
    viewtest::FakeHost host;
    TImagingMView v;
    v.SetHost(&host);
    v.SetThumbWidth(120);
    v.InsertImage(0);
    v.SetImageFileName(0, path);
    if (background) {
      ASSERT_TRUE(v.QueueImageLoad(0, -1));
      ASSERT_TRUE(Pump([&] { return v.IsHeld(0); }));
    } else {
      ASSERT_TRUE(v.LoadImageNow(0));
    }
    TIEBitmap* held = v.GetBitmap(0);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->Width(), 120);
    EXPECT_EQ(held->Height(), 90);
    EXPECT_EQ(held->GetPixel24(20, 20), (TRGB{0, 0, 255}));
    ASSERT_TRUE(held->HasAlphaChannel());
    EXPECT_EQ(held->GetAlphaChannel()->GetPixel8(20, 20), 255);
    EXPECT_EQ(held->GetAlphaChannel()->GetPixel8(100, 20), 0);
    v.ReleaseBitmap(held, false);
    v.SetHost(nullptr);
  }
}

// Pictures read on the GUI thread follow the multi-image component's
// resolution setting: a picture of 200 x 100 dots per inch is made square.
TEST_F(MViewTest, SynchronousLoadsFollowTheResolutionSetting) {
  TIEBitmap bmp;
  bmp.Allocate(40, 30, ie24RGB);
  auto io = TImagingIO::CreateForBitmap(&bmp);
  io->Params().SetDpiX(200);
  io->Params().SetDpiY(100);
  const std::string path = dir.File("dpi.bmp");
  io->SaveToFile(path);
  for (bool adjust : {false, true}) {
    SCOPED_TRACE(adjust);
    TImagingMView v;
    v.InsertImage(0);
    v.SetImageFileName(0, path);
    v.GetMIO()->AutoAdjustDPI = adjust;
    ASSERT_TRUE(v.LoadImageNow(0));
    TIEBitmap* held = v.GetBitmap(0);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->Width(), 40);
    EXPECT_EQ(held->Height(), adjust ? 60 : 30);
    v.ReleaseBitmap(held, false);
  }
}

// Pictures read on the GUI thread, whole files and frames, report their
// progress through OnIOProgress; background loads report none.
TEST_F(MViewTest, SynchronousLoadsReportProgressThroughOnIOProgress) {
  const std::string pages = dir.File("pages.dcx");
  WritePages(pages, 0, 2);
  const std::string names[] = {Picture(0, 300, 200), pages + "::1"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TImagingMView v;
    std::vector<int> seen;
    v.OnIOProgress = [&](platform::TObject*, int percent) { seen.push_back(percent); };
    v.InsertImage(0);
    v.SetImageFileName(0, name);
    ASSERT_TRUE(v.LoadImageNow(0));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  }
  TImagingMView v;
  int calls = 0;
  v.OnIOProgress = [&](platform::TObject*, int) { ++calls; };
  v.InsertImage(0);
  v.SetImageFileName(0, Picture(1, 300, 200));
  ASSERT_TRUE(v.QueueImageLoad(0, -1));
  ASSERT_TRUE(Pump([&] { return !v.PendingLoads() && v.IsHeld(0); }));
  EXPECT_EQ(calls, 0);
}

TEST(MViewPaint, CaptionsLoseCharactersAtTheChosenSide) {
  platform::EnsureWidgetApplication();
  const QFontMetrics fm{QFont()};
  // Each text that is cut is longer than its room in any face, also where
  // the machine's is one of fixed width, whose dots take a letter's room.
  struct Case {
    const char* text;
    int side;
    const char* fits;  // the width allowed is this text's
    const char* want;
  } cases[] = {{"MMMMMMMMMM", 1, "...MMMMMM", "...MMMMMM"},
               {"MMMMMMMM", 0, "MMMM...", "MMMM..."},
               {"MMMMMM", 0, "MMMMMM", "MMMMMM"},
               {"MM", 1, "", "...M"},
               {"MM", 0, "", "MM"}};
  for (const Case& c : cases)
    EXPECT_EQ(FitCaption(c.text, fm, fm.horizontalAdvance(c.fits), c.side).toStdString(), c.want)
        << c.text << " " << c.fits;
}

// The grid as the user sees it: loads started by painting, inserts and
// deletes while they run, every cell showing its own picture and the broken
// one the mark; far pictures are dropped and their cells still drawn.
TEST_F(MViewTest, EveryCellShowsItsOwnPictureAfterLoadingInThePaint) {
  const QColor iconColour(200, 40, 40);
  platform::testing::TempDir desktopDir;
  platform::testing::WriteIconTheme(desktopDir.Path(), "default", "",
                                    {{"32x32/mimetypes", 32, "image-x-generic", iconColour}});
  platform::testing::ScopedIconData desktop(desktopDir.Path());
  viewtest::FakeHost host;
  host.clientW = host.controlW = 440;
  host.clientH = host.controlH = 330;
  TImagingMView v;
  v.SetHost(&host);
  v.SetStyle(iemsFlat);
  v.SetGridWidth(4);
  v.ThreadPoolSize = 3;
  const int n = 12;
  for (int i = 0; i < n; ++i) {
    v.InsertImage(i);
    v.SetImageFileName(i, i == 6 ? Broken("broken.bmp") : Picture(i));
  }
  ASSERT_TRUE(v.PaintBackBuffer());
  EXPECT_GT(v.PendingLoads() + (v.IsHeld(0) ? 1 : 0), 0);
  v.DeleteImage(1);
  v.InsertImage(3);
  v.SetImageFileName(3, Picture(30));
  int shown = 0;
  v.OnAllDisplayed = [&](platform::TObject*) { ++shown; };
  ASSERT_TRUE(Pump([&] {
    v.PaintBackBuffer();
    return shown > 0;
  }));
  const std::vector<int> expected = {0, 2, 3, 30, 4, 5, 6, 7, 8, 9, 10, 11};
  const QImage& img = v.BackBufferImage();
  for (int i = 0; i < n; ++i) {
    const TIEMImageRecord& r = *v.Record(i);
    const QColor c = img.pixelColor(r.X + 50, r.Y + 50);
    if (expected[i] == 6) {
      const QColor corner = img.pixelColor(r.X + 2, r.Y + 2);
      EXPECT_EQ(c, iconColour) << "the file's icon";
      EXPECT_NE(corner, c);
    } else {
      const TRGB want = ColourOf(expected[i]);
      EXPECT_EQ(c, QColor(want.r, want.g, want.b)) << "cell " << i;
    }
  }
  EXPECT_EQ(shown, 1);
  v.PaintBackBuffer();
  EXPECT_EQ(shown, 1);  // once per change to all shown
  v.SetHost(nullptr);
}

// The processing component works on the selected picture and follows the
// selection; with none selected it holds no picture of the grid.
TEST_F(MViewTest, ProcessingWorksOnTheSelectedPicture) {
  TImagingMView v;
  int progressCalls = 0;
  v.SetOnProgress([&](platform::TObject*, int) { ++progressCalls; });
  for (int i = 0; i < 3; ++i) {
    TIEBitmap bmp;
    bmp.Allocate(10 + i, 8, ie24RGB);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10 + i; ++x) bmp.SetPixel24(x, y, ColourOf(i));
    v.InsertImage(i);
    v.SetImage(i, &bmp);
  }
  TImagingProc* proc = v.GetProc();
  EXPECT_EQ(v.SelectedImage(), 0);
  EXPECT_EQ(proc->IEBitmap()->Width(), 10);
  EXPECT_TRUE(proc->OnProgress);
  const TRGB red{0, 0, 255}, green{0, 255, 0};
  proc->Fill(red);
  v.SetSelectedImage(2);
  EXPECT_EQ(v.GetProc(), proc);
  EXPECT_EQ(proc->IEBitmap()->Width(), 12);
  proc->Fill(green);
  const TRGB want[] = {red, ColourOf(1), green};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(HeldColour(v, i), want[i]) << i;
  // Deleting the selected picture hands the next one over; deselecting
  // leaves the component without one of the grid's pictures.
  v.DeleteImage(2);
  EXPECT_EQ(proc->IEBitmap()->Width(), 11);
  v.DeselectAll();
  EXPECT_EQ(proc->IEBitmap()->Width(), 0);
  proc->Fill(green);
  EXPECT_EQ(HeldColour(v, 1), ColourOf(1));
  // A handler set later reaches the component too.
  v.SetOnFinishWork([](platform::TObject*) {});
  EXPECT_TRUE(proc->OnFinishWork);
  EXPECT_EQ(v.GetProc()->IEBitmap()->Width(), 10);
}

// ---- Selection, mouse and keys ----

class MViewSelect : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::EnsureWidgetApplication(); }
  void SetUp() override {
    host.clientW = host.controlW = 420;
    host.clientH = host.controlH = 1000;
    v.SetHost(&host);
    v.SetGridWidth(4);
    for (int i = 0; i < 16; ++i) v.InsertImage(i);
    v.OnImageSelect = [&](platform::TObject*, int i) { events.push_back(i); };
    v.OnImageDeselect = [&](platform::TObject*, int i) { events.push_back(-1 - i); };
  }
  void TearDown() override { v.SetHost(nullptr); }
  // Centre of the cell of image I.
  int X(int i) { return v.Record(i)->X + 50 - v.ViewX(); }
  int Y(int i) { return v.Record(i)->Y + 50 - v.ViewY(); }
  void Click(int i, uint16_t shift = 0) {
    v.MouseDown(iembLeft, shift, X(i), Y(i));
    v.MouseUp(iembLeft, shift, X(i), Y(i));
  }
  std::vector<int> Selected() {
    std::vector<int> s = v.MultiSelectedImages();
    std::sort(s.begin(), s.end());
    return s;
  }
  viewtest::FakeHost host;
  TImagingMView v;
  std::vector<int> events;
};

TEST_F(MViewSelect, ShiftRangesRegionsAndCtrlToggles) {
  v.SetEnableMultiSelect(true);
  Click(2);
  Click(7, iessShift);
  EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4, 5, 6, 7}));
  v.MultiSelectionOptions = iemoRegion;
  Click(1);
  Click(10, iessShift);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 5, 6, 9, 10}));
  // A click on a member keeps the multi-selection until release.
  v.MouseDown(iembLeft, 0, X(5), Y(5));
  EXPECT_EQ(Selected().size(), 6u);
  v.MouseUp(iembLeft, 0, X(5), Y(5));
  EXPECT_EQ(Selected(), (std::vector<int>{5}));
  EXPECT_EQ(v.SelectedImage(), 5);
  // Ctrl+click on the only selected picture: none left, unless it must stay.
  Click(5, iessCtrl);
  EXPECT_EQ(v.SelectedImage(), -1);
  EXPECT_TRUE(Selected().empty());
  v.MultiSelectionOptions = iemoLeaveOneSelected;
  Click(5);
  Click(5, iessCtrl);
  EXPECT_EQ(Selected(), (std::vector<int>{5}));
  Click(8, iessCtrl);
  EXPECT_EQ(Selected(), (std::vector<int>{5, 8}));
}

TEST_F(MViewSelect, KeysDragsDoubleClicksAndProgramCalls) {
  struct Case {
    uint16_t key;
    int from, want;
  } keys[] = {{39, -1, 0}, {40, -1, 3}, {40, 5, 9}, {38, 5, 1}, {37, 5, 4},
              {36, 9, 0},  {35, 2, 15}, {38, 1, 1}, {37, 0, 0}, {39, 15, 15}};
  for (const Case& k : keys) {
    v.DeselectAll();
    if (k.from >= 0) v.SetSelectedImage(k.from);
    EXPECT_TRUE(v.KeyDown(k.key, 0));
    EXPECT_EQ(v.SelectedImage(), k.want) << "key " << k.key << " from " << k.from;
  }
  EXPECT_FALSE(v.KeyDown('A', 0));
  // Without mkiMoveSelected the keys move nothing.
  v.SetKeyInteract(0);
  v.SetSelectedImage(5);
  EXPECT_FALSE(v.KeyDown(39, 0));
  EXPECT_EQ(v.SelectedImage(), 5);
  v.SetKeyInteract(mkiMoveSelected);
  // Program calls fire no selection events; the user's do.
  events.clear();
  v.SetSelectedImage(3);
  v.DeselectAll();
  EXPECT_TRUE(events.empty());
  Click(2);
  EXPECT_EQ(events, std::vector<int>{2});
  // The press that follows a double click changes nothing.
  v.DoubleClick();
  v.MouseDown(iembLeft, 0, X(6), Y(6));
  v.MouseUp(iembLeft, 0, X(6), Y(6));
  EXPECT_EQ(v.SelectedImage(), 2);
  // Dragging with mmiScroll moves the view; a still click selects on release.
  host.clientH = host.controlH = 150;
  v.UpdateView(false);
  v.SetMouseInteract(mmiScroll);
  v.MouseDown(iembLeft, 0, 50, 120);
  v.MouseMove(iessLeft, 50, 80);
  EXPECT_EQ(v.ViewY(), 40);
  v.MouseUp(iembLeft, 0, 50, 60);
  EXPECT_EQ(v.ViewY(), 60);
  EXPECT_EQ(v.SelectedImage(), 2);
  v.MouseDown(iembLeft, 0, X(4), Y(4));
  v.MouseUp(iembLeft, 0, X(4), Y(4));
  EXPECT_EQ(v.SelectedImage(), 4);
}

TEST_F(MViewSelect, DeletingKeepsTheSelectedPicture) {
  struct Case {
    int selected, deleted, want;
  } cases[] = {{15, 15, 14}, {5, 2, 4}, {5, 8, 5}, {5, 5, 5}, {0, 0, 0}};
  for (const Case& c : cases) {
    while (v.GetImageCount() < 16) v.InsertImage(v.GetImageCount());
    v.SetSelectedImage(c.selected);
    EXPECT_TRUE(v.DeleteImage(c.deleted));
    EXPECT_EQ(v.SelectedImage(), c.want) << c.selected << " " << c.deleted;
    EXPECT_EQ(v.GetChangeKind(), 0);
  }
  EXPECT_FALSE(v.DeleteImage(99));
}

// ---- Play mode ----

TEST_F(MViewTest, PlayModeLoopsWithDelaysAndRestoresTheGrid) {
  viewtest::FakeHost host;
  TImagingMView v;
  v.SetHost(&host);
  v.SetGridWidth(2);
  std::vector<int> frames;
  v.OnPlayFrame = [&](platform::TObject*, int i) { frames.push_back(i); };
  v.SetPlaying(true);  // empty: nothing to show, no timer
  EXPECT_TRUE(frames.empty());
  v.SetPlaying(false);
  for (int i = 0; i < 3; ++i) {
    v.InsertImage(i);
    TIEBitmap bmp;
    bmp.Allocate(8, 8, ie24RGB);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) bmp.SetPixel24(x, y, ColourOf(i));
    v.SetImage(i, &bmp);
    v.SetImageDelayTime(i, i == 1 ? 0 : 30);
  }
  v.SetSelectedImage(1);
  v.SetPlaying(true);
  EXPECT_EQ(v.DisplayMode(), mdSingle);
  EXPECT_EQ(v.SelectedImage(), -1);
  v.SetSelectedImage(2);  // ignored while playing
  EXPECT_EQ(v.SelectedImage(), -1);
  // The frame shown fills the control.
  const TRGB c0 = ColourOf(0);
  EXPECT_EQ(v.BackBufferImage().pixelColor(75, 75), QColor(c0.r, c0.g, c0.b));
  ASSERT_TRUE(Pump([&] { return frames.size() >= 7; }));
  v.SetPlaying(false);
  EXPECT_EQ(std::vector<int>(frames.begin(), frames.begin() + 7),
            (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
  EXPECT_EQ(v.DisplayMode(), mdGrid);
  EXPECT_EQ(v.SelectedImage(), 1);
  v.SetHost(nullptr);
}

// The grid keeps a transition-effects object from its creation on, and a
// transition effect set on it is only kept: play mode cuts from picture to
// picture and starts no transition.
TEST_F(MViewTest, PlayModeCutsWithATransitionEffectSet) {
  viewtest::FakeHost host;
  TImagingMView v;
  ASSERT_NE(v.TransitionEffects(), nullptr);
  EXPECT_EQ(v.TransitionEffect, iettNone);
  EXPECT_EQ(v.TransitionDuration, 1000);
  v.SetHost(&host);
  for (int i = 0; i < 2; ++i) {
    v.InsertImage(i);
    TIEBitmap bmp;
    bmp.Allocate(8, 8, ie24RGB);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) bmp.SetPixel24(x, y, i ? TRGB{0, 0, 0} : TRGB{255, 255, 255});
    v.SetImage(i, &bmp);
    v.SetImageDelayTime(i, 5000);
  }
  v.TransitionEffect = iettCrossDissolve;
  v.TransitionDuration = 400;
  v.SetPlaying(true);
  EXPECT_EQ(v.BackBufferImage().pixelColor(75, 75), QColor(255, 255, 255));
  v.PlayFrame();  // the next picture, at once
  EXPECT_FALSE(v.TransitionEffects()->Running());
  EXPECT_EQ(v.BackBufferImage().pixelColor(75, 75), QColor(0, 0, 0));
  v.SetPlaying(false);
  v.SetHost(nullptr);
}

// The grid in its window: painted there, clicked, keyed and wheeled.
TEST_F(MViewTest, WidgetShowsTheGridAndPassesTheUsersInput) {
  TImagingMView v;
  TImagingMViewWidget w(&v);
  w.resize(330, 240);
  w.show();
  v.SetGridWidth(-1);
  for (int i = 0; i < 12; ++i) {
    v.InsertImage(i);
    TIEBitmap bmp;
    bmp.Allocate(20, 20, ie24RGB);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) bmp.SetPixel24(x, y, ColourOf(i));
    v.SetImage(i, &bmp);
  }
  EXPECT_EQ(v.Columns(), (w.viewport()->width() - 4) / 104);
  EXPECT_TRUE(w.verticalScrollBar()->isVisible() ||
              w.verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn);
  const QImage shot = w.viewport()->grab().toImage();
  const TRGB c1 = ColourOf(1);
  EXPECT_EQ(shot.pixelColor(v.Record(1)->X + 50, v.Record(1)->Y + 50), QColor(c1.r, c1.g, c1.b));
  const QPointF at(v.Record(1)->X + 50, v.Record(1)->Y + 50);
  for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(t, at, w.viewport()->mapToGlobal(at), Qt::LeftButton,
                  t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w.viewport(), &e);
  }
  EXPECT_EQ(v.SelectedImage(), 1);
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(&w, &right);
  EXPECT_EQ(v.SelectedImage(), 2);
  QWheelEvent wheel(at, w.viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(w.viewport(), &wheel);
  EXPECT_GT(v.ViewY(), 0);  // a row down, or to the end of a shorter grid
  EXPECT_LE(v.ViewY(), 108);
  QWheelEvent up(at, w.viewport()->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(w.viewport(), &up);
  EXPECT_EQ(v.ViewY(), 0);
}

// Flat bars lose their bevels on the window showing the grid, also on one
// attached later, and come back after the next update.
TEST_F(MViewTest, FlatScrollBarsReachTheWindow) {
  TImagingMView v;
  v.SetGridWidth(-1);
  for (int i = 0; i < 12; ++i) v.InsertImage(i);
  v.SetFlatScrollBars(true);
  for (bool flat : {true, false, true}) {
    SCOPED_TRACE(flat);
    v.SetFlatScrollBars(flat);
    TImagingMViewWidget w(&v);
    w.resize(200, 150);
    w.show();
    EXPECT_EQ(w.verticalScrollBar()->styleSheet().isEmpty(), !flat);
    v.SetFlatScrollBars(!flat);
    EXPECT_EQ(w.horizontalScrollBar()->styleSheet().isEmpty(), flat);
    EXPECT_EQ(w.verticalScrollBar()->styleSheet().isEmpty(), flat);
    v.Update();
    EXPECT_TRUE(w.verticalScrollBar()->isVisible() ||
                w.verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn);
  }
}

}  // namespace
