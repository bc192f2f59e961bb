// A skinned window's menu bar: its band drawn from the skin's menu-bar
// picture (active and inactive frames one above the other, left and right
// ends kept, the middle repeated or stretched), the items laid from the
// picture's left end as buttons ten pixels wider than their captions,
// captions centred in the skin's menu-bar text colour (disabled ones in its
// button shadow) and the open or hot item framed in its button highlight.
// Opening, switching between menus and the keyboard stay the menu bar's own.
#pragma once

#include <QImage>

#include "skinning/SkinControl.h"

namespace skinning {

class TSkinMenuBar : public TSkinControl {
 public:
  explicit TSkinMenuBar(QWidget* control);

  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;
  bool DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                     QPainter& painter, const QStyle& base) override;
  bool SizeFromContents(QStyle::ContentsType type, const QStyleOption* option,
                        const QSize& contents, QSize& size, const QStyle& base) override;
  bool PixelMetric(QStyle::PixelMetric metric, const QStyleOption* option, int& value,
                   const QStyle& base) override;
  void SkinChanged() override;

  // The band without captions for a bar of Size.
  QImage BarImage(const QSize& size, bool active) const;
  // Where the first item starts.
  int FirstItemOffset() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const QImage& CachedBar(const QSize& size, bool active);

  QImage bar_;
  QSize barSize_;
  bool barActive_ = false;
};

}  // namespace skinning
