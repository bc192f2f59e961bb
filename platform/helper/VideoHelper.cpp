// The video helper: opens one video file through the system's video
// decoders in a process of its own and hands its frames on, so that the
// decoders' work on a file a stranger made is held by the system's limits
// of memory and processor time, and a read the user stops ends at once
// (the program kills this process). Arguments:
//   pixels=N   the most pixels a frame may have (the road's bound)
//   memory=N   the bytes it may hold beyond what it holds once its
//              libraries are loaded
//   reduced    the memory is a budget for the whole process, its own
//              included (a preview's, a thumbnail's, a count's)
//   seconds=N  the processor seconds of the opening, its start included
//   each=N     the processor seconds of each later request
//   packets=N  the packets a count of frames reads on a reduced road
//   sound      the file's sound is read instead of its frames
//   -- NAME    the file
// Its frames go into the memory file it is given as its descriptor 3. What
// it answers is described in platform/MediaFile_Helper.h.
//
// Started as "serve parent=PID", it is the helpers' server instead: it
// loads the libraries once and forks a helper for each file the program
// asks for, with the arguments above (platform/ForkServer.h); a helper so
// forked counts its processor time from the fork, and its memory from what
// the server held.
#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imaging/formats/helper/helper_p.h"
#include "platform/MediaFile.h"
#include "platform/MediaFile_Helper.h"
#include "platform/MediaFile_Libraries.h"
#include "platform/MediaSound.h"
#include "platform/helper/ForkServe.h"

using namespace platform;
using namespace platform::media;

namespace {

struct TRoad {
  int64_t pixels = kMediaFramePixels;
  uint64_t memory = 0;
  bool reduced = false, sound = false;
  uint64_t seconds = 0, each = 0;
  std::string file;
};

// A field of /proc/self/status in bytes (its kB), 0 when not there.
uint64_t StatusBytes(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  uint64_t kb = 0;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      kb = std::strtoull(line + n + 1, nullptr, 10);
      break;
    }
  std::fclose(f);
  return kb << 10;
}

// The processor time spent so far, in seconds.
double SecondsUsed() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The process ends (SIGXCPU, as the system ends it at its processor limit)
// once its processor time passes Until seconds from its start: told by a
// clock of the process's processor time to the millisecond, where the
// system's limit counts whole seconds and a preview's one second could
// have become nearly two. The system's limit stays a second behind, should
// the clock's signal not come.
void LimitSecondsTo(double until) {
  static timer_t clock;
  static bool made = false;
  if (!made) {
    sigevent e{};
    e.sigev_notify = SIGEV_SIGNAL;
    e.sigev_signo = SIGXCPU;
    made = ::timer_create(CLOCK_PROCESS_CPUTIME_ID, &e, &clock) == 0;
  }
  if (made) {
    itimerspec at{};
    at.it_value.tv_sec = time_t(until);
    at.it_value.tv_nsec = long((until - std::floor(until)) * 1e9);
    if (at.it_value.tv_sec == 0 && at.it_value.tv_nsec == 0) at.it_value.tv_nsec = 1;
    ::timer_settime(clock, TIMER_ABSTIME, &at, nullptr);
  }
  rlimit r{};
  ::getrlimit(RLIMIT_CPU, &r);
  const rlim_t seconds = rlim_t(std::ceil(until)) + 1;
  r.rlim_cur = r.rlim_max == RLIM_INFINITY ? seconds : std::min<rlim_t>(seconds, r.rlim_max);
  ::setrlimit(RLIMIT_CPU, &r);
}

// What of a road's processor seconds the helper may spend: on a preview's
// road the program's own share (its start of the helper, its reading of
// the answers, its copy of the frame) is kept out of the budget.
double HelperSeconds(const TRoad& road, uint64_t seconds) {
  return road.reduced ? double(seconds) * 0.9 : double(seconds);
}

// The address space the process may map from now: what it maps, and
// Bytes more. The libraries' code is most of what it maps and little of
// what it holds, so a whole-process budget is counted against what it
// holds (its resident set).
void LimitMemoryTo(uint64_t bytes) {
  if (!imaging::helper::kLimitAddressSpace || bytes == 0) return;
  rlimit r{}, was{};
  ::getrlimit(RLIMIT_AS, &was);
  r.rlim_cur = r.rlim_max = StatusBytes("VmSize") + bytes;
  if (was.rlim_max != RLIM_INFINITY && r.rlim_max > was.rlim_max) return;
  ::setrlimit(RLIMIT_AS, &r);
}

