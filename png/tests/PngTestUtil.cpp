/*
 * Produces, takes apart and reads back PNG data for tests. DecodeWithLibpng turns any accepted
 * file into 16-bit RGBA plus the header values it had before conversion; EncodeWithLibpng goes the
 * other way from a Source, which RandomSource can fill. libpng reports errors by a long jump, so
 * the work between setjmp and cleanup sits in DecodeInto and EncodeInto, and the outer functions
 * turn their result into a flag or an exception. RawPng builds files chunk by chunk without
 * checking them, which allows invalid ones, while ChunksOf and ImageData split a file up again.
 */
#include "PngTestUtil.h"

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/tests/TestMaterial.h"

namespace pngtest {

// ---------------------------------------------------------------- libpng reader

namespace {
// Borrows the file bytes, so they must outlive the read; pos is the offset of the next unread
// byte.
struct ReadState {
  const Bytes* data;
  size_t pos;
};

void ReadFn(png_structp p, png_bytep out, png_size_t n) {
  auto* s = static_cast<ReadState*>(png_get_io_ptr(p));
  // A short file is an error, not a partial read. png_error does not return: it ends in ErrorFn,
  // so the copy below runs only with n bytes available.
  if (s->pos + n > s->data->size()) png_error(p, "read past end");
  std::memcpy(out, s->data->data() + s->pos, n);
  s->pos += n;
}

// The error pointer is the std::string given when the png struct was created. The text is stored
// before the jump because control does not come back here, and libpng requires that an error
// handler never returns.
void ErrorFn(png_structp p, png_const_charp msg) {
  auto* err = static_cast<std::string*>(png_get_error_ptr(p));
  *err = msg;
  png_longjmp(p, 1);
}
// Replaces libpng's default handler, which would print warnings to stderr.
void WarnFn(png_structp, png_const_charp) {}

// Kept apart from anything with a destructor, as setjmp requires.
bool DecodeInto(const Bytes& file, Reference& ref, std::vector<uint8_t>& pixels) {
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ref.error, ErrorFn, WarnFn);
  png_infop info = png_create_info_struct(p);
  ReadState state{&file, 0};
  png_bytep* rowPtrs = nullptr;
  // An error raised by any libpng call below lands here with a nonzero value; ErrorFn has already
  // filled ref.error by then.
  if (setjmp(png_jmpbuf(p))) {
    std::free(rowPtrs);
    png_destroy_read_struct(&p, &info, nullptr);
    return false;
  }
  png_set_read_fn(p, &state, ReadFn);
  // By default libpng only warns about a bad CRC in an ancillary chunk and drops the chunk. Here
  // it makes the decode fail, whichever chunk is damaged.
  png_set_crc_action(p, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_read_info(p, info);
  // These must be read before png_read_update_info, after which the info struct describes the
  // converted rows and no longer the file.
  ref.width = int(png_get_image_width(p, info));
  ref.height = int(png_get_image_height(p, info));
  ref.colorType = png_get_color_type(p, info);
  ref.bitDepth = png_get_bit_depth(p, info);
  png_fixed_point g = 0;
  if (png_get_gAMA_fixed(p, info, &g)) ref.gamma = uint32_t(g);
  png_color_16p key = nullptr;
  // For palette images tRNS holds a list of alpha values instead of a key; the expansion below
  // turns that list into the alpha channel.
  if ((ref.colorType == 0 || ref.colorType == 2) && png_get_tRNS(p, info, nullptr, nullptr, &key) &&
      key) {
    ref.hasKey = true;
    // The key keeps the file's own bit depth: a 4-bit gray key of 15 stays 15, although such a
    // pixel comes out as 65535 in rgba.
    if (ref.colorType == 0)
      ref.key[0] = key->gray;
    else
      ref.key[0] = key->red, ref.key[1] = key->green, ref.key[2] = key->blue;
  }
  // Together these calls bring every colour type to four 16-bit channels. Palette and low-depth
  // gray are expanded, tRNS becomes alpha, gray is copied to R, G and B, 8-bit samples are doubled
  // (0xAB to 0xABAB), and an opaque alpha is added where none exists.
  png_set_expand(p);
  png_set_gray_to_rgb(p);
  png_set_expand_16(p);
  png_set_add_alpha(p, 0xFFFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(p);
  png_read_update_info(p, info);
  // Valid only after png_read_update_info, when it counts the converted row: 8 bytes per pixel.
  size_t rowBytes = png_get_rowbytes(p, info);
  pixels.resize(rowBytes * size_t(ref.height));
  rowPtrs = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * size_t(ref.height)));
  for (int y = 0; y < ref.height; y++) rowPtrs[y] = pixels.data() + rowBytes * size_t(y);
  png_read_image(p, rowPtrs);
  // Reads the chunks behind the image data too, so damage there also fails the decode.
  png_read_end(p, nullptr);
  std::free(rowPtrs);
  png_destroy_read_struct(&p, &info, nullptr);
  return true;
}
}  // namespace

