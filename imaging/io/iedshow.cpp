#include "imaging/io/iedshow.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/processing/imagingproc.h"
#include "platform/DvdDisc.h"
#include "platform/MediaFile.h"
#include "platform/MediaSound.h"
#include "platform/MediaWriter.h"
#include "platform/OneFill.h"
#include "platform/SysUtils.h"
#include "platform/Threads.h"

namespace imaging {

namespace {

constexpr uint8_t kTimeFormatFrame = 1, kTimeFormatMediaTime = 5;
// Notify's event for a repaint of the shown video alone.
constexpr int kRepaintOnly = -2;

// The usual code of a pixel format the decoders name, where it has one.
std::string SubtypeName(const std::string& pixelFormat) {
  static const struct {
    const char* pixelFormat;
    const char* subtype;
  } kNames[] = {
      {"yuyv422", "YUY2"}, {"uyvy422", "UYVY"},    {"yvyu422", "YVYU"},    {"yuv420p", "IYUV"},
      {"yuv410p", "YVU9"}, {"mjpeg", "MJPG"},      {"bgr24", "RGB24"},     {"bgr0", "RGB32"},
      {"bgra", "ARGB32"},  {"rgb565le", "RGB565"}, {"rgb555le", "RGB555"}, {"pal8", "RGB8"},
      {"monow", "RGB1"},
  };
  for (const auto& n : kNames)
    if (pixelFormat == n.pixelFormat) return n.subtype;
  return {};
}

// The stream a DVD's navigation hands over, read on as it plays.
platform::TMediaFile::TReadFunction DiscReader(std::shared_ptr<platform::TDvdDisc> disc) {
  return [disc](uint8_t* buffer, int size) { return disc->Read(buffer, size); };
}

}  // namespace

struct TIEDirectShow::TNotifyTarget {
  std::mutex lock;
  TIEAttachedView* window = nullptr;
  platform::TPostTarget* post = nullptr;
  int frameMessage = 0, eventMessage = 0;
  // A repaint of the video already waits in the window's queue: a slow
  // window skips frames instead of falling behind them.
  std::atomic<bool> repaintPending{false};

