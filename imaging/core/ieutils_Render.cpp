// Rendering of TIEBitmap: a source rectangle of any pixel format drawn
// stretched into a rectangle of a 24-bit (or 32-bit) destination, with
// transparency, alpha channel, the rendering adjustments, the display range
// of grey formats and a layer blend operation; and resampled drawing.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Blend.h"
#include "imaging/core/ieutils_Convert.h"
#include "imaging/core/ieutils_Lab.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Graphics.h"

namespace imaging {

// Carries the clipped geometry and drawing options from RenderToTIEBitmap to RenderRows. The
// ranges x1..x2 and y1..y2 are inclusive destination coordinates, and rows is indexed by absolute
// destination row, while the tables count from the first visible column or row.
struct TIEBitmap::RenderJob {
  TIEBitmap* dest;
  std::vector<uint8_t*>* rows;
  // Null, like yt, when oneToOne is set, because that path finds its source pixels by plain
  // offsets.
  const int* xt;  // source column of each visible column, from x1 on
  const int* yt;  // source row of each visible row, from y1 on
  int x1, x2, y1, y2;
  int destX, destY, srcX, srcY;
  bool oneToOne;
  // True when both scales are 1.0 in 14-bit fixed point, whatever the pixel format; oneToOne also
  // demands an opaque, unadjusted 24-bit source.
  bool unitSteps;
  int dstStep;
  bool reuseRows;
  int transparency;
  bool useAlpha;
  // Set when the result depends on the pixel already in the destination, through either a
  // transparency below 255 or a usable alpha channel.
  bool alphaRoutine;
  int blendOp;
};

namespace {

inline uint8_t Clamp8(int64_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Restores a bitmap's access mode however the call ends.
struct AccessGuard {
  TIEBitmap* b;
  // Access mode found at construction, put back by the destructor even on an early return or an
  // exception.
  uint8_t keep;
  AccessGuard(TIEBitmap* bitmap, uint8_t mode) : b(bitmap), keep(bitmap->Access) {
    b->Access = mode;
  }
  ~AccessGuard() { b->Access = keep; }
};

// A filtered draw needs the resamplers of the processing library, which
// sets these hooks at the library start-up.
void RequireResampleHooks() {
  // All four hooks are required together, although one draw calls at most two of them.
  if (!IEResampleBitmap24Hook || !IEResampleGray8Hook || !IEResample1BitHook ||
      !IEStretchBWToGrayHook)
    throw platform::EInvalidOperation(
        "Resampled drawing needs the processing library, which is not started");
}

}  // namespace

// Clips both rectangles to the destination, then takes one of two routes. The resampling route
// builds a temporary picture of the final size and calls this method again on it without a filter;
// the direct route builds coordinate tables and lets RenderRows write the pixels. Unsuitable
// destinations and empty rectangles return without drawing.
void TIEBitmap::RenderToTIEBitmap(TIEBitmap* dest, std::vector<uint8_t*>* destRows,
                                  std::vector<int>* xTable, std::vector<int>* yTable,
                                  const platform::TRect* clipRect, int destX, int destY,
                                  int destWidth, int destHeight, int srcX, int srcY, int srcWidth,
                                  int srcHeight, bool enableAlpha, bool reuseRows, int transparency,
                                  int filter, bool freeTables, int blendOp) {
  if (!dest || dest == this) return;
  AccessGuard guard(this, iefbRead);
  const TIEPixelFormat df = dest->GetPixelFormat();
  if (df != ie24RGB && df != ie32RGB) return;
  const int dw = dest->GetWidth(), dh = dest->GetHeight(), w = GetWidth(), h = GetHeight();
  if (destWidth == 0 || destHeight == 0 || srcWidth == 0 || srcHeight == 0) return;
  if (destY > dh - 1 || destX > dw - 1 || w == 0 || h == 0) return;
  // Source pixels per destination pixel, taken before clipping so that cutting the rectangles does
  // not change the scale.
  const double ry = static_cast<double>(srcHeight) / destHeight;
  const double rx = static_cast<double>(srcWidth) / destWidth;
  // The part above the destination is cut from both rectangles. With destY -10, height 100 and
  // srcHeight 50, ry is 0.5: ten destination rows and five source rows go, leaving heights 90 and
  // 45 and srcY moved down by 5.
  if (destY < 0) {
    const int d = -destY, s = static_cast<int>(std::nearbyint(d * ry));
    destY = 0;
    destHeight -= d;
    srcY += s;
    srcHeight -= s;
  }
  if (destX < 0) {
    const int d = -destX, s = static_cast<int>(std::nearbyint(d * rx));
    destX = 0;
    destWidth -= d;
    srcX += s;
    srcWidth -= s;
  }
  // The sum is compared in 64 bits because a large height added to destY could exceed an int. The
  // source loses the matching share, truncated towards zero.
  if (int64_t(destY) + destHeight > dh) {
    const int e = destY + destHeight - dh;
    destHeight = dh - destY;
    srcHeight -= static_cast<int>(e * ry);
  }
  if (int64_t(destX) + destWidth > dw) {
    const int e = destX + destWidth - dw;
    destWidth = dw - destX;
    srcWidth -= static_cast<int>(e * rx);
  }
  // A rectangle lying wholly outside has a negative size by now; clamping turns it into zero,
  // which the test below catches.
  destX = std::clamp(destX, 0, dw - 1);
  destY = std::clamp(destY, 0, dh - 1);
  destWidth = std::clamp(destWidth, 0, dw);
  destHeight = std::clamp(destHeight, 0, dh);
  srcX = std::clamp(srcX, 0, w - 1);
  srcY = std::clamp(srcY, 0, h - 1);
  srcWidth = std::clamp(srcWidth, 0, w);
  srcHeight = std::clamp(srcHeight, 0, h);
  if (destWidth == 0 || destHeight == 0 || srcWidth == 0 || srcHeight == 0) return;
  const TIEPixelFormat sf = GetPixelFormat();

  // ---- Resampling path ----
  const bool project = filter == ieRenderFilterProjectBW || filter == ieRenderFilterProjectWB;
  // Only 24-bit and 1-bit sources are resampled, and only when the clipped sizes differ. Other
  // formats ignore the filter and go on to the direct path.
  if (filter != ieRenderFilterNone && (srcWidth != destWidth || srcHeight != destHeight) &&
      (sf == ie24RGB || sf == ie1g)) {
    RequireResampleHooks();
    const bool alpha = enableAlpha && HasAlphaChannel();
    TIEBitmap resampled;
    resampled.SetLocation(ieMemory);
    // The source rectangle is first copied to a piece of its own, so that the resampler sees
    // nothing outside it. The other branch serves 1-bit sources that are not widened, have no
    // alpha to draw and use no projection filter; it reads straight from this bitmap.
    if (srcWidth < destWidth || sf != ie1g || alpha || project) {
      TIEBitmap piece;
      piece.SetLocation(ieMemory);
      if (!piece.Allocate(srcWidth, srcHeight, sf)) return;
      CopyRectTo(&piece, srcX, srcY, 0, 0, srcWidth, srcHeight);
      if (alpha) {
        CopyAlphaRectTo(&piece, srcX, srcY, 0, 0, srcWidth, srcHeight);
        // The flag must travel with the channel, because the nested render leaves out an alpha
        // channel that is marked full.
        piece.AlphaChannel()->SetFull(AlphaChannel()->Full());
      }
      // The projection filters keep a 1-bit source 1-bit; in the other cases the result is 24-bit.
      const TIEPixelFormat rf = sf == ie1g && project ? ie1g : ie24RGB;
      if (!resampled.Allocate(destWidth, destHeight, rf)) return;
      if (sf == ie1g)
        IEResample1BitHook(&piece, &resampled, filter);
      else
        IEResampleBitmap24Hook(&piece, &resampled, filter);
      if (alpha) {
        IEResampleGray8Hook(piece.AlphaChannel(), resampled.AlphaChannel(), filter);
        resampled.AlphaChannel()->SetFull(piece.AlphaChannel()->Full());
      }
    } else {
      if (!resampled.Allocate(destWidth, destHeight, ie24RGB)) return;
      IEStretchBWToGrayHook(this, srcX, srcY, &resampled, srcY + srcHeight - 1,
                            srcX + srcWidth - 1);
    }
    // Offsets, Adjust and Contrast move to the temporary picture, so the nested render applies
    // them once, to the resampled pixels.
    std::memcpy(resampled.ChannelOffsets, ChannelOffsets, sizeof ChannelOffsets);
    resampled.Adjust = Adjust;
    resampled.Contrast = Contrast;
    // No tables are passed, since the caller's would hold columns and rows of this bitmap and not
    // of the temporary one. The clip rectangle is in destination coordinates and stays valid. With
    // no filter the nested call cannot come back to this branch.
    resampled.RenderToTIEBitmap(dest, destRows, nullptr, nullptr, clipRect, destX, destY, destWidth,
                                destHeight, 0, 0, destWidth, destHeight, enableAlpha, false,
                                transparency, ieRenderFilterNone, true, blendOp);
    return;
  }

  // ---- Direct path ----
  std::vector<uint8_t*> ownRows;
  // The caller's row pointers are used only if there is exactly one per destination row; otherwise
  // the list is built here.
  std::vector<uint8_t*>* rows =
      destRows && static_cast<int>(destRows->size()) == dh ? destRows : &ownRows;
  const bool fileDest = dest->Location() == ieFile;
  if (rows == &ownRows) {
    ownRows.resize(dh);
    // Rows of a file destination are taken with GetRow and must each be given back with FreeRow,
    // so both later exits do this when the list is our own.
    for (int y = 0; y < dh; ++y) ownRows[y] = fileDest ? dest->GetRow(y) : dest->GetScanline(y);
  }
  // These fixed-point steps only serve to recognise a scale of 1, where 16384 stands for 1.0.
  // Truncation lets a tiny difference pass: 100001 source columns over 100000 give 16384.16, which
  // counts as 1. The tables below use the exact ratios.
  const int64_t ystep = static_cast<int64_t>(ry * 16384), xstep = static_cast<int64_t>(rx * 16384);
  const int lastRow = std::min(destY + destHeight - 1, dh - 1);
  const int lastCol = std::min(destX + destWidth - 1, dw - 1);
  platform::TRect clip =
      clipRect ? *clipRect : platform::Rect(-2147483646, -2147483646, 2147483646, 2147483646);
  // Right and Bottom of the clip rectangle are treated as inclusive, like lastCol and lastRow.
  int x1 = std::clamp(std::max(clip.Left, destX), 0, dw - 1);
  int x2 = std::clamp(std::min(clip.Right, lastCol), 0, dw - 1);
  int y1 = std::clamp(std::max(clip.Top, destY), 0, dh - 1);
  int y2 = std::clamp(std::min(clip.Bottom, lastRow), 0, dh - 1);
  if (x2 < x1 || y2 < y1) {
    if (fileDest && rows == &ownRows)
      for (int y = 0; y < dh; ++y) dest->FreeRow(y);
    return;
  }
  const bool useAlpha = enableAlpha && HasAlphaChannel() && !AlphaChannel()->Full();
  // Each condition rules out something that would alter a pixel or its position, since the fast
  // path copies bytes unchanged and builds no tables.
  const bool fast = xstep == 16384 && ystep == 16384 && sf == ie24RGB && transparency >= 255 &&
                    !useAlpha && !Adjust && Contrast == 0 && blendOp == 0 && BlackValue == 0 &&
                    WhiteValue == 0;
  std::vector<int> ownX, ownY;
  const int* xt = nullptr;
  const int* yt = nullptr;
  const bool hadX = xTable && !xTable->empty(), hadY = yTable && !yTable->empty();
  if (!fast) {
    // A kept table starts at the first visible column, so it fits only a call with the same x1,
    // position and scale. Its entries are used as they are, apart from the bounds check on the
    // last ones.
    if (hadX) {
      xt = xTable->data();
      // Tables kept from another picture: drop the columns beyond this one.
      x2 = std::min(x2, x1 + static_cast<int>(xTable->size()) - 1);
      while (x2 >= x1 && xt[x2 - x1] >= w) --x2;
    } else {
      ownX.resize(x2 - x1 + 1);
      // With destX 10, rx 2 and srcX 5, column 13 reads source column 3 * 2 + 5 = 11. The clamp
      // keeps rounding and oversized rectangles inside the bitmap.
      for (int x = x1; x <= x2; ++x)
        ownX[x - x1] = std::clamp(static_cast<int>((x - destX) * rx + srcX), 0, w - 1);
      xt = ownX.data();
    }
    if (hadY) {
      yt = yTable->data();
      y2 = std::min(y2, y1 + static_cast<int>(yTable->size()) - 1);
      while (y2 >= y1 && yt[y2 - y1] >= h) --y2;
    } else {
      ownY.resize(y2 - y1 + 1);
      for (int y = y1; y <= y2; ++y)
        ownY[y - y1] = std::clamp(static_cast<int>((y - destY) * ry + srcY), 0, h - 1);
      yt = ownY.data();
    }
  }
  // The values are matched to the fields by position, so their order must follow the declaration
  // of RenderJob.
  RenderJob job{dest,
                rows,
                xt,
                yt,
                x1,
                x2,
                y1,
                y2,
                destX,
                destY,
                srcX,
                srcY,
                fast,
                xstep == 16384 && ystep == 16384,
                df == ie32RGB ? 4 : 3,
                reuseRows,
                transparency,
                useAlpha,
                transparency < 255 || useAlpha,
                blendOp};
  // Trimming a kept table can leave no columns; the row range is then emptied as well, so
  // RenderRows does not compute a span length from reversed bounds.
  if (x2 < x1 || y2 < y1) job.y2 = job.y1 - 1;
  try {
    RenderRows(job);
  } catch (const std::exception&) {
    // A drawing error leaves what was drawn so far.
  }
  if (fileDest && rows == &ownRows)
    for (int y = 0; y < dh; ++y) dest->FreeRow(y);
  // With freeTables false, newly built tables go to the caller for the next draw, while tables
  // that were passed in filled stay as they are. Rows of a file destination are not handed over,
  // as they have just been released.
  if (!freeTables) {
    if (rows == &ownRows && destRows && !fileDest) *destRows = ownRows;
    if (xTable && !hadX && !ownX.empty()) xTable->swap(ownX);
    if (yTable && !hadY && !ownY.empty()) yTable->swap(ownY);
  }
  UnmapScanline();
}

// Produces each visible row by the cheapest way that gives the right result: a span copy, a repeat
// of the previous row, a copy through the column table, or the general loop. That loop converts a
// pixel to 8-bit colour, adjusts it, then stores, blends or mixes it.
void TIEBitmap::RenderRows(RenderJob& j) {
  const TIEPixelFormat sf = GetPixelFormat();
  const int st = j.dstStep;
  // The 1:1 opaque 24-bit case copies row spans.
  if (j.oneToOne) {
    for (int y = j.y1; y <= j.y2; ++y) {
      // Both coordinates map by a constant offset: with destY 10 and srcY 3, destination row 12
      // reads source row 5.
      const uint8_t* s = GetScanline(y + j.srcY - j.destY);
      uint8_t* d = (*j.rows)[y];
      if (!s || !d) continue;
      const uint8_t* sp = s + (j.x1 + j.srcX - j.destX) * 3;
      if (st == 3) {
        std::memcpy(d + j.x1 * 3, sp, static_cast<size_t>(j.x2 - j.x1 + 1) * 3);
      } else {
        // Only three of the four bytes are written, so the fourth byte of a 32-bit destination
        // keeps its value.
        for (int x = j.x1; x <= j.x2; ++x, sp += 3) std::memcpy(d + x * 4, sp, 3);
      }
    }
    return;
  }
  const bool range = WhiteValue != BlackValue;
  // Contrast as a factor scaled by 65536. Contrast 10 gives 2.0, or 131072; contrast -25 gives 1 -
  // 5 / 10 = 0.5, or 32768.
  const int64_t K = Contrast >= 0 ? static_cast<int64_t>(65536 * (1 + Contrast / 10.0))
                                  : static_cast<int64_t>(65536 * (1 - std::sqrt(-Contrast) / 10.0));
  const double k48 = Contrast >= 0 ? 1 + Contrast / 10.0 : 1 - std::sqrt(-Contrast) / 10.0;
  const bool colourFormat = sf == ie24RGB || sf == ie32RGB || sf == ieRGB48;
  // Adjustments apply to the 24-, 32- and 48-bit colour formats only. With contrast 0 and zero
  // offsets the arithmetic returns the values unchanged.
  const bool adjust = colourFormat && (Adjust || Contrast != 0 || j.blendOp != 0 ||
                                       (sf == ie24RGB && range) || (sf == ie32RGB && j.unitSteps));
  const int lo = static_cast<int>(BlackValue), hi = static_cast<int>(WhiteValue);
  const double span = WhiteValue - BlackValue;
  // Stretches the display range to 0..255: with black 50 and white 150, a value of 100 gives 127.
  // If white is below black, the negative span inverts the picture. Must be called only when range
  // is true, since equal limits would divide by zero.
  auto rangeOf = [&](int v) {
    return static_cast<uint8_t>(std::clamp(
        (std::clamp(v, std::min(lo, hi), std::max(lo, hi)) - lo) / span * 255, 0.0, 255.0));
  };
  const TRGB* pal = GetPaletteBuffer();
  if (sf == ie8p && !pal) return;
  // A finished row may be repeated only if its pixels do not depend on what lay beneath them or on
  // the row number, which BlendPixel receives. This excludes transparency and adjusted drawing.
  const bool reuse = j.reuseRows && !j.alphaRoutine && !adjust &&
                     (sf == ie1g || sf == ie32RGB || (sf == ie24RGB && !range));
  TIEBitmap* alpha = j.useAlpha ? AlphaChannel() : nullptr;
  int prevSrc = -1, prevY = -1;
  for (int y = j.y1; y <= j.y2; ++y) {
    const int sy = j.yt[y - j.y1];
    uint8_t* drow = (*j.rows)[y];
    if (!drow) continue;
    // When enlarging three times, three destination rows share a source row: the first is
    // computed, the next two are copied from it. prevY is set only for rows actually written, so
    // its pointer is not null.
    if (reuse && sy == prevSrc && prevY >= 0) {
      std::memcpy(drow + j.x1 * st, (*j.rows)[prevY] + j.x1 * st,
                  static_cast<size_t>(j.x2 - j.x1 + 1) * st);
      continue;
    }
    // The alpha row is taken before the scanline, so any exit from this iteration has to free it,
    // as the null check below does.
    const uint8_t* arow = alpha ? alpha->GetRow(sy) : nullptr;
    const uint8_t* s = GetScanline(sy);
    if (!s) {
      if (alpha) alpha->FreeRow(sy);
      continue;
    }
    if (sf == ie24RGB && !adjust && !range && !j.alphaRoutine) {
      // A zoomed view's plain picture: a copy through the column table,
      // kept apart from the general loop so that it stays a tight loop.
      const int* xt = j.xt - j.x1;
      uint8_t* d = drow + j.x1 * st;
      for (int x = j.x1; x <= j.x2; ++x, d += st) {
        const uint8_t* p = s + xt[x] * 3;
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
      }
      prevSrc = sy;
      prevY = y;
      continue;
    }
    for (int x = j.x1; x <= j.x2; ++x) {
      const int sx = j.xt[x - j.x1];
      TRGB c;
      switch (sf) {
        case ie24RGB:
          // Pixels are stored blue first, and TRGB has the same order.
          c = TRGB{s[sx * 3], s[sx * 3 + 1], s[sx * 3 + 2]};
          break;
        case ie32RGB:
          c = TRGB{s[sx * 4], s[sx * 4 + 1], s[sx * 4 + 2]};
          break;
        case ie1g: {
          const uint8_t v = GetBit(s, sx) ? 255 : 0;
          c = TRGB{v, v, v};
          break;
        }
        case ie8g: {
          const uint8_t v = range ? rangeOf(s[sx]) : s[sx];
          c = TRGB{v, v, v};
          break;
        }
        case ie8p:
          c = pal[s[sx]];
          break;
        case ie16g: {
          uint16_t v;
          // Copied through memcpy because the row is a byte buffer with no promised alignment for
          // wider types. Without a display range the high byte becomes the grey: 40000 gives 156.
          std::memcpy(&v, s + sx * 2, 2);
          const uint8_t g = range ? rangeOf(v) : static_cast<uint8_t>(v >> 8);
          c = TRGB{g, g, g};
          break;
        }
        case ie32f: {
          float v;
          std::memcpy(&v, s + sx * 4, 4);
          // NaN becomes black here because clamping would let it through, and converting it to an
          // integer is undefined.
          double f = std::isnan(v) ? 0.0 : static_cast<double>(v);
          if (range) {
            f = (std::clamp(f, std::min(BlackValue, WhiteValue), std::max(BlackValue, WhiteValue)) -
                 BlackValue) /
                span;
          }
          const uint8_t g = static_cast<uint8_t>(std::clamp(f * 255, 0.0, 255.0));
          c = TRGB{g, g, g};
          break;
        }
        case ieCMYK: {
          TCMYK k;
          std::memcpy(&k, s + sx * 4, 4);
          CMYKToRGBProc(k, c);
          break;
        }
        case ieCIELab: {
          TCIELab lab;
          std::memcpy(&lab, s + sx * 3, 3);
          c = CIELabToRGB(lab);
          break;
        }
        case ieRGB48: {
          uint16_t v[3];
          std::memcpy(v, s + sx * 6, 6);
          if (adjust) {
            // Contrast pivots on the 16-bit midpoint. With k48 at 2, 40000 becomes 7232 * 2 +
            // 32768 = 47232, and the shift gives 184. Offsets are added in 16-bit units, so 256 of
            // them move the result by one step at neutral contrast.
            auto a48 = [&](int w16, int off) {
              return Clamp8(static_cast<int64_t>((w16 + off - 32768) * k48 + 32768) >> 8);
            };
            c = TRGB{a48(v[2], ChannelOffsets[2]), a48(v[1], ChannelOffsets[1]),
                     a48(v[0], ChannelOffsets[0])};
          } else {
            c = TRGB{static_cast<uint8_t>(v[2] >> 8), static_cast<uint8_t>(v[1] >> 8),
                     static_cast<uint8_t>(v[0] >> 8)};
          }
          break;
        }
        default:
          c = TRGB{};
          break;
      }
      uint8_t* d = drow + x * st;
      TRGB* dp = reinterpret_cast<TRGB*>(d);
      if (adjust) {
        // 48-bit pixels were adjusted at full depth during conversion; doing it again here would
        // apply offset and contrast twice.
        if (sf != ieRGB48) {
          // The offset is added first, so contrast scales it too, and 128 is the fixed point. With
          // K 131072 and no offset, 100 becomes -28 * 2 + 128 = 72.
          c.r = Clamp8(K * (c.r + ChannelOffsets[0] - 128) / 65536 + 128);
          c.g = Clamp8(K * (c.g + ChannelOffsets[1] - 128) / 65536 + 128);
          c.b = Clamp8(K * (c.b + ChannelOffsets[2] - 128) / 65536 + 128);
          if (sf == ie24RGB && range && !j.alphaRoutine)
            c = TRGB{rangeOf(c.b), rangeOf(c.g), rangeOf(c.r)};
        }
        if (!j.alphaRoutine) {
          BlendPixel(&c, dp, j.blendOp, y);
          continue;
        }
        // The layer operation works on a copy of the destination pixel, so that the mix below can
        // weigh its result against the untouched original.
        TRGB mixed = *dp;
        BlendPixel(&c, &mixed, j.blendOp, y);
        c = mixed;
      } else if (sf == ie24RGB && range && !j.alphaRoutine) {
        c = TRGB{rangeOf(c.b), rangeOf(c.g), rangeOf(c.r)};
      }
      if (!j.alphaRoutine) {
        std::memcpy(d, &c, 3);
        continue;
      }
      // The lower of the global transparency and the pixel's alpha wins. With t 128, a destination
      // of 100 and a colour of 200 give 100 + (12800 >> 8) = 150; with t 0 the destination stays
      // as it is.
      const int t = std::min(j.transparency, arow ? static_cast<int>(arow[sx]) : j.transparency);
      d[0] = static_cast<uint8_t>(d[0] + ((t * (c.b - d[0])) >> 8));
      d[1] = static_cast<uint8_t>(d[1] + ((t * (c.g - d[1])) >> 8));
      d[2] = static_cast<uint8_t>(d[2] + ((t * (c.r - d[2])) >> 8));
    }
    if (alpha) alpha->FreeRow(sy);
    prevSrc = sy;
    prevY = y;
  }
}

// Draws with the alpha channel enabled, without a clip rectangle, and keeps no tables afterwards.
void TIEBitmap::DrawToTIEBitmap(TIEBitmap* dest, int destX, int destY, int destWidth,
                                int destHeight, int srcX, int srcY, int srcWidth, int srcHeight,
                                int transparency, int filter, int blendOp) {
  RenderToTIEBitmap(dest, nullptr, nullptr, nullptr, nullptr, destX, destY, destWidth, destHeight,
                    srcX, srcY, srcWidth, srcHeight, true, false, transparency, filter, true,
                    blendOp);
}

// Wraps the platform bitmap in a temporary TIEBitmap for the length of the call, so both kinds of
// destination share one renderer and its format checks.
void TIEBitmap::RenderToTBitmap(platform::TBitmap* dest, std::vector<uint8_t*>* destRows,
                                std::vector<int>* xTable, std::vector<int>* yTable,
                                const platform::TRect* clipRect, int destX, int destY,
                                int destWidth, int destHeight, int srcX, int srcY, int srcWidth,
                                int srcHeight, bool enableAlpha, bool reuseRows, int transparency,
                                int filter, bool freeTables, int blendOp) {
  if (!dest) return;
  TIEBitmap wrapped;
  wrapped.AttachTBitmap(dest, false);
  RenderToTIEBitmap(&wrapped, destRows, xTable, yTable, clipRect, destX, destY, destWidth,
                    destHeight, srcX, srcY, srcWidth, srcHeight, enableAlpha, reuseRows,
                    transparency, filter, freeTables, blendOp);
}

void TIEBitmap::DrawToTBitmap(platform::TBitmap* dest, int destX, int destY, int destWidth,
                              int destHeight, int srcX, int srcY, int srcWidth, int srcHeight,
                              int transparency, int filter, int blendOp) {
  RenderToTBitmap(dest, nullptr, nullptr, nullptr, nullptr, destX, destY, destWidth, destHeight,
                  srcX, srcY, srcWidth, srcHeight, true, false, transparency, filter, true,
                  blendOp);
}

// Copies pixels and alpha into the destination instead of mixing them with what is there; opacity
// only limits the alpha that is written. With a filter and differing sizes it resamples into a
// temporary picture and calls itself on that at equal size.
void TIEBitmap::ResampleRectTo(TIEBitmap* dest, int destX, int destY, int destWidth, int destHeight,
                               int srcX, int srcY, int srcWidth, int srcHeight, int filter,
                               int opacity) {
  if (!dest || dest == this) return;
  const TIEPixelFormat sf = GetPixelFormat();
  const bool project = filter == ieRenderFilterProjectBW || filter == ieRenderFilterProjectWB;
  if (filter != ieRenderFilterNone && (destWidth != srcWidth || destHeight != srcHeight) &&
      srcWidth > 0 && srcHeight > 0 && destWidth > 0 && destHeight > 0) {
    RequireResampleHooks();
    TIEBitmap out;
    out.SetLocation(ieMemory);
    if (destWidth > srcWidth || sf != ie1g || HasAlphaChannel()) {
      TIEBitmap piece;
      piece.SetLocation(ieMemory);
      if (!piece.Allocate(srcWidth, srcHeight, sf)) return;
      CopyRectTo(&piece, srcX, srcY, 0, 0, srcWidth, srcHeight);
      if (HasAlphaChannel()) {
        CopyAlphaRectTo(&piece, srcX, srcY, 0, 0, srcWidth, srcHeight);
        piece.AlphaChannel()->SetFull(AlphaChannel()->Full());
      }
      if (!out.Allocate(destWidth, destHeight, sf == ie1g && project ? ie1g : ie24RGB)) return;
      if (sf == ie1g)
        IEResample1BitHook(&piece, &out, filter);
      else
        IEResampleBitmap24Hook(&piece, &out, filter);
      // Colour and alpha are resampled separately, and the Full flag follows, because the second
      // pass uses it to choose between copying the alpha and filling it.
      if (piece.HasAlphaChannel()) {
        IEResampleGray8Hook(piece.AlphaChannel(), out.AlphaChannel(), filter);
        out.AlphaChannel()->SetFull(piece.AlphaChannel()->Full());
      }
    } else {
      if (!out.Allocate(destWidth, destHeight, ie24RGB)) return;
      IEStretchBWToGrayHook(this, srcX, srcY, &out, srcY + srcHeight - 1, srcX + srcWidth - 1);
    }
    out.ResampleRectTo(dest, destX, destY, destWidth, destHeight, 0, 0, destWidth, destHeight,
                       ieRenderFilterNone, opacity);
    return;
  }
  if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return;
  const int w = GetWidth(), h = GetHeight();
  if (w == 0 || h == 0) return;
  // Here the fixed-point step does the mapping itself. For 100 columns drawn over 300 it is 5461,
  // and the last column, 299, gives 1632839 >> 14 = 99.
  const int64_t xstep = static_cast<int64_t>(double(srcWidth) / destWidth * 16384);
  const int64_t ystep = static_cast<int64_t>(double(srcHeight) / destHeight * 16384);
  // Clipping needs no shift of srcX or srcY, because sxOf and syOf measure from the unclipped
  // destX and destY.
  const int x1 = std::max(destX, 0), y1 = std::max(destY, 0);
  const int x2 = std::min(destX + destWidth, dest->Width()) - 1;
  const int y2 = std::min(destY + destHeight, dest->Height()) - 1;
  if (x2 < x1 || y2 < y1) return;
  auto sxOf = [&](int x) {
    return std::clamp(int(srcX + (((x - destX) * xstep) >> 14)), 0, w - 1);
  };
  auto syOf = [&](int y) {
    return std::clamp(int(srcY + (((y - destY) * ystep) >> 14)), 0, h - 1);
  };
  // Alpha: the source's (limited to Opacity), or Opacity itself.
  TIEBitmap* da = dest->GetAlphaChannel();
  if (da) {
    if (HasAlphaChannel() && !AlphaChannel()->Full()) {
      TIEBitmap* sa = AlphaChannel();
      for (int y = y1; y <= y2; ++y) {
        const uint8_t* s = sa->GetRow(syOf(y));
        uint8_t* d = da->GetRow(y);
        // With opacity 128, a source alpha of 200 is written as 128 and one of 90 stays 90.
        for (int x = x1; x <= x2; ++x)
          d[x] = static_cast<uint8_t>(std::min<int>(s[sxOf(x)], opacity));
        da->FreeRow(y);
        sa->FreeRow(syOf(y));
      }
      // The flag has to be cleared, since RenderToTIEBitmap skips a channel marked full and would
      // ignore the values just written.
      da->SetFull(false);
    } else {
      da->FillRect(x1, y1, x2, y2, opacity);
      // Filling with 255 cannot make a full channel partial, so the flag is left alone in that
      // case.
      if (opacity != 255) da->SetFull(false);
    }
  }
  const TIEPixelFormat df = dest->GetPixelFormat();
  if ((sf != ie1g && sf != ie24RGB) || df != ie24RGB) return;
  // The access mode is switched by hand here, so a return added before the restoring line would
  // have to put it back too.
  const uint8_t keep = Access;
  Access = iefbRead;
  for (int y = y1; y <= y2; ++y) {
    const uint8_t* s = GetScanline(syOf(y));
    uint8_t* d = dest->GetRow(y);
    // A missing source or destination row skips the pixels, but the loop still reaches FreeRow.
    for (int x = x1; x <= x2 && s && d; ++x) {
      const int sx = sxOf(x);
      if (sf == ie1g)
        std::memset(d + x * 3, GetBit(s, sx) ? 255 : 0, 3);
      else
        std::memcpy(d + x * 3, s + sx * 3, 3);
    }
    dest->FreeRow(y);
  }
  Access = keep;
  UnmapScanline();
}

}  // namespace imaging
