#include "mosaic/app/AboutBox.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include "mosaic/engine/LanguageRead.h"

namespace mosaic {

TForm3* Form3 = nullptr;
std::string ProgramVersion;

namespace {

constexpr int AboutWidth = 324;
constexpr int PanelWidth = 326;
constexpr int PanelHeight = 64;

// The picture hides the box when clicked.
class TClickImage : public QLabel {
 public:
  TClickImage(QWidget* parent, TForm3* form) : QLabel(parent), form_(form) {}

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) form_->FormClose(form_);
  }

 private:
  TForm3* form_;
};

// The product picture: a small quilt of tiles under a light wash, so the
// right-aligned texts stay readable over it.
QPixmap ProductPicture() {
  QPixmap pixmap(PanelWidth, PanelHeight);
  QPainter p(&pixmap);
  const int cell = 16;
  for (int y = 0; y < PanelHeight; y += cell)
    for (int x = 0; x < PanelWidth; x += cell) {
      const int hue = (x * 3 + y * 5) % 360;
      p.fillRect(x, y, cell - 1, cell - 1, QColor::fromHsv(hue, 90, 230));
    }
  QLinearGradient wash(0, 0, PanelWidth, 0);
  wash.setColorAt(0, QColor(255, 255, 255, 40));
  wash.setColorAt(1, QColor(255, 255, 255, 220));
  p.fillRect(pixmap.rect(), wash);
  return pixmap;
}

QFont PixelFont(const char* family, int pixels) {
  QFont font{QString::fromLatin1(family)};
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
  setFont(PixelFont("Arial", 13));
  TopPanel = new QWidget(this);
  TopPanel->setGeometry(0, 0, PanelWidth, PanelHeight);
  Image1 = new TClickImage(TopPanel, this);
  Image1->setGeometry(0, 0, PanelWidth, PanelHeight);
  Image1->setPixmap(ProductPicture());
  Image1->setCursor(Qt::PointingHandCursor);
  Label1 = new QLabel(TopPanel);
  Label1->setFont(PixelFont("Verdana", 13));
  Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label1->setGeometry(8, 12, AboutWidth - 20, 20);
  Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
  Label2 = new QLabel(QStringLiteral("Photo mosaics from your own pictures - Varnex Software"),
                      TopPanel);
  Label2->setFont(PixelFont("Verdana", 11));
  Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label2->setGeometry(8, 36, AboutWidth - 20, 16);
  Label2->setAttribute(Qt::WA_TransparentForMouseEvents);
  BottomPanel = new QWidget(this);
  BottomPanel->setFont(PixelFont("Tahoma", 11));
  BottomPanel->setGeometry(0, PanelHeight, AboutWidth, 40);
  setFixedSize(AboutWidth, PanelHeight + 40);
  OnCreate = [this](platform::TObject* s) { FormCreate(s); };
}

TForm3::~TForm3() {
  if (Form3 == this) Form3 = nullptr;
}

void TForm3::FormCreate(platform::TObject*) {
  ShowAbout();
}

void TForm3::ShowAbout() {
  setFixedSize(AboutWidth, TopPanel->height());
  SetCaption(Lang(159));
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TForm3::ExtractVersion() {
  ExtractVersionFrom(ProgramFileVersion);
}

void TForm3::ExtractVersionFrom(const std::string& version) {
  std::string text;
  if (!version.empty()) {
    text = VersionText(version);
    ProgramVersion = version;
  }
  Label1->setText(QString::fromStdString("Quiltor Pro v" + text));
}

void TForm3::FormClose(platform::TObject*) {
  hide();
}

}  // namespace mosaic
