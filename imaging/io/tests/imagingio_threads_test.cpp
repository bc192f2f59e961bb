// Loads and saves on worker threads: same results as on the caller's thread,
// events on the component's own thread, one operation after another,
// cancelling, and the component's end.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "TestFormat.h"
#include "imaging/formats/tests/JpegCrafted.h"
#include "imaging/io/imagingio.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/TestMaterial.h"

using namespace imaging;
namespace fs = std::filesystem;

namespace {

// A format whose reader waits at a gate the test opens, so a test can hold
// an operation on its worker thread. The reader gives up when the abort flag
// rises, and raises when the file says "FAIL".
constexpr int kGateType = 201;

struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int entered = 0;
  std::vector<std::string> order;  // the files read, in reading order
  std::function<void()> inside;    // run by the reader once it is inside
  void Open() {
    std::lock_guard<std::mutex> l(m);
    open = true;
    cv.notify_all();
  }
  void WaitEntered(int n) {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return entered >= n; });
  }
};
Gate* gGate = nullptr;

void GateRead(platform::TStream& s, TIEBitmap* bitmap, TIOParamsVals& params,
              TIEProgressRecord& progress, bool) {
  char text[16] = {};
  s.Read(text, sizeof text - 1);
  {
    std::unique_lock<std::mutex> l(gGate->m);
    gGate->order.push_back(text);
    ++gGate->entered;
    gGate->cv.notify_all();
  }
  if (gGate->inside) gGate->inside();
  {
    std::unique_lock<std::mutex> l(gGate->m);
    while (!gGate->open && !progress.Aborted()) gGate->cv.wait_for(l, std::chrono::milliseconds(2));
  }
  if (progress.Aborted()) return;
  if (std::string(text) == "FAIL") throw platform::EReadError("broken on purpose");
  bitmap->Allocate(2, 2, ie24RGB);
  params.Width = params.Height = 2;
}

bool GateTest(platform::TStream& s, int) {
  char m[4] = {};
  return s.Read(m, 4) == 4 && std::memcmp(m, "GATE", 4) == 0;
}

class AsyncIOTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::EnsureWidgetApplication(); }

  void SetUp() override {
    InitializeImageIO();
    qpx::Register();
    auto e = std::make_unique<TIEFileFormatInfo>();
    e->FileType = kGateType;
    e->Extensions = "GATE";
    e->Reader = GateRead;
    e->ContentTest = GateTest;
    RegisterFileFormat(std::move(e));
    gGate = &gate;
  }
  void TearDown() override {
    gate.Open();
    FinalizeImageIO();
    InitializeImageIO();
    gGate = nullptr;
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(bytes.data(), bytes.size());
    return (dir / name).string();
  }
  // An asynchronous component on a bitmap of the test's, counting its events
  // and noting the threads they came on.
  std::unique_ptr<TImagingIO> AsyncOn(TIEBitmap& bitmap) {
    auto io = TImagingIO::CreateForBitmap(&bitmap);
    io->AsyncMode = true;
    io->OnFinishWork = [this](platform::TObject*) {
      ++finished;
      eventThreads.push_back(std::this_thread::get_id());
    };
    io->OnProgress = [this](platform::TObject*, int) {
      eventThreads.push_back(std::this_thread::get_id());
    };
    return io;
  }
  // Runs the event loop until Done or a minute.
  static bool Pump(const std::function<bool()>& done) { return platform::testing::PumpUntil(done); }

  // Opens the gate from another thread a little later, noting that it did.
  std::thread OpenLater(std::atomic<bool>& opened) {
    return std::thread([this, &opened] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      opened = true;
      gate.Open();
    });
  }

  Gate gate;
  platform::testing::TempDir temp;
  fs::path dir{temp.Path()};
  int finished = 0;
  std::vector<std::thread::id> eventThreads;
};

std::string ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The bytes of the pixels, without the rows' padding.
std::vector<uint8_t> Pixels(TIEBitmap& b) {
  const size_t n = (size_t(b.Width()) * b.BitCount() + 7) / 8;
  std::vector<uint8_t> v;
  for (int y = 0; y < b.Height(); ++y) v.insert(v.end(), b.GetScanline(y), b.GetScanline(y) + n);
  return v;
}

}  // namespace

