// skinart NAME FOLDER: draws one of our skins (its definition and bitmaps).
#include <cstdio>
#include <filesystem>

#include "platform/SysUtils.h"
#include "skinning/tools/SkinArt.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: skinart NAME FOLDER\n");
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[2]);
    if (!skinning::art::WriteSkin(argv[1], argv[2])) {
      std::fprintf(stderr, "skinart: no skin called %s\n", argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skinart: %s\n", e.what());
    return 1;
  }
  return 0;
}
