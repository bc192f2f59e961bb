// Push buttons drawn from the skin's "Buttons" picture: a strip of five
// frames (normal, pressed, disabled, hot, focused or default) drawn as a
// nine-grid over the button, with the caption in the skin's button colours.
// Bit buttons (push buttons with a glyph) lay glyph and caption out by their
// Margin, Spacing and Layout; menu buttons (push buttons with a menu) show a
// small triangle beside the caption; speed buttons (tool buttons) show the
// picture only while hot or pressed when they are flat.
#pragma once

#include <QImage>
#include <QString>

#include "skinning/SkinControl.h"

class QStyleOptionButton;
class QStyleOptionToolButton;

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

 protected:
  // The button's ground (the parent's for a transparent button) and the
  // frame of the "Buttons" picture; false without a picture.
  bool DrawBevel(QPainter& painter, const QRect& rect, int frame);
  // The caption colour of a frame: the button text, or the skin's colours
  // for the states it sets; Normal2Always applies NormalColour2 in every
  // state, else in the normal one only.
  QColor TextColor(const QStyleOption& option, int frame, bool normal2Always) const;
};

// Where a glyph and a caption go in a button of size P, as the bit and
// speed buttons lay them out.
struct TGlyphLayout {
  QPoint Glyph;
  QPoint Text;
  int Flags = 0;  // the caption's horizontal alignment
};
// Layout: 0 glyph left, 1 right, 2 top, 3 bottom. Margin -1 (or Centred)
// centres glyph and caption together; Spacing -1 spreads them. Speed
// buttons centre only for a Margin of -1 and put a centred pair a pixel
// further along.
TGlyphLayout LayoutGlyph(QSize client, QSize glyph, QSize text, int layout, int margin, int spacing,
                         bool centred, bool speed);
// The layout number of a "Layout" property value ("blGlyphTop" ...).
int GlyphLayoutOf(const std::string& name);

class TSkinBitButton : public TSkinButton {
 public:
  using TSkinButton::TSkinButton;

  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;
  // The property holding a picture drawn whole in place of the glyph
  // ("PngGlyph"); empty for the glyph strip or the icon.
  QString PictureProperty;

  // Glyph Index (1 normal, 2 disabled: embossed, 3 pressed, 4 down) of a
  // strip of NumGlyphs glyphs; a strip shorter than Index gives its first.
  static QImage GlyphOf(const QImage& strip, int numGlyphs, int index, const QColor& light,
                        const QColor& shadow);

 protected:
  // Glyph and caption laid out and drawn over Rect; Speed selects the speed
  // buttons' rules.
  void DrawGlyphAndCaption(QPainter& painter, const QStyleOption& option, const QRect& rect,
                           const QString& caption, const QIcon& icon, QSize iconSize,
                           int glyphIndex, int frame, bool speed, bool allowFocus,
                           const QStyle& base);
};

class TSkinMenuButton : public TSkinButton {
 public:
  using TSkinButton::TSkinButton;

  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;
  // As StateFrame, with focus shown as hot.
  static int MenuStateFrame(const QStyleOption& option);
};

class TSkinSpeedButton : public TSkinBitButton {
 public:
  using TSkinBitButton::TSkinBitButton;

  bool DrawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex& option,
                          QPainter& painter, const QStyle& base) override;
  // Frame of the "Buttons" strip: pressed or down 2, hot 4, disabled 3
  // (unless down), else 1.
  static int SpeedStateFrame(const QStyleOptionToolButton& option);

 private:
  bool busy_ = false;
};

}  // namespace skinning
