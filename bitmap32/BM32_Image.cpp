/*
 * Renders a bitmap, its background and its layers into an off-screen buffer and copies that buffer
 * to a Qt widget. Changes to the bitmap, the layers or a setting mark the buffer and the cached
 * bitmap position stale and ask Qt for a paint; the paint event rebuilds the buffer stage by
 * stage, then copies it. The repaint mode decides whether the whole viewport or a list of changed
 * rectangles is redrawn. Change handlers, optimizer, stages and final copy share that list, so it
 * is emptied only when a paint ends.
 */
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_LowLevel.h"

#include "platform/Forms.h"

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace bm32 {

namespace {

// The platform's MulDiv: rounded, and -1 for a zero divisor.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  return MulDivRound(a, b, c);
}

// Inverted rectangles count as empty too, so a caller that passes this test has a positive width
// and height.
bool RectEmpty(const TRect& r) {
  return r.Right <= r.Left || r.Bottom <= r.Top;
}

// A dotted frame of alternate pixels inverted, as a focus rectangle.
void FocusRect(TBitmap32* dest, const TRect& r) {
  if (!dest || dest->IsEmpty() || RectEmpty(r)) return;
  const TRect c = dest->ClipRect();
  // Tests each pixel against the clip rectangle, so a frame that lies partly outside draws just
  // its visible part. The XOR leaves the alpha byte alone.
  auto flip = [&](int x, int y) {
    if (x >= c.Left && x < c.Right && y >= c.Top && y < c.Bottom)
      dest->SetPixelUnchecked(x, y, dest->GetPixelUnchecked(x, y) ^ 0x00FFFFFFu);
  };
  // Right and Bottom are exclusive: a frame from 0 to 5 inverts x = 0, 2 and 4, and its last row
  // is Bottom - 1.
  for (int x = r.Left; x < r.Right; x += 2) {
    flip(x, r.Top);
    flip(x, r.Bottom - 1);
  }
  // The rows above have already handled the corners. Starting two pixels down and stopping before
  // the last row keeps a corner from being inverted twice, which would restore it.
  for (int y = r.Top + 2; y < r.Bottom - 1; y += 2) {
    flip(r.Left, y);
    flip(r.Right - 1, y);
  }
}

}  // namespace

// ---- TPaintStages -----------------------------------------------------------------

TPaintStage& TPaintStages::Add() {
  // The returned reference points into the vector, so fill it in before the next Add, which may
  // move the items.
  items_.push_back(TPaintStage{});
  return items_.back();
}

// ---- TCustomPaintBox32 ------------------------------------------------------------

TCustomPaintBox32::TCustomPaintBox32(QWidget* parent)
    : platform::TCustomControl(nullptr),
      buffer_(std::make_unique<TBitmap32>()),
      invalidRects_(std::make_unique<TRectList>()) {
  // The base is built without a parent and attached here. A child added to a parent this way
  // starts hidden in Qt, hence the explicit show.
  if (parent) {
    setParent(parent);
    setVisible(true);
  }
  // The buffer covers every pixel: nothing is erased first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, Qt reports mouse moves only while a button is held, and hovering over a
  // layer would go unnoticed.
  setMouseTracking(true);
  // The optimizer gets raw pointers to the buffer and the rectangle list, so both must exist
  // before it and outlive it.
  optimizer_ = std::make_unique<TMicroTilesRepaintOptimizer>(buffer_.get(), invalidRects_.get());
  resize(192, 192);
}

TCustomPaintBox32::~TCustomPaintBox32() {
  // The handler captures this and uses the optimizer, so it is detached before the optimizer goes.
  buffer_->OnAreaChanged = nullptr;
  optimizer_.reset();
}

void TCustomPaintBox32::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  Invalidate();
}

// Chooses who hears about drawing on the buffer: the optimizer, the direct handler or nobody. Ends
// with an Invalidate, so a switch of mode also causes a paint.
void TCustomPaintBox32::SetRepaintMode(TRepaintMode value) {
  if (!optimizer_) return;
  // Image controls are excluded because they report changes of their own bitmap through
  // BitmapAreaHook. Listening to the buffer as well would report their own stage painting as new
  // changes.
  if (value == rmOptimizer && !dynamic_cast<TCustomImage32*>(this)) {
    buffer_->OnAreaChanged = [this](TObject* s, const TRect& a, uint32_t i) {
      optimizer_->AreaUpdated(s, a, i);
    };
  } else if (value == rmDirect) {
    buffer_->OnAreaChanged = [this](TObject*, const TRect& a, uint32_t) {
      DirectAreaUpdateHandler(a);
    };
  } else {
    buffer_->OnAreaChanged = nullptr;
  }
  optimizer_->SetEnabled(value == rmOptimizer);
  repaintMode_ = value;
  Invalidate();
}

