/*
 * Draws and operates scroll bars built from two arrow buttons, a track and a handle, with one base
 * for the looks and the mouse and two number models on top: a float position of a window within a
 * range, and an integer between two bounds. The base divides the bar into zones, and the derived
 * bars supply the handle rectangle that separates the track zones. A press stores its zone, and
 * timer ticks then step or page the position until release; a handle drag is instead computed from
 * the press point on each mouse move. These user changes go through SetPosition, which clamps,
 * repaints and notifies, while a flag held for the duration tells them from changes made by the
 * program. All geometry is computed on demand in coordinates that start inside the border.
 */
#include "bitmap32/BM32_RangeBars.h"
#include "bitmap32/BM32_LowLevel.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>

#include "bitmap32/BM32.h"
#include "platform/ThemeParts.h"

namespace bm32 {

namespace {

using platform::ColorToRGB;

// A reversed rectangle counts as empty too, so callers may shrink one past nothing and still pass
// it on.
bool Empty(const TRect& r) {
  return r.Right <= r.Left || r.Bottom <= r.Top;
}

void Fill(QPainter& p, const TRect& r, TColor c) {
  if (!Empty(r)) p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), platform::ToQColor(c));
}

// The 8 x 8 checkered two-colour fill of classic scroll-bar tracks.
void DitherFill(QPainter& p, const TRect& r, TColor c1, TColor c2) {
  if (Empty(r)) return;
  // Equal colours would give a flat pattern, so the brush is spared.
  if (ColorToRGB(c1) == ColorToRGB(c2)) return Fill(p, r, c1);
  QImage pattern(8, 8, QImage::Format_RGB32);
  const QRgb a = platform::ToQColor(c1).rgb(), b = platform::ToQColor(c2).rgb();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) pattern.setPixel(x, y, ((x + y) & 1) ? b : a);
  p.save();
  // A fixed origin keeps the checkers on one grid, so the track pieces on both sides of the handle
  // match wherever they start.
  p.setBrushOrigin(0, 0);
  p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), QBrush(pattern));
  p.restore();
}

// Adds d to each channel and stops at the ends: 250 + 24 gives 255. A negative d darkens.
TColor Lighten(TColor c, int d) {
  c = ColorToRGB(c);
  auto ch = [d](int v) { return static_cast<uint8_t>(std::clamp(v + d, 0, 255)); };
  return platform::RGB(ch(platform::GetRValue(c)), ch(platform::GetGValue(c)),
                       ch(platform::GetBValue(c)));
}

// w is the share of c1 out of 255, and a w of 256 or more throws. Because the sum is divided by
// 256, results fall slightly low: 255 mixed with 255 gives 254, and 255 over 0 with w = 127 gives
// 126.
TColor MixColors(TColor c1, TColor c2, int w) {
  if (w >= 256) throw EAssertionFailed("Blend weight out of range");
  c1 = ColorToRGB(c1);
  c2 = ColorToRGB(c2);
  auto ch = [w](int a, int b) { return static_cast<uint8_t>((a * w + b * (255 - w)) / 256); };
  return platform::RGB(ch(platform::GetRValue(c1), platform::GetRValue(c2)),
                       ch(platform::GetGValue(c1), platform::GetGValue(c2)),
                       ch(platform::GetBValue(c1), platform::GetBValue(c2)));
}

// One bit per side, so sides combine into a mask; eAll & ~eRight is 7, which is top, bottom and
// left.
enum Edge { eTop = 1, eBottom = 2, eLeft = 4, eRight = 8, eAll = 15 };

// One-pixel edges inside R, top, bottom, left, right; R shrinks past each.
void EdgeLines(QPainter& p, TRect& r, int edges, TColor c) {
  // The order decides the corners: top and bottom lines span the full width, and the side lines
  // then run in what is left between them.
  if (edges & eTop) {
    Fill(p, TRect{r.Left, r.Top, r.Right, r.Top + 1}, c);
    ++r.Top;
  }
  if (edges & eBottom) {
    Fill(p, TRect{r.Left, r.Bottom - 1, r.Right, r.Bottom}, c);
    --r.Bottom;
  }
  if (edges & eLeft) {
    Fill(p, TRect{r.Left, r.Top, r.Left + 1, r.Bottom}, c);
    ++r.Left;
  }
  if (edges & eRight) {
    Fill(p, TRect{r.Right - 1, r.Top, r.Right, r.Bottom}, c);
    --r.Right;
  }
}

// The dark sides are painted last and so take the top right and bottom left corners. With adjust
// the caller's rectangle moves in by one pixel on each side, ready for the next frame or the
// filling.
void Frame3D(QPainter& p, TRect& r, TColor light, TColor dark, bool adjust) {
  if (Empty(r)) return;
  Fill(p, TRect{r.Left, r.Top, r.Right, r.Top + 1}, light);
  Fill(p, TRect{r.Left, r.Top, r.Left + 1, r.Bottom}, light);
  Fill(p, TRect{r.Left, r.Bottom - 1, r.Right, r.Bottom}, dark);
  Fill(p, TRect{r.Right - 1, r.Top, r.Right, r.Bottom}, dark);
  if (adjust) r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
}

