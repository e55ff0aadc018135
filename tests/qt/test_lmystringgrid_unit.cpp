#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <tuple>

#include "grid_client.h"
#include "lmystringgrid_unit.h"
#include "model_check.h"
#include "trace_capture.h"
#include "window_grid.h"

namespace {

using TChange = std::tuple<int32_t, int32_t, std::string>;
// At file scope because RecordChange is a free function with no fixture to write to. It outlives
// each test, so a test that counts changes relies on the clear in SetUp.
std::vector<TChange> Changes;
void RecordChange(int32_t Col, int32_t Row, const std::string& OldVal) {
  Changes.emplace_back(Col, Row, OldVal);
}

// An error leaves three lines in the trace, the first of them blank. The comparisons are exact, so
// the blank line counts.
std::vector<std::string> ErrorLines(const std::string& ALine) {
  return {"", "----------ERROR----------", ALine};
}
// A warning leaves two lines, with no blank one before them.
std::vector<std::string> WarningLines(const std::string& ALine) {
  return {"---Warning---", ALine};
}
// For calls that report several faults at once: the parts are compared with a single Take(), so
// their order is checked too.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> AParts) {
  std::vector<std::string> out;
  for (const auto& p : AParts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The main window's grid, wrapped as the window wraps it. The grid had handlers of its own
// before the wrapper came: they record what reaches them.
class MyStringGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    Changes.clear();
    Grid = MakeWindowGrid(&Window);
    Model = std::make_unique<TModelCheck>(Grid->CellModel());
    Grid->OnSelectCell = [this](TStringGrid*, int32_t C, int32_t R, bool&) {
      SavedSelects.emplace_back(C, R);
    };
    Grid->OnDblClick = [this](TStringGrid*) { ++SavedDblClicks; };
    Grid->OnKeyDown = [this](TStringGrid*, uint16_t& K, TShiftState) { SavedKeys.push_back(K); };
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    Grid->setFocus();
    W = std::make_unique<TMyStringGrid>(Grid, &RecordChange);
    W->SetTitles("Piece;CIP;Designation;Qté");
    Trace.Take();
  }

  // Data rows 1 .. n with the given texts in columns 1 to 4.
  void Fill(const std::vector<std::vector<std::string>>& ARows) {
    // One row more than the data, for the titles. Both indexes are shifted by one, past the title
    // row and the numbering column: ARows[0][1] lands in cell (2, 1). An empty list would ask for
    // a single row, which SetRowCount refuses with an error.
    W->SetRowCount(static_cast<int32_t>(ARows.size()) + 1);
    for (size_t r = 0; r < ARows.size(); ++r) {
      for (size_t c = 0; c < ARows[r].size(); ++c) {
        W->SetCell(static_cast<int32_t>(c) + 1, static_cast<int32_t>(r) + 1, ARows[r][c]);
      }
    }
  }
  // Reads the grid directly, not through the wrapper, and skips the title: element i of the result
  // is row i + 1.
  std::vector<std::string> Column(int32_t ACol) {
    std::vector<std::string> out;
    for (int32_t r = 1; r < W->GetRowCount(); ++r) out.push_back(Grid->Cells(ACol, r));
    return out;
  }
  QPoint Center(int32_t ACol, int32_t ARow) { return CellCenter(Grid, ACol, ARow); }
  void Click(int32_t ACol, int32_t ARow) { ClickCell(Grid, ACol, ARow); }
  QImage Render() { return RenderClient(Grid); }

  TTempWorkDir Dir;
  TTraceCapture Trace;
  QWidget Window;
  TStringGrid* Grid = nullptr;
  std::unique_ptr<TModelCheck> Model;
  std::vector<std::pair<int32_t, int32_t>> SavedSelects;
  int SavedDblClicks = 0;
  // Virtual key codes, not characters: a typed "x" is recorded as 'X'.
  std::vector<uint16_t> SavedKeys;
  // Declared last, so destroyed first: its destructor gives the handlers back to the grid, which
  // must still exist at that moment.
  std::unique_ptr<TMyStringGrid> W;
};

TEST_F(MyStringGrid, CreationSizesTablesNumbersRowsAndNamesColumns) {
  for (int32_t c = 0; c < 5; ++c) EXPECT_EQ(W->TableRowCount(c), 2) << c;
  EXPECT_EQ(W->TableColCount(), 5);
  EXPECT_EQ(Grid->Cells(0, 1), "1");
  EXPECT_EQ(W->GetColNames(), (std::vector<std::string>{"", "Piece", "CIP", "Designation", "Qté"}));
  EXPECT_EQ(Grid->Rows(0), (std::vector<std::string>{"", "Piece", "CIP", "Designation", "Qté"}));
  EXPECT_EQ(W->GetColIndex("CIP"), 2);
  // The scheme's window colour (white in a light scheme), behind the scheme's text colour.
  EXPECT_EQ(W->GetCellBackColor(2, 1), clWindow);
  EXPECT_EQ(W->GetCellFont(2, 1)->Color, clWindowText);
  EXPECT_EQ(W->GetCellAuthorizedChar(2, 1), "all");
  EXPECT_EQ(W->GetCellTextMaxLength(2, 1), -1);
  EXPECT_FALSE(W->GetCellReadOnly(2, 1));
  EXPECT_TRUE(Trace.Take().empty());

  EXPECT_EQ(W->GetColIndex("cip"), -1);
  EXPECT_EQ(Trace.Take(), ErrorLines("TMyStringGrid.GetColIndex : colonne n'existe pas : cip"));
  EXPECT_EQ(W->GetCellFromColName("Nope", 1), "");
  EXPECT_EQ(Trace.Take(),
            Join({ErrorLines("TMyStringGrid.GetColIndex : colonne n'existe pas : Nope"),
                  WarningLines("TMyStringGrid.GetCell: bad col row :  -1 1")}));
  W->SetColName(5, "x");
  EXPECT_EQ(Trace.Take(), ErrorLines("TMyStringGrid.SetColName: trying to access a bad col"));
  EXPECT_EQ(Trace.FDialogs.size(), 3u);

  // Names found once are found again after they changed: the smallest index of the name, or
  // none.
  EXPECT_EQ(W->GetColIndex("Qté"), 4);
  W->SetColName(1, "Qté");
  EXPECT_EQ(W->GetColIndex("Qté"), 1);
  W->SetColName(1, "Pièce");
  EXPECT_EQ(W->GetColIndex("Qté"), 4);
  W->SetColName(4, "Qte");
  EXPECT_EQ(W->GetColIndex("Qté"), -1);
  EXPECT_EQ(W->GetColIndex("Qte"), 4);
  Grid->SetColCount(3);
  W->MettreAJour();
  EXPECT_EQ(W->GetColIndex("CIP"), 2);
  EXPECT_EQ(W->GetColIndex("Qte"), -1);
  EXPECT_EQ(Trace.Take(),
            Join({ErrorLines("TMyStringGrid.GetColIndex : colonne n'existe pas : Qté"),
                  ErrorLines("TMyStringGrid.GetColIndex : colonne n'existe pas : Qte")}));
}

TEST_F(MyStringGrid, WrongTitleCountNamesNothing) {
  TStringGrid other(&Window);
  other.SetColCount(5);
  TMyStringGrid w(&other, nullptr);
  // Five columns need four titles, since the numbering column has none. With three, nothing is
  // applied, not even the names that would fit.
  w.SetTitles("Piece;CIP;Designation");
  EXPECT_EQ(Trace.Take(),
            ErrorLines("TMyStringGrid.setTitles : donnees de titre pas a la bonne taille"));
  EXPECT_EQ(w.GetColNames(), std::vector<std::string>(5));
  EXPECT_EQ(other.Cells(1, 0), "");
}

