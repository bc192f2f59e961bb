// Reads a copyright file in Debian's machine-readable format and writes the
// credits of the pictures a package installs.
#include "mosaic/tools/StarterContent_Credits.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace starter {

namespace {

// One field of a paragraph: the text after its name, then its continuation
// lines as they stand (each with its leading blank).
struct TField {
  std::string First;
  std::vector<std::string> More;
};

struct TParagraph {
  std::vector<std::pair<std::string, TField>> Fields;
  const TField* Find(const std::string& name) const {
    for (const auto& [n, f] : Fields)
      if (n == name) return &f;
    return nullptr;
  }
};

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::vector<TParagraph> ReadParagraphs(std::istream& in) {
  std::vector<TParagraph> all(1);
  TField* last = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Trim(line).empty()) {
      if (!all.back().Fields.empty()) all.emplace_back();
      last = nullptr;
    } else if (line[0] == ' ' || line[0] == '\t') {
      if (last) last->More.push_back(line);
    } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
      // Field names are matched without regard to case.
      all.back().Fields.push_back(
          {Lower(line.substr(0, colon)), TField{Trim(line.substr(colon + 1)), {}}});
      last = &all.back().Fields.back().second;
    }
  }
  if (all.back().Fields.empty()) all.pop_back();
  return all;
}

// The format's wildcards: "*" for any run of characters, "/" included, "?"
// for one, and a backslash before either (or itself) for the character.
bool Glob(const std::string& pattern, size_t p, const std::string& text, size_t t) {
  while (p < pattern.size()) {
    const char c = pattern[p];
    if (c == '*') {
      for (size_t k = t; k <= text.size(); ++k)
        if (Glob(pattern, p + 1, text, k)) return true;
      return false;
    }
    if (t == text.size()) return false;
    if (c == '?') {
      ++p, ++t;
      continue;
    }
    const char literal = c == '\\' && p + 1 < pattern.size() ? pattern[++p] : c;
    if (literal != text[t]) return false;
    ++p, ++t;
  }
  return t == text.size();
}

bool Glob(const std::string& pattern, const std::string& text) {
  return Glob(pattern, 0, text, 0);
}

// Patterns name files of the source tree, which the package may install in
// other folders: a pattern covers a picture when it matches the end of the
// picture's path from a folder on.
bool CoversPath(const std::string& pattern, const std::string& path) {
  for (size_t at = 0; at < path.size(); at = path.find('/', at) + 1) {
    if (Glob(pattern, path.substr(at))) return true;
    if (path.find('/', at) == std::string::npos) break;
  }
  return false;
}

// A pattern whose folder the package does not install, but whose file name
// (a name of its own, not wildcards alone) is the picture's.
bool CoversName(const std::string& pattern, const std::string& name) {
  const size_t slash = pattern.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string last = pattern.substr(slash + 1);
  if (last.find_first_not_of("*?") == std::string::npos) return false;
  return Glob(last, name);
}

std::vector<std::string> Patterns(const TField& files) {
  std::string all = files.First;
  for (const std::string& more : files.More) all += " " + more;
  std::vector<std::string> out;
  std::istringstream words(all);
  for (std::string w; words >> w;) out.push_back(w);
  return out;
}

// The paragraph that covers Path: as the format has it, the last one whose
// patterns match; by the file name alone only when none matches the path.
const TParagraph* Covering(const std::vector<TParagraph>& paragraphs, const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  const TParagraph *byPath = nullptr, *byName = nullptr;
  for (const TParagraph& p : paragraphs) {
    const TField* files = p.Find("files");
    if (!files) continue;
    for (const std::string& pattern : Patterns(*files)) {
      if (CoversPath(pattern, path)) byPath = &p;
      if (CoversName(pattern, name)) byName = &p;
    }
  }
  return byPath ? byPath : byName;
}

// The "key=value" lines of a desktop entry.
std::vector<std::pair<std::string, std::string>> ReadEntry(const std::string& file) {
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && line[0] != '#')
      out.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
  return out;
}

std::string EntryValue(const std::vector<std::pair<std::string, std::string>>& entry,
                       const std::string& key) {
  for (const auto& [k, v] : entry)
    if (k == key) return v;
  return {};
}

void WriteField(std::ostream& out, const char* name, const TField& field) {
  out << name << ": " << field.First << "\n";
  for (const std::string& more : field.More) out << more << "\n";
}

}  // namespace

bool Credits(const std::string& creditsFile, const std::string& package,
             const std::string& copyrightFile, const std::string& root,
             const std::vector<std::string>& pictures) {
  std::ifstream in(copyrightFile);
  if (!in) {
    std::fprintf(stderr, "starter: cannot read %s\n", copyrightFile.c_str());
    return false;
  }
  const std::vector<TParagraph> paragraphs = ReadParagraphs(in);
  std::ofstream out(creditsFile, std::ios::app);
  for (const std::string& picture : pictures) {
    std::string shown = picture;
    if (!root.empty() && shown.compare(0, root.size(), root) == 0) shown.erase(0, root.size());
    if (shown.empty() || shown[0] != '/') shown.insert(0, "/");
    out << "Picture: " << shown << "\nPackage: " << package << "\n";

    const auto entry = ReadEntry(picture.substr(0, picture.rfind('.')) + ".desktop");
    const std::string author = EntryValue(entry, "X-KDE-PluginInfo-Author");
    const std::string licence = EntryValue(entry, "X-KDE-PluginInfo-License");
    const std::string source = EntryValue(entry, "X-KDE-PluginInfo-Website");
    const TParagraph* covering = Covering(paragraphs, shown);
    if (!author.empty() || !licence.empty()) {
      // The picture's own description names it more closely than the
      // package's paragraph for all its files.
      if (!author.empty()) out << "Copyright: " << author << "\n";
      if (!licence.empty()) out << "License: " << licence << "\n";
      if (!source.empty()) out << "Source: " << source << "\n";
    } else if (covering) {
      if (const TField* c = covering->Find("copyright")) WriteField(out, "Copyright", *c);
      // The licence's name; its text stands in the copyright file.
      if (const TField* l = covering->Find("license")) out << "License: " << l->First << "\n";
    } else {
      out << "Comment: the package's copyright file names no author or licence for it\n";
      std::fprintf(stderr, "starter: %s names no author or licence for %s\n", copyrightFile.c_str(),
                   shown.c_str());
    }
    out << "\n";
  }
  out.flush();
  if (!out) {
    std::fprintf(stderr, "starter: cannot write %s\n", creditsFile.c_str());
    return false;
  }
  return true;
}

}  // namespace starter
