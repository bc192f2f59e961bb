// The real metafiles that other programs made (scripts/make-metafiles.sh,
// run by scripts/fetch-test-material.sh into the test-material cache): the
// plotting program's charts, the vector editor's drawings and the office
// suite's charts and pages. What the players' bounds are tested and
// measured against besides the crafted files. Free of GoogleTest, for the
// benchmark too.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/tests/TestMaterial.h"

namespace platform::testing {

// The folders of the cache, one for each program that made them.
inline const std::vector<std::string>& MetafileMakers() {
  static const std::vector<std::string> makers = {"metafiles-gnuplot", "metafiles-inkscape",
                                                  "metafiles-libreoffice"};
  return makers;
}

// The folders of the charts of dense data (thousands of samples of noise
// and of random walks, in every style the plotting program and the office
// suite draw).
inline const std::vector<std::string>& DenseMetafileMakers() {
  static const std::vector<std::string> makers = {"metafiles-gnuplot-dense",
                                                  "metafiles-libreoffice-dense"};
  return makers;
}

// Every metafile made into the folders of Makers, sorted by path; the
// folders missing from the cache go to Missing.
inline std::vector<std::string> MetafileCorpus(
    std::vector<std::string>& missing, const std::vector<std::string>& makers = MetafileMakers()) {
  std::vector<std::string> files;
  for (const std::string& maker : makers) {
    const std::string dir = MaterialDir(maker, "");
    if (dir.empty()) {
      missing.push_back(maker);
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".emf" || ext == ".wmf"))
        files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace platform::testing
