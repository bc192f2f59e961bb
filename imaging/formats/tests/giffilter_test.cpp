#include "imaging/formats/giffilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "FormatsTestUtil.h"
#include "imaging/formats/giflzw.h"
#include "imaging/io/imagingio.h"

using namespace imaging;
using namespace fmttest;
using platform::TMemoryStream;

namespace {

std::vector<uint8_t> EncodeGif(TIEBitmap& b, TIOParamsVals& p) {
  TMemoryStream s;
  Progress pr;
  WriteGifStream(s, &b, p, pr.rec);
  EXPECT_FALSE(pr.aborted);
  return BytesOf(s);
}

struct GifDecoded {
  TIEBitmap bitmap;
  TIOParamsVals params;
  int frames = 0;
  bool aborted = false;
};

void DecodeGif(const std::vector<uint8_t>& file, GifDecoded& d, int index = 0,
               bool paramsOnly = false) {
  TMemoryStream s = StreamOf(file);
  Progress pr;
  d.params.GifImageIndex = index;
  ReadGifStream(s, &d.bitmap, d.frames, d.params, pr.rec, paramsOnly, false);
  d.aborted = pr.aborted;
}

std::vector<uint8_t> Noise(int n, int colours, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng() % colours);
  return v;
}

}  // namespace

TEST(GifLzw, RoundTripsAtEverySizeAndOrder) {
  const struct {
    int w, h, bits;
    bool interlaced;
    int colours;
  } cases[] = {{1, 1, 2, false, 2},   {1, 1, 2, true, 4},        {7, 1, 3, true, 8},
               {3, 2, 8, true, 256},  {5, 3, 4, true, 16},       {2, 4, 1, true, 2},
               {9, 9, 8, true, 256},  {300, 200, 8, false, 256}, {301, 97, 8, true, 7},
               {640, 64, 2, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " bits " << c.bits);
    const auto pixels = Noise(c.w * c.h, c.colours, c.w * 31 + c.h);
    TMemoryStream s;
    GifLzwCompress(s, c.h, c.w, c.bits, pixels.data(), c.interlaced);
    // Sub-blocks of at most 254 bytes, then the empty one.
    size_t at = 1;
    while (at < static_cast<size_t>(s.Size()) && s.Memory()[at] != 0) {
      EXPECT_LE(s.Memory()[at], 254);
      at += s.Memory()[at] + 1;
    }
    EXPECT_EQ(at + 1, static_cast<size_t>(s.Size()));
    s.SetPosition(0);
    std::vector<uint8_t> back(pixels.size(), 99);
    int64_t written = 0;
    ASSERT_TRUE(GifLzwDecode(s, c.h, c.w, c.interlaced, back.data(), &written));
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(written, static_cast<int64_t>(pixels.size()));
    EXPECT_EQ(back, pixels);
  }
}

TEST(GifLzw, CorruptAndShortData) {
  const auto pixels = Noise(40 * 40, 16, 3);
  TMemoryStream s;
  GifLzwCompress(s, 40, 40, 4, pixels.data(), false);
  auto data = BytesOf(s);
  // A code beyond the table: the stream goes back to where it was.
  auto bad = data;
  bad[3] = 0xFF;
  bad[4] = 0xFF;
  TMemoryStream b = StreamOf(bad);
  std::vector<uint8_t> out(pixels.size());
  EXPECT_FALSE(GifLzwDecompress(b, 40, 40, false, out.data()));
  EXPECT_EQ(b.Position(), 0);
  // A code size outside 2..9 likewise.
  auto size = data;
  size[0] = 12;
  TMemoryStream z = StreamOf(size);
  EXPECT_FALSE(GifLzwDecompress(z, 40, 40, false, out.data()));
  EXPECT_EQ(z.Position(), 0);
  // Data cut short without its end code: what arrived is decoded.
  std::vector<uint8_t> cut(data.begin(), data.begin() + 2 + data[1] / 2);
  cut[1] = static_cast<uint8_t>(data[1] / 2);
  TMemoryStream c = StreamOf(cut);
  int64_t written = 0;
  std::vector<uint8_t> part(pixels.size(), 0);
  EXPECT_TRUE(GifLzwDecode(c, 40, 40, false, part.data(), &written));
  EXPECT_GT(written, 0);
  EXPECT_LT(written, static_cast<int64_t>(pixels.size()));
  EXPECT_TRUE(std::equal(part.begin(), part.begin() + written, pixels.begin()));
}

