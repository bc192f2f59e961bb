/*
 * Links widgets to the painters that draw them in the skin's look, and gives those painters shared
 * helpers for drawing and for reaching properties by name. Attach saves what it is about to change
 * on the control, enters the painter in a table keyed by widget and in the form's list, and then
 * has the control measure itself again; Detach undoes this in turn. PainterOf reads the table and
 * answers null while painting is off or the skin is empty, so every switch takes effect in that
 * one lookup. The drawing helpers work from a skin and a rectangle alone, and the property helpers
 * first settle the name's letter case and then go by the type the property holds now.
 */
#include "skinning/SkinControl.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <optional>

#include "skinning/SkinData.h"
#include "skinning/SkinForm.h"
#include "skinning/SkinForm_Draw.h"

namespace skinning {

namespace {
// The key is a bare address used for lookup and not followed. Detach has to take the entry out, or
// a later widget at the same address would find a dead painter.
QHash<const QWidget*, TSkinControl*>& Painters() {
  static QHash<const QWidget*, TSkinControl*> painters;
  return painters;
}
}  // namespace

// The range is tested before the slot becomes an index, so a slot of -1 or one past the end gives
// the fallback, as does a slot the skin leaves unset.
QColor SkinColor(const TSkinDefinition& skin, int slot, const QColor& fallback) {
  if (slot < 0 || slot >= csColorSlotCount || !skin.ColorSet[static_cast<size_t>(slot)])
    return fallback;
  return platform::ToQColor(skin.Colors[static_cast<size_t>(slot)]);
}

// The control becomes the QObject parent and so deletes the painter. By then control_ has already
// gone null, which is why key_ keeps the address for the table.
TSkinControl::TSkinControl(QWidget* control) : QObject(control), key_(control), control_(control) {}

// A virtual call from a destructor stops at this class, so a descendant with its own Detach has to
// call it from its own destructor. The second call made here then finds attached_ false and does
// nothing.
TSkinControl::~TSkinControl() {
  Detach();
}

// Does nothing when already attached, when the control or the data is missing, or when another
// painter serves the widget. The form may be null. The table entry is made before Relayout,
// because the control asks for its sizes there and must already find this painter.
void TSkinControl::Attach(TSkinForm* form, TSkinData* data, bool setColor) {
  if (attached_ || !control_ || !data || Painters().contains(key_)) return;
  form_ = form;
  data_ = data;
  setColor_ = setColor;
  attached_ = true;
  paintingOn_ = true;
  Painters().insert(key_, this);
  if (form) form->RegisterPainter(this);
  // The skin's pictures have a hot state; the control repaints when the
  // mouse comes and goes.
  hadHover_ = control_->testAttribute(Qt::WA_Hover);
  control_->setAttribute(Qt::WA_Hover);
  if (setColor_) {
    // Read before ApplyFaceColor runs: setPalette sets this attribute itself, and Detach needs to
    // know whether the palette was the control's own or came from its parent.
    hadPalette_ = control_->testAttribute(Qt::WA_SetPalette);
    savedPalette_ = control_->palette();
    hadAutoFill_ = control_->autoFillBackground();
    // A control showing its parent's ground through would hide the face.
    if (!(data_->Options() & Bit(xoParentBackGround))) {
      // A kind the painter choice gave stays.
      if (!hadAutoFill_ && Kind == 0) Kind = 1;
      control_->setAutoFillBackground(true);
    }
    ApplyFaceColor();
  }
  // The hook comes last, so a descendant's Attached finds the colours, the saved state and the
  // table entry in place.
  Relayout();
  Attached();
}

void TSkinControl::Relayout() {
  // Sizes the painter answers take effect: the control measures itself again.
  QEvent change(QEvent::StyleChange);
  // sendEvent delivers at once, so the event can live on the stack and the new sizes are known
  // before the layout is told.
  QCoreApplication::sendEvent(control_, &change);
  control_->updateGeometry();
  control_->update();
}

// The flag is cleared first, so a repeated call, or one that comes back here during the steps
// below, returns at once. The table, form and filter are dealt with even when the control is
// already going; the rest needs a living control.
void TSkinControl::Detach() {
  if (!attached_) return;
  attached_ = false;
  // The entry is removed when it is this painter's own.
  if (Painters().value(key_) == this) Painters().remove(key_);
  if (form_) form_->RemovePainter(this);
  // Deleting the filter also takes it off the control and nulls the guarded pointer, so
  // PaintGroundFirst can install a new one after another attach. Without a filter this deletes
  // null, which is harmless.
  delete groundFilter_.data();
  if (!control_) return;  // the control is going; nothing to give back
  control_->setAttribute(Qt::WA_Hover, hadHover_);
  if (setColor_) {
    control_->setAutoFillBackground(hadAutoFill_);
    if (hadPalette_)
      control_->setPalette(savedPalette_);
    else
      control_->setPalette(QPalette());  // back to following its parent
  }
  // The table no longer names this painter, so the control now measures itself without its
  // answers.
  Relayout();
}

void TSkinControl::SkinChanged() {
  if (setColor_) ApplyFaceColor();
  Refresh();
}

// Window and Button both get the face, so the ground fill finds it under either role. If the skin
// leaves the slot unset, both take the palette's present Window colour. savedPalette_ is not
// touched, so a change of skin does not alter what Detach gives back.
void TSkinControl::ApplyFaceColor() {
  if (!control_ || !data_ || data_->SkinEmpty()) return;
  QPalette p = control_->palette();
  const QColor face = SkinColor(Skin(), csButtonFace, p.color(QPalette::Window));
  p.setColor(QPalette::Window, face);
  p.setColor(QPalette::Button, face);
  control_->setPalette(p);
}

// The painter stays attached and in the table; PainterOf simply stops answering it. No new layout
// is asked for, just a repaint.
void TSkinControl::SetPaintingOn(bool on) {
  paintingOn_ = on;
  Refresh();
}

void TSkinControl::Refresh() {
  if (control_) control_->update();
}

// Needs the data given by Attach, as the pointer is not tested here. Painters reached through
// PainterOf have it.
const TSkinDefinition& TSkinControl::Skin() const {
  return data_->Skin();
}

void TSkinControl::FillFace(QPainter& painter, const QRect& rect) const {
  painter.fillRect(
      rect, SkinColor(Skin(), csButtonFace,
                      control_ ? control_->palette().button().color() : QColor(Qt::lightGray)));
}

namespace {
// Runs a painter's PaintGround before the control paints itself.
class TGroundFilter : public QObject {
 public:
  // The filter is a child of the painter, so the bare painter_ pointer does not outlive its
  // target.
  explicit TGroundFilter(TSkinControl* painter) : QObject(painter), painter_(painter) {}
  std::function<void(QPainter&, const QRect&)> Paint;

