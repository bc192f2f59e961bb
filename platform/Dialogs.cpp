#include "platform/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace platform {

std::function<TModalResult(const std::string&, TMsgDlgType, TMsgDlgButtons)> MessageDlgHook;

namespace {

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning:
      return QMessageBox::Warning;
    case TMsgDlgType::mtError:
      return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
      return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
      return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons) {
  if (MessageDlgHook) return MessageDlgHook(message, type, buttons);
  QMessageBox box(IconOf(type), QString::fromStdString(Application.Title()),
                  QString::fromStdString(message), QMessageBox::NoButton,
                  QApplication::activeWindow());
  // In the framework's order: the result of each button is its modal result.
  const struct {
    TMsgDlgButtons bit;
    QMessageBox::StandardButton qt;
    TModalResult result;
  } table[] = {{mbYes, QMessageBox::Yes, mrYes},
               {mbNo, QMessageBox::No, mrNo},
               {mbOK, QMessageBox::Ok, mrOk},
               {mbCancel, QMessageBox::Cancel, mrCancel},
               {mbAbort, QMessageBox::Abort, mrAbort},
               {mbRetry, QMessageBox::Retry, mrRetry},
               {mbIgnore, QMessageBox::Ignore, mrIgnore}};
  for (const auto& b : table)
    if (buttons & b.bit) box.addButton(b.qt);
  if (buttons == 0) box.addButton(QMessageBox::Ok);
  const int pressed = box.exec();
  for (const auto& b : table)
    if (pressed == b.qt) return b.result;
  return mrCancel;
}

}  // namespace platform
