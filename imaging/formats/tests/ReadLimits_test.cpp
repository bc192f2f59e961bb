// Forged headers that ask for the largest picture the readers' size limit
// allows, followed by a few bytes: each reader must refuse them without
// setting aside memory for a picture the stream cannot fill. The peak is
// counted by the sanitizer allocator's hooks, which see every allocation of
// the process (ours and the codec libraries'); a build without them skips.
// How long each refusal takes is measured by bench_readlimits, in an
// optimised build.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "CraftedFiles.h"
#include "ForgedHeaders.h"
#include "FormatsTestUtil.h"
#include "imaging/formats/iedicom.h"
#include "imaging/formats/ielimits.h"
#include "platform/tests/PeakMemory.h"

using namespace imaging;
using namespace fmttest;
using platform::testing::InstallHooks;
using platform::testing::PeakOf;

using namespace forged;

TEST(ReadLimits, ForgedHeadersAtTheSizeLimitAreRefusedWithLittleMemory) {
  if (!InstallHooks()) GTEST_SKIP() << "allocations are counted by the sanitizer allocator's hooks";
  ASSERT_EQ(IEMaxReadPixels, int64_t{W} * H);
  // The count sees a picture set aside and given back.
  const int64_t seen = PeakOf([] {
    TIEBitmap big;
    big.SetLocation(ieMemory);
    ASSERT_TRUE(big.Allocate(4096, 4096, ie24RGB));
  });
  EXPECT_GE(seen, int64_t{48} << 20);
  for (Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    platform::TMemoryStream s = StreamOf(c.file);
    TIEBitmap b;
    b.SetLocation(ieMemory);
    TIOParamsVals p;
    Progress pr;
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t peak = PeakOf([&] { c.read(s, b, p, pr.rec); });
    std::printf(
        "%s: %.0f ms, %lld bytes\n", c.name,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
        static_cast<long long>(peak));
    EXPECT_TRUE(pr.aborted);
    EXPECT_LT(peak, int64_t{50} << 20);
  }
}

// Crafted files that made the libraries under the readers take seconds and
// gigabytes from a few kilobytes, each beside its honest twin: the crafted
// file is refused or read holding little (what the HD Photo helper holds is
// its own process's, limited there), keeping what it should; the twin reads
// whole.
TEST(ReadLimits, CraftedFilesAreMetWithLittleMemoryAndTheirTwinsRead) {
  const bool counted = InstallHooks();
  for (const crafted::Pair& c : crafted::Pairs({}, 256)) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.crafted.empty());
    ASSERT_FALSE(c.honest.empty());
    platform::TMemoryStream s = StreamOf(c.crafted);
    TIEBitmap b;
    b.SetLocation(ieMemory);
    TIOParamsVals p;
    Progress pr;
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t peak = PeakOf([&] { c.read(s, b, p, pr.rec); });
    std::printf(
        "%s: %.0f ms, %lld bytes\n", c.name.c_str(),
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
        static_cast<long long>(peak));
    if (counted) {
      EXPECT_LT(peak, int64_t{50} << 20);
    }
    EXPECT_EQ(pr.aborted, c.refused);

    platform::TMemoryStream hs = StreamOf(c.honest);
    TIEBitmap hb;
    TIOParamsVals hp;
    Progress hpr;
    c.read(hs, hb, hp, hpr.rec);
    EXPECT_FALSE(hpr.aborted);
    EXPECT_GT(hb.Width(), 0);
    if (c.kept) {
      EXPECT_TRUE(c.kept(p, hp));
    }
  }
}

