// The work a metafile drawing does, counted as it is done against what its
// picture and its file bound: the pixels the players work out one by one,
// the edges and rows of the figures they fill (Metafile_Fill.cpp), the
// steps of the lines the painter draws, the rows of what the painter fills
// of a rectangle's box, the records played and what text costs. A record
// of a few bytes can make the painter work over the whole picture, and a
// file of many of them would take as many times the picture's time. As
// it is counted, the caller is asked now and then whether to stop: a long
// record is stopped within, not only between records. So is what sets a
// large picture up, a band of rows at a time (InBandsOfRows).
#include <algorithm>
#include <cmath>

#include "platform/Metafile_p.h"

namespace platform {

namespace {

// The rows run through InBandsOfRows on this thread.
thread_local int64_t tRowsInBands = 0;

}  // namespace

void InBandsOfRows(int width, int height, const std::function<bool(int from)>& stop,
                   const std::function<void(int from, int to)>& rows) {
  constexpr int64_t kBandBytes = int64_t{1} << 20;
  const int band = int(
      std::clamp<int64_t>(kBandBytes / (4 * int64_t(std::max(width, 1))), 1, std::max(height, 1)));
  for (int from = 0; from < height; from += band) {
    if (stop && stop(from)) throw EAbort();
    const int to = std::min(height, from + band);
    rows(from, to);
    tRowsInBands += to - from;
  }
}

}  // namespace platform

namespace platform::metafile {

namespace {

// The work counted on this thread, by both players.
thread_local int64_t tWorked = 0;

}  // namespace

int64_t RowsInBands() {
  return tRowsInBands;
}

bool TWork::Add(int64_t pixels) {
  done_ += pixels;
  tWorked += pixels;
  if (stop_ && !stopped_ && done_ - asked_ >= kHeedWork) {
    asked_ = done_;
    stopped_ = stop_();
  }
  return !stopped_ && done_ <= limit_ && done_ + text_ <= std::max(limit_, textLimit_);
}

void TWork::Refuse() const {
  if (stopped_) throw EAbort();
  throw EInvalidGraphic(kTooMuchWork);
}

bool TWork::AddText(int64_t work) {
  text_ += work;
  tWorked += work;
  return text_ <= textLimit_ && done_ + text_ <= std::max(limit_, textLimit_);
}

bool TWork::AddDecoded(int64_t pixels) {
  decoded_ += kDecodedWork * pixels;
  tWorked += kDecodedWork * pixels;
  return decoded_ <= decodedLimit_;
}

int64_t PixelsWorked() {
  return tWorked;
}

namespace {
thread_local int64_t tDrawings = 0;
}  // namespace

int64_t Drawings() {
  return tDrawings;
}
void CountDrawing() {
  ++tDrawings;
}

namespace {
thread_local bool tMarked = false, tCombined = false;
}  // namespace

void CombinesWithPicture() {
  if (tMarked) tCombined = true;
}
TMarkedDrawing::TMarkedDrawing() {
  tMarked = true;
  tCombined = false;
}
TMarkedDrawing::~TMarkedDrawing() {
  tMarked = tCombined = false;
}
bool TMarkedDrawing::Combined() {
  return tCombined;
}
bool TMarkedDrawing::Marked() {
  return tMarked;
}

int64_t CoverOf(const QRectF& box, const QRect& visible) {
  const QRectF in = box.normalized().intersected(QRectF(visible));
  if (!(in.width() > 0 && in.height() > 0)) return 0;
  const QRect pixels = in.toAlignedRect() & visible;
  return int64_t(pixels.height()) * (pixels.width() + kPaintedRowWork);
}

}  // namespace platform::metafile