  bool Reaches(TIEAttachedView* w) {
    std::lock_guard l(lock);
    return window == w;
  }
};

TIEDirectShow::TIEDirectShow() : notify_(std::make_shared<TNotifyTarget>()) {}

TIEDirectShow::~TIEDirectShow() {
  SetNotifyWindow(nullptr, 0, 0);
  Disconnect();
}

void TIEDirectShow::SetNotifyWindow(TIEAttachedView* window, int frameMessage, int eventMessage) {
  // The window's receiver is asked for on the window's thread, which is
  // the thread this is called on.
  platform::TPostTarget* post = window ? window->DShowPoster() : nullptr;
  std::lock_guard l(notify_->lock);
  notify_->window = post ? window : nullptr;
  notify_->post = post;
  notify_->frameMessage = frameMessage;
  notify_->eventMessage = eventMessage;
}

// Runs on the playing thread (and on the owner's for a repaint after a
// seek). The posts are made under the lock, so that once the window is
// changed nothing more reaches the old one; a posted call asks again when it
// runs, as this object or its window may have ended while it waited.
void TIEDirectShow::Notify(int event) {
  const std::shared_ptr<TNotifyTarget> r = notify_;
  std::lock_guard l(r->lock);
  TIEAttachedView* window = r->window;
  if (!window) return;
  if (event == kRepaintOnly || (event < 0 && RenderVideo)) {
    if (RenderVideo && !r->repaintPending.exchange(true))
      r->post->Post([r, window] {
        r->repaintPending = false;
        if (r->Reaches(window)) window->InvalidateVideo();
      });
    if (event == kRepaintOnly) return;
  }
  if (event < 0) {
    if (!r->frameMessage || !NotifyFrames) return;
    r->post->Post([r, window, this, message = r->frameMessage] {
      if (!r->Reaches(window)) return;
      // A slow handler skips frames instead of falling behind them.
      NotifyFrames = false;
      window->DShowMessage(message, *this, 0);
      // The handler may have ended this object or its window.
      if (r->Reaches(window)) NotifyFrames = true;
    });
    return;
  }
  if (!r->eventMessage) return;
  r->post->Post([r, window, this, message = r->eventMessage, event] {
    if (r->Reaches(window)) window->DShowMessage(message, *this, event);
  });
}

std::vector<std::string> TIEDirectShow::VideoCaptureDevices() {
  return platform::TMediaFile::CaptureDevices();
}

void TIEDirectShow::Connect() {
  Disconnect();
  NotifyFrames = true;
  if (!DVDDirectory.empty()) {
    BuildDVDGraph();
    return;
  }
  if (!FileInput.empty()) {
    source_ = std::make_unique<platform::TMediaFile>(FileInput);
    live_ = false;
  } else {
    source_ = std::make_unique<platform::TMediaFile>(VideoInputFilter, VideoInputFormat);
    live_ = true;
  }
  VideoFormats.clear();
  CrossbarInputs.clear();
  try {
    if (HasVideoDevice()) {
      ReadVideoFormats();
      ReadCrossbarInputs();
      RouteTunerAudio();
    }
    ConnectSoundAndRecording();
  } catch (...) {
    Disconnect();
    throw;
  }
}

void TIEDirectShow::BuildDVDGraph() {
  RenderVideo = true;
  const std::string place = platform::LowerCase(DVDDirectory) == "default"
                                ? platform::TDvdDisc::DefaultDevice()
                                : DVDDirectory;
  disc_ = std::make_shared<platform::TDvdDisc>(place);
  source_ = std::make_unique<platform::TMediaFile>(DiscReader(disc_), "mpeg");
  live_ = false;
  dvd_ = true;
  try {
    ConnectDVDSound(place);
  } catch (...) {
    Disconnect();
    throw;
  }
  Notify(kRepaintOnly);
}

void TIEDirectShow::Disconnect() {
  StopThread();
  if (player_.joinable()) player_.join();
  if (soundPlayer_.joinable()) soundPlayer_.join();
  ReleaseSoundAndRecording();
  source_.reset();
  dvd_ = false;
  disc_.reset();
  soundDisc_.reset();
  dvdSoundFrom_ = -1;
  std::lock_guard l(lock_);
  frame_.clear();
  frameIndex_ = -1;
  frameTime_ = 0;
  atEnd_ = false;
  state_ = 0;
  timeFormat_ = kTimeFormatMediaTime;
}

bool TIEDirectShow::IsGraphCreated() const {
  return source_ != nullptr;
}

void TIEDirectShow::Run() {
  if (!source_ || state_ == 2) return;
  if (player_.joinable() && player_.get_id() == std::this_thread::get_id()) return;
  // A thread that ended by itself (at the end of the file) is collected,
  // and sound that played on past the video is stopped.
  StopThread();
  // A file that played to its end plays again from its start.
  if (atEnd_ && !live_ && !dvd_) ShowFrameAt(0);
  // After Stop the recording is written anew.
  if (!writer_) OpenRecording();
  recordBase_ = recordedUntil_;
  {
    std::lock_guard l(waitLock_);
    stopPlaying_ = false;
  }
  state_ = 2;
  player_ = std::thread([this] { Play(); });
  StartSound();
}

void TIEDirectShow::Pause() {
  if (!source_) return;
  StopThread();
  state_ = 1;
}

void TIEDirectShow::Stop() {
  if (!source_) return;
  StopThread();
  FinishRecording();
  writer_.reset();
  state_ = 0;
}

int TIEDirectShow::GetState() const {
  return source_ ? state_.load() : 0;
}

void TIEDirectShow::StopThread() {
  {
    std::lock_guard l(waitLock_);
    stopPlaying_ = true;
  }
  wake_.notify_all();
  // From the playing thread's own callbacks the thread ends when they return.
  if (player_.joinable() && player_.get_id() != std::this_thread::get_id()) player_.join();
  if (soundPlayer_.joinable() && soundPlayer_.get_id() != std::this_thread::get_id())
    soundPlayer_.join();
  // A file's sound is read again from the next run's position: its helper
  // is ended now, not left waiting for that run.
  if (sound_ && !soundIsCapture_ && !dvd_ && !soundPlayer_.joinable()) sound_->EndReading();
}

void TIEDirectShow::Play() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point began = Clock::now();
  int64_t first = -1;
  std::vector<uint8_t> pixels;
  if (writer_ && shownUnplayed_) {
    // The frame a run starts from was shown by positioning: it begins the
    // recording of this run.
    {
      std::lock_guard l(lock_);
      pixels = frame_;
      first = frameTime_;
    }
    try {
      if (pixels.size() == size_t(source_->Width()) * source_->Height() * 3)
        writer_->WriteVideo(pixels.data(), recordBase_);
    } catch (const platform::EMediaError&) {
      EndPlaying(IEEC_ERRORABORT);
      return;
    }
  }
  shownUnplayed_ = false;
  for (;;) {
    int64_t time = 0;
    bool got = false;
    try {
      got = source_->ReadNext(pixels, time);
    } catch (const platform::EMediaError&) {
      EndPlaying(IEEC_ERRORABORT);
      return;
    }
    if (!got) {
      EndPlaying(IEEC_COMPLETE);
      return;
    }
    if (first < 0) first = time;
    if (!Pace(time - first, began)) return;
    if (writer_) {
      try {
        writer_->WriteVideo(pixels.data(), recordBase_ + time - first);
      } catch (const platform::EMediaError&) {
        EndPlaying(IEEC_ERRORABORT);
        return;
      }
      recordedUntil_ =
          recordBase_ + time - first + std::max<int64_t>(source_->AverageFrameTime(), 1);
    }
    {
      // A DVD's frames are placed in the title by its navigation.
      const int64_t at = dvd_ ? disc_->TimeOf(time + source_->StartTime()) : time;
      std::lock_guard l(lock_);
      frame_.swap(pixels);
      const int64_t perFrame = source_->AverageFrameTime();
      frameIndex_ = perFrame > 0 ? (at + perFrame / 2) / perFrame : frameIndex_ + 1;
      frameTime_ = at;
      if (measuring_ && measured_ < 0) {
        if (measureFirst_ < 0) {
          if (at != 0) measureFirst_ = at;
        } else if (at != measureFirst_) {
          measured_ = at - measureFirst_;
        }
      }
    }
    frameCame_.notify_all();
    if (NotifyFrames) OnNewFrame(this);
    Notify(-1);
  }
}

