/*
 * Tests the path from a transformation through a sampler and a rasterizer to destination pixels.
 * The affine cases check point mapping, its reverse, bounds and the lazily prepared state. The
 * bitmap cases then draw through TransformBitmap and compare whole pixel arrays, including draws
 * that must change nothing. The remaining cases drive the rasterizer, the border helper and the
 * nested samplers directly, checking change reports, balanced begin and end calls, and the
 * exception raised when no sampler is wrapped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "bitmap32/BM32_Resamplers.h"
#include "bitmap32/BM32_Transforms.h"

namespace bm32 {
namespace {

// Gives each pixel its own opaque colour, counting from 1 in row order, so a misplaced pixel shows
// up in a comparison. In a 3x2 bitmap, pixel (0, 1) has index 3 and gets 0xFF000004.
std::unique_ptr<TBitmap32> Numbered(int w, int h) {
  auto b = std::make_unique<TBitmap32>();
  b->SetSize(w, h);
  for (int i = 0; i < w * h; ++i) b->Bits()[i] = 0xFF000000u + static_cast<TColor32>(i + 1);
  return b;
}

void Fill(TBitmap32& b, TColor32 c) {
  std::fill(b.Bits(), b.Bits() + b.Width() * b.Height(), c);
}

std::vector<TColor32> AllPixels(const TBitmap32& b) {
  return std::vector<TColor32>(b.Bits(), b.Bits() + b.Width() * b.Height());
}

void ExpectMaps(TTransformation& t, TSinglePoint from, TSinglePoint to) {
  const TSinglePoint p = t.ForwardPoint(from);
  EXPECT_NEAR(p.X, to.X, 1e-5);
  EXPECT_NEAR(p.Y, to.Y, 1e-5);
}

TEST(AffineTest, RotationTranslationAndTheirReverse) {
  TAffineTransformation t;
  t.Rotate(0, 0, 90);
  ExpectMaps(t, {1, 0}, {0, -1});  // upwards on screen
  ExpectMaps(t, {0, 1}, {1, 0});
  // Each new step applies after the earlier ones: (1, 0) is first turned to (0, -1) and then moved
  // to (10, -1). Moving first would have given (0, -11).
  t.Translate(10, 0);
  ExpectMaps(t, {1, 0}, {10, -1});
  const TSinglePoint back = t.ReversePoint(TSinglePoint{10, -1});
  EXPECT_NEAR(back.X, 1, 1e-5);
  EXPECT_NEAR(back.Y, 0, 1e-5);
  EXPECT_EQ(t.ReversePoint(TPoint{10, -1}), (TPoint{1, 0}));
  TFixedValue u, v;
  t.ReversePointFixed(FixedFromInt(10), FixedFromInt(-1), u, v);
  EXPECT_EQ(u, FixedFromInt(1));
  EXPECT_EQ(v, 0);

  TAffineTransformation c;
  // The offset from the centre, (1, 0), turns into (-1, 0), which puts (6, 5) at (4, 5).
  c.Rotate(5, 5, 180);  // about (5, 5)
  ExpectMaps(c, {6, 5}, {4, 5});
}

TEST(AffineTest, SingularMatrixReversesToTheIdentity) {
  TAffineTransformation t;
  // Scaling by zero leaves no inverse, so the reverse mapping falls back to the identity and hands
  // the point back unchanged.
  t.Scale(0, 0);
  EXPECT_EQ(t.ReversePoint(TPoint{7, -3}), (TPoint{7, -3}));
}

TEST(AffineTest, TransformedBoundsWidenByHalfAPixelRoundingToEven) {
  TAffineTransformation t;
  t.SetSrcRect(MakeFloatRect(0, 0, 4, 4));
  // Widening 0..4 by half a pixel gives -0.5..4.5, and rounding half to even brings that back to
  // 0..4. With the doubled width, 8.5 likewise rounds to 8.
  EXPECT_EQ(t.TransformedBounds(), MakeRect(0, 0, 4, 4));
  t.Scale(2, 1);
  EXPECT_EQ(t.TransformedBounds(), MakeRect(0, 0, 8, 4));
}

TEST(AffineTest, ChangesInvalidateThePreparedData) {
  TAffineTransformation t;
  int changes = 0;
  t.OnChange = [&](TObject*) { ++changes; };
  // Mapping a point prepares the transformation on demand. Translate drops that state and fires
  // OnChange, and the next mapping prepares it again, so (1, 1) reaches (4, 1). The final count of
  // 1 shows that preparing does not fire OnChange.
  t.ForwardPoint(TPoint{1, 1});
  EXPECT_TRUE(t.TransformValid());
  t.Translate(3, 0);
  EXPECT_FALSE(t.TransformValid());
  EXPECT_EQ(t.ForwardPoint(TPoint{1, 1}), (TPoint{4, 1}));
  EXPECT_EQ(changes, 1);
}

TEST(TransformationTest, BaseClassHasNoMapping) {
  TTransformation t;
  float u, v;
  EXPECT_THROW(t.ReverseFloat(0, 0, u, v), ETransformNotImplemented);
  try {
    t.ForwardFloat(0, 0, u, v);
    FAIL();
  } catch (const ETransformNotImplemented& e) {
    // The message names the class of the object, so the text depends on the class name as well as
    // on the direction.
    EXPECT_STREQ(e.what(), "Forward transformation is not implemented in TTransformation.");
  }
}

TEST(TransformBitmapTest, QuarterTurnEqualsRotate90) {
  // Heights are even: the half-pixel widening of the bounds rounds half to
  // even, so the far column of a turned odd height falls just outside.
  for (auto [w, h] : {std::pair{3, 2}, {1, 2}, {5, 4}, {7, 16}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    auto src = Numbered(w, h);
    TBitmap32 expected;
    src->Rotate90(&expected);
    // Clockwise on screen is -90 here; pixel (x, y) lands on (h - 1 - y, x).
    // The source area runs from the first pixel centre's cell to the last's,
    // so the half-pixel widening of the bounds covers every column.
    TAffineTransformation t;
    // For 3x2 the turned area spans -0.5..1.5 across and -0.5..2.5 down. Widened by half a pixel
    // it becomes -1..2 and -1..3, which covers the whole 2x3 destination.
    t.SetSrcRect(MakeFloatRect(-0.5f, -0.5f, w - 0.5f, h - 0.5f));
    t.Rotate(0, 0, -90);
    t.Translate(float(h - 1), 0);
    // All three resamplers must agree exactly, because a quarter turn puts every destination pixel
    // on a source pixel centre, where interpolation has nothing to mix.
    for (const char* cls : {"TNearestResampler", "TLinearResampler", "TKernelResampler"}) {
      SCOPED_TRACE(cls);
      src->SetResamplerClassName(cls);
      TBitmap32 dst;
      dst.SetSize(h, w);
      // Numbered never produces zero, so a destination pixel that was left undrawn fails the
      // comparison.
      Fill(dst, 0);
      TransformBitmap(dst, *src, t);
      EXPECT_EQ(AllPixels(dst), AllPixels(expected));
    }
  }
}

TEST(TransformBitmapTest, NothingToDrawDoesNothing) {
  auto src = Numbered(4, 4);
  auto dst = Numbered(4, 4);
  const auto before = AllPixels(*dst);
  // Counts change notifications, since a draw that touches no pixel must not announce a changed
  // area either.
  int reports = 0;
  dst->OnAreaChanged = [&](TObject*, const TRect&, uint32_t) { ++reports; };
  TAffineTransformation outside;
  outside.SetSrcRect(MakeFloatRect(0, 0, 4, 4));
  outside.Translate(100, -50);
  TAffineTransformation singular;
  singular.SetSrcRect(MakeFloatRect(0, 0, 4, 4));
  // The bounds collapse to a point. Widened they run from -0.5 to 0.5, and both ends round to 0,
  // leaving an empty area.
  singular.Scale(0, 0);
  for (TTransformation* t : std::vector<TTransformation*>{&outside, &singular})
    EXPECT_NO_THROW(TransformBitmap(*dst, *src, *t));
  // Never given a size, this bitmap serves first as the source and then as the destination.
  TBitmap32 empty;
  TAffineTransformation id;
  id.SetSrcRect(MakeFloatRect(0, 0, 4, 4));
  EXPECT_NO_THROW(TransformBitmap(*dst, empty, id));
  EXPECT_NO_THROW(TransformBitmap(empty, *src, id));
  EXPECT_EQ(AllPixels(*dst), before);
  EXPECT_EQ(reports, 0);
}

TEST(TransformBitmapTest, DrawModeAndRasterizerLeaveNoDanglingSampler) {
  auto src = Numbered(2, 2);
  // Only pixel (0, 0) becomes transparent, so blending must leave the blue destination there,
  // while the other three opaque pixels replace it.
  src->Bits()[0] = 0x00FFFFFF;  // transparent
  src->SetDrawMode(dmBlend);
  TBitmap32 dst;
  dst.SetSize(2, 2);
  Fill(dst, 0xFF0000FF);
  TAffineTransformation id;
  id.SetSrcRect(MakeFloatRect(0, 0, 2, 2));
  TRegularRasterizer r;
  TransformBitmapWith(dst, *src, id, r);
  EXPECT_EQ(dst.GetPixelUnchecked(0, 0), 0xFF0000FFu);
  // Source pixel (1, 1) is 0xFF000004, so its colour part is 4; the tolerance of 1 allows for
  // rounding in the blend.
  EXPECT_NEAR(double(dst.GetPixelUnchecked(1, 1) & 0xFFFFFF), 4, 1);  // by the blend variant
  // The rasterizer belongs to the caller and outlives the call, so it must not keep pointing at
  // the sampler it was lent for the draw.
  EXPECT_EQ(r.Sampler(), nullptr);
}

TEST(RasterizerTest, UpdateRowCountZeroReportsOneAreaARowTaller) {
  auto src = Numbered(4, 4);
  TBitmap32 dst;
  dst.SetSize(4, 4);
  std::vector<TRect> areas;
  dst.OnAreaChanged = [&](TObject*, const TRect& a, uint32_t) { areas.push_back(a); };
  // The cast to a reference throws if the bitmap's default resampler is of another class, so the
  // test relies on that default.
  TNearestResampler& sampler = dynamic_cast<TNearestResampler&>(*src->Resampler());
  TRegularRasterizer r;
  r.SetSampler(&sampler);
  r.Rasterize(dst, MakeRect(1, 1, 3, 3), *src);
  ASSERT_EQ(areas.size(), 1u);
  // Right and bottom are exclusive: rows 1 and 2 are drawn, but the single report covers rows 0 to
  // 2, starting one row higher.
  EXPECT_EQ(areas[0], MakeRect(1, 0, 3, 3));
  EXPECT_EQ(dst.GetPixelUnchecked(2, 2), src->GetPixelUnchecked(2, 2));
}

TEST(RasterizerTest, ExceptionStillBalancesUpdatesAndEndsSampling) {
  struct Throwing : TCustomSampler {
    // Goes up on BeginSampling and down on EndSampling. Back at 0 after the throw, it shows that
    // the exception path closed what it had opened, just as UpdateCount does for the destination.
    int begun = 0;
    TColor32 SampleAtInt(int, int) override { throw platform::Exception("boom"); }
    void BeginSampling() override { ++begun; }
    void EndSampling() override { --begun; }
  } sampler;
  TBitmap32 dst;
  dst.SetSize(2, 2);
  TRegularRasterizer r;
  r.SetSampler(&sampler);
  EXPECT_THROW(r.Rasterize(dst), platform::Exception);
  EXPECT_EQ(sampler.begun, 0);
  EXPECT_EQ(dst.UpdateCount(), 0);
}

TEST(ClearBorderAlphaTest, ClearsTheOutlineOnly) {
  TBitmap32 b;
  b.SetSize(4, 4);
  Fill(b, 0xFF123456);
  ClearBorderAlpha(b, MakeRect(0, 0, 4, 3));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // The rectangle ends before row 3, so its outline is columns 0 and 3 and rows 0 and 2.
      // Pixels (1, 1) and (2, 1) are inside and row 3 is outside; both keep their alpha. On the
      // outline only the alpha byte is cleared, and the colour 0x123456 stays.
      const bool outline = y < 3 && (x == 0 || x == 3 || y == 0 || y == 2);
      EXPECT_EQ(b.GetPixelUnchecked(x, y), outline ? 0x00123456u : 0xFF123456u) << x << "," << y;
    }
  TBitmap32 one;
  one.SetSize(3, 3);
  Fill(one, 0xFF000000);
  // A one-pixel rectangle is all outline, so its only pixel is cleared.
  ClearBorderAlpha(one, MakeRect(1, 1, 2, 2));
  EXPECT_EQ(one.GetPixelUnchecked(1, 1), 0u);
  EXPECT_EQ(one.GetPixelUnchecked(0, 0), 0xFF000000u);
  // This rectangle lies wholly outside the 3x3 bitmap and must be accepted without an exception.
  EXPECT_NO_THROW(ClearBorderAlpha(one, MakeRect(5, 5, 9, 9)));
}

TEST(NestedSamplerTest, EveryPassedOnCallNeedsTheWrappedSampler) {
  auto bitmap = Numbered(7, 5);
  TAffineTransformation shift;
  shift.Translate(5, 3);
  TNestedSampler nested;
  TTransformer transformer(nullptr, &shift);
  TNearestTransformer nearest(nullptr, &shift);
  struct Call {
    const char* name;
    std::function<void(TNestedSampler&)> run;
  };
  // The order matters for the second loop: with a real resampler wrapped, BeginSampling is
  // followed by its EndSampling before the bounds are queried.
  const Call calls[] = {
      {"BeginSampling", [](TNestedSampler& s) { s.BeginSampling(); }},
      {"EndSampling", [](TNestedSampler& s) { s.EndSampling(); }},
      {"HasSampleBounds", [](TNestedSampler& s) { s.HasSampleBounds(); }},
      {"SampleBounds", [](TNestedSampler& s) { s.SampleBounds(); }},
  };
  // The casts give all the list elements one pointer type, which the braced list needs for its
  // type to be deduced.
  for (TNestedSampler* s : {&nested, static_cast<TNestedSampler*>(&transformer),
                            static_cast<TNestedSampler*>(&nearest)}) {
    for (const Call& c : calls) {
      SCOPED_TRACE(s->ClassName() + "." + c.name);
      try {
        c.run(*s);
        // Reached only if the call returned normally, which it must not do while no sampler is
        // set.
        ADD_FAILURE() << "no sampler, no exception";
      } catch (const ENestedException& e) {
        EXPECT_STREQ(e.what(), "Nested sampler is nil");
      }
    }
  }
  // With the bitmap's resampler wrapped, the same calls reach it.
  TCustomResampler* resampler = bitmap->Resampler();
  for (TNestedSampler* s : {&nested, static_cast<TNestedSampler*>(&transformer),
                            static_cast<TNestedSampler*>(&nearest)}) {
    SCOPED_TRACE(s->ClassName());
    s->SetSampler(resampler);
    for (const Call& c : calls) EXPECT_NO_THROW(c.run(*s)) << c.name;
    EXPECT_TRUE(s->HasSampleBounds());
  }
  // The plain nested sampler passes the bounds of the 7x5 bitmap through unchanged.
  EXPECT_EQ(nested.SampleBounds(), (TRect{0, 0, 7, 5}));
  // The transformer's bounds hold the bitmap moved by (5, 3).
  const TRect moved = transformer.SampleBounds();
  // The exact moved area is 5..12 by 3..8. Left and top may lie up to one pixel further out, while
  // right and bottom only have to reach far enough.
  EXPECT_TRUE(moved.Left <= 5 && moved.Top <= 3 && moved.Right >= 12 && moved.Bottom >= 8 &&
              moved.Left >= 4 && moved.Top >= 2)
      << moved.Left << "," << moved.Top << "," << moved.Right << "," << moved.Bottom;
}

}  // namespace
}  // namespace bm32
