// The vector-object stream and the layers-and-objects stream over any
// bytes: a stream that is refused or raises leaves the objects and the
// layers as they were; one that is taken is drawn, written again and reads
// back to the same bytes.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/fuzz/views_fuzz_common.h"
#include "imaging/views/imagingvect.h"
#include "platform/Classes.h"

namespace {

void Prepare(imaging::TImagingVect& view) {
  view.GetIEBitmap()->Allocate(16, 12, imaging::ie24RGB);
  view.Update();
  imaging::TIEVRecord r;
  r.Kind = imaging::vkBox;
  r.X1 = 17;
  view.AddObject(r);
}

std::string Saved(imaging::TImagingVect& view) {
  platform::TMemoryStream s;
  view.SaveObjectsToStream(s);
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// The first text a process draws loads the font configuration, which under
// the sanitizer on a busy machine takes longer than an input may: done once
// here, where it is the process's and no input's.
void LoadFonts() {
  imaging::TImagingVect view;
  imaging::TIEVRecord r;
  r.Kind = imaging::vkText;
  r.Text = "a";
  view.AddObject(r);
  imaging::TIEBitmap picture(8, 8, imaging::ie24RGB);
  view.DrawObjectsOnBitmap(&picture);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  viewsfuzz::StartApplication(argc, argv);
  LoadFonts();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool all = data[0] & 1;
  platform::TMemoryStream s;
  s.Write(data + 1, static_cast<int64_t>(size - 1));
  s.SetPosition(0);
  imaging::TImagingVect view;
  Prepare(view);
  bool taken = false;
  try {
    taken = all ? view.LoadAllFromStream(s) : view.LoadObjectsFromStream(s);
  } catch (const std::exception&) {
    taken = false;
  }
  if (!taken) {
    if (view.ObjectsCount() != 1 || view.GetObjectRecord(0)->X1 != 17) __builtin_trap();
    if (view.GetLayerCount() != 1 || view.GetIEBitmap()->Width() != 16) __builtin_trap();
    return 0;
  }
  imaging::TIEBitmap picture(64, 48, imaging::ie24RGB);
  view.DrawObjectsOnBitmap(&picture);
  const std::string once = Saved(view);
  imaging::TImagingVect back;
  platform::TMemoryStream again;
  again.WriteBuffer(once.data(), static_cast<int64_t>(once.size()));
  again.SetPosition(0);
  if (!back.LoadObjectsFromStream(again)) __builtin_trap();
  if (back.ObjectsCount() != view.ObjectsCount() || Saved(back) != once) __builtin_trap();
  return 0;
}
