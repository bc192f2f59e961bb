// The header chunk with the picture's pixel storage, and the palette and
// transparency chunks that work on that storage.
#include <algorithm>
#include <cstring>
#include <new>

#include "png/PngPicture.h"
#include "png/PngPicture_p.h"

namespace png {

int StorageBitsPerPixel(int colorType, int bitDepth) {
  switch (colorType) {
    case 0:
      if (bitDepth == 1 || bitDepth == 4 || bitDepth == 8) return bitDepth;
      if (bitDepth == 2) return 4;
      if (bitDepth == 16) return 8;
      return 0;
    case 3:
      if (bitDepth == 1 || bitDepth == 4 || bitDepth == 8) return bitDepth;
      if (bitDepth == 2) return 4;
      return 0;
    case 4:
      return bitDepth == 8 || bitDepth == 16 ? 8 : 0;
    case 2:
    case 6:
      return bitDepth == 8 || bitDepth == 16 ? 24 : 0;
    default:
      return 0;
  }
}

namespace {
std::vector<TPaletteEntry> MakeGrayPalette(const TPNGPicture& owner, int depth) {
  int entries = depth >= 8 ? 256 : 1 << depth;
  std::vector<TPaletteEntry> pal(static_cast<size_t>(entries));
  for (int i = 0; i < entries; i++) {
    uint8_t g = owner.GammaMap[size_t(MulDiv(i, 255, entries - 1))];
    pal[size_t(i)] = {g, g, g, 0};
  }
  return pal;
}

// A fixed colour cube with a gray ramp, the table a palette picture has
// until its PLTE chunk arrives.
std::vector<TPaletteEntry> HalftonePalette() {
  std::vector<TPaletteEntry> pal(256);
  int i = 0;
  for (int r = 0; r < 6; r++)
    for (int g = 0; g < 6; g++)
      for (int b = 0; b < 6; b++)
        pal[size_t(i++)] = {uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51), 0};
  for (int k = 0; i < 256; i++, k++) {
    uint8_t v = uint8_t(MulDiv(k, 255, 39));
    pal[size_t(i)] = {v, v, v, 0};
  }
  return pal;
}

// The packed image data the rows can come from: the first run of IDAT
// chunks behind the stream's position, measured by the chunk headers alone
// (a length running past the end counts what is there). The decoder reads
// that run and no other; the position is put back.
int64_t ImageDataBytes(TStream& stream) {
  const int64_t start = stream.Position(), size = stream.Size();
  int64_t at = start, total = 0;
  bool inRun = false;
  while (size - at >= 8) {
    uint8_t head[8];
    stream.SetPosition(at);
    if (stream.Read(head, 8) != 8) break;
    const int64_t length = GetBE32(head);
    if (std::memcmp(head + 4, "IDAT", 4) == 0) {
      total += std::min(length, size - at - 8);
      inRun = true;
    } else if (inRun || std::memcmp(head + 4, "IEND", 4) == 0) {
      break;
    }
    at += length + 12;
  }
  stream.SetPosition(start);
  return total;
}
}  // namespace

// ---------------------------------------------------------------- TChunkIHDR

TChunkIHDR::TChunkIHDR(TPNGPicture* owner) : TChunk(owner) {
  name_ = ChunkName("IHDR");
}

void TChunkIHDR::FreeImage() {
  pixels_ = {};
  alpha_ = {};
  lowBytes_ = {};
  palette_.clear();
  colorCount_ = 0;
  bitsPerPixel_ = 0;
  rowStride_ = 0;
}

void TChunkIHDR::CheckFields() const {
  if (Width > 65535 || Height > 65535) owner_->ThrowError<EPNGSizeExceeds>();
  if (CompressionMethod != 0) owner_->ThrowError<EPNGUnknownCompression>();
  if (InterlaceMethod > 1) owner_->ThrowError<EPNGUnknownInterlace>();
  // The storage has no format for an empty picture or for a depth the colour
  // type does not allow.
  if (Width == 0 || Height == 0 || StorageBitsPerPixel(ColorType, BitDepth) == 0)
    owner_->ThrowError<EPngInvalidIHDR>();
}

void TChunkIHDR::PrepareImage() {
  FreeImage();
  int bpp = StorageBitsPerPixel(ColorType, BitDepth);
  if (bpp == 0 || Width == 0 || Height == 0) owner_->ThrowError<EPngInvalidIHDR>();
  uint64_t stride = ((uint64_t(bpp) * Width + 31) / 32) * 4;
  uint64_t bytes = stride * Height;
  bool hasAlpha = ColorType == 4 || ColorType == 6;
  uint64_t total = bytes + (hasAlpha ? uint64_t(Width) * Height : 0) + (BitDepth == 16 ? bytes : 0);
  if (total > kMaxStorageBytes) owner_->ThrowError<EPNGOutMemory>();
  try {
    pixels_.assign(size_t(bytes), 0);
    if (hasAlpha) alpha_.assign(size_t(Width) * Height, 0);
    if (BitDepth == 16) lowBytes_.assign(size_t(bytes), 0);
  } catch (const std::bad_alloc&) {
    FreeImage();
    owner_->ThrowError<EPNGOutMemory>();
  }
  bitsPerPixel_ = bpp;
  rowStride_ = int(stride);
  colorTable_ = {};
  if (Indexed()) {
    std::vector<TPaletteEntry> pal =
        ColorType == 3 ? HalftonePalette() : MakeGrayPalette(*owner_, BitDepth);
    pal.resize(size_t(1) << bpp);
    CopyPaletteToDib(pal);
    palette_ = std::move(pal);
  }
}

