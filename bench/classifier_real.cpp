// IsAReal against a raw PCRE2 JIT match of the same pattern on the same texts.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <string>
#include <vector>

#include "lstring_manager_unit.h"

namespace {

// Two loops cycle through the same twelve texts, one through SM and one through a directly
// compiled pattern, so the difference is the cost around the match. Seven texts match and five do
// not: "012" fails because a leading zero must be followed by a separator, and "1e3" because
// exponents have no place in the pattern.
const char* const kPattern = R"(^\-?0[\.\,][0-9]+$|^0$|^\-?[1-9][0-9]*([\.\,][0-9]+)?$)";

const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = {"0",     "0.5",   "-0,5",          "12",
                                                 "12,50", "-3.25", "1e3",           "abc",
                                                 "012",   "1 000", "3400930000017", "FA12345"};
  return texts;
}

void BM_IsAReal(benchmark::State& state) {
  const auto& texts = Texts();
  size_t i = 0;
  int64_t n = 0;
  for (auto _ : state) n += SM->IsAReal(texts[i++ % texts.size()]);
  benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_IsAReal);

void BM_RawPcre2Jit(benchmark::State& state) {
  int err = 0;
  PCRE2_SIZE off = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED,
                    PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_DOTALL, &err,
                    &off, nullptr);
  // Must precede the loop: pcre2_jit_match runs only JIT-compiled code and does not fall back to
  // the interpreter.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  // Sized from the pattern once and reused by every match, so the loop allocates nothing.
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
  const auto& texts = Texts();
  size_t i = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const std::string& t = texts[i++ % texts.size()];
    // A match returns zero or more and a failure a negative code, so n counts matches.
    n += pcre2_jit_match(code, reinterpret_cast<PCRE2_SPTR>(t.data()), t.size(), 0, 0, md,
                         nullptr) >= 0;
  }
  benchmark::DoNotOptimize(n);
  pcre2_match_data_free(md);
  pcre2_code_free(code);
}
BENCHMARK(BM_RawPcre2Jit);

}  // namespace

BENCHMARK_MAIN();
