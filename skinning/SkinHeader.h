// Column and row headings (of tables, trees and lists) drawn from the
// skin's "Headerbar" picture: frame 1 for a heading, frame 2 for the one
// under the mouse, frame 1 over the rest of the header; the captions in the
// skin's window text colour when it sets one. The item views' painter
// gives a view's headers their painters.
#pragma once

#include "skinning/SkinControl.h"
#include "skinning/SkinScrollBar.h"

namespace skinning {

class TSkinHeader : public TSkinControl {
 public:
  // Control is a header view.
  explicit TSkinHeader(QWidget* control);

  void Detach() override;
  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;

 protected:
  // Follows the mouse itself: the header marks a heading hot only when its
  // headings can be clicked.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetHot(int section);

  int hot_ = -1;  // the heading under the mouse (a logical index)
};

// Lists, trees and tables: the scroll area's skinned bars and flat border,
// and a header painter on each header the view has (a tree's one, a
// table's two); a plain list has none. The items keep the view's own look;
// a tree's branch arrows take the items' text colour, as they lie on the
// view's ground and not on the skin's face.
class TSkinListView : public TSkinScrollArea {
 public:
  using TSkinScrollArea::TSkinScrollArea;

  void AttachParts() override;
  bool DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                     QPainter& painter, const QStyle& base) override;
};

}  // namespace skinning
