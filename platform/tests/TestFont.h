// The family tests draw text in where they look at its pixels: one the
// set-up installs (fonts-dejavu-core), so that what they read of the text
// holds whatever family the machine maps the program's own fonts to.
#pragma once

#include <QFont>
#include <QWidget>

namespace platform::testing {

inline constexpr const char* kTestFontFamily = "DejaVu Sans";

// Widget's font in that family, at the size it had.
inline void UseTestFont(QWidget& widget) {
  QFont font = widget.font();
  font.setFamily(QString::fromLatin1(kTestFontFamily));
  widget.setFont(font);
}

}  // namespace platform::testing
