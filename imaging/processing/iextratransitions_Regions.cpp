// The painters that show the target through polygons, ellipses and figures.

#include <array>
#include <cmath>
#include <cstdint>
#include <random>

#include "imaging/processing/iextratransitions_p.h"

namespace imaging::transitions {

namespace {

// Shared measurements for one frame: size, extents, centre and half extents, the last four rounded
// down.
struct Extent {
  // The order of these fields matters: the painters unpack them by position with structured
  // bindings, so swapping two would silently swap their values there.
  int W, H, X, Y, cx, cy, hx, hy;
  Extent(const TRect& r, int P) {
    ProgressExtent(r, P, W, H, X, Y);
    cx = W / 2;
    cy = H / 2;
    hx = X / 2;
    hy = Y / 2;
  }
};

// Returns a plain QRegion, not an optional one, so that calls can be chained with united and
// xored.
QRegion Poly(std::initializer_list<TPoint> pts) {
  return PolygonRegion(std::vector<TPoint>(pts));
}

// Leaves r without a value until a first shape arrives, which lets callers test r to see whether
// there is anything to draw.
void Join(Region& r, const Region& add) {
  if (!add) return;
  r = r ? r->united(*add) : *add;
}

// Polygon wipes.
template <int Kind>
void PolygonWipe(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int, int P) {
  Extent e(rect, P);
  auto [W, H, X, Y, cx, cy, hx, hy] = e;
  Region r;
  switch (Kind) {
    // The legs run to twice the extents because a triangle reaching only W and H covers half the
    // picture. That is the state at progress 50; at 100 the slanted side passes exactly through
    // the opposite corner.
    case 132:
      r = Poly({{0, 0}, {2 * X, 0}, {0, 2 * Y}});
      break;
    case 133:
      r = Poly({{W, 0}, {W - 2 * X, 0}, {W, 2 * Y}});
      break;
    case 134:
      r = Poly({{0, H}, {2 * X, H}, {0, H - 2 * Y}});
      break;
    case 135:
      r = Poly({{W, H}, {W - 2 * X, H}, {W, H - 2 * Y}});
      break;
    // Each triangle keeps one side on the top or bottom edge and swings the other towards the same
    // diagonal. At progress 100 the two halves meet along the line from the top left to the bottom
    // right.
    case 136:
      r = Poly({{W, 0}, {0, 0}, {W, Y}}).united(Poly({{W, H}, {0, H}, {0, H - Y}}));
      break;
    case 137:
      r = Poly({{0, H}, {0, 0}, {X, H}}).united(Poly({{W, H}, {W, 0}, {W - X, 0}}));
      break;
    // Four triangles share the centre as their tip, and each spreads from one corner along one
    // edge, clockwise here and the other way round in case 141. At progress 100 each fills its own
    // quarter.
    case 140:
      r = Poly({{cx, cy}, {0, 0}, {X, 0}})
              .united(Poly({{cx, cy}, {0, H}, {0, H - Y}}))
              .united(Poly({{cx, cy}, {W, H}, {W - X, H}}))
              .united(Poly({{cx, cy}, {W, 0}, {W, Y}}));
      break;
    case 141:
      r = Poly({{cx, cy}, {0, 0}, {0, Y}})
              .united(Poly({{cx, cy}, {0, H}, {X, H}}))
              .united(Poly({{cx, cy}, {W, H}, {W, H - Y}}))
              .united(Poly({{cx, cy}, {W, 0}, {W - X, 0}}));
      break;
    case 170:
      r = Poly({{0, cy - Y}, {2 * X, cy}, {0, cy + Y}});
      break;
    case 171:
      r = Poly({{W, cy - Y}, {W - 2 * X, cy}, {W, cy + Y}});
      break;
    case 172:
      r = Poly({{cx - X, 0}, {cx, 2 * Y}, {cx + X, 0}});
      break;
    case 173:
      r = Poly({{cx - X, H}, {cx, H - 2 * Y}, {cx + X, H}});
      break;
    case 174:
      r = Poly({{0, cy - Y}, {X, cy}, {0, cy + Y}})
              .united(Poly({{W, cy - Y}, {W - X, cy}, {W, cy + Y}}));
      break;
    case 175:
      r = Poly({{cx - X, 0}, {cx, 2 * Y}, {cx + X, 0}})
              .united(Poly({{cx - X, H}, {cx, H - 2 * Y}, {cx + X, H}}));
      break;
    case 177:
      r = Poly({{0, cy - hy}, {hx, cy}, {0, cy + hy}})
              .united(Poly({{W, cy - hy}, {W - hx, cy}, {W, cy + hy}}))
              .united(Poly({{cx - hx, 0}, {cx, hy}, {cx + hx, 0}}))
              .united(Poly({{cx - hx, H}, {cx, H - hy}, {cx + hx, H}}));
      break;
    // The reverse of case 177: four triangles are cut out of the full rectangle and shrink as
    // progress grows. They lie inside it and only touch one another, so xor works as subtraction.
    // At progress 0 they fill the rectangle and nothing shows.
    case 176: {
      int dx = (W - X) / 2, dy = (H - Y) / 2;
      r = QRegion(0, 0, W, H)
              .xored(Poly({{0, cy - dy}, {dx, cy}, {0, cy + dy}}))
              .xored(Poly({{W, cy - dy}, {W - dx, cy}, {W, cy + dy}}))
              .xored(Poly({{cx - dx, 0}, {cx, dy}, {cx + dx, 0}}))
              .xored(Poly({{cx - dx, H}, {cx, H - dy}, {cx + dx, H}}));
      break;
    }
    case 180:
      r = Poly({{cx - X, cy}, {cx, cy - Y}, {cx + X, cy}, {cx, cy + Y}});
      break;
    // The diamond is the part not yet shown. Its half diagonals are about W - X and H - Y, so it
    // spans the whole picture at progress 0 and shrinks to the centre point at 100.
    case 181:
      r = QRegion(0, 0, W, H)
              .xored(Poly({{X - cx, cy}, {cx, Y - cy}, {3 * cx - X, cy}, {cx, 3 * cy - Y}}));
      break;
  }
  ShowTarget(c, Target, r);
}

// Zigzag band along the horizon (or the vertical centre line) at progress P.
QRegion ZigzagBand(const TRect& rect, int P, bool vertical) {
  Extent e(rect, P);
  // Points 0 to 11 trace one edge of the band, and 23 down to 12 the other in reverse, so the
  // outline closes without crossing itself. Twelve points make eleven steps, one more than the
  // tenths of the side, to make up for rounding: a width of 405 gives steps of 40, and ten would
  // stop at 400.
  std::array<TPoint, 24> pts{};
  if (!vertical) {
    // The half thickness b grows to a plus half the height, enough for even the innermost teeth to
    // reach the top and bottom edges. With H 400 at progress 50, a is 40 and b 120, so the upper
    // edge alternates between rows 120 and 40.
    int tw = e.W / 10, a = e.H / 10, b = MulDiv(a, P, 100) + e.Y / 2;
    for (int k = 0; k < 12; ++k) {
      bool even = k % 2 == 0;
      pts[k] = {k * tw, even ? e.cy + a - b : e.cy - a - b};
      pts[23 - k] = {k * tw, even ? e.cy + a + b : e.cy - a + b};
    }
  } else {
    int th = e.H / 10, a = e.W / 10, b = MulDiv(a, P, 100) + e.X / 2;
    for (int k = 0; k < 12; ++k) {
      bool even = k % 2 == 0;
      pts[k] = {even ? e.cx + a - b : e.cx - a - b, k * th};
      pts[23 - k] = {even ? e.cx + a + b : e.cx - a + b, k * th};
    }
  }
  return PolygonRegion(std::vector<TPoint>(pts.begin(), pts.end()));
}

template <bool Vertical, bool Closing>
void Zigzag(TCanvas& c, TBitmap& Source, TBitmap& Target, const TRect& rect, int, int P) {
  if (!Closing) {
    ShowTarget(c, Target, ZigzagBand(rect, P, Vertical));
    return;
  }
  // The closing form lays down the full target first and then puts the source back inside a band
  // that narrows as P grows. Swapping these two steps would hide the source completely.
  DrawAt(c, Target.ToImage(), 0, 0);
  ClipCopy(c, Source.ToImage(), ZigzagBand(rect, 100 - P, Vertical));
}

// Grid centres start, 3 start, 5 start ... while centre - start < limit.
template <typename F>
void Grid(int sx, int limX, int sy, int limY, F f) {
  // The callback runs column by column, top to bottom. RandomShapes depends on this fixed order to
  // give each place the same number in every frame.
  if (sx < 1 || sy < 1) return;  // a zero step would never advance
  for (int x = sx; x - sx < limX; x += 2 * sx)
    for (int y = sy; y - sy < limY; y += 2 * sy) f(x, y);
}

void ExpandingTriangles(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int, int P) {
  Extent e(rect, P);
  int tw = e.W / 10 + 1, th = e.H / 10 + 1, a = MulDiv(tw, P, 50), b = MulDiv(th, P, 50);
  Region r;
  // At full size each triangle is too narrow near its tip to fill its cell, and the row below
  // covers the gaps. Adding th to the height limit supplies that extra row for the bottom of the
  // picture.
  Grid(tw, e.W, th, e.H + th, [&](int x, int y) {
    Join(r, Poly({{x - a, y - b}, {x, y + b}, {x + a, y - b}}));
  });
  if (r) ShowTarget(c, Target, r);
}

void ExpandingDiamonds(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int, int P) {
  Extent e(rect, P);
  // The half diagonal grows to twice cs. At progress 50 the tips of neighbouring diamonds touch; a
  // square cell is only covered to its corners at 2 * cs.
  int cs = std::min(e.W, e.H) / 10 + 1, rr = MulDiv(cs, P, 50);
  Region r;
  Grid(cs, e.W, cs, e.H, [&](int x, int y) {
    Join(r, Poly({{x - rr, y}, {x, y - rr}, {x + rr, y}, {x, y + rr}}));
  });
  if (r) ShowTarget(c, Target, r);
}

Region ShapeIn(unsigned shape, int x1, int y1, int x2, int y2) {
  // 255 is a local marker, not a number for CreateShapeRegionRect, and its meaning differs by
  // painter: an ellipse here, a rounded rectangle in CenterShapeWipe and a diamond in
  // ShapeInAndOut. QRect includes its second corner point, hence the minus one.
  if (shape == 255) return QRegion(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)), QRegion::Ellipse);
  return CreateShapeRegionRect(shape, {x1, y1, x2, y2});
}

