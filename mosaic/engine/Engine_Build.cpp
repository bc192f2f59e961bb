// The rectangular build.
#include "mosaic/engine/Engine_Build.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Color.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "mosaic/engine/Engine_TileReader.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LibraryMgt.h"

namespace mosaic {

using namespace bm32;

namespace {

// The rows of a band of about ReduceBandPixels pixels of a picture Width
// wide and Height high.
int BandRows(int width, int height) {
  return static_cast<int>(
      std::clamp<int64_t>(ReduceBandPixels / std::max(width, 1), 1, std::max(height, 1)));
}

// Canvas filled with Color a band of rows at a time, Progress told the rows
// done after each (false stops).
bool FillRows(TBitmap32& canvas, TColor32 color,
              const std::function<bool(int rowsDone)>& progress) {
  const int w = canvas.Width(), h = canvas.Height(), band = BandRows(w, h);
  for (int y = 0; y < h; y += band) {
    const int rows = std::min(band, h - y);
    std::fill_n(canvas.RowPointer(y), size_t(w) * rows, color);
    if (!progress(y + rows)) return false;
  }
  canvas.Changed();
  return true;
}

// The source as it lies under the tiles: its alpha from the grey picture of
// its transparency (opaque without one), at the mosaic's size. It is
// resized straight into the canvas, which is the result's size already.
// Progress gets the source's rows as they are copied, then those and the
// mosaic's rows as they are drawn (false stops).
bool DrawUnderlay(TBitmap32& canvas, const TBuildInput& in, int mx, int my,
                  const std::function<bool(int rowsDone)>& progress) {
  if (!in.Source || in.Source->IsEmpty()) return true;
  const int w = in.Source->Width(), h = in.Source->Height();
  TBitmap32 under;
  under.SetSize(w, h);
  const bool alpha =
      in.SourceAlpha && in.SourceAlpha->Width() == w && in.SourceAlpha->Height() == h;
  bool transparent = false;
  for (int y0 = 0, band = BandRows(w, h); y0 < h; y0 += band) {
    const size_t first = size_t(y0) * w, end = size_t(std::min(y0 + band, h)) * w;
    const TColor32* from = in.Source->Bits();
    TColor32* p = under.Bits();
    for (size_t i = first; i < end; ++i) {
      const uint8_t a = alpha ? IntensityOf(in.SourceAlpha->Bits()[i]) : 255;
      transparent |= a != 255;
      p[i] = WithAlpha(from[i], a);
    }
    if (!progress(std::min(y0 + band, h))) return false;
  }
  const platform::TRect area{mx, my, mx + std::max(in.Grid.MosaicWidth, 1),
                             my + std::max(in.Grid.MosaicHeight, 1)};
  // Along the edge of a transparent part the resize mixes in nothing of the
  // colours kept under it; where nothing shows, the canvas holds the
  // background colour, which is what a saved mosaic shows there and what
  // the cells along the edge are measured on.
  if (transparent) WeighColoursByAlpha(under);
  if (!ResizeInto32(under, canvas, area, in.Options.HighQuality,
                    [&](int rows) { return progress(h + rows); }))
    return false;
  if (!transparent) return true;
  UnweighColours(canvas, 255);
  TColor32* c = canvas.Bits();
  for (size_t i = 0, n = size_t(canvas.Width()) * canvas.Height(); i < n; ++i)
    if (AlphaOf(c[i]) == 0) c[i] = WithAlpha(in.Options.BackColor, 0);
  return true;
}

// The source mask's grey level under every cell, row by row: the mask made
// grey and resampled to one pixel per cell.
std::vector<uint8_t> SourceMaskLevels(const TBitmap32& mask, int columns, int rows) {
  std::vector<uint8_t> levels(size_t(columns) * rows, 255);
  imaging::TIEBitmap picture;
  if (mask.IsEmpty() || !picture.Allocate(mask.Width(), mask.Height(), imaging::ie24RGB))
    return levels;
  for (int y = 0; y < mask.Height(); ++y) {
    uint8_t* row = picture.GetScanline(y);
    const TColor32* in = mask.RowPointer(y);
    for (int x = 0; x < mask.Width(); ++x) {
      row[3 * x] = BlueOf(in[x]);
      row[3 * x + 1] = GreenOf(in[x]);
      row[3 * x + 2] = RedOf(in[x]);
    }
  }
  {
    auto proc = imaging::TImagingProc::CreateFromBitmap(&picture);
    proc->ConvertToGray();
    proc->Resample(columns, rows, imaging::rfLinear);
  }
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = picture.GetScanline(y);
    for (int x = 0; x < columns; ++x) levels[size_t(y) * columns + x] = row[3 * x + 2];
  }
  return levels;
}

// Picture := tile T's picture cropped to the cell aspect at the cell's size.
void ReadCellPicture(int t, const TBuildInput& in, const TBuildCallbacks& callbacks,
                     TBitmap32& picture) {
  // A crop of twice the cell's size leaves the resize as fine a result as a
  // crop of the whole picture, and a JPEG read at 1/8 of its size is read
  // several times faster.
  constexpr int kReadMargin = 2;
  callbacks.LoadTile(t, kReadMargin * in.Grid.CellWidth, kReadMargin * in.Grid.CellHeight, picture);
  CropToAspect32(picture, in.Options.CellAspect);
  ResizeBitmap32(picture, in.Grid.CellWidth, in.Grid.CellHeight, in.Options.HighQuality);
}

// CurrentTile32 := the picture of tile T (run R of the placement) at the
// cell's size.
void LoadCellPicture(int t, size_t r, const TBuildInput& in, const TBuildCallbacks& callbacks,
                     TTileReader* reader, TBitmap32& tile) {
  const int cw = in.Grid.CellWidth, ch = in.Grid.CellHeight;
  if (in.SingleCell) {
    CopyBitmap(tile, *in.SingleCell);
    if (tile.Width() != cw || tile.Height() != ch)
      ResizeBitmap32(tile, cw, ch, in.Options.HighQuality);
  } else if (in.Options.FlatTiles) {
    // Colorized to the flat cell colour: the picture would not show.
    tile.SetSize(cw, ch);
    return;
  } else {
    TBitmap32 picture;
    if (reader)
      reader->Take(r, picture);
    else
      ReadCellPicture(t, in, callbacks, picture);
    CopyBitmap(tile, picture);
  }
  tile.MakeOpaque();
}

std::string Line(const char* format, const std::string& key, double value) {
  char text[256];
  std::snprintf(text, sizeof text, format, key.c_str(), value);
  return text;
}

}  // namespace

