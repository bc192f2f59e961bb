// The editors an image view shows over a text or memo edited in place. The
// view's window makes them (TIEViewHost::HostTextEditors), so that a view
// used without a window, as the mosaic engine uses one, links no widget code.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <functional>
#include <memory>
#include <string>

#include "platform/Controls.h"

class QImage;
class QWidget;

namespace imaging {

class TIEEdit;
class TIETextControl;
class TIETextControlWidget;

class TVectTextEditors {
 public:
  struct THooks {
    std::function<void(uint16_t&key, platform::TShiftState shift)> LineKey, MemoKey;
    std::function<void()> LineChanged, MemoCaretMoved;
  };
  virtual ~TVectTextEditors() = default;
  // The view that edits sets these before each edit.
  virtual void SetHooks(THooks hooks) = 0;

  // The line editor over a text; made on first use.
  virtual void ShowLine(const std::string& text) = 0;
  virtual void PlaceLine(const QRect& r, QColor text, QColor base, const QFont& font) = 0;
  virtual std::string LineText() const = 0;
  virtual void SetLineText(const std::string& text) = 0;
  virtual QFont LineFont() const = 0;
  virtual bool LineVisible() const = 0;
  virtual void HideLine() = 0;
  virtual TIEEdit* LineWidget() const = 0;  // null until first shown
  // Gives the keyboard focus to the memo editor or the line editor when it
  // is shown and can take it.
  virtual void FocusEditor(bool memo) = 0;

  // The formatted text editor over a memo; made on first use.
  virtual TIETextControl& MemoControl() = 0;
  virtual void ShowMemo() = 0;
  virtual void PlaceMemo(const QRect& r) = 0;
  // The picture under the editor's box, in the window's pixels, shown
  // through a box that is not solid; null for none. Not owned: the editor
  // drops it when hidden.
  virtual void SetMemoBackground(const QImage* under) = 0;
  virtual int MemoHeight() const = 0;
  virtual bool MemoVisible() const = 0;
  virtual void HideMemo() = 0;
  virtual TIETextControlWidget* MemoWidget() const = 0;  // null until first made
};

// The editors as children of a window (the view's viewport).
std::unique_ptr<TVectTextEditors> MakeVectTextEditors(QWidget* parent);

}  // namespace imaging
