// The lossless JPEG decoder of DICOM pixel data (ITU-T T.81 process 14:
// predictors 1 to 7 over Huffman-coded differences), which the JPEG library
// of this system does not offer.
#include <algorithm>
#include <cstring>

#include "imaging/formats/iedicom.h"

namespace imaging {

namespace {

struct HuffmanTable {
  bool defined = false;
  // Canonical decoding: the largest code of each length (-1 when none), the
  // index of its first symbol, and the symbols in code order.
  int32_t maxCode[18] = {};
  int32_t valOffset[18] = {};
  uint8_t symbols[256] = {};
};

bool BuildTable(const uint8_t* counts, const uint8_t* symbols, int total, HuffmanTable& t) {
  int code = 0, k = 0;
  for (int len = 1; len <= 16; ++len) {
    t.valOffset[len] = k - code;
    code += counts[len - 1];
    k += counts[len - 1];
    t.maxCode[len] = counts[len - 1] ? code - 1 : -1;
    // More codes of a length than the length can hold is no prefix code.
    if (code > (1 << len)) return false;
    code <<= 1;
  }
  t.maxCode[17] = INT32_MAX;
  std::memcpy(t.symbols, symbols, static_cast<size_t>(total));
  t.defined = true;
  return true;
}

// The entropy-coded bytes with their FF 00 stuffing removed, read bit by bit.
// A marker (other than stuffing) or the end of the data stops the bits: what
// is read past it is zero, and Exhausted tells.
class BitReader {
 public:
  BitReader(const uint8_t* data, int64_t length, int64_t at) : d_(data), n_(length), at_(at) {}
  int Bit() {
    if (bits_ == 0) Load();
    --bits_;
    return (byte_ >> bits_) & 1;
  }
  int Bits(int count) {
    int v = 0;
    for (int i = 0; i < count; ++i) v = (v << 1) | Bit();
    return v;
  }
  // Past the data by more than the 16 bits a last code may borrow.
  bool Exhausted() const { return padded_ > 2; }
  // At a restart: drops the bits left in the byte and expects RSTn.
  bool Restart() {
    bits_ = 0;
    if (at_ + 1 < n_ && d_[at_] == 0xFF && d_[at_ + 1] >= 0xD0 && d_[at_ + 1] <= 0xD7) {
      at_ += 2;
      atMarker_ = false;
      return true;
    }
    return false;
  }
  int64_t Position() const { return at_; }
  // Leaves the scan: the position of the marker that ended it.
  int64_t EndOfScan() {
    while (at_ + 1 < n_ && !(d_[at_] == 0xFF && d_[at_ + 1] != 0x00)) ++at_;
    return at_;
  }

 private:
  void Load() {
    bits_ = 8;
    if (atMarker_ || at_ >= n_) {
      byte_ = 0;
      ++padded_;
      return;
    }
    byte_ = d_[at_];
    if (byte_ == 0xFF) {
      if (at_ + 1 < n_ && d_[at_ + 1] == 0x00) {
        at_ += 2;
        return;
      }
      atMarker_ = true;
      byte_ = 0;
      ++padded_;
      return;
    }
    ++at_;
  }
  const uint8_t* d_;
  int64_t n_, at_;
  int byte_ = 0, bits_ = 0, padded_ = 0;
  bool atMarker_ = false;
};

int DecodeSymbol(BitReader& br, const HuffmanTable& t) {
  int code = 0;
  for (int len = 1; len <= 16; ++len) {
    code = (code << 1) | br.Bit();
    if (code <= t.maxCode[len]) return t.symbols[t.valOffset[len] + code];
  }
  return -1;
}

int Difference(BitReader& br, const HuffmanTable& t) {
  const int s = DecodeSymbol(br, t);
  if (s < 0 || s > 16) return INT32_MIN;
  if (s == 0) return 0;
  if (s == 16) return 32768;
  const int v = br.Bits(s);
  return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
}

struct Frame {
  int precision = 0, width = 0, height = 0, count = 0;
  uint8_t ids[4] = {};
};

struct ScanComponent {
  int index = 0;  // into the frame's components
  int table = 0;
};

uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Decodes one scan into Out (interleaved over the frame's components).
bool DecodeScan(const uint8_t* d, int64_t n, int64_t& at, const Frame& f,
                const ScanComponent* comps, int nc, int predictor, int pointTransform,
                int restartInterval, const HuffmanTable* tables, TIEComponentSamples& out,
                TIEProgressRecord* progress) {
  BitReader br(d, n, at);
  const int64_t w = f.width, h = f.height;
  const int initial = 1 << (f.precision - pointTransform - 1);
  const int mask = (1 << f.precision) - 1;
  uint16_t* s = out.words.data();
  const int stride = f.count;
  int64_t mcus = 0;
  // The first row, and the row of each restart, is predicted from the left.
  bool restartRow = true;
  int lastPercent = -1;
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      if (restartInterval > 0 && mcus > 0 && mcus % restartInterval == 0) {
        if (!br.Restart()) return false;
        restartRow = true;
      }
      const bool first = restartInterval > 0 ? mcus % restartInterval == 0 : (x == 0 && y == 0);
      for (int c = 0; c < nc; ++c) {
        const int k = comps[c].index;
        uint16_t* p = s + (y * w + x) * stride + k;
        int pred;
        if (first) {
          pred = initial;
        } else if (restartRow) {
          pred = p[-stride];
        } else if (x == 0) {
          pred = p[-w * stride];
        } else {
          const int a = p[-stride], b = p[-w * stride], cc = p[-(w + 1) * stride];
          switch (predictor) {
            case 1:
              pred = a;
              break;
            case 2:
              pred = b;
              break;
            case 3:
              pred = cc;
              break;
            case 4:
              pred = a + b - cc;
              break;
            case 5:
              pred = a + ((b - cc) >> 1);
              break;
            case 6:
              pred = b + ((a - cc) >> 1);
              break;
            default:
              pred = (a + b) >> 1;
              break;
          }
        }
        const int diff = Difference(br, tables[comps[c].table]);
        if (diff == INT32_MIN) return false;
        // Differences are taken modulo 2^16 (T.81 H.2.1).
        *p = static_cast<uint16_t>(((pred + diff) & 0xFFFF) & (mask >> pointTransform));
      }
      ++mcus;
    }
    restartRow = false;
    if (br.Exhausted()) return false;
    if (progress) {
      const int per = static_cast<int>((y + 1) * 100 / h);
      if (per != lastPercent && per < 100 && progress->OnProgress) {
        lastPercent = per;
        progress->OnProgress(progress->Sender, per);
      }
      if (progress->Aborted()) return false;
    }
  }
  at = br.EndOfScan();
  return true;
}

}  // namespace

