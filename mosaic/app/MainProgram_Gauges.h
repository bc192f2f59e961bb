// The gauge bars of the main window: their ranges and start positions.
#pragma once

#include <vector>

class QWidget;

namespace mosaic {

struct TGaugeRange {
  const char* Name;
  int Min, Max, Position;
  bool Vertical;
};
const std::vector<TGaugeRange>& GaugeRanges();

// Gives each gauge bar under Root its range, position and direction.
void SetupGaugeBars(QWidget* root);

}  // namespace mosaic
