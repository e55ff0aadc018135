// The journal of the unsaved order, without any widget: a small table of rows with keys, as the
// grid keeps them, changed the ways the grid changes; the file is read back after each change.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Orvado_journal.h"
#include "lfilewrite_unit.h"
#include "qt_wait.h"
#include "trace_capture.h"

namespace fs = std::filesystem;

namespace {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// The grid as the journal sees it: a title row, then data rows each with its key.
struct TTable {
  std::vector<uint64_t> Keys{0};
  Rows Texts{{"Piece", "CIP", "Designation", "Qté"}};
  std::set<std::string> Pieces;
  uint64_t Next = 1;

  TJournalGrid Access() {
    TJournalGrid g;
    g.FirstRow = [] { return 1; };
    g.RowCount = [this] { return static_cast<int32_t>(Keys.size()); };
    g.Key = [this](int32_t R) { return Keys[static_cast<size_t>(R)]; };
    g.Texts = [this](int32_t R) { return Texts[static_cast<size_t>(R)]; };
    g.Pieces = [this] { return Pieces; };
    return g;
  }
  Rows Data() const { return Rows(Texts.begin() + 1, Texts.end()); }
  int32_t Add(const Row& ATexts) {
    Keys.push_back(Next++);
    Texts.push_back(ATexts);
    return static_cast<int32_t>(Keys.size()) - 1;
  }
};

class OrderJournal : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories("Data"); }
  void TearDown() override { SetFolderSpaceForTests("", -1); }
  // Adds a row the way a load does, and tells the journal.
  void Add(TOrderJournal& AJournal, const Row& ATexts) {
    Table.Add(ATexts);
    AJournal.RowsChanged();
  }
  void Expect(TOrderJournal& AJournal) {
    AJournal.Flush();
    const TJournalContent c = TOrderJournal::Read();
    EXPECT_TRUE(c.Found);
    EXPECT_TRUE(c.Whole);
    EXPECT_EQ(c.Rows, Table.Data());
    EXPECT_EQ(std::set<std::string>(c.Pieces.begin(), c.Pieces.end()), Table.Pieces);
  }

  TTempWorkDir Dir;
  TTraceCapture Trace;
  TTable Table;
};

// Every way the grid changes is given back exactly: rows added, cells typed (tabs, line breaks
// and '%' included), rows deleted, rows moved by a sort, a row brought back by an undo.
TEST_F(OrderJournal, GivesBackTheRowsInTheirOrderAfterEachKindOfChange) {
  TOrderJournal journal(Table.Access());
  Table.Pieces = {"FA10001"};
  Add(journal, {"FA10001", "3400930000011", "DOLIPRANE 1000", "2"});
  Add(journal, {"FA10001", "3400930000022", "ZOLPIDÉM 10%\tcp", "1"});
  Add(journal, {"", "", "", ""});
  Expect(journal);
  Table.Texts[2][3] = "12";
  journal.RowChanged(2);
  Table.Texts[3][1] = "3400930000033\r\nx";
  journal.RowChanged(3);
  Expect(journal);
  // A deletion, then the row back under the one that was above it.
  const Row gone = Table.Texts[1];
  const uint64_t goneKey = Table.Keys[1];
  Table.Keys.erase(Table.Keys.begin() + 1);
  Table.Texts.erase(Table.Texts.begin() + 1);
  journal.RowsChanged();
  Expect(journal);
  Table.Keys.insert(Table.Keys.begin() + 2, goneKey);
  Table.Texts.insert(Table.Texts.begin() + 2, gone);
  journal.RowsChanged();
  Expect(journal);
  // A sort: the rows move with their keys.
  std::reverse(Table.Keys.begin() + 1, Table.Keys.end());
  std::reverse(Table.Texts.begin() + 1, Table.Texts.end());
  journal.RowsChanged();
  Table.Pieces.insert("DE2001");
  Add(journal, {"DE2001", "3400930000044", "d", "7"});
  Expect(journal);
  // Every row replaced by an order of the history, whose pieces replace the load's: the pieces
  // that left are no longer the journal's, or a save after a crash would count them as saved.
  Table.Keys = {0, Table.Next++, Table.Next++};
  Table.Texts = {Table.Texts[0], {"FA09999", "3400930000055", "e", "1"}, {"", "", "", ""}};
  Table.Pieces = {"FA09999"};
  journal.RowsChanged();
  Expect(journal);
}

// A journal read while its program is being killed: cut anywhere, it gives back the rows its whole
// records hold, and says it was cut; it never fails.
TEST_F(OrderJournal, ACutJournalGivesBackWhatIsWhole) {
  {
    TOrderJournal journal(Table.Access());
    for (int i = 0; i < 5; ++i) Add(journal, {"FA1", "340093000001" + std::to_string(i), "x", "1"});
    journal.Flush();
    Table.Texts[2][3] = "99";
    journal.RowChanged(2);
    journal.Flush();
  }
  const std::string bytes = ReadFileBytes(CONST_JOURNAL_FILENAME);
  const TJournalContent whole = TOrderJournal::Read();
  ASSERT_TRUE(whole.Whole);
  ASSERT_EQ(whole.Rows, Table.Data());
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    WriteFileBytes(CONST_JOURNAL_FILENAME, bytes.substr(0, cut));
    const TJournalContent c = TOrderJournal::Read();
    ASSERT_TRUE(c.Found);
    EXPECT_FALSE(c.Whole && cut > 0 && bytes[cut - 1] != '\n') << cut;
    ASSERT_LE(c.Rows.size(), 5u) << cut;
    for (size_t r = 0; r < c.Rows.size(); ++r) {
      // Each row given back is one the grid held, at that time or at the end.
      const bool known = c.Rows[r] == Table.Data()[r] ||
                         (r == 1 && c.Rows[r][3] == "1" && c.Rows[r][1] == Table.Data()[r][1]);
      EXPECT_TRUE(known) << cut << " row " << r;
    }
  }
  // Bytes of another kind altogether are not a journal: nothing is given back.
  WriteFileBytes(CONST_JOURNAL_FILENAME, "R\t1\ta\tb\tc\td\r\n");
  EXPECT_TRUE(TOrderJournal::Read().Rows.empty());
}

