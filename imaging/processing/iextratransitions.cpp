/*
 * Paints single frames of picture transitions and keeps the table that pairs each effect's name
 * with its painter. BuildTable enters the names, registers the painters defined here and then lets
 * the region and band units add theirs; Effect builds the table once and looks entries up. A
 * painter usually turns the progress into pixel extents through ProgressExtent, then draws pieces
 * of the target with the small copy and stretch helpers. Canvas areas that a painter does not draw
 * keep their content, so a frame can depend on what was there before.
 */
#include "imaging/processing/iextratransitions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "imaging/processing/iextratransitions_p.h"

namespace imaging {
namespace transitions {

void Stretch(TCanvas& c, const QImage& img, int sx, int sy, int sw, int sh, int dx, int dy, int dw,
             int dh) {
  // Painters pass extents straight from the progress, so an empty side at progress 0 is normal and
  // draws nothing. The destination may reach beyond the canvas; the zooming kinds of Expand count
  // on the overhang being cut off.
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  CanvasPainter p(c);
  if (p) p->drawImage(QRect(dx, dy, dw, dh), img, QRect(sx, sy, sw, sh));
}

void CopyTo(TCanvas& c, const QImage& img, int sx, int sy, int w, int h, int dx, int dy) {
  // This test is needed for correct output: Qt reads a source width or height of 0 or less as "to
  // the edge of the image", so an empty extent would otherwise draw the whole rest of the picture.
  if (w <= 0 || h <= 0) return;
  CanvasPainter p(c);
  if (p) p->drawImage(QPoint(dx, dy), img, QRect(sx, sy, w, h));
}

void CopyPart(TCanvas& c, const QImage& img, int x, int y, int w, int h) {
  CopyTo(c, img, x, y, w, h, x, y);
}

void DrawAt(TCanvas& c, const QImage& img, int x, int y) {
  CanvasPainter p(c);
  if (p) p->drawImage(QPoint(x, y), img);
}

void ClipCopy(TCanvas& c, const QImage& img, const std::optional<QRegion>& region) {
  CanvasPainter p(c);
  if (!p) return;
  // No region means no clipping, so nullopt draws the whole image and not nothing. A region that
  // exists but is empty is a different case.
  if (region) p->setClipRegion(*region);
  p->drawImage(QPoint(0, 0), img);
}

QImage CanvasImage(TCanvas& c) {
  // The canvas is flushed before its bitmap is read. A canvas without a bitmap gives a null image.
  c.Flush();
  return c.Bitmap() ? c.Bitmap()->ToImage() : QImage();
}

namespace {

// The position is the effect's index: BuildTable registers painters under the same numbers, and
// the painter templates switch on them as Kind. A name inserted in the middle would shift the
// later ones away from their painters.
const char* const kNames[kEffectCount] = {
    "Cross Fade",
    "Fade Out",
    "Fade In",
    "Fade Out then In",
    "Wipe Left to Right",
    "Wipe Left to Right 2",
    "Wipe Right to Left",
    "Wipe Right to Left 2",
    "Wipe Top to Bottom",
    "Wipe Top to Bottom 2",
    "Wipe Bottom to Top",
    "Wipe Bottom to Top 2",
    "Slide from Top Left",
    "Slide from Top Right",
    "Slide from Bottom Left",
    "Slide from Bottom Right",
    "Push Left to Right",
    "Slide Out Left to Right",
    "Push Right to Left",
    "Slide Out Right to Left",
    "Push Top to Bottom",
    "Slide Out Top to Bottom",
    "Push Bottom to Top",
    "Slide Out Bottom to Top",
    "Random Points",
    "Random Boxes",
    "Wipe Out from Center",
    "Wipe In to Center",
    "Expand Out from Center",
    "Expand In to Center",
    "Expand from Left",
    "Expand from Right",
    "Expand from Top",
    "Expand from Bottom",
    "Expand from Top Left",
    "Expand from Top Right",
    "Expand from Bottom Left",
    "Expand from Bottom Right",
    "Expand in from Left",
    "Expand in from Right",
    "Expand in from Top",
    "Expand in from Bottom",
    "Expand in to Vertical Center",
    "Expand in to Horizon",
    "Expand in from Sides",
    "Expand in from Top and Bottom",
    "Expand out from Horizon",
    "Expand out from Vertical Center",
    "Wipe from Top Left",
    "Wipe from Top Right",
    "Wipe from Bottom Left",
    "Wipe from Bottom Right",
    "Wipe in from Top and Bottom",
    "Wipe from Horizon",
    "Wipe in from Sides",
    "Wipe out from Vertical Center",
    "Build up from Left",
    "Build up from Right",
    "Build up from Top",
    "Build up from Bottom",
    "Unroll from Left",
    "Unroll from Right",
    "Unroll from Top",
    "Unroll from Bottom",
    "Slide in from Left",
    "Slide in from Right",
    "Slide in from Top",
    "Slide in from Bottom",
    "Shrink to Top Left",
    "Shrink to Top Right",
    "Shrink to Bottom Left",
    "Shrink to Bottom Right",
    "Shrink to Center",
    "Quarters Wipe in to Center",
    "Quarters Expand to Center",
    "Quarters Slide in to Center",
    "Curved Wipe from Left",
    "Curved Wipe from Right",
    "Curved Wipe from Top",
    "Curved Wipe from Bottom",
    "Curved Wipe from Top Left",
    "Curved Wipe from Top Right",
    "Curved Wipe from Bottom Left",
    "Curved Wipe from Bottom Right",
    "Bars in from Left",
    "Bars in from Right",
    "Bars from Top",
    "Bars from Bottom",
    "Bars Left then Right",
    "Bars Right then Left",
    "Bars Top then Bottom",
    "Bars Bottom then Top",
    "Bars from both Sides",
    "Bars from Top and Bottom",
    "Shredded from Left",
    "Shredded from Right",
    "Shredded from Top",
    "Shredded from Bottom",
    "Shredded from Top and Left",
    "Shredded from Top and Right",
    "Shredded from Bottom and Left",
    "Shredded from Bottom and Right",
    "Shredded from Horizon and Left",
    "Shredded from Horizon and Right",
    "Shredded from Top and Vertical Center",
    "Shredded from Bottom and Vertical Center",
    "Shredded from Center",
    "Shredded to Center",
    "Shredded in to Horizon",
    "Shredded in to Vertical Center",
    "Shredded out from Horizon",
    "Shredded out from Vertical Center",
    "Expanding Rectangles",
    "Expanding Triangles",
    "Expanding Circles",
    "Expanding Diamonds",
    "Circular Wipe from Center",
    "Circular Wipe to Center",
    "Crisscross Wipe from Top Left",
    "Crisscross Wipe from Top Right",
    "Crisscross Wipe from Bottom Left",
    "Crisscross Wipe from Bottom Right",
    "Crisscross Wipe Bounce from Top Left",
    "Crisscross Wipe Bounce from Top Right",
    "Crisscross Wipe Bounce from Bottom Left",
    "Crisscross Wipe Bounce from Bottom Right",
    "Crisscross Wipe from Left Right and Top",
    "Crisscross Wipe from Left Right and Bottom",
    "Crisscross Wipe from Left Top and Bottom",
    "Crisscross Wipe from Top Left Right and Bottom",
    "Crisscross Wipe from Right Top and Bottom",
    "Crisscross Wipe from Bottom Left Top Right",
    "Wipe diagonal from Top Left",
    "Wipe diagonal from Top Right",
    "Wipe diagonal from Bottom Left",
    "Wipe diagonal from Bottom Right",
    "Diagonal Sweep Clockwise",
    "Diagonal Sweep Counter-Clockwise",
    "Sweep Clockwise",
    "Sweep Counter-Clockwise",
    "Starburst Clockwise",
    "Starburst Counter-Clockwise",
    "Rotational Rectangle Clockwise",
    "Rotational Rectangle Counter-Clockwise",
    "Rotational Star Clockwise",
    "Rotational Star Counter-Clockwise",
    "Speckled Wipe from Left",
    "Speckled Wipe from Right",
    "Speckled Wipe from Top",
    "Speckled Wipe from Bottom",
    "Push Left and Slide out",
    "Push Right and Slide out",
    "Push up and Slide out",
    "Push down and Slide out",
    "Push and Squeeze Left",
    "Push and Squeeze Right",
    "Push and Squeeze up",
    "Push and Squeeze down",
    "Horizontal Blinds",
    "Vertical Blinds",
    "Uneven Blinds from Left",
    "Uneven Blinds from Right",
    "Uneven Blinds from Top",
    "Uneven Blinds from Bottom",
    "Rectangles from the Left",
    "Rectangles from the Right",
    "Rectangles from the Top",
    "Rectangles from the Bottom",
    "Spiralling Rectangle Clockwise",
    "Spiralling Rectangle Counter-Clockwise",
    "Arrow Wipe from Left",
    "Arrow Wipe from Right",
    "Arrow Wipe from Top",
    "Arrow Wipe from Bottom",
    "Horizontal Bow Tie Wipe",
    "Vertical Bow Tie Wipe",
    "Diagonal Cross from Center",
    "Diagonal Cross to Center",
    "Zigzag Wipe from Horizon",
    "Zigzag Wipe from Vertical Center",
    "Diamond Wipe from Center",
    "Diamond Wipe to Center",
    "Diamond Wipe In and Out",
    "Triangular Wipe",
    "Random Big Boxes",
    "Page Flip",
    "Page Flip 2",
    "Reverse Page Flip",
    "Reverse Page Flip 2",
    "Zigzag Wipe To Horizon",
    "Zigzag Wipe To Vertical Center",
    "Random Hearts",
    "Random 5 Pointed Stars",
    "Random 6 Pointed Stars",
    "Random Explosions",
    "Expanding Hearts",
    "Expanding 5 Pointed Stars",
    "Expanding 6 Pointed Stars",
    "Expanding Explosions",
    "Expanding Lightning Bolts",
    "Heart Wipe from Center",
    "Heart Wipe to Center",
    "5 Pointed Star Wipe from Center",
    "5 Pointed Star Wipe to Center",
    "6 Pointed Star Wipe from Center",
    "6 Pointed Star Wipe to Center",
    "Explosion Wipe from Center",
    "Explosion Wipe to Center",
    "Cross Wipe from Center",
    "Cross Wipe to Center",
    "Heart Wipe In and Out",
    "5 Pointed Star Wipe In and Out",
    "6 Pointed Star Wipe In and Out",
    "Explosion Wipe In and Out",
};

// Expands: the whole target squeezed into a growing part of the frame.
template <int Kind>
void Expand(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& r, int, int P) {
  // W and H are the frame's size, X and Y the part of it reached so far: a 200 x 100 frame at 25
  // percent gives X = 50, Y = 25.
  int W, H, X, Y;
  ProgressExtent(r, P, W, H, X, Y);
  QImage t = Target.ToImage();
  // Kind is a template argument, so each instantiation runs one fixed case, and a Kind without a
  // case would draw nothing.
  switch (Kind) {
    case 30:
      Stretch(c, t, 0, 0, W, H, 0, 0, X, H);
      break;
    case 31:
      Stretch(c, t, 0, 0, W, H, W - X, 0, X, H);
      break;
    case 32:
      Stretch(c, t, 0, 0, W, H, 0, 0, W, Y);
      break;
    case 33:
      Stretch(c, t, 0, 0, W, H, 0, H - Y, W, Y);
      break;
    case 34:
      Stretch(c, t, 0, 0, W, H, 0, 0, X, Y);
      break;
    case 35:
      Stretch(c, t, 0, 0, W, H, W - X, 0, X, Y);
      break;
    case 36:
      Stretch(c, t, 0, 0, W, H, 0, H - Y, X, Y);
      break;
    case 37:
      Stretch(c, t, 0, 0, W, H, W - X, H - Y, X, Y);
      break;
    // Kinds 38 to 43 and 68 to 72 work the other way round: a small part of the target is enlarged
    // past the frame and shrinks to true size. With W = 100 and X = 25, columns 75 to 100 are
    // drawn over -75 to 100; at X = 100 source and destination agree. The right edge stays fixed
    // here, the left one in kind 39.
    case 38:
      Stretch(c, t, W - X, 0, X, H, X - W, 0, 2 * W - X, H);
      break;
    case 39:
      Stretch(c, t, 0, 0, X, H, 0, 0, 2 * W - X, H);
      break;
    case 40:
      Stretch(c, t, 0, H - Y, W, Y, 0, Y - H, W, 2 * H - Y);
      break;
    case 41:
      Stretch(c, t, 0, 0, W, Y, 0, 0, W, 2 * H - Y);
      break;
    // Zooms about the middle, so the overhang is the same on both sides: with W = 100 and X = 40,
    // columns 30 to 70 cover -60 to 160, both centred on 50.
    case 42:
      Stretch(c, t, (W - X) / 2, 0, X, H, X - W, 0, 3 * W - 2 * X, H);
      break;
    case 43:
      Stretch(c, t, 0, (H - Y) / 2, W, Y, 0, Y - H, W, 3 * H - 2 * Y);
      break;
    // Each half is squeezed against its own side of the frame, and the two meet in the middle when
    // X reaches W.
    case 44:
      Stretch(c, t, 0, 0, W / 2, H, 0, 0, X / 2, H);
      Stretch(c, t, W / 2, 0, W / 2, H, W - X / 2, 0, X / 2, H);
      break;
    case 45:
      Stretch(c, t, 0, 0, W, H / 2, 0, 0, W, Y / 2);
      Stretch(c, t, 0, H / 2, W, H / 2, 0, H - Y / 2, W, Y / 2);
      break;
    case 46:
      Stretch(c, t, 0, 0, W, H, 0, (H - Y) / 2, W, Y);
      break;
    case 47:
      Stretch(c, t, 0, 0, W, H, (W - X) / 2, 0, X, H);
      break;
    // The corner kinds 68 to 71 apply the same overhang to both axes; the corner that stays fixed
    // is the one where source and destination touch the frame's edge.
    case 68:
      Stretch(c, t, 0, 0, X, Y, 0, 0, 2 * W - X, 2 * H - Y);
      break;
    case 69:
      Stretch(c, t, W - X, 0, X, Y, X - W, 0, 2 * W - X, 2 * H - Y);
      break;
    case 70:
      Stretch(c, t, 0, H - Y, X, Y, 0, Y - H, 2 * W - X, 2 * H - Y);
      break;
    case 71:
      Stretch(c, t, W - X, H - Y, X, Y, X - W, Y - H, 2 * W - X, 2 * H - Y);
      break;
    case 72:
      Stretch(c, t, (W - X) / 2, (H - Y) / 2, X, Y, X - W, Y - H, 3 * W - 2 * X, 3 * H - 2 * Y);
      break;
    // Each quarter of the target grows out of its own corner of the frame, until x = w and y = h
    // make the four meet at the centre.
    case 74: {
      int w = W / 2, h = H / 2, x = X / 2, y = Y / 2;
      Stretch(c, t, 0, 0, w, h, 0, 0, x, y);
      Stretch(c, t, 0, h, w, h, 0, H - y, x, y);
      Stretch(c, t, w, h, w, h, W - x, H - y, x, y);
      Stretch(c, t, w, 0, w, h, W - x, 0, x, y);
      break;
    }
  }
}

// Wipes and slides: the target uncovered in place or moved in whole.
template <int Kind>
void Uncover(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& r, int, int P) {
  int W, H, X, Y;
  ProgressExtent(r, P, W, H, X, Y);
  QImage t = Target.ToImage();
  // The wipes use CopyPart, which reads and writes at the same position, so the picture stands
  // still while its visible part grows. The slides use DrawAt or CopyTo with a moving destination.
  switch (Kind) {
    case 48:
      CopyPart(c, t, 0, 0, X, Y);
      break;
    case 49:
      CopyPart(c, t, W - X, 0, X, Y);
      break;
    case 50:
      CopyPart(c, t, 0, H - Y, X, Y);
      break;
    case 51:
      CopyPart(c, t, W - X, H - Y, X, Y);
      break;
    // Two strips of half the extent grow inward from the top and bottom edges.
    case 52:
      CopyPart(c, t, 0, 0, W, Y / 2);
      CopyPart(c, t, 0, H - Y / 2, W, Y / 2);
      break;
    case 53:
      CopyPart(c, t, 0, (H - Y) / 2, W, Y);
      break;
    case 54:
      CopyPart(c, t, 0, 0, X / 2, H);
      CopyPart(c, t, W - X / 2, 0, X / 2, H);
      break;
    case 55:
      CopyPart(c, t, (W - X) / 2, 0, X, H);
      break;
    case 73: {
      int x = X / 2, y = Y / 2;
      CopyPart(c, t, 0, 0, x, y);
      CopyPart(c, t, 0, H - y, x, y);
      CopyPart(c, t, W - x, H - y, x, y);
      CopyPart(c, t, W - x, 0, x, y);
      break;
    }
    // The whole picture is drawn at an offset that runs from -W, just outside the left edge, to 0.
    // Kinds 65 to 67 do the same from the other sides.
    case 64:
      DrawAt(c, t, X - W, 0);
      break;
    case 65:
      DrawAt(c, t, W - X, 0);
      break;
    case 66:
      DrawAt(c, t, 0, Y - H);
      break;
    case 67:
      DrawAt(c, t, 0, H - Y);
      break;
    // Each quarter enters across a different edge: top left from the left, top right from above,
    // bottom right from the right, bottom left from below. At full progress X / 2 equals w and Y /
    // 2 equals h, so each offset ends at the quarter's own place.
    case 75: {
      int w = W / 2, h = H / 2;
      CopyTo(c, t, 0, 0, w, h, X / 2 - w, 0);
      CopyTo(c, t, w, 0, w, h, w, Y / 2 - h);
      CopyTo(c, t, w, h, w, h, W - X / 2, h);
      CopyTo(c, t, 0, h, w, h, 0, H - Y / 2);
      break;
    }
    // The uncovered part is shown in place, and the strip of up to a tenth of the width beside it
    // is smeared over the rest. With W = 200 and X = 50, columns 150 to 200 are copied and 130 to
    // 150 are stretched over 0 to 150. The max shortens the strip once less than a tenth remains.
    case 56: {
      CopyPart(c, t, W - X, 0, X, H);
      int s = std::max(W - X - W / 10, 0);
      Stretch(c, t, s, 0, W - X - s, H, 0, 0, W - X, H);
      break;
    }
    // Mirror image of kind 56: the strip starts at X, and the min keeps it inside the picture near
    // the end.
    case 57: {
      CopyPart(c, t, 0, 0, X, H);
      int n = std::min(W - X, W / 10);
      Stretch(c, t, X, 0, n, H, X, 0, W - X, H);
      break;
    }
    case 58: {
      CopyPart(c, t, 0, H - Y, W, Y);
      int s = std::max(H - Y - H / 10, 0);
      Stretch(c, t, 0, s, W, H - Y - s, 0, 0, W, H - Y);
      break;
    }
    case 59: {
      CopyPart(c, t, 0, 0, W, Y);
      int n = std::min(H - Y, H / 10);
      Stretch(c, t, 0, Y, W, n, 0, Y, W, H - Y);
      break;
    }
  }
}

// The roll's far edge for an uncovered extent x of a side of length n.
int RollEnd(int x, int n) {
  // The roll is half the uncovered extent wide at first, a tenth of the side in the middle and
  // half the remainder at the end, so it grows from nothing and vanishes again. With n = 200, x =
  // 20 gives 30, x = 100 gives 120 and x = 180 gives 190.
  if (x < n / 5) return x + x / 2;
  if (x + n / 5 > n) return x + (n - x) / 2;
  return x + n / 10;
}

int RollStart(int x, int n) {
  // Mirror of RollEnd, equal to n - RollEnd(x, n): d is the edge of the uncovered part, and the
  // roll lies before it. With n = 200 and x = 100, d is 100 and the result 80.
  int d = n - x;
  if (x < n / 5) return d - x / 2;
  if (d < n / 5) return d - d / 2;
  return d - n / 10;
}

// Shows the uncovered part flat and beside it a roll, made by mirroring the equally wide strip of
// the target that lies just beyond the roll. StretchDrawPart skips the roll when it has no width,
// as at progress 0 and 100.
template <int Kind>
void Unroll(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& r, int, int P) {
  int W, H, X, Y;
  ProgressExtent(r, P, W, H, X, Y);
  QImage t = Target.ToImage();
  switch (Kind) {
    // With W = 200 and X = 100, e is 120: columns 120 to 140 are mirrored onto 100 to 120. RollEnd
    // keeps 2 * e - X within W, so the strip does not run off the picture.
    case 60: {
      int e = RollEnd(X, W);
      StretchDrawPart(c, {X, r.Top, e, r.Bottom}, Target, {e, r.Top, 2 * e - X, r.Bottom}, true,
                      false);
      CopyPart(c, t, 0, r.Top, X, r.Bottom - r.Top);
      break;
    }
    // The same from the right: with W = 200 and X = 100, columns 60 to 80 are mirrored onto 80 to
    // 100.
    case 61: {
      int d = W - X, b = RollStart(X, W);
      StretchDrawPart(c, {b, r.Top, d, r.Bottom}, Target, {2 * b - d, r.Top, b, r.Bottom}, true,
                      false);
      CopyPart(c, t, d, r.Top, W - d, r.Bottom - r.Top);
      break;
    }
    case 62: {
      int e = RollEnd(Y, H);
      StretchDrawPart(c, {0, Y, W, e}, Target, {0, e, W, 2 * e - Y}, false, true);
      CopyPart(c, t, 0, 0, W, Y);
      break;
    }
    case 63: {
      int d = H - Y, b = RollStart(Y, H);
      StretchDrawPart(c, {0, b, W, d}, Target, {0, 2 * b - d, W, b}, false, true);
      CopyPart(c, t, 0, d, W, H - d);
      break;
    }
  }
}

// Push-outs move the frame's own previous content, so the old picture
// speeds up as it leaves.
template <int Kind>
void PushOut(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& r, int, int P) {
  int W, H, X, Y;
  ProgressExtent(r, P, W, H, X, Y);
  QImage t = Target.ToImage();
  // Must be taken before the copies below, which overwrite the canvas it comes from. The shift
  // applies to the last frame and not to the original picture: in kind 150, frames with X = 10 and
  // then X = 20 leave the old picture 30 columns off.
  QImage f = CanvasImage(c);
  switch (Kind) {
    case 150:
      CopyTo(c, f, X, 0, W - X, H, 0, 0);
      CopyTo(c, t, 0, 0, X, H, W - X, 0);
      break;
    case 151:
      CopyTo(c, f, 0, 0, W - X, H, X, 0);
      CopyTo(c, t, W - X, 0, X, H, 0, 0);
      break;
    case 152:
      CopyTo(c, f, 0, Y, W, H - Y, 0, 0);
      CopyTo(c, t, 0, 0, W, Y, 0, H - Y);
      break;
    case 153:
      CopyTo(c, f, 0, 0, W, H - Y, 0, Y);
      CopyTo(c, t, 0, H - Y, W, Y, 0, 0);
      break;
    // Kinds 154 to 157 squeeze the previous frame into the remaining space instead of shifting it,
    // so the squeezing also adds up from frame to frame.
    case 154:
      Stretch(c, f, 0, 0, W, H, 0, 0, W - X, H);
      CopyTo(c, t, 0, 0, X, H, W - X, 0);
      break;
    case 155:
      Stretch(c, f, 0, 0, W, H, X, 0, W - X, H);
      CopyTo(c, t, W - X, 0, X, H, 0, 0);
      break;
    case 156:
      Stretch(c, f, 0, 0, W, H, 0, 0, W, H - Y);
      CopyTo(c, t, 0, 0, W, Y, 0, H - Y);
      break;
    case 157:
      Stretch(c, f, 0, 0, W, H, 0, Y, W, H - Y);
      CopyTo(c, t, 0, H - Y, W, Y, 0, 0);
      break;
  }
}

// Turns a page about the fold at the middle, m. Up to 50 percent a half of Source narrows towards
// the fold, over the target's half beneath; after that the target's other half widens from the
// fold. The side the page falls on is not painted during the first phase, so the canvas must
// already show the old picture there.
template <bool Reverse, bool Line>
void PageFlip(TCanvas& c, TBitmap& Source, TBitmap& Target, const TRect& r, int, int P) {
  int W = r.Right - r.Left, H = r.Bottom - r.Top, m = W / 2;
  QImage s = Source.ToImage(), t = Target.ToImage();
  c.Pen().SetColor(platform::clBlack);
  c.Pen().SetWidth(1);
  c.Pen().SetStyle(platform::psSolid);
  int lineX = -1;
  if (!Reverse) {
    CopyPart(c, t, m, 0, m, H);
    if (P <= 50) {
      // With W = 200 the page is 100 wide at P = 0, 50 at P = 25 and 0 at P = 50.
      int w = MulDiv(W, 50 - P, 100);
      Stretch(c, s, m, 0, m, H, m, 0, w, H);
      lineX = m + w;
    } else {
      // Runs from 0 at P = 50 to half of W at P = 100; with W = 200 and P = 75 it is 100 / 2 = 50.
      int w = MulDiv(W, P - 50, 50) / 2;
      Stretch(c, t, 0, 0, m, H, m - w, 0, w, H);
      lineX = m - w;
    }
  } else {
    CopyPart(c, t, 0, 0, m, H);
    if (P <= 50) {
      // The reverse page keeps its right edge on the fold, so its left edge x moves from 0 to the
      // middle.
      int x = MulDiv(W, P, 100);
      Stretch(c, s, 0, 0, m, H, x, 0, m - x, H);
      lineX = x;
    } else {
      int w = MulDiv(W, P - 50, 50) / 2;
      Stretch(c, t, m, 0, m, H, m, 0, w, H);
      lineX = m + w;
    }
  }
  // lineX is the page's moving edge in each branch; drawn last, the line lies over both pictures.
  if (Line) {
    c.MoveTo(lineX, 0);
    c.LineTo(lineX, H);
  }
}

}  // namespace

// Filled in by the units of the region and band painters.
void AddRegionPainters(std::array<TEffect, kEffectCount>& table);
void AddBandPainters(std::array<TEffect, kEffectCount>& table);

}  // namespace transitions

using namespace transitions;

namespace {

std::array<TEffect, kEffectCount> BuildTable() {
  std::array<TEffect, kEffectCount> t{};
  // Painters start out null, and an index that nothing below registers stays that way.
  for (int i = 0; i < kEffectCount; ++i) t[i] = {kNames[i], nullptr};
  auto set = [&](int i, TTransitionPainter p) { t[i].Painter = p; };
  set(30, Expand<30>);
  set(31, Expand<31>);
  set(32, Expand<32>);
  set(33, Expand<33>);
  set(34, Expand<34>);
  set(35, Expand<35>);
  set(36, Expand<36>);
  set(37, Expand<37>);
  set(38, Expand<38>);
  set(39, Expand<39>);
  set(40, Expand<40>);
  set(41, Expand<41>);
  set(42, Expand<42>);
  set(43, Expand<43>);
  set(44, Expand<44>);
  set(45, Expand<45>);
  set(46, Expand<46>);
  set(47, Expand<47>);
  set(48, Uncover<48>);
  set(49, Uncover<49>);
  set(50, Uncover<50>);
  set(51, Uncover<51>);
  set(52, Uncover<52>);
  set(53, Uncover<53>);
  set(54, Uncover<54>);
  set(55, Uncover<55>);
  set(56, Uncover<56>);
  set(57, Uncover<57>);
  set(58, Uncover<58>);
  set(59, Uncover<59>);
  set(60, Unroll<60>);
  set(61, Unroll<61>);
  set(62, Unroll<62>);
  set(63, Unroll<63>);
  set(64, Uncover<64>);
  set(65, Uncover<65>);
  set(66, Uncover<66>);
  set(67, Uncover<67>);
  set(68, Expand<68>);
  set(69, Expand<69>);
  set(70, Expand<70>);
  set(71, Expand<71>);
  set(72, Expand<72>);
  set(73, Uncover<73>);
  set(74, Expand<74>);
  set(75, Uncover<75>);
  set(150, PushOut<150>);
  set(151, PushOut<151>);
  set(152, PushOut<152>);
  set(153, PushOut<153>);
  set(154, PushOut<154>);
  set(155, PushOut<155>);
  set(156, PushOut<156>);
  set(157, PushOut<157>);
  set(185, PageFlip<false, false>);
  set(186, PageFlip<false, true>);
  set(187, PageFlip<true, false>);
  set(188, PageFlip<true, true>);
  // Both get the whole table by reference, after the entries above are set, so an index they also
  // use would replace the painter given here.
  AddRegionPainters(t);
  AddBandPainters(t);
  return t;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the reference can be
// kept. An index out of range throws std::out_of_range, a negative one too, since the cast makes
// it huge.
const TEffect& Effect(int Index) {
  static const std::array<TEffect, kEffectCount> table = BuildTable();
  return table.at(static_cast<size_t>(Index));
}

// a * b / c with a 64-bit product, rounded to nearest with halves away from zero: 5 * 1 / 2 gives
// 3, and -5 * 1 / 2 gives -3. The magnitude is rounded first and the sign put back after. A zero
// divisor answers -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  int64_t n = static_cast<int64_t>(a) * b;
  int64_t q = (std::llabs(n) + std::llabs(c) / 2) / std::llabs(c);
  return static_cast<int>(((n < 0) != (c < 0)) ? -q : q);
}

// The longer side follows the progress and the shorter is derived from it, which keeps the frame's
// proportions and brings both to full size at 100. In a 100 x 10 frame the short side is still 0
// at 4 percent and becomes 1 at 5.
void ProgressExtent(const TRect& Rect, int Progress, int& W, int& H, int& XStep, int& YStep) {
  W = Rect.Right - Rect.Left;
  H = Rect.Bottom - Rect.Top;
  if (W >= H) {
    XStep = MulDiv(W, Progress, 100);
    // An empty frame has W = 0 here, and MulDiv would answer -1 as the extent.
    YStep = W ? MulDiv(XStep, H, W) : 0;
  } else {
    YStep = MulDiv(H, Progress, 100);
    XStep = MulDiv(YStep, W, H);
  }
}

void StretchDrawPart(TCanvas& Canvas, TRect Dest, TBitmap& Bitmap, TRect Src, bool MirrorH,
                     bool MirrorV) {
  // Only Src is cut to the bitmap; Dest keeps its size, so a strip that was cut is stretched
  // further to fill it.
  Src.Left = std::max(Src.Left, 0);
  Src.Top = std::max(Src.Top, 0);
  Src.Right = std::min(Src.Right, Bitmap.Width());
  Src.Bottom = std::min(Src.Bottom, Bitmap.Height());
  if (Src.Width() <= 0 || Src.Height() <= 0 || Dest.Width() <= 0 || Dest.Height() <= 0) return;
  QImage part = Bitmap.ToImage().copy(Src.Left, Src.Top, Src.Width(), Src.Height());
  if (MirrorH || MirrorV) part = part.mirrored(MirrorH, MirrorV);
  Stretch(Canvas, part, 0, 0, part.width(), part.height(), Dest.Left, Dest.Top, Dest.Width(),
          Dest.Height());
}

// A pie slice as a polygon: the centre followed by Count + 1 points on the arc. Angles are in
// radians, 0 points right, and larger angles turn clockwise on the screen because y grows
// downward.
std::optional<QRegion> FanRegion(int CX, int CY, int Radius, double StartAngle, double EndAngle,
                                 int Count) {
  // A fan of no points has no angle step: it covers nothing.
  if (Count < 1) return std::nullopt;
  std::vector<TPoint> pts{{CX, CY}};
  long double step = (static_cast<long double>(EndAngle) - StartAngle) / Count;
  // The arc runs to EndAngle itself, so a full turn closes the circle.
  for (int k = 0; k <= Count; ++k) {
    long double a = StartAngle + k * step;
    // The offset is rounded before the centre is added, so the outline has the same shape wherever
    // the centre lies.
    pts.push_back({CX + RoundEven(static_cast<double>(Radius * std::cos(a))),
                   CY + RoundEven(static_cast<double>(Radius * std::sin(a)))});
  }
  return PolygonRegion(pts);
}

// Turns the points in place by Angle radians, clockwise on the screen: a quarter turn about the
// origin takes (10, 0) to (0, 10), below it. Results are rounded to whole pixels, so repeated
// turns of the same list add up errors; start each frame from unturned points.
void RotateRegionPoints(std::vector<TPoint>& Points, int CX, int CY, double Angle) {
  double cs = std::cos(Angle), sn = std::sin(Angle);
  for (TPoint& p : Points) {
    // Both offsets are read before p is replaced, since each new coordinate needs both old ones.
    double dx = p.X - CX, dy = p.Y - CY;
    p = {CX + RoundEven(dx * cs - dy * sn), CY + RoundEven(dx * sn + dy * cs)};
  }
}

}  // namespace imaging
