// The program's windows on a real display managed by a window manager: the
// window system stacks them and gives them the keys, and the input comes
// through the display as a user's would (xdotool). Run it through
// scripts/with-window-manager.sh.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"
#include "mosaic/app/AboutBox.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/PrintOptions.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/engine/EditTile.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/AtomicFile.h"
#include "platform/Forms.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/tests/ScopedEnv.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/WindowManagerInput.h"

namespace mosaic {
namespace {

using platform::testing::WaitFor;
using platform::testing::Xdo;

void ClickOn(const QWidget* w, const QRect& r) {
  const QPoint p = w->mapToGlobal(r.center());
  Xdo({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
}

void ClickOn(const QWidget* w) {
  ClickOn(w, w->rect());
}

// The program's windows from the bottom of the window manager's stack to
// its top.
std::vector<WId> Stacking() {
  QProcess p;
  p.start(QStringLiteral("xprop"), {"-root", "_NET_CLIENT_LIST_STACKING"});
  std::vector<WId> ids;
  if (!p.waitForFinished(10000)) return ids;
  const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
  const qsizetype hash = out.indexOf('#');
  if (hash < 0) return ids;
  for (const QString& id : out.mid(hash + 1).split(',', Qt::SkipEmptyParts))
    ids.push_back(id.trimmed().toULongLong(nullptr, 16));
  return ids;
}

int StackPlace(const std::vector<WId>& stack, const QWidget* w) {
  for (size_t i = 0; i < stack.size(); ++i)
    if (stack[i] == w->winId()) return static_cast<int>(i);
  return -1;
}

// The window is on the screen, framed by the window manager, and Qt has
// heard of it.
bool Managed(QWidget* w) {
  if (!w->isVisible() || !w->windowHandle() || !platform::testing::ShownByWindowManager(w))
    return false;
  QGuiApplication::sync();
  return w->windowHandle()->isExposed();
}

bool HasKeys(const QWidget* w) {
  return Xdo({"getwindowfocus"}) == QString::number(w->winId()) && w->isActiveWindow();
}

// Runs Act once, from whatever loop runs the events, when Shown holds: the
// program waits in a box's or a dialog's own loop meanwhile.
class TWhen : public QObject {
 public:
  TWhen(std::function<bool()> shown, std::function<void()> act)
      : shown_(std::move(shown)), act_(std::move(act)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      if (done_ || !shown_()) return;
      done_ = true;
      timer_.stop();
      act_();
    });
    timer_.start();
  }
  bool Done() const { return done_; }

 private:
  std::function<bool()> shown_;
  std::function<void()> act_;
  QTimer timer_;
  bool done_ = false;
};

// An installed main window in a temporary home, shown and framed.
class MosaicWindowManagerTest : public ::testing::Test {
 protected:
  MosaicWindowManagerTest() {
    platform::EnsureWidgetApplication();
    platform::TRegistry reg;
    EXPECT_TRUE(reg.OpenKey(SettingsKey, true));
    reg.WriteString("Language", "English");
    reg.CloseKey();
    Library = TTileLibrary();
  }
  ~MosaicWindowManagerTest() override {
    FreeRuntimeWindows();
    Library = TTileLibrary();
  }
  std::string Picture(const std::string& path, QColor color, int w = 40, int h = 40) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
  }
  void Show(TForm1& form) {
    form.DoCreate();
    ASSERT_TRUE(form.InstallationOk);
    // The data folders, as the installation makes them.
    for (const std::string& folder : {form.LibrariesFolder, form.SourcesFolder})
      std::filesystem::create_directories(folder);
    form.setGeometry(20, 40, 1000, 720);
    form.show();
    ASSERT_TRUE(WaitFor([&] { return Managed(&form); }));
    ClickOn(&form, QRect(form.width() / 2, 5, 1, 1));
    ASSERT_TRUE(WaitFor([&] { return HasKeys(&form); }));
  }
  template <class T>
  static T* Find(TForm1& form, const char* name) {
    T* w = form.MainWindow()->findChild<T*>(name);
    if (!w && PlainWindow) w = PlainWindow->findChild<T*>(name);
    return w;
  }

