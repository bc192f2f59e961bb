#include "imaging/formats/iehdphoto.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CraftedFiles.h"
#include "FormatsTestUtil.h"
#include "StalledHelper.h"
#include "imaging/formats/iehdphoto_p.h"
#include "imaging/formats/ielimits.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/imagingio_color.h"
#include "platform/Process.h"
#include "platform/tests/Sanitizer.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/TestMaterial.h"

using namespace imaging;
using namespace fmttest;

namespace {

std::string HdpDir() {
  return MaterialDir("hdp-derived", "");
}

// The helper's answer for a picture of W x H in Layout, with Pixels.
// The frame is as large as the picture unless FrameW and FrameH say otherwise.
std::vector<uint8_t> Answer(uint32_t layout, uint32_t w, uint32_t h,
                            const std::vector<uint8_t>& pixels, uint32_t dpi = 72,
                            uint32_t frameW = 0, uint32_t frameH = 0) {
  std::vector<uint8_t> out(hdp::kHdpHeaderSize);
  std::memcpy(out.data(), hdp::kHdpMagic, 4);
  const uint32_t fields[] = {layout, w, h, dpi, dpi, frameW ? frameW : w, frameH ? frameH : h};
  for (int i = 0; i < 7; ++i) hdp::HdpPut32(out.data() + 4 + 4 * i, fields[i]);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

std::vector<uint8_t> WrittenHdPhoto(TIEBitmap& pic, TIOParamsVals& p) {
  return Written(
      [&](platform::TStream& s, TIEProgressRecord& pr) { WriteHdPhotoStream(s, &pic, p, pr); });
}

void SaveFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Runs one of the codec's tools; true when it succeeded.
bool Tool(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

TEST(HdPhoto, FilesOfTheCodecsToolsMatchItsDecoder) {
  const std::string dir = HdpDir();
  QP_REQUIRE_MATERIAL(dir, "hdp-derived (JxrEncApp and JxrDecApp)");
  for (const char* name : {"video-001-q1.jxr", "video-001-q0.7.jxr"}) {
    SCOPED_TRACE(name);
    Pnm want;
    ASSERT_TRUE(ReadPnm(dir + "/" + name + ".pnm", want));
    platform::TMemoryStream s = StreamOf(ReadFile(dir + "/" + name));
    s.SetPosition(0);
    EXPECT_TRUE(IsHdPhotoStream(s));
    TIOParamsVals info;
    Progress pi;
    ReadHdPhotoStream(s, nullptr, info, pi.rec, true);
    ASSERT_FALSE(pi.aborted);
    EXPECT_EQ(info.Width, want.width);
    EXPECT_EQ(info.Height, want.height);
    EXPECT_EQ(s.Position(), 0);

    TIEBitmap b;
    TIOParamsVals p;
    Progress pr;
    ReadHdPhotoStream(s, &b, p, pr.rec, false);
    ASSERT_FALSE(pr.aborted);
    ASSERT_EQ(b.PixelFormat(), ie24RGB);
    ASSERT_EQ(b.Width(), want.width);
    ASSERT_EQ(b.Height(), want.height);
    EXPECT_EQ(p.BitsPerSample, 8);
    EXPECT_EQ(p.SamplesPerPixel, 3);
    int worst = 0;
    for (int y = 0; y < want.height; ++y)
      for (int x = 0; x < want.width; ++x) {
        const TRGB px = b.GetPixel24(x, y);
        worst = std::max({worst, std::abs(px.r - want.At(x, y, 0)),
                          std::abs(px.g - want.At(x, y, 1)), std::abs(px.b - want.At(x, y, 2))});
      }
    EXPECT_EQ(worst, 0);
  }
}

TEST(HdPhoto, GreyAndDeepFramesKeepTheirFormatWhenNativeIsAsked) {
  const std::string dir = HdpDir();
  QP_REQUIRE_MATERIAL(dir, "hdp-derived (JxrEncApp and JxrDecApp)");
  struct Case {
    const char* file;
    bool native;
    TIEPixelFormat format;
    int bits, samples;
  };
  const Case cases[] = {
      {"grey8.jxr", true, ie8g, 8, 1},
      {"grey8.jxr", false, ie24RGB, 8, 3},
      {"rgb48.jxr", true, ieRGB48, 16, 3},
      {"rgb48.jxr", false, ie24RGB, 8, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.native ? " native" : ""));
    Pnm want;
    ASSERT_TRUE(ReadPnm(dir + "/" + c.file + ".pnm", want));
    platform::TMemoryStream s = StreamOf(ReadFile(dir + "/" + c.file));
    TIEBitmap b;
    TIOParamsVals p;
    p.NativePixelFormat = c.native;
    Progress pr;
    ReadHdPhotoStream(s, &b, p, pr.rec, false);
    ASSERT_FALSE(pr.aborted);
    ASSERT_EQ(b.PixelFormat(), c.format);
    ASSERT_EQ(b.Width(), want.width);
    ASSERT_EQ(b.Height(), want.height);
    EXPECT_EQ(p.BitsPerSample, c.bits);
    EXPECT_EQ(p.SamplesPerPixel, c.samples);
    const bool deep = want.maxval > 255;
    int worst = 0;
    for (int y = 0; y < want.height; ++y) {
      const uint8_t* row = b.GetScanline(y);
      for (int x = 0; x < want.width; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          int ref = want.At(x, y, want.channels == 1 ? 0 : ch);
          // The codec's tools keep 16-bit PNM samples in this machine's
          // order, not in the format's big-endian one.
          if (deep) ref = ((ref & 0xFF) << 8) | ref >> 8;
          int got;
          if (c.format == ie8g) {
            got = row[x];
          } else if (c.format == ieRGB48) {
            uint16_t v;
            std::memcpy(&v, row + (x * 3 + ch) * 2, 2);
            got = v;
          } else {
            got = row[x * 3 + 2 - ch];
            if (deep) ref = (ref + 128) / 257;
          }
          worst = std::max(worst, std::abs(got - ref));
        }
    }
    EXPECT_EQ(worst, 0);
  }
}

TEST(HdPhoto, WhatTheCodecRefusesLeavesThePicture) {
  std::vector<uint8_t> good;
  if (!HdpDir().empty()) good = ReadFile(HdpDir() + "/video-001-q1.jxr");
  std::vector<std::vector<uint8_t>> cases = {{'I', 'I', 0xBC, 1}, std::vector<uint8_t>(300, 7)};
  if (!good.empty()) {
    // Cut off: the coded data run past the end.
    cases.emplace_back(good.begin(), good.begin() + good.size() / 3);
    // The coded data damaged in the middle.
    std::vector<uint8_t> damaged = good;
    for (size_t i = good.size() / 2; i < good.size() / 2 + 200; ++i) damaged[i] ^= 0x5A;
    cases.push_back(damaged);
  }
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    platform::TMemoryStream s = StreamOf(bytes);
    TIEBitmap b(2, 2, ie8g);
    b.GetScanline(0)[0] = 9;
    TIOParamsVals p;
    Progress pr;
    // The codec crashing on the data is a failed read too.
    ReadHdPhotoStream(s, &b, p, pr.rec, false);
    // Damaged coded data may still decode to a picture of the right size.
    if (!pr.aborted) {
      EXPECT_EQ(b.Width(), 150);
    }
    if (pr.aborted) {
      EXPECT_EQ(b.Width(), 2);
      EXPECT_EQ(b.GetScanline(0)[0], 9);
    }
  }
}

// A helper that is missing or gives no answer fails the read, the count and
// the write as every reader fails: through the abort flag (a count of 0),
// never by raising, with the reason in the debug log.
TEST(HdPhoto, AHelperWithoutAnAnswerIsAFailedReadThatSaysWhy) {
  platform::testing::TempDir tmp;
  struct Case {
    const char* name;
    const char* script;  // null: no helper at all
    const char* why;
  };
  const Case cases[] = {
      {"crashes", "kill -SEGV $$", "signal"},
      {"hangs", "exec sleep 30", "in time"},
      {"fails", "exit 9", "exit status 9"},
      {"answers nonsense", "cat >/dev/null; echo QPHD-not-a-header", "not a picture"},
      {"missing", nullptr, "could not be started"},
  };
  std::vector<uint8_t> good;
  if (!HdpDir().empty()) good = ReadFile(HdpDir() + "/video-001-q1.jxr");
  if (good.empty()) good.assign(1000, 1);
  SaveFile(tmp.File("photo.wdp"), good);
  IEDebugLogFile = tmp.File("debug.log");
  std::unique_ptr<TIEBitmap> pic = MakePicture(9, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string helper = tmp.Path() + "/" + c.name;
    if (c.script) {
      std::ofstream f(helper);
      f << "#!/bin/sh\n" << c.script << "\n";
      f.close();
      ASSERT_EQ(::chmod(helper.c_str(), 0755), 0);
    }
    HdPhotoHelperProgram = helper;
    // Only the helper that hangs is given little time: the others give their
    // own answer however long a busy machine takes to start them.
    HdPhotoHelperTimeoutMs = std::string(c.name) == "hangs" ? 300 : 120000;
    std::remove(IEDebugLogFile.c_str());
    platform::TMemoryStream s = StreamOf(good);
    TIEBitmap b(2, 2, ie8g);
    TIOParamsVals p;
    Progress pr;
    EXPECT_NO_THROW(ReadHdPhotoStream(s, &b, p, pr.rec, false));
    EXPECT_TRUE(pr.aborted);
    EXPECT_EQ(b.Width(), 2);
    const std::vector<uint8_t> log = ReadFile(IEDebugLogFile);
    EXPECT_NE(std::string(log.begin(), log.end()).find(c.why), std::string::npos)
        << std::string(log.begin(), log.end());

    int frames = -1;
    EXPECT_NO_THROW(frames = GetHdPhotoFrameCount(tmp.File("photo.wdp")));
    EXPECT_EQ(frames, 0);

    if (!c.script || std::string(c.name) == "fails") {
      platform::TMemoryStream out;
      Progress w;
      EXPECT_NO_THROW(WriteHdPhotoStream(out, pic.get(), p, w.rec));
      EXPECT_TRUE(w.aborted);
      EXPECT_EQ(out.Size(), 0);
    }
  }
  IEDebugLogFile.clear();
  HdPhotoHelperProgram.clear();
  HdPhotoHelperTimeoutMs = 120000;
}

TEST(HdPhoto, TheHelpersAnswerIsBelievedOnlyWhenWellFormed) {
  const std::vector<uint8_t> px(2 * 3 * 6, 0x40);
  struct Case {
    const char* name;
    std::vector<uint8_t> answer;
    bool withPixels, ok;
    TIEPixelFormat format = ieNone;
  };
  std::vector<uint8_t> badMagic = Answer(hdp::hdpBGR24, 2, 3, {px.begin(), px.begin() + 18});
  badMagic[0] = 'X';
  const Case cases[] = {
      {"colour", Answer(hdp::hdpBGR24, 2, 3, {px.begin(), px.begin() + 18}), true, true, ie24RGB},
      {"grey", Answer(hdp::hdpGrey8, 2, 3, {px.begin(), px.begin() + 6}), true, true, ie8g},
      {"48-bit", Answer(hdp::hdpRGB48, 2, 3, px), true, true, ieRGB48},
      {"two-level: a byte a row", Answer(hdp::hdpBW1, 2, 3, {px.begin(), px.begin() + 3}), true,
       true, ie1g},
      {"CMYK", Answer(hdp::hdpCMYK32, 2, 3, {px.begin(), px.begin() + 24}), true, true, ieCMYK},
      {"a thumbnail of a larger frame", Answer(hdp::hdpGrey8, 2, 3, {}, 72, 32, 48), false, true,
       ieNone},
      {"a picture larger than its frame", Answer(hdp::hdpGrey8, 2, 3, {}, 72, 1, 3), false, false},
      {"header alone", Answer(hdp::hdpBGR24, 2, 3, {}), false, true, ieNone},
      {"a row short", Answer(hdp::hdpBGR24, 2, 3, {px.begin(), px.begin() + 12}), true, false},
      {"a byte over", Answer(hdp::hdpGrey8, 2, 3, {px.begin(), px.begin() + 7}), true, false},
      {"pixels not asked for", Answer(hdp::hdpGrey8, 2, 3, {px.begin(), px.begin() + 6}), false,
       false},
      {"unknown layout", Answer(9, 2, 3, {px.begin(), px.begin() + 18}), true, false},
      {"no width", Answer(hdp::hdpGrey8, 0, 3, {}), true, false},
      {"huge", Answer(hdp::hdpGrey8, 0xFFFFFFFF, 0xFFFFFFFF, {}), false, false},
      {"bad magic", badMagic, true, false},
      {"cut header", {hdp::kHdpMagic, hdp::kHdpMagic + 4}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b(1, 1, ie1g);
    TIOParamsVals p;
    EXPECT_EQ(ParseHdPhotoHelperOutput(c.answer.data(), c.answer.size(), c.withPixels, &b, p),
              c.ok);
    if (c.ok && c.withPixels) {
      EXPECT_EQ(b.PixelFormat(), c.format);
      EXPECT_EQ(b.Width(), 2);
      EXPECT_EQ(b.Height(), 3);
      EXPECT_EQ(b.GetScanline(2)[0], 0x40);
    } else {
      EXPECT_EQ(b.Width(), 1);
    }
    if (c.ok) {
      EXPECT_EQ(p.DpiX, 72);
    }
  }
}

TEST(HdPhoto, WrittenPicturesReadBack) {
  struct Case {
    const char* name;
    TIEPixelFormat format;
    bool lossless;
    TIEPixelFormat readAs;  // with native formats
    int slack;              // largest difference of B, G, R
  };
  const Case cases[] = {
      {"colour lossless", ie24RGB, true, ie24RGB, 0},
      {"colour at 0.9", ie24RGB, false, ie24RGB, 24},
      {"grey lossless", ie8g, true, ie8g, 0},
      {"16-bit grey lossless", ie16g, true, ie16g, 0},
      {"48-bit lossless", ieRGB48, true, ieRGB48, 0},
      {"two-level", ie1g, true, ie1g, 0},
      {"CMYK lossless", ieCMYK, true, ieCMYK, 0},
  };
  std::unique_ptr<TIEBitmap> colour = MakePicture(37, 21);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap pic;
    pic.Assign(colour.get());
    pic.ConvertInPlace(c.format);
    // What is written is the test picture itself, not what the storage held.
    if (c.format == ie24RGB) {
      ASSERT_EQ(MaxDiff(pic, *colour), 0);
    }
    TIOParamsVals p;
    p.HdpLossless = c.lossless;
    p.SetDpiX(150);
    p.SetDpiY(75);
    const std::vector<uint8_t> file = Written(
        [&](platform::TStream& s, TIEProgressRecord& pr) { WriteHdPhotoStream(s, &pic, p, pr); });
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(pic.PixelFormat(), c.format);
    platform::TMemoryStream s = StreamOf(file);
    TIEBitmap back;
    TIOParamsVals q;
    q.NativePixelFormat = true;
    Progress pr;
    ReadHdPhotoStream(s, &back, q, pr.rec, false);
    ASSERT_FALSE(pr.aborted);
    ASSERT_EQ(back.PixelFormat(), c.readAs);
    EXPECT_EQ(q.DpiX, 150);
    EXPECT_EQ(q.DpiY, 75);
    // Two-level rows are compared by pixel: the bits past the width are nobody's.
    if (c.readAs == c.format && c.slack == 0 && c.format != ie1g) {
      const size_t row = static_cast<size_t>(pic.Width()) * IEBitsPerPixel[c.format] / 8;
      for (int y = 0; y < pic.Height(); ++y)
        ASSERT_EQ(std::memcmp(back.GetScanline(y), pic.GetScanline(y), row), 0) << y;
    } else {
      TIEBitmap want;
      want.Assign(&pic);
      want.ConvertInPlace(ie24RGB);
      EXPECT_LE(MaxDiff(back, want), c.slack);
      EXPECT_GE(MaxDiff(back, want), 0);
    }
  }
}

TEST(HdPhoto, AWriteTheHelperCannotMakeWritesNothing) {
  platform::testing::TempDir tmp;
  const std::string helper = tmp.Path() + "/crashes";
  {
    std::ofstream f(helper);
    f << "#!/bin/sh\nhead -c 100 >/dev/null\nkill -SEGV $$\n";
  }
  ASSERT_EQ(::chmod(helper.c_str(), 0755), 0);
  HdPhotoHelperProgram = helper;
  std::unique_ptr<TIEBitmap> pic = MakePicture(9, 7);
  TIOParamsVals p;
  platform::TMemoryStream s;
  Progress pr;
  WriteHdPhotoStream(s, pic.get(), p, pr.rec);
  EXPECT_TRUE(pr.aborted);
  EXPECT_EQ(s.Size(), 0);
  HdPhotoHelperProgram.clear();
}

TEST(HdPhoto, TwoLevelAndCmykFilesAreWrittenAsTheCodecsDecoderReadsThem) {
  QP_REQUIRE_PROGRAMS("JxrDecApp tiff2rgba", "libjxr-tools libtiff-tools");
  platform::testing::TempDir tmp;
  struct Case {
    const char* name;
    TIEPixelFormat format;
    const char* toolFormat;  // the decoder's code for the frame's own format
    int slack;               // libtiff turns CMYK to colour with roundings of its own
  };
  for (const Case& c : {Case{"two-level", ie1g, "1", 0}, Case{"CMYK", ieCMYK, "17", 4}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TIEBitmap> pic = c.format == ie1g ? MakeBilevel(45, 19) : MakePicture(45, 19);
    pic->ConvertInPlace(c.format);
    TIOParamsVals p;
    p.HdpLossless = true;
    const std::vector<uint8_t> file = WrittenHdPhoto(*pic, p);
    SaveFile(tmp.File("ours.jxr"), file);
    ASSERT_TRUE(Tool("JxrDecApp -i " + tmp.File("ours.jxr") + " -o " + tmp.File("its.tif") +
                     " -c " + c.toolFormat));
    ASSERT_TRUE(Tool("tiff2rgba -c none " + tmp.File("its.tif") + " " + tmp.File("rgba.tif")));
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(ReferenceTiffRgba(tmp.File("rgba.tif"), w, h, rgba));
    ASSERT_EQ(w, 45);
    ASSERT_EQ(h, 19);
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TRGB want = pic->GetPixelRGB(x, y);
        const uint8_t* got = &rgba[(static_cast<size_t>(y) * w + x) * 4];
        worst = std::max({worst, std::abs(got[0] - want.r), std::abs(got[1] - want.g),
                          std::abs(got[2] - want.b)});
      }
    EXPECT_LE(worst, c.slack);

    // Without native formats a CMYK frame is turned to colour as every CMYK picture is.
    platform::TMemoryStream s = StreamOf(file);
    TIEBitmap back;
    TIOParamsVals q;
    Progress pr;
    ReadHdPhotoStream(s, &back, q, pr.rec, false);
    ASSERT_FALSE(pr.aborted);
    EXPECT_EQ(back.PixelFormat(), c.format == ie1g ? ie1g : ie24RGB);
    EXPECT_EQ(q.SamplesPerPixel, c.format == ie1g ? 1 : 3);
    EXPECT_EQ(q.BitsPerSample, c.format == ie1g ? 1 : 8);
    EXPECT_EQ(MaxDiff(back, *pic), 0);
  }
}

// The thumbnail is the sixteenth-size picture the codec decodes, and a read
// asked for a smaller size takes the codec's largest reduction that keeps
// it: each as the codec's own tool decodes it at that reduction.
TEST(HdPhoto, ReducedReadsAreTheCodecsOwnReductions) {
  const std::string dir = HdpDir();
  QP_REQUIRE_MATERIAL(dir, "hdp-derived (JxrEncApp and JxrDecApp)");
  QP_REQUIRE_PROGRAMS("JxrDecApp", "libjxr-tools");
  platform::testing::TempDir tmp;
  const struct {
    const char* name;
    int halvings;  // of the codec's tool (0: its whole decode)
    bool thumbnail;
    int askW, askH;
  } cases[] = {
      {"the thumbnail", 4, true, 0, 0},
      {"asked for 70 x 50: a half", 1, false, 70, 50},
      {"asked for 38 x 20: a quarter", 2, false, 38, 20},
      {"asked for 19 x 13: an eighth", 3, false, 19, 13},
      {"asked for 1 x 1: a sixteenth", 4, false, 1, 1},
      {"asked for 76 x 52: whole", 0, false, 76, 52},
  };
  for (const char* name : {"video-001-q1.jxr", "video-001-q0.7.jxr"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + ", " + c.name);
      ASSERT_TRUE(Tool("JxrDecApp -i " + dir + "/" + name + " -o " + tmp.File("t.pnm") +
                       (c.halvings ? " -T " + std::to_string(c.halvings) : "")));
      Pnm want;
      ASSERT_TRUE(ReadPnm(tmp.File("t.pnm"), want));
      for (bool paramsOnly : {true, false}) {
        if (paramsOnly && !c.thumbnail) continue;
        platform::TMemoryStream s = StreamOf(ReadFile(dir + "/" + name));
        TIEBitmap b;
        TIOParamsVals p;
        p.SetLoadEXIFThumbnail(c.thumbnail);
        p.JpegScale = c.thumbnail ? 1 : 0;
        p.Width = c.askW;
        p.Height = c.askH;
        Progress pr;
        ReadHdPhotoStream(s, &b, p, pr.rec, paramsOnly);
        ASSERT_FALSE(pr.aborted);
        EXPECT_EQ(p.Width, want.width);
        EXPECT_EQ(p.Height, want.height);
        EXPECT_EQ(p.OriginalWidth, 150);
        EXPECT_EQ(p.OriginalHeight, 103);
        if (paramsOnly) continue;
        ASSERT_EQ(b.Width(), want.width);
        ASSERT_EQ(b.Height(), want.height);
        int worst = 0;
        for (int y = 0; y < want.height; ++y)
          for (int x = 0; x < want.width; ++x) {
            const TRGB px = b.GetPixel24(x, y);
            worst =
                std::max({worst, std::abs(px.r - want.At(x, y, 0)),
                          std::abs(px.g - want.At(x, y, 1)), std::abs(px.b - want.At(x, y, 2))});
          }
        EXPECT_EQ(worst, 0);
      }
    }
  }
}

