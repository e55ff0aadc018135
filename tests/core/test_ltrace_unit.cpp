#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "lfilewrite_unit.h"
#include "ltrace_unit.h"
#include "lutils_unit.h"
#include "restore_on_exit.h"
#include "trace_capture.h"

namespace {

struct JoinCase {
  std::vector<TMessValue> Values;
  std::string Line;
};

std::string Join(const std::vector<TMessValue>& v) {
  auto at = [&](size_t i) { return i < v.size() ? v[i] : TMessValue(); };
  return TMessenger::MessageLine(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8));
}

TEST(Messenger, JoiningRuleAndValueRendering) {
  TRestoreOnExit<char> separator(DecimalSeparator, ',');
  const std::vector<JoinCase> cases = {
      {{"a", "", "b"}, "a b"},
      {{"", "x"}, " x"},
      {{"", "", "", "", "", "", "", "", ""}, ""},
      {{-5, true}, "-5 True"},
      {{"x ", " y"}, "x   y"},
      {{false, int64_t{-9000000000}}, "False -9000000000"},
      {{"r", 1.5}, "r 1,5"},
      {{"r", 0.1 + 0.2}, "r 0,3"},
      {{"r", 1e20}, "r 1E20"},
      {{"r", -2.5e-7}, "r -2,5E-7"},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "1 2 3 4 5 6 7 8 9"},
      {{std::string("caf\xC3\xA9\xFF")}, std::string("caf\xC3\xA9\xFF")},
  };
  for (const auto& c : cases) EXPECT_EQ(Join(c.Values), c.Line);
  DecimalSeparator = '.';
  EXPECT_EQ(Join({1.5}), "1.5");
  EXPECT_EQ(Join({uint16_t{65535}, int32_t{-2147483647 - 1}}), "65535 -2147483648");
}

class MessengerFile : public ::testing::Test {
 protected:
  TTempWorkDir Dir;
};

TEST_F(MessengerFile, NoViewDropsEverythingButTheErrorDialog) {
  std::vector<std::string> dialogs;
  SetTraceView(nullptr);
  SetErrorDialog([&](const std::string& s) { dialogs.push_back(s); });
  M->Mess("a");
  M->Warning("w");
  M->Show("s");
  M->Error("e", 1);
  EXPECT_FALSE(std::filesystem::exists("trace.txt"));
  EXPECT_EQ(dialogs, std::vector<std::string>{"e 1"});
  SetErrorDialog(nullptr);
}

TEST_F(MessengerFile, BlocksAndSavedBytes) {
  TTraceCapture trace;
  trace.AppendLine("Trace_Memo");
  M->Mess("plain", 2);
  EXPECT_FALSE(std::filesystem::exists("trace.txt")) << "Mess alone never saves";
  M->Warning("attention", "", 3);
  EXPECT_EQ(ReadFileBytes("trace.txt"),
            "Trace_Memo\r\nplain 2\r\n---Warning---\r\nattention 3\r\n");
  M->Error("boom");
  M->Show("vu");
  EXPECT_EQ(ReadFileBytes("trace.txt"),
            "Trace_Memo\r\nplain 2\r\n---Warning---\r\nattention 3\r\n"
            "\r\n----------ERROR----------\r\nboom\r\n\r\n-----Show-----\r\nvu\r\n");
  EXPECT_EQ(trace.FDialogs, std::vector<std::string>{"boom"});
}

TEST_F(MessengerFile, FirstWarningAfterStartGivesThreeLines) {
  TTraceCapture trace;
  trace.AppendLine("Trace_Memo");
  M->Warning("w");
  EXPECT_EQ(ReadFileBytes("trace.txt"), "Trace_Memo\r\n---Warning---\r\nw\r\n");
}

TEST_F(MessengerFile, RefreshRepaintsTheView) {
  TTraceCapture trace;
  M->Refresh();
  EXPECT_EQ(trace.FRepaints, 1);
}

// A view that tracks what changed, as the trace window does.
class TTrackingView : public TTraceCapture {
 public:
  int64_t Generation() const override { return Gen; }
  int64_t Gen = 0;
};

