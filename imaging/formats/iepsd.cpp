/*
 * Decodes a layered document front to back: header, colour table, image resources, layers, then
 * the merged picture. These sections follow one another without an index, so Read must consume or
 * skip each one exactly to reach the next, and the section readers set the position to a computed
 * end for that reason. Lengths and row tables are compared with what the stream or section still
 * holds before the buffers they size are allocated. Layer channels and the merged picture both go
 * row by row through UnpackPsdRow, when packed, and PlaceRow, which turns the document's separate
 * channel planes into the bitmap's pixel layout. Helpers report failure as false, and
 * ReadPsdStream turns that, or an exception, into the abort flag.
 */
#include "imaging/formats/iepsd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/ielimits.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/imagingio_params.h"
#include "imaging/io/imagingio_registry.h"

namespace imaging {

namespace {

// Doubles as the description of a single layer or mask: ReadLayers copies it and replaces the
// size, so the row readers work from one structure.
struct PsdHeader {
  int channels = 0, height = 0, width = 0, depth = 0, mode = 0;
};

uint32_t BE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t BE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// A count of 0 succeeds without touching the stream, so an empty vector's data pointer is never
// passed to Read.
bool ReadExact(platform::TStream& s, void* buffer, int64_t n) {
  return n == 0 || s.Read(buffer, n) == n;
}

bool ReadU32(platform::TStream& s, uint32_t& v) {
  uint8_t b[4];
  if (!ReadExact(s, b, 4)) return false;
  v = BE32(b);
  return true;
}

// Height is stored before width. Both are unsigned 32-bit values capped to fit an int, so
// 0xFFFFFFFF becomes 2147483647 and not -1. A zero size passes here; Read refuses it only when it
// has to decode the merged picture.
bool ReadHeader(platform::TStream& s, PsdHeader& h) {
  uint8_t b[26];
  if (!ReadExact(s, b, 26) || std::memcmp(b, "8BPS", 4) != 0 || BE16(b + 4) != 1) return false;
  h.channels = BE16(b + 12);
  h.height = static_cast<int>(std::min<uint32_t>(BE32(b + 14), INT32_MAX));
  h.width = static_cast<int>(std::min<uint32_t>(BE32(b + 18), INT32_MAX));
  h.depth = BE16(b + 22);
  h.mode = BE16(b + 24);
  return h.channels >= 1 && h.channels <= 24 && h.depth >= 1 && h.depth <= 16 && h.mode < 10;
}

// A section's length, refused when it runs past the stream.
bool ReadSection(platform::TStream& s, uint32_t& length) {
  // A length equal to the remaining bytes is accepted, as is 0 for an empty section.
  return ReadU32(s, length) && length <= s.Size() - s.Position();
}

// What the resources tell the later steps: transparentIndex stays -1 when no index is named, and
// icc is true only when a profile was loaded from this very document.
struct Resources {
  int transparentIndex = -1;
  bool icc = false;
};

void HandleResource(int id, const std::vector<uint8_t>& d, TIOParamsVals& params, Resources& r) {
  switch (id) {
    case 1005:  // resolution, 16.16 fixed point
      // The horizontal value is at byte 0 and the vertical one at byte 8, so 12 bytes cover both
      // reads. The shift drops the fraction: 0x00480000 gives 72.
      if (d.size() >= 12) {
        params.SetDpiX(static_cast<int>(BE32(d.data()) >> 16));
        params.SetDpiY(static_cast<int>(BE32(d.data() + 8) >> 16));
      }
      break;
    case 1028:
      params.IPTCInfo.LoadFromBuffer(d.data(), static_cast<int>(d.size()));
      break;
    case 1036:  // thumbnail: a 28-byte header, then a JPEG
      if (d.size() > 28) {
        // The JPEG is decoded with parameters and an abort flag of its own, so a broken thumbnail
        // is merely left out and neither stops the document nor overwrites its parameters.
        platform::TMemoryStream m;
        m.Write(d.data() + 28, static_cast<int64_t>(d.size()) - 28);
        m.SetPosition(0);
        auto thumb = std::make_unique<TIEBitmap>();
        TIOParamsVals p;
        bool aborted = false;
        TIEProgressRecord pr;
        pr.AbortFlag = &aborted;
        ReadJpegStream(m, nullptr, thumb.get(), p, pr, false, false, false, false, false, false, -1,
                       false);
        if (!aborted && !thumb->IsEmpty()) params.EXIFThumbnail = std::move(thumb);
      }
      break;
    case 1039:
      r.icc = params.GetInputICCProfile()->LoadFromBuffer(d.data(), static_cast<int64_t>(d.size()));
      break;
    case 1047:
      if (d.size() >= 2) r.transparentIndex = BE16(d.data());
      break;
    case 1060:
      params.XMPInfo.assign(d.begin(), d.end());
      break;
    default:
      break;
  }
}

// A damaged block ends the walk but does not fail the document: what was handled so far is kept
// and the position still moves to the section's end. Only a bad section length returns false.
bool ReadResources(platform::TStream& s, TIOParamsVals& params, Resources& r) {
  uint32_t length = 0;
  if (!ReadSection(s, length)) return false;
  const int64_t end = s.Position() + length;
  // 12 bytes is the smallest block: signature 4, id 2, empty name with its padding 2, data size 4.
  while (s.Position() + 12 <= end) {
    uint8_t sig[4], id[2], nameLength = 0;
    if (!ReadExact(s, sig, 4) || std::memcmp(sig, "8BIM", 4) != 0) break;
    // For the skip that follows, a name of 0 bytes passes over 1 padding byte, while a name of 3
    // bytes already makes 4 with its length byte and passes over just the 3.
    if (!ReadExact(s, id, 2) || !ReadExact(s, &nameLength, 1)) break;
    // The name and its length byte take an even count.
    s.Seek((nameLength + 1) % 2 ? nameLength + 1 : nameLength, platform::soCurrent);
    uint32_t size = 0;
    // Checked before the vector is sized, so a false length cannot ask for more memory than the
    // section has bytes.
    if (!ReadU32(s, size) || size > end - s.Position()) break;
    std::vector<uint8_t> data(size);
    if (!ReadExact(s, data.data(), size)) break;
    // Odd-sized data is followed by a padding byte that its size does not count; without this step
    // the next signature would be read one byte early.
    if (size % 2) s.Seek(1, platform::soCurrent);
    HandleResource(BE16(id), data, params, r);
  }
  s.SetPosition(end);
  return true;
}

// The bitmap format of a colour mode and depth; false when there is none.
bool FormatOf(const PsdHeader& h, bool native, TIEPixelFormat& f, int& colours) {
  const bool deep = h.depth == 16;
  // The header check lets through depths from 1 to 16; here only 8, 16 and, for mode 0, 1 remain.
  if (h.depth != 8 && !deep && !(h.depth == 1 && h.mode == 0)) return false;
  switch (h.mode) {
    case 0:
      f = ie1g, colours = 1;
      return h.depth == 1;
    case 1:
    case 7:
    case 8:
      // Without native, 16-bit samples go to an 8-bit format and PlaceRow keeps their high bytes.
      // CMYK and Lab below have no 16-bit choice, so they are reduced in either case.
      f = deep && native ? ie16g : ie8g, colours = 1;
      return true;
    case 2:
      f = ie8p, colours = 1;
      // A palette index has no high byte to keep, so 16-bit indexed pictures are refused.
      return !deep;
    case 3:
      f = deep && native ? ieRGB48 : ie24RGB, colours = 3;
      return h.channels >= 3;
    case 4:
      f = ieCMYK, colours = 4;
      return h.channels >= 4;
    case 9:
      f = ieCIELab, colours = 3;
      return h.channels >= 3;
    default:
      return false;
  }
}

// Puts one unpacked row of channel C into row Y of the picture or its alpha.
void PlaceRow(TIEBitmap& b, const PsdHeader& h, int colours, int c, int y, const uint8_t* row,
              int transparentIndex) {
  const int w = h.width;
  const bool deep = h.depth == 16;
  const TIEPixelFormat f = b.PixelFormat();
  // A 16-bit sample's high byte where the bitmap holds 8 bits.
  auto sample8 = [&](int x) { return deep ? row[x * 2] : row[x]; };
  if (c >= colours) {
    // Further channels are spot colours and masks; a 1-bit row has no byte
    // per pixel to take alpha from.
    if (c != colours || h.depth == 1) return;
    uint8_t* a = b.GetAlphaChannel()->GetScanline(y);
    for (int x = 0; x < w; ++x) a[x] = sample8(x);
    return;
  }
  uint8_t* d = b.GetScanline(y);
  switch (f) {
    case ie1g:
      // The document's 1-bit samples have the opposite polarity to the bitmap's, so each byte is
      // inverted; 0xF0 becomes 0x0F.
      for (int i = 0; i < (w + 7) / 8; ++i) d[i] = static_cast<uint8_t>(~row[i]);
      break;
    case ie8p:
      std::memcpy(d, row, static_cast<size_t>(w));
      // The named index becomes alpha 0 and other indices 255, so the transparency no longer
      // depends on the palette once the picture is converted.
      if (transparentIndex >= 0) {
        uint8_t* a = b.GetAlphaChannel()->GetScanline(y);
        for (int x = 0; x < w; ++x) a[x] = row[x] == transparentIndex ? 0 : 255;
      }
      break;
    case ie16g:
    case ieRGB48: {
      const int step = f == ie16g ? 1 : 3;
      for (int x = 0; x < w; ++x) {
        // Samples are big-endian in the document and in machine order in the bitmap. The target is
        // in bytes: for RGB, pixel 2 of channel 1 lands at (2 * 3 + 1) * 2 = 14. Here channels
        // keep the order red, green, blue.
        const uint16_t v = BE16(row + x * 2);
        std::memcpy(d + (x * step + c) * 2, &v, 2);
      }
      break;
    }
    case ie8g:
      for (int x = 0; x < w; ++x) d[x] = sample8(x);
      break;
    case ie24RGB:
      // The 24-bit format stores blue first, so channel 0, red, goes to byte 2 of the pixel and
      // channel 2, blue, to byte 0.
      for (int x = 0; x < w; ++x) d[x * 3 + 2 - c] = sample8(x);
      break;
    case ieCMYK:
      for (int x = 0; x < w; ++x) d[x * 4 + c] = sample8(x);
      break;
    // Lightness is copied unchanged. The two colour axes are stored with 128 added, while the
    // bitmap wants signed bytes: 128 becomes 0, and 100 becomes -28, held as 228.
    case ieCIELab:
      for (int x = 0; x < w; ++x)
        d[x * 3 + c] = static_cast<uint8_t>(c == 0 ? sample8(x) : sample8(x) - 128);
      break;
    default:
      break;
  }
}

void Report(TIEProgressRecord& progress, int percent) {
  if (progress.OnProgress) progress.OnProgress(progress.Sender, percent);
}

// The merged picture: its compression word and row table are read and
// checked against what the stream still holds before anything the size of
// the picture (the table of row counts, the picture itself) is allocated.
bool ReadMerged(platform::TStream& s, const PsdHeader& h, TIEBitmap& b, TIEPixelFormat f,
                const std::vector<uint8_t>& palette, int colours, int transparentIndex,
                TIEProgressRecord& progress) {
  uint8_t word[2];
  if (!ReadExact(s, word, 2)) return false;
  const int compression = BE16(word);
  if (compression > 1) return false;
  // Bits are rounded up to whole bytes: 10 pixels at depth 1 take 2 bytes, 100 pixels at depth 16
  // take 200.
  const int64_t rowBytes = (int64_t{h.width} * h.depth + 7) / 8;
  const int64_t rows = int64_t{h.channels} * h.height;
  // Only the colour channels and one alpha are kept, yet the row table lists all channels. RGB
  // with 5 channels and height 100 has 500 table entries, of which the first 400 matter.
  const int64_t filled = int64_t{std::min(colours + 1, h.channels)} * h.height;
  std::vector<uint32_t> counts;
  if (compression == 1) {
    // The table has 2 bytes per row, and this is checked before it is allocated.
    if (rows * 2 > s.Size() - s.Position()) return false;
    std::vector<uint8_t> table(static_cast<size_t>(rows) * 2);
    if (!ReadExact(s, table.data(), rows * 2)) return false;
    counts.resize(static_cast<size_t>(rows));
    // Compared below with the smallest possible packing: a row of 300 bytes needs at least 3 runs,
    // so 6 bytes, and a smaller total cannot fill the picture.
    int64_t total = 0;
    for (int64_t i = 0; i < rows; ++i) {
      counts[i] = BE16(&table[i * 2]);
      if (i < filled) total += counts[i];
    }
    // The rows that are filled must all be in the file, and a packed row
    // takes at least 2 bytes per 128 it unpacks to: no picture is allocated
    // larger than the rows present can fill.
    if (total > s.Size() - s.Position() || total < filled * 2 * ((rowBytes + 127) / 128))
      return false;
  } else if (rowBytes * filled > s.Size() - s.Position()) {
    return false;
  }
  if (!b.Allocate(h.width, h.height, f)) return false;
  if (f == ie8p) {
    // The table is planar: 256 reds, then 256 greens, then 256 blues, so entry i gathers bytes i,
    // 256 + i and 512 + i. An indexed picture without one is refused, since its pixels would have
    // no colours.
    if (palette.empty()) return false;
    b.SetPaletteCount(256);
    for (int i = 0; i < 256; ++i)
      b.SetPaletteEntry(i, TRGB{palette[512 + i], palette[256 + i], palette[i]});
  }
  std::vector<uint8_t> packed, row(static_cast<size_t>(rowBytes));
  // Runs on across channels, because the table lists all rows of channel 0, then all rows of
  // channel 1, and so on.
  int64_t index = 0;
  for (int c = 0; c < h.channels; ++c) {
    if (c > colours) break;  // nothing later is kept
    for (int y = 0; y < h.height; ++y, ++index) {
      const uint32_t n = compression == 1 ? counts[index] : 0;
      if (compression == 0) {
        if (!ReadExact(s, row.data(), rowBytes)) return false;
      } else {
        packed.resize(n);
        if (!ReadExact(s, packed.data(), n)) return false;
        // A row that unpacks short fails the picture, which also keeps the previous row's bytes in
        // this reused buffer from showing through.
        if (UnpackPsdRow(packed.data(), n, row.data(), rowBytes) < rowBytes) return false;
      }
      PlaceRow(b, h, colours, c, y, row.data(), transparentIndex);
      if (progress.Aborted()) return false;
    }
    // Measured against the channels kept, so RGB with alpha reports 25, 50, 75 and 100.
    Report(progress, static_cast<int>(100 * (c + 1) / std::min(colours + 1, h.channels)));
  }
  return true;
}

// ---- Layers

int32_t S32At(const uint8_t* p) {
  return static_cast<int32_t>(BE32(p));
}

// Right and bottom are exclusive: the width is right - left. The channels list keeps file order,
// since the channel data later follows in that same order. The mask rectangle stays all zero when
// the record has none, which makes the mask's size 0.
struct LayerRecord {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<std::pair<int, uint32_t>> channels;  // id, data length
  int32_t maskTop = 0, maskLeft = 0, maskBottom = 0, maskRight = 0;
  int opacity = 255;
  bool clipped = false, hidden = false;
  std::string name;
};

bool ReadRecord(platform::TStream& s, int64_t end, LayerRecord& r) {
  uint8_t b[18];
  if (end - s.Position() < 18 || !ReadExact(s, b, 18)) return false;
  r.top = S32At(b), r.left = S32At(b + 4), r.bottom = S32At(b + 8), r.right = S32At(b + 12);
  const int count = BE16(b + 16);
  // Each channel entry takes 6 bytes, an id of 2 and a length of 4. The 16 bytes after them are
  // the signature, blend mode, opacity, clipping, flags, a filler byte and the length of the extra
  // data.
  if (count * 6 + 16 > end - s.Position()) return false;
  std::vector<uint8_t> c(static_cast<size_t>(count) * 6 + 16);
  if (!ReadExact(s, c.data(), static_cast<int64_t>(c.size()))) return false;
  // The id is signed: 0xFFFF is read as -1, transparency, and 0xFFFE as -2, the user mask.
  for (int i = 0; i < count; ++i)
    r.channels.emplace_back(static_cast<int16_t>(BE16(&c[i * 6])), BE32(&c[i * 6 + 2]));
  const uint8_t* t = &c[count * 6];
  if (std::memcmp(t, "8BIM", 4) != 0) return false;
  r.opacity = t[8];
  r.clipped = t[9] != 0;
  r.hidden = (t[10] & 2) != 0;
  const uint32_t extra = BE32(t + 12);
  if (extra > end - s.Position()) return false;
  const int64_t extraEnd = s.Position() + extra;
  // Taking the extra data in one read leaves the stream at extraEnd already, so the early
  // successful returns below are still positioned at the next record.
  std::vector<uint8_t> e(extra);
  if (!ReadExact(s, e.data(), extra)) return false;
  size_t at = 0;
  // The mask data, the blending ranges and the name, each within the extra data.
  if (at + 4 > e.size()) return true;
  const uint32_t mask = BE32(&e[at]);
  at += 4;
  if (mask > e.size() - at) return false;
  // Shorter mask data cannot hold the four edges; it is skipped and the rectangle stays zero.
  if (mask >= 16) {
    r.maskTop = S32At(&e[at]), r.maskLeft = S32At(&e[at + 4]);
    r.maskBottom = S32At(&e[at + 8]), r.maskRight = S32At(&e[at + 12]);
  }
  at += mask;
  if (at + 4 > e.size()) return true;
  const uint32_t ranges = BE32(&e[at]);
  at += 4;
  if (ranges > e.size() - at) return false;
  at += ranges;
  if (at < e.size()) {
    // The first byte is the name's length, cut to what is left of the extra data, so an overlong
    // name is shortened and not refused.
    const size_t n = std::min<size_t>(e[at], e.size() - at - 1);
    r.name.assign(reinterpret_cast<const char*>(&e[at + 1]), n);
  }
  s.SetPosition(extraEnd);
  return true;
}

// One channel of a layer: its compression word, row table and rows, all
// within Length bytes; the picture is allocated only once the rows are known
// to be there.
bool ReadLayerChannel(platform::TStream& s, uint32_t length, const PsdHeader& h, TIEBitmap& b,
                      TIEPixelFormat f, int colours, int c, const std::vector<uint8_t>& table,
                      int transparentIndex) {
  // No area or no compression word means there is nothing to decode. This counts as success with
  // the bitmap untouched, and ReadLayers moves to the next channel itself.
  if (h.width <= 0 || h.height <= 0 || length < 2) return true;
  const int64_t end = s.Position() + length;
  uint8_t word[2];
  if (!ReadExact(s, word, 2)) return false;
  const int compression = BE16(word);
  const int64_t rowBytes = (int64_t{h.width} * h.depth + 7) / 8;
  std::vector<uint32_t> counts(0);
  if (compression == 1) {
    if (int64_t{h.height} * 2 > end - s.Position()) return false;
    std::vector<uint8_t> t(static_cast<size_t>(h.height) * 2);
    if (!ReadExact(s, t.data(), static_cast<int64_t>(t.size()))) return false;
    int64_t total = 0;
    for (int y = 0; y < h.height; ++y) total += counts.emplace_back(BE16(&t[y * 2]));
    // A packed row of N bytes takes at least 2 bytes per 128: no picture is
    // allocated larger than the rows present can fill.
    if (total > end - s.Position() || total < int64_t{h.height} * 2 * ((rowBytes + 127) / 128))
      return false;
  } else if (compression != 0 || rowBytes * h.height > end - s.Position()) {
    s.SetPosition(end);
    // Raw rows that do not fit in the channel's length are an error. An unsupported compression
    // only leaves this channel out; if that happens to all channels of a layer, its bitmap stays
    // empty and ReadLayers drops it.
    return compression != 0;  // other compressions are left unread
  }
  if (!IEReadSizeAllowed(h.width, h.height)) return false;
  // The first channel decoded allocates the bitmap and later ones add to it. It is zeroed because
  // a channel may be absent or left unread, and its samples must still have a defined value.
  if (b.IsEmpty()) {
    if (!b.Allocate(h.width, h.height, f)) return false;
    b.Fill(0);
    if (f == ie8p && !table.empty()) {
      b.SetPaletteCount(256);
      for (int i = 0; i < 256; ++i)
        b.SetPaletteEntry(i, TRGB{table[512 + i], table[256 + i], table[i]});
    }
  }
  std::vector<uint8_t> packed, row(static_cast<size_t>(rowBytes));
  for (int y = 0; y < h.height; ++y) {
    if (compression == 0) {
      if (!ReadExact(s, row.data(), rowBytes)) return false;
    } else {
      packed.resize(counts[y]);
      if (!ReadExact(s, packed.data(), counts[y])) return false;
      if (UnpackPsdRow(packed.data(), counts[y], row.data(), rowBytes) < rowBytes) return false;
    }
    PlaceRow(b, h, colours, c, y, row.data(), c == colours ? -1 : transparentIndex);
  }
  // Moves past bytes of the channel that its rows did not use.
  s.SetPosition(end);
  return true;
}

bool ReadLayers(platform::TStream& s, const PsdHeader& h, bool loadLayers,
                std::vector<TPsdReadLayer>& out, bool native, const std::vector<uint8_t>& table,
                int transparentIndex, TIEProgressRecord& progress) {
  uint32_t length = 0;
  if (!ReadSection(s, length)) return false;
  const int64_t sectionEnd = s.Position() + length;
  uint32_t infoLength = 0;
  uint8_t countBytes[2];
  // A section too short for a layer count means no layers, which is a valid document: it is
  // skipped with success.
  if (length < 6 || !ReadU32(s, infoLength) || infoLength > sectionEnd - s.Position() ||
      infoLength < 2 || !ReadExact(s, countBytes, 2)) {
    s.SetPosition(sectionEnd);
    return true;
  }
  // infoLength counts from just after its own field, and the 2 count bytes are already read, hence
  // the subtraction.
  const int64_t infoEnd = s.Position() - 2 + infoLength;
  // The count may be stored negative; only its size matters here, so -3 means 3 layers.
  const int count = std::abs(static_cast<int16_t>(BE16(countBytes)));
  TIEPixelFormat f = ie24RGB;
  int colours = 0;
  // Layers that are not wanted, or have no bitmap format, are passed over without failing, so the
  // parameters can still be read. Read tests the format again before decoding the merged picture.
  if ((count > 1 && !loadLayers) || !FormatOf(h, native, f, colours)) {
    s.SetPosition(sectionEnd);
    return true;
  }
  // All records come before any channel data, so the whole list must be read before the first
  // pixel.
  std::vector<LayerRecord> records(static_cast<size_t>(count));
  for (LayerRecord& r : records)
    if (!ReadRecord(s, infoEnd, r)) return false;
  for (int i = 0; i < count; ++i) {
    const LayerRecord& r = records[i];
    TPsdReadLayer layer;
    layer.Bitmap = std::make_unique<TIEBitmap>();
    layer.X = r.left, layer.Y = r.top;
    layer.Transparency = r.opacity;
    layer.Visible = !r.hidden;
    layer.Name = r.name.substr(0, 1023);
    layer.ClipBase = !r.clipped;
    TPsdReadLayer mask;
    PsdHeader lh = h;
    // Subtracted in 64 bits, since edges of opposite sign can overflow an int. A rectangle with
    // right before left gives width 0 and so no picture.
    lh.width = static_cast<int>(std::clamp<int64_t>(int64_t{r.right} - r.left, 0, INT32_MAX));
    lh.height = static_cast<int>(std::clamp<int64_t>(int64_t{r.bottom} - r.top, 0, INT32_MAX));
    for (const auto& [id, bytes] : r.channels) {
      if (bytes > infoEnd - s.Position()) return false;
      // Fixed before decoding, so the loop reaches the next channel however much of this one was
      // read, including ids that are not handled at all.
      const int64_t next = s.Position() + bytes;
      if (id == -2) {
        PsdHeader mh = h;
        mh.width =
            static_cast<int>(std::clamp<int64_t>(int64_t{r.maskRight} - r.maskLeft, 0, INT32_MAX));
        mh.height =
            static_cast<int>(std::clamp<int64_t>(int64_t{r.maskBottom} - r.maskTop, 0, INT32_MAX));
        // The mask is read as a one-channel grey picture whatever the document's mode. In a 16-bit
        // document its samples are still 16 bits wide and PlaceRow keeps the high bytes for ie8g.
        mh.mode = 1;
        mh.depth = h.depth == 16 ? 16 : 8;
        mask.Bitmap = std::make_unique<TIEBitmap>();
        mask.X = r.maskLeft, mask.Y = r.maskTop;
        mask.Visible = false;
        mask.IsMask = true;
        if (!ReadLayerChannel(s, bytes, mh, *mask.Bitmap, ie8g, 1, 0, table, -1)) return false;
      } else if (id == -1 || (id >= 0 && id < colours)) {
        // Transparency has id -1 but is passed on as channel number colours, the one PlaceRow
        // writes to alpha.
        if (!ReadLayerChannel(s, bytes, lh, *layer.Bitmap, f, colours, id < 0 ? colours : id, table,
                              transparentIndex))
          return false;
      }
      s.SetPosition(next);
    }
    // A layer of no size is dropped with its mask.
    if (!layer.Bitmap->IsEmpty()) {
      out.push_back(std::move(layer));
      if (mask.Bitmap && !mask.Bitmap->IsEmpty()) out.push_back(std::move(mask));
    }
    // Stays below 100, with 4 layers giving 0, 25, 50 and 75; Read sends the final 100.
    Report(progress, 100 * i / count);
  }
  s.SetPosition(sectionEnd);
  return true;
}

// Whether the document's profile is to be applied to its pictures. Asked
// once for all of them: converting the first marks the profile applied.
bool ManagedColours(TIOParamsVals& params, bool icc) {
  // Testing icc first means a profile that Params held before this read is not applied to a
  // document that brought none.
  return icc && IEColorManagementEnabled && params.GetInputICCProfile()->IsValid() &&
         !params.GetInputICCProfile()->Applied && params.GetOutputICCProfile()->IsValid();
}

// Everything but a 1-bit picture becomes ie24RGB, through the document's
// profile when Managed, RGB pictures included.
void ToRgb(TIEBitmap& picture, TIOParamsVals& params, bool managed) {
  if (params.NativePixelFormat || picture.PixelFormat() == ie1g) return;
  // A conversion through the profile that fails falls back to the plain format change, so the
  // picture still ends up in ie24RGB.
  if (!managed ||
      !params.GetInputICCProfile()->ConvertBitmap(picture, ie24RGB, *params.GetOutputICCProfile()))
    picture.SetPixelFormat(ie24RGB);
}

bool Read(platform::TStream& s, TIEBitmap* bitmap, TIOParamsVals& params,
          TIEProgressRecord& progress, bool loadLayers, std::vector<TPsdReadLayer>* layers) {
  Report(progress, 0);
  PsdHeader h;
  if (!ReadHeader(s, h)) return false;
  params.SetImageCount(1);
  params.Width = params.OriginalWidth = h.width;
  params.Height = params.OriginalHeight = h.height;
  params.BitsPerSample = h.depth;
  params.SamplesPerPixel = h.channels;
  // A default for documents without a resolution; resource 1005 replaces it below.
  params.SetDpiX(96);
  params.SetDpiY(96);
  params.FreeColorMap();

  uint32_t length = 0;
  if (!ReadSection(s, length)) return false;
  std::vector<uint8_t> table;
  // 768 bytes is 256 entries of three colours. A table of another length is passed over and stays
  // empty, which ReadMerged refuses for indexed pictures.
  if (length == 768) {
    table.resize(768);
    if (!ReadExact(s, table.data(), 768)) return false;
  } else {
    s.Seek(length, platform::soCurrent);
  }
  Resources r;
  if (!ReadResources(s, params, r)) return false;
  const bool managed = ManagedColours(params, r.icc);
  // The thumbnail, when asked for, stands for the picture and its layers.
  const bool thumbnail = bitmap && params.LoadEXIFThumbnail && params.EXIFThumbnail &&
                         !params.EXIFThumbnail->IsEmpty();
  if (layers && !thumbnail) {
    if (!ReadLayers(s, h, loadLayers, *layers, params.NativePixelFormat, table, r.transparentIndex,
                    progress))
      return false;
    // Masks are left out so that they stay ie8g.
    for (TPsdReadLayer& l : *layers)
      if (!l.IsMask) ToRgb(*l.Bitmap, params, managed);
  } else {
    if (!ReadSection(s, length)) return false;
    s.Seek(length, platform::soCurrent);
  }
  // Without a bitmap the work ends here, after the parameters and any layers asked for, so the
  // merged data is not even checked.
  if (!bitmap) return true;
  if (thumbnail) {
    bitmap->Assign(params.EXIFThumbnail.get());
    return true;
  }
  if (loadLayers && layers && !layers->empty()) {
    Report(progress, 100);
    return true;
  }

  TIEPixelFormat f = ie24RGB;
  int colours = 0;
  if (!FormatOf(h, params.NativePixelFormat, f, colours)) return false;
  if (!IEReadSizeAllowed(h.width, h.height) || h.width <= 0 || h.height <= 0) return false;
  // Decoded into a local bitmap, so a failure part way leaves the caller's bitmap as it was. The
  // location is copied first because ReadMerged does the allocating.
  TIEBitmap picture;
  picture.SetLocation(bitmap->Location());
  if (!ReadMerged(s, h, picture, f, table, colours, r.transparentIndex, progress)) return false;

  ToRgb(picture, params, managed);
  bitmap->Assign(&picture);
  Report(progress, 100);
  return true;
}

}  // namespace

// A control byte n from 0 to 127 copies the next n + 1 bytes, one from -127 to -1 repeats the next
// byte 1 - n times, and -128 does nothing. FE 41 01 10 20 gives 41 41 41 10 20. A result below
// count means the input ran out, which the callers treat as a broken row.
int64_t UnpackPsdRow(const uint8_t* data, int64_t length, uint8_t* out, int64_t count) {
  int64_t i = 0, o = 0;
  while (i < length && o < count) {
    const int n = static_cast<int8_t>(data[i++]);
    if (n >= 0) {
      // Limited by the room left and by the input left. When a literal run is cut by the input's
      // end, i then passes length and the loop stops.
      const int64_t take = std::min<int64_t>({n + 1, count - o, length - i});
      std::memcpy(out + o, data + i, static_cast<size_t>(take));
      i += n + 1;
      o += take;
    } else if (n != -128) {
      if (i >= length) break;
      const int64_t take = std::min<int64_t>(1 - n, count - o);
      std::memset(out + o, data[i++], static_cast<size_t>(take));
      o += take;
    }
  }
  return o;
}

bool IsPsdStream(platform::TStream& stream) {
  const int64_t at = stream.Position();
  PsdHeader h;
  bool ok = false;
  // An exception counts as no match, and catching it here lets the position be restored on that
  // path too.
  try {
    ok = ReadHeader(stream, h);
  } catch (...) {
    ok = false;
  }
  stream.SetPosition(at);
  return ok;
}

void ReadPsdStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   TIEProgressRecord& progress, bool loadLayers,
                   std::vector<TPsdReadLayer>* layers) {
  bool ok = false;
  try {
    TIEBufferedReadStream reader(stream, false, 65536);
    ok = Read(reader, bitmap, params, progress, loadLayers, layers);
  } catch (...) {
    ok = false;
  }
  // A read stopped by the user also returns false and ends here, as does running out of memory,
  // caught above.
  if (!ok) progress.Abort();
}

}  // namespace imaging
