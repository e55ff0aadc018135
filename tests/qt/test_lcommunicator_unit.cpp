// The communicator over the real UDP component, against raw QUdpSockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "lcommunicator_unit.h"
#include "ludp_component.h"
#include "qt_wait.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

// Lets the event loop run for AMs, for checks that something does NOT happen.
void RunFor(int AMs) {
  // The condition never holds, so the wait lasts its full time while events are still handled.
  WaitUntil([] { return false; }, AMs);
}

// A bare UDP socket on the loopback address that plays the other side. Got and From grow together:
// From[i] is the sender's port of Got[i]. With port 0 the system picks a free one; a given port
// may be taken, so Bound has to be checked before use.
struct TRawPeer {
  QUdpSocket S;
  std::vector<std::string> Got;
  std::vector<uint16_t> From;
  explicit TRawPeer(uint16_t APort = 0) {
    Bound = S.bind(QHostAddress::LocalHost, APort);
    QObject::connect(&S, &QUdpSocket::readyRead, [this] {
      // One readyRead can stand for several datagrams, and the signal does not come again until
      // the pending one is read, so the queue is emptied each time.
      while (S.hasPendingDatagrams()) {
        // The limit is above the largest possible UDP payload, so no datagram is cut.
        const QNetworkDatagram d = S.receiveDatagram(300000);
        Got.push_back(d.data().toStdString());
        From.push_back(static_cast<uint16_t>(d.senderPort()));
      }
    });
  }
  uint16_t Port() const { return S.localPort(); }
  // Sends from the bound socket, so the receiver sees Port() as the source. The client's source
  // check depends on that.
  void SendTo(uint16_t APort, const std::string& AData) {
    S.writeDatagram(AData.data(), static_cast<qint64>(AData.size()), QHostAddress::LocalHost,
                    APort);
  }
  bool Bound;
};

// One call of the message handler, with the source address split into its two fields for
// comparison.
struct TCall {
  std::string Type;
  std::string Payload;
  std::string IP;
  uint16_t Port;
};

// A client endpoint towards a raw peer, with its handler calls recorded.
class Communicator : public testing::Test {
 protected:
  TTraceCapture Trace;
  TRawPeer Peer;
  TUDPComponent Component;
  std::vector<TCall> Calls;
  // What the recording handler returns. It starts empty, which means that no reply is sent.
  std::string Reply;
  // Declared last, so destroyed first: the communicator holds a pointer to Component, and its
  // handler writes to Calls and reads Reply.
  std::unique_ptr<TCommunicator> Comm;

  // A failed assertion here keeps the test body from running. The communicator is created without
  // a mode; each test connects it itself, because some check what happens before that.
  void SetUp() override {
    ASSERT_TRUE(Peer.Bound);
    Comm = std::make_unique<TCommunicator>(
        &Component, "127.0.0.1", Peer.Port(), 0,
        [this](const std::string& AType, const std::string& AMsg, const TIPPort& ASrc) {
          Calls.push_back({AType, AMsg, ASrc.IP, ASrc.Port});
          return Reply;
        });
  }
  // Read afresh at each use, since a reconnection opens a socket on another port.
  uint16_t Local() const { return Component.LocalPort(); }
};

// The identifier is random: check its form and return the datagram with "ID" in its place.
std::string WithoutID(const std::string& ADatagram) {
  // "KDHWMAQPLE;T;1" becomes "ID;T;1", and "partiel;1;3;KDHWMAQPLE;abc" becomes
  // "partiel;1;3;ID;abc". For anything else the returned text matches no expected value and shows
  // the datagram in the failure message.
  static const std::regex whole("^[A-Y]{10};");
  static const std::regex part("^(partiel;[0-9]+;[0-9]+;)[A-Y]{10};");
  if (std::regex_search(ADatagram, part)) return std::regex_replace(ADatagram, part, "$1ID;");
  if (std::regex_search(ADatagram, whole)) return std::regex_replace(ADatagram, whole, "ID;");
  return "no identifier in: " + ADatagram;
}

