// The saved order holds every loaded line exactly once, as the user left it: the main window
// against a Gestion side on loopback whose replies the test sends when, how often and in which
// order it wants.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUdpSocket>
#include <QUndoStack>
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "Orvado_checks.h"
#include "Orvado_journal.h"
#include "Orvado_status.h"
#include "Orvado_unit.h"
#include "grid_client.h"
#include "lcommunicator_unit.h"
#include "lfilewrite_unit.h"
#include "lmystringgrid_unit.h"
#include "lstring_manager_unit.h"
#include "lstringgrid.h"
#include "lwire_unit.h"
#include "manual_gestion.h"
#include "qt_wait.h"
#include "small_disk.h"
#include "trace_capture.h"
#include "window_rows.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

class OrderIntegrity : public ::testing::Test {
 public:  // the case tables' steps act on the fixture
  void SetUp() override {
    fs::create_directories("Data/Commande");
    SetUnsavedQuestion([this](QWidget*) {
      ++Asked;
      return Answer;
    });
    SetUnmarkQuestion([this](QWidget*, const Lines& APieces) {
      UnmarkAsked.push_back(APieces);
      return UnmarkAnswer;
    });
  }
  void TearDown() override {
    Form.reset();
    SetUnsavedQuestion(nullptr);
    SetUnmarkQuestion(nullptr);
  }

  // The window, with its send pump driven by the test (one datagram per call, as each tick).
  void Start(uint16_t APort, const std::string& AMore = "") {
    WriteGestionSettings(APort, AMore);
    Form = std::make_unique<TOrvado_Form>();
    Form->show();
    Form->Session->Comm()->FSendTimer->stop();
    FHandledSeen = 0;
    FHandled = 0;
  }
  TMyStringGrid& Grid() { return *Form->MyTeletrans_StringGrid; }
  TStringGrid* Control() { return Form->Teletrans_StringGrid; }
  void Click(QAbstractButton* AButton) { QTest::mouseClick(AButton, Qt::LeftButton); }

  // Datagrams the window has handled, from the communicator's line for each.
  int Handled() {
    const Lines& all = Trace.FLines;
    for (; FHandledSeen < all.size(); ++FHandledSeen) {
      if (all[FHandledSeen].rfind("TCommunicator.OnRe::Debut procedure.", 0) == 0) ++FHandled;
    }
    return FHandled;
  }
  void Deliver(TManualGestion& AGestion, const std::string& ADatagram) {
    ASSERT_TRUE(AGestion.Deliver(ADatagram, [this] { return Handled(); }))
        << ADatagram.substr(0, 60);
  }
  // Sends everything the window has queued and returns what the Gestion side received.
  std::vector<TRequest> Pump(TManualGestion& AGestion) {
    return AGestion.Pump(*Form->Session->Comm());
  }
  // Answers every request, delivering each reply once, until nothing is left to ask.
  void AnswerAll(TManualGestion& AGestion, const std::string& AList,
                 const std::map<std::string, std::string>& ARecords) {
    for (std::vector<TRequest> reqs = Pump(AGestion); !reqs.empty(); reqs = Pump(AGestion)) {
      for (const TRequest& r : reqs) {
        std::string payload = AList;
        if (r.Type != "LISTEPIECESATELETRANSMETTRE") payload = ARecords.at(r.Payload);
        for (const std::string& d : TManualGestion::Reply(r.Type, payload)) Deliver(AGestion, d);
      }
    }
  }
  // The datagrams of one reply, each delivered once.
  void Answer1(TManualGestion& AGestion, const std::string& AType, const std::string& APayload) {
    for (const std::string& d : TManualGestion::Reply(AType, APayload)) Deliver(AGestion, d);
  }
  // "Charger Lignes" listing FA10001 and DE2001, and AInvoice's reply in: the quote awaited.
  void LoadInvoiceOfTwo(TManualGestion& AGestion, const std::string& AInvoice) {
    Click(Form->RecupLignes_Button);
    ASSERT_EQ(Pump(AGestion).size(), 1u);
    Answer1(AGestion, "LISTEPIECESATELETRANSMETTRE", "FA10001;DE2001");
    ASSERT_EQ(Pump(AGestion).size(), 2u);
    Answer1(AGestion, "INFOFACTURE", AInvoice);
  }
  // Request types of what the Gestion side received.
  static Lines Types(const std::vector<TRequest>& ARequests) {
    Lines types;
    for (const TRequest& r : ARequests) types.push_back(r.Type);
    return types;
  }
  Lines Rows() { return DataRows(Grid()); }
  // The title of a data column, clicked as the user does.
  void ClickTitle(int32_t ACol) { ClickCell(Control(), ACol, 0); }
  void DeleteRow(int32_t ARow) {
    Grid().SetRow(ARow);
    Click(Form->SpeedButton1);
  }
  void Select(int32_t ACol, int32_t ARow) {
    Grid().SetRow(ARow);
    Control()->SetCol(ACol);
  }
  void Key(QWidget* AWidget, Qt::Key AKey, const QString& AText,
           Qt::KeyboardModifiers AMods = Qt::NoModifier) {
    QTest::sendKeyEvent(QTest::Click, AWidget, AKey, AText, AMods);
  }
  QLineEdit* Editor() { return Control()->InplaceEditor(); }
  // Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z as the user types them, to the widget with the focus.
  void Undo() { Key(Focused(), Qt::Key_Z, "", Qt::ControlModifier); }
  void Redo(bool AShiftZ = false) {
    Key(Focused(), AShiftZ ? Qt::Key_Z : Qt::Key_Y, "",
        AShiftZ ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
  }
  QWidget* Focused() {
    QWidget* w = QApplication::focusWidget();
    return w != nullptr ? w : Control();
  }
  // The window active with the focus in the grid, as after a click into it.
  void FocusGrid() {
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Control()->setFocus();
    ASSERT_TRUE(Spin([&] { return Control()->hasFocus(); }));
  }
  std::string Order() { return ReadFileBytes("Data/Commande/Commandes.txt"); }
  int Count(const std::string& ALine) {
    return static_cast<int>(std::count(Trace.FLines.begin(), Trace.FLines.end(), ALine));
  }
  // Closes the main window as the user does; true when it closed (the event loop ended).
  bool CloseWindow() {
    bool closed = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    QTimer::singleShot(0, Form.get(), [&] {
      closed = Form->close();
      if (!closed) QCoreApplication::exit(2);
    });
    guard.start(5000);
    const int rc = QCoreApplication::exec();
    return closed && rc == 0;
  }

  TTempWorkDir Dir;
  TTraceCapture Trace;
  std::unique_ptr<TOrvado_Form> Form;
  int Asked = 0;
  TUnsavedAnswer Answer = uaCancel;
  std::vector<Lines> UnmarkAsked;  // pieces named by each unmark question
  bool UnmarkAnswer = false;       // "Démarquer"

 private:
  size_t FHandledSeen = 0;
  int FHandled = 0;
};

// 1. A title click or a row deletion during a load: the next piece's lines go below, and
// nothing that holds data is overwritten.
TEST_F(OrderIntegrity, SortOrDeletionDuringALoadOverwritesNothing) {
  struct C {
    const char* Name;
    std::function<void(OrderIntegrity&)> Act;
    Lines RowsBefore;  // once the second piece has arrived
  };
  const std::vector<C> cases = {
      {"title click",
       [](OrderIntegrity& T) { T.ClickTitle(2); },
       {"|||", "FA10001|" + CipA1 + "|a|1", "FA10001|" + CipA2 + "|b|2", "DE2001|" + CipB1 + "|c|3",
        "|||"}},
      {"trailing row deleted",
       [](OrderIntegrity& T) { T.DeleteRow(T.Grid().GetRowCount() - 1); },
       {"FA10001|" + CipA1 + "|a|1", "FA10001|" + CipA2 + "|b|2", "DE2001|" + CipB1 + "|c|3",
        "|||"}},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.Name);
    TManualGestion gestion;
    Start(gestion.Port());
    ASSERT_NO_FATAL_FAILURE(LoadInvoiceOfTwo(gestion, InvoiceFA10001));
    c.Act(*this);
    Answer1(gestion, "INFODEVIS", QuoteDE2001);
    EXPECT_EQ(Rows(), c.RowsBefore);
    Click(Form->SauvegarderCommande_Button);
    EXPECT_EQ(Order(), CipA1 + " 1\r\n" + CipA2 + " 2\r\n" + CipB1 + " 3\r\n");
    EXPECT_EQ(Form->Session->Load().LineCount, 3);
    EXPECT_TRUE(Trace.FDialogs.empty());
  }
}

// A title click during a load on a column holding impossible dates: the type-aware order reports
// them as errors, and a reply is handled while the first one's dialog is open, its rows painted
// then. With the checks off and on: the window lives, the wrapper's tables match the grid then
// and after, nothing reports a bad row, the new rows get their colours, and the order holds every
// loaded line once.
TEST_F(OrderIntegrity, ReplyHandledWhileASortsDateDialogIsOpen) {
  const std::string badKey = "3400930833250", goodKey = "3400930833259";
  const std::string fa1 =
      Record("FA10001", {Line(CipA1, "a", "00/05/2020"), Line(CipA2, "b", "2")});
  const std::string fa2 = Record("FA10002", {Line(CipB1, "c", "00/06/2020")});
  const std::string fa3 = Record("FA10003", {Line(badKey, "d", "4"), Line(goodKey, "e", "5")});
  const Lines ordered = {CipA1 + " 00/05/2020", CipA2 + " 2", CipB1 + " 00/06/2020", badKey + " 4",
                         goodKey + " 5"};
  struct TRestore {
    ~TRestore() { SetErrorDialog(nullptr); }
  } restore;
  for (const bool checks : {false, true}) {
    SCOPED_TRACE(checks ? "checks on" : "checks off");
    TManualGestion gestion;
    Start(gestion.Port(), checks ? "[Affichage]\r\nControleLignes=1\r\n" : "");
    ASSERT_EQ(Form->Checks != nullptr, checks);
    auto inStep = [&] {
      for (int32_t c = 0; c < Grid().GetColCount(); ++c)
        if (Grid().TableRowCount(c) != Grid().GetRowCount()) return false;
      return Grid().TableColCount() == Grid().GetColCount();
    };
    Click(Form->RecupLignes_Button);
    ASSERT_EQ(Pump(gestion).size(), 1u);
    Answer1(gestion, "LISTEPIECESATELETRANSMETTRE", "FA10001;FA10002;FA10003");
    ASSERT_EQ(Pump(gestion).size(), 3u);
    Answer1(gestion, "INFOFACTURE", fa1);
    Answer1(gestion, "INFOFACTURE", fa2);

    Lines dialogs;
    bool replyInside = false, inStepInside = false;
    SetErrorDialog([&](const std::string& AText) {
      dialogs.push_back(AText);
      if (dialogs.size() > 1) return;
      Answer1(gestion, "INFOFACTURE", fa3);
      replyInside = Form->Session->Load().LineCount == 5;
      RenderClient(Control());
      inStepInside = inStep();
    });
    ClickTitle(Grid().GetColIndex("Qté"));
    SetErrorDialog(nullptr);

    ASSERT_TRUE(replyInside);
    EXPECT_TRUE(inStepInside);
    EXPECT_TRUE(inStep());
    ASSERT_FALSE(dialogs.empty());
    for (const std::string& d : dialogs) {
      EXPECT_EQ(d.rfind("erreur encodage date :  00/0", 0), 0u) << d;
      EXPECT_EQ(std::count(dialogs.begin(), dialogs.end(), d), 1) << d;
    }
    RenderClient(Control());
    for (const std::string& l : Trace.FLines) EXPECT_EQ(l.find("bad Row"), std::string::npos) << l;
    if (checks) {
      const int32_t cip = Grid().GetColIndex("CIP");
      for (int32_t r = 1; r < Grid().GetRowCount(); ++r) {
        const std::string code = Grid().GetCell(cip, r);
        if (code == badKey || code == goodKey) {
          EXPECT_EQ(Grid().GetCellBackColor(cip, r),
                    code == badKey ? CONST_COULEUR_INVALIDE : clWindow);
        }
      }
    }
    Click(Form->SauvegarderCommande_Button);
    Lines saved;
    std::istringstream order(Order());
    for (std::string l; std::getline(order, l);) saved.push_back(l.substr(0, l.size() - 1));
    std::sort(saved.begin(), saved.end());
    Lines expected = ordered;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(saved, expected);
    Form.reset();
  }
}

