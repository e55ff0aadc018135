// The Gestion side for end-to-end tests: a server endpoint on loopback answering from a list
// and a table of piece records; a piece it lacks gets no reply.
#pragma once

#include <QHostAddress>
#include <QUdpSocket>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lcommunicator_unit.h"
#include "ludp_component.h"

class TGestionServer {
 public:
  explicit TGestionServer(uint16_t APort = 0)
      : FComm(&FUdp, "", 0, APort,
              [this](const std::string& AType, const std::string& AMsg, const TIPPort&) {
                Requests.push_back(AType + "|" + AMsg);
                if (AType == CONST_REQ_LISTE) {
                  // An empty handler result sends nothing, but an empty list is an answer too.
                  if (List.empty()) FComm.SendWithLengthManagement("", AType);
                  return List;
                }
                if (AType == CONST_REQ_FACTURE || AType == CONST_REQ_DEVIS) {
                  auto it = Pieces.find(AMsg);
                  return it == Pieces.end() ? std::string() : it->second;
                }
                return std::string();
              }) {
    FComm.ListenServerMode();
  }
  uint16_t Port() const { return FUdp.LocalPort(); }

  std::string List;
  std::map<std::string, std::string> Pieces;
  std::vector<std::string> Requests;

 private:
  TUDPComponent FUdp;
  TCommunicator FComm;
};

// A loopback port on which nobody listens (yet).
inline uint16_t FreePort() {
  QUdpSocket s;
  s.bind(QHostAddress::LocalHost, 0);
  return s.localPort();
}
