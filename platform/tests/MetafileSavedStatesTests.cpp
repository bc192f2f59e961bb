// The drawing states a metafile saves: a drawing that keeps more saved at
// once than any real one nests is refused, in either format, by the walk
// over its records before anything is drawn (the older format's
// interpreter would pay for each more state saved with all it holds); the
// same saves each restored draw as the drawing without them does, as deep
// as the bound, and what the enhanced player's copies of its states cost
// is counted in the drawing's work.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include "platform/Forms.h"
#include "platform/Metafile.h"
#include "platform/Metafile_p.h"
#include "platform/tests/CraftedMetafiles.h"
#include "platform/tests/EmfWriter.h"
#include "platform/tests/MetafileCorpus.h"
#include "platform/tests/WmfWriter.h"

using namespace platform;
using platform::metafile::kMostSavedStates;
using platform::metafile::kTooManySavedStates;
using platform::testing::EmfOfSaves;
using platform::testing::TEmfWriter;
using platform::testing::TWmfWriter;
using platform::testing::WmfOfSaves;

namespace {

constexpr uint16_t kSaveDc = 0x001E, kRestoreDc = 0x0127;

// Colours as the files hold them, red in the low byte.
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;
const QRgb kRedPixel = qRgb(255, 0, 0), kGreenPixel = qRgb(0, 255, 0);

// A metafile of the older format that saves Saves states, around a red
// rectangle drawn over a blue one: each restored right after it is saved
// when Paired; else a green brush selected after them, then, when
// Restored, all restored at the end one at a time.
std::vector<uint8_t> SavingWmf(int saves, bool restored, bool paired) {
  TWmfWriter w;
  w.SetWindowExt(100, 100);
  w.NullPen();
  w.SolidBrush(kBlue);
  w.Rectangle(0, 0, 100, 100);
  w.SolidBrush(kRed);
  for (int i = 0; i < saves; ++i) {
    w.Record(kSaveDc, {});
    if (paired) w.Record(kRestoreDc, {-1});
  }
  if (saves > 0 && !paired) w.SolidBrush(kGreen);
  if (restored && !paired)
    for (int i = 0; i < saves; ++i) w.Record(kRestoreDc, {-1});
  w.Rectangle(20, 20, 80, 80);
  return w.Bytes(96, 0, 0, 100, 100);
}

// The same of an enhanced metafile, its frame 100 pixels a side.
std::vector<uint8_t> SavingEmf(int saves, bool restored, bool paired) {
  TEmfWriter w;
  w.Brush(kBlue);
  w.Rectangle(0, 0, 100, 100);
  w.Brush(kRed);
  for (int i = 0; i < saves; ++i) {
    w.SaveDc();
    if (paired) w.RestoreDc();
  }
  if (saves > 0 && !paired) w.Brush(kGreen);
  if (restored && !paired)
    for (int i = 0; i < saves; ++i) w.RestoreDc();
  w.Rectangle(20, 20, 80, 80);
  return platform::testing::CraftedBytes(w, 100);
}

// What loading Bytes raises, asking Progress as it walks; empty when it
// loads.
std::string Refusal(const std::vector<uint8_t>& bytes, const TMetafileProgress& progress = {}) {
  try {
    TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
    TMetafile m;
    m.LoadFromStream(in, progress);
  } catch (const EAbort&) {
    return "stopped";
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

QImage Drawn(const std::vector<uint8_t>& bytes) {
  const TMetafile m = platform::testing::LoadedMetafile(bytes);
  QImage image;
  m.Draw(100, 100, clWhite, image);
  return image;
}

}  // namespace

// Files that leave thirty thousand or a million states saved, of either
// format, and half a million or four million (32 MB, the largest file a
// metafile may be) of an enhanced metafile, are refused with words as they
// are read, by the first walk over their records: asked whether to stop
// every few thousand records, the walk is asked at most once for the
// million (the interpreter's scan, which would take minutes, never
// begins).
TEST(MetafileSavedStatesTest, StatesLeftSavedPastTheBoundAreRefusedAsTheFileIsRead) {
  for (const int saves : {30000, 1000000}) {
    SCOPED_TRACE(saves);
    int asked = 0;
    EXPECT_EQ(Refusal(WmfOfSaves(saves),
                      [&](int) {
                        // Stops a walk that would go on, rather than hang.
                        return ++asked > 8;
                      }),
              kTooManySavedStates);
    EXPECT_LE(asked, 1);
  }
  EXPECT_EQ(Refusal(SavingWmf(30000, false, false)), kTooManySavedStates);
  for (const int saves : {500000, 4000000}) {
    SCOPED_TRACE(saves);
    const std::vector<uint8_t> bytes = EmfOfSaves(saves);
    ASSERT_LE(int64_t(bytes.size()), TMetafile::kMaxBytes);
    EXPECT_EQ(Refusal(bytes), kTooManySavedStates);
  }
}

// As many states as the bound saved at once, then restored, draw as the
// drawing without them; one more is refused, in either format.
TEST(MetafileSavedStatesTest, StatesNestedAsDeepAsTheBoundAreDrawn) {
  const int most = int(kMostSavedStates);
  const QImage plainWmf = Drawn(SavingWmf(0, true, false));
  const QImage plainEmf = Drawn(SavingEmf(0, true, false));
  ASSERT_EQ(plainWmf.pixel(50, 50), kRedPixel);
  ASSERT_EQ(plainEmf.pixel(50, 50), kRedPixel);
  EXPECT_EQ(Drawn(SavingWmf(most, true, false)), plainWmf);
  EXPECT_EQ(Drawn(SavingEmf(most, true, false)), plainEmf);
  EXPECT_EQ(Refusal(SavingWmf(most + 1, true, false)), kTooManySavedStates);
  EXPECT_EQ(Refusal(SavingEmf(most + 1, true, false)), kTooManySavedStates);
  // Left saved within the bound, the last brush selected draws.
  EXPECT_EQ(Drawn(SavingWmf(most, false, false)).pixel(50, 50), kGreenPixel);
  EXPECT_EQ(Drawn(SavingEmf(most, false, false)).pixel(50, 50), kGreenPixel);
}

// A hundred thousand states saved and each restored at once draw as the
// drawing without them; the enhanced player counts each copy of its state
// in the drawing's work.
TEST(MetafileSavedStatesTest, StatesSavedAndRestoredByTheHundredThousandAreDrawn) {
  constexpr int kPairs = 100000;
  EXPECT_EQ(Drawn(SavingWmf(kPairs, true, true)), Drawn(SavingWmf(0, true, true)));
  const std::vector<uint8_t> plain = SavingEmf(0, true, true);
  const std::vector<uint8_t> paired = SavingEmf(kPairs, true, true);
  int64_t before = metafile::PixelsWorked();
  const QImage plainImage = Drawn(plain);
  const int64_t plainWork = metafile::PixelsWorked() - before;
  before = metafile::PixelsWorked();
  EXPECT_EQ(Drawn(paired), plainImage);
  const int64_t pairedWork = metafile::PixelsWorked() - before;
  EXPECT_GE(pairedWork - plainWork, int64_t{2} * kPairs * metafile::kSavedStateWork);
}

// A state restored by its number (counted from the first saved), or that
// many back, brings that state back and lets go of those saved after it,
// in either format; a restore of a state not saved does nothing. So saving
// as deep as the bound, again and again, each time restoring the first,
// is as saving afresh.
TEST(MetafileSavedStatesTest, StatesRestoredByNumberOrFarBackAreFollowed) {
  // A blue brush saved, a red one saved, a green one selected, then one of
  // the restores, then a rectangle drawn.
  const struct {
    int16_t restore;
    QRgb drawn;
  } cases[] = {{1, qRgb(0, 0, 255)},  {2, kRedPixel},   {-1, kRedPixel},
               {-2, qRgb(0, 0, 255)}, {3, kGreenPixel}, {-3, kGreenPixel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.restore);
    TWmfWriter w;
    w.SetWindowExt(100, 100);
    w.NullPen();
    TEmfWriter e;
    w.SolidBrush(kBlue);
    e.Brush(kBlue);
    w.Record(kSaveDc, {});
    e.SaveDc();
    w.SolidBrush(kRed);
    e.Brush(kRed);
    w.Record(kSaveDc, {});
    e.SaveDc();
    w.SolidBrush(kGreen);
    e.Brush(kGreen);
    w.Record(kRestoreDc, {c.restore});
    e.Raw(34, {uint32_t(int32_t(c.restore))});
    w.Rectangle(0, 0, 100, 100);
    e.Rectangle(0, 0, 100, 100);
    EXPECT_EQ(Drawn(w.Bytes(96, 0, 0, 100, 100)).pixel(50, 50), c.drawn);
    if (c.drawn == kGreenPixel)
      // The enhanced player refuses a restore of a state not saved.
      EXPECT_THROW(Drawn(platform::testing::CraftedBytes(e, 100)), EInvalidGraphic);
    else
      EXPECT_EQ(Drawn(platform::testing::CraftedBytes(e, 100)).pixel(50, 50), c.drawn);
  }
  const int most = int(kMostSavedStates);
  TWmfWriter w;
  w.SetWindowExt(100, 100);
  w.NullPen();
  TEmfWriter e;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < most; ++i) {
      w.Record(kSaveDc, {});
      e.SaveDc();
    }
    w.Record(kRestoreDc, {int16_t(round == 1 ? -most : 1)});
    e.Raw(34, {uint32_t(round == 1 ? -most : 1)});
  }
  w.SolidBrush(kRed);
  w.Rectangle(0, 0, 100, 100);
  e.Brush(kRed);
  e.Rectangle(0, 0, 100, 100);
  EXPECT_EQ(Drawn(w.Bytes(96, 0, 0, 100, 100)).pixel(50, 50), kRedPixel);
  EXPECT_EQ(Drawn(platform::testing::CraftedBytes(e, 100)).pixel(50, 50), kRedPixel);
}

