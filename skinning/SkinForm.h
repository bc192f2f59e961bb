// The skinned form: a top-level window made frameless, with the skin's
// frame (borders, caption bar, title, caption buttons) painted inside it and
// cut to the shape of the border images. Moving and resizing go through the
// window system's own move and resize requests; the caption buttons and the
// system menu minimise, maximise, restore and close it.
#pragma once

#include <QMargins>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <array>
#include <string>
#include <vector>

class QPainter;
class QWidget;

namespace skinning {

class TSkinData;
class TSkinControl;
class TDataSkinSysButton;
class TSkinFrameEdge;

enum TFramePiece { fpLeft = 1, fpRight = 2, fpTop = 3, fpBottom = 4 };

struct TSkinDefinition;
// The room a skinned window's frame takes round its client area: left,
// caption height, right, bottom (the widths of one frame of the skin's
// border pictures).
QMargins SkinFrameBorders(const TSkinDefinition& skin);

class TSkinForm : public QObject {
 public:
  TSkinForm(QWidget* window, TSkinData* data, std::string className);
  // Gives the window back when it still has the frame.
  ~TSkinForm() override;

  // Makes the window frameless with the skin's frame; its client area
  // keeps its size when the window has a fixed size, otherwise the window
  // keeps its outer rectangle so saved sizes stay the same.
  void Attach();
  // The window as it was: flags (as the program wants them now), margins,
  // the places of its children and its size.
  void GiveBack();
  bool Attached() const { return attached_ && window_; }
  // Reads the borders and caption buttons of the skin again and repaints.
  void SkinChanged();

  // ---- the painters of the window's controls ----
  void RegisterPainter(TSkinControl* painter);
  void UnregisterPainter(TSkinControl* painter);
  // The live painters (those of destroyed controls are gone).
  std::vector<TSkinControl*> Painters() const;

  QWidget* Window() const { return window_; }
  TSkinData* Data() const { return data_; }
  const std::string& ClassName() const { return className_; }
  // Left, caption height, right, bottom.
  QMargins Borders() const { return borders_; }

  // ---- caption buttons (window coordinates) ----
  struct CaptionButton {
    TDataSkinSysButton* Object = nullptr;
    QRect Rect;
    bool Visible = false;
    bool Enabled = true;
    int State = 1;  // 1 normal, 2 pressed, 3 hot
  };
  const std::vector<CaptionButton>& CaptionButtons() const { return buttons_; }
  // The button with a non-negative action whose rectangle holds Point, or -1.
  int CaptionButtonAt(const QPoint& point) const;
  void ExecuteCaptionButton(int index, const QPoint& point);
  // The window's system menu at a screen point; the menu while it shows.
  void ShowSystemMenuAt(const QPoint& globalPoint);
  QMenu* SystemMenu() const { return systemMenu_; }

  // ---- what the frame pieces ask ----
  void PaintPiece(TFramePiece kind, QPainter& painter, const QRect& windowRect);
  void PieceMousePress(TFramePiece kind, const QPoint& windowPoint, const QPoint& globalPoint,
                       bool left);
  void PieceMouseRelease(const QPoint& windowPoint);
  void PieceMouseMove(const QPoint& windowPoint);
  void PieceDoubleClick(const QPoint& windowPoint);
  void PieceLeave();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ReadMetrics();
  void PlaceEdges();
  void PlaceCaptionButtons();
  void UpdateWindowRegion(bool force);
  void Refresh();
  bool Active() const;
  bool Resizable() const;
  Qt::Edges EdgesAt(TFramePiece kind, const QPoint& windowPoint) const;
  bool IsButtonVisible(const TDataSkinSysButton& b, bool& enabled) const;
  void ToggleMaximize();
  void ToggleMinimize();
  void SetHot(int index);

  QPointer<QWidget> window_;
  TSkinData* data_;
  std::string className_;
  bool attached_ = false;
  QMargins borders_;
  std::array<QPointer<TSkinFrameEdge>, 4> edges_;
  std::vector<CaptionButton> buttons_;
  std::vector<QPointer<TSkinControl>> painters_;
  int hot_ = -1, pressed_ = -1;
  QRect titleRect_;
  QPointer<QMenu> systemMenu_;
  QSize regionSize_;

  // What Attach changed, to give back.
  QMargins savedMargins_;
  QMargins wmFrame_;
  bool fixedSize_ = false;
  QSize savedFixedSize_;
  bool shiftedChildren_ = false;
  QPoint shift_;
};

}  // namespace skinning
