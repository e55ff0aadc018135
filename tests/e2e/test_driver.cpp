// "Pilote Ravelin" with a driver that runs for a while: one driver at a time, watched until it
// ends, and never ended by Orvado.
#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Orvado_driver.h"
#include "Orvado_status.h"
#include "Orvado_unit.h"
#include "gestion_peer.h"
#include "lmystringgrid_unit.h"
#include "lstringgrid.h"
#include "ltrace_form.h"
#include "qt_wait.h"
#include "trace_capture.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

const std::string Started = "Orvado_unit:Button1Click: Pilote Ravelin lancé (processus ";
const std::string Refused = "Orvado_unit:Button1Click: Pilote Ravelin déjà en cours (processus ";
const std::string Ended = "Orvado_unit: Pilote Ravelin terminé (processus ";

// The lines of a file, none when there is no such file.
Lines FileLines(const fs::path& APath) {
  Lines lines;
  std::string line;
  for (const char c : fs::exists(APath) ? ReadFileBytes(APath) : std::string()) {
    if (c != '\n') {
      line += c;
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  return lines;
}

// The stand-in driver runs on while driver.hold exists.
void Hold() {
  WriteFileBytes("driver.hold", "");
}
void Release() {
  std::error_code ec;
  fs::remove("driver.hold", ec);
}
size_t Starts() {
  return FileLines("driver.log").size();
}
size_t Ends() {
  return FileLines("driver.ended").size();
}

class SlowDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("Data/Commande");
    CaptureDialogs(Dialogs);
    SetUnsavedQuestion([this](QWidget*) {
      ++Asked;
      return uaDontSave;
    });
    fs::copy_file(ORVADO_STANDIN_DRIVER, "Data/Pilote_Ravelin.exe");
  }
  void TearDown() override {
    // Windows keeps a running program's file and working folder: every driver ends before the
    // folder is removed.
    Release();
    EXPECT_TRUE(WaitUntil([] { return Ends() == Starts(); }, 10000));
    Trace.reset();
    Form.reset();
    SetUnsavedQuestion(nullptr);
    ReleaseDialogs();
  }
  void Start() {
    WriteGestionSettings(Server.Port(), "\r\n[Affichage]\r\nBarreEtat=1\r\n");
    Form = std::make_unique<TOrvado_Form>();
    Trace = std::make_unique<TTrace_Form>();
    Form->show();
  }
  void Click() { QTest::mouseClick(Form->Button1, Qt::LeftButton); }
  size_t TraceCount(const std::string& APrefix) const {
    const Lines all = Trace->AllLines();
    return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const std::string& ALine) {
      return ALine.rfind(APrefix, 0) == 0;
    }));
  }
  std::string Status() const { return Form->Status->Text(); }

  TTempWorkDir Dir;
  TGestionServer Server;
  std::vector<std::string> Dialogs;
  int Asked = 0;
  std::unique_ptr<TOrvado_Form> Form;
  std::unique_ptr<TTrace_Form> Trace;
};

