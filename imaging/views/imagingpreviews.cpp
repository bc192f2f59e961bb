#include "imaging/views/imagingpreviews.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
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
  msgFilter = 66,
  msgUpdatesPreview = 128,
};

struct TColorChoice {
  const char* text;
  int samples, bits;
};
const TColorChoice kTiffColors[] = {{"B/W", 1, 1}, {"16", 1, 4}, {"256", 1, 8}, {"16M", 3, 8}};
const TColorChoice kPngColors[] = {{"B/W", 1, 1}, {"256", 1, 8}, {"16M", 3, 8}};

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

int ColorIndex(const TColorChoice* table, int count, int samples, int bits) {
  if (samples >= 3) return count - 1;
  for (int i = 0; i < count - 1; ++i)
    if (bits <= table[i].bits) return i;
  return count - 2;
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
  buttons->addStretch(1);
  PreviewButton = Captioned(new QPushButton, msgPreview);
  OkButton = Captioned(new QPushButton, msgOK);
  CancelButton = Captioned(new QPushButton, msgCancel);
  OkButton->setDefault(true);
  for (QPushButton* b : {PreviewButton, OkButton, CancelButton}) buttons->addWidget(b);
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
  QObject::connect(tabs_, &QTabWidget::currentChanged, [this] {
    compressedSize_ = -1;
    compressedSize_label_->clear();
    if (LockPreview->isChecked()) Preview();
  });
}

TfIOPreviews::~TfIOPreviews() = default;

void TfIOPreviews::BuildPages() {
  auto page = [this](const char* title, uint16_t bit) {
    auto* w = new QWidget;
    w->setProperty("page", bit);
    tabs_->addTab(w, title);
    return new QFormLayout(w);
  };
  auto watch = [this](QObject* control) {
    if (auto* c = qobject_cast<QComboBox*>(control))
      QObject::connect(c, &QComboBox::currentIndexChanged, [this] { Changed(); });
    if (auto* c = qobject_cast<QCheckBox*>(control))
      QObject::connect(c, &QCheckBox::toggled, [this] { Changed(); });
    if (auto* c = qobject_cast<QSlider*>(control))
      QObject::connect(c, &QSlider::valueChanged, [this] { Changed(); });
  };

  QFormLayout* jpeg = page("JPEG", ppJPEG);
  JpegQuality = new QSlider(Qt::Horizontal);
  JpegQuality->setRange(0, 100);
  JpegQuality->setTickInterval(5);
  JpegQuality->setTickPosition(QSlider::TicksBelow);
  auto* qualityBox = new QSpinBox;
  qualityBox->setRange(0, 100);
  QObject::connect(JpegQuality, &QSlider::valueChanged, qualityBox, &QSpinBox::setValue);
  QObject::connect(qualityBox, &QSpinBox::valueChanged, JpegQuality, &QSlider::setValue);
  auto* qualityRow = new QHBoxLayout;
  qualityRow->addWidget(JpegQuality, 1);
  qualityRow->addWidget(qualityBox);
  jpeg->addRow(Label(msgQuality), qualityRow);
  JpegColorSpace = new QComboBox;
  int index = 0;
  for (const char* s : {"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"})
    JpegColorSpace->addItem(s, index++);
  jpeg->addRow(Label(msgPhotometric), JpegColorSpace);
  JpegOptimal = Captioned(new QCheckBox, msgOptimalHuffman);
  JpegProgressive = Captioned(new QCheckBox, msgProgressive);
  jpeg->addRow(JpegOptimal);
  jpeg->addRow(JpegProgressive);

  QFormLayout* tiff = page("TIFF", ppTIFF);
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

  QFormLayout* gif = page("GIF", ppGIF);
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

  QFormLayout* png = page("PNG", ppPNG);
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

  for (QObject* c : std::initializer_list<QObject*>{
           JpegQuality, JpegColorSpace, JpegOptimal, JpegProgressive, TiffCompression, TiffColors,
           GifColors, GifInterlaced, GifTransparent, PngColors, PngInterlaced, PngFilter,
           PngCompression})
    watch(c);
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
  filling_ = false;
}

bool TfIOPreviews::SetPages(uint16_t pages) {
  if (pages & ppCurrent) {
    switch (work_.FileType) {
      case ioTIFF:
        pages |= ppTIFF;
        break;
      case ioGIF:
        pages |= ppGIF;
        break;
      case ioJPEG:
        pages |= ppJPEG;
        break;
      case ioPNG:
        pages |= ppPNG;
        break;
      default:
        break;
    }
  }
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

int TfIOPreviews::FileTypeOfPage(uint16_t page) const {
  switch (page) {
    case ppJPEG:
      return ioJPEG;
    case ppTIFF:
      return ioTIFF;
    case ppGIF:
      return ioGIF;
    default:
      return ioPNG;
  }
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
    default:
      break;
  }
}

void TfIOPreviews::Preview() {
  ReadControls();
  const int type = FileTypeOfPage(ActivePage());
  // The writers may convert what they are given: they get a copy.
  TIEBitmap copy(request_.Picture);
  std::unique_ptr<TImagingIO> io = TImagingIO::CreateForBitmap(&copy);
  io->Params().Assign(work_);
  io->Params().FileType = type;
  platform::TMemoryStream stored;
  compressedSize_ = -1;
  try {
    io->SaveToStream(stored, type);
    if (io->Aborting) throw platform::Exception("not written");
    compressedSize_ = stored.Size();
    stored.SetPosition(0);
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
    default:
      break;
  }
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
