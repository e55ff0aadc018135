// Event-driven UDP socket component over QUdpSocket, with exactly what the communicator needs:
// a client socket connected to one peer, or a server socket bound to a port; one receive event
// per datagram; a can-send event after a send that would have blocked.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class QSocketNotifier;
class QUdpSocket;
class TUDPComponent;

// What a receive handler sees of the socket: the datagram just dispatched and its source.
class TUDPSocket {
 public:
  // Moves the datagram of the current receive event into AMsg and returns its length; a
  // second call in the same event gives "" and 0.
  int32_t GetMessage(std::string& AMsg);
  std::string GetPeerAddress() const { return FPeerAddress; }
  uint16_t GetPeerPort() const { return FPeerPort; }

 private:
  friend class TUDPComponent;
  std::string FMessage;
  std::string FPeerAddress;
  uint16_t FPeerPort = 0;
};

class TUDPComponent : public QObject {
  Q_OBJECT

 public:
  using TSocketEvent = std::function<void(TUDPSocket* ASocket)>;

  // Largest datagram read whole.
  static constexpr qint64 CONST_MAX_DATAGRAM = qint64{256} * 1024;

  explicit TUDPComponent(QObject* AParent = nullptr);
  ~TUDPComponent() override;

  // Client: closes any socket, opens a new one on an ephemeral port whose destination is
  // AAddress:APort. An IP address is connected at once (true). A host name is looked up
  // without blocking: Connect returns false, Resolving() holds until the answer, and then the
  // socket opens, or OnResolveFailed is raised. A Connect to the name being looked up waits
  // for that lookup instead of starting another.
  bool Connect(const std::string& AAddress, uint16_t APort);
  bool Resolving() const { return FLookupId >= 0; }
  // Server: closes any socket, opens a new one bound to AAddress:APort. Sends then go to the
  // source of the most recent datagram dispatched.
  bool Listen(uint16_t APort, const std::string& AAddress = "0.0.0.0");
  bool Connected() const { return FSocket != nullptr; }
  void Disconnect();

  // Sends AMsg as one datagram; the socket argument is ignored. Returns the bytes sent: the
  // length on success, 0 when closed, when there is no destination or the send would block.
  int32_t SendMessage(const std::string& AMsg, TUDPSocket* ASocket = nullptr);

  // Bound local port of the open socket, 0 when closed.
  uint16_t LocalPort() const;
  // Client: the address the peer resolved to at the last Connect (dotted IPv4), "" if none.
  std::string RemoteAddress() const;

  TSocketEvent OnReceive;
  TSocketEvent OnCanSend;
  // Component errors (resolution, bind, network), for diagnostics only.
  std::function<void(const std::string& AMsg)> OnError;
  // A host name given to Connect did not resolve to an IPv4 address.
  std::function<void(const std::string& AName)> OnResolveFailed;
  // The socket was closed on a network error (the peer's port unreachable): what was sent
  // shortly before it is most likely lost.
  std::function<void()> OnClosedOnError;

 private:
  struct TDatagram {
    std::string Data;
    QHostAddress Address;
    uint16_t Port;
  };

  bool OpenClient(const QHostAddress& AAddress, uint16_t APort, const std::string& AName);
  void AbortLookup();
  void OpenSocket();
  void ReadPending();
  void DispatchPending();
  void DispatchOne();
  void SocketError();
  // Closes the socket when an error is pending on it (the peer's port unreachable).
  bool ClosedOnPendingError();
  // Windows: ClosedOnPendingError from the event loop, once however often it is asked for.
  void PostErrorCheck();
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
  void CloseOnError(const std::string& AMsg);
  void ReportError(const std::string& AMsg);

  QUdpSocket* FSocket = nullptr;
  QSocketNotifier* FWriteNotifier = nullptr;
  bool FServer = false;
  QHostAddress FRemote;
  uint16_t FRemotePort = 0;
  // Server: destination of sends.
  QHostAddress FLastSource;
  uint16_t FLastSourcePort = 0;
  std::deque<TDatagram> FPending;
  bool FDispatchPosted = false;
  bool FErrorCheckPosted = false;
  TUDPSocket FCurrent;
  // Host lookup in progress (-1: none), and what it is for.
  int FLookupId = -1;
  std::string FLookupName;
  uint16_t FLookupPort = 0;
};

// Dotted IPv4 text of an address, IPv4-mapped IPv6 addresses included.
std::string IPv4Text(const QHostAddress& AAddress);
