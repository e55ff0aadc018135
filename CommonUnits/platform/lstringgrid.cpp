#include "lstringgrid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

namespace {

const std::string EmptyText;
const std::vector<std::string> EmptyRow;

// A width cache past this many texts is dropped rather than grown without end.
constexpr size_t CONST_MAX_CACHED_WIDTHS = 200000;

QString ToQ(const std::string& AText) {
  return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()));
}

TShiftState ShiftOf(Qt::KeyboardModifiers AMods, Qt::MouseButtons AButtons = Qt::NoButton) {
  TShiftState s = 0;
  if (AMods & Qt::ShiftModifier) s |= ssShift;
  if (AMods & Qt::AltModifier) s |= ssAlt;
  if (AMods & Qt::ControlModifier) s |= ssCtrl;
  if (AButtons & Qt::LeftButton) s |= ssLeft;
  if (AButtons & Qt::RightButton) s |= ssRight;
  if (AButtons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

TMouseButton ButtonOf(Qt::MouseButton AButton) {
  switch (AButton) {
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    case Qt::BackButton:
      return mbExtra1;
    case Qt::ForwardButton:
      return mbExtra2;
    default:
      return mbLeft;
  }
}

// Qt key to the toolkit's virtual-key code; 0 for keys without one.
uint16_t VirtualKeyOf(const QKeyEvent* AEvent) {
  const int k = AEvent->key();
  const bool keypad = AEvent->modifiers() & Qt::KeypadModifier;
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<uint16_t>(k);
  if (k >= Qt::Key_0 && k <= Qt::Key_9) {
    return static_cast<uint16_t>(keypad ? VK_NUMPAD0 + (k - Qt::Key_0) : k);
  }
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
      return VK_MENU;
    case Qt::Key_Asterisk:
      return keypad ? 106 : 0;
    case Qt::Key_Plus:
      return keypad ? 107 : 187;
    case Qt::Key_Minus:
      return keypad ? 109 : 189;
    case Qt::Key_Period:
      return keypad ? 110 : 190;
    case Qt::Key_Slash:
      return keypad ? 111 : 191;
    case Qt::Key_Semicolon:
      return 186;
    case Qt::Key_Equal:
      return 187;
    case Qt::Key_Comma:
      return 188;
    default:
      return 0;
  }
}

// Bytes below 0x20 and 0x7F, which no key or paste may put into a cell.
bool IsControlByte(char AByte) {
  const auto b = static_cast<unsigned char>(AByte);
  return b < 0x20 || b == 0x7F;
}

bool IsControlChar(QChar AChar) {
  return AChar.unicode() < 0x20 || AChar.unicode() == 0x7F;
}

}  // namespace

QColor ColorToQColor(TColor AColor, const QPalette& APalette) {
  if (AColor == clNone) return QColor();
  if (AColor & 0x80000000u) {
    switch (AColor & 0xFF) {
      case 5:  // window
        return APalette.color(QPalette::Base);
      case 8:  // window text
        return APalette.color(QPalette::Text);
      case 13:  // highlight
        return APalette.color(QPalette::Highlight);
      case 14:  // highlight text
        return APalette.color(QPalette::HighlightedText);
      case 15:  // button face
        return APalette.color(QPalette::Button);
      case 16:  // button shadow
        return APalette.color(QPalette::Mid);
      case 17:  // grey text
        return APalette.color(QPalette::Disabled, QPalette::Text);
      case 18:  // button text
        return APalette.color(QPalette::ButtonText);
      case 21:  // 3D dark shadow
        return APalette.color(QPalette::Shadow);
      case 24:  // hint background
        return APalette.color(QPalette::ToolTipBase);
      default:
        return APalette.color(QPalette::Window);
    }
  }
  return QColor(static_cast<int>(AColor & 0xFF), static_cast<int>((AColor >> 8) & 0xFF),
                static_cast<int>((AColor >> 16) & 0xFF));
}

// ------------------------------------------------------------------------------------ TFont

