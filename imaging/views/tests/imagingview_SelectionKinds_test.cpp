// Each kind of selection made with the mouse, its mask checked against a
// reference drawn here independently; grips, moving, and the outline's
// repaints.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc_MagicWand.h"
#include "imaging/views/tests/ViewTestUtil.h"

namespace imaging {
namespace {

using platform::TPoint;

// A 100 x 80 picture at zoom 100 in a 150 x 150 stand-in window, so client
// and bitmap pixels differ by the centring offset.
class SelectionKindsTest : public ::testing::Test {
 protected:
  SelectionKindsTest() {
    view_.SetHost(&host_);
    viewtest::MakePattern(view_, 100, 80);
  }
  // Runs before any member is destroyed, so the view lets go of the host while both still exist.
  // The host is declared first and thus outlives the view.
  ~SelectionKindsTest() override { view_.SetHost(nullptr); }
  // Takes bitmap coordinates to client ones with the zoom and offset of the moment, so a point
  // must be computed after any change to either.
  TPoint C(int bx, int by) { return {view_.BitmapToScreenX(bx), view_.BitmapToScreenY(by)}; }
  // Down adds iessLeft to whatever the caller passes, while Up does not, as the button is no
  // longer held then. Move has it only as its default: a caller giving another shift state must
  // include it.
  void Down(TPoint p, uint16_t shift = 0) { view_.MouseDown(iembLeft, shift | iessLeft, p.X, p.Y); }
  void Move(TPoint p, uint16_t shift = iessLeft) { view_.MouseMove(shift, p.X, p.Y); }
  void Up(TPoint p, uint16_t shift = 0) { view_.MouseUp(iembLeft, shift, p.X, p.Y); }
  void Click(TPoint p) {
    Down(p);
    Up(p);
  }
  // Sums the mask's values, which is a pixel count as long as each selected pixel reads as 1.
  int MaskCount() {
    int n = 0;
    for (uint8_t v : viewtest::MaskPixels(view_.GetSelectionMask())) n += v;
    return n;
  }

  viewtest::FakeHost host_;
  TImagingView view_;
};

// The distance from (px, py) to the polygon's nearest edge, and whether the
// point lies inside (even-odd).
void PolygonRelation(const std::vector<std::pair<double, double>>& poly, double px, double py,
                     double& distance, bool& inside) {
  // The start value exceeds any distance within the picture. An empty polygon leaves it standing,
  // with the point outside: the index of the last point wraps, but the loop never runs.
  distance = 1e9;
  inside = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const auto [ax, ay] = poly[i];
    const auto [bx, by] = poly[j];
    // An edge counts only if its ends lie on different sides of py, which also keeps horizontal
    // edges from dividing by zero. For the edge (10, 10) to (20, 50) at py = 30.5 the crossing is
    // at x = 10 * 20.5 / 40 + 10 = 15.125, so a point at 14.5 flips and one at 15.5 does not.
    if ((ay > py) != (by > py) && px < (bx - ax) * (py - ay) / (by - ay) + ax) inside = !inside;
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    // Clamping keeps the nearest point on the edge itself, not on its extension. An edge of no
    // length is measured from its single point.
    const double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0;
    distance = std::min(distance, std::hypot(px - (ax + t * dx), py - (ay + t * dy)));
  }
}

// Every pixel whose centre lies more than a pixel from the outline is
// selected exactly when it lies inside.
void ExpectMaskIsPolygon(const TIEMask& mask, const std::vector<std::pair<double, double>>& poly) {
  int checked = 0;
  for (int y = 0; y < mask.Height; ++y)
    for (int x = 0; x < mask.Width; ++x) {
      double d;
      bool inside;
      PolygonRelation(poly, x + 0.5, y + 0.5, d, inside);
      // Next to the outline, rasterisers may rightly differ about a pixel, so none is judged
      // there.
      if (d <= 1.0) continue;
      ++checked;
      ASSERT_EQ(mask.GetPixel(x, y) != 0, inside) << x << "," << y;
    }
  // Guards against a test that passes by skipping: of 100 x 80 pixels, more than 4000 must have
  // been compared.
  EXPECT_GT(checked, mask.Width * mask.Height / 2);
}

// The end point is a pixel corner, so its column and row stay out: 12 to 46 by 7 to 32, or 35 x 26
// pixels.
TEST_F(SelectionKindsTest, RectangleIsExactlyItsBox) {
  view_.SetMouseInteract(miSelect);
  Down(C(12, 7));
  Move(C(30, 20));
  Move(C(47, 33));
  Up(C(47, 33));
  const TIEMask& mask = view_.GetSelectionMask();
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(mask.GetPixel(x, y) != 0, x >= 12 && x < 47 && y >= 7 && y < 33) << x << "," << y;
}

TEST_F(SelectionKindsTest, EllipseFollowsItsRadii) {
  view_.SetMouseInteract(miSelectCircle);
  // The press sets the centre and the drag the radii: from (50, 40) to (80, 60) gives 30 and 20.
  Down(C(50, 40));
  Move(C(70, 50));
  Move(C(80, 60));
  Up(C(80, 60));
  ASSERT_TRUE(view_.Selected());
  // Radii 30 and 20 about (50, 40), drawn as a polygon of pixel corners.
  const TIEMask& mask = view_.GetSelectionMask();
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) {
      // d is 1 on the ideal ellipse. Pixel (77, 40) has d of about 0.84 and must be selected; (79,
      // 40), at about 0.97, falls in the band left unchecked.
      const double u = (x + 0.5 - 50) / 30, v = (y + 0.5 - 40) / 20, d = u * u + v * v;
      if (d < 0.85) {
        ASSERT_TRUE(mask.GetPixel(x, y)) << x << "," << y;
      }
      if (d > 1.15) {
        ASSERT_FALSE(mask.GetPixel(x, y)) << x << "," << y;
      }
    }
  // The area, about 1885 pixels give or take 94, catches an outline that is too large or too small
  // within the unchecked band.
  EXPECT_NEAR(MaskCount(), M_PI * 30 * 20, M_PI * 30 * 20 * 0.05);
  // A click without movement removes it.
  Click(C(10, 10));
  EXPECT_FALSE(view_.Selected());
}

