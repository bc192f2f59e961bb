/*
 * Shows a picture as it will lie on a landscape or portrait page, lets the user choose
 * orientation, centring, scale and number of page divisions, and prints it on request. The picture
 * and the page outline are two stacked image controls, and the option handlers only change these
 * two and the labels. FormInitiate must run before each showing: it loads the picture, sets the
 * reference scale and builds the outlines, which MakeChoice frees again as the window closes.
 * Printing reads its settings back from the controls and from the preview's scale, so the preview
 * and the print share one state.
 */
#include "mosaic/app/PrintOptions.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_Layers.h"
#include "bitmap32/BM32_RangeBars.h"
#include "mosaic/app/QtStrings.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/PrintOptions_Layout.h"
#include "platform/Printers.h"

namespace mosaic {

// Points to the window constructed last and owns nothing; the constructor sets it and the
// destructor clears it.
TForm2* Form2 = nullptr;

namespace {

// Placed at 5, the outline spans 5 to 279 of the 284 pixel left panel, which leaves an equal
// margin on both sides.
constexpr int OutlineSide = 274;

}  // namespace

// ---- up-down control ----------------------------------------------------------------------

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setCursor(Qt::PointingHandCursor);
    // A button held down keeps emitting clicked, so Click runs once per repeat until the limit is
    // reached.
    b->setAutoRepeat(true);
  }
  QObject::connect(up_, &QToolButton::clicked, this, [this] { Click(true); });
  QObject::connect(down_, &QToolButton::clicked, this, [this] { Click(false); });
  resize(17, 24);
  up_->setGeometry(0, 0, 17, 12);
  down_->setGeometry(0, 12, 17, 12);
}

// A max below min is raised to min, because std::clamp needs ordered bounds: SetRange(5, 2) gives
// the range 5 to 5. The position is pulled into the new range without calling OnClick.
void TUpDown::SetRange(int min, int max) {
  min_ = min;
  max_ = std::max(min, max);
  position_ = std::clamp(position_, min_, max_);
}

// Does not call OnClick, so code that sets the position must update whatever shows it, as
// FormInitiate does with Label5.
void TUpDown::SetPosition(int position) {
  position_ = std::clamp(position, min_, max_);
}

void TUpDown::Click(bool up) {
  const int before = position_;
  SetPosition(position_ + (up ? 1 : -1));
  // At a limit the clamp leaves the position unchanged and the callback is skipped: a step down
  // from 1 in a range starting at 1 redraws nothing.
  if (position_ != before && OnClick) OnClick();
}

// ---- the window ---------------------------------------------------------------------------

TForm2::TForm2() {
  Form2 = this;
  // With these hints the title bar has no close button, so the window is left by OK, Cancel or
  // Escape, which all lead to MakeChoice.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowStaysOnTopHint);
  SetCaption("Print options");
  setFixedSize(461, 284);
  CreateControls();
  // Centring uses rect(), so it has to follow setFixedSize. Without a primary screen the window
  // stays where the system puts it.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // Until the owner supplies its own function there is no result, and OK just closes the window.
  ResultBitmap = [] { return static_cast<const bm32::TBitmap32*>(nullptr); };
}

TForm2::~TForm2() {
  FreeOutlines();
  // A window created later may have taken over the pointer, which must then survive this
  // destruction.
  if (Form2 == this) Form2 = nullptr;
}

