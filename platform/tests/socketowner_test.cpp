// The owner of a loopback TCP connection's other end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kpl/socketowner.h"

namespace {

struct Endpoint {
    uint32_t address;
    uint32_t port;
};

Endpoint Name(int fd, bool peer)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (peer)
        getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length);
    else
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

TEST(SocketOwner, TheClientEndOfALoopbackConnectionIsOurs)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);

    // Seen from the server: its peer is the client's socket.
    const Endpoint peer = Name(server, true), local = Name(server, false);
    uint32_t uid = 0xFFFFFFFF;
    ASSERT_TRUE(kpl::GetTcpSocketOwner(peer.address, peer.port, local.address, local.port, &uid));
    EXPECT_EQ(uid, geteuid());
    // An end that no connection has names no socket.
    EXPECT_FALSE(kpl::GetTcpSocketOwner(peer.address, peer.port, local.address, local.port + 1, &uid));
    // The listening socket of the port is no answer for a connection's end.
    EXPECT_FALSE(kpl::GetTcpSocketOwner(local.address, local.port, peer.address, peer.port + 1, &uid));

    // Closed by its process, the client's end lingers in the kernel (waiting for the server's
    // close, then in time-wait) but names nobody.
    close(client);
    EXPECT_FALSE(kpl::GetTcpSocketOwner(peer.address, peer.port, local.address, local.port, &uid));
    close(server);
    EXPECT_FALSE(kpl::GetTcpSocketOwner(peer.address, peer.port, local.address, local.port, &uid));
    close(listener);
}

} // namespace