TEST_F(SelectionKindsTest, SmallEllipseStillHasFiftyPoints) {
  view_.SetMouseInteract(miSelectCircle);
  Down(C(50, 40));
  Move(C(53, 43));
  // Read before the release, while the ellipse is still being dragged.
  EXPECT_EQ(view_.GetSelectionPointCount(), 50);
  Up(C(53, 43));
}

TEST_F(SelectionKindsTest, PolygonOfClicksEndsWithADoubleClick) {
  view_.SetMouseInteract(miSelectPolygon);
  const std::vector<TPoint> corners{{10, 10}, {90, 12}, {60, 70}, {20, 50}};
  for (const TPoint& p : corners) Click(C(p.X, p.Y));
  EXPECT_TRUE(view_.DrawingPolygon());
  // The double click of the last corner: its second press adds a point the
  // double click takes away again.
  Down(C(20, 50), iessDouble);
  view_.DblClick(0);
  Up(C(20, 50));
  EXPECT_FALSE(view_.DrawingPolygon());
  // Five presses were made, but the four corners are what remains.
  EXPECT_EQ(view_.GetSelectionPointCount(), 4);
  std::vector<std::pair<double, double>> poly;
  for (const TPoint& p : corners) poly.emplace_back(p.X, p.Y);
  ExpectMaskIsPolygon(view_.GetSelectionMask(), poly);
}

TEST_F(SelectionKindsTest, LassoFollowsTheDrag) {
  view_.SetMouseInteract(miSelectLasso);
  std::vector<std::pair<double, double>> poly;
  Down(C(50, 5));
  poly.emplace_back(50, 5);
  // Goes round a circle of radius 35 about (50, 40), starting at its top; k = 15 gives (85, 40).
  // The reference takes the same rounded points as the mouse.
  for (int k = 1; k < 60; ++k) {
    const double t = 2 * M_PI * k / 60;
    const int x = static_cast<int>(std::lround(50 + 35 * std::sin(t)));
    const int y = static_cast<int>(std::lround(40 - 35 * std::cos(t)));
    Move(C(x, y));
    poly.emplace_back(x, y);
  }
  Up(C(50, 6));
  poly.emplace_back(50, 6);
  ASSERT_TRUE(view_.Selected());
  EXPECT_FALSE(view_.DrawingPolygon());
  ExpectMaskIsPolygon(view_.GetSelectionMask(), poly);
}