bool DecodeLosslessJpeg(const uint8_t* d, int64_t n, TIEComponentSamples& out, int64_t maxSamples,
                        TIEProgressRecord* progress) {
  if (!d || n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  Frame f;
  HuffmanTable tables[4];
  int restartInterval = 0;
  bool haveFrame = false;
  std::vector<bool> decoded;
  int64_t at = 2;
  while (at + 4 <= n) {
    if (d[at] != 0xFF) {
      ++at;  // fill bytes and junk between segments
      continue;
    }
    const uint8_t m = d[at + 1];
    if (m == 0xFF || m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      ++at;
      continue;
    }
    if (m == 0xD9) break;
    const int len = Be16(d + at + 2);
    if (len < 2 || at + 2 + len > n) return false;
    const uint8_t* seg = d + at + 4;
    const int segLen = len - 2;
    at += 2 + len;
    if ((m >= 0xC0 && m <= 0xCF) && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      // Only one frame, and only the lossless Huffman process.
      if (haveFrame || m != 0xC3 || segLen < 6) return false;
      f.precision = seg[0];
      f.height = Be16(seg + 1);
      f.width = Be16(seg + 3);
      f.count = seg[5];
      if (f.precision < 2 || f.precision > 16 || f.width == 0 || f.height == 0 || f.count < 1 ||
          f.count > 4 || segLen < 6 + 3 * f.count)
        return false;
      for (int i = 0; i < f.count; ++i) {
        f.ids[i] = seg[6 + 3 * i];
        // Every component at full resolution: DICOM lossless data has no others.
        if (seg[7 + 3 * i] != 0x11) return false;
      }
      const int64_t samples = int64_t{f.width} * f.height * f.count;
      // Each sample costs at least one bit of entropy-coded data.
      if (samples > maxSamples || samples > n * 8) return false;
      out.width = f.width;
      out.height = f.height;
      out.components = f.count;
      out.precision = f.precision;
      out.isSigned = false;
      // Samples of up to 16 bits are held in two bytes each.
      out.samples.clear();
      out.narrow.clear();
      out.words.assign(static_cast<size_t>(samples), 0);
      decoded.assign(static_cast<size_t>(f.count), false);
      haveFrame = true;
    } else if (m == 0xC4) {
      int k = 0;
      while (k < segLen) {
        if (k + 17 > segLen) return false;
        const int cls = seg[k] >> 4, id = seg[k] & 15;
        const uint8_t* counts = seg + k + 1;
        int total = 0;
        for (int i = 0; i < 16; ++i) total += counts[i];
        if (cls != 0 || id > 3 || total > 17 || k + 17 + total > segLen) return false;
        for (int i = 0; i < total; ++i)
          if (seg[k + 17 + i] > 16) return false;
        if (!BuildTable(counts, seg + k + 17, total, tables[id])) return false;
        k += 17 + total;
      }
    } else if (m == 0xDD) {
      if (segLen < 2) return false;
      restartInterval = Be16(seg);
    } else if (m == 0xDA) {
      if (!haveFrame || segLen < 1) return false;
      const int nc = seg[0];
      if (nc < 1 || nc > f.count || segLen < 1 + 2 * nc + 3) return false;
      ScanComponent comps[4];
      for (int i = 0; i < nc; ++i) {
        const uint8_t id = seg[1 + 2 * i];
        const int table = seg[2 + 2 * i] >> 4;
        int index = -1;
        for (int k = 0; k < f.count; ++k)
          if (f.ids[k] == id) index = k;
        if (index < 0 || table > 3 || !tables[table].defined || decoded[index]) return false;
        comps[i] = {index, table};
        decoded[index] = true;
      }
      const int predictor = seg[1 + 2 * nc];
      const int pointTransform = seg[3 + 2 * nc] & 15;
      if (predictor < 1 || predictor > 7 || pointTransform >= f.precision) return false;
      if (!DecodeScan(d, n, at, f, comps, nc, predictor, pointTransform, restartInterval, tables,
                      out, progress))
        return false;
      if (pointTransform > 0)
        for (int i = 0; i < nc; ++i)
          for (size_t p = static_cast<size_t>(comps[i].index); p < out.words.size();
               p += static_cast<size_t>(f.count))
            out.words[p] = static_cast<uint16_t>(out.words[p] << pointTransform);
    }
  }
  if (!haveFrame) return false;
  return std::all_of(decoded.begin(), decoded.end(), [](bool b) { return b; });
}

}  // namespace imaging
