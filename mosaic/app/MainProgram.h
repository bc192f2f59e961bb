// The main window TForm1: it owns the controls (the Designer form
// MainForm.ui), the settings key, the data folders, the long-lived working
// bitmaps and shape tables, and runs the start-up road in FormCreate.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mosaic/app/MainProgram_Commands.h"
#include "mosaic/engine/Circulars.h"
#include "mosaic/engine/LibraryMgt.h"
#include "mosaic/engine/MainProgram_Lists.h"
#include "mosaic/engine/Projects.h"
#include "mosaic/engine/RenderReport.h"
#include "platform/Controls.h"
#include "platform/Forms.h"

#include <QPalette>
#include <QPointer>
#include <QString>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRect;

namespace Ui {
class MainForm;
}
namespace bm32 {
class TBitmap32;
class TImage32;
class TRotLayer;
}  // namespace bm32
namespace imaging {
class TImagingView;
class TSaveImagingDialog;
}  // namespace imaging
namespace platform {
class TBitmap;
class TRegistry;
class TTimer;
}  // namespace platform
namespace skinning {
class TSkinData;
class TSkinStore;
}  // namespace skinning
namespace webupdate {
class TWebUpdate;
}

namespace mosaic {

struct TBuildInput;
struct TBuildResult;
struct TBuildCallbacks;
struct TBuiltMosaic;
struct TPositionInput;
struct TPrepValues;
struct TCompositor;
struct TPainter;
struct TPaintSettings;
struct TPlaceOptions;
struct TShapeSettings;
struct TSourceViews;
// The shape tables of Engine_Compose.h, indexed size x 16 + angle.
using TShapeTable = std::array<std::unique_ptr<bm32::TBitmap32>, 256>;

// The settings key under HKEY_CURRENT_USER; the program is installed when it exists.
constexpr const char* SettingsKey = "Software\\Varnex\\QuiltorPro8";
constexpr const char* NotInstalledMessage =
    "Fatal error: the application is not properly installed.\r\n"
    "Quiltor Pro will now exit. Please reinstall the software.";
// The skin menu's last item: no skin.
constexpr int SkinOff = 4;

// How often the progress window tells that a source's read goes on while
// its reader tells nothing (the tests shorten it).
extern int SourceReadBeatMs;
// The clock whose seconds that window counts (the tests drive their own).
extern std::function<std::chrono::steady_clock::time_point()> SourceReadClock;

class TForm1 : public platform::TForm {
 public:
  TForm1();
  ~TForm1() override;

  // The start-up road; runs from Application.CreateForm.
  void FormCreate(platform::TObject* sender);
  // False (after the message) when the settings key is missing.
  bool CheckInstallation();
  void FormActivate(platform::TObject* sender);
  void InitiateBitmapArrays();
  // The window no larger than the screen's free area, centred in it, so
  // that its status bar stays in view on small screens.
  void FitToScreen();
  void FitInto(const QRect& area);
  // The overlay layers of the picture controls.
  void CreateLayers();
  void ReadLanguageFile();

  // The status panel: one blank and the text, green while Busy (a green
  // that stands out from the panel's ground), else in the panel's own text
  // colour.
  void SetStatus(const std::string& text, bool busy);
  // The status bar's fields keep their room whatever they are told: the
  // first takes what the others leave, and a text longer than its field
  // ends in an ellipsis there and is whole in the field's tooltip.
  void FitStatusPanels();
  // The insert-mode panel in the panel's text colour while the paintbrush is
  // on, greyed (towards the panel's ground) while it is off.
  void ColorInsPanel();
  void Timer1Timer(platform::TObject* sender);
  // The fast tick while a mosaic is built.
  void SetBuildTimer(bool building);

  // -- menu commands and option-page handlers (MainProgram_Commands.cpp)
  void ConnectCommands();
  // Ins (key 45) switches the paintbrush between insert and overwrite.
  void EscapePressed(int key);
  void ExitClick();
  // The program quits: the long operation under way, the update's check or
  // download too, is cancelled.
  void CancelRunningWork();
  void NewSource();
  // Sender: "Save mosaic" or "Save paintbrush".
  void SaveResult(QAction* sender);
  // Save mosaic and Print mosaic, with their shortcuts, offered as what the
  // viewer shows allows.
  void EnableResultCommands();
  // The menu has toggled the item's mark; the pages follow and are stored.
  void ChangeWinView(QAction* sender);
  void SelectSkin(int index);
  void ShowWebUpdate();
  void AfterGetInfo();
  // False (the offer declined) when the page names no file to download.
  bool UpdateAvailable();
  void StartDownload();
  void Download(int64_t total, int64_t downloaded);
  void BeforeDownload(const std::string& fileName);
  void AfterDownload(const std::string& fileName);
  void WebUpdateFailed();
  // The update window's two lines, the lower one (or the upper) in the
  // status bar too while a check or a download runs.
  void ShowUpdateStep(const std::string& upper, const std::string& lower);
  // Hands an address (a page or a mail link) to the desktop; when nothing
  // opens it, a box names the address to open by hand (Shown, when given:
  // a mail link's e-mail address rather than the link) and false returns.
  bool OpenAddress(const std::string& address, const std::string& shown = {});
  void ShowHelp();
  void VisitTheWebsite();
  void SendAnEmail();
  // Asks on the main window's activations until the user agrees once: not
  // while a long operation or the start-up picture's load is to end (the
  // question waits for it, FeedbackDue), and after a question declined not
  // again until another window of the program has had the focus, so that
  // the activation the dismissal itself gives back does not ask again.
  void FeedbackToVarnex();
  bool FeedbackDue = false, FeedbackDeclined = false;
  // The question that waited, once nothing holds it up any more.
  void AskFeedbackIfDue();
  void ShowAboutUs();
  void TxtComboChange();
  void TxtBarChange(platform::TObject* sender);
  void CreateColorGlyph(QPushButton* sender);
  void SetBackgroundColor();
  void ChangePageControl();
  void LoadSourceMask();
  std::unique_ptr<webupdate::TWebUpdate> WebUpdate;
  // A check or download of the web update is under way.
  bool WebUpdateRunning = false;
  // The offer taken: the download fetches the page again and downloads.
  bool UpdateDownloading = false;
  TCommandDialogs Dialogs;
  // The picture save dialog, made at the first save.
  std::unique_ptr<imaging::TSaveImagingDialog> SaveImagingDlg;
  // The colour dialog's current colour ($BBGGRR), kept between its uses.
  int DialogColor = 0xFFFFFF;
  int TextureIndex = 1;
  std::string TextureName;

