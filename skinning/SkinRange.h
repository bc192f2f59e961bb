// Range controls drawn from the skin: the track bar's channel and thumb
// ("Track", "TRACKVERT", "Trackbar.ThumbHorz"/"Vert") and the progress bar
// ("Progress" as a stretched bar or with "Progress.Chunk" chunks). The
// controls keep their own behaviour; tick marks and the progress text stay
// the platform style's.
#pragma once

#include "skinning/SkinControl.h"

class QImage;
class QStyleOptionProgressBar;

namespace skinning {

class TSkinTrackBar : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

  bool DrawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex& option,
                          QPainter& painter, const QStyle& base) override;

  // The thumb strip's frame count and the frame the thumb shows.
  static constexpr int ThumbFrames = 5, ThumbFrame = 2;
};

class TSkinProgress : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;

  // The bar of Size (lying: the filled part grows to the right) with
  // Filled pixels filled, or a null image when the skin has no bar picture.
  static QImage DrawBar(const TSkinDefinition& skin, QSize size, int filled);
  // The filled width of a bar Width wide; nothing for an empty range.
  static int FilledWidth(int width, int low, int high, int position);
};

}  // namespace skinning
