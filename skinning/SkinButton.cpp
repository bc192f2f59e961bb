/*
 * Turns a button's style state into a frame number, and uses that number to choose both the
 * background picture and the caption colour. Push buttons change a copy of the option and let the
 * base style draw the label, while bit, menu and speed buttons measure and paint their captions
 * themselves. Bit and speed buttons share one routine that finds a glyph, measures the caption,
 * asks LayoutGlyph for both positions and then draws. The control methods return false before
 * painting anything when the skin has no button picture. Apart from busy_, which speed buttons set
 * while drawing, these methods change no members.
 */
#include "skinning/SkinButton.h"

#include <QPainter>
#include <QPolygon>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QWidget>
#include <algorithm>

#include "platform/Controls.h"
#include "skinning/SkinData.h"

namespace skinning {

namespace {
// A button with this tag shows its parent's ground around the picture.
constexpr int TransparentButtonTag = 5555;
// The arrow area at a menu button's right end.
constexpr int MenuArrowArea = 17;

// The caption with its first "||" as a line break.
QString CaptionLines(QString text) {
  // A later "||" stays in the text: "a||b||c" becomes two lines, the second reading "b||c".
  const int at = text.indexOf(QLatin1String("||"));
  if (at >= 0) text.replace(at, 2, QLatin1String("\r\n"));
  return text;
}

// A property's integer value, or Fallback when the control has no such one.
int OrdOr(const QObject* control, const char* name, int fallback) {
  // The null test comes first, so a style call without a widget gets the fallback too.
  return control && control->property(name).isValid() ? GetOrdPropByName(control, name) : fallback;
}

}  // namespace

// ---- push buttons ----------------------------------------------------------------------

int TSkinButton::StateFrame(const QStyleOption& option) {
  // The order of the tests is the priority. A disabled button that is also checked gives 3, and a
  // focused button under the mouse gives 4, not 5.
  const QStyle::State s = option.state;
  if (!(s & QStyle::State_Enabled)) return 3;
  if (s & (QStyle::State_Sunken | QStyle::State_On)) return 2;
  if (s & QStyle::State_MouseOver) return 4;
  // The cast gives null for an option that is not a push button's. Such an option can still reach
  // frame 5 through focus, but not as a default button.
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(&option);
  if ((s & QStyle::State_HasFocus) ||
      (button && (button->features & QStyleOptionButton::DefaultButton)))
    return 5;
  return 1;
}

// The only false return comes before any painting, so a caller can still have the button drawn
// another way.
bool TSkinButton::DrawBevel(QPainter& painter, const QRect& rect, int frame) {
  const TDataSkinButton* buttons = Skin().Buttons.get();
  if (!buttons || buttons->Bitmap.Empty()) return false;
  const bool transparent = platform::TagOf(Control()) == TransparentButtonTag ||
                           (Data()->Options() & Bit(xoTransparent));
  // A transparent button leaves what its parent painted beneath it.
  if (!transparent) FillFace(painter, rect);
  DrawSkinObject(painter, rect, buttons->Frame, frame, *buttons);
  return true;
}

// Each test may replace the colour chosen before it, so the later ones win. With normal2Always, a
// pressed button first takes NormalColour2 and then PressedColour2 if the skin sets it. Without
// normal2Always, frame 5 keeps the palette's button text. The starting colour is read from the
// Active group whatever the button's state, because disabled is handled by the last test.
QColor TSkinButton::TextColor(const QStyleOption& option, int frame, bool normal2Always) const {
  const TDataSkinButton* buttons = Skin().Buttons.get();
  QColor text = option.palette.color(QPalette::Active, QPalette::ButtonText);
  if (buttons && buttons->HasNormalColour2 && (normal2Always || frame == 1))
    text = ToQColor(buttons->NormalColour2);
  if (buttons && frame == 4 && buttons->HasMouseOverColour2)
    text = ToQColor(buttons->MouseOverColour2);
  if (buttons && frame == 2 && buttons->HasPressedColour2) text = ToQColor(buttons->PressedColour2);
  if (frame == 3) text = SkinColor(Skin(), csButtonShadow, text);
  return text;
}

// The bevel and the label arrive as separate calls, and each works out the frame again from the
// option it is given.
bool TSkinButton::DrawControl(QStyle::ControlElement element, const QStyleOption& option,
                              QPainter& painter, const QStyle& base) {
  const TDataSkinButton* buttons = Skin().Buttons.get();
  if (!buttons || buttons->Bitmap.Empty()) return false;
  if (element == QStyle::CE_PushButtonBevel)
    return DrawBevel(painter, option.rect, StateFrame(option));
  if (element == QStyle::CE_PushButtonLabel) {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(&option);
    if (!button) return false;
    QStyleOptionButton copy = *button;
    copy.text = CaptionLines(copy.text);
    const int frame = StateFrame(option);
    const QColor text = TextColor(option, frame, true);
    // The base style picks a colour group from the button's state. Setting the same colour in all
    // three makes the result independent of that choice.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      copy.palette.setColor(g, QPalette::ButtonText, text);
    // The embossed picture is stored under Disabled mode, so the icon returns it as it is instead
    // of deriving its own greyed version. It is added for both Off and On because a checked button
    // asks for On. Both get the same image, made from the icon's normal Off picture.
    if (frame == 3 && !copy.icon.isNull()) {
      const QPixmap glyph = copy.icon.pixmap(copy.iconSize, painter.device()->devicePixelRatioF());
      const QImage disabled =
          CreateDisabledGlyph(glyph.toImage(), SkinColor(Skin(), csButtonHilight, Qt::white),
                              SkinColor(Skin(), csButtonShadow, Qt::gray));
      copy.icon = QIcon();
      for (QIcon::State on : {QIcon::Off, QIcon::On})
        copy.icon.addPixmap(QPixmap::fromImage(disabled), QIcon::Disabled, on);
    }
    base.drawControl(element, &copy, &painter, Control());
    return true;
  }
  return false;
}

// Nothing is painted here in either case. True is the answer DrawControl gives for finished work,
// so with the option set the focus rectangle counts as done.
bool TSkinButton::DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption&, QPainter&,
                                const QStyle&) {
  // The focused frame of the picture shows the focus already.
  return element == QStyle::PE_FrameFocusRect && (Data()->Options() & Bit(xoNoFocusRect));
}