TEST(GifFilter, WriterAndReaderAgree) {
  auto pic = MakePicture(37, 23);
  struct Case {
    const char* name;
    int bits;
    bool interlaced, alpha, native;
  } cases[] = {
      {"8 bits", 8, false, false, false}, {"8 bits interlaced", 8, true, false, true},
      {"4 bits", 4, false, false, false}, {"8 bits with alpha", 8, false, true, false},
      {"1 bit", 1, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap src;
    src.Assign(pic.get());
    if (c.alpha) {
      src.GetAlphaChannel()->Fill(255);
      for (int x = 0; x < 37; ++x) src.SetAlphaPixel(x, 5, 0);
      src.SetAlphaPixel(3, 7, 128);
    }
    TIOParamsVals p;
    p.BitsPerSample = c.bits;
    p.GifInterlaced = c.interlaced;
    p.GifDelayTime = 42;
    p.GifComments.Add(std::string(600, 'c'));
    p.GifComments.Add("");
    p.GifComments.Add("second");
    const auto file = EncodeGif(src, p);
    // The same parameters write the same file.
    EXPECT_EQ(EncodeGif(src, p), file);
    GifDecoded d;
    d.params.NativePixelFormat = c.native;
    DecodeGif(file, d);
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.frames, 1);
    EXPECT_EQ(d.params.GifVersion, "GIF89a");
    EXPECT_EQ(d.params.GifDelayTime, 42);
    EXPECT_EQ(d.params.GifInterlaced, c.interlaced);
    EXPECT_EQ(d.params.BitsPerSample, c.bits);
    ASSERT_EQ(d.params.GifComments.Count(), 2);
    EXPECT_EQ(d.params.GifComments.Strings(0), std::string(600, 'c'));
    EXPECT_EQ(d.params.GifComments.Strings(1), "second");
    EXPECT_EQ(d.bitmap.PixelFormat(), c.bits == 1 ? ie1g : c.native ? ie8p : ie24RGB);
    const int tolerance = c.bits == 8 ? 48 : c.bits == 4 ? 120 : 255;
    if (!c.alpha) {
      EXPECT_LE(MaxDiff(d.bitmap, *pic), tolerance);
    }
    EXPECT_EQ(d.bitmap.HasAlphaChannel(), c.alpha);
    if (c.alpha) {
      EXPECT_TRUE(d.params.GifTransparent);
      EXPECT_EQ(d.bitmap.GetAlphaPixel(0, 5), 0);
      EXPECT_EQ(d.bitmap.GetAlphaPixel(3, 7), 0);
      EXPECT_EQ(d.bitmap.GetAlphaPixel(3, 6), 255);
      EXPECT_EQ(d.params.ColorMapCount(), 256);
    }
  }
  // A picture of its own few colours comes back exactly.
  TIEBitmap few(9, 3, ie24RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x) few.SetPixel24(x, y, TRGB{uint8_t(x * 20), uint8_t(y * 80), 5});
  TIOParamsVals p;
  GifDecoded d;
  DecodeGif(EncodeGif(few, p), d);
  EXPECT_EQ(MaxDiff(d.bitmap, few), 0);
}

