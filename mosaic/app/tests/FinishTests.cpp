// What follows the tiles as the user meets it: the source blended over the
// mosaic and the texture laid over it, built with Start, then seen in the
// viewer, saved with File > Save mosaic and printed to a PDF file.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Color.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"
#include "imaging/views/imagingdialogs.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/PrintOptions.h"
#include "mosaic/app/tests/FormBuildFixture.h"
#include "mosaic/engine/LanguageRead.h"
#include "platform/Printers.h"
#include "platform/tests/TestMaterial.h"

namespace mosaic {
namespace {

// The flat red and blue tiles of the fixture, a source a little off their
// colours (so that the blend shows) and a flat texture.
const QColor RedTile(220, 20, 20), BlueTile(20, 20, 220), LeftSource(180, 60, 60),
    RightSource(60, 60, 180), Moss(30, 160, 60);

struct TRgb {
  int R, G, B;
};

TRgb RgbOf(bm32::TColor32 c) {
  return {int(bm32::RedOf(c)), int(bm32::GreenOf(c)), int(bm32::BlueOf(c))};
}
TRgb RgbOf(const QColor& c) {
  return {c.red(), c.green(), c.blue()};
}
// F over B at F's share Alpha of 255.
TRgb Mix(TRgb f, TRgb b, int alpha) {
  auto one = [alpha](int x, int y) { return (x * alpha + y * (255 - alpha) + 127) / 255; };
  return {one(f.R, b.R), one(f.G, b.G), one(f.B, b.B)};
}
bool Close(TRgb a, TRgb b, int tolerance) {
  return std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance &&
         std::abs(a.B - b.B) <= tolerance;
}
std::string Text(TRgb c) {
  return std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B);
}

// Points well inside the left and the right half, as fractions.
constexpr double SampleX[] = {0.15, 0.3, 0.7, 0.85};
constexpr double SampleY[] = {0.3, 0.5, 0.7};

class FinishTest : public FormBuildTest {
 protected:
  FinishTest() {
    platform::PrintDialogHook = [this](platform::TPrinter& printer) {
      printer.SetOutputFileName(pdf_);
      return true;
    };
  }
  ~FinishTest() override {
    platform::PrintDialogHook = nullptr;
    platform::Printer().SetOutputFileName({});
  }

