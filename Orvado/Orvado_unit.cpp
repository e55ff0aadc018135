#include "Orvado_unit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUndoCommand>
#include <QUndoStack>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "Orvado_checks.h"
#include "Orvado_driver.h"
#include "Orvado_find.h"
#include "Orvado_historique.h"
#include "Orvado_history.h"
#include "Orvado_journal.h"
#include "Orvado_paste.h"
#include "Orvado_saved_orders.h"
#include "Orvado_status.h"
#include "lmystringgrid_unit.h"
#include "lstringgrid.h"
#include "ltrace_form.h"
#include "ltrace_unit.h"
#include "lwindow_fit.h"

TOrvado_Form* Orvado_Form = nullptr;

namespace {

const QPoint CONST_DESIGN_POS(57, 99);
const QSize CONST_DESIGN_SIZE(730, 603);

// White cross on a red square, 23 x 23, drawn at the screen's density.
QIcon DeleteRowIcon(qreal ADpr) {
  QPixmap pix(QSize(23, 23) * ADpr);
  pix.setDevicePixelRatio(ADpr);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRectF(0, 0, 23, 23), QColor(200, 0, 0));
  p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(6, 6), QPointF(17, 17));
  p.drawLine(QPointF(17, 6), QPointF(6, 17));
  return QIcon(pix);
}

QPushButton* MakeButton(QWidget* AParent, const char* AName, const QString& ACaption, int ALeft,
                        int ATop, int AWidth, int AHeight) {
  auto* b = new QPushButton(ACaption, AParent);
  b->setObjectName(AName);
  b->setGeometry(ALeft, ATop, AWidth, AHeight);
  // Return and the keypad's Enter press the button that has the keyboard, as Space does.
  b->setAutoDefault(true);
  return b;
}

// A row as the history names it: its piece and CIP (the piece alone for an edit of the CIP,
// whose texts are named anyway).
std::string DescribeRow(TMyStringGrid* AGrid, int32_t ARow, bool AWithCip = true) {
  std::string row;
  for (const char* col : {"Piece", "CIP"}) {
    if (!AWithCip && std::string(col) == "CIP") continue;
    const std::string text = AGrid->GetCellFromColName(col, ARow);
    if (!text.empty()) row += " " + text;
  }
  return row.empty() ? " vide" : row;
}

// Some text of a row past its fixed columns.
bool HoldsText(const std::vector<std::string>& ATexts, int32_t AFixedCols) {
  return std::any_of(ATexts.begin() + std::min<std::ptrdiff_t>(AFixedCols, std::ssize(ATexts)),
                     ATexts.end(), [](const std::string& T) { return !T.empty(); });
}

// Rows are found by their key, not their place: sorts, loads and other deletions may have
// moved them since. Deleting or bringing back a row that holds text changes the order, at the
// first time and at every undo and redo alike.
class TRowDeletion : public TGridStep {
 public:
  TRowDeletion(TMyStringGrid* AGrid, int32_t ARow, std::function<void()> AChanged)
      : FGrid(AGrid), FKey(AGrid->GetGrid()->RowKey(ARow)), FChanged(std::move(AChanged)) {
    setText(QString::fromUtf8("suppression de la ligne" + DescribeRow(AGrid, ARow)));
  }

  uint64_t RowKey() const override { return FKey; }

  void redo() override {
    TStringGrid* g = FGrid->GetGrid();
    const int32_t row = g->RowOfKey(FKey);
    if (row < 0) return;
    FTexts = g->Rows(row);
    FAbove = row - 1 >= g->FixedRows() ? g->RowKey(row - 1) : 0;
    FBelow = g->RowKey(row + 1);
    FIndex = row;
    FGrid->DeleteLine(row);
    if (HoldsText(FTexts, g->FixedCols())) FChanged();
  }

  void undo() override {
    TStringGrid* g = FGrid->GetGrid();
    if (g->RowOfKey(FKey) >= 0) return;  // back already: never twice
    // Under the row that was above it, else over the one that was below, else where it was.
    int32_t at = g->RowOfKey(FAbove);
    if (at >= 0) {
      ++at;
    } else if (at = g->RowOfKey(FBelow); at < 0) {
      at = std::clamp(FIndex, g->FixedRows(), g->RowCount());
    }
    FGrid->InsertLine(at, FTexts, FKey);
    FGrid->SetRow(at);
    if (HoldsText(FTexts, g->FixedCols())) FChanged();
  }

 private:
  TMyStringGrid* FGrid;
  uint64_t FKey;
  std::function<void()> FChanged;
  std::vector<std::string> FTexts;
  uint64_t FAbove = 0;
  uint64_t FBelow = 0;
  int32_t FIndex = 0;
};

// A cell's text as the closed editor left it, and as it was when the editor opened.
class TCellEdit : public TGridStep {
 public:
  TCellEdit(TMyStringGrid* AGrid, int32_t ACol, int32_t ARow, std::string ABefore,
            std::string AAfter, std::function<void()> AChanged)
      : FGrid(AGrid),
        FKey(AGrid->GetGrid()->RowKey(ARow)),
        FCol(ACol),
        FBefore(std::move(ABefore)),
        FAfter(std::move(AAfter)),
        FChanged(std::move(AChanged)) {
    const std::vector<std::string>& names = AGrid->GetColNames();
    const std::string name =
        ACol >= 0 && ACol < std::ssize(names) ? names[static_cast<size_t>(ACol)] : "";
    setText(QString::fromUtf8("modification de " + name + DescribeRow(AGrid, ARow, name != "CIP") +
                              " : « " + FBefore + " » → « " + FAfter + " »"));
  }

