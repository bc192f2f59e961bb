// The in-place editors as widgets in the view's window.
#include "imaging/views/imagingvect_TextEditors.h"

#include <QPalette>
#include <QPointer>

#include "imaging/views/ietextcontrol.h"

namespace imaging {

namespace {

// Keeps the line editor and the memo editor as child widgets of one window and builds each the
// first time a call needs it. Calls that place or show an editor go through Line() or Memo(),
// which create and wire the widget, while the queries and hiding test the guarded pointer and give
// an empty answer when there is none. Key, text and caret events reach the view through hooks_,
// which is read when the event fires, so SetHooks also takes effect on widgets already made.
class TWidgetTextEditors final : public TVectTextEditors {
 public:
  explicit TWidgetTextEditors(QWidget* parent) : parent_(parent) {}
  // The window may have taken its children already.
  ~TWidgetTextEditors() override {
    // A guarded pointer turns null when its widget is destroyed, and deleting null does nothing,
    // so a widget the window took with it is not freed twice.
    delete line_.data();
    delete memo_.data();
  }

  void SetHooks(THooks hooks) override { hooks_ = std::move(hooks); }

  void ShowLine(const std::string& text) override {
    TIEEdit* e = Line();
    // A text that differs from the shown one emits textChanged, so the LineChanged hook runs from
    // inside this call. StartTextEdit places the editor first, so the view then measures with the
    // right font.
    e->setText(QString::fromStdString(text));
    e->show();
    e->setFocus(Qt::OtherFocusReason);
  }
  void PlaceLine(const QRect& r, QColor text, QColor base, const QFont& font) override {
    TIEEdit* e = Line();
    e->setGeometry(r);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Base, base);
    e->setPalette(pal);
    e->setFont(font);
  }
  std::string LineText() const override { return line_ ? line_->text().toStdString() : ""; }
  void SetLineText(const std::string& text) override {
    if (line_) line_->setText(QString::fromStdString(text));
  }
  QFont LineFont() const override { return line_ ? line_->font() : QFont(); }
  bool LineVisible() const override { return line_ && line_->isVisible(); }
  void HideLine() override {
    if (line_) line_->hide();
  }
  TIEEdit* LineWidget() const override { return line_; }
  void FocusEditor(bool memo) override {
    QWidget* w = memo ? static_cast<QWidget*>(memo_.data()) : line_.data();
    if (w && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus)
      w->setFocus(Qt::OtherFocusReason);
  }

  TIETextControl& MemoControl() override { return Memo()->Control(); }
  void ShowMemo() override {
    Memo()->show();
    memo_->setFocus(Qt::OtherFocusReason);
  }
  void PlaceMemo(const QRect& r) override { Memo()->setGeometry(r); }
  void SetMemoBackground(const QImage* under) override {
    Memo()->BackgroundImage = under;
    // memo_ can be used directly here because Memo() on the line before has made the widget.
    memo_->update();
  }
  int MemoHeight() const override { return memo_ ? memo_->height() : 0; }
  bool MemoVisible() const override { return memo_ && memo_->isVisible(); }
  void HideMemo() override {
    if (!memo_) return;
    memo_->hide();
    memo_->BackgroundImage = nullptr;
  }
  TIETextControlWidget* MemoWidget() const override { return memo_; }

 private:
  TIEEdit* Line() {
    // The pointer is also null after the window destroyed an earlier editor, in which case a new
    // one is built and wired again.
    if (!line_) {
      line_ = new TIEEdit(parent_);
      line_->setFrame(false);
      line_->OnKey = [this](uint16_t& key, platform::TShiftState shift) {
        if (hooks_.LineKey) hooks_.LineKey(key, shift);
      };
      QObject::connect(line_.data(), &QLineEdit::textChanged, line_.data(), [this] {
        if (hooks_.LineChanged) hooks_.LineChanged();
      });
    }
    return line_;
  }
  TIETextControlWidget* Memo() {
    if (!memo_) {
      memo_ = new TIETextControlWidget();
      memo_->setParent(parent_);
      memo_->OnKeyDown = [this](platform::TObject*, uint16_t& key, platform::TShiftState shift) {
        if (hooks_.MemoKey) hooks_.MemoKey(key, shift);
      };
      memo_->Control().OnCaretMoved = [this](platform::TObject*) {
        if (hooks_.MemoCaretMoved) hooks_.MemoCaretMoved();
      };
    }
    return memo_;
  }

  QPointer<QWidget> parent_;
  QPointer<TIEEdit> line_;
  QPointer<TIETextControlWidget> memo_;
  THooks hooks_;
};

}  // namespace

std::unique_ptr<TVectTextEditors> MakeVectTextEditors(QWidget* parent) {
  return std::make_unique<TWidgetTextEditors>(parent);
}

}  // namespace imaging