TEST(HdPhoto, AFileHoldsOneFrame) {
  platform::testing::TempDir tmp;
  std::unique_ptr<TIEBitmap> pic = MakePicture(20, 12);
  TIOParamsVals w;
  const std::vector<uint8_t> file = WrittenHdPhoto(*pic, w);
  SaveFile(tmp.File("good.wdp"), file);
  SaveFile(tmp.File("cut.wdp"), {file.begin(), file.begin() + file.size() / 2});
  SaveFile(tmp.File("junk.wdp"), std::vector<uint8_t>(500, 0x11));
  EXPECT_EQ(GetHdPhotoFrameCount(tmp.File("good.wdp")), 1);
  EXPECT_EQ(GetHdPhotoFrameCount(tmp.File("cut.wdp")), 0);
  EXPECT_EQ(GetHdPhotoFrameCount(tmp.File("junk.wdp")), 0);
  EXPECT_ANY_THROW(GetHdPhotoFrameCount(tmp.File("missing.wdp")));

  // There is no second frame to read.
  platform::TMemoryStream s = StreamOf(file);
  TIEBitmap b(2, 2, ie8g);
  TIOParamsVals p;
  p.SetImageIndex(1);
  Progress pr;
  ReadHdPhotoStream(s, &b, p, pr.rec, false);
  EXPECT_TRUE(pr.aborted);
  EXPECT_EQ(b.Width(), 2);
}

