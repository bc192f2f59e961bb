// The view's cursors: its own cursor, the temporary ones of the mouse
// interaction, and the cursor pictures the views register with the screen
// (drawn here, the first time a view is shown).
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

#include "imaging/views/imagingview.h"
#include "platform/Cursors.h"

namespace imaging {

namespace {

constexpr int kSize = 32;

// A stroke in black over a white halo, so the cursor shows on any picture.
void Stroke(QPainter& p, const QPainterPath& path, qreal width = 1.0) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, width + 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
  p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
}

QPainterPath CrossPath(int cx, int cy, int arm, int gap) {
  QPainterPath path;
  path.moveTo(cx - arm, cy + 0.5);
  path.lineTo(cx - gap, cy + 0.5);
  path.moveTo(cx + gap + 1, cy + 0.5);
  path.lineTo(cx + arm + 1, cy + 0.5);
  path.moveTo(cx + 0.5, cy - arm);
  path.lineTo(cx + 0.5, cy - gap);
  path.moveTo(cx + 0.5, cy + gap + 1);
  path.lineTo(cx + 0.5, cy + arm + 1);
  return path;
}

// A small plus or minus at the lower right of a cross.
QPainterPath SignPath(bool plus) {
  QPainterPath path;
  path.moveTo(21, 24.5);
  path.lineTo(28, 24.5);
  if (plus) {
    path.moveTo(24.5, 21);
    path.lineTo(24.5, 28);
  }
  return path;
}

QPixmap Blank() {
  QPixmap pm(kSize, kSize);
  pm.fill(Qt::transparent);
  return pm;
}

QCursor Cross(int arm, int gap, int sign) {
  QPixmap pm = Blank();
  QPainter p(&pm);
  Stroke(p, CrossPath(15, 15, arm, gap));
  if (sign) Stroke(p, SignPath(sign > 0), 1.5);
  p.end();
  return QCursor(pm, 15, 15);
}

QCursor Magnifier(bool plus) {
  QPixmap pm = Blank();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath glass;
  glass.addEllipse(QPointF(12, 12), 8, 8);
  glass.moveTo(18, 18);
  glass.lineTo(28, 28);
  Stroke(p, glass, 2);
  QPainterPath sign;
  sign.moveTo(8, 12);
  sign.lineTo(16, 12);
  if (plus) {
    sign.moveTo(12, 8);
    sign.lineTo(12, 16);
  }
  Stroke(p, sign, 1.5);
  p.end();
  return QCursor(pm, 12, 12);
}

QCursor Eraser() {
  QPixmap pm = Blank();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath body;
  body.addPolygon(QPolygonF(
      {QPointF(4, 22), QPointF(16, 10), QPointF(24, 18), QPointF(12, 30), QPointF(4, 22)}));
  p.fillPath(body, Qt::white);
  Stroke(p, body, 1.5);
  p.end();
  return QCursor(pm, 6, 24);
}

QCursor Pen() {
  QPixmap pm = Blank();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath body;
  body.addPolygon(QPolygonF({QPointF(2, 29), QPointF(5, 21), QPointF(24, 2), QPointF(29, 7),
                             QPointF(10, 26), QPointF(2, 29)}));
  Stroke(p, body, 1.5);
  p.end();
  return QCursor(pm, 2, 29);
}

// A quarter-circle arrow turning about the pivot; Quadrant 0..3 turns it by
// 90 degrees each.
QCursor Rotation(int quadrant) {
  QPixmap pm = Blank();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(16, 16);
  p.rotate(90.0 * quadrant);
  QPainterPath arc;
  arc.arcMoveTo(QRectF(-11, -11, 22, 22), 100);
  arc.arcTo(QRectF(-11, -11, 22, 22), 100, 80);
  arc.moveTo(-11, 0);
  arc.lineTo(-15, -5);
  arc.moveTo(-11, 0);
  arc.lineTo(-6, -4);
  Stroke(p, arc, 2);
  p.end();
  return QCursor(pm, 16, 16);
}

}  // namespace

// The ids and pictures of the view cursors. 1797 to 1810 are the vector
// view's tool cursors, registered by that view.
void RegisterViewCursors() {
  static bool done = false;
  if (done || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  done = true;
  using platform::SetScreenCursor;
  SetScreenCursor(1778, Magnifier(false));
  SetScreenCursor(1779, Magnifier(true));
  SetScreenCursor(1780, Cross(15, 0, 0));
  SetScreenCursor(1781, Eraser());
  SetScreenCursor(1782, QCursor(Qt::OpenHandCursor));
  SetScreenCursor(1783, Pen());
  SetScreenCursor(1784, Cross(10, 0, 0));
  SetScreenCursor(1785, Cross(11, 2, 0));
  SetScreenCursor(1786, QCursor(Qt::SizeFDiagCursor));
  SetScreenCursor(1787, QCursor(Qt::SizeVerCursor));
  SetScreenCursor(1788, QCursor(Qt::SizeBDiagCursor));
  SetScreenCursor(1789, QCursor(Qt::SizeHorCursor));
  SetScreenCursor(1790, QCursor(Qt::SizeAllCursor));
  SetScreenCursor(1791, Cross(11, 2, 1));
  SetScreenCursor(1792, Cross(11, 2, -1));
  SetScreenCursor(1793, Cross(8, 3, 0));
  SetScreenCursor(1794, Cross(8, 3, 1));
  SetScreenCursor(1795, Cross(8, 3, -1));
  SetScreenCursor(1796, Cross(8, 3, -1));
  for (int q = 0; q < 4; ++q)
    SetScreenCursor(static_cast<platform::TCursor>(1811 + q), Rotation(q));
}

void TImagingView::ApplyCursor(platform::TCursor cursor, bool) {
  RegisterViewCursors();
  if (host_) host_->HostSetCursor(cursor);
}

void TImagingView::SetViewCursor(platform::TCursor cursor) {
  if (OnSetCursor) OnSetCursor(this, cursor);
  viewCursor_ = cursor;
  shownCursor_ = cursor;
  ApplyCursor(cursor, true);
}

void TImagingView::SetTempCursor(platform::TCursor cursor) {
  if (OnSetCursor) OnSetCursor(this, cursor);
  // Only a view on a window shows it; the view's own cursor stays.
  if (!Owner() && !host_) return;
  shownCursor_ = cursor;
  ApplyCursor(cursor, false);
}

void TImagingView::RestoreCursor() {
  SetTempCursor(viewCursor_);
}

}  // namespace imaging
