#include "Orvado_session.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <utility>

#include "Orvado_historique.h"
#include "lfilewrite_unit.h"
#include "lini_manager_unit.h"
#include "lstring_manager_unit.h"
#include "ltrace_unit.h"
#include "ludp_component.h"
#include "lutils_unit.h"

namespace {

// List answers whose identifiers are kept, so that a datagram that arrives twice is taken once.
constexpr size_t CONST_LIST_ANSWER_IDS = 64;

bool IsPieceNumber(const std::string& AField) {
  return SM->CheckType(AField, tsFactureNumber) || SM->CheckType(AField, tsDevisNumber);
}

}  // namespace

std::string JoinPieces(const std::vector<std::string>& APieces) {
  std::string all;
  for (const std::string& p : APieces) all += (all.empty() ? "" : ", ") + p;
  return all;
}

bool TOrderLoad::IsListed(const std::string& APiece) const {
  return std::find(Listed.begin(), Listed.end(), APiece) != Listed.end();
}

std::vector<std::string> TOrderLoad::Awaited() const {
  std::vector<std::string> awaited;
  for (const std::string& p : Listed) {
    if (!Added.contains(p) && !Rejected.contains(p)) awaited.push_back(p);
  }
  return awaited;
}

TOrderSettings TOrderSettings::Read() {
  TOrderSettings s;
  s.Found = QFileInfo(QString::fromUtf8(CONST_PARAMETRES_FILENAME)).isFile();
  if (!s.Found) return s;
  TIniManager ini(CONST_PARAMETRES_FILENAME);
  s.GestionServerIP = ini.Get("General", "GestionServerIP");
  s.GestionServerPort = ini.Get("General", "GestionServerPort");
  s.ControleLignes = ini.Get("Affichage", "ControleLignes") == "1";
  s.BarreEtat = ini.Get("Affichage", "BarreEtat") == "1";
  return s;
}

void TakeRegionalSettings() {
  const QString sep = QLocale::system().decimalPoint();
  if (sep.size() == 1 && sep.at(0).unicode() < 0x80) DecimalSeparator = sep.at(0).toLatin1();
}

bool ParsePort(const std::string& AText, uint16_t& APort) {
  if (AText.empty() || AText.size() > 5) return false;
  uint16_t value = 0;
  const char* end = AText.data() + AText.size();
  const auto [ptr, ec] = std::from_chars(AText.data(), end, value);
  if (ec != std::errc() || ptr != end) return false;
  APort = value;
  return true;
}

// ------------------------------------------------------------------------------ creation

TOrderSession::TOrderSession(QObject* AParent)
    : QObject(AParent), FSettings(TOrderSettings::Read()), FCheckTimer(new QTimer(this)) {
  FClock.start();
  FCheckTimer->setSingleShot(true);
  connect(FCheckTimer, &QTimer::timeout, this,
          [this] { Guarded("Orvado_session: ", "Demarquer", [this] { UnmarkTimedOut(); }); });

  // Without the file, one error that says where it was looked for, and no key blamed; the
  // folder written as the system writes it (backslashes on Windows).
  if (!FSettings.Found) {
    M->Error("Orvado_unit:FormCreate: fichier de parametres absent :", CONST_PARAMETRES_FILENAME,
             "; dossier cherche :",
             QDir::toNativeSeparators(QDir::current().absoluteFilePath("Data")).toStdString());
    return;
  }
  if (!ParsePort(FSettings.GestionServerPort, FPort)) {
    M->Error("Orvado_unit:FormCreate: cle GestionServerPort absente ou invalide dans",
             CONST_PARAMETRES_FILENAME, "section [General] (entier de 0 a 65535 attendu) :",
             "'" + FSettings.GestionServerPort + "'");
    return;
  }
  if (FSettings.GestionServerIP.empty()) {
    M->Error("Orvado_unit:FormCreate: cle GestionServerIP absente ou vide dans",
             CONST_PARAMETRES_FILENAME, "section [General]");
    return;
  }
  FUdp = new TUDPComponent(this);
  FUdp->setObjectName("Client_UDP");
  FComm = std::make_unique<TCommunicator>(
      FUdp, FSettings.GestionServerIP, FPort, 0,
      [this](const std::string& TheID, const std::string& TheMsg, const TIPPort& TheSrc) {
        return Guarded<std::string>("Orvado_unit: ", "OnReceiveGestion",
                                    [&] { return OnReceiveGestion(TheID, TheMsg, TheSrc); });
      });
  FComm->OnPeerDatagram = [this] { emit DatagramReceived(); };
  FUdp->OnClosedOnError = [this] { ForgetListRequestsInFlight(); };
  FComm->ConnectClientMode();
}

