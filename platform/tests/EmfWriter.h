// Builds small enhanced metafiles for tests and fuzz seeds: the header,
// mapping, pens, brushes, palettes, shapes, paths, clipping, bitmaps, text
// and flood fills, in the records' own layout.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform::testing {

class TEmfWriter {
 public:
  // Colours are red in the low byte, as the file stores them.
  void SetMapMode(uint32_t mode) { Record(17, {mode}); }
  // How figures combine with the picture: 13 paints them, 7 exclusive-ors.
  void SetRop2(uint32_t mode) { Record(20, {mode}); }
  void SetWindowExt(int32_t w, int32_t h) { Record(9, {uint32_t(w), uint32_t(h)}); }
  void SetWindowOrg(int32_t x, int32_t y) { Record(10, {uint32_t(x), uint32_t(y)}); }
  void SetViewportExt(int32_t w, int32_t h) { Record(11, {uint32_t(w), uint32_t(h)}); }
  // Solid (style 0), null (1) or hatched (2), made and selected.
  void Brush(uint32_t rgb, uint32_t style = 0, uint32_t hatch = 0) {
    const uint32_t h = ++handles_;
    Record(39, {h, style, rgb, hatch});
    Select(h);
  }
  // A pen of the old kind (style 5 draws nothing), made and selected.
  void Pen(uint32_t rgb, int32_t width, uint32_t style = 0) {
    const uint32_t h = ++handles_;
    Record(38, {h, style, uint32_t(width), 0, rgb});
    Select(h);
  }
  // A geometric pen with its own dash and gap lengths, made and selected.
  void DashedPen(uint32_t rgb, uint32_t width, std::initializer_list<uint32_t> dashes) {
    const uint32_t h = ++handles_;
    std::vector<uint32_t> v = {h,
                               0,
                               0,
                               0,
                               0,
                               0x00010207u /* geometric, flat, user style */,
                               width,
                               0,
                               rgb,
                               0,
                               uint32_t(dashes.size())};
    v.insert(v.end(), dashes);
    Record(95, v);
    Select(h);
  }
  void Select(uint32_t handle) { Record(37, {handle}); }
  void Rectangle(int32_t l, int32_t t, int32_t r, int32_t b) { Box(43, l, t, r, b); }
  void Ellipse(int32_t l, int32_t t, int32_t r, int32_t b) { Box(42, l, t, r, b); }
  void IntersectClip(int32_t l, int32_t t, int32_t r, int32_t b) { Box(30, l, t, r, b); }
  // The clip combined with a region of rectangles (left, top, right, bottom)
  // in device pixels: mode 1 and, 2 or, 3 exclusive or, 4 difference, 5 copy.
  void ClipRegion(const std::vector<std::array<int32_t, 4>>& rects, uint32_t mode) {
    const std::vector<uint32_t> data = RegionData(rects);
    std::vector<uint32_t> v = {uint32_t(data.size() * 4), mode};
    v.insert(v.end(), data.begin(), data.end());
    Record(75, v);
  }
  void OffsetClip(int32_t dx, int32_t dy) { Record(26, {uint32_t(dx), uint32_t(dy)}); }
  // The path drawn since BeginPath made the clip, combined as ClipRegion
  // says.
  void SelectClipPath(uint32_t mode) { Record(67, {mode}); }
  // The frame Width x Height logical units wide inside the edges of a
  // region of rectangles, painted with the selected brush's slot Brush.
  void FrameRegion(const std::vector<std::array<int32_t, 4>>& rects, uint32_t brush, int32_t w,
                   int32_t h) {
    const std::vector<uint32_t> data = RegionData(rects);
    std::vector<uint32_t> v = {0,     0,           0,          0, uint32_t(data.size() * 4),
                               brush, uint32_t(w), uint32_t(h)};
    v.insert(v.end(), data.begin(), data.end());
    Record(72, v);
  }
  // A triangle shaded between the colours of its corners.
  void ShadedTriangle(const std::array<std::pair<int32_t, int32_t>, 3>& corners,
                      const std::array<uint32_t, 3>& rgbs) {
    std::vector<uint32_t> v = {0, 0, 0, 0, 3, 1, 2};
    for (int k = 0; k < 3; ++k) {
      const uint32_t c = rgbs[size_t(k)];
      // 16-bit red, green, blue and alpha.
      v.insert(v.end(), {uint32_t(corners[size_t(k)].first), uint32_t(corners[size_t(k)].second),
                         (c & 0xFF) << 8 | (c >> 8 & 0xFF) << 24, (c >> 16 & 0xFF) << 8});
    }
    v.insert(v.end(), {0, 1, 2});
    Record(118, v);
  }
  void SaveDc() { Record(33, {}); }
  void RestoreDc() { Record(34, {uint32_t(-1)}); }
  void MoveTo(int32_t x, int32_t y) { Record(27, {uint32_t(x), uint32_t(y)}); }
  void LineTo(int32_t x, int32_t y) { Record(54, {uint32_t(x), uint32_t(y)}); }
  // A closed figure of 16-bit points.
  void Polygon16(const std::vector<std::pair<int16_t, int16_t>>& points) {
    std::vector<uint32_t> v = {0, 0, 0, 0, uint32_t(points.size())};
    for (auto [x, y] : points) v.push_back(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
    Record(86, v);
  }
  // An open line through 16-bit points.
  void Polyline16(const std::vector<std::pair<int16_t, int16_t>>& points) {
    std::vector<uint32_t> v = {0, 0, 0, 0, uint32_t(points.size())};
    for (auto [x, y] : points) v.push_back(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
    Record(87, v);
  }
  void BeginPath() { Record(59, {}); }
  void EndPath() { Record(60, {}); }
  void CloseFigure() { Record(61, {}); }
  void FillPath() { Record(62, {0, 0, 0, 0}); }
  void StrokePath() { Record(64, {0, 0, 0, 0}); }
  void StrokeAndFillPath() { Record(63, {0, 0, 0, 0}); }
  void SetPolyFillMode(uint32_t mode) { Record(19, {mode}); }
  // Mode 1 fills the area of Colour, 0 the area bounded by it.
  void FloodFill(int32_t x, int32_t y, uint32_t rgb, uint32_t mode) {
    Record(53, {uint32_t(x), uint32_t(y), rgb, mode});
  }
  // A 24-bit bitmap of W x H colours (given top row first) stretched over
  // the destination through the raster operation Rop.
  void StretchDib(int32_t x, int32_t y, int32_t w, int32_t h, int32_t bw, int32_t bh,
                  const std::vector<uint32_t>& topDown, uint32_t rop = 0x00CC0020u) {
    StretchDibRecord(x, y, w, h, 0, Bitmap24(bw, bh, topDown), rop);
  }
  // A bitmap of Bw x Bh pixels held as a picture file (compression 4, a
  // JPEG file, or 5, PNG) stretched over the destination.
  void StretchPictureFile(int32_t x, int32_t y, int32_t w, int32_t h, int32_t bw, int32_t bh,
                          uint32_t compression, const std::vector<uint8_t>& file) {
    TDib d{uint32_t(bw), uint32_t(bh), {}, file};
    for (uint32_t f :
         {40u, uint32_t(bw), uint32_t(bh), 1u, compression, uint32_t(file.size()), 0u, 0u, 0u, 0u})
      Put(d.header, f);
    // The record's size is whole words; the bits keep the file's own size.
    const uint32_t offBmi = 80, cbBmi = uint32_t(d.header.size());
    std::vector<uint8_t> extra = d.Bytes();
    while (extra.size() % 4) extra.push_back(0);
    Record(81,
           {0, 0, 0, 0, uint32_t(x), uint32_t(y), 0, 0, d.width, d.height, offBmi, cbBmi,
            offBmi + cbBmi, uint32_t(file.size()), 0, 0x00CC0020u, uint32_t(w), uint32_t(h)},
           extra);
  }
  // A bitmap of one pixel of 32 bits, Bgra (blue in the low byte), blended
  // over the destination at full opacity.
  void AlphaBlend(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t bgra) {
    TDib d{1, 1, InfoHeader(1, 1, 32, 4, 0), {}};
    Put(d.bits, bgra);
    std::vector<uint32_t> v = {
        0, 0, 0, 0, uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), 0x00FF0000u, 0, 0};
    v.insert(v.end(), kIdentity.begin(), kIdentity.end());
    v.insert(v.end(), {0, 0});  // background, usage
    Place(v, 108, d);
    v.insert(v.end(), {1, 1});
    Record(114, v, d.Bytes());
  }
  // A block transfer through the raster operation Rop of a 24-bit bitmap of
  // Bw x Bh colours (top row first; none when Bw is 0) from its pixel Sx, Sy
  // onto the destination; stretched from Sw x Sh of its pixels when Sw is
  // not 0.
  void BitBlt(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop, int32_t bw, int32_t bh,
              const std::vector<uint32_t>& source, int32_t sx = 0, int32_t sy = 0, int32_t sw = 0,
              int32_t sh = 0) {
    const TDib src = bw ? Bitmap24(bw, bh, source) : TDib{};
    std::vector<uint32_t> v = {0,           0,           0,           0,   uint32_t(x),
                               uint32_t(y), uint32_t(w), uint32_t(h), rop, uint32_t(sx),
                               uint32_t(sy)};
    v.insert(v.end(), kIdentity.begin(), kIdentity.end());
    v.insert(v.end(), {0xFFFFFFu, 0});
    Place(v, sw ? 108 : 100, src);
    if (sw) v.insert(v.end(), {uint32_t(sw), uint32_t(sh)});
    Record(sw ? 77 : 76, v, src.Bytes());
  }
  // A band of rows of a 24-bit bitmap Bw x Bh pixels large set on the
  // device: the Band rows (top row first) are its scan lines from Start on,
  // counted from the bottom, and its Sw x Sh pixels from its pixel Sx, Sy
  // (from its bottom left corner) land at X, Y. Core gives the bitmap the
  // short header of the older kind.
  void SetDiBits(int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                 uint32_t start, int32_t bw, int32_t bh, const std::vector<uint32_t>& band,
                 bool core) {
    const int32_t scans = int32_t(band.size() / size_t(bw));
    TDib dib = Bitmap24(bw, scans, band);
    if (core) {
      dib.header.clear();
      Put(dib.header, 12);
      Put(dib.header, uint32_t(uint16_t(bw)) | uint32_t(uint16_t(bh)) << 16);
      Put(dib.header, 1u | 24u << 16);
    } else {
      std::memcpy(dib.header.data() + 8, &bh, 4);
    }
    const uint32_t offBmi = 76, cbBmi = uint32_t(dib.header.size());
    Record(80,
           {0, 0, 0, 0, uint32_t(x), uint32_t(y), uint32_t(sx), uint32_t(sy), uint32_t(sw),
            uint32_t(sh), offBmi, cbBmi, offBmi + cbBmi, uint32_t(dib.bits.size()), 0, start,
            uint32_t(scans)},
           dib.Bytes());
  }
  // An 8-bit bitmap of W x H pixel values (top row first) stretched over
  // the destination, its colours told by Usage: 0 a table of colours, 1 a
  // table of palette numbers, 2 no table (the pixels are palette numbers).
  void StretchDibIndexed(int32_t x, int32_t y, int32_t w, int32_t h, int32_t bw, int32_t bh,
                         const std::vector<uint8_t>& topDown, uint32_t usage,
                         const std::vector<uint32_t>& table) {
    StretchDibRecord(x, y, w, h, usage, Bitmap8(bw, bh, topDown, usage, table));
  }
  // A pattern brush of an 8-bit bitmap as StretchDibIndexed takes it, made
  // and selected.
  void PatternBrush(int32_t bw, int32_t bh, const std::vector<uint8_t>& topDown, uint32_t usage,
                    const std::vector<uint32_t>& table) {
    const uint32_t h = ++handles_;
    const TDib dib = Bitmap8(bw, bh, topDown, usage, table);
    Record(94,
           {h, usage, 32, uint32_t(dib.header.size()), uint32_t(32 + dib.header.size()),
            uint32_t(dib.bits.size())},
           dib.Bytes());
    Select(h);
  }
  // A block transfer of a 24-bit bitmap of Bw x Bh colours (top row first;
  // none when Bw is 0) onto the destination through a mask of Mw x Mh bits
  // (top row first; none when Mw is 0) whose pixel Mx, My lies on the
  // source's corner: Rop4 gives the raster operation of the mask's 1s in
  // its low three bytes and that of its 0s in its high byte.
  void MaskBlt(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop4, int32_t bw, int32_t bh,
               const std::vector<uint32_t>& source, int32_t mw, int32_t mh,
               const std::vector<uint8_t>& mask, int32_t mx = 0, int32_t my = 0) {
    const TDib src = bw ? Bitmap24(bw, bh, source) : TDib{};
    const TDib msk = mw ? Bitmap1(mw, mh, mask) : TDib{};
    const uint32_t offSrc = 128, offMask = offSrc + uint32_t(src.header.size() + src.bits.size());
    std::vector<uint8_t> extra = src.Bytes(), maskBytes = msk.Bytes();
    extra.insert(extra.end(), maskBytes.begin(), maskBytes.end());
    std::vector<uint32_t> v = {0,           0,    0, 0, uint32_t(x), uint32_t(y), uint32_t(w),
                               uint32_t(h), rop4, 0, 0};
    v.insert(v.end(), kIdentity.begin(), kIdentity.end());
    v.insert(v.end(), {0xFFFFFFu, 0});
    Place(v, offSrc, src);
    v.insert(v.end(), {uint32_t(mx), uint32_t(my), 0});
    Place(v, offMask, msk);
    Record(78, v, extra);
  }
  // A block transfer of a whole 24-bit bitmap onto the parallelogram whose
  // top left, top right and bottom left corners are given, through a mask
  // as MaskBlt takes it: the mask's 0s leave the picture as it is.
  void PlgBlt(std::initializer_list<std::pair<int32_t, int32_t>> corners, int32_t bw, int32_t bh,
              const std::vector<uint32_t>& source, int32_t mw, int32_t mh,
              const std::vector<uint8_t>& mask) {
    const TDib src = Bitmap24(bw, bh, source);
    const TDib msk = mw ? Bitmap1(mw, mh, mask) : TDib{};
    const uint32_t offSrc = 140, offMask = offSrc + uint32_t(src.header.size() + src.bits.size());
    std::vector<uint8_t> extra = src.Bytes(), maskBytes = msk.Bytes();
    extra.insert(extra.end(), maskBytes.begin(), maskBytes.end());
    std::vector<uint32_t> v = {0, 0, 0, 0};
    for (auto [cx, cy] : corners) v.insert(v.end(), {uint32_t(cx), uint32_t(cy)});
    v.insert(v.end(), {0, 0, uint32_t(bw), uint32_t(bh)});
    v.insert(v.end(), kIdentity.begin(), kIdentity.end());
    v.insert(v.end(), {0xFFFFFFu, 0});
    Place(v, offSrc, src);
    v.insert(v.end(), {0, 0, 0});
    Place(v, offMask, msk);
    Record(79, v, extra);
  }
  // A pattern brush of a 1-bit bitmap of W x H bits (top row first), made
  // and selected: its 0s take the text colour, its 1s the background's.
  void MonoBrush(int32_t bw, int32_t bh, const std::vector<uint8_t>& topDown) {
    const uint32_t h = ++handles_;
    const TDib dib = Bitmap1(bw, bh, topDown);
    Record(93,
           {h, 0, 32, uint32_t(dib.header.size()), uint32_t(32 + dib.header.size()),
            uint32_t(dib.bits.size())},
           dib.Bytes());
    Select(h);
  }
  // A palette of colours, made (not selected); gives its handle.
  uint32_t Palette(const std::vector<uint32_t>& rgbs) {
    const uint32_t h = ++handles_;
    std::vector<uint32_t> v = {h, 0x300u | uint32_t(rgbs.size()) << 16};
    // Red, green, blue and flags: a colour's own layout with no flags.
    v.insert(v.end(), rgbs.begin(), rgbs.end());
    Record(49, v);
    return h;
  }
  // The stock palette's handle.
  static constexpr uint32_t kDefaultPalette = 0x8000000Fu;
  void SelectPalette(uint32_t handle) { Record(48, {handle}); }
  void SetPaletteEntries(uint32_t handle, uint32_t start, const std::vector<uint32_t>& rgbs) {
    std::vector<uint32_t> v = {handle, start, uint32_t(rgbs.size())};
    v.insert(v.end(), rgbs.begin(), rgbs.end());
    Record(50, v);
  }
  void ResizePalette(uint32_t handle, uint32_t entries) { Record(51, {handle, entries}); }
  // A font Height units high (negative: the characters' own height),
  // underlined or struck out as asked, of the weight and italic as asked,
  // made and selected; gives its handle.
  uint32_t Font(int32_t height, const std::u16string& face, bool underline = false,
                bool strikeOut = false, uint32_t weight = 400, bool italic = false) {
    const uint32_t h = ++handles_;
    const uint32_t lines = uint32_t(italic) | uint32_t(underline) << 8 | uint32_t(strikeOut) << 16;
    std::vector<uint32_t> v = {h, uint32_t(height), 0, 0, 0, weight, lines, 0};
    std::vector<uint8_t> name(64, 0);
    for (size_t i = 0; i < face.size() && i < 31; ++i) {
      name[2 * i] = uint8_t(face[i]);
      name[2 * i + 1] = uint8_t(face[i] >> 8);
    }
    Record(82, v, name);
    Select(h);
    return h;
  }
  void TextColor(uint32_t rgb) { Record(24, {rgb}); }
  void Transparent() { Record(18, {1}); }
  // Options 0x10 give the text as glyph numbers of the font. Advances, when
  // given, are those of the characters one by one, in logical units.
  void TextOut(int32_t x, int32_t y, const std::u16string& text, uint32_t options = 0,
               const std::vector<int32_t>& advances = {}) {
    const uint32_t offString = 76;
    std::vector<uint8_t> s;
    for (char16_t c : text) s.push_back(uint8_t(c)), s.push_back(uint8_t(c >> 8));
    while (s.size() % 4) s.push_back(0);
    const uint32_t offDx = advances.empty() ? 0 : offString + uint32_t(s.size());
    for (int32_t a : advances) Put(s, uint32_t(a));
    std::vector<uint32_t> v = {
        0,         0,       0, 0, 1, 0, 0,    uint32_t(x), uint32_t(y), uint32_t(text.size()),
        offString, options, 0, 0, 0, 0, offDx};
    Record(84, v, s);
  }
  // The compact text record. Options 0x100 leave the rectangle (left, top,
  // right, bottom) out, 0x200 store the characters in 8 bits; 0x2 fill the
  // rectangle with the background colour, 0x4 clip the text to it.
  void SmallTextOut(int32_t x, int32_t y, uint32_t options, std::array<int32_t, 4> rect,
                    const std::u16string& text) {
    std::vector<uint32_t> v = {uint32_t(x), uint32_t(y), uint32_t(text.size()), options, 1, 0, 0};
    if (!(options & 0x100))
      for (int32_t e : rect) v.push_back(uint32_t(e));
    std::vector<uint8_t> s;
    for (char16_t c : text) {
      s.push_back(uint8_t(c));
      if (!(options & 0x200)) s.push_back(uint8_t(c >> 8));
    }
    while (s.size() % 4) s.push_back(0);
    Record(108, v, s);
  }
  void BkColor(uint32_t rgb) { Record(25, {rgb}); }
  // 2 aligns text at its right end, 6 at its centre; 0 at its left.
  void TextAlign(uint32_t align) { Record(22, {align}); }
  // 1 lays out from right to left; 8 added leaves bitmaps unmirrored.
  void SetLayout(uint32_t layout) { Record(115, {layout}); }
  // Any record, for faults the writer would not make.
  void Raw(uint32_t type, std::vector<uint32_t> values, const std::vector<uint8_t>& extra = {}) {
    Record(type, std::move(values), extra);
  }

  // The bytes of the records written so far.
  size_t Size() const { return records_.size(); }

  // The whole metafile with its header (frame in hundredths of a millimetre,
  // a device of 4 pixels a millimetre) and the end record.
  std::vector<uint8_t> Bytes(int32_t frameRight, int32_t frameBottom) const {
    std::vector<uint8_t> out;
    const std::vector<uint32_t> header = {1,
                                          88,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          uint32_t(frameRight),
                                          uint32_t(frameBottom),
                                          0x464D4520u,
                                          0x10000,
                                          0,  // bytes, set below
                                          0,  // records, set below
                                          handles_ + 1,
                                          0,
                                          0,
                                          0,
                                          1000,
                                          800,
                                          250,
                                          200};
    for (uint32_t v : header) Put(out, v);
    out.insert(out.end(), records_.begin(), records_.end());
    for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put(out, v);
    const uint32_t bytes = uint32_t(out.size()), count = records_count_ + 2;
    std::memcpy(out.data() + 48, &bytes, 4);
    std::memcpy(out.data() + 52, &count, 4);
    return out;
  }

 private:
  // A bitmap's header with its colour table, and its rows.
  struct TDib {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> header, bits;
    std::vector<uint8_t> Bytes() const {
      std::vector<uint8_t> b(header);
      b.insert(b.end(), bits.begin(), bits.end());
      return b;
    }
  };
  // The whole bitmap over the destination, copied.
  void StretchDibRecord(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t usage, const TDib& dib,
                        uint32_t rop = 0x00CC0020u) {
    const uint32_t offBmi = 80, cbBmi = uint32_t(dib.header.size());
    // Bounds, destination, source, the bitmap's place, usage, operation, size.
    Record(81,
           {0, 0, 0, 0, uint32_t(x), uint32_t(y), 0, 0, dib.width, dib.height, offBmi, cbBmi,
            offBmi + cbBmi, uint32_t(dib.bits.size()), usage, rop, uint32_t(w), uint32_t(h)},
           dib.Bytes());
  }
  static std::vector<uint8_t> InfoHeader(int32_t bw, int32_t bh, uint32_t depth, uint32_t imageSize,
                                         uint32_t colours) {
    std::vector<uint8_t> b;
    for (uint32_t f :
         {40u, uint32_t(bw), uint32_t(bh), 1u | depth << 16, 0u, imageSize, 0u, 0u, colours, 0u})
      Put(b, f);
    return b;
  }
  static TDib Bitmap24(int32_t bw, int32_t bh, const std::vector<uint32_t>& topDown) {
    const uint32_t stride = (uint32_t(bw) * 3 + 3) / 4 * 4;
    TDib d{uint32_t(bw), uint32_t(bh), {}, {}};
    d.bits.assign(size_t(stride) * bh, 0);
    for (int32_t row = 0; row < bh; ++row)
      for (int32_t col = 0; col < bw; ++col) {
        const uint32_t c = topDown[size_t(row) * bw + col];
        uint8_t* p = d.bits.data() + size_t(bh - 1 - row) * stride + size_t(col) * 3;
        p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
      }
    d.header = InfoHeader(bw, bh, 24, uint32_t(d.bits.size()), 0);
    return d;
  }
  // A transform of the source device that changes nothing: 1, 0, 0, 1, 0, 0.
  static constexpr std::array<uint32_t, 6> kIdentity = {0x3F800000u, 0, 0, 0x3F800000u, 0, 0};
  // A bitmap's place in a record that keeps it at Offset: the offsets and
  // sizes of its header and bits (zeros for none).
  static void Place(std::vector<uint32_t>& v, uint32_t offset, const TDib& dib) {
    if (dib.header.empty()) {
      v.insert(v.end(), {0, 0, 0, 0});
      return;
    }
    const uint32_t cbBmi = uint32_t(dib.header.size());
    v.insert(v.end(), {offset, cbBmi, offset + cbBmi, uint32_t(dib.bits.size())});
  }
  // A 1-bit bitmap of black (0) and white (1).
  static TDib Bitmap1(int32_t bw, int32_t bh, const std::vector<uint8_t>& topDown) {
    const uint32_t stride = (uint32_t(bw) + 31) / 32 * 4;
    TDib d{uint32_t(bw), uint32_t(bh), {}, {}};
    d.bits.assign(size_t(stride) * bh, 0);
    for (int32_t row = 0; row < bh; ++row)
      for (int32_t col = 0; col < bw; ++col)
        if (topDown[size_t(row) * bw + col])
          d.bits[size_t(bh - 1 - row) * stride + size_t(col) / 8] |= uint8_t(0x80 >> (col % 8));
    d.header = InfoHeader(bw, bh, 1, uint32_t(d.bits.size()), 2);
    d.header.insert(d.header.end(), {0, 0, 0, 0, 255, 255, 255, 0});
    return d;
  }
  // Table entries are colours with usage 0, 16-bit palette numbers with 1.
  static TDib Bitmap8(int32_t bw, int32_t bh, const std::vector<uint8_t>& topDown, uint32_t usage,
                      const std::vector<uint32_t>& table) {
    const uint32_t stride = (uint32_t(bw) + 3) / 4 * 4;
    TDib d{uint32_t(bw), uint32_t(bh), {}, {}};
    d.bits.assign(size_t(stride) * bh, 0);
    for (int32_t row = 0; row < bh; ++row)
      for (int32_t col = 0; col < bw; ++col)
        d.bits[size_t(bh - 1 - row) * stride + size_t(col)] = topDown[size_t(row) * bw + col];
    d.header = InfoHeader(bw, bh, 8, uint32_t(d.bits.size()), uint32_t(table.size()));
    for (uint32_t e : table) {
      if (usage == 1) {
        d.header.push_back(uint8_t(e)), d.header.push_back(uint8_t(e >> 8));
      } else {
        d.header.insert(d.header.end(), {uint8_t(e >> 16), uint8_t(e >> 8), uint8_t(e), 0});
      }
    }
    while (d.header.size() % 4) d.header.push_back(0);
    return d;
  }
  // A region's header and rectangles.
  static std::vector<uint32_t> RegionData(const std::vector<std::array<int32_t, 4>>& rects) {
    std::vector<uint32_t> v = {32, 1, uint32_t(rects.size()), uint32_t(rects.size() * 16), 0, 0,
                               0,  0};
    for (const auto& r : rects) v.insert(v.end(), r.begin(), r.end());
    return v;
  }
  static void Put(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  }
  void Box(uint32_t type, int32_t l, int32_t t, int32_t r, int32_t b) {
    Record(type, {uint32_t(l), uint32_t(t), uint32_t(r), uint32_t(b)});
  }
  void Record(uint32_t type, std::vector<uint32_t> values, const std::vector<uint8_t>& extra = {}) {
    Put(records_, type);
    Put(records_, uint32_t(8 + values.size() * 4 + extra.size()));
    for (uint32_t v : values) Put(records_, v);
    records_.insert(records_.end(), extra.begin(), extra.end());
    ++records_count_;
  }
  std::vector<uint8_t> records_;
  uint32_t handles_ = 0;
  uint32_t records_count_ = 0;
};

}  // namespace platform::testing
