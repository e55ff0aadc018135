/*
 * Wraps a TStringGrid with per-cell tables (background, font, maximum length, read-only flag,
 * authorized characters, colour constraints, hint) and puts its own handlers in place of the
 * grid's, which it keeps to chain to or give back. MettreAJour brings everything in line with the
 * grid: table sizes, row numbers, colours, then column widths. Shared flags, switched together by
 * SetActivationTraitements, turn this processing off during batches and sorts. Between BeginUpdate
 * and EndUpdate, added rows may have no table entries yet (FTablesDeferred): code that writes an
 * entry calls TablesFollowGrid first, and several getters answer from a model row meanwhile.
 */
#include "lmystringgrid_unit.h"

#include <QCursor>
#include <memory>

#include "ltrace_unit.h"

namespace {

// GetRows and List return references, so the "nothing there" answer needs an object that outlives
// the call: these two empties live as long as the program.
const std::vector<std::string> NoRow;
const TColorConstraintList NoConstraints;

}  // namespace

const TColorConstraintList& TCellConstraints::List() const {
  return FList ? *FList : NoConstraints;
}

// Copy on write: the longer list is built apart and then swapped in. Cells that share the old list
// keep it unchanged, and so does an ExecuteColorConstraints that is walking it while a colour
// function adds a constraint.
void TCellConstraints::Add(const TQuadrupletTypeSimpleColorHintContrainte& AValue) {
  auto list = std::make_shared<TColorConstraintList>(List());
  list->push_back(AValue);
  FList = std::move(list);
}

// Val1 is the text compared; Val2 carries the row number and takes no part. SortedRows also
// recognises this function by its address and then sorts on prepared keys instead of calling it.
int32_t ComparePairsStringInt(const TPairOfStringInt* Item1, const TPairOfStringInt* Item2) {
  return SM->CompareStringsWithTypeDetection(Item1->Val1, Item2->Val1);
}

// ------------------------------------------------------------------------------ creation

TMyStringGrid::TMyStringGrid(TStringGrid* AGrid, TOnChangeEvent OnChangeProc) : FGrid(AGrid) {
  Initialisation(OnChangeProc);
}

// Gives back the handlers Initialisation took, one for one: a handler added there needs its line
// here too, or the grid would keep a lambda whose captured object is gone.
TMyStringGrid::~TMyStringGrid() {
  if (FGrid.isNull()) return;
  // The wrapper's handlers point at this object: the grid may outlive it.
  FGrid->OnClick = FSavedOnClick;
  FGrid->OnDblClick = FSavedOnDblClick;
  FGrid->OnDrawCell = FSavedOnDrawCell;
  FGrid->OnEnter = FSavedOnEnter;
  FGrid->OnExit = FSavedOnExit;
  FGrid->OnGetEditText = FSavedOnGetEditText;
  FGrid->OnKeyDown = FSavedOnKeyDown;
  FGrid->OnKeyPress = FSavedOnKeyPress;
  FGrid->OnKeyUp = FSavedOnKeyUp;
  FGrid->OnMouseDown = FSavedOnMouseDown;
  FGrid->OnMouseMove = FSavedOnMouseMove;
  FGrid->OnMouseUp = FSavedOnMouseUp;
  FGrid->OnMouseWheelDown = FSavedOnMouseWheelDown;
  FGrid->OnMouseWheelUp = FSavedOnMouseWheelUp;
  FGrid->OnSelectCell = FSavedOnSelectCell;
  FGrid->OnSetEditText = FSavedOnSetEditText;
  FGrid->OnGetCellHint = FSavedOnGetCellHint;
}

// Each handler is saved before it is replaced; the other order would save the wrapper's own
// lambda, which would then call itself through the saved copy. The hint handler is the exception
// to chaining: GetCellHint answers by itself and the saved one is kept for the destructor alone.
void TMyStringGrid::Initialisation(TOnChangeEvent OnChangeProc) {
  if (FGrid.isNull()) return;
  TStringGrid* g = FGrid;
  using S = TStringGrid;
  FSavedOnClick = g->OnClick;
  g->OnClick = [this](S* A) { OnClick(A); };
  FSavedOnDblClick = g->OnDblClick;
  g->OnDblClick = [this](S* A) { OnDblClick(A); };
  FSavedOnDrawCell = g->OnDrawCell;
  g->OnDrawCell = [this](S* A, int32_t C, int32_t R, const TRect& Rc, TGridDrawState St) {
    OnDrawCell(A, C, R, Rc, St);
  };
  FSavedOnEnter = g->OnEnter;
  g->OnEnter = [this](S* A) { OnEnter(A); };
  FSavedOnExit = g->OnExit;
  g->OnExit = [this](S* A) { OnExit(A); };
  FSavedOnGetEditText = g->OnGetEditText;
  g->OnGetEditText = [this](S* A, int32_t C, int32_t R, std::string& V) {
    OnGetEditText(A, C, R, V);
  };
  FSavedOnKeyDown = g->OnKeyDown;
  g->OnKeyDown = [this](S* A, uint16_t& K, TShiftState Sh) { OnKeyDown(A, K, Sh); };
  FSavedOnKeyPress = g->OnKeyPress;
  g->OnKeyPress = [this](S* A, char& K) { OnKeyPress(A, K); };
  FSavedOnKeyUp = g->OnKeyUp;
  g->OnKeyUp = [this](S* A, uint16_t& K, TShiftState Sh) { OnKeyUp(A, K, Sh); };
  FSavedOnMouseDown = g->OnMouseDown;
  g->OnMouseDown = [this](S* A, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) {
    OnMouseDown(A, B, Sh, X, Y);
  };
  FSavedOnMouseMove = g->OnMouseMove;
  g->OnMouseMove = [this](S* A, TShiftState Sh, int32_t X, int32_t Y) { OnMouseMove(A, Sh, X, Y); };
  FSavedOnMouseUp = g->OnMouseUp;
  g->OnMouseUp = [this](S* A, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) {
    OnMouseUp(A, B, Sh, X, Y);
  };
  FSavedOnMouseWheelDown = g->OnMouseWheelDown;
  g->OnMouseWheelDown = [this](S* A, TShiftState Sh, TPoint P, bool& H) {
    OnMouseWheelDown(A, Sh, P, H);
  };
  FSavedOnMouseWheelUp = g->OnMouseWheelUp;
  g->OnMouseWheelUp = [this](S* A, TShiftState Sh, TPoint P, bool& H) {
    OnMouseWheelUp(A, Sh, P, H);
  };
  FSavedOnSelectCell = g->OnSelectCell;
  g->OnSelectCell = [this](S* A, int32_t C, int32_t R, bool& Can) { OnSelectCell(A, C, R, Can); };
  FSavedOnSetEditText = g->OnSetEditText;
  g->OnSetEditText = [this](S* A, int32_t C, int32_t R, const std::string& V) {
    OnSetEditText(A, C, R, V);
  };
  FSavedOnGetCellHint = g->OnGetCellHint;
  g->OnGetCellHint = [this](int32_t ACol, int32_t ARow) { return GetCellHint(ACol, ARow); };

  FCallbackOnChange = OnChangeProc;

  // Defaults and flags are set before the calls at the end, since those return at once when their
  // flag is off and fill new table entries with these defaults. FDefaultFont is a pointer to the
  // grid's font, not a copy.
  FDefaultBackColor = CONST_DEFAULT_BACKGROUND_COLOR;
  FDefaultFont = g->Font();
  FDefaultAuthorizedChar = CONST_DEFAULT_AUTHORIZED_CHAR;
  FDefaultHint = "";
  FGridSelectedBackgroundColor = CONST_DEFAULT_SELECTED_BACKGROUND_COLOR;
  FGridFixedColor = CONST_DEFAULT_FIXED_COLOR;
  FSensTri = true;
  FColTri = 0;
  FOnChangeFlag = true;
  FUpdateColorsFlag = true;
  FMettreAJourFlag = true;
  FNumerotationFlag = true;
  FAutoSizeFlag = true;
  FUpdateOldCellVal = true;
  FActivationSelectCell = true;
  FOldCellVal = "";

  InitColors();
  InitColColorConstraints();
  // Last, because this is what sizes the tables from the grid, with the flags and defaults above
  // already in place.
  MettreAJour();
}

// A font by value for new table entries, with the default font's colour, size and style, or a
// plain TFont when there is no default font.
TFont TMyStringGrid::NewCellFont() const {
  TFont f;
  if (FDefaultFont != nullptr) CopyFont(*FDefaultFont, f);
  return f;
}

