// TIEDirectShow: the sound of a source, played and recorded, the recording
// of its video into a file, and the clock its frames are shown by.
#include <cstdlib>

#include "imaging/io/iedshow.h"
#include "platform/DvdDisc.h"
#include "platform/MediaFile.h"
#include "platform/MediaSound.h"
#include "platform/MediaWriter.h"
#include "platform/SysUtils.h"

namespace imaging {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point Due(Clock::time_point began, int64_t since) {
  return began + std::chrono::microseconds(since / 10);
}

}  // namespace

std::vector<std::string> TIEDirectShow::VideoCodecs() {
  return platform::TMediaWriter::VideoEncoders();
}

std::vector<std::string> TIEDirectShow::AudioCodecs() {
  return platform::TMediaWriter::AudioEncoders();
}

void TIEDirectShow::OpenFileSound(bool stoppable) {
  std::function<bool()> stop;
  if (stoppable)
    stop = [this] {
      std::lock_guard l(waitLock_);
      return stopPlaying_;
    };
  sound_.reset();
  try {
    sound_ = std::make_unique<platform::TMediaSound>(FileInput, "", std::move(stop));
  } catch (const platform::EMediaError&) {
    // A file without sound plays and records none.
    sound_.reset();
  } catch (const platform::EAbort&) {
    sound_.reset();
  }
}

void TIEDirectShow::ConnectDVDSound(const std::string& place) {
  soundIsCapture_ = false;
  recordSound_ = false;
  if (RenderAudio) {
    // The sound has a navigation of its own, which plays the disc as the
    // picture's does.
    soundDisc_ = std::make_shared<platform::TDvdDisc>(place);
    try {
      sound_ = std::make_unique<platform::TMediaSound>(
          [disc = soundDisc_](uint8_t* buffer, int size) { return disc->Read(buffer, size); },
          "mpeg");
    } catch (const platform::EMediaError&) {
      // A disc without sound plays none.
      sound_.reset();
      soundDisc_.reset();
    }
    if (sound_)
      speaker_ = std::make_unique<platform::TSoundOutput>(sound_->SampleRate(), sound_->Channels());
  }
  ResolveClock();
}

void TIEDirectShow::ConnectSoundAndRecording() {
  soundIsCapture_ = !AudioInputFilter.empty() && !dvd_;
  if (soundIsCapture_)
    sound_ = std::make_unique<platform::TMediaSound>(AudioInputFilter, AudioInputFormat);
  else if (!FileInput.empty() &&
           (RenderAudio || (!FileOutput.empty() && !AudioCodecFilter.empty())))
    OpenFileSound(false);
  recordSound_ = sound_ && (soundIsCapture_ || !AudioCodecFilter.empty());
  if (RenderAudio && sound_)
    speaker_ = std::make_unique<platform::TSoundOutput>(sound_->SampleRate(), sound_->Channels());

  OpenRecording();
  ResolveClock();
  // A file's sound plays from a reading of its own each run: the one
  // opened for its rate and channels is let go (its helper ended).
  if (sound_ && !soundIsCapture_) sound_->EndReading();
}

void TIEDirectShow::OpenRecording() {
  if (!FileOutput.empty()) {
    const std::string ext = platform::LowerCase(platform::ExtractFileExt(FileOutput));
    if (ext != ".avi" && ext != ".asf")
      throw platform::EMediaError("A recording is written as .avi or .asf, not " + FileOutput);
    platform::TMediaVideoSpec video;
    video.Width = source_->Width();
    video.Height = source_->Height();
    // A source that states no rate is recorded at 25 frames a second, its
    // frames placed by their own times.
    video.Rate = source_->Rate() > 0 ? source_->Rate() : 25;
    video.Scale = source_->Rate() > 0 ? source_->Scale() : 1;
    video.Codec = VideoCodecFilter;
    platform::TMediaAudioSpec audio;
    if (recordSound_) {
      audio.SampleRate = sound_->SampleRate();
      audio.Channels = sound_->Channels();
      audio.Codec = AudioCodecFilter;
    }
    writer_ = std::make_unique<platform::TMediaWriter>(FileOutput, ext.substr(1), video,
                                                       recordSound_ ? &audio : nullptr);
    recordBase_ = 0;
    recordedUntil_ = 0;
  }
}

void TIEDirectShow::ResolveClock() {
  switch (ReferenceClockKind) {
    case 0:
      clock_ = speaker_ ? kSoundClock : live_ ? kNoClock : kSystemClock;
      break;
    case 2:
      clock_ = kSystemClock;
      break;
    case 4:
      clock_ = RenderVideo ? kSystemClock : kNoClock;
      break;
    case 5:
      clock_ = sound_ && soundIsCapture_ ? kSoundClock : kNoClock;
      break;
    case 6:
      clock_ = speaker_ ? kSoundClock : kNoClock;
      break;
    default:  // 1, and 3: a capture device shows its frames as they come
      clock_ = kNoClock;
      break;
  }
}

