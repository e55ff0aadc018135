// The grid's cells, size, geometry, current cell and painting, over a QTableView.
#include "lstringgrid.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "lstringgrid_p.h"
#include "ltrace_unit.h"

using namespace GridInternal;

namespace {

// Cell and Row return references, so an out-of-range request needs objects that outlive the call.
// These two serve for that.
const std::string EmptyText;
const std::vector<std::string> EmptyRow;

// A width table past this many texts is dropped rather than grown without end.
constexpr size_t CONST_MAX_MEASURED_TEXTS = 200000;

}  // namespace

// ------------------------------------------------------------------------------ TGridCanvas

const QFontMetrics& TGridCanvas::Metrics() {
  // The colour does not change a measure; only name, size and style do.
  if (!FMetrics || FMetricsFont.Name != Font.Name || FMetricsFont.Size != Font.Size ||
      FMetricsFont.Style != Font.Style) {
    // The font just measured is kept beside its metrics. A draw handler that changes Font
    // therefore gets fresh metrics at its next measure, while repeated calls with the same font
    // reuse the old ones.
    FMetrics.emplace(Font.ToQFont(), FWidget);
    FMetricsFont = Font;
  }
  return *FMetrics;
}

// Drawing works only while DrawCell has lent its painter; at other times the call does nothing.
// Measuring needs no painter and works at any time.
void TGridCanvas::FillRect(const TRect& ARect) {
  if (FPainter == nullptr || Brush.Color == clNone) return;
  FPainter->fillRect(QRect(ARect.Left, ARect.Top, ARect.Width(), ARect.Height()),
                     ColorToQColor(Brush.Color, FWidget->palette()));
}

int32_t TGridCanvas::TextWidth(const std::string& AText) {
  return Metrics().horizontalAdvance(ToQ(AText));
}

int32_t TGridCanvas::TextHeight(const std::string&) {
  return Metrics().height();
}

void TGridCanvas::TextRect(const TRect& ARect, int32_t AX, int32_t AY, const std::string& AText) {
  if (FPainter == nullptr) return;
  FPainter->save();
  // Intersecting narrows the clip DrawCell has already set. Replacing it would let a handler's
  // larger rectangle spill into neighbouring cells.
  FPainter->setClipRect(QRect(ARect.Left, ARect.Top, ARect.Width(), ARect.Height()),
                        Qt::IntersectClip);
  FPainter->setFont(Font.ToQFont());
  FPainter->setPen(ColorToQColor(Font.Color, FWidget->palette()));
  // drawText expects the baseline, whereas AY is the top of the text: with AY 3 and an ascent of
  // 12, the baseline is 15.
  FPainter->drawText(AX, AY + Metrics().ascent(), ToQ(AText));
  FPainter->restore();
}

// ------------------------------------------------------------------------------ TGridModel

TGridModel::TGridModel(TStringGrid* AGrid) : QAbstractTableModel(AGrid), FGrid(AGrid) {}

