// IPv4 sockets (TCP and UDP) and socket streams.
//
// Addresses and ports cross these interfaces as numbers in host byte order: 127.0.0.1 is
// 0x7F000001; a port is a 16-bit value held in a u32.
//
// Every blocking operation (Accept, Receive, ReceiveFrom, Send, SendTo) waits for readiness in
// slices of 100 ms and never times out by itself; Close from another thread ends such a wait with
// KOS_SOCKET_ERROR_NOT_CONNECTED. A socket is used by one reading and one writing thread at most.
// A failing operation answers false and records its code (KOS_SOCKET_ERROR_...), kept until the
// next failure. Nothing is logged.
#pragma once

#include "kos/KOSIO.h"

KOS_DEFINE_ID(IID_KOSSocketFactory, "{62246C43-8458-46AF-962B-31C110297BB7}");
KOS_DEFINE_ID(IID_KOSSocket, "{8D0FDE34-B937-43A8-BACD-55D6EBB2B9B3}");

inline constexpr uint32_t KOS_SOCKET_LOOPBACK_ADDRESS = 0x7F000001u;
inline constexpr uint32_t KOS_SOCKET_ANY_ADDRESS = 0;

// Error codes (KOSSocket::GetLastError). 14 and 15 are not produced.
inline constexpr uint32_t KOS_SOCKET_ERROR_NONE = 0;
// Any failure without a code of its own (also an interrupted call, access denied, would block).
inline constexpr uint32_t KOS_SOCKET_ERROR_FAILED = 1;
inline constexpr uint32_t KOS_SOCKET_ERROR_NOT_INITIALISED = 2;
inline constexpr uint32_t KOS_SOCKET_ERROR_NOT_SOCKET = 3;
inline constexpr uint32_t KOS_SOCKET_ERROR_NETWORK_DOWN = 4;
inline constexpr uint32_t KOS_SOCKET_ERROR_IN_PROGRESS = 5;
// The peer closed the connection (a receive that got 0 bytes), the wait for readiness failed or
// the socket was closed meanwhile, or the socket is not connected.
inline constexpr uint32_t KOS_SOCKET_ERROR_NOT_CONNECTED = 6;
inline constexpr uint32_t KOS_SOCKET_ERROR_TIMED_OUT = 7;
inline constexpr uint32_t KOS_SOCKET_ERROR_NOT_SUPPORTED = 8;
// Bad address or buffer, no destination, a datagram too large, or a host name without address.
inline constexpr uint32_t KOS_SOCKET_ERROR_BAD_ADDRESS = 9;
inline constexpr uint32_t KOS_SOCKET_ERROR_ADDRESS_IN_USE = 10;
inline constexpr uint32_t KOS_SOCKET_ERROR_UNREACHABLE = 11;
inline constexpr uint32_t KOS_SOCKET_ERROR_NO_RESOURCES = 12;
inline constexpr uint32_t KOS_SOCKET_ERROR_ADDRESS_NOT_AVAILABLE = 13;
inline constexpr uint32_t KOS_SOCKET_ERROR_ALREADY_CONNECTED = 16;
inline constexpr uint32_t KOS_SOCKET_ERROR_REFUSED = 17;
inline constexpr uint32_t KOS_SOCKET_ERROR_SHUT_DOWN = 18;
inline constexpr uint32_t KOS_SOCKET_ERROR_ABORTED = 19;
inline constexpr uint32_t KOS_SOCKET_ERROR_NETWORK_RESET = 20;
// Invalid argument, or an operation already under way.
inline constexpr uint32_t KOS_SOCKET_ERROR_INVALID = 21;
inline constexpr uint32_t KOS_SOCKET_ERROR_RESET = 22;

class KOSSocket : public KOSInterface {
public:
    virtual bool GetPeerAddress(uint32_t* address, uint32_t* port) = 0;
    virtual bool GetLocalAddress(uint32_t* address, uint32_t* port) = 0;
    virtual bool GetLocalPort(uint32_t* port) = 0;
    // A port that another socket holds fails with KOS_SOCKET_ERROR_ADDRESS_IN_USE and leaves the
    // socket usable for another Bind. Port 0 picks a free port.
    virtual bool Bind(uint32_t address, uint32_t port) = 0;
    // Bind to every local address.
    virtual bool BindPort(uint32_t port) = 0;
    // `host` is a dotted IPv4 address or a name whose first IPv4 address is used. A text of more
    // than 255 characters, a name without address or the all-ones address fail with
    // KOS_SOCKET_ERROR_BAD_ADDRESS without trying to connect.
    virtual bool ConnectHost(const char16_t* host, uint32_t port) = 0;
    // Blocks until connected or refused.
    virtual bool Connect(uint32_t address, uint32_t port) = 0;
    // A backlog of -1 means 5.
    virtual bool Listen(int32_t backlog) = 0;
    // Waits for a pending connection; `socket` receives a new socket owning the accepted
    // connection, one reference to the caller. `address` and `port` may be null.
    virtual bool Accept(uint32_t* address, uint32_t* port, KOSSocket** socket) = 0;
    // Shuts both directions down and closes. True when already closed; false only when closing
    // fails.
    virtual bool Close() = 0;
    // One receive of at most `size` bytes once readable. A peer that closed the connection (0
    // bytes) fails with KOS_SOCKET_ERROR_NOT_CONNECTED.
    virtual bool Receive(void* buffer, uint32_t size, uint32_t* received) = 0;
    // One datagram with its sender's address and port (which may be null).
    virtual bool ReceiveFrom(void* buffer, uint32_t size, uint32_t* received, uint32_t* address,
                             uint32_t* port) = 0;
    // One send once writable; `sent` may be less than `size`: callers that need the whole buffer
    // out loop.
    virtual bool Send(const void* buffer, uint32_t size, uint32_t* sent) = 0;
    virtual bool SendTo(const void* buffer, uint32_t size, uint32_t* sent, uint32_t address,
                        uint32_t port) = 0;
    virtual uint32_t GetLastError() = 0;
};

// The socket factory, a core service registered in the root under IID_KOSSocketFactory. Every
// creator hands out one reference to the caller; out is null after a failure.
class KOSSocketFactory : public KOSInterface {
public:
    // A TCP socket with keep-alive switched on.
    virtual bool CreateTcpSocket(KOSSocket** out) = 0;
    // A UDP socket that may send broadcasts.
    virtual bool CreateUdpSocket(KOSSocket** out) = 0;
    // A stream over `socket` (which it references), open for reading and writing. Its name is
    // the socket's local "a.b.c.d:port"; positions, time-outs and Open are not supported. False
    // for a null socket.
    virtual bool CreateSocketIO(KOSSocket* socket, KOSIO** out) = 0;
};
