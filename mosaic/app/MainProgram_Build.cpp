// The Start button and the rectangular build: the controls read into the
// build's values, the headless build run under the progress window, and the
// result shown in the viewer.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <new>
#include <optional>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Filters.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/engine/EditTile.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Blend.h"
#include "mosaic/engine/Engine_Build.h"
#include "mosaic/engine/Engine_Compose.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/LibraryMgt.h"
#include "mosaic/engine/Projects.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "ui_MainForm.h"

namespace mosaic {

void ShowBuildRow(int row, int rows) {
  if (ProgressDue(row, rows) && CurrentProgressBar) CurrentProgressBar->setValue(row);
  QApplication::processEvents();
}

bool BuildStepAt(int position) {
  if (CurrentProgressBar) CurrentProgressBar->setValue(position);
  QApplication::processEvents();
  return ContinueFlag;
}

TBuildWindowGuard::~TBuildWindowGuard() {
  // A build that ended on an error or a Cancel brings the crop view's crop
  // back as loaded too, so that the next one neither averages the averaged
  // copy again nor trims and pre-processes the trimmed, pre-processed one.
  // A large crop takes a while: it is made under a progress window of its
  // own, never in a window greyed with nothing shown.
  if (form_.WorkSourceReduced) {
    form_.WorkSourceReduced = false;
    // The pieces' crop has the working source's size: it takes it again.
    if (form_.PieceSource32) form_.WorkSource32 = std::move(form_.PieceSource32);
    try {
      form_.RemakeWorkSourceShown();
    } catch (const std::exception&) {
      // No room for it: it is left empty, and made again from the picture
      // as loaded when there is room (RemakeWorkSource).
    }
    SourceWidth = form_.WorkSource32->Width();
    SourceHeight = form_.WorkSource32->Height();
  }
  CloseProgress();
  form_.SetBuildTimer(false);
  // However the build ended (built, cancelled, refused, or stopped by a
  // tile that cannot be read, whose message comes after this), the program
  // is no longer building.
  form_.SetStatus(" " + Lang(186), false);
}

void TForm1::ConnectBuildHandlers() {
  QObject::connect(ui_->StartBtn, &QPushButton::clicked, window_,
                   [this] { CreateMosaic(nullptr); });
  QObject::connect(ui_->MskCombo, &QComboBox::currentIndexChanged, window_,
                   [this] { MaskChange(nullptr); });
}

bool TForm1::CreateMosaic(platform::TObject*) {
  // While a source loads, its working copy is away and the progress window
  // is the load's; a library analysis or a library made from a folder owns
  // the progress window too; the web update runs the events until its check
  // or download ends. Start waits for them (its button is greyed).
  if (LongOperationRunning()) return false;
  bool built = false;
  const bool ready = RunBuild([this, &built] {
    // A source-piece build brings the library back first and checks it then.
    if (!LibraryReloadPending && !TilesReadyForBuild()) return false;
    BuildCrop = CropRect;
    // The record of the cells shown stays until a build replaces them; a
    // cancelled one leaves them to be inspected and exchanged again.
    HideEditPosImage();
    if (const int kind = SelectedPattern())
      built = BuildPatternMosaic(kind);
    else
      built = BuildMosaic();
    return true;
  });
  if (ready) ui_->PageControl1->setCurrentWidget(ui_->TabSheet1);
  return built;
}

bool TForm1::RunBuild(const std::function<bool()>& build) {
  // Busy from the working source made again (a copy that runs the events)
  // to its remaking after a build short of memory, however the build ends:
  // the inputs greyed and StartBusy set meanwhile, so that nothing started
  // from the window replaces the pictures under either copy.
  std::optional<platform::EOutOfMemory> outOfMemory;
  bool ran = false;
  {
    TBusyGuard busy(*this, StartBusy);
    try {
      ran = SourceReadyForBuild() && build();
    } catch (const platform::EOutOfMemory&) {
      outOfMemory = BuildOutOfMemory();
    } catch (const std::bad_alloc&) {
      outOfMemory = BuildOutOfMemory();
    }
  }
  if (outOfMemory) throw *outOfMemory;
  return ran;
}

platform::EOutOfMemory TForm1::BuildOutOfMemory() {
  // The system's words ("Can't allocate the DIB handle") tell the user
  // nothing. The build's guards have ended it; its canvas goes first, which
  // may leave room for the working source that the guard could not make
  // again. Without that room the next Start tries once more.
  MosaicCanvas->SetSize(0, 0);
  RemakeWorkSource();
  return platform::EOutOfMemory(Lang(BuildOutOfMemoryKey));
}

bool TForm1::RemakeWorkSource() {
  if (!WorkSource32->IsEmpty()) return true;
  if (LoadedSource32->IsEmpty() || WorkSourceAway) return false;
  try {
    // A large crop takes a while: under a progress window, as after a
    // Cancel.
    RemakeWorkSourceShown();
  } catch (const platform::EOutOfMemory&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  SourceWidth = WorkSource32->Width();
  SourceHeight = WorkSource32->Height();
  return !WorkSource32->IsEmpty();
}

bool TForm1::BuildMosaic() {
  // The library goes back from the source's pieces before the build's window
  // opens: the analysis shows and closes a progress window of its own, which
  // would take the build's window and its Cancel with it. A reload refused or
  // cancelled ends the build, which would otherwise cut its tiles from pieces
  // of a source that may have changed since.
  if (LibraryReloadPending && (!ReloadLibraryForBuild() || !TilesReadyForBuild())) {
    SetStatus(" " + Lang(186), false);
    return false;
  }
  TBuildWindowGuard window(*this);
  ShowProgress(Lang(233), Grid.CellCount());
  RunLog.Add(platform::Format("%s: %s", Lang(280).c_str(), SourceFileName.c_str()));
  SetProgressText(Lang(236) + "...");
  SetStatus(" " + Lang(187), true);
  QApplication::processEvents();
  SetBuildTimer(true);

  RowsDisplayFactor = 1.0f;
  if (ui_->RotMaskBox->isChecked()) CellAspect = 1.0f;
  if (ui_->SingleBox->isChecked()) ui_->MosaCkBox->setChecked(false);

  // Nothing the user sees of the mosaic shown (the viewer at its zoom, the
  // figures, the record of its cells, the post-process page) changes before
  // this build is taken over at its end: a Cancel up to then leaves it all
  // as it was.
  ReadShadeGauges();
  if (!UpdateSourceData(true)) {
    EndUnpreparedBuild();
    return false;
  }
  GenerateGrid();
  const TSettingsSnapshot snapshot = CaptureSettings();
  const TBuildClock::time_point startTime = TBuildClock::now();

  if (!OverlayMask) ui_->OverBox->setChecked(false);

  auto cancelled = [this] {
    EndCancelledBuild(*MosaicCanvas);
    return false;
  };
  if (!MeasureCells(false)) return cancelled();
  MaskChange(nullptr);

  // -- the build itself
  TBuildInput in;
  in.Library = &Library;
  in.Source = WorkSource32.get();
  in.SourceAlpha = SourceAlpha32.get();
  in.SourceMask = SourceMask32->IsEmpty() ? nullptr : SourceMask32.get();
  bm32::TBitmap32 singleCell;
  if (ui_->SingleBox->isChecked() && !SingleCellBitmap->Empty()) {
    singleCell.Assign(SingleCellBitmap.get());
    in.SingleCell = &singleCell;
  }
  in.Grid = Grid;
  in.CellPositions = &CellPositions;
  in.CellColors = &CellColors;
  TBuildOptions& o = in.Options;
  o.Method = static_cast<TMatchMethod>(std::clamp(ui_->MethodBox->currentIndex(), 0, 3));
  o.Variety = std::max(ui_->DistBar->Position(), 1);
  o.VarietyFactor = Options.VarietyFactor;
  o.Tolerance = Options.Tolerance;
  o.RandomMargin = ui_->RandBox->isChecked() ? Options.RandomIntensity : 0;
  o.BackColor = OpaqueColor32(BackColor);
  o.Background = ui_->BackgroundBox->isChecked();
  o.RandomSequence = ui_->RandSeqBox->isChecked();
  o.UseSourceMask = ui_->SourceBox->isChecked();
  o.MaskThreshold = Options.MaskThreshold;
  o.FlatTiles = FlatTiles;
  o.HighQuality = ui_->HighQBox->isChecked();
  o.PlaceTiles = !PaintbrushActive;
  o.CellAspect = CellAspect;
  o.ShadowSize = Shade.ShadowSize;
  o.Place = ReadPlaceOptions();
  o.Shapes = ReadShapeSettings();

  const TBuildResult result =
      RenderRectangularMosaic(in, BuildCallbacks(), *Compositor, EngineRandom, *MosaicCanvas);
  // Cancelled, in the matching, the placement, the blend or the texture: the
  // work ends there. What is left would take seconds on a large mosaic, for
  // a result nobody wants. The working source comes back whole, as after
  // every build.
  if (!result.Completed) return cancelled();
  const bool blended = ui_->BlendBox->isChecked();
  if (blended && !BlendWithSource(*MosaicCanvas, Shade.BlendLevel)) return cancelled();
  const bool textured =
      ui_->TxtBox->isChecked() &&
      ApplyTexture(*MosaicCanvas, ui_->TransBar3->Position(), ui_->SizeBar3->Position());
  if (!ContinueFlag) return cancelled();

  // -- showing: what the window shows of this build is made aside, the
  // events running and a Cancel heard, and then taken over with no events
  // between the last look at the Cancel and the last of it, so that a click
  // seen while the progress window is up is never heard after the mosaic it
  // meant to stop is shown. The window then goes at once.
  SetProgressText(Lang(ShowingMosaicKey) + "...");
  SetProgressMax(3);
  if (!BuildStepAt(0)) return cancelled();
  TBuiltMosaic built;
  KeepBuiltMosaic(built, in, result);
  if (!BuildStepAt(1)) return cancelled();
  TPostPreviews previews;
  MakePostPreviews(previews);
  if (!BuildStepAt(2)) return cancelled();
  const std::vector<std::string> lines =
      BuildLogLines(result, Library.TileCount, [](int key) { return Lang(key); });
  if (!BuildStepAt(3)) return cancelled();
  // The mosaic keeps the working source as the build left it; the crop as
  // loaded is made again beside it. The pieces' copy, done with now that the
  // tiles are placed, gives its storage to it.
  std::unique_ptr<bm32::TBitmap32> workAgain =
      PieceSource32 ? std::move(PieceSource32) : std::make_unique<bm32::TBitmap32>();
  if (!CopyWorkSourceUnderBuild(*workAgain)) return cancelled();

  // Taken over: from here no events run until the mosaic is shown with its
  // figures, so the view, the record of its cells, the coverage and the
  // build time all speak of this build.
  built.Source.TakePixelsFrom(*WorkSource32);
  WorkSource32 = std::move(workAgain);
  WorkSourceReduced = false;
  BuiltMosaic.TakeFrom(built);
  SettingsSnapshot = snapshot;
  RunLog.Add(lines);
  ShowBuiltCanvas(*MosaicCanvas, result.Loads, previews);
  // The paintbrush's build places no tiles and shows no mosaic to save.
  MosaicBuilt = true;
  PatternBuilt = false;
  ResultShown = o.PlaceTiles;
  WriteRenderReport(startTime, blended, textured);
  WorkSourceAsLoaded();
  EndShownBuild();

  ui_->ApplyPostBtn->setEnabled(true);
  CreateEditPosImage();
  PostProcessChange(nullptr);
  return true;
}

bool TForm1::CopyWorkSourceUnderBuild(bm32::TBitmap32& target) {
  SetProgressText(Lang(391) + "...");
  SetProgressMax(std::max(CropRect.Height(), 1));
  if (CurrentProgressBar) CurrentProgressBar->setValue(0);
  // The copy looks at the Cancel between its bands, and once more at its end
  // (a small crop is one band).
  return CopyRect32(target, *LoadedSource32, CropRect,
                    [](int rows) { return BuildStepAt(rows); }) &&
         BuildStepAt(std::max(CropRect.Height(), 1));
}

void TForm1::WorkSourceAsLoaded() {
  SourceWidth = LoadedSource32->Width();
  SourceHeight = LoadedSource32->Height();
  CropSelection(true);
}

void TForm1::EndCancelledBuild(bm32::TBitmap32& canvas) {
  canvas.SetSize(0, 0);
  CloseProgress();
  SetBuildTimer(false);
  SetStatus(" " + Lang(186), false);
  // A large crop takes a while to make again after the click: a progress
  // window tells it, never a window greyed with nothing shown.
  RestoreOriginalValues(true);
}

void TForm1::ShowBuiltCanvas(bm32::TBitmap32& canvas, int loads, TPostPreviews& previews) {
  LibraryCoverage = Library.TileCount > 0 ? loads * 100.0 / Library.TileCount : -1;
  ShowLibraryCoverage();
  TakeIntoViewer(canvas);
  // The zoom that fits what is shown now.
  SetZoomBar();
  ShowPostPreviews(previews);
}

void TForm1::EndShownBuild() {
  CloseProgress();
  ui_->Viewer32->update();
  SetBuildTimer(false);
  SetStatus(" " + Lang(186), false);
  SaveRunLog();
}

TBuildCallbacks TForm1::BuildCallbacks() {
  TBuildCallbacks cb;
  cb.LoadTile = TileLoader();
  cb.Threads = AnalysisThreads();
  cb.OnStage = [](TBuildStage stage, int max) {
    if (stage == TBuildStage::Variety) SetProgressCaption(Lang(234));
    SetProgressText(Lang(static_cast<int>(stage)) + "...");
    SetProgressMax(max);
    if (CurrentProgressBar) CurrentProgressBar->setValue(0);
    QApplication::processEvents();
  };
  cb.OnProgress = [](int position) {
    if (CurrentProgressBar) CurrentProgressBar->setValue(position);
  };
  cb.Continue = [] {
    QApplication::processEvents();
    return ContinueFlag;
  };
  return cb;
}

bool TForm1::MeasureCells(bool opaque) {
  // Each of the passes over the working source moves the bar by its rows,
  // with the events running and the Cancel heard between its bands.
  SetProgressText(Lang(247) + "...");
  CreateSingleCell();
  const int rows = std::max(WorkSource32->Height(), 1);
  int done = 0;
  SetProgressMax(3 * rows);
  if (CurrentProgressBar) CurrentProgressBar->setValue(0);
  const auto pass = [&done](int rowsDone) { return BuildStepAt(done + rowsDone); };
  if (!MatchCropWithCellSize(*WorkSource32, Grid.Columns, Grid.Rows, pass)) return false;
  SourceWidth = WorkSource32->Width();
  SourceHeight = WorkSource32->Height();
  done = rows;
  if (!PreProcess(pass)) return false;
  if (opaque) ComposeOverColor32(*WorkSource32, OpaqueColor32(BackColor), *WorkSource32);
  done = 2 * rows;
  if (ui_->MosaCkBox->isChecked()) {
    CreateMosatiles();
    if (!ContinueFlag) return false;
    SetProgressText(Lang(247) + "...");
  }
  if (!ResampleCellColors(*WorkSource32, Grid.Columns, Grid.Rows, *CellColorBitmap32, pass))
    return false;
  CellColors = CellColorsHSL(*CellColorBitmap32);
  PlotSourceColors(ui_->ImgSrc32);
  return BuildStepAt(3 * rows);
}

bool TForm1::ReduceWorkSourceForBuild() {
  const platform::TRect crop = BuildCrop;
  // The working source holds the crop view's crop at rest.
  const bool holdsCrop = crop == CropRect && WorkSource32->Width() == crop.Width() &&
                         WorkSource32->Height() == crop.Height();
  const int k = BuildSourceReduction(crop.Width(), crop.Height(), Grid);
  if (k <= 1 && holdsCrop) {
    // The build trims and pre-processes it in place: it is made again
    // however the build ends, an error or an exception included.
    WorkSourceReduced = true;
    return true;
  }
  const int max = CurrentProgressBar ? CurrentProgressBar->maximum() : 0;
  SetProgressText(Lang(236) + "...");
  const std::function<bool(int)> step = BuildStepAt;
  // From the first change to the working source on, it is made again
  // however the build ends; a Cancel makes it again at once.
  auto cancelled = [this] {
    WorkSourceReduced = false;
    RestoreWorkSource(true);
    return false;
  };
  std::unique_ptr<bm32::TBitmap32> reduced;
  if (k > 1) {
    // Averaged from the picture as loaded, the working source untouched
    // meanwhile.
    SetProgressMax((crop.Height() + k - 1) / k);
    reduced = std::make_unique<bm32::TBitmap32>();
    if (!BoxReduce32(*LoadedSource32, crop, k, *reduced, step)) return false;
  }
  const bool pieces = k > 1 && ui_->MosaCkBox->isChecked();
  if (!holdsCrop && (k <= 1 || pieces)) {
    // Apply's crop, at the picture's own pixels.
    WorkSourceReduced = true;
    SetProgressMax(crop.Height());
    if (!CopyRect32(*WorkSource32, *LoadedSource32, crop, step)) return cancelled();
  }
  if (pieces) {
    // The working source becomes the pieces' crop in place. Pre-processing
    // reads the bars as the build does: "Use a single cell", which may set
    // them, turns source pieces off.
    WorkSourceReduced = true;
    SetProgressMax(crop.Height());
    if (!PreProcessPicture(*WorkSource32, ReadPrepValues(), step)) return cancelled();
    PieceSource32 = std::move(WorkSource32);
  }
  if (reduced) {
    // The whole working source goes while the build runs (or waits in
    // PieceSource32): it is made again when the build ends.
    WorkSource32 = std::move(reduced);
    WorkSourceReduced = true;
  }
  SetProgressMax(max);
  if (CurrentProgressBar) CurrentProgressBar->setValue(0);
  return true;
}

void TForm1::EndUnpreparedBuild() {
  CloseProgress();
  SourceWidth = WorkSource32->Width();
  SourceHeight = WorkSource32->Height();
  SizeChange(nullptr);
  MosaSizeChange();
  SetBuildTimer(false);
  SetStatus(" " + Lang(186), false);
}

bool TForm1::SourceReadyForBuild() {
  if (LoadedSource32->IsEmpty()) {
    platform::Application.ShowException(platform::Exception(Lang(388)));
    return false;
  }
  // A build short of memory may have left the working source empty: the
  // picture is still loaded, and its working source is made again from it.
  if (RemakeWorkSource()) return true;
  platform::Application.ShowException(platform::EOutOfMemory(Lang(BuildOutOfMemoryKey)));
  return false;
}

bool TForm1::TilesReadyForBuild() {
  if (ui_->MosaCkBox->isChecked() && !ui_->SingleBox->isChecked()) return true;
  if (Library.UsableTileCount() > 0) return true;
  platform::Application.ShowException(platform::Exception(Lang(377)));
  return false;
}

std::function<void(int, int, int, bm32::TBitmap32&)> TForm1::TileLoader() {
  const bool pieces = LibraryReloadPending;
  const bm32::TBitmap32* source = PieceSource32 ? PieceSource32.get() : WorkSource32.get();
  return [this, pieces, source](int t, int minWidth, int minHeight, bm32::TBitmap32& picture) {
    if (pieces) {
      // The pieces of the source, numbered column by column.
      int pc, pr;
      CellToColRow(pc, pr, t, std::max(Pieces.Rows, 1));
      const int w = Pieces.Width;
      CopySourcePiece(*source, pc * w, pr * w, w, OpaqueColor32(BackColor), picture);
      return;
    }
    // The tile reader without a view, as the analysis uses: the placement
    // reads pictures ahead on several threads.
    platform::TBitmap read;
    if (!LoadTilePictureAtLeast(Library.TileNames[t], read, minWidth, minHeight))
      throw platform::EInvalidGraphic("Cannot load the picture " + Library.TileNames[t]);
    if (OnTileRead) OnTileRead(t, minWidth, minHeight, read.Width(), read.Height());
    picture.Assign(&read);
  };
}

bool TForm1::ReloadLibraryForBuild() {
  // With no library on the list there is none to go back to; a build that
  // cuts the source into pieces again needs none.
  const bool piecesAgain = ui_->MosaCkBox->isChecked() && !ui_->SingleBox->isChecked();
  if (LibraryList.Count() == 0 && piecesAgain) return true;
  // The mosaic shown keeps its own tile pictures (the library's files, or
  // pieces cut from the picture as loaded): the library coming back changes
  // nothing of it, and a build cancelled after it leaves it to be inspected,
  // exchanged and painted from as before.
  const bool built = MosaicBuilt;
  const bool reloaded = LibraryChange(CurrentLibrary);
  MosaicBuilt = built;
  return reloaded;
}

void TForm1::CreateMosatiles() {
  LibraryReloadPending = true;
  SetProgressText(Lang(244) + "...");
  const bm32::TBitmap32& source = PieceSource32 ? *PieceSource32 : *WorkSource32;
  MosaSizeChange(source.Width(), source.Height());
  // A Cancel here leaves no pieces: the build then places nothing.
  Library = BuildPieceLibrary(
      source, Pieces.Width, Pieces.Columns, Pieces.Rows,
      [](int) {
        QApplication::processEvents();
        return ContinueFlag;
      },
      OpaqueColor32(BackColor));
}

void TForm1::RestoreOriginalValues(bool shown) {
  SourceWidth = LoadedSource32->Width();
  SourceHeight = LoadedSource32->Height();
  // The working source goes back to the crop view's crop of the picture as
  // loaded, cut once with the windows kept painted, so that the next build
  // does not trim and pre-process it twice; the pieces' copy gives its
  // storage to it.
  WorkSourceReduced = false;
  if (PieceSource32) WorkSource32 = std::move(PieceSource32);
  if (shown)
    RemakeWorkSourceShown();
  else
    RestoreWorkSource(true);
  CropSelection(true);
}

}  // namespace mosaic
