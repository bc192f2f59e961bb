/*
 * Exercises the scanner side of the imaging components: the TIEWia device object with its event
 * registrations and progress reports, and the release of the window and library handle kept in the
 * TWAIN settings. The service maker, watch interval and log file name are process-wide, and
 * AcquireTest resets them after each test. FakeDevMgr lets a test fire device events by hand,
 * while the scanner test runs the system's own service over a TestScanner and pumps until events
 * arrive.
 */
#include "imaging/io/imagingio_acquire.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "imaging/io/iemio.h"
#include "imaging/io/imagingio.h"
#include "platform/Forms.h"
#include "platform/Scanner.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/TestScanner.h"

using platform::testing::PumpUntil;

using namespace imaging;
using platform::TWiaEvent;

namespace {

// An image-device service that hands out registrations it can still reach
// after the device object let them go.
class FakeDevMgr : public platform::IWiaDevMgr {
 public:
  struct Registration {
    TWiaEvent event;
    std::function<void(TWiaEvent)> callback;
  };
  // Weak, so that a test can see whether the device object dropped its shared handle; a strong
  // pointer here would keep the registrations alive.
  static inline std::vector<std::weak_ptr<void>> handed;
  // Static because the maker gives the service object away as a unique_ptr, and the test keeps no
  // pointer through which to reach the callbacks.
  static inline std::vector<Registration> kept;

  std::shared_ptr<void> RegisterEventCallbackInterface(
      TWiaEvent event, std::function<void(TWiaEvent)> callback) override {
    kept.push_back({event, callback});
    auto r = std::make_shared<int>(0);
    handed.push_back(r);
    return r;
  }
};

class AcquireTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::EnsureWidgetApplication(); }
  // No image-device service unless a test brings one.
  void SetUp() override {
    platform::SetWiaDevMgrMaker([] { return std::unique_ptr<platform::IWiaDevMgr>(); });
  }
  // A null maker brings back the system's own service. The static lists must be emptied too, or
  // registrations would carry over and break the count of 3 and the indexes into kept.
  void TearDown() override {
    platform::SetWiaDevMgrMaker(nullptr);
    platform::SetScannerWatchInterval(std::chrono::seconds(5));
    FakeDevMgr::handed.clear();
    FakeDevMgr::kept.clear();
    IETwainLogFile.clear();
  }
  // Gives an empty list when the log was never written, which the case with nothing held relies
  // on. Only the first separator is cut, so a message such as "  DestroyProxyWindow : destroyed"
  // keeps its own.
  std::vector<std::string> LogLines() {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
      // "date time : message": the message after the first " : ".
      const size_t at = l.find(" : ");
      lines.push_back(at == std::string::npos ? l : l.substr(at + 3));
    }
    return lines;
  }
  // Must stay above log_, whose initialiser calls dir_.File().
  platform::testing::TempDir dir_;
  std::string log_ = dir_.File("acquire.log");
};

}  // namespace

TEST_F(AcquireTest, WithoutADeviceServiceTheObjectHasNoRegistrations) {
  TImagingIO io;
  TIEWia& wia = io.GetWIAParams();
  EXPECT_EQ(&wia, &io.GetWIAParams());
  EXPECT_EQ(wia.Owner(), &io);
  EXPECT_FALSE(wia.HasDeviceManager());
  EXPECT_EQ(wia.RegistrationCount(), 0);
}

// The device object of either component reports 40 % twice, the second
// time while the component aborts: both reach OnProgress, and only the
// first answers "go on".
template <typename Component>
void ExpectProgressReachesTheOwner(const char* name) {
  Component component;
  std::vector<int> heard;
  component.OnProgress = [&](platform::TObject* sender, int per) {
    EXPECT_EQ(sender, &component) << name;
    heard.push_back(per);
  };
  TIEWia& wia = component.GetWIAParams();
  EXPECT_TRUE(wia.ProgressCallback(&wia, 40)) << name;
  component.Aborting = true;
  EXPECT_FALSE(wia.ProgressCallback(&wia, 40)) << name;
  EXPECT_EQ(heard, std::vector<int>({40, 40})) << name;
}

