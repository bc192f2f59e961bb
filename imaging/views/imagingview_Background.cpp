/*
 * Paints the backdrop behind an image straight into the rows of a 24-bit bitmap.
 * DrawViewBackground wraps the target in a Surface, which cuts the area to the bitmap once, then
 * runs one painter chosen by style and last blends the wallpaper over the result. Patterns are
 * anchored to the area, the image or the bitmap, not to the clip rectangle, so clipping hides part
 * of a pattern without shifting it.
 */
#include "imaging/views/imagingview_Background.h"

#include <algorithm>
#include <cmath>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_p.h"

namespace imaging {

namespace {

TRGB ToRGB(platform::TColor c) {
  TRGB p;
  viewsdetail::ColorParts(c, p.r, p.g, p.b);
  return p;
}

// Braced TRGB values list blue, green, red, here and below. Inverting works on an int, and the
// cast keeps its low eight bits, which is 255 minus the value: 176 becomes 79.
TRGB Complement(TRGB c) {
  return TRGB{static_cast<uint8_t>(~c.b), static_cast<uint8_t>(~c.g), static_cast<uint8_t>(~c.r)};
}

// Clipped pixel access to a bitmap it does not own. Rows are read as TRGB with no format test, so
// the caller has to make sure of 24-bit pixels. Get alone has no bounds test and needs a point
// inside Clip().
class Surface {
 public:
  Surface(TIEBitmap* t, const platform::TRect& area) : t_(t) {
    clip_ = platform::TRect{std::max(area.Left, 0), std::max(area.Top, 0),
                            std::min(area.Right, t->Width()), std::min(area.Bottom, t->Height())};
  }
  bool Inside(int x, int y) const {
    return x >= clip_.Left && x < clip_.Right && y >= clip_.Top && y < clip_.Bottom;
  }
  void Set(int x, int y, TRGB c) {
    if (Inside(x, y)) reinterpret_cast<TRGB*>(t_->GetScanline(y))[x] = c;
  }
  TRGB Get(int x, int y) { return reinterpret_cast<TRGB*>(t_->GetScanline(y))[x]; }
  void Fill(const platform::TRect& r, TRGB c) {
    const int x1 = std::max(r.Left, clip_.Left), x2 = std::min(r.Right, clip_.Right);
    const int y1 = std::max(r.Top, clip_.Top), y2 = std::min(r.Bottom, clip_.Bottom);
    for (int y = y1; y < y2; ++y) {
      TRGB* row = reinterpret_cast<TRGB*>(t_->GetScanline(y));
      // If the rectangle misses the clip sideways, x2 can be less than x1; taking the larger makes
      // the run empty.
      std::fill(row + x1, row + std::max(x1, x2), c);
    }
  }
  // Last point excluded, as the platform draws lines.
  void Line(int x1, int y1, int x2, int y2, TRGB c) {
    viewsdetail::WalkLine(x1, y1, x2, y2, [&](int x, int y) { Set(x, y, c); });
  }
  // Darkens by Amount (0..255) of black.
  void Darken(int x, int y, int amount) {
    if (!Inside(x, y)) return;
    TRGB& p = reinterpret_cast<TRGB*>(t_->GetScanline(y))[x];
    // Each channel keeps (255 - amount) / 255 of its value, rounded down: amount 110 turns 255
    // into 145.
    p.r = static_cast<uint8_t>(p.r * (255 - amount) / 255);
    p.g = static_cast<uint8_t>(p.g * (255 - amount) / 255);
    p.b = static_cast<uint8_t>(p.b * (255 - amount) / 255);
  }
  const platform::TRect& Clip() const { return clip_; }

