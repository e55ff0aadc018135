// Gestion server simulator: answers the teletransmission requests from a plain-text pieces
// file, in server mode on the given UDP port.
//
//   gestion_simulator PORT PIECES_FILE [--trace FILE]
//
// PORT 0 lets the system choose; the first line printed is "listening on 127.0.0.1:PORT".
// Then one line per request with its reply. SIGINT or SIGTERM stops it; on Windows, Ctrl+C or
// Ctrl+Break in its console, or a WM_CLOSE message to its main thread (QProcess::terminate).
#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lcommunicator_unit.h"
#include "ltrace_unit.h"
#include "ludp_component.h"
#include "lutils_unit.h"

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#elif defined(Q_OS_WIN)
#include <QAbstractNativeEventFilter>
// Last: windows.h renames GetMessage and SendMessage, names the headers above declare.
#include <windows.h>
#endif

namespace {

struct TPiece {
  std::string Code;
  std::string Record;
};

// Piece records, one per line, in file order. Empty lines and lines starting with "#" are
// skipped; a trailing CR is dropped.
bool LoadPieces(const std::string& AFileName, std::vector<TPiece>& APieces, std::string& AError) {
  std::ifstream in(AFileName, std::ios::binary);
  if (!in) {
    AError = "cannot read " + AFileName;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::string code = line.substr(0, line.find(';'));
    if (code.empty()) {
      AError = AFileName + ":" + std::to_string(number) + ": empty piece code";
      return false;
    }
    if (std::any_of(APieces.begin(), APieces.end(),
                    [&](const TPiece& p) { return p.Code == code; })) {
      AError = AFileName + ":" + std::to_string(number) + ": piece ";
      AError += code;
      AError += " twice";
      return false;
    }
    APieces.push_back({code, line});
  }
  return true;
}

// At most 100 bytes of a text for the console, with its length when cut; the cut never
// splits a UTF-8 character.
std::string Short(const std::string& AText) {
  if (AText.size() <= 100) return AText;
  size_t cut = 100;
  while (cut > 0 && (static_cast<unsigned char>(AText[cut]) & 0xC0) == 0x80) --cut;
  return AText.substr(0, cut) + "... (" + std::to_string(AText.size()) + " bytes)";
}

void PrintLine(const std::string& ALine) {
  std::fwrite(ALine.data(), 1, ALine.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PrintError(const std::string& ALine) {
  std::fprintf(stderr, "gestion_simulator: %s\n", ALine.c_str());
  std::fflush(stderr);
}

// With --trace: the endpoint's trace lines go to stderr and are saved to the given file.
class TStderrTraceView : public TTraceView {
 public:
  void AppendLine(const std::string& ALine) override {
    FLines.push_back(ALine);
    std::fprintf(stderr, "%s\n", ALine.c_str());
  }
  std::vector<std::string> AllLines() const override { return FLines; }
  void Repaint() override { std::fflush(stderr); }

 private:
  std::vector<std::string> FLines;
};

class TGestionSimulator {
 public:
  explicit TGestionSimulator(std::vector<TPiece> APieces) : FPieces(std::move(APieces)) {
    for (size_t i = 0; i < FPieces.size(); ++i) {
      FIndex[FPieces[i].Code] = i;
      FMarked.push_back(true);
    }
  }

  std::string OnRequest(TCommunicator& AComm, const std::string& AType, const std::string& AMsg,
                        const TIPPort& ASrc) {
    std::string reply;
    std::string note;
    if (AType == CONST_REQ_LISTE) {
      for (size_t i = 0; i < FPieces.size(); ++i) {
        if (!FMarked[i]) continue;
        if (!reply.empty()) reply += ';';
        reply += FPieces[i].Code;
      }
      // An empty handler result means "no reply", but an empty list is an answer too.
      if (reply.empty()) {
        AComm.SendWithLengthManagement("", AType);
        note = "(empty list)";
      }
    } else if (AType == CONST_REQ_FACTURE || AType == CONST_REQ_DEVIS) {
      const auto it = FIndex.find(AMsg);
      if (it != FIndex.end())
        reply = FPieces[it->second].Record;
      else
        note = "(no reply: unknown piece)";
    } else if (AType == CONST_REQ_VIDER) {
      for (size_t i = 0; i < FMarked.size(); ++i) FMarked[i] = false;
      note = "(no reply: pieces unmarked)";
    } else {
      note = "(no reply: unknown request)";
    }
    PrintLine(ASrc.IP + ":" + std::to_string(ASrc.Port) + " " + Short(AType + ";" + AMsg) + " => " +
              (reply.empty() ? (note.empty() ? "(no reply)" : note) : Short(AType + ";" + reply)));
    return reply;
  }

 private:
  std::vector<TPiece> FPieces;
  std::map<std::string, size_t> FIndex;
  std::vector<bool> FMarked;
};

#if defined(Q_OS_UNIX)
int gSignalFds[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 1;
  // Only async-signal-safe calls here: the event loop picks the byte up.
  [[maybe_unused]] const ssize_t n = ::write(gSignalFds[1], &byte, 1);
}
#elif defined(Q_OS_WIN)
// Runs on a thread of the system's: the quit is posted to the event loop.
BOOL WINAPI OnConsoleStop(DWORD AEvent) {
  if (AEvent != CTRL_C_EVENT && AEvent != CTRL_BREAK_EVENT) return FALSE;
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                            Qt::QueuedConnection);
  return TRUE;
}

// A program without a window is asked to end by WM_CLOSE posted to its main thread.
class TCloseMessageFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& AType, void* AMessage, qintptr*) override {
    const MSG* msg = static_cast<const MSG*>(AMessage);
    if (AType != "windows_generic_MSG" || msg->hwnd != nullptr || msg->message != WM_CLOSE)
      return false;
    QCoreApplication::quit();
    return true;
  }
};
#endif

