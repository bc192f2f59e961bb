// Tab bars and tab widgets drawn from the skin's "Tabs" picture (frame 1 a
// tab, frame 2 the selected one) and pane border ("Tab.Pane", or the Tabs
// "Border" picture), on any edge: the pictures are drawn for tabs on top and
// turned or flipped for the other edges, so the tabs always open towards
// the pane.
#pragma once

#include <QImage>
#include <QTabBar>
#include <functional>

#include "skinning/SkinControl.h"

namespace skinning {

class TSkinTab : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;
  ~TSkinTab() override { TSkinTab::Detach(); }

  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;
  bool DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                     QPainter& painter, const QStyle& base) override;
  // A tab widget tagged CloseBoxTag with its tabs on top gets a close box on
  // every tab; a close box frees its page.
  void AttachCloseBoxes();
  void Detach() override;
  static constexpr int CloseBoxTag = 7777;

  enum TPosition { Top, Bottom, Left, Right };
  static TPosition PositionOf(QTabBar::Shape shape);
  // Size drawn lying (as for tabs on top) by Draw, then turned to Position.
  static QImage Oriented(QSize size, TPosition position, const std::function<void(QImage&)>& draw);
  // A tab of Size on the edge Position in its state (1 normal, 2 selected),
  // or a null image without a tab picture.
  static QImage TabImage(const TSkinDefinition& skin, QSize size, TPosition position, int state);
  // The pane border of Size for tabs at Position, or a null image.
  static QImage PaneImage(const TSkinDefinition& skin, QSize size, TPosition position);

 private:
  bool closeBoxes_ = false;
  QMetaObject::Connection closing_;
};

}  // namespace skinning
