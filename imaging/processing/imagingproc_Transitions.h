#pragma once
// Animated transitions between two pictures on a view: every timer tick
// composes one frame from the picture shown before and the one to show next,
// and shows it on the view's canvas until the duration has passed.

#include <cstdint>
#include <functional>
#include <memory>
#include <random>

#include "platform/ExtCtrls.h"
#include "platform/Graphics.h"

namespace imaging {

class TIEBitmap;

enum TIETransitionType : uint8_t {
  iettNone,
  iettCrossDissolve,
  iettFadeOut,
  iettFadeIn,
  iettFadeOutIn,
  iettLeftRight1,
  iettLeftRight2,
  iettRightLeft1,
  iettRightLeft2,
  iettUpDown1,
  iettUpDown2,
  iettDownUp1,
  iettDownUp2,
  iettFromUpLeft,
  iettFromUpRight,
  iettFromBottomLeft,
  iettFromBottomRight,
  iettMoveLeftRight1,
  iettMoveLeftRight2,
  iettMoveRightLeft1,
  iettMoveRightLeft2,
  iettMoveUpDown1,
  iettMoveUpDown2,
  iettMoveDownUp1,
  iettMoveDownUp2,
  iettRandomPoints,
  iettRandomBoxes,
  iettCenter1,
  iettCenter2,
  iettCenterZoom1,
  iettCenterZoom2,
  iettExpandFromLeft,
  iettExpandFromRight,
  iettExpandFromTop,
  iettExpandFromBottom,
  iettExpandFromTopLeft,
  iettExpandFromTopRight,
  iettExpandFromBottomLeft,
  iettExpandFromBottomRight,
  iettExpandInFromLeft,
  iettExpandInFromRight,
  iettExpandInFromTop,
  iettExpandInFromBottom,
  iettExpandInToVerticalCenter,
  iettExpandInToHorizon,
  iettExpandInFromSides,
  iettExpandInFromTopAndBottom,
  iettExpandOutFromHorizon,
  iettExpandOutFromVerticalCenter,
  iettWipeFromTopLeft,
  iettWipeFromTopRight,
  iettWipeFromBottomLeft,
  iettWipeFromBottomRight,
  iettWipeInFromTopAndBottom,
  iettWipeFromHorizon,
  iettWipeInFromSides,
  iettWipeOutFromVerticalCenter,
  iettBuildUpFromLeft,
  iettBuildUpFromRight,
  iettBuildUpFromTop,
  iettBuildUpFromBottom,
  iettUnrollFromLeft,
  iettUnrollFromRight,
  iettUnrollFromTop,
  iettUnrollFromBottom,
  iettSlideInFromLeft,
  iettSlideInFromRight,
  iettSlideInFromTop,
  iettSlideInFromBottom,
  iettShrinkToTopLeft,
  iettShrinkToTopRight,
  iettShrinkToBottomLeft,
  iettShrinkToBottomRight,
  iettShrinkToCenter,
  iettQuartersWipeInToCenter,
  iettQuartersExpandToCenter,
  iettQuartersSlideInToCenter,
  iettCurvedWipeFromLeft,
  iettCurvedWipeFromRight,
  iettCurvedWipeFromTop,
  iettCurvedWipeFromBottom,
  iettCurvedWipeFromTopLeft,
  iettCurvedWipeFromTopRight,
  iettCurvedWipeFromBottomLeft,
  iettCurvedWipeFromBottomRight,
  iettBarsInFromLeft,
  iettBarsInFromRight,
  iettBarsFromTop,
  iettBarsFromBottom,
  iettBarsLeftThenRight,
  iettBarsRightThenLeft,
  iettBarsTopThenBottom,
  iettBarsBottomThenTop,
  iettBarsFrombothSides,
  iettBarsFromTopAndBottom,
  iettShreddedFromLeft,
  iettShreddedFromRight,
  iettShreddedFromTop,
  iettShreddedFromBottom,
  iettShreddedFromTopAndLeft,
  iettShreddedFromTopAndRight,
  iettShreddedFromBottomAndLeft,
  iettShreddedFromBottomAndRight,
  iettShreddedFromHorizonAndLeft,
  iettShreddedFromHorizonAndRight,
  iettShreddedFromTopAndVerticalCenter,
  iettShreddedFromBottomAndVerticalCenter,
  iettShreddedFromCenter,
  iettShreddedToCenter,
  iettShreddedInToHorizon,
  iettShreddedInToVerticalCenter,
  iettShreddedOutFromHorizon,
  iettShreddedOutFromVerticalCenter,
  iettExpandingRectangles,
  iettExpandingTriangles,
  iettExpandingCircles,
  iettExpandingDiamonds,
  iettCircularWipeFromCenter,
  iettCircularWipeToCenter,
  iettCrisscrossWipeFromTopLeft,
  iettCrisscrossWipeFromTopRight,
  iettCrisscrossWipeFromBottomLeft,
  iettCrisscrossWipeFromBottomRight,
  iettCrisscrossWipeBounceFromTopLeft,
  iettCrisscrossWipeBounceFromTopRight,
  iettCrisscrossWipeBounceFromBottomLeft,
  iettCrisscrossWipeBounceFromBottomRight,
  iettCrisscrossWipeFromLeftRightAndTop,
  iettCrisscrossWipeFromLeftRightAndBottom,
  iettCrisscrossWipeFromLeftTopAndBottom,
  iettCrisscrossWipeFromTopLeftRightAndBottom,
  iettCrisscrossWipeFromRightTopAndBottom,
  iettCrisscrossWipeFromBottomLeftTopRight,
  iettWipeDiagonalFromTopLeft,
  iettWipeDiagonalFromTopRight,
  iettWipeDiagonalFromBottomLeft,
  iettWipeDiagonalFromBottomRight,
  iettDiagonalSweepClockwise,
  iettDiagonalSweepCounterClockwise,
  iettSweepClockwise,
  iettSweepCounterClockwise,
  iettStarburstClockwiseFromCenter,
  iettStarburstCounterClockwiseFromCenter,
  iettRotationalRectangle,
  iettRotationalRectangleCounterClockwise,
  iettRotationalStar,
  iettRotationalStarCounterClockwise,
  iettSpeckledWipeFromLeft,
  iettSpeckledWipeFromRight,
  iettSpeckledWipeFromTop,
  iettSpeckledWipeFromBottom,
  iettPushLeftAndSlideOut,
  iettPushRightAndSlideOut,
  iettPushUpAndSlideOut,
  iettPushDownAndSlideOut,
  iettPushAndSqueezeLeft,
  iettPushAndSqueezeRight,
  iettPushAndSqueezeUp,
  iettPushAndSqueezeDown,
  iettHorizontalBlinds,
  iettVerticalBlinds,
  iettUnevenBlindsFromLeft,
  iettUnevenBlindsFromRight,
  iettUnevenBlindsFromTop,
  iettUnevenBlindsFromBottom,
  iettRectanglesFromTheLeft,
  iettRectanglesFromTheRight,
  iettRectanglesFromTheTop,
  iettRectanglesFromTheBottom,
  iettSpirallingRectangleClockwise,
  iettSpirallingRectangleCounterClockwise,
  iettArrowWipeFromLeft,
  iettArrowWipeFromRight,
  iettArrowWipeFromTop,
  iettArrowWipeFromBottom,
  iettHorizontalBowTieWipe,
  iettVerticalBowTieWipe,
  iettDiagonalCrossFromCenter,
  iettDiagonalCrossToCenter,
  iettZigzagWipeFromHorizon,
  iettZigzagWipeFromVerticalCenter,
  iettDiamondWipeFromCenter,
  iettDiamondWipeToCenter,
  iettDiagonalBoxWipe,
  iettTriangularWipeEffect,
  iettRandomBigBoxesEffect,
  iettPageFlipEffect,
  iettPageFlipEffect2,
  iettZigzagWipeToHorizon,
  iettZigzagWipeToVerticalCenter,
  iettRandomHearts,
  iettRandomStar5s,
  iettRandomStar6s,
  iettRandomExplosions,
  iettExpandingHearts,
  iettExpandingStar5,
  iettExpandingStar6,
  iettExpandingExplosions,
  iettExpandingLightningBolts,
  iettHeartWipeOut,
  iettHeartWipeIn,
  iettStar5WipeOut,
  iettStar5WipeIn,
  iettStar6WipeOut,
  iettStar6WipeIn,
  iettExplosionWipeOut,
  iettExplosionWipeIn,
  iettCrossWipeOut,
  iettCrossWipeIn,
  iettHeartWipeInAndOut,
  iettStar5WipeInAndOut,
  iettStar6WipeInAndOut,
  iettExplosionWipeInAndOut,
  iettPanZoom
};

// What the engine needs of the view it plays on.
class TIETransitionView {
 public:
  virtual ~TIETransitionView() = default;
  // The canvas frames are shown on, at its top-left corner; nullptr shows
  // nothing. Each frame is drawn with one call, so the canvas's OnChange
  // fires once a frame.
  virtual platform::TCanvas* GetControlCanvas() = 0;
  virtual platform::TColor Background() const = 0;
  // Clears Canvas (width x height) as the view's background.
  virtual void PaintBackgroundTo(platform::TCanvas& canvas, int width, int height);
  // The view's paint lock: a start takes one level, a stop gives it back
  // without repainting (and answers the count left).
  virtual void LockPaint() {}
  virtual int UnlockPaintNoUpdate() { return 0; }
  virtual void Update() {}
};

// Timing curves that map elapsed time to steps.
enum TIETransitionTiming : uint8_t { iettLinear, iettExponential, iettLogarithmic };

class TIETransitionEffects;
using TIETransitionStepEvent = std::function<void(TIETransitionView* Sender, int Step)>;
using TIEOnTransitionPaint =
    std::function<void(TIETransitionView* Sender, platform::TBitmap& Bitmap,
                       TIETransitionEffects& Transition, int Step)>;
using TIETransitionStopEvent = std::function<void(TIETransitionView* Sender)>;

// The display name of an effect ("" for iettNone).
const char* TransitionName(TIETransitionType Effect);
// Whether the engine can play Effect.
bool TransitionAvailable(TIETransitionType Effect);

class TIETransitionEffects {
 public:
  explicit TIETransitionEffects(TIETransitionView* View);
  ~TIETransitionEffects();
  TIETransitionEffects(const TIETransitionEffects&) = delete;
  TIETransitionEffects& operator=(const TIETransitionEffects&) = delete;

