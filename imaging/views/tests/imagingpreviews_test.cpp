/*
 * Drives the parameter preview dialog the way a user would and checks that what is chosen there
 * reaches the component's Params and the bytes of a saved file. DoPreviews blocks until the form
 * closes, so RunPreviews queues the steps on the event loop, and those steps must close the form
 * themselves. The format tests then save through the same component and load the file with a
 * separate reader, so the values compared come from the file and not from the dialog. Further
 * tests cover how controls constrain each other, Apply and Cancel, captions, keys and opening
 * state. The background test builds the form directly, without a component.
 */
#include "imaging/views/imagingpreviews.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "imaging/core/iepalettedialog.h"
#include "imaging/core/ieutils_Drawing.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"
#include "platform/tests/TempDir.h"

namespace imaging {
namespace {

class PreviewsDialogTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The widget application has to exist before a
  // view or form is built, and the formats have to be registered before a file is saved or loaded.
  static void SetUpTestSuite() {
    platform::EnsureWidgetApplication();
    InitializeImageIO();
    // The dialog is plugged in through a function pointer, so this assignment has to precede the
    // first DoPreviews.
    IEPreviewsDialog = &ShowPreviewsDialog;
  }
  // GoogleTest builds a new fixture for each test, so names such as row0.tif can be used again in
  // another test without meeting the earlier file.
  platform::testing::TempDir dir_;
};

// Runs the component's preview dialog with Steps done on the open form.
// Answers the next colour chooser with Color.
void AnswerColorDialog(QColor color) {
  // Has to be queued before the click that opens the chooser, because that click does not return
  // until the chooser is closed. The zero-delay timer then fires inside the chooser's own event
  // loop. The colour is captured by value since this function has long returned by then. With no
  // visible chooser the callback does nothing.
  QTimer::singleShot(0, [color] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QColorDialog*>(w); d && d->isVisible()) {
        // The colour is set before accept, which closes the chooser and hands back its current
        // colour.
        d->setCurrentColor(color);
        d->accept();
      }
  });
}

// Returns what DoPreviews returns: true after OK, false after Cancel or when no form opens. The
// steps have to end by closing the form, otherwise the modal loop keeps running and the test
// hangs.
bool RunPreviews(TImagingIO& io, uint16_t pages, std::function<void(TfIOPreviews&)> steps) {
  io.OnIOPreview = [&](platform::TObject*, platform::TForm* form) {
    auto* f = dynamic_cast<TfIOPreviews*>(form);
    ASSERT_NE(f, nullptr);
    // The callback comes before the form's modal loop, so running the steps right here would be
    // too early. The timer delays them until that loop processes events. Capturing steps by
    // reference works because DoPreviews is still on the stack when they run.
    QTimer::singleShot(0, [f, &steps] { steps(*f); });
  };
  return io.DoPreviews(pages);
}