void TForm2::CreateControls() {
  LeftPanel = new QWidget(this);
  LeftPanel->setGeometry(0, 0, 284, 284);
  auto image = [this](int left, int top, int side, bm32::TScaleMode mode) {
    auto* control = new bm32::TImage32(LeftPanel);
    control->setGeometry(left, top, side, side);
    control->SetScaleMode(mode);
    control->SetScale(1);
    control->SetBitmapAlign(bm32::baTopLeft);
    control->Bitmap()->SetResamplerClassName("TNearestResampler");
    control->Bitmap()->SetDrawMode(bm32::dmBlend);
    return control;
  };
  PageOutline = image(5, 5, OutlineSide, bm32::smScale);
  PageOutline->setObjectName("PageOutline");
  Preview = image(12, 12, PreviewSide, bm32::smOptimalScaled);
  Preview->setObjectName("Preview");

  RightPanel = new QWidget(this);
  RightPanel->setGeometry(284, 0, 461 - 284, 284);
  // The titles are children of the panel, made after their group boxes and so stacked above them.
  // Each sits 8 pixels above its frame's top (12 gives 4, 94 gives 86), which lays it over the
  // border.
  auto title = [this](const char* text, int top) {
    auto* label = new QLabel(text, RightPanel);
    QFont font("Verdana");
    font.setPixelSize(13);
    font.setBold(true);
    label->setFont(font);
    platform::SetTextColor(label, QColor(0x00, 0x80, 0x80));
    label->move(16, top);
    label->adjustSize();
    return label;
  };
  OrientFrame = new QGroupBox(RightPanel);
  OrientFrame->setGeometry(6, 12, 165, 72);
  Orient1 = new QRadioButton("Landscape", OrientFrame);
  Orient1->setObjectName("Orient1");
  Orient1->setGeometry(12, 20, 140, 20);
  // Initial states are set before the signals are connected below, so no handler runs while the
  // controls are still being built.
  Orient1->setChecked(true);
  Orient2 = new QRadioButton("Portrait", OrientFrame);
  Orient2->setObjectName("Orient2");
  Orient2->setGeometry(12, 44, 140, 20);
  OrientTitle = title("Orientation", 4);

  PositionFrame = new QGroupBox(RightPanel);
  PositionFrame->setGeometry(6, 94, 165, 148);
  CenterBox = new QCheckBox("Center the picture", PositionFrame);
  CenterBox->setObjectName("CenterBox");
  CenterBox->setGeometry(12, 20, 145, 20);
  FillBox = new QCheckBox("Page fill", PositionFrame);
  FillBox->setObjectName("FillBox");
  FillBox->setGeometry(12, 42, 145, 20);
  FillBox->setChecked(true);
  Label2 = new QLabel("Scale", PositionFrame);
  Label2->setGeometry(10, 68, 36, 16);
  Label2->setEnabled(false);
  ScaleBar = new bm32::TGaugeBar(PositionFrame);
  ScaleBar->setGeometry(48, 68, 81, 16);
  ScaleBar->SetMin(1);
  ScaleBar->SetPosition(1);
  ScaleBar->setEnabled(false);
  Label3 = new QLabel("100%", PositionFrame);
  Label3->setGeometry(132, 68, 32, 16);
  Label4 = new QLabel("Nr. of page divisions", PositionFrame);
  Label4->setGeometry(12, 94, 145, 16);
  Label5 = new QLabel("1", PositionFrame);
  Label5->setGeometry(12, 116, 24, 20);
  DivsUD = new TUpDown(PositionFrame);
  DivsUD->move(40, 114);
  DivsUD->SetRange(1, MaxPageDivisions);
  DivsUD->SetPosition(1);
  PositionTitle = title("Position and size", 86);

  OKBtn = new QPushButton("OK", RightPanel);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setGeometry(8, 250, 75, 25);
  CancelBtn = new QPushButton("Cancel", RightPanel);
  CancelBtn->setObjectName("CancelBtn");
  CancelBtn->setGeometry(94, 250, 75, 25);

  auto handler = [](std::function<void()> f) {
    return [f = std::move(f)] { platform::RunHandler(f); };
  };
  // Switching orientation toggles both radio buttons; acting only on the one turned on gives a
  // single ChangeOrientation per switch.
  QObject::connect(Orient1, &QRadioButton::toggled, this,
                   [h = handler([this] { ChangeOrientation(); })](bool on) {
                     if (on) h();
                   });
  QObject::connect(Orient2, &QRadioButton::toggled, this,
                   [h = handler([this] { ChangeOrientation(); })](bool on) {
                     if (on) h();
                   });
  QObject::connect(CenterBox, &QCheckBox::toggled, this, handler([this] { CenterImage(); }));
  QObject::connect(FillBox, &QCheckBox::toggled, this, handler([this] { SetPageFill(); }));
  ScaleBar->OnChange = [this](platform::TObject*) { ScaleChange(); };
  DivsUD->OnClick = handler([this] { SetNrOfPages(); });
  QObject::connect(OKBtn, &QPushButton::clicked, this, handler([this] { MakeChoice(OKBtn); }));
  QObject::connect(CancelBtn, &QPushButton::clicked, this,
                   handler([this] { MakeChoice(CancelBtn); }));
  // A window with a Cancel button closes on Escape as by that button.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  QObject::connect(escape, &QShortcut::activated, this, handler([this] { MakeChoice(CancelBtn); }));
}

