// The main window's handlers of the tile library, the option bars, the grid
// and the source picture: they read the controls into the engine's values
// (Engine.h, LibraryMgt.h) and show the results in the labels.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/MainProgram_Viewer.h"
#include "mosaic/app/QtStrings.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/engine/EditTile.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/LibraryMgt.h"
#include "mosaic/engine/MainProgram_Lists.h"
#include "mosaic/engine/MainProgram_Source.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/SysUtils.h"
#include "ui_MainForm.h"

namespace mosaic {

namespace {

std::string KeyValue(int key, int value, const char* suffix = "") {
  char text[256];
  std::snprintf(text, sizeof text, "%s: %d%s", Lang(key).c_str(), value, suffix);
  return text;
}

// The image control takes a copy of the plot.
void ShowPlot(bm32::TImage32* image, const bm32::TBitmap32& plot) {
  image->Bitmap()->Assign(&plot);
  image->update();
}

std::string FileNameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// The pictures an analysis could not read (each with why), or read only in
// part, as the user is told of them: a few names under each heading and
// how many more.
std::string PictureTroubles(const TTileLibrary& library, const TAnalysisResult& result) {
  constexpr size_t Shown = 8;
  std::string text;
  auto list = [&](int key, const std::vector<int>& tiles, const std::vector<std::string>* why) {
    if (tiles.empty()) return;
    if (!text.empty()) text += "\n\n";
    text += Lang(key) + " (" + std::to_string(tiles.size()) + "):";
    for (size_t i = 0; i < tiles.size() && i < Shown; ++i) {
      text += "\n" + library.TileNames[static_cast<size_t>(tiles[i])];
      if (why && i < why->size() && !(*why)[i].empty()) text += ": " + (*why)[i];
    }
    if (tiles.size() > Shown) text += "\n...";
  };
  list(381, result.Unreadable, &result.UnreadableReasons);
  list(380, result.Damaged, nullptr);
  return text;
}

}  // namespace

// -- tile library

bool TForm1::LibraryChange(int index) {
  if (index < 1 || index > LibraryList.Count() || LibraryBusy) return false;
  const int previous = CurrentLibrary;
  auto show = [this](int library, const std::string& listName) {
    const QList<QAction*> items = ui_->Load2->actions();
    if (library >= 1 && library <= items.size()) items[library - 1]->setChecked(true);
    if (QLabel* panel = Panel("LibPanel"))
      panel->setText(Q(" " + Lang(189) + ": " + StripExtension(listName)));
  };
  // A library refused or cancelled leaves the one in force named as such.
  auto keepPrevious = [&] {
    CurrentLibrary = previous;
    if (!Library.ListName.empty()) show(previous, Library.ListName);
  };
  if (!LibraryReloadPending) CurrentLibrary = index;
  const std::string listName = LibraryList.Entry(CurrentLibrary);
  SetStatus(" " + Lang(185), true);
  show(CurrentLibrary, listName);

  TTileLibrary candidate;
  candidate.ListName = listName;
  std::vector<std::string> names = ReadLibraryList(LibrariesFolder + listName);
  if (names.empty()) {
    // Nothing to build with: the library in force stays.
    keepPrevious();
    SetStatus(" " + Lang(186), false);
    platform::Application.ShowException(
        ELibraryError("The tile library " + StripExtension(listName) + " holds no tiles"));
    return false;
  }
  candidate.SetTileCount(static_cast<int>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) candidate.TileNames[i + 1] = names[i];

  // The analysis pumps messages: no other library, build or option change
  // may start under it, and the inputs come back however it ends.
  TBusyGuard busy(*this, LibraryBusy);
  ShowProgress(Lang(232), candidate.TileCount);
  SetProgressText(Lang(235) + "...");
  SetStatus(" " + Lang(184), true);
  TAnalysisResult result;
  try {
    result = AnalyseLibrary(candidate, LibrariesFolder + LibraryCacheName(listName), CellAspect,
                            AnalysisTileLoader(CellAspect), [](int tile) {
                              if (tile % 10 == 0 && CurrentProgressBar)
                                CurrentProgressBar->setValue(tile);
                              QApplication::processEvents();
                              return ContinueFlag;
                            });
  } catch (const std::exception& e) {
    // A cache that cannot be written, say: the library in force stays, and
    // neither the progress window nor a busy status outlives the analysis.
    CloseProgress();
    keepPrevious();
    SetStatus(" " + Lang(186), false);
    platform::Application.ShowException(e);
    return false;
  }
  CloseProgress();
  if (!result.Completed) {
    keepPrevious();
    SetStatus(" " + Lang(186), false);
    return false;
  }
  const std::string troubles = PictureTroubles(candidate, result);
  Library = std::move(candidate);
  PlotLibraryColors();
  SetStatus(Lang(186), false);
  if (!troubles.empty())
    platform::MessageDlg(troubles, platform::TMsgDlgType::mtWarning, platform::mbOK);
  MosaicBuilt = false;
  LibraryReloadPending = false;
  SizeChange(nullptr);
  return true;
}

void TForm1::PlotLibraryColors() {
  const int size = std::max(ui_->ImgLib32->width(), 16);
  bm32::TBitmap32 plot;
  PlotColors(plot, size, LibraryTileColors(Library), PlotLook);
  ShowPlot(ui_->ImgLib32, plot);
}

// -- option bars

void TForm1::QualityChange(platform::TObject* sender) {
  ui_->QLbl->setText(Q(KeyValue(92, ui_->QBar->Position())));
  ui_->DistLbl->setText(Q(KeyValue(35, ui_->DistBar->Position())));
  ui_->AmountLbl->setText(Q(KeyValue(27, ui_->AmountBar->Position())));
  ui_->RandomLbl->setText(Q(KeyValue(93, ui_->RandomBar->Position())));
  ui_->AmountRLbl->setText(Q(KeyValue(28, ui_->AmountRBar->Position())));
  ui_->CellsizeLbl->setText(Q(KeyValue(33, ui_->CellsizeBar->Position())));
  ui_->ThresholdLbl->setText(Q(KeyValue(164, ui_->ThresholdBar->Position())));
  Options = ComputeOptionValues(ui_->QBar->Position(), ui_->DistBar->Position(),
                                ui_->RandomBar->Position(), ui_->AmountRBar->Position(),
                                ui_->ThresholdBar->Position());
  const int t = Options.MaskThreshold & 0xFF;
  platform::SetBackgroundColor(ui_->Shape1, QColor(t, t, t));
  SizeChange(sender);
  if (ui_->PaintBox->isChecked()) ResetPainter(true);
}

void TForm1::SizeChange(platform::TObject* sender) {
  TGridInput in;
  in.AmountBar = ui_->AmountBar->Position();
  in.CellsizeBar = ui_->CellsizeBar->Position();
  in.RandomGrid = ui_->RandBox->isChecked();
  in.RandomDensity = Options.RandomDensity;
  in.RandomIntensity = Options.RandomIntensity;
  in.TileSizeMultiplier = Shade.TileSizeMultiplier;
  in.CellAspect = CellAspect;
  in.SourceWidth = SourceWidth;
  in.SourceHeight = SourceHeight;
  // The kind buttons are disabled while a build runs; the pattern build
  // computes its grid then too.
  in.Kind = SelectedPattern() == 0 ? TMosaicKind::Rectangular : TMosaicKind::Pattern;
  in.CircAmountBar = ui_->CircAmountBar->Position();
  in.SelScaleX = SelScaleX;
  in.ShadowMarginX = Shade.ShadowMarginX;
  in.ShadowMarginY = Shade.ShadowMarginY;
  Grid = ComputeGrid(in);

  // The figures are those of the picture shown: with none (its load
  // cancelled, or still to come at the start) there are none to give.
  const bool shown = !LoadedSource32->IsEmpty();
  // Greyed while the cells are fewer than the tiles, but always current; a
  // picture the analysis could not read is no tile to count.
  const int tiles = Library.UsableTileCount();
  ui_->Label7->setEnabled(shown && tiles > 0 && Grid.CellCount() >= tiles);
  ui_->Label7->setText(
      Q(shown ? CoverageText(Lang(42), Grid.CellCount(), tiles) : Lang(42) + ": -"));
  if (QLabel* panel = Panel("SizePanel"))
    panel->setText(Q(shown ? MemoryText(Lang(191), Grid.MemoryEstimate) : " " + Lang(191) + ": -"));
  ui_->Label15->setText(
      Q(shown ? GridSizeText(Lang(50), Grid, RowsDisplayFactor) : Lang(50) + ": -"));
  if (in.Kind == TMosaicKind::Rectangular && sender == ui_->AmountBar &&
      ui_->TransShow->isChecked())
    DrawGridPreview();
}

void TForm1::ShapeBarChange(platform::TObject* sender) {
  CellAspect = CellAspectFromShapeBar(ui_->ShapeBar->Position());
  char text[32];
  std::snprintf(text, sizeof text, "%4.2f", static_cast<double>(CellAspect));
  ui_->ShapeLbl->setText(text);
  ui_->ShiftBar->SetMax(ShiftBarMaximum(CellAspect));
  DrawShapePreview();
  SizeChange(sender);
}

void TForm1::PaperBoxChange() {
  const int k = std::max(ui_->PaperBox->currentIndex(), 0);
  ui_->AmountBar->SetMax(AmountBarMaximum(k));
  ui_->CellsizeBar->SetMax(CellsizeBarMaximum(k));
  FollowRectangularRanges();
}

void TForm1::MaskSizeBarChange(platform::TObject* sender) {
  char text[256];
  std::snprintf(text, sizeof text, "%s: %3.2f", Lang(82).c_str(),
                ui_->MaskSizeBar->Position() / 50.0);
  ui_->Label51->setText(text);
  SizeChange(sender);
  ResetPainter(true);
}

void TForm1::MosaSizeChange() {
  MosaSizeChange(SourceWidth, SourceHeight);
}

void TForm1::MosaSizeChange(int width, int height) {
  Pieces = ComputePieces(ui_->MosBar->Position(), width, height);
  ui_->MosSizeLbl->setText(Q(KeyValue(91, Pieces.Width)));
  char text[64];
  std::snprintf(text, sizeof text, "%d x %d (=%d)", Pieces.Columns, Pieces.Rows,
                Pieces.Columns * Pieces.Rows);
  ui_->MosNumberLbl->setText(text);
}

void TForm1::AngBarChange() {
  ui_->AngLbl1->setText(Q(KeyValue(29, ui_->AngBar1->Position())));
  ui_->AngLbl2->setText(Q(KeyValue(30, ui_->AngBar2->Position())));
  ui_->AngLbl3->setText(Q(KeyValue(31, ui_->AngBar3->Position(), "%")));
}

void TForm1::QualityBarChange() {
  ui_->Label1->setText(Q(KeyValue(36, ui_->ShadeDepthBar->Position())));
  ui_->Label2->setText(Q(KeyValue(37, ui_->ShadeSizeBar->Position())));
  ui_->Label6->setText(Q(KeyValue(41, ui_->ColzBar->Position(), "%")));
  ui_->Label11->setText(Q(KeyValue(46, ui_->BlendBar->Position(), "%")));
}

void TForm1::ReadShadeGauges() {
  Shade = ComputeShadeValues(ui_->ColzBar->Position(), ui_->BlendBar->Position(),
                             ui_->MaskSizeBar->Position(), ui_->ShadeDepthBar->Position(),
                             ui_->ShadeSizeBar->Position());
}

void TForm1::ConnectEngineHandlers() {
  for (bm32::TGaugeBar* bar : {ui_->AmountBar, ui_->CellsizeBar, ui_->DistBar, ui_->QBar,
                               ui_->RandomBar, ui_->AmountRBar, ui_->ThresholdBar})
    bar->OnChange = [this](platform::TObject* sender) {
      QualityChange(sender);
      FollowRectangularBar(sender);
    };
  QObject::connect(ui_->RandBox, &QCheckBox::toggled, window_, [this] { QualityChange(nullptr); });
  for (bm32::TGaugeBar* bar : {ui_->ShapeBar, ui_->ShiftBar})
    bar->OnChange = [this](platform::TObject* sender) { ShapeBarChange(sender); };
  ui_->MaskSizeBar->OnChange = [this](platform::TObject* sender) {
    ReadShadeGauges();
    MaskSizeBarChange(sender);
  };
  ui_->MosBar->OnChange = [this](platform::TObject*) { MosaSizeChange(); };
  for (bm32::TGaugeBar* bar : {ui_->AngBar1, ui_->AngBar2, ui_->AngBar3})
    bar->OnChange = [this](platform::TObject*) { AngBarChange(); };
  for (bm32::TGaugeBar* bar : {ui_->BlendBar, ui_->ColzBar, ui_->ShadeSizeBar, ui_->ShadeDepthBar})
    bar->OnChange = [this](platform::TObject*) { QualityBarChange(); };
  QObject::connect(ui_->PaperBox, &QComboBox::currentIndexChanged, window_,
                   [this] { PaperBoxChange(); });
}

// -- source picture and cells

namespace {

// A step of a source change goes on until its Cancel is pressed or the
// program quits, which leaves no window to show the picture in.
bool SourceChangeGoesOn() {
  return ContinueFlag && !platform::Application.Terminated();
}

// Bar := Position, the windows painted; false when the change is to stop.
bool SourceStepAt(int position) {
  if (CurrentProgressBar) CurrentProgressBar->setValue(position);
  QApplication::processEvents();
  return SourceChangeGoesOn();
}

}  // namespace

void TForm1::BeginSourceStep(TSourceStep step, int max) {
  if (OnSourceStep) OnSourceStep(step);
  constexpr int Keys[] = {389, 236, 390, 391, 393};
  SetProgressText(Lang(Keys[static_cast<int>(step)]) + "...");
  // Showing keeps the full bar of the copy before it: it runs no events.
  if (step == TSourceStep::Showing) return;
  SetProgressMax(max);
  if (CurrentProgressBar) CurrentProgressBar->setValue(0);
}

bool TForm1::SourceChange(int index) {
  // A build, a library's analysis or the web update runs the events while
  // it holds the pictures a change of source replaces (their menus are
  // greyed meanwhile): it waits for them.
  if (index < 1 || index > RecentSources.Count() || SourceBusy || StartBusy || LibraryBusy ||
      WebUpdateRunning)
    return false;
  const std::string fileName = RecentSources.Entry(index);
  // Every step runs the events, so the windows stay painted and the
  // progress window's Cancel is heard to the end; other commands wait.
  TBusyGuard busy(*this, SourceBusy);
  TWaitCursor hourglass;
  struct TCloser {
    ~TCloser() { CloseProgress(); }
  } closer;
  // The pictures in force stay while the new one comes, so that a change
  // that does not come to its end leaves them as they were at once. Only
  // when the memory a source may take cannot hold them beside the new
  // picture do they go: the working copy before the new picture is
  // decoded, the loaded picture before the new working copy is made.
  TFlagGuard away(WorkSourceAway);
  const bool hadSource = !LoadedSource32->IsEmpty();
  bool workGone = false;
  auto makeRoom = [&](int width, int height) {
    const int64_t previous = SourceMemoryNeed(LoadedSource32->Width(), LoadedSource32->Height());
    if (previous > 0 && SourceMemoryNeed(width, height) + previous > SourceMemoryLimit()) {
      WorkSource32->SetSize(0, 0);
      workGone = true;
    }
  };
  auto picture = std::make_unique<bm32::TBitmap32>();
  std::unique_ptr<bm32::TBitmap32> work;
  // A change that does not come to its end leaves the previous picture,
  // its working copy made again when it had to go, or, when the picture
  // itself had to go to make room for the new one, no source at all, which
  // the user is told plainly.
  auto leave = [&] {
    work.reset();
    picture.reset();
    CloseProgress();
    if (!LoadedSource32->IsEmpty()) {
      if (workGone) RemakeWorkSourceShown();
      return;
    }
    // None in force (the start's own load among them): nothing named or
    // counted as if one were.
    ShowNoSource();
    if (hadSource)
      platform::MessageDlg(Lang(392), platform::TMsgDlgType::mtInformation, platform::mbOK);
  };
  auto giveUp = [&](TSourceLoad why) {
    leave();
    if (why == TSourceLoad::Unreadable)
      platform::Application.ShowException(
          platform::Exception("Cannot read the picture " + fileName + ": " + SourceReadFailure));
    else
      // Not again at the next start, where the first recent source loads.
      KeepSourceForNextStart(fileName, false);
    return false;
  };
  TSourceLoad read = TSourceLoad::Cancelled;
  TSourceViews views;
  // The steps up to the taking over; how the change stopped, if it did.
  auto steps = [&]() -> std::optional<TSourceLoad> {
    read = LoadSourcePicture(fileName, *picture, makeRoom);
    if (read != TSourceLoad::Loaded && read != TSourceLoad::Damaged) return read;

    // The pictures the views show, made while those of the source in force
    // stay shown.
    BeginSourceStep(TSourceStep::Views, 100);
    if (!MakeSourceViews(*picture, views, SourceStepAt)) return TSourceLoad::Cancelled;

    // The working copy, one pass over the new picture. The previous picture
    // stays beside the new ones while the memory a source may take holds
    // them all, so that a Cancel still finds it; else it goes first (and the
    // record of the mosaic built from it, whose pieces it may cut).
    const int64_t previousBytes =
        int64_t{4} * LoadedSource32->Width() * int64_t{LoadedSource32->Height()};
    if (previousBytes > 0 && SourceMemoryNeed(picture->Width(), picture->Height()) + previousBytes >
                                 SourceMemoryLimit()) {
      BuiltMosaic.Clear();
      WorkSource32->SetSize(0, 0);
      LoadedSource32->SetSize(0, 0);
    }
    BeginSourceStep(TSourceStep::WorkingCopy, picture->Height());
    // Its memory is taken as its rows are written, so a Cancel stops the
    // taking too.
    work = std::make_unique<bm32::TBitmap32>();
    if (!CopyRect32(*work, *picture, picture->BoundsRect(), SourceStepAt) ||
        !SourceStepAt(picture->Height()))
      return TSourceLoad::Cancelled;
    return std::nullopt;
  };
  std::optional<TSourceLoad> stopped;
  try {
    stopped = steps();
  } catch (...) {
    // A step the memory could not hold ends the change as a Cancel does;
    // the error is shown then.
    leave();
    RethrowSourceFailure(fileName);
  }
  if (stopped) return giveUp(*stopped);

  // Taken over: nothing here runs the events, so no Cancel can come between
  // the pictures and what is said of them.
  BeginSourceStep(TSourceStep::Showing, 0);
  RecentSources.Current = index;
  const QList<QAction*> items = ui_->Open1->actions();
  if (index <= items.size()) items[index - 1]->setChecked(true);
  SourceFileName = fileName;
  BuiltMosaic.Clear();
  LoadedSource32 = std::move(picture);
  WorkSource32 = std::move(work);
  WorkSourceAway = false;
  ShowSourceViews(views);
  // The source preview shows the working copy (the whole picture), averaged
  // when large: the cell colours shown before a build need no more, and a
  // build measures its own.
  UpdateSourceData(false, ui_->ImgSource32->Bitmap());
  ResetPrep();
  ResetPainter(true);
  // Nothing of the cells of the mosaic gone stays on show.
  ClearCellInspection();
  PatternSourceChanged();
  // The title of the program's window, not of the form embedded in it.
  SetCaption(CaptionPrefix + "- " + FileNameOf(fileName));
  // The viewer shows the new picture: no mosaic, and no figures of one.
  MosaicBuilt = false;
  ClearMosaicFigures();
  KeepSourceForNextStart(fileName, true);
  CloseProgress();
  // Opened all the same: what could be read is the user's to judge.
  if (read == TSourceLoad::Damaged)
    platform::MessageDlg(SourceLeftOut.empty()
                             ? Lang(379) + ":\n" + fileName
                             : Lang(PartLeftOutKey) + ":\n" + fileName + "\n" + SourceLeftOut,
                         platform::TMsgDlgType::mtWarning, platform::mbOK);
  return true;
}

bool TForm1::UpdateSourceData(bool forBuild, const bm32::TBitmap32* cellSource) {
  SourceWidth = forBuild ? BuildCrop.Width() : WorkSource32->Width();
  SourceHeight = forBuild ? BuildCrop.Height() : WorkSource32->Height();
  ReadShadeGauges();
  SizeChange(nullptr);
  MosaSizeChange();
  // The grid and the pieces stay those of the source the user sees. A build
  // measures its cells on the source it makes, and leaves the viewer at its
  // zoom until it shows what it made.
  if (forBuild) return ReduceWorkSourceForBuild();
  SetZoomBar();
  ComputeCellColors(cellSource);
  return true;
}

void TForm1::ComputeCellColors(const bm32::TBitmap32* from) {
  ResampleCellColors(from ? *from : *WorkSource32, Grid.Columns, Grid.Rows, *CellColorBitmap32);
  CellColors = CellColorsHSL(*CellColorBitmap32);
  PlotSourceColors(ui_->ImgSrc32);
}

void TForm1::GenerateGrid() {
  CellPositions = GenerateCellPositions(ReadPositionInput(), EngineRandom);
}

TPositionInput TForm1::ReadPositionInput() const {
  TPositionInput in;
  in.Columns = Grid.Columns;
  in.Rows = Grid.Rows;
  in.CellWidth = Grid.CellWidth;
  in.CellHeight = Grid.CellHeight;
  in.CellAspect = CellAspect;
  in.TileSizeMultiplier = Shade.TileSizeMultiplier;
  in.ShiftPosition = ui_->ShiftBar->Position();
  in.ShiftMaximum = ui_->ShiftBar->Max();
  in.RandomGrid = ui_->RandBox->isChecked();
  in.RandomIntensity = Options.RandomIntensity;
  in.RandomDensity = Options.RandomDensity;
  return in;
}

// -- start-up lists

namespace {

// Menu items "N.  name", radio items of one group, in the menu's order.
void FillMenu(QMenu* menu, const std::vector<std::string>& captions,
              const std::function<void(int)>& onClick, int checked) {
  menu->clear();
  auto* group = new QActionGroup(menu);
  for (size_t i = 0; i < captions.size(); ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%zu.  ", i + 1);
    QAction* item = menu->addAction(Q(number + captions[i]));
    item->setCheckable(true);
    item->setActionGroup(group);
    item->setChecked(static_cast<int>(i) + 1 == checked);
    const int index = static_cast<int>(i) + 1;
    QObject::connect(item, &QAction::triggered, menu, [onClick, index] { onClick(index); });
  }
}

std::vector<std::string> Captions(const TNameList& list, bool keepFolder) {
  std::vector<std::string> out;
  for (const std::string& name : list.Names)
    out.push_back(keepFolder ? FileNameOf(name) : StripExtension(name));
  return out;
}

}  // namespace

void TForm1::BuildStartupLists() {
  LoadWinViewAndRecentSources();

  MaskList = BuildMaskList(MasksFolder);
  ui_->MskCombo->clear();
  for (const std::string& name : MaskList.Names) ui_->MskCombo->addItem(Q(StripExtension(name)));
  TextureList = BuildTextureList(TexturesFolder);
  ui_->TxtCombo->clear();
  for (const std::string& name : TextureList.Names) ui_->TxtCombo->addItem(Q(StripExtension(name)));

  BuildLibraryMenu();
  BuildProjectMenu();
  BuildLanguageMenu();

  ApplyWinView();
  if (ui_->MskCombo->count() > 0) ui_->MskCombo->setCurrentIndex(0);
  if (ui_->TxtCombo->count() > 0) ui_->TxtCombo->setCurrentIndex(0);
}

void TForm1::LoadWinViewAndRecentSources() {
  platform::TRegistry& reg = *SettingsRegistry;
  if (reg.OpenKey(SettingsKey, false)) {
    WinView = reg.ValueExists("WinView") ? reg.ReadString("WinView") : std::string();
    reg.CloseKey();
  }
  RecentSources = LoadRecentSources(reg);
  // Those whose last load was cancelled or refused stay listed; the start
  // begins with another one, or with none.
  SourcesNotKept = LoadSourcesNotAtStart(reg, RecentSources);
  RecentSources.Current = StartSourceIndex(RecentSources, SourcesNotKept);
  FillMenu(
      ui_->Open1, Captions(RecentSources, true), [this](int i) { SourceChange(i); },
      RecentSources.Current);
  SourceFileName = RecentSources.Entry(RecentSources.Current);
}

void TForm1::BuildLibraryMenu() {
  LibraryList = BuildLibraryList(LibrariesFolder, TexturesFolder, TextureList);
  FillMenu(
      ui_->Load2, Captions(LibraryList, false),
      [this](int i) {
        // A build reloads the library itself; from the menu, a library
        // waits for the long operation under way.
        if (!LongOperationRunning()) LibraryChange(i);
      },
      1);
  CurrentLibrary = 1;
}

void TForm1::BuildLanguageMenu() {
  LanguageList = BuildLanguageList(LanguagesFolder, LanguageName);
  FillMenu(
      ui_->Language1, Captions(LanguageList, false), [this](int i) { ChangeLanguage(i); },
      LanguageList.Current);
}

void TForm1::BuildProjectMenu(const std::string& current) {
  ProjectList = BuildProjectList(ProjectsFolder);
  for (int i = 1; i <= ProjectList.Count(); ++i)
    if (!current.empty() && ProjectList.Entry(i) == current) ProjectList.Current = i;
  FillMenu(
      ui_->OpenProject1, Captions(ProjectList, false), [this](int i) { ProjectOpenOrSave(i); },
      ProjectList.Current);
  CurrentProject = ProjectList.Current;
}

void TForm1::ApplyWinView() {
  QTabWidget* pages = ui_->PageControl2;
  QWidget* digitPages[] = {ui_->TabSheet2, ui_->TabSheet4, ui_->TabSheet17, ui_->TabSheet19,
                           ui_->TabSheet18};
  TWinView view;
  if (ParseWinView(WinView, view)) {
    // The paintbrush's group lies on the Special page and goes with it.
    for (int i = 0; i < 5; ++i) pages->setTabVisible(pages->indexOf(digitPages[i]), view[i]);
  } else {
    for (int i = 0; i < 5; ++i) view[i] = pages->isTabVisible(pages->indexOf(digitPages[i]));
  }
  QAction* items[] = {ui_->Patterns1, ui_->Specials1, ui_->Colors1, ui_->Masks1, ui_->Postprocess1};
  for (int i = 0; i < 5; ++i) {
    items[i]->setCheckable(true);
    items[i]->setChecked(view[i]);
  }
  ui_->EditBox->setVisible(view[4]);
}

void TForm1::StoreWinView() {
  QAction* items[] = {ui_->Patterns1, ui_->Specials1, ui_->Colors1, ui_->Masks1, ui_->Postprocess1};
  TWinView view;
  for (int i = 0; i < 5; ++i) view[i] = items[i]->isChecked();
  WinView = FormatWinView(view);
  ApplyWinView();
  if (SettingsRegistry->OpenKey(SettingsKey, false)) {
    SettingsRegistry->WriteString("WinView", WinView);
    SettingsRegistry->CloseKey();
  }
}

void TForm1::ChangeLanguage(int index) {
  if (index < 1 || index > LanguageList.Count()) return;
  LanguageList.Current = index;
  LanguageName = StripExtension(LanguageList.Entry(index));
  ReadLanguageFile();
  RefreshLiveTexts();
  if (SettingsRegistry->OpenKey(SettingsKey, false)) {
    SettingsRegistry->WriteString("Language", LanguageName);
    SettingsRegistry->CloseKey();
  }
}

std::string TForm1::AskPictureName() {
  // The folder of the last picture chosen, or of the source in force; the
  // dialogs' own memory would start in whatever folder any dialog saw last.
  std::string folder = LastPictureFolder;
  if (folder.empty() && RecentSources.Count() > 0) {
    folder = platform::ExtractFilePath(RecentSources.Entry(1));
    if (!std::filesystem::is_directory(folder)) folder.clear();
  }
  if (folder.empty()) folder = platform::UserPicturesFolder();
  const std::string name = Dialogs.OpenPictureName(window_, folder);
  if (!name.empty()) LastPictureFolder = platform::ExtractFilePath(name);
  return name;
}

void TForm1::OpenNewSource() {
  const std::string path = AskPictureName();
  if (path.empty()) return;
  const TNameList before = RecentSources;
  const int listed = PutRecentSource(RecentSources, path);
  if (listed > 0) {
    SourceChange(listed);
    return;
  }
  ShowRecentSources();
  // Only a picture that loaded joins the list: one that could not be read,
  // or whose load was refused or cancelled, leaves the list as it was
  // (with the entry a full list gave up for it).
  if (!SourceChange(1)) {
    RecentSources = before;
    // A Cancel that found the previous picture gone leaves none in force.
    if (LoadedSource32->IsEmpty()) RecentSources.Current = 0;
  }
  ShowRecentSources();
  StoreKeptRecentSources();
}

void TForm1::ShowRecentSources() {
  QMenu* menu = ui_->Open1;
  const int count = RecentSources.Count();
  QList<QAction*> items = menu->actions();
  for (int i = static_cast<int>(items.size()); i < count; ++i) {
    QAction* item = menu->addAction(QString());
    item->setCheckable(true);
    if (!items.isEmpty() && items.first()->actionGroup())
      item->setActionGroup(items.first()->actionGroup());
    QObject::connect(item, &QAction::triggered, menu, [this, i] { SourceChange(i + 1); });
  }
  for (int i = count; i < items.size(); ++i) {
    menu->removeAction(items[i]);
    if (items[i]->actionGroup()) items[i]->actionGroup()->removeAction(items[i]);
    items[i]->deleteLater();
  }
  items = menu->actions();
  for (int i = 0; i < items.size() && i < count; ++i) {
    items[i]->setText(Q(FileNameOf(RecentSources.Entry(i + 1))));
    items[i]->setChecked(i + 1 == RecentSources.Current);
  }
}

void TForm1::KeepSourceForNextStart(const std::string& path, bool keep) {
  const auto at = std::find(SourcesNotKept.begin(), SourcesNotKept.end(), path);
  if (keep == (at == SourcesNotKept.end())) return;
  if (keep)
    SourcesNotKept.erase(at);
  else
    SourcesNotKept.push_back(path);
  StoreKeptRecentSources();
}

void TForm1::StoreKeptRecentSources() {
  StoreRecentSources(*SettingsRegistry, RecentSources, SourcesNotKept);
}

}  // namespace mosaic
