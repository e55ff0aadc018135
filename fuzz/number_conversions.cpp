// Text to number and date conversions on fuzzed texts.
// Input: a byte choosing the separator and the decimals, then the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lstring_manager_unit.h"
#include "ltrace_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  static const bool quiet = (SetStdoutMirror(false), true);
  (void)quiet;
  if (ASize < 1) return 0;
  const uint8_t control = AData[0];
  const std::string text(reinterpret_cast<const char*>(AData + 1), ASize - 1);
  DecimalSeparator = (control & 1) ? ',' : '.';
  const char sep = (control & 2) ? ',' : ((control & 4) ? '.' : ';');
  const int32_t decimals = static_cast<int32_t>(control >> 3) - 4;
  SM->MyStrToFloat(text);
  SM->MyStrToInt(text);
  SM->FormatRealString(text, sep, decimals);
  SM->MyStrToDate(text, "jj/mm/aaaa");
  SM->MyStrToDate(text, text);
  for (int32_t t = 0; t < CONST_TYPES_SIMPLES_COUNT; ++t) {
    // The reference types read ./Data/; the database target covers those lookups.
    if (t == tsCountryName || t == tsCountryNameOrEmpty || t == tsNotCountryNameNotEmpty ||
        t == tsNotCountryName || t == tsPaysWithFCFA || t == tsCIPNotPsy || t == tsNotCIPOrPsy ||
        t == tsPsychotrope || t == tsStupefiant || t == tsStupefiantOrEmpty ||
        t == tsNotCIPNotEmptyOrPsy)
      continue;
    SM->CheckType(text, static_cast<TTypesSimples>(t));
  }
  return 0;
}
