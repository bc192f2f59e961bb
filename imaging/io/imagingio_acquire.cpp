/*
 * Ties a device object to the events of the image-device service, and gives back the window and
 * module recorded in a shared scanner record. Events reach the object through a small shared cell
 * that holds its address; ImageEventCallback then stores a code and fires the handler. For the
 * release, ReleaseTwainShared wraps the shared record in a temporary state and runs the two
 * release routines on it. Errors are held back until the work is done and raised afterwards.
 */
#include "imaging/io/imagingio_acquire.h"

#include <cstring>
#include <exception>

#include "imaging/io/imagingio_color.h"

namespace imaging {

std::string IETwainLogFile;

TIEWia::TIEWia(platform::TObject* owner)
    : owner_(owner), devMgr_(platform::CreateWiaDevMgr()), self_(std::make_shared<TIEWia*>(this)) {
  if (!devMgr_) return;
  for (platform::TWiaEvent e : {platform::TWiaEvent::ItemCreated, platform::TWiaEvent::ItemDeleted,
                                platform::TWiaEvent::TreeUpdated}) {
    // The callback keeps a weak reference to the cell, not to the object. The lock can still
    // succeed while the destructor runs, so the stored pointer is tested as well.
    std::weak_ptr<TIEWia*> self = self_;
    registrations_.push_back(
        devMgr_->RegisterEventCallbackInterface(e, [self](platform::TWiaEvent event) {
          if (auto owner = self.lock(); owner && *owner) (*owner)->ImageEventCallback(event);
        }));
  }
}

// The cell is emptied first so that an event arriving during the teardown finds no object. The
// registrations go before the device manager that issued them.
TIEWia::~TIEWia() {
  *self_ = nullptr;
  registrations_.clear();
  devMgr_.reset();
  ClearItems();
}

int TIEWia::RegistrationCount() const {
  int n = 0;
  // A null entry in the list is a registration that gave no handle; it is not counted.
  for (const auto& r : registrations_) n += r != nullptr;
  return n;
}

void TIEWia::ImageEventCallback(platform::TWiaEvent event) {
  switch (event) {
    case platform::TWiaEvent::TreeUpdated:
      LastDeviceEvent = 1;
      break;
    case platform::TWiaEvent::ItemCreated:
      LastDeviceEvent = 2;
      break;
    case platform::TWiaEvent::ItemDeleted:
      LastDeviceEvent = 3;
      break;
    default:
      return;
  }
  if (OnDeviceEvent) OnDeviceEvent(this);
}

void WriteTwainLog(const std::string& message) {
  if (!IETwainLogFile.empty()) AppendLogLine(IETwainLogFile, message, "acquisition log");
}

namespace {

// The log lines of a release: a line that cannot be written does not stop
// the release; the first failure is raised once the work is done.
class TReleaseLog {
 public:
  void operator()(const std::string& message) {
    try {
      WriteTwainLog(message);
    } catch (...) {
      if (!failure_) failure_ = std::current_exception();
    }
  }
  void RaiseFailure() {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::exception_ptr failure_;
};

}  // namespace

void InitTwainState(TIETwainState& state) {
  // This overwrites the whole record, Shared and ParentWindow included, so a caller sets those
  // after this call, as ReleaseTwainShared does.
  state = TIETwainState();
  TIETwainIdentity& id = state.AppId;
  id.Version.MajorNum = 1;
  id.Version.MinorNum = 0;
  id.Version.Language = -1;  // the user's locale
  id.Version.Country = 1;
  std::strcpy(id.Version.Info, " ");
  id.ProtocolMajor = 1;
  id.ProtocolMinor = 9;
  id.SupportedGroups = 3;  // control and image
  std::strcpy(id.Manufacturer, " ");
  std::strcpy(id.ProductFamily, " ");
  std::strcpy(id.ProductName, " ");
  state.ActiveWindow = platform::GetActiveWindow();
}

void DestroyProxyWindow(TIETwainState& state, bool destroy) {
  TReleaseLog log;
  log("DestroyProxyWindow");
  if (!destroy) {
    log("  DestroyProxyWindow : not destroyed, for future uses");
    log.RaiseFailure();
    return;
  }
  if (state.Shared) {
    uintptr_t& window = state.Shared->ProxyWindow;
    if (platform::IsWindow(window)) platform::DestroyWindow(window);
    // Zeroed even when the window was already gone, so a second release finds nothing to destroy.
    window = 0;
  }
  log("  DestroyProxyWindow : destroyed");
  log.RaiseFailure();
}

bool IETW_UnloadSourceManager(TIETwainState& state, bool unload) {
  TReleaseLog log;
  log("IETW_UnloadSourceManager");
  TIETwainShared* shared = state.Shared;
  if (unload && shared && shared->SourceManager) {
    platform::FreeLibrary(shared->SourceManager);
    // The entry point lies inside the freed module, so both copies of both pointers are dropped
    // together.
    state.SourceManager = state.Entry = nullptr;
    shared->SourceManager = shared->Entry = nullptr;
    state.State = 1;
    log("  IETW_UnloadSourceManager : Unload OK");
  } else if (state.State == 2) {
    // The shared record keeps its handles here and the module stays loaded.
    state.SourceManager = state.Entry = nullptr;
    state.State = 1;
    log("  IETW_UnloadSourceManager not Unloaded, for future uses");
  }
  log.RaiseFailure();
  return state.State == 1;
}

void ReleaseTwainShared(TIETwainShared& shared, uintptr_t parentWindow) {
  TIETwainState state;
  InitTwainState(state);
  state.Shared = &shared;
  state.ParentWindow = parentWindow;
  std::exception_ptr failure;
  auto run = [&](auto step) {
    try {
      step();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  // Each step runs on its own, so a failure with the window does not keep the module loaded.
  if (shared.ProxyWindow) run([&] { DestroyProxyWindow(state, true); });
  if (shared.SourceManager) run([&] { IETW_UnloadSourceManager(state, true); });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace imaging