TEST_F(AcquireTest, ProgressGoesToTheOwnerAndStopsWhileItAborts) {
  ExpectProgressReachesTheOwner<TImagingIO>("single-image component");
  ExpectProgressReachesTheOwner<TImagingMIO>("multi-image component");
}

TEST_F(AcquireTest, DeviceEventsAreRecordedAndOutlivedRegistrationsDoNothing) {
  platform::SetWiaDevMgrMaker([] { return std::make_unique<FakeDevMgr>(); });
  auto wia = std::make_unique<TIEWia>(nullptr);
  ASSERT_TRUE(wia->HasDeviceManager());
  ASSERT_EQ(FakeDevMgr::kept.size(), 3u);
  EXPECT_EQ(wia->RegistrationCount(), 3);
  EXPECT_EQ(FakeDevMgr::kept[0].event, TWiaEvent::ItemCreated);
  EXPECT_EQ(FakeDevMgr::kept[1].event, TWiaEvent::ItemDeleted);
  EXPECT_EQ(FakeDevMgr::kept[2].event, TWiaEvent::TreeUpdated);

  int fired = 0;
  wia->OnDeviceEvent = [&](platform::TObject* sender) {
    EXPECT_EQ(sender, wia.get());
    ++fired;
  };
  const struct {
    TWiaEvent event;
    uint8_t last;
    int fired;
  } cases[] = {{TWiaEvent::TreeUpdated, 1, 1},
               {TWiaEvent::ItemCreated, 2, 2},
               {TWiaEvent::Other, 2, 2},
               {TWiaEvent::ItemDeleted, 3, 3}};
  for (const auto& c : cases) {
    // Each event goes through the first callback, though that was registered for ItemCreated: the
    // code recorded must follow the event passed in. TreeUpdated gives 1, ItemCreated 2 and
    // ItemDeleted 3, while Other leaves the last code and the count as they were.
    FakeDevMgr::kept[0].callback(c.event);
    EXPECT_EQ(wia->LastDeviceEvent, c.last);
    EXPECT_EQ(fired, c.fired);
  }

  wia.reset();
  for (const auto& h : FakeDevMgr::handed) EXPECT_TRUE(h.expired());
  FakeDevMgr::kept[2].callback(TWiaEvent::TreeUpdated);  // no owner left: nothing
  EXPECT_EQ(fired, 3);
}

TEST_F(AcquireTest, ScannersThatComeAndGoAreToldAsItemsCreatedAndDeleted) {
  platform::testing::TestScanner scanner;
  platform::SetWiaDevMgrMaker(nullptr);  // the system's own, over the scanner service
  platform::SetScannerWatchInterval(std::chrono::milliseconds(20));
  TImagingIO io;
  TIEWia& wia = io.GetWIAParams();
  ASSERT_TRUE(wia.HasDeviceManager());
  EXPECT_EQ(wia.RegistrationCount(), 3);
  const std::thread::id owner = std::this_thread::get_id();
  std::vector<int> heard;
  wia.OnDeviceEvent = [&](platform::TObject* sender) {
    EXPECT_EQ(sender, &wia);
    EXPECT_EQ(std::this_thread::get_id(), owner);
    heard.push_back(wia.LastDeviceEvent);
  };
  // Only what changes after the first look is told.
  ASSERT_TRUE(PumpUntil([] { return platform::ScannerWatchRounds() >= 2; }));
  EXPECT_TRUE(heard.empty());
  // Each change is waited for by the events it gives, which reach this
  // thread one at a time. A step that changes nothing waits for rounds that
  // would have told it; what it told wrongly shows in the next step's list.
  const struct {
    int devices;
    std::vector<int> heard;
  } steps[] = {{3, {2, 2}}, {2, {2, 2, 3}}, {2, {2, 2, 3}}, {3, {2, 2, 3, 2}}};
  // Length of the list expected after the previous step. As heard grows over the whole test, a
  // step whose list is no longer than this has no event to wait for: going from 3 to 2 devices
  // grows it from 2 to 3 entries, while the repeated 2 leaves it at 3 and waits for three more
  // rounds.
  size_t before = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.devices);
    scanner.SetDeviceCount(step.devices);
    const int round = platform::ScannerWatchRounds();
    if (step.heard.size() > before)
      ASSERT_TRUE(PumpUntil([&] { return heard.size() >= step.heard.size(); }));
    else
      ASSERT_TRUE(PumpUntil([&] { return platform::ScannerWatchRounds() >= round + 3; }));
    EXPECT_EQ(heard, step.heard);
    before = step.heard.size();
  }
}

