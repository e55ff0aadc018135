// The program left running while its Gestion peer misbehaves: a long flood of datagrams that
// the program drops must neither grow its memory nor its trace without bound, and it must go on
// loading as usual afterwards.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QPushButton>
#include <QTest>
#include <QUdpSocket>
#include <charconv>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Orvado_session.h"
#include "Orvado_unit.h"
#include "gestion_peer.h"
#include "lcommunicator_unit.h"
#include "lmystringgrid_unit.h"
#include "ltrace_form.h"
#include "ludp_component.h"
#include "lwire_unit.h"
#include "process_memory.h"
#include "qt_wait.h"
#include "trace_capture.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

// Every line the trace holds: the rotated files, oldest first, then the window.
std::vector<std::string> WholeTrace(const TTrace_Form& AForm) {
  std::vector<std::string> lines;
  for (int32_t i = CONST_TRACE_ARCHIVES; i >= 1; --i) {
    const std::string bytes = ReadFileBytes(TraceArchiveName(i));
    for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
         start = end + 2)
      lines.push_back(bytes.substr(start, end - start));
  }
  const std::vector<std::string> window = AForm.AllLines();
  lines.insert(lines.end(), window.begin(), window.end());
  return lines;
}

// The datagrams each kept a line of their own, and those the summaries counted.
struct TTraced {
  int64_t Raw = 0;
  int64_t Summarised = 0;
};

TTraced CountTraced(const std::vector<std::string>& ALines) {
  const std::string raw = "TCommunicator.OnRe::Debut procedure. Message brut recu : ";
  const std::string summary = "TCommunicator.OnRe : afflux de datagrammes, ";
  TTraced traced;
  for (const std::string& line : ALines) {
    if (line.starts_with(raw)) ++traced.Raw;
    if (!line.starts_with(summary)) continue;
    int64_t count = 0;
    std::from_chars(line.data() + summary.size(), line.data() + line.size(), count);
    traced.Summarised += count;
  }
  return traced;
}

