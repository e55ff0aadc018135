// Received lines to the grid painted, the main window beside a minimal QAbstractTableModel under
// a QTableView of the same size, in one program:
// - from the last datagram of a reply of state.range(0) lines (its other parts already in):
//   the window's own endpoint and session, against the same endpoint whose handler splits the
//   reply into the minimal model;
// - from the lines of a load, state.range(0) in replies of state.range(1) lines, handed to the
//   window's reply handler (one batch per reply) and to the minimal model, the window plain
//   (state.range(2) 0) or with its order checks (1, reference tables of a realistic size).
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QAbstractTableModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <array>
#include <memory>

#include "Orvado_unit.h"
#include "lcommunicator_unit.h"
#include "lmystringgrid_unit.h"
#include "ltrace_unit.h"
#include "ludp_component.h"
#include "lwire_unit.h"
#include "qt_bench_main.h"

namespace {

// A working directory with settings and, for the checks, reference tables.
// The Gestion's address is a socket that takes the requests and answers nothing: the replies
// are handed to the endpoint as if they had come from it.
struct TWorkDir {
  explicit TWorkDir(bool AChecks) : FOld(QDir::currentPath()) {
    FGestion.bind(QHostAddress::LocalHost, 0);
    QDir(FDir.path()).mkpath("Data/Commande");
    QDir::setCurrent(FDir.path());
    Write("Data/Parametres.ini", "[General]\r\nGestionServerIP=127.0.0.1\r\nGestionServerPort=" +
                                     std::to_string(FGestion.localPort()) + "\r\n" +
                                     (AChecks ? "[Affichage]\r\nControleLignes=1\r\n" : ""));
    for (const char* name : {"Data/Psychotropes.db", "Data/Stupefiants.db"}) {
      std::string table = "Cip\r\n";
      for (int i = 0; i < 2000; ++i) table += "34009" + std::to_string(31000000 + i * 13) + "\r\n";
      Write(name, table);
    }
  }
  ~TWorkDir() { QDir::setCurrent(FOld); }
  static void Write(const char* AName, const std::string& ABytes) {
    QFile f(AName);
    if (f.open(QIODevice::WriteOnly)) f.write(ABytes.data(), static_cast<qint64>(ABytes.size()));
  }
  TIPPort Gestion() const { return {"127.0.0.1", FGestion.localPort()}; }
  QUdpSocket FGestion;
  QTemporaryDir FDir;
  QString FOld;
};

// Load ALoad of ALines lines in replies of ABatch lines, as the session hands them over. Each
// load brings other codes and names, as a new load does: no text of it was drawn before.
std::vector<std::vector<TPieceLine>> Replies(int64_t ALines, int64_t ABatch, int64_t ALoad) {
  std::vector<std::vector<TPieceLine>> replies;
  for (int64_t i = 0; i < ALines; ++i) {
    if (i % ABatch == 0) replies.emplace_back();
    replies.back().push_back(
        {"34009" + std::to_string(30000000 + (i * 37 + ALoad * 100003) % 9999991),
         "DOLIPRANE " + std::to_string((i + ALoad * 37) % 997) + " MG CPR B/" +
             std::to_string(i % 30),
         std::to_string(1 + i % 12)});
  }
  return replies;
}

std::string Piece(int64_t ALoad, size_t AReply) {
  return "FA" + std::to_string(10000 + ALoad * 1000 + static_cast<int64_t>(AReply));
}

// What the screen shows once the event loop has had the changes: the event loop runs until the
// view's cells are painted, as it does after a reply. A view that lays itself out from a timer
// paints on the next pass, one whose changes asked for a paint at once on the first; with
// nothing to paint, the view is painted by hand. Either way the cells are painted once: a
// repaint forced after the event loop would paint a second time whatever the loop painted.
class TPainted : public QObject {
 public:
  explicit TPainted(QAbstractScrollArea& AView) : FView(AView) {
    FView.viewport()->installEventFilter(this);
  }
  void operator()() {
    const int before = FPaints;
    for (int pass = 0; pass < 3 && FPaints == before; ++pass) QCoreApplication::processEvents();
    if (FPaints == before) FView.repaint();
  }

 protected:
  bool eventFilter(QObject*, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::Paint) ++FPaints;
    return false;
  }

 private:
  QAbstractScrollArea& FView;
  int FPaints = 0;
};

void BM_WindowAddsLines(benchmark::State& state) {
  const TWorkDir dir(state.range(2) != 0);
  SetStdoutMirror(false);
  TOrvado_Form form;
  form.show();
  TMyStringGrid& grid = *form.MyTeletrans_StringGrid;
  TPainted painted(*form.Teletrans_StringGrid);
  int64_t load = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto replies = Replies(state.range(0), state.range(1), ++load);
    // As "Charger Lignes" leaves the grid: its rows emptied, one empty row for the new lines.
    grid.Clear();
    grid.SetRowCount(grid.GetFixedRows() + 1);
    painted();
    state.ResumeTiming();
    for (size_t r = 0; r < replies.size(); ++r) {
      form.Session->LinesReceived(Piece(load, r), replies[r]);
    }
    painted();
  }
  if (grid.GetRowCount() != state.range(0) + 2) state.SkipWithError("lines missing");
}

