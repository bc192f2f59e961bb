// The pattern mosaics: the picture cut into free-form cells (segments) laid
// out as concentric rings of ring segments (circle), a ring lattice that
// turns with the radius (spiral) or a jittered hexagon lattice; one best tile
// per segment by the signature and distance of the rectangular build, fitted
// to the segment's box and pasted through the segment's mask. The geometry,
// the previews over the crop view and the headless build; the main window
// reads its controls into these values (MainProgram_Patterns.cpp).
#pragma once

#include <array>
#include <vector>

#include "bitmap32/BM32.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Build.h"
#include "platform/Graphics.h"

namespace mosaic {

using bm32::TBitmap32;
using bm32::TColor32;

enum class TPatternKind { Circle = 1, Spiral = 2, Hexagons = 3 };

// The bars of the pattern page.
struct TPatternBars {
  int Amount = 20;   // CircAmountBar: rings across the picture; hexagon columns
  int Density = 15;  // CircDensityBar: segments of a ring, arms of the spiral; hexagon jitter
  int Balance = 8;   // CircBalanceBar: how the segment count grows outwards; spiral merging
  int Angle = 0;     // CircAngleBar: ring turn, spiral twist, hexagon aspect
  bool operator==(const TPatternBars&) const = default;
};

// The pattern is laid out on the crop view's picture (PictureWidth x
// PictureHeight); a canvas shows part of it: canvas pixel = (picture pixel -
// (Left, Top)) x Scale. The preview draws on the picture itself (Scale 1);
// a build on the mosaic of the crop, Scale canvas pixels per picture pixel.
struct TPatternFrame {
  int PictureWidth = 0, PictureHeight = 0;
  double Left = 0, Top = 0;
  double Scale = 1;
  int CanvasWidth = 0, CanvasHeight = 0;
};

// The hexagon lattice: Points[column][row], columns 1..Columns and rows
// 1..Rows, in picture pixels (index 0 is never filled). It is made with new
// jitter each time and remembers what it was made for, so that a build can
// tell a lattice of another picture or other bars.
struct THexagonLattice {
  std::vector<std::vector<platform::TPoint>> Points;
  int Columns = 0, Rows = 0;
  int PictureWidth = 0, PictureHeight = 0;
  TPatternBars Bars;
  bool MadeFor(int pictureWidth, int pictureHeight, const TPatternBars& bars) const {
    return !Points.empty() && pictureWidth == PictureWidth && pictureHeight == PictureHeight &&
           bars == Bars;
  }
};
THexagonLattice ComputeHexagonLattice(int pictureWidth, int pictureHeight, const TPatternBars& bars,
                                      TEngineRandom& random);

// What a layout is made of.
struct TPattern {
  TPatternKind Kind = TPatternKind::Circle;
  TPatternBars Bars;
  // The last pattern bar moved was the angle bar: every ring of the circle
  // has the density's segment count and the rings turn alternately.
  bool AngleBarLast = false;
  // The centre as fractions of the picture.
  double CentreFX = 0.5, CentreFY = 0.5;
  TPatternFrame Frame;
  // The loaded source's width, which the spiral's twist follows.
  int LoadedWidth = 0;
  // Hexagons: the lattice (made for the frame's picture and the bars).
  const THexagonLattice* Lattice = nullptr;
};

// The rings of a circle or spiral, in picture pixels: as many as the amount
// bar asks for around the centre, and at least enough to reach the farthest
// corner of what the canvas shows.
struct TRingCount {
  int Rings = 0;
  double RingWidth = 0;
};
TRingCount ComputeRingCount(const TPattern& pattern);

// One segment, in canvas pixels. Its mask covers Box (Left..Right - 1,
// Top..Bottom - 1); the outline is closed (its last point is its first).
struct TPatternSegment {
  std::vector<platform::TPoint> Outline;
  platform::TRect Box;
  // P0 inner start, P1 outer start, P2 outer end, P3 inner end (hexagons:
  // four vertices); the grid's radial edges are P0-P1 and P2-P3.
  std::array<platform::TPoint, 4> Corners{};
  int Group = 0;  // ring (circle, spiral) or hexagon row, from 1
  bool Disc = false;
};

struct TPatternLayout {
  // The segments whose box meets the canvas, in paste order; the centre disc
  // (circle and spiral) is the last.
  std::vector<TPatternSegment> Segments;
  int Groups = 0;  // rings or hexagon rows
  int Rings = 0;
  double RingWidth = 0;  // canvas pixels
  double CentreX = 0, CentreY = 0;
  // Segments other than the centre disc.
  int Count() const;
};

// The segments of the pattern. ArcStep is the canvas pixels per step of the
// arcs: 2 for a build, 10 for the preview's outlines.
TPatternLayout LayOutPattern(const TPattern& pattern, double arcStep);

// The segment of every pixel of a canvas, so that the segments' masks cover
// it with no pixel in two of them: a pixel belongs to the segment whose
// outline holds the pixel's middle (the later in paste order where outlines
// overlap); one that no outline holds, in a sliver between two outlines
// whose points were rounded apart, to the segment whose outline passes
// nearest, of those whose box holds it. Made by rows on Threads threads,
// with the same result for any number.
class TSegmentOwners {
 public:
  TSegmentOwners(const TPatternLayout& layout, int width, int height, int threads = 1);
  // The index of the pixel's segment in the layout, -1 for none (off the
  // canvas or beyond every segment's box).
  int At(int x, int y) const;
  // Mask := the segment's box, opaque black on the segment's pixels and
  // 0x00FFFFFF elsewhere.
  void MakeMask(TBitmap32& mask, int segment) const;
  // The tile (the box's size) gets alpha 255 on the segment's pixels, 0
  // elsewhere.
  void MaskTile(TBitmap32& tile, int segment) const;

