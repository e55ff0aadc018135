// The UDP component against raw QUdpSockets on 127.0.0.1, ports chosen by the OS.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <functional>
#include <string>
#include <vector>

#include "ludp_component.h"
#include "qt_wait.h"

namespace {

struct TReceived {
  std::string Data;
  std::string Address;
  uint16_t Port;
};

// A component whose receive events are recorded.
struct TRecordingComponent {
  TUDPComponent C;
  std::vector<TReceived> Got;
  std::vector<std::string> Errors;
  TRecordingComponent() {
    C.OnReceive = [this](TUDPSocket* S) {
      std::string data;
      S->GetMessage(data);
      Got.push_back({data, S->GetPeerAddress(), S->GetPeerPort()});
    };
    C.OnError = [this](const std::string& E) { Errors.push_back(E); };
  }
};

// A raw socket on 127.0.0.1 that collects what it receives.
struct TRawPeer {
  QUdpSocket S;
  std::vector<QNetworkDatagram> Got;
  TRawPeer() {
    EXPECT_TRUE(S.bind(QHostAddress::LocalHost, 0));
    QObject::connect(&S, &QUdpSocket::readyRead, [this] {
      while (S.hasPendingDatagrams()) Got.push_back(S.receiveDatagram(300000));
    });
  }
  uint16_t Port() const { return S.localPort(); }
  void SendTo(uint16_t APort, const std::string& AData) {
    ASSERT_EQ(S.writeDatagram(AData.data(), static_cast<qint64>(AData.size()),
                              QHostAddress::LocalHost, APort),
              static_cast<qint64>(AData.size()));
  }
  std::string Data(size_t I) const { return Got[I].data().toStdString(); }
};

}  // namespace

TEST(UDPComponent, ClosedBeforeConnectOrListen) {
  TUDPComponent c;
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(c.SendMessage("abc"), 0);
  EXPECT_EQ(c.LocalPort(), 0);
}

TEST(UDPComponent, ClientSendsToPeerAndReceivesOneEventPerDatagram) {
  TRawPeer peer;
  TRecordingComponent r;
  ASSERT_TRUE(r.C.Connect("127.0.0.1", peer.Port()));
  EXPECT_TRUE(r.C.Connected());
  EXPECT_NE(r.C.LocalPort(), 0);

  const std::string big(60000, 'x');
  EXPECT_EQ(r.C.SendMessage("K;INFO;a;b"), 10);
  EXPECT_EQ(r.C.SendMessage(big), 60000);
  ASSERT_TRUE(WaitUntil([&] { return peer.Got.size() == 2; }));
  EXPECT_EQ(peer.Data(0), "K;INFO;a;b");
  EXPECT_EQ(peer.Data(1), big);
  EXPECT_EQ(peer.Got[0].senderPort(), r.C.LocalPort());

  for (const char* d : {"one", "two", "three"}) peer.SendTo(r.C.LocalPort(), d);
  peer.SendTo(r.C.LocalPort(), big);
  ASSERT_TRUE(WaitUntil([&] { return r.Got.size() == 4; }));
  EXPECT_EQ(r.Got[0].Data, "one");
  EXPECT_EQ(r.Got[1].Data, "two");
  EXPECT_EQ(r.Got[2].Data, "three");
  EXPECT_EQ(r.Got[3].Data, big);
  for (const TReceived& g : r.Got) {
    EXPECT_EQ(g.Address, "127.0.0.1");
    EXPECT_EQ(g.Port, peer.Port());
  }
}

TEST(UDPComponent, ConnectResolvesHostNamesAndReopensANewSocket) {
  TRawPeer peer;
  TRecordingComponent r;
  // A name is looked up in the background: not connected until the answer is in.
  EXPECT_FALSE(r.C.Connect("localhost", peer.Port()));
  EXPECT_TRUE(r.C.Resolving());
  EXPECT_FALSE(r.C.Connected());
  ASSERT_TRUE(WaitUntil([&] { return r.C.Connected(); }));
  EXPECT_FALSE(r.C.Resolving());
  EXPECT_EQ(r.C.RemoteAddress(), "127.0.0.1");
  const uint16_t first = r.C.LocalPort();
  ASSERT_TRUE(r.C.Connect("127.0.0.1", peer.Port()));
  EXPECT_NE(r.C.LocalPort(), first);
  EXPECT_EQ(r.C.SendMessage("x"), 1);
  ASSERT_TRUE(WaitUntil([&] { return peer.Got.size() == 1; }));
  EXPECT_EQ(peer.Got[0].senderPort(), r.C.LocalPort());
}

