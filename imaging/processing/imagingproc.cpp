// TImagingProc: attachment to a view, a framework picture or a bitmap, and
// the processing bracket every operation runs in.
#include "imaging/processing/imagingproc.h"

#include "imaging/core/iemask.h"
#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

// ---- Construction and attachment ----

TImagingProc::TImagingProc(platform::TObject* owner) {
  AutoUndo = owner != nullptr;
  SetWorkBitmap(new TIEBitmap(), true);
}

std::unique_ptr<TImagingProc> TImagingProc::CreateFromBitmap(TIEBitmap* bitmap) {
  auto p = std::make_unique<TImagingProc>(nullptr);
  p->AutoUndo = false;
  p->AttachIEBitmap(bitmap);
  return p;
}

TImagingProc::~TImagingProc() {
  Detach();
  ClearAllUndo();
  ClearAllRedo();
  if (ownsWork_) delete work_;
}

void TImagingProc::Detach() {
  if (view_ && registration_) view_->RemoveBitmapChangeEvent(registration_);
  registration_ = nullptr;
}

void TImagingProc::SetWorkBitmap(TIEBitmap* bitmap, bool owned) {
  if (work_ == bitmap) {
    ownsWork_ = owned;
    return;
  }
  if (ownsWork_) delete work_;
  work_ = bitmap;
  ownsWork_ = owned;
}

void TImagingProc::TakeViewBitmap() {
  tbitmap_ = nullptr;
  if (TIEBitmap* b = view_->GetIEBitmap()) {
    SetWorkBitmap(b, false);
    return;
  }
  // A view that shows only a framework bitmap: our own container stores
  // into it.
  auto* own = new TIEBitmap();
  SetWorkBitmap(own, true);
  tbitmap_ = view_->GetTBitmap();
  if (tbitmap_) own->AttachTBitmap(tbitmap_, true);
}

void TImagingProc::SetAttachedImaging(TIEAttachedView* view) {
  Detach();
  view_ = view;
  if (!view) {
    tbitmap_ = nullptr;
    SetWorkBitmap(new TIEBitmap(), true);
    return;
  }
  picture_ = nullptr;
  TakeViewBitmap();
  registration_ = view->RegisterBitmapChangeEvent(
      [this](platform::TObject*, bool destroying) { ViewBitmapChanged(destroying); }, this);
}

void TImagingProc::ViewBitmapChanged(bool destroying) {
  if (destroying) {
    // The view frees the registration itself and its bitmap goes with it:
    // from now on the component works on an empty bitmap of its own.
    registration_ = nullptr;
    view_ = nullptr;
    tbitmap_ = nullptr;
    if (!ownsWork_) work_ = nullptr;
    SetWorkBitmap(new TIEBitmap(), true);
    return;
  }
  TakeViewBitmap();
}

void TImagingProc::SetAttachedTImage(platform::TPicture* picture) {
  Detach();
  view_ = nullptr;
  picture_ = picture;
  if (picture) {
    if (!ownsWork_) SetWorkBitmap(new TIEBitmap(), true);
    tbitmap_ = &picture->Bitmap();
    work_->AttachTBitmap(tbitmap_, true);
  } else {
    tbitmap_ = nullptr;
    work_->FreeImage(true);
  }
}

void TImagingProc::AttachIEBitmap(TIEBitmap* bitmap) {
  Detach();
  if (!bitmap && (view_ || picture_)) return;
  tbitmap_ = nullptr;
  if (bitmap) {
    view_ = nullptr;
    picture_ = nullptr;
    SetWorkBitmap(bitmap, false);
  } else {
    // No bitmap at all: operations find nothing to work on.
    SetWorkBitmap(nullptr, false);
  }
}

TIEProcViewServices* TImagingProc::ViewServices() const {
  return dynamic_cast<TIEProcViewServices*>(view_);
}

platform::TColor TImagingProc::Background() {
  return view_ ? view_->Background() : background_;
}

void TImagingProc::SetBackground(platform::TColor c) {
  if (view_)
    view_->SetBackground(c);
  else
    background_ = c;
}

// ---- The bracket ----

TIEPixelFormat ChooseConversionTarget(TIEPixelFormat current, TIEPixelFormatSet allowed) {
  static const TIEPixelFormat kCandidates[ieLastPixelFormat + 1][7] = {
      {},
      {ie8g, ie16g, ie32f, ie24RGB},
      {ie24RGB, ieCMYK, ieRGB48, ieCIELab},
      {ie16g, ie32f, ie24RGB, ieCMYK, ieRGB48},
      {ie32f, ie8g, ieRGB48, ie24RGB, ieCMYK},
      {ieCMYK, ieCIELab, ieRGB48, ie8p, ie16g, ie8g},
      {ie16g, ie8g, ie24RGB, ieRGB48, ieCIELab},
      {ie24RGB, ieRGB48, ieCIELab, ie8g},
      {ie24RGB, ieCMYK, ieCIELab, ie16g},
      {ie24RGB, ieCMYK, ieRGB48, ie8g},
      {ie24RGB, ieCMYK, ieRGB48, ie8g},
  };
  if (allowed == 0 || (current <= 15 && (allowed & (1u << current)))) return current;
  if (current <= ieLastPixelFormat)
    for (TIEPixelFormat f : kCandidates[current])
      if (f != ieNone && (allowed & IEFormatBit(f))) return f;
  for (int f = ieLastPixelFormat; f >= 0; --f)
    if (allowed & (1u << f)) return static_cast<TIEPixelFormat>(f);
  return ieNone;
}

