// Table loading from arbitrary bytes, then every query mode on a fuzzed value.
// Input: first line = the value, the rest = the table file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ldatabase_unit.h"
#include "lstring_manager_unit.h"
#include "ltextfile_unit.h"
#include "ltrace_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  static const bool quiet = (SetStdoutMirror(false), true);
  (void)quiet;
  // Pattern and likeness modes visit every entry: keep the inputs small enough to stay fast.
  if (ASize > 2048) return 0;
  const std::string bytes(reinterpret_cast<const char*>(AData), ASize);
  const size_t nl = bytes.find('\n');
  const std::string value = bytes.substr(0, nl);
  const std::string table = nl == std::string::npos ? "" : bytes.substr(nl + 1);
  TMyDatabase db;
  db.LoadFromStringList(SplitTextLines(table));
  const std::string field = db.DataFieldCount() > 0 ? db.FFieldNames[0] : "Cip";
  for (TQueryMode mode : {qmExact, qmBeginsBy, qmRegExp, qmContains, qmIsContained}) {
    db.Query(field, value, mode);
    db.QueryGetResultCount();
  }
  db.Query(field, BuildLiteralPattern(value), qmRegExp);
  if (value.size() <= 32 && db.DataCountWithDeleted() <= 64) db.Query(field, value, qmSimilarity);
  db.SetData(0, 0, value);
  db.Query(field, value, qmExact);
  db.DBGetString(static_cast<int32_t>(value.size() % 3), static_cast<int32_t>(table.size() % 5));
  return 0;
}