  // The fixture's form, shown, with a flat texture installed, on the
  // off-colour source opened with File > New; the tiles
  // keep their colours, and neither shadows nor grid nor masks lie over them;
  // few, small cells, as the colours do not hang on them.
  void Open(TForm1& form) {
    Prepare(form);
    Picture(form.TexturesFolder, "Moss.jpg", Flat(Moss, 16, 16));
    form.BuildStartupLists();
    QImage source = Flat(RightSource, 300, 200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 150; ++x) source.setPixelColor(x, y, LeftSource);
    const std::string file = Picture(home_.Path() + "/pics/", "offcolour.png", source);
    form.Dialogs.OpenPictureName = [file](QWidget*, const std::string&) { return file; };
    Find<QAction>(form, "New1")->trigger();
    ASSERT_EQ(SourceFileName, file);
    ASSERT_EQ(Find<QComboBox>(form, "TxtCombo")->currentText().toStdString(), "Moss");
    ASSERT_EQ(form.TextureBitmap->Width(), 16);
    for (const char* box : {"ColBox", "ShadBox", "GridBox", "MaskBox", "TxtBox"})
      Find<QCheckBox>(form, box)->setChecked(false);
    SmallMosaic(form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }

  // Start, and the lines the build added to the run log.
  std::vector<std::string> Start(TForm1& form) {
    const size_t before = form.RunLog.Lines().size();
    Find<QPushButton>(form, "StartBtn")->click();
    QApplication::processEvents();
    const std::vector<std::string>& log = form.RunLog.Lines();
    return {log.begin() + std::min(before, log.size()), log.end()};
  }

  // The colour at (FX, FY) of the picture's rectangle Area.
  static TRgb At(const QImage& picture, const QRect& area, double fx, double fy) {
    return RgbOf(picture.pixelColor(area.left() + int(fx * area.width()),
                                    area.top() + int(fy * area.height())));
  }

  std::string pdf_ = home_.File("printed.pdf");
};

// Blend on at the installed 20 and the texture at transparency 60, built
// through Start as a rectangle ("Texture" ticked) and as a circle (which
// takes the texture whether the box is ticked or not): the mosaic is opaque
// all over, has the colours blend and texture give the tiles, and is shown,
// saved and printed with those colours, not lighter. The run log names the
// texture.
TEST_F(FinishTest, BlendedAndTexturedMosaicIsShownSavedAndPrintedAsBuilt) {
  const struct {
    const char* Kind;
    bool TextureBox;
  } cases[] = {{"Radio1", true}, {"Radio2", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    TForm1 form;
    TForm2 print;
    ASSERT_NO_FATAL_FAILURE(Open(form));
    Find<QRadioButton>(form, c.Kind)->setChecked(true);
    Find<QCheckBox>(form, "BlendBox")->setChecked(true);
    ASSERT_EQ(Find<bm32::TGaugeBar>(form, "BlendBar")->Position(), 20);
    Find<QCheckBox>(form, "TxtBox")->setChecked(c.TextureBox);
    Find<bm32::TGaugeBar>(form, "TransBar3")->SetPosition(60);
    Find<bm32::TGaugeBar>(form, "SizeBar3")->SetPosition(10);
    const std::vector<std::string> report = Start(form);
    ASSERT_TRUE(form.ResultShown);
    EXPECT_NE(std::find(report.begin(), report.end(), Lang(284) + ": Moss"), report.end());

    // Built: a fifth of the source over the tile, then the texture at 102.
    bm32::TBitmap32 texture;
    texture.Assign(form.TextureBitmap.get());
    const TRgb moss = RgbOf(texture.GetPixelUnchecked(4, 4));
    const TRgb left = Mix(moss, Mix(RgbOf(LeftSource), RgbOf(RedTile), 51), 102);
    const TRgb right = Mix(moss, Mix(RgbOf(RightSource), RgbOf(BlueTile), 51), 102);
    const bm32::TBitmap32& built = *Find<bm32::TImgView32>(form, "Viewer32")->Bitmap();
    ASSERT_GT(built.Width(), 100);
    EXPECT_EQ(std::count_if(built.Bits(), built.Bits() + built.Width() * built.Height(),
                            [](bm32::TColor32 c) { return bm32::AlphaOf(c) != 255; }),
              0);
    // The pixels as they are, alpha and all.
    const QImage builtImage = QImage(reinterpret_cast<const uchar*>(built.Bits()), built.Width(),
                                     built.Height(), QImage::Format_ARGB32)
                                  .copy();
    const QRect whole = builtImage.rect();
    for (double fy : SampleY)
      for (double fx : SampleX) {
        const TRgb b = At(builtImage, whole, fx, fy);
        EXPECT_TRUE(Close(b, fx < 0.5 ? left : right, 3)) << fx << "," << fy << " " << Text(b);
      }

    // Shown: the viewer's pixels on the screen.
    auto* viewer = Find<bm32::TImgView32>(form, "Viewer32");
    const QImage screen = viewer->grab().toImage();
    const platform::TRect r = viewer->GetBitmapRect();
    const QRect onScreen = QRect(r.Left, r.Top, r.Width(), r.Height()).intersected(screen.rect());
    ASSERT_GT(onScreen.width(), 50);

    // Saved: the file read back.
    const std::string saved = home_.File("saved.png");
    form.Dialogs.SavePicture = [&](QWidget*, imaging::TSaveImagingDialog& dialog) {
      dialog.SetFileName(saved);
      return true;
    };
    Find<QAction>(form, "Savemosaic1")->trigger();
    const QImage file(QString::fromStdString(saved));
    ASSERT_EQ(file.size(), builtImage.size());

    // Printed: the PDF page through an independent renderer, where the
    // mosaic is what is not white paper.
    std::filesystem::remove(pdf_);
    Find<QAction>(form, "Printmosaic1")->trigger();
    ASSERT_FALSE(print.isHidden());
    print.OKBtn->click();
    ASSERT_TRUE(std::filesystem::exists(pdf_));
    platform::testing::CommandOutput("pdftoppm -r 72 -singlefile '" + pdf_ + "' '" + pdf_ + "'");
    const QImage paper(QString::fromStdString(pdf_ + ".ppm"));
    ASSERT_FALSE(paper.isNull());
    QRect printed;
    for (int y = 0; y < paper.height(); ++y)
      for (int x = 0; x < paper.width(); ++x) {
        const QRgb p = paper.pixel(x, y);
        if (std::min({qRed(p), qGreen(p), qBlue(p)}) < 235) printed |= QRect(x, y, 1, 1);
      }
    ASSERT_GT(printed.width(), 50);

    for (double fy : SampleY)
      for (double fx : SampleX) {
        SCOPED_TRACE(::testing::Message() << fx << "," << fy);
        const TRgb b = At(builtImage, whole, fx, fy);
        const TRgb shown = At(screen, onScreen, fx, fy), inFile = At(file, file.rect(), fx, fy),
                   onPaper = At(paper, printed, fx, fy);
        EXPECT_TRUE(Close(shown, b, 2)) << "shown " << Text(shown) << " built " << Text(b);
        EXPECT_TRUE(Close(inFile, b, 0)) << "saved " << Text(inFile) << " built " << Text(b);
        EXPECT_TRUE(Close(onPaper, b, 4)) << "printed " << Text(onPaper) << " built " << Text(b);
      }
  }
}

// "Texture" unticked, a rectangular build lays no texture, and its report
// names none, whatever the texture page's bars say.
TEST_F(FinishTest, RectangleWithoutTheTextureBoxHasNoTextureNorSaysSo) {
  TForm1 form;
  ASSERT_NO_FATAL_FAILURE(Open(form));
  Find<QCheckBox>(form, "BlendBox")->setChecked(false);
  Find<bm32::TGaugeBar>(form, "TransBar3")->SetPosition(60);
  const std::vector<std::string> report = Start(form);
  ASSERT_TRUE(form.ResultShown);
  for (const std::string& line : report) EXPECT_NE(line.rfind(Lang(284), 0), 0u) << line;
  const bm32::TBitmap32& built = *Find<bm32::TImgView32>(form, "Viewer32")->Bitmap();
  const TRgb b = RgbOf(built.GetPixelUnchecked(built.Width() / 5, built.Height() / 2));
  EXPECT_TRUE(Close(b, RgbOf(RedTile), 2)) << Text(b);
}

}  // namespace
}  // namespace mosaic
