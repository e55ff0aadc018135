// The order session on its own, without any widget: a Gestion endpoint on loopback, the order
// file in a temporary working folder, and what the session tells through its signals.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <QUdpSocket>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Orvado_historique.h"
#include "Orvado_session.h"
#include "gestion_peer.h"
#include "lfilewrite_unit.h"
#include "lutils_unit.h"
#include "manual_gestion.h"
#include "qt_wait.h"
#include "restore_on_exit.h"
#include "trace_capture.h"

#if defined(_WIN32)
// Last: windows.h renames GetMessage and SendMessage, names the headers above declare.
#include <windows.h>
#else
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdio>
#endif

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// The request types, and the lines the session writes about the replies and checks it takes.
const std::string Liste = "LISTEPIECESATELETRANSMETTRE";
const std::string Vider = "VIDERLISTEPIECESATELETRANSMETTRE";
const std::string NotAsked =
    "Orvado_unit:OnReceiveGestion: piece non demandee par le chargement en cours, ignoree : ";
const std::string AddedAlready =
    "Orvado_unit:OnReceiveGestion: lignes de la piece deja ajoutees, ignorees : ";
const std::string ListNotAwaited =
    "Orvado_unit:OnReceiveGestion: liste des pieces non attendue, ignoree";
const std::string AllSaved =
    "Orvado_session:Demarquer: toutes les pieces listees sont dans la commande sauvegardee";
const std::string LateList =
    "Orvado_session:Demarquer: liste des pieces arrivee apres la fin de sa verification, ignoree";
// Beside the invoice and quote most tests load: a quote without lines (five fields), and one
// whose lines text is empty (a sixth field, empty).
const std::string EmptyDE2002 = Record("DE2002", {});
const std::string EmptyDE2003 = Record("DE2003", {""});
// What LinesReceived hands over for them.
const std::string LinesFA10001 = "lines FA10001 " + CipA1 + "|a|1 " + CipA2 + "|b|2";
const std::string LinesDE2001 = "lines DE2001 " + CipB1 + "|c|3";

class OrderSession : public ::testing::Test {
 public:  // the case tables' steps act on the fixture
  void SetUp() override { fs::create_directories("Data/Commande"); }

  // A session towards APort, with every signal noted as a line.
  void Start(uint16_t APort, const std::string& AMore = "") {
    WriteGestionSettings(APort, AMore);
    Session = std::make_unique<TOrderSession>();
    TOrderSession* s = Session.get();
    const auto note = [this](const char* AEvent) {
      return [this, AEvent] { Events.push_back(AEvent); };
    };
    QObject::connect(s, &TOrderSession::LoadStarted, note("load"));
    QObject::connect(s, &TOrderSession::PiecesListed, note("listed"));
    QObject::connect(s, &TOrderSession::LinesReceived,
                     [this](const std::string& APiece, const std::vector<TPieceLine>& ALines) {
                       std::string e = "lines " + APiece;
                       for (const TPieceLine& l : ALines) {
                         e += " " + l.Cip + "|" + l.Designation + "|" + l.Qte;
                       }
                       Events.push_back(e);
                     });
    QObject::connect(s, &TOrderSession::PieceReceived,
                     [this](const std::string& APiece) { Events.push_back("piece " + APiece); });
    QObject::connect(s, &TOrderSession::OrderSaved, [this](int32_t ALines, int32_t AFlagged) {
      Events.push_back("saved " + std::to_string(ALines) + " " + std::to_string(AFlagged));
    });
    QObject::connect(s, &TOrderSession::SaveFailed, note("save failed"));
    QObject::connect(s, &TOrderSession::UnmarkCheckStarted, note("check"));
    QObject::connect(s, &TOrderSession::UnmarkQuestionAsked, [this](const Lines& APieces) {
      Events.push_back("question " + JoinPieces(APieces));
    });
    QObject::connect(s, &TOrderSession::Unmarked, note("unmarked"));
    QObject::connect(s, &TOrderSession::UnmarkCancelled, note("unmark cancelled"));
    QObject::connect(s, &TOrderSession::UnmarkNoAnswer, note("unmark: no answer"));
    QObject::connect(s, &TOrderSession::RequestSent,
                     [this](const std::string& AType) { Queued.push_back(AType); });
    QObject::connect(s, &TOrderSession::DatagramReceived, [this] { ++Datagrams; });
    s->AskUnmarkAnyway = [this](const Lines& APieces) {
      Asked.push_back(APieces);
      return OnQuestion ? OnQuestion() : Anyway;
    };
  }
  bool Has(const std::string& AEvent) {
    return std::find(Events.begin(), Events.end(), AEvent) != Events.end();
  }

  // A fresh session against a fresh Gestion side driven by hand, with its records, an empty
  // order folder and nothing noted yet.
  void StartManual() {
    Session.reset();
    Gestion = std::make_unique<TManualGestion>();
    Start(Gestion->Port());
    Session->Comm()->FSendTimer->stop();
    Gestion->Aim(Session->Comm()->FComponent->LocalPort());
    Events.clear();
    Asked.clear();
    Queued.clear();
    Anyway = false;
    OnQuestion = nullptr;
    Records = Pieces();
    fs::remove_all("Data/Commande");
    fs::create_directories("Data/Commande");
    Trace.FDialogs.clear();
    Trace.Take();
  }
  // What the Gestion side received since the last call, as "TYPE payload"; the session said it
  // queued exactly these.
  Lines Sent() {
    Lines sent;
    Lines types;
    for (const TRequest& r : Gestion->Pump(*Session->Comm())) {
      sent.push_back(r.Payload.empty() ? r.Type : r.Type + " " + r.Payload);
      types.push_back(r.Type);
    }
    EXPECT_EQ(types, Queued) << "the requests the session said it queued";
    Queued.clear();
    return sent;
  }
  // One reply, each of its datagrams delivered once and handled.
  void Answer(const std::string& AType, const std::string& APayload) {
    Reply = TManualGestion::Reply(AType, APayload);
    for (const std::string& d : Reply) Deliver(d);
  }
  // A datagram of the last reply once more, as the network may deliver it.
  void Again(size_t APart = 0) { Deliver(Reply.at(APart)); }
  void Deliver(const std::string& ADatagram) {
    ASSERT_TRUE(Gestion->Deliver(ADatagram, [this] { return Datagrams; }))
        << ADatagram.substr(0, 60);
  }
  // Answers each piece request received since the last call from the records, in order.
  void AnswerPieces() {
    for (const std::string& r : Sent()) {
      const size_t space = r.find(' ');
      ASSERT_NE(space, std::string::npos) << r;
      Answer(r.substr(0, space), Records.at(r.substr(space + 1)));
    }
  }
  // A load whose list is AList, every piece asked for answered from the records.
  void LoadAll(const std::string& AList) {
    Session->StartLoad();
    ASSERT_EQ(Sent(), Lines{Liste});
    Answer(Liste, AList);
    AnswerPieces();
  }
  bool Save() { return Session->SaveOrder({{CipA1, "1"}}, -1); }
  // The session's own trace lines since the last call, each with the header the messenger put
  // before it; the endpoint's lines about each datagram left out.
  Lines Said() {
    const Lines all = Trace.Take();
    const auto own = [](const std::string& L) {
      return L.rfind("Orvado_", 0) == 0 || L.rfind("TQuenby_", 0) == 0 ||
             L.rfind("TStringManager.", 0) == 0;
    };
    const auto header = [](const std::string& L) {
      return L.empty() || L == "---Warning---" || L == "----------ERROR----------";
    };
    Lines said;
    for (size_t i = 0; i < all.size(); ++i) {
      size_t next = i;
      while (next < all.size() && header(all[next])) ++next;
      if (next < all.size() && own(all[next])) said.push_back(all[i]);
    }
    return said;
  }

