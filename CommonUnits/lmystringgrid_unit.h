// TMyStringGrid: a string grid with named columns, per-cell attributes (colours, fonts, lengths,
// read-only flags, authorised characters, colour constraints, hints), change detection, typing
// rules, automatic column widths and sorting by a column.
#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "lstring_manager_unit.h"
#include "lstringgrid.h"
#include "ltypes_unit.h"
#include "lutils_unit.h"

// The window colour of the scheme, white in a light one: the cells' text takes the scheme's
// text colour, which a fixed white would hide under a dark scheme (light text on white).
inline constexpr TColor CONST_DEFAULT_BACKGROUND_COLOR = clWindow;
inline constexpr const char* CONST_DEFAULT_AUTHORIZED_CHAR = "all";
inline constexpr TColor CONST_DEFAULT_SELECTED_BACKGROUND_COLOR = 0x800000;
inline constexpr TColor CONST_DEFAULT_FIXED_COLOR = 0x8000000F;
inline constexpr TColor CONST_DEFAULT_SELECTED_TEXT_COLOR = 0xFFFFFF;
// What an external colour function returns to leave the background alone.
inline constexpr TColor CONST_NO_COLOR = 0x1FFFFFFF;

inline constexpr int32_t CONST_COLON_MIN_SIZE = 25;
inline constexpr int32_t CONST_ASCENSEUR_WIDTH_PIXEL = 15;
inline constexpr int32_t CONST_EPAISSEUR_BORDURE_DROITE_ET_GAUCHE = 12;
inline constexpr int32_t CONST_EPAISSEUR_LIGNE_INTER_COLONNES = 1;

using TOnChangeEvent = void (*)(int32_t Col, int32_t Row, const std::string& OldVal);
using TExternalColorConstraint = TColor (*)(int32_t ACol, int32_t ARow);
// Negative, zero or positive, as Item1 sorts before, with or after Item2.
using TSortCompare = int32_t (*)(const TPairOfStringInt* Item1, const TPairOfStringInt* Item2);

// One colour constraint of a cell.
struct TQuadrupletTypeSimpleColorHintContrainte {
  TTypesSimples TheTypeSimple = tsUndefined;
  TColor TheColor = CONST_DEFAULT_BACKGROUND_COLOR;
  std::string TheHint;
  TExternalColorConstraint TheCallbackExternalColorConstraint = nullptr;
  bool operator==(const TQuadrupletTypeSimpleColorHintContrainte&) const = default;
};
using TColorConstraintList = std::vector<TQuadrupletTypeSimpleColorHintContrainte>;

// A cell's colour constraints. Cells that hold the same list share it (new rows copy their
// title row's); adding to a cell's list gives it one of its own, so that a list being applied
// stays as it was whatever the constraints' functions do meanwhile.
class TCellConstraints {
 public:
  const TColorConstraintList& List() const;
  std::shared_ptr<const TColorConstraintList> Shared() const { return FList; }
  bool empty() const { return !FList || FList->empty(); }
  void Add(const TQuadrupletTypeSimpleColorHintContrainte& AValue);
  bool operator==(const TCellConstraints& AOther) const {
    return FList == AOther.FList || List() == AOther.List();
  }

 private:
  std::shared_ptr<const TColorConstraintList> FList;
};

// One column of a per-cell table. Rows come at the end, many at a time and nearly always with
// one value for all of them: the rows past those that hold a value of their own share one,
// and adding rows that take it costs nothing.
template <class T>
class TCellColumn {
  // Flags kept as bytes: a row's own flag is then a place of its own.
  using TStored = std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>;
  using TRead = std::conditional_t<std::is_same_v<T, bool>, bool, const T&>;

