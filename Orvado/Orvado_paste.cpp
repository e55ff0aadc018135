/*
 * Pastes a block of texts as one step that can be undone and redone. The first redo places the
 * block, noting each line's row key and each writable cell's texts before and after; undo and
 * later redos replay those notes. Rows are looked up by key each time, because their indexes can
 * shift between calls.
 */
#include "Orvado_paste.h"

#include <algorithm>
#include <utility>

#include "lmystringgrid_unit.h"
#include "ltrace_unit.h"

namespace {

std::string Count(size_t AN, const char* ASingular, const char* APlural) {
  return std::to_string(AN) + " " + (AN > 1 ? APlural : ASingular);
}

}  // namespace

TCellsPaste::TCellsPaste(TMyStringGrid* AGrid, int32_t ACol, int32_t ARow,
                         TStringGrid::TPasteBlock ABlock, std::function<void()> AChanged)
    : FGrid(AGrid),
      FCol(ACol),
      FStartKey(AGrid->GetGrid()->RowKey(ARow)),
      FBlock(std::move(ABlock)),
      FChanged(std::move(AChanged)) {}

bool TCellsPaste::ActsOnRow(uint64_t AKey) const {
  return AKey != 0 && std::find(FKeys.begin(), FKeys.end(), AKey) != FKeys.end();
}

// Runs once, from the first redo, and must come before Write, since it reads the Before texts.
// When the start row is gone it notes nothing, and redo then marks the step obsolete.
void TCellsPaste::Place() {
  TStringGrid* g = FGrid->GetGrid();
  int32_t row = g->RowOfKey(FStartKey);
  if (row < 0) return;
  size_t leftOut = 0;
  // Rows are added at the end, as a load adds them.
  for (size_t line = 0; line < FBlock.size(); ++line, ++row) {
    const bool added = row >= FGrid->GetRowCount();
    if (added) FGrid->SetRowCount(row + 1);
    // FKeys and FAdded get one entry for each line, even if none of its texts fit, so that a
    // cell's Line indexes both.
    FKeys.push_back(g->RowKey(row));
    FAdded.push_back(added);
    const std::vector<std::string>& texts = FBlock[line];
    for (size_t j = 0; j < texts.size(); ++j) {
      // Pasted on column 3 of a 5-column grid, a line of four texts fills columns 3 and 4; the
      // other two count as left out.
      const int32_t col = FCol + static_cast<int32_t>(j);
      if (col >= FGrid->GetColCount() || FGrid->GetCellReadOnly(col, row)) {
        ++leftOut;
        continue;
      }
      FCells.push_back({line, col, FGrid->GetCell(col, row), texts[j]});
    }
  }
  setText(QString::fromUtf8("collage de " + Count(FCells.size(), "cellule", "cellules") + " sur " +
                            Count(FBlock.size(), "ligne", "lignes")));
  // Nothing the user pasted goes unsaid: what the grid cannot take is named in the trace.
  if (leftOut > 0) {
    M->Warning("Orvado_paste:Coller :", Count(leftOut, "texte", "textes"),
               "au-delà de la dernière colonne ou en lecture seule, non collé(s)");
  }
}

bool TCellsPaste::Write(bool AAfter) {
  TStringGrid* g = FGrid->GetGrid();
  bool changed = false;
  for (const TCell& cell : FCells) {
    const int32_t row = g->RowOfKey(FKeys[cell.Line]);
    if (row < 0) continue;
    const std::string& text = AAfter ? cell.After : cell.Before;
    // Compared before SetCell overwrites the old text.
    changed = changed || FGrid->GetCell(cell.Col, row) != text;
    FGrid->SetCell(cell.Col, row, text);
  }
  return changed;
}

void TCellsPaste::MakeStartCurrent() {
  const int32_t row = FGrid->GetGrid()->RowOfKey(FStartKey);
  if (row < 0) return;
  FGrid->GetGrid()->SetCol(FCol);
  FGrid->SetRow(row);
}

void TCellsPaste::redo() {
  TStringGrid* g = FGrid->GetGrid();
  // Each time one batch, whose end numbers the rows and works out their colours once.
  if (!FPlaced) {
    FPlaced = true;
    bool changed = false;
    {
      const TMyStringGridUpdate batch(FGrid);
      Place();
      changed = Write(true);
    }
    // A paste that changes no text but adds rows stays in the history, as undo has those rows to
    // remove.
    if (changed) {
      FChanged();
    } else if (std::find(FAdded.begin(), FAdded.end(), true) == FAdded.end()) {
      setObsolete(true);  // the cells held these texts already: nothing to take back
    }
    return;
  }
  // Under the row the line before was in, wherever it is now.
  for (size_t line = 0; line < FKeys.size(); ++line) {
    // Going top down, the line above is already back when its row is looked up. The row returns
    // under its old key, so the noted cells find it again.
    if (!FAdded[line] || g->RowOfKey(FKeys[line]) >= 0) continue;
    const int32_t above = line > 0 ? g->RowOfKey(FKeys[line - 1]) : -1;
    FGrid->InsertLine(above >= 0 ? above + 1 : FGrid->GetRowCount(), {}, FKeys[line]);
  }
  bool changed = false;
  {
    const TMyStringGridUpdate batch(FGrid);
    changed = Write(true);
  }
  MakeStartCurrent();
  if (changed) FChanged();
}

void TCellsPaste::undo() {
  TStringGrid* g = FGrid->GetGrid();
  bool changed = false;
  {
    // Texts go back while the added rows still exist: a paste made only into new rows then still
    // counts as a change and reaches FChanged.
    const TMyStringGridUpdate batch(FGrid);
    changed = Write(false);
  }
  for (size_t line = FKeys.size(); line-- > 0;) {
    if (!FAdded[line]) continue;
    const int32_t row = g->RowOfKey(FKeys[line]);
    if (row >= 0) FGrid->DeleteLine(row);
  }
  MakeStartCurrent();
  if (changed) FChanged();
}