QFont TFont::ToQFont() const {
  QFont f;
  if (!Name.empty()) f.setFamily(ToQ(Name));
  if (Size > 0) f.setPointSize(Size);
  f.setBold(Style & fsBold);
  f.setItalic(Style & fsItalic);
  f.setUnderline(Style & fsUnderline);
  f.setStrikeOut(Style & fsStrikeOut);
  return f;
}

TFont TFont::FromQFont(const QFont& AFont, TColor AColor) {
  TFont f;
  f.Name = AFont.family().toStdString();
  f.Size = AFont.pointSize() > 0 ? AFont.pointSize() : 0;
  f.Color = AColor;
  f.Style = static_cast<uint8_t>((AFont.bold() ? fsBold : 0) | (AFont.italic() ? fsItalic : 0) |
                                 (AFont.underline() ? fsUnderline : 0) |
                                 (AFont.strikeOut() ? fsStrikeOut : 0));
  return f;
}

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
  setAttribute(Qt::WA_InputMethodEnabled, false);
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

// ---------------------------------------------------------------------------- editor

bool TStringGrid::EditorMode() const {
  return FEditing;
}

void TStringGrid::SetEditorMode(bool AValue) {
  if (AValue) {
    OpenEditor(nullptr);
  } else {
    CloseEditor();
  }
}

void TStringGrid::OpenEditor(const QString* ATyped) {
  if (FEditing || !(FOptions & goEditing)) return;
  if (FCol < FFixedCols || FRow < FFixedRows || !ValidCell(FCol, FRow)) return;
  std::string value = Cells(FCol, FRow);
  if (OnGetEditText) OnGetEditText(this, FCol, FRow, value);
  FEditorOriginal = Cells(FCol, FRow);
  FEditing = true;
  FEditor->setFont(FFont.ToQFont());
  FEditor->setText(ToQ(value));
  ScrollToCurrent();
  FEditor->show();
  if (isVisible()) FEditor->setFocus(Qt::OtherFocusReason);
  FEditor->selectAll();
  if (ATyped != nullptr) {
    FEditor->insert(*ATyped);
    EditorTextEdited(FEditor->text());
  }
}

void TStringGrid::CloseEditor() {
  if (!FEditing) return;
  FEditing = false;
  // Take the focus back first, so that hiding the editor does not pass it to another control.
  if (FEditor->hasFocus()) setFocus(Qt::OtherFocusReason);
  FEditor->hide();
  viewport()->update();
}

void TStringGrid::PlaceEditor() {
  if (!FEditing) return;
  const TRect r = CellRect(FCol, FRow);
  if (r.Width() <= 1 || r.Height() <= 1) {
    FEditor->setGeometry(0, 0, 0, 0);
    return;
  }
  // Leave the grid lines at the right and bottom edges visible.
  FEditor->setGeometry(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
}

void TStringGrid::EditorTextEdited(const QString& AText) {
  if (!FEditing) return;
  QString text = AText;
  // A paste or a drop may bring line ends, tabs and other control characters: they go, and
  // the caret stays after what was inserted.
  if (std::any_of(text.begin(), text.end(), IsControlChar)) {
    const qsizetype caret = FEditor->cursorPosition();
    QString kept;
    qsizetype keptBeforeCaret = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (IsControlChar(text[i])) continue;
      kept.append(text[i]);
      if (i < caret) ++keptBeforeCaret;
    }
    text = kept;
    FEditor->setText(text);
    FEditor->setCursorPosition(static_cast<int>(keptBeforeCaret));
  }
  const std::string value = text.toStdString();
  const int32_t c = FCol, r = FRow;
  if (Cells(c, r) != value) SetCells(c, r, value);
  if (OnSetEditText) OnSetEditText(this, c, r, value);
}

// ---------------------------------------------------------------------------- keyboard