TEST(HdPhoto, TheRecordsMetadataIsWrittenIntoTheFile) {
  QP_REQUIRE_PROGRAMS("JxrDecApp exiftool", "libjxr-tools libimage-exiftool-perl");
  platform::testing::TempDir tmp;
  std::unique_ptr<TIEBitmap> pic = MakePicture(33, 17);
  TIOParamsVals p;
  p.HdpLossless = true;
  p.HasEXIFData = true;
  p.EXIFMake = "Quiltor test bench";
  p.EXIFModel = "Mosaic camera 2";
  p.EXIFDateTime = "2026:12:13 01:02:03";
  p.SetEXIFExposureTime(0.004);
  p.EXIFISOSpeedRatings[0] = 400;
  const std::vector<uint8_t> file = WrittenHdPhoto(*pic, p);

  platform::TMemoryStream s = StreamOf(file);
  TIEBitmap back;
  TIOParamsVals q;
  Progress pr;
  ReadHdPhotoStream(s, &back, q, pr.rec, false);
  ASSERT_FALSE(pr.aborted);
  EXPECT_EQ(q.EXIFMake, p.EXIFMake);
  EXPECT_EQ(q.EXIFModel, p.EXIFModel);
  EXPECT_EQ(q.EXIFDateTime, p.EXIFDateTime);
  EXPECT_DOUBLE_EQ(q.EXIFExposureTime, 0.004);
  EXPECT_EQ(q.EXIFISOSpeedRatings[0], 400);
  EXPECT_EQ(q.Width, 33);
  EXPECT_EQ(q.Height, 17);
  EXPECT_EQ(MaxDiff(back, *pic), 0);

  // The codec's decoder still reads the picture; exiftool reads the fields.
  SaveFile(tmp.File("meta.wdp"), file);
  ASSERT_TRUE(Tool("JxrDecApp -i " + tmp.File("meta.wdp") + " -o " + tmp.File("meta.pnm")));
  Pnm its;
  ASSERT_TRUE(ReadPnm(tmp.File("meta.pnm"), its));
  int worst = 0;
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 33; ++x) {
      const TRGB px = pic->GetPixel24(x, y);
      worst = std::max({worst, std::abs(px.r - its.At(x, y, 0)), std::abs(px.g - its.At(x, y, 1)),
                        std::abs(px.b - its.At(x, y, 2))});
    }
  EXPECT_EQ(worst, 0);
  const std::string tags = platform::testing::CommandOutput(
      "exiftool -s3 -Make -Model -ExposureTime -ISO " + tmp.File("meta.wdp"));
  EXPECT_EQ(tags, "Quiltor test bench\nMosaic camera 2\n1/250\n400\n");
}

