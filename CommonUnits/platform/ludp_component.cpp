#include "ludp_component.h"

#include <QEvent>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QUdpSocket>
#include <algorithm>
#include <exception>

#include "ludp_native.h"

std::string IPv4Text(const QHostAddress& AAddress) {
  bool ok = false;
  const quint32 v4 = AAddress.toIPv4Address(&ok);
  if (ok) return QHostAddress(v4).toString().toStdString();
  return AAddress.toString().toStdString();
}

int32_t TUDPSocket::GetMessage(std::string& AMsg) {
  AMsg = std::move(FMessage);
  FMessage.clear();
  return static_cast<int32_t>(AMsg.size());
}

TUDPComponent::TUDPComponent(QObject* AParent) : QObject(AParent) {}

TUDPComponent::~TUDPComponent() {
  AbortLookup();
  Disconnect();
}

namespace {

QString ToQString(const std::string& AText) {
  return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()));
}

QHostAddress FirstIPv4(const QList<QHostAddress>& AAddresses) {
  for (const QHostAddress& a : AAddresses) {
    if (a.protocol() == QAbstractSocket::IPv4Protocol) return a;
  }
  return {};
}

}  // namespace

bool TUDPComponent::Connect(const std::string& AAddress, uint16_t APort) {
  QHostAddress direct;
  if (direct.setAddress(ToQString(AAddress))) {
    AbortLookup();
    return OpenClient(direct, APort, AAddress);
  }
  if (Resolving() && FLookupName == AAddress && FLookupPort == APort) return false;
  AbortLookup();
  Disconnect();
  FServer = false;
  FRemote.clear();
  FRemotePort = APort;
  FLookupName = AAddress;
  FLookupPort = APort;
  // QHostInfo::fromName would block the event loop for as long as the resolver takes (seconds
  // for a name server that does not answer); the asynchronous form runs it on Qt's thread pool.
  FLookupId = QHostInfo::lookupHost(ToQString(AAddress), this, [this](const QHostInfo& AInfo) {
    if (AInfo.lookupId() != FLookupId) return;
    FLookupId = -1;
    const std::string name = FLookupName;
    const QHostAddress address = FirstIPv4(AInfo.addresses());
    if (address.isNull()) {
      ReportError("cannot resolve " + name);
      if (auto handler = OnResolveFailed) handler(name);
      return;
    }
    OpenClient(address, FLookupPort, name);
  });
  return false;
}

void TUDPComponent::AbortLookup() {
  if (FLookupId < 0) return;
  QHostInfo::abortHostLookup(FLookupId);
  FLookupId = -1;
}

bool TUDPComponent::OpenClient(const QHostAddress& AAddress, uint16_t APort,
                               const std::string& AName) {
  Disconnect();
  FServer = false;
  FRemote = AAddress;
  FRemotePort = APort;
  auto* socket = new QUdpSocket(this);
  // An IP literal makes this synchronous for a datagram socket: it binds an ephemeral port
  // and sets the destination, no packet is exchanged.
  socket->connectToHost(FRemote, APort);
  if (socket->state() != QAbstractSocket::ConnectedState) {
    ReportError("cannot open a socket towards " + AName + ": " +
                socket->errorString().toStdString());
    delete socket;
    return false;
  }
  FSocket = socket;
  OpenSocket();
  return true;
}

bool TUDPComponent::Listen(uint16_t APort, const std::string& AAddress) {
  AbortLookup();
  Disconnect();
  FServer = true;
  FLastSource.clear();
  FLastSourcePort = 0;
  auto* socket = new QUdpSocket(this);
  // No address sharing: a second listener on the same port must fail, not split the traffic.
  if (!socket->bind(QHostAddress(QString::fromStdString(AAddress)), APort,
                    QAbstractSocket::DontShareAddress)) {
    ReportError("cannot listen on port " + std::to_string(APort) + ": " +
                socket->errorString().toStdString());
    delete socket;
    return false;
  }
  FSocket = socket;
  OpenSocket();
  return true;
}

