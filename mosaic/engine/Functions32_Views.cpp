// Picture helpers over the image library's views.
#include <memory>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Color.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/imagingview.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/MainProgram_Source.h"
#include "platform/SysUtils.h"

namespace mosaic {

namespace {

// A view holding the picture of File. A load that ends without a picture (no
// reader for the format, a damaged file) raises instead of leaving the
// caller with an empty bitmap.
std::unique_ptr<imaging::TImagingView> LoadIntoView(const std::string& fileName) {
  auto view = std::make_unique<imaging::TImagingView>();
  imaging::TImagingIO* io = view->GetIO();
  // Turned upright by its EXIF orientation, as the source and tiles are.
  io->Params().SetEnableAdjustOrientation(true);
  io->LoadFromFile(fileName);
  if (io->Aborting) throw platform::EInvalidGraphic("Cannot load the picture " + fileName);
  return view;
}

}  // namespace

void LoadPicture(const std::string& fileName, platform::TBitmap& bitmap) {
  auto view = LoadIntoView(fileName);
  bitmap.Assign(view->GetTBitmap());
}

void LoadPicture32(const std::string& fileName, bm32::TBitmap32& bitmap) {
  auto view = LoadIntoView(fileName);
  bitmap.Assign(view->GetTBitmap());
}

void LoadPictureWithAlpha32(const std::string& fileName, bm32::TBitmap32& bitmap) {
  if (platform::LowerCase(platform::ExtractFileExt(fileName)) == ".bmp") {
    bitmap.LoadFromFile(fileName);
    return;
  }
  auto view = LoadIntoView(fileName);
  CopySourcePicture(*view->GetIEBitmap(), bitmap, nullptr);
}

void CopyToImageView(bm32::TBitmap32& bitmap, imaging::TImagingView& view) {
  platform::TBitmap copy;
  bitmap.AssignTo(&copy);
  copy.SetPixelFormat(platform::pf24bit);
  view.Assign(&copy);
}

void CopyToImageViewWithAlpha(bm32::TBitmap32& bitmap, imaging::TImagingView& view) {
  CopyToImageView(bitmap, view);
  if (!HasTransparency(bitmap)) return;
  imaging::TIEBitmap* alpha = view.GetAlphaChannel();
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = alpha->GetScanline(y);
    const bm32::TColor32* in = bitmap.RowPointer(y);
    for (int x = 0; x < bitmap.Width(); ++x) row[x] = bm32::AlphaOf(in[x]);
  }
  alpha->SetFull(false);
  view.Update();
}

void CopyFromImageView(bm32::TBitmap32& bitmap, imaging::TImagingView& view) {
  bitmap.Assign(view.GetTBitmap());
  bitmap.MakeOpaque();
}

imaging::TImagingProc* ProcOf(imaging::TImagingView& view) {
  imaging::TImagingProc* proc = view.GetProc();
  proc->AutoUndo = false;
  return proc;
}

void CopyAlphaFromImageView(bm32::TBitmap32& bitmap, imaging::TImagingView& view) {
  platform::TBitmap grey;
  view.GetAlphaChannel()->CopyToTBitmap(&grey);
  bitmap.Assign(&grey);
}

}  // namespace mosaic
