// INI reading from arbitrary bytes: line splitting, classification, sections and lookups.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lini_manager_unit.h"
#include "lstring_manager_unit.h"
#include "ltextfile_unit.h"
#include "ltrace_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  static const bool quiet = (SetStdoutMirror(false), true);
  (void)quiet;
  const std::string bytes(reinterpret_cast<const char*>(AData), ASize);
  // No file of this name: the reader starts empty and is then fed the lines.
  TIniManager ini("");
  const std::vector<std::string> lines = SplitTextLines(bytes);
  ini.AnalyseStrings(&lines);
  for (const std::string& line : lines) {
    SM->IniLineGetType(line);
    const std::string section = SM->IniLineGetSection(line);
    const std::string key = SM->MonTrim(SM->IniLineGetKey(line), ' ');
    ini.Get(section, key);
    ini.Get(SM->MonTrim(section, ' '), key);
  }
  return 0;
}
