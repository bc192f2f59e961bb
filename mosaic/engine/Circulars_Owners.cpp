// Which segment each canvas pixel belongs to.
#include <algorithm>
#include <cmath>
#include <limits>

#include "mosaic/engine/Circulars.h"
#include "mosaic/engine/Engine_TileReader.h"

namespace mosaic {

using platform::TPoint;

namespace {

// What a mask holds outside its segment.
constexpr TColor32 OutsideMask = 0x00FFFFFF;
// Rows per job of the map.
constexpr int kOwnerBandRows = 32;

// The crossings of the outline's edges with the rows From..To - 1, at the
// rows' middles, as (row, x). An edge is always measured from its upper end,
// so that two segments that share it find the very same crossings; the
// outline's points are whole pixels, so no row's middle passes through one.
void Crossings(const std::vector<TPoint>& outline, int from, int to,
               std::vector<std::pair<int, double>>& out) {
  out.clear();
  for (size_t i = 1; i < outline.size(); ++i) {
    TPoint a = outline[i - 1], b = outline[i];
    if (a.Y == b.Y) continue;
    if (a.Y > b.Y) std::swap(a, b);
    const double slope = double(b.X - a.X) / (b.Y - a.Y);
    for (int y = std::max(a.Y, from); y < std::min(b.Y, to); ++y)
      out.push_back({y, a.X + (y + 0.5 - a.Y) * slope});
  }
  std::sort(out.begin(), out.end());
}

double DistanceToEdge(double px, double py, const TPoint& a, const TPoint& b) {
  const double dx = b.X - a.X, dy = b.Y - a.Y, len = dx * dx + dy * dy;
  const double t = len > 0 ? std::clamp(((px - a.X) * dx + (py - a.Y) * dy) / len, 0.0, 1.0) : 0;
  return std::hypot(px - (a.X + t * dx), py - (a.Y + t * dy));
}

double DistanceToOutline(const std::vector<TPoint>& outline, double x, double y) {
  double d = std::numeric_limits<double>::max();
  for (size_t i = 1; i < outline.size(); ++i)
    d = std::min(d, DistanceToEdge(x, y, outline[i - 1], outline[i]));
  return d;
}

bool BoxHolds(const platform::TRect& b, int x, int y) {
  return x >= b.Left && x < b.Right && y >= b.Top && y < b.Bottom;
}

}  // namespace

TSegmentOwners::TSegmentOwners(const TPatternLayout& layout, int width, int height, int threads)
    : layout_(layout), width_(std::max(width, 0)), height_(std::max(height, 0)) {
  owners_.assign(size_t(width_) * height_, -1);
  const size_t bands = size_t((height_ + kOwnerBandRows - 1) / kOwnerBandRows);
  TJobsAhead jobs(
      bands, [this](size_t band) { MapBand(int(band) * kOwnerBandRows); },
      threads > 1 ? threads : 0);
  for (size_t band = 0; band < bands; ++band) jobs.Wait(band);
}

// Each row of the band gets its owners from the segments in paste order, so
// that the map does not depend on how the rows are shared out.
void TSegmentOwners::MapBand(int top) {
  const int bottom = std::min(top + kOwnerBandRows, height_);
  std::vector<int> here;  // the segments whose box meets the band
  std::vector<std::pair<int, double>> crossings;
  const std::vector<TPatternSegment>& segments = layout_.Segments;
  for (int n = 0; n < int(segments.size()); ++n) {
    const TPatternSegment& s = segments[size_t(n)];
    if (s.Box.Bottom <= top || s.Box.Top >= bottom || s.Box.Right <= 0 || s.Box.Left >= width_)
      continue;
    here.push_back(n);
    // A pixel is the segment's when the middle of the pixel lies inside the
    // outline (even-odd), a later segment's where two outlines overlap.
    Crossings(s.Outline, top, bottom, crossings);
    // The outline is closed, so every row crosses it an even number of times.
    for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
      const int y = crossings[k].first;
      const int from = std::max(int(std::ceil(crossings[k].second - 0.5)), 0);
      const int to = std::min(int(std::ceil(crossings[k + 1].second - 0.5)), width_);
      int* row = &owners_[size_t(y) * width_];
      for (int x = from; x < to; ++x) row[x] = n;
    }
  }
  // Where two outlines meet, their points are rounded apart (the arcs of two
  // rings are cut at other angles), which leaves slivers of pixels in
  // neither: such a pixel goes to the segment whose outline passes nearest,
  // of those whose box holds it (the later one on a tie).
  for (int y = top; y < bottom; ++y) {
    int* row = &owners_[size_t(y) * width_];
    for (int x = 0; x < width_; ++x) {
      if (row[x] >= 0) continue;
      double nearest = std::numeric_limits<double>::max();
      for (int n : here) {
        const TPatternSegment& s = segments[size_t(n)];
        if (!BoxHolds(s.Box, x, y)) continue;
        const double d = DistanceToOutline(s.Outline, x + 0.5, y + 0.5);
        if (d <= nearest) {
          nearest = d;
          row[x] = n;
        }
      }
    }
  }
}

int TSegmentOwners::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
  return owners_[size_t(y) * width_ + x];
}

void TSegmentOwners::MakeMask(TBitmap32& mask, int segment) const {
  const platform::TRect& b = layout_.Segments.at(size_t(segment)).Box;
  mask.SetSize(std::max(b.Width(), 0), std::max(b.Height(), 0));
  for (int y = 0; y < mask.Height(); ++y) {
    TColor32* m = mask.RowPointer(y);
    for (int x = 0; x < mask.Width(); ++x)
      m[x] = At(b.Left + x, b.Top + y) == segment ? bm32::clBlack32 : OutsideMask;
  }
}

void TSegmentOwners::MaskTile(TBitmap32& tile, int segment) const {
  const platform::TRect& b = layout_.Segments.at(size_t(segment)).Box;
  const int w = std::min(tile.Width(), b.Width()), h = std::min(tile.Height(), b.Height());
  for (int y = 0; y < h; ++y) {
    TColor32* t = tile.RowPointer(y);
    for (int x = 0; x < w; ++x)
      t[x] = bm32::WithAlpha(t[x], At(b.Left + x, b.Top + y) == segment ? 255 : 0);
  }
}

}  // namespace mosaic
