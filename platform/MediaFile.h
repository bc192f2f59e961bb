// Video and media files read one frame at a time through the system's media
// decoders: the stand-in for the platform's AVI file library and its media
// object's frame grabbing. Frames come out as 24-bit rows, blue first, top
// row first.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/SysUtils.h"

struct AVInputFormat;

namespace platform {

// The most pixels a frame of a video may have for the decoders to be given
// it: read in full, the largest frame of a video standard (8192 x 4320);
// read for a preview, a thumbnail or a count of frames, the largest of a
// 4K video (4096 x 2160), past which such a road says so in words.
inline constexpr int64_t kMediaFramePixels = int64_t{8192} * 4320;
inline constexpr int64_t kMediaPreviewFramePixels = int64_t{4096} * 2160;

// A file the decoders cannot open, that has no video stream or no decoder
// for it, or a frame that cannot be decoded.
class EMediaError : public Exception {
  using Exception::Exception;
};

// How far the opening of a file has come: Done of the file's Total bytes
// read through (Done never past Total). A long opening is the frames'
// count of a file that states none, which reads the whole file.
using TMediaProgress = std::function<void(int64_t done, int64_t total)>;

// How a file named by its name is read, besides its bound of pixels.
struct TMediaRoad {
  // Told on the calling thread, at each whole percent of the file more,
  // while the opening reads it; the caller's Abort is asked after each.
  TMediaProgress progress;
  // Each read after the opening has a read in full's processor time, the
  // frames' pixels and the memory staying the road's: the frames of one
  // video a view shows, where a frame deep in a long key-frame interval
  // decodes every frame before it.
  bool readsInFull = false;
};

class TMediaFile {
 public:
  // Opens the file's first video stream; raises EMediaError. Every
  // container the decoders read from the one file they are given is read
  // (AVI, MP4, Matroska, DV, FLV, Ogg, MXF, plain H.264 streams, ...), from
  // the file system alone: a file that names other files or addresses (a
  // list of files to join, a playlist, a picture sequence) or whose demuxer
  // asks for files beside it is refused before anything it names is opened,
  // with words that say so; so is a still picture (a picture file of any
  // kind, whatever its name, or a file whose only picture is a cover; a run
  // of JPEG pictures one after another is a motion-JPEG video), a text file
  // that the decoders would show as pictures of its characters, and a
  // QuickTime or MP4 file whose sample tables, fragments or edit lists
  // state more samples than its bytes hold, measured before the decoders
  // build their index of it. A frame of more than MostFramePixels pixels is
  // never decoded: ReadFrame and ReadNext raise EMediaError, with words for
  // a preview's bound, where the stream states such frames. The
  // opening, and each read after it, ends within a bound of time
  // (EMediaError past it). With Abort given, the opening and each read run
  // on a thread of their own while the calling thread asks Abort every
  // MediaAbortPollMs: once it answers true the call raises EAbort at once,
  // whatever the decoders are doing, and the thread, stopped at the
  // decoders' next read, finishes the decoding under way (the frame being
  // decoded, and what the decoders drain of it when an opening's look at
  // the streams is stopped) and frees what it holds (MediaReadsRunning
  // counts such threads). The next read of the same file waits for it
  // first. Abort is only ever asked on the calling thread.
  //
  // A file named by its name is read in the video helper
  // (quiltorpro-video, beside the program; forked for the file by the
  // helper's server, started on the first such read), a process of its own whose
  // processor time and memory are limited by the road: a read for a
  // preview, a thumbnail or a count of frames (MostFramePixels below
  // kMediaFramePixels) within the fixed budget of kMediaReducedSeconds and
  // kMediaReducedBytes, past which EMediaError says the video is too large
  // to preview; a read in full within what a video of the road's frames and
  // the file's size may cost, past which EMediaError says why. An abort
  // there kills the helper at once (EAbort), and the next read starts it
  // again. Only the helper itself and tests of the decoding's own stops
  // read here (MediaFilesReadHere), as described above.
  explicit TMediaFile(const std::string& fileName, std::function<bool()> abort = {},
                      int64_t mostFramePixels = kMediaFramePixels);
  // The same on the road Road describes.
  TMediaFile(const std::string& fileName, std::function<bool()> abort, int64_t mostFramePixels,
             TMediaRoad road);
  // Opens an input of the named kind instead: "v4l2" with a capture device
  // such as /dev/video0, "lavfi" with a graph of generated video. Raises
  // EMediaError, for a missing device too.
  TMediaFile(const std::string& source, const std::string& inputFormat);
  // Reads a stream handed over by Read (up to Size bytes into Buffer; 0 at
  // the end) in the container InputFormat names. Such a stream is read on
  // from its start and never sought, so only ReadNext and the first
  // ReadFrame(0) give frames; its frames are not counted ahead. Raises
  // EMediaError.
  using TReadFunction = std::function<int(uint8_t* buffer, int size)>;
  TMediaFile(TReadFunction read, const std::string& inputFormat);
  ~TMediaFile();
  TMediaFile(const TMediaFile&) = delete;
  TMediaFile& operator=(const TMediaFile&) = delete;

