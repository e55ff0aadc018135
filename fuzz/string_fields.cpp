// Field and substring primitives on fuzzed texts and positions.
// Input: 3 position bytes, a separator byte, then two texts separated by the first 0 byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "lstring_manager_unit.h"
#include "ltrace_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  static const bool quiet = (SetStdoutMirror(false), true);
  (void)quiet;
  if (ASize < 4) return 0;
  // Small signed positions around the texts, and the extreme ones.
  auto pos = [](uint8_t b) -> int32_t {
    if (b == 0xff) return INT32_MAX;
    if (b == 0xfe) return INT32_MIN;
    return static_cast<int32_t>(static_cast<int8_t>(b));
  };
  const int32_t p1 = pos(AData[0]);
  const int32_t p2 = pos(AData[1]);
  const int32_t nth = pos(AData[2]);
  const char sep = static_cast<char>(AData[3]);
  const std::string rest(reinterpret_cast<const char*>(AData + 4), ASize - 4);
  const size_t z = rest.find('\0');
  const std::string a = rest.substr(0, z);
  const std::string b = z == std::string::npos ? "" : rest.substr(z + 1);

  SM->FieldCount(a, sep);
  SM->GetField(a, p1, sep);
  // ExtractFields gives one separator per position asked for, even outside the fields: keep
  // the span small.
  if (static_cast<int64_t>(p2) - p1 < 4096) SM->ExtractFields(a, p1, p2, sep);
  if (static_cast<int64_t>(SM->FieldCount(a, ';')) - p1 < 4096) SM->ExtractFields(a, p1);
  SM->MyStrPos(b, a);
  SM->MyStrPosN(b, a, nth);
  SM->MyStrCopy(a, p1, p2);
  SM->MyStrCopy(a, p1);
  SM->MyReplace(a, b, "xy");
  SM->MyReplace(a, b, "");
  SM->BeginsBy(a, b);
  SM->EndsBy(a, b);
  SM->MonTrim(a, sep);
  SM->SlashNToCR(a);
  SM->FilterOutCharacters(a, b);
  SM->InvertString(a);
  return 0;
}