  // Controls by name (the names of MainForm.ui).
  Ui::MainForm& UI() { return *ui_; }
  QMainWindow* MainWindow() const { return window_; }

  // -- settings and folders (each folder ends with "/")
  std::unique_ptr<platform::TRegistry> SettingsRegistry;
  std::string ExeFolder, DataRoot, LibrariesFolder, SourcesFolder, MasksFolder, TexturesFolder,
      ProjectsFolder, LanguagesFolder;
  std::string CaptionPrefix;
  int StartCount = 0;
  bool FeedbackGiven = false;
  int SkinIndex = SkinOff;

  // -- start-up values
  int GridSize = 3;
  int CurrentProject = 1;
  float SelScaleX = 1, SelScaleY = 1;
  float CellAspect = 1;
  bool InsertMode = true;
  int BackColor = 0xFFFFFF, GridColor = 0xFFFFFF;
  bool MosaicBuilt = false;
  bool GaugeBarChanging = false;
  bool RestoringSnapshot = false;
  bool PaintbrushActive = false;
  bool InstallationOk = false;
  int BasicPanelWidth = 0;

  // -- working bitmaps, alive for the whole run
  std::unique_ptr<platform::TBitmap> SourceBitmap;
  std::unique_ptr<bm32::TBitmap32> LoadedSource32, CellColorBitmap32, MosaicCanvas, WorkSource32,
      PatternCanvas, SourceMask32, SourceAlpha32;
  std::unique_ptr<platform::TBitmap> PreProcessBitmap, PostProcessBitmap, SingleCellBitmap,
      CropViewBitmap, TextureBitmap;
  // The pictures of tile compositing live in the compositor; the names
  // below point into it.
  std::unique_ptr<TCompositor> Compositor;
  bm32::TBitmap32 *PlaceWork32 = nullptr, *CurrentTile32 = nullptr, *MaskPicture32 = nullptr,
                  *OverlayPicture32 = nullptr, *ShadowPicture32 = nullptr;
  TShapeTable &MaskShapes, &OverlayShapes, &ShadowShapes;

  // -- overlay layers, owned by their controls
  bm32::TRotLayer *SourceOverlayA = nullptr, *SourceOverlayB = nullptr, *PostMosaicLayer = nullptr,
                  *PostColorLayer = nullptr, *PostSourceLayer = nullptr, *LibraryOverlay = nullptr;

  // The crop view: the picture model shown in the form's "ImgEnCrop" frame.
  std::unique_ptr<imaging::TImagingView> ImgEnCrop;

  std::unique_ptr<skinning::TSkinStore> SkinStore1;
  std::unique_ptr<skinning::TSkinData> SkinData1;
  std::unique_ptr<platform::TTimer> Timer1;

