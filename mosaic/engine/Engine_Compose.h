// Composing one tile into the mosaic canvas: rotation, colorizing towards the
// cell colour, overlay, mask, soft shadow and grid line, and the tables of
// pre-turned, pre-scaled mask, overlay and shadow variants.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "bitmap32/BM32.h"

namespace mosaic {

using bm32::TBitmap32;
using bm32::TColor32;

// Dst := Src's size and pixels, alpha included, and nothing else of it (no
// draw mode, resampler or change notification to copy).
void CopyBitmap(TBitmap32& dst, const TBitmap32& src);
// Every pixel := the tile's colour weighted Level (255 keeps the tile, 0
// gives the flat colour) over Color.
void ColorizeTile(TBitmap32& bitmap, int level, TColor32 color);
// The mix of tile and colour by Level, with each pixel's own lightness; opaque.
void ColorizeKeepLuminance(TBitmap32& bitmap, int level, TColor32 color);
// Tile pixels multiplied by the overlay pixel at the same place.
void ApplyOverlay(TBitmap32& tile, const TBitmap32& overlay);
// Pixels plus the mask pixel at the same place: white mask areas whiten.
void AddMask(TBitmap32& bitmap, const TBitmap32& mask);

// Composes Tile over Work with its top-left corner at (X, Y). Without a mask
// the tile area is opaque; with one the tile's opacity is 255 minus the
// mask's intensity, laid over what Work shows, which never shows less of
// itself than it did (an opaque Work stays opaque). Nothing outside the tile
// area changes: a mask larger than the tile is cut to it, and where a smaller
// mask ends the tile is left out.
void ComposeTile(TBitmap32& work, const TBitmap32& tile, const TBitmap32& mask, int x, int y,
                 bool useMask);
// Multiplies Work's colours by Shadow placed at (DX, DY); Work keeps its
// alpha, and outside Shadow nothing changes.
void AddShadow(TBitmap32& work, const TBitmap32& shadow, int dx, int dy);

// Shadow := a grey picture of the soft shadow of Tile (of its mask's opaque
// part with UseMask), radius Size: black where it is dense, white elsewhere.
// The picture is enlarged to hold the shadow's spread.
void MakeShadowBitmap(TBitmap32& shadow, TBitmap32& tile, TBitmap32& mask, int size, bool useMask);

// Dst := Src turned by Angle degrees (clockwise on screen) about its centre,
// same size, corners filled from Background. Src's 1-pixel outline gets
// alpha 0 so the turned edge is smooth.
void RotateBitmap32(TBitmap32& dst, TBitmap32& src, TColor32 background, float angle);

enum TShapeKind { skMask = 1, skOverlay = 2, skShadow = 3 };
constexpr int ShapeSteps = 16;
using TShapeTable = std::array<std::unique_ptr<TBitmap32>, ShapeSteps * ShapeSteps>;

struct TShapeSettings {
  bool Resize = false;     // the resize-masks box or the paintbrush's "Resize"
  bool Rotate = false;     // the rotate-masks box or the paintbrush's "Rotate"
  int AngleFrom = 0;       // AngBar1, degrees
  int AngleTo = 0;         // AngBar2
  int SmallestSize = 100;  // AngBar3, percent
};

// Angle of angle step A (0..15) and scale of size step S (0..15).
float ShapeAngle(const TShapeSettings& settings, int a);
float ShapeScale(const TShapeSettings& settings, int s);
// Entry s x 16 + a := Base turned by angle step a and shrunk about the
// centre by size step s. Entries are made when missing.
void FillShapeTable(TBitmap32& base, TShapeTable& table, TShapeKind kind,
                    const TShapeSettings& settings);

// Mask files whose name begins with "o" are overlay masks: their alpha cuts
// the tile and their colours multiply it.
bool IsOverlayMaskName(const std::string& name);
// From a loaded mask file: Overlay := it at the cell size; Mask := the grey of
// its alpha for an overlay mask, else its negative (and Overlay is cleared to
// transparent white, multiplying nothing).
void PrepareMaskPictures(const TBitmap32& loaded, bool overlayMask, int cellWidth, int cellHeight,
                         TBitmap32& mask, TBitmap32& overlay);
// Tiles need no picture when they are fully colorized without kept lightness.
inline bool TilesAreFlat(bool colorize, int colorizeLevel, bool keepLuminance) {
  return colorize && colorizeLevel < 1 && !keepLuminance;
}

// What the options of the compositing ask for, as plain values.
struct TPlaceOptions {
  bool ResizeMasks = false;    // ResMaskBox
  bool RotateMasks = false;    // RotMaskBox
  bool RotateTile = false;     // AlsoBox
  bool Mask = false;           // MaskBox
  bool Overlay = false;        // OverBox
  bool Shadow = false;         // ShadBox
  bool Colorize = false;       // ColBox
  bool KeepLuminance = false;  // LumBox
  bool AlternateMask = false;  // AltBox
  bool Grid = false;           // GridBox
  int AngleFrom = 0, AngleTo = 0;
  int ColorizeLevel = 255;
  int ShadowDepthX = 0, ShadowDepthY = 0;
  int ShadowMarginX = 0, ShadowMarginY = 0;
  TColor32 GridColor = 0xFF000000;
};

// The working pictures of compositing; the tables are filled by the build.
struct TCompositor {
  TBitmap32 CurrentTile32;
  TBitmap32 PlaceWork32;
  TBitmap32 MaskPicture32;
  TBitmap32 OverlayPicture32;
  TBitmap32 ShadowPicture32;
  TShapeTable MaskShapes, OverlayShapes, ShadowShapes;
  std::mt19937 Random{0};
};

// The offset of the shadow for a depth: half towards the top-left, twice
// towards the bottom-right.
int ShadowOffset(int depth);

// Composes CurrentTile32 at the cell whose top-left corner is (X, Y) on
// Canvas, with the margins around it (shadows fall onto neighbours), in the cell colour Color. Cell
// numbers the cell (the alternate mask turns on even cells). A cell whose padded rectangle leaves
// the canvas is not placed (false).
bool PlaceTile(TCompositor& c, const TPlaceOptions& o, TBitmap32& canvas, int x, int y, int cell,
               TColor32 color);

}  // namespace mosaic
