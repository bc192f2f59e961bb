/*
 * Reduces pictures to small grids of mean colours, keeps these in a library's tables and orders
 * the tiles by luminance for lookup. MeasureGrid does the sampling for both bitmap types through a
 * reader function; StoreSignature files the result under the tile's number, and SortAndIndex must
 * follow once all tiles are in. BuildPieceLibrary runs this whole sequence over the pieces of a
 * source picture. The finished tables can be written to a text cache and read back, which spares
 * measuring again, and the last functions plot the tiles' colours. Tiles, cells and sorted
 * positions count from 1, so entry 0 of the tables is unused.
 */
#include "mosaic/engine/LibraryMgt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bitmap32/BM32.h"
#include "mosaic/engine/Functions32.h"
#include "platform/AtomicFile.h"
#include "platform/Graphics.h"

namespace mosaic {

TTileLibrary Library;
TColorGrid CellSignature;

namespace {

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
// Signatures and cached values depend on it, so rounding halves up would shift some of them.
int RoundHalfEven(double v) {
  return static_cast<int>(std::nearbyint(v));
}

// Reads the colour of a pixel as red, green and blue.
using TPixelReader = void (*)(const void* source, int x, int y, int& r, int& g, int& b);

// Travels through the reader's untyped pointer. The byte count must match the bitmap's pixel
// format, since it is the step from one pixel to the next.
struct TBitmapSource {
  const platform::TBitmap* bitmap;
  int bytesPerPixel;
};

// Source must be a TBitmapSource. The bytes lie in the order blue, green, red; a fourth byte is
// ignored.
void ReadBitmapPixel(const void* source, int x, int y, int& r, int& g, int& b) {
  auto* s = static_cast<const TBitmapSource*>(source);
  const uint8_t* p = s->bitmap->ScanLine(y) + x * s->bytesPerPixel;
  b = p[0];
  g = p[1];
  r = p[2];
}

// Source must be a TBitmap32 here. Alpha is ignored, so transparent pixels count with their full
// colour unless they were composed over a ground first.
void ReadBitmap32Pixel(const void* source, int x, int y, int& r, int& g, int& b) {
  auto* bmp = static_cast<const bm32::TBitmap32*>(source);
  bm32::TColor32 c = bmp->Bits()[static_cast<size_t>(y) * bmp->Width() + x];
  r = (c >> 16) & 0xFF;
  g = (c >> 8) & 0xFF;
  b = c & 0xFF;
}

// The signature of the rectangle (x0, y0, w, h) of a picture.
TColorGrid MeasureGrid(const void* source, TPixelReader read, int x0, int y0, int w, int h) {
  TColorGrid grid;
  const int g = SignatureGrid;
  // A cell is about one pixel narrower than an even share, which keeps the last cell inside the
  // rectangle. With a grid of 3 and w = 90, bw is 29, the cells start at 0, 29 and 58, and the
  // last three columns are not looked at.
  const int bw = RoundHalfEven((w - g) / static_cast<double>(g));
  const int bh = RoundHalfEven((h - g) / static_cast<double>(g));
  // A rectangle too small for cells of one pixel returns here, before Valid is set;
  // BuildPieceLibrary tests that flag.
  if (bw <= 0 || bh <= 0) return grid;
  // Takes a sample of the pixels, not all of them: for bw = 29 the step is 4, giving 8 samples
  // across. The lower limit of 1 keeps the loops below moving.
  const int sx = std::max(1, RoundHalfEven(bw / 8.0 + 0.5));
  const int sy = std::max(1, RoundHalfEven(bh / 8.0 + 0.5));
  int sumR = 0, sumG = 0, sumB = 0, lum = 0;
  for (int c = 1; c <= g; ++c) {
    for (int r = 1; r <= g; ++r) {
      const int left = (c - 1) * bw, top = (r - 1) * bh;
      long totalR = 0, totalG = 0, totalB = 0, count = 0;
      for (int y = 0; y < bh; y += sy) {
        for (int x = 0; x < bw; x += sx) {
          int pr, pg, pb;
          read(source, x0 + left + x, y0 + top + y, pr, pg, pb);
          totalR += pr;
          totalG += pg;
          totalB += pb;
          ++count;
        }
      }
      const double mr = static_cast<double>(totalR) / count;
      const double mg = static_cast<double>(totalG) / count;
      const double mb = static_cast<double>(totalB) / count;
      grid.MeanR[c][r] = RoundHalfEven(mr);
      grid.MeanG[c][r] = RoundHalfEven(mg);
      grid.MeanB[c][r] = RoundHalfEven(mb);
      // Luminance is taken from green alone, in hundredths, from the mean before rounding: a mean
      // of 127.5 adds 12750, although MeanG holds 128. After the division by the number of cells,
      // Lum lies between 0 and 25500.
      lum += RoundHalfEven(mg * 100);
      sumR += grid.MeanR[c][r];
      sumG += grid.MeanG[c][r];
      sumB += grid.MeanB[c][r];
    }
  }
  const double cells = g * g;
  grid.Lum = RoundHalfEven(lum / cells);
  grid.SignatureMeanR = RoundHalfEven(sumR / cells);
  grid.SignatureMeanG = RoundHalfEven(sumG / cells);
  grid.SignatureMeanB = RoundHalfEven(sumB / cells);
  grid.Valid = true;
  return grid;
}

}  // namespace

TColorGrid MeasureColorGrid(const platform::TBitmap& bitmap, int left, int top, int width,
                            int height) {
  // Left and top are limited first because the room for width and height depends on them: on a
  // bitmap 100 wide, left 90 with width 30 leaves 10. A negative left moves to 0 without
  // shortening the width.
  left = std::clamp(left, 0, bitmap.Width());
  top = std::clamp(top, 0, bitmap.Height());
  width = std::clamp(width, 0, bitmap.Width() - left);
  height = std::clamp(height, 0, bitmap.Height() - top);
  const platform::TPixelFormat pf = bitmap.PixelFormat();
  if (pf == platform::pf24bit || pf == platform::pf32bit) {
    TBitmapSource source{&bitmap, pf == platform::pf24bit ? 3 : 4};
    return MeasureGrid(&source, ReadBitmapPixel, left, top, width, height);
  }
  // Other pixel formats are converted in a copy, as the reader needs three or four bytes a pixel
  // and the caller's bitmap must stay unchanged.
  platform::TBitmap copy;
  copy.Assign(&bitmap);
  copy.SetPixelFormat(platform::pf24bit);
  TBitmapSource source{&copy, 3};
  return MeasureGrid(&source, ReadBitmapPixel, left, top, width, height);
}

TColorGrid MeasureColorGrid(const platform::TBitmap& bitmap) {
  return MeasureColorGrid(bitmap, 0, 0, bitmap.Width(), bitmap.Height());
}

TColorGrid MeasureColorGrid32(const bm32::TBitmap32& bitmap, int left, int top, int width,
                              int height) {
  left = std::clamp(left, 0, bitmap.Width());
  top = std::clamp(top, 0, bitmap.Height());
  width = std::clamp(width, 0, bitmap.Width() - left);
  height = std::clamp(height, 0, bitmap.Height() - top);
  return MeasureGrid(&bitmap, ReadBitmap32Pixel, left, top, width, height);
}

// -- library tables

void TTileLibrary::SetTileCount(int count, bool named) {
  // Resizing keeps the entries that fit, so a table used before still holds its old signatures and
  // usable flags; tiles added by the growth start as usable.
  count = std::max(count, 0);
  TileCount = count;
  if (named)
    TileNames.resize(count + 1);
  else
    std::vector<std::string>().swap(TileNames);
  // The place of the first mean of the tile after the last one, which is just the length needed
  // for tiles 0 to count.
  const size_t means = MeanIndex(count + 1, 1, 1);
  TileMeanR.resize(means);
  TileMeanG.resize(means);
  TileMeanB.resize(means);
  SortedLum.resize(count + 1);
  SortedTile.resize(count + 1);
  TileUsable.resize(count + 1, 1);
}

// Luminance goes in under the tile's own number, which is right only until SortAndIndex reorders
// SortedLum. Storing a tile after that would overwrite the value of whichever tile stands at that
// position. Index is not checked here.
void TTileLibrary::StoreSignature(int index, const TColorGrid& grid) {
  for (int c = 1; c <= SignatureGrid; ++c) {
    for (int r = 1; r <= SignatureGrid; ++r) {
      TileMeanR[MeanIndex(index, c, r)] = static_cast<uint8_t>(grid.MeanR[c][r]);
      TileMeanG[MeanIndex(index, c, r)] = static_cast<uint8_t>(grid.MeanG[c][r]);
      TileMeanB[MeanIndex(index, c, r)] = static_cast<uint8_t>(grid.MeanB[c][r]);
    }
  }
  SortedLum[index] = grid.Lum;
  TileUsable[index] = 1;
}

void TTileLibrary::MarkUnusable(int index) {
  // Comes first because StoreSignature sets both the luminance and the usable flag, which the next
  // two lines then replace.
  StoreSignature(index, TColorGrid{});
  SortedLum[index] = UnusableLum;
  TileUsable[index] = 0;
}

// A tile beyond the end of the flags counts as usable, so a library whose flags were never sized
// counts in full.
int TTileLibrary::UsableTileCount() const {
  int usable = 0;
  for (int t = 1; t <= TileCount; ++t)
    usable += t >= static_cast<int>(TileUsable.size()) || TileUsable[t] ? 1 : 0;
  return usable;
}

int LumBand(int lumTimes100) {
  // Goes from hundredths to a band: 12750 gives 127.5 and so band 128. Values below zero end in
  // band 0.
  return std::clamp(RoundHalfEven(lumTimes100 / 100.0), 0, 255);
}

// Gives for each band the first sorted position holding a tile of that band; sortedLum must
// already be ascending. Band 255 is set to the last position beforehand, which also gives the
// search for the next filled band a place to end.
std::array<int, 256> BuildLumIndex(const std::vector<int>& sortedLum, int count) {
  std::array<int, 256> index;
  index.fill(1);
  index[255] = count;
  for (int i = 1; i <= count; ++i) {
    const int b = LumBand(sortedLum[i]);
    // 1 also marks an empty band, so a band first reached at position 1
    // still counts as empty below.
    if (index[b] == 1) index[b] = i;
  }
  // An empty band takes the middle between the band before it, already filled in by this loop, and
  // the next filled one. With 4 before and 9 after, it gets 6 (6.5 to even), and a second empty
  // band then gets 8 from 6 and 9. Bands 0 and 1 simply keep 1 when empty.
  for (int b = 2; b <= 254; ++b) {
    if (index[b] != 1) continue;
    int j = 1;
    while (index[b + j] == 1 && b + j != 255) ++j;
    index[b] = RoundHalfEven((index[b - 1] + index[b + j]) / 2.0);
  }
  return index;
}

// Tile numbers are sorted along with the luminances, so afterwards SortedLum[i] belongs to tile
// SortedTile[i]. Run it once for each filling: a second run would number the already sorted values
// 1, 2, 3 and lose which tile each came from.
void TTileLibrary::SortAndIndex() {
  std::vector<int> order(TileCount + 1);
  for (int i = 1; i <= TileCount; ++i) order[i] = i;
  ShellSortPairs(SortedLum, order, TileCount);
  SortedTile = std::move(order);
  LumIndex = BuildLumIndex(SortedLum, TileCount);
}

// -- list and cache files

std::vector<std::string> ReadLibraryList(const std::string& fileName) {
  std::string text;
  if (!platform::ReadWholeFile(fileName, text))
    throw ELibraryError("Cannot open the library list " + fileName);
  std::vector<std::string> names;
  size_t start = 0;
  // An empty line in the middle becomes an empty entry, so later entries keep their positions; the
  // line end after the last name adds none.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    names.push_back(std::move(line));
    start = end + 1;
  }
  return names;
}

