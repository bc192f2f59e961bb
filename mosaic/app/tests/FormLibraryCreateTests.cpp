#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QtTest/QTest>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <tuple>

#include "bitmap32/BM32_RangeBars.h"
#include "mosaic/app/FolderTreeModel.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/app/tests/InstalledHome.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/LibraryMgt.h"
#include "mosaic/engine/MainProgram_Lists.h"
#include "platform/AtomicFile.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"
#include "platform/tests/ScopedEnv.h"
#include "skinning/SkinForm.h"
#include "skinning/SkinManager.h"

namespace mosaic {
namespace {

namespace fs = std::filesystem;

// A main window on an installed settings key, data folders in a temporary
// home, message boxes answered from a queue.
class FormLibraryCreateTest : public testing::InstalledHomeTest {
 protected:
  FormLibraryCreateTest() {
    platform::MessageDlgHook = [this](const std::string& m, platform::TMsgDlgType,
                                      platform::TMsgDlgButtons) -> platform::TModalResult {
      messages_.push_back(m);
      if (answers_.empty()) return platform::mrOk;
      platform::TModalResult r = answers_.front();
      answers_.pop_front();
      return r;
    };
    Library = TTileLibrary();
  }
  ~FormLibraryCreateTest() override {
    platform::MessageDlgHook = nullptr;
    FreeRuntimeWindows();
    Library = TTileLibrary();
  }

  std::string Picture(const std::string& path, int w, int h, const char* format = "JPG") {
    fs::create_directories(fs::path(path).parent_path());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(40, 160, 90));
    EXPECT_TRUE(image.save(QString::fromStdString(path), format));
    return path;
  }
  template <class T>
  T* Find(TForm1& form, const char* name) {
    T* w = form.MainWindow()->findChild<T*>(name);
    if (!w && PlainWindow) w = PlainWindow->findChild<T*>(name);
    return w;
  }
  std::string Text(TForm1& form, const char* name) {
    if (auto* label = Find<QLabel>(form, name)) return label->text().toStdString();
    return Find<QAbstractButton>(form, name)->text().toStdString();
  }
  // Library > New, its folder tree showing Root; a null model when either
  // is missing.
  struct TTree {
    QTreeView* View = nullptr;
    TFolderTreeModel* Model = nullptr;
    QModelIndex Root;
  };
  TTree OpenTreeAt(TForm1& form, const std::string& root) {
    TTree t;
    Find<QAction>(form, "Create1")->trigger();
    if (!PlainWindow) return t;
    t.View = Find<QTreeView>(form, "DirectoryListBox1");
    t.Model = dynamic_cast<TFolderTreeModel*>(t.View->model());
    if (!t.Model) return t;
    t.Model->setRootPath(QString::fromStdString(root));
    t.Root = t.Model->index(QString::fromStdString(root));
    t.View->setRootIndex(t.Root);
    return t;
  }
  // Types Name into the library name window and confirms it.
  void ConfirmName(const std::string& name) {
    ASSERT_TRUE(InputOpen);
    ASSERT_NE(InputEdit, nullptr);
    InputEdit->setText(QString::fromStdString(name));
    InputOkClick();
  }

  std::deque<platform::TModalResult> answers_;
};

TEST_F(FormLibraryCreateTest, AFolderWithoutPicturesOffersNoLibrary) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  const std::string folder = home_.File("Nur Text");
  fs::create_directories(folder);
  platform::WriteFileAtomic(folder + "/notes.txt", "x");
  // A picture under an extension no format of the library reads.
  Picture(folder + "/drawing.xcf", 10, 10, "PNG");

  // Choosing the folder in the tree scans it.
  auto* tree = Find<QTreeView>(form, "DirectoryListBox1");
  auto* model = dynamic_cast<TFolderTreeModel*>(tree->model());
  ASSERT_NE(model, nullptr);
  tree->setCurrentIndex(model->index(QString::fromStdString(folder)));
  EXPECT_EQ(form.LastScannedFolder, folder);
  EXPECT_EQ(Text(form, "AvailBmpLbl"), "Available bitmaps: 0");
  EXPECT_FALSE(Find<QPushButton>(form, "AddLibBtn")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(form, "AnaDirBtn")->isEnabled());
  form.AskLibraryName();
  EXPECT_FALSE(InputOpen);
}

TEST_F(FormLibraryCreateTest, MeasuredFolderBecomesTheCurrentLibraryAndCanBeReplaced) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  const std::string folder = home_.File("Ferien Über");
  Picture(folder + "/a.jpg", 60, 40);
  Picture(folder + "/Zwei.BMP", 30, 90, "BMP");
  const std::string broken = folder + "/kaputt.jpg";
  platform::WriteFileAtomic(broken, "no picture");
  const int menuBefore = Find<QMenu>(form, "Load2")->actions().size();

  form.LibraryFolderChange(folder);
  EXPECT_EQ(Text(form, "AvailBmpLbl"), "Available bitmaps: 3");
  // "Analyze folder" pressed again while the scan runs stops it before it
  // measures; the next press measures in full.
  QTimer::singleShot(0, [&form] { form.ToggleFolderAnalysis(); });
  form.ToggleFolderAnalysis();
  EXPECT_FALSE(form.FolderAnalysisStop);
  EXPECT_EQ(Text(form, "LibMinLbl"), "0 x 0");
  EXPECT_TRUE(messages_.empty());
  form.ToggleFolderAnalysis();
  EXPECT_FALSE(form.FolderScanBusy);
  EXPECT_FALSE(form.FolderAnalysisOn);
  // The warning says why, under the picture's name.
  EXPECT_EQ(messages_, std::vector<std::string>{"This picture cannot be read: " + broken +
                                                "\nthe file is not a JPG picture"});
  EXPECT_EQ(Text(form, "LibMinLbl"), "30 x 40");
  EXPECT_EQ(Text(form, "LibMaxLbl"), "60 x 90");
  // The picture that cannot be read is not offered for the library.
  EXPECT_EQ(Text(form, "AvailBmpLbl"), "Available bitmaps: 2");
  EXPECT_EQ(Find<QListWidget>(form, "LibFolderFiles")->count(), 2);
  EXPECT_EQ(Text(form, "AnaDirBtn"), "Analyze folder");

  form.AskLibraryName();
  ASSERT_TRUE(InputOpen);
  EXPECT_EQ(InputEdit->text().toStdString(), "Ferien Über 2");
  ConfirmName("Mein Urlaub");
  const std::string list = form.LibrariesFolder + "Mein Urlaub.lst";
  ASSERT_TRUE(platform::FileExists(list));
  EXPECT_EQ(ReadLibraryList(list).size(), 2u);
  EXPECT_EQ(Library.ListName, "Mein Urlaub.lst");
  EXPECT_EQ(Library.TileCount, 2);
  QMenu* menu = Find<QMenu>(form, "Load2");
  ASSERT_EQ(menu->actions().size(), menuBefore + 1);
  QAction* item = menu->actions().back();
  EXPECT_EQ(item->text().toStdString(), std::to_string(menuBefore + 1) + ".  Mein Urlaub");
  EXPECT_TRUE(item->isChecked());
  const std::string cache = form.LibrariesFolder + "Mein Urlaub.dat";
  std::string analysed;
  ASSERT_TRUE(platform::ReadWholeFile(cache, analysed));

  // Declining the replacement asks for another name and changes nothing.
  messages_.clear();
  answers_ = {platform::mrNo};
  form.AskLibraryName();
  ConfirmName("Mein Urlaub");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "A library (\"Mein Urlaub\") exists already. Replace it?");
  EXPECT_TRUE(InputOpen);
  InputCancelClick();

  // Accepting it rewrites the list and analyses anew: a cache made up in
  // between does not survive.
  std::string altered = analysed;
  const size_t lastLine = altered.rfind("\r\n", altered.size() - 3) + 2;
  const int red = std::stoi(altered.substr(lastLine, 5));
  char field[8];
  std::snprintf(field, sizeof field, "%5d", (red + 1) % 256);
  altered.replace(lastLine, 5, field);
  platform::WriteFileAtomic(cache, altered);
  answers_ = {platform::mrOk};
  form.AskLibraryName();
  ConfirmName("Mein Urlaub");
  std::string again;
  ASSERT_TRUE(platform::ReadWholeFile(cache, again));
  EXPECT_EQ(again, analysed);
  EXPECT_EQ(menu->actions().size(), menuBefore + 1);
  EXPECT_EQ(Library.ListName, "Mein Urlaub.lst");
}