template <unsigned Shape, int ScaleTimes10>
void ExpandingShapes(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int, int P) {
  Extent e(rect, P);
  int cs = std::min(e.W, e.H) / 10 + 1;
  // The scale comes in tenths because it is a whole-number template argument. With cs 21 and scale
  // 30 the half size ends at 32, about one and a half times cs, which lets a circle cover the
  // corners of its square cell.
  int rr = MulDiv(RoundEven(cs * (ScaleTimes10 / 10.0)), P, 200);
  Region r;
  Grid(cs, e.W, cs, e.H,
       [&](int x, int y) { Join(r, ShapeIn(Shape, x - rr, y - rr, x + rr, y + rr)); });
  if (r) ShowTarget(c, Target, r);
}

// Shapes at random places of a grid; the same places in every frame of one
// transition, so shapes once shown stay shown.
// Which: 0 hearts, 1 five-pointed stars, 2 six-pointed stars, 3 explosions.
template <int Which>
void RandomShapes(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int, int P) {
  static constexpr struct {
    int divisor;
    double scale;
  } kArgs[] = {{12, 0.6}, {14, 0.4}, {14, 0.4}, {18, 0.5}};
  // Explosions switch between two figures on odd and even progress, while their places stay the
  // same.
  unsigned shape = Which == 0 ? 15 : Which == 1 ? 0 : Which == 2 ? 1 : (P % 2 ? 9 : 8);
  const auto& a = kArgs[Which];
  Extent e(rect, P);
  int rr = std::min(e.W, e.H) / a.divisor + 1;
  // The grid step is smaller than the shape, so neighbours overlap. With a shorter side of 240,
  // hearts get rr 21 and d 12: shapes 42 wide stand 24 apart.
  int d = static_cast<int>(rr * a.scale);
  std::minstd_rand gen(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&Target)));
  std::uniform_int_distribution<int> pick(0, 99);
  Region r;
  Grid(d, e.W, d, e.H, [&](int x, int y) {
    if (pick(gen) < P) Join(r, CreateShapeRegionRect(shape, {x - rr, y - rr, x + rr, y + rr}));
  });
  if (r) ShowTarget(c, Target, r);
}

