#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/Dialogs.h"
#include "platform/Forms.h"

namespace platform {
namespace {

// The box of MessageDlgInReach is open, and the only one.
QMessageBox* OpenBox() {
  QMessageBox* open = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
      if (open) return nullptr;
      open = box;
    }
  return open;
}

// A warning in reach blocks no window, so a Stop button elsewhere can take
// the click that closes it; its own OK answers as in the modal box.
TEST(DialogsTest, AMessageInReachBlocksNoWindow) {
  EnsureWidgetApplication();
  struct TCase {
    const char* Name;
    bool ByStop;
    TModalResult Expect;
  };
  for (const TCase& c : {TCase{"closed by a Stop", true, mrCancel}, TCase{"OK", false, mrOk}}) {
    SCOPED_TRACE(c.Name);
    QWidget other;
    auto* stop = new QPushButton("Stop analysis", &other);
    QObject::connect(stop, &QPushButton::clicked, [] { CloseInReachMessage(); });
    other.show();
    bool seen = false;
    QTimer::singleShot(0, [&] {
      QMessageBox* box = OpenBox();
      ASSERT_NE(box, nullptr);
      seen = true;
      EXPECT_EQ(box->text().toStdString(), "This picture cannot be read: x.jpg");
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      if (c.ByStop)
        stop->click();
      else
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(MessageDlgInReach("This picture cannot be read: x.jpg", TMsgDlgType::mtWarning, mbOK),
              c.Expect);
    EXPECT_TRUE(seen);
    EXPECT_EQ(OpenBox(), nullptr);
  }
  // Nothing open: a Stop closes nothing.
  CloseInReachMessage();
}

}  // namespace
}  // namespace platform
