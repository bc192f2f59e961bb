// A file's bytes for a test, read in one piece: the tests' own code is built
// without optimisation, in which a byte-by-byte read costs seconds for the
// larger files (reference frames of some 20 MB).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace platform::testing {

// Empty when the file cannot be opened.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(f.gcount()));
  return bytes;
}

}  // namespace platform::testing
