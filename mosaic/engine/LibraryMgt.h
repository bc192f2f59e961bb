// Tile libraries: the list of tile pictures, the colour signature of each
// tile (3 x 3 block means and a luminance), the luminance order and its
// 256-band index, and the analysis cache kept beside the list. Everything
// here works on plain values and bitmaps; the main window only chooses the
// list and shows the progress.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bitmap32/BM32_Color.h"
#include "platform/SysUtils.h"

namespace platform {
class TBitmap;
}
namespace bm32 {
class TBitmap32;
}
namespace imaging {
class TIEAbortFlag;
}

namespace mosaic {

// The side of the signature grid.
constexpr int SignatureGrid = 3;
// The cache's fields are five characters wide.
constexpr int MaxCachedTiles = 99999;
// Marks the luminance of a tile whose picture could not be read; such a tile
// sorts first and is never matched.
constexpr int UnusableLum = -1;

// The block means of one signature, [column 1..3][row 1..3] (index 0 unused),
// and the rounded means of the nine block means.
struct TColorGrid {
  int MeanR[4][4] = {};
  int MeanG[4][4] = {};
  int MeanB[4][4] = {};
  int SignatureMeanR = 0, SignatureMeanG = 0, SignatureMeanB = 0;
  // Luminance x 100: the mean over the nine blocks of round(green mean x 100).
  int Lum = 0;
  // False for a picture too small to give a block (under 5 pixels a side).
  bool Valid = false;
};

// Measures the signature of a picture (24- or 32-bit; other formats are
// converted on a copy). The blocks cover the top-left 3 bw x 3 bh pixels with
// bw = round((W - 3) / 3); every block is sampled on a lattice of step
// max(1, round(bw / 8 + 0.5)).
TColorGrid MeasureColorGrid(const platform::TBitmap& bitmap);
// The same for the rectangle (Left, Top, Width, Height) of the picture.
TColorGrid MeasureColorGrid(const platform::TBitmap& bitmap, int left, int top, int width,
                            int height);
// The same for a rectangle of a Bitmap32 (a cell of the canvas).
TColorGrid MeasureColorGrid32(const bm32::TBitmap32& bitmap, int left, int top, int width,
                              int height);

// The tables of one library. Tile numbers and sorted positions run from 1;
// entry 0 of every per-tile table holds nothing.
struct TTileLibrary {
  std::string ListName;  // file name of the list, in the libraries folder
  // Empty for the source's pieces, which are known by their numbers.
  std::vector<std::string> TileNames;
  int TileCount = 0;
  // (TileCount + 1) x 3 x 3 block means, see MeanIndex. A mean is 0..255
  // wherever it comes from (the measurement, the cache's checked fields), so
  // a byte holds it: the source's pieces may be several hundred thousand
  // tiles.
  std::vector<uint8_t> TileMeanR, TileMeanG, TileMeanB;
  std::vector<int> SortedLum, SortedTile;
  std::array<int, 256> LumIndex{};
  // 1 when the tile's picture was read; 0 when it must never be placed.
  std::vector<uint8_t> TileUsable;

