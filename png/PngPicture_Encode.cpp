// Encoding of the image data: each storage row becomes a PNG row, gets the
// filter that scores best among those the picture allows, and is deflated
// into IDAT chunks of the picture's chunk size.
#include <zlib.h>

#include <cstring>

#include "png/PngPicture.h"
#include "png/PngPicture_p.h"

namespace png {

// Turns the header chunk's pixel storage into the deflated IDAT stream of one save. Start sizes
// the row buffers and opens the zlib stream; EncodePlain or EncodeAdam7 then sends each row
// through ConvertRow, ChooseFilter and DeflateRow, and DeflateFinish drains what zlib still holds.
// FlushOut writes a chunk when the shared output buffer is full, so chunk borders have nothing to
// do with rows. Between rows, filtered[0] carries the previous raw row until ChooseFilter replaces
// it.
struct TChunkIDAT::Encoder {
  TPNGPicture* pic;
  TChunkIHDR* hdr;
  TStream& stream;
  int64_t rowSize = 0;
  int pixelStride = 0;
  int depth = 0;
  std::vector<uint8_t> raw;
  std::vector<uint8_t> filtered[5];  // [0] is also the previous raw row
  z_stream z{};
  bool zStarted = false;
  std::vector<uint8_t> out;

  Encoder(TPNGPicture* p, TChunkIHDR* h, TStream& s) : pic(p), hdr(h), stream(s) {}
  ~Encoder() {
    if (zStarted) deflateEnd(&z);
  }

  void Start() {
    // 2-bit samples are kept 4 bits wide and written that way.
    depth = hdr->BitDepth == 2 ? 4 : hdr->BitDepth;
    TRowLayout layout = Layout(hdr->Width);
    rowSize = layout.RowSize;
    pixelStride = std::max(layout.PixelStride, 1);
    raw.assign(size_t(rowSize), 0);
    filtered[0].assign(size_t(rowSize), 0);
    for (int f = 1; f < 5; f++)
      if (pic->RowFilters() & FilterBit(TFilter(f))) filtered[f].assign(size_t(rowSize), 0);
    if (deflateInit(&z, pic->DeflateLevel()) != Z_OK) pic->ThrowError<EPNGOutMemory>();
    zStarted = true;
    out.resize(size_t(pic->MaxDataChunkSize()));
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
  }

  // Gives bytes per row and bytes per pixel for any width, so a narrow Adam7 pass gets its own
  // size. Five 4-bit samples take (20 + 7) / 8 = 3 bytes; RGBA at depth 16 has a stride of 16 / 2
  // = 8.
  TRowLayout Layout(uint32_t width) const {
    int64_t w = width;
    switch (hdr->ColorType) {
      case 0:
      case 3:
        return {(w * depth + 7) / 8, depth == 16 ? 2 : 1};
      case 2:
        return {w * depth * 3 / 8, depth * 3 / 8};
      case 4:
        return {w * depth * 2 / 8, depth / 4};
      case 6:
        return {w * depth * 4 / 8, depth / 2};
    }
    return {};
  }

  void FlushOut() {
    size_t n = out.size() - z.avail_out;
    if (n > 0) WriteChunkBytes(stream, ChunkName("IDAT"), out.data(), n);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
  }

  void DeflateRow(const uint8_t* bytes, size_t count) {
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = uInt(count);
    // A full output buffer has to be emptied at once, because deflate makes no progress without
    // room and the loop would not end.
    while (z.avail_in > 0) {
      deflate(&z, Z_NO_FLUSH);
      if (z.avail_out == 0) FlushOut();
    }
  }

  void DeflateFinish() {
    for (;;) {
      int r = deflate(&z, Z_FINISH);
      if (r == Z_STREAM_END || (r < 0 && r != Z_BUF_ERROR)) break;
      // Output space ran out before the stream ended, so the buffer goes out and deflate
      // continues.
      FlushOut();
    }
    FlushOut();
  }

  // Converts pixels 0 .. Count-1 at columns First + k * Step of image row Y
  // into the raw PNG row.
  void ConvertRow(int y, int count, int first, int step, int64_t n) {
    const uint8_t* src = hdr->PixelRow(y);
    const uint8_t* alpha = hdr->AlphaRow(y);
    const uint8_t* low = hdr->LowByteRow(y);
    const auto& ig = pic->InverseGammaMap;
    uint8_t* dst = raw.data();
    switch (hdr->ColorType) {
      // Gray and palette samples go out as stored, since the gamma correction sits in the colour
      // table and not in the pixels.
      case 0:
      case 3:
        if (depth == 16) {
          for (int k = 0, x = first; k < count; k++, x += step) {
            dst[2 * k] = src[x];
            dst[2 * k + 1] = low[x];
          }
        } else if (step == 1) {
          std::memcpy(dst, src, size_t(n));
        } else {
          // SetPackedValue keeps the other bits of a byte, so without clearing, the unused bits at
          // the row's end would carry over from the row before.
          std::memset(dst, 0, size_t(n));
          for (int k = 0, x = first; k < count; k++, x += step)
            SetPackedValue(dst, k, depth, GetPackedValue(src, x, depth));
        }
        break;
      case 2:
        for (int k = 0, x = first; k < count; k++, x += step) {
          // Storage is blue, green, red; PNG wants red first.
          const uint8_t* p = src + 3 * x;
          if (depth == 8) {
            uint8_t* q = dst + 3 * k;
            q[0] = ig[p[2]], q[1] = ig[p[1]], q[2] = ig[p[0]];
          } else {
            const uint8_t* l = low + 3 * x;
            uint8_t* q = dst + 6 * k;
            q[0] = ig[p[2]], q[1] = ig[l[2]], q[2] = ig[p[1]];
            q[3] = ig[l[1]], q[4] = ig[p[0]], q[5] = ig[l[0]];
          }
        }
        break;
      case 4:
        for (int k = 0, x = first; k < count; k++, x += step) {
          if (depth == 8) {
            dst[2 * k] = src[x];
            dst[2 * k + 1] = alpha[x];
          } else {
            // Alpha keeps one byte; widening it by repetition keeps 255
            // fully opaque.
            uint8_t* q = dst + 4 * k;
            q[0] = src[x], q[1] = low[x], q[2] = alpha[x], q[3] = alpha[x];
          }
        }
        break;
      case 6:
        for (int k = 0, x = first; k < count; k++, x += step) {
          const uint8_t* p = src + 3 * x;
          if (depth == 8) {
            uint8_t* q = dst + 4 * k;
            q[0] = ig[p[2]], q[1] = ig[p[1]], q[2] = ig[p[0]], q[3] = alpha[x];
          } else {
            const uint8_t* l = low + 3 * x;
            uint8_t* q = dst + 8 * k;
            q[0] = ig[p[2]], q[1] = ig[l[2]], q[2] = ig[p[1]], q[3] = ig[l[1]];
            q[4] = ig[p[0]], q[5] = ig[l[0]], q[6] = alpha[x], q[7] = alpha[x];
          }
        }
        break;
    }
  }

