/*
 * Draws four sample pictures by formula and keeps each as a PNG in memory with the rectangle that
 * holds its landscape. The drawing functions decide every pixel from its position, sharing the
 * landscape and the distance helper, and Add compresses the result and appends it to one shared
 * list. The list is built as a whole on first request under a lock, and an empty list means it is
 * still to be made. Freeing it invalidates the entries callers have obtained, and a later request
 * builds it again.
 */
#include "imaging/io/iepresetimages.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

namespace {

// Held while the list is built or emptied, but not while a caller reads the list it was given.
std::mutex gLock;

// Never destroyed: the library's exit, which frees the entries, may run after
// this file's statics are gone.
std::vector<std::unique_ptr<TIEPresetImage>>& List() {
  static auto* list = new std::vector<std::unique_ptr<TIEPresetImage>>();
  return *list;
}

// ---- Drawing

struct Rect {
  // The right and bottom edges lie outside: l = 18 and r = 140 cover columns 18 to 139.
  int l, t, r, b;
  bool Contains(int x, int y) const { return x >= l && x < r && y >= t && y < b; }
};

TRGB Rgb(int r, int g, int b) {
  TRGB c;
  c.r = static_cast<uint8_t>(std::clamp(r, 0, 255));
  c.g = static_cast<uint8_t>(std::clamp(g, 0, 255));
  c.b = static_cast<uint8_t>(std::clamp(b, 0, 255));
  return c;
}

// A landscape in the rectangle: sky, sun, two ranges of hills and a meadow.
// Levels steps the sky's gradient, so that a palette picture keeps few colours.
TRGB Landscape(const Rect& r, int x, int y, int levels) {
  // Both coordinates run from 0 to 1 across the rectangle; the lower limit of 1 prevents a
  // division by zero for a rectangle one pixel wide or high.
  const double u = double(x - r.l) / std::max(1, r.r - r.l - 1);
  const double v = double(y - r.t) / std::max(1, r.b - r.t - 1);
  const double sunX = 0.72, sunY = 0.28, sunR = 0.11;
  // The vertical distance is scaled by height over width so that the sun is round in a rectangle
  // that is not square.
  if (std::hypot(u - sunX, (v - sunY) * (r.b - r.t) / double(r.r - r.l)) < sunR)
    return Rgb(255, 214, 64);
  // The far ridge stays within 0.47 to 0.63 and the near one within 0.64 to 0.76, so they never
  // cross. Larger swings would break that.
  const double far = 0.55 + 0.08 * std::sin(u * 7.0 + 0.5);
  const double near = 0.70 + 0.06 * std::sin(u * 4.3 + 2.0);
  // The nearest ground is tested first, since a point below the near ridge is also below the far
  // one.
  if (v > near) return v > 0.9 ? Rgb(70, 130, 40) : Rgb(96, 160, 56);
  if (v > far) return Rgb(60, 110, 120);
  // Rounds the height in the sky down to a step: with 8 levels, 0.55 of the way to the ridge
  // becomes 4 / 8 = 0.5.
  const double s = std::floor(v / far * levels) / levels;
  return Rgb(80 + int(120 * s), 140 + int(80 * s), 230 - int(20 * s));
}

// Distance from (x, y) to the rectangle's border, negative inside.
double OutsideDistance(const Rect& r, double x, double y) {
  // Measured to the last pixel inside. For a rectangle from 0 to 10, x = 13 is 4 away, and the
  // point (5, 5) gives -4.
  const double dx = std::max({r.l - x, 0.0, x - (r.r - 1)});
  const double dy = std::max({r.t - y, 0.0, y - (r.b - 1)});
  if (dx > 0 || dy > 0) return std::hypot(dx, dy);
  return -std::min({x - r.l, r.r - 1 - x, y - r.t, r.b - 1 - y});
}

// 1: a photograph with a white border and a soft shadow on a transparent
// ground (RGBA).
std::unique_ptr<TIEBitmap> DrawCard(const Rect& r, int w, int h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  auto alpha = TIEBitmap::CreateAlpha(w, h, ieMemory);
  // The white border is 6 pixels wide on each side.
  const Rect border{r.l - 6, r.t - 6, r.r + 6, r.b + 6};
  for (int y = 0; y < h; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(b->GetScanline(y));
    uint8_t* a = alpha->GetScanline(y);
    for (int x = 0; x < w; ++x) {
      if (r.Contains(x, y)) {
        row[x] = Landscape(r, x, y, 64);
        a[x] = 255;
      } else if (border.Contains(x, y)) {
        row[x] = Rgb(250, 250, 246);
        a[x] = 255;
      } else {
        // The shadow falls down and to the right and fades over 10 pixels.
        const double d = OutsideDistance(border, x - 4, y - 5);
        row[x] = Rgb(0, 0, 0);
        // Opacity is 110 under the card's shifted outline and falls evenly outside it: 55 at
        // distance 5, nothing from 10 on.
        a[x] = static_cast<uint8_t>(d < 0 ? 110 : std::max(0.0, 110 * (1 - d / 10)));
      }
    }
  }
  alpha->UpdateFull();
  // The bitmap takes over the alpha channel, hence the release.
  b->AttachAlphaChannel(alpha.release());
  return b;
}

// 2: a framed picture on a wall (RGB).
std::unique_ptr<TIEBitmap> DrawFramed(const Rect& r, int w, int h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  const Rect frame{r.l - 1, r.t - 1, r.r + 1, r.b + 1};
  for (int y = 0; y < h; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(b->GetScanline(y));
    for (int x = 0; x < w; ++x) {
      if (r.Contains(x, y))
        row[x] = Landscape(r, x, y, 64);
      else if (frame.Contains(x, y))
        row[x] = Rgb(90, 60, 30);
      else
        row[x] = Rgb(214 + (x * 7 + y * 3) % 9, 206, 190 - y / 10);
    }
  }
  return b;
}

// 3: a flat scene in a rounded window on a transparent ground (palette with
// transparency).
std::unique_ptr<TIEBitmap> DrawWindow(const Rect& r, int w, int h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  auto alpha = TIEBitmap::CreateAlpha(w, h, ieMemory);
  const Rect frame{r.l - 8, r.t - 8, r.r + 8, r.b + 8};
  for (int y = 0; y < h; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(b->GetScanline(y));
    uint8_t* a = alpha->GetScanline(y);
    for (int x = 0; x < w; ++x) {
      const Rect inner{frame.l + 8, frame.t + 8, frame.r - 8, frame.b - 8};
      // The inner rectangle is the picture area itself. Being within 8 pixels of it rounds the
      // corners: a point 8 left of and 8 above a corner is about 11.3 away and stays transparent.
      const bool inFrame = OutsideDistance(inner, x, y) <= 8;
      // Pixels are either opaque or fully transparent, with no soft edge.
      a[x] = inFrame ? 255 : 0;
      row[x] = !inFrame           ? Rgb(255, 255, 255)
               : r.Contains(x, y) ? Landscape(r, x, y, 8)
                                  : Rgb(40, 70, 140);
    }
  }
  alpha->UpdateFull();
  b->AttachAlphaChannel(alpha.release());
  return b;
}

// 4: a landscape inside a ring of hues (palette).
std::unique_ptr<TIEBitmap> DrawHues(const Rect& r, int w, int h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  for (int y = 0; y < h; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(b->GetScanline(y));
    for (int x = 0; x < w; ++x) {
      if (r.Contains(x, y)) {
        row[x] = Landscape(r, x, y, 12);
        continue;
      }
      // 48 sectors of the hue circle around the centre.
      const double turn = std::atan2(y - cy, x - cx) / (2 * std::numbers::pi) + 0.5;
      // The six hue ranges get eight steps each. A turn of 0.5 gives hue 3, so sector 3 with f =
      // 0, which is cyan (0, 255, 255).
      const double hue = std::floor(turn * 48) / 48 * 6;
      // A full turn gives hue 6, which the remainder brings back to sector 0.
      const int sector = static_cast<int>(hue) % 6;
      const int f = static_cast<int>((hue - std::floor(hue)) * 255);
      const int channels[6][3] = {{255, f, 0},       {255 - f, 255, 0}, {0, 255, f},
                                  {0, 255 - f, 255}, {f, 0, 255},       {255, 0, 255 - f}};
      row[x] = Rgb(channels[sector][0], channels[sector][1], channels[sector][2]);
    }
  }
  return b;
}

void Add(std::unique_ptr<TIEBitmap> picture, int samplesPerPixel, const Rect& r) {
  TIOParamsVals params;
  params.SamplesPerPixel = samplesPerPixel;
  params.BitsPerSample = 8;
  params.SetDpiX(96);
  params.SetDpiY(96);
  params.PngCompression = 9;
  platform::TMemoryStream png;
  bool failed = false;
  TIEProgressRecord progress;
  // The writer reports failure by raising this flag, so it has to be checked before the stream is
  // used.
  progress.AbortFlag = &failed;
  WritePngStream(png, picture.get(), params, progress,
                 picture->HasAlphaChannel() ? picture->GetAlphaChannel() : nullptr);
  if (failed) throw platform::EInvalidGraphic("Cannot make a preset picture");
  // The PNG bytes are copied, as the memory stream ends with this function.
  List().push_back(std::make_unique<TIEPresetImage>(
      std::vector<uint8_t>(png.Memory(), png.Memory() + png.Size()), ioPNG, r.l, r.t, r.r, r.b));
}

}  // namespace

