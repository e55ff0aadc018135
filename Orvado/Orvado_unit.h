// The main window: loads the pieces waiting for teletransmission and saves the order.
#pragma once

#include <QWidget>
#include <string>

#include "lcommunicator_unit.h"

class QPushButton;
class QToolButton;
class TStringGrid;
class TUDPComponent;
class TMyStringGrid;
class TOrderChecks;
class TOrvadoStatus;

inline constexpr const char* CONST_PARAMETRES_FILENAME = "./Data/Parametres.ini";
inline constexpr const char* CONST_ECHANGEFILENAME = "./Data/Commande/Commandes.txt";
inline constexpr const char* CONST_PILOTEFILENAME = "./Data/Pilote_Ravelin.exe";

class TOrvado_Form : public QWidget {
  Q_OBJECT

 public:
  explicit TOrvado_Form(QWidget* AParent = nullptr);
  ~TOrvado_Form() override;

  void FormCreate();
  void RecupLignes_ButtonClick();
  void SauvegarderCommande_ButtonClick();
  void SpeedButton1Click();
  void Button2Click();
  void Button1Click();
  std::string OnReceiveGestion(const std::string& TheID, const std::string& TheMsg,
                               const TIPPort& TheSrcIPPort);

  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* SauvegarderCommande_Button;
  QPushButton* RecupLignes_Button;
  QToolButton* SpeedButton1;
  TStringGrid* Teletrans_StringGrid;
  TUDPComponent* Client_UDP;
  // Null when the settings do not name a usable server: the window stays usable, and the
  // commands that need the server say so.
  TCommunicator* GestionComm = nullptr;
  TMyStringGrid* MyTeletrans_StringGrid = nullptr;
  // Optional, from [Affichage] of the settings: ControleLignes=1 and BarreEtat=1; null when off.
  TOrderChecks* Checks = nullptr;
  TOrvadoStatus* Status = nullptr;

 protected:
  void closeEvent(QCloseEvent* AEvent) override;

 private:
  void AddPieceLines(const std::string& TheMsg);
  // Sends through GestionComm, or reports that there is no connection.
  void SendToGestion(const std::string& AMsg, const std::string& ARequestType);
};

extern TOrvado_Form* Orvado_Form;
