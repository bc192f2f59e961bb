// The thumbnail grid's records, list operations, layout and scrolling.
#include "imaging/views/imagingmview.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/processing/imagingproc_Transitions.h"
#include "platform/ExtCtrls.h"
#include "platform/Threads.h"

namespace imaging {

namespace fs = std::filesystem;

// Cell-sized copies kept mapped: a screen full of small cells, so a repaint
// maps none of them again.
constexpr int kDisplayMapped = 512;

// The loader thread is started in the body, when the stores, the post target and the other members
// are already built, so LoaderThread cannot meet a half-made object.
TImagingMView::TImagingMView(platform::TObject* owner)
    : TIEView(owner),
      imageStore_(std::make_unique<TIEVirtualImageList>("ILIST", true)),
      displayCache_(std::make_unique<TIEVirtualImageList>("ICACHE", true)),
      post_(std::make_unique<platform::TPostTarget>()),
      transition_(std::make_unique<TIETransitionEffects>(this)) {
  imageStore_->MaxMapped = 10;
  displayCache_->MaxMapped = kDisplayMapped;
  loader_ = std::thread([this] { LoaderThread(); });
}

// The order matters: the view first stops updating and loading, then ends the thread, and only
// after the join are the objects the thread could be using released.
TImagingMView::~TImagingMView() {
  // From here UpdateView returns at once, so the deselection below cannot lay out or repaint a
  // view that is going away.
  destroying_ = true;
  if (playTimer_) playTimer_->SetEnabled(false);
  DeselectAllNoUpdate();
  StopLoading();
  {
    // The flag is set under lock_ so that a thread testing it under the same lock before it waits
    // cannot miss the notification that follows.
    std::lock_guard<std::mutex> l(lock_);
    terminate_ = true;
  }
  wake_.notify_all();
  // A std::thread that is still joinable when destroyed ends the program, so the join cannot be
  // left out.
  loader_.join();
  // Results still posted are dropped with the post target.
  post_.reset();
  transition_.reset();
  NotifyDestroying();
}

// A null host is allowed: the client size then comes from SetBounds, and layout goes on without
// scroll bars or repaints.
void TImagingMView::SetHost(TIEViewHost* host) {
  host_ = host;
  if (host_) host_->HostSetFlatScrollBars(flatScrollBars_);
  UpdateView(false);
}

void TImagingMView::SetBounds(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  UpdateView(false);
}

void TImagingMView::BorderChanged() {
  // The window's new frame changes the client area, and its resize lays the
  // grid out again.
  if (host_) host_->HostBorderChanged();
}

int TImagingMView::ClientWidth() const {
  return host_ ? host_->HostClientWidth() : width_;
}
int TImagingMView::ClientHeight() const {
  return host_ ? host_->HostClientHeight() : height_;
}

// ---- Settings ----

void TImagingMView::SetThumbWidth(int v) {
  // The minimum of 1, with borders held at 0 or more, keeps the cell pitch above zero; Columns and
  // ImageAtPos divide by it.
  thumbWidth_ = std::max(v, 1);
  Update();
}
void TImagingMView::SetThumbHeight(int v) {
  thumbHeight_ = std::max(v, 1);
  Update();
}
void TImagingMView::SetHorizBorder(int v) {
  horizBorder_ = std::max(v, 0);
  Update();
}
void TImagingMView::SetVertBorder(int v) {
  vertBorder_ = std::max(v, 0);
  Update();
}
void TImagingMView::SetUpperGap(int v) {
  upperGap_ = std::max(v, 0);
  Update();
}
void TImagingMView::SetBottomGap(int v) {
  bottomGap_ = std::max(v, 0);
  Update();
}
// -1 fits the columns to the client width, a positive value fixes their number, and 0 puts all
// pictures in one row, because the wrap test in UpdateLayout is then not met.
void TImagingMView::SetGridWidth(int v) {
  gridWidth_ = v;
  Update();
}
void TImagingMView::SetDisplayMode(TIEMDisplayMode v) {
  // While playing the mode is only remembered for the end of play mode.
  if (playing_) {
    savedDisplayMode_ = v;
    return;
  }
  displayMode_ = v;
  Update();
}
void TImagingMView::SetStyle(TIEMStyle v) {
  if (v == style_) return;
  style_ = v;
  Update();
}
void TImagingMView::SetSelectionStyle(TIESStyle v) {
  if (v == selectionStyle_) return;
  selectionStyle_ = v;
  Update();
}
void TImagingMView::SetVisibleSelection(bool v) {
  visibleSelection_ = v;
  Update();
}
void TImagingMView::SetBackground(platform::TColor color) {
  TIEView::SetBackground(color);
  Update();
}
void TImagingMView::SetRemoveCorrupted(bool v) {
  removeCorrupted_ = v;
  Update();
}
void TImagingMView::SetDrawImageBackground(bool v) {
  drawImageBackground_ = v;
  Update();
}
void TImagingMView::SetSelectionWidth(int v) {
  selectionWidth_ = v;
  Update();
}
void TImagingMView::SetSelectionColor(platform::TColor v) {
  selectionColor_ = v;
  Update();
}
void TImagingMView::SetThumbnailsBackgroundStyle(TIEBackgroundStyle v) {
  thumbnailsBackgroundStyle_ = v;
  Update();
}
void TImagingMView::SetBackgroundStyle(TIEBackgroundStyle v) {
  backgroundStyle_ = v;
  Update();
}
void TImagingMView::SetThumbnailsBorderWidth(int v) {
  if (v == thumbnailsBorderWidth_) return;
  thumbnailsBorderWidth_ = v;
  Update();
}
void TImagingMView::SetThumbnailsBorderColor(platform::TColor v) {
  if (v == thumbnailsBorderColor_) return;
  thumbnailsBorderColor_ = v;
  Update();
}
void TImagingMView::SetThumbnailsInternalBorder(bool v) {
  if (v == thumbnailsInternalBorder_) return;
  thumbnailsInternalBorder_ = v;
  Update();
}
void TImagingMView::SetThumbnailsInternalBorderColor(platform::TColor v) {
  if (v == thumbnailsInternalBorderColor_) return;
  thumbnailsInternalBorderColor_ = v;
  Update();
}
void TImagingMView::SetEnableAlphaChannel(bool v) {
  enableAlphaChannel_ = v;
  Update();
}
void TImagingMView::SetFillThumbnail(bool v) {
  fillThumbnail_ = v;
  Update();
}
void TImagingMView::SetEnableMultiSelect(bool v) {
  if (v == enableMultiSelect_) return;
  enableMultiSelect_ = v;
  Update();
}
void TImagingMView::SetWallPaper(std::unique_ptr<platform::TGraphic> graphic) {
  wallPaper_.SetGraphic(std::move(graphic));
  Update();
}
void TImagingMView::SetWallPaperStyle(TIEWallPaperStyle v) {
  if (v == wallPaperStyle_) return;
  wallPaperStyle_ = v;
  Update();
}

// Only the outermost unlock updates: with paintLock_ at 2 the first call returns 1 and does
// nothing more, the second returns 0 and updates. That update makes up for the ones UpdateView
// dropped in between.
int TImagingMView::UnlockPaint() {
  if (paintLock_ > 0) --paintLock_;
  if (paintLock_ == 0) Update();
  return paintLock_;
}

// Updates dropped during the lock are not made up here, so the caller must see to a later update
// if the layout has changed.
int TImagingMView::UnlockPaintNoUpdate() {
  if (paintLock_ > 0) --paintLock_;
  return paintLock_;
}

// ---- The list ----

const TIEMImageRecord* TImagingMView::Record(int index) const {
  // An index out of range gives null, which the getters turn into an empty or zero result. The
  // record still belongs to records_, so the pointer must not be kept past the picture's deletion.
  if (index < 0 || index >= GetImageCount()) return nullptr;
  return records_[index].get();
}

// Indexes shift with each insertion and deletion but a key stays with its picture, so a key kept
// from earlier finds the picture's present place, or -1 once it is gone.
int TImagingMView::IndexOfKey(uint64_t key) const {
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i]->Key == key) return static_cast<int>(i);
  return -1;
}

