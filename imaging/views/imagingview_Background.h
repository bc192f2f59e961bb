// The background painter shared by the views: one of fourteen styles over
// an area of a 24-bit picture, around the rectangle the image occupies.
#pragma once

#include <QImage>

#include "platform/Graphics.h"

namespace imaging {

class TIEBitmap;

struct TIEBackgroundPaint {
  uint8_t Style = 0;  // a TIEBackgroundStyle
  platform::TColor Color = 0;
  platform::TRect Area;   // what is painted
  platform::TRect Image;  // where the picture lies (client coordinates)
  int ChessboardSize = 16;
  platform::TBrushStyle ChessboardBrushStyle = platform::bsSolid;
  platform::TColor GradientEndColor = 0xFF0000;
  // Drawn over the painted style when not null: 0 at the area's top-left,
  // 1 stretched over the area, 2 tiled from the top-left.
  const QImage* WallPaper = nullptr;
  uint8_t WallPaperStyle = 0;
};

// Target must be ie24RGB; the area is clipped to it.
void DrawViewBackground(TIEBitmap* target, const TIEBackgroundPaint& paint);

}  // namespace imaging