TEST_F(MyStringGrid, AddingRowsLikeTheWindow) {
  // Set on data row 1 alone. The rows added below must pick up both settings, whereas read-only
  // and constraints are taken from the title row.
  W->SetCellTextMaxLength(2, 1, 13);
  W->SetCellAuthorizedChar(3, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789");
  W->SetRowCount(1);
  EXPECT_EQ(Trace.Take(),
            ErrorLines("TMyStringGrid.SetRowCount : impossible de supprimer la premiere ligne"));
  W->SetRowCount(2);
  EXPECT_TRUE(Trace.Take().empty());
  // Writes into the last row, then adds an empty one below it. From 2 rows, five turns give 7:
  // rows 1 to 5 hold data and row 6 waits for the next entry.
  for (int i = 0; i < 5; ++i) {
    const int32_t last = W->GetRowCount() - 1;
    W->SetCellFromColName("Piece", last, "FA" + std::to_string(i));
    // 14 characters, one more than the limit set on this column.
    W->SetCellFromColName("CIP", last, "34009123456789");
    W->SetCellFromColName("Designation", last, "DOLIPRANE " + std::to_string(i));
    W->SetCellFromColName("Qté", last, std::to_string(i + 1));
    W->SetRowCount(W->GetRowCount() + 1);
  }
  EXPECT_TRUE(Trace.Take().empty());
  ASSERT_EQ(W->GetRowCount(), 7);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(Column(2)[4], "3400912345678");  // the 13-byte limit came with the new rows
  EXPECT_EQ(Grid->Rows(6), (std::vector<std::string>{"6", "", "", "", ""}));
  for (int32_t c = 0; c < 5; ++c) EXPECT_EQ(W->TableRowCount(c), 7);
  EXPECT_EQ(W->GetCellTextMaxLength(2, 6), 13);
  EXPECT_EQ(W->GetCellAuthorizedChar(3, 6), "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789");
  // Column 3 got a character set but no length limit, so the limit of column 2 has not spread
  // sideways.
  EXPECT_EQ(W->GetCellTextMaxLength(3, 6), -1);
}

TEST_F(MyStringGrid, NewRowsTakeReadOnlyAndConstraintsFromTheTitleRow) {
  // Row 0 acts as the model for rows still to come: setting it changes no existing data row.
  W->SetCellReadOnly(4, 0, true);
  W->AddColorConstraint(3, 0, {tsInteger, clRed, "entier", nullptr});
  W->SetRowCount(3);
  EXPECT_FALSE(W->GetCellReadOnly(4, 1));  // older rows keep theirs
  EXPECT_TRUE(W->GetCellReadOnly(4, 2));
  ASSERT_EQ(W->GetCellColorConstraints(3, 2)->size(), 1u);
  // The write itself runs the constraints: "42" is an integer, so the inherited rule colours the
  // cell and sets its hint with no further call.
  W->SetAuthorityCell(3, 2, "42");
  EXPECT_EQ(W->GetCellBackColor(3, 2), clRed);
  EXPECT_EQ(W->GetCellHint(3, 2), "entier");
}

TEST_F(MyStringGrid, DeleteLineKeepsEveryTableAligned) {
  Fill({{"a1", "b1"}, {"a2", "b2"}, {"a3", "b3"}, {"a4", "b4"}});
  W->SetCellHint(2, 3, "h3");
  W->SetCellTextMaxLength(1, 3, 7);
  W->SetCellAuthorizedChar(4, 3, "123");
  W->SetCellReadOnly(3, 3, true);
  TFont big = *W->GetCellFont(2, 3);
  big.Size = 31;
  W->SetCellFont(2, 3, big);
  W->AddColorConstraint(1, 3, {tsNotEmpty, 0x00FF00, "plein", nullptr});
  W->DeleteLine(2);
  EXPECT_TRUE(Trace.Take().empty());
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"a1", "a3", "a4"}));
  for (int32_t c = 0; c < 5; ++c) EXPECT_EQ(W->TableRowCount(c), 4) << c;
  EXPECT_EQ(W->GetCellHint(2, 2), "h3");
  EXPECT_EQ(W->GetCellTextMaxLength(1, 2), 7);
  EXPECT_EQ(W->GetCellAuthorizedChar(4, 2), "123");
  EXPECT_TRUE(W->GetCellReadOnly(3, 2));
  EXPECT_EQ(W->GetCellFont(2, 2)->Size, 31);
  EXPECT_NE(W->GetCellFont(2, 3)->Size, 31);
  EXPECT_EQ(W->GetCellColorConstraints(1, 2)->size(), 1u);
  EXPECT_TRUE(W->GetCellColorConstraints(1, 3)->empty());

  W->DeleteLine(0);
  EXPECT_EQ(Trace.Take(), ErrorLines("TMyStringGrid.DeleteLine: bad Row Position  0"));
  W->DeleteLine(4);
  EXPECT_EQ(Trace.Take(), ErrorLines("TMyStringGrid.DeleteLine: bad Row Position  4"));

  // Down to the title row alone, then one new row with the column defaults.
  W->DeleteLine(1);
  W->DeleteLine(1);
  W->DeleteLine(1);
  EXPECT_EQ(W->GetRowCount(), 1);
  QTest::keyClick(Grid, Qt::Key_A);  // no data cell to type in: the titles stay
  EXPECT_EQ(Grid->Rows(0), (std::vector<std::string>{"", "Piece", "CIP", "Designation", "Qté"}));
  EXPECT_TRUE(Trace.Take().empty());
  W->SetRowCount(2);
  EXPECT_EQ(Grid->Rows(1), (std::vector<std::string>{"1", "", "", "", ""}));
  EXPECT_EQ(W->GetCellBackColor(1, 1), clWindow);
  EXPECT_EQ(W->GetCellTextMaxLength(1, 1), -1);
  EXPECT_EQ(W->GetCellAuthorizedChar(4, 1), "all");
  EXPECT_TRUE(Trace.Take().empty());
}

// A row deleted and inserted again with its key is found again by it; the tables, numbers and
// colours follow the insertion as they follow a deletion.
TEST_F(MyStringGrid, InsertLinePutsARowBackWithItsKey) {
  Fill({{"a1", "b1"}, {"a2", "b2"}, {"a3", "b3"}, {"a4", "b4"}});
  for (int32_t r = 0; r <= 4; ++r)
    W->AddColorConstraint(2, r, {tsNotEmpty, 0x00FF00, "plein", nullptr});
  W->ExecuteColorConstraints();
  std::vector<uint64_t> keys;
  keys.reserve(static_cast<size_t>(W->GetRowCount()));
  for (int32_t r = 0; r < W->GetRowCount(); ++r) keys.push_back(Grid->RowKey(r));
  EXPECT_EQ(std::set<uint64_t>(keys.begin(), keys.end()).size(), keys.size());
  EXPECT_EQ(std::count(keys.begin(), keys.end(), 0u), 0);

  const std::vector<std::string> second = Grid->Rows(2);
  W->DeleteLine(2);
  EXPECT_EQ(Grid->RowOfKey(keys[2]), -1);
  EXPECT_EQ(Grid->RowOfKey(keys[3]), 2);
  W->InsertLine(2, second, keys[2]);
  EXPECT_TRUE(Trace.Take().empty());
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"a1", "a2", "a3", "a4"}));
  for (int32_t r = 0; r < W->GetRowCount(); ++r) EXPECT_EQ(Grid->RowOfKey(keys[r]), r);
  for (int32_t c = 0; c < 5; ++c) EXPECT_EQ(W->TableRowCount(c), 5) << c;
  for (int32_t r = 1; r <= 4; ++r) {
    EXPECT_EQ(W->GetCellBackColor(2, r), 0x00FF00u) << r;
    EXPECT_EQ(W->GetCellHint(2, r), "plein") << r;
  }

  // At the end, with a fresh key; a row above the data is refused.
  W->InsertLine(5, {"", "a5", ""});
  EXPECT_EQ(Column(1).back(), "a5");
  EXPECT_EQ(std::count(keys.begin(), keys.end(), Grid->RowKey(5)), 0);
  EXPECT_EQ(W->GetCellBackColor(2, 5), clWindow);
  W->InsertLine(0, {});
  EXPECT_EQ(Trace.Take(), ErrorLines("TMyStringGrid.InsertLine: bad Row Position  0"));
  EXPECT_EQ(W->GetRowCount(), 6);
}

