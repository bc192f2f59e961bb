/*
 * Runs the open and save dialogs: Qt's own file dialog with a preview panel set into its right
 * side, and the filter strings that go with them. Execute prepares the filter and the optional
 * controls, then RunDialog builds a fresh file dialog, lends it the panel and turns its signals
 * into DoSelectionChange, DoFolderChange and DoTypeChange. While the dialog runs, dialog_ is set
 * and the file name and filter index are answered live; an accepted run stores them. The save
 * dialog adds an attached component whose file type follows the typed name and whose parameters
 * are put back on cancel. The panel lasts from one run to the next, so DoShow and DoClose reset
 * it.
 */
#include "imaging/views/imagingdialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>

#include "imaging/core/iedefs.h"
#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/iemio.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_params.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/imagingdialogs_p.h"
#include "imaging/views/imagingmview.h"
#include "imaging/views/imagingmview_Widget.h"
#include "imaging/views/imagingpreviews.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Widget.h"
#include "platform/Dialogs.h"
#include "platform/FileDialogIcons.h"
#include "platform/FileDialogWatch.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"

namespace imaging {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Message numbers of the store.
enum : int {
  msgPreview = 0,
  msgAdvanced = 45,
  msgVideoForWindows = 125,
  msgColors = 58,
  msgFile = 126,
  msgMem = 127,
  msgCommonFiles = 131,
  msgAllFiles = 132,
  msgPixel = 139,
  msgFrames = 140,
  msgBit = 141,
  msgByte = 142,
  msgDpi = 143,
  msgKB = 144,
  msgFit = 145,
};

// Keeps empty parts, so positions stay meaningful: "a||b" gives "a", "" and "b", and an empty text
// gives one empty part. The result is never empty, which callers taking front() rely on.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    // With no separator left, at is npos and the count is far too large; substr cuts it at the end
    // of the text.
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

std::vector<std::string> SplitBars(const std::string& text) {
  return Split(text, '|');
}

std::vector<std::string> SplitSemicolons(const std::string& text) {
  return Split(text, ';');
}

// The toolkit reads a filter's patterns from the parentheses at its end,
// separated by blanks.
QStringList ToolkitFilters(const std::string& filter) {
  const std::vector<std::string> parts = SplitBars(filter);
  QStringList out;
  // Parts come in pairs of description and patterns; an odd part left at the end is skipped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string description = parts[i];
    const std::string& patterns = parts[i + 1];
    const std::string shown = " (" + patterns + ")";
    // A description that already ends with its patterns loses them here, or they would be shown
    // twice. "JPEG (*.jpg;*.jpeg)" with "*.jpg;*.jpeg" becomes "JPEG (*.jpg *.jpeg)".
    if (description.size() >= shown.size() &&
        description.compare(description.size() - shown.size(), shown.size(), shown) == 0)
      description.resize(description.size() - shown.size());
    QString spaced = Q(patterns);
    spaced.replace(';', ' ');
    out << Q(description) + " (" + spaced + ")";
  }
  return out;
}

// The size in bytes, or in kilobytes from 1024 bytes on.
std::string SizeText(int64_t bytes, const std::string& byteWord, const std::string& kbWord) {
  if (bytes < 1024) return std::to_string(bytes) + " " + byteWord;
  // Rounds down: 1536 bytes are told as 1, 2048 as 2.
  return std::to_string(bytes / 1024) + " " + kbWord;
}

// The file dialog that asks the component before it closes.
class TQueriedFileDialog : public QFileDialog {
 public:
  TQueriedFileDialog(QWidget* parent, std::function<bool()> canClose)
      : QFileDialog(parent), canClose_(std::move(canClose)) {}
  void accept() override {
    // A refusal simply skips the base call, so the dialog stays open with its selection.
    if (canClose_()) QFileDialog::accept();
  }

 protected:
  // Placed as the library places its dialogs, at the size they show with.
  void showEvent(QShowEvent* e) override {
    QFileDialog::showEvent(e);
    // A spontaneous show comes from the window system, for example after being minimized; centring
    // then would move a dialog the user has placed.
    if (!e->spontaneous()) CenterWindowOnMonitor(this);
  }

 private:
  std::function<bool()> canClose_;
};

}  // namespace

// ---- TIECommonDialog

void TIECommonDialog::DoClose() {
  if (OnClose) OnClose(this);
}

void TIECommonDialog::DoShow() {
  if (OnShow) OnShow(this);
}

// Looks the text up at each call, so a change of MsgLanguage shows the next time a caption is set.
std::string TIECommonDialog::Msg(int index) const {
  return GetLocalizedMessage(index, MsgLanguage);
}

// ---- TOpenImagingDialog: filters