// Enter in the name box confirms it; a library whose analysis is cancelled
// is not listed under Library > Open, now or at the next start, and the
// library in force stays.
TEST_F(FormLibraryCreateTest, EnterConfirmsTheNameAndACancelledLibraryIsNotListed) {
  const std::string first = home_.File("Erste");
  Picture(first + "/a.jpg", 60, 40);
  const std::string second = home_.File("Zweite");
  Picture(second + "/b.jpg", 30, 20);
  Picture(second + "/c.jpg", 20, 30);
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  QMenu* menu = Find<QMenu>(form, "Load2");
  const int menuBefore = menu->actions().size();

  form.LibraryFolderChange(first);
  form.AskLibraryName();
  ASSERT_TRUE(InputOpen);
  InputEdit->setText("Eins");
  QTest::keyClick(InputEdit, Qt::Key_Return);
  EXPECT_FALSE(InputOpen);
  ASSERT_EQ(Library.ListName, "Eins.lst");
  ASSERT_EQ(menu->actions().size(), menuBefore + 1);

  form.LibraryFolderChange(second);
  form.AskLibraryName();
  InputEdit->setText("Zwei");
  QTimer::singleShot(0, [] { ProgressCancelClick(); });
  QTest::keyClick(InputEdit, Qt::Key_Enter);
  EXPECT_EQ(Library.ListName, "Eins.lst");
  EXPECT_EQ(Library.TileCount, 1);
  EXPECT_EQ(menu->actions().size(), menuBefore + 1);
  EXPECT_TRUE(menu->actions().back()->isChecked());
  EXPECT_EQ(form.LibraryList.Count(), menuBefore + 1);
  EXPECT_FALSE(fs::exists(form.LibrariesFolder + "Zwei.lst"));
  EXPECT_EQ(BuildLibraryList(form.LibrariesFolder, form.TexturesFolder, form.TextureList).Count(),
            menuBefore + 1);
  // Made again, it is listed after the first.
  form.AskLibraryName();
  InputEdit->setText("Zwei");
  QTest::keyClick(InputEdit, Qt::Key_Return);
  EXPECT_EQ(Library.ListName, "Zwei.lst");
  EXPECT_EQ(Library.TileCount, 2);
  ASSERT_EQ(menu->actions().size(), menuBefore + 2);
  EXPECT_EQ(menu->actions().back()->text().toStdString(),
            std::to_string(menuBefore + 2) + ".  Zwei");
}

// An exception inside a scan (here from the warning about a picture that
// cannot be read) still leaves the page ready: later scans list and measure.
TEST_F(FormLibraryCreateTest, ScanEndedByAnExceptionLeavesLaterScansPossible) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  const std::string folder = home_.File("Bruch");
  Picture(folder + "/a.jpg", 60, 40);
  platform::WriteFileAtomic(folder + "/kaputt.jpg", "no picture");
  form.LibraryFolderChange(folder);
  ASSERT_EQ(Text(form, "AvailBmpLbl"), "Available bitmaps: 2");

  const auto answer = platform::MessageDlgHook;
  platform::MessageDlgHook = [](const std::string&, platform::TMsgDlgType,
                                platform::TMsgDlgButtons) -> platform::TModalResult {
    throw std::runtime_error("the warning could not be shown");
  };
  EXPECT_THROW(form.ToggleFolderAnalysis(), std::runtime_error);
  platform::MessageDlgHook = answer;
  EXPECT_FALSE(form.FolderScanBusy);
  EXPECT_FALSE(form.FolderAnalysisOn);
  EXPECT_EQ(Text(form, "AnaDirBtn"), "Analyze folder");
  EXPECT_EQ(Text(form, "StatusPanel"), "  Ready");

  const std::string other = home_.File("Heil");
  Picture(other + "/b.jpg", 30, 20);
  form.LibraryFolderChange(other);
  EXPECT_EQ(form.LastScannedFolder, other);
  EXPECT_EQ(Text(form, "AvailBmpLbl"), "Available bitmaps: 1");
  form.ToggleFolderAnalysis();
  EXPECT_EQ(Text(form, "LibMinLbl"), "30 x 20");
  EXPECT_FALSE(form.FolderScanBusy);
}

