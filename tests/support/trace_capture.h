// Test seams: an in-memory trace view, an error-dialog recorder, a temporary working folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "ltrace_unit.h"

// Error dialogs recorded into ADialogs instead of shown, the standard output left quiet, until
// ReleaseDialogs.
void CaptureDialogs(std::vector<std::string>& ADialogs);
void ReleaseDialogs();

// Registers itself as the trace view for its lifetime and records every error dialog.
class TTraceCapture : public TTraceView {
 public:
  TTraceCapture();
  ~TTraceCapture() override;

  void AppendLine(const std::string& ALine) override { FLines.push_back(ALine); }
  std::vector<std::string> AllLines() const override { return FLines; }
  void Repaint() override { ++FRepaints; }

  void Clear() { FLines.clear(); }
  // Lines added since the last call (or since creation).
  std::vector<std::string> Take();
  bool Contains(const std::string& ALine) const;

  std::vector<std::string> FLines;
  std::vector<std::string> FDialogs;
  int FRepaints = 0;

 private:
  size_t FTaken = 0;
};

// A fresh folder made the working directory for the object's lifetime.
class TTempWorkDir {
 public:
  TTempWorkDir();
  ~TTempWorkDir();
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
  std::filesystem::path FOld;
};

std::string ReadFileBytes(const std::filesystem::path& APath);
void WriteFileBytes(const std::filesystem::path& APath, const std::string& ABytes);
// ALine is the trace's notice of a session started between ABefore and AAfter (AArchived: the
// notice that says where the earlier session's trace went).
bool IsSessionNotice(const std::string& ALine, std::time_t ABefore, std::time_t AAfter,
                     bool AArchived);
// Data/Parametres.ini towards a Gestion on 127.0.0.1:APort; AMore follows the [General] section.
void WriteGestionSettings(uint16_t APort, const std::string& AMore = "");