// One view and one component serve all the rows, so choices made for one format stay in Params
// while the next is tested. The checks after the loop rely on this.
TEST_F(PreviewsDialogTest, ShownSizeIsTheSizeOfTheFileThenWritten) {
  TImagingView view;
  viewtest::MakePattern(view, 40, 30);
  TImagingIO& io = *view.GetIO();
  // The simplified dialog hides controls such as TiffPhotometric and JpegColorSpace, so the full
  // one is needed to set them.
  io.SimplifiedParamsDialogs = false;
  const struct {
    const char* ext;
    int type;
    uint16_t page;
    std::function<void(TfIOPreviews&)> choose;
    // What the file written with the dialog's choices reads back as.
    std::function<void(const TIOParamsVals&, const std::string& bytes)> check =
        [](const TIOParamsVals&, const std::string&) {};
  } cases[] = {
      {".jpg", ioJPEG, ppJPEG,
       [](TfIOPreviews& f) {
         f.JpegQuality->setValue(30);
         f.JpegProgressive->setChecked(true);
         f.JpegDCTMethod->setCurrentIndex(2);  // FLOAT
         f.JpegSmoothing->setValue(20);
       }},
      {".png", ioPNG, ppPNG,
       [](TfIOPreviews& f) {
         f.PngColors->setCurrentIndex(2);  // 16M: no palette, so the colour chooser
         f.PngCompression->setCurrentIndex(9);
         // Queued first, because the click on the next line blocks until the chooser is answered.
         AnswerColorDialog(QColor(10, 200, 30));
         f.PngBackground->click();
       },
       [](const TIOParamsVals& p, const std::string&) {
         // TRGB lists blue first: the chosen QColor(10, 200, 30) has red 10 and blue 30, which
         // gives {30, 200, 10}.
         EXPECT_EQ(p.PngBackground, (TRGB{30, 200, 10}));
       }},
      {".tif", ioTIFF, ppTIFF,
       [](TfIOPreviews& f) {
         // Chosen by text and not by index, since the list's length depends on whether an LZW
         // encoder is present.
         f.TiffCompression->setCurrentIndex(f.TiffCompression->findText("PACKBITS"));
         f.TiffPhotometric->setCurrentIndex(f.TiffPhotometric->findText("CMYK"));
         f.TiffDocumentName->setText("doc");
         f.TiffDescription->setText("about it");
         f.TiffPageName->setText("first");
         f.TiffPageNumber->setValue(2);
         f.TiffPageCount->setValue(5);
         f.TiffXPos->setValue(3);
         f.TiffYPos->setValue(4);
         f.TiffImageIndex->setValue(1);
       },
       [](const TIOParamsVals& p, const std::string&) {
         EXPECT_EQ(p.TiffPhotometric, 5);
         // These are the library's own compression codes, not the TIFF tag values: PackBits is 8
         // here but 32773 in the file.
         EXPECT_EQ(p.TiffCompression, 8);
         EXPECT_EQ(p.TiffDocumentName, "doc");
         EXPECT_EQ(p.TiffImageDescription, "about it");
         EXPECT_EQ(p.TiffPageName, "first");
         EXPECT_EQ(p.TiffPageNumber, 2);
         EXPECT_EQ(p.TiffXPos, 3);
         EXPECT_EQ(p.TiffYPos, 4);
       }},
      {".gif", ioGIF, ppGIF,
       [](TfIOPreviews& f) {
         f.GifColors->setCurrentIndex(3);  // 16
         f.GifInterlaced->setChecked(true);
         f.GifDelay->setValue(25);
         // The image index chosen on the TIFF page also lands in GifImageIndex, so the 1 accepted
         // in the TIFF row is set back to 0 here.
         f.GifImageIndex->setValue(0);
         f.GifXPos->setValue(5);
         f.GifYPos->setValue(7);
       },
       [](const TIOParamsVals& p, const std::string&) {
         EXPECT_EQ(p.GifDelayTime, 25);
         EXPECT_EQ(p.GifXPos, 5);
         EXPECT_EQ(p.GifYPos, 7);
         EXPECT_TRUE(p.GifInterlaced);
       }},
      {".bmp", ioBMP, ppBMP,
       [](TfIOPreviews& f) {
         f.BmpColors->setCurrentIndex(2);  // 256
         f.BmpCompression->setCurrentIndex(1);
       },
       [](const TIOParamsVals& p, const std::string&) {
         // 256 colours need 8 bits for each palette index, as 2 to the power 8 is 256.
         EXPECT_EQ(p.BitsPerSample, 8);
         EXPECT_EQ(p.BmpCompression, 1);
       }},
      {".pcx", ioPCX, ppPCX,
       [](TfIOPreviews& f) {
         f.PcxColors->setCurrentIndex(1);  // 16
         f.PcxCompression->setCurrentIndex(0);
       },
       [](const TIOParamsVals& p, const std::string& bytes) {
         // 16 colours need 4 bits for each sample.
         EXPECT_EQ(p.BitsPerSample, 4);
         EXPECT_EQ(bytes.at(2), 0);  // the header's encoding byte
       }},
      {".tga", ioTGA, ppTGA,
       [](TfIOPreviews& f) {
         f.TgaColors->setCurrentIndex(1);  // 256
         f.TgaCompressed->setChecked(false);
         f.TgaName->setText("job");
         f.TgaDescription->setText("a picture");
       },
       [](const TIOParamsVals& p, const std::string&) {
         // A 256 colour picture stores one palette index per pixel instead of three colour
         // samples.
         EXPECT_EQ(p.SamplesPerPixel, 1);
         EXPECT_FALSE(p.TgaCompressed);
         EXPECT_EQ(p.TgaJobName, "job");
         // The page's description field is stored under the name TgaImageName.
         EXPECT_EQ(p.TgaImageName, "a picture");
       }},
      {".j2k", ioJ2K, ppJ2000,
       [](TfIOPreviews& f) {
         f.J2000Rate->setValue(100);
         f.J2000ColorSpace->setCurrentIndex(0);  // grey
       },
       [](const TIOParamsVals& p, const std::string&) { EXPECT_EQ(p.SamplesPerPixel, 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    io.Params().FileType = c.type;
    // Starts at a value no file size can have, so the comparison below fails if the steps never
    // ran.
    int64_t shown = -1;
    int resultWidth = 0;
    ASSERT_TRUE(RunPreviews(io, ppCurrent, [&](TfIOPreviews& f) {
      // With ppCurrent the page follows FileType, so this proves that the right page opened before
      // its controls are touched.
      EXPECT_EQ(f.ActivePage(), c.page);
      c.choose(f);
      // Encodes with the choices just made, so that the size and the result view read next belong
      // to them and not to the state at opening.
      f.Preview();
      shown = f.CompressedSize();
      resultWidth = f.ResultView()->GetIEBitmap()->Width();
      f.OkButton->click();
    }));
    EXPECT_EQ(io.Params().FileType, c.type);
    EXPECT_EQ(resultWidth, 40);  // the stored picture, read back
    const std::string name = dir_.File(std::string("saved") + c.ext);
    io.SaveToFile(name);
    // The main point of the test: the size shown in the dialog has to equal the saved file to the
    // byte, so the preview and SaveToFile must encode with the same parameters.
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(name)), shown);
    TIEBitmap back;
    // A fresh reader starts without the dialog's choices, so what it reports afterwards was found
    // in the file.
    std::unique_ptr<TImagingIO> reader = TImagingIO::CreateForBitmap(&back);
    reader->LoadFromFile(name);
    ASSERT_EQ(back.Width(), 40);
    std::ifstream file(name, std::ios::binary);
    c.check(reader->Params(), std::string(std::istreambuf_iterator<char>(file), {}));
  }
  // Seven other formats were accepted since the JPEG row, and its choices must still be there.
  EXPECT_EQ(io.Params().JpegQuality, 30);
  EXPECT_EQ(io.Params().JpegDCTMethod, 2);
  EXPECT_EQ(io.Params().JpegSmoothing, 20);
  // The page count is checked on the component here, as the TIFF row's own check leaves it out.
  EXPECT_EQ(io.Params().TiffPageCount, 5);
  EXPECT_EQ(io.Params().TiffCompression, 8);
  // The result view shows the part of the picture the source view shows.
  io.Params().FileType = ioPNG;
  // Ends with Cancel, hence the expected false.
  EXPECT_FALSE(RunPreviews(io, ppPNG, [](TfIOPreviews& f) {
    f.Preview();
    f.SourceView()->AutoFit = false;  // as the user's zoom leaves it
    // The picture has to be larger than the view, or there would be nothing to scroll. The scroll
    // position is then compared between the two views and not with 30 and 20, so the test does not
    // depend on how the view limits it.
    f.SourceView()->SetZoom(1600);
    f.SourceView()->SetViewXY(30, 20);
    EXPECT_EQ(f.ResultView()->Zoom(), 1600);
    EXPECT_EQ(f.ResultView()->ViewX(), f.SourceView()->ViewX());
    EXPECT_EQ(f.ResultView()->ViewY(), f.SourceView()->ViewY());
    // Without this the two comparisons above would also hold for views that had both stayed at 0.
    EXPECT_GT(f.SourceView()->ViewX(), 0);
    f.CancelButton->click();
  }));
  // Cancel keeps the component's choices as they were.
  io.Params().FileType = ioJPEG;
  EXPECT_FALSE(RunPreviews(io, ppJPEG, [](TfIOPreviews& f) {
    f.JpegQuality->setValue(95);
    f.CancelButton->click();
  }));
  EXPECT_EQ(io.Params().JpegQuality, 30);
  // Fax compressions store black and white; LZW is offered only with an encoder.
  io.Params().FileType = ioTIFF;
  EXPECT_TRUE(RunPreviews(io, ppTIFF, [](TfIOPreviews& f) {
    // Checks both directions: LZW is listed if an encoder is set, and missing if the pointer is
    // null.
    EXPECT_EQ(f.TiffCompression->findText("LZW") >= 0, DefTiffLzwCompress != nullptr);
    f.TiffCompression->setCurrentIndex(f.TiffCompression->findText("G4FAX"));
    // Choosing the fax compression alone has to move the colours to black and white, without
    // touching that list.
    EXPECT_EQ(f.TiffColors->currentText(), "B/W");
    f.OkButton->click();
  }));
  // Black and white is stored with 1 bit per sample.
  EXPECT_EQ(io.Params().BitsPerSample, 1);
  // The transparent and background colours are picked from the stored
  // picture's palette.
  io.Params().FileType = ioGIF;
  // Filled in while the form is open, because the result view it is read from belongs to the form,
  // and compared after the form has closed.
  TRGB offered{};
  auto pickSecondCell = [] {
    // Like the colour chooser's answer, this has to be queued before the click that opens the
    // palette dialog. It is called once for each click, as a single-shot timer answers one dialog.
    QTimer::singleShot(0, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<TImagingPaletteDialog*>(w); p && p->isVisible()) {
          // The point (18, 2) stands for the second cell of the palette, which the checks below
          // match with entry 1 of the colour map. The move is sent before the release, at the same
          // point.
          QMouseEvent move(QEvent::MouseMove, QPointF(18, 2), QPointF(18, 2), Qt::NoButton,
                           Qt::NoButton, Qt::NoModifier);
          QMouseEvent up(QEvent::MouseButtonRelease, QPointF(18, 2), QPointF(18, 2), Qt::LeftButton,
                         Qt::NoButton, Qt::NoModifier);
          QCoreApplication::sendEvent(p, &move);
          QCoreApplication::sendEvent(p, &up);
        }
    });
  };
  EXPECT_TRUE(RunPreviews(io, ppGIF, [&](TfIOPreviews& f) {
    f.GifTransparent->setChecked(true);
    pickSecondCell();
    f.GifTransparentColor->click();
    pickSecondCell();
    f.GifBackground->click();
    ASSERT_GE(f.ResultView()->GetIO()->Params().ColorMap.size(), 2u);
    // Entry 1 is the second palette colour, the one the two picks above must have returned.
    offered = f.ResultView()->GetIO()->Params().ColorMap[1];
    f.OkButton->click();
  }));
  EXPECT_TRUE(io.Params().GifTransparent);
  EXPECT_EQ(io.Params().GifTransparentColor, offered);
  EXPECT_EQ(io.Params().GifBackground, offered);
  // A format without a page shows nothing.
  io.Params().FileType = ioPSD;
  // The steps are empty and close nothing, which is fine because no form opens for this file type.
  // DoPreviews returns false at once.
  EXPECT_FALSE(RunPreviews(io, ppCurrent, [](TfIOPreviews&) {}));
}

