// The arrow buttons of up-down controls drawn from the skin's "UpDown.Vert"
// (up and down) and "UpDown.Horz" (left and right) strips of eight frames:
// normal, pressed, disabled and hot for the first arrow, then the same for
// the second, with the strip's glyphs centred over them. Without the
// picture an arrow is a plain box in the skin's face (its shadow while
// pressed or hot) with an arrow head in its dark shadow. Spin boxes have
// their two arrows drawn by their painter; an up-down control made of two
// arrow buttons (the program's own, the scroll arrows of a tab bar) has a
// painter on each arrow button, drawing its half.
#pragma once

#include "skinning/SkinControl.h"

class QToolButton;

namespace skinning {

enum TArrowKind { akUp, akDown, akLeft, akRight };

class TSkinUpDown : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

  bool DrawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex& option,
                          QPainter& painter, const QStyle& base) override;

  // Gives each arrow button among the control's children a painter.
  void AttachParts() override;

  // The frame (from 1) of an arrow: First is the up (or left) one.
  static int Frame(bool first, bool enabled, bool pressed, bool hot);
  // One arrow in Rect, State 1 normal, 2 pressed, 3 disabled, 4 hot.
  static void DrawArrow(QPainter& painter, const TSkinDefinition& skin, const QRect& rect,
                        TArrowKind kind, int state);
  // The plain arrow head without a picture, in Color around the centre of
  // Rect, as the pen lines of the classic look draw it.
  static void DrawArrowHead(QPainter& painter, const QRect& rect, TArrowKind kind,
                            const QColor& color);

 protected:
  void Attached() override { AttachParts(); }
};

// One arrow button of an up-down control (a tool button with an arrow).
class TSkinUpDownArrow : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

  bool DrawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex& option,
                          QPainter& painter, const QStyle& base) override;
  // Attaches one to an arrow button unless it has a painter already.
  static void AttachTo(QToolButton* button, TSkinForm* form, TSkinData* data);
};

}  // namespace skinning
