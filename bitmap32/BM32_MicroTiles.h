// Micro-tile grids: changed areas of a bitmap kept per 32 x 32 tile as one
// bounding box each, turned back into a short list of rectangles; and the
// repaint optimizer that feeds them from layers and drawing notifications.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Containers.h"
#include "bitmap32/BM32_System.h"

namespace bm32 {

class TCustomLayer;
class TLayerCollection;
enum TLayerListAction : int;

constexpr int MicroTileShift = 5;
constexpr int MicroTileSize = 1 << MicroTileShift;

// Left shl 24 or Top shl 16 or Right shl 8 or Bottom, relative to the tile.
using TTileBox = uint32_t;
constexpr TTileBox TileBoxFull = 0x2020;

struct TMicroTileGrid {
  TRect BoundsRect;
  int Columns = 0;
  int Rows = 0;
  TRect BoundsUsedTiles;  // inclusive tile indices; (Columns, Rows, 0, 0) = none
  int Count = 0;
  std::vector<TTileBox> Tiles;  // (Columns + 1) x (Rows + 1), Columns per row
};

inline TTileBox MakeTileBox(int l, int t, int r, int b) {
  return (uint32_t(l) << 24) | (uint32_t(t) << 16) | (uint32_t(r) << 8) | uint32_t(b);
}
inline int TileBoxLeft(TTileBox b) {
  return int(b >> 24);
}
inline int TileBoxTop(TTileBox b) {
  return int((b >> 16) & 0xFF);
}
inline int TileBoxRight(TTileBox b) {
  return int((b >> 8) & 0xFF);
}
inline int TileBoxBottom(TTileBox b) {
  return int(b & 0xFF);
}

using TTileBoxUnionProc = void (*)(TTileBox& dst, TTileBox src);
// The box union in use; SelectTileRoutines picks it once at start-up.
extern TTileBoxUnionProc TileBoxUnion;
void TileBoxUnionRef(TTileBox& dst, TTileBox src);
void TileBoxUnionSse2(TTileBox& dst, TTileBox src);
void SelectTileRoutines();

void TileGridCreate(TMicroTileGrid& grid);
void TileGridDestroy(TMicroTileGrid& grid);
void TileGridSetSize(TMicroTileGrid& grid, const TRect& rect);
void TileGridClear(TMicroTileGrid& grid, TTileBox value = 0);
void TileGridClearUsed(TMicroTileGrid& grid, TTileBox value = 0);
void TileGridCopy(TMicroTileGrid& dst, const TMicroTileGrid& src);
void TileGridAddRect(TMicroTileGrid& grid, TRect rect, bool roundToWholeTiles);
void TileGridAddLine(TMicroTileGrid& grid, int x1, int y1, int x2, int y2, int lineWidth,
                     bool roundToWholeTiles);
void TileGridUnion(TMicroTileGrid& dst, const TMicroTileGrid& src, bool roundToWholeTiles);
int TileGridToRects(const TMicroTileGrid& grid, TRectList* dstRects, bool countOnly = false);
// Widens R by (Dx, Dy) on each side; a reversed side widens in its own direction.
void InflateArea(TRect& r, int dx, int dy);

// ---- repaint optimizer ---------------------------------------------------------

class TCustomRepaintOptimizer : public TObject {
 public:
  TCustomRepaintOptimizer(TBitmap32* buffer, TRectList* invalidRects);
  ~TCustomRepaintOptimizer() override;
  TCustomRepaintOptimizer(const TCustomRepaintOptimizer&) = delete;
  TCustomRepaintOptimizer& operator=(const TCustomRepaintOptimizer&) = delete;