TEST_F(Communicator, SendsWholeDatagramsToThePeer) {
  Comm->ConnectClientMode();
  ASSERT_TRUE(Comm->IsConnected());
  Comm->SendWithLengthManagement("FA12345", "INFOFACTURE");
  // An empty payload still leaves the semicolon after the type.
  Comm->SendWithLengthManagement("", "LISTEPIECESATELETRANSMETTRE");
  // Semicolons in a payload are sent as they are, without escaping; the receiver has to split at
  // the first ones only.
  Comm->SendWithLengthManagement("a;b;;c", "INFODEVIS");
  ASSERT_TRUE(WaitUntil([&] { return Peer.Got.size() == 3; }));
  EXPECT_EQ(WithoutID(Peer.Got[0]), "ID;INFOFACTURE;FA12345");
  EXPECT_EQ(WithoutID(Peer.Got[1]), "ID;LISTEPIECESATELETRANSMETTRE;");
  EXPECT_EQ(WithoutID(Peer.Got[2]), "ID;INFODEVIS;a;b;;c");
  // Each message gets its own identifier.
  EXPECT_NE(Peer.Got[0].substr(0, 10), Peer.Got[1].substr(0, 10));
  EXPECT_EQ(Peer.From[0], Local());
  EXPECT_TRUE(Trace.FLines.empty());
}

TEST_F(Communicator, LongMessageLeavesAsPartsOneTickEach) {
  Comm->ConnectClientMode();
  std::string payload;
  // Adds three characters at a time, overshoots to 44,997 and is then cut to 44,995. With the five
  // characters of "INFO;" the text is exactly 45,000 long, which makes parts of 20,000, 20,000 and
  // 5,000. The pattern repeats every 30 characters and 20,000 is no multiple of 30, so the parts
  // start differently and a mix-up would show.
  for (int i = 0; payload.size() < 45000 - 5; ++i) payload += "x;" + std::to_string(i % 10);
  payload.resize(45000 - 5);
  const std::string text = "INFO;" + payload;
  ASSERT_EQ(text.size(), 45000u);
  Comm->SendWithLengthManagement(payload, "INFO");
  ASSERT_EQ(Comm->SendBufferManager->Count(), 3u);
  // Tick by tick: one datagram each.
  for (size_t sent = 1; sent <= 3; ++sent) {
    // The tick is called by hand, and the count is read before the event loop runs again, so the
    // real timer cannot have taken another datagram in between.
    Comm->SendTimer();
    EXPECT_EQ(Comm->SendBufferManager->Count(), 3 - sent);
    ASSERT_TRUE(WaitUntil([&] { return Peer.Got.size() == sent; }));
  }
  // The identifier follows "partiel;1;3;", which is 12 characters long. The other two parts must
  // carry the same one, as the receiver needs it to put them together.
  const std::string id = Peer.Got[0].substr(12, 10);
  // Compared as booleans: a mismatch would otherwise print 45 KB.
  EXPECT_TRUE(WithoutID(Peer.Got[0]) == "partiel;1;3;ID;" + text.substr(0, 20000));
  EXPECT_TRUE(Peer.Got[1] == "partiel;2;3;" + id + ";" + text.substr(20000, 20000));
  EXPECT_TRUE(Peer.Got[2] == "partiel;3;3;" + id + ";" + text.substr(40000));
}

TEST_F(Communicator, TimersDrainTheQueueAtOneDatagramPerTick) {
  Comm->ConnectClientMode();
  for (int i = 0; i < 4; ++i) Comm->SendWithLengthManagement(std::to_string(i), "T");
  ASSERT_TRUE(WaitUntil([&] { return Peer.Got.size() == 1; }));
  // One datagram has arrived, so three should still wait; two are accepted because another tick
  // may have passed before the arrival was seen.
  EXPECT_GE(Comm->SendBufferManager->Count(), 2u);
  ASSERT_TRUE(WaitUntil([&] { return Peer.Got.size() == 4; }));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(WithoutID(Peer.Got[i]), "ID;T;" + std::to_string(i));
}