  // Pushed once the editor closed: the first redo has nothing left to do.
  void redo() override {
    if (FDone) Write(FAfter);
    FDone = true;
  }
  void undo() override { Write(FBefore); }
  uint64_t RowKey() const override { return FKey; }

 private:
  void Write(const std::string& AText) {
    TStringGrid* g = FGrid->GetGrid();
    const int32_t row = g->RowOfKey(FKey);
    if (row < 0) return;
    FGrid->SetCell(FCol, row, AText);
    g->SetCol(FCol);
    FGrid->SetRow(row);
    FChanged();
  }

  TMyStringGrid* FGrid;
  uint64_t FKey;
  int32_t FCol;
  std::string FBefore;
  std::string FAfter;
  std::function<void()> FChanged;
  bool FDone = false;
};

// An order of the history in place of every row of the grid, and a load record of its pieces
// in place of the current load. What the grid holds each time it runs is kept, with its rows'
// keys, for the undo: the steps before it find their rows again, and those after it theirs.
class TOrderRestore : public QUndoCommand {
 public:
  struct TAccess {
    std::function<TGridRows()> Take;
    std::function<void(TGridRows& ARows)> Put;  // fills in the keys of new rows
    std::function<TOrderLoad(TOrderLoad ALoad)> SwapLoad;
    std::function<void()> Changed;
  };

  TOrderRestore(TAccess AAccess, TGridRows ARows, TOrderLoad ALoad, const std::string& AText)
      : FAccess(std::move(AAccess)), FOther(std::move(ARows)), FLoad(std::move(ALoad)) {
    setText(QString::fromUtf8(AText));
  }

  void redo() override { Swap(); }
  void undo() override { Swap(); }

 private:
  // The rows and the load record that are not in place trade places with those that are.
  void Swap() {
    TGridRows shown = FAccess.Take();
    FAccess.Put(FOther);
    FOther = std::move(shown);
    FLoad = FAccess.SwapLoad(std::move(FLoad));
    FAccess.Changed();
  }

  TAccess FAccess;
  TGridRows FOther;
  TOrderLoad FLoad;
};

TUnsavedQuestion gUnsavedQuestion;
TUnmarkQuestion gUnmarkQuestion;
TRecoveryQuestion gRecoveryQuestion;

TUnsavedAnswer AskWithMessageBox(QWidget* AParent) {
  const std::unique_ptr<QMessageBox> box = MakeUnsavedQuestionBox(AParent);
  box->exec();
  return UnsavedAnswerOf(*box);
}

bool AskUnmarkWithMessageBox(QWidget* AParent, const std::vector<std::string>& APieces) {
  const std::unique_ptr<QMessageBox> box = MakeUnmarkQuestionBox(AParent, APieces);
  box->exec();
  return UnmarkAnswerOf(*box);
}

// The box was closed by its button of the accept role (Escape and the close button are not).
bool Accepted(const QMessageBox& ABox) {
  QAbstractButton* clicked = ABox.clickedButton();
  return clicked != nullptr && ABox.buttonRole(clicked) == QMessageBox::AcceptRole;
}

// The frame both of the window's questions share: titled with the program's name.
std::unique_ptr<QMessageBox> NewQuestionBox(QWidget* AParent, QMessageBox::Icon AIcon,
                                            const std::string& AText) {
  auto box = std::make_unique<QMessageBox>(AParent);
  box->setIcon(AIcon);
  box->setWindowTitle("Orvado");
  box->setText(QString::fromUtf8(AText));
  return box;
}

}  // namespace

void SetUnsavedQuestion(TUnsavedQuestion AAsk) {
  gUnsavedQuestion = std::move(AAsk);
}

std::unique_ptr<QMessageBox> MakeUnsavedQuestionBox(QWidget* AParent) {
  auto box = NewQuestionBox(AParent, QMessageBox::Question,
                            "Les modifications de la commande ne sont pas sauvegardées.");
  QPushButton* save = box->addButton("Sauvegarder", QMessageBox::AcceptRole);
  box->addButton("Ne pas sauvegarder", QMessageBox::DestructiveRole);
  QPushButton* cancel = box->addButton("Annuler", QMessageBox::RejectRole);
  box->setDefaultButton(save);
  box->setEscapeButton(cancel);
  return box;
}

TUnsavedAnswer UnsavedAnswerOf(const QMessageBox& ABox) {
  QAbstractButton* clicked = ABox.clickedButton();
  if (clicked == nullptr) return uaCancel;
  switch (ABox.buttonRole(clicked)) {
    case QMessageBox::AcceptRole:
      return uaSave;
    case QMessageBox::DestructiveRole:
      return uaDontSave;
    default:
      return uaCancel;
  }
}

void SetUnmarkQuestion(TUnmarkQuestion AAsk) {
  gUnmarkQuestion = std::move(AAsk);
}

std::unique_ptr<QMessageBox> MakeUnmarkQuestionBox(QWidget* AParent,
                                                   const std::vector<std::string>& APieces) {
  auto box = NewQuestionBox(
      AParent, QMessageBox::Warning,
      "La Gestion liste " + std::to_string(APieces.size()) +
          " pièce(s) absente(s) de la commande sauvegardée : " + JoinPieces(APieces) + ".");
  box->setInformativeText(QString::fromUtf8("Démarquer quand même ?"));
  box->addButton(QString::fromUtf8("Démarquer"), QMessageBox::AcceptRole);
  QPushButton* cancel = box->addButton("Annuler", QMessageBox::RejectRole);
  // Unmarking loses those pieces' lines for good: the safe answer is the one Enter gives.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  return box;
}

