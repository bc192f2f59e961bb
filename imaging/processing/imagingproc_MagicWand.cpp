// Magic wand: a scanline seed fill over a visited map, and the tracing of
// the filled region's outline on a four-times enlarged grid of its box.
#include "imaging/processing/imagingproc_MagicWand.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "imaging/core/iemask.h"
#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

namespace {

// The pixels of one picture compared with the seed's colour.
class TSimilarity {
 public:
  TSimilarity(TIEBitmap* b, int x, int y, int tolerance)
      : b_(b), rgb_(b->PixelFormat() == ie24RGB), seed_(Get(x, y)), t_(tolerance) {}
  bool operator()(int x, int y) const {
    const TRGB p = Get(x, y);
    return std::abs(p.r - seed_.r) <= t_ && std::abs(p.g - seed_.g) <= t_ &&
           std::abs(p.b - seed_.b) <= t_;
  }

 private:
  TRGB Get(int x, int y) const {
    if (rgb_) return reinterpret_cast<const TRGB*>(b_->GetScanline(y))[x];
    return b_->GetPixelRGB(x, y);
  }
  TIEBitmap* b_;
  bool rgb_;
  TRGB seed_;
  int t_;
};

// The filled region: one byte per pixel of the picture and the box of the
// filled pixels.
struct TRegion {
  int width = 0, height = 0;
  std::vector<uint8_t> visited;
  int x1 = INT_MAX, y1 = INT_MAX, x2 = -1, y2 = -1;
  bool At(int x, int y) const { return visited[static_cast<size_t>(y) * width + x] != 0; }
};

// Runs of similar pixels are filled whole; the rows above and below each run
// are searched for further runs. The stack holds seeds, not pixels.
TRegion FillRegion(TIEBitmap* b, int sx, int sy, int tolerance) {
  TRegion r;
  r.width = b->Width();
  r.height = b->Height();
  r.visited.assign(static_cast<size_t>(r.width) * r.height, 0);
  const TSimilarity similar(b, sx, sy, tolerance);
  auto free = [&](int x, int y) { return !r.At(x, y) && similar(x, y); };
  std::vector<std::pair<int, int>> stack{{sx, sy}};
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    if (!free(x, y)) continue;
    int left = x, right = x;
    while (left > 0 && free(left - 1, y)) --left;
    while (right < r.width - 1 && free(right + 1, y)) ++right;
    std::fill(r.visited.begin() + static_cast<size_t>(y) * r.width + left,
              r.visited.begin() + static_cast<size_t>(y) * r.width + right + 1, 1);
    r.x1 = std::min(r.x1, left);
    r.x2 = std::max(r.x2, right);
    r.y1 = std::min(r.y1, y);
    r.y2 = std::max(r.y2, y);
    for (int ny : {y - 1, y + 1}) {
      if (ny < 0 || ny >= r.height) continue;
      // One seed for each run of free pixels along the filled run.
      for (int i = left; i <= right; ++i)
        if (free(i, ny) && (i == left || !free(i - 1, ny))) stack.push_back({i, ny});
    }
  }
  return r;
}

bool Inside(TIEBitmap* b, int x, int y) {
  return x >= 0 && y >= 0 && x < b->Width() && y < b->Height();
}

// Directions of the outline chain in search order, with their codes.
constexpr int kStepX[8] = {1, 0, -1, 0, 1, -1, -1, 1};
constexpr int kStepY[8] = {0, -1, 0, 1, -1, -1, 1, 1};
constexpr int kCode[8] = {0, 2, 4, 6, 1, 3, 5, 7};
constexpr int kCodeX[8] = {1, 1, 0, -1, -1, -1, 0, 1};  // indexed by code
constexpr int kCodeY[8] = {0, -1, -1, -1, 0, 1, 1, 1};

}  // namespace

void FloodFillToMask(TIEBitmap* bitmap, int x, int y, bool maxFilter, int tolerance, TIEMask* mask,
                     int maskValue) {
  if (!Inside(bitmap, x, y)) return;
  const TRegion r = FillRegion(bitmap, x, y, tolerance);
  const int w = bitmap->Width(), h = bitmap->Height();
  for (int py = r.y1; py <= r.y2; ++py)
    for (int px = r.x1; px <= r.x2; ++px) {
      if (!r.At(px, py)) continue;
      if (!maxFilter) {
        mask->SetPixel(px, py, maskValue);
        continue;
      }
      for (int qy = std::max(py - 1, 0); qy <= std::min(py + 1, h - 1); ++qy)
        for (int qx = std::max(px - 1, 0); qx <= std::min(px + 1, w - 1); ++qx)
          mask->SetPixel(qx, qy, maskValue);
    }
}

void SelectSimilarColors(TIEBitmap* bitmap, int x, int y, int tolerance, TIEMask* mask,
                         int maskValue) {
  if (!Inside(bitmap, x, y)) return;
  const TSimilarity similar(bitmap, x, y, tolerance);
  for (int py = 0; py < bitmap->Height(); ++py)
    for (int px = 0; px < bitmap->Width(); ++px)
      if (similar(px, py)) mask->SetPixel(px, py, maskValue);
}

