// "Commandes sauvegardées": a saved order taken back into the grid from the real window, by the
// keyboard (Ctrl+H) and by the mouse (the grid's context menu), then saved as usual.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QUndoStack>
#include <filesystem>
#include <set>

#include "Orvado_historique.h"
#include "Orvado_journal.h"
#include "Orvado_saved_orders.h"
#include "Orvado_status.h"
#include "Orvado_unit.h"
#include "gestion_peer.h"
#include "lmystringgrid_unit.h"
#include "lstringgrid.h"
#include "qt_wait.h"
#include "trace_capture.h"
#include "window_rows.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Builds one order line with its own leading semicolon, so that it can be appended to a piece's
// header or to another line. The arguments fill the CIP, designation and quantity fields, and the
// last two fields are fixed, as in ";3400930000044;SPASFON;3;9,99;2,10".
std::string Line(const std::string& ACip, const std::string& ADesignation,
                 const std::string& AQte) {
  return ";" + ACip + ";" + ADesignation + ";" + AQte + ";9,99;2,10";
}

// Runs the real main window against a Gestion server held in the fixture, inside a temporary
// folder. Both questions the window can ask are answered here and recorded, so a test can check
// whether one was asked as well as what followed.
class SavedOrders : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("Data/Commande");
    // Answers Cancel and counts the call, so a question nobody expected shows up in Asked.
    SetUnsavedQuestion([this](QWidget*) {
      ++Asked;
      return uaCancel;
    });
    // Keeps the pieces offered for unmarking and declines, so a test reads the list without going
    // any further.
    SetUnmarkQuestion([this](QWidget*, const Lines& APieces) {
      UnmarkAsked.push_back(APieces);
      return false;
    });
    Gestion.Pieces["FA10001"] = "FA10001;h2;h3;h4;h5" +
                                Line("3400930000011", "DOLIPRANE 1000", "2") +
                                Line("3400930000022", "ZOLPIDÉM 10 MG", "1");
    Gestion.Pieces["DE2001"] = "DE2001;h2;h3;h4;h5" + Line("3400930000033", "SÉRUM PHYSIO", "10");
    Gestion.Pieces["FA10003"] = "FA10003;h2;h3;h4;h5" + Line("3400930000044", "SPASFON", "3");
  }
  void TearDown() override {
    // The form goes first, while its handlers are still set and while Now, which its clock reads
    // through this fixture, still exists.
    Form.reset();
    SetUnsavedQuestion(nullptr);
    SetUnmarkQuestion(nullptr);
  }

  // The settings must be on disk before the form is built. BarreEtat=1 gives the form the status
  // line whose text the tests read, and the history clock is replaced so that the time of each
  // save is known exactly.
  void Start() {
    WriteGestionSettings(Gestion.Port(), "[Affichage]\r\nBarreEtat=1\r\n");
    Form = std::make_unique<TOrvado_Form>();
    Form->Session->HistoryClock = [this] { return Now; };
    Form->show();
    Activate(Form.get());
  }
  static void Activate(QWidget* AWindow) {
    AWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(AWindow));
  }
  // ALines is the number of order lines expected; the grid adds a title row and an empty last row,
  // so 3 lines make 5 rows. The wait proves a load only if the row count was different before. A
  // failed assertion leaves just this helper, hence the ASSERT_NO_FATAL_FAILURE around its calls.
  void Load(const std::string& AList, int32_t ALines) {
    Gestion.List = AList;
    QTest::mouseClick(Form->RecupLignes_Button, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Grid().GetRowCount() == ALines + 2; })) << AList;
    Control()->setFocus();
  }
  TMyStringGrid& Grid() { return *Form->MyTeletrans_StringGrid; }
  TStringGrid* Control() { return Form->Teletrans_StringGrid; }
  Lines Rows() { return DataRows(Grid()); }
  // Keys to whatever has the keyboard, as the user types them.
  void Press(Qt::Key AKey, Qt::KeyboardModifiers AMods = Qt::NoModifier) {
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, AKey, AMods);
  }
  // ARow counts the title row as 0, so the first order line is row 1. The column is found by its
  // title.
  void TypeQte(int32_t ARow, const char* AText) {
    Grid().SetRow(ARow);
    Control()->SetCol(Grid().GetColIndex("Qté"));
    Control()->setFocus();
    QTest::keyClicks(Control(), AText);
    // Return goes to whichever widget has the keyboard by then, since typing can open an editor
    // over the cell. The check below makes sure the edit has ended before the test reads the grid.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_FALSE(Control()->EditorMode());
  }
  // The window once it has the keyboard.
  TSavedOrdersWindow* Opened() {
    TSavedOrdersWindow* w = nullptr;
    // Being visible is not enough: the keys that follow go to the application's focus widget, so
    // the window must be the active one. A function returning a value can't use ASSERT, so callers
    // check the pointer themselves.
    EXPECT_TRUE(WaitUntil([&] {
      w = Form->SavedOrdersWindow();
      return w != nullptr && w->isVisible() && QApplication::activeWindow() == w;
    }));
    return w;
  }
  bool Closed() {
    return WaitUntil([&] { return Form->SavedOrdersWindow() == nullptr; });
  }
  // Read as raw bytes, so the comparisons cover line ends and trailing spaces too.
  std::string Order() { return ReadFileBytes("Data/Commande/Commandes.txt"); }
  std::string Cell(QTableView* AView, int ARow, int ACol) {
    return AView->model()->index(ARow, ACol).data().toString().toStdString();
  }

  // Declared first, so it is set up before the other members and destroyed after them.
  TTempWorkDir Dir;
  TTraceCapture Trace;
  TGestionServer Gestion;
  // Built by Start and not with the fixture, because the settings need the server's port first.
  std::unique_ptr<TOrvado_Form> Form;
  // Read afresh at each call of the history clock; moving it forward dates the next save.
  QDateTime Now = QDateTime(QDate(2027, 1, 3), QTime(9, 15, 2));
  int Asked = 0;
  std::vector<Lines> UnmarkAsked;
};