// While a folder's pictures are listed and measured the status says, busy,
// that tile pictures are read: after "Analyze folder", after "Stop
// analysis" until the scan ends, and when "Analyze folder" was pressed while
// the folder was being listed, whose button then offers to stop. The scan's
// end makes the status Ready.
TEST_F(FormLibraryCreateTest, StatusSaysPicturesAreReadWhileAFolderIsMeasured) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  QLabel* status = Find<QLabel>(form, "StatusPanel");
  const QColor busyColour(0x00, 0x80, 0x00);
  const std::string reading = "  " + Lang(235) + "...", ready = "  " + Lang(186);
  ASSERT_EQ(reading, "  Reading tile pictures...");
  struct TCase {
    const char* Name;
    bool PressedWhileListed;
    size_t StopAtWarning;  // 0: never
    size_t Warnings;
  };
  const TCase cases[] = {
      {"Analyze folder", false, 0, 2},
      {"Stop analysis at the first warning", false, 1, 1},
      {"Analyze folder pressed while the folder is listed", true, 0, 2},
  };
  // The status, whether it is busy, and the button's caption.
  using TSeen = std::tuple<std::string, bool, std::string>;
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A folder of its own, so that choosing it scans it.
    const std::string folder = home_.File("Messen" + std::to_string(++n));
    Picture(folder + "/a.jpg", 60, 40);
    platform::WriteFileAtomic(folder + "/kaputt1.jpg", "no picture");
    platform::WriteFileAtomic(folder + "/kaputt2.jpg", "no picture");
    std::vector<TSeen> seen;
    const auto look = [&] {
      seen.emplace_back(status->text().toStdString(),
                        status->palette().color(QPalette::WindowText) == busyColour,
                        Text(form, "AnaDirBtn"));
    };
    platform::MessageDlgHook = [&](const std::string&, platform::TMsgDlgType,
                                   platform::TMsgDlgButtons) -> platform::TModalResult {
      look();
      if (seen.size() == c.StopAtWarning) {
        form.ToggleFolderAnalysis();
        look();
      }
      return platform::mrOk;
    };
    if (c.PressedWhileListed) {
      QTimer::singleShot(0, [&form] { form.ToggleFolderAnalysis(); });
      form.LibraryFolderChange(folder);
    } else {
      form.LibraryFolderChange(folder);
      EXPECT_EQ(status->text().toStdString(), ready);
      form.ToggleFolderAnalysis();
    }
    std::vector<TSeen> expected(c.Warnings, {reading, true, Lang(152)});
    if (c.StopAtWarning) expected.emplace_back(reading, true, Lang(151));
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(form.FolderScanBusy);
    EXPECT_EQ(status->text().toStdString(), ready);
    EXPECT_NE(status->palette().color(QPalette::WindowText), busyColour);
    EXPECT_EQ(Text(form, "AnaDirBtn"), Lang(151));
  }
}

// The names of Parent's rows in the model, in their order.
std::vector<std::string> RowNames(TFolderTreeModel* model, const QModelIndex& parent) {
  std::vector<std::string> names;
  for (int r = 0; r < model->rowCount(parent); ++r)
    names.push_back(model->fileName(model->index(r, 0, parent)).toStdString());
  return names;
}

// Folders that appear and vanish elsewhere leave the folder tree where the
// user left it: the selected folder stays selected, the folder in the top
// row stays there, and the arrow keys go on from the selection.
TEST_F(FormLibraryCreateTest, TheTreeKeepsTheUsersPlaceWhileFoldersComeAndGo) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  // Thirty folders with a sub-folder each, then a deep one holding thirty.
  const std::string root = home_.File("Baum");
  std::vector<std::string> top;
  for (int i = 0; i < 30; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "a%02d", i);
    fs::create_directories(root + "/" + name + "/sub");
    top.push_back(name);
  }
  top.push_back("m");
  for (int i = 0; i < 30; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "y%02d", i);
    fs::create_directories(root + "/m/tief/x/" + name);
  }
  const TTree t = OpenTreeAt(form, root);
  ASSERT_NE(t.Model, nullptr);
  QTreeView* tree = t.View;
  TFolderTreeModel* model = t.Model;
  const QModelIndex rootIndex = t.Root;
  const auto path = [&](const QModelIndex& i) { return model->filePath(i).toStdString(); };
  const auto listed = [&](const QModelIndex& parent, std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return QTest::qWaitFor([&] { return RowNames(model, parent) == names; }, 60000);
  };
  ASSERT_TRUE(listed(rootIndex, top));
  // The folder chosen deep in the tree, its folders opened to it.
  const std::string deep = root + "/m/tief/x", chosen = deep + "/y15";
  tree->setCurrentIndex(model->index(QString::fromStdString(chosen)));
  tree->scrollTo(tree->currentIndex());
  ASSERT_EQ(form.LibraryFolder, chosen);
  std::vector<std::string> deepNames;
  for (int i = 0; i < 30; ++i) deepNames.push_back(platform::Format("y%02d", i));
  ASSERT_TRUE(listed(model->index(QString::fromStdString(deep)), deepNames));
  ASSERT_GT(tree->viewport()->height(), 5 * tree->visualRect(tree->currentIndex()).height());

  struct TCase {
    const char* Name;
    std::vector<std::string> Add, Remove;
    bool ChosenInView;
  };
  const TCase cases[] = {
      {"folders added above, the chosen one in view", {"a00x", "a00y"}, {}, true},
      {"a folder removed above, the chosen one in view", {}, {"a03"}, true},
      {"folders added above, the chosen one scrolled away", {"a10x", "a20x"}, {}, false},
      {"a folder added below", {"zz"}, {}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The user's place: the chosen folder in the middle of the view, or the
    // view scrolled on past it.
    tree->scrollTo(tree->currentIndex(), QAbstractItemView::PositionAtCenter);
    if (!c.ChosenInView) tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
    const QModelIndex topIndex = tree->indexAt(QPoint(0, 0));
    ASSERT_TRUE(topIndex.isValid());
    const std::string topFolder = path(topIndex);
    const int topY = tree->visualRect(topIndex).top();
    const int chosenY = tree->visualRect(tree->currentIndex()).top();

    for (const std::string& name : c.Add) {
      fs::create_directories(root + "/" + name);
      top.push_back(name);
    }
    for (const std::string& name : c.Remove) {
      fs::remove_all(root + "/" + name);
      top.erase(std::find(top.begin(), top.end(), name));
    }
    ASSERT_TRUE(listed(rootIndex, top));
    QApplication::processEvents();

    EXPECT_EQ(path(tree->currentIndex()), chosen);
    EXPECT_EQ(form.LibraryFolder, chosen);
    EXPECT_EQ(path(tree->indexAt(QPoint(0, 0))), topFolder);
    EXPECT_EQ(tree->visualRect(tree->indexAt(QPoint(0, 0))).top(), topY);
    if (c.ChosenInView) {
      EXPECT_EQ(tree->visualRect(tree->currentIndex()).top(), chosenY);
    }
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(path(tree->currentIndex()), deep + "/y16");
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_EQ(path(tree->currentIndex()), chosen);
  }
}

