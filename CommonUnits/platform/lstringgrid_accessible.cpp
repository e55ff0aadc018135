// The grid as an accessible table: titles, cells and the current cell for screen readers.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>
#include <algorithm>
#include <map>
#include <utility>

#include "lstringgrid.h"
#include "lstringgrid_p.h"

using namespace GridInternal;

// Presents the grid to assistive tools through Qt's accessibility interfaces. The installed
// factory makes one table interface for a grid, and that table makes cell interfaces on demand,
// keeping them in a map by column and row. Cells store only their position and read text, state
// and selection from the grid at each call, so nothing is copied that could go stale. Two
// numberings meet here: child indexes count the fixed titles and row numbers, while table rows and
// columns start after them. When the current cell changes, a focus event carries its child index,
// which the table's child lookup turns back into a cell.
class TGridAccessibleCell;

// Children are every cell of the grid, titles and row numbers included, row by row; the table
// itself (rows, columns, selection) covers the cells below and right of the fixed ones.
class TGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit TGridAccessible(TStringGrid* AGrid)
      : QAccessibleWidget(AGrid, QAccessible::Table), FGrid(AGrid) {}
  // Cells hold a plain pointer to this table, so they must not outlive it. Deleting by id also
  // removes them from Qt's registry.
  ~TGridAccessible() override {
    for (const auto& [cell, id] : FCells) QAccessible::deleteAccessibleInterface(id);
  }

  TStringGrid* Grid() const { return FGrid; }
  // The interface of a grid cell, made once and kept until the table goes.
  QAccessibleInterface* Cell(int32_t ACol, int32_t ARow) const;
  // Row by row, with fixed cells counted: in a grid of 5 columns, column 2 of row 3 is child 3 * 5
  // + 2 = 17. child() and NotifyCurrentCell() depend on this same order.
  int ChildIndex(int32_t ACol, int32_t ARow) const { return ARow * FGrid->ColCount() + ACol; }

  void* interface_cast(QAccessible::InterfaceType AType) override {
    if (AType == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(AType);
  }

  // QAccessibleInterface
  int childCount() const override { return FGrid->ColCount() * FGrid->RowCount(); }
  QAccessibleInterface* child(int AIndex) const override {
    const int32_t cols = FGrid->ColCount();
    // A grid without columns is turned away before the division below. With 5 columns, index 17
    // gives column 17 % 5 = 2 and row 17 / 5 = 3.
    if (AIndex < 0 || cols == 0 || AIndex >= childCount()) return nullptr;
    return Cell(AIndex % cols, AIndex / cols);
  }
  int indexOfChild(const QAccessibleInterface* AChild) const override;
  QAccessibleInterface* childAt(int AX, int AY) const override {
    const QPoint p = FGrid->viewport()->mapFromGlobal(QPoint(AX, AY));
    int32_t c = -1, r = -1;
    if (!FGrid->MouseToCell(p.x(), p.y(), c, r)) return nullptr;
    return Cell(c, r);
  }
  QAccessibleInterface* focusChild() const override {
    // Focus in a widget inside the grid, such as the in-place editor, counts as focus in the grid,
    // so the current cell is still reported while its text is edited.
    if (!FGrid->hasFocus() && !FGrid->isAncestorOf(QApplication::focusWidget())) return nullptr;
    return CurrentCell();
  }

  // QAccessibleTableInterface
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  // Takes table coordinates, row first, and shifts them past the fixed cells. With one fixed
  // column and one fixed row, cellAt(0, 0) is the grid cell at column 1, row 1.
  QAccessibleInterface* cellAt(int ARow, int AColumn) const override {
    if (ARow < 0 || AColumn < 0 || ARow >= rowCount() || AColumn >= columnCount()) return nullptr;
    return Cell(FGrid->FixedCols() + AColumn, FGrid->FixedRows() + ARow);
  }
  int columnCount() const override { return std::max(0, FGrid->ColCount() - FGrid->FixedCols()); }
  int rowCount() const override { return std::max(0, FGrid->RowCount() - FGrid->FixedRows()); }
  // AColumn is a table column, so the fixed columns are added before the title is read. Without a
  // fixed row the description is empty.
  QString columnDescription(int AColumn) const override {
    QStringList titles;
    for (int32_t r = 0; r < FGrid->FixedRows(); ++r)
      titles << ToQ(FGrid->Cells(FGrid->FixedCols() + AColumn, r));
    return titles.join(QLatin1Char(' ')).trimmed();
  }
  QString rowDescription(int ARow) const override {
    QStringList titles;
    for (int32_t c = 0; c < FGrid->FixedCols(); ++c)
      titles << ToQ(FGrid->Cells(c, FGrid->FixedRows() + ARow));
    return titles.join(QLatin1Char(' ')).trimmed();
  }
  int selectedCellCount() const override { return static_cast<int>(selectedCells().size()); }
  // Walks every cell below and right of the fixed ones and makes an interface for each selected
  // one. selectedCellCount() goes through here too, so even a count costs a full pass.
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> cells;
    for (int32_t r = FGrid->FixedRows(); r < FGrid->RowCount(); ++r)
      for (int32_t c = FGrid->FixedCols(); c < FGrid->ColCount(); ++c)
        if (FGrid->InSelection(c, r)) cells << Cell(c, r);
    return cells;
  }
  QList<int> selectedColumns() const override {
    QList<int> columns;
    for (int c = 0; c < columnCount(); ++c)
      if (isColumnSelected(c)) columns << c;
    return columns;
  }
  QList<int> selectedRows() const override {
    QList<int> rows;
    for (int r = 0; r < rowCount(); ++r)
      if (isRowSelected(r)) rows << r;
    return rows;
  }
  int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  bool isColumnSelected(int AColumn) const override {
    // Without this check a table with no rows would pass the loop untested and report its columns
    // as selected.
    if (rowCount() == 0) return false;
    for (int r = 0; r < rowCount(); ++r)
      if (!FGrid->InSelection(FGrid->FixedCols() + AColumn, FGrid->FixedRows() + r)) return false;
    return true;
  }
  bool isRowSelected(int ARow) const override {
    if (columnCount() == 0) return false;
    for (int c = 0; c < columnCount(); ++c)
      if (!FGrid->InSelection(FGrid->FixedCols() + c, FGrid->FixedRows() + ARow)) return false;
    return true;
  }
  // The grid's selection is its current cell and range; assistive tools only read it.
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  // Nothing needs updating on a change of the model, since the cell interfaces keep no data
  // besides their position.
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

 private:
  // The grid's current column and row start at 1, so a grid with a single row or column can have
  // them past its end; the result is then null.
  QAccessibleInterface* CurrentCell() const {
    if (FGrid->Col() >= FGrid->ColCount() || FGrid->Row() >= FGrid->RowCount()) return nullptr;
    return Cell(FGrid->Col(), FGrid->Row());
  }

  TStringGrid* FGrid;
  // Mutable because the const lookups add to it when a cell is first asked for. It holds ids,
  // which Qt's registry resolves to the interfaces.
  mutable std::map<std::pair<int32_t, int32_t>, QAccessible::Id> FCells;  // (col, row)
};

