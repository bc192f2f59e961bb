/*
 * Plays an animated change from one picture to another on a view, or a moving zoom over one
 * picture. Start and StartPanZoom size the working bitmaps, take the view's paint lock and enable
 * the timer. Tick then composes the frame of the current step, shows it and derives the next step
 * from the elapsed time. Steps run from 0 to 1024 and go to PaintBasic, PaintPanZoom or a painter
 * from the extra effects table. Several effects add to the frame left by the previous tick, so
 * step 0 must be painted first and steps must not go back.
 */
#include "imaging/processing/imagingproc_Transitions.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/iextratransitions.h"
#include "imaging/processing/iextratransitions_p.h"
#include "imaging/processing/imagingproc.h"
#include "platform/OneFill.h"
#include "platform/SysUtils.h"
#include "platform/System.h"

namespace imaging {

using platform::TBitmap;
using platform::TCanvas;
using platform::TRect;
using namespace transitions;

void TIETransitionView::PaintBackgroundTo(TCanvas& canvas, int width, int height) {
  canvas.Brush().SetColor(Background());
  canvas.Brush().SetStyle(platform::bsSolid);
  canvas.FillRect({0, 0, width, height});
}

const char* TransitionName(TIETransitionType Effect) {
  if (Effect == iettNone) return "";
  if (Effect == iettPanZoom) return "Pan Zoom";
  // The table has no entry for iettNone, so an effect's index is its enum value less one;
  // reordering the enum would shift the names and painters.
  return imaging::Effect(Effect - 1).Name;
}

bool TransitionAvailable(TIETransitionType Effect) {
  if (Effect == iettNone) return false;
  // Effects up to iettCenterZoom2 are drawn by PaintBasic and need no painter; the later ones
  // depend on their table entry having one.
  if (Effect <= iettCenterZoom2 || Effect == iettPanZoom) return true;
  return imaging::Effect(Effect - 1).Painter != nullptr;
}

TIETransitionEffects::TIETransitionEffects(TIETransitionView* View) : view_(View) {
  for (auto* b : {&source_, &target_, &frame_}) {
    *b = std::make_unique<TBitmap>();
    (*b)->SetPixelFormat(platform::pf24bit);
    (*b)->SetSize(1, 1);
  }
  // Kept as a replaceable function, so that a caller can drive the timing itself; Start reads it
  // for the start time and Tick for the elapsed time.
  Clock = [] { return platform::GetTickCount(); };
  timer_ = std::make_unique<platform::TTimer>();
  timer_->SetEnabled(false);
  timer_->SetInterval(1);
  timer_->OnTimer = [this](platform::TObject*) { Tick(); };
}

TIETransitionEffects::~TIETransitionEffects() {
  timer_->SetEnabled(false);
}

namespace {

void CopyScaled(const TBitmap& from, TBitmap& to) {
  if (from.Width() == to.Width() && from.Height() == to.Height()) {
    to.Canvas().Draw(0, 0, const_cast<TBitmap&>(from));
  } else {
    // The aspect ratio is dropped on purpose: both pictures must cover the same width_ x height_
    // area, because the painters address them with the same coordinates.
    QImage img = from.ToImage().scaled(to.Width(), to.Height(), Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
    DrawAt(to.Canvas(), img, 0, 0);
  }
  to.Canvas().Flush();
}

}  // namespace

void TIETransitionEffects::Start(const TBitmap& Source, const TBitmap& Target,
                                 TIETransitionType Effect, int Duration, TIETransitionTiming Timing,
                                 bool FinalRefresh) {
  // All checks come before Stop, so a refused call leaves a transition that is already running
  // untouched.
  if (Effect == iettPanZoom)
    throw platform::EInvalidOperation("A pan and zoom needs its picture and rectangles");
  if (!TransitionAvailable(Effect))
    throw platform::EInvalidOperation("This transition cannot be played");
  if (Source.Width() < 1 || Source.Height() < 1 || Target.Width() < 1 || Target.Height() < 1)
    throw platform::EInvalidOperation("A transition needs two pictures");
  if (Duration < 1)
    throw platform::EInvalidOperation("The duration of a transition must be positive");
  // Ends a running transition first, which gives back its paint lock and fires OnTransitionStop.
  // It also shrinks the bitmaps to 1 x 1, so the sizing below has to follow it.
  Stop();
  width_ = Source.Width();
  height_ = Source.Height();
  for (auto* b : {source_.get(), target_.get(), frame_.get()}) {
    b->SetPixelFormat(platform::pf24bit);
    b->SetSize(width_, height_);
  }
  platform::RunAsOneFill([&] {
    CopyScaled(Source, *source_);
    CopyScaled(Target, *target_);
    // The frame begins as the old picture, the ground on which the partial effects draw.
    CopyScaled(Source, *frame_);
  });
  panZoomPicture_ = nullptr;
  effect_ = Effect;
  timing_ = Timing;
  duration_ = Duration;
  finalRefresh_ = FinalRefresh;
  step_ = pointsDrawn_ = ticks_ = 0;
  random_.seed(Clock());
  startTime_ = Clock();
  // Takes one lock level, which Stop returns; Stop must therefore run its body once for each
  // start.
  if (view_) view_->LockPaint();
  running_ = true;
  timer_->SetEnabled(true);
}

void TIETransitionEffects::StartPanZoom(TIEBitmap& Picture, const TRect& From, const TRect& To,
                                        int Width, int Height, int Duration,
                                        TIETransitionTiming Timing) {
  if (Width < 1 || Height < 1 || Picture.GetWidth() < 1 || Picture.GetHeight() < 1)
    throw platform::EInvalidOperation("A pan and zoom needs a picture and a frame");
  if (From.Width() <= 0 || From.Height() <= 0 || To.Width() <= 0 || To.Height() <= 0)
    throw platform::EInvalidOperation("The rectangles of a pan and zoom must not be empty");
  if (Duration < 1)
    throw platform::EInvalidOperation("The duration of a transition must be positive");
  Stop();
  width_ = Width;
  height_ = Height;
  for (auto* b : {source_.get(), target_.get(), frame_.get()}) {
    b->SetPixelFormat(platform::pf24bit);
    b->SetSize(width_, height_);
  }
  // Only the address is kept, so the picture must outlive the run; PaintPanZoom reads it anew for
  // each frame.
  panZoomPicture_ = &Picture;
  panZoomStart_ = From;
  panZoomEnd_ = To;
  effect_ = iettPanZoom;
  timing_ = Timing;
  duration_ = Duration;
  // There is no target picture to finish on, and with this off Stop does not ask the view to
  // update.
  finalRefresh_ = false;
  step_ = pointsDrawn_ = ticks_ = 0;
  startTime_ = Clock();
  if (view_) view_->LockPaint();
  running_ = true;
  timer_->SetEnabled(true);
}

void TIETransitionEffects::Stop() {
  // Makes a second call harmless: the lock is returned and OnTransitionStop fired once per run. As
  // running_ is cleared before the view and the handler are called, a Stop from inside them
  // returns here.
  if (!running_ || effect_ == iettNone) return;
  timer_->SetEnabled(false);
  running_ = false;
  // Gives up the large pixel buffers between runs. The effect, the sizes and the step keep their
  // values.
  for (auto* b : {frame_.get(), source_.get(), target_.get()}) {
    b->SetWidth(1);
    b->SetHeight(1);
  }
  if (view_) {
    view_->UnlockPaintNoUpdate();
    if (finalRefresh_) view_->Update();
  }
  if (OnTransitionStop) OnTransitionStop(view_);
}

// Turns elapsed time into a step by way of the fraction t = Elapsed / Duration. Linear: 250 of
// 1000 ms gives 256. Exponential starts slowly, from 6 at t = 0, and reaches 1003 at t = 1.
// Logarithmic starts fast, with 886 at t = 0.5, and passes 1024 just before the end, where the
// clamp holds it.
int TIETransitionEffects::StepAt(uint32_t Elapsed, int Duration, TIETransitionTiming Timing,
                                 int Current) {
  // A stopped zero-length transition has nothing left to step through.
  if (Duration <= 0) return 1024;
  double t = static_cast<double>(Elapsed) / Duration;
  double s;
  switch (Timing) {
    case iettLinear:
      s = t * 1024;
      break;
    case iettExponential:
      s = std::exp(t * 5 - 2.718) / 10 * 1024;
      break;
    case iettLogarithmic:
      // Undefined at 0 and negative for the first moments: start from 0.
      s = t > 0 ? (std::log(t * 10) + 2.718) / 5 * 1024 : 0;
      break;
    default:
      return Current;
  }
  return static_cast<int>(std::clamp(std::trunc(s), 0.0, 1024.0));
}

void TIETransitionEffects::Show(TBitmap& bitmap) {
  TCanvas* canvas = view_ ? view_->GetControlCanvas() : nullptr;
  if (!canvas) return;
  // A plain copy, through the canvas's own drawing call so that its owner
  // learns of the new frame, on this thread for that owner's sake. The
  // frame's pixels are all opaque: read as such, they are copied row by row,
  // which Qt's painter never hands to its pool.
  QImage image = bitmap.ToImage().copy(0, 0, width_, height_);
  image.reinterpretAsFormat(QImage::Format_RGB32);
  // The canvas belongs to the view, so its copy mode is put back after the frame is drawn.
  const platform::TCopyMode keep = canvas->CopyMode();
  canvas->SetCopyMode(platform::cmSrcCopy);
  canvas->DrawImage({0, 0, width_, height_}, image);
  canvas->SetCopyMode(keep);
}

// The frames are composed on a thread of Qt's pool (RunAsOneFill), where
// Qt's painter hands nothing off, since a tick must not wait for that pool;
// what the view is asked for is asked on the caller's thread.
void TIETransitionEffects::PaintFrame(int Step) {
  Step = std::clamp(Step, 0, 1024);
  if (effect_ == iettNone) return;
  if (effect_ == iettPanZoom) {
    PaintPanZoom(Step);
    return;
  }
  const platform::TColor background =
      platform::ColorToRGB(view_ ? view_->Background() : platform::clBlack);
  platform::RunAsOneFill([&] {
    if (effect_ <= iettCenterZoom2) {
      PaintBasic(Step, background);
    } else if (Step == 0) {
      // At step 0 the extra effects show the old picture as it is, without calling their painter.
      frame_->Assign(source_.get());
    } else if (TTransitionPainter p = imaging::Effect(effect_ - 1).Painter) {
      // The extra painters count progress in percent, not in 1024ths: step 512 becomes 50, and
      // step 5 still rounds to 0.
      p(frame_->Canvas(), *source_, *target_, {0, 0, width_, height_}, 1,
        static_cast<int>(std::nearbyint(Step / 1024.0 * 100)));
      frame_->Canvas().Flush();
    }
  });
}

// Paints the step worked out by the previous tick, then computes the next one from the clock. A
// slow frame therefore makes the animation skip steps instead of lasting longer.
void TIETransitionEffects::Tick() {
  if (!running_) return;
  if (OnTransitionStep) OnTransitionStep(view_, step_);
  ++ticks_;
  PaintFrame(step_);
  Show(*frame_);
  if (OnTransitionPaint_) OnTransitionPaint_(view_, *frame_, *this, step_);
  // Unsigned subtraction stays right when the clock wraps: a start at 0xFFFFFFF0 and a reading of
  // 0x10 give 32 ms.
  uint32_t elapsed = Clock() - startTime_;
  if (elapsed >= static_cast<uint32_t>(duration_)) {
    // The last composed step is usually short of 1024, so the complete target is shown to finish.
    // This must come before Stop, which shrinks target_ to one pixel.
    if (finalRefresh_ && effect_ != iettPanZoom) {
      Show(*target_);
      if (OnTransitionPaint_) OnTransitionPaint_(view_, *target_, *this, 1024);
    }
    Stop();
  }
  step_ = StepAt(elapsed, duration_, timing_, step_);
}

// Scales by the tighter of the two ratios and centres the result. A 200 x 100 picture in a 100 x
// 100 box gets scale 0.5, so w = 100, h = 50, x = 0, y = 25. An empty picture or box leaves all
// four results at 0.
void FitRect(int sw, int sh, int bw, int bh, int& x, int& y, int& w, int& h) {
  x = y = w = h = 0;
  if (sw <= 0 || sh <= 0 || bw <= 0 || bh <= 0) return;
  double scale = static_cast<double>(sw) / bw > static_cast<double>(sh) / bh
                     ? static_cast<double>(bw) / sw
                     : static_cast<double>(bh) / sh;
  w = static_cast<int>(std::nearbyint(sw * scale));
  h = static_cast<int>(std::nearbyint(sh * scale));
  x = static_cast<int>(std::trunc(bw / 2.0 - w / 2.0));
  y = static_cast<int>(std::trunc(bh / 2.0 - h / 2.0));
}

void TIETransitionEffects::PaintPanZoom(int s) {
  TIEBitmap* P = panZoomPicture_;
  if (!P) return;
  // Moves one edge in a straight line from a (step 0) to e (step 1024): from 100 to 300 it stands
  // at 200 at step 512. The four edges move separately, so the rectangle can change its size and
  // shape on the way.
  auto at = [s](int a, int e) {
    double d = (a - e) / 1024.0;
    return static_cast<int>(std::trunc(a - s * d));
  };
  int left = at(panZoomStart_.Left, panZoomEnd_.Left);
  int top = at(panZoomStart_.Top, panZoomEnd_.Top);
  int w = at(panZoomStart_.Right, panZoomEnd_.Right) - left;
  int h = at(panZoomStart_.Bottom, panZoomEnd_.Bottom) - top;
  bool clipped = false;
  // A part left of the picture is cut off: left = -20 with w = 100 becomes left = 0 with w = 80.
  if (left < 0) {
    w += left;
    left = 0;
    clipped = true;
  }
  if (w > P->GetWidth()) {
    w = P->GetWidth();
    clipped = true;
  }
  if (top < 0) {
    h += top;
    top = 0;
    clipped = true;
  }
  if (h > P->GetHeight()) {
    h = P->GetHeight();
    clipped = true;
  }
  // Nothing of the picture is in sight, so the frame keeps what the previous step drew.
  if (w <= 0 || h <= 0) return;
  int dx = 0, dy = 0, dw = width_, dh = height_;
  // A clipped rectangle has lost its proportions, so it is fitted into the frame and the margins
  // are cleared first. An unclipped one is stretched over the whole frame, which needs no
  // clearing.
  if (clipped) {
    FitRect(w, h, width_, height_, dx, dy, dw, dh);
    if (view_) view_->PaintBackgroundTo(frame_->Canvas(), frame_->Width(), frame_->Height());
    frame_->Canvas().Flush();
  }
  platform::RunAsOneFill(
      [&] { P->DrawToTBitmap(frame_.get(), dx, dy, dw, dh, left, top, w, h, 255, rfNone, 0); });
}

// Composes one step of a built-in effect, with s as a 10-bit fraction: 1024 is the whole, and >>
// 10 divides by it. The wipes, the slides from a corner, the random effects and the growing centre
// effects draw the old picture at step 0 alone and then add to the frame; the others rebuild it at
// every step.
void TIETransitionEffects::PaintBasic(int s, platform::TColor bg) {
  const int W = width_, H = height_;
  const auto us = static_cast<uint32_t>(s);
  TCanvas& F = frame_->Canvas();
  auto drawS = [&] { DrawAt(F, source_->ToImage(), 0, 0); };
  // Runs fn over every byte of the frame with the matching source and target bytes and the channel
  // number, 0 being blue. Canvas drawing is flushed before the rows are touched directly.
  auto blend = [&](auto fn) {
    F.Flush();
    for (int y = 0; y < H; ++y) {
      const uint8_t* sr = source_->ScanLine(y);
      const uint8_t* tr = target_->ScanLine(y);
      uint8_t* fr = frame_->ScanLine(y);
      for (int i = 0; i < W * 3; ++i) fr[i] = static_cast<uint8_t>(fn(sr[i], tr[i], i % 3));
    }
  };
  // The colour holds red in its low byte, while the rows store blue first, hence the reversed
  // order.
  const int B[3] = {(bg >> 16) & 0xFF, (bg >> 8) & 0xFF, bg & 0xFF};  // blue, green, red
  // k = 0 gives the source and k = 1024 the background. With a source byte of 200, black
  // background and k = 256, the result is 200 * 768 >> 10 = 150.
  auto fadeOut = [&](uint32_t k) {
    blend([&](uint32_t S, uint32_t, int c) { return (B[c] * k + S * (1024 - k)) >> 10; });
  };
  auto fadeIn = [&](uint32_t k) {
    blend([&](uint32_t, uint32_t T, int c) { return (B[c] * (1024 - k) + T * k) >> 10; });
  };
  // The dissolve, the fades and the random points read the target's rows directly, so they are
  // spared this conversion.
  QImage t =
      (effect_ >= iettLeftRight1 && effect_ != iettRandomPoints) ? target_->ToImage() : QImage();
  // Marks the moving edge of a wipe; the next, larger part of the target covers the old line.
  auto line = [&](int x1, int y1, int x2, int y2) {
    F.Pen().SetColor(platform::clRed);
    F.MoveTo(x1, y1);
    F.LineTo(x2, y2);
  };
  // Gives a rectangle around the middle that grows with k: for W = 100, k = 512 gives x = 25 and w
  // = 50, while k = 1024 gives the full width from x = 0.
  auto centred = [&](uint32_t k, int& x, int& y, int& w, int& h) {
    uint32_t hw = static_cast<uint32_t>(W) / 2, hh = static_cast<uint32_t>(H) / 2;
    x = static_cast<int>(hw - ((k * hw) >> 10));
    y = static_cast<int>(hh - ((k * hh) >> 10));
    w = static_cast<int>((k * static_cast<uint32_t>(W)) >> 10);
    h = static_cast<int>((k * static_cast<uint32_t>(H)) >> 10);
  };
  auto rowsFrom = [&](TBitmap& from, int x0, int count, int dx, int y) {
    // Offsets are in pixels of three bytes. At either end of a move one picture has no columns to
    // show, and the test skips it.
    if (count > 0) std::memcpy(frame_->ScanLine(y) + dx * 3, from.ScanLine(y) + x0 * 3, count * 3);
  };
  const int wipeX = static_cast<int>((us * W) >> 10);
  switch (effect_) {
    case iettCrossDissolve:
      blend([&](uint32_t S, uint32_t T, int) { return (S * (1024 - us) + T * us) >> 10; });
      break;
    case iettFadeOut:
      fadeOut(us);
      break;
    case iettFadeIn:
      fadeIn(us);
      break;
    case iettFadeOutIn:
      // The first half fades to the background at double speed and the second fades up from it; at
      // 512 both formulas give plain background, so there is no jump.
      if (s < 512)
        fadeOut(2 * us);
      else
        fadeIn(2 * us - 1024);
      break;
    case iettLeftRight1:
    case iettLeftRight2:
      if (s == 0) drawS();
      CopyPart(F, t, 0, 0, wipeX, H);
      if (effect_ == iettLeftRight2) line(wipeX, 0, wipeX, H);
      break;
    case iettRightLeft1:
    case iettRightLeft2: {
      if (s == 0) drawS();
      int x = RoundEven(W * (1024 - s) / 1024.0), w = RoundEven(s * W / 1024.0);
      CopyPart(F, t, x, 0, w, H);
      if (effect_ == iettRightLeft2) line(x, 0, x, H);
      break;
    }
    case iettUpDown1:
    case iettUpDown2: {
      if (s == 0) drawS();
      int h = RoundEven(s * H / 1024.0);
      CopyPart(F, t, 0, 0, W, h);
      if (effect_ == iettUpDown2) line(0, h, W, h);
      break;
    }
    case iettDownUp1:
    case iettDownUp2: {
      if (s == 0) drawS();
      int y = RoundEven(H * (1024 - s) / 1024.0), h = RoundEven(s * H / 1024.0);
      CopyPart(F, t, 0, y, W, h);
      if (effect_ == iettDownUp2) line(0, y, W, y);
      break;
    }
    case iettFromUpLeft:
    case iettFromUpRight:
    case iettFromBottomLeft:
    case iettFromBottomRight: {
      if (s == 0) drawS();
      // The distance still to go: with W = 200 and s = 256 dx is 150, and it reaches 0 at step
      // 1024. Upper-left effects apply it as a negative offset.
      int dx = static_cast<int>(((1024 - us) * W) >> 10),
          dy = static_cast<int>(((1024 - us) * H) >> 10);
      bool right = effect_ == iettFromUpRight || effect_ == iettFromBottomRight;
      bool bottom = effect_ == iettFromBottomLeft || effect_ == iettFromBottomRight;
      DrawAt(F, t, right ? dx : -dx, bottom ? dy : -dy);
      break;
    }
    case iettMoveLeftRight1:
    case iettMoveLeftRight2:
    case iettMoveRightLeft1:
    case iettMoveRightLeft2: {
      F.Flush();
      // Relies on the enum order, with both left-to-right moves ahead of the right-to-left ones.
      // Column c divates the two pictures and runs from 0 to W, or from W to 0.
      bool lr = effect_ <= iettMoveLeftRight2;
      int c = static_cast<int>(((lr ? us : 1024 - us) * W) >> 10);
      for (int y = 0; y < H; ++y) {
        switch (effect_) {
          case iettMoveLeftRight1:
            // Both pictures travel together: with W = 100 and c = 25, target columns 75 to 99
            // enter at the left while the source is pushed right.
            rowsFrom(*target_, W - c, c, 0, y);
            rowsFrom(*source_, 0, W - c, c, y);
            break;
          case iettMoveLeftRight2:
            // Here the target stands still and is uncovered as the source moves away.
            rowsFrom(*target_, 0, c, 0, y);
            rowsFrom(*source_, 0, W - c, c, y);
            break;
          case iettMoveRightLeft1:
            rowsFrom(*source_, W - c, c, 0, y);
            rowsFrom(*target_, 0, W - c, c, y);
            break;
          default:
            // Here the source stands still and the target slides over it from the right.
            rowsFrom(*source_, 0, c, 0, y);
            rowsFrom(*target_, 0, W - c, c, y);
            break;
        }
      }
      break;
    }
    case iettMoveUpDown1:
    case iettMoveUpDown2:
    case iettMoveDownUp1:
    case iettMoveDownUp2: {
      F.Flush();
      bool ud = effect_ <= iettMoveUpDown2;
      int r = static_cast<int>(((ud ? us : 1024 - us) * H) >> 10);
      for (int y = 0; y < H; ++y) {
        TBitmap* from;
        int sy;
        switch (effect_) {
          case iettMoveUpDown1:
            from = y < r ? target_.get() : source_.get();
            // With H = 100 and r = 25, frame row 0 takes target row 75 and frame row 25 takes
            // source row 0, so both pictures move down together.
            sy = y < r ? H - r + y : y - r;
            break;
          case iettMoveUpDown2:
            from = y < r ? target_.get() : source_.get();
            sy = y < r ? y : y - r;
            break;
          case iettMoveDownUp1:
            from = y < r ? source_.get() : target_.get();
            sy = y < r ? H - r + y : y - r;
            break;
          default:
            from = y < r ? source_.get() : target_.get();
            // The source moves up and off a target that stands still.
            sy = y < r ? H - r + y : y;
            break;
        }
        std::memcpy(frame_->ScanLine(y), from->ScanLine(sy), static_cast<size_t>(W) * 3);
      }
      break;
    }
    case iettRandomPoints: {
      F.Flush();
      if (s == 0) {
        for (int y = 0; y < H; ++y)
          std::memcpy(frame_->ScanLine(y), source_->ScanLine(y), static_cast<size_t>(W) * 3);
        break;
      }
      // The number of points each row should have had by now, growing with the square of s: W =
      // 100 gives 142 at step 512 and 569 at 1024. It exceeds W because random picks repeat
      // columns.
      int n = RoundEven(static_cast<double>(W * s) * (s / 180.0) / 1024);
      // Only the points added since the previous call are drawn; a step that does not advance
      // gives k <= 0 and draws nothing.
      int k = n - pointsDrawn_;
      pointsDrawn_ = n;
      std::uniform_int_distribution<int> pick(0, W - 1);
      for (int y = 0; y < H; ++y)
        for (int i = 0; i < k; ++i) {
          int x = pick(random_);
          std::memcpy(frame_->ScanLine(y) + x * 3, target_->ScanLine(y) + x * 3, 3);
        }
      break;
    }
    case iettRandomBoxes: {
      if (s == 0) {
        drawS();
        break;
      }
      // The same curve, counted in 8 x 8 boxes over the whole picture: 320 x 240 has 1200 boxes,
      // which gives 1707 draws by step 512.
      int n = RoundEven(static_cast<double>((W * H) / 64) * s * (s / 180.0) / 1024);
      int k = n - pointsDrawn_;
      pointsDrawn_ = n;
      std::uniform_int_distribution<int> px(0, W - 1), py(0, H - 1);
      for (int i = 0; i < k; ++i) {
        // Rounds down to the 8-pixel grid, so 29 becomes 24 and repeated boxes coincide instead of
        // overlapping partly.
        int x = px(random_) / 8 * 8;
        int y = py(random_) / 8 * 8;
        CopyPart(F, t, x, y, 8, 8);
      }
      break;
    }
    case iettCenter1:
    case iettCenterZoom1: {
      if (s == 0) drawS();
      int x, y, w, h;
      centred(us, x, y, w, h);
      // The first effect opens a window on the target at its true size; the second squeezes the
      // whole target into that window.
      if (effect_ == iettCenter1)
        CopyPart(F, t, x, y, w, h);
      else
        Stretch(F, t, 0, 0, W, H, x, y, w, h);
      break;
    }
    case iettCenter2:
    case iettCenterZoom2: {
      // The source's rectangle shrinks here, so the target is drawn in full first to fill the ring
      // it gives up.
      DrawAt(F, t, 0, 0);
      int x, y, w, h;
      centred(1024 - us, x, y, w, h);
      QImage src = source_->ToImage();
      if (effect_ == iettCenter2)
        CopyPart(F, src, x, y, w, h);
      else
        Stretch(F, src, 0, 0, W, H, x, y, w, h);
      break;
    }
    default:
      break;
  }
  F.Flush();
}

}  // namespace imaging