// The classic raised edge: an outer and an inner one-pixel frame.
void RaisedEdge(QPainter& p, TRect r, bool middle) {
  // The rectangle is a copy, so the caller keeps its own while each frame shrinks this one for the
  // next step.
  Frame3D(p, r, cl3DLight, cl3DDkShadow, true);
  Frame3D(p, r, clBtnHighlight, clBtnShadow, true);
  if (middle) Fill(p, r, platform::clBtnFace);
}

// The glyph is a triangle whose base reaches s to both sides of the centre and whose tip lies s
// away from the base. In a 16 x 16 box the centre is 7, m is 7 and s is 21 / 4 - 1 = 4. For drLeft
// k is 1, which gives the points (8, 3), (8, 11) and (4, 7), so the shape sits balanced around the
// centre.
void ArrowGlyph(QPainter& p, const TRect& r, int direction, TColor c) {
  const int cx = (r.Left + r.Right - 1) / 2, cy = (r.Top + r.Bottom - 1) / 2;
  const int m = std::min(cx - r.Left, cy - r.Top);
  int s = (3 * m) / 4 - 1;
  // Only m = 2 falls in this range; the formula would give 0 there, and 1 keeps a small arrow
  // visible. With m below 2, s is negative and nothing is drawn.
  if (3 * m >= 4 && 3 * m <= 7) s = 1;
  if (s < 0) return;
  const int k = (direction == drLeft || direction == drUp) ? (s + 1) / 3 : s / 3;
  QPolygon poly;
  switch (direction) {
    case drLeft:
      poly << QPoint(cx + k, cy - s) << QPoint(cx + k, cy + s) << QPoint(cx + k - s, cy);
      break;
    case drRight:
      poly << QPoint(cx - k, cy - s) << QPoint(cx - k, cy + s) << QPoint(cx - k + s, cy);
      break;
    case drUp:
      poly << QPoint(cx - s, cy + k) << QPoint(cx + s, cy + k) << QPoint(cx, cy + k - s);
      break;
    default:
      poly << QPoint(cx - s, cy - k) << QPoint(cx + s, cy - k) << QPoint(cx, cy - k + s);
      break;
  }
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(platform::ToQColor(c), 0));
  p.setBrush(platform::ToQColor(c));
  p.drawPolygon(poly);
  p.restore();
}

// The edge of an element that faces the inside of the bar is not drawn.
int OuterEdges(int direction) {
  switch (direction) {
    case drLeft:
      return eAll & ~eRight;
    case drUp:
      return eAll & ~eBottom;
    case drRight:
      return eAll & ~eLeft;
    default:
      return eAll & ~eTop;
  }
}

TRect Offset(TRect r, int dx, int dy) {
  return TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

}  // namespace

// ---- TArrowBar --------------------------------------------------------------------

TArrowBar::TArrowBar(QWidget* parent)
    : platform::TCustomControl(nullptr),
      color_(clScrollBar),
      handleColor_(clBtnShadow),
      buttonColor_(platform::clBtnFace),
      highLightColor_(clBtnHighlight),
      shadowColor_(clBtnShadow),
      borderColor_(clWindowFrame),
      timer_(std::make_unique<platform::TTimer>()) {
  setProperty(platform::ScrollBarPartsProperty, true);
  if (parent) {
    setParent(parent);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    setVisible(true);
  }
  // Qt does not erase the background under this attribute, so Paint has to cover the whole bar
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, move events arrive only while a button is held, and the hover zone would not
  // follow the pointer.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  timer_->SetEnabled(false);
  timer_->OnTimer = [this](TObject*) { TimerTick(); };
  resize(100, 16);
}

TArrowBar::~TArrowBar() {
  // The callback captures this, so the timer is stopped and let go before the members are torn
  // down.
  timer_->SetEnabled(false);
  timer_->OnTimer = nullptr;
}

// The generated setters repaint only on a real change. No layout has to be refreshed, because
// button and track rectangles are worked out from these fields at each use.
#define QP_SETTER(Name, Type, field)  \
  void TArrowBar::Set##Name(Type v) { \
    if (v == field) return;           \
    field = v;                        \
    Invalidate();                     \
  }
QP_SETTER(Color, TColor, color_)
QP_SETTER(Backgnd, TRBBackgnd, backgnd_)
QP_SETTER(ButtonSize, int, buttonSize_)
QP_SETTER(HandleColor, TColor, handleColor_)
QP_SETTER(ButtonColor, TColor, buttonColor_)
QP_SETTER(HighLightColor, TColor, highLightColor_)
QP_SETTER(ShadowColor, TColor, shadowColor_)
QP_SETTER(BorderColor, TColor, borderColor_)
QP_SETTER(ShowArrows, bool, showArrows_)
QP_SETTER(ShowHandleGrip, bool, showHandleGrip_)
QP_SETTER(BorderStyle, TBorderStyle, borderStyle_)
#undef QP_SETTER

void TArrowBar::SetStyle(TRBStyle v) {
  style_ = v;
  Invalidate();
}