 protected:
  // Answers false in every case so the control's own paint still follows. The local QPainter ends
  // on return, before the control opens its own; two active painters on one widget are not
  // allowed. The ground is skipped while painting is off.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || TSkinControl::PainterOf(painter_->Control()) != painter_)
      return false;
    auto* w = static_cast<QWidget*>(watched);
    QPainter p(w);
    Paint(p, w->rect());
    return false;
  }

 private:
  TSkinControl* painter_;
};
}  // namespace

// One filter is enough however often this is called; a second would paint the ground twice.
void TSkinControl::PaintGroundFirst() {
  if (groundFilter_ || !control_) return;
  auto* filter = new TGroundFilter(this);
  filter->Paint = [this](QPainter& p, const QRect& r) { PaintGround(p, r); };
  control_->installEventFilter(filter);
  groundFilter_ = filter;
}

// Taken from the parent's palette, not from its pixels, so a picture painted on the parent does
// not show in the answer.
QColor TSkinControl::GetParentColor(const QColor& fallback) const {
  const QWidget* parent = control_ ? control_->parentWidget() : nullptr;
  if (!parent) return fallback;
  return parent->palette().color(parent->backgroundRole());
}

void TSkinControl::FillParentColor(QPainter& painter, const QRect& rect) const {
  painter.fillRect(rect, GetParentColor(SkinColor(Skin(), csButtonFace, Qt::lightGray)));
}

