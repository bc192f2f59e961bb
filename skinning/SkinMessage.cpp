#include "skinning/SkinMessage.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cstdio>

namespace skinning {

namespace {
TSkinMessageHandler& Handler() {
  static TSkinMessageHandler handler;
  return handler;
}
}  // namespace

void ShowSkinMessage(const std::string& text) {
  if (Handler()) {
    Handler()(text);
    return;
  }
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    QMessageBox::warning(nullptr, QApplication::applicationName(), QString::fromStdString(text));
    return;
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}

TSkinMessageHandler SetSkinMessageHandler(TSkinMessageHandler handler) {
  TSkinMessageHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}

}  // namespace skinning
