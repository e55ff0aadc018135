// The journal of the order being typed: what the grid holds and is not saved yet, on the disk
// within a second of every change, so that a crash, a kill or a power cut loses nothing of it.
// It is written by a thread of its own: the window never waits for the disk.
#pragma once

#include <QDateTime>
#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class QTimer;

inline constexpr const char* CONST_JOURNAL_FILENAME = "./Data/Saisie.journal";
// How long after a change its record waits for the changes that follow it, at most.
inline constexpr int CONST_JOURNAL_DELAY_MS = 200;
// How long after a failed write the journal tries again, if no change comes before.
inline constexpr int CONST_JOURNAL_RETRY_MS = 2000;

// What a journal gives back: the grid's data rows in their order, each with the texts of the
// data columns, and the pieces the load had added.
struct TJournalContent {
  bool Found = false;  // a journal was there
  bool Whole = true;   // false: cut short (the records after the cut are lost)
  QDateTime Started;   // when its unsaved work began
  std::vector<std::vector<std::string>> Rows;
  std::vector<std::string> Pieces;

  // Rows that hold some text: 0 means there is nothing to take back.
  int32_t RowsWithText() const;
};

// How the journal reads the grid: rows by index, from the first data row to the last.
struct TJournalGrid {
  std::function<int32_t()> FirstRow;
  std::function<int32_t()> RowCount;
  std::function<uint64_t(int32_t ARow)> Key;
  // The row's data texts as the user sees them (an open editor's text included).
  std::function<std::vector<std::string>(int32_t ARow)> Texts;
  // The pieces the current load added.
  std::function<std::set<std::string>()> Pieces;
};

class TOrderJournal : public QObject {
  Q_OBJECT

 public:
  explicit TOrderJournal(TJournalGrid AGrid, std::string AFileName = CONST_JOURNAL_FILENAME,
                         QObject* AParent = nullptr);
  ~TOrderJournal() override;
  TOrderJournal(const TOrderJournal&) = delete;
  TOrderJournal& operator=(const TOrderJournal&) = delete;

  // The texts of row ARow changed.
  void RowChanged(int32_t ARow);
  // Rows were inserted, removed or moved.
  void RowsChanged();
  // The grid's work is saved, or given up: the journal goes, and the next change starts one.
  void End();
  // Writes what changed now, and waits until the disk has it (tests, benchmarks, quitting).
  void Flush();
  // While held, nothing is written: the journal an earlier session left stays as it is until
  // the user has said what becomes of it.
  void Hold(bool AOn);

  // The journal of AFileName as it is on the disk.
  static TJournalContent Read(const std::string& AFileName = CONST_JOURNAL_FILENAME);
  // Moves the journal aside, beside it under a name with the time it started; false, with the
  // system's words in AReason, when it could not be moved. AAside is the new name.
  static bool SetAside(const std::string& AFileName, const QDateTime& AStarted, std::string& AAside,
                       std::string& AReason);

  // Test seam: the delay of CONST_JOURNAL_DELAY_MS.
  int DelayMs = CONST_JOURNAL_DELAY_MS;

 signals:
  // A write failed (reported once until one succeeds again).
  void WriteFailed(const std::string& AReason);

 private:
  struct TJob {
    enum TKind { jkReplace, jkAppend, jkRemove } Kind;
    std::string Bytes;
  };
  void Schedule();
  void Write();
  void Post(TJob AJob);
  void Run();
  void Failed(const std::string& AReason, bool AFirst);
  std::string Snapshot(const std::vector<uint64_t>& AOrder);

  TJournalGrid FGrid;
  std::string FFileName;
  QTimer* FTimer;

  // What the file holds, as the records written so far leave it.
  bool FStarted = false;
  QDateTime FStartedAt;
  std::vector<uint64_t> FOrder;
  std::set<std::string> FPieces;
  uint64_t FBytes = 0;
  uint64_t FSnapshotBytes = 0;
  std::vector<uint64_t> FChangedKeys;  // rows changed since the last records, repeats included
  bool FOrderDirty = false;
  bool FFailed = false;
  bool FHeld = false;

  // The writer thread and its queue.
  std::mutex FMutex;
  std::condition_variable FWake;
  std::condition_variable FIdle;
  std::deque<TJob> FJobs;
  bool FBusy = false;
  bool FStop = false;
  bool FWriterFailing = false;  // the writer thread's own
  std::thread FThread;
};