// The least a Qt table needs: the texts, told of each reply's rows in one insertion.
class TMinimalModel : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& AParent = QModelIndex()) const override {
    return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
  }
  int columnCount(const QModelIndex& AParent = QModelIndex()) const override {
    return AParent.isValid() ? 0 : 4;
  }
  QVariant data(const QModelIndex& AIndex, int ARole) const override {
    if (ARole != Qt::DisplayRole) return {};
    return QString::fromStdString(
        FRows[static_cast<size_t>(AIndex.row())][static_cast<size_t>(AIndex.column())]);
  }
  void Add(const std::string& APiece, const std::vector<TPieceLine>& ALines) {
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(ALines.size()) - 1);
    for (const TPieceLine& l : ALines) FRows.push_back({APiece, l.Cip, l.Designation, l.Qte});
    endInsertRows();
  }
  void Clear() {
    beginResetModel();
    FRows.clear();
    endResetModel();
  }

 private:
  std::vector<std::array<std::string, 4>> FRows;
};

void BM_MinimalModelAddsLines(benchmark::State& state) {
  QWidget window;
  window.resize(730, 603);
  QTableView view(&window);
  view.setGeometry(11, 52, 717, 544);
  TMinimalModel model;
  view.setModel(&model);
  window.show();
  TPainted painted(view);
  int64_t load = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto replies = Replies(state.range(0), state.range(1), ++load);
    model.Clear();
    painted();
    state.ResumeTiming();
    for (size_t r = 0; r < replies.size(); ++r) model.Add(Piece(load, r), replies[r]);
    painted();
  }
}

// The datagrams of an invoice's reply: the piece, four header fields, five fields a line.
std::vector<std::string> ReplyDatagrams(const std::string& APiece,
                                        const std::vector<TPieceLine>& ALines) {
  std::string payload = APiece + ";h;h;h;h";
  for (const TPieceLine& l : ALines)
    payload += ";" + l.Cip + ";" + l.Designation + ";" + l.Qte + ";12,50;5,5";
  return WrapMessage(MakeMessageText(CONST_REQ_FACTURE, payload), NewWireReqID());
}

void BM_WindowReceivesLines(benchmark::State& state) {
  const TWorkDir dir(false);
  SetStdoutMirror(false);
  TOrvado_Form form;
  form.show();
  TCommunicator* comm = form.Session->Comm();
  QDeadlineTimer connected(5000);
  while (!comm->IsConnected() && !connected.hasExpired()) QCoreApplication::processEvents();
  TPainted painted(*form.Teletrans_StringGrid);
  int64_t load = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto lines = Replies(state.range(0), state.range(0), ++load).front();
    // "Charger Lignes", the list answered, every part of the reply but its last.
    form.RecupLignes_ButtonClick();
    comm->HandleDatagram(
        WrapMessage(MakeMessageText(CONST_REQ_LISTE, Piece(load, 0)), NewWireReqID()).front(),
        dir.Gestion());
    const std::vector<std::string> parts = ReplyDatagrams(Piece(load, 0), lines);
    for (size_t i = 0; i + 1 < parts.size(); ++i) comm->HandleDatagram(parts[i], dir.Gestion());
    painted();
    state.ResumeTiming();
    comm->HandleDatagram(parts.back(), dir.Gestion());
    painted();
  }
  if (form.MyTeletrans_StringGrid->GetRowCount() != state.range(0) + 2) {
    state.SkipWithError("lines missing");
  }
}

void BM_MinimalClientReceivesLines(benchmark::State& state) {
  const TWorkDir dir(false);
  QWidget window;
  window.resize(730, 603);
  QTableView view(&window);
  view.setGeometry(11, 52, 717, 544);
  TMinimalModel model;
  view.setModel(&model);
  window.show();
  TUDPComponent udp;
  // The reply's fields, five a line after the piece and its four header fields.
  TCommunicator comm(&udp, "127.0.0.1", dir.Gestion().Port, 0,
                     [&model](const std::string&, const std::string& APayload, const TIPPort&) {
                       std::vector<std::string> fields;
                       for (size_t at = 0;;) {
                         const size_t end = APayload.find(';', at);
                         fields.push_back(APayload.substr(at, end - at));
                         if (end == std::string::npos) break;
                         at = end + 1;
                       }
                       std::vector<TPieceLine> lines;
                       for (size_t f = 5; f + 4 < fields.size(); f += 5) {
                         lines.push_back({std::move(fields[f]), std::move(fields[f + 1]),
                                          std::move(fields[f + 2])});
                       }
                       model.Add(fields[0], lines);
                       return std::string();
                     });
  comm.ConnectClientMode();
  QDeadlineTimer connected(5000);
  while (!comm.IsConnected() && !connected.hasExpired()) QCoreApplication::processEvents();
  TPainted painted(view);
  int64_t load = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto lines = Replies(state.range(0), state.range(0), ++load).front();
    model.Clear();
    const std::vector<std::string> parts = ReplyDatagrams(Piece(load, 0), lines);
    for (size_t i = 0; i + 1 < parts.size(); ++i) comm.HandleDatagram(parts[i], dir.Gestion());
    painted();
    state.ResumeTiming();
    comm.HandleDatagram(parts.back(), dir.Gestion());
    painted();
  }
  if (model.rowCount() != state.range(0)) state.SkipWithError("lines missing");
}

BENCHMARK(BM_MinimalClientReceivesLines)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WindowReceivesLines)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(10);

// 5,000 lines in one reply, and in replies of 10 lines as a load of many pieces brings them.
BENCHMARK(BM_MinimalModelAddsLines)
    ->Args({5000, 5000, 0})
    ->Args({5000, 10, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_WindowAddsLines)
    ->Args({5000, 5000, 0})
    ->Args({5000, 10, 0})
    ->Args({5000, 5000, 1})
    ->Args({5000, 10, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

ORVADO_QT_BENCHMARK_MAIN()
