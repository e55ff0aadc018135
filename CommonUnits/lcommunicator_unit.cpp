/*
 * Queues outgoing messages as wrapped datagrams and hands incoming ones to the application's
 * handler. Two repeating timers drive it: one retries the connection or listening of the chosen
 * mode each second, the other sends a queued datagram every 100 ms. A received datagram passes the
 * source check, the flood measure, the probe answer and reassembly before the handler sees it, and
 * a non-empty reply goes back through the same queue. While flooded, trace lines are held for each
 * datagram, then either written or replaced by a count that single-shot timers help report.
 */
#include "lcommunicator_unit.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "lstring_manager_unit.h"
#include "ltrace_unit.h"
#include "ludp_component.h"

void TSendBufferManager::AddToSendBuffer(const std::string& AMsg) {
  FSendBuffer.push_back(AMsg);
}

void TSendBufferManager::AddToSendBuffer(std::string&& AMsg) {
  FSendBuffer.push_back(std::move(AMsg));
}

std::string TSendBufferManager::GetNewChunk() {
  if (FSendBuffer.empty()) return "";
  // Moved out before the pop, so the text is not copied and pop_front destroys only the emptied
  // string.
  std::string head = std::move(FSendBuffer.front());
  FSendBuffer.pop_front();
  return head;
}

TCommunicator::TCommunicator(TUDPComponent* AComponent, const std::string& APeerIP,
                             uint16_t APeerPort, uint16_t AListeningPort,
                             TReceiveCallback OnReceiveCallback)
    : FOnReceiveCallback(std::move(OnReceiveCallback)),
      FComponent(AComponent),
      FListeningPort(AListeningPort),
      FIncomingBufferManager(std::make_unique<TIncomingBufferManager>()),
      SendBufferManager(std::make_unique<TSendBufferManager>()),
      PeerIP(APeerIP),
      PeerPort(APeerPort),
      FConnexionTimer(std::make_unique<QTimer>()),
      FSendTimer(std::make_unique<QTimer>()),
      FEvictionTimer(std::make_unique<QTimer>()),
      FIgnoredTimer(std::make_unique<QTimer>()) {
  // A null component is accepted: the endpoint then never counts as connected, and its datagrams
  // stay queued.
  if (FComponent != nullptr) {
    FComponent->OnReceive = [this](TUDPSocket* S) {
      Guarded("TCommunicator.", "OnRe", [&] { OnRe(S); });
    };
    FComponent->OnCanSend = [this](TUDPSocket* S) {
      Guarded("TCommunicator.", "OnCanS", [&] { OnCanS(S); });
    };
    // One warning per attempt; the next connection check tries again.
    FComponent->OnResolveFailed = [](const std::string& AName) {
      M->Warning("TCommunicator.ConnectClientMode : impossible de résoudre", AName);
    };
  }
  FConnexionTimer->setInterval(1000);
  FConnexionTimer->callOnTimeout(
      [this] { Guarded("TCommunicator.", "CheckConnexion", [this] { CheckConnexion(); }); });
  FConnexionTimer->start();
  FSendTimer->setInterval(100);
  FSendTimer->callOnTimeout(
      [this] { Guarded("TCommunicator.", "SendTimer", [this] { SendTimer(); }); });
  FSendTimer->start();
  // Single-shot, because ReportEvictions itself starts it again whenever some wait remains.
  FEvictionTimer->setSingleShot(true);
  FEvictionTimer->callOnTimeout(
      [this] { Guarded("TCommunicator.", "ReportEvictions", [this] { ReportEvictions(); }); });
  FIgnoredTimer->setSingleShot(true);
  FIgnoredTimer->callOnTimeout(
      [this] { Guarded("TCommunicator.", "ReportIgnored", [this] { ReportIgnored(); }); });
}

