// The main window: its controls, and the wiring between them and the order session, which does
// the loading, the unmark check and the saving.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orvado_session.h"

class QAction;
class QMenu;
class QMessageBox;
class QPushButton;
class QUndoStack;
class QToolButton;
class TDriverProcess;
class TGridFind;
class TStringGrid;
class TMyStringGrid;
class TOrderChecks;
class TOrderJournal;
class TOrvadoStatus;
class TSavedOrdersWindow;
struct TJournalContent;
struct TSavedOrder;

// The grid's data rows in their order: each row's key and the texts of all its columns.
struct TGridRows {
  std::vector<uint64_t> Keys;  // 0: a row new to the grid, which gets a fresh key
  std::vector<std::vector<std::string>> Texts;
};

// The answers to the question asked before unsaved changes of the order would be dropped, or left
// out of what the driver reads.
enum TUnsavedAnswer : int32_t { uaSave, uaDontSave, uaCancel };
using TUnsavedQuestion = std::function<TUnsavedAnswer(QWidget* AParent)>;
// Replaces the question (tests install a recorder); nullptr restores the message box.
void SetUnsavedQuestion(TUnsavedQuestion AAsk);
// The question's message box, not yet shown, and the answer its clicked button stands for
// (Escape and the window's close button answer "Annuler").
std::unique_ptr<QMessageBox> MakeUnsavedQuestionBox(QWidget* AParent);
TUnsavedAnswer UnsavedAnswerOf(const QMessageBox& ABox);

// The question asked before unmarking pieces that are not in the saved order: true for
// "Démarquer". Replaceable like the one above.
using TUnmarkQuestion =
    std::function<bool(QWidget* AParent, const std::vector<std::string>& APieces)>;
void SetUnmarkQuestion(TUnmarkQuestion AAsk);
std::unique_ptr<QMessageBox> MakeUnmarkQuestionBox(QWidget* AParent,
                                                   const std::vector<std::string>& APieces);
bool UnmarkAnswerOf(const QMessageBox& ABox);

// The question asked at start when the journal holds an order typed and never saved: true to
// take it back ("Reprendre", the default), false to set it aside. Replaceable like the others.
using TRecoveryQuestion = std::function<bool(QWidget* AParent, const TJournalContent& AWork)>;
void SetRecoveryQuestion(TRecoveryQuestion AAsk);
std::unique_ptr<QMessageBox> MakeRecoveryQuestionBox(QWidget* AParent,
                                                     const TJournalContent& AWork);
bool RecoveryAnswerOf(const QMessageBox& ABox);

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

  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* SauvegarderCommande_Button;
  QPushButton* RecupLignes_Button;
  QToolButton* SpeedButton1;
  TStringGrid* Teletrans_StringGrid;
  // "Commandes sauvegardées…" (Ctrl+H), also in the grid's context menu.
  QAction* SavedOrdersAction;
  QMenu* GridMenu;

  // Declared in the order they depend on each other: the status line and the checks go first,
  // then the grid wrapper they use, then the session.
  std::unique_ptr<TOrderSession> Session;
  std::unique_ptr<TMyStringGrid> MyTeletrans_StringGrid;
  // Optional, from [Affichage] of the settings: ControleLignes=1 and BarreEtat=1; null when off.
  std::unique_ptr<TOrderChecks> Checks;
  std::unique_ptr<TOrvadoStatus> Status;
  // What the grid holds and is not saved, on the disk as it changes.
  std::unique_ptr<TOrderJournal> Journal;
  // The find bar under the grid (Ctrl+F, F3, Shift+F3); a child of the window.
  TGridFind* Find = nullptr;

  // The user changed the order (typed in a cell, deleted a row) since the last load or
  // successful save.
  bool HasUnsavedChanges() const { return FUnsavedChanges; }

  // Row deletions and committed cell edits since the last load, to undo and redo.
  QUndoStack* GridHistory() const { return FGridHistory; }
  // Ctrl+Z and Ctrl+Y / Ctrl+Shift+Z: the grid's history, or the open editor's own.
  void UndoGrid();
  void RedoGrid();

  // Ctrl+H: "Commandes sauvegardées", over this window, which waits until it closes.
  void ShowSavedOrders();
  // The open "Commandes sauvegardées" window; null when closed.
  TSavedOrdersWindow* SavedOrdersWindow() const;
  // AOrder in place of the grid's rows, as one step of the grid's history, unsaved: its pieces
  // become the load's, so that a save counts them, and those of the rows it replaces no longer.
  void RestoreOrder(const TSavedOrder& AOrder);

 protected:
  void closeEvent(QCloseEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void showEvent(QShowEvent* AEvent) override;

 private:
  void AddPieceLines(const std::string& APiece, const std::vector<TPieceLine>& ALines);
  // The last row when it is an empty data row nobody is editing, else a row added at the end.
  int32_t EmptyRowAtEnd();
  // Writes the order file; false when it could not be written (reported).
  bool SaveOrder();
  // Every change the user makes to the order comes through here.
  void OrderChanged();
  // FUnsavedChanges, which the status line follows.
  void SetUnsaved(bool AOn);
  TGridRows TakeRows() const;
  // ARows in place of every data row, with their keys (fresh ones for rows with key 0, filled in).
  void PutRows(TGridRows& ARows);
  // Asks about unsaved changes before they are dropped or before the driver reads the order
  // file; false when the user cancels or the save failed.
  bool ConfirmUnsavedChanges();

  void StepGridHistory(bool ARedo);
  // At start: the work a session left unsaved in the journal, offered back.
  void OfferJournal(const TJournalContent& AWork);
  void TakeBack(const TJournalContent& AWork);
  // The row the grid's change is on, for the journal.
  std::vector<std::string> JournalTexts(int32_t ARow) const;

  bool FUnsavedChanges = false;
  // The open editor's cell was typed into, and what FUnsavedChanges was before.
  bool FEditTyped = false;
  bool FUnsavedBeforeEdit = false;
  // What the grid and the status line gave up to a window smaller than the design's.
  QSize FShrunk{0, 0};
  QUndoStack* FGridHistory = nullptr;
  bool FSteppingHistory = false;  // an undo or redo is changing the grid
  // The driver started last, watched until it ends.
  TDriverProcess* FDriver = nullptr;
  QPointer<TSavedOrdersWindow> FSavedOrders;
};

extern TOrvado_Form* Orvado_Form;
