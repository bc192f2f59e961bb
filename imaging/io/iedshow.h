// TIEDirectShow: one video source played, paused and stopped, its position
// read and set in frames or media time, and its current frame copied into a
// picture: a media file read frame by frame, or a capture device. Frames
// and events are told through callbacks instead of window messages.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/Graphics.h"

namespace platform {
class TDvdDisc;
class TMediaFile;
class TMediaSound;
class TMediaWriter;
class TSoundOutput;
}  // namespace platform

namespace imaging {

class TIEAttachedView;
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

// The messages an image view is told the capture object's notices with: a
// new frame, and a graph event (the event code as the parameter).
constexpr int IEM_NEWFRAME = 0x1F59;
constexpr int IEM_EVENT = 0x1F5A;

// One capture format of a video device.
struct TIEVideoFormat {
  // The pixel format's usual name (MediaSubtypeName); empty for one the
  // table does not list.
  std::string SubtypeName;
  // At the largest size and fastest rate, for uncompressed formats; 0
  // otherwise.
  uint32_t BitsPerSecond = 0;
  // The analogue standards of the current input (AnalogVideoStandardNames).
  std::string StandardNames;
  int32_t MinOutputWidth = 0, MinOutputHeight = 0;
  int32_t MaxOutputWidth = 0, MaxOutputHeight = 0;
  int32_t OutputWidthStep = 0, OutputHeightStep = 0;
};

// The usual name of a capture pixel format given by its four-character
// code; empty for one the table does not list.
std::string MediaSubtypeName(uint32_t pixelFormat);
// The names of the analogue standards (flags 0x1 NTSC_M .. 0x100000
// PAL_N_COMBO) in Standards, each followed by one blank, trimmed.
std::string AnalogVideoStandardNames(uint32_t standards);
// The analogue standard flags of the kernel's standard bits.
uint32_t AnalogVideoStandardsOf(uint64_t kernelStandards);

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
  // A DVD to play instead, shown in the notify window (RenderVideo is set by
  // Connect): a folder holding its VIDEO_TS files or a drive, or "default"
  // (in any letter case) for the system's DVD drive. A DVD plays as its
  // navigation leads; its duration and position are those of the title
  // playing, where it is positioned too (not in a menu). Its sound plays
  // with RenderAudio; it is not recorded.
  std::string DVDDirectory;
  bool GrabFrames = false;

  // ---- Sound and recording: set before Connect ----
  // A sound capture input, of the kind AudioInputFormat names ("alsa" or
  // "pulse" with a device such as "default", "lavfi" with a graph of
  // generated sound). Its sound is recorded with the video and is what
  // RenderAudio plays.
  std::string AudioInputFilter;
  std::string AudioInputFormat = "alsa";
  // The encoders the recording uses, by name (VideoCodecs, AudioCodecs);
  // empty: uncompressed video and 16-bit sound. A file played with an
  // AudioCodecFilter has its own sound recorded too.
  std::string VideoCodecFilter;
  std::string AudioCodecFilter;
  // The file the played or captured video is recorded into while it runs,
  // ".avi" or ".asf"; Stop ends the file, and Run after Stop writes it
  // anew. Connect raises platform::EMediaError for another extension, an
  // unknown encoder or one the container cannot hold.
  std::string FileOutput;
  // Plays the sound (the sound capture's, else the played file's own) on
  // the system's sound output; Connect raises platform::EMediaError when
  // there is no sound output. A source without sound plays none.
  bool RenderAudio = false;
  // The clock the video is shown by: 0 the usual (the sound output's while
  // sound plays, else the system's for a file; a device's frames are shown
  // as they come), 1 none (a file plays as fast as it decodes), 2 the
  // system's, 3 the video capture device's (its frames as they come), 4
  // the video window's (the system's; none without RenderVideo), 5 the
  // sound capture's, 6 the sound output's. A kind whose device is missing
  // means no clock.
  uint8_t ReferenceClockKind = 0;
  // Milliseconds the captured sound may drift from the clock before its
  // times are set to the clock's; -1 leaves the sound device's own times.
  int ClockErrorTolerance = -1;
  // The clock captured sound is held to: its time in 100 ns units from any
  // start, read as a run begins and as each piece of captured sound
  // arrives; empty, as it starts: the system's steady clock. Set before Run.
  std::function<int64_t()> CaptureClock;
  // The encoders of video and of sound the system has.
  static std::vector<std::string> VideoCodecs();
  static std::vector<std::string> AudioCodecs();

