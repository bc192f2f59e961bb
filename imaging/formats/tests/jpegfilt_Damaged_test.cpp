// Damaged Huffman-coded JPEG files: the blocks the codec makes up for data
// that is missing (a file cut short, a scan broken off at a stray marker).
// A picture whose made-up part costs little is read as the codec reads it,
// marked damaged, however few bytes of data it has; past that, no more
// blocks are made up than the data fills, so a few kilobytes claiming
// hundreds of megapixels are refused before anything of their size is set
// aside.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FormatsTestUtil.h"
#include "JpegCrafted.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt_p.h"
#include "imaging/io/imagingio_params.h"

using namespace imaging;
using namespace fmttest;
namespace jc = jpegcrafted;

namespace {

struct Damaged {
  TIEBitmap bitmap;
  TIOParamsVals params;
  bool aborted = false;
};

// Reads File whole, or at 1/8 (Scale 4) as thumbnails are read.
void Read(const jc::Bytes& file, Damaged& d, int scale = 1) {
  platform::TMemoryStream s = StreamOf(file);
  Progress pr;
  d.params.JpegScale = scale;
  ReadJpegStream(s, nullptr, &d.bitmap, d.params, pr.rec, false, false, false, false, false, false,
                 -1, false);
  d.aborted = pr.aborted;
}

// True when the bitmap holds the codec's own decode of File (what its
// command-line decoder writes, warnings and all); false when the codec
// decodes nothing of it.
bool AsTheCodecDecodes(TIEBitmap& b, const jc::Bytes& file, bool& decoded) {
  int w = 0, h = 0;
  std::vector<uint8_t> ref;
  decoded = ReferenceJpeg(file, w, h, ref) && w > 0 && h > 0;
  if (!decoded || b.Width() != w || b.Height() != h) return false;
  for (int y = 0; y < h; ++y)
    if (std::memcmp(b.GetScanline(y), &ref[size_t(y) * w * 3], size_t(w) * 3) != 0) return false;
  return true;
}

// A deterministic sequence of numbers for the damage done.
struct Lcg {
  uint32_t state;
  uint32_t Next(uint32_t below) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % below;
  }
};

// A fuzzed file and whether data was lost from it (cut, or claiming more
// rows or columns than its data holds).
struct Fuzzed {
  std::string name;
  jc::Bytes file;
  bool lost;
};

// Small honest files damaged as a fuzzer damages them: cut short, bytes of
// their data changed, and frame headers that claim far more rows or
// columns than the data holds (a few hundred bytes for 193 x 31423).
std::vector<Fuzzed> FuzzedFiles() {
  const struct {
    const char* name;
    jc::Bytes file;
  } sources[] = {
      {"colour 260 x 261", jc::CodecFile(260, 261, 3, 0)},
      {"grey 193 x 261", jc::CodecFile(193, 261, 1, 0)},
      {"colour 64 x 48, progressive", jc::CodecFile(64, 48, 3, -1)},
      {"grey 200 x 150, progressive", jc::CodecFile(200, 150, 1, -1)},
      {"colour 120 x 90, flat", jc::CodecFile(120, 90, 3, 0, false, true)},
  };
  std::vector<Fuzzed> out;
  Lcg r{102};
  for (const auto& s : sources) {
    const jc::Bytes& f = s.file;
    const size_t sof = jc::FrameOf(f).sofAt;
    const std::string name = s.name;
    for (int i = 0; i < 4; ++i) {
      const size_t at = f.size() * (5 + r.Next(85)) / 100;
      out.push_back({name + ", cut at " + std::to_string(at),
                     jc::Bytes(f.begin(), f.begin() + long(at)), true});
    }
    for (int i = 0; i < 4; ++i) {
      jc::Bytes m = f;
      for (int k = 0, n = 1 + int(r.Next(4)); k < n; ++k)
        m[m.size() / 3 + r.Next(uint32_t(m.size() - m.size() / 3 - 2))] = uint8_t(r.Next(256));
      out.push_back({name + ", bytes changed " + std::to_string(i), m, false});
    }
    for (const unsigned rows : {31423u, 8000u}) {
      jc::Bytes m = f;
      m[sof + 5] = uint8_t(rows >> 8);
      m[sof + 6] = uint8_t(rows);
      m.resize(m.size() * (40 + r.Next(60)) / 100);
      out.push_back({name + ", " + std::to_string(rows) + " rows", m, true});
    }
    for (const unsigned columns : {9000u, 3000u}) {
      jc::Bytes m = f;
      m[sof + 7] = uint8_t(columns >> 8);
      m[sof + 8] = uint8_t(columns);
      out.push_back({name + ", " + std::to_string(columns) + " columns", m, true});
    }
  }
  // Headers and a few bytes of data alone, the file cut there.
  jc::Bytes thin = jc::CodecFile(193, 64, 3, 0);
  const size_t sof = jc::FrameOf(thin).sofAt;
  thin[sof + 5] = 31423 >> 8;
  thin[sof + 6] = 31423 & 255;
  for (size_t i = 0; i + 1 < thin.size(); ++i)
    if (thin[i] == 0xFF && thin[i + 1] == 0xDA) {
      thin.resize(i + 2 + (thin[i + 2] << 8 | thin[i + 3]) + 40);
      break;
    }
  out.push_back({"colour 193 x 31423 in " + std::to_string(thin.size()) + " bytes", thin, true});
  return out;
}

}  // namespace

