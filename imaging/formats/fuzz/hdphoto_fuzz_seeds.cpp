// Seeds of the HD Photo answer target: well-formed helper answers of every
// layout, with and without their rows.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/formats/iehdphoto_p.h"

using namespace imaging::hdp;

// Writes twelve files, answer0 to answer11, into the directory named by the first argument, which
// must exist already since nothing here creates it. Even numbers hold the header alone, odd ones
// the header with its rows.
int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  int n = 0;
  for (uint32_t layout : {hdpBGR24, hdpGrey8, hdpRGB48, hdpGrey16, hdpBW1, hdpCMYK32}) {
    for (bool rows : {false, true}) {
      const uint32_t w = 5, h = 3;
      std::vector<uint8_t> out(kHdpHeaderSize);
      std::memcpy(out.data(), kHdpMagic, 4);
      const uint32_t fields[] = {layout, w, h, 96, 96, w, h};
      // Seven 32-bit fields follow the four magic bytes, so they fill bytes 4 to 31 of the header.
      for (int i = 0; i < 7; ++i) HdpPut32(out.data() + 4 + 4 * i, fields[i]);
      if (rows)
        for (uint32_t i = 0; i < h * HdpRowBytes(layout, w); ++i)
          out.push_back(static_cast<uint8_t>(i * 37));
      std::ofstream(dir + "/answer" + std::to_string(n++), std::ios::binary)
          .write(reinterpret_cast<const char*>(out.data()),
                 static_cast<std::streamsize>(out.size()));
    }
  }
  return 0;
}
