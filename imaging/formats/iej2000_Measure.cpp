// The code stream's structure, measured before the codec sees it. OpenJPEG
// sets aside its bookkeeping for a whole tile (every precinct and code block
// of every resolution, and a table of layers by precincts for its packet
// iterator) before it reads the tile's data, and goes through every packet
// whether the stream holds it or not. A header asking for 2 x 2 precincts
// over a picture of 2048 x 2048 made it take 2.4 GB and seconds from 2 KB of
// data; 65,535 layers of a few hundred precincts took gigabytes for the
// table alone. So the headers the codec reads (the size, the coding styles
// of the main header and of every tile-part) are read here first, and the
// codec is given the stream only when every packet it will look for has a
// byte in the stream and its bookkeeping stays within what a picture of its
// size takes with the smallest code blocks and precincts real encoders write.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "imaging/formats/iej2000_p.h"

namespace imaging::j2k_p {

namespace {

// What OpenJPEG 2.5 holds for each piece on a 64-bit system, measured with
// crafted code streams and rounded up.
constexpr double kTileBytes = 8192;           // a tile's coding parameters
constexpr double kTileComponentBytes = 1536;  // each component's in each tile
constexpr double kCodeBlockBytes = 512;       // a code block with its segments
constexpr double kPrecinctBandBytes = 256;    // a precinct in one band, with its tag trees
constexpr double kIteratorEntryBytes = 2;     // one entry of the packet iterator's table
constexpr int kMaxLevels = 32;

uint32_t Be16(const uint8_t* p) {
  return uint32_t{p[0]} << 8 | p[1];
}
uint32_t Be32(const uint8_t* p) {
  return Be16(p) << 16 | Be16(p + 2);
}

int64_t CeilDiv(int64_t a, int64_t b) {
  return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}
// Rounding up and down by a power of two, negative values included.
int64_t CeilShift(int64_t a, int k) {
  return -((-a) >> k);
}
int64_t FloorShift(int64_t a, int k) {
  return a >> k;
}

// A component's coding style: decomposition levels, code-block exponents,
// precinct exponents by resolution.
struct Style {
  int levels = 5;
  int blockW = 6, blockH = 6;
  uint8_t precinctW[kMaxLevels + 1], precinctH[kMaxLevels + 1];
  Style() {
    std::fill(std::begin(precinctW), std::end(precinctW), uint8_t{15});
    std::fill(std::begin(precinctH), std::end(precinctH), uint8_t{15});
  }
};

// SPcod / SPcoc at P, N bytes; precinct sizes follow when Defined. False
// when the segment is too short for what it says.
bool ParseStyle(const uint8_t* p, size_t n, bool defined, Style& s) {
  if (n < 5) return false;
  Style parsed;
  // Out-of-range values are the codec's to refuse; here they are only kept
  // from making the arithmetic meaningless.
  parsed.levels = std::min<int>(p[0], kMaxLevels);
  parsed.blockW = std::clamp(p[1] + 2, 2, 10);
  parsed.blockH = std::clamp(p[2] + 2, 2, 10);
  if (defined) {
    if (n < 5 + static_cast<size_t>(parsed.levels) + 1) return false;
    for (int r = 0; r <= parsed.levels; ++r) {
      parsed.precinctW[r] = p[5 + r] & 15;
      parsed.precinctH[r] = p[5 + r] >> 4;
    }
  }
  s = parsed;
  return true;
}

// A coding-style marker as read: COD (component -1, all of them) or COC.
struct StyleMarker {
  int component = -1;
  int layers = 0;  // COD only
  Style style;
};

struct SizHeader {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int64_t tileX = 0, tileY = 0, tileW = 0, tileH = 0;
  int64_t across = 0, down = 0;
  // A tile-part names its tile in 16 bits: more tiles than that are counted
  // as one more, which is enough to refuse them.
  int64_t tiles = 0;
  std::vector<std::pair<int, int>> steps;  // each component's
  std::vector<Style> styles;               // each component's, after the main header
  int layers = 1;
  std::map<int64_t, std::vector<StyleMarker>> tileMarkers;  // in the order read
};

// Reads a COD or COC segment's body into a marker; false when it is none.
bool ParseStyleMarker(uint32_t marker, const std::vector<uint8_t>& b, int components,
                      StyleMarker& m) {
  if (marker == 0xFF52) {
    if (b.size() < 5) return false;
    m.component = -1;
    m.layers = static_cast<int>(Be16(b.data() + 2));
    return ParseStyle(b.data() + 5, b.size() - 5, b[0] & 1, m.style);
  }
  const size_t index = components < 257 ? 1 : 2;
  if (b.size() < index + 1) return false;
  m.component = static_cast<int>(index == 1 ? b[0] : Be16(b.data()));
  if (m.component >= components) return false;
  return ParseStyle(b.data() + index + 1, b.size() - index - 1, b[index] & 1, m.style);
}

class Reader {
 public:
  Reader(platform::TStream& s, int64_t start, int64_t size) : s_(s), start_(start), size_(size) {}
  bool Read(int64_t at, uint8_t* out, int64_t n) {
    if (at < 0 || n < 0 || n > size_ - at) return false;
    s_.SetPosition(start_ + at);
    return s_.Read(out, n) == n;
  }
  // The marker at At and its segment's body; false past the data.
  bool Segment(int64_t at, uint32_t& marker, int64_t& length, std::vector<uint8_t>* body) {
    uint8_t h[4];
    if (!Read(at, h, 4)) return false;
    marker = Be16(h);
    length = Be16(h + 2);
    if (length < 2) return false;
    if (!body) return true;
    body->resize(static_cast<size_t>(length - 2));
    return Read(at + 4, body->data(), length - 2);
  }

