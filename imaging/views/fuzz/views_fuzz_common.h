// What the image views' fuzz targets and their seed programs share: an
// offscreen application for the views to live in, and seed files that start
// with the byte that picks the stream.
#pragma once

#include <QGuiApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imaging/formats/ielimits.h"
#include "platform/Classes.h"

namespace viewsfuzz {

// Starts the one application of the process, with the pixel and object
// budgets that keep forged sizes and records quick to refuse. The objects'
// budget per packed byte is the least there is, so that the megabyte inputs
// meet it within the target's time, and the view's own blocks, which it
// writes within the same budget, must still read back.
inline void StartApplication(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);
  imaging::IEMaxReadPixels = 1 << 22;
  imaging::IEMaxReadObjectBytes = 1 << 19;
  imaging::IEObjectBytesPerPackedByte = imaging::kIEMinObjectBytesPerPackedByte;
}

inline void WriteSeed(const std::string& dir, const std::string& name, uint8_t choice,
                      platform::TMemoryStream& s) {
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) std::exit(1);
  std::fputc(choice, f);
  std::fwrite(s.Memory(), 1, static_cast<size_t>(s.Size()), f);
  std::fclose(f);
}

}  // namespace viewsfuzz
