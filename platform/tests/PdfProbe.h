// What a test needs to know of a PDF the printer wrote: its pages and their
// sizes in points, read from the page objects' media boxes.
#pragma once

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace platform::testing {

struct PdfPageSize {
  double Width = 0, Height = 0;
};

inline std::vector<PdfPageSize> PdfPages(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string pdf = text.str();
  std::vector<PdfPageSize> pages;
  // A page object is "/Type /Page" not followed by "s"; its media box comes
  // within the same object.
  static const std::regex page(
      R"(/Type\s*/Page(?!s)[\s\S]*?/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\])");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), page); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    pages.push_back({std::stod(m[3]) - std::stod(m[1]), std::stod(m[4]) - std::stod(m[2])});
  }
  return pages;
}

}  // namespace platform::testing
