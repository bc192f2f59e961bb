// The on-screen face of an image view: a scroll area that shows the view's
// back buffer and drives its scroll bars. The view itself stays a model.
#pragma once

#include <QAbstractScrollArea>

#include "imaging/views/imagingview.h"

namespace imaging {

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
  void HostShowScrollBar(bool horizontal, bool show) override;
  void HostSetScrollBar(bool horizontal, int page, int position) override;
  void HostSetScrollPosition(bool horizontal, int position) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void enterEvent(QEnterEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void ApplyFrame();
  TImagingView* view_;
  void* registration_ = nullptr;
  bool settingBars_ = false;
};

}  // namespace imaging
