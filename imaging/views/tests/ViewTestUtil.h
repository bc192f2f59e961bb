// A stand-in window for the view model: a fixed client and control size.
#pragma once

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/views/imagingview.h"
#include "platform/Controls.h"

#include <memory>
#include <string>
#include <vector>

namespace imaging::viewtest {

// The virtual key of F2, which opens the editor of a text object.
constexpr uint16_t kVkF2 = platform::VK_F1 + 1;

struct FakeHost : TIEViewHost {
  int clientW = 150, clientH = 150, controlW = 150, controlH = 150;
  int invalidations = 0;
  bool hShown = false, vShown = false;
  int HostClientWidth() override { return clientW; }
  int HostClientHeight() override { return clientH; }
  int HostWidth() override { return controlW; }
  int HostHeight() override { return controlH; }
  void HostInvalidate() override { ++invalidations; }
  void HostInvalidateRects(const std::vector<platform::TRect>& r) override {
    rects.insert(rects.end(), r.begin(), r.end());
  }
  std::vector<platform::TRect> rects;
  void HostShowScrollBar(bool horizontal, bool show) override {
    (horizontal ? hShown : vShown) = show;
  }
  void HostSetScrollBar(bool, int, int) override {}
  void HostSetScrollPosition(bool, int) override {}
};

// Makes the view's image W x H of 24 bits with a per-pixel pattern.
inline void MakePattern(TImagingView& view, int w, int h) {
  TIEBitmap* bmp = view.GetIEBitmap();
  bmp->Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bmp->SetPixel24(x, y,
                      TRGB{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5),
                           static_cast<uint8_t>((x + y) & 0xFF)});
  view.Update();
}

// The selection mask as a grid of 0 and 1, row by row.
inline std::vector<uint8_t> MaskPixels(const TIEMask& mask) {
  std::vector<uint8_t> v;
  for (int y = 0; y < mask.Height; ++y)
    for (int x = 0; x < mask.Width; ++x) v.push_back(mask.GetPixel(x, y) ? 1 : 0);
  return v;
}

// A reader registered for the extensions (upper case, ";"-separated) for as
// long as this lives.
class RegisteredReader {
 public:
  RegisteredReader(int fileType, const std::string& description, const std::string& extensions,
                   TIEReadFunction reader)
      : fileType_(fileType) {
    auto e = std::make_unique<TIEFileFormatInfo>();
    e->FileType = fileType;
    e->Description = description;
    e->Extensions = extensions;
    e->Reader = reader;
    RegisterFileFormat(std::move(e));
  }
  ~RegisteredReader() { UnregisterFileFormat(fileType_); }
  RegisteredReader(const RegisteredReader&) = delete;
  RegisteredReader& operator=(const RegisteredReader&) = delete;

 private:
  int fileType_;
};

}  // namespace imaging::viewtest