TEST(GifFilter, LogicalScreenHoldsThePictureAtItsPosition) {
  auto pic = MakePicture(30, 20);
  const struct {
    int x, y;
    bool written;
    int screenW, screenH;
  } cases[] = {
      {0, 0, true, 30, 20},    {5, 7, true, 35, 27},    {65505, 0, true, 65535, 20},
      {65506, 0, false, 0, 0}, {0, 65516, false, 0, 0}, {-1, 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    TIOParamsVals p;
    p.GifXPos = c.x;
    p.GifYPos = c.y;
    TMemoryStream s;
    Progress pr;
    WriteGifStream(s, pic.get(), p, pr.rec);
    EXPECT_EQ(pr.aborted, !c.written);
    if (!c.written) continue;
    const auto file = BytesOf(s);
    EXPECT_EQ(file[6] | file[7] << 8, c.screenW);
    EXPECT_EQ(file[8] | file[9] << 8, c.screenH);
    GifDecoded d;
    DecodeGif(file, d);
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.params.GifXPos, c.x);
    EXPECT_EQ(d.params.GifYPos, c.y);
    EXPECT_EQ(d.bitmap.Width(), 30);
  }
}

TEST(GifFilter, BlackWhiteTablesAndNarrowPictures) {
  for (int w : {1, 9}) {
    TIEBitmap mono(w, 2, ie1g);
    std::memset(mono.GetScanline(0), 0, mono.RowLen());
    std::memset(mono.GetScanline(1), 0, mono.RowLen());
    mono.GetScanline(0)[(w - 1) >> 3] |= static_cast<uint8_t>(0x80 >> ((w - 1) & 7));
    TIOParamsVals p;
    p.BitsPerSample = 1;
    GifDecoded d;
    DecodeGif(EncodeGif(mono, p), d);
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.bitmap.PixelFormat(), ie1g);
    EXPECT_EQ(d.bitmap.Width(), w);
    EXPECT_EQ(d.bitmap.GetPixelRGB(w - 1, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(d.bitmap.GetPixelRGB(0, 1), (TRGB{0, 0, 0}));
  }
  // White first, then black: a palette picture.
  TIEBitmap two(4, 1, ie24RGB);
  two.SetPixel24(0, 0, TRGB{255, 255, 255});
  TIOParamsVals p;
  p.BitsPerSample = 1;
  auto file = EncodeGif(two, p);
  std::swap_ranges(file.begin() + 13, file.begin() + 16, file.begin() + 16);
  GifDecoded d;
  DecodeGif(file, d);
  EXPECT_EQ(d.bitmap.PixelFormat(), ie24RGB);
}

namespace {

// A GIF of N one-pixel images of index i, each after a graphic control of
// delay i; built from the writer's pieces.
std::vector<uint8_t> ManyImages(int n) {
  TIEBitmap dot(2, 2, ie24RGB);
  TIOParamsVals p;
  p.BitsPerSample = 2;
  TMemoryStream s;
  Progress pr;
  WriteGifStream(s, &dot, p, pr.rec);
  auto one = BytesOf(s);
  // Header and table (13 + 12), then the graphic control (8), the image
  // descriptor (10) and the data up to the trailer.
  const size_t head = 25;
  const size_t end = one.size() - 1;
  std::vector<uint8_t> f(one.begin(), one.begin() + head);
  for (int i = 0; i < n; ++i) {
    std::vector<uint8_t> block(one.begin() + head, one.begin() + end);
    block[4] = static_cast<uint8_t>(i);  // delay
    f.insert(f.end(), block.begin(), block.end());
  }
  f.push_back(0x3B);
  return f;
}

}  // namespace

TEST(GifFilter, ImageIndexCountAndParametersOnly) {
  const auto f = ManyImages(5);
  GifDecoded d;
  DecodeGif(f, d, 3);
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(d.frames, 5);
  EXPECT_EQ(d.params.ImageCount, 5);
  EXPECT_EQ(d.params.GifDelayTime, 3);
  // Beyond the last image: the bitmap stays as it was, the count is told.
  GifDecoded past;
  past.bitmap.Allocate(7, 7, ie24RGB);
  DecodeGif(f, past, 9);
  EXPECT_EQ(past.frames, 5);
  EXPECT_EQ(past.bitmap.Width(), 7);
  GifDecoded only;
  only.bitmap.Allocate(3, 3, ie24RGB);
  DecodeGif(f, only, 0, true);
  EXPECT_EQ(only.frames, 5);
  EXPECT_EQ(only.bitmap.Width(), 3);
  EXPECT_EQ(only.params.Width, 2);
  TMemoryStream s = StreamOf(f);
  EXPECT_EQ(CountGifFrames(s), 5);
  EXPECT_EQ(s.Position(), 0);
}

TEST(GifFilter, ForgedAndBrokenFilesAreRefusedOrReadSafely) {
  auto pic = MakePicture(20, 20);
  TIOParamsVals p;
  const auto good = EncodeGif(*pic, p);
  auto huge = good;
  // The image descriptor claims 65535 x 65535 over a few hundred bytes.
  const size_t desc = 13 + 768 + 8;
  ASSERT_EQ(huge[desc], 0x2C);
  huge[desc + 5] = huge[desc + 6] = huge[desc + 7] = huge[desc + 8] = 0xFF;
  GifDecoded h;
  DecodeGif(huge, h);
  EXPECT_TRUE(h.aborted);
  EXPECT_EQ(h.bitmap.Width(), 0);
  // An image of 16384 x 1024 whose data is an empty sub-block, followed by
  // 6 KB of comment that is no part of it.
  std::vector<uint8_t> blocks(good.begin(), good.begin() + desc);
  blocks.insert(blocks.end(), {0x2C, 0, 0, 0, 0, 0x00, 0x40, 0x00, 0x04, 0, 8, 0});
  blocks.insert(blocks.end(), {0x21, 0xFE});
  for (int i = 0; i < 24; ++i) {
    blocks.push_back(255);
    blocks.insert(blocks.end(), 255, 'c');
  }
  blocks.insert(blocks.end(), {0, 0x3B});
  GifDecoded b;
  DecodeGif(blocks, b);
  EXPECT_TRUE(b.aborted);
  EXPECT_EQ(b.bitmap.Width(), 0);
  // Every cut of the file reads without a fault; a cut inside the data loads
  // marked damaged.
  for (size_t cut = 0; cut < good.size(); cut += 11) {
    GifDecoded c;
    DecodeGif(std::vector<uint8_t>(good.begin(), good.begin() + cut), c);
    if (!c.aborted && c.frames == 1 && cut < good.size() - 8) {
      EXPECT_TRUE(c.params.Damaged) << cut;
    }
  }
  GifDecoded notGif;
  DecodeGif({'G', 'I', 'X', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0}, notGif);
  EXPECT_TRUE(notGif.aborted);
}

// ---- The GIF test suite of the material: each frame composed as its
// reference shows it.

namespace {

std::map<std::string, std::string> ReadConf(const std::string& path, const std::string& section) {
  std::ifstream in(path);
  std::map<std::string, std::string> out;
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      current = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find(" = ");
    if (current == section && eq != std::string::npos)
      out[line.substr(0, eq)] = line.substr(eq + 3);
    else if (current == section && line.back() == '=')
      out[line.substr(0, line.find(' '))] = "";
  }
  return out;
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

}  // namespace

TEST(GifFilter, TestSuiteFramesMatchTheirReferences) {
  const std::string dir = MaterialDir(
      "gdk-pixbuf-tests", "usr/libexec/installed-tests/gdk-pixbuf/test-images/gif-test-suite");
  QP_REQUIRE_MATERIAL(dir, "gdk-pixbuf-tests");
  // Where the suite's reference decoder and ours differ by design: it shows
  // pixels the data never reached as see-through and places a lone image on
  // the logical screen; we keep the image's own size and give missing pixels
  // the background, marking the picture damaged.
  int compared = 0;
  for (const std::string& conf : ListFiles(dir, ".conf")) {
    auto cfg = ReadConf(conf, "config");
    const std::string name = cfg["input"];
    SCOPED_TRACE(name);
    const auto frames = Split(cfg["frames"]);
    TIEBitmap b;
    auto io = TImagingIO::CreateForBitmap(&b);
    if (frames.empty()) {
      // Files the suite calls broken: refused, or a picture marked damaged.
      // Two are pictures to us: indexes past a short table read black, and
      // the image after a plain-text extension shows (the text does not).
      io->LoadFromFileGIF(dir + "/" + name);
      EXPECT_TRUE(io->Aborting || io->Params().Damaged || name == "invalid-colors.gif" ||
                  name == "plain-text.gif")
          << name;
      continue;
    }
    for (size_t k = 0; k < frames.size(); ++k) {
      auto fc = ReadConf(conf, frames[k]);
      const auto rgba = ReadFile(dir + "/" + fc["pixels"]);
      const int w = std::stoi(cfg["width"]), h = std::stoi(cfg["height"]);
      ASSERT_EQ(rgba.size(), static_cast<size_t>(w) * h * 4);
      io->Params().GifImageIndex = static_cast<int>(k);
      const int count = io->LoadFromFileGIF(dir + "/" + name);
      // The suite joins images shown without delay into one frame; we
      // count and compose images.
      if (io->Params().Damaged || count != static_cast<int>(frames.size())) break;
      // An image without pixels is no picture to us: refused.
      if (io->Aborting && (io->Params().Width == 0 || io->Params().Height == 0)) break;
      ASSERT_FALSE(io->Aborting);
      const int ox = count == 1 ? io->Params().GifXPos : 0;
      const int oy = count == 1 ? io->Params().GifYPos : 0;
      for (int y = 0; y < b.Height() && y + oy < h; ++y)
        for (int x = 0; x < b.Width() && x + ox < w; ++x) {
          const uint8_t* e = rgba.data() + ((y + oy) * w + x + ox) * 4;
          const int alpha = b.HasAlphaChannel() ? b.GetAlphaPixel(x, y) : 255;
          ASSERT_EQ(alpha, e[3]) << "frame " << k << " at " << x << "," << y;
          if (alpha == 0) continue;
          const TRGB c = b.GetPixelRGB(x, y);
          ASSERT_EQ(c, (TRGB{e[2], e[1], e[0]})) << "frame " << k << " at " << x << "," << y;
        }
      ++compared;
    }
  }
  EXPECT_GT(compared, 40);
}

// An animation whose first frame is one pixel at the corner of a 120 x 124
// screen, followed by frames that fill the screen: every frame is read, as
// it stands in the file and as shown on the screen.
TEST(GifFilter, AnimationOpenedByAOnePixelFrameReadsEveryFrame) {
  const int w = 120, h = 124;
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', w, 0, h, 0, 0x81, 0, 0};
  const uint8_t table[] = {0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255};  // R, G, B
  f.insert(f.end(), table, table + sizeof table);
  auto frame = [&](int fw, int fh, const std::vector<uint8_t>& pixels) {
    const uint8_t control[] = {0x21, 0xF9, 4, 0, 10, 0, 0, 0};
    f.insert(f.end(), control, control + sizeof control);
    const uint8_t desc[] = {0x2C, 0, 0, 0, 0, uint8_t(fw), 0, uint8_t(fh), 0, 0};
    f.insert(f.end(), desc, desc + sizeof desc);
    TMemoryStream s;
    std::vector<uint8_t> buffer = pixels;
    GifLzwCompress(s, fh, fw, 2, buffer.data(), false);
    f.insert(f.end(), s.Memory(), s.Memory() + s.Size());
  };
  frame(1, 1, {1});
  std::vector<uint8_t> second(w * h), third(w * h);
  for (int i = 0; i < w * h; ++i) {
    second[i] = static_cast<uint8_t>((i % w) * 4 / w);
    third[i] = static_cast<uint8_t>((i / w) * 4 / h);
  }
  frame(w, h, second);
  frame(w, h, third);
  f.push_back(0x3B);
  const TRGB colours[] = {{0, 0, 0}, {0, 0, 255}, {255, 0, 0}, {255, 255, 255}};  // B, G, R
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    GifDecoded d;
    DecodeGif(f, d, index);
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.frames, 3);
    EXPECT_EQ(d.bitmap.Width(), index == 0 ? 1 : w);
    EXPECT_EQ(d.bitmap.Height(), index == 0 ? 1 : h);
    // On the screen, through the component's load.
    TIEBitmap shown;
    auto io = TImagingIO::CreateForBitmap(&shown);
    io->Params().GifImageIndex = index;
    TMemoryStream s = StreamOf(f);
    io->LoadFromStreamGIF(s);
    ASSERT_FALSE(io->Aborting);
    ASSERT_EQ(shown.Width(), w);
    ASSERT_EQ(shown.Height(), h);
    if (index == 0) {
      EXPECT_EQ(shown.GetPixelRGB(0, 0), colours[1]);
    } else {
      const std::vector<uint8_t>& want = index == 1 ? second : third;
      for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; x += 5) ASSERT_EQ(shown.GetPixelRGB(x, y), colours[want[y * w + x]]);
    }
  }
}

