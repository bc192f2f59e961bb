#include "platform/MediaFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/stat.h>

#include "platform/MediaFile_Frames.h"
#include "platform/MediaFile_Index.h"
#include "platform/MediaFile_Libraries.h"
#ifndef QP_VIDEO_HELPER
#include "platform/MediaFile_Remote.h"
#endif

namespace platform {

namespace {

using media::Av;
using media::ErrorText;

// Forward reads shorter than this decode on instead of seeking.
constexpr int64_t kDecodeAheadLimit = 64;
// Files up to this size are read through to count their frames when the
// container states no count.
constexpr int64_t kCountReadLimit = int64_t(256) << 20;

// A frame takes at least this many bytes of the file in any container a
// real encoder writes (a chunk's or a block's header, an index entry, the
// coded frame's own headers): a stated count that gives its frames less is
// counted by reading the file through, where it is no larger than
// kCountReadLimit. Past that it is taken as far as one byte a frame goes.
constexpr int64_t kLeastFrameBytes = 64;

// The demuxers that open more than the one file they are given: lists of
// files to join, playlists and manifests, picture sequences, sessions and
// scripts that name files or addresses, subtitles whose pictures lie in
// another file, recordings split over numbered files beside the first.
// Those that read no file of their own (devices, filter graphs, picture
// sequences by pattern) are left out by their flag. Any other demuxer that
// asks for a file beside the one given is stopped at the asking too.
constexpr const char* kNamingDemuxers[] = {
    "concat", "hls",    "dash",  "imf",      "image2",      "sdp",      "sap", "rtp",
    "rtsp",   "vobsub", "lavfi", "avisynth", "vapoursynth", "dvdvideo", "mlv",
};

bool NamesOtherFiles(const AVInputFormat& format) {
  if (format.flags & AVFMT_NOFILE) return true;
  for (const char* name : kNamingDemuxers)
    if (std::strcmp(format.name, name) == 0) return true;
  return false;
}

// The demuxers of still pictures (every "_pipe" one reads a single picture
// file) and of pictures that are no video: the picture's kind is a reader's
// of this program to read, at its own bounds, and none of them is a video.
constexpr const char* kPictureDemuxers[] = {
    "image2", "image2pipe", "alias_pix", "brender_pix", "ico",
    "fits",   "txd",        "gif",       "apng",        "mjpeg_2000",
};

bool IsPictureKind(const AVInputFormat& format) {
  const size_t n = std::strlen(format.name);
  if (n > 5 && std::strcmp(format.name + n - 5, "_pipe") == 0) return true;
  for (const char* name : kPictureDemuxers)
    if (std::strcmp(format.name, name) == 0) return true;
  return false;
}

// The demuxer of QuickTime and MP4 files, which builds its whole index of
// samples from the counts the file states as it opens.
bool IsIsoKind(const AVInputFormat& format) {
  return std::strncmp(format.name, "mov,", 4) == 0;
}

// A still picture's demuxer whose file may hold a run of pictures, one a
// frame.
bool IsJpegKind(const AVInputFormat& format) {
  return std::strcmp(format.name, "jpeg_pipe") == 0 || std::strcmp(format.name, "mjpeg") == 0;
}

// Every demuxer that reads the one file it is given and gives moving
// pictures, as the decoders' format list (a demuxer of several names is
// allowed by any of them); without the QuickTime one for a file that was not
// measured.
std::string FileDemuxers(bool measured) {
  std::string names;
  void* at = nullptr;
  while (const AVInputFormat* f = Av().av_demuxer_iterate(&at))
    if (!NamesOtherFiles(*f) && !IsPictureKind(*f) && !media::IsTextArtKind(*f) &&
        (measured || !IsIsoKind(*f)))
      names += (names.empty() ? "" : ",") + std::string(f->name);
  return names;
}

// What the decoders take the file for, by its first megabyte, as they
// probe it themselves: from 2 KB up, a kind sure enough taken at once, else
// the likeliest of the whole. Null when none is likely at all. Raises when
// the file cannot be opened or is empty.
const AVInputFormat* ProbeKind(const std::string& fileName) {
  std::vector<uint8_t> head(size_t{1} << 20);
  size_t got = 0;
  FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f)
    throw EMediaError("The media file cannot be opened: " + std::string(std::strerror(errno)));
  got = std::fread(head.data(), 1, head.size(), f);
  std::fclose(f);
  if (got == 0) throw EMediaError("The media file cannot be opened: it is empty");
  std::vector<uint8_t> window;
  for (size_t size = 2048;; size *= 2) {
    const bool last = size >= got;
    const size_t n = std::min(size, got);
    // The probes may read as far as the padding past their data, which is
    // zero as in the decoders' own probing.
    window.assign(head.begin(), head.begin() + std::ptrdiff_t(n));
    window.resize(n + AVPROBE_PADDING_SIZE, 0);
    AVProbeData probe{};
    probe.filename = fileName.c_str();
    probe.buf = window.data();
    probe.buf_size = static_cast<int>(n);
    int score = last ? 0 : AVPROBE_SCORE_RETRY;
    const AVInputFormat* kind = Av().av_probe_input_format2(&probe, 1, &score);
    if (kind || last) return kind;
  }
}

std::string OtherFileText(const std::string& other) {
  return "The media file is not opened: it reads other files beside it (" +
         other.substr(other.rfind('/') + 1) + ")";
}

std::string TooLargeText(const AVCodecParameters& par, int64_t mostPixels) {
  const std::string size = std::to_string(par.width) + " x " + std::to_string(par.height);
  if (mostPixels < kMediaFramePixels)
    return "The video's frames (" + size + " pixels) are too large to preview";
  return "The video's frames (" + size + " pixels) are larger than any video's the decoders read";
}

// How long opening a file (its stream information and the count of its
// frames, read through up to kCountReadLimit bytes) and each later read may
// take: a file the decoders take longer over is refused.
constexpr std::chrono::seconds kOpenBound{30};
constexpr std::chrono::seconds kReadBound{10};

// Once a process, before any kind of input is looked up or opened.
void RegisterMediaDevices() {
  static std::once_flag once;
  std::call_once(once, [] {
    Av().av_log_set_level(AV_LOG_QUIET);
    // The video helper has no devices to register (see Libraries).
    if (Av().avdevice_register_all) Av().avdevice_register_all();
  });
}

}  // namespace