// Files written one after another into a folder shown open in the tree
// (a download, a camera's import): the tree's rows do not move, and the
// burst of changes costs the model one reading of the folder's sub-folders,
// none of its files. A folder made there then shows.
TEST_F(FormLibraryCreateTest, FilesWrittenIntoAnOpenFolderCostOneReadingPerBurst) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  const std::string root = home_.File("Eingang");
  const std::string watched = root + "/Downloads";
  fs::create_directories(watched + "/alt");
  for (int i = 0; i < 40; ++i)
    platform::WriteFileAtomic(watched + platform::Format("/f%02d.png", i), "x");
  const TTree t = OpenTreeAt(form, root);
  ASSERT_NE(t.Model, nullptr);
  TFolderTreeModel* model = t.Model;
  const QModelIndex open = model->index(QString::fromStdString(watched));
  ASSERT_TRUE(open.isValid());
  t.View->expand(open);
  if (model->canFetchMore(open)) model->fetchMore(open);
  ASSERT_EQ(RowNames(model, open), std::vector<std::string>{"alt"});
  // Rows of the test's folders; the folders above them (the temporary
  // folder) change with other programs.
  int rowSignals = 0;
  const QString rootPath = QString::fromStdString(root);
  const auto ours = [&](const QModelIndex& parent) {
    return model->filePath(parent).startsWith(rootPath);
  };
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    QObject::connect(model, signal, model, [&](const QModelIndex& parent) {
      if (ours(parent)) ++rowSignals;
    });
  QObject::connect(model, &QAbstractItemModel::rowsMoved, model,
                   [&](const QModelIndex& from, int, int, const QModelIndex& to) {
                     if (ours(from) || ours(to)) ++rowSignals;
                   });
  QObject::connect(model, &QAbstractItemModel::layoutChanged, model, [&] { ++rowSignals; });
  QObject::connect(model, &QAbstractItemModel::dataChanged, model, [&](const QModelIndex& first) {
    if (ours(first)) ++rowSignals;
  });
  // The test is the clock: the burst ends when it says.
  model->SetBurstPause(24 * 3600 * 1000);
  // Other programs change the folders above the test's (the temporary
  // folder): only the watched folder's readings and changes are counted.
  const QString watchedPath = QString::fromStdString(watched);
  const long readsBefore = model->FolderReadsOf(watchedPath);
  for (int i = 0; i < 25; ++i) {
    const long heard = model->ChangesHeardOf(watchedPath);
    const std::string file = watched + platform::Format("/shot%02d.png", i);
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("part", f);
    std::fclose(f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->ChangesHeardOf(watchedPath) > heard; }, 60000))
        << i;
  }
  EXPECT_EQ(model->FolderReadsOf(watchedPath), readsBefore);
  model->AnswerChangesNow();
  EXPECT_EQ(model->FolderReadsOf(watchedPath), readsBefore + 1);
  EXPECT_EQ(rowSignals, 0);
  EXPECT_EQ(RowNames(model, open), std::vector<std::string>{"alt"});

  const long heard = model->ChangesHeardOf(watchedPath);
  fs::create_directories(watched + "/neu");
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->ChangesHeardOf(watchedPath) > heard; }, 60000));
  model->AnswerChangesNow();
  EXPECT_EQ(RowNames(model, open), (std::vector<std::string>{"alt", "neu"}));
  EXPECT_EQ(rowSignals, 1);
}

// A folder made above the rows the user looks at shows at its sorted
// place: at each step the row under the mouse stays under it (a click lands where it
// was aimed) and the selected folder where it was; with the mouse away from
// the tree the selected folder stays. The test makes the folders and waits
// for the tree's model to tell of them.
TEST_F(FormLibraryCreateTest, RowsUnderTheMouseAndTheSelectionStayWhileFoldersAppearAbove) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  const std::string root = home_.File("Stapel");
  for (int i = 0; i < 30; ++i) {
    fs::create_directories(root + platform::Format("/m/y%02d", i));
    fs::create_directories(root + platform::Format("/n/z%02d", i));
  }
  const TTree t = OpenTreeAt(form, root);
  ASSERT_NE(t.Model, nullptr);
  QTreeView* tree = t.View;
  TFolderTreeModel* model = t.Model;
  const auto index = [&](const std::string& relative) {
    return model->index(QString::fromStdString(root + "/" + relative));
  };
  const auto path = [&](const QModelIndex& i) { return model->filePath(i).toStdString(); };
  std::vector<std::string> ys, zs;
  for (int i = 0; i < 30; ++i) {
    ys.push_back(platform::Format("y%02d", i));
    zs.push_back(platform::Format("z%02d", i));
  }
  tree->expand(index("m"));
  tree->expand(index("n"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return RowNames(model, index("m")) == ys && RowNames(model, index("n")) == zs; },
      60000));

  // What each step of the model's change leaves: where the row under the
  // mouse and the selected row lie, noted once the tree has taken the step.
  struct TStep {
    std::string Under;
    int UnderTop, ChosenTop;
    int AddedRow;
  };
  std::vector<TStep> steps;
  QModelIndex pointed;
  const auto note = [&] {
    const QPoint mouse = tree->viewport()->mapFromGlobal(QCursor::pos());
    steps.push_back({path(tree->indexAt(mouse)),
                     pointed.isValid() ? tree->visualRect(pointed).top() : -1,
                     tree->visualRect(tree->currentIndex()).top(), -1});
  };
  // Folders other programs make above the tree's root (in the temporary
  // folder) are not the tree's rows.
  QObject::connect(model, &QAbstractItemModel::rowsInserted, tree,
                   [&](const QModelIndex& parent, int first) {
                     if (parent != index("m")) return;
                     note();
                     steps.back().AddedRow = first;
                   });
  QObject::connect(model, &QAbstractItemModel::layoutChanged, tree, note);

  const struct {
    const char* Name;
    const char *Selected, *Pointed, *Added;
  } cases[] = {
      // The selection above the new folder, the mouse below: the row under
      // the mouse stays.
      {"the mouse over a row", "m/y20", "n/z03", "m/y24a"},
      // The selection below it, the mouse away from the tree.
      {"the mouse away from the tree", "n/z02", nullptr, "m/y28a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The rows in question in the middle of the view.
    tree->setCurrentIndex(index(c.Selected));
    tree->scrollTo(index(c.Pointed ? "m/y29" : c.Selected), QAbstractItemView::PositionAtCenter);
    ASSERT_EQ(form.LibraryFolder, root + "/" + c.Selected);
    const QRect chosen = tree->visualRect(tree->currentIndex());
    pointed = c.Pointed ? index(c.Pointed) : QModelIndex();
    const QRect target = tree->visualRect(pointed);
    ASSERT_TRUE(tree->viewport()->rect().contains(chosen));
    // The new folder comes in below the top row, in its sorted place: after
    // the folder of its name without the last letter.
    const std::string before = std::string(c.Added, std::strlen(c.Added) - 1);
    ASSERT_GT(tree->visualRect(index(before)).top(), 0);
    QCursor::setPos(c.Pointed ? tree->viewport()->mapToGlobal(target.center())
                              : PlainWindow->mapToGlobal(QPoint(-50, -50)));
    QApplication::processEvents();
    steps.clear();
    const int rowsBefore = model->rowCount(index("m"));

    fs::create_directories(root + "/" + c.Added);
    std::vector<std::string> now = ys;
    now.push_back(fs::path(c.Added).filename().string());
    std::sort(now.begin(), now.end());
    // Shown, in its sorted place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return RowNames(model, index("m")) == now; }, 60000));
    QApplication::processEvents();
    ys = now;

    ASSERT_FALSE(steps.empty());
    // The folder came in at once at its sorted place, one row more.
    EXPECT_EQ(model->rowCount(index("m")), rowsBefore + 1);
    EXPECT_EQ(
        steps.front().AddedRow,
        std::find(now.begin(), now.end(), fs::path(c.Added).filename().string()) - now.begin());
    for (const TStep& step : steps) {
      if (c.Pointed) {
        EXPECT_EQ(step.Under, path(pointed));
        EXPECT_EQ(step.UnderTop, target.top());
      } else {
        EXPECT_EQ(step.ChosenTop, chosen.top());
      }
    }
    EXPECT_EQ(path(tree->currentIndex()), root + "/" + c.Selected);
    EXPECT_EQ(form.LibraryFolder, root + "/" + c.Selected);
    if (c.Pointed) {
      // The click aimed at the row takes it.
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, target.center());
      EXPECT_EQ(path(tree->currentIndex()), path(pointed));
      EXPECT_EQ(form.LibraryFolder, path(pointed));
    }
  }
}

