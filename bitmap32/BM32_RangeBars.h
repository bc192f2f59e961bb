// Slider controls drawn entirely by themselves: the arrow bar base, a scroll
// bar over a floating-point position (range bar) and an integer slider
// between Min and Max (gauge bar), in the classic look or the flat style.
// Each can be placed on a Designer form (constructor taking the parent).
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>

#include "platform/Controls.h"
#include "platform/ExtCtrls.h"
#include "platform/Graphics.h"

// Turns mouse input into a position for bars that paint themselves. TArrowBar splits its client
// area into numbered zones and keeps the state the other classes build on: the pressed and hovered
// zone, the repeat timer and the last cursor position. The range bar and the gauge bar supply the
// handle rectangle and override the mouse, wheel and timer handlers to work on a position of their
// own. TArrowBarAccess stands apart and passes appearance settings on to one or two bars.
class QPainter;

namespace bm32 {

using platform::TColor;
using platform::TMouseButton;
using platform::TNotifyEvent;
using platform::TObject;
using platform::TPoint;
using platform::TRect;
using platform::TShiftState;

// System colours the bars use besides those the platform names.
constexpr TColor clScrollBar = static_cast<TColor>(0x80000000);
// The system colours share a set top bit, which keeps them apart from plain 24-bit RGB values.
// They differ only in the low byte.
constexpr TColor clWindowFrame = static_cast<TColor>(0x80000006);
constexpr TColor clBtnShadow = static_cast<TColor>(0x80000010);
constexpr TColor clGrayText = static_cast<TColor>(0x80000011);
constexpr TColor clBtnHighlight = static_cast<TColor>(0x80000014);
constexpr TColor cl3DDkShadow = static_cast<TColor>(0x80000015);
constexpr TColor cl3DLight = static_cast<TColor>(0x80000016);

enum TRBBackgnd { bgPattern, bgSolid };
enum TRBStyle { rbsDefault, rbsMac };
enum TScrollBarKind { sbHorizontal, sbVertical };
enum TBorderStyle { bsNone, bsSingle };
// 0 none, 1 first button, 2 track before the handle, 3 handle, 4 track after
// the handle, 5 second button.
enum TRBZone { zNone = 0, zBtnPrev = 1, zTrackPrev = 2, zHandle = 3, zTrackNext = 4, zBtnNext = 5 };
// Drawing directions.
enum TRBDirection { drLeft = 0, drUp = 1, drRight = 2, drDown = 3 };

// Holds the appearance, the zones and the mouse state, but no position. Code in this class that
// needs the handle asks the virtual GetHandleRect, so a new kind of bar has to override that along
// with the input handlers.
class TArrowBar : public platform::TCustomControl {
 public:
  explicit TArrowBar(QWidget* parent = nullptr);
  ~TArrowBar() override;

  TColor Color() const { return color_; }
  void SetColor(TColor c);
  TRBBackgnd Backgnd() const { return backgnd_; }
  void SetBackgnd(TRBBackgnd v);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle v);
  // Returns the setting as stored, which starts at 0. The layout group has its own GetButtonSize.
  int ButtonSize() const { return buttonSize_; }
  void SetButtonSize(int v);
  TColor HandleColor() const { return handleColor_; }
  void SetHandleColor(TColor v);
  TColor ButtonColor() const { return buttonColor_; }
  void SetButtonColor(TColor v);
  TColor HighLightColor() const { return highLightColor_; }
  void SetHighLightColor(TColor v);
  TColor ShadowColor() const { return shadowColor_; }
  void SetShadowColor(TColor v);
  TColor BorderColor() const { return borderColor_; }
  void SetBorderColor(TColor v);
  TScrollBarKind Kind() const { return kind_; }
  void SetKind(TScrollBarKind v);
  bool ShowArrows() const { return showArrows_; }
  void SetShowArrows(bool v);
  bool ShowHandleGrip() const { return showHandleGrip_; }
  void SetShowHandleGrip(bool v);
  TRBStyle Style() const { return style_; }
  void SetStyle(TRBStyle v);
  // While set (a form being read), Min and Max are stored as given.
  bool Loading() const { return loading_; }
  // Only flips the flag. Switching it off does not by itself look again at values stored in the
  // meantime.
  void SetLoading(bool v) { loading_ = v; }

  TNotifyEvent OnChange;
  TNotifyEvent OnUserChange;

  // -- layout, in client coordinates (inside the one-pixel border)
  TRect BarClientRect() const;
  int GetButtonSize() const;
  TRect GetTrackBoundary() const;
  // With no position there is no handle, so the base returns an empty rectangle. The range and
  // gauge bars override it with their own geometry.
  virtual TRect GetHandleRect() const { return TRect{}; }
  // Expects client coordinates: with a single border, a widget x of 10 is a client x of 9. The int
  // returned is a TRBZone number.
  int GetZone(int x, int y) const;
  TRect GetZoneRect(int zone) const;
  // Kept apart from Enabled so that a bar can choose its drawn state by more than the control's
  // own flag. The range bar overrides it, the gauge bar keeps this version.
  virtual bool DrawsEnabled() const { return Enabled(); }