// 2. With every data row deleted, a load adds rows below the titles.
TEST_F(OrderIntegrity, LoadAfterEveryRowWasDeletedKeepsTheTitles) {
  TManualGestion gestion;
  Start(gestion.Port());
  const std::map<std::string, std::string> records = {{"FA10001", InvoiceFA10001}};
  Click(Form->RecupLignes_Button);
  AnswerAll(gestion, "FA10001", records);
  while (Grid().GetRowCount() > Grid().GetFixedRows()) DeleteRow(Grid().GetRowCount() - 1);
  // The deletions are changes to the order: the load asks first.
  Answer = uaDontSave;
  Click(Form->RecupLignes_Button);
  EXPECT_EQ(Asked, 1);
  AnswerAll(gestion, "FA10001", records);
  EXPECT_EQ(Grid().GetRows(0), (Lines{"", "Piece", "CIP", "Designation", "Qté"}));
  EXPECT_EQ(Rows(), (Lines{"FA10001|" + CipA1 + "|a|1", "FA10001|" + CipA2 + "|b|2", "|||"}));
  Click(Form->SauvegarderCommande_Button);
  EXPECT_EQ(Order(), CipA1 + " 1\r\n" + CipA2 + " 2\r\n");
}

// 3. Each piece's lines once per load: two clicks, clicks queued while the server was away,
// a duplicated reply, a list with a piece twice, a part arriving again.
TEST_F(OrderIntegrity, EachPieceIsAddedOncePerLoad) {
  const std::string big = Record("FA10009", {Line(CipA1, std::string(12000, 'x'), "1"),
                                             Line(CipA2, std::string(12000, 'y'), "2")});
  const std::map<std::string, std::string> records = {
      {"FA10001", InvoiceFA10001}, {"DE2001", QuoteDE2001}, {"FA10009", big}};
  const std::string twoPieces = CipA1 + " 1\r\n" + CipA2 + " 2\r\n" + CipB1 + " 3\r\n";
  struct C {
    const char* Name;
    std::function<void(OrderIntegrity&, TManualGestion&)> Run;
    std::string Order;
    std::string Ignored;  // trace line the duplicate writes ("" : none checked)
  };
  const std::vector<C> cases = {
      {"two clicks",
       [&](OrderIntegrity& T, TManualGestion& G) {
         T.Click(T.Form->RecupLignes_Button);
         T.Click(T.Form->RecupLignes_Button);
         T.AnswerAll(G, "FA10001;DE2001", records);
       },
       twoPieces, "Orvado_unit:OnReceiveGestion: liste des pieces non attendue, ignoree"},
      {"duplicated reply",
       [&](OrderIntegrity& T, TManualGestion& G) {
         T.Click(T.Form->RecupLignes_Button);
         T.Pump(G);
         for (const auto& d : TManualGestion::Reply("LISTEPIECESATELETRANSMETTRE", "DE2001"))
           T.Deliver(G, d);
         T.Pump(G);
         const Lines reply = TManualGestion::Reply("INFODEVIS", records.at("DE2001"));
         T.Deliver(G, reply[0]);
         T.Deliver(G, reply[0]);
       },
       CipB1 + " 3\r\n",
       "Orvado_unit:OnReceiveGestion: lignes de la piece deja ajoutees, ignorees : DE2001"},
      {"piece listed twice",
       [&](OrderIntegrity& T, TManualGestion& G) {
         T.Click(T.Form->RecupLignes_Button);
         T.Pump(G);
         for (const auto& d :
              TManualGestion::Reply("LISTEPIECESATELETRANSMETTRE", "DE2001;FA10001;DE2001"))
           T.Deliver(G, d);
         const std::vector<TRequest> asked = T.Pump(G);
         ASSERT_EQ(asked.size(), 2u);
         EXPECT_EQ(asked[0].Payload, "DE2001");
         EXPECT_EQ(asked[1].Payload, "FA10001");
         for (const TRequest& r : asked)
           for (const auto& d : TManualGestion::Reply(r.Type, records.at(r.Payload)))
             T.Deliver(G, d);
       },
       CipB1 + " 3\r\n" + CipA1 + " 1\r\n" + CipA2 + " 2\r\n", ""},
      {"part again after its message was rebuilt",
       [&](OrderIntegrity& T, TManualGestion& G) {
         T.Click(T.Form->RecupLignes_Button);
         T.Pump(G);
         for (const auto& d : TManualGestion::Reply("LISTEPIECESATELETRANSMETTRE", "FA10009"))
           T.Deliver(G, d);
         T.Pump(G);
         const Lines parts = TManualGestion::Reply("INFOFACTURE", big);
         ASSERT_EQ(parts.size(), 2u);
         T.Deliver(G, parts[0]);
         T.Deliver(G, parts[1]);
         T.Deliver(G, parts[1]);
       },
       // Whether the reassembly hands the message over again is its own business: the
       // lines are there once either way.
       CipA1 + " 1\r\n" + CipA2 + " 2\r\n", ""},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.Name);
    TManualGestion gestion;
    Start(gestion.Port());
    c.Run(*this, gestion);
    Click(Form->SauvegarderCommande_Button);
    EXPECT_EQ(Order(), c.Order);
    if (!c.Ignored.empty()) {
      EXPECT_EQ(Count(c.Ignored), 1);
    }
    EXPECT_TRUE(Trace.FDialogs.empty());
    Trace.Clear();
  }
}

TEST_F(OrderIntegrity, ClicksQueuedWhileTheServerWasAwayAddEachPieceOnce) {
  QUdpSocket probe;
  probe.bind(QHostAddress::LocalHost, 0);
  const uint16_t port = probe.localPort();
  probe.close();
  Start(port);
  // Nobody listens: the first request is lost and the port-unreachable answer closes the
  // socket; the next two clicks queue their requests.
  Click(Form->RecupLignes_Button);
  Form->Session->Comm()->SendTimer();
  ASSERT_TRUE(WaitUntil([&] { return !Form->Session->Comm()->IsConnected(); }, 3000));
  Click(Form->RecupLignes_Button);
  Click(Form->RecupLignes_Button);
  TManualGestion gestion(port);
  ASSERT_EQ(gestion.Port(), port);
  ASSERT_TRUE(WaitUntil([&] { return Form->Session->Comm()->IsConnected(); }, 4000));
  const std::vector<TRequest> lists = Pump(gestion);
  ASSERT_EQ(lists.size(), 2u);
  for (int i = 0; i < 2; ++i)
    for (const auto& d : TManualGestion::Reply("LISTEPIECESATELETRANSMETTRE", "FA10001;DE2001"))
      Deliver(gestion, d);
  AnswerAll(gestion, "FA10001;DE2001", {{"FA10001", InvoiceFA10001}, {"DE2001", QuoteDE2001}});
  Click(Form->SauvegarderCommande_Button);
  EXPECT_EQ(Order(), CipA1 + " 1\r\n" + CipA2 + " 2\r\n" + CipB1 + " 3\r\n");
}

TEST_F(OrderIntegrity, RepliesOfAnEarlierLoadAddNothing) {
  TManualGestion gestion;
  Start(gestion.Port());
  Click(Form->RecupLignes_Button);
  Pump(gestion);
  for (const auto& d : TManualGestion::Reply("LISTEPIECESATELETRANSMETTRE", "FA10001;DE2001"))
    Deliver(gestion, d);
  Pump(gestion);
  // The Gestion side unmarked FA10001 meanwhile: the second load lists DE2001 only, and the
  // first load's reply for FA10001 comes late.
  Click(Form->RecupLignes_Button);
  Pump(gestion);
  for (const auto& d : TManualGestion::Reply("LISTEPIECESATELETRANSMETTRE", "DE2001"))
    Deliver(gestion, d);
  for (const auto& d : TManualGestion::Reply("INFOFACTURE", InvoiceFA10001)) Deliver(gestion, d);
  // A warning, saved at once, naming the code received and the codes still awaited: a Gestion
  // that answers with another spelling of the code asked for loses lines visibly.
  const std::string late =
      "Orvado_unit:OnReceiveGestion: piece non demandee par le chargement en cours, ignoree : "
      "'FA10001' ; pieces attendues : DE2001";
  EXPECT_EQ(Count(late), 1);
  EXPECT_NE(ReadFileBytes("trace.txt").find("---Warning---\r\n" + late + "\r\n"),
            std::string::npos);
  for (const auto& d :
       TManualGestion::Reply("INFODEVIS", Record("de2001 ", {Line(CipB1, "c", "3")})))
    Deliver(gestion, d);
  EXPECT_EQ(Count("Orvado_unit:OnReceiveGestion: piece non demandee par le chargement en cours, "
                  "ignoree : 'de2001 ' ; pieces attendues : DE2001"),
            1);
  AnswerAll(gestion, "DE2001", {{"DE2001", QuoteDE2001}});
  // A copy of a piece already added stays a plain line.
  Trace.Take();
  for (const auto& d : TManualGestion::Reply("INFODEVIS", QuoteDE2001)) Deliver(gestion, d);
  EXPECT_EQ(Trace.Take().back(),
            "Orvado_unit:OnReceiveGestion: lignes de la piece deja ajoutees, ignorees : DE2001");
  for (const auto& d : TManualGestion::Reply("INFOFACTURE", InvoiceFA10001)) Deliver(gestion, d);
  EXPECT_EQ(Count("Orvado_unit:OnReceiveGestion: piece non demandee par le chargement en cours, "
                  "ignoree : 'FA10001' ; pieces attendues : aucune"),
            1);
  EXPECT_EQ(Form->Session->Load().Number, 2);
  EXPECT_EQ(Form->Session->Load().Listed, Lines{"DE2001"});
  EXPECT_EQ(Form->Session->Load().Added, std::set<std::string>{"DE2001"});
  Click(Form->SauvegarderCommande_Button);
  EXPECT_EQ(Order(), CipB1 + " 3\r\n");
}

// 4. Delete and Backspace leave a closed cell alone; in the editor they edit; a paste brings no
// control character; the open editor's text is what is saved.
TEST_F(OrderIntegrity, KeysAndPastesNeverPutControlBytesIntoCells) {
  TManualGestion gestion;
  Start(gestion.Port());
  Click(Form->RecupLignes_Button);
  AnswerAll(gestion, "FA10001", {{"FA10001", Record("FA10001", {Line(CipA1, "a", "12")})}});
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  Control()->setFocus();
  const int32_t cip = Grid().GetColIndex("CIP");
  const int32_t qte = Grid().GetColIndex("Qté");
  Select(cip, 1);
  // On X11 the Delete key's text is DEL (0x7F), Backspace's is BS.
  Key(Control(), Qt::Key_Delete, QString(QChar(0x7F)));
  Key(Control(), Qt::Key_Backspace, QString(QChar(0x08)));
  EXPECT_EQ(Grid().GetCell(cip, 1), CipA1);
  EXPECT_FALSE(Control()->EditorMode());

  // Inside the editor they edit: F2 puts the caret at the end.
  Select(qte, 1);
  Key(Control(), Qt::Key_F2, "");
  ASSERT_TRUE(Control()->EditorMode());
  Key(Editor(), Qt::Key_Backspace, QString(QChar(0x08)));
  EXPECT_EQ(Grid().GetCell(qte, 1), "1");
  Key(Editor(), Qt::Key_Home, "");
  Key(Editor(), Qt::Key_Delete, QString(QChar(0x7F)));
  EXPECT_EQ(Grid().GetCell(qte, 1), "");
  QApplication::clipboard()->setText(
      QString::fromUtf8("\x01"
                        "3\x1b"
                        "4\x7f"));
  Key(Editor(), Qt::Key_V, "v", Qt::ControlModifier);
  EXPECT_EQ(Grid().GetCell(qte, 1), "34");
  EXPECT_EQ(Editor()->text(), "34");
  // A key whose text mixes a control character with a printable one types the printable one.
  Key(Editor(), Qt::Key_unknown,
      QString::fromUtf8("\x01"
                        "5"));
  EXPECT_EQ(Grid().GetCell(qte, 1), "345");

  // Saved with the editor still open on the typed text.
  ASSERT_TRUE(Control()->EditorMode());
  Click(Form->SauvegarderCommande_Button);
  EXPECT_EQ(Order(), CipA1 + " 345\r\n");
  EXPECT_TRUE(Trace.FDialogs.empty());
}

