// The text-entry controls of a skinned window: edits get a flat outline in
// the skin's button shadow instead of their sunken border; combo boxes get
// their edge and drop-down button from the skin's combo pictures.
#pragma once

#include "skinning/SkinControl.h"

namespace skinning {

class TSkinEdit : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

  bool DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                     QPainter& painter, const QStyle& base) override;
};

class TSkinComBox : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

  bool DrawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex& option,
                          QPainter& painter, const QStyle& base) override;

  // The frame (from 1) of the combo pictures: 1 normal, 2 pressed,
  // 3 disabled, 4 hot or focused.
  static int StateFrame(const QStyleOption& option);
};

}  // namespace skinning
