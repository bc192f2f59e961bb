// The circle build beside the rectangular build through the main window
// (offscreen, Start clicked), with a library of large photo-like JPEG
// pictures that are not resized (COUNT of them, default 71, 2048 to 4096
// pixels a side, made once into FOLDER, as JPEG or as $FORMAT), and a 3000 x 2000 source. Each
// build is run RUNS times (default 3), circle first, as after a start
// ($RECT_FIRST: the rectangular first); $CELLSIZE sets the cell size bar; each line gives the wall
// and processor time of one build, its cell or segment count and the tile pictures read.
//
//   bench_pattern_window FOLDER [COUNT] [RUNS]
#include <sys/resource.h>

#include <QCheckBox>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/bench_main_window.h"
#include "bitmap32/BM32_RangeBars.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Registry.h"

namespace {

using Clock = std::chrono::steady_clock;

double ProcessorSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Smooth shades in a few directions with grain, as a photograph compresses.
void MakePhoto(const std::string& file, int width, int height, uint32_t seed) {
  if (std::filesystem::exists(file)) return;
  imaging::TIEBitmap picture;
  if (!picture.Allocate(width, height, imaging::ie24RGB))
    throw std::runtime_error("no room for the picture");
  const int hue = int(seed * 37 % 255);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture.GetScanline(y);
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = int(seed >> 29) - 4;
      row[3 * x] = uint8_t(std::clamp(x * 200 / width + hue / 5 + grain, 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp(y * 200 / height + grain, 0, 255));
      row[3 * x + 2] = uint8_t(std::clamp(hue + (x + y) * 60 / (width + height) + grain, 0, 255));
    }
  }
  auto io = imaging::TImagingIO::CreateForBitmap(&picture);
  io->SaveToFile(file);
  if (io->Aborting) throw std::runtime_error("cannot write " + file);
}

template <class T>
T* Find(mosaic::TForm1& form, const char* name) {
  T* c = form.MainWindow()->findChild<T*>(name);
  if (!c) throw std::runtime_error(std::string("no control ") + name);
  return c;
}

int Run(int argc, char** argv, const std::string& folder, int count, int runs) {
  std::filesystem::create_directories(folder);
  const char* format = std::getenv("FORMAT");
  const std::string ext = std::string(".") + (format && *format ? format : "jpg");
  std::string list;
  for (int i = 0; i < count; ++i) {
    const int side = 2048 + (i * 2048) / std::max(count - 1, 1);
    const int w = i % 2 ? side : side * 3 / 4, h = i % 2 ? side * 3 / 4 : side;
    const std::string name = folder + "/photo" + std::to_string(i) + ext;
    MakePhoto(name, w, h, uint32_t(i + 1));
    list += name + "\r\n";
  }
  const std::string source = folder + "/source.jpg";
  MakePhoto(source, 3000, 2000, 999);

  const benchwindow::TBenchHome home("bench-pattern");
  platform::GuiApplication app(argc, argv);
  benchwindow::RunUnattended();
  {
    platform::TRegistry reg;
    reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", true);
    reg.WriteString("File_1", source);
    reg.CloseKey();
    mosaic::TForm1 form;
    form.show();
    form.DoCreate();
    std::filesystem::create_directories(form.LibrariesFolder);
    std::FILE* f = std::fopen((form.LibrariesFolder + "Large.lst").c_str(), "w");
    if (!f) throw std::runtime_error("cannot write the library list");
    std::fputs(list.c_str(), f);
    std::fclose(f);
    form.BuildStartupLists();
    auto t0 = Clock::now();
    if (!form.LibraryChange(1)) throw std::runtime_error("the library did not load");
    std::printf("library of %d analysed in %.2f s\n", mosaic::Library.TileCount,
                std::chrono::duration<double>(Clock::now() - t0).count());
    // No blend, no colouring: the tiles' own work.
    Find<QCheckBox>(form, "BlendBox")->setChecked(false);
    Find<QCheckBox>(form, "ColBox")->setChecked(false);
    auto build = [&](const char* what, QRadioButton* kind) {
      kind->setChecked(true);
      for (int r = 0; r < runs; ++r) {
        const auto w0 = Clock::now();
        const double p0 = ProcessorSeconds();
        Find<QPushButton>(form, "StartBtn")->click();
        const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
        const bool circle = form.SelectedPattern() != 0;
        std::printf("%s wall %.3f s processor %.3f s %s %d built %d mosaic %d x %d\n", what, wall,
                    ProcessorSeconds() - p0, circle ? "segments" : "cells",
                    circle ? form.SegmentsPlaced : mosaic::Grid.CellCount(),
                    form.ResultShown ? 1 : 0, mosaic::Grid.MosaicWidth, mosaic::Grid.MosaicHeight);
        std::fflush(stdout);
      }
    };
    // About as many cells as the circle has segments.
    Find<bm32::TGaugeBar>(form, "AmountBar")->SetPosition(20);
    // $CELLSIZE: the cell size bar's position (default the program's own).
    if (const char* cell = std::getenv("CELLSIZE"); cell && *cell)
      Find<bm32::TGaugeBar>(form, "CellsizeBar")->SetPosition(std::atoi(cell));
    std::printf("cell size bar %d of %d\n", Find<bm32::TGaugeBar>(form, "CellsizeBar")->Position(),
                Find<bm32::TGaugeBar>(form, "CellsizeBar")->Max());
    // $RECT_FIRST: the rectangular build first, so that the first build
    // after the start is that one.
    const bool rectFirst = std::getenv("RECT_FIRST") != nullptr;
    if (rectFirst) build("rectangular", Find<QRadioButton>(form, "Radio1"));
    build("circle", Find<QRadioButton>(form, "Radio2"));
    if (!rectFirst) build("rectangular", Find<QRadioButton>(form, "Radio1"));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_pattern_window FOLDER [COUNT] [RUNS]\n");
    return 2;
  }
  try {
    return Run(argc, argv, argv[1], argc > 2 ? std::atoi(argv[2]) : 71,
               argc > 3 ? std::atoi(argv[3]) : 3);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
