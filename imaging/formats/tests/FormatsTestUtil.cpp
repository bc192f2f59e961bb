/*
 * Makes the test pictures and the reference decodes that format tests compare results against. The
 * picture makers use coordinates and a seed alone, so equal arguments give equal pixels. The
 * decoders work on a whole file held in memory: JPEG goes through libjpeg, PNG through libpng
 * after its colour chunks are rewritten, and TIFF and PNM through small parsers here. Each returns
 * false for input it refuses, and its output arguments may by then be partly filled, so callers
 * should use them only after true.
 */
#include "FormatsTestUtil.h"

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "imaging/core/ieutils_Bits.h"
#include "platform/tests/FileBytes.h"

namespace fmttest {

using imaging::TIEBitmap;

// Two ramps plus a checkerboard of 8 x 8 blocks. Only the lowest bit of the seed counts, so seeds
// 1 and 3 give the same picture and seeds 1 and 2 swap the 200 and 40 blocks. At width 9, x = 4
// gives 4 * 255 / 8 = 127.
std::unique_ptr<TIEBitmap> MakePicture(int w, int h, unsigned seed) {
  auto b = std::make_unique<TIEBitmap>(w, h, imaging::ie24RGB);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int x = 0; x < w; ++x) {
      // The divisor is held at 1 or more, so a picture one pixel wide or high does not divide by
      // zero.
      row[x * 3] = static_cast<uint8_t>((x * 255) / std::max(1, w - 1));
      row[x * 3 + 1] = static_cast<uint8_t>((y * 255) / std::max(1, h - 1));
      row[x * 3 + 2] = static_cast<uint8_t>(((x / 8 + y / 8 + seed) & 1) ? 200 : 40);
    }
  }
  return b;
}

std::unique_ptr<TIEBitmap> MakeBilevel(int w, int h) {
  auto b = std::make_unique<TIEBitmap>(w, h, imaging::ie1g);
  // The lowest bit of the three terms decides. At x = 7, y = 4 they are 1, 1 and 1 (28 divides by
  // 7), so the bit is set. In row 0 and column 0 the product is 0, so the dot term flips every
  // pixel there.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      imaging::SetBit(b->GetScanline(y), x, ((x / 5) ^ (y / 3) ^ (x * y % 7 == 0)) & 1);
  return b;
}

int MaxDiff(TIEBitmap& a, TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
  int m = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      imaging::TRGB p = a.GetPixelRGB(x, y), q = b.GetPixelRGB(x, y);
      m = std::max({m, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  return m;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  return platform::testing::ReadFileBytes(path);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one test covers opening and
  // writing.
  if (!f) throw std::runtime_error("cannot write " + path);
}

// The extension is compared with its leading dot and in exact case: ".png" does not find "A.PNG".
std::vector<std::string> ListFiles(const std::string& dir, const std::string& ext) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path().string());
  // Directory iteration has no defined order; sorting keeps runs repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

platform::TMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
  platform::TMemoryStream s;
  s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end, so it goes back for the reader to start at the first
  // byte.
  s.SetPosition(0);
  return s;
}

namespace {
// The libjpeg record must stay the first member, because JExit casts the pointer to it back to the
// whole struct.
struct JErr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
// libjpeg requires that its error handler does not return. The jump lands in JpegCore, which then
// returns false.
void JExit(j_common_ptr c) {
  std::longjmp(reinterpret_cast<JErr*>(c->err)->jump, 1);
}
// Drops warnings and traces, so a stream that libjpeg only warns about still counts as decoded.
void JQuiet(j_common_ptr, int) {}

// The codec state and the output vector belong to the caller, so a jump out of libjpeg skips no
// destructor here and the caller can still release the decompressor.
bool JpegCore(jpeg_decompress_struct& c, JErr& e, const std::vector<uint8_t>& file, int& w, int& h,
              std::vector<uint8_t>& bgr, int denom) {
  if (setjmp(e.jump)) return false;
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&c, TRUE);
  // libjpeg does not convert CMYK or YCCK to RGB, so these come out as four samples a pixel, and
  // the buffer is then not B, G, R.
  const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  c.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  c.scale_num = 1;
  c.scale_denom = static_cast<unsigned>(denom);
  jpeg_start_decompress(&c);
  // The output size is read after the start call, which applies the scale; 1001 pixels at 1/8
  // become 126.
  w = static_cast<int>(c.output_width);
  h = static_cast<int>(c.output_height);
  const int n = c.output_components;
  bgr.assign(static_cast<size_t>(w) * h * n, 0);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = bgr.data() + static_cast<size_t>(c.output_scanline) * w * n;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  return true;
}
}  // namespace

