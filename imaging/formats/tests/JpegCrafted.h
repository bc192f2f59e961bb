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

// File F (progressive, made by the codec) with Count scans appended before
// its end marker, each the first scan of its first component's DC
// coefficient again, a bit a block (a table in slot 3 coding a difference
// of zero in one bit): differences of zero, which set every DC value to
// zero, but in the last scan when Visible, whose first block's difference
// of 1 carries to every block.
inline Bytes WithAppendedDcScans(Bytes f, int count, bool visible) {
  const Frame fr = FrameOf(f);
  const int64_t blocks = ComponentBlocks(fr, 0);
  Bytes dht = {0x03, 1, 1};
  dht.resize(17, 0);
  dht.insert(dht.end(), {0, 1});
  Bytes scans;
  Segment(scans, 0xC4, dht);
  for (int i = 0; i < count; ++i) {
    BitWriter w;
    const bool last = visible && i == count - 1;
    if (last) w.Put(5, 3);  // category 1 (10), then +1
    for (int64_t b = last ? 1 : 0; b < blocks; ++b) w.Put(0, 1);
    const Bytes data = w.Done();
    Segment(scans, 0xDA, {1, uint8_t(fr.components[0].id), 0x30, 0, 0, 0});
    scans.insert(scans.end(), data.begin(), data.end());
  }
  f.insert(f.end() - 2, scans.begin(), scans.end());
  return f;
}

// A picture of smooth colours and edges, rows of R, G, B (Flat: one grey;
// four components are taken as CMYK).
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

