#include "imaging/io/imagingio_settings.h"

#include "imaging/core/iedefs.h"

namespace imaging {

TIETWainParams::TIETWainParams(platform::TObject* owner, bool multiImageOwner)
    : owner_(owner), multiImage_(multiImageOwner) {
  SetDefaults();
}

TIETWainParams::~TIETWainParams() {
  try {
    // The components that own these settings are no windows, nor are their
    // owners, so there is no parent window to hand on.
    ReleaseTwainShared(Shared, 0);
  } catch (const EInOutError&) {
    // Only the acquisition log can fail here, and a destructor has no one
    // to tell; what was held is given back all the same.
  }
}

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
