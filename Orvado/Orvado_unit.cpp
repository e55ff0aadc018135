#include "Orvado_unit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QToolButton>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "Orvado_checks.h"
#include "Orvado_status.h"
#include "lini_manager_unit.h"
#include "lmystringgrid_unit.h"
#include "lstring_manager_unit.h"
#include "lstringgrid.h"
#include "ltrace_unit.h"
#include "ludp_component.h"

TOrvado_Form* Orvado_Form = nullptr;

namespace {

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
  return b;
}

TUnsavedQuestion gUnsavedQuestion;

TUnsavedAnswer AskWithMessageBox(QWidget* AParent) {
  const std::unique_ptr<QMessageBox> box = MakeUnsavedQuestionBox(AParent);
  box->exec();
  return UnsavedAnswerOf(*box);
}

}  // namespace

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

void SetUnsavedQuestion(TUnsavedQuestion AAsk) {
  gUnsavedQuestion = std::move(AAsk);
}

std::unique_ptr<QMessageBox> MakeUnsavedQuestionBox(QWidget* AParent) {
  auto box = std::make_unique<QMessageBox>(AParent);
  box->setIcon(QMessageBox::Question);
  box->setWindowTitle("Orvado");
  box->setText(QString::fromUtf8("Les modifications de la commande ne sont pas sauvegardées."));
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

TOrvado_Form::TOrvado_Form(QWidget* AParent) : QWidget(AParent) {
  Orvado_Form = this;
  setObjectName("Orvado_Form");
  setWindowTitle("Interface de Teletransmission Ravelin");
  move(57, 99);
  resize(730, 603);

  Button1 = MakeButton(this, "Button1", "Pilote Ravelin", 584, 11, 137, 27);
  Button2 = MakeButton(this, "Button2", QString::fromUtf8("Démarquer Pièces à Télétransmettre"),
                       312, 11, 258, 27);
  SauvegarderCommande_Button =
      MakeButton(this, "SauvegarderCommande_Button", "Sauvegarder", 200, 11, 97, 27);
  RecupLignes_Button = MakeButton(this, "RecupLignes_Button", "Charger Lignes", 11, 11, 122, 25);

  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setGeometry(152, 11, 25, 25);
  SpeedButton1->setIcon(DeleteRowIcon(devicePixelRatioF()));
  SpeedButton1->setIconSize(QSize(23, 23));
  SpeedButton1->setAutoRaise(true);
  // An image alone says nothing to a screen reader, nor to someone who does not know the icon.
  SpeedButton1->setAccessibleName("Supprimer la ligne");
  SpeedButton1->setToolTip("Supprimer la ligne");

  Client_UDP = new TUDPComponent(this);
  Client_UDP->setObjectName("Client_UDP");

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
  Teletrans_StringGrid->OnSetEditText = [this](TStringGrid*, int32_t, int32_t, const std::string&) {
    FTypedChanges = true;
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

  // Tab order: Charger Lignes, Pilote Ravelin, grid, the red cross that acts on its current row,
  // Démarquer, Sauvegarder.
  QWidget::setTabOrder(RecupLignes_Button, Button1);
  QWidget::setTabOrder(Button1, Teletrans_StringGrid);
  QWidget::setTabOrder(Teletrans_StringGrid, SpeedButton1);
  QWidget::setTabOrder(SpeedButton1, Button2);
  QWidget::setTabOrder(Button2, SauvegarderCommande_Button);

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

  FormCreate();
}

TOrvado_Form::~TOrvado_Form() {
  // These use controls that the window is about to destroy: their timers and handlers must
  // not outlive them.
  delete Status;
  Status = nullptr;
  delete Checks;
  Checks = nullptr;
  delete GestionComm;
  GestionComm = nullptr;
  delete MyTeletrans_StringGrid;
  MyTeletrans_StringGrid = nullptr;
  if (Orvado_Form == this) Orvado_Form = nullptr;
}

void TOrvado_Form::closeEvent(QCloseEvent* AEvent) {
  if (!Guarded<bool>("Orvado_unit: ", "closeEvent", [this] { return ConfirmDropTypedChanges(); })) {
    AEvent->ignore();
    return;
  }
  AEvent->accept();
  // The main window's close ends the program, whatever other window is still open.
  QCoreApplication::quit();
}

namespace {

// "GestionServerPort" as a decimal integer from 0 to 65535, nothing else: no sign, no
// spaces, no trailing text, at most five digits.
bool ParsePort(const std::string& AText, uint16_t& APort) {
  if (AText.empty() || AText.size() > 5) return false;
  uint16_t value = 0;
  const char* end = AText.data() + AText.size();
  const auto [ptr, ec] = std::from_chars(AText.data(), end, value);
  if (ec != std::errc() || ptr != end) return false;
  APort = value;
  return true;
}

}  // namespace

void TOrvado_Form::FormCreate() {
  // Without the file, one error that says where it was looked for, and no key blamed.
  const bool settingsFound = QFileInfo(QString::fromUtf8(CONST_PARAMETRES_FILENAME)).isFile();
  std::string ip;
  std::string portText;
  bool controleLignes = false;
  bool barreEtat = false;
  if (settingsFound) {
    auto* ini = new TIniManager(CONST_PARAMETRES_FILENAME);
    ip = ini->Get("General", "GestionServerIP");
    portText = ini->Get("General", "GestionServerPort");
    controleLignes = ini->Get("Affichage", "ControleLignes") == "1";
    barreEtat = ini->Get("Affichage", "BarreEtat") == "1";
    delete ini;
  }

  uint16_t port = 0;
  if (!settingsFound) {
    M->Error("Orvado_unit:FormCreate: fichier de parametres absent :", CONST_PARAMETRES_FILENAME,
             "; dossier cherche :", QDir::current().absoluteFilePath("Data").toStdString());
  } else if (!ParsePort(portText, port)) {
    M->Error("Orvado_unit:FormCreate: cle GestionServerPort absente ou invalide dans",
             CONST_PARAMETRES_FILENAME,
             "section [General] (entier de 0 a 65535 attendu) :", "'" + portText + "'");
  } else if (ip.empty()) {
    M->Error("Orvado_unit:FormCreate: cle GestionServerIP absente ou vide dans",
             CONST_PARAMETRES_FILENAME, "section [General]");
  } else {
    GestionComm = new TCommunicator(
        Client_UDP, ip, port, 0,
        [this](const std::string& TheID, const std::string& TheMsg, const TIPPort& TheSrc) {
          return Guarded<std::string>("Orvado_unit: ", "OnReceiveGestion",
                                      [&] { return OnReceiveGestion(TheID, TheMsg, TheSrc); });
        });
    GestionComm->ConnectClientMode();
  }

  MyTeletrans_StringGrid = new TMyStringGrid(Teletrans_StringGrid, nullptr);
  MyTeletrans_StringGrid->SetTitles("Piece;CIP;Designation;Qté");
  MyTeletrans_StringGrid->SetGridRowHeight(24);

  if (controleLignes) Checks = new TOrderChecks(MyTeletrans_StringGrid);
  if (barreEtat) {
    Status = new TOrvadoStatus(
        this, Teletrans_StringGrid,
        GestionComm != nullptr ? ip + ":" + std::to_string(port) : std::string(), OrderLoad);
    if (GestionComm != nullptr) {
      TCommunicator* comm = GestionComm;
      Status->SetLinkProbe([comm] { return comm->IsConnected(); });
      GestionComm->OnPeerDatagram = [this] {
        if (Status != nullptr) Status->DatagramReceived();
      };
    }
  }
}

void TOrvado_Form::SendToGestion(const std::string& AMsg, const std::string& ARequestType) {
  if (GestionComm == nullptr) {
    M->Error("Orvado_unit: pas de connexion au serveur Gestion, verifier",
             CONST_PARAMETRES_FILENAME, "; demande non envoyee :", ARequestType);
    return;
  }
  GestionComm->SendWithLengthManagement(AMsg, ARequestType);
  if (Status != nullptr) Status->RequestSent(ARequestType);
}

bool TOrvado_Form::ConfirmDropTypedChanges() {
  if (!FTypedChanges) return true;
  const TUnsavedAnswer answer = gUnsavedQuestion ? gUnsavedQuestion(this) : AskWithMessageBox(this);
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
  if (!ConfirmDropTypedChanges()) return;
  // A new load: replies to earlier ones can no longer add lines.
  const int32_t number = OrderLoad.Number + 1;
  OrderLoad = TOrderLoad();
  OrderLoad.Number = number;
  FTypedChanges = false;
  MyTeletrans_StringGrid->Clear();
  MyTeletrans_StringGrid->SetTitles("Piece;CIP;Designation;Qté");
  if (Status != nullptr) Status->LoadStarted();
  SendToGestion("", "LISTEPIECESATELETRANSMETTRE");
}

std::string TOrvado_Form::OnReceiveGestion(const std::string& TheID, const std::string& TheMsg,
                                           const TIPPort& /*TheSrcIPPort*/) {
  TOrvado_Form* form = Orvado_Form != nullptr ? Orvado_Form : this;
  if (TheID == "LISTEPIECESATELETRANSMETTRE") form->RequestListedPieces(TheMsg);
  if (TheID == "INFOFACTURE" || TheID == "INFODEVIS") form->AddPieceLines(TheMsg);
  return "";
}

void TOrvado_Form::RequestListedPieces(const std::string& TheMsg) {
  // Replies carry no trace of their request: the first list answered after a click is that
  // load's list; any other (a second click's, a duplicated datagram) would ask twice.
  if (OrderLoad.Number == 0 || OrderLoad.ListReceived) {
    M->Mess("Orvado_unit:OnReceiveGestion: liste des pieces non attendue, ignoree");
    return;
  }
  OrderLoad.ListReceived = true;
  for (const std::string& piece : SM->SplitFields(TheMsg, ';')) {
    if (OrderLoad.IsListed(piece)) continue;
    if (SM->CheckType(piece, tsFactureNumber)) {
      OrderLoad.Listed.push_back(piece);
      SendToGestion(piece, "INFOFACTURE");
    } else if (SM->CheckType(piece, tsDevisNumber)) {
      OrderLoad.Listed.push_back(piece);
      SendToGestion(piece, "INFODEVIS");
    }
  }
  if (Status != nullptr) Status->PiecesListed();
}

int32_t TOrvado_Form::EmptyRowAtEnd() {
  TMyStringGrid* grid = MyTeletrans_StringGrid;
  const int32_t last = grid->GetRowCount() - 1;
  // A sort may have moved the empty row away, a deletion removed it, or no data row is left.
  bool empty = last >= grid->GetFixedRows() &&
               !(Teletrans_StringGrid->EditorMode() && Teletrans_StringGrid->Row() == last);
  for (int32_t c = grid->GetFixedCols(); empty && c < grid->GetColCount(); ++c) {
    empty = Teletrans_StringGrid->Cells(c, last).empty();
  }
  if (!empty) grid->SetRowCount(grid->GetRowCount() + 1);
  return grid->GetRowCount() - 1;
}

void TOrvado_Form::AddPieceLines(const std::string& TheMsg) {
  // One split of the reply, instead of a GetField walk from its start for every field.
  const std::vector<std::string> fields = SM->SplitFields(TheMsg, ';');
  const auto count = static_cast<int32_t>(fields.size());
  const std::string pieceCode = count > 0 ? fields[0] : "";
  if (!pieceCode.empty() && !OrderLoad.IsListed(pieceCode)) {
    // Saved to the trace file at once: a Gestion that answers with a code other than the one
    // asked for (case, spaces) would otherwise lose lines without a word on disk.
    std::string awaited;
    for (const std::string& p : OrderLoad.Awaited()) awaited += (awaited.empty() ? "" : ", ") + p;
    M->Warning(
        "Orvado_unit:OnReceiveGestion: piece non demandee par le chargement en cours, ignoree :",
        "'" + pieceCode + "' ; pieces attendues :", awaited.empty() ? "aucune" : awaited);
    return;
  }
  if (OrderLoad.Added.count(pieceCode) != 0) {
    M->Mess("Orvado_unit:OnReceiveGestion: lignes de la piece deja ajoutees, ignorees :",
            pieceCode);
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
    OrderLoad.Rejected.insert(pieceCode);
    if (Status != nullptr) Status->PieceReceived(pieceCode);
    M->Error("Orvado_unit:OnReceiveGestion: nombre de champs incorrect ", n);
    return;
  }
  // Marked before the rows are written: an error dialog's event loop may deliver the same
  // piece again meanwhile.
  OrderLoad.Added.insert(pieceCode);
  const int32_t load = OrderLoad.Number;
  TMyStringGrid* grid = MyTeletrans_StringGrid;
  {
    // With the checks on, the colours are worked out once per reply, not once per row. Nothing
    // in here opens a dialog, so no other reply is handled before the batch ends.
    const TOrderChecksRows rows(Checks);
    for (int32_t k = 0; k < n / 5 && OrderLoad.Number == load; ++k) {
      const size_t first = 5 + static_cast<size_t>(k) * 5;
      const int32_t r = EmptyRowAtEnd();
      grid->SetCellFromColName("Piece", r, pieceCode);
      grid->SetCellFromColName("CIP", r, fields[first]);
      grid->SetCellFromColName("Designation", r, fields[first + 1]);
      grid->SetCellFromColName("Qté", r, fields[first + 2]);
      grid->SetRowCount(grid->GetRowCount() + 1);
      ++OrderLoad.LineCount;
    }
  }
  grid->AutoSize();
  if (Status != nullptr && OrderLoad.Number == load) Status->PieceReceived(pieceCode);
}

void TOrvado_Form::SauvegarderCommande_ButtonClick() {
  SaveOrder();
}

bool TOrvado_Form::SaveOrder() {
  // What an open editor shows is what gets saved.
  if (Teletrans_StringGrid->EditorMode()) Teletrans_StringGrid->SetEditorMode(false);
  QByteArray order;
  int32_t lines = 0;
  TMyStringGrid* grid = MyTeletrans_StringGrid;
  for (int32_t i = grid->GetFixedRows(); i < grid->GetRowCount(); ++i) {
    const std::string cip = grid->GetCellFromColName("CIP", i);
    if (cip.empty()) continue;
    ++lines;
    const std::string qte = grid->GetCellFromColName("Qté", i);
    order.append(cip.data(), static_cast<qsizetype>(cip.size()));
    order.append(' ');
    order.append(qte.data(), static_cast<qsizetype>(qte.size()));
    order.append("\r\n");
  }
  // The driver program must never read half an order: write a temporary file beside the
  // order file, then rename it over the old one. A failure leaves the old order intact.
  QSaveFile file(QString::fromUtf8(CONST_ECHANGEFILENAME));
  if (!file.open(QIODevice::WriteOnly)) {
    if (Status != nullptr) Status->SaveFailed();
    M->Error("Orvado_unit:SauvegarderCommande: impossible d'ecrire", CONST_ECHANGEFILENAME, ":",
             file.errorString().toStdString());
    return false;
  }
  if (file.write(order) != order.size() || !file.commit()) {
    if (Status != nullptr) Status->SaveFailed();
    M->Error("Orvado_unit:SauvegarderCommande: impossible d'ecrire", CONST_ECHANGEFILENAME, ":",
             file.errorString().toStdString());
    return false;
  }
  FTypedChanges = false;
  const TOrderFlags flags = Checks != nullptr ? Checks->CountFlags() : TOrderFlags();
  if (Checks != nullptr) TOrderChecks::ReportSave(flags);
  if (Status != nullptr) Status->Saved(lines, Checks != nullptr ? flags.Lines : -1);
  return true;
}

void TOrvado_Form::SpeedButton1Click() {
  MyTeletrans_StringGrid->DeleteLine(MyTeletrans_StringGrid->GetRow());
}

void TOrvado_Form::Button2Click() {
  SendToGestion("", "VIDERLISTEPIECESATELETRANSMETTRE");
}

void TOrvado_Form::Button1Click() {
  // Started on its own, not waited for: it goes on running after Orvado ends.
  QProcess driver;
  driver.setProgram(QString::fromUtf8(CONST_PILOTEFILENAME));
  driver.setWorkingDirectory(QDir::currentPath());
  if (!driver.startDetached()) {
    M->Error("Orvado_unit:Button1Click: impossible de lancer", CONST_PILOTEFILENAME, ":",
             driver.errorString().toStdString());
  }
}
