#include "KOSBusRendezvous.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kpl/error.h"
#include "kpl/handle.h"
#include "kpl/named.h"
#include "kpl/process.h"

namespace {

constexpr char kDefaultName[] = "{92932048-96EB-4589-B459-FC99660774ED}";
constexpr uint32_t kDefaultPort = 46146;

struct Entry {
    int32_t port;
    int32_t processId;
};

// The mutex handle the publishing host keeps, guarded for the threads of this process.
std::mutex g_publishLock;
kpl::HANDLE g_publishMutex = nullptr;

std::unique_ptr<kpl::SharedSection> OpenSection()
{
    auto result = kpl::SharedSection::CreateOrOpen(KOSBusRendezvousName(), sizeof(Entry), [](void* view, size_t) {
        const Entry none{-1, -1};
        std::memcpy(view, &none, sizeof none);
    });
    return std::move(result.section);
}

void Write(int32_t port, int32_t processId)
{
    auto section = OpenSection();
    if (!section) return;
    const Entry entry{port, processId};
    std::memcpy(section->View(), &entry, sizeof entry);
}

} // namespace

uint32_t KOSBusBasePort()
{
    if (const char* text = std::getenv("KAVRA_BUS_PORT")) {
        char* end = nullptr;
        unsigned long port = std::strtoul(text, &end, 10);
        if (end != text && *end == '\0' && port > 0 && port <= 0xFFFF) return static_cast<uint32_t>(port);
    }
    return kDefaultPort;
}

std::string KOSBusRendezvousName()
{
    const char* text = std::getenv("KAVRA_BUS_RENDEZVOUS");
    return text != nullptr && *text != '\0' ? std::string(text) : std::string(kDefaultName);
}

void KOSPublishBusPort(int32_t port)
{
    std::lock_guard lock(g_publishLock);
    if (port != -1 && g_publishMutex == nullptr) {
        g_publishMutex = kpl::CreateMutex(KOSBusRendezvousName());
        if (g_publishMutex == nullptr) return;
        kpl::WaitForSingleObject(g_publishMutex, kpl::INFINITE);
        Write(port, static_cast<int32_t>(kpl::GetCurrentProcessId()));
        kpl::ReleaseMutex(g_publishMutex);
    } else if (port == -1 && g_publishMutex != nullptr) {
        kpl::WaitForSingleObject(g_publishMutex, kpl::INFINITE);
        Write(-1, -1);
        kpl::ReleaseMutex(g_publishMutex);
        kpl::CloseHandle(g_publishMutex);
        g_publishMutex = nullptr;
    }
}

int32_t KOSReadBusPort()
{
    kpl::HANDLE mutex = kpl::CreateMutex(KOSBusRendezvousName());
    if (mutex == nullptr) return -1;
    int32_t port = -1;
    // A mutex that did not exist yet means no host ever published under this name. The named
    // objects outlive their processes here, so an existing one still needs the liveness test.
    if (kpl::GetLastError() == kpl::ERROR_ALREADY_EXISTS) {
        const uint32_t wait = kpl::WaitForSingleObject(mutex, kpl::INFINITE);
        if (wait == kpl::WAIT_OBJECT_0 || wait == kpl::WAIT_ABANDONED) {
            Entry entry{-1, -1};
            if (auto section = OpenSection()) std::memcpy(&entry, section->View(), sizeof entry);
            if (entry.processId > 0 && entry.port > 0) {
                kpl::HANDLE process = kpl::OpenProcess(kpl::SYNCHRONIZE, true, static_cast<uint32_t>(entry.processId));
                if (process != nullptr) {
                    if (kpl::WaitForSingleObject(process, 1) == kpl::WAIT_TIMEOUT) port = entry.port;
                    kpl::CloseHandle(process);
                }
            }
            kpl::ReleaseMutex(mutex);
        }
    }
    kpl::CloseHandle(mutex);
    return port;
}

namespace {

// One connection attempt under way: the socket, or -1 when the attempt failed at once (`refused`
// when the port has no listener).
int StartAttempt(const sockaddr_in& address, bool& refused)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (r != 0 && errno == EINTR);
    if (r == 0 || errno == EINPROGRESS) return fd;
    refused = errno == ECONNREFUSED;
    ::close(fd);
    return -1;
}

} // namespace

int KOSConnectBusHost(int32_t port, int limitMs)
{
    if (port <= 0 || port > 0xFFFF) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(limitMs, 0));
    int retry = kBusConnectRetryMs;
    for (;;) {
        bool refused = false;
        const int fd = StartAttempt(address, refused);
        if (fd < 0) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd wait{fd, POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&wait, 1, static_cast<int>(std::clamp<int64_t>(left, 0, retry)));
        } while (ready < 0 && errno == EINTR);
        if (ready == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 &&
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
                return fd;
            ::close(fd);
            return -1; // refused or reset: no host is listening there
        }
        // Not completed: the attempt was dropped (or the machine is too busy to answer it yet).
        // Closing it abandons it without a trace at the host; a fresh one goes out at once.
        ::close(fd);
        if (ready < 0 || Clock::now() >= end) return -1;
        retry = std::min(retry * 2, kBusConnectLongestRetryMs);
    }
}
