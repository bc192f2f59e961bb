// The main window's menu commands (saving, exit, new source, page
// visibility, skins, web update, help, web site, e-mail, feedback, about
// box), its key handler and the small handlers of the option pages. Each is
// a thin layer over the units that do the work.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/views/imagingdialogs.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Layer.h"
#include "mosaic/app/AboutBox.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/QtStrings.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/engine/Engine_Blend.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "platform/Dialogs.h"
#include "platform/FileDialogIcons.h"
#include "platform/FileDialogWatch.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/SysUtils.h"
#include "ui_MainForm.h"
#include "webupdate/WebUpdate.h"

namespace mosaic {

int SaveFilterIndexOf(const std::string& filter, const std::string& ext) {
  for (int i = 1;; ++i) {
    const std::string patterns = imaging::TOpenImagingDialog::FilterPatterns(filter, i);
    if (patterns.empty()) return 1;
    if (patterns.substr(0, patterns.find(';')) == "*." + ext) return i;
  }
}

namespace {

constexpr int InsKey = 45;
// The texts of the update's failures, beside the status lines' keys.
constexpr int PageFailedKey = 375;
constexpr int DownloadFailedKey = 376;
constexpr int NoInstallerKey = 397;
constexpr int FetchingPageKey = 398;

const std::string& Temp(int key) {
  return CaptionTexts[key - 350];
}

void SetSwatch(QFrame* swatch, int color) {
  const QColor c = QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  platform::SetBackgroundColor(swatch, c);
}

// "description|*.ext" as the dialog writes it: "description (*.ext)".
QString DialogFilter(const std::string& entry) {
  const size_t bar = entry.find('|');
  return Q(entry.substr(0, bar) + " (" + entry.substr(bar + 1) + ")");
}

bool AskOkCancel(QWidget* parent, const std::string& text) {
  QString shown = Q(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(QMessageBox::Information, Q(platform::Application.Title()), shown,
                  QMessageBox::Ok | QMessageBox::Cancel, parent);
  // Above every window of the program, those that stay on top (the update's,
  // the library's) among them: a question behind one could not be answered.
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  return box.exec() == QMessageBox::Ok;
}

// A pattern typed as the name filters the list, as in the picture dialogs.
class TPatternFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  void accept() override {
    if (!platform::FilterByTypedPattern(*this)) QFileDialog::accept();
  }
};

std::string AskSaveName(QWidget* parent, const std::string& proposed,
                        const std::vector<std::string>& filters) {
  QStringList list;
  for (const std::string& f : filters) list << DialogFilter(f);
  TPatternFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  platform::UsePlainFileIcons(dialog);
  platform::FollowFolderChanges(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  if (!list.isEmpty()) dialog.setNameFilters(list);
  // A folder proposed opens there; a file proposed is offered by its name.
  if (!proposed.empty() && proposed.back() == '/') {
    dialog.setDirectory(Q(proposed));
  } else {
    dialog.setDirectory(Q(platform::ExtractFilePath(proposed)));
    dialog.selectFile(Q(platform::ExtractFileName(proposed)));
  }
  platform::FitDetailColumns(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  std::string name = dialog.selectedFiles().first().toStdString();
  const QString selected = dialog.selectedNameFilter();
  // A name typed without an extension takes the chosen type's.
  const int chosen = static_cast<int>(list.indexOf(selected));
  if (!name.empty() && platform::ExtractFileExt(name).empty() && chosen >= 0) {
    const std::string& entry = filters[static_cast<size_t>(chosen)];
    const size_t star = entry.find("*.");
    if (star != std::string::npos) name += entry.substr(star + 1);
  }
  return name;
}

bool AskSavePicture(QWidget*, imaging::TSaveImagingDialog& dialog) {
  return dialog.Execute();
}

std::string AskPicture(QWidget*, const std::string& folder) {
  imaging::TOpenImagingDialog dialog;
  dialog.SetInitialDir(folder);
  return dialog.Execute() ? dialog.FileName() : std::string();
}

bool AskColor(QWidget* parent, int& color) {
  const QColor start(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  const QColor c = QColorDialog::getColor(start, parent);
  if (!c.isValid()) return false;
  color = c.red() | (c.green() << 8) | (c.blue() << 16);
  return true;
}

// A component with the settings and handlers of Old, and none of its state.
std::unique_ptr<webupdate::TWebUpdate> RenewedWebUpdate(const webupdate::TWebUpdate& old) {
  auto w = std::make_unique<webupdate::TWebUpdate>();
  w->ProductInfo = old.ProductInfo;
  w->TagInfo = old.TagInfo;
  w->InfoCaption = old.InfoCaption;
  w->Options = old.Options;
  w->UserName = old.UserName;
  w->Password = old.Password;
  w->TargetFolder = old.TargetFolder;
  w->HTTPPort = old.HTTPPort;
  w->OnDownload = old.OnDownload;
  w->OnDownloadError = old.OnDownloadError;
  w->OnNoUpdateFound = old.OnNoUpdateFound;
  w->OnBeforeGetInfo = old.OnBeforeGetInfo;
  w->OnAfterGetInfo = old.OnAfterGetInfo;
  w->OnCannotExecute = old.OnCannotExecute;
  w->OnBeforeShowInfo = old.OnBeforeShowInfo;
  w->OnBeforeDownload = old.OnBeforeDownload;
  w->OnAfterDownload = old.OnAfterDownload;
  w->OnGetClientFileName = old.OnGetClientFileName;
  w->OnClientFileExists = old.OnClientFileExists;
  w->Clock = old.Clock;
  w->OnUpdateAvailable = old.OnUpdateAvailable;
  return w;
}

// The main window's status bar idle again however a check or a download of
// the update ends.
struct TUpdateStatusEnd {
  TForm1& form;
  ~TUpdateStatusEnd() { form.SetStatus(Lang(186), false); }
};

// The invitation must not be asked again while its own boxes are open (they
// take the activation away from the main window and give it back), nor
// count them as other windows that had the focus.
bool feedbackAsking = false;

}  // namespace

TCommandDialogs::TCommandDialogs()
    : Confirm(AskOkCancel),
      SaveFileName(AskSaveName),
      SavePicture(AskSavePicture),
      OpenPictureName(AskPicture),
      ChooseColor(AskColor) {}

std::string MailLink(const std::string& address, const std::string& subject,
                     const std::string& body) {
  auto encode = [](const std::string& text) {
    return QUrl::toPercentEncoding(Q(text)).toStdString();
  };
  return "mailto:" + address + "?subject=" + encode(subject) + "&body=" + encode(body);
}

std::string FeedbackInvitation(const std::string& first, const std::string& second,
                               const std::string& third, int startCount) {
  const std::string count = std::to_string(startCount);
  std::string text;
  for (size_t i = 0; i < first.size();) {
    if (first.compare(i, 2, "25") == 0) {
      text += count;
      i += 2;
    } else {
      text += first[i++];
    }
  }
  return text + "\r\n" + second + "\r\n" + third;
}

void TForm1::ConnectCommands() {
  auto on = [this](QAction* item, std::function<void()> handler) {
    QObject::connect(item, &QAction::triggered, window_,
                     [handler] { platform::RunHandler(handler); });
  };
  on(ui_->New1, [this] { NewSource(); });
  on(ui_->Savemosaic1, [this] { SaveResult(ui_->Savemosaic1); });
  on(ui_->Savepaintbrush1, [this] { SaveResult(ui_->Savepaintbrush1); });
  on(ui_->Exit1, [this] { ExitClick(); });
  QObject::connect(ui_->File1, &QMenu::aboutToShow, window_, [this] { EnableResultCommands(); });
  EnableResultCommands();
  for (QAction* item :
       {ui_->Patterns1, ui_->Specials1, ui_->Colors1, ui_->Masks1, ui_->Postprocess1})
    on(item, [this, item] { ChangeWinView(item); });
  QAction* skins[] = {ui_->SkinItem0, ui_->SkinItem1, ui_->SkinItem2, ui_->SkinItem3,
                      ui_->SkinItem4};
  for (int i = 0; i <= SkinOff; ++i) on(skins[i], [this, i] { SelectSkin(i); });
  on(ui_->Webupdate1, [this] { ShowWebUpdate(); });
  on(ui_->Help1, [this] { ShowHelp(); });
  on(ui_->Aboutus1, [this] { ShowAboutUs(); });
  on(ui_->Visitwebsite1, [this] { VisitTheWebsite(); });
  on(ui_->Sendemail1, [this] { SendAnEmail(); });

  // The library page, in a window of its own, takes the key as well.
  auto* ins = new QShortcut(QKeySequence(Qt::Key_Insert), window_);
  ins->setContext(Qt::ApplicationShortcut);
  QObject::connect(ins, &QShortcut::activated, window_, [this] { EscapePressed(InsKey); });

  auto click = [this](QPushButton* button, std::function<void()> handler) {
    QObject::connect(button, &QPushButton::clicked, window_,
                     [handler] { platform::RunHandler(handler); });
  };
  click(ui_->BackColorBtn, [this] { CreateColorGlyph(ui_->BackColorBtn); });
  click(ui_->GridColorBtn, [this] { CreateColorGlyph(ui_->GridColorBtn); });
  click(ui_->Button1, [this] { LoadSourceMask(); });
  QObject::connect(ui_->BackgroundBox, &QCheckBox::toggled, window_,
                   [this] { SetBackgroundColor(); });
  // Only the user's choice loads a texture; filling the list does not.
  QObject::connect(ui_->TxtCombo, &QComboBox::activated, window_,
                   [this] { platform::RunHandler([this] { TxtComboChange(); }); });
  for (bm32::TGaugeBar* bar : {ui_->SizeBar3, ui_->TransBar3})
    bar->OnChange = [this](platform::TObject* sender) { TxtBarChange(sender); };
  QObject::connect(ui_->PageControl1, &QTabWidget::currentChanged, window_,
                   [this] { ChangePageControl(); });

  // A question declined comes again at a later activation of the main
  // window, once another window of the program has had the focus.
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, window_, [this](QWindow* focus) {
    if (focus && focus != windowHandle() && !feedbackAsking) FeedbackDeclined = false;
  });

  // The main window's close box quits the program, a long operation under
  // way too.
  OnClose = [this](platform::TObject*, platform::TCloseAction&) { CancelRunningWork(); };

  WebUpdate = std::make_unique<webupdate::TWebUpdate>();
  webupdate::TWebUpdate& w = *WebUpdate;
  w.ProductInfo.SetURL(UpdatePage);
  w.ProductInfo.Version = ProgramFileVersion;
  w.ProductInfo.VersionFormat = webupdate::TmxVersionFormat::vfStandard;
  w.Options = webupdate::uoRunUpdate | webupdate::uoOverwrite;
  w.HTTPPort = 80;
  w.OnAfterGetInfo = [this](platform::TObject*) { AfterGetInfo(); };
  w.OnUpdateAvailable = [this](platform::TObject*, const std::string&, const std::string&,
                               bool& canUpdate) { canUpdate = UpdateAvailable(); };
  w.OnDownload = [this](platform::TObject*, int64_t total, int64_t done) { Download(total, done); };
  w.OnBeforeDownload = [this](platform::TObject*, const std::string& f) { BeforeDownload(f); };
  w.OnAfterDownload = [this](platform::TObject*, const std::string& f) { AfterDownload(f); };
  w.OnDownloadError = [this](platform::TObject*) { WebUpdateFailed(); };
}

// -- keys, file and exit

void TForm1::EscapePressed(int key) {
  if (key != InsKey) return;
  InsertMode = !InsertMode;
  if (QLabel* panel = Panel("InsPanel")) panel->setText(InsertMode ? "Ins" : "Ovr");
}

void TForm1::ExitClick() {
  CancelRunningWork();
  platform::Application.Terminate();
}

void TForm1::CancelRunningWork() {
  // The long operations run the events inside their loops, the quit among
  // them: each stops at its next look at its Cancel, the update's transfer
  // at once, and the loop of the program ends with them, not once they
  // would have finished unseen.
  ContinueFlag = false;
  if (WebUpdate) WebUpdate->Cancel();
}

void TForm1::EnableResultCommands() {
  // Only a finished mosaic is offered for saving and printing. The state is
  // kept up (the guards of the builds and loads call here as they end), not
  // only set when the menu opens: a shortcut reaches an item that is enabled.
  ui_->Savemosaic1->setEnabled(ResultShown);
  ui_->Printmosaic1->setEnabled(MosaicBuilt || PatternBuilt);
}

void TForm1::NewSource() {
  OpenNewSource();
}

void TForm1::SaveResult(QAction* sender) {
  if (sender != ui_->Savepaintbrush1 && !ResultShown) {
    platform::Application.ShowException(platform::Exception(Lang(378)));
    return;
  }
  bm32::TBitmap32* shown =
      sender == ui_->Savepaintbrush1 ? ui_->Painter32->Bitmap() : ui_->Viewer32->Bitmap();
  // An empty picture would be written as a single pixel.
  if (shown->IsEmpty())
    throw platform::Exception(sender == ui_->Savepaintbrush1
                                  ? "There is no painting to save: activate the paintbrush first"
                                  : "There is no mosaic to save");
  // The file is written with 24 bits: what the picture leaves transparent
  // takes the background colour, never the colours kept under it.
  bm32::TBitmap32 flat;
  ComposeOverColor32(*shown, OpaqueColor32(BackColor), flat);
  imaging::TImagingView view;
  CopyToImageView(flat, view);
  imaging::TImagingIO* io = view.GetIO();
  // Every format a writer of the library writes, TIFF chosen at first; the
  // dialog keeps the folder and type the user chose last.
  if (!SaveImagingDlg) {
    SaveImagingDlg = std::make_unique<imaging::TSaveImagingDialog>();
    SaveImagingDlg->Options = imaging::ofOverwritePrompt | imaging::ofHideReadOnly;
    SaveImagingDlg->ExOptions = imaging::sdShowPreview | imaging::sdShowAdvanced;
    SaveImagingDlg->SetFilterIndex(SaveFilterIndexOf(SaveImagingDlg->Filter, "tif"));
  }
  imaging::TSaveImagingDialog& dialog = *SaveImagingDlg;
  dialog.SetAttachedImagingIO(io);
  // The view goes at the end of this command, however the dialog ends.
  struct TDetach {
    imaging::TSaveImagingDialog& d;
    imaging::TImagingIO* io;
    ~TDetach() { d.Notification(io); }
  } detach{dialog, io};
  const std::string ext = imaging::TOpenImagingDialog::PatternDefaultExt(
      imaging::TOpenImagingDialog::FilterPatterns(dialog.Filter, dialog.FilterIndex()));
  // The folder of the last save, at first the user's pictures.
  std::string folder = platform::ExtractFilePath(dialog.FileName());
  if (folder.empty()) folder = platform::UserPicturesFolder() + "/";
  dialog.SetFileName(folder + (sender == ui_->Savepaintbrush1 ? "painting" : "mosaic") + ext);
  if (!Dialogs.SavePicture(window_, dialog)) return;
  const std::string name = dialog.FileName();
  io->Aborting = false;
  io->SaveToFile(name);
  // A writer that gave up must not look like a saved picture.
  if (io->Aborting) throw platform::EWriteError("Cannot save the picture " + name);
}

// -- view and skins

void TForm1::ChangeWinView(QAction*) {
  StoreWinView();
}

void TForm1::SelectSkin(int index) {
  ApplySkin(index);
  if (SettingsRegistry && SettingsRegistry->OpenKey(SettingsKey, false)) {
    SettingsRegistry->WriteInteger("Skin", SkinIndex);
    SettingsRegistry->CloseKey();
  }
}

// -- web update

void TForm1::ShowWebUpdate() {
  // A check or a download under way keeps its window.
  if (WebUpdateRunning) return;
  // After an offer the user let pass, the component would wait for its
  // download for the rest of the run and refuse every later check: a fresh
  // one with the same settings checks again.
  if (WebUpdate->Busy()) WebUpdate = RenewedWebUpdate(*WebUpdate);
  // A server that keeps the check waiting sends no piece whose event could
  // see the Cancel: it reaches the component itself.
  ShowStatusWindow(
      WebUpdateCaption, [this] { platform::RunHandler([this] { StartDownload(); }); },
      [this] {
        if (WebUpdate) WebUpdate->Cancel();
      });
  // The check runs the events while it waits for the server. The main
  // window waits with it, as during a build (its pages, Start and menus
  // greyed): what it started would run inside the check, which could not
  // end before it, and the check's window would speak for both.
  TBusyGuard busy(*this, WebUpdateRunning);
  const TUpdateStatusEnd statusEnd{*this};
  ShowUpdateStep("", Temp(368) + "...");
  platform::Application.ProcessMessages();
  // Update is offered once the check has ended with an update to download.
  if (WebUpdate->CheckUpdate() && StatusButton) StatusButton->setEnabled(true);
}

void TForm1::AfterGetInfo() {
  if (CurrentProgressBar) CurrentProgressBar->setValue(0);
  // A page that could not be read has said why, which stays in the window;
  // the page a download fetches again leads to the download, not to an
  // offer.
  if (WebUpdate->Succeeded)
    ShowUpdateStep(Temp(369), UpdateDownloading ? std::string() : Temp(370));
  if (StatusButton) StatusButton->setEnabled(false);
  const webupdate::TWebUpdate& w = *WebUpdate;
  SetStatusValues(w.PageProductName, w.PageClientFileName, w.ProductInfo.Version, w.PageVersion);
}

bool TForm1::UpdateAvailable() {
  // A newer version without a file to download leaves nothing to update
  // with: the page says so rather than offering the button.
  if (WebUpdate->PageDownload.empty()) {
    ShowUpdateStep(Temp(371), Lang(NoInstallerKey));
    return false;
  }
  // The download asks no more of the user.
  ShowUpdateStep(Temp(371), UpdateDownloading ? std::string() : Temp(364));
  return true;
}

void TForm1::StartDownload() {
  webupdate::TWebUpdate& w = *WebUpdate;
  // Only the offer of a check that has ended, which the component keeps
  // until its download (the button is greyed otherwise).
  if (WebUpdateRunning || !w.Busy()) return;
  // The folder of the last download, at first the user's pictures: never the
  // folder the program happened to be started from.
  std::string folder = LastDownloadFolder;
  if (folder.empty()) folder = platform::UserPicturesFolder() + "/";
  // Asked from the update window, which stays on top: the dialog opens over it.
  const std::string chosen =
      Dialogs.SaveFileName(StatusWindow && StatusWindow->isVisible() ? StatusWindow : window_,
                           folder + w.PageClientFileName, {});
  if (chosen.empty()) return;
  LastDownloadFolder = platform::ExtractFilePath(chosen);
  // The offer is taken: the download fetches the page again and runs the
  // events, the main window waiting as during the check.
  if (StatusButton) StatusButton->setEnabled(false);
  TBusyGuard busy(*this, WebUpdateRunning);
  const TUpdateStatusEnd statusEnd{*this};
  TFlagGuard downloading(UpdateDownloading);
  ShowUpdateStep("", Lang(FetchingPageKey) + "...");
  // The installer goes where the user said, not only under the page's name.
  w.OnGetClientFileName = [chosen](platform::TObject*, std::string& name) { name = chosen; };
  w.DownloadAndRun();
  w.OnGetClientFileName = nullptr;
}

void TForm1::Download(int64_t total, int64_t downloaded) {
  if (CurrentProgressBar) {
    // The bar counts in int: an installer past 2 GiB is shown in coarser
    // steps, in the same proportion.
    int shift = 0;
    while ((total >> shift) > std::numeric_limits<int>::max()) ++shift;
    CurrentProgressBar->setMaximum(static_cast<int>(total >> shift));
    CurrentProgressBar->setValue(
        static_cast<int>(std::min<int64_t>(downloaded >> shift, std::numeric_limits<int>::max())));
  }
}

void TForm1::BeforeDownload(const std::string& fileName) {
  ShowUpdateStep("", Temp(373) + ": " + platform::ExtractFileName(fileName));
}

void TForm1::AfterDownload(const std::string&) {
  // The event comes whatever the outcome; only a whole file is "complete".
  ShowUpdateStep(WebUpdate->Succeeded ? Temp(372) : Lang(DownloadFailedKey),
                 WebUpdate->Succeeded ? std::string() : WebUpdate->ErrorMessage);
  if (CurrentProgressBar) CurrentProgressBar->setValue(0);
}

void TForm1::WebUpdateFailed() {
  // The second line says why: a server that kept the check waiting, a page
  // that could not be had, one without the values.
  ShowUpdateStep(Lang(PageFailedKey), WebUpdate->ErrorMessage);
}

void TForm1::ShowUpdateStep(const std::string& upper, const std::string& lower) {
  SetStatusText(upper, lower);
  // The main window, which waits meanwhile, says it in its status bar.
  if (WebUpdateRunning) SetStatus(lower.empty() ? upper : lower, true);
}

// -- help, web site, e-mail, feedback, about box

bool TForm1::OpenAddress(const std::string& address, const std::string& shown) {
  if (platform::ShellExecute(address) > 32) return true;
  // Without a browser or mail program the desktop says so only on the
  // terminal; the user gets the address to open by hand instead.
  platform::MessageDlg(Lang(382) + ":\n\n" + (shown.empty() ? address : shown),
                       platform::TMsgDlgType::mtWarning, platform::mbOK);
  return false;
}

void TForm1::ShowHelp() {
  OpenAddress(HelpPage);
}

void TForm1::VisitTheWebsite() {
  OpenAddress(MakerSite);
}

void TForm1::SendAnEmail() {
  if (!Dialogs.Confirm(window_, Lang(226) + "\r\n" + Lang(225))) return;
  // A mail link's subject and body are written for a mail program, escaped;
  // by hand the user needs the address alone, as one writes it.
  OpenAddress(MailLink(FeedbackAddress, Lang(249), Lang(250)), FeedbackAddress);
}

void TForm1::FeedbackToVarnex() {
  if (FeedbackGiven || feedbackAsking || FeedbackDeclined) return;
  // Its box would open inside the events of the operation under way (the
  // start-up picture's load among them) and hold it up until answered: the
  // question waits for its end.
  if (LongOperationRunning() || StartupSourcePending) {
    FeedbackDue = true;
    return;
  }
  FeedbackDue = false;
  feedbackAsking = true;
  const bool agreed =
      Dialogs.Confirm(window_, FeedbackInvitation(Lang(293), Lang(294), Lang(295), StartCount)) &&
      Dialogs.Confirm(window_, Lang(226) + "\r\n" + Lang(298));
  feedbackAsking = false;
  if (!agreed) {
    FeedbackDeclined = true;
    return;
  }
  // Agreed is agreed: without a mail program the box gives the address.
  OpenAddress(MailLink(FeedbackAddress, Lang(296), Lang(297)), FeedbackAddress);
  if (SettingsRegistry && SettingsRegistry->OpenKey(SettingsKey, false)) {
    SettingsRegistry->WriteBool("Feedback", true);
    SettingsRegistry->CloseKey();
  }
  FeedbackGiven = true;
}

void TForm1::AskFeedbackIfDue() {
  if (!FeedbackDue) return;
  // From the program's loop, not from inside the code that ended the wait.
  QTimer::singleShot(0, window_, [this] {
    if (FeedbackDue) platform::RunHandler([this] { FeedbackToVarnex(); });
  });
}

void TForm1::ShowAboutUs() {
  if (!Form3) return;
  Form3->setVisible(!Form3->isVisible());
  Form3->ShowAbout();
  Form3->ExtractVersion();
  // Shown, it takes the keys, so that Esc closes it.
  if (Form3->isVisible()) {
    Form3->raise();
    Form3->activateWindow();
  }
}

// -- option pages

void TForm1::TxtComboChange() {
  TextureIndex = ui_->TxtCombo->currentIndex() + 1;
  TextureName = TextureList.Entry(TextureIndex);
  LoadPicture(TexturesFolder + TextureName, *TextureBitmap);
  TxtBarChange(ui_->SizeBar3);
}

void TForm1::TxtBarChange(platform::TObject* sender) {
  char text[256];
  std::snprintf(text, sizeof text, "%s: %2.1f", Lang(94).c_str(), ui_->SizeBar3->Position() / 10.0);
  ui_->TxtSizeLbl->setText(text);
  std::snprintf(text, sizeof text, "%s: %d", Lang(80).c_str(), ui_->TransBar3->Position());
  ui_->TxtTransLbl->setText(text);
  if (ImgEnCrop->GetLayerCount() < 3) return;
  ImgEnCrop->SetCurrentLayer(2);
  if (sender == ui_->SizeBar3 && !TextureBitmap->Empty() && !SourceBitmap->Empty()) {
    bm32::TBitmap32 texture, tiled;
    texture.Assign(TextureBitmap.get());
    TileTextureBitmap(texture, SourceBitmap->Width(), SourceBitmap->Height(), tiled,
                      ui_->SizeBar3->Position(), ui_->HighQBox->isChecked());
    platform::TBitmap preview;
    tiled.AssignTo(&preview);
    preview.SetPixelFormat(platform::pf24bit);
    ImgEnCrop->Assign(&preview);
  }
  ImgEnCrop->GetLayer(2)->Transparency =
      static_cast<int32_t>(std::lround(255 - ui_->TransBar3->Position() * 2.55));
  ImgEnCrop->SetCurrentLayer(1);
}

void TForm1::CreateColorGlyph(QPushButton* sender) {
  // While the settings snapshot is restored the dialog's colour applies
  // without asking.
  if (!RestoringSnapshot && !Dialogs.ChooseColor(window_, DialogColor)) return;
  if (sender == ui_->BackColorBtn) {
    BackColor = DialogColor;
    SetSwatch(ui_->BackShape, BackColor);
  } else if (sender == ui_->GridColorBtn) {
    GridColor = DialogColor;
    SetSwatch(ui_->GridShape, GridColor);
  }
}

void TForm1::SetBackgroundColor() {
  if (ui_->BackgroundBox->isChecked()) return;
  BackColor = 0xFFFFFF;
  SetSwatch(ui_->BackShape, BackColor);
}

void TForm1::ChangePageControl() {
  HideEditPosImage();
  if (SourceOverlayB) SourceOverlayB->SetVisible(false);
  ShowCropPosition();
}

void TForm1::LoadSourceMask() {
  const std::string name = AskPictureName();
  if (name.empty()) return;
  LoadPicture32(name, *SourceMask32);
}

}  // namespace mosaic
