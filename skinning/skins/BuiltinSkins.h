// The skins that come with the program: Flat, Dark, Light and Shaped, each a
// skin archive made at build time from our own drawings.
#pragma once

#include <cstddef>
#include <vector>

namespace skinning {

class TSkinStore;

struct TBuiltinSkin {
  const char* Name;
  const unsigned char* Data;
  size_t Size;
};

const std::vector<TBuiltinSkin>& BuiltinSkins();
// Adds one store item per built-in skin, named as the skin, in order.
void AddBuiltinSkins(TSkinStore& store);

}  // namespace skinning