TEST_F(AsyncIOTest, RealFilesLoadAndSaveAsOnTheCallersThread) {
  using platform::testing::MaterialDir;
  const std::string jpegs = MaterialDir("golang-1.19-src", "usr/share/go-1.19/src/image/testdata");
  QP_REQUIRE_MATERIAL(jpegs, "golang-1.19-src");
  const std::string pngs =
      MaterialDir("libsixel-examples", "usr/share/doc/libsixel-examples/examples/images/pngsuite");
  QP_REQUIRE_MATERIAL(pngs, "libsixel-examples");
  const std::string bmps =
      MaterialDir("golang-golang-x-image-dev", "usr/share/gocode/src/golang.org/x/image/testdata");
  QP_REQUIRE_MATERIAL(bmps, "golang-golang-x-image-dev");
  const std::vector<std::string> files = {jpegs + "/video-001.progressive.jpeg",
                                          jpegs + "/video-005.gray.q50.jpeg",
                                          jpegs + "/video-001.interlaced.gif",
                                          pngs + "/basic/basn6a08.png",
                                          pngs + "/interlacing/basi3p04.png",
                                          bmps + "/yellow_rose-small-v5.bmp",
                                          bmps + "/colormap.bmp"};
  const auto me = std::this_thread::get_id();
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // Fresh components: saving choices a load brings stay for the next save.
    TIEBitmap target;
    auto async = AsyncOn(target);
    TImagingIO sync;
    sync.LoadFromFile(file);
    ASSERT_FALSE(sync.Aborting);

    const int before = finished;
    eventThreads.clear();
    async->LoadFromFile(file);
    // The call returned before any event: they wait for the event loop.
    EXPECT_EQ(finished, before);
    ASSERT_TRUE(Pump([&] { return finished == before + 1; }));
    EXPECT_EQ(async->ThreadCount(), 0);
    ASSERT_FALSE(async->Aborting);
    EXPECT_EQ(target.Width(), sync.TargetBitmap()->Width());
    EXPECT_EQ(target.PixelFormat(), sync.TargetBitmap()->PixelFormat());
    EXPECT_EQ(Pixels(target), Pixels(*sync.TargetBitmap()));
    EXPECT_EQ(target.HasAlphaChannel(), sync.TargetBitmap()->HasAlphaChannel());
    EXPECT_EQ(async->Params().FileType, sync.Params().FileType);
    EXPECT_EQ(async->Params().DpiX, sync.Params().DpiX);
    for (auto id : eventThreads) EXPECT_EQ(id, me);

    // Saved on the worker, the file is the one the caller's thread writes.
    const std::string a = (dir / "async.png").string(), s = (dir / "sync.png").string();
    sync.SaveToFile(s);
    async->SaveToFile(a);
    ASSERT_TRUE(Pump([&] { return finished == before + 2; }));
    ASSERT_FALSE(async->Aborting);
    EXPECT_EQ(ReadFile(a), ReadFile(s));
  }
}

TEST_F(AsyncIOTest, OperationsRunOneAfterAnotherInTheOrderAsked) {
  TIEBitmap target;
  auto io = AsyncOn(target);
  const std::string a = Write("a.gate", "GATEa"), b = Write("b.gate", "GATEb"),
                    c = Write("c.gate", "GATEc");
  io->LoadFromFile(a);
  io->LoadFromFile(b);
  io->LoadFromFile(c);
  gate.WaitEntered(1);
  // All three are listed; only the first is inside its reader.
  EXPECT_EQ(io->ThreadCount(), 3);
  EXPECT_FALSE(io->IsInsideIOThread());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(gate.entered, 1);
  gate.Open();
  io->WaitThreads(false);
  EXPECT_EQ(io->ThreadCount(), 0);
  EXPECT_EQ(gate.order, (std::vector<std::string>{"GATEa", "GATEb", "GATEc"}));
  EXPECT_FALSE(io->Aborting);
  ASSERT_TRUE(Pump([&] { return finished == 3; }));
}

TEST_F(AsyncIOTest, NestedOperationsOfAWorkerRunOnItsThread) {
  TIEBitmap target;
  auto io = AsyncOn(target);
  int threads = -1;
  bool inside = false;
  gate.inside = [&] {
    threads = io->ThreadCount();
    inside = io->IsInsideIOThread();
  };
  gate.Open();
  // The buffer load goes through the stream loads: all on one worker.
  static const char kData[] = "GATEx";
  io->LoadFromBuffer(kData, 5, 0);
  io->WaitThreads(false);
  EXPECT_EQ(threads, 1);
  EXPECT_TRUE(inside);
  EXPECT_EQ(target.Width(), 2);
  ASSERT_TRUE(Pump([&] { return finished == 1; }));
}

