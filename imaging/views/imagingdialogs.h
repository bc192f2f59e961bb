// The open and save picture dialogs: the toolkit's file dialog with a
// preview panel beside it (the picture, its size, colours, resolution and
// format) and, when saving, an Advanced button that opens the chosen
// format's saving choices; the save dialog keeps the attached component's
// file type and the typed name's extension in step with the chosen filter.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "imaging/core/iedefs_Messages.h"
#include "platform/Classes.h"
#include "platform/Classes_StringList.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace imaging {

class TIEBitmap;
class TImagingIO;
class TImagingMIO;
class TImagingMView;
class TImagingMViewWidget;
class TImagingView;
class TImagingViewWidget;
class TIOParamsVals;

// The look of the open and save dialogs' preview.
enum TIEDBorderStyle : uint8_t { iepsDefault, iepsCropped, iepsCropShadow, iepsSoftShadow };

// The save dialog's extra options.
using TIESaveDlgOpt = unsigned;
enum : TIESaveDlgOpt { sdShowPreview = 1u << 0, sdShowAdvanced = 1u << 1 };

// The file dialog's options, as bits. ofShowHelp adds a Help button that
// opens the dialog's HelpContext. Those about the window system's own dialog
// (network button, long names, ...) are kept so that settings carry over,
// and have no effect here.
using TOpenOptions = uint32_t;
enum : TOpenOptions {
  ofReadOnly = 1u << 0,
  ofOverwritePrompt = 1u << 1,
  ofHideReadOnly = 1u << 2,
  ofNoChangeDir = 1u << 3,
  ofShowHelp = 1u << 4,
  ofNoValidate = 1u << 5,
  ofAllowMultiSelect = 1u << 6,
  ofExtensionDifferent = 1u << 7,
  ofPathMustExist = 1u << 8,
  ofFileMustExist = 1u << 9,
  ofCreatePrompt = 1u << 10,
  ofShareAware = 1u << 11,
  ofNoReadOnlyReturn = 1u << 12,
  ofNoTestFileCreate = 1u << 13,
  ofNoNetworkButton = 1u << 14,
  ofNoLongNames = 1u << 15,
  ofOldStyleDialog = 1u << 16,
  ofNoDereferenceLinks = 1u << 17,
  ofEnableIncludeNotify = 1u << 18,
  ofEnableSizing = 1u << 19,
  ofDontAddToRecent = 1u << 20,
  ofForceShowHidden = 1u << 21,
};

using TIEFileDlgPreviewEvent =
    std::function<void(platform::TObject* sender, platform::TObject* viewer,
                       const std::string& fileName, bool paramsOnly)>;
using TCloseQueryEvent = std::function<void(platform::TObject* sender, bool& canClose)>;

// What both dialogs share: the events around a modal run and the language
// of their texts.
class TIECommonDialog : public platform::TObject {
 public:
  platform::TNotifyEvent OnClose, OnShow;
  TMsgLanguage MsgLanguage = msSystem;
  bool ShowPlacesBar = true;   // the folder side bar
  bool ExtendedDialog = true;  // the file and memory sizes below the dialog
  // The help topic the Help button opens through the application; with 0
  // the button is greyed, as there is nothing to open.
  int HelpContext = 0;

  virtual bool Execute() = 0;

 protected:
  virtual void DoClose();
  virtual void DoShow();
  std::string Msg(int index) const;
};

class TOpenImagingDialog : public TIECommonDialog {
 public:
  TOpenImagingDialog();
  ~TOpenImagingDialog() override;
  TOpenImagingDialog(const TOpenImagingDialog&) = delete;
  TOpenImagingDialog& operator=(const TOpenImagingDialog&) = delete;

  std::string DefaultExt;
  // Pairs of a description and its patterns, all separated by "|".
  std::string Filter;
  TOpenOptions Options = ofHideReadOnly;
  std::string Title;
  bool AutoSetFilter = true;  // rebuild Filter from the format registry at each run
  bool AutoAdjustDPI = false, FilteredAdjustDPI = false;
  platform::TNotifyEvent OnFolderChange, OnSelectionChange, OnTypeChange;
  platform::TNotifyEvent OnCreateCustomControls, OnDestroyCustomControls;
  TCloseQueryEvent OnCanClose;
  // When set, loads the preview instead of the built-in loading.
  TIEFileDlgPreviewEvent OnPreviewFile;
  // The chosen names, in the order chosen.
  platform::TStringList SelectedFiles;

  bool Execute() override;