  TTempWorkDir Dir;
  TTraceCapture Trace;
  std::unique_ptr<TOrderSession> Session;
  std::unique_ptr<TManualGestion> Gestion;
  Lines Events;
  std::vector<Lines> Asked;
  bool Anyway = false;
  std::function<bool()> OnQuestion;  // the answer, when it takes more than a value
  Lines Queued;                      // request types, from RequestSent
  int Datagrams = 0;                 // from DatagramReceived
  Lines Reply;                       // datagrams of the last reply
  // What the Gestion answers for each piece.
  static std::map<std::string, std::string> Pieces() {
    return {{"FA10001", InvoiceFA10001},
            {"DE2001", QuoteDE2001},
            {"DE2002", EmptyDE2002},
            {"DE2003", EmptyDE2003}};
  }
  std::map<std::string, std::string> Records = Pieces();
};

TEST_F(OrderSession, ReadsItsSettings) {
  Start(4000, "[Affichage]\r\nControleLignes=1\r\nBarreEtat=0\r\n");
  EXPECT_TRUE(Session->Settings().ControleLignes);
  EXPECT_FALSE(Session->Settings().BarreEtat);
  EXPECT_EQ(Session->Peer(), "127.0.0.1:4000");
  ASSERT_NE(Session->Comm(), nullptr);
  EXPECT_TRUE(Trace.FDialogs.empty());

  WriteFileBytes("Data/Parametres.ini", "[General]\r\nGestionServerIP=127.0.0.1\r\n");
  Session = std::make_unique<TOrderSession>();
  EXPECT_EQ(Session->Comm(), nullptr);
  EXPECT_EQ(Session->Peer(), "");
  ASSERT_EQ(Trace.FDialogs.size(), 1u);
  EXPECT_NE(Trace.FDialogs[0].find("GestionServerPort"), std::string::npos);
  // Without a server every command says so, and nothing is waited for.
  Session->StartUnmarkCheck();
  EXPECT_EQ(Trace.FDialogs.size(), 2u);
  EXPECT_FALSE(Session->UnmarkCheckWaiting());
}

// The whole routine: load, save, unmark, with the lines handed over and the file written.
TEST_F(OrderSession, LoadsSavesAndUnmarks) {
  TGestionServer gestion;
  gestion.List = "FA10001;DE2001;AV1207";
  gestion.Pieces["FA10001"] =
      Record("FA10001", {Line("3400930000011", "a", "2"), Line("3400930000022", "b", "2")});
  gestion.Pieces["DE2001"] = Record("DE2001", {});
  Start(gestion.Port());
  Session->StartLoad();
  ASSERT_TRUE(WaitUntil([&] { return Session->Load().Added.size() == 2; }));
  EXPECT_TRUE(Has("listed"));
  EXPECT_TRUE(Has("lines FA10001 3400930000011|a|2 3400930000022|b|2"));
  EXPECT_TRUE(Has("lines DE2001"));
  EXPECT_EQ(Session->Load().LineCount, 2);
  EXPECT_EQ(Session->Load().Listed, (Lines{"FA10001", "DE2001"}));

  ASSERT_TRUE(Session->SaveOrder({{"3400930000011", "2"}, {"3400930000022", ""}}, 1));
  EXPECT_EQ(ReadFileBytes("Data/Commande/Commandes.txt"), "3400930000011 2\r\n3400930000022 \r\n");
  EXPECT_TRUE(Has("saved 2 1"));
  EXPECT_EQ(Session->SavedPieces(), (std::set<std::string>{"DE2001", "FA10001"}));

  Session->StartUnmarkCheck();
  ASSERT_TRUE(WaitUntil([&] { return Has("unmarked"); }));
  ASSERT_TRUE(
      WaitUntil([&] { return gestion.Requests.back() == "VIDERLISTEPIECESATELETRANSMETTRE|"; }));
  EXPECT_EQ(
      std::count(gestion.Requests.begin(), gestion.Requests.end(), "LISTEPIECESATELETRANSMETTRE|"),
      2);
  EXPECT_TRUE(Asked.empty());
  EXPECT_TRUE(Trace.FDialogs.empty());
}

TEST_F(OrderSession, AFailedSaveKeepsTheOldOrderAndCountsNothingAsSaved) {
  TGestionServer gestion;
  gestion.List = "FA10001";
  gestion.Pieces["FA10001"] = Record("FA10001", {Line("3400930000011", "a", "2")});
  Start(gestion.Port());
  Session->StartLoad();
  ASSERT_TRUE(WaitUntil([&] { return Session->Load().Added.size() == 1; }));
  fs::create_directories("Data/Commande/Commandes.txt");
  EXPECT_FALSE(Session->SaveOrder({{"3400930000011", "1"}}, -1));
  EXPECT_TRUE(Has("save failed"));
  ASSERT_EQ(Trace.FDialogs.size(), 1u);
  EXPECT_NE(Trace.FDialogs[0].find("./Data/Commande/Commandes.txt"), std::string::npos);
  EXPECT_TRUE(Session->SavedPieces().empty());
  // So unmarking asks first.
  Session->StartUnmarkCheck();
  ASSERT_TRUE(WaitUntil([&] { return Has("unmark cancelled"); }));
  EXPECT_EQ(Asked, std::vector<Lines>{{"FA10001"}});
}