// From the keyboard: Ctrl+Delete on a cell deletes its row as the red cross does. With the editor
// open, Ctrl+Delete edits. The red cross never takes the keyboard: Tab passes it by, and a click
// on it leaves the keyboard in the grid.
TEST_F(OrderIntegrity, KeyboardDeletesTheCurrentRowLikeTheRedCross) {
  TManualGestion gestion;
  Start(gestion.Port());
  Click(Form->RecupLignes_Button);
  AnswerAll(gestion, "FA10001;DE2001", {{"FA10001", InvoiceFA10001}, {"DE2001", QuoteDE2001}});
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  Control()->setFocus();
  const int32_t cip = Grid().GetColIndex("CIP");
  ASSERT_EQ(Rows().size(), 4u);
  const std::string second = Grid().GetCell(cip, 2);

  Select(cip, 2);
  Key(Control(), Qt::Key_Delete, QString(QChar(0x7F)), Qt::ControlModifier);
  ASSERT_EQ(Rows().size(), 3u);
  for (int32_t r = 1; r < Grid().GetRowCount(); ++r) EXPECT_NE(Grid().GetCell(cip, r), second);
  EXPECT_EQ(Grid().GetRows(2)[0], "2") << "rows numbered again";

  // Inside the editor the key is the editor's: the row stays.
  Select(cip, 1);
  Key(Control(), Qt::Key_F2, "");
  ASSERT_TRUE(Control()->EditorMode());
  Key(Editor(), Qt::Key_Home, "");
  Key(Editor(), Qt::Key_Delete, QString(QChar(0x7F)), Qt::ControlModifier);
  EXPECT_EQ(Rows().size(), 3u);
  EXPECT_EQ(Grid().GetCell(cip, 1), "");
  Key(Editor(), Qt::Key_Escape, QString(QChar(0x1B)));
  EXPECT_EQ(Grid().GetCell(cip, 1), CipA1);

  Select(cip, 1);
  Click(Form->SpeedButton1);
  ASSERT_EQ(Rows().size(), 2u);
  EXPECT_EQ(QApplication::focusWidget(), Control());
  Key(Control(), Qt::Key_Tab, "\t");
  EXPECT_EQ(QApplication::focusWidget(), Form->RecupLignes_Button) << "past the red cross";
  Click(Form->SauvegarderCommande_Button);
  EXPECT_EQ(Order(), CipB1 + " 3\r\n");
  EXPECT_FALSE(Form->HasUnsavedChanges());
  EXPECT_TRUE(Trace.FDialogs.empty());
}

// A key typed on a closed cell replaces its text; Escape then gives the cell the text it had,
// and the order is as saved as it was, while Return and moving away keep what was typed.
TEST_F(OrderIntegrity, EscapeAfterATypedKeyGivesTheCellItsTextBack) {
  struct C {
    const char* Column;
    const char* Name;
    Qt::Key End;
    std::string Before;
    std::string After;
    bool Unsaved;
  };
  const std::vector<C> cases = {
      {"CIP", "Escape", Qt::Key_Escape, CipA1, CipA1, false},
      {"CIP", "Return", Qt::Key_Return, CipA1, "75", true},
      {"CIP", "Down", Qt::Key_Down, CipA1, "75", true},
      {"Qté", "Escape", Qt::Key_Escape, "1", "1", false},
      {"Qté", "Return", Qt::Key_Return, "1", "75", true},
      {"Qté", "Down", Qt::Key_Down, "1", "75", true},
  };
  TManualGestion gestion;
  Start(gestion.Port());
  Click(Form->RecupLignes_Button);
  AnswerAll(gestion, "FA10001", {{"FA10001", InvoiceFA10001}});
  Control()->setFocus();
  for (const C& c : cases) {
    SCOPED_TRACE(std::string(c.Column) + " " + c.Name);
    const int32_t col = Grid().GetColIndex(c.Column);
    Grid().SetCellFromColName(c.Column, 1, c.Before);
    Click(Form->SauvegarderCommande_Button);
    ASSERT_FALSE(Form->HasUnsavedChanges());
    Select(col, 1);
    Key(Control(), Qt::Key_7, "7");
    ASSERT_TRUE(Control()->EditorMode());
    EXPECT_EQ(Grid().GetCell(col, 1), "7");
    EXPECT_TRUE(Form->HasUnsavedChanges());
    Key(Editor(), Qt::Key_5, "5");
    Key(Editor(), c.End, c.End == Qt::Key_Escape ? QString(QChar(0x1B)) : QString());
    EXPECT_FALSE(Control()->EditorMode());
    EXPECT_EQ(Grid().GetCell(col, 1), c.After);
    EXPECT_EQ(Form->HasUnsavedChanges(), c.Unsaved);
  }
  // A change made before the typing stays one after Escape.
  Grid().SetCellFromColName("Qté", 1, "1");
  Click(Form->SauvegarderCommande_Button);
  Select(Grid().GetColIndex("Qté"), 1);
  Key(Control(), Qt::Key_2, "2");
  Key(Editor(), Qt::Key_Return, QString());
  Select(Grid().GetColIndex("CIP"), 1);
  Key(Control(), Qt::Key_7, "7");
  Key(Editor(), Qt::Key_Escape, QString(QChar(0x1B)));
  EXPECT_TRUE(Form->HasUnsavedChanges());
  EXPECT_TRUE(Trace.FDialogs.empty());
}

// A deleted row comes back with Ctrl+Z where it was, once, with its texts and (checks on) its
// colour and hint; Ctrl+Y and Ctrl+Shift+Z delete it again. Rows are followed as rows: a sort
// and a load's new lines between the deletion and its undo change neither.
TEST_F(OrderIntegrity, UndoBringsADeletedRowBackOnce) {
  const std::string badCip = "3400930833250";  // wrong check digit: flagged
  const std::string invoice =
      Record("FA10001", {Line(CipA1, "a", "1"), Line(badCip, "b", "2"), Line(CipA2, "e", "4")});
  struct C {
    const char* Name;
    int32_t Deleted;  // the data row deleted, once the invoice is in
    std::function<void(OrderIntegrity&)> Between;
  };
  const std::vector<C> cases = {
      {"middle row, nothing between", 2, [](OrderIntegrity&) {}},
      {"first row, nothing between", 1, [](OrderIntegrity&) {}},
      {"middle row, sorted by CIP twice", 2,
       [](OrderIntegrity& T) {
         T.ClickTitle(2);
         T.ClickTitle(2);
       }},
      {"last line, sorted by quantity", 3, [](OrderIntegrity& T) { T.ClickTitle(4); }},
  };
  for (const C& c : cases) {
    for (const bool moreLines : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (moreLines ? ", a quote loaded after the deletion" : ""));
      TManualGestion gestion;
      Start(gestion.Port(), "[Affichage]\r\nControleLignes=1\r\nBarreEtat=1\r\n");
      ASSERT_NO_FATAL_FAILURE(LoadInvoiceOfTwo(gestion, invoice));
      if (!moreLines) Answer1(gestion, "INFODEVIS", QuoteDE2001);
      FocusGrid();
      Click(Form->SauvegarderCommande_Button);
      const std::string savedBefore = Order();
      const int32_t cip = Grid().GetColIndex("CIP");
      const std::string deleted = Grid().GetCell(cip, c.Deleted);
      const TColor colour = Grid().GetCellBackColor(cip, c.Deleted);
      const std::string hint = Grid().GetCellHint(cip, c.Deleted);

      DeleteRow(c.Deleted);
      c.Between(*this);
      if (moreLines) Answer1(gestion, "INFODEVIS", QuoteDE2001);
      const Lines rowsBefore = Rows();
      Control()->setFocus();
      Undo();
      Lines rows = Rows();
      ASSERT_EQ(rows.size(), rowsBefore.size() + 1);
      EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                              [&](const std::string& R) { return R.find(deleted) != R.npos; }),
                1);
      const int32_t back = Grid().GetRow();
      ASSERT_EQ(Grid().GetCell(cip, back), deleted) << "the row back is the current one";
      EXPECT_EQ(Grid().GetCellBackColor(cip, back), colour);
      EXPECT_EQ(Grid().GetCellHint(cip, back), hint);
      EXPECT_EQ(Grid().GetRows(back)[0], std::to_string(back)) << "rows numbered again";
      rows.erase(rows.begin() + (back - 1));
      EXPECT_EQ(rows, rowsBefore) << "the others stay as they were";
      EXPECT_TRUE(Form->HasUnsavedChanges());
      EXPECT_EQ(Form->Status->Text().rfind(
                    "Modifications non sauvegardées — Annulé : suppression de la ligne FA10001 " +
                        deleted,
                    0),
                0u)
          << Form->Status->Text();
      if (c.Deleted == 2 && !moreLines && std::string(c.Name).find("sorted") == std::string::npos) {
        Click(Form->SauvegarderCommande_Button);
        EXPECT_EQ(Order(), savedBefore) << "byte for byte the order before the deletion";
      }
      Undo();  // nothing more to undo: nothing changes
      EXPECT_EQ(Rows().size(), rowsBefore.size() + 1);
      Redo();
      EXPECT_EQ(Rows(), rowsBefore);
      Undo();
      Redo(true);
      EXPECT_EQ(Rows(), rowsBefore);
      Click(Form->SauvegarderCommande_Button);
      EXPECT_EQ(Order().find(deleted), std::string::npos);
      EXPECT_TRUE(Trace.FDialogs.empty());
    }
  }
}

// A committed edit is undone and redone as a whole; while the editor is open the keys are its
// own, and a new load ends the history.
TEST_F(OrderIntegrity, UndoAndRedoACommittedEdit) {
  TManualGestion gestion;
  Start(gestion.Port(), "[Affichage]\r\nBarreEtat=1\r\n");
  Click(Form->RecupLignes_Button);
  AnswerAll(gestion, "FA10001;DE2001", {{"FA10001", InvoiceFA10001}, {"DE2001", QuoteDE2001}});
  FocusGrid();
  Click(Form->SauvegarderCommande_Button);
  const int32_t qte = Grid().GetColIndex("Qté");
  Select(qte, 1);
  Key(Control(), Qt::Key_F2, "");
  ASSERT_TRUE(Control()->EditorMode());
  QTest::keyClicks(Editor(), "57");
  ASSERT_EQ(Grid().GetCell(qte, 1), "157");
  // The editor's own undo and redo: the grid's history has nothing yet.
  Undo();
  EXPECT_TRUE(Control()->EditorMode());
  EXPECT_EQ(Grid().GetCell(qte, 1), "1");
  Redo();
  EXPECT_EQ(Grid().GetCell(qte, 1), "157");
  Undo();
  QTest::keyClicks(Editor(), "9");
  EXPECT_EQ(Form->GridHistory()->count(), 0);
  Key(Editor(), Qt::Key_Return, "\r");
  ASSERT_FALSE(Control()->EditorMode());
  const std::string typed = "19";
  ASSERT_EQ(Grid().GetCell(qte, 1), typed);
  EXPECT_EQ(Form->GridHistory()->count(), 1) << "one edit, committed when the editor closed";
  Click(Form->SauvegarderCommande_Button);
  ASSERT_FALSE(Form->HasUnsavedChanges());

  struct C {
    const char* Name;
    std::function<void(OrderIntegrity&)> Key;
    std::string Cell;
    std::string Status;
  };
  // Each undo or redo after a save is an unsaved change, and the status line says so.
  const std::string unsaved = "Modifications non sauvegardées — ";
  const std::vector<C> cases = {
      {"Ctrl+Z", [](OrderIntegrity& T) { T.Undo(); }, "1",
       unsaved + "Annulé : modification de Qté FA10001 "},
      {"Ctrl+Y", [](OrderIntegrity& T) { T.Redo(); }, typed,
       unsaved + "Rétabli : modification de Qté"},
      {"Ctrl+Z again", [](OrderIntegrity& T) { T.Undo(); }, "1", unsaved + "Annulé :"},
      {"Ctrl+Shift+Z", [](OrderIntegrity& T) { T.Redo(true); }, typed, unsaved + "Rétabli :"},
      {"Ctrl+Y with nothing to redo", [](OrderIntegrity& T) { T.Redo(); }, typed,
       "Rien à rétablir"},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.Name);
    Select(qte, 2);  // the cell undone or redone becomes the current one
    c.Key(*this);
    EXPECT_EQ(Grid().GetCell(qte, 1), c.Cell);
    EXPECT_EQ(Form->Status->Text().rfind(c.Status, 0), 0u) << Form->Status->Text();
    Click(Form->SauvegarderCommande_Button);
    EXPECT_EQ(Order(), CipA1 + " " + c.Cell + "\r\n" + CipA2 + " 2\r\n" + CipB1 + " 3\r\n");
  }
  // Undone, then asked about before a load drops it.
  Undo();
  EXPECT_TRUE(Form->HasUnsavedChanges());
  Answer = uaDontSave;
  Asked = 0;
  Click(Form->RecupLignes_Button);
  EXPECT_EQ(Asked, 1);
  EXPECT_FALSE(Form->GridHistory()->canUndo());
  EXPECT_FALSE(Form->GridHistory()->canRedo());
  AnswerAll(gestion, "FA10001;DE2001", {{"FA10001", InvoiceFA10001}, {"DE2001", QuoteDE2001}});
  const Lines loaded = Rows();
  Control()->setFocus();
  Undo();
  EXPECT_EQ(Rows(), loaded) << "a new load ends the history";
  EXPECT_TRUE(Trace.FDialogs.empty());
}

