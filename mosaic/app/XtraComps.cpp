#include "mosaic/app/XtraComps.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextLayout>
#include <QTreeView>

#include "mosaic/app/FolderTreeModel.h"
#include "mosaic/app/QtStrings.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"

namespace mosaic {

bool ContinueFlag = false;
bool InputOpen = false;
std::string ChosenFolder;

QWidget* PlainWindow = nullptr;
QWidget* ProgressWindow = nullptr;
QWidget* InputWindow = nullptr;
QWidget* FolderWindow = nullptr;
QWidget* StatusWindow = nullptr;
QProgressBar* CurrentProgressBar = nullptr;
QLineEdit* InputEdit = nullptr;
QPushButton* StatusButton = nullptr;

namespace {

std::function<void()> DialogCallback;
std::function<void()> statusConfirm, statusCancel;
QPointer<QWidget> dialogOwner;
QLabel* progressUpper = nullptr;
QLabel* progressLower = nullptr;
std::array<QLabel*, 4> statusValues{};
QLabel* statusUpper = nullptr;
QLabel* statusLower = nullptr;
// What sits below the status lines moves down as they take more lines, and
// the window grows by as much: Grown is what it has grown by so far.
QWidget* statusFrame = nullptr;
std::array<QWidget*, 3> statusBelow{};
int statusGrown = 0;
QTreeView* folderTree = nullptr;
std::string selectedFolder;
// What the tree put into the folder window's edit: the selected folder's
// name. Any other text there was typed or pasted, and names the folder.
QString shownFolderName;

const std::string& Caption(int key) {
  return CaptionTexts[key - 350];
}

// Only the latest window of a kind is reachable; an older one is released.
// It goes off the screen at once: until its release it would otherwise stay
// there, unreachable, and could be taken as the owner of a box that opens
// meanwhile, which its release would take with it.
void Replace(QWidget*& slot, QWidget* window) {
  if (slot) {
    slot->hide();
    slot->deleteLater();
  }
  slot = window;
}

QWidget* NewWindow(int clientWidth, int clientHeight, bool closeBox) {
  Qt::WindowFlags flags = Qt::Window | Qt::WindowStaysOnTopHint;
  if (!closeBox) flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  auto* w = new QWidget(nullptr, flags);
  w->setFixedSize(clientWidth, clientHeight);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    w->move(area.center() - QPoint(clientWidth / 2, clientHeight / 2));
  }
  return w;
}

QLabel* NewLabel(QWidget* parent, int x, int y, const std::string& text) {
  auto* l = new QLabel(Q(text), parent);
  l->move(x, y);
  l->adjustSize();
  return l;
}

QPushButton* NewButton(QWidget* parent, int x, int y, int w, int h, const std::string& text,
                       bool hand, void (*click)()) {
  auto* b = new QPushButton(Q(text), parent);
  b->setGeometry(x, y, w, h);
  if (hand) b->setCursor(Qt::PointingHandCursor);
  QObject::connect(b, &QPushButton::clicked, b, [click] { click(); });
  return b;
}

void SetLabel(QLabel* label, const std::string& text) {
  if (!label) return;
  label->setText(Q(text));
  label->adjustSize();
}

void RunCallback() {
  if (DialogCallback) DialogCallback();
}

void Hide(QWidget* w) {
  if (w) w->hide();
}

// Enter in the folder edit confirms like OK (true).
bool FolderEditKeyDown(int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  FolderOkClick();
  return true;
}

// A window manager may give a run-time window a close box whatever its
// flags ask. Closing the window there is its Cancel: hidden alone, it would
// leave the work it stands for running unseen, the main window greyed, or
// an input window counted as open. While its Cancel is greyed (work that
// cannot stop) the window stays.
class CloseIsCancel : public QObject {
 public:
  CloseIsCancel(QWidget* window, QPushButton* cancel) : QObject(window), cancel_(cancel) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::Close) return false;
    e->ignore();
    if (cancel_ && cancel_->isEnabled()) cancel_->click();
    return true;
  }

 private:
  QPointer<QPushButton> cancel_;
};

class FolderEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (!FolderEditKeyDown(e->key())) QLineEdit::keyPressEvent(e);
  }
};

}  // namespace

void SetDialogCallback(std::function<void()> callback, QWidget* mainForm) {
  DialogCallback = std::move(callback);
  dialogOwner = mainForm;
}

