/*
 * Runs the print-options window without a real print dialog or printer: a hook answers the dialog
 * and sends the output to a PDF in a temporary folder. A test hands a picture to FormInitiate,
 * which sets the scale, preview and page outlines, then works the controls and prints through
 * PrintBmp or the OK button. The results are read from the controls, the outline pixels and the
 * pages of the PDF. The printer and the hooks belong to the whole program, so they are put back
 * after use. The last test reaches the window through the main window's menu.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>
#include <filesystem>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_Layers.h"
#include "bitmap32/BM32_RangeBars.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/PrintOptions.h"
#include "mosaic/app/tests/InstalledHome.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "platform/Forms.h"
#include "platform/Printers.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/tests/PdfProbe.h"
#include "platform/tests/TempDir.h"

namespace mosaic {
namespace {

using platform::testing::PdfPages;

// The print-options window over a picture; the print dialog answers with a
// PDF file in a temporary folder (or a cancel).
class PrintOptionsTest : public ::testing::Test {
 protected:
  PrintOptionsTest() {
    platform::EnsureWidgetApplication();
    // The hook captures this fixture and reads cancel_ and pdf_ when the dialog is asked for, so a
    // test may change either one after construction.
    platform::PrintDialogHook = [this](platform::TPrinter& printer) {
      // Counted before the answer, so a cancelled dialog counts as well.
      ++dialogs_;
      if (cancel_) return false;
      printer.SetOutputFileName(pdf_);
      return true;
    };
  }
  // The hook points into this object and the printer outlives it; left in place, both would carry
  // over into the next test.
  ~PrintOptionsTest() override {
    platform::PrintDialogHook = nullptr;
    platform::Printer().SetOutputFileName({});
  }
  static void Picture(bm32::TBitmap32& b, int w, int h) {
    b.SetSize(w, h);
    b.Clear(0xFF2060A0);
  }

  // Must stay declared before pdf_, whose initial value is built from it.
  platform::testing::TempDir dir_;
  std::string pdf_ = dir_.File("poster.pdf");
  bool cancel_ = false;
  int dialogs_ = 0;
};

// Escape closes the window as its Cancel button does, wherever the focus
// lies in it: nothing is printed and the outlines go.
TEST_F(PrintOptionsTest, EscapeClosesTheWindowAsCancelDoes) {
  TForm2 form;
  bm32::TBitmap32 mosaic;
  Picture(mosaic, 300, 200);
  form.ResultBitmap = [&mosaic] { return &mosaic; };
  // The window itself, a check box and a push button: three places where a key press could be
  // handled differently.
  for (QWidget* focus : {static_cast<QWidget*>(&form), static_cast<QWidget*>(form.FillBox),
                         static_cast<QWidget*>(form.OKBtn)}) {
    SCOPED_TRACE(focus->metaObject()->className());
    // Needed in each round, since closing the window drops the outlines.
    form.FormInitiate(mosaic);
    form.show();
    form.activateWindow();
    // A widget gets the keyboard focus only in an active window, and activation comes from the
    // window system some time later.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 60000));
    focus->setFocus();
    ASSERT_NE(QGuiApplication::focusWindow(), nullptr);
    // Sent to the window and not to the widget, so that Qt itself passes the key to whatever holds
    // the focus, as with a real key press.
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.PortraitOutline, nullptr);
    EXPECT_EQ(form.LandscapeOutline, nullptr);
    EXPECT_EQ(dialogs_, 0);
  }
}

TEST_F(PrintOptionsTest, InitiatingSetsTheScaleBarPreviewAndOutlines) {
  TForm2 form;
  bm32::TBitmap32 small, mosaic;
  Picture(small, 100, 50);
  Picture(mosaic, 2600, 1300);
  // A smaller picture first leaves the bar at 26..260; the new range must not
  // take its Max from that old Min.
  form.FormInitiate(small);
  // The preview is 260 wide, so a picture of 100 fits at 260 / 100 = 2.6. The bar counts in
  // hundredths, which gives a Max of 260, and its Min is a tenth of that.
  EXPECT_EQ(form.ScaleBar->Min(), 26);
  EXPECT_EQ(form.ScaleBar->Max(), 260);
  form.FormInitiate(mosaic);
  // Here 260 / 2600 = 0.1, so the bar runs from 1 to 10. The label gives the position as a share
  // of Max, so 10 of 10 reads 100%.
  EXPECT_FLOAT_EQ(form.InitialScale, 0.1f);
  EXPECT_EQ(form.ScaleBar->Max(), 10);
  EXPECT_EQ(form.ScaleBar->Min(), 1);
  EXPECT_EQ(form.ScaleBar->Position(), 10);
  EXPECT_EQ(form.Label3->text().toStdString(), "100%");
  EXPECT_FLOAT_EQ(form.Preview->Scale(), 0.1f);
  EXPECT_EQ(form.Preview->Bitmap()->Width(), 2600);
  EXPECT_EQ(form.Preview->geometry(), QRect(12, 50, 260, 184));  // landscape at start
  ASSERT_NE(form.LandscapeOutline, nullptr);
  ASSERT_NE(form.PortraitOutline, nullptr);
  EXPECT_TRUE(form.LandscapeOutline->Visible());
  EXPECT_FALSE(form.PortraitOutline->Visible());
  EXPECT_EQ(form.PageOutline->Layers()->Count(), 2);  // the old outlines are gone
  // Column 42 is the left edge of the page in the portrait outline, drawn in opaque black; the
  // paper inside is still fully transparent.
  EXPECT_EQ(form.PortraitOutline->Bitmap()->GetPixelUnchecked(42, 5), 0xFF000000u);
  EXPECT_EQ(form.PortraitOutline->Bitmap()->GetPixelUnchecked(100, 100), 0u);
  // The picture fills the page at the start, and the scale can be set only while FillBox is
  // unticked.
  EXPECT_FALSE(form.ScaleBar->isEnabled());
  EXPECT_FALSE(form.Label2->isEnabled());
}

TEST_F(PrintOptionsTest, ControlsChangeOrientationCentringScaleAndPages) {
  TForm2 form;
  bm32::TBitmap32 mosaic;
  Picture(mosaic, 2600, 1300);
  form.FormInitiate(mosaic);

  form.Orient2->setChecked(true);
  // The landscape rectangle with its axes swapped: left and top change places, and so do width and
  // height.
  EXPECT_EQ(form.Preview->geometry(), QRect(50, 12, 184, 260));
  EXPECT_TRUE(form.PortraitOutline->Visible());
  EXPECT_FALSE(form.LandscapeOutline->Visible());
  form.CenterBox->setChecked(true);
  EXPECT_EQ(form.Preview->BitmapAlign(), bm32::baCenter);

  form.FillBox->setChecked(false);
  EXPECT_TRUE(form.ScaleBar->isEnabled());
  // Position 5 of 10 is 50% of the fitting size, and as a scale it is 5 hundredths, 0.05. Ticking
  // FillBox again takes the bar back to its Max.
  form.ScaleBar->SetPosition(5);
  EXPECT_EQ(form.Label3->text().toStdString(), "50%");
  EXPECT_FLOAT_EQ(form.Preview->Scale(), 0.05f);
  form.FillBox->setChecked(true);
  EXPECT_EQ(form.ScaleBar->Position(), 10);
  EXPECT_EQ(form.Label3->text().toStdString(), "100%");

  // The count starts at 1, so two clicks make 3 divisions.
  form.DivsUD->Click(true);
  form.DivsUD->Click(true);
  EXPECT_EQ(form.PageDivisions, 3);
  EXPECT_EQ(form.Label5->text().toStdString(), "3");
  // The portrait outline has its ticks; the paper turned white.
  const bm32::TBitmap32& outline = *form.PortraitOutline->Bitmap();
  // The whole-number division gives 191 / 3 = 63, the same as 190 / 3 rounded, so the first tick
  // is at 42 + 63 = 105.
  const int x1 = 42 + (274 - 84 + 1) / 3;  // round(190 / 3) + 42
  EXPECT_EQ(outline.GetPixelUnchecked(x1, 0), 0xFF7F7F7Fu);
  EXPECT_EQ(outline.GetPixelUnchecked(100, 100), 0xFFFFFFFFu);
  // Twenty more clicks would lead to 23; the count stops at 16.
  for (int i = 0; i < 20; ++i) form.DivsUD->Click(true);
  EXPECT_EQ(form.PageDivisions, 16);

  // A new print starts at one page again, the control included.
  form.FormInitiate(mosaic);
  EXPECT_EQ(form.PageDivisions, 1);
  EXPECT_EQ(form.DivsUD->Position(), 1);
  EXPECT_EQ(form.Label5->text().toStdString(), "1");
}

TEST_F(PrintOptionsTest, PrintsAPosterOfNByNPagesIntoThePdf) {
  struct Case {
    const char* name;
    bool portrait;
    int clicks;
    // The square of the divisions: two clicks give 3 divisions and 3 x 3 = 9 pages.
    size_t pages;
  };
  for (const Case& c :
       {Case{"landscape poster of 3 x 3", false, 2, 9}, Case{"portrait single page", true, 0, 1},
        Case{"landscape 2 x 2", false, 1, 4}}) {
    SCOPED_TRACE(c.name);
    // Removes the PDF of the case before, so that its pages cannot be counted for this one.
    std::filesystem::remove(pdf_);
    TForm2 form;
    bm32::TBitmap32 mosaic;
    Picture(mosaic, 300, 200);
    form.FormInitiate(mosaic);
    (c.portrait ? form.Orient2 : form.Orient1)->setChecked(true);
    for (int i = 0; i < c.clicks; ++i) form.DivsUD->Click(true);
    form.CenterBox->setChecked(true);
    EXPECT_TRUE(form.PrintBmp(mosaic));
    EXPECT_EQ(platform::Printer().Title(), "Quiltor Print");
    // PrintBmp must have ended the job by the time it returns, or the file read next could be
    // incomplete.
    EXPECT_FALSE(platform::Printer().Printing());
    const auto pages = PdfPages(pdf_);
    ASSERT_EQ(pages.size(), c.pages);
    for (const auto& p : pages) EXPECT_EQ(p.Height > p.Width, c.portrait);
  }
}

TEST_F(PrintOptionsTest, NothingIsPrintedWhenCancelledOrEmpty) {
  TForm2 form;
  bm32::TBitmap32 mosaic, empty;
  Picture(mosaic, 300, 200);
  form.FormInitiate(mosaic);
  cancel_ = true;
  EXPECT_FALSE(form.PrintBmp(mosaic));
  EXPECT_EQ(dialogs_, 1);
  EXPECT_FALSE(std::filesystem::exists(pdf_));

  // An empty picture asks nothing and divides nothing by zero.
  cancel_ = false;
  form.FormInitiate(empty);
  // With no width to divide by, the scale is 1.
  EXPECT_FLOAT_EQ(form.InitialScale, 1);
  EXPECT_FALSE(form.PrintBmp(empty));
  // Still 1 from the cancelled print above: the empty picture is turned down before the dialog is
  // asked for.
  EXPECT_EQ(dialogs_, 1);
  EXPECT_FALSE(std::filesystem::exists(pdf_));
}

TEST_F(PrintOptionsTest, OkPrintsTheResultAndBothButtonsClose) {
  TForm2 form;
  bm32::TBitmap32 mosaic;
  Picture(mosaic, 300, 200);
  form.ResultBitmap = [&]() -> const bm32::TBitmap32* { return &mosaic; };
  // Cancel goes first because the file and the dialog count stay for the next round. After OK, a
  // PDF would exist whatever Cancel did.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    form.Show();
    form.FormInitiate(mosaic);
    (ok ? form.OKBtn : form.CancelBtn)->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.PortraitOutline, nullptr);
    EXPECT_EQ(form.PageOutline->Layers()->Count(), 0);
    EXPECT_EQ(std::filesystem::exists(pdf_), ok);
    EXPECT_EQ(dialogs_, ok ? 1 : 0);
  }
}

TEST_F(PrintOptionsTest, APrinterErrorReachesTheHandlerAndTheWindowStillCloses) {
  std::vector<std::string> messages;
  // The hook refers to a local vector and this fixture's destructor does not clear it, so it is
  // taken off again below, before the vector goes.
  platform::Application.ShowMessageHook = [&](const std::string& m) { messages.push_back(m); };
  // The folder does not exist, so the printer cannot create its file and the print started by OK
  // fails.
  pdf_ = dir_.File("no/such/folder/poster.pdf");
  TForm2 form;
  bm32::TBitmap32 mosaic;
  Picture(mosaic, 300, 200);
  form.ResultBitmap = [&]() -> const bm32::TBitmap32* { return &mosaic; };
  form.Show();
  form.FormInitiate(mosaic);
  form.OKBtn->click();
  platform::Application.ShowMessageHook = nullptr;
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.PageOutline->Layers()->Count(), 0);
  // The failed job must not stay open, since later tests use the same printer.
  EXPECT_FALSE(platform::Printer().Printing());
}

TEST_F(PrintOptionsTest, CaptionsComeFromTheLanguageFile) {
  ReadLanguageStrings(LanguageFileName(platform::ExeFolder() + "Languages/", "English"));
  TForm2 form;
  form.ApplyPrintDialogCaptions();
  EXPECT_EQ(form.Orient1->text().toStdString(), " " + Lang(137));
  // The literal texts matter: had the file not been found, Lang(137) would be empty and the
  // comparison above could still hold.
  EXPECT_EQ(form.Orient1->text().toStdString(), " Landscape");
  EXPECT_EQ(form.Orient2->text().toStdString(), " Portrait");
  EXPECT_EQ(form.OKBtn->text().toStdString(), Lang(6));
  EXPECT_EQ(form.CancelBtn->text().toStdString(), Lang(5));
  EXPECT_EQ(form.CenterBox->text().toStdString(), " " + Lang(25));
  EXPECT_EQ(form.Label4->text().toStdString(), Lang(99));
  EXPECT_EQ(form.windowTitle().toStdString(), "Print options");
}

// File > Print mosaic on the main window.
class PrintMosaicTest : public testing::InstalledHomeTest {};

TEST_F(PrintMosaicTest, TheMenuShowsTheWindowOnlyAfterABuild) {
  TForm1 main;
  main.DoCreate();
  ASSERT_TRUE(main.InstallationOk);
  TForm2 print;
  // Making the window sets the global Form2, through which the main window's menu reaches it.
  ASSERT_EQ(Form2, &print);
  auto* menu = main.MainWindow()->findChild<QAction*>("Printmosaic1");
  auto* viewer = main.MainWindow()->findChild<bm32::TImgView32*>("Viewer32");
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(viewer, nullptr);

  menu->trigger();
  EXPECT_TRUE(print.isHidden());  // no mosaic yet

  bm32::TBitmap32 result;
  result.SetSize(520, 260);
  result.Clear(0xFF808080);
  viewer->SetBitmap(&result);
  // Stands in for a real build. The flag alone is not enough, because Qt ignores trigger() on a
  // disabled action.
  main.MosaicBuilt = true;
  main.EnableResultCommands();
  menu->trigger();
  EXPECT_FALSE(print.isHidden());
  EXPECT_EQ(print.Preview->Bitmap()->Width(), 520);
  // The result is 520 wide, so it fits the preview at 260 / 520 = 0.5.
  EXPECT_FLOAT_EQ(print.InitialScale, 0.5f);
  ASSERT_TRUE(print.ResultBitmap);
  // What is printed is the result the viewer holds at the time, over the
  // background colour where it is transparent (paper shows no transparency).
  viewer->Bitmap()->SetPixelUnchecked(7, 5, 0x00FF00FF);
  // Asked for after the pixel was changed, with the window already open, so a picture kept from
  // the opening would fail. The opaque grey comes through as it is; the pixel with alpha 0 becomes
  // the background colour.
  const bm32::TBitmap32* printed = print.ResultBitmap();
  ASSERT_NE(printed, nullptr);
  ASSERT_EQ(printed->Width(), 520);
  ASSERT_EQ(printed->Height(), 260);
  EXPECT_EQ(printed->GetPixelUnchecked(100, 100), 0xFF808080u);
  EXPECT_EQ(printed->GetPixelUnchecked(7, 5), OpaqueColor32(main.BackColor));

  // Activating the main window also gives the print window its captions.
  main.FormActivate(nullptr);
  EXPECT_EQ(print.OKBtn->text().toStdString(), Lang(6));
  print.Hide();
}

}  // namespace
}  // namespace mosaic
