// The trace window: shows every line the messenger writes.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "ltrace_unit.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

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
  // Puts the lines not yet shown into the text box.
  void Flush();

  // Lines go into the box at most this often, and at once after a quiet spell.
  static constexpr int CONST_FLUSH_MS = 50;
  // Refresh repaints at most this often.
  static constexpr int CONST_REPAINT_MS = 20;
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
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  void UserEdited(int APosition, int AAdded);

  // The trace as its bytes: what AllLines gives and Save writes. The text box only shows
  // them decoded (an invalid UTF-8 sequence appears as U+FFFD there and nowhere else).
  std::vector<std::string> FLines;
  // How many of FLines the text box holds; the rest wait for the next flush. An empty text
  // box holds 0 or 1 (empty) line: this count tells which.
  size_t FShown = 0;
  QTimer* FFlushTimer;
  QElapsedTimer FSinceFlush;
  QElapsedTimer FSinceRepaint;
  bool FAppending = false;
  int64_t FGeneration = 0;
};

extern TTrace_Form* Trace_Form;