bool ReferenceJpeg(const std::vector<uint8_t>& file, int& w, int& h, std::vector<uint8_t>& bgr,
                   int denom) {
  jpeg_decompress_struct c{};
  JErr e;
  c.err = jpeg_std_error(&e.pub);
  e.pub.error_exit = JExit;
  e.pub.emit_message = JQuiet;
  const bool ok = JpegCore(c, e, file, w, h, bgr, denom);
  jpeg_destroy_decompress(&c);
  return ok;
}

// The simplified libpng reader converts colours by the file's gamma; the
// library's reader delivers stored samples. Every gamma chunk is replaced by
// the sRGB gamma, which the simplified reader leaves alone.
std::vector<uint8_t> WithNeutralGamma(const std::vector<uint8_t>& f) {
  std::vector<uint8_t> out(f.begin(), f.begin() + std::min<size_t>(8, f.size()));
  // Appends one PNG chunk: big-endian length, type, data, CRC. The CRC covers type and data but
  // not the length, and its start is kept as an index because the vector may reallocate.
  auto chunk = [&out](const char* type, const uint8_t* data, uint32_t n) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(n >> s));
    const size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + n);
    uint32_t crc = static_cast<uint32_t>(crc32(0, out.data() + at, n + 4));
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(crc >> s));
  };
  size_t i = 8;
  // Twelve bytes are the length, type and CRC around the data, so the subtraction below cannot
  // wrap. An IHDR of 13 data bytes moves the index from 8 to 33. A chunk running past the end
  // stops the copy.
  while (i + 12 <= f.size()) {
    const uint32_t n = uint32_t(f[i]) << 24 | f[i + 1] << 16 | f[i + 2] << 8 | f[i + 3];
    if (n > f.size() - i - 12) break;
    const std::string type(reinterpret_cast<const char*>(f.data() + i + 4), 4);
    if (type != "gAMA" && type != "cHRM" && type != "sRGB" && type != "iCCP")
      out.insert(out.end(), f.begin() + i, f.begin() + i + 12 + n);
    // gAMA must come before the palette and the image data; directly after IHDR meets both.
    if (type == "IHDR") {
      const uint8_t g[4] = {0, 0, 0xB1, 0x8F};  // 45455
      chunk("gAMA", g, 4);
    }
    i += 12 + n;
  }
  return out;
}

bool ReferencePng(const std::string& path, int& w, int& h, std::vector<uint8_t>& bgra) {
  const std::vector<uint8_t> file = WithNeutralGamma(ReadFile(path));
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) return false;
  img.format = PNG_FORMAT_BGRA;
  w = static_cast<int>(img.width);
  h = static_cast<int>(img.height);
  bgra.assign(PNG_IMAGE_SIZE(img), 0);
  const bool ok = png_image_finish_read(&img, nullptr, bgra.data(), 0, nullptr) != 0;
  png_image_free(&img);
  return ok;
}

