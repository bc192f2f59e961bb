// Group boxes of a skinned window: the skin's face with a rounded frame in
// the skin's button shadow and the caption cutting its top line.
#pragma once

#include "skinning/SkinControl.h"

namespace skinning {

class TSkinGroupBox : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

  bool DrawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex& option,
                          QPainter& painter, const QStyle& base) override;

  // Where the frame's top line runs for captions in a font Height high.
  static int FrameTop(int fontHeight) { return fontHeight / 2 - 1; }
};

}  // namespace skinning
