// The thumbnail grid's mouse and keys: clicks, Shift ranges, Ctrl toggles,
// dragging the view, and arrow and page keys that move the selection.
#include <algorithm>

#include "imaging/views/imagingmview.h"

namespace imaging {

namespace {

// Sets a flag for the length of a scope.
struct Flag {
  // The flag is held by reference and its old value is put back on every way out of the scope,
  // early returns included, so nested uses unwind in order.
  bool& f;
  bool old;
  Flag(bool& flag, bool value) : f(flag), old(flag) { f = value; }
  ~Flag() { f = old; }
};

}  // namespace

// Ctrl or Shift turns add mode on for this call only. A point on no image changes nothing.
void TImagingMView::SelectAtPos(int x, int y, uint16_t shift) {
  Flag add(addMode_, addMode_ || (shift & (iessCtrl | iessShift)));
  const int m = ImageAtPos(x, y);
  if (m < 0) return;
  const int s = selectedImage_;
  if (enableMultiSelect_ && (shift & iessShift) && (m != s || addMode_)) {
    // Leaves out m, which is selected last, and images already selected. selectedImage_ is read
    // afresh on each call because SelectIndex may change it.
    auto fresh = [&](int i) {
      return i != m && i != selectedImage_ &&
             std::find(multiSelected_.begin(), multiSelected_.end(), i) == multiSelected_.end();
    };
    // The region is the rectangle with s and m at opposite corners: s at row 0, column 3 and m at
    // row 2, column 1 give rows 0 to 2, columns 1 to 3.
    if (MultiSelectionOptions & iemoRegion) {
      const int r0 = std::min(GetImageRow(s), GetImageRow(m));
      const int r1 = std::max(GetImageRow(s), GetImageRow(m));
      const int c0 = std::min(GetImageCol(s), GetImageCol(m));
      const int c1 = std::max(GetImageCol(s), GetImageCol(m));
      for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
          const int i = ImageIndexAt(r, c);
          // A partly filled last row has cells past the last image.
          if (i < GetImageCount() && fresh(i)) SelectIndex(i);
        }
    } else if (s < m) {
      // Both ends are left out: from 2 to 6 this adds 3, 4 and 5, and the final SelectIndex adds
      // 6.
      for (int i = s + 1; i < m; ++i)
        if (fresh(i)) SelectIndex(i);
    } else {
      for (int i = s - 1; i > m; --i)
        if (fresh(i)) SelectIndex(i);
    }
  }
  SelectIndex(m);
  if (visibleSelection_) UpdateView(false);
}

// The range from the anchor to the point under the mouse, replacing the
// multi-selection.
void TImagingMView::SelectRange(int anchor, int x, int y) {
  // An anchor of -1, from a press on no image, starts the range at the first image.
  const int a = std::max(anchor, 0);
  {
    Flag extend(extendMode_, true);
    {
      // Add mode is off only while the old selection is cleared and the anchor selected. This
      // scope must close before SelectAtPos, which turns add mode on again through iessShift.
      Flag add(addMode_, false);
      DeselectAllNoUpdate();
      SelectIndex(a);
    }
    SelectAtPos(x, y, iessShift);
  }
  // Tells MouseUp that the selection is done, so that it doesn't replace the range with a single
  // image.
  rangeSelected_ = true;
}

void TImagingMView::MouseDown(TIEMouseButton button, uint16_t shift, int x, int y) {
  if (dblClickPending_) {
    dblClickPending_ = false;
    return;
  }
  userAction_ = true;
  if (host_) host_->HostSetFocus();
  downX_ = x;
  downY_ = y;
  // Drags are measured from the view position at the press, so rounding or skipped moves don't add
  // up.
  downViewX_ = viewX_;
  downViewY_ = viewY_;
  downImage_ = lastImage_ = ImageAtPos(x, y);
  rangeSelected_ = selectionChanged_ = false;
  mouseDownPending_ = true;
  captured_ = button == iembLeft;
  if (!(MultiSelectionOptions & iemoSelectOnMouseUp) && button == iembLeft &&
      (mouseInteract_ & mmiSelect)) {
    const int m = downImage_;
    if ((shift & iessShift) && enableMultiSelect_) {
      SelectRange(selectionAnchor_, x, y);
    } else {
      // A Shift press leaves the anchor alone, so successive Shift clicks all pivot on the same
      // image.
      selectionAnchor_ = m;
      if (!IsSelected(m)) SelectAtPos(x, y, shift);
    }
  }
  userAction_ = false;
}

void TImagingMView::MouseMove(uint16_t, int x, int y) {
  if (!captured_) return;
  userAction_ = true;
  if ((mouseInteract_ & mmiSelect) && enableMultiSelect_) {
    const int m = ImageAtPos(x, y);
    // The range is rebuilt only when the pointer reaches another image; over a gap the last range
    // stays.
    if (m != -1 && m != lastImage_) {
      lastImage_ = m;
      SelectRange(downImage_, x, y);
    }
  }
  if ((mouseInteract_ & mmiScroll) && (x != downX_ || y != downY_)) {
    // The view moves against the pointer: pressed at x 50 with the view at 100, a move to 30 gives
    // 120.
    SetViewXY(downViewX_ + downX_ - x, downViewY_ + downY_ - y);
    DoViewChange(0);
  }
  userAction_ = false;
}

