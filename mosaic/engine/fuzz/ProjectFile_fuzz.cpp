// Fuzz target of the project file reader: any file is read over the current
// settings or refused with one of the system's exceptions; what is read is
// written and read again to the same settings.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mosaic/engine/Projects.h"
#include "platform/Classes.h"

namespace {

void WriteBytes(const std::string& name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader takes a file name: one file of this process, rewritten per input.
  static const std::string name = "/tmp/qp-project-fuzz-" + std::to_string(::getpid()) + ".qzt";
  WriteBytes(name, data, size);
  mosaic::TSettingsSnapshot current;
  // Settings as the window's controls give them: colour slots hold colours.
  for (int slot = 1; slot <= mosaic::SnapshotSlotCount; ++slot) current[slot] = slot * 7;
  current[mosaic::ssBackColor] = current[mosaic::ssGridColor] = 1000000000;
  mosaic::TSettingsSnapshot read;
  try {
    read = mosaic::ReadProjectFile(name, current);
  } catch (const platform::Exception&) {
    return 0;
  }
  mosaic::WriteProjectFile(name, read);
  if (mosaic::ReadProjectFile(name, current).Var != read.Var) std::abort();
  return 0;
}
