// The main window against a Gestion server endpoint on loopback, driven by its buttons.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUdpSocket>
#include <filesystem>
#include <map>
#include <set>

#include "Orvado_unit.h"
#include "gestion_peer.h"
#include "lcommunicator_unit.h"
#include "lmystringgrid_unit.h"
#include "ltrace_form.h"
#include "ludp_component.h"
#include "qt_wait.h"
#include "simulator_process.h"
#include "trace_capture.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Lets pending datagrams and timer ticks run for a while (to see that nothing more comes).
void Settle(int AMs = 400) {
  // qWait keeps the event loop turning while it waits, so sockets and timers are served; a plain
  // sleep would deliver nothing.
  QTest::qWait(AMs);
}

// Builds the five fields of one article, so a record is five heading fields followed by five per
// article. Line("1", "a", "1") gives "1;a;1;12,50;5,5"; the commas inside the last two fields do
// not separate anything.
std::string Line(const std::string& ACip, const std::string& ADesignation,
                 const std::string& AQte) {
  return ACip + ";" + ADesignation + ";" + AQte + ";12,50;5,5";
}

// Fixture shared by the tests: it catches dialogs and the unmark question in lists, so no test
// waits for a user. A test writes the settings, starts the windows, clicks, then waits on the
// grid, the server's requests or the trace.
class OrvadoForm : public ::testing::Test {
 protected:
  // The hooks go in before a window exists, because start-up itself can raise a dialog (see
  // BadSettingsKeepTheWindowUsable). create_directories also makes "Data", which the settings file
  // needs.
  void SetUp() override {
    fs::create_directories("Data/Commande");
    CaptureDialogs(Dialogs);
    SetUnmarkQuestion([this](QWidget*, const std::vector<std::string>& APieces) {
      UnmarkAsked.push_back(APieces);
      return false;
    });
  }
  // The windows go first, while the hooks are still in place: the question hook captures this
  // fixture, and a window closing must still find the dialog capture.
  void TearDown() override {
    Trace.reset();
    Form.reset();
    SetUnmarkQuestion(nullptr);
    ReleaseDialogs();
  }

  // Spaces around one "=" and none around the other, with a comment line between the keys, make
  // every start through Start() exercise the reading of the ini file too. It must run before the
  // form is built.
  void WriteSettings(uint16_t APort) {
    WriteFileBytes("Data/Parametres.ini",
                   "[General]\r\nGestionServerIP = 127.0.0.1\r\n"
                   "; the Gestion server\r\nGestionServerPort=" +
                       std::to_string(APort) + "\r\n");
  }
  // Start-up order: the main window, then the trace window.
  void Start(uint16_t APort) {
    WriteSettings(APort);
    StartAsIs();
  }
  // Starts with whatever settings file is there, or none. Reset both windows before calling it
  // again: assigning over a living form would build the new one before destroying the old.
  void StartAsIs() {
    Form = std::make_unique<TOrvado_Form>();
    Trace = std::make_unique<TTrace_Form>();
    Form->show();
  }
  TMyStringGrid& Grid() { return *Form->MyTeletrans_StringGrid; }
  // Data rows as "Piece|CIP|Designation|Qté".
  Lines Rows() {
    Lines rows;
    // Starting at the fixed rows skips the heading. The empty row at the end is included and reads
    // "|||", so a grid with n loaded lines gives n + 1 entries.
    for (int32_t r = Grid().GetFixedRows(); r < Grid().GetRowCount(); ++r)
      rows.push_back(
          Grid().GetCellFromColName("Piece", r) + "|" + Grid().GetCellFromColName("CIP", r) + "|" +
          Grid().GetCellFromColName("Designation", r) + "|" + Grid().GetCellFromColName("Qté", r));
    return rows;
  }
  // The click is delivered before this returns, so effects that need no network, such as a dialog
  // or a saved file, can be checked on the next line.
  void Click(QAbstractButton* AButton) { QTest::mouseClick(AButton, Qt::LeftButton); }
  // "Charger Lignes" with one invoice of three lines: FA10001 1|a|1, 2|b|2, 3|c|3.
  void LoadThreeLines(TGestionServer& AServer) {
    AServer.List = "FA10001";
    AServer.Pieces["FA10001"] = "FA10001;h;h;h;h;" + Line("1", "a", "1") + ";" +
                                Line("2", "b", "2") + ";" + Line("3", "c", "3");
    Start(AServer.Port());
    Click(Form->RecupLignes_Button);
    // Three lines and the empty row make 4. A failed ASSERT leaves only this helper, so callers
    // wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 4; }));
  }
  // Compares whole lines, not parts of them; the list is taken once so that begin and end belong
  // to the same container.
  bool TraceHas(const std::string& ALine) {
    const Lines all = Trace->AllLines();
    return std::find(all.begin(), all.end(), ALine) != all.end();
  }

