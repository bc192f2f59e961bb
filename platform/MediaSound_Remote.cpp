// TMediaSound's reading of a file's sound through the video helper: the
// helper is started in its sound mode with the limits of a read in full,
// and asked for the sound one decoded frame at a time over its pipes, the
// next always asked for as soon as one arrives, so that the helper decodes
// it while the caller plays the last; an abort kills it.
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/MediaFile_Remote.h"
#include "platform/MediaSound_Remote.h"

namespace platform {

namespace {

using media::TSoundAnswer;
using media::TVideoRequest;

uint64_t SoundFileBytes(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

// Why the helper ended without its answer.
std::string SoundEndWords(const TProcessResult& r) {
  if (r.End == TProcessResult::peSignalled && r.ExitCode == SIGXCPU)
    return "The sound takes longer to read than a file of its size may";
  if (r.End == TProcessResult::peExited && r.ExitCode == media::kVideoHelperNoMemory)
    return "The sound takes more memory to read than a file of its size may";
  return "The sound reader " + ProcessFailureText(r);
}

}  // namespace

void TMediaSound::TRemote::Fail(const std::string& words) {
  helper.Kill();
  ended = true;
  throw EMediaError(words);
}

void TMediaSound::TRemote::Receive(TSoundAnswer& a, std::string& text,
                                   std::vector<int16_t>& samples) {
  TRemote& r = *this;
  THelperSession& h = r.helper;
  const int pollMs = int(MediaAbortPollMs.count());
  THelperSession::TReceived got = h.Receive(&a, sizeof a, r.abort, pollMs);
  if (got == THelperSession::srOk) {
    const uint32_t frameBytes = uint32_t(a.channels > 0 ? a.channels : r.channels) * 2;
    if (a.magic != media::kSoundAnswerMagic || a.textBytes > media::kVideoMostText ||
        a.sampleBytes > media::kSoundMostBytes ||
        (a.status == media::vsOk && (a.channels < 1 || a.channels > 2 || a.sampleRate <= 0 ||
                                     a.sampleBytes % frameBytes != 0)) ||
        (a.status != media::vsOk && a.sampleBytes != 0)) {
      Fail("The sound reader answered what it may not");
    }
    text.resize(a.textBytes);
    got = h.Receive(text.data(), text.size(), r.abort, pollMs);
  }
  if (got == THelperSession::srOk) {
    samples.resize(a.sampleBytes / 2);
    got = h.Receive(samples.data(), a.sampleBytes, r.abort, pollMs);
  }
  if (got == THelperSession::srStopped) {
    h.Kill();
    r.stopped = true;
    throw EAbort();
  }
  if (got == THelperSession::srEnded) {
    const TProcessResult end = h.Reap();
    r.ended = true;
    throw EMediaError(SoundEndWords(end));
  }
}

void TMediaSound::TRemote::Ask() {
  TRemote& r = *this;
  TVideoRequest q;
  q.op = media::voSound;
  if (r.from > r.lastEnd) {
    q.op = media::voSoundFrom;
    q.index =
        r.from - r.lastEnd > media::kSoundPassStep ? r.lastEnd + media::kSoundPassStep : r.from;
  }
  if (!r.helper.Send(&q, sizeof q)) {
    const TProcessResult end = r.helper.Reap();
    r.ended = true;
    throw EMediaError(SoundEndWords(end));
  }
  r.asked = true;
}

void TMediaSound::OpenRemote(const std::string& fileName, std::function<bool()> abort) {
  remote_ = std::make_unique<TRemote>();
  TRemote& r = *remote_;
  r.abort = std::move(abort);
  // A stop asked before anything is started is heard before anything is.
  if (r.abort && r.abort()) {
    r.stopped = true;
    throw EAbort();
  }
  const std::vector<std::string> args = {
      "sound",
      "memory=" + std::to_string(media::SoundFullMemory(SoundFileBytes(fileName))),
      "seconds=" + std::to_string(media::kVideoOpenSeconds),
      "each=" + std::to_string(media::kVideoReadSeconds),
      "--",
      fileName};
  if (MediaHelpersForked) {
    bool stopped = false;
    std::string failure;
    if (!r.helper.StartForked(VideoServer(), args, -1, r.abort, int(MediaAbortPollMs.count()),
                              stopped, failure)) {
      r.stopped = stopped;
      if (stopped) throw EAbort();
      throw EMediaError("The sound reader could not be started (" + VideoHelperPath() + ": " +
                        failure + ")");
    }
  } else if (!r.helper.Start(VideoHelperPath(), args)) {
    throw EMediaError("The sound reader could not be started (" + VideoHelperPath() + ")");
  }
  TSoundAnswer a;
  std::string text;
  std::vector<int16_t> none;
  r.Receive(a, text, none);
  if (a.status != media::vsOk) r.Fail(text);
  r.sampleRate = a.sampleRate;
  r.channels = a.channels;
  r.startTime = a.startTime;
}

bool TMediaSound::ReadRemote(std::vector<int16_t>& samples, int64_t& time) {
  TRemote& r = *remote_;
  if (r.stopped) throw EAbort();
  for (;;) {
    if (r.ended) return false;
    if (!r.asked) r.Ask();
    TSoundAnswer a;
    std::string text;
    r.asked = false;
    r.Receive(a, text, samples);
    if (a.status == media::vsEnd) {
      // Nothing more to read: the helper is let go at once.
      r.helper.Kill();
      r.ended = true;
      return false;
    }
    if (a.status != media::vsOk) {
      samples.clear();
      throw EMediaError(text);
    }
    if (a.channels != r.channels || a.sampleRate != r.sampleRate)
      r.Fail("The sound reader answered what it may not");
    r.lastEnd = a.time + int64_t(samples.size()) / r.channels * 10000000 / r.sampleRate;
    if (r.from != INT64_MIN && r.lastEnd <= r.from) continue;
    time = a.time;
    // The next sound is decoded while the caller plays this.
    r.Ask();
    return true;
  }
}

}  // namespace platform
