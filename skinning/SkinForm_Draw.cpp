/*
 * Cuts single frames out of skin strips and composes them into a picture the size of the target.
 * The drawing functions share one path: StripFrameRect finds the source rectangle, Stretch or Tile
 * fills a temporary 24-bit bitmap whose origin is (0, 0), and Blit paints that bitmap on the
 * locked canvas at the target's corner, leaving out key pixels on request. TransparentBlit skips
 * the temporary bitmap. Two helpers stand apart: one paints a parent's background under a control,
 * the other turns non-key pixels into a region.
 */
#include "skinning/SkinForm_Draw.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>

namespace skinning {

namespace {

// An empty rectangle is not inverted and gets past this test; the zero-size checks in Stretch,
// Tile and Blit deal with it.
bool Inverted(const TRect& r) {
  return r.Right < r.Left || r.Bottom < r.Top;
}

// The strip as 32-bit top-down pixels, whatever its own format.
QImage Pixels(const TBitmap& b) {
  return b.ToImage().convertToFormat(QImage::Format_RGB32);
}

// Negative sizes become 0. Stretch writes three bytes per pixel, so its targets must have this
// 24-bit format.
std::unique_ptr<TBitmap> NewBitmap(int w, int h) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(platform::pf24bit);
  b->SetSize(std::max(0, w), std::max(0, h));
  return b;
}

// Nearest-neighbour copy of Source's S into Dest's D, both clipped.
void Stretch(TBitmap& dest, const TRect& d, const QImage& src, const TRect& s) {
  const int dw = d.Width(), dh = d.Height(), sw = s.Width(), sh = s.Height();
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  for (int y = std::max(0, d.Top); y < std::min(d.Bottom, dest.Height()); ++y) {
    // Counted from D's own top, not from the first visible row, so clipping doesn't shift the
    // picture. With 4 source rows over 10 target rows, row 9 reads 9 * 4 / 10 = 3. The 64-bit
    // product can't overflow. Picking whole pixels without blending also keeps the key colour
    // exact for Blit.
    const int sy = s.Top + static_cast<int>(static_cast<int64_t>(y - d.Top) * sh / dh);
    if (sy < 0 || sy >= src.height()) continue;
    const QRgb* row = reinterpret_cast<const QRgb*>(src.constScanLine(sy));
    uint8_t* out = dest.ScanLine(y);
    for (int x = std::max(0, d.Left); x < std::min(d.Right, dest.Width()); ++x) {
      const int sx = s.Left + static_cast<int>(static_cast<int64_t>(x - d.Left) * sw / dw);
      if (sx < 0 || sx >= src.width()) continue;
      const QRgb p = row[sx];
      // The target's bytes run blue, green, red.
      out[3 * x] = static_cast<uint8_t>(qBlue(p));
      out[3 * x + 1] = static_cast<uint8_t>(qGreen(p));
      out[3 * x + 2] = static_cast<uint8_t>(qRed(p));
    }
  }
}

// Source's S repeated over D from its top-left corner, clipped to D.
void Tile(TBitmap& dest, const TRect& d, const QImage& src, const TRect& s) {
  const int sw = s.Width(), sh = s.Height();
  // A step of zero would keep the loops below from ending.
  if (sw <= 0 || sh <= 0) return;
  for (int y = d.Top; y < d.Bottom; y += sh)
    for (int x = d.Left; x < d.Right; x += sw) {
      // The last tile is cut in source and target alike, so it isn't squeezed: a width of 25 with
      // a 10-pixel source gives 10, 10 and 5.
      const int w = std::min(sw, d.Right - x), h = std::min(sh, d.Bottom - y);
      Stretch(dest, {x, y, x + w, y + h}, src, {s.Left, s.Top, s.Left + w, s.Top + h});
    }
}

// The bitmap drawn at (X, Y), at most W x H of it.
void Blit(TCanvas& canvas, int x, int y, const TBitmap& bitmap, bool transparent, TColor key, int w,
          int h) {
  // Keeps the pixel loops below inside the image.
  w = std::min(w, bitmap.Width());
  h = std::min(h, bitmap.Height());
  if (w <= 0 || h <= 0) return;
  // Pixels yields opaque pixels, so their alpha of 255 matches what qRgb puts into the key.
  QImage image = Pixels(bitmap).convertToFormat(QImage::Format_ARGB32);
  if (transparent) {
    // A TColor holds red in its lowest byte and blue in its third, the reverse of QRgb.
    const QRgb keyRgb = qRgb(key & 0xFF, (key >> 8) & 0xFF, (key >> 16) & 0xFF);
    for (int row = 0; row < h; ++row) {
      QRgb* p = reinterpret_cast<QRgb*>(image.scanLine(row));
      for (int col = 0; col < w; ++col)
        if (p[col] == keyRgb) p[col] = 0;
    }
  }
  // Locked so that drawing on a bitmap's canvas is written back at Unlock.
  canvas.Lock();
  QPainter* painter = canvas.Painter();
  if (!painter) {
    canvas.Unlock();
    return;
  }
  painter->save();
  // SourceOver lets the cleared pixels leave the canvas as it was; Source simply replaces what is
  // there.
  painter->setCompositionMode(transparent ? QPainter::CompositionMode_SourceOver
                                          : QPainter::CompositionMode_Source);
  painter->drawImage(QPoint(x, y), image, QRect(0, 0, w, h));
  painter->restore();
  canvas.Unlock();
}

// The size comes from the bitmap, not from Dest, so callers build the bitmap at Dest's size first.
void Put(TCanvas& canvas, const TRect& dest, const TBitmap& b, bool transparent) {
  Blit(canvas, dest.Left, dest.Top, b, transparent, SkinKeyColor, b.Width(), b.Height());
}

}  // namespace

