// The program's side of a file's sound read in the video helper.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/MediaFile_Helper.h"
#include "platform/MediaSound.h"
#include "platform/Process.h"

namespace platform {

struct TMediaSound::TRemote {
  std::function<bool()> abort;
  THelperSession helper;
  int sampleRate = 0, channels = 0;
  int64_t startTime = 0;
  // A request for the next sound is with the helper.
  bool asked = false;
  // The helper said the sound ended, or failed; or it was killed at an
  // abort.
  bool ended = false, stopped = false;
  // PassOver's time, and where the last sound received ends (100 ns).
  int64_t from = INT64_MIN, lastEnd = 0;

  // The helper's answer and what follows it: Text, and the samples into
  // Samples. Raises EAbort at an abort (the helper killed), EMediaError
  // when the helper ends without answering or answers what it may not.
  void Receive(media::TSoundAnswer& a, std::string& text, std::vector<int16_t>& samples);
  // Asks for the next sound: the next that ends past From when given,
  // passing over at most kSoundPassStep of it in one request.
  void Ask();
  // Ends the helper for good after what it said.
  [[noreturn]] void Fail(const std::string& words);
};

}  // namespace platform