void CenterShapeWipe(TCanvas& c, TBitmap& Source, TBitmap& Target, const TRect& rect, int P,
                     unsigned shape, bool inward, float scale) {
  Extent e(rect, P);
  auto [W, H, X, Y, cx, cy, hx, hy] = e;
  Region r;
  if (!inward) {
    // A scale of 10 tenths gives exactly 1, so this comparison is reliable. The 255 marker is
    // recognised only at that scale, which is how the table uses it.
    if (scale != 1.0f) {
      int fx = RoundEven(scale * X), fy = RoundEven(scale * Y);
      r = CreateShapeRegionRect(shape, {cx - fx, cy - fy, cx + fx, cy + fy});
    } else if (shape == 255) {
      r = RoundRectRegion(cx - X, cy - Y, cx + X, cy + Y, (9 * X) / 5, (9 * Y) / 5);
    } else {
      r = CreateShapeRegionRect(shape, {cx - X, cy - Y, cx + X, cy + Y});
    }
  } else {
    // Going inward, the shape is the part still hidden. Its box starts at twice the picture's
    // size, so the figure can reach past the corners, and closes on the centre: with W 200 and X
    // 50 it runs from -50 to 250 at scale 1.
    Region hole;
    if (scale != 1.0f) {
      int gx = RoundEven((W - X) * static_cast<double>(scale)) / 2;
      int gy = RoundEven((H - Y) * static_cast<double>(scale)) / 2;
      hole = CreateShapeRegionRect(shape,
                                   {X - cx - gx, Y - cy - gy, 3 * cx - X + gx, 3 * cy - Y + gy});
    } else if (shape == 255) {
      hole = RoundRectRegion(X - cx, Y - cy, 3 * cx - X, 3 * cy - Y, ((W - X) * 9) / 5,
                             ((H - Y) * 9) / 5);
    } else {
      hole = CreateShapeRegionRect(shape, {X - cx, Y - cy, 3 * cx - X, 3 * cy - Y});
    }
    // If no hole could be made, nothing is cut out and the whole target shows.
    r = QRegion(0, 0, W, H).xored(hole.value_or(QRegion()));
  }
  // The cross's bars move as it grows: earlier frames are painted over.
  if (shape == 10) DrawAt(c, Source.ToImage(), 0, 0);
  ShowTarget(c, Target, r);
}

