// The library page of the main window: the folder tree, the picture lists,
// the measuring scan, the resize options and the chain of dialogs (name,
// replace question, folder for the copies) that ends in a new library.
// The work on files is in LibraryCreate.cpp.
#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_Layers.h"
#include "bitmap32/BM32_RangeBars.h"
#include "mosaic/app/FolderTreeModel.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/QtStrings.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/LibraryCreate.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "ui_MainForm.h"

namespace mosaic {

namespace {

// Runs its function when the scope ends, however it ends.
template <class F>
class TScopeExit {
 public:
  explicit TScopeExit(F f) : f_(std::move(f)) {}
  ~TScopeExit() { f_(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  F f_;
};

// The warning about a picture that cannot be read: its name, and why on a
// line of its own.
std::string UnreadPictureText(const std::string& path, const std::string& why) {
  return Lang(224) + ": " + path + (why.empty() ? "" : "\n" + why);
}

void WarnPicture(const std::string& path, const std::string& why) {
  platform::MessageDlg(UnreadPictureText(path, why), platform::TMsgDlgType::mtWarning,
                       platform::mbOK);
}

// The measuring scan's warning leaves "Stop analysis" in reach, which then
// closes it.
void WarnMeasuredPicture(const std::string& path, const std::string& why) {
  platform::MessageDlgInReach(UnreadPictureText(path, why), platform::TMsgDlgType::mtWarning,
                              platform::mbOK);
}

// Closing the plain window by its close box, or its release, gives the page
// back to its tab; otherwise the page would be hidden in a closed window (and
// destroyed with it) while Library > New believes it is on show.
class TPlainWindowWatch : public QObject {
 public:
  // Page is one of the page's panels and Form the main window. Only the
  // window that holds the page gives it back: an earlier plain window
  // released later leaves it where it is. Nothing is done once the main
  // window is gone.
  TPlainWindowWatch(QObject* parent, QWidget* page, QWidget* form, std::function<void()> dockBack)
      : QObject(parent), page_(page), form_(form), dockBack_(std::move(dockBack)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if ((e->type() == QEvent::Close || e->type() == QEvent::DeferredDelete) && form_ && page_ &&
        page_->window() == watched)
      dockBack_();
    return false;
  }

 private:
  QPointer<QWidget> page_, form_;
  std::function<void()> dockBack_;
};

// Folders that appear or vanish elsewhere on the machine (the model watches
// every folder it has listed) add and remove rows all over the tree. The view would keep its scroll
// position in rows, and what the user looks at and aims at would move under the mouse: a click
// would land on the row below. Around each change the row under the mouse is put back where it was;
// with the mouse elsewhere the selected folder, when in view, and else the top row. The selection
// itself is the model's and follows its folder.
class TTreePlaceKeeper : public QObject {
 public:
  // Made before the model is given to the tree, so that the place is noted
  // before the tree hears of a change; Watch, after, puts it back once the
  // tree has taken the change.
  TTreePlaceKeeper(QTreeView* tree, QAbstractItemModel* model) : QObject(tree), tree_(tree) {
    for (auto signal :
         {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved})
      connect(model, signal, this, [this] { Note(); });
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { Note(); });
  }
  void Watch(QAbstractItemModel* model) {
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
      connect(model, signal, this, [this] { PutBack(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { PutBack(); });
  }
  // The model is between the start and the end of a change.
  bool Changing() const { return noted_; }

 private:
  // The row under the mouse, when the mouse is over the tree's rows and
  // nothing lies above them there.
  QModelIndex UnderMouse() const {
    QWidget* rows = tree_->viewport();
    const QPoint global = QCursor::pos();
    const QWidget* at = QApplication::widgetAt(global);
    if (!rows->isVisible() || (at != rows && !rows->isAncestorOf(at))) return {};
    return tree_->indexAt(rows->mapFromGlobal(global));
  }
  void Note() {
    // A change inside a change keeps the place of the first.
    if (noted_) return;
    noted_ = true;
    places_.clear();
    const QModelIndex current = tree_->currentIndex();
    const bool currentInView =
        current.isValid() && tree_->viewport()->rect().intersects(tree_->visualRect(current));
    for (const QModelIndex& i :
         {UnderMouse(), currentInView ? current : QModelIndex(), tree_->indexAt(QPoint(0, 0))})
      if (i.isValid()) places_.push_back({i, tree_->visualRect(i).top()});
  }
  void PutBack() {
    if (!noted_) return;
    noted_ = false;
    // The first place whose folder is still there; a vanished one has none.
    for (const TPlace& p : places_) {
      if (!p.Index.isValid()) continue;
      const QRect now = tree_->visualRect(p.Index);
      if (now.isEmpty()) continue;
      const int dy = now.top() - p.Top;
      QScrollBar* bar = tree_->verticalScrollBar();
      if (dy != 0)
        bar->setValue(bar->value() +
                      (tree_->verticalScrollMode() == QAbstractItemView::ScrollPerItem
                           ? dy / std::max(now.height(), 1)
                           : dy));
      break;
    }
    places_.clear();
  }

  struct TPlace {
    QPersistentModelIndex Index;
    int Top;
  };
  QTreeView* tree_;
  std::vector<TPlace> places_;
  bool noted_ = false;
};

}  // namespace

// -- the page's controls

void TForm1::ConnectLibraryCreateHandlers() {
  Ui::MainForm& ui = *ui_;
  auto* model = new TFolderTreeModel(ui.DirectoryListBox1);
  QTreeView* tree = ui.DirectoryListBox1;
  auto* keeper = new TTreePlaceKeeper(tree, model);
  tree->setModel(model);
  keeper->Watch(model);
  tree->setHeaderHidden(true);
  for (int c = 1; c < model->columnCount(); ++c) tree->hideColumn(c);
  // The tree starts at the home folder without scanning it: a scan of a
  // whole home tree is left to the user's choice.
  LibraryFolder = QDir::homePath().toStdString();
  const QModelIndex home = model->index(QDir::homePath());
  tree->setCurrentIndex(home);
  tree->scrollTo(home);
  // The folder chosen is scanned, which runs the events: when its row moved
  // with a change of the model (its own folder vanished), not before the
  // change is done, and then the folder chosen by then.
  auto chosen = [this, model, tree] {
    const std::string path = model->filePath(tree->currentIndex()).toStdString();
    platform::RunHandler([&] { LibraryFolderChange(path); });
  };
  QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, tree,
                   [keeper, tree, chosen] {
                     if (keeper->Changing())
                       QMetaObject::invokeMethod(tree, chosen, Qt::QueuedConnection);
                     else
                       chosen();
                   });
  // A click makes its folder the current one, which scans it (the events
  // run), and only then selects the row under the mouse: when folders came
  // or went above it meanwhile, that row holds another folder. The
  // highlight follows the folder chosen, the one listed.
  QObject::connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, tree, [tree] {
    QItemSelectionModel* selection = tree->selectionModel();
    const QModelIndex current = tree->currentIndex();
    if (!current.isValid() || !selection->hasSelection() ||
        selection->isRowSelected(current.row(), current.parent()))
      return;
    selection->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  });
  // A click begun on "Stop analysis" stops, also when the scan has ended
  // before the button comes up: it never starts the scan again.
  QObject::connect(ui.AnaDirBtn, &QPushButton::pressed, window_,
                   [this] { AnalysisPressedToStop = FolderAnalysisOn; });
  QObject::connect(ui.AnaDirBtn, &QPushButton::clicked, window_, [this] {
    const bool toStop = std::exchange(AnalysisPressedToStop, false);
    if (toStop && !FolderAnalysisOn) return;
    platform::RunHandler([this] { ToggleFolderAnalysis(); });
  });
  QObject::connect(ui.AddLibBtn, &QPushButton::clicked, window_,
                   [this] { platform::RunHandler([this] { AskLibraryName(); }); });
  QObject::connect(ui.LibCancelBtn, &QPushButton::clicked, window_,
                   [this] { ShowNewLibraryForm(true); });
  QObject::connect(ui.Create1, &QAction::triggered, window_,
                   [this] { platform::RunHandler([this] { ShowNewLibraryForm(); }); });
  for (bm32::TGaugeBar* bar : {ui.LibResizeBar, ui.LibRatioBar})
    bar->OnChange = [this](platform::TObject*) { ChangeLibSize(); };
  ui.AddLibBtn->setEnabled(false);
  ChangeLibSize();
}

void TForm1::LibraryFolderChange(const std::string& folder) {
  LibraryFolder = folder;
  ScanLibraryFolder();
}

namespace {

void ShowPictureLists(Ui::MainForm& ui, const std::vector<std::string>& paths) {
  ui.ListBox2->clear();
  ui.LibFolderFiles->clear();
  for (const std::string& path : paths) {
    ui.ListBox2->addItem(Q(path));
    ui.LibFolderFiles->addItem(Q(platform::ExtractFileName(path)));
  }
}

std::string CountText(int count) {
  char text[256];
  std::snprintf(text, sizeof text, "%s: %d", Lang(32).c_str(), count);
  return text;
}

}  // namespace

void TForm1::ScanLibraryFolder() {
  if ((LibraryFolder == LastScannedFolder && !FolderAnalysisOn) || FolderScanBusy) return;
  {
    // Busy until this scan ends, also when it is asked to stop: the loop
    // pumps messages, and a second scan started from there would refill the
    // lists under it. Every end, an exception included, leaves the state of
    // a stop, or no scan would run again until a restart. The page stays in
    // reach (Stop, and the tree, whose new folder is scanned next); Start
    // and Apply, which refuse while the scan runs, are greyed as during the
    // other long operations.
    const TBusyGuard busy(*this, FolderScanBusy, {"StartBtn", "ApplyPostBtn"});
    const TScopeExit scanEnd([this] { EndFolderScan(); });
    ScanLibraryFolderOnce();
  }
  // The tree moved on while the pictures were measured.
  if (LibraryFolder != LastScannedFolder) ScanLibraryFolder();
}

void TForm1::EndFolderScan() {
  // A stop that came before the measuring began is spent here too, or it
  // would end the next measurement at once.
  if (FolderAnalysisStop) ResetFolderAnalysis();
  // A library is offered once the folder's pictures are known: its button
  // stays greyed while they are listed and measured.
  ui_->AddLibBtn->setEnabled(!LibraryPictures.empty());
  ui_->LibCountBar->SetPosition(0);
  FolderScanBusy = false;
  FolderAnalysisOn = false;
  ui_->AnaDirBtn->setText(Q(Lang(151)));
  SetStatus(" " + Lang(186), false);
}

void TForm1::ScanLibraryFolderOnce() {
  Ui::MainForm& ui = *ui_;
  const std::string folder = LibraryFolder;
  LibraryPictures.clear();
  ui.AddLibBtn->setEnabled(false);
  ShowPictureLists(ui, LibraryPictures);
  // The sizes of another folder must not stand beside this folder's list.
  ui.LibMinLbl->setText(Q(SizeText(0, 0)));
  ui.LibMaxLbl->setText(Q(SizeText(0, 0)));
  // Busy until the scan ends (EndFolderScan), through the measuring too.
  SetStatus(" " + Lang(235) + "...", true);
  QApplication::processEvents();
  {
    // A walk that fails half-way offers none of what it found.
    std::vector<std::string> found;
    TWaitCursor hourglass;
    mosaic::ListPictureFiles(folder, ui.SubBox->isChecked(), found);
    LibraryPictures = std::move(found);
  }
  ShowPictureLists(ui, LibraryPictures);
  int count = static_cast<int>(LibraryPictures.size());
  // The lists shown are this folder's, even if the measuring fails.
  LastScannedFolder = folder;
  FolderPictureCount = count;
  ui.AvailBmpLbl->setText(Q(CountText(count)));
  ui.AnaDirBtn->setEnabled(count >= 1);

  if (FolderAnalysisOn && count > 0) {
    ui.LibCountBar->SetMax(count);
    const int step = std::max(1, count / 20);
    // The loop pumps messages: it reads its own copy of the paths.
    const std::vector<std::string> paths = LibraryPictures;
    TFolderMeasure m = MeasureFolderPictures(
        paths, LoadTilePicture,
        [&](int i) {
          if (FolderAnalysisStop || !FolderAnalysisOn) return false;
          if (i % step == 0) ui.LibCountBar->SetPosition(i);
          QApplication::processEvents();
          return !FolderAnalysisStop && FolderAnalysisOn;
        },
        WarnMeasuredPicture);
    // Pictures that cannot be read stay out of the library.
    for (auto it = m.Unreadable.rbegin(); it != m.Unreadable.rend(); ++it)
      LibraryPictures.erase(LibraryPictures.begin() + *it);
    if (!m.Unreadable.empty()) {
      ShowPictureLists(ui, LibraryPictures);
      count = static_cast<int>(LibraryPictures.size());
      FolderPictureCount = count;
      ui.AvailBmpLbl->setText(Q(CountText(count)));
    }
    if (count > 0 && FolderAnalysisOn) {
      ui.LibMinLbl->setText(Q(SizeText(m.MinWidth, m.MinHeight)));
      ui.LibMaxLbl->setText(Q(SizeText(m.MaxWidth, m.MaxHeight)));
    }
  }
}

void TForm1::ToggleFolderAnalysis() {
  Ui::MainForm& ui = *ui_;
  if (FolderAnalysisOn) {
    FolderAnalysisOn = false;
    FolderAnalysisStop = true;
    ui.AnaDirBtn->setText(Q(Lang(151)));
    // The scan stops at its next picture, or at the warning about a
    // picture that is open; its end makes the status idle.
    platform::CloseInReachMessage();
    return;
  }
  FolderAnalysisOn = true;
  ui.AnaDirBtn->setText(Q(Lang(152)));
  ScanLibraryFolder();
  // A scan that pumped the click runs on and measures under it; its end
  // puts the caption and the status back.
  if (FolderScanBusy) return;
  ui.AnaDirBtn->setText(Q(Lang(151)));
  SetStatus(" " + Lang(186), false);
}

void TForm1::ResetFolderAnalysis() {
  FolderAnalysisStop = false;
  ui_->LibCountBar->SetPosition(0);
}

// -- adding the library

void TForm1::AskLibraryName() {
  // The lists are being refilled or measured; or another question is open,
  // whose confirmation must stay its own.
  if (FolderScanBusy || LibraryPictures.empty() || InputOpen) return;
  ShowInputDialog(Lang(230) + ":", DefaultLibraryName(LastScannedFolder, FolderPictureCount));
  SetInputTitle(Lang(229));
  SetDialogCallback([this] { platform::RunHandler([this] { AddNewLibrary(); }); }, window_);
}

void TForm1::AddNewLibrary() {
  NewLibraryName = InputEdit ? InputEdit->text().toStdString() : std::string();
  if (InputWindow) InputWindow->hide();
  if (!ValidLibraryName(NewLibraryName)) {
    platform::MessageDlg("\"" + NewLibraryName + "\" cannot be the name of a tile library",
                         platform::TMsgDlgType::mtWarning, platform::mbOK);
    AskLibraryName();
    return;
  }
  if (platform::FileExists(LibrariesFolder + NewLibraryName + ".lst")) {
    const std::string question = Lang(220) + " (\"" + NewLibraryName + "\") " + Lang(221);
    if (platform::MessageDlg(question, platform::TMsgDlgType::mtConfirmation,
                             platform::mbNo | platform::mbOK) != platform::mrOk) {
      AskLibraryName();
      return;
    }
  }
  if (ui_->LibResizeBox->isChecked())
    AskResizeFolder();
  else
    RegisterNewLibrary();
}

void TForm1::AskResizeFolder() {
  // The chooser sets ChosenFolder on its OK, from what was typed or picked.
  ShowFolderDialog(Lang(231), NewLibraryName);
  SetDialogCallback([this] { platform::RunHandler([this] { AddResizedLibrary(); }); }, window_);
}

void TForm1::AddResizedLibrary() {
  ChangeLibSize();
  const std::string folder = ChosenFolder;
  // Files of the copies' names are never overwritten: the library would
  // list them as they are, which the user agrees to or picks another folder.
  const std::vector<std::string> existing = ExistingResizedCopies(LibraryPictures, folder);
  if (!existing.empty()) {
    std::string names;
    for (size_t i = 0; i < existing.size() && i < 3; ++i)
      names += (i ? ", " : "") + platform::ExtractFileName(existing[i]);
    if (existing.size() > 3) names += ", ...";
    const std::string question =
        "The folder " + folder + " holds " + std::to_string(existing.size()) +
        (existing.size() == 1 ? " file" : " files") + " of the copies' names already (" + names +
        "). They are not overwritten: the library lists them as they are. OK keeps them, No "
        "chooses another folder.";
    if (platform::MessageDlg(question, platform::TMsgDlgType::mtConfirmation,
                             platform::mbNo | platform::mbOK) != platform::mrOk) {
      AskResizeFolder();
      return;
    }
  }
  if (!ResizeLibraryPictures(folder)) return;
  RegisterNewLibrary();
}

bool TForm1::ResizeLibraryPictures(const std::string& folder) {
  Ui::MainForm& ui = *ui_;
  if (LibraryPictures.empty()) return false;
  const int count = static_cast<int>(LibraryPictures.size());
  // The loop pumps messages: no scan, no second addition and no build may
  // start meanwhile; Cancel on the progress window stays in reach.
  TBusyGuard guard(*this, FolderScanBusy);
  SetStatus("Working", true);
  ui.LibCountBar->SetMax(count - 1);
  ShowProgress(Lang(229) + ": " + NewLibraryName, count - 1);
  // The progress window drawn, and what closed before it gone, before the
  // first picture is read.
  QApplication::processEvents();
  const std::vector<std::string> paths = LibraryPictures;
  TResizeResult result;
  bool failed = false;
  try {
    result = mosaic::ResizeLibraryPictures(
        paths, folder, LibraryResizeWidth, LibraryResizeHeight, ui.HighQBox->isChecked(),
        LoadTilePicture,
        [&](int i) {
          // Every picture moves the bars: a large photograph takes a good
          // part of a second.
          ui.LibCountBar->SetPosition(i);
          if (CurrentProgressBar) CurrentProgressBar->setValue(i);
          QApplication::processEvents();
          return ContinueFlag;
        },
        WarnPicture);
  } catch (const std::exception& e) {
    failed = true;
    CloseProgress();
    platform::Application.ShowException(e);
  }
  CloseProgress();
  ui.LibCountBar->SetPosition(0);
  SetStatus("Ready", false);
  if (!failed && !result.Left.empty())
    platform::MessageDlg(
        "The copies made before the stop could not all be removed: they are in " + folder,
        platform::TMsgDlgType::mtWarning, platform::mbOK);
  if (failed || !result.Completed) return false;
  LibraryPictures = result.Paths;
  FolderPictureCount = static_cast<int>(LibraryPictures.size());
  ShowPictureLists(ui, LibraryPictures);
  return true;
}

bool TForm1::RegisterNewLibrary() {
  TLibraryRegistration reg;
  try {
    platform::ForceDirectories(LibrariesFolder);
    reg = RegisterLibraryFiles(LibraryList, LibrariesFolder, NewLibraryName, LibraryPictures);
  } catch (const std::exception& e) {
    platform::Application.ShowException(e);
    return false;
  }
  if (reg.Added) {
    QMenu* menu = ui_->Load2;
    const QList<QAction*> items = menu->actions();
    char caption[64];
    std::snprintf(caption, sizeof caption, "%d.  ", reg.Index);
    QAction* item = menu->addAction(Q(caption + StripExtension(LibraryList.Entry(reg.Index))));
    item->setCheckable(true);
    QActionGroup* group = !items.isEmpty() && items.first()->actionGroup()
                              ? items.first()->actionGroup()
                              : new QActionGroup(menu);
    item->setActionGroup(group);
    const int index = reg.Index;
    QObject::connect(item, &QAction::triggered, menu, [this, index] {
      platform::RunHandler([this, index] { LibraryChange(index); });
    });
  }
  if (LibraryChange(reg.Index) || !reg.Added) return true;
  // Its analysis was cancelled or refused: the library is not offered under
  // Library > Open as if it had been made, and the user can make it again.
  // (A library replaced under its old name stays listed: its old list is
  // gone either way.)
  LibraryList.Names.erase(LibraryList.Names.begin() + (reg.Index - 1));
  const QList<QAction*> items = ui_->Load2->actions();
  if (reg.Index <= items.size()) {
    QAction* item = items[reg.Index - 1];
    ui_->Load2->removeAction(item);
    if (item->actionGroup()) item->actionGroup()->removeAction(item);
    item->deleteLater();
  }
  const std::string listName = NewLibraryName + ".lst";
  for (const std::string& file :
       {LibrariesFolder + listName, LibrariesFolder + LibraryCacheName(listName)})
    if (platform::FileExists(file) && !platform::DeleteFile(file))
      platform::Application.ShowException(
          ELibraryError("The file " + file +
                        " of the cancelled tile library cannot be removed: the library "
                        "will be listed at the next start"));
  return false;
}

// -- resize options

void TForm1::ChangeLibSize() {
  Ui::MainForm& ui = *ui_;
  const TResizeSize size =
      LibraryResizeSize(ui.LibResizeBar->Position(), ui.LibRatioBar->Position());
  LibraryResizeWidth = size.Width;
  LibraryResizeHeight = size.Height;
  ui.LibResizeLbl->setText(Q(Lang(90)));
  ui.Label26->setText(Q("= " + SizeText(size.Width, size.Height)));
  if (!LibraryOverlay) return;
  bm32::TBitmap32* overlay = LibraryOverlay->Bitmap();
  const int w = std::max(ui.LibPic32->width(), 1), h = std::max(ui.LibPic32->height(), 1);
  overlay->SetSize(w, h);
  overlay->Clear(0);
  const TAspectBands bands = AspectPreviewBands(w, h, size);
  const uint32_t face = OpaqueColor32(platform::clBtnFace);
  for (const platform::TRect& r : {bands.First, bands.Second})
    if (r.Width() > 0 && r.Height() > 0)
      overlay->FillRectClipped(r.Left, r.Top, r.Right, r.Bottom, face);
  overlay->Changed();
  ui.LibPic32->update();
}

// -- the page in its own window

void TForm1::ShowNewLibraryForm(bool fromExitButton) {
  Ui::MainForm& ui = *ui_;
  QWidget* panels[] = {ui.BasicPanel, ui.LibListPanel};
  auto dockBack = [this, panels] {
    if (!LibraryPageUndocked) return;
    LibraryPageUndocked = false;
    // The keys go back to the main window with the window that had them
    // (the application sees to it).
    for (QWidget* panel : panels) ui_->TabSheet3->layout()->addWidget(panel);
  };
  if (fromExitButton) {
    dockBack();
    if (PlainWindow) PlainWindow->close();
    return;
  }
  if (LibraryPageUndocked) {
    if (PlainWindow) {
      PlainWindow->show();
      PlainWindow->raise();
    }
    return;
  }
  QSize size = ui.TabSheet3->sizeHint().expandedTo(ui.TabSheet3->size());
  size.setWidth(std::max(size.width(), BasicPanelWidth));
  ShowPlainWindow(Lang(229), size.width(), size.height(), {std::begin(panels), std::end(panels)});
  PlainWindow->installEventFilter(
      new TPlainWindowWatch(PlainWindow, ui.BasicPanel, window_, dockBack));
  LibraryPageUndocked = true;
}

}  // namespace mosaic
