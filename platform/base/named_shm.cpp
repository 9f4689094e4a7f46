#include <atomic>
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "named_internal.h"

namespace kpl {
namespace detail {

// "kavra.<uid>." and, with a namespace, its encoded text and a '.': the start of the file names of
// the process's named objects.
std::string NamespacePrefix();

namespace {

// POSIX shared memory objects are the files of /dev/shm on Linux. Working on the folder
// directly lets a new object be initialised under a private name and then published with
// link(), which fails when the name exists: openers never see a half-made object.
constexpr const char* kShmFolder = "/dev/shm";

int ShmFolder()
{
    static const int fd = open(kShmFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

char KindLetter(NamedKind kind)
{
    switch (kind) {
    case NamedKind::Section: return 's';
    case NamedKind::Mutex: return 'm';
    case NamedKind::Event: return 'e';
    }
    return '?';
}

uint64_t Fnv1a64(std::string_view text)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

bool KeptAsIs(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '{' || c == '}';
}

std::string FileName(NamedKind kind, std::string_view name) { return SharedMemoryName(kind, name).substr(1); }

// ---- The processes of a namespace ----------------------------------------------------------------
// Every process that creates or opens a named object holds a shared lock on its namespace's lock
// file, "<prefix>lock" in the folder ("kavra.<uid>.lock", "kavra.<uid>.<namespace>.lock"), from
// then until it ends. At its end (exit, not a signal) a process that can turn its lock into an
// exclusive one is the last of the namespace: it removes the namespace's objects and then the lock
// file, so nothing of the namespace stays once its last process has ended. A process that comes
// meanwhile waits for its shared lock, and locks the file anew when the one it locked was removed.
// A child forked without exec shares its parent's lock and removes nothing.
struct NamespaceLock {
    int fd = -1;
    pid_t owner = 0;
};

std::mutex& NamespaceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, NamespaceLock>& NamespaceLocks()
{
    static auto* locks = new std::map<std::string, NamespaceLock>; // used at exit: never destroyed
    return *locks;
}

void LeaveNamespaces();

// Takes the shared lock of the namespace of `prefix` once per process; false when its lock file
// cannot be locked (it belongs to another user, say): the process then never removes its objects.
bool JoinNamespace(int folder, const std::string& prefix)
{
    std::lock_guard<std::mutex> guard(NamespaceMutex());
    NamespaceLock& lock = NamespaceLocks()[prefix];
    if (lock.fd >= 0 && lock.owner == getpid()) return true;
    if (lock.fd >= 0) close(lock.fd); // a forked child's copy of its parent's
    lock = {};
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(LeaveNamespaces); });
    const std::string file = prefix + "lock";
    for (int round = 0; round < 64; ++round) {
        int fd = openat(folder, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        struct stat held, named;
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid()) {
            close(fd);
            return false;
        }
        int rc;
        do rc = flock(fd, LOCK_SH);
        while (rc != 0 && errno == EINTR);
        // The file locked must still be the one of that name: the last process of the namespace
        // removes it while it holds it exclusively.
        if (rc == 0 && fstatat(folder, file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == held.st_ino && named.st_dev == held.st_dev) {
            lock = {fd, getpid()};
            return true;
        }
        close(fd);
        if (rc != 0) return false;
    }
    return false;
}

// Removes the objects of the namespace of `prefix` ("<prefix><s|m|e>.<name>") and its lock file.
void RemoveNamespaceObjects(int folder, const std::string& prefix)
{
    int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0) close(listing);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() > prefix.size() + 2 && name.compare(0, prefix.size(), prefix) == 0 &&
            (name[prefix.size()] == 's' || name[prefix.size()] == 'm' || name[prefix.size()] == 'e') &&
            name[prefix.size() + 1] == '.')
            names.emplace_back(name);
    }
    closedir(dir);
    names.push_back(prefix + "lock");
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == geteuid())
            unlinkat(folder, name.c_str(), 0);
    }
}

void LeaveNamespaces()
{
    std::lock_guard<std::mutex> guard(NamespaceMutex());
    const int folder = ShmFolder();
    for (auto& [prefix, lock] : NamespaceLocks()) {
        if (lock.fd < 0 || lock.owner != getpid()) continue;
        if (folder >= 0 && flock(lock.fd, LOCK_EX | LOCK_NB) == 0) RemoveNamespaceObjects(folder, prefix);
        close(lock.fd);
        lock.fd = -1;
    }
}

ShmStatus OpenExisting(int fd, size_t size, void** view, int* systemError)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *systemError = errno;
        close(fd);
        return ShmStatus::Failed;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return ShmStatus::AccessDenied;
    }
    if (static_cast<uint64_t>(st.st_size) != size) {
        close(fd);
        return ShmStatus::SizeMismatch;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int mapError = errno;
    close(fd);
    if (p == MAP_FAILED) {
        *systemError = mapError;
        return ShmStatus::Failed;
    }
    *view = p;
    return ShmStatus::Opened;
}

enum class PublishResult { Published, LostRace, Failed };