 private:
  TIEBitmap* t_;
  platform::TRect clip_;
};

// Coordinates are those of the bitmap, so neighbouring areas share one hatch grid. A negative x -
// y works too, as only a zero remainder is tested: x 2, y 10 gives -8 and lies on a line.
bool Hatched(uint8_t style, int x, int y) {
  switch (style) {
    case iebsHorizontal:
      return y % 8 == 0;
    case iebsVertical:
      return x % 8 == 0;
    case iebsFDiagonal:
      return (x - y) % 8 == 0;
    case iebsBDiagonal:
      return (x + y) % 8 == 0;
    case iebsCross:
      return x % 8 == 0 || y % 8 == 0;
    case iebsDiagCross:
      return (x - y) % 8 == 0 || (x + y) % 8 == 0;
    default:
      return true;
  }
}

// The parity of column plus row picks the colour. With size 16, the point 20 right and 5 down of
// the corner is in column 1, row 0, so it takes the complement.
void Chessboard(Surface& s, const platform::TRect& area, int size, TRGB first) {
  if (size < 1) size = 1;
  const TRGB second = Complement(first);
  const platform::TRect& c = s.Clip();
  const int x1 = std::max(area.Left, c.Left), x2 = std::min(area.Right, c.Right);
  const int y1 = std::max(area.Top, c.Top), y2 = std::min(area.Bottom, c.Bottom);
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x)
      s.Set(x, y, (((x - area.Left) / size + (y - area.Top) / size) & 1) ? second : first);
}

// A shadow falling off over Width pixels outside the image's right and
// bottom edges.
void ShadowStrips(Surface& s, const platform::TRect& img, int width) {
  // This strip also takes the corner below the image, while the second loop stops at the right
  // edge, so no pixel is darkened twice.
  for (int y = img.Top + 3; y < img.Bottom + width; ++y)
    for (int x = img.Right; x < img.Right + width; ++x) {
      // Below the bottom edge the rows passed add to the distance, which fades the corner. With
      // width 5, distance 0 darkens by 110 and distance 4 by 13, from 110 * exp(-16 / 7.5).
      const double d = x - img.Right + std::max(0, y - img.Bottom + 1);
      s.Darken(x, y, static_cast<int>(110 * std::exp(-(d * d) / (width * 1.5))));
    }
  for (int y = img.Bottom; y < img.Bottom + width; ++y)
    for (int x = img.Left + 3; x < img.Right; ++x) {
      const double d = y - img.Bottom;
      s.Darken(x, y, static_cast<int>(110 * std::exp(-(d * d) / (width * 1.5))));
    }
}

// The library's soft shadow around the image: drawn on white beside it,
// and what it keeps of the white is what the background keeps.
void SoftShadow(Surface& s, const platform::TRect& img) {
  constexpr int kMargin = 5;
  const platform::TRect& c = s.Clip();
  const platform::TRect around{
      std::max(img.Left - kMargin, c.Left), std::max(img.Top - kMargin, c.Top),
      std::min(img.Right + kMargin, c.Right), std::min(img.Bottom + kMargin, c.Bottom)};
  if (around.Right <= around.Left || around.Bottom <= around.Top) return;
  // The shade bitmap's origin in target coordinates. The around rectangle never starts before it,
  // so the indexes below stay non-negative.
  const int ox = img.Left - kMargin, oy = img.Top - kMargin;
  platform::TBitmap shade;
  shade.SetPixelFormat(platform::pf24bit);
  shade.SetSize(img.Width() + 2 * kMargin, img.Height() + 2 * kMargin);
  for (int y = 0; y < shade.Height(); ++y)
    std::fill_n(shade.ScanLine(y), shade.Width() * 3, uint8_t{255});
  PaintSoftShadow(shade, kMargin, kMargin, kMargin + img.Width(), kMargin + img.Height());
  for (int y = around.Top; y < around.Bottom; ++y) {
    const uint8_t* row = shade.ScanLine(y - oy);
    // Only the first byte of each pixel is read: 255 leaves the background as it is, 200 darkens
    // it by 55.
    for (int x = around.Left; x < around.Right; ++x) s.Darken(x, y, 255 - row[(x - ox) * 3]);
  }
}

// The wallpaper blended by its own alpha over what is painted. Every style
// covers the whole area with it, the photo-like one included.
void DrawWallPaper(Surface& s, const TIEBackgroundPaint& p) {
  // ARGB32 is not premultiplied, and the blend below relies on that, since it weighs the colour by
  // alpha itself.
  QImage img = p.WallPaper->convertToFormat(QImage::Format_ARGB32);
  const int aw = p.Area.Width(), ah = p.Area.Height();
  if (aw <= 0 || ah <= 0) return;
  if (p.WallPaperStyle == iewoStretch) img = img.scaled(aw, ah);
  const int iw = img.width(), ih = img.height();
  if (iw <= 0 || ih <= 0) return;
  const bool tile = p.WallPaperStyle == iewoTile;
  const platform::TRect& c = s.Clip();
  for (int y = c.Top; y < c.Bottom; ++y) {
    int sy = y - p.Area.Top;
    if (tile) sy %= ih;
    if (sy < 0 || sy >= ih) continue;
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(sy));
    for (int x = c.Left; x < c.Right; ++x) {
      int sx = x - p.Area.Left;
      if (tile) sx %= iw;
      if (sx < 0 || sx >= iw) continue;
      const QRgb q = row[sx];
      const int a = qAlpha(q);
      if (a == 0) continue;
      TRGB d = s.Get(x, y);
      // The difference is signed, so a channel can go down as well as up: 200 under 100 at alpha
      // 128 moves by -50 to 150.
      d.r = static_cast<uint8_t>(d.r + (qRed(q) - d.r) * a / 255);
      d.g = static_cast<uint8_t>(d.g + (qGreen(q) - d.g) * a / 255);
      d.b = static_cast<uint8_t>(d.b + (qBlue(q) - d.b) * a / 255);
      s.Set(x, y, d);
    }
  }
}

}  // namespace

