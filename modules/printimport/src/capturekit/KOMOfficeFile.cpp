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

bool KOMIsOfficeCompoundFile(const std::string& path, KOMOfficeKind kind)
{
    const char* stream = kind == KOMOfficeKind::WordDocument         ? "WordDocument"
                         : kind == KOMOfficeKind::PowerPointDocument ? "PowerPoint Document"
                                                                     : nullptr;
    if (stream == nullptr) return false;
    File file(path);
    if (!file.IsOpen()) return false;
    const uint64_t size = file.Size();
    uint8_t header[512];
    static const uint8_t kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (size < sizeof header || !file.Read(0, header, sizeof header) || memcmp(header, kMagic, 8) != 0) return false;
    const uint16_t shift = Le16(header + 0x1E);
    if (Le16(header + 0x1C) != 0xFFFE || (shift != 9 && shift != 12)) return false;
    const uint64_t sectorSize = uint64_t{1} << shift;
    const uint64_t sectors = (size + sectorSize - 1) / sectorSize;  // an upper bound of any chain
    const auto sectorAt = [&](uint32_t sector) { return (uint64_t{sector} + 1) << shift; };

    // The allocation table's sectors: 109 in the header, the rest in the chain of extra sectors.
    const uint32_t fatSectors = Le32(header + 0x2C);
    if (fatSectors == 0 || fatSectors > sectors) return false;
    std::vector<uint32_t> fatList;
    for (uint32_t i = 0; i < 109 && fatList.size() < fatSectors; ++i) fatList.push_back(Le32(header + 0x4C + 4 * i));
    std::vector<uint8_t> block(sectorSize);
    uint32_t extra = Le32(header + 0x44);
    for (uint64_t steps = 0; fatList.size() < fatSectors; ++steps) {
        if (extra >= 0xFFFFFFFA || steps > sectors || !file.Read(sectorAt(extra), block.data(), block.size()))
            return false;
        const size_t perSector = sectorSize / 4 - 1;
        for (size_t i = 0; i < perSector && fatList.size() < fatSectors; ++i) fatList.push_back(Le32(&block[4 * i]));
        extra = Le32(&block[4 * perSector]);
    }
    std::vector<uint32_t> fat;
    fat.reserve(fatList.size() * (sectorSize / 4));
    for (uint32_t sector : fatList) {
        if (sector >= 0xFFFFFFFA || !file.Read(sectorAt(sector), block.data(), block.size())) return false;
        for (size_t i = 0; i < sectorSize / 4; ++i) fat.push_back(Le32(&block[4 * i]));
    }

    // The directory's chain: 128-byte entries, the name UTF-16 with its length in bytes (its end
    // included), the kind 2 for a stream.
    const std::u16string wanted(stream, stream + strlen(stream));
    uint32_t sector = Le32(header + 0x30);
    for (uint64_t steps = 0; sector < 0xFFFFFFFA; ++steps) {
        if (steps > sectors || !file.Read(sectorAt(sector), block.data(), block.size())) return false;
        for (size_t at = 0; at + 128 <= block.size(); at += 128) {
            const uint8_t* entry = &block[at];
            const uint16_t nameBytes = Le16(entry + 0x40);
            if (entry[0x42] != 2 || nameBytes != 2 * (wanted.size() + 1)) continue;
            bool same = true;
            for (size_t i = 0; i < wanted.size() && same; ++i) same = Le16(entry + 2 * i) == wanted[i];
            if (same) return true;
        }
        if (sector >= fat.size()) return false;
        sector = fat[sector];
    }
    return false;
}

bool KOMRunOffice(const KOMOfficeRun& run, pid_t* guard)
{
    if (guard != nullptr) *guard = 0;
    if (run.argv.empty() || run.guard.empty() || run.folder.empty()) return false;
    // The guard reads end of file from `watch` once nothing holds its write end: this process
    // holds it alone (close-on-exec), so it closes when the process ends, however it ends.
    const int watch = 3;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    if (ends[0] == watch) {
        // dup2 onto itself would keep close-on-exec: the read end moves elsewhere first.
        const int moved = fcntl(ends[0], F_DUPFD_CLOEXEC, watch + 1);
        close(ends[0]);
        if (moved < 0) {
            close(ends[1]);
            return false;
        }
        ends[0] = moved;
    }
    std::vector<std::string> copies = {run.guard, std::to_string(watch), run.folder};
    copies.insert(copies.end(), run.argv.begin(), run.argv.end());
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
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
    // The read end moves to `watch` first (dup2 drops close-on-exec), before the standard
    // streams could take its number.
    posix_spawn_file_actions_adddup2(&actions, ends[0], watch);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[0]);
    if (spawned != 0) {
        close(ends[1]);
        return false;
    }
    if (guard != nullptr) *guard = child;

    const auto deadline = std::chrono::steady_clock::now() + run.limit;
    int status = 0;
    bool exited = false;
    for (auto pause = std::chrono::milliseconds(1);;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            exited = true;
            break;
        }
        if (done < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline || (run.cancel != nullptr && run.cancel->load())) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    // Closing the write end cuts a run that goes on; the guard then ends the group.
    close(ends[1]);
    if (!exited)
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
