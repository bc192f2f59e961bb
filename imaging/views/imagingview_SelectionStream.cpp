// The selection stream (the polygon, its box, the layer's offsets and the
// mask), the view's selection stack, and the undo states the processing
// component keeps through the view.
#include <algorithm>
#include <climits>
#include <cstring>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_p.h"
#include "imaging/views/imagingview_streams_p.h"
#include "platform/SysUtils.h"

namespace imaging {

using platform::TPoint;
using namespace viewsdetail::stream;

namespace {

constexpr int kMaxCoordinate = 1 << 24;

// A range test, not a magnitude: the most negative value has none.
bool OutOfRange(int32_t v) {
  return v < -kMaxCoordinate || v > kMaxCoordinate;
}

int MaskRowLength(int width, int bpp) {
  return static_cast<int>((static_cast<int64_t>(width) * bpp + 31) / 32 * 4);
}

}  // namespace

void TImagingView::SaveSelectionToStream(platform::TStream& stream) {
  WriteI32(stream, selMask_.Width);
  WriteI32(stream, selMask_.Height);
  WriteI32(stream, static_cast<int32_t>(selPoints_.size()));
  for (const TPoint& p : selPoints_) {
    WriteI32(stream, p.X);
    WriteI32(stream, p.Y);
  }
  for (int v : {boxX1_, boxY1_, boxX2_, boxY2_}) WriteI32(stream, v);
  WriteBool(stream, selectionExists_);
  TIELayer* layer = GetCurrentLayer();
  WriteI32(stream, layer ? layer->OffsetX : 0);
  WriteI32(stream, layer ? layer->OffsetY : 0);
  WriteI32(stream, selMask_.BitsPerPixel);
  for (int v : {selMask_.X1, selMask_.Y1, selMask_.X2, selMask_.Y2}) WriteI32(stream, v);
  WriteBool(stream, selMask_.Full);
  if (selMask_.Bits && selMask_.Height > 0)
    stream.WriteBuffer(selMask_.Bits, static_cast<int64_t>(selMask_.RowLen) * selMask_.Height);
}

bool TImagingView::LoadSelectionFromStream(platform::TStream& stream, int mode) {
  // Everything is read and checked before the selection is touched: a
  // damaged stream leaves the selection as it was.
  const int32_t mw = ReadI32(stream), mh = ReadI32(stream);
  if (mw < 0 || mh < 0 || mw > kMaxCoordinate || mh > kMaxCoordinate)
    throw EIEStreamCorrupt("The selection's size is impossible");
  const int32_t n = ReadI32(stream);
  if (n < 0 || static_cast<int64_t>(n) * 8 > Remaining(stream))
    throw EIEStreamCorrupt("The selection's point count exceeds the stream");
  std::vector<TPoint> points(n);
  for (TPoint& p : points) {
    p.X = ReadI32(stream);
    p.Y = ReadI32(stream);
    if (p.X != SelectionBreak && (OutOfRange(p.X) || OutOfRange(p.Y)))
      throw EIEStreamCorrupt("A selection point lies impossibly far");
  }
  int32_t box[4];
  for (int32_t& v : box) v = ReadI32(stream);
  const bool present = ReadBool(stream);
  const int32_t offsetX = ReadI32(stream), offsetY = ReadI32(stream);
  if (OutOfRange(offsetX) || OutOfRange(offsetY))
    throw EIEStreamCorrupt("The selection's layer offsets are impossible");
  const int32_t bpp = ReadI32(stream);
  if (bpp != 1 && bpp != 8) throw EIEStreamCorrupt("The selection mask's depth is neither 1 nor 8");
  int32_t mbox[4];
  for (int32_t& v : mbox) v = ReadI32(stream);
  const bool full = ReadBool(stream);
  const bool emptyBox = mbox[0] == INT_MAX;
  if (!emptyBox && (mbox[0] < 0 || mbox[1] < 0 || mbox[0] > mbox[2] || mbox[1] > mbox[3] ||
                    mbox[2] >= mw || mbox[3] >= mh))
    throw EIEStreamCorrupt("The selection mask's box lies outside the mask");
  const int rowLen = MaskRowLength(mw, bpp);
  const int64_t bytes = static_cast<int64_t>(rowLen) * mh;
  if (bytes > Remaining(stream)) throw platform::EReadError("The selection mask is cut short");
  std::vector<uint8_t> rows(static_cast<size_t>(bytes));
  if (bytes > 0) stream.ReadBuffer(rows.data(), bytes);

  ClearPolygon();
  for (const TPoint& p : points) AppendSelectionPoint(p);
  boxX1_ = box[0], boxY1_ = box[1], boxX2_ = box[2], boxY2_ = box[3];
  selectionExists_ = present;
  if (mw > 0 && mh > 0) {
    selMask_.AllocateBits(mw, mh, bpp);
    std::memcpy(selMask_.Bits, rows.data(), rows.size());
    selMask_.X1 = mbox[0], selMask_.Y1 = mbox[1], selMask_.X2 = mbox[2], selMask_.Y2 = mbox[3];
    selMask_.Full = full;
  } else {
    selMask_.FreeBits();
  }
  SelectionModified();

  LockUpdate();
  struct Unlock {
    TImagingView* v;
    ~Unlock() {
      if (v) v->UnlockUpdateNoUpdate();
    }
  } unlock{this};
  const int w = image_->Width(), h = image_->Height();
  if (mode == 2) {
    // The selection stays on the same image pixels: it moves by the
    // difference of the two layers' offsets, and what leaves the layer is cut.
    ClearPolygon();
    TIELayer* layer = GetCurrentLayer();
    const int dx = offsetX - (layer ? layer->OffsetX : 0);
    const int dy = offsetY - (layer ? layer->OffsetY : 0);
    // A shift that takes the whole mask off the layer leaves nothing; testing
    // it first also keeps the working mask below twice the larger picture.
    const bool shiftedOff = dx >= w || dy >= h || dx <= -selMask_.Width || dy <= -selMask_.Height;
    if (selMask_.Bits && !selMask_.IsEmpty() && w > 0 && h > 0 && !shiftedOff) {
      selMask_.Resize(std::max(mw, w) + std::abs(dx), std::max(mh, h) + std::abs(dy));
      int mx = dx, my = dy;
      selMask_.Translate(mx, my, true);
      selMask_.Resize(w, h);
      selMask_.UpdateBoundingBox();
      selMask_.UpdateFull();
    } else if (w > 0 && h > 0) {
      selMask_.AllocateBits(w, h, bpp);
    }
  } else if (w > 0 && h > 0 && (w != mw || h != mh)) {
    if (!selMask_.Bits || selMask_.IsEmpty()) {
      selMask_.AllocateBits(w, h, bpp);
    } else {
      if (mode == 1) {
        // Moved inside, so that it ends on the last column or row.
        if (w <= selMask_.X2) MoveSelectionBy(w - selMask_.X2 - 1, 0);
        if (h <= selMask_.Y2) MoveSelectionBy(0, h - selMask_.Y2 - 1);
      }
      if (selMask_.Width != w || selMask_.Height != h) selMask_.Resize(w, h);
      selMask_.UpdateBoundingBox();
      selMask_.UpdateFull();
    }
  }
  SelectionModified();
  if (selMask_.IsEmpty()) {
    UnlockUpdateNoUpdate();
    unlock.v = nullptr;
    Deselect();
    return true;
  }
  selectionExists_ = true;
  dashPhase_ = 0;
  ShowSelection(true);
  UnlockUpdateNoUpdate();
  unlock.v = nullptr;
  Update();
  return true;
}

void TImagingView::PushSelection() {
  auto stream = std::make_unique<platform::TMemoryStream>();
  SaveSelectionToStream(*stream);
  selStack_.push_back(std::move(stream));
}

bool TImagingView::PopSelection(bool deleteIt, int mode) {
  if (selStack_.empty()) return false;
  platform::TMemoryStream& top = *selStack_.back();
  top.SetPosition(0);
  LoadSelectionFromStream(top, mode);
  if (deleteIt) selStack_.pop_back();
  return true;
}

// ---- Undo states ----

bool TImagingView::SaveUndoState(TIEUndoSource source, platform::TMemoryStream& stream) {
  switch (source) {
    case ieuSelection:
      SaveSelectionToStream(stream);
      return true;
    case ieuLayer: {
      SyncLayers();
      WriteI32(stream, currentLayer_);
      GetCurrentLayer()->SaveToStream(stream, true);
      return true;
    }
    case ieuFullLayer:
      SaveLayersToStream(stream, -1);
      return true;
    default:
      return false;
  }
}

void TImagingView::LoadUndoState(TIEUndoSource source, platform::TMemoryStream& stream) {
  switch (source) {
    case ieuSelection:
      LoadSelectionFromStream(stream, 0);
      break;
    case ieuLayer: {
      const int32_t index = ReadI32(stream);
      // The layer the record was made of, found by its identity; the index
      // stands in when that layer has gone.
      const int64_t start = stream.Position();
      ReadI32(stream);
      uint8_t guid[16];
      stream.ReadBuffer(guid, 16);
      stream.SetPosition(start);
      int target = -1;
      for (int i = 0; i < GetLayerCount(); ++i)
        if (std::memcmp(layers_[i]->Guid, guid, 16) == 0) target = i;
      if (target < 0 && index >= 0 && index < GetLayerCount()) target = index;
      if (target < 0) throw EIEStreamCorrupt("The layer of this undo step is gone");
      SyncLayers();
      layers_[target]->LoadFromStream(stream);
      if (target == currentLayer_) SetImage(layers_[target]->Bitmap);
      CallBitmapChangeEvents();
      Update();
      break;
    }
    case ieuFullLayer:
      LoadLayersFromStream(stream);
      break;
    default:
      break;
  }
}

}  // namespace imaging
