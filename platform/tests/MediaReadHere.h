// Video files read in the test's own process while it lives, as the video
// helper reads them: for tests that act inside the decoding (its hook, its
// clock, the reads it makes of the file).
#pragma once

#include "platform/MediaFile.h"

namespace platform::testing {

class TMediaReadHere {
 public:
  TMediaReadHere() : kept_(platform::MediaFilesReadHere) { platform::MediaFilesReadHere = true; }
  ~TMediaReadHere() { platform::MediaFilesReadHere = kept_; }
  TMediaReadHere(const TMediaReadHere&) = delete;
  TMediaReadHere& operator=(const TMediaReadHere&) = delete;

 private:
  bool kept_;
};

}  // namespace platform::testing