TIEPresetImage::TIEPresetImage(std::vector<uint8_t> bytes, int32_t fileType, int32_t left,
                               int32_t top, int32_t right, int32_t bottom)
    : DataSize(static_cast<int32_t>(bytes.size())),
      FileType(fileType),
      Left(left),
      Top(top),
      Right(right),
      Bottom(bottom),
      bytes_(std::move(bytes)) {
  // Data points into the object's own buffer, so it is set after the bytes have moved there. A
  // copied object would point into the original's buffer, which is why copying is disabled.
  Data = bytes_.data();
}

void CreatePresetImages() {
  std::lock_guard<std::mutex> lock(gLock);
  if (!List().empty()) return;
  try {
    // Each rectangle must lie within the size passed with it, leaving room for the border or frame
    // drawn around it.
    const Rect r1{18, 29, 140, 119}, r2{13, 1, 95, 98}, r3{30, 14, 147, 92}, r4{17, 17, 131, 131};
    Add(DrawCard(r1, 162, 159), 3, r1);
    Add(DrawFramed(r2, 112, 100), 3, r2);
    Add(DrawWindow(r3, 163, 108), 1, r3);
    Add(DrawHues(r4, 150, 150), 1, r4);
  } catch (...) {
    // A partly filled list would pass the test above as complete, so a failure empties it and the
    // next call starts over.
    List().clear();
    throw;
  }
}

void FreePresetImages() {
  std::lock_guard<std::mutex> lock(gLock);
  List().clear();
}

const std::vector<std::unique_ptr<TIEPresetImage>>& PresetImages() {
  // The lock is taken and released inside this call; holding it here as well would deadlock, since
  // the mutex is not recursive.
  CreatePresetImages();
  return List();
}

// There is no start-up step because the list is made on demand; only the freeing is registered.
IE_STARTUP_UNIT(iessPresetImages, nullptr, FreePresetImages);

}  // namespace imaging