void TImagingMView::MouseUp(TIEMouseButton button, uint16_t shift, int x, int y) {
  captured_ = false;
  if (!mouseDownPending_) return;
  mouseDownPending_ = false;
  if (playing_ || button != iembLeft) return;
  userAction_ = true;
  if (MultiSelectionOptions & iemoSelectOnMouseUp) {
    if (!rangeSelected_ && (mouseInteract_ & mmiSelect)) SelectAtPos(x, y, shift);
  } else if (!selectionChanged_ && !rangeSelected_) {
    // A click on a picture of a multi-selection keeps it until now, then
    // leaves only that picture selected; a click selects also without mmiSelect.
    if (!((mouseInteract_ & mmiScroll) && (x != downX_ || y != downY_))) SelectAtPos(x, y, shift);
  }
  if (mouseInteract_ & mmiScroll) SetViewXY(downViewX_ + downX_ - x, downViewY_ + downY_ - y);
  userAction_ = false;
}

bool TImagingMView::KeyDown(uint16_t key, uint16_t shift) {
  if (playing_ || !(keyInteract_ & mkiMoveSelected)) return false;
  // Indexed by key - 33, in the order Page Up, Page Down, End, Home, Left, Up, Right, Down; Up is
  // 38, so kinds[5] gives 2.
  static const int kinds[] = {7, 6, 5, 4, 0, 2, 1, 3};  // keys 33..40
  if (key < 33 || key > 40) return false;
  const bool modifier = shift & (iessCtrl | iessShift);
  const bool both = enableMultiSelect_ && modifier;
  userAction_ = true;
  {
    Flag add(addMode_, addMode_ || both), extend(extendMode_, extendMode_ || both);
    MoveSelection(kinds[key - 33]);
    DoViewChange(0);
  }
  // An unmodified move takes the anchor along, so a later Shift click extends from here.
  if (enableMultiSelect_ && !modifier) selectionAnchor_ = selectedImage_;
  UpdateView(false);
  userAction_ = false;
  return true;
}

// Works out a target index, where -1 means stay put, then scrolls just when the new image's
// visibility isn't 2.
void TImagingMView::MoveSelection(int kind) {
  const int count = GetImageCount();
  if (count == 0) return;
  const int columns = Columns();
  // Whole rows only: height 500, border 10 and thumbnail height 90 give 490 / 100 = 4 rows, or 20
  // images with 5 columns.
  const int pageImages =
      std::max(columns, 1) * ((ClientHeight() - vertBorder_) / (vertBorder_ + thumbHeight_));
  const int s = selectedImage_;
  int target = -1;
  switch (kind) {
    case 0:
      target = s >= 0 ? s - 1 : -1;
      break;
    case 1:
      target = s + 1;
      break;
    case 2:
      if (s >= 0) target = gridWidth_ == 0 ? s - 1 : (s - columns >= 0 ? s - columns : -1);
      break;
    case 3:
      // With no selection the first move down lands one row below image -1.
      target = gridWidth_ == 0 ? s + 1 : (s + columns < count ? s + columns : -1);
      break;
    case 4:
      target = 0;
      break;
    case 5:
      target = count - 1;
      break;
    case 6:
      target = std::min(s + pageImages, count - 1);
      break;
    case 7:
      target = s >= 0 ? std::max(s - pageImages, 0) : -1;
      break;
    default:
      return;
  }
  if (target < 0 || target >= count) return;
  SetSelectedImage(target);
  if (selectedImage_ < 0 || ImageVisibility(selectedImage_) == 2) return;
  const TIEMImageRecord& r = *records_[selectedImage_];
  // The back offsets put the image one border inside the top left edges, the forward ones one
  // border inside the bottom right.
  const int backX = r.X - horizBorder_, backY = r.Y - vertBorder_;
  const int fwdX = r.X + thumbWidth_ + horizBorder_ - ClientWidth();
  const int fwdY = r.Y + thumbHeight_ + vertBorder_ - ClientHeight();
  switch (kind) {
    case 0:
      SetViewXY(backX, backY);
      break;
    case 1:
      SetViewXY(fwdX, fwdY);
      break;
    case 4:
      SetViewXY(0, 0);
      break;
    case 2:
    case 7:
      // Vertical scrolling comes first; the horizontal position is kept if that already brings the
      // image into view.
      SetViewY(backY);
      if (ImageVisibility(selectedImage_) != 2) SetViewX(backX);
      break;
    default:
      SetViewY(fwdY);
      if (ImageVisibility(selectedImage_) != 2) SetViewX(fwdX);
      break;
  }
}

}  // namespace imaging