// Files of the history folder, sorted by name: all of them, or those ending with AEnd.
Lines HistoryFiles(const std::string& AEnd = "") {
  Lines names;
  if (!fs::is_directory("Data/Historique")) return names;
  for (const auto& e : fs::directory_iterator("Data/Historique")) {
    const std::string name = e.path().filename().string();
    if (name.size() >= AEnd.size() &&
        name.compare(name.size() - AEnd.size(), AEnd.size(), AEnd) == 0)
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A copy's details file, beside it.
std::string DetailOf(const std::string& ACopy) {
  return ACopy.substr(0, ACopy.size() - 4) + ".lignes";
}

size_t Count(const Lines& ALines, const std::string& AText) {
  return static_cast<size_t>(std::count(ALines.begin(), ALines.end(), AText));
}

// Every save leaves its own file with the very bytes of the order, saves within the same second
// included (they get a suffix), and beside it the lines' pieces and designations and the pieces
// the save counted, which give the order back as it was in the grid.
TEST_F(OrderSession, EverySavedOrderIsKeptInTheHistory) {
  Start(4000);
  const std::vector<std::vector<TOrderLine>> orders = {
      {{"3400930000011", "2", "FA10001", "DOLIPRANE 1000 MG"}},
      {},
      {{"3400930000011", "1", "FA10001", "DOLIPRANE\t%20 1000"},
       {"3400930000022", "12", "DE2001", "SÉRUM PHYSIOLOGIQUE"}}};
  const std::vector<std::set<std::string>> pieces = {{"FA10001"}, {}, {"DE2001", "FA10001"}};
  std::map<std::string, size_t> wanted;  // the copy's bytes, and which order they are
  for (size_t i = 0; i < orders.size(); ++i) {
    ASSERT_TRUE(Session->SaveOrder(orders[i], -1, pieces[i]));
    wanted[ReadFileBytes("Data/Commande/Commandes.txt")] = i;
  }
  const Lines names = HistoryFiles(".txt");
  ASSERT_EQ(names.size(), orders.size());
  EXPECT_EQ(HistoryFiles().size(), 2 * orders.size()) << "each copy with its details";
  std::set<size_t> kept;
  const std::regex pattern(R"(Commandes-\d{8}-\d{6}(-\d+)?\.txt)");
  for (const std::string& n : names) {
    EXPECT_TRUE(std::regex_match(n, pattern)) << n;
    const auto order = wanted.find(ReadFileBytes(fs::path("Data/Historique") / n));
    ASSERT_NE(order, wanted.end()) << n;
    kept.insert(order->second);
    const TSavedOrder back = ReadSavedOrder(QDir("Data/Historique"), QString::fromStdString(n));
    EXPECT_TRUE(back.Found && back.Detailed) << n;
    const std::vector<TOrderLine>& lines = orders[order->second];
    ASSERT_EQ(back.Lines.size(), lines.size()) << n;
    for (size_t l = 0; l < lines.size(); ++l) {
      EXPECT_EQ(back.Lines[l].Cip, lines[l].Cip);
      EXPECT_EQ(back.Lines[l].Qte, lines[l].Qte);
      EXPECT_EQ(back.Lines[l].Piece, lines[l].Piece);
      EXPECT_EQ(back.Lines[l].Designation, lines[l].Designation);
    }
    const std::set<std::string>& p = pieces[order->second];
    EXPECT_EQ(back.Pieces, Lines(p.begin(), p.end())) << n;
  }
  EXPECT_EQ(kept.size(), orders.size());
  EXPECT_EQ(Count(Trace.FLines, "---Warning---"), 0u);
}

// A copy without details it matches comes back as the driver reads it, each line split at its
// first space: nothing but the copy's bytes is ever taken for the order.
TEST_F(OrderSession, ACopyWithoutItsDetailsComesBackAsTheDriverReadsIt) {
  fs::create_directories("Data/Historique");
  const std::string copy = "3400930000011 2\r\n3400930000022 \r\n3400 9300 12\r\n";
  const std::vector<TOrderLine> lines = {{"3400930000011", "2", "FA10001", "DOLIPRANE"},
                                         {"3400930000022", "", "FA10001", "ZOLPIDEM"},
                                         {"3400 9300", "12", "DE2001", "SERUM"}};
  const std::string details = HistoryDetailBytes(lines, {"DE2001", "FA10001"});
  const struct {
    const char* Name;
    std::optional<std::string> Details;
    bool Detailed;
  } cases[] = {
      {"its own details", details, true},
      {"no details (saved before they were kept)", std::nullopt, false},
      {"details of another order",
       HistoryDetailBytes({{"3400930000099", "1", "FA10002", "AUTRE"}}, {"FA10002"}), false},
      {"details cut short", details.substr(0, details.size() - 5), false},
      {"a file of another program", std::string("CIP;Qte\r\n"), false},
  };
  const QDir dir("Data/Historique");
  const QString name = "Commandes-20270103-091502.txt";
  WriteFileBytes("Data/Historique/Commandes-20270103-091502.txt", copy);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove("Data/Historique/Commandes-20270103-091502.lignes");
    if (c.Details) WriteFileBytes("Data/Historique/Commandes-20270103-091502.lignes", *c.Details);
    const TSavedOrder back = ReadSavedOrder(dir, name);
    EXPECT_TRUE(back.Found);
    EXPECT_EQ(back.When, QDateTime(QDate(2027, 1, 3), QTime(9, 15, 2)));
    EXPECT_EQ(back.Detailed, c.Detailed);
    ASSERT_EQ(back.Lines.size(), 3u);
    std::string bytes;
    for (size_t i = 0; i < back.Lines.size(); ++i) {
      const TOrderLine& l = back.Lines[i];
      bytes += l.Cip + " " + l.Qte + "\r\n";
      EXPECT_EQ(l.Piece, c.Detailed ? lines[i].Piece : "");
      EXPECT_EQ(l.Designation, c.Detailed ? lines[i].Designation : "");
    }
    EXPECT_EQ(bytes, copy) << "the copy's bytes, line for line";
    EXPECT_EQ(back.Lines[2].Cip, c.Detailed ? "3400 9300" : "3400");
    EXPECT_EQ(back.Pieces, (c.Detailed ? Lines{"DE2001", "FA10001"} : Lines{}));
  }
  EXPECT_FALSE(ReadSavedOrder(dir, "Commandes-20270103-091503.txt").Found);
}

// Past the bound the oldest files go, by the time in their names (a suffixed name is later
// than the plain one of its second), each with its details; files of other names stay.
TEST_F(OrderSession, TheHistoryKeepsTheNewestUpToItsBound) {
  fs::create_directories("Data/Historique");
  const Lines old = {"Commandes-20240101-080000.txt", "Commandes-20240101-080000-2.txt",
                     "Commandes-20240101-080000-10.txt", "Commandes-20240102-090000.txt"};
  for (const std::string& n : old) WriteFileBytes(fs::path("Data/Historique") / n, n);
  // Details of the oldest and of the third: both go with their copies.
  for (const std::string& n : {old[0], old[2]}) {
    WriteFileBytes(fs::path("Data/Historique") / DetailOf(n), "ORVADO-HISTORIQUE 1\r\n");
  }
  WriteFileBytes("Data/Historique/notes.txt", "kept");
  Start(4000);
  Session->HistoryLimit = 3;
  ASSERT_TRUE(Session->SaveOrder({{"3400930000011", "2"}}, -1));
  Lines names = HistoryFiles(".txt");
  EXPECT_EQ(names.size(), 4u);
  for (const std::string& gone : {old[0], old[1]}) EXPECT_EQ(Count(names, gone), 0u) << gone;
  for (const std::string& stays : {old[2], old[3], std::string("notes.txt")}) {
    EXPECT_EQ(Count(names, stays), 1u) << stays;
  }
  Lines details = HistoryFiles(".lignes");
  ASSERT_EQ(details.size(), 2u) << ::testing::PrintToString(details);
  EXPECT_EQ(details[0], DetailOf(old[2]));
  ASSERT_TRUE(Session->SaveOrder({{"3400930000022", "5"}}, -1));
  names = HistoryFiles(".txt");
  EXPECT_EQ(Count(names, old[2]), 0u);
  EXPECT_EQ(Count(names, old[3]), 1u);
  EXPECT_EQ(names.size(), 4u);
  details = HistoryFiles(".lignes");
  EXPECT_EQ(details.size(), 2u) << ::testing::PrintToString(details);
  EXPECT_EQ(Count(details, DetailOf(old[2])), 0u);
  // Every copy saved here has its own details, and no details stay without their copy.
  for (const std::string& d : details) {
    EXPECT_EQ(Count(names, d.substr(0, d.size() - 7) + ".txt"), 1u) << d;
  }
}

// A clock far behind (a flat battery) names each new copy as the oldest of the history: the
// bound still takes the copies written first, never the one just written.
TEST_F(OrderSession, AWrongClockNeverRemovesTheCopyJustWritten) {
  fs::create_directories("Data/Historique");
  Lines old;
  for (int i = 0; i < CONST_HISTORY_LIMIT; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Commandes-2026%02d%02d-%06d.txt", 1 + i / 28 % 12, 1 + i % 28,
                  80000 + i);
    old.push_back(name);
    WriteFileBytes(fs::path("Data/Historique") / name, "ancienne\r\n");
  }
  std::sort(old.begin(), old.end());
  Start(4000);
  Session->HistoryClock = [] { return QDateTime(QDate(2000, 1, 1), QTime(8, 0)); };
  for (const char* qte : {"1", "2", "3"}) {
    ASSERT_TRUE(Session->SaveOrder({{"3400930000011", qte}}, -1));
  }
  const Lines names = HistoryFiles(".txt");
  ASSERT_EQ(names.size(), static_cast<size_t>(CONST_HISTORY_LIMIT));
  const Lines fresh = {"Commandes-20000101-080000-2.txt", "Commandes-20000101-080000-3.txt",
                       "Commandes-20000101-080000.txt"};
  Lines details;
  for (const std::string& f : fresh) details.push_back(DetailOf(f));
  EXPECT_EQ(HistoryFiles(".lignes"), details);
  for (size_t i = 0; i < fresh.size(); ++i) {
    EXPECT_EQ(names[i], fresh[i]);
    EXPECT_EQ(ReadFileBytes(fs::path("Data/Historique") / fresh[i]), std::string("3400930000011 ") +
                                                                         (i == 2   ? "1"
                                                                          : i == 0 ? "2"
                                                                                   : "3") +
                                                                         "\r\n");
  }
  for (size_t i = 0; i < old.size(); ++i) {
    EXPECT_EQ(std::count(names.begin(), names.end(), old[i]), i < 3 ? 0 : 1) << old[i];
  }
  EXPECT_EQ(Count(Trace.FLines, "---Warning---"), 0u);
}

