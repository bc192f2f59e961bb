// The count of frames of a video that states none, on a preview's road
// and opened in full: a Matroska file of one-byte frames laced 256 to a
// block (more packets than bytes), made here at the size asked; processor
// time, the process's peak memory, the count and whether it is estimated.
// Then the cost of turning a 1080p frame as a portrait video's display
// matrix asks, beside the same frame read upright.
//   bench_videocount [MEGABYTES] [full|preview] [unbounded]
#include <sys/resource.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/MediaFile.h"

namespace {

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string Vint(uint64_t n) {
  int length = 1;
  while (length < 8 && n >= (uint64_t{1} << (7 * length)) - 1) ++length;
  std::string s(size_t(length), '\0');
  const uint64_t v = n | (uint64_t{1} << (7 * length));
  for (int i = 0; i < length; ++i) s[size_t(i)] = char(v >> (8 * (length - 1 - i)));
  return s;
}

std::string Element(const std::string& id, const std::string& data) {
  return id + Vint(data.size()) + data;
}

std::string Uint(const std::string& id, uint64_t v, int bytes) {
  std::string d(size_t(bytes), '\0');
  for (int i = 0; i < bytes; ++i) d[size_t(i)] = char(v >> (8 * (bytes - 1 - i)));
  return Element(id, d);
}

// An honest Matroska stream of 25 frames written as a live stream (no
// size, no index) by ffmpeg, followed by Megabytes of clusters of blocks of
// 256 one-byte frames each: the decoders' look at the streams ends in the
// honest frames, the count reads on through every packet.
bool MakeLaced(const std::string& path, int64_t megabytes) {
  const std::string make =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=64x64:r=25 -frames:v 25 -c:v mpeg4 "
      "-live 1 -f matroska " +
      path;
  if (std::system(make.c_str()) != 0) return false;
  std::ofstream out(path, std::ios::binary | std::ios::app);
  std::string block("\x81\x00\x00\x84\xff", 5);
  block += std::string(256, '\0');
  const std::string simple = Element("\xa3", block);
  std::string body;
  for (int i = 0; i < 4000; ++i) body += simple;
  for (int64_t t = 2000, written = 0; written < (megabytes << 20); t += 1000) {
    const std::string cluster = Element("\x1f\x43\xb6\x75", Uint("\xe7", uint64_t(t), 4) + body);
    out << cluster;
    written += int64_t(cluster.size());
  }
  return bool(out);
}

void Measure(const std::string& path, int64_t mostPixels, const char* road) {
  const double cpu = ProcessCpuMs();
  try {
    platform::TMediaFile media(
        path, [] { return false; }, mostPixels);
    std::printf("%s: %lld frames%s, %.0f ms processor, peak %ld MB\n", road,
                (long long)media.FrameCount(), media.FrameCountEstimated() ? " (estimated)" : "",
                ProcessCpuMs() - cpu, PeakKb() / 1024);
  } catch (const std::exception& e) {
    std::printf("%s: refused (%s), %.0f ms processor, peak %ld MB\n", road, e.what(),
                ProcessCpuMs() - cpu, PeakKb() / 1024);
  }
}

void TurnCost(const std::filesystem::path& dir) {
  const std::string upright = (dir / "bench_videocount_1080.mp4").string();
  const std::string turned = (dir / "bench_videocount_1080_90.mp4").string();
  const std::string make =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25 "
      "-frames:v 50 -c:v libx264 -preset ultrafast " +
      upright + " && ffmpeg -nostdin -v error -y -i " + upright +
      " -c copy -metadata:s:v:0 rotate=90 " + turned;
  if (std::system(make.c_str()) != 0) return;
  for (const std::string& path : {upright, turned}) {
    platform::TMediaFile media(path);
    std::vector<uint8_t> pixels;
    const double cpu = ProcessCpuMs();
    for (int64_t i = 0; i < media.FrameCount(); ++i) media.ReadFrame(i, pixels);
    std::printf("1080p %s (%d x %d): %.2f ms processor a frame\n",
                path == upright ? "upright" : "turned 90", media.Width(), media.Height(),
                (ProcessCpuMs() - cpu) / double(media.FrameCount()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 20;
  const bool full = argc > 2 && std::string(argv[2]) == "full";
  const auto dir = std::filesystem::temp_directory_path();
  const std::string path = (dir / "bench_videocount_laced.mkv").string();
  if (!MakeLaced(path, megabytes)) return std::fprintf(stderr, "ffmpeg failed\n"), 1;
  std::printf("%lld MB of one-byte laced frames\n", (long long)megabytes);
  // "unbounded": the preview counts as a full open does, as it did before
  // its budget.
  if (argc > 3 && std::string(argv[3]) == "unbounded")
    platform::MediaPreviewCountPackets = INT64_MAX;
  // Each road in a process of its own would show its own peak: the
  // preview's comes first, and the full open only when asked.
  Measure(path, platform::kMediaPreviewFramePixels, "preview");
  if (full) Measure(path, platform::kMediaFramePixels, "full");
  TurnCost(dir);
  std::filesystem::remove(path);
  return 0;
}