  virtual bool GetEnabled() const { return enabled_; }
  virtual void SetEnabled(bool value) { enabled_ = value; }
  virtual void LayerListChanged(TObject* sender, TLayerListAction action, TCustomLayer* layer,
                                int index) = 0;
  virtual void RegisterLayers(TLayerCollection* layers);
  virtual void UnregisterLayers(TLayerCollection* layers);
  virtual void BeginPaint() {}
  virtual void EndPaint() {}
  virtual void BeginPaintBuffer() {}
  virtual void EndPaintBuffer() {}
  virtual void Reset() = 0;
  virtual bool UpdatesAvailable() = 0;
  virtual void PerformOptimization() = 0;
  virtual void AreaUpdated(TObject* sender, const TRect& area, uint32_t info) = 0;
  virtual void LayerUpdated(TObject* sender, TCustomLayer* layer) = 0;
  virtual void BufferResized(int newWidth, int newHeight) = 0;

  TBitmap32* Buffer() const { return buffer_; }
  TRectList* InvalidRects() const { return invalidRects_; }

 protected:
  // Subclasses unregister in their own destructor, while their hooks still work.
  void UnregisterAll();
  std::vector<TLayerCollection*> layerCollections_;
  TRectList* invalidRects_;
  TBitmap32* buffer_;
  bool enabled_ = false;
};

class TMicroTilesRepaintOptimizer : public TCustomRepaintOptimizer {
 public:
  TMicroTilesRepaintOptimizer(TBitmap32* buffer, TRectList* invalidRects);
  ~TMicroTilesRepaintOptimizer() override;

  void SetEnabled(bool value) override;
  void LayerListChanged(TObject* sender, TLayerListAction action, TCustomLayer* layer,
                        int index) override;
  void RegisterLayers(TLayerCollection* layers) override;
  void UnregisterLayers(TLayerCollection* layers) override;
  void BeginPaintBuffer() override;
  void EndPaintBuffer() override;
  void Reset() override;
  bool UpdatesAvailable() override;
  void PerformOptimization() override;
  void AreaUpdated(TObject* sender, const TRect& area, uint32_t info) override;
  void LayerUpdated(TObject* sender, TCustomLayer* layer) override;
  void BufferResized(int newWidth, int newHeight) override;

  int PerformanceLevel() const { return performanceLevel_; }
  bool AdaptiveMode() const { return adaptiveMode_; }
  void SetAdaptiveMode(bool v) { adaptiveMode_ = v; }
  bool TimedCheck() const { return timedCheck_; }
  // For tests of the adaptive steps: the measured repaint time and tick.
  void AdaptiveStepWith(int64_t elapsed, uint32_t tick);
  void CheckAdaptiveModeAt(uint32_t tick);
  uint32_t NextCheck() const { return nextCheck_; }

 private:
  void HookCollection(TLayerCollection* layers, bool hook);
  void ValidateWorkingGrids();
  void UpdateOldInvalidGrids();
  void DrawLayerToGrid(TMicroTileGrid& grid, TCustomLayer* layer);
  void AddArea(TMicroTileGrid& grid, const TRect& area, uint32_t info);
  TMicroTileGrid& AddGrid(TCustomLayer* layer);
  void RemoveGrid(TCustomLayer* layer);
  void ClearGrids();
  void AdaptiveStep();
  void CheckAdaptiveMode();
  void ResetAdaptiveMode();

  TRect bufferBounds_;
  TMicroTileGrid* workGrid_ = nullptr;
  TMicroTileGrid tempGrid_, invalidGrid_, forcedInvalidGrid_;
  std::vector<TCustomLayer*> invalidLayers_;
  // Per layer its footprint at its last measurement, in joining order.
  std::vector<std::pair<TCustomLayer*, std::unique_ptr<TMicroTileGrid>>> oldInvalidGridMap_;
  bool workingGridsValid_ = false;
  bool oldInvalidGridsValid_ = false;
  bool useInvalidGrids_ = false;
  bool adaptiveMode_ = true;
  TPerfTimer perfTimer_;
  int performanceLevel_ = 0;
  int64_t elapsedTimeForLastRepaint_ = 0;
  int64_t elapsedTimeForFullSceneRepaint_ = 0;
  bool adaptionFailed_ = false;
  bool timedCheck_ = false;
  int timeDelta_ = 0;
  uint32_t nextCheck_ = 0;
  int64_t elapsedTimeOnLastPenalty_ = 0;
  int oldInvalidRectsCount_ = 0;
};

}  // namespace bm32
