// The grid's cells, size, geometry, scrolling and current cell, and the canvas it draws on.
#include "lstringgrid.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "lstringgrid_p.h"

using namespace GridInternal;

namespace {

const std::string EmptyText;
const std::vector<std::string> EmptyRow;

}  // namespace

// ------------------------------------------------------------------------------ TGridCanvas

const QFontMetrics& TGridCanvas::Metrics() {
  // The colour does not change a measure; only name, size and style do.
  if (!FMetrics || FMetricsFont.Name != Font.Name || FMetricsFont.Size != Font.Size ||
      FMetricsFont.Style != Font.Style) {
    FMetrics.emplace(Font.ToQFont(), FWidget);
    FMetricsFont = Font;
  }
  return *FMetrics;
}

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
  FPainter->setClipRect(QRect(ARect.Left, ARect.Top, ARect.Width(), ARect.Height()),
                        Qt::IntersectClip);
  FPainter->setFont(Font.ToQFont());
  FPainter->setPen(ColorToQColor(Font.Color, FWidget->palette()));
  FPainter->drawText(AX, AY + Metrics().ascent(), ToQ(AText));
  FPainter->restore();
}

// ------------------------------------------------------------------------------ TStringGrid

TStringGrid::TStringGrid(QWidget* AParent) : QAbstractScrollArea(AParent) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  // Dead keys, compose and other input methods type into cells too.
  setAttribute(Qt::WA_InputMethodEnabled, true);
  InstallGridAccessibility();
  FFont = TFont::FromQFont(font(), clWindowText);
  FCanvas.FWidget = this;
  FCanvas.Font = FFont;
  FDefaultRowHeight = std::max(20, QFontMetrics(font(), this).height() + 6);

  FEditor = new QLineEdit(viewport());
  FEditor->setFrame(false);
  FEditor->hide();
  FEditor->installEventFilter(this);
  connect(FEditor, &QLineEdit::textEdited, this,
          [this](const QString& AText) { EditorTextEdited(AText); });

  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(20);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int AValue) {
    if (FInSetScroll) return;
    FTopRow = FFixedRows + AValue;
    PlaceEditor();
    viewport()->update();
  });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int AValue) {
    if (FInSetScroll) return;
    FScrollX = AValue;
    PlaceEditor();
    viewport()->update();
  });

  SetColCount(5);
  SetRowCount(5);
  SetFixedCols(1);
  SetFixedRows(1);
}

TStringGrid::~TStringGrid() = default;

// ---------------------------------------------------------------------------- texts

const std::string& TStringGrid::Cells(int32_t ACol, int32_t ARow) const {
  if (!ValidCell(ACol, ARow)) return EmptyText;
  return FCells[static_cast<size_t>(ARow)][static_cast<size_t>(ACol)];
}

void TStringGrid::SetCells(int32_t ACol, int32_t ARow, const std::string& AValue) {
  if (!ValidCell(ACol, ARow)) return;
  std::string& cell = FCells[static_cast<size_t>(ARow)][static_cast<size_t>(ACol)];
  if (cell == AValue) return;  // nothing to show, measure or tell
  if (FTrackWidths) {
    TrackWidth(ACol, cell, -1);
    TrackWidth(ACol, AValue, +1);
  }
  cell = AValue;
  if (FEditing && ACol == FCol && ARow == FRow && FEditor->text() != ToQ(AValue)) {
    FEditor->setText(ToQ(AValue));
  }
  viewport()->update();
  if (OnCellsChanged) OnCellsChanged(ACol, ARow);
}

const std::vector<std::string>& TStringGrid::Rows(int32_t ARow) const {
  if (ARow < 0 || ARow >= RowCount()) return EmptyRow;
  return FCells[static_cast<size_t>(ARow)];
}

// ---------------------------------------------------------------------------- size

void TStringGrid::SetColCount(int32_t AValue) {
  AValue = std::max(0, AValue);
  if (AValue == ColCount()) return;
  if (FTrackWidths) ResetWidthTracking();
  for (auto& row : FCells) row.resize(static_cast<size_t>(AValue));
  FColWidths.resize(static_cast<size_t>(AValue), FDefaultColWidth);
  FFixedCols = std::min(FFixedCols, AValue);
  if (FEditing && FCol >= AValue) CloseEditor();
  ClampCurrent();
  UpdateScrollBars();
  viewport()->update();
  if (OnCellsChanged) OnCellsChanged(-1, 0);
}

