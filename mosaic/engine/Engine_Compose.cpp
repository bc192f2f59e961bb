// Composing one tile into the canvas.
#include "mosaic/engine/Engine_Compose.h"

#include <algorithm>
#include <cmath>

#include "bitmap32/BM32_Blend.h"
#include "bitmap32/BM32_Color.h"
#include "bitmap32/BM32_Filters.h"
#include "bitmap32/BM32_LowLevel.h"
#include "bitmap32/BM32_Transforms.h"
#include "mosaic/engine/Functions32.h"

namespace mosaic {

using bm32::RoundEven;
using namespace bm32;

namespace {

// Tile pixel F laid over canvas pixel B: the canvas never shows less than it
// did, so the soft edge of a mask over an opaque canvas stays opaque, and a
// tile over a transparent part shows as much as its own alpha. The
// processor's BlendColors does not give F back exactly at full opacity.
inline TColor32 LayOver(TColor32 f, TColor32 b) {
  const uint32_t a = f >> 24;
  if (a == 255) return f;
  // A fully transparent tile pixel hands back the canvas pixel bit for bit, so areas cut away by a
  // mask do not drift by rounding however many tiles pass over them.
  if (a == 0) return b;
  return MergeColors(f, b);
}

}  // namespace

void CopyBitmap(TBitmap32& dst, const TBitmap32& src) {
  dst.SetSize(src.Width(), src.Height());
  // An empty source only passes on its size; there are no pixels to copy.
  if (!src.IsEmpty())
    std::copy_n(src.Bits(), static_cast<size_t>(src.Width()) * src.Height(), dst.Bits());
}

void ColorizeTile(TBitmap32& bitmap, int level, TColor32 color) {
  // Levels outside 0..255 are brought to the nearer end, so a negative level gives the flat colour
  // and one above 255 keeps the tile.
  const uint32_t w = static_cast<uint32_t>(std::clamp(level, 0, 255));
  // The processor's combine does not give the tile back exactly at full weight.
  if (w == 255) return;
  TColor32* p = bitmap.Bits();
  for (int i = 0, n = bitmap.Width() * bitmap.Height(); i < n; ++i)
    p[i] = CombineColors(p[i], color, w);
}

// Hue and saturation come from the mix, lightness from the tile pixel alone. The picture therefore
// still shows at level 0, which is why TilesAreFlat does not count this mode as flat.
void ColorizeKeepLuminance(TBitmap32& bitmap, int level, TColor32 color) {
  const int l = std::clamp(level, 0, 255);
  // Level weighs the tile: at level 64 a colour channel of 200 and a tile channel of 100 give (200
  // x 191 + 100 x 64) / 255, rounded to 175.
  auto mix = [l](uint8_t c, uint8_t p) {
    return static_cast<uint8_t>(RoundEven((c * (255.0 - l) + p * double(l)) / 255.0));
  };
  TColor32* p = bitmap.Bits();
  for (int i = 0, n = bitmap.Width() * bitmap.Height(); i < n; ++i) {
    const TColor32 m =
        MakeColor32(mix(RedOf(color), RedOf(p[i])), mix(GreenOf(color), GreenOf(p[i])),
                    mix(BlueOf(color), BlueOf(p[i])));
    float h, s, lm, hp, sp, lp;
    Color32ToHSL(m, h, s, lm);
    Color32ToHSL(p[i], hp, sp, lp);
    p[i] = HSLToColor32(h, s, lp);
  }
}

// Only the area both pictures share is multiplied, from the top-left corner. The product also
// changes the tile's alpha, which does no harm in PlaceTile because ComposeTile sets the alpha of
// each pixel afresh.
void ApplyOverlay(TBitmap32& tile, const TBitmap32& overlay) {
  const int w = std::min(tile.Width(), overlay.Width());
  const int h = std::min(tile.Height(), overlay.Height());
  for (int y = 0; y < h; ++y) {
    TColor32* t = tile.RowPointer(y);
    const TColor32* o = overlay.RowPointer(y);
    for (int x = 0; x < w; ++x) t[x] = ModulateColors(t[x], o[x]);
  }
}

void AddMask(TBitmap32& bitmap, const TBitmap32& mask) {
  const int w = std::min(bitmap.Width(), mask.Width());
  const int h = std::min(bitmap.Height(), mask.Height());
  for (int y = 0; y < h; ++y) {
    TColor32* t = bitmap.RowPointer(y);
    const TColor32* m = mask.RowPointer(y);
    for (int x = 0; x < w; ++x) t[x] = AddColors(t[x], m[x]);
  }
}

void ComposeTile(TBitmap32& work, const TBitmap32& tile, const TBitmap32& mask, int x, int y,
                 bool useMask) {
  // The loops run over canvas coordinates cut to the canvas. A tile 10 wide at x = -3 covers
  // canvas columns 0 to 6 and is read from its column 3; a tile wholly outside gives empty loops.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + tile.Width(), work.Width());
  const int y1 = std::min(y + tile.Height(), work.Height());
  for (int wy = y0; wy < y1; ++wy) {
    TColor32* w = work.RowPointer(wy);
    const TColor32* t = tile.RowPointer(wy - y);
    const int my = wy - y;
    for (int wx = x0; wx < x1; ++wx) {
      const int mx = wx - x;
      uint8_t alpha = 255;
      if (useMask) {
        // Where the mask does not reach, the white ground inverts to a
        // transparent tile.
        const TColor32 m =
            (mx < mask.Width() && my < mask.Height()) ? mask.GetPixelUnchecked(mx, my) : 0xFFFFFFFF;
        // Black in the mask inverts to 255, an opaque tile; white inverts to 0 and leaves the
        // canvas as it is.
        alpha = IntensityOf(~m);
      }
      // The tile's own alpha is replaced, not multiplied, so without a mask even a transparent
      // tile pixel covers the canvas.
      w[wx] = LayOver(WithAlpha(t[mx], alpha), w[wx]);
    }
  }
}

void AddShadow(TBitmap32& work, const TBitmap32& shadow, int dx, int dy) {
  const int x0 = std::max(dx, 0), y0 = std::max(dy, 0);
  const int x1 = std::min(dx + shadow.Width(), work.Width());
  const int y1 = std::min(dy + shadow.Height(), work.Height());
  for (int wy = y0; wy < y1; ++wy) {
    TColor32* w = work.RowPointer(wy);
    const TColor32* s = shadow.RowPointer(wy - dy);
    // The shadow darkens the colours; the alpha channel's product would
    // take a level off the canvas's alpha even where the shadow is white.
    for (int wx = x0; wx < x1; ++wx)
      w[wx] = WithAlpha(ModulateColors(w[wx], s[wx - dx]), AlphaOf(w[wx]));
  }
}

void RotateBitmap32(TBitmap32& dst, TBitmap32& src, TColor32 background, float angle) {
  const int w = src.Width(), h = src.Height();
  // A margin of 0.22 on each side makes room for the corners of a turned square: 100 pixels become
  // 144, more than the diagonal of about 141.4.
  const int ox = RoundEven(0.22 * w), oy = RoundEven(0.22 * h);
  TBitmap32 b;
  b.SetSize(RoundEven(1.44 * w), RoundEven(1.44 * h));
  b.Clear(background);
  for (int y = 0; y < h; ++y) std::copy_n(src.RowPointer(y), w, b.PixelPointer(ox, oy + y));
  ClearBorderAlpha(src, src.BoundsRect());

  TBitmap32 turned;
  turned.SetSize(b.Width(), b.Height());
  // Filled first, so that pixels the transform does not reach show the background.
  turned.Clear(background);
  TAffineTransformation t;
  t.SetSrcRect({0, 0, float(b.Width()), float(b.Height())});
  t.Clear();
  const float cx = (b.Width() - 1) / 2.0f, cy = (b.Height() - 1) / 2.0f;
  // The centre is moved to the origin, turned there and moved back; in another order the picture
  // would swing out of the middle part that is cut out below.
  t.Translate(-cx, -cy);
  t.Rotate(0, 0, -angle);
  t.Translate(cx, cy);
  TransformBitmap(turned, b, t);

  dst.SetSize(w, h);
  for (int y = 0; y < h; ++y) std::copy_n(turned.PixelPointer(ox, oy + y), w, dst.RowPointer(y));
}

float ShapeAngle(const TShapeSettings& settings, int a) {
  if (!settings.Rotate) return 0;
  // Step 0 gives AngleFrom and step 15 AngleTo: from -30 to 30, step 5 gives -10. PlaceTile
  // repeats this formula for the tile itself, so the two must stay alike for tile and mask to turn
  // together.
  return settings.AngleFrom + (settings.AngleTo - settings.AngleFrom) * a / 15.0f;
}

float ShapeScale(const TShapeSettings& settings, int s) {
  if (!settings.Resize) return 1;
  // With a smallest size of 40, step 0 keeps full size, step 5 gives 0.8 and step 15 gives 0.4.
  return 1 + (settings.SmallestSize - 100) / 100.0f * s / 15.0f;
}

void FillShapeTable(TBitmap32& base, TShapeTable& table, TShapeKind kind,
                    const TShapeSettings& settings) {
  const int w = base.Width(), h = base.Height();
  // White around a turned or shrunk mask leaves the tile out there, and white around a shadow
  // darkens nothing.
  const TColor32 background = kind == skOverlay ? 0x00000000 : 0x00FFFFFF;
  for (int s = 0; s < ShapeSteps; ++s)
    for (int a = 0; a < ShapeSteps; ++a) {
      auto& entry = table[s * ShapeSteps + a];
      // Existing entries are reused, so a refill replaces the pictures without building a new
      // table.
      if (!entry) entry = std::make_unique<TBitmap32>();
      RotateBitmap32(*entry, base, background, ShapeAngle(settings, a));
      const float scale = ShapeScale(settings, s);
      const int sw = RoundEven(w * scale), sh = RoundEven(scale * h);
      if (sw == w && sh == h) continue;
      TBitmap32 small;
      CopyBitmap(small, *entry);
      ResizeBitmap32(small, std::max(sw, 1), std::max(sh, 1), true);
      // The full-size turned picture is still in the entry and would show around the shrunk one.
      entry->Clear(background);
      // Centres the shrunk picture: 80 pixels in a width of 100 start at 10. The copy below needs
      // it to fit inside the entry, which holds for scales up to 1.
      const int px = RoundEven((w - small.Width()) / 2.0),
                py = RoundEven((h - small.Height()) / 2.0);
      for (int y = 0; y < small.Height(); ++y)
        std::copy_n(small.RowPointer(y), small.Width(), entry->PixelPointer(px, py + y));
    }
}

bool IsOverlayMaskName(const std::string& name) {
  // Only a small "o" counts, and the name must come without its folder, since just the first
  // character is looked at.
  return !name.empty() && name[0] == 'o';
}

void PrepareMaskPictures(const TBitmap32& loaded, bool overlayMask, int cellWidth, int cellHeight,
                         TBitmap32& mask, TBitmap32& overlay) {
  CopyBitmap(overlay, loaded);
  ResizeBitmap32(overlay, cellWidth, cellHeight, true);
  if (overlayMask) {
    GrayFromAlpha(&mask, &overlay);
  } else {
    // White in the file becomes black in the mask, where ComposeTile shows the tile. The mask must
    // be taken before Overlay is cleared.
    InvertChannels(&mask, &overlay, chRed | chGreen | chBlue | chAlpha);
    overlay.Clear(0x00FFFFFF);
  }
  if (mask.Width() != cellWidth || mask.Height() != cellHeight)
    ResizeBitmap32(mask, cellWidth, cellHeight, true);
}

int ShadowOffset(int depth) {
  // A depth of 3 gives 6, a depth of -6 gives -3.
  return RoundEven(depth * (depth < 0 ? 0.5 : 2.0));
}

// The tile is composed on a copy of its padded canvas rectangle, which is then written back whole.
bool PlaceTile(TCompositor& c, const TPlaceOptions& o, TBitmap32& canvas, int x, int y, int cell,
               TColor32 color) {
  const int smx = o.ShadowMarginX, smy = o.ShadowMarginY;
  const int cw = c.CurrentTile32.Width(), ch = c.CurrentTile32.Height();
  c.PlaceWork32.SetSize(2 * smx + cw, 2 * smy + ch);
  TBitmap32 t;
  // Colorizing and the overlay work on this copy, so CurrentTile32 stays unchanged for the next
  // cell that uses the same picture.
  CopyBitmap(t, c.CurrentTile32);

  if (o.ResizeMasks || o.RotateMasks) {
    // Step 15 is never chosen: the table's last row and column stay unused.
    std::uniform_int_distribution<int> step(0, 14);
    // Both steps are drawn before the canvas test below, so a cell that is refused still advances
    // the generator.
    const int s = step(c.Random), a = step(c.Random);
    const float angle = o.RotateMasks ? o.AngleFrom + (o.AngleTo - o.AngleFrom) * a / 15.0f : 0.0f;
    if (o.RotateTile) RotateBitmap32(t, c.CurrentTile32, 0x00FFFFFF, angle);
    // One index serves all three tables, so mask, overlay and shadow share the same turn and size.
    const int i = s * ShapeSteps + a;
    if (o.Mask && c.MaskShapes[i]) CopyBitmap(c.MaskPicture32, *c.MaskShapes[i]);
    if (o.Overlay && c.OverlayShapes[i]) CopyBitmap(c.OverlayPicture32, *c.OverlayShapes[i]);
    if (o.Shadow && c.ShadowShapes[i]) CopyBitmap(c.ShadowPicture32, *c.ShadowShapes[i]);
  }

  // With a margin of 8, a tile 100 wide on a canvas of 500 fits from x = 8 to 392. The row copies
  // below do no clipping of their own and rely on this test.
  if (x - smx < 0 || x + cw + smx > canvas.Width() || y - smy < 0 || y + ch + smy > canvas.Height())
    return false;

  TBitmap32& work = c.PlaceWork32;
  for (int row = 0; row < work.Height(); ++row)
    std::copy_n(canvas.PixelPointer(x - smx, y - smy + row), work.Width(), work.RowPointer(row));

  const TColor32 opaque = WithAlpha(color, 255);
  // The shadow goes down before the tile, which then covers the part beneath it; what remains
  // darkens the neighbours already placed.
  if (o.Shadow)
    AddShadow(work, c.ShadowPicture32, ShadowOffset(o.ShadowDepthX), ShadowOffset(o.ShadowDepthY));
  if (o.Colorize) {
    if (o.KeepLuminance)
      ColorizeKeepLuminance(t, o.ColorizeLevel, opaque);
    else
      ColorizeTile(t, o.ColorizeLevel, opaque);
  }
  // Applied after colorizing, so the overlay's colours are not tinted towards the cell colour.
  if (o.Overlay) ApplyOverlay(t, c.OverlayPicture32);

  if (o.Mask && o.AlternateMask && cell % 2 == 0) {
    // The turned mask of a non-square cell is as tall as the cell is wide:
    // it is fitted back to the cell so that it covers the tile exactly.
    TBitmap32 turned;
    c.MaskPicture32.Rotate90(&turned);
    if (turned.Width() != cw || turned.Height() != ch) ResizeBitmap32(turned, cw, ch, true);
    ComposeTile(work, t, turned, smx, smy, true);
  } else {
    ComposeTile(work, t, c.MaskPicture32, smx, smy, o.Mask);
  }

  // Drawn after the tile so that neither mask nor overlay affects the line.
  if (o.Grid) work.FrameRectClipped(smx, smy, smx + cw, smy + ch, WithAlpha(o.GridColor, 255));

  // The margins are written back too, as they hold the shadow that falls outside the cell.
  for (int row = 0; row < work.Height(); ++row)
    std::copy_n(work.RowPointer(row), work.Width(), canvas.PixelPointer(x - smx, y - smy + row));
  return true;
}

}  // namespace mosaic
