// Check boxes and radio buttons with their box or circle taken from a frame
// of the skin's check or radio picture, and the caption drawn beside it in
// the control's text colour on the skin's button face.
#pragma once

#include "skinning/SkinControl.h"

namespace skinning {

class TSkinCheckGlyph : public TSkinControl {
 public:
  TSkinCheckGlyph(QWidget* control, bool radio);

  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;
  bool PixelMetric(QStyle::PixelMetric metric, const QStyleOption* option, int& value,
                   const QStyle& base) override;

  // The frame (from 1) of a check strip of Count frames: unchecked 1,
  // checked 2, disabled adds 2, indeterminate 4; strips of 8 or 12 frames
  // keep their checked frames in the second half.
  static int CheckFrame(const QStyleOption& option, int count);
  // As CheckFrame for a radio strip (no indeterminate state).
  static int RadioFrame(const QStyleOption& option, int count);

 private:
  const platform::TBitmap* Strip(int& count) const;
  bool radio_;
};

class TSkinCheckBox : public TSkinCheckGlyph {
 public:
  explicit TSkinCheckBox(QWidget* control) : TSkinCheckGlyph(control, false) {}
};

class TSkinRadioButton : public TSkinCheckGlyph {
 public:
  explicit TSkinRadioButton(QWidget* control) : TSkinCheckGlyph(control, true) {}
};

}  // namespace skinning
