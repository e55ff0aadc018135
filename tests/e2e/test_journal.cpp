// Nothing typed is lost to a kill: a copy of the program killed in the middle of its work leaves
// its journal, and the next start in the same folder gives that work back, unsaved, once Return
// answers its question.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <filesystem>

#include "Orvado_journal.h"
#include "Orvado_unit.h"
#include "gestion_peer.h"
#include "grid_client.h"
#include "lmystringgrid_unit.h"
#include "lstringgrid.h"
#include "qt_wait.h"
#include "trace_capture.h"
#include "window_rows.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

std::string Line(const std::string& ACip, const std::string& ADesignation,
                 const std::string& AQte) {
  return ACip + ";" + ADesignation + ";" + AQte + ";12,50;5,5";
}

// What the child prints once its work is on the screen (a line of its own; Windows ends it with CR
// LF).
constexpr const char* kReady = "=== saisie faite ===";

// What the killed copy had on its screen when it was killed.
const Lines Typed = {"FA10001|3400930000011|DOLIPRANE|7", "FA10001|3400930000033|SPASFON|34",
                     "DE2001|3400930000044|ZOLPIDÉM|1", "|||"};

// Run by the test below as a program of its own, in the test's folder: it loads two pieces from
// its own Gestion, changes two cells, deletes a row, leaves a digit in an open editor, says so,
// and waits to be killed.
TEST(Journal, DISABLED_ChildLoadsTypesAndWaits) {
  if (qgetenv("ORVADO_JOURNAL_CHILD") != "1") GTEST_SKIP() << "run by KilledWorkIsTakenBack";
  SetStdoutMirror(false);
  SetErrorDialog([](const std::string& AText) { std::printf("dialog: %s\n", AText.c_str()); });
  TGestionServer gestion;
  gestion.List = "FA10001;DE2001";
  gestion.Pieces["FA10001"] = "FA10001;h;h;h;h;" + Line("3400930000011", "DOLIPRANE", "2") + ";" +
                              Line("3400930000022", "EFFERALGAN", "1") + ";" +
                              Line("3400930000033", "SPASFON", "3");
  gestion.Pieces["DE2001"] = "DE2001;h;h;h;h;" + Line("3400930000044", "ZOLPIDÉM", "1");
  WriteGestionSettings(gestion.Port());
  TOrvado_Form form;
  form.show();
  TMyStringGrid& grid = *form.MyTeletrans_StringGrid;
  TStringGrid* control = form.Teletrans_StringGrid;
  QTest::mouseClick(form.RecupLignes_Button, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return grid.GetRowCount() == 6; }, 10000));
  const int32_t qte = grid.GetColIndex("Qté");
  // Sorted by the time the replies came: the invoice first, then the quote.
  if (grid.GetCellFromColName("Piece", 1) != "FA10001") GTEST_SKIP() << "replies out of order";
  control->setFocus();
  ClickCell(control, qte, 1);
  QTest::keyClicks(control, "7");
  QTest::keyClick(control->InplaceEditor(), Qt::Key_Return);
  ClickCell(control, qte, 3);
  QTest::keyClicks(control, "3");
  QTest::keyClick(control->InplaceEditor(), Qt::Key_Return);
  grid.SetRow(2);
  QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
  ClickCell(control, qte, 2);
  QTest::keyClicks(control, "3");
  QTest::keyClicks(control->InplaceEditor(), "4");
  ASSERT_TRUE(control->EditorMode());
  std::printf("%s\n", kReady);
  std::fflush(stdout);
  WaitUntil([] { return false; }, 60000);
}

