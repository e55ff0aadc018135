// One Orvado per working folder: the real program started again in a folder where a copy
// runs, a copy killed, a lock left behind, a lock whose copy does not answer.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Orvado_instance.h"
#include "Orvado_unit.h"
#include "gestion_peer.h"
#include "lmystringgrid_unit.h"
#include "ltrace_form.h"
#include "qt_wait.h"
#include "trace_capture.h"

namespace fs = std::filesystem;

namespace {

// Starting a Windows program under wine takes seconds.
constexpr int CONST_PROGRAM_MS = 30000;

// Every file under the working folder, with its bytes.
std::map<std::string, std::string> FolderBytes() {
  std::map<std::string, std::string> all;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(".")) {
    if (e.is_regular_file()) all[e.path().generic_string()] = ReadFileBytes(e.path());
  }
  return all;
}

// The Orvado program itself, started in the working folder.
class TOrvadoProgram {
 public:
  TOrvadoProgram() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt's messages on the standard error, a Windows program's too.
    env.insert("QT_FORCE_STDERR_LOGGING", "1");
    // The offscreen screen of its own: this process's configuration file is named without a
    // drive letter, which under wine names a file of the drive the program starts on.
    if (env.value("QT_QPA_PLATFORM").startsWith("offscreen"))
      env.insert("QT_QPA_PLATFORM", "offscreen");
    FProcess.setProcessEnvironment(env);
    // Its output goes with this program's: read by nobody while a test waits without the event
    // loop, a pipe would fill and stop it.
    FProcess.setProcessChannelMode(QProcess::ForwardedChannels);
    FProcess.setWorkingDirectory(QDir::currentPath());
    FProcess.setProgram(QString::fromUtf8(ORVADO_PROGRAM_PATH));
    FProcess.start();
  }
  ~TOrvadoProgram() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(CONST_PROGRAM_MS);
    }
  }
  bool Finished() {
    return WaitUntil([&] { return FProcess.state() == QProcess::NotRunning; }, CONST_PROGRAM_MS);
  }
  QProcess FProcess;
};

qint64 LockHolder() {
  qint64 pid = 0;
  QLockFile probe(CONST_LOCKFILENAME);
  return probe.getLockInfo(&pid, nullptr, nullptr) ? pid : 0;
}

class OneCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("Data/Commande");
    CaptureDialogs(Dialogs);
    WriteGestionSettings(Server.Port());
  }
  void TearDown() override { ReleaseDialogs(); }
  bool TraceHas(const TTrace_Form& ATrace, const std::string& ALine) {
    const std::vector<std::string> all = ATrace.AllLines();
    return std::find(all.begin(), all.end(), ALine) != all.end();
  }

  TTempWorkDir Dir;
  TGestionServer Server;
  std::vector<std::string> Dialogs;
};

