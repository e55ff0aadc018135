// A string grid control over Qt's model/view: a QTableView showing a small cell model, its title
// row and numbering column as the view's headers, one delegate that paints every cell through
// the owner-draw event and edits in place, and the toolkit's events as replaceable handlers. The
// view keeps the grid's state: its current index is the current cell, its selection model the
// selected range, its editing state the open editor.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QStaticText>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QLineEdit;
class QPainter;
class TGridModel;
class TGridDelegate;
class TGridHeader;

// Toolkit colours: $00BBGGRR, $80000000 + index for system colours, $1FFFFFFF for none.
using TColor = uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clWindow = 0x80000005;
inline constexpr TColor clWindowText = 0x80000008;
inline constexpr TColor clBtnFace = 0x8000000F;
inline constexpr TColor clBtnText = 0x80000012;

// The colour a toolkit value stands for in a palette; invalid for clNone.
QColor ColorToQColor(TColor AColor, const QPalette& APalette);
// The contrast ratio of two colours from their relative luminance (WCAG 2): from 1 to 21.
double ContrastRatio(const QColor& A, const QColor& B);
// Legible text needs this contrast with its background (WCAG AA).
inline constexpr double CONST_MIN_TEXT_CONTRAST = 4.5;
// AText when it stands out from ABack by that much, else black or white, whichever stands out
// more (one of them always does).
QColor ReadableOn(const QColor& AText, const QColor& ABack);

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A font as the grid's cells keep it: name, size in points, colour and style.
class TFont {
 public:
  std::string Name;
  int32_t Size = 0;
  TColor Color = clWindowText;
  uint8_t Style = 0;

  QFont ToQFont() const;
  static TFont FromQFont(const QFont& AFont, TColor AColor);
  bool operator==(const TFont& AOther) const = default;
};

// Right and bottom are exclusive.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool operator==(const TRect& AOther) const = default;
};

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
};

enum TGridDrawStateFlag : uint8_t {
  gdSelected = 1,
  gdFocused = 2,
  gdFixed = 4,
  gdHot = 8,
  gdPushed = 16
};
using TGridDrawState = uint8_t;

enum TShiftStateFlag : uint16_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64
};
using TShiftState = uint16_t;

enum TMouseButton : int32_t { mbLeft, mbRight, mbMiddle, mbExtra1, mbExtra2 };

enum TGridOption : uint32_t {
  goFixedVertLine = 1u << 0,
  goFixedHorzLine = 1u << 1,
  goVertLine = 1u << 2,
  goHorzLine = 1u << 3,
  goRangeSelect = 1u << 4,
  goRowSizing = 1u << 5,
  goColSizing = 1u << 6,
  goEditing = 1u << 7,
  goTabs = 1u << 8,
  goRowSelect = 1u << 9,
  goAlwaysShowEditor = 1u << 10,
  goSmoothScroll = 1u << 11
};
using TGridOptions = uint32_t;

// Key codes of the toolkit (virtual-key numbering), as the key events carry them.
inline constexpr uint16_t VK_BACK = 8;
inline constexpr uint16_t VK_TAB = 9;
inline constexpr uint16_t VK_RETURN = 13;
inline constexpr uint16_t VK_SHIFT = 16;
inline constexpr uint16_t VK_CONTROL = 17;
inline constexpr uint16_t VK_MENU = 18;
inline constexpr uint16_t VK_ESCAPE = 27;
inline constexpr uint16_t VK_SPACE = 32;
inline constexpr uint16_t VK_PRIOR = 33;
inline constexpr uint16_t VK_NEXT = 34;
inline constexpr uint16_t VK_END = 35;
inline constexpr uint16_t VK_HOME = 36;
inline constexpr uint16_t VK_LEFT = 37;
inline constexpr uint16_t VK_UP = 38;
inline constexpr uint16_t VK_RIGHT = 39;
inline constexpr uint16_t VK_DOWN = 40;
inline constexpr uint16_t VK_INSERT = 45;
inline constexpr uint16_t VK_DELETE = 46;
inline constexpr uint16_t VK_NUMPAD0 = 96;
inline constexpr uint16_t VK_F1 = 112;
inline constexpr uint16_t VK_F2 = 113;