void TArrowBar::SetKind(TScrollBarKind v) {
  kind_ = v;
  Invalidate();
}

// The origin is the first pixel inside the border, not the corner of the widget. Mouse handlers
// therefore subtract Border() first, and Paint translates its painter. With Border() at 1, a 100 x
// 16 widget yields 98 x 14; a tiny widget yields 0, never a negative size.
TRect TArrowBar::BarClientRect() const {
  const int b = 2 * Border();
  return TRect{0, 0, std::max(0, width() - b), std::max(0, height() - b)};
}

int TArrowBar::ClientLength() const {
  TRect c = BarClientRect();
  return kind_ == sbHorizontal ? c.Width() : c.Height();
}

// A buttonSize_ of 0 means automatic: as long as the bar is thick, but at most 32. Two buttons may
// not take more than the bar has, so with a thickness of 16 a bar of length 100 gets 16, while one
// of length 30 gets 15. A result of 1 or less becomes 0, which the other methods read as no
// buttons.
int TArrowBar::GetButtonSize() const {
  if (!showArrows_) return 0;
  TRect c = BarClientRect();
  const int across = kind_ == sbHorizontal ? c.Height() : c.Width();
  const int len = ClientLength();
  int b = buttonSize_ != 0 ? buttonSize_ : std::min(across, 32);
  int result = 2 * b < len ? b : len / 2;
  if (style_ == rbsMac) --result;
  return result <= 1 ? 0 : result;
}

TRect TArrowBar::GetTrackBoundary() const {
  TRect r = BarClientRect();
  const int b = GetButtonSize();
  if (kind_ == sbHorizontal) {
    r.Left += b;
    r.Right -= b;
  } else {
    r.Top += b;
    r.Bottom -= b;
  }
  return r;
}

int TArrowBar::TrackLength() const {
  TRect t = GetTrackBoundary();
  return kind_ == sbHorizontal ? t.Width() : t.Height();
}

// Buttons are tested first, then the handle, then the track on either side of it. Right and bottom
// limits are exclusive, so neighbouring zones do not overlap.
int TArrowBar::GetZone(int x, int y) const {
  const TRect c = BarClientRect();
  if (x < c.Left || x >= c.Right || y < c.Top || y >= c.Bottom) return zNone;
  const int b = GetButtonSize();
  const int along = Along(x, y), len = ClientLength();
  if (b > 0 && along < b) return zBtnPrev;
  if (b > 0 && along >= len - b) return zBtnNext;
  const TRect h = GetHandleRect();
  if (!Empty(h) && x >= h.Left && x < h.Right && y >= h.Top && y < h.Bottom) return zHandle;
  const int hs = Along(h.Left, h.Top), he = Along(h.Right, h.Bottom);
  // The tests against 0 and len - 1 matter only without buttons: they leave the outermost pixel at
  // each end of the bar out of the track.
  if (along > 0 && along < hs) return zTrackPrev;
  if (along >= he && along < len - 1) return zTrackNext;
  return zNone;
}

TRect TArrowBar::GetZoneRect(int zone) const {
  const TRect c = BarClientRect();
  const int b = GetButtonSize();
  const bool horz = kind_ == sbHorizontal;
  switch (zone) {
    case zBtnPrev:
      return horz ? TRect{c.Left, c.Top, c.Left + b, c.Bottom}
                  : TRect{c.Left, c.Top, c.Right, c.Top + b};
    case zBtnNext:
      return horz ? TRect{c.Right - b, c.Top, c.Right, c.Bottom}
                  : TRect{c.Left, c.Bottom - b, c.Right, c.Bottom};
    case zTrackPrev:
    case zHandle:
    case zTrackNext: {
      const TRect t = GetTrackBoundary();
      TRect h = DrawsEnabled() ? GetHandleRect() : TRect{};
      if (Empty(h)) {
        // Without a handle to draw, one of zero length in the middle stands in, so the two track
        // parts meet there and still cover the track. A track from 16 to 84 is split at 50.
        const int cx = (t.Left + t.Right) / 2, cy = (t.Top + t.Bottom) / 2;
        h = horz ? TRect{cx, t.Top, cx, t.Bottom} : TRect{t.Left, cy, t.Right, cy};
      }
      if (zone == zHandle) return h;
      if (zone == zTrackPrev)
        return horz ? TRect{t.Left, t.Top, h.Left, t.Bottom} : TRect{t.Left, t.Top, t.Right, h.Top};
      return horz ? TRect{h.Right, t.Top, t.Right, t.Bottom}
                  : TRect{t.Left, h.Bottom, t.Right, t.Bottom};
    }
    default:
      return TRect{};
  }
}

