// Decoding of the image data: the IDAT sequence is inflated while it is
// read, one row at a time, unfiltered and converted straight into the
// header chunk's storage.
#include <zlib.h>

#include <cstring>

#include "png/PngPicture.h"
#include "png/PngPicture_p.h"

namespace png {

// Turns compressed IDAT data into the header chunk's pixel, alpha and low-byte rows without
// holding the whole inflated image. One ReadChunk call runs a Decoder across consecutive IDAT
// chunks: InflateRows fetches input over chunk borders, Unfilter restores the row and ConvertRow
// stores it. Two row buffers swap roles through current, as filters refer to the row above. The
// header's image storage and the gamma map must be ready beforehand.
const TAdam7Pass kAdam7[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                              {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};

// Picks whichever of left, above and upper left is closest to a + b - c. Ties go in that order,
// which must match the encoder. For 50, 60 and 40 the estimate is 70, the distances are 20, 10 and
// 30, and 60 is returned.
int Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

TChunkIDAT::TChunkIDAT(TPNGPicture* owner) : TChunk(owner) {
  name_ = ChunkName("IDAT");
}
TChunkIDAT::~TChunkIDAT() = default;

struct TChunkIDAT::Decoder {
  TPNGPicture* pic;
  TChunkIHDR* hdr;
  TStream& stream;
  int64_t rowSize = 0;
  int pixelStride = 0;
  std::vector<uint8_t> rows[2];
  int current = 1;
  // position is the stream offset of the next unread byte, and chunkEnd is where the current
  // chunk's stored CRC begins. Each read has to advance position and feed crc, or the chunk border
  // and the check go wrong.
  int64_t position = 0, chunkEnd = 0;
  uint32_t crc = 0;
  z_stream z{};
  // Set after inflateInit has succeeded, so the destructor releases the zlib state even when an
  // error is thrown in the middle of decoding.
  bool zStarted = false;
  std::vector<uint8_t> input;

  Decoder(TPNGPicture* p, TChunkIHDR* h, TStream& s) : pic(p), hdr(h), stream(s) {}
  ~Decoder() {
    if (zStarted) inflateEnd(&z);
  }

  void Start(const TChunkName& name, int32_t size) {
    crc = UpdateCrc(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(name.data()), 4);
    TRowLayout layout = pic->RowLayout(hdr->Width);
    rowSize = layout.RowSize;
    // Filters work on whole bytes, so pixels smaller than a byte use the byte before as their left
    // neighbour.
    pixelStride = std::max(layout.PixelStride, 1);
    position = stream.Position();
    chunkEnd = position + size;
    if (inflateInit(&z) != Z_OK) pic->ThrowError<EPNGOutMemory>();
    zStarted = true;
    input.resize(65535);
    // The extra byte holds the filter type in front of each row. The zero fill serves as the row
    // above the first one.
    rows[0].assign(size_t(rowSize) + 1, 0);
    rows[1].assign(size_t(rowSize) + 1, 0);
    current = 1;
  }

  void CheckChunkCrc() {
    uint8_t stored[4];
    if (stream.Read(stored, 4) != 4 || ~crc != GetBE32(stored)) pic->ThrowError<EPngInvalidCRC>();
    position += 4;
  }

  // Moves to the next IDAT chunk; false when the stream has ended.
  bool NextChunk() {
    CheckChunkCrc();
    uint8_t head[8];
    if (stream.Read(head, 8) != 8) return false;
    position += 8;
    uint32_t length = GetBE32(head);
    // The chunk's data and its 4-byte CRC must both fit into the rest of the stream: a length of
    // 100 needs 104 bytes.
    if (length > 0x7FFFFFFFu || int64_t(length) + 4 > stream.Size() - position)
      pic->ThrowError<EPngUnexpectedEnd>();
    if (std::memcmp(head + 4, "IDAT", 4) != 0) pic->ThrowError<EPNGMissingMultipleIDAT>();
    crc = UpdateCrc(0xFFFFFFFFu, head + 4, 4);
    chunkEnd = position + length;
    return true;
  }

  // Input left in z after one row is used for the next, so rows and chunks need not line up. A
  // result below count means that the stream gave no more bytes.
  size_t InflateRows(uint8_t* buffer, size_t count) {
    z.next_out = buffer;
    z.avail_out = uInt(count);
    while (z.avail_out > 0) {
      if (z.avail_in == 0) {
        // Empty IDAT chunks are legal; step over as many as there are.
        while (position == chunkEnd)
          if (!NextChunk()) return count - z.avail_out;
        int64_t want = std::min<int64_t>(65535, chunkEnd - position);
        int64_t got = stream.Read(input.data(), want);
        if (got <= 0) return count - z.avail_out;
        position += got;
        crc = UpdateCrc(crc, input.data(), size_t(got));
        z.next_in = input.data();
        z.avail_in = uInt(got);
      }
      int r = inflate(&z, Z_NO_FLUSH);
      if (r < 0 || r == Z_NEED_DICT) pic->ThrowError<EPNGZLIBError>(r);
      // The compressed data ended while rows are still missing.
      if (r == Z_STREAM_END && z.avail_out > 0) pic->ThrowError<EPNGMissingMultipleIDAT>();
    }
    return count;
  }

  // Reads what is left of the last chunk through the CRC, then checks it.
  void Finish() {
    // The last row can be complete before the chunk is, for example with the zlib checksum still
    // unread, yet those bytes count in the CRC.
    while (position < chunkEnd) {
      int64_t want = std::min<int64_t>(65535, chunkEnd - position);
      int64_t got = stream.Read(input.data(), want);
      if (got <= 0) pic->ThrowError<EPngInvalidCRC>();
      position += got;
      crc = UpdateCrc(crc, input.data(), size_t(got));
    }
    CheckChunkCrc();
  }

  // Works in place from left to right, because the left neighbour must already be restored. Sums
  // wrap at 256, so 250 + 10 gives 4.
  void Unfilter(int64_t n) {
    uint8_t* row = rows[current].data();
    const uint8_t* prev = rows[current ^ 1].data();
    const int s = pixelStride;
    switch (row[0]) {
      case 1:
        for (int64_t i = 1 + s; i <= n; i++) row[i] = uint8_t(row[i] + row[i - s]);
        break;
      case 2:
        for (int64_t i = 1; i <= n; i++) row[i] = uint8_t(row[i] + prev[i]);
        break;
      case 3:
        for (int64_t i = 1; i <= n; i++) {
          int left = i > s ? row[i - s] : 0;
          // With 10 stored, 7 above and 4 to the left, the average is 11 >> 1 = 5 and the result
          // 15.
          row[i] = uint8_t(row[i] + ((prev[i] + left) >> 1));
        }
        break;
      case 4:
        for (int64_t i = 1; i <= n; i++) {
          int left = i > s ? row[i - s] : 0;
          int upLeft = i > s ? prev[i - s] : 0;
          row[i] = uint8_t(row[i] + Paeth(left, prev[i], upLeft));
        }
        break;
      default:  // None, and unknown types, leave the row as stored
        break;
    }
  }

  // Places pixels 0 .. Count-1 of the unfiltered row at columns
  // First + k * Step of image row Y.
  void ConvertRow(int y, int count, int first, int step) {
    // Skips the filter type byte.
    const uint8_t* src = rows[current].data() + 1;
    uint8_t* dst = hdr->PixelRow(y);
    uint8_t* alpha = hdr->AlphaRow(y);
    uint8_t* low = hdr->LowByteRow(y);
    const auto& g = pic->GammaMap;
    const int depth = hdr->BitDepth;
    switch (hdr->ColorType) {
      case 0:
      case 3:
        if (depth == 16) {
          for (int k = 0, x = first; k < count; k++, x += step) {
            dst[x] = src[2 * k];
            low[x] = src[2 * k + 1];
          }
        } else if (depth == 2) {
          // 2-bit pixels are stored as 4-bit ones. Grey levels 0..3 are spread to 0, 5, 10 and 15
          // to span the full range, while palette indices must keep their value.
          int mul = hdr->ColorType == 0 ? 5 : 1;
          for (int k = 0, x = first; k < count; k++, x += step)
            SetPackedValue(dst, x, 4, mul * GetPackedValue(src, k, 2));
        } else if (step == 1) {
          // Source and target are packed alike here. The last Adam7 pass also gets here, as it
          // fills complete rows.
          std::memcpy(dst, src, size_t(rowSize));
        } else {
          for (int k = 0, x = first; k < count; k++, x += step)
            SetPackedValue(dst, x, depth, GetPackedValue(src, k, depth));
        }
        break;
      case 2:
        if (depth == 8) {
          for (int k = 0, x = first; k < count; k++, x += step) {
            const uint8_t* p = src + 3 * k;
            uint8_t* q = dst + 3 * x;
            // The file holds red, green, blue, and the image rows hold blue, green, red.
            q[0] = g[p[2]], q[1] = g[p[1]], q[2] = g[p[0]];
          }
        } else {
          for (int k = 0, x = first; k < count; k++, x += step) {
            const uint8_t* p = src + 6 * k;
            uint8_t *q = dst + 3 * x, *l = low + 3 * x;
            q[0] = g[p[4]], q[1] = g[p[2]], q[2] = g[p[0]];
            l[0] = g[p[5]], l[1] = g[p[3]], l[2] = g[p[1]];
          }
        }
        break;
      case 4:
        if (depth == 8) {
          for (int k = 0, x = first; k < count; k++, x += step) {
            dst[x] = src[2 * k];
            alpha[x] = src[2 * k + 1];
          }
        } else {
          for (int k = 0, x = first; k < count; k++, x += step) {
            // Grey bypasses the gamma map here, since ReadChunk works it into the palette ramp. Of
            // the 16-bit alpha just the high byte is kept.
            dst[x] = src[4 * k];
            low[x] = src[4 * k + 1];
            alpha[x] = src[4 * k + 2];
          }
        }
        break;
      case 6:
        if (depth == 8) {
          for (int k = 0, x = first; k < count; k++, x += step) {
            const uint8_t* p = src + 4 * k;
            uint8_t* q = dst + 3 * x;
            q[0] = g[p[2]], q[1] = g[p[1]], q[2] = g[p[0]];
            alpha[x] = p[3];
          }
        } else {
          for (int k = 0, x = first; k < count; k++, x += step) {
            const uint8_t* p = src + 8 * k;
            uint8_t *q = dst + 3 * x, *l = low + 3 * x;
            q[0] = g[p[4]], q[1] = g[p[2]], q[2] = g[p[0]];
            l[0] = g[p[5]], l[1] = g[p[3]], l[2] = g[p[1]];
            alpha[x] = p[6];
          }
        }
        break;
    }
  }

  // A row that arrives only in part is not converted: the rows that were
  // not decoded keep their zero content.
  bool NextRow(int64_t n) {
    if (InflateRows(rows[current].data(), size_t(n) + 1) != size_t(n) + 1) return false;
    Unfilter(n);
    return true;
  }

  void DecodePlain() {
    for (uint32_t y = 0; y < hdr->Height; y++) {
      if (!NextRow(rowSize)) return;
      ConvertRow(int(y), int(hdr->Width), 0, 1);
      // The finished row becomes the row above for the next Unfilter, and the older buffer is
      // overwritten.
      current ^= 1;
    }
  }

  void DecodeAdam7() {
    for (const TAdam7Pass& pass : kAdam7) {
      // Rounds up the number of columns in the pass. With first column 4 and step 8, a width of 5
      // gives 8 / 8 = 1 and a width of 4 gives 7 / 8 = 0.
      int count = (int(hdr->Width) + pass.ColumnStep - pass.FirstColumn - 1) / pass.ColumnStep;
      int64_t n = pic->RowLayout(uint32_t(count)).RowSize;
      // Each pass is filtered as an image of its own, so its first row must see zeros above it.
      std::fill(rows[current ^ 1].begin(), rows[current ^ 1].end(), 0);
      // A pass without columns has no filter bytes in the data either, so reading rows for it
      // would lose step with the stream.
      if (n == 0) continue;
      for (uint32_t r = uint32_t(pass.FirstRow); r < hdr->Height; r += uint32_t(pass.RowStep)) {
        if (!NextRow(n)) return;
        ConvertRow(int(r), count, pass.FirstColumn, pass.ColumnStep);
        current ^= 1;
      }
    }
  }
};

bool TChunkIDAT::ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) {
  TChunkIHDR* hdr = HeaderChunk();
  if (!hdr || !hdr->HasImage()) owner_->ThrowError<EPNGHeaderNotPresent>();
  // Grey images shown through a palette need a ramp from black to white with the gamma applied.
  // With 16 entries, index 5 becomes 5 * 255 / 15 = 85 before the gamma map.
  if (hdr->Indexed() && (hdr->ColorType == 0 || hdr->ColorType == 4)) {
    int n = 1 << hdr->BitsPerPixel();
    std::vector<TPaletteEntry> ramp(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
      uint8_t v = owner_->GammaMap[size_t(MulDiv(i, 255, n - 1))];
      ramp[size_t(i)] = {v, v, v, 0};
    }
    owner_->SetPalette(ramp);
  }
  Decoder d(owner_, hdr, stream);
  d.Start(chunkName, size);
  if (hdr->InterlaceMethod == 1)
    d.DecodeAdam7();
  else
    d.DecodePlain();
  d.Finish();
  return true;
}

}  // namespace png
