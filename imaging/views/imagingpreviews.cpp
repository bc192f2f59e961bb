/*
 * Lets the user choose how a picture is to be stored, with one tab per file format, and shows what
 * the choice does to it. The settings live in work_, a copy of the caller's record: ShowParams
 * fills the controls from it, and a change in a control goes through Changed and ReadControls back
 * into it. Preview saves a copy of the picture to memory with these settings and loads it into the
 * second view, which gives both the look and the size. Only Apply writes to the caller's record,
 * and only the active page's fields. Several pages share the colour depth fields of work_, so
 * ReadControls has to run for the active page before they are used.
 */
#include "imaging/views/imagingpreviews.h"

#include <QCheckBox>
#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "imaging/core/iepalettedialog.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Drawing.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Widget.h"

namespace imaging {

namespace {

// Entries of the message store.
enum : int {
  // Msg passes these numbers unchanged to GetLocalizedMessage, so a value may change only together
  // with the store. Their order in the list has no meaning.
  msgPreview = 0,
  msgOriginal = 1,
  msgResult = 2,
  msgOK = 3,
  msgCancel = 4,
  msgLockPreview = 5,
  msgName = 51,
  msgDescription = 52,
  msgPageName = 53,
  msgPageNumber = 54,
  msgOf = 55,
  msgHorizPosInch = 56,
  msgVertPosInch = 57,
  msgParametersPreview = 37,
  msgQuality = 38,
  msgDCTMethod = 39,
  msgSmoothing = 40,
  msgOptimalHuffman = 42,
  msgOriginalSize = 43,
  msgCompressedSize = 44,
  msgAdvanced = 45,
  msgProgressive = 46,
  msgCompression = 47,
  msgImageIndex = 48,
  msgDocumentInfo = 50,
  msgPhotometric = 49,
  msgColors = 58,
  msgTransparent = 59,
  msgInterlaced = 61,
  msgBackground = 62,
  msgHorizPos = 63,
  msgVertPos = 64,
  msgDelayTime = 65,
  msgFilter = 66,
  msgApply = 120,
  msgRate = 123,
  msgUpdatesPreview = 128,
};

// One colour depth as samples per pixel and bits per sample: "256" is one sample of 8 bits, "16M"
// three of 8.
struct TColorChoice {
  const char* text;
  int samples, bits;
};
const TColorChoice kTiffColors[] = {
    {"B/W", 1, 1}, {"16", 1, 4}, {"256", 1, 8}, {"65536", 1, 16}, {"16M", 3, 8}};
// Row numbers of kTiffColors, which ColorCombo also stores as the entries' data; the table and
// this list must be changed together.
enum : int { clBW, cl16, cl256, cl65536, cl16M };
const TColorChoice kPngColors[] = {{"B/W", 1, 1}, {"256", 1, 8}, {"16M", 3, 8}};
// "16M (32bit)" asks for the same as "16M": the writer adds the fourth byte
// exactly when the picture has an alpha channel to keep.
const TColorChoice kBmpColors[] = {
    {"B/W", 1, 1}, {"16", 1, 4}, {"256", 1, 8}, {"16M", 3, 8}, {"16M (32bit)", 3, 8}};
const TColorChoice kPcxColors[] = {{"B/W", 1, 1}, {"16", 1, 4}, {"256", 1, 8}, {"16M", 3, 8}};

// Ties a page's flag to its tab title and to the file type it writes. A page needs a row here:
// AddPage gives no tab to a flag it cannot find.
struct TPageInfo {
  uint16_t bit;
  const char* title;
  int fileType;
};
// In the order the tabs are shown.
const TPageInfo kPages[] = {{ppJPEG, "JPEG", ioJPEG}, {ppTIFF, "TIFF", ioTIFF},
                            {ppGIF, "GIF", ioGIF},    {ppBMP, "BMP", ioBMP},
                            {ppPCX, "PCX", ioPCX},    {ppPNG, "PNG", ioPNG},
                            {ppTGA, "TGA", ioTGA},    {ppJ2000, "JPEG 2000", ioJ2K}};

// Values as kept in TiffCompression. 1 to 4 are the fax codings, which have no names here and are
// recognised by IsFax.
enum : int { tcNone = 0, tcLZW = 5, tcJPEG = 7, tcPackBits = 8, tcZIP = 9 };
// The TIFF photometric codes. Their order is relied on: the code below tests for grey with "up to
// phBlackIsZero" and for the separated and YCbCr-like spaces with "from phCMYK on".
enum : int {
  phWhiteIsZero = 0,
  phBlackIsZero = 1,
  phRGB = 2,
  phPalette = 3,
  phCMYK = 5,
  phYCbCr = 6,
  phCIELab = 7
};

bool IsFax(int compression) {
  return compression >= 1 && compression <= 4;
}

int SelectedData(const QComboBox* c) {
  return c->currentData().toInt();
}

// A value that is not on offer selects the first entry. A record with LZW, where the list lacks
// it, would show UNCOMPRESSED.
void SelectData(QComboBox* c, int value) {
  const int at = c->findData(value);
  c->setCurrentIndex(at >= 0 ? at : 0);
}

// The first choice that keeps the record's colours.
int ColorIndex(const TColorChoice* table, int count, int samples, int bits) {
  // Used when no grey or palette entry is wide enough: one sample of 16 bits against kPngColors
  // passes "B/W" and "256" and ends with "256", index 1. Three or more samples take the first
  // three-sample entry instead, index 2 there.
  int lastGray = 0;
  for (int i = 0; i < count; ++i) {
    if (samples >= 3 && table[i].samples == 3) return i;
    if (table[i].samples != 1) continue;
    if (samples < 3 && bits <= table[i].bits) return i;
    lastGray = i;
  }
  return lastGray;
}

// Each entry carries its table row as data, so it can still be found after others are removed or
// its text is changed.
QComboBox* ColorCombo(const TColorChoice* table, int count) {
  auto* c = new QComboBox;
  for (int i = 0; i < count; ++i) c->addItem(table[i].text, i);
  return c;
}

}  // namespace

TfIOPreviews::TfIOPreviews(TIEPreviewsRequest& request) : request_(request) {
  // The dialog edits this copy, so Cancel has nothing to undo.
  work_.Assign(*request.Params);
  source_ = std::make_unique<TImagingView>();
  result_ = std::make_unique<TImagingView>();
  for (TImagingView* v : {source_.get(), result_.get()}) {
    v->SetBackgroundStyle(iebsChessboard);
    v->SetCenter(true);
    v->AutoFit = true;
  }
  // Only the first view gets the picture here; the second stays without one until Preview loads
  // the stored result.
  source_->GetIEBitmap()->Assign(request.Picture);
  source_->ImageChange();
  source_->SetMouseInteract(miZoom | miScroll);
  // Each zoom or scroll of the original is repeated in the result, so both show the same part.
  source_->OnViewChange = [this](platform::TObject*, int) { FollowSource(); };
  // A zoom the user chose stays when the window is resized.
  source_->OnZoomIn =
      source_->OnZoomOut = [this](platform::TObject*, double&) { source_->AutoFit = false; };

  auto* box = new QVBoxLayout(this);
  auto* views = new QGridLayout;
  views->addWidget(Label(msgOriginal), 0, 0);
  views->addWidget(Label(msgResult), 0, 1);
  auto* sourceWidget = new TImagingViewWidget(source_.get());
  auto* resultWidget = new TImagingViewWidget(result_.get());
  sourceWidget->setMinimumSize(250, 200);
  resultWidget->setMinimumSize(250, 200);
  views->addWidget(sourceWidget, 1, 0);
  views->addWidget(resultWidget, 1, 1);
  box->addLayout(views, 1);
  tabs_ = new QTabWidget;
  box->addWidget(tabs_);
  // BuildPages must come before Simplify, which hides the widgets that BuildPages gathered in
  // fullOnly_.
  BuildPages();
  if (request.Simplified) Simplify();
  auto* sizes = new QFormLayout;
  originalSize_ = new QLabel;
  compressedSize_label_ = new QLabel;
  sizes->addRow(Label(msgOriginalSize), originalSize_);
  sizes->addRow(Label(msgCompressedSize), compressedSize_label_);
  box->addLayout(sizes);
  auto* buttons = new QHBoxLayout;
  LockPreview = Captioned(new QCheckBox, msgLockPreview);
  buttons->addWidget(LockPreview);
  Progress = new QProgressBar;
  Progress->setRange(0, 100);
  Progress->setValue(0);
  Progress->setTextVisible(false);
  Progress->setMaximumHeight(12);
  buttons->addWidget(Progress, 1);
  PreviewButton = Captioned(new QPushButton, msgPreview);
  OkButton = Captioned(new QPushButton, msgOK);
  CancelButton = Captioned(new QPushButton, msgCancel);
  ApplyButton = Captioned(new QPushButton, msgApply);
  OkButton->setDefault(true);
  ApplyButton->setVisible(request.ApplyButton);
  // Nothing has been edited yet; Changed enables the button, and Apply or a change of tab disables
  // it again.
  ApplyButton->setEnabled(false);
  for (QPushButton* b : {PreviewButton, OkButton, CancelButton, ApplyButton}) buttons->addWidget(b);
  box->addLayout(buttons);
  resize(560, 560);
  // Comes after the controls are made, since SetLanguage also writes LockPreview's tool tip.
  SetLanguage(request.Language);

  // The size is that of 24-bit rows padded to 4 bytes, whatever the picture's own format: a width
  // of 101 gives (2424 + 31) / 32 * 4 = 304 bytes a row. The 64-bit type keeps large pictures from
  // overflowing.
  const int64_t rowBytes = (int64_t{request.Picture->Width()} * 24 + 31) / 32 * 4;
  originalSize_->setText(QStringLiteral("%1 bytes").arg(rowBytes * request.Picture->Height()));
  // Set before the toggled signal is connected, so a box that starts checked runs no preview while
  // the form is still being built.
  LockPreview->setChecked(request.LockPreview);
  PreviewButton->setEnabled(!request.LockPreview);
  QObject::connect(LockPreview, &QCheckBox::toggled, [this](bool locked) {
    // With the lock on, every change previews by itself and the button has no use. Turning the
    // lock on previews at once, to catch up with earlier edits.
    PreviewButton->setEnabled(!locked);
    if (locked) Preview();
  });
  QObject::connect(PreviewButton, &QPushButton::clicked, [this] { Preview(); });
  QObject::connect(OkButton, &QPushButton::clicked, [this] {
    Apply();
    SetModalResult(platform::mrOk);
  });
  QObject::connect(CancelButton, &QPushButton::clicked,
                   [this] { SetModalResult(platform::mrCancel); });
  QObject::connect(ApplyButton, &QPushButton::clicked, [this] { Apply(); });
  result_->GetIO()->OnProgress = [this](platform::TObject*, int percent) { ShowProgress(percent); };
  // The size shown belongs to the page just left, so it is cleared; -1 means that no stored size
  // is known. Connected after BuildPages, so adding the tabs does not set this off.
  QObject::connect(tabs_, &QTabWidget::currentChanged, [this] {
    ApplyButton->setEnabled(false);
    compressedSize_ = -1;
    compressedSize_label_->clear();
    if (LockPreview->isChecked()) Preview();
  });
}

TfIOPreviews::~TfIOPreviews() = default;

QFormLayout* TfIOPreviews::AddPage(uint16_t bit) {
  auto* w = new QWidget;
  // The page's flag travels with the widget, and ActivePage, SetActivePage and SetPages read it
  // from there. No code depends on a tab's number, which follows from the order of the AddPage
  // calls.
  w->setProperty("page", bit);
  for (const TPageInfo& p : kPages)
    if (p.bit == bit) tabs_->addTab(w, p.title);
  return new QFormLayout(w);
}

// Connects the control's change signal to Changed, passing the control itself so that
// KeepTiffChoicesTogether knows which choice the user made last. A control of a type not tested
// for here would go unnoticed.
void TfIOPreviews::Watch(QObject* control) {
  auto changed = [this, control] { Changed(control); };
  if (auto* c = qobject_cast<QComboBox*>(control))
    QObject::connect(c, &QComboBox::currentIndexChanged, changed);
  if (auto* c = qobject_cast<QCheckBox*>(control))
    QObject::connect(c, &QCheckBox::toggled, changed);
  if (auto* c = qobject_cast<QSlider*>(control))
    QObject::connect(c, &QSlider::valueChanged, changed);
  if (auto* c = qobject_cast<QSpinBox*>(control))
    QObject::connect(c, &QSpinBox::valueChanged, changed);
  // textEdited reports typing only; a text set by the program, as in ShowParams, does not raise
  // it.
  if (auto* c = qobject_cast<QLineEdit*>(control))
    QObject::connect(c, &QLineEdit::textEdited, changed);
}

// A slider with a number box beside it, kept in step.
static QHBoxLayout* SliderRow(QSlider* slider, int minimum, int maximum, int tick) {
  slider->setRange(minimum, maximum);
  slider->setTickInterval(tick);
  slider->setTickPosition(QSlider::TicksBelow);
  auto* number = new QSpinBox;
  number->setRange(minimum, maximum);
  // The two connections do not chase each other, because Qt emits valueChanged only when the value
  // really changes. Watching the slider alone is enough: a number typed in the box reaches Changed
  // through it.
  QObject::connect(slider, &QSlider::valueChanged, number, &QSpinBox::setValue);
  QObject::connect(number, &QSpinBox::valueChanged, slider, &QSlider::setValue);
  auto* row = new QHBoxLayout;
  row->addWidget(slider, 1);
  row->addWidget(number);
  return row;
}

void TfIOPreviews::BuildPages() {
  // A group of choices the simplified pages leave out.
  auto group = [this](QFormLayout* page, int message) {
    // Only the box goes into fullOnly_; hiding it hides the rows inside it too.
    auto* box = Captioned(new QGroupBox, message);
    page->addRow(box);
    fullOnly_.push_back(box);
    return new QFormLayout(box);
  };
  // Marks a single field as left out of the simplified pages and hands it back, so that it can be
  // wrapped right inside an addRow call.
  auto full = [this](QWidget* field) {
    fullOnly_.push_back(field);
    return field;
  };
  auto number = [](int minimum, int maximum) {
    auto* box = new QSpinBox;
    box->setRange(minimum, maximum);
    return box;
  };

  QFormLayout* jpeg = AddPage(ppJPEG);
  JpegQuality = new QSlider(Qt::Horizontal);
  jpeg->addRow(Label(msgQuality), SliderRow(JpegQuality, 0, 100, 5));
  JpegColorSpace = new QComboBox;
  // The running index becomes the entry's data and ends up in JpegColorSpace as the code of the
  // colour space, so the order of the names is fixed.
  int index = 0;
  for (const char* s : {"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"})
    JpegColorSpace->addItem(s, index++);
  jpeg->addRow(Label(msgPhotometric), full(JpegColorSpace));
  QFormLayout* jpegMore = group(jpeg, msgAdvanced);
  JpegDCTMethod = new QComboBox;
  // The position in this list is the value stored in JpegDCTMethod.
  JpegDCTMethod->addItems({"ISLOW", "IFAST", "FLOAT"});
  jpegMore->addRow(Label(msgDCTMethod), JpegDCTMethod);
  JpegSmoothing = number(0, 100);
  jpegMore->addRow(Label(msgSmoothing), JpegSmoothing);
  JpegOptimal = Captioned(new QCheckBox, msgOptimalHuffman);
  JpegProgressive = Captioned(new QCheckBox, msgProgressive);
  jpegMore->addRow(JpegOptimal);
  jpegMore->addRow(JpegProgressive);

  QFormLayout* tiff = AddPage(ppTIFF);
  TiffCompression = new QComboBox;
  const std::pair<const char*, int> compressions[] = {{"UNCOMPRESSED", tcNone},
                                                      {"CCITT1D", 1},
                                                      {"G3FAX1D", 2},
                                                      {"G3FAX2D", 3},
                                                      {"G4FAX", 4},
                                                      {"LZW", tcLZW},
                                                      {"JPEG", tcJPEG},
                                                      {"PACKBITS", tcPackBits},
                                                      {"ZIP", tcZIP}};
  // LZW is offered only where an encoder exists to write it.
  const bool lzw = work_.TiffLzwCompress || DefTiffLzwCompress;
  for (const auto& [text, value] : compressions)
    if (value != tcLZW || lzw) TiffCompression->addItem(text, value);
  tiff->addRow(Label(msgCompression), TiffCompression);
  // The removal below goes by position, which still equals cl65536 because nothing has been taken
  // out of the list before. Later code has to search by data.
  TiffColors = ColorCombo(kTiffColors, 5);
  // 16-bit grey rows are stored only from a 16-bit grey picture.
  if (request_.Picture->PixelFormat() != ie16g) TiffColors->removeItem(cl65536);
  tiff->addRow(Label(msgColors), TiffColors);
  TiffImageIndex = number(0, 1000);
  tiff->addRow(Label(msgImageIndex), full(TiffImageIndex));
  TiffPhotometric = new QComboBox;
  // A transparency mask is no picture of its own: the writer has no rows for it.
  const std::pair<const char*, int> photometrics[] = {{"WHITEISZERO/Gray", phWhiteIsZero},
                                                      {"BLACKISZERO/Gray", phBlackIsZero},
                                                      {"RGB", phRGB},
                                                      {"RGBPALETTE", phPalette},
                                                      {"CMYK", phCMYK},
                                                      {"YCBCR", phYCbCr},
                                                      {"CIELAB", phCIELab}};
  for (const auto& [text, value] : photometrics) TiffPhotometric->addItem(text, value);
  tiff->addRow(Label(msgPhotometric), full(TiffPhotometric));
  QFormLayout* document = group(tiff, msgDocumentInfo);
  TiffDocumentName = new QLineEdit;
  TiffDescription = new QLineEdit;
  TiffPageName = new QLineEdit;
  document->addRow(Label(msgName), TiffDocumentName);
  document->addRow(Label(msgDescription), TiffDescription);
  document->addRow(Label(msgPageName), TiffPageName);
  // Blank page numbers store no page-number tag.
  TiffPageNumber = number(-1, 65535);
  TiffPageCount = number(-1, 65535);
  // Qt shows the special text at the minimum, so -1 looks blank. It is a space because an empty
  // text would turn the feature off and show -1.
  for (QSpinBox* b : {TiffPageNumber, TiffPageCount}) b->setSpecialValueText(" ");
  auto* pageRow = new QHBoxLayout;
  pageRow->addWidget(TiffPageNumber, 1);
  pageRow->addWidget(Captioned(new QLabel, msgOf));
  pageRow->addWidget(TiffPageCount, 1);
  document->addRow(Label(msgPageNumber), pageRow);
  TiffXPos = number(0, 100000);
  TiffYPos = number(0, 100000);
  document->addRow(Label(msgHorizPosInch), TiffXPos);
  document->addRow(Label(msgVertPosInch), TiffYPos);

  QFormLayout* gif = AddPage(ppGIF);
  GifColors = new QComboBox;
  // Starts at 1 because the data is the bits per pixel: "B/W" is 1, "16" is 4 and "256" is 8.
  // ReadControls stores it directly in BitsPerSample.
  index = 1;
  for (const char* s : {"B/W", "4", "8", "16", "32", "64", "128", "256"})
    GifColors->addItem(s, index++);
  gif->addRow(Label(msgColors), GifColors);
  GifImageIndex = number(0, 1000);
  gif->addRow(Label(msgImageIndex), full(GifImageIndex));
  GifInterlaced = Captioned(new QCheckBox, msgInterlaced);
  gif->addRow(full(GifInterlaced));
  GifTransparent = Captioned(new QCheckBox, msgTransparent);
  // With true the colour can come only from the palette of the stored picture; the PNG and TGA
  // panels pass false and get a free colour dialog when there is no palette.
  GifTransparentColor = ColorPanel(&TIOParamsFields::GifTransparentColor, true);
  QObject::connect(GifTransparent, &QCheckBox::toggled, GifTransparentColor,
                   &QPushButton::setEnabled);
  // The check box takes the label's place in the row, so hiding its row in Simplify hides the
  // colour button as well.
  gif->addRow(full(GifTransparent), GifTransparentColor);
  QFormLayout* gifMore = group(gif, msgAdvanced);
  GifXPos = number(0, 65535);
  GifYPos = number(0, 65535);
  GifDelay = number(0, 65535);
  GifDelay->setSuffix(" 1/100 s");
  gifMore->addRow(Label(msgHorizPos), GifXPos);
  gifMore->addRow(Label(msgVertPos), GifYPos);
  gifMore->addRow(Label(msgDelayTime), GifDelay);
  GifBackground = ColorPanel(&TIOParamsFields::GifBackground, true);
  gifMore->addRow(Label(msgBackground), GifBackground);

  QFormLayout* bmp = AddPage(ppBMP);
  BmpCompression = new QComboBox;
  BmpCompression->addItems({"UNCOMPRESSED", "RLE"});
  bmp->addRow(Label(msgCompression), BmpCompression);
  BmpColors = ColorCombo(kBmpColors, 5);
  bmp->addRow(Label(msgColors), BmpColors);

  QFormLayout* pcx = AddPage(ppPCX);
  PcxCompression = new QComboBox;
  PcxCompression->addItems({"UNCOMPRESSED", "RLE"});
  pcx->addRow(Label(msgCompression), PcxCompression);
  PcxColors = ColorCombo(kPcxColors, 4);
  pcx->addRow(Label(msgColors), PcxColors);

  QFormLayout* png = AddPage(ppPNG);
  PngColors = ColorCombo(kPngColors, 3);
  png->addRow(Label(msgColors), PngColors);
  PngInterlaced = Captioned(new QCheckBox, msgInterlaced);
  png->addRow(PngInterlaced);
  PngBackground = ColorPanel(&TIOParamsFields::PngBackground, false);
  png->addRow(Label(msgBackground), full(PngBackground));
  QFormLayout* pngMore = group(png, msgAdvanced);
  PngFilter = new QComboBox;
  // The data is the index 0, 1 or 2, which is what goes into PngFilter.
  index = 0;
  for (const char* s : {"None", "Sub", "Paeth"}) PngFilter->addItem(s, index++);
  pngMore->addRow(Label(msgFilter), PngFilter);
  PngCompression = new QComboBox;
  // The data is the compression level itself, 0 for "None", 1 to 8 as written and 9 for "Max".
  PngCompression->addItem("None", 0);
  for (int i = 1; i <= 8; ++i) PngCompression->addItem(QString::number(i), i);
  PngCompression->addItem("Max", 9);
  pngMore->addRow(Label(msgCompression), PngCompression);

  QFormLayout* tga = AddPage(ppTGA);
  // The TGA page uses the PNG table, here, in ShowParams and in ReadControls; a change to that
  // table changes both pages.
  TgaColors = ColorCombo(kPngColors, 3);
  tga->addRow(Label(msgColors), TgaColors);
  TgaCompressed = Captioned(new QCheckBox, msgCompression);
  tga->addRow(TgaCompressed);
  TgaBackground = ColorPanel(&TIOParamsFields::TgaBackground, false);
  tga->addRow(Label(msgBackground), full(TgaBackground));
  TgaName = new QLineEdit;
  TgaName->setMaxLength(40);  // the room the file has for it
  tga->addRow(Label(msgName), full(TgaName));
  TgaDescription = new QLineEdit;
  TgaDescription->setMaxLength(254);
  tga->addRow(Label(msgDescription), full(TgaDescription));

  QFormLayout* j2000 = AddPage(ppJ2000);
  // The share of the uncompressed size kept, in thousandths; all of it is
  // stored without loss.
  J2000Rate = new QSlider(Qt::Horizontal);
  j2000->addRow(Label(msgRate), SliderRow(J2000Rate, 1, 1000, 20));
  J2000ColorSpace = new QComboBox;
  J2000ColorSpace->addItems({"GrayScale", "RGB", "YCbCr"});
  j2000->addRow(Label(msgPhotometric), full(J2000ColorSpace));

  // A control left out of this list would neither enable Apply nor refresh a locked preview. The
  // colour buttons are not in it, as PickColor calls Changed itself.
  for (QObject* c : std::initializer_list<QObject*>{
           JpegQuality,      JpegColorSpace,  JpegDCTMethod,  JpegSmoothing,  JpegOptimal,
           JpegProgressive,  TiffCompression, TiffColors,     TiffImageIndex, TiffPhotometric,
           TiffDocumentName, TiffDescription, TiffPageName,   TiffPageNumber, TiffPageCount,
           TiffXPos,         TiffYPos,        GifColors,      GifImageIndex,  GifInterlaced,
           GifTransparent,   GifXPos,         GifYPos,        GifDelay,       BmpCompression,
           BmpColors,        PcxCompression,  PcxColors,      PngColors,      PngInterlaced,
           PngFilter,        PngCompression,  TgaColors,      TgaCompressed,  TgaName,
           TgaDescription,   J2000Rate,       J2000ColorSpace})
    Watch(c);
  // The signals are already connected here; filling_ keeps the values set by ShowParams from
  // counting as the user's changes.
  ShowParams();
}

void TfIOPreviews::Simplify() {
  // Adding a row gave each field its page as parent, so the parent's layout is the form that holds
  // it. Hiding the row takes its label along.
  for (QWidget* w : fullOnly_)
    if (auto* form = qobject_cast<QFormLayout*>(w->parentWidget()->layout()))
      form->setRowVisible(w, false);
  // The simplified TIFF page counts its colours.
  TiffColors->setItemText(TiffColors->findData(clBW), "2");
  // Found by its data, since "16M" is one place further up when the 16-bit entry is not in the
  // list.
  TiffColors->setItemText(TiffColors->findData(cl16M), "16777216");
  if (const int at = TiffColors->findData(cl65536); at >= 0) TiffColors->removeItem(at);
}

void TfIOPreviews::ShowParams() {
  // Without the flag, the first control set would make Changed read the whole page, with the other
  // controls still unfilled, back into work_.
  filling_ = true;
  const int samples = work_.SamplesPerPixel, bits = work_.BitsPerSample;
  JpegQuality->setValue(work_.JpegQuality);
  SelectData(JpegColorSpace, work_.JpegColorSpace);
  JpegDCTMethod->setCurrentIndex(std::clamp(work_.JpegDCTMethod, 0, 2));
  JpegSmoothing->setValue(work_.JpegSmoothing);
  JpegOptimal->setChecked(work_.JpegOptimalHuffman);
  JpegProgressive->setChecked(work_.JpegProgressive);

  SelectData(TiffCompression, work_.TiffCompression);
  SelectData(TiffPhotometric, work_.TiffPhotometric);
  // The depth gives a first guess, which the photometric and then the compression override, so the
  // order of these tests counts. YCbCr leads to 16M, for instance, but a fax coding after it still
  // ends at B/W.
  int colors = ColorIndex(kTiffColors, 5, samples, bits);
  const int ph = work_.TiffPhotometric;
  if (ph >= phCMYK) colors = cl16M;
  if (ph >= phRGB && ph < phCMYK && colors == clBW) colors = cl16M;
  // Grey records go by their bits alone: 1 gives B/W, 16 gives 65536 and anything else 256.
  if (ph <= phBlackIsZero) colors = bits == 1 ? clBW : bits == 16 ? cl65536 : cl256;
  if (IsFax(work_.TiffCompression)) colors = clBW;
  if (work_.TiffCompression == tcJPEG) colors = cl16M;
  // The 65536 entry exists only for 16-bit grey pictures; for others a 16-bit record shows as 256.
  if (TiffColors->findData(colors) < 0) colors = cl256;
  SelectData(TiffColors, colors);
  TiffImageIndex->setValue(work_.ImageIndex);
  TiffDocumentName->setText(QString::fromStdString(work_.TiffDocumentName));
  TiffDescription->setText(QString::fromStdString(work_.TiffImageDescription));
  TiffPageName->setText(QString::fromStdString(work_.TiffPageName));
  TiffPageNumber->setValue(work_.TiffPageNumber);
  TiffPageCount->setValue(work_.TiffPageCount);
  TiffXPos->setValue(work_.TiffXPos);
  TiffYPos->setValue(work_.TiffYPos);

  // The list holds 1 to 8 bits at positions 0 to 7, so 4 bits select position 3, "16". A depth of
  // 16 is cut to 8 and shows as "256".
  GifColors->setCurrentIndex(std::clamp(bits, 1, 8) - 1);
  GifImageIndex->setValue(work_.ImageIndex);
  GifInterlaced->setChecked(work_.GifInterlaced);
  GifTransparent->setChecked(work_.GifTransparent);
  // toggled fires only when the check mark changes, so a record without transparency would
  // otherwise leave the button enabled.
  GifTransparentColor->setEnabled(work_.GifTransparent);
  GifXPos->setValue(work_.GifXPos);
  GifYPos->setValue(work_.GifYPos);
  GifDelay->setValue(work_.GifDelayTime);

  PngColors->setCurrentIndex(ColorIndex(kPngColors, 3, samples, bits));
  PngInterlaced->setChecked(work_.PngInterlaced);
  SelectData(PngFilter, work_.PngFilter);
  SelectData(PngCompression, work_.PngCompression);
  // Any stored value other than 0 shows as RLE.
  BmpCompression->setCurrentIndex(work_.BmpCompression == 0 ? 0 : 1);
  // The search stops at the first three-sample row, so a full-colour record shows "16M" and not
  // the 32-bit entry.
  BmpColors->setCurrentIndex(ColorIndex(kBmpColors, 5, samples, bits));
  PcxCompression->setCurrentIndex(work_.PcxCompression == 0 ? 0 : 1);
  PcxColors->setCurrentIndex(ColorIndex(kPcxColors, 4, samples, bits));
  TgaColors->setCurrentIndex(ColorIndex(kPngColors, 3, samples, bits));
  TgaCompressed->setChecked(work_.TgaCompressed);
  TgaName->setText(QString::fromStdString(work_.TgaJobName));
  TgaDescription->setText(QString::fromStdString(work_.TgaImageName));
  // Rounded and not cut, so that a rate made from the slider comes back to the same thousandth.
  J2000Rate->setValue(static_cast<int>(std::lround(work_.J2000Rate * 1000)));
  J2000ColorSpace->setCurrentIndex(std::clamp(work_.J2000ColorSpace, 0, 2));
  ShowSwatches();
  filling_ = false;
}

// Shows the tabs asked for and picks the one to start on: the page of the record's file type if it
// is visible, else the first visible one. The result is false when no tab is left, and
// ShowPreviewsDialog then opens nothing.
bool TfIOPreviews::SetPages(uint16_t pages) {
  // A file type without a page adds 0 here, so ppCurrent alone then shows no tab.
  if (pages & ppCurrent) pages |= PageOfFileType(work_.FileType);
  pages_ = pages;
  int shown = 0;
  const TIEFileFormatInfo* current = GetFileFormatInfo(work_.FileType);
  for (int i = 0; i < tabs_->count(); ++i) {
    const uint16_t bit = static_cast<uint16_t>(tabs_->widget(i)->property("page").toInt());
    const bool visible = (pages & ppAll) || (pages & bit);
    tabs_->setTabVisible(i, visible);
    if (!visible) continue;
    ++shown;
    if (current && (current->DialogPages & bit)) tabs_->setCurrentIndex(i);
  }
  if (shown && !tabs_->isTabVisible(tabs_->currentIndex()))
    for (int i = 0; i < tabs_->count(); ++i)
      if (tabs_->isTabVisible(i)) {
        tabs_->setCurrentIndex(i);
        break;
      }
  return shown > 0;
}

uint16_t TfIOPreviews::ActivePage() const {
  return static_cast<uint16_t>(tabs_->currentWidget()->property("page").toInt());
}

// A flag that no tab carries leaves the current tab as it is.
void TfIOPreviews::SetActivePage(uint16_t page) {
  for (int i = 0; i < tabs_->count(); ++i)
    if (tabs_->widget(i)->property("page").toInt() == page) tabs_->setCurrentIndex(i);
}

uint16_t TfIOPreviews::PageOfFileType(int fileType) {
  // Both JPEG 2000 types share one page, but kPages lists only ioJ2K. Types without a page give 0.
  if (fileType == ioJP2) return ppJ2000;
  for (const TPageInfo& p : kPages)
    if (p.fileType == fileType) return p.bit;
  return 0;
}

int TfIOPreviews::FileTypeOfPage(uint16_t page) const {
  // A record that is to be written as a JPEG 2000 file stays one; the page
  // otherwise stores the bare code stream.
  if (page == ppJ2000 && request_.Params->FileType == ioJP2) return ioJP2;
  for (const TPageInfo& p : kPages)
    if (p.bit == page) return p.fileType;
  return ioPNG;
}

// Handles a change by the user or from PickColor: the TIFF choices are made to agree first, so
// that ReadControls never takes a combination that is about to be corrected.
void TfIOPreviews::Changed(QObject* sender) {
  if (filling_) return;
  // The corrections change other combo boxes, whose signals come straight back here; the flag
  // makes those inner calls return.
  filling_ = true;
  KeepTiffChoicesTogether(sender);
  filling_ = false;
  ReadControls();
  ApplyButton->setEnabled(true);
  if (LockPreview->isChecked()) Preview();
}

void TfIOPreviews::KeepTiffChoicesTogether(QObject* sender) {
  // Fax codings store black and white, JPEG stores full colour as YCbCr, and
  // the photometric follows the colours; a choice that breaks one of these
  // puts the others right.
  int compression = SelectedData(TiffCompression);
  int colors = SelectedData(TiffColors);
  int ph = SelectedData(TiffPhotometric);
  // Decides below whether a grey photometric may keep more than two colours.
  const bool grayPicture = request_.Picture->IsGrayScale();
  auto gray = [](int p) { return p <= phBlackIsZero; };
  // The control the user touched wins and the other two give way. All corrections are made on the
  // three local values and shown together at the end.
  if (sender == TiffCompression) {
    if (IsFax(compression)) {
      colors = clBW;
      if (!gray(ph)) ph = phBlackIsZero;
    }
    if (compression == tcJPEG) {
      colors = cl16M;
      ph = phYCbCr;
    } else if (ph == phYCbCr) {
      ph = phRGB;
    }
  } else if (sender == TiffColors) {
    // Going from G4FAX with BLACKISZERO to 16M, for example, drops the compression to none here,
    // and the last test of this branch turns the photometric into RGB.
    if (colors != clBW && IsFax(compression)) compression = tcNone;
    if (colors != cl16M && compression == tcJPEG) compression = tcNone;
    if (colors == clBW && !gray(ph)) ph = phBlackIsZero;
    if (colors == cl16) ph = phPalette;
    // 256 colours can be shades of grey or a palette, so a grey photometric is kept and any other
    // becomes a palette; 16 colours are always taken as a palette.
    if (colors == cl256 && !gray(ph)) ph = phPalette;
    if (colors == cl65536) ph = phBlackIsZero;
    if (colors == cl16M && (gray(ph) || ph == phPalette)) ph = phRGB;
  } else if (sender == TiffPhotometric) {
    if (gray(ph)) {
      // A colour picture is stored in grey only as black and white.
      if (!grayPicture) colors = clBW;
      // Reached with these depths only for a grey picture, which then gets 8-bit grey, the nearest
      // choice that goes with a grey photometric.
      if (colors == cl16 || colors == cl16M) colors = cl256;
      if (compression == tcJPEG) compression = tcNone;
    } else if (ph == phPalette) {
      // A palette goes with 16 or 256 colours; any other choice becomes 256.
      if (colors == clBW || colors == cl65536 || colors == cl16M) colors = cl256;
      if (IsFax(compression) || compression == tcJPEG) compression = tcNone;
    } else {
      // What remains is RGB, CMYK, YCbCr and CIELAB, all stored in full colour. YCbCr brings JPEG
      // with it, and the other three cannot keep JPEG.
      colors = cl16M;
      if (IsFax(compression)) compression = tcNone;
      if (ph == phYCbCr) compression = tcJPEG;
      if (ph != phYCbCr && compression == tcJPEG) compression = tcNone;
    }
  } else {
    // The other controls, and the null sender from PickColor, have no bearing on these rules.
    return;
  }
  SelectData(TiffCompression, compression);
  SelectData(TiffColors, colors);
  SelectData(TiffPhotometric, ph);
}

// Only the active page is read, so the other pages cannot overwrite the shared depth and image
// index. The colours are not read here at all, because PickColor writes them directly into work_.
void TfIOPreviews::ReadControls() {
  switch (ActivePage()) {
    case ppJPEG:
      work_.JpegQuality = JpegQuality->value();
      work_.JpegColorSpace = static_cast<uint8_t>(SelectedData(JpegColorSpace));
      work_.JpegOptimalHuffman = JpegOptimal->isChecked();
      work_.JpegProgressive = JpegProgressive->isChecked();
      work_.JpegDCTMethod = JpegDCTMethod->currentIndex();
      work_.JpegSmoothing = JpegSmoothing->value();
      break;
    case ppTIFF: {
      // Goes by the entry's data: with 65536 removed, "16M" sits at position 3 but is still row 4
      // of the table. The other pages keep their full lists and can use the position.
      const TColorChoice& c = kTiffColors[SelectedData(TiffColors)];
      work_.TiffCompression = static_cast<uint8_t>(SelectedData(TiffCompression));
      work_.TiffPhotometric = static_cast<uint8_t>(SelectedData(TiffPhotometric));
      // CMYK is picked along with the 16M entry, whose three samples would be one too few; it is
      // stored as four samples of 8 bits.
      const bool cmyk = work_.TiffPhotometric == phCMYK;
      work_.SamplesPerPixel = cmyk ? 4 : c.samples;
      work_.BitsPerSample = cmyk ? 8 : c.bits;
      work_.ImageIndex = TiffImageIndex->value();
      work_.TiffDocumentName = TiffDocumentName->text().toStdString();
      work_.TiffImageDescription = TiffDescription->text().toStdString();
      work_.TiffPageName = TiffPageName->text().toStdString();
      work_.TiffPageNumber = TiffPageNumber->value();
      work_.TiffPageCount = TiffPageCount->value();
      work_.TiffXPos = TiffXPos->value();
      work_.TiffYPos = TiffYPos->value();
      break;
    }
    case ppGIF:
      work_.SamplesPerPixel = 1;
      work_.BitsPerSample = SelectedData(GifColors);
      work_.ImageIndex = GifImageIndex->value();
      work_.GifInterlaced = GifInterlaced->isChecked();
      work_.GifTransparent = GifTransparent->isChecked();
      work_.GifXPos = GifXPos->value();
      work_.GifYPos = GifYPos->value();
      work_.GifDelayTime = GifDelay->value();
      break;
    case ppPNG: {
      const TColorChoice& c = kPngColors[PngColors->currentIndex()];
      work_.SamplesPerPixel = c.samples;
      work_.BitsPerSample = c.bits;
      work_.PngInterlaced = PngInterlaced->isChecked();
      work_.PngFilter = SelectedData(PngFilter);
      work_.PngCompression = SelectedData(PngCompression);
      break;
    }
    case ppBMP: {
      const TColorChoice& c = kBmpColors[BmpColors->currentIndex()];
      work_.SamplesPerPixel = c.samples;
      work_.BitsPerSample = c.bits;
      work_.BmpCompression = BmpCompression->currentIndex();
      break;
    }
    case ppPCX: {
      const TColorChoice& c = kPcxColors[PcxColors->currentIndex()];
      work_.SamplesPerPixel = c.samples;
      work_.BitsPerSample = c.bits;
      work_.PcxCompression = PcxCompression->currentIndex();
      break;
    }
    case ppTGA: {
      const TColorChoice& c = kPngColors[TgaColors->currentIndex()];
      work_.SamplesPerPixel = c.samples;
      work_.BitsPerSample = c.bits;
      work_.TgaCompressed = TgaCompressed->isChecked();
      work_.TgaJobName = TgaName->text().toStdString();
      work_.TgaImageName = TgaDescription->text().toStdString();
      break;
    }
    case ppJ2000:
      // The slider counts thousandths: 250 becomes 0.25 and 1000 becomes 1.0.
      work_.J2000Rate = J2000Rate->value() / 1000.0;
      work_.J2000ColorSpace = J2000ColorSpace->currentIndex();
      // Index 0 is GrayScale with one sample; RGB and YCbCr both have three.
      work_.SamplesPerPixel = work_.J2000ColorSpace == 0 ? 1 : 3;
      work_.BitsPerSample = 8;
      break;
    default:
      break;
  }
}

void TfIOPreviews::FollowSource() {
  // Keeps a call that arrives while the result is being adjusted from starting over.
  if (following_) return;
  following_ = true;
  // The result has to take the original's zoom, not one fitted to its own window.
  result_->AutoFit = false;
  result_->LockPaint();
  result_->SetZoom(source_->Zoom());
  result_->SetViewXY(source_->ViewX(), source_->ViewY());
  result_->UnlockPaint();
  following_ = false;
}

// Maps a step's percentage to its share of the bar: with a divisor of 2, 80 percent of writing
// shows as 40, and 80 percent of reading, offset by 50, as 90.
void TfIOPreviews::ShowProgress(int percent) {
  Progress->setValue(std::clamp(percent / progressDivisor_ + progressOffset_, 0, 100));
}

// Stores the picture in memory as the active page would write it and loads that back into the
// result view. The caller's picture and record are not changed.
void TfIOPreviews::Preview() {
  ReadControls();
  const int type = FileTypeOfPage(ActivePage());
  // The writers may convert what they are given: they get a copy.
  TIEBitmap copy(request_.Picture);
  // Works on the copy declared above it and is destroyed before it, so the copy must stay declared
  // first.
  std::unique_ptr<TImagingIO> io = TImagingIO::CreateForBitmap(&copy);
  io->Params().Assign(work_);
  io->Params().FileType = type;
  io->OnProgress = [this](platform::TObject*, int percent) { ShowProgress(percent); };
  platform::TMemoryStream stored;
  compressedSize_ = -1;
  // Half the bar for writing, half for reading back.
  progressDivisor_ = 2;
  progressOffset_ = 0;
  // Empties the bar on every way out, whether the round trip succeeds or ends in the handler
  // below.
  struct TBarReset {
    TfIOPreviews* form;
    ~TBarReset() { form->Progress->setValue(0); }
  } barReset{this};
  try {
    io->SaveToStream(stored, type);
    // A save that was stopped may return without an exception; throwing here sends it down the
    // same path as a failed one.
    if (io->Aborting) throw platform::Exception("not written");
    compressedSize_ = stored.Size();
    // Writing leaves the position at the end of the data, and reading has to start at the
    // beginning.
    stored.SetPosition(0);
    progressOffset_ = 50;
    result_->GetIO()->LoadFromStreamFormat(stored, type);
    // PickColor compares this with the active page to learn whether the loaded result, and so its
    // palette, is still the right one.
    previewedPage_ = ActivePage();
    FollowSource();
    compressedSize_label_->setText(QStringLiteral("%1 bytes").arg(compressedSize_));
    // Puts back the normal title after an earlier failure replaced it.
    SetCaption(Msg(msgParametersPreview));
  } catch (const std::exception&) {
    // A failure goes no further than this: the result is blanked, the title tells the user, and
    // the settings can still be accepted. previewedPage_ becomes 0, so PickColor will try a new
    // preview.
    compressedSize_ = -1;
    compressedSize_label_->clear();
    result_->Blank();
    previewedPage_ = 0;
    SetCaption("Result can not be shown but parameters may be entered");
  }
}

QPushButton* TfIOPreviews::ColorPanel(TColorField field, bool paletteOnly) {
  auto* panel = new QPushButton;
  panel->setFixedSize(40, 20);
  QObject::connect(panel, &QPushButton::clicked,
                   [this, field, paletteOnly] { PickColor(field, paletteOnly); });
  // Remembers which colour field the button stands for, so ShowSwatches can repaint all buttons
  // from work_ without knowing the pages.
  panels_.push_back({panel, field});
  return panel;
}

void TfIOPreviews::ShowSwatches() {
  for (const TPanel& p : panels_) {
    const TRGB& c = work_.*p.field;
    p.button->setStyleSheet(
        QStringLiteral("background-color: %1;").arg(QColor(c.r, c.g, c.b).name()));
  }
}

void TfIOPreviews::PickColor(TColorField field, bool paletteOnly) {
  // The colours to choose from are those of the picture as this page stores it.
  if (previewedPage_ != ActivePage() ||
      (paletteOnly && result_->GetIO()->Params().ColorMap.empty()))
    Preview();
  const std::vector<TRGB> palette = result_->GetIO()->Params().ColorMap;
  // Refers straight into work_, and is assigned only once a dialog was accepted; each cancelled
  // dialog returns before that.
  TRGB& target = work_.*field;
  if (!palette.empty()) {
    // The loaded palette may hold more entries than the chosen depth can address, so only the
    // usable ones are offered: a GIF of 4 bits offers at most 1 << 4 = 16.
    const int entries = ActivePage() == ppGIF
                            ? 1 << std::clamp(work_.BitsPerSample, 1, 8)
                            : PowerOfTwoPower(work_.BitsPerSample, work_.SamplesPerPixel);
    TImagingPaletteDialog dialog;
    dialog.CancelButton()->setText(QString::fromStdString("&" + Msg(msgCancel)));
    dialog.SetPalette(palette.data(), std::min<int>(static_cast<int>(palette.size()), entries));
    if (!dialog.Execute()) return;
    // A TColor keeps red in its low byte and blue in the third, while TRGB lists blue first:
    // 0x0000FF becomes {0, 0, 255}, which is pure red.
    const platform::TColor c = dialog.ChosenColor();
    target =
        TRGB{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
  } else if (!paletteOnly) {
    QColorDialog dialog(QColor(target.r, target.g, target.b), this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted) return;
    const QColor c = dialog.selectedColor();
    target = TRGB{static_cast<uint8_t>(c.blue()), static_cast<uint8_t>(c.green()),
                  static_cast<uint8_t>(c.red())};
  } else {
    // The colour must come from a palette and there is none, even after the preview, so it stays
    // as it was.
    return;
  }
  ShowSwatches();
  // No control is named as the sender, so the TIFF rules are passed over; Apply is enabled and a
  // locked preview refreshed as for any other change.
  Changed(nullptr);
}

std::string TfIOPreviews::Msg(int index) const {
  return GetLocalizedMessage(index, language_);
}

// The true asks for a colon, which SetLanguage adds after the translated text.
QLabel* TfIOPreviews::Label(int message) {
  return Captioned(new QLabel, message, true);
}

// Can be called again to switch languages, since each caption keeps its message number and not its
// text.
void TfIOPreviews::SetLanguage(TMsgLanguage language) {
  language_ = language;
  SetCaption(Msg(msgParametersPreview));
  for (const TCaption& c : captions_) {
    const QString text = QString::fromStdString(Msg(c.message) + (c.colon ? ":" : ""));
    if (auto* label = qobject_cast<QLabel*>(c.control)) label->setText(text);
    // QAbstractButton covers the push buttons and the check boxes alike.
    if (auto* button = qobject_cast<QAbstractButton*>(c.control)) button->setText(text);
    if (auto* box = qobject_cast<QGroupBox*>(c.control)) box->setTitle(" " + text + " ");
  }
  LockPreview->setToolTip(QString::fromStdString(Msg(msgUpdatesPreview)));
}

void TfIOPreviews::resizeEvent(QResizeEvent* e) {
  platform::TForm::resizeEvent(e);
  FormResize();
}

void TfIOPreviews::FormResize() {
  // Any other background setting leaves the form's palette untouched.
  if (IEDialogsBackground != iedbStriped && IEDialogsBackground != iedbNoisyGradient) return;
  platform::TBitmap picture;
  if (IEDialogsBackground == iedbStriped)
    MakeStripedBitmap(picture, std::max(1, width()), std::max(1, height()));
  else
    MakeNoisyGradientBitmap(picture, std::max(1, width()), std::max(1, height()));
  QPalette p = palette();
  // Qt repeats a brush image that is smaller than the window, so the picture is made at the form's
  // size, and made again on each resize.
  p.setBrush(QPalette::Window, QBrush(picture.ToImage()));
  setPalette(p);
  setAutoFillBackground(true);
}

void TfIOPreviews::keyPressEvent(QKeyEvent* e) {
  // The Enter key of the number pad arrives with KeypadModifier, which is masked out so that it
  // counts as plain.
  const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    // A button with the focus takes Enter itself; anywhere else it means OK.
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    // A disabled button that still has the focus does not swallow Enter; OK takes it.
    QPushButton* button = focused && focused->isEnabled() ? focused : OkButton;
    if (button->isEnabled()) button->click();
    return;
  }
  if (plain && e->key() == Qt::Key_Escape) {
    CancelButton->click();
    return;
  }
  platform::TForm::keyPressEvent(e);
}

QString TfIOPreviews::CompressedText() const {
  return compressedSize_label_->text();
}

// Copies the active page's settings into the caller's record together with the file type. Edits
// made on other tabs stay in work_ and are not passed on.
void TfIOPreviews::Apply() {
  ReadControls();
  TIOParamsVals& p = *request_.Params;
  p.FileType = FileTypeOfPage(ActivePage());
  switch (ActivePage()) {
    case ppJPEG:
      // The depth fields are not copied for JPEG, because ReadControls does not set them on this
      // page and work_ may still hold another page's values.
      p.JpegQuality = work_.JpegQuality;
      p.JpegColorSpace = work_.JpegColorSpace;
      p.JpegOptimalHuffman = work_.JpegOptimalHuffman;
      p.JpegProgressive = work_.JpegProgressive;
      p.JpegDCTMethod = work_.JpegDCTMethod;
      p.JpegSmoothing = work_.JpegSmoothing;
      break;
    case ppTIFF:
      p.TiffCompression = work_.TiffCompression;
      p.TiffPhotometric = work_.TiffPhotometric;
      p.SamplesPerPixel = work_.SamplesPerPixel;
      p.BitsPerSample = work_.BitsPerSample;
      p.SetImageIndex(work_.ImageIndex);
      p.TiffDocumentName = work_.TiffDocumentName;
      p.TiffImageDescription = work_.TiffImageDescription;
      p.TiffPageName = work_.TiffPageName;
      p.TiffPageNumber = work_.TiffPageNumber;
      p.TiffPageCount = work_.TiffPageCount;
      p.TiffXPos = work_.TiffXPos;
      p.TiffYPos = work_.TiffYPos;
      break;
    case ppGIF:
      p.SamplesPerPixel = work_.SamplesPerPixel;
      p.BitsPerSample = work_.BitsPerSample;
      p.SetImageIndex(work_.ImageIndex);
      p.GifInterlaced = work_.GifInterlaced;
      p.GifTransparent = work_.GifTransparent;
      p.GifTransparentColor = work_.GifTransparentColor;
      p.GifBackground = work_.GifBackground;
      p.GifXPos = work_.GifXPos;
      p.GifYPos = work_.GifYPos;
      p.GifDelayTime = work_.GifDelayTime;
      break;
    case ppPNG:
      p.SamplesPerPixel = work_.SamplesPerPixel;
      p.BitsPerSample = work_.BitsPerSample;
      p.PngInterlaced = work_.PngInterlaced;
      p.PngFilter = work_.PngFilter;
      p.PngCompression = work_.PngCompression;
      p.PngBackground = work_.PngBackground;
      break;
    case ppBMP:
      p.SamplesPerPixel = work_.SamplesPerPixel;
      p.BitsPerSample = work_.BitsPerSample;
      p.BmpCompression = work_.BmpCompression;
      break;
    case ppPCX:
      p.SamplesPerPixel = work_.SamplesPerPixel;
      p.BitsPerSample = work_.BitsPerSample;
      p.PcxCompression = work_.PcxCompression;
      break;
    case ppTGA:
      p.SamplesPerPixel = work_.SamplesPerPixel;
      p.BitsPerSample = work_.BitsPerSample;
      p.TgaCompressed = work_.TgaCompressed;
      p.TgaJobName = work_.TgaJobName;
      p.TgaImageName = work_.TgaImageName;
      p.TgaBackground = work_.TgaBackground;
      break;
    case ppJ2000:
      p.SamplesPerPixel = work_.SamplesPerPixel;
      p.BitsPerSample = work_.BitsPerSample;
      p.J2000ColorSpace = work_.J2000ColorSpace;
      p.J2000Rate = work_.J2000Rate;
      break;
    default:
      break;
  }
  // The record now matches the page, so there is nothing to apply until the next change.
  ApplyButton->setEnabled(false);
}

// Returns true only when the user closed the dialog with OK. With the Apply button on show, the
// record may have been changed even when the result is false.
bool ShowPreviewsDialog(TIEPreviewsRequest& request) {
  if (!request.Picture || !request.Params) return false;
  TfIOPreviews form(request);
  if (!form.SetPages(request.Pages)) return false;
  // Runs with the pages chosen but before the first preview, so what the handler changes in the
  // controls is part of that preview.
  if (request.OnShow) request.OnShow(&form);
  // The window opens with the stored result and its size, locked or not.
  form.Preview();
  // Centred at the size it will show at: a page can need more than the default.
  form.resize(form.size().expandedTo(form.minimumSizeHint()));
  form.move(form.screen()->availableGeometry().center() - form.rect().center());
  return form.ShowModal() == platform::mrOk;
}

}  // namespace imaging