// Ctrl+H, Down, Return: the older of two saves in place of the grid's unsaved lines, asking
// nothing; saved, it is that order byte for byte, and its pieces count as saved. Ctrl+Z gives
// the grid and its load back; the steps after and before it keep finding their rows.
TEST_F(SavedOrders, CtrlHDownReturnThenASaveGivesTheOlderOrderBackAndCtrlZUndoesIt) {
  Start();
  ASSERT_NO_FATAL_FAILURE(Load("FA10001;DE2001", 3));
  ASSERT_NO_FATAL_FAILURE(TypeQte(1, "5"));
  Press(Qt::Key_S, Qt::ControlModifier);
  // The order file holds only CIP and quantity. The pieces and designations expected back later
  // therefore can't come from this text.
  const std::string older = Order();
  ASSERT_EQ(older, "3400930000011 5\r\n3400930000022 1\r\n3400930000033 10\r\n");
  const Lines olderRows = Rows();

  // One hour later, so the second save is listed at 10:15:02 and the first at 09:15:02.
  Now = Now.addSecs(3600);
  Grid().SetRow(2);
  // Removes the ZOLPIDÉM line in row 2, leaving two lines that still come from two pieces.
  QTest::keyClick(Control(), Qt::Key_Delete, Qt::ControlModifier);
  Press(Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(Order(), "3400930000011 5\r\n3400930000033 10\r\n");

  // Another load, typed into and not saved: the work the restore takes the place of.
  ASSERT_NO_FATAL_FAILURE(Load("FA10003", 1));
  ASSERT_NO_FATAL_FAILURE(TypeQte(1, "9"));
  const Lines unsavedRows = Rows();
  ASSERT_EQ(unsavedRows, (Lines{"FA10003|3400930000044|SPASFON|9", "|||"}));

  Press(Qt::Key_H, Qt::ControlModifier);
  TSavedOrdersWindow* w = Opened();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Commandes sauvegardées"));
  EXPECT_TRUE(w->isModal());
  EXPECT_EQ(QApplication::focusWidget(), w->List) << "the keyboard in the list";
  ASSERT_EQ(w->List->model()->rowCount(), 2);
  EXPECT_EQ(w->List->currentIndex().row(), 0) << "the newest selected";
  EXPECT_EQ(Cell(w->List, 0, 0), "03/01/2027");
  EXPECT_EQ(Cell(w->List, 0, 1), "10:15:02");
  // Column 2 counts lines and column 3 counts pieces; both are 2 here, and the older save below
  // tells them apart with 3 lines from 2 pieces.
  EXPECT_EQ(Cell(w->List, 0, 2), "2");
  EXPECT_EQ(Cell(w->List, 0, 3), "2");
  EXPECT_EQ(w->Preview->model()->rowCount(), 2);

  Press(Qt::Key_Down);
  EXPECT_EQ(w->List->currentIndex().row(), 1);
  EXPECT_EQ(Cell(w->List, 1, 1), "09:15:02");
  EXPECT_EQ(Cell(w->List, 1, 2), "3");
  EXPECT_EQ(w->Summary->text().toStdString(),
            "Commande du 03/01/2027 à 09:15:02 : 3 lignes, 2 pièces");
  // The preview follows the selection, from the 2 lines of the newest save to the 3 of the older
  // one. Its columns are CIP, designation and quantity.
  ASSERT_EQ(w->Preview->model()->rowCount(), 3);
  EXPECT_EQ(Cell(w->Preview, 1, 0), "3400930000022");
  EXPECT_EQ(Cell(w->Preview, 1, 1), "ZOLPIDÉM 10 MG");
  EXPECT_EQ(Cell(w->Preview, 0, 2), "5");

  Press(Qt::Key_Return);
  ASSERT_TRUE(Closed());
  EXPECT_EQ(Rows(), olderRows) << "pieces and designations back too";
  EXPECT_EQ(Asked, 0) << "asking nothing";
  // The restored order counts as unsaved although it was saved once: the order file still holds
  // the later save of two lines.
  EXPECT_TRUE(Form->HasUnsavedChanges());
  EXPECT_EQ(Form->Status->Text(),
            "Modifications non sauvegardées — Commande sauvegardée le 03/01/2027 à 09:15:02 "
            "reprise : 3 lignes");
  // The restored pieces replace FA10003 in the load, so the next save is credited to the pieces it
  // really contains.
  EXPECT_EQ(Form->Session->Load().Added, (std::set<std::string>{"DE2001", "FA10001"}));
  // The journal follows: after a crash the restored order and its pieces come back.
  Form->Journal->Flush();
  const TJournalContent journal = TOrderJournal::Read();
  // Three lines and the empty last row. The title row is not counted, so Rows[1] is the second
  // order line.
  ASSERT_EQ(journal.Rows.size(), 4u);
  EXPECT_EQ(journal.Rows[1], (Lines{"FA10001", "3400930000022", "ZOLPIDÉM 10 MG", "1"}));
  EXPECT_EQ(journal.Pieces, (Lines{"DE2001", "FA10001"}));

  // Activation comes back through the event loop after the other window closes, so it is awaited
  // before the focus is checked.
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == Form.get(); }));
  EXPECT_EQ(QApplication::focusWidget(), Control()) << "the keyboard back in the grid";
  Press(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(Order(), older) << "byte for byte";
  EXPECT_FALSE(Form->HasUnsavedChanges());
  EXPECT_EQ(Form->Session->SavedPieces(), (std::set<std::string>{"DE2001", "FA10001"}));

  // The save in between does not cut the undo history: this step takes back the restore itself,
  // grid and load together.
  Press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Rows(), unsavedRows);
  EXPECT_EQ(Form->Session->Load().Added, std::set<std::string>{"FA10003"});
  EXPECT_TRUE(Form->HasUnsavedChanges());
  EXPECT_EQ(Form->Status->Text(),
            "Modifications non sauvegardées — Annulé : reprise de la commande sauvegardée le "
            "03/01/2027 à 09:15:02");
  Press(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(Rows(), olderRows);

  // An edit of the restored order, then both undone and redone: each step finds its row.
  ASSERT_NO_FATAL_FAILURE(TypeQte(3, "4"));
  // Grid row 3 is element 2 here, because the grid counts its title row and this list does not.
  Lines edited = olderRows;
  edited[2] = "DE2001|3400930000033|SÉRUM PHYSIO|4";
  ASSERT_EQ(Rows(), edited);
  // The first undo takes back the quantity 4, the second the restore. The third, below, reaches
  // the 9 typed before the restore and brings back 3.
  Press(Qt::Key_Z, Qt::ControlModifier);
  Press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Rows(), unsavedRows);
  Press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Rows(), (Lines{"FA10003|3400930000044|SPASFON|3", "|||"})) << "the typing before it";
  // Redoes the three steps in order: the 9, the restore, then the 4.
  for (int i = 0; i < 3; ++i) Press(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(Rows(), edited);
  EXPECT_TRUE(Trace.FDialogs.empty());
}