TOrderSession::~TOrderSession() = default;

std::string TOrderSession::Peer() const {
  return FComm ? FSettings.GestionServerIP + ":" + std::to_string(FPort) : std::string();
}

bool TOrderSession::Send(const std::string& AMsg, const std::string& ARequestType) {
  if (!FComm) {
    M->Error("Orvado_unit: pas de connexion au serveur Gestion, verifier",
             CONST_PARAMETRES_FILENAME, "; demande non envoyee :", ARequestType);
    return false;
  }
  FComm->SendWithLengthManagement(AMsg, ARequestType);
  emit RequestSent(ARequestType);
  return true;
}

// ------------------------------------------------------------------------------ loads

void TOrderSession::StartLoad() {
  if (FCheckWaiting) {
    // The saved order it was checking against is no longer the current one.
    M->Mess(
        "Orvado_session:Demarquer: chargement lance pendant la verification, demarquage "
        "annule");
    EndCheck();
    emit UnmarkCancelled();
  }
  // A new load: replies to earlier ones can no longer add lines, and nothing is saved of it.
  const int32_t number = FLoad.Number + 1;
  FLoad = TOrderLoad();
  FLoad.Number = number;
  FSaved.clear();
  emit LoadStarted();
  RequestList(0);
}

void TOrderSession::TakeBackLoad(const std::vector<std::string>& APieces) {
  FLoad = TakenBackLoad(APieces);
  FSaved.clear();
}

TOrderLoad TOrderSession::TakenBackLoad(const std::vector<std::string>& APieces) const {
  TOrderLoad load;
  load.Number = FLoad.Number + 1;
  load.ListReceived = true;
  for (const std::string& p : APieces) {
    if (load.IsListed(p)) continue;
    load.Listed.push_back(p);
    load.Added.insert(p);
  }
  return load;
}

TOrderLoad TOrderSession::SwapLoad(TOrderLoad ALoad) {
  std::swap(FLoad, ALoad);
  return ALoad;
}

void TOrderSession::RequestList(int64_t ACheck) {
  if (Send("", CONST_REQ_LISTE)) {
    FListRequests.push_back({ACheck, ++FListSeq, FClock.elapsed(), FComm->LastQueuedReqID()});
    if (ACheck != 0) FCheckSeq = FListSeq;
  }
}

void TOrderSession::Ignored(TIgnoredKind AKind) {
  if (FComm) FComm->Ignored(AKind);
}

void TOrderSession::ForgetListRequestsInFlight() {
  // Sent to a closed port: no answer will come. Those still queued leave once it reopens.
  std::erase_if(FListRequests, [this](const TListRequest& R) { return !FComm->IsQueued(R.ReqID); });
}

std::string TOrderSession::OnReceiveGestion(const std::string& TheID, const std::string& TheMsg,
                                            const TIPPort& /*TheSrcIPPort*/) {
  if (TheID == CONST_REQ_LISTE) {
    TakeList(TheMsg);
  } else if (TheID == CONST_REQ_FACTURE || TheID == CONST_REQ_DEVIS) {
    AddPieceLines(TheMsg);
  } else {
    Ignored(TheID.empty() ? ikNoIdentifier : ikForeignType);
  }
  return "";
}

