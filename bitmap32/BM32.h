// TBitmap32: the 32-bit ARGB pixel container of the library, with the base
// classes below it and the abstract samplers that resamplers build on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bitmap32/BM32_Color.h"
#include "bitmap32/BM32_LowLevel.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

namespace bm32 {

using platform::TNotifyEvent;
using platform::TObject;

enum TDrawMode { dmOpaque, dmBlend, dmCustom, dmTransparent };
enum TCombineMode { cmBlend, cmMerge };

// Info values sent with OnAreaChanged: whole rectangles and spans, and lines
// (whose low bits give the width of the band that may have changed).
constexpr uint32_t AreaInfoRect = 0x80000000u;
constexpr uint32_t AreaInfoLine = 0x40000002u;

// F is the source colour, B the destination pixel, M the source's master alpha.
using TPixelCombineEvent = std::function<void(TColor32 f, TColor32& b, TColor32 m)>;
using TAreaChangedEvent = std::function<void(TObject* sender, const TRect& area, uint32_t info)>;

// The framework's assertion failure: an ordinary, catchable exception.
class EAssertionFailed : public platform::Exception {
  using Exception::Exception;
};

// Stands in for a class reference in the class registries: a name and,
// in the derived kinds, a way to construct an object of that class.
struct TMetaClass {
  explicit TMetaClass(std::string name) : ClassName(std::move(name)) {}
  virtual ~TMetaClass() = default;
  std::string ClassName;
};

class TClassList;

// ---- base classes --------------------------------------------------------------

class TNotifiablePersistent : public TObject {
 public:
  virtual std::string ClassName() const { return "TNotifiablePersistent"; }
  // Default assignment: the source's AssignTo; raises EConvertError when
  // neither side knows the other.
  virtual void Assign(const TObject* source);
  virtual void AssignTo(TObject* dest) const;
  virtual void Changed();
  virtual void BeginUpdate();
  virtual void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  TNotifyEvent OnChange;

 protected:
  [[noreturn]] void AssignError(const TObject* source) const;
  int updateCount_ = 0;
};

class TThreadPersistent : public TNotifiablePersistent {
 public:
  std::string ClassName() const override { return "TThreadPersistent"; }
  void Lock();
  void Unlock();
  // Tells whether anybody holds or waits for the lock.
  int LockCount() const { return lockCount_.load(); }

 protected:
  std::recursive_mutex lock_;
  std::atomic<int> lockCount_{0};
};

class TCustomMap : public TThreadPersistent {
 public:
  std::string ClassName() const override { return "TCustomMap"; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetWidth(int w) { SetSize(w, height_); }
  void SetHeight(int h) { SetSize(width_, h); }
  // Negative sides become 0; false (and nothing happens) for the current size.
  virtual bool SetSize(int newWidth, int newHeight);
  virtual void FreeStorage() { SetSize(0, 0); }
  virtual bool IsEmpty() const { return width_ == 0 || height_ == 0; }

  TNotifyEvent OnResize;

 protected:
  virtual void ResizeStorage(int& width, int& height, int newWidth, int newHeight);
  virtual void DoResize();

  int width_ = 0, height_ = 0;
};

// ---- samplers ------------------------------------------------------------------------

class TCustomSampler : public TNotifiablePersistent {
 public:
  std::string ClassName() const override { return "TCustomSampler"; }
  // A descendant overrides the fixed or the float form (or both): the base
  // versions of those two call each other.
  virtual TColor32 SampleAtInt(int x, int y);
  virtual TColor32 SampleAtFixed(TFixedValue x, TFixedValue y);
  virtual TColor32 SampleAtFloat(float x, float y);
  virtual void BeginSampling() {}
  virtual void EndSampling() {}
  virtual bool HasSampleBounds() { return false; }
  virtual TRect SampleBounds();
};

class TBitmap32;

class TCustomResampler : public TCustomSampler {
 public:
  std::string ClassName() const override { return "TCustomResampler"; }
  // Support width of the filter, in source pixels.
  virtual float FilterWidth() = 0;
  // Stretches SrcRect of Src into DstRect of Dst, touching only DstClip.
  virtual void ResampleRect(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip,
                            TBitmap32& src, const TRect& srcRect, TDrawMode combineOp,
                            const TPixelCombineEvent& combineCallback) = 0;
};

// A registered resampler class. CreateFor makes a resampler for the bitmap
// and installs it there (Bitmap.SetResampler), as the class's bitmap-taking
// constructor does.
struct TCustomResamplerClass : TMetaClass {
  using TMetaClass::TMetaClass;
  std::function<TCustomResampler*(TBitmap32* bitmap)> CreateFor;
};

// Registry of resampler classes by name; nullptr until the first class is
// registered. TBitmap32::SetResamplerClassName looks names up here.
extern TClassList* ResamplerClassList;

// Binds a framework canvas to a bitmap's pixels. Made on first use of
// TBitmap32::Canvas and rebound whenever the storage changes.
class TCanvasBinding {
 public:
  virtual ~TCanvasBinding() = default;
  virtual platform::TCanvas& Canvas() = 0;
  virtual void Rebind(TBitmap32& bitmap) = 0;
};

// ---- the bitmap ------------------------------------------------------------------------

class TBitmap32 : public TCustomMap {
 public:
  TBitmap32();
  ~TBitmap32() override;
  TBitmap32(const TBitmap32&) = delete;
  TBitmap32& operator=(const TBitmap32&) = delete;

