// The order's work, without any widget: the settings, the dialogue with the Gestion (loads and
// the unmark check) and the order file. It tells what happened through signals; the main window
// and its status line show it.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lcommunicator_unit.h"

class QTimer;
class TFileReplace;
class TUDPComponent;

inline constexpr const char* CONST_PARAMETRES_FILENAME = "./Data/Parametres.ini";
inline constexpr const char* CONST_ECHANGEFILENAME = "./Data/Commande/Commandes.txt";
inline constexpr const char* CONST_PILOTEFILENAME = "./Data/Pilote_Ravelin.exe";
// Every saved order is also kept here, as Commandes-AAAAMMJJ-HHMMSS.txt.
inline constexpr const char* CONST_HISTORIQUE_DIRNAME = "./Data/Historique";
// Saved orders kept in the history, the newest: months of daily saves.
inline constexpr int CONST_HISTORY_LIMIT = 1000;

// How long "Démarquer" waits for the Gestion's list before it gives up, sending nothing.
inline constexpr int CONST_UNMARK_TIMEOUT_MS = 5000;
// A list request older than this is taken as lost: no answer is matched with it any more.
inline constexpr int CONST_LIST_REQUEST_EXPIRY_MS = 30000;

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

// One line of a piece as the Gestion sends it, and one line of the order file.
struct TPieceLine {
  std::string Cip;
  std::string Designation;
  std::string Qte;
};
struct TOrderLine {
  std::string Cip;
  std::string Qte;
  // What the order file leaves out; the history keeps them beside its copy.
  std::string Piece{};
  std::string Designation{};
};

// The order file's bytes for ALines: each line's CIP, a space, its quantity, CR LF.
std::string OrderFileBytes(const std::vector<TOrderLine>& ALines);

// What the program reads of "./Data/Parametres.ini".
struct TOrderSettings {
  bool Found = false;  // the file exists
  std::string GestionServerIP;
  std::string GestionServerPort;  // as written
  bool ControleLignes = false;    // [Affichage] ControleLignes=1
  bool BarreEtat = false;         // [Affichage] BarreEtat=1

  static TOrderSettings Read();
};

// Sets the platform's decimal separator (DecimalSeparator) from the user's regional settings
// (Windows: Region, decimal symbol; Linux: LC_ALL, LC_NUMERIC or LANG), as the program does at
// start-up. A separator that is not one ASCII character leaves it as it is.
void TakeRegionalSettings();

// Piece codes as the trace, the questions and the status line name them: "FA10245, DE2060".
std::string JoinPieces(const std::vector<std::string>& APieces);

// "GestionServerPort" as a decimal integer from 0 to 65535, nothing else: no sign, no
// spaces, no trailing text, at most five digits.
bool ParsePort(const std::string& AText, uint16_t& APort);

class TOrderSession : public QObject {
  Q_OBJECT

 public:
  // Reads the settings and, when they name a usable server, opens the endpoint towards it;
  // otherwise one error says what is wrong, and every command that needs the server says so.
  explicit TOrderSession(QObject* AParent = nullptr);
  ~TOrderSession() override;

  const TOrderSettings& Settings() const { return FSettings; }
  // Null without a usable server.
  TCommunicator* Comm() const { return FComm.get(); }
  // The Gestion's "address:port", "" without a usable server.
  std::string Peer() const;
  const TOrderLoad& Load() const { return FLoad; }
  // Pieces that count as saved: added by the current load before a save that succeeded.
  const std::set<std::string>& SavedPieces() const { return FSaved; }
  bool UnmarkCheckWaiting() const { return FCheckWaiting; }

  // "Charger Lignes": a new load record, then the list asked for.
  void StartLoad();
  // The lines of APieces were taken back from the journal of a session that stopped without
  // saving them: they make a load of their own, which no reply adds to, and a save counts them.
  void TakeBackLoad(const std::vector<std::string>& APieces);
  // A load record of its own for lines taken back (from the journal or the history): it holds
  // APieces, and no reply adds to it.
  TOrderLoad TakenBackLoad(const std::vector<std::string>& APieces) const;
  // Puts ALoad in place of the current load and gives back the one it replaced: an order of the
  // history put back in the grid, and that step undone. What counts as saved is what the order
  // file holds, which stays as it is until the next save.
  TOrderLoad SwapLoad(TOrderLoad ALoad);
  // "Sauvegarder": replaces the order file with ALines (AFlagged of them flagged by the order
  // checks, -1 without checks); false, with one error, when it could not be written. APieces
  // are the pieces whose lines ALines holds (the load's pieces when ALines was read; by default
  // those of now): once written, they count as saved. A saved order is also kept in the
  // history, with the lines' pieces and designations and those pieces beside its copy; a history
  // that cannot be written is one warning.
  bool SaveOrder(const std::vector<TOrderLine>& ALines, int32_t AFlagged,
                 std::optional<std::set<std::string>> APieces = std::nullopt);
  // "Démarquer": asks the Gestion for its list and unmarks only when every piece it lists is
  // saved, or when AskUnmarkAnyway says so. Nothing more while a check waits.
  void StartUnmarkCheck();

