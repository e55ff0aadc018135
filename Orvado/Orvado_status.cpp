/*
 * Turns what the order session signals into one line of French text under the grid. An event
 * changes a few state fields (load state, activity text, link and unsaved flags), and Show
 * rebuilds the whole text from them, so no handler writes to the label itself. Piece and line
 * counts are not kept here: they are read from the session's load record through a reference, so
 * the session must stay alive and update that record before it signals. Two single-shot timers
 * watch for silence, one for the load and one for the link, and a third polls whether the endpoint
 * can send.
 */
#include "Orvado_status.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "Orvado_session.h"
#include "ltrace_unit.h"

namespace {

constexpr int CONST_STATUS_POLL_MS = 250;
constexpr int CONST_STATUS_GAP = 2;  // between the grid and the line

// The plural starts at 2, as in French: "0 ligne", "1 ligne", "2 lignes".
std::string Count(int64_t AN, const char* ASingular, const char* APlural) {
  return std::to_string(AN) + " " + (AN > 1 ? APlural : ASingular);
}

// "1,4 s": seconds with one decimal and the French comma.
std::string Seconds(qint64 AMs) {
  char text[32];
  // Tenths are cut, not rounded: 1499 ms gives 1 and 499 / 100 = 4, so "1,4 s".
  std::snprintf(text, sizeof text, "%lld,%lld s", static_cast<long long>(AMs / 1000),
                static_cast<long long>((AMs % 1000) / 100));
  return text;
}

// Other request types never start the link timer, so sending one cannot by itself make the Gestion
// look unreachable.
bool ExpectsReply(const std::string& ARequestType) {
  return ARequestType == CONST_REQ_LISTE || ARequestType == CONST_REQ_FACTURE ||
         ARequestType == CONST_REQ_DEVIS;
}

}  // namespace

TOrvadoStatus::TOrvadoStatus(QWidget* AWindow, QWidget* AGrid, const TOrderSession& ASession)
    : QObject(AWindow),
      FWindow(AWindow),
      FPeer(ASession.Peer()),
      FOrder(ASession.Load()),
      FSilence(new QTimer(this)),
      FLinkSilence(new QTimer(this)),
      FPoll(new QTimer(this)) {
  FLabel = new QLabel(AWindow);
  // The form's resizeEvent finds the label by this name to move it when the window shrinks.
  FLabel->setObjectName("BarreEtat_Label");
  FLabel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  FLabel->setIndent(4);
  // The text can hold piece codes received from the Gestion: as plain text, a '<' in them is not
  // read as markup.
  FLabel->setTextFormat(Qt::PlainText);
  FLabel->setAccessibleName(QString::fromUtf8("Barre d'état"));
  // The line takes its height from the bottom of the grid: the window keeps its size.
  const int height = FLabel->fontMetrics().height() + 6;
  if (AGrid != nullptr) {
    const QRect g = AGrid->geometry();
    AGrid->setGeometry(g.x(), g.y(), g.width(), g.height() - height - CONST_STATUS_GAP);
    FLabel->setGeometry(g.x(), g.y() + g.height() - height, g.width(), height);
  }
  // A child added to a window already on screen stays hidden until it is shown.
  FLabel->show();

  FSilence->setSingleShot(true);
  FSilence->setInterval(CONST_STATUS_SILENCE_MS);
  connect(FSilence, &QTimer::timeout, this, [this] { SilenceElapsed(); });
  FLinkSilence->setSingleShot(true);
  FLinkSilence->setInterval(CONST_STATUS_SILENCE_MS);
  connect(FLinkSilence, &QTimer::timeout, this, [this] { LinkSilenceElapsed(); });
  FPoll->setInterval(CONST_STATUS_POLL_MS);
  connect(FPoll, &QTimer::timeout, this, [this] { PollLink(); });

  // "Prêt" describes the order, so unsaved changes hide it. The message about the missing
  // connection is no such state and stays beside them.
  FActivity = FPeer.empty() ? "Pas de connexion à la Gestion : voir ./Data/Parametres.ini" : "Prêt";
  FActivityIsState = !FPeer.empty();
  Show();

  const TOrderSession* s = &ASession;
  connect(s, &TOrderSession::LoadStarted, this, &TOrvadoStatus::LoadStarted);
  connect(s, &TOrderSession::RequestSent, this, &TOrvadoStatus::RequestSent);
  connect(s, &TOrderSession::PiecesListed, this, &TOrvadoStatus::PiecesListed);
  connect(s, &TOrderSession::PieceReceived, this, &TOrvadoStatus::PieceReceived);
  connect(s, &TOrderSession::DatagramReceived, this, &TOrvadoStatus::DatagramReceived);
  connect(s, &TOrderSession::OrderSaved, this, &TOrvadoStatus::Saved);
  connect(s, &TOrderSession::SaveFailed, this, &TOrvadoStatus::SaveFailed);
  connect(s, &TOrderSession::UnmarkCheckStarted, this, &TOrvadoStatus::UnmarkCheckStarted);
  connect(s, &TOrderSession::UnmarkQuestionAsked, this, &TOrvadoStatus::UnmarkQuestionAsked);
  connect(s, &TOrderSession::Unmarked, this, &TOrvadoStatus::Unmarked);
  connect(s, &TOrderSession::UnmarkCancelled, this, &TOrvadoStatus::UnmarkCancelled);
  connect(s, &TOrderSession::UnmarkNoAnswer, this, &TOrvadoStatus::UnmarkNoAnswer);
  // The probe keeps the bare pointer, so the communicator must live as long as the polling.
  // Without a server there is none, and the poll never starts.
  if (const TCommunicator* comm = ASession.Comm()) {
    SetLinkProbe([comm] { return comm->IsConnected(); });
  }
}

