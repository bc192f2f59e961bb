// Block and stretch transfers between bitmaps, and the samplers and
// resamplers that read a bitmap at any point or stretch a rectangle of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Resamplers_Kernels.h"

namespace bm32 {

class TTransformation;

class EBitmapException : public platform::Exception {
  using platform::Exception::Exception;
};
class ESrcInvalidException : public platform::Exception {
  using platform::Exception::Exception;
};
class ENestedException : public platform::Exception {
  using platform::Exception::Exception;
};

// ---- Transfers ----------------------------------------------------------------

// Copies SrcRect of Src so that its top-left corner lands at (DstX, DstY),
// inside DstClip; SrcRect is clipped to Src silently.
void TransferBlock(TBitmap32* dst, int dstX, int dstY, TRect dstClip, TBitmap32* src, TRect srcRect,
                   TDrawMode combineOp, const TPixelCombineEvent& combineCallback = nullptr);
// Maps SrcRect of Src onto DstRect of Dst through Resampler (the source's own),
// drawing only inside DstClip. A SrcRect outside Src raises ESrcInvalidException.
void TransferStretched(TBitmap32* dst, TRect dstRect, TRect dstClip, TBitmap32* src, TRect srcRect,
                       TCustomResampler* resampler, TDrawMode combineOp,
                       const TPixelCombineEvent& combineCallback = nullptr);

void CheckTransferBitmaps(const TBitmap32* dst, const TBitmap32* src);
// False for an empty rectangle; raises ESrcInvalidException outside Src.
bool CheckSourceRect(const TBitmap32& src, const TRect& srcRect);

// The working routines below expect DstClip already clipped to Dst and to
// DstRect, and dmCustom without a callback already turned into dmOpaque.
void CombineBlock(TBitmap32& dst, const TRect& dstRect, const TBitmap32& src, int srcX, int srcY,
                  TDrawMode combineOp, const TPixelCombineEvent& combineCallback);
void StretchNearestNeighbour(TBitmap32& dst, TRect dstRect, TRect dstClip, const TBitmap32& src,
                             TRect srcRect, TDrawMode combineOp,
                             const TPixelCombineEvent& combineCallback);
void StretchBilinearUp(TBitmap32& dst, TRect dstRect, TRect dstClip, const TBitmap32& src,
                       TRect srcRect, TDrawMode combineOp,
                       const TPixelCombineEvent& combineCallback);
void StretchWithKernel(TBitmap32& dst, TRect dstRect, TRect dstClip, const TBitmap32& src,
                       TRect srcRect, const TCustomKernel& kernel, TDrawMode combineOp,
                       const TPixelCombineEvent& combineCallback);
void StretchDraft(TBitmap32& dst, TRect dstRect, TRect dstClip, const TBitmap32& src, TRect srcRect,
                  const TCustomKernel& kernel, TDrawMode combineOp,
                  const TPixelCombineEvent& combineCallback);

// The mean of a Width x Height block; RowStride in bytes.
using TAverageBlock = TColor32 (*)(int width, int height, const TColor32* first, int rowStride);
// WX, WY are packed weights (W x 65536 + W, W the share of the left or upper
// pixel, 0..256); Upper and Lower each address two adjacent pixels.
using TInterpolateQuad = TColor32 (*)(uint32_t wx, uint32_t wy, const TColor32* upper,
                                      const TColor32* lower);
extern TAverageBlock AverageBlock;
extern TInterpolateQuad InterpolateQuad;
TColor32 AverageBlockRef(int width, int height, const TColor32* first, int rowStride);
// Mixes with the portable two-colour combine, a weight of 256 taken as 255.
TColor32 InterpolateQuadRef(uint32_t wx, uint32_t wy, const TColor32* upper, const TColor32* lower);
// ((A - B) W + B 256) shr 8 per channel with the full 0..256 weight.
TColor32 InterpolateQuadSse2(uint32_t wx, uint32_t wy, const TColor32* upper,
                             const TColor32* lower);
// Start-up picks the processor variants when the blend routines do.
void SelectResamplerRoutines(bool useSse2);

// ---- Resamplers -------------------------------------------------------------------

enum TPixelAccessMode { pamUnsafe, pamSafe, pamWrap, pamTransparentEdge };
enum TKernelMode { kmDynamic, kmTableNearest, kmTableLinear };

class TTransformer;
// Builds the transformer that samples a resampler through a transformation.
using TTransformerClass = std::unique_ptr<TTransformer> (*)(TCustomSampler* sampler,
                                                            TTransformation* transformation);

class TBitmap32Resampler : public TCustomResampler {
 public:
  std::string ClassName() const override { return "TBitmap32Resampler"; }
  TBitmap32* Bitmap() const { return bitmap_; }
  TTransformerClass TransformerClass() const { return transformerClass_; }
  TPixelAccessMode PixelAccessMode() const { return pixelAccessMode_; }
  void SetPixelAccessMode(TPixelAccessMode value);

