// Fixtures shared by the format tests: pictures made here, the real test
// material's folders, and reference decodes through the codec libraries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio_contract.h"
#include "imaging/io/imagingio_params.h"
#include "platform/Classes.h"
#include "platform/tests/TestMaterial.h"

namespace fmttest {

// A progress record whose abort flag lives in the struct.
struct Progress {
  bool aborted = false;
  imaging::TIEProgressRecord rec;
  Progress() { rec.AbortFlag = &aborted; }
};

// Everything a memory stream holds.
inline std::vector<uint8_t> BytesOf(platform::TMemoryStream& s) {
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// The bytes that Write(stream, progress) puts into a memory stream, expected
// to be written without an abort.
template <class Write>
std::vector<uint8_t> Written(Write write) {
  platform::TMemoryStream s;
  Progress pr;
  write(s, pr.rec);
  EXPECT_FALSE(pr.aborted);
  return BytesOf(s);
}

// A smooth colour picture with some edges, so that lossy codecs have work.
std::unique_ptr<imaging::TIEBitmap> MakePicture(int w, int h, unsigned seed = 1);
// A 1-bit picture of blocks crossed by scattered dots: long runs and short ones.
std::unique_ptr<imaging::TIEBitmap> MakeBilevel(int w, int h);
// Largest absolute difference of B, G, R between two pictures of one size
// (-1 when the sizes differ).
int MaxDiff(imaging::TIEBitmap& a, imaging::TIEBitmap& b);
using platform::testing::MaterialDir;
std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Files of the folder and its subfolders with that extension, sorted.
std::vector<std::string> ListFiles(const std::string& dir, const std::string& ext);
platform::TMemoryStream StreamOf(const std::vector<uint8_t>& bytes);

// libjpeg's own decode as B, G, R rows (grey and CMYK through the codec),
// reduced to 1/Denom.
bool ReferenceJpeg(const std::vector<uint8_t>& file, int& w, int& h, std::vector<uint8_t>& bgr,
                   int denom = 1);
// libpng's own decode as B, G, R, A.
bool ReferencePng(const std::string& path, int& w, int& h, std::vector<uint8_t>& bgra);
// The uncompressed R, G, B, A strips that libtiff's tiff2rgba writes
// (premultiplied by alpha), read by a few lines of their own, top row first.
bool ReferenceTiffRgba(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgba);

// A binary PNM file (P5 grey, P6 colour, P7 with DEPTH and MAXVAL) as
// written by the other programs that give reference decodes: samples row by
// row, pixel by pixel, 16-bit ones from their two big-endian bytes.
struct Pnm {
  int width = 0, height = 0, channels = 0, maxval = 0;
  std::vector<uint16_t> samples;
  uint16_t At(int x, int y, int c) const {
    return samples[(static_cast<size_t>(y) * width + x) * channels + c];
  }
};
bool ReadPnm(const std::string& path, Pnm& out);

}  // namespace fmttest