namespace dialogsdetail {

// A kind has either a fixed description or a message number; the -1 is not looked up while the
// description is set. VideoKindOf returns the first entry for AVI content, so that entry must stay
// in front. Every pattern must start with "*.", because the code below cuts those characters off.
const TVideoKind kVideoKinds[kVideoKindCount] = {{msgVideoForWindows, nullptr, "*.avi"},
                                                 {-1, "Mpeg", "*.mpeg;*.mpg"},
                                                 {-1, "Windows Media Video", "*.wmv"}};

std::string VideoDescription(const TVideoKind& kind, TMsgLanguage lang) {
  return kind.description ? kind.description : GetLocalizedMessage(kind.message, lang);
}

// The content decides first, so an AVI under another name is still found; after that the extension
// is compared without regard to case. Null means no listed kind.
const TVideoKind* VideoKindOf(const std::string& name) {
  if (FindFileFormat(name, false) == ioAVI) return &kVideoKinds[0];
  const std::string ext = platform::LowerCase(platform::ExtractFileExt(name));
  // Leaves out a name without an extension and one that ends in a bare dot.
  if (ext.size() < 2) return nullptr;
  for (const TVideoKind& kind : kVideoKinds)
    for (const std::string& pattern : SplitSemicolons(kind.patterns))
      if (pattern.substr(1) == ext) return &kind;
  return nullptr;
}

std::string VideoFormatLine(const TVideoKind& kind, TMsgLanguage lang) {
  // The first pattern names the format: "*.mpeg;*.mpg" gives "mpeg", and the line reads "Mpeg
  // (MPEG)".
  const std::string first = SplitSemicolons(kind.patterns).front().substr(2);
  return VideoDescription(kind, lang) + " (" + platform::UpperCase(first) + ")";
}

bool IsPreviewVideo(const std::string& name) {
  const int content = FindFileFormat(name, false);
  if (content == ioAVI) return true;
  // Content recognized as another format is never a video, whatever the file is called.
  if (content != ioUnknown) return false;
  // With unknown content the name decides: a listed video extension counts, and so does one that
  // belongs to no known file format. A damaged picture named .png is therefore not taken for a
  // video, as long as that extension is a known format's.
  return VideoKindOf(name) || FileTypeOfExtension(platform::ExtractFileExt(name)) == ioUnknown;
}

std::string VideoFormatLineOf(const std::string& name, TMsgLanguage lang) {
  if (const TVideoKind* kind = VideoKindOf(name)) return VideoFormatLine(*kind, lang);
  const std::string ext = platform::ExtractFileExt(name);
  // An extension outside the table is shown as it is: "clip.mkv" gives "Video (MKV)". Without one,
  // the bare word remains.
  return ext.size() > 1 ? "Video (" + platform::UpperCase(ext.substr(1)) + ")" : "Video";
}

}  // namespace dialogsdetail

// Builds the string of description and pattern pairs, separated by bars, that ToolkitFilters,
// FilterPatterns and FilterIndexFromName take apart. For saving it holds the formats with a
// writer; for opening, those with a reader, after one entry for the common files and one for all
// files.
std::string TOpenImagingDialog::BuildFilter(bool forSaving, TMsgLanguage lang) {
  UpdateGifCapabilities();
  std::string text, list;
  for (int i = 0; i < FileFormatCount(); ++i) {
    const TIEFileFormatInfo* f = FileFormatAt(i);
    // Empty slots, formats without extensions and, on the next line, formats that cannot do the
    // work asked for get no entry.
    if (!f || f->Extensions.empty()) continue;
    if (forSaving ? !f->Writer : !f->Reader) continue;
    std::string patterns;
    for (int e = 0; e < GetFormatExtensionCount(f->FileType); ++e) {
      const std::string ext = platform::LowerCase(GetFormatExtension(f->FileType, e));
      if (ext.empty()) continue;
      if (!patterns.empty()) patterns += ";";
      patterns += "*." + ext;
    }
    if (patterns.empty()) continue;
    // Only the first pattern of an internal format joins the common files entry, which keeps that
    // entry short.
    if (f->Internal) {
      const std::string first = patterns.substr(0, patterns.find(';'));
      list += (list.empty() ? "" : ";") + first;
    }
    // Each entry starts with a bar, so it can follow the all files entry directly; the saving
    // branch has nothing in front and cuts the first bar off.
    text += "|" + f->Description + " (" + patterns + ")|" + patterns;
  }
  // Videos are read frame by frame but never written, so only opening lists them.
  if (forSaving) return text.empty() ? text : text.substr(1);
  list += ";*.avi;*.mpg;*.wmv";
  for (const dialogsdetail::TVideoKind& kind : dialogsdetail::kVideoKinds)
    text += "|" + dialogsdetail::VideoDescription(kind, lang) + " (" + kind.patterns + ")|" +
            kind.patterns;
  return GetLocalizedMessage(msgCommonFiles, lang) + " (" + list + ")|" + list + "|" +
         GetLocalizedMessage(msgAllFiles, lang) + " (*.*)|*.*" + text;
}

// Finds the 1-based filter entry whose text first mentions the name's extension. No extension, or
// one the filter does not contain, gives 1.
int TOpenImagingDialog::FilterIndexFromName(const std::string& filter, const std::string& name) {
  std::string n = platform::LowerCase(name);
  // A leading dot marks a hidden file, not an extension: ".png" becomes "png" and has none.
  if (!n.empty() && n[0] == '.') n.erase(0, 1);
  const std::string ext = platform::ExtractFileExt(n);
  if (ext.empty()) return 1;
  const size_t at = filter.find(ext);
  if (at == std::string::npos) return 1;
  int bars = 0;
  for (size_t i = 0; i < at; ++i) bars += filter[i] == '|';
  // Two bars pass per entry, and the division gives the same entry whether the match is in the
  // description or the patterns. In "A (*.bmp)|*.bmp|B (*.png)|*.png", ".png" is first met after 2
  // bars: 2 / 2 + 1 = 2.
  return bars / 2 + 1;
}

std::string TOpenImagingDialog::FilterPatterns(const std::string& filter, int index) {
  const std::vector<std::string> parts = SplitBars(filter);
  // Entry 1 has its patterns in part 1, entry 2 in part 3. Index 0 wraps round to a huge value
  // here, so the test on the next line must come before any access.
  const size_t at = static_cast<size_t>(index) * 2 - 1;
  if (index < 1 || at >= parts.size()) return {};
  return parts[at];
}

// Turns the first pattern into an extension with its dot: "*.jpg;*.jpeg" gives ".jpg". "*.*" gives
// an empty string, so nothing is appended to a name for it.
std::string TOpenImagingDialog::PatternDefaultExt(const std::string& patterns) {
  std::string first = patterns.substr(0, patterns.find(';'));
  if (!first.empty() && first[0] == '*') first.erase(0, 1);
  if (first == ".*") return {};
  return first;
}

// ---- TOpenImagingDialog: state

