#include "Orvado_instance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "Orvado_journal.h"
#include "Orvado_session.h"
#include "lfilewrite_unit.h"
#include "ltrace_unit.h"

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// What the copy that runs says first, then its process id: the start that asks lets that
// process take the foreground (Windows gives it only to the program the user just started).
constexpr char CONST_HELLO[] = "Orvado ";
constexpr char CONST_RAISE[] = "raise";
constexpr char CONST_DONE[] = "ok";

// One line from ASocket, without its end; empty when none came before the deadline.
QByteArray ReadLine(QLocalSocket& ASocket, const QDeadlineTimer& ADeadline) {
  while (!ASocket.canReadLine()) {
    const qint64 left = ADeadline.remainingTime();
    if (left <= 0 || !ASocket.waitForReadyRead(static_cast<int>(left))) {
      if (!ASocket.canReadLine()) return {};
    }
  }
  return ASocket.readLine().trimmed();
}

// A line for the trace, written once the event loop runs: at start-up the trace window does
// not exist yet, and the messenger would drop it.
void WarnOnceRunning(const std::string& ALine) {
  QTimer::singleShot(0, qApp, [ALine] { M->Warning(ALine); });
}

}  // namespace

QString InstanceServerName(const QString& AFolder) {
  QString path = QFileInfo(AFolder).canonicalFilePath();
  if (path.isEmpty()) path = QDir::cleanPath(QDir(AFolder).absolutePath());
#if defined(Q_OS_WIN)
  // NTFS does not tell "C:\ProgramData\Orvado" from "c:\programdata\orvado".
  path = path.toLower();
  const QString user = qEnvironmentVariable("USERDOMAIN") + '\\' + qEnvironmentVariable("USERNAME");
#else
  const QString user = QString::number(getuid());
#endif
  const QByteArray hash =
      QCryptographicHash::hash((user + '\n' + path).toUtf8(), QCryptographicHash::Sha256);
  return "Orvado-" + QString::fromLatin1(hash.toHex().left(32));
}

TOrvadoInstance::TOrvadoInstance(const QString& AFolder, QObject* AParent)
    : QObject(AParent),
      FFolder(AFolder.isEmpty() ? QDir::currentPath() : AFolder),
      FLockPath(QDir(FFolder).filePath(CONST_LOCKFILENAME)),
      FName(InstanceServerName(FFolder)),
      FLock(std::make_unique<QLockFile>(FLockPath)) {
  // The lock's age never frees it while its copy runs: Qt takes a lock for stale only when it
  // can also lock the file itself (Linux: flock; Windows: a delete, refused while the copy
  // keeps it open). The age frees a lock whose process id was reused by another Orvado, as
  // after a power cut, when the new start may even get the crashed copy's id.
  FLock->setStaleLockTime(30000);
}

TOrvadoInstance::~TOrvadoInstance() {
  delete FServer;
  FServer = nullptr;
  FLock->unlock();
}

void TOrvadoInstance::SetWindow(QWidget* AWindow) {
  FWindow = AWindow;
}

TInstanceStart TOrvadoInstance::Start() {
  const QDeadlineTimer deadline(FReachMs);
  for (;;) {
    if (FLock->tryLock(0)) {
#if !defined(Q_OS_WIN)
      // Another user of the folder's group may have to take the lock over after a crash: Qt
      // opens a stale lock file for writing to lock it before removing it.
      QFile::setPermissions(FLockPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                           QFileDevice::ReadOther);
#endif
      Listen();
      RemoveLeftFiles();
      return isFirst;
    }
    if (FLock->error() != QLockFile::LockFailedError) {
      // A folder where no file can be made: no second copy could make one either.
      WarnOnceRunning("Orvado_instance: impossible de créer " + FLockPath.toStdString() +
                      " : un second Orvado pourrait s'ouvrir dans ce dossier");
      return isFirst;
    }
    if (AskToRaise(deadline)) return isRaisedOther;
    if (deadline.hasExpired()) break;
    // The copy may be starting (lock taken, not listening yet) or ending (lock not released).
    QThread::msleep(100);
  }
  M->Error(Refusal());
  return isUnreachable;
}

