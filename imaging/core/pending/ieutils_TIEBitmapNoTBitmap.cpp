// Stand-in for the ieTBitmap location while the platform's framework bitmap
// is not built: that location is never available.
#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

void TIEBitmap::BuildRowCache() {
  rowCache_.clear();
}
void TIEBitmap::FreeTBitmap() {
  tbitmap_ = nullptr;
}
bool TIEBitmap::AllocateTBitmap() {
  return false;
}
void TIEBitmap::SyncWithTBitmap() {}
void TIEBitmap::RealizePalette() {}
void TIEBitmap::AttachTBitmap(platform::TBitmap*, bool freeFirst) {
  if (freeFirst) FreeImage(true);
}
platform::TBitmap* TIEBitmap::GetTBitmap() {
  return nullptr;
}
platform::TCanvas* TIEBitmap::GetCanvas() {
  return nullptr;
}

}  // namespace imaging
