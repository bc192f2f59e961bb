// Scanners as the system's scanner service offers them: the devices it
// finds, and one picture acquired from a device at a resolution and mode.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/SysUtils.h"

namespace platform {

class IWiaDevMgr;

// No such device, a device that is busy or refuses a setting, or an
// acquisition that failed or was stopped.
class EScannerError : public Exception {
  using Exception::Exception;
};

struct TScannerDevice {
  std::string Name;  // what Scan takes
  std::string Vendor, Model, Type;
};

// The devices the service finds; empty when there are none. Raises
// EScannerError when the service cannot start.
std::vector<TScannerDevice> ScannerDevices();
// The devices the service finds when it starts afresh, for a watcher of
// devices coming and going: many device modules look for devices only as the
// service starts. False, with Devices untouched, while another thread uses
// the service (a scan under way). Raises EScannerError.
bool ProbeScannerDevices(std::vector<TScannerDevice>& devices);

enum class TScanMode : uint8_t { Color, Gray, LineArt };

struct TScanSettings {
  int Resolution = 0;  // dots an inch; 0 keeps the device's own
  TScanMode Mode = TScanMode::Color;
};

// Rows top first of (Width * BitsPerPixel + 7) / 8 bytes: 24 bits red,
// green, blue; 8 bits grey; 1 bit with 1 for black.
struct TScannedImage {
  int Width = 0, Height = 0, BitsPerPixel = 0;
  int Resolution = 0;
  std::vector<uint8_t> Pixels;
};

// Acquires one picture. Progress (may be empty) hears the percentage done
// and stops the acquisition by answering false. The device is let go
// however the acquisition ends. Raises EScannerError. One scan at a time:
// a scan on another thread waits for the one under way.
TScannedImage Scan(const std::string& device, const TScanSettings& settings,
                   const std::function<bool(int percent)>& progress);

// The system's image-device manager over this service. The service tells
// nothing by itself: while the manager holds registrations, a thread asks
// the service afresh every interval (5 seconds unless set), skipping a time
// when a scan is under way, and tells each scanner that appears as an item
// created and each one that goes as an item deleted. The first time only
// learns what is there. Events reach each registering thread through its
// event loop. The service has no tree of items within a device, so there
// are no tree updates; a device's buttons are not told either.
std::unique_ptr<IWiaDevMgr> MakeScannerDevMgr();
void SetScannerWatchInterval(std::chrono::milliseconds interval);
// How often the service was asked since the watch last started.
int ScannerWatchRounds();

}  // namespace platform
