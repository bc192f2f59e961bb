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

inline void Limit() {
  imaging::IEMaxReadPixels = 1 << 22;
}

template <class F>
void RunReader(const uint8_t* data, size_t size, F&& read) {
  Limit();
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