  // The bound bitmap repaints; the resampler's own OnChange is not fired.
  void Changed() override;
  void AssignTo(TObject* dest) const override;
  void BeginSampling() override;
  bool HasSampleBounds() override { return true; }
  TRect SampleBounds() override;

 protected:
  // Binds to Bitmap and, when there is one, installs itself as its resampler
  // (see CreateFor).
  explicit TBitmap32Resampler(TBitmap32* bitmap);

  TBitmap32* bitmap_;
  TRect clipRect_;
  TTransformerClass transformerClass_;
  TPixelAccessMode pixelAccessMode_ = pamSafe;
};

// Makes a resampler of class R for Bitmap and hands it to the bitmap, which
// frees its previous one.
template <class R>
R* CreateFor(TBitmap32& bitmap) {
  auto* r = new R(&bitmap);
  bitmap.SetResampler(r);
  return r;
}

class TNearestResampler : public TBitmap32Resampler {
 public:
  explicit TNearestResampler(TBitmap32* bitmap = nullptr);
  std::string ClassName() const override { return "TNearestResampler"; }
  TColor32 SampleAtInt(int x, int y) override { return (this->*reader_)(x, y); }
  TColor32 SampleAtFixed(TFixedValue x, TFixedValue y) override;
  TColor32 SampleAtFloat(float x, float y) override;
  void BeginSampling() override;
  float FilterWidth() override { return 1; }
  void ResampleRect(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip, TBitmap32& src,
                    const TRect& srcRect, TDrawMode combineOp,
                    const TPixelCombineEvent& combineCallback) override;

 private:
  using Reader = TColor32 (TNearestResampler::*)(int x, int y);
  TColor32 ReadUnsafe(int x, int y);
  TColor32 ReadClipped(int x, int y);
  TColor32 ReadWrapped(int x, int y);
  TColor32 SampleTransparentEdge(int x, int y);
  Reader reader_;
};

class TLinearResampler : public TBitmap32Resampler {
 public:
  explicit TLinearResampler(TBitmap32* bitmap = nullptr);
  std::string ClassName() const override { return "TLinearResampler"; }
  TColor32 SampleAtFixed(TFixedValue x, TFixedValue y) override { return (this->*reader_)(x, y); }
  TColor32 SampleAtFloat(float x, float y) override;
  void BeginSampling() override;
  float FilterWidth() override { return 1; }
  void ResampleRect(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip, TBitmap32& src,
                    const TRect& srcRect, TDrawMode combineOp,
                    const TPixelCombineEvent& combineCallback) override;
  const TLinearKernel& LinearKernel() const { return linearKernel_; }

 protected:
  TLinearKernel linearKernel_;

 private:
  using Reader = TColor32 (TLinearResampler::*)(TFixedValue x, TFixedValue y);
  TColor32 ReadUnsafe(TFixedValue x, TFixedValue y);
  TColor32 ReadClipped(TFixedValue x, TFixedValue y);
  TColor32 ReadWrapped(TFixedValue x, TFixedValue y);
  TColor32 SampleTransparentEdge(TFixedValue x, TFixedValue y);
  Reader reader_;
};

class TDraftResampler : public TLinearResampler {
 public:
  explicit TDraftResampler(TBitmap32* bitmap = nullptr) : TLinearResampler(bitmap) {}
  std::string ClassName() const override { return "TDraftResampler"; }
  void ResampleRect(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip, TBitmap32& src,
                    const TRect& srcRect, TDrawMode combineOp,
                    const TPixelCombineEvent& combineCallback) override;
};

class TKernelResampler : public TBitmap32Resampler {
 public:
  explicit TKernelResampler(TBitmap32* bitmap = nullptr);
  std::string ClassName() const override { return "TKernelResampler"; }