void TStringGrid::SetRowCount(int32_t AValue) {
  AValue = std::max(0, AValue);
  const int32_t old = RowCount();
  if (AValue == old) return;
  if (FEditing && FRow >= AValue) CloseEditor();
  if (AValue < old) {
    for (int32_t r = AValue; r < old; ++r) {
      if (FTrackWidths) {
        for (int32_t c = 0; c < ColCount(); ++c) TrackWidth(c, FCells[r][c], -1);
      }
      FTotalRowHeight -= FRowHeights[static_cast<size_t>(r)];
    }
    FCells.resize(static_cast<size_t>(AValue));
    FRowHeights.resize(static_cast<size_t>(AValue));
  } else {
    FCells.resize(static_cast<size_t>(AValue), std::vector<std::string>(ColCount()));
    FRowHeights.resize(static_cast<size_t>(AValue), FDefaultRowHeight);
    FTotalRowHeight += static_cast<int64_t>(AValue - old) * FDefaultRowHeight;
    if (FTrackWidths) {
      for (int32_t c = 0; c < ColCount(); ++c) {
        FColWidthCounts[static_cast<size_t>(c)][MeasureWidth(EmptyText)] += AValue - old;
      }
    }
  }
  FFixedRows = std::min(FFixedRows, AValue);
  ClampCurrent();
  UpdateScrollBars();
  viewport()->update();
  if (OnCellsChanged) OnCellsChanged(-1, std::min(old, AValue));
}

void TStringGrid::SetFixedCols(int32_t AValue) {
  FFixedCols = std::clamp(AValue, 0, ColCount());
  ClampCurrent();
  UpdateScrollBars();
  viewport()->update();
}

void TStringGrid::SetFixedRows(int32_t AValue) {
  FFixedRows = std::clamp(AValue, 0, RowCount());
  ClampCurrent();
  UpdateScrollBars();
  viewport()->update();
}

void TStringGrid::ClampCurrent() {
  auto clampTo = [](int32_t AValue, int32_t AFixed, int32_t ACount) {
    if (ACount > AFixed) return std::clamp(AValue, AFixed, ACount - 1);
    return std::max(0, ACount - 1);
  };
  FCol = clampTo(FCol, FFixedCols, ColCount());
  FRow = clampTo(FRow, FFixedRows, RowCount());
  FAnchorCol = clampTo(FAnchorCol, FFixedCols, ColCount());
  FAnchorRow = clampTo(FAnchorRow, FFixedRows, RowCount());
  FTopRow = std::max(FTopRow, FFixedRows);
}

void TStringGrid::DeleteRow(int32_t ARow) {
  if (ARow < 0 || ARow >= RowCount()) return;
  if (FEditing && FRow == ARow) CloseEditor();
  if (FTrackWidths) {
    for (int32_t c = 0; c < ColCount(); ++c) TrackWidth(c, FCells[ARow][c], -1);
  }
  FTotalRowHeight -= FRowHeights[static_cast<size_t>(ARow)];
  FCells.erase(FCells.begin() + ARow);
  FRowHeights.erase(FRowHeights.begin() + ARow);
  if (ARow < FFixedRows) --FFixedRows;
  if (FRow > ARow) --FRow;
  if (FAnchorRow > ARow) --FAnchorRow;
  ClampCurrent();
  UpdateScrollBars();
  PlaceEditor();
  viewport()->update();
  if (OnCellsChanged) OnCellsChanged(-1, ARow);
}

int32_t TStringGrid::ColWidths(int32_t ACol) const {
  if (ACol < 0 || ACol >= ColCount()) return 0;
  return FColWidths[static_cast<size_t>(ACol)];
}

