#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "ltrace_form.h"
#include "ltrace_unit.h"
#include "trace_capture.h"

namespace {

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
  form.Trace_Memo->appendPlainText("typed by hand");
  M->Warning("b");
  EXPECT_EQ(ReadFileBytes("trace.txt"),
            "Trace_Memo\r\n---Warning---\r\na\r\ntyped by hand\r\n---Warning---\r\nb\r\n");
  form.Trace_Memo->setPlainText("replaced");
  M->Warning("c");
  EXPECT_EQ(ReadFileBytes("trace.txt"), "replaced\r\n---Warning---\r\nc\r\n");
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

TEST_F(TraceForm, DestroyedWindowStopsTheTrace) {
  { TTrace_Form form; }
  EXPECT_EQ(GetTraceView(), nullptr);
  M->Warning("dropped");
  EXPECT_FALSE(std::filesystem::exists("trace.txt"));
}

}  // namespace
