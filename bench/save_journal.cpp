// What a save and the journal of unsaved work cost at 5,000 rows, beside what the disk itself
// asks for the same bytes: a save replaces the order file and adds a history copy and its details
// (pieces and designations), all synced with their renames; the baseline writes the same three
// files' bytes and syncs them, nothing more.
// A change of the journal (one cell typed, its record on the disk) is measured beside the save.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Orvado_historique.h"
#include "Orvado_journal.h"
#include "Orvado_session.h"
#include "ltrace_unit.h"
#include "trace_capture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 5000;

std::vector<TOrderLine> Order() {
  std::vector<TOrderLine> lines;
  lines.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    lines.push_back({std::to_string(3400930000000 + i), "12", "FA" + std::to_string(10000 + i / 20),
                     "DESIGNATION DU PRODUIT " + std::to_string(i)});
  }
  return lines;
}

std::set<std::string> Pieces(const std::vector<TOrderLine>& ALines) {
  std::set<std::string> pieces;
  for (const TOrderLine& l : ALines) pieces.insert(l.Piece);
  return pieces;
}

std::string Details(const std::vector<TOrderLine>& ALines) {
  return HistoryDetailBytes(ALines, Pieces(ALines));
}

std::string Bytes(const std::vector<TOrderLine>& ALines) {
  std::string bytes;
  for (const TOrderLine& l : ALines) bytes += l.Cip + " " + l.Qte + "\r\n";
  return bytes;
}

// A working folder with an order file and a history of 1,000 copies with their details, as
// after months of saves.
struct TFolder {
  TTempWorkDir Dir;
  TTraceCapture Trace;
  TFolder() {
    fs::create_directories("Data/Commande");
    fs::create_directories("Data/Historique");
    const std::string copy = Bytes(Order());
    const std::string details = Details(Order());
    for (int i = 0; i < CONST_HISTORY_LIMIT; ++i) {
      const std::string stem =
          "Commandes-2026" + std::to_string(1001 + i % 300) + "-" + std::to_string(100000 + i);
      WriteFileBytes(fs::path("Data/Historique") / (stem + ".txt"), copy);
      WriteFileBytes(fs::path("Data/Historique") / (stem + ".lignes"), details);
    }
  }
};

void WriteAndSync(const char* AName, const std::string& ABytes) {
  const int fd = ::open(AName, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (::write(fd, ABytes.data(), ABytes.size()) != static_cast<ssize_t>(ABytes.size()))
    std::abort();
  ::fsync(fd);
  ::close(fd);
}

// What a durable replace asks at least: a new file written and synced, renamed over the old one,
// its folder synced.
void ReplaceDurably(const char* AName, const char* ATemp, const std::string& ABytes) {
  WriteAndSync(ATemp, ABytes);
  if (::rename(ATemp, AName) != 0) std::abort();
  const int dir = ::open(fs::path(AName).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(dir);
  ::close(dir);
}

void BM_SaveWithHistory(benchmark::State& state) {
  TFolder folder;
  TOrderSession session;
  const std::vector<TOrderLine> lines = Order();
  for (auto _ : state) {
    if (!session.SaveOrder(lines, -1, Pieces(lines))) state.SkipWithError("save failed");
  }
  state.SetLabel(std::to_string(fs::file_size("Data/Commande/Commandes.txt")) + " bytes");
}
BENCHMARK(BM_SaveWithHistory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Baseline: the same bytes, three files, write and fsync each.
void BM_ThreeWritesAndFsync(benchmark::State& state) {
  TFolder folder;
  const std::string bytes = Bytes(Order());
  const std::string details = Details(Order());
  for (auto _ : state) {
    WriteAndSync("Data/Commande/Commandes.txt", bytes);
    WriteAndSync("Data/Historique/copie.txt", bytes);
    WriteAndSync("Data/Historique/copie.lignes", details);
  }
}
BENCHMARK(BM_ThreeWritesAndFsync)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Second baseline: the same three files replaced durably by hand, the least an order that
// survives a power cut costs (each new file is a new inode, each rename a folder to sync).
void BM_ThreeDurableReplaces(benchmark::State& state) {
  TFolder folder;
  const std::string bytes = Bytes(Order());
  const std::string details = Details(Order());
  for (auto _ : state) {
    ReplaceDurably("Data/Commande/Commandes.txt", "Data/Commande/tmp", bytes);
    ReplaceDurably("Data/Historique/copie.txt", "Data/Historique/tmp", bytes);
    ReplaceDurably("Data/Historique/copie.lignes", "Data/Historique/tmp", details);
  }
}
BENCHMARK(BM_ThreeDurableReplaces)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One cell typed in a grid of 5,000 rows, until its record is on the disk.
void BM_JournalOneChange(benchmark::State& state) {
  TFolder folder;
  std::vector<std::vector<std::string>> rows(kRows + 1);
  for (int i = 1; i <= kRows; ++i) {
    rows[static_cast<size_t>(i)] = {"FA10001", std::to_string(3400930000000 + i),
                                    "DESIGNATION DU PRODUIT " + std::to_string(i), "12"};
  }
  TJournalGrid grid;
  grid.FirstRow = [] { return 1; };
  grid.RowCount = [] { return kRows + 1; };
  grid.Key = [](int32_t ARow) { return static_cast<uint64_t>(ARow); };
  grid.Texts = [&](int32_t ARow) { return rows[static_cast<size_t>(ARow)]; };
  grid.Pieces = [] { return std::set<std::string>{"FA10001"}; };
  TOrderJournal journal(grid);
  journal.RowsChanged();
  journal.Flush();
  int n = 0;
  for (auto _ : state) {
    const int32_t row = 1 + n++ % kRows;
    rows[static_cast<size_t>(row)][3] = std::to_string(n % 100);
    journal.RowChanged(row);
    journal.Flush();
  }
  state.SetLabel(std::to_string(fs::file_size(CONST_JOURNAL_FILENAME)) + " bytes on disk");
}
BENCHMARK(BM_JournalOneChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  SetStdoutMirror(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
