#include "imaging/views/imagingpreviews.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "imaging/core/iepalettedialog.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Widget.h"

namespace imaging {

namespace {

// Entries of the message store.
enum : int {
  msgPreview = 0,
  msgOriginal = 1,
  msgResult = 2,
  msgOK = 3,
  msgCancel = 4,
  msgLockPreview = 5,
  msgName = 51,
  msgDescription = 52,
  msgParametersPreview = 37,
  msgQuality = 38,
  msgOptimalHuffman = 42,
  msgOriginalSize = 43,
  msgCompressedSize = 44,
  msgProgressive = 46,
  msgCompression = 47,
  msgPhotometric = 49,
  msgColors = 58,
  msgTransparent = 59,
  msgInterlaced = 61,
  msgBackground = 62,
  msgFilter = 66,
  msgApply = 120,
  msgRate = 123,
  msgUpdatesPreview = 128,
};

struct TColorChoice {
  const char* text;
  int samples, bits;
};
const TColorChoice kTiffColors[] = {{"B/W", 1, 1}, {"16", 1, 4}, {"256", 1, 8}, {"16M", 3, 8}};
const TColorChoice kPngColors[] = {{"B/W", 1, 1}, {"256", 1, 8}, {"16M", 3, 8}};
// "16M (32bit)" asks for the same as "16M": the writer adds the fourth byte
// exactly when the picture has an alpha channel to keep.
const TColorChoice kBmpColors[] = {
    {"B/W", 1, 1}, {"16", 1, 4}, {"256", 1, 8}, {"16M", 3, 8}, {"16M (32bit)", 3, 8}};
const TColorChoice kPcxColors[] = {{"B/W", 1, 1}, {"16", 1, 4}, {"256", 1, 8}, {"16M", 3, 8}};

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

enum : int { tcNone = 0, tcLZW = 5, tcJPEG = 7, tcPackBits = 8, tcZIP = 9 };
enum : int { phBlackIsZero = 1, phRGB = 2, phPalette = 3, phYCbCr = 6 };

bool IsFax(int compression) {
  return compression >= 1 && compression <= 4;
}

int SelectedData(const QComboBox* c) {
  return c->currentData().toInt();
}

void SelectData(QComboBox* c, int value) {
  const int at = c->findData(value);
  c->setCurrentIndex(at >= 0 ? at : 0);
}

// The first choice that keeps the record's colours.
int ColorIndex(const TColorChoice* table, int count, int samples, int bits) {
  int lastGray = 0;
  for (int i = 0; i < count; ++i) {
    if (samples >= 3 && table[i].samples == 3) return i;
    if (table[i].samples != 1) continue;
    if (samples < 3 && bits <= table[i].bits) return i;
    lastGray = i;
  }
  return lastGray;
}

QComboBox* ColorCombo(const TColorChoice* table, int count) {
  auto* c = new QComboBox;
  for (int i = 0; i < count; ++i) c->addItem(table[i].text, i);
  return c;
}

}  // namespace

TfIOPreviews::TfIOPreviews(TIEPreviewsRequest& request) : request_(request) {
  work_.Assign(*request.Params);
  source_ = std::make_unique<TImagingView>();
  result_ = std::make_unique<TImagingView>();
  for (TImagingView* v : {source_.get(), result_.get()}) {
    v->SetBackgroundStyle(iebsChessboard);
    v->SetCenter(true);
    v->AutoFit = true;
  }
  source_->GetIEBitmap()->Assign(request.Picture);
  source_->ImageChange();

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
  BuildPages();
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
  ApplyButton->setEnabled(false);
  for (QPushButton* b : {PreviewButton, OkButton, CancelButton, ApplyButton}) buttons->addWidget(b);
  box->addLayout(buttons);
  resize(560, 560);
  SetLanguage(request.Language);

  const int64_t rowBytes = (int64_t{request.Picture->Width()} * 24 + 31) / 32 * 4;
  originalSize_->setText(QStringLiteral("%1 bytes").arg(rowBytes * request.Picture->Height()));
  LockPreview->setChecked(request.LockPreview);
  PreviewButton->setEnabled(!request.LockPreview);
  QObject::connect(LockPreview, &QCheckBox::toggled, [this](bool locked) {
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
  w->setProperty("page", bit);
  for (const TPageInfo& p : kPages)
    if (p.bit == bit) tabs_->addTab(w, p.title);
  return new QFormLayout(w);
}

void TfIOPreviews::Watch(QObject* control) {
  if (auto* c = qobject_cast<QComboBox*>(control))
    QObject::connect(c, &QComboBox::currentIndexChanged, [this] { Changed(); });
  if (auto* c = qobject_cast<QCheckBox*>(control))
    QObject::connect(c, &QCheckBox::toggled, [this] { Changed(); });
  if (auto* c = qobject_cast<QSlider*>(control))
    QObject::connect(c, &QSlider::valueChanged, [this] { Changed(); });
  if (auto* c = qobject_cast<QLineEdit*>(control))
    QObject::connect(c, &QLineEdit::textEdited, [this] { Changed(); });
}

// A slider with a number box beside it, kept in step.
static QHBoxLayout* SliderRow(QSlider* slider, int minimum, int maximum, int tick) {
  slider->setRange(minimum, maximum);
  slider->setTickInterval(tick);
  slider->setTickPosition(QSlider::TicksBelow);
  auto* number = new QSpinBox;
  number->setRange(minimum, maximum);
  QObject::connect(slider, &QSlider::valueChanged, number, &QSpinBox::setValue);
  QObject::connect(number, &QSpinBox::valueChanged, slider, &QSlider::setValue);
  auto* row = new QHBoxLayout;
  row->addWidget(slider, 1);
  row->addWidget(number);
  return row;
}

void TfIOPreviews::BuildPages() {
  QFormLayout* jpeg = AddPage(ppJPEG);
  JpegQuality = new QSlider(Qt::Horizontal);
  jpeg->addRow(Label(msgQuality), SliderRow(JpegQuality, 0, 100, 5));
  JpegColorSpace = new QComboBox;
  int index = 0;
  for (const char* s : {"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"})
    JpegColorSpace->addItem(s, index++);
  jpeg->addRow(Label(msgPhotometric), JpegColorSpace);
  JpegOptimal = Captioned(new QCheckBox, msgOptimalHuffman);
  JpegProgressive = Captioned(new QCheckBox, msgProgressive);
  jpeg->addRow(JpegOptimal);
  jpeg->addRow(JpegProgressive);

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
  TiffColors = ColorCombo(kTiffColors, 4);
  tiff->addRow(Label(msgColors), TiffColors);

  QFormLayout* gif = AddPage(ppGIF);
  GifColors = new QComboBox;
  index = 1;
  for (const char* s : {"B/W", "4", "8", "16", "32", "64", "128", "256"})
    GifColors->addItem(s, index++);
  gif->addRow(Label(msgColors), GifColors);
  GifInterlaced = Captioned(new QCheckBox, msgInterlaced);
  gif->addRow(GifInterlaced);
  GifTransparent = Captioned(new QCheckBox, msgTransparent);
  GifTransparentColor = new QPushButton;
  GifTransparentColor->setFixedSize(40, 20);
  QObject::connect(GifTransparentColor, &QPushButton::clicked,
                   [this] { ChooseTransparentColor(); });
  QObject::connect(GifTransparent, &QCheckBox::toggled, GifTransparentColor,
                   &QPushButton::setEnabled);
  gif->addRow(GifTransparent, GifTransparentColor);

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
  PngFilter = new QComboBox;
  index = 0;
  for (const char* s : {"None", "Sub", "Paeth"}) PngFilter->addItem(s, index++);
  png->addRow(Label(msgFilter), PngFilter);
  PngCompression = new QComboBox;
  PngCompression->addItem("None", 0);
  for (int i = 1; i <= 8; ++i) PngCompression->addItem(QString::number(i), i);
  PngCompression->addItem("Max", 9);
  png->addRow(Label(msgCompression), PngCompression);

  QFormLayout* tga = AddPage(ppTGA);
  TgaColors = ColorCombo(kPngColors, 3);
  tga->addRow(Label(msgColors), TgaColors);
  TgaCompressed = Captioned(new QCheckBox, msgCompression);
  tga->addRow(TgaCompressed);
  TgaName = new QLineEdit;
  TgaName->setMaxLength(40);  // the room the file has for it
  tga->addRow(Label(msgName), TgaName);
  TgaDescription = new QLineEdit;
  TgaDescription->setMaxLength(254);
  tga->addRow(Label(msgDescription), TgaDescription);

  QFormLayout* j2000 = AddPage(ppJ2000);
  // The share of the uncompressed size kept, in thousandths; all of it is
  // stored without loss.
  J2000Rate = new QSlider(Qt::Horizontal);
  j2000->addRow(Label(msgRate), SliderRow(J2000Rate, 1, 1000, 20));
  J2000ColorSpace = new QComboBox;
  J2000ColorSpace->addItems({"GrayScale", "RGB", "YCbCr"});
  j2000->addRow(Label(msgPhotometric), J2000ColorSpace);

  for (QObject* c : std::initializer_list<QObject*>{
           JpegQuality,    JpegColorSpace, JpegOptimal,    JpegProgressive, TiffCompression,
           TiffColors,     GifColors,      GifInterlaced,  GifTransparent,  BmpCompression,
           BmpColors,      PcxCompression, PcxColors,      PngColors,       PngInterlaced,
           PngFilter,      PngCompression, TgaColors,      TgaCompressed,   TgaName,
           TgaDescription, J2000Rate,      J2000ColorSpace})
    Watch(c);
  ShowParams();
}

void TfIOPreviews::ShowParams() {
  filling_ = true;
  JpegQuality->setValue(work_.JpegQuality);
  SelectData(JpegColorSpace, work_.JpegColorSpace);
  JpegOptimal->setChecked(work_.JpegOptimalHuffman);
  JpegProgressive->setChecked(work_.JpegProgressive);
  SelectData(TiffCompression, work_.TiffCompression);
  TiffColors->setCurrentIndex(
      ColorIndex(kTiffColors, 4, work_.SamplesPerPixel, work_.BitsPerSample));
  GifColors->setCurrentIndex(std::clamp(work_.BitsPerSample, 1, 8) - 1);
  GifInterlaced->setChecked(work_.GifInterlaced);
  GifTransparent->setChecked(work_.GifTransparent);
  GifTransparentColor->setEnabled(work_.GifTransparent);
  ShowSwatch();
  PngColors->setCurrentIndex(ColorIndex(kPngColors, 3, work_.SamplesPerPixel, work_.BitsPerSample));
  PngInterlaced->setChecked(work_.PngInterlaced);
  SelectData(PngFilter, work_.PngFilter);
  SelectData(PngCompression, work_.PngCompression);
  const int samples = work_.SamplesPerPixel, bits = work_.BitsPerSample;
  BmpCompression->setCurrentIndex(work_.BmpCompression == 0 ? 0 : 1);
  BmpColors->setCurrentIndex(ColorIndex(kBmpColors, 5, samples, bits));
  PcxCompression->setCurrentIndex(work_.PcxCompression == 0 ? 0 : 1);
  PcxColors->setCurrentIndex(ColorIndex(kPcxColors, 4, samples, bits));
  TgaColors->setCurrentIndex(ColorIndex(kPngColors, 3, samples, bits));
  TgaCompressed->setChecked(work_.TgaCompressed);
  TgaName->setText(QString::fromStdString(work_.TgaJobName));
  TgaDescription->setText(QString::fromStdString(work_.TgaImageName));
  J2000Rate->setValue(static_cast<int>(std::lround(work_.J2000Rate * 1000)));
  J2000ColorSpace->setCurrentIndex(std::clamp(work_.J2000ColorSpace, 0, 2));
  filling_ = false;
}

bool TfIOPreviews::SetPages(uint16_t pages) {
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

void TfIOPreviews::SetActivePage(uint16_t page) {
  for (int i = 0; i < tabs_->count(); ++i)
    if (tabs_->widget(i)->property("page").toInt() == page) tabs_->setCurrentIndex(i);
}

uint16_t TfIOPreviews::PageOfFileType(int fileType) {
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

void TfIOPreviews::Changed() {
  if (filling_) return;
  // Choices that cannot go together are put right as they are made: fax
  // compressions store black and white, JPEG inside TIFF stores full colour.
  const int compression = SelectedData(TiffCompression);
  filling_ = true;
  if (IsFax(compression)) TiffColors->setCurrentIndex(0);
  if (compression == tcJPEG) TiffColors->setCurrentIndex(3);
  filling_ = false;
  ReadControls();
  ApplyButton->setEnabled(true);
  if (LockPreview->isChecked()) Preview();
}

void TfIOPreviews::ReadControls() {
  switch (ActivePage()) {
    case ppJPEG:
      work_.JpegQuality = JpegQuality->value();
      work_.JpegColorSpace = static_cast<uint8_t>(SelectedData(JpegColorSpace));
      work_.JpegOptimalHuffman = JpegOptimal->isChecked();
      work_.JpegProgressive = JpegProgressive->isChecked();
      break;
    case ppTIFF: {
      const TColorChoice& c = kTiffColors[TiffColors->currentIndex()];
      work_.TiffCompression = static_cast<uint8_t>(SelectedData(TiffCompression));
      work_.SamplesPerPixel = c.samples;
      work_.BitsPerSample = c.bits;
      work_.TiffPhotometric = work_.TiffCompression == tcJPEG ? phYCbCr
                              : c.samples == 3                ? phRGB
                              : c.bits == 1                   ? phBlackIsZero
                                                              : phPalette;
      break;
    }
    case ppGIF:
      work_.SamplesPerPixel = 1;
      work_.BitsPerSample = SelectedData(GifColors);
      work_.GifInterlaced = GifInterlaced->isChecked();
      work_.GifTransparent = GifTransparent->isChecked();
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
      work_.J2000Rate = J2000Rate->value() / 1000.0;
      work_.J2000ColorSpace = J2000ColorSpace->currentIndex();
      work_.SamplesPerPixel = work_.J2000ColorSpace == 0 ? 1 : 3;
      work_.BitsPerSample = 8;
      break;
    default:
      break;
  }
}

void TfIOPreviews::ShowProgress(int percent) {
  Progress->setValue(std::clamp(percent / progressDivisor_ + progressOffset_, 0, 100));
}

void TfIOPreviews::Preview() {
  ReadControls();
  const int type = FileTypeOfPage(ActivePage());
  // The writers may convert what they are given: they get a copy.
  TIEBitmap copy(request_.Picture);
  std::unique_ptr<TImagingIO> io = TImagingIO::CreateForBitmap(&copy);
  io->Params().Assign(work_);
  io->Params().FileType = type;
  io->OnProgress = [this](platform::TObject*, int percent) { ShowProgress(percent); };
  platform::TMemoryStream stored;
  compressedSize_ = -1;
  // Half the bar for writing, half for reading back.
  progressDivisor_ = 2;
  progressOffset_ = 0;
  struct TBarReset {
    TfIOPreviews* form;
    ~TBarReset() { form->Progress->setValue(0); }
  } barReset{this};
  try {
    io->SaveToStream(stored, type);
    if (io->Aborting) throw platform::Exception("not written");
    compressedSize_ = stored.Size();
    stored.SetPosition(0);
    progressOffset_ = 50;
    result_->GetIO()->LoadFromStreamFormat(stored, type);
    compressedSize_label_->setText(QStringLiteral("%1 bytes").arg(compressedSize_));
    SetCaption(Msg(msgParametersPreview));
  } catch (const std::exception&) {
    compressedSize_ = -1;
    compressedSize_label_->clear();
    result_->Blank();
    SetCaption("Result can not be shown but parameters may be entered");
  }
}

void TfIOPreviews::ShowSwatch() {
  const TRGB& c = work_.GifTransparentColor;
  GifTransparentColor->setStyleSheet(
      QStringLiteral("background-color: %1;").arg(QColor(c.r, c.g, c.b).name()));
}

void TfIOPreviews::ChooseTransparentColor() {
  // The colours to choose from are those the stored picture has.
  std::vector<TRGB>& map = result_->GetIO()->Params().ColorMap;
  if (map.empty()) Preview();
  if (map.empty()) return;
  const std::vector<TRGB> palette = map;
  TImagingPaletteDialog dialog;
  dialog.CancelButton()->setText(QString::fromStdString("&" + Msg(msgCancel)));
  dialog.SetPalette(palette.data(),
                    std::min<int>(static_cast<int>(palette.size()), 1 << work_.BitsPerSample));
  if (!dialog.Execute()) return;
  const platform::TColor c = dialog.ChosenColor();
  work_.GifTransparentColor =
      TRGB{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
  ShowSwatch();
  Changed();
}

std::string TfIOPreviews::Msg(int index) const {
  return GetLocalizedMessage(index, language_);
}

QLabel* TfIOPreviews::Label(int message) {
  return Captioned(new QLabel, message, true);
}

void TfIOPreviews::SetLanguage(TMsgLanguage language) {
  language_ = language;
  SetCaption(Msg(msgParametersPreview));
  for (const TCaption& c : captions_) {
    const QString text = QString::fromStdString(Msg(c.message) + (c.colon ? ":" : ""));
    if (auto* label = qobject_cast<QLabel*>(c.control)) label->setText(text);
    if (auto* button = qobject_cast<QAbstractButton*>(c.control)) button->setText(text);
  }
  LockPreview->setToolTip(QString::fromStdString(Msg(msgUpdatesPreview)));
}

QString TfIOPreviews::CompressedText() const {
  return compressedSize_label_->text();
}

void TfIOPreviews::Apply() {
  ReadControls();
  TIOParamsVals& p = *request_.Params;
  p.FileType = FileTypeOfPage(ActivePage());
  switch (ActivePage()) {
    case ppJPEG:
      p.JpegQuality = work_.JpegQuality;
      p.JpegColorSpace = work_.JpegColorSpace;
      p.JpegOptimalHuffman = work_.JpegOptimalHuffman;
      p.JpegProgressive = work_.JpegProgressive;
      break;
    case ppTIFF:
      p.TiffCompression = work_.TiffCompression;
      p.TiffPhotometric = work_.TiffPhotometric;
      p.SamplesPerPixel = work_.SamplesPerPixel;
      p.BitsPerSample = work_.BitsPerSample;
      break;
    case ppGIF:
      p.SamplesPerPixel = work_.SamplesPerPixel;
      p.BitsPerSample = work_.BitsPerSample;
      p.GifInterlaced = work_.GifInterlaced;
      p.GifTransparent = work_.GifTransparent;
      p.GifTransparentColor = work_.GifTransparentColor;
      break;
    case ppPNG:
      p.SamplesPerPixel = work_.SamplesPerPixel;
      p.BitsPerSample = work_.BitsPerSample;
      p.PngInterlaced = work_.PngInterlaced;
      p.PngFilter = work_.PngFilter;
      p.PngCompression = work_.PngCompression;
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
  ApplyButton->setEnabled(false);
}

bool ShowPreviewsDialog(TIEPreviewsRequest& request) {
  if (!request.Picture || !request.Params) return false;
  TfIOPreviews form(request);
  if (!form.SetPages(request.Pages)) return false;
  if (request.OnShow) request.OnShow(&form);
  if (form.LockPreview->isChecked()) form.Preview();
  return form.ShowModal() == platform::mrOk;
}

}  // namespace imaging
