// The main window's status line ([Affichage] BarreEtat=1): one line of text under the grid that
// follows the order session's loads, its link with the Gestion, saves and unmarking. The text
// is also the window's accessible description.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QTimer;
class QWidget;
class TOrderSession;
struct TOrderLoad;

// Quiet time after which a load's missing pieces are named, and a request without any
// datagram since makes the Gestion unreachable.
inline constexpr int CONST_STATUS_SILENCE_MS = 5000;

class TOrvadoStatus : public QObject {
  Q_OBJECT

 public:
  // Puts the line under AGrid, which gives up the height the line needs, and follows what
  // ASession tells; the pieces, replies and lines of a load are read from its load record.
  TOrvadoStatus(QWidget* AWindow, QWidget* AGrid, const TOrderSession& ASession);
  ~TOrvadoStatus() override;

  // Test seam: the quiet time, CONST_STATUS_SILENCE_MS unless set.
  void SetSilenceInterval(int AMs);
  // Polled: false while the endpoint cannot send.
  void SetLinkProbe(std::function<bool()> ACanSend);

  // What the session tells.
  void LoadStarted();
  // A request left (queued) for the Gestion.
  void RequestSent(const std::string& ARequestType);
  // The list of the load has been handled: every piece it gave has been asked for.
  void PiecesListed();
  // The reply of a listed piece has been handled: its lines were added, or it was rejected.
  void PieceReceived(const std::string& APiece);
  void DatagramReceived();
  // The order file was written with ALines lines; AFlagged lines flagged by the checks, -1
  // when the checks are off.
  void Saved(int32_t ALines, int32_t AFlagged);
  void SaveFailed();
  void UnmarkCheckStarted();
  void UnmarkQuestionAsked(const std::vector<std::string>& APieces);
  void Unmarked();
  void UnmarkCancelled();
  void UnmarkNoAnswer();
  // A change of the grid undone or redone, said as AText.
  void GridUndo(const std::string& AText);
  // An order of the history put back in the grid, said as AText: no load goes on after it.
  void Restored(const std::string& AText);
  // The order has changes that are not saved (until the next save, or a load).
  void SetUnsaved(bool AOn);
  // "Pilote Ravelin": the driver started; a click while it ran, which started nothing; its end.
  void DriverStarted();
  void DriverBusy();
  void DriverEnded();

  std::string Text() const { return FText; }
  QLabel* Label() const { return FLabel; }
  bool LinkDown() const { return FLinkDown; }

 private:
  enum TLoadState { lsNone, lsListing, lsLoading, lsDone, lsIncomplete };

  // The last save or unmark, shown when no load is under way.
  void ShowActivity(const std::string& AText);
  void SilenceElapsed();
  void LinkSilenceElapsed();
  void PollLink();
  void CheckLoadDone();
  void Show();
  std::string LoadText() const;
  std::string Totals() const;
  // The load's listed pieces that have answered.
  int64_t ReceivedCount() const;

  QPointer<QWidget> FWindow;
  QLabel* FLabel = nullptr;
  std::string FPeer;
  std::string FText;
  std::string FActivity;  // the last save or unmark, shown when no load is under way
  bool FActivityIsLoad = false;
  // The activity says how the order stands ("Prêt", the last save): not shown while the order
  // has unsaved changes.
  bool FActivityIsState = false;
  bool FUnsaved = false;

  const TOrderLoad& FOrder;
  TLoadState FLoad = lsNone;
  bool FWarned = false;  // the missing pieces of this load went to the trace
  QElapsedTimer FClock;
  qint64 FLoadMs = 0;

  bool FLinkDown = false;
  std::function<bool()> FCanSend;
  QTimer* FSilence;      // since the last datagram of the load
  QTimer* FLinkSilence;  // since a request with no datagram after it
  QTimer* FPoll;
};
