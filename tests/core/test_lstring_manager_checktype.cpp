/*
 * Checks what CheckType answers for each value of TTypesSimples, and how the tables behind the
 * country and medicine types are loaded, kept and searched. The fixture writes four small tables
 * into a temporary working folder; CheckType reads a table on first need and keeps it in a global
 * such as GlobDBPays. Because those globals outlive a test, the tables are released both before
 * and after each one. Messages go to a trace capture, so silence can be asserted as well as exact
 * error lines. The demo test at the end bypasses CheckType's globals and opens the shipped tables
 * itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ldatabase_unit.h"
#include "lstring_manager_unit.h"
#include "restore_on_exit.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

// Reference tables in a fresh working folder; they are dropped again after each test.
class CheckTypeTest : public ::testing::Test {
 protected:
  // Releasing comes first because a table loaded earlier in the same process would otherwise keep
  // answering, and the files written below would not be read.
  void SetUp() override {
    SM->ReleaseReferenceTables();
    // The tsPseudoReal rows depend on this separator: with a comma, "12," is accepted and "12." is
    // refused.
    DecimalSeparator = ',';
    // FRANCE stands twice on purpose: a later test queries the loaded table and expects two
    // results.
    WriteFileBytes("Data/Pays.db", "Nom Pays\r\nFRANCE\r\nSENEGAL\r\nCOTE D'IVOIRE\r\nFRANCE\r\n");
    WriteFileBytes("Data/PaysFCFA.db", "Nom Pays\r\nSENEGAL\r\nCAMEROUN\r\n");
    // Holds one 13-digit and one 7-digit code, so both lengths are looked up. Neither is in
    // Stupefiants.db, which lets the cases tell the two tables apart.
    WriteFileBytes("Data/Psychotropes.db", "Cip\r\n3400930000017\r\n1234562\r\n");
    WriteFileBytes("Data/Stupefiants.db", "Cip\r\n3400930000029\r\n");
  }
  // Runs before the members are destroyed, so the tables are dropped while the folder and the
  // trace capture still exist.
  void TearDown() override { SM->ReleaseReferenceTables(); }
  // The members are built before SetUp runs, so the separator is saved before SetUp changes it.
  // They are destroyed in reverse order, which puts the separator back last.
  TRestoreOnExit<char> FSeparator{DecimalSeparator};
  TTempWorkDir dir;
  TTraceCapture trace;
};

// One row per type, with the texts it must accept and those it must refuse. An empty list means
// there is no such text to try: tsUndefined accepts nothing here and tsDefault refuses nothing.
struct TTypeCase {
  TTypesSimples type;
  Lines yes;
  Lines no;
};

TEST_F(CheckTypeTest, EveryType) {
  // 53 characters is the longest designation accepted; the same text with one more "A" is in the
  // refused list.
  const std::string d53(53, 'A');
  // Rows must follow the order of the enum, since the loop compares each row's type with its
  // index. The "Not" types also accept the empty text unless their name ends in NotEmpty: "" is a
  // tsNotInteger but not a tsNotIntegerNotEmpty. The 20-digit values do not fit in 64 bits, so the
  // sign types must answer without wrapping round: 99999999999999999999 stays strictly positive.
  const std::vector<TTypeCase> cases = {
      {tsUndefined, {}, {"", "x", "1"}},
      {tsEmpty, {"", "   "}, {"x", "\t"}},
      {tsNotEmpty, {"x", "\t"}, {"", "  "}},
      {tsDefault, {"", "x", "\xff"}, {}},
      {tsInteger, {"  12  ", "-3", "0"}, {"\t12", "1,5", "", "-0"}},
      {tsNotInteger, {"\t12", "1,5", ""}, {"12"}},
      {tsReal, {"1,5", "1.5", " 2 "}, {"1e3", ""}},
      {tsNotReal, {"1e3", ""}, {"1,5"}},
      {tsBoolean, {"true", " false "}, {"True", ""}},
      {tsString, {"", "x"}, {}},
      {tsPositiveInteger, {"0", "5", "99999999999999999999"}, {"-1", "-0", "x"}},
      {tsStrictlyPositiveInteger, {"5", "99999999999999999999"}, {"0", "-0", "-5"}},
      {tsNegativeInteger, {"0", "-5", "-9999999999999999999"}, {"5", "-0"}},
      {tsIntegerOrEmpty, {"", "7"}, {"a"}},
      {tsIntegerSerie, {"007"}, {"-1", ""}},
      {tsNotIntegerSerie, {"-1", ""}, {"007"}},
      {tsNotIntegerNotEmpty, {"a"}, {"", "3"}},
      {tsNegativeIntegerOrEmpty, {"", "-3", "0"}, {"3", "a"}},
      {tsPositiveReal, {"0", "1,5", "3"}, {"-0,5", "a", ""}},
      {tsPositiveRealOrEmpty, {"", "0,5"}, {"-1"}},
      {tsStrictlyPositiveReal, {"0,1", "2"}, {"0", "-1", ""}},
      {tsPseudoReal, {"12,", "12,5", "12"}, {"12.", ",", "a,"}},
      {tsPseudoRealOrEmpty, {"", "12,"}, {"x"}},
      {tsRealBetterThanOne, {"1", "1,5"}, {"0,99", "abc"}},
      {tsNegativeReal, {"0", "-1,5"}, {"1", "a"}},
      {tsStrictlyNegativeReal, {"-0,1"}, {"0", "a"}},
      {tsZeroOrEmpty, {"", "0", " 0 "}, {"00", "0,0"}},
      {tsNotZero, {"", "00", "0,0"}, {"0"}},
      {tsNegativeRealOrNotReal, {"-1", "0", "abc"}, {"1"}},
      {tsRealNotBetterThanOne, {"abc", "0,99", ""}, {"1", "2,5"}},
      {tsPhoneNumber, {"01.23.45"}, {"12345", ""}},
      {tsPhoneNumberOrEmpty, {"", "+12 345 678"}, {"12345"}},
      {tsNotPhoneNumber, {"12345", ""}, {"123456"}},
      {tsNotPhoneNumberNotEmpty, {"12345"}, {"", "123456"}},
      {tsEmail, {"a@bc.fr"}, {"A@bc.fr", ""}},
      {tsEmailOrEmpty, {"", "a@bc.fr"}, {"a@b.fr"}},
      {tsNotEmailNotEmpty, {"a@b.fr"}, {"", "a@bc.fr"}},
      {tsCountryName,
       {"france", "FRANCE", " Senegal ", "cote d'ivoire"},
       {"FR.NCE", "", "BELGIQUE"}},
      {tsCountryNameOrEmpty, {"", "france"}, {"x"}},
      {tsNotCountryNameNotEmpty, {"x"}, {"", "FRANCE"}},
      {tsNotCountryName, {"x", ""}, {"FRANCE"}},
      {tsPaysWithFCFA, {"senegal", "CAMEROUN"}, {"FRANCE", ""}},
      {tsClientCode, {"0042"}, {"42", "00420", ""}},
      {tsNotClientCode, {"42", ""}, {"0042"}},
      {tsNotClientCodeNotEmpty, {"42"}, {"", "0042"}},
      {tsClientCodeOrEmpty, {"", "0042"}, {"42"}},
      {tsDate, {"01/02/2020"}, {"1/2/2020"}},
      {tsNotDate, {"1/2/2020", ""}, {"01/02/2020"}},
      {tsCIP, {"1234562", "3400930000017"}, {"1234563", ""}},
      {tsNotCIP, {"1234563", ""}, {"1234562"}},
      {tsCIPNotPsy, {"3400930000029"}, {"3400930000017", "1234563"}},
      {tsNotCIPNotEmpty, {"x"}, {"", "1234562"}},
      {tsNotCIPOrPsy, {"x", "", "3400930000017"}, {"3400930000029"}},
      {tsPsychotrope, {"3400930000017", " 1234562 "}, {"3400930000029", ""}},
      {tsStupefiant, {"3400930000029"}, {"3400930000017", ""}},
      {tsStupefiantOrEmpty, {"", "3400930000029"}, {"3400930000017"}},
      {tsNotCIPNotEmptyOrPsy, {"x", "3400930000017"}, {"", "3400930000029"}},
      {tsPara, {"1234562"}, {"3400930000017", "2345678", ""}},
      {tsSpecialite, {"3", "3x"}, {"1234562", ""}},
      {tsFactureNumber, {"FA12345"}, {"FA012345"}},
      {tsFactureAllTypesNumber, {"FA12345", "FA123456", "FA012345"}, {"FA1234", ""}},
      {tsFactureFANumber, {"FA012345"}, {"FA12345"}},
      {tsFactureScissionNumber, {"FA123456", "FA0123456"}, {"FA12345"}},
      {tsFactureFANumberOrFactureScissionNumber, {"FA012345", "FA123456"}, {"FA12345"}},
      {tsNotFactureNumberAtAllOrEmpty, {"", "x"}, {"FA12345", "FA012345", "FA123456"}},
      {tsNotFactureNumberNotEmpty, {"FA012345", "x"}, {"", "FA12345"}},
      {tsDevisNumber, {"DE1234", "DE12345"}, {"DE012345", "DE123"}},
      {tsNotDevisNumberNotEmpty, {"DE012345"}, {"", "DE1234"}},
      {tsDevisDENumber, {"DE012345"}, {"DE1234"}},
      {tsAvoirNumber, {"AV123"}, {"AV12345"}},
      {tsNotAvoirNumberNotEmpty, {"AV12345"}, {"", "AV123"}},
      {tsSocieteName, {"ABCD", "1234"}, {"ABC", "Abcd"}},
      {tsNotSocieteName, {"ABC", ""}, {"ABCD"}},
      {tsNotSocieteNameNotEmpty, {"ABC"}, {"", "ABCD"}},
      {tsContactName, {"ABCD1"}, {"1ABC"}},
      {tsNotContactName, {"1ABC", ""}, {"ABCD"}},
      {tsNotContactNameOrEmpty, {"", "1ABC"}, {"ABCD"}},
      {tsIdCEE, {"FR12345678901"}, {"FR1234567890"}},
      {tsIdCEEOrEmpty, {"", "FR12345678901"}, {"x"}},
      {tsNotIdCEE, {"x", ""}, {"FR12345678901"}},
      {tsNotIdCEENotEmpty, {"x"}, {"", "FR12345678901"}},
      {tsSpecificColorByExternalFunction, {}, {"", "x"}},
      {tsEcheance, {"comptant", " 30jours "}, {"Comptant", "30 jours"}},
      {tsBarCode, {"ABCDEFGHIJKLM", "1234567890123"}, {"ABCDEFGHIJKL", ""}},
      {tsDesignationCorrecte,
       {"PARACETAMOL 500MG", " A ", d53, "DOLI(2%)/+*,-.'"},
       {"Paracetamol", "A  B", d53 + "A", "", "A\tB"}},
      {tsPrixCorrect, {"12,50", "3", "0,5"}, {"12.50", "12,505", "0", "-1,00", "", "12,5,0"}},
  };
  // A type added to the enum needs a row here. The assertion stops the test before the loop when
  // the counts differ.
  ASSERT_EQ(cases.size(), static_cast<size_t>(CONST_TYPES_SIMPLES_COUNT));
  for (size_t i = 0; i < cases.size(); ++i) {
    const TTypeCase& c = cases[i];
    // With the count above, this proves that no type is skipped or listed twice. It also makes the
    // index printed on failure the number of the type.
    ASSERT_EQ(static_cast<size_t>(c.type), i);
    for (const std::string& v : c.yes)
      EXPECT_TRUE(SM->CheckType(v, c.type)) << i << " '" << v << "'";
    for (const std::string& v : c.no)
      EXPECT_FALSE(SM->CheckType(v, c.type)) << i << " '" << v << "'";
  }
  // Only the external-function type writes anything: its message at each check.
  const Lines lines = trace.Take();
  // Two lines, because the row of tsSpecificColorByExternalFunction tries two texts, "" and "x",
  // and each check writes one message.
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& l : lines)
    EXPECT_EQ(l, "TMyStringGrid.CheckType: Analyse de ce type pas encore implémentée");
}

// The reverse of the "12," and "12." results in the big table: the separator is read at each check
// and not fixed at start-up.
TEST_F(CheckTypeTest, PseudoRealFollowsThePlatformSeparator) {
  DecimalSeparator = '.';
  EXPECT_TRUE(SM->CheckType("12.", tsPseudoReal));
  EXPECT_FALSE(SM->CheckType("12,", tsPseudoReal));
}

TEST_F(CheckTypeTest, TablesLoadOnceOnFirstNeed) {
  // "x" is not a CIP code, so the answer is known without the table and the pointer stays null.
  EXPECT_FALSE(SM->CheckType("x", tsCIPNotPsy));
  EXPECT_EQ(GlobDBPsychotropes, nullptr);
  // Here the table is loaded although an empty text is accepted whatever it holds. The order of
  // the two tests inside CheckType is therefore visible from outside.
  EXPECT_TRUE(SM->CheckType("", tsStupefiantOrEmpty));
  EXPECT_NE(GlobDBStupefiants, nullptr);
  EXPECT_TRUE(SM->CheckType("FRANCE", tsCountryName));
  ASSERT_NE(GlobDBPays, nullptr);
  // The pattern built from "france" finds both FRANCE rows, because BuildLiteralPattern puts ASCII
  // letters in upper case.
  GlobDBPays->Query("Nom Pays", BuildLiteralPattern("france"), qmRegExp);
  EXPECT_EQ(GlobDBPays->QueryGetResultCount(), 2);
  // Later changes of the file are not seen during the run.
  WriteFileBytes("Data/Pays.db", "Nom Pays\r\nBELGIQUE\r\n");
  // The old content still answers from memory: FRANCE is found though the file no longer has it,
  // and BELGIQUE is not.
  EXPECT_TRUE(SM->CheckType("FRANCE", tsCountryName));
  EXPECT_FALSE(SM->CheckType("BELGIQUE", tsCountryName));
  // Releasing resets the pointer to null, which is what makes the next check read the file again.
  SM->ReleaseReferenceTables();
  EXPECT_EQ(GlobDBPays, nullptr);
  EXPECT_TRUE(SM->CheckType("BELGIQUE", tsCountryName));
  EXPECT_TRUE(trace.Take().empty());
}

TEST_F(CheckTypeTest, MissingOrWrongTableAnswersFalseAndIsNotLookedForAgain) {
  std::filesystem::remove("Data/PaysFCFA.db");
  // The header reads "CIP" where the lookup asks for "Cip". Field names are case-sensitive, so the
  // file opens but the field is not found.
  WriteFileBytes("Data/Stupefiants.db", "CIP\r\n3400930000029\r\n");
  EXPECT_FALSE(SM->CheckType("SENEGAL", tsPaysWithFCFA));
  // The repeat is deliberate: it must add another missing-field error but no second "bad filename"
  // line, showing that the failed load is remembered.
  EXPECT_FALSE(SM->CheckType("SENEGAL", tsPaysWithFCFA));
  EXPECT_FALSE(SM->CheckType("3400930000029", tsStupefiant));
  EXPECT_EQ(trace.Take(),
            (Lines{"", "----------ERROR----------",
                   "LDatabase_Unit:TMyDatabase.Create : bad filename ./Data/PaysFCFA.db", "",
                   "----------ERROR----------",
                   "TMyDatabase.GetFieldPos:impossible de trouver le champ Nom Pays", "",
                   "----------ERROR----------",
                   "TMyDatabase.GetFieldPos:impossible de trouver le champ Nom Pays", "",
                   "----------ERROR----------",
                   "TMyDatabase.GetFieldPos:impossible de trouver le champ Cip"}));
}

TEST_F(CheckTypeTest, ValuesAreMatchedLiterally) {
  // Each of the first six names, and the last, holds a character with a special meaning in regular
  // expressions. The seventh begins with a two-byte accented letter.
  WriteFileBytes("Data/Pays.db",
                 "Nom Pays\r\nA.B\r\nA(B\r\nA\\B\r\nA|B\r\nA$\r\n^A\r\n\xc3\x89GYPTE\r\n[X]\r\n");
  // ASCII letters match in either case, while the accented letter is given with the same bytes as
  // in the table.
  for (const char* v : {"a.b", "A(B", "A\\B", "a|b", "a$", "^a", "\xc3\x89gypte", "[x]"})
    EXPECT_TRUE(SM->CheckType(v, tsCountryName)) << v;
  // These would match if the names were used as raw patterns: "AXB" through the dot, "A" and "B"
  // through the bar, "X" through the brackets. The lower-case accented letter is refused because
  // only ASCII letters change case.
  for (const char* v : {"AXB", "A", "B", "\xc3\xa9gypte", "X", "\xff"})
    EXPECT_FALSE(SM->CheckType(v, tsCountryName)) << v;
  EXPECT_EQ(BuildLiteralPattern("a.b(c)"), "^A\\.B\\(C\\)$");
  // Invalid UTF-8 cannot be a pattern: the lookup of '\xff' matches nothing, with a warning.
  EXPECT_EQ(trace.Take(),
            (Lines{"---Warning---",
                   "TMyDatabase._Query: bad regular expression : ^\xff$ : UTF-8 error: illegal "
                   "byte (0xfe or 0xff) at offset 1"}));
}

}  // namespace

namespace {

// The demo reference tables: the right header, valid CIP codes, FCFA countries among the
// countries.
TEST(DemoReferenceTables, AreWellFormed) {
  // Created before the tables are opened, so a complaint while reading them is caught by the last
  // check of the test.
  TTraceCapture trace;
  const auto data = std::filesystem::path(ORVADO_DEMO_DIR) / "Data";
  TMyDatabase pays((data / "Pays.db").string());
  TMyDatabase fcfa((data / "PaysFCFA.db").string());
  TMyDatabase psy((data / "Psychotropes.db").string());
  TMyDatabase stup((data / "Stupefiants.db").string());
  EXPECT_EQ(pays.FFieldNames, Lines{"Nom Pays"});
  EXPECT_EQ(fcfa.FFieldNames, Lines{"Nom Pays"});
  EXPECT_EQ(psy.FFieldNames, Lines{"Cip"});
  EXPECT_EQ(stup.FFieldNames, Lines{"Cip"});
  EXPECT_GT(pays.DataCountWithDeleted(), 190);
  ASSERT_EQ(fcfa.DataCountWithDeleted(), 14);
  // FDatas is indexed by column first, so FDatas[0] is the whole list of values of the single
  // field.
  for (const std::string& country : fcfa.FDatas[0]) {
    pays.Query("Nom Pays", BuildLiteralPattern(country), qmRegExp);
    // Exactly one result is wanted: 0 means a country missing from Pays.db, 2 means it is listed
    // twice there.
    EXPECT_EQ(pays.QueryGetResultCount(), 1) << country;
  }
  // Names must be stored without outer spaces, so trimming has to leave them unchanged.
  for (const std::string& country : pays.FDatas[0]) EXPECT_EQ(SM->MonTrim(country, ' '), country);
  // The codes must pass IsACIP13 and not merely IsACIP, a narrower rule than the fixture's table
  // follows, since that one also holds a 7-digit code.
  for (TMyDatabase* table : {&psy, &stup}) {
    EXPECT_GT(table->DataCountWithDeleted(), 2);
    for (const std::string& cip : table->FDatas[0]) EXPECT_TRUE(SM->IsACIP13(cip)) << cip;
  }
  EXPECT_TRUE(trace.Take().empty());
}

}  // namespace
