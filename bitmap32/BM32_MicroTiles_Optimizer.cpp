// The repaint optimizer over micro-tile grids: footprints of layers measured
// by letting them paint in measuring mode, and a performance level that
// adapts to the measured repaint times.
#include <algorithm>

#include "bitmap32/BM32_Layers.h"
#include "bitmap32/BM32_MicroTiles.h"

namespace bm32 {

// ---- TCustomRepaintOptimizer -----------------------------------------------------

TCustomRepaintOptimizer::TCustomRepaintOptimizer(TBitmap32* buffer, TRectList* invalidRects)
    : invalidRects_(invalidRects), buffer_(buffer) {}

// The derived part is already gone when this runs, so the call reaches only this class's
// UnregisterLayers. A subclass with hooks of its own must empty the list in its own destructor.
TCustomRepaintOptimizer::~TCustomRepaintOptimizer() {
  UnregisterAll();
}

// Ends because UnregisterLayers erases the entry it is given; an override has to pass the call on
// to the base, or the loop never finishes.
void TCustomRepaintOptimizer::UnregisterAll() {
  while (!layerCollections_.empty()) UnregisterLayers(layerCollections_.back());
}

// Null and repeated collections are ignored. The hook captures this, so a collection must be
// unregistered before the optimizer is destroyed.
void TCustomRepaintOptimizer::RegisterLayers(TLayerCollection* layers) {
  if (!layers) return;
  if (std::find(layerCollections_.begin(), layerCollections_.end(), layers) !=
      layerCollections_.end())
    return;
  layerCollections_.push_back(layers);
  layers->OnListChange = [this](TObject* s, TLayerListAction a, TCustomLayer* l, int i) {
    LayerListChanged(s, a, l, i);
  };
}

void TCustomRepaintOptimizer::UnregisterLayers(TLayerCollection* layers) {
  auto it = std::find(layerCollections_.begin(), layerCollections_.end(), layers);
  if (it == layerCollections_.end()) return;
  layers->OnListChange = nullptr;
  layerCollections_.erase(it);
}

// ---- TMicroTilesRepaintOptimizer ---------------------------------------------------

TMicroTilesRepaintOptimizer::TMicroTilesRepaintOptimizer(TBitmap32* buffer, TRectList* invalidRects)
    : TCustomRepaintOptimizer(buffer, invalidRects) {}

TMicroTilesRepaintOptimizer::~TMicroTilesRepaintOptimizer() {
  UnregisterAll();
}

void TMicroTilesRepaintOptimizer::HookCollection(TLayerCollection* layers, bool hook) {
  if (hook) {
    layers->OnLayerChange = [this](TObject* s, TCustomLayer* l) { LayerUpdated(s, l); };
    layers->OnAreaChange = [this](TObject* s, const TRect& a, uint32_t i) { AreaUpdated(s, a, i); };
    layers->OnListChange = [this](TObject* s, TLayerListAction a, TCustomLayer* l, int i) {
      LayerListChanged(s, a, l, i);
    };
  } else {
    layers->OnLayerChange = nullptr;
    layers->OnAreaChange = nullptr;
    layers->OnListChange = nullptr;
  }
}

// While disabled only the list hook of the base class is set, so layers joining or leaving are
// still noticed.
void TMicroTilesRepaintOptimizer::RegisterLayers(TLayerCollection* layers) {
  TCustomRepaintOptimizer::RegisterLayers(layers);
  if (enabled_ && layers) HookCollection(layers, true);
}

void TMicroTilesRepaintOptimizer::UnregisterLayers(TLayerCollection* layers) {
  // Hooks are cleared only on a collection in the list, which also keeps null from reaching
  // HookCollection.
  if (std::find(layerCollections_.begin(), layerCollections_.end(), layers) !=
      layerCollections_.end())
    HookCollection(layers, false);
  TCustomRepaintOptimizer::UnregisterLayers(layers);
}

void TMicroTilesRepaintOptimizer::SetEnabled(bool value) {
  if (value == enabled_) return;
  if (value) {
    for (TLayerCollection* c : layerCollections_) HookCollection(c, true);
    enabled_ = true;
    if (buffer_) BufferResized(buffer_->Width(), buffer_->Height());
  } else {
    for (TLayerCollection* c : layerCollections_) {
      HookCollection(c, false);
      // HookCollection has just cleared all three hooks; the list hook goes back on so that
      // membership is still followed while disabled.
      c->OnListChange = [this](TObject* s, TLayerListAction a, TCustomLayer* l, int i) {
        LayerListChanged(s, a, l, i);
      };
    }
    TileGridDestroy(invalidGrid_);
    TileGridDestroy(tempGrid_);
    TileGridDestroy(forcedInvalidGrid_);
    workingGridsValid_ = false;
    useInvalidGrids_ = false;
    oldInvalidGridsValid_ = false;
    ClearGrids();
    // The flag must fall together with the queue, since LayerUpdated passes over a layer that
    // still carries it.
    for (TCustomLayer* l : invalidLayers_) l->SetInvalid(false);
    invalidLayers_.clear();
  }
  enabled_ = value;
}

// Each map entry owns its grid through a pointer, so the returned reference survives later growth
// of the vector. It ends when RemoveGrid or ClearGrids drops the entry.
TMicroTileGrid& TMicroTilesRepaintOptimizer::AddGrid(TCustomLayer* layer) {
  for (auto& e : oldInvalidGridMap_)
    if (e.first == layer) return *e.second;
  auto g = std::make_unique<TMicroTileGrid>();
  TileGridCreate(*g);
  oldInvalidGridMap_.emplace_back(layer, std::move(g));
  return *oldInvalidGridMap_.back().second;
}

void TMicroTilesRepaintOptimizer::RemoveGrid(TCustomLayer* layer) {
  oldInvalidGridMap_.erase(std::remove_if(oldInvalidGridMap_.begin(), oldInvalidGridMap_.end(),
                                          [layer](const auto& e) { return e.first == layer; }),
                           oldInvalidGridMap_.end());
}

void TMicroTilesRepaintOptimizer::ClearGrids() {
  oldInvalidGridMap_.clear();
}

void TMicroTilesRepaintOptimizer::BufferResized(int newWidth, int newHeight) {
  bufferBounds_ = TRect{0, 0, newWidth, newHeight};
  Reset();
}

// Both validity flags fall first so that UpdateOldInvalidGrids resizes the working grids and
// measures anew. That call leaves useInvalidGrids_ false, so the flag is raised only at the end.
// TileBoxFull is the box 0, 0, 32, 32 within a tile, so whole tiles become due.
void TMicroTilesRepaintOptimizer::Reset() {
  workingGridsValid_ = false;
  oldInvalidGridsValid_ = false;
  UpdateOldInvalidGrids();
  TileGridClear(forcedInvalidGrid_, TileBoxFull);
  forcedInvalidGrid_.BoundsUsedTiles =
      TRect{0, 0, forcedInvalidGrid_.Columns, forcedInvalidGrid_.Rows};
  useInvalidGrids_ = true;
}

// Sizes the three shared grids on demand; it has to run before anything is written to one of them.
void TMicroTilesRepaintOptimizer::ValidateWorkingGrids() {
  if (workingGridsValid_) return;
  TileGridSetSize(tempGrid_, bufferBounds_);
  TileGridSetSize(invalidGrid_, bufferBounds_);
  TileGridSetSize(forcedInvalidGrid_, bufferBounds_);
  workingGridsValid_ = true;
}

// Lets each registered layer paint in measuring mode to record where it now lies. The fresh
// footprints supersede queued changes, so the queue is emptied and the layer flags with it.
void TMicroTilesRepaintOptimizer::UpdateOldInvalidGrids() {
  if (oldInvalidGridsValid_) return;
  ValidateWorkingGrids();
  for (TLayerCollection* c : layerCollections_) {
    for (int i = 0; i < c->Count(); ++i) {
      TCustomLayer* l = c->Items(i);
      TMicroTileGrid& g = AddGrid(l);
      TileGridSetSize(g, bufferBounds_);
      DrawLayerToGrid(g, l);
      l->SetInvalid(false);
    }
  }
  invalidLayers_.clear();
  oldInvalidGridsValid_ = true;
  useInvalidGrids_ = false;
}

void TMicroTilesRepaintOptimizer::DrawLayerToGrid(TMicroTileGrid& grid, TCustomLayer* layer) {
  if (!buffer_) return;
  buffer_->BeginMeasuring(
      [this](TObject*, const TRect& area, uint32_t info) { AddArea(*workGrid_, area, info); });
  // The callback reads workGrid_ at each call, so the target has to be set before the layer
  // paints.
  workGrid_ = &grid;
  try {
    layer->PaintWithEvent(buffer_);
  } catch (...) {
    // Measuring has to end on a throw as well, or the buffer would stay in that mode.
    buffer_->EndMeasuring();
    throw;
  }
  buffer_->EndMeasuring();
}

void TMicroTilesRepaintOptimizer::AddArea(TMicroTileGrid& grid, const TRect& area, uint32_t info) {
  const bool round = performanceLevel_ > 0;
  // Bit 30 marks a line: area then holds its two end points and the low 24 bits its width. The
  // ends are moved outward by that width before the line is entered.
  if (info & 0x40000000u) {
    const int w = static_cast<int>(info & 0xFFFFFF);
    TRect r = area;
    InflateArea(r, w, w);
    TileGridAddLine(grid, r.Left, r.Top, r.Right, r.Bottom, w, round);
  } else {
    TileGridAddRect(grid, area, round);
  }
}

// Directly reported areas collect in a grid of their own, apart from the layer footprints, and
// need no measuring.
void TMicroTilesRepaintOptimizer::AreaUpdated(TObject*, const TRect& area, uint32_t info) {
  ValidateWorkingGrids();
  AddArea(forcedInvalidGrid_, area, info);
  useInvalidGrids_ = true;
}

// Only queues the layer; measuring waits for PerformOptimization, so many changes to one layer
// cost one measurement. The layer's flag marks it as queued and keeps it from being entered twice.
void TMicroTilesRepaintOptimizer::LayerUpdated(TObject*, TCustomLayer* layer) {
  if (oldInvalidGridsValid_ && !layer->GetInvalid()) {
    invalidLayers_.push_back(layer);
    layer->SetInvalid(true);
    useInvalidGrids_ = true;
  }
}

void TMicroTilesRepaintOptimizer::LayerListChanged(TObject*, TLayerListAction action,
                                                   TCustomLayer* layer, int) {
  switch (action) {
    case laAdded:
    case laInserted: {
      TMicroTileGrid& g = AddGrid(layer);
      TileGridSetSize(g, bufferBounds_);
      oldInvalidGridsValid_ = true;
      break;
    }
    case laRemoved:
      // The footprint goes into invalidGrid_ before RemoveGrid drops it, or the spot the layer
      // leaves would not be repainted.
      if (oldInvalidGridsValid_) {
        ValidateWorkingGrids();
        for (auto& e : oldInvalidGridMap_)
          if (e.first == layer) TileGridUnion(invalidGrid_, *e.second, false);
        useInvalidGrids_ = true;
      }
      // The queue holds plain pointers, and PerformOptimization would otherwise paint a layer that
      // has left.
      invalidLayers_.erase(std::remove(invalidLayers_.begin(), invalidLayers_.end(), layer),
                           invalidLayers_.end());
      RemoveGrid(layer);
      break;
    case laCleared:
      if (oldInvalidGridsValid_) {
        ValidateWorkingGrids();
        for (auto& e : oldInvalidGridMap_) TileGridUnion(invalidGrid_, *e.second, false);
        useInvalidGrids_ = true;
        ResetAdaptiveMode();
      }
      ClearGrids();
      invalidLayers_.clear();
      oldInvalidGridsValid_ = true;
      break;
  }
}

// Measures first, because UpdateOldInvalidGrids can change the flag returned here.
bool TMicroTilesRepaintOptimizer::UpdatesAvailable() {
  UpdateOldInvalidGrids();
  return useInvalidGrids_;
}

void TMicroTilesRepaintOptimizer::PerformOptimization() {
  if (useInvalidGrids_) {
    ValidateWorkingGrids();
    const bool round = performanceLevel_ > 0;
    // Old and new footprints both become due: a layer moved from tile 0 to tile 3 has tile 0
    // repainted to show what lay below and tile 3 to show the layer, while tiles 1 and 2 stay out.
    // The new footprint then replaces the old one for the next change.
    for (TCustomLayer* l : invalidLayers_) {
      TileGridClearUsed(tempGrid_);
      DrawLayerToGrid(tempGrid_, l);
      TileGridUnion(invalidGrid_, tempGrid_, round);
      TMicroTileGrid& old = AddGrid(l);
      TileGridUnion(invalidGrid_, old, round);
      TileGridCopy(old, tempGrid_);
      l->SetInvalid(false);
    }
    invalidLayers_.clear();
    TileGridToRects(invalidGrid_, invalidRects_);
    TileGridToRects(forcedInvalidGrid_, invalidRects_);
  }
  // Runs after the rectangles are made, since it reads their count and at level 2 may clear the
  // list.
  CheckAdaptiveMode();
  TileGridClearUsed(invalidGrid_);
  TileGridClearUsed(forcedInvalidGrid_);
}

void TMicroTilesRepaintOptimizer::BeginPaintBuffer() {
  if (adaptiveMode_) perfTimer_.Start();
}

void TMicroTilesRepaintOptimizer::EndPaintBuffer() {
  useInvalidGrids_ = false;
  AdaptiveStep();
}

void TMicroTilesRepaintOptimizer::AdaptiveStep() {
  AdaptiveStepWith(perfTimer_.ElapsedMicroseconds(), ReadTickCount());
}

namespace {
// Keeps the wait between timed checks within 1000 to 5000 ticks: 1000 + 250 gives 1250, while 4900
// + 250 stays at 5000.
int ClampDelta(int v) {
  return std::clamp(v, 1000, 5000);
}
}  // namespace

void TMicroTilesRepaintOptimizer::AdaptiveStepWith(int64_t t, uint32_t tick) {
  // An empty rectangle list stands for a full repaint, so its time becomes the reference for
  // judging partial ones.
  if (!invalidRects_ || invalidRects_->Count() == 0) {
    elapsedTimeForFullSceneRepaint_ = t;
  } else if (adaptiveMode_) {
    // The partial repaint cost more than a full one, so the level rises, at most to 2. If a timed
    // check had just lowered the level, that try failed and the next one comes later.
    if (t > elapsedTimeForFullSceneRepaint_) {
      int level = std::min(performanceLevel_ + 1, 2);
      if (level != performanceLevel_) {
        oldInvalidRectsCount_ = invalidRects_->Count();
        performanceLevel_ = level;
        if (timedCheck_) {
          timeDelta_ = ClampDelta(timeDelta_ + 250);
          nextCheck_ = tick + timeDelta_;
          elapsedTimeOnLastPenalty_ = t;
          timedCheck_ = false;
        }
        adaptionFailed_ = true;
      }
    } else if (t < elapsedTimeForFullSceneRepaint_) {
      // A lowered level that pays off resets the wait to 1000; without a pending try a longer wait
      // shrinks, for example from 3000 to 2000.
      if (timedCheck_) {
        timeDelta_ = 1000;
        nextCheck_ = tick + 1000;
        timedCheck_ = false;
      } else if (timeDelta_ > 1000) {
        timeDelta_ = ClampDelta(timeDelta_ - 1000);
        nextCheck_ = tick + timeDelta_;
      }
      adaptionFailed_ = false;
    } else if (t < elapsedTimeOnLastPenalty_ && timedCheck_) {
      // Reached only when t equals the full repaint time.
      timeDelta_ = ClampDelta(timeDelta_ - 250);
      nextCheck_ = tick + timeDelta_;
      timedCheck_ = false;
    }
  }
  elapsedTimeForLastRepaint_ = t;
}

void TMicroTilesRepaintOptimizer::CheckAdaptiveMode() {
  CheckAdaptiveModeAt(ReadTickCount());
}

void TMicroTilesRepaintOptimizer::CheckAdaptiveModeAt(uint32_t tick) {
  if (!adaptiveMode_ || performanceLevel_ == 0) return;
  // Compared as a difference, so the wrap of the tick count does not matter.
  if (static_cast<int32_t>(tick - nextCheck_) > 0) {
    performanceLevel_ = std::max(performanceLevel_ - 1, 0);
    timedCheck_ = true;
  } else if (!adaptionFailed_ && invalidRects_ &&
             invalidRects_->Count() < oldInvalidRectsCount_ - 10) {
    // A clearly shorter list lowers the level early: with 30 rectangles noted at the last rise, 19
    // are few enough and 20 are not.
    performanceLevel_ = std::max(performanceLevel_ - 1, 0);
  } else if (performanceLevel_ == 2 && invalidRects_) {
    // The emptied list makes AdaptiveStepWith take the coming paint as a full one and renew its
    // reference time.
    invalidRects_->Clear();
  }
}

void TMicroTilesRepaintOptimizer::ResetAdaptiveMode() {
  timeDelta_ = 1000;
  adaptionFailed_ = false;
  performanceLevel_ = 0;
}

}  // namespace bm32