// A picture of noise, where every coding choice shows in the bytes stored.
void MakeNoise(TImagingView& view, int w, int h) {
  TIEBitmap* bmp = view.GetIEBitmap();
  bmp->Allocate(w, h, ie24RGB);
  // A fixed seed gives the same noise on each call, so two files of equal size and format differ
  // only through the choices made in the dialog.
  uint32_t seed = 11;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A linear congruential generator that relies on unsigned arithmetic wrapping at 32 bits.
      // From seed 11 the first step gives 3548745448, whose top byte is 211. The top byte is used
      // because the low bits of such a generator repeat after short periods.
      seed = seed * 1103515245 + 12345;
      // Blue grows with x and red with y, while green carries the noise. At the 64 by 48 used for
      // saving, the largest values are 63 * 4 = 252 and 47 * 4 = 188, so neither wraps in a byte.
      bmp->SetPixel24(x, y,
                      TRGB{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(seed >> 24),
                           static_cast<uint8_t>(y * 4)});
    }
  // The pixels were written straight into the bitmap, so the view has to be told about them.
  view.Update();
}

// A file written with the dialog's choices, and what a fresh reader makes of it.
struct TWritten {
  std::string bytes;
  TIEBitmap picture;
  // The reader is given the address of picture, so picture must be declared first: it is then
  // built before the reader and destroyed after it. That address must also stay valid, which is
  // why SaveThrough hands the record out by unique_ptr and does not move it.
  std::unique_ptr<TImagingIO> reader = TImagingIO::CreateForBitmap(&picture);
  const TIOParamsVals& params() const { return reader->Params(); }
};

using TChoose = std::function<void(TfIOPreviews&)>;

// A new picture of noise saved as Type after the dialog's page took Choose.
std::unique_ptr<TWritten> SaveThrough(int type, const std::string& name, const TChoose& choose) {
  // Each call uses a new view and component, so no choice carries over from one row to the next,
  // unlike in the test above that shares one.
  TImagingView view;
  MakeNoise(view, 64, 48);
  TImagingIO& io = *view.GetIO();
  io.SimplifiedParamsDialogs = false;
  io.Params().FileType = type;
  // The steps add the OK click themselves, so a row's choose only has to set controls.
  EXPECT_TRUE(RunPreviews(io, ppCurrent, [&](TfIOPreviews& f) {
    choose(f);
    f.OkButton->click();
  }));
  io.SaveToFile(name);
  auto w = std::make_unique<TWritten>();
  w->reader->LoadFromFile(name);
  // Catches a load that was given up, before its parameters are compared.
  EXPECT_FALSE(w->reader->Aborting);
  // The raw bytes are kept as well, for differences that the parameters do not show, such as the
  // JPEG DCT method.
  std::ifstream file(name, std::ios::binary);
  w->bytes.assign(std::istreambuf_iterator<char>(file), {});
  return w;
}

