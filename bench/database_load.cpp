// Loading a 100,000-record, 3-field table from its file, indexes included.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ldatabase_unit.h"
#include "ltrace_unit.h"

namespace {

// Writes a semicolon-separated file once, then times building a TMyDatabase from it, destruction
// included. Multiplying by 7919, coprime with 100000, makes every designation number distinct and
// out of order: row 1 is "3400930000007;PRODUIT 7919 B;1,1".
std::string TableFile() {
  const auto path = std::filesystem::temp_directory_path() / "orvado-bench-load.db";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "Cip;Designation;Prix\r\n";
  for (int i = 0; i < 100000; ++i) {
    out << (3400930000000LL + i * 7LL) << ";PRODUIT " << (i * 7919) % 100000 << " "
        << static_cast<char>('A' + i % 26) << ";" << (i % 997) << "," << (i % 100) << "\r\n";
  }
  return path.string();
}

void BM_DatabaseLoad(benchmark::State& state) {
  SetStdoutMirror(false);
  const std::string file = TableFile();
  for (auto _ : state) {
    // Constructed inside the loop so that each iteration loads the file afresh; nothing carries
    // over from the previous one.
    TMyDatabase db(file);
    benchmark::DoNotOptimize(db.DataCountWithDeleted());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_DatabaseLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