void TCustomPaintBox32::DirectAreaUpdateHandler(const TRect& area) {
  invalidRects_->Add(area);
  // During a paint the area is only recorded. Repaint calls Qt's synchronous repaint, which must
  // not be entered again from inside a paint event.
  if (!painting_) Repaint();
}

void TCustomPaintBox32::Invalidate() {
  bufferValid_ = false;
  // While the optimizer has updates a whole-window invalidation would be
  // wasted work, but Qt repaints by region anyway: ask for one paint.
  update();
}

void TCustomPaintBox32::InvalidateAll() {
  // Pending partial updates are dropped, and forceFull_ then makes the next PaintBuffer ignore the
  // rectangle list as well.
  if (OptimizerEnabled()) optimizer_->Reset();
  forceFull_ = true;
  Invalidate();
}

void TCustomPaintBox32::Repaint() {
  Invalidate();
  // A hidden control just stays marked as stale.
  if (isVisible()) repaint();
}

TRect TCustomPaintBox32::GetViewportRect() const {
  return TRect{0, 0, width(), height()};
}

bool TCustomPaintBox32::CustomRepaintActive() {
  return OptimizerEnabled() && !forceFull_ && optimizer_->UpdatesAvailable();
}

void TCustomPaintBox32::PrepareInvalidRects() {
  if (OptimizerEnabled() && !forceFull_) optimizer_->PerformOptimization();
}

// Draws nothing itself: it settles which rectangles count as changed and marks the buffer valid. A
// forced full repaint empties the list, which Paint reads as the whole viewport.
void TCustomPaintBox32::PaintBuffer() {
  if (forceFull_) {
    forceFull_ = false;
    invalidRects_->Clear();
  } else {
    PrepareInvalidRects();
  }
  bufferValid_ = true;
}

void TCustomPaintBox32::PaintGDIOverlay() {
  if (OnGDIOverlay) OnGDIOverlay(this);
}

void TCustomPaintBox32::NotifyBufferResized(int, int) {
  if (OptimizerEnabled()) optimizer_->BufferResized(buffer_->Width(), buffer_->Height());
}

// Sizes the buffer with some slack so that dragging a window edge does not reallocate at each
// step. With an oversize of 40, a buffer 232 wide grows to 340 when 300 are needed, stays at 340
// while the need is 300 or more, and shrinks to 250 when only 250 are needed.
void TCustomPaintBox32::ResizeBuffer() {
  const TRect v = GetViewportRect();
  const int need[2] = {std::max(0, v.Width()), std::max(0, v.Height())};
  const int cur[2] = {buffer_->Width(), buffer_->Height()};
  int next[2];
  for (int i = 0; i < 2; ++i) {
    if (cur[i] < need[i])
      next[i] = need[i] + bufferOversize_;
    else if (need[i] >= cur[i] - bufferOversize_)
      next[i] = cur[i];
    else
      next[i] = need[i];
    // A collapsed control still gets a buffer of at least one pixel in each direction.
    if (next[i] <= 0) next[i] = 1;
  }
  if (next[0] == cur[0] && next[1] == cur[1]) return;
  buffer_->Lock();
  try {
    buffer_->SetSize(next[0], next[1]);
  } catch (...) {
    // The lock must be released on failure too, as the exception leaves this method.
    buffer_->Unlock();
    throw;
  }
  buffer_->Unlock();
  // Passes on the old size; the optimizer reads the new one from the buffer. The full invalidation
  // follows because the old picture no longer fits.
  NotifyBufferResized(cur[0], cur[1]);
  InvalidateAll();
}

void TCustomPaintBox32::Resize() {
  ResizeBuffer();
  // ResizeBuffer may have kept the buffer and returned early, yet the picture depends on the
  // viewport size and has to be drawn again.
  bufferValid_ = false;
  platform::TCustomControl::Resize();
}

