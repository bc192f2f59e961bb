// Scanners as the system's scanner service offers them: the devices it
// finds, and one picture acquired from a device at a resolution and mode.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/SysUtils.h"

namespace platform {

// No such device, a device that is busy or refuses a setting, or an
// acquisition that failed or was stopped.
class EScannerError : public Exception {
  using Exception::Exception;
};

struct TScannerDevice {
  std::string Name;  // what Scan takes
  std::string Vendor, Model, Type;
};

// The devices the service finds; empty when there are none.
std::vector<TScannerDevice> ScannerDevices();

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
// however the acquisition ends. Raises EScannerError.
TScannedImage Scan(const std::string& device, const TScanSettings& settings,
                   const std::function<bool(int percent)>& progress);

}  // namespace platform
