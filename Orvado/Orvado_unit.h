// The main window: loads the pieces waiting for teletransmission and saves the order.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lcommunicator_unit.h"

class QMessageBox;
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

// One "Charger Lignes": what it asked for and what it added. Replies that belong to no request
// of the current load, or whose lines it already added, add nothing.
struct TOrderLoad {
  int32_t Number = 0;               // 0 before the first load, then 1, 2, ...
  bool ListReceived = false;        // the list of pieces was answered and asked for
  std::vector<std::string> Listed;  // pieces asked for, in list order, each once
  std::set<std::string> Added;      // pieces whose lines were added
  std::set<std::string> Rejected;   // listed pieces whose reply was refused (malformed)
  int32_t LineCount = 0;            // lines added to the grid

  bool IsListed(const std::string& APiece) const;
  // Listed pieces with no reply yet, in list order.
  std::vector<std::string> Awaited() const;
};

// The answers to the question asked before typed changes would be dropped.
enum TUnsavedAnswer : int32_t { uaSave, uaDontSave, uaCancel };
using TUnsavedQuestion = std::function<TUnsavedAnswer(QWidget* AParent)>;
// Replaces the question (tests install a recorder); nullptr restores the message box.
void SetUnsavedQuestion(TUnsavedQuestion AAsk);
// The question's message box, not yet shown, and the answer its clicked button stands for
// (Escape and the window's close button answer "Annuler").
std::unique_ptr<QMessageBox> MakeUnsavedQuestionBox(QWidget* AParent);
TUnsavedAnswer UnsavedAnswerOf(const QMessageBox& ABox);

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
  TOrderLoad OrderLoad;

  // The user typed in a cell since the last load or successful save.
  bool HasTypedChanges() const { return FTypedChanges; }
  // Optional, from [Affichage] of the settings: ControleLignes=1 and BarreEtat=1; null when off.
  TOrderChecks* Checks = nullptr;
  TOrvadoStatus* Status = nullptr;

 protected:
  void closeEvent(QCloseEvent* AEvent) override;

 private:
  void RequestListedPieces(const std::string& TheMsg);
  void AddPieceLines(const std::string& TheMsg);
  // The last row when it is an empty data row nobody is editing, else a row added at the end.
  int32_t EmptyRowAtEnd();
  // Writes the order file; false when it could not be written (reported).
  bool SaveOrder();
  // Asks before typed changes are dropped; false when the user cancels or the save failed.
  bool ConfirmDropTypedChanges();
  // Sends through GestionComm, or reports that there is no connection.
  void SendToGestion(const std::string& AMsg, const std::string& ARequestType);

  bool FTypedChanges = false;
};

extern TOrvado_Form* Orvado_Form;