void ShowPlainWindow(const std::string& caption, int clientWidth, int clientHeight,
                     const std::vector<QWidget*>& content) {
  QWidget* w = NewWindow(clientWidth, clientHeight, true);
  w->setWindowTitle(Q(caption));
  if (!content.empty()) {
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* c : content) layout->addWidget(c);
  }
  Replace(PlainWindow, w);
  w->show();
}

void ShowProgress(const std::string& text, int max) {
  // Work that starts while the program ends (a step of a build's clean-up
  // after the quit cancelled it) is cancelled from its start: no window is
  // left to show it in.
  ContinueFlag = !platform::Application.Terminated();
  QWidget* w = NewWindow(450, 90, false);
  w->setWindowTitle(Q(Caption(352)));
  auto* bar = new QProgressBar(w);
  bar->setGeometry(8, 48, 430, 16);
  bar->setTextVisible(false);
  bar->setRange(0, std::max(max, 0));
  bar->setValue(0);
  progressUpper = NewLabel(w, 8, 16, text);
  progressLower = NewLabel(w, 8, 72, "");
  new CloseIsCancel(w, NewButton(w, 366, 12, 75, 25, Caption(350), false, ProgressCancelClick));
  Replace(ProgressWindow, w);
  CurrentProgressBar = bar;
  w->show();
}

void SetProgressCaption(const std::string& text) {
  SetLabel(progressUpper, text);
}
std::function<void(const std::string&)> ProgressTextHook;

void SetProgressText(const std::string& text) {
  SetLabel(progressLower, text);
  if (ProgressTextHook) ProgressTextHook(text);
}
void SetProgressMax(int max) {
  if (CurrentProgressBar) CurrentProgressBar->setMaximum(std::max(max, 0));
}

void ProgressCancelClick() {
  ContinueFlag = false;
  Hide(ProgressWindow);
}

void CloseProgress() {
  Hide(ProgressWindow);
}

void ShowInputDialog(const std::string& prompt, const std::string& defaultText) {
  if (InputOpen) return;
  InputOpen = true;
  QWidget* w = NewWindow(370, 55, false);
  NewLabel(w, 8, 8, prompt);
  auto* edit = new QLineEdit(Q(defaultText), w);
  edit->setGeometry(10, 26, 210, 21);
  QPushButton* ok = NewButton(w, 229, 22, 63, 25, Caption(359), true, InputOkClick);
  new CloseIsCancel(w, NewButton(w, 301, 22, 55, 25, Caption(350), true, InputCancelClick));
  // OK is the window's default button: Enter in the box confirms it.
  ok->setDefault(true);
  QObject::connect(edit, &QLineEdit::returnPressed, ok, &QPushButton::click);
  Replace(InputWindow, w);
  InputEdit = edit;
  w->show();
}

void SetInputTitle(const std::string& caption) {
  if (InputWindow) InputWindow->setWindowTitle(Q(caption));
}

void InputOkClick() {
  InputOpen = false;
  RunCallback();
}

void InputCancelClick() {
  InputOpen = false;
  Hide(InputWindow);
}

void ShowFolderDialog(const std::string& title, const std::string& prompt) {
  QWidget* w = NewWindow(317, 333, false);
  w->setWindowTitle(Q(title));
  NewLabel(w, 16, 16, prompt);
  NewLabel(w, 16, 271, Caption(356) + ":");
  auto* edit = new FolderEdit(w);
  edit->setGeometry(64, 268, 237, 21);
  NewButton(w, 16, 299, 105, 25, Caption(357), true, [] { NewFolderClick(); });
  NewButton(w, 145, 299, 75, 25, Caption(358), true, FolderOkClick);
  NewButton(w, 228, 299, 75, 25, Caption(350), true, FolderCancelClick);
  auto* model = new TFolderTreeModel(w);
  auto* tree = new QTreeView(w);
  tree->setGeometry(16, 48, 285, 205);
  tree->setModel(model);
  tree->setHeaderHidden(true);
  for (int c = 1; c < model->columnCount(); ++c) tree->hideColumn(c);
  QModelIndex home = model->index(QDir::homePath());
  tree->setCurrentIndex(home);
  tree->scrollTo(home);
  QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, tree,
                   [model](const QModelIndex& index) {
                     FolderTreeChange(model->filePath(index).toStdString());
                   });
  Replace(FolderWindow, w);
  folderTree = tree;
  InputEdit = edit;
  // The tree opens on the home folder; OK without another choice means it.
  selectedFolder = QDir::homePath().toStdString();
  ChosenFolder = selectedFolder;
  shownFolderName.clear();
  w->show();
}

