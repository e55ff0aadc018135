// The grid's cells, size, geometry, current cell and painting, over a QTableView.
#include "lstringgrid.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <tuple>
#include <utility>

#include "lstringgrid_p.h"
#include "ltrace_unit.h"

using namespace GridInternal;

namespace {

const std::string EmptyText;
const std::vector<std::string> EmptyRow;
constexpr size_t CONST_LAID_OUT_TEXTS = 2048;

// The colour does not change a measure; only name, size and style do.
bool SameMeasures(const TFont& A, const TFont& B) {
  return A.Name == B.Name && A.Size == B.Size && A.Style == B.Style;
}

}  // namespace

// ------------------------------------------------------------------------------ TGridCanvas

const QFontMetrics& TGridCanvas::Metrics() {
  if (!FMetrics || !SameMeasures(FMetricsFont, Font)) {
    FQFont = Font.ToQFont();
    FMetrics.emplace(FQFont, FGrid);
    FMetricsFont = Font;
    FLaidOut.clear();
  }
  return *FMetrics;
}

void TGridCanvas::FillRect(const TRect& ARect) {
  if (FPainter == nullptr || Brush.Color == clNone) return;
  FPainter->fillRect(QRect(ARect.Left, ARect.Top, ARect.Width(), ARect.Height()),
                     ColorToQColor(Brush.Color, FGrid->palette()));
}

int32_t TGridCanvas::TextWidth(const std::string& AText) {
  // In the grid's own font, as its columns are fitted: the same figure, without shaping the text.
  if (SameMeasures(Font, FGrid->FFont)) return FGrid->FModel->TextWidth(AText);
  return Metrics().horizontalAdvance(ToQ(AText));
}

int32_t TGridCanvas::TextHeight(const std::string&) {
  return Metrics().height();
}

void TGridCanvas::TextRect(const TRect& ARect, int32_t AX, int32_t AY, const std::string& AText) {
  if (FPainter == nullptr || AText.empty()) return;
  const int ascent = Metrics().ascent();
  // Within the cell being drawn, the painter is clipped to it already, and its state is given
  // back when the cell is done.
  const bool inCell = ARect == FCell;
  if (!inCell) {
    FPainter->save();
    FPainter->setClipRect(QRect(ARect.Left, ARect.Top, ARect.Width(), ARect.Height()),
                          Qt::IntersectClip);
  }
  FPainter->setFont(FQFont);
  const QPalette& palette = FGrid->palette();
  const QColor text = ColorToQColor(Font.Color, palette);
  const QColor back = ColorToQColor(Brush.Color, palette);
  if (!FPen.isValid() || text != FPenText || back != FPenBack) {
    FPen = ReadableOn(text, back);
    FPenText = text;
    FPenBack = back;
  }
  FPainter->setPen(FPen);
  // A few screens of texts; past them, the cache starts again.
  if (FLaidOut.size() >= CONST_LAID_OUT_TEXTS) FLaidOut.clear();
  auto [seen, first] = FLaidOut.try_emplace(AText);
  if (first) {
    // Laying a text out to keep costs more than drawing it once: kept from its second time on.
    FPainter->drawText(AX, AY + ascent, ToQ(AText));
  } else {
    QStaticText& laidOut = seen->second;
    if (laidOut.text().isEmpty()) {
      laidOut.setText(ToQ(AText));
      laidOut.setTextFormat(Qt::PlainText);
    }
    // Placed by its top left: its baseline is the font's ascent below AY, as above.
    FPainter->drawStaticText(QPointF(AX, AY), laidOut);
  }
  if (!inCell) FPainter->restore();
}

// ------------------------------------------------------------------------------ TGridModel

TGridModel::TGridModel(TStringGrid* AGrid) : QAbstractTableModel(AGrid), FGrid(AGrid) {}

int TGridModel::rowCount(const QModelIndex& AParent) const {
  return AParent.isValid() ? 0 : std::max(0, ShownRows() - FFixedRows);
}

int TGridModel::columnCount(const QModelIndex& AParent) const {
  return AParent.isValid() ? 0 : FCols - FFixedCols;
}

QVariant TGridModel::data(const QModelIndex& AIndex, int ARole) const {
  if (!checkIndex(AIndex, CheckIndexOption::IndexIsValid)) return {};
  const int32_t col = AIndex.column() + FFixedCols;
  const int32_t row = AIndex.row() + FFixedRows;
  switch (ARole) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return ToQ(Cell(col, row));
    // The hint handler also feeds assistive tools, so it can be called without any mouse over the
    // cell.
    case Qt::AccessibleDescriptionRole:
      return FGrid->OnGetCellHint ? ToQ(FGrid->OnGetCellHint(col, row)) : QString();
    default:
      return {};
  }
}