void TOpenImagingDialog::BuildPanel() {
  // The panel belongs to this object and not to the file dialog, which exists only for one run.
  // The controls put into its layouts become its children and go with it.
  picturePanel_ = std::make_unique<QWidget>();
  picturePanel_->setObjectName("PicturePanel");
  auto* box = new QVBoxLayout(picturePanel_.get());
  auto* top = new QHBoxLayout;
  zoomCombo_ = new QComboBox;
  zoomCombo_->setObjectName("ZoomCombo");
  zoomCombo_->setToolTip("Zoom");
  // Any change of the current index arrives here, also one made by code; DoShow blocks the signals
  // while it refills the list.
  QObject::connect(zoomCombo_, &QComboBox::currentIndexChanged, [this] { ApplyZoomChoice(); });
  top->addWidget(zoomCombo_);
  previewButton_ = new QPushButton;
  previewButton_->setObjectName("PreviewButton");
  previewButton_->setFlat(true);
  previewButton_->setIcon(previewButton_->style()->standardIcon(QStyle::SP_TitleBarMaxButton));
  previewButton_->setEnabled(false);
  QObject::connect(previewButton_, &QPushButton::clicked, [this] { ShowPreviewWindow(); });
  top->addWidget(previewButton_);
  playButton_ = new QPushButton;
  playButton_->setObjectName("PlayButton");
  playButton_->setFlat(true);
  playButton_->setCheckable(true);
  playButton_->setIcon(playButton_->style()->standardIcon(QStyle::SP_MediaPlay));
  playButton_->setEnabled(false);
  QObject::connect(playButton_, &QPushButton::toggled, [this] { PlayClick(); });
  top->addWidget(playButton_);
  previewCheck_ = new QCheckBox;
  previewCheck_->setObjectName("PreviewCheck");
  previewCheck_->setChecked(true);
  // Switching the preview on or off goes the way of a new selection, so StartPreview handles both.
  QObject::connect(previewCheck_, &QCheckBox::toggled, [this] { DoSelectionChange(); });
  top->addWidget(previewCheck_);
  top->addStretch(1);
  advancedButton_ = new QPushButton;
  advancedButton_->setObjectName("AdvancedButton");
  advancedButton_->hide();
  top->addWidget(advancedButton_);
  box->addLayout(top);

  // view_ and mview_ are models owned here; their widgets only hold plain pointers to them and are
  // children of the panel.
  view_ = std::make_unique<TImagingView>();
  view_->SetBackgroundStyle(iebsChessboard);
  view_->SetCenter(true);
  view_->AutoFit = true;
  view_->SetZoomFilter(rfFastLinear);
  view_->OnDblClick = [this](platform::TObject*) { ShowPreviewWindow(); };
  viewWidget_ = new TImagingViewWidget(view_.get());
  viewWidget_->setObjectName("ImagingView");
  viewWidget_->setMinimumSize(233, 217);
  box->addWidget(viewWidget_, 1);
  mview_ = std::make_unique<TImagingMView>();
  mview_->SetThumbWidth(175);
  mview_->SetThumbHeight(189);
  mview_->SetHorizBorder(4);
  mview_->SetVertBorder(4);
  mview_->SetGridWidth(0);  // one row, scrolled sideways
  mview_->SetStyle(iemsFlat);
  mview_->SetFillThumbnail(false);
  mview_->SetBackgroundStyle(iebsChessboard);
  mview_->OnImageSelect = [this](platform::TObject*, int index) { ShowFrameInfo(index); };
  mviewWidget_ = new TImagingMViewWidget(mview_.get());
  mviewWidget_->setObjectName("ImagingMView");
  mviewWidget_->setMinimumSize(233, 217);
  // The two views share one place in the panel and ShowFrames swaps them; the single picture is
  // the one shown at first.
  mviewWidget_->hide();
  box->addWidget(mviewWidget_, 1);
  // One bar serves both views: StartProgress moves it onto the view that is loading.
  progressBar_ = new QProgressBar(viewWidget_);
  progressBar_->setObjectName("ProgressBar");
  progressBar_->setRange(0, 100);
  progressBar_->setGeometry(0, 90, 227, 19);
  progressBar_->hide();
  // Loads run on this thread: the bar is painted at once to be seen at all.
  auto progress = [bar = progressBar_](platform::TObject*, int percent) {
    // Widgets may be touched only from their own thread, so progress told by another thread is
    // dropped.
    if (QThread::currentThread() != bar->thread()) return;
    bar->setValue(std::clamp(percent, 0, 100));
    if (bar->isVisible()) bar->repaint();
  };
  view_->SetOnProgress(progress);
  mview_->SetOnProgress(progress);
  for (int i = 0; i < 3; ++i) {
    picLabel_[i] = new QLabel;
    picLabel_[i]->setObjectName(QStringLiteral("PicLabel%1").arg(i + 1));
    box->addWidget(picLabel_[i]);
  }
  for (int i = 0; i < 2; ++i) {
    infoLabel_[i] = new QLabel;
    infoLabel_[i]->setObjectName(QStringLiteral("InfoLabel%1").arg(i + 1));
    infoLabel_[i]->setWordWrap(true);
    box->addWidget(infoLabel_[i]);
  }
  picturePanel_->setMinimumWidth(260);
}

// While the dialog is up this is its live selection. Without a selection, or after the run, it is
// the stored name, which changes only on acceptance.
std::string TOpenImagingDialog::FileName() const {
  if (dialog_) {
    const QStringList chosen = dialog_->selectedFiles();
    if (!chosen.isEmpty()) return chosen.first().toStdString();
  }
  return fileName_;
}

int TOpenImagingDialog::FilterIndex() const {
  // The live index follows the user's choice in the open dialog; filterIndex_ takes it over when
  // the dialog is accepted.
  return dialog_ ? liveFilterIndex_ : filterIndex_;
}

void TOpenImagingDialog::SetInitialDir(const std::string& dir) {
  std::string d = dir;
  // Drops one trailing slash but leaves the root "/" whole.
  if (d.size() > 1 && d.back() == '/') d.pop_back();
  initialDir_ = d;
}