// Stands for a position in the grid, not for the data there: after rows are sorted or inserted,
// the same object reports whatever now lies at its column and row.
class TGridAccessibleCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  TGridAccessibleCell(TGridAccessible* ATable, int32_t ACol, int32_t ARow)
      : FTable(ATable), FGridPtr(ATable->Grid()), FCol(ACol), FRow(ARow) {}

  int32_t Col() const { return FCol; }
  int32_t Row() const { return FRow; }

  void* interface_cast(QAccessible::InterfaceType AType) override {
    // Titles and row numbers are headers, not cells of the table.
    if (AType == QAccessible::TableCellInterface && !IsHeader())
      return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
  }

  // QAccessibleInterface
  bool isValid() const override {
    // The guarded pointer turns null when the grid is destroyed. A cell left outside a shrunken
    // grid is invalid but stays in the table's map, and becomes valid again if the grid grows back
    // over it.
    return FGridPtr && FCol < FGridPtr->ColCount() && FRow < FGridPtr->RowCount();
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return FTable->window(); }
  QAccessibleInterface* parent() const override { return FTable; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text AType) const override {
    if (!isValid()) return {};
    if (AType == QAccessible::Description) {
      // The hint handler is optional, and calling an empty std::function would throw, so its
      // absence gives an empty description.
      return FGridPtr->OnGetCellHint ? ToQ(FGridPtr->OnGetCellHint(FCol, FRow)) : QString();
    }
    // Name and value are both the cell's text; other kinds of text are empty.
    if (AType != QAccessible::Name && AType != QAccessible::Value) return {};
    return ToQ(FGridPtr->Cells(FCol, FRow));
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const TRect r = FGridPtr->CellRect(FCol, FRow);
    // A cell that is not in view has an empty rectangle. state() relies on this to mark it
    // invisible.
    if (r.Width() <= 0 || r.Height() <= 0) return {};
    const QPoint topLeft = FGridPtr->viewport()->mapToGlobal(QPoint(r.Left, r.Top));
    return {topLeft, QSize(r.Width(), r.Height())};
  }
  QAccessible::Role role() const override {
    // The fixed row is tested first, so the corner cell, which is in both the fixed row and the
    // fixed column, is a column header.
    if (FRow < FGridPtr->FixedRows()) return QAccessible::ColumnHeader;
    if (FCol < FGridPtr->FixedCols()) return QAccessible::RowHeader;
    return QAccessible::Cell;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    // Headers keep the default state: they are neither focusable nor selectable, and table
    // selection does not cover them.
    if (IsHeader()) return s;
    s.focusable = true;
    s.selectable = true;
    s.selected = FGridPtr->InSelection(FCol, FRow);
    s.focused = FCol == FGridPtr->Col() && FRow == FGridPtr->Row() &&
                (FGridPtr->hasFocus() || FGridPtr->isAncestorOf(QApplication::focusWidget()));
    s.editable = (FGridPtr->Options() & goEditing) != 0;
    s.readOnly = !s.editable;
    s.invisible = rect().isEmpty();
    return s;
  }

  // QAccessibleTableCellInterface
  bool isSelected() const override { return FGridPtr->InSelection(FCol, FRow); }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  // The reverse of the shift in cellAt(): with one fixed column, grid column 1 is table column 0.
  // Header cells would give -1, but interface_cast() does not offer them as table cells.
  int columnIndex() const override { return FCol - FGridPtr->FixedCols(); }
  int rowIndex() const override { return FRow - FGridPtr->FixedRows(); }
  QList<QAccessibleInterface*> columnHeaderCells() const override {
    QList<QAccessibleInterface*> cells;
    for (int32_t r = 0; r < FGridPtr->FixedRows(); ++r) cells << FTable->Cell(FCol, r);
    return cells;
  }
  QList<QAccessibleInterface*> rowHeaderCells() const override {
    QList<QAccessibleInterface*> cells;
    for (int32_t c = 0; c < FGridPtr->FixedCols(); ++c) cells << FTable->Cell(c, FRow);
    return cells;
  }
  QAccessibleInterface* table() const override { return FTable; }

 private:
  // Either test is enough, so the corner counts as a header as well.
  bool IsHeader() const { return FRow < FGridPtr->FixedRows() || FCol < FGridPtr->FixedCols(); }

  TGridAccessible* FTable;
  QPointer<TStringGrid> FGridPtr;
  // Grid coordinates, fixed columns and rows included, unlike columnIndex() and rowIndex().
  int32_t FCol;
  int32_t FRow;
};

