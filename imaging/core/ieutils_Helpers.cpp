/*
 * Provides free functions that query system memory, compute angles and fitted sizes, encode bytes
 * as text or runs, and forward calls to the video drawing service. The angle functions build on
 * each other: cosines go through ArcCosine to ArcTangent2, and VertexAngle asks PointTurn which
 * side it is on. The encoders write to memory the caller has sized with the matching bound
 * function and do not check the room themselves. The total memory size is the one value kept
 * between calls.
 */
#include "imaging/core/ieutils_Helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "platform/Classes.h"

namespace imaging {

// ---- System ----

namespace {

// The key must include its colon, as it is matched against the start of each line and the number
// is read right after it. The file counts in kB, so 2048 returns 2097152. A missing key or
// unreadable number gives 0.
int64_t ReadMemInfo(const char* key) {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  const size_t keyLen = std::strlen(key);
  char line[256];
  int64_t kb = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, key, keyLen) == 0) {
      long long v = 0;
      if (std::sscanf(line + keyLen, "%lld", &v) == 1 && v > 0) kb = v;
      break;
    }
  }
  std::fclose(f);
  return kb * 1024;
}

}  // namespace

int64_t GetPhysicalMemory(bool available) {
  // The available amount changes all the time and is read anew on each call. The total is kept
  // from the first call, even if that read failed and gave 0.
  if (available) return ReadMemInfo("MemAvailable:");
  // Read once: every bitmap made asks for it, thumbnails by the thousand.
  static const int64_t total = ReadMemInfo("MemTotal:");
  return total;
}

uint8_t LogFontToFontStyles(const TLogFont* logFont) {
  if (!logFont) return 0;
  uint8_t styles = 0;
  if (logFont->lfWeight >= 700) styles |= platform::fsBold;
  if (logFont->lfItalic) styles |= platform::fsItalic;
  if (logFont->lfUnderline) styles |= platform::fsUnderline;
  if (logFont->lfStrikeOut) styles |= platform::fsStrikeOut;
  return styles;
}

// Both pointers must lead to 16 readable bytes.
bool SameGUID(const void* a, const void* b) {
  return std::memcmp(a, b, 16) == 0;
}

// ---- Geometry ----

platform::TRect& ExtendBoundsToPoint(platform::TRect& box, int x, int y) {
  // Right and Bottom take the point itself, not one past it. Start from a box around a first
  // point: an all-zero box would keep the origin in the result.
  box.Left = std::min(box.Left, x);
  box.Top = std::min(box.Top, y);
  box.Right = std::max(box.Right, x);
  box.Bottom = std::max(box.Bottom, y);
  return box;
}

// Takes x first, the reverse of std::atan2.
double ArcTangent2(double x, double y) {
  return std::atan2(y, x);
}

double ArcCosine(double v) {
  if (v == 1.0 || v == -1.0) return v == 1.0 ? 0.0 : std::numbers::pi;
  // v is the cosine and the root is the sine, so v must lie in -1..1; beyond that the root is not
  // a number.
  return ArcTangent2(v, std::sqrt(1.0 - v * v));
}

double AngleBetweenSegments(int x1, int y1, int x2, int y2, int x3, int y3) {
  // Both vectors follow the path 1-2-3, so going straight on gives 0 and the right-angled path
  // (0,0), (10,0), (10,10) gives pi/2.
  const double ax = x2 - x1, ay = y2 - y1, bx = x3 - x2, by = y3 - y2;
  const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  if (la == 0 || lb == 0) return 0;
  const double c = (ax * bx + ay * by) / (la * lb);
  if (c < -1 || c > 1) return 0;
  return ArcCosine(c);
}

double LineAngle(int x1, int y1, int x2, int y2) {
  constexpr double pi = std::numbers::pi;
  // Vertical and horizontal lines get exact values; equal points give 0.
  if (x1 == x2) {
    if (y2 < y1) return pi / 2;
    if (y2 > y1) return 3 * pi / 2;
    return 0;
  }
  if (y1 == y2) return x2 < x1 ? pi : 0;
  // Screen y grows downward: flip it to get the usual counter-clockwise angle.
  double a = std::atan2(static_cast<double>(y1 - y2), static_cast<double>(x2 - x1));
  if (a < 0) a += 2 * pi;
  return a;
}

int PointTurn(int x1, int y1, int x2, int y2, int x3, int y3) {
  const int64_t dx1 = x2 - x1, dy1 = y2 - y1, dx2 = x3 - x1, dy2 = y3 - y1;
  // The sign of the cross product tells the side: (0,0), (10,0), (10,10) gives 100 > 0, so 1, a
  // clockwise turn on the screen.
  if (dx1 * dy2 > dy1 * dx2) return 1;
  if (dx1 * dy2 < dy1 * dx2) return -1;
  // The three points are in line here: -1 when point 3 lies behind point 1, 1 when it lies beyond
  // point 2, and 0 when it is between them.
  if (dx1 * dx2 < 0 || dy1 * dy2 < 0) return -1;
  if (dx1 * dx1 + dy1 * dy1 < dx2 * dx2 + dy2 * dy2) return 1;
  return 0;
}

double VertexAngle(int x1, int y1, int x2, int y2, int x3, int y3) {
  auto len = [](double dx, double dy) {
    const double l = std::hypot(dx, dy);
    return l == 0 ? 1.0 : l;
  };
  const double a = len(x2 - x3, y2 - y3), c = len(x1 - x2, y1 - y2), b = len(x1 - x3, y1 - y3);
  // Law of cosines for the angle at point 2. Lengths of zero were replaced by 1 to keep the
  // divisor nonzero, and the clamp absorbs rounding that ArcCosine could not take.
  const double v = std::clamp((a * a + c * c - b * b) / (2 * a * c), -1.0, 1.0);
  double angle = ArcCosine(v);
  // A turn of -1 selects the reflex angle: (0,10), (0,0), (10,0) gives pi/2, and the same points
  // in reverse 3*pi/2.
  if (PointTurn(x1, y1, x2, y2, x3, y3) == -1) angle = 2 * std::numbers::pi - angle;
  return angle;
}

