// Writes the seeds of the annotation block target: blocks made here with a
// mark of each kind (lines, texts, a picture, a mark without data), and one
// whose named blocks carry the four reserved bytes of the older layout.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/iemetadata.h"

using namespace imaging;

namespace {

void Save(const std::string& name, const std::vector<uint8_t>& bytes) {
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

void SetType(TIEImagingObject& o, int32_t type) {
  for (int k = 0; k < 4; ++k) o.Attributes[k] = static_cast<uint8_t>(uint32_t(type) >> (8 * k));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  TIEImagingAnnot all;
  for (int32_t type : {3, 4}) {
    TIEImagingObject& line = all.Add();
    SetType(line, type);
    line.Points = {{1, 2}, {-30, 40}, {500, 600}};
  }
  for (int32_t type = 7; type <= 10; ++type) {
    TIEImagingObject& text = all.Add();
    SetType(text, type);
    text.SetFontHeight(-40);
    text.Text = "text " + std::to_string(type);
  }
  TIEImagingObject& image = all.Add();
  SetType(image, 1);
  image.Image = std::make_unique<TIEBitmap>(6, 4, ie24RGB);
  image.Image->Fill(0x336699);
  TIEImagingObject& grey = all.Add();
  SetType(grey, 1);
  grey.Image = std::make_unique<TIEBitmap>(9, 3, ie1g);
  SetType(all.Add(), 12);
  const std::vector<uint8_t> block = all.SaveToBuffer();
  Save(dir + "/all", block);

  // The same block with an integer-size word of 0: each named block's
  // length is followed by four reserved bytes.
  std::vector<uint8_t> wide(block.begin(), block.begin() + 8);
  wide[4] = 0;
  for (size_t p = 8; p + 8 <= block.size();) {
    const uint32_t type = block[p] | block[p + 1] << 8;
    wide.insert(wide.end(), block.begin() + p, block.begin() + p + 8);
    p += 8;
    if (type == 5) {
      wide.insert(wide.end(), block.begin() + p, block.begin() + p + 164);
      p += 164;
      continue;
    }
    const uint32_t length =
        block[p + 8] | block[p + 9] << 8 | block[p + 10] << 16 | uint32_t(block[p + 11]) << 24;
    wide.insert(wide.end(), block.begin() + p, block.begin() + p + 12);
    wide.insert(wide.end(), 4, 0);
    wide.insert(wide.end(), block.begin() + p + 12, block.begin() + p + 12 + length);
    p += 12 + length;
  }
  Save(dir + "/wide", wide);
  return 0;
}
