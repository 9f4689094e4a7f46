// What the actions ask of the machine: the machine hive, the processes of an install's system
// program, its ready flag, and running programs.
#include "ksa/KSAInstallerContext.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <dirent.h>
#include <pwd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "kos/KOSMessageBus.h"
#include "kpl/registry.h"
#include "kpl/text.h"
#include "kpl/window.h"

extern char** environ;

namespace ksa {

bool KSAInstallerContext::ReadProductValue(std::string_view name, std::string& value)
{
    value.clear();
    kpl::HKEY key = nullptr;
    if (kpl::RegOpenKeyEx(kpl::HKEY_LOCAL_MACHINE, u"Software\\kavra\\Tarnel", 0, kpl::KEY_READ, &key) !=
        kpl::ERROR_SUCCESS)
        return false;
    const std::u16string valueName = kpl::FromUtf8(name);
    uint32_t type = 0;
    uint32_t size = 0;
    bool found = false;
    if (kpl::RegQueryValueEx(key, valueName.c_str(), &type, nullptr, &size) == kpl::ERROR_SUCCESS &&
        type == kpl::REG_SZ) {
        std::u16string text(size / sizeof(char16_t), u'\0');
        if (kpl::RegQueryValueEx(key, valueName.c_str(), nullptr, text.data(), &size) == kpl::ERROR_SUCCESS) {
            text.resize(size / sizeof(char16_t));
            while (!text.empty() && text.back() == u'\0') text.pop_back();
            value = kpl::ToUtf8(text);
            found = true;
        }
    }
    kpl::RegCloseKey(key);
    return found;
}

std::vector<int> KSAInstallerContext::SystemProgramProcesses(const std::string& folder)
{
    std::string program = folder;
    if (program.empty() || program.back() != '/') program += '/';
    program += "kavracore";
    std::vector<int> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        char target[4096];
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        std::string_view exe(target, static_cast<size_t>(length));
        // A program replaced on disk while it runs shows as "<path> (deleted)".
        constexpr std::string_view kDeleted = " (deleted)";
        if (exe.ends_with(kDeleted)) exe.remove_suffix(kDeleted.size());
        if (exe == program) found.push_back(static_cast<int>(pid));
    }
    closedir(proc);
    return found;
}

bool KSAInstallerContext::SetupPassRunning(const std::string& folder)
{
    std::string prefix = folder;
    if (prefix.empty()) return false;
    if (prefix.back() != '/') prefix += '/';
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return false;
    bool found = false;
    while (!found) {
        const dirent* entry = readdir(proc);
        if (entry == nullptr) break;
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        char target[4096];
        const ssize_t length = readlink((base + "/exe").c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        // A program directly in the folder (not below it).
        const std::string_view exe(target, static_cast<size_t>(length));
        if (!exe.starts_with(prefix) || exe.find('/', prefix.size()) != std::string_view::npos) continue;
        std::ifstream in(base + "/cmdline", std::ios::binary);
        std::string argument;
        bool first = true;
        while (std::getline(in, argument, '\0')) {
            if (!first && argument == "-install") {
                found = true;
                break;
            }
            first = false;
        }
    }
    closedir(proc);
    return found;
}

bool KSAInstallerContext::SystemProgramReady(const std::string& folder)
{
    const kpl::HWND window = kpl::FindWindow(nullptr, SYSTEM_APP_ID);
    if (window == nullptr || (kpl::GetWindowLongPtr(window, kpl::GWLP_USERDATA) & 1) == 0) return false;
    // Another install's system program of the same user does not count.
    uint32_t pid = 0;
    kpl::GetWindowThreadProcessId(window, &pid);
    const std::vector<int> processes = SystemProgramProcesses(folder);
    return std::find(processes.begin(), processes.end(), static_cast<int>(pid)) != processes.end();
}

bool KSAInstallerContext::RunAndWait(const std::string& program, const std::vector<std::string>& arguments, int uid,
    uint32_t limitMs)
{
    std::vector<std::string> words;
    if (uid >= 0 && static_cast<uid_t>(uid) != geteuid()) {
        // Another user's system program: the command runs as that user, in their runtime folder.
        const passwd* user = getpwuid(static_cast<uid_t>(uid));
        if (user == nullptr) return false;
        words = {"runuser", "-u", user->pw_name, "--", "env", "XDG_RUNTIME_DIR=/run/user/" + std::to_string(uid),
            program};
    } else {
        words = {program};
    }
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        Log("could not start " + words[0]);
        return false;
    }
    int status = 0;
    if (limitMs == KSA_WAIT_FOREVER) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return true;
    }
    constexpr uint32_t kStepMs = 100;
    for (uint32_t waited = 0;; waited += kStepMs) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) return true;
        if (waited >= limitMs) {
            Log(words[0] + " still runs after " + std::to_string(limitMs / 1000) + " s; going on");
            return true;
        }
        Sleep(kStepMs);
    }
}

int KSAInstallerContext::ProcessUser(int pid)
{
    struct stat st {};
    if (stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_uid);
}

void KSAInstallerContext::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace ksa
