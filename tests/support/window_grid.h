// A string grid set up as the main window's: 717 x 544 at 11,52, 5 columns (1 fixed),
// 2 rows (1 fixed), cell editing on, tabs between cells off.
#pragma once

#include <QWidget>

#include "lstringgrid.h"

inline TStringGrid* MakeWindowGrid(QWidget* AWindow) {
  AWindow->resize(760, 620);
  auto* grid = new TStringGrid(AWindow);
  grid->setGeometry(11, 52, 717, 544);
  grid->SetColCount(5);
  grid->SetFixedCols(1);
  grid->SetRowCount(2);
  grid->SetFixedRows(1);
  grid->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect |
                   goEditing | goSmoothScroll);
  return grid;
}
