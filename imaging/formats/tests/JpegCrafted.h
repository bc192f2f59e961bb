// JPEG files that make the codec work far past what their bytes hold, and
// their honest twins: scans of a few bytes appended to a progressive file,
// arithmetic-coded frames of headers alone, TIFF pages whose JPEG strips
// hold frames larger than the strips. The tests, the benchmark and the fuzz
// seeds build them from here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace jpegcrafted {

using Bytes = std::vector<uint8_t>;

inline void Be16(Bytes& b, unsigned v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

inline void Le16(Bytes& b, unsigned v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

inline void Le32(Bytes& b, uint32_t v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}

// A segment: marker, length, payload.
inline void Segment(Bytes& b, int marker, const Bytes& payload) {
  b.push_back(0xFF);
  b.push_back(uint8_t(marker));
  Be16(b, unsigned(payload.size() + 2));
  b.insert(b.end(), payload.begin(), payload.end());
}

// Entropy-coded bits, with a zero stuffed after every 0xFF byte and the last
// byte padded with ones.
class BitWriter {
 public:
  void Put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      cur_ = uint8_t(cur_ << 1 | ((bits >> i) & 1));
      if (++n_ == 8) Flush();
    }
  }
  Bytes Done() {
    while (n_ != 0) Put(1, 1);
    return out_;
  }

 private:
  void Flush() {
    out_.push_back(cur_);
    if (cur_ == 0xFF) out_.push_back(0);
    cur_ = 0;
    n_ = 0;
  }
  Bytes out_;
  uint8_t cur_ = 0;
  int n_ = 0;
};

struct Frame {
  int width = 0, height = 0;
  struct Component {
    int id, h, v;
  };
  std::vector<Component> components;
  size_t sofAt = 0;  // offset of the frame marker
};

// The frame header of a file made by the codec.
inline Frame FrameOf(const Bytes& f) {
  Frame fr;
  for (size_t i = 2; i + 10 < f.size(); ++i) {
    if (f[i] != 0xFF || f[i + 1] < 0xC0 || f[i + 1] > 0xCF || f[i + 1] == 0xC4 ||
        f[i + 1] == 0xC8 || f[i + 1] == 0xCC)
      continue;
    fr.sofAt = i;
    fr.height = f[i + 5] << 8 | f[i + 6];
    fr.width = f[i + 7] << 8 | f[i + 8];
    for (int k = 0; k < f[i + 9]; ++k) {
      const size_t c = i + 10 + 3 * size_t(k);
      fr.components.push_back({f[c], f[c + 1] >> 4, f[c + 1] & 15});
    }
    break;
  }
  return fr;
}

// Blocks of component K in a scan of that component alone.
inline int64_t ComponentBlocks(const Frame& fr, size_t k) {
  int hmax = 1, vmax = 1;
  for (const auto& c : fr.components) hmax = std::max(hmax, c.h), vmax = std::max(vmax, c.v);
  const auto& c = fr.components[k];
  const int64_t w = (int64_t(fr.width) * c.h + hmax - 1) / hmax;
  const int64_t h = (int64_t(fr.height) * c.v + vmax - 1) / vmax;
  return (w + 7) / 8 * ((h + 7) / 8);
}

// File F (progressive, made by the codec) with Count scans appended before
// its end marker, each of its first component alone. With Bits 0, each
// holds the AC coefficients 1 to 63 as end-of-band runs over all its
// blocks: a few bytes that make the codec visit every block of the
// component again. With Bits 1 to 10, each gives coefficient 1 of every
// block a value of that many bits: a scan of real data. An AC table of its
// own, in table slot 3, codes both.
inline Bytes WithAppendedScans(Bytes f, int count, int bits = 0) {
  const Frame fr = FrameOf(f);
  const int64_t blocks = ComponentBlocks(fr, 0);
  // Symbols EOB0 .. EOB14, then run 0 with sizes 1 .. 10, five bits each:
  // each symbol's code is its place in the list.
  Bytes dht = {0x13, 0, 0, 0, 0, 25};
  dht.resize(17, 0);
  for (int k = 0; k < 15; ++k) dht.push_back(uint8_t(k << 4));
  for (int k = 1; k <= 10; ++k) dht.push_back(uint8_t(k));
  BitWriter w;
  if (bits == 0) {
    for (int64_t left = blocks; left > 0;) {
      const int64_t run = std::min<int64_t>(left, 32767);
      int k = 0;
      while ((int64_t(2) << k) <= run) ++k;
      w.Put(uint32_t(k), 5);
      w.Put(uint32_t(run - (int64_t(1) << k)), k);
      left -= run;
    }
  } else {
    for (int64_t b = 0; b < blocks; ++b) {
      w.Put(uint32_t(14 + bits), 5);
      w.Put(uint32_t(b * 2654435761u) | (1u << (bits - 1)), bits);
    }
  }
  const Bytes data = w.Done();
  Bytes scans;
  Segment(scans, 0xC4, dht);
  for (int i = 0; i < count; ++i) {
    Segment(scans, 0xDA, {1, uint8_t(fr.components[0].id), 0x03, 1, uint8_t(bits ? 1 : 63), 0});
    scans.insert(scans.end(), data.begin(), data.end());
  }
  f.insert(f.end() - 2, scans.begin(), scans.end());
  return f;
}