// Column titles come from grid row 0 and row titles from grid column 0. With one fixed column,
// horizontal section 0 shows Cell(1, 0).
QVariant TGridModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
  if (ARole != Qt::DisplayRole || ASection < 0) return {};
  if (AOrientation == Qt::Horizontal) {
    if (FFixedRows == 0 || ASection >= columnCount()) return {};
    return ToQ(Cell(ASection + FFixedCols, 0));
  }
  if (FFixedCols == 0 || ASection >= rowCount()) return {};
  return ToQ(Cell(0, ASection + FFixedRows));
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& AIndex) const {
  if (!AIndex.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // The view refuses to open an editor on an index without this flag, so goEditing governs editing
  // here as well.
  if (FGrid->Options() & goEditing) f |= Qt::ItemIsEditable;
  return f;
}

// Takes grid coordinates, fixed cells included. The reference lasts only until the cell or the
// table's size changes.
const std::string& TGridModel::Cell(int32_t ACol, int32_t ARow) const {
  if (ACol < 0 || ACol >= FCols || ARow < 0 || ARow >= Rows()) return EmptyText;
  return FCells[static_cast<size_t>(ARow)][static_cast<size_t>(ACol)];
}

const std::vector<std::string>& TGridModel::Row(int32_t ARow) const {
  if (ARow < 0 || ARow >= Rows()) return EmptyRow;
  return FCells[static_cast<size_t>(ARow)];
}

bool TGridModel::SetCell(int32_t ACol, int32_t ARow, const std::string& AValue) {
  if (ACol < 0 || ACol >= FCols || ARow < 0 || ARow >= Rows()) return false;
  std::string& cell = FCells[static_cast<size_t>(ARow)][static_cast<size_t>(ACol)];
  if (cell == AValue) return false;
  Track(ACol, cell, -1);
  Track(ACol, AValue, +1);
  cell = AValue;
  FChangedFrom = std::min(FChangedFrom, ARow);
  if (ACol == 0) FFirstColumnChangedFrom = std::min(FFirstColumnChangedFrom, ARow);
  if (ARow >= ShownRows()) return true;  // told with its row's insertion
  FChanged |= QRect(ACol, ARow, 1, 1);
  if (FUpdating == 0) Flush();
  return true;
}

void TGridModel::BeginUpdate() {
  ++FUpdating;
}

void TGridModel::EndUpdate() {
  if (FUpdating == 0 || --FUpdating > 0) return;
  Flush();
}

void TGridModel::Flush() {
  const int32_t shown = ShownRows();
  if (FPendingRows > 0) {
    beginInsertRows(QModelIndex(), shown - FFixedRows, Rows() - FFixedRows - 1);
    FPendingRows = 0;
    endInsertRows();
  }
  const QRect changed = std::exchange(FChanged, QRect()) & QRect(0, 0, FCols, shown);
  if (changed.isEmpty()) return;
  // The data cells of the range, then the fixed ones as sections of the headers.
  const int32_t left = std::max(changed.left(), FFixedCols);
  const int32_t top = std::max(changed.top(), FFixedRows);
  if (left <= changed.right() && top <= changed.bottom()) {
    emit dataChanged(index(top - FFixedRows, left - FFixedCols),
                     index(changed.bottom() - FFixedRows, changed.right() - FFixedCols),
                     {Qt::DisplayRole, Qt::EditRole});
  }
  if (changed.top() < FFixedRows && left <= changed.right()) {
    emit headerDataChanged(Qt::Horizontal, left - FFixedCols, changed.right() - FFixedCols);
  }
  if (changed.left() < FFixedCols && top <= changed.bottom()) {
    emit headerDataChanged(Qt::Vertical, top - FFixedRows, changed.bottom() - FFixedRows);
  }
}

void TGridModel::AppendRows(int32_t ARows) {
  RowsChangedFrom(Rows());
  // Empty texts have no width to count.
  while (Rows() < ARows) FCells.emplace_back(static_cast<size_t>(FCols));
  KeysFollowRows();
}

void TGridModel::SetSize(int32_t ACols, int32_t ARows) {
  ACols = std::max(0, ACols);
  ARows = std::max(0, ARows);
  // Rows added while updating are told when the update ends; anything else at once.
  if (FUpdating > 0 && ACols == FCols && ARows >= Rows()) {
    FPendingRows += ARows - Rows();
    AppendRows(ARows);
    return;
  }
  Flush();
  // Other columns, or fewer cells than fixed ones (whose counts then shrink), change what an
  // index means: the view starts again.
  if (ACols != FCols || ARows < FFixedRows) {
    RowsChangedFrom(0);
    beginResetModel();
    FFixedCols = std::min(FFixedCols, ACols);
    FFixedRows = std::min(FFixedRows, ARows);
    FColumnWidths.clear();
    FCols = ACols;
    for (auto& row : FCells) row.resize(static_cast<size_t>(ACols));
    FCells.resize(static_cast<size_t>(ARows), std::vector<std::string>(static_cast<size_t>(ACols)));
    KeysFollowRows();
    endResetModel();
    return;
  }
  const int32_t rows = Rows();
  if (ARows > rows) {
    beginInsertRows(QModelIndex(), rows - FFixedRows, ARows - FFixedRows - 1);
    AppendRows(ARows);
    endInsertRows();
  } else if (ARows < rows) {
    RowsChangedFrom(ARows);
    beginRemoveRows(QModelIndex(), ARows - FFixedRows, rows - FFixedRows - 1);
    for (int32_t r = ARows; r < rows; ++r) {
      for (int32_t c = 0; c < FCols; ++c) Track(c, FCells[r][c], -1);
    }
    FCells.resize(static_cast<size_t>(ARows));
    KeysFollowRows();
    endRemoveRows();
  }
}

void TGridModel::SetFixed(int32_t AFixedCols, int32_t AFixedRows) {
  Flush();
  // The headers show one fixed row and one fixed column at most.
  AFixedCols = std::clamp(AFixedCols, 0, std::min(1, FCols));
  AFixedRows = std::clamp(AFixedRows, 0, std::min(1, Rows()));
  if (AFixedCols == FFixedCols && AFixedRows == FFixedRows) return;
  RowsChangedFrom(0);
  beginResetModel();
  FFixedCols = AFixedCols;
  FFixedRows = AFixedRows;
  endResetModel();
}

void TGridModel::DeleteRow(int32_t ARow) {
  if (ARow < 0 || ARow >= Rows()) return;
  Flush();
  RowsChangedFrom(ARow);
  const bool fixed = ARow < FFixedRows;
  if (fixed) {
    beginResetModel();
  } else {
    beginRemoveRows(QModelIndex(), ARow - FFixedRows, ARow - FFixedRows);
  }
  for (int32_t c = 0; c < FCols; ++c) Track(c, FCells[ARow][c], -1);
  FCells.erase(FCells.begin() + ARow);
  FKeys.erase(FKeys.begin() + ARow);
  if (fixed) {
    --FFixedRows;
    endResetModel();
  } else {
    endRemoveRows();
  }
}

void TGridModel::InsertRow(int32_t ARow, uint64_t AKey) {
  if (ARow < FFixedRows || ARow > Rows()) return;
  Flush();
  RowsChangedFrom(ARow);
  beginInsertRows(QModelIndex(), ARow - FFixedRows, ARow - FFixedRows);
  FCells.insert(FCells.begin() + ARow, std::vector<std::string>(static_cast<size_t>(FCols)));
  FKeys.insert(FKeys.begin() + ARow, AKey != 0 ? AKey : ++FLastKey);
  endInsertRows();
}

void TGridModel::MoveRows(const std::vector<int32_t>& AFrom) {
  const size_t n = FCells.size();
  if (AFrom.size() != n) return;
  std::vector<bool> taken(n);
  for (size_t r = 0; r < n; ++r) {
    const auto from = static_cast<size_t>(AFrom[r]);
    if (AFrom[r] < 0 || from >= n || taken[from] ||
        (r < static_cast<size_t>(FFixedRows) && from != r))
      return;
    taken[from] = true;
  }
  Flush();
  RowsChangedFrom(FFixedRows, true);
  const auto fixedCols = static_cast<size_t>(FFixedCols);
  std::vector<std::string> fixedTexts;
  fixedTexts.reserve(n * fixedCols);
  for (auto& row : FCells) {
    for (size_t c = 0; c < fixedCols; ++c) fixedTexts.push_back(std::move(row[c]));
  }
  std::vector<std::vector<std::string>> cells(n);
  std::vector<uint64_t> keys(n);
  for (size_t r = 0; r < n; ++r) {
    cells[r] = std::move(FCells[static_cast<size_t>(AFrom[r])]);
    keys[r] = FKeys[static_cast<size_t>(AFrom[r])];
    for (size_t c = 0; c < fixedCols; ++c) cells[r][c] = std::move(fixedTexts[r * fixedCols + c]);
  }
  FCells = std::move(cells);
  FKeys = std::move(keys);
  // The texts stay in their columns: the widths do not change.
  if (rowCount() > 0 && columnCount() > 0) {
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                     {Qt::DisplayRole, Qt::EditRole});
  }
}

