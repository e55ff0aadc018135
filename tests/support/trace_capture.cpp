/*
 * Redirects the program's trace and error dialogs into memory, and gives tests a throwaway working
 * folder with helpers that read and write files in it. The view, dialog handler and working
 * directory are process-wide, so constructors install them and destructors put them back; two
 * captures alive at once would disturb each other.
 */
#include "trace_capture.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

void CaptureDialogs(std::vector<std::string>& ADialogs) {
  SetStdoutMirror(false);
  // The handler keeps a reference, so ADialogs must outlive it, until ReleaseDialogs.
  SetErrorDialog([&ADialogs](const std::string& AText) { ADialogs.push_back(AText); });
}

void ReleaseDialogs() {
  SetErrorDialog(nullptr);
  SetStdoutMirror(true);
}

TTraceCapture::TTraceCapture() {
  SetTraceView(this);
  CaptureDialogs(FDialogs);
}

TTraceCapture::~TTraceCapture() {
  SetTraceView(nullptr);
  ReleaseDialogs();
}

std::vector<std::string> TTraceCapture::Take() {
  // Clear empties FLines but leaves FTaken: after 5 taken lines and a Clear, min(5, 0) starts at 0
  // instead of past the end.
  std::vector<std::string> out(
      FLines.begin() + static_cast<std::ptrdiff_t>(std::min(FTaken, FLines.size())), FLines.end());
  FTaken = FLines.size();
  return out;
}

bool TTraceCapture::Contains(const std::string& ALine) const {
  return std::find(FLines.begin(), FLines.end(), ALine) != FLines.end();
}

TTempWorkDir::TTempWorkDir() {
  namespace fs = std::filesystem;
  static std::atomic<int> counter{0};
  std::random_device rd;
  FPath = fs::temp_directory_path() /
          ("orvado-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
  fs::create_directories(FPath);
  FOld = fs::current_path();
  fs::current_path(FPath);
}

TTempWorkDir::~TTempWorkDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Step out first, as Windows won't delete a current directory; the error code keeps the
  // destructor from throwing.
  fs::current_path(FOld, ec);
  fs::remove_all(FPath, ec);
}

std::string ReadFileBytes(const std::filesystem::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& APath, const std::string& ABytes) {
  // A bare file name has no parent to create.
  if (APath.has_parent_path()) std::filesystem::create_directories(APath.parent_path());
  std::ofstream out(APath, std::ios::binary | std::ios::trunc);
  out.write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()));
}

void WriteGestionSettings(uint16_t APort, const std::string& AMore) {
  WriteFileBytes("Data/Parametres.ini",
                 "[General]\r\nGestionServerIP=127.0.0.1\r\nGestionServerPort=" +
                     std::to_string(APort) + "\r\n" + AMore);
}

bool IsSessionNotice(const std::string& ALine, std::time_t ABefore, std::time_t AAfter,
                     bool AArchived) {
  // Tries each second, both ends included.
  for (std::time_t t = ABefore; t <= AAfter; ++t) {
    if (ALine == TraceSessionNotice(*std::localtime(&t), AArchived)) return true;
  }
  return false;
}
