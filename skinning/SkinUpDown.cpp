/*
 * Paints up-down arrows as one of four states (normal, pressed, disabled, hot), taken from the
 * skin's strip or, without one, as a plain box with a pen-drawn head. Spin boxes and single arrow
 * buttons reach the same drawing routine by different ways: a spin box lets the base style draw
 * its frame and field, then adds two arrows, while an arrow button is painted whole by a painter
 * of its own. Both turn style flags into a state first, and the drawing routine picks the half of
 * the strip from the arrow's direction.
 */
#include "skinning/SkinUpDown.h"

#include <QPainter>
#include <QStyleOptionSpinBox>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <cstdlib>

#include "skinning/SkinData.h"

namespace skinning {

namespace {

struct Line {
  int x0, y0, x1, y1;
};

// A pen line of one pixel from the first point to the second, the end
// point left out.
void PenLine(QPainter& painter, QPoint at, const Line& l, const QColor& color) {
  // Bresenham's walk: error gathers the drift from the true line, and a step may move along x, y
  // or both. For {1, 1, 4, 4} error stays 0, so both move each time and (1,1), (2,2) and (3,3) are
  // set. Equal ends draw nothing.
  int x = l.x0, y = l.y0;
  const int dx = std::abs(l.x1 - l.x0), dy = -std::abs(l.y1 - l.y0);
  const int sx = l.x0 < l.x1 ? 1 : -1, sy = l.y0 < l.y1 ? 1 : -1;
  int error = dx + dy;
  while (x != l.x1 || y != l.y1) {
    painter.fillRect(QRect(at.x() + x, at.y() + y, 1, 1), color);
    const int e2 = 2 * error;
    if (e2 >= dy) {
      error += dy;
      x += sx;
    }
    if (e2 <= dx) {
      error += dx;
      y += sy;
    }
  }
}

TArrowKind KindOf(Qt::ArrowType arrow) {
  switch (arrow) {
    case Qt::DownArrow:
      return akDown;
    case Qt::LeftArrow:
      return akLeft;
    case Qt::RightArrow:
      return akRight;
    default:
      return akUp;
  }
}

}  // namespace

int TSkinUpDown::Frame(bool first, bool enabled, bool pressed, bool hot) {
  // Disabled outranks pressed, and pressed outranks hot. A pressed second arrow gives 4 + 2 = 6.
  const int state = !enabled ? 3 : pressed ? 2 : hot ? 4 : 1;
  return first ? state : 4 + state;
}

void TSkinUpDown::DrawArrowHead(QPainter& painter, const QRect& rect, TArrowKind kind,
                                const QColor& color) {
  // Offsets from the centre point. As end points are left out, {0, 0, 0, -1} sets just the tip
  // pixel.
  static const Line up[] = {{0, 0, 0, -1},  {1, 1, 4, 4},  {0, 1, 3, 4}, {0, 2, 2, 4},
                            {-1, 1, -4, 4}, {0, 2, -3, 4}, {0, 1, -2, 4}};
  static const Line down[] = {{0, 3, 0, 4},    {1, 2, 4, -1},  {0, 2, 3, -1}, {0, 1, 2, 0},
                              {-1, 2, -4, -1}, {0, 2, -3, -1}, {0, 1, -2, 0}};
  // A polyline: each segment leaves its end to the next one.
  static const Line left[] = {{0, 0, 1, 2}, {1, 2, 1, -2}, {1, -2, -1, 0}, {-1, 0, 1, 2}};
  static const Line right[] = {{0, 0, -1, 2}, {-1, 2, -1, -2}, {-1, -2, 1, 0}, {1, 0, -1, 2}};
  const bool vertical = kind == akUp || kind == akDown;
  // The vertical heads fill rows 0 to 3, so they are lifted by two to sit around the middle: in a
  // height of 20 they cover rows 8 to 11. The sideways heads already run from -2 to 2.
  const QPoint at(rect.left() + rect.width() / 2,
                  rect.top() + rect.height() / 2 - (vertical ? 2 : 0));
  const auto draw = [&](const auto& lines) {
    for (const Line& l : lines) PenLine(painter, at, l, color);
  };
  switch (kind) {
    case akUp:
      draw(up);
      break;
    case akDown:
      draw(down);
      break;
    case akLeft:
      draw(left);
      break;
    case akRight:
      draw(right);
      break;
  }
}

void TSkinUpDown::DrawArrow(QPainter& painter, const TSkinDefinition& skin, const QRect& r,
                            TArrowKind kind, int state) {
  if (r.isEmpty()) return;
  const bool vertical = kind == akUp || kind == akDown;
  const TDataSkinBorder* pic = (vertical ? skin.UpDownVert : skin.UpDownHorz).get();
  // A strip without a bitmap counts as no strip, so the plain box is drawn instead of nothing.
  if (pic && pic->Bitmap.Empty()) pic = nullptr;
  const QColor face = SkinColor(skin, csButtonFace, Qt::lightGray);
  const bool first = kind == akUp || kind == akLeft;
  const int frame = first ? state : 4 + state;
  painter.fillRect(r, face);
  if (pic) {
    DrawSkinFrame(painter, r, pic->Bitmap, {}, 8, frame, false, true);
    if (!pic->Bitmap2.Empty()) {
      // The glyph keeps its own size: a strip 64 wide has glyphs of 8, which start 4 pixels in on
      // a button 16 wide.
      const int w = pic->Bitmap2.Width() / 8, h = pic->Bitmap2.Height();
      DrawSkinFrame(painter,
                    QRect(r.left() + (r.width() - w) / 2, r.top() + (r.height() - h) / 2, w, h),
                    pic->Bitmap2, {}, 8, frame, false, true);
    }
    return;
  }
  const QColor shadow = SkinColor(skin, csButtonShadow, Qt::gray);
  const QColor dark = SkinColor(skin, csButtonDkShadow, Qt::black);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(dark);
  painter.setBrush(state == 2 || state == 4 ? shadow : face);
  // A one-pixel pen draws a rectangle's right and bottom edges one pixel beyond its size, hence
  // the -1 to stay inside the button.
  painter.drawRect(r.adjusted(0, 0, -1, -1));
  painter.restore();
  DrawArrowHead(painter, r, kind, dark);
}

void TSkinUpDown::AttachParts() {
  if (!Control() || !Form()) return;
  // May run again after buttons are added, since AttachTo passes over those that already have a
  // painter.
  for (QToolButton* b : Control()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
    if (b->arrowType() != Qt::NoArrow) TSkinUpDownArrow::AttachTo(b, Form(), Data());
}

bool TSkinUpDown::DrawComplexControl(QStyle::ComplexControl control,
                                     const QStyleOptionComplex& option, QPainter& painter,
                                     const QStyle& base) {
  const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(&option);
  if (control != QStyle::CC_SpinBox || !spin || spin->buttonSymbols == QAbstractSpinBox::NoButtons)
    return false;
  // The frame and the edit field stay the platform style's.
  QStyleOptionSpinBox rest = *spin;
  // Both arrows are taken out of the copy so that the base style does not paint its own; their
  // places are still asked for with the untouched option.
  rest.subControls &= ~(QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown);
  base.drawComplexControl(control, &rest, &painter, Control());
  const bool enabled = spin->state & QStyle::State_Enabled;
  for (const bool first : {true, false}) {
    const QStyle::SubControl sub = first ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown;
    const QRect r = base.subControlRect(control, spin, sub, Control());
    // Sunken and MouseOver describe the whole spin box, so they count only for the arrow that is
    // the active subcontrol.
    const bool mine = spin->activeSubControls & sub;
    const bool stepOk = spin->stepEnabled & (first ? QAbstractSpinBox::StepUpEnabled
                                                   : QAbstractSpinBox::StepDownEnabled);
    // An arrow that cannot step further, such as up at the maximum, is drawn disabled even in an
    // enabled box.
    const int frame = Frame(first, enabled && stepOk, mine && (spin->state & QStyle::State_Sunken),
                            mine && (spin->state & QStyle::State_MouseOver));
    // Frame gives 1 to 8, but DrawArrow wants a state of 1 to 4 and adds the second half's 4
    // itself. Down pressed is frame 6, becomes state 2, and ends as frame 6 again.
    DrawArrow(painter, Skin(), r, first ? akUp : akDown, (frame - 1) % 4 + 1);
  }
  return true;
}

void TSkinUpDownArrow::AttachTo(QToolButton* button, TSkinForm* form, TSkinData* data) {
  if (!button || AttachedPainterOf(button)) return;
  auto* painter = new TSkinUpDownArrow(button);
  painter->Attach(form, data, false);
  // A painter that did not attach is deleted at once, so only attached ones outlive this call.
  if (!painter->IsAttached()) delete painter;
}

bool TSkinUpDownArrow::DrawComplexControl(QStyle::ComplexControl control,
                                          const QStyleOptionComplex& option, QPainter& painter,
                                          const QStyle&) {
  const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(&option);
  // Tool buttons without an arrow are refused before anything is painted, so KindOf never sees
  // NoArrow from here.
  if (control != QStyle::CC_ToolButton || !tool || tool->arrowType == Qt::NoArrow) return false;
  const QStyle::State s = tool->state;
  const int state = !(s & QStyle::State_Enabled)    ? 3
                    : (s & QStyle::State_Sunken)    ? 2
                    : (s & QStyle::State_MouseOver) ? 4
                                                    : 1;
  TSkinUpDown::DrawArrow(painter, Skin(), option.rect, KindOf(tool->arrowType), state);
  return true;
}

}  // namespace skinning
