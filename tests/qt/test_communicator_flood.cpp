// A peer (or anyone forging its address) floods the endpoint with part datagrams that each
// announce 65,536 parts under a fresh identifier: the process must stay alive, its memory
// bounded, and real messages must still get through.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QUdpSocket>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lcommunicator_unit.h"
#include "ltrace_unit.h"
#include "ludp_component.h"
#include "lwire_unit.h"
#include "process_memory.h"
#include "trace_capture.h"

namespace {

// Runs the event loop, without sleeping, until ADone holds or AMs have passed.
template <class TDone>
bool Spin(TDone ADone, int AMs) {
  QDeadlineTimer deadline(AMs);
  while (!ADone()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return true;
}

// A client endpoint and the peer that floods it from its own address.
struct TFloodedClient {
  QUdpSocket FPeer;
  TUDPComponent FComponent;
  // "TYPE|payload" of each message handed to the application.
  std::vector<std::string> FGot;
  std::unique_ptr<TCommunicator> FComm;

  // Binds the peer and connects the client to it.
  bool Start() {
    if (!FPeer.bind(QHostAddress::LocalHost, 0)) return false;
    FComm = std::make_unique<TCommunicator>(
        &FComponent, "127.0.0.1", FPeer.localPort(), 0,
        [this](const std::string& AType, const std::string& AMsg, const TIPPort&) {
          FGot.push_back(AType + "|" + AMsg);
          return std::string();
        });
    FComm->ConnectClientMode();
    return FComm->IsConnected();
  }

  bool Send(const std::string& AData) {
    return FPeer.writeDatagram(AData.data(), static_cast<qint64>(AData.size()),
                               QHostAddress::LocalHost,
                               FComponent.LocalPort()) == static_cast<qint64>(AData.size());
  }
};

TEST(CommunicatorFlood, ForgedPartCountsNeitherKillNorBloatAndMessagesStillArrive) {
  // No trace view: what is measured here is the reassembly.
  SetTraceView(nullptr);
  TFloodedClient client;
  ASSERT_TRUE(client.Start());
  auto send = [&](const std::string& AData) { return client.Send(AData); };
  const std::vector<std::string>& got = client.FGot;

  const int64_t before = MemoryInUse();
  ASSERT_GT(before, 0);
  constexpr int32_t kFlood = 100000;
  // Small bursts, each handled before the next, so that the socket's receive buffer never
  // overflows and every datagram really reaches the reassembly.
  constexpr int32_t kBurst = 100;
  TIncomingBufferManager* registry = client.FComm->FIncomingBufferManager.get();
  for (int32_t sent = 0; sent < kFlood;) {
    for (int32_t i = 0; i < kBurst; ++i, ++sent)
      ASSERT_TRUE(send("partiel;1;65536;" + NewWireReqID() + ";x"));
    ASSERT_TRUE(Spin([&] { return registry->BufferCount() >= sent; }, 5000))
        << registry->BufferCount() << " buffers after " << sent << " datagrams";
  }
  const int64_t growth = MemoryInUse() - before;
  RecordProperty("memory_growth_bytes", std::to_string(growth));
  RecordProperty("kept_bytes", std::to_string(registry->KeptBytes()));
  EXPECT_EQ(registry->BufferCount(), kFlood);
  EXPECT_LE(registry->KeptBytes(), CONST_MAX_BUFFERED_BYTES);
  EXPECT_LE(growth, CONST_MAX_BUFFERED_BYTES + int64_t{16} * 1024 * 1024)
      << growth << " bytes more";

  // A real message in two parts, and a whole one, still get through.
  const std::vector<std::string> parts =
      WrapMessage("INFOFACTURE;" + std::string(30000, 'L'), NewWireReqID());
  ASSERT_EQ(parts.size(), 2u);
  ASSERT_TRUE(send(parts[1]));
  ASSERT_TRUE(send(parts[0]));
  ASSERT_TRUE(send(NewWireReqID() + ";LISTEPIECESATELETRANSMETTRE;F1"));
  ASSERT_TRUE(Spin([&] { return got.size() == 2; }, 5000));
  EXPECT_EQ(got[0], "INFOFACTURE|" + std::string(30000, 'L'));
  EXPECT_EQ(got[1], "LISTEPIECESATELETRANSMETTRE|F1");
}

// The flood of the field report: 40 kB parts of messages announced in two parts and never
// completed, each under a fresh identifier, from the peer's address. 64 MiB holds some 1,660
// of them, so each further part drops the oldest buffer. Each warning saves the trace: there
// must be a few, which together count every buffer dropped (the last ones once the flood is
// over), not one per buffer; and a real message still gets through after it.
TEST(CommunicatorFlood, BigPartsPastTheCapMakeAFewWarningsThatCountEveryDrop) {
  TTempWorkDir dir;
  TTraceCapture trace;
  TFloodedClient client;
  ASSERT_TRUE(client.Start());
  int32_t handled = 0;
  client.FComm->OnPeerDatagram = [&] { ++handled; };
  auto send = [&](const std::string& AData) { return client.Send(AData); };
  const std::vector<std::string>& got = client.FGot;

  QElapsedTimer elapsed;
  elapsed.start();
  constexpr int32_t kFlood = 2400;
  // Two at a time: the socket's receive buffer holds only a few datagrams of this size.
  constexpr int32_t kBurst = 2;
  const std::string chunk(40000, 'F');
  for (int32_t sent = 0; sent < kFlood;) {
    for (int32_t i = 0; i < kBurst; ++i, ++sent)
      ASSERT_TRUE(send("partiel;1;2;" + NewWireReqID() + ";" + chunk));
    ASSERT_TRUE(Spin([&] { return handled >= sent; }, 5000)) << handled << " of " << sent;
  }
  TIncomingBufferManager* registry = client.FComm->FIncomingBufferManager.get();
  const int32_t dropped = kFlood - registry->BufferCount();
  ASSERT_GT(dropped, 600);
  EXPECT_LE(registry->KeptBytes(), CONST_MAX_BUFFERED_BYTES);

  const std::string start = "TIncomingBufferManager : limite mémoire des parties atteinte, ";
  int32_t warnings = 0;
  int32_t counted = 0;
  auto readWarnings = [&] {
    warnings = 0;
    counted = 0;
    for (const std::string& line : trace.FLines) {
      if (!line.starts_with(start)) continue;
      ++warnings;
      int32_t count = 0;
      const char* text = line.data() + start.size();
      std::from_chars(text, line.data() + line.size(), count);
      counted += count;
    }
    return counted >= dropped;
  };
  // The drops of the flood's last second are reported within a second of its end.
  EXPECT_TRUE(Spin(readWarnings, 3000)) << counted << " of " << dropped << " reported";
  EXPECT_EQ(counted, dropped);
  EXPECT_LE(warnings, 20);
  // At most one a second, the first at once.
  EXPECT_LE(warnings, elapsed.elapsed() / 1000 + 1);
  RecordProperty("eviction_warnings", std::to_string(warnings));
  RecordProperty("trace_lines", std::to_string(trace.FLines.size()));

  const std::vector<std::string> parts =
      WrapMessage("INFOFACTURE;" + std::string(30000, 'L'), NewWireReqID());
  ASSERT_EQ(parts.size(), 2u);
  ASSERT_TRUE(send(parts[1]));
  ASSERT_TRUE(send(parts[0]));
  ASSERT_TRUE(Spin([&] { return got.size() == 1; }, 5000));
  EXPECT_EQ(got[0], "INFOFACTURE|" + std::string(30000, 'L'));
}

}  // namespace