 public:
  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  // Rows from OwnRows() on hold the shared value.
  size_t OwnRows() const { return FOwn.size(); }
  TRead operator[](size_t ARow) const { return ARow < FOwn.size() ? FOwn[ARow] : FShared; }
  // The row's own value, to change in place.
  TStored& Own(size_t ARow) {
    if (ARow >= FOwn.size()) FOwn.resize(ARow + 1, FShared);
    return FOwn[ARow];
  }
  void Set(size_t ARow, const T& AValue) {
    if (ARow >= FOwn.size() && AValue == FShared) return;
    Own(ARow) = AValue;
  }
  // Every row takes AValue.
  void Fill(const T& AValue) {
    TStored value = AValue;
    FOwn.clear();
    FShared = std::move(value);
  }
  // Rows past the end go; new rows take AValue (which may be one of this column's).
  void resize(size_t ASize, const T& AValue) {
    if (ASize <= FSize) {
      if (ASize < FOwn.size())
        FOwn.erase(FOwn.begin() + static_cast<std::ptrdiff_t>(ASize), FOwn.end());
      FSize = ASize;
      return;
    }
    if (FOwn.size() == FSize) {
      FShared = AValue;
    } else if (!(AValue == FShared)) {
      TStored value = AValue;
      FOwn.resize(FSize, FShared);
      FShared = std::move(value);
    }
    FSize = ASize;
  }
  // Whether some row's value satisfies APred.
  template <class F>
  bool Any(F APred) const {
    for (const TStored& v : FOwn) {
      if (APred(v)) return true;
    }
    return FOwn.size() < FSize && APred(FShared);
  }
  void erase(size_t ARow) {
    if (ARow >= FSize) return;
    if (ARow < FOwn.size()) FOwn.erase(FOwn.begin() + static_cast<std::ptrdiff_t>(ARow));
    --FSize;
  }
  void insert(size_t ARow, const T& AValue) {
    if (ARow > FSize) return;
    TStored value = AValue;
    if (ARow < FOwn.size()) {
      FOwn.insert(FOwn.begin() + static_cast<std::ptrdiff_t>(ARow), std::move(value));
    } else if (!(value == FShared)) {
      FOwn.resize(ARow, FShared);
      FOwn.push_back(std::move(value));
    }
    ++FSize;
  }

 private:
  std::vector<TStored> FOwn;
  TStored FShared{};
  size_t FSize = 0;
};

// The sort order of every column: the type-aware comparison of the two texts.
int32_t ComparePairsStringInt(const TPairOfStringInt* Item1, const TPairOfStringInt* Item2);

class TMyStringGrid : public TObject {
 public:
  template <class T>
  using TCellTable = std::vector<TCellColumn<T>>;  // [column][row]

  TMyStringGrid(TStringGrid* AGrid, TOnChangeEvent OnChangeProc);
  // Releases the cell fonts and gives the grid its own handlers back.
  ~TMyStringGrid() override;

  void Initialisation(TOnChangeEvent OnChangeProc);
  void MettreAJour();
  // MettreAJour with its colour pass limited to rows AFirstRow and below: for a caller that
  // added rows with the processing off and knows that the rows above kept their texts and
  // that their constraints depend on their own texts only.
  void MettreAJour(int32_t AFirstRow);
  // Between the two (they nest), rows are added and written with the processing off; the grid
  // shows them at the end of the outermost, one insertion for its view. Each end turns the
  // processing back on and runs MettreAJour from the first row changed meanwhile: the colours
  // of the rows above stay, as the constraints of a cell depend on its own text.
  void BeginUpdate();
  void EndUpdate();

  TStringGrid* GetGrid() const { return FGrid; }
  TGridCanvas* GetCanvas() const;
  int32_t GetWidth() const;
  int32_t GetColCount() const;
  int32_t GetFixedCols() const;
  int32_t GetCol() const;
  int32_t GetRowCount() const;
  int32_t GetFixedRows() const;
  int32_t GetRow() const;
  const std::vector<std::string>& GetRows(int32_t Row) const;
  int32_t GetTopRow() const;