// FCells holds the fixed cells too, but the view sees only the data cells; the fixed row and
// column reach it as header sections. With one fixed row, grid row 1 is model row 0. A valid
// parent gives 0 because table cells have no children.
int TGridModel::rowCount(const QModelIndex& AParent) const {
  return AParent.isValid() ? 0 : Rows() - FFixedRows;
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

// Returns true only when the stored text really changes, which SetCells relies on to decide
// whether to notify.
bool TGridModel::SetCell(int32_t ACol, int32_t ARow, const std::string& AValue) {
  if (ACol < 0 || ACol >= FCols || ARow < 0 || ARow >= Rows()) return false;
  std::string& cell = FCells[static_cast<size_t>(ARow)][static_cast<size_t>(ACol)];
  if (cell == AValue) return false;
  // The old text must leave the width counts before it is overwritten, or its width would stay
  // counted for good.
  if (FTracking) {
    Track(ACol, cell, -1);
    Track(ACol, AValue, +1);
  }
  cell = AValue;
  // Inside an update the cell only widens the pending rectangle; EndUpdate then sends one set of
  // signals for it all.
  if (FUpdating > 0) {
    FChanged |= QRect(ACol, ARow, 1, 1);
  } else {
    Changed(ACol, ARow);
  }
  return true;
}

// A cell that is fixed in both directions has neither a model index nor a header section, so no
// signal goes out for it. The grid repaints the corner button itself.
void TGridModel::Changed(int32_t ACol, int32_t ARow) {
  if (ACol >= FFixedCols && ARow >= FFixedRows) {
    const QModelIndex i = index(ARow - FFixedRows, ACol - FFixedCols);
    emit dataChanged(i, i, {Qt::DisplayRole, Qt::EditRole});
  } else if (ARow < FFixedRows && ACol >= FFixedCols) {
    emit headerDataChanged(Qt::Horizontal, ACol - FFixedCols, ACol - FFixedCols);
  } else if (ACol < FFixedCols && ARow >= FFixedRows) {
    emit headerDataChanged(Qt::Vertical, ARow - FFixedRows, ARow - FFixedRows);
  }
}

void TGridModel::BeginUpdate() {
  ++FUpdating;
}

void TGridModel::EndUpdate() {
  // An unmatched call is ignored, and in nested updates only the outermost end sends signals.
  if (FUpdating == 0 || --FUpdating > 0) return;
  // The pending area is a bounding box, so it may cover unchanged cells. It is cut to the present
  // size because the grid may have shrunk since the cells were recorded, and indexes outside it
  // would be invalid.
  const QRect changed = std::exchange(FChanged, QRect()) & QRect(0, 0, FCols, Rows());
  if (changed.isEmpty()) return;
  // The data cells of the range, then the fixed ones as header sections.
  const int32_t left = std::max(changed.left(), FFixedCols);
  const int32_t top = std::max(changed.top(), FFixedRows);
  // Both ends of the box are inclusive. With one fixed row and column, a change over columns 0 to
  // 2 and rows 0 to 3 announces model columns 0 to 1 and rows 0 to 2, then horizontal sections 0
  // to 1 and vertical sections 0 to 2.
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

// Columns are resized first, then rows, each between its own begin and end call, because the model
// must announce one kind of change at a time. Negative sizes count as zero.
void TGridModel::SetSize(int32_t ACols, int32_t ARows) {
  ACols = std::max(0, ACols);
  ARows = std::max(0, ARows);
  // Fewer cells than fixed ones: the fixed counts shrink, which changes what every index means.
  if (ACols < FFixedCols || ARows < FFixedRows) {
    beginResetModel();
    FFixedCols = std::min(FFixedCols, ACols);
    FFixedRows = std::min(FFixedRows, ARows);
    // The width counts hold one table per column, so they no longer fit; MaxTextWidth rebuilds
    // them when next asked.
    FTracking = false;
    FCols = ACols;
    for (auto& row : FCells) row.resize(static_cast<size_t>(ACols));
    FCells.resize(static_cast<size_t>(ARows), std::vector<std::string>(static_cast<size_t>(ACols)));
    KeysFollowRows();
    endResetModel();
    return;
  }
  if (ACols != FCols) {
    const bool grow = ACols > FCols;
    // With one fixed column, growing from 5 to 7 gives first 4 and last 5, the inserted range.
    // Shrinking from 7 to 5 gives first 6 and last 3, and the removed range is last + 1 to first -
    // 1, again 4 to 5.
    const int32_t first = FCols - FFixedCols, last = ACols - FFixedCols - 1;
    if (grow) {
      beginInsertColumns(QModelIndex(), first, last);
    } else {
      beginRemoveColumns(QModelIndex(), last + 1, first - 1);
    }
    for (auto& row : FCells) row.resize(static_cast<size_t>(ACols));
    FCols = ACols;
    FTracking = false;
    if (grow) {
      endInsertColumns();
    } else {
      endRemoveColumns();
    }
  }
  const int32_t rows = Rows();
  if (ARows > rows) {
    beginInsertRows(QModelIndex(), rows - FFixedRows, ARows - FFixedRows - 1);
    FCells.resize(static_cast<size_t>(ARows), std::vector<std::string>(static_cast<size_t>(FCols)));
    // The keys must match the rows before endInsertRows, since whoever reacts to that signal may
    // already ask for the key of a new row.
    KeysFollowRows();
    if (FTracking) {
      for (int32_t c = 0; c < FCols; ++c) {
        // New rows are empty, so their common width is added once per column with the number of
        // rows.
        FWidthCounts[static_cast<size_t>(c)][Width(EmptyText)] += ARows - rows;
      }
    }
    endInsertRows();
  } else if (ARows < rows) {
    beginRemoveRows(QModelIndex(), ARows - FFixedRows, rows - FFixedRows - 1);
    // The leaving texts are uncounted while they still exist; the resize below destroys them.
    if (FTracking) {
      for (int32_t r = ARows; r < rows; ++r) {
        for (int32_t c = 0; c < FCols; ++c) Track(c, FCells[r][c], -1);
      }
    }
    FCells.resize(static_cast<size_t>(ARows));
    KeysFollowRows();
    endRemoveRows();
  }
}

void TGridModel::SetFixed(int32_t AFixedCols, int32_t AFixedRows) {
  // The headers show one fixed row and one fixed column at most.
  AFixedCols = std::clamp(AFixedCols, 0, std::min(1, FCols));
  AFixedRows = std::clamp(AFixedRows, 0, std::min(1, Rows()));
  if (AFixedCols == FFixedCols && AFixedRows == FFixedRows) return;
  // Every model index is offset by the fixed counts, so the view is told to start afresh instead
  // of receiving row or column moves.
  beginResetModel();
  FFixedCols = AFixedCols;
  FFixedRows = AFixedRows;
  endResetModel();
}

void TGridModel::DeleteRow(int32_t ARow) {
  if (ARow < 0 || ARow >= Rows()) return;
  // A fixed row is a header and not a model row, so its removal cannot be announced as one. The
  // model resets and the fixed count drops, which turns the following row into data.
  const bool fixed = ARow < FFixedRows;
  if (fixed) {
    beginResetModel();
  } else {
    beginRemoveRows(QModelIndex(), ARow - FFixedRows, ARow - FFixedRows);
  }
  if (FTracking) {
    for (int32_t c = 0; c < FCols; ++c) Track(c, FCells[ARow][c], -1);
  }
  FCells.erase(FCells.begin() + ARow);
  // FCells and FKeys run in parallel; each insertion or removal must hit both at the same
  // position.
  FKeys.erase(FKeys.begin() + ARow);
  if (fixed) {
    --FFixedRows;
    endResetModel();
  } else {
    endRemoveRows();
  }
}

void TGridModel::InsertRow(int32_t ARow, uint64_t AKey) {
  // ARow equal to the row count appends. A position above the fixed rows is refused, since the new
  // row must be a data row.
  if (ARow < FFixedRows || ARow > Rows()) return;
  beginInsertRows(QModelIndex(), ARow - FFixedRows, ARow - FFixedRows);
  FCells.insert(FCells.begin() + ARow, std::vector<std::string>(static_cast<size_t>(FCols)));
  // Zero asks for a new key; any other value is stored as given, which lets a row come back under
  // the key it had before.
  FKeys.insert(FKeys.begin() + ARow, AKey != 0 ? AKey : ++FLastKey);
  if (FTracking) {
    for (int32_t c = 0; c < FCols; ++c) Track(c, EmptyText, 1);
  }
  endInsertRows();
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

// AFrom[r] names the old row that now stands at r: keys 11, 12, 13 with AFrom 2, 0, 1 become 13,
// 11, 12. Only keys move, the texts stay where they are. The new order is built aside because the
// old keys are still being read; a list of the wrong length is ignored.
void TGridModel::MoveRowKeys(const std::vector<int32_t>& AFrom) {
  if (AFrom.size() != FKeys.size()) return;
  std::vector<uint64_t> keys(FKeys.size());
  for (size_t r = 0; r < AFrom.size(); ++r) keys[r] = RowKey(AFrom[r]);
  FKeys = std::move(keys);
}

int32_t TGridModel::Width(const std::string& AText) {
  auto it = FWidths.find(AText);
  if (it != FWidths.end()) return it->second;
  // Clearing is harmless to the column counts, which store widths and not texts; a text is simply
  // measured again when next needed.
  if (FWidths.size() >= CONST_MAX_MEASURED_TEXTS) FWidths.clear();
  const int32_t w = Measure ? Measure(AText) : 0;
  FWidths.emplace(AText, w);
  return w;
}

// Each column keeps a count of cells per width. An entry that falls to zero is erased so that the
// largest key is a width still in use: after 40, 40 and 75, removing the 75 leaves 40 as the
// maximum.
void TGridModel::Track(int32_t ACol, const std::string& AText, int32_t ADelta) {
  auto& counts = FWidthCounts[static_cast<size_t>(ACol)];
  const int32_t w = Width(AText);
  if ((counts[w] += ADelta) <= 0) counts.erase(w);
}

// Both tables depend on the font, so they are dropped together when it changes.
void TGridModel::ForgetWidths() {
  FTracking = false;
  FWidths.clear();
  FWidthCounts.clear();
}

int32_t TGridModel::MaxTextWidth(int32_t ACol) {
  if (ACol < 0 || ACol >= FCols) return 0;
  // The first request counts all cells of all columns. From then on SetCell, InsertRow, DeleteRow
  // and row resizing keep the counts current, and the answer is just the last key of the ordered
  // table.
  if (!FTracking) {
    FWidthCounts.assign(static_cast<size_t>(FCols), {});
    FTracking = true;
    for (const auto& row : FCells) {
      for (int32_t c = 0; c < FCols; ++c) Track(c, row[static_cast<size_t>(c)], +1);
    }
  }
  const auto& counts = FWidthCounts[static_cast<size_t>(ACol)];
  return counts.empty() ? 0 : counts.rbegin()->first;
}

// ------------------------------------------------------------------------------ TGridDelegate

void TGridDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
                          const QModelIndex& AIndex) const {
  // The index is turned back into grid coordinates and the style's own painting is bypassed. Data
  // cells and headers thus share DrawCell, and the drawn state comes from the grid's fields and
  // not from AOption.
  const int32_t col = AIndex.column() + FGrid->FixedCols();
  const int32_t row = AIndex.row() + FGrid->FixedRows();
  FGrid->DrawCell(*APainter, col, row, AOption.rect, FGrid->StateOf(col, row));
}

QWidget* TGridDelegate::createEditor(QWidget* AParent, const QStyleOptionViewItem&,
                                     const QModelIndex&) const {
  auto* editor = new QLineEdit(AParent);
  editor->setFrame(false);
  editor->setFont(FGrid->FFont.ToQFont());
  // textEdited fires for typing but not for setText, so a text written by setEditorData does not
  // come back as an edit.
  connect(editor, &QLineEdit::textEdited, FGrid,
          [grid = FGrid](const QString& AText) { grid->EditorTextEdited(AText); });
  FGrid->FEditor = editor;
  return editor;
}

void TGridDelegate::setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const {
  auto* editor = static_cast<QLineEdit*>(AEditor);
  // Opening shows what the get-edit-text handler said; later, only a text written from
  // elsewhere replaces what is being typed (the editor's own text is already the cell's).
  const QString text = FGrid->FOpening ? ToQ(FGrid->FEditorValue) : AIndex.data().toString();
  // setText moves the cursor to the end and clears the undo history, so it must not run when the
  // text is already the same.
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

void TGridDelegate::destroyEditor(QWidget* AEditor, const QModelIndex&) const {
  // The view may close the editor on its own (its cell removed): the grid is then no longer
  // editing either.
  if (FGrid != nullptr && FGrid->FEditor == AEditor) {
    FGrid->FEditor = nullptr;
    FGrid->FEditing = false;
  }
  // The call may come from within one of the editor's own events; deleting it at once would
  // destroy an object still in use.
  AEditor->deleteLater();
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

// Only the thickness comes from the grid's fixed sizes; the length is the sum of the sections.
QSize TGridHeader::sizeHint() const {
  if (orientation() == Qt::Horizontal) return {length(), FGrid->FFixedRowHeight};
  return {FGrid->FFixedColWidth, length()};
}

void TGridHeader::paintEvent(QPaintEvent* AEvent) {
  // Past the last column (or row) the grid is blank, as beside its data cells, rather than an
  // empty header.
  {
    // A widget takes one active painter at a time, so this block ends the first before the next is
    // opened.
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), FGrid->palette().color(QPalette::Base));
  }
  const int sections = count();
  if (sections == 0) return;
  QPainter p(viewport());
  const bool horizontal = orientation() == Qt::Horizontal;
  const QRect area = AEvent->rect();
  // visualIndexAt gives -1 beyond the sections. The first then falls back to 0 and the last to the
  // final section, so a repaint reaching into the blank area still covers the sections beside it.
  const int first = std::max(0, visualIndexAt(horizontal ? area.left() : area.top()));
  int last = visualIndexAt(horizontal ? area.right() : area.bottom());
  if (last < 0) last = sections - 1;
  for (int v = first; v <= last; ++v) {
    const int i = logicalIndex(v);
    const int pos = sectionViewportPosition(i);
    const int size = sectionSize(i);
    if (size <= 0) continue;
    const QRect r = horizontal ? QRect(pos, 0, size, viewport()->height())
                               : QRect(0, pos, viewport()->width(), size);
    paintSection(&p, r, i);
  }
}

// Using row 0 or column 0 as the fixed coordinate is enough because SetFixed allows one of each at
// most.
void TGridHeader::paintSection(QPainter* APainter, const QRect& ARect, int ALogicalIndex) const {
  const bool horizontal = orientation() == Qt::Horizontal;
  const int32_t col = horizontal ? ALogicalIndex + FGrid->FixedCols() : 0;
  const int32_t row = horizontal ? 0 : ALogicalIndex + FGrid->FixedRows();
  FGrid->DrawCell(*APainter, col, row, ARect, FGrid->StateOf(col, row));
}

// ------------------------------------------------------------------------------ TStringGrid

TStringGrid::TStringGrid(QWidget* AParent)
    : QTableView(AParent), FModel(new TGridModel(this)), FDelegate(new TGridDelegate(this)) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  // Dead keys, compose and other input methods type into cells too.
  setAttribute(Qt::WA_InputMethodEnabled, true);
  FFont = TFont::FromQFont(font(), clWindowText);
  // The canvas needs its widget and font from the start, since texts may be measured before the
  // first paint.
  FCanvas.FWidget = this;
  FCanvas.Font = FFont;
  // Text height plus 6 pixels, but at least 20: a height of 17 gives 23, a height of 12 gives 20.
  FDefaultRowHeight = std::max(20, QFontMetrics(font(), this).height() + 6);
  FFixedRowHeight = FDefaultRowHeight;
  // Measures with the grid's font and its own metrics, not the canvas, whose font a draw handler
  // may change between two measures.
  FModel->Measure = [this](const std::string& AText) {
    if (!FMetrics) FMetrics.emplace(FFont.ToQFont(), this);
    return FMetrics->horizontalAdvance(ToQ(AText));
  };

  // Edits, moves and selections are the grid's own (through its handlers), never the view's.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setTabKeyNavigation(false);
  setShowGrid(false);  // the owner-draw event draws the lines with each cell
  setWordWrap(false);
  // Scrolling by item makes the scroll bar's value a row number; TopRow and SetTopRow depend on
  // it.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  horizontalScrollBar()->setSingleStep(20);
  setHorizontalHeader(new TGridHeader(Qt::Horizontal, this));
  setVerticalHeader(new TGridHeader(Qt::Vertical, this));
  // Sizes are set after the headers are installed, as they would otherwise go to the view's
  // default headers, which are replaced.
  horizontalHeader()->setFixedHeight(FFixedRowHeight);
  verticalHeader()->setFixedWidth(FFixedColWidth);
  horizontalHeader()->setDefaultSectionSize(FDefaultColWidth);
  verticalHeader()->setDefaultSectionSize(FDefaultRowHeight);
  setItemDelegate(FDelegate);
  setModel(FModel);
  for (QWidget* w : {horizontalHeader()->viewport(), verticalHeader()->viewport()}) {
    // The headers receive their mouse events on their own viewports, so the grid must filter those
    // to see clicks and moves over fixed cells.
    w->setMouseTracking(true);
    w->installEventFilter(this);
  }
  // The top-left fixed cell is the view's corner button: painted and clicked as a fixed cell.
  FCorner = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
  // The button is found through the view's inner structure and may be missing, so FCorner is
  // tested before each use.
  if (FCorner != nullptr) {
    FCorner->setMouseTracking(true);
    FCorner->installEventFilter(this);
  }

  // The size comes before the fixed counts: SetFixed clamps to the cells that exist, and on an
  // empty grid a count of 1 would become 0.
  SetColCount(5);
  SetRowCount(5);
  SetFixedCols(1);
  SetFixedRows(1);
}

TStringGrid::~TStringGrid() {
  // An open editor is destroyed with the view's children, after this: its last events must not
  // reach a grid that is gone.
  FEditing = false;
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

// A fixed cell gives a negative row or column and therefore an invalid index.
QModelIndex TStringGrid::IndexOf(int32_t ACol, int32_t ARow) const {
  return FModel->index(ARow - FixedRows(), ACol - FixedCols());
}

// ---------------------------------------------------------------------------- texts

const std::string& TStringGrid::Cells(int32_t ACol, int32_t ARow) const {
  return FModel->Cell(ACol, ARow);
}

void TStringGrid::SetCells(int32_t ACol, int32_t ARow, const std::string& AValue) {
  if (!FModel->SetCell(ACol, ARow, AValue)) return;  // nothing to show, measure or tell
  // The model sends no signal for the corner cell, so its button is repainted here.
  if (ARow < FixedRows() && ACol < FixedCols() && FCorner != nullptr) FCorner->update();
  if (OnCellsChanged) OnCellsChanged(ACol, ARow);
}

const std::vector<std::string>& TStringGrid::Rows(int32_t ARow) const {
  return FModel->Row(ARow);
}

void TStringGrid::BeginUpdate() {
  FModel->BeginUpdate();
}

void TStringGrid::EndUpdate() {
  FModel->EndUpdate();
  // Whether the corner changed during the update is not recorded, so it is repainted in any case.
  if (FCorner != nullptr) FCorner->update();
}

int32_t TStringGrid::MaxTextWidth(int32_t ACol) {
  return FModel->MaxTextWidth(ACol);
}

// ---------------------------------------------------------------------------- size

void TStringGrid::SetColCount(int32_t AValue) {
  AValue = std::max(0, AValue);
  if (AValue == ColCount()) return;
  // The editor is closed while its cell still exists; afterwards its index would be gone.
  if (FEditing && FCol >= AValue) CloseEditor();
  FModel->SetSize(AValue, RowCount());
  StructureChanged();
  // Column -1 reports a change wider than one cell, and the second argument is the first row
  // concerned. A column change concerns every row, hence 0.
  if (OnCellsChanged) OnCellsChanged(-1, 0);
}

void TStringGrid::SetRowCount(int32_t AValue) {
  AValue = std::max(0, AValue);
  const int32_t old = RowCount();
  if (AValue == old) return;
  if (FEditing && FRow >= AValue) CloseEditor();
  FModel->SetSize(ColCount(), AValue);
  StructureChanged();
  // Going from 10 rows to 4, or from 4 to 10, reports row 4: the rows above it are untouched.
  if (OnCellsChanged) OnCellsChanged(-1, std::min(old, AValue));
}

void TStringGrid::SetFixedCols(int32_t AValue) {
  // The model reset invalidates the index an open editor belongs to, so it goes first.
  if (FEditing) CloseEditor();
  FModel->SetFixed(AValue, FixedRows());
  StructureChanged();
}

void TStringGrid::SetFixedRows(int32_t AValue) {
  if (FEditing) CloseEditor();
  FModel->SetFixed(FixedCols(), AValue);
  StructureChanged();
}

void TStringGrid::DeleteRow(int32_t ARow) {
  if (ARow < 0 || ARow >= RowCount()) return;
  if (FEditing && FRow == ARow) CloseEditor();
  FModel->DeleteRow(ARow);
  // The current row and the anchor follow their row upwards: when row 3 goes, 5 becomes 4. If row
  // 3 itself was current the number stays, now meaning the next row, and StructureChanged clamps
  // it when there is none.
  if (FRow > ARow) --FRow;
  if (FAnchorRow > ARow) --FAnchorRow;
  StructureChanged();
  if (OnCellsChanged) OnCellsChanged(-1, ARow);
}

void TStringGrid::InsertRow(int32_t ARow, uint64_t AKey) {
  if (ARow < FixedRows() || ARow > RowCount()) return;
  if (FEditing) CloseEditor();
  FModel->InsertRow(ARow, AKey);
  // The comparison includes equality because a row inserted at the current one pushes it down.
  if (FRow >= ARow) ++FRow;
  if (FAnchorRow >= ARow) ++FAnchorRow;
  StructureChanged();
  if (OnCellsChanged) OnCellsChanged(-1, ARow);
}

uint64_t TStringGrid::RowKey(int32_t ARow) const {
  return FModel->RowKey(ARow);
}

int32_t TStringGrid::RowOfKey(uint64_t AKey) const {
  return FModel->RowOfKey(AKey);
}

void TStringGrid::MoveRowKeys(const std::vector<int32_t>& AFrom) {
  FModel->MoveRowKeys(AFrom);
}

void TStringGrid::StructureChanged() {
  // A fixed row or column shows as a header; without one, no header.
  const bool titles = FixedRows() > 0, numbers = FixedCols() > 0;
  // isHidden is compared rather than isVisible, which is also false while the grid itself is not
  // shown. Equal values mean that the header is in the wrong state.
  if (horizontalHeader()->isHidden() == titles || verticalHeader()->isHidden() == numbers) {
    horizontalHeader()->setVisible(titles);
    verticalHeader()->setVisible(numbers);
    updateGeometries();
  }
  // Clamping precedes showing, since ShowCurrent builds model indexes from these fields.
  ClampCurrent();
  ShowCurrent();
}

void TStringGrid::ClampCurrent() {
  auto clampTo = [](int32_t AValue, int32_t AFixed, int32_t ACount) {
    // With one fixed of 5, a 9 becomes 4 and a 0 becomes 1. When only fixed cells remain the last
    // of them is taken, and 0 when there are none.
    if (ACount > AFixed) return std::clamp(AValue, AFixed, ACount - 1);
    return std::max(0, ACount - 1);
  };
  FCol = clampTo(FCol, FixedCols(), ColCount());
  FRow = clampTo(FRow, FixedRows(), RowCount());
  FAnchorCol = clampTo(FAnchorCol, FixedCols(), ColCount());
  FAnchorRow = clampTo(FAnchorRow, FixedRows(), RowCount());
}

// FCol, FRow and the anchor are the truth; this copies them into the view's selection model.
// Whoever changes them must call it afterwards.
void TStringGrid::ShowCurrent() {
  QItemSelectionModel* selection = selectionModel();
  if (selection == nullptr) return;
  if (ColCount() <= FixedCols() || RowCount() <= FixedRows()) {
    if (selection->hasSelection() || selection->currentIndex().isValid()) selection->clear();
    return;
  }
  // Row selection stretches the range over all data columns, whatever the anchor column is.
  const bool rows = FOptions & goRowSelect;
  const QModelIndex topLeft =
      IndexOf(rows ? FixedCols() : std::min(FAnchorCol, FCol), std::min(FAnchorRow, FRow));
  const QModelIndex bottomRight =
      IndexOf(rows ? ColCount() - 1 : std::max(FAnchorCol, FCol), std::max(FAnchorRow, FRow));
  const QItemSelection range(topLeft, bottomRight);
  // Comparing first avoids needless selection signals and repaints.
  if (selection->selection() != range)
    selection->select(range, QItemSelectionModel::ClearAndSelect);
  const QModelIndex current = IndexOf(FCol, FRow);
  if (selection->currentIndex() != current) {
    // NoUpdate moves the current index without disturbing the range selected just above.
    selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
  }
}

// A fixed column's width lives in a field, a data column's in its header section; the setter makes
// the same split. An unknown column has width 0.
int32_t TStringGrid::ColWidths(int32_t ACol) const {
  if (ACol < 0 || ACol >= ColCount()) return 0;
  if (ACol < FixedCols()) return FFixedColWidth;
  return horizontalHeader()->sectionSize(ACol - FixedCols());
}

void TStringGrid::SetColWidths(int32_t ACol, int32_t AValue) {
  if (ACol < 0 || ACol >= ColCount()) return;
  AValue = std::max(0, AValue);
  if (AValue == ColWidths(ACol)) return;
  if (ACol < FixedCols()) {
    FFixedColWidth = AValue;
    verticalHeader()->setFixedWidth(AValue);
    updateGeometries();  // the cells' viewport moves with the header's edge at once
  } else {
    horizontalHeader()->resizeSection(ACol - FixedCols(), AValue);
  }
}

int32_t TStringGrid::RowHeights(int32_t ARow) const {
  if (ARow < 0 || ARow >= RowCount()) return 0;
  if (ARow < FixedRows()) return FFixedRowHeight;
  return verticalHeader()->sectionSize(ARow - FixedRows());
}

void TStringGrid::SetRowHeights(int32_t ARow, int32_t AValue) {
  if (ARow < 0 || ARow >= RowCount()) return;
  AValue = std::max(0, AValue);
  if (AValue == RowHeights(ARow)) return;
  if (ARow < FixedRows()) {
    FFixedRowHeight = AValue;
    horizontalHeader()->setFixedHeight(AValue);
    updateGeometries();
  } else {
    verticalHeader()->resizeSection(ARow - FixedRows(), AValue);
  }
}

void TStringGrid::SetDefaultRowHeight(int32_t AValue) {
  // This concerns data rows; the title row keeps FFixedRowHeight.
  FDefaultRowHeight = std::max(1, AValue);
  verticalHeader()->setDefaultSectionSize(FDefaultRowHeight);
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
  return std::max(0, height() - 2 * frameWidth() - (FixedRows() > 0 ? FFixedRowHeight : 0));
}

int32_t TStringGrid::TopRow() const {
  if (RowCount() <= FixedRows()) return FixedRows();
  // A scroll value of 7 with one fixed row means grid row 8 is on top.
  return FixedRows() + std::max(0, verticalScrollBar()->value());
}

int32_t TStringGrid::VisibleRowCount() const {
  const int32_t avail = DataHeight();
  int32_t used = 0;
  int32_t n = 0;
  for (int32_t r = TopRow(); r < RowCount(); ++r) {
    used += RowHeights(r);
    // Only rows that fit entirely count: 100 pixels with rows of 24 give 4, as the fifth would end
    // at 120.
    if (used > avail) break;
    ++n;
  }
  return n;
}

void TStringGrid::SetTopRow(int32_t AValue) {
  // The scroll range follows rows added since the last layout pass.
  executeDelayedItemsLayout();
  updateGeometries();
  // The scroll bar limits the value to its range, so a row too near the end shows as high as it
  // can.
  verticalScrollBar()->setValue(AValue - FixedRows());
}

QPoint TStringGrid::DataOrigin() const {
  // The headers hold the fixed cells; the data cells start where they end.
  return {FixedCols() > 0 ? FFixedColWidth : 0, FixedRows() > 0 ? FFixedRowHeight : 0};
}

TRect TStringGrid::CellRect(int32_t ACol, int32_t ARow) const {
  if (!ValidCell(ACol, ARow)) return {};
  const QPoint data = DataOrigin();
  int32_t x = 0;
  int32_t w = FFixedColWidth;
  if (ACol >= FixedCols()) {
    // The position is relative to the data viewport: with a fixed column of 64 and a position of
    // 100, x is 164. A column scrolled to the left can give an x under the fixed column or below
    // 0.
    x = data.x() + columnViewportPosition(ACol - FixedCols());
    w = columnWidth(ACol - FixedCols());
  }
  int32_t y = 0;
  int32_t h = FFixedRowHeight;
  if (ARow >= FixedRows()) {
    const int32_t top = rowViewportPosition(ARow - FixedRows());
    // Rows scrolled out of sight give an empty rectangle; columns are not tested this way.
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

void TStringGrid::ScrollToCurrent() {
  if (FCol >= FixedCols() && FRow >= FixedRows() && ValidCell(FCol, FRow)) {
    // Pending layout must run first, or scrollTo would work from positions that predate the latest
    // rows.
    executeDelayedItemsLayout();
    scrollTo(IndexOf(FCol, FRow));
  }
}

void TStringGrid::Repaint() {
  // The data, both headers and the corner are separate widgets, each with its own update.
  viewport()->update();
  horizontalHeader()->viewport()->update();
  verticalHeader()->viewport()->update();
  if (FCorner != nullptr) FCorner->update();
}

// ---------------------------------------------------------------------------- current cell

bool TStringGrid::MoveTo(int32_t ACol, int32_t ARow, bool AExtend) {
  if (ColCount() <= FixedCols() || RowCount() <= FixedRows()) return false;
  // Targets outside the data area are pulled to its edge, so the handler is asked about the cell
  // that will really be taken.
  ACol = std::clamp(ACol, FixedCols(), ColCount() - 1);
  ARow = std::clamp(ARow, FixedRows(), RowCount() - 1);
  bool can = true;
  if (OnSelectCell) OnSelectCell(this, ACol, ARow, can);
  if (!can) return false;
  // The handler may have resized the grid.
  if (ACol >= ColCount() || ARow >= RowCount()) return false;
  // The editor closes only once the move is accepted, and before FCol and FRow change, because it
  // belongs to the cell being left.
  if (FEditing && (ACol != FCol || ARow != FRow)) CloseEditor();
  FCol = ACol;
  FRow = ARow;
  // A plain move brings the anchor along and selects one cell. When extending, the anchor stays:
  // from (2, 2) to (4, 5), columns 2 to 4 and rows 2 to 5 are selected.
  if (!AExtend || !(FOptions & goRangeSelect)) {
    FAnchorCol = FCol;
    FAnchorRow = FRow;
  }
  ShowCurrent();
  ScrollToCurrent();
  return true;
}

void TStringGrid::SetCol(int32_t AValue) {
  // Unlike MoveTo, an outside value is ignored and not clamped, and setting the present column
  // does not ask the handler again.
  if (AValue < FixedCols() || AValue >= ColCount() || AValue == FCol) return;
  MoveTo(AValue, FRow, false);
}

void TStringGrid::SetRow(int32_t AValue) {
  if (AValue < FixedRows() || AValue >= RowCount() || AValue == FRow) return;
  MoveTo(FCol, AValue, false);
}

void TStringGrid::SetOptions(TGridOptions AValue) {
  FOptions = AValue;
  setAttribute(Qt::WA_InputMethodEnabled, (FOptions & goEditing) != 0);
  if (!(FOptions & goEditing) && FEditing) CloseEditor();
  // goRowSelect changes the shape of the selection, so it is built again from the same fields.
  ShowCurrent();
  Repaint();
}

// Works from the anchor and current cell, not the view's selection model, so painting follows the
// grid's own state. Fixed cells are never selected.
bool TStringGrid::InSelection(int32_t ACol, int32_t ARow) const {
  if (ACol < FixedCols() || ARow < FixedRows()) return false;
  if (RowCount() <= FixedRows() || ColCount() <= FixedCols()) return false;
  const int32_t r1 = std::min(FAnchorRow, FRow), r2 = std::max(FAnchorRow, FRow);
  if (ARow < r1 || ARow > r2) return false;
  if (FOptions & goRowSelect) return true;
  const int32_t c1 = std::min(FAnchorCol, FCol), c2 = std::max(FAnchorCol, FCol);
  return ACol >= c1 && ACol <= c2;
}

TGridDrawState TStringGrid::StateOf(int32_t ACol, int32_t ARow) const {
  TGridDrawState s = 0;
  if (ACol < FixedCols() || ARow < FixedRows()) s |= gdFixed;
  if (InSelection(ACol, ARow)) s |= gdSelected;
  // Without focus inside the grid the current cell stays selected but loses its focus mark.
  if (ACol == FCol && ARow == FRow && FFocusInside) s |= gdFocused;
  return s;
}

// ---------------------------------------------------------------------------- painting

void TStringGrid::DrawCell(QPainter& APainter, int32_t ACol, int32_t ARow, const QRect& ARect,
                           TGridDrawState AState) {
  // QRect's right() is the last pixel inside, while TRect's Right is one past it: left 10 and
  // width 50 give 60.
  const TRect rect{ARect.left(), ARect.top(), ARect.left() + ARect.width(),
                   ARect.top() + ARect.height()};
  APainter.save();
  APainter.setClipRect(ARect, Qt::IntersectClip);
  FCanvas.FPainter = &APainter;
  // Each cell starts from the grid's font, so what a handler set for one does not carry over to
  // the next.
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
    // Many cells may report errors in one paint; the flag keeps them to a single posted call. With
    // this as context, the timer does not fire once the grid is destroyed.
    if (ErrorDialogsPending() && !FHeldDialogsPosted) {
      FHeldDialogsPosted = true;
      QTimer::singleShot(0, this, [this] {
        // Cleared before the dialogs show, so that a repaint behind them can post its own errors.
        FHeldDialogsPosted = false;
        ShowHeldErrorDialogs();
      });
    }
  } else {
    FCanvas.Brush.Color = (AState & gdSelected) ? 0x8000000D : (fixed ? clBtnFace : clWindow);
    FCanvas.Font.Color = (AState & gdSelected) ? 0x8000000E : clWindowText;
    FCanvas.FillRect(rect);
    const std::string& text = Cells(ACol, ARow);
    // Centres the text vertically: from 0 to 24 with a height of 16, y is 4.
    const int32_t y = (rect.Top + rect.Bottom - FCanvas.TextHeight(text)) / 2;
    FCanvas.TextRect(rect, rect.Left + 2, y, text);
  }
  // Grid lines on the right and bottom edges of the cell.
  const bool vert = fixed ? (FOptions & goFixedVertLine) : (FOptions & goVertLine);
  const bool horz = fixed ? (FOptions & goFixedHorzLine) : (FOptions & goHorzLine);
  if (vert || horz) {
    APainter.setPen(fixed ? palette().color(QPalette::Dark) : QColor(0xC0, 0xC0, 0xC0));
    // Right and Bottom lie one past the cell, so the lines sit at minus one, inside the clip.
    if (vert) APainter.drawLine(rect.Right - 1, rect.Top, rect.Right - 1, rect.Bottom - 1);
    if (horz) APainter.drawLine(rect.Left, rect.Bottom - 1, rect.Right - 1, rect.Bottom - 1);
  }
  // The painter is valid only for this call; with null, later canvas drawing does nothing. The
  // font is put back so that measuring between paints uses the grid's own.
  FCanvas.FPainter = nullptr;
  FCanvas.Font = FFont;
  APainter.restore();
}

void TStringGrid::changeEvent(QEvent* AEvent) {
  QTableView::changeEvent(AEvent);
  if (AEvent->type() == QEvent::FontChange) {
    // A QFont carries no colour, so the present one is passed on.
    FFont = TFont::FromQFont(font(), FFont.Color);
    FCanvas.Font = FFont;
    // The metrics go along with the cached widths; if either stayed, column widths would mix old
    // and new measures.
    FMetrics.reset();
    FModel->ForgetWidths();
    Repaint();
  }
}

void TStringGrid::FontChanged() {
  // setFont answers a changed font with a FontChange event, and changeEvent then renews the canvas
  // font and drops the measures.
  setFont(FFont.ToQFont());
}
