#include "ltrace_unit.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "lfilewrite_unit.h"
#include "lutils_unit.h"

TMessenger* M = new TMessenger();

namespace {

TTraceView* gView = nullptr;
std::function<void(const std::string&)> gErrorDialog;
int gHoldDepth = 0;
int gDialogDepth = 0;
bool gShowingWaiting = false;
// Error dialogs that wait for the one open (or for a hold) to end: each text once, at most
// CONST_WAITING_DIALOGS of them; the others are only counted.
std::deque<std::string> gWaitingDialogs;
int64_t gDialogsLeftOut = 0;
// The texts of the error dialogs open now: the same error again needs no dialog of its own.
std::vector<std::string> gOpenDialogs;
std::string gTraceFileName = "./trace.txt";
bool gStdoutMirror = true;
bool gHolding = false;
bool gHeldError = false;
std::vector<std::string> gHeld;

// What the last successful save left on disk, so that the next save can append only the
// lines added since, instead of rewriting a trace that only grows.
struct TSavedState {
  const TTraceView* View = nullptr;
  int64_t Generation = -1;
  int64_t Lines = 0;
  std::uintmax_t Bytes = 0;
  std::string FileName;
  bool Valid = false;
};
TSavedState gSaved;

constexpr const char* CONST_LINE_END = "\r\n";

std::string JoinLines(const std::vector<std::string>& ALines) {
  size_t size = 0;
  for (const std::string& line : ALines) size += line.size() + 2;
  std::string bytes;
  bytes.reserve(size);
  for (const std::string& line : ALines) {
    bytes += line;
    bytes += CONST_LINE_END;
  }
  return bytes;
}

// Rewrites the whole file through a temporary file in the same folder and a rename, so a
// failed or interrupted save never leaves a truncated trace behind.
bool RewriteAll(const std::vector<std::string>& ALines, std::uintmax_t& ABytes) {
  const std::string bytes = JoinLines(ALines);
  std::string reason;
  if (!ReplaceFileBytes(gTraceFileName, bytes, false, reason)) return false;
  ABytes = bytes.size();
  return true;
}

// The newest rotated file, with its size, so that appending to it needs no look at the disk
// while nobody else touches it.
struct TArchiveState {
  std::string FileName;
  std::uintmax_t Bytes = 0;
  bool Valid = false;
};
TArchiveState gArchive;

// Moves trace.1.txt to trace.2.txt and so on; the last one goes.
void RotateArchives() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove(TraceArchiveName(CONST_TRACE_ARCHIVES), ec);
  for (int32_t i = CONST_TRACE_ARCHIVES - 1; i >= 1; --i) {
    const fs::path from(TraceArchiveName(i));
    if (fs::exists(from, ec)) fs::rename(from, TraceArchiveName(i + 1), ec);
  }
}

// Appends the trace file's lines to the rotated files, a batch at a time so that a long file
// never sits in memory whole; a last line cut short (a kill in the middle of a save) gets its
// line end. False when they could not all be written.
bool ArchiveTraceFile(const std::string& AFileName) {
  constexpr size_t CONST_BATCH_BYTES = size_t{1} << 20;
  std::ifstream in(AFileName, std::ios::binary);
  if (!in) return false;
  std::string block(CONST_BATCH_BYTES, '\0');
  std::string pending;
  std::vector<std::string> batch;
  size_t batchBytes = 0;
  bool ok = true;
  while (ok && in.read(block.data(), static_cast<std::streamsize>(block.size())).gcount() > 0) {
    pending.append(block.data(), static_cast<size_t>(in.gcount()));
    size_t start = 0;
    for (size_t end; (end = pending.find(CONST_LINE_END, start)) != std::string::npos;
         start = end + 2) {
      batch.push_back(pending.substr(start, end - start));
      batchBytes += end - start + 2;
    }
    pending.erase(0, start);
    if (batchBytes >= CONST_BATCH_BYTES) {
      ok = ArchiveTraceLines(batch);
      batch.clear();
      batchBytes = 0;
    }
  }
  if (in.bad()) return false;
  if (!pending.empty()) batch.push_back(std::move(pending));
  return ok && (batch.empty() || ArchiveTraceLines(batch));
}