// A picture of smooth colours and edges, rows of R, G, B (Flat: one grey).
inline Bytes Pixels(int w, int h, int components, bool flat = false) {
  Bytes p(size_t(w) * h * components, 128);
  if (flat) return p;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < components; ++c)
        p[(size_t(y) * w + x) * components + c] =
            uint8_t((x * (c + 1) + y * (3 - c) + ((x / 37 + y / 23) % 2) * 90) & 255);
  return p;
}

// A file the codec makes of Pixels (Flat or not): progressive with
// ScanCount scans (0: baseline; -1: the codec's own progression),
// arithmetic-coded when asked.
// A legal script of ScanCount scans: the DC of every component, then the
// AC coefficients of each component in bands, which split further, one
// coefficient a scan and then in successive approximation, until the count
// is reached.
inline Bytes CodecFile(int w, int h, int components, int scanCount, bool arith = false,
                       bool flat = false) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  c.arith_code = arith ? TRUE : FALSE;
  std::vector<jpeg_scan_info> script;
  if (scanCount < 0) {
    jpeg_simple_progression(&c);
  } else if (scanCount > 0) {
    // DC first at one bit less and refined, then per component: AC first
    // at one bit less in single coefficients up to a band, the rest as one
    // scan, then refined the same way.
    const int n = components;
    const int perComponent = (scanCount - 2) / n;
    script.push_back({n, {0, 1, 2, 3}, 0, 0, 0, 1});
    script.push_back({n, {0, 1, 2, 3}, 0, 0, 1, 0});
    for (int k = 0; k < n; ++k) {
      int want = perComponent + (k < (scanCount - 2) % n ? 1 : 0);
      const int firstScans = std::min(63, (want + 1) / 2);
      const int refineScans = want - firstScans;
      const auto bands = [&](int scans, int ah, int al) {
        for (int s = 0; s < scans; ++s) {
          const int ss = 1 + s;
          const int se = s == scans - 1 ? 63 : ss;
          script.push_back({1, {k}, ss, se, ah, al});
        }
      };
      bands(firstScans, 0, 1);
      bands(std::max(1, refineScans), 1, 0);
    }
    c.scan_info = script.data();
    c.num_scans = int(script.size());
  }
  jpeg_start_compress(&c, TRUE);
  const Bytes pixels = Pixels(w, h, components, flat);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(&pixels[size_t(c.next_scanline) * w * components]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes f(out, out + size);
  std::free(out);
  return f;
}

// The number of scans in a file.
inline int ScanCount(const Bytes& f) {
  int n = 0;
  for (size_t i = 0; i + 1 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] == 0xDA) ++n;
  return n;
}