  // -- state of the mouse and the repeat timer
  int PressedZone() const { return pressedZone_; }
  int HoverZone() const { return hoverZone_; }
  int RepeatPhase() const { return repeatPhase_; }
  // Reads through timer_ without a null check, as TimerInterval does, so the timer must exist
  // before either is called.
  bool TimerEnabled() const { return timer_->Enabled(); }
  unsigned TimerInterval() const { return timer_->Interval(); }
  // What the repeat timer does on each tick.
  virtual void TimerTick();

 protected:
  virtual void NotifyChange();
  virtual void DrawButton(QPainter& p, TRect r, int direction, bool pushed, bool enabled, bool hot);
  virtual void DrawHandle(QPainter& p, TRect r, bool horizontal, bool pushed, bool hot);
  virtual void DrawTrack(QPainter& p, TRect r, int direction, bool pushed, bool enabled, bool hot);
  virtual void MouseLeft();

  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void leaveEvent(QEvent* e) override;
  void changeEvent(QEvent* e) override;

  // Widget coordinates to client coordinates (the border lies outside).
  int Border() const { return borderStyle_ == bsSingle ? 1 : 0; }
  void StartDragTracking();
  void StartHotTracking();
  // Ending a drag does not end tracking: it goes back to hot tracking, so the hovered zone is
  // followed again once the button is up.
  void StopDragTracking() { StartHotTracking(); }
  void StopTimer();
  // The last mouse position seen, in client coordinates.
  TPoint CursorPos() const { return cursorPos_; }
  // Picks the coordinate on the bar's axis, so one piece of drag code serves both kinds. The point
  // (30, 5) gives 30 on a horizontal bar and 5 on a vertical one.
  int Along(int x, int y) const { return kind_ == sbHorizontal ? x : y; }
  // The length of the client area along the bar's axis.
  int ClientLength() const;
  int TrackLength() const;

  bool userChanging_ = false;
  TPoint pressPoint_{};
  // Protected, unlike hoverZone_, so that the mouse and timer overrides of the derived bars can
  // test and change it directly.
  int pressedZone_ = 0;

 private:
  // The five colours have no initial value here, unlike the settings around them, and depend on
  // the constructor for one.
  TColor color_;
  TRBBackgnd backgnd_ = bgPattern;
  TBorderStyle borderStyle_ = bsSingle;
  int buttonSize_ = 0;
  TColor handleColor_;
  TColor buttonColor_;
  TColor highLightColor_;
  TColor shadowColor_;
  TColor borderColor_;
  TScrollBarKind kind_ = sbHorizontal;
  bool showArrows_ = true;
  bool showHandleGrip_ = true;
  TRBStyle style_ = rbsDefault;
  bool loading_ = false;
  // Owned by the bar and destroyed with it.
  std::unique_ptr<platform::TTimer> timer_;
  int hoverZone_ = 0;
  int repeatPhase_ = 0;
  TPoint cursorPos_{};
};

// Scrolls a window over a range. Both lengths are integers while the position is a float, so it
// can rest between whole units.
class TCustomRangeBar : public TArrowBar {
 public:
  explicit TCustomRangeBar(QWidget* parent = nullptr);

  bool Centered() const { return centered_; }
  // Stores the flag only. The call itself neither moves the position nor repaints.
  void SetCentered(bool v) { centered_ = v; }
  // Returns the stored figure and calculates nothing, so it is only as fresh as the last update of
  // effectiveWindow_.
  int EffectiveWindow() const { return effectiveWindow_; }
  uint16_t Increment() const { return increment_; }
  // The 16-bit parameter limits the step to 0 to 65535. A larger int wraps on the way in, so 65536
  // arrives as 0.
  void SetIncrement(uint16_t v) { increment_ = v; }
  float Position() const { return position_; }
  void SetPosition(float value);
  int Range() const { return range_; }
  // Goes through SetParams with the window unchanged, as SetWindow does with the range. To change
  // both, call SetParams once and avoid a passing state with one new and one old value.
  void SetRange(int value) { SetParams(value, window_); }
  int Window() const { return window_; }
  void SetWindow(int value) { SetParams(range_, value); }
  void SetParams(int newRange, int newWindow);

  TRect GetHandleRect() const override;
  bool DrawsEnabled() const override;
  void TimerTick() override;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  bool MouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) override;
  void Resize() override;

 private:
  void AdjustPosition();
  void UpdateEffectiveWindow();
  bool centered_ = false;
  int effectiveWindow_ = 0;
  uint16_t increment_ = 8;
  float position_ = 0;
  int range_ = 0;
  int window_ = 0;
  // The position a drag began from, kept as a float like position_ so that no fraction is lost.
  float dragStartPosition_ = 0;
};

