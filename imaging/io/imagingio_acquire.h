// Scanners and cameras as far as the library carries them: the device
// object of the system's image-device service, which reports devices and
// their items appearing and going, and the release of what a scanner source
// manager left behind, with the acquisition log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Acquisition.h"
#include "platform/Classes.h"

namespace imaging {

// The device object of an input/output component, made by its GetWIAParams;
// scanners coming and going are told on the thread that made it. Without an
// image-device service it has no event registrations and reports no event.
class TIEWia : public platform::TObject {
 public:
  explicit TIEWia(platform::TObject* owner);
  ~TIEWia() override;
  TIEWia(const TIEWia&) = delete;
  TIEWia& operator=(const TIEWia&) = delete;

  platform::TObject* Owner() const { return owner_; }
  bool HasDeviceManager() const { return devMgr_ != nullptr; }
  // The event registrations held: item created, item deleted, tree updated.
  int RegistrationCount() const;

  std::vector<std::unique_ptr<platform::TObject>>& Items() { return items_; }
  void ClearItems() { items_.clear(); }

  // What the service calls for each registered event: records its kind in
  // LastDeviceEvent (1 tree updated, 2 item created, 3 item deleted) and
  // fires OnDeviceEvent; any other event changes nothing.
  void ImageEventCallback(platform::TWiaEvent event);

  // Set by the owner: reports a percentage and answers whether to go on.
  std::function<bool(platform::TObject* sender, int percent)> ProgressCallback;
  platform::TNotifyEvent OnDeviceEvent;
  uint8_t LastDeviceEvent = 0;

 private:
  platform::TObject* owner_;
  std::unique_ptr<platform::IWiaDevMgr> devMgr_;
  std::vector<std::shared_ptr<void>> registrations_;
  // Cleared by the destructor: a callback the service still holds then
  // finds no owner and does nothing.
  std::shared_ptr<TIEWia*> self_;
  std::vector<std::unique_ptr<platform::TObject>> items_;
};

// What a scanner source manager leaves in a settings object: its loaded
// module (a handle of the platform's module loader), that module's entry
// point, and the hidden window it works through. Nothing in this library
// loads a source manager, so only a caller that did fills it.
struct TIETwainShared {
  void* SourceManager = nullptr;
  void* Entry = nullptr;
  uintptr_t ProxyWindow = 0;
};

#pragma pack(push, 2)
struct TIETwainVersion {
  uint16_t MajorNum = 0, MinorNum = 0;
  int16_t Language = 0;
  uint16_t Country = 0;
  char Info[34] = {};
};
// How the application introduces itself to a source manager.
struct TIETwainIdentity {
  uint32_t Id = 0;
  TIETwainVersion Version;
  uint16_t ProtocolMajor = 0, ProtocolMinor = 0;
  uint32_t SupportedGroups = 0;
  char Manufacturer[34] = {}, ProductFamily[34] = {}, ProductName[34] = {};
};
#pragma pack(pop)

// The working state of one conversation with a source manager.
struct TIETwainState {
  int State = 1;  // 1 source manager not loaded, 2 loaded
  void* SourceManager = nullptr;
  void* Entry = nullptr;
  TIETwainIdentity AppId;
  TIETwainShared* Shared = nullptr;
  uintptr_t ActiveWindow = 0, ParentWindow = 0;
};

// When not empty, the scanner support appends "date time : message" lines
// there.
extern std::string IETwainLogFile;
// Raises EInOutError when the log cannot be written.
void WriteTwainLog(const std::string& message);

void InitTwainState(TIETwainState& state);
// The release routines do their work whatever happens to their log lines,
// then raise EInOutError when a line could not be written.
// Destroys the proxy window when Destroy is true, else keeps it for later.
void DestroyProxyWindow(TIETwainState& state, bool destroy);
// Unloads the source manager when Unload is true and the shared record
// holds it, else only forgets the state's copy; true when the state is then
// "not loaded".
bool IETW_UnloadSourceManager(TIETwainState& state, bool unload);
// Gives back the proxy window and the source manager Shared holds.
void ReleaseTwainShared(TIETwainShared& shared, uintptr_t parentWindow);

}  // namespace imaging