// Sending before a mode is chosen warns but keeps the message in the queue. Each tick then takes
// the front message, fails, and puts it back at the end, so the queue 1, 2 becomes 2, 1.
TEST_F(Communicator, WithoutModeSendsFailAndRetryFromTheTail) {
  Comm->SendWithLengthManagement("1", "T");
  Comm->SendWithLengthManagement("2", "T");
  const Lines lines = Trace.Take();
  EXPECT_EQ(
      lines,
      (Lines{"---Warning---", "TCommunicator.PrivateSend : impossible d'envoyer, non connecté",
             "---Warning---", "TCommunicator.PrivateSend : impossible d'envoyer, non connecté"}));
  // A copy, because the tick below changes the queue.
  const std::string first = Comm->SendBufferManager->FSendBuffer.front();
  Comm->SendTimer();
  EXPECT_EQ(Trace.Take(),
            (Lines{"---Warning---", "echec a l'envoi de  " + first + " , on va réessayer"}));
  // Back at the tail, behind the second message.
  EXPECT_EQ(Comm->SendBufferManager->FSendBuffer.back(), first);
  EXPECT_EQ(WithoutID(Comm->SendBufferManager->FSendBuffer.front()), "ID;T;2");
  // The real timer keeps retrying, ten times a second.
  RunFor(350);
  // About three ticks fit into 350 ms, with two trace lines each; asking for four lines leaves
  // room for a late timer.
  EXPECT_GE(Trace.Take().size(), 4u);
  EXPECT_TRUE(Peer.Got.empty());

  Comm->ConnectClientMode();
  // Only the number of messages is checked: the failed attempts have rotated the queue, so either
  // may come first.
  ASSERT_TRUE(WaitUntil([&] { return Peer.Got.size() == 2; }, 1000));
  EXPECT_EQ(Comm->SendBufferManager->Count(), 0u);
}

// A communicator keeps its first mode. Asking for the same one again changes nothing, and asking
// for the other is an error that leaves the mode and the open socket as they were. The mode field
// reads 1 for client and 2 for server.
TEST_F(Communicator, ModesAndTheirErrors) {
  Comm->ConnectClientMode();
  const uint16_t port = Local();
  Comm->ConnectClientMode();
  EXPECT_EQ(Local(), port);  // still open: nothing reopened
  Comm->ListenServerMode();
  EXPECT_EQ(Trace.Take(),
            (Lines{"", "----------ERROR----------",
                   "TCommunicator.ListenSERVERMODE : Socket déja en mode Client, impossible de le "
                   "passer en serveur"}));
  EXPECT_EQ(Trace.FDialogs.size(), 1u);
  EXPECT_EQ(Comm->FClientOrServerMode, 1);
  EXPECT_EQ(Local(), port);

  TUDPComponent other;
  // Listening works without a handler; its absence is reported only when a message arrives.
  TCommunicator server(&other, "", 0, 0, nullptr);
  server.ListenServerMode();
  EXPECT_EQ(Trace.Take(), (Lines{"Activation du Mode Listen"}));
  EXPECT_TRUE(server.IsConnected());
  server.ConnectClientMode();
  EXPECT_EQ(Trace.Take(),
            (Lines{"", "----------ERROR----------",
                   "TCommunicator.ListenCLIENTMODE : Socket déja en mode Server, impossible de le "
                   "passer en client"}));
  EXPECT_EQ(server.FClientOrServerMode, 2);
}

TEST_F(Communicator, ProbeIsAnsweredAndNeverReachesTheHandler) {
  Comm->ConnectClientMode();
  Peer.SendTo(Local(), "test");
  ASSERT_TRUE(WaitUntil([&] { return Peer.Got.size() == 1; }));
  // The answer to a probe is the bare "ok", with neither identifier nor type.
  EXPECT_EQ(Peer.Got[0], "ok");
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(Trace.Take(),
            (Lines{"TCommunicator.OnRe::Debut procedure. Message brut recu :  test"}));

  // "ok" is no probe: it reaches the handler with an empty type.
  Peer.SendTo(Local(), "ok");
  ASSERT_TRUE(WaitUntil([&] { return Calls.size() == 1; }));
  EXPECT_EQ(Calls[0].Type, "");
  EXPECT_EQ(Calls[0].Payload, "ok");
}