// Brings the buffer up to date if it is stale, copies the changed parts to the canvas and draws
// the overlay on top. A valid buffer is reused, so a plain expose or overlay update costs only a
// copy.
void TCustomPaintBox32::Paint() {
  painting_ = true;
  // Clears the flag even when a handler throws. Left set, it would keep direct updates from ever
  // calling Repaint again.
  struct Done {
    bool& f;
    ~Done() { f = false; }
  } done{painting_};
  // The canvas exists during paint events only.
  if (OptimizerEnabled()) optimizer_->BeginPaint();
  if (!bufferValid_) PaintBuffer();
  QPainter* p = Canvas().Painter();
  if (p && !buffer_->IsEmpty()) {
    buffer_->Lock();
    // The buffer's alpha means nothing on screen: copy the colour only.
    QImage img(reinterpret_cast<const uchar*>(buffer_->Bits()), buffer_->Width(), buffer_->Height(),
               buffer_->Width() * 4, QImage::Format_RGB32);
    auto copy = [&](const TRect& r) {
      QRect q(r.Left, r.Top, r.Width(), r.Height());
      // Listed rectangles may reach past the buffer, so they are cut to it before they serve as
      // the source area.
      q = q.intersected(QRect(0, 0, buffer_->Width(), buffer_->Height()));
      if (!q.isEmpty()) p->drawImage(q.topLeft(), img, q);
    };
    // An empty list stands for everything, not for nothing.
    if (invalidRects_->Count() == 0) {
      copy(GetViewportRect());
    } else {
      for (int i = 0; i < invalidRects_->Count(); ++i) copy(*invalidRects_->Get(i));
    }
    buffer_->Unlock();
  }
  PaintGDIOverlay();
  if (OptimizerEnabled()) optimizer_->EndPaint();
  // Cleared only now, because both PaintBuffer and the copy above read the list.
  invalidRects_->Clear();
  forceFull_ = false;
}

void TCustomPaintBox32::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  platform::TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomPaintBox32::MouseEntered() {
  // Set before the event, so a handler that asks MouseInControl sees the new state.
  mouseInControl_ = true;
  if (OnMouseEnter) OnMouseEnter(this);
}

void TCustomPaintBox32::MouseLeft() {
  mouseInControl_ = false;
  if (OnMouseLeave) OnMouseLeave(this);
}

void TCustomPaintBox32::enterEvent(QEnterEvent* e) {
  platform::TCustomControl::enterEvent(e);
  platform::RunHandler([&] { MouseEntered(); });
}

void TCustomPaintBox32::leaveEvent(QEvent* e) {
  platform::RunHandler([&] { MouseLeft(); });
  platform::TCustomControl::leaveEvent(e);
}

// ---- TCustomImage32 -------------------------------------------------------------

TCustomImage32::TCustomImage32(QWidget* parent)
    : TCustomPaintBox32(parent),
      bitmap_(std::make_unique<TBitmap32>()),
      layers_(std::make_unique<TLayerCollection>(this)),
      paintStages_(std::make_unique<TPaintStages>()) {
  // These handlers capture this and are wired before the first SetRepaintMode call, which adds the
  // bitmap's change handlers.
  bitmap_->OnResize = [this](TObject*) { BitmapResized(); };
  layers_->OnChange = [this](TObject*) { Changed(); };
  // Asks for a paint without marking the buffer stale: the picture is copied again as it is and
  // the overlay redrawn over it.
  layers_->OnOverlayUpdate = [this](TObject*) { update(); };
  // Layers ask for the scale and shift at any time, so the cache is refreshed first. The 16.16
  // value becomes a plain factor: 98304 / 65536 gives 1.5.
  layers_->OnQueryViewportScale = [this](TObject*, float& sx, float& sy) {
    RefreshCache();
    sx = fixedScaleX_ / 65536.0f;
    sy = fixedScaleY_ / 65536.0f;
  };
  layers_->OnQueryViewportShift = [this](TObject*, float& dx, float& dy) {
    RefreshCache();
    dx = float(shiftX_);
    dy = float(shiftY_);
  };
  optimizer_->RegisterLayers(layers_.get());
  SetRepaintMode(rmFull);
  AddDefaultStages();
}

TCustomImage32::~TCustomImage32() {
  // Leaves the update count raised so that Changed does nothing while the parts are taken down.
  BeginUpdate();
  paintStages_.reset();
  // The optimizer belongs to the base class and outlives the layers, so it must let go of them
  // before they are deleted.
  optimizer_->UnregisterLayers(layers_.get());
  layers_.reset();
  bitmap_->OnChange = nullptr;
  bitmap_->OnResize = nullptr;
  bitmap_->OnAreaChanged = nullptr;
  bitmap_.reset();
}

