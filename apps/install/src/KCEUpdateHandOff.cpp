#include "KCEUpdateHandOff.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "kos/KOSMessageBus.h"
#include "kpl/handle.h"
#include "kpl/named.h"
#include "kpl/process.h"
#include "kpl/text.h"

namespace kce::handoff {

std::string OwnFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    const std::string text(path, static_cast<size_t>(n));
    return text.substr(0, text.rfind('/'));
}

bool SilentRun(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && std::strstr(argv[i], "-silent") != nullptr) return true;
    return false;
}

SystemLock::SystemLock()
{
    m_mutex = kpl::CreateMutex("instance." + kpl::ToUtf8(SYSTEM_APP_ID));
    if (m_mutex == nullptr) return;
    const uint32_t wait = kpl::WaitForSingleObject(m_mutex, kpl::INFINITE);
    m_owned = wait == kpl::WAIT_OBJECT_0 || wait == kpl::WAIT_ABANDONED;
}

SystemLock::~SystemLock() { Release(); }

void SystemLock::Release()
{
    if (m_mutex == nullptr) return;
    if (m_owned) kpl::ReleaseMutex(m_mutex);
    kpl::CloseHandle(m_mutex);
    m_mutex = nullptr;
    m_owned = false;
}

int RunProgram(const std::string& folder, const std::string& name, const std::vector<std::string>& arguments,
               Wait wait)
{
    kpl::HANDLE process = kpl::SpawnProcess(folder + "/" + name, arguments, folder);
    if (process == nullptr) return -1;
    int result = 0;
    if (wait == Wait::Yes) {
        uint32_t code = 0;
        result = kpl::WaitForSingleObject(process, kpl::INFINITE) == kpl::WAIT_OBJECT_0 &&
                         kpl::GetExitCodeProcess(process, &code)
                     ? static_cast<int>(code)
                     : -1;
    }
    kpl::CloseHandle(process);
    return result;
}

bool UpdateStaged(const std::string& installFolder)
{
    struct stat info {};
    return lstat((installFolder + "/update").c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           access((installFolder + "/update").c_str(), X_OK) == 0;
}

namespace {

// Removes the entry `name` of the folder `parent` with everything below it, never following a
// link (a link is removed itself).
void RemoveTree(int parent, const char* name)
{
    if (unlinkat(parent, name, 0) == 0 || errno == ENOENT) return;
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* folder = fdopendir(fd);
    if (folder == nullptr) {
        close(fd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    for (const std::string& child : names) RemoveTree(dirfd(folder), child.c_str());
    closedir(folder);
    unlinkat(parent, name, AT_REMOVEDIR);
}

// Merges the folder open as `source` into the folder open as `destination`. Every step works on
// an entry of an open folder, and folders below are opened without following links, so the merge
// never reaches past a link: what lies below a folder of the install that is a link is refused
// and dropped from the update. Returns false when an entry could not be applied or was refused; `stopped` is set
// when `proceed` said no.
bool Merge(int source, int destination, const std::function<bool()>& proceed, bool& stopped)
{
    const int listing = dup(source);
    DIR* folder = listing < 0 ? nullptr : fdopendir(listing);
    if (folder == nullptr) {
        if (listing >= 0) close(listing);
        return false;
    }
    // The names first: the loop below changes the folder it reads.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(folder);

    bool complete = true;
    for (const std::string& entry : names) {
        const char* name = entry.c_str();
        struct stat info {};
        if (fstatat(source, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            complete = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            if (mkdirat(destination, name, 0755) != 0 && errno != EEXIST) {
                complete = false;
                continue;
            }
            const int from = openat(source, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int to = openat(destination, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (from < 0 || to < 0) {
                if (from >= 0) close(from);
                if (to >= 0) close(to);
                complete = false;
                // The install's entry is a link: what lies below it in the update is refused for
                // good. Any other entry in the way (a file) may go by the next run.
                struct stat target {};
                if (to < 0 && fstatat(destination, name, &target, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(target.st_mode)) {
                    if (proceed && !proceed()) {
                        stopped = true;
                        return false;
                    }
                    RemoveTree(source, name);
                }
                continue;
            }
            if (!Merge(from, to, proceed, stopped)) complete = false;
            close(from);
            close(to);
            if (stopped) return false;
            unlinkat(destination, name, AT_REMOVEDIR); // succeeds only when the merge left it empty
            if (unlinkat(source, name, AT_REMOVEDIR) != 0) complete = false;
            continue;
        }
        if (proceed && !proceed()) {
            stopped = true;
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            // A link (or any other special file) is neither followed nor moved.
            if (unlinkat(source, name, 0) != 0) complete = false;
        } else if (info.st_size == 0) {
            // A link in the install is deleted itself, never what it points to.
            if (unlinkat(destination, name, 0) != 0 && errno != ENOENT) {
                complete = false;
                continue;
            }
            if (unlinkat(source, name, 0) != 0) complete = false;
        } else if (renameat(source, name, destination, name) != 0) {
            // rename replaces a link in the install by the file; it never writes through it.
            complete = false;
        }
    }
    return complete;
}

} // namespace

bool MergeFolder(const std::string& source, const std::string& destination, const std::function<bool()>& proceed)
{
    // The two folders themselves are the caller's; only what lies below them is opened without
    // following links.
    const int from = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int to = open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool stopped = false;
    const bool complete = from >= 0 && to >= 0 && Merge(from, to, proceed, stopped);
    if (from >= 0) close(from);
    if (to >= 0) close(to);
    return complete;
}

bool ApplyUpdate(const std::string& installFolder)
{
    const std::string update = installFolder + "/update";
    if (!UpdateStaged(installFolder)) {
        struct stat info {};
        // Nothing staged is success; an `update` that is not a folder to enter is not applied.
        return lstat(update.c_str(), &info) != 0;
    }
    const bool complete = MergeFolder(update, installFolder);
    rmdir(update.c_str());
    struct stat info {};
    return complete && lstat(update.c_str(), &info) != 0;
}

} // namespace kce::handoff
