// The main window's data rows as the window tests compare them.
#pragma once

#include <string>
#include <vector>

#include "lmystringgrid_unit.h"

// Each data row as "Piece|CIP|Designation|Qté".
inline std::vector<std::string> DataRows(TMyStringGrid& AGrid) {
  std::vector<std::string> rows;
  for (int32_t r = AGrid.GetFixedRows(); r < AGrid.GetRowCount(); ++r) {
    const auto& t = AGrid.GetRows(r);
    rows.push_back(t[1] + "|" + t[2] + "|" + t[3] + "|" + t[4]);
  }
  return rows;
}
