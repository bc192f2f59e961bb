// TIELayer, one layer of an image view: a bitmap placed at an offset in
// image coordinates, optionally shown at another size, rotated, made partly
// transparent and blended with one of the layer blend operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Classes.h"
#include "platform/Graphics.h"

namespace imaging {

class TIEBitmap;
class TImagingView;

struct TIEMagnifier {
  bool Enabled = false;
  double Rate = 2.0;
  uint8_t Shape = 0;   // 0 rectangle, 1 ellipse
  uint8_t Source = 1;  // 0 background layer, 1 what is already composed
};

class TIELayer {
 public:
  // UseGiven: Template itself becomes the layer's bitmap (owned all the
  // same). Otherwise a new bitmap like Template (size, format, storage), or
  // an empty one without a template.
  TIELayer(TImagingView* view, bool useGiven, TIEBitmap* templ);
  ~TIELayer();
  TIELayer(const TIELayer&) = delete;
  TIELayer& operator=(const TIELayer&) = delete;

  void Reset();
  // Settings and pixels of Source; angle, pivot, identity and caches stay.
  void AssignFrom(TIELayer* source);
  void SetAngle(double degrees);
  double Angle() const { return angle_; }
  // The shown size: the override when set, else the bitmap's.
  int GetWidth() const;
  int GetHeight() const;
  int ScreenToLayerX(int x) const;
  int ScreenToLayerY(int y) const;
  int LayerToScreenX(int x) const;
  int LayerToScreenY(int y) const;
  // The undo record of this layer (in-process only): its settings, its
  // identity and, when asked, its pixels. A damaged record raises and leaves
  // the layer as it was.
  void SaveToStream(platform::TStream& stream, bool withBitmap);
  void LoadFromStream(platform::TStream& stream);

  TImagingView* View;
  TIEBitmap* Bitmap = nullptr;
  bool OwnsBitmap = true;
  std::unique_ptr<TIEBitmap> CombinedAlpha;
  int32_t WidthOverride = 0, HeightOverride = 0;
  bool Visible = true;
  bool ShowBox = true;
  int32_t Transparency = 255;
  int32_t OffsetX = 0, OffsetY = 0;
  platform::TRect ScreenRect;
  bool ClipToImage = false;
  bool Fixed = false;
  bool Pickable = true;
  TIEMagnifier Magnifier;
  uint8_t BlendOperation = 0;
  void* UserData = nullptr;
  int32_t UserDataSize = 0;
  int Filter = 0;  // a resample filter code
  bool UseOwnFilter = false;
  std::string Name;
  bool IsMaskLayer = false;
  // A PSD document's layer that no layer below clips (its clipping byte 0);
  // kept for saving the document again, not drawn by the view.
  bool PsdClipBase = true;
  int32_t LastDest[4] = {0, 0, 0, 0};
  int32_t LastSource[4] = {0, 0, 0, 0};
  platform::TPoint Corners[4];
  bool DimOutside = false;
  uint8_t Guid[16] = {};
  double PivotX = 0.5, PivotY = 0.5;

 private:
  double angle_ = 0;
};

}  // namespace imaging