TEST_F(OneCopy, ASecondStartInTheFolderBringsTheWindowBackAndEnds) {
  Server.List = "FA10001";
  Server.Pieces["FA10001"] = "FA10001;h;h;h;h;1;a;1;12,50;5,5;2;b;2;12,50;5,5;3;c;3;12,50;5,5";
  TOrvadoInstance instance;
  ASSERT_EQ(instance.Start(), isFirst);
  auto form = std::make_unique<TOrvado_Form>();
  auto trace = std::make_unique<TTrace_Form>();
  instance.SetWindow(form.get());
  form->show();
  QTest::mouseClick(form->RecupLignes_Button, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return form->MyTeletrans_StringGrid->GetRowCount() == 5; }));
  QTest::mouseClick(form->SauvegarderCommande_Button, Qt::LeftButton);
  const std::string order = "1 1\r\n2 2\r\n3 3\r\n";
  ASSERT_EQ(ReadFileBytes("Data/Commande/Commandes.txt"), order);

  // The window put away behind another, as the user leaves it.
  trace->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(trace.get()));
  form->showMinimized();
  ASSERT_TRUE(WaitUntil([&] { return form->isMinimized(); }));
  const std::map<std::string, std::string> before = FolderBytes();

  QSignalSpy raised(&instance, &TOrvadoInstance::Raised);
  TOrvadoProgram second;
  ASSERT_TRUE(second.Finished());
  EXPECT_EQ(second.FProcess.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.FProcess.exitCode(), 0);
  EXPECT_EQ(raised.count(), 1);
  EXPECT_FALSE(form->isMinimized());
  EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
  EXPECT_TRUE(TraceHas(*trace,
                       "Orvado_instance: Orvado relancé dans ce dossier : fenêtre "
                       "ramenée au premier plan"));
  // The second start wrote nothing: no order, no trace, no lock of its own.
  EXPECT_EQ(FolderBytes(), before);
  EXPECT_EQ(LockHolder(), QCoreApplication::applicationPid());
  EXPECT_TRUE(Dialogs.empty());

  // The first goes on.
  QTest::mouseClick(form->RecupLignes_Button, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return form->MyTeletrans_StringGrid->GetRowCount() == 5; }));
  form->MyTeletrans_StringGrid->SetCellFromColName("Qté", 1, "7");
  QTest::mouseClick(form->SauvegarderCommande_Button, Qt::LeftButton);
  EXPECT_EQ(ReadFileBytes("Data/Commande/Commandes.txt"), "1 7\r\n2 2\r\n3 3\r\n");
}

TEST_F(OneCopy, AKilledCopyLeavesALockThatDoesNotStopTheNextStart) {
  TOrvadoProgram first;
  ASSERT_TRUE(WaitUntil(
      [&] { return first.FProcess.processId() > 0 && LockHolder() == first.FProcess.processId(); },
      CONST_PROGRAM_MS));
  // The files of a save it is making, as a kill in the middle of it leaves them.
  const std::string pid = std::to_string(first.FProcess.processId());
  const std::vector<std::string> left = {
      "trace.txt.~" + pid + "-1.tmp", "Data/Saisie.journal.~" + pid + "-2.tmp",
      "Data/Commande/Commandes.txt.~" + pid + "-3.tmp",
      "Data/Historique/Commandes-20270103-101010.txt.~" + pid + "-4.tmp"};
  for (const std::string& f : left) WriteFileBytes(f, "3400930000011 2\r\n34009");
  WriteFileBytes("Data/Commande/Commandes.txt", "3400930000011 2\r\n");
  // While it runs, a start in its folder reaches it, and leaves its files alone.
  {
    TOrvadoInstance again;
    again.SetReachTimeout(CONST_PROGRAM_MS);
    EXPECT_EQ(again.Start(), isRaisedOther);
  }
  EXPECT_EQ(first.FProcess.state(), QProcess::Running);
  for (const std::string& f : left) EXPECT_TRUE(fs::exists(f)) << f;

  // Killed as by a crash (SIGKILL; TerminateProcess on Windows): the lock file stays.
  first.FProcess.kill();
  ASSERT_TRUE(first.Finished());
  ASSERT_TRUE(fs::exists(CONST_LOCKFILENAME));
  TOrvadoInstance next;
  EXPECT_EQ(next.Start(), isFirst);
  EXPECT_EQ(LockHolder(), QCoreApplication::applicationPid());
  EXPECT_TRUE(Dialogs.empty());
  // What the killed save left goes; the order stays.
  for (const std::string& f : left) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_EQ(ReadFileBytes("Data/Commande/Commandes.txt"), "3400930000011 2\r\n");
}

