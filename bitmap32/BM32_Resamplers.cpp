// The resampler classes, the nested samplers and transformers, and the
// registry of resampler classes.
#include "bitmap32/BM32_Resamplers.h"

#include <algorithm>
#include <cmath>

#include "bitmap32/BM32_Blend.h"
#include "bitmap32/BM32_Containers.h"
#include "bitmap32/BM32_Draw.h"
#include "bitmap32/BM32_Transforms.h"

namespace bm32 {

namespace {

// The default factory for transformers. A resampler keeps such a function in transformerClass_, so
// code that holds only the base type can still get the transformer that suits it. The transformer
// made here maps each destination point back to the source and passes the sampler a position with
// its fraction.
std::unique_ptr<TTransformer> MakeTransformer(TCustomSampler* sampler, TTransformation* t) {
  return std::make_unique<TTransformer>(sampler, t);
}

// The counterpart for nearest sampling. Its transformer reduces the mapped position to a whole
// pixel before it asks the sampler.
std::unique_ptr<TTransformer> MakeNearestTransformer(TCustomSampler* sampler, TTransformation* t) {
  return std::make_unique<TNearestTransformer>(sampler, t);
}

// In the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
inline int RoundInt(float v) {
  return static_cast<int>(std::lrint(v));
}

}  // namespace

// ---- TBitmap32Resampler ----------------------------------------------------------

TBitmap32Resampler::TBitmap32Resampler(TBitmap32* bitmap)
    : bitmap_(bitmap), transformerClass_(MakeTransformer) {
  // A first copy of the clip rectangle, for samples taken before any BeginSampling. Without a
  // bitmap it keeps its initial value.
  if (bitmap_) clipRect_ = bitmap_->ClipRect();
}

void TBitmap32Resampler::SetPixelAccessMode(TPixelAccessMode value) {
  // An unchanged mode returns early, so the bitmap is not notified for nothing.
  if (value == pixelAccessMode_) return;
  pixelAccessMode_ = value;
  Changed();
}

void TBitmap32Resampler::Changed() {
  if (bitmap_) bitmap_->Changed();
}

// Copies the access mode only. The destination keeps its own bitmap, and because the setter is
// used, that bitmap hears of the change.
void TBitmap32Resampler::AssignTo(TObject* dest) const {
  if (auto* d = dynamic_cast<TBitmap32Resampler*>(dest)) {
    d->SetPixelAccessMode(pixelAccessMode_);
    return;
  }
  TCustomResampler::AssignTo(dest);
}

void TBitmap32Resampler::BeginSampling() {
  // Reads the clip again, since it may have changed since construction. The edge samplers work
  // from this copy, so a clip changed in the middle of a pass is not seen until the next
  // BeginSampling.
  if (bitmap_) clipRect_ = bitmap_->ClipRect();
}

TRect TBitmap32Resampler::SampleBounds() {
  TRect r = bitmap_ ? bitmap_->ClipRect() : TRect{};
  // In this mode the image fades out over one pixel beyond its edge, so the bounds grow to take
  // that in: 0 to 10 becomes -1 to 11.
  if (pixelAccessMode_ == pamTransparentEdge) InflateRectBy(r, 1, 1);
  return r;
}

// ---- TNearestResampler ------------------------------------------------------------

TNearestResampler::TNearestResampler(TBitmap32* bitmap)
    : TBitmap32Resampler(bitmap), reader_(&TNearestResampler::ReadClipped) {
  // Replaces the factory set by the base constructor. This sampler reads whole pixels, so a
  // fraction passed along by the transformer would be of no use to it.
  transformerClass_ = MakeNearestTransformer;
}

// Calls through reader_, so the access mode is not tested again for each pixel.
TColor32 TNearestResampler::SampleAtFixed(TFixedValue x, TFixedValue y) {
  return (this->*reader_)(FixedToIntRound(x), FixedToIntRound(y));
}

TColor32 TNearestResampler::SampleAtFloat(float x, float y) {
  return (this->*reader_)(RoundInt(x), RoundInt(y));
}

// Chooses reader_ for the current mode. A mode set after this call changes the reader only at the
// next BeginSampling; until the first one, the clipped reader from the constructor is in use.
void TNearestResampler::BeginSampling() {
  TBitmap32Resampler::BeginSampling();
  switch (pixelAccessMode_) {
    case pamUnsafe:
      reader_ = &TNearestResampler::ReadUnsafe;
      break;
    case pamSafe:
      reader_ = &TNearestResampler::ReadClipped;
      break;
    case pamWrap:
      reader_ = &TNearestResampler::ReadWrapped;
      break;
    case pamTransparentEdge:
      reader_ = &TNearestResampler::SampleTransparentEdge;
      break;
  }
}

// Makes no check of its own, so the caller must keep x and y inside the bitmap.
TColor32 TNearestResampler::ReadUnsafe(int x, int y) {
  return bitmap_->GetPixelUnchecked(x, y);
}
TColor32 TNearestResampler::ReadClipped(int x, int y) {
  return bitmap_->GetPixelClipped(x, y);
}
TColor32 TNearestResampler::ReadWrapped(int x, int y) {
  return bitmap_->GetPixelWrapped(x, y);
}

// Outside the clip, returns the nearest edge pixel with its alpha cleared. With a clip of 0 to 10,
// x = 12 reads column 9, and 0xFF336699 comes back as 0x00336699. Keeping the colour lets a later
// blend fade the edge without darkening it.
TColor32 TNearestResampler::SampleTransparentEdge(int x, int y) {
  // Right and Bottom are exclusive, so the last readable pixel is one less.
  const int cx = ClampInt(x, clipRect_.Left, clipRect_.Right - 1);
  const int cy = ClampInt(y, clipRect_.Top, clipRect_.Bottom - 1);
  const TColor32 c = bitmap_->GetPixelUnchecked(cx, cy);
  return (cx != x || cy != y) ? (c & 0x00FFFFFF) : c;
}

void TNearestResampler::ResampleRect(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip,
                                     TBitmap32& src, const TRect& srcRect, TDrawMode combineOp,
                                     const TPixelCombineEvent& combineCallback) {
  StretchNearestNeighbour(dst, dstRect, dstClip, src, srcRect, combineOp, combineCallback);
}

// ---- TLinearResampler ---------------------------------------------------------------

TLinearResampler::TLinearResampler(TBitmap32* bitmap)
    : TBitmap32Resampler(bitmap), reader_(&TLinearResampler::ReadClipped) {}

// Converts to 16.16 fixed point, the form the readers take: 1.5 becomes 98304.
TColor32 TLinearResampler::SampleAtFloat(float x, float y) {
  return (this->*reader_)(static_cast<TFixedValue>(std::lrint(double(x) * 65536)),
                          static_cast<TFixedValue>(std::lrint(double(y) * 65536)));
}

void TLinearResampler::BeginSampling() {
  TBitmap32Resampler::BeginSampling();
  switch (pixelAccessMode_) {
    case pamUnsafe:
      reader_ = &TLinearResampler::ReadUnsafe;
      break;
    case pamSafe:
      reader_ = &TLinearResampler::ReadClipped;
      break;
    case pamWrap:
      reader_ = &TLinearResampler::ReadWrapped;
      break;
    case pamTransparentEdge:
      reader_ = &TLinearResampler::SampleTransparentEdge;
      break;
  }
}

TColor32 TLinearResampler::ReadUnsafe(TFixedValue x, TFixedValue y) {
  return bitmap_->GetPixelBilinearFixed(x, y);
}
TColor32 TLinearResampler::ReadClipped(TFixedValue x, TFixedValue y) {
  return bitmap_->GetPixelBilinearFixedClipped(x, y);
}
TColor32 TLinearResampler::ReadWrapped(TFixedValue x, TFixedValue y) {
  return bitmap_->GetPixelBilinearWrapped(x, y);
}

// Bilinear sampling that fades to transparent across the border. Positions well inside take the
// ordinary route, those a pixel or more outside give 0, and the strip between blends edge pixels
// with copies of them whose alpha is cleared.
TColor32 TLinearResampler::SampleTransparentEdge(TFixedValue x, TFixedValue y) {
  const TRect& c = clipRect_;
  // The shift rounds down for negative values too: -0.25 is -16384 and gives -1, not 0.
  const int x0 = x >> 16, y0 = y >> 16;
  const int r1 = c.Right - 1, b1 = c.Bottom - 1;
  // The upper limits are strict because the blend also needs the pixel to the right and the one
  // below.
  if (c.Left <= x0 && x0 < r1 && c.Top <= y0 && y0 < b1)
    return bitmap_->GetPixelBilinear(x >> 8, y >> 8);
  if (x0 < c.Left - 1 || y0 < c.Top - 1 || x0 > r1 || y0 > b1) return 0;
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  // The second column lies one step further from zero. At x = -0.25, x0 is -1 and both columns
  // clamp to 0, so the two sides share a colour and differ only in the alpha cleared below.
  const int a = ClampInt(x0, 0, r1), b = ClampInt(x0 + sign(x), 0, r1);
  const int p = ClampInt(y0, 0, b1), q = ClampInt(y0 + sign(y), 0, b1);
  TColor32 ap = bitmap_->GetPixelUnchecked(a, p), bp = bitmap_->GetPixelUnchecked(b, p);
  TColor32 aq = bitmap_->GetPixelUnchecked(a, q), bq = bitmap_->GetPixelUnchecked(b, q);
  if (x <= FixedFromInt(c.Left)) {
    ap &= 0x00FFFFFF;
    aq &= 0x00FFFFFF;
  } else if (x0 == r1) {
    bp &= 0x00FFFFFF;
    bq &= 0x00FFFFFF;
  }
  if (y <= FixedFromInt(c.Top)) {
    ap &= 0x00FFFFFF;
    bp &= 0x00FFFFFF;
  } else if (y0 == b1) {
    aq &= 0x00FFFFFF;
    bq &= 0x00FFFFFF;
  }
  // The top eight bits of the fraction, inverted, give the table index: 255 at a fraction of 0,
  // and 63 at x = -0.25, whose fraction is 0.75.
  const uint32_t wx = GammaTable[255 - ((x >> 8) & 255)];
  const uint32_t wy = GammaTable[255 - ((y >> 8) & 255)];
  const TColor32 result = CombineColors(CombineColors(ap, bp, wx), CombineColors(aq, bq, wx), wy);
  // Must come after the last blend, as MMX code leaves the x87 registers unusable for floating
  // point until they are reset.
  EmmsIfMMX();
  return result;
}

void TLinearResampler::ResampleRect(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip,
                                    TBitmap32& src, const TRect& srcRect, TDrawMode combineOp,
                                    const TPixelCombineEvent& combineCallback) {
  const int srcW = srcRect.Right - srcRect.Left, srcH = srcRect.Bottom - srcRect.Top;
  const int dstW = dstRect.Right - dstRect.Left, dstH = dstRect.Bottom - dstRect.Top;
  // The quick bilinear stretch needs growth in both directions and two source pixels each way to
  // blend between. Stretching 10 by 10 to 20 by 10 takes the kernel route, because the height does
  // not grow.
  if (dstW > srcW && dstH > srcH && srcW >= 2 && srcH >= 2)
    StretchBilinearUp(dst, dstRect, dstClip, src, srcRect, combineOp, combineCallback);
  else
    StretchWithKernel(dst, dstRect, dstClip, src, srcRect, linearKernel_, combineOp,
                      combineCallback);
}

void TDraftResampler::ResampleRect(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip,
                                   TBitmap32& src, const TRect& srcRect, TDrawMode combineOp,
                                   const TPixelCombineEvent& combineCallback) {
  StretchDraft(dst, dstRect, dstClip, src, srcRect, linearKernel_, combineOp, combineCallback);
}

// ---- TKernelResampler -----------------------------------------------------------------

TKernelResampler::TKernelResampler(TBitmap32* bitmap)
    : TBitmap32Resampler(bitmap), kernel_(std::make_unique<TBoxKernel>()) {}

// Ignores a null kernel, and the constructor starts with a box kernel, so kernel_ can be used
// elsewhere without a check. The weight table is not rebuilt here but at the next BeginSampling.
void TKernelResampler::SetKernel(TKernelPtr kernel) {
  if (!kernel || kernel == kernel_) return;
  kernel_ = std::move(kernel);
  Changed();
}

// Naming the current class again keeps the kernel with its parameters. A name that is not
// registered leaves everything as it was, without an error, which AssignTo relies on when it
// compares the names afterwards.
void TKernelResampler::SetKernelClassName(const std::string& name) {
  if (name.empty() || name == KernelClassName()) return;
  const TKernelClass* cls = FindKernelClass(name);
  if (!cls) return;
  kernel_ = cls->Create();
  Changed();
}

void TKernelResampler::SetKernelMode(TKernelMode value) {
  if (value == kernelMode_) return;
  kernelMode_ = value;
  Changed();
}

void TKernelResampler::SetTableSize(int value) {
  // Row fractions are divided by tableSize_ - 1, so a size of 1 would divide by zero.
  value = std::max(2, value);
  if (value == tableSize_) return;
  tableSize_ = value;
  Changed();
}

void TKernelResampler::AssignTo(TObject* dest) const {
  TBitmap32Resampler::AssignTo(dest);
  if (auto* d = dynamic_cast<TKernelResampler*>(dest)) {
    d->SetKernelClassName(KernelClassName());
    // A class that is not registered cannot be made by name: copy it whole.
    if (d->KernelClassName() != KernelClassName()) d->SetKernel(kernel_->Clone());
    // Runs once the classes match, to carry over the kernel's parameters, which creation by name
    // does not copy.
    d->Kernel().Assign(*kernel_);
    d->SetKernelMode(kernelMode_);
    d->SetTableSize(tableSize_);
  }
}

void TKernelResampler::ResampleRect(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip,
                                    TBitmap32& src, const TRect& srcRect, TDrawMode combineOp,
                                    const TPixelCombineEvent& combineCallback) {
  StretchWithKernel(dst, dstRect, dstClip, src, srcRect, *kernel_, combineOp, combineCallback);
}

// Fills 2w + 1 weights in units of 1/256, with tap k at index k + w. SampleAtFloat multiplies two
// such weights and shifts by 16, so each axis must add up to 256 for a flat colour to survive; the
// final normalising makes up for what rounding shifts.
void TKernelResampler::TapWeights(float frac, int w, int32_t* taps) const {
  for (int k = -w; k <= w; ++k)
    taps[k + w] = static_cast<int32_t>(
        std::lrint(double(kernel_->Evaluate(static_cast<float>(k + double(frac)))) * 256));
  NormalizeWeights(taps, 2 * w + 1, w);
}

void TKernelResampler::BeginSampling() {
  TBitmap32Resampler::BeginSampling();
  // Copied once here because SampleAtFloat may need it for many taps of each sample.
  outerColor_ = bitmap_ ? bitmap_->OuterColor() : 0;
  weightTable_.clear();
  // Dynamic mode evaluates the kernel for each sample and leaves the table empty.
  if (kernelMode_ == kmDynamic) return;
  // Rounding up keeps partly covered pixels: a support of 1.5 gives 2 taps on each side and 5
  // columns.
  const int w = static_cast<int>(std::ceil(kernel_->SupportWidth()));
  tableTaps_ = std::max(0, w);
  const int cols = 2 * tableTaps_ + 1;
  // One row more than the table size, because linear lookup also reads the row after the one it
  // lands on.
  weightTable_.assign(static_cast<size_t>(cols) * (tableSize_ + 1), 0);
  // Row r holds the weights for the fraction r / (tableSize_ - 1). With a size of 33, row 16
  // stands for 0.5, row 32 for 1, and the extra row lies just beyond.
  for (int r = 0; r <= tableSize_; ++r)
    TapWeights(static_cast<float>(double(r) / (tableSize_ - 1)), tableTaps_,
               &weightTable_[static_cast<size_t>(r) * cols]);
}

void TKernelResampler::EndSampling() {
  // With the table empty, a later SampleAtFloat goes back to evaluating the kernel directly.
  if (kernelMode_ != kmDynamic) weightTable_.clear();
  TBitmap32Resampler::EndSampling();
}

// Weighs the pixels around (x, y) with one set of taps for each axis. Taps inside the clip are
// summed row by row; taps outside are wrapped, given the outer colour or taken from the edge
// without alpha, depending on the access mode.
TColor32 TKernelResampler::SampleAtFloat(float x, float y) {
  // Limited to MaxTaps because the tap arrays below have a fixed size.
  const int w = std::clamp(static_cast<int>(std::ceil(kernel_->SupportWidth())), 0, MaxTaps);
  const int cx = static_cast<int>(std::ceil(x)), cy = static_cast<int>(std::ceil(y));
  const TRect& clip = clipRect_;

  int loX = -w, hiX = w, loY = -w, hiY = w;
  bool edge = false;
  if (pixelAccessMode_ == pamSafe || pixelAccessMode_ == pamTransparentEdge) {
    // Equality with Right or Bottom is let through because cx and cy are rounded up: x = 9.5 gives
    // cx = 10, yet pixel 9 is still in reach.
    if (cx < clip.Left || cx > clip.Right || cy < clip.Top || cy > clip.Bottom)
      return pixelAccessMode_ == pamTransparentEdge ? 0 : outerColor_;
    // Narrows the taps to the clip. With a clip of 0 to 10 and w = 3, cx = 1 starts at tap -1, and
    // cx = 9 ends at tap 0.
    if (cx - w < clip.Left) loX = clip.Left - cx;
    if (cx + w >= clip.Right) hiX = clip.Right - cx - 1;
    if (cy - w < clip.Top) loY = clip.Top - cy;
    if (cy + w >= clip.Bottom) hiY = clip.Bottom - cy - 1;
    edge = loX != -w || hiX != w || loY != -w || hiY != w;
  }

  // Horizontal and vertical taps, index k + w for tap k.
  int32_t hx[2 * MaxTaps + 1], vy[2 * MaxTaps + 1];
  // The distance up to the rounded centre. For x = 2.3, cx is 3 and fx is 0.7, so tap -1 reads
  // pixel 2 at a distance of -0.3.
  const float fx = static_cast<float>(double(cx) - x), fy = static_cast<float>(double(cy) - y);
  // A table built for a wider kernel than the taps read holds its tap 0 at
  // column tableTaps_.
  const bool tableReady = kernelMode_ != kmDynamic && !weightTable_.empty();
  const int cols = 2 * tableTaps_ + 1;
  auto fill = [&](float f, int32_t* taps) {
    // Covers dynamic mode as well as sampling outside BeginSampling and EndSampling.
    if (!tableReady) {
      TapWeights(f, w, taps);
      return;
    }
    const int32_t* row0;
    if (kernelMode_ == kmTableNearest) {
      const int r =
          std::clamp(RoundInt(static_cast<float>(double(f) * (tableSize_ - 1))), 0, tableSize_);
      row0 = &weightTable_[static_cast<size_t>(r) * cols];
      for (int k = -w; k <= w; ++k) taps[k + w] = row0[k + tableTaps_];
      // Dropping the outer columns takes their weight away, so the rest must be brought back to
      // the full sum.
      if (w < tableTaps_) NormalizeWeights(taps, 2 * w + 1, w);
      return;
    }
    // The row position in 16.16 fixed point. With a table size of 33, a fraction of 0.7 lands at
    // 22.4, which is row 22 and t = 26214.
    const int fixed = static_cast<int>(std::lrint(double(f) * (tableSize_ - 1) * 65536));
    const int r = std::clamp(fixed >> 16, 0, tableSize_ - 1);
    const int t = fixed & 0xFFFF;
    row0 = &weightTable_[static_cast<size_t>(r) * cols];
    const int32_t* row1 = row0 + cols;
    for (int k = -w; k <= w; ++k) {
      const int32_t a = row0[k + tableTaps_], b = row1[k + tableTaps_];
      // Blends the two rows, in 64 bits so that the product cannot overflow. With a = 100, b = 110
      // and t = 26214 the result is 104.
      taps[k + w] = a + static_cast<int32_t>((int64_t(b - a) * t + 0x7FFF) / 65536);
    }
    NormalizeWeights(taps, 2 * w + 1, w);
  };
  fill(fx, hx);
  fill(fy, vy);

  int32_t sum[4] = {0, 0, 0, 0};
  // Without alpha, a tap adds its colour but no opacity, which is how the transparent edge fades.
  auto add = [&sum](TColor32 c, int32_t weight, bool withAlpha) {
    sum[0] += weight * static_cast<int32_t>(c & 0xFF);
    sum[1] += weight * static_cast<int32_t>((c >> 8) & 0xFF);
    sum[2] += weight * static_cast<int32_t>((c >> 16) & 0xFF);
    if (withAlpha) sum[3] += weight * static_cast<int32_t>(c >> 24);
  };

  // Wrapping folds each coordinate back into the clip, so all taps are read and the narrowed
  // ranges are not needed.
  if (pixelAccessMode_ == pamWrap) {
    const TWrapProc wrap = WrapProcs[bitmap_->WrapMode()];
    for (int i = -w; i <= w; ++i) {
      const int row = wrap(cy + i, clip.Top, clip.Bottom - 1);
      for (int k = -w; k <= w; ++k)
        add(bitmap_->GetPixelUnchecked(wrap(cx + k, clip.Left, clip.Right - 1), row),
            hx[k + w] * vy[i + w], true);
    }
  } else {
    for (int i = loY; i <= hiY; ++i) {
      const int32_t v = vy[i + w];
      if (v == 0) continue;
      // Summing the row first means the vertical weight is multiplied in once per channel and not
      // once per pixel.
      int32_t rowSum[4] = {0, 0, 0, 0};
      // Points at the centre column, so p[k] also takes negative k. The centre itself may lie just
      // past the clip; only taps loX to hiX are read.
      const TColor32* p = bitmap_->PixelPointer(cx, cy + i);
      for (int k = loX; k <= hiX; ++k) {
        const TColor32 c = p[k];
        const int32_t h = hx[k + w];
        rowSum[0] += h * static_cast<int32_t>(c & 0xFF);
        rowSum[1] += h * static_cast<int32_t>((c >> 8) & 0xFF);
        rowSum[2] += h * static_cast<int32_t>((c >> 16) & 0xFF);
        rowSum[3] += h * static_cast<int32_t>(c >> 24);
      }
      for (int c = 0; c < 4; ++c) sum[c] += rowSum[c] * v;
    }
    // Adds the taps left out above, so that the weights still reach their full sum near a border.
    if (edge && pixelAccessMode_ != pamUnsafe) {
      for (int i = -w; i <= w; ++i) {
        const int32_t v = vy[i + w];
        if (v == 0) continue;
        for (int k = -w; k <= w; ++k) {
          if (k >= loX && k <= hiX && i >= loY && i <= hiY) continue;
          if (pixelAccessMode_ == pamSafe) {
            add(outerColor_, hx[k + w] * v, true);
          } else {
            const int px = ClampInt(cx + k, 0, bitmap_->Width() - 1);
            const int py = ClampInt(cy + i, 0, bitmap_->Height() - 1);
            add(bitmap_->GetPixelUnchecked(px, py), hx[k + w] * v, false);
          }
        }
      }
    }
  }

  // A kernel with negative weights can push a sum below 0 or above 255. Masking alone would turn
  // -1 into 255, so such kernels are clamped, while others take the cheaper path.
  const bool clampSums = kernel_->NeedsRangeCheck();
  TColor32 result = 0;
  for (int c = 0; c < 4; ++c) {
    const uint32_t byte = clampSums ? static_cast<uint32_t>(std::clamp(sum[c] >> 16, 0, 255))
                                    : (static_cast<uint32_t>(sum[c]) >> 16) & 0xFF;
    result |= byte << (8 * c);
  }
  return result;
}

// ---- Nested samplers ------------------------------------------------------------------

TCustomSampler& TNestedSampler::Wrapped() const {
  // The forwarding methods reach the sampler through here, so a missing one raises an exception
  // and not a null dereference.
  if (!sampler_) throw ENestedException("Nested sampler is nil");
  return *sampler_;
}

void TNestedSampler::AssignTo(TObject* dest) const {
  if (auto* d = dynamic_cast<TNestedSampler*>(dest)) {
    // Passes on the same sampler pointer, so both objects then use one sampler.
    d->SetSampler(sampler_);
    return;
  }
  TCustomSampler::AssignTo(dest);
}

void TNestedSampler::BeginSampling() {
  Wrapped().BeginSampling();
}
void TNestedSampler::EndSampling() {
  Wrapped().EndSampling();
}
bool TNestedSampler::HasSampleBounds() {
  return Wrapped().HasSampleBounds();
}
TRect TNestedSampler::SampleBounds() {
  return Wrapped().SampleBounds();
}

// Maps backwards from destination to source, so each destination pixel gets exactly one value and
// no gaps appear. The integer position is widened to fixed point first, to keep the fraction the
// mapping produces.
TColor32 TTransformer::SampleAtInt(int x, int y) {
  TFixedValue u, v;
  transformation_->ReverseFixed(FixedFromInt(x), FixedFromInt(y), u, v);
  return Wrapped().SampleAtFixed(u, v);
}

TColor32 TTransformer::SampleAtFixed(TFixedValue x, TFixedValue y) {
  TFixedValue u, v;
  transformation_->ReverseFixed(x, y, u, v);
  return Wrapped().SampleAtFixed(u, v);
}

TColor32 TTransformer::SampleAtFloat(float x, float y) {
  float u, v;
  transformation_->ReverseFloat(x, y, u, v);
  return Wrapped().SampleAtFloat(u, v);
}

void TTransformer::BeginSampling() {
  TNestedSampler::BeginSampling();
  // The reverse mappings need a prepared transformation. One that is still valid is not prepared
  // again.
  if (!transformation_->TransformValid()) transformation_->PrepareTransform();
}

bool TTransformer::HasSampleBounds() {
  // Bounds exist only if both sides have them. The transformation is asked first, and if it has
  // none the sampler is not consulted.
  return transformation_->HasTransformedBounds() && TNestedSampler::HasSampleBounds();
}

TRect TTransformer::SampleBounds() {
  // Carries the sampler's bounds forward into destination space, the opposite direction to the
  // sampling methods.
  return transformation_->TransformedBounds(SingleRectFromRect(TNestedSampler::SampleBounds()));
}

TColor32 TNearestTransformer::SampleAtInt(int x, int y) {
  int u, v;
  transformation_->ReverseInt(x, y, u, v);
  return Wrapped().SampleAtInt(u, v);
}

TColor32 TNearestTransformer::SampleAtFixed(TFixedValue x, TFixedValue y) {
  TFixedValue u, v;
  transformation_->ReverseFixed(x, y, u, v);
  return Wrapped().SampleAtInt(u >> 16, v >> 16);
}

TColor32 TNearestTransformer::SampleAtFloat(float x, float y) {
  float u, v;
  transformation_->ReverseFloat(x, y, u, v);
  // Rounds after the mapping, so only the final source position is reduced to a whole pixel.
  return Wrapped().SampleAtInt(RoundInt(u), RoundInt(v));
}

// ---- Registry ---------------------------------------------------------------------------

void RegisterResamplerClass(const TCustomResamplerClass* resamplerClass) {
  // Created on the first call, so registrations made during static initialisation do not depend on
  // the order in which globals are built. The list holds pointers, so a registered class object
  // must stay alive.
  static TClassList list;
  if (!ResamplerClassList) ResamplerClassList = &list;
  ResamplerClassList->Add(resamplerClass);
}

namespace {

template <class R>
const TCustomResamplerClass* ResamplerClass(const char* name) {
  // Each resampler type gets its own static object, so the pointer returned stays valid for the
  // registry. The name counts only on the first call for a type.
  static TCustomResamplerClass cls(name);
  cls.CreateFor = [](TBitmap32* bitmap) -> TCustomResampler* {
    // Without a bitmap the resampler is made unattached; otherwise CreateFor builds it for the
    // given bitmap.
    if (!bitmap) return new R(nullptr);
    return CreateFor<R>(*bitmap);
  };
  return &cls;
}

// Exists for its initialiser, which registers the classes during static initialisation. A new
// resampler class needs a line here to be found in the registry.
const bool resamplersRegistered = [] {
  RegisterResamplerClass(ResamplerClass<TNearestResampler>("TNearestResampler"));
  RegisterResamplerClass(ResamplerClass<TLinearResampler>("TLinearResampler"));
  RegisterResamplerClass(ResamplerClass<TDraftResampler>("TDraftResampler"));
  RegisterResamplerClass(ResamplerClass<TKernelResampler>("TKernelResampler"));
  return true;
}();

}  // namespace

}  // namespace bm32
