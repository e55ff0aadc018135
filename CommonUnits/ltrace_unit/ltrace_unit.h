// The messenger M: every unit reports through it to the trace view, standard output and
// ./trace.txt.
#pragma once

#include <concepts>
#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What the messenger needs of the trace window.
class TTraceView {
 public:
  virtual ~TTraceView() = default;
  virtual void AppendLine(const std::string& ALine) = 0;  // append, caret to the end
  virtual std::vector<std::string> AllLines() const = 0;  // every line, for Save
  virtual void Repaint() = 0;                             // for Refresh

  // Optional, so that Save can write only what changed. A view that keeps the defaults
  // is rewritten whole at every save.
  // Changes whenever lines are removed or edited (not when lines are only appended);
  // -1: the view does not track this.
  virtual int64_t Generation() const { return -1; }
  virtual int64_t LineCount() const { return static_cast<int64_t>(AllLines().size()); }
  // Lines from AFirst (0-based) to the end.
  virtual std::vector<std::string> LinesFrom(int64_t AFirst) const;
};

// nullptr: lines are dropped and Save does nothing.
void SetTraceView(TTraceView* AView);
TTraceView* GetTraceView();
// How Error shows its dialog; nullptr: no dialog.
void SetErrorDialog(std::function<void(const std::string&)> AShow);

// While one of these lives, Error writes its lines at once but holds its dialog back: a dialog
// runs an event loop, which must not run inside a paint, nor in the middle of an operation that
// other events would see half done. Each distinct text is held once.
// Held and waiting dialogs are one queue of at most CONST_WAITING_DIALOGS distinct texts; past
// it they are counted, and one last dialog says how many the trace alone holds.
constexpr size_t CONST_WAITING_DIALOGS = 4;
class THoldErrorDialogs {
 public:
  THoldErrorDialogs();
  ~THoldErrorDialogs();
  THoldErrorDialogs(const THoldErrorDialogs&) = delete;
  THoldErrorDialogs& operator=(const THoldErrorDialogs&) = delete;
};
// A dialog that waits for the user (an error's, a question) is open while one of these lives:
// dialogs never nest, so an error raised meanwhile writes its lines at once and its dialog waits
// until the last one open closes, then shows. The lines held for the datagram being handled
// (TMessenger::Hold) are written when it starts, so that a dialog never keeps a hold open.
class TDialogOpen {
 public:
  TDialogOpen();
  ~TDialogOpen();
  TDialogOpen(const TDialogOpen&) = delete;
  TDialogOpen& operator=(const TDialogOpen&) = delete;
};
bool DialogOpen();
// Dialogs held back and not shown yet.
bool ErrorDialogsPending();
// Shows the dialogs held back or waiting, one after the other, in the order they were raised;
// nothing while a hold lasts or a dialog is open.
void ShowHeldErrorDialogs();
// Where the trace is saved; "./trace.txt" unless a test moves it.
void SetTraceFileName(const std::string& AFileName);
// Mirror of every line to standard output (on by default).
void SetStdoutMirror(bool AOn);

// Lines that leave a view for good go first to a bounded set of files beside the trace file:
// "trace.1.txt" the newest, then "trace.2.txt" and so on, each closed once it holds
// CONST_TRACE_ARCHIVE_BYTES (a single longer line makes a file of its own); the oldest file
// goes when a new one starts.
constexpr int32_t CONST_TRACE_ARCHIVES = 4;
constexpr std::uintmax_t CONST_TRACE_ARCHIVE_BYTES = std::uintmax_t{8} << 20;
// The rotated file AIndex (1 to CONST_TRACE_ARCHIVES) of the current trace file.
std::string TraceArchiveName(int32_t AIndex);
// Appends ALines, in order, to the newest rotated file; false when they could not be written.
bool ArchiveTraceLines(const std::vector<std::string>& ALines);
// The line that says a new session starts at AWhen (local time), the earlier session's trace
// having gone to the rotated files (AArchived) or not.
std::string TraceSessionNotice(const std::tm& AWhen, bool AArchived);
// At the start of a session, once its view is registered and before anything saves: the trace
// file an earlier session left (closed, crashed or killed) goes to the rotated files as lines
// leaving a view do, then the view gets the line that says a new session starts, and the trace
// file is rewritten to hold this session's lines alone. Nothing happens without an earlier file.
void StartTraceSession();
// AView replaced its lines [AFirst, AFirst + ARemoved) by AInserted lines, moving from
// AOldGeneration to a new one. When the trace file holds any of those lines it is made to hold
// what the view now holds of them, so that the next save still only appends.
void TraceViewReplaced(const TTraceView* AView, int64_t AOldGeneration, int64_t AFirst,
                       int64_t ARemoved, int64_t AInserted);

