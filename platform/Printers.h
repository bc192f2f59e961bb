// The framework's printer object and print dialog over Qt's print support.
//
// The printer prints to the system's printer, or into a PDF file when an
// output file is set (a machine without printers, and the tests). Drawing
// goes through Canvas() between BeginDoc and EndDoc.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"

class QPainter;
class QPrinter;
class QWidget;

namespace platform {

class EPrinter : public Exception {
  using Exception::Exception;
};

enum TPrinterOrientation { poPortrait, poLandscape };

class TPrinter : public TObject {
 public:
  TPrinter();
  ~TPrinter() override;
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  // The job's name in the print queue (and the PDF's title).
  std::string Title() const;
  void SetTitle(const std::string& title);
  TPrinterOrientation Orientation() const;
  // Raises EPrinter while a job runs.
  void SetOrientation(TPrinterOrientation orientation);
  // The printable area of a page in device pixels, as oriented.
  int PageWidth() const;
  int PageHeight() const;
  // Device pixels per inch.
  int Resolution() const;
  // Empty: the system's printer; otherwise the PDF file that gets the job.
  std::string OutputFileName() const;
  void SetOutputFileName(const std::string& fileName);
  // The names of the system's printers (empty on a machine without any).
  static std::vector<std::string> Printers();

  // Starts the job on page 1; raises EPrinter when it cannot be started
  // (a job already runs, the file cannot be created).
  void BeginDoc();
  // Raises EPrinter outside a job.
  void NewPage();
  // Ends the job; nothing happens outside one.
  void EndDoc();
  bool Printing() const { return painter_ != nullptr; }
  // The page being printed, from 1; 0 outside a job.
  int PageNumber() const { return Printing() ? pageNumber_ : 0; }
  // Draws on the current page in device pixels; raises EPrinter outside a job.
  TCanvas& Canvas();

  QPrinter* Handle() const { return printer_.get(); }

 private:
  void CheckPrinting(const char* what) const;
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<QPainter> painter_;
  std::unique_ptr<TCanvas> canvas_;
  int pageNumber_ = 0;
};

// The process's printer, made on first use (the GUI application must exist).
TPrinter& Printer();

// The print dialog for Printer(): true when the user confirms. On a machine
// without printers it asks for the PDF file to print into instead.
class TPrintDialog : public TObject {
 public:
  bool Execute(QWidget* owner = nullptr);
};

// Replaces the dialog (tests answer here, usually by setting an output file).
extern std::function<bool(TPrinter& printer)> PrintDialogHook;

}  // namespace platform