void Pick(QComboBox* combo, const char* text) {
  const int at = combo->findText(text);
  // findText gives -1 for a missing entry, and setting that index would clear the list's
  // selection. The assertion leaves Pick before that and names the text.
  ASSERT_GE(at, 0) << text;
  combo->setCurrentIndex(at);
}

// Each row changes one choice against a common file saved at quality 90. Choices that leave no
// readable parameter behind are recognised by different or fewer bytes.
TEST_F(PreviewsDialogTest, JpegPageChoicesReachTheFile) {
  const TChoose quality90 = [](TfIOPreviews& f) { f.JpegQuality->setValue(90); };
  // Has to be saved before the rows run, as their checks compare against it.
  const auto plain = SaveThrough(ioJPEG, dir_.File("plain.jpg"), quality90);
  const struct {
    const char* what;
    TChoose choose;
    std::function<void(const TWritten&)> check;
  } rows[] = {
      {"DCT method IFAST", [](TfIOPreviews& f) { Pick(f.JpegDCTMethod, "IFAST"); },
       [&](const TWritten& w) { EXPECT_NE(w.bytes, plain->bytes); }},
      {"DCT method FLOAT", [](TfIOPreviews& f) { Pick(f.JpegDCTMethod, "FLOAT"); },
       [&](const TWritten& w) { EXPECT_NE(w.bytes, plain->bytes); }},
      // Smoothing evens out the noise, which then costs fewer bytes.
      {"smoothing", [](TfIOPreviews& f) { f.JpegSmoothing->setValue(80); },
       [&](const TWritten& w) { EXPECT_LT(w.bytes.size(), plain->bytes.size()); }},
      {"optimal Huffman", [](TfIOPreviews& f) { f.JpegOptimal->setChecked(true); },
       [&](const TWritten& w) { EXPECT_LT(w.bytes.size(), plain->bytes.size()); }},
      {"progressive", [](TfIOPreviews& f) { f.JpegProgressive->setChecked(true); },
       [](const TWritten& w) { EXPECT_TRUE(w.params().JpegProgressive); }},
      {"grey", [](TfIOPreviews& f) { Pick(f.JpegColorSpace, "GrayScale"); },
       [](const TWritten& w) {
         // Grey is 1 in the library's colour space codes, and it also has to drop the file from
         // three samples per pixel to one.
         EXPECT_EQ(w.params().JpegColorSpace, 1);
         EXPECT_EQ(w.params().SamplesPerPixel, 1);
       }},
      {"quality", [](TfIOPreviews& f) { f.JpegQuality->setValue(20); },
       [&](const TWritten& w) { EXPECT_LT(w.bytes.size() * 2, plain->bytes.size()); }},
  };
  EXPECT_FALSE(plain->params().JpegProgressive);
  EXPECT_EQ(plain->params().SamplesPerPixel, 3);
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto w =
        SaveThrough(ioJPEG, dir_.File("row" + std::to_string(n++) + ".jpg"), [&](TfIOPreviews& f) {
          // The common quality goes first, so the quality row can still replace 90 with 20. In the
          // other rows the quality stays equal to that of the plain file.
          quality90(f);
          r.choose(f);
        });
    // Stops before the row's check if the file did not load as the 64 pixel wide picture.
    ASSERT_EQ(w->picture.Width(), 64);
    r.check(*w);
  }
}

