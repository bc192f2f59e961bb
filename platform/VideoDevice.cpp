/*
 * Questions a capture device through V4L2 ioctls and selects the sound input of its tuner. A
 * TVideoDevice holds one descriptor from construction to destruction, and its ioctls go through
 * Call to the TVideoDeviceCalls object picked when it was built. Lists are read by counting an
 * index up from 0 until the device refuses it, so a failing call ends a list rather than raising.
 * RouteTunerAudio works on the list Inputs builds and depends on its order. Results are not
 * cached: each query asks the device again.
 */
#include "platform/VideoDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

class TSystemCalls : public TVideoDeviceCalls {
 public:
  int Open(const std::string& path) override { return ::open(path.c_str(), O_RDWR | O_NONBLOCK); }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    int r;
    // A signal can interrupt the ioctl before it is done; repeating it keeps EINTR from reaching
    // callers, whose loops would take it for the end of a list.
    do r = ::ioctl(fd, request, argument);
    while (r < 0 && errno == EINTR);
    return r;
  }
  void Close(int fd) override { ::close(fd); }
};

// Null selects the system's calls. There is no lock around it, and a device keeps the reference it
// took at construction, so a change reaches only devices made afterwards.
TVideoDeviceCalls* standIn = nullptr;

// Bits a pixel of the uncompressed formats whose rate can be told.
int BitsPerPixel(uint32_t format) {
  // Averages over the whole picture: planar 4:2:0 has 8 bits of luma a pixel and two chroma planes
  // at a quarter of the size, 8 + 2 + 2 = 12. The 0 for other formats makes their rate 0 as well.
  switch (format) {
    case V4L2_PIX_FMT_GREY:
      return 8;
    case V4L2_PIX_FMT_YVU410:
      return 9;
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_Y41P:
      return 12;
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_YVYU:
    case V4L2_PIX_FMT_RGB565:
    case V4L2_PIX_FMT_RGB555:
    case V4L2_PIX_FMT_ARGB555:
    case V4L2_PIX_FMT_ARGB444:
      return 16;
    case V4L2_PIX_FMT_BGR24:
    case V4L2_PIX_FMT_RGB24:
      return 24;
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_RGB32:
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_ABGR32:
    case V4L2_PIX_FMT_AYUV32:
      return 32;
    default:
      return 0;
  }
}

}  // namespace

TVideoDeviceCalls& VideoDeviceCalls() {
  static TSystemCalls system;
  return standIn ? *standIn : system;
}

void SetVideoDeviceCalls(TVideoDeviceCalls* calls) {
  standIn = calls;
}

TVideoDevice::TVideoDevice(const std::string& path) : calls_(VideoDeviceCalls()) {
  fd_ = calls_.Open(path);
  if (fd_ < 0)
    throw EVideoDeviceError("No video capture device " + path + ": " + std::strerror(errno));
  v4l2_capability cap{};
  // device_caps describes the opened node, whereas capabilities would cover the whole physical
  // device. Only the single-planar capture bit is accepted.
  if (Call(VIDIOC_QUERYCAP, &cap) < 0 || !(cap.device_caps & V4L2_CAP_VIDEO_CAPTURE)) {
    // The destructor does not run when a constructor throws, so the descriptor has to be closed
    // here.
    calls_.Close(fd_);
    throw EVideoDeviceError(path + " is not a video capture device");
  }
}

TVideoDevice::~TVideoDevice() {
  calls_.Close(fd_);
}

int TVideoDevice::Call(unsigned long request, void* argument) {
  return calls_.Ioctl(fd_, request, argument);
}

