/*
 * Checks a table of texts: how it loads, how its fields are indexed and what each query mode
 * finds. The Database tests mostly write a small file, load it, and compare results and trace
 * lines exactly. Take hands over the lines traced since the previous Take, so dropping one check
 * shifts its lines into the next. The DatabaseModel tests load lines directly or call the helpers
 * alone, and several compare against a plain scan or the direct comparison on seeded random texts.
 * Queries yield record numbers, in index order except for similarity, while the search by halving
 * yields index positions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ldatabase_unit.h"
#include "lstring_manager_unit.h"
#include "restore_on_exit.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;
using Ints = std::vector<int32_t>;

// An error is traced as three lines, the first one empty; a warning takes only two, its banner and
// its text.
Lines ErrorLines(const std::string& AText) {
  return {"", "----------ERROR----------", AText};
}

// Returns a copy of the record numbers found, so a later query on the same table does not change
// what a test holds. The reported count is checked against the list on each call.
Ints RunQuery(TMyDatabase& ADb, const std::string& AField, const std::string& AVal,
              TQueryMode AMode) {
  ADb.Query(AField, AVal, AMode);
  EXPECT_EQ(ADb.QueryGetResultCount(), static_cast<int32_t>(ADb.FQueryResults.size()));
  return ADb.FQueryResults;
}

// Texts of a field's index, in index order.
Lines IndexTexts(TMyDatabase& ADb, int32_t AField) {
  Lines out;
  // An index entry pairs the text, Val1, with its record number, Val2.
  for (const auto& e : *ADb.FIndexes[static_cast<size_t>(AField)]) out.push_back(e->Val1);
  return out;
}

// The members are built in this order and destroyed in reverse, so the trace capture lives
// entirely within the life of the work folder. Tests name their files by relative path.
class Database : public ::testing::Test {
 protected:
  TTempWorkDir dir;
  TTraceCapture trace;
};

TEST_F(Database, MissingFileGivesEmptyTable) {
  // A load that fails leaves a usable table with no field and no record; the only sign of it is
  // the traced error.
  TMyDatabase db("./Data/Absent.db");
  EXPECT_EQ(trace.Take(),
            (Lines{"", "----------ERROR----------",
                   "LDatabase_Unit:TMyDatabase.Create : bad filename ./Data/Absent.db"}));
  EXPECT_EQ(db.DataFieldCount(), 0);
  EXPECT_EQ(db.DataCountWithDeleted(), 0);
  // With no field to find, the query stops at the name look-up: an empty result and one error,
  // without the pattern being tried.
  EXPECT_EQ(RunQuery(db, "Cip", "^A$", qmRegExp), Ints{});
  EXPECT_EQ(trace.Take(), ErrorLines("TMyDatabase.GetFieldPos:impossible de trouver le champ Cip"));
  // A folder exists but is no table file, and is reported with the same message as a missing one.
  std::filesystem::create_directory("adir");
  TMyDatabase fromDir("adir");
  EXPECT_EQ(trace.Take(), ErrorLines("LDatabase_Unit:TMyDatabase.Create : bad filename adir"));
}

TEST_F(Database, FileFormat) {
  // Line ends may be LF or CRLF, and the last line needs none. A short line is filled up with
  // empty texts, fields beyond the header are dropped, and an empty line is still a record. A
  // backslash followed by n in the file becomes CR LF in the loaded text.
  WriteFileBytes("t.db", "Nom;Code\r\nwhole line\nA;1;extra\n\nl1\\nl2;x\\n\r\nlast;2");
  TMyDatabase db("t.db");
  EXPECT_TRUE(trace.Take().empty());
  EXPECT_EQ(db.FFieldNames, (Lines{"Nom", "Code"}));
  ASSERT_EQ(db.DataCountWithDeleted(), 5);
  // FDatas is addressed by field first, then by record: the line A;1;extra is record 1, giving A
  // in column 0 and 1 in column 1.
  EXPECT_EQ(db.FDatas[0], (Lines{"whole line", "A", "", "l1\r\nl2", "last"}));
  EXPECT_EQ(db.FDatas[1], (Lines{"", "1", "", "x\r\n", "2"}));
  EXPECT_EQ(db.FDeletedFlag, std::vector<bool>(5, false));
  EXPECT_EQ(db.FIndexIsUpdated, std::vector<bool>(2, true));
  EXPECT_EQ(IndexTexts(db, 1), (Lines{"", "", "1", "2", "x\r\n"}));
  EXPECT_EQ(db.GetFieldPos("Code"), 1);
  // Field names are matched with their case; a miss gives -1 and traces an error.
  EXPECT_EQ(db.GetFieldPos("code"), -1);
  EXPECT_EQ(trace.Take(),
            ErrorLines("TMyDatabase.GetFieldPos:impossible de trouver le champ code"));
  // A break after the last line adds no record; an empty header has no field.
  WriteFileBytes("u.db", "Cip\n1\n");
  EXPECT_EQ(TMyDatabase("u.db").DataCountWithDeleted(), 1);
  WriteFileBytes("v.db", "\nx\n");
  TMyDatabase noField("v.db");
  // Without a field there is no column to hold records, so the line after the empty header is not
  // counted.
  EXPECT_EQ(noField.DataFieldCount(), 0);
  EXPECT_EQ(noField.DataCountWithDeleted(), 0);
  WriteFileBytes("w.db", "");
  EXPECT_EQ(TMyDatabase("w.db").DataFieldCount(), 0);
  EXPECT_TRUE(trace.Take().empty());
}

TEST_F(Database, HeaderOnly) {
  WriteFileBytes("h.db", "Cip\r\n");
  TMyDatabase db("h.db");
  EXPECT_EQ(db.DataFieldCount(), 1);
  EXPECT_EQ(db.DataCountWithDeleted(), 0);
  // These two modes search the index by halving. On an empty index the range runs from 0 to -1,
  // which is reported as invalid, though the result is still just empty.
  for (TQueryMode mode : {qmExact, qmBeginsBy}) {
    EXPECT_EQ(RunQuery(db, "Cip", "3400", mode), Ints{});
    EXPECT_EQ(trace.Take(),
              ErrorLines("TMyDatabase.DichotomicFindFirst:Paire Start / Finish non valide : 0,-1"));
  }
  // These modes visit the entries one by one, so an empty index gives no result and no error.
  for (TQueryMode mode : {qmRegExp, qmContains, qmIsContained, qmSimilarity}) {
    EXPECT_EQ(RunQuery(db, "Cip", "3400", mode), Ints{});
    EXPECT_TRUE(trace.Take().empty());
  }
}

TEST_F(Database, AccessorsReportMisuse) {
  WriteFileBytes("t.db", "A;B\nx;y\nz;w\n");
  TMyDatabase db("t.db");
  // The field comes first, then the record: field 1 of record 1 is w. Valid numbers here are 0 and
  // 1 for both.
  EXPECT_EQ(db.DBGetString(1, 1), "w");
  // A write outside the table is dropped and a read outside it gives a neutral value. Each misuse
  // traces its own error, which the list below expects in the order of the calls.
  db.SetData(2, 0, "v");
  db.SetData(0, 2, "v");
  db.SetData(-1, 0, "v");
  EXPECT_EQ(db.DBGetString(2, 0), "");
  EXPECT_EQ(db.DBGetString(0, 2), "");
  EXPECT_FALSE(db.IsDeleted(5));
  EXPECT_EQ(
      trace.Take(),
      (Lines{"", "----------ERROR----------", "TMyDatabase.SetData: Bad Field / pos :  2 0", "",
             "----------ERROR----------", "TMyDatabase.SetData: Bad Field / pos :  0 2", "",
             "----------ERROR----------", "TMyDatabase.SetData: Bad Field / pos :  -1 0", "",
             "----------ERROR----------", "TMyDatabase.DBGetString: champ hors limites 2", "",
             "----------ERROR----------", "TMyDatabase.DBGetString: index hors limites  2", "",
             "----------ERROR----------",
             "TMyDatabase.IsDeleted:Index 5 en dehors des limites du dynamic array"}));
  // Setting the flag directly does not touch the index; the record leaves it only with the rebuild
  // further down.
  db.FDeletedFlag[1] = true;
  EXPECT_EQ(db.DBGetString(0, 1), "");
  EXPECT_TRUE(db.IsDeleted(1));
  EXPECT_EQ(trace.Take(),
            ErrorLines("TMyDatabase.DBGetString:Trying to Get deleted Data at pos 1"));
  // A deleted record leaves the index when it is rebuilt; SetData brings it back.
  db.IndexCreateField(0);
  EXPECT_EQ(IndexTexts(db, 0), Lines{"x"});
  db.SetData(0, 1, "a");
  // SetData only marks the index as out of date. The query on the next line rebuilds it, so the
  // index must be read after that query to show both texts.
  EXPECT_FALSE(db.FIndexIsUpdated[0]);
  EXPECT_EQ(RunQuery(db, "A", "a", qmExact), Ints{1});
  EXPECT_EQ(IndexTexts(db, 0), (Lines{"a", "x"}));

  // A table built without a file has no columns at all, which is a different case from a number
  // out of range and has its own messages.
  TMyDatabase empty;
  EXPECT_EQ(empty.DBGetString(0, 0), "");
  EXPECT_FALSE(empty.IsDeleted(0));
  empty.FillFieldsNames("F");
  // One column slot now exists but holds no storage, which leads to the third message, naming
  // column 0.
  empty.FDatas.resize(1);
  EXPECT_EQ(empty.DBGetString(0, 0), "");
  EXPECT_EQ(
      trace.Take(),
      (Lines{"", "----------ERROR----------", "TMyDatabase.DBGetString: fDatas not assigned", "",
             "----------ERROR----------",
             "TMyDatabase.IsDeleted:trying to acces a non assigned dynamic array", "",
             "----------ERROR----------", "TMyDatabase.DBGetString: fDatas[0] not assigned"}));
}

TEST_F(Database, DichotomicFindReportsBadArguments) {
  WriteFileBytes("t.db", "A\nb\na\n");
  TMyDatabase db("t.db");
  // Both bounds are inclusive: for two entries the full range is 0 to 1. A missing index, a start
  // past the end or an end past the last entry gives the pair -1, -1 and an error.
  TPairInteger r = db.DichotomicFind(nullptr, "a", 0, 1);
  EXPECT_EQ(r.Val1, -1);
  EXPECT_EQ(r.Val2, -1);
  r = db.DichotomicFind(db.FIndexes[0].get(), "a", 1, 0);
  EXPECT_EQ(r.Val1, -1);
  r = db.DichotomicFind(db.FIndexes[0].get(), "a", 0, 2);
  EXPECT_EQ(r.Val2, -1);
  EXPECT_EQ(trace.Take(),
            (Lines{"", "----------ERROR----------",
                   "TMyDatabase.DichotomicFindFirst:liste index non assignée", "",
                   "----------ERROR----------",
                   "TMyDatabase.DichotomicFindFirst:Paire Start / Finish non valide : 1,0", "",
                   "----------ERROR----------",
                   "TMyDatabase.DichotomicFindFirst:Paire Start / Finish non valide : 0,2"}));
  // The result is a pair of index positions, not record numbers: b is record 0 but sorts second,
  // so it is found at 1.
  r = db.DichotomicFind(db.FIndexes[0].get(), "b", 0, 1);
  EXPECT_EQ(r.Val1, 1);
  EXPECT_EQ(r.Val2, 1);
}

TEST_F(Database, QueryModes) {
  WriteFileBytes("t.db", "Nom\nB\nABC\nAB\nA\nXYZ\nAB\n");
  TMyDatabase db("t.db");
  // The records behind this order are 3, 2, 5, 1, 0, 4. The two AB entries keep the order of their
  // records, 2 before 5, which the results below rely on.
  EXPECT_EQ(IndexTexts(db, 0), (Lines{"A", "AB", "AB", "ABC", "B", "XYZ"}));
  // The prefix test works both ways: ABC begins with AB, and A is itself a beginning of AB, so
  // record 3 is included too.
  EXPECT_EQ(RunQuery(db, "Nom", "AB", qmBeginsBy), (Ints{3, 2, 5, 1}));
  EXPECT_EQ(RunQuery(db, "Nom", "AB", qmExact), (Ints{2, 5}));
  EXPECT_EQ(RunQuery(db, "Nom", "C", qmExact), Ints{});
  EXPECT_EQ(RunQuery(db, "Nom", "^AB$", qmRegExp), (Ints{2, 5}));
  EXPECT_EQ(RunQuery(db, "Nom", "^A.$", qmRegExp), (Ints{2, 5}));
  EXPECT_EQ(RunQuery(db, "Nom", "B", qmContains), (Ints{2, 5, 1, 0}));
  // Here the roles are swapped: an entry matches when it lies inside the value. A, AB, ABC and B
  // do, XYZ does not.
  EXPECT_EQ(RunQuery(db, "Nom", "XABCX", qmIsContained), (Ints{3, 2, 5, 1, 0}));
  EXPECT_EQ(RunQuery(db, "Nom", "", qmIsContained), Ints{});
  // Most alike first; equal likeness in reverse index order.
  EXPECT_EQ(RunQuery(db, "Nom", "AB", qmSimilarity), (Ints{5, 2, 1, 0, 3, 4}));
  EXPECT_TRUE(trace.Take().empty());
  EXPECT_EQ(db.QueryGetResultCount(), 6);
  db.QueryInit();
  EXPECT_EQ(db.QueryGetResultCount(), 0);
}

TEST_F(Database, ExactKeepsOnlyEqualBytesInsideTheRange) {
  // '1,5', '1.5' and '1.50' compare equal by kind: the range found holds all of them, and a
  // text equal to the value may sit inside it with differing texts at both ends.
  WriteFileBytes("t.db", "V\n1,5\n1.5\n1.50\n1,5\n2\n1\n");
  TMyDatabase db("t.db");
  // The texts that compare equal stay in record order: records 0, 1, 2 and 3 sit between 1 and 2.
  EXPECT_EQ(IndexTexts(db, 0), (Lines{"1", "1,5", "1.5", "1.50", "1,5", "2"}));
  EXPECT_EQ(RunQuery(db, "V", "1.5", qmExact), Ints{1});
  // Records 0 and 3 are at the two ends of the equal range, so the filter on bytes must look at
  // the whole range and not stop at the first text that differs.
  EXPECT_EQ(RunQuery(db, "V", "1,5", qmExact), (Ints{0, 3}));
  EXPECT_EQ(RunQuery(db, "V", "1.50", qmExact), Ints{2});
  EXPECT_EQ(RunQuery(db, "V", "1.500", qmExact), Ints{});
}

TEST_F(Database, BadPatternMatchesNothingWithOneWarning) {
  WriteFileBytes("t.db", "V\na(\nb\n");
  TMyDatabase db("t.db");
  // The value is the pattern here, so it fails once for the query, not once for each of the two
  // entries.
  EXPECT_EQ(RunQuery(db, "V", "a(", qmRegExp), Ints{});
  EXPECT_EQ(trace.Take(),
            (Lines{"---Warning---",
                   "TMyDatabase._Query: bad regular expression : a( : missing closing parenthesis "
                   "at offset 2"}));
  // In this mode the pattern is made from the entry, not from the value: a( becomes ^.*a(.*$,
  // eight characters long, hence offset 8 instead of 2.
  EXPECT_EQ(RunQuery(db, "V", "a(", qmIsContained), Ints{});
  EXPECT_EQ(trace.Take(),
            (Lines{"---Warning---",
                   "TMyDatabase._Query: bad regular expression : ^.*a(.*$ : missing closing "
                   "parenthesis at offset 8"}));
  // The bad entry gives its warning again, but the search goes on to b, which matches. The two
  // lines counted below are one warning, banner and text.
  EXPECT_EQ(RunQuery(db, "V", "b", qmIsContained), Ints{1});
  EXPECT_EQ(trace.Take().size(), 2u);
}

// Three letters and at most four of them per word make duplicates and shared prefixes frequent,
// which are the hard cases for the search by halving. The seed is fixed, so a failure can be
// repeated.
TEST(DatabaseModel, PrefixAndExactQueriesMatchAScanOnWords) {
  TTraceCapture trace;
  std::mt19937 gen(3);
  for (int round = 0; round < 200; ++round) {
    Lines lines = {"W"};
    const int n = 1 + static_cast<int>(gen() % 20);
    for (int i = 0; i < n; ++i) {
      std::string w;
      const int len = 1 + static_cast<int>(gen() % 4);
      for (int k = 0; k < len; ++k) w += "abc"[gen() % 3];
      lines.push_back(w);
    }
    TMyDatabase db;
    db.LoadFromStringList(lines);
    for (int q = 0; q < 10; ++q) {
      std::string v;
      const int len = 1 + static_cast<int>(gen() % 4);
      for (int k = 0; k < len; ++k) v += "abc"[gen() % 3];
      // Entries that begin with the value are contiguous in byte order; a shorter entry that is
      // a prefix of it may sit apart ('b' < 'baac' < 'bc') and the search by halving may miss
      // it. Whatever it finds is a maximal run of prefix-compatible entries.
      const auto& index = *db.FIndexes[0];
      // Holds one flag per index position. BeginsBy asks whether its first argument starts with
      // its second, so the two calls cover an entry shorter than the value and one that extends
      // it.
      std::vector<bool> compatible;
      Ints all;
      Ints exact;
      for (const auto& e : index) {
        compatible.push_back(SM->BeginsBy(v, e->Val1) || SM->BeginsBy(e->Val1, v));
        if (compatible.back()) all.push_back(e->Val2);
        if (e->Val1 == v) exact.push_back(e->Val2);
      }
      const TPairInteger r =
          db.DichotomicFind(&index, v, 0, static_cast<int32_t>(index.size()) - 1);
      Ints run;
      if (r.Val1 != -1) {
        // The entries just outside the range must not match, or the range could have been wider. A
        // range that touches an end of the index has no neighbour to test there.
        ASSERT_TRUE(r.Val1 == 0 || !compatible[static_cast<size_t>(r.Val1 - 1)]);
        ASSERT_TRUE(r.Val2 + 1 == static_cast<int32_t>(index.size()) ||
                    !compatible[static_cast<size_t>(r.Val2 + 1)]);
        for (int32_t i = r.Val1; i <= r.Val2; ++i) {
          ASSERT_TRUE(compatible[static_cast<size_t>(i)]);
          run.push_back(index[static_cast<size_t>(i)]->Val2);
        }
      }
      ASSERT_EQ(RunQuery(db, "W", v, qmBeginsBy), run);
      Ints runExact;
      // An exact query is expected to be the prefix run cut down to equal texts, in the same
      // order. The full list of equal texts is compared only further down, where the search must
      // be complete.
      for (int32_t rec : run)
        if (db.FDatas[0][static_cast<size_t>(rec)] == v) runExact.push_back(rec);
      ASSERT_EQ(RunQuery(db, "W", v, qmExact), runExact);
      // Without a shorter entry that is a prefix of the value, the search is complete.
      bool onlyExtensions = true;
      for (const auto& e : index)
        if (SM->BeginsBy(v, e->Val1) && e->Val1 != v) onlyExtensions = false;
      if (onlyExtensions) {
        // What matches now either equals the value or extends it, and such entries lie side by
        // side, so a single run holds them all. If nothing was found, the full list must be empty
        // as well.
        ASSERT_EQ(run, all) << v;
        ASSERT_EQ(runExact, exact) << v;
      }
    }
  }
  EXPECT_TRUE(trace.Take().empty());
}

TEST(DatabaseModel, LiteralPatternShortcutEqualsTheScan) {
  TTraceCapture trace;
  std::mt19937 gen(5);
  // Mixes texts that may be equal by kind but differ in bytes, such as 1,5 and 1.5, with
  // characters that mean something in a pattern and with a byte that is not valid UTF-8. None
  // contains a semicolon, so each generated line keeps its two fields.
  const Lines pieces = {"1",  "2", "10", "1,5", "1.5", "A", "a",    "FR",         ".",      "*",
                        "\\", "(", "$",  "^",   " ",   "é", "\xff", "01/02/2020", "FA12345"};
  auto randomText = [&]() {
    std::string s;
    const int len = static_cast<int>(gen() % 3);
    for (int k = 0; k < len; ++k) s += pieces[gen() % pieces.size()];
    return s;
  };
  for (int round = 0; round < 150; ++round) {
    Lines lines = {"F;G"};
    const int n = static_cast<int>(gen() % 25);
    for (int i = 0; i < n; ++i) lines.push_back(randomText() + ";" + randomText());
    TMyDatabase db;
    db.LoadFromStringList(lines);
    for (int q = 0; q < 12; ++q) {
      // Either a value from the table or a random one, as the reference lookups build it.
      std::string v =
          (n > 0 && gen() % 2 == 0) ? db.FDatas[0][gen() % static_cast<size_t>(n)] : randomText();
      const std::string pattern = BuildLiteralPattern(v);
      std::string literal;
      // Only the failure message uses this flag. The results must agree whether or not the pattern
      // is recognised as a literal.
      const bool shortcut = LiteralAnchoredPattern(pattern, literal);
      Ints scan;
      TRegExpr re(pattern);
      // The expected result tries the pattern on each entry in index order and passes over empty
      // texts, so the pattern of an empty value, ^$, is expected to find nothing.
      for (const auto& e : *db.FIndexes[0])
        if (!e->Val1.empty() && re.Exec(e->Val1)) scan.push_back(e->Val2);
      trace.Take();
      ASSERT_EQ(RunQuery(db, "F", pattern, qmRegExp), scan) << pattern << " " << shortcut;
    }
  }
}

TEST(DatabaseModel, LiteralPatternRecognition) {
  struct C {
    const char* pattern;
    bool literal;
    const char* text;
  };
  // A pattern counts as literal when ^ and an unescaped $ enclose only plain or escaped
  // characters. ^A\.B\$$ gives A.B$, but ^A\$ is refused because its only $ is escaped, and ^\d$
  // because the backslash makes a class. The lone byte ff is no valid UTF-8 and is refused, while
  // the pair c3 a9 is accepted.
  for (const C& c :
       {C{"^ABC$", true, "ABC"}, C{"^A\\.B\\$$", true, "A.B$"}, C{"^\\\\$", true, "\\"},
        C{"^$", true, ""}, C{"^A.B$", false, ""}, C{"^A\\$", false, ""}, C{"ABC$", false, ""},
        C{"^ABC", false, ""}, C{"^\\d$", false, ""}, C{"^A$B$", false, ""}, C{"^\xff$", false, ""},
        C{"^\xc3\xa9$", true, "\xc3\xa9"}, C{"^a|b$", false, ""}, C{"^A\\", false, ""},
        C{"^ab]$", false, ""}}) {
    std::string text;
    EXPECT_EQ(LiteralAnchoredPattern(c.pattern, text), c.literal) << c.pattern;
    // The text is checked only on success; after a refusal its content is not part of what is
    // tested.
    if (c.literal) {
      EXPECT_EQ(text, c.text) << c.pattern;
    }
  }
}

}  // namespace

namespace {

TEST(DatabaseModel, CachedKindsOrderLikeTheComparison) {
  TTraceCapture trace;
  // The separator is global and changed below; restoring it on exit, even when an assertion leaves
  // the test early, keeps later tests unaffected.
  TRestoreOnExit<char> separator(DecimalSeparator);
  std::mt19937 gen(17);
  // Joined at random, these give signed and decimal numbers, dates and codes as well as near
  // misses. Some are invalid on purpose: 31/02/2020 and 00/05/2020 are no real dates, and the
  // twenty nines exceed a 64-bit integer.
  const Lines pieces = {"0",
                        "1",
                        "9",
                        "-",
                        ",",
                        ".",
                        "5",
                        "FA",
                        "DE",
                        "AV",
                        "0",
                        "/",
                        "12",
                        "01/02/2020",
                        "31/02/2020",
                        "00/05/2020",
                        "99999999999999999999",
                        "a",
                        "Z",
                        ""};
  for (char sep : {',', '.'}) {
    DecimalSeparator = sep;
    std::vector<std::string> texts;
    for (int i = 0; i < 400; ++i) {
      std::string s;
      const int n = 1 + static_cast<int>(gen() % 3);
      for (int k = 0; k < n; ++k) s += pieces[gen() % pieces.size()];
      texts.push_back(s);
    }
    // Random joins would rarely give these: codes with leading zeros or of different lengths, and
    // dates whose order in time is the reverse of their byte order.
    for (const char* t : {"FA12345", "FA012345", "FA0123456", "DE01234", "DE1234", "AV999",
                          "AV1000", "1,5", "1.5", "-0,5", "31/01/2020", "01/02/2020"})
      texts.emplace_back(t);
    // The keys are built after the separator is set and again for each separator, so both
    // comparisons judge the texts under the same setting.
    std::vector<TTypedSortKey> keys(texts.begin(), texts.end());
    // The step of j is 1, 2 or 3 depending on i, so about 61% of the pairs are compared. With 412
    // texts this keeps the run short while one row in three is still complete.
    for (size_t i = 0; i < texts.size(); ++i)
      for (size_t j = 0; j < texts.size(); j += 1 + i % 3) {
        const int32_t expected = SM->CompareStringsWithTypeDetection(texts[i], texts[j]);
        const int32_t got = CompareTypedSortKeys(keys[i], keys[j]);
        // Only the sign of a comparison has a meaning, so both results are reduced to -1, 0 or 1
        // before they are compared.
        ASSERT_EQ((got > 0) - (got < 0), (expected > 0) - (expected < 0))
            << "'" << texts[i] << "' '" << texts[j] << "'";
      }
  }
}

TEST(DatabaseModel, IndexOrderFollowsTheComparison) {
  TTraceCapture trace;
  TMyDatabase db;
  // The first string is the header, as in a file, so the records start at 10.
  db.LoadFromStringList({"V", "10", "9", "1,5", "FA12346", "FA12345", "31/01/2020", "01/02/2020",
                         "abc", "ABC", "", "-2"});
  // The empty text comes first, then numbers by value, dates by time and words by bytes. Plain
  // byte order would put 10 before 9 and 01/02/2020 before 31/01/2020. Among the words, capitals
  // come before small letters, so abc is last.
  EXPECT_EQ(IndexTexts(db, 0), (Lines{"", "-2", "1,5", "9", "10", "31/01/2020", "01/02/2020", "ABC",
                                      "FA12345", "FA12346", "abc"}));
}

}  // namespace