 private:
  void MapBand(int top);
  const TPatternLayout& layout_;
  int width_, height_;
  std::vector<int> owners_;
};
// Every canvas pixel under a tile pixel of alpha 255 takes that pixel; what
// leaves the canvas is cut.
void PasteMaskedTile(TBitmap32& canvas, const TBitmap32& tile, int top, int left);

// The preview over the crop view: Canvas (the picture's size) cleared to
// opaque white with the outlines of the segments in black (ring segments
// with the canvas's pen, hexagons with anti-aliased lines). Returns the
// number of segments, the centre disc left out.
int DrawPatternPreview(TBitmap32& canvas, const TPattern& pattern);

struct TPatternOptions {
  int Variety = 1;  // the variety bar
  int Tolerance = 0;
  bool Colorize = false;
  bool KeepLuminance = false;
  int ColorizeLevel = 255;
  bool Grid = false;
  TColor32 GridColor = 0xFFFFFFFF;
  bool HighQuality = false;
};

struct TPatternInput {
  const TTileLibrary* Library = nullptr;
  // The working source, trimmed and pre-processed; stretched over the canvas.
  const TBitmap32* Source = nullptr;
  // The frame's canvas is the mosaic.
  TPattern Pattern;
  TPatternOptions Options;
};

// A segment that got a tile.
struct TPatternPlacement {
  platform::TRect Box;
  int Tile = 0;
  bool Disc = false;
};

struct TPatternResult {
  int SegmentsPlaced = 0;  // the centre disc not counted
  int Loads = 0;
  // False when cancelled: the canvas holds what was placed until then.
  bool Completed = false;
  std::vector<TPatternPlacement> Placements;  // in paste order
};

// Builds the pattern into Canvas (sized to the frame's canvas): the source
// stretched over it, then every segment's tile, chosen on the stretched
// source, through its mask, the centre disc last, the grid over it all when
// asked. Callbacks as for the rectangular build: LoadTile reads the tile
// pictures (ahead, on Threads threads); OnStage gets the steps, each with
// the most OnProgress then tells of it (the stretched source's rows drawn
// and copied, the segments measured and matched, the segments placed ring
// by ring or row by row, under the stage of the kind), and Continue is
// polled as often and before every segment. Raises what LoadTile raises.
TPatternResult RenderPatternMosaic(const TPatternInput& in, const TBuildCallbacks& callbacks,
                                   TEngineRandom& random, TBitmap32& canvas);

}  // namespace mosaic
