/*
 * Keeps a selection as a mask of 1 or 8 bits per pixel, in a zeroed buffer whose rows are stored
 * bottom-up. Beside the pixels it holds an inclusive bounding box (X1, Y1, X2, Y2) and the flag
 * Full, and the copying, moving and outlining code relies on that box to limit its work. SetPixel
 * and FillPolygon widen the box as they write, whereas Fill and FillSpan leave it alone, so after
 * these the box has to be set or recomputed with UpdateBoundingBox. CopyBitmap and CopyAlpha
 * transfer image pixels through the mask. The outline and shading code first stretches the mask
 * into a scratch buffer of the target size and then tests pixels there.
 */
#include "imaging/core/iemask.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/core/ieutils_BitRows.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

using platform::TPoint;

TIEMask::TIEMask() = default;

TIEMask::~TIEMask() {
  FreeBits();
}

// The old buffer goes before the arguments are checked, so a rejected size or depth leaves the
// mask without a buffer and with zero dimensions.
void TIEMask::AllocateBits(int width, int height, int bitsPerPixel) {
  FreeBits();
  if (width < 1 || height < 1 || (bitsPerPixel != 1 && bitsPerPixel != 8)) return;
  RowLen = RowLength(width, bitsPerPixel, 32);
  Bits = new uint8_t[static_cast<size_t>(RowLen) * height]();
  Width = width;
  Height = height;
  BitsPerPixel = bitsPerPixel;
  // With these start values the first pixel put through GrowBox sets both ends: for column 5,
  // min(INT_MAX, 5) and max(0, 5) both give 5.
  X1 = Y1 = INT_MAX;
  X2 = Y2 = 0;
  Full = false;
}

// Zeroed dimensions make SetPixel and GetPixel reject every coordinate, and a zero BitsPerPixel
// makes Resize return at once. Calling this twice does no harm, since deleting a null pointer does
// nothing.
void TIEMask::FreeBits() {
  delete[] Bits;
  Bits = nullptr;
  scratch_.clear();
  scratchWidth_ = scratchHeight_ = scratchRowLen_ = 0;
  Width = Height = BitsPerPixel = RowLen = 0;
}

// Keeps the top left part of the picture: row y stays row y, and added rows or columns start out
// clear. A mask without a buffer stays as it is.
void TIEMask::Resize(int newWidth, int newHeight) {
  const int bpp = BitsPerPixel;
  if (newWidth < 1 || newHeight < 1 || bpp == 0) return;
  const int newRowLen = RowLength(newWidth, bpp, 32);
  uint8_t* nb = new uint8_t[static_cast<size_t>(newRowLen) * newHeight]();
  const int rows = std::min(Height, newHeight), n = std::min(RowLen, newRowLen);
  for (int y = 0; y < rows; ++y) {
    // Rows lie bottom-up, so the place of row y depends on the height. Growing from 3 to 5 rows
    // puts row 0 at buffer row 4 instead of 2.
    uint8_t* d = nb + static_cast<int64_t>(newHeight - 1 - y) * newRowLen;
    std::memcpy(d, Scanline(y), n);
    // Columns beyond the new width stay clear, as padding must.
    if (n == newRowLen && newRowLen * 8 / bpp > newWidth) {
      // Old pixels can reach past the new width only if the new row is no longer than the old one;
      // a longer row has its tail zeroed by the allocation. For 10 columns of 1 bit in a 4-byte
      // row, this clears columns 10 to 31.
      for (int x = newWidth; x < newRowLen * 8 / bpp; ++x) {
        if (bpp == 1)
          PutRowBit(d, x, false);
        else
          d[x] = 0;
      }
    }
  }
  // The old buffer must live until here, because Scanline reads it with the old dimensions during
  // the copy.
  delete[] Bits;
  Bits = nb;
  Width = newWidth;
  Height = newHeight;
  RowLen = newRowLen;
  scratch_.clear();
  scratchWidth_ = scratchHeight_ = 0;
  if (!IsEmpty()) {
    // The box is only clamped, not measured again. Columns 50 to 80 in a mask cut to 40 columns
    // become 39 to 39, whether or not a pixel is set there.
    X1 = std::min(X1, newWidth - 1);
    X2 = std::min(X2, newWidth - 1);
    Y1 = std::min(Y1, newHeight - 1);
    Y2 = std::min(Y2, newHeight - 1);
  }
}

void TIEMask::GrowBox(int x, int y) {
  X1 = std::min(X1, x);
  Y1 = std::min(Y1, y);
  X2 = std::max(X2, x);
  Y2 = std::max(Y2, y);
  // The inner max keeps the upper limit from falling below 0 when a dimension is zero, as
  // std::clamp needs ordered limits.
  X1 = std::clamp(X1, 0, std::max(Width - 1, 0));
  Y1 = std::clamp(Y1, 0, std::max(Height - 1, 0));
  X2 = std::clamp(X2, 0, std::max(Width - 1, 0));
  Y2 = std::clamp(Y2, 0, std::max(Height - 1, 0));
}