void TOrderSession::TakeList(const std::string& TheMsg) {
  // Replies carry no trace of their request: a list answer goes with the oldest list request
  // still waiting (a copy of an answer goes nowhere). An unmark check only ever takes the answer
  // to its own request, so a late answer to an earlier one never unmarks anything; a load takes
  // the first list answered after its click, as the load's list only decides what is asked.
  const std::string id = FComm ? FComm->HandledReqID() : std::string();
  if (!id.empty()) {
    if (std::find(FListAnswerIds.begin(), FListAnswerIds.end(), id) != FListAnswerIds.end()) {
      M->Mess("Orvado_session:OnReceiveGestion: liste des pieces deja recue, copie ignoree");
      Ignored(ikDuplicate);
      return;
    }
    FListAnswerIds.push_back(id);
    if (FListAnswerIds.size() > CONST_LIST_ANSWER_IDS) FListAnswerIds.pop_front();
  }
  const qint64 now = FClock.elapsed();
  while (!FListRequests.empty() && now - FListRequests.front().SentMs > ListRequestExpiryMs) {
    FListRequests.pop_front();
  }
  int64_t check = 0;
  if (!FListRequests.empty()) {
    check = FListRequests.front().Check;
    FListRequests.pop_front();
  }
  const bool loadWaits = FLoad.Number != 0 && !FLoad.ListReceived;
  if (check != 0 && FCheckWaiting && check == FCheckNumber) {
    CheckListedPieces(TheMsg);
  } else if (check != 0 && !loadWaits) {
    M->Mess(
        "Orvado_session:Demarquer: liste des pieces arrivee apres la fin de sa "
        "verification, ignoree");
    Ignored(ikUnrequested);
  } else {
    RequestListedPieces(TheMsg);
  }
}

void TOrderSession::RequestListedPieces(const std::string& TheMsg) {
  // The first list answered after a click is that load's list; any other (a second click's, a
  // duplicated datagram) would ask twice.
  if (FLoad.Number == 0 || FLoad.ListReceived) {
    M->Mess("Orvado_unit:OnReceiveGestion: liste des pieces non attendue, ignoree");
    Ignored(ikUnrequested);
    return;
  }
  FLoad.ListReceived = true;
  for (const std::string& piece : SM->SplitFields(TheMsg, ';')) {
    if (FLoad.IsListed(piece)) continue;
    if (SM->CheckType(piece, tsFactureNumber)) {
      FLoad.Listed.push_back(piece);
      Send(piece, CONST_REQ_FACTURE);
    } else if (SM->CheckType(piece, tsDevisNumber)) {
      FLoad.Listed.push_back(piece);
      Send(piece, CONST_REQ_DEVIS);
    }
  }
  emit PiecesListed();
}