// Every fuzzed file the codec decodes is read as it decodes it, marked
// damaged where data was lost, however few bytes of data it has left: what
// it makes up costs no more than a small picture.
TEST(JpegDamaged, FuzzedFilesTheCodecDecodesReadAsItDecodesThem) {
  int decodedCount = 0, lostCount = 0;
  for (const Fuzzed& f : FuzzedFiles()) {
    SCOPED_TRACE(f.name);
    Damaged d;
    Read(f.file, d);
    bool decoded = false;
    const bool same = AsTheCodecDecodes(d.bitmap, f.file, decoded);
    if (!decoded) {
      EXPECT_TRUE(d.aborted);
      continue;
    }
    ++decodedCount;
    EXPECT_FALSE(d.aborted);
    EXPECT_TRUE(same);
    if (f.lost) {
      ++lostCount;
      EXPECT_TRUE(d.params.Damaged);
    }
  }
  // Most of them are decoded.
  EXPECT_GE(decodedCount, 45);
  EXPECT_GE(lostCount, 30);
}

// Made-up blocks are free up to those of a picture of 8 megapixels, grey
// or colour: a frame of no data at all within them reads grey, marked
// damaged; one past them, with no data or a fiftieth of the least it
// takes, is refused; with three fifths of it, it reads.
TEST(JpegDamaged, BlocksAreMadeUpFreelyUpToASmallPicture) {
  const auto cut = [](const jc::Bytes& f, double part) {
    return jc::Bytes(f.begin(), f.begin() + static_cast<long>(f.size() * part));
  };
  const struct {
    const char* name;
    jc::Bytes file;
    bool read;
  } cases[] = {
      {"grey 2048 x 2048, no data", jc::HuffmanPadded(2048, 2048, 0), true},
      {"grey 2896 x 2896, no data", jc::HuffmanPadded(2896, 2896, 0), true},
      {"grey 4096 x 4096, no data", jc::HuffmanPadded(4096, 4096, 0), false},
      {"grey 4096 x 4096, a fiftieth", cut(jc::HuffmanPadded(4096, 4096, 65536), 0.02), false},
      {"grey 4096 x 4096, three fifths", cut(jc::HuffmanPadded(4096, 4096, 65536), 0.6), true},
      // Each of the two scans of each component makes up all its blocks.
      {"progressive colour 1448 x 1448, no data",
       jc::ScansWithoutData(1448, 1448, 3, jc::LegalScript(3, 2), false), true},
      {"progressive colour 2896 x 2896, no data",
       jc::ScansWithoutData(2896, 2896, 3, jc::LegalScript(3, 2), false), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Damaged d;
    Read(c.file, d);
    EXPECT_EQ(d.aborted, !c.read);
    if (!c.read) {
      EXPECT_TRUE(d.bitmap.IsEmpty());
      continue;
    }
    EXPECT_TRUE(d.params.Damaged);
    bool decoded = false;
    EXPECT_TRUE(AsTheCodecDecodes(d.bitmap, c.file, decoded));
  }
}

// A frame of 15000 x 15000 cut short after 98 KB of the flattest data (a
// ninth of its blocks, the rest to be made up), sequential and
// progressive: refused whole and for a thumbnail before a block is made
// up or anything of its size set aside. Made up in scans after real ones,
// blocks stop where they pass those the data filled: refused there.
TEST(JpegDamaged, FramesCutShortAreRefusedBeforeMoreIsMadeUpThanTheirDataFills) {
  const jc::Bytes sequential = jc::CutShortFlat(15000, 15000, 98 << 10, false);
  const jc::Bytes progressive = jc::CutShortFlat(15000, 15000, 98 << 10, true);
  // 4096 x 4096 grey: its DC coefficient's first scan whole (a bit a
  // block), then its two refining scans without data.
  jc::Bytes refined = jc::FrameStart(0xC2, 4096, 4096, {0x11});
  jc::OneBitTables(refined);
  jc::Segment(refined, 0xDA, {1, 1, 0x00, 0, 0, 2});
  refined.resize(refined.size() + 4096 * 4096 / 64 / 8, 0);
  jc::Segment(refined, 0xDA, {1, 1, 0x00, 0, 0, 0x21});
  jc::Segment(refined, 0xDA, {1, 1, 0x00, 0, 0, 0x10});
  refined.insert(refined.end(), {0xFF, 0xD9});
  const int64_t refinedBlocks = 4096 * 4096 / 64;
  const struct {
    const char* name;
    jc::Bytes file;
    int64_t mostMadeUp;
  } cases[] = {
      {"sequential", sequential, 0},
      {"progressive", progressive, 0},
      // The data fills one pass over the blocks; a row of blocks more may
      // be made up before the measure is taken.
      {"progressive, refining scans without data", refined, refinedBlocks + 4096 / 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int scale : {1, 4}) {
      SCOPED_TRACE(scale);
      Damaged d;
      Read(c.file, d, scale);
      EXPECT_TRUE(d.aborted);
      EXPECT_TRUE(d.bitmap.IsEmpty());
      EXPECT_LE(jpeg_p::LastMadeUpBlocks(), c.mostMadeUp);
    }
  }
}
