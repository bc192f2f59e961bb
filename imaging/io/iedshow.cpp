#include "imaging/io/iedshow.h"

#include <chrono>
#include <cstring>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/MediaFile.h"

namespace imaging {

namespace {

constexpr uint8_t kTimeFormatFrame = 1, kTimeFormatMediaTime = 5;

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

}  // namespace

TIEDirectShow::TIEDirectShow() = default;

TIEDirectShow::~TIEDirectShow() {
  Disconnect();
}

std::vector<std::string> TIEDirectShow::VideoCaptureDevices() {
  return platform::TMediaFile::CaptureDevices();
}

void TIEDirectShow::Connect() {
  Disconnect();
  NotifyFrames = true;
  if (!FileInput.empty()) {
    source_ = std::make_unique<platform::TMediaFile>(FileInput);
    live_ = false;
  } else {
    source_ = std::make_unique<platform::TMediaFile>(VideoInputFilter, VideoInputFormat);
    live_ = true;
  }
}

void TIEDirectShow::Disconnect() {
  StopThread();
  if (player_.joinable()) player_.join();
  source_.reset();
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
  // A thread that ended by itself (at the end of the file) is collected.
  if (player_.joinable()) {
    if (player_.get_id() == std::this_thread::get_id()) return;
    player_.join();
  }
  // A file that played to its end plays again from its start.
  if (atEnd_ && !live_) ShowFrameAt(0);
  {
    std::lock_guard l(waitLock_);
    stopPlaying_ = false;
  }
  state_ = 2;
  player_ = std::thread([this] { Play(); });
}

void TIEDirectShow::Pause() {
  if (!source_) return;
  StopThread();
  state_ = 1;
}

void TIEDirectShow::Stop() {
  if (!source_) return;
  StopThread();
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
}

void TIEDirectShow::Play() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point began = Clock::now();
  int64_t first = -1;
  std::vector<uint8_t> pixels;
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
    // A file plays at its own pace; a device delivers at its own.
    if (!live_) {
      if (first < 0) first = time;
      std::unique_lock l(waitLock_);
      const Clock::time_point due = began + std::chrono::microseconds((time - first) / 10);
      if (wake_.wait_until(l, due, [this] { return stopPlaying_; })) return;
    } else {
      std::lock_guard l(waitLock_);
      if (stopPlaying_) return;
    }
    {
      std::lock_guard l(lock_);
      frame_.swap(pixels);
      const int64_t perFrame = source_->AverageFrameTime();
      frameIndex_ = perFrame > 0 ? (time + perFrame / 2) / perFrame : frameIndex_ + 1;
      frameTime_ = time;
    }
    if (NotifyFrames) OnNewFrame(this);
  }
}

// The source ran out or failed: nothing plays any more, and the last frame
// stays shown. The state changes before the event is told, so its handler
// finds the object paused.
void TIEDirectShow::EndPlaying(int event) {
  atEnd_ = event == IEEC_COMPLETE;
  state_ = 1;
  OnEvent(this, event);
}

bool TIEDirectShow::ShowFrameAt(int64_t index) {
  std::vector<uint8_t> pixels;
  try {
    source_->ReadFrame(index, pixels);
  } catch (const platform::EMediaError&) {
    return false;
  }
  atEnd_ = false;
  std::lock_guard l(lock_);
  frame_.swap(pixels);
  frameIndex_ = index;
  frameTime_ = index * source_->AverageFrameTime();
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
  ShowFrameAt(index);
  if (running) {
    state_ = 1;
    Run();
  }
}

int64_t TIEDirectShow::GetAverageTimePerFrame() const {
  return source_ ? source_->AverageFrameTime() : 0;
}

void TIEDirectShow::GetVideoSize(int& width, int& height, std::string& subtype) const {
  if (!source_) return;
  width = source_->Width();
  height = source_->Height();
  subtype = SubtypeName(source_->PixelFormatName());
}

bool TIEDirectShow::GetSample(TIEBitmap* bitmap, bool keepSize) {
  (void)keepSize;
  if (!source_ || !bitmap) return false;
  bool none = false;
  {
    std::lock_guard l(lock_);
    none = frame_.empty();
  }
  // A file not yet played shows the frame at its position.
  if (none && !live_ && state_ != 2) ShowFrameAt(0);
  std::lock_guard l(lock_);
  const int w = source_->Width(), h = source_->Height();
  if (frame_.size() != size_t(w) * h * 3 || !bitmap->Allocate(w, h, ie24RGB)) return false;
  for (int y = 0; y < h; ++y)
    std::memcpy(bitmap->GetScanline(y), frame_.data() + size_t(y) * w * 3, size_t(w) * 3);
  return true;
}

}  // namespace imaging