std::tm LocalTime(std::time_t AWhen) {
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &AWhen);
#else
  localtime_r(&AWhen, &local);
#endif
  return local;
}

bool AppendFrom(int64_t AFirst, std::uintmax_t& ABytes) {
  const std::string bytes = JoinLines(gView->LinesFrom(AFirst));
  std::string reason;
  if (!AppendFileBytes(gTraceFileName, bytes, reason)) return false;
  ABytes += bytes.size();
  return true;
}

}  // namespace

std::vector<std::string> TTraceView::LinesFrom(int64_t AFirst) const {
  std::vector<std::string> all = AllLines();
  if (AFirst <= 0) return all;
  if (AFirst >= static_cast<int64_t>(all.size())) return {};
  return std::vector<std::string>(all.begin() + AFirst, all.end());
}

std::string TraceArchiveName(int32_t AIndex) {
  namespace fs = std::filesystem;
  const fs::path trace(gTraceFileName);
  fs::path name = trace.parent_path() / trace.stem();
  name += "." + std::to_string(AIndex);
  name += trace.extension();
  return name.string();
}

bool ArchiveTraceLines(const std::vector<std::string>& ALines) {
  namespace fs = std::filesystem;
  const std::string newest = TraceArchiveName(1);
  std::error_code ec;
  if (!gArchive.Valid || gArchive.FileName != newest) {
    const std::uintmax_t size = fs::file_size(newest, ec);
    gArchive = {newest, ec ? 0 : size, true};
  }
  // Lines go to the newest file in runs that fit it; a run that does not fit starts a new one.
  std::string run;
  std::string reason;
  for (const std::string& line : ALines) {
    const std::uintmax_t size = line.size() + 2;
    if (gArchive.Bytes + run.size() > 0 &&
        gArchive.Bytes + run.size() + size > CONST_TRACE_ARCHIVE_BYTES) {
      if (!run.empty() && !AppendFileBytes(newest, run, reason)) {
        gArchive.Valid = false;
        return false;
      }
      run.clear();
      RotateArchives();
      gArchive.Bytes = 0;
    }
    run += line;
    run += CONST_LINE_END;
  }
  if (!run.empty() && !AppendFileBytes(newest, run, reason)) {
    gArchive.Valid = false;
    return false;
  }
  gArchive.Bytes += run.size();
  return true;
}

std::string TraceSessionNotice(const std::tm& AWhen, bool AArchived) {
  char when[32];
  std::strftime(when, sizeof when, "%d/%m/%Y a %H:%M:%S", &AWhen);
  const std::string line =
      std::string("Trace_Form : nouvelle session le ") + when + ", trace de la session precedente ";
  if (!AArchived)
    return line + "non enregistree (ecriture impossible dans " + TraceArchiveName(1) + ")";
  return line + "enregistree dans " + TraceArchiveName(1);
}

void StartTraceSession() {
  namespace fs = std::filesystem;
  // Without a view the file could not be rewritten, and the next start would archive it again.
  if (gView == nullptr) return;
  std::error_code ec;
  if (!fs::is_regular_file(gTraceFileName, ec) || fs::file_size(gTraceFileName, ec) == 0 || ec)
    return;
  // The rotated files are as an earlier session left them: their sizes are read again.
  gArchive.Valid = false;
  const bool archived = ArchiveTraceFile(gTraceFileName);
  M->Mess(TraceSessionNotice(LocalTime(std::time(nullptr)), archived));
  // Its lines are in the rotated files now: the file starts over, so that a crash before this
  // session's first save does not archive them twice. Not archived, the file stays as it is
  // until a save has to write over it.
  if (archived) M->Save();
}