// An arithmetic-coded file of headers alone, W x H: grey and one scan
// (SOF9, 96 bytes), or progressive (SOF10) with three components and four
// scans, the DC of all and the AC of each, none holding a byte of data.
inline Bytes ArithmeticHeadersOnly(int w, int h, bool progressive) {
  Bytes b = {0xFF, 0xD8};
  Bytes dqt = {0};
  dqt.resize(65, 1);
  Segment(b, 0xDB, dqt);
  const int n = progressive ? 3 : 1;
  Bytes sof = {8};
  Be16(sof, unsigned(h));
  Be16(sof, unsigned(w));
  sof.push_back(uint8_t(n));
  for (int k = 0; k < n; ++k) sof.insert(sof.end(), {uint8_t(k + 1), 0x11, 0});
  Segment(b, progressive ? 0xCA : 0xC9, sof);
  if (!progressive) {
    Segment(b, 0xDA, {1, 1, 0x00, 0, 63, 0});
  } else {
    Segment(b, 0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0});
    for (int k = 0; k < n; ++k) Segment(b, 0xDA, {1, uint8_t(k + 1), 0x00, 1, 63, 0});
  }
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// A baseline grey frame of W x H whose tables code a block in two bits,
// followed by Bytes zero bytes of such blocks: as long as a file must be to
// pass for backing its frame (32 MCUs a byte), its blocks after the data
// filled in grey by the codec.
inline Bytes HuffmanPadded(int w, int h, size_t bytes) {
  Bytes b = {0xFF, 0xD8};
  Bytes dqt = {0};
  dqt.resize(65, 1);
  Segment(b, 0xDB, dqt);
  Bytes sof = {8};
  Be16(sof, unsigned(h));
  Be16(sof, unsigned(w));
  sof.insert(sof.end(), {1, 1, 0x11, 0});
  Segment(b, 0xC0, sof);
  for (uint8_t table : {0x00, 0x10}) {
    Bytes dht = {table, 1};
    dht.resize(17, 0);
    dht.push_back(0);
    Segment(b, 0xC4, dht);
  }
  Segment(b, 0xDA, {1, 1, 0x00, 0, 63, 0});
  b.resize(b.size() + bytes, 0);
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// A little-endian TIFF page of W x H RGB pixels compressed as JPEG (7)
// whose Strips strips of RowsPerStrip rows all point at the one JPEG
// stream Jpeg, photometric YCbCr.
inline Bytes TiffWithJpegStrips(int w, int h, int rowsPerStrip, const Bytes& jpeg) {
  const int strips = (h + rowsPerStrip - 1) / rowsPerStrip;
  Bytes b = {'I', 'I', 42, 0};
  Le32(b, 8);
  const uint16_t count = 10;
  const uint32_t ifdEnd = 8 + 2 + count * 12 + 4;
  const uint32_t bitsAt = ifdEnd;
  const uint32_t offsetsAt = bitsAt + 6;
  const uint32_t countsAt = offsetsAt + 4 * strips;
  const uint32_t jpegAt = strips == 1 ? offsetsAt : countsAt + 4 * strips;
  Le16(b, count);
  auto tag = [&](int t, int type, uint32_t n, uint32_t v) {
    Le16(b, unsigned(t));
    Le16(b, unsigned(type));
    Le32(b, n);
    Le32(b, v);
  };
  tag(256, 4, 1, uint32_t(w));
  tag(257, 4, 1, uint32_t(h));
  tag(258, 3, 3, bitsAt);
  tag(259, 3, 1, 7);
  tag(262, 3, 1, 6);
  tag(273, 4, uint32_t(strips), strips == 1 ? jpegAt : offsetsAt);
  tag(277, 3, 1, 3);
  tag(278, 4, 1, uint32_t(rowsPerStrip));
  tag(279, 4, uint32_t(strips), strips == 1 ? uint32_t(jpeg.size()) : countsAt);
  tag(284, 3, 1, 1);
  Le32(b, 0);
  for (int k = 0; k < 3; ++k) Le16(b, 8);
  if (strips > 1) {
    for (int s = 0; s < strips; ++s) Le32(b, jpegAt);
    for (int s = 0; s < strips; ++s) Le32(b, uint32_t(jpeg.size()));
  }
  b.insert(b.end(), jpeg.begin(), jpeg.end());
  return b;
}

// An old-style JPEG TIFF page (compression 6) of W x H whose interchange
// stream is Jpeg and whose strips of RowsPerStrip rows all point at it.
inline Bytes OldStyleTiff(int w, int h, int rowsPerStrip, const Bytes& jpeg) {
  const int strips = (h + rowsPerStrip - 1) / rowsPerStrip;
  Bytes b = {'I', 'I', 42, 0};
  Le32(b, 8);
  const uint16_t count = 12;
  const uint32_t bitsAt = 8 + 2 + count * 12 + 4;
  const uint32_t offsetsAt = bitsAt + 6;
  const uint32_t countsAt = offsetsAt + 4 * strips;
  const uint32_t jpegAt = countsAt + 4 * strips;
  Le16(b, count);
  auto tag = [&](int t, int type, uint32_t n, uint32_t v) {
    Le16(b, unsigned(t));
    Le16(b, unsigned(type));
    Le32(b, n);
    Le32(b, v);
  };
  tag(256, 4, 1, uint32_t(w));
  tag(257, 4, 1, uint32_t(h));
  tag(258, 3, 3, bitsAt);
  tag(259, 3, 1, 6);
  tag(262, 3, 1, 6);
  tag(273, 4, uint32_t(strips), strips == 1 ? jpegAt : offsetsAt);
  tag(277, 3, 1, 3);
  tag(278, 4, 1, uint32_t(rowsPerStrip));
  tag(279, 4, uint32_t(strips), strips == 1 ? uint32_t(jpeg.size()) : countsAt);
  tag(512, 3, 1, 1);
  tag(513, 4, 1, jpegAt);
  tag(514, 4, 1, uint32_t(jpeg.size()));
  Le32(b, 0);
  for (int k = 0; k < 3; ++k) Le16(b, 8);
  for (int s = 0; s < strips; ++s) Le32(b, jpegAt);
  for (int s = 0; s < strips; ++s) Le32(b, uint32_t(jpeg.size()));
  b.insert(b.end(), jpeg.begin(), jpeg.end());
  return b;
}

}  // namespace jpegcrafted
