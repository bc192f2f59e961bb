#include "platform/DvdDisc.h"

#include <algorithm>
#include <cstring>

#include <dvdnav/dvdnav.h>

namespace platform {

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
    int32_t event = 0, length = 0;
    if (dvdnav_get_next_block(nav_, block_.data(), &event, &length) != DVDNAV_STATUS_OK)
      throw EMediaError(std::string("The DVD cannot be read: ") + dvdnav_err_to_string(nav_));
    switch (event) {
      case DVDNAV_BLOCK_OK:
        at_ = 0;
        length_ = size_t(std::clamp<int32_t>(length, 0, int32_t(block_.size())));
        break;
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
  }
  return given;
}

}  // namespace platform
