// Plug-in objects: the process-wide list of their classes, and how the view
// hands them the mouse and the keys over them.
#include <algorithm>
#include <memory>
#include <typeindex>
#include <vector>

#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/views/imagingvect.h"
#include "platform/SysUtils.h"

namespace imaging {

namespace {

struct TPlugClass {
  std::string Name;
  std::type_index Class;
  TIEVPlugObjectFactory Create;
};

// Made by the unit's start-up and dropped by its shut-down.
std::unique_ptr<std::vector<TPlugClass>> gPlugClasses;

}  // namespace

void VectPlugRegistryInit() {
  gPlugClasses = std::make_unique<std::vector<TPlugClass>>();
}

void VectPlugRegistryFinal() {
  gPlugClasses.reset();
}

void IEVRegisterPlugObjectClass(const std::string& name, const std::type_info& cls,
                                TIEVPlugObjectFactory create) {
  if (!gPlugClasses)
    throw platform::Exception(
        "Plug-in object classes are registered before the image library "
        "has started");
  if (name.empty() || !create) throw platform::Exception("A plug-in object class needs a name");
  auto& list = *gPlugClasses;
  auto same = [&](const TPlugClass& c) { return c.Name == name; };
  list.erase(std::remove_if(list.begin(), list.end(), same), list.end());
  list.push_back(TPlugClass{name, std::type_index(cls), std::move(create)});
}

std::unique_ptr<TIEVPlugObject> IEVCreatePlugObject(const std::string& name) {
  if (!gPlugClasses) return nullptr;
  for (const TPlugClass& c : *gPlugClasses)
    if (c.Name == name) return c.Create();
  return nullptr;
}

std::string IEVPlugObjectClassName(const TIEVPlugObject& object) {
  if (!gPlugClasses) return {};
  const std::type_index cls(typeid(object));
  for (const TPlugClass& c : *gPlugClasses)
    if (c.Class == cls) return c.Name;
  return {};
}

int IEVPlugObjectClassCount() {
  return gPlugClasses ? static_cast<int>(gPlugClasses->size()) : 0;
}

// ---- The view's side ----

int TImagingVect::FindObjectAtScreen(int x, int y, double& distance) {
  return FindObjectAt(ScreenToBitmapX(x), ScreenToBitmapY(y), false, distance);
}

TIEVPlugObject* TImagingVect::PlugObjectOf(int hobj) {
  if (hobj < 0) return nullptr;
  TIEVRecord* rec = GetObjectRecord(hobj);
  return rec && rec->Kind == vkCustom ? rec->CustomObject.get() : nullptr;
}

TIEVPlugObject* TImagingVect::PlugObjectAtScreen(int x, int y) {
  double d;
  const int h = FindObjectAtScreen(x, y, d);
  return h >= 0 && d == 0 ? PlugObjectOf(h) : nullptr;
}

// The plug-in object under the mouse hears the mouse come, move and go.
void TImagingVect::HoverPlugObjects(uint16_t shift, int x, int y) {
  double d;
  int g = FindObjectAtScreen(x, y, d);
  if (g < 0 || d != 0) g = -1;
  if (g != hoverPlug_) {
    TIEVPlugObject* before = PlugObjectOf(hoverPlug_);
    TIEVPlugObject* now = PlugObjectOf(g);
    if (before) before->MouseLeave();
    if (now && now != before) now->MouseEnter();
  }
  hoverPlug_ = g;
  if (TIEVPlugObject* p = PlugObjectOf(g)) p->MouseMove(shift, x, y);
}

// The vector unit's step writes the globals above.
IE_STARTUP_STATE();

}  // namespace imaging
