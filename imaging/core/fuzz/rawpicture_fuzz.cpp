// The raw picture block over any bytes, as the clipboard and the layers
// streams hand it over: a block that is refused leaves the bitmap as it was;
// one that is taken keeps its pixels when its rows are attached as a
// caller's memory to a bitmap a framework bitmap held, when copied into a
// framework bitmap, whose rows are laid out on 32 bits whatever the block
// names, when read straight into one, and when written again and read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Classes.h"

namespace {

using imaging::TIEBitmap;

// The bytes of every row that hold pixels, without the padding.
std::vector<uint8_t> PixelRows(TIEBitmap& b) {
  std::vector<uint8_t> v;
  if (b.IsEmpty()) return v;
  const int n = imaging::RowLength(b.Width(), b.BitCount(), 8);
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* p = b.GetScanline(y);
    v.insert(v.end(), p, p + n);
  }
  return v;
}

// Formats a framework bitmap holds as they are.
bool FrameworkKeeps(imaging::TIEPixelFormat f) {
  return f == imaging::ie1g || f == imaging::ie8p || f == imaging::ie8g || f == imaging::ie24RGB ||
         f == imaging::ie32RGB;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace imaging;
  TIEBitmap taken(2, 2, ie8g);
  taken.SetPixel8(1, 1, 77);
  if (!taken.LoadRawFromStream(data, static_cast<int64_t>(size), nullptr)) {
    if (taken.Width() != 2 || taken.PixelFormat() != ie8g || taken.GetPixel8(1, 1) != 77)
      __builtin_trap();
    return 0;
  }
  // The stream interface reads the same block alike.
  platform::TMemoryStream s;
  s.Write(data, static_cast<int64_t>(size));
  s.SetPosition(0);
  TIEBitmap streamed;
  if (!streamed.LoadRawFromStream(nullptr, 0, &s)) __builtin_trap();
  const std::vector<uint8_t> pixels = PixelRows(taken);
  if (PixelRows(streamed) != pixels) __builtin_trap();
  if (taken.IsEmpty()) return 0;
  // The same rows as a caller's memory, attached to a bitmap that asked for
  // the block's alignment while a framework bitmap held it: laid out by that
  // alignment, not the framework bitmap's.
  {
    const int rowLen = taken.RowLen(), h = taken.Height();
    std::vector<uint8_t> rows(static_cast<size_t>(rowLen) * h);
    for (int y = 0; y < h; ++y)
      std::memcpy(rows.data() + static_cast<size_t>(rowLen) * (h - 1 - y), taken.GetScanline(y),
                  rowLen);
    TIEBitmap attached;
    attached.SetLocation(ieTBitmap);
    attached.SetRowAlignment(taken.RowAlign());
    attached.AttachMemory(rows.data(), taken.Width(), h, taken.PixelFormat(), false, false);
    if (attached.RowLen() != rowLen || PixelRows(attached) != pixels) __builtin_trap();
  }
  if (!FrameworkKeeps(taken.PixelFormat())) return 0;

  TIEBitmap framed;
  framed.SetLocation(ieTBitmap);
  framed.Assign(&taken);
  if (framed.RowAlign() != TIEBitmap::kTBitmapRowAlign || PixelRows(framed) != pixels)
    __builtin_trap();
  TIEBitmap direct;
  direct.SetLocation(ieTBitmap);
  if (!direct.LoadRawFromStream(data, static_cast<int64_t>(size), nullptr)) __builtin_trap();
  if (PixelRows(direct) != pixels) __builtin_trap();
  // Written from the framework bitmap, the block reads back the same.
  platform::TMemoryStream again;
  framed.SaveRawToStream(nullptr, &again);
  TIEBitmap back;
  if (!back.LoadRawFromStream(again.Memory(), again.Size(), nullptr)) __builtin_trap();
  if (PixelRows(back) != pixels) __builtin_trap();
  return 0;
}
