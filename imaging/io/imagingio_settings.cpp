#include "imaging/io/imagingio_settings.h"

namespace imaging {

TIETWainParams::TIETWainParams(platform::TObject* owner, bool multiImageOwner)
    : owner_(owner), multiImage_(multiImageOwner) {
  SetDefaults();
}

// The scanner layer keeps no connection in this object, so there is nothing
// to close here beyond the memory it holds.
TIETWainParams::~TIETWainParams() = default;

uint8_t* TIETWainParams::AddBlock(size_t size) {
  blocks_.emplace_back(size);
  return blocks_.back().data();
}

void TIETWainParams::SetDefaults() {
  blocks_.clear();
  Data.Clear();
  for (TIEDoubleList* l : {&XResolutions, &YResolutions, &Contrasts, &Brightnesses, &Thresholds,
                           &Shadows, &Highlights, &Rotations})
    l->Clear();
  for (TIEIntegerList* l : {&PixelTypes, &BitDepths, &Orientations, &Compressions}) l->Clear();
  VisibleDialog = true;
  ShowSettingsOnly = false;
  SelectedSource = 0;
  ProgressIndicators = UseFrame = false;
  Gamma = 2.2;
  Frame = {};
  FeederEnabled = multiImage_;
  BufferedTransfer = true;
  PhysicalFrame = {};
  AutoBrightness = AutoDeskew = true;
  AutoBorderDetection = false;
  AutoFeed = multiImage_;
  Duplex = false;
  AutoRotate = false;
  AcquireAllPages = multiImage_;
  UndefinedImageSize = AutoScan = ClearPage = RescanWhenFull = false;
  Units = -2;
  FileTransfer = false;
  PageWidth = PageHeight = -1.0;
  SourceName.clear();
  Manufacturer.clear();
  ProductFamily.clear();
  ProductName.clear();
  UseCapabilities = false;
  TransferCount = -1;
  Copies = 1;
  LastError = 0;
  LogFile.clear();
}

}  // namespace imaging