// A history that cannot be written never costs the order: it is saved, and one warning says
// why the history is not.
TEST_F(OrderSession, AHistoryThatCannotBeWrittenLeavesTheOrderSavedAndOneWarning) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"a file in place of the folder", [] { WriteFileBytes("Data/Historique", "not a folder"); }},
      {"a read-only folder",
       [] {
         fs::create_directories("Data/Historique");
         fs::permissions("Data/Historique", fs::perms::owner_all | fs::perms::owner_write,
                         fs::perm_options::remove);
         fs::permissions("Data/Historique", fs::perms::owner_read | fs::perms::owner_exec,
                         fs::perm_options::add);
       }},
      // Binds every account: the device that holds the folder is full.
      {"a full disk",
       [] {
         fs::create_directories("Data/Historique");
         SetFolderSpaceForTests("./Data/Historique", 0);
       }},
  };
  Start(4000);
  for (const auto& [name, prepare] : cases) {
    SCOPED_TRACE(name);
    std::error_code ec;
    fs::permissions("Data/Historique", fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all("Data/Historique");
    prepare();
    const bool fullDisk = std::string(name) == "a full disk";
    if (!fullDisk) {
      // Permissions bind neither root nor Windows: only a folder that refuses a file counts.
      std::ofstream probe(fs::path("Data/Historique") / "probe");
      if (probe.is_open()) {
        probe.close();
        fs::remove(fs::path("Data/Historique") / "probe");
        std::printf("[ SKIPPED  ] %s: this account writes into it all the same\n", name);
        continue;
      }
    }
    Trace.Clear();
    Events.clear();
    ASSERT_TRUE(Session->SaveOrder({{"3400930000011", "3"}}, -1));
    EXPECT_TRUE(Has("saved 1 -1"));
    EXPECT_EQ(ReadFileBytes("Data/Commande/Commandes.txt"), "3400930000011 3\r\n");
    EXPECT_EQ(Count(Trace.FLines, "---Warning---"), 1u);
    EXPECT_TRUE(std::any_of(Trace.FLines.begin(), Trace.FLines.end(), [](const std::string& L) {
      return L.find("historique ./Data/Historique/Commandes-") != std::string::npos;
    })) << ::testing::PrintToString(Trace.FLines);
    EXPECT_TRUE(Trace.FDialogs.empty());
    SetFolderSpaceForTests("", -1);
    if (fullDisk) {
      EXPECT_TRUE(fs::is_empty("Data/Historique")) << "no empty or cut copy";
    }
  }
  std::error_code ec;
  fs::permissions("Data/Historique", fs::perms::owner_all, fs::perm_options::add, ec);
}

// A Gestion that stays silent: the check gives up after its wait, sending nothing.
TEST_F(OrderSession, UnmarkGivesUpWithoutAnAnswer) {
  QUdpSocket silent;
  ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
  Start(silent.localPort());
  Session->UnmarkTimeoutMs = 200;
  Session->StartUnmarkCheck();
  EXPECT_TRUE(Session->UnmarkCheckWaiting());
  ASSERT_TRUE(WaitUntil([&] { return Has("unmark: no answer"); }));
  EXPECT_FALSE(Session->UnmarkCheckWaiting());
  EXPECT_EQ(Trace.FDialogs,
            Lines{"Orvado_session:Demarquer: la Gestion n'a pas répondu, démarquage non envoyé"});
  QTest::qWait(100);
  while (silent.hasPendingDatagrams()) {
    QByteArray d(static_cast<qsizetype>(silent.pendingDatagramSize()), '\0');
    silent.readDatagram(d.data(), d.size());
    EXPECT_EQ(MessageRequestType(d.toStdString()), "LISTEPIECESATELETRANSMETTRE");
  }
}

// A load's request sent while nobody listened is lost with the socket that closed on it: the
// unmark check afterwards takes its own answer, not one meant for the lost request.
TEST_F(OrderSession, ListRequestsLostWithAClosedSocketAreForgotten) {
  const uint16_t port = FreePort();
  Start(port);
  Session->StartLoad();
  ASSERT_TRUE(WaitUntil([&] { return !Session->Comm()->IsConnected(); }, 3000));
  Session->StartUnmarkCheck();
  TGestionServer gestion(port);
  ASSERT_EQ(gestion.Port(), port);
  ASSERT_TRUE(WaitUntil([&] { return Has("unmarked") && gestion.Requests.size() == 2; }, 4000));
  EXPECT_EQ(gestion.Requests,
            (Lines{"LISTEPIECESATELETRANSMETTRE|", "VIDERLISTEPIECESATELETRANSMETTRE|"}));
}

// One load asks for each invoice and quote of its list once, in list order (other entries, such
// as credit notes, are skipped without a word), and hands each piece's lines over once, in the
// order its replies come.
TEST_F(OrderSession, EachListedPieceIsAskedForAndAddedOnce) {
  const std::string big = Record("FA10009", {Line(CipA1, std::string(12000, 'x'), "1"),
                                             Line(CipA2, std::string(12000, 'y'), "2")});
  struct C {
    const char* Name;
    std::string List;
    Lines Asked;
    std::function<void(OrderSession&)> Replies;  // null: each piece asked for, answered once
    Lines Events;                                // after "load" and "listed"
    Lines Said;
    int32_t LineCount;
  };
  const std::vector<C> cases = {
      {"invoices and quotes in list order, other entries skipped",
       "FA10001;AV1207;DE2001;XYZ;",
       {"INFOFACTURE FA10001", "INFODEVIS DE2001"},
       nullptr,
       {LinesFA10001, "piece FA10001", LinesDE2001, "piece DE2001"},
       {},
       3},
      {"a piece listed twice",
       "DE2001;FA10001;DE2001",
       {"INFODEVIS DE2001", "INFOFACTURE FA10001"},
       nullptr,
       {LinesDE2001, "piece DE2001", LinesFA10001, "piece FA10001"},
       {},
       3},
      {"an empty list", "", {}, nullptr, {}, {}, 0},
      // DE2002 is five fields: its lines text is read past the record's end, with the usual
      // warning. DE2003's sixth field is there, empty.
      {"pieces without lines",
       "DE2002;DE2003",
       {"INFODEVIS DE2002", "INFODEVIS DE2003"},
       nullptr,
       {"lines DE2002", "piece DE2002", "lines DE2003", "piece DE2003"},
       {"---Warning---", "TStringManager.ExtractFields : Bad indexes"},
       0},
      {"replies in another order than asked",
       "FA10001;DE2001",
       {"INFOFACTURE FA10001", "INFODEVIS DE2001"},
       [](OrderSession& T) {
         T.Answer("INFODEVIS", QuoteDE2001);
         T.Answer("INFOFACTURE", InvoiceFA10001);
       },
       {LinesDE2001, "piece DE2001", LinesFA10001, "piece FA10001"},
       {},
       3},
      {"a reply in parts",
       "FA10009",
       {"INFOFACTURE FA10009"},
       [&](OrderSession& T) {
         T.Answer("INFOFACTURE", big);
         EXPECT_EQ(T.Reply.size(), 2u);
       },
       {"lines FA10009 " + CipA1 + "|" + std::string(12000, 'x') + "|1 " + CipA2 + "|" +
            std::string(12000, 'y') + "|2",
        "piece FA10009"},
       {},
       2},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.Name);
    StartManual();
    Session->StartLoad();
    EXPECT_EQ(Session->Load().Number, 1);
    EXPECT_FALSE(Session->Load().ListReceived);
    ASSERT_EQ(Sent(), Lines{Liste});
    Answer(Liste, c.List);
    EXPECT_TRUE(Session->Load().ListReceived);
    Lines listed;
    for (const std::string& a : c.Asked) listed.push_back(a.substr(a.find(' ') + 1));
    EXPECT_EQ(Session->Load().Listed, listed);
    EXPECT_EQ(Session->Load().Awaited(), listed);
    if (c.Replies) {
      EXPECT_EQ(Sent(), c.Asked);
      c.Replies(*this);
    } else {
      AnswerPieces();
    }
    Lines events = {"load", "listed"};
    events.insert(events.end(), c.Events.begin(), c.Events.end());
    EXPECT_EQ(Events, events);
    EXPECT_EQ(Said(), c.Said);
    EXPECT_EQ(Session->Load().Added, std::set<std::string>(listed.begin(), listed.end()));
    EXPECT_TRUE(Session->Load().Awaited().empty());
    EXPECT_EQ(Session->Load().LineCount, c.LineCount);
    EXPECT_TRUE(Trace.FDialogs.empty());
  }
}