  // While the dialog is open the current selection, afterwards the chosen name.
  std::string FileName() const;
  void SetFileName(const std::string& name) { fileName_ = name; }
  // One-based; 0 chooses the filter from the file name's extension.
  int FilterIndex() const;
  void SetFilterIndex(int index) { filterIndex_ = index; }
  const std::string& InitialDir() const { return initialDir_; }
  // Kept without a trailing "/", except for the root itself.
  void SetInitialDir(const std::string& dir);

  // The filter text over the registry's formats that have a reader (or,
  // with forSaving, a writer).
  static std::string BuildFilter(bool forSaving, TMsgLanguage lang = msSystem);
  // The one-based filter whose text first mentions Name's extension; 1 when none does.
  static int FilterIndexFromName(const std::string& filter, const std::string& name);
  // The patterns of a one-based filter pair ("*.jpg;*.jpeg"); empty when absent.
  static std::string FilterPatterns(const std::string& filter, int index);
  // ".jpg" for "*.jpg;*.jpeg"; empty for "*.*" or nothing.
  static std::string PatternDefaultExt(const std::string& patterns);

  // ---- The open dialog's pieces, for the caller's hooks and for tests ----
  QFileDialog* Dialog() const { return dialog_; }
  QWidget* PreviewPanel() const { return picturePanel_.get(); }
  TImagingView* PreviewView() const { return view_.get(); }
  // The five information lines: dimensions, colours, resolution, format, sizes.
  QString InfoText(int line) const;
  // Shows the named file in the preview, or clears it when it cannot be read,
  // read on this thread. A selection in the dialog is read on a thread of
  // its own instead, so that the dialog answers meanwhile.
  void PreviewFile(const std::string& name);
  // From a selection until what it shows is in the panel, or given up.
  bool PreviewPending() const { return previewJob_ != nullptr; }
  // One read for the preview, and the thread that reads them.
  struct TPreviewJob;
  class TPreviewReader;
  // A dialog closes at once: its read under way is told to stop and left
  // to end on its own thread, which touches nothing of the dialog after.
  // This waits for those reads to end (the application's end waits for
  // them too); tests wait here.
  static void WaitForGivenUpReads();
  // The most pixels the preview reads of a picture whose format cannot read
  // it reduced (a JPEG is read at up to an eighth of its sides, a camera
  // raw at half or as its own preview): a larger one shows its lines alone,
  // rather than taking gigabytes and seconds for a look. Tests lower it.
  static int64_t MaxPreviewPixels;
  // Called as each read for the preview begins, on the thread that reads,
  // with the file's name; tests hold a read there.
  static std::function<void(const std::string& name)> PreviewReadHook;
  void ApplyZoomChoice();
  // The previewed picture in a window of its own, as large as the screen
  // allows, to zoom and scroll; Esc closes it. Also on a double click on the
  // preview.
  void ShowPreviewWindow();
  QPushButton* PreviewButton() const { return previewButton_; }

  // The preview's resampling when it is zoomed (a TResampleFilter).
  int ZoomFilter() const;
  void SetZoomFilter(int filter);
  TIEDBorderStyle PreviewBorderStyle() const { return borderStyle_; }
  void SetPreviewBorderStyle(TIEDBorderStyle style);

  // Multi-frame files (TIFF and GIF with more than one frame, DCX, DICOM
  // series, videos) are previewed as thumbnails of every frame, unless ShowAllFrames
  // is off; the play button shows them one after another.
  bool ShowAllFrames = true;
  bool AlwaysAnimate() const { return alwaysAnimate_; }
  // Plays animated GIFs and AVI videos at once and hides the play button;
  // sets ShowAllFrames.
  void SetAlwaysAnimate(bool value);
  TImagingMView* FramesView() const { return mview_.get(); }
  QPushButton* PlayButton() const { return playButton_; }
  // The thumbnail picked last (0 after each new file).
  int SelectedFrame() const { return selectedFrame_; }
  void PlayClick();

 protected:
  // Runs the dialog over a file dialog made for opening or saving.
  bool RunDialog(bool saving);
  void DoShow() override;
  void DoClose() override;
  virtual bool DoCanClose();
  virtual void DoSelectionChange();
  virtual void DoFolderChange();
  virtual void DoTypeChange();
  // The typed name box, while the dialog is open.
  QLineEdit* NameEdit() const;
  std::string CurrentPattern() const { return currentPattern_; }
  void ShowImageInfo(const TIOParamsVals* params);
  // The preview when no readable picture is chosen: empty here.
  virtual void ShowNoFile();
  // Reads Name for the preview on the reading thread; what an earlier read
  // gave is never shown.
  void StartPreview(const std::string& name);
  // Gives up the read under way: nothing of it is shown.
  void CancelPreview();