// ---- glyph layout ----------------------------------------------------------------------

int GlyphLayoutOf(const std::string& name) {
  // Case is ignored, and an empty or unknown name falls through to 0, glyph left. The lambda takes
  // an unsigned char because tolower is undefined for negative values other than EOF.
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "blglyphright") return 1;
  if (lower == "blglyphtop") return 2;
  if (lower == "blglyphbottom") return 3;
  return 0;
}

// Works in two steps: centre both parts across the layout's axis, then settle margin and spacing
// along it. For width 100, glyph 16, text 40, margin -1 and spacing 4, the margin becomes (100 -
// 60) / 2 = 20, so the glyph starts at 20 and the text at 40. A speed button gets 21 and 41.
TGlyphLayout LayoutGlyph(QSize p, QSize g, QSize t, int layout, int margin, int spacing,
                         bool centred, bool speed) {
  TGlyphLayout l;
  const bool across = layout == 0 || layout == 1;
  if (across) {
    // Adding 1 before halving puts an odd spare pixel in front: a 16-pixel glyph in a height of 25
    // starts at 5, leaving 4 below.
    l.Glyph.setY((p.height() - g.height() + 1) / 2);
    l.Text.setY((p.height() - t.height() + 1) / 2);
  } else {
    l.Glyph.setX((p.width() - g.width() + 1) / 2);
    l.Text.setX((p.width() - t.width() + 1) / 2);
  }
  // With one part missing there is no gap to keep. This must come before the tests for -1, so that
  // a lone caption is centred instead of being placed at a third of the free space.
  if (t.width() == 0 || g.width() == 0) spacing = 0;
  // Lengths along the layout's axis.
  const int P = across ? p.width() : p.height();
  const int G = across ? g.width() : g.height();
  const int T = across ? t.width() : t.height();
  // For a bit button, centred overrides any stored margin. A pair longer than the button gives a
  // negative margin and hangs over both ends: 60 in 40 gives -10.
  if (margin == -1 || (!speed && centred)) {
    if (spacing == -1) {
      // The free length is split in three: before, between and after. For 100, 16 and 40 that is
      // 44 / 3 = 14, so the text starts at 44 and the rounding remainder falls at the end.
      margin = (P - (G + T)) / 3;
      spacing = margin;
    } else {
      margin = (P - (G + spacing + T)) / 2 + (speed ? 1 : 0);
    }
  } else if (spacing == -1) {
    // The margin is fixed here, so the caption is centred in what lies beyond the glyph. With
    // margin 4 in the same sizes, spacing is (80 - 40) / 2 = 20.
    spacing = ((P - margin - G) - T) / 2;
  }
  switch (layout) {
    case 1:
      // Right and bottom layouts measure the margin from the far edge and place the text back from
      // the glyph. With margin 20, spacing 4 and the sizes above, the glyph is at 64 and the text
      // at 20.
      l.Glyph.setX(p.width() - margin - g.width());
      l.Text.setX(l.Glyph.x() - spacing - t.width());
      l.Flags = Qt::AlignRight;
      break;
    case 2:
      l.Glyph.setY(margin);
      l.Text.setY(margin + g.height() + spacing);
      l.Flags = Qt::AlignHCenter;
      break;
    case 3:
      l.Glyph.setY(p.height() - margin - g.height());
      l.Text.setY(l.Glyph.y() - spacing - t.height());
      l.Flags = Qt::AlignHCenter;
      break;
    default:
      l.Glyph.setX(margin);
      l.Text.setX(margin + g.width() + spacing);
      l.Flags = Qt::AlignLeft;
      break;
  }
  return l;
}