TEST_F(MyStringGrid, ReadOnlyCellsLengthsAndBadCells) {
  // Valid rows are now 0 to 5 and valid columns 0 to 4; the bad positions below are chosen just
  // outside or well beyond these.
  W->SetRowCount(6);
  W->SetCellReadOnly(3, 5, true);
  W->SetCell(3, 5, "x");
  EXPECT_EQ(Trace.Take(),
            WarningLines("TMyStringGrid.SetCell:Trying to write in a read-only cell 3 5"));
  EXPECT_EQ(Grid->Cells(3, 5), "");
  // SetAuthorityCell writes where SetCell refuses, but the length limit still applies to it:
  // "abcdefgh" is cut to "abcd" below.
  W->SetAuthorityCell(3, 5, "x");
  EXPECT_EQ(Grid->Cells(3, 5), "x");

  W->SetCellTextMaxLength(2, 1, 4);
  W->SetCell(2, 1, "0123456789");
  EXPECT_EQ(Grid->Cells(2, 1), "0123");
  W->SetAuthorityCell(2, 1, "abcdefgh");
  EXPECT_EQ(Grid->Cells(2, 1), "abcd");
  EXPECT_TRUE(Trace.Take().empty());

  // A write outside the grid is an error, a read outside it is a warning that yields an empty
  // text.
  W->SetCell(5, 1, "x");
  EXPECT_EQ(Trace.Take(), ErrorLines("TMyStringGrid.SetCell:bad col row :  5 1"));
  EXPECT_EQ(W->GetCell(1, 6), "");
  EXPECT_EQ(Trace.Take(), WarningLines("TMyStringGrid.GetCell: bad col row :  1 6"));
  // One bad write gives four errors: column and row are checked separately, then the colour reset
  // and the constraint pass each reject the position.
  W->SetAuthorityCell(7, 9, "x");
  EXPECT_EQ(Trace.Take(),
            Join({ErrorLines("le numero de colonne 7 doit etre compris entre 0 et 4"),
                  ErrorLines("le numero de ligne 9 doit etre compris entre 0 et 5"),
                  ErrorLines("TMyStringGrid.InitColors: Bad Params  7 9"),
                  ErrorLines("TMyStringGrid.ExecuteColorconstraints: Bad Params Col  7")}));
  // The last argument decides whether a bad position is reported: with false, the result comes
  // back silently.
  EXPECT_FALSE(W->CheckBornes(-1, 0, false));
  EXPECT_TRUE(W->CheckBornes(4, 5, true));
  EXPECT_TRUE(Trace.Take().empty());
}

TEST_F(MyStringGrid, ClearEmptiesDataCellsOnly) {
  Fill({{"a", "b", "c", "d"}, {"e", "f", "g", "h"}, {"i", "j", "k", "l"}});
  // The row count stays, and so do the numbers in column 0 and the titles.
  W->Clear();
  EXPECT_EQ(W->GetRowCount(), 4);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "2", "3"}));
  for (int32_t c = 1; c < 5; ++c) EXPECT_EQ(Column(c), std::vector<std::string>(3)) << c;
  EXPECT_EQ(Grid->Rows(0), (std::vector<std::string>{"", "Piece", "CIP", "Designation", "Qté"}));
}

TColor NoColour(int32_t, int32_t) {
  return CONST_NO_COLOR;
}
TColor Red(int32_t, int32_t) {
  return 0x0000FF;
}

// A colour function that empties its cell and adds a constraint to it (through the grid and
// the wrapper, as any code may): the constraints after it see the cell as the function left
// it, and the list applied is the one the cell had when the refresh began.
TMyStringGrid* Rewriting = nullptr;
TColor EmptiesItsCell(int32_t ACol, int32_t ARow) {
  Rewriting->GetGrid()->SetCells(ACol, ARow, "");
  Rewriting->AddColorConstraint(ACol, ARow, {tsEmpty, 0x0000FF, "ajoutée", nullptr});
  return CONST_NO_COLOR;
}

TEST_F(MyStringGrid, ConstraintsAfterAColourFunctionSeeWhatItLeft) {
  Rewriting = W.get();
  W->AddColorConstraint(2, 1, {tsNotEmpty, 0x00FF00, "plein", nullptr});
  W->AddColorConstraint(2, 1, {tsSpecificColorByExternalFunction, 0, "", &EmptiesItsCell});
  W->AddColorConstraint(2, 1, {tsEmpty, 0x00FFFF, "vide", nullptr});
  W->SetCell(2, 1, "x");
  EXPECT_EQ(Grid->Cells(2, 1), "");
  EXPECT_EQ(W->GetCellBackColor(2, 1), 0x00FFFFu);
  EXPECT_EQ(W->GetCellHint(2, 1), "plein-vide");
  EXPECT_EQ(W->GetCellColorConstraints(2, 1)->size(), 4u);
  Rewriting = nullptr;
  EXPECT_TRUE(Trace.Take().empty());
}

TEST_F(MyStringGrid, ConstraintsColourAndHintInListOrder) {
  W->SetRowCount(3);
  W->AddColorConstraint(2, 1, {tsInteger, 0x00FFFF, "entier", nullptr});
  W->AddColorConstraint(2, 1, {tsStrictlyPositiveInteger, 0x00FF00, "positif", nullptr});
  struct Case {
    std::string Text;
    TColor Back;
    std::string Hint;
  };
  for (const Case& k : std::vector<Case>{
           {"12", 0x00FF00, "entier-positif"}, {"-3", 0x00FFFF, "entier"}, {"abc", clWindow, ""}}) {
    W->SetCell(2, 1, k.Text);
    EXPECT_EQ(W->GetCellBackColor(2, 1), k.Back) << k.Text;
    EXPECT_EQ(W->GetCellHint(2, 1), k.Hint) << k.Text;
  }
  // An external function: no colour leaves the background, a colour wins whatever the text.
  W->AddColorConstraint(3, 1, {tsNotEmpty, 0x00FF00, "plein", nullptr});
  W->AddColorConstraint(3, 1, {tsSpecificColorByExternalFunction, 0, "ignored", &NoColour});
  W->SetCell(3, 1, "x");
  EXPECT_EQ(W->GetCellBackColor(3, 1), 0x00FF00u);
  EXPECT_EQ(W->GetCellHint(3, 1), "plein");
  W->AddColorConstraint(4, 1, {tsSpecificColorByExternalFunction, 0, "", &Red});
  W->SetCell(4, 1, "");
  EXPECT_EQ(W->GetCellBackColor(4, 1), 0x0000FFu);

  // Fixed cells are never coloured and keep their hints.
  W->AddColorConstraint(0, 1, {tsNotEmpty, 0x00FF00, "num", nullptr});
  W->SetCellHint(0, 1, "keep");
  W->ExecuteColorConstraints(0, 1);
  EXPECT_EQ(W->GetCellBackColor(0, 1), clWindow);
  EXPECT_EQ(W->GetCellHint(0, 1), "keep");
  EXPECT_TRUE(Trace.Take().empty());

  W->ExecuteColorConstraints(9);
  W->ExecuteColorConstraints(2, 99);
  W->InitColors(-1, 0);
  EXPECT_EQ(Trace.Take(),
            Join({ErrorLines("TMyStringGrid.ExecuteColorconstraints: Bad Params col  9"),
                  ErrorLines("TMyStringGrid.ExecuteColorconstraints: Bad Params Row  99"),
                  ErrorLines("TMyStringGrid.InitColors: Bad Params  -1 0")}));
  // While colour processing is off, bad cells are not even reported.
  W->SetActivationTraitements(false);
  W->InitColors(-1, 0);
  W->ExecuteColorConstraints(-1, 0);
  W->SetActivationTraitements(true);
  EXPECT_TRUE(Trace.Take().empty());
}

