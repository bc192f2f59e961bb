#include "imaging/formats/iecameraraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FormatsTestUtil.h"
#include "RawHeapFiles.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/imagingio.h"
#include "platform/tests/TempDir.h"

using namespace imaging;
using namespace fmttest;

namespace {

std::string RawDir() {
  return MaterialDir("rawtran-doc", "usr/share/doc/rawtran");
}

// The CR2 behind some bytes of another file, so the reader must start where
// the stream stands.
platform::TMemoryStream Embedded(const std::vector<uint8_t>& raw, int64_t& at) {
  std::vector<uint8_t> bytes(1000, 0x5A);
  at = static_cast<int64_t>(bytes.size());
  bytes.insert(bytes.end(), raw.begin(), raw.end());
  platform::TMemoryStream s = StreamOf(bytes);
  s.SetPosition(at);
  return s;
}

// The CR2 with the pointer to its EXIF thumbnail's data cleared, so only
// the raw library's own previews remain.
std::vector<uint8_t> WithoutExifThumbnail(std::vector<uint8_t> cr2) {
  const auto u16 = [&](size_t at) { return size_t{cr2[at]} | size_t{cr2[at + 1]} << 8; };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  const size_t ifd0 = u32(4), ifd1 = u32(ifd0 + 2 + 12 * u16(ifd0));
  for (size_t i = 0, n = u16(ifd1); i < n; ++i) {
    const size_t entry = ifd1 + 2 + 12 * i;
    if (u16(entry) == 513) std::fill_n(cr2.begin() + entry + 8, 4, 0);
  }
  return cr2;
}

// Per-channel means (red, green, blue) of an ie24RGB picture.
std::array<double, 3> Means(TIEBitmap& b) {
  std::array<double, 3> m{};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB c = b.GetPixel24(x, y);
      m[0] += c.r, m[1] += c.g, m[2] += c.b;
    }
  for (double& v : m) v /= double(b.Width()) * b.Height();
  return m;
}

}  // namespace

TEST(CameraRaw, WhatIsNoCameraRawIsRefusedAndLeavesThePicture) {
  std::vector<uint8_t> cr2;
  if (!RawDir().empty()) cr2 = ReadFile(RawDir() + "/IMG_5952.CR2");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a few bytes", {'I', 'I', 42, 0}},
      {"a PNG signature", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}},
      {"text", std::vector<uint8_t>(5000, 'x')},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Known camera, sensor data cut off.
  if (!cr2.empty()) all.push_back({"a CR2 cut short", {cr2.begin(), cr2.begin() + 300000}});
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    platform::TMemoryStream s = StreamOf(c.bytes);
    if (std::string(c.name) != "a CR2 cut short") {
      EXPECT_FALSE(IsCameraRawStream(s));
    }
    TIEBitmap b(3, 2, ie24RGB);
    b.SetPixel24(1, 1, TRGB{1, 2, 3});
    TIOParamsVals p;
    Progress pr;
    ReadCameraRawStream(s, &b, p, pr.rec, false);
    EXPECT_TRUE(pr.aborted);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    EXPECT_EQ(b.GetPixel24(1, 1), (TRGB{1, 2, 3}));
  }
}

