// CheckType(v, tsPsychotrope) on a 100,000-record reference table, against a plain hash-set
// lookup of the same values. Both run side by side in one program.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "lstring_manager_unit.h"
#include "ltrace_unit.h"

namespace {

// Both benchmarks draw on one fixture, built on first use before any timed loop: it writes 100,000
// codes to a reference file and keeps them in a hash set, then each loop cycles through the same
// 1,000 probes. A code is twelve digits plus a check digit: the digits weighted 2 to 13, summed,
// modulo 11, with 10 folded to 0. Serial 0 sums to 6 + 12 + 54 = 72, remainder 6, giving
// 3400900000006.
std::string Cip13(int64_t ASerial) {
  std::string d = std::to_string(340090000000 + ASerial);
  int32_t sum = 0;
  for (size_t i = 0; i < 12; ++i) sum += (d[i] - '0') * static_cast<int32_t>(i + 2);
  return d + static_cast<char>('0' + (sum % 11) % 10);
}

struct TFixture {
  std::vector<std::string> codes;
  std::vector<std::string> probes;  // half present, half absent
  std::unordered_set<std::string> set;
  TFixture() {
    SetStdoutMirror(false);
    const auto dir = std::filesystem::temp_directory_path() / "orvado-bench-checktype";
    std::filesystem::create_directories(dir / "Data");
    std::filesystem::current_path(dir);
    std::ofstream out("Data/Psychotropes.db", std::ios::binary | std::ios::trunc);
    out << "Cip\r\n";
    for (int i = 0; i < 100000; ++i) {
      codes.push_back(Cip13(int64_t{i} * 2));
      out << codes.back() << "\r\n";
    }
    // Flushes the buffered rows to disk before CheckType below needs the table.
    out.close();
    // Stored serials are all even. Odd i picks a stored code (at most index 999 * 97 = 96903);
    // even i builds the odd serial i * 194 + 1, which is absent.
    for (int i = 0; i < 1000; ++i)
      probes.push_back(i % 2 ? codes[static_cast<size_t>(i) * 97] : Cip13(int64_t{i} * 194 + 1));
    set.insert(codes.begin(), codes.end());
    SM->ReleaseReferenceTables();
    SM->CheckType(codes[0], tsPsychotrope);  // loads the table once, outside the timing
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

void BM_CheckTypePsychotrope(benchmark::State& state) {
  TFixture& f = Fixture();
  size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    found += SM->CheckType(f.probes[i++ % f.probes.size()], tsPsychotrope);
  }
  benchmark::DoNotOptimize(found);
  // Probes alternate absent, present, so N correct lookups find N / 2 rounded down, and twice that
  // is never below N - 1.
  if (found * 2 < static_cast<int64_t>(state.iterations()) - 2) state.SkipWithError("lookups fail");
}
BENCHMARK(BM_CheckTypePsychotrope);

void BM_UnorderedSetLookup(benchmark::State& state) {
  TFixture& f = Fixture();
  size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    found += static_cast<int64_t>(f.set.count(f.probes[i++ % f.probes.size()]));
  }
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_UnorderedSetLookup);

}  // namespace

BENCHMARK_MAIN();