QLineEdit* TOpenImagingDialog::NameEdit() const {
  // "fileNameEdit" is the object name inside Qt's own dialog. Outside a run the result is null, so
  // callers must test it.
  return dialog_ ? dialog_->findChild<QLineEdit*>("fileNameEdit") : nullptr;
}

QString TOpenImagingDialog::InfoText(int line) const {
  if (line < 3) return picLabel_[line]->text();
  return infoLabel_[line - 3]->text();
}

// ---- TOpenImagingDialog: the run

bool TOpenImagingDialog::Execute() {
  // The client makes its controls before the filter is built and the dialog opens, so it can still
  // change the properties used below.
  if (OnCreateCustomControls) OnCreateCustomControls(this);
  previewCheck_->show();
  advancedButton_->hide();
  if (AutoSetFilter) Filter = BuildFilter(false, MsgLanguage);
  const bool result = RunDialog(false);
  if (OnDestroyCustomControls) OnDestroyCustomControls(this);
  return result;
}

// The run shared by opening and saving. The order matters: the dialog is set up first, then
// dialog_ is set and the signals are connected, and only then does DoShow fill the panel. Returns
// true on acceptance; a cancelled run leaves fileName_ as it was.
bool TOpenImagingDialog::RunDialog(bool saving) {
  SelectedFiles.Clear();
  // Index 0 means not chosen yet: the entry is worked out from the proposed name.
  if (filterIndex_ == 0) filterIndex_ = FilterIndexFromName(Filter, fileName_);
  liveFilterIndex_ = filterIndex_;
  // Over the window it was asked from, not behind one that stays on top.
  TQueriedFileDialog dialog(platform::BoxOwner(), [this] { return DoCanClose(); });
  // Only Qt's own dialog has the layout and named child widgets that the panel, the Help button
  // and NameEdit depend on.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  platform::UsePlainFileIcons(dialog);
  platform::FollowFolderChanges(dialog);
  dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(saving                           ? QFileDialog::AnyFile
                     : (Options & ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                      : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(Options & ofOverwritePrompt));
  if (Options & ofShowHelp) {
    // Found by its object name in Qt's dialog. Without it Help cannot be offered, which is raised
    // as an error and not passed over.
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    if (!buttons) throw platform::Exception("The file dialog has no row of buttons for Help");
    buttons->addButton(QDialogButtonBox::Help)->setEnabled(HelpContext != 0);
    // What opening the topic raises reaches the application's handler, and
    // the dialog stays open.
    QObject::connect(buttons, &QDialogButtonBox::helpRequested, [this] {
      if (HelpContext != 0) platform::Application.HelpContext(HelpContext);
    });
  }
  dialog.setSidebarUrls(ShowPlacesBar ? dialog.sidebarUrls() : QList<QUrl>());
  if (!Title.empty()) dialog.setWindowTitle(Q(Title));
  const QStringList filters = ToolkitFilters(Filter);
  dialog.setNameFilters(filters);
  // The stored index starts at 1 and the list at 0. An index outside the list leaves the dialog's
  // own choice. The filterSelected signal is connected further down, so this step is not reported
  // as a change of type.
  if (liveFilterIndex_ >= 1 && liveFilterIndex_ <= filters.size())
    dialog.selectNameFilter(filters[liveFilterIndex_ - 1]);
  // The initial folder wins over the folder of the proposed file; with neither, the dialog starts
  // where it would by itself.
  std::string start = initialDir_;
  if (start.empty() && !fileName_.empty()) start = platform::ExtractFilePath(fileName_);
  if (!start.empty()) dialog.setDirectory(Q(start));
  if (!fileName_.empty()) dialog.selectFile(Q(platform::ExtractFileName(fileName_)));

  // Room for the file list, with every column whole, and the preview side
  // by side.
  dialog.resize(620, 480);
  platform::FitDetailColumns(dialog, previewEnabled_ ? picturePanel_->minimumWidth() : 0);
  if (previewEnabled_) {
    // The preview panel goes to the right of the file list, over every row.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
      grid->addWidget(picturePanel_.get(), 0, grid->columnCount(), grid->rowCount(), 1);
    picturePanel_->show();
  }
  // From here on FileName, FilterIndex and NameEdit answer from the running dialog.
  dialog_ = &dialog;
  // The panel outlives the toolkit's dialog, however the run ends.
  struct TPanelBack {
    TOpenImagingDialog* d;
    // panelBack is declared after the dialog and so is destroyed before it. The panel must leave
    // its parent by then: Qt deletes the children of a dying widget, and picturePanel_ would
    // delete the panel a second time. This also holds when an exception ends the run.
    ~TPanelBack() {
      d->dialog_ = nullptr;
      d->picturePanel_->setParent(nullptr);
      d->picturePanel_->hide();
    }
  } panelBack{this};
  currentPattern_ = FilterPatterns(Filter, liveFilterIndex_);
  // The toolkit tells the new current file before its selected files follow.
  currentPath_.clear();
  QObject::connect(&dialog, &QFileDialog::currentChanged, [this](const QString& path) {
    currentPath_ = path.toStdString();
    DoSelectionChange();
  });
  QObject::connect(&dialog, &QFileDialog::directoryEntered, [this] { DoFolderChange(); });
  QObject::connect(&dialog, &QFileDialog::filterSelected, [this, filters](const QString& f) {
    // A text not found in the list gives -1 + 1 = 0, for which FilterPatterns returns no patterns.
    const int index = static_cast<int>(filters.indexOf(f)) + 1;
    currentPattern_ = FilterPatterns(Filter, index);
    if (index != liveFilterIndex_) {
      // Set before DoTypeChange, along with the pattern above, because the handlers ask for both.
      // Choosing the same entry again reports nothing.
      liveFilterIndex_ = index;
      DoTypeChange();
    }
  });
  DoShow();
  // The toolkit tells no change for the file proposed at the start.
  if (!fileName_.empty()) DoSelectionChange();
  const bool ok = dialog.exec() == QDialog::Accepted;
  // Given up as soon as the dialog closes: the caller gets on with the
  // file chosen, not with the look at it.
  CancelPreview();
  std::string path;
  if (ok) {
    const QStringList chosen = dialog.selectedFiles();
    for (const QString& name : chosen) SelectedFiles.Add(name.toStdString());
    // The first of several chosen files becomes the name, and it is proposed when the dialog runs
    // again; SelectedFiles holds them all.
    if (!chosen.isEmpty()) fileName_ = chosen.first().toStdString();
    filterIndex_ = liveFilterIndex_;
  }
  DoClose();
  return ok;
}

// Puts the panel into its starting state in the current language, since the controls still hold
// what the last run left. OnShow is called last, so a client finds the panel ready and may change
// it.
void TOpenImagingDialog::DoShow() {
  // Clearing and filling the list changes its current index, and each change would run
  // ApplyZoomChoice.
  zoomCombo_->blockSignals(true);
  zoomCombo_->clear();
  // Each entry carries its percentage as data; 0 stands for fitting the picture to the view.
  zoomCombo_->addItem(Q(Msg(msgFit)), 0);
  for (int percent : {25, 50, 75, 100, 125, 150, 175, 200, 300, 400})
    zoomCombo_->addItem(QStringLiteral("%1%").arg(percent), percent);
  zoomCombo_->setCurrentIndex(0);
  zoomCombo_->blockSignals(false);
  previewCheck_->setText(Q(Msg(msgPreview)));
  previewButton_->setToolTip(Q(Msg(msgPreview)));
  advancedButton_->setText(Q(Msg(msgAdvanced) + "..."));
  for (QLabel* l : {infoLabel_[0], infoLabel_[1]}) l->setVisible(ExtendedDialog);
  for (QLabel* l : picLabel_) l->setVisible(ExtendedDialog);
  zoomCombo_->setVisible(ExtendedDialog);
  ShowImageInfo(nullptr);
  // The save dialog has its own version, which shows the picture to be written.
  ShowNoFile();
  TIECommonDialog::DoShow();
}

void TOpenImagingDialog::ShowNoFile() {
  view_->Blank();
}

void TOpenImagingDialog::DoClose() {
  // The client is told first, while the preview is still there to be looked at.
  TIECommonDialog::DoClose();
  // If frames are playing, this runs PlayClick through the toggled signal, which stops them and
  // restores the thumbnail sizes.
  playButton_->setChecked(false);
  mview_->Clear();
  previewed_.clear();
  view_->Blank();
}

bool TOpenImagingDialog::DoCanClose() {
  // Without a handler the dialog may close; a handler keeps it open by setting the flag to false.
  bool canClose = true;
  if (OnCanClose) OnCanClose(this, canClose);
  return canClose;
}

void TOpenImagingDialog::DoFolderChange() {
  if (OnFolderChange) OnFolderChange(this);
}

void TOpenImagingDialog::DoTypeChange() {
  if (OnTypeChange) OnTypeChange(this);
}

void TOpenImagingDialog::DoSelectionChange() {
  // A call that arrives while StartPreview is at work returns here, so previews do not nest and
  // the client hears of the outer change once.
  if (busy_) return;
  if (previewEnabled_) {
    busy_ = true;
    // The path from currentChanged is preferred, because the dialog's selected files may still
    // name the previous file at that moment.
    StartPreview(dialog_ && !currentPath_.empty() ? currentPath_ : FileName());
    busy_ = false;
  }
  if (OnSelectionChange) OnSelectionChange(this);
}

// Fills the five labels from a file's parameters; null clears them. The frame count, file size and
// format name come from members, so these must be set before the call.
void TOpenImagingDialog::ShowImageInfo(const TIOParamsVals* p) {
  if (!p) {
    for (QLabel* l : picLabel_) l->clear();
    for (QLabel* l : infoLabel_) l->clear();
    return;
  }
  std::string dims;
  if (p->OriginalWidth > 0 && p->OriginalHeight > 0)
    dims = std::to_string(p->OriginalWidth) + " x " + std::to_string(p->OriginalHeight) + " " +
           Msg(msgPixel);
  // A count worked out from a video's length and rate is told as such.
  if (frameCount_ > 1)
    dims += "   " + std::string(frameCountEstimated_ ? "~" : "") + std::to_string(frameCount_) +
            " " + Msg(msgFrames);
  // Trimmed because a file of unknown size but several frames would start with the blanks put
  // before the count.
  picLabel_[0]->setText(Q(dims).trimmed());
  // 3 samples of 8 bits make 24 bits, shown as 16777216 colours; 1 sample of 8 bits gives 256.
  // With 4 samples of 8 bits the fourth does not add colours, though the bit count still says 32.
  // From 32 bits on, a power is written, which also keeps the shift below in range.
  const int bits = p->SamplesPerPixel * p->BitsPerSample;
  std::string colours;
  if (p->SamplesPerPixel == 4 && p->BitsPerSample == 8)
    colours = "16777216";
  else if (p->SamplesPerPixel == 3 && p->BitsPerSample == 16)
    colours = "2^48";
  else if (bits >= 32)
    colours = "2^" + std::to_string(bits);
  else
    colours = std::to_string(int64_t{1} << bits);
  picLabel_[1]->setText(
      Q(colours + " " + Msg(msgColors) + " (" + std::to_string(bits) + " " + Msg(msgBit) + ")"));
  picLabel_[2]->setText(
      Q(std::to_string(p->DpiX) + " x " + std::to_string(p->DpiY) + " " + Msg(msgDpi)));
  if (p->OriginalWidth <= 0 || p->OriginalHeight <= 0) {
    // Nothing read told them (a file refused before its size was known):
    // a reader's defaults would pass for the file's own.
    picLabel_[1]->clear();
    picLabel_[2]->clear();
  }
  // The memory figure counts 1 bit per pixel for black and white and 24 for everything else.
  const int64_t b = (p->SamplesPerPixel == 1 && p->BitsPerSample == 1) ? 1 : 24;
  // Rows are rounded up to whole 32-bit words. A 24-bit row of 101 pixels has 2424 bits: (2424 +
  // 31) / 32 = 76 words, or 304 bytes; 50 such rows take 15200 bytes, shown as 14 KB. The 64-bit
  // factors keep large pictures from overflowing.
  const int64_t memory =
      int64_t{p->OriginalHeight} * (((int64_t{p->OriginalWidth} * b + 31) / 32) * 4);
  infoLabel_[1]->setText(Q(Msg(msgFile) + ": " + SizeText(fileSize_, Msg(msgByte), Msg(msgKB)) +
                           "   " + Msg(msgMem) + ": " +
                           SizeText(memory, Msg(msgByte), Msg(msgKB))));
  const std::string format = GetParamsDescription(*p);
  infoLabel_[0]->setText(Q(format.empty() ? formatName_ : format));
}

void TOpenImagingDialog::ApplyZoomChoice() {
  // A combo box without a current entry has no data, which converts to 0 and so also means fit.
  const int percent = zoomCombo_->currentData().toInt();
  if (percent != 0) {
    view_->AutoFit = false;
    view_->SetZoom(percent);
  } else {
    view_->AutoFit = true;
    view_->Update();
  }
}

namespace {

// The window of the full-size preview: Esc closes it.
class TPreviewForm : public platform::TForm {
 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape)
      SetModalResult(platform::mrCancel);
    else
      platform::TForm::keyPressEvent(e);
  }
};

}  // namespace

