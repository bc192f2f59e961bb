// A video capture device's own description through the kernel's video
// interface: its capture formats with their frame sizes, its inputs (the
// crossbar of a capture card) and its tuner's audio routing. The kernel's
// calls go through a replaceable layer, so that a stand-in device can take
// the place of hardware this machine lacks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/SysUtils.h"

namespace platform {

// The device cannot be opened or does not answer as a video device.
class EVideoDeviceError : public Exception {
  using Exception::Exception;
};

// The kernel's calls on a video device. Return values and errno as the
// system's open, ioctl and close give them.
class TVideoDeviceCalls {
 public:
  virtual ~TVideoDeviceCalls() = default;
  virtual int Open(const std::string& path) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual void Close(int fd) = 0;
};

// The system's own calls, unless a stand-in was set (null sets the system's
// again). The stand-in must outlive its use.
TVideoDeviceCalls& VideoDeviceCalls();
void SetVideoDeviceCalls(TVideoDeviceCalls* calls);

// One pixel format of the device with the frame sizes it offers: a fixed
// size gives the same minimum and maximum and steps of 0.
struct TVideoDeviceFormat {
  uint32_t PixelFormat = 0;  // the kernel's four-character code
  bool Compressed = false;
  int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
  int WidthStep = 0, HeightStep = 0;
  // Bits a second at the largest size and its fastest rate, for formats of
  // a known bits per pixel; 0 otherwise.
  uint32_t BitsPerSecond = 0;
  uint64_t Standards = 0;  // the current input's analogue standards (kernel bits)
};

struct TVideoDeviceInput {
  std::string Name;
  bool Audio = false;     // an audio input; else a video input
  bool Tuner = false;     // fed by the tuner
  uint32_t AudioSet = 0;  // for a video input: the audio inputs it can have
};

class TVideoDevice {
 public:
  // Opens the device; raises EVideoDeviceError.
  explicit TVideoDevice(const std::string& path);
  ~TVideoDevice();
  TVideoDevice(const TVideoDevice&) = delete;
  TVideoDevice& operator=(const TVideoDevice&) = delete;

  // One entry a pixel format and discrete frame size, or one a pixel format
  // with a stepwise range, in the device's order.
  std::vector<TVideoDeviceFormat> Formats();
  // The video inputs, then the audio inputs.
  std::vector<TVideoDeviceInput> Inputs();
  bool HasTuner();
  // Routes the tuner's sound to the device's audio output: the last audio
  // input of the last tuner input is selected. False when there is no
  // tuner input or it has no audio input; raises when the device refuses.
  bool RouteTunerAudio();

 private:
  int Call(unsigned long request, void* argument);
  int fd_ = -1;
  TVideoDeviceCalls& calls_;
};

}  // namespace platform
