// Sound through the system's media libraries: the sound stream of a media
// file or a sound capture input read as 16-bit interleaved samples, and the
// system's sound output they are played on.
#pragma once

#include <cstdint>
#include <functional>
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
  //
  // A file's sound is read in the video helper, a process of its own
  // started for it, as TMediaFile reads a file's frames on a road in full:
  // its processor time and memory are limited (the opening and each read
  // to the video's bounds of time, the memory to what a file of its size
  // and its sound may cost), and past them EMediaError says why. Abort
  // (when given) is asked every MediaAbortPollMs while the helper works:
  // once it answers true the helper is killed and the opening or
  // ReadNext raises EAbort; the next ReadNext starts none again (it
  // raises EAbort too). A file is refused as its video's opening refuses
  // it (a file that names others, a picture, text). Only the helper
  // itself and tests read a file's sound here (MediaFilesReadHere).
  TMediaSound(const std::string& source, const std::string& inputFormat,
              std::function<bool()> abort = {});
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
  // ReadNext gives from the first piece of sound that ends past Until (100
  // ns from the stream's start): what comes before is decoded and passed
  // over where the sound is read (a file's, in its helper, where it need
  // not cross to this process).
  void PassOver(int64_t until);
  // Ends the reading: a file's helper is ended at once, and ReadNext gives
  // no more (the rate, the channels and the start still tell).
  void EndReading();

 private:
  void Open(const std::string& source, const std::string& inputFormat);
  struct TState;
  std::unique_ptr<TState> s_;
  // A file's sound read in the video helper: the session with it.
  struct TRemote;
  std::unique_ptr<TRemote> remote_;
  void OpenRemote(const std::string& fileName, std::function<bool()> abort);
  bool ReadRemote(std::vector<int16_t>& samples, int64_t& time);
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
