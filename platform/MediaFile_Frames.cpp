#include "platform/MediaFile_Frames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/MediaFile_Libraries.h"

namespace platform::media {

namespace {

int Sign(int32_t v) {
  return (v > 0) - (v < 0);
}

// The display matrix side data of the stream: nine 32-bit numbers, null
// when it states none.
const int32_t* DisplayMatrixOf(const AVStream& stream) {
#if LIBAVFORMAT_VERSION_MAJOR < 61
  for (int i = 0; i < stream.nb_side_data; ++i) {
    const AVPacketSideData& d = stream.side_data[i];
    if (d.type == AV_PKT_DATA_DISPLAYMATRIX && d.size >= 9 * sizeof(int32_t))
      return reinterpret_cast<const int32_t*>(d.data);
  }
#else
  const AVCodecParameters& par = *stream.codecpar;
  for (int i = 0; i < par.nb_coded_side_data; ++i) {
    const AVPacketSideData& d = par.coded_side_data[i];
    if (d.type == AV_PKT_DATA_DISPLAYMATRIX && d.size >= 9 * sizeof(int32_t))
      return reinterpret_cast<const int32_t*>(d.data);
  }
#endif
  return nullptr;
}

}  // namespace

TOrientation OrientationOf(const AVStream& stream) {
  const int32_t* m = DisplayMatrixOf(stream);
  if (!m) return {};
  // The matrix maps a stored point (p, q, 1) to (p, q, 1) M, its first two
  // columns in 16.16 fixed point: a turn by any angle but a quarter's is
  // taken to the nearest quarter, as a recorder's sensor gives no other.
  const double straight = std::fabs(double(m[0])) + std::fabs(double(m[4]));
  const double across = std::fabs(double(m[1])) + std::fabs(double(m[3]));
  TOrientation o;
  if (straight >= across) {
    o = {Sign(m[0]), 0, 0, Sign(m[4])};
    if (o.a == 0 || o.d == 0) return {};
  } else {
    o = {0, Sign(m[1]), Sign(m[3]), 0};
    if (o.b == 0 || o.c == 0) return {};
  }
  return o;
}

void Orient(const TOrientation& o, int w, int h, std::vector<uint8_t>& pixels,
            std::vector<uint8_t>& spare) {
  if (o.Upright() || w <= 0 || h <= 0) return;
  const int outW = o.Turned() ? h : w;
  const int outH = o.Turned() ? w : h;
  // Where the stored corner (0, 0) lands, so that every pixel lands inside.
  const int64_t x0 = -(std::min(0, o.a * (w - 1)) + std::min(0, o.c * (h - 1)));
  const int64_t y0 = -(std::min(0, o.b * (w - 1)) + std::min(0, o.d * (h - 1)));
  spare.resize(size_t(outW) * 3 * size_t(outH));
  const uint8_t* src = pixels.data();
  uint8_t* dst = spare.data();
  // A step along a stored row, and down a stored column, in the shown frame.
  const int64_t stepP = (int64_t(o.a) + int64_t(o.b) * outW) * 3;
  const int64_t stepQ = (int64_t(o.c) + int64_t(o.d) * outW) * 3;
  // In tiles, so that a quarter turn's writes down a column stay in the
  // cache between one stored row and the next.
  constexpr int kTile = 32;
  const int64_t origin = (x0 + y0 * outW) * 3;
  for (int qt = 0; qt < h; qt += kTile)
    for (int pt = 0; pt < w; pt += kTile) {
      const int qEnd = std::min(h, qt + kTile), pEnd = std::min(w, pt + kTile);
      for (int q = qt; q < qEnd; ++q) {
        int64_t at = origin + stepQ * q + stepP * pt;
        const uint8_t* from = src + (size_t(q) * size_t(w) + size_t(pt)) * 3;
        for (int p = pt; p < pEnd; ++p, at += stepP, from += 3) std::memcpy(dst + at, from, 3);
      }
    }
  pixels.swap(spare);
}

int64_t PlayedIndexEntries(AVStream& stream) {
  const int entries = Av().avformat_index_get_entries_count(&stream);
  int64_t played = 0;
  for (int i = 0; i < entries; ++i) {
    const AVIndexEntry* e = Av().avformat_index_get_entry(&stream, i);
    if (e && !(e->flags & AVINDEX_DISCARD_FRAME)) ++played;
  }
  return played;
}

bool IsTextArtKind(const AVInputFormat& format) {
  for (const char* name : {"tty", "bintext", "xbin", "adf", "idf"})
    if (std::strcmp(format.name, name) == 0) return true;
  return false;
}

bool HoldsJpegFrames(const std::string& fileName) {
  FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) return false;
  struct TClose {
    FILE* f;
    ~TClose() { std::fclose(f); }
  } close{f};
  auto get = [f] { return getc_unlocked(f); };
  for (int pictures = 0;; ++pictures) {
    // Each picture begins where the last one ended.
    if (get() != 0xFF || get() != 0xD8) return false;
    if (pictures == 1) return true;
    bool scan = false;
    for (;;) {
      const int c = get();
      if (c == EOF) return false;
      if (c != 0xFF) {
        // Coded data lies only after a start of scan.
        if (!scan) return false;
        continue;
      }
      int m = get();
      while (m == 0xFF) m = get();
      if (m == EOF) return false;
      // A zero stuffed into coded data, and the markers without a length.
      if (m == 0x00 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) continue;
      if (m == 0xD9) break;
      scan = false;
      const int hi = get(), lo = get();
      if (lo == EOF) return false;
      long length = long(hi) << 8 | lo;
      if (length < 2) return false;
      length -= 2;
      if (m == 0xE2 && length >= 4) {
        // A still picture that lists further images of itself after it.
        char tag[4];
        for (char& t : tag) t = char(get());
        if (std::memcmp(tag, "MPF", 4) == 0) return false;
        length -= 4;
      }
      if (std::fseek(f, length, SEEK_CUR) != 0) return false;
      if (m == 0xDA) scan = true;
    }
  }
}

void LookOnlyAtOneStream(AVFormatContext& format, int type) {
  int kept = -1;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream& s = *format.streams[i];
    if (s.codecpar->codec_type != type) continue;
    if (!(s.disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      kept = int(i);
      break;
    }
    if (kept < 0) kept = int(i);
  }
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    AVStream& s = *format.streams[i];
    // A stream of no known kind yet may turn out to be the one.
    if (int(i) == kept || s.codecpar->codec_type == AVMEDIA_TYPE_UNKNOWN) continue;
    if (s.codecpar->codec_type == type && kept < 0) continue;
    // Packets of a stream set aside are passed over by the container's
    // reader, and a stream of no kind and no coding gets no decoder.
    s.discard = AVDISCARD_ALL;
    s.codecpar->codec_type = AVMEDIA_TYPE_DATA;
    s.codecpar->codec_id = AV_CODEC_ID_NONE;
  }
}

}  // namespace platform::media