// The order of the calls is the drawing order: background first, layers last. The two frame stages
// have RunTime off, so PaintBuffer and PaintTo pass over them.
void TCustomImage32::AddDefaultStages() {
  auto add = [this](bool dsgn, bool run, uint32_t code, uint32_t param) {
    TPaintStage& s = paintStages_->Add();
    s.DsgnTime = dsgn;
    s.RunTime = run;
    s.Stage = code;
    s.Parameter = param;
  };
  add(true, true, PST_CLEAR_BACKGND, 0);
  add(true, false, PST_CONTROL_FRAME, 0);
  add(true, true, PST_DRAW_BITMAP, 0);
  add(true, false, PST_BITMAP_FRAME, 0);
  add(true, true, PST_DRAW_LAYERS, LayerVisible);
}

void TCustomImage32::SetBitmap(const TBitmap32* value) {
  cacheValid_ = false;
  bitmap_->Assign(value);
}

void TCustomImage32::SetBitmapAlign(TBitmapAlign value) {
  DropCache();
  bitmapAlign_ = value;
  Changed();
}

void TCustomImage32::SetScale(float value) {
  // The lower limit keeps the scale positive. It is applied before the comparison, so asking for 0
  // when the scale is already 0.001 changes nothing.
  if (value < 0.001f) value = 0.001f;
  if (value == scaleX_) return;
  DropCache();
  scaleX_ = value;
  scaleY_ = value;
  // Both factors are stored and the cache is dropped by now, so a listener that asks for positions
  // gets the new scale.
  ScaleChanged();
  Changed();
}

void TCustomImage32::SetScaleMode(TScaleMode value) {
  if (value == scaleMode_) return;
  DropCache();
  scaleMode_ = value;
  Changed();
}

void TCustomImage32::SetOffsetHorz(float value) {
  if (value == offsetHorz_) return;
  DropCache();
  offsetHorz_ = value;
  Changed();
}

void TCustomImage32::SetOffsetVert(float value) {
  if (value == offsetVert_) return;
  DropCache();
  offsetVert_ = value;
  Changed();
}

void TCustomImage32::ScaleChanged() {
  if (OnScaleChange) OnScaleChange(this);
}

void TCustomImage32::SetRepaintMode(TRepaintMode value) {
  TCustomPaintBox32::SetRepaintMode(value);
  if (!bitmap_) return;
  if (value == rmFull) {
    bitmap_->OnAreaChanged = nullptr;
    // In full mode one OnChange handler replaces the area reports. The two branches clear each
    // other's handler, so a change is not handled twice.
    bitmap_->OnChange = [this](TObject*) {
      // Drawing on the bitmap repaints the whole control.
      optimizer_->Reset();
      BitmapAreaChanged(bitmap_->BoundsRect());
    };
  } else {
    bitmap_->OnChange = nullptr;
    bitmap_->OnAreaChanged = [this](TObject* s, const TRect& a, uint32_t i) {
      BitmapAreaHook(s, a, i);
    };
  }
}

// Translates a changed bitmap area into control rectangles, for the optimizer or straight into the
// invalid list.
void TCustomImage32::BitmapAreaHook(TObject* sender, const TRect& area, uint32_t) {
  if (sender != bitmap_.get()) return;
  TRect r = area;
  const float fw = bitmap_->Resampler() ? bitmap_->Resampler()->FilterWidth() : 1.0f;
  // A resampling filter spreads a source pixel over its neighbours, so the area grows by the
  // filter width plus one. With a width of 1, columns 10 to 20 become 8 to 22.
  const int w = static_cast<int>(fw) + 1;
  InflateArea(r, w, w);
  TPoint tl = BitmapPointToControl(TPoint{r.Left, r.Top});
  TPoint br = BitmapPointToControl(TPoint{r.Right, r.Bottom});
  TRect c{tl.X, tl.Y, br.X, br.Y};
  std::vector<TRect> areas;
  if (bitmapAlign_ == baTile) {
    // BitmapPointToControl has just refreshed the cache. A tiled rectangle starts at 0,0, so its
    // right and bottom edges are also the tile size.
    const int tw = cachedBitmapRect_.Right, th = cachedBitmapRect_.Bottom;
    if (tw > 0 && th > 0) {
      // The inclusive bound covers the cut-off last tile: a buffer of 232 with tiles of 100 needs
      // columns 0, 1 and 2.
      for (int j = 0; j <= buffer_->Height() / th; ++j)
        for (int i = 0; i <= buffer_->Width() / tw; ++i)
          areas.push_back(
              TRect{c.Left + i * tw, c.Top + j * th, c.Right + i * tw, c.Bottom + j * th});
    }
  } else {
    areas.push_back(c);
  }
  if (repaintMode_ == rmOptimizer) {
    for (const TRect& a : areas) optimizer_->AreaUpdated(this, a, AreaInfoRect);
    BitmapAreaChanged(area);
  } else {
    for (const TRect& a : areas) invalidRects_->Add(a);
    // Inside BeginUpdate the rectangles are still collected, but neither the repaint nor the event
    // is issued.
    if (updateCount_ == 0) {
      if (!painting_) Repaint();
      if (OnChange) OnChange(this);
    }
  }
}