namespace {

using platform::testing::WmfOfDeepSaves;

// Counts the interpreter's scan asking whether to stop (every 64 KB it
// reads) while it lives, and runs Then on each asking, when given.
class TScanHook {
 public:
  explicit TScanHook(std::function<void()> then = {})
      : hook_([this, then = std::move(then)] {
          ++called_;
          if (then) then();
        }) {
    metafile::SetScanHook(&hook_);
  }
  ~TScanHook() { metafile::SetScanHook(nullptr); }
  TScanHook(const TScanHook&) = delete;
  TScanHook& operator=(const TScanHook&) = delete;
  int Called() const { return called_; }

 private:
  std::function<void()> hook_;
  std::atomic<int> called_{0};
};

constexpr int64_t kMegabyte = 1 << 20;

}  // namespace

// States saved and restored by the hundred thousand beneath a thousand held,
// or a thousand at a time undone by one restore, cost the interpreter the
// states held at each: they are refused as the file is read, by the walk
// over its records, before the interpreter's scan reads a byte. The same
// records with none held, or with a few held as real drawings nest them,
// are read, and a drawing's handful of states around each figure draws.
TEST(MetafileSavedStatesTest, StatesSavedAtDepthCostTheirDepth) {
  const struct {
    const char* name;
    int held, cycle;
    bool refused;
  } cases[] = {{"a thousand held beneath pairs", 1000, 1, true},
               {"cycles of 1,024 undone by one restore", 0, 1024, true},
               {"cycles of 64 undone by one restore", 0, 64, true},
               {"pairs with none held", 0, 1, false},
               {"pairs with eight held", 8, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = WmfOfDeepSaves(c.held, 2 * kMegabyte, c.cycle);
    const TScanHook scan;
    EXPECT_EQ(Refusal(bytes), c.refused ? metafile::kTooCostlySavedStates : "");
    if (c.refused)
      EXPECT_EQ(scan.Called(), 0);
    else
      EXPECT_GT(scan.Called(), 0);
  }
  // Figures each drawn in a state saved four deep and restored.
  TWmfWriter w;
  w.SetWindowExt(100, 100);
  w.NullPen();
  for (int i = 0; i < 4; ++i) w.Record(kSaveDc, {});
  for (int figure = 0; figure < 200; ++figure) {
    w.Record(kSaveDc, {});
    w.SolidBrush(figure % 2 ? kRed : kGreen);
    w.Rectangle(0, 0, 100, 100);
    w.Record(kRestoreDc, {-1});
  }
  EXPECT_EQ(Drawn(w.Bytes(96, 0, 0, 100, 100)).pixel(50, 50), kRedPixel);
}

// A Cancel is heard at any moment of the read of a metafile of the older
// format, the interpreter's scan included: raised as the walk over its
// records asks, as the scan asks, or as the drawing asks, the read ends at
// the next asking.
TEST(MetafileSavedStatesTest, ACancelIsHeardInTheInterpretersScan) {
  const std::vector<uint8_t> bytes = WmfOfDeepSaves(0, kMegabyte / 2);
  // Raised by the scan itself, as it reads its first 64 KB.
  {
    bool abort = false;
    const TScanHook scan([&] { abort = true; });
    EXPECT_EQ(Refusal(bytes, [&](int) { return abort; }), "stopped");
    EXPECT_EQ(scan.Called(), 1);
  }
  // Raised at each asking in turn of a whole read and drawing: how many
  // there are is counted first.
  const auto readAndDraw = [&](const TMetafileProgress& progress) {
    TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
    TMetafile m;
    m.LoadFromStream(in, progress);
    QImage image;
    m.Draw(100, 100, clWhite, image, progress);
  };
  int asked = 0;
  readAndDraw([&](int) {
    ++asked;
    return false;
  });
  ASSERT_GT(asked, 200);
  // Every few of the first, where the walk and the scans ask, then a few
  // over the drawing, which asks between records.
  for (int at = 1; at <= asked; at += at < 200 ? 7 : asked / 16) {
    SCOPED_TRACE(at);
    int n = 0;
    EXPECT_THROW(readAndDraw([&](int) { return ++n >= at; }), EAbort);
    EXPECT_EQ(n, at);
  }
}

// No read waits on another's scan or drawing: while one read of a large
// metafile of the older format is held in the interpreter's scan, a small
// one on another thread is read and drawn.
TEST(MetafileSavedStatesTest, AReadIsNotHeldByAnotherReadsScan) {
  const std::vector<uint8_t> large = WmfOfDeepSaves(0, kMegabyte);
  const std::vector<uint8_t> small = SavingWmf(2, false, false);
  std::mutex lock;
  std::condition_variable told;
  bool smallDone = false, smallDrawn = false;
  std::thread small_;
  const std::thread::id reader = std::this_thread::get_id();
  bool started = false, inTime = false;
  const TScanHook scan([&] {
    if (std::this_thread::get_id() != reader || started) return;
    started = true;
    small_ = std::thread([&] {
      bool drawn = false;
      try {
        drawn = Drawn(small).pixel(50, 50) == kGreenPixel;
      } catch (...) {
      }
      std::lock_guard l(lock);
      smallDone = true, smallDrawn = drawn;
      told.notify_all();
    });
    std::unique_lock l(lock);
    // A guard only, that a read held for good fails the test rather than
    // hanging it: the small read takes milliseconds.
    inTime = told.wait_for(l, std::chrono::seconds(60), [&] { return smallDone; });
  });
  EXPECT_EQ(Refusal(large), "");
  if (small_.joinable()) small_.join();
  EXPECT_TRUE(started);
  EXPECT_TRUE(inTime);
  EXPECT_TRUE(smallDrawn);
}

// The real metafiles of the older format that other programs made, read
// and drawn as thumbnails on several threads at once, each in another
// order, draw as each does alone: the interpreter's sessions share
// nothing while they scan and play.
TEST(MetafileSavedStatesTest, MetafilesReadOnManyThreadsAtOnceDrawAsAlone) {
  platform::EnsureWidgetApplication();
  std::vector<std::string> missing, files;
  for (const std::string& file : platform::testing::MetafileCorpus(missing))
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".wmf") == 0) files.push_back(file);
  if (files.empty()) GTEST_SKIP() << "no metafiles of the older format in the test material";
  const auto draw = [](const std::string& file) {
    TMetafile m;
    m.LoadFromFile(file);
    QImage image;
    m.Draw(100, std::max(1, int(int64_t(m.Height()) * 100 / std::max(1, m.Width()))), clWhite,
           image);
    return image;
  };
  std::vector<QImage> alone;
  for (const std::string& file : files) alone.push_back(draw(file));
  constexpr int kThreads = 6;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < files.size(); ++i) {
        const size_t k = (i * 7 + size_t(t) * 5) % files.size();
        try {
          wrong[size_t(t)] += draw(files[k]) != alone[k];
        } catch (...) {
          ++wrong[size_t(t)];
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << t;
}