TOrvadoStatus::~TOrvadoStatus() {
  // When the window's own destruction deletes this child, the QPointer is already null and the
  // window is left alone.
  if (FWindow) FWindow->setAccessibleDescription(QString());
}

void TOrvadoStatus::SetSilenceInterval(int AMs) {
  FSilence->setInterval(AMs);
  FLinkSilence->setInterval(AMs);
}

void TOrvadoStatus::SetLinkProbe(std::function<bool()> ACanSend) {
  FCanSend = std::move(ACanSend);
  if (FCanSend) {
    FPoll->start();
    // Asked at once, so an endpoint that cannot send shows without waiting for the first tick.
    PollLink();
  } else {
    FPoll->stop();
  }
}

// ------------------------------------------------------------------------------ events

void TOrvadoStatus::LoadStarted() {
  FLoad = lsListing;
  // Each load may write its missing pieces to the trace once. FLinkDown is not reset here: only a
  // datagram clears it.
  FWarned = false;
  FLoadMs = 0;
  FClock.start();
  FSilence->start();
  FActivityIsLoad = true;
  Show();
}

void TOrvadoStatus::RequestSent(const std::string& ARequestType) {
  // A running countdown is not restarted: with requests at 0 s and 3 s and no datagram, the link
  // is declared down at 5 s, not 8 s. Otherwise repeated requests would keep putting it off.
  if (ExpectsReply(ARequestType) && !FLinkSilence->isActive()) FLinkSilence->start();
}

void TOrvadoStatus::PiecesListed() {
  // A list that comes after the load was given up on still counts.
  if (FLoad != lsListing && FLoad != lsIncomplete) return;
  FLoad = lsLoading;
  FActivityIsLoad = true;
  // An empty list ends the load here: 0 received of 0 listed, and no reply will come to do it.
  CheckLoadDone();
  Show();
}

void TOrvadoStatus::PieceReceived(const std::string& APiece) {
  // A reply after the silence still counts: the state stays lsIncomplete with fewer pieces
  // missing, then becomes lsDone with the last one.
  if (FLoad != lsLoading && FLoad != lsIncomplete) return;
  if (!FOrder.IsListed(APiece)) return;
  FActivityIsLoad = true;
  CheckLoadDone();
  Show();
}