// The content test asks the raw library about the bytes it wants and no
// more: a large stream that is no raw file costs a few reads, not a copy.
TEST(CameraRaw, ContentTestReadsAFewBytes) {
  class Counting : public platform::TMemoryStream {
   public:
    int64_t Read(void* buffer, int64_t count) override {
      const int64_t n = platform::TMemoryStream::Read(buffer, count);
      read += n;
      return n;
    }
    int64_t read = 0;
  };
  const struct {
    const char* name;
    std::string head;
  } cases[] = {
      {"zeros", std::string(4, '\0')},
      {"text", "hello world"},
      {"a TIFF header", std::string("II*\0\x08\0\0\0", 8)},
      {"a JPEG start", "\xFF\xD8\xFF\xE0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Counting s;
    std::vector<uint8_t> bytes(8 << 20, 0x20);
    std::copy(c.head.begin(), c.head.end(), bytes.begin() + 100);
    s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(100);
    EXPECT_FALSE(IsCameraRawStream(s));
    EXPECT_EQ(s.Position(), 100);
    EXPECT_LT(s.read, 256 * 1024);
  }
  const std::string dir = RawDir();
  if (dir.empty()) return;
  Counting s;
  const std::vector<uint8_t> cr2 = ReadFile(dir + "/IMG_5952.CR2");
  s.Write(cr2.data(), static_cast<int64_t>(cr2.size()));
  s.SetPosition(0);
  EXPECT_TRUE(IsCameraRawStream(s));
  EXPECT_LT(s.read, int64_t(cr2.size()) / 4);
}

// The raw library's own converter gives linear samples; with gamma 1 our
// development is the same picture times one factor (the white point), so the
// ratio of the two is the same at every pixel that neither side clips.
TEST(CameraRaw, HalfSizeDecodeIsTheLibraryConverterScaled) {
  const std::string dir = RawDir();
  QP_REQUIRE_MATERIAL(dir, "rawtran-doc");
  const std::string ref = MaterialDir("raw-derived", "");
  QP_REQUIRE_MATERIAL(ref, "raw-derived (dcraw_emu of rawtran-doc)");
  Pnm want;
  ASSERT_TRUE(ReadPnm(ref + "/IMG_5952.CR2.ppm", want));

  int64_t at = 0;
  platform::TMemoryStream s = Embedded(ReadFile(dir + "/IMG_5952.CR2"), at);
  ASSERT_TRUE(IsCameraRawStream(s));
  EXPECT_EQ(s.Position(), at);
  TIEBitmap b;
  TIOParamsVals p;
  p.RawHalfSize = true;
  p.RawGamma = 1.0;
  p.NativePixelFormat = true;
  Progress pr;
  ReadCameraRawStream(s, &b, p, pr.rec, false);
  ASSERT_FALSE(pr.aborted);
  EXPECT_EQ(p.RawCamera.rfind("Canon ", 0), 0u) << p.RawCamera;
  // Make, model and the second model text (for this camera its firmware).
  EXPECT_GE(std::count(p.RawCamera.begin(), p.RawCamera.end(), ' '), 3) << p.RawCamera;
  EXPECT_EQ(p.BitsPerSample, 16);
  EXPECT_GT(p.DpiX, 0);
  ASSERT_EQ(b.PixelFormat(), ieRGB48);
  ASSERT_EQ(b.Width(), want.width);
  ASSERT_EQ(b.Height(), want.height);
  // Half size: the whole decoded picture, no border trimmed.
  EXPECT_EQ(p.Width, 2 * want.width - 2);
  EXPECT_EQ(p.Height, 2 * want.height - 2);

  double sum = 0;
  int n = 0;
  std::vector<double> ratios;
  for (int y = 0; y < want.height; y += 7)
    for (int x = 0; x < want.width; x += 7) {
      TRGB48 got = b.GetPixel48(x, y);
      const uint16_t g[3] = {got.r, got.g, got.b};
      for (int c = 0; c < 3; ++c) {
        const int w = want.At(x, y, c);
        if (w < 2000 || w > 60000 || g[c] > 60000) continue;
        ratios.push_back(double(g[c]) / w);
        sum += ratios.back();
        ++n;
      }
    }
  ASSERT_GT(n, 1000);
  const double mean = sum / n;
  int off = 0;
  for (double r : ratios) off += std::fabs(r / mean - 1) > 0.01;
  EXPECT_LT(off, n / 100) << "mean ratio " << mean;
}

// The default decode, from memory (whose bytes the library reads where they
// lie, and must leave as they were) and from a file, gives one picture: the
// whole sensor less a border of one pixel.
TEST(CameraRaw, FullDecodeFromMemoryAndFromAFile) {
  const std::string dir = RawDir();
  QP_REQUIRE_MATERIAL(dir, "rawtran-doc");
  const std::vector<uint8_t> cr2 = ReadFile(dir + "/IMG_5952.CR2");
  int64_t at = 0;
  platform::TMemoryStream s = Embedded(cr2, at);
  const std::vector<uint8_t> before(s.Memory(), s.Memory() + s.Size());
  TIEBitmap fromMemory;
  TIOParamsVals p;
  Progress pr;
  ReadCameraRawStream(s, &fromMemory, p, pr.rec, false);
  ASSERT_FALSE(pr.aborted);
  EXPECT_EQ(s.Position(), at);
  EXPECT_EQ(std::memcmp(before.data(), s.Memory(), before.size()), 0);
  ASSERT_EQ(fromMemory.PixelFormat(), ie24RGB);
  EXPECT_EQ(fromMemory.Width(), p.Width);
  EXPECT_EQ(fromMemory.Height(), p.Height);

  TIEWideFileStream f(dir + "/IMG_5952.CR2", platform::fmOpenRead | platform::fmShareDenyWrite);
  TIEBitmap fromFile;
  TIOParamsVals q;
  Progress qr;
  ReadCameraRawStream(f, &fromFile, q, qr.rec, false);
  ASSERT_FALSE(qr.aborted);
  ASSERT_EQ(fromFile.Width(), fromMemory.Width());
  ASSERT_EQ(fromFile.Height(), fromMemory.Height());
  int rowsDiffer = 0;
  for (int y = 0; y < fromFile.Height(); ++y)
    rowsDiffer += std::memcmp(fromFile.GetScanline(y), fromMemory.GetScanline(y),
                              size_t(fromFile.Width()) * 3) != 0;
  EXPECT_EQ(rowsDiffer, 0);
}

TEST(CameraRaw, ParamsOnlyAndThePreview) {
  const std::string dir = RawDir();
  QP_REQUIRE_MATERIAL(dir, "rawtran-doc");
  const std::vector<uint8_t> cr2 = ReadFile(dir + "/IMG_5952.CR2");
  TIOParamsVals full;
  {
    platform::TMemoryStream s = StreamOf(cr2);
    Progress pr;
    ReadCameraRawStream(s, nullptr, full, pr.rec, true);
    ASSERT_FALSE(pr.aborted);
    EXPECT_EQ(full.BitsPerSample, 8);
    EXPECT_GT(full.Width, 3000);
    EXPECT_EQ(full.EXIFMake, "Canon");
  }
  // The camera's preview at its own size, while the record keeps the raw
  // size: the EXIF thumbnail (160 x 120, given by a directory that holds
  // only where its JPEG data lie), else the largest the raw library finds.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool exifThumbnail;
  } cases[] = {
      {"the EXIF thumbnail", cr2, true},
      {"the raw library's preview", WithoutExifThumbnail(cr2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t at = 0;
    platform::TMemoryStream s = Embedded(c.bytes, at);
    TIEBitmap b;
    TIOParamsVals p;
    p.RawLoadThumbnail = true;
    Progress pr;
    ReadCameraRawStream(s, &b, p, pr.rec, false);
    ASSERT_FALSE(pr.aborted);
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    if (c.exifThumbnail) {
      EXPECT_EQ(b.Width(), 160);
      EXPECT_EQ(b.Height(), 120);
    } else {
      EXPECT_GT(b.Width(), 1000);
      EXPECT_LT(b.Width(), full.Width / 2);
    }
    EXPECT_EQ(p.Width, full.Width);
    EXPECT_EQ(p.Height, full.Height);
  }
}

// Auto-adjusted, the developed picture takes the tones of the camera's own
// rendering, its EXIF thumbnail.
TEST(CameraRaw, AutoAdjustedColoursFollowTheThumbnail) {
  const std::string dir = RawDir();
  QP_REQUIRE_MATERIAL(dir, "rawtran-doc");
  const std::vector<uint8_t> cr2 = ReadFile(dir + "/IMG_5952.CR2");
  std::array<double, 3> plain{}, adjusted{}, thumbnail{};
  for (bool adjust : {false, true}) {
    platform::TMemoryStream s = StreamOf(cr2);
    TIEBitmap b;
    TIOParamsVals p;
    p.RawHalfSize = true;
    p.RawAutoAdjustColors = adjust;
    Progress pr;
    ReadCameraRawStream(s, &b, p, pr.rec, false);
    ASSERT_FALSE(pr.aborted);
    ASSERT_TRUE(p.EXIFThumbnail && !p.EXIFThumbnail->IsEmpty());
    (adjust ? adjusted : plain) = Means(b);
    thumbnail = Means(*p.EXIFThumbnail);
  }
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_NEAR(adjusted[c], thumbnail[c], 4);
    EXPECT_GT(std::fabs(plain[c] - thumbnail[c]), 3 * std::fabs(adjusted[c] - thumbnail[c]));
  }
}

// ---- Heap-structured raw files

namespace {

using rawheaps::Heap;
using rawheaps::HeapFile;

std::vector<uint8_t> JpegOf(int w, int h) {
  auto pic = MakePicture(w, h);
  TIOParamsVals p;
  return Written([&](platform::TMemoryStream& s, TIEProgressRecord& rec) {
    WriteJpegStream(s, pic.get(), p, rec);
  });
}

std::vector<uint8_t> Text(const std::string& t) {
  std::vector<uint8_t> v(t.begin(), t.end());
  v.push_back(0);
  return v;
}

}  // namespace

TEST(CameraRaw, HeapFilesGiveTheirTextsMakerNoteAndSmallestPreview) {
  // A heap announcing 1,000 records of which the 257th would name the software.
  Heap many;
  for (int i = 0; i < 300; ++i) many.records.push_back({i == 256 ? 0x080Bu : 0x0001u, 6, 0});
  many.bytes = Text("late!");
  Heap settings;
  settings.Add(0x080B, Text("Firmware 1.0"));
  settings.Add(0x3003, many.Build(1000));
  // Its first sub-heap starts where it starts.
  Heap props;
  props.Add(0x3004, settings.Build());
  props.Add(0x080A, [] {
    auto v = Text("Canon");
    auto m = Text("Canon EOS D30");
    v.insert(v.end(), m.begin(), m.end());
    return v;
  }());
  props.Add(0x0805, Text("a quilt"));
  props.Add(0x1810, {0x60, 0x09, 0, 0, 0x40, 0x06, 0, 0, 0, 0, 0, 0});  // 2400 x 1600
  props.Add(0x102A, {1, 0, 2, 0, 3, 0, 4, 0});
  props.AddInRecord(0x102D, {9, 0, 8, 0, 7, 0, 6, 0});
  Heap root;
  root.Add(0x2007, JpegOf(160, 120));
  root.Add(0x300A, props.Build());
  root.Add(0x2008, JpegOf(1536, 1024));
  const auto file = HeapFile(root);

  platform::TMemoryStream s = StreamOf(file);
  TIOParamsVals p;
  ReadCameraRawPreviewInfo(s, p);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(p.EXIFMake, "Canon");
  EXPECT_EQ(p.EXIFModel, "Canon EOS D30");
  EXPECT_EQ(p.EXIFSoftware, "Firmware 1.0");
  EXPECT_EQ(p.EXIFImageDescription, "a quilt");
  EXPECT_EQ(p.EXIFPixelXDimension, 2400);
  EXPECT_EQ(p.EXIFPixelYDimension, 1600);
  ASSERT_TRUE(p.EXIFThumbnail);
  EXPECT_EQ(p.EXIFThumbnail->Width(), 160);
  EXPECT_EQ(p.EXIFThumbnail->Height(), 120);
  // The maker note: tag 4 with the shot values, tag 1 with the settings.
  const auto& e = p.EXIFMakerNote.Entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].Tag, 4);
  EXPECT_EQ(e[0].Type, 3);
  EXPECT_EQ(e[0].Count, 4u);
  EXPECT_EQ(e[1].Tag, 1);
  EXPECT_EQ(e[1].Count, 4u);
  const uint8_t* d = p.EXIFMakerNote.Directory().Memory();
  EXPECT_EQ(d[e[0].Value + 2], 2);
  EXPECT_EQ(d[e[1].Value], 9);

  // Previews smaller in one direction only: the first one met stays.
  Heap two;
  two.Add(0x2007, JpegOf(200, 100));
  two.Add(0x2008, JpegOf(100, 200));
  platform::TMemoryStream t = StreamOf(HeapFile(two));
  TIOParamsVals q;
  ReadCameraRawPreviewInfo(t, q);
  ASSERT_TRUE(q.EXIFThumbnail);
  EXPECT_EQ(q.EXIFThumbnail->Width(), 200);

  // A heap that names itself as its own sub-heap ends.
  Heap loop;
  loop.records.push_back({0x300A, 16, 0});  // the heap's whole 16 bytes
  platform::TMemoryStream u = StreamOf(HeapFile(loop));
  TIOParamsVals r;
  ReadCameraRawPreviewInfo(u, r);
  EXPECT_TRUE(r.EXIFThumbnail && r.EXIFThumbnail->IsEmpty());

  // The reader asked for the preview delivers the smallest one.
  platform::TMemoryStream v = StreamOf(file);
  TIOParamsVals w;
  w.RawLoadThumbnail = true;
  TIEBitmap b;
  Progress pr;
  ReadCameraRawStream(v, &b, w, pr.rec, false);
  EXPECT_EQ(b.Width(), 160);
  EXPECT_EQ(b.Height(), 120);
  EXPECT_EQ(w.EXIFModel, "Canon EOS D30");
}

