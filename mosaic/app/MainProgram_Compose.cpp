// The main window's side of tile compositing: the options of the mask,
// shadow and colour pages read into the compositor's values, the mask
// chosen in the mask combo, and one tile placed at a cell.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_RangeBars.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Compose.h"
#include "mosaic/engine/Functions32.h"
#include "platform/Forms.h"
#include "ui_MainForm.h"

namespace mosaic {

TPlaceOptions TForm1::ReadPlaceOptions() const {
  TPlaceOptions o;
  o.ResizeMasks = ui_->ResMaskBox->isChecked();
  o.RotateMasks = ui_->RotMaskBox->isChecked();
  o.RotateTile = ui_->AlsoBox->isChecked();
  // Without a mask picture a mask would hide the whole tile.
  o.Mask = ui_->MaskBox->isChecked() && !MaskPicture32->IsEmpty();
  o.Overlay = ui_->OverBox->isChecked() && OverlayMask;
  o.Shadow = ui_->ShadBox->isChecked();
  o.Colorize = ui_->ColBox->isChecked();
  o.KeepLuminance = ui_->LumBox->isChecked();
  o.AlternateMask = ui_->AltBox->isChecked();
  o.Grid = ui_->GridBox->isChecked();
  o.AngleFrom = ui_->AngBar1->Position();
  o.AngleTo = ui_->AngBar2->Position();
  o.ColorizeLevel = Shade.ColorizeLevel;
  o.ShadowDepthX = Shade.ShadowDepthX;
  o.ShadowDepthY = Shade.ShadowDepthY;
  o.ShadowMarginX = Shade.ShadowMarginX;
  o.ShadowMarginY = Shade.ShadowMarginY;
  o.GridColor = OpaqueColor32(GridColor);
  return o;
}

TShapeSettings TForm1::ReadShapeSettings() const {
  TShapeSettings s;
  s.Resize = ui_->ResMaskBox->isChecked() || ui_->ResizeBoxPnt->isChecked();
  s.Rotate = ui_->RotMaskBox->isChecked() || ui_->RotateBoxPnt->isChecked();
  s.AngleFrom = ui_->AngBar1->Position();
  s.AngleTo = ui_->AngBar2->Position();
  s.SmallestSize = ui_->AngBar3->Position();
  return s;
}

void TForm1::PlaceTile(bm32::TBitmap32& canvas, int x, int y, int cell, int) {
  TColor32 colour = bm32::clWhite32;
  if (cell >= 1 && cell < static_cast<int>(CellColors.size())) {
    const THSLColor& c = CellColors[cell];
    colour = bm32::HSLToColor32(c.H, c.S, c.L);
  }
  mosaic::PlaceTile(*Compositor, ReadPlaceOptions(), canvas, x, y, cell, colour);
}

void TForm1::MaskChange(platform::TObject*) {
  FlatTiles = TilesAreFlat(ui_->ColBox->isChecked(), Shade.ColorizeLevel, ui_->LumBox->isChecked());
  const int index = ui_->MskCombo->currentIndex() + 1;
  if (index < 1 || index > MaskList.Count()) return;
  const std::string name = MaskList.Entry(index);
  bm32::TBitmap32 loaded;
  try {
    // An overlay mask's alpha says where it hides the tile.
    LoadPictureWithAlpha32(MasksFolder + name, loaded);
  } catch (const std::exception& e) {
    // The mask in force stays; the user hears why the new one did not come.
    platform::Application.ShowException(
        platform::Exception("Cannot read the mask " + name + ": " + e.what()));
    return;
  }
  CurrentMask = index;
  OverlayMask = IsOverlayMaskName(name);
  if (!OverlayMask) ui_->OverBox->setChecked(false);
  ui_->OverBox->setEnabled(OverlayMask);

  QImage preview(loaded.Width(), loaded.Height(), QImage::Format_RGB32);
  for (int y = 0; y < loaded.Height(); ++y)
    std::copy_n(loaded.RowPointer(y), loaded.Width(),
                reinterpret_cast<uint32_t*>(preview.scanLine(y)));
  ui_->MaskImage->setPixmap(QPixmap::fromImage(
      preview.scaled(ui_->MaskImage->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));

  PrepareMaskPictures(loaded, OverlayMask, std::max(Grid.CellWidth, 1),
                      std::max(Grid.CellHeight, 1), *MaskPicture32, *OverlayPicture32);
}

}  // namespace mosaic
