// Format detection by content over any bytes, at the start and inside a
// larger stream.
#include "fuzz_common.h"
#include "imaging/io/imagingio_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (imaging::InitializeImageIO(), true);
  (void)started;
  fuzzcommon::Limit();
  platform::TMemoryStream s;
  s.Write(data, static_cast<int64_t>(size));
  for (int64_t at : {int64_t(0), static_cast<int64_t>(size / 2)}) {
    s.SetPosition(at);
    imaging::FindStreamFormat(s);
    if (s.Position() != at) __builtin_trap();
  }
  return 0;
}
