/*
 * Tests the string helpers reached through SM: splitting a line into fields, joining a range of
 * fields again, and searching, cutting, trimming and replacing substrings. The field functions are
 * checked on thousands of random short lines against simple models, then on fixed edge cases.
 * GetField is first compared with a plain splitter, and the model for ExtractFields is then built
 * on GetField, so a failure in the first test can show up in the later one too.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lstring_manager_unit.h"
#include "trace_capture.h"

namespace {

// Naive reference: split at every separator byte.
std::vector<std::string> NaiveSplit(const std::string& ALine, char ASep) {
  std::vector<std::string> out;
  // Without this return the final push would give an empty line one empty field, while the tests
  // expect none.
  if (ALine.empty()) return out;
  std::string cur;
  for (char c : ALine) {
    if (c == ASep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last field has no separator after it, so it is added here even when empty: "a;" gives "a"
  // and "".
  out.push_back(cur);
  return out;
}

// Up to 11 bytes of letters, both separators (often side by side) and a non-ASCII byte.
std::string RandomFieldLine(std::mt19937& AGen) {
  const std::string alphabet = "ab;;\xe9,";
  std::string line;
  const int len = static_cast<int>(AGen() % 12);
  for (int i = 0; i < len; ++i) line += alphabet[AGen() % alphabet.size()];
  return line;
}

TEST(StringFields, CountAndGetFieldMatchNaiveSplit) {
  // A fixed seed gives mt19937 the same sequence on every run, so a failing line comes back.
  std::mt19937 gen(7);
  for (int n = 0; n < 3000; ++n) {
    const std::string line = RandomFieldLine(gen);
    // Lines can hold both characters, so the one not chosen here must pass through as ordinary
    // text.
    const char sep = (n % 3 == 0) ? ',' : ';';
    const auto parts = NaiveSplit(line, sep);
    ASSERT_EQ(SM->FieldCount(line, sep), static_cast<int32_t>(parts.size())) << line;
    // Runs past both ends, since positions start at 1 and any position outside the line must give
    // an empty string.
    for (int32_t pos = -1; pos <= static_cast<int32_t>(parts.size()) + 2; ++pos) {
      const std::string expected =
          (pos >= 1 && pos <= static_cast<int32_t>(parts.size())) ? parts[pos - 1] : "";
      ASSERT_EQ(SM->GetField(line, pos, sep), expected) << line << " @" << pos;
    }
  }
}

TEST(StringFields, SplitFieldsMatchesNaiveSplit) {
  std::mt19937 gen(5);
  for (int n = 0; n < 3000; ++n) {
    const std::string line = RandomFieldLine(gen);
    const char sep = (n % 3 == 0) ? ',' : ';';
    ASSERT_EQ(SM->SplitFields(line, sep), NaiveSplit(line, sep)) << line;
  }
  // An empty line has no field; one made of separators has only empty ones.
  EXPECT_TRUE(SM->SplitFields("", ';').empty());
  EXPECT_EQ(SM->SplitFields(";;", ';'), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(SM->SplitFields("FA1;;x;", ';'), (std::vector<std::string>{"FA1", "", "x", ""}));
}

TEST(StringFields, ExtractFieldsMatchesFieldByFieldModel) {
  TTraceCapture trace;
  std::mt19937 gen(11);
  const std::string alphabet = "ab;";
  for (int n = 0; n < 3000; ++n) {
    std::string line;
    const int len = static_cast<int>(gen() % 8);
    for (int i = 0; i < len; ++i) line += alphabet[gen() % alphabet.size()];
    const int32_t from = static_cast<int32_t>(gen() % 9) - 2;
    const int32_t to = static_cast<int32_t>(gen() % 9) - 2;
    std::string expected;
    // Positions outside the line add an empty field but still their separator; when from is
    // greater than to, nothing is added.
    for (int32_t i = from; i <= to; ++i) {
      expected += SM->GetField(line, i, ';');
      if (i < to) expected += ';';
    }
    ASSERT_EQ(SM->ExtractFields(line, from, to, ';'), expected)
        << "'" << line << "' " << from << " " << to;
  }
}

TEST(StringFields, EdgeCases) {
  EXPECT_EQ(SM->FieldCount("", ';'), 0);
  EXPECT_EQ(SM->FieldCount(";", ';'), 2);
  EXPECT_EQ(SM->FieldCount(";;", ';'), 3);
  EXPECT_EQ(SM->FieldCount("FA12345", ';'), 1);
  EXPECT_EQ(SM->GetField("a;;c", 2, ';'), "");
  EXPECT_EQ(SM->GetField("a;;c", 3, ';'), "c");
  EXPECT_EQ(SM->GetField("a;b", 0, ';'), "");
  EXPECT_EQ(SM->GetField("a;b", 3, ';'), "");
  EXPECT_EQ(SM->GetField("a;b", INT32_MIN, ';'), "");
  EXPECT_EQ(SM->GetField("a;b", INT32_MAX, ';'), "");
}

TEST(StringFields, ExtractFieldsAndItsWarning) {
  TTraceCapture trace;
  EXPECT_EQ(SM->ExtractFields("p;1;2;3;4;5;6;7", 6, 8, ';'), "5;6;7");
  EXPECT_TRUE(trace.Take().empty());
  EXPECT_EQ(SM->ExtractFields("a;b;c;d;e", 6, 5, ';'), "");
  EXPECT_EQ(trace.Take(), (std::vector<std::string>{"---Warning---",
                                                    "TStringManager.ExtractFields : Bad indexes"}));
  // Fields 3 and 4 do not exist, so "b" is followed by two empty fields, and the warning's two
  // lines are traced.
  EXPECT_EQ(SM->ExtractFields("a;b", 2, 4, ';'), "b;;");
  EXPECT_EQ(trace.Take().size(), 2u);
  EXPECT_EQ(SM->ExtractFields("a;b;c;d", 3), "c;d");
  EXPECT_EQ(SM->ExtractFields("x,y,z", 1, 2, ','), "x,y");
  // An empty line has 0 fields, and the positions 0 and 1 still pass the range test.
  EXPECT_EQ(SM->ExtractFields("", 0, 1, ';'), ";");
  EXPECT_TRUE(trace.Take().empty());
  // Far-apart positions must not loop for ever or overflow.
  EXPECT_EQ(SM->ExtractFields("a", INT32_MAX, INT32_MAX, ';'), "");
  EXPECT_EQ(SM->ExtractFields("a", INT32_MAX - 1, INT32_MAX, ';'), ";");
}

TEST(StringFields, SubstringPrimitives) {
  EXPECT_EQ(SM->MyStrPos(";", ""), 0);
  EXPECT_EQ(SM->MyStrPos("", "abc"), 0);
  EXPECT_EQ(SM->MyStrPos("bc", "abcbc"), 2);
  EXPECT_EQ(SM->MyStrPos("abcd", "abc"), 0);
  // Positions count from 1 and 0 means not found: the separators here are at 3, 8 and 10.
  EXPECT_EQ(SM->MyStrPosN(";", "R1;INFO;x;y", 2), 8);
  // Matches may overlap: "aa" is found in "aaaa" at 1, 2 and 3, so a fourth does not exist.
  EXPECT_EQ(SM->MyStrPosN("aa", "aaaa", 2), 2);
  EXPECT_EQ(SM->MyStrPosN("aa", "aaaa", 3), 3);
  EXPECT_EQ(SM->MyStrPosN("aa", "aaaa", 4), 0);
  EXPECT_EQ(SM->MyStrPosN("a", "aaa", 0), 0);
  EXPECT_EQ(SM->MyStrPosN("a", "aaa", -1), 0);
  EXPECT_EQ(SM->MyStrPosN("", "aaa", 1), 0);

  struct C {
    const char* src;
    int32_t from, to;
    const char* out;
  };
  // Both ends are included and are cut to the string: -3 to 2 gives the characters 1 and 2, not a
  // longer piece.
  for (const C& c : {C{"abcdef", 2, 4, "bcd"}, C{"abc", 0, 2, "ab"}, C{"abc", 3, 10, "c"},
                     C{"abc", 4, 5, ""}, C{"abcdef", 4, 2, ""}, C{"abcdef", -3, 2, "ab"},
                     C{"", 1, 3, ""}, C{"abc", INT32_MIN, INT32_MAX, "abc"}, C{"abc", -5, -1, ""}})
    EXPECT_EQ(SM->MyStrCopy(c.src, c.from, c.to), c.out) << c.src << " " << c.from << " " << c.to;
  EXPECT_EQ(SM->MyStrCopy("abcdef", 5), "ef");
  EXPECT_EQ(SM->MyStrCopy("abcdef", 7), "");

  EXPECT_FALSE(SM->BeginsBy("abc", ""));
  EXPECT_FALSE(SM->BeginsBy("", ""));
  EXPECT_FALSE(SM->BeginsBy("ab", "abc"));
  EXPECT_TRUE(SM->BeginsBy("abc", "ab"));
  EXPECT_TRUE(SM->EndsBy("abc", "bc"));
  EXPECT_FALSE(SM->EndsBy("abc", "ab"));
  EXPECT_FALSE(SM->EndsBy("bc", "abc"));
  EXPECT_FALSE(SM->EndsBy("abc", ""));
  // Reversal goes byte by byte, so the two bytes of a UTF-8 letter are swapped too. The expected
  // literal is split because "b" and "a" would otherwise be read as more hex digits.
  EXPECT_EQ(SM->InvertString("ab\xc3\xa9"),
            "\xa9\xc3"
            "ba");
  EXPECT_EQ(SM->InvertString(""), "");
  EXPECT_EQ(SM->MonTrim("  a b  ", ' '), "a b");
  EXPECT_EQ(SM->MonTrim("   ", ' '), "");
  EXPECT_EQ(SM->MonTrim("\t a \t", ' '), "\t a \t");
  EXPECT_EQ(SM->MonTrim("xxaxx", 'x'), "a");
}

TEST(StringFields, ReplaceAndFilter) {
  struct C {
    const char *src, *what, *with, *out;
  };
  // Replacement goes left to right without overlaps, and inserted text is not searched again:
  // otherwise "ab" to "abab" would never end.
  for (const C& c :
       {C{"aaa", "aa", "b", "ba"}, C{"abc", "", "x", "abc"}, C{"abab", "ab", "abab", "abababab"},
        C{"xay", "a", "", "xy"}, C{"", "a", "b", ""}, C{"a;b;c", ";", "; ", "a; b; c"}})
    EXPECT_EQ(SM->MyReplace(c.src, c.what, c.with), c.out) << c.src;
  // The source holds a backslash and the letter n, which become CR LF; a real newline or a lone
  // final backslash stays as it is.
  EXPECT_EQ(SM->SlashNToCR("l1\\nl2"), "l1\r\nl2");
  EXPECT_EQ(SM->SlashNToCR("a\nb\\"), "a\nb\\");
  // The second argument lists the characters to keep, and case counts: "b" and "c" go although "B"
  // and "C" are listed.
  EXPECT_EQ(SM->FilterOutCharacters("A-b.c", "ABC-"), "A-");
  EXPECT_EQ(SM->FilterOutCharacters("abc", ""), "");
}

}  // namespace
