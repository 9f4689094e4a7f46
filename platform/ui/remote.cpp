// Windows of other processes: every process with a top-level window listens on an AF_UNIX
// socket in the user's runtime folder, "<runtime>/w.<pid>". PostMessage and SendMessage to a
// window of another process connect there and hand over one request; the receiving process puts
// a post into the window's queue, and sends a sent message to the window from a helper thread.
//
// Requests (SOCK_SEQPACKET, one packet, machine byte order; both ends are processes of the same
// user on the same machine):
//   post, exactly 32 bytes                  send, exactly 40 bytes
//   offset 0  u32  magic 0x504D574B "KWMP"   offset 0  u32  magic 0x534D574B "KWMS"
//   offset 4  u32  message                   offset 4  u32  message
//   offset 8  u64  hwnd (of the receiver)    offset 8  u64  hwnd
//   offset 16 u64  wParam                    offset 16 u64  wParam
//   offset 24 i64  lParam                    offset 24 i64  lParam
//                                            offset 32 u32  time-out in ms (INFINITE: none)
//                                            offset 36 u32  SMTO_ABORTIFHUNG or 0
// Answer to a post: one byte, 1 when the window exists (the message is then queued), else 0.
// Answer to a send: 16 bytes: u32 status (0 handled, 1 no such window, 2 timed out or busy),
// u32 0, i64 the procedure's result.
// A peer of another user (SO_PEERCRED) is refused; a packet of any other size or magic ends
// the connection. Messages that carry a pointer are refused (status 1 / answer 0).
#include <atomic>
#include <cerrno>
#include <chrono>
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
constexpr uint32_t kSendMagic = 0x534D574B;
constexpr size_t kMaxConnections = 32;
constexpr int kMaxSendWorkers = 16;
constexpr int kClientTimeoutMs = 5000;

enum SendStatus : uint32_t { kHandled = 0, kNoWindow = 1, kTimedOut = 2 };

struct PostPacket {
    uint32_t magic;
    uint32_t message;
    uint64_t hwnd;
    uint64_t wParam;
    int64_t lParam;
};
static_assert(sizeof(PostPacket) == 32);

struct SendPacket {
    uint32_t magic;
    uint32_t message;
    uint64_t hwnd;
    uint64_t wParam;
    int64_t lParam;
    uint32_t timeout;
    uint32_t flags;
};
static_assert(sizeof(SendPacket) == 40);

struct SendAnswer {
    uint32_t status;
    uint32_t reserved;
    int64_t result;
};
static_assert(sizeof(SendAnswer) == 16);

std::atomic<int> g_sendWorkers{0};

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

