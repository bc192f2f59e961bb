// A 1080p H.264 file played in an image view at its own rate on one
// processor: the frames the view draws in a second of wall time, and the
// frames it never drew (dropped). The window is a 1920 x 1080 picture
// painted as the widget paints, each time the video asks for a repaint.
//   bench_video [FILE]   (without FILE, ffmpeg makes 10 s of 1080p at 25 fps)
#include <sched.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_viewhost.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/iedshow.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/imagingview.h"

namespace {

constexpr int kClientW = 1920, kClientH = 1080;

}  // namespace

int main(int argc, char** argv) {
  // One processor for the decoding, the drawing and everything else.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  QGuiApplication app(argc, argv);

  std::string file = argc > 1 ? argv[1] : "";
  const std::string made = (std::filesystem::temp_directory_path() / "bench_video_1080p.mp4");
  if (file.empty()) {
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25 -t 10 "
        "-c:v libx264 -preset veryfast -pix_fmt yuv420p " +
        made;
    if (std::system(command.c_str()) != 0) return std::fprintf(stderr, "ffmpeg failed\n"), 1;
    file = made;
  }

  benchviewhost::BenchViewHost host(kClientW, kClientH);
  imaging::TImagingView view;
  view.SetHost(&host);
  imaging::TIEDirectShow& ds = view.GetIO()->GetDShowParams();
  ds.FileInput = file;
  ds.RenderVideo = true;
  ds.Connect();
  ds.SetTimeFormat(1);
  const int64_t frames = ds.GetDuration();
  int w = 0, h = 0;
  ds.GetNativeVideoSize(w, h);
  view.GetIEBitmap()->Allocate(w, h, imaging::ie24RGB);
  view.Update();
  bool complete = false;
  view.OnDShowEvent = [&](platform::TObject*, imaging::TIEDirectShow*, int) { complete = true; };

  QImage window(kClientW, kClientH, QImage::Format_RGB32);
  std::vector<bool> drawn(size_t(std::max<int64_t>(frames, 1)), false);
  int paints = 0;
  QElapsedTimer clock;
  ds.Pause();
  ds.Run();
  clock.start();
  while (!complete) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!host.PaintPending(view, window)) continue;
    ++paints;
    const int64_t at = ds.GetCurrentPosition();
    if (at >= 0 && at < int64_t(drawn.size())) drawn[size_t(at)] = true;
  }
  const double seconds = clock.nsecsElapsed() / 1e9;
  int64_t shown = 0;
  for (bool d : drawn) shown += d;
  const double rate =
      double(ds.GetAverageTimePerFrame()) > 0 ? 1e7 / double(ds.GetAverageTimePerFrame()) : 0;
  std::printf("%s: %dx%d, %lld frames at %.3f fps\n", file.c_str(), w, h,
              static_cast<long long>(frames), rate);
  std::printf("played in %.2f s: %lld frames drawn (%.2f a second), %lld dropped, %d paints\n",
              seconds, static_cast<long long>(shown), shown / seconds,
              static_cast<long long>(frames - shown), paints);
  ds.Disconnect();
  if (file == made) std::filesystem::remove(made);
  return 0;
}