// The file the codec makes of Pixels (W x H, Components samples a pixel,
// four taken as CMYK), arithmetic-coded when asked, with Setup(compressor)
// done after the defaults.
template <class Setup>
inline Bytes Encode(int w, int h, int components, const Bytes& pixels, bool arith, Setup setup) {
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
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  c.arith_code = arith ? TRUE : FALSE;
  setup(c);
  jpeg_start_compress(&c, TRUE);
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

// A file the codec makes of Pixels (Flat or not): progressive with
// ScanCount scans (0: baseline; -1: the codec's own progression),
// arithmetic-coded when asked.
// A legal script of ScanCount scans: the DC of every component, then the
// AC coefficients of each component in bands, which split further, one
// coefficient a scan and then in successive approximation, until the count
// is reached.
inline Bytes CodecFile(int w, int h, int components, int scanCount, bool arith = false,
                       bool flat = false) {
  std::vector<jpeg_scan_info> script;
  return Encode(w, h, components, Pixels(w, h, components, flat), arith,
                [&](jpeg_compress_struct& c) {
                  if (scanCount < 0) {
                    jpeg_simple_progression(&c);
                    return;
                  }
                  if (scanCount == 0) return;
                  // DC first at one bit less and refined, then per
                  // component: AC first at one bit less in single
                  // coefficients up to a band, the rest as one scan, then
                  // refined the same way.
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
                });
}

// A white page of W x H grey pixels (600 dpi A4 is 4961 x 7016) with, when
// Lines, two short black lines of text height near its top, as the codec
// writes it: baseline, progressive (its own progression) and/or
// arithmetic-coded.
inline Bytes PageFile(int w, int h, bool lines, bool progressive, bool arith) {
  Bytes page(size_t(w) * h, 255);
  for (int line = 0; lines && line < 2; ++line)
    for (int y = h / 10 + line * 90; y < h / 10 + line * 90 + 40 && y < h; ++y)
      std::fill_n(page.begin() + (size_t(y) * w + w / 8), w / (3 + line), 0);
  return Encode(w, h, 1, page, arith, [&](jpeg_compress_struct& c) {
    if (progressive) jpeg_simple_progression(&c);
  });
}

// One scan: its components (indexes into the frame), its band of
// coefficients and its successive approximation.
struct Scan {
  std::vector<int> components;
  int ss, se, ah, al;
};

// A legal progression of PerComponent scans for each of Components
// components, one component a scan: the DC coefficient first at a point
// transform and refined bit by bit, then AC coefficients one a scan at a
// point transform of 1, then refined one a scan.
inline std::vector<Scan> LegalScript(int components, int perComponent) {
  std::vector<Scan> script;
  for (int k = 0; k < components; ++k) {
    const int dc = std::min(14, std::max(1, perComponent / 7));
    for (int a = dc - 1; a >= 0; --a) script.push_back({{k}, 0, 0, a == dc - 1 ? 0 : a + 1, a});
    for (int i = 0; i < perComponent - dc; ++i) {
      const int coefficient = 1 + i % 63;
      const bool refine = i >= 63;
      script.push_back({{k}, coefficient, coefficient, refine ? 1 : 0, refine ? 0 : 1});
    }
  }
  return script;
}

// PerComponent scans for each of Components components, each the first
// scan of its DC coefficient again: what the codec reads without a word,
// as each asks for the point transform the one before left.
inline std::vector<Scan> RepeatedDcScript(int components, int perComponent) {
  std::vector<Scan> script;
  for (int i = 0; i < perComponent; ++i)
    for (int k = 0; k < components; ++k) script.push_back({{k}, 0, 0, 0, 0});
  return script;
}

// The start of a file of W x H: its start marker, a quantization table of
// ones, and the frame header Marker whose components are sampled as
// Sampling gives (horizontal in the high nibble).
inline Bytes FrameStart(int marker, int w, int h, const Bytes& sampling) {
  Bytes b = {0xFF, 0xD8};
  Bytes dqt = {0};
  dqt.resize(65, 1);
  Segment(b, 0xDB, dqt);
  Bytes sof = {8};
  Be16(sof, unsigned(h));
  Be16(sof, unsigned(w));
  sof.push_back(uint8_t(sampling.size()));
  for (size_t k = 0; k < sampling.size(); ++k)
    sof.insert(sof.end(), {uint8_t(k + 1), sampling[k], 0});
  Segment(b, marker, sof);
  return b;
}

// Huffman tables in slot 0 for DC and AC, each of one code of one bit for
// the symbol 0 (a DC difference of zero, the end of a block).
inline void OneBitTables(Bytes& b) {
  for (uint8_t table : {0x00, 0x10}) {
    Bytes dht = {table, 1};
    dht.resize(17, 0);
    dht.push_back(0);
    Segment(b, 0xC4, dht);
  }
}

// A progressive frame of W x H whose Components components (1 grey, 3
// YCbCr, 4 CMYK) are sampled 1 x 1 but the first, sampled Sampling x
// Sampling, Huffman-coded (SOF2, a table of one code for DC and AC) or
// arithmetic-coded (SOF10), with Padding bytes of comments before its
// scans (Script), none of which holds a byte of entropy-coded data.
inline Bytes ScansWithoutData(int w, int h, int components, const std::vector<Scan>& script,
                              bool arith, size_t padding = 0, int sampling = 1) {
  Bytes factors(size_t(components), 0x11);
  factors[0] = uint8_t(sampling * 0x11);
  Bytes b = FrameStart(arith ? 0xCA : 0xC2, w, h, factors);
  if (!arith) OneBitTables(b);
  for (size_t left = padding; left > 0;) {
    const size_t n = std::min<size_t>(left, 65533);
    Segment(b, 0xFE, Bytes(n, 'x'));
    left -= n;
  }
  for (const Scan& s : script) {
    Bytes sos = {uint8_t(s.components.size())};
    for (int k : s.components) sos.insert(sos.end(), {uint8_t(k + 1), 0x00});
    sos.insert(sos.end(), {uint8_t(s.ss), uint8_t(s.se), uint8_t(s.ah << 4 | s.al)});
    Segment(b, 0xDA, sos);
  }
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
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
  const int n = progressive ? 3 : 1;
  Bytes b = FrameStart(progressive ? 0xCA : 0xC9, w, h, Bytes(size_t(n), 0x11));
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
// followed by Bytes zero bytes of such blocks: the flattest data a Huffman
// coder writes, which holds the whole frame at a quarter of a byte a
// block; the blocks past shorter data are filled in grey by the codec.
inline Bytes HuffmanPadded(int w, int h, size_t bytes) {
  Bytes b = FrameStart(0xC0, w, h, {0x11});
  OneBitTables(b);
  Segment(b, 0xDA, {1, 1, 0x00, 0, 63, 0});
  b.resize(b.size() + bytes, 0);
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// A grey frame of W x H cut short after Bytes bytes of the flattest data
// (no end marker): baseline, two bits a block as HuffmanPadded, or
// progressive, the first scan of its DC coefficients at a bit a block.
inline Bytes CutShortFlat(int w, int h, size_t bytes, bool progressive) {
  Bytes b = FrameStart(progressive ? 0xC2 : 0xC0, w, h, {0x11});
  OneBitTables(b);
  Segment(b, 0xDA, {1, 1, 0x00, 0, uint8_t(progressive ? 0 : 63), 0});
  b.resize(b.size() + bytes, 0);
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
