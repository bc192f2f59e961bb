#include "skinning/SkinScrollBar.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFrame>
#include <QStyleOptionSlider>

#include "skinning/SkinData.h"

namespace skinning {

namespace {

const TDataSkinObject* Usable(const std::unique_ptr<TDataSkinObject>& o) {
  return o && !o->Bitmap.Empty() ? o.get() : nullptr;
}

}  // namespace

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
  const auto pressed = [&](QStyle::SubControl part) {
    return (bar->activeSubControls & part) && (bar->state & QStyle::State_Sunken);
  };
  const auto hot = [&](QStyle::SubControl part) {
    return (bar->activeSubControls & part) && (bar->state & QStyle::State_MouseOver);
  };
  painter.fillRect(bar->rect, SkinColor(skin, csButtonFace, bar->palette.button().color()));
  if (const TDataSkinObject* track = Usable(vertical ? skin.VertScroll : skin.HorzScroll))
    DrawSkinFrame(painter, rectOf(QStyle::SC_ScrollBarGroove), track->Bitmap, track->Margins(),
                  TrackFrames, enabled ? 1 : 3, track->Tile == 1, track->Trans == 1);
  const struct {
    QStyle::SubControl sub;
    TPart part;
  } arrows[] = {{QStyle::SC_ScrollBarSubLine, FirstArrow},
                {QStyle::SC_ScrollBarAddLine, SecondArrow}};
  for (const auto& a : arrows)
    DrawSkinFrame(painter, rectOf(a.sub), strip->Bitmap, {}, StripFrames,
                  StripFrame(a.part, vertical, pressed(a.sub), hot(a.sub)), false, true);
  const QRect thumb = rectOf(QStyle::SC_ScrollBarSlider);
  if (!enabled || thumb.isEmpty()) return true;
  const bool thumbPressed = pressed(QStyle::SC_ScrollBarSlider);
  const bool thumbHot = hot(QStyle::SC_ScrollBarSlider);
  if (const TDataSkinObject* pic = Usable(vertical ? skin.VertScrollThumb : skin.HorzScrollThumb))
    DrawSkinFrame(painter, thumb, pic->Bitmap, pic->Margins(), pic->Frame,
                  thumbPressed ? 2
                  : thumbHot   ? 3
                               : 1,
                  false, pic->Trans == 1);
  // The grip, as long as the strip is high, in the thumb's middle.
  const int grip = strip->Bitmap.Height();
  const int length = vertical ? thumb.height() : thumb.width();
  if (length > grip - 2) {
    QRect r = thumb;
    if (vertical)
      r = QRect(thumb.left(), thumb.center().y() - grip / 2, thumb.width(), grip);
    else
      r = QRect(thumb.center().x() - grip / 2, thumb.top(), grip, thumb.height());
    DrawSkinFrame(painter, r, strip->Bitmap, {}, StripFrames,
                  StripFrame(Grip, vertical, thumbPressed, thumbHot), false, true);
  }
  return true;
}

void TSkinScrollArea::AttachBars() {
  auto* area = qobject_cast<QAbstractScrollArea*>(Control());
  if (!area || !Form()) return;
  for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
    if (bar && !AttachedPainterOf(bar)) {
      auto* painter = new TSkinScrollBar(bar);
      painter->Attach(Form(), Data(), false);
      if (!painter->IsAttached()) delete painter;
    }
}

bool TSkinScrollArea::PixelMetric(QStyle::PixelMetric metric, const QStyleOption*, int& value,
                                  const QStyle&) {
  if (metric != QStyle::PM_DefaultFrameWidth) return false;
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