  // Declared first, hence built before the windows and destroyed after them.
  TTempWorkDir Dir;
  std::vector<std::string> Dialogs;
  // One entry per question asked, holding the pieces it named; the hook's answer is always no.
  std::vector<std::vector<std::string>> UnmarkAsked;
  std::unique_ptr<TOrvado_Form> Form;
  std::unique_ptr<TTrace_Form> Trace;
};

TEST_F(OrvadoForm, LoadsInvoicesAndQuotesOfTheList) {
  TGestionServer server;
  // "XYZ" begins with neither FA nor DE, and the test expects no request for it.
  server.List = "FA12345;DE1234;XYZ";
  server.Pieces["FA12345"] = "FA12345;h2;h3;h4;h5;" +
                             Line("3400930000001", "DOLIPRANE 1000MG", "2") + ";" +
                             Line("3400935926361", "Sérum physiologique", "10");
  server.Pieces["DE1234"] = "DE1234;h2;h3;h4;h5;" + Line("3400936403113", "Pansements", "");
  Start(server.Port());
  Click(Form->RecupLignes_Button);
  ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 4; })) << Rows().size();
  // The rows are complete already; the extra wait would let a wrong request for "XYZ" show up
  // before the list is compared.
  Settle();
  EXPECT_EQ(server.Requests,
            (Lines{"LISTEPIECESATELETRANSMETTRE|", "INFOFACTURE|FA12345", "INFODEVIS|DE1234"}));
  // Pieces land in the order their replies arrive; each piece's lines stay together.
  Lines rows = Rows();
  // The empty row is checked and taken off before sorting, since its place at the end is part of
  // what is tested.
  EXPECT_EQ(rows.back(), "|||");
  rows.pop_back();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows,
            (Lines{"DE1234|3400936403113|Pansements|", "FA12345|3400930000001|DOLIPRANE 1000MG|2",
                   "FA12345|3400935926361|Sérum physiologique|10"}));
  EXPECT_TRUE(Dialogs.empty());
}

// Each reply's lines reach the grid's view as one batch: one insertion of its new rows, one
// change for the empty row it writes first, no header change (the new rows come numbered).
TEST_F(OrvadoForm, EachReplyReachesTheGridAsOneInsertion) {
  TGestionServer server;
  server.List = "FA10001;FA10002";
  server.Pieces["FA10001"] = "FA10001;h;h;h;h;" + Line("1", "a", "1") + ";" + Line("2", "b", "2") +
                             ";" + Line("3", "c", "3");
  server.Pieces["FA10002"] = "FA10002;h;h;h;h;" + Line("4", "d", "4") + ";" + Line("5", "e", "5");
  Start(server.Port());
  QAbstractItemModel* model = Form->Teletrans_StringGrid->CellModel();
  // The spies are attached after start-up and before the click, so they count only what the load
  // does.
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
  QSignalSpy headers(model, &QAbstractItemModel::headerDataChanged);
  Click(Form->RecupLignes_Button);
  ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 6; })) << Rows().size();
  Settle();
  ASSERT_EQ(inserted.size(), 2);
  std::multiset<int> counts;
  // rowsInserted carries parent, first and last, both ends inclusive, hence the + 1. A reply of
  // three lines fills the existing empty row and inserts three: two for the other lines and one
  // new empty row. A multiset is used because either reply may come first.
  for (const QList<QVariant>& i : inserted) counts.insert(i[2].toInt() - i[1].toInt() + 1);
  EXPECT_EQ(counts, (std::multiset<int>{2, 3}));
  EXPECT_EQ(changed.size(), 2);
  EXPECT_TRUE(headers.isEmpty());
  EXPECT_EQ(model->rowCount(), 6);
  // Sections count from 0 and the labels from 1, so the last of the 6 rows is section 5, labelled
  // "6".
  EXPECT_EQ(model->headerData(5, Qt::Vertical).toString(), "6");
  EXPECT_TRUE(Dialogs.empty());
}