// Rows dropped at the end lose their keys and added ones draw from a rising counter, so shrinking
// and growing again does not bring old keys back.
void TGridModel::KeysFollowRows() {
  while (FKeys.size() > FCells.size()) FKeys.pop_back();
  while (FKeys.size() < FCells.size()) FKeys.push_back(++FLastKey);
}

// Zero stands for "no such row", which is why the counter is raised before it is used.
uint64_t TGridModel::RowKey(int32_t ARow) const {
  return ARow >= 0 && ARow < Rows() ? FKeys[static_cast<size_t>(ARow)] : 0;
}

// Searches from the top, so the cost grows with the number of rows. An unknown key, like key 0,
// gives -1.
int32_t TGridModel::RowOfKey(uint64_t AKey) const {
  const auto it = std::find(FKeys.begin(), FKeys.end(), AKey);
  return AKey != 0 && it != FKeys.end() ? static_cast<int32_t>(it - FKeys.begin()) : -1;
}

void TGridModel::Track(int32_t ACol, const std::string& AText, int32_t ADelta) {
  // A width of 0 never makes a column wider: only the others are counted.
  if (FColumnWidths.empty() || AText.empty()) return;
  const int32_t width = TextWidth(AText);
  if (width != 0) FColumnWidths[static_cast<size_t>(ACol)].Add(width, ADelta);
}

void TGridModel::ForgetWidths() {
  FColumnWidths.clear();
  FWidths.reset();
}

int32_t TGridModel::TextWidth(const std::string& AText) {
  if (!FWidths) FWidths = std::make_unique<TTextWidths>(FGrid->FFont.ToQFont(), FGrid);
  return FWidths->Width(AText);
}

int32_t TGridModel::MaxTextWidth(int32_t ACol) {
  if (ACol < 0 || ACol >= FCols) return 0;
  if (FColumnWidths.empty()) {
    FColumnWidths.resize(static_cast<size_t>(FCols));
    for (const auto& row : FCells) {
      for (int32_t c = 0; c < FCols; ++c) Track(c, row[static_cast<size_t>(c)], +1);
    }
  }
  return FColumnWidths[static_cast<size_t>(ACol)].Max();
}

// ------------------------------------------------------------------------------ TGridDelegate

QValidator::State TNoControlChars::validate(QString& AText, int& APos) const {
  const int caret = APos;
  for (const QChar c : AText) {
    if (c == u'\r' || c == u'\n' || c == u'\t') return Invalid;
  }
  for (auto i = AText.size() - 1; i >= 0; --i) {
    if (!Refused(AText[i], FNoWhitespace)) continue;
    AText.remove(i, 1);
    if (i < caret) --APos;
  }
  return Acceptable;
}

void TGridDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
                          const QModelIndex& AIndex) const {
  if (FGrid == nullptr) return;
  TGridDrawState state = 0;
  if (AOption.state & QStyle::State_Selected) state |= gdSelected;
  if (AOption.state & QStyle::State_HasFocus) state |= gdFocused;
  FGrid->DrawCell(*APainter, AIndex.column() + FGrid->FixedCols(),
                  AIndex.row() + FGrid->FixedRows(), AOption.rect, state);
}

QWidget* TGridDelegate::createEditor(QWidget* AParent, const QStyleOptionViewItem&,
                                     const QModelIndex& AIndex) const {
  auto* editor = new TGridEditor(AParent, FGrid);
  editor->setFrame(false);
  editor->setFont(FGrid->FFont.ToQFont());
  editor->Col = AIndex.column() + FGrid->FixedCols();
  editor->setValidator(new TNoControlChars(editor, FGrid->NoWhitespace(editor->Col)));
  editor->RowKey = FGrid->RowKey(AIndex.row() + FGrid->FixedRows());
  connect(editor, &QLineEdit::textEdited, FGrid,
          [grid = FGrid](const QString& AText) { grid->EditorTextEdited(AText); });
  return editor;
}