void TCustomImage32::BitmapAreaChanged(const TRect&) {
  Changed();
}

void TCustomImage32::Invalidate() {
  bufferValid_ = false;
  // The position is dropped with the picture, so any Changed call makes the next paint work out
  // the geometry again.
  cacheValid_ = false;
  TCustomPaintBox32::Invalidate();
}

void TCustomImage32::BeginUpdate() {
  ++updateCount_;
}

// Only lifts the suppression. Changed calls made in between are not repeated, so a caller that
// wants a repaint calls Changed after the last EndUpdate.
void TCustomImage32::EndUpdate() {
  --updateCount_;
  if (updateCount_ < 0) throw EAssertionFailed("Unpaired EndUpdate call");
}

void TCustomImage32::Changed() {
  if (updateCount_ != 0) return;
  Invalidate();
  if (OnChange) OnChange(this);
}

// Gives the displayed size in control pixels, before any alignment. Returns 0,0 for an empty
// bitmap or a control without area.
TPoint TCustomImage32::GetBitmapSize() {
  if (bitmap_->IsEmpty() || width() == 0 || height() == 0) return TPoint{0, 0};
  const TRect v = GetViewportRect();
  const int vw = v.Width(), vh = v.Height();
  const int bw = bitmap_->Width(), bh = bitmap_->Height();
  TScaleMode mode = scaleMode_;
  // The optimal modes resolve to a basic one first: they shrink to fit when the picture exceeds
  // the viewport in either direction, and otherwise keep the natural or scaled size.
  if (mode == smOptimal)
    mode = (vw < bw || vh < bh) ? smResize : smNormal;
  else if (mode == smOptimalScaled)
    mode = (vw < RoundEven(bw * scaleX_) || vh < RoundEven(bh * scaleY_)) ? smResize : smScale;
  TPoint s;
  switch (mode) {
    case smStretch:
      s = TPoint{vw, vh};
      break;
    case smResize: {
      const float sx = float(vw) / bw, sy = float(vh) / bh;
      // The smaller factor wins so that the whole picture fits. A 200x100 bitmap in a 400x300
      // viewport has factors 2 and 3 and is shown at 400x200.
      s = sx >= sy ? TPoint{RoundEven(bw * sy), vh} : TPoint{vw, RoundEven(bh * sx)};
      break;
    }
    case smScale:
      s = TPoint{RoundEven(bw * scaleX_), RoundEven(bh * scaleY_)};
      break;
    default:
      s = TPoint{bw, bh};
      break;
  }
  s.X = std::max(s.X, 0);
  s.Y = std::max(s.Y, 0);
  return s;
}

TRect TCustomImage32::GetBitmapRect() {
  if (bitmap_->IsEmpty()) return TRect{};
  const TPoint s = GetBitmapSize();
  TRect r{0, 0, s.X, s.Y};
  if (bitmapAlign_ == baCenter) {
    // The offset turns negative when the picture is larger than the control: 500 pixels in a width
    // of 400 start at -50, cutting both sides equally.
    OffsetRectBy(r, (width() - s.X) / 2, (height() - s.Y) / 2);
  } else if (bitmapAlign_ == baCustom) {
    OffsetRectBy(r, RoundEven(offsetHorz_), RoundEven(offsetVert_));
  }
  return r;
}