  // Starts a transition from Source to Target over the size of Source
  // (Target is stretched to it when it differs). Raises EInvalidArgument for
  // an effect that cannot be played, an empty picture or a duration below 1.
  void Start(const platform::TBitmap& Source, const platform::TBitmap& Target,
             TIETransitionType Effect, int Duration, TIETransitionTiming Timing = iettLinear,
             bool FinalRefresh = true);
  // Starts a zoom and pan over Picture from rectangle From to rectangle To
  // (in Picture's pixels), shown at Width x Height.
  void StartPanZoom(TIEBitmap& Picture, const platform::TRect& From, const platform::TRect& To,
                    int Width, int Height, int Duration, TIETransitionTiming Timing = iettLinear);
  void Stop();
  // One timer tick; the timer calls it, tests may too.
  void Tick();
  // Composes the frame of Step (0..1024) for the running effect.
  void PaintFrame(int Step);

  bool Running() const { return running_; }
  int Step() const { return step_; }
  int Ticks() const { return ticks_; }
  TIETransitionType Effect() const { return effect_; }
  platform::TBitmap& Frame() { return *frame_; }
  platform::TTimer& Timer() { return *timer_; }

  void SetOnTransitionPaint(TIEOnTransitionPaint Handler) {
    OnTransitionPaint_ = std::move(Handler);
  }
  const TIEOnTransitionPaint& OnTransitionPaint() const { return OnTransitionPaint_; }
  TIETransitionStopEvent OnTransitionStop;
  TIETransitionStepEvent OnTransitionStep;
  // Milliseconds since some fixed moment, wrapping; the system tick count.
  std::function<uint32_t()> Clock;