  // -- tile library, option bars, grid and source (MainProgram_Engine.cpp)
  // Switches to library Index of the library list; false, with the library
  // in force kept, when the list is empty or the analysis was cancelled.
  bool LibraryChange(int index);
  void PlotLibraryColors();
  // The colour plots' look (the skin's, or the light default).
  TPlotLook PlotLook;
  void QualityChange(platform::TObject* sender);
  void SizeChange(platform::TObject* sender);
  void ShapeBarChange(platform::TObject* sender);
  void PaperBoxChange();
  void MaskSizeBarChange(platform::TObject* sender);
  void MosaSizeChange();
  // The pieces of a source of Width x Height.
  void MosaSizeChange(int width, int height);
  // Labels only; the levels are read by ReadShadeGauges.
  void AngBarChange();
  void QualityBarChange();
  void ReadShadeGauges();
  void ConnectEngineHandlers();
  // Loads recent source Index, every step under the progress window, its
  // bar moving and its Cancel heard to the end; false when the picture
  // cannot be read, is refused or its load is cancelled. The previous
  // pictures are kept then, unless the memory could not hold them beside
  // the new ones: a working copy that had to go is made again under a
  // progress window of its own; a Cancel once the loaded picture is gone
  // leaves no source (ShowNoSource), which a box says.
  bool SourceChange(int index);
  // How a source load ended.
  enum class TSourceLoad { Loaded, Damaged, Unreadable, Refused, Cancelled };
  // Reads FileName into Picture (32-bit, with the picture's alpha) under
  // the progress window, whose Cancel stops it, the windows kept painted;
  // a picture the machine's memory cannot hold is refused, with a box that
  // says why, before it is decoded. MakeRoom, when given, is told the
  // picture's size once its header is accepted, before its memory is taken.
  TSourceLoad LoadSourcePicture(const std::string& fileName, bm32::TBitmap32& picture,
                                const std::function<void(int width, int height)>& makeRoom = {});
  // Of the last load that ended Damaged: what the reader left out beside
  // pixels it read whole, in words; empty when the pixels were cut.
  std::string SourceLeftOut;
  // Why the last load that ended Unreadable could not read its picture.
  std::string SourceReadFailure;
  // Called in a handler of what a change of source to FileName raised:
  // raises it again, an out-of-memory in the user's words (and, as a
  // picture refused for its size, not loaded again at the next start).
  [[noreturn]] void RethrowSourceFailure(const std::string& fileName);
  // The steps of a change of source, in their order. Each has its line
  // under the progress window's bar, which runs from empty to full in it;
  // Showing, the last, takes the picture over without running the events.
  enum class TSourceStep { Reading, Converting, Views, WorkingCopy, Showing };
  // Called as each step begins, before its line and bar are shown (the
  // tests press Cancel in a given step, the source-load benchmark times the
  // steps).
  std::function<void(TSourceStep step)> OnSourceStep;
  // The progress window's line of Step, its bar at 0 of Max, the hook told.
  void BeginSourceStep(TSourceStep step, int max);
  // True while a source changes (its load and what follows run the events).
  bool SourceBusy = false;
  // True while a source changes: the working copy is not cropped then, as
  // it may be away to make room for the new picture, until the new one's
  // copy is made or the previous one made again.
  bool WorkSourceAway = false;
  // The program without a source picture: no pictures in the views, no
  // crop, no mosaic and no figures of one, the window titled by the
  // program's name alone.
  void ShowNoSource();
  // The grid, the piece count, the zoom and the cell colours of the working
  // source. For a build (ForBuild) they are those of BuildCrop, and the
  // working source is first made what the build reads
  // (ReduceWorkSourceForBuild); false when that was cancelled, with the
  // working source as it was. CellSource, when given, is a reduced copy of
  // the working source the cell colours are taken from instead.
  bool UpdateSourceData(bool forBuild = false, const bm32::TBitmap32* cellSource = nullptr);
  // The working source for the build, made from BuildCrop of the picture as
  // loaded a band of rows at a time under the progress window, the events
  // running and its Cancel heard (false, with the working source as it
  // was). A crop several times larger than the mosaic is averaged over
  // squares (BuildSourceReduction) into the working source, which the build
  // reads instead; the whole working source is made again when the build
  // ends (RestoreOriginalValues). Source pieces are cut at the picture's
  // own pixels: such a build keeps the whole crop, pre-processed in place
  // and not stretched to whole cells as the averaged copy is, in
  // PieceSource32. A crop other than the crop view's (Apply's) is copied in
  // bands.
  bool ReduceWorkSourceForBuild();
  // The working source is not the crop view's crop as loaded (it is the
  // build's averaged copy, or Apply's crop, or it waits as the pieces' crop,
  // or the build trims and pre-processes it): it is made again however the
  // build ends.
  bool WorkSourceReduced = false;
  // The part of the picture as loaded that a build reads: the crop view's
  // crop, or the crop of the build that Apply repeats.
  platform::TRect BuildCrop;
  // Beside an averaged working source, the whole crop the source pieces
  // are cut from, pre-processed; empty otherwise.
  std::unique_ptr<bm32::TBitmap32> PieceSource32;
  // The cell colours of the working source, or of From (a reduced copy).
  void ComputeCellColors(const bm32::TBitmap32* from = nullptr);
  void GenerateGrid();
  // The grid's pitch, shift and jitter as the controls give them.
  TPositionInput ReadPositionInput() const;