void FitSizeKeepingAspect(int width, int height, int boxWidth, int boxHeight, int& newWidth,
                          int& newHeight) {
  // The outputs stay as they were, so the caller should set them beforehand.
  if (width == 0 || height == 0) return;
  // The tighter side decides: 400 x 200 in a box of 100 x 100 gives 0.25 and so 100 x 50. Smaller
  // pictures are enlarged.
  const double f =
      std::min(static_cast<double>(boxHeight) / height, static_cast<double>(boxWidth) / width);
  newWidth = std::max(1, static_cast<int>(width * f));
  newHeight = std::max(1, static_cast<int>(height * f));
}

// ---- Encoders ----

int ASCII85EncodeGroup(const uint8_t*& source, int count, char*& dest) {
  uint32_t v = 0;
  // The bytes form a big-endian number, with zeros in place of those a short group lacks.
  for (int i = 0; i < 4; ++i) v = (v << 8) | (i < count ? source[i] : 0);
  source += count;
  // Only a full group may shrink to one character; a short group of zeros must keep its length
  // readable.
  if (count == 4 && v == 0) {
    *dest++ = 'z';
    return 1;
  }
  char digits[5];
  for (int i = 4; i >= 0; --i) {
    digits[i] = static_cast<char>(v % 85 + 33);
    v /= 85;
  }
  // Count bytes need Count + 1 digits: the single byte 65 is written as "5l".
  for (int i = 0; i <= count; ++i) *dest++ = digits[i];
  return count + 1;
}

int64_t ASCII85BufferBound(int64_t length) {
  const int64_t chars = (length + 3) / 4 * 5;
  // Room for two characters per line break and the four closing ones; 4 bytes give 5 + 2 + 4 = 11.
  return chars + (chars / 75 + 1) * 2 + 4;
}

int64_t ASCII85EncodeBuffer(const uint8_t*& source, int64_t length, char*& dest, int64_t& total) {
  int64_t written = 0;
  int lineChars = 0;
  while (length > 0) {
    // Only the final group may be short, and each call writes the end marker, so pass the whole
    // data in one call.
    const int n = static_cast<int>(std::min<int64_t>(length, 4));
    const int c = ASCII85EncodeGroup(source, n, dest);
    length -= n;
    // Total grows by the digits alone, while the result also counts line breaks and the end
    // marker.
    total += c;
    written += c;
    lineChars += c;
    if (lineChars > 74) {
      *dest++ = '\r';
      *dest++ = '\n';
      written += 2;
      lineChars = 0;
    }
  }
  const char tail[] = {'~', '>', '\r', '\n'};
  std::memcpy(dest, tail, 4);
  dest += 4;
  return written + 4;
}

int64_t RunLengthBound(int64_t length) {
  // A literal run costs one byte more than its bytes, and one ends before
  // every pair, so one byte then a pair, over and over, grows by a third.
  return length + (length + 2) / 3 + 1;
}

// Runs of 2 to 128 become 255 down to 129 and literals of 1 to 128 become 0 to 127, which leaves
// 128 free as the end mark. The bytes 5 5 5 7 become 254 5 0 7 128.
int64_t RunLengthEncode(const uint8_t* source, int64_t length, uint8_t* dest) {
  uint8_t* out = dest;
  int64_t i = 0;
  while (i < length) {
    if (i + 1 < length && source[i + 1] == source[i]) {
      int64_t run = 2;
      while (run < 128 && i + run < length && source[i + run] == source[i]) ++run;
      *out++ = static_cast<uint8_t>(257 - run);
      *out++ = source[i];
      i += run;
    } else {
      // A literal run stops before the first byte of a following pair.
      int64_t n = 1;
      // The length is tested before the byte after next is read, so the last byte joins the
      // literal without reading past the end.
      while (n < 128 && i + n < length &&
             !(i + n + 1 < length && source[i + n + 1] == source[i + n]))
        ++n;
      *out++ = static_cast<uint8_t>(n - 1);
      std::memcpy(out, source + i, static_cast<size_t>(n));
      out += n;
      i += n;
    }
  }
  *out++ = 128;
  return out - dest;
}

void WriteLineCRLF(platform::TStream& stream, const std::string& text) {
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  stream.WriteBuffer("\r\n", 2);
}

// ---- Video drawing service ----

platform::HDRAWDIB DrawDibOpenProc() {
  // The other three calls take this handle; the caller keeps it until DrawDibCloseProc.
  return platform::DrawDibOpen();
}

bool DrawDibCloseProc(platform::HDRAWDIB handle) {
  return platform::DrawDibClose(handle);
}

uint32_t DrawDibRealizeProc(platform::HDRAWDIB handle, platform::TCanvas& canvas, bool background) {
  return platform::DrawDibRealize(handle, canvas, background);
}

bool DrawDibDrawProc(platform::HDRAWDIB handle, platform::TCanvas& canvas, int destX, int destY,
                     int destWidth, int destHeight, const platform::TBitmapInfoHeader* header,
                     const void* bits, int srcX, int srcY, int srcWidth, int srcHeight,
                     uint32_t flags) {
  return platform::DrawDibDraw(handle, canvas, destX, destY, destWidth, destHeight, header, bits,
                               srcX, srcY, srcWidth, srcHeight, flags);
}

}  // namespace imaging
