// The main window from the keyboard alone: where the keyboard starts, Tab and Shift+Tab, Space,
// Return and the keypad's Enter on a button, Ctrl+S and the buttons' mnemonics. Keys go to the
// widget that has the keyboard, in the active window, as a user's keys do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <functional>

#include "Orvado_unit.h"
#include "gestion_peer.h"
#include "lmystringgrid_unit.h"
#include "lstringgrid.h"
#include "qt_wait.h"
#include "trace_capture.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

class Keyboard : public ::testing::Test {
 public:  // the case tables' checks read the fixture
  void SetUp() override {
    fs::create_directories("Data/Commande");
    SetUnsavedQuestion([this](QWidget*) {
      ++Asked;
      return uaCancel;
    });
    SetUnmarkQuestion([this](QWidget*, const Lines&) {
      ++Asked;
      return false;
    });
  }
  void TearDown() override {
    Form.reset();
    SetUnsavedQuestion(nullptr);
    SetUnmarkQuestion(nullptr);
  }

  // The window as it opens, active: the keyboard wherever it starts.
  void Start() {
    WriteGestionSettings(Gestion.Port());
    Form = std::make_unique<TOrvado_Form>();
    Form->show();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  }
  // "Charger Lignes" with one invoice of two lines.
  void Load() {
    Gestion.List = "FA10001";
    Gestion.Pieces["FA10001"] =
        "FA10001;h2;h3;h4;h5;3400930000011;DOLIPRANE 1000 MG;2;9,99;2,10;"
        "3400930000022;ZOLPIDEM 10 MG;1;9,99;2,10";
    QTest::mouseClick(Form->RecupLignes_Button, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Grid().GetRowCount() == 4; }));
    Grid().GetGrid()->setFocus();
  }
  TMyStringGrid& Grid() { return *Form->MyTeletrans_StringGrid; }
  QWidget* Focused() { return QApplication::focusWidget(); }
  std::string FocusedName() { return Focused() ? Focused()->objectName().toStdString() : "none"; }
  void Press(Qt::Key AKey, Qt::KeyboardModifiers AMods = Qt::NoModifier) {
    ASSERT_NE(Focused(), nullptr);
    QTest::keyClick(Focused(), AKey, AMods);
  }
  std::string Order() { return ReadFileBytes("Data/Commande/Commandes.txt"); }

  TTempWorkDir Dir;
  TTraceCapture Trace;
  TGestionServer Gestion;
  std::unique_ptr<TOrvado_Form> Form;
  int Asked = 0;
};

// At start the keyboard is in the grid, where Space acts on nothing: no button is pressed, no
// request leaves, no cell is typed into. On a cell that holds text, Space leaves it alone as
// well; in an open editor it types a space.
TEST_F(Keyboard, SpaceAtStartActsOnNothing) {
  Start();
  EXPECT_EQ(FocusedName(), "Teletrans_StringGrid");
  Press(Qt::Key_Space);
  QTest::qWait(300);  // time for a request to reach the Gestion
  EXPECT_TRUE(Gestion.Requests.empty());
  EXPECT_FALSE(Form->Teletrans_StringGrid->EditorMode());
  EXPECT_EQ(Grid().GetRows(1), (Lines{"1", "", "", "", ""}));
  EXPECT_FALSE(Form->HasUnsavedChanges());
  EXPECT_FALSE(fs::exists("Data/Commande/Commandes.txt"));
  EXPECT_EQ(Asked, 0);

  ASSERT_NO_FATAL_FAILURE(Load());
  const int32_t designation = Grid().GetColIndex("Designation");
  Grid().SetRow(1);
  Form->Teletrans_StringGrid->SetCol(designation);
  Press(Qt::Key_Space);
  EXPECT_FALSE(Form->Teletrans_StringGrid->EditorMode());
  EXPECT_EQ(Grid().GetCell(designation, 1), "DOLIPRANE 1000 MG");
  EXPECT_FALSE(Form->HasUnsavedChanges());
  Press(Qt::Key_F2);
  ASSERT_TRUE(Form->Teletrans_StringGrid->EditorMode());
  QTest::keyClicks(Focused(), " X");
  Press(Qt::Key_Return);
  EXPECT_EQ(Grid().GetCell(designation, 1), "DOLIPRANE 1000 MG X");
}

// Tab and Shift+Tab go round as the screen reads: the buttons from left to right, then the grid
// (and the find bar under it, while it is open). The red cross is never on the way: Ctrl+Suppr
// is its key.
TEST_F(Keyboard, TabAndShiftTabFollowTheScreen) {
  Start();
  EXPECT_EQ(Form->SpeedButton1->focusPolicy(), Qt::NoFocus);
  const Lines round = {"RecupLignes_Button", "SauvegarderCommande_Button", "Button2", "Button1",
                       "Teletrans_StringGrid"};
  for (const std::string& next : round) {
    Press(Qt::Key_Tab);
    EXPECT_EQ(FocusedName(), next);
  }
  for (auto it = round.rbegin() + 1; it != round.rend(); ++it) {
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(FocusedName(), *it);
  }
  Press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(FocusedName(), "Teletrans_StringGrid") << "round again";
  // The find bar, while it is open, comes after the grid it sits under.
  Press(Qt::Key_F, Qt::ControlModifier);
  Form->Teletrans_StringGrid->setFocus();
  Press(Qt::Key_Tab);
  EXPECT_EQ(FocusedName(), "Recherche_Edit");
  Press(Qt::Key_Tab);
  ASSERT_NE(Focused(), nullptr);
  EXPECT_EQ(Focused()->accessibleName(), "Fermer la recherche");
  Press(Qt::Key_Tab);
  EXPECT_EQ(FocusedName(), "RecupLignes_Button");
}