// Folders that come and go above the selected one leave the highlight on
// it: the folder highlighted is the folder listed, whose pictures the
// window shows and would analyse.
TEST_F(FormLibraryCreateTest, TheHighlightFollowsTheSelectedFolderWhileFoldersAboveComeAndGo) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  const std::string root = home_.File("Ordner");
  Picture(root + "/photos/bild.jpg", 30, 20);
  for (const char* name : {"a", "music", "videos"}) fs::create_directories(root + "/" + name);
  const TTree t = OpenTreeAt(form, root);
  ASSERT_NE(t.Model, nullptr);
  QTreeView* tree = t.View;
  TFolderTreeModel* model = t.Model;
  std::vector<std::string> names = {"a", "music", "photos", "videos"};
  const auto listed = [&] {
    return QTest::qWaitFor([&] { return RowNames(model, t.Root) == names; }, 60000);
  };
  ASSERT_TRUE(listed());
  const std::string photos = root + "/photos";
  tree->setCurrentIndex(model->index(QString::fromStdString(photos)));
  ASSERT_EQ(form.LibraryFolder, photos);
  const auto highlighted = [&] {
    std::vector<std::string> paths;
    for (const QModelIndex& i : tree->selectionModel()->selectedRows())
      paths.push_back(model->filePath(i).toStdString());
    return paths;
  };
  ASSERT_EQ(highlighted(), std::vector<std::string>{photos});

  const struct {
    const char* What;
    std::vector<std::string> Add, Remove;
  } cases[] = {
      {"a folder made just above", {"p"}, {}},     {"it goes again", {}, {"p"}},
      {"two made above", {"b", "n"}, {}},          {"one above goes", {}, {"a"}},
      {"one above goes, one comes", {"m"}, {"b"}},
  };
  const auto change = [&](const std::vector<std::string>& add,
                          const std::vector<std::string>& remove) {
    for (const std::string& name : add) {
      fs::create_directories(root + "/" + name);
      names.push_back(name);
    }
    for (const std::string& name : remove) {
      fs::remove_all(root + "/" + name);
      names.erase(std::find(names.begin(), names.end(), name));
    }
    std::sort(names.begin(), names.end());
    return listed();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_TRUE(change(c.Add, c.Remove));
    QApplication::processEvents();
    EXPECT_EQ(model->filePath(tree->currentIndex()).toStdString(), photos);
    EXPECT_EQ(highlighted(), std::vector<std::string>{photos});
    EXPECT_EQ(form.LibraryFolder, photos);
    EXPECT_EQ(form.LibraryPictures, std::vector<std::string>{photos + "/bild.jpg"});
  }

  // A click on the folder scans it before the view selects the row under
  // the mouse, and the scan runs the events: a folder that comes above it
  // meanwhile moves it down a row.
  tree->setCurrentIndex(model->index(QString::fromStdString(root + "/videos")));
  ASSERT_EQ(form.LibraryFolder, root + "/videos");
  const QRect row = tree->visualRect(model->index(QString::fromStdString(photos)));
  bool came = false;
  QMetaObject::invokeMethod(
      tree, [&] { came = change({"o"}, {}); }, Qt::QueuedConnection);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row.center());
  ASSERT_TRUE(came);
  QApplication::processEvents();
  EXPECT_EQ(model->filePath(tree->currentIndex()).toStdString(), photos);
  EXPECT_EQ(highlighted(), std::vector<std::string>{photos});
  EXPECT_EQ(form.LibraryFolder, photos);
  EXPECT_EQ(form.LibraryPictures, std::vector<std::string>{photos + "/bild.jpg"});
}