// The source ran out or failed: nothing plays any more, and the last frame
// stays shown. The state changes before the event is told, so its handler
// finds the object paused.
void TIEDirectShow::EndPlaying(int event) {
  atEnd_ = event == IEEC_COMPLETE;
  {
    std::lock_guard l(lock_);
    state_ = 1;
  }
  frameCame_.notify_all();
  OnEvent(this, event);
  Notify(event);
}

bool TIEDirectShow::ShowFrameAt(int64_t index) {
  std::vector<uint8_t> pixels;
  try {
    source_->ReadFrame(index, pixels);
  } catch (const platform::EMediaError&) {
    return false;
  }
  atEnd_ = false;
  shownUnplayed_ = true;
  std::lock_guard l(lock_);
  frame_.swap(pixels);
  frameIndex_ = index;
  frameTime_ = index * source_->AverageFrameTime();
  Notify(kRepaintOnly);
  return true;
}

bool TIEDirectShow::ShowDVDFrameAt(int64_t time) {
  std::vector<uint8_t> pixels, next;
  int64_t shownAt = -1, perFrame = 0;
  try {
    disc_->Seek(time);
    source_ = std::make_unique<platform::TMediaFile>(DiscReader(disc_), "mpeg");
    perFrame = source_->AverageFrameTime();
    // The navigation starts a little before the time: the frames up to the
    // one nearest it are decoded and passed over.
    int64_t stamp = 0;
    while (source_->ReadNext(next, stamp)) {
      pixels.swap(next);
      shownAt = disc_->TimeOf(stamp + source_->StartTime());
      if (shownAt >= time - perFrame / 2) break;
    }
  } catch (const platform::EMediaError&) {
    return false;
  }
  if (shownAt < 0) return false;
  if (soundDisc_) {
    try {
      soundDisc_->Seek(time);
      sound_ = std::make_unique<platform::TMediaSound>(DiscReader(soundDisc_), "mpeg");
      dvdSoundFrom_ = shownAt;
    } catch (const platform::EMediaError&) {
      // The disc's sound cannot follow: it plays no more.
      sound_.reset();
    }
  }
  atEnd_ = false;
  std::lock_guard l(lock_);
  frame_.swap(pixels);
  frameTime_ = shownAt;
  frameIndex_ = perFrame > 0 ? (shownAt + perFrame / 2) / perFrame : 0;
  Notify(kRepaintOnly);
  return true;
}

