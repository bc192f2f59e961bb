/*
 * Carries Qt's events into the grid view and the view's host calls back to Qt's scroll bars,
 * border and focus. Painting asks the view to fill its back buffer and then copies that image to
 * the viewport. Scrolling goes in a circle: the bar reports an action, the view decides, and the
 * bar is set to where the view ended up. The widget does not own the view, so nearly every handler
 * first checks view_, which turns null when the view is destroyed first.
 */
#include "imaging/views/imagingmview_Widget.h"

#include "imaging/views/imagingview_Widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include "imaging/core/ieutils_Drawing.h"
#include "platform/Controls.h"
#include "platform/Forms.h"

namespace imaging {

TImagingMViewWidget::TImagingMViewWidget(TImagingMView* view, QWidget* parent)
    : QAbstractScrollArea(parent), view_(view) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Qt no longer clears the viewport before a paint, so each path of paintEvent has to cover all
  // of it.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  ApplyViewBorder(this, *view_);
  // The view decides every scroll: the bars only report what the user did.
  for (bool horizontal : {true, false}) {
    QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
    // The range is fixed whatever the size of the grid; HScrollScale and VScrollScale convert
    // between bar units and pixels.
    bar->setRange(0, 65535);
    connect(bar, &QAbstractSlider::actionTriggered, this,
            [this, horizontal](int action) { ScrollAction(horizontal, action); });
  }
  // A view freed before its widget leaves the widget empty, never dangling.
  registration_ = view_->RegisterBitmapChangeEvent(
      [this](platform::TObject*, bool destroying) {
        // With both pointers cleared here, the destructor neither unregisters from the dead view
        // nor calls its SetHost.
        if (destroying) {
          view_ = nullptr;
          registration_ = nullptr;
        }
      },
      this);
  view_->SetHost(this);
}

TImagingMViewWidget::~TImagingMViewWidget() {
  if (view_) {
    view_->RemoveBitmapChangeEvent(registration_);
    view_->SetHost(nullptr);
  }
}

void TImagingMViewWidget::HostShowScrollBar(bool horizontal, bool show) {
  IEShowScrollBar(this, horizontal ? SB_HORZ : SB_VERT, show, view_ && view_->FlatScrollBars());
}

void TImagingMViewWidget::HostSetScrollBar(bool horizontal, int page, int position) {
  // While the flag is up ScrollAction returns at once, so a bar set by the view is not taken for
  // the user's scrolling.
  settingBars_ = true;
  SetScrollBarParams(this, horizontal ? SB_HORZ : SB_VERT, 0, 65535, page, position, true,
                     view_ && view_->FlatScrollBars());
  settingBars_ = false;
}

void TImagingMViewWidget::HostSetScrollPosition(bool horizontal, int position) {
  settingBars_ = true;
  SetScrollBarPosition(this, horizontal ? SB_HORZ : SB_VERT, position, true,
                       view_ && view_->FlatScrollBars());
  settingBars_ = false;
}

void TImagingMViewWidget::HostSetFlatScrollBars(bool flat) {
  SetFlatScrollBarLook(this, flat);
}

void TImagingMViewWidget::HostBorderChanged() {
  if (view_) ApplyViewBorder(this, *view_);
}

void TImagingMViewWidget::HostSetFocus() {
  if (window()->isVisible() && isEnabled()) setFocus();
}

// actionTriggered comes when the slider position has been adjusted but the bar's value has not, so
// the position read here is the one the user asked for.
void TImagingMViewWidget::ScrollAction(bool horizontal, int action) {
  if (!view_ || settingBars_) return;
  int code;
  if (!ScrollCodeOf(action, code)) return;
  QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
  const int position = bar->sliderPosition();
  platform::RunHandler([&] { view_->DoScroll(horizontal, code, position); });
  const double scale = horizontal ? view_->HScrollScale() : view_->VScrollScale();
  const int origin = horizontal ? view_->ViewX() : view_->ViewY();
  // The view may have stopped elsewhere, so the slider is put at its real origin: ViewX 300 at a
  // scale of 0.5 gives 600. A scale of zero would divide by zero and leaves the slider alone.
  if (scale > 0) bar->setSliderPosition(static_cast<int>(origin / scale));
}

void TImagingMViewWidget::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (view_) platform::RunHandler([&] { view_->UpdateView(false); });
}

void TImagingMViewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  if (!view_) {
    painter.fillRect(viewport()->rect(), palette().window());
    return;
  }
  // Set before the paint because DrawThumbnail reads it: the selection outline has its full width
  // with the focus and one pixel without.
  view_->HasFocus = hasFocus();
  // In play mode the frame was rendered when it was due; a repaint shows it
  // again rather than the next one.
  bool ready = view_->Playing() && view_->BackBufferImage().size() == viewport()->size();
  // PaintBackBuffer answers false while painting is locked or the client area is empty; the
  // viewport then gets the plain window colour. In play mode this runs only when the size no
  // longer fits.
  if (!ready) platform::RunHandler([&] { ready = view_->PaintBackBuffer(); });
  if (ready)
    painter.drawImage(0, 0, view_->BackBufferImage());
  else
    painter.fillRect(viewport()->rect(), palette().window());
}

// Only tool tip requests are handled here. A cell without a failure text hides any tip still
// showing, and the event counts as handled all the same.
bool TImagingMViewWidget::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const int index = view_ ? view_->ImageAtPos(help->pos().x(), help->pos().y()) : -1;
  const std::string words = index >= 0 ? view_->GetImageFailure(index) : std::string();
  if (words.empty()) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  // Shown while the mouse stays on that cell.
  const TIEMImageRecord* rec = view_->Record(index);
  // Record positions are in grid coordinates; taking off the view's origin gives viewport ones,
  // which showText expects for the rectangle.
  const QRect cell(rec->X - view_->ViewX(), rec->Y - view_->ViewY(), view_->ThumbWidth(),
                   view_->ThumbHeight());
  QToolTip::showText(help->globalPos(), QString::fromStdString(words), viewport(), cell);
  return true;
}

void TImagingMViewWidget::enterEvent(QEnterEvent* event) {
  QAbstractScrollArea::enterEvent(event);
  if (view_) platform::RunHandler([&] { view_->DoMouseEnter(); });
}

void TImagingMViewWidget::leaveEvent(QEvent* event) {
  QAbstractScrollArea::leaveEvent(event);
  if (view_) platform::RunHandler([&] { view_->DoMouseLeave(); });
}

void TImagingMViewWidget::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  if (view_ && ControlFocusChange(event)) platform::RunHandler([&] { view_->DoEnter(); });
  // Repainted even when ControlFocusChange filters the event out, as the selection outline depends
  // on the focus.
  viewport()->update();
}

void TImagingMViewWidget::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  if (view_ && ControlFocusChange(event)) platform::RunHandler([&] { view_->DoExit(); });
  viewport()->update();
}

void TImagingMViewWidget::mousePressEvent(QMouseEvent* event) {
  TIEMouseButton button;
  // Buttons that MouseButtonOf cannot translate are dropped, here and on release.
  if (!view_ || !MouseButtonOf(event->button(), button)) return;
  const QPoint p = event->position().toPoint();
  const uint16_t shift = platform::ShiftStateOf(event->modifiers(), event->buttons());
  platform::RunHandler([&] { view_->MouseDown(button, shift, p.x(), p.y()); });
}

void TImagingMViewWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // The press of a double click changes nothing.
  if (view_ && event->button() == Qt::LeftButton) view_->DoubleClick();
}

void TImagingMViewWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!view_) return;
  const QPoint p = event->position().toPoint();
  const uint16_t shift = platform::ShiftStateOf(event->modifiers(), event->buttons());
  platform::RunHandler([&] { view_->MouseMove(shift, p.x(), p.y()); });
}

void TImagingMViewWidget::mouseReleaseEvent(QMouseEvent* event) {
  TIEMouseButton button;
  if (!view_ || !MouseButtonOf(event->button(), button)) return;
  const QPoint p = event->position().toPoint();
  const uint16_t shift = platform::ShiftStateOf(event->modifiers(), event->buttons());
  platform::RunHandler([&] { view_->MouseUp(button, shift, p.x(), p.y()); });
}

void TImagingMViewWidget::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  // A purely sideways turn has a vertical delta of 0 and is left to the base class.
  if (!view_ || delta == 0) return QAbstractScrollArea::wheelEvent(event);
  platform::RunHandler([&] { view_->MouseWheel(delta); });
  event->accept();
}

void TImagingMViewWidget::keyPressEvent(QKeyEvent* event) {
  if (!view_) return QAbstractScrollArea::keyPressEvent(event);
  const uint16_t shift = platform::ShiftStateOf(event->modifiers(), Qt::NoButton);
  const uint16_t key =
      platform::VirtualKeyOf(event->key(), (event->modifiers() & Qt::KeypadModifier) != 0);
  bool used = false;
  platform::RunHandler([&] { used = view_->KeyDown(key, shift); });
  // An ignored key travels on to the parent widget, so a surrounding window still gets the keys
  // the grid has no use for.
  if (!used) event->ignore();
}

}  // namespace imaging