// Created at the first call; every caller gets the same object, so its contents last until the
// next user changes them.
TBitmap& SkinWorkBitmap() {
  static TBitmap bitmap;
  return bitmap;
}

TRect StripFrameRect(const TBitmap& strip, int frame, int count, bool vertical) {
  // Must come first: it keeps the clamp's range valid and the divisions below away from zero.
  count = std::max(1, count);
  frame = std::clamp(frame, 1, count);
  if (vertical) {
    const int fh = strip.Height() / count;
    return {0, (frame - 1) * fh, strip.Width(), frame * fh};
  }
  // Pixels left over by the division belong to no frame: a strip 100 wide with 3 frames gives 33
  // each, frame 2 spans 33 to 66, and column 99 is unused.
  const int fw = strip.Width() / count;
  return {(frame - 1) * fw, 0, frame * fw, strip.Height()};
}

std::unique_ptr<TBitmap> BuildNineGrid(const TRect& dest, const TBitmap& strip,
                                       const TRect& margins, int frame, int count, bool tile,
                                       bool vertical) {
  const TRect f = StripFrameRect(strip, frame, count, vertical);
  const int W = dest.Width(), H = dest.Height();
  auto result = NewBitmap(W, H);
  if (W <= 0 || H <= 0) return result;
  int l = std::max(0, margins.Left), r = std::max(0, margins.Right);
  int t = std::max(0, margins.Top), b = std::max(0, margins.Bottom);
  // A target too narrow for both side margins gives them up, and the middle then covers the full
  // width. With W = 10 and margins of 6 and 6, both become 0.
  if (W < l + r) l = r = 0;
  if (H < t + b) t = b = 0;
  // Margins wider than the frame itself keep to the frame.
  l = std::min(l, f.Width());
  // The right margin gets what the left one leaves: in a frame 10 wide, margins 7 and 6 become 7
  // and 3. The middle is then empty and is skipped by Stretch and Tile.
  r = std::min(r, f.Width() - l);
  t = std::min(t, f.Height());
  b = std::min(b, f.Height() - t);
  const QImage src = Pixels(strip);
  const int fx = f.Left, fy = f.Top, fr = f.Right, fb = f.Bottom;
  // Corners keep their size, edges stretch along one axis. The pieces don't overlap, so their
  // order is free.
  auto piece = [&](TRect d, TRect s) { Stretch(*result, d, src, s); };
  if (l * t > 0) piece({0, 0, l, t}, {fx, fy, fx + l, fy + t});
  if (l * b > 0) piece({0, H - b, l, H}, {fx, fb - b, fx + l, fb});
  if (r * t > 0) piece({W - r, 0, W, t}, {fr - r, fy, fr, fy + t});
  if (l > 0) piece({0, t, l, H - b}, {fx, fy + t, fx + l, fb - b});
  if (t > 0) piece({l, 0, W - r, t}, {fx + l, fy, fr - r, fy + t});
  const TRect middleDest{l, t, W - r, H - b}, middleSrc{fx + l, fy + t, fr - r, fb - b};
  if (tile) {
    Tile(*result, middleDest, src, middleSrc);
  } else {
    piece(middleDest, middleSrc);
  }
  if (r * b > 0) piece({W - r, H - b, W, H}, {fr - r, fb - b, fr, fb});
  if (r > 0) piece({W - r, t, W, H - b}, {fr - r, fy + t, fr, fb - b});
  if (b > 0) piece({l, H - b, W - r, H}, {fx + l, fb - b, fr - r, fb});
  return result;
}