// With nothing saved the window says so and gives nothing back; a copy saved before pieces and
// designations were kept beside it comes back without them, by the mouse: its pieces are not
// known, so none counts as saved and "Démarquer" names every piece the Gestion lists.
TEST_F(SavedOrders, AnEmptyHistoryAndACopyWithoutItsDetailsByTheMouse) {
  Start();
  ASSERT_NO_FATAL_FAILURE(Load("FA10003", 1));
  const Lines loaded = Rows();
  Press(Qt::Key_H, Qt::ControlModifier);
  TSavedOrdersWindow* w = Opened();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->List->model()->rowCount(), 0);
  EXPECT_EQ(w->Summary->text().toStdString(),
            "Aucune commande sauvegardée dans " +
                QDir::toNativeSeparators("./Data/Historique").toStdString());
  EXPECT_FALSE(w->Resume->isEnabled());
  // Return has nothing to take back while the button is disabled. The grid is compared after both
  // keys, so neither may have changed it.
  Press(Qt::Key_Return);
  Press(Qt::Key_Escape);
  ASSERT_TRUE(Closed());
  EXPECT_EQ(Rows(), loaded);
  EXPECT_FALSE(Form->HasUnsavedChanges());
  EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == Form.get(); }));

  fs::create_directories("Data/Historique");
  // The second line has no quantity after its space; it must survive the restore and the next save
  // unchanged.
  const std::string copy = "3400930000011 2\r\n3400930000022 \r\n";
  // The date and time shown come from the file name: 20261230-174500 is listed as 30/12/2026 at
  // 17:45:00.
  WriteFileBytes("Data/Historique/Commandes-20261230-174500.txt", copy);
  // The grid's context menu, as a right click in the cells opens it.
  Activate(Form.get());
  const QPoint at = Control()->viewport()->rect().center();
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, Control()->viewport()->mapToGlobal(at));
  QApplication::sendEvent(Control()->viewport(), &menuEvent);
  ASSERT_TRUE(WaitUntil([&] { return Form->GridMenu->isVisible(); }));
  ASSERT_EQ(Form->GridMenu->actions().size(), 1);
  QAction* entry = Form->GridMenu->actions()[0];
  EXPECT_EQ(entry->text(), QString::fromUtf8("Commandes sauvegardées…"));
  EXPECT_EQ(entry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H)) << "shown beside it";
  QTest::mouseClick(Form->GridMenu, Qt::LeftButton, {},
                    Form->GridMenu->actionGeometry(entry).center());
  w = Opened();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->List->model()->rowCount(), 1);
  EXPECT_EQ(Cell(w->List, 0, 0), "30/12/2026");
  EXPECT_EQ(Cell(w->List, 0, 2), "2");
  // A dash and not 0, since the number of pieces is unknown.
  EXPECT_EQ(Cell(w->List, 0, 3), "—");
  EXPECT_EQ(w->Summary->text().toStdString(),
            "Commande du 30/12/2026 à 17:45:00 : 2 lignes (sauvegardée sans ses pièces ni ses "
            "désignations)");
  QTest::mouseClick(w->Resume, Qt::LeftButton);
  ASSERT_TRUE(Closed());
  // Each row reads piece, CIP, designation, quantity; the copy supplies only the second and the
  // last.
  EXPECT_EQ(Rows(), (Lines{"|3400930000011||2", "|3400930000022||", "|||"}));
  EXPECT_TRUE(Form->Session->Load().Added.empty());

  QTest::mouseClick(Form->SauvegarderCommande_Button, Qt::LeftButton);
  // Saving gives the same bytes back, including the space before the missing quantity.
  EXPECT_EQ(Order(), copy);
  // The Gestion still lists FA10003, and the load no longer names any piece, so that piece is
  // offered for unmarking.
  QTest::mouseClick(Form->Button2, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !UnmarkAsked.empty(); }));
  EXPECT_EQ(UnmarkAsked[0], Lines{"FA10003"}) << "the loaded piece is not in the saved order";
  EXPECT_TRUE(Trace.FDialogs.empty());
}

}  // namespace