TEST_F(AcquireTest, ReleaseGivesBackWhatTheSourceManagerLeft) {
  IETwainLogFile = log_;
  struct Case {
    const char* name;
    bool window, module;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"nothing held", false, false, {}},
      {"proxy window", true, false, {"DestroyProxyWindow", "  DestroyProxyWindow : destroyed"}},
      {"source manager",
       false,
       true,
       {"IETW_UnloadSourceManager", "  IETW_UnloadSourceManager : Unload OK"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(log_);
    TIETwainShared shared;
    QWidget* window = nullptr;
    if (c.window) {
      window = new QWidget();
      shared.ProxyWindow = window->winId();
    }
    // A real library handle, since the release has to unload it and log "Unload OK".
    if (c.module) shared.SourceManager = dlopen("libm.so.6", RTLD_NOW);
    // Becomes null when the widget is deleted, so it shows that the release destroyed the window
    // and did not merely clear the id. In the cases without a window it is null from the start.
    QPointer<QWidget> watch(window);
    ReleaseTwainShared(shared, 0);
    EXPECT_EQ(shared.ProxyWindow, 0u) << c.name;
    EXPECT_EQ(shared.SourceManager, nullptr) << c.name;
    EXPECT_TRUE(watch.isNull()) << c.name;
    EXPECT_EQ(LogLines(), c.log) << c.name;
  }
}

TEST_F(AcquireTest, UnloadingWithoutUnloadOnlyForgetsALoadedState) {
  IETwainLogFile = log_;
  TIETwainState fresh;
  InitTwainState(fresh);
  EXPECT_EQ(fresh.AppId.ProtocolMinor, 9);
  EXPECT_EQ(fresh.AppId.Version.Language, -1);
  EXPECT_STREQ(fresh.AppId.ProductName, " ");
  EXPECT_TRUE(IETW_UnloadSourceManager(fresh, false));
  // Nothing was loaded, so the call logs its entry line and no outcome.
  EXPECT_EQ(LogLines(), std::vector<std::string>({"IETW_UnloadSourceManager"}));

  TIETwainState loaded;
  InitTwainState(loaded);
  loaded.State = 2;
  // Any non-null address serves as the handle, because with false the pointer is only forgotten,
  // not unloaded.
  loaded.SourceManager = &loaded;
  EXPECT_TRUE(IETW_UnloadSourceManager(loaded, false));
  EXPECT_EQ(loaded.SourceManager, nullptr);
  EXPECT_EQ(LogLines().back(), "  IETW_UnloadSourceManager not Unloaded, for future uses");
}

TEST_F(AcquireTest, AnUnwritableLogStillLetsTheSettingsGiveBackTheirWindow) {
  IETwainLogFile = dir_.File("no/such/folder/acquire.log");
  TIETwainShared shared;
  QPointer<QWidget> window(new QWidget());
  shared.ProxyWindow = window->winId();
  // The log's folder does not exist, so writing a line raises the error; the window must be
  // destroyed all the same, or it would leak.
  EXPECT_THROW(ReleaseTwainShared(shared, 0), EInOutError);
  EXPECT_TRUE(window.isNull());

  window = new QWidget();
  {
    TIETWainParams settings(nullptr, false);
    settings.Shared.ProxyWindow = window->winId();
  }  // the destructor gives it back and raises nothing
  EXPECT_TRUE(window.isNull());
}