// Animations with a frame the reader refuses (its data holds a code the
// table does not have yet). Such a frame shows nothing, what it would have
// disposed of is disposed of, and the frames after it load as a viewer
// shows them, marked damaged; the broken frame itself is refused.
namespace {

// An animation on a 10 x 8 screen with a four-colour global table.
struct Animation {
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', 10, 0, 8, 0, 0x81, 0, 0};
  Animation() {
    const uint8_t table[] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};  // R, G, B
    f.insert(f.end(), table, table + sizeof table);
  }
  void Control(int disposal, int transparent) {
    const uint8_t c[] = {0x21,
                         0xF9,
                         4,
                         static_cast<uint8_t>(disposal << 2 | (transparent >= 0)),
                         10,
                         0,
                         static_cast<uint8_t>(std::max(transparent, 0)),
                         0};
    f.insert(f.end(), c, c + sizeof c);
  }
  void Descriptor(int x, int y, int w, int h) {
    const uint8_t d[] = {0x2C, uint8_t(x), 0, uint8_t(y), 0, uint8_t(w), 0, uint8_t(h), 0, 0};
    f.insert(f.end(), d, d + sizeof d);
  }
  // A frame of W x H indexes at (X, Y).
  void Frame(int x, int y, int w, int h, int disposal, int transparent,
             std::vector<uint8_t> pixels) {
    Control(disposal, transparent);
    Descriptor(x, y, w, h);
    TMemoryStream s;
    GifLzwCompress(s, h, w, 2, pixels.data(), false);
    f.insert(f.end(), s.Memory(), s.Memory() + s.Size());
  }
  // A frame whose data reads the clear code, index 0 and then code 7 while
  // the next free code is 6.
  void Broken(int x, int y, int w, int h, int disposal) {
    Control(disposal, -1);
    Descriptor(x, y, w, h);
    const uint8_t data[] = {2, 2, 0xC4, 0x01, 0};
    f.insert(f.end(), data, data + sizeof data);
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out = f;
    out.push_back(0x3B);
    return out;
  }
};