bool TStringGrid::HandleKeyPress(QKeyEvent* AEvent, bool AFromEditor) {
  uint16_t key = VirtualKeyOf(AEvent);
  const TShiftState shift = ShiftOf(AEvent->modifiers());
  if (key != 0 && OnKeyDown) {
    OnKeyDown(this, key, shift);
    if (key == 0) return true;
  }
  const bool ctrl = shift & ssCtrl;
  const bool extend = shift & ssShift;
  // Navigation and editor keys; inside the editor, left and right move the caret.
  switch (key) {
    case VK_UP:
      MoveTo(FCol, FRow - 1, extend);
      return true;
    case VK_DOWN:
      MoveTo(FCol, FRow + 1, extend);
      return true;
    case VK_PRIOR:
      MoveTo(FCol, FRow - std::max(1, VisibleRowCount()), extend);
      return true;
    case VK_NEXT:
      MoveTo(FCol, FRow + std::max(1, VisibleRowCount()), extend);
      return true;
    case VK_LEFT:
      if (AFromEditor) return false;
      MoveTo(FCol - 1, FRow, extend);
      return true;
    case VK_RIGHT:
      if (AFromEditor) return false;
      MoveTo(FCol + 1, FRow, extend);
      return true;
    case VK_HOME:
      if (AFromEditor && !ctrl) return false;
      MoveTo(ctrl ? FCol : FFixedCols, ctrl ? FFixedRows : FRow, extend);
      return true;
    case VK_END:
      if (AFromEditor && !ctrl) return false;
      MoveTo(ctrl ? FCol : ColCount() - 1, ctrl ? RowCount() - 1 : FRow, extend);
      return true;
    case VK_TAB:
      if (!(FOptions & goTabs)) {
        if (FEditing) CloseEditor();
        focusNextPrevChild(!(shift & ssShift));
        return true;
      }
      if (shift & ssShift) {
        if (FCol > FFixedCols) {
          MoveTo(FCol - 1, FRow, false);
        } else {
          MoveTo(ColCount() - 1, FRow - 1, false);
        }
      } else if (FCol + 1 < ColCount()) {
        MoveTo(FCol + 1, FRow, false);
      } else {
        MoveTo(FFixedCols, FRow + 1, false);
      }
      return true;
    case VK_RETURN:
      if (FEditing) {
        CloseEditor();
      } else {
        OpenEditor(nullptr);
      }
      return true;
    case VK_ESCAPE:
      if (FEditing) {
        const std::string original = FEditorOriginal;
        if (Cells(FCol, FRow) != original) {
          FEditor->setText(ToQ(original));
          EditorTextEdited(FEditor->text());
        }
        CloseEditor();
        return true;
      }
      return false;
    case VK_F2:
      if (!FEditing) {
        OpenEditor(nullptr);
        if (FEditing) FEditor->deselect(), FEditor->end(false);
        return true;
      }
      break;
    default:
      break;
  }
  if (shift & (ssCtrl | ssAlt)) return false;
  const QString text = AEvent->text();
  if (text.isEmpty()) return false;
  const QByteArray bytes = text.toUtf8();
  // Enter, tab and escape were handled above; other control characters still pass the filter.
  if (bytes.size() == 1 && (bytes[0] == '\r' || bytes[0] == '\t' || bytes[0] == 0x1B)) {
    return false;
  }
  QByteArray passed;
  for (char b : bytes) {
    char k = b;
    if (OnKeyPress) OnKeyPress(this, k);
    if (k == 0) return true;  // the handler discarded the character
    // A cell never takes a control byte. Backspace and Delete (whose X11 key text is "\x7f")
    // type nothing: inside the editor they are its own keys, on a closed cell they do nothing.
    if (!IsControlByte(k)) passed.append(k);
  }
  if (passed.isEmpty()) return false;
  const QString typed = QString::fromUtf8(passed);
  if (AFromEditor) {
    if (typed == text) return false;
    FEditor->insert(typed);
    EditorTextEdited(FEditor->text());
    return true;
  }
  if (FEditing) {
    FEditor->insert(typed);
    EditorTextEdited(FEditor->text());
    return true;
  }
  if (FOptions & goEditing) {
    OpenEditor(&typed);
    return true;
  }
  return false;
}