// The selected folder vanishes: the selection goes to the folder above it,
// which is scanned (its pictures listed) once the tree has taken the change,
// not from inside it, where the scan's events would meet the model half
// changed.
TEST_F(FormLibraryCreateTest, AVanishedSelectionsNeighbourIsScannedAfterTheChange) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  const std::string root = home_.File("Weg");
  Picture(root + "/a/bild.jpg", 30, 20);
  fs::create_directories(root + "/b");
  const TTree t = OpenTreeAt(form, root);
  ASSERT_NE(t.Model, nullptr);
  QTreeView* tree = t.View;
  TFolderTreeModel* model = t.Model;
  const QModelIndex rootIndex = t.Root;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return RowNames(model, rootIndex) == std::vector<std::string>{"a", "b"};
      },
      60000));
  tree->setCurrentIndex(model->index(QString::fromStdString(root + "/b")));
  ASSERT_EQ(form.LibraryFolder, root + "/b");
  std::string chosenWhenRemoved;
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, tree,
                   [&] { chosenWhenRemoved = form.LibraryFolder; });

  fs::remove(root + "/b");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return RowNames(model, rootIndex) == std::vector<std::string>{"a"}; }, 60000));
  EXPECT_EQ(chosenWhenRemoved, root + "/b");
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.LibraryFolder == root + "/a"; }, 60000));
  EXPECT_EQ(model->filePath(tree->currentIndex()).toStdString(), root + "/a");
  EXPECT_EQ(form.LibraryPictures, std::vector<std::string>{root + "/a/bild.jpg"});
}

// While a folder chosen in the tree is scanned (its events run), Start and
// Apply are greyed, as during the other long operations, and come back
// after it.
TEST_F(FormLibraryCreateTest, StartAndApplyAreGreyedWhileAFolderIsScanned) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  const std::string folder = home_.File("Scan");
  Picture(folder + "/a.jpg", 30, 20);
  auto* start = Find<QPushButton>(form, "StartBtn");
  auto* apply = Find<QPushButton>(form, "ApplyPostBtn");
  apply->setEnabled(true);  // as a build leaves it
  auto* tree = Find<QTreeView>(form, "DirectoryListBox1");
  auto* model = dynamic_cast<TFolderTreeModel*>(tree->model());
  ASSERT_NE(model, nullptr);
  bool scanning = false, startDuring = true, applyDuring = true;
  QTimer::singleShot(0, [&] {
    scanning = form.FolderScanBusy;
    startDuring = start->isEnabled();
    applyDuring = apply->isEnabled();
  });
  tree->setCurrentIndex(model->index(QString::fromStdString(folder)));
  ASSERT_EQ(form.LastScannedFolder, folder);
  ASSERT_TRUE(scanning);
  EXPECT_FALSE(startDuring);
  EXPECT_FALSE(applyDuring);
  EXPECT_FALSE(form.FolderScanBusy);
  EXPECT_TRUE(start->isEnabled());
  EXPECT_TRUE(apply->isEnabled());
}

// "Stop analysis" stops the measuring of a folder of damaged pictures
// whenever it is clicked while the scan runs: while a picture's warning is
// up, right after OK on it, or pressed on the last warning and let go once
// the scan has ended. No picture is warned about twice: no second scan.
TEST_F(FormLibraryCreateTest, StopAnalysisStopsTheScanAndNeverStartsAnother) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  const std::string folder = home_.File("Scherben");
  constexpr int Damaged = 5;
  fs::create_directories(folder);
  for (int i = 1; i <= Damaged; ++i)
    platform::WriteFileAtomic(folder + "/kaputt" + std::to_string(i) + ".jpg", "no picture");
  Find<QAction>(form, "Create1")->trigger();
  ASSERT_NE(PlainWindow, nullptr);
  form.LibraryFolderChange(folder);
  ASSERT_EQ(Text(form, "AvailBmpLbl"), "Available bitmaps: 5");
  auto* button = Find<QPushButton>(form, "AnaDirBtn");
  ASSERT_TRUE(button->isVisible());

  enum class TWhen { WhileUp, AfterOk, PressedOnTheLast };
  struct TCase {
    const char* Name;
    TWhen When;
    size_t Warnings;
  };
  const TCase cases[] = {
      {"clicked while the second warning is up", TWhen::WhileUp, 2},
      {"clicked right after OK on the second warning", TWhen::AfterOk, 2},
      {"pressed on the last warning, let go after the scan", TWhen::PressedOnTheLast, Damaged},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> warned;
    platform::MessageDlgHook = [&](const std::string& m, platform::TMsgDlgType,
                                   platform::TMsgDlgButtons) -> platform::TModalResult {
      warned.push_back(m);
      if (warned.size() != c.Warnings) return platform::mrOk;
      EXPECT_EQ(Text(form, "AnaDirBtn"), Lang(152));
      switch (c.When) {
        case TWhen::WhileUp:
          QTest::mouseClick(button, Qt::LeftButton);
          break;
        case TWhen::AfterOk:
          QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
          break;
        case TWhen::PressedOnTheLast:
          QTest::mousePress(button, Qt::LeftButton);
          break;
      }
      return platform::mrOk;
    };
    QTest::mouseClick(button, Qt::LeftButton);
    if (c.When == TWhen::PressedOnTheLast) {
      EXPECT_FALSE(form.FolderScanBusy);
      QTest::mouseRelease(button, Qt::LeftButton);
    }
    QApplication::processEvents();
    EXPECT_EQ(warned.size(), c.Warnings);
    EXPECT_EQ(std::set<std::string>(warned.begin(), warned.end()).size(), warned.size());
    EXPECT_FALSE(form.FolderScanBusy);
    EXPECT_FALSE(form.FolderAnalysisOn);
    EXPECT_FALSE(form.FolderAnalysisStop);
    EXPECT_EQ(Text(form, "AnaDirBtn"), Lang(151));
  }
}

// While the folder's analysis runs, Add Library is greyed: a click on it
// asks nothing then, as the user sees. The analysis ended, it is offered
// again for the pictures that can be read, and its click asks for the name.
TEST_F(FormLibraryCreateTest, AddLibraryIsGreyedWhileTheFolderIsAnalysed) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  const std::string folder = home_.File("Analyse");
  Picture(folder + "/a.jpg", 30, 20);
  platform::WriteFileAtomic(folder + "/b.jpg", "no picture");
  Picture(folder + "/c.jpg", 40, 30);
  Find<QAction>(form, "Create1")->trigger();
  ASSERT_NE(PlainWindow, nullptr);
  form.LibraryFolderChange(folder);
  auto* add = Find<QPushButton>(form, "AddLibBtn");
  auto* analyse = Find<QPushButton>(form, "AnaDirBtn");
  ASSERT_TRUE(add->isVisible());
  EXPECT_TRUE(add->isEnabled());

  // The damaged picture's warning comes while the analysis runs.
  bool warned = false, enabledDuring = true, askedDuring = true;
  platform::MessageDlgHook = [&](const std::string&, platform::TMsgDlgType,
                                 platform::TMsgDlgButtons) -> platform::TModalResult {
    warned = true;
    enabledDuring = add->isEnabled();
    QTest::mouseClick(add, Qt::LeftButton);
    QApplication::processEvents();
    askedDuring = InputOpen;
    return platform::mrOk;
  };
  QTest::mouseClick(analyse, Qt::LeftButton);
  ASSERT_TRUE(warned);
  EXPECT_FALSE(enabledDuring);
  EXPECT_FALSE(askedDuring);
  EXPECT_FALSE(form.FolderScanBusy);
  EXPECT_EQ(Text(form, "AvailBmpLbl"), "Available bitmaps: 2");
  EXPECT_TRUE(add->isEnabled());
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_TRUE(InputOpen);
}

