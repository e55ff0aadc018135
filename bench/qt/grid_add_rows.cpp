// Adding received lines to the grid the way the main window does (four writes by column name
// into the last row, then one more row), with 1,000 and 10,000 lines: the cost per added row
// should not grow with the number of rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

#include "Orvado_checks.h"

#include "lmystringgrid_unit.h"
#include "ltrace_unit.h"
#include "qt_bench_main.h"
#include "window_grid.h"

namespace {

struct TWindowGrid {
  explicit TWindowGrid(bool AChecks = false) {
    Grid = MakeWindowGrid(&Window);
    Window.show();
    Wrapper = std::make_unique<TMyStringGrid>(Grid, nullptr);
    Wrapper->SetTitles("Piece;CIP;Designation;Qté");
    Wrapper->SetGridRowHeight(24);
    if (AChecks) Checks = std::make_unique<TOrderChecks>(Wrapper.get());
  }
  ~TWindowGrid() { Checks.reset(); }
  QWidget Window;
  TStringGrid* Grid;
  std::unique_ptr<TMyStringGrid> Wrapper;
  std::unique_ptr<TOrderChecks> Checks;
};

// A working directory with reference tables of a realistic size, for the order checks.
struct TTablesDir {
  TTablesDir() : FOld(QDir::currentPath()) {
    QDir(FDir.path()).mkpath("Data");
    QDir::setCurrent(FDir.path());
    for (const char* name : {"Data/Psychotropes.db", "Data/Stupefiants.db"}) {
      QFile f(name);
      if (!f.open(QIODevice::WriteOnly)) continue;
      f.write("Cip\r\n");
      for (int i = 0; i < 2000; ++i)
        f.write(("34009" + std::to_string(31000000 + i * 13) + "\r\n").c_str());
    }
  }
  ~TTablesDir() { QDir::setCurrent(FOld); }
  QTemporaryDir FDir;
  QString FOld;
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
// state.range(1): 0 as the window without its order checks; 1 with them (ControleLignes=1),
// the rows of each reply of 10 lines added as the window does, between BeginRows and EndRows;
// 2 with them, every row on its own.
void BM_AddRows(benchmark::State& state) {
  const int64_t n = state.range(0);
  const int64_t mode = state.range(1);
  TTablesDir tables;
  for (auto _ : state) {
    state.PauseTiming();
    auto g = std::make_unique<TWindowGrid>(mode != 0);
    state.ResumeTiming();
    if (mode == 1) {
      for (int64_t i = 0; i < n; i += 10) {
        const TOrderChecksRows rows(g->Checks.get());
        AddLines(*g->Wrapper, i, std::min<int64_t>(10, n - i));
      }
    } else {
      AddLines(*g->Wrapper, 0, n);
    }
    g->Wrapper->AutoSize();
    state.PauseTiming();
    g.reset();
    state.ResumeTiming();
  }
  state.counters["per_row"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddRows)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({1000, 2})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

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
