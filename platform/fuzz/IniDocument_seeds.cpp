// Writes the INI fuzz target's own seeds into the folder given: a settings
// store as the registry writes it. Real INI files of other programs and our
// language files are added by scripts/fuzz.sh.
#include <cstdio>
#include <string>

#include "platform/IniFiles_p.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  platform::ini::Document doc;
  doc.Parse("; settings\r\n\r\n[Software\\Varnex\\Quiltor Pro 8]\r\nSkin=2\r\n");
  doc.Write("Software\\Varnex\\Quiltor Pro 8", "Language", "Deutsch");
  doc.Write("Software\\Varnex\\Quiltor Pro 8", "Starts", "12");
  doc.Write("Software\\Varnex\\Quiltor Pro 8\\Libraries", "Last", "/home/a b/tiles.lst");
  doc.Write("Empty", "", "");
  if (FILE* f = std::fopen((std::string(argv[1]) + "/store.ini").c_str(), "wb")) {
    const std::string text = doc.Serialize();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return 0;
}
