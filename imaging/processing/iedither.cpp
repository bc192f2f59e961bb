#include "imaging/processing/iedither.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ieutils_Convert.h"
#include "imaging/core/ieutils_Lab.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/core/ieutils_Threshold.h"
#include "imaging/io/imagingio_contract.h"
#include "imaging/processing/iequantizer.h"
#include "imaging/processing/imagingproc_Color.h"
#include "platform/Graphics.h"

namespace imaging {

namespace {

inline int Gray(const TRGB& c) {
  return (c.r * GrayWeightRed + c.g * GrayWeightGreen + c.b * GrayWeightBlue) / 100;
}

// Each percentage once, rising, and never the closing 100, which belongs to
// whoever started the work.
void Report(TIEProgressRecord* progress, int row, int height) {
  if (!progress || !progress->OnProgress) return;
  const int per = static_cast<int>(row * (100.0 / (height + 0.5)));
  if (per == progress->Value || per >= 100) return;
  progress->Value = per;
  progress->OnProgress(progress->Sender, per);
}

}  // namespace

void ConvertToBWThreshold(TIEBitmap* source, TIEBitmap* dest, int threshold,
                          TIEProgressRecord* progress) {
  ThresholdRowsTo1Bit(source, dest, threshold,
                      [progress](int rows, int height) { Report(progress, rows, height); });
}

void OrderedDitherTo1Bit(TIEBitmap* bitmap, TIEProgressRecord* progress) {
  if (!bitmap || bitmap->PixelFormat() != ie24RGB) return;
  const int w = bitmap->Width(), h = bitmap->Height();
  TIEBitmap bw;
  bw.SetLocation(ieMemory);
  if (!bw.Allocate(w, h, ie1g)) return;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bitmap->GetScanline(y);
    uint8_t* d = bw.GetScanline(y);
    std::memset(d, 0, (w + 7) / 8);
    for (int x = 0; x < w; ++x, s += 3) {
      const int level =
          s[0] >= 251 && s[1] >= 251 && s[2] >= 251 ? 64 : Gray(TRGB{s[0], s[1], s[2]}) >> 2;
      if (level > IEDitherMatrix[(x & 7) * 8 + (y & 7)]) PutRowBit(d, x, true);
    }
    Report(progress, y + 1, h);
  }
  bitmap->UnmapRows();
  bitmap->AssignImage(&bw);
}

void ThresholdTo1Bit(TIEBitmap* bitmap, int threshold, TIEProgressRecord* progress) {
  if (!bitmap || bitmap->PixelFormat() != ie24RGB) return;
  TIEBitmap bw;
  bw.SetLocation(ieMemory);
  if (!bw.Allocate(bitmap->Width(), bitmap->Height(), ie1g)) return;
  ConvertToBWThreshold(bitmap, &bw, threshold, progress);
  bitmap->AssignImage(&bw);
}

void Expand1BitTBitmapTo24(platform::TBitmap* source, platform::TBitmap* dest,
                           TIEProgressRecord* progress) {
  if (!source || !dest || source == dest || source->PixelFormat() != platform::pf1bit) return;
  const int w = source->Width(), h = source->Height();
  dest->SetSize(1, 1);
  dest->SetPixelFormat(platform::pf24bit);
  dest->SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = source->ScanLine(y);
    uint8_t* d = dest->ScanLine(y);
    for (int x = 0; x < w; ++x) std::memset(d + x * 3, TestRowBit(s, x) ? 255 : 0, 3);
    Report(progress, y + 1, h);
  }
}