void DrawNineGrid(TCanvas& canvas, const TRect& dest, const TBitmap& strip, const TRect& margins,
                  int frame, int count, bool transparent, bool tile, bool vertical) {
  if (Inverted(dest)) return;
  auto built = BuildNineGrid(dest, strip, margins, frame, count, tile, vertical);
  Put(canvas, dest, *built, transparent);
}

void DrawThreeSlice(TCanvas& canvas, const TRect& dest, const TBitmap& strip, const TRect& margins,
                    int frame, int count, bool transparent, bool vertical) {
  if (Inverted(dest)) return;
  const TRect f = StripFrameRect(strip, frame, count, vertical);
  const int W = dest.Width(), H = dest.Height();
  const int l = std::clamp(margins.Left, 0, f.Width());
  const int r = std::clamp(margins.Right, 0, f.Width() - l);
  const int middle = f.Width() - l - r;
  auto temp = NewBitmap(W, H);
  const QImage src = Pixels(strip);
  Stretch(*temp, {0, 0, l, H}, src, {f.Left, f.Top, f.Left + l, f.Bottom});
  // The last copy may run into the right band, which is drawn afterwards and covers it. With W =
  // 100, both margins 10 and a frame 50 wide, copies start at 10, 40 and 70, and the last one's
  // final 10 columns are overdrawn.
  if (middle > 0)
    for (int x = l; x < W - r; x += middle)
      Stretch(*temp, {x, 0, x + middle, H}, src, {f.Left + l, f.Top, f.Right - r, f.Bottom});
  Stretch(*temp, {W - r, 0, W, H}, src, {f.Right - r, f.Top, f.Right, f.Bottom});
  Put(canvas, dest, *temp, transparent);
}

void DrawThreeSliceStretched(TCanvas& canvas, const TRect& dest, const TBitmap& strip,
                             const TRect& margins, int frame, int count, bool vertical) {
  if (Inverted(dest)) return;
  const TRect f = StripFrameRect(strip, frame, count, vertical);
  const int W = dest.Width(), H = dest.Height();
  auto temp = NewBitmap(W, H);
  const QImage src = Pixels(strip);
  if (W < f.Width()) {
    Stretch(*temp, {0, 0, W, H}, src, f);
  } else {
    // Here the target is at least a frame wide, so the two bands can't overlap.
    const int l = std::clamp(margins.Left, 0, f.Width());
    const int r = std::clamp(margins.Right, 0, f.Width() - l);
    Stretch(*temp, {0, 0, l, H}, src, {f.Left, f.Top, f.Left + l, f.Bottom});
    Stretch(*temp, {l, 0, W - r, H}, src, {f.Left + l, f.Top, f.Right - r, f.Bottom});
    Stretch(*temp, {W - r, 0, W, H}, src, {f.Right - r, f.Top, f.Right, f.Bottom});
  }
  Put(canvas, dest, *temp, false);
}