void Answer(int fd, uint32_t status, LRESULT result)
{
    const SendAnswer answer{status, 0, static_cast<int64_t>(result)};
    send(fd, &answer, sizeof(answer), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Sends the message to its window from a helper thread of this process (which waits as any
// other sending thread does), answers and closes the connection.
void SendWorker(int fd, SendPacket packet)
{
    const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(packet.hwnd));
    uintptr_t result = 0;
    const UINT flags = SMTO_NORMAL | (packet.flags & SMTO_ABORTIFHUNG);
    const bool ok = SendMessageTimeout(hwnd, packet.message, static_cast<WPARAM>(packet.wParam),
                                       static_cast<LPARAM>(packet.lParam), flags, packet.timeout, &result) != 0;
    const uint32_t error = GetLastError();
    Answer(fd, ok ? kHandled : (error == ERROR_TIMEOUT ? kTimedOut : kNoWindow), static_cast<LRESULT>(result));
    close(fd);
    --g_sendWorkers;
}

enum class Served { Keep, Close, HandedOver };

// Handles one readable connection.
Served Serve(int fd)
{
    unsigned char buffer[sizeof(SendPacket) + 1];
    const ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0) return (errno == EAGAIN || errno == EINTR) ? Served::Keep : Served::Close;
    uint32_t magic = 0;
    if (n >= 4) std::memcpy(&magic, buffer, 4);
    if (n == static_cast<ssize_t>(sizeof(PostPacket)) && magic == kPostMagic) {
        PostPacket packet;
        std::memcpy(&packet, buffer, sizeof(packet));
        const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(packet.hwnd));
        // The answer goes out before the message is queued: once queued, the message may end
        // this process (WM_CLOSE) before an answer sent afterwards could leave. A
        // pointer-carrying message from another process would make the procedure read memory
        // named by the sender: refused, as PostMessage refuses it at the sending end.
        std::lock_guard lk(S().lock);
        const bool exists =
            PidOf(hwnd) == SelfPid() && FindLocked(hwnd) != nullptr && !CarriesPointer(packet.message);
        const unsigned char answer = exists ? 1 : 0;
        const bool answered = send(fd, &answer, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1;
        if (exists)
            PostLocked(hwnd, packet.message, static_cast<WPARAM>(packet.wParam), static_cast<LPARAM>(packet.lParam));
        return answered ? Served::Keep : Served::Close;
    }
    if (n == static_cast<ssize_t>(sizeof(SendPacket)) && magic == kSendMagic) {
        SendPacket packet;
        std::memcpy(&packet, buffer, sizeof(packet));
        const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(packet.hwnd));
        if (PidOf(hwnd) != SelfPid() || CarriesPointer(packet.message) || !IsWindow(hwnd)) {
            Answer(fd, kNoWindow, 0);
            return Served::Close;
        }
        if (++g_sendWorkers > kMaxSendWorkers) {
            --g_sendWorkers;
            Answer(fd, kTimedOut, 0);
            return Served::Close;
        }
        std::thread(SendWorker, fd, packet).detach();
        return Served::HandedOver;
    }
    return Served::Close;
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
            const Served served = (fds[i].revents & POLLIN) ? Serve(fds[i].fd) : Served::Close;
            if (served == Served::Keep) continue;
            if (served == Served::Close) close(fds[i].fd);
            fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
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

// A connection to the process that owns `hwnd`, checked to be the user's; -1 when none.
int Connect(HWND hwnd)
{
    sockaddr_un address;
    if (!SocketPath(PidOf(hwnd), address)) return -1;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval timeout{kClientTimeoutMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || !SameUser(fd)) {
        close(fd);
        return -1;
    }
    return fd;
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
    bool queued = false;
    const int fd = Connect(hwnd);
    if (fd >= 0) {
        PostPacket packet{kPostMagic, message, reinterpret_cast<uintptr_t>(hwnd), static_cast<uint64_t>(wParam),
                          static_cast<int64_t>(lParam)};
        unsigned char answer = 0;
        queued = send(fd, &packet, sizeof(packet), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(packet)) &&
                 recv(fd, &answer, 1, 0) == 1 && answer == 1;
        close(fd);
    }
    if (!queued) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return queued;
}

RemoteSendResult RemoteSend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            LRESULT* result)
{
    *result = 0;
    if (CarriesPointer(message)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return RemoteSendResult::Failed;
    }
    const int fd = Connect(hwnd);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return RemoteSendResult::Failed;
    }
    const bool endless = timeout == INFINITE || (flags & SMTO_NOTIMEOUTIFNOTHUNG);
    SendPacket packet{kSendMagic,
                      message,
                      reinterpret_cast<uintptr_t>(hwnd),
                      static_cast<uint64_t>(wParam),
                      static_cast<int64_t>(lParam),
                      endless ? INFINITE : timeout,
                      flags & SMTO_ABORTIFHUNG};
    if (send(fd, &packet, sizeof(packet), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(packet))) {
        close(fd);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return RemoteSendResult::Failed;
    }
    // Wait for the answer; unless SMTO_BLOCK, serve messages sent to this thread meanwhile (the
    // receiver may be sending to us).
    const bool block = (flags & SMTO_BLOCK) != 0;
    std::shared_ptr<Queue> self = CurrentQueue();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(endless ? 0 : timeout);
    SendAnswer answer{};
    bool answered = false;
    bool expired = false;
    for (;;) {
        int slice = block ? -1 : 10;
        if (!endless) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                expired = true;
                break;
            }
            slice = block ? static_cast<int>(left) : static_cast<int>(std::min<long long>(left, 10));
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, slice);
        if (ready > 0) {
            answered = recv(fd, &answer, sizeof(answer), 0) == static_cast<ssize_t>(sizeof(answer));
            break;
        }
        if (ready < 0 && errno != EINTR) break;
        if (!block) ServeSentMessages(*self);
    }
    close(fd);
    if (!answered) {
        SetLastError(expired ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
        return expired ? RemoteSendResult::TimedOut : RemoteSendResult::Failed;
    }
    switch (answer.status) {
    case kHandled: *result = static_cast<LRESULT>(answer.result); return RemoteSendResult::Ok;
    case kTimedOut: SetLastError(ERROR_TIMEOUT); return RemoteSendResult::TimedOut;
    default: SetLastError(ERROR_INVALID_WINDOW_HANDLE); return RemoteSendResult::Failed;
    }
}

} // namespace kpl::ui
