// A very large source picture, from its file to the picture shown by the
// main window, beside the decode of the same file alone into a 24-bit
// bitmap. Each step is a command of its own, so that the peak resident
// memory (VmHWM) is that step's; bench/large-source.sh runs them.
//
//   bench_large_source make FILE WIDTH HEIGHT
//     FILE := a PNG of WIDTH x HEIGHT pixels: bands of flat colour with a
//     gradient every 64th row, small on disk as a scan of a poster is.
//   bench_large_source decode FILE
//     the file read by the image library into a 24-bit bitmap (memory or
//     temporary file, as the container's threshold chooses); prints
//     "decode seconds S processor P peak MB base MB", P the processor time
//     of the process and of the decoder's helper process, where the format
//     has one.
//   bench_large_source open FILE
//     a main window in a temporary home, offscreen, opens FILE as its
//     source through File > Open's first entry (the road of the menu, with
//     the progress window); prints "open seconds S peak MB base MB kept MB
//     width W height H": base the peak before, kept the resident size after;
//     then, with the picture loaded, a change to a library of three tiles
//     ("library seconds S peak MB") and the same source opened again
//     ("reopen seconds S peak MB kept MB"), the peaks those of the whole run;
//     after the open and the reopen, the seconds of each step of the change
//     of source ("steps reading S converting S views S copy S showing S":
//     the read of the file, its turn into 32-bit pixels, the views' reduced
//     pictures, the working copy, the taking over without events), and the
//     longest time in each between two moves of the progress window's bar
//     ("gaps reading S converting S views S copy S showing S", a step's
//     start and end counted as moves: the showing step has none of its own);
//     then Start with the program's own settings ("start seconds S peak MB
//     base MB cells C x R built B after progress A"), its peak counted from
//     the resident size before it, where the kernel lets the peak be reset
//     (else "peak MB of the run"), A the seconds from its progress window's
//     going to the window given back; then Start with the source's own pieces as the tiles
//     ("pieces seconds S peak MB base MB pieces N of W built B", W the
//     pieces' side), its peak counted alike.
//   bench_large_source dialog FILE
//     a main window in a temporary home, offscreen, without a source; File >
//     New, FILE's whole name put in the Open dialog's name box and Enter
//     pressed there: "dialog seconds S processor P" from the Enter to the
//     picture shown, with the steps and gaps as in open.
//   bench_large_source cancel FILE
//     FILE opened as in open, then opened again four times, its Cancel
//     clicked halfway through a step each time ("cancel STEP live S rss
//     before MB click MB after MB changed 0 width W": the seconds from the
//     click until the window is given back, the resident memory before the
//     change, at the click and after it, and the picture still in force).
#include <sys/resource.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/bench_main_window.h"
#include "bench/bench_memory.h"
#include "bench/bench_progress_gaps.h"
#include "bitmap32/BM32.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Registry.h"

namespace {

using Clock = std::chrono::steady_clock;

// Processor seconds of this process and of its ended children (the
// decoder's helper) together.
double ProcessorSeconds() {
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// When the progress window last went off the screen: what a Start does after
// that runs with the window greyed and nothing to tell it.
class TProgressHidden : public QObject {
 public:
  TProgressHidden() { qApp->installEventFilter(this); }
  ~TProgressHidden() override { qApp->removeEventFilter(this); }
  Clock::time_point Last{};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && watched == mosaic::ProgressWindow) Last = Clock::now();
    return false;
  }
};

// When each step of the form's last source change began, as its hook
// tells, and the longest time between two moves of the progress window's
// bar in each step.
struct TStepTimes {
  std::array<Clock::time_point, 5> Begun{};
  benchgaps::TProgressGaps Gaps;
  QPointer<QProgressBar> Bar;
  static constexpr const char* Names[] = {"reading", "converting", "views", "copy", "showing"};
  void Watch(mosaic::TForm1& form) {
    form.OnSourceStep = [this](mosaic::TForm1::TSourceStep step) {
      Begun[static_cast<size_t>(step)] = Clock::now();
      Gaps.Step(Names[static_cast<size_t>(step)]);
      if (mosaic::CurrentProgressBar && mosaic::CurrentProgressBar != Bar) {
        Bar = mosaic::CurrentProgressBar;
        QObject::connect(Bar, &QProgressBar::valueChanged, Bar, [this] { Gaps.Report(); });
      }
    };
  }
  // Before a change: its gaps alone are printed after it.
  void Reset() { Gaps = benchgaps::TProgressGaps(); }
  // The steps' seconds, the last one's until End; then the gaps.
  void Print(Clock::time_point end) {
    std::printf("steps");
    for (size_t i = 0; i < Begun.size(); ++i) {
      const Clock::time_point next = i + 1 < Begun.size() ? Begun[i + 1] : end;
      std::printf(" %s %.2f", Names[i], std::chrono::duration<double>(next - Begun[i]).count());
    }
    std::printf("\n");
    Gaps.Print();
  }
};

using benchmem::ResetPeak;
using benchmem::StatusMegabytes;