// After a power cut the crashed copy's process id may belong to another Orvado, or to the very
// one starting: the lock names a running Orvado, yet is old and locked by nobody.
TEST_F(OneCopy, AnOldLockNamingARunningOrvadoIsTakenOver) {
  std::string bytes;
  {
    QLockFile earlier(CONST_LOCKFILENAME);
    ASSERT_TRUE(earlier.tryLock());
    bytes = ReadFileBytes(CONST_LOCKFILENAME);
  }
  WriteFileBytes(CONST_LOCKFILENAME, bytes);
  {
    QFile file(CONST_LOCKFILENAME);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
  }
  ASSERT_EQ(LockHolder(), QCoreApplication::applicationPid());
  TOrvadoInstance instance;
  EXPECT_EQ(instance.Start(), isFirst);
  EXPECT_TRUE(Dialogs.empty());
}

// A copy holds the lock but cannot be reached (another user's, or one that hangs): a message,
// and no start.
TEST_F(OneCopy, ALockWhoseCopyDoesNotAnswerStopsTheStartWithAMessage) {
  QLockFile held(CONST_LOCKFILENAME);
  ASSERT_TRUE(held.tryLock());
  for (const bool listening : {false, true}) {
    SCOPED_TRACE(listening ? "a copy that hangs" : "a copy out of reach");
    Dialogs.clear();
    TOrvadoInstance instance;
    instance.SetReachTimeout(800);
    // Listening, never answering: nothing runs this process's event loop meanwhile.
    QLocalServer hung;
    if (listening) {
#if defined(Q_OS_LINUX)
      hung.setSocketOptions(QLocalServer::AbstractNamespaceOption);
#endif
      ASSERT_TRUE(hung.listen(instance.ServerName())) << hung.errorString().toStdString();
    }
    EXPECT_EQ(instance.Start(), isUnreachable);
    ASSERT_EQ(Dialogs.size(), 1u);
    const std::string head = "Orvado_instance: Orvado est déjà ouvert dans le dossier " +
                             QDir::toNativeSeparators(QDir::currentPath()).toStdString() +
                             " (processus " + std::to_string(QCoreApplication::applicationPid()) +
                             " sur ";
    EXPECT_EQ(Dialogs[0].substr(0, head.size()), head) << Dialogs[0];
    const std::string tail =
        "), mais sa fenêtre n'a pas pu être ramenée au premier plan : il est peut-être ouvert "
        "par un autre utilisateur, ou ne répond plus. Fermez-le avant de relancer Orvado.";
    ASSERT_GE(Dialogs[0].size(), tail.size());
    EXPECT_EQ(Dialogs[0].substr(Dialogs[0].size() - tail.size()), tail) << Dialogs[0];
    EXPECT_TRUE(held.isLocked());
  }
}

TEST(InstanceName, OneNamePerFolder) {
  TTempWorkDir dir;
  fs::create_directories("a/Data");
  fs::create_directories("b");
  const QString a = QDir::current().absoluteFilePath("a");
  const QString b = QDir::current().absoluteFilePath("b");
  TOrvadoInstance first(a);
  TOrvadoInstance other(b);
  // Two folders, two copies.
  EXPECT_EQ(first.Start(), isFirst);
  EXPECT_EQ(other.Start(), isFirst);
  EXPECT_NE(first.ServerName(), other.ServerName());
  EXPECT_TRUE(QRegularExpression("^Orvado-[0-9a-f]{32}$").match(first.ServerName()).hasMatch())
      << first.ServerName().toStdString();
  EXPECT_TRUE(fs::exists("a/Orvado.lock"));
  // Other spellings of the same folder.
  EXPECT_EQ(InstanceServerName(a + "/Data/.."), first.ServerName());
  EXPECT_EQ(InstanceServerName("a"), first.ServerName());
#if defined(Q_OS_WIN)
  EXPECT_EQ(InstanceServerName(a.toUpper()), first.ServerName());
#else
  fs::create_directory_symlink("a", "c");
  EXPECT_EQ(InstanceServerName(QDir::current().absoluteFilePath("c")), first.ServerName());
  // Another user of the folder's group can take the lock over after a crash.
  EXPECT_TRUE(QFile::permissions(first.LockPath()) & QFileDevice::WriteGroup);
#endif
}

}  // namespace
