// Fuzz target of the INI text model that the settings store, the INI files
// and the language files read: any text parses; writing it out and reading
// that again changes nothing; a value written is read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/IniFiles_p.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::ini::Document doc;
  doc.Parse(std::string(reinterpret_cast<const char*>(data), size));
  const std::string once = doc.Serialize();
  platform::ini::Document again;
  again.Parse(once);
  if (again.Serialize() != once) std::abort();
  for (const std::string& section : doc.SectionNames())
    for (const auto& [key, value] : doc.Entries(section)) {
      std::string read;
      if (!again.Read(section, key, read)) std::abort();
    }
  doc.Write("Settings", "Skin", "3");
  std::string skin;
  if (!doc.Read("Settings", "Skin", skin) || skin != "3") std::abort();
  doc.DeleteKey("Settings", "Skin");
  doc.EraseSection("Settings");
  if (doc.FindSection("Settings") >= 0) std::abort();
  return 0;
}
