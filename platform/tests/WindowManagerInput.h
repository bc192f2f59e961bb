// For tests run on a real display with a window manager
// (scripts/with-window-manager.sh): waiting for what the window system
// does, and input given through the display as a user's (xdotool).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QThread>
#include <QWidget>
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

// The window's rectangle on the screen as the X server has it, or an empty
// one while the window is not viewable (unmapped, or inside a window
// manager's frame that is not mapped yet).
inline QRect OnScreen(const QWidget* w) {
  QProcess p;
  p.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(w->winId())});
  if (!p.waitForFinished(10000)) return {};
  QMap<QString, QString> info;
  for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) info[line.left(colon).trimmed()] = line.mid(colon + 1).trimmed();
  }
  if (info.value(QStringLiteral("Map State")) != QLatin1String("IsViewable")) return {};
  return QRect(info.value(QStringLiteral("Absolute upper-left X")).toInt(),
               info.value(QStringLiteral("Absolute upper-left Y")).toInt(),
               info.value(QStringLiteral("Width")).toInt(),
               info.value(QStringLiteral("Height")).toInt());
}

// True once the window manager has taken the window on and shows it: the
// X server has it viewable (its frame mapped) and in the normal state the
// manager sets. Qt's own frame geometry can stay that of an unframed window
// when it read the frame's extents before the manager set them.
inline bool ShownByWindowManager(const QWidget* w) {
  if (OnScreen(w).isNull()) return false;
  QProcess p;
  p.start(QStringLiteral("xprop"),
          {QStringLiteral("-id"), QString::number(w->winId()), QStringLiteral("WM_STATE")});
  if (!p.waitForFinished(10000)) return false;
  return QString::fromLocal8Bit(p.readAllStandardOutput()).contains(QLatin1String("state: Normal"));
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
