// Waiting on the event loop with a deadline, for tests of sockets, timers and windows.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <functional>

// Runs the event loop until ADone holds (true) or AMs milliseconds have passed (false).
inline bool WaitUntil(const std::function<bool()>& ADone, int AMs = 5000) {
  QDeadlineTimer deadline(AMs);
  while (!ADone()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(2);  // sleeps in the event loop instead of spinning
  }
  return true;
}