bool UnmarkAnswerOf(const QMessageBox& ABox) {
  return Accepted(ABox);
}

void SetRecoveryQuestion(TRecoveryQuestion AAsk) {
  gRecoveryQuestion = std::move(AAsk);
}

std::unique_ptr<QMessageBox> MakeRecoveryQuestionBox(QWidget* AParent,
                                                     const TJournalContent& AWork) {
  const int32_t lines = AWork.RowsWithText();
  std::string what = std::to_string(lines) + (lines > 1 ? " lignes" : " ligne");
  if (AWork.Started.isValid()) {
    what += ", commencée le " + AWork.Started.toString("dd/MM/yyyy à HH:mm").toStdString();
  }
  auto box = NewQuestionBox(
      AParent, QMessageBox::Question,
      "Orvado s'est arrêté sans que la commande en cours soit sauvegardée (" + what + ").");
  box->setInformativeText(QString::fromUtf8(
      "Reprendre la saisie ? Elle revient dans la grille, non sauvegardée. Sinon elle est mise "
      "de côté dans le dossier Data."));
  QPushButton* resume = box->addButton("Reprendre", QMessageBox::AcceptRole);
  QPushButton* aside = box->addButton(QString::fromUtf8("Mettre de côté"), QMessageBox::RejectRole);
  // Nothing typed is lost by a key pressed without reading: Return takes the work back.
  box->setDefaultButton(resume);
  box->setEscapeButton(aside);
  return box;
}

bool RecoveryAnswerOf(const QMessageBox& ABox) {
  return Accepted(ABox);
}

TOrvado_Form::TOrvado_Form(QWidget* AParent) : QWidget(AParent) {
  Orvado_Form = this;
  setObjectName("Orvado_Form");
  setWindowTitle("Interface de Teletransmission Ravelin");

  // Each caption's first letter is its mnemonic (Alt+letter, underlined where the platform shows
  // them); the accessible name is the caption without the '&'.
  Button1 = MakeButton(this, "Button1", "&Pilote Ravelin", 584, 11, 137, 27);
  Button2 = MakeButton(this, "Button2", QString::fromUtf8("&Démarquer Pièces à Télétransmettre"),
                       312, 11, 258, 27);
  SauvegarderCommande_Button =
      MakeButton(this, "SauvegarderCommande_Button", "&Sauvegarder", 200, 11, 97, 27);
  RecupLignes_Button = MakeButton(this, "RecupLignes_Button", "&Charger Lignes", 11, 11, 122, 25);

  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName("SpeedButton1");
  // Never takes the keyboard: Ctrl+Suppr is its key, and a click leaves the grid's current row
  // and the keyboard where they were.
  SpeedButton1->setFocusPolicy(Qt::NoFocus);
  SpeedButton1->setGeometry(152, 11, 25, 25);
  SpeedButton1->setIcon(DeleteRowIcon(devicePixelRatioF()));
  SpeedButton1->setIconSize(QSize(23, 23));
  SpeedButton1->setAutoRaise(true);
  // An image alone says nothing to a screen reader, nor to someone who does not know the icon.
  SpeedButton1->setAccessibleName("Supprimer la ligne");
  SpeedButton1->setToolTip("Supprimer la ligne (Ctrl+Z pour annuler)");

  Teletrans_StringGrid = new TStringGrid(this);
  Teletrans_StringGrid->setObjectName("Teletrans_StringGrid");
  Teletrans_StringGrid->setGeometry(11, 52, 717, 544);
  Teletrans_StringGrid->SetColCount(5);
  Teletrans_StringGrid->SetFixedCols(1);
  Teletrans_StringGrid->SetRowCount(2);
  Teletrans_StringGrid->SetFixedRows(1);
  Teletrans_StringGrid->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine |
                                   goRangeSelect | goEditing | goSmoothScroll);
  // Only the user's editing reaches this event (the program's own writes do not): it marks the
  // order as changed by hand. The grid wrapper passes the event on to it.
  Teletrans_StringGrid->OnSetEditText = [this](TStringGrid*, int32_t, int32_t ARow,
                                               const std::string&) {
    if (!FEditTyped) FUnsavedBeforeEdit = FUnsavedChanges;
    FEditTyped = true;
    OrderChanged();
    if (Journal) Journal->RowChanged(ARow);
  };
  // Every change of the grid's texts and rows, whoever makes it, goes to the journal.
  Teletrans_StringGrid->OnCellsChanged = [this](int32_t ACol, int32_t ARow) {
    if (!Journal) return;
    ACol < 0 ? Journal->RowsChanged() : Journal->RowChanged(ARow);
  };
  // Ctrl+Delete on a cell whose editor is closed does what the red cross does, from the keyboard.
  Teletrans_StringGrid->OnKeyDown = [this](TStringGrid* ASender, uint16_t& AKey,
                                           TShiftState AShift) {
    if (AKey != VK_DELETE || (AShift & (ssCtrl | ssAlt | ssShift)) != ssCtrl ||
        ASender->EditorMode()) {
      return;
    }
    AKey = 0;
    Guarded("Orvado_unit: ", "SpeedButton1Click", [this] { SpeedButton1Click(); });
  };

  // Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z anywhere in the window. An open editor takes its own
  // undo keys first (it overrides the shortcuts it knows); the others reach it from here.
  FGridHistory = new QUndoStack(this);
  auto* undo = new QAction(this);
  undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  undo->setShortcutContext(Qt::WindowShortcut);
  connect(undo, &QAction::triggered, this,
          [this] { Guarded("Orvado_unit: ", "UndoGrid", [this] { UndoGrid(); }); });
  auto* redo = new QAction(this);
  redo->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
  redo->setShortcutContext(Qt::WindowShortcut);
  connect(redo, &QAction::triggered, this,
          [this] { Guarded("Orvado_unit: ", "RedoGrid", [this] { RedoGrid(); }); });
  auto* save = new QAction(this);
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  save->setShortcutContext(Qt::WindowShortcut);
  connect(save, &QAction::triggered, this, [this] {
    Guarded("Orvado_unit: ", "SauvegarderCommande_ButtonClick",
            [this] { SauvegarderCommande_ButtonClick(); });
  });
  SavedOrdersAction = new QAction(QString::fromUtf8("Commandes sauvegardées…"), this);
  SavedOrdersAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  SavedOrdersAction->setShortcutContext(Qt::WindowShortcut);
  connect(SavedOrdersAction, &QAction::triggered, this,
          [this] { Guarded("Orvado_unit: ", "ShowSavedOrders", [this] { ShowSavedOrders(); }); });
  addActions({undo, redo, save, SavedOrdersAction});
  // The mouse's way to the saved orders: the grid's context menu.
  GridMenu = new QMenu(this);
  GridMenu->setObjectName("Teletrans_StringGrid_Menu");
  GridMenu->addAction(SavedOrdersAction);
  Teletrans_StringGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Teletrans_StringGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& APos) {
            GridMenu->popup(Teletrans_StringGrid->viewport()->mapToGlobal(APos));
          });

  // Tab order as on the screen: the buttons from left to right (the red cross never takes the
  // keyboard), then the grid, where the keyboard starts.
  QWidget::setTabOrder(RecupLignes_Button, SauvegarderCommande_Button);
  QWidget::setTabOrder(SauvegarderCommande_Button, Button2);
  QWidget::setTabOrder(Button2, Button1);
  QWidget::setTabOrder(Button1, Teletrans_StringGrid);
  // At start Space must act on nothing: on a focused button it would press it.
  Teletrans_StringGrid->setFocus(Qt::OtherFocusReason);

  connect(RecupLignes_Button, &QPushButton::clicked, this, [this] {
    Guarded("Orvado_unit: ", "RecupLignes_ButtonClick", [this] { RecupLignes_ButtonClick(); });
  });
  connect(SauvegarderCommande_Button, &QPushButton::clicked, this, [this] {
    Guarded("Orvado_unit: ", "SauvegarderCommande_ButtonClick",
            [this] { SauvegarderCommande_ButtonClick(); });
  });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] {
    Guarded("Orvado_unit: ", "SpeedButton1Click", [this] { SpeedButton1Click(); });
  });
  connect(Button2, &QPushButton::clicked, this,
          [this] { Guarded("Orvado_unit: ", "Button2Click", [this] { Button2Click(); }); });
  connect(Button1, &QPushButton::clicked, this,
          [this] { Guarded("Orvado_unit: ", "Button1Click", [this] { Button1Click(); }); });

  // Placed once its controls exist, as they give up what a small screen takes of the window.
  FitWindow(this, CONST_DESIGN_POS, CONST_DESIGN_SIZE);
  FormCreate();
}