void TOpenImagingDialog::StartProgress(QWidget* on) {
  // Qt hides a widget when it gets a new parent, so show() has to follow the move.
  if (progressBar_->parentWidget() != on) progressBar_->setParent(on);
  progressBar_->show();
  progressBar_->setValue(0);
}

// Swaps the single picture and the row of frames. Going back to the single picture also drops the
// thumbnails and the name in previewed_, which must be cleared together: a name left there would
// make ShowPreviewWindow look for a frame in an empty view.
void TOpenImagingDialog::ShowFrames(bool frames) {
  // The view going away is hidden first: for a moment both shown would ask
  // the dialog for the room of two views, and it would keep that height.
  QWidget* shown = frames ? static_cast<QWidget*>(mviewWidget_) : viewWidget_;
  QWidget* hidden = frames ? static_cast<QWidget*>(viewWidget_) : mviewWidget_;
  hidden->setVisible(false);
  shown->setVisible(true);
  if (!frames) {
    mview_->Clear();
    previewed_.clear();
  }
}

void TOpenImagingDialog::ShowFrameInfo(int index) {
  // Kept even when nothing is shown below, because ShowPreviewWindow opens this frame. An index of
  // -1 counts as the first frame.
  selectedFrame_ = std::max(index, 0);
  if (previewed_.empty() || selectedFrame_ >= mview_->GetImageCount()) return;
  TImagingIO frame;
  // The index has to be set before reading, so that the parameters are those of this frame and not
  // of the first.
  frame.Params().SetImageIndex(selectedFrame_);
  frame.ParamsFromFile(previewed_);
  // When the read was aborted or found no file type, the labels keep what they show.
  if (!frame.Aborting && frame.Params().FileType != 0) ShowImageInfo(&frame.Params());
}