void TCustomImage32::ComputeTransform(const TRect& r) {
  // The identity stands in for rectangles that cannot be divided by; MulDiv would otherwise return
  // -1 as a scale.
  if (bitmap_->IsEmpty() || r.Width() < 1 || r.Height() < 1) {
    fixedScaleX_ = fixedScaleY_ = fixedRevScaleX_ = fixedRevScaleY_ = 65536;
    shiftX_ = shiftY_ = 0;
    return;
  }
  shiftX_ = r.Left;
  shiftY_ = r.Top;
  // Scales are 16.16 fixed point. A bitmap 200 wide shown 300 wide gives 98304, or 1.5, and the
  // reverse value rounds to 43691.
  fixedScaleX_ = MulDiv(r.Width(), 65536, bitmap_->Width());
  fixedScaleY_ = MulDiv(r.Height(), 65536, bitmap_->Height());
  fixedRevScaleX_ = MulDiv(bitmap_->Width(), 65536, r.Width());
  fixedRevScaleY_ = MulDiv(bitmap_->Height(), 65536, r.Height());
}

void TCustomImage32::RefreshCache() {
  if (cacheValid_) return;
  cachedBitmapRect_ = GetBitmapRect();
  // An empty bitmap keeps the identity, whatever the rectangle.
  ComputeTransform(bitmap_->IsEmpty() ? TRect{} : cachedBitmapRect_);
  cacheValid_ = true;
}

TPoint TCustomImage32::BitmapPointToControl(const TPoint& p) {
  RefreshCache();
  // Truncated toward zero, as a division of the 16.16 product would be.
  auto map = [](int v, int32_t scale) {
    // The product is formed in 64 bits, since 32768 at scale 65536 already exceeds a 32-bit int.
    // At scale 98304, 3 maps to 4 before the shift.
    return static_cast<int>(static_cast<int64_t>(v) * scale / 65536);
  };
  return TPoint{map(p.X, fixedScaleX_) + shiftX_, map(p.Y, fixedScaleY_) + shiftY_};
}

void TCustomImage32::RunStage(uint32_t code, TBitmap32* dest, int stageNum) {
  switch (code) {
    case PST_CUSTOM:
      return PaintCustomStage(dest, stageNum);
    case PST_CLEAR_BUFFER:
      return PaintClearBufferStage(dest, stageNum);
    case PST_CLEAR_BACKGND:
      return PaintBackgroundStage(dest, stageNum);
    case PST_DRAW_BITMAP:
      return PaintBitmapStage(dest, stageNum);
    case PST_DRAW_LAYERS:
      return PaintLayersStage(dest, stageNum);
    case PST_CONTROL_FRAME:
      return PaintControlFrameStage(dest, stageNum);
    case PST_BITMAP_FRAME:
      return PaintBitmapFrameStage(dest, stageNum);
    default:
      return;  // unknown codes are skipped
  }
}

bool TCustomImage32::InvalidRectsAvailable() {
  PrepareInvalidRects();
  return invalidRects_->Count() > 0;
}

void TCustomImage32::PaintBuffer() {
  // Paired with EndPaintBuffer below, around the whole rendering.
  if (OptimizerEnabled()) optimizer_->BeginPaintBuffer();
  if (forceFull_) {
    forceFull_ = false;
    invalidRects_->Clear();
  } else if (repaintMode_ == rmOptimizer) {
    PrepareInvalidRects();
  }
  // The stages read cachedBitmapRect_ directly, so it must be current before the first one runs.
  RefreshCache();
  // Nothing is designed here: the run-time stages are the selected ones.
  std::vector<std::pair<uint32_t, int>> handlers;
  // Collects code and index in advance. PaintLayersStage looks up its entry by that index, so a
  // custom stage must not remove entries while painting.
  for (int i = 0; i < paintStages_->Count(); ++i) {
    const TPaintStage& s = paintStages_->Items(i);
    if (s.RunTime && s.Stage >= PST_CUSTOM && s.Stage <= PST_BITMAP_FRAME)
      handlers.emplace_back(s.Stage, i);
  }
  const TRect viewport = GetViewportRect();
  buffer_->BeginUpdate();
  try {
    if (invalidRects_->Count() > 0) {
      // Runs the full set of stages once per rectangle, with drawing clipped to it, so that
      // background, bitmap and layers stack correctly inside each one.
      for (int i = 0; i < invalidRects_->Count(); ++i) {
        buffer_->SetClipRect(*invalidRects_->Get(i));
        for (auto& h : handlers) RunStage(h.first, buffer_.get(), h.second);
      }
      buffer_->SetClipRect(viewport);
    } else {
      buffer_->SetClipRect(viewport);
      for (auto& h : handlers) RunStage(h.first, buffer_.get(), h.second);
    }
  } catch (...) {
    // Keeps the buffer's update calls paired. bufferValid_ is still false here, so the next paint
    // tries again.
    buffer_->EndUpdate();
    throw;
  }
  buffer_->EndUpdate();
  if (OptimizerEnabled()) optimizer_->EndPaintBuffer();
  bufferValid_ = true;
}

