// Undo and redo: two bounded stacks of saved pictures and view states.
// Restoring an entry never removes it; the caller decides what to drop.
#include <algorithm>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"

namespace imaging {

void TImagingProc::GetUndoCaption(int index, std::string& caption) const {
  if (index >= 0 && index < UndoCount()) caption = undo_[undo_.size() - 1 - index].caption;
}

void TImagingProc::GetRedoCaption(int index, std::string& caption) const {
  if (index >= 0 && index < RedoCount()) caption = redo_[redo_.size() - 1 - index].caption;
}

// Makes the entry of that kind and pushes it; false when nothing was saved.
bool TImagingProc::PushState(Stack& stack, TIEUndoSource source) {
  if (undoLimit_ <= 0) return false;
  Entry e;
  e.source = source;
  if (source == ieuImage) {
    // A picture under 2 pixels in either direction is turned away before the copy is made, so no
    // older entry is dropped for it.
    if (work_->Width() < 2 || work_->Height() < 2) return false;
    // Undo pictures always live in the temporary file.
    auto copy = std::make_unique<TIEBitmap>();
    copy->SetMemoryThreshold(0);
    copy->SetLocation(ieFile);
    copy->Assign(work_);
    TIEProcViewServices* s = ViewServices();
    // The tag remembers which layer the picture came from. Without a view it is -1, which makes
    // RestoreState write back into the current picture.
    copy->Tag = s ? s->CurrentLayer() : -1;
    e.image = std::move(copy);
  } else if (source == ieuUnknown) {
    return false;
  } else {
    // A view that keeps no state of that kind gets no entry; the caller
    // still hears of the step and can count the entries.
    TIEProcViewServices* s = ViewServices();
    auto stream = std::make_unique<platform::TMemoryStream>();
    if (!s || !s->SaveUndoState(source, *stream)) return false;
    e.stream = std::move(stream);
  }
  // Room is made only once the new entry is complete, so a failed save costs no older one. The
  // oldest go first, and the loop also copes with a limit lowered since: 5 entries under a limit
  // of 3 lose three, and the push brings the count back to 3.
  const size_t limit = static_cast<size_t>(undoLimit_);
  while (stack.size() >= limit) stack.erase(stack.begin());
  stack.push_back(std::move(e));
  return true;
}

void TImagingProc::SaveUndo(TIEUndoSource source) {
  if (undoLimit_ <= 0) return;
  if (source == ieuImage && !PrepareBitmap(ieAnyFormat)) return;
  PushState(undo_, source);
  // The event follows the attempt, so it also fires when PushState stored nothing.
  if (OnSaveUndo) OnSaveUndo(this, source);
}

void TImagingProc::SaveRedo(TIEUndoSource source) {
  if (undoLimit_ <= 0) return;
  if (source == ieuImage && !PrepareBitmap(ieAnyFormat)) return;
  PushState(redo_, source);
}

void TImagingProc::SaveUndoCaptioned(const std::string& caption, TIEUndoSource source) {
  if (!PrepareBitmap(ieAnyFormat) || work_->Width() < 2 || work_->Height() < 2) return;
  if (undoLimit_ <= 0) return;
  // The caption is written only after a successful push; otherwise back() would be an older entry,
  // or the stack would be empty.
  if (PushState(undo_, source)) undo_.back().caption = caption;
  if (OnSaveUndo) OnSaveUndo(this, source);
}

void TImagingProc::SaveRedoCaptioned(const std::string& caption, TIEUndoSource source) {
  if (!PrepareBitmap(ieAnyFormat) || work_->Width() < 2 || work_->Height() < 2) return;
  if (undoLimit_ <= 0) return;
  if (PushState(redo_, source)) redo_.back().caption = caption;
}

void TImagingProc::DropLastUndo() {
  if (!undo_.empty()) undo_.pop_back();
}
void TImagingProc::DropLastRedo() {
  if (!redo_.empty()) redo_.pop_back();
}
void TImagingProc::ClearAllUndo() {
  undo_.clear();
}
void TImagingProc::ClearAllRedo() {
  redo_.clear();
}

void TImagingProc::ClearUndoAt(int index) {
  if (index < 0 || index >= UndoCount()) return;
  // Index 0 is the newest entry: with 4 entries, index 1 erases element 2.
  undo_.erase(undo_.end() - 1 - index);
}

TIEUndoSource TImagingProc::GetUndoSource(int index) const {
  if (index < 0 || index >= UndoCount()) return ieuUnknown;
  return undo_[index].source;
}

void TImagingProc::RestoreState(const Stack& stack, int index, bool saveRedo) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  if (index < 0 || static_cast<size_t>(index) >= stack.size()) return;
  // This reference stays valid through SaveRedo because UndoAt reads undo_ while SaveRedo changes
  // redo_. RedoAt passes false: a push onto redo_ could evict or move the very entry being
  // restored.
  const Entry& e = stack[stack.size() - 1 - index];
  // The present state has to be saved before the restore overwrites it, and in the same kind as
  // the entry.
  if (saveRedo) SaveRedo(e.source);
  TIEProcViewServices* s = ViewServices();
  if (e.source == ieuImage) {
    TIEBitmap* target = work_;
    // Layers may have been removed since the save, so the number is clamped: a picture from layer
    // 4 goes to layer 2 when three are left.
    if (s && e.image->Tag >= 0 && s->LayerCount() > 0)
      target = s->LayerBitmap(std::min(e.image->Tag, s->LayerCount() - 1));
    if (target) target->Assign(e.image.get());
    Update();
  } else if (s && e.stream) {
    // Entries stay on the stack and can be restored again, so reading starts from the beginning
    // each time.
    e.stream->SetPosition(0);
    s->LoadUndoState(e.source, *e.stream);
    if (view_) view_->Update();
  }
}

void TImagingProc::UndoAt(int index, bool saveRedo) {
  RestoreState(undo_, index, saveRedo);
}

void TImagingProc::RedoAt(int index) {
  RestoreState(redo_, index, false);
}

}  // namespace imaging
