// The text-entry controls of a skinned window: edits get a flat outline in
// the skin's button shadow instead of their sunken border; combo boxes get
// their edge and drop-down button from the skin's combo pictures, and the
// scroll bar of their drop-down list the skin's scroll-bar pictures; a
// date-time picker gets a flat border and its drop-down button is covered
// by an arrow button of its own drawn from the skin's combo arrow.
#pragma once

#include <QPointer>
#include <QWidget>

#include "skinning/SkinControl.h"
#include "skinning/SkinScrollBar.h"

namespace skinning {

class TSkinEdit : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

  bool DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                     QPainter& painter, const QStyle& base) override;
};

class TSkinComBox : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

  bool DrawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex& option,
                          QPainter& painter, const QStyle& base) override;

  // The frame (from 1) of the combo pictures: 1 normal, 2 pressed,
  // 3 disabled, 4 hot or focused.
  static int StateFrame(const QStyleOption& option);
  // The drop-down list's scroll bar gets its painter.
  void AttachParts() override;

 protected:
  void Attached() override { AttachParts(); }
};

// The vertical scroll bar of a combo box's drop-down list: the scroll bar's
// pictures without hot or pressed looks (the list is a pop-up window of its
// own that the skinned window's hover does not reach).
class TComboxScrollBar : public TSkinScrollBar {
 public:
  using TSkinScrollBar::TSkinScrollBar;
  bool DrawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex& option,
                          QPainter& painter, const QStyle& base) override;
};

class TSkinDateTime;

// The date-time picker's drop-down button: the skin's combo arrow (hot
// while the mouse is over an enabled picker); a press opens the picker's
// calendar. It never takes the focus.
class TArrowButton : public QWidget {
 public:
  TArrowButton(TSkinDateTime* painter, QWidget* picker);
  bool Hot() const { return hot_; }
  // Its place at the picker's right end (left end when right to left).
  void Place();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TSkinDateTime* painter_;
  QPointer<QWidget> picker_;
  bool hot_ = false;
};

class TSkinDateTime : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;
  ~TSkinDateTime() override { TSkinDateTime::Detach(); }

  bool DrawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex& option,
                          QPainter& painter, const QStyle& base) override;
  void Detach() override;
  TArrowButton* ArrowButton() const { return arrow_; }
  using TSkinControl::Skin;

 protected:
  void Attached() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<TArrowButton> arrow_;
};

}  // namespace skinning
