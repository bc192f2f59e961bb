// Crafted files of a few kilobytes that made a library under a reader work
// for seconds or take gigabytes, each beside an honest file of its kind. The
// tests check that each crafted file is refused (or read) with little memory
// and that the honest one reads whole; bench_crafted times both and gives
// their peak memory.
#pragma once

#include <lcms2.h>
#include <openjpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/formats/iedicom.h"
#include "imaging/formats/iehdphoto.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/formats/tests/ForgedHeaders.h"
#include "imaging/formats/tests/JpegCrafted.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/imagingio_params.h"
#include "platform/Classes.h"

namespace crafted {

using forged::Bytes;
using namespace imaging;

// ---- JPEG 2000 code streams written field by field

// One component of 8 bits, reversible coding, no quantisation; the coding
// style in the main header or, with InTilePart, in the first tile-part's
// header only. Each tile-part holds DataBytes zero bytes: empty packets, as
// many as the bytes.
struct J2kHeader {
  uint32_t width = 2048, height = 2048;
  int components = 1;
  uint32_t tileW = 0, tileH = 0;  // 0: one tile
  int levels = 5;
  int layers = 1;
  int blockExp = 6;      // code blocks of 2^blockExp a side
  int precinctExp = 15;  // precincts of 2^precinctExp a side at every resolution
  bool inTilePart = false;
  size_t dataBytes = 2000;
};

inline Bytes J2kCoding(const J2kHeader& h) {
  const bool precincts = h.precinctExp != 15;
  Bytes cod;
  cod.u8(precincts ? 1 : 0).u8(0).be16(static_cast<unsigned>(h.layers)).u8(0);
  cod.u8(static_cast<unsigned>(h.levels)).u8(h.blockExp - 2).u8(h.blockExp - 2).u8(0).u8(1);
  if (precincts) cod.fill(static_cast<size_t>(h.levels) + 1, uint8_t(h.precinctExp * 0x11));
  Bytes b;
  b.u8(0xFF).u8(0x52).be16(static_cast<unsigned>(cod.size() + 2));
  b.insert(b.end(), cod.begin(), cod.end());
  return b;
}

inline Bytes J2kCodestream(const J2kHeader& h) {
  const uint32_t tw = h.tileW ? h.tileW : h.width, th = h.tileH ? h.tileH : h.height;
  Bytes b;
  b.u8(0xFF).u8(0x4F);
  const auto components = static_cast<unsigned>(h.components);
  b.u8(0xFF).u8(0x51).be16(38 + 3 * components).be16(0).be32(h.width).be32(h.height);
  b.be32(0).be32(0).be32(tw).be32(th).be32(0).be32(0).be16(components);
  for (unsigned c = 0; c < components; ++c) b.u8(7).u8(1).u8(1);
  const Bytes coding = J2kCoding(h);
  const Bytes ordinary = J2kCoding(J2kHeader{});
  const Bytes& main = h.inTilePart ? ordinary : coding;
  b.insert(b.end(), main.begin(), main.end());
  b.u8(0xFF).u8(0x5C).be16(static_cast<unsigned>(3 + 3 * h.levels + 1)).u8(0x40);
  b.fill(3 * static_cast<size_t>(h.levels) + 1, 0x48);
  const uint32_t tiles = ((h.width + tw - 1) / tw) * ((h.height + th - 1) / th);
  for (uint32_t t = 0; t < tiles; ++t) {
    const Bytes& tileCoding = h.inTilePart && t == 0 ? coding : Bytes();
    const uint32_t length = static_cast<uint32_t>(12 + tileCoding.size() + 2 + h.dataBytes);
    b.u8(0xFF).u8(0x90).be16(10).be16(t).be32(length).u8(0).u8(1);
    b.insert(b.end(), tileCoding.begin(), tileCoding.end());
    b.u8(0xFF).u8(0x93).fill(h.dataBytes, 0);
  }
  return b.u8(0xFF).u8(0xD9);
}

// ---- Honest JPEG 2000: the codec's own encoder in memory

// A grey picture with smooth areas, edges and some noise: real work for a
// lossy coder.
inline int HonestSample(int x, int y, int w, int h) {
  const double v = 128 + 60 * std::sin(x * 6.0 / w) * std::cos(y * 4.0 / h) +
                   ((x / 97 + y / 61) % 3 == 0 ? 40 : 0) + ((x * 7919 + y * 104729) % 23) - 11;
  return std::clamp(static_cast<int>(v), 0, 255);
}

struct J2kEncoding {
  int width = 2048, height = 2048, components = 3;
  int tileW = 0, tileH = 0;
  int resolutions = 6;
  std::vector<float> ratios = {20};  // one layer each
  int blockW = 64, blockH = 64;
  int precinct = 0;  // 0: the codec's largest; else this side at every resolution
  OPJ_PROG_ORDER order = OPJ_LRCP;
};

namespace detail {
struct Sink {
  std::vector<uint8_t> bytes;
  size_t at = 0;
};
inline OPJ_SIZE_T SinkWrite(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<Sink*>(user);
  if (s->at + n > s->bytes.size()) s->bytes.resize(s->at + n);
  std::memcpy(s->bytes.data() + s->at, buffer, n);
  s->at += n;
  return n;
}
inline OPJ_OFF_T SinkSkip(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<Sink*>(user);
  s->at += static_cast<size_t>(n);
  if (s->at > s->bytes.size()) s->bytes.resize(s->at);
  return n;
}
inline OPJ_BOOL SinkSeek(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<Sink*>(user);
  s->at = static_cast<size_t>(n);
  if (s->at > s->bytes.size()) s->bytes.resize(s->at);
  return OPJ_TRUE;
}
}  // namespace detail

// A code stream the codec's own encoder makes of HonestSample with the
// settings given; empty when it fails.
inline Bytes J2kEncoded(const J2kEncoding& e) {
  std::vector<opj_image_cmptparm_t> cp(static_cast<size_t>(e.components));
  for (auto& c : cp) {
    std::memset(&c, 0, sizeof c);
    c.dx = c.dy = 1;
    c.w = static_cast<OPJ_UINT32>(e.width);
    c.h = static_cast<OPJ_UINT32>(e.height);
    c.prec = 8;
  }
  opj_image_t* img = opj_image_create(static_cast<OPJ_UINT32>(e.components), cp.data(),
                                      e.components == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
  if (!img) return {};
  img->x1 = static_cast<OPJ_UINT32>(e.width);
  img->y1 = static_cast<OPJ_UINT32>(e.height);
  for (int c = 0; c < e.components; ++c)
    for (int y = 0; y < e.height; ++y)
      for (int x = 0; x < e.width; ++x)
        img->comps[c].data[static_cast<size_t>(y) * e.width + x] =
            HonestSample(x + 31 * c, y, e.width, e.height);
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.numresolution = e.resolutions;
  p.tcp_numlayers = static_cast<int>(e.ratios.size());
  for (size_t i = 0; i < e.ratios.size(); ++i) p.tcp_rates[i] = e.ratios[i];
  p.cp_disto_alloc = 1;
  p.irreversible = 1;
  p.tcp_mct = e.components == 3 ? 1 : 0;
  p.cblockw_init = e.blockW;
  p.cblockh_init = e.blockH;
  p.prog_order = e.order;
  if (e.precinct > 0) {
    p.csty |= 0x01;
    p.res_spec = 1;
    p.prcw_init[0] = p.prch_init[0] = e.precinct;
  }
  if (e.tileW > 0) {
    p.tile_size_on = OPJ_TRUE;
    p.cp_tdx = e.tileW;
    p.cp_tdy = e.tileH;
  }
  detail::Sink sink;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_stream_t* out = opj_stream_create(1 << 16, OPJ_FALSE);
  opj_stream_set_user_data(out, &sink, nullptr);
  opj_stream_set_write_function(out, detail::SinkWrite);
  opj_stream_set_skip_function(out, detail::SinkSkip);
  opj_stream_set_seek_function(out, detail::SinkSeek);
  const bool ok = opj_setup_encoder(codec, &p, img) && opj_start_compress(codec, img, out) &&
                  opj_encode(codec, out) && opj_end_compress(codec, out);
  opj_stream_destroy(out);
  opj_destroy_codec(codec);
  opj_image_destroy(img);
  Bytes b;
  if (ok) b.insert(b.end(), sink.bytes.begin(), sink.bytes.end());
  return b;
}

// ---- DICOM

// A data set of the transfer syntax (explicit little-endian, or deflated)
// of one 8-bit grey picture, with a private element of Padding bytes of
// zeros ahead of the picture's elements when Padding is not 0; with
// ZerosAsElements the zeros stand alone, each eight an element of no value;
// Frames, when given, is the frame count the data set states.
inline Bytes Dicom(const char* syntax, uint16_t cols, uint16_t rows, const Bytes& pixels,
                   bool encapsulated, uint32_t padding = 0, bool zerosAsElements = false,
                   const std::string& frames = "") {
  using forged::DicomElement;
  Bytes meta;
  meta.fill(128).text("DICM");
  auto add = [](Bytes& to, const Bytes& e) { to.insert(to.end(), e.begin(), e.end()); };
  std::string uid = syntax;
  if (uid.size() % 2) uid += '\0';
  add(meta, DicomElement(2, 0x10, "UI", Bytes().text(uid)));
  Bytes head;
  if (padding && !zerosAsElements) head.le16(0x0009).le16(0x1010).text("OB").le16(0).le32(padding);
  Bytes set;
  add(set, DicomElement(0x28, 2, "US", Bytes().le16(1)));
  add(set, DicomElement(0x28, 4, "CS", Bytes().text("MONOCHROME2 ")));
  if (!frames.empty())
    add(set, DicomElement(0x28, 8, "IS", Bytes().text(frames.size() % 2 ? frames + " " : frames)));
  add(set, DicomElement(0x28, 0x10, "US", Bytes().le16(rows)));
  add(set, DicomElement(0x28, 0x11, "US", Bytes().le16(cols)));
  add(set, DicomElement(0x28, 0x100, "US", Bytes().le16(8)));
  add(set, DicomElement(0x28, 0x101, "US", Bytes().le16(8)));
  add(set, DicomElement(0x28, 0x102, "US", Bytes().le16(7)));
  add(set, DicomElement(0x28, 0x103, "US", Bytes().le16(0)));
  if (encapsulated) {
    set.le16(0x7FE0).le16(0x10).text("OB").le16(0).le32(0xFFFFFFFF);
    set.le16(0xFFFE).le16(0xE000).le32(0);  // an empty offset table
    Bytes item = pixels;
    if (item.size() % 2) item.u8(0);
    set.le16(0xFFFE).le16(0xE000).le32(static_cast<uint32_t>(item.size()));
    add(set, item);
    set.le16(0xFFFE).le16(0xE0DD).le32(0);
  } else {
    Bytes even = pixels;
    if (even.size() % 2) even.u8(0);
    add(set, DicomElement(0x7FE0, 0x10, "OB", even));
  }
  if (std::string(syntax) != "1.2.840.10008.1.2.1.99") {
    add(meta, head);
    meta.fill(padding, 0);
    add(meta, set);
    return meta;
  }
  // Everything after the file meta group is one raw deflate stream; the
  // zeros go in a megabyte at a time.
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  const std::vector<uint8_t> zeros(size_t{1} << 20, 0);
  std::vector<uint8_t> out(size_t{1} << 16);
  auto feed = [&](const uint8_t* p, size_t n, int flush) {
    z.next_in = const_cast<uint8_t*>(p);
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      meta.insert(meta.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  };
  feed(head.data(), head.size(), Z_NO_FLUSH);
  for (uint32_t done = 0; done < padding;) {
    const uint32_t n = std::min<uint32_t>(padding - done, static_cast<uint32_t>(zeros.size()));
    feed(zeros.data(), n, Z_NO_FLUSH);
    done += n;
  }
  feed(set.data(), set.size(), Z_FINISH);
  deflateEnd(&z);
  return meta;
}

inline Bytes GreyPixels(int w, int h) {
  Bytes b;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.u8(static_cast<unsigned>(HonestSample(x, y, w, h)));
  return b;
}

// ---- PNG

inline Bytes Zlib(const Bytes& data) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  Bytes out;
  out.resize(n);
  compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), 9);
  out.resize(n);
  return out;
}

