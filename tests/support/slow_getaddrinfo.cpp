// Loaded with LD_PRELOAD by the host lookup tests, so that no query leaves the machine:
// names ending in ".slow.test" resolve to 127.0.0.1 after ORVADO_SLOW_LOOKUP_MS (2000 by
// default), names ending in ".unknown.test" do not resolve; other names go to the real resolver.
#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using TGetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

bool EndsWith(const char* AText, const char* ASuffix) {
  const size_t n = std::strlen(AText);
  const size_t m = std::strlen(ASuffix);
  return n >= m && std::strcmp(AText + n - m, ASuffix) == 0;
}

void Wait(const char* AVariable, int ADefaultMs) {
  const char* text = std::getenv(AVariable);
  const int ms = text != nullptr ? std::atoi(text) : ADefaultMs;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

extern "C" int getaddrinfo(const char* ANode, const char* AService, const addrinfo* AHints,
                           addrinfo** AResult) {
  static const auto real = reinterpret_cast<TGetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (ANode != nullptr && EndsWith(ANode, ".slow.test")) {
    Wait("ORVADO_SLOW_LOOKUP_MS", 2000);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = AHints != nullptr ? AHints->ai_socktype : 0;
    return real("127.0.0.1", AService, &hints, AResult);
  }
  if (ANode != nullptr && EndsWith(ANode, ".unknown.test")) {
    Wait("ORVADO_UNKNOWN_LOOKUP_MS", 100);
    return EAI_NONAME;
  }
  return real(ANode, AService, AHints, AResult);
}
