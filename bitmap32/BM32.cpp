/*
 * Keeps a 32-bit bitmap's pixels, size, clip rectangle and settings in step and tells listeners
 * when they change. SetSize works through ResizeStorage, while a buffer filled or taken elsewhere
 * comes in through AdoptStorage; both drop the canvas, swap the buffer, set the size, reset the
 * clip and only then raise the handle event. Changes run into Changed, which a nonzero update
 * count silences and measuring diverts to one area handler. EndUpdate reports nothing itself, so
 * Assign and Rotate90 call Changed after it.
 */
#include "bitmap32/BM32.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "bitmap32/BM32_Containers.h"
#include "bitmap32/BM32_Resamplers.h"
#include "bitmap32/BM32_StorageHook.h"
#include "platform/System.h"

namespace bm32 {

TClassList* ResamplerClassList = nullptr;
// Asked with the pixel count before memory is taken for a non-empty bitmap. False makes the
// allocation fail with EOutOfMemory; an empty hook lets it go ahead.
std::function<bool(int64_t pixels)> PixelStorageHook;

// ---- TNotifiablePersistent ---------------------------------------------------------

void TNotifiablePersistent::Assign(const TObject* source) {
  if (auto* p = dynamic_cast<const TNotifiablePersistent*>(source)) {
    p->AssignTo(this);
    return;
  }
  AssignError(source);
}

void TNotifiablePersistent::AssignTo(TObject* dest) const {
  (void)dest;
  AssignError(this);
}

void TNotifiablePersistent::AssignError(const TObject* source) const {
  std::string name = "nil";
  if (auto* p = dynamic_cast<const TNotifiablePersistent*>(source))
    name = p->ClassName();
  else if (source)
    name = "object";
  throw platform::EConvertError("Cannot assign a " + name + " to a " + ClassName());
}

void TNotifiablePersistent::Changed() {
  if (updateCount_ == 0 && OnChange) OnChange(this);
}

void TNotifiablePersistent::BeginUpdate() {
  ++updateCount_;
}

void TNotifiablePersistent::EndUpdate() {
  // Checked before the decrement, so an unpaired call leaves the count at 0. At -1 Changed would
  // stay silent, since it fires only at exactly 0.
  if (updateCount_ <= 0) throw EAssertionFailed("Unpaired TThreadPersistent.EndUpdate");
  --updateCount_;
}

// ---- TThreadPersistent ----------------------------------------------------------------

void TThreadPersistent::Lock() {
  // Counted before the mutex is taken, so LockCount includes threads still waiting. Unlock counts
  // down after releasing, which keeps the count above zero while the lock is held.
  ++lockCount_;
  lock_.lock();
}

void TThreadPersistent::Unlock() {
  lock_.unlock();
  --lockCount_;
}

// ---- TCustomMap ------------------------------------------------------------------------

bool TCustomMap::SetSize(int newWidth, int newHeight) {
  if (newWidth < 0) newWidth = 0;
  if (newHeight < 0) newHeight = 0;
  if (newWidth == width_ && newHeight == height_) return false;
  // The members go in by reference and ResizeStorage sets them, so an override that throws before
  // doing so leaves the old size in place.
  ResizeStorage(width_, height_, newWidth, newHeight);
  Changed();
  DoResize();
  return true;
}

void TCustomMap::ResizeStorage(int& width, int& height, int newWidth, int newHeight) {
  width = newWidth;
  height = newHeight;
}

void TCustomMap::DoResize() {
  if (OnResize) OnResize(this);
}

// ---- TCustomSampler ----------------------------------------------------------------------

TColor32 TCustomSampler::SampleAtInt(int x, int y) {
  return SampleAtFixed(FixedFromInt(x), FixedFromInt(y));
}

TColor32 TCustomSampler::SampleAtFixed(TFixedValue x, TFixedValue y) {
  return SampleAtFloat(x * (1.0f / 65536), y * (1.0f / 65536));
}

TColor32 TCustomSampler::SampleAtFloat(float x, float y) {
  return SampleAtFixed(FixedFromFloat(x), FixedFromFloat(y));
}

TRect TCustomSampler::SampleBounds() {
  return {std::numeric_limits<int>::min(), std::numeric_limits<int>::min(),
          std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
}

// ---- TBitmap32: construction and storage -----------------------------------------------------

TBitmap32::TBitmap32() : font_(std::make_unique<platform::TFont>()) {
  CreateFor<TNearestResampler>(*this);
}

TBitmap32::~TBitmap32() {
  // A bitmap being destroyed tells nobody: its listeners may already be gone.
  OnChange = nullptr;
  OnResize = nullptr;
  OnHandleChanged = nullptr;
  OnAreaChanged = nullptr;
  BeginUpdate();
  Lock();
  // An exception leaving a destructor would end the program, so failures stop here. The canvas
  // goes first because it is bound to the pixels that SetSize releases.
  try {
    FreeCanvas();
    SetSize(0, 0);
    font_.reset();
    resampler_.reset();
  } catch (...) {
  }
  // The mutex is a member and must not be destroyed while held.
  Unlock();
}

void TBitmap32::PixelDeleter::operator()(TColor32* p) const {
  std::free(p);
}

TBitmap32::PixelBuffer TBitmap32::AllocatePixels(int width, int height, bool clear) {
  // Row and pixel offsets are 32-bit throughout the library, so a bitmap
  // holds at most 2^31 - 1 pixels; anything larger is refused before any
  // memory is asked for.
  const int64_t pixels = int64_t{width} * height;
  // The product is formed in 64 bits, so it cannot wrap before this test. 46340 x 46340 gives
  // 2147395600 and passes; 46341 x 46341 gives 2147488281, above 2147483647, and is refused.
  if (width < 0 || height < 0 || pixels > std::numeric_limits<int32_t>::max())
    throw platform::EOutOfMemory(platform::Format(
        "Can't allocate the DIB handle: %d x %d pixels is too large", width, height));
  if (pixels == 0) return PixelBuffer(nullptr);
  // Aligned to 64 bytes so that the vector routines start rows well.
  const size_t bytes = (static_cast<size_t>(pixels) * 4 + 63) & ~size_t{63};
  // aligned_alloc wants a multiple of the alignment, hence the rounding: 17 pixels need 68 bytes,
  // 68 + 63 = 131, and clearing the low six bits gives 128. A refusing hook yields null and so
  // ends in the same exception type as exhausted memory.
  void* p = !PixelStorageHook || PixelStorageHook(pixels) ? std::aligned_alloc(64, bytes) : nullptr;
  if (!p) throw platform::EOutOfMemory("Can't allocate the DIB handle");
  platform::AdviseLargePages(p, bytes);
  // New pixels start as zeros, as a new device-independent bitmap does.
  if (clear) std::memset(p, 0, bytes);
  return PixelBuffer(static_cast<TColor32*>(p));
}

void TBitmap32::SetSizeToWrite(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // At the current size the old pixels stay. Otherwise AdoptStorage notifies before the caller has
  // written anything, so handlers must not read the contents then.
  if (width == width_ && height == height_) return;
  AdoptStorage(AllocatePixels(width, height, false), width, height);
}

void TBitmap32::ResizeStorage(int& width, int& height, int newWidth, int newHeight) {
  // The new storage is made before the old one is let go, so a size that
  // cannot be held leaves the bitmap as it was.
  PixelBuffer buffer = AllocatePixels(newWidth, newHeight);
  FreeCanvas();
  bits_ = std::move(buffer);
  width = newWidth;
  height = newHeight;
  // ResetClipRect reads width_ and height_. SetSize passes those very members as the references,
  // so they must be assigned before this call.
  ResetClipRect();
  DoHandleChanged();
}

void TBitmap32::AdoptStorage(PixelBuffer buffer, int width, int height) {
  FreeCanvas();
  bits_ = std::move(buffer);
  // Compared before the members are overwritten. At an unchanged size neither Changed nor DoResize
  // runs here; callers report the new pixels themselves.
  const bool resized = width != width_ || height != height_;
  width_ = width;
  height_ = height;
  ResetClipRect();
  DoHandleChanged();
  if (resized) {
    Changed();
    DoResize();
  }
}

void TBitmap32::TakePixelsFrom(TBitmap32& source) {
  if (&source == this) return;
  // Whatever the source's canvas still holds is drawn before the pixels move.
  source.FreeCanvas();
  const int width = source.width_, height = source.height_;
  const bool resized = width != width_ || height != height_;
  PixelBuffer buffer = std::move(source.bits_);
  source.AdoptStorage(PixelBuffer(nullptr), 0, 0);
  // A new size is announced as a resize is; new pixels of the same size
  // are a change.
  AdoptStorage(std::move(buffer), width, height);
  if (!resized) Changed();
}

void TBitmap32::DoHandleChanged() {
  if (canvas_) canvas_->Rebind(*this);
  if (OnHandleChanged) OnHandleChanged(this);
}

void TBitmap32::FreeCanvas() {
  canvas_.reset();
}

// ---- clip rectangle and settings -----------------------------------------------------------

void TBitmap32::SetClipRect(const TRect& r) {
  // Cutting r to the bounds is what lets GetPixelClipped read without a further check. The
  // fixed-point copies and the clipping flag derive from the result, so they are refreshed with
  // it.
  IntersectRects(clipRect_, r, BoundsRect());
  fixedClipRect_ = FixedRectFromRect(clipRect_);
  // 24.8 and 16.16 coordinates cover bitmaps up to 8M and 32K pixels wide;
  // beyond that the edges wrap as the fixed-point formats do.
  auto times256 = [](int v) { return static_cast<int>(static_cast<uint32_t>(v) << 8); };
  clipRect256_ = {times256(clipRect_.Left), times256(clipRect_.Top), times256(clipRect_.Right),
                  times256(clipRect_.Bottom)};
  clipping_ = !(clipRect_ == BoundsRect());
}

void TBitmap32::SetDrawMode(TDrawMode v) {
  if (v == drawMode_) return;
  drawMode_ = v;
  Changed();
}

void TBitmap32::SetCombineMode(TCombineMode v) {
  if (v == combineMode_) return;
  combineMode_ = v;
  Changed();
}

void TBitmap32::SetWrapMode(TWrapMode v) {
  if (v == wrapMode_) return;
  wrapMode_ = v;
  Changed();
}

void TBitmap32::SetMasterAlpha(uint32_t v) {
  if (v == masterAlpha_) return;
  masterAlpha_ = v;
  Changed();
}

void TBitmap32::SetResampler(TCustomResampler* value) {
  // Resetting to the pointer already owned would delete the resampler still in use. Null is
  // ignored too, so a resampler can be replaced here but not removed.
  if (!value || value == resampler_.get()) return;
  resampler_.reset(value);
  Changed();
}

std::string TBitmap32::ResamplerClassName() const {
  return resampler_ ? resampler_->ClassName() : std::string();
}

void TBitmap32::SetResamplerClassName(const std::string& value) {
  if (value.empty() || value == ResamplerClassName() || !ResamplerClassList) return;
  auto* cls = dynamic_cast<const TCustomResamplerClass*>(ResamplerClassList->Find(value));
  if (cls && cls->CreateFor) cls->CreateFor(this);
}

// ---- notification ------------------------------------------------------------------------------

void TBitmap32::Changed() {
  // While measuring, the area handler is called even inside BeginUpdate and OnChange stays silent,
  // so areas can be collected without announcing a change.
  if ((updateCount_ == 0 || measuring_) && OnAreaChanged)
    OnAreaChanged(this, BoundsRect(), AreaInfoRect);
  if (!measuring_) TCustomMap::Changed();
}

void TBitmap32::AreaChanged(const TRect& area, uint32_t info) {
  if ((updateCount_ == 0 || measuring_) && OnAreaChanged) OnAreaChanged(this, area, info);
  if (!measuring_) TCustomMap::Changed();
}

void TBitmap32::BeginMeasuring(TAreaChangedEvent handler) {
  measuring_ = true;
  // There is one slot for the saved handler, so measurements must not nest: a second call would
  // overwrite the listener's handler with the first measuring one.
  savedAreaHandler_ = std::move(OnAreaChanged);
  OnAreaChanged = std::move(handler);
}

void TBitmap32::EndMeasuring() {
  measuring_ = false;
  OnAreaChanged = std::move(savedAreaHandler_);
  savedAreaHandler_ = nullptr;
}

// ---- copying
// --------------------------------------------------------------------------------------

void TBitmap32::CopyPixelsTo(TBitmap32& dst) const {
  dst.SetSize(width_, height_);
  // The int product cannot overflow, because AllocatePixels caps the pixel count. If dst already
  // had this size nothing is announced, and the caller must call Changed.
  if (!IsEmpty()) CopyDWords(bits_.get(), dst.bits_.get(), width_ * height_);
}

// The clip rectangle, pen colour, raster position and event handlers of dst are left alone.
void TBitmap32::CopySettingsTo(TBitmap32& dst) const {
  dst.SetDrawMode(drawMode_);
  dst.SetCombineMode(combineMode_);
  dst.SetWrapMode(wrapMode_);
  dst.SetMasterAlpha(masterAlpha_);
  dst.outerColor_ = outerColor_;
  dst.SetResamplerClassName(ResamplerClassName());
  if (dst.resampler_ && resampler_) dst.resampler_->Assign(resampler_.get());
  dst.font_->Assign(*font_);
}

void TBitmap32::AssignFromBitmap32(const TBitmap32& src) {
  src.CopyPixelsTo(*this);
  src.CopySettingsTo(*this);
}

void TBitmap32::Assign(const TObject* source) {
  // Holds back OnChange so that the steps below end in one notification; OnResize and
  // OnHandleChanged are not held. Self-assignment copies nothing but still reports a change.
  BeginUpdate();
  try {
    if (!source)
      SetSize(0, 0);
    else if (auto* b = dynamic_cast<const TBitmap32*>(source)) {
      if (b != this) AssignFromBitmap32(*b);
    } else
      AssignFromFramework(source);
  } catch (...) {
    // Part of the copy may already be in place, so the change is reported before the exception
    // goes on. EndUpdate comes first, or Changed would still be held.
    EndUpdate();
    Changed();
    throw;
  }
  EndUpdate();
  Changed();
}

bool TBitmap32::Equals(const TBitmap32* other) const {
  if (!other) return false;
  // Settled before memcmp, which must not get null pointers. A 0 x 5 and a 0 x 0 bitmap are equal,
  // whatever their classes.
  if (IsEmpty() || other->IsEmpty()) return IsEmpty() && other->IsEmpty();
  if (ClassName() != other->ClassName()) return false;
  // Compared as the framework would store them: size and pixels.
  return width_ == other->width_ && height_ == other->height_ &&
         std::memcmp(bits_.get(), other->bits_.get(), size_t(width_) * height_ * 4) == 0;
}

// ---- the "Data" stream
// ------------------------------------------------------------------------------

bool TBitmap32::HasPixelData(const TBitmap32* ancestor) const {
  if (ancestor) return !Equals(ancestor);
  return !IsEmpty();
}

void TBitmap32::WritePixelData(platform::TStream& stream) const {
  const int32_t size[2] = {width_, height_};
  stream.WriteBuffer(size, sizeof size);
  if (!IsEmpty()) stream.WriteBuffer(bits_.get(), int64_t{width_} * height_ * 4);
}

void TBitmap32::ReadPixelData(platform::TStream& stream) {
  int32_t size[2];
  stream.ReadBuffer(size, sizeof size);
  const int w = size[0], h = size[1];
  if (w < 0 || h < 0)
    throw platform::EReadError(platform::Format("Invalid bitmap size in stream (%d x %d)", w, h));
  const int64_t pixels = int64_t{w} * h;  // at most 2^62: no overflow
  // The sizes come from outside: a stream too short for them is refused
  // before any pixel memory is asked for, and the pixels are read into new
  // storage so that a failure leaves this bitmap as it was.
  const int64_t left = stream.Size() - stream.Position();
  // Dividing the remaining bytes avoids computing pixels * 4, which could overflow 64 bits for the
  // largest sizes. For 2 x 3 pixels with 23 bytes left, 23 / 4 is 5, less than 6, so the read is
  // refused.
  if (pixels > left / 4)
    throw platform::EReadError(
        platform::Format("Bitmap data truncated: %d x %d pixels, %lld bytes left", w, h,
                         static_cast<long long>(left)));
  const int64_t bytes = pixels * 4;
  PixelBuffer buffer = AllocatePixels(w, h);
  if (bytes > 0) stream.ReadBuffer(buffer.get(), bytes);
  AdoptStorage(std::move(buffer), w, h);
  Changed();
}

// ---- whole-bitmap rotation
// ------------------------------------------------------------------------------

void TBitmap32::Rotate90(TBitmap32* dst) {
  // Turning into itself would read pixels already overwritten.
  if (!dst || dst == this) {
    TBitmap32 tmp;
    Rotate90(&tmp);
    tmp.CopyPixelsTo(*this);
    Changed();
    return;
  }
  dst->BeginUpdate();
  try {
    dst->SetSize(height_, width_);
    const int h = height_;
    for (int y = 0; y < height_; ++y) {
      const TColor32* row = RowPointer(y);
      // Source row y becomes column h - 1 - y. In a bitmap 3 wide and 2 high, (0, 0) goes to (1,
      // 0), the top right, and (2, 1) goes to (0, 2), the bottom left.
      for (int x = 0; x < width_; ++x) dst->SetPixelUnchecked(h - 1 - y, x, row[x]);
    }
  } catch (...) {
    dst->EndUpdate();
    dst->Changed();
    throw;
  }
  dst->EndUpdate();
  dst->Changed();
}

}  // namespace bm32