  std::string ClassName() const override { return "TBitmap32"; }

  // -- storage and size
  bool IsEmpty() const override { return bits_ == nullptr || width_ == 0 || height_ == 0; }
  void FreeStorage() override { SetSize(0, 0); }
  // Address of the top-left pixel; rows follow each other without padding.
  TColor32* Bits() const { return bits_.get(); }
  TRect BoundsRect() const { return {0, 0, width_, height_}; }

  // -- pixel addressing; nothing is checked
  TColor32* RowPointer(int y) const { return bits_.get() + static_cast<ptrdiff_t>(y) * width_; }
  TColor32* PixelPointer(int x, int y) const { return RowPointer(y) + x; }
  TColor32 GetPixelUnchecked(int x, int y) const { return *PixelPointer(x, y); }
  void SetPixelUnchecked(int x, int y, TColor32 c) { *PixelPointer(x, y) = c; }
  TColor32 GetPixelClipped(int x, int y) const {
    return (x >= clipRect_.Left && x < clipRect_.Right && y >= clipRect_.Top &&
            y < clipRect_.Bottom)
               ? GetPixelUnchecked(x, y)
               : outerColor_;
  }

  // -- clip rectangle; setting it does not notify
  const TRect& ClipRect() const { return clipRect_; }
  const TFixedValueRect& FixedClipRect() const { return fixedClipRect_; }
  const TRect& ClipRect256() const { return clipRect256_; }
  bool Clipping() const { return clipping_; }
  void SetClipRect(const TRect& r);
  void ResetClipRect() { SetClipRect(BoundsRect()); }

  // -- settings
  TDrawMode DrawMode() const { return drawMode_; }
  void SetDrawMode(TDrawMode v);
  TCombineMode CombineMode() const { return combineMode_; }
  void SetCombineMode(TCombineMode v);
  TWrapMode WrapMode() const { return wrapMode_; }
  void SetWrapMode(TWrapMode v);
  uint32_t MasterAlpha() const { return masterAlpha_; }
  void SetMasterAlpha(uint32_t v);
  TColor32 OuterColor() const { return outerColor_; }
  void SetOuterColor(TColor32 c) { outerColor_ = c; }
  TColor32 PenColor() const { return penColor_; }
  void SetPenColor(TColor32 c) { penColor_ = c; }
  platform::TFont& Font() { return *font_; }
  const platform::TFont& Font() const { return *font_; }