// A grey picture of W x H with Texts compressed texts of Inflated letters
// each ("Comment" keys), and the ordinary texts a program writes when
// Ordinary; a negative Texts gives that many ordinary texts of every kind
// instead ("Key 0", "Key 1", ...).
inline Bytes PngWithTexts(int w, int h, int texts, size_t inflated, bool ordinary) {
  Bytes b;
  b.u8(0x89).text("PNG\r\n").u8(0x1A).u8('\n');
  forged::PngChunk(b, "IHDR",
                   Bytes()
                       .be32(static_cast<uint32_t>(w))
                       .be32(static_cast<uint32_t>(h))
                       .u8(8)
                       .u8(0)
                       .u8(0)
                       .u8(0)
                       .u8(0));
  if (ordinary) {
    forged::PngChunk(b, "tEXt", Bytes().text("Title").u8(0).text("Quilt of the harbour"));
    forged::PngChunk(b, "tEXt", Bytes().text("Software").u8(0).text("Quiltor Pro 8"));
    forged::PngChunk(b, "zTXt", [] {
      Bytes t = Bytes().text("Comment").u8(0).u8(0);
      const Bytes z = Zlib(Bytes().text("Made of 2,000 tiles, 50 x 45 cells."));
      t.insert(t.end(), z.begin(), z.end());
      return t;
    }());
    forged::PngChunk(
        b, "iTXt",
        Bytes().text("Author").u8(0).u8(0).u8(0).text("en").u8(0).text("Author").u8(0).text(
            "Ana Quilter"));
  }
  const Bytes packed = Zlib(Bytes().fill(inflated, 'q'));
  for (int i = 0; i < -texts; ++i) {
    // Texts of every kind in turn, of a few bytes to a few kilobytes, as
    // cameras and editors write them ("Key 7" holds "Line 7. " 8 times).
    const std::string key = "Key " + std::to_string(i);
    std::string text;
    for (int k = 0; k <= (i * 37) % 120; ++k) text += "Line " + std::to_string(i) + ". ";
    Bytes t = Bytes().text(key).u8(0);
    if (i % 3 == 0) {
      t.text(text);
      forged::PngChunk(b, "tEXt", t);
    } else if (i % 3 == 1) {
      const Bytes z = Zlib(Bytes().text(text));
      t.u8(0).insert(t.end(), z.begin(), z.end());
      forged::PngChunk(b, "zTXt", t);
    } else {
      t.u8(0).u8(0).text("en").u8(0).text(key).u8(0).text(text);
      forged::PngChunk(b, "iTXt", t);
    }
  }
  for (int i = 0; i < texts; ++i) {
    Bytes t = Bytes().text("Comment").u8(0).u8(0);
    t.insert(t.end(), packed.begin(), packed.end());
    forged::PngChunk(b, "zTXt", t);
  }
  Bytes raw;
  for (int y = 0; y < h; ++y) {
    raw.u8(0);
    for (int x = 0; x < w; ++x) raw.u8(static_cast<unsigned>(HonestSample(x, y, w, h)));
  }
  forged::PngChunk(b, "IDAT", Zlib(raw));
  return forged::PngChunk(b, "IEND", {});
}