void TForm2::SetStayOnTop(bool onTop) {
  platform::SetWantedWindowFlag(this, Qt::WindowStaysOnTopHint, onTop);
}

// The layer is added to PageOutline's layers, but the caller keeps the pointer and FreeOutlines
// deletes it.
bm32::TRotLayer* TForm2::NewOutline(bool portrait) {
  auto* layer = PageOutline->Layers()->Add<bm32::TRotLayer>();
  bm32::TBitmap32& b = *layer->Bitmap();
  b.SetSize(PageOutline->width(), PageOutline->height());
  b.Clear(0);  // transparent: only the frame shows over the panel
  // The same point is the bitmap's centre and the layer's position, so the bitmap covers the
  // control without an offset: a side of 274 gives 137. Dividing by 2.0f keeps the half pixel of
  // an odd side.
  const bm32::TSinglePoint centre{b.Width() / 2.0f, b.Height() / 2.0f};
  layer->SetBitmapCenter(centre);
  layer->SetPosition(centre);
  DrawPageFrame(b, portrait);
  b.SetDrawMode(bm32::dmBlend);
  layer->SetScaled(true);
  return layer;
}

// Resetting the pointers makes repeated calls harmless, as when MakeChoice is followed by
// FormInitiate or the destructor, and lets the other methods test whether outlines exist.
void TForm2::FreeOutlines() {
  delete PortraitOutline;
  delete LandscapeOutline;
  PortraitOutline = LandscapeOutline = nullptr;
}

void TForm2::FormInitiate(const bm32::TBitmap32& bitmap) {
  PreviewWidth = PreviewSide;
  PreviewHeight = PreviewSide;
  // The count starts at one page again, and the control and its label with it.
  PageDivisions = 1;
  DivsUD->SetPosition(1);
  Label5->setText("1");
  // PrintBmp takes the flag away for the print dialog, so it is restored for each showing.
  SetStayOnTop(true);

  Preview->SetBitmap(&bitmap);
  // Must be set before the scale bar is touched, since ScaleChange computes from it.
  InitialScale = PageFillScale(bitmap.Width());
  Preview->SetScale(InitialScale);
  Preview->SetBitmapAlign(bm32::baTopLeft);

  // Min goes first only once Max lies above it, so that a range left from a
  // smaller picture does not lift the new Max.
  const TScaleRange range = ScaleBarRange(Preview->Scale());
  // From 40..80 to 10..20 the steps give 10..80, 10..20, 10..20; from 10..20 to 40..80 they give
  // 10..20, 10..80, 40..80. Min never passes Max on the way.
  ScaleBar->SetMin(std::min(range.Min, ScaleBar->Min()));
  ScaleBar->SetMax(range.Max);
  ScaleBar->SetMin(range.Min);
  ScaleBar->SetPosition(ScaleBar->Max());

  FreeOutlines();
  PortraitOutline = NewOutline(true);
  LandscapeOutline = NewOutline(false);
  LandscapeOutline->SetVisible(false);
  // Applies the options left from the last showing: it picks the visible outline, places the
  // preview and replaces the top left alignment set above if centring is checked.
  ChangeOrientation();
}

void TForm2::ChangeOrientation() {
  const bool landscape = Orient1->isChecked();
  const platform::TRect r = PreviewBounds(landscape);
  Preview->setGeometry(r.Left, r.Top, r.Width(), r.Height());
  if (PortraitOutline) PortraitOutline->SetVisible(!landscape);
  if (LandscapeOutline) LandscapeOutline->SetVisible(landscape);
  SetPageFill();
  CenterImage();
}