TEST_F(FormLibraryCreateTest, ResizedCopiesFormTheLibrary) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  const std::string folder = home_.File("Große Bilder");
  Picture(folder + "/eins.jpg", 300, 200);
  Picture(folder + "/zwei.jpeg", 120, 240);
  const std::string out = home_.File("klein und fein");
  fs::create_directories(out);

  form.LibraryFolderChange(folder);
  Find<QCheckBox>(form, "LibResizeBox")->setChecked(true);
  Find<bm32::TGaugeBar>(form, "LibRatioBar")->SetPosition(-20);
  EXPECT_EQ(Text(form, "Label26"), "= 118 x 78");
  form.AskLibraryName();
  ConfirmName("Klein");
  ASSERT_NE(FolderWindow, nullptr);
  EXPECT_TRUE(FolderWindow->isVisible());
  FolderTreeChange(out);
  FolderOkClick();

  const std::vector<std::string> copies = ReadLibraryList(form.LibrariesFolder + "Klein.lst");
  ASSERT_EQ(copies.size(), 2u);
  for (const std::string& copy : copies) {
    EXPECT_EQ(fs::path(copy).parent_path().string(), out);
    EXPECT_EQ(QImage(QString::fromStdString(copy)).size(), QSize(118, 78)) << copy;
  }
  EXPECT_EQ(Library.ListName, "Klein.lst");
  EXPECT_EQ(Library.TileCount, 2);
  EXPECT_TRUE(messages_.empty());
}

// The folder for the copies typed into the chooser's edit (and confirmed
// with Enter) takes them, and the home folder, where the chooser opens,
// none. A resizing cancelled after its first copy leaves no copy behind,
// and a file of a copy's name already in the folder is asked about and
// never overwritten.
TEST_F(FormLibraryCreateTest, CopiesGoToTheTypedFolderAndACancelTakesThemAway) {
  const std::string fakeHome = home_.File("heim");
  fs::create_directories(fakeHome);
  platform::testing::ScopedEnv homeVar("HOME", fakeHome.c_str());
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  const std::string folder = home_.File("Bilder");
  for (const char* name : {"eins", "zwei", "drei"}) Picture(folder + "/" + name + ".jpg", 90, 60);
  const std::string out = home_.File("getippt");
  fs::create_directories(out);
  const auto jpegsIn = [](const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".jpg") names.insert(e.path().filename().string());
    return names;
  };
  const auto typeFolder = [](const std::string& path) {
    ASSERT_NE(FolderWindow, nullptr);
    ASSERT_TRUE(FolderWindow->isVisible());
    InputEdit->clear();
    QTest::keyClicks(InputEdit, QString::fromStdString(path));
    QTest::keyClick(InputEdit, Qt::Key_Return);
  };
  form.LibraryFolderChange(folder);
  Find<QCheckBox>(form, "LibResizeBox")->setChecked(true);

  // Cancelled once the first copy is there: each picture runs the events,
  // and the timer looks for the copy then.
  form.AskLibraryName();
  ConfirmName("Getippt");
  QTimer watch;
  bool cancelled = false;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (cancelled || !ProgressWindow || !fs::exists(out + "/eins.jpg")) return;
    cancelled = true;
    for (QPushButton* b : ProgressWindow->findChildren<QPushButton*>()) b->click();
  });
  watch.start(0);
  typeFolder(out);
  watch.stop();
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(jpegsIn(out).empty());
  EXPECT_TRUE(jpegsIn(fakeHome).empty());
  EXPECT_FALSE(fs::exists(form.LibrariesFolder + "Getippt.lst"));

  // A typed folder that is not there is refused and the chooser stays.
  form.AskLibraryName();
  ConfirmName("Getippt");
  typeFolder(out + "/nirgends");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "There is no folder " + out + "/nirgends");
  EXPECT_TRUE(FolderWindow->isVisible());
  // While the copies are made the bar moves from the first picture on, and
  // the chooser is off the screen.
  std::set<int> barValues;
  bool chooserShown = false;
  QObject::disconnect(&watch, nullptr, nullptr, nullptr);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!ProgressWindow || !ProgressWindow->isVisible() || !CurrentProgressBar) return;
    barValues.insert(CurrentProgressBar->value());
    chooserShown = chooserShown || FolderWindow->isVisible();
  });
  watch.start(0);
  typeFolder(out);
  watch.stop();
  EXPECT_TRUE(barValues.count(1) && barValues.count(2));
  EXPECT_FALSE(chooserShown);
  const std::vector<std::string> copies = ReadLibraryList(form.LibrariesFolder + "Getippt.lst");
  ASSERT_EQ(copies.size(), 3u);
  for (const std::string& copy : copies) EXPECT_EQ(fs::path(copy).parent_path().string(), out);
  EXPECT_EQ(jpegsIn(out), (std::set<std::string>{"drei.jpg", "eins.jpg", "zwei.jpg"}));
  EXPECT_TRUE(jpegsIn(fakeHome).empty());

  // Into a folder that has a file of a copy's name: asked, and No goes
  // back to the chooser with the file as it was.
  const std::string other = home_.File("anderswo");
  fs::create_directories(other);
  platform::WriteFileAtomic(other + "/zwei.jpg", "not a copy");
  messages_.clear();
  answers_ = {platform::mrNo};
  form.AskLibraryName();
  ConfirmName("Anders");
  typeFolder(other);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("zwei.jpg"), std::string::npos) << messages_[0];
  EXPECT_TRUE(FolderWindow->isVisible());
  EXPECT_EQ(jpegsIn(other), std::set<std::string>{"zwei.jpg"});
  EXPECT_FALSE(fs::exists(form.LibrariesFolder + "Anders.lst"));
  // OK keeps it and lists it as it is.
  typeFolder(other);
  std::string kept;
  ASSERT_TRUE(platform::ReadWholeFile(other + "/zwei.jpg", kept));
  EXPECT_EQ(kept, "not a copy");
  EXPECT_EQ(jpegsIn(other), (std::set<std::string>{"drei.jpg", "eins.jpg", "zwei.jpg"}));
  EXPECT_TRUE(jpegsIn(fakeHome).empty());
}