TIEBitmap* ConvertTwoColorsTo1Bit(TIEBitmap* bitmap, TRGB& color1, TRGB& color2) {
  if (!bitmap) return nullptr;
  const int w = bitmap->Width(), h = bitmap->Height();
  auto* out = new TIEBitmap();
  out->SetLocation(ieMemory);
  if (!out->Allocate(w, h, ie1g)) {
    delete out;
    return nullptr;
  }
  int seen = 0;
  TRGB colours[2];
  for (int y = 0; y < h && seen <= 2; ++y) {
    uint8_t* d = out->GetScanline(y);
    std::memset(d, 0, (w + 7) / 8);
    for (int x = 0; x < w; ++x) {
      const TRGB c = bitmap->GetPixelRGB(x, y);
      if ((seen < 1 || !(c == colours[0])) && (seen < 2 || !(c == colours[1]))) {
        if (seen < 2) colours[seen] = c;
        ++seen;
      }
      if (seen > 0 && !(c == colours[0])) PutRowBit(d, x, true);
    }
  }
  if (seen != 2) {
    delete out;
    return nullptr;
  }
  color1 = colours[0];
  color2 = colours[1];
  auto level = [](const TRGB& c) {
    return std::nearbyint((21.0 * c.r + 71.0 * c.g + 8.0 * c.b) / 100);
  };
  if (level(color2) < level(color1)) {
    for (int y = 0; y < h; ++y) {
      uint8_t* d = out->GetScanline(y);
      for (int i = 0; i < out->RowLen(); ++i) d[i] = static_cast<uint8_t>(~d[i]);
    }
    std::swap(color1, color2);
  }
  return out;
}

int ConvertRowBits(const uint8_t* s, uint8_t* d, int sb, int db, int width, const TRGB* palette,
                   const TIEQuantizer* quantizer) {
  auto packed = [](const uint8_t* p) { return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; };
  if (sb == 1 && db == 1) {
    std::memcpy(d, s, (width + 7) / 8);
  } else if (sb == 1 && db == 4) {
    for (int x = 0; x < width; ++x)
      if (TestRowBit(s, x)) d[x >> 1] |= (x & 1) ? 0x01 : 0x10;
  } else if (sb == 1 && db == 8) {
    for (int x = 0; x < width; ++x) d[x] = TestRowBit(s, x) ? 1 : 0;
  } else if (sb == 1 && db == 24) {
    for (int x = 0; x < width; ++x) std::memcpy(d + x * 3, &palette[TestRowBit(s, x) ? 1 : 0], 3);
  } else if (sb == 4 && db == 4) {
    std::memcpy(d, s, (width + 1) / 2);
  } else if (sb == 4 && db == 8) {
    for (int x = 0; x < width; ++x) d[x] = (x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4);
  } else if (sb == 4 && db == 24) {
    for (int x = 0; x < width; ++x)
      std::memcpy(d + x * 3, &palette[(x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4)], 3);
  } else if (sb == 8 && db == 1) {
    std::memset(d, 0, (width + 7) / 8);
    for (int x = 0; x < width; ++x)
      if (s[x] & 1) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  } else if (sb == 8 && db == 8) {
    std::memcpy(d, s, width);
  } else if (sb == 8 && db == 24) {
    for (int x = 0; x < width; ++x) std::memcpy(d + x * 3, &palette[s[x]], 3);
  } else if (sb == 24 && db == 4 && quantizer) {
    for (int x = 0; x < width; ++x) {
      const int i = quantizer->RGBToIndex(packed(s + x * 3)) & 15;
      d[x >> 1] |= static_cast<uint8_t>((x & 1) ? i : i << 4);
    }
  } else if (sb == 24 && db == 8 && quantizer) {
    for (int x = 0; x < width; ++x)
      d[x] = static_cast<uint8_t>(quantizer->RGBToIndex(packed(s + x * 3)));
  } else if (sb == 24 && db == 24) {
    std::memcpy(d, s, static_cast<size_t>(width) * 3);
  } else if (sb == 32 && db == 24) {
    for (int x = 0; x < width; ++x) std::memcpy(d + x * 3, s + x * 4, 3);
  }
  switch (db) {
    case 1:
      return (width + 7) / 8;
    case 4:
      return (width + 1) / 2;
    case 8:
      return width;
    case 24:
      return width * 3;
    default:
      return 0;
  }
}

}  // namespace imaging