void TraceViewReplaced(const TTraceView* AView, int64_t AOldGeneration, int64_t AFirst,
                       int64_t ARemoved, int64_t AInserted) {
  if (!gSaved.Valid || gSaved.View != AView || gSaved.Generation != AOldGeneration ||
      gSaved.FileName != gTraceFileName)
    return;
  gSaved.Generation = AView->Generation();
  // The file ends before the replaced lines: it holds nothing that changed.
  if (gSaved.Lines <= AFirst) return;
  // Otherwise it keeps its lines before them, what replaced them and those saved after them.
  const int64_t kept =
      gSaved.Lines >= AFirst + ARemoved ? gSaved.Lines - ARemoved + AInserted : AFirst + AInserted;
  std::vector<std::string> lines = AView->LinesFrom(0);
  if (static_cast<int64_t>(lines.size()) > kept) lines.resize(static_cast<size_t>(kept));
  std::uintmax_t bytes = 0;
  gSaved.Valid = RewriteAll(lines, bytes);
  gSaved.Lines = static_cast<int64_t>(lines.size());
  gSaved.Bytes = bytes;
}

void SetTraceView(TTraceView* AView) {
  gView = AView;
  gSaved.Valid = false;
}

TTraceView* GetTraceView() {
  return gView;
}

namespace {

void ShowErrorDialog(const std::string& AText) {
  if (!gErrorDialog) return;
  const TDialogOpen open;
  gOpenDialogs.push_back(AText);
  struct TClosed {
    ~TClosed() { gOpenDialogs.pop_back(); }
  } closed;
  gErrorDialog(AText);
}

}  // namespace

void SetErrorDialog(std::function<void(const std::string&)> AShow) {
  gErrorDialog = std::move(AShow);
  gWaitingDialogs.clear();
  gDialogsLeftOut = 0;
}

TDialogOpen::TDialogOpen() {
  // The lines held for a datagram being handled go out now: the datagrams the dialog's event
  // loop handles meanwhile are each held, and counted, on their own.
  M->Release(true);
  ++gDialogDepth;
}

TDialogOpen::~TDialogOpen() {
  if (--gDialogDepth > 0) return;
  try {
    ShowHeldErrorDialogs();
  } catch (...) {
    // Out of memory while showing them: they are in the trace already.
  }
}

bool DialogOpen() {
  return gDialogDepth > 0;
}

THoldErrorDialogs::THoldErrorDialogs() {
  ++gHoldDepth;
}

THoldErrorDialogs::~THoldErrorDialogs() {
  --gHoldDepth;
}

bool ErrorDialogsPending() {
  return !gWaitingDialogs.empty() || gDialogsLeftOut > 0;
}

void ShowHeldErrorDialogs() {
  // One at a time, from here only: each dialog's event loop may raise others, which wait.
  if (gShowingWaiting) return;
  gShowingWaiting = true;
  struct TDone {
    ~TDone() { gShowingWaiting = false; }
  } done;
  while (gHoldDepth == 0 && gDialogDepth == 0 && ErrorDialogsPending()) {
    std::string text;
    if (!gWaitingDialogs.empty()) {
      text = std::move(gWaitingDialogs.front());
      gWaitingDialogs.pop_front();
    } else {
      text = "TMessenger.Error : " + std::to_string(std::exchange(gDialogsLeftOut, 0)) +
             " autre(s) erreur(s) sans fenetre, voir la trace";
      M->Mess(text);
    }
    ShowErrorDialog(text);
  }
}

void SetTraceFileName(const std::string& AFileName) {
  gTraceFileName = AFileName;
  gSaved.Valid = false;
}

void SetStdoutMirror(bool AOn) {
  gStdoutMirror = AOn;
}

TMessValue::TMessValue(double AValue) : FText(FloatToStr(AValue)) {}

std::string TMessenger::MessageLine(V A1, V A2, V A3, V A4, V A5, V A6, V A7, V A8, V A9) {
  std::string line = A1.Text();
  for (const TMessValue* v : {&A2, &A3, &A4, &A5, &A6, &A7, &A8, &A9}) {
    if (!v->Text().empty()) {
      line += ' ';
      line += v->Text();
    }
  }
  return line;
}