// Random changes of every kind: after each burst the file gives back the table, and it stays
// small however long the work goes on (a snapshot replaces the records that outweigh it).
TEST_F(OrderJournal, RandomChangesAreGivenBackAndTheFileStaysBounded) {
  std::mt19937 random(20270103);
  TOrderJournal journal(Table.Access());
  for (int i = 0; i < 200; ++i) Add(journal, {"FA1", std::to_string(3400930000000 + i), "d", "1"});
  uint64_t largest = 0;
  for (int step = 0; step < 600; ++step) {
    const auto rows = static_cast<int32_t>(Table.Keys.size());
    switch (random() % 5) {
      case 0:
        Add(journal, {"DE2", std::to_string(random()), "e", "2"});
        break;
      case 1:
        if (rows > 2) {
          const int32_t r = 1 + static_cast<int32_t>(random() % static_cast<unsigned>(rows - 1));
          Table.Keys.erase(Table.Keys.begin() + r);
          Table.Texts.erase(Table.Texts.begin() + r);
          journal.RowsChanged();
        }
        break;
      case 2: {
        std::vector<size_t> index(Table.Keys.size() - 1);
        for (size_t i = 0; i < index.size(); ++i) index[i] = i + 1;
        std::shuffle(index.begin(), index.end(), random);
        std::vector<uint64_t> keys{0};
        Rows texts{Table.Texts[0]};
        for (size_t i : index) {
          keys.push_back(Table.Keys[i]);
          texts.push_back(Table.Texts[i]);
        }
        Table.Keys = keys;
        Table.Texts = texts;
        journal.RowsChanged();
        break;
      }
      default:
        for (int k = 0; k < 3 && rows > 1; ++k) {
          const int32_t r = 1 + static_cast<int32_t>(random() % static_cast<unsigned>(rows - 1));
          Table.Texts[static_cast<size_t>(r)][3] = std::to_string(random() % 100);
          journal.RowChanged(r);
        }
    }
    if (step % 20 == 19) {
      ASSERT_NO_FATAL_FAILURE(Expect(journal)) << step;
      largest = std::max<uint64_t>(largest, fs::file_size(CONST_JOURNAL_FILENAME));
    }
  }
  journal.Flush();
  std::string snapshot;
  for (const Row& r : Table.Data())
    snapshot += "R\t00000\t" + r[0] + r[1] + r[2] + r[3] + "\t\t\t\r\n";
  EXPECT_LT(largest, 4 * snapshot.size() + 200000) << "bounded by the rows, not by the changes";
}

// Saved or given up, the journal goes; the next change starts a new one, with only what the grid
// holds then. A write that fails says so once, and the next one writes the whole grid again.
TEST_F(OrderJournal, EndsWithTheWorkAndRecoversFromAFailedWrite) {
  TOrderJournal journal(Table.Access());
  journal.DelayMs = 10;
  Add(journal, {"FA1", "3400930000011", "a", "1"});
  Expect(journal);
  journal.End();
  journal.Flush();
  EXPECT_FALSE(fs::exists(CONST_JOURNAL_FILENAME));
  Table.Texts[1][3] = "5";
  journal.RowChanged(1);
  Expect(journal);

  std::vector<std::string> failures;
  QObject::connect(&journal, &TOrderJournal::WriteFailed,
                   [&](const std::string& AReason) { failures.push_back(AReason); });
  SetFolderSpaceForTests("./Data", 0);
  for (const char* qte : {"6", "7", "8"}) {
    Table.Texts[1][3] = qte;
    journal.RowChanged(1);
    journal.Flush();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(failures.size(), 1u);
  EXPECT_EQ(TOrderJournal::Read().Rows[0][3], "5") << "never cut";
  SetFolderSpaceForTests("", -1);
  ASSERT_TRUE(WaitUntil([&] {
    journal.Flush();
    return TOrderJournal::Read().Rows == Table.Data();
  }));
}

// Put aside under the time its work started, never over another one put aside before.
TEST_F(OrderJournal, SetAsideKeepsEveryJournal) {
  const QDateTime started(QDate(2027, 1, 3), QTime(9, 15, 0));
  std::set<std::string> names;
  for (int i = 0; i < 2; ++i) {
    WriteFileBytes(CONST_JOURNAL_FILENAME, "journal " + std::to_string(i));
    std::string aside, reason;
    ASSERT_TRUE(TOrderJournal::SetAside(CONST_JOURNAL_FILENAME, started, aside, reason)) << reason;
    EXPECT_EQ(ReadFileBytes(aside), "journal " + std::to_string(i));
    names.insert(aside);
  }
  EXPECT_EQ(names, (std::set<std::string>{"./Data/Saisie-20270103-091500.journal",
                                          "./Data/Saisie-20270103-091500-2.journal"}));
  EXPECT_FALSE(fs::exists(CONST_JOURNAL_FILENAME));
}

}  // namespace