// Each row sets one control, or one group of text and number fields, and then reads from the file
// what the dialog made of it, including the settings that have to follow the choice.
TEST_F(PreviewsDialogTest, TiffPageChoicesReachTheFile) {
  const struct {
    const char* what;
    TChoose choose;
    std::function<void(const TIOParamsVals&)> check;
  } rows[] = {
      {"white is zero", [](TfIOPreviews& f) { Pick(f.TiffPhotometric, "WHITEISZERO/Gray"); },
       [](const TIOParamsVals& p) {
         // The photometric codes are the library's. Those for grey, RGB, palette, CMYK and YCbCr
         // equal the TIFF tag values, but CIELAB is 7 here while the tag uses 8.
         EXPECT_EQ(p.TiffPhotometric, 0);
         // The noise is a colour picture, and a grey photometric stores such a picture as black
         // and white, hence 1 bit.
         EXPECT_EQ(p.BitsPerSample, 1);
       }},
      {"black is zero", [](TfIOPreviews& f) { Pick(f.TiffPhotometric, "BLACKISZERO/Gray"); },
       [](const TIOParamsVals& p) {
         EXPECT_EQ(p.TiffPhotometric, 1);
         EXPECT_EQ(p.BitsPerSample, 1);
       }},
      {"RGB", [](TfIOPreviews& f) { Pick(f.TiffPhotometric, "RGB"); },
       [](const TIOParamsVals& p) {
         EXPECT_EQ(p.TiffPhotometric, 2);
         EXPECT_EQ(p.SamplesPerPixel, 3);
       }},
      {"palette", [](TfIOPreviews& f) { Pick(f.TiffPhotometric, "RGBPALETTE"); },
       [](const TIOParamsVals& p) {
         EXPECT_EQ(p.TiffPhotometric, 3);
         EXPECT_EQ(p.BitsPerSample, 8);
         EXPECT_EQ(p.SamplesPerPixel, 1);
       }},
      {"sixteen colours", [](TfIOPreviews& f) { Pick(f.TiffColors, "16"); },
       [](const TIOParamsVals& p) {
         // Only the colour count was chosen. The photometric has to change to palette by itself,
         // with 4 bits for 16 colours.
         EXPECT_EQ(p.TiffPhotometric, 3);
         EXPECT_EQ(p.BitsPerSample, 4);
       }},
      {"CMYK", [](TfIOPreviews& f) { Pick(f.TiffPhotometric, "CMYK"); },
       [](const TIOParamsVals& p) {
         EXPECT_EQ(p.TiffPhotometric, 5);
         // CMYK has four inks and so one sample more than RGB.
         EXPECT_EQ(p.SamplesPerPixel, 4);
       }},
      {"YCbCr", [](TfIOPreviews& f) { Pick(f.TiffPhotometric, "YCBCR"); },
       [](const TIOParamsVals& p) {
         EXPECT_EQ(p.TiffPhotometric, 6);
         // Code 7 is JPEG, which the YCbCr photometric brings along without being picked.
         EXPECT_EQ(p.TiffCompression, 7);
       }},
      {"CIE L*a*b*", [](TfIOPreviews& f) { Pick(f.TiffPhotometric, "CIELAB"); },
       [](const TIOParamsVals& p) { EXPECT_EQ(p.TiffPhotometric, 7); }},
      {"deflate", [](TfIOPreviews& f) { Pick(f.TiffCompression, "ZIP"); },
       [](const TIOParamsVals& p) { EXPECT_EQ(p.TiffCompression, 9); }},
      {"scanned document info",
       [](TfIOPreviews& f) {
         f.TiffDocumentName->setText("ledger");
         f.TiffDescription->setText("march");
         f.TiffPageName->setText("cover");
         f.TiffPageNumber->setValue(3);
         f.TiffPageCount->setValue(9);
         f.TiffXPos->setValue(2);
         f.TiffYPos->setValue(6);
       },
       [](const TIOParamsVals& p) {
         EXPECT_EQ(p.TiffDocumentName, "ledger");
         EXPECT_EQ(p.TiffImageDescription, "march");
         EXPECT_EQ(p.TiffPageName, "cover");
         EXPECT_EQ(p.TiffPageNumber, 3);
         EXPECT_EQ(p.TiffPageCount, 9);
         EXPECT_EQ(p.TiffXPos, 2);
         EXPECT_EQ(p.TiffYPos, 6);
       }},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto w = SaveThrough(ioTIFF, dir_.File("row" + std::to_string(n++) + ".tif"), r.choose);
    ASSERT_EQ(w->picture.Width(), 64);
    r.check(w->params());
  }

  // The image index is the page the component reads next.
  const std::string pages = dir_.File("two pages.tif");
  {
    // The two pages have different widths, 10 and 20, so the width alone tells later which page
    // was read.
    TIEBitmap first(10, 10, ie24RGB), second(20, 12, ie24RGB);
    TIOParamsVals p;
    bool aborted = false;
    TIEProgressRecord progress;
    // The writer reports failure through this flag and not by a return value, so the flag must be
    // connected before the first write.
    progress.AbortFlag = &aborted;
    platform::TMemoryStream s;
    WriteTiffStream(s, false, &first, p, progress);
    // The second write adds to the file already in the stream, so the stream is put back to its
    // start.
    s.SetPosition(0);
    // The index counts from 0, so 1 places the second picture after the first page.
    p.TiffImageIndex = 1;
    WriteTiffStream(s, true, &second, p, progress);
    ASSERT_FALSE(aborted);
    s.SaveToFile(pages);
  }
  TImagingView view;
  MakeNoise(view, 8, 8);
  TImagingIO& io = *view.GetIO();
  io.SimplifiedParamsDialogs = false;
  io.Params().FileType = ioTIFF;
  EXPECT_TRUE(RunPreviews(io, ppTIFF, [](TfIOPreviews& f) {
    f.TiffImageIndex->setValue(1);
    f.OkButton->click();
  }));
  // The TIFF page's index is also kept in GifImageIndex, so one choice applies to both formats.
  EXPECT_EQ(io.Params().GifImageIndex, 1);
  io.LoadFromFile(pages);
  // A width of 20 shows that the second page was loaded; the first would give 10.
  EXPECT_EQ(view.GetIEBitmap()->Width(), 20);
}