TCommunicator::~TCommunicator() {
  // The timers go first, before the buffers their handlers use.
  FConnexionTimer.reset();
  FSendTimer.reset();
  FEvictionTimer.reset();
  FIgnoredTimer.reset();
  // The component outlives us: it must not call back into a destroyed endpoint.
  if (FComponent != nullptr) {
    FComponent->OnReceive = nullptr;
    FComponent->OnCanSend = nullptr;
    FComponent->OnResolveFailed = nullptr;
  }
}

void TCommunicator::ConnectClientMode() {
  if (FClientOrServerMode == cmServer) {
    M->Error(
        "TCommunicator.ListenCLIENTMODE : Socket déja en mode Server, impossible de le passer en "
        "client");
    return;
  }
  // Recorded before the attempt, whatever its outcome, because CheckConnexion relies on the mode
  // to call this method again every second. Once connected, those calls change nothing.
  FClientOrServerMode = cmClient;
  // A host name is looked up in the background; until it answers the queue waits.
  if (!IsConnected() && FComponent != nullptr) FComponent->Connect(PeerIP, PeerPort);
}

void TCommunicator::ListenServerMode() {
  if (FClientOrServerMode == cmClient) {
    M->Error(
        "TCommunicator.ListenSERVERMODE : Socket déja en mode Client, impossible de le passer en "
        "serveur");
    return;
  }
  FClientOrServerMode = cmServer;
  if (!IsConnected() && FComponent != nullptr) {
    M->Mess("Activation du Mode Listen");
    FComponent->Listen(FListeningPort, "0.0.0.0");
  }
}

void TCommunicator::CheckConnexion() {
  if (FClientOrServerMode == cmClient)
    ConnectClientMode();
  else if (FClientOrServerMode == cmServer)
    ListenServerMode();
}

bool TCommunicator::IsConnected() const {
  return FComponent != nullptr && FComponent->Connected();
}

void TCommunicator::SendWithLengthManagement(const std::string& AMsg,
                                             const std::string& ARequestType) {
  PrivateSend(MakeMessageText(ARequestType, AMsg));
}

void TCommunicator::PrivateSend(const std::string& AMsg) {
  // Only a warning: the message is queued all the same and waits for the send pump.
  if (!IsConnected()) M->Warning("TCommunicator.PrivateSend : impossible d'envoyer, non connecté");
  // One identifier serves all the datagrams of a message, which is what lets IsQueued find any
  // part of it still waiting.
  FLastQueuedReqID = NewReqID();
  for (const std::string& d : WrapMessage(AMsg, FLastQueuedReqID)) {
    SendBufferManager->AddToSendBuffer(d);
  }
}

// Scans the whole queue. A datagram that OnCanS has taken out is not seen here unless its sending
// failed and it was put back.
bool TCommunicator::IsQueued(const std::string& AReqID) const {
  const auto& queue = SendBufferManager->FSendBuffer;
  return std::any_of(queue.begin(), queue.end(),
                     [&](const std::string& d) { return DatagramReqID(d) == AReqID; });
}

std::string TCommunicator::NewReqID() {
  return NewWireReqID();
}

void TCommunicator::SendTimer() {
  // While the peer's name is being looked up there is nothing to send to: the datagrams wait
  // in the queue instead of failing and warning ten times a second.
  if (FComponent != nullptr && FComponent->Resolving()) return;
  // One datagram per tick: through this timer alone, a message of 5 parts needs about half a
  // second to leave.
  if (SendBufferManager->Count() > 0) OnCanS(nullptr);
}

void TCommunicator::ReportEvictions() {
  const TIncomingBufferManager::TClock::duration wait = FIncomingBufferManager->ReportEvictions();
  // Rounded up so the timer does not fire before the wait is over: 0.4 ms becomes 1 ms, not 0.
  if (wait > TIncomingBufferManager::TClock::duration::zero())
    FEvictionTimer->start(std::chrono::ceil<std::chrono::milliseconds>(wait));
}

