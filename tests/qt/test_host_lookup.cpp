// A peer given by a host name whose lookup takes seconds, or fails: the event loop never
// waits for the resolver. The resolver is a shim preloaded into a child run of this program
// (tests/support/slow_getaddrinfo.cpp), so no query leaves the machine.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "lcommunicator_unit.h"
#include "ludp_component.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

// Runs the event loop until ADone holds or AMs have passed, and keeps in FLongest the longest
// time the loop spent inside one dispatch round (a blocking handler shows there).
struct TLoopWatch {
  qint64 FLongest = 0;
  template <class TDone>
  bool Until(TDone ADone, int AMs) {
    QDeadlineTimer deadline(AMs);
    while (!ADone()) {
      if (deadline.hasExpired()) return false;
      QElapsedTimer round;
      round.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      FLongest = std::max(FLongest, round.elapsed());
      QThread::msleep(1);
    }
    return true;
  }
};

int64_t Count(const Lines& ALines, const std::string& ALine) {
  return std::count(ALines.begin(), ALines.end(), ALine);
}

// The lookup tests run only in the child that has the shim; the parent starts it.
TEST(HostLookup, RunsWithTheResolverShim) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LD_PRELOAD", ORVADO_SLOW_GETADDRINFO);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests", "--gtest_filter=HostLookupShim.*"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const std::string out = child.readAll().toStdString();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out;
  EXPECT_EQ(child.exitCode(), 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 2 tests."), std::string::npos) << out;
}

TEST(HostLookupShim, DISABLED_SlowNameNeverStopsTheLoopAndTheQueueWaits) {
  TTempWorkDir dir;
  TTraceCapture trace;
  QUdpSocket peer;
  ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
  std::vector<std::string> got;
  QObject::connect(&peer, &QUdpSocket::readyRead, [&] {
    while (peer.hasPendingDatagrams()) got.push_back(peer.receiveDatagram().data().toStdString());
  });
  TUDPComponent component;
  TCommunicator comm(&component, "gestion.slow.test", peer.localPort(), 0, nullptr);
  QElapsedTimer sinceConnect;
  sinceConnect.start();
  comm.ConnectClientMode();
  EXPECT_LT(sinceConnect.elapsed(), 50);
  EXPECT_FALSE(comm.IsConnected());
  comm.SendWithLengthManagement("FA1", "INFOFACTURE");
  TLoopWatch loop;
  ASSERT_TRUE(loop.Until([&] { return !got.empty(); }, 10000));
  // The shim answers after 2 s: the datagram waited for the name, in the queue.
  EXPECT_GE(sinceConnect.elapsed(), 1900);
  EXPECT_LE(loop.FLongest, 50);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(std::regex_match(got[0], std::regex("[A-Y]{10};INFOFACTURE;FA1"))) << got[0];
  EXPECT_EQ(component.RemoteAddress(), "127.0.0.1");
  // Queued while not connected: the usual warning, and no failed attempt while the name was
  // being looked up.
  EXPECT_EQ(
      trace.FLines,
      (Lines{"---Warning---", "TCommunicator.PrivateSend : impossible d'envoyer, non connecté"}));
  // The peer's answer passes the source check against the resolved address.
  comm.FOnReceiveCallback = [&](const std::string& AType, const std::string&, const TIPPort&) {
    got.push_back("handled " + AType);
    return std::string();
  };
  const std::string reply = "ABCDEFGHIJ;INFOFACTURE;ok";
  peer.writeDatagram(reply.data(), static_cast<qint64>(reply.size()), QHostAddress::LocalHost,
                     component.LocalPort());
  ASSERT_TRUE(loop.Until([&] { return got.size() == 2; }, 5000));
  EXPECT_EQ(got[1], "handled INFOFACTURE");
}

TEST(HostLookupShim, DISABLED_UnknownNameWarnsOncePerAttemptAndIsTriedAgain) {
  TTempWorkDir dir;
  TTraceCapture trace;
  QUdpSocket peer;
  ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
  TUDPComponent component;
  TCommunicator comm(&component, "gestion.unknown.test", peer.localPort(), 0, nullptr);
  comm.ConnectClientMode();
  comm.SendWithLengthManagement("FA1", "INFOFACTURE");
  const std::string warning =
      "TCommunicator.ConnectClientMode : impossible de résoudre gestion.unknown.test";
  TLoopWatch loop;
  // The first attempt now, then one at each connection check, a second apart.
  ASSERT_TRUE(loop.Until([&] { return Count(trace.FLines, warning) == 3; }, 5000));
  EXPECT_LE(loop.FLongest, 50);
  EXPECT_FALSE(comm.IsConnected());
  // Nothing lost: the message still waits in the queue.
  EXPECT_EQ(comm.SendBufferManager->Count(), 1u);
}

}  // namespace