std::function<std::chrono::steady_clock::time_point()> MediaFileClock = [] {
  return std::chrono::steady_clock::now();
};

namespace media {

namespace {

int ReadThrough(void* opaque, uint8_t* buffer, int size) {
  auto* read = static_cast<TMediaFile::TReadFunction*>(opaque);
  try {
    const int n = (*read)(buffer, size);
    return n > 0 ? n : AVERROR_EOF;
  } catch (const Exception&) {
    // The decoders see a failed read; the reason is lost to them.
    return AVERROR(EIO);
  }
}

}  // namespace

void PrepareReadInput(AVFormatContext*& format, AVIOContext*& io, TMediaFile::TReadFunction& read) {
  constexpr int kBufferSize = 1 << 15;
  format = Av().avformat_alloc_context();
  auto* buffer = static_cast<uint8_t*>(Av().av_malloc(kBufferSize));
  if (buffer)
    io = Av().avio_alloc_context(buffer, kBufferSize, 0, &read, &ReadThrough, nullptr, nullptr);
  if (!io) Av().av_freep(&buffer);
  if (!format || !io) throw EOutOfMemory();
  format->pb = io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
}

void FreeReadInput(AVIOContext*& io) {
  if (!io) return;
  Av().av_freep(&io->buffer);
  Av().avio_context_free(&io);
}

// The file's sound is opened on the same terms as its video: a kind that
// names other files, a picture, text, or an index the file cannot hold is
// refused before the decoders see the file.
const AVInputFormat* SoundFileKind(const std::string& fileName, std::string& demuxers) {
  RegisterMediaDevices();
  const AVInputFormat* kind = ProbeKind(fileName);
  if (kind && NamesOtherFiles(*kind))
    throw EMediaError(
        "The media file is not opened: it is of a kind that names other files or "
        "addresses to read");
  if (kind && IsTextArtKind(*kind)) throw EMediaError("The media file is text, not a video");
  if (kind && (IsPictureKind(*kind) || IsJpegKind(*kind)))
    throw EMediaError("The media file is a picture: it has no sound");
  const bool measured = kind && IsIsoKind(*kind);
  if (measured) {
    const TIndexMeasure m = MeasureIsoIndex(fileName);
    if (!m.Refusal.empty()) throw EMediaError("The media file is refused: " + m.Refusal);
  }
  if (kind && std::strcmp(kind->name, "avi") == 0) {
    const TIndexMeasure m = MeasureAviIndex(fileName);
    if (!m.Refusal.empty()) throw EMediaError("The media file is refused: " + m.Refusal);
  }
  demuxers = FileDemuxers(measured);
  return kind;
}

}  // namespace media

struct TMediaFile::TState {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  AVStream* stream = nullptr;
  int streamIndex = -1;
  int64_t start = 0;               // the stream's first time stamp, in its time base
  int64_t next = 0;                // the frame a plain decode gives next; -1 unknown
  int64_t counted = -1;            // frames found by reading the file through; -1 not read
  int64_t mostFrames = INT64_MAX;  // the file's size: one byte a frame at least
  bool estimated = false;          // the count was given up: duration times rate
  bool draining = false;
  bool opened = false;
  // A stream handed over by a read function, and the decoders' reader of it.
  TReadFunction read;
  AVIOContext* io = nullptr;
  // What stops the decoders' reads: the caller's abort, and for a file the
  // end of the bound of the operation under way. Where the work runs apart
  // (Apart), only the caller's thread asks them, and the decoders' thread
  // sees only what it made of them in Stopped.
  std::function<bool()> abort;
  bool apart = false;
  bool bounded = false;
  std::chrono::steady_clock::time_point deadline{};
  enum class TStop { None, Aborted, Late };
  std::atomic<TStop> stopped{TStop::None};
  // The work that ran apart last; one given up may still be running.
  std::shared_ptr<TTask> task;
  // The most pixels of a frame the decoder is given.
  int64_t mostPixels = kMediaFramePixels;
  // A file: its own name, the decoders' way of opening it, and the first
  // other file a demuxer asked for (which is not opened).
  std::string url;
  decltype(AVFormatContext::io_open) openFile = nullptr;
  std::string otherFile;
  // Why no frame is decoded: the stream's frames are past the bound.
  std::string tooLarge;
  // How the frames are turned to be shown, and the buffer they are turned in.
  media::TOrientation orientation;
  std::vector<uint8_t> turned;
  std::function<void()> decodeHook;
  // How far the opening has come: the bytes of the file read through so
  // far (kept by the decoders' thread), the file's size, the whole percent
  // last told, and whether the opening still runs (told only then).
  TMediaProgress progress;
  std::atomic<int64_t> reached{0};
  int64_t fileBytes = 0;
  int64_t toldPercent = -1;
  std::atomic<bool> opening{false};

