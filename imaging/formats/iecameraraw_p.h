// What the camera raw reader's files share: the file's bytes, held in
// memory once, for the raw library and for the metadata steps alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Classes.h"

namespace imaging {

// The bytes from a stream's position to its end: those of a memory stream
// where they lie, since they are only read, else a copy.
struct RawFileBytes {
  std::unique_ptr<uint8_t[]> copy;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
};

// Fills Data; false when the stream is empty from there, longer than the
// library can take, or reads short. The position is left where it was.
bool ReadRawFileBytes(platform::TStream& stream, RawFileBytes& data);

}  // namespace imaging