void TCustomImage32::PaintCustomStage(TBitmap32* dest, int stageNum) {
  if (OnPaintStage) OnPaintStage(this, dest, unsigned(stageNum));
}

void TCustomImage32::PaintClearBufferStage(TBitmap32* dest, int) {
  dest->Clear(ColorToColor32(color_));
}

void TCustomImage32::PaintBackgroundStage(TBitmap32* dest, int) {
  const TColor32 c = ColorToColor32(color_);
  // The list is in buffer coordinates and does not apply when PaintTo supplies another bitmap.
  if (invalidRects_->Count() > 0 && dest == buffer_.get()) {
    for (int i = 0; i < invalidRects_->Count(); ++i) {
      const TRect& r = *invalidRects_->Get(i);
      dest->FillRectClipped(r.Left, r.Top, r.Right, r.Bottom, c);
    }
    return;
  }
  if (bitmap_->IsEmpty() || bitmap_->DrawMode() != dmOpaque) {
    dest->Clear(c);
    return;
  }
  const TRect& r = cachedBitmapRect_;
  const int w = width(), h = height();
  if ((r.Left <= 0 && r.Right >= w && r.Top <= 0 && r.Bottom >= h) || bitmapAlign_ == baTile)
    return;
  // An opaque bitmap hides what lies under it, so only the four bands around it are filled. In a
  // 400x300 control with the bitmap at 100,100 to 300,200 these are the full-width top and bottom
  // and the two sides between them.
  dest->FillRectClipped(0, 0, w, r.Top, c);
  dest->FillRectClipped(0, r.Bottom, w, h, c);
  dest->FillRectClipped(0, r.Top, r.Left, r.Bottom, c);
  dest->FillRectClipped(r.Right, r.Top, w, r.Bottom, c);
}

void TCustomImage32::PaintBitmapStage(TBitmap32* dest, int) {
  const TRect r = cachedBitmapRect_;
  if (bitmap_->IsEmpty() || RectEmpty(r)) return;
  bitmap_->Lock();
  try {
    if (bitmapAlign_ == baTile) {
      const int tw = r.Right, th = r.Bottom;
      if (tw > 0 && th > 0) {
        // Includes the partly visible last row and column, as in BitmapAreaHook.
        for (int j = 0; j <= dest->Height() / th; ++j)
          for (int i = 0; i <= dest->Width() / tw; ++i) {
            TRect t = r;
            OffsetRectBy(t, i * tw, j * th);
            bitmap_->StretchOnto(*dest, t);
          }
      }
    } else {
      bitmap_->StretchOnto(*dest, r);
    }
  } catch (...) {
    bitmap_->Unlock();
    throw;
  }
  bitmap_->Unlock();
}

void TCustomImage32::PaintLayersStage(TBitmap32* dest, int stageNum) {
  // The stage's parameter is a bit mask: a layer is drawn if it shares at least one option bit.
  // Layers go in index order, so a later one covers an earlier one.
  const uint32_t mask = paintStages_->Items(stageNum).Parameter;
  for (int i = 0; i < layers_->Count(); ++i) {
    TCustomLayer* l = layers_->Items(i);
    if (l->LayerOptions() & mask) l->PaintWithEvent(dest);
  }
}

void TCustomImage32::PaintControlFrameStage(TBitmap32* dest, int) {
  FocusRect(dest, TRect{0, 0, width(), height()});
}

void TCustomImage32::PaintBitmapFrameStage(TBitmap32* dest, int) {
  FocusRect(dest, cachedBitmapRect_);
}

void TCustomImage32::PaintGDIOverlay() {
  // Overlay layers draw on the widget's canvas rather than the buffer, so this runs on each paint,
  // after the copy.
  for (int i = 0; i < layers_->Count(); ++i) {
    TCustomLayer* l = layers_->Items(i);
    if (l->LayerOptions() & LayerGDIOverlay) l->PaintGDI(&Canvas());
  }
  TCustomPaintBox32::PaintGDIOverlay();
}