int Make(const std::string& file, int width, int height) {
  imaging::TIEBitmap picture;
  if (!picture.Allocate(width, height, imaging::ie24RGB))
    throw std::runtime_error("no room for the picture");
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture.GetScanline(y);
    const int band = y / 500;
    for (int x = 0; x < width; ++x) {
      const bool gradient = y % 64 == 0;
      row[3 * x] = static_cast<uint8_t>(gradient ? x * 255 / width : 40 + band * 13);
      row[3 * x + 1] = static_cast<uint8_t>(gradient ? 255 - x * 255 / width : 90 + band * 7);
      row[3 * x + 2] = static_cast<uint8_t>(180 - (x / 1000) * 5);
    }
  }
  auto io = imaging::TImagingIO::CreateForBitmap(&picture);
  io->SaveToFile(file);
  if (io->Aborting) throw std::runtime_error("cannot write " + file);
  std::printf("made %s %lld bytes\n", file.c_str(),
              static_cast<long long>(std::filesystem::file_size(file)));
  return 0;
}

int Decode(const std::string& file) {
  const double base = StatusMegabytes("VmHWM");
  const auto t0 = Clock::now();
  const double p0 = ProcessorSeconds();
  imaging::TIEBitmap picture;
  auto io = imaging::TImagingIO::CreateForBitmap(&picture);
  io->LoadFromFile(file);
  const double seconds = Since(t0);
  const double processor = ProcessorSeconds() - p0;
  if (io->Aborting) throw std::runtime_error("cannot read " + file);
  std::printf(
      "decode seconds %.2f processor %.2f peak %.0f base %.0f width %d height %d "
      "location %s\n",
      seconds, processor, StatusMegabytes("VmHWM"), base, picture.Width(), picture.Height(),
      picture.Location() == imaging::ieFile ? "file" : "memory");
  return 0;
}

// The same source opened again, its Cancel clicked halfway through each
// step in turn, as a user would: the seconds from the click to the window
// given back (the change returned, its guard of the controls gone), and
// the resident memory before the change, at the click and after it.
void CancelEachStep(mosaic::TForm1& form) {
  using TStep = mosaic::TForm1::TSourceStep;
  const std::pair<TStep, const char*> steps[] = {{TStep::Reading, "reading"},
                                                 {TStep::Converting, "converting"},
                                                 {TStep::Views, "views"},
                                                 {TStep::WorkingCopy, "copy"}};
  for (const auto& [at, name] : steps) {
    TStep current = TStep::Reading;
    QPointer<QProgressBar> bar;
    QMetaObject::Connection watch;
    Clock::time_point clicked{};
    double atClick = 0;
    form.OnSourceStep = [&](TStep step) {
      current = step;
      if (!mosaic::CurrentProgressBar || mosaic::CurrentProgressBar == bar) return;
      QObject::disconnect(watch);
      bar = mosaic::CurrentProgressBar;
      watch = QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
        if (current != at || clicked != Clock::time_point{} || value * 2 < bar->maximum()) return;
        atClick = StatusMegabytes("VmRSS");
        clicked = Clock::now();
        mosaic::ProgressWindow->findChild<QPushButton*>()->click();
      });
    };
    const double before = StatusMegabytes("VmRSS");
    const bool changed = form.SourceChange(1);
    const double live = clicked == Clock::time_point{} ? -1 : Since(clicked);
    QObject::disconnect(watch);
    std::printf("cancel %s live %.3f rss before %.0f click %.0f after %.0f changed %d width %d\n",
                name, live, before, atClick, StatusMegabytes("VmRSS"), changed ? 1 : 0,
                form.LoadedSource32->Width());
    std::fflush(stdout);
  }
  form.OnSourceStep = nullptr;
}