bool TImagingProc::PrepareBitmap(TIEPixelFormatSet allowed) {
  if (!work_) return false;
  if (tbitmap_) work_->AttachTBitmap(tbitmap_, false);
  return CheckPixelFormat(allowed);
}

bool TImagingProc::CheckPixelFormat(TIEPixelFormatSet allowed) {
  const TIEPixelFormat current = work_->PixelFormat();
  if (allowed == 0 || (allowed & IEFormatBit(current))) return true;
  if (!AutoConvertFormat) return false;
  const TIEPixelFormat target = ChooseConversionTarget(current, allowed);
  if (target == ieNone) return false;
  // In place: the view keeps the converted picture; an undo step saved
  // before holds it in its old format.
  work_->SetPixelFormat(target);
  return true;
}

bool TImagingProc::GetSelectionArea(int& x1, int& y1, int& x2, int& y2, TIEMask*& mask) {
  if (tbitmap_ && work_) work_->AttachTBitmap(tbitmap_, false);
  mask = nullptr;
  x1 = y1 = 0;
  x2 = work_ ? work_->Width() : 0;
  y2 = work_ ? work_->Height() : 0;
  TIEProcViewServices* s = ViewServices();
  if (!s) return false;
  mask = s->SelectionMask();
  return s->HasSelection();
}

bool TImagingProc::BeginImageProcessing(TIEPixelFormatSet allowed, int& x1, int& y1, int& x2,
                                        int& y2, const std::string& undoCaption,
                                        TIEBitmap*& procBitmap, TIEMask*& mask) {
  if (AutoUndo) SaveUndoCaptioned(undoCaption, ieuImage);
  if (!PrepareBitmap(allowed)) return false;
  GetSelectionArea(x1, y1, x2, y2, mask);
  if (!mask || mask->IsEmpty()) {
    procBitmap = work_;
    return true;
  }
  // The operation works on a copy of the selection's box; the mask decides
  // what of it goes back.
  const int w = mask->X2 - mask->X1 + 1, h = mask->Y2 - mask->Y1 + 1;
  auto box = std::make_unique<TIEBitmap>(w, h, work_->PixelFormat());
  if (box->IsEmpty()) throw platform::EOutOfMemory();
  if (work_->PixelFormat() == ie8p) work_->CopyPaletteTo(box.get());
  work_->CopyRectTo(box.get(), mask->X1, mask->Y1, 0, 0, w, h);
  // A plain copy of the alpha: the merging alpha copy would keep the new
  // box's opaque alpha wherever the picture is transparent.
  if (work_->HasAlphaChannel()) {
    work_->AlphaChannel()->CopyRectTo(box->AlphaChannel(), mask->X1, mask->Y1, 0, 0, w, h);
    box->AlphaChannel()->SetFull(false);
  }
  procBitmap = box.release();
  x1 = y1 = 0;
  x2 = w;
  y2 = h;
  return true;
}

void TImagingProc::EndImageProcessing(TIEBitmap* procBitmap, TIEMask* mask) {
  if (procBitmap == work_ || !procBitmap) {
    Update();
    return;
  }
  std::unique_ptr<TIEBitmap> box(procBitmap);
  if (mask) {
    mask->CopyBitmap(work_, box.get(), false, true, false);
    // An alpha channel the operation left fully opaque is not copied back;
    // the copy into the box does not keep that flag, so it is looked at.
    if (box->HasAlphaChannel()) box->AlphaChannel()->UpdateFull();
    if (box->HasAlphaChannel() && !box->AlphaChannel()->Full()) {
      // The alpha goes back as the pixels do: kept where nothing is
      // selected, blended by the degree of a feathered selection. Cutting it
      // out by the mask would make the unselected rest of the box transparent.
      mask->CopyBitmap(work_->AlphaChannel(), box->AlphaChannel(), false, true, false);
      work_->AlphaChannel()->SetFull(false);
    }
  }
  box.reset();
  Update();
}

void TImagingProc::Update() {
  if (tbitmap_ && work_) work_->RemoveAlphaChannel(false, 0xFFFFFF);
  if (view_) {
    view_->Update();
    view_->ImageChange();
  } else if (tbitmap_ && tbitmap_->OnChange) {
    tbitmap_->OnChange(tbitmap_);
  }
}

void TImagingProc::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

void TImagingProc::Clear() {
  if (!PrepareBitmap(ieAnyFormat)) return;
  if (AutoUndo) SaveUndoCaptioned("Clear", ieuImage);
  work_->Fill(Background());
  Update();
  DoFinishWork();
}

}  // namespace imaging