TEST_F(Communicator, HandlerGetsTypePayloadAndSourceAndItsReplyGoesBack) {
  Comm->ConnectClientMode();
  Peer.SendTo(Local(), "KDHWMAQPLE;INFOFACTURE;FA12345;x");
  ASSERT_TRUE(WaitUntil([&] { return Calls.size() == 1; }));
  EXPECT_EQ(Calls[0].Type, "INFOFACTURE");
  // Only the first two semicolons separate fields; the rest, with its own semicolon, is the
  // payload.
  EXPECT_EQ(Calls[0].Payload, "FA12345;x");
  EXPECT_EQ(Calls[0].IP, "127.0.0.1");
  EXPECT_EQ(Calls[0].Port, Peer.Port());
  EXPECT_EQ(Trace.Take(), (Lines{"TCommunicator.OnRe::Debut procedure. Message brut recu :  "
                                 "KDHWMAQPLE;INFOFACTURE;FA12345;x",
                                 "TCommunicator.OnRe : Réception de INFOFACTURE"}));
  // Longer than two send ticks, so a reply put in the queue would have left by now.
  RunFor(250);
  EXPECT_TRUE(Peer.Got.empty());  // "" means no reply

  Reply = "R;1";
  Peer.SendTo(Local(), "KDHWMAQPLE;INFODEVIS");
  ASSERT_TRUE(WaitUntil([&] { return Peer.Got.size() == 1; }));
  EXPECT_EQ(Calls[1].Type, "INFODEVIS");
  // Without a second semicolon the type is still found, but the payload is the entire datagram and
  // not an empty text.
  EXPECT_EQ(Calls[1].Payload, "KDHWMAQPLE;INFODEVIS");
  // The reply goes out under the type of the request, but with a new identifier, as the next check
  // shows.
  EXPECT_EQ(WithoutID(Peer.Got[0]), "ID;INFODEVIS;R;1");
  EXPECT_NE(Peer.Got[0].substr(0, 10), "KDHWMAQPLE");
  EXPECT_TRUE(
      Trace.Contains("TCommunicator.OnRe : a la requete  INFODEVIS Renvoi de la réponse : R;1"));
}

TEST_F(Communicator, PartsFromThePeerAreRebuiltInAnyOrder) {
  Comm->ConnectClientMode();
  // With "INFOFACTURE;" in front the text has 45,013 characters: two parts of 20,000 and one of
  // 5,013. The semicolon inside the payload must survive the rebuilding.
  const std::string payload = std::string(30000, 'p') + ";" + std::string(15000, 'q');
  const std::vector<std::string> parts =
      WrapMessage(MakeMessageText("INFOFACTURE", payload), "ABCDEFGHIJ");
  ASSERT_EQ(parts.size(), 3u);
  // Last part first: the receiver cannot count on part 1 to open the message.
  for (int i : {2, 0, 1}) Peer.SendTo(Local(), parts[i]);
  ASSERT_TRUE(WaitUntil([&] { return Calls.size() == 1; }));
  EXPECT_EQ(Calls[0].Type, "INFOFACTURE");
  EXPECT_TRUE(Calls[0].Payload == payload);
  // Leaves time for a second delivery, which must not happen.
  RunFor(100);
  EXPECT_EQ(Calls.size(), 1u);
  EXPECT_TRUE(Trace.FDialogs.empty());
}

TEST_F(Communicator, ForeignSourcesAreIgnoredSilently) {
  Comm->ConnectClientMode();
  // It shares the peer's address but has its own port, and the source check compares both.
  TRawPeer stranger;
  stranger.SendTo(Local(), "KDHWMAQPLE;INFOFACTURE;FA12345");
  stranger.SendTo(Local(), "test");
  // Same address, other port: still not the peer.
  Peer.SendTo(Local(), "KDHWMAQPLE;MARK;end");
  // The marker was sent last to the same socket, so once it is handled the stranger's datagrams
  // have been read and dropped. They must leave no call, no answer to the probe and no trace line.
  ASSERT_TRUE(WaitUntil([&] { return Calls.size() == 1; }));
  EXPECT_EQ(Calls[0].Type, "MARK");
  EXPECT_TRUE(stranger.Got.empty());
  EXPECT_EQ(Trace.Take(), (Lines{"TCommunicator.OnRe::Debut procedure. Message brut recu :  "
                                 "KDHWMAQPLE;MARK;end",
                                 "TCommunicator.OnRe : Réception de MARK"}));
  // A foreign datagram must not change where the client sends either.
  Comm->SendWithLengthManagement("after", "T");
  ASSERT_TRUE(WaitUntil([&] { return Peer.Got.size() == 1; }));
  EXPECT_TRUE(stranger.Got.empty());
}

