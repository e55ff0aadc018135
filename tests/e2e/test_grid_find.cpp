// Finding a line in the main window's grid (Ctrl+F, F3, Shift+F3), against a Gestion endpoint on
// loopback: the current cell moves, nothing of the order changes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>
#include <filesystem>
#include <functional>

#include "Orvado_find.h"
#include "Orvado_journal.h"
#include "Orvado_unit.h"
#include "gestion_peer.h"
#include "lmystringgrid_unit.h"
#include "lstringgrid.h"
#include "qt_wait.h"
#include "trace_capture.h"

namespace fs = std::filesystem;

namespace {

std::string Line(const std::string& ACip, const std::string& ADesignation,
                 const std::string& AQte) {
  return ";" + ACip + ";" + ADesignation + ";" + AQte + ";12,50;5,5";
}

TEST(FoldForFind, CaseAndAccentsAside) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"ZOLPIDÉM", "zolpidem"},
      {"Sérum PHYSIOLOGIQUE", "serum physiologique"},
      {"ÇA ÊTRE à côté", "ca etre a cote"},
      {"Œstrogel Cœur", "oestrogel coeur"},
      {"Straße", "strasse"},
      {"\uFB01lm", "film"},  // a ligature
      {"3400930000011", "3400930000011"},
      {"", ""},
  };
  for (const auto& [text, folded] : cases) {
    EXPECT_EQ(FoldForFind(QString::fromUtf8(text)).toStdString(), folded) << text;
  }
}

class GridFind : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("Data/Commande");
    CaptureDialogs(Dialogs);
  }
  void TearDown() override {
    Form.reset();
    ReleaseDialogs();
  }

  // The window with the lines of one invoice loaded and saved, the keyboard in the grid.
  void LoadAndSave(const std::string& ARecordLines, size_t ALines,
                   const std::string& AAffichage = "") {
    Peer.List = "FA10001";
    Peer.Pieces["FA10001"] = "FA10001;h2;h3;h4;h5" + ARecordLines;
    WriteGestionSettings(Peer.Port(), AAffichage);
    Form = std::make_unique<TOrvado_Form>();
    Form->show();
    QTest::mouseClick(Form->RecupLignes_Button, Qt::LeftButton);
    ASSERT_TRUE(
        WaitUntil([&] { return Grid().GetRowCount() == static_cast<int32_t>(ALines) + 2; }));
    QTest::mouseClick(Form->SauvegarderCommande_Button, Qt::LeftButton);
    ASSERT_FALSE(Form->HasUnsavedChanges());
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Control()->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return Control()->hasFocus(); }));
    Grid().SetRow(1);
    Control()->SetCol(1);
  }
  TMyStringGrid& Grid() { return *Form->MyTeletrans_StringGrid; }
  TStringGrid* Control() { return Form->Teletrans_StringGrid; }
  QLineEdit* Field() { return Form->Find->Field(); }
  QWidget* Focused() {
    QWidget* w = QApplication::focusWidget();
    return w != nullptr ? w : Form.get();
  }
  // A key as the user presses it, to whatever has the keyboard.
  void Press(Qt::Key AKey, Qt::KeyboardModifiers AMods = Qt::NoModifier) {
    QTest::keyClick(Focused(), AKey, AMods);
  }
  std::pair<int32_t, int32_t> Current() { return {Control()->Col(), Control()->Row()}; }

  TTempWorkDir Dir;
  TGestionServer Peer;
  std::vector<std::string> Dialogs;
  std::unique_ptr<TOrvado_Form> Form;
};

