// The writing side of skin archives, used by the skinpack tool and by tests:
// an encoder whose output the archive decoder reads, and the container.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace skinning::pack {

using Bytes = std::vector<uint8_t>;

struct EncodeOptions {
  bool matches = true;   // false writes literals only
  int chainLimit = 256;  // match candidates tried per position
};

// The bit stream for Data (without the length header).
Bytes LZHEncode(const Bytes& data, const EncodeOptions& options = {});

struct Member {
  std::string name;
  Bytes data;
};

// The unpacked container: format code, names text, sizes, then the members.
// Codes other than 70000 get the skipped block their code asks for (zeros).
Bytes BuildContainer(const std::vector<Member>& members, int32_t formatCode = 70000);

// A whole archive: 32-bit unpacked length, then the encoded container.
Bytes PackArchive(const Bytes& container, const EncodeOptions& options = {});

}  // namespace skinning::pack