// What Text says of a read that ran out of its memory.
std::string MemoryWords(const TRoad& road) {
  if (road.reduced)
    return std::string(kVideoTooLargeToPreview) + ": reading it takes more than a preview's " +
           std::to_string(kMediaReducedBytes >> 20) + " MB";
  return "The video takes more memory to read than a video of its frames may (" +
         std::to_string(road.memory >> 20) + " MB)";
}

// The decoders say a failed allocation in the system's words.
std::string Words(const std::string& message, const TRoad& road) {
  if (message.find(std::strerror(ENOMEM)) != std::string::npos) return MemoryWords(road);
  return message;
}

// The frame into the memory file the program reads it from, whose size
// the program set (and sealed) at a frame of the road's most pixels: mapped
// here as far as the frames reach.
bool PutFrame(const std::vector<uint8_t>& pixels) {
  static uint8_t* mapped = nullptr;
  static size_t mappedBytes = 0;
  if (pixels.size() > mappedBytes) {
    if (mapped) ::munmap(mapped, mappedBytes);
    mapped = nullptr;
    mappedBytes = 0;
    void* at = ::mmap(nullptr, pixels.size(), PROT_READ | PROT_WRITE, MAP_SHARED, kVideoFrameFd, 0);
    if (at == MAP_FAILED) return false;
    mapped = static_cast<uint8_t*>(at);
    mappedBytes = pixels.size();
  }
  std::memcpy(mapped, pixels.data(), pixels.size());
  return true;
}

bool Answer(uint32_t status, const TMediaFile* file, const std::string& text,
            const std::vector<uint8_t>* pixels = nullptr, int64_t time = 0) {
  TVideoAnswer a;
  a.status = status;
  if (file) {
    a.width = file->Width();
    a.height = file->Height();
    a.rate = file->Rate();
    a.scale = file->Scale();
    a.statedFrameCount = file->StatedFrameCount();
    a.duration = file->Duration();
    a.averageFrameTime = file->AverageFrameTime();
    a.statedAverageFrameTime = file->StatedAverageFrameTime();
    a.frameCount = file->FrameCount();
    a.startTime = file->StartTime();
    a.frameCountEstimated = file->FrameCountEstimated() ? 1 : 0;
  }
  a.time = time;
  const std::string said = text.substr(0, kVideoMostText);
  a.textBytes = uint32_t(said.size());
  a.pixelBytes = pixels ? pixels->size() : 0;
  using imaging::helper::WriteAll;
  if (pixels && !PutFrame(*pixels)) {
    a.status = vsRefused;
    a.pixelBytes = 0;
    const std::string words =
        "The frame cannot be handed over: " + std::string(std::strerror(errno));
    a.textBytes = uint32_t(words.size());
    return WriteAll(&a, sizeof a) && WriteAll(words.data(), words.size());
  }
  return WriteAll(&a, sizeof a) && WriteAll(said.data(), said.size());
}

// How far the opening has come, while it runs. A program gone is heard at
// the opening's own answer.
void AnswerProgress(int64_t reached, int64_t fileBytes) {
  TVideoAnswer a;
  a.status = vsProgress;
  a.reached = reached;
  a.fileBytes = fileBytes;
  imaging::helper::WriteAll(&a, sizeof a);
}

bool ReadRequest(TVideoRequest& request) {
  auto* p = reinterpret_cast<uint8_t*>(&request);
  size_t n = sizeof request;
  while (n > 0) {
    const ssize_t got = ::read(0, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return request.magic == kVideoRequestMagic;
}

bool ParseRoad(int argc, char** argv, TRoad& road) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--") break;
    if (flag == "reduced")
      road.reduced = true;
    else if (flag == "sound")
      road.sound = true;
    else if (flag.rfind("pixels=", 0) == 0)
      road.pixels = std::strtoll(flag.c_str() + 7, nullptr, 10);
    else if (flag.rfind("memory=", 0) == 0)
      road.memory = std::strtoull(flag.c_str() + 7, nullptr, 10);
    else if (flag.rfind("seconds=", 0) == 0)
      road.seconds = std::strtoull(flag.c_str() + 8, nullptr, 10);
    else if (flag.rfind("each=", 0) == 0)
      road.each = std::strtoull(flag.c_str() + 5, nullptr, 10);
    else if (flag.rfind("packets=", 0) == 0)
      MediaPreviewCountPackets = std::strtoll(flag.c_str() + 8, nullptr, 10);
    else
      return false;
  }
  if (i + 2 != argc || road.pixels <= 0) return false;
  road.file = argv[i + 1];
  return true;
}