  ~TState() {
    // Nothing was made when the libraries could not be loaded.
    if (!format && !codec && !frame && !packet && !scaler && !io) return;
    Av().sws_freeContext(scaler);
    Av().av_packet_free(&packet);
    Av().av_frame_free(&frame);
    Av().avcodec_free_context(&codec);
    Av().avformat_close_input(&format);
    media::FreeReadInput(io);
  }

  // Asks the caller's abort and the clock, once nothing stopped the work yet.
  void Check() {
    if (stopped != TStop::None) return;
    if (abort && abort())
      stopped = TStop::Aborted;
    else if (bounded && MediaFileClock() >= deadline)
      stopped = TStop::Late;
  }

  static int Interrupt(void* opaque) {
    auto* s = static_cast<TState*>(opaque);
    // The decoders ask here at each read of the file: where their reading
    // has come is known here, on their thread.
    if (s->format && s->format->pb)
      s->reached = std::clamp<int64_t>(s->format->pb->bytes_read, 0, s->fileBytes);
    if (!s->apart) {
      s->Tell();
      s->Check();
    }
    return s->stopped != TStop::None;
  }

  // Tells Progress how far the opening has come, at each whole percent
  // more, on the thread that asks the abort.
  void Tell() {
    if (!progress || !opening || fileBytes <= 0) return;
    const int64_t done = reached;
    const int64_t percent = done * 100 / fileBytes;
    if (percent <= toldPercent) return;
    toldPercent = percent;
    progress(done, fileBytes);
  }

  // The file's demuxer opens the file itself and nothing else.
  static int OpenOnlyTheFile(AVFormatContext* format, AVIOContext** pb, const char* url, int flags,
                             AVDictionary** options) {
    auto* s = static_cast<TState*>(format->opaque);
    if (!url || s->url != url) {
      if (s->otherFile.empty()) s->otherFile = url && *url ? url : "?";
      return AVERROR(EPERM);
    }
    return s->openFile(format, pb, url, flags, options);
  }

  static int TakeFrameBuffer(AVCodecContext* codec, AVFrame* frame, int flags) {
    static_cast<TState*>(codec->opaque)->decodeHook();
    return Av().avcodec_default_get_buffer2(codec, frame, flags);
  }

  // Polled between the packets a read hands the decoder, where the
  // decoders' reads may not poll at all (the packet lay in their buffer):
  // raises when the caller aborted or the bound passed.
  void Poll() {
    Interrupt(this);
    RaiseIfStopped();
  }

  // Starts an operation that must end within Span.
  void Bound(std::chrono::steady_clock::duration span) {
    stopped = TStop::None;
    if (bounded) deadline = MediaFileClock() + span;
  }

  // After a call into the decoders: raises when the reads were stopped, so
  // that no stop passes for the end of the file or damaged data. Where the
  // reading stood is then unknown: the next read seeks.
  void RaiseIfStopped() {
    const TStop stop = stopped;
    if (stop == TStop::None) return;
    next = -1;
    draining = false;
    // A read stopped midway may still have handed over part of a packet.
    if (packet) Av().av_packet_unref(packet);
    if (stop == TStop::Aborted) throw EAbort();
    throw EMediaError("The media file takes too long to read");
  }

  AVRational FrameRate() const {
    AVRational r = stream->avg_frame_rate;
    if (r.num <= 0 || r.den <= 0) r = stream->r_frame_rate;
    if (r.num <= 0 || r.den <= 0) return {0, 0};
    return r;
  }

  // The index of the frame just decoded; -1 when it carries no time.
  int64_t IndexOfFrame() const {
    const int64_t pts = frame->best_effort_timestamp;
    const AVRational rate = FrameRate();
    if (pts == AV_NOPTS_VALUE || rate.num == 0) return -1;
    const double seconds = double(pts - start) * av_q2d(stream->time_base);
    return std::llround(seconds * av_q2d(rate));
  }

