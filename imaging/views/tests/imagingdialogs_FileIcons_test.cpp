#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIcon>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <string>

#include "imaging/views/imagingdialogs.h"
#include "platform/FileDialogIcons.h"
#include "platform/FileDialogWatch.h"
#include "platform/Forms.h"
#include "platform/tests/TempDir.h"

namespace imaging {
namespace {

// While the Open dialog is shown over a folder another program writes into,
// every file it lists, the new ones too, shows the plain icon of its kind
// from the shared provider: no look-up in the icon theme per file.
TEST(ImagingDialogsFileIconsTest, OpenDialogListsWrittenFilesWithThePlainIcons) {
  platform::EnsureWidgetApplication();
  platform::testing::TempDir dir;
  std::filesystem::create_directories(dir.File("sub"));
  std::ofstream(dir.File("old.png")) << "x";
  platform::TPlainFileIconProvider& icons = platform::PlainFileIcons();
  TOpenImagingDialog d;
  d.SetInitialDir(dir.File(""));
  bool seen = false;
  d.OnShow = [&](platform::TObject*) {
    QTimer::singleShot(0, [&] {
      QFileDialog& dialog = *d.Dialog();
      auto reject = qScopeGuard([&] { dialog.reject(); });
      ASSERT_EQ(dialog.iconProvider(), &icons);
      auto* model = dialog.findChild<QFileSystemModel*>();
      ASSERT_TRUE(model);
      const long before = icons.FileIconsGiven();
      // Written after the dialog read its folder: heard as a change.
      std::ofstream(dir.File("new.png")) << "y";
      const QString added = QString::fromStdString(dir.File("new.png"));
      // The reader asks the provider for the new file's icon once it has
      // looked at the file; the wait ends on that, not on a time.
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return model->index(added).isValid() && icons.FileIconsGiven() > before; }, 60000));
      const struct {
        std::string name;
        QAbstractFileIconProvider::IconType kind;
      } cases[] = {{"old.png", QAbstractFileIconProvider::File},
                   {"new.png", QAbstractFileIconProvider::File},
                   {"sub", QAbstractFileIconProvider::Folder}};
      for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QModelIndex at = model->index(QString::fromStdString(dir.File(c.name)));
        ASSERT_TRUE(at.isValid());
        const QIcon shown = model->data(at, Qt::DecorationRole).value<QIcon>();
        EXPECT_EQ(shown.cacheKey(), icons.icon(c.kind).cacheKey());
      }
      seen = true;
    });
  };
  EXPECT_FALSE(d.Execute());
  EXPECT_TRUE(seen);
  TOpenImagingDialog::WaitForGivenUpReads();
}

// The Open dialog follows its folder through the program's own watch: a
// file written while it shows is listed once the burst is answered.
TEST(ImagingDialogsFileIconsTest, OpenDialogFollowsItsFolderThroughTheProgramsWatch) {
  platform::EnsureWidgetApplication();
  platform::testing::TempDir dir;
  std::ofstream(dir.File("old.png")) << "x";
  TOpenImagingDialog d;
  d.SetInitialDir(dir.File(""));
  bool seen = false;
  d.OnShow = [&](platform::TObject*) {
    QTimer::singleShot(0, [&] {
      QFileDialog& dialog = *d.Dialog();
      auto reject = qScopeGuard([&] { dialog.reject(); });
      platform::TFileDialogFolderWatch* watch = platform::FolderWatchOf(dialog);
      ASSERT_TRUE(watch);
      watch->SetBurstPause(3600 * 1000);
      auto* list = dialog.findChild<QTreeView*>("treeView");
      ASSERT_TRUE(list);
      auto listed = [&](const QString& name) {
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row)
          if (list->model()->index(row, 0, root).data().toString() == name) return true;
        return false;
      };
      ASSERT_TRUE(QTest::qWaitFor([&] { return listed("old.png"); }, 60000));
      const long heard = watch->ChangesHeard();
      std::ofstream(dir.File("new.png")) << "y";
      ASSERT_TRUE(QTest::qWaitFor([&] { return watch->ChangesHeard() > heard; }, 60000));
      EXPECT_FALSE(listed("new.png"));
      watch->AnswerChangesNow();
      ASSERT_TRUE(QTest::qWaitFor([&] { return listed("new.png"); }, 60000));
      seen = true;
    });
  };
  EXPECT_FALSE(d.Execute());
  EXPECT_TRUE(seen);
  TOpenImagingDialog::WaitForGivenUpReads();
}

}  // namespace
}  // namespace imaging