// Heaps that name one heap, their own included, many times over: each heap
// is walked once and the whole walk stays within what the file holds, so
// such a file, read by its name as a user opens it, is refused (its camera
// is not known) at once, and read on its own it gives what it holds. A
// block that many records name is taken once, the records in all never
// outnumber what the file's size can hold.
TEST(CameraRaw, HeapsNamedManyTimesAreWalkedOnce) {
  using rawheaps::RepeatedSubHeapFile;
  using rawheaps::SelfNamingHeapFile;
  // A root heap naming a shared block of maker-note values, a text, and
  // itself, each 100 times.
  Heap shared;
  shared.Add(0x102A, std::vector<uint8_t>(4096, 7));
  shared.Add(0x0805, Text("once"));
  for (int i = 0; i < 100; ++i) {
    shared.records.push_back(shared.records[0]);
    shared.records.push_back(shared.records[1]);
  }
  const uint32_t self = shared.Size() + 10 * 100;
  for (int i = 0; i < 100; ++i) shared.records.push_back({0x300A, self, 0});
  ASSERT_EQ(shared.Size(), self);
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"a heap naming itself twice", SelfNamingHeapFile(2)},
      {"a heap naming itself 8 times", SelfNamingHeapFile(8)},
      {"a heap naming itself 256 times", SelfNamingHeapFile(256)},
      {"17 heaps, each naming the next 4 times", RepeatedSubHeapFile(16, 4)},
      {"17 heaps, each naming the next 256 times", RepeatedSubHeapFile(16, 256)},
      {"a heap naming itself, a block and a text", HeapFile(shared, true)},
  };
  EXPECT_EQ(cases[0].file.size(), 40u);
  EXPECT_EQ(cases[1].file.size(), 100u);
  platform::testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t size = static_cast<int64_t>(c.file.size());
    platform::TMemoryStream s = StreamOf(c.file);
    TIOParamsVals p;
    const int64_t records = ReadCameraRawPreviewInfo(s, p);
    EXPECT_GT(records, 0);
    EXPECT_LE(records, size / 10);
    int64_t values = 0;
    for (const auto& e : p.EXIFMakerNote.Entries()) values += e.Count;
    EXPECT_LE(2 * values, size);

    const std::string name = dir.File("crafted.crw");
    WriteFile(name, c.file);
    TIEBitmap b(3, 2, ie24RGB);
    auto io = TImagingIO::CreateForBitmap(&b);
    io->LoadFromFile(name);
    EXPECT_TRUE(io->Aborting);
    EXPECT_EQ(b.Width(), 3);
  }
  // What the records name is still read.
  platform::TMemoryStream s = StreamOf(cases[5].file);
  TIOParamsVals p;
  ReadCameraRawPreviewInfo(s, p);
  EXPECT_EQ(p.EXIFImageDescription, "once");
  ASSERT_FALSE(p.EXIFMakerNote.Entries().empty());
  EXPECT_EQ(p.EXIFMakerNote.Entries()[0].Count, 2048u);
}