// While the mask is full, a write keeps it full only when it sets the pixel
// completely (255 for 8 bits, any nonzero value for 1 bit).
void TIEMask::ApplyFullRule(int value) {
  // This can only turn Full off. A mask completed pixel by pixel counts as full only after
  // UpdateFull.
  if (!Full) return;
  Full = BitsPerPixel == 8 ? (value & 255) == 255 : value != 0;
}

// Writing 0 clears the pixel but never shrinks the box, so the box may be larger than the
// selection until UpdateBoundingBox runs.
void TIEMask::SetPixel(int x, int y, int value) {
  if (x < 0 || y < 0 || x >= Width || y >= Height) return;
  if (value != 0) GrowBox(x, y);
  ApplyFullRule(value);
  if (BitsPerPixel == 1)
    PutRowBit(Scanline(y), x, value != 0);
  else
    Scanline(y)[x] = static_cast<uint8_t>(value);
}

int TIEMask::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= Width || y >= Height || !Bits) return 0;
  if (BitsPerPixel == 1) return TestRowBit(Scanline(y), x);
  return Scanline(y)[x];
}

// The value is a byte pattern at both depths: in a 1-bit mask 255 sets every pixel, while 1 sets
// just one pixel in each eight. The box does not change.
void TIEMask::Fill(int value) {
  if (Bits) std::memset(Bits, value & 255, static_cast<size_t>(RowLen) * Height);
  Full = (value & 255) == 255;
}

void TIEMask::Clear() {
  Fill(0);
  X1 = Y1 = INT_MAX;
  X2 = Y2 = 0;
}

// Measures the box from the pixels themselves, which is how it becomes tight again after pixels
// were cleared. With no pixel set, the empty start values remain.
void TIEMask::UpdateBoundingBox() {
  X1 = Y1 = INT_MAX;
  X2 = Y2 = 0;
  for (int y = 0; y < Height; ++y) {
    const uint8_t* row = Scanline(y);
    for (int x = 0; x < Width; ++x) {
      if (BitsPerPixel == 1 && (x & 7) == 0 && row[x >> 3] == 0) {
        // An all-zero byte holds eight clear pixels. The loop's own increment adds the last step,
        // so x goes from 8 to 15 and then to 16.
        x += 7;
        continue;
      }
      const bool set = BitsPerPixel == 1 ? TestRowBit(row, x) != 0 : row[x] != 0;
      if (set) GrowBox(x, y);
    }
  }
}

void TIEMask::UpdateFull() {
  bool full = true;
  for (int y = 0; y < Height && full; ++y) {
    const uint8_t* row = Scanline(y);
    if (BitsPerPixel == 1) {
      // Whole bytes are compared first and the remaining columns bit by bit, so that padding bits
      // do not count. A width of 10 checks one byte and then columns 8 and 9.
      const int whole = Width >> 3;
      for (int i = 0; i < whole && full; ++i) full = row[i] == 0xFF;
      for (int x = whole * 8; x < Width && full; ++x) full = TestRowBit(row, x) != 0;
    } else {
      for (int x = 0; x < Width && full; ++x) full = row[x] == 255;
    }
  }
  Full = full;
}

// Writes columns xStart to xEnd, both included, and returns how many were written, which
// FillPolygon adds up. Columns are cut to the mask, but a row outside it is moved to the nearest
// edge row.
int TIEMask::FillSpan(int value, int xStart, int xEnd, int y) {
  if (!Bits) return 0;
  xStart = std::max(xStart, 0);
  xEnd = std::min(xEnd, Width - 1);
  y = std::clamp(y, 0, Height - 1);
  ApplyFullRule(value);
  if (xEnd < xStart) return 0;
  uint8_t* row = Scanline(y);
  if (BitsPerPixel == 1) {
    // In a 1-bit mask the value 1 sets the pixels and any other value clears them.
    const bool set = value == 1;
    int x = xStart;
    // Single bits lead up to a byte boundary, whole bytes follow, and single bits finish. Columns
    // 3 to 20 become bits 3 to 7, the byte for 8 to 15, and bits 16 to 20.
    for (; x <= xEnd && (x & 7); ++x) PutRowBit(row, x, set);
    for (; x + 7 <= xEnd; x += 8) row[x >> 3] = set ? 0xFF : 0;
    for (; x <= xEnd; ++x) PutRowBit(row, x, set);
  } else {
    std::memset(row + xStart, value & 255, xEnd - xStart + 1);
  }
  return xEnd - xStart + 1;
}

