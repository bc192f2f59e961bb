// Sound through the system's media libraries: the sound stream of a media
// file or a sound capture input read as 16-bit interleaved samples, and the
// system's sound output they are played on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/MediaFile.h"

namespace platform {

class TMediaSound {
 public:
  // The first sound stream of a media file (InputFormat empty) or of an
  // input of that kind: "alsa" or "pulse" with a capture device such as
  // "default", "lavfi" with a graph of generated sound. Raises EMediaError,
  // for a missing device or a file without sound too.
  TMediaSound(const std::string& source, const std::string& inputFormat);
  // The sound of a stream handed over by Read, in the container InputFormat
  // names (as TMediaFile reads one).
  TMediaSound(TMediaFile::TReadFunction read, const std::string& inputFormat);
  ~TMediaSound();
  TMediaSound(const TMediaSound&) = delete;
  TMediaSound& operator=(const TMediaSound&) = delete;

  int SampleRate() const;
  int Channels() const;  // 1 or 2: more are mixed down to two
  // The next samples (Samples.size() / Channels a channel) and the time of
  // the first from the stream's start, in 100 ns units. False at the end.
  // Raises EMediaError.
  bool ReadNext(std::vector<int16_t>& samples, int64_t& time);
  // The time stamp of the stream's first sound, in 100 ns units: ReadNext's
  // times count from it.
  int64_t StartTime() const;

 private:
  void Open(const std::string& source, const std::string& inputFormat);
  struct TState;
  std::unique_ptr<TState> s_;
};

// Where played sound goes: the system's sound output, or, for tests, a
// stand-in output of another kind (such as "wav" with a file name).
class TSoundOutput {
 public:
  // Opens the output for 16-bit sound of that rate and channel count.
  // Raises EMediaError when the system has no sound output.
  TSoundOutput(int sampleRate, int channels);
  ~TSoundOutput();
  TSoundOutput(const TSoundOutput&) = delete;
  TSoundOutput& operator=(const TSoundOutput&) = delete;
  // Blocks while the output is full, as a sound device does.
  void Write(const int16_t* samples, int count);

  // The output kind and device used from now on; empty kind: the system's
  // own ("pulse", else "alsa" "default").
  static void SetDevice(const std::string& kind, const std::string& device);

 private:
  struct TState;
  std::unique_ptr<TState> s_;
};

}  // namespace platform