  // Asked with the listed pieces that are not saved; true to unmark all the same. Unset: no.
  std::function<bool(const std::vector<std::string>& APieces)> AskUnmarkAnyway;

  // The receive handler of the endpoint.
  std::string OnReceiveGestion(const std::string& TheID, const std::string& TheMsg,
                               const TIPPort& TheSrcIPPort);

  // Test seams: the waits, CONST_UNMARK_TIMEOUT_MS and CONST_LIST_REQUEST_EXPIRY_MS unless set.
  int UnmarkTimeoutMs = CONST_UNMARK_TIMEOUT_MS;
  int ListRequestExpiryMs = CONST_LIST_REQUEST_EXPIRY_MS;
  int HistoryLimit = CONST_HISTORY_LIMIT;
  // The time a history copy is named after.
  std::function<QDateTime()> HistoryClock = [] { return QDateTime::currentDateTime(); };

 signals:
  void LoadStarted();
  // A request was queued for the Gestion.
  void RequestSent(const std::string& ARequestType);
  // The load's list was handled: every piece it gave has been asked for.
  void PiecesListed();
  // A listed piece's lines, to be added to the grid (none for a piece without lines).
  void LinesReceived(const std::string& APiece, const std::vector<TPieceLine>& ALines);
  // A listed piece's reply was handled: its lines were added, or it was refused.
  void PieceReceived(const std::string& APiece);
  void DatagramReceived();
  void OrderSaved(int32_t ALines, int32_t AFlagged);
  void SaveFailed();
  void UnmarkCheckStarted();
  // The listed pieces not in the saved order, just before the question about them.
  void UnmarkQuestionAsked(const std::vector<std::string>& APieces);
  void Unmarked();
  void UnmarkCancelled();
  void UnmarkNoAnswer();

 private:
  // A list request without its answer yet: a load's (Check 0) or that of an unmark check.
  struct TListRequest {
    int64_t Check = 0;
    int64_t Seq = 0;  // in the order they were sent
    qint64 SentMs = 0;
    std::string ReqID;
  };

  // Queues a request, or reports that there is no server to send it to.
  bool Send(const std::string& AMsg, const std::string& ARequestType);
  // Asks for the list and notes the request (ACheck: 0 for a load, else the check's number).
  void RequestList(int64_t ACheck);
  // The socket closed on a network error: list requests that had left are lost.
  void ForgetListRequestsInFlight();
  // Tells the endpoint why the datagram being handled is dropped.
  void Ignored(TIgnoredKind AKind);
  void TakeList(const std::string& TheMsg);
  void RequestListedPieces(const std::string& TheMsg);
  void AddPieceLines(const std::string& TheMsg);
  void CheckListedPieces(const std::string& TheMsg);
  void SendUnmark();
  void EndCheck();
  void UnmarkTimedOut();
  void ReportSaveFailure(const std::string& AReason);
  // A copy of the order for the history: written and synced beside the order file, renamed
  // once the order is (a failure to write it is one warning then, never a failed save).
  struct THistoryCopy {
    QString Name;
    std::unique_ptr<TFileReplace> File;
    std::unique_ptr<TFileReplace> Detail;  // the pieces and designations beside it
    std::string Reason;
    std::string DetailReason;
    bool Renamed = false;
  };
  THistoryCopy WriteHistoryCopy(const std::string& AOrder, const std::string& ADetail);
  // Syncs the renamed copy's folder, then removes the oldest past HistoryLimit.
  void KeepHistoryCopy(THistoryCopy& ACopy);

  TOrderSettings FSettings;
  uint16_t FPort = 0;
  TUDPComponent* FUdp = nullptr;
  std::unique_ptr<TCommunicator> FComm;
  TOrderLoad FLoad;
  std::set<std::string> FSaved;
  // The history's own files, in the order they go once past the bound; listed at the first save.
  std::optional<std::deque<QString>> FHistory;
  QString FHistoryStamp;  // the time of the last copy's name, and its suffix (1: none)
  int FHistorySuffix = 0;

  QElapsedTimer FClock;
  std::deque<TListRequest> FListRequests;  // oldest first
  std::deque<std::string> FListAnswerIds;  // identifiers of the last list answers taken
  int64_t FListSeq = 0;
  int64_t FCheckSeq = 0;  // the list request of the current check
  int64_t FCheckNumber = 0;
  bool FCheckWaiting = false;
  QTimer* FCheckTimer = nullptr;
};