void TGridDelegate::setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const {
  auto* editor = static_cast<TGridEditor*>(AEditor);
  if (!editor->Filled && FGrid != nullptr) {
    // Opening shows what the get-edit-text handler says.
    const int32_t row = AIndex.row() + FGrid->FixedRows();
    std::string value = FGrid->Cells(editor->Col, row);
    editor->Original = value;
    if (FGrid->OnGetEditText) FGrid->OnGetEditText(FGrid, editor->Col, row, value);
    editor->Filled = true;
    editor->setText(ToQ(value));
    return;
  }
  // Later, only a text written from elsewhere replaces what is being typed (the editor's own
  // text is already the cell's).
  const QString text = AIndex.data().toString();
  if (editor->text() != text) editor->setText(text);
}

void TGridDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {
  // The cell follows the editor as it is typed: nothing is left to write when it closes.
}

void TGridDelegate::updateEditorGeometry(QWidget* AEditor, const QStyleOptionViewItem& AOption,
                                         const QModelIndex&) const {
  // Leave the grid lines at the right and bottom edges visible.
  AEditor->setGeometry(AOption.rect.adjusted(0, 0, -1, -1));
}

bool TGridDelegate::eventFilter(QObject* AObject, QEvent* AEvent) {
  // The grid decides what the editor's keys and focus do, not the delegate's defaults (which
  // commit, close and move on their own).
  return FGrid != nullptr && FGrid->EditorEvent(AObject, AEvent);
}

// ------------------------------------------------------------------------------ TGridHeader

TGridHeader::TGridHeader(Qt::Orientation AOrientation, TStringGrid* AGrid)
    : QHeaderView(AOrientation, AGrid), FGrid(AGrid) {
  setSectionResizeMode(QHeaderView::Fixed);
  // The style's minimum would otherwise stop SetColWidths from taking a column down to 0.
  setMinimumSectionSize(0);
  setSectionsClickable(false);
  setHighlightSections(false);
  setStretchLastSection(false);
}

QSize TGridHeader::sizeHint() const {
  if (orientation() == Qt::Horizontal) return {length(), minimumHeight()};
  return {minimumWidth(), length()};
}
void TGridHeader::paintEvent(QPaintEvent* AEvent) {
  QHeaderView::paintEvent(AEvent);
  // Past the last column (or row) the grid is blank, as beside its data cells, rather than an
  // empty header.
  const int end = count() == 0 ? 0 : length() - offset();
  const QRect area = viewport()->rect();
  QPainter p(viewport());
  p.fillRect(
      orientation() == Qt::Horizontal ? area.adjusted(end, 0, 0, 0) : area.adjusted(0, end, 0, 0),
      FGrid->palette().color(QPalette::Base));
}

void TGridHeader::paintSection(QPainter* APainter, const QRect& ARect, int ALogicalIndex) const {
  const bool horizontal = orientation() == Qt::Horizontal;
  const int32_t col = horizontal ? ALogicalIndex + FGrid->FixedCols() : 0;
  const int32_t row = horizontal ? 0 : ALogicalIndex + FGrid->FixedRows();
  FGrid->DrawCell(*APainter, col, row, ARect, gdFixed);
}

// ------------------------------------------------------------------------------ TStringGrid

TStringGrid::TStringGrid(QWidget* AParent)
    : QTableView(AParent), FModel(new TGridModel(this)), FDelegate(new TGridDelegate(this)) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  FFont = TFont::FromQFont(font(), clWindowText);
  FCanvas.FGrid = this;
  FCanvas.Font = FFont;
  const int32_t rowHeight = std::max(20, QFontMetrics(font(), this).height() + 6);

  setShowGrid(false);  // the owner-draw event draws the lines with each cell
  setWordWrap(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  horizontalScrollBar()->setSingleStep(20);
  setHorizontalHeader(new TGridHeader(Qt::Horizontal, this));
  setVerticalHeader(new TGridHeader(Qt::Vertical, this));
  horizontalHeader()->setFixedHeight(rowHeight);
  verticalHeader()->setFixedWidth(64);
  horizontalHeader()->setDefaultSectionSize(64);
  verticalHeader()->setDefaultSectionSize(rowHeight);
  setItemDelegate(FDelegate);
  setModel(FModel);
  for (QWidget* w : {horizontalHeader()->viewport(), verticalHeader()->viewport()}) {
    w->setMouseTracking(true);
    w->installEventFilter(this);
  }
  // The top-left fixed cell is the view's corner button: painted and clicked as a fixed cell.
  FCorner = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
  if (FCorner != nullptr) {
    FCorner->setMouseTracking(true);
    FCorner->installEventFilter(this);
  }

  SetOptions(FOptions);
  SetColCount(5);
  SetRowCount(5);
  SetFixedCols(1);
  SetFixedRows(1);
}

TStringGrid::~TStringGrid() {
  // An open editor is destroyed with the view's children, after this: its last events must not
  // reach a grid that is gone.
  FDelegate->Detach();
}

QAbstractItemModel* TStringGrid::CellModel() const {
  return FModel;
}

int32_t TStringGrid::ColCount() const {
  return FModel->Cols();
}
int32_t TStringGrid::RowCount() const {
  return FModel->Rows();
}
int32_t TStringGrid::FixedCols() const {
  return FModel->FixedCols();
}
int32_t TStringGrid::FixedRows() const {
  return FModel->FixedRows();
}

int32_t TStringGrid::Col() const {
  const QModelIndex current = currentIndex();
  if (current.isValid()) return current.column() + FixedCols();
  return std::min(FixedCols(), std::max(0, ColCount() - 1));
}

int32_t TStringGrid::Row() const {
  const QModelIndex current = currentIndex();
  if (current.isValid()) return current.row() + FixedRows();
  return std::min(FixedRows(), std::max(0, RowCount() - 1));
}

// A fixed cell gives a negative row or column and therefore an invalid index.
QModelIndex TStringGrid::IndexOf(int32_t ACol, int32_t ARow) const {
  return FModel->index(ARow - FixedRows(), ACol - FixedCols());
}

