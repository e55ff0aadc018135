// The order session on its own, without any widget: a Gestion endpoint on loopback, the order
// file in a temporary working folder, and what the session tells through its signals.
#include <gtest/gtest.h>

#include <QDateTime>

#include <QUdpSocket>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Orvado_session.h"
#include "gestion_peer.h"
#include "lfilewrite_unit.h"
#include "lutils_unit.h"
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

std::string Record(const std::string& APiece, const Lines& ACips) {
  std::string r = APiece + ";h2;h3;h4;h5";
  for (const std::string& c : ACips) r += ";" + c + ";designation;2;12,50;5,5";
  return r;
}

class OrderSession : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories("Data/Commande"); }

  // A session towards APort, with every signal noted as a line.
  void Start(uint16_t APort, const std::string& AMore = "") {
    WriteFileBytes("Data/Parametres.ini",
                   "[General]\r\nGestionServerIP=127.0.0.1\r\nGestionServerPort=" +
                       std::to_string(APort) + "\r\n" + AMore);
    Session = std::make_unique<TOrderSession>();
    TOrderSession* s = Session.get();
    QObject::connect(s, &TOrderSession::LinesReceived,
                     [this](const std::string& APiece, const std::vector<TPieceLine>& ALines) {
                       std::string e = "lines " + APiece;
                       for (const TPieceLine& l : ALines) e += " " + l.Cip;
                       Events.push_back(e);
                     });
    QObject::connect(s, &TOrderSession::PiecesListed, [this] { Events.push_back("listed"); });
    QObject::connect(s, &TOrderSession::OrderSaved, [this](int32_t ALines, int32_t AFlagged) {
      Events.push_back("saved " + std::to_string(ALines) + " " + std::to_string(AFlagged));
    });
    QObject::connect(s, &TOrderSession::SaveFailed, [this] { Events.push_back("save failed"); });
    QObject::connect(s, &TOrderSession::Unmarked, [this] { Events.push_back("unmarked"); });
    QObject::connect(s, &TOrderSession::UnmarkCancelled,
                     [this] { Events.push_back("unmark cancelled"); });
    QObject::connect(s, &TOrderSession::UnmarkNoAnswer,
                     [this] { Events.push_back("unmark: no answer"); });
    s->AskUnmarkAnyway = [this](const Lines& APieces) {
      Asked.push_back(APieces);
      return Anyway;
    };
  }
  bool Has(const std::string& AEvent) {
    return std::find(Events.begin(), Events.end(), AEvent) != Events.end();
  }

  TTempWorkDir Dir;
  TTraceCapture Trace;
  std::unique_ptr<TOrderSession> Session;
  Lines Events;
  std::vector<Lines> Asked;
  bool Anyway = false;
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
  gestion.Pieces["FA10001"] = Record("FA10001", {"3400930000011", "3400930000022"});
  gestion.Pieces["DE2001"] = Record("DE2001", {});
  Start(gestion.Port());
  Session->StartLoad();
  ASSERT_TRUE(WaitUntil([&] { return Session->Load().Added.size() == 2; }));
  EXPECT_TRUE(Has("listed"));
  EXPECT_TRUE(Has("lines FA10001 3400930000011 3400930000022"));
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
  gestion.Pieces["FA10001"] = Record("FA10001", {"3400930000011"});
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

// Files of the history folder, sorted by name.
Lines HistoryFiles() {
  Lines names;
  if (!fs::is_directory("Data/Historique")) return names;
  for (const auto& e : fs::directory_iterator("Data/Historique")) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

size_t Count(const Lines& ALines, const std::string& AText) {
  return static_cast<size_t>(std::count(ALines.begin(), ALines.end(), AText));
}

// Every save leaves its own file with the very bytes of the order, saves within the same second
// included (they get a suffix).
TEST_F(OrderSession, EverySavedOrderIsKeptInTheHistory) {
  Start(4000);
  const std::vector<std::vector<TOrderLine>> orders = {
      {{"3400930000011", "2"}}, {}, {{"3400930000011", "1"}, {"3400930000022", "12"}}};
  std::set<std::string> wanted;
  for (const auto& order : orders) {
    ASSERT_TRUE(Session->SaveOrder(order, -1));
    wanted.insert(ReadFileBytes("Data/Commande/Commandes.txt"));
  }
  const Lines names = HistoryFiles();
  ASSERT_EQ(names.size(), orders.size());
  std::set<std::string> kept;
  const std::regex pattern(R"(Commandes-\d{8}-\d{6}(-\d+)?\.txt)");
  for (const std::string& n : names) {
    EXPECT_TRUE(std::regex_match(n, pattern)) << n;
    kept.insert(ReadFileBytes(fs::path("Data/Historique") / n));
  }
  EXPECT_EQ(kept, wanted);
  EXPECT_EQ(Count(Trace.FLines, "---Warning---"), 0u);
}

// Past the bound the oldest files go, by the time in their names (a suffixed name is later
// than the plain one of its second); files of other names stay.
TEST_F(OrderSession, TheHistoryKeepsTheNewestUpToItsBound) {
  fs::create_directories("Data/Historique");
  const Lines old = {"Commandes-20240101-080000.txt", "Commandes-20240101-080000-2.txt",
                     "Commandes-20240101-080000-10.txt", "Commandes-20240102-090000.txt"};
  for (const std::string& n : old) WriteFileBytes(fs::path("Data/Historique") / n, n);
  WriteFileBytes("Data/Historique/notes.txt", "kept");
  Start(4000);
  Session->HistoryLimit = 3;
  ASSERT_TRUE(Session->SaveOrder({{"3400930000011", "2"}}, -1));
  Lines names = HistoryFiles();
  EXPECT_EQ(names.size(), 4u);
  for (const std::string& gone : {old[0], old[1]}) EXPECT_EQ(Count(names, gone), 0u) << gone;
  for (const std::string& stays : {old[2], old[3], std::string("notes.txt")}) {
    EXPECT_EQ(Count(names, stays), 1u) << stays;
  }
  ASSERT_TRUE(Session->SaveOrder({{"3400930000022", "5"}}, -1));
  names = HistoryFiles();
  EXPECT_EQ(Count(names, old[2]), 0u);
  EXPECT_EQ(Count(names, old[3]), 1u);
  EXPECT_EQ(names.size(), 4u);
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
  const Lines names = HistoryFiles();
  ASSERT_EQ(names.size(), static_cast<size_t>(CONST_HISTORY_LIMIT));
  const Lines fresh = {"Commandes-20000101-080000-2.txt", "Commandes-20000101-080000-3.txt",
                       "Commandes-20000101-080000.txt"};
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
