// What the skin's frame and painters ask of, or tell, the window they serve:
// events sent (questions, answered in Result) or posted (notices) to the
// window. A window that does not handle one leaves the answer at 0.
#pragma once

#include <QEvent>

class QWidget;

namespace skinning {

// Sent while a caption button whose visibility code lies in 1000..2000 is
// placed: a Result above 0 shows the button.
class TSkinCaptionButtonQuery : public QEvent {
 public:
  TSkinCaptionButtonQuery(int code, int action) : QEvent(Type()), Code(code), Action(action) {}
  static QEvent::Type Type();
  const int Code, Action;
  int Result = 0;
};

// Posted when a caption button whose action the frame does not carry out
// itself is clicked: the action is the window's to carry out.
class TSkinCaptionButtonClicked : public QEvent {
 public:
  explicit TSkinCaptionButtonClicked(int action) : QEvent(Type()), Action(action) {}
  static QEvent::Type Type();
  const int Action;
};

// Sent to the form before a tab's close box frees the page at Index of
// Tabs (a tab widget): a Result other than 0 keeps the page.
class TSkinTabClosing : public QEvent {
 public:
  TSkinTabClosing(QWidget* tabs, int index) : QEvent(Type()), Tabs(tabs), Index(index) {}
  static QEvent::Type Type();
  QWidget* const Tabs;
  const int Index;
  int Result = 0;
};

}  // namespace skinning