  int Width() const;
  int Height() const;
  // The frame count the container states; 0 when it states none.
  int64_t StatedFrameCount() const;
  // Length of the stream in units of 100 nanoseconds; 0 when unknown. For a
  // file whose frames were counted (FrameCount) and that has a frame rate,
  // the count times the frame time.
  int64_t Duration() const;
  // The frame rate as Rate / Scale frames a second; both 0 when unknown.
  int Rate() const;
  int Scale() const;
  // Duration of one frame in units of 100 nanoseconds; 0 when unknown.
  // Where the source states no average rate, the rate its time stamps are
  // counted in stands for it.
  int64_t AverageFrameTime() const;
  // Duration of one frame by the average rate the source states, in units
  // of 100 nanoseconds; 0 when it states none (a stream of varying frame
  // times, and some containers and inputs).
  int64_t StatedAverageFrameTime() const;
  // The frame count, of the frames that play: stated (less the samples a
  // QuickTime or MP4 edit list leaves out), else (for a file of up to 256
  // MB) counted by reading the file through, else worked out from duration
  // and rate. A stated count that the file's size cannot hold is counted the
  // same way, and never passes one frame a byte of the file. Frames come
  // out as they are shown: turned and mirrored as the stream's display
  // matrix says, Width and Height those of the turned frame.
  int64_t FrameCount() const;
  // Whether FrameCount was worked out from duration and rate: the file was
  // opened for a preview and its packets were more than a preview counts
  // (MediaPreviewCountPackets).
  bool FrameCountEstimated() const;

  // Decodes frame Index (0 first) into Pixels, Height rows of Width * 3
  // bytes. Reading on from the last frame read decodes only what follows;
  // any other index seeks. Raises EMediaError when the frame cannot be had
  // (past the end included).
  void ReadFrame(int64_t index, std::vector<uint8_t>& pixels);
  // Decodes the frame that follows the last one read (the first one after
  // opening) into Pixels, and its time from the start of the stream into
  // Time, in units of 100 nanoseconds. False at the end of the stream.
  bool ReadNext(std::vector<uint8_t>& pixels, int64_t& time);
  // The time stamp of the stream's first frame, in units of 100
  // nanoseconds: ReadNext's times count from it.
  int64_t StartTime() const;
  // The pixel format the source delivers, as the decoders name it.
  std::string PixelFormatName() const;

  // The video capture devices present (/dev/video0, ...).
  static std::vector<std::string> CaptureDevices();

 private:
  struct TState;
  struct TTask;
  // What the accessors answer, as the last opening or read left the file: a
  // read given up at an abort may still be at work on the decoders' state.
  struct TInfo {
    int width = 0, height = 0, rate = 0, scale = 0;
    int64_t statedFrameCount = 0, duration = 0, averageFrameTime = 0;
    int64_t statedAverageFrameTime = 0, frameCount = 0, startTime = 0;
    bool frameCountEstimated = false;
    std::string pixelFormat;
  };
  // Runs Work on the decoders within Span, on a thread of its own where the
  // caller gave an abort (see above), else on this one. GivenUp is set when
  // it raises EAbort with Work still running.
  void Run(std::chrono::steady_clock::duration span, std::function<void(TState&)> work,
           bool* givenUp = nullptr);
  void Describe();
  std::shared_ptr<TState> s_;
  TInfo info_;
  // A file read in the video helper: the session with it.
  struct TRemote;
  std::unique_ptr<TRemote> remote_;
  void OpenRemote(const std::string& fileName, std::function<bool()> abort, int64_t mostFramePixels,
                  TMediaRoad road);
  // Asks the helper for frame Index (Next false) or the next frame; false
  // at the end of the stream.
  bool ReadRemote(bool next, int64_t index, std::vector<uint8_t>& pixels, int64_t& time);
};

// A read for a preview, a thumbnail or a count of frames: the processor
// time and the memory the video helper may spend on it, the helper's own
// included.
inline constexpr int kMediaReducedSeconds = 1;
inline constexpr int64_t kMediaReducedBytes = int64_t{150} << 20;

// The video helper's limits on a read in full: the processor seconds of
// its opening and of each read after it, and the memory it may hold (0:
// what a video of the road's frames and the file's size may cost). Tests
// lower them to see a read in full pass its limits without spending them.
struct TMediaFullLimits {
  int openSeconds = 0, readSeconds = 0;
  uint64_t bytes = 0;
};
extern TMediaFullLimits MediaFullLimits;

// Files named by their names are decoded in this process rather than in
// the video helper: set in the helper itself, and by tests of the
// decoding's own stops.
extern bool MediaFilesReadHere;

// The video helper program the files are read in.
std::string VideoHelperPath();

// Each file's helper is forked by the helper's server, started once with
// the video libraries loaded (true), or started as a program of its own,
// which loads them for each file (false: what the benchmark compares).
extern bool MediaHelpersForked;

// How often the caller's abort is asked while a read runs apart from it.
inline constexpr std::chrono::milliseconds MediaAbortPollMs{20};

// The threads of openings and reads with an abort that are still running,
// those given up at an abort included; WaitForMediaReads returns once none
// is.
int MediaReadsRunning();
void WaitForMediaReads();

// The most packets (of all its streams) a file opened with a preview's
// bound of pixels is read through to count its frames: some half a second
// of a processor's demuxing, which an honest video of the size counted at
// all passes only at hours of small frames (its count is then estimated).
extern int64_t MediaPreviewCountPackets;

// The clock the bounds of a file's reading are measured on; tests drive it.
extern std::function<std::chrono::steady_clock::time_point()> MediaFileClock;

// Called on the decoding thread from inside the decoder, as it takes the
// buffer of a frame it decodes, for files opened while it is set; tests act
// through it while a frame's decode is under way.
extern std::function<void()> MediaDecodeHook;

}  // namespace platform