// Copies these three attributes and nothing else: whatever more a TFont holds stays as it was in
// DestFont.
void TMyStringGrid::CopyFont(const TFont& SourceFont, TFont& DestFont) {
  DestFont.Color = SourceFont.Color;
  DestFont.Size = SourceFont.Size;
  DestFont.Style = SourceFont.Style;
}

// The order matters. The tables are sized first, since numbering writes cells and resets their
// backgrounds; backgrounds go back to the default before the constraints, which set a colour where
// one applies but never clear one; widths come last, when the row numbers are in the cells to be
// measured.
void TMyStringGrid::MettreAJour() {
  if (!FMettreAJourFlag || FGrid.isNull()) return;
  ResizeTables();
  NumeroterLignes();
  InitColors();
  ExecuteColorConstraints();
  AutoSize();
}

// Makes each table as wide and as high as the grid. With one fixed row and 5 rows grown to 8, rows
// 5 to 7 of an existing column take the read-only flag and constraints of row 0, and the
// background, maximum length, authorized characters and hint of row 1. Grown from 1 row to 3,
// there was no data row to copy: the second group takes the defaults, the first still follows row
// 0.
void TMyStringGrid::ResizeTables() {
  if (FGrid.isNull()) return;
  // Cleared here and nowhere else in these methods: from now on each grid row has its own entry.
  FTablesDeferred = false;
  // The old sizes are read before the resizes below, which would otherwise make each column look
  // old. Column 0 stands for all of them, as they are resized alike.
  const size_t oldCols = FGridBackColor.size();
  const size_t oldRows = oldCols > 0 ? FGridBackColor[0].size() : 0;
  const size_t cols = static_cast<size_t>(std::max(0, GetColCount()));
  const size_t rows = static_cast<size_t>(std::max(0, GetRowCount()));
  const size_t fixedRows = static_cast<size_t>(std::max(0, GetFixedRows()));
  const bool readOnlyDefault = !(FGrid->Options() & goEditing);
  const TFont font = NewCellFont();
  FGridBackColor.resize(cols);
  FGridFont.resize(cols);
  FGridTextMaxLength.resize(cols);
  FGridReadOnly.resize(cols);
  FGridAuthorizedChar.resize(cols);
  FGridColorConstraints.resize(cols);
  FGridHints.resize(cols);
  // New rows of older columns take after the title row (read-only flag, constraints) and the
  // first data row (everything else), when those rows existed before; new columns take the
  // defaults. A column's new rows all take one value: most often the one its last rows share
  // already, which costs nothing.
  for (size_t c = 0; c < cols; ++c) {
    const bool row0Old = c < oldCols && oldRows > 0;
    const bool modelOld = c < oldCols && fixedRows < oldRows;
    // Fonts follow neither model row: new rows get the default font whatever their column holds.
    FGridFont[c].resize(rows, font);
    FGridReadOnly[c].resize(rows, row0Old ? FGridReadOnly[c][0] : readOnlyDefault);
    FGridColorConstraints[c].resize(rows,
                                    row0Old ? FGridColorConstraints[c][0] : TCellConstraints());
    FGridBackColor[c].resize(rows, modelOld ? FGridBackColor[c][fixedRows] : FDefaultBackColor);
    FGridTextMaxLength[c].resize(rows, modelOld ? FGridTextMaxLength[c][fixedRows] : -1);
    FGridAuthorizedChar[c].resize(
        rows, modelOld ? FGridAuthorizedChar[c][fixedRows] : FDefaultAuthorizedChar);
    FGridHints[c].resize(rows, modelOld ? FGridHints[c][fixedRows] : FDefaultHint);
  }
  FColNames.resize(cols);  // a new column has no name yet
}

// The same refresh, with colours worked out again from AFirstRow down only. The full pass runs
// with colours off, so it sees to tables, numbers and widths; then, for AFirstRow 10 in a grid of
// 12 rows, rows 10 and 11 of each column are reset and checked against their constraints. When
// colours are plain and the tables match, there is nothing to recolour and it stops early.
void TMyStringGrid::MettreAJour(int32_t AFirstRow) {
  if (!FMettreAJourFlag || FGrid.isNull()) return;
  const bool colors = FUpdateColorsFlag;
  FUpdateColorsFlag = false;
  MettreAJour();
  // Put back to what it was, not to true: a caller that had colours off keeps them off, and the
  // recolouring below is then skipped.
  FUpdateColorsFlag = colors;
  if (!FUpdateColorsFlag || (FColorsPlain && TablesMatchGrid())) return;
  for (int32_t c = 0; c < TableColCount(); ++c) {
    for (int32_t r = std::max(0, AFirstRow); r < TableRowCount(c); ++r) {
      InitColors(c, r);
      ExecuteColorConstraints(c, r);
    }
  }
  Repaint();
}

void TMyStringGrid::BeginUpdate() {
  if (FGrid.isNull()) return;
  // Only the first of nested calls freezes the grid; each call needs its own EndUpdate.
  if (FUpdateDepth++ == 0) {
    FGrid->TakeChangedFrom(false);  // changes before the update are not its own
    FGrid->BeginUpdate();
  }
  SetActivationTraitements(false);
}

// With two nested updates, the first EndUpdate brings the depth from 2 to 1: it refreshes, then
// turns the processing off again for the outer one. The second brings it to 0, leaves the
// processing on and unfreezes the grid. A call without its BeginUpdate finds a depth of 0 and does
// nothing.
void TMyStringGrid::EndUpdate() {
  if (FGrid.isNull() || FUpdateDepth == 0) return;
  // An inner update may end in an event loop nested in the outer one (an error dialog), which
  // paints: the tables and colours catch up at each end, the view at the last.
  const bool outermost = --FUpdateDepth == 0;
  SetActivationTraitements(true);
  // The first row changed since BeginUpdate tells where recolouring has to start. The second call
  // drops the changes this refresh has just made itself, so that an outer update does not count
  // them as its own.
  MettreAJour(FGrid->TakeChangedFrom(false));
  FGrid->TakeChangedFrom(false);
  if (outermost) {
    FGrid->EndUpdate();
  } else {
    SetActivationTraitements(false);
  }
}

// ------------------------------------------------------------------------------ grid access

TGridCanvas* TMyStringGrid::GetCanvas() const {
  // Without a grid the accessors from here on answer null or 0. Counts of 0 make the bounds tests
  // elsewhere fail, which is what keeps those methods from using a null FGrid.
  return FGrid ? FGrid->Canvas() : nullptr;
}
int32_t TMyStringGrid::GetWidth() const {
  return FGrid ? FGrid->GetWidth() : 0;
}
int32_t TMyStringGrid::GetColCount() const {
  return FGrid ? FGrid->ColCount() : 0;
}
int32_t TMyStringGrid::GetFixedCols() const {
  return FGrid ? FGrid->FixedCols() : 0;
}
int32_t TMyStringGrid::GetCol() const {
  return FGrid ? FGrid->Col() : 0;
}
int32_t TMyStringGrid::GetRowCount() const {
  return FGrid ? FGrid->RowCount() : 0;
}
int32_t TMyStringGrid::GetFixedRows() const {
  return FGrid ? FGrid->FixedRows() : 0;
}
int32_t TMyStringGrid::GetRow() const {
  return FGrid ? FGrid->Row() : 0;
}
int32_t TMyStringGrid::GetTopRow() const {
  return FGrid ? FGrid->TopRow() : 0;
}

// Gives a reference, not a copy: code that moves or rewrites rows has to copy what it still needs
// first, as SortRows does.
const std::vector<std::string>& TMyStringGrid::GetRows(int32_t Row) const {
  return FGrid ? FGrid->Rows(Row) : NoRow;
}

void TMyStringGrid::Repaint() {
  if (FGrid) FGrid->Repaint();
}

// ------------------------------------------------------------------------------ cells

std::string TMyStringGrid::GetCell(int32_t Col, int32_t Row) {
  // This test also covers the -1 that GetColIndex gives for an unknown name, and a null grid,
  // whose counts are 0.
  if (Col >= 0 && Col < GetColCount() && Row >= 0 && Row < GetRowCount()) {
    return FGrid->Cells(Col, Row);
  }
  M->Warning("TMyStringGrid.GetCell: bad col row : ", Col, Row);
  return "";
}