TEST_F(AsyncIOTest, WaitThreadsWithAbortStopsTheRunningAndDropsTheWaiting) {
  TIEBitmap target;
  auto io = AsyncOn(target);
  io->LoadFromFile(Write("a.gate", "GATEa"));
  io->LoadFromFile(Write("b.gate", "GATEb"));
  gate.WaitEntered(1);
  io->WaitThreads(true);
  EXPECT_EQ(io->ThreadCount(), 0);
  EXPECT_TRUE(io->Aborting);
  EXPECT_EQ(gate.order, std::vector<std::string>{"GATEa"});  // b never read
  // Both still end with their finish event.
  ASSERT_TRUE(Pump([&] { return finished == 2; }));
  // The component goes on working afterwards.
  gate.Open();
  io->LoadFromFile(Write("c.gate", "GATEc"));
  io->WaitThreads(false);
  EXPECT_FALSE(io->Aborting);
}

// A progressive JPEG is read whole, all its scans, before its first row
// comes out: a Cancel then is heard between the steps of that reading, as
// the source loader cancels (the abort flag raised, the worker waited for).
// The stream holds on at a read halfway through the scans until the flag
// is up; nothing more of it is read afterwards.
TEST_F(AsyncIOTest, ACancelIsHeardBetweenTheScansOfAProgressiveJpeg) {
  struct HoldsUntilCancelled : platform::TMemoryStream {
    TImagingIO* io = nullptr;
    int64_t holdAt = 0;
    std::atomic<bool> held{false};
    int readsAfter = 0;
    int64_t Read(void* buffer, int64_t count) override {
      if (held) {
        ++readsAfter;
      } else if (Position() >= holdAt) {
        held = true;
        while (!io->Aborting) std::this_thread::yield();
      }
      return TMemoryStream::Read(buffer, count);
    }
  };
  // 90 scans of 7.7 KB appended, each over every block of the luma: some
  // 700 KB, all of it read when no Cancel comes (the luma in 96 scans, below
  // the most the reader reads).
  const jpegcrafted::Bytes file =
      jpegcrafted::WithAppendedScans(jpegcrafted::CodecFile(512, 512, 3, -1), 90, 10);
  TIEBitmap target;
  auto io = AsyncOn(target);
  HoldsUntilCancelled s;
  s.Write(file.data(), int64_t(file.size()));
  s.SetPosition(0);
  s.io = io.get();
  s.holdAt = int64_t(file.size()) / 4;
  io->LoadFromStream(s);
  while (!s.held && io->ThreadCount() > 0) std::this_thread::yield();
  ASSERT_TRUE(s.held);
  io->WaitThreads(true);
  EXPECT_TRUE(io->Aborting);
  EXPECT_EQ(s.readsAfter, 0);
  EXPECT_LT(s.Position(), int64_t(file.size()) / 2);
  ASSERT_TRUE(Pump([&] { return finished == 1; }));
}

TEST_F(AsyncIOTest, ARaisingOperationSetsAbortingAndLeavesTheListEmpty) {
  TIEBitmap target;
  auto io = AsyncOn(target);
  gate.Open();
  io->LoadFromFileFormat(Write("f.gate", "FAIL"), kGateType);
  io->WaitThreads(false);
  EXPECT_TRUE(io->Aborting);
  EXPECT_EQ(io->ThreadCount(), 0);
}

TEST_F(AsyncIOTest, CallersThreadWorkWaitsForTheWorkers) {
  TIEBitmap target;
  auto io = AsyncOn(target);
  io->LoadFromFile(Write("a.gate", "GATEa"));
  gate.WaitEntered(1);
  std::atomic<bool> opened{false};
  std::thread opener = OpenLater(opened);
  // A parameters read runs here, after the worker's load.
  io->ParamsFromFile(Write("p.qpx", std::string("QPX1\x02\x00\x01\x00\x60\x00\x60\x00", 12)));
  EXPECT_TRUE(opened);
  EXPECT_EQ(io->Params().Width, 2);
  opener.join();
}

TEST_F(AsyncIOTest, DestroyingTheComponentWaitsAndDropsItsPendingEvents) {
  TIEBitmap target;
  auto io = AsyncOn(target);
  io->LoadFromFile(Write("a.gate", "GATEa"));
  gate.WaitEntered(1);
  std::atomic<bool> opened{false};
  std::thread opener = OpenLater(opened);
  io.reset();
  EXPECT_TRUE(opened);
  EXPECT_EQ(target.Width(), 2);  // the load had finished
  opener.join();
  // Its finish event was posted but goes with the component.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(finished, 0);
}