TEST_F(OrvadoForm, EmptyListAsksNothingMore) {
  TGestionServer server;
  Start(server.Port());
  Click(Form->RecupLignes_Button);
  ASSERT_TRUE(WaitUntil([&] { return server.Requests.size() == 1; }));
  // The request count is reached as soon as the list is asked for; the wait gives a follow-up
  // request time to appear.
  Settle();
  EXPECT_EQ(server.Requests, Lines{"LISTEPIECESATELETRANSMETTRE|"});
  EXPECT_EQ(Rows(), Lines{"|||"});
}

TEST_F(OrvadoForm, MalformedPieceRecordsAddNothing) {
  struct C {
    std::string Record;
    std::string Reported;  // last trace line
    bool Dialog;
  };
  // In turn: headings with no article, which is traced without a dialog; seven fields after the
  // headings, not a multiple of five, with the 7 quoted in the message; and a well-sized record
  // whose piece name is empty.
  const std::vector<C> cases = {
      {"FA10001;h2;h3;h4;h5", "TStringManager.ExtractFields : Bad indexes", false},
      {"FA10001;h2;h3;h4;h5;a;b;c;d;e;f;g",
       "Orvado_unit:OnReceiveGestion: nombre de champs incorrect  7", true},
      {";h2;h3;h4;h5;" + Line("3400930000001", "X", "1"),
       "TQuenby_Client_Form.LoadPieceData : il faut au minimum un nom de piece", true},
  };
  TGestionServer server;
  server.List = "FA10001";
  Start(server.Port());
  for (const C& c : cases) {
    server.Pieces["FA10001"] = c.Record;
    // One window serves all the cases, so dialogs left from the case before would spoil the count.
    Dialogs.clear();
    Click(Form->RecupLignes_Button);
    ASSERT_TRUE(WaitUntil([&] { return TraceHas(c.Reported); })) << c.Record;
    Settle(200);
    EXPECT_EQ(Rows(), Lines{"|||"}) << c.Record;
    EXPECT_EQ(Dialogs.size(), c.Dialog ? 1u : 0u) << c.Record;
    Trace->Button1Click();
  }
}

TEST_F(OrvadoForm, SecondLoadStartsFromOneEmptyRow) {
  TGestionServer server;
  ASSERT_NO_FATAL_FAILURE(LoadThreeLines(server));
  server.Pieces["FA10001"] = "FA10001;h;h;h;h;" + Line("4", "d", "4") + ";" + Line("5", "e", "5");
  Click(Form->RecupLignes_Button);
  // The grid held 4 rows, so 3 can only be reached once the old lines are gone and the two new
  // ones are in.
  ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 3; }));
  Settle(200);
  EXPECT_EQ(Rows(), (Lines{"FA10001|4|d|4", "FA10001|5|e|5", "|||"}));
  EXPECT_EQ(Grid().GetCell(0, 1), "1") << "numbered from the top again";
  // Two lines, the empty row and the heading row make 4.
  EXPECT_EQ(Grid().TableRowCount(1), 4) << "the wrapper's tables follow";
}