void TOrderSession::AddPieceLines(const std::string& TheMsg) {
  // One split of the reply, instead of a GetField walk from its start for every field.
  const std::vector<std::string> fields = SM->SplitFields(TheMsg, ';');
  const auto count = static_cast<int32_t>(fields.size());
  const std::string pieceCode = count > 0 ? fields[0] : "";
  if (!pieceCode.empty() && !FLoad.IsListed(pieceCode)) {
    if (FComm != nullptr && FComm->Flooding()) {
      Ignored(ikUnrequested);
      return;
    }
    // Saved to the trace file at once: a Gestion that answers with a code other than the one
    // asked for (case, spaces) would otherwise lose lines without a word on disk.
    const std::vector<std::string> awaited = FLoad.Awaited();
    M->Warning(
        "Orvado_unit:OnReceiveGestion: piece non demandee par le chargement en cours, ignoree :",
        "'" + pieceCode + "' ; pieces attendues :",
        awaited.empty() ? "aucune" : JoinPieces(awaited));
    return;
  }
  if (FLoad.Added.count(pieceCode) != 0) {
    M->Mess("Orvado_unit:OnReceiveGestion: lignes de la piece deja ajoutees, ignorees :",
            pieceCode);
    Ignored(ikDuplicate);
    return;
  }
  // Fields 6 to the last are the lines; a shorter reply gets the usual warning and no line.
  int32_t n = 0;
  if (count < 6) {
    SM->ExtractFields(TheMsg, 6, count, ';');
  } else if (!(count == 6 && fields[5].empty())) {
    n = count - 5;  // an empty lines text has no field at all
  }
  if (pieceCode.empty()) {
    M->Error("TQuenby_Client_Form.LoadPieceData : il faut au minimum un nom de piece");
    return;
  }
  if (n % 5 != 0) {
    FLoad.Rejected.insert(pieceCode);
    emit PieceReceived(pieceCode);
    M->Error("Orvado_unit:OnReceiveGestion: nombre de champs incorrect ", n);
    return;
  }
  std::vector<TPieceLine> lines;
  lines.reserve(static_cast<size_t>(n / 5));
  for (int32_t k = 0; k < n / 5; ++k) {
    const size_t first = 5 + static_cast<size_t>(k) * 5;
    lines.push_back({fields[first], fields[first + 1], fields[first + 2]});
  }
  // Marked before the rows are written: an error dialog's event loop may deliver the same
  // piece again meanwhile.
  FLoad.Added.insert(pieceCode);
  const int32_t load = FLoad.Number;
  emit LinesReceived(pieceCode, lines);
  if (FLoad.Number != load) return;
  FLoad.LineCount += static_cast<int32_t>(lines.size());
  emit PieceReceived(pieceCode);
}

// ------------------------------------------------------------------------------ order file

std::string OrderFileBytes(const std::vector<TOrderLine>& ALines) {
  std::string bytes;
  size_t size = 0;
  for (const TOrderLine& l : ALines) size += l.Cip.size() + l.Qte.size() + 3;
  bytes.reserve(size);
  for (const TOrderLine& l : ALines) {
    bytes += l.Cip;
    bytes += ' ';
    bytes += l.Qte;
    bytes += "\r\n";
  }
  return bytes;
}

bool TOrderSession::SaveOrder(const std::vector<TOrderLine>& ALines, int32_t AFlagged,
                              std::optional<std::set<std::string>> APieces) {
  const std::string order = OrderFileBytes(ALines);
  // The driver program must never read half an order: a temporary file beside the order file,
  // synced, then renamed over the old one, the rename itself synced. A failure at any step
  // before the rename leaves the old order as it was. The history copy is written beside it,
  // so that both share their syncs.
  std::set<std::string> pieces = APieces ? std::move(*APieces) : FLoad.Added;
  std::string reason;
  TFileReplace file(CONST_ECHANGEFILENAME);
  if (!file.Write(order, true, reason)) {
    ReportSaveFailure(reason);
    return false;
  }
  THistoryCopy copy = WriteHistoryCopy(order, HistoryDetailBytes(ALines, pieces));
  if (!file.Commit(true, reason)) {
    ReportSaveFailure(reason);
    return false;
  }
  // All renamed before either folder is synced: one sync of the file system's journal can then
  // take them all. The copy goes first: a crash between the two leaves a copy without its
  // details, which is still the order.
  if (copy.File && copy.Reason.empty() && copy.File->Commit(true, copy.Reason)) {
    copy.Renamed = true;
    copy.Detail->Commit(true, copy.DetailReason);
  }
  if (!SyncFolder(CONST_ECHANGEFILENAME, reason)) {
    ReportSaveFailure(reason);
    return false;
  }
  FSaved = std::move(pieces);
  KeepHistoryCopy(copy);
  emit OrderSaved(static_cast<int32_t>(ALines.size()), AFlagged);
  return true;
}

