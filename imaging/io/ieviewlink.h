// What the input/output component needs of an image view, as an interface the
// views implement, so that this library does not depend on the view widgets.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Graphics.h"

namespace platform {
class TBitmap;
class TPostTarget;
class TStream;
}  // namespace platform

namespace imaging {

class TIEBitmap;
class TIEDirectShow;
struct TPsdReadLayer;
struct TPsdWriteLayer;

// Called by the view after its displayed bitmap changed (Destroying false)
// and once from its destructor (Destroying true).
using TIEBitmapChangeEvent = std::function<void(platform::TObject* sender, bool destroying)>;

class TIEAttachedView {
 public:
  virtual ~TIEAttachedView() = default;

  virtual platform::TColor Background() const = 0;
  virtual void SetBackground(platform::TColor color) = 0;
  // The displayed picture; either may be null.
  virtual platform::TBitmap* GetTBitmap() = 0;
  virtual TIEBitmap* GetIEBitmap() = 0;
  // Stores each nonzero value.
  virtual void SetDpi(int dpiX, int dpiY) = 0;
  virtual int DpiX() const = 0;
  virtual int DpiY() const = 0;
  virtual void ImageChange() = 0;
  virtual void Update() = 0;

  // Registrations are opaque handles; the view frees those left at its end.
  virtual void* RegisterBitmapChangeEvent(TIEBitmapChangeEvent callback, void* owner) = 0;
  virtual void RemoveBitmapChangeEvent(void* registration) = 0;

  // The full image view: resolution is set inside an update-lock bracket.
  virtual bool IsImagingView() const { return false; }
  virtual void LockUpdate() {}
  virtual int UnlockUpdateNoUpdate() { return 0; }

  // A view that is told of the capture object's new frames and graph events
  // gives the receiver of calls on its own thread, made on first request
  // (from that thread), and kept until the view ends; null when it is told
  // of none. The object's messages (IEM_NEWFRAME, IEM_EVENT with the event
  // code) arrive as DShowMessage; InvalidateVideo asks for the video it
  // shows in the view (RenderVideo) to be painted again.
  virtual platform::TPostTarget* DShowPoster() { return nullptr; }
  virtual void DShowMessage(int message, TIEDirectShow& source, int param) {
    (void)message, (void)source, (void)param;
  }
  virtual void InvalidateVideo() {}
};

// The library's default resolution; the views' start-up may change it.
extern int DefaultDpiX;
extern int DefaultDpiY;
// The screen's resolution, recorded by the views' start-up (96 without one);
// the annotation writer stores it with image marks.
extern int ScreenDpiX, ScreenDpiY;

// Content tests of the view-side streams (vector objects, layers, layers and
// objects); the views set them at their start-up, null until then.
using TIEViewStreamTest = bool (*)(platform::TStream& stream);
extern TIEViewStreamTest IsIEVStreamProc;
extern TIEViewStreamTest IsLayersStreamProc;
extern TIEViewStreamTest IsLayersAndObjectsStreamProc;

// Reads a vector-objects, layers or layers-and-objects stream (file type
// 25, 26 or 27) into View when it is of the class that holds it, else, when
// FlatTarget is given, into FlatTarget as one flat picture, objects alone
// being drawn over Background. False when nothing was taken; raises for a
// damaged stream. Set by the views' start-up.
using TIEViewStreamLoad = bool (*)(platform::TStream& stream, int fileType, TIEAttachedView* view,
                                   TIEBitmap* flatTarget, platform::TColor background);
extern TIEViewStreamLoad LoadViewStreamProc;

// Makes a PSD document's layers the layers of View, a full image view. With
// Replace the view's layers are removed first and layer 0 takes the first
// document layer, else a new layer does; when that layer does not start at
// (0, 0) a transparent Width x Height background takes its place and the
// document's layers follow. A document without layers puts Merged into the
// view's picture. False when View is not a full image view. Set by the
// views' start-up, null until then.
using TIEPsdLayersPut = bool (*)(TIEAttachedView* view, std::vector<TPsdReadLayer>& layers,
                                 TIEBitmap& merged, bool replace, int width, int height);
extern TIEPsdLayersPut PutPsdLayersProc;

// What a PSD document keeps of View, a full image view: Layers, pointing at
// the view's own layer bitmaps, placed from the top-left corner of
// Composite, which receives all layers drawn into one picture at layer 0's
// pixel format (a layer at a negative offset widens it to the left or top).
// False when View is not a full image view. Set by the views' start-up.
using TIEPsdLayersTake = bool (*)(TIEAttachedView* view, std::vector<TPsdWriteLayer>& layers,
                                  TIEBitmap& composite);
extern TIEPsdLayersTake TakePsdLayersProc;

}  // namespace imaging
