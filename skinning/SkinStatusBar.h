// Painters for controls that are mostly ground. A status bar is drawn with
// the skin's panel edges ("StatusBarEdges": lowered, raised, no bevel) round
// each of its items, its size grip from the fifth "ExtraImages" frame and
// its texts in the edges' text colour; panels, tool bars and frames only
// take the skin's face (TSkinBox); a dialog placed inside a window has its
// ground painted in the face (TSkinBoxH), and so has a size grip outside a
// status bar (TSkinSizer). A tool bar is a box whose ground and buttons the
// form's tool-bar handlers draw (TSkinToolBar).
#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>

#include "skinning/SkinControl.h"

class QStyleOptionToolButton;

namespace skinning {

class TSkinStatusBar : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;
  ~TSkinStatusBar() override { TSkinStatusBar::Detach(); }

  bool DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                     QPainter& painter, const QStyle& base) override;
  void Detach() override;
  void SkinChanged() override;
  // The items and the size grip are drawn with the bar: each gets a
  // painter that leaves its frame to the bar's panel edges.
  void AttachParts() override;

  // The bar of Size: panels at Panels (their bevel: 1 lowered, 2 raised,
  // 3 none), the size grip when Grip is set.
  static QImage DrawBar(const TSkinDefinition& skin, QSize size,
                        const std::vector<std::pair<QRect, int>>& panels, bool grip);

 protected:
  void Attached() override;

 private:
  void ApplyTextColor();
  bool hadPalette_ = false;
  QPalette savedPalette_;
};

// An item or the size grip of a skinned status bar.
class TSkinStatusPart : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;
  bool DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                     QPainter& painter, const QStyle& base) override;
  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;
};

// A container recoloured with the skin's face (attached with SetColor).
class TSkinBox : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;
};

// The ground of a tool bar of a skinned form: the skin's generated
// "Toolbar" picture stretched over Rect, unless the skin data's options
// keep tool bars plain (xoToolbarBK). False when nothing was drawn.
bool ToolBarBackgroundDraw(const TSkinForm& form, QPainter& painter, const QRect& rect);
// A tool bar's button: pressed frame 2, hot or focused frame 4, none while
// disabled or idle, of the skin's "Buttons" picture over the button's
// bounds less a pixel each side. Only while the form wears its skin, the
// skin has the picture and the options draw tool-bar buttons (no
// xoToolbarButton). Font gets the skin's caption colour for that frame
// when it sets one. False when nothing was drawn.
bool ToolButtonDraw(const TSkinForm& form, QPainter& painter, const QStyleOptionToolButton& button,
                    QColor& font);

// A tool bar: the box of the panels, its ground and its buttons drawn by
// the tool-bar handlers above, as the toolkit's tool bars have no drawing
// events of their own.
class TSkinToolBar : public TSkinBox {
 public:
  using TSkinBox::TSkinBox;
  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;
  // Its buttons, also those it takes later, are drawn with it.
  void AttachParts() override;

 protected:
  // A tool bar that can be flat is made flat; then its buttons.
  void Attached() override;
};

// A button of a skinned tool bar: the handler's frame, then its picture
// and caption in the frame's colour; the platform's look where the handler
// draws nothing.
class TSkinToolBarButton : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;
  bool DrawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex& option,
                          QPainter& painter, const QStyle& base) override;

 private:
  bool busy_ = false;
};

class TSkinBoxH : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

 protected:
  void Attached() override { PaintGroundFirst(); }
  void PaintGround(QPainter& painter, const QRect& rect) override { FillFace(painter, rect); }
};

class TSkinSizer : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;
  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;
};

}  // namespace skinning