TEST_F(OrvadoForm, SaveWritesTheOrderFile) {
  TGestionServer server;
  server.List = "FA10001";
  server.Pieces["FA10001"] = "FA10001;h;h;h;h;" + Line("3400930000001", "a", "2") + ";" +
                             Line("3400935926361", "b", "5") + ";" + Line("3400936403113", "c", "");
  Start(server.Port());
  // Old content is put there so that the empty result proves the file was rewritten, not merely
  // absent or skipped.
  WriteFileBytes("Data/Commande/Commandes.txt", "old order\r\n");
  Click(Form->SauvegarderCommande_Button);
  EXPECT_EQ(ReadFileBytes("Data/Commande/Commandes.txt"), "") << "an empty grid, an empty order";

  Click(Form->RecupLignes_Button);
  ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 4; }));
  // Row 0 is the heading, so row 2 is the second article, 3400935926361, the one absent from the
  // file below. The third has a CIP but no quantity and is still written, with its trailing space.
  Grid().SetCellFromColName("CIP", 2, "");  // a row without CIP is left out
  Click(Form->SauvegarderCommande_Button);
  EXPECT_EQ(ReadFileBytes("Data/Commande/Commandes.txt"), "3400930000001 2\r\n3400936403113 \r\n");
  EXPECT_TRUE(Dialogs.empty());
  EXPECT_EQ(Rows().size(), 4u) << "saving leaves the grid alone";
}

TEST_F(OrvadoForm, SaveFailureNamesThePathAndKeepsWhatWasThere) {
  TGestionServer server;
  Start(server.Port());
  fs::remove_all("Data/Commande");
  Click(Form->SauvegarderCommande_Button);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_NE(Dialogs[0].find("./Data/Commande/Commandes.txt"), std::string::npos) << Dialogs[0];
  // Saving must not create the missing folder on its own.
  EXPECT_FALSE(fs::exists("Data/Commande"));

  // A folder where the order file should be cannot be replaced.
  fs::create_directories("Data/Commande/Commandes.txt");
  // A file inside keeps the folder from being empty, so it can be neither removed nor replaced as
  // an empty one could, and its content shows whether anything was touched.
  WriteFileBytes("Data/Commande/Commandes.txt/keep", "x");
  Click(Form->SauvegarderCommande_Button);
  ASSERT_EQ(Dialogs.size(), 2u);
  EXPECT_NE(Dialogs[1].find("./Data/Commande/Commandes.txt"), std::string::npos) << Dialogs[1];
  EXPECT_EQ(ReadFileBytes("Data/Commande/Commandes.txt/keep"), "x");
  Lines left;
  for (const auto& e : fs::directory_iterator("Data/Commande"))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, Lines{"Commandes.txt"}) << "no temporary file left behind";
}

TEST_F(OrvadoForm, DeleteButtonRemovesTheCurrentRow) {
  TGestionServer server;
  ASSERT_NO_FATAL_FAILURE(LoadThreeLines(server));
  // Row 2 is the second line, "2|b|2"; the rows below it move up and the empty row stays last.
  Grid().SetRow(2);
  Click(Form->SpeedButton1);
  EXPECT_EQ(Rows(), (Lines{"FA10001|1|a|1", "FA10001|3|c|3", "|||"}));
}

// Unmarking asks for the list first: with nothing listed, the unmarking request follows.
TEST_F(OrvadoForm, UnmarkReachesTheServer) {
  TGestionServer server;
  Start(server.Port());
  Click(Form->Button2);
  ASSERT_TRUE(WaitUntil([&] { return server.Requests.size() == 2; }));
  EXPECT_EQ(server.Requests,
            (Lines{"LISTEPIECESATELETRANSMETTRE|", "VIDERLISTEPIECESATELETRANSMETTRE|"}));
  EXPECT_TRUE(UnmarkAsked.empty());
}