// ---- bit buttons -----------------------------------------------------------------------

QImage TSkinBitButton::GlyphOf(const QImage& strip, int numGlyphs, int index, const QColor& light,
                               const QColor& shadow) {
  if (strip.isNull()) return {};
  // Keeps the division below away from zero when the property holds 0 or less.
  numGlyphs = std::max(1, numGlyphs);
  const int w = strip.width() / numGlyphs;
  // A disabled button shows its first glyph embossed (the whole strip
  // would show every glyph side by side).
  if (index == 2) return CreateDisabledGlyph(strip.copy(0, 0, w, strip.height()), light, shadow);
  // Index counts from 1. With four glyphs of width 16, index 3 starts at 32; with only two glyphs
  // it falls back to 0.
  const int at = numGlyphs < index ? 0 : (index - 1) * w;
  // The loop below reads rows as 32-bit pixels and clears alpha, so the copy must be in a format
  // with exactly that layout.
  QImage glyph = strip.copy(at, 0, w, strip.height()).convertToFormat(QImage::Format_ARGB32);
  // The framework's automatic transparency: the bottom-left pixel's colour.
  const QRgb key = glyph.pixel(0, glyph.height() - 1) & 0xFFFFFF;
  // Pixels of the key colour become transparent wherever they lie, including inside the drawing.
  // Alpha is masked out of the comparison.
  for (int y = 0; y < glyph.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(glyph.scanLine(y));
    for (int x = 0; x < glyph.width(); ++x)
      if ((row[x] & 0xFFFFFF) == key) row[x] = 0;
  }
  return glyph;
}