// ---- The sound of the file

bool AnswerSound(uint32_t status, const TMediaSound* sound, const std::string& text,
                 const int16_t* samples = nullptr, size_t count = 0, int64_t time = 0) {
  TSoundAnswer a;
  a.status = status;
  if (sound) {
    a.sampleRate = sound->SampleRate();
    a.channels = sound->Channels();
    a.startTime = sound->StartTime();
  }
  a.time = time;
  const std::string said = text.substr(0, kVideoMostText);
  a.textBytes = uint32_t(said.size());
  a.sampleBytes = uint32_t(count * 2);
  // One write: the program wakes once for the whole answer.
  static std::vector<uint8_t> out;
  out.resize(sizeof a + said.size() + count * 2);
  std::memcpy(out.data(), &a, sizeof a);
  std::memcpy(out.data() + sizeof a, said.data(), said.size());
  if (count > 0) std::memcpy(out.data() + sizeof a + said.size(), samples, count * 2);
  return imaging::helper::WriteAll(out.data(), out.size());
}

std::string SoundMemoryWords(const TRoad& road) {
  return "The sound takes more memory to read than a file of its size may (" +
         std::to_string(road.memory >> 20) + " MB)";
}

// Opens the file's sound and answers each request with the sound that
// follows: a decoded frame, or a piece of one no larger than an answer may
// carry (a frame's length is the container's to say).
int RunSound(const TRoad& road) {
  std::unique_ptr<TMediaSound> sound;
  try {
    sound = std::make_unique<TMediaSound>(road.file, std::string());
  } catch (const EOutOfMemory&) {
    AnswerSound(vsRefused, nullptr, SoundMemoryWords(road));
    return 0;
  } catch (const std::bad_alloc&) {
    AnswerSound(vsRefused, nullptr, SoundMemoryWords(road));
    return 0;
  } catch (const Exception& e) {
    const std::string words = e.Message().find(std::strerror(ENOMEM)) != std::string::npos
                                  ? SoundMemoryWords(road)
                                  : e.Message();
    AnswerSound(vsRefused, nullptr, words);
    return 0;
  }
  if (!AnswerSound(vsOk, sound.get(), {})) return 0;
  const int channels = sound->Channels(), rate = sound->SampleRate();
  const size_t mostCount = kSoundMostBytes / 2 / size_t(channels) * size_t(channels);
  std::vector<int16_t> samples;
  size_t given = 0;  // of Samples, already answered
  int64_t time = 0;
  // The next piece of sound; false at the end.
  auto next = [&](const int16_t*& piece, size_t& count, int64_t& at) {
    if (given >= samples.size()) {
      if (!sound->ReadNext(samples, time)) return false;
      given = 0;
    }
    piece = samples.data() + given;
    count = std::min(samples.size() - given, mostCount);
    at = time + int64_t(given / size_t(channels)) * 10000000 / rate;
    given += count;
    return true;
  };
  TVideoRequest request;
  while (ReadRequest(request)) {
    if (road.each > 0) LimitSecondsTo(SecondsUsed() + HelperSeconds(road, road.each));
    bool sent = false;
    try {
      if (request.op != voSound && request.op != voSoundFrom) {
        sent = AnswerSound(vsRefused, sound.get(), "The sound reader was asked for no sound");
      } else {
        const int16_t* piece = nullptr;
        size_t count = 0;
        int64_t at = 0;
        bool got = next(piece, count, at);
        while (got && request.op == voSoundFrom &&
               at + int64_t(count / size_t(channels)) * 10000000 / rate <= request.index)
          got = next(piece, count, at);
        sent = got ? AnswerSound(vsOk, sound.get(), {}, piece, count, at)
                   : AnswerSound(vsEnd, sound.get(), {});
      }
    } catch (const EOutOfMemory&) {
      sent = AnswerSound(vsRefused, sound.get(), SoundMemoryWords(road));
    } catch (const std::bad_alloc&) {
      sent = AnswerSound(vsRefused, sound.get(), SoundMemoryWords(road));
    } catch (const Exception& e) {
      sent = AnswerSound(vsRefused, sound.get(), e.Message());
    }
    if (!sent) return 0;
  }
  return 0;
}

