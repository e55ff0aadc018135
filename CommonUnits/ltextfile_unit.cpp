/*
 * Loads a file in binary mode, so that the line scan sees CR and LF untranslated, then cuts the
 * bytes in one pass.
 */
#include "ltextfile_unit.h"

#include <fstream>
#include <iterator>

std::string ReadFileBytes(const std::string& AFileName) {
  std::ifstream in(AFileName, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> SplitTextLines(const std::string& ABytes) {
  std::vector<std::string> lines;
  size_t i = ABytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  size_t start = i;
  while (i < ABytes.size()) {
    const char c = ABytes[i];
    if (c == '\n' || c == '\r') {
      lines.emplace_back(ABytes, start, i - start);
      // Without this skip the LF would end a second, empty line: "a\r\n\nb" gives "a", "" and "b".
      if (c == '\r' && i + 1 < ABytes.size() && ABytes[i + 1] == '\n') ++i;
      start = i + 1;
    }
    ++i;
  }
  // After a final break start equals the size, so only unterminated text is added here.
  if (start < ABytes.size()) lines.emplace_back(ABytes, start, std::string::npos);
  return lines;
}

std::vector<std::string> ReadTextFileLines(const std::string& AFileName) {
  return SplitTextLines(ReadFileBytes(AFileName));
}
