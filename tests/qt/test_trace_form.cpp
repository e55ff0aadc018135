#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "ltrace_form.h"
#include "ltrace_unit.h"
#include "qt_wait.h"
#include "trace_capture.h"

namespace {

// Runs the event loop until the box shows every line, as it does for a user looking at it.
bool Shown(TTrace_Form& AForm) {
  return WaitUntil([&] { return AForm.Trace_Memo->document()->blockCount() == AForm.LineCount(); },
                   1000);
}

class TraceForm : public ::testing::Test {
 protected:
  void SetUp() override {
    SetStdoutMirror(false);
    SetErrorDialog([this](const std::string& s) { Dialogs.push_back(s); });
  }
  void TearDown() override {
    SetErrorDialog(nullptr);
    SetStdoutMirror(true);
  }
  TTempWorkDir Dir;
  std::vector<std::string> Dialogs;
};

TEST_F(TraceForm, LayoutAndFirstWarning) {
  TTrace_Form form;
  EXPECT_EQ(Trace_Form, &form);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowTitle(), "Trace_Form");
  EXPECT_EQ(form.size(), QSize(1820, 374));
  EXPECT_EQ(form.Button1->text(), "Clear");
  EXPECT_EQ(form.Button1->geometry(), QRect(672, 8, 75, 25));
  EXPECT_EQ(form.Trace_Memo->geometry(), QRect(8, 56, 1800, 312));
  EXPECT_EQ(form.Label[9]->text(), "Label10");
  EXPECT_EQ(form.Label[9]->pos(), QPoint(216, 32));
  EXPECT_EQ(form.AllLines(), std::vector<std::string>{"Trace_Memo"});

  M->Warning("premier", 1);
  EXPECT_EQ(ReadFileBytes("trace.txt"), "Trace_Memo\r\n---Warning---\r\npremier 1\r\n");
  // The lines reach the box together, from the event loop.
  ASSERT_TRUE(Shown(form));
  EXPECT_EQ(form.Trace_Memo->toPlainText(), "Trace_Memo\n---Warning---\npremier 1");
  EXPECT_EQ(form.Trace_Memo->textCursor().position(),
            form.Trace_Memo->document()->characterCount() - 1)
      << "caret at the end of the text";
}

TEST_F(TraceForm, ClearThenShowKeepsTheLeadingEmptyLine) {
  TTrace_Form form;
  M->Mess("avant");
  M->Warning("w");
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_TRUE(form.AllLines().empty());
  EXPECT_EQ(ReadFileBytes("trace.txt"), "Trace_Memo\r\navant\r\n---Warning---\r\nw\r\n")
      << "Clear alone does not touch the file";
  M->Show("affiche");
  EXPECT_EQ(ReadFileBytes("trace.txt"), "\r\n-----Show-----\r\naffiche\r\n");
  M->Mess("");
  M->Warning("x");
  EXPECT_EQ(ReadFileBytes("trace.txt"),
            "\r\n-----Show-----\r\naffiche\r\n\r\n---Warning---\r\nx\r\n");
}

TEST_F(TraceForm, UserEditIsSavedAsShown) {
  TTrace_Form form;
  M->Warning("a");
  // The user types into what the box shows.
  ASSERT_TRUE(Shown(form));
  form.Trace_Memo->appendPlainText("typed by hand");
  M->Warning("b");
  EXPECT_EQ(ReadFileBytes("trace.txt"),
            "Trace_Memo\r\n---Warning---\r\na\r\ntyped by hand\r\n---Warning---\r\nb\r\n");
  ASSERT_TRUE(Shown(form));
  form.Trace_Memo->setPlainText("replaced");
  M->Warning("c");
  EXPECT_EQ(ReadFileBytes("trace.txt"), "replaced\r\n---Warning---\r\nc\r\n");
}

