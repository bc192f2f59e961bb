// The colour operations of TImagingProc: each runs its pixel routine inside
// the processing bracket.
#include <cstring>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/iedither.h"
#include "imaging/processing/iequantizer.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/processing/imagingproc_Color.h"

namespace imaging {

// AbortFlag points at the member itself, so an abort requested during a run shows through the
// record. The record must therefore not outlive this object.
TIEProgressRecord TImagingProc::ProgressRecord() {
  TIEProgressRecord progress;
  progress.OnProgress = OnProgress;
  progress.Sender = this;
  progress.AbortFlag = &aborting_;
  progress.Value = -1;
  return progress;
}

// When the bracket refuses to open, nothing has to be closed. Once it is open, the same proc and
// mask must go back to EndImageProcessing before DoFinishWork reports the end.
void TImagingProc::ConvertToGray() {
  int x1, y1, x2, y2;
  TIEBitmap* proc;
  TIEMask* mask;
  if (!BeginImageProcessing(IEFormatBit(ie24RGB), x1, y1, x2, y2, "ConvertToGray", proc, mask))
    return;
  TIEProgressRecord progress = ProgressRecord();
  ConvertToGrayBox(proc, x1, y1, x2, y2, &progress);
  EndImageProcessing(proc, mask);
  DoFinishWork();
}

void TImagingProc::Contrast(double amount) {
  int x1, y1, x2, y2;
  TIEBitmap* proc;
  TIEMask* mask;
  if (!BeginImageProcessing(IEFormatBit(ie24RGB), x1, y1, x2, y2,
                            platform::Format("Contrast %.2f", amount), proc, mask))
    return;
  TIEProgressRecord progress = ProgressRecord();
  // The means are those of the whole picture, not of the selection box.
  ContrastBox(proc, amount, x1, y1, x2, y2, &progress);
  EndImageProcessing(proc, mask);
  DoFinishWork();
}

void TImagingProc::AdjustBrightnessContrastSaturation(int brightness, int contrast,
                                                      int saturation) {
  int x1, y1, x2, y2;
  TIEBitmap* proc;
  TIEMask* mask;
  if (!BeginImageProcessing(IEFormatBit(ie24RGB), x1, y1, x2, y2,
                            platform::Format("AdjustBrightnessContrastSaturation %d, %d, %d",
                                             brightness, contrast, saturation),
                            proc, mask))
    return;
  TIEProgressRecord progress = ProgressRecord();
  // The box coordinates are not passed on here: this routine works on the whole of proc.
  AdjustBrightnessContrastSaturationBitmap(proc, brightness, contrast, saturation, &progress);
  EndImageProcessing(proc, mask);
  DoFinishWork();
}

void TImagingProc::Negative() {
  int x1, y1, x2, y2;
  TIEBitmap* proc;
  TIEMask* mask;
  // Every format is let in because NegativeBox handles each of them, palettes included.
  if (!BeginImageProcessing(ieAnyFormat, x1, y1, x2, y2, "Negative", proc, mask)) return;
  TIEProgressRecord progress = ProgressRecord();
  NegativeBox(proc, x1, y1, x2, y2, &progress);
  EndImageProcessing(proc, mask);
  DoFinishWork();
}

void TImagingProc::ConvertTo24Bit() {
  if (work_ && work_->PixelFormat() != ie1g) return;
  if (tbitmap_ && tbitmap_->PixelFormat() != platform::pf1bit) return;
  if (!PrepareBitmap(IEFormatBit(ie1g))) return;
  if (AutoUndo) SaveUndoCaptioned("ConvertTo24Bit", ieuImage);
  // The 1-bit rows are read from this copy, because Allocate turns work_ into the 24-bit target.
  TIEBitmap source(work_);
  const int w = source.Width(), h = source.Height();
  if (!work_->Allocate(w, h, ie24RGB)) return;
  TIEProgressRecord progress = ProgressRecord();
  // The extra half row keeps the last step below 100: with 100 rows, 100 * 100 / 100.5 is about
  // 99.5.
  progress.Step = 100.0 / (h + 0.5);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = source.GetScanline(y);
    uint8_t* d = work_->GetScanline(y);
    const int full = w / 8;
    // One source byte holds eight pixels and selects 24 ready-made output bytes.
    for (int i = 0; i < full; ++i) std::memcpy(d + i * 24, BitTo24Table[s[i]], 24);
    // The remaining pixels take only the start of a table entry. At width 10, two pixels are left
    // and 6 bytes are copied from the entry for s[1].
    if (w % 8) std::memcpy(d + full * 24, BitTo24Table[s[full]], (w % 8) * 3);
    IEProgressStep(progress, y + 1);
  }
  Update();
  DoFinishWork();
}

void TImagingProc::ConvertTo(int numColors, bool threshold) {
  if (!PrepareBitmap(IEFormatBit(ie24RGB))) return;
  // The undo copy has to be saved before ReduceColors, which overwrites work_ in place.
  if (AutoUndo) SaveUndoCaptioned(platform::Format("ConvertTo %d", numColors), ieuImage);
  ReduceColors(numColors, nullptr, threshold);
  Update();
  DoFinishWork();
}

void TImagingProc::ConvertToPalette(int numColors, TRGB* palette, bool threshold) {
  // Returning before the undo step leaves both the picture and the undo list as they were.
  if (numColors == 0) return;
  if (!PrepareBitmap(IEFormatBit(ie24RGB))) return;
  if (AutoUndo) SaveUndoCaptioned("ConvertToPalette", ieuImage);
  ReduceColors(numColors, palette, threshold);
  Update();
  DoFinishWork();
}

// Expects work_ to be ie24RGB already, as both callers ensure. A count above 1024 matches neither
// branch and leaves the picture unchanged.
void TImagingProc::ReduceColors(int numColors, TRGB* palette, bool threshold) {
  TIEProgressRecord progress = ProgressRecord();
  if (numColors < 3) {
    // Below three colours the picture becomes black and white.
    if (threshold)
      ThresholdTo1Bit(work_, -1, &progress);
    else
      OrderedDitherTo1Bit(work_, &progress);
    // Two entries are written even when numColors is 1, so the caller's array needs room for both.
    if (palette) {
      palette[0] = TRGB{0, 0, 0};
      palette[1] = TRGB{255, 255, 255};
    }
  } else if (numColors <= 1024) {
    QuantizeInPlace(work_, numColors, palette, &progress);
  }
}

}  // namespace imaging
