// A video file written through the system's media encoders and containers:
// frames of 24-bit rows (blue first, top row first) and sound of 16-bit
// interleaved samples, each encoded by the encoder chosen for it, stamped
// with its time and interleaved into the file.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MediaFile.h"

namespace platform {

struct TMediaVideoSpec {
  int Width = 0, Height = 0;
  int Rate = 25, Scale = 1;  // frames a second as Rate / Scale
  std::string Codec;         // an encoder's name; empty: uncompressed
};

struct TMediaAudioSpec {
  int SampleRate = 0, Channels = 0;
  std::string Codec;  // an encoder's name; empty: 16-bit samples as they are
};

class TMediaWriter {
 public:
  // Creates FileName in the container Format ("avi", "asf") with a video
  // stream and, when Audio is given, a sound stream. Raises EMediaError: an
  // unknown encoder or container, an encoder of the wrong kind or one the
  // container cannot hold, a file that cannot be created.
  TMediaWriter(const std::string& fileName, const std::string& format, const TMediaVideoSpec& video,
               const TMediaAudioSpec* audio);
  // Finishes the file when Finish was not called; errors are then lost.
  ~TMediaWriter();
  TMediaWriter(const TMediaWriter&) = delete;
  TMediaWriter& operator=(const TMediaWriter&) = delete;

  // A frame shown at Time (100 ns units from the start). A frame whose time
  // falls on the slot of the one before is not written. Any thread; raises
  // EMediaError.
  void WriteVideo(const uint8_t* pixels, int64_t time);
  // Count samples a channel, interleaved, starting at Time. Any thread.
  void WriteAudio(const int16_t* samples, int count, int64_t time);
  // Empties the encoders and ends the file. Raises EMediaError.
  void Finish();

  // The encoders of video and of sound the system has, by name.
  static std::vector<std::string> VideoEncoders();
  static std::vector<std::string> AudioEncoders();

 private:
  struct TState;
  std::unique_ptr<TState> s_;
  std::mutex lock_;
};

}  // namespace platform
