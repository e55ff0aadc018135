// The history of saved orders, in Data/Historique: each save's copy of the order file
// (Commandes-AAAAMMJJ-HHMMSS.txt, the very bytes the driver read) and, beside it, what the order
// file leaves out (Commandes-AAAAMMJJ-HHMMSS.lignes: each line's piece and designation, and the
// pieces the save counted), so that a saved order can be put back in the grid as it was.
#pragma once

#include <QDateTime>
#include <QDir>
#include <QString>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "Orvado_session.h"

inline constexpr const char* CONST_HISTORY_DETAIL_EXTENSION = ".lignes";

// The history's own copies in ADir, oldest first by the time in their names (a suffixed name is
// later than the plain one of its second); anything else put there is not the history's.
std::deque<QString> ListHistory(const QDir& ADir);
// The file beside a copy that keeps its pieces and designations.
QString HistoryDetailName(const QString& ACopyName);
// The time of the save in a copy's name; invalid for a name that is not the history's.
QDateTime HistoryCopyTime(const QString& ACopyName);
// What the file beside the copy of ALines holds; APieces are the pieces the save counted.
std::string HistoryDetailBytes(const std::vector<TOrderLine>& ALines,
                               const std::set<std::string>& APieces);

// A saved order as the history gives it back.
struct TSavedOrder {
  QString Name;        // the copy's file name
  QDateTime When;      // from the name
  bool Found = false;  // the copy could be read
  // Its details were kept and match the copy byte for byte: the lines have their pieces and
  // designations, and Pieces are those the save counted. Otherwise (a copy saved before details
  // were kept, details of other bytes) the lines have their CIP and quantity only, and Pieces is
  // empty.
  bool Detailed = false;
  std::vector<TOrderLine> Lines;
  std::vector<std::string> Pieces;
};

// The copy ACopyName of ADir with its details. A line of a copy without details is split at its
// first space, as the driver reads it: the CIP, then the quantity.
TSavedOrder ReadSavedOrder(const QDir& ADir, const QString& ACopyName);
