// Seeds of the vector stream target: an "IEV" block with a shared picture
// and objects of several kinds, and the same objects behind a layers stream,
// each behind the byte that picks the reader; blocks of more objects than
// the target's budget, as the view writes them and packed tighter; records
// that go on as a gigabyte of deflated zeros; and a megabyte of alike boxes
// packed at the tightest level, a gigabyte of records.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/fuzz/views_fuzz_common.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/tests/DeflatedZeros.h"
#include "imaging/views/tests/ManyObjects.h"
#include "platform/Classes.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  viewsfuzz::StartApplication(&argc, &argv);
  using namespace imaging;
  TImagingVect view;
  view.GetIEBitmap()->Allocate(16, 12, ie24RGB);
  view.Update();
  TIEBitmap pic(5, 4, ie24RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) pic.SetPixel24(x, y, TRGB{uint8_t(x * 50), uint8_t(y * 60), 9});
  for (TIEVKind k : {vkLine, vkBox, vkEllipse, vkArc, vkBitmap, vkBitmap, vkText, vkRuler, vkAngle,
                     vkMemo, vkLabelLine}) {
    TIEVRecord r;
    r.Kind = k;
    r.X2 = 10;
    r.Y2 = 8;
    r.Name = "n";
    r.Text = "ab";
    r.Font = MakeVectFont("Arial", 11);
    if (k == vkMemo) {
      r.CharFormatIndexes = {0, 0};
      r.CharFormats.resize(1);
    }
    const int h = view.AddObject(r);
    if (k == vkBitmap) view.SetObjectBitmap(h, &pic);
  }
  const int poly = view.AddNewObject(vkPolyline, platform::TRect{0, 0, 0, 0});
  for (auto [x, y] : {std::pair{1, 1}, {9, 2}, {4, 7}}) view.AddPolylinePoint(poly, x, y);
  platform::TMemoryStream objects;
  view.SaveObjectsToStream(objects);
  viewsfuzz::WriteSeed(argv[1], "objects", 0, objects);
  platform::TMemoryStream all;
  view.SaveAllToStream(all);
  viewsfuzz::WriteSeed(argv[1], "layers-and-objects", 1, all);
  // Objects beyond the target's budget: alike boxes, which the view writes
  // stored, and the same boxes packed tightly, as the view does not write
  // them within that budget and a reader refuses them.
  {
    TImagingVect boxes;
    for (int i = 0; i < 1000; ++i) {
      TIEVRecord r;
      r.Kind = vkBox;
      r.X1 = i % 60;
      r.X2 = r.X1 + 4;
      boxes.AddObject(r);
    }
    platform::TMemoryStream stored;
    boxes.SaveObjectsToStream(stored);
    viewsfuzz::WriteSeed(argv[1], "many-objects", 0, stored);
    const int64_t budget = IEMaxReadObjectBytes;
    IEMaxReadObjectBytes = int64_t(1) << 30;
    platform::TMemoryStream packed;
    boxes.SaveObjectsToStream(packed);
    IEMaxReadObjectBytes = budget;
    viewsfuzz::WriteSeed(argv[1], "many-objects-packed", 0, packed);
  }
  // The same two with records that go on as a gigabyte of deflated zeros.
  const std::string zeros = crafted::ObjectsOverZeros();
  platform::TMemoryStream bomb;
  bomb.WriteBuffer(zeros.data(), static_cast<int64_t>(zeros.size()));
  viewsfuzz::WriteSeed(argv[1], "objects-over-zeros", 0, bomb);
  int32_t offset;
  std::memcpy(&offset, all.Memory(), 4);
  all.SetSize(offset);
  all.SetPosition(offset);
  all.WriteBuffer(zeros.data(), static_cast<int64_t>(zeros.size()));
  viewsfuzz::WriteSeed(argv[1], "layers-and-objects-over-zeros", 1, all);
  const std::string boxes = crafted::ObjectsPackedTightly(viewtest::OneBoxRecord(), 1 << 20);
  platform::TMemoryStream tight;
  tight.WriteBuffer(boxes.data(), static_cast<int64_t>(boxes.size()));
  viewsfuzz::WriteSeed(argv[1], "boxes-packed-tightly", 0, tight);
  return 0;
}