void TStringGrid::keyPressEvent(QKeyEvent* AEvent) {
  if (HandleKeyPress(AEvent, false)) {
    AEvent->accept();
  } else {
    QAbstractScrollArea::keyPressEvent(AEvent);
  }
}

void TStringGrid::keyReleaseEvent(QKeyEvent* AEvent) {
  uint16_t key = VirtualKeyOf(AEvent);
  if (key != 0 && OnKeyUp) OnKeyUp(this, key, ShiftOf(AEvent->modifiers()));
  AEvent->accept();
}

bool TStringGrid::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == FEditor) {
    switch (AEvent->type()) {
      case QEvent::KeyPress:
        return HandleKeyPress(static_cast<QKeyEvent*>(AEvent), true);
      case QEvent::KeyRelease: {
        auto* e = static_cast<QKeyEvent*>(AEvent);
        uint16_t key = VirtualKeyOf(e);
        if (key != 0 && OnKeyUp) OnKeyUp(this, key, ShiftOf(e->modifiers()));
        return false;
      }
      case QEvent::FocusOut:
        FocusLeft(static_cast<QFocusEvent*>(AEvent));
        return false;
      default:
        break;
    }
  }
  return QAbstractScrollArea::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------------------- focus

void TStringGrid::focusInEvent(QFocusEvent* AEvent) {
  QAbstractScrollArea::focusInEvent(AEvent);
  if (!FFocusInside) {
    FFocusInside = true;
    viewport()->update();
    if (OnEnter) OnEnter(this);
  }
}

void TStringGrid::focusOutEvent(QFocusEvent* AEvent) {
  QAbstractScrollArea::focusOutEvent(AEvent);
  FocusLeft(AEvent);
}

void TStringGrid::FocusLeft(QFocusEvent* AEvent) {
  // Losing the window or opening a menu is not leaving the grid.
  if (AEvent->reason() == Qt::ActiveWindowFocusReason || AEvent->reason() == Qt::PopupFocusReason) {
    return;
  }
  QWidget* now = QApplication::focusWidget();
  if (now == this || now == FEditor || !FFocusInside) return;
  CloseEditor();
  FFocusInside = false;
  viewport()->update();
  if (OnExit) OnExit(this);
}

// ---------------------------------------------------------------------------- mouse

void TStringGrid::mousePressEvent(QMouseEvent* AEvent) {
  const QPoint p = AEvent->position().toPoint();
  int32_t c, r;
  FPressOnCurrent = false;
  if (AEvent->button() == Qt::LeftButton && MouseToCell(p.x(), p.y(), c, r) && c >= FFixedCols &&
      r >= FFixedRows) {
    FPressOnCurrent = c == FCol && r == FRow && !FEditing;
    const bool extend = (AEvent->modifiers() & Qt::ShiftModifier) != 0;
    MoveTo(c, r, extend);
    FMouseSelecting = true;
  }
  if (OnMouseDown) {
    OnMouseDown(this, ButtonOf(AEvent->button()), ShiftOf(AEvent->modifiers(), AEvent->buttons()),
                p.x(), p.y());
  }
  AEvent->accept();
}

void TStringGrid::mouseMoveEvent(QMouseEvent* AEvent) {
  const QPoint p = AEvent->position().toPoint();
  if (FMouseSelecting && (AEvent->buttons() & Qt::LeftButton) && (FOptions & goRangeSelect)) {
    int32_t c, r;
    if (MouseToCell(p.x(), p.y(), c, r) && c >= FFixedCols && r >= FFixedRows &&
        (c != FCol || r != FRow)) {
      MoveTo(c, r, true);
    }
  }
  if (OnMouseMove) OnMouseMove(this, ShiftOf(AEvent->modifiers(), AEvent->buttons()), p.x(), p.y());
  AEvent->accept();
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* AEvent) {
  const QPoint p = AEvent->position().toPoint();
  FMouseSelecting = false;
  if (AEvent->button() == Qt::LeftButton) {
    int32_t c, r;
    // A click on the cell that was already current opens its editor, as in most grids.
    if (FPressOnCurrent && MouseToCell(p.x(), p.y(), c, r) && c == FCol && r == FRow) {
      OpenEditor(nullptr);
    }
    if (OnClick) OnClick(this);
  }
  FPressOnCurrent = false;
  if (OnMouseUp) {
    OnMouseUp(this, ButtonOf(AEvent->button()), ShiftOf(AEvent->modifiers(), AEvent->buttons()),
              p.x(), p.y());
  }
  AEvent->accept();
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* AEvent) {
  if (OnDblClick) OnDblClick(this);
  AEvent->accept();
}