void FolderTreeChange(const std::string& path) {
  selectedFolder = path;
  ChosenFolder = path;
  shownFolderName = Q(platform::ExtractFileName(path));
  if (InputEdit) InputEdit->setText(shownFolderName);
}

void FolderOkClick() {
  // A folder typed or pasted into the edit is the one chosen: an absolute
  // path as it stands ("~" for the home folder), else a path below the
  // folder selected in the tree.
  std::string folder = selectedFolder;
  const QString typed = InputEdit ? InputEdit->text().trimmed() : QString();
  if (!typed.isEmpty() && typed != shownFolderName) {
    QString path = typed;
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")))
      path = QDir::homePath() + path.mid(1);
    if (!QDir::isAbsolutePath(path)) path = QDir(Q(selectedFolder)).filePath(path);
    path = QDir::cleanPath(path);
    if (!QFileInfo(path).isDir()) {
      // The window stays for another choice.
      platform::MessageDlg("There is no folder " + path.toStdString(),
                           platform::TMsgDlgType::mtWarning, platform::mbOK);
      return;
    }
    folder = path.toStdString();
  }
  ChosenFolder = folder;
  // Off the screen before the work it starts, which may run for long and
  // would leave the window drawn under its progress.
  Hide(FolderWindow);
  RunCallback();
}

void FolderCancelClick() {
  Hide(FolderWindow);
}

void NewFolderClick(const std::string* name) {
  const std::string& defaultName = Caption(353);
  std::string answer;
  if (name) {
    answer = *name;
  } else {
    bool ok = false;
    QString text =
        QInputDialog::getText(FolderWindow, Q(Caption(354) + " (" + selectedFolder + ")"),
                              Q(Caption(355) + ":"), QLineEdit::Normal, Q(defaultName), &ok);
    answer = ok ? text.toStdString() : defaultName;
  }
  if (answer == defaultName || answer.empty()) return;
  ChosenFolder = platform::IncludeTrailingPathDelimiter(selectedFolder) + answer;
  if (InputEdit) InputEdit->setText(Q(ChosenFolder));
  if (!QDir().mkdir(Q(ChosenFolder)))
    throw platform::EFCreateError(
        platform::Format("Cannot create folder %s", ChosenFolder.c_str()));
  Hide(FolderWindow);
  RunCallback();
}

void ShowStatusWindow(const std::string& caption, std::function<void()> onConfirm,
                      std::function<void()> onCancel) {
  statusConfirm = std::move(onConfirm);
  statusCancel = std::move(onCancel);
  QWidget* w = NewWindow(350, 245, false);
  w->setWindowTitle(Q(caption));
  auto* frame = new QGroupBox(w);
  frame->setGeometry(8, 8, 333, 195);
  QLabel* title = NewLabel(frame, 11, 0, " " + Caption(367) + " ");
  platform::SetTextColor(title, QColor(0x45, 0x45, 0x45));
  title->setFont(QFont(QStringLiteral("Tahoma"), 10, QFont::Bold));
  title->adjustSize();
  auto* bar = new QProgressBar(frame);
  bar->setGeometry(8, 165, 316, 16);
  bar->setTextVisible(false);
  bar->setRange(0, 100);
  const int rows[4] = {24, 40, 78, 94};
  for (int i = 0; i < 4; ++i) {
    NewLabel(frame, 15, rows[i], Caption(360 + i) + ":");
    statusValues[i] = NewLabel(frame, 140, rows[i], "");
  }
  statusUpper = NewLabel(frame, 15, 124, "");
  platform::SetTextColor(statusUpper, QColor(0x45, 0x45, 0x45));
  QFont bold = statusUpper->font();
  bold.setBold(true);
  statusUpper->setFont(bold);
  statusLower = NewLabel(frame, 15, 144, "");
  StatusButton = NewButton(w, 83, 212, 90, 25, Caption(365), true, [] {
    if (statusConfirm) statusConfirm();
  });
  StatusButton->setEnabled(false);
  QPushButton* cancel = NewButton(w, 183, 212, 90, 25, Caption(366), true, StatusCancelClick);
  new CloseIsCancel(w, cancel);
  statusFrame = frame;
  statusBelow = {bar, StatusButton, cancel};
  statusGrown = 0;
  // Escape closes it as its Cancel does.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), w);
  QObject::connect(escape, &QShortcut::activated, w, [] { StatusCancelClick(); });
  Replace(StatusWindow, w);
  CurrentProgressBar = bar;
  w->show();
}

