// TIEQuantizer chooses a palette of at most N colours for a picture and maps
// colours to palette indices: the picture's own colours when they fit, a
// grey ramp for grey pictures, an ie8p picture's palette, or else the box
// or the neural-network quantizer by the library setting IEQuantizerMethod.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "imaging/core/iedefs.h"

namespace imaging {

class TIEBitmap;
class TNeuQuant;
class TBoxQuantizer;
struct TIEProgressRecord;

class TIEQuantizer {
 public:
  // The caller provides room for N entries (N 1..256); entries the
  // quantizer does not fill are left as they were.
  TIEQuantizer(TIEBitmap* bitmap, TRGB* palette, int n);
  ~TIEQuantizer();
  TIEQuantizer(const TIEQuantizer&) = delete;
  TIEQuantizer& operator=(const TIEQuantizer&) = delete;

  // The palette index of a packed colour (red in bits 16-23), always one of
  // the entries the palette holds: a colour that the exact or the ie8p
  // palette does not hold takes its nearest entry.
  int RGBToIndex(uint32_t color) const;
  // Which strategy was taken, for tests: 0 exact, 1 grey, 2 NeuQuant,
  // 3 box, 4 ie8p palette, 5 none.
  int Strategy() const { return strategy_; }

 private:
  TIEBitmap* bitmap_;
  int n_;
  int strategy_ = 5;
  bool gray_ = false;
  bool indexed_ = false;  // an ie8p bitmap: its palette answers
  std::unordered_map<uint32_t, int> exact_;
  // The exact colours, or the used entries of an ie8p bitmap's palette.
  std::vector<TRGB> entries_;
  std::unique_ptr<TNeuQuant> neuQuant_;
  std::unique_ptr<TBoxQuantizer> box_;
};

// Reduces an ie24RGB bitmap to NumColors colours in place (it stays
// 24-bit); Palette, when given, receives the NumColors entries.
void QuantizeInPlace(TIEBitmap* bitmap, int numColors, TRGB* palette, TIEProgressRecord* progress);

// Fills the conversion hooks of the bitmap core with the quantizer, the
// threshold and (through the processing unit) the resamplers. Run at the
// processing start-up; also run by this unit's own static initialisation.
void InstallConversionHooks();

}  // namespace imaging
