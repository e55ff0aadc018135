#include "Orvado_journal.h"

#include <QTimer>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Orvado_records.h"
#include "lfilewrite_unit.h"
#include "ltextfile_unit.h"

// The file is a text of records, one a line, fields separated by TAB, each line ended by CR LF:
//   ORVADO-SAISIE 1 <TAB> yyyy-MM-ddTHH:mm:ss     first line: a snapshot starts
//   R <TAB> key <TAB> texts...                     a row's texts (a new key goes at the end)
//   X <TAB> key                                    a row deleted
//   O <TAB> key <TAB> key ...                      the rows' order, whole
//   P <TAB> piece                                  a piece the load added
// A snapshot is a header, its P records, and one R record per row; later changes append
// records, and a snapshot replaces the lot once they outweigh it (fields as Orvado_records.h
// writes them).

namespace {

constexpr const char* CONST_HEADER = "ORVADO-SAISIE 1";
constexpr const char* CONST_TIME_FORMAT = "yyyy-MM-ddTHH:mm:ss";

void AppendKey(std::string& AOut, uint64_t AKey) {
  char digits[20];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), AKey);
  AOut.append(digits, ec == std::errc() ? end : digits);
}

bool ParseKey(const std::string& AText, uint64_t& AKey) {
  const auto [ptr, ec] = std::from_chars(AText.data(), AText.data() + AText.size(), AKey);
  return ec == std::errc() && ptr == AText.data() + AText.size() && AKey != 0;
}

void AppendRow(std::string& AOut, uint64_t AKey, const std::vector<std::string>& ATexts) {
  AOut += "R\t";
  AppendKey(AOut, AKey);
  for (const std::string& t : ATexts) {
    AOut += '\t';
    AppendRecordField(AOut, t);
  }
  AOut += CONST_RECORD_LINE_END;
}

}  // namespace

int32_t TJournalContent::RowsWithText() const {
  return static_cast<int32_t>(std::count_if(Rows.begin(), Rows.end(), [](const auto& ARow) {
    return std::any_of(ARow.begin(), ARow.end(), [](const std::string& T) { return !T.empty(); });
  }));
}

TOrderJournal::TOrderJournal(TJournalGrid AGrid, std::string AFileName, QObject* AParent)
    : QObject(AParent),
      FGrid(std::move(AGrid)),
      FFileName(std::move(AFileName)),
      FTimer(new QTimer(this)) {
  FTimer->setSingleShot(true);
  connect(FTimer, &QTimer::timeout, this, [this] { Write(); });
  FThread = std::thread([this] { Run(); });
}

TOrderJournal::~TOrderJournal() {
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    FStop = true;
  }
  FWake.notify_all();
  FThread.join();
}

void TOrderJournal::RowChanged(int32_t ARow) {
  if (ARow < FGrid.FirstRow() || ARow >= FGrid.RowCount()) return;
  // Noted as it comes, sorted out when the records are made: a load writes each of its cells.
  FChangedKeys.push_back(FGrid.Key(ARow));
  Schedule();
}

void TOrderJournal::RowsChanged() {
  FOrderDirty = true;
  Schedule();
}

void TOrderJournal::Schedule() {
  // The first change of a burst sets the time: a record is never more than the delay late.
  if (!FHeld && !FTimer->isActive()) FTimer->start(DelayMs);
}

void TOrderJournal::End() {
  FTimer->stop();
  FChangedKeys.clear();
  FOrderDirty = false;
  FOrder.clear();
  FPieces.clear();
  // Also the journal of an earlier session, once its work is taken back and saved.
  Post({TJob::jkRemove, {}});
  FStarted = false;
}

void TOrderJournal::Hold(bool AOn) {
  FHeld = AOn;
  if (!FHeld && (FOrderDirty || !FChangedKeys.empty())) Schedule();
}

void TOrderJournal::Flush() {
  if (FTimer->isActive() && !FHeld) {
    FTimer->stop();
    Write();
  }
  std::unique_lock<std::mutex> lock(FMutex);
  FIdle.wait(lock, [this] { return FJobs.empty() && !FBusy; });
}

std::string TOrderJournal::Snapshot(const std::vector<uint64_t>& AOrder) {
  std::string bytes = std::string(CONST_HEADER) + "\t" +
                      FStartedAt.toString(CONST_TIME_FORMAT).toStdString() + CONST_RECORD_LINE_END;
  for (const std::string& p : FPieces) AppendPieceRecord(bytes, p);
  const int32_t first = FGrid.FirstRow();
  for (size_t i = 0; i < AOrder.size(); ++i) {
    AppendRow(bytes, AOrder[i], FGrid.Texts(first + static_cast<int32_t>(i)));
  }
  return bytes;
}

