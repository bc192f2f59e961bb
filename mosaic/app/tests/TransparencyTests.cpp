// Transparency as the user meets it: a source picture with transparent
// parts, opened with File > New and built, and overlay masks read from
// their files and used with "Mask" on.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QtTest/QTest>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Color.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"
#include "imaging/views/imagingdialogs.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Widget.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/tests/FormBuildFixture.h"
#include "mosaic/engine/EditTile.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Blend.h"
#include "mosaic/engine/Functions32.h"
#include "platform/AtomicFile.h"
#include "platform/Graphics.h"
#include "skinning/SkinData.h"

namespace mosaic {
namespace {

class TransparencyTest : public FormBuildTest {
 protected:
  // A source whose left half is transparent but still keeps a photograph's
  // colours under its alpha, its right half opaque blue, opened with
  // File > New; then the background colour chosen with its button.
  void OpenHiddenHalf(TForm1& form) {
    QImage picture(300, 200, QImage::Format_ARGB32);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x)
        picture.setPixel(x, y,
                         x < 150 ? qRgba(200 + x % 50, 20 + y % 30, 190 + (x + y) % 60, 0)
                                 : qRgba(20, 20, 220, 255));
    const std::string file = Picture(home_.Path() + "/pics/", "hidden.png", picture);
    form.Dialogs.OpenPictureName = [file](QWidget*, const std::string&) { return file; };
    Find<QAction>(form, "New1")->trigger();
    ASSERT_EQ(SourceFileName, file);
    form.Dialogs.ChooseColor = [](QWidget*, int& color) {
      color = 0x40D0F0;
      return true;
    };
    Find<QPushButton>(form, "BackColorBtn")->click();
  }
  const bm32::TColor32 background_ = bm32::MakeColor32(0xF0, 0xD0, 0x40);
};

// The cell whose centre lies at mosaic x (0 .. MosaicWidth) in the middle row.
int CellNearX(double fraction) {
  const int column = std::clamp(int(fraction * Grid.Columns), 0, Grid.Columns - 1);
  return column * Grid.Rows + Grid.Rows / 2 + 1;
}

// A source whose right half is transparent, opened through File > New: its
// left half is covered with tiles, its right half gets none. The same
// picture opaque is covered all over.
TEST_F(TransparencyTest, ATransparentHalfOfTheSourceGetsNoTiles) {
  TForm1 form;
  Prepare(form);
  // The tiles keep their own colours.
  Find<QCheckBox>(form, "ColBox")->setChecked(false);
  Find<QCheckBox>(form, "BlendBox")->setChecked(false);
  struct TCase {
    const char* Name;
    int RightAlpha;
    bool RightCovered;
  };
  for (const TCase& c : {TCase{"half.png", 0, false}, TCase{"whole.png", 255, true}}) {
    SCOPED_TRACE(c.Name);
    QImage picture(300, 200, QImage::Format_ARGB32);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x)
        picture.setPixel(x, y,
                         x < 150 ? qRgba(220, 20, 20, 255) : qRgba(20, 200, 20, c.RightAlpha));
    const std::string file = Picture(home_.Path() + "/pics/", c.Name, picture);
    form.Dialogs.OpenPictureName = [&](QWidget*, const std::string&) { return file; };
    Find<QAction>(form, "New1")->trigger();
    ASSERT_EQ(SourceFileName, file);
    ASSERT_EQ(form.LoadedSource32->Width(), 300);
    EXPECT_EQ(bm32::AlphaOf(form.LoadedSource32->GetPixelUnchecked(40, 100)), 255);
    EXPECT_EQ(bm32::AlphaOf(form.LoadedSource32->GetPixelUnchecked(260, 100)), c.RightAlpha);

    Find<QPushButton>(form, "StartBtn")->click();
    ASSERT_TRUE(form.MosaicBuilt);
    const std::vector<int>& tiles = BuiltMosaic.CellTiles;
    for (int column = 0; column < Grid.Columns; ++column) {
      // Cells that straddle the middle may go either way.
      const double centre = (column + 0.5) / Grid.Columns;
      if (centre > 0.45 && centre < 0.55) continue;
      for (int row = 0; row < Grid.Rows; ++row) {
        const int cell = column * Grid.Rows + row + 1;
        const bool covered = centre < 0.5 || c.RightCovered;
        EXPECT_EQ(tiles[cell] != 0, covered) << "column " << column << " row " << row;
      }
    }
    // The viewer shows the red tile on the left; on the right a tile only
    // where the source is opaque.
    const bm32::TBitmap32& shown = *Find<bm32::TImgView32>(form, "Viewer32")->Bitmap();
    const int mx = BuiltMosaic.OffsetX, my = BuiltMosaic.OffsetY;
    auto centreOf = [&](int cell) {
      return shown.GetPixelUnchecked(CellPositions[cell].X + mx + Grid.CellWidth / 2,
                                     CellPositions[cell].Y + my + Grid.CellHeight / 2);
    };
    EXPECT_TRUE(Near(centreOf(CellNearX(0.2)), bm32::MakeColor32(220, 20, 20)));
    const bm32::TColor32 right = centreOf(CellNearX(0.8));
    const bool tileColour = Near(right, bm32::MakeColor32(220, 20, 20)) ||
                            Near(right, bm32::MakeColor32(128, 128, 128)) ||
                            Near(right, bm32::MakeColor32(20, 20, 220));
    EXPECT_EQ(tileColour, c.RightCovered);
  }
}

