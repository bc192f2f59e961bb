// The program's strings (UTF-8) as Qt's.
#pragma once

#include <QString>
#include <string>

namespace mosaic {

inline QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace mosaic