TOrvado_Form::~TOrvado_Form() {
  if (Orvado_Form == this) Orvado_Form = nullptr;
}

void TOrvado_Form::closeEvent(QCloseEvent* AEvent) {
  if (!Guarded<bool>("Orvado_unit: ", "closeEvent", [this] { return ConfirmUnsavedChanges(); })) {
    AEvent->ignore();
    return;
  }
  AEvent->accept();
  // Saved, or given up by the answer: nothing is left to take back.
  if (Journal) {
    Journal->End();
    Journal->Flush();
  }
  // The main window's close ends the program, whatever other window is still open.
  QCoreApplication::quit();
}

void TOrvado_Form::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  // The grid and the status line under it give up what the window lacks of the design's size;
  // the buttons above keep their places.
  const QSize d = ShrinkStep(this, CONST_DESIGN_SIZE, FShrunk);
  if (d.isNull()) return;
  Teletrans_StringGrid->setGeometry(
      Teletrans_StringGrid->geometry().adjusted(0, 0, -d.width(), -d.height()));
  if (auto* line = findChild<QLabel*>("BarreEtat_Label")) {
    line->setGeometry(line->geometry().adjusted(0, -d.height(), -d.width(), -d.height()));
  }
}

void TOrvado_Form::showEvent(QShowEvent* AEvent) {
  QWidget::showEvent(AEvent);
  // On a low screen the trace window moves up: never over the buttons.
  if (Trace_Form == nullptr) return;
  QRect buttons;
  for (const QWidget* b : std::initializer_list<const QWidget*>{
           RecupLignes_Button, SpeedButton1, SauvegarderCommande_Button, Button2, Button1}) {
    buttons |= b->geometry();
  }
  Trace_Form->KeepClearOf(QRect(mapToGlobal(buttons.topLeft()), buttons.size()));
}

