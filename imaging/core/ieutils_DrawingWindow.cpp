// Kept apart from the drawing helpers so that code drawing without windows
// does not load the widget library.
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "imaging/core/ieutils_Drawing.h"
#include "platform/SysUtils.h"

namespace imaging {

// The search starts with the object itself and ends at the first widget, even one without a
// handle. internalWinId reports 0 in that case, whereas winId would force a native window into
// being.
uintptr_t OwnerWindowHandle(QObject* object) {
  for (; object; object = object->parent())
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->internalWinId();
  return 0;
}

// ---- Scroll bars ----

namespace {

// Turns a window and bar code into the actual bars, or throws, so callers get at least one entry.
// With bothAllowed false, SB_BOTH drops out of the switch to the last throw.
std::vector<QScrollBar*> BarsOf(QWidget* window, int bar, bool bothAllowed) {
  if (bar == SB_CTL) {
    if (auto* own = qobject_cast<QScrollBar*>(window)) return {own};
    throw platform::EInvalidOperation("The window is not a scroll bar");
  }
  auto* area = qobject_cast<QAbstractScrollArea*>(window);
  if (!area) throw platform::EInvalidOperation("The window has no scroll bars");
  switch (bar) {
    case SB_HORZ:
      return {area->horizontalScrollBar()};
    case SB_VERT:
      return {area->verticalScrollBar()};
    case SB_BOTH:
      if (bothAllowed) return {area->horizontalScrollBar(), area->verticalScrollBar()};
      break;
  }
  throw platform::EInvalidOperation("No such scroll bar");
}

// The last range maximum set, kept on the bar: Qt keeps only the highest
// position, which the page makes smaller.
constexpr char kMaxProperty[] = "ieScrollMax";

// Without a stored maximum it reverses the page reduction: a highest position of 90 with a page of
// 10 gives 99.
int RangeMax(QScrollBar* b) {
  const QVariant v = b->property(kMaxProperty);
  return v.isValid() ? v.toInt() : b->maximum() + std::max(b->pageStep() - 1, 0);
}

}  // namespace

void SetScrollBarLook(QScrollBar* bar, bool flat) {
  const QString sheet = flat ? QStringLiteral(
                                   "QScrollBar { background: palette(window); border: none; }"
                                   "QScrollBar::handle { background: palette(mid); border: none; }")
                             : QString();
  // Setting a style sheet makes Qt restyle the widget, so an unchanged one is not set again.
  if (bar->styleSheet() != sheet) bar->setStyleSheet(sheet);
}

// Values the mask leaves out are read back from the bar, then all are fitted together. For a range
// of 0 to 99 and a page of 10, the highest position is 90, and a requested 95 becomes 90.
int SetScrollInfoFlat(QWidget* window, int bar, const TScrollInfo& info, bool redraw, bool flat) {
  QScrollBar* b = BarsOf(window, bar, false).front();
  SetScrollBarLook(b, flat);
  const int min = (info.fMask & SIF_RANGE) ? info.nMin : b->minimum();
  const int max = (info.fMask & SIF_RANGE) ? std::max(info.nMax, min) : RangeMax(b);
  // Computed in 64 bits, because a range across most of the int values would overflow in 32.
  const int64_t span = int64_t(max) - min + 1;
  const int page = static_cast<int>(
      std::min<int64_t>((info.fMask & SIF_PAGE) ? info.nPage : b->pageStep(), span));
  // A page of 0 counts like a page of 1 here: the position may then reach max itself.
  const int top = static_cast<int>(std::max<int64_t>(int64_t(max) - std::max(page - 1, 0), min));
  const int pos = std::clamp((info.fMask & SIF_POS) ? info.nPos : b->value(), min, top);
  b->setProperty(kMaxProperty, max);
  b->setPageStep(page);
  // The range must come before the value, since Qt clamps setValue to the range in force.
  b->setRange(min, top);
  b->setValue(pos);
  if (info.fMask & SIF_DISABLENOSCROLL) b->setEnabled(top > min);
  if (redraw) b->update();
  return b->value();
}

void SetScrollBarParams(QWidget* window, int bar, int min, int max, int page, int pos, bool redraw,
                        bool flat) {
  TScrollInfo info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = min;
  info.nMax = max;
  // A negative page is raised to 0 first; converted directly, -1 would become a huge page that
  // fills the whole range.
  info.nPage = static_cast<uint32_t>(std::max(page, 0));
  info.nPos = pos;
  SetScrollInfoFlat(window, bar, info, redraw, flat);
}

void SetScrollBarRange(QWidget* window, int bar, int min, int max, bool redraw, bool flat) {
  TScrollInfo info;
  // Page and position keep their current values, but are still fitted to the new range.
  info.fMask = SIF_RANGE;
  info.nMin = min;
  info.nMax = max;
  SetScrollInfoFlat(window, bar, info, redraw, flat);
}

void SetScrollBarPosition(QWidget* window, int bar, int pos, bool redraw, bool flat) {
  TScrollInfo info;
  info.fMask = SIF_POS;
  info.nPos = pos;
  SetScrollInfoFlat(window, bar, info, redraw, flat);
}

bool IEEnableScrollBar(QWidget* window, int bar, uint32_t arrows, bool flat) {
  // Looked up before the arrows are checked, so a window without the bar throws whatever the
  // arrows value.
  const std::vector<QScrollBar*> bars = BarsOf(window, bar, true);
  if (arrows != ESB_ENABLE_BOTH && arrows != ESB_DISABLE_BOTH) return false;
  bool changed = false;
  for (QScrollBar* b : bars) {
    SetScrollBarLook(b, flat);
    const bool enable = arrows == ESB_ENABLE_BOTH;
    // Must be read before setEnabled; with two bars, a change in either one counts.
    changed = changed || b->isEnabled() != enable;
    b->setEnabled(enable);
  }
  return changed;
}

bool IEShowScrollBar(QWidget* window, int bar, bool show, bool flat) {
  const std::vector<QScrollBar*> bars = BarsOf(window, bar, true);
  for (QScrollBar* b : bars) SetScrollBarLook(b, flat);
  if (bar == SB_CTL) {
    bars.front()->setVisible(show);
    return true;
  }
  // A scroll area shows a bar by its policy; a bar shown by hand would be
  // hidden again at the next layout.
  auto* area = static_cast<QAbstractScrollArea*>(window);
  const Qt::ScrollBarPolicy policy = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  // Excluding the opposite bar lets SB_BOTH pass both tests. The cast above relies on BarsOf
  // having checked the window's type.
  if (bar != SB_VERT) area->setHorizontalScrollBarPolicy(policy);
  if (bar != SB_HORZ) area->setVerticalScrollBarPolicy(policy);
  return true;
}

}  // namespace imaging