namespace {

// A linear DNG written here by the format's rules: W x H pixels of three
// 16-bit samples, Sample(x, y, c) each, whose default scale makes each pixel
// Across wide and Down high, made by the camera "Maker".
template <class Sample>
std::vector<uint8_t> LinearDng(int w, int h, int across, int down, Sample sample) {
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  struct Tag {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint32_t> values;
  };
  const uint32_t uw = static_cast<uint32_t>(w), uh = static_cast<uint32_t>(h);
  const std::vector<Tag> tags = {
      {254, 4, 1, {0}},
      {256, 4, 1, {uw}},
      {257, 4, 1, {uh}},
      {258, 3, 3, {16, 16, 16}},
      {259, 3, 1, {1}},
      {262, 3, 1, {34892}},  // linear raw
      {271, 2, 6, {}},       // "Maker"
      {273, 4, 1, {0}},      // filled below
      {277, 3, 1, {3}},
      {278, 4, 1, {uh}},
      {279, 4, 1, {uw * uh * 6}},
      {284, 3, 1, {1}},
      {50706, 1, 4, {1, 4, 0, 0}},
      {50708, 2, 6, {}},  // "Maker"
      {50718, 5, 2, {uint32_t(across), 1, uint32_t(down), 1}},
      {50721, 10, 9, {1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1}},
  };
  // Layout: header, directory, out-of-line values, then the samples.
  const uint32_t dirAt = 8, dirSize = 2 + 12 * static_cast<uint32_t>(tags.size()) + 4;
  std::vector<uint8_t> values;
  uint32_t valuesAt = dirAt + dirSize;
  auto put16 = [](std::vector<uint8_t>& v, uint32_t x) {
    v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
  };
  auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
  };
  std::vector<uint8_t> dir;
  put16(dir, static_cast<uint32_t>(tags.size()));
  std::vector<uint8_t> samples;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) put16(samples, sample(x, y, c));
  for (const Tag& t : tags) {
    std::vector<uint8_t> bytes;
    if (t.type == 2) {
      for (char c : std::string("Maker")) bytes.push_back(uint8_t(c));
      bytes.push_back(0);
    } else {
      for (uint32_t v : t.values) {
        if (t.type == 1) bytes.push_back(uint8_t(v));
        if (t.type == 3) put16(bytes, v);
        if (t.type == 4 || t.type == 5 || t.type == 10) put32(bytes, v);
      }
    }
    put16(dir, t.tag);
    put16(dir, t.type);
    put32(dir, t.count);
    if (t.tag == 273) {
      put32(dir, 0xFFFFFFFF);  // the samples' place, known once the values are laid out
    } else if (bytes.size() <= 4) {
      bytes.resize(4, 0);
      dir.insert(dir.end(), bytes.begin(), bytes.end());
    } else {
      put32(dir, valuesAt + static_cast<uint32_t>(values.size()));
      values.insert(values.end(), bytes.begin(), bytes.end());
      if (values.size() % 2) values.push_back(0);
    }
  }
  put32(dir, 0);
  const uint32_t samplesAt = valuesAt + static_cast<uint32_t>(values.size());
  for (size_t i = 2; i + 12 <= dir.size(); i += 12)
    if (dir[i] == (273 & 0xFF) && dir[i + 1] == (273 >> 8)) {
      std::vector<uint8_t> at;
      put32(at, samplesAt);
      std::copy(at.begin(), at.end(), dir.begin() + static_cast<long>(i) + 8);
    }
  f.insert(f.end(), dir.begin(), dir.end());
  f.insert(f.end(), values.begin(), values.end());
  f.insert(f.end(), samples.begin(), samples.end());
  return f;
}

}  // namespace

