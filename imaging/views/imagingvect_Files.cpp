// The vector view unit's start-up, and what the input/output component
// asks of the views to recognise and read files of vector objects, layers,
// and layers with objects: into a view of the class that holds them, or
// drawn flat into a plain picture.
#include <algorithm>
#include <memory>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/ielimits.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/views/imagingvect.h"

namespace imaging {

namespace {

// The picture the loaded objects are drawn flat into: as large as their
// extent, in the background colour.
void SizeToObjects(TImagingVect& view, platform::TColor background) {
  const platform::TRect e = view.GetObjectsExtent();
  const int w = std::max(e.Right, 1), h = std::max(e.Bottom, 1);
  if (!IEReadSizeAllowed(w, h))
    throw EIEStreamCorrupt("The vector objects lie too far out to make a picture of");
  TIEBitmap* b = view.GetIEBitmap();
  b->Allocate(w, h, ie24RGB);
  b->Fill(platform::ColorToRGB(background));
  view.Update();
}

bool LoadViewStream(platform::TStream& s, int type, TIEAttachedView* attached,
                    TIEBitmap* flatTarget, platform::TColor background) {
  if (type != ioIEV && type != ioLYR && type != ioALL) return false;
  auto* vect = dynamic_cast<TImagingVect*>(attached);
  if (auto* view = dynamic_cast<TImagingView*>(attached); view && type == ioLYR)
    return view->LoadLayersFromStream(s);
  // The objects float over the view's own picture, which stays.
  if (vect && type == ioIEV) return vect->LoadObjectsFromStream(s);
  if (vect && type == ioALL) return vect->LoadAllFromStream(s);
  if (!flatTarget) return false;

  // No view to hold them: one picture of what a view would show.
  TImagingVect temp;
  const bool taken = type == ioLYR   ? temp.LoadLayersFromStream(s)
                     : type == ioIEV ? temp.LoadObjectsFromStream(s)
                                     : temp.LoadAllFromStream(s);
  if (!taken) return false;
  if (type == ioIEV)
    SizeToObjects(temp, background);
  else
    temp.FlattenLayers();
  if (type != ioLYR) {
    temp.SetObjAntialias(true);
    temp.DrawObjectsOnImage();
  }
  flatTarget->Assign(temp.GetIEBitmap());
  return true;
}

}  // namespace

// The plug-in class list (imagingvect_Plug.cpp).
void VectPlugRegistryInit();
void VectPlugRegistryFinal();
// The clipboard format and the text shortcuts (imagingvect_Clipboard.cpp).
void VectClipboardInit();
void VectClipboardFinal();

void VectStaticInit() {
  VectClipboardInit();
  VectPlugRegistryInit();
  IsIEVStreamProc = [](platform::TStream& s) { return IsIEVStream(s); };
  IsLayersAndObjectsStreamProc = [](platform::TStream& s) { return IsLayersAndObjectsStream(s); };
  LoadViewStreamProc = LoadViewStream;
}

void VectStaticFinal() {
  IsIEVStreamProc = nullptr;
  IsLayersAndObjectsStreamProc = nullptr;
  LoadViewStreamProc = nullptr;
  VectPlugRegistryFinal();
  VectClipboardFinal();
}

}  // namespace imaging