// A line typed into the empty last row and undone leaves that row to the history: a reply's
// line lands in a new row, and the redo writes where the user typed, over no loaded line.
TEST_F(OrderIntegrity, ALoadedLineNeverLandsInARowTheHistoryWritesInto) {
  TManualGestion gestion;
  Start(gestion.Port());
  ASSERT_NO_FATAL_FAILURE(LoadInvoiceOfTwo(gestion, InvoiceFA10001));
  FocusGrid();
  const int32_t cip = Grid().GetColIndex("CIP");
  const int32_t last = Grid().GetRowCount() - 1;
  Select(cip, last);
  QTest::keyClicks(Control(), "3400930000099");
  Key(Editor(), Qt::Key_Return, "\r");
  ASSERT_EQ(Grid().GetCell(cip, last), "3400930000099");
  Undo();
  ASSERT_EQ(Grid().GetCell(cip, last), "");

  Answer1(gestion, "INFODEVIS", QuoteDE2001);
  EXPECT_EQ(Grid().GetCell(cip, last), "") << "the quote's line went to a new row";
  Control()->setFocus();
  Redo();
  EXPECT_EQ(Grid().GetCell(cip, last), "3400930000099");
  Click(Form->SauvegarderCommande_Button);
  EXPECT_EQ(Order(), CipA1 + " 1\r\n" + CipA2 + " 2\r\n3400930000099 \r\n" + CipB1 + " 3\r\n");
  Undo();
  Click(Form->SauvegarderCommande_Button);
  EXPECT_EQ(Order(), CipA1 + " 1\r\n" + CipA2 + " 2\r\n" + CipB1 + " 3\r\n");
  EXPECT_TRUE(Trace.FDialogs.empty());
}

// Two rows copied from a spreadsheet (CIP, designation, quantity; CR LF after each) and pasted
// on the empty last row fill two rows, the second one added, as one step of the history: the
// CIPs without their spaces, the checks' colours worked out, the journal told, the order
// unsaved. Ctrl+Z takes the whole paste back, the added row included; Ctrl+Y puts it back.
TEST_F(OrderIntegrity, TwoPastedSpreadsheetRowsFillTwoRowsAsOneStep) {
  TManualGestion gestion;
  Start(gestion.Port(), "[Affichage]\r\nControleLignes=1\r\nBarreEtat=1\r\n");
  Click(Form->RecupLignes_Button);
  AnswerAll(gestion, "FA10001", {{"FA10001", InvoiceFA10001}});
  FocusGrid();
  Click(Form->SauvegarderCommande_Button);
  ASSERT_FALSE(Form->HasUnsavedChanges());
  const Lines loaded = Rows();
  ASSERT_EQ(loaded.size(), 3u);
  const int32_t cip = Grid().GetColIndex("CIP");
  Select(cip, 3);
  const std::string valid = "3400930833259", invalid = "3400930833250";
  QApplication::clipboard()->setText(
      "3400 9308 3325 9\tDOLIPRANE 1000\t30\r\n3400930833250\tSPASFON\t2\r\n");
  Key(Control(), Qt::Key_V, "\x16", Qt::ControlModifier);

  const Lines pasted = {loaded[0], loaded[1], "|" + valid + "|DOLIPRANE 1000|30",
                        "|" + invalid + "|SPASFON|2"};
  EXPECT_EQ(Rows(), pasted);
  EXPECT_EQ(Form->GridHistory()->count(), 1);
  EXPECT_TRUE(Form->HasUnsavedChanges());
  EXPECT_EQ(Grid().GetCellBackColor(cip, 3), clWindow);
  EXPECT_EQ(Grid().GetCellBackColor(cip, 4), CONST_COULEUR_INVALIDE);
  EXPECT_EQ(Grid().GetCellHint(cip, 4), "CIP invalide");
  EXPECT_EQ(Grid().GetRows(4)[0], "4") << "the added row is numbered";
  EXPECT_EQ(Grid().GetRow(), 3);
  EXPECT_EQ(Grid().GetCol(), cip);
  Form->Journal->Flush();
  const TJournalContent journal = TOrderJournal::Read();
  ASSERT_EQ(journal.Rows.size(), 4u);
  EXPECT_EQ(journal.Rows[3], (Lines{"", invalid, "SPASFON", "2"}));

  Undo();
  EXPECT_EQ(Rows(), (Lines{loaded[0], loaded[1], "|||"})) << "the added row went too";
  EXPECT_EQ(Form->Status->Text(),
            "Modifications non sauvegardées — Annulé : collage de 6 cellules sur 2 lignes");
  EXPECT_TRUE(Form->HasUnsavedChanges());
  EXPECT_EQ(Grid().GetCellBackColor(cip, 3), clWindow);
  Redo();
  EXPECT_EQ(Rows(), pasted);
  EXPECT_EQ(Grid().GetCellBackColor(cip, 4), CONST_COULEUR_INVALIDE);
  Click(Form->SauvegarderCommande_Button);
  EXPECT_EQ(Order(), CipA1 + " 1\r\n" + CipA2 + " 2\r\n" + valid + " 30\r\n" + invalid + " 2\r\n");
  EXPECT_TRUE(Trace.FDialogs.empty());
}

// A reply that comes once the journal holds the grid: its lines reach the journal, the first
// one too, which goes into the empty row the journal already held; so do the numbers' rows
// and nothing else.
TEST_F(OrderIntegrity, AReplyAfterTheJournalWasWrittenIsJournaledWhole) {
  TManualGestion gestion;
  Start(gestion.Port());
  Click(Form->RecupLignes_Button);
  ASSERT_EQ(Types(Pump(gestion)), Lines{"LISTEPIECESATELETRANSMETTRE"});
  Answer1(gestion, "LISTEPIECESATELETRANSMETTRE", "FA10001;DE2001;FA10002");
  ASSERT_EQ(Pump(gestion).size(), 3u);
  Answer1(gestion, "INFOFACTURE", InvoiceFA10001);
  ASSERT_EQ(Rows().size(), 3u);
  Form->Journal->Flush();
  ASSERT_EQ(TOrderJournal::Read().Rows.size(), 3u);
  Answer1(gestion, "INFODEVIS", QuoteDE2001);
  Answer1(gestion, "INFOFACTURE",
          Record("FA10002", {Line("3400930000044", "d", "4"), Line("3400930000055", "e", "5")}));
  ASSERT_EQ(Rows().size(), 6u);
  Form->Journal->Flush();
  const TJournalContent journal = TOrderJournal::Read();
  Lines journaled;
  for (const Lines& row : journal.Rows) {
    journaled.push_back(row[0] + "|" + row[1] + "|" + row[2] + "|" + row[3]);
  }
  EXPECT_EQ(journaled, Rows());
  ASSERT_EQ(journaled.size(), 6u);
  EXPECT_EQ(journaled[2], "DE2001|" + CipB1 + "|c|3");
  EXPECT_EQ(journal.Pieces, (Lines{"DE2001", "FA10001", "FA10002"}));
  EXPECT_TRUE(Trace.FDialogs.empty());
}

// The issue's own case: with a cell's editor open, two spreadsheet rows never become one CIP of
// 28 digits. What was typed is committed; the block goes to the cells. One text goes into the
// editor, and a CIP takes no space, typed or pasted: the driver would read its second group as
// the quantity.
TEST_F(OrderIntegrity, APasteIntoAnOpenEditorNeverJoinsLinesAndACipTakesNoSpace) {
  TManualGestion gestion;
  Start(gestion.Port());
  Click(Form->RecupLignes_Button);
  AnswerAll(gestion, "FA10001", {{"FA10001", InvoiceFA10001}});
  FocusGrid();
  const int32_t cip = Grid().GetColIndex("CIP"), qte = Grid().GetColIndex("Qté");
  Select(qte, 1);
  Key(Control(), Qt::Key_5, "5");
  ASSERT_TRUE(Control()->EditorMode());
  QApplication::clipboard()->setText("7\r\n8\r\n");
  Key(Editor(), Qt::Key_V, "\x16", Qt::ControlModifier);
  EXPECT_FALSE(Control()->EditorMode());
  EXPECT_EQ(Rows(), (Lines{"FA10001|" + CipA1 + "|a|7", "FA10001|" + CipA2 + "|b|8", "|||"}));
  EXPECT_EQ(Form->GridHistory()->count(), 2) << "the typed 5, then the paste";
  Undo();
  EXPECT_EQ(Grid().GetCell(qte, 1), "5");
  EXPECT_EQ(Grid().GetCell(qte, 2), "2");

  // Into the empty row's CIP: typed with spaces, then a spaced code pasted into the editor.
  Select(cip, 3);
  Key(Control(), Qt::Key_Space, " ");
  EXPECT_FALSE(Control()->EditorMode()) << "a space on a closed CIP types nothing";
  QTest::keyClicks(Control(), "3400 9300 ");
  ASSERT_TRUE(Control()->EditorMode());
  EXPECT_EQ(Editor()->text(), "34009300");
  QApplication::clipboard()->setText(QString::fromUtf8("00\u00A003\r\n"));
  Key(Editor(), Qt::Key_V, "\x16", Qt::ControlModifier);
  EXPECT_EQ(Editor()->text(), "340093000003");
  QTest::keyClicks(Editor(), " 3");
  Key(Editor(), Qt::Key_Tab, "\t");
  EXPECT_EQ(Grid().GetCell(cip, 3), "3400930000033");
  Select(qte, 3);
  QTest::keyClicks(Control(), "4");
  Key(Editor(), Qt::Key_Return, "\r");
  Click(Form->SauvegarderCommande_Button);
  EXPECT_EQ(Order(), CipA1 + " 5\r\n" + CipA2 + " 2\r\n3400930000033 4\r\n");
  EXPECT_TRUE(Trace.FDialogs.empty());
}

// A paste that adds rows during a load, then the load's next reply: the reply's line goes below
// the pasted rows, never into them, and undoing the paste takes away its rows only.
TEST_F(OrderIntegrity, APasteDuringALoadSharesNoRowWithIt) {
  TManualGestion gestion;
  Start(gestion.Port());
  ASSERT_NO_FATAL_FAILURE(LoadInvoiceOfTwo(gestion, InvoiceFA10001));
  FocusGrid();
  const int32_t cip = Grid().GetColIndex("CIP");
  Select(cip, 3);
  QApplication::clipboard()->setText("3400930000044\r\n3400930000055\r\n");
  Key(Control(), Qt::Key_V, "\x16", Qt::ControlModifier);
  ASSERT_EQ(Grid().GetRowCount(), 5);

  Answer1(gestion, "INFODEVIS", QuoteDE2001);
  const Lines both = {"FA10001|" + CipA1 + "|a|1", "FA10001|" + CipA2 + "|b|2", "|3400930000044||",
                      "|3400930000055||",          "DE2001|" + CipB1 + "|c|3",  "|||"};
  EXPECT_EQ(Rows(), both);
  Undo();
  EXPECT_EQ(Rows(), (Lines{"FA10001|" + CipA1 + "|a|1", "FA10001|" + CipA2 + "|b|2", "|||",
                           "DE2001|" + CipB1 + "|c|3", "|||"}));
  Redo();
  EXPECT_EQ(Rows(), both);
  Click(Form->SauvegarderCommande_Button);
  EXPECT_EQ(Order(), CipA1 + " 1\r\n" + CipA2 + " 2\r\n3400930000044 \r\n3400930000055 \r\n" +
                         CipB1 + " 3\r\n");
  EXPECT_TRUE(Trace.FDialogs.empty());
}