// The press is handled before this returns. No release is sent with it.
void TSkinControl::ForwardMouseDown(const QPoint& pos, Qt::KeyboardModifiers modifiers) const {
  if (!control_) return;
  QMouseEvent press(QEvent::MouseButtonPress, pos, control_->mapToGlobal(pos), Qt::LeftButton,
                    Qt::LeftButton, modifiers);
  QCoreApplication::sendEvent(control_, &press);
}

int TSkinControl::AddBiDiReadingFlag(int flags) const {
  return control_ && control_->layoutDirection() == Qt::RightToLeft
             ? flags | Qt::TextForceRightToLeft
             : flags;
}

QRect TSkinControl::DrawCaptionText(QPainter& painter, const QStyleOption& option,
                                    const QRect& rect, int flags, const QString& text,
                                    const QColor& color) const {
  // Left and right stand as given: a right-to-left caller already asks for
  // the side it means, and the reading order must not swap it back.
  flags = AddBiDiReadingFlag((flags & ~Qt::AlignVertical_Mask) | Qt::AlignTop | Qt::AlignAbsolute |
                             Qt::TextExpandTabs);
  QRect placed = painter.fontMetrics().boundingRect(rect, flags, text);
  // The text is measured at the top and then moved down. With a rect top of 10, a height of 20 and
  // text 14 high, it lands at 10 + 3 - 1 = 12. Text taller than the rect starts above it.
  placed.moveTop(rect.top() + (rect.height() - placed.height()) / 2 - 1);
  painter.save();
  painter.setPen(option.state & QStyle::State_Enabled
                     ? color
                     : SkinColor(Skin(), csButtonShadow,
                                 option.palette.color(QPalette::Disabled, QPalette::WindowText)));
  painter.drawText(placed, flags, text);
  painter.restore();
  return placed;
}

void TSkinControl::DrawFocusText(QPainter& painter, const QStyleOption& option,
                                 const QRect& textRect, const QRect& bounds,
                                 const QStyle& base) const {
  QStyleOptionFocusRect focus;
  focus.QStyleOption::operator=(option);
  // A text rect at (20, 12) of 40 by 14 gets a frame at (18, 11) of 44 by 16, before it is cut to
  // the bounds.
  focus.rect = textRect.adjusted(-2, -1, 2, 1).intersected(bounds);
  base.drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, control_);
}

TSkinControl* TSkinControl::AttachedPainterOf(const QWidget* control) {
  if (!control) return nullptr;
  return Painters().value(control, nullptr);
}

// Null tells the caller to draw the control unskinned. Code that needs the painter even while
// painting is off uses AttachedPainterOf.
TSkinControl* TSkinControl::PainterOf(const QWidget* control) {
  TSkinControl* p = AttachedPainterOf(control);
  // The skin data's painting switch holds every painter of its skin.
  if (!p || !p->paintingOn_ || !p->data_ || p->data_->SkinEmpty() || !p->data_->Painting())
    return nullptr;
  return p;
}

// ---- drawing helpers --------------------------------------------------------------------

void DrawSkinObject(QPainter& painter, const QRect& rect, int count, int frame,
                    const TDataSkinObject& object) {
  // Tile and Trans are numbers here; a value other than 1 counts as off.
  DrawSkinFrame(painter, rect, object.Bitmap, object.Margins(), count, frame, object.Tile == 1,
                object.Trans == 1);
}