void TOpenImagingDialog::SetAlwaysAnimate(bool value) {
  alwaysAnimate_ = value;
  // Animation needs all frames, so this is switched on as well; switching animation off later
  // leaves it on. The play button is hidden while there is nothing to choose.
  if (value) ShowAllFrames = true;
  playButton_->setVisible(!value);
}

// Runs on each toggle of the play button. Stopping restores the 175 by 189 thumbnails and borders
// of 4 that BuildPanel sets, so the two places must agree.
void TOpenImagingDialog::PlayClick() {
  const bool play = playButton_->isChecked();
  // While playing one frame fills the view, without scroll bars.
  const int room = 4;
  // A viewport 300 wide gives a frame of 296; the floor of 16 keeps the size positive in a very
  // small panel.
  mview_->SetThumbWidth(play ? std::max(mviewWidget_->viewport()->width() - room, 16) : 175);
  mview_->SetThumbHeight(play ? std::max(mviewWidget_->viewport()->height() - room, 16) : 189);
  mview_->SetHorizBorder(play ? 0 : 4);
  mview_->SetVertBorder(play ? 0 : 4);
  mview_->SetPlaying(play);
  previewButton_->setEnabled(!play);
}

// Opens the picture at full size in a modal window of its own. A non-empty previewed_ means the
// row of frames is in use, and the selected frame is taken instead of the single picture.
void TOpenImagingDialog::ShowPreviewWindow() {
  // The single picture, or the thumbnail picked last.
  std::unique_ptr<TIEBitmap> frame;
  TIEBitmap* picture = view_->GetIEBitmap();
  if (!previewed_.empty()) {
    TIEBitmap* held = mview_->GetBitmap(selectedFrame_);
    if (!held) return;
    // The held bitmap goes back to the view at once; the window works from a bitmap of its own,
    // which lives until this method returns.
    frame = std::make_unique<TIEBitmap>(held);
    mview_->ReleaseBitmap(held, false);
    picture = frame.get();
  }
  if (!picture || picture->Width() <= 0 || picture->Height() <= 0) return;
  // The view outlives the form whose widget shows it.
  TImagingView view;
  TPreviewForm form;
  form.setObjectName("PreviewForm");
  form.setWindowFlag(Qt::Tool);
  form.SetCaption(FileName());
  view.GetIEBitmap()->Assign(picture);
  view.SetBackgroundStyle(iebsChessboard);
  view.SetCenter(true);
  view.SetScrollBars(ssBoth);
  view.SetMouseInteract(miZoom | miScroll);
  view.SetZoomFilter(view_->ZoomFilter());
  // The bitmap was filled directly, so the view has to be told before it is shown.
  view.ImageChange();
  auto* box = new QVBoxLayout(&form);
  box->setContentsMargins(0, 0, 0, 0);
  auto* widget = new TImagingViewWidget(&view);
  widget->setObjectName("ImagingView");
  box->addWidget(widget);
  // As large as the picture, within the screen, and never tiny.
  const QRect screen = form.screen()->availableGeometry();
  // A side of 60 becomes 100, 800 on a screen with room for 1040 stays 800, and 4000 becomes 1040.
  auto side = [](int picture, int room) { return picture <= 100 ? 100 : std::min(picture, room); };
  form.resize(side(picture->Width(), screen.width()), side(picture->Height(), screen.height()));
  form.move(screen.center() - form.rect().center());
  form.ShowModal();
}

