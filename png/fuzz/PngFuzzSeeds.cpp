// Writes the fuzzer's seed corpus: small pictures of every colour type, bit
// depth and interlace, made by our own encoder, and headers their image data
// cannot fill, into the folder given.
#include <cstdio>
#include <random>
#include <string>

#include <zlib.h>

#include "platform/Classes.h"
#include "png/PngPicture.h"

// Writes 32 PNG files, seed0 to seed31, into the folder named on the command line. The first 30 go
// through TPNGPicture with random pixels, one for each of 15 formats with and without interlace,
// and cycle through the row filters. The last two are assembled by hand, because they pair a valid
// header with too little image data and must be refused on load. The counter n runs through both
// parts and names the files.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const int formats[][2] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                            {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  // The fixed seed makes each run write the same pictures.
  std::mt19937 rng(1);
  int n = 0;
  for (auto& f : formats)
    for (png::TInterlace il : {png::ilNone, png::ilAdam7}) {
      png::TPNGPicture pic;
      auto header = std::make_unique<png::TChunkIHDR>(&pic);
      png::TChunkIHDR* h = header.get();
      h->Width = 5 + rng() % 7, h->Height = 3 + rng() % 5;
      h->ColorType = uint8_t(f[0]), h->BitDepth = uint8_t(f[1]);
      h->PrepareImage();
      pic.Chunks().Add(std::move(header));
      for (int y = 0; y < int(h->Height); y++)
        for (int i = 0; i < h->RowStride(); i++) h->PixelRow(y)[i] = uint8_t(rng());
      for (auto& a : h->AlphaPlane()) a = uint8_t(rng());
      if (f[0] == 3) {
        // Random pixels can hold any index, so the table covers them all: 2-bit pictures are
        // stored 4 bits wide and get 16 entries.
        std::vector<platform::TPaletteEntry> pal(size_t(1) << h->BitsPerPixel());
        for (auto& e : pal) e = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
        pic.SetPalette(pal);
        pic.Chunks().Add(std::make_unique<png::TChunkPLTE>(&pic));
        auto trns = std::make_unique<png::TChunktRNS>(&pic);
        // The constructor set all alphas to 255; a size of zero would keep the chunk out of the
        // file.
        trns->SetDataSize(2);
        pic.Chunks().Add(std::move(trns));
      }
      auto text = std::make_unique<png::TChunkzTXt>(&pic);
      text->Keyword = "Comment", text->Text = "seed";
      pic.Chunks().Add(std::move(text));
      pic.Chunks().Add(std::make_unique<png::TChunkIDAT>(&pic));
      pic.Chunks().Add(std::make_unique<png::TChunkIEND>(&pic));
      pic.SetInterlacing(il);
      // Because 5 is odd and an even n means no interlace, each filter bit meets both interlace
      // kinds within ten files.
      pic.SetRowFilters(png::TFilters(1u << (n % 5)) | png::FilterBit(png::flPaeth));
      platform::TFileStream out(std::string(argv[1]) + "/seed" + std::to_string(n++) + ".png",
                                platform::fmCreate);
      pic.SaveToStream(out);
    }
  // Headers asking for far more picture than their image data can fill:
  // under a hundred bytes, and with the rest of a kilobyte in another chunk.
  const auto be32 = [](uint32_t v) {
    std::string b;
    for (int shift : {24, 16, 8, 0}) b += char(v >> shift & 0xFF);
    return b;
  };
  const auto chunk = [&](std::string& file, const char* type, const std::string& data) {
    const std::string body = type + data;
    file +=
        be32(uint32_t(data.size())) + body +
        be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
  };
  for (int padded : {0, 1}) {
    // The 540 square needs 540 * 540 * 3 + 540 = 875340 raw bytes, so at least 848 bytes of image
    // data. The text chunk alone is longer than that, the IDAT chunk is far shorter.
    const uint32_t side = padded ? 540 : 32768;
    std::string header = be32(side) + be32(side);
    header += std::string("\x08\x02\0\0\0", 5);  // RGB, 8 bits, not interlaced
    std::string file = "\x89PNG\r\n\x1A\n";
    chunk(file, "IHDR", header);
    if (padded) {
      std::string text = "Comment";
      text += '\0';
      for (int i = 0; i < 850; i++) text += char('a' + rng() % 26);
      chunk(file, "tEXt", text);
    }
    uint8_t packed[64];
    uLongf packedSize = sizeof packed;
    const std::string rows(16, '\0');
    compress(packed, &packedSize, reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size()));
    chunk(file, "IDAT", std::string(reinterpret_cast<const char*>(packed), packedSize));
    chunk(file, "IEND", "");
    platform::TFileStream out(std::string(argv[1]) + "/seed" + std::to_string(n++) + ".png",
                              platform::fmCreate);
    out.WriteBuffer(file.data(), int64_t(file.size()));
  }
  return 0;
}