void TOrvadoStatus::DatagramReceived() {
  // Any datagram proves the link works, whichever request it answers.
  FLinkSilence->stop();
  // Also restarted when the load is incomplete, so that the quiet time runs again from the latest
  // datagram.
  if (FLoad == lsListing || FLoad == lsLoading || FLoad == lsIncomplete) FSilence->start();
  if (FLinkDown) {
    FLinkDown = false;
    Show();
  }
}

void TOrvadoStatus::Saved(int32_t ALines, int32_t AFlagged) {
  std::string text = "Commande enregistrée : " + Count(ALines, "ligne écrite", "lignes écrites");
  // With 12 lines and 2 flagged the text ends "12 lignes écrites, dont 2 signalées"; -1 passes
  // both tests and adds nothing.
  if (AFlagged == 0) text += ", aucune signalée";
  if (AFlagged > 0) text += ", dont " + Count(AFlagged, "signalée", "signalées");
  ShowActivity(text);
  // Set after ShowActivity, which clears it.
  FActivityIsState = true;
}

void TOrvadoStatus::SaveFailed() {
  ShowActivity("Commande non enregistrée : voir la trace");
}

void TOrvadoStatus::UnmarkCheckStarted() {
  ShowActivity("Démarquage : liste des pièces demandée à la Gestion");
}

void TOrvadoStatus::UnmarkQuestionAsked(const std::vector<std::string>& APieces) {
  ShowActivity("Démarquage : " +
               Count(static_cast<int64_t>(APieces.size()), "pièce absente", "pièces absentes") +
               " de la commande sauvegardée");
}

void TOrvadoStatus::Unmarked() {
  ShowActivity("Pièces démarquées");
}

void TOrvadoStatus::UnmarkCancelled() {
  ShowActivity("Démarquage annulé");
}

void TOrvadoStatus::UnmarkNoAnswer() {
  // Set before ShowActivity, so that the text it builds already names the unreachable Gestion.
  FLinkDown = true;
  ShowActivity("Démarquage non envoyé : la Gestion n'a pas répondu");
}

void TOrvadoStatus::GridUndo(const std::string& AText) {
  ShowActivity(AText);
}

void TOrvadoStatus::Restored(const std::string& AText) {
  // With lsNone, a late list or reply fails the state tests of its handler and cannot replace this
  // message.
  FLoad = lsNone;
  FSilence->stop();
  ShowActivity(AText);
}

void TOrvadoStatus::SetUnsaved(bool AOn) {
  // The form calls this at every typed change; the text is rebuilt only when the flag turns.
  if (FUnsaved == AOn) return;
  FUnsaved = AOn;
  Show();
}

void TOrvadoStatus::DriverStarted() {
  ShowActivity("Pilote Ravelin lancé");
}

void TOrvadoStatus::DriverBusy() {
  ShowActivity("Pilote Ravelin déjà en cours : rien n'est lancé avant qu'il se termine");
}

void TOrvadoStatus::DriverEnded() {
  ShowActivity("Pilote Ravelin terminé");
}

// Replaces what is displayed, not the load: FLoad and its timer go on, and the next list or listed
// reply takes the line back by setting FActivityIsLoad.
void TOrvadoStatus::ShowActivity(const std::string& AText) {
  FActivity = AText;
  FActivityIsLoad = false;
  FActivityIsState = false;
  Show();
}

// ------------------------------------------------------------------------------ timers

void TOrvadoStatus::CheckLoadDone() {
  if (FLoad != lsLoading && FLoad != lsIncomplete) return;
  if (ReceivedCount() < static_cast<int64_t>(FOrder.Listed.size())) return;
  FLoad = lsDone;
  // Counted from LoadStarted, so a load completed after a silence includes that wait.
  FLoadMs = FClock.elapsed();
  FSilence->stop();
}

