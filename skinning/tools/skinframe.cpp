// skinframe: tells how much room the frame of one of the program's own
// skins takes round a window's client area, so scripts that drive the
// program from outside can find its controls in a skinned window.
//
//   skinframe INDEX      prints LEFT TOP RIGHT BOTTOM (TOP: caption and border)
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/Forms.h"
#include "skinning/SkinData.h"
#include "skinning/SkinForm.h"
#include "skinning/SkinStore.h"
#include "skinning/skins/BuiltinSkins.h"

int main(int argc, char** argv) {
  const int count = static_cast<int>(skinning::BuiltinSkins().size());
  char* end = nullptr;
  const long index = argc == 2 ? std::strtol(argv[1], &end, 10) : -1;
  if (argc != 2 || *end != '\0' || index < 0 || index >= count) {
    std::fprintf(stderr, "usage: skinframe INDEX (0 to %d)\n", count - 1);
    return 2;
  }
  try {
    platform::EnsureWidgetApplication();
    skinning::TSkinStore store;
    skinning::AddBuiltinSkins(store);
    skinning::TSkinData data;
    data.LoadSkinFromStore(store, static_cast<int>(index));
    if (data.SkinEmpty()) {
      std::fprintf(stderr, "skinframe: skin %ld did not load\n", index);
      return 1;
    }
    const QMargins m = skinning::SkinFrameBorders(data.Skin());
    std::printf("%d %d %d %d\n", m.left(), m.top(), m.right(), m.bottom());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skinframe: %s\n", e.what());
    return 1;
  }
  return 0;
}