  // Filters the raw row in each allowed way and returns the type number to write. The score counts
  // bytes equal to one of the two before them, a cheap sign of how well deflate will do: 7 7 3 7
  // scores 1, from its last byte. On a tie the lower type wins.
  int ChooseFilter(int64_t n) {
    const TFilters allowed = pic->RowFilters();
    const int s = pixelStride;
    const uint8_t* prev = filtered[0].data();
    const uint8_t* r = raw.data();
    for (int f = 1; f < 5; f++) {
      if (!(allowed & FilterBit(TFilter(f)))) continue;
      uint8_t* o = filtered[f].data();
      for (int64_t i = 0; i < n; i++) {
        int left = i >= s ? r[i - s] : 0;
        int upLeft = i >= s ? prev[i - s] : 0;
        int pred = f == 1   ? left
                   : f == 2 ? prev[i]
                   : f == 3 ? (prev[i] + left) >> 1
                            : Paeth(left, prev[i], upLeft);
        // The difference wraps modulo 256: 5 - 10 is stored as 251, and a reader adding 10 gets 5
        // back.
        o[i] = uint8_t(r[i] - pred);
      }
    }
    // Must follow the loop above, which still needs the previous row; from here the buffer is the
    // unfiltered candidate and the next row's predecessor.
    std::memcpy(filtered[0].data(), r, size_t(n));
    if (allowed == 0 || allowed == FilterBit(flNone)) return 0;
    int best = 0;
    int64_t bestScore = 0;
    for (int f = 0; f < 5; f++) {
      if (!(allowed & FilterBit(TFilter(f)))) continue;
      if (allowed == FilterBit(TFilter(f))) return f;
      const uint8_t* b = filtered[f].data();
      int64_t score = 0;
      for (int64_t j = 2; j < n; j++) score += b[j] == b[j - 1] || b[j] == b[j - 2];
      if (score > bestScore) best = f, bestScore = score;
    }
    return best;
  }

  void WriteRow(int64_t n) {
    uint8_t type = uint8_t(ChooseFilter(n));
    DeflateRow(&type, 1);
    DeflateRow(filtered[type].data(), size_t(n));
  }

  void EncodePlain() {
    for (uint32_t y = 0; y < hdr->Height; y++) {
      ConvertRow(int(y), int(hdr->Width), 0, 1, rowSize);
      WriteRow(rowSize);
    }
    DeflateFinish();
  }

  void EncodeAdam7() {
    for (const TAdam7Pass& pass : kAdam7) {
      // Rounds up the columns left after FirstColumn. With FirstColumn 4 and ColumnStep 8, width 5
      // gives 8 / 8 = 1 pixel and width 4 gives 7 / 8 = 0.
      int count = (int(hdr->Width) + pass.ColumnStep - pass.FirstColumn - 1) / pass.ColumnStep;
      int64_t n = Layout(uint32_t(count)).RowSize;
      // Each pass is filtered as a picture of its own, so its first row must see zeros above it.
      std::fill(filtered[0].begin(), filtered[0].end(), 0);
      if (n == 0) continue;
      for (uint32_t r = uint32_t(pass.FirstRow); r < hdr->Height; r += uint32_t(pass.RowStep)) {
        ConvertRow(int(r), count, pass.FirstColumn, pass.ColumnStep, n);
        WriteRow(n);
      }
    }
    DeflateFinish();
  }
};

// Takes the pixels from the header chunk at save time, not from this chunk's own data; the
// Encoder's destructor releases zlib if writing throws.
bool TChunkIDAT::WriteChunk(TStream& stream) {
  TChunkIHDR* hdr = HeaderChunk();
  if (!hdr || !hdr->HasImage()) owner_->ThrowError<EPNGHeaderNotPresent>();
  Encoder e(owner_, hdr, stream);
  e.Start();
  if (owner_->Interlacing() == ilAdam7)
    e.EncodeAdam7();
  else
    e.EncodePlain();
  return true;
}

}  // namespace png