QLineEdit* TStringGrid::InplaceEditor() const {
  if (state() != EditingState) return nullptr;
  return qobject_cast<QLineEdit*>(indexWidget(currentIndex()));
}

// ---------------------------------------------------------------------------- texts

const std::string& TStringGrid::Cells(int32_t ACol, int32_t ARow) const {
  return FModel->Cell(ACol, ARow);
}

void TStringGrid::SetCells(int32_t ACol, int32_t ARow, const std::string& AValue) {
  if (!FModel->SetCell(ACol, ARow, AValue)) return;  // nothing to show, measure or tell
  if (ARow < FixedRows() && ACol < FixedCols() && FCorner != nullptr) FCorner->update();
  CellChanged(ACol, ARow);
}

void TStringGrid::CellChanged(int32_t ACol, int32_t ARow) {
  if (!FModel->Updating()) {
    if (OnCellsChanged) OnCellsChanged(ACol, ARow);
    return;
  }
  if (ARow >= FToldRows) return;  // told with the rows added
  // A load writes a row's cells one after another: each row once.
  if (!FHeldChanges.empty() && FHeldChanges.back().second == ARow) {
    FHeldChanges.back().first = std::min(FHeldChanges.back().first, ACol);
  } else {
    FHeldChanges.emplace_back(ACol, ARow);
  }
  if (!FTellPosted) {
    FTellPosted = true;
    QTimer::singleShot(0, this, [this] {
      FTellPosted = false;
      TellChanges();
    });
  }
}

void TStringGrid::RowsChanged(int32_t AFirstRow) {
  // After TellChanges: what was held is told, and so are the rows added until then.
  FToldRows = RowCount();
  if (OnCellsChanged) OnCellsChanged(-1, AFirstRow);
}

void TStringGrid::TellChanges() {
  const std::vector<std::pair<int32_t, int32_t>> held = std::exchange(FHeldChanges, {});
  const int32_t told = std::exchange(FToldRows, RowCount());
  if (!OnCellsChanged) return;
  for (const auto& [col, row] : held) OnCellsChanged(col, row);
  if (RowCount() > told) OnCellsChanged(-1, told);
}

int32_t TStringGrid::TakeChangedFrom(bool AFirstColumn) {
  return FModel->TakeChangedFrom(AFirstColumn);
}

const std::vector<std::string>& TStringGrid::Rows(int32_t ARow) const {
  return FModel->Row(ARow);
}

void TStringGrid::BeginUpdate() {
  if (!FModel->Updating()) FToldRows = RowCount();
  FModel->BeginUpdate();
}

void TStringGrid::EndUpdate() {
  FModel->EndUpdate();
  if (FModel->Updating()) return;
  // The rows added are laid out before the paint the cells changed asked for, not from the
  // view's zero timer after it: the update is painted once.
  LayOutBeforePaint();
  StructureChanged();
  if (FCorner != nullptr) FCorner->update();
  TellChanges();
}

int32_t TStringGrid::MaxTextWidth(int32_t ACol) {
  return FModel->MaxTextWidth(ACol);
}

// ---------------------------------------------------------------------------- size

void TStringGrid::SetColCount(int32_t AValue) {
  AValue = std::max(0, AValue);
  if (AValue == ColCount()) return;
  if (EditorMode() && Col() >= AValue) CloseEditor();
  const int32_t col = Col(), row = Row();
  TellChanges();
  FModel->SetSize(AValue, RowCount());
  StructureChanged(col, row);
  RowsChanged(0);
}

void TStringGrid::SetRowCount(int32_t AValue) {
  AValue = std::max(0, AValue);
  const int32_t old = RowCount();
  if (AValue == old) return;
  if (AValue < old && EditorMode() && Row() >= AValue) CloseEditor();
  // Rows going may take the current one: it comes back where it was, inside the grid.
  const int32_t col = AValue < old ? Col() : -1, row = AValue < old ? Row() : -1;
  // Rows added while updating are told when it ends; rows that go take held changes with them.
  const bool tell = AValue < old || !FModel->Updating();
  if (tell) TellChanges();
  FModel->SetSize(ColCount(), AValue);
  StructureChanged(col, row);
  if (tell) RowsChanged(std::min(old, AValue));
}

void TStringGrid::SetFixedCols(int32_t AValue) {
  SetFixed(AValue, FixedRows());
}

void TStringGrid::SetFixedRows(int32_t AValue) {
  SetFixed(FixedCols(), AValue);
}

void TStringGrid::SetFixed(int32_t ACols, int32_t ARows) {
  CloseEditor();
  const int32_t col = Col(), row = Row();
  FModel->SetFixed(ACols, ARows);
  StructureChanged(col, row);
}

void TStringGrid::DeleteRow(int32_t ARow) {
  if (ARow < 0 || ARow >= RowCount()) return;
  if (Row() == ARow) CloseEditor();
  FModel->Flush();
  const int32_t col = Col(), row = Row();
  // The row below takes a deleted current row's place as the current one, as on the toolkit:
  // the view would make the row above current.
  if (row == ARow && ARow >= FixedRows() && ARow + 1 < RowCount()) SetCurrent(col, ARow + 1);
  TellChanges();
  FModel->DeleteRow(ARow);
  StructureChanged(col, ARow < FixedRows() ? row - 1 : row);
  RowsChanged(ARow);
}

void TStringGrid::InsertRow(int32_t ARow, uint64_t AKey) {
  if (ARow < FixedRows() || ARow > RowCount()) return;
  CloseEditor();
  TellChanges();
  FModel->InsertRow(ARow, AKey);
  StructureChanged();
  RowsChanged(ARow);
}

uint64_t TStringGrid::RowKey(int32_t ARow) const {
  return FModel->RowKey(ARow);
}

int32_t TStringGrid::RowOfKey(uint64_t AKey) const {
  return FModel->RowOfKey(AKey);
}