namespace {

// The default look's parts go to the style too, which may draw them over.
void OfferPart(QPainter& p, const QWidget* bar, TRect r,
               platform::TStyleOptionScrollBarPart::TPart part, int direction, bool pushed,
               bool enabled, bool hot) {
  platform::TStyleOptionScrollBarPart o;
  o.initFrom(bar);
  o.rect = QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  o.Part = part;
  // Drops the state flags that initFrom took from the widget, so that only those set below reach
  // the style.
  o.state = QStyle::State_None;
  if (direction == drLeft || direction == drRight) o.state |= QStyle::State_Horizontal;
  if (enabled) o.state |= QStyle::State_Enabled;
  if (pushed) o.state |= QStyle::State_Sunken;
  if (hot) o.state |= QStyle::State_MouseOver;
  bar->style()->drawPrimitive(platform::PE_ScrollBarPart, &o, &p, bar);
}

}  // namespace

void TArrowBar::Paint() {
  QPainter* pp = Canvas().Painter();
  if (!pp) return;
  QPainter& p = *pp;
  p.save();
  if (borderStyle_ == bsSingle) {
    // The sunken outer edge of the one-pixel border.
    TRect r{0, 0, width(), height()};
    Frame3D(p, r, clBtnShadow, clBtnHighlight, false);
    // Moves the drawing into the coordinates of BarClientRect, in which the zone rectangles are
    // given.
    p.translate(1, 1);
  }
  const bool horz = kind_ == sbHorizontal;
  const bool enabled = DrawsEnabled();
  if (showArrows_) {
    DrawButton(p, GetZoneRect(zBtnPrev), horz ? drLeft : drUp, pressedZone_ == zBtnPrev, enabled,
               hoverZone_ == zBtnPrev);
    DrawButton(p, GetZoneRect(zBtnNext), horz ? drRight : drDown, pressedZone_ == zBtnNext, enabled,
               hoverZone_ == zBtnNext);
  }
  // A disabled bar shows no handle; GetZoneRect splits its track in the middle to match.
  const TRect handle = enabled ? GetHandleRect() : TRect{};
  DrawTrack(p, GetZoneRect(zTrackPrev), horz ? drLeft : drUp, pressedZone_ == zTrackPrev, enabled,
            hoverZone_ == zTrackPrev);
  DrawTrack(p, GetZoneRect(zTrackNext), horz ? drRight : drDown, pressedZone_ == zTrackNext,
            enabled, hoverZone_ == zTrackNext);
  if (!Empty(handle)) DrawHandle(p, handle, horz, pressedZone_ == zHandle, hoverZone_ == zHandle);
  p.restore();
}

void TArrowBar::DrawButton(QPainter& p, TRect r, int direction, bool pushed, bool enabled,
                           bool hot) {
  if (Empty(r)) return;
  if (style_ == rbsDefault) {
    // The full rectangle is kept because a pushed button shifts r, while the style must be offered
    // the whole part.
    const TRect whole = r;
    // The platform offers no themes: the classic frame-control look.
    if (pushed) {
      Fill(p, r, platform::clBtnFace);
      TRect f = r;
      Frame3D(p, f, clBtnShadow, clBtnShadow, false);
      r = Offset(r, 1, 1);
    } else {
      RaisedEdge(p, r, true);
    }
    if (enabled) {
      ArrowGlyph(p, r, direction, platform::clBlack);
    } else {
      // The light copy goes one pixel down and right and the dark one over it, which gives the
      // engraved look of a disabled arrow.
      ArrowGlyph(p, Offset(r, 1, 1), direction, clBtnHighlight);
      ArrowGlyph(p, r, direction, clBtnShadow);
    }
    using P = platform::TStyleOptionScrollBarPart;
    OfferPart(p, this, whole,
              direction == drLeft || direction == drUp ? P::FirstArrow : P::SecondArrow, direction,
              pushed, enabled, hot);
    return;
  }
  const int edges = OuterEdges(direction);
  if (enabled) {
    EdgeLines(p, r, edges, borderColor_);
    if (pushed) {
      Fill(p, r, buttonColor_);
      // Taking 2 off the left and top moves the centre by 1, so the arrow shifts one pixel down
      // and right. The box stays as large as the one Frame3D leaves for a raised button, so the
      // arrow keeps its size.
      r = TRect{r.Left + 2, r.Top + 2, r.Right, r.Bottom};
    } else {
      Frame3D(p, r, highLightColor_, shadowColor_, true);
      Fill(p, r, buttonColor_);
    }
    ArrowGlyph(p, r, direction, borderColor_);
  } else {
    EdgeLines(p, r, edges, shadowColor_);
    Fill(p, r, buttonColor_);
    // Shrinks the box as Frame3D does for an enabled button, so the arrow does not change size
    // when the bar is disabled.
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    ArrowGlyph(p, Offset(r, 1, 1), direction, highLightColor_);
    ArrowGlyph(p, r, direction, shadowColor_);
  }
}