// Sources are tried in a fixed order. Once PictureProperty is named, neither the strip nor the
// icon is used, even if that picture is null, and glyphIndex does not alter the picture.
void TSkinBitButton::DrawGlyphAndCaption(QPainter& painter, const QStyleOption& option,
                                         const QRect& rect, const QString& caption,
                                         const QIcon& icon, QSize iconSize, int glyphIndex,
                                         int frame, bool speed, bool allowFocus,
                                         const QStyle& base) {
  const QWidget* control = Control();
  const QColor light = SkinColor(Skin(), csButtonHilight, Qt::white);
  const QColor shadow = SkinColor(Skin(), csButtonShadow, Qt::gray);
  // The glyph: a named picture drawn whole, a glyph strip, or the icon.
  QImage glyph;
  if (!PictureProperty.isEmpty()) {
    glyph = GetObjectPropByName(control, PictureProperty.toLatin1().constData());
  } else if (const QImage strip = GetObjectPropByName(control, "Glyph"); !strip.isNull()) {
    glyph = GlyphOf(strip, OrdOr(control, "NumGlyphs", 1), glyphIndex, light, shadow);
  } else if (!icon.isNull()) {
    // Index 4, which the speed buttons pass when down, selects the icon's On picture. A merely
    // pressed button keeps the Off one.
    const QIcon::State on = glyphIndex == 4 ? QIcon::On : QIcon::Off;
    glyph =
        icon.pixmap(iconSize, painter.device()->devicePixelRatioF(), QIcon::Normal, on).toImage();
    if (glyphIndex == 2) glyph = CreateDisabledGlyph(glyph, light, shadow);
  }
  // Layout works in logical units, so a 32-pixel image with a device ratio of 2 takes up 16.
  const QSize g = glyph.isNull() ? QSize(0, 0) : glyph.deviceIndependentSize().toSize();
  const std::string layoutName = GetEnumPropByName(control, "Layout");
  int layout = GlyphLayoutOf(layoutName);
  // A control without a Layout value takes its arrangement from the tool button style, and any
  // style other than text under icon puts the glyph on the left.
  if (layoutName.empty())
    if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(&option))
      layout = tool->toolButtonStyle == Qt::ToolButtonTextUnderIcon ? 2 : 0;
  const int margin = OrdOr(control, "Margin", -1);
  const int spacing = OrdOr(control, "Spacing", 4);
  std::string alignment = GetEnumPropByName(control, "Alignment");
  std::transform(alignment.begin(), alignment.end(), alignment.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const QString text = CaptionLines(caption);
  // The caption is wrapped before positions are known, so its room is estimated first: the button
  // less 2 pixels a side, less the glyph and 2 more. A width of 100 with a 16-pixel glyph leaves
  // 78. For top and bottom layouts the full inner width remains.
  QRect room = rect.adjusted(2, 2, -2, -2);
  if (layout <= 1)
    room.setRight(room.right() - (g.width() + 2));
  else
    room.setBottom(room.bottom() - (g.height() + 2));
  const int measure = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;
  // The height of 10000 lets wrapped lines run on freely, and the minimum width of 1 covers
  // buttons narrower than their glyph.
  const QSize t = text.isEmpty() ? QSize(0, 0)
                                 : painter.fontMetrics()
                                       .boundingRect(QRect(0, 0, std::max(1, room.width()), 10000),
                                                     measure, text)
                                       .size();
  const TGlyphLayout l =
      LayoutGlyph(rect.size(), g, t, layout, margin, spacing, alignment == "tacenter", speed);
  if (!glyph.isNull()) painter.drawImage(rect.topLeft() + l.Glyph, glyph);
  // A button without a caption leaves here, so it gets no focus rectangle either.
  if (text.isEmpty()) return;
  // LayoutGlyph's positions are relative to the button's corner. The rectangle has exactly the
  // measured size, so the text is drawn in the space it was measured for.
  const QRect place(rect.topLeft() + l.Text, t);
  int flags = l.Flags | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;
  if (PictureProperty.isEmpty()) flags = AddBiDiReadingFlag(flags);
  painter.save();
  // Bit buttons without a picture property start from NormalColour2 in every state. Speed and
  // picture buttons use it in frame 1 only.
  painter.setPen(TextColor(option, frame, !speed && PictureProperty.isEmpty()));
  painter.drawText(place, flags, text);
  painter.restore();
  if (allowFocus && (option.state & QStyle::State_HasFocus) &&
      !(Data()->Options() & Bit(xoNoFocusRect)))
    DrawFocusText(painter, option, place.adjusted(-1, 0, 1, 0), rect, base);
}

