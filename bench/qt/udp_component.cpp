// 1000 whole datagrams over loopback through the UDP component, against raw QUdpSockets doing
// the same. Datagrams go out in windows small enough for the receive buffer, so none is lost.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <algorithm>
#include <string>

#include "ludp_component.h"

namespace {

constexpr int kDatagrams = 1000;
// Datagrams in flight: well within the default 208 KiB receive buffer.
int Window(int64_t ABytes) {
  // 40-byte datagrams give 1500, cut to 50; 20011-byte ones give 2. Both divide kDatagrams, which
  // matters because the send loops test the total only between windows: a window of 3 would send
  // 1002 while 1000 are reported. The lower bound of 1 keeps those loops advancing for sizes above
  // 60000.
  return static_cast<int>(std::clamp<int64_t>(60000 / ABytes, 1, 50));
}

// AReceived is a reference because the receive handler changes it while processEvents runs; a copy
// would never reach the target.
bool Pump(const int& AReceived, int ATarget) {
  for (int spins = 0; AReceived < ATarget; ++spins) {
    // The limit counts passes of the event loop, not time, so a lost datagram ends in an error
    // instead of an endless wait.
    if (spins > 200000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return true;
}

void BM_Component(benchmark::State& state) {
  const std::string datagram(static_cast<size_t>(state.range(0)), 'd');
  TUDPComponent server, client;
  // Port 0 lets the system pick a free port, so the client can connect only after this call, when
  // LocalPort is known.
  server.Listen(0, "0.0.0.0");
  client.Connect("127.0.0.1", server.LocalPort());
  int received = 0;
  server.OnReceive = [&](TUDPSocket* S) {
    std::string data;
    S->GetMessage(data);
    // A datagram of another size is not counted and so ends up reported as lost.
    if (data.size() == datagram.size()) ++received;
  };
  for (auto _ : state) {
    received = 0;
    for (int sent = 0; sent < kDatagrams;) {
      for (int i = 0; i < Window(state.range(0)); ++i, ++sent) client.SendMessage(datagram);
      // Both counters run on across windows, so waiting for received to reach sent empties the
      // current window before the next one leaves.
      if (!Pump(received, sent)) {
        state.SkipWithError("datagrams lost");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kDatagrams);
}

void BM_RawQUdpSocket(benchmark::State& state) {
  const QByteArray datagram(static_cast<qsizetype>(state.range(0)), 'd');
  QUdpSocket server, client;
  server.bind(QHostAddress::AnyIPv4, 0);
  client.connectToHost(QHostAddress::LocalHost, server.localPort());
  int received = 0;
  QObject::connect(&server, &QUdpSocket::readyRead, [&] {
    // One readyRead may stand for several datagrams, and Qt does not signal again for those left
    // unread, hence the loop.
    while (server.hasPendingDatagrams()) {
      const QNetworkDatagram d = server.receiveDatagram();
      if (d.data().size() == datagram.size()) ++received;
    }
  });
  for (auto _ : state) {
    received = 0;
    for (int sent = 0; sent < kDatagrams;) {
      for (int i = 0; i < Window(state.range(0)); ++i, ++sent) client.write(datagram);
      if (!Pump(received, sent)) {
        state.SkipWithError("datagrams lost");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kDatagrams);
}

BENCHMARK(BM_Component)->ArgName("bytes")->Arg(40)->Arg(20011)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawQUdpSocket)->ArgName("bytes")->Arg(40)->Arg(20011)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt's sockets and processEvents need the application object, so it is created before the
  // benchmarks run.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