void TChunkIHDR::CopyPaletteToDib(const std::vector<TPaletteEntry>& palette) {
  size_t n = std::min<size_t>(palette.size(), 256);
  std::copy(palette.begin(), palette.begin() + ptrdiff_t(n), colorTable_.begin());
  colorCount_ = int(n);
}

bool TChunkIHDR::ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) {
  bool ok = TChunk::ReadChunk(stream, chunkName, size);
  if (dataSize_ < 13) owner_->ThrowError<EPngInvalidIHDR>();
  const uint8_t* d = data_.data();
  Width = GetBE32(d);
  Height = GetBE32(d + 4);
  BitDepth = d[8];
  ColorType = d[9];
  CompressionMethod = d[10];
  FilterMethod = d[11];
  InterlaceMethod = d[12];
  CheckFields();
  // Deflate cannot expand data more than about 1032 times: a header whose
  // rows (their samples and, interlaced or not, at least one filter byte
  // each) the file's image data could not fill is refused before its
  // storage is made. Other chunks, however long, hold no rows.
  int samples = ColorType == 2 ? 3 : ColorType == 4 ? 2 : ColorType == 6 ? 4 : 1;
  uint64_t rawBytes = uint64_t(Width) * Height * samples * BitDepth / 8 + Height;
  if (rawBytes / 1032 > uint64_t(ImageDataBytes(stream))) owner_->ThrowError<EPngUnexpectedEnd>();
  owner_->SetInterlacing(InterlaceMethod == 1 ? ilAdam7 : ilNone);
  PrepareImage();
  return ok;
}

bool TChunkIHDR::WriteChunk(TStream& stream) {
  if (BitDepth == 2) BitDepth = 4;
  SetDataSize(13);
  uint8_t* d = data_.data();
  PutBE32(d, Width);
  PutBE32(d + 4, Height);
  d[8] = BitDepth;
  d[9] = ColorType;
  d[10] = CompressionMethod;
  d[11] = FilterMethod;
  d[12] = owner_->Interlacing() == ilAdam7 ? 1 : 0;
  return WriteRaw(stream);
}

void TChunkIHDR::CopyChunk(const TChunk& source) {
  const auto* src = &SameChunkType<TChunkIHDR>(source, owner_);
  TChunk::CopyChunk(source);
  Width = src->Width;
  Height = src->Height;
  BitDepth = src->BitDepth;
  ColorType = src->ColorType;
  CompressionMethod = src->CompressionMethod;
  FilterMethod = src->FilterMethod;
  InterlaceMethod = src->InterlaceMethod;
  if (!src->HasImage()) {
    FreeImage();
    return;
  }
  PrepareImage();
  pixels_ = src->pixels_;
  alpha_ = src->alpha_;
  // The low bytes travel too, so a copied 16-bit picture saves what it loaded.
  lowBytes_ = src->lowBytes_;
  colorTable_ = src->colorTable_;
  colorCount_ = src->colorCount_;
  palette_ = src->palette_;
}

// ---------------------------------------------------------------- TChunkPLTE

TChunkPLTE::TChunkPLTE(TPNGPicture* owner) : TChunk(owner) {
  name_ = ChunkName("PLTE");
}

uint32_t TChunkPLTE::Entry(int index) {
  if (index < 0 || index > Count - 1 || index > 255)
    owner_->ThrowError<EPngError>(kNoSuchPaletteEntry);
  const TPaletteEntry& e = HeaderChunk()->ColorTable()[size_t(index)];
  return uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue;
}

void TChunkPLTE::CopyChunk(const TChunk& source) {
  const auto* src = &SameChunkType<TChunkPLTE>(source, owner_);
  Count = src->Count;
}

bool TChunkPLTE::ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) {
  bool ok = TChunk::ReadChunk(stream, chunkName, size);
  if (dataSize_ % 3 != 0 || dataSize_ / 3 > 256) owner_->ThrowError<EPNGInvalidPalette>();
  Count = dataSize_ / 3;
  std::vector<TPaletteEntry> pal(static_cast<size_t>(Count));
  const auto& g = owner_->GammaMap;
  for (int i = 0; i < Count; i++) {
    const uint8_t* p = data_.data() + 3 * i;
    pal[size_t(i)] = {g[p[0]], g[p[1]], g[p[2]], 0};
  }
  owner_->SetPalette(pal);
  return ok;
}