void TImagingMView::CallBitmapChangeEvents() {
  TIEView::CallBitmapChangeEvents();
  // The kind holds for one notification only; without the reset, the next plain UpdateView would
  // report the same insertion or deletion again.
  changeKind_ = 0;
}

void TImagingMView::InsertImage(int index) {
  SetPlaying(false);
  auto rec = std::make_unique<TIEMImageRecord>();
  rec->Key = nextKey_++;
  rec->Background = Background();
  TIEMText* texts[3] = {&rec->TopText, &rec->InfoText, &rec->BottomText};
  const platform::TFont* fonts[3] = {&TopTextFont, &InfoTextFont, &BottomTextFont};
  for (int i = 0; i < 3; ++i) {
    texts[i]->Position = i;
    texts[i]->Background = Background();
    texts[i]->Font.Assign(*fonts[i]);
  }
  // An index outside the list is moved to its nearest end: in a list of 4, -5 inserts at 0 and 99
  // appends at 4.
  index = std::clamp(index, 0, GetImageCount());
  records_.insert(records_.begin() + index, std::move(rec));
  // Selection indexes follow the pictures they name.
  if (selectedImage_ >= index) ++selectedImage_;
  // With an insertion at 2, a selected index 2 becomes 3 while 1 stays as it is.
  for (int& m : multiSelected_)
    if (m >= index) ++m;
  // Kind and index must be set right before the call, which clears the kind. The UpdateView after
  // it raises the event once more, by then with kind 0.
  changeKind_ = 1;
  changeIndex_ = index;
  CallBitmapChangeEvents();
  UpdateView(false);
}

