// A small modal window showing up to 256 palette colours as a grid of cells;
// pointing at a cell selects it and clicking it chooses its colour.
#pragma once

#include "imaging/core/iedefs.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"

class QPushButton;

namespace imaging {

class TImagingPaletteDialog : public platform::TForm {
 public:
  TImagingPaletteDialog();

  // The caller keeps Palette's Count entries alive while the dialog runs.
  void SetPalette(const TRGB* palette, int count);
  // True when a cell was clicked; its colour is then in ChosenColor.
  bool Execute();

  int SelectedIndex() const { return selected_; }
  platform::TColor ChosenColor() const { return chosen_; }
  QPushButton* CancelButton() const { return cancel_; }
  // The cell under the point (X, Y), or -1 outside the palette.
  int CellAt(int x, int y) const;

 protected:
  void Paint() override;
  void MouseMove(platform::TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, platform::TShiftState shift) override;
  void MouseUp(platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;

 private:
  platform::TColor EntryColor(int index) const;
  const TRGB* palette_ = nullptr;
  int count_ = 0;
  int selected_ = -1;
  platform::TColor chosen_ = 0;
  QPushButton* cancel_ = nullptr;
};

}  // namespace imaging
