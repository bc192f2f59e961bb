/*
 * Maps points between a source and a destination plane, and draws one bitmap into another through
 * such a mapping. An affine transformation gathers its steps in one matrix; a change drops the
 * prepared inverse and fixed-point copies, which the point calls rebuild on demand. Drawing walks
 * the destination: TransformBitmapClipped works out which rectangle the source can reach and lends
 * the rasterizer a transformer as its sampler. The rasterizer then asks for one colour per
 * destination pixel and writes it by the source's draw mode. The loan ends with the call, even
 * when drawing throws.
 */
#include "bitmap32/BM32_Transforms.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bitmap32/BM32_Resamplers.h"

namespace bm32 {

namespace {

// Gives 16.16 fixed point, so 1.5 becomes 98304. lrint follows the current rounding mode, by
// default to nearest with ties to even, where a bare cast would cut towards zero.
inline TFixedValue RoundFixed(double v) {
  return static_cast<TFixedValue>(std::lrint(v * 65536));
}

}  // namespace

TFixedMatrix ToFixedMatrix(const TFloatMatrix& m) {
  TFixedMatrix r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = RoundFixed(m[i][j]);
  return r;
}

// ---- TTransformation ------------------------------------------------------------------

void TTransformation::Changed() {
  // The flag falls first so that a listener asking for a point during the notification gets
  // freshly prepared data, not the old.
  transformValid_ = false;
  TNotifiablePersistent::Changed();
}

void TTransformation::SetSrcRect(const TSingleRect& r) {
  srcRect_ = r;
  Changed();
}

// The integer form goes through the fixed one, and the base fixed form through the float one, so a
// descendant that overrides only ReverseFloat gets all three. Overriding ReverseFixed alone serves
// the integer form too.
void TTransformation::ReverseInt(int dstX, int dstY, int& srcX, int& srcY) {
  TFixedValue u, v;
  ReverseFixed(FixedFromInt(dstX), FixedFromInt(dstY), u, v);
  srcX = FixedToIntRound(u);
  srcY = FixedToIntRound(v);
}

void TTransformation::ReverseFixed(TFixedValue dstX, TFixedValue dstY, TFixedValue& srcX,
                                   TFixedValue& srcY) {
  float u, v;
  // Dividing by 65536 undoes the fixed scale: 98304 arrives as 1.5. A float keeps 24 significant
  // bits, so from 256 pixels up the lowest fraction bits may be rounded away on this route.
  ReverseFloat(dstX / 65536.0f, dstY / 65536.0f, u, v);
  srcX = RoundFixed(u);
  srcY = RoundFixed(v);
}

// End of the fallback chain, reached when a descendant supplies no reverse mapping of its own.
// ClassName is virtual, so the message names the actual class.
void TTransformation::ReverseFloat(float, float, float&, float&) {
  throw ETransformNotImplemented(
      platform::Format("Reverse transformation is not implemented in %s.", ClassName().c_str()));
}

// The same chain as for the reverse direction. The two are independent: a descendant may supply
// one, and the other then throws.
void TTransformation::ForwardInt(int srcX, int srcY, int& dstX, int& dstY) {
  TFixedValue u, v;
  ForwardFixed(FixedFromInt(srcX), FixedFromInt(srcY), u, v);
  dstX = FixedToIntRound(u);
  dstY = FixedToIntRound(v);
}

void TTransformation::ForwardFixed(TFixedValue srcX, TFixedValue srcY, TFixedValue& dstX,
                                   TFixedValue& dstY) {
  float u, v;
  ForwardFloat(srcX / 65536.0f, srcY / 65536.0f, u, v);
  dstX = RoundFixed(u);
  dstY = RoundFixed(v);
}

void TTransformation::ForwardFloat(float, float, float&, float&) {
  throw ETransformNotImplemented(
      platform::Format("Forward transformation is not implemented in %s.", ClassName().c_str()));
}

// Takes the mapping to leave the rectangle in place and only rounds it to whole pixels. A
// descendant that moves points has to override this, or drawing is cut to the wrong area.
TRect TTransformation::TransformedBounds(const TSingleRect& r) {
  return RectFromSingleRect(r, rmNearest);
}

// Prepared comes first because ReverseInt may read data that the last change has made out of date.
TPoint TTransformation::ReversePoint(const TPoint& p) {
  Prepared();
  TPoint r;
  ReverseInt(p.X, p.Y, r.X, r.Y);
  return r;
}

TSinglePoint TTransformation::ReversePoint(const TSinglePoint& p) {
  Prepared();
  TSinglePoint r;
  ReverseFloat(p.X, p.Y, r.X, r.Y);
  return r;
}

void TTransformation::ReversePointFixed(TFixedValue x, TFixedValue y, TFixedValue& u,
                                        TFixedValue& v) {
  Prepared();
  ReverseFixed(x, y, u, v);
}

TPoint TTransformation::ForwardPoint(const TPoint& p) {
  Prepared();
  TPoint r;
  ForwardInt(p.X, p.Y, r.X, r.Y);
  return r;
}

TSinglePoint TTransformation::ForwardPoint(const TSinglePoint& p) {
  Prepared();
  TSinglePoint r;
  ForwardFloat(p.X, p.Y, r.X, r.Y);
  return r;
}

void TTransformation::ForwardPointFixed(TFixedValue x, TFixedValue y, TFixedValue& u,
                                        TFixedValue& v) {
  Prepared();
  ForwardFixed(x, y, u, v);
}

// ---- TAffineTransformation ---------------------------------------------------------------

void TAffineTransformation::Clear() {
  matrix_ = IdentityMatrix;
  Changed();
}

// Shifts (cx, cy) to the origin, rotates, and shifts back, so the centre stays where it is. At 90
// degrees c is 0 and s is 1, so (1, 0) maps to (0, -1), which is up on the screen. With a centre
// off the origin Changed runs three times, as each Translate calls it too.
void TAffineTransformation::Rotate(float cx, float cy, float alpha) {
  const bool centred = cx != 0 || cy != 0;
  if (centred) Translate(-cx, -cy);
  const double a = double(alpha) * std::numbers::pi / 180;
  const float s = static_cast<float>(std::sin(a)), c = static_cast<float>(std::cos(a));
  TFloatMatrix r = IdentityMatrix;
  r[0][0] = c;
  r[1][0] = s;
  r[0][1] = -s;
  r[1][1] = c;
  matrix_ = MultiplyMatrices(r, matrix_);
  if (centred) Translate(cx, cy);
  Changed();
}

// Scales about the origin, after all that the matrix already does: a shift of 10 followed by a
// scale of 2 moves the origin to 20, while the scale first and the shift second moves it to 10.
void TAffineTransformation::Scale(float sx, float sy) {
  TFloatMatrix s = IdentityMatrix;
  s[0][0] = sx;
  s[1][1] = sy;
  matrix_ = MultiplyMatrices(s, matrix_);
  Changed();
}

void TAffineTransformation::Translate(float dx, float dy) {
  TFloatMatrix t = IdentityMatrix;
  // The first index is the column, so the shift sits in [2][0] and [2][1], the elements that
  // MapFloat adds without a coordinate.
  t[2][0] = dx;
  t[2][1] = dy;
  matrix_ = MultiplyMatrices(t, matrix_);
  Changed();
}

// The inverse is made before its fixed copy, which is derived from it. The flag is set last, when
// all three copies agree with matrix_.
void TAffineTransformation::PrepareTransform() {
  inverse_ = matrix_;
  InvertMatrix(inverse_);
  fixedInverse_ = ToFixedMatrix(inverse_);
  fixedMatrix_ = ToFixedMatrix(matrix_);
  transformValid_ = true;
}

namespace {

// Sums in double and narrows once, which keeps rounding small. x and y come by value, so u and v
// may be the caller's own input variables.
inline void MapFloat(const TFloatMatrix& a, float x, float y, float& u, float& v) {
  u = static_cast<float>(double(a[0][0]) * x + double(a[1][0]) * y + a[2][0]);
  v = static_cast<float>(double(a[0][1]) * x + double(a[1][1]) * y + a[2][1]);
}

// The terms are added unsigned, so a point far outside wraps modulo 2^32 where a signed sum would
// be undefined. With a scale of 0.5 (32768) and a shift of 2 (131072), x = 3 (196608) gives 98304
// + 131072 = 229376, which is 3.5.
inline void MapFixed(const TFixedMatrix& a, TFixedValue x, TFixedValue y, TFixedValue& u,
                     TFixedValue& v) {
  u = static_cast<TFixedValue>(static_cast<uint32_t>(FixedMultiply(a[0][0], x)) +
                               static_cast<uint32_t>(FixedMultiply(a[1][0], y)) +
                               static_cast<uint32_t>(a[2][0]));
  v = static_cast<TFixedValue>(static_cast<uint32_t>(FixedMultiply(a[0][1], x)) +
                               static_cast<uint32_t>(FixedMultiply(a[1][1], y)) +
                               static_cast<uint32_t>(a[2][1]));
}

}  // namespace

// Reads the copy made by PrepareTransform; before the first one it is all zeros and would send
// each point to (0, 0). Rounding puts an element off by up to 1/131072, which over 1000 pixels
// stays below 0.01 pixel per term.
void TAffineTransformation::ReverseFixed(TFixedValue dstX, TFixedValue dstY, TFixedValue& srcX,
                                         TFixedValue& srcY) {
  MapFixed(fixedInverse_, dstX, dstY, srcX, srcY);
}

void TAffineTransformation::ReverseFloat(float dstX, float dstY, float& srcX, float& srcY) {
  MapFloat(inverse_, dstX, dstY, srcX, srcY);
}

void TAffineTransformation::ForwardFixed(TFixedValue srcX, TFixedValue srcY, TFixedValue& dstX,
                                         TFixedValue& dstY) {
  MapFixed(fixedMatrix_, srcX, srcY, dstX, dstY);
}

// Uses matrix_ itself, so unlike the other three mappings it is up to date even without
// PrepareTransform.
void TAffineTransformation::ForwardFloat(float srcX, float srcY, float& dstX, float& dstY) {
  MapFloat(matrix_, srcX, srcY, dstX, dstY);
}

// Takes the extremes of the four mapped corners, since after a rotation any of them may be the
// outermost. It reads matrix_ and so needs no prepared data.
TRect TAffineTransformation::TransformedBounds(const TSingleRect& r) {
  const float xs[2] = {r.Left, r.Right}, ys[2] = {r.Top, r.Bottom};
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  // Bit 0 of k picks left or right, bit 1 top or bottom. The first corner seeds the extremes, so
  // the zeros they start with never count.
  for (int k = 0; k < 4; ++k) {
    const TVector3f p = TransformVector(matrix_, {xs[k & 1], ys[k >> 1], 1});
    if (k == 0 || p[0] < minX) minX = p[0];
    if (k == 0 || p[0] > maxX) maxX = p[0];
    if (k == 0 || p[1] < minY) minY = p[1];
    if (k == 0 || p[1] > maxY) maxY = p[1];
  }
  // Clamped while still a double, because casting a value beyond the int range is undefined.
  auto round = [](double v) {
    return static_cast<int>(std::clamp(std::nearbyint(v), -2147483648.0, 2147483647.0));
  };
  // Half a pixel outwards before rounding takes in partly covered pixels: 2.3 to 5.2 becomes 1.8
  // and 5.7, so 2 to 6. Whole numbers end up as ties, which the default mode sends to the even
  // side: a left edge of 4 stays 4, one of 3 becomes 2.
  return {round(minX - 0.5), round(minY - 0.5), round(maxX + 0.5), round(maxY + 0.5)};
}

// ---- Rasterizers ----------------------------------------------------------------------------

TCombineSettings CombineSettingsOf(const TBitmap32& bitmap) {
  TCombineSettings s;
  s.SrcAlpha = static_cast<int32_t>(bitmap.MasterAlpha());
  s.DrawMode = bitmap.DrawMode();
  s.CombineMode = bitmap.CombineMode();
  s.CombineCallBack = bitmap.OnPixelCombine;
  s.TransparentColor = bitmap.OuterColor();
  if (s.DrawMode == dmCustom && !s.CombineCallBack) s.DrawMode = dmOpaque;
  return s;
}

void TRasterizer::SetSampler(TCustomSampler* sampler) {
  // Setting the same sampler again counts as no change and notifies nobody.
  if (sampler == sampler_) return;
  sampler_ = sampler;
  Changed();
}

void TRasterizer::SetCombineSettings(const TCombineSettings& settings) {
  settings_ = settings;
  // Looked up once here to spare WritePixel a table access per pixel. It has to change together
  // with settings_, or blending would go on in the former mode.
  blendMaster_ = BlendColorIntoMasterByMode[settings.CombineMode];
}

void TRasterizer::WritePixel(TColor32 c, TColor32& d) const {
  switch (settings_.DrawMode) {
    case dmOpaque:
      d = c;
      break;
    case dmTransparent:
      // The whole 32-bit value is compared, alpha included, so the same colour with another alpha
      // is still written.
      if (c != settings_.TransparentColor) d = c;
      break;
    case dmCustom:
      // Settings given directly may name dmCustom without a callback, and such pixels are blended;
      // CombineSettingsOf turns that case into dmOpaque beforehand.
      if (settings_.CombineCallBack) {
        settings_.CombineCallBack(c, d, static_cast<TColor32>(settings_.SrcAlpha));
        break;
      }
      [[fallthrough]];
    case dmBlend:
      blendMaster_(c, d, static_cast<uint32_t>(settings_.SrcAlpha));
      EmmsIfMMX();
      break;
  }
}

void TRasterizer::Rasterize(TBitmap32& dst) {
  Rasterize(dst, dst.BoundsRect());
}

void TRasterizer::Rasterize(TBitmap32& dst, const TRect& dstRect) {
  // Noted before any work, so that finish closes just the updates opened on dst during this call
  // and leaves the caller's own open.
  const int updateCount = dst.UpdateCount();
  if (!sampler_) return;
  // Stands outside the try block: when BeginSampling itself throws, EndSampling is not called.
  sampler_->BeginSampling();
  auto finish = [&] {
    while (dst.UpdateCount() > updateCount) dst.EndUpdate();
    sampler_->EndSampling();
  };
  try {
    TRect r;
    // Cut to the bitmap because the rasterizer indexes rows without a bounds check, then to what
    // the sampler can supply. The result may be empty, and DoRasterize has to cope with that.
    IntersectRects(r, dstRect, dst.BoundsRect());
    if (sampler_->HasSampleBounds()) IntersectRects(r, r, sampler_->SampleBounds());
    DoRasterize(dst, r);
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TRasterizer::Rasterize(TBitmap32& dst, const TRect& dstRect,
                            const TCombineSettings& settings) {
  // These settings stay in force for later calls that pass none.
  SetCombineSettings(settings);
  Rasterize(dst, dstRect);
}

// Only the draw settings come from src; the colours come from the sampler set beforehand.
void TRasterizer::Rasterize(TBitmap32& dst, const TRect& dstRect, const TBitmap32& src) {
  Rasterize(dst, dstRect, CombineSettingsOf(src));
}

// Anything but a bitmap, null included, goes to the inherited Assign. On success and on failure
// alike the update is closed before Changed is called.
void TRasterizer::Assign(const TObject* source) {
  BeginUpdate();
  try {
    if (auto* b = dynamic_cast<const TBitmap32*>(source))
      SetCombineSettings(CombineSettingsOf(*b));
    else
      TThreadPersistent::Assign(source);
  } catch (...) {
    EndUpdate();
    Changed();
    throw;
  }
  EndUpdate();
  Changed();
}

// Hands over the sampler but not the combine settings; both rasterizers then point to the same
// sampler object.
void TRasterizer::AssignTo(TObject* dest) const {
  if (auto* r = dynamic_cast<TRasterizer*>(dest)) {
    r->SetSampler(sampler_);
    return;
  }
  TThreadPersistent::AssignTo(dest);
}

void TRegularRasterizer::AssignTo(TObject* dest) const {
  TRasterizer::AssignTo(dest);
  if (auto* r = dynamic_cast<TRegularRasterizer*>(dest)) r->SetUpdateRowCount(updateRowCount_);
}

void TRegularRasterizer::DoRasterize(TBitmap32& dst, const TRect& r) {
  if (RectIsEmpty(r)) return;
  TCustomSampler& sampler = *Sampler();
  int count = 0;
  for (int y = r.Top; y < r.Bottom; ++y) {
    TColor32* row = dst.RowPointer(y);
    for (int x = r.Left; x < r.Right; ++x) WritePixel(sampler.SampleAtInt(x, y), row[x]);
    // With updateRowCount_ at 0 this never matches, as count is at least 1 here, and the one
    // report after the loop covers all rows.
    if (++count == updateRowCount_) {
      // The bottom edge is exclusive, so row y itself is left to the next report. For rows 0 to 4
      // and a count of 2 the reports span -1 to 1, 1 to 3 and, after the loop, 3 to 5.
      dst.AreaChanged(MakeRect(r.Left, y - count, r.Right, y), AreaInfoRect);
      count = 0;
    }
  }
  // Starts one row early to take in the row that the last report in the loop left out; with count
  // at 0 it is just that row.
  dst.AreaChanged(MakeRect(r.Left, r.Bottom - count - 1, r.Right, r.Bottom), AreaInfoRect);
}

// TransformBitmap makes a new rasterizer through this pointer on each call, so replacing it
// affects the calls that follow.
TRasterizerClass DefaultRasterizerClass = []() -> std::unique_ptr<TRasterizer> {
  return std::make_unique<TRegularRasterizer>();
};

// ---- Transformed drawing ------------------------------------------------------------------------

void TransformBitmap(TBitmap32& dst, TBitmap32& src, TTransformation& transformation) {
  const std::unique_ptr<TRasterizer> rasterizer = DefaultRasterizerClass();
  TransformBitmapWith(dst, src, transformation, *rasterizer);
}

void TransformBitmapWith(TBitmap32& dst, TBitmap32& src, TTransformation& transformation,
                         TRasterizer& rasterizer) {
  TransformBitmapClipped(dst, src, transformation, rasterizer, dst.BoundsRect());
}

// The limit on the determinant also drops strong reductions: a uniform scale of 0.003 gives
// 0.000009, below 0.00001, and nothing is drawn.
void TransformBitmapClipped(TBitmap32& dst, TBitmap32& src, TTransformation& transformation,
                            TRasterizer& rasterizer, const TRect& dstClip) {
  if (dst.IsEmpty() || src.IsEmpty()) return;
  // A matrix that flattens the plane has no inverse to sample through; the
  // reverse mapping would fall back to the identity and copy stray pixels.
  if (auto* affine = dynamic_cast<TAffineTransformation*>(&transformation))
    if (std::fabs(MatrixDeterminant(affine->Matrix())) < 1e-5f) return;
  // The bounds come from the transformation's SrcRect, not from the size of src, so the caller has
  // to set it first.
  TRect dstRect = transformation.TransformedBounds();
  IntersectRects(dstRect, dstRect, dst.ClipRect());
  IntersectRects(dstRect, dstRect, dstClip);
  // Nothing of the source lands inside the destination: nothing to report.
  if (RectIsEmpty(dstRect)) return;
  // While dst is measuring no pixel is written, yet the area is still reported below.
  if (!dst.Measuring()) {
    auto* resampler = dynamic_cast<TBitmap32Resampler*>(src.Resampler());
    // Thrown before the rasterizer is touched, so it keeps its former sampler.
    if (!resampler) throw platform::EConvertError("Invalid class typecast");
    std::unique_ptr<TTransformer> transformer =
        resampler->TransformerClass()(resampler, &transformation);
    rasterizer.SetSampler(transformer.get());
    auto finish = [&] {
      EmmsIfMMX();
      // The transformer dies here; the rasterizer must not keep pointing at it.
      rasterizer.SetSampler(nullptr);
    };
    try {
      // Also replaces the rasterizer's combine settings with those of src, and they are not put
      // back afterwards.
      rasterizer.Rasterize(dst, dstRect, src);
    } catch (...) {
      finish();
      throw;
    }
    finish();
  }
  dst.AreaChanged(dstRect, AreaInfoRect);
}

// Clears only the alpha byte and keeps the colour: 0x80FF0000 becomes 0x00FF0000. Where the
// rectangle reaches past the bitmap, the outline runs along the bitmap's own edge.
void ClearBorderAlpha(TBitmap32& bitmap, const TRect& rect) {
  TRect r;
  IntersectRects(r, rect, bitmap.BoundsRect());
  if (RectIsEmpty(r)) return;
  TRect overlap;
  // The clip rectangle only decides whether anything is done; the outline is not trimmed to it.
  IntersectRects(overlap, r, bitmap.ClipRect());
  if (RectIsEmpty(overlap)) return;
  auto clear = [&](int x, int y) { *bitmap.PixelPointer(x, y) &= 0x00FFFFFF; };
  for (int x = r.Left; x < r.Right; ++x) {
    clear(x, r.Top);
    clear(x, r.Bottom - 1);
  }
  // The corners are cleared a second time here, which changes nothing, as is the case for a
  // rectangle one pixel wide or high.
  for (int y = r.Top; y < r.Bottom; ++y) {
    clear(r.Left, y);
    clear(r.Right - 1, y);
  }
  bitmap.Changed();
}

}  // namespace bm32