bool TImagingMView::DeleteImage(int index) {
  SetPlaying(false);
  if (index < 0 || index >= GetImageCount()) return false;
  // The load is cancelled while the index still names this picture; after the erase it would name
  // the next one.
  CancelImageLoad(index);
  // The old selection is noted before deselecting, so that it can be moved to the right neighbour
  // once the list has shrunk.
  const int s = selectedImage_;
  DeselectAllNoUpdate();
  DeleteEntries(*records_[index]);
  // The name is copied because the record dies with the erase, and the file is checked only
  // afterwards, when this picture no longer counts among its users.
  const std::string frameFile = records_[index]->FrameFile;
  records_.erase(records_.begin() + index);
  CloseFrameFileIfUnused(frameFile);
  if (s >= 0) {
    const int count = GetImageCount();
    int next = -1;
    // With 5 pictures and 3 selected, deleting 1 selects 2, which is the same picture; deleting 3
    // selects 3, the one that followed. If 4 is both selected and deleted, the new last one, 3, is
    // selected.
    if (index != s || index < count)
      next = index < s ? s - 1 : s;
    else
      next = count - 1;  // the selected last image went: its new last one
    if (next >= count) next = count - 1;
    // When the last remaining picture goes, the count is 0 and next ends at -1, so nothing is
    // selected.
    if (next >= 0) SelectIndex(next);
  }
  changeKind_ = 2;
  changeIndex_ = index;
  CallBitmapChangeEvents();
  return true;
}

void TImagingMView::DeleteEntries(TIEMImageRecord& rec) {
  if (rec.CacheEntry) imageStore_->DeleteImage(rec.CacheEntry);
  if (rec.DisplayEntry) displayCache_->DeleteImage(rec.DisplayEntry);
  // The record outlives its entries for a moment, so both pointers are cleared; a second call then
  // finds nothing to delete.
  rec.CacheEntry = rec.DisplayEntry = nullptr;
}

