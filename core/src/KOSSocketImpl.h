// KOSSocketImpl: an IPv4 socket over BSD sockets, created close-on-exec.
//
// Closing while another thread waits: Close marks the socket closed and shuts it down at once, so
// a waiting thread fails at its next readiness test (within 100 ms); the descriptor itself is
// closed by whichever of Close and the last operation in flight finishes last, so no operation
// ever touches a descriptor number that may already belong to another file.
#pragma once

#include <atomic>
#include <mutex>

#include "KOSRefCounted.h"
#include "kos/KOSSocket.h"

class KOSSocketImpl final : public KOSRefCounted<KOSSocket, KOSAtomicCount> {
public:
    // A new socket of `type` (SOCK_STREAM or SOCK_DATAGRAM). Null when it cannot be made; `error`
    // receives the socket error code then.
    static KOSSocketImpl* Create(int type, uint32_t* error);
    // Takes ownership of an open descriptor; null (and the descriptor closed) when it cannot be
    // allocated.
    static KOSSocketImpl* Adopt(int fd);
    ~KOSSocketImpl() override;

    bool QueryInterface(const GUID* id, void** out) override;
    bool GetPeerAddress(uint32_t* address, uint32_t* port) override;
    bool GetLocalAddress(uint32_t* address, uint32_t* port) override;
    bool GetLocalPort(uint32_t* port) override;
    bool Bind(uint32_t address, uint32_t port) override;
    bool BindPort(uint32_t port) override { return Bind(KOS_SOCKET_ANY_ADDRESS, port); }
    bool ConnectHost(const char16_t* host, uint32_t port) override;
    bool Connect(uint32_t address, uint32_t port) override;
    bool Listen(int32_t backlog) override;
    bool Accept(uint32_t* address, uint32_t* port, KOSSocket** socket) override;
    bool Close() override;
    bool Receive(void* buffer, uint32_t size, uint32_t* received) override;
    bool ReceiveFrom(void* buffer, uint32_t size, uint32_t* received, uint32_t* address,
                     uint32_t* port) override;
    bool Send(const void* buffer, uint32_t size, uint32_t* sent) override;
    bool SendTo(const void* buffer, uint32_t size, uint32_t* sent, uint32_t address, uint32_t port) override;
    uint32_t GetLastError() override { return m_lastError.load(); }

    // The socket error code for an errno value; 1 for one without a code of its own.
    static uint32_t MapErrno(int error);

private:
    class Use;

    explicit KOSSocketImpl(int fd) : m_fd(fd) {}
    bool Fail(uint32_t code)
    {
        m_lastError.store(code);
        return false;
    }
    bool FailErrno() { return Fail(MapErrno(errno)); }
    // Waits until the descriptor is readable (or writable), testing for 100 ms at a time and
    // yielding between tests; false with KOS_SOCKET_ERROR_NOT_CONNECTED when the test fails or
    // the socket was closed meanwhile.
    bool WaitReady(int fd, bool forWrite);
    void EndUse();

    std::mutex m_lock; // guards the three fields below; never held across a blocking call
    int m_fd;
    bool m_closed = false;
    uint32_t m_users = 0;
    std::atomic<uint32_t> m_lastError{KOS_SOCKET_ERROR_NONE};
};
