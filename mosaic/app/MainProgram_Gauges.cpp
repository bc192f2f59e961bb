// Ranges and start positions of the main window's gauge bars (MainForm.ui).
#include "mosaic/app/MainProgram_Gauges.h"

#include <algorithm>

#include "bitmap32/BM32_RangeBars.h"

namespace mosaic {

// Holds one table of gauge bar settings and applies it to the widgets under a given root.
// SetupGaugeBars walks the table and finds each bar by object name, so a row's Name must match the
// form's exactly. The table is built on the first call and shared by reference afterwards.
const std::vector<TGaugeRange>& GaugeRanges() {
  // Fields run Name, Min, Max, Position, Vertical; each start position lies within its own range.
  static const std::vector<TGaugeRange> ranges = {
      {"ZoomBar", 10, 400, 100, false},
      {"BrightBar", -100, 100, 0, false},
      {"ContrastBar", -100, 100, 0, false},
      {"SatBar", -100, 100, 0, false},
      {"LibCountBar", 0, 100, 0, false},
      {"LibResizeBar", 48, 512, 96, false},
      {"LibRatioBar", -20, 20, 0, false},
      {"AmountBar", 16, 128, 48, false},
      {"CellsizeBar", 24, 128, 48, false},
      {"QBar", 0, 10, 8, false},
      {"DistBar", 1, 9, 6, false},
      {"RandomBar", 0, 100, 40, false},
      {"AmountRBar", 0, 100, 40, false},
      {"ShiftBar", 0, 8, 0, true},
      {"ShapeBar", 100, 200, 150, false},
      {"CircAmountBar", 10, 100, 20, false},
      {"CircDensityBar", 10, 100, 15, false},
      {"CircBalanceBar", 1, 36, 8, false},
      {"CircAngleBar", -50, 50, 0, false},
      {"CircTransBar", 0, 100, 10, false},
      {"MosBar", 8, 144, 24, false},
      {"AngBar1", -180, 180, -30, false},
      {"AngBar2", -180, 180, 30, false},
      {"AngBar3", 10, 100, 50, false},
      {"SizeBar3", 5, 20, 10, false},
      {"TransBar3", 0, 100, 100, false},
      {"ColzBar", 0, 100, 20, false},
      {"BlendBar", 0, 100, 20, false},
      {"ShadeDepthBar", 0, 10, 3, false},
      {"ShadeSizeBar", 0, 10, 2, false},
      {"MaskSizeBar", 25, 100, 50, false},
      {"ThresholdBar", 0, 25, 2, false},
      {"ColzBar2", 0, 100, 20, false},
      {"BlendBar2", 0, 100, 20, false},
      {"ContrastBar2", -100, 100, 0, false},
      {"EraserBar", 1, 10, 4, false},
  };
  return ranges;
}

void SetupGaugeBars(QWidget* root) {
  for (const TGaugeRange& g : GaugeRanges()) {
    auto* bar = root->findChild<bm32::TGaugeBar*>(g.Name);
    // A row without a matching bar is skipped silently, so a misspelt name leaves that bar
    // unconfigured.
    if (!bar) continue;
    bar->SetKind(g.Vertical ? bm32::sbVertical : bm32::sbHorizontal);
    // The bar keeps Min below Max, so the far end moves first.
    bar->SetMax(std::max(g.Max, bar->Max()));
    bar->SetMin(g.Min);
    // Drops any surplus maximum kept above: a bar at 0 to 100 given -20 to 20 goes through -20 to
    // 100 first.
    bar->SetMax(g.Max);
    // Comes last, once the row's final range is in force.
    bar->SetPosition(g.Position);
  }
}

}  // namespace mosaic