  // Column and row run from 1 to SignatureGrid.
  static size_t MeanIndex(int tile, int column, int row) {
    return (size_t(tile) * SignatureGrid + size_t(column - 1)) * SignatureGrid + size_t(row - 1);
  }
  int MeanR(int tile, int c, int r) const { return TileMeanR[MeanIndex(tile, c, r)]; }
  int MeanG(int tile, int c, int r) const { return TileMeanG[MeanIndex(tile, c, r)]; }
  int MeanB(int tile, int c, int r) const { return TileMeanB[MeanIndex(tile, c, r)]; }
  // Sizes every per-tile table to Count + 1 entries, keeping what fits; the
  // names too when Named.
  void SetTileCount(int count, bool named = true);
  // Stores a signature as tile Index's (SortedLum holds it by tile number
  // until SortAndIndex).
  void StoreSignature(int index, const TColorGrid& grid);
  void MarkUnusable(int index);
  // Orders SortedLum with SortedTile := the tile numbers and builds LumIndex.
  void SortAndIndex();
  // The tiles a build may place: those whose picture was read.
  int UsableTileCount() const;
};

// The luminance band of a luminance x 100.
int LumBand(int lumTimes100);
// The 256-band index over ascending luminances Lum[1..Count].
std::array<int, 256> BuildLumIndex(const std::vector<int>& sortedLum, int count);

// Raised for a list that cannot be read or holds no tile.
class ELibraryError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

// The tile paths of a list file: one path per line (CR LF or LF); a final
// line end gives no empty tile. An empty line inside keeps its place as an
// empty name, so line k stays tile k.
std::vector<std::string> ReadLibraryList(const std::string& fileName);
// The cache file beside a list: the list's name without extension + ".dat".
std::string LibraryCacheName(const std::string& listFileName);

// The text of the cache: N lines "%5d%5d" (SortedLum, SortedTile), 256 lines
// "%5d" (LumIndex), 9 N lines "%5d%5d%5d" (block means by tile, column, row),
// every line ended by CR LF.
std::string FormatLibraryCache(const TTileLibrary& library);
// Reads a cache text into Library (whose TileCount comes from the list).
// False, with Library's tables untouched, when the text does not match:
// wrong line count, a field that is not a number or out of range, or an
// order that is not a permutation of the tiles.
bool ParseLibraryCache(const std::string& text, TTileLibrary& library);
// Mode 0 reads the cache when it exists and matches (true then); Mode 1
// writes it when it does not exist. Anything else does nothing.
bool ReadWriteLibraryCache(TTileLibrary& library, const std::string& cacheFileName, int mode);

// What reading one picture gave: false when it could not be read; Damaged
// when only part of it could (a file cut short: the reader fills the rest).
// Failure says why a picture was not read, in its reader's words where it
// gave any.
struct TTileRead {
  TTileRead(bool read = false, bool damaged = false) : Read(read), Damaged(damaged) {}
  explicit operator bool() const { return Read; }
  static TTileRead Refused(std::string why) {
    TTileRead r;
    r.Failure = std::move(why);
    return r;
  }
  bool Read;
  bool Damaged;
  std::string Failure;
};
// Stops, from another thread, the tile reads that run under it: a picture
// read whole takes seconds, and a Cancel does not wait for it. The tile
// reader sees it through a TTileReadStopScope on its thread.
class TTileReadStop {
 public:
  // Raises the abort flag of every read under way, and of any that starts
  // after.
  void Stop();
  bool Stopped() const;
  // Raises Flag when Stop comes; false (and raised at once) when it came
  // already. Unwatch before the flag goes.
  bool Watch(imaging::TIEAbortFlag* flag);
  void Unwatch(imaging::TIEAbortFlag* flag);

 private:
  mutable std::mutex lock_;
  bool stopped_ = false;
  std::vector<imaging::TIEAbortFlag*> watched_;
};
// The stop of the tile reads on this thread for the scope's life.
class TTileReadStopScope {
 public:
  explicit TTileReadStopScope(TTileReadStop* stop);
  ~TTileReadStopScope();
  TTileReadStopScope(const TTileReadStopScope&) = delete;
  TTileReadStopScope& operator=(const TTileReadStopScope&) = delete;

