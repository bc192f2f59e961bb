// The thumbnail grid's selection: the current image and the multi-selection.
#include <algorithm>

#include "imaging/views/imagingmview.h"

namespace imaging {

void TImagingMView::DoImageSelect(int index) {
  // Selection made by code, with userAction_ off, raises no event.
  if (userAction_ && OnImageSelect) OnImageSelect(this, index);
}

void TImagingMView::DoImageDeselect(int index) {
  if (userAction_ && !destroying_ && OnImageDeselect) OnImageDeselect(this, index);
}

bool TImagingMView::IsSelected(int index) const {
  return index == selectedImage_ ||
         (enableMultiSelect_ &&
          std::find(multiSelected_.begin(), multiSelected_.end(), index) != multiSelected_.end());
}

void TImagingMView::SelectIndex(int index) {
  selectionChanged_ = false;
  if (playing_ || index < 0 || index >= GetImageCount()) return;
  if (selectedImage_ >= 0) ReleaseCurrent();
  if (enableMultiSelect_) {
    auto at = std::find(multiSelected_.begin(), multiSelected_.end(), index);
    // Outside add mode the new index replaces the whole set, and each old member is reported, the
    // same index too if it was in it.
    if (!addMode_) {
      for (int m : multiSelected_) DoImageDeselect(m);
      multiSelected_.clear();
      selectionChanged_ = true;
      multiSelected_.push_back(index);
    } else if (at != multiSelected_.end()) {
      // With iemoLeaveOneSelected the last selected image cannot be toggled off; it falls through
      // and becomes current again.
      const bool keepLast =
          (MultiSelectionOptions & iemoLeaveOneSelected) && multiSelected_.size() <= 1;
      if (!keepLast) {
        DoImageDeselect(index);
        multiSelected_.erase(at);
        selectionChanged_ = true;
        // Toggling off leaves no current image, though others may stay in multiSelected_. In
        // extend mode the index goes back in, now at the end.
        if (!extendMode_) {
          selectedImage_ = -1;
          DetachProcFromCurrent();
          return;
        }
        multiSelected_.push_back(index);
      }
    } else {
      multiSelected_.push_back(index);
    }
  }
  selectedImage_ = index;
  selectionChanged_ = true;
  currentBitmap_ = nullptr;
  CallBitmapChangeEvents();
  DoImageSelect(index);
}

void TImagingMView::SetSelectedImage(int index) {
  if (playing_ || index < 0 || index >= GetImageCount()) return;
  // In add mode a second pick of the current image must go on, since it toggles.
  if (index == selectedImage_ && !addMode_) return;
  SelectIndex(index);
  UpdateView(false);
}

void TImagingMView::DeselectAllNoUpdate() {
  // Noted before selectedImage_ is reset, because DetachProcFromCurrent runs only after the index
  // is -1.
  const bool hadOne = selectedImage_ >= 0;
  if (hadOne) ReleaseCurrent();
  if (enableMultiSelect_) {
    for (int m : multiSelected_) DoImageDeselect(m);
    multiSelected_.clear();
  } else if (selectedImage_ >= 0) {
    DoImageDeselect(selectedImage_);
  }
  multiSelected_.clear();
  selectedImage_ = -1;
  if (hadOne) DetachProcFromCurrent();
}

void TImagingMView::DeselectAll() {
  DeselectAllNoUpdate();
  UpdateView(false);
}

}  // namespace imaging