TEST_F(MessengerFile, GrowingTraceIsAppendedAndEditedTraceRewritten) {
  TTrackingView view;
  view.AppendLine("Trace_Memo");
  M->Warning("one");
  M->Mess("two");
  M->Warning("three");
  EXPECT_EQ(ReadFileBytes("trace.txt"),
            "Trace_Memo\r\n---Warning---\r\none\r\ntwo\r\n---Warning---\r\nthree\r\n");
  // Clear: the file must hold exactly the lines after it.
  view.FLines.clear();
  ++view.Gen;
  M->Show("s");
  EXPECT_EQ(ReadFileBytes("trace.txt"), "\r\n-----Show-----\r\ns\r\n");
  // A file changed behind our back is rewritten, not appended to.
  WriteFileBytes("trace.txt", "garbage");
  M->Warning("w");
  EXPECT_EQ(ReadFileBytes("trace.txt"), "\r\n-----Show-----\r\ns\r\n---Warning---\r\nw\r\n");
  std::filesystem::remove("trace.txt");
  M->Warning("x");
  EXPECT_EQ(ReadFileBytes("trace.txt"),
            "\r\n-----Show-----\r\ns\r\n---Warning---\r\nw\r\n---Warning---\r\nx\r\n");
}

// Lines of a view replaced by others (lines leaving the window for the rotated files): the
// trace file keeps what it had saved of the view, as the view now shows it, and nothing of what
// it had not; the next save writes the rest.
TEST_F(MessengerFile, ReplacedLinesAreFollowedByTheTraceFile) {
  struct TCase {
    int64_t Saved;  // lines of the view saved before the replacement
    int64_t First;
    int64_t Removed;
    std::string After;  // the file right after it
  };
  const std::vector<TCase> cases = {
      {6, 1, 2, "a\r\nN\r\nd\r\ne\r\nf\r\n"},  // all saved: the file follows at once
      {2, 3, 2, "a\r\nb\r\n"},                 // after what was saved: untouched
      {3, 1, 4, "a\r\nN\r\n"},                 // across the end of what was saved
  };
  for (const TCase& c : cases) {
    TTrackingView view;
    view.FLines = {"a", "b", "c", "d", "e", "f"};
    view.FLines.resize(static_cast<size_t>(c.Saved));
    M->Save();
    view.FLines = {"a", "b", "c", "d", "e", "f"};
    const int64_t old = view.Gen++;
    view.FLines.erase(view.FLines.begin() + c.First, view.FLines.begin() + c.First + c.Removed);
    view.FLines.insert(view.FLines.begin() + c.First, "N");
    TraceViewReplaced(&view, old, c.First, c.Removed, 1);
    EXPECT_EQ(ReadFileBytes("trace.txt"), c.After) << c.Saved << " saved";
    M->Warning("w");
    std::string all;
    for (const std::string& line : view.FLines) all += line + "\r\n";
    EXPECT_EQ(ReadFileBytes("trace.txt"), all) << c.Saved << " saved";
  }
}

// Held lines wait: forgotten, or written in their place; a warning writes them before its own
// lines, so that its save holds them.
TEST_F(MessengerFile, HeldLinesAreForgottenOrWrittenInOrder) {
  TTraceCapture trace;
  M->Hold();
  M->Mess("bruit");
  EXPECT_TRUE(trace.FLines.empty());
  EXPECT_TRUE(M->Release(false));
  EXPECT_TRUE(trace.FLines.empty());
  M->Hold();
  M->Mess("a");
  M->Mess("b");
  EXPECT_TRUE(M->Release(true));
  M->Hold();
  M->Mess("c");
  M->Warning("w");
  EXPECT_FALSE(M->Holding());
  EXPECT_FALSE(M->Release(false)) << "the warning ended the hold";
  M->Mess("d");
  EXPECT_EQ(trace.FLines, (std::vector<std::string>{"a", "b", "c", "---Warning---", "w", "d"}));
  EXPECT_EQ(ReadFileBytes("trace.txt"), "a\r\nb\r\nc\r\n---Warning---\r\nw\r\n");
}

TEST_F(MessengerFile, UnwritableTraceFileDoesNotStopTracing) {
  TTraceCapture trace;
  std::filesystem::create_directory("trace.txt");  // a folder where the file should be
  M->Warning("still traced");
  M->Error("and this");
  EXPECT_TRUE(trace.Contains("still traced"));
  EXPECT_TRUE(trace.Contains("and this"));
  EXPECT_EQ(trace.FDialogs.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory("trace.txt"));
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    EXPECT_EQ(e.path().filename(), "trace.txt") << "no temporary file left";
  }
}

