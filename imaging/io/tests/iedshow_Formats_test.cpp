// What a capture device offers, read from a stand-in device of the platform's
// video device layer that answers the kernel's calls as a capture card with
// a tuner would: its formats and frame sizes, its inputs and the routing of
// the tuner's sound.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "imaging/io/iedshow.h"
#include "platform/VideoDevice.h"

using namespace imaging;

namespace {

struct TStandInSize {
  uint32_t w, h;
  // Seconds a frame, as a fraction: {1, 30} is thirty frames a second. An empty list makes the
  // first interval request fail, so the size states no rate.
  std::vector<v4l2_fract> intervals;
};
// A stepwise format keeps sizes empty, so it also finds no size to match when asked for frame
// intervals.
struct TStandInFormat {
  uint32_t code;
  bool compressed;
  std::vector<TStandInSize> sizes;  // discrete sizes
  bool stepwise = false;            // else: 16..720 step 8 by 16..576 step 4
};
struct TStandInInput {
  const char* name;
  bool tuner;
  // A bit for each entry of the card's audio list that can go with this input: 0b011 means
  // audio[0] and audio[1].
  uint32_t audioset;
  v4l2_std_id std;
};

// A capture card as the kernel would describe it.
class TStandInCard : public platform::TVideoDeviceCalls {
 public:
  std::string path = "/stand-in/video0";
  std::vector<TStandInFormat> formats;
  std::vector<TStandInInput> inputs;
  std::vector<const char*> audio;
  bool tuner = true;
  bool refuseRouting = false;
  // Index into inputs that VIDIOC_G_INPUT reports; a test switches the input by setting it here.
  int current = 0;
  // -1 until a VIDIOC_S_AUDIO succeeds, so a test can tell that no routing took place.
  int selectedAudio = -1;
  // Opens less closes; the fixture expects 0 at the end of each test.
  int open = 0;

  // Only path exists. Any other fails with ENOENT and leaves the count alone, since a failed open
  // has nothing to close.
  int Open(const std::string& p) override {
    if (p != path) {
      errno = ENOENT;
      return -1;
    }
    ++open;
    // Every open gives the same descriptor, which Close and Ioctl check to catch a call made with
    // any other.
    return 7;
  }
  void Close(int fd) override {
    EXPECT_EQ(fd, 7);
    --open;
  }
  // Keeps the kernel's convention: 0 with the structure at a filled in, or -1 with errno set.
  // Callers walk a list by raising index from 0 until EINVAL marks its end.
  int Ioctl(int fd, unsigned long request, void* a) override {
    EXPECT_EQ(fd, 7);
    switch (request) {
      case VIDIOC_QUERYCAP:
        static_cast<v4l2_capability*>(a)->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_TUNER;
        return 0;
      case VIDIOC_G_INPUT:
        *static_cast<int*>(a) = current;
        return 0;
      case VIDIOC_ENUMINPUT: {
        auto* in = static_cast<v4l2_input*>(a);
        if (in->index >= inputs.size()) return Fail();
        const TStandInInput& s = inputs[in->index];
        std::strncpy(reinterpret_cast<char*>(in->name), s.name, sizeof in->name);
        in->type = s.tuner ? V4L2_INPUT_TYPE_TUNER : V4L2_INPUT_TYPE_CAMERA;
        in->audioset = s.audioset;
        in->std = s.std;
        return 0;
      }
      case VIDIOC_ENUMAUDIO: {
        auto* au = static_cast<v4l2_audio*>(a);
        if (au->index >= audio.size()) return Fail();
        std::strncpy(reinterpret_cast<char*>(au->name), audio[au->index], sizeof au->name);
        return 0;
      }
      case VIDIOC_G_TUNER:
        // The result alone tells whether there is a tuner; the caller's structure is left as it
        // came.
        return tuner ? 0 : Fail();
      case VIDIOC_S_AUDIO:
        // Refused before selectedAudio changes, as a busy device would keep its old routing.
        if (refuseRouting) return Fail(EBUSY);
        selectedAudio = int(static_cast<v4l2_audio*>(a)->index);
        return 0;
      case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(a);
        EXPECT_EQ(d->type, V4L2_BUF_TYPE_VIDEO_CAPTURE);
        if (d->index >= formats.size()) return Fail();
        d->pixelformat = formats[d->index].code;
        d->flags = formats[d->index].compressed ? V4L2_FMT_FLAG_COMPRESSED : 0;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(a);
        const TStandInFormat* f = Find(s->pixel_format);
        if (!f) return Fail();
        // One range covers all sizes, so it is the single entry at index 0 and index 1 ends the
        // list.
        if (f->stepwise) {
          if (s->index > 0) return Fail();
          s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
          // In the order of the kernel's structure: least, greatest and step of the width, then of
          // the height.
          s->stepwise = {16, 720, 8, 16, 576, 4};
          return 0;
        }
        if (s->index >= f->sizes.size()) return Fail();
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete = {f->sizes[s->index].w, f->sizes[s->index].h};
        return 0;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* iv = static_cast<v4l2_frmivalenum*>(a);
        const TStandInFormat* f = Find(iv->pixel_format);
        if (!f) return Fail();
        // Width and height must match exactly. For YUYV at 640 x 480, index 0 gives 1/15, index 1
        // gives 1/30 and index 2 falls through to the failure that ends the list.
        for (const TStandInSize& s : f->sizes)
          if (s.w == iv->width && s.h == iv->height && iv->index < s.intervals.size()) {
            iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            iv->discrete = s.intervals[iv->index];
            return 0;
          }
        return Fail();
      }
      default:
        // ENOTTY is the kernel's answer to a request that a device does not know.
        return Fail(ENOTTY);
    }
  }