bool TSkinBitButton::DrawControl(QStyle::ControlElement element, const QStyleOption& option,
                                 QPainter& painter, const QStyle& base) {
  const TDataSkinButton* buttons = Skin().Buttons.get();
  if (!buttons || buttons->Bitmap.Empty()) return false;
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(&option);
  if (!button) return false;
  // A picture button has no default look: its focused frame only.
  int frame = StateFrame(option);
  if (!PictureProperty.isEmpty() && frame == 5 && !(option.state & QStyle::State_HasFocus))
    frame = 1;
  if (element == QStyle::CE_PushButtonBevel) return DrawBevel(painter, option.rect, frame);
  if (element != QStyle::CE_PushButtonLabel) return false;
  const bool pressed = option.state & (QStyle::State_Sunken | QStyle::State_On);
  // Glyph indexes are numbered differently from bevel frames: disabled is 2 here but frame 3, and
  // pressed is 3 here but frame 2. Disabled is tested first, so a checked disabled button is
  // embossed.
  const int index = !(option.state & QStyle::State_Enabled) ? 2 : pressed ? 3 : 1;
  // Laid out over the whole button, as its picture is.
  const QRect whole = Control() ? Control()->rect() : option.rect;
  DrawGlyphAndCaption(painter, option, whole, button->text, button->icon, button->iconSize, index,
                      frame, false, true, base);
  return true;
}

// ---- menu buttons ----------------------------------------------------------------------

int TSkinMenuButton::MenuStateFrame(const QStyleOption& option) {
  // Frame 5 is never returned, and a default button without focus or mouse looks normal.
  const QStyle::State s = option.state;
  if (!(s & QStyle::State_Enabled)) return 3;
  if (s & (QStyle::State_Sunken | QStyle::State_On)) return 2;
  if (s & (QStyle::State_MouseOver | QStyle::State_HasFocus)) return 4;
  return 1;
}

bool TSkinMenuButton::DrawControl(QStyle::ControlElement element, const QStyleOption& option,
                                  QPainter& painter, const QStyle& base) {
  const TDataSkinButton* buttons = Skin().Buttons.get();
  if (!buttons || buttons->Bitmap.Empty()) return false;
  const int frame = MenuStateFrame(option);
  // The bevel alone: the triangle below stands for the menu's indicator.
  if (element == QStyle::CE_PushButtonBevel) return DrawBevel(painter, option.rect, frame);
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(&option);
  if (element != QStyle::CE_PushButtonLabel || !button) return false;
  const QRect r = option.rect;
  const int w = r.width(), h = r.height();
  const QString text = CaptionLines(button->text);
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;
  const QSize t =
      painter.fontMetrics()
          .boundingRect(QRect(0, 0, std::max(1, w - MenuArrowArea - 4), 10000), flags, text)
          .size();
  // The caption is centred in the part left of the arrow area. For width 100 and text 40 that is
  // (100 - 17 - 40) / 2 + 2 = 23.
  const QRect place(r.left() + (w - MenuArrowArea - t.width()) / 2 + 2,
                    r.top() + (h - t.height() + 1) / 2, t.width(), t.height());
  const QColor ink = frame == 3 ? SkinColor(Skin(), csButtonShadow, Qt::gray)
                                : option.palette.color(QPalette::Active, QPalette::WindowText);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(ink);
  painter.setBrush(ink);
  const int x = r.left(), y = r.top();
  // The triangle points down, 7 pixels wide and 4 high. In a button 100 wide and 24 high its top
  // edge runs from x 85 to 91 at y 11, and its tip is at 88, 14. Antialiasing is off so these
  // small edges stay sharp.
  painter.drawPolygon(
      QPolygon({QPoint(x + w - 12, y + h / 2 + 2), QPoint(x + w - 15, y + h / 2 - 1),
                QPoint(x + w - 9, y + h / 2 - 1)}));
  // The pen still holds the triangle's colour, so the caption's colour has to be set again here.
  painter.setPen(TextColor(option, frame, false));
  painter.drawText(place, AddBiDiReadingFlag(flags), text);
  painter.restore();
  if ((option.state & QStyle::State_HasFocus) && !(Data()->Options() & Bit(xoNoFocusRect)))
    DrawFocusText(painter, option, place.adjusted(-1, 0, 1, 0), r, base);
  return true;
}

