// What the format fuzz targets share: a small pixel budget, so that forged
// sizes are refused quickly instead of decoding for minutes, and one read
// call with a fresh bitmap and parameter record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/ielimits.h"
#include "imaging/io/imagingio_params.h"
#include "platform/Classes.h"

namespace fuzzcommon {

inline void Limit(int64_t pixels = 1 << 22) {
  imaging::IEMaxReadPixels = pixels;
}

// A reader that spends long per pixel under the fuzzing instrumentation gives a
// smaller budget, so that a legal but large picture does not time out.
template <class F>
void RunReader(const uint8_t* data, size_t size, F&& read, int64_t pixels = 1 << 22) {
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