void TStringGrid::MoveRows(const std::vector<int32_t>& AFrom) {
  TellChanges();
  FModel->MoveRows(AFrom);
  RowsChanged(FixedRows());
}

void TStringGrid::StructureChanged(int32_t ACol, int32_t ARow) {
  // Rows not shown yet: the view is put in step when the update ends.
  if (FModel->ShownRows() != RowCount()) return;
  // A fixed row or column shows as a header; without one, no header.
  const bool titles = FixedRows() > 0, numbers = FixedCols() > 0;
  if (horizontalHeader()->isHidden() == titles || verticalHeader()->isHidden() == numbers) {
    horizontalHeader()->setVisible(titles);
    verticalHeader()->setVisible(numbers);
    updateGeometries();
  }
  QItemSelectionModel* selection = selectionModel();
  if (selection == nullptr || FModel->rowCount() == 0 || FModel->columnCount() == 0) return;
  const QModelIndex current = currentIndex();
  if (!current.isValid()) {
    SetCurrent(ACol < 0 ? FixedCols() : ACol, ARow < 0 ? FixedRows() : ARow);
  } else if (!selection->isSelected(current)) {
    SetCurrent(Col(), Row());
  }
}

void TStringGrid::SetCurrent(int32_t ACol, int32_t ARow) {
  ACol = std::clamp(ACol, FixedCols(), FixedCols() + FModel->columnCount() - 1);
  ARow = std::clamp(ARow, FixedRows(), FixedRows() + FModel->rowCount() - 1);
  // The view's own setter: the selection is the cell (or its row) and starts there.
  setCurrentIndex(IndexOf(ACol, ARow));
}

int32_t TStringGrid::FixedColWidth() const {
  return verticalHeader()->minimumWidth();
}

int32_t TStringGrid::FixedRowHeight() const {
  return horizontalHeader()->minimumHeight();
}

int32_t TStringGrid::ColWidths(int32_t ACol) const {
  if (ACol < 0 || ACol >= ColCount()) return 0;
  if (ACol < FixedCols()) return FixedColWidth();
  return horizontalHeader()->sectionSize(ACol - FixedCols());
}

void TStringGrid::SetColWidths(int32_t ACol, int32_t AValue) {
  if (ACol < 0 || ACol >= ColCount()) return;
  AValue = std::max(0, AValue);
  if (AValue == ColWidths(ACol)) return;
  if (ACol < FixedCols()) {
    verticalHeader()->setFixedWidth(AValue);
    updateGeometries();  // the cells' viewport moves with the header's edge at once
    return;
  }
  // Told of it, the view would lay its columns out from a zero timer, once the paint the change
  // asked for is done: a second paint. They are laid out before that paint instead.
  {
    const QSignalBlocker quiet(horizontalHeader());
    horizontalHeader()->resizeSection(ACol - FixedCols(), AValue);
  }
  FColumnsResized = true;
  LayOutBeforePaint();
}

void TStringGrid::LayOutBeforePaint() {
  if (FLayoutPosted) return;
  FLayoutPosted = true;
  // A posted call comes before the paint (whose request Qt posts at a lower priority), and
  // once for all the changes made until then (a burst of replies).
  QMetaObject::invokeMethod(
      this,
      [this] {
        FLayoutPosted = false;
        executeDelayedItemsLayout();
        if (std::exchange(FColumnsResized, false)) {
          updateGeometries();
          viewport()->update();
        }
      },
      Qt::QueuedConnection);
}

int32_t TStringGrid::RowHeights(int32_t ARow) const {
  if (ARow < 0 || ARow >= RowCount()) return 0;
  if (ARow < FixedRows()) return FixedRowHeight();
  // Rows not yet shown have the default height.
  const int32_t section = ARow - FixedRows();
  return section < verticalHeader()->count() ? verticalHeader()->sectionSize(section)
                                             : DefaultRowHeight();
}

void TStringGrid::SetRowHeights(int32_t ARow, int32_t AValue) {
  if (ARow < 0 || ARow >= RowCount()) return;
  AValue = std::max(0, AValue);
  if (AValue == RowHeights(ARow)) return;
  if (ARow < FixedRows()) {
    horizontalHeader()->setFixedHeight(AValue);
    updateGeometries();
  } else {
    FModel->Flush();
    verticalHeader()->resizeSection(ARow - FixedRows(), AValue);
  }
}

int32_t TStringGrid::DefaultColWidth() const {
  return horizontalHeader()->defaultSectionSize();
}

int32_t TStringGrid::DefaultRowHeight() const {
  return verticalHeader()->defaultSectionSize();
}

void TStringGrid::SetDefaultRowHeight(int32_t AValue) {
  verticalHeader()->setDefaultSectionSize(std::max(1, AValue));
}

// ---------------------------------------------------------------------------- geometry

QPoint TStringGrid::ClientOrigin() const {
  // Client coordinates start inside the frame: with a frame of 1 pixel, widget point (11, 21) is
  // client point (10, 20).
  return contentsRect().topLeft();
}

// Brings a point of the viewport, a header or the corner into the one coordinate system that
// CellRect and MouseToCell use.
QPoint TStringGrid::ToClient(const QWidget* AChild, QPoint APoint) const {
  return AChild->mapTo(this, APoint) - ClientOrigin();
}

int32_t TStringGrid::DataHeight() const {
  if (isVisible()) return viewport()->height();
  // Not laid out yet: the grid's own height less its frame and the title row.
  return std::max(0, height() - 2 * frameWidth() - (FixedRows() > 0 ? FixedRowHeight() : 0));
}

int32_t TStringGrid::TopRow() const {
  if (RowCount() <= FixedRows()) return FixedRows();
  // A scroll value of 7 with one fixed row means grid row 8 is on top.
  return FixedRows() + std::max(0, verticalScrollBar()->value());
}

