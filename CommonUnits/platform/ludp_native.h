// The few socket calls the UDP component makes past Qt, kept apart so that no system header
// (windows.h renames GetMessage and SendMessage) reaches the component's own code.
#pragma once

#include <QtGlobal>
#include <string>

// The error pending on a socket, read and cleared (SO_ERROR): 0 when none; AText says what it
// is.
int TakePendingSocketError(qintptr ASocket, std::string& AText);

// Windows: whether an ICMP "port unreachable" shows as an error on the socket's next receive
// (SIO_UDP_CONNRESET). Elsewhere a connected datagram socket always reports it and an
// unconnected one never does: nothing to set.
void SetPortUnreachableReport(qintptr ASocket, bool AReport);
