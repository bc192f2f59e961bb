// Scroll bars drawn from the skin: arrows and grips from the "Scrollbar"
// strip, the track from "HorzScroll"/"VertScroll", the thumb from
// "HorzScrollThumb"/"VertScrollThumb". The bar stays the platform's own
// scroll bar (its tracking, auto-repeat and hot parts); only its look and
// its thickness come from the skin. A scroll area's painter gives its two
// bars a painter each and draws the area's border flat.
#pragma once

#include "skinning/SkinControl.h"

namespace skinning {

class TSkinScrollBar : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

  bool DrawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex& option,
                          QPainter& painter, const QStyle& base) override;
  bool PixelMetric(QStyle::PixelMetric metric, const QStyleOption* option, int& value,
                   const QStyle& base) override;

  // Frames of the "Scrollbar" strip (from 1) and its frame count.
  static constexpr int StripFrames = 23, TrackFrames = 4;
  enum TPart { FirstArrow, SecondArrow, Grip };
  // The strip frame of a part; Pressed wins over Hot.
  static int StripFrame(TPart part, bool vertical, bool pressed, bool hot);
};

// The scroll-bar parts of our own controls that paint their bars themselves
// (gauge and range bars), drawn from the same pictures as a scroll bar's.
class TSkinScrollBarParts : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

  bool DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                     QPainter& painter, const QStyle& base) override;
};

// A control of another family with an integer "FixedColor" property (the
// colour of a grid's fixed rows and columns) has it in the skin's button
// face while served, and gets its own back when the painter detaches.
class TSkinScrollArea : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;
  ~TSkinScrollArea() override { TSkinScrollArea::Detach(); }

  // Gives the parts drawn with the area (its scroll bars) their painters.
  void AttachParts() override;
  void Detach() override;
  void SkinChanged() override;
  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;
  // Room for the two lines of the flat border.
  bool PixelMetric(QStyle::PixelMetric metric, const QStyleOption* option, int& value,
                   const QStyle& base) override;

 protected:
  void Attached() override {
    ApplyFixedColor();
    AttachParts();
  }

 private:
  void ApplyFixedColor();
  bool fixedColorSet_ = false;
  int savedFixedColor_ = 0;
};

}  // namespace skinning