  // Decodes the next frame of the stream into Frame; false at the end.
  bool DecodeNext() {
    for (;;) {
      int r = Av().avcodec_receive_frame(codec, frame);
      if (r == 0) return true;
      if (r == AVERROR_EOF) return false;
      if (r != AVERROR(EAGAIN)) throw EMediaError("The frame cannot be decoded: " + ErrorText(r));
      if (draining) return false;
      Poll();
      r = Av().av_read_frame(format, packet);
      RaiseIfStopped();
      // Memory that ran out is no end of the file nor a damaged packet.
      if (r == AVERROR(ENOMEM)) throw EMediaError("The file cannot be read: " + ErrorText(r));
      if (r < 0) {
        // The end of the file, or a read that failed: what the decoder
        // still holds comes out, then the stream ends.
        draining = true;
        Av().avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == streamIndex) {
        // A damaged packet is skipped; the reads still end at the file's end.
        r = Av().avcodec_send_packet(codec, packet);
        if (r == AVERROR(ENOMEM)) {
          Av().av_packet_unref(packet);
          throw EMediaError("The frame cannot be decoded: " + ErrorText(r));
        }
      }
      Av().av_packet_unref(packet);
    }
  }

  void Seek(int64_t index) {
    const AVRational rate = FrameRate();
    int64_t ts = start;
    if (rate.num > 0 && index > 0)
      ts += Av().av_rescale_q(index, AVRational{rate.den, rate.num}, stream->time_base);
    const int r = Av().av_seek_frame(format, streamIndex, ts, AVSEEK_FLAG_BACKWARD);
    RaiseIfStopped();
    if (r < 0) {
      SeekToStart();
      return;
    }
    Av().avcodec_flush_buffers(codec);
    draining = false;
    next = -1;
  }

