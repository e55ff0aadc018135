// Cost of tracing into the real trace window, and of the trace file save that every
// Warning triggers, as the trace grows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <filesystem>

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
