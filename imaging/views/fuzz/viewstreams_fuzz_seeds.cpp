// Seeds of the view streams target: layers streams of two layers (one
// moved, turned, half transparent, with user data) in each picture coding,
// layers streams of a picture whose rows name a large alignment,
// layers streams whose one picture is a gigabyte of deflated zeros, and
// selection streams of a rectangle and of a polygon, each behind the byte
// that picks the stream and the mode.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/fuzz/views_fuzz_common.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/tests/DeflatedZeros.h"
#include "platform/Classes.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  viewsfuzz::StartApplication(&argc, &argv);
  imaging::TImagingView view;
  imaging::TIEBitmap* b = view.GetIEBitmap();
  b->Allocate(16, 12, imaging::ie24RGB);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x)
      b->SetPixel24(x, y, imaging::TRGB{uint8_t(x * 16), uint8_t(y * 20), uint8_t(x ^ y)});
  view.Update();
  const int top = view.AddLayer();
  imaging::TIELayer* layer = view.GetLayer(top);
  layer->Bitmap->Allocate(6, 5, imaging::ie24RGB);
  layer->OffsetX = 3;
  layer->OffsetY = 2;
  layer->Transparency = 128;
  layer->SetAngle(30);
  for (auto [format, name] : {std::pair{-1, "deflated"}, {-2, "raw"}, {8, "png"}}) {
    platform::TMemoryStream s;
    view.SaveLayersToStream(s, format);
    viewsfuzz::WriteSeed(argv[1], std::string("layers-") + name, 1, s);
  }
  // One layer whose picture names a large row alignment, as another program
  // may write it: a picture one pixel wide has rows of 8 or 16 bytes, which
  // the target's view keeps in a framework bitmap with rows of 4.
  for (int align : {64, 128}) {
    imaging::TImagingView aligned;
    aligned.SetLegacyBitmap(false);
    imaging::TIEBitmap* p = aligned.GetIEBitmap();
    p->SetRowAlignment(align);
    p->Allocate(1, 4, imaging::ie24RGB);
    for (int y = 0; y < 4; ++y) p->SetPixel24(0, y, imaging::TRGB{uint8_t(y * 60), 1, 2});
    aligned.Update();
    for (auto [format, name] : {std::pair{-1, "deflated"}, {-2, "raw"}}) {
      platform::TMemoryStream s;
      aligned.SaveLayersToStream(s, format);
      viewsfuzz::WriteSeed(argv[1], "layers-aligned-" + std::to_string(align) + "-" + name, 1, s);
    }
  }
  // One layer whose deflated picture is a gigabyte of zeros, bare and
  // behind a small picture's raw header.
  imaging::TIEBitmap small(4, 4, imaging::ie24RGB);
  platform::TMemoryStream raw;
  small.SaveRawToStream(nullptr, &raw);
  const std::string header(reinterpret_cast<const char*>(raw.Memory()),
                           static_cast<size_t>(raw.Size()));
  for (auto [lead, name] : {std::pair{std::string(), "layers-over-zeros"},
                            {header, "layers-over-zeros-behind-a-picture"}}) {
    const std::string bytes = imaging::crafted::LayersOverZeros(lead);
    platform::TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    viewsfuzz::WriteSeed(argv[1], name, 1, s);
  }
  view.SetSelectionBase(imaging::iesbBitmap);
  view.SelectRect(2, 2, 9, 7);
  platform::TMemoryStream rect;
  view.SaveSelectionToStream(rect);
  viewsfuzz::WriteSeed(argv[1], "selection-rect", 0, rect);
  viewsfuzz::WriteSeed(argv[1], "selection-rect-mode2", 4, rect);
  view.Deselect();
  for (auto [x, y] : {std::pair{1, 1}, {12, 2}, {8, 10}, {2, 8}}) view.AddSelectionPoint(x, y);
  view.EndPolygonSelection(false, false);
  platform::TMemoryStream poly;
  view.SaveSelectionToStream(poly);
  viewsfuzz::WriteSeed(argv[1], "selection-polygon", 2, poly);
  return 0;
}
