// Fuzz target of the metafile players (metafile_fuzz and, seeded with
// enhanced metafiles, emf_fuzz): any input either loads or raises one
// of the system's exceptions; a loaded metafile draws into a picture of
// exactly the size asked for, or raises. It is drawn as a picture read
// with its alpha is: over a clear picture, and when it combines with the
// picture under it, over a plain one.
//
// A metafile is drawn at its own size, within 768 x 768 pixels: the frame
// is the input's to choose, and at that size a record that worked on every
// pixel of its own rectangle, or of the picture, slowly or more times over
// than the picture can show, would take longer than an input may, and so
// would figures or glyphs that the painter fills over the picture, each
// record of a few bytes, were their work not bounded with the rest.
//
// The imaging library's readers are set for the JPEG and PNG pictures an
// enhanced metafile's bitmaps may hold, as the program sets them, so that
// their decoding and its bounds are fuzzed with the players.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QGuiApplication>
#include <QImage>

#include "imaging/io/imagingio_registry.h"
#include "platform/Classes.h"
#include "platform/Metafile.h"

// Text is drawn in the application's fonts: without one it is refused.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);
  imaging::InitializeImageIO();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::TReadOnlyMemoryStream in(data, int64_t(size));
  platform::TMetafile metafile;
  try {
    metafile.LoadFromStream(in);
  } catch (const platform::Exception&) {
    return 0;
  }
  if (metafile.Width() < 0 || metafile.Height() < 0) std::abort();
  constexpr int kLargest = 768;
  const int width = std::clamp(metafile.Width(), 1, kLargest);
  const int height = std::clamp(metafile.Height(), 1, kLargest);
  try {
    QImage image;
    const bool marked = metafile.DrawTransparent(width, height, platform::clWhite, image);
    if (image.width() != width || image.height() != height) std::abort();
    if (!marked) {
      metafile.Draw(width, height, platform::clWhite, image);
      if (image.width() != width || image.height() != height) std::abort();
    }
  } catch (const platform::Exception&) {
  }
  return 0;
}