// Pixels that are not square come out at their true proportions: each pixel
// repeated across (wide pixels) or each row down (tall ones). The picture is
// dark in its upper half and bright in its lower one, and brighter to the
// right, so every output row and column shows where it was read from.
TEST(CameraRaw, NonSquarePixelsComeOutAtTheirProportions) {
  const int w = 32, h = 24;
  const auto sample = [&](int x, int y, int c) {
    return static_cast<uint32_t>((y < h / 2 ? 1000 : 20000) + x * 600 + c * 200);
  };
  const struct {
    const char* name;
    int across, down;
  } cases[] = {{"tall pixels", 1, 2}, {"wide pixels", 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TMemoryStream s = StreamOf(LinearDng(w, h, c.across, c.down, sample));
    ASSERT_TRUE(IsCameraRawStream(s));
    TIOParamsVals p;
    TIEBitmap b;
    Progress pr;
    ReadCameraRawStream(s, &b, p, pr.rec, false);
    ASSERT_FALSE(pr.aborted);
    ASSERT_EQ(b.Width(), c.across * w);
    ASSERT_EQ(b.Height(), c.down * h);
    EXPECT_EQ(p.Width, w - 2);
    EXPECT_EQ(p.Height, h - 2);
    // Output pixel (X, Y) is the decoded pixel (X / across, Y / down): the
    // same as the first of its repeats, darker than the pixel half the
    // decoded rows below it, and (in the dark half) than the next decoded
    // column.
    int repeatsDiffer = 0, notDarkerThanBelow = 0, notDarkerThanRight = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const TRGB got = b.GetPixel24(x, y);
        repeatsDiffer += got != b.GetPixel24(x - x % c.across, y - y % c.down);
        if (y / c.down >= h / 2) continue;
        notDarkerThanBelow += got.g >= b.GetPixel24(x, y + c.down * (h / 2)).g;
        if (x / c.across + 1 < w) notDarkerThanRight += got.g >= b.GetPixel24(x + c.across, y).g;
      }
    EXPECT_EQ(repeatsDiffer, 0);
    EXPECT_EQ(notDarkerThanBelow, 0);
    EXPECT_EQ(notDarkerThanRight, 0);
  }
  // A camera without a second model text: the name ends in a blank.
  platform::TMemoryStream s = StreamOf(LinearDng(w, h, 1, 1, sample));
  TIOParamsVals p;
  Progress pr;
  ReadCameraRawStream(s, nullptr, p, pr.rec, true);
  EXPECT_EQ(p.RawCamera.rfind("Maker ", 0), 0u) << p.RawCamera;
  EXPECT_EQ(p.RawCamera.back(), ' ') << p.RawCamera;
}