// Killed after its edits, the next start asks, Return takes the work back as it was (rows,
// order, texts, the deletion, the open editor's digit), unsaved; a save then writes it, and the
// start after that asks nothing.
TEST(Journal, KilledWorkIsTakenBackWithReturnAndSaved) {
  TTempWorkDir dir;
  fs::create_directories("Data/Commande");
  QProcess child;
  child.setWorkingDirectory(QString::fromStdString(dir.Path().string()));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ORVADO_JOURNAL_CHILD", "1");
  // Its own offscreen screen: the test's names its file without a drive letter (see the test
  // main), which the child, started in a folder on another drive under wine, would not find.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QT_FORCE_STDERR_LOGGING", "1");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests",
               "--gtest_filter=Journal.DISABLED_ChildLoadsTypesAndWaits"});
  std::string out;
  WaitUntil(
      [&] {
        out += child.readAllStandardOutput().toStdString();
        return out.find(kReady) != std::string::npos || child.state() == QProcess::NotRunning;
      },
      60000);
  if (out.find(kReady) == std::string::npos) child.kill();
  ASSERT_NE(out.find(kReady), std::string::npos)
      << out << child.errorString().toStdString() << " exit " << child.exitCode();
  // Within a second of the last change, the journal has it on the disk.
  QTest::qWait(1200);
  child.kill();
  ASSERT_TRUE(child.waitForFinished(10000));

  TTraceCapture trace;
  int asked = 0;
  SetRecoveryQuestion([&](QWidget* AParent, const TJournalContent& AWork) {
    ++asked;
    const std::unique_ptr<QMessageBox> box = MakeRecoveryQuestionBox(AParent, AWork);
    EXPECT_NE(box->text().toStdString().find("3 lignes"), std::string::npos)
        << box->text().toStdString();
    box->show();
    QTest::keyClick(box.get(), Qt::Key_Return);
    return RecoveryAnswerOf(*box);
  });
  {
    TOrvado_Form form;
    form.show();
    ASSERT_TRUE(WaitUntil([&] { return asked == 1; }));
    EXPECT_EQ(DataRows(*form.MyTeletrans_StringGrid), Typed);
    EXPECT_TRUE(form.HasUnsavedChanges());
    EXPECT_EQ(form.Session->Load().Added, (std::set<std::string>{"FA10001", "DE2001"}));
    QTest::mouseClick(form.SauvegarderCommande_Button, Qt::LeftButton);
    EXPECT_EQ(ReadFileBytes("Data/Commande/Commandes.txt"),
              "3400930000011 7\r\n3400930000033 34\r\n3400930000044 1\r\n");
    EXPECT_EQ(form.Session->SavedPieces(), (std::set<std::string>{"FA10001", "DE2001"}));
    form.Journal->Flush();
    EXPECT_TRUE(trace.FDialogs.empty());
  }
  EXPECT_FALSE(fs::exists(CONST_JOURNAL_FILENAME));
  SetRecoveryQuestion([&](QWidget*, const TJournalContent&) { return ++asked, false; });
  {
    TOrvado_Form form;
    form.show();
    QTest::qWait(50);
    EXPECT_EQ(asked, 1) << "nothing to ask after a save";
  }
  SetRecoveryQuestion(nullptr);
}

// The other answer keeps the work aside, never deleted, and starts empty; a cut journal gives
// back what is whole, with one warning and no dialog.
TEST(Journal, SetAsideOrCutShort) {
  TTempWorkDir dir;
  fs::create_directories("Data/Commande");
  WriteGestionSettings(FreePort());
  const std::string journal =
      "ORVADO-SAISIE 1\t2027-01-03T09:15:00\r\nP\tFA10001\r\nR\t1\tFA10001\t3400930000011\ta\t2\r\n"
      "R\t2\tFA10001\t3400930000022\tb\t5\r\nR\t3\t\t\t\t\r\nR\t2\tFA10001\t34009";
  WriteFileBytes(CONST_JOURNAL_FILENAME, journal);
  TTraceCapture trace;
  SetRecoveryQuestion([](QWidget*, const TJournalContent& AWork) {
    EXPECT_FALSE(AWork.Whole);
    // Read for a while: the new session writes nothing over the journal meanwhile.
    QTest::qWait(2 * CONST_JOURNAL_DELAY_MS);
    return false;
  });
  {
    TOrvado_Form form;
    form.show();
    ASSERT_TRUE(WaitUntil([] { return !fs::exists(CONST_JOURNAL_FILENAME); }));
    EXPECT_EQ(DataRows(*form.MyTeletrans_StringGrid), Lines{"|||"});
    EXPECT_FALSE(form.HasUnsavedChanges());
  }
  EXPECT_EQ(ReadFileBytes("Data/Saisie-20270103-091500.journal"), journal);
  EXPECT_TRUE(trace.Contains(
      "Orvado_unit: commande non sauvegardee de la session precedente mise de cote : "
      "./Data/Saisie-20270103-091500.journal ; 2 ligne(s)"));

  fs::rename("Data/Saisie-20270103-091500.journal", CONST_JOURNAL_FILENAME);
  SetRecoveryQuestion([](QWidget*, const TJournalContent&) { return true; });
  {
    TOrvado_Form form;
    form.show();
    ASSERT_TRUE(WaitUntil([&] { return form.HasUnsavedChanges(); }));
    EXPECT_EQ(DataRows(*form.MyTeletrans_StringGrid),
              (Lines{"FA10001|3400930000011|a|2", "FA10001|3400930000022|b|5", "|||"}));
    EXPECT_TRUE(trace.Contains(
        "Orvado_unit: commande non sauvegardee de la session precedente reprise : 2 ligne(s) ; "
        "journal coupe, la fin de la saisie est perdue"));
    form.Journal->Flush();
  }
  EXPECT_TRUE(trace.FDialogs.empty());
  SetRecoveryQuestion(nullptr);
}

}  // namespace
