// For tests run on a real display with a window manager
// (scripts/with-window-manager.sh): waiting for what the window system
// does, and input given through the display as a user's (xdotool).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <functional>

namespace platform::testing {

// Runs the events until Done holds; false when it never does (the bound
// only keeps a broken build from hanging).
inline bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  return true;
}

// The input reaches the X server when xdotool ends; what it does there each
// caller waits for.
inline QString Xdo(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  EXPECT_TRUE(p.waitForFinished(10000)) << "xdotool " << args.join(' ').toStdString();
  return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

}  // namespace platform::testing