void TArrowBar::DrawTrack(QPainter& p, TRect r, int direction, bool pushed, bool enabled,
                          bool hot) {
  if (Empty(r)) return;
  if (style_ == rbsDefault) {
    if (pushed)
      Fill(p, r, clWindowFrame);
    else
      DitherFill(p, r, clBtnHighlight, color_);
    OfferPart(p, this, r, platform::TStyleOptionScrollBarPart::Track, direction, pushed, enabled,
              hot);
    return;
  }
  EdgeLines(p, r, OuterEdges(direction), DrawsEnabled() ? borderColor_ : shadowColor_);
  if (pushed) {
    Fill(p, r, borderColor_);
  } else if (!Empty(r)) {
    if (enabled) {
      // Highlight and track colour are mixed about evenly and then tinted with 32 parts of the
      // border colour. The line runs along the top and left inner sides, except on the side facing
      // the handle: the right part gets only its top, the lower part only its left.
      const TColor line = MixColors(borderColor_, MixColors(highLightColor_, color_, 127), 32);
      switch (direction) {
        case drLeft:
        case drUp:
          EdgeLines(p, r, eTop | eLeft, line);
          break;
        case drRight:
          EdgeLines(p, r, eTop, line);
          break;
        default:
          EdgeLines(p, r, eLeft, line);
          break;
      }
      if (backgnd_ == bgPattern)
        DitherFill(p, r, highLightColor_, color_);
      else
        Fill(p, r, color_);
    } else {
      Fill(p, r, buttonColor_);
    }
  }
}

void TArrowBar::DrawHandle(QPainter& p, TRect r, bool horizontal, bool pushed, bool hot) {
  if (Empty(r)) return;
  if (style_ == rbsDefault) {
    RaisedEdge(p, r, true);
    OfferPart(p, this, r, platform::TStyleOptionScrollBarPart::Thumb, horizontal ? drLeft : drUp,
              pushed, true, hot);
    return;
  }
  EdgeLines(p, r, eAll, borderColor_);
  if (pushed)
    Frame3D(p, r, Lighten(handleColor_, -24), handleColor_, true);
  else
    Frame3D(p, r, Lighten(handleColor_, 24), MixColors(borderColor_, handleColor_, 96), true);
  Fill(p, r, handleColor_);
  if (!showHandleGrip_) return;
  if (pushed) r = Offset(r, 1, 1);
  const int start = horizontal ? r.Left : r.Top, end = horizontal ? r.Right : r.Bottom;
  // The grip is a row of ridges 2 pixels wide with 1 pixel between them. In a handle whose inside
  // runs from 20 to 40 the middle is 30, and the ridges start at 25, 28, 31 and 34. With 10 pixels
  // or fewer only the two middle ones, at c - 2 and c + 1, are drawn.
  const int c = (start + end) / 2;
  const bool four = end - start > 10;
  const TColor light = Lighten(handleColor_, 24), dark = Lighten(handleColor_, -24);
  for (int i = four ? 0 : 1; i < (four ? 4 : 3); ++i) {
    const int at = c - 5 + 3 * i;
    TRect ridge = horizontal ? TRect{at, r.Top + 1, at + 2, r.Bottom - 1}
                             : TRect{r.Left + 1, at, r.Right - 1, at + 2};
    // At a width of 2 the frame is all there is: one light line beside one dark line.
    Frame3D(p, ridge, light, dark, false);
  }
}

// OnChange reports a change from either source; OnUserChange follows only while a UserChange guard
// is alive.
void TArrowBar::NotifyChange() {
  if (OnChange) OnChange(this);
  if (userChanging_ && OnUserChange) OnUserChange(this);
}

void TArrowBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  x -= Border();
  y -= Border();
  cursorPos_ = TPoint{x, y};
  platform::TCustomControl::MouseDown(button, shift, x, y);
  if (button != platform::mbLeft) return;
  // Zone and press point must both be set before StartDragTracking, which runs a first TimerTick
  // at once and acts on the pressed zone.
  pressedZone_ = GetZone(x, y);
  Invalidate();
  pressPoint_ = TPoint{x, y};
  StartDragTracking();
}

void TArrowBar::MouseMove(TShiftState shift, int x, int y) {
  x -= Border();
  y -= Border();
  cursorPos_ = TPoint{x, y};
  platform::TCustomControl::MouseMove(shift, x, y);
  // The hover zone is frozen while a zone is pressed, so dragging across the bar does not light up
  // other parts.
  if (pressedZone_ == zNone && DrawsEnabled()) {
    const int z = GetZone(x, y);
    if (z != hoverZone_) {
      hoverZone_ = z;
      if (z != zNone) StartHotTracking();
      Invalidate();
    }
  }
}

void TArrowBar::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  x -= Border();
  y -= Border();
  cursorPos_ = TPoint{x, y};
  platform::TCustomControl::MouseUp(button, shift, x, y);
  // Release of a button ends the press whichever button it was.
  pressedZone_ = zNone;
  Invalidate();
  StopDragTracking();
}

void TArrowBar::leaveEvent(QEvent* e) {
  platform::TCustomControl::leaveEvent(e);
  MouseLeft();
}

void TArrowBar::changeEvent(QEvent* e) {
  platform::TCustomControl::changeEvent(e);
  // Enabled and disabled bars are drawn differently, so the switch needs a repaint.
  if (e->type() == QEvent::EnabledChange) Invalidate();
}

void TArrowBar::MouseLeft() {
  StopTimer();
}

