// The system's services for scanners and cameras as the image library
// reaches them: the image-device manager, which tells about devices and
// their items appearing and going, and what a scanner source manager leaves
// behind (its loaded module and a hidden window of its own).
//
// The image-device manager stands over the scanner service (Scanner.h):
// scanners appearing and going are told as items created and deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// The device events the library listens for; every other event is Other.
enum class TWiaEvent : uint8_t { ItemCreated, ItemDeleted, TreeUpdated, Other };

class IWiaDevMgr {
 public:
  virtual ~IWiaDevMgr() = default;
  // Callback hears Event of every device, on the thread that registered,
  // for as long as the returned registration lives; null when the service
  // refused.
  virtual std::shared_ptr<void> RegisterEventCallbackInterface(
      TWiaEvent event, std::function<void(TWiaEvent event)> callback) = 0;
};

using TWiaDevMgrMaker = std::function<std::unique_ptr<IWiaDevMgr>()>;
std::unique_ptr<IWiaDevMgr> CreateWiaDevMgr();
// Replaces the service (a null maker restores the system's own, a maker
// answering null means none); for callers that bring their own, as tests.
void SetWiaDevMgrMaker(TWiaDevMgrMaker maker);

// A module loaded at run time (a handle of dlopen) given back; false when
// the handle was not one.
bool FreeLibrary(void* module);
// Window handles are the native ids of the application's widgets.
bool IsWindow(uintptr_t window);
// Deletes the widget with that handle; false when there is none.
bool DestroyWindow(uintptr_t window);
// The handle of the application's active window; 0 without one.
uintptr_t GetActiveWindow();

// The window layer installs what the three calls above do when it is linked
// in (with the forms), so a program without windows does not load the
// widget library for them; until then there are no windows.
struct TWindowFunctions {
  bool (*IsWindow)(uintptr_t window) = nullptr;
  bool (*DestroyWindow)(uintptr_t window) = nullptr;
  uintptr_t (*GetActiveWindow)() = nullptr;
};
void SetWindowFunctions(const TWindowFunctions& functions);

}  // namespace platform