template <unsigned Shape, bool Inward, int ScaleTimes10>
void CenterShape(TCanvas& c, TBitmap& Source, TBitmap& Target, const TRect& rect, int, int P) {
  CenterShapeWipe(c, Source, Target, rect, P, Shape, Inward,
                  static_cast<float>(ScaleTimes10 / 10.0));
}

// Shows the ring between two copies of a figure. Both start near the picture's own size; the outer
// one grows past the edges while the inner one shrinks to the centre. For the diamond with W 200
// at progress 50, they span -50 to 250 and 50 to 150.
template <unsigned Shape, int ScaleTimes10>
void ShapeInAndOut(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int, int P) {
  Extent e(rect, P);
  auto [W, H, X, Y, cx, cy, hx, hy] = e;
  Region outer, inner;
  if (Shape == 255) {
    outer = Poly({{-hx, cy}, {cx, -hy}, {2 * cx + hx, cy}, {cx, 2 * cy + hy}});
    inner = Poly({{hx, cy}, {cx, hy}, {2 * cx - hx, cy}, {cx, 2 * cy - hy}});
  } else {
    double scale = ScaleTimes10 / 10.0;
    int l = RoundEven(scale * hx), m = RoundEven(scale * hy);
    outer = CreateShapeRegionRect(Shape, {-l, -m, 2 * cx + l, 2 * cy + m});
    inner = CreateShapeRegionRect(Shape, {hx, hy, 2 * cx - hx, 2 * cy - hy});
  }
  ShowTarget(c, Target, outer.value_or(QRegion()).xored(inner.value_or(QRegion())));
}

template <bool Clockwise>
void Sweep(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int, int P) {
  Extent e(rect, P);
  // Half the diagonal, rounded up, since the corners are the points farthest from the centre.
  int radius = static_cast<int>(std::ceil(std::hypot(e.cx, e.cy)));
  double turn = P * M_PI / 50;
  // The fan starts a quarter turn before angle zero and makes a full turn at progress 100. Passing
  // P as the count gives one segment of 3.6 degrees per step of progress.
  Region r = FanRegion(e.cx, e.cy, radius, -M_PI / 2, (Clockwise ? turn : -turn) - M_PI / 2, P);
  // At no progress the fan is empty: nothing of the target shows yet.
  if (r) ShowTarget(c, Target, r);
}

template <int Kind, bool Clockwise>
void Rotating(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int, int P) {
  Extent e(rect, P);
  auto [W, H, X, Y, cx, cy, hx, hy] = e;
  std::vector<TPoint> pts;
  // The star's inner corners sit at half the extents, so at progress 100 they land on the
  // picture's corners and the four long tips lie outside.
  if (Kind == 1)
    pts = {{cx - 2 * X, cy}, {cx - hx, cy - hy}, {cx, cy - 2 * Y}, {cx + hx, cy - hy},
           {cx + 2 * X, cy}, {cx + hx, cy + hy}, {cx, cy + 2 * Y}, {cx - hx, cy + hy}};
  else
    pts = {{cx - hx, cy - hy}, {cx + hx, cy - hy}, {cx + hx, cy + hy}, {cx - hx, cy + hy}};
  double angle = P * M_PI / 50;
  if (!Clockwise) angle = -angle;
  // Kind 2 turns the same rectangle as kind 0 about a pivot that travels from the top left to the
  // bottom right, so it swings around instead of spinning in place. At progress 100 the turn is
  // complete and the rectangle lies square on the picture again.
  if (Kind == 2)
    RotateRegionPoints(pts, X, Y, angle);
  else
    RotateRegionPoints(pts, cx, cy, angle);
  ShowTarget(c, Target, PolygonRegion(pts));
}

