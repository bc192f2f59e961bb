/*
 * Runs print jobs on a QPrinter and lets the user choose where they go, a printer or a PDF file. A
 * job lives from BeginDoc to EndDoc: in between, a QPainter is open on the printer and the canvas
 * draws through it, with NewPage moving both to the next sheet. The dialog changes the settings of
 * the one shared TPrinter, so it belongs before BeginDoc, which picks them up.
 */
#include "platform/Printers.h"

#include <QFileDialog>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/FileDialogIcons.h"
#include "platform/FileDialogWatch.h"
#include "platform/Shell.h"

namespace platform {

// When set, it stands in for both the print dialog and the file dialog, and its result becomes
// that of Execute.
std::function<bool(TPrinter& printer)> PrintDialogHook;

TPrinter::TPrinter()
    : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)),
      canvas_(std::make_unique<TCanvas>()) {}

// A job still open is finished while the printer, the painter and the canvas all exist.
TPrinter::~TPrinter() {
  EndDoc();
}

std::string TPrinter::Title() const {
  return printer_->docName().toStdString();
}

void TPrinter::SetTitle(const std::string& title) {
  printer_->setDocName(QString::fromStdString(title));
}

TPrinterOrientation TPrinter::Orientation() const {
  return printer_->pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
}

void TPrinter::SetOrientation(TPrinterOrientation orientation) {
  // The page size of a running job is fixed; the framework refuses this too.
  if (Printing()) throw EPrinter("Cannot change the orientation while printing");
  printer_->setPageOrientation(orientation == poLandscape ? QPageLayout::Landscape
                                                          : QPageLayout::Portrait);
}

// In device pixels, not paper units: a printable width of 8 inches at a Resolution() of 1200 gives
// 9600.
int TPrinter::PageWidth() const {
  return printer_->width();
}
int TPrinter::PageHeight() const {
  return printer_->height();
}
int TPrinter::Resolution() const {
  return printer_->resolution();
}

std::string TPrinter::OutputFileName() const {
  return printer_->outputFileName().toStdString();
}

void TPrinter::SetOutputFileName(const std::string& fileName) {
  printer_->setOutputFileName(QString::fromStdString(fileName));
  // Set after the name because Qt picks PDF by itself only for a .pdf suffix: "report.out" is
  // written as PDF too, and an empty name goes back to the printer.
  printer_->setOutputFormat(fileName.empty() ? QPrinter::NativeFormat : QPrinter::PdfFormat);
}

std::vector<std::string> TPrinter::Printers() {
  std::vector<std::string> names;
  for (const QString& name : QPrinterInfo::availablePrinterNames())
    names.push_back(name.toStdString());
  return names;
}

void TPrinter::CheckPrinting(const char* what) const {
  if (!Printing()) throw EPrinter(std::string("Printer is not currently printing (") + what + ")");
}

void TPrinter::BeginDoc() {
  if (Printing()) throw EPrinter("Printing in progress");
  // Held locally until begin succeeds, so a failure leaves the painter, page number and canvas as
  // they were and BeginDoc can be tried again.
  auto painter = std::make_unique<QPainter>();
  if (!painter->begin(printer_.get())) {
    const std::string file = OutputFileName();
    throw EPrinter(file.empty() ? std::string("No printer is available to print on")
                                : "Cannot create the print file " + file);
  }
  painter_ = std::move(painter);
  pageNumber_ = 1;
  canvas_->AttachPainter(painter_.get(), PageWidth(), PageHeight());
}

void TPrinter::NewPage() {
  CheckPrinting("new page");
  // The painter stays open across pages, so the canvas needs no new one; the number rises only
  // once the page exists.
  if (!printer_->newPage()) throw EPrinter("Cannot start a new printer page");
  ++pageNumber_;
}

void TPrinter::EndDoc() {
  if (!Printing()) return;
  // The canvas holds a bare pointer to the painter, so it lets go before the painter is ended and
  // destroyed.
  canvas_->Detach();
  painter_->end();
  painter_.reset();
  pageNumber_ = 0;
}

TCanvas& TPrinter::Canvas() {
  CheckPrinting("canvas");
  return *canvas_;
}

TPrinter& Printer() {
  static TPrinter* printer = new TPrinter();  // lives until the process ends, as the framework's
  return *printer;
}

bool TPrintDialog::Execute(QWidget* owner) {
  TPrinter& printer = Printer();
  if (PrintDialogHook) return PrintDialogHook(printer);
  if (TPrinter::Printers().empty()) {
    std::string proposed = printer.OutputFileName();
    // The last file printed to, or a new one among the user's pictures (the
    // working folder is only where the program happened to be started).
    if (proposed.empty())
      proposed = UserPicturesFolder() + "/" +
                 (printer.Title().empty() ? "print" : printer.Title()) + ".pdf";
    QFileDialog dialog(owner, QObject::tr("Print to file"), QString::fromStdString(proposed),
                       QObject::tr("PDF files (*.pdf)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    UsePlainFileIcons(dialog);
    FollowFolderChanges(dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    // An empty selection gives an empty string here, treated below as a cancel.
    const QString chosen = dialog.selectedFiles().value(0);
    if (chosen.isEmpty()) return false;
    std::string file = chosen.toStdString();
    if (!chosen.endsWith(".pdf", Qt::CaseInsensitive)) file += ".pdf";
    printer.SetOutputFileName(file);
    return true;
  }
  // Works on the shared printer's own QPrinter, so accepted choices apply to the next BeginDoc.
  QPrintDialog dialog(printer.Handle(), owner);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace platform