// A second list answer, a copy of one, a reply handled twice, a reply for a piece the current
// load did not ask for (an earlier load's, another spelling, one before the list came): each adds
// nothing and leaves its line in the trace, and what the load asked for is added once.
TEST_F(OrderSession, RepliesThatAddNothing) {
  struct C {
    const char* Name;
    std::function<void(OrderSession&)> Run;
    Lines Said;
    Lines Events;
    std::set<std::string> Added;
  };
  const std::vector<C> cases = {
      {"a second list answer, after two clicks",
       [](OrderSession& T) {
         T.Session->StartLoad();
         T.Session->StartLoad();
         ASSERT_EQ(T.Sent(), (Lines{Liste, Liste}));
         T.Answer(Liste, "FA10001");
         T.Answer(Liste, "FA10001;DE2001");
         T.AnswerPieces();
         EXPECT_EQ(T.Session->Load().Number, 2);
       },
       {ListNotAwaited},
       {"load", "load", "listed", LinesFA10001, "piece FA10001"},
       {"FA10001"}},
      {"a copy of the list answer",
       [](OrderSession& T) {
         T.Session->StartLoad();
         T.Sent();
         T.Answer(Liste, "FA10001");
         T.Again();
         T.AnswerPieces();
       },
       {"Orvado_session:OnReceiveGestion: liste des pieces deja recue, copie ignoree"},
       {"load", "listed", LinesFA10001, "piece FA10001"},
       {"FA10001"}},
      {"a list answer to lines taken back",
       [](OrderSession& T) {
         T.Session->TakeBackLoad({"FA10001"});
         T.Answer(Liste, "FA10001;DE2001");
         EXPECT_EQ(T.Sent(), Lines{});
       },
       {ListNotAwaited},
       {},
       {"FA10001"}},
      {"a reply's datagram twice",
       [](OrderSession& T) {
         T.LoadAll("DE2001");
         T.Again();
       },
       {AddedAlready + "DE2001"},
       {"load", "listed", LinesDE2001, "piece DE2001"},
       {"DE2001"}},
      {"a piece's reply sent again",
       [](OrderSession& T) {
         T.LoadAll("DE2001");
         T.Answer("INFODEVIS", QuoteDE2001);
       },
       {AddedAlready + "DE2001"},
       {"load", "listed", LinesDE2001, "piece DE2001"},
       {"DE2001"}},
      // A warning, saved at once, that names the code received and the pieces still awaited.
      {"a piece the load did not ask for",
       [](OrderSession& T) {
         T.Session->StartLoad();
         T.Sent();
         T.Answer(Liste, "DE2001");
         T.Answer("INFOFACTURE", Record("FA10245", {Line(CipA1, "a", "1")}));
         EXPECT_NE(ReadFileBytes("trace.txt")
                       .find("---Warning---\r\n" + NotAsked +
                             "'FA10245' ; pieces attendues : DE2001\r\n"),
                   std::string::npos);
         T.AnswerPieces();
       },
       {"---Warning---", NotAsked + "'FA10245' ; pieces attendues : DE2001"},
       {"load", "listed", LinesDE2001, "piece DE2001"},
       {"DE2001"}},
      {"a listed piece's code spelled otherwise",
       [](OrderSession& T) {
         T.Session->StartLoad();
         T.Sent();
         T.Answer(Liste, "DE2001");
         T.Answer("INFODEVIS", Record("de2001 ", {Line(CipB1, "c", "3")}));
         T.AnswerPieces();
       },
       {"---Warning---", NotAsked + "'de2001 ' ; pieces attendues : DE2001"},
       {"load", "listed", LinesDE2001, "piece DE2001"},
       {"DE2001"}},
      {"a reply before the list answer",
       [](OrderSession& T) {
         T.Session->StartLoad();
         T.Sent();
         T.Answer("INFOFACTURE", InvoiceFA10001);
         T.Answer(Liste, "FA10001");
         T.AnswerPieces();
       },
       {"---Warning---", NotAsked + "'FA10001' ; pieces attendues : aucune"},
       {"load", "listed", LinesFA10001, "piece FA10001"},
       {"FA10001"}},
      // The Gestion unmarked FA10001 meanwhile: the second load lists DE2001 only, and the first
      // load's reply for FA10001 comes late, before and after the second load's own reply.
      {"replies of an earlier load",
       [](OrderSession& T) {
         T.Session->StartLoad();
         T.Sent();
         T.Answer(Liste, "FA10001;DE2001");
         ASSERT_EQ(T.Sent(), (Lines{"INFOFACTURE FA10001", "INFODEVIS DE2001"}));
         T.Session->StartLoad();
         EXPECT_TRUE(T.Session->Load().Listed.empty());
         T.Sent();
         T.Answer(Liste, "DE2001");
         T.Answer("INFOFACTURE", InvoiceFA10001);
         T.AnswerPieces();
         T.Answer("INFOFACTURE", InvoiceFA10001);
         EXPECT_EQ(T.Session->Load().Number, 2);
         EXPECT_EQ(T.Session->Load().Listed, Lines{"DE2001"});
       },
       {"---Warning---", NotAsked + "'FA10001' ; pieces attendues : DE2001", "---Warning---",
        NotAsked + "'FA10001' ; pieces attendues : aucune"},
       {"load", "listed", "load", "listed", LinesDE2001, "piece DE2001"},
       {"DE2001"}},
      {"replies to lines taken back",
       [](OrderSession& T) {
         T.Session->TakeBackLoad({"FA10001"});
         T.Answer("INFOFACTURE", InvoiceFA10001);
         T.Answer("INFODEVIS", QuoteDE2001);
       },
       {AddedAlready + "FA10001", "---Warning---",
        NotAsked + "'DE2001' ; pieces attendues : aucune"},
       {},
       {"FA10001"}},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.Name);
    StartManual();
    c.Run(*this);
    EXPECT_EQ(Said(), c.Said);
    EXPECT_EQ(Events, c.Events);
    EXPECT_EQ(Session->Load().Added, c.Added);
    EXPECT_TRUE(Session->Load().Awaited().empty());
    EXPECT_TRUE(Trace.FDialogs.empty());
  }
}

