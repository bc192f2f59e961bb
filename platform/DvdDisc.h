// A DVD-Video disc, or a folder holding one's VIDEO_TS files, played through
// the disc's own navigation (its menus' first choice, its titles and chapters
// in the order the disc gives): the program stream the navigation plays, to
// be read by the media decoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/MediaFile.h"

struct dvdnav_s;

namespace platform {

class TDvdDisc {
 public:
  // Opens Path: a folder with a VIDEO_TS folder (or the VIDEO_TS folder
  // itself), an image file, or a DVD drive's device. Raises EMediaError.
  explicit TDvdDisc(const std::string& path);
  ~TDvdDisc();
  TDvdDisc(const TDvdDisc&) = delete;
  TDvdDisc& operator=(const TDvdDisc&) = delete;

  // Up to Size bytes of the stream that plays next; 0 once the navigation
  // stops. Still pictures and waits of the navigation are passed over.
  // Raises EMediaError when a block cannot be read.
  int Read(uint8_t* buffer, int size);

  // The drive the navigation plays when it is given no place of its own.
  static std::string DefaultDevice() { return "/dev/dvd"; }

 private:
  dvdnav_s* nav_ = nullptr;
  std::vector<uint8_t> block_;
  size_t at_ = 0, length_ = 0;
  bool stopped_ = false;
};

}  // namespace platform