  TCustomKernel& Kernel() const { return *kernel_; }
  // Takes ownership; nullptr and the current kernel are ignored.
  void SetKernel(TKernelPtr kernel);
  std::string KernelClassName() const { return kernel_->ClassName(); }
  // Unknown names leave the kernel as it is.
  void SetKernelClassName(const std::string& name);
  TKernelMode KernelMode() const { return kernelMode_; }
  void SetKernelMode(TKernelMode value);
  int TableSize() const { return tableSize_; }
  void SetTableSize(int value);  // at least 2

  TColor32 SampleAtFloat(float x, float y) override;
  void BeginSampling() override;
  void EndSampling() override;
  float FilterWidth() override { return kernel_->SupportWidth(); }
  void ResampleRect(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip, TBitmap32& src,
                    const TRect& srcRect, TDrawMode combineOp,
                    const TPixelCombineEvent& combineCallback) override;
  void AssignTo(TObject* dest) const override;

 private:
  static constexpr int MaxTaps = 4;
  // Fills the 2 W + 1 taps around the centre for the fraction Frac (0..1).
  void TapWeights(float frac, int w, int32_t* taps) const;

  TKernelPtr kernel_;
  TKernelMode kernelMode_ = kmDynamic;
  int tableSize_ = 32;
  // (2 W + 1) columns by TableSize + 1 rows while sampling in a table mode.
  std::vector<int32_t> weightTable_;
  int tableTaps_ = 0;  // W of the table
  TColor32 outerColor_ = 0;
};

// ---- Nested samplers ---------------------------------------------------------------

class TNestedSampler : public TCustomSampler {
 public:
  explicit TNestedSampler(TCustomSampler* sampler = nullptr) : sampler_(sampler) {}
  std::string ClassName() const override { return "TNestedSampler"; }
  TCustomSampler* Sampler() const { return sampler_; }
  void SetSampler(TCustomSampler* sampler) { sampler_ = sampler; }
  void AssignTo(TObject* dest) const override;
  void BeginSampling() override;
  void EndSampling() override;
  bool HasSampleBounds() override;
  TRect SampleBounds() override;

 protected:
  TCustomSampler& Wrapped() const;  // raises ENestedException when there is none

  TCustomSampler* sampler_;
};

// Maps destination points back through a transformation and samples there.
class TTransformer : public TNestedSampler {
 public:
  TTransformer(TCustomSampler* sampler, TTransformation* transformation)
      : TNestedSampler(sampler), transformation_(transformation) {}
  std::string ClassName() const override { return "TTransformer"; }
  TTransformation* Transformation() const { return transformation_; }
  void SetTransformation(TTransformation* t) { transformation_ = t; }
  TColor32 SampleAtInt(int x, int y) override;
  TColor32 SampleAtFixed(TFixedValue x, TFixedValue y) override;
  TColor32 SampleAtFloat(float x, float y) override;
  void BeginSampling() override;
  bool HasSampleBounds() override;
  TRect SampleBounds() override;

 protected:
  TTransformation* transformation_;
};

// Samples the wrapped sampler at whole pixels only.
class TNearestTransformer : public TTransformer {
 public:
  using TTransformer::TTransformer;
  std::string ClassName() const override { return "TNearestTransformer"; }
  TColor32 SampleAtInt(int x, int y) override;
  TColor32 SampleAtFixed(TFixedValue x, TFixedValue y) override;
  TColor32 SampleAtFloat(float x, float y) override;
};

// ---- Registry -------------------------------------------------------------------------

// The four resampler classes are registered in ResamplerClassList at start-up.
void RegisterResamplerClass(const TCustomResamplerClass* resamplerClass);

}  // namespace bm32