// On failure ok is false, error holds libpng's message and rgba stays empty, though the header
// fields may already be set.
Reference DecodeWithLibpng(const Bytes& file) {
  Reference ref;
  std::vector<uint8_t> pixels;
  ref.ok = DecodeInto(file, ref, pixels);
  if (!ref.ok) return ref;
  ref.rgba.resize(size_t(ref.width) * ref.height * 4);
  // libpng delivers 16-bit samples high byte first, so bytes 2i and 2i + 1 form sample i.
  for (size_t i = 0; i < ref.rgba.size(); i++)
    ref.rgba[i] = uint16_t(pixels[2 * i] << 8 | pixels[2 * i + 1]);
  return ref;
}

// ---------------------------------------------------------------- libpng writer

int64_t Source::RowBytes() const {
  // Gray and palette have one channel. Rows are padded to whole bytes: 10 one-bit pixels give (10
  // + 7) / 8 = 2 bytes, and 3 RGB pixels of 16 bits give 18.
  int channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
  return (int64_t(width) * channels * bitDepth + 7) / 8;
}

namespace {
void WriteFn(png_structp p, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
  out->insert(out->end(), data, data + n);
}
void FlushFn(png_structp) {}

bool EncodeInto(const Source& src, Bytes& out, std::string& error) {
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, ErrorFn, WarnFn);
  png_infop info = png_create_info_struct(p);
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    return false;
  }
  png_set_write_fn(p, &out, WriteFn, FlushFn);
  png_set_IHDR(p, info, png_uint_32(src.width), png_uint_32(src.height), src.bitDepth,
               src.colorType, src.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Offers libpng every filter type, from which it chooses row by row.
  png_set_filter(p, 0, PNG_ALL_FILTERS);
  if (!src.palette.empty()) {
    std::vector<png_color> pal(src.palette.size() / 3);
    for (size_t i = 0; i < pal.size(); i++)
      pal[i] = {src.palette[3 * i], src.palette[3 * i + 1], src.palette[3 * i + 2]};
    png_set_PLTE(p, info, pal.data(), int(pal.size()));
  }
  if (!src.trns.empty()) {
    // For a palette, trns is one alpha byte per entry. Otherwise it is the key as big-endian
    // 16-bit samples, so gray needs at least 2 bytes and RGB at least 6; the bytes 1, 2 mean 258.
    if (src.colorType == 3) {
      png_set_tRNS(p, info, src.trns.data(), int(src.trns.size()), nullptr);
    } else {
      png_color_16 key{};
      const uint8_t* t = src.trns.data();
      if (src.colorType == 0) {
        key.gray = png_uint_16(t[0] << 8 | t[1]);
      } else {
        key.red = png_uint_16(t[0] << 8 | t[1]);
        key.green = png_uint_16(t[2] << 8 | t[3]);
        key.blue = png_uint_16(t[4] << 8 | t[5]);
      }
      png_set_tRNS(p, info, nullptr, 0, &key);
    }
  }
  png_write_info(p, info);
  // Gives 7 passes for Adam7 and 1 otherwise. Each pass is handed all full rows, and libpng picks
  // out the pixels that belong to it.
  int passes = png_set_interlace_handling(p);
  const size_t rb = size_t(src.RowBytes());
  for (int pass = 0; pass < passes; pass++)
    for (int y = 0; y < src.height; y++)
      png_write_row(p, const_cast<png_bytep>(src.rows.data() + rb * size_t(y)));
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return true;
}
}  // namespace

