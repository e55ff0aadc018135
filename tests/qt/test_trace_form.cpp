#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "ltrace_form.h"
#include "ltrace_unit.h"
#include "qt_wait.h"
#include "trace_capture.h"

namespace {

int Rows(const TTrace_Form& AForm) {
  return AForm.Trace_Memo->model()->rowCount();
}

// Runs the event loop until the box shows every line, as it does for a user looking at it.
bool Shown(TTrace_Form& AForm) {
  return WaitUntil([&] { return Rows(AForm) == AForm.LineCount(); }, 1000);
}

// The text of row ARow as the box shows it.
QString Row(const TTrace_Form& AForm, int ARow) {
  return AForm.Trace_Memo->model()->index(ARow, 0).data().toString();
}

// Every row, one after another, as the box shows them.
QString BoxText(const TTrace_Form& AForm) {
  QStringList rows;
  for (int r = 0; r < Rows(AForm); ++r) rows << Row(AForm, r);
  return rows.join(u'\n');
}

QPoint RowCentre(const TTrace_Form& AForm, int ARow) {
  return AForm.Trace_Memo->visualRect(AForm.Trace_Memo->model()->index(ARow, 0)).center();
}

void ClickRow(TTrace_Form& AForm, int ARow, Qt::KeyboardModifiers AModifiers = {}) {
  QTest::mouseClick(AForm.Trace_Memo->viewport(), Qt::LeftButton, AModifiers,
                    RowCentre(AForm, ARow));
}

// Opens line ARow in its editor as the user does (a double click), and gives the editor.
QLineEdit* OpenEditor(TTrace_Form& AForm, int ARow) {
  const QPoint at = RowCentre(AForm, ARow);
  QTest::mouseClick(AForm.Trace_Memo->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(AForm.Trace_Memo->viewport(), Qt::LeftButton, {}, at);
  return AForm.Trace_Memo->findChild<QLineEdit*>();
}

// Return in the editor: the line is taken at the next event-loop turn, as the view does it.
bool Commit(QLineEdit* AEditor) {
  QPointer<QLineEdit> editor(AEditor);
  QTest::keyClick(AEditor, Qt::Key_Return);
  return WaitUntil([&] { return editor.isNull() || !editor->isVisible(); }, 1000);
}

class TraceForm : public ::testing::Test {
 protected:
  void SetUp() override { CaptureDialogs(Dialogs); }
  void TearDown() override { ReleaseDialogs(); }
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
  EXPECT_EQ(BoxText(form), "Trace_Memo\n---Warning---\npremier 1");
  EXPECT_EQ(form.Trace_Memo->currentIndex().row(), 2) << "caret on the last line";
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
  // The user types over a line the box shows: the editor opens with the line selected.
  ASSERT_TRUE(Shown(form));
  QLineEdit* editor = OpenEditor(form, 2);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "a");
  QTest::keyClicks(editor, "typed by hand");
  // A line that comes meanwhile leaves the editor where it is.
  const QPointer<QLineEdit> open(editor);
  M->Mess("pendant");
  ASSERT_TRUE(Shown(form));
  ASSERT_TRUE(!open.isNull() && open->isVisible());
  ASSERT_TRUE(Commit(editor));
  M->Warning("b");
  EXPECT_EQ(ReadFileBytes("trace.txt"),
            "Trace_Memo\r\n---Warning---\r\ntyped by hand\r\npendant\r\n---Warning---\r\nb\r\n");
  // A line already saved: the whole file is written again.
  ASSERT_TRUE(Shown(form));
  editor = OpenEditor(form, 0);
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "replaced");
  ASSERT_TRUE(Commit(editor));
  // Escape leaves a line as it was.
  editor = OpenEditor(form, 1);
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "dropped");
  QTest::keyClick(editor, Qt::Key_Escape);
  M->Warning("c");
  EXPECT_EQ(ReadFileBytes("trace.txt"),
            "replaced\r\n---Warning---\r\ntyped by hand\r\npendant\r\n---Warning---\r\nb\r\n"
            "---Warning---\r\nc\r\n");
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
  EXPECT_EQ(Row(form, 1), QString::fromUtf8("caf\xEF\xBF\xBD"));
  // A line opened in its editor and closed unchanged keeps its bytes; an edit elsewhere takes
  // back only the line it touched.
  QLineEdit* editor = OpenEditor(form, 1);
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(Commit(editor));
  editor = OpenEditor(form, 0);
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Home);
  QTest::keyClicks(editor, "X");
  ASSERT_TRUE(Commit(editor));
  M->Save();
  EXPECT_EQ(form.AllLines(),
            (std::vector<std::string>{"XTrace_Memo", latin1, "---Warning---", cut}));
  EXPECT_EQ(ReadFileBytes("trace.txt"),
            "XTrace_Memo\r\n" + latin1 + "\r\n---Warning---\r\n" + cut + "\r\n");
}

