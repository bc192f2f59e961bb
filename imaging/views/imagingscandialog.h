// The scanner dialog: the devices the scanner service finds, the resolution
// and colour mode to scan at, and an Acquire button that scans one picture
// into a component's picture (through its scanner settings, which keep the
// choices for the next time).
#pragma once

#include <QString>
#include <memory>

#include "platform/Classes.h"

class QComboBox;
class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace imaging {

class TImagingIO;

class TIEScannerDialog : public platform::TObject {
 public:
  // IO receives the picture; the caller keeps it alive as long as the dialog.
  explicit TIEScannerDialog(TImagingIO& io);
  ~TIEScannerDialog() override;
  TIEScannerDialog(const TIEScannerDialog&) = delete;
  TIEScannerDialog& operator=(const TIEScannerDialog&) = delete;

  std::string Title = "Acquire from scanner";

  // Lists the devices and shows the dialog modally; true once a picture was
  // acquired, false when the user closed it without one.
  bool Execute();

  // Lists the devices again, keeping the one chosen (or the settings'
  // SourceName) when it is still there.
  void RefreshDevices();
  // Scans with the choices shown; on success closes the dialog, otherwise
  // tells why and stays open. True when a picture was acquired.
  bool AcquireClick();

  // ---- The dialog's pieces, for the caller's hooks and for tests ----
  QDialog* Dialog() const { return dialog_.get(); }
  QComboBox* DeviceCombo() const { return deviceCombo_; }
  QSpinBox* ResolutionSpin() const { return resolutionSpin_; }
  // Colour, grey, black and white: the scanner settings' pixel types 2, 1, 0.
  QComboBox* ModeCombo() const { return modeCombo_; }
  QPushButton* AcquireButton() const { return acquireButton_; }
  QLabel* StatusLabel() const { return statusLabel_; }
  QProgressBar* ProgressBar() const { return progressBar_; }

 private:
  void Build();
  void LoadSettings();
  void StoreSettings();
  void SetBusy(bool busy);
  TImagingIO& io_;
  std::unique_ptr<QDialog> dialog_;
  QComboBox* deviceCombo_ = nullptr;
  QSpinBox* resolutionSpin_ = nullptr;
  QComboBox* modeCombo_ = nullptr;
  QPushButton* refreshButton_ = nullptr;
  QPushButton* acquireButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  bool busy_ = false;
};

}  // namespace imaging