void TOrvado_Form::FormCreate() {
  Session = std::make_unique<TOrderSession>();
  Session->AskUnmarkAnyway = [this](const std::vector<std::string>& APieces) {
    const TDialogOpen open;
    return gUnmarkQuestion ? gUnmarkQuestion(this, APieces)
                           : AskUnmarkWithMessageBox(this, APieces);
  };
  connect(Session.get(), &TOrderSession::LinesReceived, this,
          [this](const std::string& APiece, const std::vector<TPieceLine>& ALines) {
            AddPieceLines(APiece, ALines);
          });

  MyTeletrans_StringGrid = std::make_unique<TMyStringGrid>(Teletrans_StringGrid, nullptr);
  MyTeletrans_StringGrid->SetTitles("Piece;CIP;Designation;Qté");
  MyTeletrans_StringGrid->SetGridRowHeight(24);
  // The order file separates a line's CIP from its quantity by a space: one typed or pasted
  // inside a CIP would make the driver read a part of it as the quantity.
  Teletrans_StringGrid->SetNoWhitespace(MyTeletrans_StringGrid->GetColIndex("CIP"), true);
  // A pasted block is one step of the history, the rows it adds included.
  Teletrans_StringGrid->OnPaste = [this](TStringGrid*, int32_t ACol, int32_t ARow,
                                         const TStringGrid::TPasteBlock& ABlock) {
    Guarded("Orvado_unit: ", "Coller", [&] {
      FGridHistory->push(new TCellsPaste(MyTeletrans_StringGrid.get(), ACol, ARow, ABlock,
                                         [this] { OrderChanged(); }));
    });
  };
  // Space on a cell whose editor is closed does nothing: pressed as one presses a focused button,
  // it would empty the cell and open its editor. In an open editor it types a space. Placed in
  // front of the wrapper's key handler, which empties the cell.
  Teletrans_StringGrid->OnKeyDown = [typing = Teletrans_StringGrid->OnKeyDown](
                                        TStringGrid* ASender, uint16_t& AKey, TShiftState AShift) {
    if (AKey == VK_SPACE && (AShift & (ssCtrl | ssAlt)) == 0 && !ASender->EditorMode()) {
      AKey = 0;
      return;
    }
    if (typing) typing(ASender, AKey, AShift);
  };
  // A committed edit (not one an undo or redo makes) goes to the history. An edit that gives
  // the cell back its text (Escape after a typed key) changed nothing: the order is as unsaved
  // as it was before the typing.
  Teletrans_StringGrid->OnEditorClosed =
      [this](int32_t ACol, int32_t ARow, const std::string& ABefore, const std::string& AAfter) {
        const bool typed = std::exchange(FEditTyped, false);
        if (ARow < 0) return;
        // The journal had the editor's text: it takes the cell's now.
        if (Journal) Journal->RowChanged(ARow);
        if (ABefore == AAfter) {
          if (typed) SetUnsaved(FUnsavedBeforeEdit);
          return;
        }
        if (FSteppingHistory) return;
        FGridHistory->push(new TCellEdit(MyTeletrans_StringGrid.get(), ACol, ARow, ABefore, AAfter,
                                         [this] { OrderChanged(); }));
      };

  if (Session->Settings().ControleLignes) {
    Checks = std::make_unique<TOrderChecks>(MyTeletrans_StringGrid.get());
  }
  if (Session->Settings().BarreEtat) {
    Status = std::make_unique<TOrvadoStatus>(this, Teletrans_StringGrid, *Session);
  }
  Find = new TGridFind(this, MyTeletrans_StringGrid.get());

  TJournalGrid access;
  access.FirstRow = [this] { return MyTeletrans_StringGrid->GetFixedRows(); };
  access.RowCount = [this] { return MyTeletrans_StringGrid->GetRowCount(); };
  access.Key = [this](int32_t ARow) { return Teletrans_StringGrid->RowKey(ARow); };
  access.Texts = [this](int32_t ARow) { return JournalTexts(ARow); };
  access.Pieces = [this] { return Session->Load().Added; };
  // What the last session left is read before anything of this one is written over it.
  TJournalContent left = TOrderJournal::Read();
  Journal = std::make_unique<TOrderJournal>(std::move(access));
  connect(Journal.get(), &TOrderJournal::WriteFailed, this, [](const std::string& AReason) {
    M->Warning("Orvado_unit: journal de la saisie impossible a ecrire", CONST_JOURNAL_FILENAME, ":",
               AReason);
  });
  if (left.Found) {
    // Asked once the window is up, in the event loop, over the window it concerns; nothing of
    // this session goes over that journal before the answer.
    Journal->Hold(true);
    QTimer::singleShot(0, this, [this, work = std::move(left)] {
      Guarded("Orvado_unit: ", "OfferJournal", [&] { OfferJournal(work); });
      Journal->Hold(false);
    });
  }
}

std::vector<std::string> TOrvado_Form::JournalTexts(int32_t ARow) const {
  const std::vector<std::string>& all = MyTeletrans_StringGrid->GetRows(ARow);
  const auto fixed = static_cast<size_t>(MyTeletrans_StringGrid->GetFixedCols());
  std::vector<std::string> texts(
      all.begin() + static_cast<std::ptrdiff_t>(std::min(fixed, all.size())), all.end());
  // What an open editor shows is typed: it is kept too.
  QLineEdit* editor = Teletrans_StringGrid->InplaceEditor();
  if (editor != nullptr && Teletrans_StringGrid->EditorMode() &&
      Teletrans_StringGrid->Row() == ARow) {
    const auto col = static_cast<size_t>(Teletrans_StringGrid->Col());
    if (col >= fixed && col - fixed < texts.size())
      texts[col - fixed] = editor->text().toStdString();
  }
  return texts;
}

