// Painters for controls that are mostly ground. A status bar is drawn with
// the skin's panel edges ("StatusBarEdges": lowered, raised, no bevel) round
// each of its items, its size grip from the fifth "ExtraImages" frame and
// its texts in the edges' text colour; panels, tool bars and frames only
// take the skin's face (TSkinBox); a dialog placed inside a window has its
// ground painted in the face (TSkinBoxH), and so has a size grip outside a
// status bar (TSkinSizer).
#pragma once

#include <QImage>
#include <QPalette>

#include "skinning/SkinControl.h"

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
