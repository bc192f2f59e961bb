// Media players drawn by a panel of the painter's own laid exactly over the
// control: the visible buttons side by side, each a frame of the skin's
// "Buttons" picture (normal, pressed, disabled) with the player's glyph
// centred on it (coloured, plain or disabled). Clicks on the panel are
// handed on to the player underneath, which carries out the action.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <array>

#include "skinning/SkinControl.h"

namespace skinning {

class TSkinMP;

class TWMediaPlayer : public QWidget {
 public:
  // The nine buttons in the player's order; 9 stands for none.
  static constexpr int ButtonCount = 9, NoButton = 9;
  struct TButton {
    bool Visible = false, Enabled = false, Colored = false;
    std::array<QImage, 3> Glyphs;  // "EN", "DI", "CL"
  };

  explicit TWMediaPlayer(QWidget* parent);
  // Serves the painter's control: its bounds and parent, and the tag that
  // keeps the panel itself unskinned.
  void Bind(TSkinMP* painter, QWidget* control);
  void SyncBounds(QWidget* control);
  // The visible button under X (its index), NoButton when none; it becomes
  // the current button.
  int ButtonAt(int x);
  const TButton& Button(int index) const { return buttons_[static_cast<size_t>(index)]; }
  int PressedButton() const { return pressed_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void LoadGlyphs();
  // The player's three button sets, read from its properties by name.
  int ReadButtons();
  void DrawButton(QPainter& painter, int index, const QRect& rect);

  TSkinMP* painter_ = nullptr;
  QPointer<QWidget> control_;
  std::array<TButton, ButtonCount> buttons_;
  bool mouseDown_ = false;
  int pressed_ = NoButton, current_ = NoButton;
  int buttonWidth_ = 0, visibleCount_ = 0;
};

class TSkinMP : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;
  ~TSkinMP() override { TSkinMP::Detach(); }
  void Detach() override;
  TWMediaPlayer* Overlay() const { return overlay_; }
  using TSkinControl::ForwardMouseDown;
  using TSkinControl::Skin;

 protected:
  void Attached() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<TWMediaPlayer> overlay_;
};

}  // namespace skinning