  platform::testing::TempDir home_;
  platform::testing::ScopedEnv config_{"XDG_CONFIG_HOME", (home_.Path() + "/config").c_str()};
  platform::testing::ScopedEnv data_{"XDG_DATA_HOME", (home_.Path() + "/data").c_str()};
};

// Library > New, a folder holding a picture that cannot be read, Add
// Library, Enter on the name: the library is analysed and the box naming
// the picture opens above the "New tile library" window, which stays on top
// of the others, and takes the keys: Enter answers it.
TEST_F(MosaicWindowManagerTest, TheAddLibrarySummaryOpensAboveTheLibraryWindow) {
  TForm1 form;
  Show(form);
  const std::string folder = home_.Path() + "/Bilder";
  Picture(folder + "/red.jpg", QColor(220, 20, 20));
  Picture(folder + "/blue.jpg", QColor(20, 20, 220));
  std::ofstream(folder + "/broken.jpg") << "no picture";
  Find<QAction>(form, "Create1")->trigger();
  ASSERT_NE(PlainWindow, nullptr);
  ASSERT_TRUE(WaitFor([] { return Managed(PlainWindow); }));
  form.LibraryFolderChange(folder);
  ASSERT_EQ(form.LibraryPictures.size(), 3u);
  ClickOn(Find<QPushButton>(form, "AddLibBtn"));
  ASSERT_TRUE(WaitFor([] { return InputWindow && Managed(InputWindow) && HasKeys(InputWindow); }));

  std::string said;
  int boxPlace = -1, libraryPlace = -1;
  bool boxHadKeys = false;
  TWhen answer(
      [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box && Managed(box);
      },
      [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        said = box->text().toStdString();
        // The window manager stacks it once it has it.
        WaitFor([&] {
          const std::vector<WId> stack = Stacking();
          boxPlace = StackPlace(stack, box);
          libraryPlace = StackPlace(stack, PlainWindow);
          return boxPlace > libraryPlace && libraryPlace >= 0;
        });
        boxHadKeys = WaitFor([&] { return HasKeys(box); });
        Xdo({"key", "Return"});
      });
  Xdo({"key", "Return"});
  ASSERT_TRUE(WaitFor([&] { return answer.Done() && !QApplication::activeModalWidget(); }));
  EXPECT_NE(said.find(folder + "/broken.jpg"), std::string::npos) << said;
  EXPECT_GT(boxPlace, libraryPlace);
  EXPECT_GE(libraryPlace, 0);
  EXPECT_TRUE(boxHadKeys);
  EXPECT_EQ(Library.ListName, "Bilder 3.lst");
}

// File > New chosen with the mouse, a picture named in the dialog, Start
// clicked: once the mosaic is shown, Ctrl+S saves it and Ctrl+P opens the
// print window, with no click into the main window first; and again after
// the print window is closed, the second time by Escape once it has the
// keys, as a dialog with a Cancel button closes.
TEST_F(MosaicWindowManagerTest, ShortcutsWorkAfterFileNewAndStart) {
  TForm1 form;
  const std::string pics = home_.Path() + "/pics/";
  const std::vector<std::string> tiles = {Picture(pics + "red.png", QColor(220, 20, 20)),
                                          Picture(pics + "blue.png", QColor(20, 20, 220))};
  const std::string source = Picture(pics + "source.png", QColor(20, 20, 220), 240, 160);
  Show(form);
  platform::WriteFileAtomic(form.LibrariesFolder + "Flat.lst",
                            tiles[0] + "\r\n" + tiles[1] + "\r\n");
  form.BuildStartupLists();
  ASSERT_TRUE(form.LibraryChange(1));
  // The fewest, smallest cells: the keys do not hang on the mosaic's size.
  Find<bm32::TGaugeBar>(form, "AmountBar")->SetPosition(16);
  Find<bm32::TGaugeBar>(form, "CellsizeBar")->SetPosition(24);
  TForm2 print;
  int saves = 0;
  form.Dialogs.SavePicture = [&](QWidget*, imaging::TSaveImagingDialog&) {
    ++saves;
    return false;
  };

  QMenuBar* bar = form.MainWindow()->menuBar();
  auto* file = Find<QMenu>(form, "File1");
  ClickOn(bar, bar->actionGeometry(file->menuAction()));
  ASSERT_TRUE(WaitFor([&] { return file->isVisible(); }));
  TWhen pick(
      [] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        return dialog && Managed(dialog);
      },
      [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ClickOn(name);
        WaitFor([&] { return HasKeys(dialog) && name->hasFocus(); });
        Xdo({"type", QString::fromStdString(source)});
        WaitFor([&] { return name->text().toStdString() == source; });
        // The first Return may only take the completer's choice, which
        // shows while a path is typed.
        for (int i = 0; i < 3 && dialog->isVisible(); ++i) {
          Xdo({"key", "Return"});
          WaitFor([&] { return !dialog->isVisible(); }, 5000);
        }
      });
  ClickOn(file, file->actionGeometry(Find<QAction>(form, "New1")));
  ASSERT_TRUE(WaitFor([&] { return pick.Done() && SourceFileName == source && !form.SourceBusy; }));