void TCommunicator::OnCanS(TUDPSocket* ASocket) {
  std::string datagram = SendBufferManager->GetNewChunk();
  if (datagram.empty()) return;
  const int32_t sent = FComponent != nullptr ? FComponent->SendMessage(datagram, ASocket) : 0;
  // A partial send counts as a failure and the datagram is later sent again whole. A negative
  // result becomes a huge size_t here, so it cannot pass for success.
  if (static_cast<size_t>(sent) == datagram.size()) return;
  M->Warning("echec a l'envoi de ", datagram, ", on va réessayer");
  // The retry goes to the tail, so one failing datagram does not block the others: A, B, C becomes
  // B, C, A. Parts can therefore leave out of order.
  SendBufferManager->AddToSendBuffer(std::move(datagram));
}

void TCommunicator::OnRe(TUDPSocket* ASocket) {
  if (ASocket == nullptr) return;
  std::string data;
  ASocket->GetMessage(data);
  const TIPPort src{ASocket->GetPeerAddress(), ASocket->GetPeerPort()};
  HandleDatagram(data, src);
}

// Counts the datagram as well as testing the rate, so it must run exactly once per accepted
// datagram. HandleDatagram puts it first in its condition so that nested datagrams are counted
// too.
bool TCommunicator::Flooded() {
  const TClock::time_point now = FNow();
  const TClock::duration since = now - FRateStart;
  if (since >= std::chrono::seconds(2)) {
    FRatePrevious = 0;
    FRateCount = 0;
    FRateStart = now;
  } else if (since >= std::chrono::seconds(1)) {
    FRatePrevious = FRateCount;
    FRateCount = 0;
    // Advances by exactly one second, not to now, to keep the windows contiguous: with a start at
    // 10.0 and a call at 11.4, the next window starts at 11.0 and rolls at 12.0.
    FRateStart += std::chrono::seconds(1);
  }
  ++FRateCount;
  // The 51st datagram of a second is the first one flooded. The previous count keeps the state
  // across a roll: after 60 in one second, the next datagram gives max(1, 60).
  return std::max(FRateCount, FRatePrevious) > CONST_FLOOD_DATAGRAMS_PER_SECOND;
}

void TCommunicator::Ignored(TIgnoredKind AKind) {
  // The first reason given for a datagram wins. Outside a flood the call has no effect, and
  // ikCount is refused because the kind later indexes FIgnored.
  if (FHolding && AKind < ikCount && FIgnoredKind < 0) FIgnoredKind = AKind;
}

std::string TCommunicator::IgnoredSummary(const int64_t (&ACounts)[ikCount]) {
  // Must stay in the order of TIgnoredKind. Counts of {3, 0, 2, 0, 0} give a total of 5 and "3 de
  // type inconnu, 2 non demandes".
  static const char* const CONST_IGNORED_KIND_NAMES[ikCount] = {
      "de type inconnu", "sans identifiant", "non demandes", "en double", "en erreur"};
  int64_t total = 0;
  std::string kinds;
  for (int i = 0; i < ikCount; ++i) {
    total += ACounts[i];
    if (ACounts[i] == 0) continue;
    if (!kinds.empty()) kinds += ", ";
    kinds += std::to_string(ACounts[i]) + ' ' + CONST_IGNORED_KIND_NAMES[i];
  }
  return "TCommunicator.OnRe : afflux de datagrammes, " + std::to_string(total) +
         " ignores sans trace depuis le dernier resume : " + kinds;
}

void TCommunicator::ReportIgnored() {
  int64_t total = 0;
  for (int64_t count : FIgnored) total += count;
  if (total == 0) return;
  const TClock::time_point now = FNow();
  if (FLastSummary && now - *FLastSummary < std::chrono::seconds(1)) {
    // With a summary at 10.0 and a drop at 10.3, the timer is set for 700 ms. Drops until then
    // only add to the counts, and one line covers them all.
    if (!FIgnoredTimer->isActive())
      FIgnoredTimer->start(std::chrono::ceil<std::chrono::milliseconds>(
          *FLastSummary + std::chrono::seconds(1) - now));
    return;
  }
  FLastSummary = now;
  M->Mess(IgnoredSummary(FIgnored));
  // Cleared after the line is written: if tracing throws, the counts remain for a later summary.
  std::fill(std::begin(FIgnored), std::end(FIgnored), 0);
}

