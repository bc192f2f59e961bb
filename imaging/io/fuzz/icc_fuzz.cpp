// Colour profiles over any bytes, as readers meet them embedded in pictures:
// the walk of their texts, Little CMS opening them within their allocation
// budget, and the transforms a conversion makes from them and to them, which
// read their curves and tables. A text longer than the walk allows is a
// finding; the fuzzing script's allocation limit catches a table allocated
// past the budget.
#include <cstdint>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/ieicc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace imaging;
  TIEICC icc;
  icc.LoadFromBuffer(data, static_cast<int64_t>(size));
  // Under 1,000 characters, of at most four bytes each.
  if (icc.Description().size() >= 4000 || icc.Copyright().size() >= 4000) __builtin_trap();
  TIEICC copy;
  copy.Assign(&icc);
  if (copy.Description() != icc.Description() || copy.Raw() != icc.Raw()) __builtin_trap();
  if (!icc.IsValid()) return 0;
  TIEICC srgb;
  srgb.LoadStandardRGB();
  // One conversion each way, from the first pixel format that fits the
  // profile: making a transform samples its whole table, which is what a
  // picture's conversion costs once.
  bool from = false, to = false;
  for (TIEPixelFormat f : {ie24RGB, ie8g, ieCMYK, ieCIELab, ieRGB48}) {
    if (!from) {
      TIEBitmap b(3, 2, f);
      for (int y = 0; y < 2; ++y)
        for (int i = 0; i < b.RowLen(); ++i)
          b.GetScanline(y)[i] = static_cast<uint8_t>(i * 53 + y * 97);
      from = icc.ConvertBitmap(b, ie24RGB, srgb);
    }
    if (!to) {
      TIEBitmap b(3, 2, ie24RGB);
      to = srgb.ConvertBitmap(b, f, icc);
    }
  }
  return 0;
}