void TCustomImage32::PaintTo(TBitmap32* dest, const TRect& destRect) {
  if (!dest) return;
  const TRepaintMode saved = repaintMode_;
  // Switching the mode invalidates and so drops the cache; it has to come before destRect is put
  // in place.
  SetRepaintMode(rmFull);
  struct Restore {
    TCustomImage32& img;
    TRepaintMode mode;
    // Runs on exceptions too. Clearing cacheValid_ makes the control return from destRect to its
    // own position.
    ~Restore() {
      img.cacheValid_ = false;
      img.SetRepaintMode(mode);
    }
  } restore{*this, saved};
  cachedBitmapRect_ = destRect;
  ComputeTransform(destRect);
  // Marks destRect as the current position, so a RefreshCache from a layer query keeps it.
  cacheValid_ = true;
  for (int i = 0; i < paintStages_->Count(); ++i) {
    const TPaintStage& s = paintStages_->Items(i);
    if (s.RunTime) RunStage(s.Stage, dest, i);
  }
}

void TCustomImage32::SizeBitmapToViewport(bool doClear, TColor32 clearColor) {
  const TRect v = GetViewportRect();
  // Groups the resize and the clear into one update of the bitmap, closed on failure as well.
  bitmap_->BeginUpdate();
  try {
    bitmap_->SetSize(v.Width(), v.Height());
    if (doClear) bitmap_->Clear(clearColor);
  } catch (...) {
    bitmap_->EndUpdate();
    throw;
  }
  bitmap_->EndUpdate();
  DropCache();
  Changed();
}

void TCustomImage32::Loaded() {
  bufferValid_ = false;
  FireInitStages();
}

void TCustomImage32::FireInitStages() {
  if (OnInitStages) OnInitStages(this);
}

void TCustomImage32::BitmapResized() {
  // The control follows the bitmap. With smScale, 100x50 at 1.5 gives 150x75; other modes use the
  // bitmap's own size. An empty bitmap leaves the control as it is.
  if (autoSize_) {
    int w = bitmap_->Width(), h = bitmap_->Height();
    if (scaleMode_ == smScale) {
      w = RoundEven(w * scaleX_);
      h = RoundEven(h * scaleY_);
    }
    if (w > 0 && h > 0) resize(w, h);
  }
  if (OnBitmapResize) OnBitmapResize(this);
  DropCache();
  InvalidateAll();
}

void TCustomImage32::Resize() {
  // The base call works on the buffer and invalidates, so the position computed for the old size
  // must be dropped first.
  cacheValid_ = false;
  TCustomPaintBox32::Resize();
}

void TCustomImage32::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomPaintBox32::MouseDown(button, shift, x, y);
  if (tabStop_ && isEnabled()) setFocus(Qt::MouseFocusReason);
  // Layers get the click first. The one that takes it is handed to the event, which receives null
  // if none did or layer mouse events are off.
  TCustomLayer* layer = layers_->MouseEvents() ? layers_->MouseDown(button, shift, x, y) : nullptr;
  // Qt grabs the mouse for the pressed button by itself.
  FireMouseDown(button, shift, x, y, layer);
}

void TCustomImage32::MouseMove(TShiftState shift, int x, int y) {
  TCustomPaintBox32::MouseMove(shift, x, y);
  TCustomLayer* layer = layers_->MouseEvents() ? layers_->MouseMove(shift, x, y) : nullptr;
  FireMouseMove(shift, x, y, layer);
}

void TCustomImage32::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomLayer* layer = layers_->MouseEvents() ? layers_->MouseUp(button, shift, x, y) : nullptr;
  FireMouseUp(button, shift, x, y, layer);
}

void TCustomImage32::FireMouseDown(TMouseButton button, TShiftState shift, int x, int y,
                                   TCustomLayer* layer) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y, layer);
}

void TCustomImage32::FireMouseMove(TShiftState shift, int x, int y, TCustomLayer* layer) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y, layer);
}

void TCustomImage32::FireMouseUp(TMouseButton button, TShiftState shift, int x, int y,
                                 TCustomLayer* layer) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y, layer);
}

void TCustomImage32::MouseLeft() {
  // Restores the inherited cursor on leaving, unless a layer is still listening to the mouse.
  if (layers_->MouseEvents() && !layers_->MouseListener()) unsetCursor();
  TCustomPaintBox32::MouseLeft();
}

}  // namespace bm32
