#include "imaging/views/ieview.h"

#include <algorithm>

namespace imaging {

TIEView::TIEView(platform::TObject* owner) : owner_(owner) {}

TIEView::~TIEView() {
  NotifyDestroying();
}

void TIEView::NotifyDestroying() {
  // One client at a time from the front: a client told here may remove its
  // own registration or others without upsetting the walk.
  while (!callbacks_.empty()) {
    Callback* first = callbacks_.front();
    callbacks_.erase(callbacks_.begin());
    if (first->event) first->event(this, true);
    delete first;
  }
}

void TIEView::SetBorderStyle(TIEBorderStyle value) {
  if (value == borderStyle_) return;
  borderStyle_ = value;
  BorderChanged();
}

void TIEView::SetCtl3D(bool value) {
  if (value == ctl3D_) return;
  ctl3D_ = value;
  BorderChanged();
}

void TIEView::SetDpiX(int value) {
  if (value != 0) dpiX_ = value;
}

void TIEView::SetDpiY(int value) {
  if (value != 0) dpiY_ = value;
}

void TIEView::SetDpi(int x, int y) {
  SetDpiX(x);
  SetDpiY(y);
}

void* TIEView::RegisterBitmapChangeEvent(TIEBitmapChangeEvent callback, void* owner) {
  auto* record = new Callback{std::move(callback), owner};
  callbacks_.push_back(record);
  return record;
}

void TIEView::RemoveBitmapChangeEvent(void* registration) {
  if (!registration) return;
  auto it = std::find(callbacks_.begin(), callbacks_.end(), static_cast<Callback*>(registration));
  if (it == callbacks_.end()) return;
  delete *it;
  callbacks_.erase(it);
}

void TIEView::CallBitmapChangeEvents() {
  // A snapshot, so a client that removes itself (or another) during the walk
  // never leaves a freed record to be called.
  const std::vector<Callback*> snapshot = callbacks_;
  for (Callback* record : snapshot) {
    if (std::find(callbacks_.begin(), callbacks_.end(), record) == callbacks_.end()) continue;
    if (record->event) record->event(this, false);
  }
}

void TIEView::DoMouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TIEView::DoMouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TIEView::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TIEView::DoExit() {
  if (OnExit) OnExit(this);
}

}  // namespace imaging