std::string LibraryCacheName(const std::string& listFileName) {
  return StripExtension(listFileName) + ".dat";
}

// Writes three blocks in fixed order: luminance with tile number, the 256 band positions, then
// each tile's cells. SortAndIndex must have run. Fields are five characters wide without
// separators, so a number above 99999 would widen its line and ParseFields would refuse it.
std::string FormatLibraryCache(const TTileLibrary& library) {
  const int n = library.TileCount;
  std::string out;
  // Line lengths with CR LF: two fields make 12, one makes 7, three make 17, with nine cell lines
  // counted for each tile.
  out.reserve(static_cast<size_t>(n) * 12 + 256 * 7 + static_cast<size_t>(n) * 9 * 17);
  char line[64];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(line, sizeof line, "%5d%5d\r\n", library.SortedLum[i], library.SortedTile[i]);
    out += line;
  }
  for (int b = 0; b < 256; ++b) {
    std::snprintf(line, sizeof line, "%5d\r\n", library.LumIndex[b]);
    out += line;
  }
  for (int t = 1; t <= n; ++t) {
    for (int c = 1; c <= SignatureGrid; ++c) {
      for (int r = 1; r <= SignatureGrid; ++r) {
        std::snprintf(line, sizeof line, "%5d%5d%5d\r\n", library.MeanR(t, c, r),
                      library.MeanG(t, c, r), library.MeanB(t, c, r));
        out += line;
      }
    }
  }
  return out;
}