void TIEDirectShow::ReleaseSoundAndRecording() {
  FinishRecording();
  writer_.reset();
  speaker_.reset();
  sound_.reset();
  clock_ = kNoClock;
}

void TIEDirectShow::FinishRecording() {
  if (!writer_) return;
  try {
    writer_->Finish();
  } catch (const platform::EMediaError&) {
    // The file ends where the writing failed; the failure was told as an
    // error event when it happened.
  }
}

bool TIEDirectShow::Pace(int64_t since, Clock::time_point began) {
  std::unique_lock l(waitLock_);
  switch (clock_) {
    case kSystemClock:
      return !wake_.wait_until(l, Due(began, since), [this] { return stopPlaying_; });
    case kSoundClock:
      // The frame waits for the sound to reach it; once the sound ended,
      // the clock runs on as the system's.
      wake_.wait(l, [&] { return stopPlaying_ || soundEnded_ || soundClock_ >= since; });
      if (stopPlaying_) return false;
      if (soundEnded_ && soundClock_ < since)
        return !wake_.wait_until(l, Due(began, since), [this] { return stopPlaying_; });
      return true;
    default:
      return !stopPlaying_;
  }
}

void TIEDirectShow::StartSound() {
  if (!sound_) return;
  // A file's sound starts again at the video's position.
  int64_t start = 0;
  const bool fromFile = !soundIsCapture_ && !dvd_;
  if (fromFile) {
    {
      std::lock_guard l(lock_);
      start = frameTime_;
    }
    // Opened apart from the frames' lock: the helper's start would hold up
    // the frames the player shows meanwhile.
    OpenFileSound(true);
    // The sound before the video's position is passed over where it is
    // read, not carried here to be dropped.
    if (sound_ && start > 0) sound_->PassOver(start);
  }
  if (!sound_) return;
  {
    std::lock_guard l(waitLock_);
    soundClock_ = -1;
    soundEnded_ = false;
  }
  const int64_t clockStart = CaptureClockTime();
  soundPlayer_ =
      std::thread([this, start, clockStart] { SoundLoop(Clock::now(), start, clockStart); });
}

int64_t TIEDirectShow::CaptureClockTime() const {
  if (CaptureClock) return CaptureClock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
             .count() /
         100;
}

void TIEDirectShow::SoundLoop(Clock::time_point began, int64_t start, int64_t clockStart) {
  std::vector<int16_t> samples;
  // A file's sound counts from the video's position; a device's and a
  // DVD's, read on where they are, from their first sound of this run.
  const bool fromFile = !soundIsCapture_ && !dvd_;
  int64_t first = fromFile ? start : -1, offset = 0;
  const int rate = sound_->SampleRate(), channels = sound_->Channels();
  for (;;) {
    int64_t time = 0;
    bool got = false;
    try {
      got = sound_->ReadNext(samples, time);
    } catch (const platform::EMediaError&) {
      got = false;
    } catch (const platform::EAbort&) {
      // Stopped: the helper reading the sound was ended.
      got = false;
    }
    if (!got) break;
    const int count = int(samples.size()) / channels;
    const int64_t length = int64_t(count) * 10000000 / rate;
    if (fromFile && time + length <= start) continue;
    if (dvd_ && dvdSoundFrom_ >= 0) {
      // A positioned DVD's sound starts where its picture was shown.
      if (soundDisc_->TimeOf(time + sound_->StartTime()) + length <= dvdSoundFrom_) continue;
      dvdSoundFrom_ = -1;
    }
    if (first < 0) first = time;
    int64_t at = time - first;
    if (!soundIsCapture_ && clock_ != kNoClock) {
      std::unique_lock l(waitLock_);
      if (wake_.wait_until(l, Due(began, at), [this] { return stopPlaying_; })) return;
    } else {
      std::lock_guard l(waitLock_);
      if (stopPlaying_) return;
    }
    if (soundIsCapture_) {
      // The captured sound is held to the clock: drifted further than the
      // tolerance, its times are set to the clock's.
      const int64_t now = CaptureClockTime() - clockStart;
      if (ClockErrorTolerance >= 0 &&
          std::llabs(at + offset - now) > int64_t(ClockErrorTolerance) * 10000)
        offset = now - at;
      at += offset;
    }
    try {
      if (speaker_) speaker_->Write(samples.data(), count);
      if (writer_ && recordSound_) writer_->WriteAudio(samples.data(), count, recordBase_ + at);
    } catch (const platform::EMediaError&) {
      break;
    }
    {
      std::lock_guard l(waitLock_);
      soundClock_ = at + length;
    }
    wake_.notify_all();
  }
  {
    std::lock_guard l(waitLock_);
    soundEnded_ = true;
  }
  wake_.notify_all();
}

}  // namespace imaging
