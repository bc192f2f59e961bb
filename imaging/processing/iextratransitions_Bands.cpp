// The painters that show the target through rectangles and rounded
// rectangles: curved wipes, bars, crisscrosses, shreds, speckles, blinds,
// rectangles, random boxes and expanding squares.

#include <array>
#include <random>

#include "imaging/processing/iextratransitions_p.h"

namespace imaging::transitions {

namespace {

// The shreds and speckles draw anew every frame; one generator serves them.
std::minstd_rand& Generator() {
  // The generator starts from its default seed and is not reset here, so successive frames carry
  // on along one number sequence.
  static std::minstd_rand gen;
  return gen;
}

// 0..n-1; 0 for n below 1.
int Random(std::minstd_rand& gen, int n) {
  // uniform_int_distribution needs a lower bound no higher than its upper one, so an n of 0 must
  // not reach it. That case does occur: ShreddedRegion passes 2 * j with j at 0 once the wipe has
  // reached the far side.
  if (n < 1) return 0;
  return std::uniform_int_distribution<int>(0, n - 1)(gen);
}

// Kind is the effect's table index and picks the case. The moving edge of the rounded box travels
// twice the extent because its corners lag behind the middle: with W at 200, case 76 puts it at
// 200 for progress 50 and at 400 for progress 100, when the curved part lies outside the picture.
template <int Kind>
void CurvedWipe(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int, int P) {
  int W, H, X, Y;
  ProgressExtent(rect, P, W, H, X, Y);
  QRegion r;
  switch (Kind) {
    case 76:
      r = RoundRectRegion(-2 * W, 0, 2 * X, H + 1, 2 * W, 2 * W);
      break;
    case 77:
      r = RoundRectRegion(W - 2 * X, 0, 3 * W, H + 1, 2 * W, 2 * W);
      break;
    case 78:
      r = RoundRectRegion(0, -2 * H, W + 1, 2 * Y, 2 * H, 2 * H);
      break;
    case 79:
      r = RoundRectRegion(0, H - 2 * Y, W + 1, 3 * H, 2 * H, 2 * H);
      break;
    // The four corner wipes move two edges at once, at one and a half times the extents. Stopping
    // at W and H would leave the picture's far corner outside the rounded corner at progress 100.
    case 80:
      r = RoundRectRegion(-W, -H, (3 * X) / 2, (3 * Y) / 2, 2 * W, 2 * H);
      break;
    case 81:
      r = RoundRectRegion(W - (3 * X) / 2, -H, 2 * W, (3 * Y) / 2, 2 * W, 2 * H);
      break;
    case 82:
      r = RoundRectRegion(-W, H - (3 * Y) / 2, (3 * X) / 2, 2 * H, 2 * W, 2 * H);
      break;
    case 83:
      r = RoundRectRegion(W - (3 * X) / 2, H - (3 * Y) / 2, 2 * W, 2 * H, 2 * W, 2 * H);
      break;
  }
  ShowTarget(c, Target, r);
}

// Kinds for each direction: 0 draws nothing, 1 grows bars from the right or bottom, 2 from the
// left or top. Kind 4 starts like 2 and finishes from the opposite side, kind 5 starts like 1 and
// does the same. Kind 3 grows neighbouring bars from opposite sides at once. XP and YP may run to
// twice the size, which gives two phases: the even bars first, then the odd ones.
Region BarsRegion(int XP, int YP, int W, int H, int HKind, int VKind) {
  TComplexRegion list;
  const int b = std::min(W, H) / 50 + 1;
  for (int y = W < XP ? b : 0; y < H + b; y += 2 * b) {
    // Past W the even bars are complete and are added whole, just above each odd bar at y. With W
    // 200 and XP 300 an odd bar has grown by 100, so it spans 100 to 200 for kind 1 and 0 to 100
    // for kind 2.
    if (W < XP) {
      if (HKind == 1 || HKind == 4) list.AddRect(2 * W - XP, y, W, y + b);
      if (HKind == 2 || HKind == 5) list.AddRect(0, y, XP - W, y + b);
      list.AddRect(0, y - b, W, y);
    } else {
      if (HKind == 1 || HKind == 5) list.AddRect(W - XP, y, W, y + b);
      if (HKind == 2 || HKind == 4) list.AddRect(0, y, XP, y + b);
      // Kind 3 fills both sets of bars in a single phase, so it has no branch above and needs XP
      // to stay within W; the table gives it a multiplier of 1.
      if (HKind == 3) {
        list.AddRect(0, y + b, XP, y + 2 * b);
        list.AddRect(W - XP, y, W, y + b);
      }
    }
  }
  for (int x = YP > H ? b : 0; x < W + b; x += 2 * b) {
    if (YP > H) {
      if (VKind == 1 || VKind == 4) list.AddRect(x, 2 * H - YP, x + b, H);
      if (VKind == 2 || VKind == 5) list.AddRect(x, 0, x + b, YP - H);
      list.AddRect(x - b, 0, x, H);
    } else {
      if (VKind == 1 || VKind == 5) list.AddRect(x, H - YP, x + b, H);
      if (VKind == 2 || VKind == 4) list.AddRect(x, 0, x + b, YP);
      if (VKind == 3) {
        list.AddRect(x, H - YP, x + b, H);
        list.AddRect(x + b, 0, x + 2 * b, YP);
      }
    }
  }
  return list.CreateRegion();
}

// XP and YP as multiples of the extents (1 or 2), then the two kinds.
template <int XM, int YM, int HKind, int VKind>
void Bars(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int, int P) {
  int W, H, X, Y;
  ProgressExtent(rect, P, W, H, X, Y);
  ShowTarget(c, Target, BarsRegion(XM * X, YM * Y, W, H, HKind, VKind));
}

void CrisscrossBottomLeftTopRight(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int,
                                  int P) {
  int W, H, X, Y;
  ProgressExtent(rect, P, W, H, X, Y);
  // Intersecting the two sets shows a spot only when both a bar from the right and a bar from the
  // bottom have reached it. Both sets cover the whole picture at progress 100, so their
  // intersection does too.
  Region a = BarsRegion(2 * X, 2 * Y, W, H, 1, 1), b = BarsRegion(2 * X, 2 * Y, W, H, 2, 2);
  ShowTarget(c, Target, a && b ? Region(a->intersected(*b)) : Region(QRegion()));
}

Region ShreddedRegion(int XP, int YP, int W, int H, int HKind, int VKind) {
  auto& gen = Generator();
  TComplexRegion list;
  // The division remainder is added to the thickness of each strip, so strips can overlap. With W
  // and H at 500, s is 3 and eH is 2: strips 5 high start every 3 rows, and a shared row takes the
  // longer reach.
  const int s = std::min(W, H) / 200 + 1, eW = W % s, eH = H % s, mW = W / 2, mH = H / 2;
  if (HKind != 0) {
    // The jitter keeps r from XP - j to XP + j - 1, for example 60 to 139 with W 400 and XP 100.
    // It drops to zero when XP reaches W, so that the last frame has a straight edge and leaves no
    // ragged gaps.
    int j = XP < W ? W / 10 : 0;
    for (int y = 0; y < H; y += s) {
      int r = Random(gen, 2 * j) - j + XP, y2 = y + s + eH;
      switch (HKind) {
        case 1:
          list.AddRect(W - r, y, W, y2);
          break;
        case 2:
          list.AddRect(0, y, r, y2);
          break;
        case 3:
          list.AddRect(mW - r / 2, y, mW, y2);
          list.AddRect(mW, y, mW + r / 2, y2);
          break;
        case 4:
          list.AddRect(W - r / 2, y, W, y2);
          list.AddRect(0, y, r / 2, y2);
          break;
      }
    }
  }
  if (VKind != 0) {
    int j = YP < H ? H / 10 : 0;
    for (int x = 0; x < W; x += s) {
      int r = Random(gen, 2 * j) + YP - j, x2 = x + s + eW;
      switch (VKind) {
        case 1:
          list.AddRect(x, H - r, x2, H);
          break;
        case 2:
          list.AddRect(x, 0, x2, r);
          break;
        case 3:
          list.AddRect(x, mH - r / 2, x2, mH);
          list.AddRect(x, mH, x2, mH + r / 2);
          break;
        case 4:
          list.AddRect(x, H - r / 2, x2, H);
          list.AddRect(x, 0, x2, r / 2);
          break;
      }
    }
  }
  return list.CreateRegion();
}

template <int HKind, int VKind>
void Shredded(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int, int P) {
  int W, H, X, Y;
  ProgressExtent(rect, P, W, H, X, Y);
  ShowTarget(c, Target, ShreddedRegion(X, Y, W, H, HKind, VKind));
}

Region SpeckledRegion(int XP, int YP, int W, int H, int HKind, int VKind) {
  auto& gen = Generator();
  TComplexRegion list;
  // Splits the fringe of n pixels ahead of the solid part into k cells, with t marking about three
  // quarters of them. An n of 80 gives cells of 4, k 20 and t 15. The minimum cell of 2 also keeps
  // the cs / 2 step of the loops below from becoming zero.
  auto cells = [&](int n, int& cell, int& k, int& t) {
    cell = std::max(n / 20, 2);
    k = n / cell;
    t = (3 * n) / (4 * cell);
  };
  if (HKind == 1 || HKind == 2) {
    int n = XP < W ? W / 10 : 0, cs, k, t;
    cells(n, cs, k, t);
    for (int y = 0; y < H; y += cs / 2) {
      if (HKind == 1)
        list.AddRect(W - XP, y, W, y + cs);
      else
        list.AddRect(0, y, XP, y + cs);
      for (int i = k; i >= 1; --i) {
        // Cells thin out with distance i from the solid edge. Up to t a cell is drawn with a
        // chance of 2 in i, so the first two are always there; beyond t the chance is 1 in i. In
        // the last frame n is 0, so k is 0 and no cell is tried.
        if (Random(gen, i) > (i <= t ? 1 : 0)) continue;
        if (HKind == 1)
          list.AddRect(W - XP - i * cs, y, W - XP - (i - 1) * cs, y + cs);
        else
          list.AddRect(XP + (i - 1) * cs, y, XP + i * cs, y + cs);
      }
    }
  }
  if (VKind == 1 || VKind == 2) {
    int n = YP < H ? H / 10 : 0, cs, k, t;
    cells(n, cs, k, t);
    for (int x = 0; x < W; x += cs / 2) {
      if (VKind == 1)
        list.AddRect(x, H - YP, x + cs, H);
      else
        list.AddRect(x, 0, x + cs, YP);
      for (int i = k; i >= 1; --i) {
        if (Random(gen, i) > (i <= t ? 1 : 0)) continue;
        if (VKind == 1)
          list.AddRect(x, H - YP - i * cs, x + cs, H - YP - (i - 1) * cs);
        else
          list.AddRect(x, YP + (i - 1) * cs, x + cs, YP + i * cs);
      }
    }
  }
  return list.CreateRegion();
}

template <int HKind, int VKind>
void Speckled(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int, int P) {
  int W, H, X, Y;
  ProgressExtent(rect, P, W, H, X, Y);
  ShowTarget(c, Target, SpeckledRegion(X, Y, W, H, HKind, VKind));
}

// Blinds, uneven blinds, rectangles and boxes: nothing shows while the list
// stays empty.
void ShowList(TCanvas& c, TBitmap& Target, const TComplexRegion& list) {
  if (Region r = list.CreateRegion()) ShowTarget(c, Target, r);
}

template <int Kind>
void Blinds(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int, int P) {
  int W, H, X, Y;
  ProgressExtent(rect, P, W, H, X, Y);
  TComplexRegion list;
  switch (Kind) {
    // Slats are 2 * s high and open from their centre lines both ways. With H 400, s is 11; at
    // progress 50 a is 6 and the first slat shows rows 5 to 17, and at progress 100 neighbouring
    // slats meet at row 22.
    case 158: {
      int s = H / 40 + 1, a = MulDiv(s, P, 100);
      for (int cc = s; cc - s < H; cc += 2 * s) list.AddRect(0, cc - a, W, cc + a);
      break;
    }
    case 159: {
      int s = W / 40 + 1, a = MulDiv(s, P, 100);
      for (int cc = s; cc - s < W; cc += 2 * s) list.AddRect(cc - a, 0, cc + a, H);
      break;
    }
    case 160:
    case 161:
      // Both the spacing and the filled part grow, so many thin stripes merge into one. On a
      // picture 400 wide and 300 high, progress 10 gives stripes of 4 every 40, progress 50
      // stripes of 100 every 200, and progress 100 a single one of 400. An X of 0 must be kept
      // out, as the loop would never advance.
      if (X > 0) {
        int a = MulDiv(X, P, 100);
        if (Kind == 160)
          for (int x = 0; x < W; x += X) list.AddRect(x, 0, x + a, H);
        else
          for (int x = W; x > 0; x -= X) list.AddRect(x - a, 0, x, H);
      }
      break;
    case 162:
    case 163:
      if (Y > 0) {
        int a = MulDiv(Y, P, 100);
        if (Kind == 162)
          for (int y = 0; y < H; y += Y) list.AddRect(0, y, W, y + a);
        else
          for (int y = H; y > 0; y -= Y) list.AddRect(0, y - a, W, y);
      }
      break;
  }
  ShowList(c, Target, list);
}

template <int Kind>
void Rectangles(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int, int P) {
  int W, H, X, Y;
  ProgressExtent(rect, P, W, H, X, Y);
  TComplexRegion list;
  if (Kind <= 165) {
    // These bands end up 2 * d high and lie 3 * d apart, so they cover two thirds of the picture
    // at most; the growing stripes added below fill the rest. A side under 20 pixels gives d 0,
    // which would stop the loop from advancing.
    int d = H / 20, a = MulDiv(d, P, 100);
    if (d > 0)
      for (int y = -d; y < H; y += 3 * d) list.AddRect(0, y - a, W, y + a);
    int n = MulDiv(X, P, 100);
    if (X > 0) {
      if (Kind == 164)
        for (int x = 0; x < W; x += X) list.AddRect(x, 0, x + n, H);
      else
        for (int x = W; x > 0; x -= X) list.AddRect(x - n, 0, x, H);
    }
  } else {
    int d = W / 20, a = MulDiv(d, P, 100);
    if (d > 0)
      for (int x = -d; x < W; x += 3 * d) list.AddRect(x - a, 0, x + a, H);
    int n = MulDiv(Y, P, 100);
    if (Y > 0) {
      if (Kind == 166)
        for (int y = 0; y < H; y += Y) list.AddRect(0, y, W, y + n);
      else
        for (int y = H; y > 0; y -= Y) list.AddRect(0, y - n, W, y);
    }
  }
  ShowList(c, Target, list);
}

void ExpandingRectangles(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int, int P) {
  int W, H, X, Y;
  ProgressExtent(rect, P, W, H, X, Y);
  // Squares grow from the centres of cells 2 * cs wide and just touch at progress 100. With a
  // shorter side of 200, cs is 21, and at progress 50 the first square runs from 10 to 32.
  int cs = std::min(W, H) / 10 + 1, a = MulDiv(cs, P, 100);
  TComplexRegion list;
  for (int x = cs; x - cs < W; x += 2 * cs)
    for (int y = cs; y - cs < H; y += 2 * cs) list.AddRect(x - a, y - a, x + a, y + a);
  ShowList(c, Target, list);
}

// The same boxes in every frame of one transition, so boxes once shown stay.
void RandomBigBoxes(TCanvas& c, TBitmap&, TBitmap& Target, const TRect& rect, int, int P) {
  int W, H, X, Y;
  ProgressExtent(rect, P, W, H, X, Y);
  // Seeding from the bitmap's address repeats the same numbers as long as the same Target object
  // is passed for each frame. Every box draws one number whether or not it is shown, so a box
  // keeps its number from frame to frame and appears once P exceeds it.
  std::minstd_rand gen(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&Target)));
  int cs = std::min(W, H) / 20 + 1;
  TComplexRegion list;
  for (int x = cs; x - cs < W; x += 2 * cs)
    for (int y = cs; y - cs < H; y += 2 * cs)
      if (Random(gen, 100) < P) list.AddRect(x - cs, y - cs, x + cs, y + cs);
  ShowList(c, Target, list);
}

}  // namespace

