#include "skinning/SkinCheckBox.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QWidget>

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

}  // namespace skinning