// Among many lines, a part of a designation typed in another case and without its accent finds
// it, out of view below; Escape gives the keyboard back to the grid with the found row current.
// Nothing of the order changed: not a text, not the unsaved flag, not the history, no journal.
TEST_F(GridFind, APartOfADesignationInAnotherCaseWithoutItsAccentThenEscape) {
  std::string lines;
  for (int i = 1; i <= 60; ++i) {
    const std::string cip = "34009300" + std::to_string(10000 + i);
    lines += Line(cip, i == 47 ? "ZOLPIDÉM BIOGARAN 10MG CPR" : "PRODUIT " + std::to_string(i),
                  std::to_string(i % 9 + 1));
  }
  ASSERT_NO_FATAL_FAILURE(LoadAndSave(lines, 60, "[Affichage]\r\nBarreEtat=1\r\n"));
  const QRect gridBefore = Control()->geometry();
  const int32_t designation = Grid().GetColIndex("Designation");
  ASSERT_TRUE(Control()->CellRect(designation, 47).Height() == 0) << "out of view at first";

  Press(Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(Form->Find->IsOpen());
  EXPECT_EQ(QApplication::focusWidget(), Field());
  EXPECT_EQ(Field()->accessibleName(), "Rechercher dans la commande");
  // The bar takes its room from the grid: under it, above the status line, as wide.
  const QRect bar = Form->Find->geometry(), grid = Control()->geometry();
  const QRect line = Form->findChild<QLabel*>("BarreEtat_Label")->geometry();
  EXPECT_GT(bar.top(), grid.bottom());
  EXPECT_LT(bar.bottom(), line.top());
  EXPECT_EQ(bar.left(), grid.left());
  EXPECT_EQ(bar.width(), grid.width());
  EXPECT_EQ(grid.top(), gridBefore.top());
  EXPECT_GE(bar.height(), Field()->sizeHint().height());

  QTest::keyClicks(Field(), "zolpidem");
  EXPECT_EQ(Current(), std::pair(designation, 47));
  EXPECT_EQ(Form->Find->Result(), "");
  EXPECT_GT(Control()->CellRect(designation, 47).Height(), 0) << "brought into view";
  Press(Qt::Key_Escape);
  EXPECT_FALSE(Form->Find->IsOpen());
  EXPECT_FALSE(Form->Find->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), Control());
  EXPECT_EQ(Control()->geometry(), gridBefore);
  EXPECT_EQ(Current(), std::pair(designation, 47));
  EXPECT_GT(Control()->CellRect(designation, 47).Height(), 0);
  // The keyboard is the grid's again: Down goes on from the found row.
  Press(Qt::Key_Down);
  EXPECT_EQ(Current(), std::pair(designation, 48));

  EXPECT_FALSE(Form->HasUnsavedChanges());
  EXPECT_EQ(Form->GridHistory()->count(), 0);
  Form->Journal->Flush();
  EXPECT_FALSE(fs::exists(CONST_JOURNAL_FILENAME));
  EXPECT_EQ(Grid().GetCell(designation, 47), "ZOLPIDÉM BIOGARAN 10MG CPR");
  EXPECT_TRUE(Dialogs.empty());
}