int32_t TStringGrid::VisibleRowCount() const {
  // RowHeights of each row from the top one, asked at every AutoSize: the header read once.
  const QHeaderView* header = verticalHeader();
  const int32_t shown = header->count();  // rows added since have the default height
  const int32_t byDefault = DefaultRowHeight();
  const int32_t fixed = FixedRows();
  const int32_t rows = RowCount();
  const int32_t avail = DataHeight();
  int32_t used = 0;
  int32_t n = 0;
  for (int32_t r = TopRow(); r < rows; ++r) {
    const int32_t section = r - fixed;
    used += section < shown ? header->sectionSize(section) : byDefault;
    if (used > avail) break;
    ++n;
  }
  return n;
}

void TStringGrid::SetTopRow(int32_t AValue) {
  // The scroll range follows rows added since the last layout pass.
  FModel->Flush();
  executeDelayedItemsLayout();
  updateGeometries();
  verticalScrollBar()->setValue(AValue - FixedRows());
}

QPoint TStringGrid::DataOrigin() const {
  // The headers hold the fixed cells; the data cells start where they end.
  return {FixedCols() > 0 ? FixedColWidth() : 0, FixedRows() > 0 ? FixedRowHeight() : 0};
}

TRect TStringGrid::CellRect(int32_t ACol, int32_t ARow) const {
  if (ACol < 0 || ACol >= ColCount() || ARow < 0 || ARow >= RowCount()) return {};
  const QPoint data = DataOrigin();
  int32_t x = 0;
  int32_t w = FixedColWidth();
  if (ACol >= FixedCols()) {
    x = data.x() + columnViewportPosition(ACol - FixedCols());
    w = columnWidth(ACol - FixedCols());
  }
  int32_t y = 0;
  int32_t h = FixedRowHeight();
  if (ARow >= FixedRows()) {
    const int32_t top = rowViewportPosition(ARow - FixedRows());
    if (top < 0 || top >= DataHeight()) return {};
    y = data.y() + top;
    h = rowHeight(ARow - FixedRows());
  }
  return {x, y, x + w, y + h};
}

// Both outputs stay -1 unless the point hits a column and a row. Left of or above the data lies
// the fixed cell 0; without fixed cells the data starts at 0 and those branches are not reached.
bool TStringGrid::MouseToCell(int32_t AX, int32_t AY, int32_t& ACol, int32_t& ARow) const {
  ACol = -1;
  ARow = -1;
  const QPoint data = DataOrigin();
  int32_t col = -1;
  int32_t row = -1;
  if (AX >= data.x()) {
    const int c = columnAt(AX - data.x());
    if (c >= 0) col = c + FixedCols();
  } else if (AX >= 0) {
    col = 0;
  }
  if (AY >= data.y()) {
    // The height test keeps a point below the data area, such as on the horizontal scroll bar,
    // from matching a row that continues underneath.
    const int r = AY - data.y() < DataHeight() ? rowAt(AY - data.y()) : -1;
    if (r >= 0) row = r + FixedRows();
  } else if (AY >= 0) {
    row = 0;
  }
  if (col < 0 || row < 0) return false;
  ACol = col;
  ARow = row;
  return true;
}

TPoint TStringGrid::ScreenToClient(TPoint AScreen) const {
  const QPoint p = mapFromGlobal(QPoint(AScreen.X, AScreen.Y)) - ClientOrigin();
  return {p.x(), p.y()};
}

TPoint TStringGrid::ClientToScreen(TPoint AClient) const {
  const QPoint p = mapToGlobal(QPoint(AClient.X, AClient.Y) + ClientOrigin());
  return {p.x(), p.y()};
}

void TStringGrid::Repaint() {
  // The data, both headers and the corner are separate widgets, each with its own update.
  viewport()->update();
  horizontalHeader()->viewport()->update();
  verticalHeader()->viewport()->update();
  if (FCorner != nullptr) FCorner->update();
}

// ---------------------------------------------------------------------------- current cell

bool TStringGrid::MayMoveTo(int32_t& ACol, int32_t& ARow) {
  if (ColCount() <= FixedCols() || RowCount() <= FixedRows()) return false;
  FModel->Flush();
  ACol = std::clamp(ACol, FixedCols(), ColCount() - 1);
  ARow = std::clamp(ARow, FixedRows(), RowCount() - 1);
  bool can = true;
  if (OnSelectCell) OnSelectCell(this, ACol, ARow, can);
  // The handler may have resized the grid.
  return can && ACol < ColCount() && ARow < RowCount();
}

bool TStringGrid::MoveTo(int32_t ACol, int32_t ARow) {
  if (!MayMoveTo(ACol, ARow)) return false;
  const QModelIndex target = IndexOf(ACol, ARow);
  if (target != currentIndex()) CloseEditor();
  SetCurrent(ACol, ARow);
  executeDelayedItemsLayout();
  scrollTo(target);
  return true;
}

void TStringGrid::SetCol(int32_t AValue) {
  if (AValue < FixedCols() || AValue >= ColCount() || AValue == Col()) return;
  MoveTo(AValue, Row());
}

void TStringGrid::SetRow(int32_t AValue) {
  if (AValue < FixedRows() || AValue >= RowCount() || AValue == Row()) return;
  MoveTo(Col(), AValue);
}

QModelIndex TStringGrid::moveCursor(CursorAction AAction, Qt::KeyboardModifiers AModifiers) {
  if (FModel->rowCount() == 0 || FModel->columnCount() == 0) return {};
  // The view asks for a first cell when it gets the focus without a current one.
  if (!currentIndex().isValid()) return IndexOf(FixedCols(), FixedRows());
  const bool ctrl = AModifiers & Qt::ControlModifier;
  const int32_t page = std::max(1, VisibleRowCount());
  int32_t c = Col();
  int32_t r = Row();
  if (AAction == MoveUp || AAction == MoveDown) r += AAction == MoveUp ? -1 : 1;
  if (AAction == MovePageUp || AAction == MovePageDown) r += AAction == MovePageUp ? -page : page;
  if (AAction == MoveLeft || AAction == MoveRight) c += AAction == MoveLeft ? -1 : 1;
  if (AAction == MoveHome) (ctrl ? r : c) = ctrl ? FixedRows() : FixedCols();
  if (AAction == MoveEnd) (ctrl ? r : c) = ctrl ? RowCount() - 1 : ColCount() - 1;
  // Tab, with tabs between cells: along the row, then on into the next or previous one.
  if (AAction == MoveNext) {
    std::tie(c, r) = c + 1 < ColCount() ? std::pair(c + 1, r) : std::pair(FixedCols(), r + 1);
  }
  if (AAction == MovePrevious) {
    std::tie(c, r) = c > FixedCols() ? std::pair(c - 1, r) : std::pair(ColCount() - 1, r - 1);
  }
  if (!MayMoveTo(c, r)) return currentIndex();
  return IndexOf(c, r);
}

