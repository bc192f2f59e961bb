// Column and row headings (of tables, trees and lists) drawn from the
// skin's "Headerbar" picture: frame 1 for a heading, frame 2 for the one
// under the mouse, frame 1 over the rest of the header; the captions in the
// skin's window text colour when it sets one.
#pragma once

#include "skinning/SkinControl.h"

namespace skinning {

class TSkinHeader : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;
};

}  // namespace skinning
