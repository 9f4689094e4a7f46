#include "KOMCaptureListener.h"

#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

namespace {

bool AbstractAddress(const std::string& name, sockaddr_un& address, socklen_t& length)
{
    if (name.empty() || name.size() + 1 > sizeof address.sun_path) return false;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

using Clock = std::chrono::steady_clock;

// Reads exactly `size` bytes; false when the peer closed, an error came, `stop` fired, `deadline`
// passed, or `cut` answers true (asked at least every 200 ms). With `renew` every byte that
// arrives moves the deadline `limit` on.
bool ReadFully(int fd, uint8_t* out, size_t size, int stop, Clock::time_point& deadline, bool renew,
               std::chrono::milliseconds limit, const std::function<bool()>& cut)
{
    while (size > 0) {
        const auto now = Clock::now();
        if (now >= deadline || (cut && cut())) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        const int ready = poll(fds, stop != -1 ? 2 : 1, static_cast<int>(std::min<int64_t>(left + 1, 200)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (ready == 0) continue;
        if (stop != -1 && fds[1].revents != 0) return false;
        const ssize_t n = read(fd, out, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        out += n;
        size -= static_cast<size_t>(n);
        if (renew) deadline = Clock::now() + limit;
    }
    return true;
}


// A connection's record bytes: anonymous memory kept from record to record, in large pages where
// the system offers them (a page picture is up to 256 MiB), and not cleared before it is read into.
class RecordBuffer {
public:
    RecordBuffer() = default;
    ~RecordBuffer() { Release(); }
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;

    // Room for `size` (> 0) bytes; null when there is none.
    uint8_t* Reserve(size_t size)
    {
        if (size <= m_capacity) return m_data;
        Release();
        const size_t capacity = std::max<size_t>(size, 64 * 1024);
        void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        if (capacity >= 4 * 1024 * 1024) madvise(p, capacity, MADV_HUGEPAGE);
        m_data = static_cast<uint8_t*>(p);
        m_capacity = capacity;
        return m_data;
    }

private:
    void Release()
    {
        if (m_data != nullptr) munmap(m_data, m_capacity);
        m_data = nullptr;
        m_capacity = 0;
    }

    uint8_t* m_data = nullptr;
    size_t m_capacity = 0;
};

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

}  // namespace

bool KOMCaptureListener::Open(const std::string& name)
{
    Close();
    sockaddr_un address{};
    socklen_t length = 0;
    if (!AbstractAddress(name, address, length)) return false;
    m_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_stop = eventfd(0, EFD_CLOEXEC);
    if (m_socket < 0 || m_stop < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_socket, 8) != 0) {
        Close();
        return false;
    }
    m_thread = std::thread([this] { AcceptLoop(); });
    return true;
}

void KOMCaptureListener::Close()
{
    {
        std::lock_guard<std::mutex> hold(m_expectLock);
        m_closing = true;
    }
    m_expectChanged.notify_all();
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        (void)!write(m_stop, &one, sizeof one);
        m_thread.join();
    }
    // The stop stays readable: every connection's thread sees it and ends.
    for (Served& served : m_served) served.thread.join();
    m_served.clear();
    if (m_socket >= 0) close(m_socket);
    if (m_stop >= 0) close(m_stop);
    m_socket = m_stop = -1;
    std::lock_guard<std::mutex> hold(m_expectLock);
    m_closing = false;
    m_key.clear();
    m_job = 0;
}

KOMCaptureListener::Peer KOMCaptureListener::PeerOf(int fd) const
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return Peer::Refused;
    if (peer.uid == getuid()) return Peer::Own;
    if (peer.uid == 0) return Peer::PrintSystem;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    return getpwnam_r("lp", &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
                   peer.uid == found->pw_uid
               ? Peer::PrintSystem
               : Peer::Refused;
}

namespace {

// The name of the process's user; empty when it has none.
std::string OwnUserName()
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    return found->pw_name;
}

} // namespace

void KOMCaptureListener::AcceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        const int peer = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        // Connections that ended give their threads back.
        for (auto it = m_served.begin(); it != m_served.end();) {
            if (!it->done->load()) {
                ++it;
                continue;
            }
            it->thread.join();
            it = m_served.erase(it);
        }
        if (PeerOf(peer) == Peer::Refused || m_served.size() >= kMaxConnections) {
            close(peer);
            continue;
        }
        // Each connection on a thread of its own: one that is slow to claim, or never does,
        // holds up no other.
        auto done = std::make_shared<std::atomic<bool>>(false);
        const uint32_t connection = ++m_connections;
        try {
            m_served.push_back(Served{std::thread([this, peer, connection, done] {
                                          ServeConnection(peer, connection);
                                          close(peer);
                                          *done = true;
                                      }),
                                      done});
        } catch (const std::system_error&) {
            close(peer);
        }
    }
}