// Sets only the painters and leaves the names alone. Where a template takes a single Kind, that
// number must match the index, since it selects the case inside. Bars of kinds 1, 2, 4 and 5 need
// a multiplier of 2 to finish by themselves; with 1 they are paired with a kind 3 that completes
// the picture.
void AddBandPainters(std::array<TEffect, kEffectCount>& t) {
  auto set = [&](int i, TTransitionPainter p) { t[i].Painter = p; };
  set(76, CurvedWipe<76>);
  set(77, CurvedWipe<77>);
  set(78, CurvedWipe<78>);
  set(79, CurvedWipe<79>);
  set(80, CurvedWipe<80>);
  set(81, CurvedWipe<81>);
  set(82, CurvedWipe<82>);
  set(83, CurvedWipe<83>);
  set(84, Bars<2, 0, 2, 0>);
  set(85, Bars<2, 0, 1, 0>);
  set(86, Bars<0, 2, 0, 2>);
  set(87, Bars<0, 2, 0, 1>);
  set(88, Bars<2, 0, 4, 0>);
  set(89, Bars<2, 0, 5, 0>);
  set(90, Bars<0, 2, 0, 4>);
  set(91, Bars<0, 2, 0, 5>);
  set(92, Bars<1, 0, 3, 0>);
  set(93, Bars<0, 1, 0, 3>);
  set(118, Bars<2, 2, 2, 2>);
  set(119, Bars<2, 2, 1, 2>);
  set(120, Bars<2, 2, 2, 1>);
  set(121, Bars<2, 2, 1, 1>);
  set(122, Bars<2, 2, 4, 4>);
  set(123, Bars<2, 2, 5, 4>);
  set(124, Bars<2, 2, 4, 5>);
  set(125, Bars<2, 2, 5, 5>);
  set(126, Bars<1, 1, 3, 2>);
  set(127, Bars<1, 1, 3, 1>);
  set(128, Bars<1, 1, 2, 3>);
  set(129, Bars<1, 1, 3, 3>);
  set(130, Bars<1, 1, 1, 3>);
  set(131, CrisscrossBottomLeftTopRight);
  set(94, Shredded<2, 0>);
  set(95, Shredded<1, 0>);
  set(96, Shredded<0, 2>);
  set(97, Shredded<0, 1>);
  set(98, Shredded<2, 2>);
  set(99, Shredded<1, 2>);
  set(100, Shredded<2, 1>);
  set(101, Shredded<1, 1>);
  set(102, Shredded<2, 3>);
  set(103, Shredded<1, 3>);
  set(104, Shredded<3, 2>);
  set(105, Shredded<3, 1>);
  set(106, Shredded<3, 3>);
  set(107, Shredded<4, 4>);
  set(108, Shredded<0, 4>);
  set(109, Shredded<4, 0>);
  set(110, Shredded<0, 3>);
  set(111, Shredded<3, 0>);
  set(146, Speckled<2, 0>);
  set(147, Speckled<1, 0>);
  set(148, Speckled<0, 2>);
  set(149, Speckled<0, 1>);
  set(158, Blinds<158>);
  set(159, Blinds<159>);
  set(160, Blinds<160>);
  set(161, Blinds<161>);
  set(162, Blinds<162>);
  set(163, Blinds<163>);
  set(164, Rectangles<164>);
  set(165, Rectangles<165>);
  set(166, Rectangles<166>);
  set(167, Rectangles<167>);
  set(112, ExpandingRectangles);
  set(184, RandomBigBoxes);
}

}  // namespace imaging::transitions
