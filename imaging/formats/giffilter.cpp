/*
 * Reads, counts, edits and writes GIF streams. Reading, counting and the file copy each walk the
 * blocks after the 13-byte header in order, since a block's length is known only by stepping
 * through its sub-blocks. The reader decodes the one image the parameters ask for and steps over
 * the others, so that it can still report how many there are. The writer goes the other way: it
 * reduces a bitmap to palette indexes, then puts out header, table, image data and comments.
 * Failures are reported through the progress record's abort state.
 */
#include "imaging/formats/giffilter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/iequantizer.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/giflzw.h"
#include "imaging/formats/iebytes_p.h"
#include "imaging/formats/ielimits.h"
#include "imaging/formats/iepalette.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio_params.h"
#include "platform/AtomicFile.h"

namespace imaging {

using namespace formats_p;

namespace {

constexpr uint8_t kExtension = 0x21, kImage = 0x2C, kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9, kComment = 0xFE;

// The result is wider than a byte so that -1, the end of the stream, stays distinct from a byte of
// 0, which ends a run of sub-blocks.
int ReadByte(platform::TStream& s) {
  uint8_t b = 0;
  return s.Read(&b, 1) == 1 ? b : -1;
}

// Skips sub-blocks up to the empty one; the end of the stream ends them too.
void SkipSubBlocks(platform::TStream& s) {
  const int64_t size = s.Size();
  for (;;) {
    const int len = ReadByte(s);
    if (len <= 0) return;
    const int64_t to = s.Position() + len;
    // A length that points past the end is held to the end, so the position never leaves the
    // stream and the next read ends the walk.
    if (to >= size) {
      s.SetPosition(size);
      return;
    }
    s.SetPosition(to);
  }
}

// The code-size byte and the data sub-blocks of an image.
void SkipImageData(platform::TStream& s) {
  if (ReadByte(s) >= 0) SkipSubBlocks(s);
}

// A colour table of Count entries, red, green, blue in the file, as B, G, R;
// entries the stream does not hold read black.
std::vector<TRGB> ReadTable(platform::TStream& s, int count) {
  // The buffer starts as zeros and the read's result is not needed: whatever a short read leaves
  // untouched is already black.
  std::vector<uint8_t> raw(static_cast<size_t>(count) * 3, 0);
  s.Read(raw.data(), static_cast<int64_t>(raw.size()));
  std::vector<TRGB> t(count);
  for (int i = 0; i < count; ++i) t[i] = TRGB{raw[i * 3 + 2], raw[i * 3 + 1], raw[i * 3]};
  return t;
}

// The most pixels that D bytes of LZW data can give: every code of at least
// three bits spells at most 4,095 indexes.
bool BackedByData(int64_t pixels, int64_t bytesLeft) {
  // The byte added to the count leaves some slack, so even empty data backs a small picture: 0
  // bytes give 8 / 3 = 2 codes, or 8,190 pixels; 2 bytes give 8 codes, or 32,760 pixels.
  return pixels <= (bytesLeft + 1) * 8 / 3 * 4095;
}

void Report(TIEProgressRecord& progress, int percent) {
  // A percentage equal to the last one is not sent again. Callers set Value to -1 first, so that
  // their opening report of 0 gets through.
  if (progress.OnProgress && percent != progress.Value) {
    progress.Value = percent;
    progress.OnProgress(progress.Sender, percent);
  }
}

// The defaults serve an image with no graphic control before it: no delay, no disposal and no
// transparency.
struct GraphicControl {
  uint8_t packed = 0;
  int delay = 0;
  int transparent = 0;
};

// Decodes the wanted image, whose descriptor and local table are read.
// False stops the walk.
bool ReadWantedImage(platform::TStream& s, TIEBitmap* bitmap, TIOParamsVals& params,
                     TIEProgressRecord& progress, bool paramsOnly, bool ignoreAlpha,
                     const uint8_t* desc, const std::vector<TRGB>& global,
                     const std::vector<TRGB>* local, int globalBits, int backgroundIndex,
                     const GraphicControl& gc) {
  Report(progress, 30);
  if (progress.Aborted()) return false;
  const std::vector<TRGB>& table = local ? *local : global;
  // The low three bits of the descriptor's flags hold the table's bits less one, so 7 means 8 bits
  // and 256 entries. With no table at all this is 0, which is raised to 1 below.
  const int tableBits = local ? (desc[8] & 7) + 1 : globalBits;
  // Indexes beyond a short table, or with no table at all, read black.
  std::vector<TRGB> colors(256);
  // Filling up to 256 entries lets any index byte, including the transparent one, be looked up
  // below without a range check.
  std::copy_n(table.begin(), std::min<size_t>(table.size(), 256), colors.begin());
  params.GifTransparentColor = colors[gc.transparent];
  // The descriptor holds x, y, width and height as 16-bit values at offsets 0, 2, 4 and 6, and its
  // flags at offset 8.
  params.GifXPos = U16(desc);
  params.GifYPos = U16(desc + 2);
  const int w = U16(desc + 4), h = U16(desc + 6);
  params.Width = params.OriginalWidth = w;
  params.Height = params.OriginalHeight = h;
  params.GifDelayTime = gc.delay;
  params.GifTransparent = gc.packed & 1;
  params.GifInterlaced = desc[8] & 0x40;
  params.GifDisposal = (gc.packed >> 2) & 7;
  params.FreeColorMap();
  params.BitsPerSample = std::max(1, tableBits);
  params.SamplesPerPixel = 1;
  params.ColorMap.assign(colors.begin(), colors.begin() + (1 << params.BitsPerSample));
  // The data must be stepped over even here, because the caller goes on walking from this position
  // to count the images that follow.
  if (paramsOnly) {
    SkipImageData(s);
    return true;
  }
  // The image's own data, not the blocks of other images and extensions
  // after it: a picture of 65 million pixels without a byte of data once
  // passed on the 6 KB of blocks that followed it.
  const int64_t at = s.Position();
  // A first pass over the sub-blocks only measures them; the position is then put back for the
  // decoder.
  SkipImageData(s);
  const int64_t data = s.Position() - at;
  s.SetPosition(at);
  if (!bitmap || !IEReadSizeAllowed(w, h) || !BackedByData(int64_t(w) * h, data)) {
    progress.Abort();
    return false;
  }
  std::vector<uint8_t> index;
  try {
    index.resize(static_cast<size_t>(w) * h);
  } catch (const std::bad_alloc&) {
    progress.Abort();
    return false;
  }
  // What the data does not reach shows the background (or stays clear).
  std::fill(index.begin(), index.end(),
            static_cast<uint8_t>(params.GifTransparent ? gc.transparent : backgroundIndex));
  // Kept to notice a decoder that reports success without having read a byte, which counts as a
  // failure.
  const int64_t before = s.Position();
  bool ok = false;
  // Only the built-in decoder fills this in. With another one it stays -1, and the test for a
  // damaged picture below is passed over.
  int64_t written = -1;
  if (!params.GifLzwDecompress || params.GifLzwDecompress == GifLzwDecompress)
    ok = GifLzwDecode(s, h, w, params.GifInterlaced, index.data(), &written);
  else
    ok = params.GifLzwDecompress(s, h, w, params.GifInterlaced, index.data());
  if (!ok || s.Position() == before) {
    progress.Abort();
    return false;
  }
  // A picture that ends early is still delivered, with the unreached pixels as filled above, and
  // only marked as damaged.
  if (written >= 0 && written < int64_t(w) * h) params.Damaged = true;
  Report(progress, 70);
  if (progress.Aborted()) return false;

  // Only black first and white second will do, as the 1-bit rows take the index itself as the
  // pixel. A table with white first goes the palette or 24-bit way, where its colours are looked
  // up.
  const bool blackWhite =
      params.BitsPerSample == 1 && colors[0] == TRGB{0, 0, 0} && colors[1] == TRGB{255, 255, 255};
  const TIEPixelFormat format = blackWhite ? ie1g : params.NativePixelFormat ? ie8p : ie24RGB;
  if (!bitmap->Allocate(w, h, format)) {
    progress.Abort();
    return false;
  }
  if (format == ie8p) {
    bitmap->SetPaletteCount(256);
    for (int i = 0; i < 256; ++i) bitmap->SetPaletteEntry(i, colors[i]);
    // All 256 entries are set, but only those the table's bits allow count as used: 3 bits give 8.
    bitmap->PaletteUsed = 1 << params.BitsPerSample;
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = index.data() + static_cast<size_t>(y) * w;
    uint8_t* out = bitmap->GetScanline(y);
    if (format == ie8p) {
      std::memcpy(out, in, w);
    } else if (format == ie24RGB) {
      TRGB* px = reinterpret_cast<TRGB*>(out);
      for (int x = 0; x < w; ++x) px[x] = colors[in[x]];
    } else {
      // The loop only sets bits, so the row must start clear. Pixel 10, for example, sets 0x20 in
      // byte 1.
      std::memset(out, 0, bitmap->RowLen());
      for (int x = 0; x < w; ++x)
        if (in[x] & 1) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  if (!ignoreAlpha && params.GifTransparent) {
    // The alpha channel is asked for only when some pixel really has the transparent index; a
    // picture that merely declares one stays without it.
    bool any = false;
    for (size_t i = 0; i < index.size() && !any; ++i) any = index[i] == gc.transparent;
    if (any) {
      TIEBitmap* a = bitmap->GetAlphaChannel();
      for (int y = 0; y < h; ++y) {
        const uint8_t* in = index.data() + static_cast<size_t>(y) * w;
        uint8_t* out = a->GetScanline(y);
        for (int x = 0; x < w; ++x) out[x] = in[x] == gc.transparent ? 0 : 255;
      }
      a->SetFull(false);
    }
  }
  return true;
}

}  // namespace

// Walks the blocks from the stream's current position. The image at GifImageIndex goes to
// ReadWantedImage with the latest graphic control before it; a failure there aborts and ends the
// walk, though that image is still counted. An index beyond the last image decodes nothing and
// does not abort, so frameCount is what tells the caller.
void ReadGifStream(platform::TStream& stream, TIEBitmap* bitmap, int& frameCount,
                   TIOParamsVals& params, TIEProgressRecord& progress, bool paramsOnly,
                   bool ignoreAlpha) {
  frameCount = 0;
  progress.Value = -1;
  Report(progress, 0);
  uint8_t h[13];
  // Only the three letters are compared, so any version after them is accepted and kept in
  // GifVersion.
  if (stream.Read(h, 13) != 13 || std::memcmp(h, "GIF", 3) != 0) {
    progress.Abort();
    return;
  }
  params.Damaged = false;
  params.GifComments.Clear();
  params.GifVersion.assign(reinterpret_cast<const char*>(h), 6);
  params.GifScreenWidth = U16(h + 6);
  params.GifScreenHeight = U16(h + 8);
  params.GifAspectRatio = h[12];
  params.SetDpiX(DefaultDpiX);
  params.SetDpiY(DefaultDpiY);
  params.SamplesPerPixel = 1;
  std::vector<TRGB> global;
  const int globalBits = (h[10] & 0x80) ? (h[10] & 7) + 1 : 0;
  if (globalBits) {
    global = ReadTable(stream, 1 << globalBits);
    // A background index outside the table gives a default colour. Without a global table
    // GifBackground keeps the value the caller passed in.
    params.GifBackground = h[11] < global.size() ? global[h[11]] : TRGB{};
  }
  GraphicControl gc;
  int count = 0;
  bool walking = true;
  while (walking) {
    const int block = ReadByte(stream);
    if (block == kExtension) {
      const int label = ReadByte(stream);
      // A control counts only if it comes directly ahead of the wanted image in the image count;
      // those of other images fall through to the plain skipping below.
      if (label == kGraphicControl && count == params.GifImageIndex) {
        uint8_t d[5] = {};
        const int64_t got = std::max<int64_t>(0, stream.Read(d, 5));
        // The five bytes are the sub-block's length and its first four data bytes. A longer block
        // is accepted, and the seek passes its surplus, so that SkipSubBlocks starts at the next
        // length byte.
        if (got == 5 && d[0] >= 4) {
          gc.packed = d[1];
          gc.delay = U16(d + 2);
          gc.transparent = d[4];
          stream.Seek(d[0] - 4, platform::soCurrent);
        } else {
          stream.Seek(-got, platform::soCurrent);  // not the usual layout: skipped as it is
        }
        SkipSubBlocks(stream);
      } else if (label == kComment) {
        // One extension is one comment, however many sub-blocks it takes.
        std::string comment;
        for (;;) {
          const int len = ReadByte(stream);
          if (len <= 0) break;
          std::string text(static_cast<size_t>(len), '\0');
          const int64_t got = stream.Read(text.data(), len);
          text.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
          comment += text;
          if (got < len) break;
        }
        comment.resize(std::strlen(comment.c_str()));  // cut at a NUL
        if (!comment.empty()) params.GifComments.Add(comment);
      } else if (label < 0) {
        walking = false;
      } else {
        SkipSubBlocks(stream);
      }
    } else if (block == kImage) {
      uint8_t desc[9];
      if (stream.Read(desc, 9) != 9) break;
      std::vector<TRGB> local;
      // The shift starts from 2 because the stored size is one less than the bits: 0 gives 2
      // entries, 7 gives 256.
      if (desc[8] & 0x80) local = ReadTable(stream, 2 << (desc[8] & 7));
      if (count == params.GifImageIndex) {
        if (!ReadWantedImage(stream, bitmap, params, progress, paramsOnly, ignoreAlpha, desc,
                             global, (desc[8] & 0x80) ? &local : nullptr, globalBits, h[11], gc))
          walking = false;
      } else {
        SkipImageData(stream);
      }
      ++count;
    } else {
      // The trailer, the end of the stream, or bytes that are no block.
      walking = false;
    }
  }
  params.SetImageCount(count);
  frameCount = count;
}

// ---- Counting

int CountGifFrames(platform::TStream& stream) {
  // Counting works from the current position and puts it back at the end, so a caller can read the
  // same stream afterwards. Nothing is decoded; an image whose descriptor is whole counts even if
  // its data is cut short.
  const int64_t start = stream.Position();
  int count = 0;
  uint8_t h[13];
  if (stream.Read(h, 13) == 13 && std::memcmp(h, "GIF", 3) == 0) {
    // Three bytes an entry: a stored size of 7 means 256 entries, so 768 bytes are passed.
    if (h[10] & 0x80) stream.Seek(int64_t(3) << ((h[10] & 7) + 1), platform::soCurrent);
    for (;;) {
      const int block = ReadByte(stream);
      if (block == kExtension) {
        if (ReadByte(stream) < 0) break;
        SkipSubBlocks(stream);
      } else if (block == kImage) {
        uint8_t desc[9];
        if (stream.Read(desc, 9) != 9) break;
        if (desc[8] & 0x80) stream.Seek(int64_t(3) << ((desc[8] & 7) + 1), platform::soCurrent);
        SkipImageData(stream);
        ++count;
      } else {
        break;
      }
    }
  }
  stream.SetPosition(start);
  return count;
}

namespace {

// Copies sub-blocks up to the empty one; false when one reaches past the end.
bool CopySubBlocks(platform::TStream& in, platform::TMemoryStream& out) {
  for (;;) {
    const int len = ReadByte(in);
    if (len < 0) return false;
    const uint8_t l = static_cast<uint8_t>(len);
    if (len == 0) {
      out.Write(&l, 1);
      return true;
    }
    uint8_t buf[255];
    // The length byte is written only after its data has been read in full, so no sub-block in the
    // output promises more than it holds.
    if (in.Read(buf, len) != len) return false;
    out.Write(&l, 1);
    out.Write(buf, len);
  }
}

}  // namespace

// Rebuilds the file in memory without the image numbered leaveOut, counted from 0, and returns how
// many images were kept. A negative number leaves none out. The file itself changes only if
// writeBack is set; a file without the GIF signature returns 0 before that and is left alone.
int CountGifFileFrames(const std::string& fileName, int leaveOut, bool writeBack) {
  platform::TMemoryStream copy;
  int kept = 0;
  {
    platform::TFileStream in(fileName, platform::fmOpenRead | platform::fmShareDenyWrite);
    uint8_t h[13];
    if (in.Read(h, 13) != 13 || std::memcmp(h, "GIF", 3) != 0) return 0;
    // The copy is always labelled 89a, whichever version the source names, while the rest of the
    // header is taken over as it is.
    std::memcpy(h + 3, "89a", 3);
    copy.Write(h, 13);
    if (h[10] & 0x80) {
      std::vector<uint8_t> t(size_t(3) << ((h[10] & 7) + 1));
      in.Read(t.data(), static_cast<int64_t>(t.size()));
      copy.Write(t.data(), static_cast<int64_t>(t.size()));
    }
    int index = 0;
    // A graphic control waits until the image it belongs to is kept or not.
    platform::TMemoryStream pending;
    for (;;) {
      const int block = ReadByte(in);
      if (block == kExtension) {
        const int label = ReadByte(in);
        if (label < 0) break;
        // Other extensions go straight into the copy, so a comment ahead of the image left out is
        // kept.
        platform::TMemoryStream& to = label == kGraphicControl ? pending : copy;
        const uint8_t head[2] = {kExtension, static_cast<uint8_t>(label)};
        to.Write(head, 2);
        if (!CopySubBlocks(in, to)) break;
      } else if (block == kImage) {
        // The image is gathered apart and joined to the copy only when complete, so one that
        // breaks off is dropped whole.
        platform::TMemoryStream image;
        const uint8_t b = kImage;
        image.Write(&b, 1);
        uint8_t desc[9];
        if (in.Read(desc, 9) != 9) break;
        image.Write(desc, 9);
        if (desc[8] & 0x80) {
          std::vector<uint8_t> t(size_t(3) << ((desc[8] & 7) + 1));
          if (in.Read(t.data(), static_cast<int64_t>(t.size())) != static_cast<int64_t>(t.size()))
            break;
          image.Write(t.data(), static_cast<int64_t>(t.size()));
        }
        const int codeSize = ReadByte(in);
        if (codeSize < 0) break;
        const uint8_t cs = static_cast<uint8_t>(codeSize);
        image.Write(&cs, 1);
        if (!CopySubBlocks(in, image)) break;
        if (index != leaveOut) {
          copy.Write(pending.Memory(), pending.Size());
          copy.Write(image.Memory(), image.Size());
          ++kept;
        }
        // The control is dropped with its image or after being written, so that it never carries
        // over to the next. The index moves on either way: leaving out 1 of three images keeps 0
        // and 2.
        pending.Clear();
        ++index;
      } else {
        break;
      }
    }
    // The source's own trailer ends the loop without being copied, so one is added here however
    // the walk ended.
    const uint8_t t = kTrailer;
    copy.Write(&t, 1);
  }
  // The input stream's block has closed by now, so the file is no longer held open when it is
  // replaced.
  if (writeBack)
    platform::WriteFileAtomic(fileName, std::string(reinterpret_cast<const char*>(copy.Memory()),
                                                    static_cast<size_t>(copy.Size())));
  return kept;
}

// ---- Writing

void WriteGifStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress) {
  // Everything that can be refused is checked before the first byte goes out. The parameters are
  // also changed on the way: a bitmap with an alpha channel turns GifTransparent on.
  progress.Value = -1;
  Report(progress, 0);
  if (progress.Aborted()) return;
  // The logical screen must hold the picture at its position, or readers
  // that keep to the screen cut off its right and bottom edges.
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0 || params.GifXPos < 0 ||
      params.GifYPos < 0 || int64_t{params.GifXPos} + bitmap->Width() > 65535 ||
      int64_t{params.GifYPos} + bitmap->Height() > 65535) {
    progress.Abort();
    return;
  }
  TGifLzwCompressFunc compress = params.GifLzwCompress ? params.GifLzwCompress : DefGifLzwCompress;
  if (!compress) {
    progress.Abort();
    return;
  }
  // An alias of the caller's abort flag, so AbortFlag must point at one. An abort raised from a
  // progress callback is seen by the same tests.
  bool& failed = *progress.AbortFlag;
  const int w = bitmap->Width(), h = bitmap->Height();
  const int d = std::clamp(params.BitsPerSample, 1, 8);
  const bool alpha = bitmap->HasAlphaChannel();
  // With alpha the last index is set aside for transparent pixels: 8 bits leave 255 colours, 0 to
  // 254, and index 255 is the transparent one.
  const int n = (1 << d) - (alpha ? 1 : 0);
  if (alpha) params.GifTransparent = true;