TEST_F(SlowDriver, ThreeClicksStartOneDriverAndAClickAfterItEndedStartsAnother) {
  Start();
  Hold();
  Click();
  Click();
  Click();
  ASSERT_TRUE(WaitUntil([] { return Starts() == 1; }));
  // Time for a second driver to show, and for the first to be wrongly taken for ended.
  QTest::qWait(500);
  EXPECT_EQ(Starts(), 1u);
  EXPECT_EQ(Ends(), 0u);
  EXPECT_EQ(TraceCount(Started), 1u);
  EXPECT_EQ(TraceCount(Refused), 2u);
  EXPECT_EQ(TraceCount(Ended), 0u);
  EXPECT_EQ(Status(), "Pilote Ravelin déjà en cours : rien n'est lancé avant qu'il se termine");

  // A change while it runs: a click that starts nothing asks nothing.
  TMyStringGrid& grid = *Form->MyTeletrans_StringGrid;
  grid.SetRow(1);
  Form->Teletrans_StringGrid->SetCol(grid.GetColIndex("Qté"));
  QTest::keyClicks(Form->Teletrans_StringGrid, "4");
  Click();
  EXPECT_EQ(Asked, 0);
  EXPECT_EQ(TraceCount(Refused), 3u);

  // It ends: Orvado sees it once it has, and says so.
  Release();
  ASSERT_TRUE(WaitUntil([&] { return TraceCount(Ended) == 1; }));
  EXPECT_EQ(Ends(), 1u);
  EXPECT_EQ(Status(), "Modifications non sauvegardées — Pilote Ravelin terminé");

  // Then a click starts it again, after the question about the change ("Ne pas sauvegarder":
  // the change stays unsaved).
  Hold();
  Click();
  EXPECT_EQ(Asked, 1);
  ASSERT_TRUE(WaitUntil([] { return Starts() == 2; }));
  EXPECT_EQ(TraceCount(Started), 2u);
  EXPECT_EQ(Status(), "Modifications non sauvegardées — Pilote Ravelin lancé");
  Click();
  EXPECT_EQ(TraceCount(Refused), 4u);
  Release();
  ASSERT_TRUE(WaitUntil([&] { return TraceCount(Ended) == 2; }));
  EXPECT_EQ(Starts(), 2u);
  EXPECT_TRUE(Dialogs.empty());
}

// Orvado ending does not end the driver.
TEST_F(SlowDriver, TheDriverOutlivesTheWindow) {
  Start();
  Hold();
  Click();
  ASSERT_TRUE(WaitUntil([] { return Starts() == 1; }));
  Trace.reset();
  Form.reset();
  QTest::qWait(300);
  EXPECT_EQ(Ends(), 0u) << "the driver was ended with the window";
  Release();
  // Only a driver that ran to its end writes this line.
  EXPECT_TRUE(WaitUntil([] { return Ends() == 1; }));
}

// The watch itself, each way it can follow the driver on this system.
TEST(DriverProcess, FollowsTheDriverUntilItEnds) {
  TTempWorkDir dir;
  const QString program = QString::fromUtf8(ORVADO_STANDIN_DRIVER);
  const QString folder = QDir::currentPath();
  struct C {
    const char* Name;
    bool PollOnly;
  };
  std::vector<C> cases = {{"by its handle or pidfd", false}};
#if !defined(_WIN32)
  cases.push_back({"by polling /proc", true});
#endif
  size_t runs = 0;
  for (const C& c : cases) {
    SCOPED_TRACE(c.Name);
    TDriverProcess::SetPollOnly(c.PollOnly);
    // A driver that runs for a while, then one that ends at once.
    for (const bool held : {true, false}) {
      SCOPED_TRACE(held ? "held" : "ends at once");
      TDriverProcess driver;
      QSignalSpy ended(&driver, &TDriverProcess::Ended);
      if (held) Hold();
      QString error;
      ASSERT_TRUE(driver.Start(program, folder, error)) << error.toStdString();
      ++runs;
      EXPECT_TRUE(driver.Running());
      EXPECT_GT(driver.Pid(), 0);
      if (held) {
        ASSERT_TRUE(WaitUntil([&] { return Starts() == runs; }));
        QTest::qWait(300);
        EXPECT_TRUE(driver.Running());
        EXPECT_FALSE(driver.Start(program, folder, error)) << "a second one while it runs";
        Release();
      }
      ASSERT_TRUE(WaitUntil([&] { return !driver.Running(); }));
      EXPECT_EQ(Ends(), runs) << "taken for ended before it was";
      EXPECT_EQ(ended.count(), 1);
      QTest::qWait(50);
      EXPECT_EQ(ended.count(), 1);
    }
  }
  TDriverProcess::SetPollOnly(false);
  EXPECT_EQ(Starts(), runs);

  // A missing program: the launcher's message, nothing to follow.
  TDriverProcess missing;
  QString error;
  EXPECT_FALSE(missing.Start(folder + "/absent.exe", folder, error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(missing.Running());
}

}  // namespace