// ---- speed buttons ---------------------------------------------------------------------

int TSkinSpeedButton::SpeedStateFrame(const QStyleOptionToolButton& option) {
  // Being down outranks being disabled, so a disabled button that is checked keeps the pressed
  // frame.
  const QStyle::State s = option.state;
  const bool down = s & QStyle::State_On;
  if (!(s & QStyle::State_Enabled) && !down) return 3;
  if ((s & QStyle::State_Sunken) || down) return 2;
  if (s & QStyle::State_MouseOver) return 4;
  return 1;
}

bool TSkinSpeedButton::DrawComplexControl(QStyle::ComplexControl control,
                                          const QStyleOptionComplex& option, QPainter& painter,
                                          const QStyle& base) {
  const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(&option);
  const TDataSkinButton* buttons = Skin().Buttons.get();
  // While busy_ is set, a nested call returns false at once, so a base style that came back here
  // could not recurse.
  if (control != QStyle::CC_ToolButton || !tool || !buttons || buttons->Bitmap.Empty() || busy_)
    return false;
  // Each path from here must reach the reset at the end. A return added in between would leave the
  // flag set, and the button would refuse all later drawing.
  busy_ = true;
  const int frame = SpeedStateFrame(*tool);
  const bool down = tool->state & QStyle::State_On;
  // Down is tested before the frame, because a down button also has frame 2 and would otherwise
  // get glyph 3. A disabled button that is down therefore shows glyph 4, not the embossed one.
  const int index = down ? 4 : frame == 2 ? 3 : frame == 3 ? 2 : 1;
  const QRect r = option.rect;
  if (!r.isEmpty()) {
    const bool flat = tool->state & QStyle::State_AutoRaise;
    // A flat button shows the skin only while hot or pressed.
    if (frame == 2 || frame == 4 || !flat)
      DrawBevel(painter, r, frame);
    else
      FillFace(painter, r);
    // An icon-only button without an icon still shows its text, so it is not left blank. Text-only
    // style withholds just the icon: a Glyph strip or named picture on the control is still drawn.
    const bool withText = tool->toolButtonStyle != Qt::ToolButtonIconOnly || tool->icon.isNull();
    const bool withIcon = tool->toolButtonStyle != Qt::ToolButtonTextOnly;
    DrawGlyphAndCaption(painter, option, r, withText ? tool->text : QString(),
                        withIcon ? tool->icon : QIcon(), tool->iconSize, index, frame, true, false,
                        base);
    if (tool->features & QStyleOptionToolButton::HasMenu) {
      QStyleOptionToolButton arrow = *tool;
      // If the base style reports no menu area, the arrow goes in a 7 by 7 square at the bottom
      // right, which leaves two pixels free at each of those edges.
      arrow.rect = base.subControlRect(control, tool, QStyle::SC_ToolButtonMenu, Control());
      if (arrow.rect.isEmpty()) arrow.rect = QRect(r.right() - 8, r.bottom() - 8, 7, 7);
      base.drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, Control());
    }
  }
  busy_ = false;
  return true;
}

}  // namespace skinning
