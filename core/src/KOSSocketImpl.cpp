#include "KOSSocketImpl.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <thread>

#include "kpl/text.h"

namespace {

constexpr int kWaitSliceMs = 100;
constexpr size_t kMaxHostLength = 255;
constexpr int kDefaultBacklog = 5;

sockaddr_in MakeAddress(uint32_t address, uint32_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

void SplitAddress(const sockaddr_in& a, uint32_t* address, uint32_t* port)
{
    if (address != nullptr) *address = ntohl(a.sin_addr.s_addr);
    if (port != nullptr) *port = ntohs(a.sin_port);
}

} // namespace

// Holds the descriptor for the length of one operation; fd() is -1 when the socket is closed.
class KOSSocketImpl::Use {
public:
    explicit Use(KOSSocketImpl& s) : m_s(s)
    {
        std::lock_guard<std::mutex> hold(s.m_lock);
        if (!s.m_closed) {
            ++s.m_users;
            m_fd = s.m_fd;
        }
    }
    ~Use()
    {
        if (m_fd >= 0) m_s.EndUse();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    int fd() const { return m_fd; }

private:
    KOSSocketImpl& m_s;
    int m_fd = -1;
};

KOSSocketImpl* KOSSocketImpl::Create(int type, uint32_t* error)
{
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = MapErrno(errno);
        return nullptr;
    }
    // Keep-alive for streams, broadcast for datagrams; the kernel takes an int flag.
    int on = 1;
    int option = type == SOCK_STREAM ? SO_KEEPALIVE : SO_BROADCAST;
    if (::setsockopt(fd, SOL_SOCKET, option, &on, sizeof on) != 0) {
        *error = MapErrno(errno);
        ::close(fd);
        return nullptr;
    }
    // Streams carry small messages that each wait for an answer: they go out at once instead of
    // waiting for the previous one's acknowledgement (accepted sockets inherit it).
    if (type == SOCK_STREAM) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    KOSSocketImpl* s = Adopt(fd);
    if (s == nullptr) *error = KOS_SOCKET_ERROR_NO_RESOURCES;
    return s;
}

KOSSocketImpl* KOSSocketImpl::Adopt(int fd)
{
    auto* s = new (std::nothrow) KOSSocketImpl(fd);
    if (s == nullptr) ::close(fd);
    return s;
}

KOSSocketImpl::~KOSSocketImpl()
{
    // No operation can be in flight: each one runs on a caller's reference.
    if (!m_closed && m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
    }
}

bool KOSSocketImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSSocket, IID_KOSInterface);
}

void KOSSocketImpl::EndUse()
{
    int toClose = -1;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (--m_users == 0 && m_closed && m_fd >= 0) {
            toClose = m_fd;
            m_fd = -1;
        }
    }
    if (toClose >= 0) ::close(toClose);
}

uint32_t KOSSocketImpl::MapErrno(int error)
{
    switch (error) {
    case EBADF:
    case ENOTSOCK:
        return KOS_SOCKET_ERROR_NOT_SOCKET;
    case ENETDOWN:
        return KOS_SOCKET_ERROR_NETWORK_DOWN;
    case EINPROGRESS:
        return KOS_SOCKET_ERROR_IN_PROGRESS;
    case ENOTCONN:
        return KOS_SOCKET_ERROR_NOT_CONNECTED;
    case ETIMEDOUT:
        return KOS_SOCKET_ERROR_TIMED_OUT;
    case EOPNOTSUPP:
    case EAFNOSUPPORT:
        return KOS_SOCKET_ERROR_NOT_SUPPORTED;
    case EFAULT:
    case EDESTADDRREQ:
    case EMSGSIZE:
        return KOS_SOCKET_ERROR_BAD_ADDRESS;
    case EADDRINUSE:
        return KOS_SOCKET_ERROR_ADDRESS_IN_USE;
    case ENETUNREACH:
    case EHOSTUNREACH:
        return KOS_SOCKET_ERROR_UNREACHABLE;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return KOS_SOCKET_ERROR_NO_RESOURCES;
    case EADDRNOTAVAIL:
        return KOS_SOCKET_ERROR_ADDRESS_NOT_AVAILABLE;
    case EISCONN:
        return KOS_SOCKET_ERROR_ALREADY_CONNECTED;
    case ECONNREFUSED:
        return KOS_SOCKET_ERROR_REFUSED;
    // A send after this side shut down, or on a connection the peer has closed.
    case ESHUTDOWN:
    case EPIPE:
        return KOS_SOCKET_ERROR_SHUT_DOWN;
    case ECONNABORTED:
        return KOS_SOCKET_ERROR_ABORTED;
    case ENETRESET:
        return KOS_SOCKET_ERROR_NETWORK_RESET;
    case EINVAL:
    case EALREADY:
        return KOS_SOCKET_ERROR_INVALID;
    case ECONNRESET:
        return KOS_SOCKET_ERROR_RESET;
    default:
        return KOS_SOCKET_ERROR_FAILED;
    }
}