// Return and the keypad's Enter press the button that has the keyboard, each button its own
// command.
TEST_F(Keyboard, ReturnAndEnterPressTheFocusedButton) {
  struct C {
    const char* Name;
    std::function<QPushButton*(TOrvado_Form&)> Button;
    std::function<bool(Keyboard&)> Done;  // the button's command ran
  };
  const std::vector<C> cases = {
      {"Charger Lignes", [](TOrvado_Form& F) { return F.RecupLignes_Button; },
       [](Keyboard& T) {
         return !T.Gestion.Requests.empty() &&
                T.Gestion.Requests.back() == "LISTEPIECESATELETRANSMETTRE|";
       }},
      {"Sauvegarder", [](TOrvado_Form& F) { return F.SauvegarderCommande_Button; },
       [](Keyboard& T) { return T.Order().empty() && fs::exists("Data/Commande/Commandes.txt"); }},
      {"Démarquer", [](TOrvado_Form& F) { return F.Button2; },
       [](Keyboard& T) {
         return !T.Gestion.Requests.empty() &&
                T.Gestion.Requests.back() == "VIDERLISTEPIECESATELETRANSMETTRE|";
       }},
      // No driver in the folder: the command says it cannot start it.
      {"Pilote Ravelin", [](TOrvado_Form& F) { return F.Button1; },
       [](Keyboard& T) { return !T.Trace.FDialogs.empty(); }},
  };
  Start();
  for (const C& c : cases) {
    for (const auto& [key, mods] :
         {std::pair{Qt::Key_Return, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
      SCOPED_TRACE(std::string(c.Name) + (key == Qt::Key_Enter ? ", keypad Enter" : ", Return"));
      Gestion.List.clear();
      Gestion.Requests.clear();
      Trace.Clear();
      WriteFileBytes("Data/Commande/Commandes.txt", "ancienne\r\n");
      c.Button(*Form)->setFocus(Qt::TabFocusReason);
      ASSERT_EQ(Focused(), c.Button(*Form));
      Press(key, mods);
      EXPECT_TRUE(WaitUntil([&] { return c.Done(*this); }, 3000));
      EXPECT_EQ(Asked, 0);
    }
  }
}

// Ctrl+S saves from anywhere in the window, an open editor's text included; the buttons'
// mnemonics (Alt and the caption's first letter) press them from the grid too.
TEST_F(Keyboard, CtrlSAndTheMnemonicsPressTheButtons) {
  Start();
  ASSERT_NO_FATAL_FAILURE(Load());
  const int32_t qte = Grid().GetColIndex("Qté");
  Grid().SetRow(1);
  Form->Teletrans_StringGrid->SetCol(qte);
  QTest::keyClicks(Focused(), "5");
  ASSERT_TRUE(Form->Teletrans_StringGrid->EditorMode());
  Press(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(Order(), "3400930000011 5\r\n3400930000022 1\r\n");
  EXPECT_FALSE(Form->HasUnsavedChanges());
  EXPECT_EQ(FocusedName(), "Teletrans_StringGrid");

  QTest::keyClicks(Focused(), "7");
  Press(Qt::Key_Return);
  ASSERT_TRUE(Form->HasUnsavedChanges());
  // A mnemonic presses its button as a click does, once the button has shown itself pressed.
  Press(Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(WaitUntil([&] { return Order() == "3400930000011 7\r\n3400930000022 1\r\n"; }))
      << Order();
  EXPECT_FALSE(Form->HasUnsavedChanges());
  EXPECT_EQ(FocusedName(), "Teletrans_StringGrid") << "the keyboard stays where it was";

  Gestion.Requests.clear();
  Press(Qt::Key_D, Qt::AltModifier);
  EXPECT_TRUE(WaitUntil([&] {
    return !Gestion.Requests.empty() &&
           Gestion.Requests.back() == "VIDERLISTEPIECESATELETRANSMETTRE|";
  }));
  Gestion.Requests.clear();
  Press(Qt::Key_C, Qt::AltModifier);
  EXPECT_TRUE(WaitUntil([&] { return Grid().GetRowCount() == 4 && Gestion.Requests.size() == 2; }));
  EXPECT_EQ(Grid().GetCell(qte, 1), "2") << "loaded again";
  // What is typed next goes to the grid, not to "Charger Lignes".
  EXPECT_EQ(FocusedName(), "Teletrans_StringGrid");
  QTest::keyClicks(Focused(), "4");
  Press(Qt::Key_Return);
  EXPECT_EQ(Grid().GetCell(qte, 1), "4");
  EXPECT_EQ(Gestion.Requests.size(), 2u) << "no second load";
  EXPECT_EQ(Asked, 0);
}

}  // namespace
