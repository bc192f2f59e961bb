// TImagingIO: metafiles drawn into the target at their own size or one the
// caller asks for, with an alpha channel that is transparent wherever the
// metafile draws nothing.
#include <algorithm>
#include <cstring>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "platform/Metafile.h"

namespace imaging {

namespace {

constexpr int32_t kWhite = 0xFFFFFF;
// Drawn under the metafile in the second pass: a pixel still of this colour
// afterwards was not painted.
constexpr platform::TColor kKeyColor = 0x010203;  // red 3, green 2, blue 1

// The picture size for a request of Width x Height (a negative side follows
// the other in the natural proportions; both negative keep the natural
// size), brought within the raster limit with its proportions kept.
void PictureSize(int naturalWidth, int naturalHeight, int width, int height, int& w, int& h) {
  int64_t x = naturalWidth, y = naturalHeight;
  if (width > 0 && height > 0) {
    x = width, y = height;
  } else if (width < 0 && height > 0) {
    x = int64_t{naturalWidth} * height / naturalHeight, y = height;
  } else if (height < 0 && width > 0) {
    x = width, y = int64_t{naturalHeight} * width / naturalWidth;
  }
  const int64_t limit = std::max(1, IEMetafileRasterLimit);
  if (x > limit || y > limit) {
    if (y > x)
      x = x * limit / y, y = limit;
    else
      y = y * limit / x, x = limit;
  }
  // A side that the proportions take below one pixel still gets one.
  w = int(std::max<int64_t>(x, 1));
  h = int(std::max<int64_t>(y, 1));
}

}  // namespace

void TImagingIO::RenderMetafile(const platform::TMetafile& metafile, int width, int height,
                                bool withAlpha) {
  Aborting = false;
  if (metafile.Width() <= 0 || metafile.Height() <= 0) {
    Aborting = true;
    return;
  }
  if (width == 0 || height == 0 || !CheckTargetBitmap(false)) return;
  int w = 0, h = 0;
  PictureSize(metafile.Width(), metafile.Height(), width, height, w, h);
  // Both passes are drawn before anything changes, so a metafile the player
  // fails on leaves the picture and its parameters as they were.
  const std::vector<uint8_t> pixels = metafile.Draw(w, h, Background());
  std::vector<uint8_t> keyed;
  if (withAlpha) keyed = metafile.Draw(w, h, kKeyColor);
  if (!target_->Allocate(w, h, ie24RGB)) throw platform::EOutOfMemory();

  TIOParamsVals& p = *params_;
  p.ResetInfo();
  p.FileName.clear();
  p.FileType = metafile.Enhanced() ? ioEMF : ioWMF;
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 3;
  p.Width = p.OriginalWidth = w;
  p.Height = p.OriginalHeight = h;
  p.SetDpiX(DefaultDpiX);
  p.SetDpiY(DefaultDpiY);
  p.FreeColorMap();
  UpdateViewDPI();

  const size_t rowBytes = size_t(w) * 3;
  for (int y = 0; y < h; ++y)
    std::memcpy(target_->GetScanline(y), pixels.data() + size_t(y) * rowBytes, rowBytes);
  target_->RemoveAlphaChannel(false, kWhite);
  if (withAlpha) {
    TIEBitmap* alpha = target_->GetAlphaChannel();
    for (int y = 0; y < h; ++y) {
      const uint8_t* k = keyed.data() + size_t(y) * rowBytes;
      uint8_t* a = alpha->GetScanline(y);
      for (int x = 0; x < w; ++x, k += 3) a[x] = k[0] == 1 && k[1] == 2 && k[2] == 3 ? 0 : 255;
    }
    alpha->UpdateFull();
  }
  UpdateAttached();
}

void TImagingIO::ImportMetafile(const std::string& name, int width, int height, bool withAlpha) {
  if (HandOff([=, this] { ImportMetafile(name, width, height, withAlpha); })) return;
  try {
    platform::TMetafile metafile;
    metafile.LoadFromFile(name);
    RenderMetafile(metafile, width, height, withAlpha);
    params_->FileName = name;
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TImagingIO::ImportMetafileStream(platform::TStream& stream, int width, int height,
                                      bool withAlpha) {
  try {
    platform::TMetafile metafile;
    metafile.LoadFromStream(stream);
    RenderMetafile(metafile, width, height, withAlpha);
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TImagingIO::ReadMetafileParams(platform::TStream& stream) {
  platform::TMetafile metafile;
  metafile.LoadFromStream(stream);
  TIOParamsVals& p = *params_;
  p.FileName.clear();
  p.FileType = metafile.Enhanced() ? ioEMF : ioWMF;
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 3;
  p.Width = p.OriginalWidth = metafile.Width();
  p.Height = p.OriginalHeight = metafile.Height();
  p.SetDpiX(DefaultDpiX);
  p.SetDpiY(DefaultDpiY);
  p.FreeColorMap();
}

}  // namespace imaging