TMatchLibrary MatchLibraryOf(const TTileLibrary& library) {
  TMatchLibrary m;
  m.TileCount = library.TileCount;
  m.SortedTile = library.SortedTile;
  m.SortedTile.resize(size_t(library.TileCount) + 1);
  m.LumIndex = library.LumIndex;
  m.Blocks.resize(size_t(library.TileCount) + 1);
  for (int t = 1; t <= library.TileCount; ++t)
    for (int c = 1; c <= SignatureGrid; ++c)
      for (int r = 1; r <= SignatureGrid; ++r) {
        const size_t i = size_t((c - 1) * 3 + (r - 1)) * 3;
        const size_t at = TTileLibrary::MeanIndex(t, c, r);
        m.Blocks[t][i] = library.TileMeanR[at];
        m.Blocks[t][i + 1] = library.TileMeanG[at];
        m.Blocks[t][i + 2] = library.TileMeanB[at];
      }
  m.Usable = library.TileUsable;
  m.Usable.resize(size_t(library.TileCount) + 1, 1);
  return m;
}

TBlockMeans BlockMeansOf(const TColorGrid& grid) {
  TBlockMeans b{};
  for (int c = 1; c <= SignatureGrid; ++c)
    for (int r = 1; r <= SignatureGrid; ++r) {
      const size_t i = size_t((c - 1) * 3 + (r - 1)) * 3;
      b[i] = static_cast<uint8_t>(grid.MeanR[c][r]);
      b[i + 1] = static_cast<uint8_t>(grid.MeanG[c][r]);
      b[i + 2] = static_cast<uint8_t>(grid.MeanB[c][r]);
    }
  return b;
}

