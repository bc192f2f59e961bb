// Canvas resize, crop and fill: operations that change the canvas without
// resampling, and the small pixel fills beside them.
#include "imaging/processing/imagingproc_Canvas.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ieutils_Bands.h"
#include "imaging/core/ieutils_BitRows.h"
#include "imaging/core/ieutils_Geometry.h"
#include "imaging/core/ieutils_Orientation.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc_p.h"

namespace imaging {

// ---- Canvas size ----

void TImagingProc::ImageResize(int newWidth, int newHeight, int horizAlign, int vertAlign,
                               int alpha) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  const int w = work_->Width(), h = work_->Height();
  // Sizes below 1 and an unchanged size leave before the undo step is saved, so a call that does
  // nothing adds no step.
  if (newWidth < 1 || newHeight < 1 || (newWidth == w && newHeight == h)) return;
  if (AutoUndo)
    SaveUndoCaptioned(platform::Format("ImageResize %d,%d", newWidth, newHeight), ieuImage);
  const platform::TColor background = Background();
  // A picture of one pixel is a placeholder: the canvas is all background.
  if (w < 2 && h < 2) work_->Fill(background);
  // The channel has to exist before Resize for the new canvas to receive its alpha. At 255 the
  // added area is opaque and a picture without a channel can stay so.
  if (alpha < 255 && !work_->HasAlphaChannel()) work_->GetAlphaChannel();
  work_->Resize(newWidth, newHeight, background, alpha, horizAlign, vertAlign);
  // Resize is judged by the size it leaves: anything but the requested one is reported as lack of
  // memory.
  if (work_->Width() != newWidth || work_->Height() != newHeight) throw platform::EOutOfMemory();
  if (work_->HasAlphaChannel()) work_->AlphaChannel()->UpdateFull();
  Update();
  DoFinishWork();
}

// ---- Crop ----

bool TImagingProc::Crop(int x1, int y1, int x2, int y2) {
  if (!PrepareBitmap(ieAnyFormat)) return false;
  const int w = work_->Width(), h = work_->Height();
  // A rectangle reaching beyond the picture keeps the part inside it; one
  // with nothing inside (empty, or wholly outside) changes nothing.
  const int cx1 = std::max(x1, 0), cy1 = std::max(y1, 0);
  // Both corners are inclusive. In a picture 100 wide, x1 = -10 and x2 = 49 become columns 0 to
  // 49, which makes cw 50.
  const int cx2 = std::min(x2, w - 1), cy2 = std::min(y2, h - 1);
  if (cx2 < cx1 || cy2 < cy1) return false;
  // The whole picture counts as a successful crop, but no undo step is saved and no pixel is
  // copied.
  if (cx1 == 0 && cy1 == 0 && cx2 == w - 1 && cy2 == h - 1) return true;
  if (AutoUndo)
    SaveUndoCaptioned(platform::Format("Crop %d, %d, %d, %d", x1, y1, x2, y2), ieuImage);
  const int cw = cx2 - cx1 + 1, ch = cy2 - cy1 + 1;
  // The cropped picture is built apart from work_ and takes its place only in ReplacePicture, so a
  // failed allocation throws while the current pixels are still whole.
  TIEBitmap result;
  result.SetRowAlignment(work_->RowAlign());
  if (!result.Allocate(cw, ch, work_->PixelFormat())) throw platform::EOutOfMemory();
  if (work_->GetPaletteLength() > 0) work_->CopyPaletteTo(&result);
  // From 8 bits up a pixel starts on a byte, so a row is one memcpy: at 24 bits, cx1 = 10 starts
  // at byte 30. Below that, the first pixel may lie inside a byte, and CopyRectTo does the work.
  if (work_->BitCount() >= 8) {
    // Whole bytes: the rows are copied in bands on every processor.
    const size_t offset = static_cast<size_t>(cx1) * (work_->BitCount() / 8);
    const size_t bytes = static_cast<size_t>(cw) * (work_->BitCount() / 8);
    const int workers = PassWorkers(work_, &result, ch);
    TRowTable in(work_, workers > 1), out(&result, workers > 1);
    RunRowBands(
        ch, workers, [&](int y, int) { std::memcpy(out.Row(y), in.Row(cy1 + y) + offset, bytes); },
        nullptr);
  } else {
    work_->CopyRectTo(&result, cx1, cy1, 0, 0, cw, ch);
  }
  if (work_->HasAlphaChannel()) {
    // Copied as it stands (CopyAlphaRectTo would keep the larger of the two).
    work_->AlphaChannel()->CopyRectTo(result.GetAlphaChannel(), cx1, cy1, 0, 0, cw, ch);
    result.AlphaChannel()->UpdateFull();
  }
  ReplacePicture(work_, &result);
  Update();
  DoFinishWork();
  return true;
}

