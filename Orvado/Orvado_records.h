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
// The record line at AAt of ABytes, its fields unread, and AAt past its end; false for a line
// without its end (a write cut short), AAt left where it was.
bool NextRecord(const std::string& ABytes, size_t& AAt, std::vector<std::string>& AFields);
// A P record: a piece, in the journal and in the history's details alike.
void AppendPieceRecord(std::string& AOut, const std::string& APiece);