void TOrderSession::ReportSaveFailure(const std::string& AReason) {
  emit SaveFailed();
  M->Error("Orvado_unit:SauvegarderCommande: impossible d'ecrire", CONST_ECHANGEFILENAME, ":",
           AReason);
}

TOrderSession::THistoryCopy TOrderSession::WriteHistoryCopy(const std::string& AOrder,
                                                            const std::string& ADetail) {
  const QString dirName = QString::fromUtf8(CONST_HISTORIQUE_DIRNAME);
  QDir dir(dirName);
  // Listed once a run; then each copy written goes at the end. The bound then never needs the
  // folder again, and the oldest to go is the one written first, whatever the clock said.
  if (!FHistory) FHistory = ListHistory(dir);
  // Names sort by time; two saves within one second get -2, -3, ... after the second, from the
  // last one this run gave that second.
  const QString stamp = QStringLiteral("Commandes-") + HistoryClock().toString("yyyyMMdd-HHmmss");
  int n = stamp == FHistoryStamp ? FHistorySuffix + 1 : 1;
  const auto nameOf = [&] {
    return n == 1 ? stamp + ".txt" : stamp + "-" + QString::number(n) + ".txt";
  };
  QString name = nameOf();
  while (dir.exists(name)) {
    ++n;
    name = nameOf();
  }
  FHistoryStamp = stamp;
  FHistorySuffix = n;
  // At the bound, the oldest copy gives its file to the new one: no file created nor deleted,
  // which costs a file system far more than the bytes themselves.
  QString reused;
  if (FHistory->size() >= static_cast<size_t>(std::max(HistoryLimit, 1))) {
    reused = FHistory->front();
    FHistory->pop_front();
  }
  // Its details take the file of the oldest copy's details, when it has some.
  const QString reusedDetail =
      !reused.isEmpty() && dir.exists(HistoryDetailName(reused)) ? HistoryDetailName(reused) : "";
  const auto pathOf = [&](const QString& AName) {
    return AName.isEmpty() ? std::string() : dir.filePath(AName).toStdString();
  };
  THistoryCopy copy;
  copy.Name = name;
  copy.File = std::make_unique<TFileReplace>(pathOf(name), pathOf(reused));
  copy.Detail =
      std::make_unique<TFileReplace>(pathOf(HistoryDetailName(name)), pathOf(reusedDetail));
  if (FHistory->empty() && reused.isEmpty() && !QDir().mkpath(dirName)) {
    copy.Reason = "dossier impossible a creer";
  } else if (!copy.File->Write(AOrder, true, copy.Reason) ||
             !copy.Detail->Write(ADetail, true, copy.Reason)) {
    // Neither is kept without the other: what either wrote goes, the oldest copy's files too.
    copy.File.reset();
    copy.Detail.reset();
  }
  if (!copy.Reason.empty() && !reused.isEmpty()) {
    dir.remove(reused);
    dir.remove(HistoryDetailName(reused));
  }
  return copy;
}

void TOrderSession::KeepHistoryCopy(THistoryCopy& ACopy) {
  QDir dir(QString::fromUtf8(CONST_HISTORIQUE_DIRNAME));
  const std::string path = dir.filePath(ACopy.Name).toStdString();
  std::string& reason = ACopy.Reason;
  if (reason.empty() && !ACopy.Renamed) reason = "non renommee";
  if (reason.empty()) SyncFolder(path, reason);
  if (!reason.empty()) {
    // The order itself is saved: the history never fails a save.
    M->Warning("Orvado_session:Sauvegarder: commande non conservee dans l'historique", path, ":",
               reason);
    return;
  }
  if (!ACopy.DetailReason.empty()) {
    // The copy is the order all the same; it comes back without its pieces and designations.
    M->Warning("Orvado_session:Sauvegarder: pieces et designations non conservees dans",
               dir.filePath(HistoryDetailName(ACopy.Name)).toStdString(), ":", ACopy.DetailReason);
  }
  FHistory->push_back(ACopy.Name);
  // Past the bound (a smaller one, files put there by hand): the oldest go, never the copy just
  // written, whatever the clock said.
  const size_t limit = static_cast<size_t>(std::max(HistoryLimit, 1));
  std::vector<std::string> stuck;
  while (FHistory->size() > limit) {
    const QString oldest = FHistory->front();
    FHistory->pop_front();
    if (oldest == ACopy.Name) continue;
    dir.remove(HistoryDetailName(oldest));
    if (!dir.remove(oldest) && dir.exists(oldest)) stuck.push_back(oldest.toStdString());
  }
  if (!stuck.empty()) {
    M->Warning("Orvado_session:Sauvegarder:", std::to_string(stuck.size()),
               "ancienne(s) commande(s) de l'historique non supprimee(s), dont",
               dir.filePath(QString::fromStdString(stuck[0])).toStdString());
  }
}