// What the grid cannot take is left out and said: fields past the last column. A paste with no
// data row left (the current cell is a title) changes nothing, nor one that changes no text.
TEST_F(OrderIntegrity, APastePastTheLastColumnIsCutAndSaid) {
  TManualGestion gestion;
  Start(gestion.Port());
  Click(Form->RecupLignes_Button);
  AnswerAll(gestion, "FA10001", {{"FA10001", InvoiceFA10001}});
  FocusGrid();
  const int32_t qte = Grid().GetColIndex("Qté");
  Select(qte, 1);
  QApplication::clipboard()->setText("6\t7\t8");
  Trace.Take();
  Key(Control(), Qt::Key_V, "\x16", Qt::ControlModifier);
  EXPECT_EQ(Rows(), (Lines{"FA10001|" + CipA1 + "|a|6", "FA10001|" + CipA2 + "|b|2", "|||"}));
  EXPECT_EQ(Count("Orvado_paste:Coller : 2 textes au-delà de la dernière colonne ou en lecture "
                  "seule, non collé(s)"),
            1);
  EXPECT_EQ(Count("---Warning---"), 1);
  // The same again changes nothing: no step for it.
  QApplication::clipboard()->setText("6");
  Key(Control(), Qt::Key_V, "\x16", Qt::ControlModifier);
  EXPECT_EQ(Form->GridHistory()->count(), 1);

  while (Grid().GetRowCount() > Grid().GetFixedRows()) DeleteRow(Grid().GetRowCount() - 1);
  Control()->setFocus();
  Key(Control(), Qt::Key_V, "\x16", Qt::ControlModifier);
  EXPECT_EQ(Grid().GetRowCount(), 1);
  EXPECT_EQ(Grid().GetRows(0), (Lines{"", "Piece", "CIP", "Designation", "Qté"}));
  EXPECT_TRUE(Trace.FDialogs.empty());
}

// 5. "Démarquer" asks the Gestion for its list first, and unmarks at once only when every piece
// it lists is in the saved order.
const std::string Liste = "LISTEPIECESATELETRANSMETTRE";
const std::string Vider = "VIDERLISTEPIECESATELETRANSMETTRE";

// The empty last row deleted and brought back during a load is a row of the history: a reply's
// line never lands in it, so the redo deletes an empty row, not the loaded line. A redo or undo
// that takes away or brings back text is an unsaved change like any other.
TEST_F(OrderIntegrity, ARedoNeverDeletesALoadedLine) {
  TManualGestion gestion;
  Start(gestion.Port());
  ASSERT_NO_FATAL_FAILURE(LoadInvoiceOfTwo(gestion, InvoiceFA10001));
  Click(Form->SauvegarderCommande_Button);
  ASSERT_FALSE(Form->HasUnsavedChanges());
  FocusGrid();
  DeleteRow(Grid().GetRowCount() - 1);
  EXPECT_FALSE(Form->HasUnsavedChanges()) << "an empty row held nothing";
  Undo();
  Answer1(gestion, "INFODEVIS", QuoteDE2001);
  Control()->setFocus();
  Redo();
  EXPECT_EQ(Rows(), (Lines{"FA10001|" + CipA1 + "|a|1", "FA10001|" + CipA2 + "|b|2",
                           "DE2001|" + CipB1 + "|c|3", "|||"}));
  Click(Form->SauvegarderCommande_Button);
  EXPECT_EQ(Order(), CipA1 + " 1\r\n" + CipA2 + " 2\r\n" + CipB1 + " 3\r\n");
  // Each step that removes or brings back a line leaves the order unsaved.
  DeleteRow(1);
  for (const bool redo : {false, true, false}) {
    Click(Form->SauvegarderCommande_Button);
    ASSERT_FALSE(Form->HasUnsavedChanges());
    redo ? Redo() : Undo();
    EXPECT_TRUE(Form->HasUnsavedChanges()) << (redo ? "redo" : "undo");
  }
  EXPECT_TRUE(Trace.FDialogs.empty());
}

// A save that cannot reach the disk is a failed save, whatever the toolkit would say: the old
// order stays byte for byte, the error says why, the order stays unsaved, and "Démarquer" asks
// before the Gestion forgets its pieces. A history copy that cannot be written leaves no file
// and one warning; the order itself is saved.
TEST_F(OrderIntegrity, ASaveThatCannotReachTheDiskKeepsTheOldOrder) {
  struct C {
    const char* Name;
    const char* Folder;  // the folder on the full device
    int64_t Room;        // bytes a write may still put there
    bool Real;           // a small tmpfs rather than the seam (Linux, as root)
  };
  const C cases[] = {
      {"full disk", "./Data/Commande", 0, false},
      {"4 KiB left", "./Data/Commande", 4096, false},
      {"history folder full", "./Data/Historique", 0, false},
      {"full tmpfs", "./Data/Commande", 0, true},
      {"tmpfs with 4 KiB left", "./Data/Commande", 4096, true},
  };
  // An order of 7,650 bytes, over 4 KiB, from one invoice of 450 lines.
  Lines lines;
  std::string wanted;
  for (int i = 0; i < 450; ++i) {
    const std::string cip = "34009" + std::to_string(30000000 + i);
    lines.push_back(Line(cip, "produit", "12"));
    wanted += cip + " 12\r\n";
  }
  const std::string invoice = Record("FA10001", lines);
  const std::string old = "3400930000097 5\r\n";
  for (const C& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all("Data/Historique");
    std::unique_ptr<TSmallDisk> disk;
    if (c.Real) {
      disk = std::make_unique<TSmallDisk>("Data/Commande");
      if (!disk->Mounted()) {
        std::printf("[ SKIPPED  ] %s: no small file system can be mounted here\n", c.Name);
        continue;
      }
    }
    WriteFileBytes("Data/Commande/Commandes.txt", old);
    TManualGestion gestion;
    Start(gestion.Port());
    Trace.FDialogs.clear();
    Trace.Clear();
    Click(Form->RecupLignes_Button);
    AnswerAll(gestion, "FA10001", {{"FA10001", invoice}});
    ASSERT_EQ(Grid().GetRowCount(), 452);
    if (disk) {
      disk->Fill(static_cast<std::uintmax_t>(c.Room));
    } else {
      SetFolderSpaceForTests(c.Folder, c.Room);
    }
    const bool orderFails = std::string(c.Folder) == "./Data/Commande";
    Click(Form->SauvegarderCommande_Button);
    SetFolderSpaceForTests("", -1);
    if (orderFails) {
      EXPECT_TRUE(Order() == old) << "the old order, byte for byte";
      ASSERT_EQ(Trace.FDialogs.size(), 1u);
      const std::string prefix =
          "Orvado_unit:SauvegarderCommande: impossible d'ecrire ./Data/Commande/Commandes.txt : ";
      EXPECT_EQ(Trace.FDialogs[0].substr(0, prefix.size()), prefix);
      EXPECT_GT(Trace.FDialogs[0].size(), prefix.size()) << "the system's reason";
#ifndef _WIN32
      EXPECT_EQ(Trace.FDialogs[0], prefix + "No space left on device");
#endif
      EXPECT_TRUE(Form->Session->SavedPieces().empty());
    } else {
      EXPECT_TRUE(Order() == wanted);
      EXPECT_TRUE(Trace.FDialogs.empty());
      EXPECT_EQ(Count("---Warning---"), 1);
      EXPECT_TRUE(fs::is_empty("Data/Historique")) << "no empty or cut copy";
    }
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator("Data/Commande")) {
      if (e.path().filename() != ".remplissage") beside.push_back(e.path().filename().string());
    }
    EXPECT_EQ(beside, Lines{"Commandes.txt"});
    // "Démarquer": the invoice is not in the order file, so the question names it.
    UnmarkAsked.clear();
    UnmarkAnswer = false;
    Click(Form->Button2);
    ASSERT_EQ(Types(Pump(gestion)), Lines{Liste});
    Answer1(gestion, Liste, "FA10001");
    EXPECT_EQ(Types(Pump(gestion)), orderFails ? Lines{} : Lines{Vider});
    EXPECT_EQ(UnmarkAsked, orderFails ? std::vector<Lines>{{"FA10001"}} : std::vector<Lines>{});
    Form.reset();
  }
}

// Armed, raises an error the first time a colour constraint of the "Qté" column is weighed, as
// a broken check would while the flagged lines of a save are counted.
bool RaiseWhileCounting = false;
TColor ErrorWhileWeighed(int32_t, int32_t) {
  if (std::exchange(RaiseWhileCounting, false)) M->Error("contrôle en erreur pendant le comptage");
  return CONST_NO_COLOR;
}

// Counting the flagged lines of a save may open an error dialog, whose event loop adds another
// piece's lines to the grid: that piece is not saved, since its lines are not in the file, and
// "Démarquer" asks about it.
TEST_F(OrderIntegrity, APieceAddedDuringASavesDialogIsNotSaved) {
  TManualGestion gestion;
  Start(gestion.Port(), "[Affichage]\r\nControleLignes=1\r\n");
  ASSERT_NO_FATAL_FAILURE(LoadInvoiceOfTwo(gestion, InvoiceFA10001));
  TQuadrupletTypeSimpleColorHintContrainte check;
  check.TheTypeSimple = tsSpecificColorByExternalFunction;
  check.TheColor = CONST_COULEUR_INVALIDE;
  check.TheHint = "contrôle";
  check.TheCallbackExternalColorConstraint = ErrorWhileWeighed;
  Grid().AddColorConstraint(Grid().GetColIndex("Qté"), 1, check);
  // The quote's reply comes while that error's dialog is open.
  SetErrorDialog([&](const std::string& AText) {
    Trace.FDialogs.push_back(AText);
    Answer1(gestion, "INFODEVIS", QuoteDE2001);
  });
  const auto restore = qScopeGuard(
      [&] { SetErrorDialog([&](const std::string& AText) { Trace.FDialogs.push_back(AText); }); });
  RaiseWhileCounting = true;
  Click(Form->SauvegarderCommande_Button);
  ASSERT_EQ(Trace.FDialogs, Lines{"contrôle en erreur pendant le comptage"});
  EXPECT_EQ(Rows().size(), 4u) << "the quote's line came during the save";
  EXPECT_EQ(Order(), CipA1 + " 1\r\n" + CipA2 + " 2\r\n");
  EXPECT_EQ(Form->Session->SavedPieces(), (std::set<std::string>{"FA10001"}));
  Click(Form->Button2);
  ASSERT_EQ(Types(Pump(gestion)), Lines{Liste});
  Answer1(gestion, Liste, "FA10001;DE2001");
  EXPECT_EQ(UnmarkAsked, std::vector<Lines>{{"DE2001"}});
}

// The list answer of "Démarquer" comes in a flood: the question it brings never keeps that
// datagram's hold open, so the datagrams of the flood handled while it waits are each counted,
// not held in memory and written out in one go once it is answered.
TEST_F(OrderIntegrity, AQuestionNeverKeepsAFloodsDatagramsHeld) {
  TManualGestion gestion;
  Start(gestion.Port());
  Click(Form->RecupLignes_Button);
  AnswerAll(gestion, "FA10001", {{"FA10001", InvoiceFA10001}});
  Click(Form->SauvegarderCommande_Button);
  Click(Form->Button2);
  ASSERT_EQ(Types(Pump(gestion)), Lines{Liste});
  // Every datagram sent so far has been handled once the probe's answer is back.
  const auto drained = [&] {
    gestion.Send("test");
    return Spin([&] {
      for (const TRequest& r : gestion.Take()) {
        if (r.Type.empty() && r.Payload == "ok") return true;
      }
      return false;
    });
  };
  const auto flood = [&](int AN) {
    for (int i = 0; i < AN; ++i) {
      for (const std::string& d : TManualGestion::Reply("INCONNU", "x")) gestion.Send(d);
    }
  };
  const auto raw = [&] {
    return std::count_if(Trace.FLines.begin(), Trace.FLines.end(), [](const std::string& L) {
      return L.find("Message brut recu :") != std::string::npos && L.find("INCONNU") != L.npos;
    });
  };
  bool heldDuringQuestion = true;
  std::ptrdiff_t rawBefore = 0;
  SetUnmarkQuestion([&](QWidget*, const Lines& APieces) {
    UnmarkAsked.push_back(APieces);
    heldDuringQuestion = M->Holding();
    rawBefore = raw();
    flood(200);
    EXPECT_TRUE(drained());
    return false;
  });
  flood(100);
  ASSERT_TRUE(drained());
  for (const std::string& d : TManualGestion::Reply(Liste, "FA10001;DE2001")) gestion.Send(d);
  ASSERT_TRUE(drained());
  ASSERT_EQ(UnmarkAsked, std::vector<Lines>{{"DE2001"}});
  EXPECT_FALSE(heldDuringQuestion);
  EXPECT_LE(raw() - rawBefore, 5) << "the flood's lines during the question were held";
  EXPECT_TRUE(Types(Pump(gestion)).empty());
}