// The write that obeys the read-only flag; SetAuthorityCell is the one that passes over it. Both
// cut the text to the cell's maximum length. The cell's colour and hint are then worked out from
// the new text, but OnChange is not called from here.
void TMyStringGrid::SetCell(int32_t Col, int32_t Row, const std::string& Value) {
  const TStringGrid* grid = FGrid.data();
  if (grid == nullptr ||
      !(Col >= 0 && Col < grid->ColCount() && Row >= 0 && Row < grid->RowCount())) {
    M->Error("TMyStringGrid.SetCell:bad col row : ", Col, Row);
    return;
  }
  // WriteRules leaves both as they are when the tables have no column for this cell, so these
  // values mean "no limit, writable".
  int32_t maxLen = -1;
  bool readOnly = false;
  WriteRules(Col, Row, maxLen, readOnly);
  if (readOnly) {
    M->Warning("TMyStringGrid.SetCell:Trying to write in a read-only cell " + std::to_string(Col) +
               " " + std::to_string(Row));
    return;
  }
  WriteCut(Col, Row, Value, maxLen);
  // Both do nothing with the colour refresh off (a batch of rows): not even asked.
  if (FUpdateColorsFlag) {
    InitColors(Col, Row);
    ExecuteColorConstraints(Col, Row);
  }
}

void TMyStringGrid::WriteCut(int32_t ACol, int32_t ARow, const std::string& AValue,
                             int32_t AMaxLength) {
  // -1 means no limit; 0 is a real limit. The length compared is the string's size in bytes.
  if (AMaxLength != -1 && static_cast<int64_t>(AValue.size()) > AMaxLength) {
    FGrid->SetCells(ACol, ARow, SM->MyStrCopy(AValue, 1, AMaxLength));
  } else {
    FGrid->SetCells(ACol, ARow, AValue);
  }
}

// Writes whatever the read-only flag says, for the program's own texts: titles, row numbers,
// inserted lines. Old-value tracking is off meanwhile, so that nothing set off by the write
// replaces the text remembered for the selected cell. It is on at the end even if it was off
// before; NumeroterLignes and SortRows reproduce this where they skip the call.
void TMyStringGrid::SetAuthorityCell(int32_t Col, int32_t Row, const std::string& Value) {
  FUpdateOldCellVal = false;
  if (CheckBornes(Col, Row, true)) {
    int32_t maxLen = -1;
    bool readOnly = false;
    WriteRules(Col, Row, maxLen, readOnly);
    WriteCut(Col, Row, Value, maxLen);
  }
  if (FUpdateColorsFlag) {
    InitColors(Col, Row);
    ExecuteColorConstraints(Col, Row);
  }
  FUpdateOldCellVal = true;
}

// Looks both rules up at one go. The caller has checked the cell against the grid, as a negative
// index would turn into a huge one in the casts.
void TMyStringGrid::WriteRules(int32_t ACol, int32_t ARow, int32_t& AMaxLength,
                               bool& AReadOnly) const {
  // GetCellTextMaxLength and GetCellReadOnly, for a cell known to be inside the grid.
  const auto c = static_cast<size_t>(ACol);
  const auto r = static_cast<size_t>(ARow);
  if (c >= FGridTextMaxLength.size()) return;
  const TCellColumn<int32_t>& lengths = FGridTextMaxLength[c];
  const TCellColumn<bool>& flags = FGridReadOnly[c];
  if (r < lengths.size()) {
    AMaxLength = lengths[r];
    AReadOnly = flags[r];
  } else if (FTablesDeferred) {
    const auto model = static_cast<size_t>(FGrid->FixedRows());
    AMaxLength = model < lengths.size() ? lengths[model] : -1;
    AReadOnly = !flags.empty() ? flags[0] : !(FGrid->Options() & goEditing);
  }
}

// The flag decides about the messages alone, not about the result; a cell wrong both ways gives
// two messages.
bool TMyStringGrid::CheckBornes(int32_t ACol, int32_t ARow, bool ShowAlertIfNotGood) {
  const bool colOk = ACol >= 0 && ACol < GetColCount();
  const bool rowOk = ARow >= 0 && ARow < GetRowCount();
  if (ShowAlertIfNotGood && !colOk) {
    M->Error("le numero de colonne", ACol, "doit etre compris entre 0 et", GetColCount() - 1);
  }
  if (ShowAlertIfNotGood && !rowOk) {
    M->Error("le numero de ligne", ARow, "doit etre compris entre 0 et", GetRowCount() - 1);
  }
  return colOk && rowOk;
}

// The name is kept apart from the title cell, whose text may be cut to its maximum length or
// rewritten: GetColIndex looks in FColNames and so still finds the whole name.
void TMyStringGrid::SetColName(int32_t Col, const std::string& Value) {
  if (Col >= 0 && Col < static_cast<int32_t>(FColNames.size())) {
    FColNames[static_cast<size_t>(Col)] = Value;
    SetAuthorityCell(Col, 0, Value);
  } else {
    M->Error("TMyStringGrid.SetColName: trying to access a bad col");
  }
}

void TMyStringGrid::SetTitles(const std::string& TheTitres) {
  const int32_t n = SM->FieldCount(TheTitres, ';');
  // Titles cover the columns after the fixed ones, all or none. With 1 fixed column out of 4,
  // "A;B;C" has the 3 fields needed and goes to columns 1, 2 and 3; with two or four fields
  // nothing is written.
  if (n + GetFixedCols() != GetColCount()) {
    M->Error("TMyStringGrid.setTitles : donnees de titre pas a la bonne taille");
    return;
  }
  for (int32_t i = 1; i <= n; ++i) {
    SetColName(GetFixedCols() + i - 1, SM->GetField(TheTitres, i, ';'));
  }
}

// Columns sharing a name give the first one. An unknown name is reported here and gives -1, which
// GetCell and SetCell then refuse with a message of their own.
int32_t TMyStringGrid::GetColIndex(const std::string& AColName) {
  for (size_t i = 0; i < FColNames.size(); ++i) {
    if (FColNames[i] == AColName) return static_cast<int32_t>(i);
  }
  M->Error("TMyStringGrid.GetColIndex : colonne n'existe pas : " + AColName);
  return -1;
}

std::string TMyStringGrid::GetCellFromColName(const std::string& Col, int32_t Row) {
  return GetCell(GetColIndex(Col), Row);
}

void TMyStringGrid::SetCellFromColName(const std::string& Col, int32_t Row,
                                       const std::string& Value) {
  SetCell(GetColIndex(Col), Row, Value);
}

// ------------------------------------------------------------------------------ rows

void TMyStringGrid::SetRowCount(int32_t Value) {
  if (FGrid.isNull()) return;
  // At least one data row has to stay below the fixed ones: with one fixed row the smallest count
  // accepted is 2.
  if (Value <= GetFixedRows()) {
    M->Error("TMyStringGrid.SetRowCount : impossible de supprimer la premiere ligne");
    return;
  }
  if (Value == GetRowCount()) return;
  // While the count changes, OnSelectCell returns at once: a selection moved by the grid itself
  // must not count as the user leaving a cell.
  FActivationSelectCell = false;
  FGrid->SetRowCount(Value);
  FActivationSelectCell = true;
  // With the processing off the tables still follow the grid: a paint may come before the
  // processing is back on (an error dialog's event loop), and every cell it draws needs them.
  // Only the rows an update adds, which its grid does not show before it ends, get their
  // entries then, all at once.
  if (FMettreAJourFlag) {
    MettreAJour();
  } else if (FUpdateDepth > 0 && Value > TableRowCount(0)) {
    FTablesDeferred = true;
  } else {
    ResizeTables();
  }
}

void TMyStringGrid::SetRow(int32_t Value) {
  if (FGrid.isNull()) return;
  if (Value < 0 || Value >= GetRowCount()) {
    M->Warning("TMyStringGrid.SetRow : Bad new Row : ", Value);
    // Brought back into the grid: in 10 rows, 12 becomes 9 and -3 becomes 0. With no row at all
    // the outer max gives 0 rather than -1.
    Value = std::max(0, std::min(Value, GetRowCount() - 1));
  }
  const int32_t old = GetRow();
  // Done before the move: if the grid then calls OnSelectCell, that finds the cell being left
  // equal to the remembered text and does not call OnChange for it. With tracking off this line
  // changes nothing.
  SetOldCellVal(GetCell(GetCol(), GetRow()));
  FGrid->SetRow(Value);
  if (Value != old) FGrid->SetEditorMode(false);
}

void TMyStringGrid::SetTopRow(int32_t Value) {
  if (FGrid.isNull()) return;
  // A row out of range is dropped without a message; SortRows counts on that when the grid is
  // shorter than its view.
  if (Value >= GetFixedRows() && Value <= GetRowCount() - 1) FGrid->SetTopRow(Value);
}