void TriangularWipe(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int Option, int P) {
  Extent e(rect, P);
  // The tile count per side must be at least 1, as it divides the sizes below. A longer side of
  // 900 with Option 1 gives 10, halved to 5; a side under 45 gives 0, raised to 1.
  int n = MulDiv(std::max(e.W, e.H), Option, 90);
  if (n < 1)
    n = 1;
  else if (n > 1)
    n /= 2;
  int X = e.X / n, Y = e.Y / n, W = e.W / n, H = e.H / n;
  Region r;
  // Both loops include 0 and n because the triangles grow around the grid's corner points, not
  // inside its cells. So 5 tiles per side take 36 triangles, and at full extent each one covers
  // the cell up and to the left of its point.
  for (int i = n; i >= 0; --i)
    for (int j = n; j >= 0; --j)
      Join(r, Poly({{j * W - X, i * H - Y}, {j * W + X, i * H - Y}, {j * W - X, i * H + Y}}));
  ShowTarget(c, Target, r);
}

}  // namespace

// The indexes set here and in AddBandPainters do not overlap, so the two may run in either order.
// The first number of the shape templates is a figure number, not an index, and the last is a
// scale in tenths.
void AddRegionPainters(std::array<TEffect, kEffectCount>& t) {
  auto set = [&](int i, TTransitionPainter p) { t[i].Painter = p; };
  set(132, PolygonWipe<132>);
  set(133, PolygonWipe<133>);
  set(134, PolygonWipe<134>);
  set(135, PolygonWipe<135>);
  set(136, PolygonWipe<136>);
  set(137, PolygonWipe<137>);
  set(140, PolygonWipe<140>);
  set(141, PolygonWipe<141>);
  set(170, PolygonWipe<170>);
  set(171, PolygonWipe<171>);
  set(172, PolygonWipe<172>);
  set(173, PolygonWipe<173>);
  set(174, PolygonWipe<174>);
  set(175, PolygonWipe<175>);
  set(176, PolygonWipe<176>);
  set(177, PolygonWipe<177>);
  set(180, PolygonWipe<180>);
  set(181, PolygonWipe<181>);
  set(178, Zigzag<false, false>);
  set(179, Zigzag<true, false>);
  set(189, Zigzag<false, true>);
  set(190, Zigzag<true, true>);
  set(113, ExpandingTriangles);
  set(115, ExpandingDiamonds);
  set(114, ExpandingShapes<255, 30>);
  set(195, ExpandingShapes<15, 30>);
  set(196, ExpandingShapes<0, 40>);
  set(197, ExpandingShapes<1, 40>);
  set(198, ExpandingShapes<8, 40>);
  set(199, ExpandingShapes<6, 60>);
  set(191, RandomShapes<0>);
  set(192, RandomShapes<1>);
  set(193, RandomShapes<2>);
  set(194, RandomShapes<3>);
  set(116, CenterShape<255, false, 10>);
  set(117, CenterShape<255, true, 10>);
  set(200, CenterShape<15, false, 13>);
  set(201, CenterShape<15, true, 13>);
  set(202, CenterShape<0, false, 16>);
  set(203, CenterShape<0, true, 16>);
  set(204, CenterShape<1, false, 13>);
  set(205, CenterShape<1, true, 13>);
  set(206, CenterShape<8, false, 10>);
  set(207, CenterShape<8, true, 10>);
  set(208, CenterShape<10, false, 36>);
  set(209, CenterShape<10, true, 35>);
  set(182, ShapeInAndOut<255, 10>);
  set(210, ShapeInAndOut<15, 16>);
  set(211, ShapeInAndOut<0, 24>);
  set(212, ShapeInAndOut<1, 16>);
  set(213, ShapeInAndOut<8, 11>);
  set(138, Sweep<true>);
  set(139, Sweep<false>);
  set(142, Rotating<0, true>);
  set(143, Rotating<0, false>);
  set(144, Rotating<1, true>);
  set(145, Rotating<1, false>);
  set(168, Rotating<2, true>);
  set(169, Rotating<2, false>);
  set(183, TriangularWipe);
}

}  // namespace imaging::transitions