  // The owned resampler; nullptr until one is installed.
  TCustomResampler* Resampler() const { return resampler_.get(); }
  // Takes ownership; nullptr and the current resampler are ignored.
  void SetResampler(TCustomResampler* value);
  std::string ResamplerClassName() const;
  void SetResamplerClassName(const std::string& value);

  // Takes Source's pixels and size without copying them, keeping this
  // bitmap's settings; Source is left empty. A picture made aside replaces
  // this one at no cost.
  void TakePixelsFrom(TBitmap32& source);
  // The size of SetSize for pixels the caller writes, every one, before any
  // is read: they are not cleared first, so the memory of a large picture
  // is taken as its rows are written rather than all at once.
  void SetSizeToWrite(int width, int height);

  // -- canvas, made on first use
  platform::TCanvas& Canvas();
  bool HasCanvas() const { return canvas_ != nullptr; }
  void FreeCanvas();

  // -- notification
  void Changed() override;
  virtual void AreaChanged(const TRect& area, uint32_t info);
  void BeginMeasuring(TAreaChangedEvent handler);
  void EndMeasuring();
  bool Measuring() const { return measuring_; }

  // -- copying
  void Assign(const TObject* source) override;
  void AssignTo(TObject* dest) const override;
  virtual void CopyPixelsTo(TBitmap32& dst) const;
  virtual void CopySettingsTo(TBitmap32& dst) const;
  // Same size and same pixels (both empty counts as equal).
  bool Equals(const TBitmap32* other) const;
  void LoadFromFile(const std::string& fileName);

  // -- the "Data" stream: width, height (32-bit) and the pixels top-down
  virtual void ReadPixelData(platform::TStream& stream);
  virtual void WritePixelData(platform::TStream& stream) const;
  // Whether the "Data" property is written (against an optional ancestor).
  bool HasPixelData(const TBitmap32* ancestor) const;

  // -- drawing onto other bitmaps and devices
  void DrawBitmapAt(int x, int y, TBitmap32* src) {
    if (src) src->DrawOnto(*this, x, y);
  }
  void DrawOnto(TBitmap32& dst, int x, int y);
  void DrawBitmapRect(const TRect& dstRect, const TRect& srcRect, TBitmap32* src) {
    if (src) StretchRectOnto(*src, *this, dstRect, srcRect);
  }
  static void StretchRectOnto(TBitmap32& src, TBitmap32& dst, const TRect& dstRect,
                              const TRect& srcRect);
  void StretchOnto(TBitmap32& dst, const TRect& dstRect) {
    StretchRectOnto(*this, dst, dstRect, BoundsRect());
  }
  // Copies the pixels 1:1 (alpha included) to the canvas at (X, Y).
  void DrawToDC(platform::TCanvas& canvas, int x, int y) const;

  // -- whole bitmap
  // Turns 90 degrees clockwise into Dst, or into this bitmap when Dst is null.
  void Rotate90(TBitmap32* dst = nullptr);

  // -- drawing primitives (clipped forms keep to ClipRect and report areas)
  void Clear(TColor32 color = clBlack32);
  void FillAlpha(uint8_t alpha);
  void MakeOpaque() { FillAlpha(255); }

  void BlendPixelClipped(int x, int y, TColor32 color);
  void SetPixelAA(int x, int y, TColor32 color);         // 24.8, unchecked
  void SetPixelAAClipped(int x, int y, TColor32 color);  // 24.8
  TColor32 GetPixelBilinear(int x, int y) const;         // 24.8, unchecked
  TColor32 GetPixelBilinearClipped(int x, int y) const;  // 24.8
  TColor32 GetPixelBilinearFloat(float x, float y) const;
  TColor32 GetPixelBilinearFixed(TFixedValue x, TFixedValue y) const;
  TColor32 GetPixelBilinearFixedClipped(TFixedValue x, TFixedValue y) const;
  TColor32 GetPixelWrapped(int x, int y) const;
  TColor32 GetPixelBilinearWrapped(TFixedValue x, TFixedValue y) const;