 private:
  static int Fail(int e = EINVAL) {
    errno = e;
    return -1;
  }
  // The pointer leads into formats, so it holds only until that list is changed.
  const TStandInFormat* Find(uint32_t code) const {
    for (const TStandInFormat& f : formats)
      if (f.code == code) return &f;
    return nullptr;
  }
};

// Puts the card in place of the system's calls for one test. The destructor's body runs while ds
// still exists, so the open count must be back to 0 by the end of the test, not merely once ds is
// destroyed.
class CaptureDeviceTest : public ::testing::Test {
 protected:
  CaptureDeviceTest() {
    // Four formats give 2 + 1 + 1 + 1 = 5 entries, one for each discrete size and one for the
    // whole stepwise range.
    card.formats = {
        {v4l2_fourcc('M', 'J', 'P', 'G'), true, {{640, 480, {{1, 30}}}, {1280, 720, {{1, 30}}}}},
        {V4L2_PIX_FMT_YUYV, false, {{640, 480, {{1, 15}, {1, 30}}}}},
        {V4L2_PIX_FMT_BGR24, false, {}, true},
        {v4l2_fourcc('Z', 'Z', 'Z', 'Z'), false, {{320, 240, {}}}},
    };
    card.inputs = {{"Television", true, 0b011, V4L2_STD_NTSC_M | V4L2_STD_PAL_B},
                   {"Composite1", false, 0b100, V4L2_STD_SECAM_L | V4L2_STD_SECAM_LC}};
    card.audio = {"Tuner Audio", "Tuner Audio 2", "Line In"};
    platform::SetVideoDeviceCalls(&card);
    ds.VideoInputFilter = card.path;
  }
  ~CaptureDeviceTest() override {
    platform::SetVideoDeviceCalls(nullptr);
    EXPECT_EQ(card.open, 0) << "a device left open";
  }
  TStandInCard card;
  TIEDirectShow ds;
};

}  // namespace

TEST(CaptureFormatNames, SubtypesAndStandardsByTable) {
  const struct {
    uint32_t code;
    const char* name;
  } subtypes[] = {
      {v4l2_fourcc('M', 'J', 'P', 'G'), "MJPG"},
      {V4L2_PIX_FMT_YUYV, "YUYV"},
      {v4l2_fourcc('Y', 'U', 'Y', '2'), "YUY2"},
      {V4L2_PIX_FMT_YUV420, "IYUV"},
      {V4L2_PIX_FMT_YVU420, "YV12"},
      {V4L2_PIX_FMT_BGR24, "RGB24"},
      {V4L2_PIX_FMT_XBGR32, "RGB32"},
      {V4L2_PIX_FMT_ABGR32, "ARGB32"},
      {V4L2_PIX_FMT_DV, "DVSD"},
      {v4l2_fourcc('P', 'l', 'u', 'm'), "Plum"},
      {V4L2_PIX_FMT_H264, ""},
      {0, ""},
  };
  for (const auto& s : subtypes) EXPECT_EQ(MediaSubtypeName(s.code), s.name) << s.name;

  const struct {
    uint32_t flags;
    const char* names;
  } standards[] = {
      {0x11, "NTSC_M PAL_B"},
      {0x0, ""},   // None never matches
      {0x40, ""},  // PAL_G has no name of its own
      {0x100000 | 0x1000 | 0x2, "NTSC_M_J SECAM_B PAL_N_COMBO"},
      {0x1FFFFF,
       "NTSC_M NTSC_M_J NTSC_433 PAL_B PAL_D PAL_H PAL_I PAL_M PAL_N PAL_60 SECAM_B "
       "SECAM_D SECAM_G SECAM_H SECAM_K SECAM_K1 SECAM_L SECAM_L1 PAL_N_COMBO"},
  };
  // Names follow the order of the bits, lowest first, however the flags are written: 0x100000 |
  // 0x1000 | 0x2 starts with the name of 0x2. A bit without a name adds no space.
  for (const auto& s : standards) EXPECT_EQ(AnalogVideoStandardNames(s.flags), s.names);
  // The kernel places its standards at other bits than these flags, so each is translated:
  // NTSC_M_JP to 0x2, PAL_Nc to 0x100000, SECAM_LC to 0x80000.
  EXPECT_EQ(AnalogVideoStandardsOf(V4L2_STD_NTSC_M_JP | V4L2_STD_PAL_Nc | V4L2_STD_SECAM_LC),
            0x2u | 0x100000u | 0x80000u);
}