void TIEDirectShow::SetTimeFormat(uint8_t index) {
  index %= 128;
  if (source_ && (index == kTimeFormatFrame || index == kTimeFormatMediaTime)) timeFormat_ = index;
}

uint8_t TIEDirectShow::GetTimeFormat() const {
  return source_ ? timeFormat_ : 0;
}

int64_t TIEDirectShow::GetDuration() const {
  if (!source_ || live_) return 0;
  if (dvd_) {
    const int64_t length = disc_->Length(), perFrame = source_->AverageFrameTime();
    if (timeFormat_ != kTimeFormatFrame) return length;
    return perFrame > 0 ? (length + perFrame / 2) / perFrame : 0;
  }
  return timeFormat_ == kTimeFormatFrame ? source_->FrameCount() : source_->Duration();
}

int64_t TIEDirectShow::GetCurrentPosition() const {
  if (!source_) return 0;
  std::lock_guard l(lock_);
  return timeFormat_ == kTimeFormatFrame ? std::max<int64_t>(frameIndex_, 0) : frameTime_;
}

void TIEDirectShow::SetCurrentPosition(int64_t position) {
  if (!source_ || live_) return;
  const int64_t perFrame = source_->AverageFrameTime();
  int64_t index = position;
  if (timeFormat_ == kTimeFormatMediaTime) index = perFrame > 0 ? position / perFrame : 0;
  const bool running = state_ == 2;
  StopThread();
  if (dvd_)
    ShowDVDFrameAt(timeFormat_ == kTimeFormatMediaTime ? position : position * perFrame);
  else
    ShowFrameAt(index);
  if (running) {
    state_ = 1;
    Run();
  }
}

int64_t TIEDirectShow::GetAverageTimePerFrame() {
  if (!source_) return 0;
  if (const int64_t stated = source_->StatedAverageFrameTime()) return stated;
  if (player_.joinable() && player_.get_id() == std::this_thread::get_id()) return 0;
  {
    std::lock_guard l(lock_);
    measuring_ = true;
    measureFirst_ = measured_ = -1;
  }
  Run();
  int64_t measured = 0;
  {
    // A device that sends nothing must not keep the caller for ever.
    std::unique_lock l(lock_);
    frameCame_.wait_for(l, std::chrono::seconds(10),
                        [this] { return measured_ >= 0 || state_ != 2; });
    measured = std::max<int64_t>(measured_, 0);
    measuring_ = false;
  }
  Pause();
  return measured;
}

void TIEDirectShow::GetVideoSize(int& width, int& height, std::string& subtype) const {
  if (!source_ || (!live_ && !HasGrabber())) return;
  width = source_->Width();
  height = source_->Height();
  if (live_) subtype = SubtypeName(source_->PixelFormatName());
}