void TForm2::CenterImage() {
  Preview->SetBitmapAlign(CenterBox->isChecked() ? bm32::baCenter : bm32::baTopLeft);
}

// The bar's position counts relative to its Max, so Max and InitialScale have to belong to the
// same picture. The label is made from the scale read back from the preview.
void TForm2::ScaleChange() {
  Preview->SetScale(ScaleOfPosition(ScaleBar->Position(), ScaleBar->Max(), InitialScale));
  Label3->setText(Q(ScaleLabelText(Preview->Scale(), InitialScale)));
}

void TForm2::SetPageFill() {
  const bool fill = FillBox->isChecked();
  if (fill) ScaleBar->SetPosition(ScaleBar->Max());
  // Called directly because the position may already be at Max, where setting it need not report a
  // change.
  ScaleChange();
  ScaleBar->setEnabled(!fill);
  Label2->setEnabled(!fill);
}

void TForm2::SetNrOfPages() {
  PageDivisions = DivsUD->Position();
  Label5->setText(QString::number(PageDivisions));
  // Both outlines are redrawn, the hidden one too, so a later change of orientation only has to
  // switch visibility.
  if (PortraitOutline) DrawPageOutline(*PortraitOutline->Bitmap(), true, PageDivisions);
  if (LandscapeOutline) DrawPageOutline(*LandscapeOutline->Bitmap(), false, PageDivisions);
  PageOutline->Changed();
}

void TForm2::MakeChoice(QObject* sender) {
  // The window closes and the outlines go whatever printing does.
  struct TClose {
    TForm2* form;
    ~TClose() {
      form->FreeOutlines();
      form->Hide();
    }
  } close{this};
  if (sender == OKBtn) {
    // The picture is fetched at the moment of OK, not kept from FormInitiate; a null result prints
    // nothing.
    if (const bm32::TBitmap32* result = ResultBitmap ? ResultBitmap() : nullptr) PrintBmp(*result);
  }
}

// Returns false when the bitmap is empty, the dialog is cancelled or the layout is empty, and true
// once the poster has been handed to the printer.
bool TForm2::PrintBmp(const bm32::TBitmap32& bitmap) {
  platform::TPrinter& printer = platform::Printer();
  printer.SetTitle("Quiltor Print");
  // The print dialog must be able to come to the front.
  SetStayOnTop(false);
  if (bitmap.IsEmpty()) return false;
  // Set before the dialog opens, so that it starts from the orientation chosen here.
  printer.SetOrientation(Orient1->isChecked() ? platform::poLandscape : platform::poPortrait);
  platform::TPrintDialog dialog;
  if (!dialog.Execute(this)) return false;
  // The page size is read only after the dialog, where the user may have picked another printer or
  // paper.
  const TPosterLayout layout = PosterLayout(
      bitmap.Width(), bitmap.Height(), printer.PageWidth(), printer.PageHeight(),
      PrintSizeFactor(Preview->Scale(), InitialScale), CenterBox->isChecked(), PageDivisions);
  if (layout.Empty()) return false;
  PrintPoster(printer, bitmap, layout, HighQuality);
  return true;
}

void TForm2::ApplyPrintDialogCaptions() {
  CancelBtn->setText(Q(Lang(5)));
  OKBtn->setText(Q(Lang(6)));
  // The leading space sets the caption off from the box or radio button.
  CenterBox->setText(Q(" " + Lang(25)));
  FillBox->setText(Q(" " + Lang(26)));
  PositionTitle->setText(Q(Lang(96)));
  // Titles have no fixed geometry, so they are resized to the new text; otherwise a longer caption
  // would be cut off.
  PositionTitle->adjustSize();
  Label2->setText(Q(Lang(97)));
  OrientTitle->setText(Q(Lang(98)));
  OrientTitle->adjustSize();
  Label4->setText(Q(Lang(99)));
  Orient1->setText(Q(" " + Lang(137)));
  Orient2->setText(Q(" " + Lang(138)));
}

}  // namespace mosaic