void TOrvadoStatus::SilenceElapsed() {
  if (FLoad != lsListing && FLoad != lsLoading && FLoad != lsIncomplete) return;
  FLoad = lsIncomplete;
  // Before the list has come there is no piece to name. FWarned stays set through later silences
  // of the same load, which update the line but not the trace.
  if (FOrder.ListReceived && !FWarned) {
    FWarned = true;
    const std::vector<std::string> missing = FOrder.Awaited();
    M->Warning("Orvado_status:Chargement incomplet :",
               Count(static_cast<int64_t>(missing.size()),
                     "pièce sans réponse :", "pièces sans réponse :"),
               JoinPieces(missing));
  }
  FActivityIsLoad = true;
  Show();
}

void TOrvadoStatus::LinkSilenceElapsed() {
  FLinkDown = true;
  Show();
}

void TOrvadoStatus::PollLink() {
  // The empty probe is tested first, as calling it would throw. The poll only ever declares the
  // link down: being able to send does not prove that the Gestion answers.
  if (!FCanSend || FCanSend() || FLinkDown) return;
  FLinkDown = true;
  Show();
}

// ------------------------------------------------------------------------------ text

int64_t TOrvadoStatus::ReceivedCount() const {
  // The awaited pieces are among the listed ones, so the unsigned subtraction cannot wrap: 5
  // listed and 2 awaited give 3.
  return static_cast<int64_t>(FOrder.Listed.size() - FOrder.Awaited().size());
}

std::string TOrvadoStatus::Totals() const {
  return Count(ReceivedCount(), "pièce", "pièces") + ", " +
         Count(FOrder.LineCount, "ligne", "lignes");
}

std::string TOrvadoStatus::LoadText() const {
  switch (FLoad) {
    case lsListing:
      return "Chargement en cours : liste des pièces demandée à la Gestion";
    case lsLoading: {
      const int64_t received = ReceivedCount();
      // For 3 pieces listed, 1 answered and 8 lines: "3 pièces listées, 1 reçue, 8 lignes".
      return "Chargement en cours : " +
             Count(static_cast<int64_t>(FOrder.Listed.size()), "pièce listée", "pièces listées") +
             ", " + std::to_string(received) + (received > 1 ? " reçues" : " reçue") + ", " +
             Count(FOrder.LineCount, "ligne", "lignes");
    }
    case lsDone:
      if (FOrder.Listed.empty()) return "Chargement terminé : aucune pièce à télétransmettre";
      return "Chargement terminé : " + Totals() + " en " + Seconds(FLoadMs);
    case lsIncomplete: {
      // Without a list, Awaited would be empty and the text would claim 0 pieces missing.
      if (!FOrder.ListReceived) return "Chargement incomplet : liste des pièces non reçue";
      const std::vector<std::string> missing = FOrder.Awaited();
      return "Chargement incomplet : " +
             Count(static_cast<int64_t>(missing.size()),
                   "pièce sans réponse : ", "pièces sans réponse : ") +
             JoinPieces(missing) + " (reçues : " + Totals() + ")";
    }
    case lsNone:
      break;
  }
  return "";
}

void TOrvadoStatus::Show() {
  // "Commande enregistrée" no longer holds while the order has changes since (and holds again
  // once they are undone by Escape).
  const std::string activity =
      FActivityIsLoad ? LoadText() : (FUnsaved && FActivityIsState ? "" : FActivity);
  FText = FLinkDown ? "Gestion injoignable (" + FPeer + ")" : "";
  for (const std::string& part :
       {FUnsaved ? std::string("Modifications non sauvegardées") : "", activity}) {
    // The dash goes only between parts that hold text, so a hidden activity or a working link
    // leaves no stray separator.
    if (!part.empty()) FText += (FText.empty() ? "" : " — ") + part;
  }
  const QString text = QString::fromStdString(FText);
  if (FLabel != nullptr) {
    // One line: a text too long for it ends with an ellipsis, and then the whole of it is the
    // tooltip; it is the accessible description always.
    const int width = FLabel->contentsRect().width() - 2 * FLabel->indent();
    const QString shown = FLabel->fontMetrics().elidedText(text, Qt::ElideRight, width);
    FLabel->setText(shown);
    FLabel->setToolTip(shown == text ? QString() : text);
  }
  if (FWindow) FWindow->setAccessibleDescription(text);
}
