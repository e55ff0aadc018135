// The grid as assistive tools and input methods see it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <vector>

#include "lstringgrid.h"
#include "model_check.h"
#include "window_grid.h"

namespace {

// The main window's grid with its titles and two lines.
class GridAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    Grid = MakeWindowGrid(&Window);
    Model = std::make_unique<TModelCheck>(Grid->CellModel());
    Grid->SetRowCount(3);
    const std::vector<std::vector<std::string>> rows = {
        {"", "Piece", "CIP", "Designation", "Qté"},
        {"1", "FA12345", "3400930000001", "DOLIPRANE 500", "2"},
        {"2", "DE1234", "3400930000002", "SPASFON", "1"}};
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < 5; ++c) Grid->SetCells(c, r, rows[r][c]);
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    Window.activateWindow();
    Grid->setFocus();
    Table = QAccessible::queryAccessibleInterface(Grid);
    ASSERT_NE(Table, nullptr);
  }

  QLineEdit* Editor() { return Grid->InplaceEditor(); }
  void Commit(QObject* ATarget, const QString& AText) {
    QInputMethodEvent event;
    event.setCommitString(AText);
    QCoreApplication::sendEvent(ATarget, &event);
  }

  QWidget Window;
  TStringGrid* Grid = nullptr;
  std::unique_ptr<TModelCheck> Model;
  QAccessibleInterface* Table = nullptr;
};

TEST_F(GridAccess, ReadsTitlesAndCellsAsATable) {
  EXPECT_EQ(Table->role(), QAccessible::Table);
  QAccessibleTableInterface* table = Table->tableInterface();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->columnCount(), 4);
  EXPECT_EQ(table->columnDescription(0), "Piece");
  EXPECT_EQ(table->columnDescription(3), "Qté");
  EXPECT_EQ(table->rowDescription(1), "2");

  QAccessibleInterface* cell = table->cellAt(1, 2);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->role(), QAccessible::Cell);
  EXPECT_EQ(cell->text(QAccessible::Name), "SPASFON");
  EXPECT_EQ(cell->parent(), Table);
  EXPECT_EQ(table->cellAt(1, 2), cell);  // one interface per cell
  QAccessibleTableCellInterface* place = cell->tableCellInterface();
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(place->rowIndex(), 1);
  EXPECT_EQ(place->columnIndex(), 2);
  // The titles and row numbers are the table's header children, before the cells (a cell's
  // own list of header cells is left alone: Qt 6.4 makes a new one at each call and never
  // frees it).
  EXPECT_EQ(Table->child(3)->role(), QAccessible::ColumnHeader);
  EXPECT_EQ(Table->child(3)->text(QAccessible::Name), "Designation");
  EXPECT_EQ(Table->child(2 * 5)->role(), QAccessible::RowHeader);
  EXPECT_EQ(Table->child(2 * 5)->text(QAccessible::Name), "2");
  EXPECT_EQ(table->cellAt(2, 0), nullptr);
  EXPECT_EQ(table->cellAt(0, 4), nullptr);

  // Every cell is a child, titles first; the one under a point is found by its place.
  EXPECT_EQ(Table->childCount(), 15);
  EXPECT_EQ(Table->child(3)->text(QAccessible::Name), "Designation");
  EXPECT_EQ(Table->indexOfChild(cell), 2 * 5 + 3);
  const QRect r = cell->rect();
  ASSERT_FALSE(r.isEmpty());
  EXPECT_TRUE(QRect(Grid->mapToGlobal(QPoint(0, 0)), Grid->size()).contains(r));
  EXPECT_EQ(Table->childAt(r.center().x(), r.center().y()), cell);

  // Texts are read live, not copied when the interface was made.
  Grid->SetCells(3, 2, "SPASFON LYOC");
  EXPECT_EQ(cell->text(QAccessible::Name), "SPASFON LYOC");
  Grid->SetRowCount(2);
  EXPECT_FALSE(cell->isValid());
  EXPECT_EQ(table->rowCount(), 1);
}

TEST_F(GridAccess, FollowsTheCurrentCell) {
  // A screen reader told of a focus change asks the table for its focused child.
  QTest::keyClick(Grid, Qt::Key_Down);
  QTest::keyClick(Grid, Qt::Key_Right);
  ASSERT_EQ(Grid->Col(), 2);
  ASSERT_EQ(Grid->Row(), 2);
  QAccessibleInterface* current = Table->focusChild();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->text(QAccessible::Name), "3400930000002");
  EXPECT_TRUE(current->state().focused);
  EXPECT_TRUE(current->state().selected);
  EXPECT_FALSE(Table->tableInterface()->cellAt(0, 0)->state().focused);
  EXPECT_FALSE(Table->tableInterface()->cellAt(0, 0)->state().selected);
  EXPECT_EQ(Table->indexOfChild(current), 2 * 5 + 2);
  // A range selected with Shift is what the table says is selected.
  QTest::keyClick(Grid, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(Table->tableInterface()->selectedCellCount(), 2);
  EXPECT_TRUE(Table->tableInterface()->cellAt(1, 1)->state().selected);
}

TEST_F(GridAccess, ComposedCharactersAreTypedIntoCells) {
  EXPECT_TRUE(Grid->testAttribute(Qt::WA_InputMethodEnabled));
  EXPECT_TRUE(Grid->inputMethodQuery(Qt::ImEnabled).toBool());
  // A character committed to the grid opens the editor on the current cell, as a key does.
  Commit(Grid, "é");
  ASSERT_TRUE(Grid->EditorMode());
  EXPECT_EQ(Grid->Cells(1, 1), "é");
  // In the editor: a composition in progress changes nothing yet, its commit does.
  QInputMethodEvent composing("^", {});
  QCoreApplication::sendEvent(Editor(), &composing);
  EXPECT_EQ(Grid->Cells(1, 1), "é");
  Commit(Editor(), "ê");
  EXPECT_EQ(Grid->Cells(1, 1), "éê");

  // The key-press handler filters composed characters too, byte by byte as typed ones.
  Grid->OnKeyPress = [](TStringGrid*, char& K) {
    if (K < '0' || K > '9') K = 0;
  };
  Commit(Editor(), "ü");
  EXPECT_EQ(Grid->Cells(1, 1), "éê");
  Commit(Editor(), "7");
  EXPECT_EQ(Grid->Cells(1, 1), "éê7");
  QTest::keyClick(Editor(), Qt::Key_Return);
  ASSERT_FALSE(Grid->EditorMode());
  Commit(Grid, "ö");
  EXPECT_FALSE(Grid->EditorMode());
  EXPECT_EQ(Grid->Cells(1, 1), "éê7");

  // Without cell editing the grid takes no input method text.
  Grid->OnKeyPress = nullptr;
  Grid->SetOptions(Grid->Options() & ~static_cast<TGridOptions>(goEditing));
  EXPECT_FALSE(Grid->inputMethodQuery(Qt::ImEnabled).toBool());
  Commit(Grid, "é");
  EXPECT_FALSE(Grid->EditorMode());
  EXPECT_EQ(Grid->Cells(1, 1), "éê7");
}

}  // namespace