TEST_F(MyStringGrid, ChangeDetectionFollowsTheCurrentCell) {
  Fill({{"p", "A"}, {"q", "C"}});
  // The first cell is current from the start, so Fill wrote into it after its old text, empty, had
  // been noted.
  Click(2, 1);
  // Leaving (1, 1), written while it was current, reported its change.
  EXPECT_EQ(Changes, (std::vector<TChange>{{1, 1, ""}}));
  Changes.clear();
  // Entering a cell stores its text, and leaving compares against it.
  EXPECT_EQ(W->GetOldCellVal(), "A");
  SavedSelects.clear();
  QTest::keyClick(Grid, Qt::Key_B);  // replaces the text and opens the editor
  EXPECT_EQ(Grid->Cells(2, 1), "b");
  ASSERT_TRUE(Grid->EditorMode());
  // Down in the editor closes it and moves to (2, 2). Leaving (2, 1) reports the change with the
  // text it had on entry, "A", not the new one.
  QTest::keyClick(Grid->InplaceEditor(), Qt::Key_Down);
  EXPECT_FALSE(Grid->EditorMode());
  EXPECT_EQ(Changes, (std::vector<TChange>{{2, 1, "A"}}));
  EXPECT_EQ(W->GetOldCellVal(), "C");
  // (2, 2) was not modified, so leaving it adds nothing to Changes; entering (2, 1) stores "b".
  QTest::keyClick(Grid, Qt::Key_Up);
  EXPECT_EQ(Changes.size(), 1u);
  // The same cell selected again: no refresh, no detection, but the grid's own handler runs.
  Grid->SetCells(2, 1, "Z");
  // The text was replaced directly in the grid. Since the current cell does not change, the stored
  // value stays "b" and the difference is not reported.
  Click(2, 1);
  EXPECT_EQ(Changes.size(), 1u);
  EXPECT_EQ(W->GetOldCellVal(), "b");
  // One entry for Down, one for Up and one for the click on the cell that was already current.
  EXPECT_EQ(SavedSelects, (std::vector<std::pair<int32_t, int32_t>>{{2, 2}, {2, 1}, {2, 1}}));
  EXPECT_TRUE(Trace.Take().empty());
}

TEST_F(MyStringGrid, TypingRulesAndAuthorisedCharacters) {
  Fill({{"p", "keep", "r", "s"}});
  Click(2, 1);
  // Function keys type nothing and leave the text alone.
  QTest::keyClick(Grid, Qt::Key_F5);
  EXPECT_EQ(Grid->Cells(2, 1), "keep");
  QTest::keyClick(Grid, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Grid->Cells(2, 1), "keep");
  EXPECT_FALSE(Grid->EditorMode());
  W->SetCellAuthorizedChar(2, 1, "0123456789");
  QTest::keyClick(Grid, Qt::Key_X);  // the key still empties the cell; the character is dropped
  EXPECT_EQ(Grid->Cells(2, 1), "");
  ASSERT_TRUE(Grid->EditorMode());
  QLineEdit* ed = Grid->InplaceEditor();
  QTest::keyClick(ed, Qt::Key_5);
  // Outside the digits allowed for this cell, so it is dropped and the text ends as "57".
  QTest::keyClick(ed, Qt::Key_Y);
  QTest::keyClick(ed, Qt::Key_7);
  EXPECT_EQ(Grid->Cells(2, 1), "57");
  QTest::keyClick(ed, Qt::Key_Return);
  // "all" lets everything through.
  Click(3, 1);
  // Both keys are sent to the grid, although the first one opens the editor: the second must still
  // end up in the text.
  QTest::keyClicks(Grid, "x?");
  EXPECT_EQ(Grid->Cells(3, 1), "x?");
  QTest::keyClick(Grid->InplaceEditor(), Qt::Key_Return);
  // A read-only current cell turns editing off: typing does nothing.
  W->SetCellReadOnly(4, 1, true);
  // Editing is switched when a cell is selected, so the click has to come after the cell is made
  // read-only.
  Click(4, 1);
  EXPECT_FALSE(Grid->Options() & goEditing);
  QTest::keyClick(Grid, Qt::Key_A);
  EXPECT_EQ(Grid->Cells(4, 1), "s");
  EXPECT_FALSE(Grid->EditorMode());
  // Selecting a writable cell turns editing on again; otherwise one read-only cell would lock the
  // whole grid.
  Click(3, 1);
  EXPECT_TRUE(Grid->Options() & goEditing);
  EXPECT_TRUE(Trace.Take().empty());
  // Every key went on to the grid's own handler.
  EXPECT_EQ(std::count(SavedKeys.begin(), SavedKeys.end(), uint16_t{'X'}), 2);
}

// Windows reports AltGr as Ctrl+Alt: a key that types a printable character is typed on a closed
// cell whatever its modifiers, and Escape gives the cell its text back. Ctrl or Alt alone, and a
// Ctrl+Alt key without printable text, stay shortcuts.
TEST_F(MyStringGrid, AltGrCharactersTypeAndShortcutsDoNot) {
  const Qt::KeyboardModifiers altGr = Qt::ControlModifier | Qt::AltModifier;
  struct C {
    const char* Name;
    Qt::Key Key;
    QString Text;
    Qt::KeyboardModifiers Mods;
    bool Types;
  };
  // The text matters as much as the modifiers: Ctrl+Alt+A carries the control character 0x01 and
  // types nothing, while Ctrl+A carries a printable "a" and is still a shortcut.
  const std::vector<C> cases = {
      {"AltGr+0 (@)", Qt::Key_At, "@", altGr, true},
      {"AltGr+E (€)", Qt::Key_E, QString::fromUtf8("€"), altGr, true},
      {"AltGr+3 (#)", Qt::Key_3, "#", altGr, true},
      {"Ctrl+Alt+A", Qt::Key_A, QString(QChar(0x01)), altGr, false},
      {"Ctrl+Alt+F4", Qt::Key_F4, "", altGr, false},
      {"Ctrl+A", Qt::Key_A, "a", Qt::ControlModifier, false},
      {"Alt+A", Qt::Key_A, "a", Qt::AltModifier, false},
  };
  Fill({{"p", "keep", "r", "s"}});
  for (const C& c : cases) {
    SCOPED_TRACE(c.Name);
    Click(3, 1);  // a click on the current cell would open its editor
    Click(2, 1);
    ASSERT_FALSE(Grid->EditorMode());
    // sendKeyEvent takes the text separately from the key, which is what makes "@" or a control
    // character with Ctrl+Alt possible.
    QTest::sendKeyEvent(QTest::Click, Grid, c.Key, c.Text, c.Mods);
    EXPECT_EQ(Grid->EditorMode(), c.Types);
    // toStdString gives UTF-8, so the euro sign is compared as its three bytes.
    EXPECT_EQ(Grid->Cells(2, 1), c.Types ? c.Text.toStdString() : "keep");
    if (!c.Types) continue;
    // Also prepares the next case, which expects to find "keep" and a closed editor.
    QTest::keyClick(Grid->InplaceEditor(), Qt::Key_Escape);
    EXPECT_FALSE(Grid->EditorMode());
    EXPECT_EQ(Grid->Cells(2, 1), "keep");
  }
  EXPECT_TRUE(Trace.Take().empty());
}