  // -- blending, texture, pre- and post-processing (MainProgram_Process.cpp)
  // The source blended over Canvas at Level (the weight the mosaic keeps),
  // blurred with "Blur"; with "Use a single cell" the canvas's contrast
  // follows the post-process contrast bar.
  // False when the progress window's Cancel stopped it, the canvas partly
  // blended.
  bool BlendWithSource(bm32::TBitmap32& canvas, int level);
  // TextureBitmap laid over Canvas (transparency 0..100, size 5..20); false
  // when nothing was laid (transparency 100, or no texture picture).
  bool ApplyTexture(bm32::TBitmap32& canvas, int transparency, int size);
  // The cell colours with the pre-process bars applied.
  void PreviewCellColors(bm32::TBitmap32& bitmap);
  void PlotSourceColors(bm32::TImage32* image);
  // During a build: WorkSource32 adjusted by the pre-process bars, its
  // alpha kept aside in SourceAlpha32; Progress (rows done) as for
  // PreProcessPicture.
  bool PreProcess(const std::function<bool(int rowsDone)>& progress = {});
  // The pre-process bars.
  TPrepValues ReadPrepValues() const;
  // What the post-process page shows of a build: its mosaic and its
  // colours (when MosaicCanvas holds one) and its pre-processed source, made
  // at the end of the build from MosaicCanvas and WorkSource32 while the
  // page still shows the last one; and the copy the pre-processing took.
  struct TPostPreviews {
    bm32::TBitmap32 Mosaic, Colors, Source;
    platform::TRect Place;
    std::unique_ptr<platform::TBitmap> PreProcessed;
  };
  void MakePostPreviews(TPostPreviews& previews);
  // The page takes them (their pixels move there), with the build's crop.
  void ShowPostPreviews(TPostPreviews& previews);
  void ApplyPostProcessing();
  void PreProcessChange(platform::TObject* sender);
  void PreProcessMouseUp();
  void PostProcessChange(platform::TObject* sender);
  void ResetPrep();
  void ResetPost();
  // The picture of "Use a single cell", and its automatic settings.
  void CreateSingleCell();
  // The grid lines over the crop view (rectangular kind).
  void DrawGridPreview();
  void ConnectProcessHandlers();

  // -- result viewer, crop view and shape preview (MainProgram_Viewer.cpp)
  // The settings of the source preview, the viewer and the crop view.
  void PrepareViewerControls();
  void ConnectViewerHandlers();
  // The result viewer fits what it shows: a mosaic at its own size, the
  // source at the size of the mosaic canvas the grid gives; the zoom bar
  // follows.
  void SetZoomBar();
  // The fit of the picture the last SetZoomBar fitted, in the viewer's
  // present size.
  void FitViewer();
  // Sender: the zoom bar or one of the three zoom buttons.
  void Viewer32Zoom(QObject* sender);
  void ShowZoom();
  void Viewer32MouseDown(platform::TMouseButton button, platform::TShiftState shift, int x, int y);
  void Viewer32MouseMove(platform::TShiftState shift, int x, int y);
  void Viewer32MouseUp(platform::TMouseButton button, platform::TShiftState shift, int x, int y);
  void UpdateLocator();
  // Views := the pictures a new source Picture is shown by (TSourceViews),
  // made by one pass over it that Progress follows (the percent done; false
  // stops it and returns false). Nothing shown changes.
  bool MakeSourceViews(const bm32::TBitmap32& picture, TSourceViews& views,
                       const std::function<bool(int percent)>& progress);
  // The crop view, the source preview and the viewer take the pictures of
  // Views (their pixels move there), made of LoadedSource32.
  void ShowSourceViews(TSourceViews& views);
  // A crop view grown past its picture gets a finer one.
  void RefitCropView();
  void ImgEnCropMouseMove();
  void ImgEnCropMouseUp();
  // The selection as fractions of the picture, and its size in the panel.
  void ShowSelectionSize();
  // The position panel as it stands with no cell inspected: the size of the
  // crop view's selection, or that there is none.
  void ShowCropPosition();
  // The crop view's selection becomes the working source and the crop frame.
  // WorkHoldsCrop: the working source holds the crop of CropRect already,
  // and is copied again only when the selection gives another one.
  void CropSelection(bool workHoldsCrop = false);
  // The working source made again from the loaded one and the crop in force;
  // with RunEvents the events run between bands of rows.
  void RestoreWorkSource(bool runEvents = false);
  // The same under a progress window of its own, its bar following the
  // copy: what a source change that did not come to its end still does
  // after its Cancel. The window's Cancel is greyed, as the copy is the
  // state the user goes back to.
  void RemakeWorkSourceShown();
  // The crop frame over the source preview.
  void DrawCropFrame();
  // The source preview's box takes its picture's shape.
  void FitSourcePreviewBox();
  // SourceBitmap fitted into Width x Height, keeping its aspect.
  void ResizeOrig(int width, int height);
  // SourceBitmap := LoadedSource32 fitted into Width x Height (24-bit).
  void FitSourceBitmap(int width, int height);
  // Fitted := a picture of Width x Height pixels fitted into Box Width x
  // Height, made from Picture (that picture, or a copy of it reduced by
  // square averaging), alpha kept.
  void FitSourcePicture(const bm32::TBitmap32& picture, int width, int height, int boxWidth,
                        int boxHeight, bm32::TBitmap32& fitted);
  // The result viewer shows Picture averaged over squares of Reduction
  // pixels, drawn that much larger (1: the picture itself); Progress, when
  // given, is called between bands of that averaging.
  void ShowInViewer(const bm32::TBitmap32& picture, int reduction = 1,
                    const std::function<bool(int rowsDone)>& progress = {});
  // The result viewer shows Picture, whose pixels move there at no cost.
  void TakeIntoViewer(bm32::TBitmap32& picture);
  // The side of the squares the viewer's picture is averaged over; its
  // scale is the zoom times this.
  int ViewerReduction = 1;
  // The most pixels the source preview and the result viewer hold of a
  // source: a larger one is shown averaged over squares, the viewer drawing
  // it larger by as much, so that it looks as the whole picture would.
  int64_t PreviewSourcePixels = int64_t{1} << 20;
  int64_t ViewerSourcePixels = int64_t{16} << 20;
  void DrawShapePreview();
  void ShapeImgMouseDown();
  void ShapeImgMouseMove(int x, int y);
  void ShapeImgMouseUp();
  float FitScale = 1;
  // The size FitViewer fits (set by SetZoomBar), and whether the viewer
  // shows a mosaic canvas rather than the source: the settings moved since
  // give the grid another canvas, which is not the one shown. A source is
  // fitted as that canvas, unless it would not show whole so: FitPicture,
  // its own size, is fitted then.
  platform::TPoint FitCanvas, FitPicture;
  bool ViewerShowsCanvas = false;
  bool ViewDragging = false;
  platform::TPoint DragPoint;
  bool ShapeDragging = false;
  // The crop of LoadedSource32, and the copy the last pre-processing took.
  platform::TRect CropRect, PrepCropRect;

