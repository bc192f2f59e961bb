// The loopback HTTP server of the update tests, and the product-information
// pages it serves.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/tests/TestHttpServer.h"

namespace webupdate::testing {

using platform::testing::TestHttpServer;

// A product-information page with the given META values (name, value).
inline std::string InfoPage(const std::vector<std::pair<std::string, std::string>>& tags) {
  std::string page = "<HTML>\r\n<HEAD>\r\n<TITLE>Product information</TITLE>\r\n";
  for (const auto& [name, value] : tags)
    page += "<META NAME=\"" + name + "\" CONTENT=\"" + value + "\">\r\n";
  return page + "</HEAD>\r\n<BODY></BODY>\r\n</HTML>\r\n";
}

}  // namespace webupdate::testing