// A trace on a full disk is never cut in the middle of a line, and nothing stays beside it; once
// there is room again the next save writes every line.
TEST_F(MessengerFile, TraceOnAFullDiskIsNeverCut) {
  TTraceCapture trace;
  M->Warning("avant");
  const std::string before = ReadFileBytes("trace.txt");
  for (const int64_t room : {int64_t{0}, int64_t{7}}) {
    SetFolderSpaceForTests(".", room);
    M->Warning("disque plein", room);
    EXPECT_EQ(ReadFileBytes("trace.txt"), before);
  }
  SetFolderSpaceForTests("", -1);
  M->Warning("apres");
  std::string all;
  for (const std::string& line : trace.FLines) all += line + "\r\n";
  EXPECT_EQ(ReadFileBytes("trace.txt"), all);
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    EXPECT_EQ(e.path().filename(), "trace.txt");
  }
}

// Dialogs never nest. An error raised while one is open (from its event loop) writes its lines at
// once; its dialog waits, one per text, at most CONST_WAITING_DIALOGS of them, the others counted
// in one last dialog, and they show one after the other once the open one closed. A question
// (TDialogOpen) makes them wait the same way.
TEST_F(MessengerFile, ErrorDialogsNeverNest) {
  TTraceCapture trace;
  std::vector<std::string> shown;
  int depth = 0;
  int deepest = 0;
  SetErrorDialog([&](const std::string& AText) {
    deepest = std::max(deepest, ++depth);
    shown.push_back(AText);
    if (AText == "premiere") {
      for (int i = 0; i < 10; ++i) M->Error("e", i % 6);
    }
    --depth;
  });
  M->Error("premiere");
  EXPECT_EQ(deepest, 1);
  ASSERT_EQ(CONST_WAITING_DIALOGS, 4u);
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "premiere", "e 0", "e 1", "e 2", "e 3",
                       "TMessenger.Error : 2 autre(s) erreur(s) sans fenetre, voir la trace"}));
  EXPECT_EQ(std::count(trace.FLines.begin(), trace.FLines.end(), "----------ERROR----------"), 11);
  EXPECT_EQ(trace.FLines.back(),
            "TMessenger.Error : 2 autre(s) erreur(s) sans fenetre, voir la trace");
  EXPECT_FALSE(ErrorDialogsPending());

  shown.clear();
  {
    const TDialogOpen question;
    M->Error("pendant la question");
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(trace.Contains("pendant la question"));
  }
  EXPECT_EQ(shown, std::vector<std::string>{"pendant la question"});
}

// Under a hold (a datagram of a flood), an error makes the datagram noise: nothing of it is
// written and no dialog opens. A dialog that opens ends the hold, writing what it held.
TEST_F(MessengerFile, AnErrorUnderAHoldIsNoiseAndADialogEndsTheHold) {
  TTraceCapture trace;
  M->Hold();
  M->Mess("datagramme");
  M->Error("TIncomingBuffer.AddData : Mauvais total de nb de parties");
  EXPECT_TRUE(M->HeldError());
  EXPECT_TRUE(M->Release(false));
  EXPECT_FALSE(M->HeldError());
  EXPECT_TRUE(trace.FLines.empty());
  EXPECT_TRUE(trace.FDialogs.empty());
  EXPECT_FALSE(std::filesystem::exists("trace.txt"));

  M->Hold();
  M->Mess("liste");
  {
    const TDialogOpen question;
    EXPECT_FALSE(M->Holding());
    M->Hold();  // a datagram handled in the question's event loop is held on its own
    M->Mess("bruit");
    EXPECT_TRUE(M->Release(false));
  }
  EXPECT_FALSE(M->Release(false)) << "the question ended the hold";
  EXPECT_EQ(trace.FLines, std::vector<std::string>{"liste"});
}

TEST(TraceSession, NoticeSaysWhenAndWhere) {
  std::tm when{};
  when.tm_year = 126;
  when.tm_mon = 11;
  when.tm_mday = 18;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 3;
  EXPECT_EQ(TraceSessionNotice(when, true),
            "Trace_Form : nouvelle session le 18/12/2026 a 09:05:03, trace de la session "
            "precedente enregistree dans " +
                TraceArchiveName(1));
  EXPECT_EQ(TraceSessionNotice(when, false),
            "Trace_Form : nouvelle session le 18/12/2026 a 09:05:03, trace de la session "
            "precedente non enregistree (ecriture impossible dans " +
                TraceArchiveName(1) + ")");
}