int Open(int argc, char** argv, const std::string& file, bool cancels) {
  const benchwindow::TBenchHome home("bench-source");
  platform::GuiApplication app(argc, argv);
  benchwindow::RunUnattended();
  int code = 1;
  {
    platform::TRegistry reg;
    mosaic::TForm1 form;
    form.DoCreate();
    reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", true);
    reg.WriteString("File_1", std::filesystem::absolute(file).string());
    reg.CloseKey();
    // A library of three flat tiles, to change to with the picture loaded.
    std::filesystem::create_directories(form.LibrariesFolder);
    // Where Start saves its run log.
    std::filesystem::create_directories(form.SourcesFolder);
    std::string list;
    for (const uint8_t grey : {40, 128, 220}) {
      imaging::TIEBitmap tile(64, 64, imaging::ie24RGB);
      tile.Fill(grey);
      const std::string name = home.Path() + "/tile" + std::to_string(grey) + ".png";
      imaging::TImagingIO::CreateForBitmap(&tile)->SaveToFile(name);
      list += name + "\r\n";
    }
    std::FILE* f = std::fopen((form.LibrariesFolder + "Tiles.lst").c_str(), "w");
    if (f) std::fputs(list.c_str(), f), std::fclose(f);
    form.BuildStartupLists();
    TStepTimes steps;
    steps.Watch(form);
    const double base = StatusMegabytes("VmHWM");
    auto t0 = Clock::now();
    steps.Reset();
    const bool opened = form.SourceChange(1);
    const Clock::time_point openEnd = Clock::now();
    steps.Gaps.End();
    const double seconds = std::chrono::duration<double>(openEnd - t0).count();
    if (opened) {
      std::printf("open seconds %.2f peak %.0f base %.0f kept %.0f width %d height %d\n", seconds,
                  StatusMegabytes("VmHWM"), base, StatusMegabytes("VmRSS"),
                  form.LoadedSource32->Width(), form.LoadedSource32->Height());
      steps.Print(openEnd);
      if (cancels) {
        CancelEachStep(form);
        code = 0;
      } else {
        t0 = Clock::now();
        const bool changed = form.LibraryChange(1);
        std::printf("library seconds %.2f peak %.0f changed %d\n", Since(t0),
                    StatusMegabytes("VmHWM"), changed ? 1 : 0);
        t0 = Clock::now();
        steps.Reset();
        const bool again = form.SourceChange(1);
        const Clock::time_point reopenEnd = Clock::now();
        steps.Gaps.End();
        std::printf("reopen seconds %.2f peak %.0f kept %.0f opened %d\n",
                    std::chrono::duration<double>(reopenEnd - t0).count(), StatusMegabytes("VmHWM"),
                    StatusMegabytes("VmRSS"), again ? 1 : 0);
        if (again) steps.Print(reopenEnd);
        std::fflush(stdout);
        const bool ownPeak = ResetPeak();
        const double startBase = StatusMegabytes("VmRSS");
        t0 = Clock::now();
        TProgressHidden hidden;
        form.MainWindow()->findChild<QPushButton*>("StartBtn")->click();
        const double after = hidden.Last == Clock::time_point{} ? -1 : Since(hidden.Last);
        std::printf(
            "start seconds %.2f peak %.0f%s base %.0f cells %d x %d built %d after progress %.2f\n",
            Since(t0), StatusMegabytes("VmHWM"), ownPeak ? "" : " of the run", startBase,
            mosaic::Grid.Columns, mosaic::Grid.Rows, form.MosaicBuilt ? 1 : 0, after);
        std::fflush(stdout);
        // The same with the source's own pieces as the tiles.
        form.MainWindow()->findChild<QCheckBox*>("MosaCkBox")->setChecked(true);
        const bool piecesPeak = ResetPeak();
        const double piecesBase = StatusMegabytes("VmRSS");
        t0 = Clock::now();
        form.MainWindow()->findChild<QPushButton*>("StartBtn")->click();
        std::printf("pieces seconds %.2f peak %.0f%s base %.0f pieces %d of %d built %d\n",
                    Since(t0), StatusMegabytes("VmHWM"), piecesPeak ? "" : " of the run",
                    piecesBase, mosaic::Library.TileCount, mosaic::Pieces.Width,
                    form.MosaicBuilt ? 1 : 0);
        code = 0;
      }
    }
  }
  return code;
}

int ThroughTheDialog(int argc, char** argv, const std::string& file) {
  const benchwindow::TBenchHome home("bench-dialog");
  platform::GuiApplication app(argc, argv);
  benchwindow::RunUnattended();
  int code = 1;
  {
    mosaic::TForm1 form;
    form.show();
    form.DoCreate();
    TStepTimes steps;
    steps.Watch(form);
    Clock::time_point entered{};
    double processorAtEnter = 0;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      auto* edit = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
      if (!edit) {
        std::fprintf(stderr, "no open dialog\n");
        if (dialog) dialog->reject();
        return;
      }
      edit->setText(QString::fromStdString(std::filesystem::absolute(file).string()));
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
      entered = Clock::now();
      processorAtEnter = ProcessorSeconds();
      QApplication::sendEvent(edit, &press);
      QApplication::sendEvent(edit, &release);
    });
    form.MainWindow()->findChild<QAction*>("New1")->trigger();
    const Clock::time_point end = Clock::now();
    const double processor = ProcessorSeconds() - processorAtEnter;
    steps.Gaps.End();
    if (entered != Clock::time_point{} && form.LoadedSource32->Width() > 0) {
      std::printf("dialog seconds %.2f processor %.2f peak %.0f width %d height %d\n",
                  std::chrono::duration<double>(end - entered).count(), processor,
                  StatusMegabytes("VmHWM"), form.LoadedSource32->Width(),
                  form.LoadedSource32->Height());
      steps.Print(end);
      code = 0;
    }
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "make" && argc == 5) return Make(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (mode == "decode" && argc == 3) return Decode(argv[2]);
    if (mode == "open" && argc == 3) return Open(argc, argv, argv[2], false);
    if (mode == "cancel" && argc == 3) return Open(argc, argv, argv[2], true);
    if (mode == "dialog" && argc == 3) return ThroughTheDialog(argc, argv, argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: bench_large_source make FILE WIDTH HEIGHT | decode FILE | open FILE | "
               "cancel FILE | dialog FILE\n");
  return 2;
}