// Lines go into the box together at the next event-loop turn, in order; Refresh puts them in at
// once, and Save never waits for them.
TEST_F(TraceForm, LinesOfOneTurnGoInTogetherInOrder) {
  TTrace_Form form;
  for (int i = 1; i <= 3; ++i) M->Mess("ligne", i);
  EXPECT_EQ(Rows(form), 1);
  M->Save();
  EXPECT_EQ(ReadFileBytes("trace.txt"), "Trace_Memo\r\nligne 1\r\nligne 2\r\nligne 3\r\n");
  M->Refresh();
  EXPECT_EQ(BoxText(form), "Trace_Memo\nligne 1\nligne 2\nligne 3");
  // A line holding line breaks stays one line, shown with their pictures.
  M->Mess("a\r\nb");
  M->Mess("suite");
  ASSERT_TRUE(Shown(form));
  // F2 opens the current line, the newest, in its editor.
  QTest::keyClick(form.Trace_Memo, Qt::Key_F2);
  QLineEdit* editor = form.Trace_Memo->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_End);
  QTest::keyClick(editor, Qt::Key_Z);
  ASSERT_TRUE(Commit(editor));
  EXPECT_EQ(Rows(form), 6);
  EXPECT_EQ(Row(form, 5), "suitez");
  EXPECT_EQ(Row(form, 4), QString::fromUtf8("a\xE2\x90\x8D\xE2\x90\x8A"
                                            "b"));
  EXPECT_EQ(form.AllLines(), (std::vector<std::string>{"Trace_Memo", "ligne 1", "ligne 2",
                                                       "ligne 3", "a\r\nb", "suitez"}));
}

// Lines are selected whole, with the mouse or the keyboard, and copied in the order the box shows
// them, one after another; inside a line, its editor selects and copies characters.
TEST_F(TraceForm, SelectedLinesAreCopiedWhole) {
  TTrace_Form form;
  for (int i = 1; i <= 6; ++i) M->Mess("ligne", i);
  ASSERT_TRUE(Shown(form));
  QClipboard* clipboard = QGuiApplication::clipboard();
  auto copied = [&] {
    clipboard->setText("rien");
    QTest::keyClick(form.Trace_Memo, Qt::Key_C, Qt::ControlModifier);
    return clipboard->text();
  };
  // A click, Shift and a click further down, then Ctrl and a click above them.
  ClickRow(form, 2);
  ClickRow(form, 4, Qt::ShiftModifier);
  ClickRow(form, 0, Qt::ControlModifier);
  EXPECT_EQ(copied(), "Trace_Memo\nligne 2\nligne 3\nligne 4");
  // Shift and the arrows from the current line.
  ClickRow(form, 5);
  QTest::keyClick(form.Trace_Memo, Qt::Key_Up, Qt::ShiftModifier);
  QTest::keyClick(form.Trace_Memo, Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(copied(), "ligne 3\nligne 4\nligne 5");
  // A drag over the lines.
  QWidget* viewport = form.Trace_Memo->viewport();
  QTest::mousePress(viewport, Qt::LeftButton, {}, RowCentre(form, 1));
  QTest::mouseMove(viewport, RowCentre(form, 2));
  QTest::mouseMove(viewport, RowCentre(form, 3));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, RowCentre(form, 3));
  EXPECT_EQ(copied(), "ligne 1\nligne 2\nligne 3");
  // New lines leave the selection as it is; the caret goes to the newest line.
  M->Mess("ligne 7");
  ASSERT_TRUE(Shown(form));
  EXPECT_EQ(form.Trace_Memo->currentIndex().row(), 7);
  EXPECT_EQ(copied(), "ligne 1\nligne 2\nligne 3");
  // Ctrl+A: every line, as the text box gave them.
  QTest::keyClick(form.Trace_Memo, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(copied(), BoxText(form));
  EXPECT_EQ(BoxText(form).count(u'\n'), 7);
  // The box's menu does the same.
  ClickRow(form, 6);
  const QList<QAction*> menu = form.Trace_Memo->actions();
  ASSERT_EQ(menu.size(), 2);
  EXPECT_EQ(menu[0]->text(), "Copier");
  EXPECT_EQ(menu[1]->text(), QString::fromUtf8("Tout sélectionner"));
  clipboard->setText("rien");
  menu[0]->trigger();
  EXPECT_EQ(clipboard->text(), "ligne 6");
  menu[1]->trigger();
  menu[0]->trigger();
  EXPECT_EQ(clipboard->text(), BoxText(form));
  // Characters of one line: its editor, Shift and the arrows, Ctrl+C there.
  QLineEdit* editor = OpenEditor(form, 3);
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Home);
  for (int i = 0; i < 5; ++i) QTest::keyClick(editor, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), "ligne");
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(form.AllLines()[3], "ligne 3");
}

// Rows are one line high whatever their length; a long line is shown whole, the box scrolling
// sideways to its end.
TEST_F(TraceForm, LongLineIsShownWholeOnOneRow) {
  TTrace_Form form;
  M->Mess("court");
  M->Mess("debut " + std::string(3000, 'x') + " fin");
  M->Mess("court");
  ASSERT_TRUE(Shown(form));
  const QAbstractItemModel* model = form.Trace_Memo->model();
  const QRect shortRow = form.Trace_Memo->visualRect(model->index(1, 0));
  const QRect longRow = form.Trace_Memo->visualRect(model->index(2, 0));
  EXPECT_EQ(longRow.height(), shortRow.height());
  const int width = form.Trace_Memo->fontMetrics().horizontalAdvance(Row(form, 2));
  EXPECT_GE(longRow.width(), width);
  QScrollBar* sideways = form.Trace_Memo->horizontalScrollBar();
  EXPECT_GE(sideways->maximum() + form.Trace_Memo->viewport()->width(), width);
  // Clear forgets the width: short lines then have nothing to scroll.
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  M->Mess("court");
  ASSERT_TRUE(Shown(form));
  EXPECT_EQ(sideways->maximum(), 0);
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
  EXPECT_EQ(Row(form, 1).toStdString(), window[1]);
  EXPECT_EQ(Row(form, Rows(form) - 1), "fin");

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