// A start finds the trace file an earlier session left: its bytes go after what the rotated
// files hold, by their rules, and the trace file then holds the new session's lines alone.
TEST_F(MessengerFile, StartPutsTheEarlierSessionsTraceIntoTheRotatedFiles) {
  struct TCase {
    const char* Name;
    std::string Trace;    // trace.txt as the earlier session left it
    std::string Newest;   // trace.1.txt before the start
    std::string Newest1;  // trace.1.txt after
    std::string Second;   // trace.2.txt after
  };
  const std::string trace = "Trace_Memo\r\na\r\n\r\n---Warning---\r\nw\r\n";
  // A file that the next line no longer fits in, and one whose line end straddles the block
  // the file is read by.
  const std::string full(CONST_TRACE_ARCHIVE_BYTES - 7, 'o');
  const std::string straddling = std::string((size_t{1} << 20) - 1, 'x') + "\r\ny\r\n";
  const std::vector<TCase> cases = {
      {"alone", trace, "", trace, ""},
      {"after lines that left its window", trace, "old 1\r\nold 2\r\n",
       "old 1\r\nold 2\r\n" + trace, ""},
      {"line breaks inside its lines", "a\nb\r\rc\r\n\n\r\n", "", "a\nb\r\rc\r\n\n\r\n", ""},
      {"last line cut short", "a\r\nb", "", "a\r\nb\r\n", ""},
      {"newest file full", "abcdef\r\n", full, "abcdef\r\n", full},
      {"line end across a read", straddling, "", straddling, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempWorkDir dir;
    WriteFileBytes("trace.txt", c.Trace);
    if (!c.Newest.empty()) WriteFileBytes(TraceArchiveName(1), c.Newest);
    TTraceCapture view;
    view.AppendLine("Trace_Memo");
    const std::time_t before = std::time(nullptr);
    StartTraceSession();
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(ReadFileBytes(TraceArchiveName(1)) == c.Newest1);
    EXPECT_TRUE(ReadFileBytes(TraceArchiveName(2)) == c.Second);
    EXPECT_FALSE(std::filesystem::exists(TraceArchiveName(3)));
    ASSERT_EQ(view.FLines.size(), 2u);
    EXPECT_TRUE(IsSessionNotice(view.FLines[1], before, after, true)) << view.FLines[1];
    EXPECT_EQ(ReadFileBytes("trace.txt"), "Trace_Memo\r\n" + view.FLines[1] + "\r\n");
    // The session goes on as any other: its saves only add to its own file.
    M->Warning("w");
    EXPECT_EQ(ReadFileBytes("trace.txt"),
              "Trace_Memo\r\n" + view.FLines[1] + "\r\n---Warning---\r\nw\r\n");
    EXPECT_TRUE(ReadFileBytes(TraceArchiveName(1)) == c.Newest1);
  }
}

// Without an earlier trace there is nothing to say: the design's first warning gives its three
// lines. An empty file holds nothing to keep either.
TEST_F(MessengerFile, StartWithoutAnEarlierTraceChangesNothing) {
  for (const bool emptyFile : {false, true}) {
    TTempWorkDir dir;
    if (emptyFile) WriteFileBytes("trace.txt", "");
    TTraceCapture view;
    view.AppendLine("Trace_Memo");
    StartTraceSession();
    EXPECT_EQ(view.FLines, std::vector<std::string>{"Trace_Memo"});
    EXPECT_FALSE(std::filesystem::exists(TraceArchiveName(1)));
    M->Warning("w");
    EXPECT_EQ(ReadFileBytes("trace.txt"), "Trace_Memo\r\n---Warning---\r\nw\r\n");
  }
}

// The rotated file cannot be written: the notice says so, and the earlier trace stays where it
// is until a save of this session has to write over it.
TEST_F(MessengerFile, StartThatCannotArchiveSaysSoAndLeavesTheFile) {
  const std::string earlier = "Trace_Memo\r\nancienne\r\n";
  WriteFileBytes("trace.txt", earlier);
  std::filesystem::create_directory(TraceArchiveName(1));
  TTraceCapture view;
  const std::time_t before = std::time(nullptr);
  StartTraceSession();
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(view.FLines.size(), 1u);
  EXPECT_TRUE(IsSessionNotice(view.FLines[0], before, after, false)) << view.FLines[0];
  EXPECT_EQ(ReadFileBytes("trace.txt"), earlier);
}

}  // namespace