// Colours of the left half of the source below, which its alpha of 0 hides.
bool HiddenColour(const QColor& c) {
  return c.red() > 150 && c.blue() > 150 && c.green() < 90;
}

bool NearColour(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor QColorOf(platform::TColor color) {
  const uint32_t c = OpaqueColor32(color);
  return QColor(bm32::RedOf(c), bm32::GreenOf(c), bm32::BlueOf(c));
}

// The points of the left (Left) or right part of Area, inside its middle
// rows, that a check reads.
std::vector<QPoint> SamplePoints(const QRect& area, bool left) {
  std::vector<QPoint> points;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 5; ++j) {
      const double fx = (left ? 0.04 : 0.62) + i * 0.06, fy = 0.25 + j * 0.12;
      points.emplace_back(area.left() + int(fx * area.width()),
                          area.top() + int(fy * area.height()));
    }
  return points;
}

// The left part of Area on Shown is Ground (what is transparent shows the
// view's ground); the right part shows something else.
void ExpectGroundOnTheLeft(const QImage& shown, const QRect& area, const QColor& ground) {
  for (const QPoint& p : SamplePoints(area, true)) {
    const QColor c = shown.pixelColor(p);
    EXPECT_TRUE(NearColour(c, ground, 2)) << p.x() << "," << p.y() << " " << c.name().toStdString();
  }
  for (const QPoint& p : SamplePoints(area, false)) {
    const QColor c = shown.pixelColor(p);
    EXPECT_FALSE(NearColour(c, ground, 30))
        << p.x() << "," << p.y() << " " << c.name().toStdString();
  }
}

// A source whose left half is transparent but still keeps a photograph's
// colours under its alpha: after Start the viewer and the source preview
// show their ground there, and the mosaic saved as JPEG, BMP and PNG (24
// bits) the background colour, never the hidden colours.
TEST_F(TransparencyTest, ColoursHiddenByTheSourceNeverShowNorAreSaved) {
  TForm1 form;
  Prepare(form);
  // The settings of a new installation.
  std::filesystem::create_directories(form.ProjectsFolder);
  std::filesystem::copy_file(std::string(QP_SOURCE_DIR) + "/mosaic/app/Projects/Default.qzt",
                             form.ProjectsFolder + "Default.qzt");
  form.ProjectOpenOrSave(TForm1::ProjectDefaultItem);
  // Fewer and smaller cells than installed: what shows where the source is
  // transparent does not hang on them.
  SmallMosaic(form);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_NO_FATAL_FAILURE(OpenHiddenHalf(form));
  // The colours are really in the picture the program holds.
  const bm32::TColor32 kept = form.LoadedSource32->GetPixelUnchecked(40, 100);
  ASSERT_EQ(bm32::AlphaOf(kept), 0);
  ASSERT_TRUE(HiddenColour(QColor(bm32::RedOf(kept), bm32::GreenOf(kept), bm32::BlueOf(kept))));
  const QColor background(bm32::RedOf(background_), bm32::GreenOf(background_),
                          bm32::BlueOf(background_));

  Find<QPushButton>(form, "StartBtn")->click();
  ASSERT_TRUE(form.ResultShown);
  QApplication::processEvents();

  // What the viewer and the source preview show on the screen.
  for (const char* name : {"Viewer32", "ImgSource32"}) {
    SCOPED_TRACE(name);
    auto* view = Find<bm32::TCustomImage32>(form, name);
    const QImage shown = view->grab().toImage();
    const platform::TRect r = view->GetBitmapRect();
    const QRect area = QRect(r.Left, r.Top, r.Width(), r.Height()).intersected(shown.rect());
    ASSERT_GT(area.width(), 20);
    ExpectGroundOnTheLeft(shown, area, QColorOf(view->Color()));
  }

  // What the files hold.
  std::string name;
  form.Dialogs.SavePicture = [&](QWidget*, imaging::TSaveImagingDialog& dialog) {
    dialog.SetFileName(name);
    return true;
  };
  const struct {
    const char* Ext;
    int Tolerance;
  } formats[] = {{".jpg", 12}, {".bmp", 0}, {".png", 0}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.Ext);
    name = home_.File(std::string("mosaic") + f.Ext);
    Find<QAction>(form, "Savemosaic1")->trigger();
    const QImage saved(QString::fromStdString(name));
    ASSERT_FALSE(saved.isNull());
    EXPECT_FALSE(saved.hasAlphaChannel());
    for (const QPoint& p : SamplePoints(saved.rect(), true)) {
      const QColor c = saved.pixelColor(p);
      EXPECT_TRUE(NearColour(c, background, f.Tolerance))
          << p.x() << "," << p.y() << " " << c.name().toStdString();
    }
    for (const QPoint& p : SamplePoints(saved.rect(), false)) {
      const QColor c = saved.pixelColor(p);
      EXPECT_FALSE(NearColour(c, background, 30))
          << p.x() << "," << p.y() << " " << c.name().toStdString();
    }
  }
}