// A fault found while drawing is an error, whose dialog runs an event loop: it opens once the
// paint is over, with no painter active, and a repaint does not report the same fault again.
TEST_F(MyStringGrid, ErrorsFoundWhilePaintingOpenTheirDialogsAfterThePaint) {
  Fill({{"a", "b", "c", "d"}});
  std::vector<std::string> dialogs;
  bool duringPaint = false;
  // Records the text instead of opening a dialog. Once seen, a call made during a paint stays
  // noted in duringPaint, whatever calls follow.
  SetErrorDialog([&](const std::string& AText) {
    dialogs.push_back(AText);
    duringPaint = duringPaint || Grid->viewport()->paintingActive();
  });
  // Rows the wrapper's tables know nothing of: the grid resized behind its back.
  Grid->SetRowCount(4);
  // repaint() draws before it returns, so an empty list just after it proves that the report was
  // put off. The wrapper knows 2 rows, the grid now has 4.
  Grid->viewport()->repaint();
  EXPECT_TRUE(dialogs.empty()) << "not from inside the paint";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.empty(); }));
  const std::vector<std::string> first = dialogs;
  EXPECT_NE(std::find(first.begin(), first.end(), "TMyStringGrid.OnDrawCell: bad Row  3"),
            first.end());
  Grid->viewport()->repaint();
  Grid->Repaint();
  // Gives a deferred dialog time to arrive; without the wait a repeated report would go unnoticed.
  QTest::qWait(50);
  EXPECT_EQ(dialogs, first) << "once per cause";
  EXPECT_FALSE(duringPaint);
  // The lambda refers to local variables, so it must be removed before they go out of scope.
  SetErrorDialog(nullptr);
}

TEST_F(MyStringGrid, FitWidthsOnTheExampleGrid) {
  // The contents add up to 220 and share 717 - 12 - 5 = 700 pixels in proportion. 25 * 700 / 220
  // is 79.5, cut to 79. The last column takes what remains, 700 - 603 = 97, so that the total is
  // exact.
  EXPECT_EQ(TMyStringGrid::FitWidths({25, 40, 25, 100, 30}, 717, false),
            (std::vector<int32_t>{79, 127, 79, 318, 97}));
  // With the scroll bar 15 pixels less are shared: the widths add up to 685, and the last column
  // again absorbs the rounding.
  EXPECT_EQ(TMyStringGrid::FitWidths({25, 40, 25, 100, 30}, 717, true),
            (std::vector<int32_t>{77, 124, 77, 311, 96}));
  // Contents wider than the grid keep their widths.
  EXPECT_EQ(TMyStringGrid::FitWidths({400, 400}, 717, false), (std::vector<int32_t>{400, 400}));
  // No columns at all must give an empty result; there is no last column to take the remainder.
  EXPECT_TRUE(TMyStringGrid::FitWidths({}, 717, false).empty());
}

TEST_F(MyStringGrid, AutoSizeFillsTheGridAndLeavesRoomForTheScrollBar) {
  auto sum = [&] {
    int32_t s = 0;
    for (int32_t c = 0; c < 5; ++c) s += Grid->ColWidths(c);
    return s;
  };
  Fill({{"FA1", "3400912345678", "PARACETAMOL 500 MG COMPRIME", "2"}});
  W->AutoSize();
  // The columns fill the available 700 pixels exactly, with no rounding gap.
  EXPECT_EQ(sum(), 717 - 12 - 5);
  EXPECT_GT(Grid->ColWidths(3), Grid->ColWidths(2));
  // An empty column is worth the minimum before the rest is shared.
  W->SetCell(4, 1, "");
  // The title has to be emptied too, because it counts towards the width of its column.
  W->SetColName(4, "");
  W->AutoSize();
  EXPECT_EQ(Grid->MaxTextWidth(4), 0);
  EXPECT_GE(Grid->ColWidths(4), 25);
  EXPECT_LT(Grid->ColWidths(4), Grid->ColWidths(2));
  // Changing the row count resizes by itself. Sixty rows need the scroll bar, so 15 pixels fewer
  // are shared.
  W->SetRowCount(60);
  EXPECT_EQ(sum(), 717 - 12 - 15 - 5);
  W->SetActivationAutoSize(false);
  W->SetRowCount(2);
  // The scroll bar is no longer needed, but with automatic sizing off the widths stay as they
  // were.
  EXPECT_EQ(sum(), 717 - 12 - 15 - 5);
}

TEST_F(MyStringGrid, TitleClicksSortAndKeepTheCurrentRow) {
  Fill({{"a", "10", "z"}, {"b", "9", "x"}, {"c", "100", "y"}});
  W->SetRow(2);  // the "9" row
  // The first click sorts ascending, by value: as plain text "9" would come after "100".
  Click(2, 0);
  EXPECT_EQ(Column(2), (std::vector<std::string>{"9", "10", "100"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "2", "3"}));
  // The current row follows its data: the "9" row moved from 2 to 1, then goes to 3 when the order
  // is reversed.
  EXPECT_EQ(W->GetRow(), 1);
  Click(2, 0);
  EXPECT_EQ(Column(2), (std::vector<std::string>{"100", "10", "9"}));
  EXPECT_EQ(W->GetRow(), 3);
  Click(3, 0);  // another column: the direction stays descending
  EXPECT_EQ(Column(3), (std::vector<std::string>{"z", "y", "x"}));
  EXPECT_FALSE(W->GetSensTri());
  EXPECT_EQ(W->GetColTri(), 3);
  Click(0, 0);  // the numbering column's title sorts nothing
  EXPECT_EQ(Column(3), (std::vector<std::string>{"z", "y", "x"}));
  EXPECT_EQ(W->GetColTri(), 3);
  EXPECT_TRUE(Trace.Take().empty());
  // Neither SetRow nor the sorts report a change, though Fill wrote into the first cell while it
  // was current.
  EXPECT_TRUE(Changes.empty());

  W->TrierColonne(7);
  EXPECT_EQ(Trace.Take(), ErrorLines("TMyStringGrid.TrierColonne: bad col :  7"));
  EXPECT_EQ(Column(3), (std::vector<std::string>{"z", "y", "x"}));
}