  QPushButton* advancedButton_ = nullptr;
  QCheckBox* previewCheck_ = nullptr;
  QFileDialog* dialog_ = nullptr;  // only while Execute runs
  bool previewEnabled_ = true;

 private:
  void BuildPanel();
  std::string fileName_;
  int filterIndex_ = 1;
  int liveFilterIndex_ = 1;
  std::string initialDir_;
  std::string currentPattern_;
  std::string currentPath_;  // the file the list points at, while the dialog runs
  bool busy_ = false;
  int64_t fileSize_ = 0;
  int frameCount_ = 0;
  bool frameCountEstimated_ = false;  // a video's, from its length and rate
  // The format line of a file the registry does not describe: a video's
  // description and extension, as the filter lists them.
  std::string formatName_;
  std::unique_ptr<QWidget> picturePanel_;
  std::unique_ptr<TImagingView> view_;
  TImagingViewWidget* viewWidget_ = nullptr;
  QComboBox* zoomCombo_ = nullptr;
  QPushButton* previewButton_ = nullptr;
  QPushButton* playButton_ = nullptr;
  std::unique_ptr<TImagingMView> mview_;
  TImagingMViewWidget* mviewWidget_ = nullptr;
  bool alwaysAnimate_ = false;
  int selectedFrame_ = 0;
  std::string previewed_;  // the file shown as frames
  // The panel made ready for the read of Name: a job to read, or null when
  // there is none (no such file, or the caller's OnPreviewFile loaded it).
  std::shared_ptr<TPreviewJob> BeginPreview(const std::string& name);
  // What the read under way gave, shown.
  void EndPreview();
  // The frames, the lines and the buttons of the picture the view holds.
  void ShowPreviewOf(const std::string& name);
  void PreviewThroughHook(const std::string& name);
  void ShowPreviewCleared();
  std::shared_ptr<TPreviewJob> previewJob_;
  std::unique_ptr<TPreviewReader> reader_;
  // Keeps Reader, told to stop, until its thread has ended.
  static void GiveUp(std::unique_ptr<TPreviewReader> reader);
  void ShowFrames(bool frames);
  void ShowFrameInfo(int index);
  // Shown at 0 over the view (On) that receives the picture being loaded.
  void StartProgress(QWidget* on);
  QProgressBar* progressBar_ = nullptr;
  TIEDBorderStyle borderStyle_ = iepsDefault;
  QLabel* picLabel_[3] = {};
  QLabel* infoLabel_[2] = {};
};

class TSaveImagingDialog : public TOpenImagingDialog {
 public:
  TSaveImagingDialog();
  ~TSaveImagingDialog() override;

  TIESaveDlgOpt ExOptions = sdShowPreview | sdShowAdvanced;

  // Raises EInOutError when no component is attached; false without showing
  // anything when the attached multi-image component has no images.
  bool Execute() override;

  platform::TObject* AttachedImagingIO() const { return attached_; }
  // Takes a TImagingIO, TImagingMIO, TImagingMView or TImagingView; anything else, and
  // null, leaves the attached component as it is. The caller keeps it alive
  // while attached.
  void SetAttachedImagingIO(platform::TObject* io);
  // Told that Component is going away: detaches it when it is the attached one.
  void Notification(platform::TObject* component);

  // The registry's dialog pages and file type of the name being typed (or
  // DefaultExt, or the chosen filter's extension).
  void CurrentFormatPages(uint16_t& pages, int& fileType) const;
  // Gives the attached component the chosen file type and enables Advanced
  // for formats that have saving choices.
  void SyncFileType();
  // Gives the typed name the extension of the newly chosen filter.
  void SyncNameExtension();
  // Opens the chosen format's saving choices.
  void AdvancedClick();
  QPushButton* AdvancedButton() const { return advancedButton_; }

 protected:
  void DoTypeChange() override;
  void DoShow() override;
  // The picture being saved, while the name chosen is no picture to show.
  void ShowNoFile() override;

 private:
  TIOParamsVals* AttachedParams() const;
  // The picture of a single-picture component attached; null for none.
  TIEBitmap* AttachedPicture() const;
  // The multi-image component attached, or the one of the attached thumbnail view.
  TImagingMIO* AttachedMIO() const;
  bool CanShowAdvanced(uint16_t pages) const;
  void RunAdvanced(uint16_t pages, int fileType);
  platform::TObject* attached_ = nullptr;
  std::unique_ptr<TIOParamsVals> backup_;
};

}  // namespace imaging
