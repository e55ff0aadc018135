// A block pasted into the main window's grid (a spreadsheet's rows and columns): its texts over
// the cells to the right of and below the cell it was pasted on, rows added at the end as
// needed, as one step of the grid's history.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Orvado_history.h"
#include "lstringgrid.h"

class TMyStringGrid;

class TCellsPaste : public TGridStep {
 public:
  // ABlock as the grid gives it (rows of texts, one per column from ACol on); AChanged is told
  // each time the step changes a text of the order, first time, undo and redo alike.
  TCellsPaste(TMyStringGrid* AGrid, int32_t ACol, int32_t ARow, TStringGrid::TPasteBlock ABlock,
              std::function<void()> AChanged);

  // The first time, the texts are written and the rows added; after an undo, the same rows come
  // back under the rows that were above them.
  void redo() override;
  // Every cell gets its text back and the rows the paste added go.
  void undo() override;
  uint64_t RowKey() const override { return FKeys.empty() ? 0 : FKeys.front(); }
  bool ActsOnRow(uint64_t AKey) const override;

 private:
  struct TCell {
    size_t Line;  // the block's line, whose row is FKeys[Line]
    int32_t Col;
    std::string Before;
    std::string After;
  };
  // Places the block: the rows it goes into (added past the last one) and the cells it writes.
  void Place();
  // Every cell's text after the paste, or before it, inside the caller's batch; true when some
  // text changed.
  bool Write(bool AAfter);
  void MakeStartCurrent();

  TMyStringGrid* FGrid;
  int32_t FCol;
  uint64_t FStartKey;
  TStringGrid::TPasteBlock FBlock;
  bool FPlaced = false;
  std::vector<uint64_t> FKeys;  // the row of each line of the block
  std::vector<bool> FAdded;     // the paste added that row
  std::vector<TCell> FCells;
  std::function<void()> FChanged;
};
