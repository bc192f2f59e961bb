// The annotation block reader over any bytes: the marks read are built into
// a new block, which reads back into as many marks of the same types with
// the same points, texts and pictures.
#include <cstring>
#include <vector>

#include "fuzz_common.h"
#include "imaging/io/iemetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcommon::Limit();
  imaging::TIEImagingAnnot annot;
  annot.LoadFromBuffer(data, static_cast<int64_t>(size));
  const std::vector<uint8_t> again = annot.SaveToBuffer();
  if (again.empty() != (annot.Count() == 0)) __builtin_trap();
  imaging::TIEImagingAnnot back;
  back.LoadFromBuffer(again.data(), static_cast<int64_t>(again.size()));
  if (back.Count() != annot.Count()) __builtin_trap();
  for (int i = 0; i < annot.Count(); ++i) {
    imaging::TIEImagingObject &a = annot.Object(i), &b = back.Object(i);
    // The font height alone may change: it is stored at the library's scale.
    if (a.MarkType() != b.MarkType() || a.Points != b.Points ||
        (a.Image != nullptr) != (b.Image != nullptr))
      __builtin_trap();
    // A text mark keeps its text up to a zero inside it.
    if (a.Text.substr(0, std::strlen(a.Text.c_str())) != b.Text) __builtin_trap();
  }
  imaging::TIEImagingAnnot copy;
  copy.Assign(&annot);
  if (copy.SaveToBuffer() != again) __builtin_trap();
  return 0;
}
