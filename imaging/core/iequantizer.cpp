/*
 * Reduces a picture to a palette and turns its colours into palette indices. The constructor fills
 * the caller's palette and leaves the state (exact_, entries_, box_ or neuQuant_) that RGBToIndex
 * later answers from, so the two must agree on every branch. QuantizeTo8p runs the whole path: it
 * builds the quantizer from the source, copies the palette to the destination, then maps each
 * pixel through a TIEQuantizerCache.
 */
#include "imaging/core/iequantizer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/core/ieboxquant.h"
#include "imaging/core/ieneuquant.h"
#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

int IEQuantizerMethod = -1;
int IEQuantizerNetParameter = -1;

namespace {
inline uint32_t Packed(const uint8_t* bgr) {
  return uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
}
}  // namespace

TIEQuantizerCache::TIEQuantizerCache(const TIEQuantizer& q)
    // The other lookups are cheap already.
    : q_(q), cached_(q.Strategy() == 2) {
  if (cached_) {
    // A packed colour has its top byte clear, so this key matches none and the first lookup in
    // each slot misses.
    key_.assign(4096, 0xFFFFFFFFu);
    value_.assign(4096, 0);
  }
}

int NearestPaletteIndex(const TRGB* palette, int count, uint32_t color) {
  const int r = (color >> 16) & 255, g = (color >> 8) & 255, b = color & 255;
  // The largest possible distance is 3 * 255 = 765, so the first entry always beats this start
  // value.
  int best = 0, bestd = 1000;
  for (int i = 0; i < count; ++i) {
    const int d =
        std::abs(palette[i].r - r) + std::abs(palette[i].g - g) + std::abs(palette[i].b - b);
    if (d < bestd) {
      bestd = d;
      best = i;
    }
  }
  return best;
}

TIEQuantizer::TIEQuantizer(TIEBitmap* bitmap, TRGB* palette, int n)
    : n_(std::clamp(n, 1, 256)) {
  gray_ = bitmap->IsGrayScale();
  const TIEPixelFormat f = bitmap->PixelFormat();
  if (f == ie24RGB && !gray_) {
    const int w = bitmap->Width(), h = bitmap->Height();
    std::vector<uint32_t> order;
    bool fits = true;
    uint32_t last = 0xFFFFFFFF;
    for (int y = 0; y < h && fits; ++y) {
      const uint8_t* p = bitmap->GetScanline(y);
      for (int x = 0; x < w; ++x, p += 3) {
        const uint32_t c = Packed(p);
        if (c == last) continue;
        last = c;
        // The colour that overflows is already in exact_ when the loop stops: with n_ = 2 the
        // third colour is stored with index 2, which no entry has. Clearing the map afterwards
        // removes it.
        if (exact_.try_emplace(c, static_cast<int>(order.size())).second) {
          if (static_cast<int>(order.size()) == n_) {
            fits = false;
            break;
          }
          order.push_back(c);
        }
      }
    }
    bitmap->UnmapRows();
    if (fits) {
      for (size_t i = 0; i < order.size(); ++i) {
        palette[i] = TRGBFromPacked(order[i]);
        entries_.push_back(palette[i]);
      }
      strategy_ = 0;
      return;
    }
    exact_.clear();
    // Left automatic, 64 colours go to box splitting and 256 to the network; any set value other
    // than 1 also means the network.
    const int method = IEQuantizerMethod == -1 ? (n_ < 128 ? 1 : 0) : IEQuantizerMethod;
    if (method == 1) {
      box_ = std::make_unique<TBoxQuantizer>(bitmap, palette, n_);
      strategy_ = 3;
    } else {
      neuQuant_ = std::make_unique<TNeuQuant>(bitmap, palette, IEQuantizerNetParameter, n_);
      strategy_ = 2;
    }
    return;
  }
  if (f == ie8p) {
    for (int i = 0; i < n_; ++i) palette[i] = bitmap->GetPaletteEntry(i);
    entries_.assign(palette, palette + std::min(n_, bitmap->GetPaletteLength()));
    indexed_ = true;
    strategy_ = 4;
    // Only the reported strategy changes: indexed_ stays set, so lookups still search the palette.
    if (gray_) strategy_ = 1;
    return;
  }
  if (gray_) {
    for (int i = 0; i < n_; ++i) {
      // With n_ = 4 the ramp is 0, 64, 128, 192; RGBToIndex computes red * n_ / 256, so 200 gives
      // index 3, the entry 192.
      const uint8_t v = static_cast<uint8_t>(static_cast<int>(256.0 / n_ * i));
      palette[i] = TRGB{v, v, v};
    }
    strategy_ = 1;
  }
}

// Defined here because unique_ptr needs the complete TNeuQuant and TBoxQuantizer to delete them,
// and the header only declares both.
TIEQuantizer::~TIEQuantizer() = default;

int TIEQuantizer::PaletteSize() const {
  if (strategy_ == 0 || indexed_) return static_cast<int>(entries_.size());
  if (box_) return std::min(n_, box_->BoxCount());
  return n_;
}

int TIEQuantizer::RGBToIndex(uint32_t color) const {
  // A writer stores whatever index comes back, so a colour missing from the
  // exact or the ie8p palette must still land inside the palette: it takes
  // the nearest entry (the first on ties, so a held colour finds itself).
  if (strategy_ == 0) {
    const auto it = exact_.find(color & 0xFFFFFF);
    if (it != exact_.end()) return it->second;
    return NearestPaletteIndex(entries_.data(), static_cast<int>(entries_.size()), color);
  }
  // An ie8p palette need not be a ramp even when it is grey.
  if (indexed_)
    return NearestPaletteIndex(entries_.data(), static_cast<int>(entries_.size()), color);
  if (gray_) return static_cast<int>(((color >> 16) & 255) * n_ / 256);
  if (neuQuant_) return neuQuant_->Search(color);
  if (box_) return box_->Lookup(color);
  return 0;
}

void QuantizeTo8p(TIEBitmap* source, TIEBitmap* dest, int colorCount) {
  // Room for 256 entries whatever colorCount is, because the palette copy below may read that
  // many.
  std::vector<TRGB> pal(256);
  TIEQuantizer q(source, pal.data(), std::clamp(colorCount, 1, 256));
  if (!dest->GetPaletteBuffer()) dest->SetPaletteCount(256);
  const int entries = std::min(dest->GetPaletteLength(), 256);
  std::memcpy(dest->GetPaletteBuffer(), pal.data(), entries * sizeof(TRGB));
  const int w = source->Width(), h = source->Height();
  auto cache = std::make_unique<TIEQuantizerCache>(q);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = source->GetScanline(y);
    uint8_t* d = dest->GetScanline(y);
    for (int x = 0; x < w; ++x, s += 3) d[x] = static_cast<uint8_t>(cache->Get(Packed(s)));
  }
  source->UnmapRows();
  dest->UnmapRows();
}

}  // namespace imaging
