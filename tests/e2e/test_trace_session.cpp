// The trace of a session that ended without closing (a crash, a kill, a power cut) outlives the
// next start: the real windows, killed in a child process, then started again here.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

#include "Orvado_unit.h"
#include "gestion_peer.h"
#include "lmystringgrid_unit.h"
#include "ltrace_form.h"
#include "qt_wait.h"
#include "trace_capture.h"

namespace fs = std::filesystem;

namespace {

// What the killed session prints once its trace is on disk, and where it learns its folder.
const char* const kSaved = "trace saved, waiting to be killed";
const char* const kFolderVariable = "ORVADO_KILLED_SESSION_FOLDER";

// An invoice with a CIP whose check digit is wrong: with the order checks on, "Sauvegarder"
// warns about it, and the warning saves the trace.
const char* const kInvoice = "FA10001;h2;h3;h4;h5;3400930000001;Doliprane;2;9,99;2,10";

// The program's start: the main window, then the trace window.
struct TSession {
  TSession() {
    Main = std::make_unique<TOrvado_Form>();
    Trace = std::make_unique<TTrace_Form>();
    Main->show();
  }
  // "Charger Lignes", then "Sauvegarder", whose warning saves the trace.
  bool LoadAndSave() {
    QTest::mouseClick(Main->RecupLignes_Button, Qt::LeftButton);
    if (!WaitUntil([&] { return Main->MyTeletrans_StringGrid->GetRowCount() == 3; })) return false;
    QTest::mouseClick(Main->SauvegarderCommande_Button, Qt::LeftButton);
    return fs::exists("trace.txt");
  }
  std::unique_ptr<TOrvado_Form> Main;
  std::unique_ptr<TTrace_Form> Trace;
};

class TraceSession : public ::testing::Test {
 protected:
  void SetUp() override { CaptureDialogs(Dialogs); }
  void TearDown() override { ReleaseDialogs(); }
  std::vector<std::string> Dialogs;
};

TEST_F(TraceSession, KilledSessionsTraceOutlivesTheNextStartsFirstWarning) {
  TTempWorkDir dir;
  fs::create_directories("Data/Commande");
  TGestionServer gestion;
  gestion.List = "FA10001";
  gestion.Pieces["FA10001"] = kInvoice;
  WriteGestionSettings(gestion.Port(), "[Affichage]\r\nControleLignes=1\r\n");

  QProcess killed;
  // Started where this program was, then told its folder: under wine the offscreen screen's file
  // is named from the root without a drive letter, found only from the drive the tests start on.
  killed.setWorkingDirectory(QCoreApplication::applicationDirPath());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kFolderVariable, QString::fromStdString(dir.Path().string()));
  killed.setProcessEnvironment(env);
  killed.setProcessChannelMode(QProcess::MergedChannels);
  killed.start(QCoreApplication::applicationFilePath(),
               {"--gtest_also_run_disabled_tests",
                "--gtest_filter=TraceSession.DISABLED_SessionThatWillBeKilled"});
  std::string out;
  const bool saved = WaitUntil(
      [&] {
        out += killed.readAll().toStdString();
        return out.find(kSaved) != std::string::npos || killed.state() == QProcess::NotRunning;
      },
      60000);
  ASSERT_TRUE(saved && out.find(kSaved) != std::string::npos)
      << killed.errorString().toStdString() << ", exit code " << killed.exitCode() << "\n"
      << out;
  // What the session had saved when it died: the load's lines and the save's warning.
  const std::string left = ReadFileBytes("trace.txt");
  ASSERT_NE(left.find("\r\n---Warning---\r\nOrvado_checks:Sauvegarder :"), std::string::npos)
      << left;
  ASSERT_NE(left.find("FA10001"), std::string::npos) << left;
  killed.kill();
  ASSERT_TRUE(killed.waitForFinished(30000));
  EXPECT_EQ(killed.exitStatus(), QProcess::CrashExit) << "not killed: " << out;
  EXPECT_EQ(ReadFileBytes("trace.txt"), left);

  // Started again in the same folder: the killed session's lines are kept first.
  const std::time_t before = std::time(nullptr);
  TSession again;
  const std::time_t after = std::time(nullptr);
  EXPECT_TRUE(ReadFileBytes(TraceArchiveName(1)) == left);
  const std::vector<std::string> start = again.Trace->AllLines();
  ASSERT_EQ(start.size(), 2u);
  EXPECT_EQ(start[0], "Trace_Memo");
  EXPECT_TRUE(IsSessionNotice(start[1], before, after, true)) << start[1];

  // Its first warning writes its own trace, and the killed session's is still on disk.
  ASSERT_TRUE(again.LoadAndSave());
  const std::vector<std::string> lines = again.Trace->AllLines();
  std::string window;
  for (const std::string& line : lines) window += line + "\r\n";
  EXPECT_EQ(ReadFileBytes("trace.txt"), window);
  EXPECT_EQ(lines[1], start[1]);
  EXPECT_EQ(lines.back().rfind("Orvado_checks:Sauvegarder :", 0), 0u) << lines.back();
  EXPECT_TRUE(ReadFileBytes(TraceArchiveName(1)) == left);
  EXPECT_FALSE(fs::exists(TraceArchiveName(2)));
  EXPECT_TRUE(Dialogs.empty());
}

// The session the test above kills, run by it in a child process: a load and a save, whose
// warning puts the trace on disk, then nothing until the kill.
TEST_F(TraceSession, DISABLED_SessionThatWillBeKilled) {
  ASSERT_TRUE(QDir::setCurrent(qEnvironmentVariable(kFolderVariable)));
  TSession session;
  ASSERT_TRUE(session.LoadAndSave());
  std::printf("%s\n", kSaved);
  std::fflush(stdout);
  WaitUntil([] { return false; }, 60000);
  FAIL() << "not killed";
}

}  // namespace
