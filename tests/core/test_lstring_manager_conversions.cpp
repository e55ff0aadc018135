/*
 * Covers the conversions of SM from text to reals and dates, the formatting of reals, RegexMatch
 * and the likeness measure Distance. A failed conversion returns 0 and reports it, so the tests
 * read the value first and then take the trace to see the exact lines. Taking the trace also
 * empties it, which lets one test check several failures in turn. Distance is compared with a
 * slow, direct model on random texts, then tried on sizes that would be too slow for that model.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lstring_manager_unit.h"
#include "restore_on_exit.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

// Restores the platform separator after each test.
class Conv : public ::testing::Test {
 protected:
  TRestoreOnExit<char> FSeparator{DecimalSeparator};
  TTraceCapture trace;
};

// Every separator is replaced, not just the first, and the text need not be a number.
TEST_F(Conv, SeparatorTransforms) {
  EXPECT_EQ(SM->TransformePointEnVirgule("1.234.5"), "1,234,5");
  EXPECT_EQ(SM->TransformeVirguleEnPoint("1,234,5"), "1.234.5");
  EXPECT_EQ(SM->TransformePointEnVirgule(""), "");
}

TEST_F(Conv, MyStrToFloatFollowsThePlatformSeparator) {
  for (char sep : {',', '.'}) {
    DecimalSeparator = sep;
    EXPECT_DOUBLE_EQ(SM->MyStrToFloat("3.5"), 3.5);
    EXPECT_DOUBLE_EQ(SM->MyStrToFloat("3,5"), 3.5);
    EXPECT_DOUBLE_EQ(SM->MyStrToFloat("-0,25"), -0.25);
    EXPECT_DOUBLE_EQ(SM->MyStrToFloat("12"), 12);
    EXPECT_TRUE(trace.Take().empty());
  }
  DecimalSeparator = ',';
  EXPECT_EQ(SM->MyStrToFloat(""), 0);
  EXPECT_EQ(SM->MyStrToFloat("1e5"), 0);
  // The message for this text shows "1,5,5": the points are changed to the platform separator
  // before the check, and the changed text is reported.
  EXPECT_EQ(SM->MyStrToFloat("1.5.5"), 0);
  EXPECT_EQ(
      trace.Take(),
      (Lines{"", "----------ERROR----------", "TStringManager.MyStrToFloat :  is not a real", "",
             "----------ERROR----------", "TStringManager.MyStrToFloat : 1e5 is not a real", "",
             "----------ERROR----------", "TStringManager.MyStrToFloat : 1,5,5 is not a real"}));
  // Each error also opens a dialog, so three failures leave three.
  EXPECT_EQ(trace.FDialogs.size(), 3u);
  // Any other separator leaves the text as it is; both forms still convert.
  DecimalSeparator = '#';
  EXPECT_DOUBLE_EQ(SM->MyStrToFloat("2,5"), 2.5);
  EXPECT_DOUBLE_EQ(SM->MyStrToFloat("2.5"), 2.5);
  // Far beyond the range of a double: no exception, the limit of its sign.
  EXPECT_EQ(SM->MyStrToFloat("1" + std::string(400, '0')), HUGE_VAL);
  // The opposite extreme: a positive value too small for a double comes back as 0.
  EXPECT_EQ(SM->MyStrToFloat("0." + std::string(400, '0') + "1"), 0);
}

TEST_F(Conv, FormatRealString) {
  struct C {
    char platform;
    const char* text;
    char sep;
    int32_t dec;
    const char* out;
  };
  // Exact halves go to the even digit: 0.125 gives 0,12, 0,375 gives 0,38 and 2,5 gives 2.
  // Trailing zeros are not added, so 12,3 with two decimals stays 12,3. Text that is not a real,
  // an unknown separator such as ';' or 400 decimals returns the text unchanged, while -1 decimals
  // rounds to tens and turns 1,123 into 0.
  for (const C& c :
       {C{',', "12,3", ',', 2, "12,3"}, C{',', "0.125", ',', 2, "0,12"},
        C{',', "0,375", ',', 2, "0,38"}, C{',', "abc", '.', 2, "abc"}, C{',', "2,5", ',', 0, "2"},
        C{',', "3,5", ',', 0, "4"}, C{',', "12", ',', 0, "12"}, C{'.', "1,005", ',', 1, "1"},
        C{',', "1.5", '.', 0, "2"}, C{',', "1,23456", ';', 2, "1,23456"},
        C{',', "-1,255", ',', 2, "-1,25"}, C{',', "1,123", ',', -1, "0"},
        C{',', "1,1234567", ',', 400, "1,1234567"}, C{',', "12,3", '.', 2, "12.3"}}) {
    DecimalSeparator = c.platform;
    EXPECT_EQ(SM->FormatRealString(c.text, c.sep, c.dec), c.out)
        << c.text << " " << c.sep << " " << c.dec;
  }
  EXPECT_TRUE(trace.Take().empty());
}

// Day 0 is 30/12/1899 and earlier dates are negative. 1900 is not a leap year: from 2 for
// 01/01/1900, adding 31 and 28 days gives 61 for 01/03/1900.
TEST_F(Conv, MyStrToDate) {
  EXPECT_EQ(SM->MyStrToDate("31/12/2020", "jj/mm/aaaa"), 44196);
  EXPECT_EQ(SM->MyStrToDate("30/12/1899", "jj/mm/aaaa"), 0);
  EXPECT_EQ(SM->MyStrToDate("01/01/1900", "jj/mm/aaaa"), 2);
  EXPECT_EQ(SM->MyStrToDate("01/03/1900", "jj/mm/aaaa"), 61);
  EXPECT_EQ(SM->MyStrToDate("29/02/2000", "jj/mm/aaaa"), 36585);
  EXPECT_EQ(SM->MyStrToDate("01/01/0001", "jj/mm/aaaa"), -693593);
  EXPECT_EQ(SM->MyStrToDate("2020-12-31", "aaaa-mm-jj"), 44196);
  EXPECT_TRUE(trace.Take().empty());
  // Unlike IsADate, the conversion checks the calendar, so 31/02/2020 fails. The 0 returned is
  // also the value of 30/12/1899, which leaves the error message as the only sign of failure.
  for (const char* bad : {"32/01/2020", "1/1/2020", "00/01/2020", "01/13/2020", "01/01/0000",
                          "31/02/2020", "29/02/1900", ""}) {
    EXPECT_EQ(SM->MyStrToDate(bad, "jj/mm/aaaa"), 0) << bad;
    // The date is a second value: one space before it, none when it is empty.
    const std::string line = std::string("erreur encodage date : ") + (*bad ? " " : "") + bad;
    EXPECT_EQ(trace.Take(), (Lines{"", "----------ERROR----------", line})) << bad;
  }
  // A token missing from the format reads the first bytes of the date.
  EXPECT_EQ(SM->MyStrToDate("2020", "xx"), SM->MyStrToDate("02/02/0202", "jj/mm/aaaa"));
  EXPECT_TRUE(trace.Take().empty());
  // The day reads as 01, but the missing month reads "0", which is no month, so one error of three
  // lines follows.
  EXPECT_EQ(SM->MyStrToDate("0102", "jj"), 0);
  EXPECT_EQ(trace.Take().size(), 3u);
}

TEST_F(Conv, RegexMatch) {
  EXPECT_FALSE(SM->RegexMatch("^A", ""));
  EXPECT_TRUE(SM->RegexMatch("B", "ABC"));
  EXPECT_FALSE(SM->RegexMatch("^b", "B"));
  // The dot also matches a newline, and in the next case "$" matches only at the very end, not
  // before a final newline.
  EXPECT_TRUE(SM->RegexMatch("^a.b$", "a\nb"));
  EXPECT_FALSE(SM->RegexMatch("^a$", "a\n"));
  EXPECT_TRUE(trace.Take().empty());
  EXPECT_FALSE(SM->RegexMatch("(", "("));
  EXPECT_EQ(trace.Take(),
            (Lines{"---Warning---",
                   "TStringManager.RegexMatch : bad regular expression : ( : missing closing "
                   "parenthesis at offset 1"}));
  // An invalid pattern gives a warning of two lines, header and message, like the unclosed
  // parenthesis above.
  EXPECT_FALSE(SM->RegexMatch("\xff", "\xff"));
  EXPECT_EQ(trace.Take().size(), 2u);
}

// The likeness exactly as specified: every pair compared in every round.
double NaiveDistance(const std::string& A, const std::string& B) {
  // A pairing of equal bytes: their positions in A and B, counted from 1, and the number of
  // conflicts counted so far.
  struct L {
    int32_t a, b;
    int64_t n;
  };
  std::vector<L> links;
  for (size_t i = 0; i < A.size(); ++i)
    for (size_t j = 0; j < B.size(); ++j)
      if (A[i] == B[j]) links.push_back({int32_t(i + 1), int32_t(j + 1), 0});
  int finals = 0;
  while (!links.empty()) {
    // Two pairings conflict when they cross or share a position, so both cannot be kept in order.
    // Each also conflicts with itself. The counts are not reset, so they add up from round to
    // round.
    for (L& l : links)
      for (const L& k : links)
        if ((l.a <= k.a && l.b >= k.b) || (l.a >= k.a && l.b <= k.b)) ++l.n;
    size_t best = 0;
    // The strict comparison keeps the first pairing on a tie, in order of position in A and then
    // in B.
    for (size_t k = 1; k < links.size(); ++k)
      if (links[k].n < links[best].n) best = k;
    const L bl = links[best];
    ++finals;
    std::vector<L> rest;
    // The chosen pairing conflicts with itself and is removed too, so the list shrinks in each
    // round and the loop ends.
    for (const L& l : links)
      if (!((l.a <= bl.a && l.b >= bl.b) || (l.a >= bl.a && l.b <= bl.b))) rest.push_back(l);
    links = rest;
  }
  // Two empty texts count as identical; without this line the division would be 0 by 0.
  if (A.empty() && B.empty()) return 100;
  // For "ab" and "ba" the two pairings cross, so one is kept: 1 * 200 / 4 gives 50.
  return finals * 200.0 / static_cast<double>(A.size() + B.size());
}

TEST_F(Conv, DistanceExamplesAndModel) {
  struct C {
    const char *a, *b;
    double d;
  };
  for (const C& c : {C{"abc", "abc", 100}, C{"abc", "xyz", 0}, C{"ab", "ba", 50},
                     C{"aab", "ab", 80}, C{"abcd", "acbd", 75}, C{"", "", 100}, C{"a", "", 0}})
    EXPECT_DOUBLE_EQ(SM->Distance(c.a, c.b), c.d) << c.a << " " << c.b;
  std::mt19937 gen(9);
  for (int n = 0; n < 2000; ++n) {
    std::string a, b;
    // Lengths run from 0 to 8, so empty texts occur, and an alphabet of three letters gives many
    // repeated bytes and ties.
    const int la = static_cast<int>(gen() % 9), lb = static_cast<int>(gen() % 9);
    for (int i = 0; i < la; ++i) a += "abc"[gen() % 3];
    for (int i = 0; i < lb; ++i) b += "abc"[gen() % 3];
    ASSERT_DOUBLE_EQ(SM->Distance(a, b), NaiveDistance(a, b)) << a << " / " << b;
  }
}

TEST_F(Conv, DistanceOnLongerTexts) {
  // Every byte equal: one pairing per pair of positions and one round per final pairing.
  const std::string a(250, 'x');
  EXPECT_DOUBLE_EQ(SM->Distance(a, a), 100);
  // 125 pairings are kept out of 375 bytes in total, about 66.7.
  EXPECT_DOUBLE_EQ(SM->Distance(a, std::string(125, 'x')), 125 * 200.0 / 375);
  EXPECT_TRUE(trace.Take().empty());
  // Past 2^27 pairings the memory is refused up front: an error and 0, not an exception.
  const std::string huge(12000, 'x');
  // 12000 * 12000 is 144,000,000 pairings, above the limit of 134,217,728.
  EXPECT_EQ(SM->Distance(huge, huge), 0);
  EXPECT_EQ(trace.Take(),
            (Lines{"", "----------ERROR----------", "TStringManager.Distance : texts too long"}));
}

}  // namespace
