// Fuzz target of the product-information page parser: any page is read into
// the page fields, whose version is compared in every version format and
// whose addresses are split as a download would split them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "webupdate/WebUpdate.h"

namespace {

// The page's lines as the transfer hands them over: ended by CR, LF or CR LF.
std::vector<std::string> Lines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\r' || data[i] == '\n') {
      if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += char(data[i]);
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static webupdate::TWebUpdate* parser = new webupdate::TWebUpdate;
  parser->InfoLines = Lines(data, size);
  parser->ParseInfo();
  for (auto format :
       {webupdate::TmxVersionFormat::vfStandard, webupdate::TmxVersionFormat::vfString,
        webupdate::TmxVersionFormat::vfNumber}) {
    (void)webupdate::VersionIsNewer("8.0.0.1", parser->PageVersion, format);
    (void)webupdate::VersionIsNewer(parser->PageVersion, "8.0", format);
  }
  std::string host, object;
  parser->SplitURL(parser->PageDownload, host, object);
  parser->SplitURL(parser->PageRedirection, host, object);
  return 0;
}