bool TChunkPLTE::WriteChunk(TStream& stream) {
  TChunkIHDR* h = HeaderChunk();
  if (!h) owner_->ThrowError<EPNGHeaderNotPresent>();
  if (Count == 0) Count = h->ColorCount();
  int n = std::min(Count, 256);
  SetDataSize(n * 3);
  const auto& ig = owner_->InverseGammaMap;
  for (int i = 0; i < n; i++) {
    const TPaletteEntry& e =
        size_t(i) < h->Palette().size() ? h->Palette()[size_t(i)] : h->ColorTable()[size_t(i)];
    uint8_t* p = data_.data() + 3 * i;
    p[0] = ig[e.peRed];
    p[1] = ig[e.peGreen];
    p[2] = ig[e.peBlue];
  }
  return WriteRaw(stream);
}

// ---------------------------------------------------------------- TChunktRNS

TChunktRNS::TChunktRNS(TPNGPicture* owner) : TChunk(owner) {
  name_ = ChunkName("tRNS");
  Alphas.fill(255);
}

void TChunktRNS::CopyChunk(const TChunk& source) {
  const auto* src = &SameChunkType<TChunktRNS>(source, owner_);
  Alphas = src->Alphas;
  SimpleTransparency = src->SimpleTransparency;
  TChunk::CopyChunk(source);
}

bool TChunktRNS::ReadChunk(TStream& stream, const TChunkName& chunkName, int32_t size) {
  bool ok = TChunk::ReadChunk(stream, chunkName, size);
  if (dataSize_ > 256) owner_->ThrowError<EPNGInvalidPalette>();
  Alphas.fill(255);
  std::memcpy(Alphas.data(), data_.data(), size_t(dataSize_));
  TChunkIHDR* h = HeaderChunk();
  int type = h ? h->ColorType : -1;
  if (type == 0 || type == 2) {
    SimpleTransparency = true;
  } else if (type == 3) {
    int notOpaque = 0;
    for (int i = 0; i < dataSize_; i++) notOpaque += data_[size_t(i)] != 255;
    SimpleTransparency = notOpaque == 1;
  } else {
    SimpleTransparency = false;
  }
  return ok;
}

bool TChunktRNS::WriteChunk(TStream& stream) {
  // An empty transparency chunk says nothing; it is left out of the file.
  if (dataSize_ == 0) return true;
  if (dataSize_ <= 256) std::memcpy(data_.data(), Alphas.data(), size_t(dataSize_));
  return WriteRaw(stream);
}

bool TChunktRNS::SetTransparentColor(TColor color) {
  TChunkIHDR* h = HeaderChunk();
  if (!h) owner_->ThrowError<EPNGHeaderNotPresent>();
  Alphas.fill(0);
  SimpleTransparency = true;
  uint8_t r = platform::GetRValue(color), g = platform::GetGValue(color),
          b = platform::GetBValue(color);
  switch (h->ColorType) {
    case 0:
      SetDataSize(2);
      data_[0] = 0;
      data_[1] = r;
      break;
    case 2:
      SetDataSize(6);
      data_[0] = 0, data_[1] = r, data_[2] = 0, data_[3] = g, data_[4] = 0, data_[5] = b;
      break;
    case 3: {
      int found = -1;
      for (int i = 0; i < h->ColorCount() && found < 0; i++) {
        const TPaletteEntry& e = h->ColorTable()[size_t(i)];
        if (e.peRed == r && e.peGreen == g && e.peBlue == b) found = i;
      }
      if (found < 0) {
        // No entry to make transparent: keep the chunk empty rather than
        // marking an index the palette does not have.
        SetDataSize(0);
        Alphas.fill(255);
        SimpleTransparency = false;
        return false;
      }
      std::fill(Alphas.begin(), Alphas.begin() + found, uint8_t(255));
      SetDataSize(found + 1);
      break;
    }
    default:
      SetDataSize(0);
      return false;
  }
  // Gray and colour keys live in the data itself; Alphas mirror it so the
  // writer, which refreshes the data from Alphas, keeps them.
  if (h->ColorType != 3) std::memcpy(Alphas.data(), data_.data(), size_t(dataSize_));
  return true;
}

TColor TChunktRNS::TransparentColor() {
  TChunkIHDR* h = HeaderChunk();
  if (!h) return 0;
  const uint8_t* d = data_.data();
  switch (h->ColorType) {
    case 0: {
      if (dataSize_ < 2) return 0;
      uint8_t v = h->ColorTable()[d[1]].peRed;
      return platform::RGB(v, v, v);
    }
    case 2: {
      if (dataSize_ < 6) return 0;
      const auto& gm = owner_->GammaMap;
      return platform::RGB(gm[d[1]], gm[d[3]], gm[d[5]]);
    }
    case 3:
      for (int i = 0; i < dataSize_; i++) {
        if (Alphas[size_t(i)] == 0) {
          const TPaletteEntry& e = h->ColorTable()[size_t(i)];
          return platform::RGB(e.peRed, e.peGreen, e.peBlue);
        }
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace png