TEST_F(OrvadoForm, DriverStartsInTheWorkingFolderWithoutArgumentsOnceTheLastHasEnded) {
  TGestionServer server;
  // The copy goes in after start-up, into the temporary Data folder; copy_file throws if it fails,
  // which ends the test.
  Start(server.Port());
  // A stand-in driver that notes its folder and arguments at each start.
  fs::copy_file(ORVADO_STANDIN_DRIVER, "Data/Pilote_Ravelin.exe");
  // Matches on the beginning only, since what follows "(processus " varies with the run.
  const auto ended = [this] {
    const Lines all = Trace->AllLines();
    return std::count_if(all.begin(), all.end(), [](const std::string& ALine) {
      return ALine.rfind("Orvado_unit: Pilote Ravelin terminé (processus ", 0) == 0;
    });
  };
  Click(Form->Button1);
  // The second start is asked for only once the first end is in the trace, as the test's name
  // says.
  ASSERT_TRUE(WaitUntil([&] { return ended() == 1; }));
  Click(Form->Button1);
  Lines starts;
  // Each poll reads the log afresh and clears the list, or lines would be counted twice. Only text
  // closed by a newline counts, so a line still being written is left for the next poll.
  ASSERT_TRUE(WaitUntil([&] {
    starts.clear();
    std::string line;
    for (const char c : ReadFileBytes("driver.log")) {
      if (c != '\n') {
        line += c;
        continue;
      }
      starts.push_back(line);
      line.clear();
    }
    return starts.size() == 2;
  })) << ReadFileBytes("driver.log");
  for (const std::string& start : starts) {
    // The folder alone: no "|" and no argument after it.
    EXPECT_EQ(start.find('|'), std::string::npos) << start;
    // Compares the folders themselves, not their spelling, so a link or another form of the same
    // path still matches.
    EXPECT_TRUE(fs::equivalent(start, fs::current_path())) << start;
  }
  EXPECT_TRUE(Dialogs.empty());

  // Once it has ended (Windows keeps a running program's file), a missing driver.
  ASSERT_TRUE(WaitUntil([&] { return ended() == 2; }));
  // With an error code, remove returns false instead of throwing while the file is still held, and
  // the wait tries again.
  ASSERT_TRUE(WaitUntil([] {
    std::error_code ec;
    return fs::remove("Data/Pilote_Ravelin.exe", ec);
  }));
  Click(Form->Button1);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_NE(Dialogs[0].find("./Data/Pilote_Ravelin.exe"), std::string::npos) << Dialogs[0];
}

TEST_F(OrvadoForm, ServerAbsentAtFirstThenPresent) {
  // The number is kept so that the server can later open on the very port the settings name.
  const uint16_t port = FreePort();
  Start(port);
  // Nobody listens: the datagram is lost, and the port-unreachable answer closes the socket.
  Click(Form->RecupLignes_Button);
  ASSERT_TRUE(WaitUntil([&] { return !Form->Session->Comm()->IsConnected(); }, 3000));
  // While the socket is closed the unmark check's request waits in the queue, with its warning.
  Click(Form->Button2);
  EXPECT_TRUE(TraceHas("TCommunicator.PrivateSend : impossible d'envoyer, non connecté"));
  TGestionServer server(port);
  // On any other port the waits below would run out for a reason unrelated to the window.
  ASSERT_EQ(server.Port(), port);
  server.Pieces["DE7777"] = "DE7777;h;h;h;h;" + Line("3400930000001", "a", "1");
  // Once the socket is open again the queued request goes out; the lost one does not come back.
  ASSERT_TRUE(WaitUntil([&] { return server.Requests.size() == 2; }, 4000));
  Settle(300);
  EXPECT_EQ(server.Requests,
            (Lines{"LISTEPIECESATELETRANSMETTRE|", "VIDERLISTEPIECESATELETRANSMETTRE|"}));
  // A later load works without restarting the program.
  server.List = "DE7777";
  Click(Form->RecupLignes_Button);
  // The function that joins the trace runs only if the wait fails, and puts the whole trace in the
  // message.
  ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 2; }, 4000)) << [&] {
    std::string all;
    for (const auto& l : Trace->AllLines()) all += l + "\n";
    return all;
  }();
  EXPECT_EQ(Rows(), (Lines{"DE7777|3400930000001|a|1", "|||"}));
}

// The real simulator program as the Gestion side.
TEST_F(OrvadoForm, WorksWithTheSimulatorProgram) {
  // One piece per line, five heading fields and then five per article, so each piece here adds a
  // single row: 2 plus the empty one makes 3.
  WriteFileBytes("pieces.txt",
                 "FA12345;01/12/2026;CLIENT;10,00;comptant;3400930000001;DOLIPRANE;2;1,00;2,1\n"
                 "DE1234;02/12/2026;CLIENT;5,00;comptant;3400935926361;SERUM;3;1,00;5,5\n");
  TSimulator simulator({"0", "pieces.txt"}, ".");
  const uint16_t port = simulator.Port();
  ASSERT_NE(port, 0) << simulator.Err;
  Start(port);

  Click(Form->RecupLignes_Button);
  ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 3; }));
  Click(Form->SauvegarderCommande_Button);
  Click(Form->Button2);  // unmark: the next load finds nothing
  // The unmarking must have reached the simulator before the next load, or that load could still
  // find the two pieces.
  ASSERT_TRUE(WaitUntil([&] { return simulator.Printed("VIDERLISTEPIECESATELETRANSMETTRE"); }));
  Click(Form->RecupLignes_Button);
  // A load that finds nothing leaves no change to wait for, hence a fixed delay.
  Settle();
  EXPECT_EQ(Rows(), Lines{"|||"});
  simulator.FProcess.terminate();
  EXPECT_TRUE(simulator.Finished());
}

