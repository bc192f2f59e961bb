// A DVD-Video disc, or a folder holding one's VIDEO_TS files, played through
// the disc's own navigation (its menus' first choice, its titles and chapters
// in the order the disc gives): the program stream the navigation plays, to
// be read by the media decoders.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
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

  // The length of what the navigation plays (its program chain, as a
  // title), in 100 ns units; 0 until the navigation has reached one.
  int64_t Length() const { return titleLength_.load(); }
  // Where a picture or a sound of the stream lies in what plays, in 100 ns
  // from its start, by its time stamp in the stream (100 ns): placed by the
  // navigation pack of the stretch that holds it, among those handed over
  // since the last Seek. Stamps must come in their order of play; a stamp
  // before the stretches still known is placed by the first of them.
  int64_t TimeOf(int64_t stamp);
  // Plays on from Time (100 ns from the start of what plays): Read then
  // hands over the stream from the navigation pack at or before it. Raises
  // EMediaError in a menu, or when the navigation refuses the time.
  void Seek(int64_t time);

  // The drive the navigation plays when it is given no place of its own.
  static std::string DefaultDevice() { return "/dev/dvd"; }

 private:
  // One event of the navigation; a block of the stream is kept for Read.
  int32_t NextEvent();

  // A stretch of the stream between two navigation packs: its first and
  // end time stamps and its start in what plays, all in 100 ns.
  struct TStretch {
    int64_t start, end, time;
  };

  dvdnav_s* nav_ = nullptr;
  std::vector<uint8_t> block_;
  size_t at_ = 0, length_ = 0;
  bool stopped_ = false;
  // Read by the owner while the navigation plays on another thread.
  std::atomic<int64_t> titleLength_{0};
  // The title of the last cell played; 0 for a menu.
  int32_t lastTitle_ = 0;
  std::deque<TStretch> stretches_;
};

}  // namespace platform