void TImagingMView::Clear() {
  DeselectAll();
  StopLoading();
  FreeFrameFileIOs();
  // Going from the end keeps the remaining indexes valid, and as the selection was dropped first,
  // DeleteImage has none to move.
  for (int i = GetImageCount() - 1; i >= 0; --i) DeleteImage(i);
  // The limit on mapped images may have been changed since construction, so it is carried over to
  // the new store. The old lists are replaced only after DeleteImage has removed the records'
  // entries from them.
  const int cache = imageStore_->MaxMapped;
  imageStore_ = std::make_unique<TIEVirtualImageList>("ILIST", true);
  imageStore_->MaxMapped = cache;
  displayCache_ = std::make_unique<TIEVirtualImageList>("ICACHE", true);
  displayCache_->MaxMapped = kDisplayMapped;
  Update();
}

void TImagingMView::FillWithFileFrames(const std::string& fileName) {
  Clear();
  const int n = GetFileFrameCount(fileName);
  // Under the lock the UpdateView in each InsertImage returns early, so the grid is laid out once
  // at the unlock and not once per frame.
  LockPaint();
  for (int i = 0; i < n; ++i) {
    InsertImage(i);
    // The name has the form DecideFrameName splits again: frame 2 of a.tif is "a.tif::2".
    SetImageFileName(i, fileName + "::" + std::to_string(i));
  }
  UnlockPaint();
}