namespace {

// A field of five characters: leading blanks, an optional minus, digits.
bool ParseField(const std::string& text, size_t pos, int& value) {
  // Reads five characters without checking the text's length; ParseFields has made sure they are
  // there. "   -1" gives -1, while a blank field or a lone minus is refused.
  size_t i = pos, end = pos + 5;
  while (i < end && text[i] == ' ') ++i;
  bool negative = false;
  if (i < end && text[i] == '-') {
    negative = true;
    ++i;
  }
  if (i == end) return false;
  int v = 0;
  for (; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

// Splits the text into lines ended by CR LF (a last line without one is taken too).
std::vector<std::pair<size_t, size_t>> SplitLines(const std::string& text) {
  // Holds start and length of each line within the text, so that no line is copied.
  std::vector<std::pair<size_t, size_t>> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(start, end - start);
    start = next;
  }
  return lines;
}

bool ParseFields(const std::string& text, std::pair<size_t, size_t> line, int count, int* out) {
  if (line.second != static_cast<size_t>(count) * 5) return false;
  for (int k = 0; k < count; ++k)
    if (!ParseField(text, line.first + k * 5, out[k])) return false;
  return true;
}

}  // namespace

// Accepts a cache only when every line passes. It fills a copy and moves it over at the end, so
// after false the library is unchanged and can be measured instead. TileCount must be set
// beforehand: it decides how many lines are expected.
bool ParseLibraryCache(const std::string& text, TTileLibrary& library) {
  const int n = library.TileCount;
  if (n <= 0 || n > MaxCachedTiles) return false;
  const auto lines = SplitLines(text);
  const size_t blockLines = static_cast<size_t>(SignatureGrid) * SignatureGrid;
  // One line too many or too few rejects the file, as after a change in the number of tiles. This
  // also lets k run through all three blocks below without a check of its own.
  if (lines.size() != static_cast<size_t>(n) + 256 + blockLines * n) return false;
  TTileLibrary read = library;
  read.SetTileCount(n);
  std::vector<uint8_t> seen(n + 1, 0);
  size_t k = 0;
  int f[3];
  int previous = UnusableLum;
  for (int i = 1; i <= n; ++i, ++k) {
    if (!ParseFields(text, lines[k], 2, f)) return false;
    // Luminances must rise or stay equal, as sorting left them, and cannot exceed 255 in
    // hundredths. UnusableLum is the lowest value allowed, so unusable tiles stand first.
    if (f[0] < UnusableLum || f[0] > 25500 || f[0] < previous) return false;
    // Each tile number may appear once; with n lines that makes the column a complete reordering
    // of 1 to n.
    if (f[1] < 1 || f[1] > n || seen[f[1]]) return false;
    seen[f[1]] = 1;
    previous = f[0];
    read.SortedLum[i] = f[0];
    read.SortedTile[i] = f[1];
    // The file has no column for the flag; the special luminance carries it.
    read.TileUsable[f[1]] = f[0] == UnusableLum ? 0 : 1;
  }
  for (int b = 0; b < 256; ++b, ++k) {
    if (!ParseFields(text, lines[k], 1, f) || f[0] < 1 || f[0] > n) return false;
    read.LumIndex[b] = f[0];
  }
  for (int t = 1; t <= n; ++t) {
    for (int c = 1; c <= SignatureGrid; ++c) {
      for (int r = 1; r <= SignatureGrid; ++r, ++k) {
        if (!ParseFields(text, lines[k], 3, f)) return false;
        for (int v : f)
          if (v < 0 || v > 255) return false;
        const size_t at = TTileLibrary::MeanIndex(t, c, r);
        read.TileMeanR[at] = static_cast<uint8_t>(f[0]);
        read.TileMeanG[at] = static_cast<uint8_t>(f[1]);
        read.TileMeanB[at] = static_cast<uint8_t>(f[2]);
      }
    }
  }
  library = std::move(read);
  return true;
}

// True means that the tables were loaded from the cache. Mode 1 writes and still returns false,
// and it leaves an existing file alone, so an outdated cache has to be deleted before a new one
// can be saved.
bool ReadWriteLibraryCache(TTileLibrary& library, const std::string& cacheFileName, int mode) {
  if (mode == 0) {
    std::string text;
    if (!platform::FileExists(cacheFileName) || !platform::ReadWholeFile(cacheFileName, text))
      return false;
    return ParseLibraryCache(text, library);
  }
  if (mode == 1 && !platform::FileExists(cacheFileName) && library.TileCount <= MaxCachedTiles)
    platform::WriteFileAtomic(cacheFileName, FormatLibraryCache(library));
  return false;
}

// Mode 0 files the signature in the global Library and ignores an index outside its tiles; any
// other mode puts it in CellSignature, where the next call replaces it.
void ComputeColorGrid(const platform::TBitmap& bitmap, int index, int mode) {
  const TColorGrid grid = MeasureColorGrid(bitmap);
  if (mode == 0) {
    if (index >= 1 && index <= Library.TileCount) Library.StoreSignature(index, grid);
  } else {
    CellSignature = grid;
  }
}

// The square must lie wholly inside the source, since nothing is clipped here. Transparent pixels
// are laid over the ground because the measuring that follows ignores alpha.
void CopySourcePiece(const bm32::TBitmap32& source, int left, int top, int size,
                     bm32::TColor32 ground, bm32::TBitmap32& piece) {
  piece.SetSize(size, size);
  for (int y = 0; y < size; ++y)
    std::copy_n(source.PixelPointer(left, top + y), size, piece.RowPointer(y));
  if (HasTransparency(piece)) ComposeOverColor32(piece, ground, piece);
}

TTileLibrary BuildPieceLibrary(const bm32::TBitmap32& source, int pieceSize, int columns, int rows,
                               const TTileProgress& progress, bm32::TColor32 ground) {
  TTileLibrary pieces;
  pieceSize = std::max(pieceSize, 1);
  // Only whole pieces count: a source 1000 wide with pieces of 30 gives at most 33 columns, and
  // the last 10 pixels are left out.
  columns = std::clamp(columns, 0, source.Width() / pieceSize);
  rows = std::clamp(rows, 0, source.Height() / pieceSize);
  pieces.SetTileCount(columns * rows, false);
  bm32::TBitmap32 piece;
  int i = 1;
  // Pieces are numbered down each column: with 4 rows, column 3, row 2 is piece 10. Code that
  // turns a number back into a place must use the same order.
  for (int p = 1; p <= columns; ++p) {
    for (int q = 1; q <= rows; ++q, ++i) {
      CopySourcePiece(source, (p - 1) * pieceSize, (q - 1) * pieceSize, pieceSize, ground, piece);
      const TColorGrid grid = MeasureColorGrid32(piece, 0, 0, pieceSize, pieceSize);
      if (grid.Valid)
        pieces.StoreSignature(i, grid);
      else
        pieces.MarkUnusable(i);
      // A stopped run gives back an empty library, not a half-filled, unsorted one.
      if (progress && !progress(i)) return TTileLibrary();
    }
  }
  pieces.SortAndIndex();
  return pieces;
}

// -- the colour plot

void DrawPlotGrid(bm32::TBitmap32& bitmap, int size, const TPlotLook& look) {
  bitmap.SetSize(size, size);
  bitmap.FillRectClipped(0, 0, size, size, look.Ground);
  bitmap.FrameRectClipped(0, 0, size, size, look.Frame);
  const bm32::TColor32 line = look.Lines;
  for (int i = 1; i <= 4; ++i) {
    // For size 200 the lines fall at 50, 100, 150 and 200; the last lies just past the final pixel
    // and is clipped away.
    const int v = RoundHalfEven(size * i / 4.0);
    bitmap.VertLineClipped(v, 0, size - 1, line);
    bitmap.HorzLineClipped(0, v, size - 1, line);
  }
}

// All three are divided by 255: y runs from 0 to 1, cb and cr from -0.5 to 0.5, and greys have cb
// and cr near 0. The top byte of the colour is not used.
void RGBToYCbCr(uint32_t color, float& y, float& cb, float& cr) {
  const double r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  y = static_cast<float>((0.299 * r + 0.587 * g + 0.114 * b) / 255);
  cb = static_cast<float>((-0.168736 * r - 0.331264 * g + 0.5 * b) / 255);
  cr = static_cast<float>((0.5 * r - 0.418688 * g - 0.081312 * b) / 255);
}

void PlotColors(bm32::TBitmap32& bitmap, int size, const std::vector<uint32_t>& colors,
                const TPlotLook& look) {
  DrawPlotGrid(bitmap, size, look);
  for (uint32_t color : colors) {
    float y, cb, cr;
    color |= 0xFF000000u;
    RGBToYCbCr(color, y, cb, cr);
    // Greys land in the centre, and the factor y draws dark colours towards it. In a plot of 200,
    // pure blue (y 0.114, cb 0.5, cr -0.081) comes to px 127 and py 104; py is subtracted from
    // size so that a larger cr lies higher. Bright strong colours can fall outside, pure yellow at
    // px -113, hence the clipped fill.
    const int px = RoundHalfEven((2.0 * cb * y * 1.2 + 0.5) * size);
    const int py = size - RoundHalfEven((2.0 * y * cr * 1.2 + 0.5) * size);
    bitmap.FillRectClipped(px - 1, py - 1, px + 1, py + 1, color);
  }
}

// Gives each usable tile the mean of its cells. Unusable tiles are left out, so a position in the
// result is not a tile number.
std::vector<uint32_t> LibraryTileColors(const TTileLibrary& library) {
  std::vector<uint32_t> colors;
  colors.reserve(library.TileCount);
  for (int t = 1; t <= library.TileCount; ++t) {
    if (!library.TileUsable.empty() && !library.TileUsable[t]) continue;
    double r = 0, g = 0, b = 0;
    for (int c = 1; c <= SignatureGrid; ++c) {
      for (int w = 1; w <= SignatureGrid; ++w) {
        r += library.MeanR(t, c, w);
        g += library.MeanG(t, c, w);
        b += library.MeanB(t, c, w);
      }
    }
    const double n = SignatureGrid * SignatureGrid;
    colors.push_back(bm32::MakeColor32(static_cast<uint8_t>(RoundHalfEven(r / n)),
                                       static_cast<uint8_t>(RoundHalfEven(g / n)),
                                       static_cast<uint8_t>(RoundHalfEven(b / n))));
  }
  return colors;
}

}  // namespace mosaic