// A flat frame codes to almost nothing, so a frame's size is not measured
// against its coded bytes: a small file of a large frame reads (the codec
// decodes a forged size to a grey picture, as it decodes a flat one), and
// only a frame over the readers' limit is refused (frame count, parameters
// and picture alike).
TEST(HdPhoto, AFrameIsMeasuredByItsSizeNotByItsBytes) {
  const struct {
    const char* name;
    uint32_t w, h;
    bool read;
  } cases[] = {
      {"as written", 0, 0, true},
      {"said to be 320 x 240", 320, 240, true},
      {"said to be 2048 x 2048", 2048, 2048, true},
      {"said to be 65536 x 16384", 65536, 16384, false},
  };
  platform::testing::TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = crafted::HdPhoto(16, 16, c.w, c.h);
    ASSERT_FALSE(file.empty());
    for (bool paramsOnly : {false, true}) {
      platform::TMemoryStream s = StreamOf(file);
      TIEBitmap b;
      TIOParamsVals p;
      Progress pr;
      ReadHdPhotoStream(s, &b, p, pr.rec, paramsOnly);
      EXPECT_EQ(pr.aborted, !c.read);
      if (c.read && !paramsOnly) {
        EXPECT_EQ(b.Width(), c.w ? static_cast<int>(c.w) : 16);
      }
    }
    SaveFile(tmp.File("forged.wdp"), file);
    EXPECT_EQ(GetHdPhotoFrameCount(tmp.File("forged.wdp")), c.read ? 1 : 0);
  }
}