namespace {
// A polygon side during the row scan: x is its column on the current row, ylower the row where it
// ends, dx and dy its extent with dy above 0, and e the rounding error in units of half a column
// divided by dy.
struct Edge {
  int x, ylower, dx, dy, e;
};
}  // namespace

// Scans the polygon row by row, keeping the sides that cross the current row sorted by column and
// filling between pairs of them. The right column and the bottom row of a shape are not painted,
// so corners at 2 and 6 fill 2 to 5.
void TIEMask::FillPolygon(int value, const TPoint* points, int count) {
  if (count < 1 || !Bits) return;
  if (value != 0) {
    for (int i = 0; i < count; ++i) {
      X1 = std::min(X1, points[i].X);
      // One less than the corner, because the fill stops before the right column and the bottom
      // row.
      if (points[i].X > X2) X2 = points[i].X - 1;
      Y1 = std::min(Y1, points[i].Y);
      if (points[i].Y > Y2) Y2 = points[i].Y - 1;
    }
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    X2 = std::min(X2, Width - 1);
    Y2 = std::min(Y2, Height - 1);
  }
  int ymin = INT_MAX, ymax = INT_MIN;
  for (int i = 0; i < count; ++i) {
    ymin = std::min(ymin, points[i].Y);
    ymax = std::max(ymax, points[i].Y);
  }
  // Edge table: one bucket per row, each edge at the head of its upper row.
  std::vector<std::vector<Edge>> buckets(static_cast<size_t>(int64_t(ymax) - ymin + 1));
  for (int i = 0; i < count; ++i) {
    // The modulo joins the last point to the first, so the caller need not repeat the starting
    // point.
    const TPoint a = points[i], b = points[(i + 1) % count];
    // A level side crosses no row, and its zero dy would be a divisor in the step below.
    if (a.Y == b.Y) continue;
    const TPoint up = a.Y < b.Y ? a : b, lo = a.Y < b.Y ? b : a;
    auto& bucket = buckets[up.Y - ymin];
    bucket.insert(bucket.begin(), Edge{up.X, lo.Y, lo.X - up.X, lo.Y - up.Y, 0});
  }
  std::vector<Edge> active;
  int64_t written = 0;
  // Of two sides at the same column, the one leaning further left goes first. The slopes dx/dy are
  // compared by cross-multiplying, which is valid because dy is positive, and 64 bits keep the
  // products from overflowing.
  auto before = [](const Edge& n, const Edge& o) {
    return n.x < o.x || (n.x == o.x && int64_t(n.dy) * o.dx >= int64_t(n.dx) * o.dy);
  };
  for (int y = ymin; y <= ymax; ++y) {
    for (size_t i = 0; i < active.size();) {
      Edge& e = active[i];
      // A side is dropped on its end row before anything is filled. Where one side ends and the
      // next begins, the corner therefore counts once and the pairs stay matched.
      if (e.ylower == y) {
        active.erase(active.begin() + i);
        continue;
      }
      if (e.dx != 0) {
        // Whole columns per row are added directly and the remainder gathers in e; once that
        // exceeds half a column, x moves one more. With dx 3 and dy 4 the successive columns are
        // 0, 1, 1, 2.
        const int q = e.dx / e.dy;
        e.x += q;
        e.e += 2 * e.dx - 2 * q * e.dy;
        if (e.e > e.dy || e.e < -e.dy) {
          if (e.dx <= 0) {
            e.x -= 1;
            e.e += 2 * e.dy;
          } else {
            e.x += 1;
            e.e -= 2 * e.dy;
          }
        }
      }
      ++i;
    }
    // Edges of a self-crossing polygon change places; the pairs must follow.
    std::stable_sort(active.begin(), active.end(),
                     [](const Edge& a, const Edge& b) { return a.x < b.x; });
    // New sides join after the others have been stepped, so each begins on its upper row at its
    // unmoved corner column.
    for (const Edge& n : buckets[y - ymin]) {
      auto it = active.begin();
      while (it != active.end() && !before(n, *it)) ++it;
      active.insert(it, n);
    }
    // Rows outside the mask are skipped: FillSpan would fold them onto the
    // first or last row.
    if (y < 0 || y >= Height) continue;
    // Pairing gives the even-odd rule: the area between crossings one and two is inside, between
    // two and three outside.
    for (size_t i = 0; i + 1 < active.size(); i += 2) {
      const int x1 = active[i].x, x2 = active[i + 1].x;
      if (x2 - 1 >= x1) written += FillSpan(value, x1, x2 - 1, y);
    }
  }
  if (written == 0) {
    X1 = Y1 = INT_MAX;
    X2 = Y2 = 0;
  }
}

