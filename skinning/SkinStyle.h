// The style a skin puts over the platform's style while it is on: the
// platform's drawing with the skin's colours in the palette, and for a
// control that has a painter, the painter's drawing from the skin's
// pictures. Installing it notes the application's style and palette;
// removing it gives both back.
#pragma once

#include <QPalette>
#include <QProxyStyle>

namespace skinning {

struct TSkinDefinition;

// The palette Base with the skin's colour slots (those the skin sets) in
// the roles they stand for.
QPalette SkinPalette(const TSkinDefinition& skin, const QPalette& base);

class TSkinStyle : public QProxyStyle {
 public:
  TSkinStyle(QStyle* base, const QPalette& palette);
  QPalette standardPalette() const override { return palette_; }
  void polish(QPalette& palette) override { palette = palette_; }
  // A control appearing in a skinned window gets its painter.
  void polish(QWidget* widget) override;
  using QProxyStyle::polish;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                         const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  // A maximized document window that keeps the toolkit's frame in a
  // skinned frame keeps its caption too: its buttons in the menu bar are
  // the skin's.
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
  void SetSkinPalette(const QPalette& palette) { palette_ = palette; }

 private:
  QPalette palette_;
};

// Puts a skin style with the skin's palette over the application (or gives
// the one in place the new palette); returns it.
TSkinStyle* InstallSkinStyle(const TSkinDefinition& skin);
// Gives the application its style and palette from before the install back;
// nothing when no skin style is installed.
void RemoveSkinStyle();
bool SkinStyleInstalled();

}  // namespace skinning