void DrawSkinFrame(QPainter& painter, const QRect& rect, const platform::TBitmap& strip,
                   const platform::TRect& margins, int count, int frame, bool tile,
                   bool transparent) {
  if (rect.width() <= 0 || rect.height() <= 0 || strip.Empty()) return;
  // The grid is built at the origin in the rect's size and moved into place when drawn. A count
  // below 1 is taken as a single frame.
  const auto built = BuildNineGrid({0, 0, rect.width(), rect.height()}, strip, margins, frame,
                                   std::max(1, count), tile, false);
  // This format lets a scan line be read as QRgb values, and makes a pixel of 0 fully clear.
  QImage image = built->ToImage().convertToFormat(QImage::Format_ARGB32);
  if (transparent) {
    // Alpha is masked out of the comparison and the match is exact: 0xFFFF00FF becomes clear,
    // while 0xFFFE00FF stays.
    const QRgb key = qRgb(0xFF, 0x00, 0xFF);
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        if ((row[x] & 0xFFFFFF) == (key & 0xFFFFFF)) row[x] = 0;
    }
  }
  painter.drawImage(rect.topLeft(), image);
}

void DrawCenteredCaption(QPainter& painter, const QRect& rect, const QString& text,
                         const QColor& color, bool showMnemonic) {
  painter.save();
  painter.setPen(color);
  painter.drawText(rect,
                   Qt::AlignCenter | Qt::TextSingleLine | Qt::TextExpandTabs |
                       (showMnemonic ? Qt::TextShowMnemonic : Qt::TextHideMnemonic),
                   text);
  painter.restore();
}

void DrawIconAndText(QPainter& painter, const TSkinDefinition& skin, const QRect& rect,
                     int alignment, const QString& text, const QIcon& icon, const QSize& iconSize,
                     bool enabled, const QColor& color) {
  // An icon exactly as wide as the rect is left out too, since no room would remain for text.
  const bool withIcon = !icon.isNull() && iconSize.width() < rect.width();
  const int cx = withIcon ? iconSize.width() : 0;
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;
  QRect textRect;
  QString shown = text;
  if (!text.isEmpty()) {
    // The icon's width and a gap of 2 come off the right: a rect 100 wide with a 16 wide icon
    // leaves 82 for the text.
    const QRect room = rect.adjusted(0, 0, -(cx + (withIcon ? 2 : 0)), 0);
    // The great height lets the text wrap freely. The result is wider than the room when a piece
    // cannot be broken, and then the caption is shortened instead.
    textRect = painter.fontMetrics().boundingRect(QRect(0, 0, std::max(1, room.width()), 10000),
                                                  flags, text);
    if (textRect.width() > room.width()) {
      shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, room.width()));
      textRect.setWidth(painter.fontMetrics().horizontalAdvance(shown));
    }
  }
  const int tw = textRect.width(), th = textRect.height();
  // With a width of 100, text of 40 and an icon of 16, centred gives 22 and right gives 42; other
  // alignments start at 3.
  int x = alignment == 1   ? (rect.width() - tw - cx) / 2
          : alignment == 2 ? rect.width() - tw - cx - 2
                           : 3;
  // Content that nearly or wholly fills the rect starts at 1, so a negative offset cannot push it
  // out on the left.
  if (x < 2) x = 1;
  if (withIcon)
    icon.paint(&painter,
               QRect(QPoint(rect.left() + x, rect.top() + (rect.height() - cx) / 2), iconSize),
               Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
  if (shown.isEmpty()) return;
  QRect place(rect.left() + x + cx, rect.top() + (rect.height() - th) / 2, tw, th);
  // Moving the edges trims the place to the rect without shifting the text's start on the right
  // side.
  place.setLeft(std::max(place.left(), rect.left()));
  place.setRight(std::min(place.right(), rect.right()));
  painter.save();
  painter.setPen(enabled ? color : SkinColor(skin, csButtonShadow, Qt::gray));
  painter.drawText(place, flags, shown);
  painter.restore();
}

// ---- properties by name -----------------------------------------------------------------

