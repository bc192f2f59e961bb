// Transformations that map a source bitmap onto a destination and back, and
// the rasterizers that draw a bitmap through them.
#pragma once

#include <memory>
#include <string>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Blend.h"
#include "bitmap32/BM32_Transforms_Matrix.h"

namespace bm32 {

// Raised by the base float mappings for a direction that a descendant has not supplied.
class ETransformNotImplemented : public platform::Exception {
  using platform::Exception::Exception;
};

using TFixedMatrix = std::array<std::array<TFixedValue, 3>, 3>;
// Every element times 65536, rounded.
TFixedMatrix ToFixedMatrix(const TFloatMatrix& m);

// Base of the mappings. A descendant overrides the float forms, the fixed ones or both, and may
// keep data derived from its parameters: PrepareTransform builds that data, and each change of a
// parameter has to call Changed to drop it.
class TTransformation : public TNotifiablePersistent {
 public:
  std::string ClassName() const override { return "TTransformation"; }
  // Invalidates the prepared data before notifying.
  void Changed() override;

  const TSingleRect& SrcRect() const { return srcRect_; }
  // Calls Changed even when the rectangle is the same as before.
  void SetSrcRect(const TSingleRect& r);
  bool TransformValid() const { return transformValid_; }

  // An override has to set transformValid_ when it is done. This empty one does not, so a class
  // without prepared data is simply asked again at each point call.
  virtual void PrepareTransform() {}
  // The coordinate forms expect prepared data; the point forms prepare it.
  virtual void ReverseInt(int dstX, int dstY, int& srcX, int& srcY);
  virtual void ReverseFixed(TFixedValue dstX, TFixedValue dstY, TFixedValue& srcX,
                            TFixedValue& srcY);
  virtual void ReverseFloat(float dstX, float dstY, float& srcX, float& srcY);
  virtual void ForwardInt(int srcX, int srcY, int& dstX, int& dstY);
  virtual void ForwardFixed(TFixedValue srcX, TFixedValue srcY, TFixedValue& dstX,
                            TFixedValue& dstY);
  virtual void ForwardFloat(float srcX, float srcY, float& dstX, float& dstY);
  virtual bool HasTransformedBounds() { return true; }
  virtual TRect TransformedBounds(const TSingleRect& r);
  // Goes through the virtual form and so gives the descendant's own bounds.
  TRect TransformedBounds() { return TransformedBounds(srcRect_); }

  TPoint ReversePoint(const TPoint& p);
  TSinglePoint ReversePoint(const TSinglePoint& p);
  void ReversePointFixed(TFixedValue x, TFixedValue y, TFixedValue& u, TFixedValue& v);
  TPoint ForwardPoint(const TPoint& p);
  TSinglePoint ForwardPoint(const TSinglePoint& p);
  void ForwardPointFixed(TFixedValue x, TFixedValue y, TFixedValue& u, TFixedValue& v);

 protected:
  // In source coordinates. TransformBitmapClipped draws only within the bounds this maps to.
  TSingleRect srcRect_;
  // True only while the derived data matches the parameters.
  bool transformValid_ = false;

 private:
  // Prepares at most once between two changes, provided PrepareTransform sets the flag. Code that
  // calls the coordinate forms directly has to see to the preparation itself.
  void Prepared() {
    if (!transformValid_) PrepareTransform();
  }
};

// Holds one matrix that counts and three copies derived from it. Rotate, Scale and Translate each
// add their step after the existing ones, so the order of the calls matters.
class TAffineTransformation : public TTransformation {
 public:
  TAffineTransformation() { Clear(); }
  std::string ClassName() const override { return "TAffineTransformation"; }

  const TFloatMatrix& Matrix() const { return matrix_; }
  // Replaces all steps gathered so far. A matrix without an inverse is accepted here, but
  // TransformBitmapClipped draws nothing with it.
  void SetMatrix(const TFloatMatrix& m) {
    matrix_ = m;
    Changed();
  }
  void Clear();
  // Alpha in degrees, counter-clockwise on a screen whose y axis points down.
  void Rotate(float cx, float cy, float alpha);
  void Scale(float sx, float sy);
  void Translate(float dx, float dy);

  void PrepareTransform() override;
  void ReverseFixed(TFixedValue dstX, TFixedValue dstY, TFixedValue& srcX,
                    TFixedValue& srcY) override;
  void ReverseFloat(float dstX, float dstY, float& srcX, float& srcY) override;
  void ForwardFixed(TFixedValue srcX, TFixedValue srcY, TFixedValue& dstX,
                    TFixedValue& dstY) override;
  void ForwardFloat(float srcX, float srcY, float& dstX, float& dstY) override;
  // Declaring this hides the form without an argument, which the using line below brings back.
  TRect TransformedBounds(const TSingleRect& r) override;
  using TTransformation::TransformedBounds;