TEST_F(PreviewsDialogTest, GifPageChoicesReachTheFile) {
  // Answers the palette dialog the next colour panel opens with its second cell.
  auto pickSecondCell = [] {
    QTimer::singleShot(0, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<TImagingPaletteDialog*>(w); p && p->isVisible()) {
          QMouseEvent move(QEvent::MouseMove, QPointF(18, 2), QPointF(18, 2), Qt::NoButton,
                           Qt::NoButton, Qt::NoModifier);
          QMouseEvent up(QEvent::MouseButtonRelease, QPointF(18, 2), QPointF(18, 2), Qt::LeftButton,
                         Qt::NoButton, Qt::NoModifier);
          QCoreApplication::sendEvent(p, &move);
          QCoreApplication::sendEvent(p, &up);
        }
    });
  };
  // Shared by the rows below: a row's choose writes it while the form is open, and its check reads
  // it after the file has been loaded.
  TRGB offered{};
  auto offeredColor = [&](TfIOPreviews& f) {
    ASSERT_GE(f.ResultView()->GetIO()->Params().ColorMap.size(), 2u);
    offered = f.ResultView()->GetIO()->Params().ColorMap[1];
  };
  // Reads the logical screen's width and height from the GIF header, where they follow the six
  // signature bytes as two 16-bit numbers, low byte first.
  auto screen = [](const std::string& bytes) {
    auto word = [&](size_t at) {
      // The cast to uint8_t matters because char may be signed: a byte above 127 would otherwise
      // turn negative and spoil the combined word. A width of 69 is stored as 69 and 0, giving 69
      // + 0 * 256.
      return static_cast<uint8_t>(bytes.at(at)) | static_cast<uint8_t>(bytes.at(at + 1)) << 8;
    };
    return std::pair<int, int>(word(6), word(8));
  };
  const struct {
    const char* what;
    TChoose choose;
    std::function<void(const TWritten&)> check;
  } rows[] = {
      {"colours", [](TfIOPreviews& f) { Pick(f.GifColors, "16"); },
       [](const TWritten& w) { EXPECT_EQ(w.params().BitsPerSample, 4); }},
      {"interlaced", [](TfIOPreviews& f) { f.GifInterlaced->setChecked(true); },
       [](const TWritten& w) { EXPECT_TRUE(w.params().GifInterlaced); }},
      {"delay", [](TfIOPreviews& f) { f.GifDelay->setValue(35); },
       [](const TWritten& w) { EXPECT_EQ(w.params().GifDelayTime, 35); }},
      // The logical screen holds the picture at its place, so no reader cuts it off.
      {"positions",
       [](TfIOPreviews& f) {
         f.GifXPos->setValue(5);
         f.GifYPos->setValue(7);
       },
       [&](const TWritten& w) {
         EXPECT_EQ(w.params().GifXPos, 5);
         EXPECT_EQ(w.params().GifYPos, 7);
         // The screen must be 69 by 55: the picture's 64 by 48 plus its offset of 5 and 7.
         EXPECT_EQ(screen(w.bytes), (std::pair<int, int>(64 + 5, 48 + 7)));
       }},
      {"background",
       [&](TfIOPreviews& f) {
         // The answer is queued before the click, and the palette entry is read before SaveThrough
         // presses OK.
         pickSecondCell();
         f.GifBackground->click();
         offeredColor(f);
       },
       [&](const TWritten& w) {
         EXPECT_EQ(w.params().GifBackground, offered);
         // With no offset chosen, the screen is exactly as large as the picture.
         EXPECT_EQ(screen(w.bytes), (std::pair<int, int>(64, 48)));
       }},
      {"transparent colour",
       [&](TfIOPreviews& f) {
         f.GifTransparent->setChecked(true);
         pickSecondCell();
         f.GifTransparentColor->click();
         offeredColor(f);
       },
       [&](const TWritten& w) {
         EXPECT_TRUE(w.params().GifTransparent);
         EXPECT_EQ(w.params().GifTransparentColor, offered);
       }},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto w = SaveThrough(ioGIF, dir_.File("row" + std::to_string(n++) + ".gif"), r.choose);
    ASSERT_EQ(w->picture.Width(), 64);
    r.check(*w);
  }
}

// Compression, colours and photometric limit each other. Whichever of them is changed, the other
// two have to move to values that can be stored together with it.
TEST_F(PreviewsDialogTest, TiffChoicesStayStorable) {
  TImagingView view;
  viewtest::MakePattern(view, 16, 16);
  TImagingIO& io = *view.GetIO();
  io.Params().FileType = ioTIFF;
  // One choice, and what the other two become.
  const struct {
    // The simplified dialog words the colour counts differently, as 2 and 16777216 instead of B/W
    // and 16M, so the expected texts depend on this flag.
    bool simplified;
    const char *control, *choice, *compression, *colors, *photometric;
  } cases[] = {
      {false, "compression", "G4FAX", "G4FAX", "B/W", "BLACKISZERO/Gray"},
      {false, "compression", "JPEG", "JPEG", "16M", "YCBCR"},
      {false, "colors", "16", "UNCOMPRESSED", "16", "RGBPALETTE"},
      {false, "photometric", "CMYK", "UNCOMPRESSED", "16M", "CMYK"},
      // A colour picture goes to grey only as black and white.
      {false, "photometric", "WHITEISZERO/Gray", "UNCOMPRESSED", "B/W", "WHITEISZERO/Gray"},
      {false, "photometric", "YCBCR", "JPEG", "16M", "YCBCR"},
      {true, "compression", "G3FAX1D", "G3FAX1D", "2", "BLACKISZERO/Gray"},
      {true, "compression", "JPEG", "JPEG", "16777216", "YCBCR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + c.choice);
    io.SimplifiedParamsDialogs = c.simplified;
    EXPECT_FALSE(RunPreviews(io, ppTIFF, [&](TfIOPreviews& f) {
      // isHidden tells whether the control itself was hidden, whatever the state of its parents.
      // That makes it usable for JpegColorSpace too, although only the TIFF page was asked for.
      EXPECT_EQ(f.TiffPhotometric->isHidden(), c.simplified);
      EXPECT_EQ(f.JpegColorSpace->isHidden(), c.simplified);
      // Two names are compared, and the remaining one, photometric, is the fallback.
      QComboBox* combo = std::string(c.control) == "compression" ? f.TiffCompression
                         : std::string(c.control) == "colors"    ? f.TiffColors
                                                                 : f.TiffPhotometric;
      combo->setCurrentIndex(combo->findText(c.choice));
      // The control that was changed is checked along with the others, so a choice that is at once
      // overruled also fails.
      EXPECT_EQ(f.TiffCompression->currentText().toStdString(), c.compression);
      EXPECT_EQ(f.TiffColors->currentText().toStdString(), c.colors);
      EXPECT_EQ(f.TiffPhotometric->currentText().toStdString(), c.photometric);
      // Cancel leaves Params alone, so each row starts from the same settings.
      f.CancelButton->click();
    }));
  }
  // More colours than a fax stores set the compression back to none.
  io.SimplifiedParamsDialogs = true;
  // Starts the dialog on a fax compression, which is why it already shows 2 colours when it opens.
  io.Params().TiffCompression = 4;
  EXPECT_TRUE(RunPreviews(io, ppTIFF, [](TfIOPreviews& f) {
    EXPECT_EQ(f.TiffColors->currentText(), "2");
    f.TiffColors->setCurrentIndex(f.TiffColors->findText("256"));
    f.OkButton->click();
  }));
  // 0 means uncompressed. The dialog has to give up the fax compression and keep the 256 colours
  // just chosen, which take 8 bits.
  EXPECT_EQ(io.Params().TiffCompression, 0);
  EXPECT_EQ(io.Params().BitsPerSample, 8);
}

TEST_F(PreviewsDialogTest, JpegTwoThousandRateSetsTheShareKept) {
  TImagingView view;
  TIEBitmap* bmp = view.GetIEBitmap();
  // Noise compresses badly, so the rate limit, and not the picture's simplicity, decides the size
  // of the result.
  bmp->Allocate(96, 64, ie24RGB);
  uint32_t seed = 7;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) {
      seed = seed * 1103515245 + 12345;
      bmp->SetPixel24(x, y,
                      TRGB{static_cast<uint8_t>(x * 2), static_cast<uint8_t>(seed >> 24),
                           static_cast<uint8_t>(y * 3)});
    }
  TImagingIO& io = *view.GetIO();
  io.Params().FileType = ioJ2K;
  std::vector<int64_t> sizes;
  int highest = 0;  // the bar follows writing and reading back, and is emptied after
  // The slider counts thousandths: 1000 keeps everything (rate 1.0) and 100 keeps a tenth (rate
  // 0.1).
  for (int rate : {1000, 100}) {
    EXPECT_TRUE(RunPreviews(io, ppCurrent, [&](TfIOPreviews& f) {
      f.J2000Rate->setValue(rate);
      // Connected before Preview so that no step of the bar is missed. The connection ends with
      // the form's progress bar, so each run makes its own.
      QObject::connect(f.Progress, &QProgressBar::valueChanged,
                       [&](int v) { highest = std::max(highest, v); });
      f.Preview();
      EXPECT_EQ(f.Progress->value(), 0);
      sizes.push_back(f.CompressedSize());
      f.OkButton->click();
    }));
    EXPECT_DOUBLE_EQ(io.Params().J2000Rate, rate / 1000.0);
    EXPECT_EQ(io.Params().FileType, ioJ2K);
  }
  // The maximum is collected over both runs, as the bar itself is back at 0 by now.
  EXPECT_GT(highest, 50);
  // The uncompressed size is 96 * 64 * 3 = 18432 bytes. At the full rate more than 9216 must
  // remain. At a tenth, about 1843 bytes are expected, and the limit of 2304 leaves room for
  // headers.
  const int64_t pixels = 96 * 64 * 3;
  EXPECT_GT(sizes[0], pixels / 2);
  EXPECT_LT(sizes[1], pixels / 8);
  // Apply writes the choices at once and Cancel then keeps them; a record
  // for a JPEG 2000 file stays one.
  io.PreviewsParams = ioppApplyButton;
  io.Params().FileType = ioJP2;
  // The result follows the button that closes the form, so it is false here even though Apply was
  // pressed before.
  EXPECT_FALSE(RunPreviews(io, ppCurrent, [&](TfIOPreviews& f) {
    // Apply is enabled only while there is something to write: off at opening, on after a change,
    // and off again once it was pressed.
    EXPECT_FALSE(f.ApplyButton->isEnabled());
    f.J2000Rate->setValue(500);
    ASSERT_TRUE(f.ApplyButton->isEnabled());
    f.ApplyButton->click();
    // Read while the form is still open, to prove that Apply itself did the writing: 500
    // thousandths become 0.5.
    EXPECT_DOUBLE_EQ(io.Params().J2000Rate, 0.5);
    EXPECT_FALSE(f.ApplyButton->isEnabled());
    // Changed after Apply, so Cancel has to drop it and leave 0.5 in place.
    f.J2000Rate->setValue(900);
    f.CancelButton->click();
  }));
  EXPECT_DOUBLE_EQ(io.Params().J2000Rate, 0.5);
  EXPECT_EQ(io.Params().FileType, ioJP2);
}

