#include "mosaic/app/MainProgram.h"

#include <QActionGroup>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <ctime>
#include <random>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_Layers.h"
#include "imaging/views/imagingdialogs.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Layer.h"
#include "imaging/views/imagingview_Widget.h"
#include "mosaic/app/AboutBox.h"
#include "mosaic/app/LanguageRead_Captions.h"
#include "mosaic/app/MainProgram_Gauges.h"
#include "mosaic/app/PrintOptions.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/engine/EditTile.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Compose.h"
#include "mosaic/engine/Functions32.h"
#include "platform/ExtCtrls.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"
#include "platform/System.h"
#include "png/PngPicture.h"
#include "skinning/SkinData.h"
#include "skinning/SkinManager.h"
#include "skinning/SkinStore.h"
#include "skinning/skins/BuiltinSkins.h"
#include "ui_MainForm.h"
#include "webupdate/WebUpdate.h"

namespace mosaic {

TForm1* Form1 = nullptr;

namespace {

// The fatal message of the installation check; tests read it through the
// application's message hook instead of a box.
void ShowErrorBox(const std::string& text) {
  if (platform::Application.ShowMessageHook) {
    platform::Application.ShowMessageHook(text);
    return;
  }
  QString shown =
      QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox::critical(nullptr, QStringLiteral("Quiltor Pro"), shown, QMessageBox::Ok);
}

// An integer setting; a value that is missing or of another type gives Default.
int ReadIntegerDef(platform::TRegistry& reg, const char* name, int def) {
  if (reg.GetDataType(name) != platform::rdInteger) return def;
  return reg.ReadInteger(name);
}

}  // namespace

TForm1::TForm1()
    : Compositor(std::make_unique<TCompositor>()),
      MaskShapes(Compositor->MaskShapes),
      OverlayShapes(Compositor->OverlayShapes),
      ShadowShapes(Compositor->ShadowShapes),
      ui_(std::make_unique<Ui::MainForm>()) {
  Form1 = this;
  window_ = new QMainWindow(this);
  window_->setWindowFlags(Qt::Widget);
  ui_->setupUi(window_);
  // The swatches' grounds until the settings give them their colours.
  platform::SetBackgroundColor(ui_->GridShape, Qt::white);
  platform::SetBackgroundColor(ui_->BackShape, Qt::white);
  platform::SetBackgroundColor(ui_->Shape1, QColor(0x14, 0x14, 0x14));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(window_);
  resize(window_->size());
  SetCaption("Quiltor Pro");

  SetupGaugeBars(window_);
  ImgEnCrop = std::make_unique<imaging::TImagingView>();
  auto* cropLayout = new QVBoxLayout(ui_->ImgEnCrop);
  cropLayout->setContentsMargins(0, 0, 0, 0);
  cropLayout->addWidget(new imaging::TImagingViewWidget(ImgEnCrop.get(), ui_->ImgEnCrop));
  // The skin items are one radio group.
  auto* skins = new QActionGroup(window_);
  for (QAction* a :
       {ui_->SkinItem0, ui_->SkinItem1, ui_->SkinItem2, ui_->SkinItem3, ui_->SkinItem4})
    skins->addAction(a);

  CreateRunLogMemo();

  Timer1 = std::make_unique<platform::TTimer>();
  Timer1->SetInterval(1000);
  Timer1->OnTimer = [this](platform::TObject* s) { Timer1Timer(s); };
  ConnectCommands();
  OnCreate = [this](platform::TObject* s) { FormCreate(s); };
  OnActivate = [this](platform::TObject* s) { FormActivate(s); };
}

TForm1::~TForm1() {
  if (SkinData1) SkinData1->SetActive(false);
  if (Form1 == this) Form1 = nullptr;
}

QLabel* TForm1::Panel(const char* name) const {
  return window_->findChild<QLabel*>(name);
}

void TForm1::FormCreate(platform::TObject*) {
  if (!CheckInstallation()) return;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  EngineRandom.Seed(static_cast<uint64_t>(std::time(nullptr)));

  GridSize = 3;
  CurrentProject = 1;
  SelScaleX = SelScaleY = 1;
  CellAspect = 1;
  InsertMode = true;
  BackColor = GridColor = 0xFFFFFF;
  MosaicBuilt = GaugeBarChanging = RestoringSnapshot = PaintbrushActive = false;
  BasicPanelWidth = ui_->BasicPanel->width();

  ui_->PageControl1->setCurrentIndex(0);
  ui_->PageControl2->setCurrentIndex(0);
  // The post-process page is reached from the menus only, the painting
  // surface while the paintbrush is on.
  ui_->PageControl2->setTabVisible(ui_->PageControl2->indexOf(ui_->TabSheet18), false);
  ui_->PageControl1->setTabVisible(ui_->PageControl1->indexOf(ui_->TabSheet5), false);

  CreateWorkingBitmaps();
  FitStatusPanels();
  SetFolders();
  ReadLanguageFile();
  CaptionPrefix = "Quiltor Pro ";
  CreateLayers();
  ConnectEngineHandlers();
  ConnectProcessHandlers();
  ConnectProjectHandlers();
  ConnectViewerHandlers();
  ConnectLibraryCreateHandlers();
  ConnectBuildHandlers();
  ConnectPatternHandlers();
  ConnectPrintHandlers();
  ConnectEditTileHandlers();
  BuildStartupLists();
  ReadShadeGauges();
  if (LibraryList.Count() > 0) LibraryChange(CurrentLibrary);
  QualityChange(nullptr);
  ShapeBarChange(nullptr);
  InitiateBitmapArrays();
  GaugeBarChange(nullptr);
  MaskChange(nullptr);
  LoadOrSaveProject(1);
  RefreshLiveTexts();
  // Last, once the options, the shapes and the project that the grid and
  // the viewer's fit read are in force, as when the window shows first.
  if (RecentSources.Current > 0) LoadStartupSource();
}

void TForm1::LoadStartupSource() {
  StartupSourcePending = true;
  const auto load = [this] {
    if (!StartupSourcePending) return;
    StartupSourcePending = false;
    if (const int first = StartSourceIndex(RecentSources, SourcesNotKept)) SourceChange(first);
    AskFeedbackIfDue();
  };
  if (isVisible()) {
    load();
    return;
  }
  // A very large picture takes long to read: the window comes first, and
  // the load runs over it with its progress and Cancel, once the window's
  // showing has been handled.
  platform::TNotifyEvent shown = OnShow;
  OnShow = [this, shown, load, posted = false](platform::TObject* sender) mutable {
    if (shown) shown(sender);
    if (!StartupSourcePending || posted) return;
    posted = true;
    QTimer::singleShot(0, window_, [load] { platform::RunHandler(load); });
  };
}

bool TForm1::CheckInstallation() {
  SettingsRegistry = std::make_unique<platform::TRegistry>();
  SettingsRegistry->SetRootKey(platform::HKEY_CURRENT_USER);
  if (!SettingsRegistry->KeyExists(SettingsKey)) {
    ShowErrorBox(NotInstalledMessage);
    platform::Application.Terminate();
    InstallationOk = false;
    return false;
  }
  std::string appData;
  GetSpecialFolder(platform::CSIDL_COMMON_APPDATA, appData);
  DataRoot = appData + "/Varnex/Quiltor Pro 8/";

  platform::TRegistry& reg = *SettingsRegistry;
  if (reg.OpenKey(SettingsKey, false)) {
    LanguageName =
        reg.GetDataType("Language") == platform::rdString ? reg.ReadString("Language") : "";
    int skin = ReadIntegerDef(reg, "Skin", SkinOff);
    StartCount = ReadIntegerDef(reg, "Starts", 0) + 1;
    reg.WriteInteger("Starts", StartCount);
    FeedbackGiven = ReadIntegerDef(reg, "Feedback", 0) != 0;
    reg.CloseKey();
    ApplySkin(skin);
  }
  InstallationOk = true;
  return true;
}

void TForm1::ApplySkin(int index) {
  // The menu has five items; anything else means no skin.
  if (index < 0 || index > SkinOff) index = SkinOff;
  SkinIndex = index;
  QAction* items[] = {ui_->SkinItem0, ui_->SkinItem1, ui_->SkinItem2, ui_->SkinItem3,
                      ui_->SkinItem4};
  items[index]->setChecked(true);
  if (!SkinStore1) {
    SkinStore1 = std::make_unique<skinning::TSkinStore>();
    skinning::AddBuiltinSkins(*SkinStore1);
    SkinData1 = std::make_unique<skinning::TSkinData>();
  }
  if (index < SkinOff) {
    SkinData1->LoadSkinFromStore(*SkinStore1, index);
    SkinData1->SetActive(true);
  } else {
    SkinData1->SetActive(false);
  }
  // A switch carried out later (once the windows run) tells when it is done.
  SkinData1->OnSkinChanged = [this](platform::TObject*) { ApplySkinColors(); };
  ApplySkinColors();
}

void TForm1::ApplySkinColors() {
  const bool skinned = SkinData1 && SkinData1->Active() && !SkinData1->SkinEmpty();
  PlotLook = {};
  platform::TColor ground = platform::clWindow, cropGround = platform::clBtnFace;
  if (skinned) {
    const skinning::TSkinDefinition& skin = SkinData1->Skin();
    const auto colour = [&](int slot, platform::TColor fallback) {
      return skin.ColorSet[static_cast<size_t>(slot)] ? skin.Colors[static_cast<size_t>(slot)]
                                                      : fallback;
    };
    ground = colour(skinning::csButtonFace, platform::clBtnFace);
    cropGround = ground;
    const bm32::TColor32 face = bm32::ColorToColor32(ground);
    const bm32::TColor32 shadow =
        bm32::ColorToColor32(colour(skinning::csButtonShadow, platform::RGB(128, 128, 128)));
    // The grid lines halfway between the ground and the outline.
    const auto half = [](bm32::TColor32 a, bm32::TColor32 b) {
      return 0xFF000000u | (((a & 0xFEFEFE) >> 1) + ((b & 0xFEFEFE) >> 1));
    };
    PlotLook.Ground = face;
    PlotLook.Frame = shadow;
    PlotLook.Lines = half(face, shadow);
  }
  for (bm32::TImgView32* view : {ui_->Viewer32, ui_->Painter32}) view->SetColor(ground);
  // The picture boxes show their ground until a source, a library or a
  // build fills them.
  for (bm32::TImage32* box : {ui_->ImgSource32, ui_->ImgLib32, ui_->ImgSrc32, ui_->PostImgView})
    box->SetColor(ground);
  if (ImgEnCrop) ImgEnCrop->SetBackground(cropGround);
  if (Library.TileCount > 0) PlotLibraryColors();
  if (CellColorBitmap32 && !CellColorBitmap32->IsEmpty()) PlotSourceColors(ui_->ImgSrc32);
  ColorInsPanel();
  if (QLabel* panel = Panel("StatusPanel"))
    if (!panel->testAttribute(Qt::WA_SetPalette)) panel->update();
}

void TForm1::CreateWorkingBitmaps() {
  auto b32 = [] { return std::make_unique<bm32::TBitmap32>(); };
  auto bmp = [] { return std::make_unique<platform::TBitmap>(); };
  SourceBitmap = bmp();
  LoadedSource32 = b32();
  PlaceWork32 = &Compositor->PlaceWork32;
  CurrentTile32 = &Compositor->CurrentTile32;
  MaskPicture32 = &Compositor->MaskPicture32;
  OverlayPicture32 = &Compositor->OverlayPicture32;
  ShadowPicture32 = &Compositor->ShadowPicture32;
  CellColorBitmap32 = b32();
  MosaicCanvas = b32();
  WorkSource32 = b32();
  PatternCanvas = b32();
  SourceMask32 = b32();
  SourceAlpha32 = b32();
  PreProcessBitmap = bmp();
  PostProcessBitmap = bmp();
  SingleCellBitmap = bmp();
  CropViewBitmap = bmp();
  TextureBitmap = bmp();
}

void TForm1::SetFolders() {
  ExeFolder = platform::ExeFolder();
  LibrariesFolder = DataRoot + "Libraries/";
  SourcesFolder = DataRoot + "Sources/";
  MasksFolder = DataRoot + "Masks/";
  TexturesFolder = DataRoot + "Textures/";
  ProjectsFolder = DataRoot + "Projects/";
  LanguagesFolder = ExeFolder + "Languages/";
}

void TForm1::CreateLayers() {
  auto add = [](bm32::TCustomImage32* control, bool sized, bm32::TDrawMode mode) {
    auto* layer = control->Layers()->Add<bm32::TRotLayer>();
    if (sized) layer->Bitmap()->SetSize(control->width(), control->height());
    layer->Bitmap()->SetDrawMode(mode);
    return layer;
  };
  SourceOverlayA = add(ui_->ImgSource32, false, bm32::dmBlend);
  SourceOverlayB = add(ui_->ImgSource32, false, bm32::dmBlend);
  SourceOverlayB->SetVisible(false);
  PrepareViewerControls();
  // The crop view: the source below, the pattern preview above it (linear
  // burn), the texture preview on top (transparent until used).
  CropViewBitmap->SetSize(std::max(ui_->ImgEnCrop->width(), 1),
                          std::max(ui_->ImgEnCrop->height(), 1));
  // White leaves the picture below unchanged under linear burn.
  CropViewBitmap->Canvas().Brush().SetColor(platform::clWhite);
  CropViewBitmap->Canvas().FillRect(
      platform::Rect(0, 0, CropViewBitmap->Width(), CropViewBitmap->Height()));
  int overlay = ImgEnCrop->AddLayer();
  ImgEnCrop->Assign(CropViewBitmap.get());
  int texture = ImgEnCrop->AddLayer();
  ImgEnCrop->GetLayer(overlay)->BlendOperation = 28;
  ImgEnCrop->GetLayer(texture)->Transparency = 0;
  // Blended: where the mosaic is transparent the view's ground shows, and
  // all of it until a build fills the layer.
  PostMosaicLayer = add(ui_->PostImgView, true, bm32::dmBlend);
  PostMosaicLayer->Bitmap()->Clear(0);
  PostColorLayer = add(ui_->PostImgView, true, bm32::dmBlend);
  PostSourceLayer = add(ui_->PostImgView, true, bm32::dmBlend);
  LibraryOverlay = add(ui_->LibPic32, true, bm32::dmBlend);
}

void TForm1::InitiateBitmapArrays() {
  for (TShapeTable* table : {&MaskShapes, &OverlayShapes, &ShadowShapes})
    for (auto& entry : *table) entry = std::make_unique<bm32::TBitmap32>();
}

void TForm1::ReadLanguageFile() {
  ReadLanguageStrings(LanguageFileName(LanguagesFolder, LanguageName),
                      LanguageFileName(LanguagesFolder, FallbackLanguage));
  ApplyMainCaptions(window_);
}

void TForm1::FitToScreen() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) FitInto(screen->availableGeometry());
}

