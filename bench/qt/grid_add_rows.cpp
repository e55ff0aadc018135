// Adding received lines to the grid the way the main window does (four writes by column name
// into the last row, then one more row), with 1,000 and 10,000 lines: the cost per added row
// should not grow with the number of rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <memory>

#include "lmystringgrid_unit.h"
#include "ltrace_unit.h"
#include "qt_bench_main.h"
#include "window_grid.h"

namespace {

struct TWindowGrid {
  TWindowGrid() {
    Grid = MakeWindowGrid(&Window);
    Window.show();
    Wrapper = std::make_unique<TMyStringGrid>(Grid, nullptr);
    Wrapper->SetTitles("Piece;CIP;Designation;Qté");
    Wrapper->SetGridRowHeight(24);
  }
  QWidget Window;
  TStringGrid* Grid;
  std::unique_ptr<TMyStringGrid> Wrapper;
};

void AddLines(TMyStringGrid& W, int64_t AFrom, int64_t ACount) {
  for (int64_t i = AFrom; i < AFrom + ACount; ++i) {
    const int32_t last = W.GetRowCount() - 1;
    W.SetCellFromColName("Piece", last, "FA" + std::to_string(10000 + i / 7));
    W.SetCellFromColName("CIP", last, "34009" + std::to_string(30000000 + i * 37 % 9999991));
    W.SetCellFromColName(
        "Designation", last,
        "DOLIPRANE " + std::to_string(i % 997) + " MG CPR B/" + std::to_string(i % 30));
    W.SetCellFromColName("Qté", last, std::to_string(1 + i % 12));
    W.SetRowCount(W.GetRowCount() + 1);
  }
}

// state.range(0) lines into an empty grid; the counter is the time per added row.
void BM_AddRows(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto g = std::make_unique<TWindowGrid>();
    state.ResumeTiming();
    AddLines(*g->Wrapper, 0, n);
    g->Wrapper->AutoSize();
    state.PauseTiming();
    g.reset();
    state.ResumeTiming();
  }
  state.counters["per_row"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The last 1,000 rows of a grid already holding state.range(0) rows: the marginal cost.
void BM_Add1000After(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto g = std::make_unique<TWindowGrid>();
    AddLines(*g->Wrapper, 0, state.range(0));
    state.ResumeTiming();
    AddLines(*g->Wrapper, state.range(0), 1000);
    state.PauseTiming();
    g.reset();
    state.ResumeTiming();
  }
  state.counters["per_row"] = benchmark::Counter(
      1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Add1000After)->Arg(0)->Arg(9000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

ORVADO_QT_BENCHMARK_MAIN()
