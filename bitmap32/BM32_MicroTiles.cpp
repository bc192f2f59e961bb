/*
 * Records covered areas on a grid of 32-pixel tiles, each holding one packed box of the part
 * covered, and turns them back into rectangles. TileGridSetSize has to run first, since the adding
 * routines have no effect while Tiles is empty. Lines are cut into boxes that go to
 * TileGridAddRect, which merges them into tiles and widens BoundsUsedTiles. That range is
 * inclusive on all four sides and lets TileGridClearUsed, TileGridCopy and TileGridUnion skip
 * untouched tiles. Partial boxes are merged through the TileBoxUnion pointer, chosen at start-up.
 */
#include "bitmap32/BM32_MicroTiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "bitmap32/BM32_Blend.h"

namespace bm32 {

namespace {

// A crossed range once the grid has a size: loops over it do nothing, and the first WidenUsed with
// tiles of the grid replaces it by exactly those tiles.
constexpr TRect NoTiles(int columns, int rows) {
  return {columns, rows, 0, 0};
}

bool TileBoxEmpty(TTileBox b) {
  return b == 0 || TileBoxLeft(b) == TileBoxRight(b) || TileBoxTop(b) == TileBoxBottom(b);
}

void WidenUsed(TMicroTileGrid& g, int sx, int sy, int ex, int ey) {
  TRect& u = g.BoundsUsedTiles;
  u.Left = std::min(u.Left, sx);
  u.Top = std::min(u.Top, sy);
  u.Right = std::max(u.Right, ex);
  u.Bottom = std::max(u.Bottom, ey);
}

}  // namespace

// A zero dst means nothing covered, so it is replaced, not merged: taking minimums with it would
// stretch the result to the tile's corner. Otherwise (4,4,8,8) and (10,2,12,6) give (4,2,12,8),
// which also covers pixels that were in neither.
void TileBoxUnionRef(TTileBox& dst, TTileBox src) {
  if (dst == TileBoxFull || src == 0) return;
  if (TileBoxLeft(src) == TileBoxRight(src) || TileBoxTop(src) == TileBoxBottom(src)) return;
  if (dst != 0 && src != TileBoxFull) {
    dst = MakeTileBox(std::min(TileBoxLeft(dst), TileBoxLeft(src)),
                      std::min(TileBoxTop(dst), TileBoxTop(src)),
                      std::max(TileBoxRight(dst), TileBoxRight(src)),
                      std::max(TileBoxBottom(dst), TileBoxBottom(src)));
  } else {
    dst = src;
  }
}

// Starts as the plain routine without any run-time call, so merges made before tileRoutinesInit
// runs still work.
TTileBoxUnionProc TileBoxUnion = TileBoxUnionRef;

void SelectTileRoutines() {
#if defined(__x86_64__) || defined(__i386__)
  TileBoxUnion = ProcessorHasSSE2() ? TileBoxUnionSse2 : TileBoxUnionRef;
#else
  TileBoxUnion = TileBoxUnionRef;
#endif
}

namespace {
struct TileRoutinesInit {
  TileRoutinesInit() { SelectTileRoutines(); }
} tileRoutinesInit;
}  // namespace

void TileGridCreate(TMicroTileGrid& grid) {
  grid = TMicroTileGrid{};
}

void TileGridDestroy(TMicroTileGrid& grid) {
  grid.Tiles.clear();
  grid.Tiles.shrink_to_fit();
}

void TileGridSetSize(TMicroTileGrid& grid, const TRect& rect) {
  grid.BoundsRect = rect;
  // A width of 100 gives 3 + 1 = 4 columns, and an exact 64 gives 3, so the tile holding the right
  // edge exists.
  grid.Columns = (std::max(0, rect.Right - rect.Left) >> MicroTileShift) + 1;
  grid.Rows = (std::max(0, rect.Bottom - rect.Top) >> MicroTileShift) + 1;
  // The extra cells cover index Rows * Columns + Columns, which TileGridAddRect forms when a
  // rectangle is clamped to the far corner.
  grid.Count = (grid.Columns + 1) * (grid.Rows + 1);
  grid.Tiles.assign(grid.Count, 0);
  TileGridClear(grid);
}

void TileGridClear(TMicroTileGrid& grid, TTileBox value) {
  grid.BoundsUsedTiles = NoTiles(grid.Columns, grid.Rows);
  std::fill(grid.Tiles.begin(), grid.Tiles.end(), value);
}

void TileGridClearUsed(TMicroTileGrid& grid, TTileBox value) {
  const TRect u = grid.BoundsUsedTiles;
  if (!grid.Tiles.empty()) {
    for (int y = u.Top; y <= u.Bottom; ++y) {
      for (int x = u.Left; x <= u.Right; ++x) {
        size_t i = size_t(y) * grid.Columns + x;
        // The index is checked because TileGridUnion may have widened the range by that of a
        // larger grid.
        if (i < grid.Tiles.size()) grid.Tiles[i] = value;
      }
    }
  }
  grid.BoundsUsedTiles = NoTiles(grid.Columns, grid.Rows);
}

void TileGridCopy(TMicroTileGrid& dst, const TMicroTileGrid& src) {
  if (&dst == &src) return;
  // Has to come before Columns changes, as the old used range is indexed with the old width.
  // Existing cells outside the copied range are not written, so dst relies on them being zero
  // already.
  if (!dst.Tiles.empty()) TileGridClearUsed(dst);
  dst.BoundsRect = src.BoundsRect;
  dst.Columns = src.Columns;
  dst.Rows = src.Rows;
  dst.BoundsUsedTiles = src.BoundsUsedTiles;
  dst.Count = src.Count;
  dst.Tiles.resize(src.Tiles.size(), 0);
  const TRect u = src.BoundsUsedTiles;
  for (int y = u.Top; y <= u.Bottom; ++y) {
    for (int x = u.Left; x <= u.Right; ++x) {
      size_t i = size_t(y) * src.Columns + x;
      dst.Tiles[i] = src.Tiles[i];
    }
  }
}

void TileGridAddRect(TMicroTileGrid& grid, TRect rect, bool roundToWholeTiles) {
  if (grid.Tiles.empty()) return;
  if (rect.Left > rect.Right) std::swap(rect.Left, rect.Right);
  if (rect.Top > rect.Bottom) std::swap(rect.Top, rect.Bottom);
  rect.Left = std::max(rect.Left, 0);
  rect.Top = std::max(rect.Top, 0);
  rect.Right = std::min(rect.Right, grid.Columns * MicroTileSize);
  rect.Bottom = std::min(rect.Bottom, grid.Rows * MicroTileSize);
  // A rectangle wholly outside the grid is crossed after clamping, such as Left 200 with Right cut
  // to 96.
  if (rect.Right < rect.Left || rect.Bottom < rect.Top) return;

  const int sx = rect.Left >> MicroTileShift, sy = rect.Top >> MicroTileShift;
  const int ex = rect.Right >> MicroTileShift, ey = rect.Bottom >> MicroTileShift;
  const int cols = grid.Columns;
  TTileBox* tiles = grid.Tiles.data();
  auto tile = [&](int x, int y) -> TTileBox& { return tiles[y * cols + x]; };

  if (roundToWholeTiles) {
    for (int y = sy; y <= ey; ++y)
      for (int x = sx; x <= ex; ++x) tile(x, y) = TileBoxFull;
  } else {
    // For (10,20,70,40), sx..ex is 0..2 and sy..ey is 0..1, with l 10, t 20, r 6 and b 8. The top
    // row gets (10,20,32,32), (0,20,32,32) and (0,20,6,32), the bottom row (10,0,32,8), (0,0,32,8)
    // and (0,0,6,8). A Right of 64 gives r 0 in tile 2, a zero-width box that TileBoxUnionRef
    // drops.
    const int l = rect.Left % MicroTileSize, t = rect.Top % MicroTileSize;
    const int r = rect.Right % MicroTileSize, b = rect.Bottom % MicroTileSize;
    const int cs = ex - sx + 1, rs = ey - sy + 1;
    if (cs == 1 && rs == 1) {
      TileBoxUnion(tile(sx, sy), MakeTileBox(l, t, r, b));
    } else if (cs == 1) {
      TileBoxUnion(tile(sx, sy), MakeTileBox(l, t, r, 32));
      for (int y = sy + 1; y < ey; ++y) TileBoxUnion(tile(sx, y), MakeTileBox(l, 0, r, 32));
      TileBoxUnion(tile(sx, ey), MakeTileBox(l, 0, r, b));
    } else if (rs == 1) {
      TileBoxUnion(tile(sx, sy), MakeTileBox(l, t, 32, b));
      for (int x = sx + 1; x < ex; ++x) TileBoxUnion(tile(x, sy), MakeTileBox(0, t, 32, b));
      TileBoxUnion(tile(ex, sy), MakeTileBox(0, t, r, b));
    } else {
      TileBoxUnion(tile(sx, sy), MakeTileBox(l, t, 32, 32));
      for (int x = sx + 1; x < ex; ++x) TileBoxUnion(tile(x, sy), MakeTileBox(0, t, 32, 32));
      TileBoxUnion(tile(ex, sy), MakeTileBox(0, t, r, 32));
      for (int y = sy + 1; y < ey; ++y) {
        TileBoxUnion(tile(sx, y), MakeTileBox(l, 0, 32, 32));
        for (int x = sx + 1; x < ex; ++x) tile(x, y) = TileBoxFull;
        TileBoxUnion(tile(ex, y), MakeTileBox(0, 0, r, 32));
      }
      TileBoxUnion(tile(sx, ey), MakeTileBox(l, 0, 32, b));
      for (int x = sx + 1; x < ex; ++x) TileBoxUnion(tile(x, ey), MakeTileBox(0, 0, 32, b));
      TileBoxUnion(tile(ex, ey), MakeTileBox(0, 0, r, b));
    }
  }
  WidenUsed(grid, sx, sy, ex, ey);
}

namespace {

int SaturateInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Floor division for a positive divisor.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

// Areas near the integer limits stop at the limits instead of wrapping to
// the other side, which would turn them inside out.
void InflateArea(TRect& r, int dx, int dy) {
  int64_t ex = dx, ey = dy;
  // A rectangle with crossed edges has to grow the other way: Left 10 and Right 4 widened by 2
  // become 12 and 2. TileGridAddLine passes such rectangles for lines running left or up.
  if (r.Right < r.Left) ex = -ex;
  if (r.Bottom < r.Top) ey = -ey;
  r.Left = SaturateInt(int64_t(r.Left) - ex);
  r.Top = SaturateInt(int64_t(r.Top) - ey);
  r.Right = SaturateInt(int64_t(r.Right) + ex);
  r.Bottom = SaturateInt(int64_t(r.Bottom) + ey);
}

void TileGridAddLine(TMicroTileGrid& grid, int x1, int y1, int x2, int y2, int lineWidth,
                     bool roundToWholeTiles) {
  const int w = SaturateInt(2 * int64_t(lineWidth));
  const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
  // Lines along an axis, and single points, are one box; returning here also keeps major above
  // zero for the division below.
  if (dx == 0 || dy == 0) {
    TRect r{x1, y1, x2, y2};
    InflateArea(r, w, w);
    TileGridAddRect(grid, r, roundToWholeTiles);
    return;
  }
  if (grid.Tiles.empty()) return;
  // Segments one tile long along the major axis, each boxed and widened. The
  // 16.16 values are kept in 64 bits: a line of 32,768 pixels or more no
  // longer fits 32, and its step count would wrap or divide by zero.
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const bool xMajor = adx >= ady;
  const int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
  // Steps = Major / 32 in 16.16 is Major shl 11; the minor step,
  // (Minor shl 16) shl 16 div Steps, is Minor shl 21 div Major.
  const int64_t steps = major << 11;
  const int64_t minorStep = (minor << 21) / major;
  int64_t stepX = xMajor ? int64_t(MicroTileSize) << 16 : minorStep;
  int64_t stepY = xMajor ? minorStep : int64_t(MicroTileSize) << 16;
  if (dx < 0) stepX = -stepX;
  if (dy < 0) stepY = -stepY;
  // Rounded up to whole segments: from (0,0) to (100,50), steps is 3.125 in 16.16, n is 4 and each
  // step is (32,16), so the last box runs past the end point to x 128.
  const int64_t n = (steps + 0xFFFF) >> 16;

  // Only the segments near the grid along the major axis can add anything;
  // a line of millions of pixels would otherwise box each one in turn. One
  // spare segment on each side covers the rounding and the widening's edge.
  const int64_t start = xMajor ? x1 : y1;
  const int64_t extent = int64_t(xMajor ? grid.Columns : grid.Rows) * MicroTileSize;
  const int64_t reach = int64_t(w < 0 ? -int64_t(w) : w) + 1;
  const bool forward = (xMajor ? dx : dy) > 0;
  // With start -1000 going forward, four columns and w 2, reach is 3, first is 31 - 1 = 30 and
  // last is 35 + 1 = 36; segment 30 spans -40 to -8.
  int64_t first, last;
  if (forward) {
    first = FloorDiv(-reach - start, MicroTileSize) - 1;
    last = FloorDiv(extent + reach - start, MicroTileSize) + 1;
  } else {
    first = FloorDiv(start - extent - reach, MicroTileSize) - 1;
    last = FloorDiv(start + reach, MicroTileSize) + 1;
  }
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, n - 1);
  auto round = [](int64_t v) { return SaturateInt((v + 0x7FFF) >> 16); };
  for (int64_t i = first; i <= last; ++i) {
    // Each position comes from i directly, not from a running sum, so skipping to first leaves the
    // remaining boxes unchanged.
    const int64_t fx = (int64_t(x1) << 16) + i * stepX, fy = (int64_t(y1) << 16) + i * stepY;
    TRect r{round(fx), round(fy), round(fx + stepX), round(fy + stepY)};
    InflateArea(r, w, w);
    TileGridAddRect(grid, r, roundToWholeTiles);
  }
}

void TileGridUnion(TMicroTileGrid& dst, const TMicroTileGrid& src, bool roundToWholeTiles) {
  if (src.Tiles.empty() || dst.Tiles.empty()) return;
  const TRect u = src.BoundsUsedTiles;
  if (u.Right < u.Left || u.Bottom < u.Top) return;
  const int rows = std::min(u.Bottom, std::min(src.Rows, dst.Rows));
  const int cols = std::min(u.Right, std::min(src.Columns, dst.Columns));
  for (int y = u.Top; y <= rows; ++y) {
    for (int x = u.Left; x <= cols; ++x) {
      size_t si = size_t(y) * src.Columns + x, di = size_t(y) * dst.Columns + x;
      if (si >= src.Tiles.size() || di >= dst.Tiles.size()) continue;
      if (roundToWholeTiles) {
        if (!TileBoxEmpty(src.Tiles[si])) dst.Tiles[di] = TileBoxFull;
      } else {
        TileBoxUnion(dst.Tiles[di], src.Tiles[si]);
      }
    }
  }
  WidenUsed(dst, u.Left, u.Top, u.Right, u.Bottom);
}

int TileGridToRects(const TMicroTileGrid& grid, TRectList* dstRects, bool countOnly) {
  const TRect u = grid.BoundsUsedTiles;
  if (grid.Tiles.empty() || u.Right < u.Left || u.Bottom < u.Top) return 0;
  const TRect clip = grid.BoundsRect;
  const int cols = grid.Columns, rows = grid.Rows;
  std::vector<TRect> rects;
  // Holds, per tile, the index in rects of the rectangle whose run started in the same column one
  // row up, or -1.
  std::vector<int> map(size_t(cols) * rows, -1);
  const TTileBox* tiles = grid.Tiles.data();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      int i = r * cols + c;
      const TTileBox b = tiles[i];
      if (b == 0) continue;
      TRect n;
      n.Top = ClampInt(r * 32 + TileBoxTop(b), clip.Top, clip.Bottom);
      n.Bottom = ClampInt(r * 32 + TileBoxBottom(b), clip.Top, clip.Bottom);
      n.Left = ClampInt(c * 32 + TileBoxLeft(b), clip.Left, clip.Right);
      const int start = i;
      if (TileBoxRight(b) == 32 && c < cols - 1) {
        // Joins tiles to the right while they touch and share top and bottom; moving c along keeps
        // the joined tiles from being visited again.
        while (c < cols - 1) {
          TTileBox next = tiles[i + 1];
          if (TileBoxTop(next) != TileBoxTop(b) || TileBoxBottom(next) != TileBoxBottom(b) ||
              TileBoxLeft(next) != 0)
            break;
          ++c;
          ++i;
          if (TileBoxRight(next) != 32) break;  // a partial tile ends the run
        }
      }
      n.Right = ClampInt(c * 32 + TileBoxRight(tiles[i]), clip.Left, clip.Right);
      int p = map[start];
      // Same left and right and touching edges: two full rows over columns 0 and 1 give
      // (0,0,64,32), whose Bottom then grows to 64 in place of a second rectangle.
      if (p >= 0 && rects[p].Left == n.Left && rects[p].Right == n.Right &&
          rects[p].Bottom == n.Top) {
        rects[p].Bottom = n.Bottom;
        if (r < rows - 1) map[start + cols] = p;
      } else {
        rects.push_back(n);
        if (r < rows - 1) map[start + cols] = int(rects.size()) - 1;
      }
    }
  }
  // Appends to dstRects without emptying it; with a null list the count is still returned.
  if (!countOnly && dstRects)
    for (const TRect& r : rects) dstRects->Add(r);
  return int(rects.size());
}

}  // namespace bm32