// Return and F3 go to the next cell holding the text, Shift+Return and Shift+F3 to the previous
// one, along the rows and round from the last cell to the first; F3 works with the bar closed.
// A text nowhere in the grid leaves the current cell and says "introuvable".
TEST_F(GridFind, NextPreviousRoundTheEndAndIntrouvable) {
  ASSERT_NO_FATAL_FAILURE(LoadAndSave(Line("3400930000011", "DOLIPRANE 1000MG", "2") +
                                          Line("3400930000022", "Paracétamol Arrow", "1") +
                                          Line("3400930000033", "ZOLPIDEM", "12") +
                                          Line("3400930000044", "Doliprane 500", "3"),
                                      4));
  const int32_t piece = 1, designation = 3, qte = 4;
  struct C {
    const char* Name;
    std::function<void()> Keys;
    std::pair<int32_t, int32_t> Cell;
    std::string Result;
  };
  // Over the field's text, as a new search is typed; accents too (QTest's own key clicks are
  // ASCII only).
  auto type = [this](const char* AText) {
    return [this, AText] {
      Field()->selectAll();
      for (const QChar ch : QString::fromUtf8(AText)) {
        QTest::sendKeyEvent(QTest::Click, Field(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
      }
    };
  };
  auto press = [this](Qt::Key AKey, Qt::KeyboardModifiers AMods = Qt::NoModifier) {
    return [this, AKey, AMods] { Press(AKey, AMods); };
  };
  const std::vector<C> steps = {
      {"Ctrl+F, then dol",
       [&] { Press(Qt::Key_F, Qt::ControlModifier), type("dol")(); },
       {designation, 1},
       ""},
      {"Return", press(Qt::Key_Return), {designation, 4}, ""},
      {"Return round the end", press(Qt::Key_Return), {designation, 1}, ""},
      {"Shift+Return round the start",
       press(Qt::Key_Return, Qt::ShiftModifier),
       {designation, 4},
       ""},
      {"F3", press(Qt::Key_F3), {designation, 1}, ""},
      {"Shift+F3", press(Qt::Key_F3, Qt::ShiftModifier), {designation, 4}, ""},
      {"the piece, round from the last row", type("fa10001"), {piece, 1}, ""},
      {"a quantity", type("12"), {qte, 3}, ""},
      {"an accent typed, none written", type("paracétamol"), {designation, 2}, ""},
      {"nowhere", type("xyz"), {designation, 2}, CONST_FIND_NOT_FOUND},
      {"F3 on nothing found", press(Qt::Key_F3), {designation, 2}, CONST_FIND_NOT_FOUND},
      {"one letter less", press(Qt::Key_Backspace), {designation, 2}, CONST_FIND_NOT_FOUND},
      {"a text that holds again", type("arrow"), {designation, 2}, ""},
      {"nothing typed", press(Qt::Key_Backspace), {designation, 2}, ""},
      {"doli, then Escape", [&] { type("doli")(), Press(Qt::Key_Escape); }, {designation, 4}, ""},
      {"F3 with the bar closed", press(Qt::Key_F3), {designation, 1}, ""},
      {"Shift+F3 with the bar closed", press(Qt::Key_F3, Qt::ShiftModifier), {designation, 4}, ""},
  };
  for (const C& c : steps) {
    SCOPED_TRACE(c.Name);
    c.Keys();
    EXPECT_EQ(Current(), c.Cell);
    EXPECT_EQ(Form->Find->Result().toStdString(), c.Result);
    EXPECT_EQ(Field()->accessibleDescription().toStdString(), c.Result);
  }
  EXPECT_FALSE(Form->Find->IsOpen());
  EXPECT_EQ(QApplication::focusWidget(), Control());
  // A find with the bar closed that finds nothing opens it, to say so.
  Grid().SetCellFromColName("Designation", 1, "AUTRE");
  Grid().SetCellFromColName("Designation", 4, "AUTRE");
  Press(Qt::Key_F3);
  EXPECT_TRUE(Form->Find->IsOpen());
  EXPECT_EQ(Form->Find->Result().toStdString(), CONST_FIND_NOT_FOUND);
  EXPECT_EQ(Form->GridHistory()->count(), 0);
  EXPECT_TRUE(Dialogs.empty());
}

// With a cell's editor open, Ctrl+F commits what was typed (an edit like any other) and the
// find starts from that cell.
TEST_F(GridFind, CtrlFWithTheEditorOpenCommitsTheTyping) {
  ASSERT_NO_FATAL_FAILURE(LoadAndSave(
      Line("3400930000011", "DOLIPRANE", "2") + Line("3400930000022", "SPASFON", "1"), 2));
  const int32_t qte = Grid().GetColIndex("Qté");
  Grid().SetRow(2);
  Control()->SetCol(qte);
  Press(Qt::Key_5);
  ASSERT_TRUE(Control()->EditorMode());
  Press(Qt::Key_F, Qt::ControlModifier);
  EXPECT_FALSE(Control()->EditorMode());
  EXPECT_EQ(Grid().GetCell(qte, 2), "5");
  EXPECT_EQ(Form->GridHistory()->count(), 1);
  QTest::keyClicks(Field(), "doli");
  EXPECT_EQ(Current(), std::pair(Grid().GetColIndex("Designation"), 1));
  EXPECT_TRUE(Dialogs.empty());
}

}  // namespace