  void SeekToStart() {
    const bool sought =
        Av().avformat_seek_file(format, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) >= 0 ||
        Av().av_seek_frame(format, streamIndex, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0;
    RaiseIfStopped();
    if (!sought) throw EMediaError("The media file cannot be sought");
    Av().avcodec_flush_buffers(codec);
    draining = false;
    next = 0;
  }

  int64_t StatedFrameCount() const { return std::max<int64_t>(stream->nb_frames, 0); }

  int64_t AverageFrameTime() const {
    const AVRational rate = FrameRate();
    return rate.num > 0 ? Av().av_rescale(10000000, rate.den, rate.num) : 0;
  }

  int64_t Duration() const {
    // What such a container states ends where its last frame begins, or is
    // not there at all.
    if (counted > 0 && AverageFrameTime() > 0) return counted * AverageFrameTime();
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
      return Av().av_rescale_q(stream->duration, stream->time_base, AVRational{1, 10000000});
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
      return format->duration * (10000000 / AV_TIME_BASE);
    return 0;
  }

  int64_t FrameCount() const {
    if (counted >= 0) return counted;
    if (StatedFrameCount() > 0) return std::min(StatedFrameCount(), mostFrames);
    const int64_t w = AverageFrameTime();
    return w > 0 ? std::min((Duration() + w / 2) / w, mostFrames) : 0;
  }

  void OpenFile(const std::string& fileName);
  void Open(const std::string& source, const char* inputFormat);
  void Open(const std::string& source, const AVInputFormat* kind, bool measured);
  void CountFrames();
  void ReadFrame(int64_t index, std::vector<uint8_t>& pixels);
  bool ReadNext(std::vector<uint8_t>& pixels, int64_t& time);
  void Convert(std::vector<uint8_t>& pixels);
};

// An operation run apart from its caller, and how it ended.
struct TMediaFile::TTask {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  bool givenUp = false;  // its caller left at an abort
  std::exception_ptr error;
};

namespace {

struct TReads {
  std::mutex lock;
  std::condition_variable ended;
  int running = 0;
};

// Never destroyed: a thread given up may outlive the statics.
TReads& Reads() {
  static auto* reads = new TReads;
  return *reads;
}

}  // namespace

int MediaReadsRunning() {
  std::lock_guard<std::mutex> hold(Reads().lock);
  return Reads().running;
}

void WaitForMediaReads() {
  std::unique_lock<std::mutex> hold(Reads().lock);
  Reads().ended.wait(hold, [] { return Reads().running == 0; });
}

std::function<void()> MediaDecodeHook;

#ifdef QP_VIDEO_HELPER
// The helper reads its file itself.
struct TMediaFile::TRemote {};
#endif

bool MediaFilesReadHere = false;

int64_t MediaPreviewCountPackets = int64_t{1} << 19;

TMediaFile::TMediaFile(const std::string& fileName, std::function<bool()> abort,
                       int64_t mostFramePixels)
    : TMediaFile(fileName, std::move(abort), mostFramePixels, TMediaRoad{}) {}

TMediaFile::TMediaFile(const std::string& fileName, std::function<bool()> abort,
                       int64_t mostFramePixels, TMediaRoad road)
    : s_(std::make_shared<TState>()) {
#ifndef QP_VIDEO_HELPER
  if (!MediaFilesReadHere) {
    OpenRemote(fileName, std::move(abort), mostFramePixels, std::move(road));
    return;
  }
#endif
  s_->apart = static_cast<bool>(abort);
  s_->abort = std::move(abort);
  s_->bounded = true;
  s_->mostPixels = mostFramePixels;
  s_->decodeHook = MediaDecodeHook;
  s_->progress = std::move(road.progress);
  struct stat st {};
  if (::stat(fileName.c_str(), &st) == 0 && st.st_size > 0) s_->fileBytes = st.st_size;
  s_->opening = true;
  try {
    Run(kOpenBound, [fileName](TState& s) { s.OpenFile(fileName); });
  } catch (...) {
    s_->opening = false;
    throw;
  }
  // Where the opening ran apart, it may have ended between two looks.
  s_->Tell();
  s_->opening = false;
}

void TMediaFile::TState::OpenFile(const std::string& fileName) {
  static std::once_flag once;
  std::call_once(once, [] { Av().av_log_set_level(AV_LOG_QUIET); });
  // A stop asked before anything is read is heard before anything is.
  Poll();
  // What the decoders would take the file for decides before they open it:
  // a kind that names other files, a still picture, or an index the file
  // cannot hold is refused here, and the file is opened as that kind alone.
  const AVInputFormat* kind = ProbeKind(fileName);
  if (kind && NamesOtherFiles(*kind))
    throw EMediaError(
        "The media file is not opened: it is of a kind that names other files or "
        "addresses to read");
  if (kind && media::IsTextArtKind(*kind)) throw EMediaError("The media file is text, not a video");
  // A run of JPEG pictures one after another is a motion-JPEG video; one
  // picture alone is a still picture, whichever the decoders take it for.
  bool still = kind && IsPictureKind(*kind);
  if (kind && IsJpegKind(*kind)) {
    still = !media::HoldsJpegFrames(fileName);
    if (!still) kind = Av().av_find_input_format("mjpeg");
  }
  if (still)
    throw EMediaError(
        "The media file is a still picture, not a video: it is for a picture reader to read");
  if (kind && IsIsoKind(*kind)) {
    const media::TIndexMeasure m = media::MeasureIsoIndex(fileName);
    if (!m.Refusal.empty()) throw EMediaError("The media file is refused: " + m.Refusal);
  }
  if (kind && std::strcmp(kind->name, "avi") == 0) {
    const media::TIndexMeasure m = media::MeasureAviIndex(fileName);
    if (!m.Refusal.empty()) throw EMediaError("The media file is refused: " + m.Refusal);
  }
  Poll();
  // The whole name is the file's: one with a colon is no address.
  url = "file:" + fileName;
  Open(url, kind, kind && IsIsoKind(*kind));
  const int64_t size = format->pb ? Av().avio_size(format->pb) : -1;
  mostFrames = size > 0 ? size : INT64_MAX;
  if (IsIsoKind(*format->iformat)) {
    // The samples an edit list leaves out are decoded only to be dropped:
    // the frames that play are those the index keeps.
    const int64_t played = media::PlayedIndexEntries(*stream);
    if (played > 0 && played < StatedFrameCount()) counted = played;
  }
  if (counted < 0 && (StatedFrameCount() == 0 || StatedFrameCount() > size / kLeastFrameBytes))
    CountFrames();
  if (stream->start_time == AV_NOPTS_VALUE && tooLarge.empty()) {
    // A raw stream states no start, and its first frame's time is not 0
    // when frames are stored ahead of their turn: frame numbers count from
    // that first frame's time.
    if (DecodeNext() && frame->best_effort_timestamp != AV_NOPTS_VALUE)
      start = frame->best_effort_timestamp;
    SeekToStart();
  }
  opened = true;
}

TMediaFile::TMediaFile(const std::string& source, const std::string& inputFormat)
    : s_(std::make_shared<TState>()) {
  s_->Open(source, inputFormat.c_str());
  s_->opened = true;
  Describe();
}

TMediaFile::TMediaFile(TReadFunction read, const std::string& inputFormat)
    : s_(std::make_shared<TState>()) {
  s_->read = std::move(read);
  s_->Open("", inputFormat.c_str());
  s_->opened = true;
  Describe();
}

void TMediaFile::Run(std::chrono::steady_clock::duration span, std::function<void(TState&)> work,
                     bool* givenUp) {
  if (!s_->apart) {
    s_->Bound(span);
    try {
      work(*s_);
    } catch (...) {
      Describe();
      throw;
    }
    Describe();
    return;
  }
  // A read given up earlier still holds the decoders for its one frame.
  if (const std::shared_ptr<TTask> left = s_->task) {
    std::unique_lock<std::mutex> hold(left->lock);
    while (!left->ended.wait_for(hold, MediaAbortPollMs, [&] { return left->done; }))
      if (s_->abort()) throw EAbort();
  }
  s_->task.reset();
  s_->Bound(span);
  s_->Check();
  s_->RaiseIfStopped();
  auto task = std::make_shared<TTask>();
  {
    std::lock_guard<std::mutex> hold(Reads().lock);
    ++Reads().running;
  }
  try {
    std::thread([state = s_, task, work = std::move(work)]() mutable {
      std::exception_ptr error;
      try {
        work(*state);
      } catch (...) {
        error = std::current_exception();
      }
      work = nullptr;
      std::shared_ptr<TState> left;
      {
        std::lock_guard<std::mutex> hold(task->lock);
        task->done = true;
        // Handed over whole: the caller alone then holds what it raises.
        task->error = std::move(error);
        // Given up, this thread frees what the caller let go of; else the
        // caller holds the state and is told.
        if (task->givenUp) left = std::move(state);
        state.reset();
        task->ended.notify_all();
      }
      left.reset();
      task.reset();
      std::lock_guard<std::mutex> hold(Reads().lock);
      --Reads().running;
      Reads().ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> hold(Reads().lock);
    --Reads().running;
    throw EMediaError("The media file cannot be read: no thread can be started to read it");
  }
  s_->task = task;
  std::unique_lock<std::mutex> hold(task->lock);
  while (!task->ended.wait_for(hold, MediaAbortPollMs, [&] { return task->done; })) {
    // The abort and the clock are asked here, never on the decoders' thread.
    s_->Tell();
    s_->Check();
    if (s_->stopped == TState::TStop::Aborted) {
      task->givenUp = true;
      if (givenUp) *givenUp = true;
      throw EAbort();
    }
  }
  const std::exception_ptr error = std::move(task->error);
  hold.unlock();
  s_->task.reset();
  Describe();
  if (error) std::rethrow_exception(error);
}

void TMediaFile::Describe() {
  const TState& s = *s_;
  if (!s.opened) return;
  // Frames come out as they are shown: a quarter turn swaps the sides.
  info_.width = s.orientation.Turned() ? s.codec->height : s.codec->width;
  info_.height = s.orientation.Turned() ? s.codec->width : s.codec->height;
  info_.statedFrameCount = s.StatedFrameCount();
  info_.rate = s.FrameRate().num;
  info_.scale = s.FrameRate().den;
  info_.duration = s.Duration();
  info_.averageFrameTime = s.AverageFrameTime();
  const AVRational rate = s.stream->avg_frame_rate;
  info_.statedAverageFrameTime =
      rate.num > 0 && rate.den > 0 ? Av().av_rescale(10000000, rate.den, rate.num) : 0;
  info_.frameCount = s.FrameCount();
  info_.frameCountEstimated = s.estimated;
  info_.startTime = Av().av_rescale_q(s.start, s.stream->time_base, AVRational{1, 10000000});
  if (s.codec->codec_id == AV_CODEC_ID_MJPEG) {
    info_.pixelFormat = "mjpeg";
  } else {
    const char* name = Av().av_get_pix_fmt_name(s.codec->pix_fmt);
    info_.pixelFormat = name ? name : "";
  }
}

void TMediaFile::TState::Open(const std::string& source, const char* inputFormat) {
  // The devices' kinds (a filter graph, a camera) are found only once registered.
  RegisterMediaDevices();
  const AVInputFormat* kind = nullptr;
  if (inputFormat) {
    kind = Av().av_find_input_format(inputFormat);
    if (!kind) throw EMediaError(std::string("No input of the kind ") + inputFormat);
  }
  Open(source, kind, false);
}

void TMediaFile::TState::Open(const std::string& source, const AVInputFormat* kind, bool measured) {
  RegisterMediaDevices();
  const bool file = !url.empty();
  if (read) {
    media::PrepareReadInput(format, io, read);
  } else {
    format = Av().avformat_alloc_context();
    if (!format) throw EOutOfMemory();
  }
  format->interrupt_callback = AVIOInterruptCB{&TState::Interrupt, this};
  AVDictionary* options = nullptr;
  if (file) {
    // What the file may make the decoders open: nothing but itself. The
    // allowed demuxers open nothing more; the allowed protocol keeps any
    // name inside them off the network; and a demuxer's asking for any
    // other file is refused and heard.
    Av().av_dict_set(&options, "format_whitelist", FileDemuxers(measured).c_str(), 0);
    Av().av_dict_set(&options, "protocol_whitelist", "file", 0);
    format->opaque = this;
    openFile = format->io_open;
    format->io_open = &TState::OpenOnlyTheFile;
  }
  // On failure the decoders free the context they were given.
  int r = Av().avformat_open_input(&format, source.c_str(), kind, &options);
  Av().av_dict_free(&options);
  RaiseIfStopped();
  if (r < 0 && read) throw EMediaError("The stream cannot be read: " + ErrorText(r));
  if (r < 0 && !file) throw EMediaError("No video capture device " + source + ": " + ErrorText(r));
  if (r < 0 && !otherFile.empty()) throw EMediaError(OtherFileText(otherFile));
  if (r < 0 && !kind) throw EMediaError("The media file is of no kind the video decoders know");
  if (r < 0) throw EMediaError("The media file cannot be opened: " + ErrorText(r));
  if (file) media::LookOnlyAtOneStream(*format, AVMEDIA_TYPE_VIDEO);
  // The decoders' look at the streams decodes frames too: within the bound
  // of a frame's pixels. A decoder bound so forgets the size the headers
  // state when a frame passes the bound, which is kept here.
  const unsigned streams = format->nb_streams;
  std::vector<AVDictionary*> streamOptions(streams, nullptr);
  std::vector<std::pair<int, int>> statedSizes(streams);
  for (unsigned i = 0; i < streams; ++i) {
    Av().av_dict_set(&streamOptions[i], "max_pixels", std::to_string(mostPixels).c_str(), 0);
    statedSizes[i] = {format->streams[i]->codecpar->width, format->streams[i]->codecpar->height};
  }
  r = Av().avformat_find_stream_info(format, streams ? streamOptions.data() : nullptr);
  for (AVDictionary*& o : streamOptions) Av().av_dict_free(&o);
  RaiseIfStopped();
  if (!otherFile.empty()) throw EMediaError(OtherFileText(otherFile));
  if (r < 0) throw EMediaError("The media file cannot be read: " + ErrorText(r));
  const AVCodec* decoder = nullptr;
  r = Av().av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (r == AVERROR_DECODER_NOT_FOUND) throw EMediaError("No decoder for the video stream");
  if (r < 0 || !decoder) throw EMediaError("The media file has no video stream");
  streamIndex = r;
  stream = format->streams[r];
  if (file && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
    throw EMediaError(
        "The media file holds a still picture, not a video: its picture is for a picture "
        "reader to read");
  AVCodecParameters& par = *stream->codecpar;
  if (par.width <= 0 || par.height <= 0) {
    par.width = statedSizes[size_t(r)].first;
    par.height = statedSizes[size_t(r)].second;
  }
  if (int64_t(par.width) * par.height > mostPixels) tooLarge = TooLargeText(par, mostPixels);
  start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  codec = Av().avcodec_alloc_context3(decoder);
  frame = Av().av_frame_alloc();
  packet = Av().av_packet_alloc();
  if (!codec || !frame || !packet) throw EOutOfMemory();
  r = Av().avcodec_parameters_to_context(codec, stream->codecpar);
  if (r < 0) throw EMediaError("The video stream cannot be decoded: " + ErrorText(r));
  codec->thread_count = 1;
  // A frame larger than its stream states is not decoded either. (Frames
  // the stream states too large are never given to the decoder, which would
  // forget a size past its bound.)
  if (tooLarge.empty()) codec->max_pixels = mostPixels;
  if (decodeHook) {
    codec->opaque = this;
    codec->get_buffer2 = &TState::TakeFrameBuffer;
  }
  r = Av().avcodec_open2(codec, decoder, nullptr);
  if (r < 0) throw EMediaError("The video stream cannot be decoded: " + ErrorText(r));
  if (codec->width <= 0 || codec->height <= 0)
    throw EMediaError("The video stream has no frame size");
  orientation = media::OrientationOf(*stream);
}

TMediaFile::~TMediaFile() = default;

int TMediaFile::Width() const {
  return info_.width;
}
int TMediaFile::Height() const {
  return info_.height;
}
int64_t TMediaFile::StatedFrameCount() const {
  return info_.statedFrameCount;
}
int TMediaFile::Rate() const {
  return info_.rate;
}
int TMediaFile::Scale() const {
  return info_.scale;
}
int64_t TMediaFile::Duration() const {
  return info_.duration;
}
int64_t TMediaFile::AverageFrameTime() const {
  return info_.averageFrameTime;
}
int64_t TMediaFile::StatedAverageFrameTime() const {
  return info_.statedAverageFrameTime;
}
int64_t TMediaFile::FrameCount() const {
  return info_.frameCount;
}
bool TMediaFile::FrameCountEstimated() const {
  return info_.frameCountEstimated;
}
int64_t TMediaFile::StartTime() const {
  return info_.startTime;
}
std::string TMediaFile::PixelFormatName() const {
  return info_.pixelFormat;
}

// Containers such as MPEG program and transport streams state no count, and
// their duration stops at the last frame's start (and may begin past the
// first one), so the estimate falls short. The video stream's packets are
// counted instead, one a frame, by reading the opened file through; then
// its reading starts again from the first frame.
//
// A road that shows the video small counts within a preview's budget of
// packets (of every stream), past which the count is worked out from
// duration and rate and said to be estimated; a file that states neither
// is too large to preview.
void TMediaFile::TState::CountFrames() {
  if (!format->pb || Av().avio_size(format->pb) > kCountReadLimit) return;
  const bool reduced = mostPixels < kMediaFramePixels;
  int64_t count = 0, packets = 0;
  while (Av().av_read_frame(format, packet) >= 0) {
    // A packet the edit lists leave out is decoded only to be dropped.
    if (packet->stream_index == streamIndex && packet->size > 0 &&
        !(packet->flags & AV_PKT_FLAG_DISCARD))
      ++count;
    Av().av_packet_unref(packet);
    Poll();
    if (reduced && ++packets > MediaPreviewCountPackets) {
      estimated = true;
      Seek(0);
      if (FrameCount() <= 0)
        throw EMediaError(
            "The video is too large to preview: its frames cannot be counted within a "
            "preview's budget, and it states no length");
      return;
    }
  }
  RaiseIfStopped();
  counted = count;
  Seek(0);
}

void TMediaFile::ReadFrame(int64_t index, std::vector<uint8_t>& pixels) {
#ifndef QP_VIDEO_HELPER
  if (remote_) {
    int64_t time = 0;
    ReadRemote(false, index, pixels, time);
    return;
  }
#endif
  if (!s_->tooLarge.empty()) throw EMediaError(s_->tooLarge);
  if (!s_->apart) {
    Run(kReadBound, [index, &pixels](TState& s) { s.ReadFrame(index, pixels); });
    return;
  }
  // Work given up at an abort may still write its frame: into a buffer of
  // its own, which is the caller's, handed back unless the read is given up.
  auto out = std::make_shared<std::vector<uint8_t>>();
  out->swap(pixels);
  bool givenUp = false;
  try {
    Run(
        kReadBound, [index, out](TState& s) { s.ReadFrame(index, *out); }, &givenUp);
  } catch (...) {
    if (!givenUp) pixels.swap(*out);
    throw;
  }
  pixels.swap(*out);
}

void TMediaFile::TState::ReadFrame(int64_t index, std::vector<uint8_t>& pixels) {
  const int64_t count = FrameCount();
  if (index < 0 || (count > 0 && index >= count))
    throw EMediaError("The media file has no frame " + std::to_string(index));
  if (next < 0 || index < next || index > next + kDecodeAheadLimit) Seek(index);
  bool restarted = false;
  for (;;) {
    if (!DecodeNext()) {
      if (next < 0 && !restarted) {
        // Transport streams seek by decoding time, which can land past the
        // key frame the wanted one needs: nothing decodes from there.
        restarted = true;
        SeekToStart();
        continue;
      }
      throw EMediaError("The media file has no frame " + std::to_string(index));
    }
    int64_t at = IndexOfFrame();
    if (at < 0) {
      if (next < 0) {
        // Frames without times cannot be placed after a seek: count them
        // from the start instead.
        SeekToStart();
        continue;
      }
      at = next;
    }
    if (at > index && !restarted && next < 0) {
      // The seek landed past the frame: read from the start instead.
      restarted = true;
      SeekToStart();
      continue;
    }
    next = at + 1;
    if (at >= index) break;
  }
  Convert(pixels);
}

bool TMediaFile::ReadNext(std::vector<uint8_t>& pixels, int64_t& time) {
#ifndef QP_VIDEO_HELPER
  if (remote_) return ReadRemote(true, 0, pixels, time);
#endif
  if (!s_->tooLarge.empty()) throw EMediaError(s_->tooLarge);
  bool read = false;
  if (!s_->apart) {
    Run(kReadBound, [&](TState& s) { read = s.ReadNext(pixels, time); });
    return read;
  }
  struct TOut {
    std::vector<uint8_t> pixels;
    int64_t time = 0;
    bool read = false;
  };
  auto out = std::make_shared<TOut>();
  out->time = time;
  // The caller's buffer, as for ReadFrame.
  out->pixels.swap(pixels);
  bool givenUp = false;
  try {
    Run(
        kReadBound, [out](TState& s) { out->read = s.ReadNext(out->pixels, out->time); }, &givenUp);
  } catch (...) {
    if (!givenUp) pixels.swap(out->pixels);
    throw;
  }
  pixels.swap(out->pixels);
  if (!out->read) return false;
  time = out->time;
  return true;
}

bool TMediaFile::TState::ReadNext(std::vector<uint8_t>& pixels, int64_t& time) {
  if (!DecodeNext()) return false;
  const int64_t at = IndexOfFrame();
  const int64_t pts = frame->best_effort_timestamp;
  if (pts != AV_NOPTS_VALUE)
    time = Av().av_rescale_q(pts - start, stream->time_base, AVRational{1, 10000000});
  else
    time = std::max<int64_t>(next, 0) * AverageFrameTime();
  next = at >= 0 ? at + 1 : (next >= 0 ? next + 1 : -1);
  Convert(pixels);
  return true;
}

std::vector<std::string> TMediaFile::CaptureDevices() {
  std::vector<std::string> devices;
  for (int i = 0; i < 64; ++i) {
    const std::string name = "/dev/video" + std::to_string(i);
    struct stat st;
    if (::stat(name.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) devices.push_back(name);
  }
  return devices;
}

void TMediaFile::TState::Convert(std::vector<uint8_t>& pixels) {
  const int w = codec->width, h = codec->height;
  AVFrame* f = frame;
  scaler = Av().sws_getCachedContext(scaler, f->width, f->height, AVPixelFormat(f->format), w, h,
                                     AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler) throw EMediaError("The frame's pixel format cannot be converted");
  pixels.assign(size_t(w) * 3 * size_t(h), 0);
  uint8_t* dst[4] = {pixels.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {w * 3, 0, 0, 0};
  if (Av().sws_scale(scaler, f->data, f->linesize, 0, f->height, dst, dstStride) != h)
    throw EMediaError("The frame's pixel format cannot be converted");
  media::Orient(orientation, w, h, pixels, turned);
}

}  // namespace platform
