// The layers and selection streams of an image view over any bytes: a
// stream that is refused or raises leaves the layers and the selection as
// they were; one that is taken is written again and read back whole.
#include <cstdlib>
#include <exception>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/fuzz/views_fuzz_common.h"
#include "imaging/views/imagingview.h"
#include "platform/Classes.h"

namespace {

struct Snapshot {
  int layers, width, height, points;
  bool selected;
  explicit Snapshot(imaging::TImagingView& v)
      : layers(v.GetLayerCount()),
        width(v.GetIEBitmap()->Width()),
        height(v.GetIEBitmap()->Height()),
        points(v.GetSelectionPointCount()),
        selected(v.Selected()) {}
  bool operator==(const Snapshot&) const = default;
};

void Prepare(imaging::TImagingView& view) {
  view.GetIEBitmap()->Allocate(16, 12, imaging::ie24RGB);
  view.Update();
  view.AddLayer();
  view.SetSelectionBase(imaging::iesbBitmap);
  view.SelectRect(2, 2, 9, 7);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  viewsfuzz::StartApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool layers = data[0] & 1;
  const int mode = (data[0] >> 1) % 3;
  platform::TMemoryStream s;
  s.Write(data + 1, static_cast<int64_t>(size - 1));
  s.SetPosition(0);
  imaging::TImagingView view;
  Prepare(view);
  const Snapshot before(view);
  bool taken = false;
  try {
    taken = layers ? view.LoadLayersFromStream(s) : view.LoadSelectionFromStream(s, mode);
  } catch (const std::exception&) {
    taken = false;
  }
  if (!taken) {
    if (!(Snapshot(view) == before)) __builtin_trap();
    return 0;
  }
  // What was taken is written again and read back into the same shape.
  platform::TMemoryStream again;
  if (layers)
    view.SaveLayersToStream(again, -2);
  else
    view.SaveSelectionToStream(again);
  const Snapshot after(view);
  imaging::TImagingView back;
  Prepare(back);
  again.SetPosition(0);
  const bool read =
      layers ? back.LoadLayersFromStream(again) : back.LoadSelectionFromStream(again, mode);
  if (!read) __builtin_trap();
  if (layers && back.GetLayerCount() != after.layers) __builtin_trap();
  if (!layers && back.GetSelectionPointCount() != after.points) __builtin_trap();
  return 0;
}
