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
  // The window holds at most this many lines; past it, the oldest CONST_TRIM_LINES leave at
  // once (after the initial line, which stays) for the rotated trace files, and one line in
  // their place says how many have left and where. Measured in the real window on an X
  // display over a long run of loads, a line costs some 950 bytes of resident memory in all
  // (the text box's document and its reserve, its layout, the bytes kept here): the window
  // stays under 30 MiB. Half of it leaves at a time, so that the trace file, which follows the
  // window, is rewritten once for as many lines as it then keeps.
  static constexpr int64_t CONST_MAX_LINES = 30000;
  static constexpr int64_t CONST_TRIM_LINES = 15000;
  // Lines that have left the window since it was created or cleared.
  int64_t TrimmedLines() const { return FTrimmed; }
  // The line that stands for them.
  static std::string TrimNotice(int64_t ALines, bool AArchived);
  int64_t LineCount() const override;
  std::vector<std::string> LinesFrom(int64_t AFirst) const override;

  void FormCreate();
  void Button1Click();
  // Moves the window below ARect (screen coordinates) when it covers it, shrinking it if the
  // screen is too low for it there.
  void KeepClearOf(const QRect& ARect);
  void Trace_MemoChange();

  QPushButton* Button1;
  QLabel* Label[10];
  QPlainTextEdit* Trace_Memo;

 protected:
  void closeEvent(QCloseEvent* AEvent) override;  // FormClose
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;

 private:
  void UserEdited(int APosition, int AAdded);
  void Trim();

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
  // The initial line is still the first one (no Clear since).
  bool FInitialFirst = true;
  int64_t FTrimmed = 0;
  // The notice line now in the window, if any.
  std::string FNotice;
  // What the text box gave up to a window smaller than the design's.
  QSize FShrunk{0, 0};
};

extern TTrace_Form* Trace_Form;