// 3,000 part datagrams announcing more parts than are taken, each an error: dialogs never open
// inside one another, only a few open in all, those of the flood are counted with the other
// dropped datagrams, and the program loads as usual afterwards.
TEST_F(OrderIntegrity, AFloodOfBadDatagramsOpensFewDialogsOneAtATime) {
  TManualGestion gestion;
  Start(gestion.Port());
  Click(Form->RecupLignes_Button);
  ASSERT_EQ(Types(Pump(gestion)), Lines{Liste});
  int depth = 0;
  int deepest = 0;
  Lines shown;
  SetErrorDialog([&](const std::string& AText) {
    deepest = std::max(deepest, ++depth);
    shown.push_back(AText);
    // A modal dialog's event loop, open for a fifth of a second (a reader takes longer): the
    // datagrams go on being handled under it.
    QDeadlineTimer open(200);
    while (!open.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents);
    --depth;
  });
  const auto restore = qScopeGuard(
      [&] { SetErrorDialog([&](const std::string& AText) { Trace.FDialogs.push_back(AText); }); });
  for (int burst = 0; burst < 30; ++burst) {
    for (int i = 0; i < 100; ++i) gestion.Send("partiel;1;70000;" + NewWireReqID() + ";x");
    // The probe's answer comes once the window has read everything sent before it.
    gestion.Send("test");
    ASSERT_TRUE(Spin(
        [&] {
          for (const TRequest& r : gestion.Take()) {
            if (r.Type.empty() && r.Payload == "ok") return true;
          }
          return false;
        },
        10000))
        << "burst " << burst;
  }
  EXPECT_EQ(deepest, 1);
  EXPECT_GE(shown.size(), 1u);
  EXPECT_LE(shown.size(), CONST_WAITING_DIALOGS + 2) << ::testing::PrintToString(shown);
  // The summary lines of the flood, a second apart, count every datagram it dropped.
  const auto counted = [&] {
    int64_t n = 0;
    for (const std::string& line : Trace.FLines) {
      const size_t at = line.find(" en erreur");
      if (line.rfind("TCommunicator.OnRe : afflux de datagrammes", 0) != 0 ||
          at == std::string::npos) {
        continue;
      }
      const size_t start = line.rfind(' ', at - 1) + 1;
      n += std::stoll(line.substr(start, at - start));
    }
    return n;
  };
  EXPECT_TRUE(Spin([&] { return counted() > 2900; }, 3000)) << counted();
  // A load afterwards works.
  Click(Form->RecupLignes_Button);
  AnswerAll(gestion, "FA10001", {{"FA10001", InvoiceFA10001}});
  EXPECT_EQ(Rows(), (Lines{"FA10001|" + CipA1 + "|a|1", "FA10001|" + CipA2 + "|b|2", "|||"}));
}

// The routine (load, check and correct, save, driver, unmark) asks nothing.
TEST_F(OrderIntegrity, UsualRoutineUnmarksWithoutAQuestion) {
  TManualGestion gestion;
  Start(gestion.Port());
  const std::map<std::string, std::string> records = {{"FA10001", InvoiceFA10001},
                                                      {"DE2001", QuoteDE2001}};
  fs::copy_file(ORVADO_STANDIN_DRIVER, "Data/Pilote_Ravelin.exe");
  Click(Form->RecupLignes_Button);
  // A credit note is never loaded, so it is no reason to ask.
  AnswerAll(gestion, "FA10001;DE2001;AV1207", records);
  // The lines checked and corrected: a quantity typed, a row deleted; then saved, the driver.
  Select(Grid().GetColIndex("Qté"), 1);
  QTest::keyClicks(Control(), "4");
  DeleteRow(2);
  Click(Form->SauvegarderCommande_Button);
  EXPECT_EQ(Order(), CipA1 + " 4\r\n" + CipB1 + " 3\r\n");
  Click(Form->Button1);
  ASSERT_TRUE(WaitUntil([] { return fs::exists("driver.log"); }));
  Click(Form->Button2);
  EXPECT_EQ(Types(Pump(gestion)), Lines{Liste});
  Answer1(gestion, Liste, "FA10001;DE2001;AV1207");
  EXPECT_EQ(Types(Pump(gestion)), Lines{Vider});
  EXPECT_TRUE(UnmarkAsked.empty());
  EXPECT_EQ(Asked, 0);
  EXPECT_TRUE(Trace.FDialogs.empty());
}

// Each way a piece can be missing from the saved order brings the question naming it; the
// answer decides, and the trace says which pieces and what was answered.
TEST_F(OrderIntegrity, UnmarkAsksAboutEachPieceNotInTheSavedOrder) {
  const std::string noLines = Record("DE2002", {});
  const std::map<std::string, std::string> records = {
      {"FA10001", InvoiceFA10001}, {"DE2001", QuoteDE2001}, {"DE2002", noLines}};
  struct C {
    const char* Name;
    std::function<void(OrderIntegrity&, TManualGestion&)> Before;
    std::string ListAtUnmark;
    Lines Named;  // empty: no question, unmarked at once
  };
  const std::vector<C> cases = {
      {"created at the counter after the load",
       [&](OrderIntegrity& T, TManualGestion& G) {
         T.Click(T.Form->RecupLignes_Button);
         T.AnswerAll(G, "FA10001", records);
         T.Click(T.Form->SauvegarderCommande_Button);
       },
       "FA10001;FA10245",
       {"FA10245"}},
      {"loaded, never saved",
       [&](OrderIntegrity& T, TManualGestion& G) {
         T.Click(T.Form->RecupLignes_Button);
         T.AnswerAll(G, "FA10001;DE2001", records);
       },
       "FA10001;DE2001",
       {"FA10001", "DE2001"}},
      {"saved before its reply came",
       [&](OrderIntegrity& T, TManualGestion& G) {
         T.Click(T.Form->RecupLignes_Button);
         T.Pump(G);
         T.Answer1(G, Liste, "FA10001;DE2001");
         T.Pump(G);
         T.Answer1(G, "INFOFACTURE", InvoiceFA10001);
         T.Click(T.Form->SauvegarderCommande_Button);
         T.Answer1(G, "INFODEVIS", QuoteDE2001);
       },
       "FA10001;DE2001",
       {"DE2001"}},
      {"saved, then loaded again",
       [&](OrderIntegrity& T, TManualGestion& G) {
         T.Click(T.Form->RecupLignes_Button);
         T.AnswerAll(G, "FA10001", records);
         T.Click(T.Form->SauvegarderCommande_Button);
         T.Click(T.Form->RecupLignes_Button);
         T.AnswerAll(G, "FA10001", records);
       },
       "FA10001",
       {"FA10001"}},
      {"rows deleted before the save, a piece without lines",
       [&](OrderIntegrity& T, TManualGestion& G) {
         T.Click(T.Form->RecupLignes_Button);
         T.AnswerAll(G, "FA10001;DE2002", records);
         T.DeleteRow(1);
         T.DeleteRow(1);
         T.Click(T.Form->SauvegarderCommande_Button);
       },
       "FA10001;DE2002",
       {}},
  };
  for (const C& c : cases) {
    for (const bool answer : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (answer ? ", Démarquer" : ", Annuler"));
      TManualGestion gestion;
      Start(gestion.Port());
      c.Before(*this, gestion);
      UnmarkAsked.clear();
      UnmarkAnswer = answer;
      std::string named;
      for (const std::string& p : c.Named) named += (named.empty() ? "" : ", ") + p;
      const std::string warning = "Orvado_session:Demarquer: " + std::to_string(c.Named.size()) +
                                  " piece(s) absente(s) de la commande sauvegardee : " + named +
                                  " ; reponse : " + (answer ? "Demarquer" : "Annuler");
      const int warned = Count(warning);
      Click(Form->Button2);
      ASSERT_EQ(Types(Pump(gestion)), Lines{Liste});
      Answer1(gestion, Liste, c.ListAtUnmark);
      const Lines sent = Types(Pump(gestion));
      if (c.Named.empty()) {
        EXPECT_TRUE(UnmarkAsked.empty());
        EXPECT_EQ(sent, Lines{Vider});
        continue;
      }
      ASSERT_EQ(UnmarkAsked.size(), 1u);
      EXPECT_EQ(UnmarkAsked[0], c.Named);
      EXPECT_EQ(sent, answer ? Lines{Vider} : Lines{});
      EXPECT_EQ(Count(warning), warned + 1);
      EXPECT_TRUE(Trace.FDialogs.empty());
    }
  }
}

// No answer within the wait: nothing is unmarked and an error says so. The answer that comes
// after all, even once a second check waits, unmarks nothing.
TEST_F(OrderIntegrity, UnmarkSendsNothingWithoutAnAnswerInTime) {
  TManualGestion gestion;
  Start(gestion.Port());
  Form->Session->UnmarkTimeoutMs = 300;
  Click(Form->Button2);
  ASSERT_EQ(Types(Pump(gestion)), Lines{Liste});
  ASSERT_TRUE(WaitUntil([&] { return !Trace.FDialogs.empty(); }, 3000));
  EXPECT_EQ(Trace.FDialogs,
            Lines{"Orvado_session:Demarquer: la Gestion n'a pas répondu, démarquage non envoyé"});
  Click(Form->Button2);
  ASSERT_EQ(Types(Pump(gestion)), Lines{Liste});
  // The first answer is late: taken as the first check's, it unmarks nothing.
  const Lines late = TManualGestion::Reply(Liste, "");
  const Lines fresh = TManualGestion::Reply(Liste, "");
  Deliver(gestion, late[0]);
  EXPECT_TRUE(Pump(gestion).empty());
  // A second copy of a datagram changes nothing either; the second check's own answer counts.
  Deliver(gestion, late[0]);
  EXPECT_TRUE(Pump(gestion).empty());
  Deliver(gestion, fresh[0]);
  EXPECT_EQ(Types(Pump(gestion)), Lines{Vider});
  EXPECT_EQ(Trace.FDialogs.size(), 1u);
}

// Interleavings with loads and repeated clicks.
TEST_F(OrderIntegrity, UnmarkCheckAmongLoadsAndClicks) {
  const std::map<std::string, std::string> records = {{"FA10001", InvoiceFA10001}};
  {
    SCOPED_TRACE("a second click while a check waits");
    TManualGestion gestion;
    Start(gestion.Port());
    Click(Form->Button2);
    Click(Form->Button2);
    ASSERT_EQ(Types(Pump(gestion)), Lines{Liste});
    Answer1(gestion, Liste, "");
    EXPECT_EQ(Types(Pump(gestion)), Lines{Vider});
  }
  {
    SCOPED_TRACE("a load while a check waits ends the check");
    TManualGestion gestion;
    Start(gestion.Port());
    Click(Form->Button2);
    Click(Form->RecupLignes_Button);
    ASSERT_EQ(Types(Pump(gestion)), (Lines{Liste, Liste}));
    Answer1(gestion, Liste, "FA10001");
    Answer1(gestion, Liste, "FA10001");
    EXPECT_EQ(Types(Pump(gestion)), Lines{"INFOFACTURE"}) << "the load goes on, once";
    EXPECT_TRUE(UnmarkAsked.empty());
  }
  {
    SCOPED_TRACE("a check during a load: the load's pieces are not saved yet");
    TManualGestion gestion;
    Start(gestion.Port());
    Click(Form->RecupLignes_Button);
    Click(Form->Button2);
    ASSERT_EQ(Types(Pump(gestion)), (Lines{Liste, Liste}));
    Answer1(gestion, Liste, "FA10001");
    EXPECT_EQ(UnmarkAsked, std::vector<Lines>{});
    Answer1(gestion, Liste, "FA10001");
    EXPECT_EQ(UnmarkAsked, std::vector<Lines>{{"FA10001"}});
    EXPECT_EQ(Types(Pump(gestion)), Lines{"INFOFACTURE"});
    Answer1(gestion, "INFOFACTURE", InvoiceFA10001);
    Click(Form->SauvegarderCommande_Button);
    Click(Form->Button2);
    ASSERT_EQ(Types(Pump(gestion)), Lines{Liste});
    Answer1(gestion, Liste, "FA10001");
    EXPECT_EQ(Types(Pump(gestion)), Lines{Vider});
  }
  {
    SCOPED_TRACE("typed changes: the question before they are dropped comes first");
    TManualGestion gestion;
    Start(gestion.Port());
    Click(Form->RecupLignes_Button);
    AnswerAll(gestion, "FA10001", records);
    Select(Grid().GetColIndex("Qté"), 1);
    QTest::keyClicks(Control(), "7");
    Answer = uaCancel;
    Click(Form->Button2);
    EXPECT_EQ(Asked, 1);
    EXPECT_TRUE(Pump(gestion).empty()) << "Annuler: nothing asked of the Gestion";
    Answer = uaSave;
    Click(Form->Button2);
    EXPECT_EQ(Asked, 2);
    EXPECT_EQ(Order(), CipA1 + " 7\r\n" + CipA2 + " 2\r\n");
    ASSERT_EQ(Types(Pump(gestion)), Lines{Liste});
    Answer1(gestion, Liste, "FA10001");
    EXPECT_EQ(Types(Pump(gestion)), Lines{Vider});
  }
  EXPECT_TRUE(Trace.FDialogs.empty());
}