  std::string GetCell(int32_t Col, int32_t Row);
  void SetCell(int32_t Col, int32_t Row, const std::string& Value);
  void SetAuthorityCell(int32_t Col, int32_t Row, const std::string& Value);
  bool CheckBornes(int32_t ACol, int32_t ARow, bool ShowAlertIfNotGood);
  void SetColName(int32_t Col, const std::string& Value);
  void SetTitles(const std::string& TheTitres);
  int32_t GetColIndex(const std::string& AColName);
  std::string GetCellFromColName(const std::string& Col, int32_t Row);
  void SetCellFromColName(const std::string& Col, int32_t Row, const std::string& Value);

  void SetRowCount(int32_t Value);
  void SetRow(int32_t Value);
  void SetTopRow(int32_t Value);
  void DeleteLine(int32_t Pos);
  // A row at Pos with ATexts (one per column, the fixed ones ignored) and the row key AKey (a
  // fresh one when 0); numbering, colours and hints follow.
  void InsertLine(int32_t Pos, const std::vector<std::string>& ATexts, uint64_t AKey = 0);
  void NumeroterLignes();
  void EmptyFromText();
  void Clear() { EmptyFromText(); }
  void SetGridRowHeight(int32_t NewHeight);
  void SetRowHeight(int32_t ARow, int32_t Value);
  void MouseToCell(int32_t X, int32_t Y, int32_t& ACol, int32_t& ARow) const;
  static void CopyFont(const TFont& SourceFont, TFont& DestFont);

  void SetActivationTraitements(bool Value);
  void SetOldCellVal(const std::string& Value);

  // Colours and constraints.
  void InitColors(int32_t ACol, int32_t ARow);
  void InitColors();
  void InitColColorConstraints();
  void ExecuteColorConstraints(int32_t ACol, int32_t ARow);
  void ExecuteColorConstraints(int32_t ACol);
  void ExecuteColorConstraints();
  void OnChange(int32_t Col, int32_t Row, const std::string& OldVal);

  // Widths and sorting.
  void AutoSize();
  // The width arithmetic of AutoSize: content widths (already at least the minimum), the
  // grid's width and whether the vertical scroll bar takes room.
  static std::vector<int32_t> FitWidths(std::vector<int32_t> AContent, int32_t AGridWidth,
                                        bool AScrollBar);
  void TrierColonne(int32_t ThatCol);
  void TrierColonne(int32_t ThatCol, TSortCompare Func);

