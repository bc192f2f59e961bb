// The thumbnail grid's play mode: the pictures one after another in a single
// cell, each for its delay time, looping.
#include <algorithm>

#include "imaging/processing/imagingproc_Transitions.h"
#include "imaging/views/imagingmview.h"
#include "platform/ExtCtrls.h"

namespace imaging {

// What the transition engine asks of the grid: the frames come back through
// its paint event and go into the back buffer, so no canvas is needed.
class TImagingMView::TransitionHost : public TIETransitionView {
 public:
  explicit TransitionHost(TImagingMView& view) : view_(view) {}
  platform::TCanvas* GetControlCanvas() override { return nullptr; }
  platform::TColor Background() const override { return view_.Background(); }

 private:
  TImagingMView& view_;
};

void TImagingMView::StartTransition(const QImage& before) {
  if (!transition_) {
    transitionHost_ = std::make_unique<TransitionHost>(*this);
    transition_ = std::make_unique<TIETransitionEffects>(transitionHost_.get());
    transition_->SetOnTransitionPaint(
        [this](TIETransitionView*, platform::TBitmap& frame, TIETransitionEffects&, int) {
          // Copied row by row: the frame is the back buffer's size.
          const QImage image = frame.ToImage();
          const int w = std::min(image.width(), backImage_.width());
          for (int y = 0; y < std::min(image.height(), backImage_.height()); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            uint8_t* out = backImage_.scanLine(y);
            for (int x = 0; x < w; ++x, out += 3) {
              out[0] = static_cast<uint8_t>(qBlue(in[x]));
              out[1] = static_cast<uint8_t>(qGreen(in[x]));
              out[2] = static_cast<uint8_t>(qRed(in[x]));
            }
          }
          if (host_) host_->HostInvalidate();
        });
  }
  platform::TBitmap source, target;
  source.AssignImage(before);
  target.AssignImage(backImage_);
  transition_->Start(source, target, static_cast<TIETransitionType>(TransitionEffect),
                     TransitionDuration);
}

bool TImagingMView::TransitionRunning() const {
  return transition_ && transition_->Running();
}

void TImagingMView::SetPlaying(bool play) {
  if (play == playing_) return;
  if (play) {
    savedDisplayMode_ = displayMode_;
    savedSelected_ = selectedImage_;
    DeselectAll();
  }
  playing_ = play;
  shownBefore_ = false;
  PlayFrame();
  if (!play) {
    displayMode_ = savedDisplayMode_;
    Update();
    SetSelectedImage(savedSelected_);
  }
}

void TImagingMView::StartPlayTimer(int ms) {
  if (!playTimer_) {
    playTimer_ = std::make_unique<platform::TTimer>();
    playTimer_->OnTimer = [this](platform::TObject*) { PlayFrame(); };
  }
  playTimer_->SetEnabled(false);
  playTimer_->SetInterval(static_cast<unsigned>(ms));
  playTimer_->SetEnabled(true);
}

void TImagingMView::PlayFrame() {
  if (inPlayFrame_ || destroying_) return;
  inPlayFrame_ = true;
  if (playTimer_) playTimer_->SetEnabled(false);
  if (transition_) transition_->Stop();
  if (playing_) {
    if (displayMode_ != mdSingle) {
      displayMode_ = mdSingle;
      Update();
    }
    const int count = GetImageCount();
    playIndex_ = std::min(playIndex_, count - 1);
    if (count > 0) {
      const int shown = std::max(playIndex_, 0);
      playIndex_ = shown;
      shownIndex_ = shown;
      if (OnPlayFrame) OnPlayFrame(this, shown);
      // The frame shown before, for a transition to the new one.
      const bool blend = TransitionEffect != iettNone && TransitionDuration > 0 && count > 1 &&
                         shownBefore_ && !backImage_.isNull();
      const QImage before = blend ? backImage_.copy() : QImage();
      const bool painted = PaintBackBuffer();
      shownBefore_ = painted;
      int delay = std::max(records_[shown]->DelayTime, 10);
      if (painted && blend && before.size() == backImage_.size()) {
        StartTransition(before);
        delay += TransitionDuration;
      }
      if (host_) host_->HostInvalidate();
      if (playIndex_ >= count - 1) {
        playIndex_ = 0;
        CallBitmapChangeEvents();
      } else {
        ++playIndex_;
      }
      StartPlayTimer(delay);
    }
  }
  inPlayFrame_ = false;
}

}  // namespace imaging