// ---- ICC profiles

// Little CMS's sRGB as a version 4 profile: its texts are localized records.
inline std::vector<uint8_t> ProfileV4() {
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  cmsSetProfileVersion(p, 4.3);
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> raw(n);
  cmsSaveProfileToMem(p, raw.data(), &n);
  cmsCloseProfile(p);
  return raw;
}

inline uint32_t Be32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The profile with the record count of its localized tag Sig set to Count.
inline std::vector<uint8_t> WithRecordCount(std::vector<uint8_t> raw, const char* sig,
                                            uint32_t count) {
  const uint32_t tags = Be32At(raw, 128);
  for (uint32_t i = 0; i < tags && 132 + 12 * i + 12 <= raw.size(); ++i) {
    const size_t e = 132 + 12 * i;
    if (std::memcmp(raw.data() + e, sig, 4) != 0) continue;
    const size_t at = Be32At(raw, e + 4);
    if (at + 12 > raw.size() || std::memcmp(raw.data() + at, "mluc", 4) != 0) continue;
    for (int k = 0; k < 4; ++k) raw[at + 8 + k] = static_cast<uint8_t>(count >> (24 - 8 * k));
  }
  return raw;
}

// A JPEG of our own writer with Profile in one APP2 segment after its start.
inline Bytes JpegWithProfile(const std::vector<uint8_t>& profile, int w = 64, int h = 48) {
  TIEBitmap pic(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto v = static_cast<uint8_t>(HonestSample(x, y, w, h));
      pic.SetPixel24(x, y, TRGB{v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(x * 4)});
    }
  TIOParamsVals p;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  platform::TMemoryStream s;
  WriteJpegStream(s, &pic, p, progress);
  Bytes seg;
  seg.text("ICC_PROFILE").u8(0).u8(1).u8(1);
  seg.insert(seg.end(), profile.begin(), profile.end());
  Bytes b;
  b.u8(0xFF).u8(0xD8).u8(0xFF).u8(0xE2).be16(static_cast<unsigned>(seg.size() + 2));
  b.insert(b.end(), seg.begin(), seg.end());
  b.insert(b.end(), s.Memory() + 2, s.Memory() + s.Size());
  return b;
}