// Random interleavings, from fixed seeds, of replies (in order, reordered, duplicated, parts
// repeated, late ones for pieces no longer listed), title clicks, row deletions, typing, Delete
// and Backspace keys, undo and redo, saves, unmark clicks and new loads. Whatever happens, once
// every reply has arrived the saved order is the last load's lines, less the rows deleted, with
// what was typed, as undone and redone; the question comes exactly when something was typed, a
// row holding text deleted, or a step undone or redone since the last load or save; and no
// unmarking request leaves while the Gestion lists a piece that is not saved, unless the user
// answered "Démarquer".
TEST_F(OrderIntegrity, RandomInterleavingsKeepTheOrder) {
  struct TPiece {
    std::string Code;
    std::vector<std::pair<std::string, std::string>> Lines;  // CIP, Qté
    std::string Record;
  };
  std::vector<TPiece> pool;
  const std::vector<std::pair<std::string, int>> shapes = {
      {"FA10001", 2}, {"FA10002", 1}, {"DE2001", 3}, {"DE2002", 2}, {"FA10009", 2}};
  for (size_t p = 0; p < shapes.size(); ++p) {
    TPiece piece{shapes[p].first, {}, {}};
    Lines lines;
    for (int l = 0; l < shapes[p].second; ++l) {
      const std::string cip = "34009300" + std::to_string(10000 + p * 10 + l);
      const std::string qte = std::to_string(l + 1);
      piece.Lines.emplace_back(cip, qte);
      // The last piece is long enough to travel as parts.
      lines.push_back(Line(cip, p + 1 == shapes.size() ? std::string(12000, 'd') : "d", qte));
    }
    piece.Record = Record(piece.Code, lines);
    pool.push_back(piece);
  }
  Answer = uaDontSave;
  TManualGestion gestion;
  const int32_t cipCol = 2, qteCol = 4;
  std::vector<std::string> failures;
  int orderFailures = 0;
  const int runs = 300;

  for (int seed = 1; seed <= runs; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    auto chance = [&](int APercent) { return static_cast<int>(rng() % 100) < APercent; };
    auto pick = [&](size_t ACount) { return static_cast<size_t>(rng() % ACount); };
    std::vector<const TPiece*> listed, unlisted;
    for (const TPiece& p : pool)
      (chance(p.Code == "FA10009" ? 25 : 60) ? listed : unlisted).push_back(&p);
    std::shuffle(listed.begin(), listed.end(), rng);
    std::string list;
    for (const TPiece* p : listed) list += (list.empty() ? "" : ";") + p->Code;
    if (!listed.empty() && chance(20)) list += ";" + listed[pick(listed.size())]->Code;
    if (chance(20)) list += ";XYZ";
    std::map<std::string, const TPiece*> byCode;
    for (const TPiece& p : pool) byCode[p.Code] = &p;

    Trace.Clear();
    UnmarkAsked.clear();
    gestion.Take();
    Start(gestion.Port());
    FocusGrid();
    // Unanswered checks and list requests are tried elsewhere: here every request is answered,
    // however late.
    Form->Session->UnmarkTimeoutMs = 600000;
    Form->Session->ListRequestExpiryMs = 600000;
    Lines log;
    std::vector<TRequest> pending;
    Lines outbox;
    std::map<std::string, std::string> expected;  // CIP -> Qté
    bool changed = false;
    bool questionRight = true;
    int userLines = 0;
    bool peerKnown = false;  // replies go to the window once it has sent something
    // What the unmark check must go by, worked out here from what the grid showed: the pieces
    // whose lines appeared since the last load, and those of them at the last save.
    std::set<std::string> shownSinceLoad, savedPieces;
    Lines mustNotBeUnmarkedUnasked;  // listed pieces a load would ask for, in list order
    for (const std::string& p : SM->SplitFields(list, ';'))
      if (byCode.contains(p) &&
          std::find(mustNotBeUnmarkedUnasked.begin(), mustNotBeUnmarkedUnasked.end(), p) ==
              mustNotBeUnmarkedUnasked.end())
        mustNotBeUnmarkedUnasked.push_back(p);
    std::set<std::string> unmarksSeen;  // identifiers of unmarking requests already checked
    bool unmarkRight = true;
    const int32_t pieceCol = 1;
    auto notePieces = [&] {
      for (int32_t r = Grid().GetFixedRows(); r < Grid().GetRowCount(); ++r)
        if (!Grid().GetCell(pieceCol, r).empty())
          shownSinceLoad.insert(Grid().GetCell(pieceCol, r));
    };
    // After each step: an unmarking request newly queued is allowed only when every listed piece
    // is saved, or when the question was asked in that step and answered "Démarquer"; a question
    // names exactly the listed pieces that are not saved.
    size_t questionsBefore = 0;
    auto checkUnmark = [&](bool AAnswer) {
      Lines unsaved;
      for (const std::string& p : mustNotBeUnmarkedUnasked)
        if (!savedPieces.contains(p)) unsaved.push_back(p);
      const bool asked = UnmarkAsked.size() > questionsBefore;
      if (asked && UnmarkAsked.back() != unsaved) {
        unmarkRight = false;
        log.push_back("question named the wrong pieces");
      }
      for (const std::string& d : Form->Session->Comm()->SendBufferManager->FSendBuffer) {
        if (MessageRequestType(d) != Vider || !unmarksSeen.insert(DatagramReqID(d)).second)
          continue;
        log.push_back(std::string("unmark queued") + (asked ? " after the question" : ""));
        if (!unsaved.empty() && !(asked && AAnswer)) {
          unmarkRight = false;
          log.push_back("unmarked with unsaved pieces");
        }
      }
      questionsBefore = UnmarkAsked.size();
    };
    // What undo and redo must do to the expected order, step by step: the deletions and the
    // edits committed since the load, as the user made them. An edit is committed when its
    // editor closes; until then it is pending.
    struct TUndoStep {
      std::function<void()> Undo, Redo;
      bool Changes = true;  // a row with no text deleted or put back changes no order
    };
    std::vector<TUndoStep> history;
    size_t done = 0;
    struct TPendingEdit {
      bool Active = false;
      bool Cip = false;  // the CIP of an empty row, else a quantity
      std::string Code;  // the row's CIP, or the CIP typed
      std::string Before, After;
    } editing;
    std::map<std::string, std::string> hidden;  // quantities of rows whose typed CIP is undone
    auto push = [&](TUndoStep AStep) {
      history.resize(done);
      history.push_back(std::move(AStep));
      ++done;
    };
    auto commit = [&] {
      if (!editing.Active) return;
      editing.Active = false;
      if (editing.Before == editing.After) return;
      const TPendingEdit e = editing;
      if (e.Cip) {
        push({[&, e] {
                hidden[e.After] = expected[e.After];
                expected.erase(e.After);
              },
              [&, e] {
                expected[e.After] = hidden[e.After];
                hidden.erase(e.After);
              }});
      } else {
        auto set = [&, e](const std::string& AQte) {
          if (expected.count(e.Code) != 0) expected[e.Code] = AQte;
        };
        push({[set, e] { set(e.Before); }, [set, e] { set(e.After); }});
      }
      log.push_back("edit committed " + e.Code + " " + e.Before + " -> " + e.After);
    };
    auto commitIfClosed = [&] {
      if (!Control()->EditorMode()) commit();
    };
    auto dataRows = [&] { return Grid().GetRowCount() - Grid().GetFixedRows(); };
    auto closeEditor = [&] {
      if (Control()->EditorMode()) Key(Control(), Qt::Key_Return, "\r");
    };
    auto load = [&] {
      const int before = Asked;
      Click(Form->RecupLignes_Button);
      questionRight = questionRight && Asked - before == (changed ? 1 : 0);
      changed = false;
      shownSinceLoad.clear();
      savedPieces.clear();
      expected.clear();
      history.clear();
      done = 0;
      editing.Active = false;
      hidden.clear();
      for (const TPiece* p : listed)
        for (const auto& [cip, qte] : p->Lines) expected[cip] = qte;
      log.push_back("load");
    };
    auto pumpOne = [&] {
      if (Form->Session->Comm()->SendBufferManager->Count() == 0) return;
      Form->Session->Comm()->SendTimer();
      Spin([&] { return gestion.HasPending(); });
      for (TRequest& r : gestion.Take()) pending.push_back(std::move(r));
      peerKnown = true;
    };
    auto answer = [&](size_t AIndex) {
      const TRequest r = pending[AIndex];
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(AIndex));
      if (r.Type == Vider) return;  // nothing comes back
      const std::string payload =
          r.Type == "LISTEPIECESATELETRANSMETTRE" ? list : byCode.at(r.Payload)->Record;
      const Lines reply = TManualGestion::Reply(r.Type, payload);
      const int copies = chance(15) ? 2 : 1;
      for (int i = 0; i < copies; ++i) outbox.insert(outbox.end(), reply.begin(), reply.end());
      log.push_back("answer " + r.Type + " " + r.Payload + (copies > 1 ? " twice" : ""));
    };
    auto deliver = [&](size_t AIndex, bool AKeep) {
      const std::string d = outbox[AIndex];
      if (!AKeep) outbox.erase(outbox.begin() + static_cast<std::ptrdiff_t>(AIndex));
      log.push_back("deliver " + d.substr(0, 40) + (AKeep ? " (kept)" : ""));
      Deliver(gestion, d);
      notePieces();
    };

    load();
    const int steps = 30 + static_cast<int>(rng() % 50);
    for (int step = 0; step < steps; ++step) {
      const int op = static_cast<int>(rng() % 120);
      UnmarkAnswer = chance(50);
      if (op >= 110) {
        // As the user does: Enter, then Ctrl+Z, or Ctrl+Y / Ctrl+Shift+Z.
        const bool redo = op >= 115;
        closeEditor();
        commitIfClosed();
        if (redo) {
          Redo(chance(50));
        } else {
          Undo();
        }
        if (redo && done < history.size()) {
          history[done].Redo();
          changed = history[done++].Changes || changed;
        } else if (!redo && done > 0) {
          history[--done].Undo();
          changed = history[done].Changes || changed;
        }
        log.push_back(redo ? "redo" : "undo");
      } else if (op >= 105) {
        const int before = Asked;
        Click(Form->Button2);
        questionRight = questionRight && Asked - before == (changed ? 1 : 0);
        log.push_back("unmark");
      } else if (op >= 100) {
        Click(Form->SauvegarderCommande_Button);
        changed = false;
        savedPieces = shownSinceLoad;
        log.push_back("save");
      } else if (op < 6) {
        load();
      } else if (op < 26) {
        pumpOne();
      } else if (op < 41) {
        if (!pending.empty()) answer(pick(pending.size()));
      } else if (op < 66) {
        if (!outbox.empty()) deliver(pick(outbox.size()), chance(15));
      } else if (op < 69) {
        if (!unlisted.empty() && peerKnown) {
          const TPiece* p = unlisted[pick(unlisted.size())];
          log.push_back("late reply " + p->Code);
          for (const auto& d : TManualGestion::Reply(
                   p->Code.rfind("FA", 0) == 0 ? "INFOFACTURE" : "INFODEVIS", p->Record))
            Deliver(gestion, d);
        }
      } else if (op < 77) {
        const int32_t col = 1 + static_cast<int32_t>(rng() % 4);
        log.push_back("title " + std::to_string(col));
        ClickTitle(col);
      } else if (op < 85) {
        if (dataRows() > 0) {
          const int32_t r = chance(50)
                                ? Grid().GetRowCount() - 1
                                : Grid().GetFixedRows() + static_cast<int32_t>(pick(dataRows()));
          const std::string cip = Grid().GetCell(cipCol, r);
          bool held = false;
          for (int32_t c = 1; c <= 4; ++c) held = held || !Grid().GetCell(c, r).empty();
          log.push_back("delete row " + std::to_string(r) + " " + cip);
          commit();  // the deletion closes an open editor first
          DeleteRow(r);
          const bool had = expected.count(cip) != 0;
          const std::string qte = had ? expected[cip] : "";
          push({[&, cip, had, qte] {
                  if (had) expected[cip] = qte;
                },
                [&, cip] { expected.erase(cip); }, held});
          expected.erase(cip);
          changed = changed || held;
        }
      } else if (op < 91) {
        std::vector<int32_t> rows;
        for (int32_t r = Grid().GetFixedRows(); r < Grid().GetRowCount(); ++r)
          if (!Grid().GetCell(cipCol, r).empty()) rows.push_back(r);
        if (!rows.empty()) {
          const int32_t r = rows[pick(rows.size())];
          Select(qteCol, r);
          commitIfClosed();  // an editor elsewhere closed
          const std::string before = Control()->EditorMode() ? Grid().GetCell(qteCol, r) : "";
          const std::string digits = std::to_string(1 + rng() % 99);
          const std::string cip = Grid().GetCell(cipCol, r);
          if (!Control()->EditorMode()) editing = {true, false, cip, Grid().GetCell(qteCol, r), ""};
          QTest::keyClicks(Control(), QString::fromStdString(digits));
          editing.After = before + digits;
          if (expected.count(cip) != 0) expected[cip] = before + digits;
          changed = true;
          log.push_back("type qte " + cip + " " + before + digits);
          if (chance(50)) closeEditor();
        }
      } else if (op < 94) {
        std::vector<int32_t> rows;
        for (int32_t r = Grid().GetFixedRows(); r < Grid().GetRowCount(); ++r) {
          bool empty = true;
          for (int32_t c = 1; c <= 4; ++c) empty = empty && Grid().GetCell(c, r).empty();
          if (empty) rows.push_back(r);
        }
        if (!rows.empty()) {
          const int32_t r = rows[pick(rows.size())];
          Select(cipCol, r);
          closeEditor();
          commitIfClosed();
          const std::string code = "U" + std::to_string(++userLines);
          editing = {true, true, code, "", code};
          QTest::keyClicks(Control(), QString::fromStdString(code));
          expected[code] = "";
          changed = true;
          log.push_back("type cip " + code + " on row " + std::to_string(r));
          if (chance(50)) closeEditor();
        }
      } else {
        if (dataRows() > 0) {
          const int32_t r = Grid().GetFixedRows() + static_cast<int32_t>(pick(dataRows()));
          const int32_t c = 1 + static_cast<int32_t>(rng() % 4);
          Select(c, r);
          closeEditor();
          if (chance(50)) {
            Key(Control(), Qt::Key_Delete, QString(QChar(0x7F)));
          } else {
            Key(Control(), Qt::Key_Backspace, QString(QChar(0x08)));
          }
          log.push_back("delete key on " + std::to_string(c) + "," + std::to_string(r));
        }
      }
      commitIfClosed();
      checkUnmark(UnmarkAnswer);
    }
    // Every request answered and every reply delivered, in some order.
    for (int round = 0; round < 20; ++round) {
      while (Form->Session->Comm()->SendBufferManager->Count() > 0) pumpOne();
      while (!pending.empty()) answer(pick(pending.size()));
      if (outbox.empty()) break;
      std::shuffle(outbox.begin(), outbox.end(), rng);
      while (!outbox.empty()) {
        deliver(0, false);
        checkUnmark(UnmarkAnswer);
      }
    }
    Click(Form->SauvegarderCommande_Button);

    Lines saved;
    std::istringstream in(Order());
    for (std::string l; std::getline(in, l, '\n');) saved.push_back(l);
    Lines want;
    for (const auto& [cip, qte] : expected) want.push_back(cip + " " + qte + "\r");
    std::sort(saved.begin(), saved.end());
    const bool orderRight = saved == want && Trace.FDialogs.empty();
    if (!orderRight) ++orderFailures;
    if (!orderRight || !questionRight || !unmarkRight) {
      std::string why = "seed " + std::to_string(seed) + (orderRight ? "" : " (order)") +
                        (questionRight ? "" : " (question)") + (unmarkRight ? "" : " (unmark)");
      if (failures.empty()) {
        why += "\nsaved:";
        for (const auto& l : saved) why += " [" + l + "]";
        why += "\nwanted:";
        for (const auto& l : want) why += " [" + l + "]";
        why += "\nlist: " + list + "\nsteps:";
        for (const auto& l : log) why += "\n  " + l;
      }
      failures.push_back(why);
    }
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << runs << " runs failed, "
                                << orderFailures << " on the saved order; first: "
                                << (failures.empty() ? "" : failures[0]);
}

