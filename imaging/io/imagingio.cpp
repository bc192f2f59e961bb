/*
 * Holds the bitmap that loads, saves and acquisitions work on and ties it to a view, a framework
 * bitmap or a bitmap of the caller's. The target is either owned, which ownsTarget_ records, or
 * borrowed, and the attaching methods wait for the worker threads before they replace it.
 * Progress, finish and view updates go through OnOwnThread, so a worker can trigger them without
 * calling handlers or views itself. An acquired picture shows the usual path: it is assigned to
 * the target, its resolution is evened out, and the view is told last.
 */
#include "imaging/io/imagingio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iepalette.h"
#include "imaging/io/iedshow.h"
#include "platform/Graphics.h"
#include "platform/MediaFile.h"
#include "platform/SysUtils.h"
#include "platform/Threads.h"

namespace imaging {

namespace {

// Nearest-pixel stretch of Source into Dest (already allocated, same format).
void StretchNearest(TIEBitmap& source, TIEBitmap& dest) {
  const int sw = source.Width(), sh = source.Height();
  const int dw = dest.Width(), dh = dest.Height();
  const int bits = source.BitCount();
  std::vector<uint8_t> row(static_cast<size_t>(source.RowLen()));
  for (int y = 0; y < dh; ++y) {
    // Rounding down keeps the index below sh: from 100 rows to 40, y = 39 reads row 97. The
    // product is formed in 64 bits so that large pictures do not overflow an int.
    int sy = static_cast<int>(int64_t(y) * sh / dh);
    std::memcpy(row.data(), source.GetScanline(sy), row.size());
    uint8_t* d = dest.GetScanline(y);
    for (int x = 0; x < dw; ++x) {
      int sx = static_cast<int>(int64_t(x) * sw / dw);
      if (bits == 1) {
        // The leftmost pixel sits in the high bit: sx = 10 tests mask 0x20 of byte 1. The bit in
        // Dest is set or cleared alone, because its byte also holds seven neighbours.
        bool on = row[sx >> 3] & (0x80 >> (sx & 7));
        if (on)
          d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        else
          d[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
      } else {
        int n = bits / 8;
        std::memcpy(d + int64_t(x) * n, row.data() + int64_t(sx) * n, n);
      }
    }
  }
}

// Linear interpolation of a 24-bit Source into Dest (already allocated).
void StretchLinear24(TIEBitmap& source, TIEBitmap& dest) {
  const int sw = source.Width(), sh = source.Height();
  const int dw = dest.Width(), dh = dest.Height();
  // Maps the ends of one axis onto each other and gives the two source pixels around the point and
  // the weight of the second. With sn = 3 and dn = 5, d = 3 gives s = 1.5, so pixels 1 and 2 at
  // weight 0.5. At d = 4 the second index would be 3 and is held at 2; a single destination pixel
  // takes the first source pixel.
  auto coord = [](int d, int dn, int sn, int& i0, int& i1, double& f) {
    double s = dn > 1 ? double(d) * (sn - 1) / (dn - 1) : 0;
    i0 = static_cast<int>(s);
    i1 = std::min(i0 + 1, sn - 1);
    f = s - i0;
  };
  std::vector<uint8_t> r0(static_cast<size_t>(sw) * 3), r1(r0.size());
  for (int y = 0; y < dh; ++y) {
    int y0, y1;
    double fy;
    coord(y, dh, sh, y0, y1, fy);
    std::memcpy(r0.data(), source.GetScanline(y0), r0.size());
    std::memcpy(r1.data(), source.GetScanline(y1), r1.size());
    uint8_t* d = dest.GetScanline(y);
    for (int x = 0; x < dw; ++x) {
      int x0, x1;
      double fx;
      coord(x, dw, sw, x0, x1, fx);
      for (int c = 0; c < 3; ++c) {
        double top = r0[x0 * 3 + c] + (r0[x1 * 3 + c] - r0[x0 * 3 + c]) * fx;
        double bottom = r1[x0 * 3 + c] + (r1[x1 * 3 + c] - r1[x0 * 3 + c]) * fx;
        // Both weights lie between 0 and 1, so the blend stays within 0 to 255 and the rounded
        // value fits the byte.
        d[x * 3 + c] = static_cast<uint8_t>(std::lround(top + (bottom - top) * fy));
      }
    }
  }
}

}  // namespace

// ---- Construction and attachment

TIEPreviewsDialogProc IEPreviewsDialog = nullptr;

TImagingIO::TImagingIO(platform::TObject* owner) : owner_(owner), threads_(NewThreadList()) {
  target_ = new TIEBitmap();
  ownsTarget_ = true;
  params_ = std::make_unique<TIOParamsVals>(this);
}

std::unique_ptr<TImagingIO> TImagingIO::CreateForBitmap(TIEBitmap* bitmap) {
  auto io = std::make_unique<TImagingIO>(nullptr);
  // This frees the empty bitmap the constructor made. The caller's bitmap is only borrowed and has
  // to outlive its use here.
  io->SetAttachedBitmap(bitmap);
  return io;
}

TImagingIO::~TImagingIO() {
  // Running operations use the target and the record, so they must end before either is released
  // below.
  WaitThreads(false);
  // Events the workers posted and the owner's thread has not run yet are
  // dropped with it.
  poster_.reset();
  DetachTImage();
  Unregister();
  params_.reset();
  FreeOwnTarget();
}

// Deletes the target only when it is owned, but clears the pointer in both cases, so a caller that
// needs a target has to set a new one afterwards.
void TImagingIO::FreeOwnTarget() {
  if (ownsTarget_) delete target_;
  target_ = nullptr;
  ownsTarget_ = false;
}

void TImagingIO::NewOwnTarget() {
  FreeOwnTarget();
  target_ = new TIEBitmap();
  ownsTarget_ = true;
}

void TImagingIO::DetachTImage() {
  if (detachTImage_) detachTImage_();
  detachTImage_ = nullptr;
  tImage_ = nullptr;
}

// Leaves view_ as it is, because the registration is removed through it; callers replace or clear
// the pointer afterwards.
void TImagingIO::Unregister() {
  RelayDShowTo(nullptr);
  if (view_ && viewRegistration_) view_->RemoveBitmapChangeEvent(viewRegistration_);
  viewRegistration_ = nullptr;
}

void TImagingIO::SetAttachedImaging(TIEAttachedView* view) {
  WaitThreads(false);
  Unregister();
  DetachTImage();
  view_ = view;
  RelayDShowTo(view);
  FreeOwnTarget();
  attachedTBitmap_ = nullptr;
  if (!view) {
    NewOwnTarget();
    return;
  }
  platform::TBitmap* tb = view->GetTBitmap();
  // A view with a library bitmap lends it as the target. Otherwise the component owns a wrapper
  // bound to the view's framework bitmap, or an empty bitmap when the view has neither.
  if (TIEBitmap* ib = view->GetIEBitmap()) {
    target_ = ib;
  } else {
    target_ = new TIEBitmap();
    ownsTarget_ = true;
    if (tb) {
      target_->AttachTBitmap(tb, true);
      attachedTBitmap_ = tb;
    }
  }
  viewRegistration_ = view->RegisterBitmapChangeEvent(
      [this](platform::TObject* sender, bool destroying) { ViewBitmapChanged(sender, destroying); },
      this);
}

void TImagingIO::SetAttachedBitmap(TIEBitmap* bitmap) {
  WaitThreads(false);
  Unregister();
  if (!bitmap && (view_ || tImage_)) return;
  SetIEBitmap(bitmap);
  if (bitmap) {
    view_ = nullptr;
    DetachTImage();
  }
}

// The bitmap stays the caller's: ownsTarget_ is false after FreeOwnTarget, so the component does
// not delete it later. Null leaves the component without a target, which CheckTargetBitmap
// reports.
void TImagingIO::SetIEBitmap(TIEBitmap* bitmap) {
  WaitThreads(false);
  attachedTBitmap_ = nullptr;
  FreeOwnTarget();
  target_ = bitmap;
}

void TImagingIO::ViewBitmapChanged(platform::TObject*, bool destroying) {
  if (!view_) return;
  // A worker may be writing into the view's bitmap: stop it before the
  // bitmap goes, or let it finish before another takes its place.
  WaitThreads(destroying);
  if (destroying) {
    // The view's bitmap goes with it: keep nothing that points into it and
    // give later operations an empty picture of our own.
    RelayDShowTo(nullptr);
    view_ = nullptr;
    viewRegistration_ = nullptr;
    attachedTBitmap_ = nullptr;
    NewOwnTarget();
    return;
  }
  if (TIEBitmap* ib = view_->GetIEBitmap()) {
    // The target is released only when the view really shows another bitmap; an unchanged pointer
    // is kept as it is.
    if (ib != target_) {
      FreeOwnTarget();
      target_ = ib;
    }
    attachedTBitmap_ = nullptr;
  } else if (!target_) {
    if (platform::TBitmap* tb = view_->GetTBitmap()) {
      target_ = new TIEBitmap();
      ownsTarget_ = true;
      target_->AttachTBitmap(tb, true);
      attachedTBitmap_ = tb;
    }
  }
  params_->SetDpiX(view_->DpiX());
  params_->SetDpiY(view_->DpiY());
}

platform::TBitmap* TImagingIO::GetTBitmap() {
  if (target_ && target_->Location() == ieTBitmap) return target_->GetTBitmap();
  return attachedTBitmap_;
}

// An attached view's colour takes precedence. The component's own value is kept meanwhile, cannot
// be set, and applies again once the view is gone.
platform::TColor TImagingIO::Background() const {
  return view_ ? view_->Background() : background_;
}

void TImagingIO::SetBackground(platform::TColor color) {
  if (!view_) background_ = color;
}

void TImagingIO::SetMonoConversionMode(uint8_t mode) {
  monoConversionMode_ = mode;
  if (target_) target_->BWConversion = mode;
}

// ---- Progress, completion, views

void TImagingIO::DoProgress(platform::TObject* sender, int percent) {
  // Tested here to avoid posting a call nobody wants, and again inside it because the handler may
  // have been removed by the time a posted call runs.
  if (!OnProgress) return;
  OnOwnThread([this, sender, percent] {
    if (OnProgress) OnProgress(sender, percent);
  });
}

void TImagingIO::DoFinishWork() {
  DoProgress(this, 100);
  // On a worker the finish is only noted here and sent at the end of the operation, when its
  // failure message is known.
  if (HoldFinish()) return;
  if (!OnFinishWork) return;
  OnOwnThread([this] {
    if (OnFinishWork) OnFinishWork(this);
  });
}

void TImagingIO::UpdateViewDPI() {
  if (!view_ || !view_->IsImagingView()) return;
  // The resolution is captured by value, so a posted call gives the view the figures of this
  // operation even if the record has changed since. The view is tested again because it may have
  // been detached in between.
  OnOwnThread([this, x = params_->DpiX, y = params_->DpiY] {
    if (!view_ || !view_->IsImagingView()) return;
    view_->LockUpdate();
    view_->SetDpi(x, y);
    view_->UnlockUpdateNoUpdate();
  });
}

void TImagingIO::UpdateAttached() {
  // Done on the calling thread before any notice is sent, so whoever repaints finds the picture
  // already in its final form.
  if (attachedTBitmap_ && target_) target_->RemoveAlphaChannel(false, platform::clWhite);
  if (view_) {
    OnOwnThread([this] {
      if (!view_) return;
      view_->Update();
      view_->ImageChange();
    });
  } else if (attachedTBitmap_) {
    OnOwnThread([this] {
      if (attachedTBitmap_) attachedTBitmap_->SetModified(true);
    });
  }
}

TIEProgressRecord TImagingIO::MakeProgress() {
  TIEProgressRecord p;
  p.OnProgress = [this](platform::TObject* sender, int per) { DoProgress(sender, per); };
  p.Sender = this;
  // Points at the flag inside Aborting, so raising it from any thread is seen by the reader or
  // writer under way. The record must not outlive the component, which its callback also uses.
  p.AbortFlag = Aborting.Get();
  return p;
}

bool TImagingIO::CheckTargetBitmap(bool finishWhenMissing) {
  if (!target_) {
    // Without this a caller waiting for OnFinishWork would not hear of an operation that had
    // nothing to work on.
    if (finishWhenMissing) DoFinishWork();
    return false;
  }
  if (attachedTBitmap_) target_->AttachTBitmap(attachedTBitmap_, false);
  return true;
}

void TImagingIO::ConvertTargetTo24() {
  TIEBitmap& t = *target_;
  TIEPixelFormat f = t.PixelFormat();
  if (f == ie24RGB || f == ie1g || f == ieNone) return;
  const int w = t.Width(), h = t.Height();
  TIEBitmap converted(w, h, ie24RGB);
  // A width other than the one asked for means the bitmap could not be allocated. The target is
  // left unchanged and Aborting tells the caller.
  if (converted.Width() != w) {
    Aborting = true;
    return;
  }
  for (int y = 0; y < h; ++y) {
    TRGB* d = reinterpret_cast<TRGB*>(converted.GetScanline(y));
    for (int x = 0; x < w; ++x) d[x] = t.GetPixelRGB(x, y);
  }
  // The alpha channel is copied out before Assign replaces the target's contents, then handed over
  // to the target, which release() leaves as its owner.
  std::unique_ptr<TIEBitmap> alpha;
  if (t.HasAlphaChannel()) alpha = std::make_unique<TIEBitmap>(t.GetAlphaChannel());
  t.Assign(&converted);
  if (alpha) t.AttachAlphaChannel(alpha.release());
}

// ---- Resolution

void TImagingIO::ApplyDefaultDPI() {
  // A resolution of 0 or 1 counts as not set. Each direction is tested alone, so one valid value
  // is kept while the other takes its default.
  if (params_->DpiX < 2) params_->SetDpiX(DefaultDpiX);
  if (params_->DpiY < 2) params_->SetDpiY(DefaultDpiY);
}

void TImagingIO::AdjustDPI() {
  if (!target_) return;
  TIEBitmap* adjusted = nullptr;
  try {
    adjusted = AdjustBitmapDPI(target_, *params_, FilteredAdjustDPI);
  } catch (const platform::EOutOfMemory&) {
    Aborting = true;
    return;
  }
  if (adjusted == target_) return;
  std::unique_ptr<TIEBitmap> owned(adjusted);
  // The new picture is copied into the existing object instead of replacing the pointer, because a
  // view or the caller may hold that same bitmap. The temporary one is freed on return.
  target_->Assign(adjusted);
}

TIEBitmap* AdjustBitmapDPI(TIEBitmap* bitmap, TIOParamsVals& p, bool filtered) {
  if (!bitmap || p.DpiX == p.DpiY || p.DpiX <= 0 || p.DpiY <= 0) return bitmap;
  if (bitmap->Width() == 0 || bitmap->Height() == 0 || p.Width <= 0 || p.Height <= 0) return bitmap;
  // The longer side keeps its pixels and resolution, and the shorter one is rescaled to match: 200
  // x 100 pixels at 200 x 100 dpi become 200 x 200 at 200 dpi. Equal sides take the second branch,
  // which changes the width.
  if (p.Height < p.Width) {
    p.Height = static_cast<int>(std::trunc(double(p.Height) / p.DpiY * p.DpiX));
    p.DpiY = p.DpiX;
  } else {
    p.Width = static_cast<int>(std::trunc(double(p.Width) / p.DpiX * p.DpiY));
    p.DpiX = p.DpiY;
  }
  if (p.Width <= 0 || p.Height <= 0) return bitmap;
  TIEBitmap* source = bitmap;
  std::unique_ptr<TIEBitmap> converted;
  // The linear filter reads three bytes a pixel, so any other format is converted into a temporary
  // copy first and the caller's bitmap is left as it is.
  if (filtered && bitmap->PixelFormat() != ie24RGB) {
    converted = std::make_unique<TIEBitmap>();
    if (!ConvertTo24Copy(*bitmap, *converted))
      throw platform::EOutOfMemory("No memory to adjust the resolution");
    source = converted.get();
  }
  auto resized = std::make_unique<TIEBitmap>(p.Width, p.Height, source->PixelFormat());
  if (resized->Width() != p.Width)
    throw platform::EOutOfMemory("No memory to adjust the resolution");
  // The nearest-pixel stretch copies palette indexes unchanged, so they need the same palette to
  // keep their colours.
  source->CopyPaletteTo(resized.get());
  if (filtered)
    StretchLinear24(*source, *resized);
  else
    StretchNearest(*source, *resized);
  // The channel is taken from the original bitmap, not the 24-bit copy, and uses the nearest pixel
  // even when filtering, since the linear routine handles only 24-bit data.
  if (bitmap->HasAlphaChannel()) {
    auto stretched = TIEBitmap::CreateAlpha(p.Width, p.Height, ieMemory);
    StretchNearest(*bitmap->GetAlphaChannel(), *stretched);
    stretched->UpdateFull();
    resized->AttachAlphaChannel(stretched.release());
  }
  return resized.release();
}

// ---- Save-parameters preview

bool TImagingIO::DoPreviews(uint16_t pages) {
  bool handled = false;
  // The handler comes first, so an application can supply its own dialog even when the library has
  // none or there is no target.
  if (OnDoPreviews) OnDoPreviews(this, handled);
  if (handled) return true;
  if (!target_) return false;
  if (!IEPreviewsDialog)
    throw platform::EInvalidOperation("The save-parameters preview dialog is not available");
  // The conversion below rewrites the target in place, so no worker may still be using it.
  WaitThreads(false);
  ConvertTargetTo24();
  TIEPreviewsRequest r;
  r.Owner = this;
  r.Picture = target_;
  r.Params = params_.get();
  r.Pages = pages;
  r.LockPreview = PreviewsParams & ioppDefaultLockPreview;
  r.ApplyButton = PreviewsParams & ioppApplyButton;
  r.Simplified = SimplifiedParamsDialogs;
  r.MonoConversionMode = monoConversionMode_;
  r.Language = MsgLanguage;
  r.Font = &previewFont_;
  r.SimplifiedHeightInches = 3.75;
  r.OnShow = [this](platform::TForm* form) {
    if (OnIOPreview) OnIOPreview(this, form);
  };
  bool accepted = false;
  try {
    accepted = IEPreviewsDialog(r);
  } catch (...) {
    // The target may have changed format before the dialog opened, so the view is refreshed on
    // failure and on Cancel as well as on OK.
    UpdateAttached();
    throw;
  }
  UpdateAttached();
  return accepted;
}

// ---- Acquisition

void TImagingIO::DoAcquireBitmap(TIEBitmap* bitmap, bool& handled) {
  if (OnAcquireBitmap) OnAcquireBitmap(this, bitmap, handled);
}

TIEWia& TImagingIO::GetWIAParams() {
  if (!wia_) {
    wia_ = std::make_unique<TIEWia>(this);
    wia_->ProgressCallback = [this](platform::TObject*, int percent) {
      DoProgress(this, percent);
      // False tells the device object to stop, so raising Aborting also ends an acquisition at its
      // next progress call.
      return !Aborting;
    };
  }
  return *wia_;
}

void TImagingIO::ReceiveAcquiredBitmap(TIEBitmap* acquired, TIOParamsVals*& paramsRef) {
  if (!target_) return;
  bool handled = false;
  DoAcquireBitmap(acquired, handled);
  // A handler that took the picture leaves the target, the caller's record pointer and the view
  // untouched.
  if (handled) return;
  paramsRef = params_.get();
  target_->Assign(acquired);
  // The resolution is adjusted before the view is told, because the adjustment can change the
  // picture's size.
  if (AutoAdjustDPI) AdjustDPI();
  UpdateAttached();
}

// The library's own per-format operations are in imagingio_formats.cpp.

}  // namespace imaging
