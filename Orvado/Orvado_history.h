// The steps of the main window's grid history (Ctrl+Z, Ctrl+Y): each acts on rows that it finds
// again by their keys, wherever sorts, loads and other steps have moved them since.
#pragma once

#include <QUndoCommand>
#include <cstdint>

class TGridStep : public QUndoCommand {
 public:
  // The row the step acts on; 0 for none.
  virtual uint64_t RowKey() const { return 0; }
  // A loaded line never goes into a row a step acts on: its undo or redo would write over the
  // line, or delete it.
  virtual bool ActsOnRow(uint64_t AKey) const { return AKey != 0 && AKey == RowKey(); }
};
