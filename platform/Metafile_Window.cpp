// The window of a placeable metafile of the older format, mapped onto its
// header's frame. The header's frame is in the metafile's own units, so
// many an inch as the header says; the records draw in those units through
// the window they set. A program that places such a metafile sets up the
// mapping for it: the window is the frame, and the picture the frame is
// drawn on is its viewport. The metafile's own window records then move or
// size that window, and its viewport records are the placing program's
// business, not the metafile's: the picture is where it is drawn. So a
// metafile that sets a window of any extent and no viewport fills its
// picture, and so does one that leaves the window alone.
//
// The interpreter does not place a metafile so: it starts from a mapping of
// its own (units at a fixed size until the records choose a mapping mode;
// a viewport of a fixed extent of its own units for the modes that map a
// window, whatever the frame). So its records are given the placing
// program's set-up first, and go without their own viewport records; what
// the frame then spans in the interpreter's units follows from the mapping
// mode in force when the drawing begins.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/Metafile_p.h"

namespace platform::metafile {

namespace {

constexpr uint16_t kSetMapMode = 0x0103;
constexpr uint16_t kSetWindowOrg = 0x020B;
constexpr uint16_t kSetWindowExt = 0x020C;
constexpr uint16_t kScaleWindowExt = 0x0410;
constexpr uint16_t kSetViewportExt = 0x020E;
constexpr uint16_t kSaveState = 0x001E;
constexpr uint16_t kRestoreState = 0x0127;

// The two mapping modes that map a window onto the viewport.
constexpr int16_t kIsotropic = 7, kAnisotropic = 8;
// The interpreter's units are points.
constexpr double kPointsPerInch = 72;

uint16_t Le16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
void Put16(std::vector<uint8_t>& out, int v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(unsigned(v) >> 8));
}
void PutRecord(std::vector<uint8_t>& out, uint16_t function, std::initializer_list<int> params) {
  Put16(out, int(3 + params.size()));
  Put16(out, 0);
  Put16(out, function);
  for (int p : params) Put16(out, p);
}

// The records that set the viewport, left for the placing program.
bool SetsViewport(uint16_t function) {
  switch (function) {
    case 0x020D:  // its origin
    case 0x020E:  // its extent
    case 0x0211:  // its origin moved
    case 0x0412:  // its extent scaled
      return true;
    default:
      return false;
  }
}

// The records that draw on the picture: those before the first of them
// set up the mapping it is drawn through.
bool Draws(uint16_t function) {
  switch (function) {
    case 0x0213:  // line
    case 0x0817:  // arc
    case 0x0830:  // chord
    case 0x0418:  // ellipse
    case 0x0548:  // flood fills
    case 0x0419:
    case 0x081A:  // pie
    case 0x0324:  // polygon
    case 0x0325:  // polyline
    case 0x0538:  // polygon set
    case 0x041B:  // rectangle
    case 0x061C:  // rounded rectangle
    case 0x041F:  // pixel
    case 0x0521:  // text
    case 0x0A32:
    case 0x062F:
    case 0x061D:  // pattern fill
    case 0x0922:  // block transfers and bitmaps
    case 0x0940:
    case 0x0B23:
    case 0x0B41:
    case 0x0F43:
    case 0x0D33:
    case 0x0228:  // regions filled, framed, painted, inverted
    case 0x0429:
    case 0x012B:
    case 0x012A:
      return true;
    default:
      return false;
  }
}

// The interpreter's units (points) for each of the metafile's units under
// Mode, for the modes of units of a fixed size; under a mode it does not
// know, it keeps the header's units.
double PointsPerUnit(int16_t mode, unsigned inch) {
  switch (mode) {
    case 1:  // the device's units, which it takes as points
      return 1;
    case 2:  // tenths of a millimetre
      return kPointsPerInch / 254;
    case 3:  // hundredths
      return kPointsPerInch / 2540;
    case 4:  // hundredths of an inch
      return kPointsPerInch / 100;
    case 5:  // thousandths
      return kPointsPerInch / 1000;
    case 6:  // twentieths of a point
      return 1.0 / 20;
    default:
      return kPointsPerInch / inch;
  }
}

}  // namespace