void DrawStripFrame(TCanvas& canvas, const TRect& dest, const TBitmap& strip, int frame, int count,
                    bool transparent) {
  if (Inverted(dest)) return;
  auto temp = NewBitmap(dest.Width(), dest.Height());
  Stretch(*temp, {0, 0, dest.Width(), dest.Height()}, Pixels(strip),
          StripFrameRect(strip, frame, count));
  Put(canvas, dest, *temp, transparent);
}

void DrawStripFrameCentered(TCanvas& canvas, const TRect& dest, const TBitmap& strip, int frame,
                            int count, bool transparent) {
  if (Inverted(dest)) return;
  const TRect f = StripFrameRect(strip, frame, count);
  auto temp = NewBitmap(f.Width(), f.Height());
  Stretch(*temp, {0, 0, f.Width(), f.Height()}, Pixels(strip), f);
  // A frame larger than Dest hangs over on both sides, as Dest doesn't clip here.
  const int x = dest.Left + (dest.Width() - f.Width()) / 2;
  const int y = dest.Top + (dest.Height() - f.Height()) / 2;
  Blit(canvas, x, y, *temp, transparent, SkinKeyColor, temp->Width(), temp->Height());
}

void TileBitmap(TCanvas& canvas, const TRect& dest, const TBitmap& bitmap, const TRect& source) {
  // An empty source would leave the temporary bitmap unfilled, so nothing is drawn.
  if (Inverted(dest) || source.Width() <= 0 || source.Height() <= 0) return;
  auto temp = NewBitmap(dest.Width(), dest.Height());
  Tile(*temp, {0, 0, dest.Width(), dest.Height()}, Pixels(bitmap), source);
  Put(canvas, dest, *temp, false);
}

void TransparentBlit(TCanvas& canvas, const TRect& dest, const TBitmap& bitmap, TColor key) {
  if (Inverted(dest)) return;
  Blit(canvas, dest.Left, dest.Top, bitmap, true, key, dest.Width(), dest.Height());
}

void PaintParentBackground(QWidget* control, TCanvas& canvas) {
  QWidget* parent = control ? control->parentWidget() : nullptr;
  if (!parent) return;
  canvas.Lock();
  if (QPainter* painter = canvas.Painter()) {
    painter->save();
    // The control's geometry is in the parent's coordinates, and its top-left lands at the canvas
    // origin. Without the DrawChildren flag neither siblings nor the control itself are rendered.
    parent->render(painter, QPoint(0, 0), QRegion(control->geometry()),
                   QWidget::DrawWindowBackground);
    painter->restore();
  }
  canvas.Unlock();
}

QRegion RegionFromBitmap(const TBitmap& bitmap, int xOffset, int yOffset, int blueTolerance,
                         int greenTolerance, int redTolerance, TColor key) {
  const QImage image = Pixels(bitmap);
  const int kr = key & 0xFF, kg = (key >> 8) & 0xFF, kb = (key >> 16) & 0xFF;
  // Tolerance reaches upwards from the key: key 0 with tolerance 1 accepts 0 and 1, while key 255
  // accepts 255 alone.
  auto within = [](int v, int k, int tol) { return v >= k && v <= std::min(255, k + tol); };
  QRegion region;
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    // Collects one row's runs, so the growing region is merged once per row.
    QRegion band;
    int x = 0;
    while (x < image.width()) {
      auto isKey = [&](int i) {
        return within(qRed(row[i]), kr, redTolerance) &&
               within(qGreen(row[i]), kg, greenTolerance) &&
               within(qBlue(row[i]), kb, blueTolerance);
      };
      while (x < image.width() && isKey(x)) ++x;
      const int x0 = x;
      while (x < image.width() && !isKey(x)) ++x;
      // False when the row ends in key pixels, as x0 is then already the width.
      if (x > x0) band += QRect(x0 + xOffset, y + yOffset, x - x0, 1);
    }
    region += band;
  }
  return region;
}

}  // namespace skinning
