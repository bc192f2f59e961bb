// The arrow buttons of spin boxes drawn from the skin's "UpDown.Vert" strip
// of eight frames: normal, pressed, disabled and hot for the up arrow, then
// the same for the down arrow, with the strip's glyphs centred over them. Without
// the picture the buttons are plain boxes in the skin's face and shadows.
#pragma once

#include "skinning/SkinControl.h"

namespace skinning {

class TSkinUpDown : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

  bool DrawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex& option,
                          QPainter& painter, const QStyle& base) override;

  // The frame (from 1) of an arrow: First is the up one.
  static int Frame(bool first, bool enabled, bool pressed, bool hot);
};

}  // namespace skinning
