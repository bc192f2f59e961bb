#include "platform/FileDialogIcons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <filesystem>
#include <fstream>

#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "platform/tests/TempDir.h"

namespace platform {
namespace {

class FileDialogIconsTest : public ::testing::Test {
 protected:
  FileDialogIconsTest() { EnsureWidgetApplication(); }
  testing::TempDir dir_;
};

// Each entry gets the one icon of its kind, the same object every time (a
// fresh icon per entry would be a fresh look-up per entry), and is counted.
TEST_F(FileDialogIconsTest, HandsOutTheIconOfEachKind) {
  std::filesystem::create_directories(dir_.File("sub"));
  std::ofstream(dir_.File("a.png")) << "not read";
  TPlainFileIconProvider& icons = PlainFileIcons();
  using Kind = QAbstractFileIconProvider::IconType;
  const struct {
    std::string path;
    Kind kind;
  } cases[] = {
      {"/", Kind::Drive},
      {dir_.File("sub"), Kind::Folder},
      {dir_.File("a.png"), Kind::File},
      {dir_.File("gone.png"), Kind::File},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const long before = icons.FileIconsGiven();
    const QIcon given = icons.icon(QFileInfo(QString::fromStdString(c.path)));
    EXPECT_FALSE(given.isNull());
    EXPECT_EQ(given.cacheKey(), icons.icon(c.kind).cacheKey());
    EXPECT_EQ(icons.FileIconsGiven(), before + 1);
  }
  EXPECT_NE(icons.icon(Kind::File).cacheKey(), icons.icon(Kind::Folder).cacheKey());
}

TEST_F(FileDialogIconsTest, RefusesADialogItDoesNotDraw) {
  QFileDialog native;
  native.setOption(QFileDialog::DontUseNativeDialog, false);
  EXPECT_THROW(UsePlainFileIcons(native), Exception);
  QFileDialog drawn;
  drawn.setOption(QFileDialog::DontUseNativeDialog);
  UsePlainFileIcons(drawn);
  EXPECT_EQ(drawn.iconProvider(), &PlainFileIcons());
}

}  // namespace
}  // namespace platform
