// A peer (or anyone forging its address) floods the endpoint with part datagrams that each
// announce 65,536 parts under a fresh identifier: the process must stay alive, its memory
// bounded, and real messages must still get through.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QUdpSocket>
#include <cstdio>
#include <string>
#include <vector>

#include "lasan_unit.h"
#include "lcommunicator_unit.h"
#include "ltrace_unit.h"
#include "ludp_component.h"
#include "lwire_unit.h"

#if defined(ORVADO_ASAN)
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// What the process holds. Under ASan, resident memory mostly measures the sanitizer (shadow
// memory, its quarantine of freed blocks): the heap bytes in use are the meaningful figure.
int64_t MemoryInUse() {
#if defined(ORVADO_ASAN)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  long pages = 0;
  long resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return read == 2 ? static_cast<int64_t>(resident) * 4096 : -1;
#endif
}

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

TEST(CommunicatorFlood, ForgedPartCountsNeitherKillNorBloatAndMessagesStillArrive) {
  // No trace view: the flood writes some 400,000 trace lines, which the trace window keeps by
  // design; what is measured here is the reassembly.
  SetTraceView(nullptr);
  QUdpSocket peer;
  ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
  TUDPComponent component;
  std::vector<std::string> got;
  TCommunicator comm(&component, "127.0.0.1", peer.localPort(), 0,
                     [&](const std::string& AType, const std::string& AMsg, const TIPPort&) {
                       got.push_back(AType + "|" + AMsg);
                       return std::string();
                     });
  comm.ConnectClientMode();
  ASSERT_TRUE(comm.IsConnected());
  const uint16_t target = component.LocalPort();
  auto send = [&](const std::string& AData) {
    return peer.writeDatagram(AData.data(), static_cast<qint64>(AData.size()),
                              QHostAddress::LocalHost, target) == static_cast<qint64>(AData.size());
  };

  const int64_t before = MemoryInUse();
  ASSERT_GT(before, 0);
  constexpr int32_t kFlood = 100000;
  // Small bursts, each handled before the next, so that the socket's receive buffer never
  // overflows and every datagram really reaches the reassembly.
  constexpr int32_t kBurst = 100;
  TIncomingBufferManager* registry = comm.FIncomingBufferManager;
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

}  // namespace