void TMyStringGrid::DeleteLine(int32_t Pos) {
  if (FGrid.isNull()) return;
  if (!(Pos >= GetFixedRows() && Pos <= GetRowCount() - 1)) {
    M->Error("TMyStringGrid.DeleteLine: bad Row Position ", Pos);
    return;
  }
  // Before the grid changes: the tables need an entry for each row, or erasing entry Pos would not
  // match the grid's row Pos.
  TablesFollowGrid();
  FGrid->DeleteRow(Pos);
  const size_t p = static_cast<size_t>(Pos);
  auto dropRow = [p](auto& ATable) {
    for (auto& col : ATable) col.erase(p);
  };
  dropRow(FGridBackColor);
  dropRow(FGridTextMaxLength);
  dropRow(FGridReadOnly);
  dropRow(FGridAuthorizedChar);
  dropRow(FGridColorConstraints);
  dropRow(FGridHints);
  // Fonts move by value: each font object keeps its place and takes the attributes of the one
  // below it; the last one goes.
  // Past the rows with fonts of their own, every row's font is the same: nothing moves there.
  for (auto& col : FGridFont) {
    if (p >= col.size()) continue;
    // With 5 rows and row 2 deleted, row 2 takes the font of row 3 and row 3 that of row 4; then
    // the last entry is erased and 4 remain.
    for (size_t r = p; r + 1 < col.size() && r < col.OwnRows(); ++r) {
      const TFont below = col[r + 1];
      CopyFont(below, col.Own(r));
    }
    col.erase(col.size() - 1);
  }
  // The row is the current one already; what this call is for is to remember the text now in the
  // current cell, which may be another line's after the deletion.
  SetRow(GetRow());
  NumeroterLignes();
}

void TMyStringGrid::InsertLine(int32_t Pos, const std::vector<std::string>& ATexts, uint64_t AKey) {
  if (FGrid.isNull()) return;
  // Pos may equal the row count, which appends a line.
  if (!(Pos >= GetFixedRows() && Pos <= GetRowCount())) {
    M->Error("TMyStringGrid.InsertLine: bad Row Position ", Pos);
    return;
  }
  // Before InsertRow, for the same reason as in DeleteLine: entry and grid row have to have the
  // same index when the entry is inserted.
  TablesFollowGrid();
  FActivationSelectCell = false;
  FGrid->InsertRow(Pos, AKey);
  FActivationSelectCell = true;
  // The new row's attributes are those of a neighbouring data row (every data row of a column
  // has the same); its colours and hints are worked out again below.
  const size_t p = static_cast<size_t>(Pos);
  auto addRow = [p](auto& ATable) {
    for (auto& col : ATable) {
      if (p > col.size() || col.empty()) continue;
      // The row now at Pos is the model, or the last one when appending: with 5 rows, Pos 2 copies
      // row 2 and Pos 5 copies row 4. When there are no data rows yet, the model is the last fixed
      // row.
      const auto model = col[p < col.size() ? p : p - 1];
      col.insert(p, model);
    }
  };
  addRow(FGridBackColor);
  addRow(FGridTextMaxLength);
  addRow(FGridReadOnly);
  addRow(FGridAuthorizedChar);
  addRow(FGridColorConstraints);
  addRow(FGridHints);
  // Fonts move by value, as in DeleteLine: each keeps its place and takes the one above's.
  for (auto& col : FGridFont) {
    if (p > col.size() || col.empty()) continue;
    col.resize(col.size() + 1, NewCellFont());
    // Goes from the bottom up so that no font is overwritten before it is copied. With 5 rows and
    // Pos 2, the column grows to 6, then rows 5, 4 and 3 take the fonts of rows 4, 3 and 2; row 2
    // keeps the font it had. Rows beyond OwnRows share one font and are left out.
    for (size_t r = std::min(col.size() - 1, col.OwnRows()); r > p; --r) {
      const TFont above = col[r - 1];
      CopyFont(above, col.Own(r));
    }
  }
  FGrid->BeginUpdate();
  // ATexts is indexed by grid column, so its entries for fixed columns are skipped. A list that is
  // too short leaves the remaining cells as InsertRow made them.
  for (int32_t c = GetFixedCols(); c < GetColCount() && c < std::ssize(ATexts); ++c) {
    SetAuthorityCell(c, Pos, ATexts[static_cast<size_t>(c)]);
  }
  FGrid->EndUpdate();
  MettreAJour();
}

// Writes each row's number in column 0 from row 1 down; row 0 is the title row, whatever the
// number of fixed rows.
void TMyStringGrid::NumeroterLignes() {
  if (!FNumerotationFlag || FGrid.isNull()) return;
  FActivationSelectCell = false;
  // Rows numbered since their last change are skipped when rewriting them would change
  // nothing: their text is their number and their background is already the default one. A
  // write to the numbering column, or rows added or removed, undo the numbering below them.
  FNumberedRows = std::min(FNumberedRows, std::max(1, FGrid->TakeChangedFrom(true)));
  int32_t from = 1;
  // With constraints or colours about, numbering starts again from row 1, because SetAuthorityCell
  // also resets each number cell's background; with colours off or plain that would change
  // nothing.
  if ((FColorsPlain && TablesMatchGrid()) || !FUpdateColorsFlag) from = FNumberedRows;
  const int32_t rows = GetRowCount();
  // The numbers that change reach the view as one change of its header.
  FGrid->BeginUpdate();
  for (int32_t i = std::max(1, from); i <= rows - 1; ++i) SetAuthorityCell(0, i, std::to_string(i));
  FGrid->EndUpdate();
  // SetAuthorityCell leaves the old-value tracking on, rows skipped or not.
  if (rows > 1) FUpdateOldCellVal = true;
  FGrid->TakeChangedFrom(true);  // its own numbers
  // Without a column no number was written, so nothing is noted as numbered.
  if (GetColCount() > 0) FNumberedRows = std::max(1, rows);
  FActivationSelectCell = true;
}

// Empties each data cell, read-only ones included; fixed rows and columns keep their texts and no
// attribute is cleared, though colours and hints that depend on the text are worked out again.
void TMyStringGrid::EmptyFromText() {
  if (FGrid.isNull()) return;
  FGrid->BeginUpdate();
  for (int32_t c = GetFixedCols(); c <= GetColCount() - 1; ++c) {
    for (int32_t r = GetFixedRows(); r <= GetRowCount() - 1; ++r) SetAuthorityCell(c, r, "");
  }
  FGrid->EndUpdate();
}

void TMyStringGrid::SetGridRowHeight(int32_t NewHeight) {
  for (int32_t i = GetFixedRows(); i <= GetRowCount() - 1; ++i) SetRowHeight(i, NewHeight);
}

void TMyStringGrid::SetRowHeight(int32_t ARow, int32_t Value) {
  if (FGrid) FGrid->SetRowHeights(ARow, Value);
}

// Both are -1 when there is no grid, which callers' tests for a cell then reject.
void TMyStringGrid::MouseToCell(int32_t X, int32_t Y, int32_t& ACol, int32_t& ARow) const {
  ACol = -1;
  ARow = -1;
  if (FGrid) FGrid->MouseToCell(X, Y, ACol, ARow);
}

// Sets the five flags outright without remembering what they were, so nested use has to be counted
// outside, as EndUpdate does. Row numbering and automatic widths have flags of their own, left
// alone here.
void TMyStringGrid::SetActivationTraitements(bool Value) {
  FOnChangeFlag = Value;
  FUpdateColorsFlag = Value;
  FMettreAJourFlag = Value;
  FUpdateOldCellVal = Value;
  FActivationSelectCell = Value;
}

// FOldCellVal is the text OnSelectCell compares with the cell being left to decide whether it
// changed.
void TMyStringGrid::SetOldCellVal(const std::string& Value) {
  if (FUpdateOldCellVal) FOldCellVal = Value;
}

// ------------------------------------------------------------------------------ attributes

bool TMyStringGrid::InTables(int32_t ACol, int32_t ARow) const {
  return ACol >= 0 && ACol < static_cast<int32_t>(FGridBackColor.size()) && ARow >= 0 &&
         ARow < static_cast<int32_t>(FGridBackColor[static_cast<size_t>(ACol)].size());
}

// Looking at column 0 is enough, as the columns are kept at the same height. The shortcuts for
// plain colours need this test: rows the tables do not know cannot be called plain.
bool TMyStringGrid::TablesMatchGrid() const {
  const int32_t cols = static_cast<int32_t>(FGridBackColor.size());
  if (cols != GetColCount()) return false;
  return cols == 0 || static_cast<int32_t>(FGridBackColor[0].size()) == GetRowCount();
}