// A name ending in "::" and a number names a frame only when it is not a
// file itself and the part before it is one: "::" is legal in file names.
void TImagingMView::DecideFrameName(TIEMImageRecord& rec) {
  // Both fields are reset first, so each early return below leaves the record naming a plain file.
  rec.FrameFile.clear();
  rec.Frame = -1;
  const std::string& name = rec.FileName;
  // The last "::" is the one that counts: "a::b::3" is frame 3 of the file "a::b".
  const size_t at = name.rfind("::");
  // An empty number is refused, and at most 9 digits are taken because 999999999 still fits an
  // int, so the stoi below cannot overflow.
  if (at == std::string::npos || at + 2 >= name.size() || name.size() - at - 2 > 9) return;
  for (size_t i = at + 2; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return;
  std::error_code ec;
  // The error_code forms report a failed query as false where the others would throw, so an
  // unreadable path just stays a plain name.
  if (fs::exists(name, ec)) return;
  const std::string file = name.substr(0, at);
  if (!fs::is_regular_file(file, ec)) return;
  rec.FrameFile = file;
  rec.Frame = std::stoi(name.substr(at + 2));
}

void TImagingMView::SetImageFileName(int index, const std::string& name) {
  if (index < 0 || index >= GetImageCount()) return;
  TIEMImageRecord& rec = *records_[index];
  CancelImageLoad(index);
  // The old frame file is checked only after the new name is decided, so moving to another frame
  // of the same file keeps it in use.
  const std::string frameFile = rec.FrameFile;
  rec.FileName = name;
  // A new name drops the ID and the earlier failure, so SetImageID has to come after this call,
  // not before it.
  rec.ID = -1;
  rec.Failure.clear();
  DecideFrameName(rec);
  CloseFrameFileIfUnused(frameFile);
}

std::string TImagingMView::GetImageFileName(int index) const {
  const TIEMImageRecord* rec = Record(index);
  return rec ? rec->FileName : std::string();
}

std::string TImagingMView::GetImageFailure(int index) const {
  const TIEMImageRecord* rec = Record(index);
  return rec ? rec->Failure : std::string();
}

void TImagingMView::SetImageID(int index, int id) {
  if (index >= 0 && index < GetImageCount()) records_[index]->ID = id;
}

void TImagingMView::SetImageDelayTime(int index, int ms) {
  if (index >= 0 && index < GetImageCount()) records_[index]->DelayTime = ms;
}

int TImagingMView::GetImageDelayTime(int index) const {
  const TIEMImageRecord* rec = Record(index);
  return rec ? rec->DelayTime : 0;
}

// The text setters change only the record and ask for no repaint; an index out of range is
// ignored.
void TImagingMView::SetImageTopText(int index, const std::string& text) {
  if (index >= 0 && index < GetImageCount()) records_[index]->TopText.Caption = text;
}
void TImagingMView::SetImageInfoText(int index, const std::string& text) {
  if (index >= 0 && index < GetImageCount()) records_[index]->InfoText.Caption = text;
}
void TImagingMView::SetImageBottomText(int index, const std::string& text) {
  if (index >= 0 && index < GetImageCount()) records_[index]->BottomText.Caption = text;
}

// ---- Layout ----

int TImagingMView::Columns() const {
  // One border is taken off first for the left edge. With a client width of 500, border 10 and
  // thumbnails of 100, (500 - 10) / 110 gives 4 columns, which take 450 pixels; a fifth would need
  // 560.
  if (gridWidth_ == -1) return (ClientWidth() - horizBorder_) / (horizBorder_ + thumbWidth_);
  return gridWidth_;
}

// Positions are in the coordinates of the whole grid, without the scroll offset, so scrolling
// needs no new layout. Hit tests, visibility and scroll limits all read what is stored here.
void TImagingMView::UpdateLayout() {
  const int columns = Columns();
  int c = 0, r = 0, maxX = 0, maxY = 0;
  for (auto& rec : records_) {
    rec->X = c * (thumbWidth_ + horizBorder_);
    rec->Y = r * (thumbHeight_ + vertBorder_);
    // Only the grid mode has a border before the first row and column; the other modes start at 0.
    if (displayMode_ == mdGrid) {
      rec->X += horizBorder_;
      rec->Y += vertBorder_;
    }
    rec->Row = r;
    rec->Col = c;
    maxX = std::max(maxX, rec->X);
    maxY = std::max(maxY, rec->Y);
    ++c;
    // In single mode the cell is reset after each picture, so all of them lie at the same place
    // and the extent is that of one.
    if (displayMode_ == mdSingle) {
      c = r = 0;
    } else if (c == columns) {
      c = 0;
      ++r;
    }
  }
  // The extent includes a border after the last cell: two columns of 100 with border 10 start at
  // 10 and 120 and give a width of 230.
  extentWidth_ = maxX + thumbWidth_ + horizBorder_;
  extentHeight_ = maxY + thumbHeight_ + vertBorder_;
}

int TImagingMView::GetImageRow(int index) const {
  const TIEMImageRecord* rec = Record(index);
  return rec ? rec->Row : 0;
}

int TImagingMView::GetImageCol(int index) const {
  const TIEMImageRecord* rec = Record(index);
  return rec ? rec->Col : 0;
}

int TImagingMView::ImageAtPos(int x, int y) const {
  // One picture fills this mode, so any point hits it: the one being played, else the selected
  // one, else the first.
  if (displayMode_ == mdSingle) {
    if (records_.empty()) return -1;
    return std::clamp(playing_ ? playIndex_ : std::max(selectedImage_, 0), 0, GetImageCount() - 1);
  }
  // The division finds the cell, borders included, and the rectangle test below then rejects the
  // gaps. With thumbnails of 100 and border 10, x = 112 falls in column 1, whose picture starts at
  // 120, so the result is -1.
  const int col = (x + viewX_) / (horizBorder_ + thumbWidth_);
  const int row = (y + viewY_) / (vertBorder_ + thumbHeight_);
  const int index = ImageIndexAt(row, col);
  if (index < 0 || index >= GetImageCount()) return -1;
  const TIEMImageRecord& rec = *records_[index];
  const int l = rec.X - viewX_, t = rec.Y - viewY_;
  if (x < l || y < t || x > l + thumbWidth_ - 1 || y > t + thumbHeight_ - 1) return -1;
  return index;
}

// Returns 2 for a cell wholly inside the client area, 1 for one partly inside, and 0 for one
// outside or an index out of range.
int TImagingMView::ImageVisibility(int index) const {
  const TIEMImageRecord* rec = Record(index);
  if (!rec) return 0;
  const int l = rec->X - viewX_, t = rec->Y - viewY_;
  const int r = l + thumbWidth_, b = t + thumbHeight_;
  const int cw = ClientWidth(), ch = ClientHeight();
  if (l >= 0 && t >= 0 && r <= cw && b <= ch) return 2;
  if (r > 0 && b > 0 && l < cw && t < ch) return 1;
  return 0;
}

bool TImagingMView::IsImageVisible(int index) const {
  const TIEMImageRecord* rec = Record(index);
  if (!rec) return false;
  const int l = rec->X - viewX_, t = rec->Y - viewY_;
  const int r = l + thumbWidth_, b = t + thumbHeight_;
  const int w = host_ ? host_->HostWidth() : width_, h = host_ ? host_->HostHeight() : height_;
  // This test is looser than ImageVisibility: it takes the host's full size, and an edge that only
  // touches counts. A cell whose right edge is at 0 passes here but is 0 there.
  return l <= w - 1 && r >= 0 && t <= h - 1 && b >= 0;
}

void TImagingMView::GetMaxViewXY(int& maxX, int& maxY) const {
  maxX = std::max(extentWidth_ - ClientWidth(), 0);
  maxY = std::max(extentHeight_ - ClientHeight(), 0);
}

void TImagingMView::SetViewX(int v) {
  SetViewXY(v, viewY_);
}
void TImagingMView::SetViewY(int v) {
  SetViewXY(viewX_, v);
}

void TImagingMView::SetViewXY(int x, int y) {
  // The request is compared before clamping, so asking for a point beyond the end repaints even if
  // the view is already there.
  if (x == viewX_ && y == viewY_) return;
  int maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  // The limits come from the last UpdateLayout, so a changed list or cell size must be laid out
  // before scrolling to a new place.
  viewX_ = std::clamp(x, 0, maxX);
  viewY_ = std::clamp(y, 0, maxY);
  if (host_) {
    if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth)
      host_->HostSetScrollPosition(true, static_cast<int>(std::lround(viewX_ / hScrollScale_)));
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth)
      host_->HostSetScrollPosition(false, static_cast<int>(std::lround(viewY_ / vScrollScale_)));
    host_->HostInvalidate();
  }
}