bool ReferenceTiffRgba(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgba) {
  const std::vector<uint8_t> f = ReadFile(path);
  if (f.size() < 8 || f[0] != f[1] || (f[0] != 'I' && f[0] != 'M')) return false;
  const bool le = f[0] == 'I';
  // Reads past the end give 0, so a directory offset outside the file yields no entries and the
  // size test below refuses it.
  auto u16 = [&](size_t at) -> uint32_t {
    return at + 2 > f.size() ? 0 : le ? f[at] | f[at + 1] << 8 : f[at] << 8 | f[at + 1];
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return le ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  const size_t ifd = u32(4);
  const uint32_t n = u16(ifd);
  std::vector<uint32_t> offsets, counts;
  w = h = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const size_t e = ifd + 2 + i * 12;
    const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
    // Values that fit in four bytes sit in the entry itself, otherwise the entry holds their
    // offset. Two 16-bit values take 4 bytes and are inline; three take 6 and are not.
    auto value = [&](uint32_t k) {
      const size_t size = type == 3 ? 2 : 4;
      const size_t at = count * size <= 4 ? e + 8 + k * size : u32(e + 8) + k * size;
      return size == 2 ? u16(at) : u32(at);
    };
    if (tag == 256) w = static_cast<int>(value(0));
    if (tag == 257) h = static_cast<int>(value(0));
    for (uint32_t k = 0; k < count && (tag == 273 || tag == 279); ++k)
      (tag == 273 ? offsets : counts).push_back(value(k));
  }
  if (w <= 0 || h <= 0 || offsets.empty() || offsets.size() != counts.size()) return false;
  rgba.clear();
  for (size_t k = 0; k < offsets.size(); ++k) {
    if (offsets[k] + size_t(counts[k]) > f.size()) return false;
    rgba.insert(rgba.end(), f.begin() + offsets[k], f.begin() + offsets[k] + counts[k]);
  }
  // Strips shorter than the picture are filled with zeros, and surplus bytes are cut.
  rgba.resize(size_t(w) * h * 4);
  return true;
}

bool ReadPnm(const std::string& path, Pnm& out) {
  const std::vector<uint8_t> f = ReadFile(path);
  size_t at = 0;
  // The next header word, skipping blanks and comments.
  auto word = [&]() {
    std::string w;
    while (at < f.size()) {
      if (f[at] == '#') {
        while (at < f.size() && f[at] != '\n') ++at;
      } else if (std::isspace(f[at])) {
        ++at;
      } else {
        break;
      }
    }
    while (at < f.size() && !std::isspace(f[at])) w += static_cast<char>(f[at++]);
    return w;
  };
  const std::string magic = word();
  if (magic == "P5" || magic == "P6") {
    out.channels = magic == "P5" ? 1 : 3;
    out.width = std::atoi(word().c_str());
    out.height = std::atoi(word().c_str());
    out.maxval = std::atoi(word().c_str());
  } else if (magic == "P7") {
    // Words that are not one of the four keys, such as TUPLTYPE and its value, are passed over.
    for (std::string w = word(); !w.empty() && w != "ENDHDR"; w = word()) {
      if (w == "WIDTH") out.width = std::atoi(word().c_str());
      if (w == "HEIGHT") out.height = std::atoi(word().c_str());
      if (w == "DEPTH") out.channels = std::atoi(word().c_str());
      if (w == "MAXVAL") out.maxval = std::atoi(word().c_str());
    }
  } else {
    return false;
  }
  ++at;  // the one blank after the header
  if (out.width <= 0 || out.height <= 0 || out.channels <= 0 || out.maxval <= 0) return false;
  const size_t n = static_cast<size_t>(out.width) * out.height * out.channels;
  const int bytes = out.maxval > 255 ? 2 : 1;
  // Two pixels by two in colour at maxval 65535 need 2 * 2 * 3 * 2 = 24 bytes; bytes beyond the
  // need are ignored.
  if (f.size() < at + n * bytes) return false;
  out.samples.resize(n);
  const uint8_t* from = f.data() + at;
  uint16_t* to = out.samples.data();
  // Bytes 0x12, 0x34 become 0x1234. Samples keep the file's own range and are not scaled to
  // maxval.
  if (bytes == 2)
    for (size_t i = 0; i < n; ++i)
      to[i] = static_cast<uint16_t>(from[2 * i] << 8 | from[2 * i + 1]);
  else
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  return true;
}

}  // namespace fmttest