void DrawViewBackground(TIEBitmap* target, const TIEBackgroundPaint& p) {
  // Surface writes raw three-byte pixels, so another format is refused before anything is painted.
  if (!target || target->PixelFormat() != ie24RGB) return;
  Surface s(target, p.Area);
  const TRGB color = ToRGB(p.Color);
  const platform::TRect& img = p.Image;
  const bool hasImage = img.Width() >= 2 && img.Height() >= 2;
  switch (p.Style) {
    case iebsSolid:
      s.Fill(p.Area, color);
      break;
    case iebsHorizontal:
    case iebsVertical:
    case iebsFDiagonal:
    case iebsBDiagonal:
    case iebsCross:
    case iebsDiagCross: {
      // Hatch lines in the colour over the platform's white back colour.
      const TRGB white{255, 255, 255};
      const platform::TRect& c = s.Clip();
      for (int y = c.Top; y < c.Bottom; ++y)
        for (int x = c.Left; x < c.Right; ++x) s.Set(x, y, Hatched(p.Style, x, y) ? color : white);
      break;
    }
    case iebsDiagonals: {
      s.Fill(p.Area, color);
      const TRGB pen = Complement(color);
      s.Line(p.Area.Left, p.Area.Top, p.Area.Right, p.Area.Bottom, pen);
      s.Line(p.Area.Right, p.Area.Top, p.Area.Left, p.Area.Bottom, pen);
      break;
    }
    case iebsCropped: {
      s.Fill(p.Area, ToRGB(platform::clBtnFace));
      if (hasImage) {
        // A sunken edge two pixels wide around the image.
        const TRGB dark = ToRGB(platform::clGray), light = ToRGB(platform::clWhite);
        // With the image in columns 10 to 109 (Left 10, Right 110), the first pass draws at 8 and
        // 111 and the second at 9 and 110, so the edge stays outside it.
        const int l = img.Left - 2, t = img.Top - 2, r = img.Right + 1, b = img.Bottom + 1;
        for (int i = 0; i < 2; ++i) {
          s.Line(l + i, t + i, r - i, t + i, dark);
          s.Line(l + i, t + i, l + i, b - i, dark);
          s.Line(l + i, b - i, r - i + 1, b - i, light);
          s.Line(r - i, t + i, r - i, b - i, light);
        }
      }
      break;
    }
    case iebsCropShadow:
      s.Fill(p.Area, color);
      if (hasImage) ShadowStrips(s, img, 5);
      break;
    case iebsGradient: {
      const TRGB end = ToRGB(p.GradientEndColor);
      const int h = std::max(p.Area.Height(), 1);
      const platform::TRect& c = s.Clip();
      for (int y = c.Top; y < c.Bottom; ++y) {
        const int k = y - p.Area.Top;
        // k counts from the area's top and stops at h - 1, so the last row comes close to the end
        // colour: 0 to 255 over 100 rows ends at 252.
        const TRGB row{static_cast<uint8_t>(color.b + (end.b - color.b) * k / h),
                       static_cast<uint8_t>(color.g + (end.g - color.g) * k / h),
                       static_cast<uint8_t>(color.r + (end.r - color.r) * k / h)};
        s.Fill(platform::TRect{c.Left, y, c.Right, y + 1}, row);
      }
      break;
    }
    case iebsSoftShadow:
      s.Fill(p.Area, color);
      if (hasImage) SoftShadow(s, img);
      break;
    case iebsChessboard:
      Chessboard(s, p.Area, p.ChessboardSize, color);
      break;
    case iebsPhotoLike: {
      s.Fill(p.Area, TRGB{176, 176, 176});
      const TRGB black{0, 0, 0};
      // The frame lies one pixel outside the image. Each line leaves out its last point, which the
      // next line starts with, so the four close without a gap.
      const int l = img.Left - 1, t = img.Top - 1, r = img.Right, b = img.Bottom;
      s.Line(l, t, r, t, black);
      s.Line(r, t, r, b, black);
      s.Line(r, b, l, b, black);
      s.Line(l, b, l, t, black);
      Chessboard(s, img, p.ChessboardSize, color);
      break;
    }
    default:
      s.Fill(p.Area, color);
      break;
  }
  if (p.WallPaper && !p.WallPaper->isNull()) DrawWallPaper(s, p);
}

}  // namespace imaging