// Copies into a folder that cannot take them (gone since it was chosen):
// the message names the copy and why, not the temporary file each is
// written to first, and no library is made of them.
TEST_F(FormLibraryCreateTest, ACopyThatCannotBeWrittenIsNamed) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  const std::string folder = home_.File("Bilder");
  Picture(folder + "/eins.jpg", 300, 200);
  const std::string out = home_.File("weg");
  form.LibraryFolderChange(folder);
  Find<QCheckBox>(form, "LibResizeBox")->setChecked(true);
  form.AskLibraryName();
  ConfirmName("Klein");
  ASSERT_NE(FolderWindow, nullptr);
  FolderTreeChange(out);
  FolderOkClick();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0],
            "Cannot create file \"" + out + "/eins.jpg\". " + std::strerror(ENOENT) + ".");
  EXPECT_FALSE(fs::exists(form.LibrariesFolder + "Klein.lst"));
}

TEST_F(FormLibraryCreateTest, OwnWindowsFrameLeavesThePanelsWhole) {
  // Each skin of the Skin menu, then none: the page's window opens with the
  // skin on, and the panels with their captions lie inside the frame, none
  // of its pieces over them. The skins frame windows through the process's
  // skin manager, made as the program makes it, and gone after the form.
  struct TManager {
    TManager() { skinning::RegisterSkinManager(); }
    ~TManager() {
      skinning::DestroySkinManager();
      skinning::SetSkinManagerFactory({});
    }
  } manager;
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  QAction* newLibrary = form.MainWindow()->findChild<QAction*>("Create1");
  QPushButton* exit = form.MainWindow()->findChild<QPushButton*>("LibCancelBtn");
  ASSERT_TRUE(newLibrary && exit);
  const struct {
    const char* item;
    bool framed;
  } cases[] = {{"SkinItem0", true},
               {"SkinItem1", true},
               {"SkinItem2", true},
               {"SkinItem3", true},
               {"SkinItem4", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    form.MainWindow()->findChild<QAction*>(c.item)->trigger();
    // Once windows have been shown, the frames come on or off a moment later.
    QTRY_COMPARE_WITH_TIMEOUT(skinning::SkinManage()->On(), c.framed, 60000);
    newLibrary->trigger();
    ASSERT_NE(PlainWindow, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(PlainWindow, 60000));
    std::vector<QRect> pieces;
    for (QWidget* child : PlainWindow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (skinning::IsFramePiece(child) && child->isVisible() && !child->geometry().isEmpty())
        pieces.push_back(child->geometry());
    EXPECT_EQ(pieces.size() >= 4, c.framed) << pieces.size();
    const QRect client = PlainWindow->rect();
    for (const char* name : {"BasicPanel", "LibListPanel", "Label66", "Label70"}) {
      SCOPED_TRACE(name);
      QWidget* panel = PlainWindow->findChild<QWidget*>(name);
      ASSERT_NE(panel, nullptr);
      const QRect place(panel->mapTo(PlainWindow, QPoint(0, 0)), panel->size());
      EXPECT_TRUE(client.contains(place)) << place.x() << "," << place.y();
      for (const QRect& piece : pieces)
        EXPECT_FALSE(piece.intersects(place)) << "piece " << piece.x() << "," << piece.y() << " "
                                              << piece.width() << "x" << piece.height();
    }
    exit->click();
    ASSERT_FALSE(form.LibraryPageUndocked);
  }
}

TEST_F(FormLibraryCreateTest, PageMovesIntoItsOwnWindowAndBack) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  QWidget* tab = form.MainWindow()->findChild<QWidget*>("TabSheet3");
  QWidget* panel = form.MainWindow()->findChild<QWidget*>("BasicPanel");
  QWidget* buttons = form.MainWindow()->findChild<QWidget*>("LibListPanel");
  ASSERT_TRUE(tab && panel && buttons);
  // Library > New and the page's "Exit", as the user reaches them.
  QAction* newLibrary = form.MainWindow()->findChild<QAction*>("Create1");
  QPushButton* exit = form.MainWindow()->findChild<QPushButton*>("LibCancelBtn");
  ASSERT_TRUE(newLibrary && exit);
  ASSERT_TRUE(form.MainWindow()->findChild<QMenu*>("Library1")->actions().contains(newLibrary));

  newLibrary->trigger();
  ASSERT_NE(PlainWindow, nullptr);
  EXPECT_EQ(PlainWindow->windowTitle().toStdString(), Lang(229));
  EXPECT_TRUE(form.LibraryPageUndocked);
  EXPECT_EQ(panel->parentWidget(), PlainWindow);
  EXPECT_EQ(buttons->parentWidget(), PlainWindow);
  EXPECT_TRUE(PlainWindow->isVisible());

  // Exit docks it back and closes the window.
  exit->click();
  EXPECT_FALSE(form.LibraryPageUndocked);
  EXPECT_EQ(panel->parentWidget(), tab);
  EXPECT_EQ(buttons->parentWidget(), tab);
  EXPECT_FALSE(PlainWindow->isVisible());

  // Closing the window by its close box does the same, and the command
  // brings the page back into a window afterwards.
  newLibrary->trigger();
  PlainWindow->close();
  EXPECT_FALSE(form.LibraryPageUndocked);
  EXPECT_EQ(panel->parentWidget(), tab);
  newLibrary->trigger();
  EXPECT_EQ(panel->parentWidget(), PlainWindow);
  EXPECT_TRUE(PlainWindow->isVisible());
  // The earlier window, released now, leaves the page in the new one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(panel->parentWidget(), PlainWindow);
  EXPECT_TRUE(form.LibraryPageUndocked);

  // A long operation's guard reaches the page in its own window too.
  {
    bool busy = false;
    TBusyGuard guard(form, busy);
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_FALSE(buttons->isEnabled());
  }
  EXPECT_TRUE(panel->isEnabled());
  EXPECT_TRUE(buttons->isEnabled());
  exit->click();
  EXPECT_EQ(panel->parentWidget(), tab);
}

}  // namespace
}  // namespace mosaic