// The helper keeps to the memory it is given: given less than it needs it
// says so and decodes nothing, and given what a picture needs it decodes
// it (a band of rows at a time: far less than the picture). (A sanitizer's
// build runs the
// helper without the limit: the sanitizer reserves terabytes of address
// space for its own books.)
TEST(HdPhoto, TheHelperKeepsToTheMemoryItIsGiven) {
  if (platform::testing::kSanitized)
    GTEST_SKIP() << "the helper runs without an address-space limit under the sanitizer";
  const std::vector<uint8_t> file = crafted::HdPhoto(3000, 2000);
  ASSERT_FALSE(file.empty());
  auto decode = [&](uint64_t memory) {
    return platform::RunProcess(HdPhotoHelperPath(),
                                {"decode", "memory=" + std::to_string(memory), "seconds=60",
                                 std::to_string(IEMaxReadPixels)},
                                file.data(), file.size(), size_t{64} << 20, 120000);
  };
  const platform::TProcessResult enough = decode(hdp::HdpMemoryBytes(file.size(), 3000 * 2000));
  EXPECT_TRUE(enough.Succeeded()) << platform::ProcessFailureText(enough);
  EXPECT_EQ(enough.Output.size(), hdp::kHdpHeaderSize + size_t{3000} * 2000 * 3);
  // Less than the process and its input take.
  const platform::TProcessResult short_ = decode(uint64_t{4} << 20);
  EXPECT_EQ(short_.End, platform::TProcessResult::peExited);
  EXPECT_EQ(short_.ExitCode, hdp::hdpNoMemory);
}

// The helper's decode is ended as soon as the read's abort flag is raised:
// here a helper that never finishes (its time limit would have said so in
// the debug log).
TEST(HdPhoto, ARaisedAbortFlagEndsTheDecode) {
  platform::testing::TempDir tmp;
  const std::string started = tmp.File("started");
  const std::vector<uint8_t> file = crafted::HdPhoto(16, 16, 64, 64);
  ASSERT_FALSE(file.empty());
  HdPhotoHelperProgram = StalledHelper(tmp, started);
  IEDebugLogFile = tmp.File("debug.log");
  const int timeout = HdPhotoHelperTimeoutMs;
  HdPhotoHelperTimeoutMs = 30000;
  TIEBitmap b;
  TIOParamsVals p;
  Progress pr;
  std::thread reader([&] {
    platform::TMemoryStream s = StreamOf(file);
    ReadHdPhotoStream(s, &b, p, pr.rec, false);
  });
  WaitForFile(started);
  pr.rec.Abort();
  reader.join();
  HdPhotoHelperProgram.clear();
  HdPhotoHelperTimeoutMs = timeout;
  EXPECT_TRUE(pr.aborted);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_TRUE(ReadFile(IEDebugLogFile).empty());
  IEDebugLogFile.clear();
}