void TOrvado_Form::OfferJournal(const TJournalContent& AWork) {
  if (AWork.RowsWithText() == 0) {
    // Nothing was typed nor loaded: there is nothing to give back.
    std::filesystem::remove(CONST_JOURNAL_FILENAME);
    return;
  }
  bool takeBack = true;
  {
    const TDialogOpen open;
    takeBack = gRecoveryQuestion ? gRecoveryQuestion(this, AWork) : [&] {
      const std::unique_ptr<QMessageBox> box = MakeRecoveryQuestionBox(this, AWork);
      box->exec();
      return RecoveryAnswerOf(*box);
    }();
  }
  if (takeBack) {
    TakeBack(AWork);
    return;
  }
  std::string aside, reason;
  if (TOrderJournal::SetAside(CONST_JOURNAL_FILENAME, AWork.Started, aside, reason)) {
    M->Warning("Orvado_unit: commande non sauvegardee de la session precedente mise de cote :",
               aside, ";", AWork.RowsWithText(), "ligne(s)");
  } else {
    M->Warning("Orvado_unit: commande non sauvegardee de la session precedente laissee dans",
               CONST_JOURNAL_FILENAME, ":", reason);
  }
}

void TOrvado_Form::TakeBack(const TJournalContent& AWork) {
  TMyStringGrid* grid = MyTeletrans_StringGrid.get();
  if (Teletrans_StringGrid->EditorMode()) Teletrans_StringGrid->SetEditorMode(false);
  FGridHistory->clear();
  grid->Clear();
  const int32_t fixed = grid->GetFixedRows();
  const int32_t cols = grid->GetColCount() - grid->GetFixedCols();
  {
    // One batch: numbered, coloured and fitted once, when it ends.
    const TMyStringGridUpdate rows(grid);
    grid->SetRowCount(fixed + std::max<int32_t>(1, static_cast<int32_t>(AWork.Rows.size())));
    for (size_t r = 0; r < AWork.Rows.size(); ++r) {
      const std::vector<std::string>& texts = AWork.Rows[r];
      for (int32_t c = 0; c < cols && c < std::ssize(texts); ++c) {
        grid->SetCell(grid->GetFixedCols() + c, fixed + static_cast<int32_t>(r),
                      texts[static_cast<size_t>(c)]);
      }
    }
  }
  Session->TakeBackLoad(AWork.Pieces);
  // Taken back, not saved: closing, loading or unmarking asks first.
  SetUnsaved(true);
  M->Warning("Orvado_unit: commande non sauvegardee de la session precedente reprise :",
             AWork.RowsWithText(), "ligne(s)",
             AWork.Whole ? "" : "; journal coupe, la fin de la saisie est perdue");
}

void TOrvado_Form::OrderChanged() {
  SetUnsaved(true);
}

void TOrvado_Form::SetUnsaved(bool AOn) {
  FUnsavedChanges = AOn;
  if (Status) Status->SetUnsaved(AOn);
}

bool TOrvado_Form::ConfirmUnsavedChanges() {
  if (!FUnsavedChanges) return true;
  TUnsavedAnswer answer = uaCancel;
  {
    const TDialogOpen open;
    answer = gUnsavedQuestion ? gUnsavedQuestion(this) : AskWithMessageBox(this);
  }
  switch (answer) {
    case uaSave:
      return SaveOrder();
    case uaDontSave:
      return true;
    default:
      return false;
  }
}

void TOrvado_Form::RecupLignes_ButtonClick() {
  if (!ConfirmUnsavedChanges()) return;
  // An open editor's text is committed to the history that ends here, not to the next one,
  // whose undo would write it into a line of the new load.
  if (Teletrans_StringGrid->EditorMode()) Teletrans_StringGrid->SetEditorMode(false);
  SetUnsaved(false);
  // The rows the history follows are emptied: it ends here, and so does the journal.
  FGridHistory->clear();
  Journal->End();
  // The rows go, down to one for the new lines, which is then emptied: kept, every load of a
  // day would add its lines below all those before, out of sight, and the grid would grow
  // without end in a program left open for days.
  MyTeletrans_StringGrid->SetRowCount(MyTeletrans_StringGrid->GetFixedRows() + 1);
  MyTeletrans_StringGrid->Clear();
  MyTeletrans_StringGrid->SetTitles("Piece;CIP;Designation;Qté");
  Session->StartLoad();
}

int32_t TOrvado_Form::EmptyRowAtEnd() {
  TMyStringGrid* grid = MyTeletrans_StringGrid.get();
  const int32_t last = grid->GetRowCount() - 1;
  // A sort may have moved the empty row away, a deletion removed it, or no data row is left.
  bool empty = last >= grid->GetFixedRows() &&
               !(Teletrans_StringGrid->EditorMode() && Teletrans_StringGrid->Row() == last);
  if (empty) empty = !HoldsText(grid->GetRows(last), grid->GetFixedCols());
  // Nor a row any step of the history acts on (typed, then undone; deleted, then brought back):
  // its undo or redo would write over the loaded line, or delete it.
  const uint64_t key = Teletrans_StringGrid->RowKey(last);
  for (int i = 0; empty && i < FGridHistory->count(); ++i) {
    const auto* step = dynamic_cast<const TGridStep*>(FGridHistory->command(i));
    empty = step == nullptr || !step->ActsOnRow(key);
  }
  if (!empty) grid->SetRowCount(grid->GetRowCount() + 1);
  return grid->GetRowCount() - 1;
}

