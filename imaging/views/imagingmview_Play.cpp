// The thumbnail grid's play mode: the pictures one after another in a single
// cell, each for its delay time, looping.
#include <algorithm>

#include "imaging/views/imagingmview.h"
#include "platform/ExtCtrls.h"

namespace imaging {

// The order matters on the way out: SetSelectedImage refuses to act while playing_ is set, so the
// flag is cleared first. The PlayFrame call made then only stops the timer.
void TImagingMView::SetPlaying(bool play) {
  if (play == playing_) return;
  if (play) {
    savedDisplayMode_ = displayMode_;
    savedSelected_ = selectedImage_;
    DeselectAll();
  }
  playing_ = play;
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
  // The timer stays off while a frame is prepared; StartPlayTimer at the end starts the next
  // delay.
  if (playTimer_) playTimer_->SetEnabled(false);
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
      // shownIndex_ keeps the picture on screen, which PaintBackBuffer draws, while playIndex_
      // moves on below to the next one. With three pictures the frames are 0, 1, 2, 0.
      shownIndex_ = shown;
      if (OnPlayFrame) OnPlayFrame(this, shown);
      PaintBackBuffer();
      // A delay under 10 ms, zero included, counts as 10.
      const int delay = std::max(records_[shown]->DelayTime, 10);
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
