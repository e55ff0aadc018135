#include "Orvado_driver.h"

#include <QProcess>
#include <QTimer>

#if defined(_WIN32)
#include <windows.h>

#include <QWinEventNotifier>
#else
#include <sys/syscall.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#endif

namespace {

bool gPollOnly = false;

#if !defined(_WIN32)
constexpr int CONST_DRIVER_POLL_MS = 200;

// The state letter and start time (in clock ticks since boot) of a process, from
// /proc/PID/stat; false when there is no such process.
bool ReadProcStat(int64_t APid, char& AState, unsigned long long& AStartTime) {
  std::ifstream file("/proc/" + std::to_string(APid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return false;
  // The command name, in parentheses, may hold spaces and parentheses: the fields that follow
  // start after the last ')'. The state is field 3, the start time field 22.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  fields >> AState;
  std::string skipped;
  for (int field = 4; field < 22; ++field) fields >> skipped;
  fields >> AStartTime;
  return !fields.fail();
}
#endif

}  // namespace

void TDriverProcess::SetPollOnly(bool APollOnly) {
  gPollOnly = APollOnly;
}

TDriverProcess::TDriverProcess(QObject* AParent) : QObject(AParent) {}

TDriverProcess::~TDriverProcess() {
  delete FNotifier;
#if defined(_WIN32)
  if (FHandle != nullptr) CloseHandle(FHandle);
#else
  if (FPidfd >= 0) close(FPidfd);
#endif
}

bool TDriverProcess::Start(const QString& AProgram, const QString& AFolder, QString& AError) {
  if (FRunning) return false;
  QProcess driver;
  driver.setProgram(AProgram);
  driver.setWorkingDirectory(AFolder);
  qint64 pid = 0;
  if (!driver.startDetached(&pid)) {
    AError = driver.errorString();
    return false;
  }
  FPid = pid;
  FRunning = true;
  Watch();
  return true;
}

// Started detached, the driver is no child of Orvado (on Linux a grandchild, adopted by init),
// so nothing can wait for it: Orvado holds on to the process itself, by its id, at once.
// Between the start and that moment the driver has been running for an instant: for its id to
// belong to another process by then it would have to have ended and the system to have given
// the id out again. Once held, the process is the driver whatever ids are given out later.
void TDriverProcess::Watch() {
#if defined(_WIN32)
  // A handle keeps the id from being given to another process until it is closed.
  FHandle = FPid > 0 ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                   static_cast<DWORD>(FPid))
                     : nullptr;
  if (FHandle == nullptr) {
    // Ended and gone already.
    QTimer::singleShot(0, this, [this] { Finish(); });
    return;
  }
  FNotifier = new QWinEventNotifier(FHandle, this);
  connect(FNotifier, &QWinEventNotifier::activated, this, [this] { Finish(); });
#else
#if defined(SYS_pidfd_open)
  if (!gPollOnly && FPid > 0) {
    // A pidfd names that very process, and reads as ready once it has ended (even as a zombie
    // nobody reaps).
    FPidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(FPid), 0));
    if (FPidfd >= 0) {
      FNotifier = new QSocketNotifier(static_cast<qintptr>(FPidfd), QSocketNotifier::Read, this);
      connect(FNotifier, &QSocketNotifier::activated, this, [this] { Finish(); });
      return;
    }
    if (errno == ESRCH) {
      QTimer::singleShot(0, this, [this] { Finish(); });
      return;
    }
  }
#endif
  // No pidfd (a kernel before 5.3, or one that refuses it): the process is polled, and known by
  // its start time too, which a later process given the same id would not share.
  char state = 0;
  if (FPid <= 0 || !ReadProcStat(FPid, state, FStartTime)) {
    QTimer::singleShot(0, this, [this] { Finish(); });
    return;
  }
  FPoll = new QTimer(this);
  FPoll->setInterval(CONST_DRIVER_POLL_MS);
  connect(FPoll, &QTimer::timeout, this, [this] {
    if (!StillThere()) Finish();
  });
  FPoll->start();
#endif
}

#if !defined(_WIN32)
bool TDriverProcess::StillThere() const {
  char state = 0;
  unsigned long long start = 0;
  if (!ReadProcStat(FPid, state, start)) return false;
  // Z: ended, waiting for its parent to collect it; X: being removed.
  return start == FStartTime && state != 'Z' && state != 'X';
}
#endif

void TDriverProcess::Finish() {
  if (!FRunning) return;
  FRunning = false;
  if (FNotifier != nullptr) {
    FNotifier->setEnabled(false);
    FNotifier->deleteLater();
    FNotifier = nullptr;
  }
#if defined(_WIN32)
  if (FHandle != nullptr) CloseHandle(FHandle);
  FHandle = nullptr;
#else
  if (FPidfd >= 0) close(FPidfd);
  FPidfd = -1;
  if (FPoll != nullptr) {
    FPoll->stop();
    FPoll->deleteLater();
    FPoll = nullptr;
  }
#endif
  emit Ended();
}