namespace {

// The name the object knows a property by: names match whatever their
// letter case, as the controls of other families are asked ("transparentcolor"
// reaches TransparentColor). The exact name wins.
QByteArray PropertyName(const QObject* instance, const char* name) {
  const QMetaObject* meta = instance->metaObject();
  if (meta->indexOfProperty(name) >= 0) return name;
  const QList<QByteArray> dynamic = instance->dynamicPropertyNames();
  for (const QByteArray& n : dynamic)
    if (n == name) return n;
  // An exact match, declared or dynamic, has been ruled out by now. Declared names again come
  // before those set at run time.
  for (int i = 0; i < meta->propertyCount(); ++i)
    if (qstricmp(meta->property(i).name(), name) == 0) return meta->property(i).name();
  for (const QByteArray& n : dynamic)
    if (qstricmp(n.constData(), name) == 0) return n;
  // An unknown name goes back unchanged; reading it gives an invalid variant, which the callers
  // sort out.
  return name;
}

// A property set at run time has no declaration, so the answer is then an invalid QMetaProperty,
// which callers must test.
QMetaProperty DeclaredProperty(const QObject* instance, const char* name) {
  const QMetaObject* meta = instance->metaObject();
  const int index = meta->indexOfProperty(name);
  return index >= 0 ? meta->property(index) : QMetaProperty();
}

// Bool and floating types are left out on purpose of the callers' checks: a flag does not count as
// an integer property.
bool IsIntegerKind(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return true;
    default:
      return false;
  }
}

// An empty optional means no such integer property, which keeps that case apart from a stored -1.
std::optional<int> OrdProp(const QObject* instance, const char* asked) {
  if (!instance) return std::nullopt;
  // The array has to stay in scope, because name points into its bytes. The functions below hold
  // it for the same reason.
  const QByteArray key = PropertyName(instance, asked);
  const char* name = key.constData();
  const QVariant v = instance->property(name);
  if (!v.isValid()) return std::nullopt;
  const QMetaProperty declared = DeclaredProperty(instance, name);
  // A flag set is not taken as an enumeration here; it passes only if its variant holds a plain
  // integer type.
  if (declared.isValid() && declared.isEnumType() && !declared.isFlagType()) return v.toInt();
  if (IsIntegerKind(v)) return v.toInt();
  return std::nullopt;
}

}  // namespace

bool HasOrdPropByName(const QObject* instance, const char* name) {
  return OrdProp(instance, name).has_value();
}

// A stored -1 looks the same as a missing property; HasOrdPropByName tells them apart.
int GetOrdPropByName(const QObject* instance, const char* name) {
  return OrdProp(instance, name).value_or(-1);
}

std::string GetEnumPropByName(const QObject* instance, const char* asked) {
  if (!instance) return {};
  const QByteArray key = PropertyName(instance, asked);
  const char* name = key.constData();
  const QVariant v = instance->property(name);
  if (!v.isValid()) return {};
  if (v.metaType().id() == QMetaType::Bool) return v.toBool() ? "True" : "False";
  // A name set as text, as a control of the toolkit is given one.
  if (v.metaType().id() == QMetaType::QString) return v.toString().toStdString();
  const QMetaProperty declared = DeclaredProperty(instance, name);
  if (declared.isValid() && declared.isEnumType()) {
    // valueToKey answers null for a value without a key, and a std::string must not be built from
    // null.
    const char* key = declared.enumerator().valueToKey(v.toInt());
    return key ? key : "";
  }
  return {};
}

QString GetWideStrPropByName(const QObject* instance, const char* asked) {
  if (!instance) return {};
  const QByteArray key = PropertyName(instance, asked);
  const char* name = key.constData();
  const QVariant v = instance->property(name);
  switch (v.metaType().id()) {
    case QMetaType::QString:
      return v.toString();
    case QMetaType::QByteArray:
      // Decoded in the local 8-bit encoding, matching how SetPropByName writes such a property.
      return QString::fromLocal8Bit(v.toByteArray());
    default:
      return {};
  }
}

QImage GetObjectPropByName(const QObject* instance, const char* asked) {
  if (!instance) return {};
  const QByteArray key = PropertyName(instance, asked);
  const char* name = key.constData();
  const QVariant v = instance->property(name);
  switch (v.metaType().id()) {
    case QMetaType::QImage:
      return v.value<QImage>();
    case QMetaType::QPixmap:
      return v.value<QPixmap>().toImage();
    case QMetaType::QIcon: {
      const QIcon icon = v.value<QIcon>();
      // An icon may hold several sizes, so the first one listed is used; an icon that lists none
      // gives a null image.
      const QList<QSize> sizes = icon.availableSizes();
      return sizes.isEmpty() ? QImage() : icon.pixmap(sizes.first()).toImage();
    }
    default:
      return {};
  }
}