TEST(LongRun, FloodOfDroppedDatagramsLeavesMemoryAndTraceBoundedAndLoadsStillWork) {
  TTempWorkDir dir;
  fs::create_directories("Data/Commande");
  SetStdoutMirror(false);
  std::vector<std::string> dialogs;
  SetErrorDialog([&](const std::string& s) { dialogs.push_back(s); });

  QUdpSocket peer;
  ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
  const uint16_t port = peer.localPort();
  WriteGestionSettings(port);
  auto form = std::make_unique<TOrvado_Form>();
  auto trace = std::make_unique<TTrace_Form>();
  form->show();
  TCommunicator* comm = form->Session->Comm();
  ASSERT_NE(comm, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return comm->IsConnected(); }));
  int64_t handled = 0;
  QObject::connect(form->Session.get(), &TOrderSession::DatagramReceived, [&] { ++handled; });

  // What a chattering Gestion sends: a reply type never asked for, a stray "ok", garbage with
  // no identifier, list answers and invoices nobody asked for, and copies of one list answer.
  std::string copied = NewWireReqID() + ";" + CONST_REQ_LISTE + ";FA1";
  auto datagram = [&](int64_t AIndex) -> std::string {
    switch (AIndex % 6) {
      case 0:
        return NewWireReqID() + ";INCONNU;" + std::to_string(AIndex);
      case 1:
        return "ok";
      case 2:
        return "n'importe quoi " + std::to_string(AIndex);
      case 3:
        return NewWireReqID() + ";" + CONST_REQ_LISTE + ";FA" + std::to_string(AIndex);
      case 4:
        return NewWireReqID() + ";" + CONST_REQ_FACTURE + ";FA" + std::to_string(AIndex) +
               ";h;h;h;h;3400930000001;DOLIPRANE;2;12,50;5,5";
      default:
        return copied;
    }
  };
  const uint16_t clientPort = comm->FComponent->LocalPort();
  constexpr int64_t kFlood = 120000;
  // Small bursts, each handled before the next, so that the socket's receive buffer never
  // overflows and every datagram really reaches the program.
  constexpr int64_t kBurst = 100;
  const int64_t before = MemoryInUse();
  ASSERT_GT(before, 0);
  int64_t atThreeQuarters = 0;
  for (int64_t sent = 0; sent < kFlood;) {
    for (int64_t i = 0; i < kBurst; ++i, ++sent) {
      const std::string d = datagram(sent);
      ASSERT_EQ(peer.writeDatagram(d.data(), static_cast<qint64>(d.size()), QHostAddress::LocalHost,
                                   clientPort),
                static_cast<qint64>(d.size()));
    }
    ASSERT_TRUE(WaitUntil([&] { return handled >= sent; }, 5000)) << handled << " of " << sent;
    if (sent == kFlood * 3 / 4) atThreeQuarters = MemoryInUse();
  }
  const int64_t after = MemoryInUse();
  RecordProperty("memory_growth_bytes", std::to_string(after - before));
  RecordProperty("last_quarter_growth_bytes", std::to_string(after - atThreeQuarters));
  EXPECT_LE(after - before, 64 * kMiB);
  EXPECT_LE(after - atThreeQuarters, 8 * kMiB);

  // Nothing vanished silently: each datagram has its line or is counted by a summary, the last
  // one within a second of the flood's end; and summaries are few.
  TTraced traced;
  EXPECT_TRUE(WaitUntil(
      [&] {
        traced = CountTraced(WholeTrace(*trace));
        return traced.Raw + traced.Summarised >= kFlood;
      },
      3000));
  EXPECT_EQ(traced.Raw + traced.Summarised, kFlood);
  EXPECT_LT(traced.Raw, kFlood / 100);
  EXPECT_LE(trace->LineCount(), TTrace_Form::CONST_MAX_LINES);
  M->Save();
  EXPECT_LE(static_cast<int64_t>(fs::file_size("trace.txt")), 32 * kMiB);
  for (int32_t i = 1; i <= CONST_TRACE_ARCHIVES + 1; ++i) {
    const std::string name = TraceArchiveName(i);
    if (i > CONST_TRACE_ARCHIVES) {
      EXPECT_FALSE(fs::exists(name));
    } else if (fs::exists(name)) {
      EXPECT_LE(fs::file_size(name), CONST_TRACE_ARCHIVE_BYTES);
    }
  }

  // The real Gestion comes back on the same port: a load works and is traced as usual.
  peer.close();
  TGestionServer server(port);
  ASSERT_EQ(server.Port(), port);
  server.List = "FA10001";
  server.Pieces["FA10001"] = "FA10001;h;h;h;h;3400930000001;DOLIPRANE;2;12,50;5,5";
  const size_t mark = trace->AllLines().size();
  QTest::mouseClick(form->RecupLignes_Button, Qt::LeftButton);
  TMyStringGrid& grid = *form->MyTeletrans_StringGrid;
  EXPECT_TRUE(WaitUntil(
      [&] { return grid.GetCellFromColName("CIP", grid.GetFixedRows()) == "3400930000001"; }));
  const std::vector<std::string> lines = trace->AllLines();
  const std::vector<std::string> since(lines.begin() + static_cast<std::ptrdiff_t>(mark),
                                       lines.end());
  for (const char* type : {CONST_REQ_LISTE, CONST_REQ_FACTURE}) {
    EXPECT_NE(std::find(since.begin(), since.end(),
                        std::string("TCommunicator.OnRe : Réception de ") + type),
              since.end())
        << type;
  }
  // Both ends trace into this process's one trace: two requests and their two replies.
  EXPECT_EQ(CountTraced(since).Raw, 4) << ::testing::PrintToString(since);
  EXPECT_TRUE(dialogs.empty());

  trace.reset();
  form.reset();
  SetErrorDialog(nullptr);
  SetStdoutMirror(true);
}

}  // namespace