TEST_F(PreviewsDialogTest, CaptionsFollowTheLanguage) {
  TImagingView view;
  viewtest::MakePattern(view, 8, 8);
  TImagingIO& io = *view.GetIO();
  io.Params().FileType = ioPNG;
  const struct {
    TMsgLanguage lang;
    const char *caption, *cancel, *colors;
  } cases[] = {
      {msGerman, "Parametervorschau", "Abbrechen", "Farben:"},
      {msEnglish, "Parameters Preview", "Cancel", "Colors:"},
      {msJapanese, "パラメータのプレビュー", "キャンセル", "色数:"},
  };
  // The component's language reaches the dialog, and a switch retitles it.
  io.MsgLanguage = msGerman;
  EXPECT_FALSE(RunPreviews(io, ppCurrent, [&](TfIOPreviews& f) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.lang);
      // The first row is checked without a switch, because the form must have opened in the
      // component's German already. Comparing addresses recognises that row, as c refers to the
      // array element itself.
      if (&c != &cases[0]) f.SetLanguage(c.lang);
      EXPECT_EQ(f.Caption(), c.caption);
      EXPECT_EQ(f.CancelButton->text().toStdString(), c.cancel);
      // The caption label is not reachable through a member of the form, so it is looked up in the
      // page's layout as the label belonging to the colour list.
      auto* page = qobject_cast<QFormLayout*>(f.PngColors->parentWidget()->layout());
      auto* label = qobject_cast<QLabel*>(page->labelForField(f.PngColors));
      EXPECT_EQ(label->text().toStdString(), c.colors);
    }
    f.CancelButton->click();
  }));
}

TEST_F(PreviewsDialogTest, OpensWithTheStoredResultAndItsSize) {
  TImagingView view;
  viewtest::MakePattern(view, 40, 30);
  TImagingIO& io = *view.GetIO();
  for (int type : {ioJPEG, ioPNG, ioTIFF}) {
    SCOPED_TRACE(type);
    io.Params().FileType = type;
    EXPECT_FALSE(RunPreviews(io, ppCurrent, [](TfIOPreviews& f) {
      // With the lock off, the form has to have encoded the picture by itself on opening. The
      // steps never call Preview, so the size and picture below can only come from that.
      EXPECT_FALSE(f.LockPreview->isChecked());
      EXPECT_GT(f.CompressedSize(), 0);
      EXPECT_EQ(f.CompressedText(), QStringLiteral("%1 bytes").arg(f.CompressedSize()));
      EXPECT_EQ(f.ResultView()->GetIEBitmap()->Width(), 40);
      // Centred on the screen (within the few pixels a frame adds), not left where
      // the window system puts new windows.
      const QPoint offset = f.frameGeometry().center() - f.screen()->availableGeometry().center();
      // The sum of the horizontal and vertical distance between the two centres, so 4 is the limit
      // for both together.
      EXPECT_LE(offset.manhattanLength(), 4);
      f.CancelButton->click();
    }));
  }
}

