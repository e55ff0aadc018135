// The Gestion simulator as a separate process, talked to by a client endpoint over loopback.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "lcommunicator_unit.h"
#include "lstring_manager_unit.h"
#include "ludp_component.h"
#include "qt_wait.h"
#include "simulator_process.h"
#include "trace_capture.h"

#if defined(Q_OS_UNIX)
#include <csignal>
#elif defined(Q_OS_WIN)
// Last: windows.h renames GetMessage and SendMessage, names the headers above declare.
#include <windows.h>
#endif

#ifdef ORVADO_SIMULATOR_PATH

namespace {

using Lines = std::vector<std::string>;

struct TReply {
  std::string Type;
  std::string Payload;
};

// A client endpoint towards the simulator.
struct TClient {
  TUDPComponent Component;
  std::vector<TReply> Replies;
  std::unique_ptr<TCommunicator> Comm;
  explicit TClient(uint16_t APort) {
    Comm = std::make_unique<TCommunicator>(
        &Component, "127.0.0.1", APort, 0,
        [this](const std::string& AType, const std::string& AMsg, const TIPPort&) {
          Replies.push_back({AType, AMsg});
          return std::string();
        });
    Comm->ConnectClientMode();
  }
  // Sends one request and waits for its reply.
  bool Ask(const std::string& AType, const std::string& APayload) {
    const size_t before = Replies.size();
    Comm->SendWithLengthManagement(APayload, AType);
    return WaitUntil([&] { return Replies.size() > before; });
  }
};

std::string BigRecord() {
  std::string r = "FA23456;15/12/2026;EHPAD LES TILLEULS;999,99;30jours";
  for (int i = 0; r.size() <= 25000; ++i)
    r += ";3400930000017;COMPRESSES STÉRILES 10X10CM B/50;" + std::to_string(i % 9 + 1) +
         ";3,20;20,00";
  return r;
}

TEST(GestionSimulator, AnswersAClientEndpoint) {
  TTempWorkDir dir;
  TTraceCapture trace;
  const std::string small =
      "FA12345;01/12/2026;MME BERTRAND;4,20;comptant;3400930000017;"
      "PARACÉTAMOL 1000MG CPR B/8;2;2,10;2,10";
  const std::string big = BigRecord();
  WriteFileBytes(dir.Path() / "pieces.txt", "# demo\r\n" + small + "\r\n\r\nDE1234;h2;h3;h4;h5\n" +
                                                "AV123;h2;h3;h4;h5\n" + big + "\n");
  TSimulator sim({"0", "pieces.txt"}, dir.Path().string());
  const uint16_t port = sim.Port();
  ASSERT_NE(port, 0) << sim.Err;

  TClient client(port);
  ASSERT_TRUE(client.Ask("LISTEPIECESATELETRANSMETTRE", ""));
  EXPECT_EQ(client.Replies.back().Type, "LISTEPIECESATELETRANSMETTRE");
  EXPECT_EQ(client.Replies.back().Payload, "FA12345;DE1234;AV123;FA23456");

  ASSERT_TRUE(client.Ask("INFOFACTURE", "FA12345"));
  EXPECT_EQ(client.Replies.back().Type, "INFOFACTURE");
  EXPECT_EQ(client.Replies.back().Payload, small);
  ASSERT_TRUE(client.Ask("INFODEVIS", "DE1234"));
  EXPECT_EQ(client.Replies.back().Payload, "DE1234;h2;h3;h4;h5");
  // Over 20000 bytes: it comes back as parts, rebuilt whole.
  ASSERT_TRUE(client.Ask("INFOFACTURE", "FA23456"));
  EXPECT_TRUE(client.Replies.back().Payload == big);

  // Unmarking empties the list, which is still answered, with an empty payload.
  client.Comm->SendWithLengthManagement("", "VIDERLISTEPIECESATELETRANSMETTRE");
  ASSERT_TRUE(client.Ask("LISTEPIECESATELETRANSMETTRE", ""));
  EXPECT_EQ(client.Replies.back().Payload, "");
  EXPECT_EQ(client.Replies.size(), 5u);

  // The probe, and a part that reports an error inside the simulator.
  QUdpSocket raw;
  ASSERT_TRUE(raw.bind(QHostAddress::LocalHost, 0));
  raw.writeDatagram("test", QHostAddress::LocalHost, port);
  ASSERT_TRUE(WaitUntil([&] { return raw.hasPendingDatagrams(); }));
  EXPECT_EQ(raw.receiveDatagram().data().toStdString(), "ok");
  raw.writeDatagram("partiel;5;2;ABCDEFGHIJ;x", QHostAddress::LocalHost, port);
  ASSERT_TRUE(WaitUntil([&] {
    return sim.Err.find("TIncomingBuffer.AddData : Mauvais index de partie") != std::string::npos;
  }));

  const std::string from = "127.0.0.1:" + std::to_string(client.Component.LocalPort()) + " ";
  ASSERT_GE(sim.Out.size(), 7u);
  EXPECT_EQ(sim.Out[1], from +
                            "LISTEPIECESATELETRANSMETTRE; => "
                            "LISTEPIECESATELETRANSMETTRE;FA12345;DE1234;AV123;FA23456");
  EXPECT_EQ(sim.Out[2], from + "INFOFACTURE;FA12345 => INFOFACTURE;" + small.substr(0, 88) +
                            "... (" + std::to_string(small.size() + 12) + " bytes)");
  EXPECT_EQ(sim.Out[5], from + "VIDERLISTEPIECESATELETRANSMETTRE; => (no reply: pieces unmarked)");
  EXPECT_EQ(sim.Out[6], from + "LISTEPIECESATELETRANSMETTRE; => (empty list)");

#if defined(Q_OS_UNIX)
  ::kill(static_cast<pid_t>(sim.FProcess.processId()), SIGTERM);
#else
  // WM_CLOSE to its main thread: how Windows asks a program without a window to end.
  sim.FProcess.terminate();
#endif
  ASSERT_TRUE(sim.Finished());
  EXPECT_EQ(sim.FProcess.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(sim.FProcess.exitCode(), 0);
  EXPECT_EQ(sim.Out.back(), "stopped");
  // Its trace never lands in the working folder, which the program's own trace uses.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "trace.txt"));
}

TEST(GestionSimulator, UnknownPiecesAndRequestsGetNoReply) {
  TTempWorkDir dir;
  TTraceCapture trace;
  // The 100-byte cut of the printed reply falls inside the "É": it cuts before it.
  const std::string record = "FA12345;" + std::string(79, 'a') + "ÉTÉ;b;c;d";
  WriteFileBytes(dir.Path() / "p.txt", record + "\n");
  TSimulator sim({"0", "p.txt"}, dir.Path().string());
  const uint16_t port = sim.Port();
  ASSERT_NE(port, 0) << sim.Err;
  TClient client(port);
  client.Comm->SendWithLengthManagement("FA99999", "INFOFACTURE");
  client.Comm->SendWithLengthManagement("x", "AUTRE");
  ASSERT_TRUE(client.Ask("INFOFACTURE", "FA12345"));
  EXPECT_EQ(client.Replies.size(), 1u);
  EXPECT_EQ(client.Replies[0].Payload, record);
  ASSERT_TRUE(WaitUntil([&] { return sim.Out.size() >= 4; }));
  const std::string from = "127.0.0.1:" + std::to_string(client.Component.LocalPort()) + " ";
  EXPECT_EQ(sim.Out[1], from + "INFOFACTURE;FA99999 => (no reply: unknown piece)");
  EXPECT_EQ(sim.Out[2], from + "AUTRE;x => (no reply: unknown request)");
  EXPECT_EQ(sim.Out[3], from + "INFOFACTURE;FA12345 => INFOFACTURE;FA12345;" +
                            std::string(79, 'a') + "... (" + std::to_string(12 + record.size()) +
                            " bytes)");
}

// What a technician does in the simulator's console: Ctrl+C stops it cleanly.
TEST(GestionSimulator, InterruptFromTheConsoleStopsIt) {
  TTempWorkDir dir;
  WriteFileBytes(dir.Path() / "p.txt", "FA12345;a;b;c;d\n");
#if defined(Q_OS_WIN)
  // Ctrl+C goes to every program of a console: this test takes a console of its own, which the
  // simulator inherits.
  ::FreeConsole();
  ASSERT_TRUE(::AllocConsole());
  struct TDropConsole {
    ~TDropConsole() {
      ::SetConsoleCtrlHandler(nullptr, FALSE);
      ::FreeConsole();
    }
  } dropConsole;
#endif
  TSimulator sim({"0", "p.txt"}, dir.Path().string());
  ASSERT_NE(sim.Port(), 0) << sim.Err;
#if defined(Q_OS_WIN)
  // Ignored here only once the simulator runs: a child inherits the ignoring.
  ::SetConsoleCtrlHandler(nullptr, TRUE);
  ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
#else
  ::kill(static_cast<pid_t>(sim.FProcess.processId()), SIGINT);
#endif
  ASSERT_TRUE(sim.Finished());
  EXPECT_EQ(sim.FProcess.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(sim.FProcess.exitCode(), 0);
  EXPECT_EQ(sim.Out.back(), "stopped");
}

TEST(GestionSimulator, BadArgumentsFileOrPort) {
  TTempWorkDir dir;
  WriteFileBytes(dir.Path() / "p.txt", "FA12345;a;b;c;d\n");
  WriteFileBytes(dir.Path() / "dup.txt", "FA12345;a\nFA12345;b\n");
  WriteFileBytes(dir.Path() / "empty_code.txt", ";a;b\n");
  struct TCase {
    QStringList Args;
    int ExitCode;
    const char* Err;
  };
  const TCase cases[] = {
      {{}, 2, "usage: gestion_simulator PORT PIECES_FILE [--trace FILE]"},
      {{"70000", "p.txt"}, 2, "usage:"},
      {{"-1", "p.txt"}, 2, "usage:"},
      {{"0", "missing.txt"}, 1, "gestion_simulator: cannot read missing.txt"},
      {{"0", "dup.txt"}, 1, "gestion_simulator: dup.txt:2: piece FA12345 twice"},
      {{"0", "empty_code.txt"}, 1, "gestion_simulator: empty_code.txt:1: empty piece code"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    TSimulator sim(c.Args, dir.Path().string());
    ASSERT_TRUE(sim.Finished());
    EXPECT_EQ(sim.FProcess.exitCode(), c.ExitCode);
    EXPECT_NE(sim.Err.find(c.Err), std::string::npos) << sim.Err;
  }
  // A port already taken.
  QUdpSocket taken;
  ASSERT_TRUE(taken.bind(QHostAddress::AnyIPv4, 0));
  TSimulator sim({QString::number(taken.localPort()), "p.txt"}, dir.Path().string());
  ASSERT_TRUE(sim.Finished());
  EXPECT_EQ(sim.FProcess.exitCode(), 1);
  EXPECT_NE(sim.Err.find("cannot listen on port " + std::to_string(taken.localPort())),
            std::string::npos);
}

#ifdef ORVADO_DEMO_DIR
// The demo pieces: a dozen invoices and quotes with valid CIP13 codes, one record that needs
// parts, one entry that is neither an invoice nor a quote; the simulator serves them all.
TEST(GestionSimulator, DemoPieces) {
  TTempWorkDir dir;
  TTraceCapture trace;
  const std::string file = std::string(ORVADO_DEMO_DIR) + "/Data/pieces.txt";
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  Lines records;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') records.push_back(line);
  int invoices = 0, quotes = 0, other = 0, big = 0;
  std::string list;
  for (const std::string& r : records) {
    const std::string code = SM->GetField(r, 1, ';');
    list += (list.empty() ? "" : ";") + code;
    if (SM->CheckType(code, tsFactureNumber))
      ++invoices;
    else if (SM->CheckType(code, tsDevisNumber))
      ++quotes;
    else
      ++other;
    if (r.size() + std::string("INFOFACTURE;").size() > 20000) ++big;
    const int32_t n = SM->FieldCount(r, ';');
    ASSERT_EQ((n - 5) % 5, 0) << code;
    for (int32_t k = 6; k <= n; k += 5) {
      EXPECT_TRUE(SM->IsACIP13(SM->GetField(r, k, ';'))) << code << " " << SM->GetField(r, k, ';');
      EXPECT_TRUE(SM->IsAInteger(SM->GetField(r, k + 2, ';'))) << code;
    }
  }
  EXPECT_GE(invoices + quotes, 12);
  EXPECT_GE(invoices, 4);
  EXPECT_GE(quotes, 4);
  EXPECT_EQ(other, 1);
  EXPECT_EQ(big, 1);
  EXPECT_TRUE(trace.FDialogs.empty());

  TSimulator sim({"0", QString::fromStdString(file)}, dir.Path().string());
  const uint16_t port = sim.Port();
  ASSERT_NE(port, 0) << sim.Err;
  TClient client(port);
  ASSERT_TRUE(client.Ask("LISTEPIECESATELETRANSMETTRE", ""));
  EXPECT_EQ(client.Replies.back().Payload, list);
  // The record that travels as parts, and a quote.
  std::vector<std::pair<std::string, std::string>> asked;
  for (const std::string& r : records)
    if (r.size() > 20000) asked.emplace_back("INFOFACTURE", r);
  for (const std::string& r : records) {
    if (SM->CheckType(SM->GetField(r, 1, ';'), tsDevisNumber)) {
      asked.emplace_back("INFODEVIS", r);
      break;
    }
  }
  ASSERT_EQ(asked.size(), 2u);
  for (const auto& [type, record] : asked) {
    ASSERT_TRUE(client.Ask(type, SM->GetField(record, 1, ';')));
    EXPECT_TRUE(client.Replies.back().Payload == record) << type;
  }
}
#endif

}  // namespace

#endif