namespace {

// Text broken into lines no wider than Width: between words where it can, and
// inside a word (a server's name) that is wider on its own. At most MaxLines;
// a text that needs more ends its last line in an ellipsis.
QString WrappedLines(const QString& text, const QFont& font, int width, int maxLines, bool& whole) {
  whole = true;
  if (text.isEmpty()) return text;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  if (lines.size() > maxLines) {
    whole = false;
    QStringList kept = lines.mid(0, maxLines);
    const QString rest = QStringList(lines.mid(maxLines - 1)).join(QLatin1Char(' '));
    kept.back() = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
    lines = kept;
  }
  return lines.join(QLatin1Char('\n'));
}

// Sets a status line to Text in as many lines as the frame's width needs.
void SetStatusLine(QLabel* label, const std::string& text) {
  const int room = label->parentWidget()->width() - 2 * label->x();
  // A reason of any length is shown whole up to about a third of the screen;
  // past that the line ends in an ellipsis and the whole text is its tooltip.
  int maxLines = 8;
  if (QScreen* screen = QGuiApplication::primaryScreen())
    maxLines = std::max(2, screen->availableGeometry().height() / 3 /
                               std::max(label->fontMetrics().lineSpacing(), 1));
  bool whole = true;
  const QString all = Q(text);
  label->setText(WrappedLines(all, label->font(), room, maxLines, whole));
  label->setToolTip(whole ? QString() : all);
  label->adjustSize();
}

// The lower line under the upper one, and the bar, the frame, the buttons and
// the window as much lower or taller as the lines take more than one each.
void PlaceStatusLines() {
  if (!statusUpper || !statusLower || !statusFrame || !StatusWindow) return;
  const auto extra = [](QLabel* l) { return std::max(0, l->height() - l->fontMetrics().height()); };
  const int upperExtra = extra(statusUpper);
  const int lowerExtra = extra(statusLower);
  statusLower->move(statusLower->x(), 144 + upperExtra);
  const int grow = upperExtra + lowerExtra - statusGrown;
  if (grow == 0) return;
  statusGrown += grow;
  for (QWidget* w : statusBelow)
    if (w) w->move(w->pos() + QPoint(0, grow));
  statusFrame->resize(statusFrame->width(), statusFrame->height() + grow);
  StatusWindow->setFixedSize(StatusWindow->width(), StatusWindow->height() + grow);
}

}  // namespace

void SetStatusValues(const std::string& a, const std::string& b, const std::string& c,
                     const std::string& d) {
  const std::string* texts[4] = {&a, &b, &c, &d};
  for (int i = 0; i < 4; ++i) SetLabel(statusValues[i], *texts[i]);
}

void SetStatusText(const std::string& upper, const std::string& lower) {
  // The lower line may say why an update failed, naming a server of any
  // length: both lines take as many lines as they need, and the window
  // grows to hold them.
  if (!statusUpper || !statusLower) return;
  SetStatusLine(statusUpper, upper);
  SetStatusLine(statusLower, lower);
  PlaceStatusLines();
}

void StatusCancelClick() {
  Hide(StatusWindow);
  if (statusCancel) statusCancel();
}

void FreeRuntimeWindows() {
  for (QWidget** slot :
       {&PlainWindow, &ProgressWindow, &InputWindow, &FolderWindow, &StatusWindow}) {
    delete *slot;
    *slot = nullptr;
  }
  CurrentProgressBar = nullptr;
  InputEdit = nullptr;
  StatusButton = nullptr;
  progressUpper = progressLower = statusUpper = statusLower = nullptr;
  statusFrame = nullptr;
  statusBelow = {};
  statusGrown = 0;
  statusValues = {};
  folderTree = nullptr;
  InputOpen = false;
  statusConfirm = statusCancel = nullptr;
}

}  // namespace mosaic