// A record without its piece code, or whose lines are not whole (five fields each), is refused
// with its error and hands nothing over. A listed piece refused so is received, not added: it is
// no longer awaited.
TEST_F(OrderSession, MalformedRecordsAreRefusedWithTheirError) {
  const std::string noCode =
      "TQuenby_Client_Form.LoadPieceData : il faut au minimum un nom de piece";
  // The text ends with a space, and the messenger puts one more before the number.
  const std::string badCount = "Orvado_unit:OnReceiveGestion: nombre de champs incorrect  ";
  struct C {
    const char* Name;
    std::string Record;
    Lines Said;
    bool Received;  // the listed FA10001 is refused, rather than still awaited
  };
  const std::vector<C> cases = {
      {"no piece code",
       Record("", {Line(CipA1, "a", "1")}),
       {"", "----------ERROR----------", noCode},
       false},
      {"nothing at all",
       "",
       {"---Warning---", "TStringManager.ExtractFields : Bad indexes", "",
        "----------ERROR----------", noCode},
       false},
      {"seven line fields",
       Record("FA10001", {Line(CipA1, "a", "1"), "x;y"}),
       {"", "----------ERROR----------", badCount + "7"},
       true},
      {"a line of one field",
       "FA10001;h2;h3;h4;h5;" + CipA1,
       {"", "----------ERROR----------", badCount + "1"},
       true},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.Name);
    StartManual();
    Session->StartLoad();
    Sent();
    Answer(Liste, "FA10001");
    ASSERT_EQ(Sent(), Lines{"INFOFACTURE FA10001"});
    Events.clear();
    Answer("INFOFACTURE", c.Record);
    EXPECT_EQ(Said(), c.Said);
    ASSERT_EQ(Trace.FDialogs.size(), 1u);
    EXPECT_EQ(Trace.FDialogs[0], c.Said.back());
    EXPECT_EQ(Events, c.Received ? Lines{"piece FA10001"} : Lines{});
    EXPECT_TRUE(Session->Load().Added.empty());
    EXPECT_EQ(Session->Load().Rejected,
              c.Received ? std::set<std::string>{"FA10001"} : std::set<std::string>{});
    EXPECT_EQ(Session->Load().Awaited(), c.Received ? Lines{} : Lines{"FA10001"});
    EXPECT_EQ(Session->Load().LineCount, 0);
  }
}

// What counts as saved: the pieces the current load had added (with lines or none) when a save
// succeeded, or those the save was given; nothing of a failed save, of a refused piece, of a
// piece that came after the save, or of an earlier load.
TEST_F(OrderSession, WhatCountsAsSaved) {
  using Set = std::set<std::string>;
  struct C {
    const char* Name;
    std::function<void(OrderSession&)> Run;
    Set Saved;
  };
  const std::vector<C> cases = {
      {"the load's pieces, one without lines",
       [](OrderSession& T) {
         T.LoadAll("FA10001;DE2002");
         EXPECT_TRUE(T.Session->SavedPieces().empty()) << "before the save";
         EXPECT_TRUE(T.Save());
       },
       {"DE2002", "FA10001"}},
      {"only the pieces added before the save",
       [](OrderSession& T) {
         T.Session->StartLoad();
         T.Sent();
         T.Answer(Liste, "FA10001;DE2001");
         T.Sent();
         T.Answer("INFOFACTURE", InvoiceFA10001);
         EXPECT_TRUE(T.Save());
         T.Answer("INFODEVIS", QuoteDE2001);
       },
       {"FA10001"}},
      {"the pieces the save was given",
       [](OrderSession& T) {
         T.LoadAll("FA10001;DE2001");
         EXPECT_TRUE(T.Session->SaveOrder({{CipA1, "1"}}, -1, Set{"FA10001"}));
       },
       {"FA10001"}},
      {"not a refused piece",
       [](OrderSession& T) {
         T.Records["FA10001"] = Record("FA10001", {"x;y"});
         T.LoadAll("FA10001;DE2001");
         EXPECT_TRUE(T.Save());
       },
       {"DE2001"}},
      {"a failed save keeps what the last good one saved",
       [](OrderSession& T) {
         T.Session->StartLoad();
         T.Sent();
         T.Answer(Liste, "FA10001;DE2001");
         T.Sent();
         T.Answer("INFOFACTURE", InvoiceFA10001);
         EXPECT_TRUE(T.Save());
         T.Answer("INFODEVIS", QuoteDE2001);
         fs::remove("Data/Commande/Commandes.txt");
         fs::create_directories("Data/Commande/Commandes.txt");
         EXPECT_FALSE(T.Save());
       },
       {"FA10001"}},
      {"a new load after a save",
       [](OrderSession& T) {
         T.LoadAll("FA10001");
         EXPECT_TRUE(T.Save());
         T.Session->StartLoad();
         EXPECT_EQ(T.Session->Load().Number, 2);
         EXPECT_TRUE(T.Session->Load().Added.empty());
       },
       {}},
      {"lines taken back, then saved",
       [](OrderSession& T) {
         T.Session->TakeBackLoad({"FA10001", "DE2001", "FA10001"});
         const TOrderLoad& load = T.Session->Load();
         EXPECT_EQ(load.Number, 1);
         EXPECT_TRUE(load.ListReceived);
         EXPECT_EQ(load.Listed, (Lines{"FA10001", "DE2001"}));
         EXPECT_EQ(load.Added, (Set{"DE2001", "FA10001"}));
         EXPECT_TRUE(load.Awaited().empty());
         EXPECT_TRUE(T.Session->SavedPieces().empty()) << "before the save";
         EXPECT_TRUE(T.Save());
       },
       {"DE2001", "FA10001"}},
      {"lines taken back after a save",
       [](OrderSession& T) {
         T.LoadAll("FA10001");
         EXPECT_TRUE(T.Save());
         T.Session->TakeBackLoad({"DE2001"});
         EXPECT_EQ(T.Session->Load().Number, 2);
       },
       {}},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.Name);
    StartManual();
    c.Run(*this);
    EXPECT_EQ(Session->SavedPieces(), c.Saved);
  }
}

