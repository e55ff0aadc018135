#include "Orvado_historique.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

#include "Orvado_records.h"
#include "ltextfile_unit.h"

// The details file, records as Orvado_records.h writes them:
//   ORVADO-HISTORIQUE 1                               first line
//   P <TAB> piece                                     a piece the save counted as saved
//   L <TAB> piece <TAB> CIP <TAB> designation <TAB> Qté   each line of the order, in its order
// The copy stays what the order was: details whose CIP and quantities do not give the copy's
// bytes exactly (a copy edited by hand, a save cut short by a crash) are not used.

namespace {

constexpr const char* CONST_DETAIL_HEADER = "ORVADO-HISTORIQUE 1";

const QRegularExpression& CopyNamePattern() {
  static const QRegularExpression own(
      QStringLiteral("^Commandes-(\\d{8}-\\d{6})(?:-(\\d+))?\\.txt$"));
  return own;
}

// The lines of a copy, each split at its first space.
std::vector<TOrderLine> CopyLines(const std::string& ABytes) {
  std::vector<TOrderLine> lines;
  size_t at = 0;
  while (at < ABytes.size()) {
    size_t end = ABytes.find(CONST_RECORD_LINE_END, at);
    const size_t next = end == std::string::npos ? ABytes.size() : end + 2;
    if (end == std::string::npos) end = ABytes.size();
    const std::string line = ABytes.substr(at, end - at);
    const size_t space = line.find(' ');
    TOrderLine l;
    l.Cip = line.substr(0, space);
    if (space != std::string::npos) l.Qte = line.substr(space + 1);
    lines.push_back(std::move(l));
    at = next;
  }
  return lines;
}

// The details of ABytes, when they are whole and give ACopy's bytes.
bool ReadDetails(const std::string& ABytes, const std::string& ACopy,
                 std::vector<TOrderLine>& ALines, std::vector<std::string>& APieces) {
  std::vector<TOrderLine> lines;
  std::set<std::string> pieces;
  size_t at = 0;
  bool header = false;
  std::vector<std::string> f;
  while (at < ABytes.size()) {
    if (!NextRecord(ABytes, at, f)) return false;
    if (!header) {
      if (f.size() != 1 || f[0] != CONST_DETAIL_HEADER) return false;
      header = true;
    } else if (f[0] == "P" && f.size() == 2) {
      std::string piece;
      if (!ReadRecordField(f[1], piece)) return false;
      pieces.insert(std::move(piece));
    } else if (f[0] == "L" && f.size() == 5) {
      TOrderLine l;
      if (!ReadRecordField(f[1], l.Piece) || !ReadRecordField(f[2], l.Cip) ||
          !ReadRecordField(f[3], l.Designation) || !ReadRecordField(f[4], l.Qte)) {
        return false;
      }
      lines.push_back(std::move(l));
    } else {
      return false;
    }
  }
  if (!header || OrderFileBytes(lines) != ACopy) return false;
  ALines = std::move(lines);
  APieces.assign(pieces.begin(), pieces.end());
  return true;
}

}  // namespace

std::deque<QString> ListHistory(const QDir& ADir) {
  struct TKept {
    QString Stamp;
    int Suffix;
    QString Name;
  };
  std::vector<TKept> kept;
  for (const QString& f : ADir.entryList(QDir::Files)) {
    const QRegularExpressionMatch m = CopyNamePattern().match(f);
    if (m.hasMatch()) kept.push_back({m.captured(1), m.captured(2).toInt(), f});
  }
  std::sort(kept.begin(), kept.end(), [](const TKept& A, const TKept& B) {
    return A.Stamp != B.Stamp ? A.Stamp < B.Stamp : A.Suffix < B.Suffix;
  });
  std::deque<QString> names;
  for (TKept& k : kept) names.push_back(std::move(k.Name));
  return names;
}

QString HistoryDetailName(const QString& ACopyName) {
  QString name = ACopyName;
  if (name.endsWith(QStringLiteral(".txt"))) name.chop(4);
  return name + QString::fromUtf8(CONST_HISTORY_DETAIL_EXTENSION);
}

QDateTime HistoryCopyTime(const QString& ACopyName) {
  const QRegularExpressionMatch m = CopyNamePattern().match(ACopyName);
  if (!m.hasMatch()) return {};
  return QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
}

std::string HistoryDetailBytes(const std::vector<TOrderLine>& ALines,
                               const std::set<std::string>& APieces) {
  std::string bytes = std::string(CONST_DETAIL_HEADER) + CONST_RECORD_LINE_END;
  for (const std::string& p : APieces) AppendPieceRecord(bytes, p);
  for (const TOrderLine& l : ALines) {
    bytes += "L";
    for (const std::string* text : {&l.Piece, &l.Cip, &l.Designation, &l.Qte}) {
      bytes += '\t';
      AppendRecordField(bytes, *text);
    }
    bytes += CONST_RECORD_LINE_END;
  }
  return bytes;
}

TSavedOrder ReadSavedOrder(const QDir& ADir, const QString& ACopyName) {
  TSavedOrder order;
  order.Name = ACopyName;
  order.When = HistoryCopyTime(ACopyName);
  const QString path = ADir.filePath(ACopyName);
  order.Found = QFileInfo(path).isFile();
  if (!order.Found) return order;
  const std::string copy = ReadFileBytes(path.toStdString());
  const std::string details =
      ReadFileBytes(ADir.filePath(HistoryDetailName(ACopyName)).toStdString());
  order.Detailed = ReadDetails(details, copy, order.Lines, order.Pieces);
  if (!order.Detailed) order.Lines = CopyLines(copy);
  return order;
}