void TUDPComponent::OpenSocket() {
  // Windows reports an ICMP "port unreachable" as WSAECONNRESET on the next receive, which Qt
  // turns into ConnectionRefusedError (SocketError closes then). A client wants that report; a
  // server must not close because one of its clients went away (as on Linux, where an
  // unconnected socket never sees these errors).
  SetPortUnreachableReport(FSocket->socketDescriptor(), !FServer);
#if defined(Q_OS_WIN)
  // Wine leaves that error pending on the socket (SO_ERROR) and signals FD_CLOSE, which Qt hands
  // to the socket's read notifier as SockClose and drops for datagram sockets.
  for (QSocketNotifier* notifier : FSocket->findChildren<QSocketNotifier*>()) {
    if (notifier->type() == QSocketNotifier::Read) notifier->installEventFilter(this);
  }
#endif
  connect(FSocket, &QUdpSocket::readyRead, this, &TUDPComponent::ReadPending);
  connect(FSocket, &QUdpSocket::errorOccurred, this, &TUDPComponent::SocketError);
  FWriteNotifier = new QSocketNotifier(FSocket->socketDescriptor(), QSocketNotifier::Write, this);
  FWriteNotifier->setEnabled(false);
  connect(FWriteNotifier, &QSocketNotifier::activated, this, [this] {
    FWriteNotifier->setEnabled(false);
    if (auto handler = OnCanSend) handler(&FCurrent);
  });
}

void TUDPComponent::Disconnect() {
  if (FWriteNotifier != nullptr) {
    FWriteNotifier->setEnabled(false);
    FWriteNotifier->deleteLater();
    FWriteNotifier = nullptr;
  }
  if (FSocket != nullptr) {
    FSocket->disconnect(this);
    FSocket->close();
    // May run inside one of the socket's own signals.
    FSocket->deleteLater();
    FSocket = nullptr;
  }
}

int32_t TUDPComponent::SendMessage(const std::string& AMsg, TUDPSocket* /*ASocket*/) {
  if (FSocket == nullptr || AMsg.empty()) return 0;
  qint64 sent;
  if (FServer) {
    if (FLastSource.isNull()) return 0;
    sent = FSocket->writeDatagram(AMsg.data(), static_cast<qint64>(AMsg.size()), FLastSource,
                                  FLastSourcePort);
  } else {
    // A connected datagram socket must use write(): writeDatagram may fail on it.
    sent = FSocket->write(AMsg.data(), static_cast<qint64>(AMsg.size()));
#if defined(Q_OS_WIN)
    // Under wine, an error that came before the event loop registered the socket (a send right
    // after Connect) raises no FD_CLOSE: look for it once the loop runs.
    PostErrorCheck();
#endif
  }
  if (sent == static_cast<qint64>(AMsg.size())) return static_cast<int32_t>(sent);
  // EAGAIN gives 0 from write() and TemporaryError from writeDatagram(): wait for the socket
  // to become writable and tell the owner then.
  if (FSocket != nullptr && FWriteNotifier != nullptr &&
      (sent == 0 || FSocket->error() == QAbstractSocket::TemporaryError)) {
    FWriteNotifier->setEnabled(true);
  }
  return sent > 0 ? static_cast<int32_t>(sent) : 0;
}

uint16_t TUDPComponent::LocalPort() const {
  return FSocket != nullptr ? FSocket->localPort() : 0;
}

std::string TUDPComponent::RemoteAddress() const {
  return FRemote.isNull() ? std::string() : IPv4Text(FRemote);
}

bool TUDPComponent::eventFilter(QObject* AWatched, QEvent* AEvent) {
  // Queued: closing the socket deletes the notifier whose event this is.
  if (AEvent->type() == QEvent::SockClose) PostErrorCheck();
  return QObject::eventFilter(AWatched, AEvent);
}

void TUDPComponent::PostErrorCheck() {
  if (FErrorCheckPosted) return;
  FErrorCheckPosted = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FErrorCheckPosted = false;
        ClosedOnPendingError();
      },
      Qt::QueuedConnection);
}

