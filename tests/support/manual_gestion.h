// The Gestion side of the order's dialogue, driven by hand: requests are read when the test asks,
// and replies go out when, how often and in which order the test decides. The client's send pump
// is driven by the test too (its timer stopped), one datagram per tick.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QUdpSocket>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lcommunicator_unit.h"
#include "lwire_unit.h"

// Runs the event loop until ADone holds; loopback datagrams are there at once, so this spins
// instead of sleeping between rounds.
inline bool Spin(const std::function<bool()>& ADone, int AMs = 3000) {
  QDeadlineTimer deadline(AMs);
  while (!ADone()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return true;
}

struct TRequest {
  std::string Type;
  std::string Payload;
};

class TManualGestion {
 public:
  explicit TManualGestion(uint16_t APort = 0) { FSocket.bind(QHostAddress::LocalHost, APort); }
  uint16_t Port() const { return FSocket.localPort(); }

  // Every request that reached the socket, oldest first; replies go to the last sender.
  std::vector<TRequest> Take() {
    std::vector<TRequest> out;
    while (FSocket.hasPendingDatagrams()) {
      QByteArray data(static_cast<qsizetype>(FSocket.pendingDatagramSize()), '\0');
      FSocket.readDatagram(data.data(), data.size(), &FPeer, &FPeerPort);
      const std::string d = data.toStdString();
      out.push_back({MessageRequestType(d), MessagePayload(d)});
    }
    return out;
  }
  bool HasPending() { return FSocket.hasPendingDatagrams(); }
  // Replies go to APort on loopback, before the client has sent anything.
  void Aim(uint16_t APort) {
    FPeer = QHostAddress::LocalHost;
    FPeerPort = APort;
  }
  // The datagrams of one reply: one whole datagram, or its parts in order.
  static std::vector<std::string> Reply(const std::string& AType, const std::string& APayload) {
    return WrapMessage(MakeMessageText(AType, APayload), NewWireReqID());
  }
  void Send(const std::string& ADatagram) {
    FSocket.writeDatagram(ADatagram.data(), static_cast<qint64>(ADatagram.size()), FPeer,
                          FPeerPort);
  }

  // Sends everything AClient has queued, one tick of its pump at a time, and returns what
  // arrived here.
  std::vector<TRequest> Pump(TCommunicator& AClient) {
    std::vector<TRequest> got;
    while (AClient.SendBufferManager->Count() > 0) {
      AClient.SendTimer();
      const bool arrived = Spin([&] { return HasPending(); });
      EXPECT_TRUE(arrived);
      if (!arrived) break;  // a datagram that never leaves would be tried again without end
      for (TRequest& r : Take()) got.push_back(std::move(r));
    }
    return got;
  }
  // Sends ADatagram and runs the event loop until the client has handled it: AHandled counts
  // the datagrams it has handled so far.
  bool Deliver(const std::string& ADatagram, const std::function<int()>& AHandled) {
    const int before = AHandled();
    Send(ADatagram);
    return Spin([&] { return AHandled() > before; });
  }

 private:
  QUdpSocket FSocket;
  QHostAddress FPeer;
  quint16 FPeerPort = 0;
};

// One line of a piece record: CIP, designation, quantity, then the two fields nobody reads.
inline std::string Line(const std::string& ACip, const std::string& ADesignation,
                        const std::string& AQte) {
  return ACip + ";" + ADesignation + ";" + AQte + ";12,50;5,5";
}

// A piece record: the code, four header fields, then the lines.
inline std::string Record(const std::string& APiece, const std::vector<std::string>& ALines) {
  std::string r = APiece + ";h2;h3;h4;h5";
  for (const std::string& l : ALines) r += ";" + l;
  return r;
}

// The pieces most order tests load: an invoice of two lines and a quote of one.
inline const std::string CipA1 = "3400930000011";
inline const std::string CipA2 = "3400930000022";
inline const std::string CipB1 = "3400930000033";
inline const std::string InvoiceFA10001 =
    Record("FA10001", {Line(CipA1, "a", "1"), Line(CipA2, "b", "2")});
inline const std::string QuoteDE2001 = Record("DE2001", {Line(CipB1, "c", "3")});
