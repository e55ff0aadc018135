// One Orvado per working folder. The first start takes the folder's lock file and listens on a
// local socket named after the folder; a later start in the same folder finds the lock taken,
// asks the copy that holds it to bring its window to the front, and ends. Two copies would
// otherwise both write the order file and the trace, and unmark each other's pieces.
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QWidget;

// The lock file, in the working folder beside Data/. A copy that ends removes it; one left by a
// crash or a power cut is taken over by the next start.
inline constexpr const char* CONST_LOCKFILENAME = "Orvado.lock";
// How long a later start tries to reach the copy that holds the lock (or to take the lock, as
// that copy may be ending), before it says it cannot.
inline constexpr int CONST_INSTANCE_REACH_MS = 5000;

enum TInstanceStart : int32_t {
  isFirst,        // this copy runs: the lock is taken (or cannot be made at all, said in the trace)
  isRaisedOther,  // the copy that runs in this folder has brought its window to the front
  isUnreachable   // another copy holds the lock and did not answer: said in a dialog
};

// The local socket's name for a working folder: a hash of the folder's canonical path (letter
// case aside on Windows) and of the user, so that two folders never share a name, two
// spellings of one folder do, and a start never reaches another user's copy (whose window it
// could not show). Fit for a Windows pipe name and a Linux socket name alike.
QString InstanceServerName(const QString& AFolder);

class TOrvadoInstance : public QObject {
  Q_OBJECT

 public:
  // For the working folder AFolder (the current one by default).
  explicit TOrvadoInstance(const QString& AFolder = QString(), QObject* AParent = nullptr);
  // Releases the lock: the next start in the folder runs.
  ~TOrvadoInstance() override;

  // Called once, before any window or file of the folder is touched. isUnreachable has shown
  // its error dialog already. With the lock taken, the temporary files that a copy killed in the
  // middle of a save left in the folder go.
  TInstanceStart Start();

  // The window that a later start brings to the front (a modal dialog over it comes first).
  void SetWindow(QWidget* AWindow);
  // Test seam: CONST_INSTANCE_REACH_MS unless set.
  void SetReachTimeout(int AMs) { FReachMs = AMs; }

  QString LockPath() const { return FLockPath; }
  QString ServerName() const { return FName; }

 signals:
  // A later start asked, and the window was brought to the front.
  void Raised();

 private:
  void Listen();
  void RemoveLeftFiles();
  void Serve(QLocalSocket* AClient);
  void Raise();
  // Asks the copy holding the lock to raise its window: true once it said it did.
  bool AskToRaise(const QDeadlineTimer& ADeadline);
  std::string Refusal() const;

  QString FFolder;
  QString FLockPath;
  QString FName;
  int FReachMs = CONST_INSTANCE_REACH_MS;
  std::unique_ptr<QLockFile> FLock;
  QLocalServer* FServer = nullptr;
  QPointer<QWidget> FWindow;
};
