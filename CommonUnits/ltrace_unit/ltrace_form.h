// The trace window: shows every line the messenger writes.
#pragma once

#include <QWidget>
#include <cstdint>

#include "ltrace_unit.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TTrace_Form : public QWidget, public TTraceView {
  Q_OBJECT

 public:
  explicit TTrace_Form(QWidget* AParent = nullptr);
  ~TTrace_Form() override;

  // TTraceView
  void AppendLine(const std::string& ALine) override;
  std::vector<std::string> AllLines() const override;
  void Repaint() override;
  int64_t Generation() const override { return FGeneration; }
  int64_t LineCount() const override;
  std::vector<std::string> LinesFrom(int64_t AFirst) const override;

  void FormCreate();
  void Button1Click();
  void Trace_MemoChange();

  QPushButton* Button1;
  QLabel* Label[10];
  QPlainTextEdit* Trace_Memo;

 protected:
  void closeEvent(QCloseEvent* AEvent) override;  // FormClose

 private:
  // The memo holds no line at all after Clear; an empty document would otherwise read as
  // one empty line, and an empty line appended to it would vanish.
  bool FEmpty = false;
  bool FAppending = false;
  int64_t FGeneration = 0;
};

extern TTrace_Form* Trace_Form;