bool TIEDirectShow::GetSample(TIEBitmap* bitmap, bool keepSize) {
  if (!source_ || !bitmap || (!HasGrabber() && !RenderVideo)) return false;
  const int keptW = bitmap->Width(), keptH = bitmap->Height();
  bool none = false;
  {
    std::lock_guard l(lock_);
    none = frame_.empty();
  }
  // A file not yet played shows the frame at its position.
  if (none && !live_ && state_ != 2) ShowFrameAt(0);
  {
    std::lock_guard l(lock_);
    if (!CopyFrame(frame_.data(), frame_.size(), false, bitmap)) return false;
  }
  // The grabber's frame, where there is one, is what the caller gets.
  if (keepSize && !HasGrabber() && keptW > 0 && keptH > 0 &&
      (keptW != bitmap->Width() || keptH != bitmap->Height())) {
    TIEBitmap frame(bitmap);
    bitmap->Allocate(keptW, keptH, ie24RGB);
    ResampleBitmap(&frame, bitmap, rfNone, nullptr, nullptr);
  }
  return true;
}

bool TIEDirectShow::CopyFrame(const uint8_t* rows, size_t size, bool bottomUp,
                              TIEBitmap* bitmap) const {
  const int w = source_->Width(), h = source_->Height();
  // Rows handed in by a caller are aligned to 32 bits, as the grabber's are.
  const size_t rowLen = bottomUp ? (size_t(w) * 3 + 3) / 4 * 4 : size_t(w) * 3;
  if (!rows || size < rowLen * size_t(h)) return false;
  if (bitmap->Location() == ieFile) bitmap->SetLocation(ieMemory);
  if (bitmap->PixelFormat() != ie24RGB || bitmap->Width() != w || bitmap->Height() != h)
    if (!bitmap->Allocate(w, h, ie24RGB)) return false;
  for (int y = 0; y < h; ++y)
    std::memcpy(bitmap->GetScanline(bottomUp ? h - 1 - y : y), rows + rowLen * size_t(y),
                size_t(w) * 3);
  return true;
}

bool TIEDirectShow::CopyGrabbedFrame(const void* buffer, size_t bufferSize, TIEBitmap* bitmap) {
  if (!HasGrabber() || !source_ || !bitmap) return false;
  if (buffer) return CopyFrame(static_cast<const uint8_t*>(buffer), bufferSize, true, bitmap);
  std::lock_guard l(lock_);
  return CopyFrame(frame_.data(), frame_.size(), false, bitmap);
}

void TIEDirectShow::SetVideoPosition(platform::TRect source, platform::TRect destination) {
  if (!ShowsVideo()) return;
  videoSource_ = source;
  videoDestination_ = destination;
}

void TIEDirectShow::GetNativeVideoSize(int& width, int& height) const {
  if (!ShowsVideo()) return;
  width = source_->Width();
  height = source_->Height();
}

void TIEDirectShow::RepaintVideo(TIEAttachedView* window, platform::TCanvas& canvas) {
  if (!ShowsVideo() || !window || !notify_->Reaches(window)) return;
  QPainter* painter = canvas.Painter();
  const platform::TRect& d = videoDestination_;
  if (!painter || d.Right <= d.Left || d.Bottom <= d.Top) return;
  const QRect target(d.Left, d.Top, d.Right - d.Left, d.Bottom - d.Top);
  const int w = source_->Width(), h = source_->Height();
  bool none = false;
  {
    std::lock_guard l(lock_);
    none = frame_.empty();
  }
  if (none && !live_ && state_ != 2) ShowFrameAt(0);
  {
    // A copy, so that the playing thread need not wait for the drawing.
    std::lock_guard l(lock_);
    shown_ = frame_;
  }
  const platform::TRect& s = videoSource_;
  const QRect part = QRect(s.Left, s.Top, s.Right - s.Left, s.Bottom - s.Top) & QRect(0, 0, w, h);
  if (shown_.size() != size_t(w) * h * 3 || part.isEmpty()) {
    platform::InWindowBands(*painter, target, [&] { painter->fillRect(target, Qt::black); });
    return;
  }
  const QImage frame(shown_.data(), w, h, w * 3, QImage::Format_BGR888);
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  platform::InWindowBands(*painter, target, [&] { painter->drawImage(target, frame, part); });
  painter->restore();
}

}  // namespace imaging