// "Démarquer" asks the Gestion for its list, and unmarks at once only when every invoice and
// quote it lists is saved. Otherwise the question names those that are not, each once, and the
// answer decides (no one to ask: no); the trace says which pieces, and what was answered.
TEST_F(OrderSession, UnmarkAsksAboutEachListedPieceNotSaved) {
  struct C {
    const char* Name;
    std::function<void(OrderSession&)> Before;
    std::string List;  // at the check
    Lines Named;       // empty: no question, unmarked at once
  };
  const std::vector<C> cases = {
      {"every listed piece saved, a credit note besides",
       [](OrderSession& T) {
         T.LoadAll("FA10001;DE2002");
         ASSERT_TRUE(T.Save());
       },
       "FA10001;AV1207;DE2002",
       {}},
      {"nothing listed", [](OrderSession&) {}, "", {}},
      {"created at the counter after the load",
       [](OrderSession& T) {
         T.LoadAll("FA10001");
         ASSERT_TRUE(T.Save());
       },
       "FA10001;FA10245",
       {"FA10245"}},
      {"loaded, never saved",
       [](OrderSession& T) { T.LoadAll("FA10001;DE2001"); },
       "FA10001;DE2001",
       {"FA10001", "DE2001"}},
      {"saved before its reply came",
       [](OrderSession& T) {
         T.Session->StartLoad();
         T.Sent();
         T.Answer(Liste, "FA10001;DE2001");
         T.Sent();
         T.Answer("INFOFACTURE", InvoiceFA10001);
         ASSERT_TRUE(T.Save());
         T.Answer("INFODEVIS", QuoteDE2001);
       },
       "FA10001;DE2001",
       {"DE2001"}},
      {"saved, then loaded again",
       [](OrderSession& T) {
         T.LoadAll("FA10001");
         ASSERT_TRUE(T.Save());
         T.LoadAll("FA10001");
       },
       "FA10001",
       {"FA10001"}},
      {"refused as malformed",
       [](OrderSession& T) {
         T.Records["FA10001"] = Record("FA10001", {"x;y"});
         T.LoadAll("FA10001;DE2001");
         ASSERT_TRUE(T.Save());
       },
       "FA10001;DE2001",
       {"FA10001"}},
      {"a save that failed",
       [](OrderSession& T) {
         T.LoadAll("FA10001");
         fs::create_directories("Data/Commande/Commandes.txt");
         ASSERT_FALSE(T.Save());
       },
       "FA10001",
       {"FA10001"}},
      {"listed twice",
       [](OrderSession& T) {
         T.LoadAll("FA10001");
         ASSERT_TRUE(T.Save());
       },
       "FA10245;FA10001;DE2060;FA10245",
       {"FA10245", "DE2060"}},
  };
  enum TAnswer { aCancel, aUnmark, aNobody };
  for (const C& c : cases) {
    for (const TAnswer answer : {aCancel, aUnmark, aNobody}) {
      if (c.Named.empty() && answer != aCancel) continue;  // nothing is asked
      const char* said[] = {"Annuler", "Demarquer", "personne"};
      SCOPED_TRACE(std::string(c.Name) + ", " + said[answer]);
      StartManual();
      c.Before(*this);
      Events.clear();
      Said();
      Trace.FDialogs.clear();
      Anyway = answer == aUnmark;
      if (answer == aNobody) Session->AskUnmarkAnyway = nullptr;
      Session->StartUnmarkCheck();
      EXPECT_TRUE(Session->UnmarkCheckWaiting());
      ASSERT_EQ(Sent(), Lines{Liste});
      Answer(Liste, c.List);
      EXPECT_FALSE(Session->UnmarkCheckWaiting());
      if (c.Named.empty()) {
        EXPECT_TRUE(Asked.empty());
        EXPECT_EQ(Events, (Lines{"check", "unmarked"}));
        EXPECT_EQ(Said(), Lines{AllSaved});
        EXPECT_EQ(Sent(), Lines{Vider});
      } else {
        EXPECT_EQ(Asked, answer == aNobody ? std::vector<Lines>{} : std::vector<Lines>{c.Named});
        EXPECT_EQ(Events, (Lines{"check", "question " + JoinPieces(c.Named),
                                 answer == aUnmark ? "unmarked" : "unmark cancelled"}));
        EXPECT_EQ(
            Said(),
            (Lines{"---Warning---",
                   "Orvado_session:Demarquer: " + std::to_string(c.Named.size()) +
                       " piece(s) absente(s) de la commande sauvegardee : " + JoinPieces(c.Named) +
                       " ; reponse : " + (answer == aUnmark ? "Demarquer" : "Annuler")}));
        EXPECT_EQ(Sent(), answer == aUnmark ? Lines{Vider} : Lines{});
      }
      EXPECT_TRUE(Trace.FDialogs.empty());
    }
  }
}

// Replies carry no link to their request: a list answer goes with the oldest list request still
// waiting, and a check only ever takes the answer to its own request. Loads and checks in every
// order: nothing is unmarked on an answer meant for another request.
TEST_F(OrderSession, UnmarkTakesOnlyTheAnswerToItsOwnRequest) {
  struct C {
    const char* Name;
    std::function<void(OrderSession&)> Run;
    Lines Events;
    Lines Said;
  };
  const auto gaveUp = [](OrderSession& T) {
    ASSERT_TRUE(WaitUntil([&] { return T.Has("unmark: no answer"); }, 3000));
    EXPECT_EQ(T.Trace.FDialogs,
              Lines{"Orvado_session:Demarquer: la Gestion n'a pas répondu, démarquage non envoyé"});
    T.Trace.FDialogs.clear();
  };
  const std::vector<C> cases = {
      // The load's pieces are not saved yet: the check names them.
      {"a check during a load",
       [](OrderSession& T) {
         T.Session->StartLoad();
         T.Session->StartUnmarkCheck();
         ASSERT_EQ(T.Sent(), (Lines{Liste, Liste}));
         T.Answer(Liste, "FA10001");
         EXPECT_TRUE(T.Session->UnmarkCheckWaiting());
         T.Answer(Liste, "FA10001");
         EXPECT_EQ(T.Sent(), Lines{"INFOFACTURE FA10001"});
         EXPECT_EQ(T.Asked, std::vector<Lines>{{"FA10001"}});
       },
       {"load", "check", "listed", "question FA10001", "unmark cancelled"},
       {"---Warning---",
        "Orvado_session:Demarquer: 1 piece(s) absente(s) de la commande sauvegardee : FA10001 ; "
        "reponse : Annuler"}},
      // The order it was to be checked against is no longer the current one.
      {"a load while a check waits",
       [](OrderSession& T) {
         T.Session->StartUnmarkCheck();
         T.Session->StartLoad();
         EXPECT_FALSE(T.Session->UnmarkCheckWaiting());
         ASSERT_EQ(T.Sent(), (Lines{Liste, Liste}));
         T.Answer(Liste, "FA10001");
         T.Answer(Liste, "FA10001");
         EXPECT_EQ(T.Sent(), Lines{"INFOFACTURE FA10001"}) << "the load goes on, once";
         EXPECT_TRUE(T.Asked.empty());
       },
       {"check", "unmark cancelled", "load", "listed"},
       {"Orvado_session:Demarquer: chargement lance pendant la verification, demarquage annule",
        ListNotAwaited}},
      {"a second click while a check waits",
       [](OrderSession& T) {
         T.Session->StartUnmarkCheck();
         T.Session->StartUnmarkCheck();
         ASSERT_EQ(T.Sent(), Lines{Liste});
         T.Answer(Liste, "");
         EXPECT_EQ(T.Sent(), Lines{Vider});
       },
       {"check", "unmarked"},
       {"Orvado_session:Demarquer: verification deja en cours", AllSaved}},
      // Matched with the load's request, the copy would be this check's answer.
      {"a copy of the load's answer while a check waits",
       [](OrderSession& T) {
         T.Session->StartLoad();
         T.Session->StartUnmarkCheck();
         ASSERT_EQ(T.Sent(), (Lines{Liste, Liste}));
         T.Answer(Liste, "FA10001");
         T.Again();
         EXPECT_TRUE(T.Session->UnmarkCheckWaiting());
         T.Answer(Liste, "");
         EXPECT_EQ(T.Sent(), (Lines{"INFOFACTURE FA10001", Vider}));
       },
       {"load", "check", "listed", "unmarked"},
       {"Orvado_session:OnReceiveGestion: liste des pieces deja recue, copie ignoree", AllSaved}},
      // The first answer is late: taken as the first check's, it unmarks nothing.
      {"an answer after its check gave up",
       [&](OrderSession& T) {
         T.Session->UnmarkTimeoutMs = 150;
         T.Session->StartUnmarkCheck();
         ASSERT_EQ(T.Sent(), Lines{Liste});
         gaveUp(T);
         T.Session->StartUnmarkCheck();
         ASSERT_EQ(T.Sent(), Lines{Liste});
         T.Answer(Liste, "FA10001");
         EXPECT_TRUE(T.Session->UnmarkCheckWaiting());
         T.Answer(Liste, "");
         EXPECT_EQ(T.Sent(), Lines{Vider});
       },
       {"check", "unmark: no answer", "check", "unmarked"},
       {"", "----------ERROR----------",
        "Orvado_session:Demarquer: la Gestion n'a pas répondu, démarquage non envoyé", LateList,
        AllSaved}},
      // The load's request had even longer to be answered than the check's: taken as lost, it
      // does not make the next check take an answer meant for the check that gave up. The load
      // still takes the first list answered.
      {"requests older than a check that gave up",
       [&](OrderSession& T) {
         T.Session->UnmarkTimeoutMs = 150;
         T.Session->StartLoad();
         T.Session->StartUnmarkCheck();
         ASSERT_EQ(T.Sent(), (Lines{Liste, Liste}));
         gaveUp(T);
         T.Session->StartUnmarkCheck();
         ASSERT_EQ(T.Sent(), Lines{Liste});
         T.Answer(Liste, "FA10001");
         EXPECT_EQ(T.Sent(), Lines{"INFOFACTURE FA10001"});
         T.Answer(Liste, "");
         EXPECT_EQ(T.Sent(), Lines{Vider});
       },
       {"load", "check", "unmark: no answer", "check", "listed", "unmarked"},
       {"", "----------ERROR----------",
        "Orvado_session:Demarquer: la Gestion n'a pas répondu, démarquage non envoyé", AllSaved}},
      // The load's request is past its expiry when the check's answer comes: the answer is the
      // check's. The next one answered is the load's, which takes the first list answered.
      {"an expired request",
       [](OrderSession& T) {
         T.Session->ListRequestExpiryMs = 300;
         T.Session->StartLoad();
         ASSERT_EQ(T.Sent(), Lines{Liste});
         QElapsedTimer waited;
         waited.start();
         ASSERT_TRUE(WaitUntil([&] { return waited.elapsed() > 400; }));
         T.Session->StartUnmarkCheck();
         ASSERT_EQ(T.Sent(), Lines{Liste});
         T.Answer(Liste, "");
         EXPECT_EQ(T.Sent(), Lines{Vider});
         EXPECT_FALSE(T.Session->Load().ListReceived);
         T.Answer(Liste, "FA10001");
         EXPECT_EQ(T.Sent(), Lines{"INFOFACTURE FA10001"});
       },
       {"load", "check", "unmarked", "listed"},
       {AllSaved}},
      // The saved order changed while the question was open: nothing is sent, whatever the answer.
      {"a load while the question is open",
       [](OrderSession& T) {
         T.OnQuestion = [&T] {
           T.Session->StartLoad();
           return true;
         };
         T.Session->StartUnmarkCheck();
         ASSERT_EQ(T.Sent(), Lines{Liste});
         T.Answer(Liste, "FA10245");
         EXPECT_EQ(T.Sent(), Lines{Liste}) << "the load's request, no unmarking";
       },
       {"check", "question FA10245", "load", "unmark cancelled"},
       {"---Warning---",
        "Orvado_session:Demarquer: 1 piece(s) absente(s) de la commande sauvegardee : FA10245 ; "
        "reponse : Demarquer",
        "Orvado_session:Demarquer: chargement lance pendant la question, demarquage annule"}},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.Name);
    StartManual();
    c.Run(*this);
    EXPECT_EQ(Events, c.Events);
    EXPECT_EQ(Said(), c.Said);
    EXPECT_FALSE(Session->UnmarkCheckWaiting());
    EXPECT_TRUE(Trace.FDialogs.empty());
  }
}