  // The index of every pixel and the table they name.
  std::vector<uint8_t> index(static_cast<size_t>(w) * h);
  std::vector<TRGB> table(size_t(1) << d);
  std::unique_ptr<TIEWriterPalette> palette;
  TIEBitmap oneBit;
  TIEBitmap* bw = nullptr;
  // A single bit with alpha cannot come this way, since one of its two indexes is taken; it goes
  // through the palette with one colour.
  if (d == 1 && !alpha) {
    TRGB dark{0, 0, 0}, light{255, 255, 255};
    if (bitmap->PixelFormat() == ie1g)
      bw = bitmap;
    else if (ConvertTwoColorsTo1BitCopy(*bitmap, oneBit, dark, light))
      bw = &oneBit;
    else {
      ConvertTo1BitThreshold(*bitmap, oneBit);
      bw = &oneBit;
    }
    table[0] = dark;
    table[1] = light;
    for (int y = 0; y < h; ++y) {
      const uint8_t* in = bw->GetScanline(y);
      uint8_t* out = index.data() + static_cast<size_t>(y) * w;
      // The leftmost pixel is the highest bit: pixel 10 is taken from byte 1, shifted down by 5.
      for (int x = 0; x < w; ++x) out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
    }
  } else {
    palette = std::make_unique<TIEWriterPalette>(*bitmap, std::max(1, n));
    std::copy_n(palette->Colors().begin(), std::min<size_t>(palette->Colors().size(), n),
                table.begin());
    for (int y = 0; y < h; ++y) {
      uint8_t* out = index.data() + static_cast<size_t>(y) * w;
      // GIF has no partial transparency, so every alpha below 255, even 254, becomes fully
      // transparent.
      const uint8_t* a = alpha ? bitmap->GetAlphaChannel()->GetScanline(y) : nullptr;
      for (int x = 0; x < w; ++x)
        out[x] = a && a[x] != 255 ? static_cast<uint8_t>(n)
                                  : static_cast<uint8_t>(palette->PixelIndex(x, y));
    }
  }
  if (alpha) table[n] = params.GifTransparentColor;
  auto nearest = [&](TRGB c) {
    const uint32_t packed = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    // Only the first n entries are searched, so an opaque colour is never matched to the
    // transparent entry.
    return NearestPaletteIndex(table.data(), n > 0 ? n : 1, packed);
  };
  Report(progress, 30);
  if (progress.Aborted()) return;

