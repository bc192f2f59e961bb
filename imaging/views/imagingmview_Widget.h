// The on-screen face of the thumbnail grid: a scroll area that shows the
// grid's back buffer, drives its scroll bars and hands it the mouse, the
// wheel and the keys.
#pragma once

#include <QAbstractScrollArea>

#include "imaging/views/imagingmview.h"

namespace imaging {

class TImagingMViewWidget : public QAbstractScrollArea, public TIEViewHost {
 public:
  // The widget shows View (not owned) until either goes away.
  explicit TImagingMViewWidget(TImagingMView* view, QWidget* parent = nullptr);
  ~TImagingMViewWidget() override;

  TImagingMView* View() const { return view_; }

  int HostClientWidth() override { return viewport()->width(); }
  int HostClientHeight() override { return viewport()->height(); }
  int HostWidth() override { return viewport()->width(); }
  int HostHeight() override { return viewport()->height(); }
  void HostInvalidate() override { viewport()->update(); }
  void HostShowScrollBar(bool horizontal, bool show) override;
  void HostSetScrollBar(bool horizontal, int page, int position) override;
  void HostSetScrollPosition(bool horizontal, int position) override;
  void HostSetFlatScrollBars(bool flat) override;
  void HostBorderChanged() override;
  void HostSetFocus() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int, int) override {}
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
  // The hint of a cell whose picture could not be read says why.
  bool viewportEvent(QEvent* event) override;

 private:
  void ScrollAction(bool horizontal, int action);
  TImagingMView* view_;
  void* registration_ = nullptr;
  bool settingBars_ = false;
};

}  // namespace imaging
