// Writes the skin archive fuzz target's seeds into the folder given: the
// skins the program ships, as archives.
#include <cstdio>
#include <string>

#include "skinning/skins/BuiltinSkins.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (const skinning::TBuiltinSkin& skin : skinning::BuiltinSkins()) {
    FILE* f = std::fopen((std::string(argv[1]) + "/" + skin.Name + ".skn").c_str(), "wb");
    if (!f) return 1;
    std::fwrite(skin.Data, 1, skin.Size, f);
    std::fclose(f);
  }
  return 0;
}