  ClickOn(Find<QPushButton>(form, "StartBtn"));
  ASSERT_TRUE(WaitFor([&] { return form.ResultShown && !form.StartBusy; }));
  for (const char* after : {"Start", "the print window"}) {
    SCOPED_TRACE(after);
    // Where the desktop leaves the keys, as a user finds it.
    ASSERT_TRUE(WaitFor([&] { return HasKeys(&form); }));
    const int saved = saves;
    Xdo({"key", "ctrl+s"});
    EXPECT_TRUE(WaitFor([&] { return saves == saved + 1; }));
    Xdo({"key", "ctrl+p"});
    EXPECT_TRUE(WaitFor([&] { return print.isVisible() && Managed(&print); }));
    if (std::string(after) == "Start") {
      print.close();
      continue;
    }
    ClickOn(print.Label4);
    ASSERT_TRUE(WaitFor([&] { return HasKeys(&print); }));
    Xdo({"key", "Escape"});
    EXPECT_TRUE(WaitFor([&] { return !print.isVisible(); }));
  }
}

// As a user works on a mosaic of the source's own pieces: Start, then Start
// again from the library's tiles with the Cancel of its progress window
// clicked once the cells are being measured; then, with Shift held, the
// pointer over a cell of the mosaic still shown and over a substitute in the
// strip, a right click on the result and "Change selected" in its menu. On
// a circle built after, the menu greys both commands.
TEST_F(MosaicWindowManagerTest, ExchangeAfterACancelledRebuildAndNoneOnACircle) {
  TForm1 form;
  const std::string pics = home_.Path() + "/pics/";
  std::string list;
  for (const QColor& c : {QColor(220, 20, 20), QColor(128, 128, 128), QColor(20, 20, 220)})
    list += Picture(pics + c.name().mid(1).toStdString() + ".png", c) + "\r\n";
  // Many colours: every piece of the source differs from the others.
  QImage ramp(300, 200, QImage::Format_RGB32);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) ramp.setPixelColor(x, y, QColor(x * 255 / 299, y, 255 - y));
  const std::string source = pics + "ramp.png";
  ASSERT_TRUE(ramp.save(QString::fromStdString(source)));
  {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", true));
    reg.WriteString("File_1", source);
    reg.CloseKey();
  }
  Show(form);
  ASSERT_TRUE(WaitFor([&] { return SourceFileName == source && !form.SourceBusy; }));
  platform::WriteFileAtomic(form.LibrariesFolder + "Flat.lst", list);
  form.BuildStartupLists();
  ASSERT_TRUE(form.LibraryChange(1));
  Find<bm32::TGaugeBar>(form, "DistBar")->SetPosition(3);
  Find<QCheckBox>(form, "ColBox")->setChecked(false);
  Find<QCheckBox>(form, "BlendBox")->setChecked(false);
  Find<QCheckBox>(form, "MosaCkBox")->setChecked(true);
  // The strip of substitutes lies on the post-process page.
  Find<QAction>(form, "Postprocess1")->trigger();
  auto* options = Find<QTabWidget>(form, "PageControl2");
  options->setCurrentWidget(Find<QWidget>(form, "TabSheet18"));
  auto* start = Find<QPushButton>(form, "StartBtn");
  ClickOn(start);
  ASSERT_TRUE(WaitFor([&] { return form.ResultShown && !form.StartBusy; }));
  ASSERT_TRUE(BuiltMosaic.SourcePieces);

  Find<QCheckBox>(form, "MosaCkBox")->setChecked(false);
  auto* amount = Find<bm32::TGaugeBar>(form, "AmountBar");
  amount->SetPosition(amount->Position() + 4);
  // Once the line tells the measuring, the Cancel clicked as a user clicks
  // it: the click reaches the program with the build's next events.
  bool clicked = false;
  ProgressTextHook = [&](const std::string& text) {
    if (clicked || text != Lang(247) + "...") return;
    clicked = true;
    auto* cancel = ProgressWindow->findChild<QPushButton*>();
    if (WaitFor([&] { return Managed(ProgressWindow); }, 20000)) ClickOn(cancel);
  };
  ClickOn(start);
  ASSERT_TRUE(WaitFor([&] { return clicked && !form.StartBusy; }));
  ProgressTextHook = nullptr;
  EXPECT_FALSE(ProgressWindow->isVisible());
  EXPECT_TRUE(form.MosaicBuilt);
  ASSERT_TRUE(BuiltMosaic.SourcePieces);

  // The result at its own size, Shift held over the cell in the middle of
  // the view, then over the first substitute in the strip that shows
  // another tile.
  ClickOn(Find<QPushButton>(form, "ZoomBtn1"));
  auto* viewer = Find<bm32::TImgView32>(form, "Viewer32");
  ASSERT_TRUE(WaitFor([&] { return viewer->Scale() == 1.0f; }));
  const platform::TRect view = viewer->GetBitmapRect();
  const QPoint middle = viewer->rect().center();
  const int cell = LocateCellAt(BuiltMosaic, middle.x() - view.Left, middle.y() - view.Top).Cell;
  ASSERT_GT(cell, 0);
  const platform::TRect r = CellRect(BuiltMosaic, cell);
  const QPoint inCell = viewer->mapToGlobal(
      QPoint(view.Left + (r.Left + r.Right) / 2, view.Top + (r.Top + r.Bottom) / 2));
  auto moveTo = [](QPoint p) {
    Xdo({"mousemove", QString::number(p.x()), QString::number(p.y())});
  };
  Xdo({"keydown", "shift"});
  moveTo(inCell - QPoint(3, 0));
  moveTo(inCell);
  const bool framed = WaitFor([&] { return form.ShownCell == cell; }, 20000);
  int rank = 1;
  while (SubstituteTile(BuiltMosaic, cell, rank) == BuiltMosaic.CellTiles[cell]) ++rank;
  auto* strip = Find<QLabel>(form, "EditImage");
  // Scrolled into view, as the user scrolls the page to it, and pointed at;
  // pointed at again, as a user does when nothing shows, while the page is
  // still being laid out around the strip the framing filled.
  bool previewed = false;
  for (int tries = 0; tries < 10 && !previewed; ++tries) {
    for (QWidget* w = strip->parentWidget(); w; w = w->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(strip);
    QApplication::processEvents();
    const QSize shown = strip->pixmap().size();
    const QPoint place =
        strip->contentsRect().topLeft() + QPoint(((rank - 1) % 2 * 2 + 1) * shown.width() / 4,
                                                 ((rank - 1) / 2 * 2 + 1) * shown.height() / 4);
    moveTo(strip->mapToGlobal(place - QPoint(3, 0)));
    moveTo(strip->mapToGlobal(place));
    previewed = WaitFor([&] { return form.SelectedSubstitute == rank; }, 2000);
  }
  Xdo({"keyup", "shift"});
  ASSERT_TRUE(framed);
  ASSERT_TRUE(previewed);

  auto* selected = Find<QAction>(form, "Changeselected1");
  auto* all = Find<QAction>(form, "Changeall1");
  auto rightClickOnResult = [&] {
    moveTo(viewer->mapToGlobal(middle));
    Xdo({"click", "3"});
    return WaitFor([&] { return form.PopupEdit->isVisible(); }, 20000);
  };
  ASSERT_TRUE(rightClickOnResult());
  EXPECT_TRUE(selected->isEnabled());
  EXPECT_TRUE(all->isEnabled());
  const int newTile = SubstituteTile(BuiltMosaic, cell, rank);
  ClickOn(form.PopupEdit, form.PopupEdit->actionGeometry(selected));
  EXPECT_TRUE(WaitFor([&] { return BuiltMosaic.CellTiles[cell] == newTile; }));

  Find<QRadioButton>(form, "Radio2")->setChecked(true);
  ClickOn(start);
  ASSERT_TRUE(WaitFor([&] { return form.PatternBuilt && !form.StartBusy; }));
  ASSERT_TRUE(rightClickOnResult());
  EXPECT_FALSE(selected->isEnabled());
  EXPECT_FALSE(all->isEnabled());
  Xdo({"key", "Escape"});
  EXPECT_TRUE(WaitFor([&] { return !form.PopupEdit->isVisible(); }));
}

