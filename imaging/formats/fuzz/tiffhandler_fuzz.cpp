// The TIFF directory editor over any bytes: loaded, changed, written back,
// and what it wrote loaded again.
#include "fuzz_common.h"
#include "imaging/formats/tiffilt_Handler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcommon::Limit();
  platform::TMemoryStream in;
  in.Write(data, static_cast<int64_t>(size));
  imaging::TIETIFFHandler h;
  if (!h.LoadFromStream(in)) return 0;
  if (h.GetPagesCount() > 0) {
    imaging::TIETIFFPage& page = h.Page(0);
    h.SetTag(page, 305, std::string("fuzz"), 2);
    h.SetTag(page, 282, 72.5, 5);
    h.GetIntegerByTag(page, 273, 0);
    imaging::TIETIFFHandler copy;
    platform::TMemoryStream again;
    h.WriteStream(again, 0);
    again.SetPosition(0);
    if (copy.LoadFromStream(again) && copy.GetPagesCount() > 0)
      copy.CopyTag(0, copy.FindTag(0, 305), 0, h);
  }
  platform::TMemoryStream out;
  h.WriteStream(out, -1);
  imaging::TIETIFFHandler back;
  out.SetPosition(0);
  // What the editor writes, it reads.
  if (!back.LoadFromStream(out) || back.GetPagesCount() != h.GetPagesCount()) __builtin_trap();
  return 0;
}