  // The grid's sixteen events.
  void OnClick(TStringGrid* Sender);
  void OnDblClick(TStringGrid* Sender);
  void OnDrawCell(TStringGrid* Sender, int32_t ACol, int32_t ARow, const TRect& Rect,
                  TGridDrawState State);
  void OnEnter(TStringGrid* Sender);
  void OnExit(TStringGrid* Sender);
  void OnGetEditText(TStringGrid* Sender, int32_t ACol, int32_t ARow, std::string& Value);
  void OnKeyDown(TStringGrid* Sender, uint16_t& Key, TShiftState Shift);
  void OnKeyPress(TStringGrid* Sender, char& Key);
  void OnKeyUp(TStringGrid* Sender, uint16_t& Key, TShiftState Shift);
  void OnMouseDown(TStringGrid* Sender, TMouseButton Button, TShiftState Shift, int32_t X,
                   int32_t Y);
  void OnMouseMove(TStringGrid* Sender, TShiftState Shift, int32_t X, int32_t Y);
  void OnMouseUp(TStringGrid* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void OnMouseWheelDown(TStringGrid* Sender, TShiftState Shift, TPoint MousePos, bool& Handled);
  void OnMouseWheelUp(TStringGrid* Sender, TShiftState Shift, TPoint MousePos, bool& Handled);
  void OnSelectCell(TStringGrid* Sender, int32_t ACol, int32_t ARow, bool& CanSelect);
  void OnSetEditText(TStringGrid* Sender, int32_t ACol, int32_t ARow, const std::string& Value);

  // Per-cell attributes. Reads outside the tables give the column defaults.
  TColor GetCellBackColor(int32_t ACol, int32_t ARow) const;
  const TFont* GetCellFont(int32_t ACol, int32_t ARow) const;
  int32_t GetCellTextMaxLength(int32_t ACol, int32_t ARow) const;
  bool GetCellReadOnly(int32_t ACol, int32_t ARow) const;
  std::string GetCellAuthorizedChar(int32_t ACol, int32_t ARow) const;
  const TColorConstraintList* GetCellColorConstraints(int32_t ACol, int32_t ARow) const;
  std::string GetCellHint(int32_t ACol, int32_t ARow) const;
  // Writes outside the tables are ignored.
  void SetCellBackColor(int32_t ACol, int32_t ARow, TColor AValue);
  void SetCellFont(int32_t ACol, int32_t ARow, const TFont& AValue);
  void SetCellTextMaxLength(int32_t ACol, int32_t ARow, int32_t AValue);
  void SetCellReadOnly(int32_t ACol, int32_t ARow, bool AValue);
  void SetCellAuthorizedChar(int32_t ACol, int32_t ARow, const std::string& AValue);
  void AddColorConstraint(int32_t ACol, int32_t ARow,
                          const TQuadrupletTypeSimpleColorHintContrainte& AValue);
  void SetCellHint(int32_t ACol, int32_t ARow, const std::string& AValue);
  // Table sizes, for checks: columns, and rows of one column.
  int32_t TableColCount() const { return static_cast<int32_t>(FGridBackColor.size()); }
  int32_t TableRowCount(int32_t ACol) const;
  const std::vector<std::string>& GetColNames() const { return FColNames; }

  std::string GetOldCellVal() const { return FOldCellVal; }
  bool GetSensTri() const { return FSensTri; }
  int32_t GetColTri() const { return FColTri; }

  TColor GetDefaultBackColor() const { return FDefaultBackColor; }
  void SetDefaultBackColor(TColor AValue);
  std::string GetDefaultAuthorizedChar() const { return FDefaultAuthorizedChar; }
  void SetDefaultAuthorizedChar(const std::string& AValue) { FDefaultAuthorizedChar = AValue; }
  std::string GetDefaultHint() const { return FDefaultHint; }
  void SetDefaultHint(const std::string& AValue);
  TColor GetGridSelectedBackgroundColor() const { return FGridSelectedBackgroundColor; }
  void SetGridSelectedBackgroundColor(TColor AValue);
  TColor GetGridFixedColor() const { return FGridFixedColor; }
  void SetGridFixedColor(TColor AValue);

  bool Numerotation() const { return FNumerotationFlag; }
  void SetNumerotation(bool AValue) { FNumerotationFlag = AValue; }
  bool ActivationAutoSize() const { return FAutoSizeFlag; }
  void SetActivationAutoSize(bool AValue) { FAutoSizeFlag = AValue; }

 private:
  bool InTables(int32_t ACol, int32_t ARow) const;
  // What a write to a cell inside the grid obeys: its maximum length and read-only flag (left
  // as they are passed for a cell past the tables).
  void WriteRules(int32_t ACol, int32_t ARow, int32_t& AMaxLength, bool& AReadOnly) const;
  // The text into the cell, cut to AMaxLength bytes unless that is -1.
  void WriteCut(int32_t ACol, int32_t ARow, const std::string& AValue, int32_t AMaxLength);
  // A row that an update added to the grid and not yet to the tables (it gets its entries when
  // the update ends); an attribute of it reads as the entry it will get.
  bool DeferredRow(int32_t ACol, int32_t ARow) const;
  template <class T>
  T Entry(const TCellTable<T>& ATable, int32_t ACol, int32_t ARow, T ADefault) const;
  // The tables brought to the grid's size when an update left them behind.
  void TablesFollowGrid();
  // The tables' sizes follow the grid's: new cells take their attributes (MettreAJour's rules),
  // without the numbering, colour and width passes.
  void ResizeTables();
  void SortRows(int32_t ThatCol, TSortCompare Func);
  // The data rows in their sorted order, ascending.
  std::vector<int32_t> SortedRows(int32_t ThatCol, TSortCompare Func) const;
  bool TablesMatchGrid() const;
  TFont NewCellFont() const;
  void Repaint();

  QPointer<TStringGrid> FGrid;
  TCellTable<TColor> FGridBackColor;
  TCellTable<TFont> FGridFont;
  TCellTable<int32_t> FGridTextMaxLength;
  TCellTable<bool> FGridReadOnly;
  TCellTable<std::string> FGridAuthorizedChar;
  TCellTable<TCellConstraints> FGridColorConstraints;
  TCellTable<std::string> FGridHints;
  std::vector<std::string> FColNames;
  std::string FOldCellVal;
  bool FSensTri = true;
  int32_t FColTri = 0;
  bool FOnChangeFlag = true;
  bool FUpdateColorsFlag = true;
  bool FMettreAJourFlag = true;
  bool FNumerotationFlag = true;
  bool FAutoSizeFlag = true;
  bool FUpdateOldCellVal = true;
  bool FActivationSelectCell = true;
  TColor FDefaultBackColor = CONST_DEFAULT_BACKGROUND_COLOR;
  TFont* FDefaultFont = nullptr;
  std::string FDefaultAuthorizedChar = CONST_DEFAULT_AUTHORIZED_CHAR;
  std::string FDefaultHint;
  TColor FGridSelectedBackgroundColor = CONST_DEFAULT_SELECTED_BACKGROUND_COLOR;
  TColor FGridFixedColor = CONST_DEFAULT_FIXED_COLOR;
  TOnChangeEvent FCallbackOnChange = nullptr;

  // The handlers the grid had before the wrapper took it over.
  TStringGrid::TNotifyEvent FSavedOnClick;
  TStringGrid::TNotifyEvent FSavedOnDblClick;
  TStringGrid::TDrawCellEvent FSavedOnDrawCell;
  TStringGrid::TNotifyEvent FSavedOnEnter;
  TStringGrid::TNotifyEvent FSavedOnExit;
  TStringGrid::TGetEditEvent FSavedOnGetEditText;
  TStringGrid::TKeyEvent FSavedOnKeyDown;
  TStringGrid::TKeyPressEvent FSavedOnKeyPress;
  TStringGrid::TKeyEvent FSavedOnKeyUp;
  TStringGrid::TMouseEvent FSavedOnMouseDown;
  TStringGrid::TMouseMoveEvent FSavedOnMouseMove;
  TStringGrid::TMouseEvent FSavedOnMouseUp;
  TStringGrid::TMouseWheelUpDownEvent FSavedOnMouseWheelDown;
  TStringGrid::TMouseWheelUpDownEvent FSavedOnMouseWheelUp;
  TStringGrid::TSelectCellEvent FSavedOnSelectCell;
  TStringGrid::TSetEditEvent FSavedOnSetEditText;
  std::function<std::string(int32_t, int32_t)> FSavedOnGetCellHint;

  // Work avoided while adding rows one at a time, without changing any result:
  // rows 1 .. FNumberedRows - 1 held their numbers when last numbered (the grid says which rows
  // changed since);
  int32_t FNumberedRows = 1;
  // no cell has a constraint, every background is the default one and every hint the default
  // hint, so the whole-grid colour passes would change nothing.
  bool FColorsPlain = true;
  // Drawing faults already reported: a repaint draws the same cells again.
  std::set<std::string> FDrawFaultsReported;
  int32_t FUpdateDepth = 0;
  bool FTablesDeferred = false;
};

// BeginUpdate and EndUpdate around a scope.
class TMyStringGridUpdate {
 public:
  explicit TMyStringGridUpdate(TMyStringGrid* AGrid) : FGrid(AGrid) {
    if (FGrid != nullptr) FGrid->BeginUpdate();
  }
  ~TMyStringGridUpdate() {
    if (FGrid != nullptr) FGrid->EndUpdate();
  }
  TMyStringGridUpdate(const TMyStringGridUpdate&) = delete;
  TMyStringGridUpdate& operator=(const TMyStringGridUpdate&) = delete;

 private:
  TMyStringGrid* FGrid;
};
