/*
 * Builds a small fixed-size window that shows the program's name and version over a picture drawn
 * in code. The constructor makes the widgets and hooks FormCreate to OnCreate; FormCreate passes
 * on to ShowAbout, which sets the translated texts, sizes the box and then draws the picture to
 * fit. The version takes its own path: ExtractVersion fills Label1 and ProgramVersion, and
 * ShowAbout measures Label1 as it stands at that moment. A picture click, the button and Esc all
 * end in FormClose, which hides the window and keeps the object.
 */
#include "mosaic/app/AboutBox.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "mosaic/engine/LanguageRead.h"

namespace mosaic {

TForm3* Form3 = nullptr;
std::string ProgramVersion;

namespace {

constexpr int AboutWidth = 324;
constexpr int PanelHeight = 64;

// The picture hides the box when clicked.
class TClickImage : public QLabel {
 public:
  TClickImage(QWidget* parent, TForm3* form) : QLabel(parent), form_(form) {}

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // Other mouse buttons do nothing. FormClose ignores its sender, so the form simply passes
    // itself.
    if (e->button() == Qt::LeftButton) form_->FormClose(form_);
  }

 private:
  TForm3* form_;
};

// The product picture: a small quilt of tiles under a light wash, so the
// right-aligned texts stay readable over it.
QPixmap ProductPicture(int width, int height) {
  // At least 1 x 1, because a painter cannot work on a null pixmap.
  QPixmap pixmap(std::max(width, 1), std::max(height, 1));
  QPainter p(&pixmap);
  const int cell = 16;
  for (int y = 0; y < height; y += cell)
    for (int x = 0; x < width; x += cell) {
      // The remainder keeps the hue in the 0 to 359 that fromHsv takes: the tile at x = 320, y =
      // 48 gives 960 + 240 = 1200, so hue 120.
      const int hue = (x * 3 + y * 5) % 360;
      p.fillRect(x, y, cell - 1, cell - 1, QColor::fromHsv(hue, 90, 230));
    }
  QLinearGradient wash(0, 0, width, 0);
  wash.setColorAt(0, QColor(255, 255, 255, 40));
  wash.setColorAt(0.5, QColor(255, 255, 255, 200));
  wash.setColorAt(1, QColor(255, 255, 255, 230));
  p.fillRect(pixmap.rect(), wash);
  return pixmap;
}

QFont PixelFont(int pixels) {
  QFont font = QApplication::font();
  font.setPixelSize(pixels);
  return font;
}

// The character at Index, as a text; empty outside the string.
std::string CharAt(const std::string& s, size_t index) {
  return index < s.size() ? std::string(1, s[index]) : std::string();
}

}  // namespace

std::string VersionText(const std::string& version) {
  const size_t dot1 = version.find('.');
  // A missing dot is passed on as npos. Searching from npos + 1 would wrap round to 0: for "8.1"
  // the third search would find the first dot again and report a build of "1".
  const size_t dot2 = dot1 == std::string::npos ? dot1 : version.find('.', dot1 + 1);
  const size_t dot3 = dot2 == std::string::npos ? dot2 : version.find('.', dot2 + 1);
  const std::string major = CharAt(version, 0);
  const std::string minor = dot2 == std::string::npos ? std::string() : CharAt(version, dot2 - 1);
  const std::string build = dot3 == std::string::npos ? std::string() : version.substr(dot3 + 1, 3);
  return major + "." + minor + " build " + build;
}

TForm3::TForm3() {
  Form3 = this;
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                 Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // The machine's own font at the box's pixel sizes: a family it lacks would
  // be replaced by a wider one and the texts cut off.
  setFont(PixelFont(13));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  TopPanel = new QWidget(this);
  TopPanel->setMinimumSize(AboutWidth, PanelHeight);
  outer->addWidget(TopPanel);
  // The picture lies under the texts and fills the panel whatever its size.
  Image1 = new TClickImage(TopPanel, this);
  // Image1 belongs to no layout; ShowAbout sets its geometry by hand, and the pixmap is stretched
  // to whatever size it gets.
  Image1->setScaledContents(true);
  Image1->setCursor(Qt::PointingHandCursor);
  Image1->lower();
  auto* texts = new QVBoxLayout(TopPanel);
  texts->setContentsMargins(12, 8, 12, 8);
  Label1 = new QLabel(TopPanel);
  Label1->setFont(PixelFont(13));
  Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The labels cover much of the picture; letting the mouse through makes a click on the text
  // reach Image1 and hide the box as well.
  Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
  Label2 = new QLabel(QStringLiteral("Photo mosaics from your own pictures - Varnex Software"),
                      TopPanel);
  Label2->setFont(PixelFont(11));
  Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label2->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(Label1);
  texts->addWidget(Label2);
  BottomPanel = new QWidget(this);
  auto* buttons = new QHBoxLayout(BottomPanel);
  buttons->setContentsMargins(8, 6, 8, 6);
  buttons->addStretch();
  CloseButton = new QPushButton(BottomPanel);
  buttons->addWidget(CloseButton);
  outer->addWidget(BottomPanel);
  QObject::connect(CloseButton, &QPushButton::clicked, this, [this] { FormClose(this); });
  OnCreate = [this](platform::TObject* s) { FormCreate(s); };
}

TForm3::~TForm3() {
  // Cleared only if it still points here, so that destroying one form does not drop the pointer to
  // a later one.
  if (Form3 == this) Form3 = nullptr;
}

void TForm3::FormCreate(platform::TObject*) {
  ShowAbout();
}

// Prepares texts, size, picture and position without making the window visible. It can run again,
// for instance after the language strings have changed.
void TForm3::ShowAbout() {
  SetCaption(Lang(159));
  CloseButton->setText(QString::fromStdString(Lang(351)));
  CloseButton->setFocus();
  // As wide and high as the texts and the button need, never narrower than
  // the picture.
  setMinimumSize(0, 0);
  // An earlier call left minimum and maximum equal through setFixedSize; both are opened so the
  // old size does not hold back the new layout.
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  layout()->activate();
  // The larger value counts in each direction: a hint of 300 x 110 becomes 324 x 110.
  const QSize size = sizeHint().expandedTo(QSize(AboutWidth, PanelHeight));
  setFixedSize(size);
  // Lays out again at the final size; TopPanel's rectangle is read just below and would otherwise
  // still be the old one.
  layout()->activate();
  Image1->setGeometry(TopPanel->rect());
  Image1->setPixmap(ProductPicture(TopPanel->width(), TopPanel->height()));
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TForm3::ExtractVersion() {
  ExtractVersionFrom(ProgramFileVersion);
}

void TForm3::ExtractVersionFrom(const std::string& version) {
  std::string text;
  // An empty string leaves ProgramVersion as it was and the label ends after the "v"; VersionText
  // would have returned stray punctuation and the word "build".
  if (!version.empty()) {
    text = VersionText(version);
    ProgramVersion = version;
  }
  Label1->setText(QString::fromStdString("Quiltor Pro v" + text));
}

void TForm3::KeyDown(uint16_t& key, platform::TShiftState shift) {
  if (key == platform::VK_ESCAPE) {
    // A zero key marks the press as used up, and the return keeps it from the base class.
    key = 0;
    FormClose(this);
    return;
  }
  platform::TForm::KeyDown(key, shift);
}

void TForm3::FormClose(platform::TObject*) {
  hide();
}

}  // namespace mosaic
