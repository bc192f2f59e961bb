// The PSD reader over any bytes: the header test, the parameters alone, the
// merged picture and the layers; and the same bytes as one PackBits row.
#include "fuzz_common.h"
#include "imaging/formats/iepsd.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcommon::RunReader(data, size, [](auto& s, auto& b, auto& p, auto& progress) {
    imaging::IsPsdStream(s);
    imaging::ReadPsdStream(s, nullptr, p, progress);
    s.SetPosition(0);
    imaging::ReadPsdStream(s, &b, p, progress);
    s.SetPosition(0);
    std::vector<imaging::TPsdReadLayer> layers;
    imaging::ReadPsdStream(s, &b, p, progress, true, &layers);
  });
  uint8_t row[300];
  imaging::UnpackPsdRow(data, static_cast<int64_t>(size), row, sizeof row);
  return 0;
}