void KOMCaptureListener::Expect(const std::string& key)
{
    {
        std::lock_guard<std::mutex> hold(m_expectLock);
        m_key = key;
        m_job = 0;
        ++m_generation;
    }
    m_expectChanged.notify_all();
}

void KOMCaptureListener::ExpectJob(const std::string& key, uint32_t job)
{
    {
        std::lock_guard<std::mutex> hold(m_expectLock);
        if (m_key.empty() || m_key != key) return;
        m_job = job;
    }
    m_expectChanged.notify_all();
}

void KOMCaptureListener::FailExpected(const std::string& key)
{
    // Delivered under the lock, so that Close cannot return in between.
    std::lock_guard<std::mutex> hold(m_expectLock);
    if (m_closing || m_key.empty() || m_key != key) return;
    m_key.clear();
    const uint32_t connection = ++m_connections;
    m_sink(m_context, connection, KOM_KIT_JOB_STARTED, nullptr, 0);
    m_sink(m_context, connection, KOM_KIT_JOB_FAILED, nullptr, 0);
}

void KOMCaptureListener::SetLimits(int claimMs, int silenceMs)
{
    m_claimMs = std::max(1, claimMs);
    m_silenceMs = std::max(1, silenceMs);
}

uint64_t KOMCaptureListener::AcceptClaim(const uint8_t* data, size_t size, int64_t deadlineMs)
{
    // "job id\nuser"
    const std::string claim(reinterpret_cast<const char*>(data), size);
    const size_t end = claim.find('\n');
    if (end == std::string::npos) return 0;
    const std::string jobText = claim.substr(0, end), user = claim.substr(end + 1);
    if (jobText.empty() || jobText.size() > 10 || jobText.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const unsigned long long job = std::stoull(jobText);
    if (job == 0 || job > 0xFFFFFFFFull || user != OwnUserName()) return 0;

    const auto deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    std::unique_lock<std::mutex> hold(m_expectLock);
    const uint64_t generation = m_generation;
    const auto expected = [&] { return !m_closing && m_generation == generation && !m_key.empty(); };
    // The print system may start the job before its submission has been answered.
    m_expectChanged.wait_until(hold, deadline, [&] { return !expected() || m_job != 0; });
    if (!expected() || m_job != job) return 0;
    m_key.clear();  // heard once
    return generation;
}

void KOMCaptureListener::ServeConnection(int fd, uint32_t connection)
{
    // The claim first, within the claim's limit.
    const auto limit = std::chrono::milliseconds(m_claimMs.load());
    auto deadline = Clock::now() + limit;
    uint8_t header[8];
    if (!ReadFully(fd, header, sizeof header, m_stop, deadline, false, limit, {})) return;
    const uint32_t code = Le32(header), size = Le32(header + 4);
    if (code != KOM_KIT_JOB_CLAIM || size == 0 || size > 512) return;
    uint8_t claim[512];
    if (!ReadFully(fd, claim, size, m_stop, deadline, false, limit, {})) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const uint64_t generation = AcceptClaim(claim, size, std::max<int64_t>(left, 0));
    if (generation == 0) return;
    {
        // A connection of an earlier expectation is cut first, and its end delivered, so that
        // the events of the jobs come in their order.
        std::unique_lock<std::mutex> hold(m_expectLock);
        m_expectChanged.wait(hold, [&] {
            return m_closing || std::none_of(m_serving.begin(), m_serving.end(),
                                             [&](uint64_t other) { return other < generation; });
        });
        if (m_closing) return;
        m_serving.push_back(generation);
    }
    Serve(fd, connection, m_stop, generation);
    {
        std::lock_guard<std::mutex> hold(m_expectLock);
        m_serving.erase(std::find(m_serving.begin(), m_serving.end(), generation));
    }
    m_expectChanged.notify_all();
}

void KOMCaptureListener::ServeRecords(int fd, uint32_t connection, int stop)
{
    Serve(fd, connection, stop, m_generation.load());
}

void KOMCaptureListener::Serve(int fd, uint32_t connection, int stop, uint64_t generation)
{
    bool started = false;
    RecordBuffer buffer;
    const auto limit = std::chrono::milliseconds(m_silenceMs.load());
    auto deadline = Clock::now() + limit;
    // A newer expectation, or the listener's end, cuts the connection.
    const auto cut = [this, generation] { return m_generation.load() != generation; };
    for (;;) {
        uint8_t header[8];
        if (!ReadFully(fd, header, sizeof header, stop, deadline, true, limit, cut)) break;
        const uint32_t code = Le32(header), size = Le32(header + 4);
        if (size > KOM_KIT_MAX_RECORD || code == KOM_KIT_JOB_CLAIM) break;
        uint8_t* data = size != 0 ? buffer.Reserve(size) : nullptr;
        if (size != 0 && (data == nullptr || !ReadFully(fd, data, size, stop, deadline, true, limit, cut))) break;
        m_sink(m_context, connection, code, data, size);
        if (code == KOM_KIT_JOB_STARTED) started = true;
        if (code == KOM_KIT_JOB_FINISHED || code == KOM_KIT_JOB_FAILED) return;
    }
    if (started) m_sink(m_context, connection, KOM_KIT_JOB_FAILED, nullptr, 0);
}

int KOMConnectCaptureListener(const std::string& name)
{
    sockaddr_un address{};
    socklen_t length = 0;
    if (!AbstractAddress(name, address, length)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool KOMSendCaptureClaim(int fd, uint32_t job, const std::string& user)
{
    const std::string claim = std::to_string(job) + "\n" + user;
    return KOMSendCaptureRecord(fd, KOM_KIT_JOB_CLAIM, reinterpret_cast<const uint8_t*>(claim.data()), claim.size());
}

bool KOMSendCaptureRecord(int fd, uint32_t code, const uint8_t* data, size_t size)
{
    return KOMSendCaptureRecord(fd, code, data, size, nullptr, 0);
}

bool KOMSendCaptureRecord(int fd, uint32_t code, const uint8_t* head, size_t headSize, const uint8_t* body,
                          size_t bodySize)
{
    if (headSize > KOM_KIT_MAX_RECORD || bodySize > KOM_KIT_MAX_RECORD - headSize) return false;
    const uint32_t n = static_cast<uint32_t>(headSize + bodySize);
    const uint8_t header[8] = {uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24),
                               uint8_t(n),    uint8_t(n >> 8),    uint8_t(n >> 16),    uint8_t(n >> 24)};
    auto put = [fd](const uint8_t* p, size_t left) {
        while (left > 0) {
            const ssize_t w = send(fd, p, left, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            p += w;
            left -= static_cast<size_t>(w);
        }
        return true;
    };
    return put(header, sizeof header) && put(head, headSize) && put(body, bodySize);
}