int32_t TMyStringGrid::TableRowCount(int32_t ACol) const {
  if (ACol < 0 || ACol >= TableColCount()) return 0;
  return static_cast<int32_t>(FGridBackColor[static_cast<size_t>(ACol)].size());
}

// A row the grid has already but the tables will get only at the next ResizeTables.
bool TMyStringGrid::DeferredRow(int32_t ACol, int32_t ARow) const {
  return FTablesDeferred && ACol >= 0 && ACol < TableColCount() && ARow >= TableRowCount(ACol) &&
         ARow < GetRowCount();
}

// For code about to write an entry or go through a table: without it, a setter called on a row
// added during an update would fail InTables and its value would be lost.
void TMyStringGrid::TablesFollowGrid() {
  if (FTablesDeferred) ResizeTables();
}

template <class T>
T TMyStringGrid::Entry(const TCellTable<T>& ATable, int32_t ACol, int32_t ARow, T ADefault) const {
  if (ACol < 0 || ACol >= std::ssize(ATable) || ARow < 0) return ADefault;
  const TCellColumn<T>& column = ATable[static_cast<size_t>(ACol)];
  if (ARow < std::ssize(column)) return column[static_cast<size_t>(ARow)];
  // A row an update added reads as the entry it gets when the update ends (ResizeTables): the
  // first data row's.
  if (!FTablesDeferred || ARow >= GetRowCount()) return ADefault;
  const int32_t model = GetFixedRows();
  return model < std::ssize(column) ? column[static_cast<size_t>(model)] : ADefault;
}

TColor TMyStringGrid::GetCellBackColor(int32_t ACol, int32_t ARow) const {
  return Entry(FGridBackColor, ACol, ARow, FDefaultBackColor);
}
// Points at the table's own font, not at a copy, so it should not be kept while rows or columns
// change. For a cell without an entry it is the default font, which callers test for null.
const TFont* TMyStringGrid::GetCellFont(int32_t ACol, int32_t ARow) const {
  return InTables(ACol, ARow) ? &FGridFont[ACol][ARow] : FDefaultFont;
}
int32_t TMyStringGrid::GetCellTextMaxLength(int32_t ACol, int32_t ARow) const {
  return Entry(FGridTextMaxLength, ACol, ARow, -1);
}
// Does not go through Entry because a new row's flag comes from row 0, not from the first data
// row.
bool TMyStringGrid::GetCellReadOnly(int32_t ACol, int32_t ARow) const {
  if (ACol < 0 || ACol >= TableColCount() || ARow < 0) return false;
  const TCellColumn<bool>& column = FGridReadOnly[static_cast<size_t>(ACol)];
  if (ARow < std::ssize(column)) return column[static_cast<size_t>(ARow)];
  // A row an update added reads as the entry it gets when the update ends (ResizeTables).
  if (!FTablesDeferred || ARow >= GetRowCount()) return false;
  return !column.empty() ? column[0] : !(FGrid->Options() & goEditing);
}
std::string TMyStringGrid::GetCellAuthorizedChar(int32_t ACol, int32_t ARow) const {
  return Entry(FGridAuthorizedChar, ACol, ARow, FDefaultAuthorizedChar);
}
const TColorConstraintList* TMyStringGrid::GetCellColorConstraints(int32_t ACol,
                                                                   int32_t ARow) const {
  // A cell without constraints gives an empty list; null means that the cell has no entry to
  // answer from. AddColorConstraint replaces the cell's list, so the pointer must not be kept
  // across it.
  if (InTables(ACol, ARow)) return &FGridColorConstraints[ACol][ARow].List();
  return DeferredRow(ACol, ARow) && TableRowCount(ACol) > 0 ? &FGridColorConstraints[ACol][0].List()
                                                            : nullptr;
}
std::string TMyStringGrid::GetCellHint(int32_t ACol, int32_t ARow) const {
  return Entry(FGridHints, ACol, ARow, FDefaultHint);
}

// The colour holds until the next colour pass over this cell, where InitColors puts the default
// back: a lasting colour has to come from a constraint.
void TMyStringGrid::SetCellBackColor(int32_t ACol, int32_t ARow, TColor AValue) {
  TablesFollowGrid();
  if (!InTables(ACol, ARow)) return;
  FGridBackColor[ACol].Set(ARow, AValue);
  // FColorsPlain says that each background and hint is the default and that no constraint is set.
  // Any setter that breaks this has to clear it, or the full passes would skip their work.
  if (AValue != FDefaultBackColor) FColorsPlain = false;
  Repaint();
}
void TMyStringGrid::SetCellFont(int32_t ACol, int32_t ARow, const TFont& AValue) {
  TablesFollowGrid();
  if (!InTables(ACol, ARow)) return;
  FGridFont[ACol].Set(ARow, AValue);
  Repaint();
}
void TMyStringGrid::SetCellTextMaxLength(int32_t ACol, int32_t ARow, int32_t AValue) {
  TablesFollowGrid();
  if (InTables(ACol, ARow)) FGridTextMaxLength[ACol].Set(ARow, AValue);
}
void TMyStringGrid::SetCellReadOnly(int32_t ACol, int32_t ARow, bool AValue) {
  TablesFollowGrid();
  if (InTables(ACol, ARow)) FGridReadOnly[ACol].Set(ARow, AValue);
}
void TMyStringGrid::SetCellAuthorizedChar(int32_t ACol, int32_t ARow, const std::string& AValue) {
  TablesFollowGrid();
  if (InTables(ACol, ARow)) FGridAuthorizedChar[ACol].Set(ARow, AValue);
}
void TMyStringGrid::AddColorConstraint(int32_t ACol, int32_t ARow,
                                       const TQuadrupletTypeSimpleColorHintContrainte& AValue) {
  TablesFollowGrid();
  if (!InTables(ACol, ARow)) return;
  // Own gives this row an entry of its own, so that rows sharing a value with it do not get the
  // constraint. Nothing is recoloured here: it takes effect at the next pass over the cell.
  FGridColorConstraints[ACol].Own(ARow).Add(AValue);
  FColorsPlain = false;
}
// As with the background, the next constraint pass over a data cell writes the hint anew from the
// default one.
void TMyStringGrid::SetCellHint(int32_t ACol, int32_t ARow, const std::string& AValue) {
  TablesFollowGrid();
  if (!InTables(ACol, ARow)) return;
  FGridHints[ACol].Set(ARow, AValue);
  if (AValue != FDefaultHint) FColorsPlain = false;
}

void TMyStringGrid::SetDefaultBackColor(TColor AValue) {
  // Compared before it is assigned: the table still holds the former default, so the next full
  // pass must not be skipped.
  if (AValue != FDefaultBackColor) FColorsPlain = false;
  FDefaultBackColor = AValue;
}
void TMyStringGrid::SetDefaultHint(const std::string& AValue) {
  if (AValue != FDefaultHint) FColorsPlain = false;
  FDefaultHint = AValue;
}
void TMyStringGrid::SetGridSelectedBackgroundColor(TColor AValue) {
  // Used when painting and not stored in any table, hence a repaint and no colour pass.
  FGridSelectedBackgroundColor = AValue;
  Repaint();
}
void TMyStringGrid::SetGridFixedColor(TColor AValue) {
  FGridFixedColor = AValue;
  Repaint();
}

// ------------------------------------------------------------------------------ colours

void TMyStringGrid::InitColors(int32_t ACol, int32_t ARow) {
  if (!FUpdateColorsFlag) return;
  TablesFollowGrid();
  if (InTables(ACol, ARow)) {
    FGridBackColor[ACol].Set(ARow, FDefaultBackColor);
  } else {
    M->Error("TMyStringGrid.InitColors: Bad Params ", ACol, ARow);
  }
}

void TMyStringGrid::InitColors() {
  if (!FUpdateColorsFlag) return;
  TablesFollowGrid();
  // Every background already is the default one.
  if (FColorsPlain && TablesMatchGrid()) return;
  for (auto& column : FGridBackColor) column.Fill(FDefaultBackColor);
}

// Removes each cell's constraints but leaves backgrounds and hints as they are; the next full pass
// brings those back to the default and then finds the colours plain.
void TMyStringGrid::InitColColorConstraints() {
  TablesFollowGrid();
  for (auto& column : FGridColorConstraints) column.Fill(TCellConstraints());
}