TEST_F(MyStringGrid, SortLeavesTheLowerOfTwoIdenticalRowsCurrentAndKeepsItsDistanceToTheTop) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(80);
  // Each number from 0 to 39 occurs twice, 40 rows apart, and the other columns are constant, so
  // the rows of a pair cannot be told apart by their texts.
  for (int i = 0; i < 80; ++i) rows.push_back({"p", std::to_string(i % 40), "same"});
  Fill(rows);
  W->SetTopRow(20);
  W->SetRow(25);  // texts "p", "24", "same", also found at row 65
  ASSERT_EQ(W->GetTopRow(), 20);
  W->TrierColonne(2);
  // Ascending: the two "24" rows are now rows 49 and 50.
  EXPECT_EQ(Grid->Cells(2, 49), "24");
  EXPECT_EQ(Grid->Cells(2, 50), "24");
  // Number v fills rows 2v + 1 and 2v + 2 after the sort, so 24 is on 49 and 50. The current row
  // goes to the lower of the two, wherever it came from.
  EXPECT_EQ(W->GetRow(), 50);
  // The current row was 25 - 20 = 5 rows below the top, and 50 - 5 = 45 keeps it at the same
  // height on screen.
  EXPECT_EQ(W->GetTopRow(), 45);
  // The attributes stay with the positions.
  EXPECT_EQ(W->TableRowCount(2), 81);
}

TEST_F(MyStringGrid, SortOfMixedTextsIsAPermutation) {
  // Texts of every kind make the type-aware order non-transitive ('2' < '10' < '1a' < '2').
  const std::vector<std::string> kinds{"2",     "10",         "1a", "abc", "",      "3,5",
                                       "-7",    "01/02/2020", "Z",  "1e5", "0,001", "  4",
                                       "1.5.2", "31/12/1999", "a1", "10a", "2b",    "-0"};
  // A fixed seed, so that a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<std::vector<std::string>> rows;
  rows.reserve(300);
  for (int i = 0; i < 300; ++i) {
    // Column 1 holds the row's index in rows, which identifies it after any reordering.
    rows.push_back({std::to_string(i), kinds[rng() % kinds.size()]});
  }
  Fill(rows);
  W->SetCellAuthorizedChar(2, 5, "stays");
  std::vector<uint64_t> keys;  // by the number in column 1
  keys.reserve(300);
  // keys[i] belongs to the row whose column 1 says i, which is row i + 1 before the sort.
  for (int32_t r = 1; r <= 300; ++r) keys.push_back(Grid->RowKey(r));
  std::vector<std::string> before = Column(2);
  W->TrierColonne(2);
  std::vector<std::string> after = Column(2);
  // Both lists are put in plain string order, so equality means that no text was lost, doubled or
  // altered, whatever order the grid chose.
  std::sort(before.begin(), before.end());
  std::vector<std::string> sortedAfter = after;
  std::sort(sortedAfter.begin(), sortedAfter.end());
  EXPECT_EQ(sortedAfter, before);
  // Whole rows moved together, their keys with them, in both directions.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t r = 1; r <= 300; ++r) {
      const auto i = static_cast<size_t>(std::stoi(Grid->Cells(1, r)));
      EXPECT_EQ(Grid->Cells(2, r), rows[i][1]);
      ASSERT_EQ(Grid->RowKey(r), keys[i]) << "pass " << pass << ", row " << r;
    }
    // Sorting the same column again reverses the direction, so the second pass checks the rows in
    // descending order.
    W->TrierColonne(2);
  }
  // The attribute was set on a position, not on a row's data: sorting leaves it at row 5.
  EXPECT_EQ(W->GetCellAuthorizedChar(2, 5), "stays");
}

// The order of the rows after a sort, ties included, is the one of a stable sort of the rows by
// the comparison function: for the type-aware order each key is classified once, and its
// impossible dates are reported as often, in the same order, as comparing the texts afresh.
int32_t CompareByLength(const TPairOfStringInt* Item1, const TPairOfStringInt* Item2) {
  return static_cast<int32_t>(Item1->Val1.size()) - static_cast<int32_t>(Item2->Val1.size());
}

TEST_F(MyStringGrid, SortIsTheStableSortOfTheComparison) {
  const std::vector<std::string> kinds{"2",
                                       "10",
                                       "1a",
                                       "abc",
                                       "",
                                       "3,5",
                                       "-7",
                                       "01/02/2020",
                                       "Z",
                                       "1e5",
                                       "0,001",
                                       "  4",
                                       "1.5.2",
                                       "31/12/1999",
                                       "a1",
                                       "10a",
                                       "2b",
                                       "-0",
                                       "00/05/2020",
                                       "FA12345",
                                       "FA012345",
                                       "DE01234",
                                       "DE1234",
                                       "AV999",
                                       "AV1000",
                                       "2,0",
                                       "02",
                                       "1.5",
                                       "99999999999999999999"};
  auto direction = [&](bool AUp) {
    while (W->GetColTri() != 2 || W->GetSensTri() != AUp) Click(2, 0);
  };
  std::mt19937 rng(11);
  int roundsReporting = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const TSortCompare func = round % 3 == 2 ? &CompareByLength : &ComparePairsStringInt;
    const int n = 30 + static_cast<int>(rng() % 90);
    std::vector<std::vector<std::string>> rows;
    rows.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) rows.push_back({std::to_string(i), kinds[rng() % kinds.size()]});
    // The old way: a stable sort of (text, row) entries, in row order, comparing the texts.
    std::vector<std::unique_ptr<TPairOfStringInt>> entries;
    entries.reserve(rows.size());
    for (int i = 0; i < n; ++i) {
      entries.push_back(std::make_unique<TPairOfStringInt>(rows[i][1], i));
    }
    Trace.Take();
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const auto& A, const auto& B) { return func(A.get(), B.get()) < 0; });
    const std::vector<std::string> reported = Trace.Take();
    if (!reported.empty()) ++roundsReporting;
    // Their dialogs are held until the rows are in place, then shown once per message.
    std::vector<std::string> messages;
    for (size_t i = 2; i < reported.size(); i += 3) {
      if (std::find(messages.begin(), messages.end(), reported[i]) == messages.end()) {
        messages.push_back(reported[i]);
      }
    }
    std::vector<std::string> ascending;
    ascending.reserve(entries.size());
    for (const auto& e : entries) ascending.push_back(std::to_string(e->Val2));
    for (const bool up : {true, false}) {
      SCOPED_TRACE(up ? "ascending" : "descending");
      direction(up);
      W->SetRowCount(2);
      Fill(rows);
      Trace.Take();
      Trace.FDialogs.clear();
      W->TrierColonne(2, func);
      EXPECT_EQ(Trace.Take(), reported);
      EXPECT_EQ(Trace.FDialogs, messages);
      std::vector<std::string> expected = ascending;
      if (!up) std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(Column(1), expected);
      EXPECT_EQ(Column(0).back(), std::to_string(n));
    }
  }
  EXPECT_GE(roundsReporting, 2) << "impossible dates compared as dates";
}

// Attributes stay with the cells' places: a text sorted into a cell with a maximum length is
// cut to it, as writing it there would cut it.
TEST_F(MyStringGrid, SortedTextsTakeTheirNewCellsMaximumLength) {
  Fill({{"b", "long text"}, {"a", "short"}});
  W->SetCellTextMaxLength(2, 1, 4);
  W->TrierColonne(1);
  EXPECT_EQ(Column(1), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"shor", "long text"}));
  EXPECT_TRUE(Trace.Take().empty());
}

