// TMediaFile's reading of a file through the video helper: a helper is
// forked for the file by the helper's server (started once, on the first
// file, with the video libraries loaded) with the road's limits, and asked
// for frames over its pipes; an abort kills it.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>

#include "platform/ForkServer.h"
#include "platform/MediaFile.h"
#include "platform/MediaFile_Helper.h"
#include "platform/MediaFile_Remote.h"
#include "platform/Process.h"

namespace platform {

namespace {

using media::TVideoAnswer;
using media::TVideoRequest;

uint64_t FileBytes(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

// Why the helper ended without its answer, in the road's words. ReadInFull:
// it ended in a read that had a read in full's processor time (the frames
// view's), which no preview's second held.
std::string EndWords(const TProcessResult& r, bool reduced, bool readInFull = false) {
  const bool time = r.End == TProcessResult::peSignalled && r.ExitCode == SIGXCPU;
  if (readInFull && time) return "The video takes longer to read than a video of its size may";
  const bool memory =
      r.End == TProcessResult::peExited && r.ExitCode == media::kVideoHelperNoMemory;
  if (reduced && time)
    return std::string(media::kVideoTooLargeToPreview) +
           ": reading it takes more than a preview's " + std::to_string(kMediaReducedSeconds) +
           " s of processor time";
  if (reduced && memory)
    return std::string(media::kVideoTooLargeToPreview) +
           ": reading it takes more than a preview's " + std::to_string(kMediaReducedBytes >> 20) +
           " MB";
  // Past its memory the decoders may fail where they do not look for it.
  if (reduced && r.End == TProcessResult::peSignalled)
    return std::string(media::kVideoTooLargeToPreview) + ": its reader failed within a preview's " +
           "budget (signal " + std::to_string(r.ExitCode) + ")";
  if (time) return "The video takes longer to read than a video of its size may";
  if (memory) return "The video takes more memory to read than a video of its frames may";
  return "The video reader " + ProcessFailureText(r);
}

}  // namespace

TForkServer& VideoServer() {
  static TForkServer* const server = new TForkServer(VideoHelperPath(), {"serve"});
  return *server;
}

bool MediaHelpersForked = true;

TMediaFile::TRemote::~TRemote() {
  // The helper first: it writes into the memory file.
  helper.Kill();
  if (view) ::munmap(const_cast<uint8_t*>(view), viewBytes);
  if (frames >= 0) ::close(frames);
}

// The memory file the helper puts its frames in: the size of a frame of
// the road's most pixels, which the helper can neither shrink (that would
// fault this side's reads of it) nor grow.
void TMediaFile::TRemote::OpenFrameMemory() {
  TRemote& r = *this;
  auto fail = [] {
    throw EMediaError("The video reader cannot be given memory for its frames: " +
                      std::string(std::strerror(errno)));
  };
  if (r.frames < 0)
    r.frames = ::memfd_create("quiltorpro-video-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (r.frames < 0) fail();
  const size_t bytes = size_t(r.mostPixels) * 3;
  if (::ftruncate(r.frames, off_t(bytes)) != 0 ||
      ::fcntl(r.frames, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
    fail();
  void* at = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, r.frames, 0);
  if (at == MAP_FAILED) fail();
  r.view = static_cast<const uint8_t*>(at);
  r.viewBytes = bytes;
}

TMediaFullLimits MediaFullLimits{media::kVideoOpenSeconds, media::kVideoReadSeconds, 0};

std::string VideoHelperPath() {
#ifdef QP_VIDEO_HELPER_BUILT
  return HelperProgramPath("quiltorpro-video", QP_VIDEO_HELPER_BUILT);
#else
  return HelperProgramPath("quiltorpro-video", nullptr);
#endif
}

void TMediaFile::OpenRemote(const std::string& fileName, std::function<bool()> abort,
                            int64_t mostFramePixels, TMediaRoad road) {
  remote_ = std::make_unique<TRemote>();
  TRemote& r = *remote_;
  r.fileName = fileName;
  r.abort = std::move(abort);
  r.mostPixels = mostFramePixels;
  r.reduced = mostFramePixels < kMediaFramePixels;
  r.readsInFull = road.readsInFull;
  r.progress = std::move(road.progress);
  r.args.push_back("pixels=" + std::to_string(mostFramePixels));
  r.args.push_back("packets=" + std::to_string(MediaPreviewCountPackets));
  if (r.reduced) {
    r.args.push_back("reduced");
    r.args.push_back("memory=" + std::to_string(kMediaReducedBytes));
    r.args.push_back("seconds=" + std::to_string(kMediaReducedSeconds));
    r.args.push_back(
        "each=" + std::to_string(r.readsInFull ? media::kVideoReadSeconds : kMediaReducedSeconds));
  } else {
    const TMediaFullLimits& full = MediaFullLimits;
    r.args.push_back("memory=" + std::to_string(full.bytes != 0
                                                    ? full.bytes
                                                    : media::VideoFullMemory(FileBytes(fileName),
                                                                             mostFramePixels)));
    r.args.push_back("seconds=" + std::to_string(full.openSeconds));
    r.args.push_back("each=" + std::to_string(full.readSeconds));
  }
  r.args.push_back("--");
  r.args.push_back(fileName);
  int64_t time = 0;
  std::vector<uint8_t> none;
  // The opening's answer fills what the accessors tell. A helper started
  // again later opens the file for a read: no opening the caller shows.
  try {
    ReadRemote(false, -1, none, time);
  } catch (...) {
    r.progress = nullptr;
    throw;
  }
  r.progress = nullptr;
}

bool TMediaFile::ReadRemote(bool next, int64_t index, std::vector<uint8_t>& pixels, int64_t& time) {
  TRemote& r = *remote_;
  // A stop asked before anything is started is heard before anything is.
  if (r.abort && r.abort()) throw EAbort();
  THelperSession& h = r.helper;
  const std::function<bool()> stop = r.abort;
  const int pollMs = int(MediaAbortPollMs.count());
  // Set while a request (not the opening) is answered.
  bool reading = false;
  // Waits for the answer to what was asked; fills the accessors' record
  // and Text. Raises on an abort (the helper killed) and when the helper
  // ends without answering.
  auto receive = [&](TVideoAnswer& a, std::string& text) {
    THelperSession::TReceived got;
    for (;;) {
      got = h.Receive(&a, sizeof a, stop, pollMs);
      if (got == THelperSession::srOk &&
          (a.magic != media::kVideoAnswerMagic || a.textBytes > media::kVideoMostText)) {
        h.Kill();
        throw EMediaError("The video reader answered what it may not");
      }
      if (got != THelperSession::srOk || a.status != media::vsProgress) break;
      // How far the opening has come: told, then the caller's stop is
      // asked at once (the Cancel of a progress window).
      if (reading || a.textBytes != 0 || a.pixelBytes != 0 || a.fileBytes <= 0 || a.reached < 0 ||
          a.reached > a.fileBytes) {
        h.Kill();
        throw EMediaError("The video reader answered what it may not");
      }
      if (r.progress) r.progress(a.reached, a.fileBytes);
      if (stop && stop()) {
        h.Kill();
        throw EAbort();
      }
    }
    if (got == THelperSession::srOk) {
      text.resize(a.textBytes);
      got = h.Receive(text.data(), text.size(), stop, pollMs);
    }
    if (got == THelperSession::srStopped) {
      h.Kill();
      throw EAbort();
    }
    if (got == THelperSession::srEnded) {
      const TProcessResult end = h.Reap();
      throw EMediaError(EndWords(end, r.reduced, reading && r.readsInFull));
    }
    if (a.status == media::vsRefused) return;
    info_.width = a.width;
    info_.height = a.height;
    info_.rate = a.rate;
    info_.scale = a.scale;
    info_.statedFrameCount = a.statedFrameCount;
    info_.duration = a.duration;
    info_.averageFrameTime = a.averageFrameTime;
    info_.statedAverageFrameTime = a.statedAverageFrameTime;
    info_.frameCount = a.frameCount;
    info_.startTime = a.startTime;
    info_.frameCountEstimated = a.frameCountEstimated != 0;
  };
  auto start = [&] {
    if (!r.view) r.OpenFrameMemory();
    if (MediaHelpersForked) {
      bool stopped = false;
      std::string failure;
      if (!h.StartForked(VideoServer(), r.args, r.frames, stop, pollMs, stopped, failure)) {
        if (stopped) throw EAbort();
        throw EMediaError("The video reader could not be started (" + VideoHelperPath() + ": " +
                          failure + ")");
      }
    } else if (!h.Start(VideoHelperPath(), r.args, r.frames)) {
      throw EMediaError("The video reader could not be started (" + VideoHelperPath() + ")");
    }
    TVideoAnswer a;
    std::string text;
    receive(a, text);
    if (a.status != media::vsOk) {
      h.Reap();
      throw EMediaError(text);
    }
    if (a.pixelBytes != 0 || a.width <= 0 || a.height <= 0) {
      h.Kill();
      throw EMediaError("The video reader answered what it may not");
    }
    info_.pixelFormat = text;
  };
  // Asks for one frame and takes it into Into; false at the end.
  auto ask = [&](uint32_t op, int64_t at, std::vector<uint8_t>& into, int64_t& when) {
    TVideoRequest q;
    q.op = op;
    q.index = at;
    if (!h.Send(&q, sizeof q)) {
      const TProcessResult end = h.Reap();
      throw EMediaError(EndWords(end, r.reduced, r.readsInFull));
    }
    TVideoAnswer a;
    std::string text;
    reading = true;
    receive(a, text);
    reading = false;
    if (a.status == media::vsRefused) throw EMediaError(text);
    if (a.status == media::vsEnd) return false;
    // The frame is the size the reader states, within the road's bound.
    const int64_t w = a.width, hgt = a.height;
    if (a.status != media::vsOk || w <= 0 || hgt <= 0 || w * hgt > r.mostPixels ||
        a.pixelBytes != uint64_t(w * hgt * 3)) {
      h.Kill();
      throw EMediaError("The video reader answered what it may not");
    }
    if (a.pixelBytes > r.viewBytes) {
      h.Kill();
      throw EMediaError("The video reader answered what it may not");
    }
    into.resize(size_t(a.pixelBytes));
    std::memcpy(into.data(), r.view, into.size());
    when = a.time;
    return true;
  };
  if (!h.Running()) {
    start();
    // Frames read on before the helper was ended go on from where they stood.
    if (next && r.nextIndex > 0) {
      std::vector<uint8_t> skipped;
      int64_t ignored = 0;
      ask(media::voFrame, r.nextIndex - 1, skipped, ignored);
    }
  }
  if (index < 0 && !next) return true;
  if (!next) {
    r.nextIndex = -1;
    const bool read = ask(media::voFrame, index, pixels, time);
    r.nextIndex = index + 1;
    return read;
  }
  const bool read = ask(media::voNext, 0, pixels, time);
  if (read && r.nextIndex >= 0) ++r.nextIndex;
  return read;
}

}  // namespace platform