TEST_F(Communicator, HostNamePeerIsResolvedForTheSourceCheck) {
  TUDPComponent component;
  std::vector<std::string> got;
  TCommunicator comm(&component, "localhost", Peer.Port(), 0,
                     [&](const std::string& AType, const std::string&, const TIPPort&) {
                       got.push_back(AType);
                       return std::string();
                     });
  comm.ConnectClientMode();
  // Looked up in the background: connected once the answer is in.
  ASSERT_TRUE(WaitUntil([&] { return comm.IsConnected(); }));
  Peer.SendTo(component.LocalPort(), "ID;FROMPEER;");
  ASSERT_TRUE(WaitUntil([&] { return got.size() == 1; }));
  EXPECT_EQ(got[0], "FROMPEER");
}

// Nothing a handler throws (memory exhaustion) may reach the event loop: it is reported and
// the next message is handled as usual.
TEST_F(Communicator, AThrowingHandlerIsReportedAndReceptionGoesOn) {
  TUDPComponent component;
  std::vector<std::string> got;
  TCommunicator comm(&component, "127.0.0.1", Peer.Port(), 0,
                     [&](const std::string&, const std::string& AMsg, const TIPPort&) {
                       got.push_back(AMsg);
                       // Thrown after the payload is recorded, so a second delivery of "1" would
                       // show in the list.
                       if (AMsg == "1") throw std::bad_alloc();
                       return std::string("re");
                     });
  comm.ConnectClientMode();
  Peer.SendTo(component.LocalPort(), "ID;T;1");
  ASSERT_TRUE(WaitUntil([&] { return Trace.FDialogs.size() == 1; }));
  EXPECT_EQ(Trace.FDialogs[0], "TCommunicator.OnRe : erreur inattendue : std::bad_alloc");
  Peer.SendTo(component.LocalPort(), "ID;T;2");
  // A single reply, the one to "2": the call that threw sends none.
  ASSERT_TRUE(WaitUntil([&] { return Peer.Got.size() == 1; }));
  EXPECT_EQ(got, (Lines{"1", "2"}));
  EXPECT_EQ(WithoutID(Peer.Got[0]), "ID;T;re");
}

// A null handler does not stop reception: the message is read and traced up to its type, and only
// the hand-over fails, with an error dialog.
TEST_F(Communicator, NoHandlerIsAnErrorPerMessage) {
  TUDPComponent component;
  TCommunicator comm(&component, "127.0.0.1", Peer.Port(), 0, nullptr);
  comm.ConnectClientMode();
  Peer.SendTo(component.LocalPort(), "ID;T;x");
  ASSERT_TRUE(WaitUntil([&] { return Trace.FDialogs.size() == 1; }));
  EXPECT_EQ(Trace.Take(),
            (Lines{"TCommunicator.OnRe::Debut procedure. Message brut recu :  ID;T;x",
                   "TCommunicator.OnRe : Réception de T", "", "----------ERROR----------",
                   "TServerCommunicator.OnRe:fOnReceiveCallback est necessaire"}));
}

