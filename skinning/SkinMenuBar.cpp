/*
 * Draws and measures a menu bar from the skin's picture by answering a style's questions: each
 * override returns true when it has dealt with the element, false when it has not. The band is
 * built by BarImage and kept in bar_, and both the empty area and the items are painted from that
 * one image, so the items join the band without a seam. The cached image depends on size, window
 * activation and skin; the first two are compared at each use, while a skin change has to clear
 * it.
 */
#include "skinning/SkinMenuBar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionMenuItem>
#include <QWidget>

#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"

namespace skinning {

TSkinMenuBar::TSkinMenuBar(QWidget* control) : TSkinControl(control) {
  control->installEventFilter(this);
}

bool TSkinMenuBar::eventFilter(QObject* watched, QEvent* event) {
  // The band has an inactive frame.
  if (event->type() == QEvent::ActivationChange && watched == Control()) Refresh();
  return false;
}

void TSkinMenuBar::SkinChanged() {
  // CachedBar compares size and activation only, so without this a bar of unchanged size would
  // keep the old skin's picture.
  bar_ = QImage();
  TSkinControl::SkinChanged();
}

int TSkinMenuBar::FirstItemOffset() const {
  const TDataSkinObject* bar = Skin().MenuBar.get();
  if (!bar || bar->Bitmap.Empty()) return 6;
  const bool rtl = Control() && Control()->layoutDirection() == Qt::RightToLeft;
  // The picture's end on the side where the items start, plus a gap: a left end of 10 pixels puts
  // the first item at 14.
  return rtl ? bar->RightWidth + 8 : bar->LeftWidth + 4;
}

QImage TSkinMenuBar::BarImage(const QSize& size, bool active) const {
  if (size.isEmpty()) return {};
  const TSkinDefinition& skin = Skin();
  const TDataSkinObject* bar = skin.MenuBar.get();
  if (!bar || bar->Bitmap.Empty()) {
    QImage plain(size, QImage::Format_RGB32);
    plain.fill(SkinColor(skin, csMenubar, SkinColor(skin, csButtonFace, Qt::lightGray)));
    return plain;
  }
  TBitmap b;
  b.SetPixelFormat(platform::pf24bit);
  b.SetSize(size.width(), size.height());
  const TRect dest{0, 0, size.width(), size.height()};
  const TRect margins{bar->LeftWidth, 0, bar->RightWidth, 0};
  // Frame 1 is the active band and frame 2 the inactive one, out of two.
  const int frame = active ? 1 : 2;
  if (bar->Tile == 1)
    DrawNineGrid(b.Canvas(), dest, bar->Bitmap, margins, frame, 2, false, false, true);
  else
    DrawThreeSlice(b.Canvas(), dest, bar->Bitmap, margins, frame, 2, false, true);
  return b.ToImage();
}

const QImage& TSkinMenuBar::CachedBar(const QSize& size, bool active) {
  // The returned reference is to the one cached image, so the next call with another size or state
  // changes what it shows.
  if (bar_.isNull() || barSize_ != size || barActive_ != active) {
    bar_ = BarImage(size, active);
    barSize_ = size;
    barActive_ = active;
  }
  return bar_;
}

bool TSkinMenuBar::DrawControl(QStyle::ControlElement element, const QStyleOption& option,
                               QPainter& painter, const QStyle& base) {
  QWidget* bar = Control();
  if (!bar) return false;
  const bool active = bar->isActiveWindow();
  if (element == QStyle::CE_MenuBarEmptyArea) {
    painter.drawImage(QPoint(0, 0), CachedBar(bar->size(), active));
    return true;
  }
  if (element != QStyle::CE_MenuBarItem) return false;
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(&option);
  if (!item) return false;
  const QRect r = option.rect;
  // The item's part of the band first, so the caption lies on the picture.
  painter.drawImage(r.topLeft(), CachedBar(bar->size(), active), r);
  const QStyle::State s = option.state;
  const bool enabled = s & QStyle::State_Enabled;
  if (enabled && (s & QStyle::State_Selected)) {
    painter.save();
    painter.setPen(SkinColor(Skin(), csButtonHilight, Qt::white));
    painter.setBrush(Qt::NoBrush);
    // An outline drawn with a one pixel pen reaches one pixel past the rectangle's width and
    // height, so a 60 by 20 item needs 59 by 19 to stay inside.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.restore();
  }
  const QColor text = enabled ? SkinColor(Skin(), csMenuBarText, Qt::black)
                              : SkinColor(Skin(), csButtonShadow, Qt::gray);
  painter.save();
  painter.setFont(item->font);
  DrawCenteredCaption(painter, r.adjusted(0, 0, 0, -1), item->text, text,
                      base.styleHint(QStyle::SH_UnderlineShortcut, &option, bar));
  painter.restore();
  return true;
}

bool TSkinMenuBar::DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption&, QPainter&,
                                 const QStyle&) {
  // True without any drawing leaves the panel's edge out.
  return element == QStyle::PE_PanelMenuBar;  // the band has its own edges
}

bool TSkinMenuBar::SizeFromContents(QStyle::ContentsType type, const QStyleOption* option,
                                    const QSize& contents, QSize& size, const QStyle& base) {
  if (type != QStyle::CT_MenuBarItem) return false;
  const QSize plain = base.sizeFromContents(type, option, contents, Control());
  // The caption as it is drawn, ten pixels wider.
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  // A caption 32 pixels wide gives an item of 42. An item without text keeps the width it came
  // with, and the height is the base style's in both cases.
  const int w = item && !item->text.isEmpty()
                    ? QFontMetrics(item->font).size(Qt::TextShowMnemonic, item->text).width() + 10
                    : contents.width();
  size = QSize(w, plain.height());
  return true;
}

bool TSkinMenuBar::PixelMetric(QStyle::PixelMetric metric, const QStyleOption*, int& value,
                               const QStyle&) {
  switch (metric) {
    case QStyle::PM_MenuBarHMargin:
      value = FirstItemOffset();
      return true;
    case QStyle::PM_MenuBarItemSpacing:
    case QStyle::PM_MenuBarPanelWidth:
      // With spacing and panel width at zero, the margin above alone decides where the first item
      // starts, and the items touch.
      value = 0;
      return true;
    default:
      return false;
  }
}

}  // namespace skinning
