// The library's four built-in sample pictures, each a PNG file with a
// rectangle inside it (the area a dialog shows its preview in), for callers
// that need a picture of their own to show.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Classes.h"

namespace imaging {

class TIEPresetImage : public platform::TObject {
 public:
  TIEPresetImage(std::vector<uint8_t> bytes, int32_t fileType, int32_t left, int32_t top,
                 int32_t right, int32_t bottom);
  TIEPresetImage(const TIEPresetImage&) = delete;
  TIEPresetImage& operator=(const TIEPresetImage&) = delete;

  int32_t DataSize = 0;
  const uint8_t* Data = nullptr;  // a complete PNG file, DataSize bytes
  int32_t FileType = 0;           // the registry's type id of Data (PNG)
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;

 private:
  std::vector<uint8_t> bytes_;
};

// The list, made on first use (drawing and compressing four pictures is work
// a program that never shows them should not pay at every start).
const std::vector<std::unique_ptr<TIEPresetImage>>& PresetImages();
// Makes the list when it does not exist; the library's exit frees it.
void CreatePresetImages();
void FreePresetImages();

}  // namespace imaging
