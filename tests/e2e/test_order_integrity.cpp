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
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUdpSocket>
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "Orvado_unit.h"
#include "lcommunicator_unit.h"
#include "lmystringgrid_unit.h"
#include "lstringgrid.h"
#include "lwire_unit.h"
#include "qt_wait.h"
#include "trace_capture.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Runs the event loop until ADone holds; loopback datagrams are there at once, so this spins
// instead of sleeping between rounds.
bool Spin(const std::function<bool()>& ADone, int AMs = 3000) {
  QDeadlineTimer deadline(AMs);
  while (!ADone()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return true;
}

struct TRequest {
  std::string Type;
  std::string Payload;
};

// The Gestion side, driven by hand: requests are read when the test asks, and replies go out
// as the test decides.
class TManualGestion {
 public:
  explicit TManualGestion(uint16_t APort = 0) { FSocket.bind(QHostAddress::LocalHost, APort); }
  uint16_t Port() const { return FSocket.localPort(); }

  // Every request that reached the socket, oldest first; replies go to the last sender.
  std::vector<TRequest> Take() {
    std::vector<TRequest> out;
    while (FSocket.hasPendingDatagrams()) {
      QByteArray data(static_cast<qsizetype>(FSocket.pendingDatagramSize()), '\0');
      FSocket.readDatagram(data.data(), data.size(), &FPeer, &FPeerPort);
      const std::string d = data.toStdString();
      out.push_back({MessageRequestType(d), MessagePayload(d)});
    }
    return out;
  }
  bool HasPending() { return FSocket.hasPendingDatagrams(); }
  // The datagrams of one reply: one whole datagram, or its parts in order.
  static Lines Reply(const std::string& AType, const std::string& APayload) {
    return WrapMessage(MakeMessageText(AType, APayload), NewWireReqID());
  }
  void Send(const std::string& ADatagram) {
    FSocket.writeDatagram(ADatagram.data(), static_cast<qint64>(ADatagram.size()), FPeer,
                          FPeerPort);
  }

 private:
  QUdpSocket FSocket;
  QHostAddress FPeer;
  quint16 FPeerPort = 0;
};

std::string Line(const std::string& ACip, const std::string& ADesignation,
                 const std::string& AQte) {
  return ACip + ";" + ADesignation + ";" + AQte + ";12,50;5,5";
}

std::string Record(const std::string& APiece, const Lines& ALines) {
  std::string r = APiece + ";h2;h3;h4;h5";
  for (const std::string& l : ALines) r += ";" + l;
  return r;
}

class OrderIntegrity : public ::testing::Test {
 public:  // the case tables' steps act on the fixture
  void SetUp() override {
    fs::create_directories("Data/Commande");
    SetUnsavedQuestion([this](QWidget*) {
      ++Asked;
      return Answer;
    });
  }
  void TearDown() override {
    Form.reset();
    SetUnsavedQuestion(nullptr);
  }

  // The window, with its send pump driven by the test (one datagram per call, as each tick).
  void Start(uint16_t APort) {
    WriteFileBytes("Data/Parametres.ini",
                   "[General]\r\nGestionServerIP=127.0.0.1\r\n"
                   "GestionServerPort=" +
                       std::to_string(APort) + "\r\n");
    Form = std::make_unique<TOrvado_Form>();
    Form->show();
    Form->GestionComm->FSendTimer->stop();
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
    const int before = Handled();
    AGestion.Send(ADatagram);
    ASSERT_TRUE(Spin([&] { return Handled() > before; })) << ADatagram.substr(0, 60);
  }
  // Sends everything the window has queued and returns what the Gestion side received.
  std::vector<TRequest> Pump(TManualGestion& AGestion) {
    std::vector<TRequest> got;
    while (Form->GestionComm->SendBufferManager->Count() > 0) {
      Form->GestionComm->SendTimer();
      EXPECT_TRUE(Spin([&] { return AGestion.HasPending(); }));
      for (TRequest& r : AGestion.Take()) got.push_back(std::move(r));
    }
    return got;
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
  // Data rows as "Piece|CIP|Designation|Qté".
  Lines Rows() {
    Lines rows;
    for (int32_t r = Grid().GetFixedRows(); r < Grid().GetRowCount(); ++r) {
      const auto& t = Grid().GetRows(r);
      rows.push_back(t[1] + "|" + t[2] + "|" + t[3] + "|" + t[4]);
    }
    return rows;
  }
  // The title of a data column, clicked as the user does.
  void ClickTitle(int32_t ACol) {
    const TRect r = Control()->CellRect(ACol, 0);
    QTest::mouseClick(Control()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
  }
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
  QLineEdit* Editor() { return Control()->findChild<QLineEdit*>(); }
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

 private:
  size_t FHandledSeen = 0;
  int FHandled = 0;
};

const std::string CipA1 = "3400930000011";
const std::string CipA2 = "3400930000022";
const std::string CipB1 = "3400930000033";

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
    Click(Form->RecupLignes_Button);
    ASSERT_EQ(Pump(gestion).size(), 1u);
    for (const auto& d : TManualGestion::Reply("LISTEPIECESATELETRANSMETTRE", "FA10001;DE2001"))
      Deliver(gestion, d);
    ASSERT_EQ(Pump(gestion).size(), 2u);
    for (const auto& d : TManualGestion::Reply(
             "INFOFACTURE", Record("FA10001", {Line(CipA1, "a", "1"), Line(CipA2, "b", "2")})))
      Deliver(gestion, d);
    c.Act(*this);
    for (const auto& d :
         TManualGestion::Reply("INFODEVIS", Record("DE2001", {Line(CipB1, "c", "3")})))
      Deliver(gestion, d);
    EXPECT_EQ(Rows(), c.RowsBefore);
    Click(Form->SauvegarderCommande_Button);
    EXPECT_EQ(Order(), CipA1 + " 1\r\n" + CipA2 + " 2\r\n" + CipB1 + " 3\r\n");
    EXPECT_EQ(Form->OrderLoad.LineCount, 3);
    EXPECT_TRUE(Trace.FDialogs.empty());
  }
}

// 2. With every data row deleted, a load adds rows below the titles.
TEST_F(OrderIntegrity, LoadAfterEveryRowWasDeletedKeepsTheTitles) {
  TManualGestion gestion;
  Start(gestion.Port());
  const std::map<std::string, std::string> records = {
      {"FA10001", Record("FA10001", {Line(CipA1, "a", "1"), Line(CipA2, "b", "2")})}};
  Click(Form->RecupLignes_Button);
  AnswerAll(gestion, "FA10001", records);
  while (Grid().GetRowCount() > Grid().GetFixedRows()) DeleteRow(Grid().GetRowCount() - 1);
  Click(Form->RecupLignes_Button);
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
      {"FA10001", Record("FA10001", {Line(CipA1, "a", "1"), Line(CipA2, "b", "2")})},
      {"DE2001", Record("DE2001", {Line(CipB1, "c", "3")})},
      {"FA10009", big}};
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
  Form->GestionComm->SendTimer();
  ASSERT_TRUE(WaitUntil([&] { return !Form->GestionComm->IsConnected(); }, 3000));
  Click(Form->RecupLignes_Button);
  Click(Form->RecupLignes_Button);
  TManualGestion gestion(port);
  ASSERT_EQ(gestion.Port(), port);
  ASSERT_TRUE(WaitUntil([&] { return Form->GestionComm->IsConnected(); }, 4000));
  const std::vector<TRequest> lists = Pump(gestion);
  ASSERT_EQ(lists.size(), 2u);
  for (int i = 0; i < 2; ++i)
    for (const auto& d : TManualGestion::Reply("LISTEPIECESATELETRANSMETTRE", "FA10001;DE2001"))
      Deliver(gestion, d);
  AnswerAll(gestion, "FA10001;DE2001",
            {{"FA10001", Record("FA10001", {Line(CipA1, "a", "1"), Line(CipA2, "b", "2")})},
             {"DE2001", Record("DE2001", {Line(CipB1, "c", "3")})}});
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
  for (const auto& d : TManualGestion::Reply(
           "INFOFACTURE", Record("FA10001", {Line(CipA1, "a", "1"), Line(CipA2, "b", "2")})))
    Deliver(gestion, d);
  EXPECT_EQ(Count("Orvado_unit:OnReceiveGestion: piece non demandee par le chargement en cours, "
                  "ignoree : FA10001"),
            1);
  AnswerAll(gestion, "DE2001", {{"DE2001", Record("DE2001", {Line(CipB1, "c", "3")})}});
  EXPECT_EQ(Form->OrderLoad.Number, 2);
  EXPECT_EQ(Form->OrderLoad.Listed, Lines{"DE2001"});
  EXPECT_EQ(Form->OrderLoad.Added, std::set<std::string>{"DE2001"});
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
  QApplication::clipboard()->setText(QString::fromUtf8("\t3\r\n4\x7f"));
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

}  // namespace