 private:
  // Leads from destination to source. Like the two fixed copies, it is out of date between a
  // change and the next PrepareTransform.
  TFloatMatrix inverse_{};
  TFixedMatrix fixedMatrix_{};
  TFixedMatrix fixedInverse_{};
  // Whatever writes this has to call Changed, or the copies above go on serving the former
  // mapping.
  TFloatMatrix matrix_ = IdentityMatrix;
};

// ---- Rasterizers --------------------------------------------------------------------

struct TCombineSettings {
  // The weight for dmBlend and the third argument of the callback; dmOpaque and dmTransparent
  // ignore it.
  int32_t SrcAlpha = 255;
  TDrawMode DrawMode = dmOpaque;
  TCombineMode CombineMode = cmBlend;
  TPixelCombineEvent CombineCallBack;
  // Used by dmTransparent alone; the default is opaque black.
  TColor32 TransparentColor = 0xFF000000;
};

// The settings a bitmap draws with; dmCustom without a callback is dmOpaque.
TCombineSettings CombineSettingsOf(const TBitmap32& bitmap);

// Draws whatever its sampler supplies. The public Rasterize forms all end in the one taking a
// rectangle, which clips and brackets the sampling, while a descendant only fills the rectangle in
// DoRasterize.
class TRasterizer : public TThreadPersistent {
 public:
  // Goes through the setter so that blendMaster_ is looked up before any pixel is written.
  TRasterizer() { SetCombineSettings(TCombineSettings{}); }
  std::string ClassName() const override { return "TRasterizer"; }

  TCustomSampler* Sampler() const { return sampler_; }
  // The sampler is not owned: it has to outlive its use here or be replaced with null first.
  void SetSampler(TCustomSampler* sampler);
  void SetCombineSettings(const TCombineSettings& settings);

  void Rasterize(TBitmap32& dst);
  void Rasterize(TBitmap32& dst, const TRect& dstRect);
  void Rasterize(TBitmap32& dst, const TRect& dstRect, const TCombineSettings& settings);
  void Rasterize(TBitmap32& dst, const TRect& dstRect, const TBitmap32& src);

  // From a bitmap: its combine settings; from a rasterizer: its sampler.
  void Assign(const TObject* source) override;
  void AssignTo(TObject* dest) const override;

 protected:
  // Called with a sampler set, between BeginSampling and EndSampling, and with a rectangle already
  // cut to dst that may be empty. Updates it leaves open on dst are closed by Rasterize.
  virtual void DoRasterize(TBitmap32& dst, const TRect& dstRect) = 0;
  // Writes one sampled colour into a destination pixel by the draw mode.
  void WritePixel(TColor32 c, TColor32& d) const;

 private:
  TCustomSampler* sampler_ = nullptr;
  TCombineSettings settings_;
  // Follows settings_.CombineMode and is refreshed only by SetCombineSettings.
  TBlendColorIntoMaster blendMaster_ = nullptr;
};

// Fills the rectangle row by row on the calling thread, and can report finished rows while it is
// still drawing.
class TRegularRasterizer : public TRasterizer {
 public:
  std::string ClassName() const override { return "TRegularRasterizer"; }
  int UpdateRowCount() const { return updateRowCount_; }
  void SetUpdateRowCount(int n) { updateRowCount_ = n; }
  void AssignTo(TObject* dest) const override;

 protected:
  void DoRasterize(TBitmap32& dst, const TRect& dstRect) override;

 private:
  // Rows drawn between two change reports; 0 means a single report at the end.
  int updateRowCount_ = 0;
};

using TRasterizerClass = std::unique_ptr<TRasterizer> (*)();
// TRegularRasterizer unless changed.
extern TRasterizerClass DefaultRasterizerClass;

// ---- Transformed drawing ------------------------------------------------------------

void TransformBitmap(TBitmap32& dst, TBitmap32& src, TTransformation& transformation);
// Lets the caller choose the rasterizer. Once something has been drawn, its sampler is null,
// whatever it was before.
void TransformBitmapWith(TBitmap32& dst, TBitmap32& src, TTransformation& transformation,
                         TRasterizer& rasterizer);
// dstClip is in destination pixels and narrows the area further, on top of the clip rectangle of
// dst.
void TransformBitmapClipped(TBitmap32& dst, TBitmap32& src, TTransformation& transformation,
                            TRasterizer& rasterizer, const TRect& dstClip);

// Makes the outline of Rect (clipped to the bitmap) fully transparent.
void ClearBorderAlpha(TBitmap32& bitmap, const TRect& rect);

}  // namespace bm32
