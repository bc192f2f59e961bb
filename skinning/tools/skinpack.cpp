// skinpack: packs a skin definition and its bitmaps into a skin archive, or
// turns archives into a C++ source that holds them.
//
//   skinpack OUT.skn FOLDER         the folder's .ini, then its .bmp files by name
//   skinpack OUT.skn FILE.ini FILE...
//   skinpack --embed OUT.cpp NAME=ARCHIVE...
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "skinning/tools/SkinPack.h"

namespace fs = std::filesystem;
using skinning::pack::Bytes;

namespace {

// Reads the whole file unchanged in binary mode; a file that cannot be opened throws, which main
// turns into exit code 1.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // A failed open shows up here as well, since the stream stays in its failed state.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

int Pack(const std::string& out, std::vector<fs::path> inputs) {
  if (inputs.size() == 1 && fs::is_directory(inputs[0])) {
    const fs::path folder = inputs[0];
    inputs.clear();
    // Takes each regular file directly in the folder, whatever its extension, and does not go into
    // subfolders.
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    // Directory order is unspecified; sorting makes the archive repeatable, and the stable
    // partition below keeps this order within each group.
    std::sort(inputs.begin(), inputs.end());
  }
  // The definition goes first.
  std::stable_partition(inputs.begin(), inputs.end(),
                        [](const fs::path& p) { return p.extension() == ".ini"; });
  std::vector<skinning::pack::Member> members;
  // Only the file name is stored, so the folder an input came from is lost.
  for (const fs::path& p : inputs) members.push_back({p.filename().string(), ReadFile(p)});
  const Bytes archive = skinning::pack::PackArchive(skinning::pack::BuildContainer(members));
  WriteFile(out, std::string(archive.begin(), archive.end()));
  return 0;
}

// Collects the arrays in text and their rows in table, and writes once at the end, so a bad pair
// or unreadable archive leaves OUT.cpp untouched.
int Embed(const std::string& out, const std::vector<std::string>& pairs) {
  std::string text =
      "// Made by skinpack from the skins drawn by skinart; not edited by hand.\n"
      "#include \"skinning/skins/BuiltinSkins.h\"\n\nnamespace skinning {\nnamespace {\n";
  std::string table;
  int index = 0;
  for (const std::string& pair : pairs) {
    // The first equals sign splits the pair: a=b=c gives the name a and the path b=c.
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) throw std::runtime_error("expected NAME=ARCHIVE: " + pair);
    const Bytes data = ReadFile(pair.substr(eq + 1));
    // Numbered identifiers let a skin's name hold characters that C++ identifiers cannot.
    const std::string id = "kSkin" + std::to_string(index++);
    text += "const unsigned char " + id + "[] = {";
    for (size_t i = 0; i < data.size(); ++i) {
      if (i % 20 == 0) text += "\n   ";
      text += " " + std::to_string(data[i]) + ",";
    }
    text += "\n};\n";
    table += "      {\"" + pair.substr(0, eq) + "\", " + id + ", sizeof " + id + "},\n";
  }
  // Rows keep the order of the arguments, which sets each skin's index in BuiltinSkins().
  text +=
      "}  // namespace\n\nconst std::vector<TBuiltinSkin>& BuiltinSkins() {\n"
      "  static const std::vector<TBuiltinSkin> skins = {\n" +
      table + "  };\n  return skins;\n}\n\n}  // namespace skinning\n";
  WriteFile(out, text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    // Tested before Pack, whose condition of two arguments would also accept --embed and take it
    // for the output name.
    if (args.size() >= 2 && args[0] == "--embed")
      return Embed(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    if (args.size() >= 2) return Pack(args[0], std::vector<fs::path>(args.begin() + 1, args.end()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skinpack: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: skinpack OUT.skn FOLDER | OUT.skn FILE.ini FILE...\n"
               "       skinpack --embed OUT.cpp NAME=ARCHIVE...\n");
  return 2;
}