// A baseline JPEG of one channel the codec makes (Flat: of one grey), for
// the frames of a DICOM data set.
inline Bytes GreyJpeg(int w, int h, bool flat) {
  const std::vector<uint8_t> j = jpegcrafted::CodecFile(w, h, 1, 0, false, flat);
  Bytes b;
  b.assign(j.begin(), j.end());
  return b;
}

// ---- HD Photo

// Our writer's HD Photo file of a W x H picture (the codec's own encoder),
// and the same with its size changed to ForgedW x ForgedH in the container's
// directory and in the code stream's header. Empty when the helper fails.
inline Bytes HdPhoto(int w, int h, uint32_t forgedW = 0, uint32_t forgedH = 0) {
  TIEBitmap pic(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto v = static_cast<uint8_t>(HonestSample(x, y, w, h));
      pic.SetPixel24(x, y, TRGB{v, v, static_cast<uint8_t>(255 - v)});
    }
  TIOParamsVals p;
  p.HdpImageQuality = 0.8;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  platform::TMemoryStream s;
  WriteHdPhotoStream(s, &pic, p, progress);
  Bytes b;
  if (aborted) return b;
  b.insert(b.end(), s.Memory(), s.Memory() + s.Size());
  if (!forgedW) return b;
  // The directory's width and height (tags BC80, BC81, long values).
  const uint32_t dir =
      uint32_t{b[4]} | uint32_t{b[5]} << 8 | uint32_t{b[6]} << 16 | uint32_t{b[7]} << 24;
  const unsigned count = b[dir] | b[dir + 1] << 8;
  for (unsigned i = 0; i < count; ++i) {
    uint8_t* e = b.data() + dir + 2 + 12 * i;
    const unsigned tag = e[0] | e[1] << 8;
    const uint32_t v = tag == 0xBC80 ? forgedW : forgedH;
    if (tag == 0xBC80 || tag == 0xBC81)
      for (int k = 0; k < 4; ++k) e[8 + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  // The code stream's header: "WMPHOTO", three bytes of flags, then the
  // width and height less one, 16 bits each in a short header.
  const uint8_t sig[8] = {'W', 'M', 'P', 'H', 'O', 'T', 'O', 0};
  const auto at = std::search(b.begin(), b.end(), sig, sig + 8);
  if (at == b.end()) return {};
  uint8_t* size = &*at + 12;
  size[0] = static_cast<uint8_t>((forgedW - 1) >> 8);
  size[1] = static_cast<uint8_t>(forgedW - 1);
  size[2] = static_cast<uint8_t>((forgedH - 1) >> 8);
  size[3] = static_cast<uint8_t>(forgedH - 1);
  return b;
}

// The same with Padding zero bytes appended and the container's byte count
// of the coded data (tag BCC1) grown over them.
inline Bytes HdPhotoPadded(int w, int h, uint32_t forgedW, uint32_t forgedH, size_t padding) {
  Bytes b = HdPhoto(w, h, forgedW, forgedH);
  if (b.empty()) return b;
  const uint32_t dir =
      uint32_t{b[4]} | uint32_t{b[5]} << 8 | uint32_t{b[6]} << 16 | uint32_t{b[7]} << 24;
  const unsigned count = b[dir] | b[dir + 1] << 8;
  for (unsigned i = 0; i < count; ++i) {
    uint8_t* e = b.data() + dir + 2 + 12 * i;
    if ((e[0] | e[1] << 8) != 0xBCC1) continue;
    const uint32_t v =
        (uint32_t{e[8]} | uint32_t{e[9]} << 8 | uint32_t{e[10]} << 16 | uint32_t{e[11]} << 24) +
        static_cast<uint32_t>(padding);
    for (int k = 0; k < 4; ++k) e[8 + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  return b.fill(padding, 0);
}

// ---- The table

using Read =
    std::function<void(platform::TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRecord&)>;

struct Pair {
  std::string name;
  Bytes crafted, honest;
  Read read;
  bool refused;  // the crafted file is refused; else it is read
  // What the read of the crafted file kept, beside the honest one's: true
  // when as it should be (none: nothing to compare).
  std::function<bool(TIOParamsVals& crafted, TIOParamsVals& honest)> kept;
};

inline void ReadJ2k(platform::TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRecord& pr) {
  ReadJpeg2000Stream(s, &b, p, pr, false);
}
inline void ReadDicom(platform::TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRecord& pr) {
  ReadDicomStream(s, p, &b, pr, false);
}
inline void ReadPng(platform::TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRecord& pr) {
  ReadPngStream(s, &b, p, pr, false);
}
inline void ReadHdp(platform::TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRecord& pr) {
  ReadHdPhotoStream(s, &b, p, pr, false);
}
// As a picture is opened: the profile too.
inline void ReadJpegWithProfile(platform::TStream& s, TIEBitmap& b, TIOParamsVals& p,
                                TIEProgressRecord& pr) {
  ReadJpegStream(s, nullptr, &b, p, pr, false, false, true, false, true, true, -1, false);
}

// The crafted files of the size the faults were found at, each beside its
// honest twin (pictures of HonestSide a side for the JPEG 2000 and HD Photo
// twins). MaterialJpeg: the real JPEG with a profile that the fault was found
// with, when the test material holds it (else one of ours).
inline std::vector<Pair> Pairs(const std::vector<uint8_t>& materialJpeg = {},
                               int honestSide = 2048) {
  J2kHeader precincts;
  precincts.precinctExp = 1;
  J2kHeader levels = precincts;
  levels.levels = 32;
  J2kHeader layers;
  layers.width = layers.height = 4096;
  layers.precinctExp = 7;
  layers.layers = 65535;
  J2kEncoding ordinary;
  ordinary.width = ordinary.height = honestSide;
  const Bytes honestJ2k = J2kEncoded(ordinary);
  ordinary.components = 1;
  const Bytes honestGreyJ2k = J2kEncoded(ordinary);
  const auto side = static_cast<uint16_t>(honestSide);
  const Bytes stream = J2kCodestream(precincts);
  const char* kJ2kSyntax = "1.2.840.10008.1.2.4.90";
  const auto forgedHdp = static_cast<uint32_t>(4 * honestSide);
  const char* kDeflated = "1.2.840.10008.1.2.1.99";
  const char* kJpegBaseline = "1.2.840.10008.1.2.4.50";
  // A frame of one grey cut to 40 KB: the codec fills what runs dry.
  Bytes wideFrame = GreyJpeg(16384, 1024, true);
  wideFrame.resize(40 << 10);
  wideFrame.u8(0xFF).u8(0xD9);

  std::vector<uint8_t> profileJpeg = materialJpeg;
  if (profileJpeg.empty()) {
    const Bytes j = JpegWithProfile(ProfileV4());
    profileJpeg.assign(j.begin(), j.end());
  }
  // The copyright tag's record count, wherever the profile sits in the file.
  Bytes craftedJpeg;
  {
    const uint8_t tag[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    const auto at = std::search(profileJpeg.begin(), profileJpeg.end(), tag, tag + 12);
    std::vector<uint8_t> file = profileJpeg;
    if (at != profileJpeg.end()) {
      const size_t start = static_cast<size_t>(at - profileJpeg.begin()) + 14;
      std::vector<uint8_t> profile(file.begin() + static_cast<long>(start), file.end());
      profile = WithRecordCount(profile, "cprt", 0x02AA0000);
      std::copy(profile.begin(), profile.end(), file.begin() + static_cast<long>(start));
    }
    craftedJpeg.assign(file.begin(), file.end());
  }
  Bytes honestJpeg;
  honestJpeg.assign(profileJpeg.begin(), profileJpeg.end());

  // Texts are kept up to their total, the rest left out and said so.
  auto texts = [](TIOParamsVals& c, TIOParamsVals& h) {
    return c.PngTextKeys.Count() > 64 && c.Damaged && !c.LeftOut.empty() &&
           h.PngTextKeys.Count() == 300 && !h.Damaged;
  };
  // The value too long to keep is listed without it, and the picture reads.
  auto passedOver = [](TIOParamsVals& c, TIOParamsVals&) {
    const TIEDICOMTags& tags = c.DICOMTags;
    for (int i = 0; i < tags.Count(); ++i)
      if (tags.Tag(i).Group == 9 && tags.Tag(i).Element == 0x1010)
        return tags.Tag(i).DataLength == (100 << 20) && !tags.Tag(i).Data && !c.Damaged;
    return false;
  };
  auto copyright = [](TIOParamsVals& c, TIOParamsVals& h) {
    return c.HasInputICCProfile() && h.HasInputICCProfile() &&
           !h.GetInputICCProfile()->Copyright().empty() &&
           c.GetInputICCProfile()->Copyright() == h.GetInputICCProfile()->Copyright();
  };
  return {
      {"J2K, 2048 x 2048 in precincts of 2 x 2", stream, honestJ2k, ReadJ2k, true, nullptr},
      {"J2K, 32 levels in precincts of 2 x 2", J2kCodestream(levels), honestJ2k, ReadJ2k, true,
       nullptr},
      {"J2K, 4096 x 4096, 65535 layers of precincts of 128", J2kCodestream(layers), honestJ2k,
       ReadJ2k, true, nullptr},
      {"DICOM, JPEG 2000 in precincts of 2 x 2", Dicom(kJ2kSyntax, 2048, 2048, stream, true),
       Dicom(kJ2kSyntax, side, side, honestGreyJ2k, true), ReadDicom, true, nullptr},
      // A flat frame codes to almost nothing: the forged size is read as the
      // grey picture the codec makes of it, in the helper, which a Cancel ends.
      {"HD Photo, 16 x 16 said to be " + std::to_string(forgedHdp) + " x " +
           std::to_string(forgedHdp),
       HdPhoto(16, 16, forgedHdp, forgedHdp), HdPhoto(honestSide / 2, honestSide / 2), ReadHdp,
       false,
       [forgedHdp](TIOParamsVals& c, TIOParamsVals&) {
         return c.OriginalWidth == static_cast<int>(forgedHdp);
       }},
      {"JPEG, profile copyright of 44 million records", craftedJpeg, honestJpeg,
       ReadJpegWithProfile, false, copyright},
      {"PNG, 340 compressed texts of 255 KB", PngWithTexts(1, 1, 340, 255 << 10, false),
       PngWithTexts(640, 480, -300, 0, false), ReadPng, false, texts},
      {"DICOM, JPEG frame of 16384 x 1024 in a data set of 16 x 16",
       Dicom(kJpegBaseline, 16, 16, wideFrame, true),
       Dicom(kJpegBaseline, side, side, GreyJpeg(honestSide, honestSide, false), true), ReadDicom,
       true, nullptr},
      {"DICOM, deflated, 100 MB element before a 1 x 1 picture",
       Dicom(kDeflated, 1, 1, GreyPixels(1, 1), false, 100u << 20),
       Dicom(kDeflated, 512, 512, GreyPixels(512, 512), false, 20u << 20), ReadDicom, false,
       passedOver},
      // The elements past the total the elements keep are left out, and said so.
      {"DICOM, deflated, 2 million elements of no value before a 1 x 1 picture",
       Dicom(kDeflated, 1, 1, GreyPixels(1, 1), false, 2000000 * 8, true),
       Dicom(kDeflated, 512, 512, GreyPixels(512, 512), false), ReadDicom, false,
       [](TIOParamsVals& c, TIOParamsVals& h) {
         return c.Damaged && !c.LeftOut.empty() && c.Width == 1 && !h.Damaged;
       }},
  };
}

}  // namespace crafted