TEST_F(CaptureDeviceTest, FormatsListEachSizeWithItsRateAndTheInputsStandards) {
  ds.ReadVideoFormats();
  // Must stop the test on failure, as the loop below indexes five entries.
  ASSERT_EQ(ds.VideoFormats.size(), 5u);
  const struct {
    const char* subtype;
    int minW, minH, maxW, maxH, stepW, stepH;
    uint32_t bps;
  } want[] = {
      {"MJPG", 640, 480, 640, 480, 0, 0, 0},  // compressed: no rate told
      {"MJPG", 1280, 720, 1280, 720, 0, 0, 0},
      {"YUYV", 640, 480, 640, 480, 0, 0, 16u * 640 * 480 * 30},  // the fastest of 15 and 30
      {"RGB24", 16, 16, 720, 576, 8, 4, 0},                      // no interval stated
      {"", 320, 240, 320, 240, 0, 0, 0},
  };
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const TIEVideoFormat& f = ds.VideoFormats[i];
    EXPECT_EQ(f.SubtypeName, want[i].subtype);
    EXPECT_EQ(f.MinOutputWidth, want[i].minW);
    EXPECT_EQ(f.MinOutputHeight, want[i].minH);
    EXPECT_EQ(f.MaxOutputWidth, want[i].maxW);
    EXPECT_EQ(f.MaxOutputHeight, want[i].maxH);
    EXPECT_EQ(f.OutputWidthStep, want[i].stepW);
    EXPECT_EQ(f.OutputHeightStep, want[i].stepH);
    EXPECT_EQ(f.BitsPerSecond, want[i].bps);
    // The standards belong to the current input, not to a format, so every entry carries the same
    // names.
    EXPECT_EQ(f.StandardNames, "NTSC_M PAL_B");
  }
  // Read again from another input, the list is replaced.
  card.current = 1;
  // Leaves MJPG with its two sizes, so entries kept from the first reading would show in the
  // count.
  card.formats.resize(1);
  ds.ReadVideoFormats();
  ASSERT_EQ(ds.VideoFormats.size(), 2u);
  EXPECT_EQ(ds.VideoFormats[0].StandardNames, "SECAM_L SECAM_L1");
}

TEST_F(CaptureDeviceTest, InputsAndTheTunersSoundRouting) {
  ds.ReadCrossbarInputs();
  EXPECT_EQ(ds.CrossbarInputs, (std::vector<std::string>{"Television", "Composite1", "Tuner Audio",
                                                         "Tuner Audio 2", "Line In"}));
  // The tuner input's last audio input.
  EXPECT_TRUE(ds.RouteTunerAudio());
  // Of the bits in 0b011 the highest is bit 1, "Tuner Audio 2".
  EXPECT_EQ(card.selectedAudio, 1);

  // Reset so that the check after the next two calls proves that neither selected a sound input.
  card.selectedAudio = -1;
  card.inputs[0].audioset = 0;  // a tuner without sound of its own
  EXPECT_FALSE(ds.RouteTunerAudio());
  card.inputs[0].audioset = 0b001;
  // The input still calls itself a tuner and has a sound input; only the failing tuner query stops
  // the routing.
  card.tuner = false;
  EXPECT_FALSE(ds.RouteTunerAudio());
  EXPECT_EQ(card.selectedAudio, -1);

  card.tuner = true;
  card.refuseRouting = true;
  // Nothing to route returns false, but a device that refuses the routing raises.
  EXPECT_THROW(ds.RouteTunerAudio(), platform::EVideoDeviceError);
}

TEST_F(CaptureDeviceTest, NoDeviceNoLists) {
  // Placeholder entries, to show that a failed reading leaves the list empty rather than stale.
  ds.VideoFormats.resize(3);
  ds.VideoInputFilter = "/stand-in/video9";
  EXPECT_THROW(ds.ReadVideoFormats(), platform::EVideoDeviceError);
  EXPECT_TRUE(ds.VideoFormats.empty());
  // A generated source has no device: nothing is listed, nothing raised.
  ds.VideoInputFormat = "lavfi";
  // The filter still names the absent device, so an attempt to open it would raise here.
  ds.ReadVideoFormats();
  ds.ReadCrossbarInputs();
  EXPECT_TRUE(ds.VideoFormats.empty());
  EXPECT_TRUE(ds.CrossbarInputs.empty());
  EXPECT_FALSE(ds.RouteTunerAudio());
}
