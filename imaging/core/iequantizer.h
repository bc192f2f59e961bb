// TIEQuantizer chooses a palette of at most N colours for a picture and maps
// colours to palette indices: the picture's own colours when they fit, a
// grey ramp for grey pictures, an ie8p picture's palette, or else the box
// or the neural-network quantizer by the library setting IEQuantizerMethod.
// It lives in the core so that the pixel-format conversion and every
// palette writer of the formats library reach the same quantizer.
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

// Library-wide settings, both -1 (automatic) after the input/output start-up.
extern int IEQuantizerMethod;        // -1 automatic, 0 NeuQuant, 1 box splitting
extern int IEQuantizerNetParameter;  // -1 automatic sampling, else a quality 0..100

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
  // The palette entries filled: the exact colours, the boxes made, or N.
  int PaletteSize() const;

 private:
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

// Remembers the index of recently seen colours: neighbouring pixels repeat
// colours, and the network search is the slow part of a conversion.
class TIEQuantizerCache {
 public:
  explicit TIEQuantizerCache(const TIEQuantizer& q);
  int Get(uint32_t color) {
    if (!cached_) return q_.RGBToIndex(color);
    const uint32_t slot = (color * 2654435761u) >> 20;
    if (key_[slot] != color) {
      key_[slot] = color;
      value_[slot] = q_.RGBToIndex(color);
    }
    return value_[slot];
  }

 private:
  const TIEQuantizer& q_;
  bool cached_;
  std::vector<uint32_t> key_;
  std::vector<int> value_;
};

// The entry of Palette[0..Count-1] nearest to a packed colour (sum of the
// channel distances, the first on ties); 0 for an empty palette.
int NearestPaletteIndex(const TRGB* palette, int count, uint32_t color);

// Makes the allocated ie8p Dest (Source's size) from the ie24RGB Source with
// at most ColorCount colours: palette and indices.
void QuantizeTo8p(TIEBitmap* source, TIEBitmap* dest, int colorCount);

}  // namespace imaging