QItemSelectionModel::SelectionFlags TStringGrid::selectionCommand(const QModelIndex&,
                                                                  const QEvent* AEvent) const {
  using S = QItemSelectionModel;
  const S::SelectionFlags rows = (FOptions & goRowSelect) ? S::Rows : S::NoUpdate;
  const bool ranges = FOptions & goRangeSelect;
  const QEvent::Type type = AEvent != nullptr ? AEvent->type() : QEvent::None;
  // A drag selects from the cell pressed to the one under the pointer; a release changes nothing.
  if (type == QEvent::MouseMove) return ranges ? S::Clear | S::SelectCurrent | rows : S::NoUpdate;
  if (type != QEvent::None && type != QEvent::KeyPress && type != QEvent::MouseButtonPress) {
    return S::NoUpdate;
  }
  // Shift extends the selection from where it started; no other key toggles cells or leaves the
  // selection behind the current cell.
  const auto* input = static_cast<const QInputEvent*>(AEvent);
  const bool shift = input != nullptr && (input->modifiers() & Qt::ShiftModifier);
  return (shift && ranges ? S::SelectCurrent : S::ClearAndSelect) | rows;
}

void TStringGrid::SetOptions(TGridOptions AValue) {
  const bool rowsChanged = ((FOptions ^ AValue) & goRowSelect) != 0;
  FOptions = AValue;
  setEditTriggers((FOptions & goEditing) ? (SelectedClicked | EditKeyPressed) : NoEditTriggers);
  setSelectionMode((FOptions & goRangeSelect) ? ExtendedSelection : SingleSelection);
  setSelectionBehavior((FOptions & goRowSelect) ? SelectRows : SelectItems);
  setTabKeyNavigation((FOptions & goTabs) != 0);
  InputMethodFollowsEditing();
  if (!(FOptions & goEditing)) CloseEditor();
  if (rowsChanged && currentIndex().isValid()) SetCurrent(Col(), Row());
  Repaint();
}

// ---------------------------------------------------------------------------- painting

void TStringGrid::DrawCell(QPainter& APainter, int32_t ACol, int32_t ARow, const QRect& ARect,
                           TGridDrawState AState) {
  const TRect rect{ARect.left(), ARect.top(), ARect.left() + ARect.width(),
                   ARect.top() + ARect.height()};
  APainter.save();
  APainter.setClipRect(ARect, Qt::IntersectClip);
  FCanvas.FPainter = &APainter;
  FCanvas.FCell = rect;
  FCanvas.Font = FFont;
  const bool fixed = AState & gdFixed;
  if (OnDrawCell) {
    FCanvas.Brush.Color = fixed ? clBtnFace : clWindow;
    {
      // An error dialog opened inside a paint would run an event loop with the painter still
      // active: what the handler reports is shown once the paint is over.
      const THoldErrorDialogs hold;
      OnDrawCell(this, ACol, ARow, rect, AState);
    }
    if (ErrorDialogsPending() && !FHeldDialogsPosted) {
      FHeldDialogsPosted = true;
      QTimer::singleShot(0, this, [this] {
        FHeldDialogsPosted = false;
        ShowHeldErrorDialogs();
      });
    }
  } else {
    FCanvas.Brush.Color = (AState & gdSelected) ? 0x8000000D : (fixed ? clBtnFace : clWindow);
    FCanvas.Font.Color = (AState & gdSelected) ? 0x8000000E : clWindowText;
    FCanvas.FillRect(rect);
    const std::string& text = Cells(ACol, ARow);
    const int32_t y = (rect.Top + rect.Bottom - FCanvas.TextHeight(text)) / 2;
    FCanvas.TextRect(rect, rect.Left + 2, y, text);
  }
  // Grid lines on the right and bottom edges of the cell.
  const bool vert = fixed ? (FOptions & goFixedVertLine) : (FOptions & goVertLine);
  const bool horz = fixed ? (FOptions & goFixedHorzLine) : (FOptions & goHorzLine);
  if (vert || horz) {
    APainter.setPen(fixed ? palette().color(QPalette::Dark) : QColor(0xC0, 0xC0, 0xC0));
    QLine lines[2];
    int n = 0;
    if (vert) lines[n++] = QLine(rect.Right - 1, rect.Top, rect.Right - 1, rect.Bottom - 1);
    if (horz) lines[n++] = QLine(rect.Left, rect.Bottom - 1, rect.Right - 1, rect.Bottom - 1);
    APainter.drawLines(lines, n);
  }
  FCanvas.FPainter = nullptr;
  FCanvas.FCell = {};
  FCanvas.Font = FFont;
  APainter.restore();
}

void TStringGrid::changeEvent(QEvent* AEvent) {
  QTableView::changeEvent(AEvent);
  if (AEvent->type() == QEvent::FontChange) {
    FFont = TFont::FromQFont(font(), FFont.Color);
    FCanvas.Font = FFont;
    FModel->ForgetWidths();
    Repaint();
  }
}

void TStringGrid::FontChanged() {
  // setFont answers a changed font with a FontChange event, and changeEvent then renews the canvas
  // font and drops the measures.
  setFont(FFont.ToQFont());
}