// Takes several polygons in one list, separated by points whose X is 1048575; the Y of such a
// point is ignored. Each polygon is filled by itself, so overlapping ones do not cancel out, and
// empty runs are skipped.
void TIEMask::FillPolygons(int value, const TPoint* points, int count) {
  int start = 0;
  for (int i = 0; i <= count; ++i) {
    if (i == count || points[i].X == 1048575) {
      if (i > start) FillPolygon(value, points + start, i - start);
      start = i + 1;
    }
  }
  // Single spans can only clear Full, so whether the polygons together cover the mask has to be
  // measured at the end.
  UpdateFull();
}

// Moves the pixels within the box. With cutOutside, whatever leaves the mask is lost; otherwise dx
// and dy are shortened until the box fits, and the caller gets back the offsets really used.
void TIEMask::Translate(int& dx, int& dy, bool cutOutside) {
  if (IsEmpty()) UpdateBoundingBox();
  if (IsEmpty() || !Bits) return;
  if (cutOutside) {
    if (X1 + dx < 0) X1 += -(X1 + dx);
    // The box is trimmed before the move. In a mask 100 wide with box columns 10 to 60 and dx 50,
    // X2 becomes 49, and columns 10 to 49 land on 60 to 99.
    if (X2 + dx >= Width) X2 = Width - 1 - dx;
    if (Y1 + dy < 0) Y1 += -(Y1 + dy);
    if (Y2 + dy >= Height) Y2 = Height - 1 - dy;
  } else {
    if (X1 + dx < 0) dx = -X1;
    // With the same numbers but without cutting, dx shrinks from 50 to 39 so that column 60 lands
    // on 99.
    if (X2 + dx >= Width) dx = Width - 1 - X2;
    if (Y1 + dy < 0) dy = -Y1;
    if (Y2 + dy >= Height) dy = Height - 1 - Y2;
  }
  if (dx == 0 && dy == 0) return;
  const size_t size = static_cast<size_t>(RowLen) * Height;
  if (BitsPerPixel == 1) {
    // A cut that removes the whole box leaves its ends crossed, which would give a width or height
    // below 1 for the temporary buffer.
    if (X2 < X1 || Y2 < Y1) {
      Clear();
      return;
    }
    const int w = X2 - X1 + 1, h = Y2 - Y1 + 1;
    const int tl = (w + 7) / 8;
    // Old and new places may overlap, so the box is saved first, packed from bit 0 and top-down,
    // and the mask cleared before it is written back.
    std::vector<uint8_t> tmp(static_cast<size_t>(tl) * h);
    for (int y = 0; y < h; ++y)
      CopyBitRun(tmp.data() + static_cast<size_t>(y) * tl, Scanline(Y1 + y), 0, RowLen, w, X1);
    std::memset(Bits, 0, size);
    for (int y = 0; y < h; ++y)
      CopyBitRun(Scanline(Y1 + dy + y), tmp.data() + static_cast<size_t>(y) * tl, X1 + dx, tl, w,
                 0);
  } else {
    std::vector<uint8_t> tmp(Bits, Bits + size);
    std::memset(Bits, 0, size);
    for (int y = Y1; y <= Y2; ++y) {
      // The saved copy is bottom-up like the mask itself, so its rows are found by the same
      // reckoning.
      const uint8_t* s = tmp.data() + static_cast<int64_t>(Height - 1 - y) * RowLen;
      const int ny = y + dy;
      if (ny < 0 || ny >= Height) continue;
      uint8_t* d = Scanline(ny);
      for (int x = X1; x <= X2; ++x) {
        const int nx = x + dx;
        if (nx >= 0 && nx < Width) d[nx] = s[x];
      }
    }
  }
  X1 = std::clamp(X1 + dx, 0, Width - 1);
  X2 = std::clamp(X2 + dx, 0, Width - 1);
  Y1 = std::clamp(Y1 + dy, 0, Height - 1);
  Y2 = std::clamp(Y2 + dy, 0, Height - 1);
}

