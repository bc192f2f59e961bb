// Transparency as the user meets it: a source picture with transparent
// parts, opened with File > New and built, and overlay masks read from
// their files and used with "Mask" on.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <filesystem>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Color.h"
#include "bitmap32/BM32_Image.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/tests/FormBuildFixture.h"
#include "mosaic/engine/EditTile.h"
#include "mosaic/engine/Engine.h"
#include "platform/AtomicFile.h"
#include "platform/Graphics.h"

namespace mosaic {
namespace {

using TransparencyTest = FormBuildTest;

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