TEST(UDPComponent, ServerRepliesToTheMostRecentSource) {
  TRecordingComponent server;
  ASSERT_TRUE(server.C.Listen(0, "0.0.0.0"));
  ASSERT_TRUE(server.C.Connected());
  const uint16_t port = server.C.LocalPort();
  ASSERT_NE(port, 0);
  // No destination yet.
  EXPECT_EQ(server.C.SendMessage("nobody"), 0);

  TRawPeer a, b;
  a.SendTo(port, "from a");
  ASSERT_TRUE(WaitUntil([&] { return server.Got.size() == 1; }));
  EXPECT_EQ(server.C.SendMessage("to a"), 4);
  b.SendTo(port, "from b");
  ASSERT_TRUE(WaitUntil([&] { return server.Got.size() == 2; }));
  EXPECT_EQ(server.Got[1].Port, b.Port());
  EXPECT_EQ(server.C.SendMessage("to b"), 4);
  ASSERT_TRUE(WaitUntil([&] { return a.Got.size() == 1 && b.Got.size() == 1; }));
  EXPECT_EQ(a.Data(0), "to a");
  EXPECT_EQ(b.Data(0), "to b");

  // A client that went away loses its reply, and only that: the server's socket stays open
  // for the others (Windows reports the closed port to a server socket unless told not to).
  {
    TRawPeer gone;
    gone.SendTo(port, "from gone");
    ASSERT_TRUE(WaitUntil([&] { return server.Got.size() == 3; }));
  }
  EXPECT_EQ(server.C.SendMessage("to gone"), 7);
  b.SendTo(port, "from b again");
  ASSERT_TRUE(WaitUntil([&] { return server.Got.size() == 4; }));
  EXPECT_TRUE(server.C.Connected());
  EXPECT_EQ(server.Got[3].Data, "from b again");
  EXPECT_TRUE(server.Errors.empty());

  // The port is taken: a second listener fails instead of sharing it.
  TRecordingComponent other;
  EXPECT_FALSE(other.C.Listen(port, "0.0.0.0"));
  EXPECT_FALSE(other.C.Connected());
}

TEST(UDPComponent, ClosedPeerPortClosesTheSocket) {
  uint16_t closedPort;
  {
    QUdpSocket s;
    ASSERT_TRUE(s.bind(QHostAddress::LocalHost, 0));
    closedPort = s.localPort();
  }
  TRecordingComponent r;
  ASSERT_TRUE(r.C.Connect("127.0.0.1", closedPort));
  EXPECT_EQ(r.C.SendMessage("hello"), 5);
  // The ICMP "port unreachable" shows on the socket, and the component closes it.
  ASSERT_TRUE(WaitUntil([&] { return !r.C.Connected(); }));
  EXPECT_EQ(r.C.SendMessage("hello"), 0);
  EXPECT_EQ(r.Errors.size(), 1u);
  EXPECT_TRUE(r.Got.empty());
}

TEST(UDPComponent, NestedEventLoopInAHandlerLosesAndRepeatsNothing) {
  TRawPeer peer;
  TUDPComponent c;
  ASSERT_TRUE(c.Connect("127.0.0.1", peer.Port()));
  std::vector<std::string> got;
  int depth = 0, maxDepth = 0;
  c.OnReceive = [&](TUDPSocket* S) {
    std::string data;
    S->GetMessage(data);
    got.push_back(data);
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    if (data == "first") {
      // What a modal error dialog does: run the event loop until later datagrams came in.
      peer.SendTo(c.LocalPort(), "second");
      peer.SendTo(c.LocalPort(), "third");
      WaitUntil([&] { return got.size() == 3; });
    }
    --depth;
  };
  peer.SendTo(c.LocalPort(), "first");
  ASSERT_TRUE(WaitUntil([&] { return got.size() >= 3; }));
  // Give a duplicate the chance to show.
  peer.SendTo(c.LocalPort(), "fourth");
  ASSERT_TRUE(WaitUntil([&] { return got.size() >= 4; }));
  EXPECT_EQ(got, (std::vector<std::string>{"first", "second", "third", "fourth"}));
  EXPECT_EQ(maxDepth, 2);
}
