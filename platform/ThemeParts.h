// Scroll-bar parts that a control of our own paints itself (the gauge and
// range bars) and a style may draw for it: the control paints its plain look,
// then offers each part to its style as this primitive, which a style that
// knows it draws over and any other style ignores.
#pragma once

#include <QStyle>
#include <QStyleOption>

namespace platform {

inline constexpr auto PE_ScrollBarPart =
    static_cast<QStyle::PrimitiveElement>(QStyle::PE_CustomBase + 0x5B0);

// Set (true) on a control that offers its parts, so a style can pick it out.
inline constexpr char ScrollBarPartsProperty[] = "qpScrollBarParts";

class TStyleOptionScrollBarPart : public QStyleOption {
 public:
  enum { Type = SO_CustomBase + 0x5B0 };
  enum TPart { FirstArrow, SecondArrow, Track, Thumb };
  TStyleOptionScrollBarPart() : QStyleOption(1, Type) {}
  TPart Part = Track;
  // State_Horizontal tells the bar's direction; State_Sunken is pressed,
  // State_MouseOver hot, State_Enabled enabled.
};

}  // namespace platform
