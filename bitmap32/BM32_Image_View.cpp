// The scrollable image view: two range bars, centring, a margin around the
// bitmap and the size grip in the corner.
#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_LowLevel.h"

namespace bm32 {

namespace {

// The system's scroll-bar height in the classic scheme.
constexpr int SystemScrollBarSize = 16;

}  // namespace

// ---- TIVScrollProperties --------------------------------------------------------

uint16_t TIVScrollProperties::Increment() const {
  return view_->hScroll_->Increment();
}

// The increment is written to both bars, so Increment can read the horizontal bar alone and still
// answer for the pair.
void TIVScrollProperties::SetIncrement(uint16_t v) {
  view_->hScroll_->SetIncrement(v);
  view_->vScroll_->SetIncrement(v);
}

int TIVScrollProperties::Size() const {
  return view_->scrollBarSize_;
}

// A size of 0 selects SystemScrollBarSize through GetScrollBarSize. The size also decides how
// large the viewport is, so the bars are laid out again before UpdateImage works out the offsets
// from it.
void TIVScrollProperties::SetSize(int v) {
  view_->scrollBarSize_ = v;
  view_->AlignScrollBars();
  view_->UpdateImage();
}

TScrollBarVisibility TIVScrollProperties::Visibility() const {
  return view_->scrollBarVisibility_;
}

// Showing or hiding the bars changes the viewport, so the full Resize sequence runs: bar layout,
// ranges, offsets and repaint.
void TIVScrollProperties::SetVisibility(TScrollBarVisibility v) {
  if (v == view_->scrollBarVisibility_) return;
  view_->scrollBarVisibility_ = v;
  view_->Resize();
}

// Values go through the setters rather than straight into fields, so both bars and this view's own
// layout follow each one.
void TIVScrollProperties::Assign(const TIVScrollProperties& s) {
  if (&s == this) return;
  SetColor(s.Color());
  SetBackgnd(s.Backgnd());
  SetButtonSize(s.ButtonSize());
  SetHandleColor(s.HandleColor());
  SetButtonColor(s.ButtonColor());
  SetHighLightColor(s.HighLightColor());
  SetShadowColor(s.ShadowColor());
  SetBorderColor(s.BorderColor());
  SetShowArrows(s.ShowArrows());
  SetShowHandleGrip(s.ShowHandleGrip());
  SetStyle(s.Style());
  SetIncrement(s.Increment());
  SetSize(s.Size());
  SetVisibility(s.Visibility());
}

// ---- TCustomImgView32 ----------------------------------------------------------

TCustomImgView32::TCustomImgView32(QWidget* parent) : TCustomImage32(parent) {
  // Both bars get the view as parent, so Qt deletes them with it. Their user changes arrive in one
  // handler, ScrollBarChanged, which is told the bar as sender.
  auto makeBar = [this](TScrollBarKind kind) {
    auto* bar = new TCustomRangeBar(this);
    bar->SetBorderStyle(bsNone);
    bar->SetCentered(true);
    bar->SetKind(kind);
    bar->OnUserChange = [this](TObject* s) { ScrollBarChanged(s); };
    return bar;
  };
  hScroll_ = makeBar(sbHorizontal);
  vScroll_ = makeBar(sbVertical);
  centered_ = true;
  // The bars must exist by now, since ApplyCentering returns early without them. scrollBars_ is
  // still null at this point, so ScrollBarsVisible answers true and the layout leaves room for the
  // bars.
  SetScaleMode(smScale);
  SetBitmapAlign(baCustom);
  scrollBars_ = std::make_unique<TIVScrollProperties>(this);
  scrollBars_->SetMaster(hScroll_);
  scrollBars_->SetSlave(vScroll_);
  AlignScrollBars();
}

TCustomImgView32::~TCustomImgView32() {
  // The properties object was given pointers to both bars, so it goes first; the bars themselves
  // live on until the QWidget destructor deletes the children.
  scrollBars_.reset();
  // The bars are child widgets; they must not call back into a view being torn down.
  hScroll_->OnUserChange = nullptr;
  vScroll_->OnUserChange = nullptr;
}

// Gives the thickness actually taken from the view: 0 while the bars are hidden, otherwise the set
// size, or 16 when that is 0.
int TCustomImgView32::GetScrollBarSize() const {
  if (!ScrollBarsVisible()) return 0;
  return scrollBarSize_ != 0 ? scrollBarSize_ : SystemScrollBarSize;
}

bool TCustomImgView32::ScrollBarsVisible() const {
  if (!scrollBars_ || !hScroll_ || !vScroll_) return true;
  switch (scrollBarVisibility_) {
    case svAlways:
      return true;
    case svHidden:
      return false;
    // Both bars appear together as soon as either direction has more range than window, which
    // keeps the viewport inset equal on the right and at the bottom.
    default:
      return hScroll_->EffectiveWindow() < hScroll_->Range() ||
             vScroll_->EffectiveWindow() < vScroll_->Range();
  }
}

// With a 200 by 100 view and 16-pixel bars the viewport is 184 by 84. A view smaller than its bars
// gives negative edges, which is why AlignScrollBars clamps widths and heights at 0.
TRect TCustomImgView32::GetViewportRect() const {
  const int s = GetScrollBarSize();
  return TRect{0, 0, width() - s, height() - s};
}

// The horizontal bar takes the strip below the viewport and the vertical bar the strip to its
// right; neither covers the corner square. It may run before the bars exist, hence the guard.
void TCustomImgView32::AlignScrollBars() {
  if (!hScroll_ || !vScroll_) return;
  const TRect v = GetViewportRect();
  hScroll_->setGeometry(v.Left, v.Bottom, std::max(0, v.Right - v.Left),
                        std::max(0, height() - v.Bottom));
  vScroll_->setGeometry(v.Right, v.Top, std::max(0, width() - v.Right),
                        std::max(0, v.Bottom - v.Top));
  const bool visible = ScrollBarsVisible();
  hScroll_->setVisible(visible);
  vScroll_->setVisible(visible);
  hScroll_->update();
  vScroll_->update();
}

void TCustomImgView32::UpdateScrollBars() {
  if (!hScroll_ || !vScroll_) return;
  const TPoint sz = GetBitmapSize();
  // The margin lies on both sides of the bitmap, hence the doubling: overSize_ 10 at scale 2 adds
  // 40 pixels to each range.
  const int e = RoundEven(2.0 * overSize_ * Scale());
  hScroll_->SetRange(sz.X + e);
  vScroll_->SetRange(sz.Y + e);
  // Under svAuto visibility depends on the ranges just set, so the layout has to follow them.
  if (scrollBarVisibility_ == svAuto) AlignScrollBars();
}

// Turns bar positions, margin and viewport size into the bitmap's offsets. Moving a bar has no
// effect on the picture until this runs.
void TCustomImgView32::UpdateImage() {
  const TPoint sz = GetBitmapSize();
  const int o = RoundEven(overSize_ * Scale());
  const TRect v = GetViewportRect();
  const int vw = v.Width(), vh = v.Height();
  BeginUpdate();
  if (centered_) {
    // Each direction is decided by itself. With a viewport 184 wide and a margin of 10, a bitmap
    // 100 wide needs 120, fits, and is placed at (184 - 100) / 2 = 42. One 300 wide does not fit,
    // so at position 50 it starts at 10 - 50 = -40.
    offsetHorz_ = 2 * o + sz.X < vw ? (vw - sz.X) / 2.0f : o - hScroll_->Position();
    offsetVert_ = 2 * o + sz.Y < vh ? (vh - sz.Y) / 2.0f : o - vScroll_->Position();
  } else {
    offsetHorz_ = o - hScroll_->Position();
    offsetVert_ = o - vScroll_->Position();
  }
  DropCache();
  EndUpdate();
  Changed();
}

// While the flag is set ScrollBarChanged returns at once, so moving both bars costs one
// UpdateImage and does not raise OnScroll.
void TCustomImgView32::ScrollByOffset(int dx, int dy) {
  scrollUpdateSuppressed_ = true;
  hScroll_->SetPosition(hScroll_->Position() + dx);
  vScroll_->SetPosition(vScroll_->Position() + dy);
  scrollUpdateSuppressed_ = false;
  UpdateImage();
}

// Takes a point in unscaled bitmap pixels. For x = 150, scale 2, viewport width 200 and margin 10
// the position is 300 - 100 + 10 = 210. UpdateImage then gives offset 10 - 210 = -200, which puts
// the point at 300 - 200 = 100, the middle.
void TCustomImgView32::ScrollToCenter(int x, int y) {
  scrollUpdateSuppressed_ = true;
  AlignScrollBars();
  const int o = RoundEven(overSize_ * Scale());
  const TRect v = GetViewportRect();
  hScroll_->SetPosition(float(x * Scale() - v.Width() / 2.0 + o));
  vScroll_->SetPosition(float(y * Scale() - v.Height() / 2.0 + o));
  scrollUpdateSuppressed_ = false;
  UpdateImage();
}

// There is no test for an unchanged value, so setting the same value again scrolls back to the
// centre or the origin.
void TCustomImgView32::SetCentered(bool v) {
  centered_ = v;
  ApplyCentering();
}

void TCustomImgView32::SetOverSize(int v) {
  if (v == overSize_) return;
  overSize_ = v;
  Invalidate();
}

void TCustomImgView32::SetSizeGrip(TSizeGripStyle v) {
  if (v == sizeGrip_) return;
  sizeGrip_ = v;
  Invalidate();
}

void TCustomImgView32::SetScaleMode(TScaleMode value) {
  TCustomImage32::SetScaleMode(value);
  ApplyCentering();
}

// Can be reached through SetScaleMode before the bars are made, hence the guard. Ranges are
// refreshed before ScrollToCenter so that the new positions are set against the current bitmap
// size.
void TCustomImgView32::ApplyCentering() {
  if (!hScroll_ || !vScroll_) return;
  DropCache();
  hScroll_->SetCentered(centered_);
  vScroll_->SetCentered(centered_);
  UpdateScrollBars();
  UpdateImage();
  if (centered_)
    ScrollToCenter(Bitmap()->Width() / 2, Bitmap()->Height() / 2);
  else
    ScrollToCenter(0, 0);
}

void TCustomImgView32::FireScroll() {
  if (OnScroll) OnScroll(this);
}

// The offsets are brought up to date before FireScroll, so an OnScroll handler already sees the
// scrolled placement.
void TCustomImgView32::ScrollBarChanged(TObject* sender) {
  if (scrollUpdateSuppressed_) return;
  if (auto* w = dynamic_cast<QWidget*>(sender)) w->update();
  UpdateImage();
  FireScroll();
  update();
}

// The old position means nothing for a bitmap of another size, so the view starts again from the
// middle, or from 0 when not centred. The ranges must be renewed first.
void TCustomImgView32::BitmapResized() {
  TCustomImage32::BitmapResized();
  UpdateScrollBars();
  if (centered_) {
    ScrollToCenter(Bitmap()->Width() / 2, Bitmap()->Height() / 2);
  } else {
    hScroll_->SetPosition(0);
    vScroll_->SetPosition(0);
    UpdateImage();
  }
}

// Unlike BitmapResized, this picks no new scroll position; only the ranges and offsets are worked
// out again for the new scale.
void TCustomImgView32::ScaleChanged() {
  TCustomImage32::ScaleChanged();
  DropCache();
  UpdateScrollBars();
  UpdateImage();
  Invalidate();
}

// The bars get their new geometry before the ranges are set; under svAuto, UpdateScrollBars then
// aligns them once more because the ranges may change their visibility.
void TCustomImgView32::Resize() {
  AlignScrollBars();
  DropCache();
  UpdateScrollBars();
  UpdateImage();
  Invalidate();
  TCustomImage32::Resize();
}

void TCustomImgView32::Loaded() {
  AlignScrollBars();
  Invalidate();
  UpdateScrollBars();
  if (centered_) ScrollToCenter(Bitmap()->Width() / 2, Bitmap()->Height() / 2);
  TCustomImage32::Loaded();
}

bool TCustomImgView32::SizeGripVisible() const {
  switch (sizeGrip_) {
    case sgNone:
      return false;
    case sgAlways:
      return true;
    default: {
      if (Align() != alClient) return false;
      // Panels between the view and its window have no alignment here, so
      // only a view placed straight on its window qualifies.
      const QWidget* p = parentWidget();
      return p && p->isWindow();
    }
  }
}

// The corner square that neither bar covers: (184, 84) to (200, 100) in a 200 by 100 view with
// 16-pixel bars. It is empty while the bars are hidden, so even sgAlways then shows no grip and
// catches no mouse press.
TRect TCustomImgView32::GetSizeGripRect() const {
  const int s = GetScrollBarSize();
  return TRect{width() - s, height() - s, width(), height()};
}

void TCustomImgView32::Paint() {
  TCustomImage32::Paint();
  QPainter* p = Canvas().Painter();
  const TRect g = GetSizeGripRect();
  // The corner is filled even when no grip is shown, because no bar paints there; only an empty
  // corner or a missing painter skips it.
  if (!p || g.Width() <= 0 || g.Height() <= 0) return;
  const QRect q(g.Left, g.Top, g.Width(), g.Height());
  const TColor face = platform::ColorToRGB(platform::clBtnFace);
  p->fillRect(
      q, QColor(platform::GetRValue(face), platform::GetGValue(face), platform::GetBValue(face)));
  if (!SizeGripVisible()) return;
  // The classic grip: three diagonal ridges of light and shadow lines.
  const TColor hi = platform::ColorToRGB(clBtnHighlight), sh = platform::ColorToRGB(clBtnShadow);
  const QColor light(platform::GetRValue(hi), platform::GetGValue(hi), platform::GetBValue(hi));
  const QColor dark(platform::GetRValue(sh), platform::GetGValue(sh), platform::GetBValue(sh));
  const int r = g.Right - 1, b = g.Bottom - 1;
  // Ridges start 2, 6 and 10 pixels from the corner. One that would not fit ends the loop: a
  // 16-pixel corner gets all three since 12 < 16, while a 10-pixel corner stops at d = 10 after
  // two.
  for (int k = 0; k < 3; ++k) {
    const int d = 4 * k + 2;
    if (d + 2 >= g.Width()) break;
    p->setPen(light);
    p->drawLine(r - d - 1, b, r, b - d - 1);
    p->setPen(dark);
    p->drawLine(r - d + 1, b, r, b - d + 1);
    p->drawLine(r - d + 2, b, r, b - d + 2);
  }
}

void TCustomImgView32::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  const TRect g = GetSizeGripRect();
  // A press on the grip is used up here and never reaches the base class, even when the window has
  // no native handle yet.
  if (SizeGripVisible() && x >= g.Left && x < g.Right && y >= g.Top && y < g.Bottom) {
    // The window manager resizes the window from its bottom-right corner.
    if (QWindow* w = window()->windowHandle()) w->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
    return;
  }
  TCustomImage32::MouseDown(button, shift, x, y);
}

void TCustomImgView32::MouseMove(TShiftState shift, int x, int y) {
  // The base class goes first so that a cursor set or cleared during its handling does not replace
  // the grip's cursor.
  TCustomImage32::MouseMove(shift, x, y);
  const TRect g = GetSizeGripRect();
  if (SizeGripVisible() && x >= g.Left && x < g.Right && y >= g.Top && y < g.Bottom)
    setCursor(Qt::SizeFDiagCursor);
}

}  // namespace bm32