bool TImagingProc::CropToRect(const platform::TRect& rect) {
  return Crop(rect.Left, rect.Top, rect.Right, rect.Bottom);
}

// Crop runs with AutoUndo switched off, and both ways out restore the setting, the exception
// included. A fully transparent picture gives empty bounds, so Crop changes nothing and the result
// is false; without an alpha channel the bounds are the whole picture and the result is true.
bool TImagingProc::CropTransparentBorders() {
  if (!PrepareBitmap(ieAnyFormat)) return false;
  const platform::TRect r = GetOpaqueBounds(work_);
  const bool keep = AutoUndo;
  AutoUndo = false;
  try {
    const bool done = CropToRect(r);
    AutoUndo = keep;
    return done;
  } catch (...) {
    AutoUndo = keep;
    throw;
  }
}

platform::TRect GetOpaqueBounds(TIEBitmap* bitmap) {
  const int w = bitmap->Width(), h = bitmap->Height();
  if (!bitmap->HasAlphaChannel()) return platform::Rect(0, 0, w - 1, h - 1);
  TIEBitmap* a = bitmap->AlphaChannel();
  // The rectangle starts inside out, so the first row with a nonzero sample sets all four sides
  // through min and max. If there is none, it stays empty, which Crop recognizes.
  platform::TRect r = platform::Rect(w, h, -1, -1);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = a->GetScanline(y);
    int first = 0;
    while (first < w && row[first] == 0) ++first;
    if (first == w) continue;
    // The scan from the right needs no lower bound: the row is known to hold a nonzero sample at
    // first, and it stops there at the latest.
    int last = w - 1;
    while (row[last] == 0) --last;
    r.Left = std::min(r.Left, first);
    r.Right = std::max(r.Right, last);
    r.Top = std::min(r.Top, y);
    r.Bottom = y;
  }
  return r;
}

// ---- Corners ----

void RoundImageCorners(TIEBitmap* bitmap, int radiusX, int radiusY) {
  const int w = bitmap->Width(), h = bitmap->Height();
  if (w == 0 || h == 0 || radiusX <= 0 || radiusY <= 0) return;
  const int n = radiusX + radiusY;
  std::vector<TPoint> p(n);
  // Each point of the arc clears the block between it and its corner; per
  // row that is the widest block of any point reaching that row.
  std::vector<int> top(h, -1), bottom(h, w);
  BezierPoints({0, radiusY}, {0, 0}, {radiusX, 0}, {radiusX, 0}, p.data(), n);
  for (const TPoint& q : p) {
    // Radii larger than the picture give points outside it; they are pulled to the last column and
    // row so that they still clear what lies inside.
    const int x = std::min(q.X, w - 1), y = std::min(q.Y, h - 1);
    for (int r = 0; r <= y; ++r) top[r] = std::max(top[r], x);
  }
  BezierPoints({w, h - radiusY}, {w, h}, {w - radiusX, h}, {w - radiusX, h}, p.data(), n);
  for (const TPoint& q : p) {
    const int x = std::max(q.X, 0), y = std::max(q.Y, 0);
    for (int r = y; r < h; ++r) bottom[r] = std::min(bottom[r], x);
  }
  TIEBitmap* a = bitmap->GetAlphaChannel();
  bool changed = false;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = a->GetScanline(y);
    // Columns 0..Top and mirrored at the right; Bottom..w-1 and mirrored at the left.
    const int left = std::max(top[y], w - 1 - bottom[y]);
    // A row that no arc reaches has top = -1 and bottom = w, so both sides of the maximum give -1
    // and the row keeps its alpha. With w = 100, bottom = 96 and no arc from the top, left is 3:
    // columns 0 to 3 and 96 to 99 are cleared.
    if (left < 0) continue;
    changed = true;
    std::memset(row, 0, std::min(left, w - 1) + 1);
    const int from = std::max(0, w - 1 - left);
    std::memset(row + from, 0, w - from);
  }
  if (changed) bitmap->SetFull(false);
  a->UpdateFull();
}

