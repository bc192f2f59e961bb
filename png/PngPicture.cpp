// The PNG picture: loading and saving the chunk list, pixel access,
// resizing, drawing and conversion to and from framework bitmaps.
#include "png/PngPicture.h"

#include <QImage>
#include <QMimeData>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <typeinfo>

#include "platform/SysUtils.h"
#include "png/PngPicture_p.h"

namespace png {

namespace {
// LoadFromStream compares a stream's first eight bytes with these, and SaveToStream writes them
// ahead of the chunks.
const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Bit 0x20 of an ASCII letter is its case, and a capital first letter marks a chunk a reader must
// understand: 'I' (0x49) gives 0, so IDAT is critical, while 't' (0x74) gives 0x20, so tEXt is
// not.
bool IsCritical(const TChunkName& n) {
  return (uint8_t(n[0]) & 0x20) == 0;
}

bool IsText(const TChunkName& n) {
  return std::memcmp(n.data(), "tEXt", 4) == 0 || std::memcmp(n.data(), "zTXt", 4) == 0 ||
         std::memcmp(n.data(), "iTXt", 4) == 0;
}

// The bytes of text Chunk keeps: keyword and text, the inflated text of a
// compressed one, the data of one kept as stored (international texts);
// past any room when it was not inflated for want of room.
size_t TextBytes(const TChunk& chunk) {
  // TChunkzTXt derives from TChunktEXt, so it has to be tested first. SIZE_MAX is larger than any
  // TextRoom, which makes ReadChunks drop the chunk.
  if (auto* z = dynamic_cast<const TChunkzTXt*>(&chunk); z && z->PastRoom) return SIZE_MAX;
  if (auto* t = dynamic_cast<const TChunktEXt*>(&chunk)) return t->Keyword.size() + t->Text.size();
  return size_t(chunk.DataSize());
}
}  // namespace

TPNGPicture::TPNGPicture() {
  ClearChunks();
}
TPNGPicture::~TPNGPicture() = default;

// Besides the chunks this resets the gamma tables and the text counts, so whatever must outlive
// it, such as the tables AssignPNG copies, has to be set afterwards. The transparent_ flag is left
// to the callers.
void TPNGPicture::ClearChunks() {
  for (int i = 0; i < 256; i++) GammaMap[size_t(i)] = InverseGammaMap[size_t(i)] = uint8_t(i);
  chunks_.Clear();
  decoded_ = false;
  textBytes_ = 0;
  textsSeen_ = textsLeftOut_ = 0;
}

// The counts cover the last load. The shift turns the byte limit into megabytes: 32 << 20 bytes
// prints as 32.
std::string TPNGPicture::LeftOut() const {
  if (textsLeftOut_ == 0) return "";
  return std::to_string(textsLeftOut_) + " of " + std::to_string(textsSeen_) +
         " texts left out: they pass the " + std::to_string(kMaxTextBytes >> 20) +
         " MB of text kept";
}

// Gamma is the file's value times 100000, combined with a display exponent of 2.2. For 100000 the
// exponent is 1 / 2.2, about 0.4545, so level 64 becomes 136: GammaMap[64] = 136 and
// InverseGammaMap[136] = 64. For 45455 the exponent is about 1 and the tables stay close to
// identity.
void TPNGPicture::BuildGammaMaps(uint32_t gamma) {
  // Starting from identity gives a defined value to the levels that no input maps to.
  for (int i = 0; i < 256; i++) InverseGammaMap[size_t(i)] = uint8_t(i);
  const double exponent = 1.0 / (gamma / 100000.0 * 2.2);
  for (int i = 0; i < 256; i++) {
    // lrint rounds halves to even in the default rounding mode.
    long g = std::lrint(255.0 * std::pow(i / 255.0, exponent));
    g = std::clamp(g, 0L, 255L);
    GammaMap[size_t(i)] = uint8_t(g);
    // Where several inputs round to the same level, the highest of them wins, so the inverse does
    // not restore every input exactly.
    InverseGammaMap[size_t(g)] = uint8_t(i);
  }
}

// The header is expected in slot 0. An empty list gives nil there, which the cast passes on, so
// both an empty picture and a wrong first chunk raise the error.
TChunkIHDR* TPNGPicture::Header() const {
  auto* h = dynamic_cast<TChunkIHDR*>(chunks_.Item(0));
  if (!h) ThrowError<EPNGHeaderNotPresent>();
  return h;
}

bool TPNGPicture::HasHeader() const {
  return dynamic_cast<TChunkIHDR*>(chunks_.Item(0));
}

// Gives the bytes of one packed row and the distance in bytes between matching samples of
// neighbouring pixels, at least 1 for a known colour type. Ten palette pixels of 4 bits take (40 +
// 7) / 8 = 5 bytes with stride 1; ten RGB pixels of 16 bits take 60 bytes with stride 6. Without a
// header, or with an unknown colour type, both are 0.
TRowLayout TPNGPicture::RowLayout(uint32_t width) const {
  auto* h = dynamic_cast<TChunkIHDR*>(chunks_.Item(0));
  if (!h) return {};
  // Widened to 64 bits because width times depth times channels can pass 32 bits.
  int64_t w = width, d = h->BitDepth;
  switch (h->ColorType) {
    case 0:
      return {(w * d + 7) / 8, d == 16 ? 2 : 1};
    case 3:
      return {(w * d + 7) / 8, 1};
    case 2:
      return {w * d * 3 / 8, int(d * 3 / 8)};
    case 4:
      return {w * d * 2 / 8, int(d / 4)};
    case 6:
      return {w * d * 4 / 8, int(d / 2)};
  }
  return {};
}

// Asks HasHeader first, so an empty picture reports 0 instead of raising the error Header would.
int TPNGPicture::Width() const {
  return HasHeader() ? int(Header()->Width) : 0;
}
int TPNGPicture::Height() const {
  return HasHeader() ? int(Header()->Height) : 0;
}

// ---------------------------------------------------------------- load and save

void TPNGPicture::LoadFromStream(TStream& s) {
  // The old content goes before the signature is checked, so a failed load does not bring the
  // previous picture back.
  ClearChunks();
  uint8_t sig[8];
  if (s.Read(sig, 8) != 8 || std::memcmp(sig, kSignature, 8) != 0)
    ThrowError<EPNGInvalidFileHeader>();
  ReadChunks(s);
  // Chunks can run through to the end without one IDAT; that counts as a failed load, although the
  // chunks read stay in the list.
  if (!decoded_) ThrowError<EPNGNoImageData>();
  transparent_ = TransparencyMode() != ttNone;
  Changed();
}

void TPNGPicture::ReadChunks(TStream& s) {
  // Each round takes one chunk: 4 bytes of length, 4 of type, then data and CRC. The loop ends at
  // IEND or when a chunk's ReadChunk returns false; a stream that runs out earlier raises
  // EPngUnexpectedEnd.
  for (;;) {
    uint8_t head[8];
    if (s.Read(head, 8) != 8) ThrowError<EPngUnexpectedEnd>();
    uint32_t length = GetBE32(head);
    TChunkName type;
    std::memcpy(type.data(), head + 4, 4);
    // Header, HasHeader and RowLayout look in slot 0, so the first chunk has to be IHDR. The test
    // comes before the skipping below, so not even a chunk that would be skipped may precede it.
    if (chunks_.Count() == 0 && std::memcmp(type.data(), "IHDR", 4) != 0) {
      chunks_.Clear();
      ThrowError<EPNGIHDRNotFirst>();
    }
    // Lengths are checked against what the stream still holds before any
    // buffer is sized from them.
    if (length > 0x7FFFFFFFu || int64_t(length) + 4 > s.Size() - s.Position())
      ThrowError<EPngUnexpectedEnd>();
    bool isIDAT = std::memcmp(type.data(), "IDAT", 4) == 0;
    const bool isText = IsText(type);
    textsSeen_ += isText;
    // Once the texts kept reach their total, those that follow are left out
    // unread.
    if (std::memcmp(type.data(), "cHRM", 4) == 0 || (isIDAT && decoded_) ||
        (isText && textsLeftOut_ > 0)) {
      // The branch also skips cHRM and later IDAT chunks, so the flag is added rather than 1 to
      // count texts alone.
      textsLeftOut_ += isText;
      // The extra 4 bytes are the CRC, which the length field does not include.
      s.Seek(int64_t(length) + 4, platform::soCurrent);
      continue;
    }
    // The chunk joins the list before it is read, so if reading throws it stays there with those
    // before it.
    TChunk* chunk = chunks_.Add(NewChunkOfType(this, type));
    // An object of exactly the base class has no class of its own for its type. Such a chunk is
    // kept as raw data when it is optional, but a critical one cannot be ignored. A dynamic_cast
    // would not do here, since it succeeds for the derived classes too.
    if (typeid(*chunk) == typeid(TChunk) && IsCritical(type))
      ThrowError<EPNGUnknownCriticalChunk>();
    bool ok = chunk->ReadChunk(s, type, int32_t(length));
    if (isText) {
      const size_t bytes = TextBytes(*chunk);
      // Keeping textBytes_ at or below kMaxTextBytes is what stops the unsigned subtraction in
      // TextRoom from wrapping. With 30 MB kept, a 3 MB text exceeds the 2 MB of room and is
      // dropped; later texts are then skipped too, even ones that would fit.
      if (bytes > TextRoom()) {
        // Remove hands back the owner, which is discarded here, so the chunk is destroyed and must
        // not be used after this line.
        chunks_.Remove(chunk);
        ++textsLeftOut_;
        continue;
      }
      textBytes_ += bytes;
    }
    // From here on further IDAT chunks met by this loop are skipped.
    if (isIDAT) decoded_ = true;
    if (!ok || std::memcmp(type.data(), "IEND", 4) == 0) break;
  }
}

// Chunks are written in list order, so the list has to hold a valid PNG order, with the header
// first and IEND last.
void TPNGPicture::SaveToStream(TStream& s) {
  s.WriteBuffer(kSignature, 8);
  for (int i = 0; i < chunks_.Count(); i++) chunks_.Item(i)->WriteChunk(s);
}

// ---------------------------------------------------------------- palette, transparency

std::vector<TPaletteEntry> TPNGPicture::GetPalette() const {
  return Header()->Palette();
}

// With copyToDib false the palette is recorded without touching the colour table, for callers such
// as AssignBitmap that have filled the table themselves.
void TPNGPicture::SetPaletteHandle(const std::vector<TPaletteEntry>& palette, bool copyToDib) {
  TChunkIHDR* h = Header();
  // Colour pictures have no colour table, so the call does nothing for them.
  if (!h->Indexed()) return;
  if (copyToDib) h->CopyPaletteToDib(palette);
  h->palette_ = palette;
}

// Colour types 4 and 6 carry alpha per pixel whatever chunks are present. The others depend on a
// tRNS chunk: a single key colour for grey and RGB, and for palettes either a key or per-entry
// alpha, as SimpleTransparency tells. Raises an error without a header.
TTransparencyMode TPNGPicture::TransparencyMode() const {
  TChunkIHDR* h = Header();
  auto* trns = chunks_.FindByClass<TChunktRNS>();
  switch (h->ColorType) {
    case 0:
    case 2:
      return trns ? ttColorKey : ttNone;
    case 3:
      return !trns ? ttNone : trns->SimpleTransparency ? ttColorKey : ttAlpha;
    case 4:
    case 6:
      return ttAlpha;
  }
  return ttNone;
}

// The 0 returned without a tRNS chunk is also black, so callers need TransparencyMode to tell the
// two apart.
TColor TPNGPicture::TransparentColor() const {
  auto* trns = chunks_.FindByClass<TChunktRNS>();
  return trns ? trns->TransparentColor() : 0;
}

// ---------------------------------------------------------------- pixels

TColor TPNGPicture::GetPixelColor(int x, int y) const {
  // A missing header or image, or a position outside the picture, reads as 0 rather than raising
  // an error.
  if (!HasHeader()) return 0;
  TChunkIHDR* h = Header();
  if (!h->HasImage() || x < 0 || y < 0 || x >= int(h->Width) || y >= int(h->Height)) return 0;
  const uint8_t* row = h->PixelRow(y);
  const int b = h->BitsPerPixel();
  switch (h->ColorType) {
    case 0: {
      int v = GetPackedValue(row, x, b);
      // Scales the stored value to 0..255 before the gamma table: at 4 bits, 7 becomes 7 * 255 /
      // 15 = 119; at 8 bits the value is unchanged.
      uint8_t g = GammaMap[size_t(v * 255 / ((1 << b) - 1))];
      return platform::RGB(g, g, g);
    }
    case 3: {
      // The colour table already went through GammaMap when the palette was
      // read; passing it through again would darken or lighten it twice.
      const TPaletteEntry& e = h->ColorTable()[size_t(GetPackedValue(row, x, b))];
      return platform::RGB(e.peRed, e.peGreen, e.peBlue);
    }
    case 4:
      return platform::RGB(row[x], row[x], row[x]);
    default:
      // Storage is blue, green, red, so red is the third byte.
      return platform::RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  }
}

void TPNGPicture::SetPixelColor(int x, int y, TColor color) {
  if (!HasHeader()) return;
  TChunkIHDR* h = Header();
  if (!h->HasImage() || x < 0 || y < 0 || x >= int(h->Width) || y >= int(h->Height)) return;
  color = platform::ColorToRGB(color);
  uint8_t r = platform::GetRValue(color), g = platform::GetGValue(color),
          b = platform::GetBValue(color);
  uint8_t* row = h->PixelRow(y);
  switch (h->ColorType) {
    case 0:
    case 3: {
      const auto& pal = h->Palette();
      // Indexed pixels take the palette entry with the smallest squared distance. With black at 0
      // and white at 1, the colour (200, 200, 200) is 120000 from black and 9075 from white, so 1
      // is stored. A tie keeps the lower index, and an empty palette gives 0.
      int best = 0, bestDist = INT32_MAX;
      for (size_t i = 0; i < pal.size(); i++) {
        int dr = pal[i].peRed - r, dg = pal[i].peGreen - g, db = pal[i].peBlue - b;
        int dist = dr * dr + dg * dg + db * db;
        if (dist < bestDist) best = int(i), bestDist = dist;
      }
      SetPackedValue(row, x, h->BitsPerPixel(), best);
      break;
    }
    case 4:
      row[x] = r;
      break;
    default:
      row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
      break;
  }
  Changed();
}

// Changes one side through Resize, which crops or extends the picture and does not scale it.
void TPNGPicture::SetWidth(int w) {
  Resize(w, int(Header()->Height));
}
void TPNGPicture::SetHeight(int h) {
  Resize(int(Header()->Width), h);
}

void TPNGPicture::Resize(int w, int hgt) {
  // Checked before anything is moved, so a refused size leaves the picture untouched.
  if (w < 1 || hgt < 1 || w > 65535 || hgt > 65535) ThrowError<EPNGInvalidNewSize>();
  TChunkIHDR* h = Header();
  // A temporary header outside the chunk list takes over the old planes by move, which avoids a
  // second copy of the pixels. It needs the old size and stride as well, because PixelRow and
  // AlphaRow compute addresses from them.
  TChunkIHDR old(this);
  old.Width = h->Width, old.Height = h->Height, old.BitDepth = h->BitDepth;
  old.ColorType = h->ColorType;
  old.pixels_ = std::move(h->pixels_);
  old.alpha_ = std::move(h->alpha_);
  old.lowBytes_ = std::move(h->lowBytes_);
  old.rowStride_ = h->rowStride_;
  // The table, its count and the palette are set aside so that they can be put back whatever
  // PrepareImage does to them.
  auto table = h->colorTable_;
  int count = h->colorCount_;
  auto palette = h->palette_;
  h->Width = uint32_t(w);
  h->Height = uint32_t(hgt);
  try {
    h->PrepareImage();
  } catch (...) {
    // When the new storage cannot be built, size, planes and tables all return to their old values
    // before the error goes on, so the picture stays usable at its old size.
    h->Width = old.Width, h->Height = old.Height;
    h->pixels_ = std::move(old.pixels_);
    h->alpha_ = std::move(old.alpha_);
    h->lowBytes_ = std::move(old.lowBytes_);
    h->rowStride_ = old.rowStride_;
    // The temporary header was not given the bit count, so it is worked out again from the
    // unchanged colour type and depth.
    h->bitsPerPixel_ = StorageBitsPerPixel(h->ColorType, h->BitDepth);
    h->colorTable_ = table, h->colorCount_ = count, h->palette_ = palette;
    throw;
  }
  h->colorTable_ = table;
  h->colorCount_ = count;
  h->palette_ = palette;
  if (old.pixels_.empty()) return;
  const int rows = std::min(hgt, int(old.Height));
  // Rows are copied one by one because they lie bottom-up: a new height or stride moves the start
  // of each. Going from 10 to 5 pixels of 24 bits the strides are 32 and 16, so 16 bytes are
  // copied, 15 of colour and 1 of padding.
  const size_t bytes = size_t(std::min(h->rowStride_, old.rowStride_));
  for (int y = 0; y < rows; y++) {
    std::memcpy(h->PixelRow(y), old.PixelRow(y), bytes);
    // The low-byte plane shares the pixel rows' stride, so the same byte count applies.
    if (h->LowByteRow(y) && old.LowByteRow(y))
      std::memcpy(h->LowByteRow(y), old.LowByteRow(y), bytes);
  }
  if (!h->alpha_.empty()) {
    // Added rows and columns become opaque; the old alpha is then copied over the part both sizes
    // share.
    std::fill(h->alpha_.begin(), h->alpha_.end(), uint8_t(255));
    // Alpha rows hold one byte per pixel without padding, so they are measured in columns, not in
    // stride bytes.
    const size_t cols = size_t(std::min(w, int(old.Width)));
    if (!old.alpha_.empty())
      for (int y = 0; y < rows; y++) std::memcpy(h->AlphaRow(y), old.AlphaRow(y), cols);
  }
  Changed();
}

// ---------------------------------------------------------------- drawing

QImage TPNGPicture::ToImage() const {
  if (!HasHeader() || !Header()->HasImage()) return QImage();
  TChunkIHDR* h = Header();
  const int w = int(h->Width), hgt = int(h->Height), b = h->BitsPerPixel();
  // This format holds colours not multiplied by alpha, which is what DrawOnBitmap and AssignTo
  // expect when they blend.
  QImage img(w, hgt, QImage::Format_ARGB32);
  if (img.isNull()) ThrowError<EPNGOutMemory>();
  auto* trns = chunks_.FindByClass<TChunktRNS>();
  // A tRNS key holds two bytes per sample, high byte first: one sample for grey, three for RGB. A
  // chunk too short for its colour type gives no key.
  const uint8_t* key = trns && trns->DataSize() >= 2 ? trns->Data() : nullptr;
  const bool rgbKey = key && h->ColorType == 2 && trns->DataSize() >= 6;
  for (int y = 0; y < hgt; y++) {
    auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    const uint8_t* row = h->PixelRow(y);
    const uint8_t* alpha = h->AlphaRow(y);
    const uint8_t* low = h->LowByteRow(y);
    for (int x = 0; x < w; x++) {
      int a = 255, r, g, bl;
      if (h->Indexed()) {
        int v = GetPackedValue(row, x, b);
        const TPaletteEntry& e = h->ColorTable()[size_t(v)];
        r = e.peRed, g = e.peGreen, bl = e.peBlue;
        if (alpha) {
          a = alpha[x];
        } else if (h->ColorType == 3 && trns) {
          // Each palette index has its own alpha, so this covers a single transparent entry as
          // well as graded ones.
          a = trns->Alphas[size_t(v)];
        } else if (h->ColorType == 0 && key) {
          // The key is compared with the sample as the file had it. At 16 bits the high byte is in
          // the pixel and the low byte in its own plane: 0x12 and 0x34 give 0x1234. Two-bit
          // samples are stored as 4 bits, multiplied by 5, so a stored 15 is sample 3.
          int sample = h->BitDepth == 16 ? (v << 8 | low[x]) : h->BitDepth == 2 ? v / 5 : v;
          if (sample == (key[0] << 8 | key[1])) a = 0;
        }
      } else {
        const uint8_t* p = row + 3 * x;
        bl = p[0], g = p[1], r = p[2];
        if (alpha) {
          a = alpha[x];
        } else if (rgbKey) {
          bool match;
          if (h->BitDepth == 16) {
            const uint8_t* l = low + 3 * x;
            // Stored colours have been through GammaMap, so each key byte goes through it too. The
            // key runs red, green, blue while the pixel runs blue, green, red, hence the crossed
            // indices.
            match = p[2] == GammaMap[key[0]] && l[2] == GammaMap[key[1]] &&
                    p[1] == GammaMap[key[2]] && l[1] == GammaMap[key[3]] &&
                    p[0] == GammaMap[key[4]] && l[0] == GammaMap[key[5]];
          } else {
            // With 8-bit samples the key's high bytes must be 0, otherwise no pixel can match.
            match = key[0] == 0 && key[2] == 0 && key[4] == 0 && p[2] == GammaMap[key[1]] &&
                    p[1] == GammaMap[key[3]] && p[0] == GammaMap[key[5]];
          }
          if (match) a = 0;
        }
      }
      out[x] = qRgba(r, g, bl, a);
    }
  }
  return img;
}

void TPNGPicture::Draw(platform::TCanvas& canvas, const platform::TRect& rect) {
  if (Empty() || !Header()->HasImage()) return;
  if (rect.Left == rect.Right || rect.Top == rect.Bottom) return;
  // Reversed corners are put in order rather than mirroring the picture.
  const platform::TRect r =
      platform::Rect(std::min(rect.Left, rect.Right), std::min(rect.Top, rect.Bottom),
                     std::max(rect.Left, rect.Right), std::max(rect.Top, rect.Bottom));
  platform::TBitmap* target = canvas.Bitmap();
  if (target &&
      (target->PixelFormat() == platform::pf24bit || target->PixelFormat() == platform::pf32bit)) {
    // DrawOnBitmap writes to the bitmap's memory without going through the canvas, so drawing
    // still pending there has to land first.
    canvas.Flush();
    DrawOnBitmap(*target, r);
  } else {
    canvas.DrawImage(r, ToImage());
  }
}

// Straight into the bitmap's pixels, so stretching picks source pixel
// trunc(x / (W / width)) and alpha blends as (s * a + (255 - a) * d + 255)
// div 256, which keeps a = 0 and a = 255 exact.
void TPNGPicture::DrawOnBitmap(platform::TBitmap& target, const platform::TRect& r) const {
  const QImage img = ToImage();
  const int w = r.Width(), h = r.Height();
  // In a 32-bit target the fourth byte of each pixel is stepped over and keeps its value.
  const int bytes = target.PixelFormat() == platform::pf32bit ? 4 : 3;
  // Target pixels per source pixel: a picture 10 wide drawn 25 wide gives 2.5, so x = 5 reads
  // column 2 and x = 24 reads column 9.
  const double sx = double(w) / img.width(), sy = double(h) / img.height();
  // Clipping moves the loop's start, not the scale: with Top = -3, y starts at 3 and fills target
  // row 0 from the source row that belongs there. The columns work the same way.
  for (int y = std::max(0, -r.Top); y < h && r.Top + y < target.Height(); y++) {
    const auto* src =
        reinterpret_cast<const QRgb*>(img.constScanLine(std::min(int(y / sy), img.height() - 1)));
    uint8_t* row = target.ScanLine(r.Top + y);
    for (int x = std::max(0, -r.Left); x < w && r.Left + x < target.Width(); x++) {
      const QRgb c = src[std::min(int(x / sx), img.width() - 1)];
      const int a = qAlpha(c);
      if (a == 0) continue;
      uint8_t* d = row + size_t(r.Left + x) * bytes;
      const int s[3] = {qBlue(c), qGreen(c), qRed(c)};
      // For s = 200, a = 128 and d = 100 this is (25600 + 12700 + 255) >> 8 = 150.
      for (int k = 0; k < 3; k++) d[k] = uint8_t((s[k] * a + (255 - a) * d[k] + 255) >> 8);
    }
  }
}

// ---------------------------------------------------------------- assignment

void TPNGPicture::AssignPNG(const TPNGPicture& source) {
  // Without this test ClearChunks would empty the source before it was copied.
  if (&source == this) return;
  interlacing_ = source.interlacing_;
  SetMaxDataChunkSize(source.maxDataChunkSize_);
  deflateLevel_ = source.deflateLevel_;
  rowFilters_ = source.rowFilters_;
  // Has to come before the gamma tables are copied, since it resets them to identity.
  ClearChunks();
  // The gamma tables go along: colours are stored after GammaMap, and
  // saving the copy needs the matching InverseGammaMap.
  GammaMap = source.GammaMap;
  InverseGammaMap = source.InverseGammaMap;
  for (int i = 0; i < source.chunks_.Count(); i++) {
    const TChunk* src = source.chunks_.Item(i);
    // The copy is built by the registry with this picture as owner, then filled from the source.
    // Keeping the source's order keeps the header in slot 0.
    TChunk* c = chunks_.Add(NewChunkOfType(this, src->Name()));
    c->CopyChunk(*src);
  }
  decoded_ = source.decoded_;
  // The source may be empty, and TransparencyMode raises an error without a header.
  transparent_ = HasHeader() && TransparencyMode() != ttNone;
  Changed();
}

void TPNGPicture::Assign(const platform::TGraphic* source) {
  // A null source empties the picture.
  if (!source) {
    ClearChunks();
    transparent_ = false;
    Changed();
  } else if (auto* png = dynamic_cast<const TPNGPicture*>(source)) {
    AssignPNG(*png);
  } else if (auto* bmp = dynamic_cast<const platform::TBitmap*>(source)) {
    AssignBitmap(*bmp, bmp->Transparent(), platform::ColorToRGB(bmp->TransparentColor()));
  } else {
    throw platform::EConvertError("Cannot assign a " + std::string(typeid(*source).name()) +
                                  " to a TPNGPicture");
  }
}

void TPNGPicture::AssignBitmap(const platform::TBitmap& bitmap, bool transparent,
                               TColor transparentColor) {
  const platform::TPixelFormat pf = bitmap.PixelFormat();
  // Formats other than 1, 4 and 8 bits, 32-bit ones included, are taken as 24-bit colour.
  const int bpp = pf == platform::pf1bit   ? 1
                  : pf == platform::pf4bit ? 4
                  : pf == platform::pf8bit ? 8
                                           : 24;
  ClearChunks();
  auto header = std::make_unique<TChunkIHDR>(this);
  TChunkIHDR* h = header.get();
  h->Width = uint32_t(bitmap.Width());
  h->Height = uint32_t(bitmap.Height());
  // PNG depth counts bits per sample: 24-bit colour is depth 8 with colour type 2, while indexed
  // bitmaps keep their own depth with colour type 3.
  h->BitDepth = uint8_t(bpp < 16 ? bpp : 8);
  h->ColorType = bpp < 16 ? 3 : 2;
  h->CheckFields();
  h->PrepareImage();
  // The header has to be in the list before SetPaletteHandle and TransparencyMode look for it. The
  // move hands over ownership, so h stays valid.
  chunks_.Add(std::move(header));
  if (h->Indexed()) {
    // One entry for each value a pixel can hold: 2, 16 or 256.
    std::vector<TPaletteEntry> pal(size_t(1) << bpp);
    bitmap.GetPaletteEntries(0, int(pal.size()), pal.data());
    for (auto& e : pal) e.peFlags = 0;
    h->CopyPaletteToDib(pal);
    SetPaletteHandle(pal, false);
    for (int y = 0; y < int(h->Height); y++)
      std::memcpy(h->PixelRow(y), bitmap.ScanLine(y), size_t(h->RowStride()));
  } else {
    // The other formats are read through an image of 32-bit pixels, from which the colours are
    // taken and the alpha is dropped.
    QImage img = bitmap.ToImage();
    for (int y = 0; y < int(h->Height); y++) {
      auto* in = reinterpret_cast<const QRgb*>(img.constScanLine(y));
      uint8_t* out = h->PixelRow(y);
      for (int x = 0; x < int(h->Width); x++) {
        out[3 * x] = uint8_t(qBlue(in[x]));
        out[3 * x + 1] = uint8_t(qGreen(in[x]));
        out[3 * x + 2] = uint8_t(qRed(in[x]));
      }
    }
  }
  if (h->Indexed()) {
    // SaveToStream writes in list order, and PNG wants the palette after the header and before
    // both tRNS and IDAT, so the order of these additions matters.
    auto plte = std::make_unique<TChunkPLTE>(this);
    plte->Count = 1 << bpp;
    chunks_.Add(std::move(plte));
  }
  if (transparent) {
    auto trns = std::make_unique<TChunktRNS>(this);
    // A colour that no palette entry holds gives no transparency chunk.
    if (trns->SetTransparentColor(transparentColor)) chunks_.Add(std::move(trns));
  }
  // The pixels live in the header chunk's storage, so this chunk is added without data of its own.
  chunks_.Add(std::make_unique<TChunkIDAT>(this));
  chunks_.Add(std::make_unique<TChunkIEND>(this));
  decoded_ = true;
  transparent_ = TransparencyMode() != ttNone;
  Changed();
}

void TPNGPicture::SaveToClipboardFormat(QMimeData& data) const {
  // AssignTo returns quietly without a header, which would put an empty bitmap on the clipboard,
  // so the error is raised here.
  if (!HasHeader()) ThrowError<EPNGHeaderNotPresent>();
  platform::TBitmap bitmap;
  AssignTo(bitmap);
  data.setImageData(bitmap.ToImage());
}

void TPNGPicture::LoadFromClipboardFormat(const QMimeData& data) {
  // The image is fetched and tested before this picture is changed.
  const QImage image = data.hasImage() ? qvariant_cast<QImage>(data.imageData()) : QImage();
  if (image.isNull()) throw platform::EInvalidGraphic("The clipboard holds no picture");
  platform::TBitmap bitmap;
  bitmap.AssignImage(image);
  // Forces the true-colour path of AssignBitmap, so no palette has to be matched.
  bitmap.SetPixelFormat(platform::pf24bit);
  AssignBitmap(bitmap, false, 0);
}

void TPNGPicture::AssignTo(platform::TBitmap& dest) const {
  if (!HasHeader()) return;
  TChunkIHDR* h = Header();
  const TTransparencyMode mode = TransparencyMode();
  platform::TPixelFormat pf;
  if (mode == ttAlpha) {
    // A picture with alpha is blended onto the bitmap, and the mixed colours need true colour
    // rather than a palette.
    pf = platform::pf24bit;
  } else if (h->BitDepth == 1) {
    pf = platform::pf1bit;
  } else if (h->BitDepth == 2 || h->BitDepth == 4) {
    // Two-bit pictures are stored with 4 bits per pixel, so their rows fit this format directly.
    pf = platform::pf4bit;
  } else if ((h->BitDepth == 8 || h->BitDepth == 16) && (h->ColorType == 0 || h->ColorType == 2)) {
    pf = platform::pf24bit;
  } else if ((h->BitDepth == 8 || h->BitDepth == 16) && h->ColorType == 3) {
    pf = platform::pf8bit;
  } else {
    throw platform::Exception("");
  }
  dest.SetPixelFormat(pf);
  dest.SetSize(int(h->Width), int(h->Height));
  if (pf != platform::pf24bit) {
    // The count is held to what the pixel size can address, for instance 16 entries at 4 bits.
    dest.SetPaletteEntries(0, std::min(h->ColorCount(), 1 << h->BitsPerPixel()),
                           h->ColorTable().data());
    const size_t bytes = size_t(std::min(dest.RowStride(), h->RowStride()));
    for (int y = 0; y < int(h->Height); y++) std::memcpy(dest.ScanLine(y), h->PixelRow(y), bytes);
  } else {
    // Drawn over the destination's pixels, as drawing on its canvas would.
    QImage img = ToImage();
    for (int y = 0; y < int(h->Height); y++) {
      auto* in = reinterpret_cast<const QRgb*>(img.constScanLine(y));
      uint8_t* out = dest.ScanLine(y);
      for (int x = 0; x < int(h->Width); x++) {
        // In colour-key mode ToImage gives matching pixels alpha 0, so the destination's own
        // colours remain there.
        const int a = mode == ttNone ? 255 : qAlpha(in[x]);
        const int src[3] = {qBlue(in[x]), qGreen(in[x]), qRed(in[x])};
        for (int c = 0; c < 3; c++)
          out[3 * x + c] = uint8_t((src[c] * a + (255 - a) * out[3 * x + c] + 255) >> 8);
      }
    }
  }
  // Alpha mode needs nothing more here, since its transparency has already been blended into the
  // pixels.
  if (mode == ttColorKey) {
    dest.SetTransparentColor(TransparentColor());
    dest.SetTransparent(true);
  }
}

// ---------------------------------------------------------------- registration

void RegisterPNGPicture() {
  // The factory makes a new, empty picture for each call, ready for LoadFromStream.
  platform::RegisterFileFormat("PNG", "Portable Network Graphics",
                               [] { return std::make_unique<TPNGPicture>(); });
}

}  // namespace png