  // -- start-up lists (the name lists, their menus and the page visibility)
  void BuildStartupLists();
  // WinView and the recent sources from the settings, the latter into File >
  // Open.
  void LoadWinViewAndRecentSources();
  // The library list (the texture list read first) into Library > Load.
  void BuildLibraryMenu();
  // The language files into Tools > Language.
  void BuildLanguageMenu();
  // The projects list and menu read from the projects folder; Current (a
  // file name) becomes the checked project when it is listed.
  void BuildProjectMenu(const std::string& current = {});
  void ApplyWinView();
  void StoreWinView();
  void ChangeLanguage(int index);
  // Every label and panel that shows a value, written again in the language
  // in force (MainProgram_Language.cpp).
  void RefreshLiveTexts();
  // Label17: the last build's library coverage.
  void ShowLibraryCoverage();
  // No mosaic is shown: the coverage and the build time give no figure.
  void ClearMosaicFigures();
  // Percent of the library loaded by the last build; below 0 before one.
  double LibraryCoverage = -1;
  // The last build's time as RenderLbl shows it; below 0 when it shows none.
  int64_t RenderMilliseconds = -1;
  void OpenNewSource();
  // File > Open: one item per recent source, the current one checked.
  void ShowRecentSources();
  // The recent source a start begins with (StartSourceIndex), loaded once
  // the window shows (at once when it shows already).
  void LoadStartupSource();
  // The start's picture is still to be read (cleared as its load begins).
  bool StartupSourcePending = false;
  // The open-picture dialog of File > New, the source mask and the
  // paintbrush's background; the chosen path or empty.
  std::string AskPictureName();
  std::string LastPictureFolder;
  std::string LastDownloadFolder;  // where the last installer was saved
  // A source whose load was cancelled or refused stays listed, in this run
  // and the next, but the next start does not begin with it; one that loads
  // later is begun with again.
  void KeepSourceForNextStart(const std::string& path, bool keep);
  // The recent sources stored, with those a start does not begin with.
  void StoreKeptRecentSources();
  std::vector<std::string> SourcesNotKept;
  TNameList RecentSources, LibraryList, MaskList, TextureList, ProjectList, LanguageList;
  int CurrentLibrary = 1;
  bool LibraryReloadPending = false;
  // True while a library is analysed: its loop pumps messages.
  bool LibraryBusy = false;
  std::string WinView;

  // -- settings snapshot and projects (MainProgram_Projects.cpp)
  // The option controls and the engine values they gave, as a snapshot.
  TSettingsSnapshot CaptureSettings() const;
  // Takes the snapshot of a build's start into SettingsSnapshot.
  void SaveSettingsSnapshot();
  // Puts Snapshot into the controls and reruns the handlers that derive the
  // engine values from them; the mosaic is not rebuilt.
  void RestoreSettingsSnapshot(const TSettingsSnapshot& snapshot);
  // Mode 0 saves through the save dialog, 1 opens the current project of the
  // projects menu, 2 opens the default project. A missing file is passed
  // over; a file that is no project shows why and changes nothing.
  void LoadOrSaveProject(int mode);
  // The Projects menu: ProjectSaveItem, ProjectDefaultItem, or a project's
  // index (1-based) in the projects list, which becomes the current project.
  static constexpr int ProjectSaveItem = 0, ProjectDefaultItem = -1;
  void ProjectOpenOrSave(int item);
  // Saves the controls as the project file Chosen (".qzt" appended unless it
  // ends so) and lists it in the projects menu when it lies in the projects
  // folder. Raises when the file cannot be written.
  void SaveProjectAs(const std::string& chosen);
  // False, after the message, when the file is no project file.
  bool OpenProjectFile(const std::string& fileName);
  void ConnectProjectHandlers();