// Throws std::runtime_error with libpng's message, so a returned file is a complete one.
Bytes EncodeWithLibpng(const Source& src) {
  Bytes out;
  std::string error;
  if (!EncodeInto(src, out, error)) throw std::runtime_error("libpng write: " + error);
  return out;
}

// The same arguments give the same picture on every platform, as the output of std::mt19937 is
// fixed by the standard. No tRNS data is produced.
Source RandomSource(int width, int height, int colorType, int bitDepth, bool interlaced,
                    uint32_t seed) {
  Source s;
  s.width = width, s.height = height, s.colorType = colorType, s.bitDepth = bitDepth;
  s.interlaced = interlaced;
  std::mt19937 rng(seed);
  s.rows.resize(size_t(s.RowBytes()) * size_t(height));
  for (auto& b : s.rows) b = uint8_t(rng());
  if (colorType == 3) {
    int entries = std::min(1 << bitDepth, 200);  // fewer than 256 on purpose
    s.palette.resize(size_t(entries) * 3);
    for (auto& b : s.palette) b = uint8_t(rng());
    // Indices beyond the palette are invalid; fold every sample into range.
    const size_t rb = size_t(s.RowBytes());
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        uint8_t* row = s.rows.data() + rb * size_t(y);
        // Samples are packed from the high bits down. With 2 bits and x = 5, the sample is the
        // second one in byte 1, so shift is 4 and mask 0x30.
        int perByte = 8 / bitDepth, shift = 8 - bitDepth * (x % perByte + 1);
        int mask = ((1 << bitDepth) - 1) << shift;
        // Changes values only at 8 bits, where 230 becomes 30; at lower depths the palette covers
        // every possible index.
        int v = ((row[x / perByte] & mask) >> shift) % entries;
        row[x / perByte] = uint8_t((row[x / perByte] & ~mask) | (v << shift));
      }
  }
  return s;
}

// ---------------------------------------------------------------- raw chunks

Bytes Be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

RawPng::RawPng() : bytes{137, 80, 78, 71, 13, 10, 26, 10} {}

