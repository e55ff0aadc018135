// The type-aware order on fuzzed texts: pairwise comparison and a sort of every line. The
// order is not transitive across kinds of text, so this is where an unsafe sort would read
// out of the range.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lstring_manager_unit.h"
#include "ltextfile_unit.h"
#include "ltrace_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  static const bool quiet = (SetStdoutMirror(false), true);
  (void)quiet;
  const std::string bytes(reinterpret_cast<const char*>(AData), ASize);
  std::vector<std::string> lines = SplitTextLines(bytes);
  if (lines.size() >= 2) {
    SM->CompareStringsWithTypeDetection(lines[0], lines[1]);
    SM->CompareStrWithBeginsBy(lines[0], lines[1]);
  }
  // Many copies make long runs of mixed kinds, the case that breaks an unguarded sort.
  std::vector<std::string> many;
  for (int k = 0; k < 8; ++k) many.insert(many.end(), lines.begin(), lines.end());
  SafeSort(many.begin(), many.end(), [](const std::string& A, const std::string& B) {
    return SM->CompareStringsWithTypeDetection(A, B) < 0;
  });
  return 0;
}