// Bytes that are not UTF-8 (Latin-1 text, a part datagram cut inside an "é") reach the lines,
// the file and standard output unchanged; only the box shows them decoded.
TEST_F(TraceForm, LinesKeepTheirBytesEverywhere) {
  TTrace_Form form;
  const std::string latin1 = "caf\xE9";
  const std::string cut = std::string("Adding Data partiel;1;2;ID;caf\xC3");
  SetStdoutMirror(true);
  testing::internal::CaptureStdout();
  M->Mess(latin1);
  M->Warning(cut);
  const std::string out = testing::internal::GetCapturedStdout();
  SetStdoutMirror(false);
  const std::vector<std::string> lines = {"Trace_Memo", latin1, "---Warning---", cut};
  EXPECT_EQ(form.AllLines(), lines);
  EXPECT_EQ(out, latin1 + "\n---Warning---\n" + cut + "\n");
  EXPECT_EQ(ReadFileBytes("trace.txt"),
            "Trace_Memo\r\n" + latin1 + "\r\n---Warning---\r\n" + cut + "\r\n");
  M->Refresh();
  EXPECT_EQ(form.Trace_Memo->document()->findBlockByNumber(1).text(),
            QString::fromUtf8("caf\xEF\xBF\xBD"));
  // An edit elsewhere takes back only the lines it touched.
  QTextCursor cursor(form.Trace_Memo->document()->findBlockByNumber(0));
  cursor.insertText("X");
  M->Save();
  EXPECT_EQ(form.AllLines(),
            (std::vector<std::string>{"XTrace_Memo", latin1, "---Warning---", cut}));
  EXPECT_EQ(ReadFileBytes("trace.txt"),
            "XTrace_Memo\r\n" + latin1 + "\r\n---Warning---\r\n" + cut + "\r\n");
}

// Lines go into the box together at the next event-loop turn, in order; Refresh and the
// user's first key put them in at once, and Save never waits for them.
TEST_F(TraceForm, LinesOfOneTurnGoInTogetherInOrder) {
  TTrace_Form form;
  for (int i = 1; i <= 3; ++i) M->Mess("ligne", i);
  EXPECT_EQ(form.Trace_Memo->document()->blockCount(), 1);
  M->Save();
  EXPECT_EQ(ReadFileBytes("trace.txt"), "Trace_Memo\r\nligne 1\r\nligne 2\r\nligne 3\r\n");
  M->Refresh();
  EXPECT_EQ(form.Trace_Memo->toPlainText(), "Trace_Memo\nligne 1\nligne 2\nligne 3");
  // A line holding line breaks stays one line, shown with their pictures.
  M->Mess("a\r\nb");
  M->Mess("suite");
  QTest::keyClick(form.Trace_Memo, Qt::Key_Z);
  EXPECT_EQ(form.Trace_Memo->document()->blockCount(), 6);
  EXPECT_EQ(form.Trace_Memo->document()->lastBlock().text(), "suitez");
  EXPECT_EQ(form.Trace_Memo->document()->findBlockByNumber(4).text(),
            QString::fromUtf8("a\xE2\x90\x8D\xE2\x90\x8A"
                              "b"));
  EXPECT_EQ(form.AllLines(), (std::vector<std::string>{"Trace_Memo", "ligne 1", "ligne 2",
                                                       "ligne 3", "a\r\nb", "suitez"}));
}

TEST_F(TraceForm, ClosingHidesAndTracingGoesOn) {
  TTrace_Form form;
  form.close();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.AllLines().back(), "1");
  M->Error("encore");
  EXPECT_EQ(form.AllLines().back(), "encore");
  EXPECT_EQ(Dialogs, std::vector<std::string>{"encore"});
  EXPECT_EQ(ReadFileBytes("trace.txt"),
            "Trace_Memo\r\n1\r\n\r\n----------ERROR----------\r\nencore\r\n");
}