// The first step happens at once, the second after 600, later ones every 100. Phase 2 during the
// direct call keeps the base tick from touching the interval; with phase 1 set already, it would
// cut the first wait to 100.
void TArrowBar::StartDragTracking() {
  timer_->SetInterval(600);
  repeatPhase_ = 2;
  TimerTick();
  repeatPhase_ = 1;
  timer_->SetEnabled(true);
}

// Phase 3 moves nothing; its ticks only look whether the pointer has gone.
void TArrowBar::StartHotTracking() {
  timer_->SetInterval(150);
  repeatPhase_ = 3;
  timer_->SetEnabled(true);
}

void TArrowBar::StopTimer() {
  timer_->SetEnabled(false);
  hoverZone_ = zNone;
  Invalidate();
}

void TArrowBar::TimerTick() {
  // The first tick after the long wait switches to the fast repeat; phase 2 then leaves the
  // interval alone.
  if (repeatPhase_ == 1) {
    timer_->SetInterval(100);
    repeatPhase_ = 2;
  } else if (repeatPhase_ == 3) {
    const TRect c = BarClientRect();
    // This is the position of the last mouse event, not a fresh reading of the pointer.
    const TPoint p = cursorPos_;
    if (p.X < c.Left || p.X >= c.Right || p.Y < c.Top || p.Y >= c.Bottom) {
      StopTimer();
      Invalidate();
    }
  }
}

namespace {

// The zone under the last cursor position clamped into the client area.
int ZoneUnderClampedCursor(const TArrowBar& bar, TPoint p) {
  // Clamping lets a held track press go on while the pointer strays off the bar. The inner
  // std::max keeps the upper limit from falling below the lower one in an empty area, as
  // std::clamp requires.
  const TRect c = bar.BarClientRect();
  p.X = std::clamp(p.X, c.Left, std::max(c.Left, c.Right - 1));
  p.Y = std::clamp(p.Y, c.Top, std::max(c.Top, c.Bottom - 1));
  return bar.GetZone(p.X, p.Y);
}

// Raises the flag for one scope and lowers it again even if a handler throws. It sets false rather
// than the earlier value, so guards on the same flag must not be nested.
struct UserChange {
  explicit UserChange(bool& flag) : flag_(flag) { flag_ = true; }
  ~UserChange() { flag_ = false; }
  bool& flag_;
};

}  // namespace

// ---- TCustomRangeBar ----------------------------------------------------------------

TCustomRangeBar::TCustomRangeBar(QWidget* parent) : TArrowBar(parent) {
  UpdateEffectiveWindow();
}

// A window_ of 0 or less stands for the widget's own length along the bar.
void TCustomRangeBar::UpdateEffectiveWindow() {
  effectiveWindow_ = window_ > 0 ? window_ : (Kind() == sbVertical ? height() : width());
}

// Content that fits into the window leaves nothing to scroll, so the bar is drawn as disabled.
bool TCustomRangeBar::DrawsEnabled() const {
  return TArrowBar::DrawsEnabled() && effectiveWindow_ < range_;
}

// The handle takes the share of the track that the window takes of the range. With l = 200, range
// 400 and window 100 it is 50 long, and position 300 puts it at 150, ending exactly at the track's
// end. A track of 17 or less has no room for a handle.
TRect TCustomRangeBar::GetHandleRect() const {
  const TRect t = GetTrackBoundary();
  const bool horz = Kind() == sbHorizontal;
  const int l = horz ? t.Width() : t.Height();
  if (l <= 17) return TRect{};
  int offset = 0, s = l;
  if (effectiveWindow_ < range_) {
    s = RoundEven(double(l) * effectiveWindow_ / range_);
    // Too small a handle is set to 17, and the position is spread over the remaining l - 17
    // instead. With l = 68, range 1000 and window 100 the share is about 7, so 17 is used; the
    // last position, 900, gives offset 51 and ends at 68.
    if (s <= 16) {
      s = 17;
      offset = RoundEven(double(l - 17) * position_ / (range_ - effectiveWindow_));
    } else {
      offset = RoundEven(double(position_) * l / range_);
    }
  }
  return horz ? TRect{t.Left + offset, t.Top, t.Left + offset + s, t.Bottom}
              : TRect{t.Left, t.Top + offset, t.Right, t.Top + offset + s};
}

// The order matters: when the window exceeds the range the upper limit is negative, and the second
// line brings the position back to 0.
void TCustomRangeBar::AdjustPosition() {
  position_ = std::min(position_, float(range_ - effectiveWindow_));
  position_ = std::max(position_, 0.0f);
}

void TCustomRangeBar::SetPosition(float value) {
  if (value == position_) return;
  const float old = position_;
  position_ = value;
  AdjustPosition();
  // Compared after clamping, so a request beyond a limit already reached neither repaints nor
  // notifies. TimerTick relies on the unchanged value to see that the end is reached.
  if (position_ != old) {
    Invalidate();
    NotifyChange();
  }
}

