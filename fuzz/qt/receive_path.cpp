// The receive path of the communicator (dispatch, probe, reassembly, reply) on arbitrary
// datagrams, without a socket. The input is one or more datagrams separated by "\n".
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <string>

#include "lcommunicator_unit.h"
#include "ltrace_unit.h"

namespace {

// Each forged part count may size a buffer of up to 65536 slots: keep an input's footprint
// small enough for the fuzzer's memory limit.
constexpr int kMaxDatagrams = 64;

void EnsureApp() {
  static int argc = 1;
  static char name[] = "fuzz_receive_path";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = [] {
    SetStdoutMirror(false);
    SetErrorDialog(nullptr);
    return new QCoreApplication(argc, argv);
  }();
  (void)app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  EnsureApp();
  const std::string input(reinterpret_cast<const char*>(AData), ASize);
  // Without a component: no socket, replies stay queued.
  TCommunicator comm(nullptr, "", 0, 0,
                     [](const std::string& AType, const std::string& AMsg, const TIPPort&) {
                       return AType == "ECHO" ? AMsg : std::string();
                     });
  size_t from = 0;
  for (int n = 0; n < kMaxDatagrams && from <= input.size(); ++n) {
    size_t end = input.find('\n', from);
    if (end == std::string::npos) end = input.size();
    comm.HandleDatagram(input.substr(from, end - from), {"127.0.0.1", 1});
    from = end + 1;
  }
  // Drain what the replies queued: every step must return the head to the tail intact.
  const size_t queued = comm.SendBufferManager->Count();
  for (size_t i = 0; i < queued; ++i) comm.OnCanS(nullptr);
  if (comm.SendBufferManager->Count() != queued) __builtin_trap();
  return 0;
}