// ---- Fills ----

void FillBitmapRect(TIEBitmap* bitmap, int x1, int y1, int x2, int y2, uint32_t packedColor,
                    platform::TObject* sender, const TIEProgressEvent& onProgress) {
  // The right and bottom limits are exclusive, so they are cut to the width and height themselves.
  // A rectangle with nothing left returns without drawing or reporting progress.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bitmap->Width());
  y2 = std::min(y2, bitmap->Height());
  if (x2 <= x1 || y2 <= y1) return;
  const uint8_t b = packedColor & 0xFF, g = (packedColor >> 8) & 0xFF,
                r = (packedColor >> 16) & 0xFF;
  const TIEPixelFormat f = bitmap->PixelFormat();
  // The remaining formats go through the bitmap's own FillRect, whose corners are inclusive, hence
  // the - 1. This path reports no progress.
  if (f != ie1g && f != ie8g && f != ie24RGB) {
    bitmap->FillRect(x1, y1, x2 - 1, y2 - 1, platform::RGB(r, g, b));
    return;
  }
  const uint8_t grey =
      static_cast<uint8_t>((r * GrayWeightRed + g * GrayWeightGreen + b * GrayWeightBlue) / 100);
  const uint8_t bgr[3] = {b, g, r};
  TProgressSteps progress(sender, onProgress, 100 / (y2 - y1 + 0.5));
  for (int y = y1; y < y2; ++y) {
    uint8_t* row = bitmap->GetScanline(y);
    if (f == ie1g) {
      for (int x = x1; x < x2; ++x) PutRowBit(row, x, r != 0);
    } else if (f == ie8g) {
      std::memset(row + x1, grey, x2 - x1);
    } else {
      for (int x = x1; x < x2; ++x) std::memcpy(row + 3 * x, bgr, 3);
    }
    progress(y - y1 + 1);
  }
}

void TImagingProc::Fill(TRGB color) {
  int x1, y1, x2, y2;
  TIEBitmap* target = nullptr;
  TIEMask* mask = nullptr;
  // BeginImageProcessing supplies the rectangle, the bitmap to paint and the mask. When it
  // refuses, nothing has been painted and the closing calls are skipped; otherwise
  // EndImageProcessing must be given the same target and mask.
  if (!BeginImageProcessing(ieAnyFormat, x1, y1, x2, y2,
                            platform::Format("Fill (%d, %d, %d)", color.r, color.g, color.b),
                            target, mask))
    return;
  FillBitmapRect(target, x1, y1, x2, y2, color.b | color.g << 8 | color.r << 16, this, OnProgress);
  EndImageProcessing(target, mask);
  DoFinishWork();
}

void SetTransparentToColor(TIEBitmap* bitmap, TRGB color) {
  // The loop below steps through pixels of 3 bytes, so another format must not get past this
  // point.
  RequireFormat(bitmap, ie24RGB, "SetTransparentToColor");
  // Without an alpha channel every pixel is opaque: nothing to paint.
  if (!bitmap->HasAlphaChannel()) return;
  TIEBitmap* a = bitmap->AlphaChannel();
  const int w = bitmap->Width(), h = bitmap->Height();
  for (int y = 0; y < h; ++y) {
    const uint8_t* alpha = a->GetRow(y);
    uint8_t* row = bitmap->GetRow(y);
    for (int x = 0; x < w; ++x)
      if (alpha[x] == 0) std::memcpy(row + 3 * x, &color, 3);
    // Both rows taken with GetRow are given back before the next pair is asked for.
    bitmap->FreeRow(y);
    a->FreeRow(y);
  }
}

}  // namespace imaging
