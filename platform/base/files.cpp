#include "kpl/files.h"

#include <cassert>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files_internal.h"
#include "kpl/text.h"

namespace kpl {
namespace detail {

bool ToNativePath(std::u16string_view path, std::string& out)
{
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (path.find(u'\0') != std::u16string_view::npos || !Utf16ToUtf8(path, out)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

std::string ParentOf(const std::string& path)
{
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) return ".";
    size_t cut = slash;
    while (cut > 0 && path[cut - 1] == '/') --cut;
    return cut == 0 ? std::string("/") : path.substr(0, cut);
}

uint32_t ErrorFromErrno(int error, const std::string& path)
{
    switch (error) {
    case ENOENT: {
        struct stat st {};
        const std::string parent = ParentOf(path);
        return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace detail

namespace {

constexpr uint32_t kErrorDirectory = ERROR_DIRECTORY;

using detail::ErrorFromErrno;
using detail::ParentOf;
using detail::ToNativePath;

bool Fail(uint32_t error)
{
    SetLastError(error);
    return false;
}

bool FailErrno(int error, const std::string& path) { return Fail(ErrorFromErrno(error, path)); }

// The last component of a path names a hidden entry when it starts with '.'.
bool IsHiddenName(const std::string& path)
{
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    const size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    if (begin >= end) return false;
    const std::string_view name(path.data() + begin, end - begin);
    return name[0] == '.' && name != "." && name != "..";
}

bool IsReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void Reset(int fd = -1)
    {
        if (m_fd >= 0) close(m_fd);
        m_fd = fd;
    }
    // Closes and reports the close's error (a delayed write error shows here).
    int Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// Copies everything from `from` to `to` (both at their start); 0 or an errno.
int CopyContent(int from, int to)
{
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = copy_file_range(from, nullptr, to, nullptr, size_t(1) << 30, 0);
            if (n > 0) continue;
            if (n == 0) return 0;
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF)
                return errno;
            kernelCopy = false; // both offsets stand after what was copied: go on by reading and writing
        }
        char buffer[65536];
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += put;
        }
    }
}

// Writes a copy of the open file `source` (with permission bits `mode`) to a new temporary file
// in the folder of `target`; `temp` receives its path. 0 or an errno; nothing is left behind
// on failure.
int CopyToTemporary(int source, mode_t mode, const std::string& target, std::string& temp)
{
    temp = ParentOf(target) + "/.kavra-copy-XXXXXX";
    Fd out(mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) {
        const int error = errno;
        temp.clear();
        return error;
    }
    int error = CopyContent(source, out.get());
    if (error == 0 && fchmod(out.get(), mode & 0777) != 0) error = errno;
    const int closeError = out.Close();
    if (error == 0) error = closeError;
    if (error != 0) {
        unlink(temp.c_str());
        temp.clear();
    }
    return error;
}

// Renames `from` to `to` unless `to` exists; 0 or an errno (EEXIST when it does).
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    // The file system has no RENAME_NOREPLACE (EINVAL can also mean a folder moved into
    // itself, which the rename below reports again).
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
        if (unlink(from.c_str()) == 0) return 0;
        const int error = errno;
        unlink(to.c_str());
        return error;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errno;
    // A folder, or a file system without hard links: check, then rename.
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0) return EEXIST;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

uint32_t GetFileAttributes(std::u16string_view path)
{
    std::string p;
    if (!ToNativePath(path, p)) return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno, p));
        return INVALID_FILE_ATTRIBUTES;
    }
    uint32_t attributes = 0;
    if (S_ISLNK(st.st_mode)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        struct stat target {};
        if (stat(p.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else {
        if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
        if (IsReadOnlyMode(st.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (IsHiddenName(p)) attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

bool SetFileAttributes(std::u16string_view path, uint32_t attributes)
{
    constexpr uint32_t supported = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NORMAL;
    if ((attributes & ~supported) != 0) {
        assert(!"SetFileAttributes: only READONLY, HIDDEN and NORMAL are supported");
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::string p;
    if (!ToNativePath(path, p)) return false;
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return FailErrno(errno, p);
    const mode_t mode = st.st_mode & 07777;
    mode_t wanted = mode;
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        wanted = mode & ~mode_t(0222);
    } else if (IsReadOnlyMode(mode)) {
        wanted = mode | S_IWUSR;
    }
    if (wanted != mode && chmod(p.c_str(), wanted) != 0) return FailErrno(errno, p);
    return true;
}

bool CanEnterDirectory(std::u16string_view path)
{
    std::string p;
    if (!ToNativePath(path, p)) return false;
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return FailErrno(errno, p);
    if (!S_ISDIR(st.st_mode)) return Fail(kErrorDirectory);
    if (access(p.c_str(), X_OK) != 0) return FailErrno(errno, p);
    return true;
}

bool CreateDirectory(std::u16string_view path)
{
    std::string p;
    if (!ToNativePath(path, p)) return false;
    if (mkdir(p.c_str(), 0777) != 0) return FailErrno(errno, p);
    return true;
}

bool RemoveDirectory(std::u16string_view path)
{
    std::string p;
    if (!ToNativePath(path, p)) return false;
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return FailErrno(errno, p);
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (stat(p.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return Fail(kErrorDirectory);
        if (unlink(p.c_str()) != 0) return FailErrno(errno, p);
        return true;
    }
    if (!S_ISDIR(st.st_mode)) return Fail(kErrorDirectory);
    if (rmdir(p.c_str()) != 0) return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno, p));
    return true;
}

bool DeleteFile(std::u16string_view path)
{
    std::string p;
    if (!ToNativePath(path, p)) return false;
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return FailErrno(errno, p);
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (unlink(p.c_str()) != 0) return FailErrno(errno, p);
    return true;
}

bool MoveFile(std::u16string_view from, std::u16string_view to)
{
    std::string f, t;
    if (!ToNativePath(from, f) || !ToNativePath(to, t)) return false;
    const int error = RenameNoReplace(f, t);
    if (error == 0) return true;
    struct stat st {};
    if (lstat(f.c_str(), &st) != 0) return FailErrno(errno, f);
    if (error == ENOENT) return Fail(ERROR_PATH_NOT_FOUND); // the source exists: the target's folder does not
    if (error != EXDEV) return FailErrno(error, t);
    if (!S_ISREG(st.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);

    // Another file system: copy next to the target, put the copy in place, then delete.
    if (lstat(t.c_str(), &st) == 0) return Fail(ERROR_ALREADY_EXISTS);
    Fd source(open(f.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) return FailErrno(errno, f);
    if (fstat(source.get(), &st) != 0) return FailErrno(errno, f);
    std::string temp;
    if (int e = CopyToTemporary(source.get(), st.st_mode, t, temp)) return FailErrno(e, t);
    if (int e = RenameNoReplace(temp, t)) {
        unlink(temp.c_str());
        return FailErrno(e, t);
    }
    if (unlink(f.c_str()) != 0) {
        const int e = errno;
        unlink(t.c_str()); // the move did not happen: take the copy away again
        return FailErrno(e, f);
    }
    return true;
}

bool CopyFile(std::u16string_view from, std::u16string_view to)
{
    std::string f, t;
    if (!ToNativePath(from, f) || !ToNativePath(to, t)) return false;
    // Non-blocking so that a pipe cannot stall the open; regular files ignore the flag.
    Fd source(open(f.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (source.get() < 0) return FailErrno(errno, f);
    struct stat st {};
    if (fstat(source.get(), &st) != 0) return FailErrno(errno, f);
    if (!S_ISREG(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    const int flags = fcntl(source.get(), F_GETFL);
    if (flags < 0 || fcntl(source.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return FailErrno(errno, f);

    struct stat existing {};
    if (lstat(t.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return Fail(ERROR_ACCESS_DENIED);
        if (S_ISREG(existing.st_mode) && IsReadOnlyMode(existing.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    }
    std::string temp;
    if (int e = CopyToTemporary(source.get(), st.st_mode, t, temp)) return FailErrno(e, t);
    if (rename(temp.c_str(), t.c_str()) != 0) {
        const int e = errno;
        unlink(temp.c_str());
        return FailErrno(e, t);
    }
    return true;
}

bool FindFiles(std::u16string_view pattern, FindKind kind, std::vector<std::u16string>& names)
{
    names.clear();
    const size_t slash = pattern.rfind(u'/');
    std::string folder = ".";
    std::u16string_view spec = pattern;
    if (slash != std::u16string_view::npos) {
        if (!ToNativePath(slash == 0 ? std::u16string_view(u"/") : pattern.substr(0, slash), folder)) return false;
        spec = pattern.substr(slash + 1);
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, folder));
    const bool wantFolders = kind == FindKind::Folders;
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) ok = Fail(ErrorFromErrno(errno, folder));
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = fstatat(dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder != wantFolders) continue;
        std::u16string text = Utf8ToUtf16Lossy(name);
        if (MatchPattern(text, spec)) names.push_back(std::move(text));
    }
    closedir(dir);
    if (!ok) names.clear();
    return ok;
}

bool MatchPattern(std::u16string_view name, std::u16string_view pattern)
{
    if (pattern == u"*.*") return true;
    // Whole characters, case-folded: '?' then takes a surrogate pair as one character.
    auto fold = [](std::u16string_view text) {
        std::u32string out = Utf16ToUtf32(text);
        for (char32_t& c : out)
            if (c <= 0xFFFF) c = ToLower16(static_cast<char16_t>(c));
        return out;
    };
    const std::u32string n = fold(name), p = fold(pattern);
    // Greedy match with backtracking to the last '*': linear in practice, never exponential.
    size_t i = 0, j = 0, star = std::u32string::npos, resume = 0;
    while (i < n.size()) {
        if (j < p.size() && p[j] != U'*' && (p[j] == U'?' || p[j] == n[i])) {
            ++i;
            ++j;
        } else if (j < p.size() && p[j] == U'*') {
            star = j++;
            resume = i;
        } else if (star != std::u32string::npos) {
            j = star + 1;
            i = ++resume;
        } else {
            return false;
        }
    }
    while (j < p.size() && p[j] == U'*') ++j;
    return j == p.size();
}

bool GetFullPathName(std::u16string_view name, std::u16string& path)
{
    if (!name.empty() && name[0] == u'/') {
        path.assign(name);
        return true;
    }
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return false;
    std::u16string folder;
    if (!Utf8ToUtf16(buffer, folder)) return false;
    path = folder;
    if (path.empty() || path.back() != u'/') path += u'/';
    path.append(name);
    return true;
}

FileLock::FileLock(std::u16string_view path)
{
    std::string p;
    if (!ToNativePath(path, p)) return;
    const int fd = open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        FailErrno(errno, p);
        return;
    }
    int result;
    do {
        result = flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        close(fd);
        FailErrno(error, p);
        return;
    }
    m_fd = fd;
}

FileLock::~FileLock()
{
    if (m_fd >= 0) close(m_fd); // closing the last descriptor gives the lock back
}

bool FlushFileSystem(std::u16string_view path)
{
    std::string p;
    if (!ToNativePath(path, p)) return false;
    const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FailErrno(errno, p);
    const bool ok = syncfs(fd) == 0;
    const int error = errno;
    close(fd);
    return ok || FailErrno(error, p);
}

} // namespace kpl