bool KOSSocketImpl::WaitReady(int fd, bool forWrite)
{
    for (;;) {
        pollfd p{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        int n = ::poll(&p, 1, kWaitSliceMs);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_closed) return Fail(KOS_SOCKET_ERROR_NOT_CONNECTED);
        }
        if (n > 0) {
            if ((p.revents & POLLNVAL) != 0) return Fail(KOS_SOCKET_ERROR_NOT_CONNECTED);
            // Errors and hang-ups count as ready: the transfer reports them.
            return true;
        }
        if (n < 0 && errno != EINTR) return Fail(KOS_SOCKET_ERROR_NOT_CONNECTED);
        std::this_thread::yield();
    }
}

bool KOSSocketImpl::GetPeerAddress(uint32_t* address, uint32_t* port)
{
    Use use(*this);
    if (use.fd() < 0) return Fail(KOS_SOCKET_ERROR_NOT_SOCKET);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getpeername(use.fd(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return FailErrno();
    SplitAddress(a, address, port);
    return true;
}

bool KOSSocketImpl::GetLocalAddress(uint32_t* address, uint32_t* port)
{
    Use use(*this);
    if (use.fd() < 0) return Fail(KOS_SOCKET_ERROR_NOT_SOCKET);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(use.fd(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return FailErrno();
    SplitAddress(a, address, port);
    return true;
}

bool KOSSocketImpl::GetLocalPort(uint32_t* port) { return GetLocalAddress(nullptr, port); }

bool KOSSocketImpl::Bind(uint32_t address, uint32_t port)
{
    Use use(*this);
    if (use.fd() < 0) return Fail(KOS_SOCKET_ERROR_NOT_SOCKET);
    if (port > 0xFFFF) return Fail(KOS_SOCKET_ERROR_INVALID);
    sockaddr_in a = MakeAddress(address, port);
    if (::bind(use.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return FailErrno();
    return true;
}

bool KOSSocketImpl::ConnectHost(const char16_t* host, uint32_t port)
{
    if (host == nullptr) return Fail(KOS_SOCKET_ERROR_BAD_ADDRESS);
    std::u16string_view text(host);
    std::string narrow;
    if (text.size() > kMaxHostLength || !kpl::Utf16ToUtf8(text, narrow) || narrow.size() > kMaxHostLength)
        return Fail(KOS_SOCKET_ERROR_BAD_ADDRESS);

    uint32_t address = 0;
    in_addr parsed{};
    if (::inet_aton(narrow.c_str(), &parsed) != 0) {
        address = ntohl(parsed.s_addr);
    } else {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(narrow.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
            return Fail(KOS_SOCKET_ERROR_BAD_ADDRESS);
        address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
        ::freeaddrinfo(found);
    }
    if (address == 0xFFFFFFFFu) return Fail(KOS_SOCKET_ERROR_BAD_ADDRESS);
    return Connect(address, port);
}

bool KOSSocketImpl::Connect(uint32_t address, uint32_t port)
{
    Use use(*this);
    if (use.fd() < 0) return Fail(KOS_SOCKET_ERROR_NOT_SOCKET);
    if (port > 0xFFFF) return Fail(KOS_SOCKET_ERROR_INVALID);
    sockaddr_in a = MakeAddress(address, port);
    int r;
    do {
        r = ::connect(use.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    } while (r != 0 && errno == EINTR);
    return r == 0 || FailErrno();
}

bool KOSSocketImpl::Listen(int32_t backlog)
{
    Use use(*this);
    if (use.fd() < 0) return Fail(KOS_SOCKET_ERROR_NOT_SOCKET);
    if (backlog == -1) backlog = kDefaultBacklog;
    if (backlog < 0) return Fail(KOS_SOCKET_ERROR_INVALID);
    return ::listen(use.fd(), backlog) == 0 || FailErrno();
}

bool KOSSocketImpl::Accept(uint32_t* address, uint32_t* port, KOSSocket** socket)
{
    if (socket == nullptr) return Fail(KOS_SOCKET_ERROR_BAD_ADDRESS);
    *socket = nullptr;
    Use use(*this);
    if (use.fd() < 0) return Fail(KOS_SOCKET_ERROR_NOT_CONNECTED);
    if (!WaitReady(use.fd(), false)) return false;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int fd = ::accept4(use.fd(), reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    if (fd < 0) return FailErrno();
    KOSSocketImpl* accepted = Adopt(fd);
    if (accepted == nullptr) return Fail(KOS_SOCKET_ERROR_NO_RESOURCES);
    SplitAddress(a, address, port);
    *socket = accepted;
    return true;
}

bool KOSSocketImpl::Close()
{
    int toClose = -1;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closed) return true;
        m_closed = true;
        // Wakes operations blocked in the kernel; their next readiness test sees the mark.
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_users == 0) {
            toClose = m_fd;
            m_fd = -1;
        }
    }
    if (toClose >= 0 && ::close(toClose) != 0) return FailErrno();
    return true;
}

bool KOSSocketImpl::Receive(void* buffer, uint32_t size, uint32_t* received)
{
    if (received != nullptr) *received = 0;
    if (buffer == nullptr && size != 0) return Fail(KOS_SOCKET_ERROR_BAD_ADDRESS);
    Use use(*this);
    if (use.fd() < 0) return Fail(KOS_SOCKET_ERROR_NOT_CONNECTED);
    // What is there already is taken without a readiness test; the test runs only before a wait.
    ssize_t n;
    do {
        n = ::recv(use.fd(), buffer, size, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitReady(use.fd(), false)) return false;
        do {
            n = ::recv(use.fd(), buffer, size, 0);
        } while (n < 0 && errno == EINTR);
    }
    if (n < 0) return FailErrno();
    if (n == 0) return Fail(KOS_SOCKET_ERROR_NOT_CONNECTED);
    if (received != nullptr) *received = static_cast<uint32_t>(n);
    return true;
}

bool KOSSocketImpl::ReceiveFrom(void* buffer, uint32_t size, uint32_t* received, uint32_t* address,
                                uint32_t* port)
{
    if (received != nullptr) *received = 0;
    if (buffer == nullptr && size != 0) return Fail(KOS_SOCKET_ERROR_BAD_ADDRESS);
    Use use(*this);
    if (use.fd() < 0) return Fail(KOS_SOCKET_ERROR_NOT_CONNECTED);
    if (!WaitReady(use.fd(), false)) return false;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ssize_t n;
    do {
        n = ::recvfrom(use.fd(), buffer, size, 0, reinterpret_cast<sockaddr*>(&a), &len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return FailErrno();
    SplitAddress(a, address, port);
    if (received != nullptr) *received = static_cast<uint32_t>(n);
    return true;
}

bool KOSSocketImpl::Send(const void* buffer, uint32_t size, uint32_t* sent)
{
    if (sent != nullptr) *sent = 0;
    if (buffer == nullptr && size != 0) return Fail(KOS_SOCKET_ERROR_BAD_ADDRESS);
    Use use(*this);
    if (use.fd() < 0) return Fail(KOS_SOCKET_ERROR_NOT_CONNECTED);
    // A connection the peer has closed reports EPIPE instead of raising SIGPIPE. Room in the
    // send buffer is used without a readiness test; the test runs only before a wait.
    ssize_t n;
    do {
        n = ::send(use.fd(), buffer, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitReady(use.fd(), true)) return false;
        do {
            n = ::send(use.fd(), buffer, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
    }
    if (n < 0) return FailErrno();
    if (sent != nullptr) *sent = static_cast<uint32_t>(n);
    return true;
}

bool KOSSocketImpl::SendTo(const void* buffer, uint32_t size, uint32_t* sent, uint32_t address, uint32_t port)
{
    if (sent != nullptr) *sent = 0;
    if (buffer == nullptr && size != 0) return Fail(KOS_SOCKET_ERROR_BAD_ADDRESS);
    if (port > 0xFFFF) return Fail(KOS_SOCKET_ERROR_INVALID);
    Use use(*this);
    if (use.fd() < 0) return Fail(KOS_SOCKET_ERROR_NOT_CONNECTED);
    if (!WaitReady(use.fd(), true)) return false;
    sockaddr_in a = MakeAddress(address, port);
    ssize_t n;
    do {
        n = ::sendto(use.fd(), buffer, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return FailErrno();
    if (sent != nullptr) *sent = static_cast<uint32_t>(n);
    return true;
}