// A camera whose sensor lies on a 45-degree lattice, written here by the
// layout's rules: a header naming the camera, an embedded JPEG that carries
// only its EXIF make and model, the sensor's table (raw size, picture size,
// the lattice's layout) and 96 x 96 big-endian 16-bit samples of one level.
// The library's processing turns the lattice upright; the picture is read
// at that size, where its working size (the lattice's, far larger) would
// read past the pixels.
namespace {
std::vector<uint8_t> LatticeRaw() {
  std::vector<uint8_t> f;
  auto put16 = [&](uint32_t v) { f.insert(f.end(), {uint8_t(v >> 8), uint8_t(v)}); };
  auto put32 = [&](uint32_t v) {
    put16(v >> 16);
    put16(v & 0xFFFF);
  };
  auto text = [&](const std::string& t, size_t width) {
    f.insert(f.end(), t.begin(), t.end());
    f.resize(f.size() + width - t.size(), 0);
  };
  const std::string make = "FUJIFILM", model = "FinePix S5000";
  // The EXIF block: a TIFF header and one directory of make and model.
  std::vector<uint8_t> exif;
  {
    std::swap(f, exif);
    text("Exif", 6);
    f.insert(f.end(), {'M', 'M', 0, 42});
    put32(8);
    put16(2);
    const uint32_t strings = 8 + 2 + 2 * 12 + 4;
    put16(271), put16(2), put32(uint32_t(make.size() + 1)), put32(strings);
    put16(272), put16(2), put32(uint32_t(model.size() + 1)),
        put32(strings + uint32_t(make.size() + 1));
    put32(0);
    text(make, make.size() + 1);
    text(model, model.size() + 1);
    std::swap(f, exif);
  }
  std::vector<uint8_t> jpeg = {
      0xFF, 0xD8, 0xFF, 0xE1, uint8_t((exif.size() + 2) >> 8), uint8_t(exif.size() + 2)};
  jpeg.insert(jpeg.end(), exif.begin(), exif.end());
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  const uint32_t side = 96, jpegAt = 160;
  const uint32_t tableAt = jpegAt + uint32_t(jpeg.size()), tableSize = 4 + 3 * 4 + 4 + 4 + 8;
  const uint32_t samplesAt = tableAt + tableSize, samplesSize = side * side * 2;
  text("FUJIFILMCCD-RAW 0201FF129502", 28);
  text(model, 32);
  text("0100", 24);
  for (uint32_t v : {jpegAt, uint32_t(jpeg.size()), tableAt, tableSize, samplesAt, samplesSize})
    put32(v);
  f.resize(jpegAt, 0);
  f.insert(f.end(), jpeg.begin(), jpeg.end());
  put32(3);
  put16(0x100), put16(4), put16(side), put16(side);  // raw height and width
  put16(0x121), put16(4), put16(side), put16(side);  // picture height and width
  put16(0x130), put16(8);                            // layout: a lattice, one row a line
  f.resize(f.size() + 8, 0);
  for (uint32_t i = 0; i < side * side; ++i) put16(3000);
  return f;
}
}  // namespace