// Showing or hiding a bar changes the client area, which can change the columns and so the need
// for bars. Each pass therefore lays out again until the client size holds still; the limit of 9
// ends a layout that keeps switching between two states.
void TImagingMView::ShowBars() {
  for (int pass = 0; pass < 9; ++pass) {
    const int cw = ClientWidth(), ch = ClientHeight();
    int maxX, maxY;
    GetMaxViewXY(maxX, maxY);
    // A shorter list or larger client can leave the view beyond the new end, so it is pulled back
    // before the bar positions are computed from it.
    if (viewX_ > maxX || viewY_ > maxY) {
      viewX_ = std::min(viewX_, maxX);
      viewY_ = std::min(viewY_, maxY);
      DoViewChange(0);
    }
    if (!host_) return;
    if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) {
      if (maxX > 0) {
        // The scale is pixels per bar unit, mapping the extent to 65536 units whatever its length.
        // With cw = 500 and maxX = 1501 it is 2000 / 65536, and the page becomes 16384 units.
        hScrollScale_ = (cw + maxX - 1) / 65536.0;
        host_->HostSetScrollBar(true, static_cast<int>(std::lround(cw / hScrollScale_)),
                                static_cast<int>(std::lround(viewX_ / hScrollScale_)));
      }
      host_->HostShowScrollBar(true, maxX > 0);
    }
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) {
      if (maxY > 0) {
        vScrollScale_ = (ch + maxY - 1) / 65536.0;
        host_->HostSetScrollBar(false, static_cast<int>(std::lround(ch / vScrollScale_)),
                                static_cast<int>(std::lround(viewY_ / vScrollScale_)));
      }
      host_->HostShowScrollBar(false, maxY > 0);
    }
    if (cw == ClientWidth() && ch == ClientHeight()) return;
    UpdateLayout();
  }
}

void TImagingMView::SetScrollBars(TIEScrollStyle value) {
  scrollBars_ = value;
  if (host_) {
    // ShowBars leaves a bar outside the chosen style alone, so one that was showing has to be
    // hidden here.
    if (value != ssVertical && value != ssBoth) host_->HostShowScrollBar(false, false);
    if (value != ssHorizontal && value != ssBoth) host_->HostShowScrollBar(true, false);
  }
  UpdateView(false);
}