void TOrderJournal::Write() {
  if (FHeld) return;
  // The rows whose texts are to be written.
  std::unordered_set<uint64_t> dirty(FChangedKeys.begin(), FChangedKeys.end());
  FChangedKeys.clear();
  const int32_t first = FGrid.FirstRow();
  const int32_t count = FGrid.RowCount();
  std::vector<uint64_t> order;
  order.reserve(static_cast<size_t>(std::max(count - first, 0)));
  for (int32_t r = first; r < count; ++r) order.push_back(FGrid.Key(r));
  const std::set<std::string> pieces = FGrid.Pieces();

  // Once the records since the last snapshot outweigh it, or a write failed, a new snapshot
  // replaces the file. So it does when a piece left the load (an order of the history took the
  // grid's place, or that was undone): P records only ever add one.
  const bool piecesLeft =
      !std::includes(pieces.begin(), pieces.end(), FPieces.begin(), FPieces.end());
  if (!FStarted || FFailed || piecesLeft || FBytes > 2 * FSnapshotBytes + 65536) {
    if (!FStarted) FStartedAt = QDateTime::currentDateTime();
    FStarted = true;
    FFailed = false;
    FPieces = pieces;
    std::string bytes = Snapshot(order);
    FSnapshotBytes = FBytes = bytes.size();
    FOrder = std::move(order);
    FOrderDirty = false;
    Post({TJob::jkReplace, std::move(bytes)});
    return;
  }

  std::string bytes;
  for (const std::string& p : pieces) {
    if (FPieces.insert(p).second) AppendPieceRecord(bytes, p);
  }
  std::unordered_map<uint64_t, int32_t> rowOf;
  if (FOrderDirty || !dirty.empty()) {
    rowOf.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) rowOf[order[i]] = first + static_cast<int32_t>(i);
  }
  if (FOrderDirty && order != FOrder) {
    // The rows kept, in their old order, then the new ones at the end: deletions and rows added
    // at the end need no order record. Anything else (a sort, a row brought back) does.
    std::unordered_map<uint64_t, size_t> known;
    known.reserve(FOrder.size());
    for (size_t i = 0; i < FOrder.size(); ++i) known[FOrder[i]] = i;
    std::vector<uint64_t> kept;
    size_t firstNew = order.size();
    for (size_t i = 0; i < order.size(); ++i) {
      if (known.contains(order[i])) {
        if (firstNew != order.size()) break;
        kept.push_back(order[i]);
      } else if (firstNew == order.size()) {
        firstNew = i;
      }
    }
    bool appendOnly =
        std::ssize(kept) ==
        std::count_if(order.begin(), order.end(), [&](uint64_t K) { return known.contains(K); });
    for (size_t i = 1; appendOnly && i < kept.size(); ++i) {
      appendOnly = known[kept[i - 1]] < known[kept[i]];
    }
    const std::unordered_set<uint64_t> now(order.begin(), order.end());
    for (const uint64_t k : FOrder) {
      if (!now.contains(k)) {
        bytes += "X\t";
        AppendKey(bytes, k);
        bytes += CONST_RECORD_LINE_END;
        dirty.erase(k);
      }
    }
    for (const uint64_t k : order) {
      if (!known.contains(k)) dirty.insert(k);
    }
    if (!appendOnly) {
      // Rows not known yet are created by their R records first, so that the order names them.
      for (const uint64_t k : order) {
        if (!known.contains(k)) {
          AppendRow(bytes, k, FGrid.Texts(rowOf[k]));
          dirty.erase(k);
        }
      }
      bytes += "O";
      for (const uint64_t k : order) {
        bytes += '\t';
        AppendKey(bytes, k);
      }
      bytes += CONST_RECORD_LINE_END;
    }
    FOrder = order;
  }
  FOrderDirty = false;
  // New rows in their order, then the others that changed.
  for (const uint64_t k : order) {
    if (dirty.erase(k) != 0) AppendRow(bytes, k, FGrid.Texts(rowOf[k]));
  }
  if (bytes.empty()) return;
  FBytes += bytes.size();
  Post({TJob::jkAppend, std::move(bytes)});
}

void TOrderJournal::Post(TJob AJob) {
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    FJobs.push_back(std::move(AJob));
  }
  FWake.notify_one();
}