// Every pixel of Picture that shows something (alpha above 0) and has the
// hidden half's colours.
int HiddenPixels(const bm32::TBitmap32& picture) {
  int count = 0;
  for (int i = 0, n = picture.Width() * picture.Height(); i < n; ++i) {
    const bm32::TColor32 c = picture.Bits()[i];
    if (bm32::AlphaOf(c) > 0 &&
        HiddenColour(QColor(bm32::RedOf(c), bm32::GreenOf(c), bm32::BlueOf(c))))
      ++count;
  }
  return count;
}

// The same source with its hidden left half, opened with File > New: the
// crop view of the Pre-process page shows its ground there, however the
// pre-process bars stand and whatever ground a skin gives it; after Start
// the post-process preview shows its own ground there under every layer,
// and "Use a single cell" makes a cell that shows the background colour
// where the source is transparent. Nothing the program shows of the source
// or makes from it (the source colours plotted included) has the hidden
// colours.
TEST_F(TransparencyTest, HiddenColoursReachNoViewOfTheSourceAndNoCell) {
  TForm1 form;
  Prepare(form);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  Find<QCheckBox>(form, "TransShow")->setChecked(false);
  ASSERT_NO_FATAL_FAILURE(OpenHiddenHalf(form));

  // -- the crop view
  auto* crop = Find<QWidget>(form, "ImgEnCrop")->findChild<imaging::TImagingViewWidget*>();
  ASSERT_NE(crop, nullptr);
  auto cropShows = [&](const char* step) {
    SCOPED_TRACE(step);
    QApplication::processEvents();
    const QImage shown = crop->viewport()->grab().toImage();
    const int w = form.SourceBitmap->Width(), h = form.SourceBitmap->Height();
    ASSERT_GT(w, 20);
    const QRect area(form.ImgEnCrop->BitmapToScreenX(0), form.ImgEnCrop->BitmapToScreenY(0),
                     form.ImgEnCrop->BitmapToScreenX(w - 1) - form.ImgEnCrop->BitmapToScreenX(0),
                     form.ImgEnCrop->BitmapToScreenY(h - 1) - form.ImgEnCrop->BitmapToScreenY(0));
    ASSERT_GT(area.width(), 20);
    ExpectGroundOnTheLeft(shown, area, QColorOf(form.ImgEnCrop->Background()));
  };
  cropShows("as opened");
  Find<bm32::TGaugeBar>(form, "BrightBar")->SetPosition(40);
  Find<bm32::TGaugeBar>(form, "SatBar")->SetPosition(-30);
  cropShows("brightened");
  Find<QAction>(form, "SkinItem1")->trigger();
  ASSERT_TRUE(form.SkinData1->Active());
  cropShows("under a skin");
  Find<QAction>(form, "SkinItem4")->trigger();
  Find<bm32::TGaugeBar>(form, "BrightBar")->SetPosition(0);
  Find<bm32::TGaugeBar>(form, "SatBar")->SetPosition(0);

  // -- the post-process preview, each layer in turn
  Find<QPushButton>(form, "StartBtn")->click();
  ASSERT_TRUE(form.MosaicBuilt);
  auto* post = Find<bm32::TImage32>(form, "PostImgView");
  const platform::TRect r = PreviewRect(form.WorkSource32->Width(), form.WorkSource32->Height(),
                                        post->width(), post->height());
  const QRect area(r.Left, r.Top, r.Width(), r.Height());
  ASSERT_GT(area.width(), 20);
  const struct {
    int Colorize, Blend, Contrast;
  } settings[] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {60, 60, 50}};
  for (const auto& set : settings) {
    SCOPED_TRACE(::testing::Message() << "colorize " << set.Colorize << " blend " << set.Blend
                                      << " contrast " << set.Contrast);
    Find<bm32::TGaugeBar>(form, "ColzBar2")->SetPosition(set.Colorize);
    Find<bm32::TGaugeBar>(form, "BlendBar2")->SetPosition(set.Blend);
    Find<bm32::TGaugeBar>(form, "ContrastBar2")->SetPosition(set.Contrast);
    QApplication::processEvents();
    ExpectGroundOnTheLeft(post->grab().toImage(), area, QColorOf(post->Color()));
  }
  // The plotted source colours are those of the visible half.
  const bm32::TBitmap32& plot = *Find<bm32::TImage32>(form, "ImgSrc32")->Bitmap();
  ASSERT_FALSE(plot.IsEmpty());
  EXPECT_EQ(HiddenPixels(plot), 0);

  // -- a single cell made from the source
  Find<QCheckBox>(form, "SingleBox")->setChecked(true);
  for (const char* box : {"AutoBox", "ColBox", "BlendBox"})
    Find<QCheckBox>(form, box)->setChecked(false);
  Find<QPushButton>(form, "StartBtn")->click();
  ASSERT_TRUE(form.MosaicBuilt);
  bm32::TBitmap32 cell;
  cell.Assign(form.SingleCellBitmap.get());
  ASSERT_EQ(cell.Width(), Grid.CellWidth);
  ASSERT_GT(cell.Width(), 8);
  EXPECT_EQ(HiddenPixels(cell), 0);
  // The centred square of the 3:2 source: its left quarter is the hidden
  // half, its right quarter the blue one.
  for (int y = 1; y < cell.Height() - 1; y += 3) {
    EXPECT_EQ(cell.GetPixelUnchecked(cell.Width() / 8, y), background_) << y;
    EXPECT_TRUE(
        Near(cell.GetPixelUnchecked(cell.Width() * 7 / 8, y), bm32::MakeColor32(20, 20, 220)))
        << y;
  }
  const bm32::TBitmap32& result = *Find<bm32::TImgView32>(form, "Viewer32")->Bitmap();
  EXPECT_EQ(HiddenPixels(result), 0);
  // The cells are opaque: they show the background colour, not the ground.
  int backgroundPixels = 0;
  for (int i = 0, n = result.Width() * result.Height(); i < n; ++i)
    if (bm32::AlphaOf(result.Bits()[i]) == 255 && Near(result.Bits()[i], background_))
      ++backgroundPixels;
  EXPECT_GT(backgroundPixels, 0);
}

