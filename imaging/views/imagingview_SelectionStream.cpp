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
    case ieuLayer:
    case ieuFullLayer:
      // One record per layer in layer order; only a full step keeps pixels,
      // and only those of the current layer.
      SyncLayers();
      for (int i = 0; i < GetLayerCount(); ++i)
        layers_[i]->SaveToStream(stream, source == ieuFullLayer && i == currentLayer_);
      return true;
    case ieuObjectsAndLayers:
      SaveLayersToStream(stream, -2);
      return true;
    default:
      return false;
  }
}

void TImagingView::LoadLayerRecords(platform::TMemoryStream& stream) {
  // The walk checks every record's length before a layer reads one: a
  // length that does not fit would stall the walk or run past the step.
  constexpr int32_t kRecordHead = 4 + 16;
  std::vector<std::pair<int64_t, TIELayer*>> records;
  for (int64_t at = 0; at < stream.Size();) {
    stream.SetPosition(at);
    const int32_t length = ReadI32(stream);
    if (length <= kRecordHead || length > stream.Size() - at)
      throw EIEStreamCorrupt("A layer record of this undo step is damaged");
    uint8_t guid[16];
    stream.ReadBuffer(guid, 16);
    // A layer that has gone since keeps its record unread; a layer without
    // a record keeps its state.
    for (TIELayer* layer : layers_)
      if (std::memcmp(layer->Guid, guid, 16) == 0) {
        records.emplace_back(at, layer);
        break;
      }
    at += length;
  }
  SyncLayers();
  for (auto& [at, layer] : records) {
    stream.SetPosition(at);
    layer->LoadFromStream(stream);
  }
  SyncLayers();
  CallBitmapChangeEvents();
  Update();
}

void TImagingView::LoadUndoState(TIEUndoSource source, platform::TMemoryStream& stream) {
  switch (source) {
    case ieuSelection:
      // A selection saved on a larger picture is moved inside this one.
      LoadSelectionFromStream(stream, 1);
      break;
    case ieuLayer:
    case ieuFullLayer:
      LoadLayerRecords(stream);
      break;
    case ieuObjectsAndLayers:
      LoadLayersFromStream(stream);
      break;
    default:
      break;
  }
}

}  // namespace imaging
