// What the format fuzz targets share: the pixel limit users read with, so
// that a reader's own checks of a header against the data it has decide
// what is read (a lower limit would refuse forged sizes before they reach
// those checks); and one read call with a fresh bitmap and parameter record.
// The fuzzing script bounds the inputs' length and every single allocation,
// so a reader that sets memory aside for more than its input can fill shows
// as a finding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/ielimits.h"
#include "imaging/io/imagingio_params.h"
#include "platform/Classes.h"

namespace fuzzcommon {

inline void Limit(int64_t pixels = imaging::kIEDefaultMaxReadPixels) {
  imaging::IEMaxReadPixels = pixels;
}

template <class F>
void RunReader(const uint8_t* data, size_t size, F&& read,
               int64_t pixels = imaging::kIEDefaultMaxReadPixels) {
  Limit(pixels);
  platform::TMemoryStream s;
  s.Write(data, static_cast<int64_t>(size));
  for (bool native : {false, true}) {
    s.SetPosition(0);
    imaging::TIEBitmap bitmap;
    bitmap.SetLocation(imaging::ieMemory);
    imaging::TIOParamsVals params;
    params.NativePixelFormat = native;
    bool aborted = false;
    imaging::TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    read(s, bitmap, params, progress);
  }
}

}  // namespace fuzzcommon
