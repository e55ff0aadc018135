// The companion driver program, started on its own: it is not Orvado's child to wait for, and
// it goes on running after Orvado ends. Orvado still watches it until it ends, so that it is
// never started a second time while it runs.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

class QSocketNotifier;
class QTimer;
class QWinEventNotifier;

class TDriverProcess : public QObject {
  Q_OBJECT

 public:
  explicit TDriverProcess(QObject* AParent = nullptr);
  // Stops watching; the driver runs on.
  ~TDriverProcess() override;

  // Starts AProgram in AFolder, without arguments; false with the launcher's message in AError.
  // Not while Running().
  bool Start(const QString& AProgram, const QString& AFolder, QString& AError);
  // The program started last has not ended yet.
  bool Running() const { return FRunning; }
  int64_t Pid() const { return FPid; }

  // Test seam (Linux): watch by polling /proc instead of a pidfd, as on a kernel without one.
  static void SetPollOnly(bool APollOnly);

 signals:
  void Ended();

 private:
  void Watch();
  void Finish();
#if !defined(_WIN32)
  bool StillThere() const;
#endif

  bool FRunning = false;
  int64_t FPid = 0;
#if defined(_WIN32)
  void* FHandle = nullptr;
  QWinEventNotifier* FNotifier = nullptr;
#else
  int FPidfd = -1;
  QSocketNotifier* FNotifier = nullptr;
  // Polling: the process's start time, which a later process given the same id would not have.
  unsigned long long FStartTime = 0;
  QTimer* FPoll = nullptr;
#endif
};