TBuildResult RenderRectangularMosaic(const TBuildInput& in, const TBuildCallbacks& callbacks,
                                     TCompositor& compositor, TEngineRandom& random,
                                     TBitmap32& canvas) {
  const TGrid& g = in.Grid;
  const TBuildOptions& o = in.Options;
  auto stage = [&](TBuildStage s, int max) {
    if (callbacks.OnStage) callbacks.OnStage(s, max);
  };
  auto progress = [&](int position) {
    if (callbacks.OnProgress) callbacks.OnProgress(position);
  };
  auto goOn = [&] { return !callbacks.Continue || callbacks.Continue(); };

  // Cells beyond the positions or colours given are not built.
  int cells = g.CellCount();
  if (in.CellPositions) cells = std::min(cells, int(in.CellPositions->size()) - 1);
  if (in.CellColors) cells = std::min(cells, int(in.CellColors->size()) - 1);
  if (!in.CellPositions || !in.CellColors) cells = 0;
  cells = std::max(cells, 0);
  const int rows = std::max(g.Rows, 1), columns = std::max(g.Columns, 1);
  const int cw = std::max(g.CellWidth, 1), ch = std::max(g.CellHeight, 1);

  TBuildResult result;
  const int mx = 2 * o.Place.ShadowMarginX + o.RandomMargin;
  const int my = 2 * o.Place.ShadowMarginY + o.RandomMargin;
  result.MarginX = mx;
  result.MarginY = my;
  // One seed reproduces the whole build, the variants of the masks included.
  compositor.Random.seed(static_cast<uint32_t>(random.Next() >> 32));
  compositor.CurrentTile32.SetSize(cw, ch);
  compositor.CurrentTile32.Clear(clWhite32);

  // -- the canvas, and the source under it: its rows filled, the source's
  // rows copied and the mosaic's drawn, a band at a time
  result.CellTiles.assign(size_t(cells) + 1, 0);
  const int canvasRows = std::max(g.MosaicHeight + 2 * my, 0);
  const bool under = in.Source && !in.Source->IsEmpty();
  const int sourceRows = under ? in.Source->Height() : 0;
  stage(TBuildStage::Canvas,
        std::max(canvasRows + sourceRows + (under ? std::max(g.MosaicHeight, 1) : 0), 1));
  // Every pixel is filled below, a band at a time: the memory of a poster's
  // canvas is taken as the bar moves, not all at once before it.
  canvas.SetSizeToWrite(g.MosaicWidth + 2 * mx, canvasRows);
  int done = 0;
  const auto rendered = [&](int rowsDone) {
    progress(done + rowsDone);
    return goOn();
  };
  if (!FillRows(canvas, WithAlpha(o.BackColor, 255), rendered)) return result;
  done = canvasRows;
  if (!DrawUnderlay(canvas, in, mx, my, rendered)) return result;

  // -- matching, measured on the canvas: the cells measured, then ranked,
  // a column at a time
  stage(TBuildStage::Matching, 2 * columns);
  const TMatchLibrary library = in.Library ? MatchLibraryOf(*in.Library) : TMatchLibrary{};
  TMatchCells probes;
  probes.Rows = rows;
  probes.Blocks.resize(size_t(cells) + 1);
  probes.Lum.resize(size_t(cells) + 1);
  for (int n = 1; n <= cells; ++n) {
    const platform::TPoint p = (*in.CellPositions)[n];
    const TColorGrid grid = MeasureColorGrid32(canvas, p.X + mx, p.Y + my, cw, ch);
    probes.Blocks[n] = BlockMeansOf(grid);
    probes.Lum[n] = LumBand(grid.Lum);
    if (n % rows == 0 || n == cells) {
      progress((n + rows - 1) / rows);
      if (!goOn()) return result;
    }
  }
  const TMatchSettings settings{o.Method, o.Variety, o.VarietyFactor, o.Tolerance,
                                callbacks.Threads};
  TMatchProgress matchProgress;
  matchProgress.OnCell = [&](int n) {
    if (n % rows == 0) progress(columns + n / rows);
    if (n == cells && o.Method == mmOptimizedVariety) stage(TBuildStage::Variety, 25);
    return goOn();
  };
  matchProgress.OnForceStart = [&](int rounds) { stage(TBuildStage::ForceAllTiles, rounds); };
  matchProgress.OnForceRound = [&](int round) {
    progress(round);
    goOn();  // only to keep the window alive: the rounds are few and short
  };
  matchProgress.OnVarietyRound = [&](int round) {
    progress(round);
    return goOn();
  };
  result.Match = MatchCells(
      library, probes, settings, [&random](int bound) { return random.Random(bound); },
      matchProgress);
  const std::vector<int>& chosen = result.Match.Chosen;
  const std::vector<int>& cellOrder = result.Match.CellOrder;
  if (!result.Match.Completed) return result;
  for (size_t i = 1; i < chosen.size() && i < cellOrder.size(); ++i)
    if (cellOrder[i] >= 1 && cellOrder[i] <= cells) result.CellTiles[cellOrder[i]] = chosen[i];

  // -- what placement needs
  if (o.Background) {
    // The colour covers the source, its alpha stays: transparent parts of
    // the source still get no tiles.
    for (int y = my; y < std::min(my + g.MosaicHeight, canvas.Height()); ++y) {
      TColor32* row = canvas.RowPointer(y);
      for (int x = mx; x < std::min(mx + g.MosaicWidth, canvas.Width()); ++x)
        row[x] = WithAlpha(o.BackColor, AlphaOf(row[x]));
    }
  }
  if (!o.PlaceTiles) {
    result.Completed = true;
    return result;
  }
  if (o.Place.Shadow)
    MakeShadowBitmap(compositor.ShadowPicture32, compositor.CurrentTile32, compositor.MaskPicture32,
                     o.ShadowSize, o.Place.Mask);
  if (o.Place.ResizeMasks || o.Place.RotateMasks) {
    if (o.Place.Mask)
      FillShapeTable(compositor.MaskPicture32, compositor.MaskShapes, skMask, o.Shapes);
    if (o.Place.Overlay)
      FillShapeTable(compositor.OverlayPicture32, compositor.OverlayShapes, skOverlay, o.Shapes);
    if (o.Place.Shadow)
      FillShapeTable(compositor.ShadowPicture32, compositor.ShadowShapes, skShadow, o.Shapes);
  }
  std::vector<int> order;
  if (o.RandomSequence) {
    std::vector<int> keys(size_t(cells) + 1, 0);
    order.assign(size_t(cells) + 1, 0);
    for (int i = 1; i <= cells; ++i) {
      keys[i] = random.Random(cells);
      order[i] = i;
    }
    ShellSortPairs(keys, order, cells);
  }
  std::vector<uint8_t> maskLevels;
  if (o.UseSourceMask && in.SourceMask)
    maskLevels = SourceMaskLevels(*in.SourceMask, columns, rows);

  // -- placement in tile order
  stage(TBuildStage::Placing, cells);
  // Each run of equal tiles in placement order loads its picture at most
  // once: the first of its cells that gets a tile loads it.
  std::vector<size_t> runOf(size_t(cells) + 1, 0);
  std::vector<int> runTiles;
  for (int k = 1, last = 0; k <= cells; ++k) {
    const int t = chosen[o.RandomSequence ? order[k] : k];
    if (t != 0 && t != last) runTiles.push_back(t);
    if (t != 0) last = t;
    runOf[k] = runTiles.empty() ? 0 : runTiles.size() - 1;
  }
  std::unique_ptr<TTileReader> reader;
  if (callbacks.Threads > 1 && !in.SingleCell && !o.FlatTiles && !runTiles.empty())
    reader = std::make_unique<TTileReader>(
        runTiles.size(),
        [&](size_t r, TBitmap32& picture) { ReadCellPicture(runTiles[r], in, callbacks, picture); },
        callbacks.Threads);
  int loaded = 0;
  for (int k = 1; k <= cells; ++k) {
    if (!goOn()) {
      // The cells not reached show no tile.
      for (; k <= cells; ++k) result.CellTiles[cellOrder[o.RandomSequence ? order[k] : k]] = 0;
      return result;
    }
    const int i = o.RandomSequence ? order[k] : k;
    const int n = cellOrder[i], t = chosen[i];
    if (t != 0) {
      int column, row;
      CellToColRow(column, row, n, rows);
      const platform::TPoint p = (*in.CellPositions)[n];
      const TColor32 centre =
          canvas.GetPixelBilinearFloat(p.X + mx + cw / 2.0f, p.Y + my + ch / 2.0f);
      const int level = maskLevels.empty() ? 255 : maskLevels[size_t(row) * columns + column];
      bool placed = false;
      if (AlphaOf(centre) != 0 && level > o.MaskThreshold) {
        if (t != loaded) {
          LoadCellPicture(t, runOf[k], in, callbacks, reader.get(), compositor.CurrentTile32);
          ++result.Loads;
          loaded = t;
        }
        const THSLColor& hsl = (*in.CellColors)[n];
        placed = PlaceTile(compositor, o.Place, canvas, p.X + mx, p.Y + my, n,
                           HSLToColor32(hsl.H, hsl.S, hsl.L));
        if (placed) ++result.Placed;
      }
      if (!placed) result.CellTiles[n] = 0;
    }
    progress(k);
  }
  result.Completed = true;
  return result;
}

std::vector<std::string> BuildLogLines(const TBuildResult& result, int tileCount,
                                       const std::function<std::string(int key)>& lang) {
  std::vector<std::string> lines;
  const TMatchResult& m = result.Match;
  if (m.ForceRounds >= 0) {
    lines.push_back(Line("%s: %.0f", lang(271), m.ForceRounds));
    lines.push_back(Line("%s: %4.2f", lang(262), m.ForceMeanRank));
  }
  if (m.VarietyRan) {
    lines.push_back(Line("%s: %2.0f", lang(263), MeanDistanceRatio(m.Substitutes)) + "%");
    if (m.Variety.BestScore != 0)
      lines.push_back(
          Line("%s: %3.0f", lang(272), (m.Variety.FirstScore / m.Variety.BestScore - 1) * 100) +
          "%");
  }
  // An empty library has no coverage to speak of.
  if (tileCount > 0)
    lines.push_back(Line("%s: %4.1f", lang(52), result.Loads * 100.0 / tileCount) + "%");
  return lines;
}

}  // namespace mosaic