void TForm1::FitInto(const QRect& area) {
  // The frame is known only once the window is shown; this is about what
  // window managers add around it.
  const QSize frame(16, 48);
  resize(size().boundedTo(area.size() - frame));
  move(area.topLeft() + QPoint((area.width() - frameGeometry().width()) / 2,
                               (area.height() - frameGeometry().height()) / 2));
}

void TForm1::FormActivate(platform::TObject*) {
  if (Form2) Form2->ApplyPrintDialogCaptions();
  if (InstallationOk && StartCount > 0 && StartCount % 25 == 0) FeedbackToVarnex();
}

int ProgramMain(int argc, char** argv) {
  png::RegisterPNGPicture();
  platform::GuiApplication app(argc, argv);
  skinning::RegisterSkinManager();
  platform::Application.SetTitle("Quiltor Pro");
  TForm1* form = platform::Application.CreateForm<TForm1>();
  form->FitToScreen();
  TForm2* print = platform::Application.CreateForm<TForm2>();
  TForm3* about = platform::Application.CreateForm<TForm3>();
  int code = 0;
  if (!platform::Application.Terminated()) {
    platform::Application.Run();
  } else {
    code = 1;
  }
  // The windows get their own frames and style back while the application lives.
  skinning::DestroySkinManager();
  FreeRuntimeWindows();
  delete about;
  delete print;
  delete form;
  return code;
}

}  // namespace mosaic
