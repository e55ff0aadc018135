/*
 * Runs the yes/no text classifiers of SM over a table of texts to accept and to refuse, then
 * covers invalid UTF-8 and the conversion of text to a 32-bit integer. Pointers to member
 * functions let one loop serve all the classifiers, so a new case is only a new row or string. The
 * classifiers just return a bool, while MyStrToInt also writes a warning, which its test reads
 * back from the trace.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lstring_manager_unit.h"
#include "trace_capture.h"

namespace {

using TClassifier = bool (TStringManager::*)(const std::string&);

// The name is kept beside the pointer because a member pointer cannot be printed usefully in a
// failure message.
struct TClassCase {
  const char* name;
  TClassifier fn;
  std::vector<std::string> yes;
  std::vector<std::string> no;
};

// Classes may overlap, and the rows record it: FA012345 is both an FA number and a scission
// number. For quotes the leading zero matters only with the longer form: DE01234 is a plain quote
// number, DE012345 is not.
TEST(Classifiers, PatternTable) {
  // One digit more than the longest integer accepted, which has 20 characters with the sign
  // included: 20 nines pass, as do a minus and 19 nines, but a minus and 20 nines do not.
  const std::string digits21(21, '1');
  // IsADate checks the shape and not the calendar: 31/02/2020 and even 39/19/2999 pass, while the
  // year 3000 is refused. A final newline makes a date, a real or an integer fail, whereas IsACIP7
  // ignores white space around the code.
  const std::vector<TClassCase> cases = {
      {"IsADate",
       &TStringManager::IsADate,
       {"01/02/2020", "31/02/2020", "39/19/2999"},
       {"1/2/2020", "", "01/02/3000", "01/02/2020\n", "01/02/20201"}},
      {"IsAReal",
       &TStringManager::IsAReal,
       {"0", "0.5", "-0,5", "12", "12,50", "-3.25"},
       {"-0", "00", "012", "1.", ".5", "1e3", "1 000", "", "1.5\n", "1,5,5"}},
      {"IsAInteger",
       &TStringManager::IsAInteger,
       {"0", "-12", "1234567890", std::string(20, '9'), "-" + std::string(19, '9')},
       {"-0", "007", "+5", "", digits21, "-" + std::string(20, '9'), "12\n"}},
      {"IsAIntegerSerie", &TStringManager::IsAIntegerSerie, {"007", "0"}, {"", "-1", "1a"}},
      {"IsAnEmailAddress",
       &TStringManager::IsAnEmailAddress,
       {"jean.dupont@ab.fr", "a@bc.de"},
       {"Jean@ab.fr", "a@b.fr", "a@bc.f", "a@bc.abcde", ""}},
      {"IsATelephoneNumber",
       &TStringManager::IsATelephoneNumber,
       {"+12 345 678", "01.23.45", "123456"},
       {"12345", "01-23-45-67", "++123456", ""}},
      {"IsAFactureNumber",
       &TStringManager::IsAFactureNumber,
       {"FA12345"},
       {"FA01234", "fa12345", "FA123456"}},
      {"IsAFactureFANumber",
       &TStringManager::IsAFactureFANumber,
       {"FA012345"},
       {"FA002345", "FA12345"}},
      {"IsAFactureScissionNumber",
       &TStringManager::IsAFactureScissionNumber,
       {"FA123456", "FA0123456", "FA012345"},
       {"FA12345", "FA00123456"}},
      {"IsAAvoirNumber", &TStringManager::IsAAvoirNumber, {"AV123", "AV1234"}, {"AV12345", "AV12"}},
      {"IsADevisNumber",
       &TStringManager::IsADevisNumber,
       {"DE1234", "DE12345", "DE01234"},
       {"DE123", "DE012345"}},
      {"IsADevisDENumber",
       &TStringManager::IsADevisDENumber,
       {"DE012345"},
       {"DE01234", "DE112345"}},
      {"IsABoolean",
       &TStringManager::IsABoolean,
       {"true", "false"},
       {"True", "TRUE", "1", "truefalse"}},
      {"IsACorrectSocieteName",
       &TStringManager::IsACorrectSocieteName,
       {"ABC ", "1234", "L'ABC-D."},
       {"ABC", "Abcd", "ABC\xc3\x89"}},
      {"IsACorrectContactName",
       &TStringManager::IsACorrectContactName,
       {"ABCD1", "L'AB"},
       {"1ABC", "ABC"}},
      {"IsACorrectIdCEE",
       &TStringManager::IsACorrectIdCEE,
       {"FR12345678901"},
       {"FR1234567890", "fr12345678901"}},
      {"IsACIP7",
       &TStringManager::IsACIP7,
       {"1234562", " 1234562 ", "\t1234562\r\n"},
       {"1234563", "123456", "12345620"}},
      {"IsACIP13", &TStringManager::IsACIP13, {"3400930000017"}, {"3400930000018", "340093000001"}},
      {"IsACIP", &TStringManager::IsACIP, {"1234562", "3400930000017"}, {"", "12345678"}},
      {"IsASpecialite", &TStringManager::IsASpecialite, {"3", "3abc"}, {"1234", ""}},
      {"IsAEcheance",
       &TStringManager::IsAEcheance,
       {"comptant", "30jours"},
       {"Comptant", "30 jours", ""}},
  };
  for (const TClassCase& c : cases) {
    // The parentheses around SM->*c.fn are required, because a call binds more tightly than the
    // member-pointer operator.
    for (const std::string& s : c.yes) EXPECT_TRUE((SM->*c.fn)(s)) << c.name << " '" << s << "'";
    for (const std::string& s : c.no) EXPECT_FALSE((SM->*c.fn)(s)) << c.name << " '" << s << "'";
  }
}

TEST(Classifiers, InvalidUtf8NeverCrashesAndAccentIsOneCharacter) {
  // "É" is two bytes but one character: a 4-character company name.
  EXPECT_FALSE(SM->IsACorrectSocieteName("AB\xc3\x89 "));
  EXPECT_FALSE(SM->IsAReal("1\xff"));
  // The byte c3 announces a two-byte character, but "(" cannot be its second byte, so the text is
  // not valid UTF-8.
  EXPECT_FALSE(SM->IsADate("\xc3(01/02/2020"));
  // Two bytes match a single dot, so patterns count characters and not bytes.
  EXPECT_TRUE(SM->RegexMatch("^.$", "\xc3\xa9"));
  EXPECT_FALSE(SM->RegexMatch("^.$", "ab"));
  // Invalid bytes around it do not hide a match. The literal is split because "\xffAB" would be
  // read as one longer hexadecimal escape, A and B being hex digits.
  EXPECT_TRUE(SM->RegexMatch("B",
                             "\xff"
                             "AB\xfe"));
}

TEST(Conversions, MyStrToIntWarnsOnNonIntegers) {
  TTraceCapture trace;
  EXPECT_EQ(SM->MyStrToInt("-42"), -42);
  EXPECT_EQ(SM->MyStrToInt("2147483647"), 2147483647);
  // Both ends of the 32-bit range convert silently; 2147483648, one past the upper end, is among
  // the refused texts below.
  EXPECT_EQ(SM->MyStrToInt("-2147483648"), INT32_MIN);
  EXPECT_TRUE(trace.Take().empty());
  for (const char* bad : {"042", "", "2147483648", "1.5", " 1"}) {
    // A refused text gives 0, the same value as a valid "0", so only the warning tells them apart.
    EXPECT_EQ(SM->MyStrToInt(bad), 0) << bad;
    EXPECT_EQ(trace.Take(), (std::vector<std::string>{
                                "---Warning---", std::string("TStringManager.MyStrToInt : ") + bad +
                                                     " is not an integer"}))
        << bad;
  }
}

}  // namespace
