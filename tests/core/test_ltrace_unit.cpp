#include <gtest/gtest.h>

#include <filesystem>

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

TEST_F(MessengerFile, UnwritableTraceFileDoesNotStopTracing) {
  TTraceCapture trace;
  std::filesystem::create_directory("trace.txt");  // a folder where the file should be
  M->Warning("still traced");
  M->Error("and this");
  EXPECT_TRUE(trace.Contains("still traced"));
  EXPECT_TRUE(trace.Contains("and this"));
  EXPECT_EQ(trace.FDialogs.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory("trace.txt"));
  EXPECT_FALSE(std::filesystem::exists("trace.txt.tmp"));
}

}  // namespace