int TOpenImagingDialog::ZoomFilter() const {
  return view_->ZoomFilter();
}

void TOpenImagingDialog::SetZoomFilter(int filter) {
  view_->SetZoomFilter(filter);
}

void TOpenImagingDialog::SetPreviewBorderStyle(TIEDBorderStyle style) {
  borderStyle_ = style;
  // Indexed by the style's value, so the order must follow that of TIEDBorderStyle, and a new
  // style needs an entry here.
  const TIEBackgroundStyle backgrounds[] = {iebsSolid, iebsCropped, iebsCropShadow, iebsSoftShadow};
  view_->SetBackgroundStyle(backgrounds[style]);
  viewWidget_->setFrameShape(style == iepsDefault ? QFrame::Box : QFrame::NoFrame);
  view_->Update();
}

// ---- TSaveImagingDialog

TSaveImagingDialog::TSaveImagingDialog() : backup_(std::make_unique<TIOParamsVals>()) {
  // Installs the built-in dialog only where the program has not set one already.
  if (!IEPreviewsDialog) IEPreviewsDialog = &ShowPreviewsDialog;
  Filter = BuildFilter(true, MsgLanguage);
  // Connected once here, since the button lives as long as the panel and not for a single run.
  QObject::connect(advancedButton_, &QPushButton::clicked, [this] { AdvancedClick(); });
}

TSaveImagingDialog::~TSaveImagingDialog() = default;

// Accepts a TImagingIO, TImagingMIO, TImagingMView or TImagingView; null or any other object
// leaves the present attachment alone. All but the view also hand over their message language. The
// pointer is not owned.
void TSaveImagingDialog::SetAttachedImagingIO(platform::TObject* io) {
  if (!io) return;
  if (auto* single = dynamic_cast<TImagingIO*>(io)) {
    MsgLanguage = single->MsgLanguage;
  } else if (auto* multi = dynamic_cast<TImagingMIO*>(io)) {
    MsgLanguage = multi->MsgLanguage;
  } else if (auto* thumbs = dynamic_cast<TImagingMView*>(io)) {
    MsgLanguage = thumbs->GetMIO()->MsgLanguage;
  } else if (!dynamic_cast<TImagingView*>(io)) {
    return;
  }
  attached_ = io;
}

TImagingMIO* TSaveImagingDialog::AttachedMIO() const {
  if (auto* multi = dynamic_cast<TImagingMIO*>(attached_)) return multi;
  if (auto* thumbs = dynamic_cast<TImagingMView*>(attached_)) return thumbs->GetMIO();
  return nullptr;
}

void TSaveImagingDialog::Notification(platform::TObject* component) {
  // Forgets the attached component when it is the one reported, so that no later call follows a
  // pointer to it.
  if (component && component == attached_) attached_ = nullptr;
}

// Only the single-image components have one picture to show. For the others the result is null,
// and ShowNoFile blanks the view.
TIEBitmap* TSaveImagingDialog::AttachedPicture() const {
  if (auto* single = dynamic_cast<TImagingIO*>(attached_)) return single->TargetBitmap();
  if (auto* view = dynamic_cast<TImagingView*>(attached_)) return view->GetIEBitmap();
  return nullptr;
}

void TSaveImagingDialog::ShowNoFile() {
  // A new name names no file yet: the panel shows what will be written
  // there, unless the user turned the preview off.
  TIEBitmap* picture = AttachedPicture();
  TImagingView* view = PreviewView();
  if (!previewCheck_->isChecked() || !picture || picture->Width() <= 0 || picture->Height() <= 0) {
    view->Blank();
    return;
  }
  view->RemoveAllLayers();
  view->GetIEBitmap()->Assign(picture);
  view->ImageChange();
  // The zoom chosen in the combo box is applied again to the new picture.
  ApplyZoomChoice();
}

// For a multi-image component these are the parameters of its first image, and null when it has
// none.
TIOParamsVals* TSaveImagingDialog::AttachedParams() const {
  if (auto* single = dynamic_cast<TImagingIO*>(attached_)) return &single->Params();
  if (TImagingMIO* multi = AttachedMIO()) return multi->GetParams(0);
  if (auto* view = dynamic_cast<TImagingView*>(attached_)) return &view->GetIO()->Params();
  return nullptr;
}