namespace {

int CopyPixelBytes(TIEPixelFormat f) {
  switch (f) {
    case ie8g:
    case ie8p:
      return 1;
    case ie16g:
      return 2;
    case ie24RGB:
    case ieCIELab:
      return 3;
    case ie32f:
    case ieCMYK:
      return 4;
    case ieRGB48:
      return 6;
    default:
      // Zero means the pixels cannot be moved as whole bytes; CopyBitmap handles ie1g through its
      // separate bit path.
      return 0;
  }
}

// The copied range and the offsets shared by CopyBitmap and CopyAlpha.
struct CopyRange {
  // The range is inclusive and in mask coordinates. Subtracting sx, sy or dx, dy turns a mask
  // position into one in the source or the destination.
  int x1, y1, x2, y2, sx, sy, dx, dy;
};

// A bitmap placed at the box has its pixel (0, 0) at the box corner, otherwise at the mask corner.
// With box columns 10 to 19 and a 5-pixel-wide source at the box, the range is 10 to 14 and the
// source columns are 0 to 4. False means there is nothing to copy.
bool MakeRange(const TIEMask& m, TIEBitmap* dest, TIEBitmap* source, bool destAtBox,
               bool sourceAtBox, CopyRange& r) {
  if (m.IsEmpty() || !m.Bits) return false;
  r.x1 = m.X1;
  r.y1 = m.Y1;
  r.x2 = m.X2;
  r.y2 = m.Y2;
  if (sourceAtBox) {
    r.x2 = m.X1 + std::min({m.X2 - m.X1, source->Width() - 1, dest->Width() - 1});
    r.y2 = m.Y1 + std::min({m.Y2 - m.Y1, source->Height() - 1, dest->Height() - 1});
  }
  r.sx = sourceAtBox ? m.X1 : 0;
  r.sy = sourceAtBox ? m.Y1 : 0;
  r.dx = destAtBox ? m.X1 : 0;
  r.dy = destAtBox ? m.Y1 : 0;
  // Pixels that fall outside either bitmap are not copied.
  r.x1 = std::max({r.x1, r.sx, r.dx});
  r.y1 = std::max({r.y1, r.sy, r.dy});
  r.x2 = std::min({r.x2, source->Width() - 1 + r.sx, dest->Width() - 1 + r.dx, m.Width - 1});
  r.y2 = std::min({r.y2, source->Height() - 1 + r.sy, dest->Height() - 1 + r.dy, m.Height - 1});
  return r.x2 >= r.x1 && r.y2 >= r.y1;
}

}  // namespace

void TIEMask::CopyBitmap(TIEBitmap* dest, TIEBitmap* source, bool destAtBoxOrigin,
                         bool sourceAtBoxOrigin, bool withAlpha) {
  CopyRange r;
  if (dest && source && MakeRange(*this, dest, source, destAtBoxOrigin, sourceAtBoxOrigin, r)) {
    const TIEPixelFormat f = source->PixelFormat();
    const bool same = f == dest->PixelFormat();
    const int bpp = same ? CopyPixelBytes(f) : 0;
    const bool bits = same && f == ie1g;
    const bool blend8 = BitsPerPixel == 8 && same && (f == ie24RGB || f == ie8g || f == ie8p);
    // Colours are copied only between equal formats. A 1-bit mask moves whole pixels, an 8-bit
    // mask blends the three listed formats, and for ie1g any nonzero mask value copies the bit.
    // Other combinations leave the colours alone, though the alpha step may still run.
    if ((BitsPerPixel == 1 && (bpp > 0 || bits)) || blend8 || (BitsPerPixel == 8 && bits)) {
      for (int y = r.y1; y <= r.y2; ++y) {
        const uint8_t* m = Scanline(y);
        uint8_t* d = dest->GetRow(y - r.dy);
        const uint8_t* s = source->GetRow(y - r.sy);
        for (int x = r.x1; x <= r.x2; ++x) {
          const int mv = BitsPerPixel == 1 ? TestRowBit(m, x) : m[x];
          if (mv == 0) continue;
          const int xs = x - r.sx, xd = x - r.dx;
          if (bits) {
            PutRowBit(d, xd, TestRowBit(s, xs) != 0);
          } else if (BitsPerPixel == 1) {
            std::memcpy(d + xd * bpp, s + xs * bpp, bpp);
          } else {
            for (int c = 0; c < bpp; ++c) {
              const int dv = d[xd * bpp + c], sv = s[xs * bpp + c];
              // Floor division, also for negative differences.
              const int t = (sv - dv) * mv;
              // The shift divides by 256. From 200 towards 100 at mask value 128 the change is
              // -12800 >> 8 = -50, giving 150; at mask value 255, going from 0 to 255 ends at 254.
              d[xd * bpp + c] = static_cast<uint8_t>(dv + (t >> 8));
            }
          }
        }
        source->FreeRow(y - r.sy);
        dest->FreeRow(y - r.dy);
      }
    }
  }
  if (withAlpha) CopyAlpha(dest, source, destAtBoxOrigin, sourceAtBoxOrigin);
}

