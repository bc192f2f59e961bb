#include "skinning/SkinStyle.h"

#include <QApplication>
#include <QPointer>
#include <QStyleFactory>

#include "skinning/SkinData.h"

namespace skinning {

namespace {
QColor ToQColor(TColor c) {
  c = platform::ColorToRGB(c);
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

struct Installed {
  QPointer<TSkinStyle> style;
  QString baseName;
  QPalette palette;
};
Installed& Saved() {
  static Installed saved;
  return saved;
}
}  // namespace

QPalette SkinPalette(const TSkinDefinition& skin, const QPalette& base) {
  QPalette p = base;
  const auto set = [&](TSkinColorSlot slot, std::initializer_list<QPalette::ColorRole> roles) {
    if (!skin.ColorSet[slot]) return;
    const QColor c = ToQColor(skin.Colors[slot]);
    for (QPalette::ColorRole role : roles) {
      p.setColor(QPalette::Active, role, c);
      p.setColor(QPalette::Inactive, role, c);
    }
  };
  set(csButtonFace, {QPalette::Window, QPalette::Button});
  set(csWindowText, {QPalette::WindowText});
  set(csButtonText, {QPalette::ButtonText});
  set(csButtonHilight, {QPalette::Light});
  set(csButtonlight, {QPalette::Midlight});
  set(csButtonShadow, {QPalette::Mid, QPalette::Dark});
  set(csButtonDkShadow, {QPalette::Shadow});
  set(csHilight, {QPalette::Highlight});
  set(csHilightText, {QPalette::HighlightedText});
  if (skin.ColorSet[csButtonFace]) {
    // Disabled controls keep the skin's ground.
    const QColor face = ToQColor(skin.Colors[csButtonFace]);
    p.setColor(QPalette::Disabled, QPalette::Window, face);
    p.setColor(QPalette::Disabled, QPalette::Button, face);
  }
  return p;
}

TSkinStyle::TSkinStyle(QStyle* base, const QPalette& palette)
    : QProxyStyle(base), palette_(palette) {}

TSkinStyle* InstallSkinStyle(const TSkinDefinition& skin) {
  Installed& saved = Saved();
  if (!saved.style) {
    saved.baseName = QApplication::style()->name();
    saved.palette = QApplication::palette();
    QStyle* base = QStyleFactory::create(saved.baseName);
    saved.style = new TSkinStyle(base, SkinPalette(skin, saved.palette));
    QApplication::setStyle(saved.style);
  } else {
    saved.style->SetSkinPalette(SkinPalette(skin, saved.palette));
  }
  QApplication::setPalette(saved.style->standardPalette());
  return saved.style;
}

void RemoveSkinStyle() {
  Installed& saved = Saved();
  if (!saved.style || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  QApplication::setStyle(QStyleFactory::create(saved.baseName));  // frees the skin style
  QApplication::setPalette(saved.palette);
  saved.style = nullptr;
}

bool SkinStyleInstalled() {
  return !Saved().style.isNull();
}

}  // namespace skinning