// Applies the cell's constraints in order. Each one that matches sets the background, so the last
// match wins, while the hints add up: two matches with hints "a" and "b", after an empty default
// hint, give the second one's colour and the hint "a-b". It expects InitColors to have run first,
// and reads the text rather than being given it.
void TMyStringGrid::ExecuteColorConstraints(int32_t ACol, int32_t ARow) {
  if (!FUpdateColorsFlag) return;
  TablesFollowGrid();
  if (!(ACol >= 0 && ACol < static_cast<int32_t>(FGridBackColor.size()))) {
    M->Error("TMyStringGrid.ExecuteColorconstraints: Bad Params Col ", ACol);
    return;
  }
  if (!(ARow >= 0 && ARow < static_cast<int32_t>(FGridBackColor[ACol].size()))) {
    M->Error("TMyStringGrid.ExecuteColorconstraints: Bad Params Row ", ARow);
    return;
  }
  // Fixed cells have no use for constraints, although the tables hold entries for them.
  if (ACol < GetFixedCols() || ARow < GetFixedRows()) return;
  // The hint and constraint tables follow the colour table's size (MettreAJour), but a grid
  // resized behind the wrapper's back must not make us read past them.
  const auto c = static_cast<size_t>(ACol);
  const auto r = static_cast<size_t>(ARow);
  auto hintHeld = [&] { return c < FGridHints.size() && r < FGridHints[c].size(); };
  if (!(hintHeld() && c < FGridColorConstraints.size() && r < FGridColorConstraints[c].size())) {
    return;
  }
  // The list as it is now: an external colour function may call back into the wrapper.
  const std::shared_ptr<const TColorConstraintList> constraints =
      FGridColorConstraints[c][r].Shared();
  // The hint has to be reset here too, or a cell whose constraints were removed would keep their
  // last hint.
  if (!constraints || constraints->empty()) {
    FGridHints[c].Set(r, FDefaultHint);
    return;
  }
  // The hint is made here and written back before any colour function runs (which may read
  // and extend it), then read again.
  std::string hint = FDefaultHint;
  bool held = true;
  // The cell's text, read again after a colour function (which may change it). A cell past
  // the grid is asked for at each constraint, as GetCell says each time that it is not there.
  auto inGrid = [&] { return ACol < GetColCount() && ARow < GetRowCount(); };
  bool readable = inGrid();
  std::string text = readable ? FGrid->Cells(ACol, ARow) : std::string();
  for (const auto& k : *constraints) {
    if (k.TheTypeSimple == tsSpecificColorByExternalFunction) {
      // A constraint without its function is passed over and the others still apply.
      if (k.TheCallbackExternalColorConstraint == nullptr) continue;
      if (held) FGridHints[c].Set(r, hint);
      const TColor color = k.TheCallbackExternalColorConstraint(ACol, ARow);
      // CONST_NO_COLOR leaves the background as earlier constraints made it. The cell is tested
      // again because the function just called may have changed the grid's size.
      if (color != CONST_NO_COLOR && InTables(ACol, ARow)) FGridBackColor[c].Set(r, color);
      held = hintHeld();
      if (held) hint = FGridHints[c][r];
      readable = inGrid();
      if (readable) text = FGrid->Cells(ACol, ARow);
    } else if (SM->CheckType(readable ? text : GetCell(ACol, ARow), k.TheTypeSimple)) {
      if (InTables(ACol, ARow)) FGridBackColor[c].Set(r, k.TheColor);
      // Once the hint's entry has gone, held stays false for the ordinary constraints after it,
      // and the hint is no longer built up nor written.
      held = held && hintHeld();
      if (!held) continue;
      if (hint.empty()) {
        hint = k.TheHint;
      } else {
        hint += "-";
        hint += k.TheHint;
      }
    }
  }
  if (held && hintHeld()) FGridHints[c].Set(r, hint);
}

void TMyStringGrid::ExecuteColorConstraints(int32_t ACol) {
  if (ACol >= 0 && ACol < static_cast<int32_t>(FGridBackColor.size())) {
    // Starts at row 0 and leaves it to the cell version to pass over the fixed rows.
    for (int32_t r = 0; r <= GetRowCount() - 1; ++r) ExecuteColorConstraints(ACol, r);
  } else {
    M->Error("TMyStringGrid.ExecuteColorconstraints: Bad Params col ", ACol);
  }
}

void TMyStringGrid::ExecuteColorConstraints() {
  if (!FUpdateColorsFlag) return;
  TablesFollowGrid();
  // Nothing to apply and every hint already is the default one.
  if (FColorsPlain && TablesMatchGrid()) return;
  for (int32_t c = 0; c <= GetColCount() - 1; ++c) ExecuteColorConstraints(c);
  // After a full pass, the shortcut holds again when no constraint is left and every
  // background and hint is back to its default.
  if (!TablesMatchGrid() || !FUpdateColorsFlag) return;
  bool plain = true;
  for (size_t c = 0; c < FGridBackColor.size() && plain; ++c) {
    plain = !FGridColorConstraints[c].Any([](const TCellConstraints& K) { return !K.empty(); }) &&
            !FGridBackColor[c].Any([this](TColor B) { return B != FDefaultBackColor; }) &&
            !FGridHints[c].Any([this](const std::string& H) { return H != FDefaultHint; });
  }
  FColorsPlain = plain;
}

// The callback comes first, so that the colours are worked out from the text it leaves in the
// cell.
void TMyStringGrid::OnChange(int32_t Col, int32_t Row, const std::string& OldVal) {
  if (!FOnChangeFlag) return;
  if (FCallbackOnChange != nullptr) FCallbackOnChange(Col, Row, OldVal);
  InitColors(Col, Row);
  ExecuteColorConstraints(Col, Row);
}

// ------------------------------------------------------------------------------ widths

std::vector<int32_t> TMyStringGrid::FitWidths(std::vector<int32_t> AContent, int32_t AGridWidth,
                                              bool AScrollBar) {
  if (AContent.empty()) return AContent;
  const int32_t n = static_cast<int32_t>(AContent.size());
  // What is left of the grid's width once the columns, the borders, one line per column and the
  // scroll bar, if any, are taken off; negative when the content is too wide.
  auto rest = [&](int64_t ASum) {
    return AGridWidth - ASum - CONST_EPAISSEUR_BORDURE_DROITE_ET_GAUCHE -
           (AScrollBar ? CONST_ASCENSEUR_WIDTH_PIXEL : 0) -
           static_cast<int64_t>(n) * CONST_EPAISSEUR_LIGNE_INTER_COLONNES;
  };
  int64_t sum = 0;
  for (int32_t w : AContent) sum += w;
  int64_t r = rest(sum);
  // The test on the sum avoids a division by zero when each width is 0; the last column then takes
  // all the room below.
  if (r > 0 && sum > 0) {
    for (auto& w : AContent) {
      w += static_cast<int32_t>(static_cast<double>(w) / static_cast<double>(sum) *
                                static_cast<double>(r));
    }
  }
  sum = 0;
  for (int32_t w : AContent) sum += w;
  r = rest(sum);
  if (r > 0) {
    AContent.back() = static_cast<int32_t>(
        std::max<int64_t>(CONST_COLON_MIN_SIZE, static_cast<int64_t>(AContent.back()) + r));
  }
  return AContent;
}

void TMyStringGrid::AutoSize() {
  if (!FAutoSizeFlag || FGrid.isNull()) return;
  const int32_t n = GetColCount();
  if (n <= 0) return;
  // More rows than the view and the fixed rows hold together means a scroll bar, whose width is
  // not free for the columns.
  const bool scroll = GetRowCount() > FGrid->VisibleRowCount() + GetFixedRows();
  std::vector<int32_t> widths(static_cast<size_t>(n));
  for (int32_t c = 0; c < n; ++c) {
    widths[static_cast<size_t>(c)] = std::max(CONST_COLON_MIN_SIZE, FGrid->MaxTextWidth(c));
  }
  widths = FitWidths(std::move(widths), GetWidth(), scroll);
  for (int32_t c = 0; c < n; ++c) FGrid->SetColWidths(c, widths[static_cast<size_t>(c)]);
}

// ------------------------------------------------------------------------------ sorting

void TMyStringGrid::TrierColonne(int32_t ThatCol) {
  TrierColonne(ThatCol, ComparePairsStringInt);
}

void TMyStringGrid::TrierColonne(int32_t ThatCol, TSortCompare Func) {
  {
    // The comparison reports impossible dates as errors. Their dialogs' event loops would let
    // replies add rows to a grid half sorted, its processing off and its sort keys already
    // read: the dialogs wait until every row is in its place.
    const THoldErrorDialogs hold;
    SortRows(ThatCol, Func);
  }
  // Outside the block on purpose: hold has to be destroyed first, or the dialogs would still be
  // held back.
  ShowHeldErrorDialogs();
}