void TStringGrid::SetColWidths(int32_t ACol, int32_t AValue) {
  if (ACol < 0 || ACol >= ColCount()) return;
  AValue = std::max(0, AValue);
  if (FColWidths[static_cast<size_t>(ACol)] == AValue) return;
  FColWidths[static_cast<size_t>(ACol)] = AValue;
  UpdateScrollBars();
  PlaceEditor();
  viewport()->update();
}

int32_t TStringGrid::RowHeights(int32_t ARow) const {
  if (ARow < 0 || ARow >= RowCount()) return 0;
  return FRowHeights[static_cast<size_t>(ARow)];
}

void TStringGrid::SetRowHeights(int32_t ARow, int32_t AValue) {
  if (ARow < 0 || ARow >= RowCount()) return;
  AValue = std::max(0, AValue);
  FTotalRowHeight += AValue - FRowHeights[static_cast<size_t>(ARow)];
  FRowHeights[static_cast<size_t>(ARow)] = AValue;
  UpdateScrollBars();
  PlaceEditor();
  viewport()->update();
}

void TStringGrid::SetDefaultRowHeight(int32_t AValue) {
  FDefaultRowHeight = std::max(1, AValue);
}

// ---------------------------------------------------------------------------- geometry

int32_t TStringGrid::FixedWidth() const {
  int32_t w = 0;
  for (int32_t c = 0; c < FFixedCols; ++c) w += FColWidths[static_cast<size_t>(c)];
  return w;
}

int32_t TStringGrid::FixedHeight() const {
  int32_t h = 0;
  for (int32_t r = 0; r < FFixedRows; ++r) h += FRowHeights[static_cast<size_t>(r)];
  return h;
}

int32_t TStringGrid::ScrollableWidth() const {
  int32_t w = 0;
  for (int32_t c = FFixedCols; c < ColCount(); ++c) w += FColWidths[static_cast<size_t>(c)];
  return w;
}

void TStringGrid::ClientSize(int32_t& AWidth, int32_t& AHeight, bool* ANeedV, bool* ANeedH) const {
  const int32_t frame = frameWidth();
  const int32_t sb = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  int32_t w = std::max(0, width() - 2 * frame);
  int32_t h = std::max(0, height() - 2 * frame);
  int64_t totalW = 0;
  for (int32_t c : FColWidths) totalW += c;
  bool needV = FTotalRowHeight > h;
  bool needH = totalW > w - (needV ? sb : 0);
  if (needH && !needV) {
    needV = FTotalRowHeight > h - sb;
  }
  if (needV) w -= sb;
  if (needH) h -= sb;
  AWidth = std::max(0, w);
  AHeight = std::max(0, h);
  if (ANeedV != nullptr) *ANeedV = needV;
  if (ANeedH != nullptr) *ANeedH = needH;
}

int32_t TStringGrid::ClientWidth() const {
  int32_t w, h;
  ClientSize(w, h);
  return w;
}

int32_t TStringGrid::ClientHeight() const {
  int32_t w, h;
  ClientSize(w, h);
  return h;
}

int32_t TStringGrid::VisibleRowCount() const {
  const int32_t avail = ClientHeight() - FixedHeight();
  int32_t used = 0;
  int32_t n = 0;
  for (int32_t r = FTopRow; r < RowCount(); ++r) {
    used += FRowHeights[static_cast<size_t>(r)];
    if (used > avail) break;
    ++n;
  }
  return n;
}

int32_t TStringGrid::MaxTopRow() const {
  const int32_t avail = ClientHeight() - FixedHeight();
  int32_t used = 0;
  int32_t top = RowCount();
  while (top > FFixedRows) {
    used += FRowHeights[static_cast<size_t>(top - 1)];
    if (used > avail) break;
    --top;
  }
  // Even a row taller than the view can be the top one.
  return std::min(std::max(top, FFixedRows), std::max(FFixedRows, RowCount() - 1));
}