 private:
  TTileReadStop* previous_;
};

// Reads one tile picture. The analysis calls it from several threads at once.
using TTileLoader =
    std::function<TTileRead(const std::string& fileName, platform::TBitmap& picture)>;
// Called on the analysing thread with the tile number after every tile, in
// tile order, and again with the last number while a tile takes long;
// returns false to stop.
using TTileProgress = std::function<bool(int tile)>;

struct TAnalysisResult {
  bool Completed = false;  // false when cancelled
  bool FromCache = false;
  std::vector<int> Unreadable;  // tile numbers whose picture could not be read
  // Why, for each of Unreadable in its order.
  std::vector<std::string> UnreadableReasons;
  std::vector<int> Damaged;  // tile numbers whose picture was read only in part
};

// The threads an analysis uses when not told: one per processor.
int AnalysisThreads();

// Fills the library's tables from the cache when it matches the list, else
// signs every tile (cropped centred to CellAspect) on Threads threads (0:
// AnalysisThreads), sorts, indexes and writes the cache. The result does not
// depend on the thread count. A cancelled analysis leaves Library as it was.
// Which pictures were unreadable or damaged is known only when the tiles
// were read, not when the cache answered.
TAnalysisResult AnalyseLibrary(TTileLibrary& library, const std::string& cacheFileName,
                               float cellAspect, const TTileLoader& loader,
                               const TTileProgress& progress, int threads = 0);
// The program's tile reader, through the image library: the reader of the
// name's extension, or, when that fails on a file holding another format
// the library knows by its content, that format's. False when neither reads
// it. A picture whose file says the camera was turned comes upright; a
// video's frame is read within a preview's bound of pixels. Safe to call
// from several threads at once.
TTileRead LoadTilePicture(const std::string& fileName, platform::TBitmap& picture);
// The same, but a JPEG may be read at 1/2, 1/4 or 1/8 of its size as long as
// that leaves at least MinWidth x MinHeight pixels (0: always whole), and
// any picture its reader can reduce is read so. A picture whose coding
// allows no reduced read within the reader's budget (a JPEG 2000 code
// stream of one resolution, a large arithmetic-coded JPEG) is read whole:
// the analysis and the build want every tile. Such a read is refused, in
// words, when the picture needs more memory than the machine has; whole
// reads at once hold no more than it between them; the stop of this
// thread's TTileReadStopScope ends one at once.
TTileRead LoadTilePictureAtLeast(const std::string& fileName, platform::TBitmap& picture,
                                 int minWidth, int minHeight);
// The side a cropped tile keeps when its JPEG is read reduced: 64 pixels a
// block, 8 between the samples of a block's lattice. Measured on photographs,
// such a signature is as close to the blocks' true colours as the one of the
// whole picture, though not equal to it (block means differ by about 1 in
// 255 on average).
constexpr int ReducedTileMinSide = 3 * 64 + SignatureGrid;
// The analysis's tile reader for tiles cropped to CellAspect: LoadTilePicture,
// reading a JPEG reduced while its crop keeps ReducedTileMinSide a side.
TTileLoader AnalysisTileLoader(float cellAspect);

// Mode 0 stores the signature of Bitmap as tile Index of the current
// library; Mode 1 stores it as the last cell signature.
void ComputeColorGrid(const platform::TBitmap& bitmap, int index, int mode);
// Source-piece mode: the square pieces of the source, numbered column by
// column, each drawn over Ground (CopySourcePiece), signed, sorted and
// indexed as a library (no names, no cache). A cancelled run gives an empty
// library.
TTileLibrary BuildPieceLibrary(const bm32::TBitmap32& source, int pieceSize, int columns, int rows,
                               const TTileProgress& progress, bm32::TColor32 ground);
// Piece := the square of Size at (Left, Top) of Source, opaque: where the
// source is transparent the piece shows Ground, never the colours the source
// keeps there, as a tile cut from it must.
void CopySourcePiece(const bm32::TBitmap32& source, int left, int top, int size,
                     bm32::TColor32 ground, bm32::TBitmap32& piece);

// The current library: the engine's tables, replaced whole when another
// library has been analysed.
extern TTileLibrary Library;
// Block means of the last cell or region measured, and the last signature.
extern TColorGrid CellSignature;

// The plot's colours: its ground, its outline and its grid lines (light by
// default; a skinned window gives its own).
struct TPlotLook {
  bm32::TColor32 Ground = bm32::MakeColor32(240, 240, 240);
  bm32::TColor32 Frame = bm32::MakeColor32(150, 150, 150);
  bm32::TColor32 Lines = bm32::MakeColor32(200, 200, 200);
};
// The plot: a square with a 4 x 4 grid of lines.
void DrawPlotGrid(bm32::TBitmap32& bitmap, int size, const TPlotLook& look = {});
void RGBToYCbCr(uint32_t color, float& y, float& cb, float& cr);
// One 2 x 2 dot per colour at its chroma position, on a Size x Size plot.
void PlotColors(bm32::TBitmap32& bitmap, int size, const std::vector<uint32_t>& colors,
                const TPlotLook& look = {});
// The average colour of every tile of the library, opaque.
std::vector<uint32_t> LibraryTileColors(const TTileLibrary& library);

}  // namespace mosaic