TEST_F(Communicator, ReconnectsWithinASecondAfterThePeerPortClosed) {
  Comm->ConnectClientMode();
  const uint16_t peerPort = Peer.Port();
  const uint16_t firstLocal = Local();
  // With nobody on the port, the system answers the next datagram with an error, and this is how
  // the client learns that the peer is gone.
  Peer.S.close();
  Comm->SendWithLengthManagement("lost", "T");
  // The peer's "port unreachable" closes the socket...
  ASSERT_TRUE(WaitUntil([&] { return !Comm->IsConnected(); }, 2000));
  // ... and the next connection check, within a second, opens a new one towards the same peer.
  ASSERT_TRUE(WaitUntil([&] { return Comm->IsConnected(); }, 1200));
  EXPECT_NE(Local(), firstLocal);

  // Takes the old port again, because the client reconnects to the address and port it was created
  // with.
  TRawPeer again(peerPort);
  ASSERT_TRUE(again.Bound);
  Comm->SendWithLengthManagement("back", "T");
  ASSERT_TRUE(WaitUntil([&] { return again.Got.size() == 1; }));
  // The first datagram to arrive is "back": "lost" had already left the queue when the error came,
  // and it is not sent again.
  EXPECT_EQ(WithoutID(again.Got[0]), "ID;T;back");
  EXPECT_EQ(again.From[0], Local());
}

// An error dialog in the handler runs a nested event loop: datagrams that arrive meanwhile
// are handled inside it, each exactly once.
TEST_F(Communicator, ErrorDialogInTheHandlerLosesAndRepeatsNothing) {
  Comm->ConnectClientMode();
  std::vector<std::string> payloads;
  TUDPComponent component;
  TCommunicator comm(&component, "127.0.0.1", Peer.Port(), 0,
                     [&](const std::string&, const std::string& AMsg, const TIPPort&) {
                       payloads.push_back(AMsg);
                       // Opens the dialog from inside the handler, so the call for "1" is still
                       // running while "2" and "3" are handled.
                       if (AMsg == "1") M->Error("boom");
                       return std::string();
                     });
  comm.ConnectClientMode();
  // Stands in for the dialog: it sends two datagrams and runs the event loop until both are
  // handled. It must be in place before "1" is sent.
  SetErrorDialog([&](const std::string&) {
    Peer.SendTo(component.LocalPort(), "ID;T;2");
    Peer.SendTo(component.LocalPort(), "ID;T;3");
    WaitUntil([&] { return payloads.size() == 3; });
  });
  Peer.SendTo(component.LocalPort(), "ID;T;1");
  ASSERT_TRUE(WaitUntil([&] { return payloads.size() >= 3; }));
  // Shows that reception goes on normally once the nested loop has ended.
  Peer.SendTo(component.LocalPort(), "ID;T;4");
  ASSERT_TRUE(WaitUntil([&] { return payloads.size() >= 4; }));
  // Time for a repeated delivery to show up before the list is compared.
  RunFor(50);
  EXPECT_EQ(payloads, (Lines{"1", "2", "3", "4"}));
}

// A server has no fixed peer: each reply, like the answer to a probe, goes to the source of the
// request it belongs to. Two requesters take turns, so a target kept from the previous request
// would be noticed.
TEST_F(Communicator, ServerRepliesGoBackToTheRequester) {
  TUDPComponent component;
  TCommunicator server(&component, "", 0, 0,
                       [](const std::string& AType, const std::string& AMsg, const TIPPort&) {
                         return AType == "ECHO" ? "re:" + AMsg : std::string();
                       });
  server.ListenServerMode();
  ASSERT_TRUE(server.IsConnected());
  const uint16_t port = component.LocalPort();
  TRawPeer a, b;
  a.SendTo(port, "ID;ECHO;a");
  ASSERT_TRUE(WaitUntil([&] { return a.Got.size() == 1; }));
  b.SendTo(port, "ID;ECHO;b");
  ASSERT_TRUE(WaitUntil([&] { return b.Got.size() == 1; }));
  b.SendTo(port, "test");
  ASSERT_TRUE(WaitUntil([&] { return b.Got.size() == 2; }));
  EXPECT_EQ(WithoutID(a.Got[0]), "ID;ECHO;re:a");
  EXPECT_EQ(WithoutID(b.Got[0]), "ID;ECHO;re:b");
  EXPECT_EQ(b.Got[1], "ok");
  // Neither b's reply nor the answer to its probe went to a.
  EXPECT_EQ(a.Got.size(), 1u);
}

}  // namespace
