#include "platform/FileDialogWatch.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QThread>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileDialogIcons.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "platform/tests/TempDir.h"

namespace platform {
namespace {

// Runs the event loop until Done holds: the system's word of a change and
// the model's reading come as events. The limit only ends a test that
// fails.
bool RunUntil(const std::function<bool()>& done) {
  const QDeadlineTimer limit(60000);
  while (!done()) {
    if (limit.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::yieldCurrentThread();
  }
  return true;
}

class FileDialogWatchTest : public ::testing::Test {
 protected:
  FileDialogWatchTest() {
    EnsureWidgetApplication();
    std::filesystem::create_directories(dir_.File("sub"));
    for (const char* name : {"a.jpg", "b.jpg", "c.txt"}) std::ofstream(dir_.File(name)) << "x";
  }

  // A dialog drawn by the program over the test's folder, listing JPEG
  // files, answering changes only when the test says so.
  void Open() {
    dialog_ = std::make_unique<QFileDialog>();
    dialog_->setOption(QFileDialog::DontUseNativeDialog);
    UsePlainFileIcons(*dialog_);
    watch_ = &FollowFolderChanges(*dialog_);
    watch_->SetBurstPause(3600 * 1000);
    dialog_->setViewMode(QFileDialog::Detail);
    dialog_->setNameFilters({"Pictures (*.jpg)", "All files (*)"});
    dialog_->setDirectory(Q(dir_.Path()));
    dialog_->show();
    ASSERT_TRUE(RunUntil([&] {
      return Shown() == Names{"sub", "a.jpg", "b.jpg"};
    })) << Joined(Shown());
  }

  using Names = std::vector<std::string>;
  static QString Q(const std::string& s) { return QString::fromStdString(s); }
  static std::string Joined(const Names& names) {
    std::string out;
    for (const std::string& n : names) out += n + " ";
    return out;
  }

  // The rows the dialog's list shows, in their order.
  Names Shown() const {
    const auto* list = dialog_->findChild<QTreeView*>("treeView");
    const QModelIndex root = list->rootIndex();
    Names names;
    for (int row = 0; row < list->model()->rowCount(root); ++row)
      names.push_back(list->model()->index(row, 0, root).data().toString().toStdString());
    return names;
  }

  // Waits for the system's word of the changes made since Before.
  void Hear(long before) {
    ASSERT_TRUE(RunUntil([&] { return watch_->ChangesHeard() > before; }));
  }

  testing::TempDir dir_;
  std::unique_ptr<QFileDialog> dialog_;
  TFileDialogFolderWatch* watch_ = nullptr;
};

// Files written and removed while the dialog shows their folder: the
// listing stays as it was until the burst is answered, then shows them,
// sorted and filtered as the dialog sorts and filters, after one reading of
// the folder's names, and the model looks at the new entries alone (one
// icon given each), not at the whole folder again.
TEST_F(FileDialogWatchTest, ABurstOfChangesIsAnsweredOnceWithTheNewAndGoneFiles) {
  ASSERT_NO_FATAL_FAILURE(Open());
  auto* model = dialog_->findChild<QFileSystemModel*>();
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->testOption(QFileSystemModel::DontWatchForChanges));
  const long reads = watch_->FolderReads(), heard = watch_->ChangesHeard();
  const long icons = PlainFileIcons().FileIconsGiven();

  for (const char* name : {"b2.jpg", "aa.jpg", "e.txt", ".hidden.jpg"})
    std::ofstream(dir_.File(name)) << "y";
  std::filesystem::create_directories(dir_.File("new"));
  std::filesystem::remove(dir_.File("a.jpg"));
  ASSERT_NO_FATAL_FAILURE(Hear(heard));
  EXPECT_EQ(watch_->FolderReads(), reads);
  EXPECT_TRUE(watch_->ChangesPending());
  EXPECT_EQ(Shown(), (Names{"sub", "a.jpg", "b.jpg"}));

  // The file chosen stays chosen through the answer.
  const auto* list = dialog_->findChild<QTreeView*>("treeView");
  list->selectionModel()->select(list->model()->index(2, 0, list->rootIndex()),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  watch_->AnswerChangesNow();
  EXPECT_EQ(watch_->FolderReads(), reads + 1);
  EXPECT_FALSE(watch_->ChangesPending());
  const Names expected{"new", "sub", "aa.jpg", "b.jpg", "b2.jpg"};
  ASSERT_TRUE(RunUntil([&] { return Shown() == expected; })) << Joined(Shown());
  const QModelIndexList chosen = list->selectionModel()->selectedRows();
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen.front().data().toString(), "b.jpg");
  EXPECT_EQ(PlainFileIcons().FileIconsGiven() - icons, 5);

  // The other filter shows the text files, the one come meanwhile too; the
  // hidden file stays hidden.
  dialog_->selectNameFilter("All files (*)");
  const Names all{"new", "sub", "aa.jpg", "b.jpg", "b2.jpg", "c.txt", "e.txt"};
  ASSERT_TRUE(RunUntil([&] { return Shown() == all; })) << Joined(Shown());
}

// A file removed and written again under its name is listed again; a
// burst that leaves the names as they were is read once and changes no
// row.
TEST_F(FileDialogWatchTest, AFileGoneAndBackIsListedAgain) {
  ASSERT_NO_FATAL_FAILURE(Open());
  long heard = watch_->ChangesHeard();
  std::filesystem::remove(dir_.File("b.jpg"));
  ASSERT_NO_FATAL_FAILURE(Hear(heard));
  watch_->AnswerChangesNow();
  ASSERT_TRUE(RunUntil([&] { return Shown() == Names{"sub", "a.jpg"}; })) << Joined(Shown());

  heard = watch_->ChangesHeard();
  std::ofstream(dir_.File("b.jpg")) << "back";
  ASSERT_NO_FATAL_FAILURE(Hear(heard));
  watch_->AnswerChangesNow();
  ASSERT_TRUE(RunUntil([&] {
    return Shown() == Names{"sub", "a.jpg", "b.jpg"};
  })) << Joined(Shown());

  // Written and removed within the burst.
  heard = watch_->ChangesHeard();
  std::ofstream(dir_.File("brief.jpg")) << "gone soon";
  std::filesystem::remove(dir_.File("brief.jpg"));
  ASSERT_NO_FATAL_FAILURE(Hear(heard));
  const long reads = watch_->FolderReads();
  watch_->AnswerChangesNow();
  EXPECT_EQ(watch_->FolderReads(), reads + 1);
  EXPECT_EQ(Shown(), (Names{"sub", "a.jpg", "b.jpg"}));
}

// The folder entered is the one followed: a file written into it shows,
// and the folder left shows what became of it when entered again.
TEST_F(FileDialogWatchTest, FollowsTheFolderEntered) {
  ASSERT_NO_FATAL_FAILURE(Open());
  dialog_->setDirectory(Q(dir_.File("sub")));
  ASSERT_TRUE(RunUntil([&] { return Shown().empty(); })) << Joined(Shown());
  // Gone while the dialog showed the other folder.
  std::filesystem::remove(dir_.File("a.jpg"));
  const long heard = watch_->ChangesHeard();
  std::ofstream(dir_.File("sub/in.jpg")) << "z";
  ASSERT_NO_FATAL_FAILURE(Hear(heard));
  watch_->AnswerChangesNow();
  ASSERT_TRUE(RunUntil([&] { return Shown() == Names{"in.jpg"}; })) << Joined(Shown());

  dialog_->setDirectory(Q(dir_.Path()));
  ASSERT_TRUE(RunUntil([&] { return Shown() == Names{"sub", "b.jpg"}; })) << Joined(Shown());
}

// Only a dialog drawn by the program, once, and one whose rows pass
// through no model of its caller's.
TEST_F(FileDialogWatchTest, RefusesWhatItCannotFollow) {
  const struct {
    const char* what;
    std::function<void(QFileDialog&)> prepare;
  } cases[] = {
      {"native", [](QFileDialog& d) { d.setOption(QFileDialog::DontUseNativeDialog, false); }},
      {"followed twice", [](QFileDialog& d) { FollowFolderChanges(d); }},
      {"proxy of the caller's",
       [](QFileDialog& d) { d.setProxyModel(new QSortFilterProxyModel(&d)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    c.prepare(dialog);
    TFileDialogFolderWatch* before = FolderWatchOf(dialog);
    EXPECT_THROW(FollowFolderChanges(dialog), Exception);
    EXPECT_EQ(FolderWatchOf(dialog), before);
  }
}

}  // namespace
}  // namespace platform
