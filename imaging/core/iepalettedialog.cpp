/*
 * Shows a palette as a grid of cells in a modal form and returns the colour of the highlighted
 * one. SetPalette comes before Execute; mouse movement then sets the selection, which Paint
 * outlines in black, and releasing a button stores its colour and closes the form with mrOk.
 * Escape and the Cancel button close it with mrCancel.
 */
#include "imaging/core/iepalettedialog.h"

#include <QPushButton>
#include <algorithm>

namespace imaging {

namespace {
constexpr int CellSize = 16;
// 256 entries fill 8 rows, 128 pixels high, which ends above the button at 136.
constexpr int CellsPerRow = 32;
}  // namespace

TImagingPaletteDialog::TImagingPaletteDialog() {
  SetCaption("Palette");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(520, 199);
  setMouseTracking(true);
  cancel_ = new QPushButton("&Cancel", this);
  cancel_->move(4, 136);
  QObject::connect(cancel_, &QPushButton::clicked, [this] { SetModalResult(platform::mrCancel); });
}

// Keeps the pointer without copying the entries. A null palette counts as empty, and entries past
// 256 are ignored.
void TImagingPaletteDialog::SetPalette(const TRGB* palette, int count) {
  palette_ = palette;
  count_ = palette ? std::max(0, std::min(count, 256)) : 0;
  selected_ = -1;
}

bool TImagingPaletteDialog::Execute() {
  return ShowModal() == platform::mrOk;
}

platform::TColor TImagingPaletteDialog::EntryColor(int index) const {
  const TRGB& e = palette_[index];
  // TColor holds red in the low byte and blue in the third.
  return e.r | (e.g << 8) | (e.b << 16);
}

int TImagingPaletteDialog::CellAt(int x, int y) const {
  // Division toward zero, so the column and row left of or above the grid
  // fold into the first ones.
  const int index = ((y - 1) / CellSize) * CellsPerRow + (x - 1) / CellSize;
  return index >= 0 && index < count_ ? index : -1;
}

void TImagingPaletteDialog::Paint() {
  platform::TCanvas& c = Canvas();
  for (int i = 0; i < count_; ++i) {
    const int col = i % CellsPerRow, row = i / CellsPerRow;
    c.Brush().SetColor(EntryColor(i));
    c.Pen().SetColor(i == selected_ ? 0 : 0xFFFFFF);
    c.Rectangle(CellSize * col + 1, CellSize * row + 1, CellSize * col + CellSize,
                CellSize * row + CellSize);
  }
  TForm::Paint();
}

void TImagingPaletteDialog::MouseMove(platform::TShiftState shift, int x, int y) {
  const int index = CellAt(x, y);
  // Repainting only on a change avoids redrawing the grid for every movement inside one cell.
  if (index >= 0 && index != selected_) {
    selected_ = index;
    Repaint();
  }
  TForm::MouseMove(shift, x, y);
}

void TImagingPaletteDialog::KeyDown(uint16_t& key, platform::TShiftState shift) {
  constexpr uint16_t Escape = 27;
  if (key == Escape) {
    key = 0;
    SetModalResult(platform::mrCancel);
    return;
  }
  TForm::KeyDown(key, shift);
}

void TImagingPaletteDialog::MouseUp(platform::TMouseButton button, platform::TShiftState shift,
                                    int x, int y) {
  TForm::MouseUp(button, shift, x, y);
  if (selected_ < 0) return;
  chosen_ = EntryColor(selected_);
  SetModalResult(platform::mrOk);
}

}  // namespace imaging
