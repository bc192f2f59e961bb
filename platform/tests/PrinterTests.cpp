/*
 * Prints jobs through TPrinter into PDF files and reads those files back, comparing page count and
 * size with the printer's own page layout. The dialog tests come at TPrintDialog from two sides:
 * PrintDialogHook answers in its place, or the real file dialog opens and a timer reads and
 * cancels it. Job tests build their own TPrinter, while dialog tests change the shared Printer()
 * and so reset what they set before they end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPageLayout>
#include <QPrinter>
#include <QTimer>
#include <filesystem>

#include "platform/FileDialogIcons.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/Printers.h"
#include "platform/tests/PdfProbe.h"
#include "platform/tests/ScopedEnv.h"
#include "platform/tests/TempDir.h"

namespace platform {
namespace {

using testing::PdfPages;

class PrinterTest : public ::testing::Test {
 protected:
  // The widget application, which the print-to-file dialog needs.
  PrinterTest() { EnsureWidgetApplication(); }
  // gtest builds a new fixture for each test, so file names may repeat between tests.
  testing::TempDir dir_;
};

TEST_F(PrinterTest, PrintsPagesIntoThePdfInTheChosenOrientation) {
  for (TPrinterOrientation orientation : {poPortrait, poLandscape}) {
    SCOPED_TRACE(orientation);
    TPrinter printer;
    const std::string file = dir_.File(orientation == poLandscape ? "l.pdf" : "p.pdf");
    printer.SetOutputFileName(file);
    printer.SetTitle("Quiltor Print");
    printer.SetOrientation(orientation);
    EXPECT_EQ(printer.Orientation(), orientation);
    // One comparison serves both turns: it must be false for portrait and true for landscape.
    EXPECT_EQ(printer.PageWidth() > printer.PageHeight(), orientation == poLandscape);

    printer.BeginDoc();
    EXPECT_TRUE(printer.Printing());
    for (int page = 1; page <= 3; ++page) {
      EXPECT_EQ(printer.PageNumber(), page);
      printer.Canvas().Brush().SetColor(clBlack);
      printer.Canvas().FillRect(Rect(0, 0, printer.PageWidth() / 2, printer.PageHeight() / 2));
      // BeginDoc has already opened page 1, so two calls, after pages 1 and 2, make three pages; a
      // call after page 3 would add a fourth.
      if (page < 3) printer.NewPage();
    }
    printer.EndDoc();
    EXPECT_FALSE(printer.Printing());
    EXPECT_EQ(printer.PageNumber(), 0);

    // The whole sheet, margins included, in points (1/72 inch), the unit of PDF page sizes; the
    // tolerance of 1 below leaves room for rounding.
    const QRectF paper = printer.Handle()->pageLayout().fullRect(QPageLayout::Point);
    const auto pages = PdfPages(file);
    ASSERT_EQ(pages.size(), 3u);
    for (const auto& p : pages) {
      EXPECT_NEAR(p.Width, paper.width(), 1);
      EXPECT_NEAR(p.Height, paper.height(), 1);
    }
    EXPECT_EQ(pages[0].Width > pages[0].Height, orientation == poLandscape);
  }
}

TEST_F(PrinterTest, MisuseRaisesInsteadOfPrintingNothingQuietly) {
  TPrinter printer;
  EXPECT_THROW(printer.NewPage(), EPrinter);
  EXPECT_THROW(printer.Canvas(), EPrinter);
  printer.EndDoc();  // outside a job: nothing

  printer.SetOutputFileName(dir_.File("missing/folder/out.pdf"));
  EXPECT_THROW(printer.BeginDoc(), EPrinter);
  // A start that failed must leave no job open, or the BeginDoc below would raise for the wrong
  // reason.
  EXPECT_FALSE(printer.Printing());

  printer.SetOutputFileName(dir_.File("out.pdf"));
  printer.BeginDoc();
  EXPECT_THROW(printer.BeginDoc(), EPrinter);
  EXPECT_THROW(printer.SetOrientation(poLandscape), EPrinter);
  printer.EndDoc();
  // The refused calls neither ended the job nor added to it, and a job with nothing drawn still
  // gives one page.
  EXPECT_EQ(PdfPages(dir_.File("out.pdf")).size(), 1u);
}

TEST_F(PrinterTest, TheDialogHookAnswersForTheProcessPrinter) {
  TPrinter* seen = nullptr;
  PrintDialogHook = [&](TPrinter& p) {
    seen = &p;
    return false;
  };
  TPrintDialog dialog;
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(seen, &Printer());
  PrintDialogHook = [&](TPrinter& p) {
    p.SetOutputFileName(dir_.File("chosen.pdf"));
    return true;
  };
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(Printer().OutputFileName(), dir_.File("chosen.pdf"));
  // The hook captures this test's locals by reference, so it must be gone before they are.
  PrintDialogHook = nullptr;
  Printer().SetOutputFileName({});
}

// Without a printer the dialog asks for a PDF file: the first time among the
// user's pictures, later where the last one went, never in the folder the
// program was started from.
TEST_F(PrinterTest, PrintToFileStartsAmongTheUsersPicturesThenWhereTheLastWent) {
  if (!TPrinter::Printers().empty()) GTEST_SKIP() << "a printer is set up here";
  testing::ScopedEnv home("HOME", dir_.Path().c_str());
  testing::ScopedEnv config("XDG_CONFIG_HOME", dir_.File("config").c_str());
  std::filesystem::create_directories(dir_.File("Pictures"));
  std::filesystem::create_directories(dir_.File("prints"));
  // What the dialog proposes, read while it is open; then it is cancelled.
  auto proposed = [] {
    QString shown;
    QTimer poll;
    // Execute does not return while its dialog is open, so the timer, started beforehand, has to
    // fire from within that call. It looks again every 20 ms until a visible file dialog turns up.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
          // Its list of files idles as the program's other views of them do.
          EXPECT_EQ(d->iconProvider(), &PlainFileIcons());
          // The value(0) call gives an empty string when nothing is selected, and absoluteFilePath
          // leaves a full path as it is.
          shown = d->directory().absoluteFilePath(d->selectedFiles().value(0));
          d->reject();
        }
    });
    poll.start(20);
    TPrintDialog dialog;
    EXPECT_FALSE(dialog.Execute());
    return shown.toStdString();
  };
  Printer().SetOutputFileName({});
  Printer().SetTitle("Mosaic");
  EXPECT_EQ(proposed(), dir_.File("Pictures/Mosaic.pdf"));
  Printer().SetOutputFileName(dir_.File("prints/first.pdf"));
  // A file name already set wins over the title: the very same path is proposed, though no such
  // file was printed.
  EXPECT_EQ(proposed(), dir_.File("prints/first.pdf"));
  Printer().SetOutputFileName({});
  Printer().SetTitle({});
}

}  // namespace
}  // namespace platform