// The keys have to work from controls that handle keys of their own, such as sliders, number
// fields and lists. A focused Cancel button still takes Enter for itself.
TEST_F(PreviewsDialogTest, EnterPressesOkAndEscCancelsWhereverTheFocusIs) {
  TImagingView view;
  viewtest::MakePattern(view, 16, 16);
  TImagingIO& io = *view.GetIO();
  io.SimplifiedParamsDialogs = false;
  io.Params().FileType = ioJPEG;
  using TFocus = std::function<QWidget*(TfIOPreviews&)>;
  const struct {
    const char* name;
    TFocus focus;
    int key;
    Qt::KeyboardModifiers modifiers;
    platform::TModalResult result;
  } cases[] = {
      {"Enter on a slider", [](TfIOPreviews& f) { return f.JpegQuality; }, Qt::Key_Return,
       Qt::NoModifier, platform::mrOk},
      {"keypad Enter on a number", [](TfIOPreviews& f) { return f.JpegSmoothing; }, Qt::Key_Enter,
       Qt::KeypadModifier, platform::mrOk},
      {"Enter on a list", [](TfIOPreviews& f) { return f.JpegColorSpace; }, Qt::Key_Return,
       Qt::NoModifier, platform::mrOk},
      {"Enter on a check box", [](TfIOPreviews& f) { return f.JpegProgressive; }, Qt::Key_Return,
       Qt::NoModifier, platform::mrOk},
      {"Enter on Cancel", [](TfIOPreviews& f) { return f.CancelButton; }, Qt::Key_Return,
       Qt::NoModifier, platform::mrCancel},
      {"Esc on a list", [](TfIOPreviews& f) { return f.JpegDCTMethod; }, Qt::Key_Escape,
       Qt::NoModifier, platform::mrCancel},
      {"Esc on a number", [](TfIOPreviews& f) { return f.JpegSmoothing; }, Qt::Key_Escape,
       Qt::NoModifier, platform::mrCancel},
      {"Esc on OK", [](TfIOPreviews& f) { return f.OkButton; }, Qt::Key_Escape, Qt::NoModifier,
       platform::mrCancel},
  };
  // Raised before each run so that every row tries a new value, 41 to 48. The four OK rows come
  // first and store 41 to 44, after which the cancelled rows must leave 44 unchanged.
  int quality = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the dialog opens, as the value a cancelled row has to bring back.
    const int before = io.Params().JpegQuality;
    ++quality;
    platform::TModalResult closedWith = platform::mrNone;
    const bool ok = RunPreviews(io, ppCurrent, [&](TfIOPreviews& f) {
      f.JpegQuality->setValue(quality);
      QWidget* target = c.focus(f);
      target->setFocus();
      QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
      // Sent straight to the control, so the test does not depend on the window system giving the
      // form the keyboard. A key the control ignores passes on to its parents.
      QCoreApplication::sendEvent(target, &press);
      closedWith = f.ModalResult();
      // A key that did nothing must not leave the test waiting.
      if (closedWith == platform::mrNone) f.SetModalResult(platform::mrAbort);
    });
    EXPECT_EQ(closedWith, c.result);
    EXPECT_EQ(ok, c.result == platform::mrOk);
    EXPECT_EQ(io.Params().JpegQuality, c.result == platform::mrOk ? quality : before);
  }
}

}  // namespace
}  // namespace imaging

namespace imaging {
namespace {

// The library's dialog-background setting: plain by default, else the
// striped picture or the noisy gradient at the window's size.
TEST_F(PreviewsDialogTest, BackgroundFollowsTheLibrarysSetting) {
  TIEBitmap picture(20, 10, ie24RGB);
  TIOParamsVals params;
  // The request holds pointers to the picture and the parameters, so both are declared before the
  // forms that use it and outlive them.
  TIEPreviewsRequest request;
  request.Picture = &picture;
  request.Params = &params;
  request.Pages = ppJPEG;
  for (const TIEDialogsBackground kind : {iedbPlain, iedbStriped, iedbNoisyGradient}) {
    SCOPED_TRACE(int(kind));
    // A global setting, so it is assigned before the form is built.
    IEDialogsBackground = kind;
    TfIOPreviews form(request);
    // The size is set before showing, and the pending events are processed before the brush is
    // read, so the background exists at the window's final size.
    form.resize(600, 500);
    form.show();
    QApplication::processEvents();
    const QBrush brush = form.palette().brush(QPalette::Window);
    if (kind == iedbPlain) {
      EXPECT_TRUE(brush.textureImage().isNull());
      continue;
    }
    const QImage image = brush.textureImage();
    // Must hold before pixels are read, since the loop below samples column 300.
    ASSERT_EQ(image.size(), form.size());
    // Four grey values that repeat down the window: row 5 takes stripes[5 % 4], the second value.
    const std::vector<double> stripes = MakeGaussianCurve(4, 130, 255, 0.5);
    for (int y = 0; y < 8; ++y) {
      const int grey = qRed(image.pixel(300, y));
      if (kind == iedbStriped) {
        EXPECT_EQ(grey, static_cast<int>(stripes[y % 4]));
        // Two columns far apart have the same grey, so the stripes run across the window.
        EXPECT_EQ(qRed(image.pixel(5, y)), grey);
      } else {
        EXPECT_GE(grey, 160);
        EXPECT_LE(grey, 218);
      }
    }
    if (kind == iedbNoisyGradient) {
      // The columns' grey follows the curve: the middle is lighter than the edges.
      EXPECT_GT(qRed(image.pixel(300, 0)) + 10, qRed(image.pixel(0, 0)));
    }
  }
  // The setting is shared by the whole process, so the plain default is put back for the tests
  // that follow.
  IEDialogsBackground = iedbPlain;
}

}  // namespace
}  // namespace imaging
