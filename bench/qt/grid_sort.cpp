// Sorting the rows by "Qté" as a click on its title does (TrierColonne), beside std::stable_sort
// of the same rows by the same order with each key parsed once, in one program, for
// state.range(0) rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>

#include "lmystringgrid_unit.h"
#include "ltrace_unit.h"
#include "qt_bench_main.h"
#include "window_grid.h"

namespace {

// Rows as a load leaves them: Piece, CIP, Designation, Qté.
std::vector<std::vector<std::string>> LoadedRows(int64_t ARows) {
  // The fixed seed gives both benchmarks the same quantities, 1 to 12, on every run. With so few
  // values most rows tie, so the order among equals matters.
  std::mt19937 rng(11);
  std::vector<std::vector<std::string>> rows;
  rows.reserve(static_cast<size_t>(ARows));
  for (int64_t i = 0; i < ARows; ++i) {
    rows.push_back({"FA" + std::to_string(10000 + i / 7), "34009" + std::to_string(30000000 + i),
                    "DOLIPRANE " + std::to_string(i % 997), std::to_string(1 + rng() % 12)});
  }
  return rows;
}

void BM_TrierColonne(benchmark::State& state) {
  const auto rows = LoadedRows(state.range(0));
  SetStdoutMirror(false);
  QWidget window;
  TStringGrid* grid = MakeWindowGrid(&window);
  window.show();
  TMyStringGrid w(grid, nullptr);
  w.SetTitles("Piece;CIP;Designation;Qté");
  {
    // The block closes the update before the keys are read and the timed sorts begin.
    const TMyStringGridUpdate update(&w);
    // One row more than the data: row 0 holds the titles, so grid cell (c, r) takes rows[r - 1][c
    // - 1].
    w.SetRowCount(static_cast<int32_t>(rows.size()) + 1);
    for (int32_t r = 1; r <= static_cast<int32_t>(rows.size()); ++r) {
      for (int32_t c = 1; c <= 4; ++c) w.SetCell(c, r, rows[r - 1][c - 1]);
    }
  }
  // The key at each position before any sort, title row included, so that the order can be put
  // back.
  std::vector<uint64_t> loaded(rows.size() + 1);
  for (int32_t r = 0; r <= static_cast<int32_t>(rows.size()); ++r) loaded[r] = grid->RowKey(r);
  const int32_t qte = w.GetColIndex("Qté");
  for (auto _ : state) {
    w.TrierColonne(qte);
    state.PauseTiming();
    // The rows back in the order of the load.
    std::unordered_map<uint64_t, int32_t> at;
    for (int32_t r = 0; r < grid->RowCount(); ++r) at[grid->RowKey(r)] = r;
    std::vector<int32_t> from(loaded.size());
    // from[r] is where the row loaded at r now stands. If keys a, b, c end up as a, c, b, from is
    // 0, 2, 1.
    for (size_t r = 0; r < loaded.size(); ++r) from[r] = at[loaded[r]];
    // Without this, every sort after the first would start from rows already sorted.
    grid->MoveRows(from);
    state.ResumeTiming();
  }
}

void BM_StableSortSameRows(benchmark::State& state) {
  const auto loaded = LoadedRows(state.range(0));
  struct TEntry {
    TTypedSortKey Key;
    size_t Row;
  };
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh copy each time, untimed, because the last step below moves the texts out of it.
    std::vector<std::vector<std::string>> rows = loaded;
    state.ResumeTiming();
    std::vector<TEntry> entries;
    entries.reserve(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) entries.push_back({TTypedSortKey(rows[r][3]), r});
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry& A, const TEntry& B) {
      // Equal keys compare false both ways, so stable_sort leaves them in load order.
      return CompareTypedSortKeys(A.Key, B.Key) < 0;
    });
    std::vector<std::vector<std::string>> sorted(rows.size());
    // Each row index occurs once in entries, so no row is moved from twice.
    for (size_t i = 0; i < entries.size(); ++i) sorted[i] = std::move(rows[entries[i].Row]);
    benchmark::DoNotOptimize(sorted.data());
  }
}

BENCHMARK(BM_StableSortSameRows)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrierColonne)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

ORVADO_QT_BENCHMARK_MAIN()
