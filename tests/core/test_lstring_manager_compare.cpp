/*
 * Pins down the order given by CompareStringsWithTypeDetection, which compares two texts by value
 * when both are of the same recognised kind and by bytes otherwise. Mixing the two rules makes the
 * order intransitive, so lists are sorted with SafeSort, whose test closes the file. The sign is
 * what most cases check; a few check the exact value returned, and CompareStrWithBeginsBy is
 * covered as the variant that treats a prefix as equal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lstring_manager_unit.h"
#include "restore_on_exit.h"
#include "trace_capture.h"

namespace {

// Reduces a result to -1, 0 or 1, because the byte comparison can return any difference, such as
// -2 for "abc" and "abe".
int Sign(int32_t v) {
  return (v > 0) - (v < 0);
}

TEST(TypeAwareOrder, Table) {
  TTraceCapture trace;
  // The loop below changes the global separator; this puts it back even if the test leaves early.
  TRestoreOnExit<char> separator(DecimalSeparator);
  struct C {
    const char *a, *b;
    int sign;
  };
  // The same results are expected under both separators, so the order must not depend on the
  // platform setting.
  for (char sep : {',', '.'}) {
    DecimalSeparator = sep;
    // Three rows form a cycle: "2" is before "10" as numbers, "10" before "1a" by bytes, and "1a"
    // before "2" by bytes. Values past 64 bits keep their sign, but two 20-digit integers
    // differing by one compare as equal. Leading zeros do not count in document numbers, so
    // DE01234 equals DE1234.
    for (const C& c : {C{"9", "10", -1},
                       C{"9a", "10a", 1},
                       C{"10", "9.5", 1},
                       C{"-2", "-1", -1},
                       C{"31/01/2020", "01/02/2020", -1},
                       C{"FA12346", "FA12345", 1},
                       C{"AV999", "AV1000", -1},
                       C{"FA012345", "FA099999", -1},
                       C{"DE01234", "DE1234", 0},
                       C{"", "a", -1},
                       C{"abc", "abd", -1},
                       C{"ABC", "abc", -1},
                       C{"2", "10", -1},
                       C{"10", "1a", -1},
                       C{"1a", "2", -1},
                       C{"1,5", "1.5", 0},
                       C{"0.50", "0.5", 0},
                       C{"x", "x", 0},
                       C{"12345678901234567890", "-12345678901234567890", 1},
                       C{"99999999999999999999", "99999999999999999998", 0},
                       C{"9223372036854775807", "-9223372036854775808", 1},
                       C{"FA0123456", "FA123456", 0},
                       C{"\xc3\xa9", "z", 1},
                       C{"ab", "abc", -1},
                       C{"01/01/2020", "1", -1}}) {
      EXPECT_EQ(Sign(SM->CompareStringsWithTypeDetection(c.a, c.b)), c.sign) << c.a << " " << c.b;
      // Swapping the arguments must reverse the sign, and a tie must stay a tie.
      EXPECT_EQ(Sign(SM->CompareStringsWithTypeDetection(c.b, c.a)), -c.sign) << c.b << " " << c.a;
    }
  }
  EXPECT_TRUE(trace.Take().empty());
  // Byte branch: the difference of the first differing bytes.
  EXPECT_EQ(SM->CompareStringsWithTypeDetection("abc", "abe"), -2);
  // Bytes count as unsigned: 255 - 97 gives 158. With signed characters the result would be
  // negative and accented text would sort before ASCII.
  EXPECT_EQ(SM->CompareStringsWithTypeDetection("\xff", "a"), 0xff - 'a');
  // Typed branches give exactly -1, 0 or 1.
  EXPECT_EQ(SM->CompareStringsWithTypeDetection("100", "1"), 1);
}

TEST(TypeAwareOrder, ImpossibleDateReportsAndCountsAsZero) {
  TTraceCapture trace;
  // The text has the shape of a date, so the date branch is taken, but day 00 cannot be converted.
  // It counts as day 0, which is earlier than 01/01/1900.
  EXPECT_EQ(SM->CompareStringsWithTypeDetection("00/05/2020", "01/01/1900"), -1);
  EXPECT_EQ(trace.Take(), (std::vector<std::string>{"", "----------ERROR----------",
                                                    "erreur encodage date :  00/05/2020"}));
}

// A tie needs one text to begin with the other, in either direction, and neither to be empty. "1"
// and "12" tie although both are integers, so the prefix rule wins over the numeric one; "9" and
// "10" share no prefix and compare as numbers.
TEST(TypeAwareOrder, BeginsByVariant) {
  EXPECT_EQ(SM->CompareStrWithBeginsBy("PARA", "PARACETAMOL"), 0);
  EXPECT_EQ(SM->CompareStrWithBeginsBy("PARACETAMOL", "PARA"), 0);
  EXPECT_LT(SM->CompareStrWithBeginsBy("", "PARA"), 0);
  EXPECT_GT(SM->CompareStrWithBeginsBy("PARA", ""), 0);
  EXPECT_EQ(SM->CompareStrWithBeginsBy("1", "12"), 0);
  EXPECT_EQ(SM->CompareStrWithBeginsBy("9", "10"), -1);
}

// std::sort has undefined behaviour with an order that is not transitive. Since no single correct
// order exists, the test only asks that no element is lost or duplicated.
TEST(TypeAwareOrder, SafeSortKeepsEveryElementUnderTheIntransitiveOrder) {
  std::mt19937 gen(1);
  const std::vector<std::string> kinds = {"2",     "10",         "1a",         "-3",      "0,5",
                                          "1.5",   "01/02/2020", "31/01/2020", "FA12345", "DE1234",
                                          "AV999", "x",          "",           "Z",       "9a"};
  for (int round = 0; round < 50; ++round) {
    std::vector<std::string> v;
    v.reserve(200);
    // Adding "1" to about half the texts changes the kind of some: "01/02/2020" becomes
    // "01/02/20201", no longer a date, and "" becomes an integer.
    for (int i = 0; i < 200; ++i) v.push_back(kinds[gen() % kinds.size()] + (gen() % 2 ? "" : "1"));
    std::vector<std::string> sorted = v;
    SafeSort(sorted.begin(), sorted.end(), [](const std::string& A, const std::string& B) {
      return SM->CompareStringsWithTypeDetection(A, B) < 0;
    });
    // Both the input and a copy of the result are put in plain string order, so they are equal
    // exactly when they hold the same elements.
    std::sort(v.begin(), v.end());
    std::vector<std::string> check = sorted;
    std::sort(check.begin(), check.end());
    ASSERT_EQ(check, v);
  }
}

}  // namespace