PublishResult CreateAndPublish(int folder, const std::string& file, size_t size,
                               const SharedSection::Initializer& init, void** view, int* systemError)
{
    static std::atomic<unsigned> counter{0};
    char temp[96];
    std::snprintf(temp, sizeof temp, "kavra.%u.tmp.%d.%d.%u", static_cast<unsigned>(geteuid()),
                  static_cast<int>(getpid()), static_cast<int>(gettid()), counter.fetch_add(1));

    int fd = openat(folder, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *systemError = errno;
        return PublishResult::Failed;
    }
    void* p = MAP_FAILED;
    // fchmod: the umask must not take the owner's access away from other processes.
    if (fchmod(fd, 0600) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
        p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    *systemError = errno;
    close(fd);
    if (p == MAP_FAILED) {
        unlinkat(folder, temp, 0);
        return PublishResult::Failed;
    }
    if (init) {
        try {
            init(p, size);
        } catch (...) {
            munmap(p, size);
            unlinkat(folder, temp, 0);
            throw;
        }
    }

    int rc = linkat(folder, temp, folder, file.c_str(), 0);
    int linkError = errno;
    unlinkat(folder, temp, 0);
    if (rc == 0) {
        *view = p;
        *systemError = 0;
        return PublishResult::Published;
    }
    munmap(p, size);
    if (linkError == EEXIST) return PublishResult::LostRace;
    *systemError = linkError;
    return PublishResult::Failed;
}

} // namespace

ShmStatus CreateOrOpenShm(NamedKind kind, std::string_view name, size_t size,
                          const SharedSection::Initializer& init, void** view, int* systemError)
{
    *view = nullptr;
    *systemError = 0;
    if (name.empty() || size == 0) return ShmStatus::InvalidArgument;
    int folder = ShmFolder();
    if (folder < 0) {
        *systemError = ENOENT;
        return ShmStatus::Failed;
    }
    std::string file = FileName(kind, name);
    JoinNamespace(folder, NamespacePrefix());
    // Each round either opens the object or publishes one; another round is needed only when a
    // competing creator published first or the object was unlinked in between.
    for (int round = 0; round < 64; ++round) {
        int fd = openat(folder, file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) return OpenExisting(fd, size, view, systemError);
        if (errno == EACCES || errno == ELOOP) return ShmStatus::AccessDenied;
        if (errno != ENOENT) {
            *systemError = errno;
            return ShmStatus::Failed;
        }
        switch (CreateAndPublish(folder, file, size, init, view, systemError)) {
        case PublishResult::Published: return ShmStatus::Created;
        case PublishResult::Failed: return ShmStatus::Failed;
        case PublishResult::LostRace: break;
        }
    }
    *systemError = EAGAIN;
    return ShmStatus::Failed;
}

uint32_t ErrorForShmStatus(ShmStatus status, int systemError)
{
    switch (status) {
    case ShmStatus::Created:
    case ShmStatus::Opened: return ERROR_SUCCESS;
    case ShmStatus::InvalidArgument: return ERROR_INVALID_PARAMETER;
    case ShmStatus::SizeMismatch: return ERROR_INVALID_HANDLE;
    case ShmStatus::AccessDenied: return ERROR_ACCESS_DENIED;
    case ShmStatus::Failed:
        switch (systemError) {
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case ENAMETOOLONG: return ERROR_INVALID_NAME;
        default: return ERROR_NOT_ENOUGH_MEMORY; // ENOMEM, ENOSPC, EMFILE, ENFILE...
        }
    }
    return ERROR_INVALID_PARAMETER;
}

} // namespace detail

using namespace detail;

namespace {

std::string Encode(std::string_view name)
{
    std::string encoded;
    for (unsigned char c : name) {
        if (KeptAsIs(c)) {
            encoded += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            encoded += escape;
        }
    }
    return encoded;
}

// The namespace of KPL_OBJECT_NAMESPACE, encoded and cut to kMaxNamespace bytes: "" without one.
constexpr size_t kMaxNamespace = 32;
std::string NamespacePart()
{
    const char* text = std::getenv("KPL_OBJECT_NAMESPACE");
    if (text == nullptr || text[0] == 0) return {};
    std::string encoded = Encode(text);
    encoded.resize(std::min(encoded.size(), kMaxNamespace));
    return encoded + ".";
}

} // namespace

std::string detail::NamespacePrefix()
{
    char user[32];
    std::snprintf(user, sizeof user, "kavra.%u.", static_cast<unsigned>(geteuid()));
    return user + NamespacePart();
}

std::string SharedMemoryName(NamedKind kind, std::string_view name)
{
    std::string encoded = Encode(name);
    // NAME_MAX is 255; the prefix takes at most 20 bytes. Hashed names end in "~" and 16 hex
    // digits, and '~' never survives encoding, so they cannot meet a plain name.
    constexpr size_t kMaxEncoded = 200;
    if (encoded.size() > kMaxEncoded) {
        char hash[20];
        std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a64(name)));
        encoded.resize(kMaxEncoded - 17);
        encoded += hash;
    }
    return "/" + NamespacePrefix() + KindLetter(kind) + "." + encoded;
}

bool UnlinkNamedObject(NamedKind kind, std::string_view name)
{
    int folder = ShmFolder();
    if (folder < 0 || name.empty()) return false;
    std::string file = FileName(kind, name);
    struct stat st;
    if (fstatat(folder, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid()) return false;
    return unlinkat(folder, file.c_str(), 0) == 0;
}

SharedSection::Result SharedSection::CreateOrOpen(std::string_view name, size_t size, const Initializer& init)
{
    void* view = nullptr;
    int systemError = 0;
    Status status = CreateOrOpenShm(NamedKind::Section, name, size, init, &view, &systemError);
    Result result{nullptr, status, systemError};
    if (status == Status::Created || status == Status::Opened)
        result.section.reset(new SharedSection(view, size, status == Status::Opened));
    return result;
}

SharedSection::~SharedSection() { munmap(m_view, m_size); }

} // namespace kpl