QObject* GetSubObjectPropByName(const QObject* instance, const char* asked) {
  if (!instance) return nullptr;
  const QVariant v = instance->property(PropertyName(instance, asked).constData());
  return v.canConvert<QObject*>() ? v.value<QObject*>() : nullptr;
}

bool SetPicturePropByName(QObject* instance, const char* asked, const QImage& image) {
  if (!instance) return false;
  const QByteArray key = PropertyName(instance, asked);
  QVariant value;
  // The kind is read from the value held now, so the property must already hold a picture type,
  // though the picture may be empty. A missing property falls to the default.
  switch (instance->property(key.constData()).metaType().id()) {
    case QMetaType::QImage:
      value = image;
      break;
    case QMetaType::QPixmap:
      value = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
      break;
    case QMetaType::QIcon:
      value = image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
      break;
    default:
      return false;
  }
  // A property set at run time answers false to being set.
  instance->setProperty(key.constData(), value);
  return true;
}

void SetPropByName(QObject* instance, const char* asked, const std::string& value) {
  if (!instance) return;
  const QByteArray key = PropertyName(instance, asked);
  const char* name = key.constData();
  const QVariant now = instance->property(name);
  // Setting an unknown name would create a new run-time property on the object, so a missing one
  // ends here.
  if (!now.isValid()) return;
  const QString text = QString::fromStdString(value);
  const QMetaProperty declared = DeclaredProperty(instance, name);
  if (declared.isValid() && declared.isEnumType()) {
    bool ok = false;
    // The text must match a key's spelling exactly, unlike the property's name; an unknown key
    // leaves the value as it was.
    const int v = declared.enumerator().keyToValue(value.c_str(), &ok);
    if (ok) declared.write(instance, v);
    return;
  }
  if (now.metaType().id() == QMetaType::Bool) {
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
      instance->setProperty(name, true);
    else if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
      instance->setProperty(name, false);
    return;
  }
  if (IsIntegerKind(now)) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (ok) {
      // The number is turned into the property's own type first, as a run-time property would
      // otherwise change its type to the one given. The text " 42 " sets an int property to 42,
      // and "abc" changes nothing.
      QVariant typed(v);
      typed.convert(now.metaType());
      instance->setProperty(name, typed);
    }
    return;
  }
  if (now.metaType().id() == QMetaType::QString) instance->setProperty(name, text);
  if (now.metaType().id() == QMetaType::QByteArray) instance->setProperty(name, text.toLocal8Bit());
}

QImage CreateDisabledGlyph(const QImage& glyph, const QColor& light, const QColor& shadow) {
  const QImage source = glyph.convertToFormat(QImage::Format_ARGB32);
  QImage result(source.size(), QImage::Format_ARGB32);
  // Keeps the glyph's size on screen the same on displays with scaled pixels.
  result.setDevicePixelRatio(glyph.devicePixelRatio());
  result.fill(Qt::transparent);
  // The coordinates must lie inside the image. Half-clear pixels count from an alpha of 128, and
  // pure white is treated as ground.
  const auto inShape = [&](int x, int y) {
    const QRgb c = source.pixel(x, y);
    return qAlpha(c) >= 128 && (c & 0xFFFFFF) != 0xFFFFFF;
  };
  const int w = source.width(), h = source.height();
  // A lone shape pixel at (3, 3) gives shadow there and light at (4, 4); if (4, 4) is in the shape
  // too, shadow wins. The tests read the source, so pixels already written do not matter. The
  // result is no larger than the glyph, so light falling past the right or bottom edge is lost.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (inShape(x, y))
        result.setPixel(x, y, shadow.rgb());
      else if (x > 0 && y > 0 && inShape(x - 1, y - 1))
        result.setPixel(x, y, light.rgb());
  return result;
}

}  // namespace skinning