TEST_F(OrvadoForm, LargePieceArrivesAsParts) {
  TGestionServer server;
  server.List = "FA10009";
  std::string record = "FA10009;h;h;h;h";
  for (int i = 0; i < 800; ++i)
    record += ";" + Line(std::to_string(3400930000000 + i),
                         "Désignation assez longue " + std::to_string(i), std::to_string(i % 7));
  // Each article takes about 55 bytes, so 800 make some 44,700; the check keeps the record large
  // if its text is ever shortened.
  ASSERT_GT(record.size(), 40000u);
  server.Pieces["FA10009"] = record;
  Start(server.Port());
  Click(Form->RecupLignes_Button);
  ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 801; }, 10000)) << Rows().size();
  // Rows() counts from 0, so entry 599 is article 599, whose quantity is 599 % 7 = 4. A lost or
  // swapped part before it would shift the row.
  EXPECT_EQ(Rows()[599], "FA10009|3400930000599|Désignation assez longue 599|4");
}

TEST_F(OrvadoForm, BadSettingsKeepTheWindowUsable) {
  struct C {
    std::string Ini;    // "" : no settings file at all
    std::string Named;  // what the one error names besides the file
  };
  // No file at all, then a missing port, a port above 65535, one with a letter after its digits, a
  // negative one, and a missing address. The first expects the full path of the Data folder in the
  // message.
  const std::vector<C> cases = {
      {"", (fs::current_path() / "Data").string()},
      {"[General]\r\nGestionServerIP=127.0.0.1\r\n", "GestionServerPort"},
      {"[General]\r\nGestionServerIP=127.0.0.1\r\nGestionServerPort=70000\r\n",
       "GestionServerPort"},
      {"[General]\r\nGestionServerIP=127.0.0.1\r\nGestionServerPort=12a\r\n", "GestionServerPort"},
      {"[General]\r\nGestionServerIP=127.0.0.1\r\nGestionServerPort=-1\r\n", "GestionServerPort"},
      {"[General]\r\nGestionServerPort=4000\r\n", "GestionServerIP"},
  };
  for (const C& c : cases) {
    // Needed for the case without a file, which would otherwise find the settings of an earlier
    // run; removing an absent file is no error.
    fs::remove("Data/Parametres.ini");
    if (!c.Ini.empty()) WriteFileBytes("Data/Parametres.ini", c.Ini);
    Dialogs.clear();
    StartAsIs();
    ASSERT_EQ(Dialogs.size(), 1u) << c.Ini;
    EXPECT_NE(Dialogs.back().find("./Data/Parametres.ini"), std::string::npos) << Dialogs.back();
    EXPECT_NE(Dialogs.back().find(c.Named), std::string::npos) << Dialogs.back();
    // A missing file is not a missing key.
    if (c.Ini.empty()) {
      EXPECT_EQ(Dialogs.back().find("GestionServer"), std::string::npos);
    }
    // With unusable settings there is no communicator at all, so code using Comm() has to allow
    // for null.
    EXPECT_EQ(Form->Session->Comm(), nullptr);
    const size_t before = Dialogs.size();
    Click(Form->RecupLignes_Button);
    Click(Form->Button2);
    EXPECT_EQ(Dialogs.size(), before + 2) << "each command says there is no connection";
    // Saving needs no connection: the empty grid still gives an empty order file.
    Click(Form->SauvegarderCommande_Button);
    EXPECT_EQ(ReadFileBytes("Data/Commande/Commandes.txt"), "");
    // Both windows are gone before the next case builds its own, as at the end of a test.
    Trace.reset();
    Form.reset();
  }
}

}  // namespace