void TIEMask::CopyAlpha(TIEBitmap* dest, TIEBitmap* source, bool destAtBoxOrigin,
                        bool sourceAtBoxOrigin) {
  CopyRange r;
  if (!dest || !source || !MakeRange(*this, dest, source, destAtBoxOrigin, sourceAtBoxOrigin, r))
    return;
  // A source without an alpha channel counts as opaque, 255 everywhere.
  TIEBitmap* sa = source->HasAlphaChannel() ? source->AlphaChannel() : nullptr;
  TIEBitmap* da = dest->AlphaChannel();
  if (!da) return;
  for (int y = r.y1; y <= r.y2; ++y) {
    const uint8_t* m = Scanline(y);
    uint8_t* d = da->GetRow(y - r.dy);
    const uint8_t* s = sa ? sa->GetRow(y - r.sy) : nullptr;
    for (int x = r.x1; x <= r.x2; ++x) {
      const int av = s ? s[x - r.sx] : 255;
      const int mv = BitsPerPixel == 1 ? (TestRowBit(m, x) ? 255 : 0) : m[x];
      // The lower of source alpha and mask value wins: 200 under mask 128 gives 128, under 255 it
      // stays 200. Unselected pixels inside the range become 0 rather than keeping their old
      // alpha.
      d[x - r.dx] = static_cast<uint8_t>(mv == 0 ? 0 : std::min(av, mv));
    }
    if (sa) sa->FreeRow(y - r.sy);
    da->FreeRow(y - r.dy);
  }
  // Values below 255 may have been written, so the channel can no longer count as full.
  da->SetFull(false);
}

// ---- Drawing ----

void TIEMask::StretchRows(int bpp, uint8_t* dest, int dstWidth, int dstHeight, int xSrc, int ySrc,
                          int srcWidth, int srcHeight, const uint8_t* maskBits, int maskWidth,
                          int maskHeight, int x1, int y1, int x2, int y2) {
  if (dstWidth <= 0 || dstHeight <= 0) return;
  const int drl = RowLength(dstWidth, bpp, 32);
  const int mrl = RowLength(maskWidth, bpp, 32);
  // Everything is cleared first, so pixels outside the stretched box read as unselected and the
  // 1-bit loop needs to write only set bits.
  std::memset(dest, 0, static_cast<size_t>(drl) * dstHeight);
  if (srcWidth <= 0 || srcHeight <= 0 || !maskBits || maskWidth < 1 || maskHeight < 1) return;
  // Steps are fixed-point numbers with 14 fraction bits. Stretching 100 columns to 200 gives 8192,
  // so target column 5 reads source column (5 * 8192) >> 14 = 2.
  const int64_t xstep = static_cast<int64_t>(double(srcWidth) / dstWidth * 16384);
  const int64_t ystep = static_cast<int64_t>(double(srcHeight) / dstHeight * 16384);
  // Only the target area the box maps to is visited. Box columns 10 to 19 at double size give 20
  // to 40, where the extra column allows for rounding.
  const int cf = std::max(static_cast<int>(int64_t(x1 - xSrc) * dstWidth / srcWidth), 0);
  const int cl =
      std::min(static_cast<int>(int64_t(x2 - xSrc + 1) * dstWidth / srcWidth), dstWidth - 1);
  const int rf = std::max(static_cast<int>(int64_t(y1 - ySrc) * dstHeight / srcHeight), 0);
  const int rl =
      std::min(static_cast<int>(int64_t(y2 - ySrc + 1) * dstHeight / srcHeight), dstHeight - 1);
  if (cl < cf || rl < rf) return;
  for (int r = rf; r <= rl; ++r) {
    const int my = std::clamp(static_cast<int>(ySrc + ((r * ystep) >> 14)), 0, maskHeight - 1);
    const uint8_t* s = maskBits + static_cast<int64_t>(maskHeight - 1 - my) * mrl;
    uint8_t* d = dest + static_cast<int64_t>(dstHeight - 1 - r) * drl;
    for (int c = cf; c <= cl; ++c) {
      const int mx = std::clamp(static_cast<int>(xSrc + ((c * xstep) >> 14)), 0, maskWidth - 1);
      if (bpp == 1) {
        if (TestRowBit(s, mx)) PutRowBit(d, c, true);
      } else {
        d[c] = s[mx];
      }
    }
  }
}

void TIEMask::PrepareScratch(int dstWidth, int dstHeight, int xSrc, int ySrc, int srcWidth,
                             int srcHeight) {
  // A buffer of the right size is reused, but the mask is stretched anew on each call, so changed
  // pixels always show. FreeBits empties the scratch, so a new depth also gets a new row length.
  if (dstWidth != scratchWidth_ || dstHeight != scratchHeight_ || scratch_.empty()) {
    scratchRowLen_ = RowLength(dstWidth, BitsPerPixel, 32);
    scratch_.assign(static_cast<size_t>(scratchRowLen_) * dstHeight, 0);
    scratchWidth_ = dstWidth;
    scratchHeight_ = dstHeight;
  }
  StretchRows(BitsPerPixel, scratch_.data(), dstWidth, dstHeight, xSrc, ySrc, srcWidth, srcHeight,
              Bits, Width, Height, X1, Y1, X2, Y2);
}

