#include "KCEUpdateHandOff.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Returns false when an entry could not be applied; `stopped` is set when `proceed` said no.
bool Merge(const std::string& source, const std::string& destination, const std::function<bool()>& proceed,
           bool& stopped)
{
    DIR* folder = opendir(source.c_str());
    if (folder == nullptr) return false;
    // The names first: the loop below changes the folder it reads.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(folder);

    bool complete = true;
    for (const std::string& name : names) {
        const std::string from = source + "/" + name;
        const std::string to = destination + "/" + name;
        struct stat info {};
        if (lstat(from.c_str(), &info) != 0) {
            complete = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            if (mkdir(to.c_str(), 0755) != 0 && errno != EEXIST) {
                complete = false;
                continue;
            }
            if (!Merge(from, to, proceed, stopped)) complete = false;
            if (stopped) return false;
            rmdir(to.c_str()); // succeeds only when the merge left it empty
            if (rmdir(from.c_str()) != 0) complete = false;
            continue;
        }
        if (proceed && !proceed()) {
            stopped = true;
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            // A link (or any other special file) is neither followed nor moved.
            if (unlink(from.c_str()) != 0) complete = false;
        } else if (info.st_size == 0) {
            if (unlink(to.c_str()) != 0 && errno != ENOENT) {
                complete = false;
                continue;
            }
            if (unlink(from.c_str()) != 0) complete = false;
        } else if (rename(from.c_str(), to.c_str()) != 0) {
            complete = false;
        }
    }
    return complete;
}

} // namespace

bool MergeFolder(const std::string& source, const std::string& destination, const std::function<bool()>& proceed)
{
    bool stopped = false;
    return Merge(source, destination, proceed, stopped);
}

bool ApplyUpdate(const std::string& installFolder)
{
    const std::string update = installFolder + "/update";
    if (!UpdateStaged(installFolder)) {
        struct stat info {};
        // Nothing staged is success; an `update` that is not a folder to enter is not applied.
        return lstat(update.c_str(), &info) != 0;
    }
    MergeFolder(update, installFolder);
    rmdir(update.c_str());
    struct stat info {};
    return lstat(update.c_str(), &info) != 0;
}

} // namespace kce::handoff
