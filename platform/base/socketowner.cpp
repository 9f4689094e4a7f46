#include "kpl/socketowner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kpl {

namespace {

// The kernel answers a socket diagnostics request at once; the limit only keeps a kernel that
// never answers from holding the caller.
constexpr int kAnswerLimitMs = 1000;

class DiagnosticsSocket {
public:
    ~DiagnosticsSocket()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    // The socket, opened at the first use; -1 when it cannot be.
    int Get()
    {
        if (m_fd < 0) {
            m_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
            const timeval limit{0, kAnswerLimitMs * 1000};
            if (m_fd >= 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        }
        return m_fd;
    }
    uint32_t NextSequence() { return ++m_sequence; }
    // After a failed exchange: a late answer must not be taken for the next request's.
    void Drop()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    uint32_t m_sequence = 0;
};

} // namespace

bool GetTcpSocketOwner(uint32_t address, uint32_t port, uint32_t remoteAddress, uint32_t remotePort, uint32_t* uid)
{
    if (uid == nullptr || port > 0xFFFF || remotePort > 0xFFFF) return false;
    // One exact lookup of that socket through the kernel's socket diagnostics: its cost does not
    // grow with the number of sockets on the machine, as a read of the whole table would. Each
    // thread keeps its diagnostics socket, so a lookup is one request and one answer.
    thread_local DiagnosticsSocket diagnostics;
    const int fd = diagnostics.Get();
    if (fd < 0) return false;

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST; // one socket, not a dump
    message.header.nlmsg_seq = diagnostics.NextSequence();
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(static_cast<uint16_t>(port));
    message.request.id.idiag_dport = htons(static_cast<uint16_t>(remotePort));
    message.request.id.idiag_src[0] = htonl(address);
    message.request.id.idiag_dst[0] = htonl(remoteAddress);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool found = false, answered = false;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof message)) {
        alignas(nlmsghdr) char answer[1024];
        ssize_t n;
        do {
            n = ::recv(fd, answer, sizeof answer, 0);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            answered = true;
            const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
            // An error (no such socket) or anything but the one record asked for is no answer.
            if (NLMSG_OK(reply, static_cast<unsigned>(n)) && reply->nlmsg_seq == message.header.nlmsg_seq &&
                reply->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                reply->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                const auto* record = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
                // The record must be that connection (a lookup may fall back on a listening
                // socket of the port), and a process must still hold it: a closed socket the
                // kernel keeps for a while lists inode 0 and user 0, which is nobody's.
                found = record->idiag_family == AF_INET && record->id.idiag_sport == message.request.id.idiag_sport &&
                        record->id.idiag_dport == message.request.id.idiag_dport &&
                        record->id.idiag_src[0] == message.request.id.idiag_src[0] &&
                        record->id.idiag_dst[0] == message.request.id.idiag_dst[0] &&
                        record->idiag_state != TCP_LISTEN && record->idiag_state != TCP_TIME_WAIT &&
                        record->idiag_inode != 0;
                if (found) *uid = record->idiag_uid;
            }
        }
    }
    if (!answered) diagnostics.Drop();
    return found;
}

} // namespace kpl
