/*
 * Runs a modal scanner dialog over a component's own scanner settings. Execute fills the controls
 * from those settings and lists the devices; Acquire writes the choices back before
 * AcquireFromScanner reads them through the same component. The scan blocks the window's thread,
 * so a temporary progress handler pumps events, and busy_ decides whether a close request ends the
 * dialog or asks the scan to stop. The component's Aborting flag carries that request in and,
 * after the scan, tells whether it came to nothing.
 */
#include "imaging/views/imagingscandialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_scan.h"
#include "imaging/io/imagingio_settings.h"
#include "platform/Scanner.h"

namespace imaging {

namespace {

constexpr int kDefaultDpi = 150;
// Pixel types of the scanner settings, in the order the mode box shows them.
constexpr int kModePixelTypes[] = {2, 1, 0};

// Esc and the window's close box stop a running scan instead of leaving the
// dialog under it.
class ScannerQDialog : public QDialog {
 public:
  // Returns true to keep the dialog open. With no function set, reject closes as usual.
  std::function<bool()> rejectRefused;
  void reject() override {
    if (!rejectRefused || !rejectRefused()) QDialog::reject();
  }
};

}  // namespace

TIEScannerDialog::TIEScannerDialog(TImagingIO& io) : io_(io) {
  Build();
}

TIEScannerDialog::~TIEScannerDialog() = default;

// Builds the controls once; Execute only refills them. The raw pointers need no deletion here,
// because the layouts hand the widgets to the dialog, which destroys them with itself.
void TIEScannerDialog::Build() {
  auto dialog = std::make_unique<ScannerQDialog>();
  dialog->setObjectName("ScannerDialog");
  // While a scan runs, a close request only raises Aborting; the dialog stays until AcquireClick
  // has unwound, since that call still uses its widgets.
  dialog->rejectRefused = [this] {
    if (busy_) io_.Aborting = true;
    return busy_;
  };
  auto* form = new QFormLayout;
  deviceCombo_ = new QComboBox;
  deviceCombo_->setMinimumContentsLength(28);
  refreshButton_ = new QPushButton(QObject::tr("Look again"));
  auto* deviceRow = new QHBoxLayout;
  deviceRow->addWidget(deviceCombo_, 1);
  deviceRow->addWidget(refreshButton_);
  form->addRow(QObject::tr("Scanner:"), deviceRow);
  resolutionSpin_ = new QSpinBox;
  resolutionSpin_->setRange(25, 4800);
  resolutionSpin_->setSuffix(" dpi");
  form->addRow(QObject::tr("Resolution:"), resolutionSpin_);
  modeCombo_ = new QComboBox;
  modeCombo_->addItems(
      {QObject::tr("Colour"), QObject::tr("Grey"), QObject::tr("Black and white")});
  form->addRow(QObject::tr("Mode:"), modeCombo_);

  statusLabel_ = new QLabel;
  statusLabel_->setWordWrap(true);
  progressBar_ = new QProgressBar;
  progressBar_->setRange(0, 100);
  progressBar_->hide();
  auto* buttons = new QDialogButtonBox;
  acquireButton_ = buttons->addButton(QObject::tr("Acquire"), QDialogButtonBox::AcceptRole);
  closeButton_ = buttons->addButton(QDialogButtonBox::Close);
  acquireButton_->setDefault(true);

  auto* layout = new QVBoxLayout(dialog.get());
  layout->addLayout(form);
  layout->addWidget(statusLabel_);
  layout->addWidget(progressBar_);
  layout->addWidget(buttons);

  QObject::connect(refreshButton_, &QPushButton::clicked, [this] { RefreshDevices(); });
  QObject::connect(acquireButton_, &QPushButton::clicked, [this] { AcquireClick(); });
  // Goes through reject, not close or accept, so that this button obeys rejectRefused and can
  // serve as Stop during a scan.
  QObject::connect(closeButton_, &QPushButton::clicked, [this] { dialog_->reject(); });
  dialog_ = std::move(dialog);
  LoadSettings();
}

// Only the first resolution and the first pixel type count. A resolution of 299.7 shows as 300,
// and the spin box clamps values outside 25 to 4800. Pixel type 0 selects row 2, black and white;
// an unknown or absent type falls back to row 0, colour.
void TIEScannerDialog::LoadSettings() {
  TIETWainParams& t = io_.TWainParams();
  resolutionSpin_->setValue(t.XResolutions.Count() > 0 ? int(std::lround(t.XResolutions.Get(0)))
                                                       : kDefaultDpi);
  int mode = 0;
  if (t.PixelTypes.Count() > 0)
    for (int i = 0; i < 3; ++i)
      if (kModePixelTypes[i] == t.PixelTypes.Get(0)) mode = i;
  modeCombo_->setCurrentIndex(mode);
}

// Replaces the lists with the single values shown, the same resolution for both axes. The source
// is the name kept as item data, not the longer text the user sees.
void TIEScannerDialog::StoreSettings() {
  TIETWainParams& t = io_.TWainParams();
  t.SourceName = deviceCombo_->currentData().toString().toStdString();
  t.XResolutions.Clear();
  t.XResolutions.Add(resolutionSpin_->value());
  t.YResolutions.Clear();
  t.YResolutions.Add(resolutionSpin_->value());
  t.PixelTypes.Clear();
  t.PixelTypes.Add(kModePixelTypes[modeCombo_->currentIndex()]);
}

void TIEScannerDialog::RefreshDevices() {
  // Read before the combo is cleared. An empty combo has no choice to keep, so the settings'
  // SourceName stands in on the first listing.
  const QString keep = deviceCombo_->count() > 0
                           ? deviceCombo_->currentData().toString()
                           : QString::fromStdString(io_.TWainParams().SourceName);
  deviceCombo_->clear();
  std::vector<platform::TScannerDevice> devices;
  QString failure;
  // A failing service leaves the list empty and becomes a status text, so the dialog still opens.
  try {
    devices = platform::ScannerDevices();
  } catch (const platform::Exception& e) {
    failure = QString::fromStdString(e.Message());
  }
  for (const auto& d : devices) {
    const QString text = QString::fromStdString(d.Vendor + " " + d.Model + " (" + d.Name + ")");
    deviceCombo_->addItem(text, QString::fromStdString(d.Name));
  }
  // When the former device is gone, the combo stays on the first one listed.
  const int kept = deviceCombo_->findData(keep);
  if (kept >= 0) deviceCombo_->setCurrentIndex(kept);
  acquireButton_->setEnabled(!devices.empty());
  if (!failure.isEmpty())
    statusLabel_->setText(QObject::tr("The scanner service could not be asked: %1").arg(failure));
  else if (devices.empty())
    statusLabel_->setText(QObject::tr("No scanner was found."));
  else
    statusLabel_->clear();
}

void TIEScannerDialog::SetBusy(bool busy) {
  busy_ = busy;
  deviceCombo_->setEnabled(!busy);
  resolutionSpin_->setEnabled(!busy);
  modeCombo_->setEnabled(!busy);
  refreshButton_->setEnabled(!busy);
  acquireButton_->setEnabled(!busy && deviceCombo_->count() > 0);
  closeButton_->setText(busy ? QObject::tr("Stop") : QObject::tr("Close"));
  progressBar_->setValue(0);
  progressBar_->setVisible(busy);
}

bool TIEScannerDialog::AcquireClick() {
  // Events are processed during a scan, so a second call could arrive inside the first; busy_
  // turns it away.
  if (busy_ || deviceCombo_->count() == 0) return false;
  StoreSettings();
  const QString device = deviceCombo_->currentText();
  statusLabel_->setText(QObject::tr("Scanning from %1...").arg(device));
  SetBusy(true);
  // The scan runs here, on the window's thread; its progress keeps the
  // window alive so that Stop can be pressed.
  TIEProgressEvent callerProgress = io_.OnProgress;
  // The local callerProgress is captured by reference, so this handler must be removed before the
  // function returns, on the throwing path too.
  io_.OnProgress = [this, &callerProgress](platform::TObject* sender, int percent) {
    progressBar_->setValue(percent);
    QCoreApplication::processEvents();
    if (callerProgress) callerProgress(sender, percent);
  };
  try {
    AcquireFromScanner(io_);
  } catch (...) {
    io_.OnProgress = callerProgress;
    SetBusy(false);
    throw;
  }
  io_.OnProgress = callerProgress;
  SetBusy(false);
  // Aborting covers a stop by the user as well as a scan that failed, hence one message for both.
  if (io_.Aborting) {
    statusLabel_->setText(
        QObject::tr("Nothing was acquired from %1: the scan was stopped, or the device is "
                    "gone, busy or refused these settings.")
            .arg(device));
    return false;
  }
  statusLabel_->clear();
  dialog_->accept();
  return true;
}

// Settings load before the devices, and a later call keeps the device still selected in the combo
// over SourceName.
bool TIEScannerDialog::Execute() {
  dialog_->setWindowTitle(QString::fromStdString(Title));
  LoadSettings();
  RefreshDevices();
  return dialog_->exec() == QDialog::Accepted;
}

}  // namespace imaging
