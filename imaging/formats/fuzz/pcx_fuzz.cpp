// PCX pictures, and the same bytes as a DCX page file.
#include "fuzz_common.h"
#include "imaging/formats/pcxfilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcommon::RunReader(data, size, [](auto& s, auto& b, auto& p, auto& progress) {
    imaging::ReadPcxStream(s, &b, p, s.Size(), progress, false);
  });
  fuzzcommon::RunReader(data, size, [](auto& s, auto& b, auto& p, auto& progress) {
    p.DcxImageIndex = 1;
    imaging::ReadDcxStream(s, &b, p, progress, false);
  });
  return 0;
}