// Only client mode filters on the source, and it does so before the flood measure, so datagrams
// from elsewhere neither count nor reach OnPeerDatagram.
void TCommunicator::HandleDatagram(const std::string& AData, const TIPPort& ASrc) {
  // The peer's address as resolved at the last Connect.
  if (FClientOrServerMode == cmClient &&
      (FComponent == nullptr || ASrc.IP != FComponent->RemoteAddress() || ASrc.Port != PeerPort))
    return;
  if (OnPeerDatagram) OnPeerDatagram();
  // A datagram handled inside another one's nested event loop goes with that one's lines.
  if (!Flooded() || M->Holding()) {
    HandleDatagramLines(AData, ASrc);
    return;
  }
  // Whatever happens (even an exception on its way to the event loop), the held lines of a
  // datagram that was not dropped are written.
  struct TRelease {
    TCommunicator* Comm;
    ~TRelease() {
      Comm->FHolding = false;
      int kind = std::exchange(Comm->FIgnoredKind, -1);
      // An error it raised made it noise too: it opened no dialog, and is counted here.
      if (kind < 0 && M->HeldError()) kind = ikMalformed;
      // An exception leaving a destructor would end the program, hence the catch-all below.
      try {
        // Counted only if Release(false) returns true; otherwise the lines are released as for a
        // datagram that was kept.
        if (kind >= 0 && M->Release(false)) {
          ++Comm->FIgnored[kind];
          Comm->ReportIgnored();
        } else {
          M->Release(true);
        }
      } catch (...) {
        // Out of memory while tracing: the lines are lost, the endpoint goes on.
      }
    }
  };
  M->Hold();
  FHolding = true;
  FIgnoredKind = -1;
  // Needs a name: an unnamed temporary would be destroyed at once, ending the hold before the
  // datagram is handled.
  const TRelease release{this};
  HandleDatagramLines(AData, ASrc);
}

void TCommunicator::HandleDatagramLines(const std::string& AData, const TIPPort& ASrc) {
  M->Mess("TCommunicator.OnRe::Debut procedure. Message brut recu : ",
          SM->MyStrCopy(AData, 1, 100));
  if (IsProbe(AData)) {
    // Sent directly, without waiting in the queue, and never shown to the handler.
    if (FComponent != nullptr) FComponent->SendMessage(CONST_PROBE_ANSWER);
    return;
  }
  const bool part = IsPartDatagram(AData);
  const std::string whole = part ? FIncomingBufferManager->TraitePartiel(AData) : AData;
  // While the timer is running it will make this report itself, so parts arriving meanwhile need
  // not ask.
  if (part && !FEvictionTimer->isActive()) ReportEvictions();
  if (whole.empty()) return;
  const std::string requestType = MessageRequestType(whole);
  M->Mess("TCommunicator.OnRe : Réception de", requestType);
  if (!FOnReceiveCallback) {
    M->Error("TServerCommunicator.OnRe:fOnReceiveCallback est necessaire");
    return;
  }
  // Copied: the handler may run a nested event loop in which the endpoint is reconfigured.
  const TReceiveCallback handler = FOnReceiveCallback;
  // Set before the call so the handler can read it through HandledReqID. A message handled in a
  // nested event loop replaces it, so a handler that needs it afterwards must copy it first.
  FHandledReqID = MessageReqID(whole);
  const std::string reply = handler(requestType, MessagePayload(whole), ASrc);
  if (!reply.empty()) {
    M->Mess("TCommunicator.OnRe : a la requete ", requestType,
            "Renvoi de la réponse :", SM->MyStrCopy(reply, 1, 100));
    SendWithLengthManagement(reply, requestType);
  }
}