// The 25th start, as a user meets it. The invitation neither opens under
// the start-up picture's progress window nor holds its load up: it comes
// once the picture has loaded, above the program's other windows, with the
// keys. Escape, the window manager's close (Alt+F4) and Cancel each end it,
// and the main window, active again, does not ask again until another
// window of the program (the about box, F1) has had the focus and the main
// window is clicked. OK, and OK to the confirmation, opens the mail and it
// never comes again.
TEST_F(MosaicWindowManagerTest, TheFeedbackInvitationCanBeDeclined) {
  {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(SettingsKey, true));
    reg.WriteInteger("Starts", 24);
    reg.WriteInteger("Feedback", 0);
    reg.CloseKey();
  }
  const std::string source =
      Picture(home_.Path() + "/pics/source.png", QColor(20, 120, 220), 1600, 1200);
  {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", true));
    reg.WriteString("File_1", source);
    reg.CloseKey();
  }
  std::vector<std::string> opened;
  platform::ShellExecuteHook = [&](const std::string& target, const std::string&) {
    opened.push_back(target);
    return 42;
  };
  struct TRestoreShell {
    ~TRestoreShell() { platform::ShellExecuteHook = nullptr; }
  } restoreShell;
  TForm3 about;
  TForm1 form;
  // Each box is answered in turn, once it is on the screen with the keys,
  // and where it stands among the program's windows is noted.
  const std::vector<std::function<void(QMessageBox*)>> answers = {
      [](QMessageBox*) {
        Xdo({"key", "Escape"});
      },
      [](QMessageBox*) {
        Xdo({"key", "alt+F4"});
      },
      [](QMessageBox* box) { ClickOn(box->button(QMessageBox::Cancel)); },
      [](QMessageBox* box) { ClickOn(box->button(QMessageBox::Ok)); },
      [](QMessageBox* box) { ClickOn(box->button(QMessageBox::Ok)); },
  };
  struct TAsked {
    bool Loaded = false, OnTop = false, Keys = false;
  };
  std::vector<TAsked> asked;
  size_t answered = 0;
  QPointer<QMessageBox> last;
  QTimer answerer;
  answerer.setInterval(20);
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box == last || answered >= answers.size() || !Managed(box)) return;
    last = box;
    TAsked& a = asked.back();
    a.Keys = WaitFor([&] { return HasKeys(box); }, 20000);
    a.OnTop = WaitFor([&] {
      const std::vector<WId> stack = Stacking();
      const int at = StackPlace(stack, box);
      return at > StackPlace(stack, &form) && at > StackPlace(stack, &about);
    });
    answers[answered++](box);
  });
  answerer.start();
  const auto real = form.Dialogs.Confirm;
  form.Dialogs.Confirm = [&](QWidget* parent, const std::string& text) {
    TAsked a;
    a.Loaded = form.LoadedSource32->Width() == 1600 && !form.SourceBusy &&
               (!ProgressWindow || !ProgressWindow->isVisible());
    asked.push_back(a);
    return real(parent, text);
  };
  // The main window back with the keys after a box: no question stands.
  const auto mainHasKeys = [&] {
    return WaitFor([&] { return !QApplication::activeModalWidget() && HasKeys(&form); });
  };
  // Another window of the program takes the focus, and then the main window.
  const auto elsewhereAndBack = [&] {
    if (about.isVisible()) Xdo({"key", "F1"});
    WaitFor([&] { return !about.isVisible(); });
    Xdo({"key", "F1"});
    EXPECT_TRUE(WaitFor([&] { return Managed(&about) && HasKeys(&about); }));
    ClickOn(&form, QRect(form.width() / 2, 5, 1, 1));
  };

  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  ASSERT_EQ(form.StartCount, 25);
  form.setGeometry(20, 40, 1000, 720);
  form.show();
  ASSERT_TRUE(WaitFor([&] { return Managed(&form); }));
  ClickOn(&form, QRect(form.width() / 2, 5, 1, 1));
  ASSERT_TRUE(WaitFor([&] { return answered == 1; }));
  ASSERT_TRUE(mainHasKeys());
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(SourceFileName, source);

  for (size_t round = 2; round <= 3; ++round) {
    SCOPED_TRACE(round == 2 ? "closed by the window manager" : "Cancel");
    elsewhereAndBack();
    ASSERT_TRUE(WaitFor([&] { return answered == round; }));
    ASSERT_TRUE(mainHasKeys());
    EXPECT_EQ(asked.size(), round);
  }
  elsewhereAndBack();
  ASSERT_TRUE(WaitFor([&] { return answered == 5 && !opened.empty(); }));
  ASSERT_TRUE(mainHasKeys());
  EXPECT_TRUE(form.FeedbackGiven);
  elsewhereAndBack();
  ASSERT_TRUE(mainHasKeys());
  EXPECT_EQ(asked.size(), 5u);
  EXPECT_EQ(opened.size(), 1u);
  ASSERT_EQ(asked.size(), 5u);
  for (size_t i = 0; i < asked.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(asked[i].Loaded);
    EXPECT_TRUE(asked[i].OnTop);
    EXPECT_TRUE(asked[i].Keys);
  }
}

}  // namespace
}  // namespace mosaic
