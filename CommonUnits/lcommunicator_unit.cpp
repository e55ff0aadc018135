#include "lcommunicator_unit.h"

#include <QTimer>
#include <algorithm>
#include <chrono>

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
      FEvictionTimer(std::make_unique<QTimer>()) {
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
  FEvictionTimer->setSingleShot(true);
  FEvictionTimer->callOnTimeout(
      [this] { Guarded("TCommunicator.", "ReportEvictions", [this] { ReportEvictions(); }); });
}

TCommunicator::~TCommunicator() {
  // The timers go first, before the buffers their handlers use.
  FConnexionTimer.reset();
  FSendTimer.reset();
  FEvictionTimer.reset();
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
  if (!IsConnected()) M->Warning("TCommunicator.PrivateSend : impossible d'envoyer, non connecté");
  FLastQueuedReqID = NewReqID();
  for (const std::string& d : WrapMessage(AMsg, FLastQueuedReqID)) {
    SendBufferManager->AddToSendBuffer(d);
  }
}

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
  if (SendBufferManager->Count() > 0) OnCanS(nullptr);
}

void TCommunicator::ReportEvictions() {
  const TIncomingBufferManager::TClock::duration wait = FIncomingBufferManager->ReportEvictions();
  if (wait > TIncomingBufferManager::TClock::duration::zero())
    FEvictionTimer->start(std::chrono::ceil<std::chrono::milliseconds>(wait));
}

void TCommunicator::OnCanS(TUDPSocket* ASocket) {
  std::string datagram = SendBufferManager->GetNewChunk();
  if (datagram.empty()) return;
  const int32_t sent = FComponent != nullptr ? FComponent->SendMessage(datagram, ASocket) : 0;
  if (static_cast<size_t>(sent) == datagram.size()) return;
  M->Warning("echec a l'envoi de ", datagram, ", on va réessayer");
  SendBufferManager->AddToSendBuffer(std::move(datagram));
}

void TCommunicator::OnRe(TUDPSocket* ASocket) {
  if (ASocket == nullptr) return;
  std::string data;
  ASocket->GetMessage(data);
  const TIPPort src{ASocket->GetPeerAddress(), ASocket->GetPeerPort()};
  HandleDatagram(data, src);
}

void TCommunicator::HandleDatagram(const std::string& AData, const TIPPort& ASrc) {
  // The peer's address as resolved at the last Connect.
  if (FClientOrServerMode == cmClient &&
      (FComponent == nullptr || ASrc.IP != FComponent->RemoteAddress() || ASrc.Port != PeerPort))
    return;
  if (OnPeerDatagram) OnPeerDatagram();
  M->Mess("TCommunicator.OnRe::Debut procedure. Message brut recu : ",
          SM->MyStrCopy(AData, 1, 100));
  if (IsProbe(AData)) {
    if (FComponent != nullptr) FComponent->SendMessage(CONST_PROBE_ANSWER);
    return;
  }
  const bool part = IsPartDatagram(AData);
  const std::string whole = part ? FIncomingBufferManager->TraitePartiel(AData) : AData;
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
  FHandledReqID = MessageReqID(whole);
  const std::string reply = handler(requestType, MessagePayload(whole), ASrc);
  if (!reply.empty()) {
    M->Mess("TCommunicator.OnRe : a la requete ", requestType,
            "Renvoi de la réponse :", SM->MyStrCopy(reply, 1, 100));
    SendWithLengthManagement(reply, requestType);
  }
}