  // Shows the video in the notify window: each new frame asks the window to
  // repaint its video area, where the window's paint draws it with
  // SetVideoPosition and RepaintVideo.
  std::atomic<bool> RenderVideo{false};
  // Frame notices reach OnNewFrame and the notify window only while this is
  // set.
  std::atomic<bool> NotifyFrames{true};

  // Called on the playing thread: after each new frame, and with a graph
  // event (IEEC_...). Either may be assigned while the source plays.
  TIEDShowHandler<TIEDirectShow*> OnNewFrame;
  TIEDShowHandler<TIEDirectShow*, int> OnEvent;

  // The video capture devices present.
  static std::vector<std::string> VideoCaptureDevices();

  // ---- What the capture device offers (a device of VideoInputFilter) ----
  // Connect reads both lists; an object without a device has empty ones.
  // Raise platform::EVideoDeviceError when the device does not answer.
  std::vector<TIEVideoFormat> VideoFormats;
  void ReadVideoFormats();
  // The device's video inputs, then its audio inputs, by name.
  std::vector<std::string> CrossbarInputs;
  void ReadCrossbarInputs();
  // Has a device with a tuner play the tuner's sound: its tuner input's last
  // audio input is selected. False when there is no tuner or no such audio
  // input. Connect does it for a device with a tuner.
  bool RouteTunerAudio();

  // The window told of new frames (FrameMessage) and graph events
  // (EventMessage), each a call of Window's DShowMessage on the window's own
  // thread, in the order they happened; a message of 0 is not sent. A
  // window of null tells nothing more; calls already posted to the window
  // before are dropped. The window is also where RenderVideo shows frames.
  void SetNotifyWindow(TIEAttachedView* window, int frameMessage, int eventMessage);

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
  // The time between frames the source states, in 100 ns units. A source
  // that states none is measured: it runs until two frames away from its
  // start have come, the time between them is the answer, and it is left
  // paused there. 0 when no such two frames come (the source ends first, or
  // none comes within ten seconds), and when called from OnNewFrame or
  // OnEvent, which the frames measured would wait for.
  int64_t GetAverageTimePerFrame();
  // The frame size, and for a capture source its pixel format by its usual
  // code. The frames a grabber hands over are 24-bit whatever the file
  // holds, so for a file Subtype stays as it was; a source with neither a
  // capture device nor a grabber tells nothing (all three untouched).
  void GetVideoSize(int& width, int& height, std::string& subtype) const;

  // The frames a caller can copy come from the grabber, which GrabFrames
  // asks for where no VideoCodecFilter is set (a DVD has none), or from the
  // video shown in the notify window (RenderVideo).
  // The current frame into Bitmap as a 24-bit picture; false (Bitmap
  // unchanged) when there is none or neither gives frames. The grabber's
  // comes at the frame's size; the shown video's, with KeepSize, resampled
  // to the size Bitmap had.
  bool GetSample(TIEBitmap* bitmap, bool keepSize);
  // The grabbed frame into Bitmap as a 24-bit picture of the frame's size:
  // from Buffer when given (the frame's rows bottom row first, each of the
  // 24-bit row length at 32-bit alignment; BufferSize must hold them), else
  // the frame the grabber holds. False, Bitmap unchanged, without a grabber,
  // a connected source or a frame, or with a short Buffer.
  bool CopyGrabbedFrame(const void* buffer, size_t bufferSize, TIEBitmap* bitmap);

  // ---- The video shown in the notify window (RenderVideo) ----
  // The part of the frame (Source, in frame pixels) shown and where in the
  // window (Destination, in window pixels).
  void SetVideoPosition(platform::TRect source, platform::TRect destination);
  // The frame size; both untouched unless the video is shown.
  void GetNativeVideoSize(int& width, int& height) const;
  // Draws the current frame's Source part into Destination on Canvas, the
  // paint of Window, which must be the notify window; black until the first
  // frame. Nothing unless the video is shown.
  void RepaintVideo(TIEAttachedView* window, platform::TCanvas& canvas);