 private:
  platform::TStream& s_;
  int64_t start_, size_;
};

bool ParseSize(const std::vector<uint8_t>& b, SizHeader& h) {
  if (b.size() < 36) return false;
  h.x1 = Be32(b.data() + 2);
  h.y1 = Be32(b.data() + 6);
  h.x0 = Be32(b.data() + 10);
  h.y0 = Be32(b.data() + 14);
  h.tileW = Be32(b.data() + 18);
  h.tileH = Be32(b.data() + 22);
  h.tileX = Be32(b.data() + 26);
  h.tileY = Be32(b.data() + 30);
  const int components = static_cast<int>(Be16(b.data() + 34));
  if (components == 0 || b.size() < 36 + 3 * static_cast<size_t>(components)) return false;
  if (h.tileW == 0 || h.tileH == 0 || h.x1 <= h.x0 || h.y1 <= h.y0 || h.x1 <= h.tileX ||
      h.y1 <= h.tileY)
    return false;
  for (int i = 0; i < components; ++i) {
    const uint8_t* c = b.data() + 36 + 3 * i;
    if (c[1] == 0 || c[2] == 0) return false;
    h.steps.emplace_back(c[1], c[2]);
  }
  h.across = CeilDiv(h.x1 - h.tileX, h.tileW);
  h.down = CeilDiv(h.y1 - h.tileY, h.tileH);
  h.tiles = h.across > 65536 / h.down ? 65536 : h.across * h.down;
  h.styles.assign(static_cast<size_t>(components), Style());
  return true;
}

// The style markers of the main header and of the tile-part headers, each
// tile-part found from the one before by its length, as the codec finds it.
bool ReadHeaders(Reader& r, int64_t size, SizHeader& h) {
  std::vector<uint8_t> body;
  uint32_t marker = 0;
  int64_t length = 0;
  if (!r.Segment(2, marker, length, &body) || marker != 0xFF51 || !ParseSize(body, h)) return false;
  const int components = static_cast<int>(h.steps.size());
  int64_t at = 4 + length;
  for (;;) {
    if (!r.Segment(at, marker, length, nullptr)) return true;  // no tile at all
    if (marker == 0xFF90) break;
    if (marker == 0xFF52 || marker == 0xFF53) {
      StyleMarker m;
      if (r.Segment(at, marker, length, &body) && ParseStyleMarker(marker, body, components, m)) {
        if (m.component < 0) {
          h.layers = m.layers;
          std::fill(h.styles.begin(), h.styles.end(), m.style);
        } else {
          h.styles[static_cast<size_t>(m.component)] = m.style;
        }
      }
    }
    at += 2 + length;
  }
  const int64_t tiles = h.tiles;
  // Each tile-part is at least its SOT segment and the SOD marker: 14 bytes.
  while (at + 14 <= size) {
    uint8_t sot[12];
    if (!r.Read(at, sot, 12) || Be16(sot) != 0xFF90 || Be16(sot + 2) != 10) break;
    const int64_t tile = Be16(sot + 4), partLength = Be32(sot + 6);
    if (tile >= tiles) break;
    const int64_t end = partLength == 0 ? size : at + partLength;
    if (partLength != 0 && partLength < 14) break;
    for (int64_t m = at + 12; m + 2 <= end;) {
      if (!r.Segment(m, marker, length, nullptr)) break;
      if (marker == 0xFF93) break;
      if (marker == 0xFF52 || marker == 0xFF53) {
        StyleMarker sm;
        if (r.Segment(m, marker, length, &body) && ParseStyleMarker(marker, body, components, sm))
          h.tileMarkers[tile].push_back(sm);
      }
      m += 2 + length;
    }
    if (partLength == 0) break;
    at = end;
  }
  return true;
}

// Where the code stream begins: at the position, or in a JP2 file's code
// stream box. -1 when a JP2 file has none within the data.
int64_t CodestreamStart(Reader& r, int64_t size, bool jp2) {
  int64_t at = 0;
  uint8_t b[16];
  while (jp2) {
    if (!r.Read(at, b, 8)) return -1;
    int64_t length = Be32(b), header = 8;
    if (length == 1) {
      if (!r.Read(at, b, 16)) return -1;
      length = int64_t{Be32(b + 8)} << 32 | Be32(b + 12);
      header = 16;
    }
    if (std::memcmp(b + 4, "jp2c", 4) == 0) return at + header;
    if (length < header || length > size - at) return -1;
    at += length;
  }
  return at;
}

// The codec's bookkeeping and packets for one tile.
struct TileCost {
  double structure = 0, packets = 0;
};

TileCost CostOfTile(const SizHeader& h, int64_t tile) {
  TileCost cost;
  const int64_t p = tile % h.across, q = tile / h.across;
  const int64_t tx0 = std::max(h.tileX + p * h.tileW, h.x0);
  const int64_t tx1 = std::min(h.tileX + (p + 1) * h.tileW, h.x1);
  const int64_t ty0 = std::max(h.tileY + q * h.tileH, h.y0);
  const int64_t ty1 = std::min(h.tileY + (q + 1) * h.tileH, h.y1);
  const auto markers = h.tileMarkers.find(tile);
  int layers = h.layers;
  if (markers != h.tileMarkers.end())
    for (const StyleMarker& m : markers->second)
      if (m.component < 0) layers = m.layers;
  const int components = static_cast<int>(h.steps.size());
  int maxResolutions = 0;
  double maxPrecincts = 0;
  for (int c = 0; c < components; ++c) {
    const Style* style = &h.styles[static_cast<size_t>(c)];
    if (markers != h.tileMarkers.end())
      for (const StyleMarker& m : markers->second)
        if (m.component < 0 || m.component == c) style = &m.style;
    const Style& s = *style;
    const int64_t cx0 = CeilDiv(tx0, h.steps[c].first), cx1 = CeilDiv(tx1, h.steps[c].first);
    const int64_t cy0 = CeilDiv(ty0, h.steps[c].second), cy1 = CeilDiv(ty1, h.steps[c].second);
    maxResolutions = std::max(maxResolutions, s.levels + 1);
    if (cx1 <= cx0 || cy1 <= cy0) continue;
    for (int res = 0; res <= s.levels; ++res) {
      const int level = s.levels - res;
      const int64_t rx0 = CeilShift(cx0, level), rx1 = CeilShift(cx1, level);
      const int64_t ry0 = CeilShift(cy0, level), ry1 = CeilShift(cy1, level);
      if (rx1 <= rx0 || ry1 <= ry0) continue;
      // Precincts of resolutions above the lowest hold bands of half their size.
      const int pw = res == 0 ? s.precinctW[res] : std::max<int>(s.precinctW[res], 1);
      const int ph = res == 0 ? s.precinctH[res] : std::max<int>(s.precinctH[res], 1);
      const double precincts = static_cast<double>(CeilShift(rx1, pw) - FloorShift(rx0, pw)) *
                               static_cast<double>(CeilShift(ry1, ph) - FloorShift(ry0, ph));
      const int bw = std::min(s.blockW, res == 0 ? pw : pw - 1);
      const int bh = std::min(s.blockH, res == 0 ? ph : ph - 1);
      double blocks = 0;
      const int bands = res == 0 ? 1 : 3;
      for (int band = 0; band < bands; ++band) {
        int64_t bx0 = rx0, bx1 = rx1, by0 = ry0, by1 = ry1;
        if (res > 0) {
          // The bands HL, LH and HH of this level, from the component's tile.
          const int64_t ox = band == 1 ? 0 : 1, oy = band == 0 ? 0 : 1;
          bx0 = CeilShift(cx0 - (ox << level), level + 1);
          bx1 = CeilShift(cx1 - (ox << level), level + 1);
          by0 = CeilShift(cy0 - (oy << level), level + 1);
          by1 = CeilShift(cy1 - (oy << level), level + 1);
        }
        if (bx1 <= bx0 || by1 <= by0) continue;
        blocks += static_cast<double>(CeilShift(bx1, bw) - FloorShift(bx0, bw)) *
                  static_cast<double>(CeilShift(by1, bh) - FloorShift(by0, bh));
      }
      cost.structure += blocks * kCodeBlockBytes + precincts * bands * kPrecinctBandBytes;
      cost.packets += precincts * layers;
      maxPrecincts = std::max(maxPrecincts, precincts);
    }
  }
  // The packet iterator's table: layers + 1 by resolutions by components by
  // the most precincts of any resolution.
  cost.structure +=
      kIteratorEntryBytes * (layers + 1.0) * maxResolutions * components * maxPrecincts;
  return cost;
}

}  // namespace

TCodestreamMeasure MeasureCodestream(platform::TStream& stream, bool jp2) {
  TCodestreamMeasure m;
  const int64_t start = stream.Position();
  const int64_t size = stream.Size() - start;
  Reader whole(stream, start, size);
  const int64_t at = CodestreamStart(whole, size, jp2);
  SizHeader h;
  uint8_t soc[2];
  if (at >= 0 && whole.Read(at, soc, 2) && Be16(soc) == 0xFF4F) {
    Reader r(stream, start + at, size - at);
    m.bytes = size - at;
    m.parsed = ReadHeaders(r, m.bytes, h);
  }
  stream.SetPosition(start);
  if (!m.parsed) return m;
  m.tiles = h.tiles;
  m.minLevels = kMaxLevels;
  for (const Style& s : h.styles) m.minLevels = std::min(m.minLevels, s.levels);
  for (const auto& [tile, markers] : h.tileMarkers)
    for (const StyleMarker& sm : markers) m.minLevels = std::min(m.minLevels, sm.style.levels);
  const int components = static_cast<int>(h.steps.size());
  for (const auto& [dx, dy] : h.steps)
    m.samples += static_cast<double>(CeilDiv(h.x1, dx) - CeilDiv(h.x0, dx)) *
                 static_cast<double>(CeilDiv(h.y1, dy) - CeilDiv(h.y0, dy));
  m.structureBytes = static_cast<double>(m.tiles) * (kTileBytes + components * kTileComponentBytes);
  // Every tile is measured, but not past the first figure that refuses the
  // stream: a forged header's tiles and components could keep this loop
  // busy for long.
  double largestTile = 0;
  for (int64_t t = 0; t < m.tiles && CodestreamFitsStream(m); ++t) {
    const TileCost cost = CostOfTile(h, t);
    m.packets += cost.packets;
    if (cost.structure > largestTile) {
      m.structureBytes += cost.structure - largestTile;
      largestTile = cost.structure;
    }
  }
  return m;
}

bool CodestreamFitsStream(const TCodestreamMeasure& m) {
  if (!m.parsed) return true;  // what was not found is the codec's to judge
  // Every tile has a tile-part of at least 14 bytes besides its packets.
  return m.packets + 14.0 * static_cast<double>(m.tiles) <= static_cast<double>(m.bytes) &&
         m.structureBytes <= StructureAllowance(m.samples);
}

}  // namespace imaging::j2k_p