// Makes the interface on first request and registers it with Qt, which then owns it under the
// returned id. Later requests for the same position find the id in the map, so a client sees one
// identity per cell. The caller must pass a position inside the grid, as no range is checked here.
QAccessibleInterface* TGridAccessible::Cell(int32_t ACol, int32_t ARow) const {
  const auto key = std::make_pair(ACol, ARow);
  auto it = FCells.find(key);
  if (it == FCells.end()) {
    auto* cell = new TGridAccessibleCell(const_cast<TGridAccessible*>(this), ACol, ARow);
    it = FCells.emplace(key, QAccessible::registerAccessibleInterface(cell)).first;
  }
  return QAccessible::accessibleInterface(it->second);
}

int TGridAccessible::indexOfChild(const QAccessibleInterface* AChild) const {
  if (AChild == nullptr || AChild->parent() != this) return -1;
  const auto* cell = static_cast<const TGridAccessibleCell*>(AChild);
  return ChildIndex(cell->Col(), cell->Row());
}

namespace {

QAccessibleInterface* GridAccessibleFactory(const QString& AClassName, QObject* AObject) {
  // The class name is what makes the cast below valid. Null for other classes leaves them to Qt's
  // other factories.
  if (AClassName == QLatin1String("TStringGrid") && AObject != nullptr && AObject->isWidgetType())
    return new TGridAccessible(static_cast<TStringGrid*>(AObject));
  return nullptr;
}

}  // namespace

namespace GridInternal {

void InstallGridAccessibility() {
  // A function-local static is initialised once, so repeated calls install the factory a single
  // time. The comma expression supplies a value because installFactory() returns none.
  static const bool installed = (QAccessible::installFactory(GridAccessibleFactory), true);
  (void)installed;
}

}  // namespace GridInternal

void TStringGrid::NotifyCurrentCell() {
  // Screen readers follow the focus: say which cell is now current. Nothing to do (and no
  // cell interface to make) when no assistive tool listens.
  if (!QAccessible::isActive()) return;
  // A current cell that changes while the focus is elsewhere is not announced, or the reader would
  // be drawn away from the control in use.
  if (!hasFocus() && !isAncestorOf(QApplication::focusWidget())) return;
  QAccessibleEvent event(this, QAccessible::Focus);
  // Must number cells as ChildIndex() does, because the index is resolved through the table's
  // child().
  event.setChild(FRow * ColCount() + FCol);
  QAccessible::updateAccessibility(&event);
}
