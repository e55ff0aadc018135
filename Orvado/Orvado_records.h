// Text records of the program's own files (the journal, the history's details): one record a
// line, ended by CR LF, fields separated by TAB. In a field, '%' and the bytes below 0x20 are
// written %XX, so that no text a cell holds can end a field or a line.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* CONST_RECORD_LINE_END = "\r\n";

// AText as a field, appended to AOut.
void AppendRecordField(std::string& AOut, const std::string& AText);
// The text of a field; false when AText is not one (a '%' without two hex digits).
bool ReadRecordField(const std::string& AText, std::string& AOut);
// The fields of a record line, unread.
std::vector<std::string> SplitRecord(const std::string& ALine);