// Adds nothing but the inherited constructors, so changes in behaviour belong in TCustomRangeBar.
class TRangeBar : public TCustomRangeBar {
 public:
  using TCustomRangeBar::TCustomRangeBar;
};

// Works on an integer position and starts with the limits 0 and 100 and the position 0. Both step
// sizes are at least 1 at all times, by their initial values and by their setters.
class TCustomGaugeBar : public TArrowBar {
 public:
  explicit TCustomGaugeBar(QWidget* parent = nullptr);

  int HandleSize() const { return handleSize_; }
  void SetHandleSize(int v);
  int LargeChange() const { return largeChange_; }
  // Raises zero and negative steps to 1, so a step can neither stand still nor reverse direction:
  // -5 is stored as 1, 10 as 10.
  void SetLargeChange(int v) { largeChange_ = v <= 0 ? 1 : v; }
  int SmallChange() const { return smallChange_; }
  void SetSmallChange(int v) { smallChange_ = v <= 0 ? 1 : v; }
  int Max() const { return max_; }
  void SetMax(int v);
  int Min() const { return min_; }
  void SetMin(int v);
  int Position() const { return position_; }
  void SetPosition(int v);

  // Separate from HandleSize, which returns only the stored setting, 0 at first.
  int GetHandleSize() const;
  TRect GetHandleRect() const override;
  void TimerTick() override;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  bool MouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) override;

 private:
  void AdjustPosition();
  int handleSize_ = 0;
  int largeChange_ = 1;
  int max_ = 100;
  int min_ = 0;
  int position_ = 0;
  int smallChange_ = 1;
  float dragStartPosition_ = 0;
};

class TGaugeBar : public TCustomGaugeBar {
 public:
  using TCustomGaugeBar::TCustomGaugeBar;
};

// Forwards one set of appearance settings to a master bar and an optional
// slave bar; getters read the master.
class TArrowBarAccess : public TObject {
 public:
  TArrowBar* Master() const { return master_; }
  // Keeps the pointer without taking ownership and copies no settings to the bar. The same goes
  // for SetSlave, so a bar attached later takes on a setting only when that setting is next
  // assigned.
  void SetMaster(TArrowBar* b) { master_ = b; }
  TArrowBar* Slave() const { return slave_; }
  void SetSlave(TArrowBar* b) { slave_ = b; }

  // The getters read through master_ with no null check, so attach a master before calling one.
  // The setters can be called without it.
  TColor Color() const { return master_->Color(); }
  void SetColor(TColor v) { Both(&TArrowBar::SetColor, v); }
  TRBBackgnd Backgnd() const { return master_->Backgnd(); }
  void SetBackgnd(TRBBackgnd v) { Both(&TArrowBar::SetBackgnd, v); }
  int ButtonSize() const { return master_->ButtonSize(); }
  void SetButtonSize(int v) { Both(&TArrowBar::SetButtonSize, v); }
  TColor HandleColor() const { return master_->HandleColor(); }
  void SetHandleColor(TColor v) { Both(&TArrowBar::SetHandleColor, v); }
  TColor ButtonColor() const { return master_->ButtonColor(); }
  void SetButtonColor(TColor v) { Both(&TArrowBar::SetButtonColor, v); }
  TColor HighLightColor() const { return master_->HighLightColor(); }
  void SetHighLightColor(TColor v) { Both(&TArrowBar::SetHighLightColor, v); }
  TColor ShadowColor() const { return master_->ShadowColor(); }
  void SetShadowColor(TColor v) { Both(&TArrowBar::SetShadowColor, v); }
  TColor BorderColor() const { return master_->BorderColor(); }
  void SetBorderColor(TColor v) { Both(&TArrowBar::SetBorderColor, v); }
  bool ShowArrows() const { return master_->ShowArrows(); }
  void SetShowArrows(bool v) { Both(&TArrowBar::SetShowArrows, v); }
  bool ShowHandleGrip() const { return master_->ShowHandleGrip(); }
  void SetShowHandleGrip(bool v) { Both(&TArrowBar::SetShowHandleGrip, v); }
  TRBStyle Style() const { return master_->Style(); }
  void SetStyle(TRBStyle v) { Both(&TArrowBar::SetStyle, v); }

 private:
  // One helper serves colours, sizes, flags and enums because the setter comes in as a member
  // pointer and T follows its parameter.
  template <class T>
  void Both(void (TArrowBar::*set)(T), T v) {
    // The master is the condition for both calls: a slave on its own receives nothing.
    if (master_) {
      (master_->*set)(v);
      if (slave_) (slave_->*set)(v);
    }
  }
  // Neither bar is owned, so both must outlive this object or be detached with a null pointer.
  TArrowBar* master_ = nullptr;
  TArrowBar* slave_ = nullptr;
};

}  // namespace bm32
