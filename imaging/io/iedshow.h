// TIEDirectShow: one video source played, paused and stopped, its position
// read and set in frames or media time, and its current frame copied into a
// picture: a media file read frame by frame, or a capture device. Frames
// and events are told through callbacks instead of window messages.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace platform {
class TMediaFile;
}

namespace imaging {

class TIEBitmap;

// A handler that the playing thread calls while another thread may assign
// it: each call takes the handler in effect under a lock, so an assignment
// never races a call. A call already under way ends with the handler it
// began with.
template <class... Args>
class TIEDShowHandler {
 public:
  TIEDShowHandler() = default;
  TIEDShowHandler(const TIEDShowHandler&) = delete;
  TIEDShowHandler& operator=(const TIEDShowHandler&) = delete;

  template <class F>
  TIEDShowHandler& operator=(F&& handler) {
    std::shared_ptr<const Function> next;
    if constexpr (!std::is_same_v<std::decay_t<F>, std::nullptr_t>) {
      Function f(std::forward<F>(handler));
      if (f) next = std::make_shared<const Function>(std::move(f));
    }
    // The handler replaced is let go outside the lock.
    std::lock_guard l(lock_);
    handler_.swap(next);
    return *this;
  }
  explicit operator bool() const { return Current() != nullptr; }
  void operator()(Args... args) const {
    if (const auto h = Current()) (*h)(args...);
  }

 private:
  using Function = std::function<void(Args...)>;
  std::shared_ptr<const Function> Current() const {
    std::lock_guard l(lock_);
    return handler_;
  }
  mutable std::mutex lock_;
  std::shared_ptr<const Function> handler_;
};

// Graph events passed to OnEvent.
constexpr int IEEC_COMPLETE = 0x01;    // a file played to its end
constexpr int IEEC_ERRORABORT = 0x03;  // the source failed while running

class TIEDirectShow {
 public:
  TIEDirectShow();
  ~TIEDirectShow();
  TIEDirectShow(const TIEDirectShow&) = delete;
  TIEDirectShow& operator=(const TIEDirectShow&) = delete;

  // ---- What Connect builds: set before it ----
  // A media file to play or read frame by frame.
  std::string FileInput;
  // A capture device (a name from VideoCaptureDevices) or, with
  // VideoInputFormat "lavfi", a graph of generated video; used when
  // FileInput is empty.
  std::string VideoInputFilter;
  std::string VideoInputFormat = "v4l2";
  bool GrabFrames = false;
  // Frame notices reach OnNewFrame only while this is set.
  std::atomic<bool> NotifyFrames{true};

  // Called on the playing thread: after each new frame, and with a graph
  // event (IEEC_...). Either may be assigned while the source plays.
  TIEDShowHandler<TIEDirectShow*> OnNewFrame;
  TIEDShowHandler<TIEDirectShow*, int> OnEvent;

  // The video capture devices present.
  static std::vector<std::string> VideoCaptureDevices();

  // Opens the source, paused at its start. Raises platform::EMediaError for
  // a file the decoders cannot read or a device that is missing; the graph
  // is then not created.
  void Connect();
  void Disconnect();
  bool IsGraphCreated() const;

  // A file that played to its end has paused on its last frame; Run then
  // plays it again from the start.
  void Run();
  void Pause();
  void Stop();
  // 0 stopped, 1 paused, 2 running.
  int GetState() const;

  // 1 frames, 5 media time (100 ns units); the index is taken modulo 128,
  // and a format the source cannot seek in leaves the format as it was.
  void SetTimeFormat(uint8_t index);
  uint8_t GetTimeFormat() const;
  int64_t GetDuration() const;
  int64_t GetCurrentPosition() const;
  // Shows the frame at Position (running sources go on from there); live
  // sources cannot be positioned.
  void SetCurrentPosition(int64_t position);
  // 100 ns units; 0 when the source states no rate.
  int64_t GetAverageTimePerFrame() const;
  // The frame size, and the source's pixel format by its usual code.
  void GetVideoSize(int& width, int& height, std::string& subtype) const;

  // The current frame into Bitmap as a 24-bit picture of the frame's size;
  // false (Bitmap unchanged) when there is none. KeepSize applies only to
  // video shown on screen, which this object does not do.
  bool GetSample(TIEBitmap* bitmap, bool keepSize);

 private:
  void StopThread();
  void Play();
  void EndPlaying(int event);
  bool ShowFrameAt(int64_t index);

  std::unique_ptr<platform::TMediaFile> source_;
  bool live_ = false;
  uint8_t timeFormat_ = 5;
  std::atomic<int> state_{0};
  mutable std::mutex lock_;  // guards the frame and its position
  std::vector<uint8_t> frame_;
  int64_t frameIndex_ = -1, frameTime_ = 0;
  // Set by the playing thread when the file ran out; read once it is joined.
  bool atEnd_ = false;
  std::thread player_;
  std::mutex waitLock_;
  std::condition_variable wake_;
  bool stopPlaying_ = false;
};

}  // namespace imaging
