#include "skinning/SkinCheckBox.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/Controls.h"
#include "skinning/SkinData.h"

namespace skinning {

namespace {

// A control with this tag shows its parent's ground behind glyph and caption.
constexpr int TransparentTag = 5555;
// Between the glyph and the caption.
constexpr int CaptionGap = 2;

// Strips of 8 and 12 frames hold the checked looks from frame 5 on.
int MapLongStrip(int state, int count) {
  if (count != 8 && count != 12) return state;
  switch (state) {
    case 2:
      return 5;
    case 3:
      return 4;
    case 4:
      return 8;
    default:
      return state;
  }
}

}  // namespace

TSkinCheckGlyph::TSkinCheckGlyph(QWidget* control, bool radio)
    : TSkinControl(control), radio_(radio) {}

int TSkinCheckGlyph::CheckFrame(const QStyleOption& option, int count) {
  const bool disabled = !(option.state & QStyle::State_Enabled);
  if (option.state & QStyle::State_NoChange) {
    if (count == 12) return disabled ? 12 : 9;
    return MapLongStrip(4, count);
  }
  int state = (option.state & QStyle::State_On) ? 2 : 1;
  if (disabled) state += 2;
  return MapLongStrip(state, count);
}

int TSkinCheckGlyph::RadioFrame(const QStyleOption& option, int count) {
  int state = (option.state & QStyle::State_On) ? 2 : 1;
  if (!(option.state & QStyle::State_Enabled)) state += 2;
  return count == 8 ? MapLongStrip(state, count) : state;
}

const platform::TBitmap* TSkinCheckGlyph::Strip(int& count) const {
  const TDataSkinButton* buttons = Skin().Buttons.get();
  if (!buttons) return nullptr;
  const platform::TBitmap& strip = radio_ ? buttons->RadioButton : buttons->CheckButton;
  count = std::max(1, radio_ ? buttons->RadioButtonFrame : buttons->CheckButtonFrame);
  if (strip.Empty() || strip.Width() < count) return nullptr;
  return &strip;
}

bool TSkinCheckGlyph::DrawControl(QStyle::ControlElement element, const QStyleOption& option,
                                  QPainter& painter, const QStyle& base) {
  if (element != (radio_ ? QStyle::CE_RadioButton : QStyle::CE_CheckBox)) return false;
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(&option);
  int count = 1;
  const platform::TBitmap* strip = Strip(count);
  if (!button || !strip) return false;
  const QRect r = option.rect;
  const int w = strip->Width() / count, h = strip->Height();
  const bool rightToLeft = option.direction == Qt::RightToLeft;
  // A radio glyph on the right keeps a pixel off the edge, as the circle
  // would otherwise touch it.
  const int glyphLeft = rightToLeft ? r.right() + 1 - w - (radio_ ? 1 : 0) : r.left();
  const QPoint glyph(glyphLeft, r.top() + (r.height() - h) / 2);
  const QRect text = rightToLeft
                         ? QRect(r.left(), r.top(), glyphLeft - CaptionGap - r.left(), r.height())
                         : QRect(glyphLeft + w + CaptionGap, r.top(),
                                 r.right() + 1 - (glyphLeft + w + CaptionGap), r.height());

  const bool transparent =
      platform::TagOf(Control()) == TransparentTag || (Data()->Options() & Bit(xoTransparent));
  if (!transparent) FillFace(painter, r);
  const int frame = radio_ ? RadioFrame(option, count) : CheckFrame(option, count);
  DrawSkinFrame(painter, QRect(glyph, QSize(w, h)), *strip, {}, count, frame, false, true);

  if (button->text.isEmpty()) return true;
  const int flags =
      (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextWordWrap | Qt::TextShowMnemonic;
  const QRect placed =
      DrawCaptionText(painter, option, text, flags, button->text,
                      option.palette.color(QPalette::Active, QPalette::WindowText));
  if (option.state & QStyle::State_HasFocus) DrawFocusText(painter, option, placed, r, base);
  return true;
}

bool TSkinCheckGlyph::PixelMetric(QStyle::PixelMetric metric, const QStyleOption*, int& value,
                                  const QStyle&) {
  int count = 1;
  const platform::TBitmap* strip = Strip(count);
  if (!strip) return false;
  switch (metric) {
    case QStyle::PM_IndicatorWidth:
    case QStyle::PM_ExclusiveIndicatorWidth:
      value = strip->Width() / count;
      return true;
    case QStyle::PM_IndicatorHeight:
    case QStyle::PM_ExclusiveIndicatorHeight:
      value = strip->Height();
      return true;
    case QStyle::PM_CheckBoxLabelSpacing:
    case QStyle::PM_RadioButtonLabelSpacing:
      value = CaptionGap;
      return true;
    default:
      return false;
  }
}

// ---- glyph strips for controls of other families --------------------------------------

namespace {

// What a glyph of a strip shows.
struct TGlyphState {
  int check;  // 0 unchecked, 1 checked, 2 grayed
  bool disabled;
};
// The glyphs of each kind in the order the control takes them: kind 1 its
// normal, pressed and disabled rows of unchecked, checked and grayed; kind 2
// normal, pressed and disabled pairs; kind 3 normal and pressed rows.
const std::vector<TGlyphState>& GlyphsOfKind(int kind) {
  static const std::vector<TGlyphState> checks9 = {{0, false}, {1, false}, {2, false},
                                                   {0, false}, {1, false}, {2, false},
                                                   {0, true},  {1, true},  {2, true}};
  static const std::vector<TGlyphState> radios6 = {{0, false}, {1, false}, {0, false},
                                                   {1, false}, {0, true},  {1, true}};
  static const std::vector<TGlyphState> checks6 = {{0, false}, {1, false}, {2, false},
                                                   {0, false}, {1, false}, {2, false}};
  static const std::vector<TGlyphState> none;
  return kind == 1 ? checks9 : kind == 2 ? radios6 : kind == 3 ? checks6 : none;
}

// The check strip's colour that such controls key out.
constexpr int GlyphKeyColor = 0xFF00FF;

}  // namespace

QImage TSkinObjImage::GlyphStrip(int kind, const TDataSkinButton& buttons) {
  const std::vector<TGlyphState>& glyphs = GlyphsOfKind(kind);
  const bool radio = kind == 2;
  const platform::TBitmap& picture = radio ? buttons.RadioButton : buttons.CheckButton;
  const int count = std::max(1, radio ? buttons.RadioButtonFrame : buttons.CheckButtonFrame);
  if (glyphs.empty() || picture.Empty() || picture.Width() < count) return {};
  const QImage source = picture.ToImage().convertToFormat(QImage::Format_RGB32);
  const int w = source.width() / count, h = source.height();
  QImage strip(w * static_cast<int>(glyphs.size()), h, QImage::Format_RGB32);
  strip.fill(Qt::magenta);
  QPainter p(&strip);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    QStyleOption state;
    state.state = glyphs[i].disabled ? QStyle::State_None : QStyle::State_Enabled;
    if (glyphs[i].check == 1) state.state |= QStyle::State_On;
    if (glyphs[i].check == 2) state.state |= QStyle::State_NoChange;
    // The frames the box and radio painters show for the same states, so
    // strips of 8 and 12 frames give their checked looks too; a strip of 5
    // keeps its grayed look in its last frame.
    int frame = radio ? TSkinCheckGlyph::RadioFrame(state, count)
                      : TSkinCheckGlyph::CheckFrame(state, count);
    if (glyphs[i].check == 2 && count == 5) frame = 5;
    p.drawImage(QPoint(w * static_cast<int>(i), 0), source, QRect((frame - 1) * w, 0, w, h));
  }
  return strip;
}

void TSkinObjImage::GiveGlyphs() {
  QWidget* control = Control();
  const TDataSkinButton* buttons = Skin().Buttons.get();
  if (!control || !buttons) return;
  QImage strip = GlyphStrip(Kind, *buttons);
  if (strip.isNull()) return;
  if (Kind == 3) {
    // The glyph's magenta stays as it is (the picture is not drawn
    // transparent); the colour the control may key out goes with it.
    strip.setText(QStringLiteral("TransparentColor"), QString::number(GlyphKeyColor));
    SetPicturePropByName(GetSubObjectPropByName(control, "Properties"), "Glyph", strip);
    return;
  }
  SetPicturePropByName(control, "CustomGlyphs", strip);
  SetPropByName(control, "transparentcolor", std::to_string(GlyphKeyColor));
  // Switched off and on, the control reads its glyphs again.
  SetPropByName(control, "UseCustomGlyphs", "false");
  SetPropByName(control, "UseCustomGlyphs", "true");
}

void TSkinObjImage::SkinChanged() {
  GiveGlyphs();
  TSkinControl::SkinChanged();
}

void TSkinObjImage::Detach() {
  if (IsAttached() && Control()) {
    if (Kind == 1 || Kind == 2)
      SetPropByName(Control(), "UseCustomGlyphs", "false");
    else if (Kind == 3)
      SetPicturePropByName(GetSubObjectPropByName(Control(), "Properties"), "Glyph", QImage());
  }
  TSkinControl::Detach();
}

}  // namespace skinning
