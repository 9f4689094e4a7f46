#include "kpl/replace_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string_view>

namespace kpl {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporarySuffix = ".tmp";

// Where the chain of symbolic links starting at `target` ends.
fs::path FinalTarget(const fs::path& target)
{
    fs::path at = target;
    std::error_code error;
    for (int hops = 0; hops < 40 && fs::is_symlink(at, error); ++hops) {
        const fs::path link = fs::read_symlink(at, error);
        if (error) break;
        at = link.is_absolute() ? link : at.parent_path() / link;
    }
    return at;
}

fs::path FolderOf(const fs::path& file) { return file.parent_path().empty() ? fs::path(".") : file.parent_path(); }

// Whether `name` is "<file>.<digits>.<digits>.tmp".
bool IsTemporaryOf(std::string_view name, std::string_view file)
{
    if (name.size() <= file.size() + 1 + kTemporarySuffix.size() || name.substr(0, file.size()) != file ||
        name[file.size()] != '.' || name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix)
        return false;
    const std::string_view middle = name.substr(file.size() + 1, name.size() - file.size() - 1 - kTemporarySuffix.size());
    const size_t dot = middle.find('.');
    auto digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dot != std::string_view::npos && digits(middle.substr(0, dot)) && digits(middle.substr(dot + 1));
}

// Removes the temporaries of `target` that no replacement holds locked any more.
void RemoveStaleTemporaries(const fs::path& target)
{
    const std::string file = target.filename().string();
    std::error_code error;
    for (fs::directory_iterator it(FolderOf(target), error), end; !error && it != end; it.increment(error)) {
        if (!IsTemporaryOf(it->path().filename().string(), file)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(it->path().c_str());
        ::close(fd);
    }
}

// A new temporary file beside `target`, created empty with `mode` (the umask applies) and locked;
// -1 when none can be made.
int CreateTemporaryBeside(const fs::path& target, mode_t mode, std::string& out)
{
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path name = target.filename();
        name += "." + std::to_string(::getpid()) + "." + std::to_string(++counter) + std::string(kTemporarySuffix);
        out = (target.parent_path() / name).string();
        const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            ::unlink(out.c_str());
            return -1;
        }
        return fd;
    }
    return -1;
}

} // namespace

void SyncFolder(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

FileReplacement::~FileReplacement() { Discard(); }

bool FileReplacement::Begin(const std::string& path)
{
    Discard();
    if (path.empty()) return false;
    const fs::path target = FinalTarget(fs::path(path));
    struct stat previous {};
    m_exists = ::stat(target.c_str(), &previous) == 0;
    if (m_exists && (!S_ISREG(previous.st_mode) || ::access(target.c_str(), W_OK) != 0)) return false;
    m_mode = previous.st_mode & 07777;
    m_uid = previous.st_uid;
    m_gid = previous.st_gid;
    RemoveStaleTemporaries(target);
    m_fd = CreateTemporaryBeside(target, m_exists ? 0600 : 0666, m_temporary);
    if (m_fd < 0) {
        m_temporary.clear();
        return false;
    }
    m_target = target.string();
    return true;
}

bool FileReplacement::Commit(bool syncFolder)
{
    if (m_fd < 0) return false;
    bool ok = true;
    if (m_exists) {
        ok = ::fchmod(m_fd, static_cast<mode_t>(m_mode)) == 0;
        // Another user's file keeps its owner where this process may give it away, else at least
        // its group.
        if (ok && ::fchown(m_fd, m_uid, m_gid) != 0) (void)::fchown(m_fd, static_cast<uid_t>(-1), m_gid);
    }
    // The rename moves whatever the temporary's name holds: it must still be the file written.
    struct stat written {}, named {};
    ok = ok && ::fsync(m_fd) == 0 && ::fstat(m_fd, &written) == 0 && ::lstat(m_temporary.c_str(), &named) == 0 &&
         S_ISREG(named.st_mode) && named.st_dev == written.st_dev && named.st_ino == written.st_ino &&
         ::rename(m_temporary.c_str(), m_target.c_str()) == 0;
    if (!ok) {
        Discard();
        return false;
    }
    ::close(m_fd);
    m_fd = -1;
    m_temporary.clear();
    if (syncFolder) SyncFolder(FolderOf(m_target).string());
    return true;
}

void FileReplacement::Discard()
{
    if (m_fd < 0) return;
    // Only the file written goes: whatever else was put under its name stays.
    struct stat written {}, named {};
    if (::fstat(m_fd, &written) == 0 && ::lstat(m_temporary.c_str(), &named) == 0 && named.st_dev == written.st_dev &&
        named.st_ino == written.st_ino)
        ::unlink(m_temporary.c_str());
    ::close(m_fd);
    m_fd = -1;
    m_temporary.clear();
}

} // namespace kpl