  // -- render report and run log (MainProgram_Report.cpp)
  // Appends the report of the build that started at StartTime; Blended and
  // Textured say whether the source was blended into the mosaic and a
  // texture laid over it. SegmentsPlaced is the pattern builds' count.
  void WriteRenderReport(TBuildClock::time_point startTime, bool blended, bool textured,
                         int segmentsPlaced = 0);
  // Appends "Label: 1.23 sec" with the seconds since StartTime.
  void DumpElapsedTime(const std::string& label, TBuildClock::time_point startTime);
  // Writes the run log into the sources folder; false, after the message,
  // when it cannot be written.
  bool SaveRunLog();
  // Lines added here appear in the memo Dump as well.
  TRunLog RunLog;
  QPlainTextEdit* Dump = nullptr;

  // -- tile library creation (MainProgram_LibraryCreate.cpp)
  void ConnectLibraryCreateHandlers();
  // Library > New docks the library page into the plain window; Exit
  // (FromExitButton) docks it back into its tab.
  void ShowNewLibraryForm(bool fromExitButton = false);
  // The folder tree's selection.
  void LibraryFolderChange(const std::string& folder);
  void ScanLibraryFolder();
  // One scan of LibraryFolder, and the state every scan leaves behind.
  void ScanLibraryFolderOnce();
  void EndFolderScan();
  void ToggleFolderAnalysis();
  void ResetFolderAnalysis();
  void AskLibraryName();
  void AddNewLibrary();
  void AddResizedLibrary();
  // False, with nothing written, when the library cannot be added.
  bool RegisterNewLibrary();
  // False when stopped or when a copy cannot be written.
  bool ResizeLibraryPictures(const std::string& folder);
  // The folder chooser for the resized copies, whose OK goes on with
  // AddResizedLibrary.
  void AskResizeFolder();
  void ChangeLibSize();
  std::string LibraryFolder;  // the folder shown by the folder tree
  std::string LastScannedFolder;
  // The pictures of the last scan (ListBox2 shows them): UTF-8 paths as
  // found on disk.
  std::vector<std::string> LibraryPictures;
  int FolderPictureCount = 0;
  bool FolderScanBusy = false, FolderAnalysisOn = false, FolderAnalysisStop = false;
  // "Analyze folder" was pressed while it read "Stop analysis".
  bool AnalysisPressedToStop = false;
  std::string NewLibraryName;
  int LibraryResizeWidth = 96, LibraryResizeHeight = 96;
  bool LibraryPageUndocked = false;

  // -- tile compositing (MainProgram_Compose.cpp)
  // The compositing options of the controls.
  TPlaceOptions ReadPlaceOptions() const;
  TShapeSettings ReadShapeSettings() const;
  // Composes CurrentTile32 at the cell whose top-left corner, margins
  // included, is (X, Y) on Canvas, in the cell's colour.
  void PlaceTile(bm32::TBitmap32& canvas, int x, int y, int cell, int position);
  // Loads the chosen mask into the mask and overlay pictures at the cell
  // size; a mask that cannot be read leaves the previous one in force.
  void MaskChange(platform::TObject* sender);
  int CurrentMask = 0;
  bool OverlayMask = false;
  bool FlatTiles = false;

  // -- cell inspection, substitution and the paintbrush (MainProgram_EditTile.cpp)
  void ConnectEditTileHandlers();
  // Built := what the build of In gave, with the options it ran with, but
  // for the working source, which the caller gives it.
  void KeepBuiltMosaic(TBuiltMosaic& built, const TBuildInput& in, const TBuildResult& result);
  // Shift over the result: the cell under (X, Y) framed, its tile and its
  // substitutes shown.
  void ShowCellUnderMouse(int x, int y);
  // The cell under (X, Y) of the result view becomes the selected one and is
  // framed; false when the point lies on none.
  bool LocateCellInView(int x, int y);
  void DrawSubstitutesStrip();
  // Shift over the strip: the substitute under (X, Y) shown as "New".
  void PreviewSubstitute(int x, int y);
  // The cell frame at the size of the built cells, hidden.
  void CreateEditPosImage();
  void HideEditPosImage();
  // No cell inspected: the frame hidden, the tiles and the substitutes strip
  // of the last one cleared, the position panel the crop view's again.
  void ClearCellInspection();
  // "Change selected" and "Change all" have a substitute to put in: one
  // previewed for the cell framed in the rectangular mosaic shown.
  bool CanSubstitute() const;
  // "Change selected" (SelectedOnly) and "Change all" of the result's menu.
  void SubstituteCell(bool selectedOnly);
  void SubstituteCells(bool selectedOnly);
  void PaintBoxClick();
  // The page's mask, overlay and shadow boxes.
  void MaskPaintBoxClick();
  void SetPainter();
  void ResetPainter(bool uncheckActivate);
  void SelectBrush(bool eraser);
  void Painter32MouseDown(platform::TMouseButton button, int x, int y);
  void Painter32MouseMove(int x, int y);
  void Painter32MouseUp();
  void LoadPainterPicture();
  void EraserBarChange();
  // The page's boxes with the current colour, blend and shadow levels.
  TPaintSettings ReadPaintSettings() const;
  int SelectedCell = 0, SelectedColumn = 0, SelectedRow = 0;
  // The cell whose tile and substitutes are on display, and the rank of the
  // substitute last previewed for it (0: none yet).
  int ShownCell = 0, SelectedSubstitute = 0;
  bool CellLocateBusy = false;
  QWidget* EditPosImg = nullptr;
  QMenu* PopupEdit = nullptr;
  // The status bar's text and colours while the result's menu shows its
  // hint in their place.
  std::optional<std::pair<QString, QPalette>> StatusBeforeMenu;
  bool EraserOn = false, Painting = false;
  platform::TPoint PaintPoint;
  std::unique_ptr<TPainter> Painter;
  // The substitutes of the cell on display, as DrawSubstitutesStrip made them.
  std::unique_ptr<bm32::TBitmap32> SubstitutesStrip;
  int StripMinimumHeight = 0;

