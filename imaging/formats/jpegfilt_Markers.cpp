// Walks of a JPEG file's marker segments without the codec: where a
// picture starts, where it ends, and the ICC profile its APP2 segments
// carry.
#include "imaging/formats/jpegfilt.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "imaging/core/ieutils_Streams.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

namespace {

constexpr int kScanBufferSize = 8192;

enum class TStartVerdict { Header, NoHeader, Unknown };

// Whether the start marker at Buf[0] is followed, after any stray bytes, by
// the markers of a header; Unknown when Buf ends first. The codec skips
// stray bytes (and stuffed FF 00 pairs) up to the next marker with a
// warning, as cameras and editors leave them, passes over restart and TEM
// markers, and takes the next marker as the next segment, whatever follows
// inside that segment.
TStartVerdict HeaderAfterStart(const uint8_t* buf, int64_t size) {
  int64_t i = 2;
  for (;;) {
    while (i < size && buf[i] != 0xFF) ++i;
    while (i < size && buf[i] == 0xFF) ++i;
    if (i >= size) return TStartVerdict::Unknown;
    const uint8_t m = buf[i++];
    if (m == 0 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
    const bool header = (m >= 0xC0 && m <= 0xCF && m != 0xC8) || (m >= 0xDB && m <= 0xDD) ||
                        (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
    return header ? TStartVerdict::Header : TStartVerdict::NoHeader;
  }
}

// Candidates lie in the first 150 bytes; the header that makes one a start
// is looked for this far behind them.
constexpr int kSignatureSearch = 150;
constexpr int kHeaderLookahead = 4096;

}  // namespace

int64_t FindJpegSignature(platform::TStream& stream, bool search) {
  const int64_t p0 = stream.Position();
  if (!search) {
    uint8_t b[3] = {};
    const int64_t got = stream.Read(b, 3);
    stream.SetPosition(p0);
    return got == 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF ? 0 : -1;
  }
  std::vector<uint8_t> buf(kSignatureSearch + kHeaderLookahead);
  const int64_t got = std::max<int64_t>(0, stream.Read(buf.data(), int64_t(buf.size())));
  stream.SetPosition(p0);
  // The first start marker that the codec would read a header behind is the
  // picture, stray bytes after it or not. The scan of a start that goes on
  // passes over every later one (a later start marker is no header), so a
  // start marker inside one of its segments, such as the thumbnail of an
  // extension segment, is never taken. Where the bytes end before a start
  // can be judged, the start marker followed by a marker's first byte is
  // taken, as the codec may still find its header.
  for (int64_t i = 0; i < kSignatureSearch && i + 2 <= got; ++i) {
    if (buf[i] != 0xFF || buf[i + 1] != 0xD8) continue;
    switch (HeaderAfterStart(&buf[i], got - i)) {
      case TStartVerdict::Header:
        return p0 + i;
      case TStartVerdict::Unknown:
        if (i + 3 <= got && buf[i + 2] == 0xFF) return p0 + i;
        break;
      case TStartVerdict::NoHeader:
        break;
    }
  }
  return -1;
}

bool IsJpegStream(platform::TStream& stream) {
  return FindJpegSignature(stream, true) >= 0;
}

namespace {

// Reads a big-endian 16-bit segment length; false at the end of data.
bool ReadSegmentLength(TIEBufferedReadStream& r, int& length) {
  uint8_t b[2];
  if (r.Read(b, 2) != 2) return false;
  length = (b[0] << 8) | b[1];
  return true;
}

}  // namespace

int64_t GetJpegStreamLength(platform::TStream& stream) {
  const int64_t p0 = stream.Position();
  int64_t length = 0;
  {
    TIEBufferedReadStream r(stream, true, kScanBufferSize);
    uint8_t b = 0;
    while (r.Read(&b, 1) == 1) {
      if (b != 0xFF) continue;
      uint8_t c = 0;
      if (r.Read(&c, 1) != 1) break;
      if ((c >= 0xC0 && c <= 0xCF) || (c >= 0xDA && c <= 0xFE)) {
        int l = 0;
        if (!ReadSegmentLength(r, l)) break;
        if (l > 2) r.Seek(l - 2, platform::soCurrent);
      } else if (c == 0xD9) {
        break;
      } else if (c == 0xFF) {
        // A fill byte: the next byte may start a marker.
        r.Seek(-1, platform::soCurrent);
      }
    }
    length = std::min(r.Position(), r.Size());
  }
  stream.SetPosition(p0);
  return length;
}

void ReadJpegICCProfile(platform::TStream& stream, TIOParamsVals& params) {
  const int64_t p0 = stream.Position();
  std::map<int, std::vector<uint8_t>> chunks;
  {
    TIEBufferedReadStream r(stream, true, kScanBufferSize);
    int chunkCount = -1;
    uint8_t b = 0;
    std::vector<uint8_t> seg;
    while (r.Read(&b, 1) == 1) {
      if (b != 0xFF) continue;
      uint8_t c = 0;
      if (r.Read(&c, 1) != 1) break;
      if (c <= 0xBF || (c >= 0xD0 && c <= 0xD8)) continue;
      if (c == 0xFF) {
        r.Seek(-1, platform::soCurrent);
        continue;
      }
      if (c == 0xC4 || c == 0xC8 || c == 0xCC || (c >= 0xDA && c <= 0xE1) ||
          (c >= 0xE3 && c <= 0xFE)) {
        int l = 0;
        if (!ReadSegmentLength(r, l)) break;
        if (l > 2) r.Seek(l - 2, platform::soCurrent);
        continue;
      }
      if (c != 0xE2) break;  // a frame or the end of the image: no more APP2 to come
      int l = 0;
      if (!ReadSegmentLength(r, l)) break;
      if (l < 2) continue;
      seg.resize(static_cast<size_t>(l - 2));
      if (r.Read(seg.data(), static_cast<int64_t>(seg.size())) != static_cast<int64_t>(seg.size()))
        break;
      if (seg.size() < 14 || std::memcmp(seg.data(), "ICC_PROFILE\0", 12) != 0) continue;
      const int seq = seg[12];
      chunkCount = seg[13];
      chunks[seq].assign(seg.begin() + 14, seg.end());
      if (static_cast<int>(chunks.size()) >= chunkCount) break;
    }
  }
  if (!chunks.empty()) {
    std::vector<uint8_t> profile;
    for (const auto& [seq, data] : chunks) profile.insert(profile.end(), data.begin(), data.end());
    params.GetInputICCProfile()->LoadFromBuffer(profile.data(),
                                                static_cast<int64_t>(profile.size()));
  }
  stream.SetPosition(p0);
}

}  // namespace imaging
