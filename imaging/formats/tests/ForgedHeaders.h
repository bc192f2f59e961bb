// Forged headers that ask for the largest picture the readers' size limit
// allows, followed by a few bytes, with the reader of each: the peak-memory
// test and the timing benchmark read the same table.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/iemask.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/giffilter.h"
#include "imaging/formats/giflzw.h"
#include "imaging/formats/iecameraraw.h"
#include "imaging/formats/iedicom.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/iepsd.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiflzw.h"
#include "imaging/io/imagingio_params.h"
#include "platform/Classes.h"

namespace forged {

using namespace imaging;

// ---- Little builders of headers

struct Bytes : std::vector<uint8_t> {
  // Keeps the low eight bits and drops the rest, which the wider writers below rely on. Returning
  // the object lets a header be written as one chain in file order.
  Bytes& u8(unsigned v) {
    push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // Low byte first, so le32(0x01020304) appends 04 03 02 01 and be32 appends 01 02 03 04.
  Bytes& le16(unsigned v) { return u8(v).u8(v >> 8); }
  Bytes& le32(uint32_t v) { return le16(v).le16(v >> 16); }
  Bytes& be16(unsigned v) { return u8(v >> 8).u8(v); }
  Bytes& be32(uint32_t v) { return be16(v >> 16).be16(v); }
  // Appends the characters without a terminator. A literal also ends at its first NUL on the way
  // into std::string, so zero bytes have to be added with u8 or fill.
  Bytes& text(const std::string& s) {
    insert(end(), s.begin(), s.end());
    return *this;
  }
  // The count is unsigned: zero adds nothing, but a negative difference would become an enormous
  // length.
  Bytes& fill(size_t n, uint8_t v = 0) {
    insert(end(), n, v);
    return *this;
  }
};

// The bitwise CRC-32 that PNG uses, with no table since the inputs are a few bytes long. No input
// at all gives 0, and the text 123456789 gives 0xCBF43926.
inline uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // The subtraction turns the low bit into a mask of all ones or all zeros, so the polynomial is
    // applied just when the bit shifted out was set.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// Appends length, type, data and checksum. The length counts the data alone, so an empty IEND
// chunk has length 0 but still carries a checksum of its type.
inline Bytes& PngChunk(Bytes& b, const char* type, const Bytes& data) {
  b.be32(static_cast<uint32_t>(data.size()));
  // Remembered after the length is written, because the checksum covers the type and the data but
  // not the length.
  const size_t at = b.size();
  b.text(type).insert(b.end(), data.begin(), data.end());
  return b.be32(Crc32(b.data() + at, b.size() - at));
}

// A picture of 2^29 pixels, the readers' limit: 16384 x 32768.
inline constexpr uint32_t W = 16384, H = 32768;

// The 40-byte header shared by BMP files and icons. The colour count of 0 means a full palette,
// which is why Bmp adds 2^bits entries for the palette depths.
inline Bytes BmpInfo(uint32_t w, uint32_t h, int bits, int compression) {
  Bytes b;
  return b.le32(40)
      .le32(w)
      .le32(h)
      .le16(1)
      .le16(bits)
      .le32(compression)
      .le32(0)
      .le32(2835)
      .le32(2835)
      .le32(0)
      .le32(0);
}

inline Bytes Bmp(int bits, int compression) {
  Bytes b;
  const Bytes info = BmpInfo(W, H, bits, compression);
  // Four bytes for each palette entry: 8 bits give 1024 bytes and a pixel offset of 14 + 40 + 1024
  // = 1078, 1 bit gives 8 bytes, and 24 bits need no table.
  const uint32_t table = bits <= 8 ? 4u << bits : 0;
  b.text("BM").le32(0).le32(0).le32(14 + 40 + table);
  b.insert(b.end(), info.begin(), info.end());
  b.fill(table);
  // In the run-length forms a pair of zeros ends a row, so these bytes move down eight rows
  // without giving a pixel. Uncompressed data gets a plain pattern.
  return b.fill(16, compression ? 0 : 0x55);
}

inline Bytes Icon(int type) {
  Bytes b;
  b.le16(0).le16(type).le16(1);
  // The directory entry's size bytes are 0, which stands for 256, so the huge size appears just in
  // the bitmap header. That header starts at 6 + 16 = 22, and the 4096 bytes claimed are more than
  // the 56 that follow.
  b.u8(0).u8(0).u8(0).u8(0).le16(1).le16(24).le32(4096).le32(22);
  // An icon's bitmap header counts the colour rows and the mask rows together, hence twice the
  // height.
  const Bytes info = BmpInfo(W, 2 * H, 24, 0);
  b.insert(b.end(), info.begin(), info.end());
  return b.fill(16, 0x55);
}

inline Bytes Pcx(int planes, int bits) {
  Bytes b;
  // The window's corners are inclusive, so a width of 16384 is written as 16383.
  b.u8(10).u8(5).u8(1).u8(bits).le16(0).le16(0).le16(W - 1).le16(H - 1).le16(300).le16(300);
  // Bytes in a row of one plane: 16384 at 8 bits and 2048 at 1 bit.
  b.fill(48).u8(0).u8(planes).le16(W * bits / 8).le16(1);
  // Pads to the fixed 128-byte header; the fields above must not grow beyond that, or the
  // difference wraps round.
  b.fill(128 - b.size());
  // A byte with its two top bits set is a run count, here 1, and the next byte is the value. The
  // sixteen bytes thus unpack to eight.
  return b.fill(16, 0xC1);
}

inline Bytes Dcx() {
  Bytes b;
  // The mark is followed by a list of page offsets ended by 0. With one page the list closes at
  // byte 12, where the PCX data begins.
  b.le32(987654321).le32(12).le32(0);
  const Bytes p = Pcx(3, 8);
  b.insert(b.end(), p.begin(), p.end());
  return b;
}

inline Bytes Tga(int type) {
  Bytes b;
  b.u8(0).u8(0).u8(type).fill(5).le16(0).le16(0).le16(W).le16(H).u8(24).u8(0x20);
  // For type 10, 0xFF starts a run of 128 pixels and the next three bytes are its colour, so
  // sixteen bytes yield 512 pixels.
  return b.fill(16, type == 10 ? 0xFF : 0x55);
}

inline Bytes Gif() {
  Bytes b;
  // The flag 0x80 announces a global palette of two colours, which are the six bytes that follow.
  b.text("GIF89a").le16(W).le16(H).u8(0x80).u8(0).u8(0).fill(6, 0x80);
  b.text(",").le16(0).le16(0).le16(W).le16(H).u8(0);
  return b.u8(2).u8(4).u8(0x44).u8(0x01).u8(0x00).u8(0x00).u8(0).text(";");
}

inline Bytes Png(int colourType) {
  Bytes b;
  b.u8(0x89).text("PNG\r\n").u8(0x1A).u8('\n');
  Bytes ihdr;
  ihdr.be32(W).be32(H).u8(8).u8(colourType).u8(0).u8(0).u8(0);
  PngChunk(b, "IHDR", ihdr);
  Bytes idat;
  // A zlib stream needs two header bytes and four of checksum, so five bytes cannot hold a
  // complete one. The chunk around them is still well formed, with a matching CRC.
  idat.u8(0x78).u8(0x9C).u8(0x62).u8(0x60).u8(0x00);
  PngChunk(b, "IDAT", idat);
  return PngChunk(b, "IEND", {});
}

// A baseline JPEG whose tables code every block in two bits, followed by
// eight bytes of blocks: libjpeg reads them and warns of the missing rest.
inline Bytes Jpeg(bool progressive) {
  Bytes b;
  b.u8(0xFF).u8(0xD8);
  b.u8(0xFF).u8(0xDB).be16(67).u8(0).fill(64, 1);
  b.u8(0xFF)
      .u8(progressive ? 0xC2 : 0xC0)
      .be16(11)
      .u8(8)
      .be16(H)
      .be16(W)
      .u8(1)
      .u8(1)
      .u8(0x11)
      .u8(0);
  // The segment length is 2 + 1 + 16 + 1 = 20. One code of one bit stands for symbol 0: a zero
  // difference in this DC table and end of block in the AC table below.
  b.u8(0xFF).u8(0xC4).be16(20).u8(0x00).u8(1).fill(15).u8(0);
  b.u8(0xFF).u8(0xC4).be16(20).u8(0x10).u8(1).fill(15).u8(0);
  // A progressive frame must code DC and AC in separate scans, so this scan covers coefficient 0
  // alone and each block takes one bit. The sequential scan covers 0 to 63 at two bits a block, so
  // its eight zero bytes make 32 blocks of over eight million.
  if (progressive)
    b.u8(0xFF).u8(0xDA).be16(8).u8(1).u8(1).u8(0x00).u8(0).u8(0).u8(0);
  else
    b.u8(0xFF).u8(0xDA).be16(8).u8(1).u8(1).u8(0x00).u8(0).u8(63).u8(0);
  return b.fill(8, 0).u8(0xFF).u8(0xD9);
}

inline Bytes Tiff(int compression, int bits, int samples) {
  Bytes b;
  b.text("II").le16(42).le32(8);
  // Must equal the number of tag calls below, since the strip offset is worked out from it. The
  // tags must also stay in ascending order, as TIFF requires.
  const uint32_t count = 10;
  b.le16(count);
  // Each entry takes 12 bytes. A 16-bit value can be written as 32 bits because little-endian
  // order puts it in the first two bytes of the field.
  auto tag = [&](int t, int type, uint32_t n, uint32_t v) { b.le16(t).le16(type).le32(n).le32(v); };
  tag(256, 4, 1, W);
  tag(257, 4, 1, H);
  tag(258, 3, 1, bits);
  tag(259, 3, 1, compression);
  tag(262, 3, 1, samples == 3 ? 2 : 1);
  // The pixels follow the header, the entry count, ten entries and the closing link: 8 + 2 + 120 +
  // 4 = 134.
  tag(273, 4, 1, 8 + 2 + count * 12 + 4);
  tag(277, 3, 1, samples);
  tag(278, 4, 1, H);
  // The product is taken in 64 bits, as 2^29 pixels of 24 bits overflow 32 before the division by
  // 8. The result is the unpacked size, whatever the compression, and is capped at what the field
  // can hold.
  tag(279, 4, 1,
      static_cast<uint32_t>(uint64_t{W} * H * bits * samples / 8 > 0xFFFFFFFFu
                                ? 0xFFFFFFFFu
                                : uint64_t{W} * H * bits * samples / 8));
  tag(284, 3, 1, 1);
  b.le32(0);
  return b.fill(16, 0x55);
}

inline Bytes Psd(int channels, uint32_t w, uint32_t h, int compression) {
  Bytes b;
  // PSD puts the height before the width, the reverse of the parameters.
  b.text("8BPS").be16(1).fill(6).be16(channels).be32(h).be32(w).be16(8).be16(3);
  b.be32(0).be32(0).be32(0).be16(compression);
  // With compression 1 the data opens with a two-byte length for each row of each channel, so
  // these bytes read as eight lengths of 0x1010 = 4112 and the table is cut off there.
  return b.fill(16, 0x10);
}

inline Bytes DicomElement(unsigned group, unsigned element, const char* vr, const Bytes& value) {
  Bytes b;
  b.le16(group).le16(element).text(vr);
  // In explicit-VR DICOM these two types have two reserved bytes and a 32-bit length, while the
  // others used here have a 16-bit length. Values must have an even length, so callers pad with a
  // NUL or a space.
  if (!std::strcmp(vr, "OB") || !std::strcmp(vr, "OW"))
    b.le16(0).le32(static_cast<uint32_t>(value.size()));
  else
    b.le16(static_cast<unsigned>(value.size()));
  b.insert(b.end(), value.begin(), value.end());
  return b;
}

inline Bytes Dicom(int bitsAllocated) {
  Bytes b;
  b.fill(128).text("DICM");
  auto add = [&](const Bytes& e) { b.insert(b.end(), e.begin(), e.end()); };
  // This identifier selects explicit VR in little-endian order, which is the layout DicomElement
  // writes.
  add(DicomElement(2, 0x10, "UI", Bytes().text("1.2.840.10008.1.2.1").u8(0)));
  add(DicomElement(0x28, 2, "US", Bytes().le16(1)));
  add(DicomElement(0x28, 4, "CS", Bytes().text("MONOCHROME2 ")));
  add(DicomElement(0x28, 0x10, "US", Bytes().le16(H)));
  add(DicomElement(0x28, 0x11, "US", Bytes().le16(W)));
  add(DicomElement(0x28, 0x100, "US", Bytes().le16(bitsAllocated)));
  add(DicomElement(0x28, 0x101, "US", Bytes().le16(bitsAllocated)));
  // Written by hand because DicomElement would state the true length. Here the header claims 2^29
  // or 2^30 bytes, both within 32 bits, and sixteen follow.
  b.le16(0x7FE0).le16(0x10).text("OW").le16(0).le32(W * H * (bitsAllocated / 8));
  return b.fill(16, 0x55);
}

// A code stream of one 7-bit component in tiles of TileW x TileH; in a
// file's boxes (signature, file type, header, code stream) when Boxed.
inline Bytes J2k(uint32_t tileW = W, uint32_t tileH = H, bool boxed = false) {
  Bytes b;
  if (boxed) {
    b.be32(12).text("jP  ").be32(0x0D0A870A);
    b.be32(20).text("ftypjp2 ").be32(0).text("jp2 ");
    // Box lengths include their own 8 bytes, and this one encloses the next two: 8 + 22 + 15 = 45.
    // A change to either inner box has to be carried up to here.
    b.be32(45).text("jp2h");
    b.be32(22).text("ihdr").be32(H).be32(W).be16(1).u8(6).u8(7).u8(0).u8(0);
    b.be32(15).text("colr").u8(1).u8(0).u8(0).be32(17);
    // A length of 0 lets the last box run to the end of the file, so the code stream needs no
    // count.
    b.be32(0).text("jp2c");
  }
  b.u8(0xFF).u8(0x4F);
  // The segment length is 38 plus 3 for the one component. With 128 x 128 tiles the picture needs
  // 128 * 256 = 32768 tiles, and at 14 bytes of markers for each that is 458752 bytes, far more
  // than the file has.
  b.u8(0xFF)
      .u8(0x51)
      .be16(41)
      .be16(0)
      .be32(W)
      .be32(H)
      .be32(0)
      .be32(0)
      .be32(tileW)
      .be32(tileH)
      .be32(0)
      .be32(0)
      .be16(1)
      .u8(7)
      .u8(1)
      .u8(1);
  b.u8(0xFF).u8(0x52).be16(12).u8(0).u8(0).be16(1).u8(0).u8(5).u8(4).u8(4).u8(0).u8(1);
  b.u8(0xFF).u8(0x5C).be16(4).u8(0x40).u8(0x48);
  // Opens tile 0 with a part length of 0, which means that it runs to the end of the code stream.
  b.u8(0xFF).u8(0x90).be16(10).be16(0).be32(0).u8(0).u8(1);
  b.u8(0xFF).u8(0x93);
  return b.fill(16, 0x00).u8(0xFF).u8(0xD9);
}

// One row of the table. It owns the bytes of its file, while the name points to a literal and
// needs no freeing.
struct Case {
  const char* name;
  Bytes file;
  // Gives the readers one common signature, so a caller can run each row without knowing its
  // format.
  std::function<void(platform::TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRecord&)> read;
};

inline std::vector<Case> Cases() {
  auto bmp = [](auto& s, auto& b, auto& p, auto& pr) {
    ReadBmpStream(s, &b, 0, p, pr, false, false);
  };
  auto ico = [](auto& s, auto& b, auto& p, auto& pr) { ReadIcoStream(s, &b, p, false, pr, false); };
  auto cur = [](auto& s, auto& b, auto& p, auto& pr) { ReadCurStream(s, &b, p, false, pr, false); };
  auto pcx = [](auto& s, auto& b, auto& p, auto& pr) {
    ReadPcxStream(s, &b, p, s.Size(), pr, false);
  };
  auto dcx = [](auto& s, auto& b, auto& p, auto& pr) { ReadDcxStream(s, &b, p, pr, false); };
  auto tga = [](auto& s, auto& b, auto& p, auto& pr) { ReadTgaStream(s, &b, p, pr, false, false); };
  auto pnm = [](auto& s, auto& b, auto& p, auto& pr) { ReadPnmStream(s, &b, p, pr, false); };
  auto wbmp = [](auto& s, auto& b, auto& p, auto& pr) { ReadWbmpStream(s, &b, p, pr, false); };
  // The frame count is an output the table has no use for, so it lives and ends inside the call;
  // the TIFF reader's mask and page count are treated alike.
  auto gif = [](auto& s, auto& b, auto& p, auto& pr) {
    int frames = 0;
    ReadGifStream(s, &b, frames, p, pr, false, false);
  };
  auto png = [](auto& s, auto& b, auto& p, auto& pr) { ReadPngStream(s, &b, p, pr, false); };
  auto jpeg = [](auto& s, auto& b, auto& p, auto& pr) {
    ReadJpegStream(s, nullptr, &b, p, pr, false, false, true, false, true, true, -1, false);
  };
  auto tiff = [](auto& s, auto& b, auto& p, auto& pr) {
    std::unique_ptr<TIEMask> mask;
    int pages = 0;
    // The LZW decoder is supplied through the parameter record, so it has to be set before the
    // reader is called.
    p.TiffLzwDecompress = TiffLzwDecompress;
    ReadTiffStream(&b, s, pages, &p, pr, false, mask, false, false, false);
  };
  auto psd = [](auto& s, auto& b, auto& p, auto& pr) { ReadPsdStream(s, &b, p, pr); };
  auto dicom = [](auto& s, auto& b, auto& p, auto& pr) { ReadDicomStream(s, p, &b, pr, false); };
  auto j2k = [](auto& s, auto& b, auto& p, auto& pr) { ReadJpeg2000Stream(s, &b, p, pr, false); };
  auto raw = [](auto& s, auto& b, auto& p, auto& pr) { ReadCameraRawStream(s, &b, p, pr, false); };
  const std::string size = std::to_string(W) + " " + std::to_string(H);
  Bytes wbmpFile;
  // WBMP sizes carry seven bits in each byte, and a set top bit says that more follow: 81 80 00 is
  // 1 * 2^14 = 16384 and 82 80 00 is 2 * 2^14 = 32768.
  wbmpFile.u8(0).u8(0).u8(0x81).u8(0x80).u8(0x00).u8(0x82).u8(0x80).u8(0x00).fill(16, 0x55);
  // Each row must pair a file with the reader of its own format. The bare numbers are the formats'
  // own codes: for BMP 1 and 2 are the run-length forms, for TIFF 4 is G4, 5 LZW, 8 deflate and
  // 32773 PackBits.
  return {
      {"BMP, 24 bits", Bmp(24, 0), bmp},
      {"BMP, 1 bit", Bmp(1, 0), bmp},
      {"BMP, RLE 8", Bmp(8, 1), bmp},
      {"BMP, RLE 4", Bmp(4, 2), bmp},
      {"ICO", Icon(1), ico},
      {"CUR", Icon(2), cur},
      {"PCX, 3 planes", Pcx(3, 8), pcx},
      {"PCX, 1 bit", Pcx(1, 1), pcx},
      {"DCX", Dcx(), dcx},
      {"TGA", Tga(2), tga},
      {"TGA, RLE", Tga(10), tga},
      {"PPM", Bytes().text("P6\n" + size + "\n255\n").fill(16, 0x55), pnm},
      {"PGM, 16 bits", Bytes().text("P5\n" + size + "\n65535\n").fill(16, 0x55), pnm},
      {"PBM", Bytes().text("P4\n" + size + "\n").fill(16, 0x55), pnm},
      {"PPM, text", Bytes().text("P3\n" + size + "\n255\n1 2 3\n"), pnm},
      {"WBMP", wbmpFile, wbmp},
      {"GIF", Gif(), gif},
      {"PNG, RGB", Png(2), png},
      {"PNG, grey", Png(0), png},
      // (Arithmetic-coded frames have no least size a block takes: their
      // headers alone hold a flat picture, which is read.)
      {"JPEG", Jpeg(false), jpeg},
      {"JPEG, progressive", Jpeg(true), jpeg},
      {"TIFF, 8-bit grey", Tiff(1, 8, 1), tiff},
      {"TIFF, RGB", Tiff(1, 8, 3), tiff},
      {"TIFF, LZW", Tiff(5, 8, 3), tiff},
      {"TIFF, PackBits", Tiff(32773, 8, 1), tiff},
      {"TIFF, deflate", Tiff(8, 8, 3), tiff},
      {"TIFF, G4", Tiff(4, 1, 1), tiff},
      {"PSD, raw", Psd(3, W, H, 0), psd},
      {"PSD, PackBits", Psd(3, W, H, 1), psd},
      {"PSD, 24 channels of one column", Psd(24, 1, 4194304, 1), psd},
      {"DICOM, 8 bits", Dicom(8), dicom},
      {"DICOM, 16 bits", Dicom(16), dicom},
      // One tile of this size is a flat picture, which JPEG 2000 codes to a
      // few bytes: it is read (stoppably), as its own tests show. Tiles
      // cannot be fewer bytes than their markers.
      {"J2K, tiles of 128 x 128", J2k(128, 128), j2k},
      {"JP2, tiles of 128 x 128", J2k(128, 128, true), j2k},
      // The oldest camera the raw library knows: its mark, then its height
      // and width at byte 544; its packed pixels are read without a check
      // of the file's length.
      {"camera raw", Bytes().text("qktk").fill(540).be16(H).be16(W).fill(16), raw},
  };
}

}  // namespace forged
