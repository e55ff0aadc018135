// The grid's painting: cells, grid lines, focus and selection.
#include <QPainter>
#include <algorithm>

#include "lstringgrid.h"
#include "lstringgrid_p.h"

using namespace GridInternal;

// Paints one cell for paintEvent. FCanvas borrows the painter for the duration of the call, so an
// OnDrawCell handler can draw through it. With a handler only the brush is prepared here: filling
// the background and drawing the text are left to it, while the grid lines still go on top
// afterwards.
void TStringGrid::DrawCell(QPainter& APainter, int32_t ACol, int32_t ARow, const TRect& ARect,
                           TGridDrawState AState) {
  FCanvas.FPainter = &APainter;
  FCanvas.Font = FFont;
  const bool fixed = AState & gdFixed;
  if (OnDrawCell) {
    FCanvas.Brush.Color = fixed ? clBtnFace : clWindow;
    OnDrawCell(this, ACol, ARow, ARect, AState);
  } else {
    // The high bit marks a palette colour and the low byte is its index: ColorToQColor maps
    // 0x8000000D (13) to the highlight and 0x8000000E (14) to its text. Selection wins over the
    // fixed look.
    FCanvas.Brush.Color = (AState & gdSelected) ? 0x8000000D : (fixed ? clBtnFace : clWindow);
    FCanvas.Font.Color = (AState & gdSelected) ? 0x8000000E : clWindowText;
    FCanvas.FillRect(ARect);
    const std::string& text = Cells(ACol, ARow);
    // Centres the text vertically: a cell from 0 to 20 with text 14 high gives y = 3.
    const int32_t y = (ARect.Top + ARect.Bottom - FCanvas.TextHeight(text)) / 2;
    FCanvas.TextRect(ARect, ARect.Left + 2, y, text);
  }
  // Grid lines on the right and bottom edges of the cell.
  const bool vert = fixed ? (FOptions & goFixedVertLine) : (FOptions & goVertLine);
  const bool horz = fixed ? (FOptions & goFixedHorzLine) : (FOptions & goHorzLine);
  if (vert || horz) {
    APainter.save();
    APainter.setPen(fixed ? palette().color(QPalette::Dark) : QColor(0xC0, 0xC0, 0xC0));
    // Right and Bottom are exclusive, so a cell from 0 to 64 has its line at x = 63, inside its
    // own area.
    if (vert) APainter.drawLine(ARect.Right - 1, ARect.Top, ARect.Right - 1, ARect.Bottom - 1);
    if (horz) APainter.drawLine(ARect.Left, ARect.Bottom - 1, ARect.Right - 1, ARect.Bottom - 1);
    APainter.restore();
  }
  // The painter is a local of paintEvent, so the canvas must not keep it. Resetting the font as
  // well drops whatever a handler changed.
  FCanvas.FPainter = nullptr;
  FCanvas.Font = FFont;
}

// Rows scroll by whole rows (FTopRow), columns by pixels (FScrollX), hence the two different ways
// of collecting them.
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
    // Skips columns wholly hidden behind the fixed ones. With fixedW 64, FScrollX 100 and columns
    // 64 wide, the first runs from -36 to 28 and is dropped; the next, from 28 to 92, is kept and
    // clipped at 64.
    if (x + w > fixedW) cols.emplace_back(c, x);
    x += w;
  }
  for (const auto& [r, top] : rows) {
    const int32_t h = FRowHeights[static_cast<size_t>(r)];
    if (h <= 0) continue;
    for (const auto& [c, left] : cols) {
      const int32_t w = FColWidths[static_cast<size_t>(c)];
      if (w <= 0) continue;
      // Each cell has its own clip, and the save and restore pair also undoes painter state a
      // handler leaves changed.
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