TEST_F(AsyncIOTest, AttachedViewHearsOnItsOwnThreadAndStopsWorkersWhenItGoes) {
  auto view = std::make_unique<qpx::FakeView>();
  TImagingIO io;
  io.SetAttachedImaging(view.get());
  io.AsyncMode = true;
  gate.Open();
  io.LoadFromFile(Write(
      "v.qpx", std::string("QPX1\x03\x00\x02\x00\x78\x00\x3c\x00", 12) + std::string(18, '\x7f')));
  io.WaitThreads(false);
  EXPECT_EQ(view->bitmap.Width(), 3);
  // Nothing reached the view from the worker.
  EXPECT_EQ(view->updates, 0);
  EXPECT_EQ(view->dpiX, 72);
  ASSERT_TRUE(Pump([&] { return view->updates == 1; }));
  EXPECT_EQ(view->updateThread, std::this_thread::get_id());
  EXPECT_EQ(view->dpiThread, std::this_thread::get_id());
  EXPECT_EQ(view->dpiX, 120);
  EXPECT_EQ(view->dpiY, 60);

  // A view going away while a worker writes into its bitmap stops the worker
  // first.
  gate.open = false;
  io.LoadFromFile(Write("g.gate", "GATEg"));
  gate.WaitEntered(1);
  view.reset();
  EXPECT_EQ(io.ThreadCount(), 0);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.AttachedImaging(), nullptr);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

TEST_F(AsyncIOTest, OwnPictureLoadsOnTheCallersThread) {
  TImagingIO io;
  io.AsyncMode = true;
  gate.Open();
  io.LoadFromFile(Write("a.gate", "GATEa"));
  EXPECT_EQ(io.ThreadCount(), 0);
  EXPECT_EQ(io.TargetBitmap()->Width(), 2);
}

TEST_F(AsyncIOTest, AFinishHandlerMayDestroyTheComponent) {
  TIEBitmap target;
  auto io = AsyncOn(target);
  io->OnFinishWork = [&](platform::TObject*) {
    ++finished;
    io.reset();
  };
  gate.Open();
  io->LoadFromFile(Write("a.gate", "GATEa"));
  io->LoadFromFile(Write("b.gate", "GATEb"));
  io->WaitThreads(false);
  ASSERT_TRUE(Pump([&] { return !io; }));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(finished, 1);  // the second finish went with the component
}

TEST_F(AsyncIOTest, AFinishHandlerMayStartTheNextLoad) {
  // A program that feeds a component one picture at a time from its finish
  // event: every load runs on a worker and every finish arrives here.
  TIEBitmap target;
  auto io = AsyncOn(target);
  const std::string file = Write("a.gate", "GATEa");
  int failed = 0;
  io->OnFinishWork = [&](platform::TObject*) {
    ++finished;
    eventThreads.push_back(std::this_thread::get_id());
    failed += io->Aborting ? 1 : 0;
    if (finished < 5) io->LoadFromFile(file);
  };
  gate.Open();
  io->LoadFromFile(file);
  ASSERT_TRUE(Pump([&] { return finished == 5 && io->ThreadCount() == 0; }));
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(target.Width(), 2);
  for (auto id : eventThreads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(AsyncIOTest, AFailedOperationTellsItsCallerWhy) {
  // Operations that raise on their worker: the caller hears of each through
  // OnFinishWork, and the reason is the one the same call raises on its own
  // thread.
  TIEBitmap picture;
  picture.Allocate(2, 2, ie24RGB);
  struct Case {
    const char* name;
    std::function<void(TImagingIO&)> run;
  };
  const std::string missing = (dir / "missing.gate").string();
  const std::string nowhere = (dir / "no-such-folder" / "out.bmp").string();
  const Case cases[] = {
      {"load of a missing file", [&](TImagingIO& io) { io.LoadFromFile(missing); }},
      {"save into a missing folder", [&](TImagingIO& io) { io.SaveToFile(nowhere); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap target;
    target.Assign(&picture);
    auto sync = TImagingIO::CreateForBitmap(&target);
    std::string expected;
    try {
      c.run(*sync);
    } catch (const platform::Exception& e) {
      expected = e.Message();
    }
    ASSERT_FALSE(expected.empty()) << "the call raised nothing";

    auto io = AsyncOn(target);
    std::string seen;
    bool aborting = false;
    io->OnFinishWork = [&](platform::TObject*) {
      ++finished;
      seen = io->WorkerFailure();
      aborting = io->Aborting;
    };
    finished = 0;
    c.run(*io);
    ASSERT_TRUE(Pump([&] { return finished == 1; }));
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(aborting);

    // The next operation that succeeds clears it.
    gate.Open();
    io->LoadFromFile(Write("ok.gate", "GATEok"));
    ASSERT_TRUE(Pump([&] { return finished == 2; }));
    EXPECT_EQ(seen, "");
    EXPECT_FALSE(aborting);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(finished, 2);  // one finish each
  }
}