// Sorts by moving whole rows in the grid, then selects the same line again at the same height in
// the view. The processing is off from the move until the numbering is done, and one full colour
// pass follows, because constraints depend on the texts that have moved.
void TMyStringGrid::SortRows(int32_t ThatCol, TSortCompare Func) {
  if (FGrid.isNull()) return;
  if (!(ThatCol >= 0 && ThatCol <= GetColCount() - 1)) {
    M->Error("TMyStringGrid.TrierColonne: bad col : ", ThatCol);
    Repaint();
    return;
  }
  // The entries are brought up to date before the processing goes off, since the cutting below
  // reads maximum lengths by position.
  TablesFollowGrid();
  if (Func == nullptr) Func = ComparePairsStringInt;
  const int32_t fixedCols = GetFixedCols();
  const int32_t fixedRows = GetFixedRows();
  const int32_t cols = GetColCount();
  const int32_t rows = GetRowCount();

  const std::vector<std::string>& current = GetRows(GetRow());
  // A copy, since the reference would show another line's texts after the move. The min keeps the
  // start inside a row shorter than the fixed columns.
  const std::vector<std::string> remembered(
      current.begin() + std::min<std::ptrdiff_t>(fixedCols, std::ssize(current)), current.end());
  // How far the current row is below the top one, used at the end to put the view back.
  const int32_t d = GetRow() - GetTopRow();

  SetActivationTraitements(false);

  // Row r of the sorted grid is row from[r] of the grid as it is: whole rows move in the grid
  // itself, where copying them through a temporary grid and back would put their texts. The
  // fixed columns keep theirs, and no per-cell attribute moves.
  const std::vector<int32_t> order = SortedRows(ThatCol, Func);
  std::vector<int32_t> from(static_cast<size_t>(rows));
  for (int32_t r = 0; r < fixedRows; ++r) from[static_cast<size_t>(r)] = r;
  for (size_t i = 0; i < order.size(); ++i) {
    // With one fixed row, 4 rows and order {3, 1, 2}, ascending gives from = {0, 3, 1, 2}.
    // Descending fills from the bottom and gives {0, 2, 1, 3}. The direction is handled here
    // alone: SortedRows gives ascending order whichever way FSensTri points.
    const int32_t to =
        FSensTri ? fixedRows + static_cast<int32_t>(i) : rows - 1 - static_cast<int32_t>(i);
    from[static_cast<size_t>(to)] = order[i];
  }
  FGrid->MoveRows(from);  // the numbers stay where they are
  // What writing each text back would do besides: cut it to its new cell's maximum length, and
  // leave the old-value tracking on.
  for (int32_t c = fixedCols; c <= cols - 1; ++c) {
    for (int32_t r = fixedRows; r <= rows - 1; ++r) {
      const int32_t maxLen = GetCellTextMaxLength(c, r);
      const std::string& text = FGrid->Cells(c, r);
      if (maxLen != -1 && std::ssize(text) > maxLen) {
        FGrid->SetCells(c, r, SM->MyStrCopy(text, 1, maxLen));
      }
    }
  }
  if (rows > fixedRows && cols > fixedCols) FUpdateOldCellVal = true;

  // The line is found again by its texts, fixed columns left out as they did not move. When
  // several lines have the same texts, the last of them ends up selected.
  for (int32_t r = fixedRows; r <= rows - 1; ++r) {
    const std::vector<std::string>& texts = GetRows(r);
    bool same = true;
    for (int32_t c = fixedCols; c <= cols - 1 && same; ++c) {
      const size_t k = static_cast<size_t>(c - fixedCols);
      same = k < remembered.size() && texts[static_cast<size_t>(c)] == remembered[k];
    }
    if (same) SetRow(r);
  }
  // With row 7 current and row 5 on top, d is 2; if the line lands on row 12, row 10 goes on top.
  // The max keeps the top row out of the fixed rows, the min keeps the last page full. In a grid
  // shorter than its view the result may be negative, which SetTopRow ignores.
  SetTopRow(Min(Max(GetRow() - d, fixedRows), rows - FGrid->VisibleRowCount()));

  NumeroterLignes();
  SetActivationTraitements(true);
  InitColors();
  ExecuteColorConstraints();
  Repaint();
}

// Gives the data rows' numbers in ascending order of their text in ThatCol. Nothing moves in the
// grid here: SortRows turns the list into the new layout.
std::vector<int32_t> TMyStringGrid::SortedRows(int32_t ThatCol, TSortCompare Func) const {
  const int32_t fixedRows = GetFixedRows();
  const int32_t rows = GetRowCount();
  std::vector<int32_t> order;
  order.reserve(static_cast<size_t>(std::max(0, rows - fixedRows)));
  // The type-aware order is not transitive across kinds of text: a sort that may run past
  // the range under such a comparator (std::sort) is not an option.
  if (Func == ComparePairsStringInt) {
    // The same comparisons, each text's kinds and values worked out once, not at each of them.
    struct TEntry {
      TTypedSortKey Key;
      int32_t Row;
    };
    std::vector<TEntry> entries;
    entries.reserve(order.capacity());
    for (int32_t j = fixedRows; j <= rows - 1; ++j) {
      entries.push_back({TTypedSortKey(FGrid->Cells(ThatCol, j)), j});
    }
    SafeSort(entries.begin(), entries.end(), [](const TEntry& A, const TEntry& B) {
      return CompareTypedSortKeys(A.Key, B.Key) < 0;
    });
    for (const TEntry& e : entries) order.push_back(e.Row);
    return order;
  }
  // Another comparator gets pairs of text and row number. The unique pointers own the pairs while
  // plain pointers to them are sorted, so entries has to live until the row numbers have been
  // read.
  std::vector<std::unique_ptr<TPairOfStringInt>> entries;
  entries.reserve(order.capacity());
  for (int32_t j = fixedRows; j <= rows - 1; ++j) {
    entries.push_back(std::make_unique<TPairOfStringInt>(FGrid->Cells(ThatCol, j), j));
  }
  std::vector<const TPairOfStringInt*> sorted;
  sorted.reserve(entries.size());
  for (const auto& e : entries) sorted.push_back(e.get());
  SafeSort(sorted.begin(), sorted.end(),
           [Func](const TPairOfStringInt* A, const TPairOfStringInt* B) { return Func(A, B) < 0; });
  for (const TPairOfStringInt* e : sorted) order.push_back(e->Val2);
  return order;
}

// ------------------------------------------------------------------------------ events

void TMyStringGrid::OnClick(TStringGrid* Sender) {
  if (FSavedOnClick) FSavedOnClick(Sender);
}

void TMyStringGrid::OnDblClick(TStringGrid* Sender) {
  // The event brings no position, so the cell is found from where the mouse pointer is now. Double
  // clicks on titles, fixed columns or empty space do not reach the saved handler.
  const QPoint screen = QCursor::pos();
  const TPoint p = FGrid->ScreenToClient({screen.x(), screen.y()});
  int32_t col, row;
  MouseToCell(p.X, p.Y, col, row);
  if (col >= GetFixedCols() && col <= GetColCount() - 1 && row >= GetFixedRows() &&
      row <= GetRowCount() - 1) {
    if (FSavedOnDblClick) FSavedOnDblClick(Sender);
  }
}

void TMyStringGrid::OnDrawCell(TStringGrid* Sender, int32_t ACol, int32_t ARow, const TRect& Rect,
                               TGridDrawState State) {
  // A paint may come while rows still wait for their entries; without this such a row would be
  // reported as bad and left undrawn.
  TablesFollowGrid();
  const std::string s = GetCell(ACol, ARow);
  // A cell is drawn again at every repaint: each fault is reported the first time only.
  auto report = [this](const std::string& AText) {
    if (FDrawFaultsReported.insert(AText).second) M->Error(AText);
  };
  bool ok = false;
  if (FGridBackColor.empty()) {
    report("TMyStringGrid.OnDrawCell: fGridBackColor not assigned");
  } else if (!(ACol >= 0 && ACol < static_cast<int32_t>(FGridBackColor.size()))) {
    report(TMessenger::MessageLine("TMyStringGrid.OnDrawCell: bad Col ", ACol));
  } else if (!(ARow >= 0 && ARow < static_cast<int32_t>(FGridBackColor[ACol].size()))) {
    report(TMessenger::MessageLine("TMyStringGrid.OnDrawCell: bad Row ", ARow));
  } else {
    ok = true;
  }
  if (ok) {
    TGridCanvas* canvas = GetCanvas();
    canvas->Brush.Color = FGridBackColor[ACol][ARow];
    // Later lines win: the selected colour over the fixed colour, and that over the cell's own
    // background. The text colour follows the same order below.
    if (State & gdFixed) canvas->Brush.Color = FGridFixedColor;
    if (State & gdSelected) canvas->Brush.Color = FGridSelectedBackgroundColor;
    canvas->FillRect(Rect);
    if (const TFont* f = GetCellFont(ACol, ARow)) CopyFont(*f, canvas->Font);
    if ((State & gdFixed) && FDefaultFont != nullptr) canvas->Font.Color = FDefaultFont->Color;
    if (State & gdSelected) canvas->Font.Color = CONST_DEFAULT_SELECTED_TEXT_COLOR;
    // Centres the text both ways: between Left 10 and Right 110, a text 40 wide starts at (120 -
    // 40) * 0.5 = 40.
    const int32_t x = static_cast<int32_t>((Rect.Left + Rect.Right - canvas->TextWidth(s)) * 0.5);
    const int32_t y = static_cast<int32_t>((Rect.Top + Rect.Bottom - canvas->TextHeight(s)) * 0.5);
    canvas->TextRect(Rect, x, y, s);
  }
  // Called even when the cell could not be drawn above, and after the drawing, so that what it
  // paints lies on top.
  if (FSavedOnDrawCell) FSavedOnDrawCell(Sender, ACol, ARow, Rect, State);
}