void TImagingMView::SetFlatScrollBars(bool value) {
  if (value == flatScrollBars_) return;
  flatScrollBars_ = value;
  if (!host_) return;
  host_->HostSetFlatScrollBars(value);
  if (value) {
    // Both bars start hidden; the next update shows what is needed.
    host_->HostShowScrollBar(true, false);
    host_->HostShowScrollBar(false, false);
  }
}

void TImagingMView::UpdateView(bool dropDisplayCache) {
  // A request made while painting is locked or an update runs is dropped, not queued. updating_
  // stops recursion when a bar change resizes the host, or an event handler calls back into the
  // view; ShowBars picks up the new size itself.
  if (paintLock_ > 0 || updating_ || destroying_) return;
  updating_ = true;
  if (dropDisplayCache) ClearDisplayCache();
  UpdateLayout();
  ShowBars();
  CallBitmapChangeEvents();
  updating_ = false;
  if (host_) host_->HostInvalidate();
}

void TImagingMView::ClearDisplayCache() {
  for (auto& rec : records_)
    if (rec->DisplayEntry) {
      displayCache_->DeleteImage(rec->DisplayEntry);
      rec->DisplayEntry = nullptr;
    }
}

void TImagingMView::DoViewChange(int change) {
  // Only moves made by the user are reported; scrolling from code leaves userAction_ false and
  // raises no event.
  if (userAction_ && OnViewChange) OnViewChange(this, change);
}

void TImagingMView::MouseWheel(int delta) {
  userAction_ = true;
  const int step = thumbHeight_ + vertBorder_;
  // A wheel message moves one row whatever the size of delta; SetViewXY holds the result within
  // the grid.
  SetViewY(delta > 0 ? viewY_ - step : viewY_ + step);
  DoViewChange(0);
  userAction_ = false;
}

void TImagingMView::DoScroll(bool horizontal, int code, int thumbPosition) {
  userAction_ = true;
  int maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  const int pos = horizontal ? viewX_ : viewY_;
  const TIEScrollBarParams& params = horizontal ? HScrollBarParams : VScrollBarParams;
  // A step count of -1 selects the default: one cell with its border for a line, the client size
  // for a page.
  const int line = params.LineStepCount != -1 ? params.LineStepCount
                   : horizontal               ? thumbWidth_ + horizBorder_
                                              : thumbHeight_ + vertBorder_;
  const int page = params.PageStepCount != -1 ? params.PageStepCount
                   : horizontal               ? ClientWidth()
                                              : ClientHeight();
  const double scale = horizontal ? hScrollScale_ : vScrollScale_;
  int v = pos;
  switch (code) {
    case TImagingView::sbLineUp:
      v = pos - line;
      break;
    case TImagingView::sbLineDown:
      v = pos + line;
      break;
    case TImagingView::sbPageUp:
      v = pos - page;
      break;
    case TImagingView::sbPageDown:
      v = pos + page;
      break;
    case TImagingView::sbThumbPosition:
      // This undoes the scaling of ShowBars: at 2000 / 65536 pixels per unit, position 16384 is
      // pixel 500.
      v = static_cast<int>(std::lround(thumbPosition * scale));
      break;
    case TImagingView::sbThumbTrack:
      if (!params.ThumbTracking) {
        // The flag must be cleared on this early way out too, or later moves from code would be
        // reported as the user's.
        userAction_ = false;
        return;
      }
      v = static_cast<int>(std::lround(thumbPosition * scale));
      break;
    case TImagingView::sbTop:
      v = 0;
      break;
    case TImagingView::sbBottom:
      v = horizontal ? maxX : maxY;
      break;
    default:
      break;
  }
  // The line and page steps may point outside the grid here; the setters clamp them.
  if (horizontal)
    SetViewX(v);
  else
    SetViewY(v);
  DoViewChange(0);
  userAction_ = false;
}

}  // namespace imaging
