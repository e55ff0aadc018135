// The Gestion simulator program as a child process of an end-to-end test, its output split
// into lines.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "qt_wait.h"

#ifdef ORVADO_SIMULATOR_PATH

// The simulator process with its output split into lines.
class TSimulator {
 public:
  TSimulator(const QStringList& AArgs, const std::string& AWorkDir) {
    FProcess.setWorkingDirectory(QString::fromStdString(AWorkDir));
    QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, [this] {
      FOut += FProcess.readAllStandardOutput().toStdString();
      size_t eol;
      while ((eol = FOut.find('\n')) != std::string::npos) {
        Out.push_back(FOut.substr(0, eol));
        FOut.erase(0, eol + 1);
#if defined(_WIN32)
        // A console program's text mode ends its lines with CR LF there.
        if (!Out.back().empty() && Out.back().back() == '\r') Out.back().pop_back();
#endif
      }
    });
    QObject::connect(&FProcess, &QProcess::readyReadStandardError,
                     [this] { Err += FProcess.readAllStandardError().toStdString(); });
    FProcess.start(QString::fromUtf8(ORVADO_SIMULATOR_PATH), AArgs);
  }
  ~TSimulator() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(2000);
    }
  }
  // The port of the "listening on 127.0.0.1:PORT" line, 0 when it did not come.
  uint16_t Port() {
    static const std::regex line("^listening on 127\\.0\\.0\\.1:([0-9]+)$");
    std::smatch m;
    if (!WaitUntil([&] { return !Out.empty() || FProcess.state() == QProcess::NotRunning; }))
      return 0;
    if (Out.empty() || !std::regex_match(Out[0], m, line)) return 0;
    return static_cast<uint16_t>(std::stoi(m[1]));
  }
  bool Finished(int AMs = 5000) {
    return WaitUntil([&] { return FProcess.state() == QProcess::NotRunning; }, AMs);
  }
  // Some output line contains AText.
  bool Printed(const std::string& AText) const {
    return std::any_of(Out.begin(), Out.end(), [&](const std::string& ALine) {
      return ALine.find(AText) != std::string::npos;
    });
  }
  QProcess FProcess;
  std::vector<std::string> Out;
  std::string Err;

 private:
  std::string FOut;
};

#endif
