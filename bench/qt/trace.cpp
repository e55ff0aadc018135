// Cost of tracing into the real trace window, and of the trace file save that every
// Warning triggers, as the trace grows.
#include <benchmark/benchmark.h>

#include <QAbstractListModel>
#include <QApplication>
#include <QListView>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <filesystem>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "ltrace_form.h"
#include "ltrace_unit.h"

namespace {

// A view without change tracking: every save rewrites the whole file, as a plain
// "write all lines" save would.
class TRewriteView : public TTraceView {
 public:
  explicit TRewriteView(TTrace_Form* AForm) : FForm(AForm) {}
  void AppendLine(const std::string& ALine) override { FForm->AppendLine(ALine); }
  std::vector<std::string> AllLines() const override { return FForm->AllLines(); }
  void Repaint() override {}

 private:
  TTrace_Form* FForm;
};

void Fill(int64_t ALines) {
  for (int64_t i = 0; i < ALines; ++i) M->Mess("TCommunicator.OnRe: ligne de trace numero", i);
}

void BM_Mess100k(benchmark::State& state) {
  for (auto _ : state) {
    TTrace_Form form;
    Fill(100000);
    benchmark::DoNotOptimize(form.LineCount());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Mess100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// One Warning (two lines and a save) with state.range(0) lines already in the trace.
void BM_Warning(benchmark::State& state) {
  TTrace_Form form;
  Fill(state.range(0));
  M->Warning("premier enregistrement");
  for (auto _ : state) M->Warning("attention", state.iterations());
}
BENCHMARK(BM_Warning)->Arg(1000)->Arg(100000)->Iterations(200)->Unit(benchmark::kMicrosecond);

// The window full for hours: every Warning adds two lines, so the timed Warnings also pay for
// every block of lines that leaves the window (rotated files, trace file) on their way.
void BM_WarningWindowFull(benchmark::State& state) {
  TTrace_Form form;
  Fill(TTrace_Form::CONST_MAX_LINES);
  M->Warning("premier enregistrement");
  for (auto _ : state) M->Warning("attention", state.iterations());
  if (form.TrimmedLines() < 4 * TTrace_Form::CONST_TRIM_LINES)
    state.SkipWithError("the window did not stay full");
}
// Enough Warnings for six blocks to leave.
BENCHMARK(BM_WarningWindowFull)
    ->Iterations(3 * TTrace_Form::CONST_TRIM_LINES)
    ->Unit(benchmark::kMicrosecond);

void BM_WarningFullRewrite(benchmark::State& state) {
  TTrace_Form form;
  TRewriteView view(&form);
  SetTraceView(&view);
  Fill(state.range(0));
  for (auto _ : state) M->Warning("attention", state.iterations());
  SetTraceView(&form);
}
BENCHMARK(BM_WarningFullRewrite)
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

constexpr int64_t kTraceLines = 100000;
// Lines per timed iteration; the event loop runs after every state.range(0) of them, as it
// does between the program's events.
constexpr int64_t kBurst = 1000;

std::string Line(int64_t AIndex) {
  return "TCommunicator.OnRe::Debut procedure. Message brut recu :  ABCDEFGHIJ;INFOFACTURE;" +
         std::to_string(AIndex);
}

// The baseline: a bare QPlainTextEdit of the trace box's size holding 100,000 lines, taking
// one appendPlainText per line.
void BM_RawAppendPlainText(benchmark::State& state) {
  QWidget window;
  window.resize(1820, 374);
  auto* edit = new QPlainTextEdit(&window);
  edit->setGeometry(8, 56, 1800, 312);
  edit->document()->setUndoRedoEnabled(false);
  QStringList lines;
  for (int64_t i = 0; i < kTraceLines; ++i) lines << QString::fromStdString(Line(i));
  edit->setPlainText(lines.join(u'\n'));
  window.show();
  QCoreApplication::processEvents();
  int64_t n = 0;
  for (auto _ : state) {
    for (int64_t i = 0; i < kBurst; ++i) {
      edit->appendPlainText(QString::fromStdString(Line(n++)));
      if ((i + 1) % state.range(0) == 0) QCoreApplication::processEvents();
    }
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_RawAppendPlainText)
    ->ArgName("lines_per_turn")
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);

// The trace window holding 100,000 lines, taking the same lines through the messenger; each
// burst ends with every line in the box, caret at the end, and painted.
void BM_TraceAppend(benchmark::State& state) {
  TTrace_Form form;
  for (int64_t i = 0; i < kTraceLines; ++i) M->Mess(Line(i));
  form.Flush();
  QCoreApplication::processEvents();
  int64_t n = 0;
  for (auto _ : state) {
    for (int64_t i = 0; i < kBurst; ++i) {
      M->Mess(Line(n++));
      if ((i + 1) % state.range(0) == 0) QCoreApplication::processEvents();
    }
    form.Flush();
    QCoreApplication::processEvents();
  }
  if (form.Trace_Memo->model()->rowCount() != form.LineCount())
    state.SkipWithError("lines missing from the box");
  state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_TraceAppend)
    ->ArgName("lines_per_turn")
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);

// Appending a block's worth of lines after a Warning (so that the trace file follows each block
// that leaves), from state.range(0) lines. A quarter: the window half full on average, nothing
// leaves. Full: the window at its bound, exactly one block leaves, so its cost counts at its
// real share.
void BM_TraceAppendAt(benchmark::State& state) {
  TTrace_Form form;
  for (int64_t i = 0; i < state.range(0); ++i) M->Mess(Line(i));
  M->Warning("enregistrement");
  form.Flush();
  QCoreApplication::processEvents();
  const int64_t trimmed = form.TrimmedLines();
  int64_t n = 0;
  for (auto _ : state) {
    for (int64_t i = 0; i < kBurst; ++i) {
      M->Mess(Line(n++));
      if ((i + 1) % 16 == 0) QCoreApplication::processEvents();
    }
    form.Flush();
    QCoreApplication::processEvents();
  }
  const bool full = state.range(0) >= TTrace_Form::CONST_MAX_LINES;
  if ((form.TrimmedLines() > trimmed) != full) state.SkipWithError("not the intended window");
  state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_TraceAppendAt)
    ->ArgName("lines")
    ->Arg(TTrace_Form::CONST_MAX_LINES / 4)
    ->Arg(TTrace_Form::CONST_MAX_LINES)
    ->Iterations(TTrace_Form::CONST_TRIM_LINES / kBurst)
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- heap per line

#if defined(__GLIBC__)
// Bytes the allocator has handed out and not got back, mapped blocks included.
int64_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// The lines the window holds at its bound, the initial line included.
constexpr int64_t kHeldLines = TTrace_Form::CONST_MAX_LINES;

// The baseline: a bare list view of the trace box's size, uniform line heights, over a ring of
// QString as long as the window's bound.
class TRingModel : public QAbstractListModel {
 public:
  explicit TRingModel(size_t ACapacity) : FRing(ACapacity) {}
  int rowCount(const QModelIndex& AParent) const override {
    return AParent.isValid() ? 0 : static_cast<int>(FCount);
  }
  QVariant data(const QModelIndex& AIndex, int ARole) const override {
    if (ARole != Qt::DisplayRole || !AIndex.isValid()) return {};
    return FRing[(FHead + static_cast<size_t>(AIndex.row())) % FRing.size()];
  }
  // The oldest lines give way when the ring is full.
  void Append(const std::vector<QString>& ALines) {
    const size_t over =
        FCount + ALines.size() > FRing.size() ? FCount + ALines.size() - FRing.size() : 0;
    if (over > 0) {
      const size_t gone = std::min(over, FCount);
      beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
      FHead = (FHead + gone) % FRing.size();
      FCount -= gone;
      endRemoveRows();
    }
    const size_t first = ALines.size() > FRing.size() ? ALines.size() - FRing.size() : 0;
    beginInsertRows({}, static_cast<int>(FCount),
                    static_cast<int>(FCount + ALines.size() - first) - 1);
    for (size_t i = first; i < ALines.size(); ++i)
      FRing[(FHead + FCount++) % FRing.size()] = ALines[i];
    endInsertRows();
  }

 private:
  std::vector<QString> FRing;
  size_t FHead = 0;
  size_t FCount = 0;
};

// Heap taken by the lines the view holds at the window's bound, per line; the empty window's own
// heap is not counted. The lines come a few at a time, each batch shown at the end of the view
// and painted, as a trace fills while the program runs: every line has been on screen once.
constexpr int64_t kShownBatch = 10;

void ReportHeapPerLine(benchmark::State& AState, int64_t ABytes) {
  AState.counters["bytes_per_line"] = benchmark::Counter(static_cast<double>(ABytes) / kHeldLines,
                                                         benchmark::Counter::kAvgIterations);
}

void BM_HeapPerLineListOfQStringRing(benchmark::State& state) {
  int64_t bytes = 0;
  for (auto _ : state) {
    QWidget window;
    window.resize(1820, 374);
    auto* view = new QListView(&window);
    view->setGeometry(8, 56, 1800, 312);
    view->setUniformItemSizes(true);
    TRingModel model(static_cast<size_t>(kHeldLines));
    view->setModel(&model);
    window.show();
    QCoreApplication::processEvents();
    const int64_t before = HeapInUse();
    for (int64_t i = 0; i < kHeldLines; i += kShownBatch) {
      std::vector<QString> lines;
      for (int64_t j = i; j < std::min(i + kShownBatch, kHeldLines); ++j)
        lines.push_back(QString::fromStdString(Line(j)));
      model.Append(lines);
      view->scrollToBottom();
      QCoreApplication::processEvents();
    }
    bytes += HeapInUse() - before;
  }
  ReportHeapPerLine(state, bytes);
}
BENCHMARK(BM_HeapPerLineListOfQStringRing)->Iterations(2)->Unit(benchmark::kMillisecond);

// The trace window at its bound, its lines shown, caret at the end, painted.
void BM_HeapPerLineTraceWindow(benchmark::State& state) {
  int64_t bytes = 0;
  for (auto _ : state) {
    // No earlier trace for the window to take in at its start.
    std::filesystem::remove("trace.txt");
    TTrace_Form form;
    QCoreApplication::processEvents();
    const int64_t before = HeapInUse();
    for (int64_t i = 1; i < kHeldLines; ++i) {
      M->Mess(Line(i));
      if (i % kShownBatch == 0 || i == kHeldLines - 1) {
        form.Flush();
        QCoreApplication::processEvents();
      }
    }
    bytes += HeapInUse() - before;
    if (form.LineCount() != kHeldLines || form.TrimmedLines() != 0)
      state.SkipWithError("not the window at its bound");
  }
  ReportHeapPerLine(state, bytes);
}
BENCHMARK(BM_HeapPerLineTraceWindow)->Iterations(2)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const auto dir = std::filesystem::temp_directory_path() / "orvado-bench-trace";
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  SetStdoutMirror(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(dir);
  return 0;
}