std::vector<platform::TPoint> TraceColorRegion(TIEBitmap* bitmap, int x, int y, bool maxFilter,
                                               int tolerance) {
  if (!Inside(bitmap, x, y)) return {};
  const TRegion r = FillRegion(bitmap, x, y, tolerance);
  const int bw = r.x2 - r.x1 + 1, bh = r.y2 - r.y1 + 1;
  // The region's box, each pixel a 4 x 4 block of 1s from cell (4x + 2,
  // 4y + 2) of a grid with a two-cell margin, so that an outline also runs
  // round a region at the picture's edge.
  const int gw = 4 * bw + 4, gh = 4 * bh + 4;
  std::vector<uint8_t> grid(static_cast<size_t>(gw) * gh, 0);
  auto cell = [&](int cx, int cy) -> uint8_t& { return grid[static_cast<size_t>(cy) * gw + cx]; };
  for (int py = 0; py < bh; ++py)
    for (int px = 0; px < bw; ++px) {
      bool set = r.At(r.x1 + px, r.y1 + py);
      for (int qy = std::max(py - 1, 0); maxFilter && !set && qy <= std::min(py + 1, bh - 1); ++qy)
        for (int qx = std::max(px - 1, 0); !set && qx <= std::min(px + 1, bw - 1); ++qx)
          set = r.At(r.x1 + qx, r.y1 + qy);
      if (!set) continue;
      for (int i = 0; i < 4; ++i) std::fill_n(&cell(4 * px + 2, 4 * py + 2 + i), 4, uint8_t{1});
    }
  // The cell just outside each run of 1s, along the rows and the columns.
  for (int cy = 0; cy < gh; ++cy)
    for (int cx = 1; cx < gw - 1; ++cx) {
      if (cell(cx, cy) != 1) continue;
      if (cell(cx - 1, cy) == 0) cell(cx - 1, cy) = 3;
      if (cell(cx + 1, cy) == 0) cell(cx + 1, cy) = 3;
    }
  for (int cx = 0; cx < gw; ++cx)
    for (int cy = 1; cy < gh - 1; ++cy) {
      if (cell(cx, cy) != 1) continue;
      if (cell(cx, cy - 1) == 0) cell(cx, cy - 1) = 3;
      if (cell(cx, cy + 1) == 0) cell(cx, cy + 1) = 3;
    }
  // The start: the marked cell nearest the top-left corner of the marked
  // cells' box, the first in row order on ties.
  int mx = gw, my = gh;
  for (int cy = 0; cy < gh; ++cy)
    for (int cx = 0; cx < gw; ++cx)
      if (cell(cx, cy) == 3) {
        mx = std::min(mx, cx);
        my = std::min(my, cy);
      }
  int sx = -1, sy = -1;
  long best = LONG_MAX;
  for (int cy = 0; cy < gh; ++cy)
    for (int cx = 0; cx < gw; ++cx)
      if (cell(cx, cy) == 3) {
        const long d = long(cx - mx) * (cx - mx) + long(cy - my) * (cy - my);
        if (d < best) {
          best = d;
          sx = cx;
          sy = cy;
        }
      }
  // The chain: on along the current direction where it can, then to the
  // first marked neighbour in search order.
  std::vector<int> codes;
  int cx = sx, cy = sy, dir = 4;
  cell(cx, cy) = 2;
  auto marked = [&](int o) {
    const int nx = cx + kStepX[o], ny = cy + kStepY[o];
    return nx >= 0 && ny >= 0 && nx < gw && ny < gh && cell(nx, ny) == 3;
  };
  auto step = [&](int o) {
    cx += kStepX[o];
    cy += kStepY[o];
    cell(cx, cy) = 2;
    codes.push_back(kCode[o]);
  };
  for (;;) {
    if (marked(dir)) step(dir);
    int o = 0;
    while (o < 8 && !marked(o)) ++o;
    if (o == 8) break;
    step(o);
    dir = o;
  }
  for (int o = 0; o < 8; ++o)
    if (cx + kStepX[o] == sx && cy + kStepY[o] == sy) codes.push_back(kCode[o]);
  // Corners: a point wherever the chain turns, on the picture's grid.
  std::vector<platform::TPoint> points;
  int px = sx + 4 * r.x1 - 1, py = sy + 4 * r.y1 - 1;
  points.push_back({px, py});
  for (size_t i = 0; i < codes.size(); ++i) {
    if (i > 0 && codes[i] != codes[i - 1]) points.push_back({px, py});
    px += kCodeX[codes[i]];
    py += kCodeY[codes[i]];
  }
  for (platform::TPoint& p : points) p = {p.X / 4, p.Y / 4};
  return points;
}

}  // namespace imaging