  // Header, global table, graphic control, image descriptor.
  std::vector<uint8_t> head;
  std::string version = params.GifVersion.substr(0, 6);
  if (version.size() < 6 || version.compare(0, 3, "GIF") != 0) version = "GIF89a";
  head.insert(head.end(), version.begin(), version.end());
  uint8_t screen[7] = {};
  Put16(screen, params.GifXPos + w);
  Put16(screen + 2, params.GifYPos + h);
  // The top bit announces a global table, and both three-bit fields hold the bits less one: 8 bits
  // give 0xF7, 1 bit gives 0x80.
  screen[4] = static_cast<uint8_t>(0x80 | (d - 1) << 4 | (d - 1));
  screen[5] = static_cast<uint8_t>(nearest(params.GifBackground));
  head.insert(head.end(), screen, screen + 7);
  for (const TRGB& c : table) head.insert(head.end(), {c.r, c.g, c.b});
  uint8_t gce[8] = {kExtension, kGraphicControl, 4, 0, 0, 0, 0, 0};
  // Disposal sits above the transparency bit and the user-input bit: disposal 2 with transparency
  // gives 9. ReadWantedImage takes it apart with the same shifts.
  gce[3] = static_cast<uint8_t>((params.GifDisposal & 7) << 2 | (params.GifTransparent ? 1 : 0));
  Put16(gce + 4, params.GifDelayTime);
  // Without alpha the index is that of the closest colour in the table, which need not equal the
  // one asked for.
  gce[6] = static_cast<uint8_t>(alpha ? n : nearest(params.GifTransparentColor));
  head.insert(head.end(), gce, gce + 8);
  uint8_t desc[10] = {kImage};
  Put16(desc + 1, params.GifXPos);
  Put16(desc + 3, params.GifYPos);
  Put16(desc + 5, w);
  Put16(desc + 7, h);
  // No local table is announced, so the image uses the global one written above.
  desc[9] = params.GifInterlaced ? 0x40 : 0;
  head.insert(head.end(), desc, desc + 10);
  WriteChecked(stream, failed, head.data(), static_cast<int64_t>(head.size()));
  Report(progress, 70);
  if (failed) return;

