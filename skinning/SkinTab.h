// Tab bars and tab widgets drawn from the skin's "Tabs" picture (frame 1 a
// tab, frame 2 the selected one) and pane border ("Tab.Pane", or the Tabs
// "Border" picture), on any edge: the pictures are drawn for tabs on top and
// turned or flipped for the other edges, so the tabs always open towards
// the pane. Button-style tabs (a "Style" of "tsButtons" or "tsFlatButtons")
// take the skin's button picture instead and have no pane border; a tab set
// (a tab bar of its own with triangular tabs) hangs the tab picture upside
// down; pages take the skin's face. A tab bar's scroll arrows are drawn as
// up-down arrows.
#pragma once

#include <QImage>
#include <QTabBar>
#include <functional>

#include "skinning/SkinControl.h"

namespace skinning {

class TSkinTab : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;
  ~TSkinTab() override { TSkinTab::Detach(); }

  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;
  bool DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                     QPainter& painter, const QStyle& base) override;
  // A tab widget tagged CloseBoxTag with its tabs on top gets a close box on
  // every tab; a close box asks the form (TSkinTabClosing) and frees its
  // page unless the form keeps it.
  void AttachCloseBoxes();
  // The tab bar's scroll arrows get their painters.
  void AttachParts() override;
  void Detach() override;
  static constexpr int CloseBoxTag = 7777;

  enum TPosition { Top, Bottom, Left, Right };
  static TPosition PositionOf(QTabBar::Shape shape);
  // Size drawn lying (as for tabs on top) by Draw, then turned to Position.
  static QImage Oriented(QSize size, TPosition position, const std::function<void(QImage&)>& draw);
  // A tab of Size on the edge Position in its state (1 normal, 2 selected),
  // or a null image without a tab picture.
  static QImage TabImage(const TSkinDefinition& skin, QSize size, TPosition position, int state);
  // The pane border of Size for tabs at Position, or a null image.
  static QImage PaneImage(const TSkinDefinition& skin, QSize size, TPosition position);

 protected:
  void Attached() override { AttachParts(); }

 private:
  bool closeBoxes_ = false;
  QMetaObject::Connection closing_;
};

// Tabs drawn as buttons: frame 1 of the "Buttons" picture for a tab, 2 for
// the selected one, their captions in the buttons' colours; no pane border.
class TSkinTabBtn : public TSkinTab {
 public:
  using TSkinTab::TSkinTab;
  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;
  bool DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                     QPainter& painter, const QStyle& base) override;
};

// A tab set: tabs as wide as their captions plus 9, the tab picture turned
// upside down (the tabs hang from the set's top edge).
class TSkinTab31 : public TSkinTab {
 public:
  using TSkinTab::TSkinTab;
  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;
  bool SizeFromContents(QStyle::ContentsType type, const QStyleOption* option,
                        const QSize& contents, QSize& size, const QStyle& base) override;
};

// A page of a tab widget: the skin's face behind its controls.
class TSkinTabSheet : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

 protected:
  void Attached() override { PaintGroundFirst(); }
  void PaintGround(QPainter& painter, const QRect& rect) override { FillFace(painter, rect); }
};

// A page control of another family that draws its tabs from pictures it is
// given: the skin's normal and selected tabs, 100 by 21, put into its
// "TabBackGround" and "TabBackGroundActive" properties.
class TSkinAdvPage : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;
  ~TSkinAdvPage() override { TSkinAdvPage::Detach(); }
  void Detach() override;
  void SkinChanged() override;
  void AttachParts() override;
  static constexpr QSize TabPictureSize{100, 21};

 protected:
  void Attached() override;

 private:
  void GiveTabPictures();
};

// Whether a tab widget or tab bar asks for button-style tabs.
bool HasButtonTabs(const QWidget* tabs);
// Whether a tab bar is a tab set: a bar of its own with triangular tabs.
bool IsTabSet(const QWidget* bar);

}  // namespace skinning