  // -- printing (MainProgram_Print.cpp)
  // File > Print mosaic: after a build, the print-options window with the
  // result.
  void PrintMosaic();
  void ConnectPrintHandlers();
  // The result as the print window shows and prints it.
  std::unique_ptr<bm32::TBitmap32> PrintedResult;

  // -- the rectangular build (MainProgram_Build.cpp)
  // The Start button; true when the build came to its end.
  bool CreateMosaic(platform::TObject* sender);
  // False when it was refused or cancelled (its library's reload too), with
  // nothing built: what the viewer shows and its figures stay as they were.
  bool BuildMosaic();
  // The library in force again after a source-piece build; false when it was
  // refused or its analysis cancelled.
  bool ReloadLibraryForBuild();
  // Source-piece mode: the pieces of the source become the library.
  void CreateMosatiles();
  // What the builds tell the progress window, and how they hear its Cancel.
  TBuildCallbacks BuildCallbacks();
  // A build cancelled: its canvas freed, the progress window closed, the
  // status idle, the working source whole again.
  void EndCancelledBuild(bm32::TBitmap32& canvas);
  // A build taken over: the viewer takes Canvas (its pixels move there) at
  // the zoom that fits it, the coverage of its Loads and its previews.
  void ShowBuiltCanvas(bm32::TBitmap32& canvas, int loads, TPostPreviews& previews);
  // The progress window closed, the status idle and the run log saved.
  void EndShownBuild();
  // "Measuring the cells": the working source trimmed to whole cells and
  // pre-processed (and drawn over the background colour when Opaque), the
  // source pieces cut, the cell colours measured; false when the progress
  // window's Cancel stopped it.
  bool MeasureCells(bool opaque);
  // The builds' tile reader: the library's picture, or in source-piece mode
  // the piece of the working source; safe on several threads at once.
  std::function<void(int tile, int minWidth, int minHeight, bm32::TBitmap32& picture)> TileLoader();
  // Told of each library picture a build reads, the least size asked and
  // the size read, on the thread that read it (tests count them).
  std::function<void(int tile, int minWidth, int minHeight, int width, int height)> OnTileRead;
  // After a build: the source's size and picture as loaded.
  // Shown: the working source is made again under a progress window.
  void RestoreOriginalValues(bool shown = false);
  // The crop view's crop of the picture as loaded, copied into Target under
  // the build's window with its Cancel heard (false when it was pressed):
  // a large crop takes seconds, which must not pass after the window has
  // gone, in a window greyed with nothing shown.
  bool CopyWorkSourceUnderBuild(bm32::TBitmap32& target);
  // The end of a build whose working source is the crop as loaded again.
  void WorkSourceAsLoaded();
  void ConnectBuildHandlers();
  bool StartBusy = false;
  // False, after saying why, when the library has no tile a build could
  // place (source pieces need none).
  bool TilesReadyForBuild();
  // The viewer shows a finished mosaic (not the source, not a cancelled
  // build): only then is there a result to save.
  bool ResultShown = false;
  // False, after saying that Start needs one, when no source picture is
  // loaded (none was left to load, or its load failed). A working source
  // that a build short of memory could not make again is made now; false,
  // after saying that memory ran out, when it still cannot be.
  bool SourceReadyForBuild();
  // The working source made again from the loaded picture when a build that
  // ran out of memory left it empty; false when there is still no room.
  bool RemakeWorkSource();
  // What a build that ran out of memory raises, once the build has ended:
  // it says so in the user's words, and the working source is made again
  // when there is room.
  platform::EOutOfMemory BuildOutOfMemory();
  // Runs Build, Start's or Apply's build, once the source is ready for it
  // (SourceReadyForBuild), busy meanwhile; false when the source was not
  // ready or Build was refused (returned false). A build that runs out of
  // memory raises BuildOutOfMemory.
  bool RunBuild(const std::function<bool()>& build);
  // A long operation runs the events: a build, a source or a library being
  // read, a folder of pictures measured, the web update's check or
  // download.
  bool LongOperationRunning() const {
    return StartBusy || SourceBusy || LibraryBusy || FolderScanBusy || WebUpdateRunning;
  }
  // A build cancelled while its source was prepared: nothing was built, the
  // grid is the crop view's again, and the result shown stays, still to be
  // saved.
  void EndUnpreparedBuild();

