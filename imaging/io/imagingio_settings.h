// The scanner and print-preview settings that every input/output component
// owns: the choices a caller stores for acquisition and printing, with their
// defaults, and what a scanner source manager left behind, given back when
// they go. AcquireFromScanner reads the source name, the first resolution
// and the first pixel type; the rest waits for a scanner dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/ieutils_Lists.h"
#include "imaging/io/imagingio_acquire.h"
#include "platform/Classes.h"

namespace imaging {

// A rectangle of an acquisition area, in the device's units.
struct TIEAcquireFrame {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TIETWainParams : public platform::TObject {
 public:
  // A multi-image owner (the thumbnail grid's component) acquires every page
  // of a feeder by default, a single-image one the first page only.
  TIETWainParams(platform::TObject* owner, bool multiImageOwner);
  ~TIETWainParams() override;
  TIETWainParams(const TIETWainParams&) = delete;
  TIETWainParams& operator=(const TIETWainParams&) = delete;

  platform::TObject* Owner() const { return owner_; }
  bool MultiImageOwner() const { return multiImage_; }

  // Frees every data block, empties the value lists and the data stream and
  // gives every setting its default.
  void SetDefaults();

  // Memory blocks a device hands over during an acquisition; owned.
  int BlockCount() const { return static_cast<int>(blocks_.size()); }
  uint8_t* AddBlock(size_t size);

  bool VisibleDialog = true;
  bool ShowSettingsOnly = false;
  int32_t SelectedSource = 0;
  bool ProgressIndicators = false;
  bool UseFrame = false;
  TIEDoubleList XResolutions, YResolutions, Contrasts, Brightnesses;
  TIEIntegerList PixelTypes, BitDepths;
  double Gamma = 2.2;
  TIEAcquireFrame Frame;
  bool FeederEnabled = false;  // multi-image owners: true
  TIEIntegerList Orientations;
  bool BufferedTransfer = true;
  TIEAcquireFrame PhysicalFrame;
  bool AutoBrightness = true, AutoDeskew = true, AutoBorderDetection = false;
  bool AutoFeed = false;  // multi-image owners: true
  bool Duplex = false;
  TIEDoubleList Thresholds, Shadows;
  TIEDoubleList Highlights, Rotations;
  bool AutoRotate = false;
  TIEIntegerList Compressions;
  bool AcquireAllPages = false;  // multi-image owners: true
  bool UndefinedImageSize = false, AutoScan = false, ClearPage = false, RescanWhenFull = false;
  int32_t Units = -2;
  bool FileTransfer = false;
  double PageWidth = -1.0, PageHeight = -1.0;
  std::string SourceName, Manufacturer, ProductFamily, ProductName;
  bool UseCapabilities = false;
  int16_t TransferCount = -1, Copies = 1;
  platform::TMemoryStream Data;
  int32_t LastError = 0;
  std::string LogFile;
  // Released by the destructor; SetDefaults leaves it alone.
  TIETwainShared Shared;

 private:
  platform::TObject* owner_;
  bool multiImage_;
  std::vector<std::vector<uint8_t>> blocks_;
};

// Page layout of a print preview, in the dialogs' measure unit.
class TIOPrintPreviewParams : public platform::TObject {
 public:
  double MarginLeft = 1.0, MarginTop = 1.0, MarginRight = 1.0, MarginBottom = 1.0;
  uint8_t Position = 4;                // centred on the page
  uint8_t Size = 1;                    // fitted to the page
  double Width = -1.0, Height = -1.0;  // negative: from the picture
  double Gamma = 1.0;
};

}  // namespace imaging
