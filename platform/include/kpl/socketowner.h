// Who is at the other end of a loopback TCP connection: the user owning a TCP socket, asked of the
// kernel for that one socket. Sockets of other users on the same machine reach loopback ports too,
// so a service meant for one user's processes checks its peers with it.
#pragma once

#include <cstdint>

#include "kpl/export.h"

namespace kpl {

// The user id owning the IPv4 TCP socket whose local end is (address, port) and whose remote end
// is (remoteAddress, remotePort); addresses and ports in host byte order. False when no such
// socket exists, when it is not IPv4, and when no process holds it any more (it was closed: a
// closed socket that lingers in the kernel names no user, whatever user id it lists).
KPL_API bool GetTcpSocketOwner(uint32_t address, uint32_t port, uint32_t remoteAddress, uint32_t remotePort,
                               uint32_t* uid);

} // namespace kpl
