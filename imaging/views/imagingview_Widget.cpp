#include "imaging/views/imagingview_Widget.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"

namespace imaging {

namespace {

// The back buffer's rows as a picture for the window.
QImage BufferImage(TIEBitmap* buffer) {
  const int w = buffer->Width(), h = buffer->Height();
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const TRGB*>(buffer->GetScanline(y));
    auto* dst = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) dst[x] = qRgb(src[x].r, src[x].g, src[x].b);
  }
  return img;
}

// The selection outline: four pixels black, four white, along every edge.
void DrawOutline(QPainter& painter, const TImagingView& view) {
  for (const auto& polygon : view.SelectionOutline()) {
    QPolygon points;
    for (const platform::TPoint& p : polygon) points << QPoint(p.X, p.Y);
    for (int pass = 0; pass < 2; ++pass) {
      QPen pen(pass == 0 ? Qt::black : Qt::white, 0);
      pen.setDashPattern({4, 4});
      pen.setDashOffset(pass * 4);
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      painter.drawPolygon(points);
    }
  }
}

bool MouseButtonOf(Qt::MouseButton button, TIEMouseButton& out) {
  switch (button) {
    case Qt::LeftButton:
      out = iembLeft;
      return true;
    case Qt::RightButton:
      out = iembRight;
      return true;
    case Qt::MiddleButton:
      out = iembMiddle;
      return true;
    default:
      return false;
  }
}

uint16_t ShiftOf(const QMouseEvent* e) {
  uint16_t s = 0;
  if (e->modifiers() & Qt::ShiftModifier) s |= iessShift;
  if (e->modifiers() & Qt::AltModifier) s |= iessAlt;
  if (e->modifiers() & Qt::ControlModifier) s |= iessCtrl;
  if (e->buttons() & Qt::LeftButton) s |= iessLeft;
  return s;
}

}  // namespace

TImagingViewWidget::TImagingViewWidget(TImagingView* view, QWidget* parent)
    : QAbstractScrollArea(parent), view_(view) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  horizontalScrollBar()->setRange(0, 65535);
  verticalScrollBar()->setRange(0, 65535);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves without a button reach the view too.
  viewport()->setMouseTracking(true);
  ApplyFrame();
  // A view freed before its widget leaves the widget empty, never dangling.
  registration_ = view_->RegisterBitmapChangeEvent(
      [this](platform::TObject*, bool destroying) {
        if (destroying) {
          view_ = nullptr;
          registration_ = nullptr;
        }
      },
      this);
  view_->SetHost(this);
}

TImagingViewWidget::~TImagingViewWidget() {
  if (view_) {
    view_->RemoveBitmapChangeEvent(registration_);
    view_->SetHost(nullptr);
  }
}

void TImagingViewWidget::ApplyFrame() {
  if (!view_ || view_->BorderStyle() == bsNone)
    setFrameStyle(QFrame::NoFrame);
  else
    setFrameStyle(view_->Ctl3D() ? (QFrame::StyledPanel | QFrame::Sunken)
                                 : (QFrame::Box | QFrame::Plain));
}

int TImagingViewWidget::HostClientWidth() {
  return viewport()->width();
}
int TImagingViewWidget::HostClientHeight() {
  return viewport()->height();
}

void TImagingViewWidget::HostInvalidate() {
  ApplyFrame();
  viewport()->update();
}

void TImagingViewWidget::HostShowScrollBar(bool horizontal, bool show) {
  const Qt::ScrollBarPolicy policy = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  if (horizontal)
    setHorizontalScrollBarPolicy(policy);
  else
    setVerticalScrollBarPolicy(policy);
}

void TImagingViewWidget::HostSetScrollBar(bool horizontal, int page, int position) {
  QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
  settingBars_ = true;
  bar->setRange(0, std::max(0, 65535 - page));
  bar->setPageStep(page);
  bar->setValue(position);
  settingBars_ = false;
}

void TImagingViewWidget::HostSetScrollPosition(bool horizontal, int position) {
  QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
  settingBars_ = true;
  bar->setValue(position);
  settingBars_ = false;
}

void TImagingViewWidget::scrollContentsBy(int, int) {
  if (settingBars_ || !view_) return;
  // The thumb's place in scroll units; the view clamps and moves itself.
  view_->DoScroll(true, 4, horizontalScrollBar()->value());
  view_->DoScroll(false, 4, verticalScrollBar()->value());
}

void TImagingViewWidget::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (!view_) return;
  view_->SetUpdateReason(4);
  view_->Update();
}

void TImagingViewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  if (!view_) {
    painter.fillRect(viewport()->rect(), palette().window());
    return;
  }
  try {
    if (view_->PrepareBackBuffer()) {
      painter.drawImage(0, 0, BufferImage(view_->BackBuffer()));
      const int w = view_->GetExtentWidth(), h = view_->GetExtentHeight();
      if (view_->OnDrawCanvas) {
        platform::TCanvas canvas;
        canvas.AttachPainter(&painter, w, h);
        view_->OnDrawCanvas(view_, &canvas, platform::TRect{0, 0, w, h});
        canvas.Detach();
      }
      DrawOutline(painter, *view_);
      if (view_->DrawVersion()) {
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, w - 2, h - 2), Qt::AlignRight | Qt::AlignBottom,
                         QString::fromLatin1(TImagingView::VersionText));
      }
    }
    if (view_->OnPaint) view_->OnPaint(view_);
  } catch (const std::exception&) {
    // A failed paint leaves the window as it was; the next one tries again.
  }
}

void TImagingViewWidget::enterEvent(QEnterEvent* event) {
  QAbstractScrollArea::enterEvent(event);
  if (view_) view_->DoMouseEnter();
}

void TImagingViewWidget::leaveEvent(QEvent* event) {
  QAbstractScrollArea::leaveEvent(event);
  if (view_) view_->DoMouseLeave();
}

// What a handler raises goes to the application's handler, as for every
// other control.
void TImagingViewWidget::mousePressEvent(QMouseEvent* event) {
  TIEMouseButton button;
  if (!view_ || !MouseButtonOf(event->button(), button))
    return QAbstractScrollArea::mousePressEvent(event);
  const QPoint p = event->position().toPoint();
  const uint16_t shift = ShiftOf(event);
  platform::RunHandler([&] { view_->MouseDown(button, shift, p.x(), p.y()); });
}

void TImagingViewWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!view_) return QAbstractScrollArea::mouseMoveEvent(event);
  const QPoint p = event->position().toPoint();
  const uint16_t shift = ShiftOf(event);
  platform::RunHandler([&] { view_->MouseMove(shift, p.x(), p.y()); });
}

void TImagingViewWidget::mouseReleaseEvent(QMouseEvent* event) {
  TIEMouseButton button;
  if (!view_ || !MouseButtonOf(event->button(), button))
    return QAbstractScrollArea::mouseReleaseEvent(event);
  const QPoint p = event->position().toPoint();
  const uint16_t shift = ShiftOf(event);
  platform::RunHandler([&] { view_->MouseUp(button, shift, p.x(), p.y()); });
}

}  // namespace imaging