TEST(CameraRaw, LatticeSensorsComeOutUpright) {
  const auto file = LatticeRaw();
  for (bool half : {false, true})
    for (bool deep : {false, true}) {
      SCOPED_TRACE(std::string(half ? "half" : "full") + (deep ? ", 16 bits" : ", 8 bits"));
      platform::TMemoryStream s = StreamOf(file);
      ASSERT_TRUE(IsCameraRawStream(s));
      TIOParamsVals p;
      p.RawHalfSize = half;
      p.NativePixelFormat = deep;
      TIEBitmap b;
      Progress pr;
      ReadCameraRawStream(s, &b, p, pr.rec, false);
      ASSERT_FALSE(pr.aborted);
      EXPECT_EQ(p.RawCamera.rfind("Fujifilm S5000", 0), 0u) << p.RawCamera;
      // Upright, the lattice's black corners are gone: one level throughout
      // but for the edges the interpolation leaves.
      EXPECT_GT(b.Height(), b.Width());
      int black = 0;
      for (int y = 2; y < b.Height() - 2; ++y)
        for (int x = 2; x < b.Width() - 2; ++x) {
          const TRGB c = deep ? TRGB{} : b.GetPixel24(x, y);
          const TRGB48 d = deep ? b.GetPixel48(x, y) : TRGB48{};
          black += deep ? (d.r | d.g | d.b) == 0 : (c.r | c.g | c.b) == 0;
        }
      EXPECT_EQ(black, 0) << b.Width() << " x " << b.Height();
    }
}
