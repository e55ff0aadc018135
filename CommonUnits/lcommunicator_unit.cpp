#include "lcommunicator_unit.h"

#include <QTimer>

#include "lstring_manager_unit.h"
#include "ltrace_unit.h"
#include "ludp_component.h"

void TSendBufferManager::AddToSendBuffer(const std::string& AMsg) {
  FSendBuffer.push_back(AMsg);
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
      FConnexionTimer(new QTimer()),
      FIncomingBufferManager(nullptr),
      FSendTimer(new QTimer()),
      SendBufferManager(nullptr),
      PeerIP(APeerIP),
      PeerPort(APeerPort) {
  if (FComponent != nullptr) {
    FComponent->OnReceive = [this](TUDPSocket* S) { OnRe(S); };
    FComponent->OnCanSend = [this](TUDPSocket* S) { OnCanS(S); };
  }
  FConnexionTimer->setInterval(1000);
  FConnexionTimer->callOnTimeout([this] { CheckConnexion(); });
  FConnexionTimer->start();
  FSendTimer->setInterval(100);
  FSendTimer->callOnTimeout([this] { SendTimer(); });
  FSendTimer->start();
  FIncomingBufferManager = new TIncomingBufferManager();
  SendBufferManager = new TSendBufferManager();
}

TCommunicator::~TCommunicator() {
  // The component outlives us: it must not call back into a destroyed endpoint.
  if (FComponent != nullptr) {
    FComponent->OnReceive = nullptr;
    FComponent->OnCanSend = nullptr;
  }
  delete FIncomingBufferManager;
  delete FConnexionTimer;
  delete FSendTimer;
  delete SendBufferManager;
}

void TCommunicator::ConnectClientMode() {
  if (FClientOrServerMode == 2) {
    M->Error(
        "TCommunicator.ListenCLIENTMODE : Socket déja en mode Server, impossible de le passer en "
        "client");
    return;
  }
  FClientOrServerMode = 1;
  if (!IsConnected() && FComponent != nullptr) {
    FComponent->Connect(PeerIP, PeerPort);
    FPeerResolvedIP = FComponent->RemoteAddress();
  }
}

void TCommunicator::ListenServerMode() {
  if (FClientOrServerMode == 1) {
    M->Error(
        "TCommunicator.ListenSERVERMODE : Socket déja en mode Client, impossible de le passer en "
        "serveur");
    return;
  }
  FClientOrServerMode = 2;
  if (!IsConnected() && FComponent != nullptr) {
    M->Mess("Activation du Mode Listen");
    FComponent->Listen(FListeningPort, "0.0.0.0");
  }
}

void TCommunicator::CheckConnexion() {
  if (FClientOrServerMode == 1)
    ConnectClientMode();
  else if (FClientOrServerMode == 2)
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
  for (const std::string& d : WrapMessage(AMsg, NewReqID())) SendBufferManager->AddToSendBuffer(d);
}

std::string TCommunicator::NewReqID() {
  return NewWireReqID();
}

void TCommunicator::SendTimer() {
  if (SendBufferManager->Count() > 0) OnCanS(nullptr);
}

void TCommunicator::OnCanS(TUDPSocket* ASocket) {
  const std::string datagram = SendBufferManager->GetNewChunk();
  if (datagram.empty()) return;
  const int32_t sent = FComponent != nullptr ? FComponent->SendMessage(datagram, ASocket) : 0;
  if (static_cast<size_t>(sent) == datagram.size()) return;
  M->Warning("echec a l'envoi de ", datagram, ", on va réessayer");
  SendBufferManager->AddToSendBuffer(datagram);
}

void TCommunicator::OnRe(TUDPSocket* ASocket) {
  if (ASocket == nullptr) return;
  std::string data;
  ASocket->GetMessage(data);
  const TIPPort src{ASocket->GetPeerAddress(), ASocket->GetPeerPort()};
  HandleDatagram(data, src);
}

void TCommunicator::HandleDatagram(const std::string& AData, const TIPPort& ASrc) {
  if (FClientOrServerMode == 1 && (ASrc.IP != FPeerResolvedIP || ASrc.Port != PeerPort)) return;
  M->Mess("TCommunicator.OnRe::Debut procedure. Message brut recu : ",
          SM->MyStrCopy(AData, 1, 100));
  if (IsProbe(AData)) {
    if (FComponent != nullptr) FComponent->SendMessage(CONST_PROBE_ANSWER);
    return;
  }
  const std::string whole =
      IsPartDatagram(AData) ? FIncomingBufferManager->TraitePartiel(AData) : AData;
  if (whole.empty()) return;
  const std::string requestType = MessageRequestType(whole);
  M->Mess("TCommunicator.OnRe : Réception de", requestType);
  if (!FOnReceiveCallback) {
    M->Error("TServerCommunicator.OnRe:fOnReceiveCallback est necessaire");
    return;
  }
  // Copied: the handler may run a nested event loop in which the endpoint is reconfigured.
  const TReceiveCallback handler = FOnReceiveCallback;
  const std::string reply = handler(requestType, MessagePayload(whole), ASrc);
  if (!reply.empty()) {
    M->Mess("TCommunicator.OnRe : a la requete ", requestType,
            "Renvoi de la réponse :", SM->MyStrCopy(reply, 1, 100));
    SendWithLengthManagement(reply, requestType);
  }
}