void TCustomRangeBar::SetParams(int newRange, int newWindow) {
  newRange = std::max(newRange, 0);
  newWindow = std::max(newWindow, 0);
  if (newRange == range_ && newWindow == effectiveWindow_) return;
  const int oldRange = range_, oldWindow = effectiveWindow_;
  range_ = newRange;
  window_ = newWindow;
  UpdateEffectiveWindow();
  if (centered_ && effectiveWindow_ < range_) {
    // c is the fraction of the range at the middle of the window, and it is kept in the new range.
    // Range 100, window 20 and position 40 give 0.5; with range 200 the position becomes 100 - 10
    // = 90. If nothing could be scrolled before, the view starts in the middle.
    const double c =
        (oldWindow < oldRange && oldRange != 0) ? (oldWindow * 0.5 + position_) / oldRange : 0.5;
    position_ = float(range_ * c - effectiveWindow_ * 0.5);
  }
  // The position is set here without SetPosition, so no change event is raised.
  AdjustPosition();
  Invalidate();
}

void TCustomRangeBar::Resize() {
  if (centered_) {
    const int oldWindow = effectiveWindow_;
    UpdateEffectiveWindow();
    if (effectiveWindow_ < range_) {
      // Keeps the middle as SetParams does, here for a changed window: range 400, window 100 and
      // position 100 give 0.375, and a window of 200 then moves the position to 150 - 100 = 50.
      const double c =
          (oldWindow < range_ && range_ != 0) ? (oldWindow * 0.5 + position_) / range_ : 0.5;
      position_ = float(range_ * c - effectiveWindow_ * 0.5);
    }
  }
  AdjustPosition();
  TArrowBar::Resize();
}

void TCustomRangeBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (effectiveWindow_ >= range_) {
    pressedZone_ = zNone;
    return;
  }
  TArrowBar::MouseDown(button, shift, x, y);
  if (pressedZone_ == zHandle) {
    // A handle follows the mouse moves, so the repeat begun by the base is ended. The start
    // position is kept because each move is measured from it.
    StopDragTracking();
    dragStartPosition_ = position_;
  }
}

void TCustomRangeBar::MouseMove(TShiftState shift, int x, int y) {
  TArrowBar::MouseMove(shift, x, y);
  if (pressedZone_ != zHandle || range_ <= effectiveWindow_) return;
  const TPoint c = CursorPos();
  const int d = Kind() == sbHorizontal ? c.X - pressPoint_.X : c.Y - pressPoint_.Y;
  int t = ClientLength() - 2 * GetButtonSize();
  if (BorderStyle() == bsSingle) t -= 2;
  if (t <= 0) return;
  float change;
  // Pixels are turned into units by the same two cases as in GetHandleRect. A handle of natural
  // size moves range_ * d / t, so 10 pixels on a track of 200 with range 400 make 20. A handle
  // held at 17 has t - 17 pixels for range_ - effectiveWindow_.
  if (RoundEven(double(effectiveWindow_) * t / range_) > 16)
    change = float(double(range_) * d / t);
  else  // a bar too short for the minimum handle does not move by dragging
    change = t > 17 ? float(RoundEven(double(d) * (range_ - effectiveWindow_) / (t - 17))) : 0.0f;
  UserChange u(userChanging_);
  // Counting from the start of the drag keeps rounding from adding up, and bringing the pointer
  // back restores the old position.
  SetPosition(dragStartPosition_ + change);
}

void TCustomRangeBar::TimerTick() {
  TArrowBar::TimerTick();
  UserChange u(userChanging_);
  const float old = position_;
  switch (pressedZone_) {
    case zBtnPrev:
      SetPosition(position_ - increment_);
      // An unchanged position means the limit is reached, so the repeat ends.
      if (position_ == old) StopDragTracking();
      break;
    case zBtnNext:
      SetPosition(position_ + increment_);
      if (position_ == old) StopDragTracking();
      break;
    case zTrackPrev: {
      // Paging goes on only while the pointer is still on the pressed side; once the handle has
      // come under it, the zone differs and the position rests.
      int z = ZoneUnderClampedCursor(*this, CursorPos());
      if (z == zBtnPrev || z == zTrackPrev) SetPosition(position_ - effectiveWindow_);
      break;
    }
    case zTrackNext: {
      int z = ZoneUnderClampedCursor(*this, CursorPos());
      if (z == zTrackNext || z == zBtnNext) SetPosition(position_ + effectiveWindow_);
      break;
    }
    default:
      break;
  }
}

bool TCustomRangeBar::MouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
  // A delta of 120 moves by one increment_, and smaller deltas move by fractions, which the float
  // position can hold.
  if (!TArrowBar::MouseWheel(shift, wheelDelta, mousePos))
    SetPosition(position_ + float(wheelDelta) * increment_ / 120.0f);
  return true;
}

// ---- TCustomGaugeBar ----------------------------------------------------------------

TCustomGaugeBar::TCustomGaugeBar(QWidget* parent) : TArrowBar(parent) {
  // A click gives the bar the focus, and with it the wheel (see MouseWheel).
  setFocusPolicy(Qt::ClickFocus);
}

// 0 selects an automatic size, which GetHandleSize takes from the thickness of the bar.
void TCustomGaugeBar::SetHandleSize(int v) {
  v = std::max(v, 0);
  if (v == handleSize_) return;
  handleSize_ = v;
  Invalidate();
}