TEST_F(SelectionKindsTest, MagicWandTakesTheRegionOfSimilarColour) {
  // Blue with a red L and a red square apart from it, both with some noise
  // within the tolerance of 15.
  TIEBitmap* bmp = view_.GetIEBitmap();
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) {
      const bool l =
          (x >= 10 && x < 20 && y >= 10 && y < 60) || (x >= 10 && x < 50 && y >= 50 && y < 60);
      const bool square = x >= 70 && x < 90 && y >= 10 && y < 30;
      // The noise runs from 0 to 8, so two pixels of one colour differ by at most 8 in a channel,
      // while red and blue differ by at least 192.
      const uint8_t n = static_cast<uint8_t>((x * 7 + y * 3) % 9);
      bmp->SetPixel24(x, y,
                      (l || square) ? TRGB{n, n, static_cast<uint8_t>(200 + n)}
                                    : TRGB{static_cast<uint8_t>(200 + n), n, n});
    }
  view_.Update();
  view_.SetMouseInteract(miSelectMagicWand);
  Click(C(15, 30));
  ASSERT_TRUE(view_.Selected());
  TIEMask reference;
  reference.AllocateBits(100, 80, 1);
  FloodFillToMask(bmp, 15, 30, false, 15, &reference, 1);
  EXPECT_EQ(viewtest::MaskPixels(view_.GetSelectionMask()), viewtest::MaskPixels(reference));
  // Shift adds the square.
  Down(C(80, 20), iessShift);
  Up(C(80, 20), iessShift);
  // Fills into the same reference as before, so the comparison is with the L and the square
  // together.
  FloodFillToMask(bmp, 80, 20, false, 15, &reference, 1);
  EXPECT_EQ(viewtest::MaskPixels(view_.GetSelectionMask()), viewtest::MaskPixels(reference));
}

TEST_F(SelectionKindsTest, GripsSitOnTheCornersAndSides) {
  // SelectRect reads its numbers in the current base, so the base is the bitmap for this call and
  // the client area again for the mouse.
  view_.SetSelectionBase(iesbBitmap);
  view_.SelectRect(20, 20, 60, 50);
  view_.SetSelectionBase(iesbClientArea);
  const struct {
    TPoint at;
    TIEGrip grip;
  } cases[] = {{C(20, 20), TIEGrip::ieTopLeft},
               {C(60, 20), TIEGrip::ieTopRight},
               {C(60, 50), TIEGrip::ieBottomRight},
               {C(20, 50), TIEGrip::ieBottomLeft},
               {C(20, 35), TIEGrip::ieLeftSide},
               {C(60, 35), TIEGrip::ieRightSide},
               {C(40, 20), TIEGrip::ieTopSide},
               {C(40, 50), TIEGrip::ieBottomSide},
               {C(40, 35), TIEGrip::ieNone},
               {TPoint{C(20, 20).X + 5, C(20, 20).Y - 5}, TIEGrip::ieTopLeft},
               {TPoint{C(20, 20).X + 6, C(20, 20).Y}, TIEGrip::ieTopSide}};
  // The last two cases mark the reach of a corner grip: 5 client pixels away is still the corner,
  // 6 along the top is already the side.
  for (const auto& c : cases)
    EXPECT_EQ(view_.FindSelectionGrip(c.at.X, c.at.Y), c.grip) << c.at.X << "," << c.at.Y;
  // The same point gave the top left grip above; with Shift held, GetGripAt reports none.
  EXPECT_EQ(view_.GetGripAt(C(20, 20).X, C(20, 20).Y, iessShift), TIEGrip::ieNone);
  // A ratio of 0 (fixed size) takes the grips away.
  view_.SetSelectionRatio(0);
  EXPECT_EQ(view_.FindSelectionGrip(C(20, 20).X, C(20, 20).Y), TIEGrip::ieNone);
}