int Usage() {
  std::fprintf(stderr, "usage: gestion_simulator PORT PIECES_FILE [--trace FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string traceFile;
  if (args.size() == 4 && args[2] == "--trace") {
    traceFile = args[3];
    args.resize(2);
  }
  if (args.size() != 2) return Usage();
  uint16_t port = 0;
  const std::string& portText = args[0];
  const auto parsed = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (portText.empty() || parsed.ec != std::errc() ||
      parsed.ptr != portText.data() + portText.size())
    return Usage();

  std::vector<TPiece> pieces;
  std::string error;
  if (!LoadPieces(args[1], pieces, error)) {
    PrintError(error);
    return 1;
  }

  // The trace never goes to ./trace.txt: that file belongs to the program under test when
  // both run in the same folder.
  SetStdoutMirror(false);
  TStderrTraceView view;
  if (!traceFile.empty()) {
    SetTraceFileName(traceFile);
    SetTraceView(&view);
  }
  SetErrorDialog([](const std::string& AText) { PrintError(AText); });
  Randomize();

  TUDPComponent component;
  component.OnError = [](const std::string& AText) { PrintError("udp: " + AText); };
  TGestionSimulator simulator(std::move(pieces));
  std::unique_ptr<TCommunicator> comm;
  comm = std::make_unique<TCommunicator>(
      &component, "", 0, port,
      [&](const std::string& AType, const std::string& AMsg, const TIPPort& ASrc) {
        return simulator.OnRequest(*comm, AType, AMsg, ASrc);
      });
  comm->ListenServerMode();
  if (!comm->IsConnected()) {
    PrintError("cannot listen on port " + std::to_string(port));
    return 1;
  }
  // Reopened sockets keep the port the system chose.
  comm->FListeningPort = component.LocalPort();

  // The stop requests are taken before the port is printed: whoever reads it may stop the
  // simulator at once.
#if defined(Q_OS_UNIX)
  std::unique_ptr<QSocketNotifier> stopNotifier;
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalFds) == 0) {
    stopNotifier = std::make_unique<QSocketNotifier>(gSignalFds[0], QSocketNotifier::Read);
    QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, &app, [] {
      char byte;
      [[maybe_unused]] const ssize_t n = ::read(gSignalFds[0], &byte, 1);
      QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
  }
#elif defined(Q_OS_WIN)
  ::SetConsoleCtrlHandler(OnConsoleStop, TRUE);
  TCloseMessageFilter closeFilter;
  app.installNativeEventFilter(&closeFilter);
#endif
  PrintLine("listening on 127.0.0.1:" + std::to_string(component.LocalPort()));

  const int rc = app.exec();
  comm.reset();
  SetTraceView(nullptr);
  PrintLine("stopped");
  return rc;
}