// A DICOM frame deeper than 8 bits is held at the width its stored bits
// need while it is windowed and stretched: the samples and the picture take
// two bytes a pixel each (one for 8 bits stored in 16), and the reader holds
// little besides. Held at four bytes a sample, with the frame's bytes and
// their raw values beside them, the peak was five times the picture.
TEST(ReadLimits, DeepDicomFramesAreHeldAtTheirOwnWidth) {
  if (!InstallHooks()) GTEST_SKIP() << "allocations are counted by the sanitizer allocator's hooks";
  constexpr uint16_t kW = 2048, kH = 1024;
  constexpr int64_t kPixels = int64_t{kW} * kH;
  const auto file = [](const char* syntax, int stored, int pixelRepresentation, const Bytes& pixels,
                       bool rle) {
    using forged::DicomElement;
    Bytes b;
    b.fill(128).text("DICM");
    auto add = [&](const Bytes& e) { b.insert(b.end(), e.begin(), e.end()); };
    add(DicomElement(2, 0x10, "UI", Bytes().text(syntax).u8(0)));
    add(DicomElement(0x28, 2, "US", Bytes().le16(1)));
    add(DicomElement(0x28, 4, "CS", Bytes().text("MONOCHROME2 ")));
    add(DicomElement(0x28, 0x10, "US", Bytes().le16(kH)));
    add(DicomElement(0x28, 0x11, "US", Bytes().le16(kW)));
    add(DicomElement(0x28, 0x100, "US", Bytes().le16(16)));
    add(DicomElement(0x28, 0x101, "US", Bytes().le16(stored)));
    add(DicomElement(0x28, 0x102, "US", Bytes().le16(stored - 1)));
    add(DicomElement(0x28, 0x103, "US", Bytes().le16(pixelRepresentation)));
    if (!rle) {
      add(DicomElement(0x7FE0, 0x10, "OW", pixels));
      return b;
    }
    b.le16(0x7FE0).le16(0x10).text("OB").le16(0).le32(0xFFFFFFFF);
    b.le16(0xFFFE).le16(0xE000).le32(0);
    b.le16(0xFFFE).le16(0xE000).le32(static_cast<uint32_t>(pixels.size()));
    add(pixels);
    b.le16(0xFFFE).le16(0xE0DD).le32(0);
    return b;
  };
  // A ramp over every row, its samples in the stored bits.
  const auto plain = [](int bits) {
    Bytes b;
    for (int64_t i = 0; i < kPixels; ++i) b.le16(static_cast<unsigned>(i * 7 % (1 << bits)));
    return b;
  };
  // Two PackBits segments (high bytes, then low), each runs of 128 bytes.
  Bytes rle;
  rle.le32(2).le32(64);
  const uint32_t segment = static_cast<uint32_t>(kPixels / 128 * 2);
  rle.le32(64 + segment).fill(52, 0);
  for (int high : {1, 0})
    for (int64_t i = 0; i < kPixels / 128; ++i)
      rle.u8(0x81).u8(static_cast<unsigned>(high ? i % 251 : i % 256));
  const char* const kPlain = "1.2.840.10008.1.2.1";
  const struct {
    const char* name;
    Bytes file;
    int bytesPerPixel;  // of the samples and of the picture
  } cases[] = {
      {"16 bits, unsigned", file(kPlain, 16, 0, plain(16), false), 2},
      {"12 bits in 16, signed", file(kPlain, 12, 1, plain(12), false), 2},
      {"8 bits in 16", file(kPlain, 8, 0, plain(8), false), 1},
      {"RLE, 16 bits", file("1.2.840.10008.1.2.5", 16, 0, rle, true), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TMemoryStream s = StreamOf(c.file);
    TIEBitmap b;
    b.SetLocation(ieMemory);
    TIOParamsVals p;
    Progress pr;
    const int64_t peak = PeakOf([&] { ReadDicomStream(s, p, &b, pr.rec, false); });
    std::printf("%s: %lld bytes for %lld pixels\n", c.name, static_cast<long long>(peak),
                static_cast<long long>(kPixels));
    ASSERT_FALSE(pr.aborted);
    ASSERT_EQ(kW, b.Width());
    // The samples and the picture, and a quarter more.
    EXPECT_LT(peak, kPixels * c.bytesPerPixel * 2 * 5 / 4) << peak;
  }
}
