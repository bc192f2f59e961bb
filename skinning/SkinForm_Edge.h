// The pieces of a skinned form's frame, private to the form's files.
#pragma once

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "skinning/SkinForm.h"

namespace skinning {

// One piece of the frame: a child of the window lying over its margin (the
// buttons of a maximized document window lie in the frame's menu bar).
class TSkinFrameEdge : public QWidget {
 public:
  TSkinFrameEdge(QWidget* parent, TSkinForm* form, TFramePiece kind)
      : QWidget(parent), form_(form), kind_(kind) {
    setObjectName(QStringLiteral("qpSkinFrameEdge%1").arg(kind));
    // The menu bar shows round and between the buttons.
    if (kind != fpMdiButtons) setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(kind == fpTop || kind == fpMdiButtons);
  }
  TFramePiece Kind() const { return kind_; }
  // The buttons' place in the menu bar, which it keeps for them.
  QSize Wanted;
  QSize sizeHint() const override { return Wanted; }
  QSize minimumSizeHint() const override { return Wanted; }

 protected:
  // Where a point of the piece lies in the window the form serves.
  QPoint ToWindow(const QPointF& p) const {
    QWidget* w = form_->Window();
    return w ? mapTo(w, p.toPoint()) : p.toPoint();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QPoint at = ToWindow(QPointF(0, 0));
    p.translate(-at);
    form_->PaintPiece(kind_, p, QRect(at, size()));
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (form_->Dragging()) {  // a click ends Move or Size of the system menu
      form_->EndDrag(true);
      return;
    }
    form_->PieceMousePress(kind_, ToWindow(e->position()), e->globalPosition().toPoint(),
                           e->button() == Qt::LeftButton);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    if (form_->Dragging())
      form_->EndDrag(true);
    else
      form_->PieceMouseRelease(ToWindow(e->position()));
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (form_->Dragging())
      form_->DragTo(e->globalPosition().toPoint());
    else
      form_->PieceMouseMove(ToWindow(e->position()));
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    // A second click on a menu-bar button does nothing more.
    if (kind_ != fpMdiButtons && e->button() == Qt::LeftButton)
      form_->PieceDoubleClick(ToWindow(e->position()));
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (!form_->Dragging()) {
      QWidget::keyPressEvent(e);
      return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) form_->EndDrag(true);
    if (e->key() == Qt::Key_Escape) form_->EndDrag(false);
  }
  void leaveEvent(QEvent*) override { form_->PieceLeave(); }

 private:
  TSkinForm* form_;
  TFramePiece kind_;
};

}  // namespace skinning
