#include "platform/DvdDisc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <dvdnav/dvdnav.h>

namespace platform {

namespace {

// The navigation counts time in ticks of 90 kHz.
int64_t FromTicks(int64_t ticks) {
  return ticks * 1000 / 9;
}
int64_t ToTicks(int64_t time) {
  return time * 9 / 1000;
}

// The decoders read a few stretches ahead of what they show; older ones are
// let go past this count.
constexpr size_t kStretchesKept = 256;
// Searches asked earlier when the navigation lands past the time wanted.
constexpr int kSearchTries = 8;

}  // namespace

TDvdDisc::TDvdDisc(const std::string& path) : block_(DVD_VIDEO_LB_LEN) {
  if (dvdnav_open(&nav_, path.c_str()) != DVDNAV_STATUS_OK) {
    nav_ = nullptr;
    throw EMediaError("No DVD at " + path);
  }
  // Blocks come one by one as the navigation plays them; what it reads
  // ahead of them is its own business.
  dvdnav_set_readahead_flag(nav_, 1);
  dvdnav_set_PGC_positioning_flag(nav_, 1);
}

TDvdDisc::~TDvdDisc() {
  if (nav_) dvdnav_close(nav_);
}

int32_t TDvdDisc::NextEvent() {
  int32_t event = 0, length = 0;
  if (dvdnav_get_next_block(nav_, block_.data(), &event, &length) != DVDNAV_STATUS_OK)
    throw EMediaError(std::string("The DVD cannot be read: ") + dvdnav_err_to_string(nav_));
  switch (event) {
    case DVDNAV_BLOCK_OK:
      at_ = 0;
      length_ = size_t(std::clamp<int32_t>(length, 0, int32_t(block_.size())));
      break;
    case DVDNAV_NAV_PACKET:
      if (const pci_t* pci = dvdnav_get_current_nav_pci(nav_)) {
        stretches_.push_back({FromTicks(pci->pci_gi.vobu_s_ptm), FromTicks(pci->pci_gi.vobu_e_ptm),
                              FromTicks(dvdnav_get_current_time(nav_))});
        if (stretches_.size() > kStretchesKept) stretches_.pop_front();
      }
      break;
    case DVDNAV_CELL_CHANGE: {
      dvdnav_cell_change_event_t cell;
      std::memcpy(&cell, block_.data(), sizeof cell);
      titleLength_ = std::max<int64_t>(FromTicks(cell.pgc_length), 0);
      int32_t title = 0, part = 0;
      if (dvdnav_current_title_info(nav_, &title, &part) == DVDNAV_STATUS_OK) lastTitle_ = title;
      break;
    }
    case DVDNAV_STILL_FRAME:
      dvdnav_still_skip(nav_);
      break;
    case DVDNAV_WAIT:
      dvdnav_wait_skip(nav_);
      break;
    case DVDNAV_STOP:
      stopped_ = true;
      break;
    default:
      break;
  }
  return event;
}

int TDvdDisc::Read(uint8_t* buffer, int size) {
  int given = 0;
  while (given < size && !stopped_) {
    if (at_ < length_) {
      const size_t n = std::min(length_ - at_, size_t(size - given));
      std::memcpy(buffer + given, block_.data() + at_, n);
      at_ += n;
      given += int(n);
      continue;
    }
    NextEvent();
  }
  return given;
}

int64_t TDvdDisc::TimeOf(int64_t stamp) {
  if (stretches_.empty()) return 0;
  for (size_t i = 0; i < stretches_.size(); ++i) {
    const TStretch& s = stretches_[i];
    if (stamp >= s.start && stamp < s.end) {
      // What plays later lies in this stretch or after it.
      stretches_.erase(stretches_.begin(), stretches_.begin() + ptrdiff_t(i));
      return s.time + stamp - s.start;
    }
  }
  // A stamp in no stretch (past the last one's end, or before the first):
  // placed by the last stretch that begins before it.
  const TStretch* by = &stretches_.front();
  for (const TStretch& s : stretches_)
    if (s.start <= stamp) by = &s;
  return std::max<int64_t>(by->time + stamp - by->start, 0);
}

void TDvdDisc::Seek(int64_t time) {
  // A navigation that stopped after a title (as the decoders may have read a
  // short disc through, or near its end) plays that title again.
  bool replayed = false;
  const auto replay = [&] {
    if (lastTitle_ <= 0) throw EMediaError("The DVD has stopped outside its titles");
    if (dvdnav_title_play(nav_, lastTitle_) != DVDNAV_STATUS_OK)
      throw EMediaError(std::string("The DVD cannot be played again: ") +
                        dvdnav_err_to_string(nav_));
    stopped_ = false;
    replayed = true;
    // The title is searched in only once its first navigation pack came.
    while (!stopped_ && NextEvent() != DVDNAV_NAV_PACKET) {
    }
    if (stopped_) throw EMediaError("The DVD's title plays nothing");
  };
  if (stopped_) replay();
  int32_t title = 0, part = 0;
  if (dvdnav_current_title_info(nav_, &title, &part) != DVDNAV_STATUS_OK || title <= 0)
    throw EMediaError("A DVD is positioned in its titles, not in its menus");
  const int64_t wanted = ToTicks(std::max<int64_t>(time, 0));
  int64_t ask = wanted;
  for (int tries = 1;; ++tries) {
    if (dvdnav_time_search(nav_, uint64_t(ask)) != DVDNAV_STATUS_OK)
      throw EMediaError(std::string("The DVD cannot be positioned: ") + dvdnav_err_to_string(nav_));
    at_ = length_ = 0;
    stretches_.clear();
    // The first navigation pack tells where the search landed.
    int32_t event = DVDNAV_NOP;
    while (!stopped_ && event != DVDNAV_NAV_PACKET && event != DVDNAV_BLOCK_OK) event = NextEvent();
    if (stopped_) {
      if (replayed) throw EMediaError("The DVD's title has no such time");
      replay();
      continue;
    }
    const int64_t landed = stretches_.empty() ? 0 : ToTicks(stretches_.back().time);
    if (landed <= wanted || ask == 0 || tries >= kSearchTries) return;
    // The search interpolates and can land past the time asked for: it is
    // asked again that much earlier and half a second more.
    ask = std::max<int64_t>(ask - (landed - wanted) - 45000, 0);
  }
}

}  // namespace platform