void TOrvadoInstance::RemoveLeftFiles() {
  // The lock held, nothing else replaces files here: a temporary file is what a copy killed in
  // the middle of a save (the order, a history copy, the journal, the trace) left behind.
  const QDir folder(FFolder);
  const QString order = QFileInfo(QString::fromUtf8(CONST_ECHANGEFILENAME)).path();
  const QString journal = QFileInfo(QString::fromUtf8(CONST_JOURNAL_FILENAME)).path();
  for (const QString& f :
       {QStringLiteral("."), journal, order, QString::fromUtf8(CONST_HISTORIQUE_DIRNAME)}) {
    RemoveLeftTemporaries(QDir::cleanPath(folder.filePath(f)).toStdString());
  }
}

std::string TOrvadoInstance::Refusal() const {
  qint64 pid = 0;
  QString host;
  QString app;
  std::string who;
  if (FLock->getLockInfo(&pid, &host, &app)) {
    who = " (processus " + std::to_string(pid) +
          (host.isEmpty() ? "" : " sur " + host.toStdString()) + ")";
  }
  return "Orvado_instance: Orvado est déjà ouvert dans le dossier " +
         QDir::toNativeSeparators(FFolder).toStdString() + who +
         ", mais sa fenêtre n'a pas pu être ramenée au premier plan : il est peut-être ouvert "
         "par un autre utilisateur, ou ne répond plus. Fermez-le avant de relancer Orvado.";
}

bool TOrvadoInstance::AskToRaise(const QDeadlineTimer& ADeadline) {
  QLocalSocket socket;
#if defined(Q_OS_LINUX)
  socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
#endif
  socket.connectToServer(FName);
  const qint64 left = ADeadline.remainingTime();
  if (left <= 0 || !socket.waitForConnected(static_cast<int>(left))) return false;
  const QByteArray hello = ReadLine(socket, ADeadline);
  if (!hello.startsWith(CONST_HELLO)) return false;
#if defined(Q_OS_WIN)
  // Windows brings a window of a program in the background to the front only when the
  // foreground program allows it: this start, which the user just made, is that program.
  AllowSetForegroundWindow(static_cast<DWORD>(hello.mid(sizeof CONST_HELLO - 1).toULong()));
#endif
  socket.write(QByteArray(CONST_RAISE) + '\n');
  if (!socket.waitForBytesWritten(
          static_cast<int>(std::max<qint64>(ADeadline.remainingTime(), 1)))) {
    return false;
  }
  return ReadLine(socket, ADeadline) == CONST_DONE;
}

void TOrvadoInstance::Listen() {
  FServer = new QLocalServer(this);
#if defined(Q_OS_LINUX)
  // No socket file: nothing is left behind by a crash, and /tmp's rights do not matter.
  FServer->setSocketOptions(QLocalServer::AbstractNamespaceOption);
#elif !defined(Q_OS_WIN)
  // The lock is ours: a socket file of that name is a crashed copy's.
  QLocalServer::removeServer(FName);
#endif
  // Before listening: on Windows, listen() itself hands over a client already waiting (a later
  // start that came between the lock and the pipe).
  connect(FServer, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* client = FServer->nextPendingConnection()) Serve(client);
  });
  if (!FServer->listen(FName)) {
    WarnOnceRunning("Orvado_instance: " + FName.toStdString() + " : " +
                    FServer->errorString().toStdString() +
                    " : un second lancement dans ce dossier ne ramènera pas cette fenêtre");
    return;
  }
}

void TOrvadoInstance::Serve(QLocalSocket* AClient) {
  connect(AClient, &QLocalSocket::disconnected, AClient, &QObject::deleteLater);
  // A client that says nothing is not kept.
  QTimer::singleShot(FReachMs, AClient, [AClient] { AClient->abort(); });
  connect(AClient, &QLocalSocket::readyRead, this, [this, AClient] {
    while (AClient->canReadLine()) {
      if (AClient->readLine().trimmed() != CONST_RAISE) continue;
      Raise();
      AClient->write(QByteArray(CONST_DONE) + '\n');
      AClient->disconnectFromServer();
      return;
    }
  });
  AClient->write(CONST_HELLO + QByteArray::number(QCoreApplication::applicationPid()) + '\n');
}

void TOrvadoInstance::Raise() {
  M->Mess("Orvado_instance: Orvado relancé dans ce dossier : fenêtre ramenée au premier plan");
  if (FWindow) {
    if (FWindow->isMinimized()) {
      FWindow->setWindowState(FWindow->windowState() & ~Qt::WindowMinimized);
    }
    FWindow->show();
  }
  // A question open over the window is what the user must answer first.
  QWidget* front = QApplication::activeModalWidget();
  if (front == nullptr) front = FWindow;
  if (front != nullptr) {
    front->raise();
    front->activateWindow();
  }
  emit Raised();
}
