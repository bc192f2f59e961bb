// Helpers private to the processing unit.
#pragma once

#include <cstdint>

#include "imaging/core/iedefs.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"

namespace imaging {

// Gives Dst fresh storage of its size in Format, unless it already has that
// format. When that storage cannot be had, Dst keeps the picture it held and
// EOutOfMemory is raised: a pass must never write through rows that were not
// allocated.
void AllocateResampleTarget(TIEBitmap* dst, TIEPixelFormat format);

// The separable kernel path for a kernel filter (rfTriangle .. rfLinear):
// ie24RGB into ie24RGB, ie8g into ie8g, ie1g into grey ie24RGB; Dst has its
// size and format.
void KernelResample(TIEBitmap* src, TIEBitmap* dst, TResampleFilter filter,
                    platform::TObject* sender, const TIEProgressEvent& onProgress);

// Raises EInvalidOperation naming the routine when Bitmap is not in Format.
void RequireFormat(TIEBitmap* bitmap, TIEPixelFormat format, const char* routine);

// The file-row access modes of a pass: the source read only, the destination
// written only, both restored when the pass ends, also by an exception.
class TPassAccess {
 public:
  TPassAccess(TIEBitmap* src, TIEBitmap* dst)
      : src_(src), dst_(dst), srcAccess_(src->Access), dstAccess_(dst->Access) {
    src->Access = iefbRead;
    dst->Access = iefbWrite;
  }
  ~TPassAccess() {
    src_->Access = srcAccess_;
    dst_->Access = dstAccess_;
  }
  TPassAccess(const TPassAccess&) = delete;
  TPassAccess& operator=(const TPassAccess&) = delete;

 private:
  TIEBitmap *src_, *dst_;
  uint8_t srcAccess_, dstAccess_;
};

// Reports trunc(Steps * Scale) through OnProgress whenever it changes.
class TProgressSteps {
 public:
  TProgressSteps(platform::TObject* sender, const TIEProgressEvent& onProgress, double scale)
      : sender_(sender), onProgress_(onProgress), scale_(scale) {}
  void operator()(double steps) {
    if (!onProgress_) return;
    const int q = static_cast<int>(steps * scale_);
    if (q != last_) onProgress_(sender_, last_ = q);
  }
  bool Active() const { return static_cast<bool>(onProgress_); }

 private:
  platform::TObject* sender_;
  const TIEProgressEvent& onProgress_;
  double scale_;
  int last_ = -1;
};

// The kernel resampler's row loops: portable, or with AVX2 and FMA (the
// start-up choice where the processor has both).
void SelectResampleRowLoops(bool useAvx2);
// The bicubic rotation's row loop for three-byte pixels: portable, or with
// AVX2 (the start-up choice where the processor has it). Both give the same
// pixels.
void SelectRotateLoops(bool useAvx2);

}  // namespace imaging