void TStringGrid::UpdateScrollBars() {
  const int32_t maxTop = MaxTopRow();
  FTopRow = std::clamp(FTopRow, FFixedRows, std::max(FFixedRows, maxTop));
  const int32_t viewW = std::max(0, ClientWidth() - FixedWidth());
  const int32_t maxX = std::max(0, ScrollableWidth() - viewW);
  FScrollX = std::clamp(FScrollX, 0, maxX);
  FInSetScroll = true;
  verticalScrollBar()->setRange(0, std::max(0, maxTop - FFixedRows));
  verticalScrollBar()->setPageStep(std::max(1, VisibleRowCount()));
  verticalScrollBar()->setValue(FTopRow - FFixedRows);
  horizontalScrollBar()->setRange(0, maxX);
  horizontalScrollBar()->setPageStep(std::max(1, viewW));
  horizontalScrollBar()->setValue(FScrollX);
  FInSetScroll = false;
}

TRect TStringGrid::CellRect(int32_t ACol, int32_t ARow) const {
  if (!ValidCell(ACol, ARow)) return {};
  int32_t x;
  if (ACol < FFixedCols) {
    x = 0;
    for (int32_t c = 0; c < ACol; ++c) x += FColWidths[static_cast<size_t>(c)];
  } else {
    x = FixedWidth() - FScrollX;
    for (int32_t c = FFixedCols; c < ACol; ++c) x += FColWidths[static_cast<size_t>(c)];
  }
  int32_t y;
  if (ARow < FFixedRows) {
    y = 0;
    for (int32_t r = 0; r < ARow; ++r) y += FRowHeights[static_cast<size_t>(r)];
  } else {
    if (ARow < FTopRow) return {};
    const int32_t limit = ClientHeight();
    y = FixedHeight();
    for (int32_t r = FTopRow; r < ARow; ++r) {
      y += FRowHeights[static_cast<size_t>(r)];
      if (y >= limit) return {};
    }
  }
  return {x, y, x + FColWidths[static_cast<size_t>(ACol)],
          y + FRowHeights[static_cast<size_t>(ARow)]};
}

bool TStringGrid::MouseToCell(int32_t AX, int32_t AY, int32_t& ACol, int32_t& ARow) const {
  ACol = -1;
  ARow = -1;
  int32_t cw, ch;
  ClientSize(cw, ch);
  if (AX < 0 || AY < 0 || AX >= cw || AY >= ch) return false;
  const int32_t fixedW = FixedWidth();
  int32_t x = 0;
  int32_t first = 0;
  int32_t px = AX;
  if (AX >= fixedW) {
    x = fixedW;
    first = FFixedCols;
    px = AX + FScrollX;
  }
  for (int32_t c = first; c < ColCount(); ++c) {
    x += FColWidths[static_cast<size_t>(c)];
    if (px < x) {
      ACol = c;
      break;
    }
    if (first == 0 && c + 1 == FFixedCols) break;
  }
  const int32_t fixedH = FixedHeight();
  int32_t y = 0;
  first = 0;
  if (AY >= fixedH) {
    y = fixedH;
    first = FTopRow;
  }
  for (int32_t r = first; r < RowCount(); ++r) {
    y += FRowHeights[static_cast<size_t>(r)];
    if (AY < y) {
      ARow = r;
      break;
    }
    if (first == 0 && r + 1 == FFixedRows) break;
  }
  if (ACol < 0 || ARow < 0) {
    ACol = -1;
    ARow = -1;
    return false;
  }
  return true;
}

TPoint TStringGrid::ScreenToClient(TPoint AScreen) const {
  const QPoint p = viewport()->mapFromGlobal(QPoint(AScreen.X, AScreen.Y));
  return {p.x(), p.y()};
}

void TStringGrid::ScrollToCurrent() {
  if (FRow >= FFixedRows && FRow < RowCount()) {
    if (FRow < FTopRow) {
      FTopRow = FRow;
    } else {
      const int32_t avail = ClientHeight() - FixedHeight();
      int32_t used = 0;
      int32_t top = FRow + 1;
      while (top > FFixedRows) {
        used += FRowHeights[static_cast<size_t>(top - 1)];
        if (used > avail) break;
        --top;
      }
      top = std::min(top, FRow);
      FTopRow = std::max(FTopRow, top);
    }
  }
  if (FCol >= FFixedCols && FCol < ColCount()) {
    int32_t x = 0;
    for (int32_t c = FFixedCols; c < FCol; ++c) x += FColWidths[static_cast<size_t>(c)];
    const int32_t w = FColWidths[static_cast<size_t>(FCol)];
    const int32_t viewW = std::max(0, ClientWidth() - FixedWidth());
    if (x < FScrollX) {
      FScrollX = x;
    } else if (x + w > FScrollX + viewW) {
      FScrollX = std::min(x, x + w - viewW);
    }
  }
  UpdateScrollBars();
  PlaceEditor();
  viewport()->update();
}

