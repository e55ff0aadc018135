// The grid control's parts: its cell model, the delegate that paints and edits, the in-place
// editor, the headers that show the fixed row and column, and helpers shared by its files. Not
// part of its interface.
#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QString>
#include <QStyledItemDelegate>
#include <QValidator>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lstringgrid.h"
#include "ltextwidths.h"

class QKeyEvent;

namespace GridInternal {

QString ToQ(const std::string& AText);
TShiftState ShiftOf(Qt::KeyboardModifiers AMods, Qt::MouseButtons AButtons = Qt::NoButton);
TMouseButton ButtonOf(Qt::MouseButton AButton);
// Qt key to the toolkit's virtual-key code; 0 for keys without one.
uint16_t VirtualKeyOf(const QKeyEvent* AEvent);
// Bytes below 0x20 and 0x7F, which no key or paste may put into a cell.
bool IsControlByte(char AByte);
bool IsControlChar(QChar AChar);
// A character no key or paste puts into a cell: a control one, or white space where a column
// takes none.
bool Refused(QChar AChar, bool ANoWhitespace);
// A pasted text as the rows and fields a spreadsheet copies: lines ended by CR LF, LF or CR
// (the last line end closes the last line), fields separated by tabs. Empty for an empty text.
std::vector<std::vector<QString>> SplitPasted(const QString& AText);

}  // namespace GridInternal

// Every text of the grid, fixed cells included: the data cells are the model's items, the
// fixed row and column its header data.
class TGridModel : public QAbstractTableModel {
 public:
  explicit TGridModel(TStringGrid* AGrid);

  int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& AIndex, int ARole) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
  Qt::ItemFlags flags(const QModelIndex& AIndex) const override;

  int32_t Cols() const { return FCols; }
  int32_t Rows() const { return static_cast<int32_t>(FCells.size()); }
  // Rows the view knows of: rows added while updating are told when the update ends.
  int32_t ShownRows() const { return Rows() - FPendingRows; }
  int32_t FixedCols() const { return FFixedCols; }
  int32_t FixedRows() const { return FFixedRows; }
  const std::string& Cell(int32_t ACol, int32_t ARow) const;
  const std::vector<std::string>& Row(int32_t ARow) const;

  // False when the cell is outside the grid or already held that text.
  bool SetCell(int32_t ACol, int32_t ARow, const std::string& AValue);
  // Between the two, rows added at the end are told as one insertion and text changes as one
  // range, instead of one by one.
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return FUpdating > 0; }
  // Tells the view now what changed while updating: any other change needs it in step.
  void Flush();
  void SetSize(int32_t ACols, int32_t ARows);
  void SetFixed(int32_t AFixedCols, int32_t AFixedRows);
  void DeleteRow(int32_t ARow);
  // An empty row at ARow (fixed rows excluded) whose key is AKey, a fresh one when 0.
  void InsertRow(int32_t ARow, uint64_t AKey);
  uint64_t RowKey(int32_t ARow) const;
  int32_t RowOfKey(uint64_t AKey) const;
  void MoveRows(const std::vector<int32_t>& AFrom);

  // See TStringGrid::TakeChangedFrom.
  int32_t TakeChangedFrom(bool AFirstColumn) {
    return std::exchange(AFirstColumn ? FFirstColumnChangedFrom : FChangedFrom, INT32_MAX);
  }

  // Widest text of a column; widths are tracked from the first question on.
  int32_t MaxTextWidth(int32_t ACol);
  // A text's width in the grid's font.
  int32_t TextWidth(const std::string& AText);
  void ForgetWidths();

 private:
  void Track(int32_t ACol, const std::string& AText, int32_t ADelta);
  void AppendRows(int32_t ARows);
  void KeysFollowRows();
  // Rows from ARow on were added, removed or moved (AMoved: column 0's texts stayed).
  void RowsChangedFrom(int32_t ARow, bool AMoved = false) {
    FChangedFrom = std::min(FChangedFrom, ARow);
    if (!AMoved) FFirstColumnChangedFrom = std::min(FFirstColumnChangedFrom, ARow);
  }

  TStringGrid* FGrid;
  std::vector<std::vector<std::string>> FCells;  // [row][col]
  // One key per row, that stays with the row wherever it moves; never reused.
  std::vector<uint64_t> FKeys;
  uint64_t FLastKey = 0;
  int32_t FUpdating = 0;
  int32_t FPendingRows = 0;
  QRect FChanged;  // cells changed while updating, in grid coordinates
  int32_t FCols = 0;
  int32_t FFixedCols = 0;
  int32_t FFixedRows = 0;
  std::unique_ptr<TTextWidths> FWidths;  // while widths are tracked
  std::vector<TWidthCounts> FColumnWidths;
  int32_t FChangedFrom = INT32_MAX;
  int32_t FFirstColumnChangedFrom = INT32_MAX;
};

// Takes out the control characters that a drop or an input method brings (and whitespace, in a
// column that takes none), the caret staying after what was inserted. Line ends and tabs are
// refused whole: they separate cells, and taking them out would join two cells' texts into one.
class TNoControlChars : public QValidator {
 public:
  TNoControlChars(QObject* AParent, bool ANoWhitespace)
      : QValidator(AParent), FNoWhitespace(ANoWhitespace) {}
  State validate(QString& AText, int& APos) const override;

 private:
  bool FNoWhitespace;
};

// The in-place editor, with what its edit started from.
class TGridEditor : public QLineEdit {
 public:
  TGridEditor(QWidget* AParent, TStringGrid* AGrid) : QLineEdit(AParent), Grid(AGrid) {}
  TStringGrid* Grid;
  int32_t Col = 0;
  uint64_t RowKey = 0;   // its row, followed if rows move while it is open
  std::string Original;  // the text Escape gives back, and the one the edit started from
  bool Filled = false;   // holds the get-edit-text handler's text
  bool Closed = false;   // its closing was told

 protected:
  // The menu's "Coller" pastes as Ctrl+V does: a block goes to the cells, not into this text.
  void contextMenuEvent(QContextMenuEvent* AEvent) override;
};

// Paints each data cell through the grid's owner-draw event and edits it in a line editor whose
// text reaches the cell as it is typed.
class TGridDelegate : public QStyledItemDelegate {
 public:
  explicit TGridDelegate(TStringGrid* AGrid) : QStyledItemDelegate(AGrid), FGrid(AGrid) {}

  void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
             const QModelIndex& AIndex) const override;
  QWidget* createEditor(QWidget* AParent, const QStyleOptionViewItem& AOption,
                        const QModelIndex& AIndex) const override;
  void setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const override;
  void setModelData(QWidget* AEditor, QAbstractItemModel* AModel,
                    const QModelIndex& AIndex) const override;
  void updateEditorGeometry(QWidget* AEditor, const QStyleOptionViewItem& AOption,
                            const QModelIndex& AIndex) const override;
  // The grid is going: nothing more reaches it.
  void Detach() { FGrid = nullptr; }

 protected:
  bool eventFilter(QObject* AObject, QEvent* AEvent) override;

 private:
  TStringGrid* FGrid;
};

// A header painted like the fixed cells it shows, through the owner-draw event.
class TGridHeader : public QHeaderView {
 public:
  TGridHeader(Qt::Orientation AOrientation, TStringGrid* AGrid);

  // The fixed row's height or the fixed column's width, as the grid set it: never measured
  // from the texts, which would take a pass over every row at each layout.
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void paintSection(QPainter* APainter, const QRect& ARect, int ALogicalIndex) const override;

 private:
  TStringGrid* FGrid;
};