// The question before unsaved changes (a typed quantity, a row deleted with the red cross or
// Ctrl+Suppr) are dropped by a load or the window's close, or left out of what "Démarquer" and
// the driver rely on: each answer's effect.
TEST_F(OrderIntegrity, QuestionBeforeUnsavedChangesAreDropped) {
  enum TChange { chTyped, chCross, chCtrlSuppr };
  enum TAction { acLoad, acClose, acUnmark, acDriver };
  struct C {
    const char* Name;
    TChange Change;
    TAction Action;
    TUnsavedAnswer Reply;
    bool SaveFails;
    bool GoesOn;  // the load or the unmark check starts, the window closes, the driver starts
  };
  const std::vector<C> cases = {
      {"typed, load, save", chTyped, acLoad, uaSave, false, true},
      {"typed, load, don't save", chTyped, acLoad, uaDontSave, false, true},
      {"typed, load, cancel", chTyped, acLoad, uaCancel, false, false},
      {"typed, load, save fails", chTyped, acLoad, uaSave, true, false},
      {"typed, close, save", chTyped, acClose, uaSave, false, true},
      {"typed, close, don't save", chTyped, acClose, uaDontSave, false, true},
      {"typed, close, cancel", chTyped, acClose, uaCancel, false, false},
      {"typed, unmark, don't save", chTyped, acUnmark, uaDontSave, false, true},
      {"typed, driver, save fails", chTyped, acDriver, uaSave, true, false},
      {"cross, load, save", chCross, acLoad, uaSave, false, true},
      {"cross, close, don't save", chCross, acClose, uaDontSave, false, true},
      {"cross, unmark, cancel", chCross, acUnmark, uaCancel, false, false},
      {"cross, driver, save", chCross, acDriver, uaSave, false, true},
      {"cross, driver, cancel", chCross, acDriver, uaCancel, false, false},
      {"Ctrl+Suppr, close, cancel", chCtrlSuppr, acClose, uaCancel, false, false},
      {"Ctrl+Suppr, unmark, save", chCtrlSuppr, acUnmark, uaSave, false, true},
      {"Ctrl+Suppr, driver, don't save", chCtrlSuppr, acDriver, uaDontSave, false, true},
  };
  const std::string loaded = Record("FA10001", {Line(CipA1, "a", "1"), Line(CipA2, "b", "2")});
  for (const C& c : cases) {
    SCOPED_TRACE(c.Name);
    TManualGestion gestion;
    Start(gestion.Port());
    Click(Form->RecupLignes_Button);
    AnswerAll(gestion, "FA10001", {{"FA10001", loaded}});
    fs::remove("Data/Commande/Commandes.txt");
    if (c.SaveFails) fs::remove_all("Data/Commande");
    // The driver is missing: a start is seen at once, as the error that it could not start.
    std::string saved, firstCip = CipA2;
    if (c.Change == chTyped) {
      Select(Grid().GetColIndex("Qté"), 1);
      QTest::keyClicks(Control(), "57");
      saved = CipA1 + " 57\r\n" + CipA2 + " 2\r\n";
      firstCip = CipA1;
    } else {
      Select(Grid().GetColIndex("CIP"), 1);
      if (c.Change == chCross) {
        Click(Form->SpeedButton1);
      } else {
        Control()->setFocus();
        Key(Control(), Qt::Key_Delete, QString(QChar(0x7F)), Qt::ControlModifier);
      }
      ASSERT_EQ(Rows().size(), 2u);
      saved = CipA2 + " 2\r\n";
    }
    ASSERT_TRUE(Form->HasUnsavedChanges());
    Asked = 0;
    Answer = c.Reply;
    Trace.FDialogs.clear();
    const size_t queued = Form->Session->Comm()->SendBufferManager->Count();
    switch (c.Action) {
      case acClose:
        EXPECT_EQ(CloseWindow(), c.GoesOn);
        EXPECT_EQ(Form->isVisible(), !c.GoesOn);
        break;
      case acLoad:
        Click(Form->RecupLignes_Button);
        EXPECT_EQ(Form->Session->Comm()->SendBufferManager->Count() - queued, c.GoesOn ? 1u : 0u);
        EXPECT_EQ(Grid().GetCellFromColName("CIP", 1), c.GoesOn ? "" : firstCip);
        break;
      case acUnmark:
        Click(Form->Button2);
        EXPECT_EQ(Form->Session->UnmarkCheckWaiting(), c.GoesOn);
        break;
      case acDriver:
        Click(Form->Button1);
        break;
    }
    const bool saves = c.Reply == uaSave && !c.SaveFails;
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(Order(), saves ? saved : "");
    EXPECT_EQ(fs::exists("Data/Commande/Commandes.txt"), saves);
    const size_t driverErrors = c.Action == acDriver && c.GoesOn ? 1 : 0;
    EXPECT_EQ(Trace.FDialogs.size(), (c.SaveFails ? 1u : 0u) + driverErrors);
    // Saved, or dropped by the new load: nothing is pending any more.
    EXPECT_EQ(Form->HasUnsavedChanges(), !saves && !(c.Action == acLoad && c.GoesOn));
    fs::create_directories("Data/Commande");
  }
}

TEST_F(OrderIntegrity, NoQuestionWithoutUnsavedChanges) {
  TManualGestion gestion;
  Start(gestion.Port());
  const std::map<std::string, std::string> records = {{"FA10001", InvoiceFA10001}};
  Click(Form->RecupLignes_Button);
  AnswerAll(gestion, "FA10001", records);
  // Loaded lines sorted (the empty row first), that empty row deleted, Delete pressed on a
  // closed cell, an editor opened and closed: the order is as loaded.
  ClickTitle(2);
  ASSERT_EQ(Rows()[0], "|||");
  DeleteRow(1);
  Select(2, 1);
  Key(Control(), Qt::Key_Delete, QString(QChar(0x7F)));
  Key(Control(), Qt::Key_F2, "");
  Key(Control(), Qt::Key_Return, "\r");
  Click(Form->RecupLignes_Button);
  AnswerAll(gestion, "FA10001", records);
  // Typed, then saved: nothing left to lose.
  Select(4, 1);
  QTest::keyClicks(Control(), "3");
  Click(Form->SauvegarderCommande_Button);
  Click(Form->RecupLignes_Button);
  EXPECT_EQ(Asked, 0);
  EXPECT_TRUE(CloseWindow());
  EXPECT_EQ(Asked, 0);
}

TEST_F(OrderIntegrity, QuestionBoxTextsAndAnswers) {
  struct C {
    const char* Button;  // nullptr: Escape
    TUnsavedAnswer Answer;
  };
  const std::vector<C> cases = {{"Sauvegarder", uaSave},
                                {"Ne pas sauvegarder", uaDontSave},
                                {"Annuler", uaCancel},
                                {nullptr, uaCancel}};
  for (const C& c : cases) {
    SCOPED_TRACE(c.Button ? c.Button : "Escape");
    const std::unique_ptr<QMessageBox> box = MakeUnsavedQuestionBox(nullptr);
    EXPECT_EQ(box->windowTitle(), "Orvado");
    EXPECT_EQ(box->text(),
              QString::fromUtf8("Les modifications de la commande ne sont pas sauvegardées."));
    QStringList texts;
    for (QAbstractButton* b : box->buttons()) texts << b->text();
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"Annuler", "Ne pas sauvegarder", "Sauvegarder"}));
    // Shown without a modal loop of its own.
    box->show();
    if (c.Button == nullptr) {
      QTest::keyClick(box.get(), Qt::Key_Escape);
    } else {
      for (QAbstractButton* b : box->buttons())
        if (b->text() == c.Button) QTest::mouseClick(b, Qt::LeftButton);
    }
    EXPECT_EQ(UnsavedAnswerOf(*box), c.Answer);
    EXPECT_FALSE(box->isVisible());
  }
}

}  // namespace