std::vector<uint8_t> Filled(int w, int h, uint8_t index) {
  return std::vector<uint8_t>(static_cast<size_t>(w) * h, index);
}

}  // namespace

TEST(GifFilter, AFrameTheReaderRefusesShowsNothingAndTheOthersLoad) {
  const TRGB black{0, 0, 0}, red{0, 0, 255}, green{0, 255, 0};  // B, G, R
  // Index 3 (blue) is see-through in the last frame: a cross of blue over
  // what the frames before left.
  std::vector<uint8_t> cross = Filled(10, 8, 3);
  for (int i = 0; i < 10; ++i) cross[3 * 10 + i] = 2;
  for (int y = 0; y < 8; ++y) cross[y * 10 + 4] = 2;
  // The first frame is broken; the second draws red at (2, 1), 5 x 4.
  Animation first;
  first.Broken(0, 0, 10, 8, 1);
  first.Frame(2, 1, 5, 4, 1, -1, Filled(5, 4, 1));
  first.Frame(0, 0, 10, 8, 1, 3, cross);
  // A red screen, then a broken frame over the left half that would have
  // given its rectangle back to the background.
  Animation middle;
  middle.Frame(0, 0, 10, 8, 1, -1, Filled(10, 8, 1));
  middle.Broken(0, 0, 5, 8, 2);
  middle.Frame(0, 0, 10, 8, 1, 3, cross);
  // The same broken frame asking for the picture before it back: red.
  Animation restore;
  restore.Frame(0, 0, 10, 8, 1, -1, Filled(10, 8, 1));
  restore.Broken(0, 0, 5, 8, 3);
  restore.Frame(0, 0, 10, 8, 1, 3, cross);
  // What the screen shows at (X, Y) after frame I, or nothing (alpha 0).
  const auto cross2 = [&](int x, int y) { return y == 3 || x == 4; };
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    int refused;  // the broken frame's index
    std::function<bool(int, int, int, TRGB&)> shown;
  } cases[] = {
      {"first frame broken", first.Bytes(), 0,
       [&](int i, int x, int y, TRGB& c) {
         if (i == 2 && cross2(x, y)) return c = green, true;
         if (x >= 2 && x < 7 && y >= 1 && y < 5) return c = red, true;
         return false;
       }},
      {"broken frame disposes of its rectangle", middle.Bytes(), 1,
       [&](int i, int x, int y, TRGB& c) {
         if (i == 2 && cross2(x, y)) return c = green, true;
         if (i == 0 || x >= 5) return c = red, true;
         return false;
       }},
      {"broken frame restores the picture before it", restore.Bytes(), 1,
       [&](int i, int x, int y, TRGB& c) {
         return c = i == 2 && cross2(x, y) ? green : red, true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int index = 0; index < 3; ++index) {
      SCOPED_TRACE(index);
      TIEBitmap shown;
      auto io = TImagingIO::CreateForBitmap(&shown);
      io->Params().GifImageIndex = index;
      TMemoryStream s = StreamOf(c.file);
      EXPECT_EQ(3, io->LoadFromStreamGIF(s));
      if (index == c.refused) {
        EXPECT_TRUE(io->Aborting);
        continue;
      }
      ASSERT_FALSE(io->Aborting);
      EXPECT_EQ(index > c.refused, io->Params().Damaged);
      ASSERT_EQ(10, shown.Width());
      ASSERT_EQ(8, shown.Height());
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
          TRGB want = black;
          const bool opaque = c.shown(index, x, y, want);
          ASSERT_EQ(opaque ? 255 : 0, shown.HasAlphaChannel() ? shown.GetAlphaPixel(x, y) : 255)
              << x << "," << y;
          if (opaque) {
            ASSERT_EQ(want, shown.GetPixelRGB(x, y)) << x << "," << y;
          }
        }
    }
  }
  // Every frame of the file composed: the same picture as frame 2.
  TIEBitmap all;
  auto io = TImagingIO::CreateForBitmap(&all);
  io->Params().GifImageIndex = -1;
  TMemoryStream s = StreamOf(first.Bytes());
  io->LoadFromStreamGIF(s);
  ASSERT_FALSE(io->Aborting);
  EXPECT_TRUE(io->Params().Damaged);
  EXPECT_EQ(red, all.GetPixelRGB(2, 1));
  EXPECT_EQ(green, all.GetPixelRGB(4, 0));
  // A still picture whose only frame is broken is refused.
  Animation still;
  still.Broken(0, 0, 10, 8, 0);
  TIEBitmap none;
  auto stillIo = TImagingIO::CreateForBitmap(&none);
  TMemoryStream ss = StreamOf(still.Bytes());
  EXPECT_EQ(1, stillIo->LoadFromStreamGIF(ss));
  EXPECT_TRUE(stillIo->Aborting);
}