void TMessenger::Emit(const std::string& ALine) {
  if (gView == nullptr) return;
  if (gHolding) {
    gHeld.push_back(ALine);
    return;
  }
  gView->AppendLine(ALine);
  if (gStdoutMirror) {
    // Normally there is no console; a failed write is of no concern.
    std::fwrite(ALine.data(), 1, ALine.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

void TMessenger::Mess(V A1, V A2, V A3, V A4, V A5, V A6, V A7, V A8, V A9) {
  Emit(MessageLine(A1, A2, A3, A4, A5, A6, A7, A8, A9));
}

void TMessenger::Warning(V A1, V A2, V A3, V A4, V A5, V A6, V A7, V A8, V A9) {
  Release(true);
  const std::string line = MessageLine(A1, A2, A3, A4, A5, A6, A7, A8, A9);
  Emit("---Warning---");
  Emit(line);
  Save();
}

void TMessenger::Error(V A1, V A2, V A3, V A4, V A5, V A6, V A7, V A8, V A9) {
  // Raised by a datagram of a flood: the datagram is dropped and counted like the others, and
  // its lines go with it.
  if (gHolding) {
    gHeldError = true;
    return;
  }
  const std::string line = MessageLine(A1, A2, A3, A4, A5, A6, A7, A8, A9);
  Emit("");
  Emit("----------ERROR----------");
  Emit(line);
  Save();
  if (!gErrorDialog) return;
  // Never a dialog inside another: it waits for the open one, or for the hold, to end.
  if (gHoldDepth > 0 || gDialogDepth > 0 || gShowingWaiting) {
    if (std::find(gWaitingDialogs.begin(), gWaitingDialogs.end(), line) != gWaitingDialogs.end() ||
        std::find(gOpenDialogs.begin(), gOpenDialogs.end(), line) != gOpenDialogs.end()) {
      return;
    }
    if (gWaitingDialogs.size() < CONST_WAITING_DIALOGS) {
      gWaitingDialogs.push_back(line);
    } else {
      ++gDialogsLeftOut;
    }
    return;
  }
  ShowErrorDialog(line);
}

void TMessenger::Show(V A1, V A2, V A3, V A4, V A5, V A6, V A7, V A8, V A9) {
  Release(true);
  const std::string line = MessageLine(A1, A2, A3, A4, A5, A6, A7, A8, A9);
  Emit("");
  Emit("-----Show-----");
  Emit(line);
  Save();
}

void TMessenger::Save() {
  if (gView == nullptr) return;
  namespace fs = std::filesystem;
  const int64_t generation = gView->Generation();
  const int64_t lines = gView->LineCount();

  std::error_code ec;
  bool canAppend = gSaved.Valid && generation >= 0 && gSaved.View == gView &&
                   gSaved.Generation == generation && gSaved.FileName == gTraceFileName &&
                   lines >= gSaved.Lines;
  // Someone else may have touched the file since: only append to exactly what we wrote.
  if (canAppend) canAppend = fs::file_size(gTraceFileName, ec) == gSaved.Bytes && !ec;

  std::uintmax_t bytes = gSaved.Bytes;
  bool ok;
  if (canAppend) {
    ok = lines == gSaved.Lines || AppendFrom(gSaved.Lines, bytes);
  } else {
    ok = RewriteAll(gView->AllLines(), bytes);
  }
  // A trace that cannot be written is not the caller's problem: tracing goes on, and the
  // next save starts from a full rewrite.
  gSaved.Valid = ok;
  if (!ok) return;
  gSaved.View = gView;
  gSaved.Generation = generation;
  gSaved.Lines = lines;
  gSaved.Bytes = bytes;
  gSaved.FileName = gTraceFileName;
}

void TMessenger::Hold() {
  gHolding = true;
  gHeldError = false;
}

bool TMessenger::HeldError() const {
  return gHolding && gHeldError;
}

bool TMessenger::Holding() const {
  return gHolding;
}

bool TMessenger::Release(bool AWrite) {
  if (!gHolding) return false;
  gHolding = false;
  gHeldError = false;
  std::vector<std::string> held;
  held.swap(gHeld);
  if (AWrite) {
    for (const std::string& line : held) Emit(line);
  }
  return true;
}

void TMessenger::Refresh() {
  if (gView != nullptr) gView->Repaint();
}