void TOrvado_Form::AddPieceLines(const std::string& APiece, const std::vector<TPieceLine>& ALines) {
  const int32_t load = Session->Load().Number;
  TMyStringGrid* grid = MyTeletrans_StringGrid.get();
  {
    // One batch per reply: its rows reach the grid's view at once, numbered, coloured and fitted
    // once when it ends. Nothing in here opens a dialog, so no other reply is handled before the
    // batch ends.
    const TMyStringGridUpdate rows(grid);
    for (size_t k = 0; k < ALines.size() && Session->Load().Number == load; ++k) {
      const int32_t r = EmptyRowAtEnd();
      grid->SetCellFromColName("Piece", r, APiece);
      grid->SetCellFromColName("CIP", r, ALines[k].Cip);
      grid->SetCellFromColName("Designation", r, ALines[k].Designation);
      grid->SetCellFromColName("Qté", r, ALines[k].Qte);
      grid->SetRowCount(grid->GetRowCount() + 1);
    }
  }
}

void TOrvado_Form::SauvegarderCommande_ButtonClick() {
  SaveOrder();
}

bool TOrvado_Form::SaveOrder() {
  // What an open editor shows is what gets saved.
  if (Teletrans_StringGrid->EditorMode()) Teletrans_StringGrid->SetEditorMode(false);
  std::vector<TOrderLine> lines;
  TMyStringGrid* grid = MyTeletrans_StringGrid.get();
  for (int32_t i = grid->GetFixedRows(); i < grid->GetRowCount(); ++i) {
    std::string cip = grid->GetCellFromColName("CIP", i);
    if (cip.empty()) continue;
    lines.push_back({std::move(cip), grid->GetCellFromColName("Qté", i),
                     grid->GetCellFromColName("Piece", i),
                     grid->GetCellFromColName("Designation", i)});
  }
  // The pieces these lines come from, taken with them: counting the flags may open an error
  // dialog whose event loop adds another piece's lines to the grid, not to this file.
  std::set<std::string> pieces = Session->Load().Added;
  const TOrderFlags flags = Checks ? Checks->CountFlags() : TOrderFlags();
  if (!Session->SaveOrder(lines, Checks ? flags.Lines : -1, std::move(pieces))) return false;
  SetUnsaved(false);
  Journal->End();
  if (Checks) TOrderChecks::ReportSave(flags);
  return true;
}

void TOrvado_Form::SpeedButton1Click() {
  TMyStringGrid* grid = MyTeletrans_StringGrid.get();
  const int32_t row = grid->GetRow();
  // An open edit is committed, and goes to the history, before any row goes.
  if (Teletrans_StringGrid->EditorMode()) Teletrans_StringGrid->SetEditorMode(false);
  if (row < grid->GetFixedRows() || row >= grid->GetRowCount()) {
    grid->DeleteLine(row);  // says what is wrong
    return;
  }
  // A row with some text is part of what the order file holds, or of what may go into it: its
  // deletion is a change. An empty row goes to the history too: a later edit's undo may need it
  // back.
  FGridHistory->push(new TRowDeletion(grid, row, [this] { OrderChanged(); }));
}

void TOrvado_Form::UndoGrid() {
  StepGridHistory(false);
}

void TOrvado_Form::RedoGrid() {
  StepGridHistory(true);
}

void TOrvado_Form::StepGridHistory(bool ARedo) {
  if (QLineEdit* editor = Teletrans_StringGrid->InplaceEditor();
      editor != nullptr && Teletrans_StringGrid->EditorMode()) {
    ARedo ? editor->redo() : editor->undo();
    return;
  }
  if (ARedo ? !FGridHistory->canRedo() : !FGridHistory->canUndo()) {
    if (Status) Status->GridUndo(ARedo ? "Rien à rétablir" : "Rien à annuler");
    return;
  }
  const std::string what =
      (ARedo ? FGridHistory->redoText() : FGridHistory->undoText()).toStdString();
  FSteppingHistory = true;
  ARedo ? FGridHistory->redo() : FGridHistory->undo();
  FSteppingHistory = false;
  M->Mess("Orvado_unit:", ARedo ? "Retabli :" : "Annule :", what);
  if (Status) Status->GridUndo((ARedo ? "Rétabli : " : "Annulé : ") + what);
}

void TOrvado_Form::ShowSavedOrders() {
  if (FSavedOrders) {
    FSavedOrders->raise();
    FSavedOrders->activateWindow();
    return;
  }
  // An open edit is committed first, and goes to the history before the order that may come.
  if (Teletrans_StringGrid->EditorMode()) Teletrans_StringGrid->SetEditorMode(false);
  // Modal to this window only, and without an event loop of its own: the order cannot change
  // under the choice, nor a button be pressed meanwhile, while datagrams go on being handled.
  FSavedOrders = new TSavedOrdersWindow(this);
  FSavedOrders->setAttribute(Qt::WA_DeleteOnClose);
  FSavedOrders->setWindowModality(Qt::WindowModal);
  connect(FSavedOrders, &TSavedOrdersWindow::Chosen, this, [this](const TSavedOrder& AOrder) {
    Guarded("Orvado_unit: ", "RestoreOrder", [&] { RestoreOrder(AOrder); });
    Teletrans_StringGrid->setFocus(Qt::OtherFocusReason);
  });
  // The keyboard comes back here, whatever the window manager does (or, without one, does not).
  connect(FSavedOrders, &QDialog::finished, this, [this] { activateWindow(); });
  FSavedOrders->open();
}

TSavedOrdersWindow* TOrvado_Form::SavedOrdersWindow() const {
  return FSavedOrders;
}

