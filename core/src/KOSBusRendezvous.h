// The rendezvous of the message bus: the TCP port and process id of the bus host, 8 bytes of
// per-user shared memory read and written only under a named mutex. A published entry whose
// process has ended reads as "no host".
//
// Section layout (host byte order; both fields -1 when no host has published):
//   0 i32 port, 4 i32 process id.
//
// The environment variable KAVRA_BUS_RENDEZVOUS replaces the rendezvous name and
// KAVRA_BUS_PORT the first port the host tries, so that test runs never meet each other or a
// real desktop's bus.
#pragma once

#include <cstdint>
#include <string>

// The first port the host tries to bind (46146 unless KAVRA_BUS_PORT names another).
uint32_t KOSBusBasePort();
// How many ports from the base the host tries: 46146 to 49150.
inline constexpr uint32_t KOS_BUS_PORT_COUNT = 3005;
// The name of the rendezvous mutex and section.
std::string KOSBusRendezvousName();

// Host: publishes `port` with the current process id, or withdraws it with -1. The mutex handle
// is kept while a port is published; any other combination does nothing.
void KOSPublishBusPort(int32_t port);
// Client: the published port when its process still runs, else -1.
int32_t KOSReadBusPort();

// Client: a stream socket connected to the bus host at `port` on the loopback address
// (close-on-exec, blocking, keep-alive and no delay, as KOSSocketFactory makes them), or -1
// when the port refuses, a socket cannot be made, or no attempt completed within `limitMs`.
// Loopback ports are open to every user, and another user's processes connecting in a loop can
// fill the host's queue of waiting connections; the kernel drops a connection attempt that
// finds it full and repeats it only a second later. So an attempt that has not completed after
// kBusConnectRetryMs is given up for a fresh one, the wait doubling up to kBusConnectLongestRetryMs.
inline constexpr int kBusConnectRetryMs = 20;
inline constexpr int kBusConnectLongestRetryMs = 50;
int KOSConnectBusHost(int32_t port, int limitMs);
