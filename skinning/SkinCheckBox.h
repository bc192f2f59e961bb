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

class TDataSkinButton;

// Check boxes and radio buttons of other families that draw their glyphs
// from a strip they are given: the painter builds the strip from the skin's
// check or radio picture and hands it over, and the control draws itself.
// Its Kind says how the control takes the strip: 1 a check box with nine
// glyphs in "CustomGlyphs", 2 a radio button with six there, 3 a check box
// with six as the "Glyph" of its "Properties" object.
class TSkinObjImage : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;
  ~TSkinObjImage() override { TSkinObjImage::Detach(); }
  // The control draws its own glyphs again.
  void Detach() override;
  void SkinChanged() override;

  // The strip of a kind, each glyph the frame of the skin's picture the
  // check box or radio painter shows for that glyph's state; null for
  // another kind or without the picture.
  static QImage GlyphStrip(int kind, const TDataSkinButton& buttons);

 protected:
  void Attached() override { GiveGlyphs(); }

 private:
  void GiveGlyphs();
};

}  // namespace skinning