void TStringGrid::wheelEvent(QWheelEvent* AEvent) {
  FWheelRemainder += AEvent->angleDelta().y();
  const QPoint p = AEvent->position().toPoint();
  const TShiftState shift = ShiftOf(AEvent->modifiers(), AEvent->buttons());
  while (FWheelRemainder >= 120 || FWheelRemainder <= -120) {
    const bool up = FWheelRemainder > 0;
    FWheelRemainder += up ? -120 : 120;
    bool handled = false;
    if (up && OnMouseWheelUp) OnMouseWheelUp(this, shift, {p.x(), p.y()}, handled);
    if (!up && OnMouseWheelDown) OnMouseWheelDown(this, shift, {p.x(), p.y()}, handled);
    if (!handled) {
      const int32_t lines = std::max(1, QApplication::wheelScrollLines());
      SetTopRow(FTopRow + (up ? -lines : lines));
    }
  }
  AEvent->accept();
}

bool TStringGrid::viewportEvent(QEvent* AEvent) {
  if (AEvent->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(AEvent);
    if (FHint.empty()) {
      QToolTip::hideText();
      AEvent->ignore();
    } else {
      QToolTip::showText(help->globalPos(), ToQ(FHint), viewport());
    }
    return true;
  }
  return QAbstractScrollArea::viewportEvent(AEvent);
}