// Nobody listens: the first load's request is lost and the port-unreachable answer closes the
// socket; the next two loads queue their requests, which leave once the Gestion is back. The last
// load takes the first list answered, once, and asks for each piece once.
TEST_F(OrderSession, LoadsQueuedWhileTheServerWasAwayAddEachPieceOnce) {
  const uint16_t port = FreePort();
  Start(port);
  Session->Comm()->FSendTimer->stop();
  Session->StartLoad();
  Session->Comm()->SendTimer();
  ASSERT_TRUE(WaitUntil([&] { return !Session->Comm()->IsConnected(); }, 3000));
  Session->StartLoad();
  Session->StartLoad();
  Gestion = std::make_unique<TManualGestion>(port);
  ASSERT_EQ(Gestion->Port(), port);
  ASSERT_TRUE(WaitUntil([&] { return Session->Comm()->IsConnected(); }, 4000));
  Queued.erase(Queued.begin());  // the request lost
  Said();
  ASSERT_EQ(Sent(), (Lines{Liste, Liste}));
  Answer(Liste, "FA10001;DE2001");
  Answer(Liste, "FA10001;DE2001");
  AnswerPieces();
  EXPECT_EQ(Events, (Lines{"load", "load", "load", "listed", LinesFA10001, "piece FA10001",
                           LinesDE2001, "piece DE2001"}));
  EXPECT_EQ(Said(), Lines{ListNotAwaited});
  EXPECT_EQ(Session->Load().Number, 3);
  EXPECT_EQ(Session->Load().Added, (std::set<std::string>{"DE2001", "FA10001"}));
  EXPECT_EQ(Session->Load().LineCount, 3);
}

// In a flood (over 50 datagrams a second from the Gestion), a reply that adds nothing leaves no
// line of its own, the warning for an unasked piece included: the endpoint's summary counts each
// under its kind. The replies that are used are used as ever.
TEST_F(OrderSession, InAFloodRepliesThatAddNothingAreOnlyCounted) {
  StartManual();
  TCommunicator& comm = *Session->Comm();
  TCommunicator::TClock::time_point now = TCommunicator::TClock::now();
  comm.FNow = [&] { return now; };
  Session->StartLoad();
  ASSERT_EQ(Sent(), Lines{Liste});
  // The flood: datagrams of an unknown type, counted apart from the session's.
  for (int i = 0; i < 60; ++i) Answer("INCONNU", "x");
  now += std::chrono::milliseconds(1100);
  comm.ReportIgnored();
  Trace.Take();
  Answer(Liste, "DE2001");
  Again();
  Answer(Liste, "DE2001;FA10001");
  AnswerPieces();
  Again();
  Answer("INFOFACTURE", InvoiceFA10001);
  Answer("INFODEVIS", Record("", {Line(CipB1, "c", "3")}));
  EXPECT_EQ(Events, (Lines{"load", "listed", LinesDE2001, "piece DE2001"}));
  EXPECT_EQ(Said(), Lines{});
  EXPECT_TRUE(Trace.FDialogs.empty());
  now += std::chrono::milliseconds(1100);
  comm.ReportIgnored();
  EXPECT_EQ(Trace.Take(), Lines{"TCommunicator.OnRe : afflux de datagrammes, 5 ignores sans trace "
                                "depuis le dernier resume : 2 non demandes, 2 en double, 1 en "
                                "erreur"});
  Session.reset();  // before the clock it reads
}

#if defined(_WIN32)
// The decimal symbol of the user's regional settings, asked of Windows itself. The Windows test
// stage runs with French settings, so that it is not the '.' the program starts with.
TEST(RegionalSettings, DecimalSeparatorIsTheUsers) {
  wchar_t symbol[8] = {};
  ASSERT_GT(::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, symbol, 8), 0);
  ASSERT_LT(symbol[0], 0x80);
  const char expected = static_cast<char>(symbol[0]);
  TRestoreOnExit<char> separator(DecimalSeparator, expected == ',' ? '.' : ',');
  TakeRegionalSettings();
  EXPECT_EQ(DecimalSeparator, expected);
}
#else
// The locale comes from the environment, read once per process: each case runs in a child.
TEST(RegionalSettings, DecimalSeparatorIsTheUsers) {
  const std::pair<const char*, const char*> cases[] = {
      {"fr_FR.UTF-8", "separator ,"}, {"en_GB.UTF-8", "separator ."}, {"de_DE", "separator ,"}};
  for (const auto& [locale, expected] : cases) {
    SCOPED_TRACE(locale);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", locale);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=RegionalSettings.DISABLED_*"});
    ASSERT_TRUE(child.waitForFinished(30000));
    const std::string out = child.readAllStandardOutput().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out;
    EXPECT_NE(out.find(expected), std::string::npos) << out;
  }
}

TEST(RegionalSettings, DISABLED_PrintTheSeparatorTaken) {
  TRestoreOnExit<char> separator(DecimalSeparator, '#');
  TakeRegionalSettings();
  std::printf("separator %c\n", DecimalSeparator);
}
#endif

}  // namespace