 private:
  void StopThread();
  void Play();
  void EndPlaying(int event);
  bool ShowFrameAt(int64_t index);
  // Shows the DVD's frame nearest Time (100 ns into the title), its sound
  // to play on from there.
  bool ShowDVDFrameAt(int64_t time);
  // Tells the notify window of a new frame (Event < 0) or of an event.
  void Notify(int event);
  bool ShowsVideo() const { return RenderVideo && source_ != nullptr; }
  bool HasGrabber() const { return GrabFrames && VideoCodecFilter.empty() && !dvd_; }
  bool HasVideoDevice() const;
  void BuildDVDGraph();
  // The sound, the recording and the clock of a connected source.
  void ConnectSoundAndRecording();
  void ConnectDVDSound(const std::string& place);
  void OpenRecording();
  void ResolveClock();
  void ReleaseSoundAndRecording();
  // Opens the played file's sound (read in the video helper); Stoppable:
  // a Stop or Disconnect ends its opening and its reads.
  void OpenFileSound(bool stoppable);
  void StartSound();
  void SoundLoop(std::chrono::steady_clock::time_point began, int64_t start, int64_t clockStart);
  int64_t CaptureClockTime() const;
  // Waits until the frame Since (100 ns) after the first is due; false when
  // playing is to stop.
  bool Pace(int64_t since, std::chrono::steady_clock::time_point began);
  void FinishRecording();
  // Rows of the source's frame size into Bitmap; BottomUp rows are 32-bit
  // aligned. Call with lock_ held when Rows is frame_.
  bool CopyFrame(const uint8_t* rows, size_t size, bool bottomUp, TIEBitmap* bitmap) const;

  std::unique_ptr<platform::TMediaFile> source_;
  bool live_ = false;
  bool dvd_ = false;
  // The DVD's navigations of the picture and of the sound.
  std::shared_ptr<platform::TDvdDisc> disc_, soundDisc_;
  // Where in the title the DVD's sound plays on from after positioning
  // (100 ns); -1 from wherever its navigation is.
  int64_t dvdSoundFrom_ = -1;
  uint8_t timeFormat_ = 5;
  std::atomic<int> state_{0};
  mutable std::mutex lock_;  // guards the frame and its position
  std::vector<uint8_t> frame_;
  std::vector<uint8_t> shown_;  // the frame being drawn (owner's thread)
  int64_t frameIndex_ = -1, frameTime_ = 0;
  // The frame times GetAverageTimePerFrame measures, kept by the playing
  // thread as each frame comes, so that none is missed however fast they
  // come: the first away from the start, then the time to the next.
  bool measuring_ = false;
  int64_t measureFirst_ = -1, measured_ = -1;
  std::condition_variable frameCame_;  // with lock_: a frame, or the end
  // Set by the playing thread when the file ran out; read once it is joined.
  bool atEnd_ = false;
  // The frame shown was positioned to, not played: a run records it first.
  bool shownUnplayed_ = false;
  std::thread player_;
  std::mutex waitLock_;
  std::condition_variable wake_;
  bool stopPlaying_ = false;
  // Shared with the calls posted to the window, which may run after this
  // object ended: they ask it whether the window is still the one told.
  struct TNotifyTarget;
  std::shared_ptr<TNotifyTarget> notify_;
  platform::TRect videoSource_{}, videoDestination_{};

  // Sound and recording.
  enum TClockUse { kNoClock, kSystemClock, kSoundClock };
  TClockUse clock_ = kNoClock;
  std::unique_ptr<platform::TMediaSound> sound_;
  std::unique_ptr<platform::TSoundOutput> speaker_;
  std::unique_ptr<platform::TMediaWriter> writer_;
  bool soundIsCapture_ = false, recordSound_ = false;
  std::thread soundPlayer_;
  // Guarded by waitLock_: how far the sound came (100 ns from its start),
  // and whether it ended.
  int64_t soundClock_ = -1;
  bool soundEnded_ = true;
  // The recording's time where this run began, and how far it got.
  int64_t recordBase_ = 0;
  std::atomic<int64_t> recordedUntil_{0};
};

}  // namespace imaging