void TOrderJournal::Run() {
  std::unique_lock<std::mutex> lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FStop || !FJobs.empty(); });
    if (FJobs.empty()) return;  // stopping, and nothing left to write
    TJob job = std::move(FJobs.front());
    FJobs.pop_front();
    FBusy = true;
    lock.unlock();
    std::string reason;
    bool ok = true;
    switch (job.Kind) {
      case TJob::jkReplace:
        ok = ReplaceFileBytes(FFileName, job.Bytes, true, reason);
        break;
      case TJob::jkAppend:
        ok = AppendFileBytes(FFileName, job.Bytes, reason, true);
        break;
      case TJob::jkRemove: {
        std::error_code ec;
        std::filesystem::remove(FFileName, ec);
        break;
      }
    }
    // Told once when writes start failing; a write that succeeds again ends the failure.
    if (!ok) {
      const bool first = !std::exchange(FWriterFailing, true);
      QMetaObject::invokeMethod(
          this, [this, reason, first] { Failed(reason, first); }, Qt::QueuedConnection);
    } else {
      FWriterFailing = false;
    }
    lock.lock();
    FBusy = false;
    if (FJobs.empty()) FIdle.notify_all();
  }
}

void TOrderJournal::Failed(const std::string& AReason, bool AFirst) {
  // The next write starts again from a snapshot of the whole grid.
  FFailed = true;
  // Tried again a while later, not at once: a full disk stays full for some time.
  if (FStarted && !FTimer->isActive()) FTimer->start(CONST_JOURNAL_RETRY_MS);
  if (AFirst) emit WriteFailed(AReason);
}

TJournalContent TOrderJournal::Read(const std::string& AFileName) {
  TJournalContent content;
  std::error_code ec;
  if (!std::filesystem::exists(AFileName, ec)) return content;
  content.Found = true;
  const std::string bytes = ReadFileBytes(AFileName);
  std::unordered_map<uint64_t, std::vector<std::string>> texts;
  std::vector<uint64_t> order;
  std::set<std::string> pieces;
  size_t at = 0;
  bool header = false;
  std::vector<std::string> f;
  while (at < bytes.size()) {
    // A line without its end was being written when the program stopped.
    if (!NextRecord(bytes, at, f)) {
      content.Whole = false;
      break;
    }
    uint64_t key = 0;
    bool ok = true;
    if (!header) {
      ok = f.size() == 2 && f[0] == CONST_HEADER;
      if (ok)
        content.Started = QDateTime::fromString(QString::fromStdString(f[1]), CONST_TIME_FORMAT);
      header = ok;
    } else if (f[0] == "R" && f.size() >= 2 && ParseKey(f[1], key)) {
      std::vector<std::string> row(f.size() - 2);
      for (size_t i = 2; ok && i < f.size(); ++i) ok = ReadRecordField(f[i], row[i - 2]);
      if (ok) {
        if (texts.find(key) == texts.end()) order.push_back(key);
        texts[key] = std::move(row);
      }
    } else if (f[0] == "X" && f.size() == 2 && ParseKey(f[1], key)) {
      texts.erase(key);
      std::erase(order, key);
    } else if (f[0] == "O") {
      std::vector<uint64_t> next;
      for (size_t i = 1; ok && i < f.size(); ++i) {
        ok = ParseKey(f[i], key) && texts.find(key) != texts.end();
        next.push_back(key);
      }
      if (ok) order = std::move(next);
    } else if (f[0] == "P" && f.size() == 2) {
      std::string piece;
      ok = ReadRecordField(f[1], piece);
      if (ok) pieces.insert(piece);
    } else {
      ok = false;
    }
    if (!ok) {
      content.Whole = false;
      break;
    }
  }
  for (const uint64_t k : order) content.Rows.push_back(texts[k]);
  content.Pieces.assign(pieces.begin(), pieces.end());
  return content;
}

bool TOrderJournal::SetAside(const std::string& AFileName, const QDateTime& AStarted,
                             std::string& AAside, std::string& AReason) {
  namespace fs = std::filesystem;
  const fs::path from(AFileName);
  const QDateTime when = AStarted.isValid() ? AStarted : QDateTime::currentDateTime();
  const std::string stem =
      from.stem().string() + "-" + when.toString("yyyyMMdd-HHmmss").toStdString();
  std::error_code ec;
  for (int n = 1; n < 1000; ++n) {
    fs::path to = from.parent_path() / (stem + (n > 1 ? "-" + std::to_string(n) : "") + ".journal");
    if (fs::exists(to, ec)) continue;
    fs::rename(from, to, ec);
    if (ec) {
      AReason = ec.message();
      return false;
    }
    AAside = to.generic_string();
    return true;
  }
  AReason = "trop de journaux mis de cote";
  return false;
}