// The lines of a file written with the trace's line ends.
std::vector<std::string> FileLines(const std::string& AName) {
  const std::string bytes = ReadFileBytes(AName);
  std::vector<std::string> lines;
  for (size_t start = 0; start < bytes.size();) {
    const size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

struct TFillCase {
  const char* Name;
  size_t LineBytes;
  int64_t Lines;
  // Whether every line that left the window is still in the rotated files.
  bool AllKept;
};

class TraceFormFill : public TraceForm, public ::testing::WithParamInterface<TFillCase> {};

// The window fills past its bound, with warnings on the way (each saves): the lines that leave
// it are in the rotated files in order, nothing missing, nothing doubled, up to where the window
// starts; the window keeps its initial line and one notice; the trace file is the window.
TEST_P(TraceFormFill, LinesLeaveForTheRotatedFilesInOrder) {
  const TFillCase& c = GetParam();
  TTrace_Form form;
  std::vector<std::string> sent{"Trace_Memo"};
  for (int64_t i = 0; i < c.Lines; ++i) {
    std::string line = "ligne " + std::to_string(i) + " ";
    line.resize(c.LineBytes, 'x');
    if (i % 9973 == 0) {
      M->Warning(line);
      sent.emplace_back("---Warning---");
    } else {
      M->Mess(line);
    }
    sent.push_back(line);
    // The box takes the lines as the event loop turns, so trims meet shown and waiting lines.
    if (i % 1000 == 0) QCoreApplication::processEvents();
  }
  M->Warning("fin");
  sent.emplace_back("---Warning---");
  sent.emplace_back("fin");

  const std::vector<std::string> window = form.AllLines();
  ASSERT_LE(static_cast<int64_t>(window.size()), TTrace_Form::CONST_MAX_LINES);
  const int64_t trimmed = form.TrimmedLines();
  ASSERT_GT(trimmed, 0);
  ASSERT_EQ(static_cast<int64_t>(window.size()), static_cast<int64_t>(sent.size()) - trimmed + 1);
  EXPECT_EQ(window[0], "Trace_Memo");
  EXPECT_EQ(window[1], TTrace_Form::TrimNotice(trimmed, true));
  EXPECT_TRUE(std::equal(window.begin() + 2, window.end(), sent.begin() + 1 + trimmed));
  EXPECT_EQ(FileLines("trace.txt"), window);

  // Oldest file first; each within its bound.
  std::vector<std::string> archived;
  for (int32_t i = CONST_TRACE_ARCHIVES; i >= 1; --i) {
    const std::string name = TraceArchiveName(i);
    if (!std::filesystem::exists(name)) continue;
    EXPECT_LE(std::filesystem::file_size(name), CONST_TRACE_ARCHIVE_BYTES) << name;
    const std::vector<std::string> lines = FileLines(name);
    archived.insert(archived.end(), lines.begin(), lines.end());
  }
  EXPECT_FALSE(std::filesystem::exists(TraceArchiveName(CONST_TRACE_ARCHIVES + 1)));
  ASSERT_LE(static_cast<int64_t>(archived.size()), trimmed);
  if (c.AllKept) {
    EXPECT_EQ(static_cast<int64_t>(archived.size()), trimmed);
  } else {
    EXPECT_LT(static_cast<int64_t>(archived.size()), trimmed);
    EXPECT_GT(archived.size() * (c.LineBytes + 2),
              (CONST_TRACE_ARCHIVES - 1) * CONST_TRACE_ARCHIVE_BYTES);
  }
  // The newest of them end right where the window starts.
  const auto end = sent.begin() + 1 + trimmed;
  EXPECT_TRUE(std::equal(archived.begin(), archived.end(),
                         end - static_cast<std::ptrdiff_t>(archived.size())));

  // The box shows the same lines.
  ASSERT_TRUE(Shown(form));
  const QTextDocument* doc = form.Trace_Memo->document();
  EXPECT_EQ(doc->findBlockByNumber(1).text().toStdString(), window[1]);
  EXPECT_EQ(doc->lastBlock().text(), "fin");

  // Clear starts over: the next trim's notice counts from there, and no initial line stays.
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_EQ(form.TrimmedLines(), 0);
  EXPECT_EQ(FileLines("trace.txt"), window) << "Clear alone does not touch the file";
}

INSTANTIATE_TEST_SUITE_P(
    Fill, TraceFormFill,
    ::testing::Values(TFillCase{"ShortLinesAllKept", 120, 3 * TTrace_Form::CONST_MAX_LINES, true},
                      TFillCase{"LongLinesOldestGo", 600, 3 * TTrace_Form::CONST_MAX_LINES, false}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TraceForm, DestroyedWindowStopsTheTrace) {
  { TTrace_Form form; }
  EXPECT_EQ(GetTraceView(), nullptr);
  M->Warning("dropped");
  EXPECT_FALSE(std::filesystem::exists("trace.txt"));
}

}  // namespace
