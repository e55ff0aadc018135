/*
 * Reads a socket's pending error and sets how Windows reports unreachable ports, working on the
 * raw descriptor and hiding the differences between Winsock and POSIX sockets from the caller.
 */
#include "ludp_native.h"

#include <QString>
#include <cstring>

#if defined(Q_OS_WIN)
#include <winsock2.h>
// After winsock2.h: SIO_UDP_CONNRESET.
#include <mswsock.h>
#else
#include <sys/socket.h>
#endif

int TakePendingSocketError(qintptr ASocket, std::string& AText) {
  int err = 0;
#if defined(Q_OS_WIN)
  int len = sizeof err;
  if (::getsockopt(static_cast<SOCKET>(ASocket), SOL_SOCKET, SO_ERROR,
                   reinterpret_cast<char*>(&err), &len) != 0)
    return 0;
  // FormatMessage's text, which knows the WSA codes (strerror does not).
  if (err != 0) AText = qt_error_string(err).toStdString();
#else
  socklen_t len = sizeof err;
  // A failing getsockopt also returns 0, as if nothing were pending. AText is written only for a
  // nonzero error, so callers must test the result first.
  if (::getsockopt(static_cast<int>(ASocket), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return 0;
  if (err != 0) AText = std::strerror(err);
#endif
  return err;
}

void SetPortUnreachableReport([[maybe_unused]] qintptr ASocket, [[maybe_unused]] bool AReport) {
#if defined(Q_OS_WIN)
  BOOL report = AReport ? TRUE : FALSE;
  DWORD returned = 0;
  ::WSAIoctl(static_cast<SOCKET>(ASocket), SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0,
             &returned, nullptr, nullptr);
#endif
}
