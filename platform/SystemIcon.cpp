#include "platform/SystemIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace platform {

namespace {

// Each icon is drawn on a 32 x 32 grid, scaled to the size asked.
void DrawDisc(QPainter& p, QColor fill) {
  p.setPen(QPen(fill.darker(140), 1));
  p.setBrush(fill);
  p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
}

void DrawIcon(QPainter& p, int icon) {
  const QPen thick(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  switch (icon) {
    case siApplication:
      p.setPen(QPen(QColor(64, 64, 64), 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(2.5, 4.5, 27, 23));
      p.setBrush(QColor(0, 64, 160));
      p.drawRect(QRectF(2.5, 4.5, 27, 5));
      break;
    case siHand:
      DrawDisc(p, QColor(208, 32, 32));
      p.setPen(thick);
      p.drawLine(QPointF(10, 10), QPointF(22, 22));
      p.drawLine(QPointF(22, 10), QPointF(10, 22));
      break;
    case siQuestion: {
      DrawDisc(p, QColor(32, 96, 208));
      QPainterPath hook;
      hook.moveTo(11, 12);
      hook.arcTo(QRectF(11, 7, 10, 10), 180, -270);
      hook.lineTo(16, 20);
      p.setPen(thick);
      p.setBrush(Qt::NoBrush);
      p.drawPath(hook);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(16, 25), 2.2, 2.2);
      break;
    }
    case siExclamation: {
      p.setPen(QPen(QColor(160, 120, 0), 1));
      p.setBrush(QColor(248, 200, 32));
      p.drawPolygon(QPolygonF({QPointF(16, 2), QPointF(30.5, 29.5), QPointF(1.5, 29.5)}));
      p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(16, 11), QPointF(16, 20));
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::black);
      p.drawEllipse(QPointF(16, 25), 2.2, 2.2);
      break;
    }
    case siAsterisk:
      DrawDisc(p, QColor(32, 96, 208));
      p.setPen(thick);
      p.drawLine(QPointF(16, 14), QPointF(16, 24));
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(16, 8.5), 2.4, 2.4);
      break;
  }
}

}  // namespace

QImage SystemIcon(int icon, int width, int height) {
  if (width < 1 || height < 1 || icon < siApplication || icon > siAsterisk) return {};
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(width / 32.0, height / 32.0);
  DrawIcon(p, icon);
  p.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace platform