void TCustomGaugeBar::SetMax(int v) {
  // Keeps the maximum above the minimum: with min_ at 0 a request for -5 becomes 1. While loading,
  // values are taken as they come, since the other bound may not have been read yet.
  if (!Loading() && v <= min_) v = min_ + 1;
  if (v == max_) return;
  max_ = v;
  AdjustPosition();
  Invalidate();
}

void TCustomGaugeBar::SetMin(int v) {
  // The same rule from the other side: the minimum ends up at least one below the maximum.
  if (!Loading() && v >= max_) v = max_ - 1;
  if (v == min_) return;
  min_ = v;
  AdjustPosition();
  Invalidate();
}

void TCustomGaugeBar::SetPosition(int v) {
  // While loading Min may lie above Max; the lower bound then wins.
  v = std::max(std::min(v, max_), min_);
  if (v == position_) return;
  position_ = v;
  Invalidate();
  NotifyChange();
}

// Goes through SetPosition, so a bound that pushes the position also raises the change event,
// unlike in TCustomRangeBar.
void TCustomGaugeBar::AdjustPosition() {
  if (position_ < min_)
    SetPosition(min_);
  else if (position_ > max_)
    SetPosition(max_);
}

int TCustomGaugeBar::GetHandleSize() const {
  const TRect c = BarClientRect();
  const int h = handleSize_ != 0 ? handleSize_ : (Kind() == sbHorizontal ? c.Height() : c.Width());
  const int l = TrackLength();
  // Leaves at least one pixel to move in: a handle of 16 on a track of 12 becomes 11. An empty
  // track gives 0.
  return std::max(l - h > 0 ? h : l - 1, 0);
}

TRect TCustomGaugeBar::GetHandleRect() const {
  const TRect t = GetTrackBoundary();
  const int h = GetHandleSize();
  const int l = TrackLength();
  const int span = max_ - min_;
  // The position's share of the span is applied to the free length l - h. On a track from 16 to 84
  // with a handle of 16, position 25 of 0 to 100 gives 52 * 25 / 100 = 13 and a start of 29. Equal
  // bounds put the handle at the start instead of dividing by zero.
  const int start = (Kind() == sbHorizontal ? t.Left : t.Top) +
                    (span != 0 ? RoundEven(double(l - h) * (position_ - min_) / span) : 0);
  return Kind() == sbHorizontal ? TRect{start, t.Top, start + h, t.Bottom}
                                : TRect{t.Left, start, t.Right, start + h};
}

void TCustomGaugeBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TArrowBar::MouseDown(button, shift, x, y);
  if (pressedZone_ == zHandle) {
    StopDragTracking();
    dragStartPosition_ = float(position_);
  }
}

void TCustomGaugeBar::MouseMove(TShiftState shift, int x, int y) {
  TArrowBar::MouseMove(shift, x, y);
  if (pressedZone_ != zHandle) return;
  const TPoint c = CursorPos();
  const int d = Kind() == sbHorizontal ? c.X - pressPoint_.X : c.Y - pressPoint_.Y;
  const int free = TrackLength() - GetHandleSize();
  if (free <= 0) return;  // no room to move the handle in
  UserChange u(userChanging_);
  // The inverse of GetHandleRect: with 52 free pixels and a span of 100, a drag of 13 adds 25.
  // SetPosition clamps what goes beyond the bounds.
  SetPosition(RoundEven(dragStartPosition_ + double(max_ - min_) * d / free));
}

// Works like the tick of TCustomRangeBar, with smallChange_ for the buttons and largeChange_ for
// paging.
void TCustomGaugeBar::TimerTick() {
  TArrowBar::TimerTick();
  UserChange u(userChanging_);
  const int old = position_;
  switch (pressedZone_) {
    case zBtnPrev:
      SetPosition(position_ - smallChange_);
      if (position_ == old) StopDragTracking();
      break;
    case zBtnNext:
      SetPosition(position_ + smallChange_);
      if (position_ == old) StopDragTracking();
      break;
    case zTrackPrev: {
      int z = ZoneUnderClampedCursor(*this, CursorPos());
      if (z == zBtnPrev || z == zTrackPrev) SetPosition(position_ - largeChange_);
      break;
    }
    case zTrackNext: {
      int z = ZoneUnderClampedCursor(*this, CursorPos());
      if (z == zTrackNext || z == zBtnNext) SetPosition(position_ + largeChange_);
      break;
    }
    default:
      break;
  }
}

bool TCustomGaugeBar::MouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
  // The wheel belongs to the control with the focus: a bar the pointer only
  // passes over while the page is scrolled leaves the turn to the page.
  if (!hasFocus()) return false;
  // Multiplying before the division keeps parts of a notch: a delta of 60 with smallChange_ 4
  // moves by 2.
  if (!TArrowBar::MouseWheel(shift, wheelDelta, mousePos))
    SetPosition(position_ + wheelDelta * smallChange_ / 120);
  return true;
}

}  // namespace bm32
