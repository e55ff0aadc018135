// The trace window: shows every line the messenger writes.
#pragma once

#include <QElapsedTimer>
#include <QListView>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ltrace_unit.h"

class QLabel;
class QPushButton;
class QTimer;
class TTraceLines;

// The text box: a list of the trace's lines, one row each, all of one height, so that it keeps
// nothing per line but what the window already holds (its bytes). Lines are selected whole
// (click, Shift or Ctrl and click, a drag, Shift and the arrows, Ctrl+A) and Ctrl+C or its menu
// copies them; a double click or F2 opens a line in an editor, where its characters can be
// selected, copied or changed.
class TTraceMemo : public QListView {
 public:
  explicit TTraceMemo(QWidget* AParent);
  // The selected lines in their order as shown, one after another with '\n' between them; the
  // current line when none is selected.
  QString SelectedText() const;
  void CopySelection() const;
  // The user is at work in the box (an open editor, a drag): new lines do not move it then.
  bool InUse() const { return state() != NoState; }
  // Widens the rows to the width of AText when it is wider than every line so far.
  void Measure(const QString& AText);
  void ForgetWidths() { FWidest = 0; }
  int Widest() const { return FWidest; }

 protected:
  void changeEvent(QEvent* AEvent) override;

 private:
  void TakeFontWidths();

  int FWidest = 0;
  // Widths of the characters U+0000 to U+00FF in the box's font, and of its widest character.
  std::array<qreal, 256> FAdvance{};
  qreal FMaxAdvance = 0;
};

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
  // their place says how many have left and where. The box keeps nothing per line beyond the
  // bytes kept here: some 140 bytes of heap a line, 4 MiB at the bound (bench_trace), where a
  // text box's document took 1 KiB a line. The bound stays where it was, so that the trace file
  // and the box's layout, which follow the window, stay as cheap. Half of the lines leave at a
  // time, so that the trace file is rewritten once for as many lines as it then keeps.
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
  TTraceMemo* Trace_Memo;

 protected:
  void closeEvent(QCloseEvent* AEvent) override;  // FormClose
  void resizeEvent(QResizeEvent* AEvent) override;

 private:
  friend class TTraceLines;
  void Trim();
  // The user changed line ARow in the box.
  void UserEdited(size_t ARow, const QString& AText);

  // The trace as its bytes: what AllLines gives, Save writes and the box shows. The box shows
  // them decoded (an invalid UTF-8 sequence appears as U+FFFD there and nowhere else).
  std::vector<std::string> FLines;
  // How many of FLines the box shows (its rows); the rest wait for the next flush.
  size_t FShown = 0;
  TTraceLines* FModel;
  QTimer* FFlushTimer;
  QElapsedTimer FSinceFlush;
  QElapsedTimer FSinceRepaint;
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
