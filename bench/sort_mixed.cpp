// Sorting 100,000 mixed texts (integers, reals, dates, piece numbers, words) with the type-aware
// order, against std::sort with a plain byte comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lstring_manager_unit.h"
#include "ltrace_unit.h"

namespace {

// The six kinds take turns, so each makes up about a sixth of the texts. The fixed seed gives both
// benchmarks the same texts within one build.
std::vector<std::string> MixedTexts() {
  std::mt19937 gen(42);
  std::vector<std::string> v;
  v.reserve(100000);
  auto num = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  auto two = [&](int x) { return (x < 10 ? "0" : "") + std::to_string(x); };
  for (int i = 0; i < 100000; ++i) {
    switch (i % 6) {
      case 0:
        v.push_back(std::to_string(num(-100000, 100000)));
        break;
      case 1:
        // The decimals are not padded, so both 12,5 and 12,50 can occur: different bytes for the
        // same value.
        v.push_back(std::to_string(num(0, 9999)) + "," + std::to_string(num(0, 99)));
        break;
      case 2:
        v.push_back(two(num(1, 28)) + "/" + two(num(1, 12)) + "/" +
                    std::to_string(num(1990, 2030)));
        break;
      case 3:
        v.push_back("FA" + std::to_string(num(10000, 99999)));
        break;
      case 4:
        // Four or five digits, so pieces of different lengths meet, unlike the FA ones, which have
        // five.
        v.push_back("DE" + std::to_string(num(1000, 99999)));
        break;
      default: {
        std::string w;
        for (int k = num(3, 12); k > 0; --k) w += static_cast<char>('A' + num(0, 25));
        v.push_back(w);
      }
    }
  }
  return v;
}

void BM_SortTypeAware(benchmark::State& state) {
  SetStdoutMirror(false);
  const std::vector<std::string> texts = MixedTexts();
  for (auto _ : state) {
    // Each iteration sorts a fresh copy, made off the clock; sorting the same vector again would
    // time input already in order.
    state.PauseTiming();
    std::vector<std::string> v = texts;
    state.ResumeTiming();
    // The type-aware order is not transitive across kinds of text, which breaks what std::sort
    // requires of its comparison, so SafeSort is used here.
    SafeSort(v.begin(), v.end(), [](const std::string& A, const std::string& B) {
      return SM->CompareStringsWithTypeDetection(A, B) < 0;
    });
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_SortTypeAware)->Unit(benchmark::kMillisecond);

void BM_SortBytes(benchmark::State& state) {
  const std::vector<std::string> texts = MixedTexts();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> v = texts;
    state.ResumeTiming();
    // Byte order is a strict weak order, so std::sort can be used directly.
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_SortBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