// The CRC covers type and data but not the length. The type must have exactly four characters, as
// all of them are written but only four enter the CRC.
RawPng& RawPng::Chunk(const std::string& type, const Bytes& data) {
  Bytes len = Be32(uint32_t(data.size()));
  bytes.insert(bytes.end(), len.begin(), len.end());
  bytes.insert(bytes.end(), type.begin(), type.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  // An empty vector may return a null pointer, for which zlib's crc32 returns its start value and
  // would discard the CRC of the type.
  if (!data.empty()) crc = crc32(crc, data.data(), uInt(data.size()));
  Bytes c = Be32(uint32_t(crc));
  bytes.insert(bytes.end(), c.begin(), c.end());
  return *this;
}

RawPng& RawPng::ChunkBadCrc(const std::string& type, const Bytes& data) {
  Chunk(type, data);
  // The last byte belongs to the CRC just written, so flipping one bit there leaves length, type
  // and data intact.
  bytes.back() ^= 0x01;
  return *this;
}

// Values are stored unchecked, depth, colour type, compression and interlace cut to one byte each,
// so tests can write headers that are not valid.
RawPng& RawPng::Ihdr(uint32_t w, uint32_t h, int depth, int colorType, int interlace,
                     int compression) {
  Bytes d = Be32(w);
  Bytes hh = Be32(h);
  d.insert(d.end(), hh.begin(), hh.end());
  d.push_back(uint8_t(depth));
  d.push_back(uint8_t(colorType));
  d.push_back(uint8_t(compression));
  d.push_back(0);
  d.push_back(uint8_t(interlace));
  return Chunk("IHDR", d);
}

Bytes Zlib(const Bytes& raw, int level) {
  // compressBound gives the worst-case size; compress2 then replaces n with the size really used.
  uLongf n = compressBound(uLong(raw.size()));
  Bytes out(n);
  compress2(out.data(), &n, raw.data(), uLong(raw.size()), level);
  out.resize(n);
  return out;
}

Bytes GrayRows(int width, int height, uint8_t (*sample)(int x, int y)) {
  Bytes rows;
  for (int y = 0; y < height; y++) {
    rows.push_back(0);
    for (int x = 0; x < width; x++) rows.push_back(sample(x, y));
  }
  return rows;
}

std::vector<std::pair<std::string, Bytes>> ChunksOf(const Bytes& file) {
  std::vector<std::pair<std::string, Bytes>> out;
  size_t pos = 8;
  // A chunk takes 12 bytes besides its data: length, type and CRC. A chunk cut short by the end of
  // the file is left out and ends the list, and CRCs are not compared.
  while (pos + 12 <= file.size()) {
    uint32_t len =
        uint32_t(file[pos] << 24 | file[pos + 1] << 16 | file[pos + 2] << 8 | file[pos + 3]);
    std::string type(reinterpret_cast<const char*>(file.data() + pos + 4), 4);
    if (pos + 12 + len > file.size()) break;
    out.emplace_back(
        type, Bytes(file.begin() + ptrdiff_t(pos + 8), file.begin() + ptrdiff_t(pos + 8 + len)));
    pos += 12 + len;
  }
  return out;
}

// The IDAT chunks are pieces of one zlib stream and must be joined before inflating. The result
// still has the filter byte before each row. Damaged data, or more than 1 MiB of output, gives an
// empty result.
Bytes ImageData(const Bytes& file) {
  Bytes z;
  for (auto& [type, data] : ChunksOf(file))
    if (type == "IDAT") z.insert(z.end(), data.begin(), data.end());
  Bytes out(1 << 20);
  uLongf n = uLongf(out.size());
  if (uncompress(out.data(), &n, z.data(), uLong(z.size())) != Z_OK) return {};
  out.resize(n);
  return out;
}

void Load(png::TPNGPicture& pic, const Bytes& file) {
  platform::TReadOnlyMemoryStream s(file.data(), int64_t(file.size()));
  pic.LoadFromStream(s);
}

Bytes Save(png::TPNGPicture& pic) {
  platform::TMemoryStream s;
  pic.SaveToStream(s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

// The exponent is 1 / (gamma / 100000 * 2.2). A gamma of 45455 makes it nearly 1, so the table is
// close to identity; 100000 gives 1 / 2.2, which lifts entry 64 to 136.
std::vector<uint8_t> GammaTable(uint32_t gamma) {
  std::vector<uint8_t> t(256);
  for (int i = 0; i < 256; i++)
    t[size_t(i)] =
        gamma == 0 ? uint8_t(i)
                   : uint8_t(std::lrint(255.0 * std::pow(i / 255.0, 1.0 / (gamma / 1e5 * 2.2))));
  return t;
}

std::string PngSuiteDir() {
  return platform::testing::MaterialDir("libsixel-examples",
                                        "usr/share/doc/libsixel-examples/examples/images/pngsuite");
}

// A file that cannot be opened gives an empty result, not an error.
Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace pngtest
