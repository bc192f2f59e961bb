/*
 * Puts a proxy style over the platform's one and sends each drawing or measuring request first to
 * the widget's painter, then, if that declines, to the platform. Painters are given out in polish,
 * when Qt prepares a widget for showing. The installed style, the earlier style's name and the
 * earlier palette are kept in one static record that installing fills and removing reads.
 */
#include "skinning/SkinStyle.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStyleFactory>

#include "skinning/SkinControl.h"
#include "skinning/SkinControl_Choice.h"
#include "skinning/SkinData.h"
#include "skinning/SkinForm.h"
#include "skinning/SkinManager.h"

namespace skinning {

namespace {
struct Installed {
  // QApplication owns the style and deletes it when another is set; the QPointer then turns null
  // by itself, so SkinStyleInstalled cannot report a dead style.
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
  // Slots the skin does not set leave the base palette's colour. Only the Active and Inactive
  // groups are changed, so disabled texts keep the platform's colour.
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

void TSkinStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  // Top-level windows get no control painter here. For other widgets the form of their window
  // decides, and without one the widget stays unpainted by the skin.
  if (!widget || widget->isWindow()) return;
  if (TSkinManage* manager = SkinManage())
    if (TSkinForm* form = manager->FindForm(widget->window())) SkinControl(widget, *form);
}

void TSkinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
  // False from the painter means it left the element to the platform. It gets the base style so
  // that its own calls do not come straight back here, though calls the base style makes through
  // proxy() do reach this class again.
  if (TSkinControl* p = TSkinControl::PainterOf(widget))
    if (option && painter && p->DrawPrimitive(element, *option, *painter, *baseStyle())) return;
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void TSkinStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
  if (TSkinControl* p = TSkinControl::PainterOf(widget))
    if (option && painter && p->DrawControl(element, *option, *painter, *baseStyle())) return;
  QProxyStyle::drawControl(element, option, painter, widget);
}

void TSkinStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const {
  if (TSkinControl* p = TSkinControl::PainterOf(widget))
    if (option && painter && p->DrawComplexControl(control, *option, *painter, *baseStyle()))
      return;
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QSize TSkinStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                   const QSize& contents, const QWidget* widget) const {
  QSize size;
  // The painter's value counts only when it returns true; otherwise the size is dropped and the
  // platform is asked.
  if (TSkinControl* p = TSkinControl::PainterOf(widget))
    if (p->SizeFromContents(type, option, contents, size, *baseStyle())) return size;
  return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

int TSkinStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                            const QWidget* widget) const {
  int value = 0;
  if (TSkinControl* p = TSkinControl::PainterOf(widget))
    if (p->PixelMetric(metric, option, value, *baseStyle())) return value;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

int TSkinStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const {
  // The window of an embedded document is the frame around it, so the frame's form is the one
  // looked up.
  if (hint == SH_Workspace_FillSpaceOnMaximize && qobject_cast<const QMdiSubWindow*>(widget))
    if (TSkinManage* manager = SkinManage())
      if (TSkinForm* frame = manager->FindForm(widget->window()); frame && frame->SkinsFrame())
        return 1;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

TSkinStyle* InstallSkinStyle(const TSkinDefinition& skin) {
  Installed& saved = Saved();
  if (!saved.style) {
    // Name and palette must be noted before setStyle replaces them. The base is a new instance
    // made from the name, because the application frees its current style when it takes this one.
    saved.baseName = QApplication::style()->name();
    saved.palette = QApplication::palette();
    QStyle* base = QStyleFactory::create(saved.baseName);
    saved.style = new TSkinStyle(base, SkinPalette(skin, saved.palette));
    QApplication::setStyle(saved.style);
  } else {
    // The new palette is built from the saved one, not from the current one, so changing skins
    // several times does not let colours of an earlier skin remain.
    saved.style->SetSkinPalette(SkinPalette(skin, saved.palette));
  }
  // Set explicitly, because giving an installed style a new palette does not by itself change the
  // application's.
  QApplication::setPalette(saved.style->standardPalette());
  return saved.style;
}

void RemoveSkinStyle() {
  Installed& saved = Saved();
  // The style and palette calls need a live QApplication, which may be gone when this runs during
  // shutdown.
  if (!saved.style || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  QApplication::setStyle(QStyleFactory::create(saved.baseName));  // frees the skin style
  // The palette follows the style, since setting a style can bring in that style's own palette.
  QApplication::setPalette(saved.palette);
  saved.style = nullptr;
}

bool SkinStyleInstalled() {
  return !Saved().style.isNull();
}

}  // namespace skinning