  // -- pattern mosaics (MainProgram_Patterns.cpp)
  void ConnectPatternHandlers();
  // The four pattern bars; Sender is the bar moved (null for none).
  void GaugeBarChange(platform::TObject* sender);
  // The kind buttons, the preview box and its transparency bar.
  void PatternChange(QObject* sender);
  void UpdatePatternLabels();
  // Puts the values of the hexagons' or of the rings' set on the pattern
  // bars, keeping those of the other set.
  void SwapPatternBars(bool hexagons);
  // Amount or Cell size moved (Sender): under hexagons the pattern bar it
  // feeds takes its value.
  void FollowRectangularBar(platform::TObject* sender);
  // Under hexagons the pattern bars that feed Amount and Cell size take
  // those bars' ranges (the paper changes them).
  void FollowRectangularRanges();
  // A click in the crop view sets the pattern's centre.
  void ImgEnCropMouseDown(int x, int y);
  // A new source: the centre goes back to the middle, the preview follows.
  void PatternSourceChanged();
  // The grid or the pattern of the selected kind over the crop view's
  // picture (a new hexagon lattice for it), as the page's controls say.
  void ShowPatternPreview();
  // The preview layer of the crop view, shown and as transparent as the
  // pattern page says.
  void ShowPatternLayer();
  // Kind 1 circle, 2 spiral, 3 hexagons. False, as BuildMosaic's, when it
  // was refused or cancelled.
  bool BuildPatternMosaic(int kind);
  // The selected pattern kind (TPatternKind), 0 for the rectangular grid.
  int SelectedPattern() const;
  TPatternBars ReadPatternBars() const;
  // The pattern of the page's controls, without its frame.
  TPattern PatternOf(TPatternKind kind) const;
  double PatternCentreFX = 0.5, PatternCentreFY = 0.5;
  // The last pattern bar moved was the angle bar.
  bool AngleBarLast = false;
  // Made by the hexagon preview and used by the next hexagon build.
  THexagonLattice PatternLattice;
  // The pattern bars mean other things for the hexagons than for the rings
  // (which the rectangular grid's page shows too), with other ranges: the
  // values the set not on the bars had when it was left, so that changing
  // kinds brings them back. The hexagons' columns and cell size are the
  // rectangular grid's and are read from its bars instead.
  bool PatternBarsHoldHexagons = false;
  TPatternBars RingBars;
  std::optional<TPatternBars> HexagonBars;
  int SegmentsPlaced = 0;
  // The viewer shows a finished pattern mosaic (which MosaicBuilt, the
  // rectangular grid's flag, does not tell).
  bool PatternBuilt = false;

 private:
  void CreateRunLogMemo();
  void ApplySnapshotColors(const TSettingsSnapshot& snapshot);
  void CreateWorkingBitmaps();
  void SetFolders();
  void ApplySkin(int index);
  // What the program draws itself follows the skin in force: the views'
  // ground and the colour plots take the skin's face, and the status texts
  // its text colours (or the unskinned look without a skin).
  void ApplySkinColors();
  QLabel* Panel(const char* name) const;

  std::unique_ptr<Ui::MainForm> ui_;
  QMainWindow* window_ = nullptr;
};

// Marks a long operation busy and disables the controls and menus that could
// change its inputs while it pumps messages; both are undone when the guard
// ends, however the operation ends.
class TBusyGuard {
 public:
  TBusyGuard(TForm1& form, bool& busy);
  // Greys only the named controls, for an operation whose own page stays
  // in reach.
  TBusyGuard(TForm1& form, bool& busy, std::initializer_list<const char*> controls);
  ~TBusyGuard();
  TBusyGuard(const TBusyGuard&) = delete;
  TBusyGuard& operator=(const TBusyGuard&) = delete;

 private:
  void Grey(QWidget* control);

  TForm1& form_;
  bool& busy_;
  std::vector<QPointer<QWidget>> widgets_;
  std::vector<QPointer<QAction>> actions_;
};

// The hourglass over the whole application for the life of the guard.
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Closes the progress window, slows the timer and gives the status its idle
// text however a build ends.
class TBuildWindowGuard {
 public:
  explicit TBuildWindowGuard(TForm1& form) : form_(form) {}
  ~TBuildWindowGuard();
  TBuildWindowGuard(const TBuildWindowGuard&) = delete;
  TBuildWindowGuard& operator=(const TBuildWindowGuard&) = delete;

 private:
  TForm1& form_;
};

// The progress bar at Position, the windows painted; false once the
// progress window's Cancel was pressed.
bool BuildStepAt(int position);
// After row Row of Rows of a long pass: the bar moves now and then, the
// windows are painted.
void ShowBuildRow(int row, int rows);
// The build's last step, in which what the window shows of it is made and
// taken over.
constexpr int ShowingMosaicKey = 394;
// What a build that ran out of memory says.
constexpr int BuildOutOfMemoryKey = 395;
// What a picture read whole says when its reader left part of the file out.
constexpr int PartLeftOutKey = 400;

extern TForm1* Form1;

// The program block: the libraries' start-up, the main window, the message
// loop. Returns the exit code.
int ProgramMain(int argc, char** argv);

// The text of the date panel, in the language read last, and of the memory
// panel.
std::string DatePanelText(int year, int month, int day, int hour, int minute);
int DatePanelWidth(const std::string& text);
std::string RAMPanelText(int availableMB, int workingSetMB);

}  // namespace mosaic
