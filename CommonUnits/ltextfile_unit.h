// Reading text files: a file's bytes and the split of those bytes into lines.
#pragma once

#include <string>
#include <vector>

// The whole file, byte for byte; empty when it cannot be read.
std::string ReadFileBytes(const std::string& AFileName);

// The lines of a text file: CR LF, LF or CR end a line, a break after the last line adds no
// line, and a UTF-8 byte-order mark at the start is not part of the first line.
std::vector<std::string> SplitTextLines(const std::string& ABytes);

// SplitTextLines of the file's bytes.
std::vector<std::string> ReadTextFileLines(const std::string& AFileName);