TEST_F(MyStringGrid, CellsAreDrawnOnTheirColours) {
  Fill({{"FA1", "ABC", "x", "1"}, {"FA2", "", "y", "2"}});
  W->SetCellBackColor(4, 2, 0x00FF00);
  Grid->SetCol(2);  // current cell (2, 1): selected
  const QImage img = Render();
  // Samples a pixel at an offset from the cell's top left corner; 2 pixels in, it meets the
  // background rather than the centred text.
  auto at = [&](int32_t C, int32_t R, int dx, int dy) {
    const TRect r = Grid->CellRect(C, R);
    return img.pixelColor(r.Left + dx, r.Top + dy);
  };
  EXPECT_EQ(at(2, 2, 2, 2), QColor(255, 255, 255));  // a plain cell on white
  EXPECT_EQ(at(2, 1, 2, 2), QColor(0, 0, 0x80));     // selected: navy
  EXPECT_EQ(at(0, 1, 2, 2), Grid->palette().color(QPalette::Button));
  EXPECT_EQ(at(2, 0, 2, 2), Grid->palette().color(QPalette::Button));
  EXPECT_EQ(at(4, 2, 2, 2), QColor(0, 255, 0));
  // Text: white on the selected cell, centred.
  const TRect sel = Grid->CellRect(2, 1);
  // The bounds start crossed over, so the first bright pixel found sets both of them.
  int minX = sel.Right, maxX = sel.Left, whites = 0;
  for (int y = sel.Top; y < sel.Bottom - 1; ++y) {
    for (int x = sel.Left; x < sel.Right - 1; ++x) {
      if (img.pixelColor(x, y).lightness() > 200) {
        ++whites;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
    }
  }
  // Without any text the bounds would still be crossed and the comparison below would mean
  // nothing.
  ASSERT_GT(whites, 5);
  // Compares the free space left and right of the text; 3 pixels allow for rounding and glyph side
  // bearings.
  EXPECT_NEAR(minX - sel.Left, sel.Right - 1 - maxX, 3);
  // The fixed number is drawn in the grid font's colour (dark).
  const TRect num = Grid->CellRect(0, 1);
  bool dark = false;
  for (int y = num.Top; y < num.Bottom - 1 && !dark; ++y) {
    for (int x = num.Left; x < num.Right - 1 && !dark; ++x) {
      dark = img.pixelColor(x, y).lightness() < 80;
    }
  }
  EXPECT_TRUE(dark);
}

TEST_F(MyStringGrid, TextWiderThanItsCellIsCutAtBothSides) {
  // Otherwise the write below would resize the columns, and the text might no longer be wider than
  // its cell.
  W->SetActivationAutoSize(false);
  for (int32_t c = 0; c < 5; ++c) Grid->SetColWidths(c, 40);
  W->SetCell(2, 1, "WWWWWWWWWWWWWWWWWWWW");
  const QImage img = Render();
  const TRect r = Grid->CellRect(2, 1);
  auto darkInColumn = [&](int x) {
    for (int y = r.Top; y < r.Bottom - 1; ++y) {
      if (img.pixelColor(x, y).lightness() < 128) return true;
    }
    return false;
  };
  // Centred text that is too wide overflows equally on both sides, so ink has to reach both edges
  // of the cell.
  EXPECT_TRUE(darkInColumn(r.Left));
  EXPECT_TRUE(darkInColumn(r.Right - 2));
  // Nothing spills into the neighbours.
  for (int y = r.Top + 2; y < r.Bottom - 2; ++y) {
    EXPECT_EQ(img.pixelColor(r.Right + 2, y), QColor(255, 255, 255));
  }
}

TEST_F(MyStringGrid, DoubleClickReachesTheGridsHandlerOnDataCellsOnly) {
  Fill({{"a", "b"}});
  auto dbl = [&](int32_t C, int32_t R) {
    QPoint local;
    QWidget* target = ClientTarget(Grid, Center(C, R), local);
    // The synthetic event does not move the real cursor, so it is placed on the same spot for code
    // that asks for the cursor's position.
    QCursor::setPos(target->mapToGlobal(local));
    QTest::mouseDClick(target, Qt::LeftButton, {}, local);
  };
  dbl(2, 1);
  EXPECT_EQ(SavedDblClicks, 1);
  // A title and a row number: the wrapper keeps both from the grid's own handler, and the count
  // stays at 1.
  dbl(2, 0);
  dbl(0, 1);
  EXPECT_EQ(SavedDblClicks, 1);
}

TEST_F(MyStringGrid, MouseMoveShowsTheCellsHint) {
  Fill({{"a", "b"}});
  W->SetCellHint(3, 1, "aide");
  QPoint local;
  QWidget* cells = ClientTarget(Grid, Center(3, 1), local);
  QTest::mouseMove(cells, local);
  EXPECT_EQ(Grid->Hint(), "aide");
  // The point is converted to the coordinates of the widget already in use. Cell (2, 1) has no
  // hint, so the previous one must disappear.
  QTest::mouseMove(cells, cells->mapFrom(Grid, GridPoint(Grid, Center(2, 1))));
  EXPECT_EQ(Grid->Hint(), "");
}

// The shortcuts taken while rows are added (cached widths, numbering only what changed, no
// colour pass without constraints) give what the full passes give.
TEST_F(MyStringGrid, ShortcutsGiveTheFullResult) {
  std::mt19937 rng(3);
  for (int i = 0; i < 60; ++i) {
    const int32_t last = W->GetRowCount() - 1;
    W->SetCellFromColName("Piece", last, "FA" + std::to_string(rng() % 1000));
    W->SetCellFromColName("Designation", last, std::string(rng() % 30, 'M'));
    W->SetRowCount(W->GetRowCount() + 1);
    if (i % 17 == 5) W->DeleteLine(1 + static_cast<int32_t>(rng() % (W->GetRowCount() - 1)));
  }
  W->SetCell(0, 7, "x");  // someone overwrote a number
  W->SetCellBackColor(2, 3, 0x00FF00);
  W->AddColorConstraint(3, 4, {tsNotEmpty, clRed, "plein", nullptr});
  W->SetRowCount(W->GetRowCount() + 1);
  for (int32_t r = 1; r < W->GetRowCount(); ++r) EXPECT_EQ(Grid->Cells(0, r), std::to_string(r));
  EXPECT_EQ(W->GetCellBackColor(2, 3), clWindow);
  EXPECT_EQ(W->GetCellBackColor(3, 4), Grid->Cells(3, 4).empty() ? clWindow : clRed);

  QFontMetrics fm(Grid->Font()->ToQFont(), Grid);
  std::vector<int32_t> content(5, CONST_COLON_MIN_SIZE);
  for (int32_t c = 0; c < 5; ++c) {
    for (int32_t r = 0; r < W->GetRowCount(); ++r) {
      content[c] = std::max(
          content[c],
          static_cast<int32_t>(fm.horizontalAdvance(QString::fromStdString(Grid->Cells(c, r)))));
    }
  }
  const bool scroll = W->GetRowCount() > Grid->VisibleRowCount() + 1;
  const std::vector<int32_t> expect = TMyStringGrid::FitWidths(content, 717, scroll);
  for (int32_t c = 0; c < 5; ++c) EXPECT_EQ(Grid->ColWidths(c), expect[c]) << c;
  EXPECT_TRUE(Trace.Take().empty());
}

// Rows added with the processing off, then MettreAJour from the first row written, end as
// rows added one at a time with every full pass.
TEST_F(MyStringGrid, MettreAJourFromARowGivesWhatAddingRowByRowGives) {
  QWidget otherWindow;
  TStringGrid* otherGrid = MakeWindowGrid(&otherWindow);
  TMyStringGrid other(otherGrid, nullptr);
  other.SetTitles("Piece;CIP;Designation;Qté");
  for (TMyStringGrid* w : {W.get(), &other}) {
    // Placed on the title row, so that added rows inherit it. Row 1 already exists and gets
    // nothing from this.
    w->AddColorConstraint(2, 0, {tsNotCIPNotEmpty, clRed, "CIP", nullptr});
    w->AddColorConstraint(4, 0, {tsNotIntegerNotEmpty, clSilver, "Qte", nullptr});
    // Row 1 was there before the title row got its constraint, so column 4 needs it separately.
    w->AddColorConstraint(4, 1, {tsNotIntegerNotEmpty, clSilver, "Qte", nullptr});
  }
  auto add = [](TMyStringGrid& AW, int AFrom, int ACount) {
    for (int i = AFrom; i < AFrom + ACount; ++i) {
      const int32_t last = AW.GetRowCount() - 1;
      // Every third number, starting at i = 0, has a wrong last digit and fails the CIP check; the
      // others pass.
      AW.SetCellFromColName("CIP", last, i % 3 == 0 ? "1234563" : "1234562");
      // "2O" ends with the letter O, not a zero, so it is not an integer.
      AW.SetCellFromColName("Qté", last, i % 4 == 0 ? "2O" : std::to_string(i));
      AW.SetRowCount(AW.GetRowCount() + 1);
    }
  };
  add(*W, 0, 5);
  add(*W, 5, 7);
  add(other, 0, 5);
  // The still empty last row, 6, where the next batch starts writing. It has to be read before
  // that batch moves the end.
  const int32_t first = other.GetRowCount() - 1;
  other.SetActivationTraitements(false);
  add(other, 5, 7);
  other.SetActivationTraitements(true);
  // Processing must be on again first, since colour passes do nothing while it is off. Starting at
  // this row is enough: the earlier ones were processed as they were added.
  other.MettreAJour(first);
  ASSERT_EQ(other.GetRowCount(), W->GetRowCount());
  for (int32_t c = 0; c < 5; ++c) {
    ASSERT_EQ(other.TableRowCount(c), W->TableRowCount(c)) << c;
    for (int32_t r = 0; r < W->GetRowCount(); ++r) {
      EXPECT_EQ(otherGrid->Cells(c, r), Grid->Cells(c, r)) << c << " " << r;
      EXPECT_EQ(other.GetCellBackColor(c, r), W->GetCellBackColor(c, r)) << c << " " << r;
      EXPECT_EQ(other.GetCellHint(c, r), W->GetCellHint(c, r)) << c << " " << r;
      EXPECT_EQ(other.GetCellColorConstraints(c, r)->size(),
                W->GetCellColorConstraints(c, r)->size());
    }
  }
  // Entry i goes to row i + 1: row 10 holds i = 9, a multiple of 3 and so a bad CIP, and row 9
  // holds i = 8, a multiple of 4 and so "2O".
  EXPECT_EQ(other.GetCellBackColor(2, 10), clRed) << "a row added with the processing off";
  EXPECT_EQ(other.GetCellBackColor(4, 9), clSilver);
  EXPECT_TRUE(Trace.Take().empty());
}

// Rows added inside updates (nested, as an error dialog's event loop nests them) end as rows
// added one at a time: the same texts, numbers, colours, hints and widths. The view is told of
// them once, when the outermost update ends; an inner end already catches the tables and the
// colours up.
TEST_F(MyStringGrid, RowsAddedInAnUpdateEndAsRowsAddedOneByOne) {
  QWidget otherWindow;
  TStringGrid* otherGrid = MakeWindowGrid(&otherWindow);
  TMyStringGrid other(otherGrid, nullptr);
  other.SetTitles("Piece;CIP;Designation;Qté");
  for (TMyStringGrid* w : {W.get(), &other}) {
    w->AddColorConstraint(2, 0, {tsNotCIPNotEmpty, clRed, "CIP", nullptr});
    w->AddColorConstraint(4, 0, {tsNotIntegerNotEmpty, clSilver, "Qte", nullptr});
    w->SetCellTextMaxLength(3, 1, 12);  // rows added take it from the first data row
  }
  auto add = [](TMyStringGrid& AW, int AFrom, int ACount) {
    for (int i = AFrom; i < AFrom + ACount; ++i) {
      const int32_t last = AW.GetRowCount() - 1;
      AW.SetCellFromColName("Piece", last, "FA" + std::to_string(10000 + i));
      AW.SetCellFromColName("CIP", last, i % 3 == 0 ? "1234563" : "1234562");
      AW.SetCellFromColName("Designation", last, std::string(1 + i % 17, 'W'));
      AW.SetCellFromColName("Qté", last, i % 4 == 0 ? "2O" : std::to_string(i));
      AW.SetRowCount(AW.GetRowCount() + 1);
    }
  };
  add(*W, 0, 30);
  QSignalSpy inserted(otherGrid->CellModel(), &QAbstractItemModel::rowsInserted);
  QSignalSpy headers(otherGrid->CellModel(), &QAbstractItemModel::headerDataChanged);
  {
    const TMyStringGridUpdate outer(&other);
    add(other, 0, 10);
    {
      const TMyStringGridUpdate inner(&other);
      add(other, 10, 10);
    }
    EXPECT_EQ(other.GetCellBackColor(2, 13), clRed) << "caught up at the inner end";
    EXPECT_EQ(other.GetCellBackColor(4, 13), clSilver);
    EXPECT_EQ(other.TableRowCount(4), other.GetRowCount());
    EXPECT_TRUE(inserted.isEmpty());
    add(other, 20, 10);
    // Rows the tables will have when the update ends read as they will be.
    const int32_t last = other.GetRowCount() - 1;
    EXPECT_GT(last, other.TableRowCount(3));
    EXPECT_EQ(other.GetCellTextMaxLength(3, last), 12);
    EXPECT_EQ(other.GetCellAuthorizedChar(3, last), "all");
    EXPECT_EQ(other.GetCellColorConstraints(2, last)->size(), 1u);
    EXPECT_EQ(otherGrid->Cells(3, last - 1), std::string(12, 'W'));
  }
  EXPECT_EQ(inserted.size(), 1);
  EXPECT_TRUE(headers.isEmpty());
  ASSERT_EQ(other.GetRowCount(), W->GetRowCount());
  EXPECT_EQ(otherGrid->CellModel()->rowCount(), other.GetRowCount() - 1);
  for (int32_t c = 0; c < 5; ++c) {
    EXPECT_EQ(otherGrid->ColWidths(c), Grid->ColWidths(c)) << c;
    for (int32_t r = 0; r < W->GetRowCount(); ++r) {
      EXPECT_EQ(otherGrid->Cells(c, r), Grid->Cells(c, r)) << c << " " << r;
      EXPECT_EQ(other.GetCellBackColor(c, r), W->GetCellBackColor(c, r)) << c << " " << r;
      EXPECT_EQ(other.GetCellHint(c, r), W->GetCellHint(c, r)) << c << " " << r;
    }
  }
  EXPECT_EQ(other.GetCellBackColor(4, 25), clSilver);
  EXPECT_TRUE(Trace.Take().empty());
}

TEST_F(MyStringGrid, DestroyingTheWrapperGivesTheGridItsHandlersBack) {
  // The grid outlives the wrapper here, so its events must no longer go through the destroyed
  // object.
  W.reset();
  QTest::keyClick(Grid, Qt::Key_Down);
  EXPECT_EQ(SavedKeys.back(), VK_DOWN);
  EXPECT_FALSE(SavedSelects.empty());
}

}  // namespace
