// Sorting 10,000 grid rows by a numeric column (TrierColonne, as a click on a title does)
// against std::sort of the same texts with the same type-aware comparison.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <random>

#include "lmystringgrid_unit.h"
#include "ltrace_unit.h"
#include "qt_bench_main.h"
#include "window_grid.h"

namespace {

// Two benchmarks sort the same generated quantities, one through the grid wrapper with whole rows
// filled in, the other as a bare vector of strings. Each pass starts again from the unsorted
// order, so no pass is timed on data that is already sorted.
constexpr int32_t CONST_ROWS = 10000;

std::vector<std::string> Quantities() {
  // The fixed seed gives both benchmarks the same sequence. With 10,000 draws from 0 to 4999,
  // duplicates are certain.
  std::mt19937 rng(11);
  std::vector<std::string> out;
  out.reserve(CONST_ROWS);
  for (int32_t i = 0; i < CONST_ROWS; ++i) out.push_back(std::to_string(rng() % 5000));
  return out;
}

void BM_TrierColonne(benchmark::State& state) {
  const std::vector<std::string> qty = Quantities();
  QWidget window;
  TStringGrid* grid = MakeWindowGrid(&window);
  window.show();
  TMyStringGrid w(grid, nullptr);
  w.SetTitles("Piece;CIP;Designation;Qté");
  // One extra row for the titles in row 0; data rows run from 1 to CONST_ROWS, so row r takes
  // qty[r - 1].
  w.SetRowCount(CONST_ROWS + 1);
  for (int32_t r = 1; r <= CONST_ROWS; ++r) {
    w.SetCell(1, r, "FA" + std::to_string(10000 + r / 7));
    w.SetCell(2, r, "34009" + std::to_string(30000000 + r));
    w.SetCell(3, r, "DOLIPRANE " + std::to_string(r % 997));
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Undoes the previous pass's ordering of the quantity column, with the clock paused.
    for (int32_t r = 1; r <= CONST_ROWS; ++r) grid->SetCells(4, r, qty[r - 1]);
    state.ResumeTiming();
    w.TrierColonne(4);
  }
}
BENCHMARK(BM_TrierColonne)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StdSortSameTexts(benchmark::State& state) {
  const std::vector<std::string> qty = Quantities();
  for (auto _ : state) {
    // The copy is timed along with the sort.
    std::vector<std::string> v = qty;
    std::sort(v.begin(), v.end(), [](const std::string& A, const std::string& B) {
      // Strictly below zero, because std::sort needs equal texts to compare false both ways.
      return SM->CompareStringsWithTypeDetection(A, B) < 0;
    });
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_StdSortSameTexts)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

ORVADO_QT_BENCHMARK_MAIN()