// The drawing surface handed to the draw-cell handler. Outside painting it only measures, with
// the grid's own font.
class TStringGrid;

class TGridCanvas {
 public:
  struct TBrush {
    TColor Color = clWindow;
  };
  TBrush Brush;
  TFont Font;

  void FillRect(const TRect& ARect);
  int32_t TextWidth(const std::string& AText);
  int32_t TextHeight(const std::string& AText);
  // Draws AText with its top-left corner at (AX, AY), clipped to ARect. The text stands out
  // from the brush: a font colour too close to it (a dark scheme's light text on a light
  // background the program chose) gives way to black or white, whichever stands out more.
  void TextRect(const TRect& ARect, int32_t AX, int32_t AY, const std::string& AText);

 private:
  friend class TStringGrid;
  // The font as Qt takes it, and its measures, made again only when the font changes.
  const QFontMetrics& Metrics();

  TStringGrid* FGrid = nullptr;
  QPainter* FPainter = nullptr;
  TRect FCell;  // the cell being drawn
  std::optional<QFontMetrics> FMetrics;
  QFont FQFont;
  TFont FMetricsFont;
  // The last text and brush colours TextRect was given, and the pen it drew them with: every
  // cell of a paint asks again for the same few pairs.
  QColor FPenText;
  QColor FPenBack;
  QColor FPen;
  // The texts drawn lately in the current font, those drawn more than once laid out once: a
  // paint draws again the texts of the last one (a repaint, a move of the current cell, a
  // scroll by a row). Drawn, they are the same pixels as a text laid out at each paint.
  std::unordered_map<std::string, QStaticText> FLaidOut;
};
class TStringGrid : public QTableView {
  Q_OBJECT

