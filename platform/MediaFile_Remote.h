// The program's side of a video file read in the video helper.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/MediaFile.h"
#include "platform/Process.h"

namespace platform {

struct TMediaFile::TRemote {
  std::string fileName;
  std::function<bool()> abort;
  int64_t mostPixels = kMediaFramePixels;
  bool reduced = false;
  // Each read has a read in full's processor time (TMediaRoad).
  bool readsInFull = false;
  // Told how far the helper's opening has come; only the first opening's.
  TMediaProgress progress;
  std::vector<std::string> args;
  THelperSession helper;
  // The memory file the helper puts its frames in (kept across helpers),
  // of a frame of the road's most pixels, and its mapping here.
  int frames = -1;
  const uint8_t* view = nullptr;
  size_t viewBytes = 0;
  void OpenFrameMemory();
  ~TRemote();
  // Where the frames read on by ReadNext stand: the frame they give next,
  // -1 when unknown (a ReadFrame that failed). A helper
  // started again goes on from there.
  int64_t nextIndex = 0;
};

// The server every video's and sound's helper is forked from: started on
// the first read, never destroyed, it ends with the program.
TForkServer& VideoServer();

}  // namespace platform