std::vector<TVideoDeviceFormat> TVideoDevice::Formats() {
  // Stays 0 if either call fails; the same value goes into every format's entry.
  uint64_t standards = 0;
  int current = 0;
  v4l2_input input{};
  if (Call(VIDIOC_G_INPUT, &current) == 0) {
    input.index = uint32_t(current);
    if (Call(VIDIOC_ENUMINPUT, &input) == 0) standards = input.std;
  }
  std::vector<TVideoDeviceFormat> formats;
  for (uint32_t i = 0;; ++i) {
    v4l2_fmtdesc desc{};
    desc.index = i;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Call(VIDIOC_ENUM_FMT, &desc) < 0) break;
    TVideoDeviceFormat f;
    f.PixelFormat = desc.pixelformat;
    f.Compressed = desc.flags & V4L2_FMT_FLAG_COMPRESSED;
    f.Standards = standards;
    // The fastest rate of a size, as frames a second (numerator over
    // denominator); 0 when the device states none.
    auto fastest = [&](int w, int h) {
      v4l2_frmivalenum iv{};
      iv.pixel_format = desc.pixelformat;
      iv.width = uint32_t(w);
      iv.height = uint32_t(h);
      double best = 0;
      for (iv.index = 0; Call(VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0; ++iv.index) {
        // An interval is seconds a frame, so the shortest gives the highest rate: 1/30 s becomes
        // 30 / 1 = 30. For a range, min is the shortest.
        const v4l2_fract t = iv.type == V4L2_FRMIVAL_TYPE_DISCRETE ? iv.discrete : iv.stepwise.min;
        if (t.numerator > 0) best = std::max(best, double(t.denominator) / t.numerator);
        if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
      }
      return best;
    };
    auto rate = [&](TVideoDeviceFormat& g) {
      const int bits = f.Compressed ? 0 : BitsPerPixel(g.PixelFormat);
      // Starting from a double keeps the product from overflowing an int. YUYV at 640 x 480 and 30
      // frames gives 16 * 640 * 480 * 30 = 147456000; a result beyond 32 bits is held at the
      // largest value.
      const double bps = double(bits) * g.MaxWidth * g.MaxHeight * fastest(g.MaxWidth, g.MaxHeight);
      g.BitsPerSecond = bps > 4294967295.0 ? 4294967295u : uint32_t(bps);
    };
    v4l2_frmsizeenum size{};
    size.pixel_format = desc.pixelformat;
    bool any = false;
    for (size.index = 0; Call(VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
      TVideoDeviceFormat g = f;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        g.MinWidth = g.MaxWidth = int(size.discrete.width);
        g.MinHeight = g.MaxHeight = int(size.discrete.height);
      } else {
        g.MinWidth = int(size.stepwise.min_width);
        g.MaxWidth = int(size.stepwise.max_width);
        g.MinHeight = int(size.stepwise.min_height);
        g.MaxHeight = int(size.stepwise.max_height);
        // A continuous range moves by single pixels.
        g.WidthStep = int(size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? 1 : size.stepwise.step_width);
        g.HeightStep =
            int(size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? 1 : size.stepwise.step_height);
      }
      rate(g);
      formats.push_back(g);
      any = true;
      // A stepwise or continuous range is described whole by its first entry, so there is nothing
      // further to ask.
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
    }
    // A device that lists no sizes has one: the size it is set to.
    if (!any) {
      v4l2_format current{};
      current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      if (Call(VIDIOC_G_FMT, &current) == 0) {
        f.MinWidth = f.MaxWidth = int(current.fmt.pix.width);
        f.MinHeight = f.MaxHeight = int(current.fmt.pix.height);
      }
      // Needs the size set above. If G_FMT failed, the size and the rate are 0, but the format is
      // still listed.
      rate(f);
      formats.push_back(f);
    }
  }
  return formats;
}

std::vector<TVideoDeviceInput> TVideoDevice::Inputs() {
  std::vector<TVideoDeviceInput> inputs;
  for (uint32_t i = 0;; ++i) {
    v4l2_input in{};
    in.index = i;
    if (Call(VIDIOC_ENUMINPUT, &in) < 0) break;
    TVideoDeviceInput v;
    // strnlen stops at the end of the field, should a driver fill it without a terminating zero.
    v.Name.assign(reinterpret_cast<const char*>(in.name),
                  strnlen(reinterpret_cast<const char*>(in.name), sizeof in.name));
    v.Tuner = in.type == V4L2_INPUT_TYPE_TUNER;
    v.AudioSet = in.audioset;
    inputs.push_back(v);
  }
  for (uint32_t i = 0;; ++i) {
    v4l2_audio a{};
    a.index = i;
    if (Call(VIDIOC_ENUMAUDIO, &a) < 0) break;
    TVideoDeviceInput v;
    v.Name.assign(reinterpret_cast<const char*>(a.name),
                  strnlen(reinterpret_cast<const char*>(a.name), sizeof a.name));
    v.Audio = true;
    inputs.push_back(v);
  }
  return inputs;
}

bool TVideoDevice::HasTuner() {
  v4l2_tuner t{};
  t.index = 0;
  return Call(VIDIOC_G_TUNER, &t) == 0;
}

bool TVideoDevice::RouteTunerAudio() {
  // Audio entries keep the device's order in this list, so counting them gives back their V4L2
  // index. With several tuner inputs the last one's audio set wins.
  const std::vector<TVideoDeviceInput> inputs = Inputs();
  uint32_t audioSet = 0;
  bool tuner = false;
  for (const TVideoDeviceInput& in : inputs)
    if (!in.Audio && in.Tuner) {
      tuner = true;
      audioSet = in.AudioSet;
    }
  if (!tuner) return false;
  // The audio inputs are numbered from 0 in their own list.
  int last = -1, index = 0;
  for (const TVideoDeviceInput& in : inputs) {
    if (!in.Audio) continue;
    // Bit n of the set stands for audio input n: a set of 5 (bits 0 and 2) with three audio inputs
    // leaves last at 2. The limit of 32 is there because a wider shift of a 32-bit value is
    // undefined.
    if (index < 32 && (audioSet & (1u << index))) last = index;
    ++index;
  }
  if (last < 0) return false;
  v4l2_audio a{};
  a.index = uint32_t(last);
  if (Call(VIDIOC_S_AUDIO, &a) < 0)
    throw EVideoDeviceError(std::string("The tuner's sound cannot be routed: ") +
                            std::strerror(errno));
  return true;
}

}  // namespace platform
