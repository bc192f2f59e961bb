// The memo of what a drawing's figures worked out, kept for the next
// drawing of the same file at the same size (see TFigureMemo).
//
// Its bytes are a string of things kept, each its size (four bytes), its
// kind, its key (eight bytes) and what it holds. A figure filled holds its
// box, then what it did in order, each begun by a byte whose lowest two
// bits say what: done, work, rows laid one at a time, rows laid at once
// (the rest of the byte the rows' step down from the last, 63 when it
// follows). Rows give their first column as a step from the last row's,
// their runs' count, then each run: a byte of its cover for a pixel that
// follows the last run, 255 and its length for a run wholly covered that
// follows it, or 0, its step, its length and its cover. The rows of a
// chart's small round markers, a few pixels at either end covered in part
// and a run between, take some nine bytes each.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Metafile_p.h"
#include "platform/System.h"

namespace platform::metafile {

namespace {

// What is kept: a figure filled, a thin line, a figure dropped.
enum : uint8_t { kFill = 1, kLine = 2, kDropped = 3 };
// What a figure did.
enum : uint8_t { kDone = 0, kWorked = 1, kRow = 2, kRows = 3 };
constexpr int kFarStep = 63;
// A thing kept begins with its size, kind and key.
constexpr size_t kHead = 4 + 1 + 8;
// The most bytes a number takes.
constexpr size_t kNumber = 10;

uint64_t Mixed(uint64_t h, uint64_t v) {
  h = (h ^ v) * 0x9E3779B97F4A7C15u;
  return h ^ h >> 29;
}
uint64_t BitsOf(double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Writes V at Out seven bits a byte, the lowest first, each but the last
// with its top bit set; gives the end.
uint8_t* Put(uint8_t* out, uint64_t v) {
  while (v >= 0x80) {
    *out++ = uint8_t(v | 0x80);
    v >>= 7;
  }
  *out++ = uint8_t(v);
  return out;
}
// A signed number, its sign in its lowest bit.
uint8_t* PutSigned(uint8_t* out, int64_t v) {
  return Put(out, uint64_t(v) << 1 ^ uint64_t(v >> 63));
}

}  // namespace

void TFigureMemo::Begin(QSize size) {
  at_ = 0;
  lastRow_ = lastColumn_ = 0;
  if (whole_ && size == picture_) {
    keeping_ = false;
    return;
  }
  keeping_ = true;
  whole_ = full_ = hidden_ = false;
  picture_ = size;
  end_ = 0;
  const int64_t pixels = int64_t(std::max(size.width(), 0)) * std::max(size.height(), 0);
  const auto room =
      size_t(givenRoom_ > 0 ? givenRoom_ : std::max(kRoomPerPixel * pixels, kLeastRoom));
  // Made once for its room; its pages are had only as they are written.
  // Without it nothing is kept: every figure is worked out as it comes.
  if (!bytes_ || room != room_) {
    bytes_.reset();
    bytes_.reset(new (std::nothrow) uint8_t[room]);
    room_ = bytes_ ? room : 0;
    // Written from its start on, megabytes of it for a chart: in large
    // pages that costs the system a fraction of the faults.
    AdviseLargePages(bytes_.get(), room_);
  }
}

uint64_t TFigureMemo::KeyOf(const QPainterPath& path, const QTransform& transform, bool smooth,
                            const QRect& visible) {
  uint64_t h =
      Mixed(uint64_t(path.fillRule()) << 1 | uint64_t(smooth), uint64_t(path.elementCount()));
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element& e = path.elementAt(i);
    h = Mixed(Mixed(Mixed(h, uint64_t(e.type)), BitsOf(e.x)), BitsOf(e.y));
  }
  for (const double v :
       {transform.m11(), transform.m12(), transform.m13(), transform.m21(), transform.m22(),
        transform.m23(), transform.m31(), transform.m32(), transform.m33()})
    h = Mixed(h, BitsOf(v));
  h = Mixed(h, uint64_t(uint32_t(visible.left())) << 32 | uint32_t(visible.top()));
  return Mixed(h, uint64_t(uint32_t(visible.width())) << 32 | uint32_t(visible.height()));
}

uint8_t* TFigureMemo::Make(size_t n) {
  if (full_ || dropped_) return nullptr;
  if (room_ - end_ >= n && end_ - started_ + n <= figureRoom_) return bytes_.get() + end_;
  if (room_ - end_ < n || end_ - started_ < kHead) {
    end_ = started_;
    full_ = true;
    return nullptr;
  }
  // The figure's head stays, so that the next drawing passes over it.
  bytes_[started_ + 4] = kDropped;
  dropped_ = true;
  Finish(bytes_.get() + started_ + kHead);
  return nullptr;
}

void TFigureMemo::Start(uint8_t kind, uint64_t key) {
  started_ = end_;
  dropped_ = false;
  uint8_t* out = Make(kHead);
  if (!out) return;
  out[4] = kind;
  std::memcpy(out + 5, &key, 8);
  end_ += kHead;
}

void TFigureMemo::Finish(uint8_t* end) {
  end_ = size_t(end - bytes_.get());
  const auto size = uint32_t(end_ - started_);
  std::memcpy(bytes_.get() + started_, &size, 4);
}

void TFigureMemo::KeepFill(uint64_t key, const QRect& box) {
  if (!Keeping()) return;
  Start(kFill, key);
  uint8_t* out = Make(4 * kNumber);
  if (!out) return;
  for (const int v : {box.left(), box.top(), box.width(), box.height()}) out = PutSigned(out, v);
  end_ = size_t(out - bytes_.get());
  lastRow_ = box.top();
  lastColumn_ = 0;
}

void TFigureMemo::KeepWork(int64_t work) {
  uint8_t* out = Keeping() ? Make(1 + kNumber) : nullptr;
  if (!out) return;
  *out++ = kWorked;
  end_ = size_t(PutSigned(out, work) - bytes_.get());
}

void TFigureMemo::KeepRows(int from, int to, bool single, const std::vector<TSpan>& spans) {
  // Each run takes a byte of its cover at least, two numbers and its cover
  // at most.
  uint8_t* out = Keeping() ? Make(1 + 4 * kNumber + spans.size() * (2 + 2 * kNumber)) : nullptr;
  if (!out) return;
  const int64_t step = int64_t(from) - lastRow_;
  const bool near = step >= 0 && step < kFarStep;
  *out++ = uint8_t((single ? kRow : kRows) | (near ? step : kFarStep) << 2);
  if (!near) out = PutSigned(out, step);
  if (!single) out = PutSigned(out, int64_t(to) - from);
  const int first = spans.empty() ? lastColumn_ : spans.front().x;
  out = PutSigned(out, int64_t(first) - lastColumn_);
  out = Put(out, spans.size());
  int64_t end = first;
  for (const TSpan& s : spans) {
    const int64_t gap = s.x - end;
    if (gap == 0 && s.length == 1 && s.cover != 0 && s.cover != 255) {
      *out++ = s.cover;
    } else if (gap == 0 && s.cover == 255) {
      *out++ = 255;
      out = PutSigned(out, s.length);
    } else {
      *out++ = 0;
      out = PutSigned(PutSigned(out, gap), s.length);
      *out++ = s.cover;
    }
    end = int64_t(s.x) + s.length;
  }
  end_ = size_t(out - bytes_.get());
  lastRow_ = from;
  lastColumn_ = first;
}

void TFigureMemo::KeepDone() {
  uint8_t* out = Keeping() ? Make(1) : nullptr;
  if (!out) return;
  *out++ = kDone;
  Finish(out);
}

void TFigureMemo::KeepLine(uint64_t key, int64_t work, int64_t pieces) {
  if (!Keeping()) return;
  Start(kLine, key);
  uint8_t* out = Make(2 * kNumber);
  if (!out) return;
  Finish(PutSigned(PutSigned(out, work), pieces));
}

uint64_t TFigureMemo::Get() {
  uint64_t v = 0;
  for (int shift = 0; at_ < end_ && shift < 64; shift += 7) {
    const uint8_t b = bytes_[at_++];
    v |= uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  return v;
}

bool TFigureMemo::Take(uint8_t kind, uint64_t key) {
  if (keeping_ || end_ - at_ < kHead) return false;
  uint32_t size = 0;
  uint64_t kept = 0;
  std::memcpy(&size, bytes_.get() + at_, 4);
  std::memcpy(&kept, bytes_.get() + at_ + 5, 8);
  if (bytes_[at_ + 4] != kind || kept != key) {
    at_ += size;
    return false;
  }
  at_ += kHead;
  ++taken_;
  return true;
}

bool TFigureMemo::TakeFill(uint64_t key, QRect& box) {
  if (!Take(kFill, key)) return false;
  const int left = int(GetSigned()), top = int(GetSigned());
  const int width = int(GetSigned()), height = int(GetSigned());
  box = QRect(left, top, width, height);
  lastRow_ = top;
  lastColumn_ = 0;
  return true;
}

TFigureMemo::TNext TFigureMemo::Next(int64_t& work, int& from, int& to, bool& single,
                                     std::vector<TSpan>& spans) {
  if (at_ >= end_) return TNext::kDone;
  const uint8_t head = bytes_[at_++];
  switch (head & 3) {
    case kWorked:
      work = GetSigned();
      return TNext::kWork;
    case kRow:
    case kRows:
      break;
    default:
      return TNext::kDone;
  }
  single = (head & 3) == kRow;
  const int64_t step = head >> 2 == kFarStep ? GetSigned() : head >> 2;
  from = int(lastRow_ + step);
  to = single ? from + 1 : int(from + GetSigned());
  const int first = int(lastColumn_ + GetSigned());
  const uint64_t count = Get();
  spans.resize(size_t(std::min<uint64_t>(count, end_ - at_)));
  int64_t end = first;
  for (TSpan& s : spans) {
    const uint8_t b = at_ < end_ ? bytes_[at_++] : 0;
    s = {int(end), 1, b};
    if (b == 255) {
      s.length = int(GetSigned());
    } else if (b == 0) {
      s.x = int(end + GetSigned());
      s.length = int(GetSigned());
      s.cover = at_ < end_ ? bytes_[at_++] : 0;
    }
    end = int64_t(s.x) + s.length;
  }
  lastRow_ = from;
  lastColumn_ = first;
  return TNext::kRows;
}

bool TFigureMemo::TakeLine(uint64_t key, int64_t& work, int64_t& pieces) {
  if (!Take(kLine, key)) return false;
  work = GetSigned();
  pieces = GetSigned();
  return true;
}

}  // namespace platform::metafile