void TStringGrid::SetHint(const std::string& AValue) {
  if (FHint == AValue) return;
  FHint = AValue;
  // A tip already shown follows the cell under the pointer.
  if (QToolTip::isVisible() && underMouse()) {
    if (FHint.empty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(QCursor::pos(), ToQ(FHint), viewport());
    }
  }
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

// ---------------------------------------------------------------------------- painting

void TStringGrid::DrawCell(QPainter& APainter, int32_t ACol, int32_t ARow, const TRect& ARect,
                           TGridDrawState AState) {
  FCanvas.FPainter = &APainter;
  FCanvas.Font = FFont;
  const bool fixed = AState & gdFixed;
  if (OnDrawCell) {
    FCanvas.Brush.Color = fixed ? clBtnFace : clWindow;
    OnDrawCell(this, ACol, ARow, ARect, AState);
  } else {
    FCanvas.Brush.Color = (AState & gdSelected) ? 0x8000000D : (fixed ? clBtnFace : clWindow);
    FCanvas.Font.Color = (AState & gdSelected) ? 0x8000000E : clWindowText;
    FCanvas.FillRect(ARect);
    const std::string& text = Cells(ACol, ARow);
    const int32_t y = (ARect.Top + ARect.Bottom - FCanvas.TextHeight(text)) / 2;
    FCanvas.TextRect(ARect, ARect.Left + 2, y, text);
  }
  // Grid lines on the right and bottom edges of the cell.
  const bool vert = fixed ? (FOptions & goFixedVertLine) : (FOptions & goVertLine);
  const bool horz = fixed ? (FOptions & goFixedHorzLine) : (FOptions & goHorzLine);
  if (vert || horz) {
    APainter.save();
    APainter.setPen(fixed ? palette().color(QPalette::Dark) : QColor(0xC0, 0xC0, 0xC0));
    if (vert) APainter.drawLine(ARect.Right - 1, ARect.Top, ARect.Right - 1, ARect.Bottom - 1);
    if (horz) APainter.drawLine(ARect.Left, ARect.Bottom - 1, ARect.Right - 1, ARect.Bottom - 1);
    APainter.restore();
  }
  FCanvas.FPainter = nullptr;
  FCanvas.Font = FFont;
}

void TStringGrid::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  int32_t cw, ch;
  ClientSize(cw, ch);
  p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  const int32_t fixedW = FixedWidth();
  const int32_t fixedH = FixedHeight();
  // Rows to draw: the fixed ones, then from the top row until the view is full.
  std::vector<std::pair<int32_t, int32_t>> rows;  // row, top
  int32_t y = 0;
  for (int32_t r = 0; r < FFixedRows; ++r) {
    rows.emplace_back(r, y);
    y += FRowHeights[static_cast<size_t>(r)];
  }
  for (int32_t r = FTopRow; r < RowCount() && y < ch; ++r) {
    rows.emplace_back(r, y);
    y += FRowHeights[static_cast<size_t>(r)];
  }
  std::vector<std::pair<int32_t, int32_t>> cols;  // col, left
  int32_t x = 0;
  for (int32_t c = 0; c < FFixedCols; ++c) {
    cols.emplace_back(c, x);
    x += FColWidths[static_cast<size_t>(c)];
  }
  x = fixedW - FScrollX;
  for (int32_t c = FFixedCols; c < ColCount() && x < cw; ++c) {
    const int32_t w = FColWidths[static_cast<size_t>(c)];
    if (x + w > fixedW) cols.emplace_back(c, x);
    x += w;
  }
  for (const auto& [r, top] : rows) {
    const int32_t h = FRowHeights[static_cast<size_t>(r)];
    if (h <= 0) continue;
    for (const auto& [c, left] : cols) {
      const int32_t w = FColWidths[static_cast<size_t>(c)];
      if (w <= 0) continue;
      p.save();
      // Scrolled cells never paint over the fixed ones.
      const int32_t clipLeft = c < FFixedCols ? 0 : fixedW;
      const int32_t clipTop = r < FFixedRows ? 0 : fixedH;
      p.setClipRect(QRect(clipLeft, clipTop, cw - clipLeft, ch - clipTop));
      DrawCell(p, c, r, {left, top, left + w, top + h}, StateOf(c, r));
      p.restore();
    }
  }
}

// ---------------------------------------------------------------------------- text widths

int32_t TStringGrid::MeasureWidth(const std::string& AText) {
  auto it = FWidthCache.find(AText);
  if (it != FWidthCache.end()) return it->second;
  if (!FGridMetrics) FGridMetrics.emplace(FFont.ToQFont(), this);
  if (FWidthCache.size() >= CONST_MAX_CACHED_WIDTHS) FWidthCache.clear();
  const int32_t w = FGridMetrics->horizontalAdvance(ToQ(AText));
  FWidthCache.emplace(AText, w);
  return w;
}

void TStringGrid::TrackWidth(int32_t ACol, const std::string& AText, int32_t ADelta) {
  auto& counts = FColWidthCounts[static_cast<size_t>(ACol)];
  const int32_t w = MeasureWidth(AText);
  const int32_t n = (counts[w] += ADelta);
  if (n <= 0) counts.erase(w);
}

void TStringGrid::ResetWidthTracking() {
  FTrackWidths = false;
  FWidthCache.clear();
  FColWidthCounts.clear();
  FGridMetrics.reset();
}

int32_t TStringGrid::MaxTextWidth(int32_t ACol) {
  if (ACol < 0 || ACol >= ColCount()) return 0;
  if (!FTrackWidths) {
    FColWidthCounts.assign(static_cast<size_t>(ColCount()), {});
    FTrackWidths = true;
    for (const auto& row : FCells) {
      for (int32_t c = 0; c < ColCount(); ++c) TrackWidth(c, row[static_cast<size_t>(c)], +1);
    }
  }
  const auto& counts = FColWidthCounts[static_cast<size_t>(ACol)];
  return counts.empty() ? 0 : counts.rbegin()->first;
}