 public:
  // Sender is the grid itself.
  using TNotifyEvent = std::function<void(TStringGrid* Sender)>;
  using TDrawCellEvent = std::function<void(TStringGrid* Sender, int32_t ACol, int32_t ARow,
                                            const TRect& Rect, TGridDrawState State)>;
  using TGetEditEvent =
      std::function<void(TStringGrid* Sender, int32_t ACol, int32_t ARow, std::string& Value)>;
  using TSetEditEvent = std::function<void(TStringGrid* Sender, int32_t ACol, int32_t ARow,
                                           const std::string& Value)>;
  using TKeyEvent = std::function<void(TStringGrid* Sender, uint16_t& Key, TShiftState Shift)>;
  using TKeyPressEvent = std::function<void(TStringGrid* Sender, char& Key)>;
  using TMouseEvent = std::function<void(TStringGrid* Sender, TMouseButton Button,
                                         TShiftState Shift, int32_t X, int32_t Y)>;
  using TMouseMoveEvent =
      std::function<void(TStringGrid* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
  using TMouseWheelUpDownEvent =
      std::function<void(TStringGrid* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;
  using TSelectCellEvent =
      std::function<void(TStringGrid* Sender, int32_t ACol, int32_t ARow, bool& CanSelect)>;

  // Without a parent the grid is a temporary one that is never shown.
  explicit TStringGrid(QWidget* AParent = nullptr);
  ~TStringGrid() override;

  int32_t ColCount() const;
  int32_t RowCount() const;
  // Fixed columns and rows are the view's headers: 0 or 1 of each.
  int32_t FixedCols() const;
  int32_t FixedRows() const;
  // The view's current index; without data cells, the place the first one would have.
  int32_t Col() const;
  int32_t Row() const;
  int32_t TopRow() const;
  // Data rows shown whole from the top row on.
  int32_t VisibleRowCount() const;
  TGridOptions Options() const { return FOptions; }
  bool EditorMode() const { return InplaceEditor() != nullptr; }
  int32_t GetWidth() const { return width(); }
  TFont* Font() { return &FFont; }
  // Call after changing Font() so the control and its measures follow.
  void FontChanged();
  TGridCanvas* Canvas() { return &FCanvas; }

  const std::string& Cells(int32_t ACol, int32_t ARow) const;
  void SetCells(int32_t ACol, int32_t ARow, const std::string& AValue);
  // The row's texts, one per column; owned by the grid.
  const std::vector<std::string>& Rows(int32_t ARow) const;
  // Between the two (they nest), rows added at the end and texts written reach the view once, at
  // the end: one insertion, one change of the cells, one of the headers; and OnCellsChanged
  // once for each row that was there and changed, once for the rows added.
  void BeginUpdate();
  void EndUpdate();
  // Not a user event: the lowest row whose texts changed since the last call with the same
  // argument, or from which rows were added, removed or moved; INT32_MAX when none. With
  // AFirstColumn, only texts of column 0 count, and rows added or removed (a move keeps the
  // texts of the fixed columns in place).
  int32_t TakeChangedFrom(bool AFirstColumn);

  void SetColCount(int32_t AValue);
  void SetRowCount(int32_t AValue);
  void SetFixedCols(int32_t AValue);
  void SetFixedRows(int32_t AValue);
  // Makes a cell current; the select-cell handler may refuse it.
  void SetCol(int32_t AValue);
  void SetRow(int32_t AValue);
  void SetTopRow(int32_t AValue);
  void SetOptions(TGridOptions AValue);
  void SetEditorMode(bool AValue);
  // The text Escape gives the cell back while the editor is open (by default, the text the cell
  // had when it opened): a caller that emptied the cell before opening it passes the text it had.
  void SetEditorOriginal(const std::string& AValue);
  // A column whose cells take no whitespace from the user, typed, pasted or composed: a code
  // that a space would cut in two. Texts the program writes are left as they are.
  void SetNoWhitespace(int32_t ACol, bool AValue);
  bool NoWhitespace(int32_t ACol) const;
  // What Ctrl+V (or Shift+Insert) does with ATexts: one text into an open editor, at its caret;
  // otherwise a block of lines and tab-separated fields to OnPaste, from the current cell.
  // False when editing is off (nothing is pasted).
  bool PasteText(const QString& AText);
  int32_t ColWidths(int32_t ACol) const;
  void SetColWidths(int32_t ACol, int32_t AValue);
  int32_t RowHeights(int32_t ARow) const;
  void SetRowHeights(int32_t ARow, int32_t AValue);
  int32_t DefaultColWidth() const;
  int32_t DefaultRowHeight() const;
  void SetDefaultRowHeight(int32_t AValue);
  std::string Hint() const { return FHint; }
  void SetHint(const std::string& AValue);
  void DeleteRow(int32_t ARow);
  // An empty row at ARow, past the fixed rows, with the key AKey (a fresh one when 0).
  void InsertRow(int32_t ARow, uint64_t AKey = 0);
  // Each row has a key that stays with it through insertions, deletions and sorts, so that a
  // row can be found again after rows moved; keys are never reused, 0 is no row.
  uint64_t RowKey(int32_t ARow) const;
  // -1 when no row has the key.
  int32_t RowOfKey(uint64_t AKey) const;
  // Whole rows moved, as a sort moves them: row r takes the texts of the data columns and the key
  // of row AFrom[r] (a permutation of the rows, fixed ones mapped to themselves). The texts of
  // the fixed columns stay in place.
  void MoveRows(const std::vector<int32_t>& AFrom);

  // The client area spans the headers and the cells, from the top-left of the fixed cells.
  // Cell under a point of it; false (and -1, -1) outside every cell.
  bool MouseToCell(int32_t AX, int32_t AY, int32_t& ACol, int32_t& ARow) const;
  TPoint ScreenToClient(TPoint AScreen) const;
  TPoint ClientToScreen(TPoint AClient) const;
  // The cell's rectangle in client coordinates; empty when the cell is not in view.
  TRect CellRect(int32_t ACol, int32_t ARow) const;
  void Repaint();
  QVariant inputMethodQuery(Qt::InputMethodQuery AQuery) const override;

  // Widest text of a column in the grid's font, fixed rows included, without a pass over the
  // rows: AutoSize asks after every batch, and must weigh every row, not the ones in view.
  int32_t MaxTextWidth(int32_t ACol);
  // The cell model behind the view; the open in-place editor, null when closed.
  QAbstractItemModel* CellModel() const;
  QLineEdit* InplaceEditor() const;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TDrawCellEvent OnDrawCell;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TGetEditEvent OnGetEditText;
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TMouseWheelUpDownEvent OnMouseWheelDown;
  TMouseWheelUpDownEvent OnMouseWheelUp;
  TSelectCellEvent OnSelectCell;
  TSetEditEvent OnSetEditText;

  // Not a user event: told after texts change, so that owners can keep derived data in step.
  // ACol is -1 when rows from AFirstRow on were inserted, removed or moved. While updating, a
  // row's changes are told once (ACol the leftmost column changed), at the end of the
  // outermost update or before rows move; those of rows added meanwhile come with their
  // insertion.
  std::function<void(int32_t ACol, int32_t AFirstRow)> OnCellsChanged;
  // Not a user event: a cell's hint, which assistive tools read as its description (the
  // colours that go with a hint say nothing to a screen reader).
  std::function<std::string(int32_t ACol, int32_t ARow)> OnGetCellHint;
  // Not a user event: the in-place editor closed. ABefore is the text the cell had when it
  // opened (or the one SetEditorOriginal gave), AAfter the text it keeps; ARow is where the
  // cell's row is now, -1 when the row went meanwhile.
  std::function<void(int32_t ACol, int32_t ARow, const std::string& ABefore,
                     const std::string& AAfter)>
      OnEditorClosed;
  // Not a user event: a block pasted with the current cell (ACol, ARow), a data cell, as its
  // top-left corner, whose editor is closed: one row of texts per line, one text per field, in
  // the columns from ACol on (past the last column too), with no control character and no
  // whitespace in a column that takes none. Without a handler nothing is pasted.
  using TPasteBlock = std::vector<std::vector<std::string>>;
  std::function<void(TStringGrid* Sender, int32_t ACol, int32_t ARow, const TPasteBlock& ABlock)>
      OnPaste;

 protected:
  // The design's key targets, each move asked of the select-cell handler first.
  QModelIndex moveCursor(CursorAction AAction, Qt::KeyboardModifiers AModifiers) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& AIndex,
                                                       const QEvent* AEvent) const override;
  using QTableView::edit;
  bool edit(const QModelIndex& AIndex, EditTrigger ATrigger, QEvent* AEvent) override;
  void closeEditor(QWidget* AEditor, QAbstractItemDelegate::EndEditHint AHint) override;
  void currentChanged(const QModelIndex& ACurrent, const QModelIndex& APrevious) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  void keyReleaseEvent(QKeyEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
  void wheelEvent(QWheelEvent* AEvent) override;
  void focusInEvent(QFocusEvent* AEvent) override;
  void focusOutEvent(QFocusEvent* AEvent) override;
  bool viewportEvent(QEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;
  void inputMethodEvent(QInputMethodEvent* AEvent) override;

 private:
  friend class TGridCanvas;
  friend class TGridModel;
  friend class TGridDelegate;
  friend class TGridHeader;

  QModelIndex IndexOf(int32_t ACol, int32_t ARow) const;
  // OnCellsChanged for a text written; held while updating.
  void CellChanged(int32_t ACol, int32_t ARow);
  // OnCellsChanged for rows inserted, removed or moved from AFirstRow on, after what was held.
  void RowsChanged(int32_t AFirstRow);
  // Tells what was held: each changed row, then the rows added.
  void TellChanges();
  // The view laid out (rows added, columns resized) from the event loop, before it paints.
  void LayOutBeforePaint();
  void SetFixed(int32_t ACols, int32_t ARows);
  // Makes a cell current and the selection that cell alone, without asking the handler.
  void SetCurrent(int32_t ACol, int32_t ARow);
  // After the model's shape changed: headers as the fixed cells, a current cell while there
  // are data cells (ACol, ARow when given), selected.
  void StructureChanged(int32_t ACol = -1, int32_t ARow = -1);
  // Asks the select-cell handler about a move to the cell, brought inside the data cells first.
  bool MayMoveTo(int32_t& ACol, int32_t& ARow);
  // Moves the current cell through the select-cell handler; false when refused.
  bool MoveTo(int32_t ACol, int32_t ARow);
  // Height of the data area: the viewport once laid out, worked out from the size before.
  int32_t DataHeight() const;
  int32_t FixedColWidth() const;
  int32_t FixedRowHeight() const;
  QPoint ClientOrigin() const;
  // Where the data cells start in client coordinates: past the fixed column and row.
  QPoint DataOrigin() const;
  // A point of a child widget (the cells' viewport, a header, the corner) in client terms.
  QPoint ToClient(const QWidget* AChild, QPoint APoint) const;
  void DrawCell(QPainter& APainter, int32_t ACol, int32_t ARow, const QRect& ARect,
                TGridDrawState AState);
  // Opens the view's editor on the current cell; null when editing is off or impossible.
  QLineEdit* OpenEditor();
  void CloseEditor();
  void EditorTextEdited(const QString& AText);
  // Typed text goes into the open editor, or opens one with it; false when editing is off.
  bool Type(const QString& ATyped);
  // What a cell of the column keeps of a typed or pasted text.
  QString Admitted(int32_t ACol, const QString& AText) const;
  // The editor's events, before the delegate's own handling (which is never used).
  bool EditorEvent(QObject* AEditor, QEvent* AEvent);
  // The key-down handler, the grid's own keys and typing, for the grid (AEditor null) or its
  // editor; true when the key was used.
  bool KeyDown(QKeyEvent* AEvent, QLineEdit* AEditor);
  void KeyUp(QKeyEvent* AEvent);
  void FocusLeft(QFocusEvent* AEvent);
  // The design's mouse events, at a point of the client area.
  void MouseEvent(QMouseEvent* AEvent, QPoint AClient);
  void Wheel(QWheelEvent* AEvent, QPoint AClient);
  void ShowHint(const QPoint& AGlobal, QWidget* AWidget);
  // Text from an input method, through the key-press handler; empty when it discards it.
  QString FilterComposed(const QString& AText);
  // Passes typed bytes through OnKeyPress into APassed, control bytes left out; false when the
  // handler discarded one (then nothing is typed).
  bool PassTypedBytes(const QByteArray& ABytes, QByteArray& APassed);
  void InputMethodFollowsEditing();

  TGridModel* FModel;
  TGridDelegate* FDelegate;
  QWidget* FCorner = nullptr;
  std::vector<bool> FNoWhitespace;  // by column
  TGridOptions FOptions =
      goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect | goSmoothScroll;
  std::string FHint;
  TFont FFont;
  TGridCanvas FCanvas;
  // The focus is on the grid or its editor: Enter and Exit pair up across the editor opening
  // and closing, and across the window losing the focus.
  bool FFocusInside = false;
  bool FHeldDialogsPosted = false;  // the dialogs a paint held back are to be shown
  // Held for OnCellsChanged while updating: changed rows (leftmost column, row) in the order
  // first written, and the rows its owners know of (those past it were added since).
  std::vector<std::pair<int32_t, int32_t>> FHeldChanges;
  int32_t FToldRows = 0;
  // What is held is told when the event loop runs (an error dialog's, inside an update).
  bool FTellPosted = false;
  bool FLayoutPosted = false;
  bool FColumnsResized = false;  // since the last layout
};
