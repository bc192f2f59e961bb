/*
 * Paints scroll bars from the skin, both whole QScrollBar controls and single parts asked for one
 * at a time, and looks after the scroll areas that hold them. Both bar painters go through the
 * same DrawTrack, DrawArrow and DrawThumb, so they look alike, and both leave the work to the base
 * style when the skin has no usable Scrollbar strip. That strip supplies the arrows and the
 * thumb's grip, while track and thumb have pictures of their own. The scroll area's painter
 * attaches bar painters to its two bars, draws a flat border and lends the control the skin's face
 * colour until Detach.
 */
#include "skinning/SkinScrollBar.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFrame>
#include <QStyleOptionSlider>
#include <string>

#include "platform/ThemeParts.h"
#include "skinning/SkinData.h"

namespace skinning {

namespace {

// Folds a missing object and one with an empty picture into null, so callers have a single test to
// make.
const TDataSkinObject* Usable(const std::unique_ptr<TDataSkinObject>& o) {
  return o && !o->Bitmap.Empty() ? o.get() : nullptr;
}

void DrawTrack(QPainter& painter, const TSkinDefinition& skin, const QRect& r, bool vertical,
               bool enabled) {
  // Without a track picture nothing is drawn, and the face colour the callers filled in beforehand
  // remains.
  if (const TDataSkinObject* track = Usable(vertical ? skin.VertScroll : skin.HorzScroll))
    DrawSkinFrame(painter, r, track->Bitmap, track->Margins(), TSkinScrollBar::TrackFrames,
                  enabled ? 1 : 3, track->Tile == 1, track->Trans == 1);
}

void DrawArrow(QPainter& painter, const TDataSkinObject& strip, const QRect& r,
               TSkinScrollBar::TPart part, bool vertical, bool pressed, bool hot) {
  DrawSkinFrame(painter, r, strip.Bitmap, {}, TSkinScrollBar::StripFrames,
                TSkinScrollBar::StripFrame(part, vertical, pressed, hot), false, true);
}

void DrawThumb(QPainter& painter, const TSkinDefinition& skin, const TDataSkinObject& strip,
               const QRect& thumb, bool vertical, bool pressed, bool hot) {
  // Pressed goes before hot, as a thumb being dragged is usually under the mouse too. Without a
  // thumb picture only the grip below is drawn.
  if (const TDataSkinObject* pic = Usable(vertical ? skin.VertScrollThumb : skin.HorzScrollThumb))
    DrawSkinFrame(painter, thumb, pic->Bitmap, pic->Margins(), pic->Frame,
                  pressed ? 2
                  : hot   ? 3
                          : 1,
                  false, pic->Trans == 1);
  // The grip, as long as the strip is high, in the thumb's middle.
  const int grip = strip.Bitmap.Height();
  const int length = vertical ? thumb.height() : thumb.width();
  // A thumb at least 2 pixels shorter than the grip goes without it: for a grip of 16, a length of
  // 14 shows none and 15 still does.
  if (length <= grip - 2) return;
  const QRect r = vertical
                      ? QRect(thumb.left(), thumb.center().y() - grip / 2, thumb.width(), grip)
                      : QRect(thumb.center().x() - grip / 2, thumb.top(), grip, thumb.height());
  DrawArrow(painter, strip, r, TSkinScrollBar::Grip, vertical, pressed, hot);
}

}  // namespace

// Frames count from 1. Each arrow owns four in a row: horizontal 1 to 4 and 5 to 8, vertical 9 to
// 12 and 13 to 16. The grips own three each, from 17 and from 20. Hot is therefore 3 on for an
// arrow but 2 on for a grip. A pressed second arrow of a vertical bar is 9 + 4 + 1 = 14.
int TSkinScrollBar::StripFrame(TPart part, bool vertical, bool pressed, bool hot) {
  if (part == Grip) return (vertical ? 20 : 17) + (pressed ? 1 : hot ? 2 : 0);
  const int first = (vertical ? 9 : 1) + (part == SecondArrow ? 4 : 0);
  return first + (pressed ? 1 : hot ? 3 : 0);
}

bool TSkinScrollBar::PixelMetric(QStyle::PixelMetric metric, const QStyleOption* option, int& value,
                                 const QStyle& base) {
  const TDataSkinObject* strip = Usable(Skin().Scrollbar);
  if (metric != QStyle::PM_ScrollBarExtent || !strip) return false;
  // The picture's own thickness unless it is far from the platform's.
  const int platform = base.pixelMetric(metric, option, Control());
  const int own = strip->Bitmap.Height();
  // With a platform extent of 17, strips 15 to 19 high set the thickness themselves; one of 20
  // gives 17.
  value = std::abs(own - platform) > 2 ? platform : own;
  return true;
}

bool TSkinScrollBar::DrawComplexControl(QStyle::ComplexControl control,
                                        const QStyleOptionComplex& option, QPainter& painter,
                                        const QStyle& base) {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(&option);
  const TSkinDefinition& skin = Skin();
  const TDataSkinObject* strip = Usable(skin.Scrollbar);
  if (control != QStyle::CC_ScrollBar || !bar || !strip) return false;
  const bool vertical = bar->orientation == Qt::Vertical;
  const bool enabled = bar->state & QStyle::State_Enabled;
  const auto rectOf = [&](QStyle::SubControl part) {
    return base.subControlRect(control, bar, part, Control());
  };
  // The state flags speak for the whole bar, so the part must also be the active one. Otherwise
  // pressing one arrow would show both arrows and the thumb pressed.
  const auto pressed = [&](QStyle::SubControl part) {
    return (bar->activeSubControls & part) && (bar->state & QStyle::State_Sunken);
  };
  const auto hot = [&](QStyle::SubControl part) {
    return (bar->activeSubControls & part) && (bar->state & QStyle::State_MouseOver);
  };
  // The ground goes first, since track, arrows and thumb are laid over it.
  painter.fillRect(bar->rect, SkinColor(skin, csButtonFace, bar->palette.button().color()));
  DrawTrack(painter, skin, rectOf(QStyle::SC_ScrollBarGroove), vertical, enabled);
  const struct {
    QStyle::SubControl sub;
    TPart part;
  } arrows[] = {{QStyle::SC_ScrollBarSubLine, FirstArrow},
                {QStyle::SC_ScrollBarAddLine, SecondArrow}};
  for (const auto& a : arrows)
    DrawArrow(painter, *strip, rectOf(a.sub), a.part, vertical, pressed(a.sub), hot(a.sub));
  const QRect thumb = rectOf(QStyle::SC_ScrollBarSlider);
  // A disabled bar shows no thumb. The result is still true, because the bar is finished and the
  // base style must not paint over it.
  if (!enabled || thumb.isEmpty()) return true;
  DrawThumb(painter, skin, *strip, thumb, vertical, pressed(QStyle::SC_ScrollBarSlider),
            hot(QStyle::SC_ScrollBarSlider));
  return true;
}

// The option describes one part only, so its rectangle is that part's and its state flags apply
// directly, with no active part to compare.
bool TSkinScrollBarParts::DrawPrimitive(QStyle::PrimitiveElement element,
                                        const QStyleOption& option, QPainter& painter,
                                        const QStyle&) {
  using P = platform::TStyleOptionScrollBarPart;
  const auto* o = qstyleoption_cast<const P*>(&option);
  const TDataSkinObject* strip = Usable(Skin().Scrollbar);
  if (element != platform::PE_ScrollBarPart || !o || !strip) return false;
  const bool vertical = !(o->state & QStyle::State_Horizontal);
  const bool enabled = o->state & QStyle::State_Enabled;
  const bool pressed = o->state & QStyle::State_Sunken, hot = o->state & QStyle::State_MouseOver;
  switch (o->Part) {
    case P::FirstArrow:
    case P::SecondArrow:
      painter.fillRect(o->rect, SkinColor(Skin(), csButtonFace, o->palette.button().color()));
      // A disabled arrow stays in its normal frame whatever the mouse does.
      DrawArrow(painter, *strip, o->rect,
                o->Part == P::FirstArrow ? TSkinScrollBar::FirstArrow : TSkinScrollBar::SecondArrow,
                vertical, enabled && pressed, enabled && hot);
      break;
    case P::Track:
      painter.fillRect(o->rect, SkinColor(Skin(), csButtonFace, o->palette.button().color()));
      DrawTrack(painter, Skin(), o->rect, vertical, enabled);
      break;
    case P::Thumb:
      // No ground is filled here, unlike for the arrows and the track, so what is already painted
      // stays wherever the thumb's pictures leave it uncovered.
      DrawThumb(painter, Skin(), *strip, o->rect, vertical, pressed, hot);
      break;
  }
  return true;
}

void TSkinScrollArea::AttachParts() {
  auto* area = qobject_cast<QAbstractScrollArea*>(Control());
  if (!area || !Form()) return;
  // A bar that already has a painter is passed over, so calling this again adds no second one. A
  // new painter that fails to attach is deleted at once.
  for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
    if (bar && !AttachedPainterOf(bar)) {
      auto* painter = new TSkinScrollBar(bar);
      painter->Attach(Form(), Data(), false);
      if (!painter->IsAttached()) delete painter;
    }
}

// Works through the property's name, so controls without a FixedColor are left alone.
void TSkinScrollArea::ApplyFixedColor() {
  QWidget* control = Control();
  if (!control || !HasOrdPropByName(control, "FixedColor")) return;
  // The control's own colour, kept from before the first skin: a skin
  // change sets the new face without taking the old one for the control's.
  if (!fixedColorSet_) {
    savedFixedColor_ = GetOrdPropByName(control, "FixedColor");
    fixedColorSet_ = true;
  }
  SetPropByName(control, "FixedColor", std::to_string(Skin().Colors[csButtonFace]));
}

void TSkinScrollArea::SkinChanged() {
  // The colour is renewed before the inherited handling runs, which thus finds the control with
  // its new face.
  ApplyFixedColor();
  TSkinControl::SkinChanged();
}

void TSkinScrollArea::Detach() {
  // The colour must go back before the inherited Detach, while the painter still counts as
  // attached. Clearing the flag makes a later skin save the control's colour afresh.
  if (IsAttached() && fixedColorSet_ && Control())
    SetPropByName(Control(), "FixedColor", std::to_string(savedFixedColor_));
  fixedColorSet_ = false;
  TSkinControl::Detach();
}

bool TSkinScrollArea::PixelMetric(QStyle::PixelMetric metric, const QStyleOption*, int& value,
                                  const QStyle&) {
  if (metric != QStyle::PM_DefaultFrameWidth) return false;
  // Room for the two one-pixel lines that DrawControl puts round the area; the two must change
  // together.
  value = 2;
  return true;
}

bool TSkinScrollArea::DrawControl(QStyle::ControlElement element, const QStyleOption& option,
                                  QPainter& painter, const QStyle&) {
  const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(&option);
  if (element != QStyle::CE_ShapedFrame || !frame || frame->frameShape == QFrame::NoFrame)
    return false;
  // A flat border: one line of the skin's shadow round one of its face.
  const QRect r = option.rect.adjusted(0, 0, -1, -1);
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(SkinColor(Skin(), csButtonShadow, Qt::gray));
  painter.drawRect(r);
  painter.setPen(SkinColor(Skin(), csButtonFace, Qt::lightGray));
  painter.drawRect(r.adjusted(1, 1, -1, -1));
  painter.restore();
  return true;
}

}  // namespace skinning