  void HorzLineUnclipped(int x1, int y, int x2, TColor32 color);
  void VertLineUnclipped(int x, int y1, int y2, TColor32 color);
  void HorzLineBlended(int x1, int y, int x2, TColor32 color);
  void VertLineBlended(int x, int y1, int y2, TColor32 color);
  void HorzLineClipped(int x1, int y, int x2, TColor32 color);
  void VertLineClipped(int x, int y1, int y2, TColor32 color);
  void HorzLineBlendedClipped(int x1, int y, int x2, TColor32 color);
  void VertLineBlendedClipped(int x, int y1, int y2, TColor32 color);

  void LineBlendedClipped(int x1, int y1, int x2, int y2, TColor32 color, bool l = false);
  void LineAAClipped(int x1, int y1, int x2, int y2, TColor32 color, bool l = false);
  void LineAAFixed(TFixedValue x1, TFixedValue y1, TFixedValue x2, TFixedValue y2, TColor32 color,
                   bool l = false);
  void LineAAFixedUnclipped(TFixedValue x1, TFixedValue y1, TFixedValue x2, TFixedValue y2,
                            TColor32 color, bool l = false);
  void LineAAFloat(float x1, float y1, float x2, float y2, TColor32 color, bool l = false);
  void MoveTo(int x, int y) { rasterX_ = x, rasterY_ = y; }
  void LineToAA(int x, int y);
  TPoint RasterPosition() const { return {rasterX_, rasterY_}; }

  void FillRectUnclipped(int x1, int y1, int x2, int y2, TColor32 color);
  void FillRectClipped(int x1, int y1, int x2, int y2, TColor32 color);
  void FrameRectClipped(int x1, int y1, int x2, int y2, TColor32 color);
  void FrameRectBlendedClipped(int x1, int y1, int x2, int y2, TColor32 color);
  void FrameRectClippedRect(const TRect& r, TColor32 color) {
    FrameRectClipped(r.Left, r.Top, r.Right, r.Bottom, color);
  }
  void FrameRectBlendedClippedRect(const TRect& r, TColor32 color) {
    FrameRectBlendedClipped(r.Left, r.Top, r.Right, r.Bottom, color);
  }

  // -- events
  TNotifyEvent OnHandleChanged;
  TPixelCombineEvent OnPixelCombine;
  TAreaChangedEvent OnAreaChanged;

 protected:
  void ResizeStorage(int& width, int& height, int newWidth, int newHeight) override;
  virtual void DoHandleChanged();

 private:
  struct PixelDeleter {
    void operator()(TColor32* p) const;
  };
  using PixelBuffer = std::unique_ptr<TColor32[], PixelDeleter>;
  // Storage for Width x Height pixels, cleared unless Clear is false;
  // raises when the size cannot be held.
  static PixelBuffer AllocatePixels(int width, int height, bool clear = true);
  // Replaces the storage (with size, clip and handle notification) by Buffer.
  void AdoptStorage(PixelBuffer buffer, int width, int height);
  void AssignFromBitmap32(const TBitmap32& src);
  void AssignFromFramework(const TObject* source);
  template <bool Blended>
  void LineClippedCore(int x1, int y1, int x2, int y2, TColor32 color, bool l);

  PixelBuffer bits_;
  TRect clipRect_;
  TFixedValueRect fixedClipRect_;
  TRect clipRect256_;
  bool clipping_ = false;
  TDrawMode drawMode_ = dmOpaque;
  TCombineMode combineMode_ = cmBlend;
  TWrapMode wrapMode_ = wmClamp;
  std::unique_ptr<platform::TFont> font_;
  uint32_t masterAlpha_ = 255;
  TColor32 outerColor_ = 0;
  TColor32 penColor_ = 0xFFFFFFFF;
  TAreaChangedEvent savedAreaHandler_;
  bool measuring_ = false;
  std::unique_ptr<TCustomResampler> resampler_;
  int rasterX_ = 0, rasterY_ = 0;
  std::unique_ptr<TCanvasBinding> canvas_;
};

}  // namespace bm32