int Run(int argc, char** argv) {
  TRoad road;
  if (!ParseRoad(argc, argv, road)) return kVideoHelperUsage;
  // A sanitizer's build decodes several times slower, and maps and checks
  // every library as it loads them.
  if (!imaging::helper::kLimitAddressSpace) {
    road.seconds *= 10;
    road.each *= 10;
  }
  // One heap: each thread's own would reserve address space the limit
  // counts.
  ::mallopt(M_ARENA_MAX, 1);
  MediaFilesReadHere = true;
  try {
    Libraries();
  } catch (const Exception& e) {
    Answer(vsRefused, nullptr, e.Message());
    return 0;
  }
  // The limits hold from here on: the file is not yet touched. A child
  // forked by the server holds what the server held once it has touched
  // the same libraries' pages again.
  if (road.reduced) {
    const uint64_t held = std::max(StatusBytes("VmRSS"), fork_server::ServerResidentBytes);
    LimitMemoryTo(road.memory > held ? road.memory - held : 1);
  } else {
    LimitMemoryTo(road.memory);
  }
  if (road.seconds > 0) LimitSecondsTo(HelperSeconds(road, road.seconds));
  if (road.sound) return RunSound(road);
  std::unique_ptr<TMediaFile> file;
  try {
    file = std::make_unique<TMediaFile>(road.file, std::function<bool()>{}, road.pixels,
                                        TMediaRoad{&AnswerProgress, false});
  } catch (const EOutOfMemory&) {
    Answer(vsRefused, nullptr, MemoryWords(road));
    return 0;
  } catch (const std::bad_alloc&) {
    Answer(vsRefused, nullptr, MemoryWords(road));
    return 0;
  } catch (const Exception& e) {
    Answer(vsRefused, nullptr, Words(e.Message(), road));
    return 0;
  }
  // Opened, the video's frames are known: a read in full may hold what a
  // video of its own frames costs from here on (never more than the road
  // allowed).
  if (!road.reduced) {
    // The container's reader may add to its index as it reads on.
    struct stat st {};
    const uint64_t bytes = ::stat(road.file.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
    LimitMemoryTo(VideoFullMemory(bytes, int64_t{file->Width()} * file->Height()));
  }
  if (!Answer(vsOk, file.get(), file->PixelFormatName())) return 0;
  std::vector<uint8_t> pixels;
  TVideoRequest request;
  while (ReadRequest(request)) {
    if (road.each > 0) LimitSecondsTo(SecondsUsed() + HelperSeconds(road, road.each));
    bool sent = false;
    try {
      int64_t time = 0;
      if (request.op == voNext) {
        if (file->ReadNext(pixels, time))
          sent = Answer(vsOk, file.get(), {}, &pixels, time);
        else
          sent = Answer(vsEnd, file.get(), {});
      } else {
        file->ReadFrame(request.index, pixels);
        sent = Answer(vsOk, file.get(), {}, &pixels);
      }
    } catch (const EOutOfMemory&) {
      sent = Answer(vsRefused, file.get(), MemoryWords(road));
    } catch (const std::bad_alloc&) {
      sent = Answer(vsRefused, file.get(), MemoryWords(road));
    } catch (const Exception& e) {
      sent = Answer(vsRefused, file.get(), Words(e.Message(), road));
    }
    if (!sent) return 0;
  }
  return 0;
}

// The server's preparation: what every child it forks shares, loaded once.
bool LoadLibraries(std::string& failure) {
  ::mallopt(M_ARENA_MAX, 1);
  MediaFilesReadHere = true;
  try {
    Libraries();
  } catch (const Exception& e) {
    failure = e.Message();
    return false;
  }
  return true;
}

[[noreturn]] void RunForked(int argc, char** argv) {
  // A forked helper shows the server's command line: a sound's is told
  // apart by its name.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (std::strcmp(argv[i], "sound") == 0) ::prctl(PR_SET_NAME, kSoundHelperName);
  imaging::helper::FinishRun(Run, argc, argv, kVideoHelperNoMemory);
}

}  // namespace

// "serve parent=PID": the server that forks a helper for each file (see
// platform/ForkServer.h); otherwise a helper for the one file named.
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "serve") == 0)
    imaging::helper::Finish(fork_server::Serve(argc, argv, LoadLibraries, RunForked,
                                               "quiltorpro-vsrv", "quiltorpro-video"));
  imaging::helper::FinishRun(Run, argc, argv, kVideoHelperNoMemory);
}