TDeviceFrame PlaceWindowOnFrame(std::vector<uint8_t>& bytes, const std::function<bool()>& stop) {
  const auto s16 = [&](size_t at) { return int(int16_t(Le16(bytes.data() + at))); };
  const int left = std::min(s16(6), s16(10)), top = std::min(s16(8), s16(12));
  const int wide = std::abs(s16(10) - s16(6)), high = std::abs(s16(12) - s16(8));
  const unsigned inch = Le16(bytes.data() + 14);
  // An empty frame or one of no size is refused where it is drawn.
  if (wide == 0 || high == 0 || inch == 0) return {};
  constexpr size_t kHeader = 22 + 18;
  // The placing program's set-up: a window of the frame, mapped onto the
  // picture. The interpreter's viewport is of the frame's size too, so that
  // its units are the metafile's, the same across as down: the widths of
  // its lines and the heights of its text are in its units as it gives
  // them, whichever way they run. The extents are words with a sign: a
  // frame wider than they hold is set at a half or a third of its size, the
  // window scaled back (a unit or two more, which no picture shows).
  const int parts = (std::max(wide, high) + 32766) / 32767;
  const int viewWide = (wide + parts - 1) / parts, viewHigh = (high + parts - 1) / parts;
  std::vector<uint8_t> setUp;
  PutRecord(setUp, kSetMapMode, {kAnisotropic});
  PutRecord(setUp, kSetWindowOrg, {top, left});
  PutRecord(setUp, kSetWindowExt, {viewHigh, viewWide});
  if (parts > 1) PutRecord(setUp, kScaleWindowExt, {1, parts, 1, parts});
  PutRecord(setUp, kSetViewportExt, {viewHigh, viewWide});
  const uint32_t largest = std::max<uint32_t>(Le32(bytes.data() + 22 + 12), parts > 1 ? 7 : 5);
  // The records are moved up over the viewport records left out, in place:
  // a file may hold tens of megabytes. The mapping mode the drawing begins
  // in follows the states saved and restored before it.
  int16_t mode = kAnisotropic;
  bool drawn = false;
  std::vector<int16_t> saved;
  int64_t walked = 0;
  size_t at = kHeader, kept = kHeader;
  for (;;) {
    if (stop && (++walked & 4095) == 0 && stop()) throw EAbort();
    const uint32_t words = Le32(bytes.data() + at);
    const uint16_t function = Le16(bytes.data() + at + 4);
    const uint8_t* params = bytes.data() + at + 6;
    const size_t length = size_t(words) * 2 - 6;
    const size_t next = at + size_t(words) * 2;
    if (function == 0 && words == 3) break;
    drawn = drawn || Draws(function);
    if (!drawn) {
      if (function == kSetMapMode && length >= 2) mode = int16_t(Le16(params));
      if (function == kSaveState) saved.push_back(mode);
      if (function == kRestoreState && length >= 2) {
        const int64_t held = SavedAfterRestore(int64_t(saved.size()), int16_t(Le16(params)));
        if (held >= 0) {
          mode = saved[size_t(held)];
          saved.resize(size_t(held));
        }
      }
    }
    if (!SetsViewport(function)) {
      if (kept != at) std::memmove(bytes.data() + kept, bytes.data() + at, next - at);
      kept += next - at;
    }
    at = next;
  }
  if (kept != at) {
    std::memmove(bytes.data() + kept, bytes.data() + at, bytes.size() - at);
    bytes.resize(bytes.size() - (at - kept));
  }
  bytes.insert(bytes.begin() + kHeader, setUp.begin(), setUp.end());
  // The header's size in words and its largest record.
  uint8_t* h = bytes.data() + 22;
  const uint32_t size = uint32_t((bytes.size() - 22) / 2);
  for (int i = 0; i < 4; ++i) {
    h[6 + i] = uint8_t(size >> (8 * i));
    h[12 + i] = uint8_t(largest >> (8 * i));
  }
  // Under the modes that map a window, the window the drawing goes through
  // spans the interpreter's viewport, however the records move or size it;
  // under the others its units are of a fixed size, from its origin on.
  if (mode == kIsotropic || mode == kAnisotropic) return {0, 0, float(viewWide), float(viewHigh)};
  const double points = PointsPerUnit(mode, inch);
  return {0, 0, float(wide * points), float(high * points)};
}

}  // namespace platform::metafile
