// Windows of other processes: every process with a top-level window listens on an AF_UNIX
// socket in the user's runtime folder, "<runtime>/w.<pid>". PostMessage to a window of another
// process connects there and hands over one post request; a thread of the receiving process puts
// it into the window's queue and answers whether the window exists.
//
// Post request (SOCK_SEQPACKET, one packet of exactly 32 bytes, machine byte order; both ends
// are processes of the same user on the same machine):
//   offset 0  u32  magic 0x504D574B ("KWMP")
//   offset 4  u32  message
//   offset 8  u64  hwnd (the receiving process's window)
//   offset 16 u64  wParam
//   offset 24 i64  lParam
// Answer: one byte, 1 when the window exists (the message is then queued), 0 when it does not.
// A peer of another user (SO_PEERCRED) is refused; a packet of any other size or magic ends
// the connection.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "kpl/error.h"
#include "kpl/folders.h"
#include "kpl/text.h"
#include "ui_internal.h"

namespace kpl::ui {
namespace {

constexpr uint32_t kPostMagic = 0x504D574B;
constexpr size_t kMaxConnections = 32;
constexpr int kClientTimeoutMs = 5000;

struct PostPacket {
    uint32_t magic;
    uint32_t message;
    uint64_t hwnd;
    uint64_t wParam;
    int64_t lParam;
};
static_assert(sizeof(PostPacket) == 32);

bool SocketPath(uint32_t pid, sockaddr_un& address)
{
    std::u16string folder;
    if (!GetRuntimeFolder(folder)) return false;
    const std::string path = ToUtf8(folder) + "/w." + std::to_string(pid);
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool SameUser(int fd)
{
    ucred cred{};
    socklen_t length = sizeof(cred);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == geteuid();
}

std::string g_listenPath;

void RemoveSocketFile()
{
    if (!g_listenPath.empty()) unlink(g_listenPath.c_str());
}

// Handles one readable connection; false when it should be closed.
bool Serve(int fd)
{
    PostPacket packet;
    unsigned char buffer[sizeof(PostPacket) + 1];
    const ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n != static_cast<ssize_t>(sizeof(PostPacket))) return false;
    std::memcpy(&packet, buffer, sizeof(packet));
    if (packet.magic != kPostMagic) return false;
    const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(packet.hwnd));
    // The answer goes out before the message is queued: once queued, the message may end this
    // process (WM_CLOSE) before an answer sent afterwards could leave.
    std::lock_guard lk(S().lock);
    // A pointer-carrying message from another process would make the procedure read memory
    // named by the sender: refused, as PostMessage refuses it at the sending end.
    const bool exists = PidOf(hwnd) == SelfPid() && FindLocked(hwnd) != nullptr && !CarriesPointer(packet.message);
    const unsigned char answer = exists ? 1 : 0;
    const bool answered = send(fd, &answer, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1;
    if (exists)
        PostLocked(hwnd, packet.message, static_cast<WPARAM>(packet.wParam), static_cast<LPARAM>(packet.lParam));
    return answered;
}

void ListenLoop(int listener)
{
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (size_t i = fds.size(); i-- > 1;) {
            if (fds[i].revents == 0) continue;
            const bool keep = (fds[i].revents & POLLIN) && Serve(fds[i].fd);
            if (!keep) {
                close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (fds[0].revents & POLLIN) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0) continue;
            if (!SameUser(client) || fds.size() > kMaxConnections) {
                close(client);
                continue;
            }
            fds.push_back({client, POLLIN, 0});
        }
    }
}

} // namespace

void EnsureListener()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sockaddr_un address;
        if (!SocketPath(SelfPid(), address)) return;
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        // A file left by an ended process that had our id.
        unlink(address.sun_path);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 16) != 0) {
            close(fd);
            return;
        }
        g_listenPath = address.sun_path;
        std::atexit(RemoveSocketFile);
        std::thread(ListenLoop, fd).detach();
    });
}

bool RemotePost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    sockaddr_un address;
    int fd = -1;
    bool queued = false;
    if (SocketPath(PidOf(hwnd), address) && (fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) >= 0) {
        timeval timeout{kClientTimeoutMs / 1000, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && SameUser(fd)) {
            PostPacket packet{kPostMagic, message, reinterpret_cast<uintptr_t>(hwnd), static_cast<uint64_t>(wParam),
                              static_cast<int64_t>(lParam)};
            unsigned char answer = 0;
            queued = send(fd, &packet, sizeof(packet), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(packet)) &&
                     recv(fd, &answer, 1, 0) == 1 && answer == 1;
        }
        close(fd);
    }
    if (!queued) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return queued;
}

} // namespace kpl::ui