// Does no range check; c and r must lie within the prepared size.
bool TIEMask::ScratchBit(int c, int r) const {
  const uint8_t* row =
      scratch_.data() + static_cast<int64_t>(scratchHeight_ - 1 - r) * scratchRowLen_;
  return BitsPerPixel == 1 ? TestRowBit(row, c) != 0 : row[c] != 0;
}

void TIEMask::StretchDraw(platform::TCanvas& canvas, int xDst, int yDst, int dstWidth,
                          int dstHeight, int xSrc, int ySrc, int srcWidth, int srcHeight) {
  if (IsEmpty() || BitsPerPixel != 1 || srcWidth < 1 || srcHeight < 1) return;
  // The selected pixels invert what lies below: a white-on-black picture of
  // the mask rectangle drawn with the XOR copy mode.
  const int x0 = std::max(xSrc, 0), y0 = std::max(ySrc, 0);
  // Parts of the source rectangle beyond the mask stay black, and XOR with black leaves the canvas
  // unchanged there.
  const int x1 = std::min(xSrc + srcWidth, Width), y1 = std::min(ySrc + srcHeight, Height);
  QImage img(srcWidth, srcHeight, QImage::Format_RGB32);
  img.fill(0xFF000000u);
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = Scanline(y);
    auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y - ySrc));
    for (int x = x0; x < x1; ++x)
      if (TestRowBit(row, x)) line[x - xSrc] = 0xFFFFFFFFu;
  }
  const auto keep = canvas.CopyMode();
  canvas.SetCopyMode(platform::cmSrcInvert);
  canvas.DrawImage(platform::Rect(xDst, yDst, xDst + dstWidth, yDst + dstHeight), img);
  canvas.SetCopyMode(keep);
}

// Draws each selected pixel that has an unselected one among its eight neighbours, in dashes that
// shift along as the caller changes phase. Only the stretched area of the box is searched.
void TIEMask::DrawOutline(platform::TCanvas& canvas, int xDst, int yDst, int dstWidth,
                          int dstHeight, int xSrc, int ySrc, int srcWidth, int srcHeight, int phase,
                          platform::TColor color1, platform::TColor color2,
                          platform::TRect* outRect) {
  if (dstWidth < 1 || dstHeight < 1 || IsEmpty() || srcWidth < 1 || srcHeight < 1) return;
  PrepareScratch(dstWidth, dstHeight, xSrc, ySrc, srcWidth, srcHeight);
  // At least 1, as the steps are divisors below: one source column spread over 20000 would
  // otherwise round down to 0.
  const int64_t xstep = std::max<int64_t>(int64_t(double(srcWidth) / dstWidth * 16384), 1);
  const int64_t ystep = std::max<int64_t>(int64_t(double(srcHeight) / dstHeight * 16384), 1);
  const int cf = std::max(static_cast<int>((int64_t(X1 - xSrc) << 14) / xstep), 0);
  const int cl =
      std::min(static_cast<int>((int64_t(X2 - xSrc + 1) << 14) / xstep + 1), dstWidth - 1);
  const int rf = std::max(static_cast<int>((int64_t(Y1 - ySrc) << 14) / ystep), 0);
  const int rl =
      std::min(static_cast<int>((int64_t(Y2 - ySrc + 1) << 14) / ystep + 1), dstHeight - 1);
  // Optional, and left untouched when the checks at the top end the call early.
  if (outRect)
    *outRect = platform::Rect(xDst + cf + 1, yDst + rf + 1, xDst + cl - 1, yDst + rl - 1);
  canvas.Pen().SetStyle(platform::psSolid);
  canvas.Pen().SetMode(platform::pmCopy);
  for (int r = rf; r <= rl; ++r) {
    for (int c = cf; c <= cl; ++c) {
      if (!ScratchBit(c, r)) continue;
      const int mcol = static_cast<int>((c * xstep) >> 14) + xSrc;
      const int mrow = static_cast<int>((r * ystep) >> 14) + ySrc;
      bool edge;
      // On the rim of the view a neighbour is missing, so the box decides instead. If X1 lies left
      // of the first visible column, the selection continues out of sight and no line is drawn
      // there.
      if (c == 0)
        edge = mcol <= X1;
      else if (c == cl)
        edge = mcol >= X2 || srcWidth == Width;
      else if (r == 0)
        edge = mrow <= Y1;
      else if (r == rl)
        edge = mrow >= Y2 || srcHeight == Height;
      else {
        edge = false;
        for (int yy = std::max(r - 1, 0); yy <= std::min(r + 1, dstHeight - 1) && !edge; ++yy)
          for (int xx = c - 1; xx <= c + 1 && !edge; ++xx)
            edge = xx < 0 || xx >= dstWidth || !ScratchBit(xx, yy);
      }
      if (!edge) continue;
      const int px = xDst + c, py = yDst + r;
      // The pattern repeats every eight steps of px + py: with phase 0, sums 0 to 3 take color2
      // and 4 to 7 take color1.
      canvas.SetPixel(px, py, ((px + py + phase) & 7) < 4 ? color2 : color1);
    }
  }
}