void TStringGrid::SetTopRow(int32_t AValue) {
  FTopRow = std::clamp(AValue, FFixedRows, std::max(FFixedRows, MaxTopRow()));
  UpdateScrollBars();
  PlaceEditor();
  viewport()->update();
}

// ---------------------------------------------------------------------------- current cell

bool TStringGrid::MoveTo(int32_t ACol, int32_t ARow, bool AExtend) {
  if (ColCount() <= FFixedCols || RowCount() <= FFixedRows) return false;
  ACol = std::clamp(ACol, FFixedCols, ColCount() - 1);
  ARow = std::clamp(ARow, FFixedRows, RowCount() - 1);
  bool can = true;
  if (OnSelectCell) OnSelectCell(this, ACol, ARow, can);
  if (!can) return false;
  // The handler may have resized the grid.
  if (ACol >= ColCount() || ARow >= RowCount()) return false;
  if (FEditing && (ACol != FCol || ARow != FRow)) CloseEditor();
  FCol = ACol;
  FRow = ARow;
  if (!AExtend || !(FOptions & goRangeSelect)) {
    FAnchorCol = FCol;
    FAnchorRow = FRow;
  }
  ScrollToCurrent();
  NotifyCurrentCell();
  return true;
}

void TStringGrid::SetCol(int32_t AValue) {
  if (AValue < FFixedCols || AValue >= ColCount() || AValue == FCol) return;
  MoveTo(AValue, FRow, false);
}

void TStringGrid::SetRow(int32_t AValue) {
  if (AValue < FFixedRows || AValue >= RowCount() || AValue == FRow) return;
  MoveTo(FCol, AValue, false);
}

void TStringGrid::SetOptions(TGridOptions AValue) {
  FOptions = AValue;
  if (!(FOptions & goEditing) && FEditing) CloseEditor();
  viewport()->update();
}

bool TStringGrid::InSelection(int32_t ACol, int32_t ARow) const {
  if (ACol < FFixedCols || ARow < FFixedRows) return false;
  if (RowCount() <= FFixedRows || ColCount() <= FFixedCols) return false;
  const int32_t r1 = std::min(FAnchorRow, FRow), r2 = std::max(FAnchorRow, FRow);
  if (ARow < r1 || ARow > r2) return false;
  if (FOptions & goRowSelect) return true;
  const int32_t c1 = std::min(FAnchorCol, FCol), c2 = std::max(FAnchorCol, FCol);
  return ACol >= c1 && ACol <= c2;
}

TGridDrawState TStringGrid::StateOf(int32_t ACol, int32_t ARow) const {
  TGridDrawState s = 0;
  if (ACol < FFixedCols || ARow < FFixedRows) s |= gdFixed;
  if (InSelection(ACol, ARow)) s |= gdSelected;
  if (ACol == FCol && ARow == FRow && FFocusInside) s |= gdFocused;
  return s;
}

void TStringGrid::scrollContentsBy(int, int) {
  // The grid paints from FTopRow and FScrollX; nothing to move pixel-wise.
  viewport()->update();
}

void TStringGrid::resizeEvent(QResizeEvent* AEvent) {
  QAbstractScrollArea::resizeEvent(AEvent);
  UpdateScrollBars();
  PlaceEditor();
}

void TStringGrid::changeEvent(QEvent* AEvent) {
  QAbstractScrollArea::changeEvent(AEvent);
  if (AEvent->type() == QEvent::FontChange) {
    FFont = TFont::FromQFont(font(), FFont.Color);
    FCanvas.Font = FFont;
    ResetWidthTracking();
    viewport()->update();
  }
}

void TStringGrid::FontChanged() {
  setFont(FFont.ToQFont());
}