TGridRows TOrvado_Form::TakeRows() const {
  TGridRows rows;
  for (int32_t r = MyTeletrans_StringGrid->GetFixedRows();
       r < MyTeletrans_StringGrid->GetRowCount(); ++r) {
    rows.Keys.push_back(Teletrans_StringGrid->RowKey(r));
    rows.Texts.push_back(MyTeletrans_StringGrid->GetRows(r));
  }
  return rows;
}

void TOrvado_Form::PutRows(TGridRows& ARows) {
  TMyStringGrid* grid = MyTeletrans_StringGrid.get();
  const int32_t fixed = grid->GetFixedRows();
  {
    // One batch: the rows reach the view at once, numbered, coloured and fitted when it ends.
    const TMyStringGridUpdate batch(grid);
    // Down to one row, from the bottom: a row at the end goes or comes at no cost to the others.
    const bool oneLeft = grid->GetRowCount() > fixed;
    while (grid->GetRowCount() > fixed + 1) grid->DeleteLine(grid->GetRowCount() - 1);
    for (size_t i = 0; i < ARows.Texts.size(); ++i) {
      const int32_t at = grid->GetRowCount();
      grid->InsertLine(at, ARows.Texts[i], ARows.Keys[i]);
      ARows.Keys[i] = Teletrans_StringGrid->RowKey(at);
    }
    if (oneLeft) grid->DeleteLine(fixed);
  }
  if (grid->GetRowCount() > fixed) grid->SetRow(fixed);
}

void TOrvado_Form::RestoreOrder(const TSavedOrder& AOrder) {
  TMyStringGrid* grid = MyTeletrans_StringGrid.get();
  if (Teletrans_StringGrid->EditorMode()) Teletrans_StringGrid->SetEditorMode(false);
  const int32_t cols = grid->GetColCount();
  const auto place = [&](const char* AName) {
    return static_cast<size_t>(std::clamp(grid->GetColIndex(AName), 0, cols - 1));
  };
  const size_t piece = place("Piece"), cip = place("CIP"), designation = place("Designation"),
               qte = place("Qté");
  TGridRows rows;
  for (const TOrderLine& l : AOrder.Lines) {
    std::vector<std::string> texts(static_cast<size_t>(cols));
    texts[piece] = l.Piece;
    texts[cip] = l.Cip;
    texts[designation] = l.Designation;
    texts[qte] = l.Qte;
    rows.Texts.push_back(std::move(texts));
  }
  // The grid always ends with an empty row, for the next line typed or loaded.
  rows.Texts.emplace_back(static_cast<size_t>(cols));
  rows.Keys.assign(rows.Texts.size(), 0);

  const std::string when =
      AOrder.When.toString(QString::fromUtf8("dd/MM/yyyy à HH:mm:ss")).toStdString();
  const std::string lines =
      std::to_string(AOrder.Lines.size()) + (AOrder.Lines.size() > 1 ? " lignes" : " ligne");
  TOrderRestore::TAccess access;
  access.Take = [this] { return TakeRows(); };
  access.Put = [this](TGridRows& ARows) { PutRows(ARows); };
  access.SwapLoad = [this](TOrderLoad ALoad) { return Session->SwapLoad(std::move(ALoad)); };
  access.Changed = [this] { OrderChanged(); };
  FGridHistory->push(new TOrderRestore(std::move(access), std::move(rows),
                                       Session->TakenBackLoad(AOrder.Pieces),
                                       "reprise de la commande sauvegardée le " + when));
  M->Mess("Orvado_unit: commande sauvegardee le", when, "reprise de",
          (QDir(QString::fromUtf8(CONST_HISTORIQUE_DIRNAME)).filePath(AOrder.Name)).toStdString(),
          ":", lines,
          AOrder.Detailed ? "" : "; pieces et designations non conservees avec cette commande");
  if (Status) Status->Restored("Commande sauvegardée le " + when + " reprise : " + lines);
}

void TOrvado_Form::Button2Click() {
  // A change must reach the order file before the Gestion forgets its pieces.
  if (!ConfirmUnsavedChanges()) return;
  Session->StartUnmarkCheck();
}

void TOrvado_Form::Button1Click() {
  // One driver at a time: two would each send the order.
  if (FDriver != nullptr && FDriver->Running()) {
    M->Warning("Orvado_unit:Button1Click: Pilote Ravelin déjà en cours (processus " +
               std::to_string(FDriver->Pid()) + ") : rien n'est lancé avant qu'il se termine");
    if (Status) Status->DriverBusy();
    return;
  }
  // The driver reads the order file: it gets what the screen shows, unless the user says not to.
  if (!ConfirmUnsavedChanges()) return;
  if (FDriver == nullptr) {
    FDriver = new TDriverProcess(this);
    connect(FDriver, &TDriverProcess::Ended, this, [this] {
      M->Mess("Orvado_unit: Pilote Ravelin terminé (processus " + std::to_string(FDriver->Pid()) +
              ")");
      if (Status) Status->DriverEnded();
    });
  }
  // Started on its own, not waited for: it goes on running after Orvado ends.
  QString error;
  if (!FDriver->Start(QString::fromUtf8(CONST_PILOTEFILENAME), QDir::currentPath(), error)) {
    M->Error("Orvado_unit:Button1Click: impossible de lancer", CONST_PILOTEFILENAME, ":",
             error.toStdString());
    return;
  }
  M->Mess("Orvado_unit:Button1Click: Pilote Ravelin lancé (processus " +
          std::to_string(FDriver->Pid()) + ")");
  if (Status) Status->DriverStarted();
}