bool TSaveImagingDialog::Execute() {
  if (!attached_)
    throw EInOutError("Cannot execute TSaveImagingDialog with AttachedImagingIO empty.");
  if (OnCreateCustomControls) OnCreateCustomControls(this);
  // A destructor makes the call, so controls made above are taken down on every way out:
  // acceptance, cancel, the early return and an exception.
  struct TDestroyEvent {
    TSaveImagingDialog* d;
    ~TDestroyEvent() {
      if (d->OnDestroyCustomControls) d->OnDestroyCustomControls(d);
    }
  } destroyEvent{this};
  // Has to be set before RunDialog, which reads it to decide whether the panel goes into the
  // dialog.
  previewEnabled_ = ExOptions & sdShowPreview;
  if (AutoSetFilter) Filter = BuildFilter(true, MsgLanguage);
  advancedButton_->setVisible(ExOptions & sdShowAdvanced);
  previewCheck_->setVisible(ExOptions & sdShowPreview);
  TIOParamsVals* params = AttachedParams();
  if (!params) return false;  // a multi-image component without images
  // The parameters change while the dialog is open, through SyncFileType and the Advanced button,
  // so a copy is taken first and put back on cancel.
  backup_->Assign(*params);
  if (!RunDialog(true)) {
    params->Assign(*backup_);
    return false;
  }
  // A name typed without an extension gets that of the chosen filter: "photo" with "*.jpg;*.jpeg"
  // becomes "photo.jpg". With "*.*" it stays as typed.
  if (platform::ExtractFileExt(FileName()).empty())
    SetFileName(FileName() + PatternDefaultExt(CurrentPattern()));
  // Once more, now for the final name, which may just have received its extension.
  SyncFileType();
  return true;
}

void TSaveImagingDialog::DoShow() {
  // The type follows the name as it is typed.
  if (QLineEdit* edit = NameEdit())
    QObject::connect(edit, &QLineEdit::textChanged, [this] { SyncFileType(); });
  SyncFileType();
  TOpenImagingDialog::DoShow();
}

// Tells whether the Advanced button would bring up anything: the built-in dialog needs at least
// one of the format's pages among those it shows; otherwise the attached component must have its
// own OnDoPreviews handler.
bool TSaveImagingDialog::CanShowAdvanced(uint16_t pages) const {
  if (IEPreviewsDialog == &ShowPreviewsDialog && (pages & IEPreviewsPagesShown)) return true;
  if (auto* view = dynamic_cast<TImagingView*>(attached_)) return bool(view->GetIO()->OnDoPreviews);
  if (auto* single = dynamic_cast<TImagingIO*>(attached_)) return bool(single->OnDoPreviews);
  if (TImagingMIO* multi = AttachedMIO()) return bool(multi->OnDoPreviews);
  return false;
}

// Finds the format the file would be saved in. The extension of the name comes first, DefaultExt
// stands in for a missing one, and the chosen filter decides when that finds no format.
// "photo.xyz" under "*.png" therefore counts as PNG. Both results stay 0 when nothing matches.
void TSaveImagingDialog::CurrentFormatPages(uint16_t& pages, int& fileType) const {
  pages = 0;
  fileType = 0;
  auto byExtension = [&](const std::string& ext) {
    if (ext.empty()) return;
    if (const TIEFileFormatInfo* f = FindFileFormatByExtension(ext)) {
      pages = f->DialogPages;
      fileType = f->FileType;
    }
  };
  std::string name = FileName();
  // The text in the edit is used while the dialog runs, so the answer follows each typed
  // character; after the run the edit is gone and the stored name serves.
  if (QLineEdit* edit = NameEdit()) name = edit->text().toStdString();
  const std::string ext = platform::ExtractFileExt(name);
  byExtension(!ext.empty() ? ext : DefaultExt);
  if (pages == 0 && fileType == 0) {
    const std::string pattern =
        CurrentPattern().empty() ? FilterPatterns(Filter, FilterIndex()) : CurrentPattern();
    byExtension(PatternDefaultExt(pattern));
  }
}

// Writes the format found for the current name into the attached component and sets the Advanced
// button to match. It runs at the start, at every change of the name or filter and after
// acceptance. A multi-image component gets no file type here.
void TSaveImagingDialog::SyncFileType() {
  uint16_t pages = 0;
  int fileType = 0;
  CurrentFormatPages(pages, fileType);
  if (auto* single = dynamic_cast<TImagingIO*>(attached_)) single->Params().FileType = fileType;
  if (auto* view = dynamic_cast<TImagingView*>(attached_))
    view->GetIO()->Params().FileType = fileType;
  // Only formats with saving choices, and only where a dialog shows them.
  advancedButton_->setEnabled(pages != 0 && CanShowAdvanced(pages));
}

void TSaveImagingDialog::SyncNameExtension() {
  QLineEdit* edit = NameEdit();
  if (!edit) return;
  std::string name = edit->text().toStdString();
  // Cuts any folder off first, so that a dot in a folder's name is not taken for the start of the
  // extension. "/tmp/photo.png" under a JPEG filter ends up as "photo.jpg".
  name = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
  name = name.substr(0, name.find('.'));
  edit->setText(Q(name + PatternDefaultExt(CurrentPattern())));
}

void TSaveImagingDialog::DoTypeChange() {
  // The name comes first, because the file type is read from it. SyncFileType is then called
  // outright: the edit sends textChanged only when its text really differs.
  SyncNameExtension();
  SyncFileType();
  TOpenImagingDialog::DoTypeChange();
}

void TSaveImagingDialog::AdvancedClick() {
  uint16_t pages = 0;
  int fileType = 0;
  CurrentFormatPages(pages, fileType);
  if (pages == 0) return;
  // Called from a button's signal, and an exception must not travel through Qt's event loop; it is
  // shown here and the file dialog stays open.
  try {
    RunAdvanced(pages, fileType);
  } catch (const std::exception& e) {
    platform::Application.ShowException(e);
  }
}

// Opens the page dialog of the attached component. The file type is set before DoPreviews for the
// single-image components, so the pages work on the format the name stands for.
void TSaveImagingDialog::RunAdvanced(uint16_t pages, int fileType) {
  if (auto* view = dynamic_cast<TImagingView*>(attached_)) {
    view->GetIO()->Params().FileType = fileType;
    view->GetIO()->DoPreviews(pages);
  } else if (auto* single = dynamic_cast<TImagingIO*>(attached_)) {
    single->Params().FileType = fileType;
    single->DoPreviews(pages);
  } else if (TImagingMIO* multi = AttachedMIO()) {
    multi->DoPreviews(-1, pages);
  }
}

}  // namespace imaging
