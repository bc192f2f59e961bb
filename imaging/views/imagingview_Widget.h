// The on-screen face of an image view: a scroll area that shows the view's
// back buffer, drives its scroll bars and hands it the mouse, the wheel and
// the keys. The view itself stays a model.
#pragma once

#include <QAbstractScrollArea>
#include <memory>

#include "imaging/views/imagingview.h"

namespace imaging {

// The view's button for a mouse button of the window system; false for others.
bool MouseButtonOf(Qt::MouseButton button, TIEMouseButton& out);
// The view's scroll code (TImagingView::TScrollCode) for a scroll bar action;
// false for actions that move nothing.
bool ScrollCodeOf(int action, int& code);
// Flat bars: no bevels, a plain groove and handle; false gives the plain look.
void SetFlatScrollBarLook(QAbstractScrollArea* area, bool flat);
// Whether a focus change moves the focus between controls (OnEnter and
// OnExit), not only the desktop's focus between windows.
bool ControlFocusChange(const QFocusEvent* event);
// The frame a view's border settings ask for: none with bsNone; with
// bsSingle a sunken edge two pixels wide in the 3D look, else a one-pixel
// line in the text colour. The client area shrinks by the frame's width.
void ApplyViewBorder(QFrame* frame, const TIEView& view);

class TImagingViewWidget : public QAbstractScrollArea, public TIEViewHost {
 public:
  // The widget shows View (not owned) until either goes away.
  explicit TImagingViewWidget(TImagingView* view, QWidget* parent = nullptr);
  ~TImagingViewWidget() override;

  TImagingView* View() const { return view_; }

  // ---- TIEViewHost ----
  int HostClientWidth() override;
  int HostClientHeight() override;
  int HostWidth() override { return width(); }
  int HostHeight() override { return height(); }
  void HostInvalidate() override;
  void HostInvalidateRects(const std::vector<platform::TRect>& rects) override;
  void HostShowScrollBar(bool horizontal, bool show) override;
  void HostSetScrollBar(bool horizontal, int page, int position) override;
  void HostSetScrollPosition(bool horizontal, int position) override;
  void HostSetFlatScrollBars(bool flat) override;
  void HostBorderChanged() override;
  void HostSetCursor(platform::TCursor cursor) override;
  void HostSetFocus() override;
  TVectTextEditors* HostTextEditors() override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void ScrollAction(bool horizontal, int action);
  TImagingView* view_;
  void* registration_ = nullptr;
  bool settingBars_ = false;
  std::unique_ptr<TVectTextEditors> textEditors_;
};

}  // namespace imaging