TEST_F(SelectionKindsTest, TopLeftGripDraggedPastTheOppositeCornerGoesOnAsBottomRight) {
  view_.SetSelectionBase(iesbBitmap);
  view_.SelectRect(10, 10, 50, 50);
  view_.SetSelectionBase(iesbClientArea);
  view_.SetMouseInteract(miSelect);
  Down(C(10, 10));
  EXPECT_EQ(view_.GripDrag(), TIEGrip::ieTopLeft);
  // The opposite corner (50, 50) stays fixed. The pointer passes it on both axes, so the dragged
  // corner changes its role to bottom right.
  Move(C(70, 60));
  EXPECT_EQ(view_.GripDrag(), TIEGrip::ieBottomRight);
  EXPECT_EQ(view_.GetSelectionPolygon(),
            (std::vector<TPoint>{{50, 50}, {70, 50}, {70, 60}, {50, 60}}));
  Up(C(70, 60));
  EXPECT_EQ(view_.GetSelX1(), 50);
  // GetSelY2 names the last selected row, one less than the polygon's edge at 60.
  EXPECT_EQ(view_.GetSelY2(), 59);
  EXPECT_EQ(view_.GripDrag(), TIEGrip::ieNone);
}

TEST_F(SelectionKindsTest, DraggingInsideMovesTheSelectionWithinThePicture) {
  view_.SetSelectionBase(iesbBitmap);
  view_.SelectRect(20, 20, 40, 40);
  view_.SetSelectionBase(iesbClientArea);
  view_.SetMouseInteract(miSelect);
  Down(C(30, 30));
  EXPECT_EQ(view_.MoveState(), 0);
  Move(C(40, 35));
  Up(C(40, 35));
  // The drag of (10, 5) takes columns 20 to 39 to 30 to 49, and rows 20 to 39 to 25 to 44.
  EXPECT_EQ(view_.GetSelX1(), 30);
  EXPECT_EQ(view_.GetSelY1(), 25);
  EXPECT_EQ(view_.GetSelX2(), 49);
  EXPECT_EQ(view_.GetSelY2(), 44);
  EXPECT_EQ(MaskCount(), 20 * 20);
  // Pushed against the right edge it stops there; with iesoCutBorders it
  // may leave the picture in part.
  Down(C(40, 35));
  Move(C(100, 35));
  Up(C(100, 35));
  // A move of 60 would put the left side at 90; it stops at 80, so that all 20 columns stay in the
  // picture.
  EXPECT_EQ(view_.GetSelX2(), 99);
  EXPECT_EQ(MaskCount(), 20 * 20);
  view_.SetSelectionOptions(view_.SelectionOptions() | iesoCutBorders);
  Down(C(90, 35));
  Move(C(99, 35));
  Up(C(99, 35));
  EXPECT_EQ(view_.GetSelX1(), 89);
  // Moved by 9, the selection would span columns 89 to 108, of which the 11 up to 99 are in the
  // picture.
  EXPECT_EQ(MaskCount(), 11 * 20);
}

TEST_F(SelectionKindsTest, AnimationRepaintsOnlyTheOutline) {
  host_.clientW = host_.clientH = host_.controlW = host_.controlH = 400;
  view_.SetZoom(300);
  view_.SetSelectionBase(iesbBitmap);
  view_.SelectRect(5, 5, 95, 75);
  ASSERT_TRUE(view_.PrepareBackBuffer());
  // Drops the repaints asked for so far, so that only those of the timer tick are measured.
  host_.rects.clear();
  const int phase = view_.DashPhase();
  view_.SelectionTimerTick();
  EXPECT_EQ(view_.DashPhase(), (phase + 1) % 10);
  ASSERT_FALSE(host_.rects.empty());
  // The outline's tiles and the grips: far less than the window.
  int64_t area = 0;
  for (const platform::TRect& r : host_.rects) area += int64_t(r.Width()) * r.Height();
  // Overlapping rectangles count twice, which only makes the test stricter. The selection is 270 x
  // 210 = 56700 client pixels at this zoom, above the limit of 53333, so repainting its whole box
  // would fail.
  EXPECT_LT(area, 400 * 400 / 3);
  EXPECT_GE(view_.SelectionTimerInterval(), 210u);
}

}  // namespace
}  // namespace imaging