// An overlay mask written as a 32-bit bitmap: opaque in a rim of Rim
// pixels, transparent inside, white all over.
void WriteRingMask(const std::string& file, int size, int rim) {
  bm32::TBitmap32 mask;
  mask.SetSize(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const int edge = std::min({x, y, size - 1 - x, size - 1 - y});
      mask.SetPixelUnchecked(x, y, edge < rim ? 0xFFFFFFFFu : 0x00FFFFFFu);
    }
  platform::TBitmap file32;
  mask.AssignTo(&file32);
  file32.SaveToFile(file);
}

// One of the two green tiles (the red source's cells may take either).
bool Green(bm32::TColor32 c) {
  return bm32::GreenOf(c) > bm32::RedOf(c) + 60 && bm32::GreenOf(c) > bm32::BlueOf(c) + 60;
}

// Overlay masks hide the tile where they are opaque and show it where they
// are transparent: the hand-made one and the two the installation draws,
// chosen in the mask list with "Mask" on. The starter masks' colours leave
// the centre of the tile as it is under "Overlay".
TEST_F(TransparencyTest, OverlayMasksShowTheTileWhereTheyAreTransparent) {
  TForm1 form;
  Prepare(form);
  // Green tiles over the red and blue source: where a tile is cut away
  // the source shows instead of green.
  const std::string pics = home_.Path() + "/pics/";
  const std::string green = Picture(pics, "green.png", Flat(QColor(20, 200, 20))),
                    dark = Picture(pics, "dark.png", Flat(QColor(20, 120, 20)));
  platform::WriteFileAtomic(form.LibrariesFolder + "Green.lst", green + "\r\n" + dark + "\r\n");

  std::filesystem::create_directories(form.MasksFolder);
  WriteRingMask(form.MasksFolder + "o32_ring.bmp", 32, 4);
  QProcess starter;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  starter.setProcessEnvironment(env);
  const std::string drawn = home_.Path() + "/drawn";
  std::filesystem::create_directories(drawn);
  starter.start(QP_STARTER, {"masks", QString::fromStdString(drawn)});
  ASSERT_TRUE(starter.waitForFinished(60000));
  ASSERT_EQ(starter.exitCode(), 0) << starter.readAllStandardError().toStdString();
  for (const char* name : {"o32_bevel.bmp", "o32_frame.bmp"})
    std::filesystem::copy_file(drawn + "/" + name, form.MasksFolder + name);

  form.BuildStartupLists();
  int library = 0;
  for (int i = 1; i <= form.LibraryList.Count(); ++i)
    if (form.LibraryList.Entry(i) == "Green.lst") library = i;
  ASSERT_TRUE(form.LibraryChange(library));
  Find<bm32::TGaugeBar>(form, "DistBar")->SetPosition(1);
  // Large cells, that the masks' rims are many pixels wide; few of them.
  Find<bm32::TGaugeBar>(form, "AmountBar")->SetPosition(16);
  Find<bm32::TGaugeBar>(form, "CellsizeBar")->SetPosition(96);
  Find<QCheckBox>(form, "ColBox")->setChecked(false);
  Find<QCheckBox>(form, "BlendBox")->setChecked(false);
  auto* combo = Find<QComboBox>(form, "MskCombo");
  auto* maskBox = Find<QCheckBox>(form, "MaskBox");
  auto* overBox = Find<QCheckBox>(form, "OverBox");

  for (const char* name : {"o32_ring", "o32_bevel", "o32_frame"}) {
    for (bool overlay : {false, true}) {
      if (overlay && std::string(name) == "o32_ring") continue;
      SCOPED_TRACE(std::string(name) + (overlay ? " with Overlay" : ""));
      const int index = combo->findText(name);
      ASSERT_GE(index, 0);
      combo->setCurrentIndex(index);
      maskBox->setChecked(true);
      overBox->setChecked(overlay);
      // The mask as read: opaque at the corner, transparent in the middle.
      ASSERT_FALSE(form.MaskPicture32->IsEmpty());
      const int w = form.MaskPicture32->Width(), h = form.MaskPicture32->Height();
      EXPECT_GT(bm32::RedOf(form.MaskPicture32->GetPixelUnchecked(1, 1)), 200);
      EXPECT_LT(bm32::RedOf(form.MaskPicture32->GetPixelUnchecked(w / 2, h / 2)), 20);

      Find<QPushButton>(form, "StartBtn")->click();
      ASSERT_TRUE(form.MosaicBuilt);
      const bm32::TBitmap32& shown = *Find<bm32::TImgView32>(form, "Viewer32")->Bitmap();
      const int mx = BuiltMosaic.OffsetX, my = BuiltMosaic.OffsetY;
      const int cell = CellNearX(0.2);
      const int x = CellPositions[cell].X + mx, y = CellPositions[cell].Y + my;
      EXPECT_TRUE(Green(shown.GetPixelUnchecked(x + Grid.CellWidth / 2, y + Grid.CellHeight / 2)));
      EXPECT_TRUE(Near(shown.GetPixelUnchecked(x + 1, y + 1), bm32::MakeColor32(220, 20, 20)));
    }
  }
  // Without "Mask" and "Overlay" the whole cell is the tile's.
  maskBox->setChecked(false);
  overBox->setChecked(false);
  Find<QPushButton>(form, "StartBtn")->click();
  const bm32::TBitmap32& shown = *Find<bm32::TImgView32>(form, "Viewer32")->Bitmap();
  const int cell = CellNearX(0.2);
  EXPECT_TRUE(Green(shown.GetPixelUnchecked(CellPositions[cell].X + BuiltMosaic.OffsetX + 1,
                                            CellPositions[cell].Y + BuiltMosaic.OffsetY + 1)));
}

}  // namespace
}  // namespace mosaic