// ------------------------------------------------------------------------------ unmarking

void TOrderSession::StartUnmarkCheck() {
  if (FCheckWaiting) {
    M->Mess("Orvado_session:Demarquer: verification deja en cours");
    return;
  }
  if (!FComm) {
    Send("", CONST_REQ_VIDER);  // says that there is no server
    return;
  }
  // The request carries no list of its own: the Gestion unmarks whatever it lists then, so
  // what it lists now is checked against the saved order first.
  ++FCheckNumber;
  FCheckWaiting = true;
  emit UnmarkCheckStarted();
  RequestList(FCheckNumber);
  FCheckTimer->start(UnmarkTimeoutMs);
}

void TOrderSession::EndCheck() {
  FCheckWaiting = false;
  FCheckTimer->stop();
}

void TOrderSession::CheckListedPieces(const std::string& TheMsg) {
  EndCheck();
  // Only codes a load would ask for can be in an order; other entries (credit notes) are not.
  std::vector<std::string> missing;
  for (const std::string& piece : SM->SplitFields(TheMsg, ';')) {
    if (!IsPieceNumber(piece) || FSaved.contains(piece)) continue;
    if (std::find(missing.begin(), missing.end(), piece) == missing.end()) {
      missing.push_back(piece);
    }
  }
  if (missing.empty()) {
    M->Mess(
        "Orvado_session:Demarquer: toutes les pieces listees sont dans la commande "
        "sauvegardee");
    SendUnmark();
    return;
  }
  const int32_t load = FLoad.Number;
  emit UnmarkQuestionAsked(missing);
  const bool anyway = AskUnmarkAnyway && AskUnmarkAnyway(missing);
  // A load started while the question was open changed what is saved: nothing is sent.
  const bool send = anyway && FLoad.Number == load;
  M->Warning("Orvado_session:Demarquer:",
             std::to_string(missing.size()) + " piece(s) absente(s) de la commande sauvegardee :",
             JoinPieces(missing), "; reponse :", anyway ? "Demarquer" : "Annuler");
  if (send) {
    SendUnmark();
  } else {
    // The answer alone would read as unmarked.
    if (anyway) {
      M->Mess("Orvado_session:Demarquer: chargement lance pendant la question, demarquage annule");
    }
    emit UnmarkCancelled();
  }
}

void TOrderSession::SendUnmark() {
  if (Send("", CONST_REQ_VIDER)) emit Unmarked();
}

void TOrderSession::UnmarkTimedOut() {
  if (!FCheckWaiting) return;
  // Its request stays noted: an answer that comes after all is taken as this check's, and
  // dropped. Requests older than it had even longer to be answered: taken as lost, so that
  // they do not make the next check wait for answers that will not come.
  while (!FListRequests.empty() && FListRequests.front().Seq < FCheckSeq) {
    FListRequests.pop_front();
  }
  EndCheck();
  emit UnmarkNoAnswer();
  M->Error("Orvado_session:Demarquer: la Gestion n'a pas répondu, démarquage non envoyé");
}