void TIEMask::ShadeOutside(platform::TBitmap& bitmap, int xDst, int yDst, int dstWidth,
                           int dstHeight, int xSrc, int ySrc, int srcWidth, int srcHeight,
                           int transparency, platform::TColor color) {
  // The shared routine writes three bytes per pixel, so a bitmap in another format is left
  // unchanged.
  if (bitmap.PixelFormat() != platform::pf24bit) return;
  ShadeOutsideRows([&](int y) { return bitmap.ScanLine(y); }, bitmap.Width(), bitmap.Height(), xDst,
                   yDst, dstWidth, dstHeight, xSrc, ySrc, srcWidth, srcHeight, transparency, color);
}

void TIEMask::ShadeOutside(TIEBitmap& bitmap, int xDst, int yDst, int dstWidth, int dstHeight,
                           int xSrc, int ySrc, int srcWidth, int srcHeight, int transparency,
                           platform::TColor color) {
  if (bitmap.PixelFormat() != ie24RGB) return;
  ShadeOutsideRows([&](int y) { return bitmap.GetScanline(y); }, bitmap.Width(), bitmap.Height(),
                   xDst, yDst, dstWidth, dstHeight, xSrc, ySrc, srcWidth, srcHeight, transparency,
                   color);
}

void TIEMask::ShadeOutsideRows(const std::function<uint8_t*(int)>& rowOf, int bitmapWidth,
                               int bitmapHeight, int xDst, int yDst, int dstWidth, int dstHeight,
                               int xSrc, int ySrc, int srcWidth, int srcHeight, int transparency,
                               platform::TColor color) {
  if (dstWidth < 1 || dstHeight < 1 || IsEmpty() || srcWidth < 1 || srcHeight < 1) return;
  if (yDst < 0) {
    const int h = static_cast<int>(std::nearbyint(double(yDst) * srcHeight / dstHeight));
    dstHeight -= yDst;
    srcHeight -= h;
    ySrc -= h;
    yDst = 0;
  }
  if (xDst < 0) {
    const int w = static_cast<int>(std::nearbyint(double(xDst) * srcWidth / dstWidth));
    dstWidth -= xDst;
    srcWidth -= w;
    xSrc -= w;
    xDst = 0;
  }
  PrepareScratch(dstWidth, dstHeight, xSrc, ySrc, srcWidth, srcHeight);
  const int64_t xstep = std::max<int64_t>(int64_t(double(srcWidth) / dstWidth * 16384), 1);
  const int64_t ystep = std::max<int64_t>(int64_t(double(srcHeight) / dstHeight * 16384), 1);
  // The range covers the whole mask, not just the box, because the unselected pixels are the ones
  // to shade. With ySrc -10 at double size the first 20 rows lie above the mask and stay
  // untouched.
  const int rf = std::max(static_cast<int>((int64_t(-ySrc) << 14) / ystep), 0);
  const int rl = std::min({static_cast<int>((int64_t(Height - ySrc) << 14) / ystep + 1),
                           dstHeight - 1, bitmapHeight - 1});
  const int cf = std::max(static_cast<int>((int64_t(-xSrc) << 14) / xstep), 0);
  const int cl = std::min(
      {static_cast<int>((int64_t(Width - xSrc) << 14) / xstep + 1), dstWidth - 1, bitmapWidth - 1});
  const platform::TColor rgb = platform::ColorToRGB(color);
  // Blue, green, red is the byte order in which the rows receive the colour.
  const uint8_t cc[3] = {platform::GetBValue(rgb), platform::GetGValue(rgb),
                         platform::GetRValue(rgb)};
  // At 255 the colour replaces the pixel and at 0 the pixel stays; at 128, black over 200 gives
  // 99. The value -1 chooses the pattern below, which does not use this weight.
  const double w = transparency / 255.0;
  for (int r = rf; r <= rl; ++r) {
    const int by = yDst + r;
    if (by >= bitmapHeight) break;
    uint8_t* row = rowOf(by);
    for (int c = cf; c <= cl; ++c) {
      const int bx = xDst + c;
      if (bx >= bitmapWidth) break;
      if (ScratchBit(c, r)) continue;
      uint8_t* p = row + bx * 3;
      if (transparency == -1) {
        // Paints every second pixel like a chessboard, counted from the target corner and not from
        // the bitmap's.
        if (((c + r) & 1) == 0) std::memcpy(p, cc, 3);
      } else {
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(w * cc[k] + (1 - w) * p[k]);
      }
    }
  }
}

}  // namespace imaging
