#include "KOMOfficeFile.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

extern char** environ;

KOMOfficeKind KOMOfficeKindOf(const std::string& path)
{
    const size_t slash = path.rfind('/'), dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return KOMOfficeKind::None;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "doc") return KOMOfficeKind::WordDocument;
    if (extension == "docx") return KOMOfficeKind::WordPackage;
    if (extension == "ppt") return KOMOfficeKind::PowerPointDocument;
    if (extension == "pptx") return KOMOfficeKind::PowerPointPackage;
    return KOMOfficeKind::None;
}

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint64_t Le64(const uint8_t* p) { return Le32(p) | (uint64_t{Le32(p + 4)} << 32); }

class File {
public:
    explicit File(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File()
    {
        if (m_fd >= 0) close(m_fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool IsOpen() const { return m_fd >= 0; }
    uint64_t Size() const
    {
        struct stat facts {};
        return fstat(m_fd, &facts) == 0 && S_ISREG(facts.st_mode) ? static_cast<uint64_t>(facts.st_size) : 0;
    }
    bool Read(uint64_t at, void* out, size_t size) const
    {
        auto* p = static_cast<uint8_t*>(out);
        while (size > 0) {
            const ssize_t n = pread(m_fd, p, size, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            at += static_cast<uint64_t>(n);
            size -= static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
};

// A package's central directory is a few kilobytes; one far larger is not an office file's.
constexpr uint64_t kMaxDirectory = 64u << 20;

}  // namespace

bool KOMIsOfficePackage(const std::string& path, KOMOfficeKind kind)
{
    const char* partFolder = kind == KOMOfficeKind::WordPackage         ? "word/"
                             : kind == KOMOfficeKind::PowerPointPackage ? "ppt/"
                                                                        : nullptr;
    if (partFolder == nullptr) return false;
    File file(path);
    if (!file.IsOpen()) return false;
    const uint64_t size = file.Size();
    uint8_t magic[4];
    if (size < 22 || !file.Read(0, magic, 4) || Le32(magic) != 0x04034b50) return false;

    // The end record: its signature within the last 64 KiB and 22 bytes (a comment follows it).
    const uint64_t tailSize = std::min<uint64_t>(size, 65535 + 22);
    std::vector<uint8_t> tail(tailSize);
    if (!file.Read(size - tailSize, tail.data(), tail.size())) return false;
    size_t end = std::string::npos;
    for (size_t i = tail.size() - 22 + 1; i-- > 0;)
        if (Le32(&tail[i]) == 0x06054b50) {
            end = i;
            break;
        }
    if (end == std::string::npos) return false;
    uint64_t entries = Le16(&tail[end + 10]), directorySize = Le32(&tail[end + 12]),
             directoryAt = Le32(&tail[end + 16]);
    if (entries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryAt == 0xFFFFFFFF) {
        // A 64-bit archive: the locator before the end record names the 64-bit end record.
        if (end < 20 || Le32(&tail[end - 20]) != 0x07064b50) return false;
        const uint64_t recordAt = Le64(&tail[end - 20 + 8]);
        uint8_t record[56];
        if (recordAt > size || !file.Read(recordAt, record, sizeof record) || Le32(record) != 0x06064b50) return false;
        entries = Le64(record + 32);
        directorySize = Le64(record + 40);
        directoryAt = Le64(record + 48);
    }
    if (entries == 0 || directorySize > kMaxDirectory || directoryAt > size || directorySize > size - directoryAt)
        return false;
    std::vector<uint8_t> directory(directorySize);
    if (!file.Read(directoryAt, directory.data(), directory.size())) return false;

    bool contentTypes = false, part = false;
    size_t at = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        if (at + 46 > directory.size() || Le32(&directory[at]) != 0x02014b50) return false;
        const size_t nameLength = Le16(&directory[at + 28]), extraLength = Le16(&directory[at + 30]),
                     commentLength = Le16(&directory[at + 32]);
        if (at + 46 + nameLength > directory.size()) return false;
        const std::string name(reinterpret_cast<const char*>(&directory[at + 46]), nameLength);
        if (name == "[Content_Types].xml") contentTypes = true;
        if (name.size() > strlen(partFolder) && name.compare(0, strlen(partFolder), partFolder) == 0 &&
            name.back() != '/')
            part = true;
        at += 46 + nameLength + extraLength + commentLength;
    }
    return contentTypes && part;
}

bool KOMRunProcessGroup(const std::vector<std::string>& args, std::chrono::milliseconds limit, pid_t* group)
{
    if (group != nullptr) *group = 0;
    if (args.empty()) return false;
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, named by its id
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return false;
    if (group != nullptr) *group = child;

    // Wait for the program's end without reaping it: while it is not reaped its id cannot name
    // another process or group, so the group is killed safely afterwards.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool exited = false;
    for (auto pause = std::chrono::milliseconds(1);;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child) {
            exited = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    kill(-child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