void TMyStringGrid::OnEnter(TStringGrid* Sender) {
  if (FSavedOnEnter) FSavedOnEnter(Sender);
}

void TMyStringGrid::OnExit(TStringGrid* Sender) {
  // Only the current cell's colour and hint are brought up to date with its text; a change in it
  // is still reported by OnSelectCell, not here.
  InitColors(GetCol(), GetRow());
  ExecuteColorConstraints(GetCol(), GetRow());
  if (FSavedOnExit) FSavedOnExit(Sender);
}

void TMyStringGrid::OnGetEditText(TStringGrid* Sender, int32_t ACol, int32_t ARow,
                                  std::string& Value) {
  if (FSavedOnGetEditText) FSavedOnGetEditText(Sender, ACol, ARow, Value);
}

void TMyStringGrid::OnKeyDown(TStringGrid* Sender, uint16_t& Key, TShiftState Shift) {
  // Typing on a cell replaces its text. The codes from 97 on are the keypad's keys, which type
  // too; function keys (F1 and up) type nothing and must not wipe the cell.
  const bool typing = Key == VK_SPACE || (Key >= 48 && Key <= 57) || (Key >= 65 && Key <= 90) ||
                      (Key >= 97 && Key <= 122 && Key < VK_F1);
  // With no data row left the current cell is a title, which typing must not wipe.
  const bool dataCell = GetCol() >= GetFixedCols() && GetRow() >= GetFixedRows();
  // The key opens the editor only if none is open, editing is allowed and neither Alt nor Ctrl is
  // down, so shortcuts leave the cell alone. OnSelectCell takes goEditing away on read-only cells,
  // which therefore stop here.
  if (typing && dataCell && !(Shift & (ssAlt | ssCtrl)) && (FGrid->Options() & goEditing) &&
      !FGrid->EditorMode()) {
    // Read before the cell is emptied on the next line, as nothing else keeps that text for the
    // editor.
    const std::string before = GetCell(GetCol(), GetRow());
    SetCell(GetCol(), GetRow(), "");
    FGrid->SetEditorMode(true);
    // Escape gives the cell back the text the key replaced, not the emptied one.
    FGrid->SetEditorOriginal(before);
  }
  if (FSavedOnKeyDown) FSavedOnKeyDown(Sender, Key, Shift);
}

void TMyStringGrid::OnKeyPress(TStringGrid* Sender, char& Key) {
  const std::string allowed = GetCellAuthorizedChar(GetCol(), GetRow());
  // MyStrPos gives 0 when the character is not found. With "0123456789" allowed, "a" becomes 0,
  // which cancels the key, while "7" passes. The saved handler is called either way and sees the
  // key already filtered.
  if (allowed != CONST_DEFAULT_AUTHORIZED_CHAR && SM->MyStrPos(std::string(1, Key), allowed) == 0) {
    Key = 0;
  }
  if (FSavedOnKeyPress) FSavedOnKeyPress(Sender, Key);
}

void TMyStringGrid::OnKeyUp(TStringGrid* Sender, uint16_t& Key, TShiftState Shift) {
  if (FSavedOnKeyUp) FSavedOnKeyUp(Sender, Key, Shift);
}

void TMyStringGrid::OnMouseDown(TStringGrid* Sender, TMouseButton Button, TShiftState Shift,
                                int32_t X, int32_t Y) {
  if (FSavedOnMouseDown) FSavedOnMouseDown(Sender, Button, Shift, X, Y);
}

void TMyStringGrid::OnMouseMove(TStringGrid* Sender, TShiftState Shift, int32_t X, int32_t Y) {
  int32_t col, row;
  MouseToCell(X, Y, col, row);
  // Off the cells the test fails and the grid keeps the hint of the last cell passed over.
  if (col >= 0 && row >= 0 && col < GetColCount() && row < GetRowCount()) {
    FGrid->SetHint(GetCellHint(col, row));
  }
  if (FSavedOnMouseMove) FSavedOnMouseMove(Sender, Shift, X, Y);
}

void TMyStringGrid::OnMouseUp(TStringGrid* Sender, TMouseButton Button, TShiftState Shift,
                              int32_t X, int32_t Y) {
  int32_t col, row;
  MouseToCell(X, Y, col, row);
  if (row >= 0 && row < GetFixedRows() && col >= GetFixedCols()) {
    // A second click on the same title turns the direction round; another column is sorted in the
    // direction in force. Starting from FColTri 0 and ascending, clicking column 2 twice gives
    // ascending then descending, and column 3 after that is descending too.
    if (col == FColTri) FSensTri = !FSensTri;
    FColTri = col;
    TrierColonne(col);
  }
  if (FSavedOnMouseUp) FSavedOnMouseUp(Sender, Button, Shift, X, Y);
}

void TMyStringGrid::OnMouseWheelDown(TStringGrid* Sender, TShiftState Shift, TPoint MousePos,
                                     bool& Handled) {
  if (FSavedOnMouseWheelDown) FSavedOnMouseWheelDown(Sender, Shift, MousePos, Handled);
}

void TMyStringGrid::OnMouseWheelUp(TStringGrid* Sender, TShiftState Shift, TPoint MousePos,
                                   bool& Handled) {
  if (FSavedOnMouseWheelUp) FSavedOnMouseWheelUp(Sender, Shift, MousePos, Handled);
}

// Runs while the current cell is still the one being left. It colours the new cell, reports the
// old one through OnChange if its text differs from the one remembered, sets editing to suit the
// new cell, and remembers the new cell's text for the next move. With FActivationSelectCell off it
// does none of this and does not call the saved handler either.
void TMyStringGrid::OnSelectCell(TStringGrid* Sender, int32_t ACol, int32_t ARow, bool& CanSelect) {
  if (!FActivationSelectCell) return;
  // When whole rows are selected the column asked for does not matter: the first data column
  // stands for the row, also for the saved handler.
  if (FGrid->Options() & goRowSelect) ACol = GetFixedCols();
  if (ACol != GetCol() || ARow != GetRow()) {
    InitColors(ACol, ARow);
    ExecuteColorConstraints(ACol, ARow);
    if (GetCell(GetCol(), GetRow()) != FOldCellVal) OnChange(GetCol(), GetRow(), FOldCellVal);
    FGrid->SetEditorMode(false);
    // The grid has a single editing option for all its cells, so the per-cell flag is applied by
    // switching that option at each move.
    if (GetCellReadOnly(ACol, ARow)) {
      FGrid->SetOptions(FGrid->Options() & ~static_cast<TGridOptions>(goEditing));
    } else {
      FGrid->SetOptions(FGrid->Options() | goEditing);
      FGrid->SetEditorMode(false);
    }
    // After OnChange, which needed the former text; done earlier, the new cell's text would be
    // passed as the old value.
    SetOldCellVal(GetCell(ACol, ARow));
  }
  if (FSavedOnSelectCell) FSavedOnSelectCell(Sender, ACol, ARow, CanSelect);
}

void TMyStringGrid::OnSetEditText(TStringGrid* Sender, int32_t ACol, int32_t ARow,
                                  const std::string& Value) {
  // Nothing is compared at each keystroke: an edited cell is looked at when the selection leaves
  // it, in OnSelectCell.
  if (FSavedOnSetEditText) FSavedOnSetEditText(Sender, ACol, ARow, Value);
}
