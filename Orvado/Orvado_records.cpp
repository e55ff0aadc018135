/*
 * Turns texts into record lines and back. Since writing escapes control bytes and '%', NextRecord
 * and SplitRecord can search for CR LF and TAB directly; callers then decode each text field with
 * ReadRecordField.
 */
#include "Orvado_records.h"

#include <charconv>

void AppendRecordField(std::string& AOut, const std::string& AText) {
  static const char* const CONST_HEX = "0123456789ABCDEF";
  // The bytes between two that need escaping go in at once: most texts have none.
  const char* run = AText.data();
  const char* const end = run + AText.size();
  for (const char* at = run; at != end; ++at) {
    // Unsigned, or UTF-8 bytes from 0x80 up could be negative, get escaped and index CONST_HEX out
    // of range. A TAB becomes %09, and a%b becomes a%25b.
    const auto u = static_cast<unsigned char>(*at);
    if (u >= 0x20 && *at != '%') continue;
    AOut.append(run, at);
    const char escaped[3] = {'%', CONST_HEX[u >> 4], CONST_HEX[u & 0xF]};
    AOut.append(escaped, 3);
    run = at + 1;
  }
  AOut.append(run, end);
}

bool ReadRecordField(const std::string& AText, std::string& AOut) {
  AOut.clear();
  AOut.reserve(AText.size());
  for (size_t i = 0; i < AText.size(); ++i) {
    if (AText[i] != '%') {
      AOut += AText[i];
      continue;
    }
    unsigned value = 0;
    // Refuses "%4" before the pointers below pass the end of the text. On false, AOut keeps what
    // was decoded so far.
    if (i + 2 >= AText.size()) return false;
    const auto [ptr, ec] = std::from_chars(AText.data() + i + 1, AText.data() + i + 3, value, 16);
    if (ec != std::errc() || ptr != AText.data() + i + 3) return false;
    AOut += static_cast<char>(value);
    i += 2;
  }
  return true;
}

bool NextRecord(const std::string& ABytes, size_t& AAt, std::vector<std::string>& AFields) {
  const size_t end = ABytes.find(CONST_RECORD_LINE_END, AAt);
  if (end == std::string::npos) return false;
  AFields = SplitRecord(ABytes.substr(AAt, end - AAt));
  AAt = end + 2;
  return true;
}

void AppendPieceRecord(std::string& AOut, const std::string& APiece) {
  AOut += "P\t";
  AppendRecordField(AOut, APiece);
  AOut += CONST_RECORD_LINE_END;
}

std::vector<std::string> SplitRecord(const std::string& ALine) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = ALine.find('\t', start);
    // Empty fields are kept, and an empty line gives one empty field, so the result always has a
    // first field.
    fields.emplace_back(ALine, start, tab == std::string::npos ? std::string::npos : tab - start);
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}