  // The step that Elapsed of Duration milliseconds gives by the curve,
  // within 0..1024 (tests read the curves through it).
  static int StepAt(uint32_t Elapsed, int Duration, TIETransitionTiming Timing, int Current);

 private:
  void Show(platform::TBitmap& bitmap);
  // Bg: the view's background, as an RGB colour.
  void PaintBasic(int s, platform::TColor bg);
  void PaintPanZoom(int s);

  std::unique_ptr<platform::TBitmap> source_, target_, frame_;
  TIEBitmap* panZoomPicture_ = nullptr;
  int width_ = 0, height_ = 0;
  bool running_ = false;
  TIETransitionView* view_;
  std::unique_ptr<platform::TTimer> timer_;
  int step_ = 0;
  int pointsDrawn_ = 0;
  TIETransitionType effect_ = iettNone;
  int duration_ = 1000;
  uint32_t startTime_ = 0;
  bool finalRefresh_ = false;
  platform::TRect panZoomStart_{}, panZoomEnd_{};
  TIETransitionTiming timing_ = iettLinear;
  TIEOnTransitionPaint OnTransitionPaint_;
  int ticks_ = 0;
  std::minstd_rand random_;
};

// Places a sw x sh picture centred in a bw x bh box, as large as fits.
void FitRect(int sw, int sh, int bw, int bh, int& x, int& y, int& w, int& h);

}  // namespace imaging
