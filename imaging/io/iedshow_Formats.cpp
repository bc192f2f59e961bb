// TIEDirectShow: what a capture device offers (its capture formats and
// their frame sizes, its inputs) and the routing of its tuner's sound, read
// from the device through the platform's video device layer.
#include <linux/videodev2.h>

#include <algorithm>

#include "imaging/io/iedshow.h"
#include "platform/SysUtils.h"
#include "platform/VideoDevice.h"

namespace imaging {

namespace {

// Packs four characters into a 32-bit code, the first in the lowest byte, as the kernel's pixel
// formats are packed: "YUY2" gives 0x32595559. The array of five is four characters and the
// closing zero, so a literal of another length does not compile. The uint8_t casts keep a negative
// char from spreading its sign over the higher bytes.
constexpr uint32_t Code(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

// The analogue standards, with the kernel's bits each stands for.
struct TStandard {
  uint32_t flag;
  // Null keeps a standard out of the name list, while its flag is still reported.
  const char* name;
  // A mask that may hold several kernel bits; one of them present is enough to set the flag.
  uint64_t kernel;
};
// The order of the rows is the order of the names in the joined text.
constexpr TStandard kStandards[] = {
    {0x0, "None", 0},
    {0x1, "NTSC_M", V4L2_STD_NTSC_M | V4L2_STD_NTSC_M_KR},
    {0x2, "NTSC_M_J", V4L2_STD_NTSC_M_JP},
    {0x4, "NTSC_433", V4L2_STD_NTSC_443},
    {0x10, "PAL_B", V4L2_STD_PAL_B | V4L2_STD_PAL_B1},
    {0x20, "PAL_D", V4L2_STD_PAL_D | V4L2_STD_PAL_D1 | V4L2_STD_PAL_K},
    {0x40, nullptr, V4L2_STD_PAL_G},  // a standard without a name of its own
    {0x80, "PAL_H", V4L2_STD_PAL_H},
    {0x100, "PAL_I", V4L2_STD_PAL_I},
    {0x200, "PAL_M", V4L2_STD_PAL_M},
    {0x400, "PAL_N", V4L2_STD_PAL_N},
    {0x800, "PAL_60", V4L2_STD_PAL_60},
    {0x1000, "SECAM_B", V4L2_STD_SECAM_B},
    {0x2000, "SECAM_D", V4L2_STD_SECAM_D},
    {0x4000, "SECAM_G", V4L2_STD_SECAM_G},
    {0x8000, "SECAM_H", V4L2_STD_SECAM_H},
    {0x10000, "SECAM_K", V4L2_STD_SECAM_K},
    {0x20000, "SECAM_K1", V4L2_STD_SECAM_K1},
    {0x40000, "SECAM_L", V4L2_STD_SECAM_L},
    {0x80000, "SECAM_L1", V4L2_STD_SECAM_LC},
    {0x100000, "PAL_N_COMBO", V4L2_STD_PAL_Nc},
};

}  // namespace

// Compares whole codes, so case counts: "DVSD" and "dvsd" need a row each. A code without a row
// gives an empty string.
std::string MediaSubtypeName(uint32_t pixelFormat) {
  // Four-character codes stand for themselves; the kernel's own codes for
  // the same layouts follow them.
  static const struct {
    uint32_t code;
    const char* name;
  } kNames[] = {
      {Code("CLPL"), "CLPL"},
      {Code("YUYV"), "YUYV"},
      {Code("IYUV"), "IYUV"},
      {Code("YVU9"), "YVU9"},
      {Code("Y411"), "Y411"},
      {Code("Y41P"), "Y41P"},
      {Code("YUY2"), "YUY2"},
      {Code("YVYU"), "YVYU"},
      {Code("UYVY"), "UYVY"},
      {Code("Y211"), "Y211"},
      {Code("YV12"), "YV12"},
      {Code("CLJR"), "CLJR"},
      {Code("IF09"), "IF09"},
      {Code("CPLA"), "CPLA"},
      {Code("MJPG"), "MJPG"},
      {Code("TVMJ"), "TVMJ"},
      {Code("WAKE"), "WAKE"},
      {Code("CFCC"), "CFCC"},
      {Code("IJPG"), "IJPG"},
      {Code("Plum"), "Plum"},
      {Code("DVCS"), "DVCS"},
      {Code("DVSD"), "DVSD"},
      {Code("MDVF"), "MDVF"},
      {Code("AYUV"), "AYUV"},
      {Code("AI44"), "AI44"},
      {Code("IA44"), "IA44"},
      // The kernel's names of the same pictures.
      {Code("YU12"), "IYUV"},
      {Code("dvsd"), "DVSD"},
      {Code("PAL8"), "RGB8"},
      {Code("RGBP"), "RGB565"},
      {Code("RGBO"), "RGB555"},
      {Code("XR15"), "RGB555"},
      {Code("BGR3"), "RGB24"},
      {Code("BGR4"), "RGB32"},
      {Code("XR24"), "RGB32"},
      {Code("AR15"), "ARGB1555"},
      {Code("AR12"), "ARGB4444"},
      {Code("AR24"), "ARGB32"},
  };
  for (const auto& n : kNames)
    if (n.code == pixelFormat) return n.name;
  return {};
}

// Joins the names of the set flags with single spaces: 0x11 gives "NTSC_M PAL_B", and 0x50 only
// "PAL_B", since 0x40 has no name. Zero gives an empty string, not "None", because a flag of 0
// never passes the bit test.
std::string AnalogVideoStandardNames(uint32_t standards) {
  std::string names;
  for (const TStandard& s : kStandards)
    if (s.name && (s.flag & standards)) names += std::string(s.name) + " ";
  return platform::Trim(names);
}

// Several kernel bits can fall on one flag, so the way back is not exact: V4L2_STD_PAL_K alone
// gives 0x20, which is then named PAL_D. Kernel bits outside the table are dropped.
uint32_t AnalogVideoStandardsOf(uint64_t kernelStandards) {
  uint32_t flags = 0;
  for (const TStandard& s : kStandards)
    if (s.kernel & kernelStandards) flags |= s.flag;
  return flags;
}

// A file or a DVD directory set as the source rules the device out, even when a filter is named.
bool TIEDirectShow::HasVideoDevice() const {
  return FileInput.empty() && DVDDirectory.empty() && VideoInputFormat == "v4l2" &&
         !VideoInputFilter.empty();
}

void TIEDirectShow::ReadVideoFormats() {
  // Cleared before the check, so that without a device the list ends empty instead of keeping an
  // earlier device's formats.
  VideoFormats.clear();
  if (!HasVideoDevice()) return;
  platform::TVideoDevice device(VideoInputFilter);
  for (const platform::TVideoDeviceFormat& f : device.Formats()) {
    TIEVideoFormat v;
    // A format with an unlisted code is kept with an empty name, so the entries stay in step with
    // the device's own list.
    v.SubtypeName = MediaSubtypeName(f.PixelFormat);
    v.BitsPerSecond = f.BitsPerSecond;
    v.StandardNames = AnalogVideoStandardNames(AnalogVideoStandardsOf(f.Standards));
    v.MinOutputWidth = f.MinWidth;
    v.MinOutputHeight = f.MinHeight;
    v.MaxOutputWidth = f.MaxWidth;
    v.MaxOutputHeight = f.MaxHeight;
    v.OutputWidthStep = f.WidthStep;
    v.OutputHeightStep = f.HeightStep;
    VideoFormats.push_back(v);
  }
}

void TIEDirectShow::ReadCrossbarInputs() {
  CrossbarInputs.clear();
  if (!HasVideoDevice()) return;
  platform::TVideoDevice device(VideoInputFilter);
  // Inputs keep the device's order, and only their names are stored.
  for (const platform::TVideoDeviceInput& in : device.Inputs()) CrossbarInputs.push_back(in.Name);
}

bool TIEDirectShow::RouteTunerAudio() {
  if (!HasVideoDevice()) return false;
  platform::TVideoDevice device(VideoInputFilter);
  // The routing is asked for only when the device has a tuner; otherwise the answer is false, as
  // it is without a device.
  return device.HasTuner() && device.RouteTunerAudio();
}

}  // namespace imaging
