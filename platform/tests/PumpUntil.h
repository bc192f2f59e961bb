// Runs the event loop until a condition holds, for tests of work that reports
// back through posted events.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <thread>

namespace platform::testing {

// False when Done never holds; the bound only keeps a broken build from hanging.
template <class Done>
bool PumpUntil(Done done) {
  QDeadlineTimer limit(60000);
  while (!done()) {
    if (limit.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace platform::testing
