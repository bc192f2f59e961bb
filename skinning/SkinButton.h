// Push buttons drawn from the skin's "Buttons" picture: a strip of five
// frames (normal, pressed, disabled, hot, focused or default) drawn as a
// nine-grid over the button, with the caption in the skin's button colours.
#pragma once

#include "skinning/SkinControl.h"

class QStyleOptionButton;

namespace skinning {

class TSkinButton : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;
  bool DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                     QPainter& painter, const QStyle& base) override;

  // The frame (from 1) of the "Buttons" strip for the button's state.
  static int StateFrame(const QStyleOption& option);
};

}  // namespace skinning