bool TUDPComponent::ClosedOnPendingError() {
  if (FSocket == nullptr) return false;
  std::string text;
  if (TakePendingSocketError(FSocket->socketDescriptor(), text) == 0) return false;
  CloseOnError(text);
  return true;
}

void TUDPComponent::ReadPending() {
  // On Linux an ICMP "port unreachable" for a connected socket wakes it up as readable with
  // ECONNREFUSED pending. Qt 6.4 consumes that error in its first peek and reports it as a
  // TemporaryError with the socket still connected, so look at it first.
  if (ClosedOnPendingError()) return;
  // Everything waiting is taken out of the socket here and handed out one event per datagram
  // from the event loop: QAbstractSocket does not re-emit readyRead while a slot of it runs,
  // so a handler that opens a modal dialog would otherwise stall reception until it returns.
  // Nothing thrown here may cross the event loop: a datagram that cannot be stored (memory
  // exhaustion) is dropped and reported.
  try {
    while (FSocket != nullptr && FSocket->hasPendingDatagrams()) {
      // Read straight into the string the handler gets: no intermediate buffer of the maximum
      // size per datagram.
      const qint64 size = std::min<qint64>(FSocket->pendingDatagramSize(), CONST_MAX_DATAGRAM);
      TDatagram d{std::string(static_cast<size_t>(std::max<qint64>(size, 0)), '\0'), {}, 0};
      quint16 port = 0;
      const qint64 read = FSocket->readDatagram(d.Data.data(), static_cast<qint64>(d.Data.size()),
                                                &d.Address, &port);
      if (read < 0) break;
      d.Data.resize(static_cast<size_t>(read));
      d.Port = port;
      FPending.push_back(std::move(d));
    }
  } catch (const std::exception& e) {
    ReportError(std::string("datagram dropped: ") + e.what());
  }
  if (!FPending.empty() && !FDispatchPosted) {
    FDispatchPosted = true;
    QMetaObject::invokeMethod(this, &TUDPComponent::DispatchPending, Qt::QueuedConnection);
  }
}

void TUDPComponent::DispatchPending() {
  FDispatchPosted = false;
  while (!FPending.empty()) {
    // A dispatch waits in the event loop for the datagrams after this one: a handler that opens
    // a modal dialog leaves them to the dialog's event loop, as those that arrive meanwhile,
    // instead of holding them back until it returns, to be met one dialog after another. One is
    // enough, not one a datagram: a chain of posted events is slow on Windows.
    if (FPending.size() > 1 && !FDispatchPosted) {
      FDispatchPosted = true;
      QMetaObject::invokeMethod(this, &TUDPComponent::DispatchPending, Qt::QueuedConnection);
    }
    DispatchOne();
  }
}

void TUDPComponent::DispatchOne() {
  if (FPending.empty()) return;
  TDatagram d = std::move(FPending.front());
  FPending.pop_front();
  FCurrent.FMessage = std::move(d.Data);
  FCurrent.FPeerAddress = IPv4Text(d.Address);
  FCurrent.FPeerPort = d.Port;
  if (FServer) {
    FLastSource = d.Address;
    FLastSourcePort = d.Port;
  }
  if (auto handler = OnReceive) handler(&FCurrent);
}

void TUDPComponent::SocketError() {
  if (FSocket == nullptr) return;
  const QAbstractSocket::SocketError error = FSocket->error();
  const std::string text = FSocket->errorString().toStdString();
  // A would-block or an oversized datagram leaves the socket usable; anything else (the
  // ICMP "port unreachable" of a connected socket shows as ConnectionRefusedError) closes it
  // and the owner reopens a new one.
  if (error == QAbstractSocket::TemporaryError || error == QAbstractSocket::DatagramTooLargeError)
    return;
  CloseOnError(text);
}

void TUDPComponent::CloseOnError(const std::string& AMsg) {
  Disconnect();
  ReportError(AMsg);
  if (auto handler = OnClosedOnError) handler();
}

void TUDPComponent::ReportError(const std::string& AMsg) {
  if (auto handler = OnError) handler(AMsg);
}
