/*
 * Checks which picture ShellFileIcon gives for a file, using icon themes written to a temporary
 * folder. Each candidate icon is one plain colour, so the colour of the middle pixel tells which
 * one was chosen. The first test runs a table of theme sets, each in a new folder; the second
 * keeps one folder and changes the theme files and the chosen theme between calls. In both, the
 * themes are on disk before the ScopedIconData is made and the first icon is asked for.
 */
#include <gtest/gtest.h>

#include <QIcon>
#include <filesystem>
#include <fstream>

#include "platform/ShellIcon.h"
#include "platform/tests/IconTheme.h"
#include "platform/tests/TempDir.h"

namespace platform {
namespace {

// One theme to be written to disk. An empty Inherits names no parent, and Icons may be empty, as
// in the loop case, where the theme names itself as its parent.
struct ThemeSpec {
  std::string Name, Inherits;
  std::vector<testing::TestIcon> Icons;
};

TEST(ShellIconTest, IconOfTheFilesTypeFromTheThemeChain) {
  const QColor red(200, 0, 0), green(0, 160, 0), blue(0, 0, 220);
  auto icon = [](const char* folder, int size, const char* name, QColor c) {
    return testing::TestIcon{folder, size, name, c};
  };
  struct Case {
    const char* what;
    std::vector<ThemeSpec> themes;
    const char* file;
    int size;
    QColor want;  // invalid: no icon
  };
  // Where several icons could serve, the wrong ones have another colour. In the hicolor case
  // "default" names no parent and offers only the red generic icon, yet green is wanted: the
  // type's own name is looked for down to the base theme before the generic name gets a turn.
  const Case cases[] = {
      {"the type's own icon before the generic one",
       {{"default",
         "",
         {icon("32/m", 32, "image-x-generic", red), icon("32/m", 32, "image-png", green)}}},
       "x.png",
       32,
       green},
      {"the generic icon when the type has none",
       {{"default", "", {icon("32/m", 32, "image-x-generic", red)}}},
       "x.png",
       32,
       red},
      {"a parent theme",
       {{"default", "Mid", {icon("32/m", 32, "text-plain", red)}},
        {"Mid", "", {icon("32/m", 32, "image-png", blue)}}},
       "x.png",
       32,
       blue},
      {"the base theme holds the type's icon, a chosen theme only the generic one",
       {{"default", "", {icon("32/m", 32, "image-x-generic", red)}},
        {"hicolor", "", {icon("32/m", 32, "image-png", green)}}},
       "x.png",
       32,
       green},
      {"the size asked among several",
       {{"default",
         "",
         {icon("16/m", 16, "image-png", red), icon("32/m", 32, "image-png", green)}}},
       "x.png",
       16,
       red},
      {"the nearest size, scaled",
       {{"default", "", {icon("48/m", 48, "image-png", blue)}}},
       "x.png",
       32,
       blue},
      {"a vector icon, drawn at the size asked",
       {{"default", "", {{"scalable/m", 32, "image-png", blue, true}}}},
       "x.png",
       48,
       blue},
      {"a vector icon of a theme that holds both kinds",
       {{"default",
         "",
         {icon("16/m", 16, "image-png", red), {"scalable/m", 32, "image-png", green, true}}}},
       "x.png",
       32,
       green},
      {"the content tells the type",
       {{"default", "", {icon("32/m", 32, "image-png", green)}}},
       "content.dat",
       32,
       green},
      {"a theme loop ends", {{"default", "default", {}}}, "x.png", 32, QColor()},
      {"no theme", {}, "x.png", 32, QColor()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    for (const ThemeSpec& t : c.themes)
      testing::WriteIconTheme(dir.Path(), t.Name, t.Inherits, t.Icons);
    // The length is given because the text holds zero bytes: without it the string would end after
    // the 8-byte signature and lose the header's length and "IHDR". No x.png is written here, so
    // for that name only the extension can tell the type, while for content.dat only these 16
    // bytes can.
    std::ofstream(dir.File("content.dat"), std::ios::binary)
        << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // Declared after the folder, so it is destroyed before the folder is removed.
    testing::ScopedIconData desktop(dir.Path());
    const QImage got = ShellFileIcon(dir.File(c.file), c.size);
    // A null image has no size or pixels to check, so such a case ends here.
    if (!c.want.isValid()) {
      EXPECT_TRUE(got.isNull());
      continue;
    }
    ASSERT_FALSE(got.isNull());
    // The answer has the size asked for even when the icon had another: the 48 pixel icon must
    // come back as 32 by 32.
    EXPECT_EQ(got.size(), QSize(c.size, c.size));
    EXPECT_TRUE(got.hasAlphaChannel());
    EXPECT_EQ(got.pixelColor(c.size / 2, c.size / 2), c.want);
  }
}

// A folder of unreadable pictures asks for one icon again and again: the
// themes are read once, so an icon asked for again comes from what was read
// (here even with the theme's files gone since), while choosing another theme
// reads that one.
TEST(ShellIconTest, ThemesAreReadOnceForEachChoice) {
  const QColor red(200, 0, 0), blue(0, 0, 220);
  testing::TempDir dir;
  testing::WriteIconTheme(dir.Path(), "default", "", {{"32/m", 32, "image-png", red}});
  testing::WriteIconTheme(dir.Path(), "Other", "", {{"32/m", 32, "image-png", blue}});
  testing::ScopedIconData desktop(dir.Path());
  const std::string file = dir.File("x.png");
  // This first call has to come before the folder is removed, since it is the one that reads the
  // theme.
  ASSERT_EQ(ShellFileIcon(file, 32).pixelColor(16, 16), red);
  std::filesystem::remove_all(dir.Path() + "/icons/default");
  const QImage again = ShellFileIcon(file, 32);
  ASSERT_FALSE(again.isNull());
  EXPECT_EQ(again.pixelColor(16, 16), red);
  const QString chosen = QIcon::themeName();
  QIcon::setThemeName("Other");
  const QImage other = ShellFileIcon(file, 32);
  // Put back before the assertions: a failing ASSERT leaves the test at once and would leave
  // "Other" chosen for the tests after it.
  QIcon::setThemeName(chosen);
  ASSERT_FALSE(other.isNull());
  EXPECT_EQ(other.pixelColor(16, 16), blue);
}

}  // namespace
}  // namespace platform
