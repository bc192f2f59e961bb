/*
 * Sends a message to the handler in place, or else to a warning box or standard error, depending
 * on whether a widget application with a screen is running.
 */
#include "skinning/SkinMessage.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <cstdio>

namespace skinning {

namespace {
TSkinMessageHandler& Handler() {
  // Built on first use, so it is ready even for a caller that runs during static initialisation.
  static TSkinMessageHandler handler;
  return handler;
}
}  // namespace

void ShowSkinMessage(const std::string& text) {
  if (Handler()) {
    Handler()(text);
    return;
  }
  // A modal box on a platform without a screen would wait for ever.
  const QString platform = QGuiApplication::platformName();
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) && platform != "offscreen" &&
      platform != "minimal") {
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