// One argument of Mess/Warning/Error/Show, rendered to its text at once.
class TMessValue {
 public:
  TMessValue() = default;
  TMessValue(const std::string& AText) : FText(AText) {}
  TMessValue(std::string&& AText) : FText(std::move(AText)) {}
  TMessValue(std::string_view AText) : FText(AText) {}
  TMessValue(const char* AText) : FText(AText != nullptr ? AText : "") {}
  TMessValue(bool AValue) : FText(AValue ? "True" : "False") {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) TMessValue(T AValue) : FText(std::to_string(AValue)) {}
  TMessValue(double AValue);
  TMessValue(float AValue) : TMessValue(static_cast<double>(AValue)) {}

  const std::string& Text() const { return FText; }

 private:
  std::string FText;
};

class TMessenger {
 public:
  using V = const TMessValue&;
  void Mess(V A1, V A2 = {}, V A3 = {}, V A4 = {}, V A5 = {}, V A6 = {}, V A7 = {}, V A8 = {},
            V A9 = {});
  void Warning(V A1, V A2 = {}, V A3 = {}, V A4 = {}, V A5 = {}, V A6 = {}, V A7 = {}, V A8 = {},
               V A9 = {});
  void Error(V A1, V A2 = {}, V A3 = {}, V A4 = {}, V A5 = {}, V A6 = {}, V A7 = {}, V A8 = {},
             V A9 = {});
  void Show(V A1, V A2 = {}, V A3 = {}, V A4 = {}, V A5 = {}, V A6 = {}, V A7 = {}, V A8 = {},
            V A9 = {});
  void Save();
  void Refresh();

  // Lines emitted from Hold on wait, so that a caller may forget them once what they describe
  // turns out to be noise. A Warning or Show ends the hold, writing the held lines first; an
  // Error raised meanwhile makes the whole lot noise (HeldError): it writes nothing and shows
  // no dialog. A dialog that opens ends the hold (TDialogOpen).
  void Hold();
  bool Holding() const;
  bool HeldError() const;
  // Writes the held lines (AWrite) or forgets them, and ends the hold; false when there was no
  // hold left (a warning ended it: the lines are already written).
  bool Release(bool AWrite);

  // The joining rule: first text as is, then each further non-empty text after one space.
  static std::string MessageLine(V A1, V A2 = {}, V A3 = {}, V A4 = {}, V A5 = {}, V A6 = {},
                                 V A7 = {}, V A8 = {}, V A9 = {});

 private:
  void Emit(const std::string& ALine);
};

extern TMessenger* M;

// Runs an event handler so that nothing it throws (memory exhaustion under a flood) crosses the
// event loop, which Qt does not allow: the failure is reported as "<AUnit><AHandler> : erreur
// inattendue : <what>" and the neutral result returned.
template <class TResult = void, class TFunc>
TResult Guarded(const char* AUnit, const char* AHandler, TFunc AFunc) {
  try {
    return AFunc();
  } catch (const std::exception& e) {
    try {
      M->Error(std::string(AUnit) + AHandler, ": erreur inattendue :", e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      M->Error(std::string(AUnit) + AHandler, ": erreur inattendue");
    } catch (...) {
    }
  }
  return TResult();
}