  // The codec writes into memory, so that a short write of the target is seen.
  platform::TMemoryStream data;
  // Height comes before width here, as in the decoder's calls. The index bytes must stay below 1
  // << d, which both ways of filling them ensure.
  compress(data, h, w, d, index.data(), params.GifInterlaced);
  WriteChecked(stream, failed, data.Memory(), data.Size());

  // Each comment an extension of its own, cut into sub-blocks of at most 255
  // bytes; an empty comment has nothing to say and is left out.
  std::vector<uint8_t> tail;
  for (int i = 0; i < params.GifComments.Count(); ++i) {
    const std::string& text = params.GifComments.Strings(i);
    if (text.empty()) continue;
    tail.insert(tail.end(), {kExtension, kComment});
    // A text of 600 bytes becomes sub-blocks of 255, 255 and 90, and the empty one after the loop
    // closes the extension.
    for (size_t at = 0; at < text.size(); at += 255) {
      const size_t len = std::min<size_t>(255, text.size() - at);
      tail.push_back(static_cast<uint8_t>(len));
      tail.insert(tail.end(), text.begin() + at, text.begin() + at + len);
    }
    tail.push_back(0);
  }
  tail.push_back(kTrailer);
  WriteChecked(stream, failed, tail.data(), static_cast<int64_t>(tail.size()));
  if (!failed) Report(progress, 100);
}

}  // namespace imaging
