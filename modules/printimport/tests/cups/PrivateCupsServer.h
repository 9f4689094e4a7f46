// A CUPS scheduler of the test's own, as CUPS's own tests run one: its configuration, spool,
// cache and logs in a temporary folder, listening only on a socket there, with our backend (and
// a second one, kavraother, that accepts and drops jobs) in its ServerBin beside links to the
// system's scheduler helpers. The process's
// CUPS_SERVER names it, so that libcups talks to it alone.
#pragma once

#include <cups/cups.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

class PrivateCupsServer {
public:
    ~PrivateCupsServer() { Stop(); }

    // Starts the scheduler; false when it does not answer within ten seconds.
    bool Start(const std::string& backend)
    {
        char pattern[] = "/tmp/kavra-cupsd.XXXXXX";
        if (mkdtemp(pattern) == nullptr) return false;
        folder = pattern;
        for (const char* sub : {"bin/backend", "bin/filter", "bin/daemon", "spool/temp", "cache", "state", "log", "ppd"})
            std::filesystem::create_directories(folder + "/" + sub);
        // The scheduler runs backends and filters through its cups-exec helper; filters none here,
        // our PPD passes PDF on unchanged.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/cups/daemon", ignored))
            std::filesystem::create_symlink(entry.path(), folder + "/bin/daemon/" + entry.path().filename().string(),
                                            ignored);
        // Run as root, the scheduler runs the backend as its user "lp", which must reach it.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (!entry.is_symlink()) chmod(entry.path().c_str(), 0755);
        chmod(folder.c_str(), 0755);
        std::filesystem::copy_file(backend, folder + "/bin/backend/kavracapture");
        chmod((folder + "/bin/backend/kavracapture").c_str(), 0755);
        std::ofstream(folder + "/bin/backend/kavraother") << "#!/bin/sh\n[ $# -eq 0 ] && exit 0\nexit 0\n";
        chmod((folder + "/bin/backend/kavraother").c_str(), 0755);
        socket = folder + "/cups.sock";
        std::ofstream(folder + "/cupsd.conf") << "LogLevel info\nListen " << socket
                                              << "\nBrowsing Off\nWebInterface No\nMaxJobs 0\n"
                                                 "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                                 "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n";
        std::ofstream(folder + "/cups-files.conf")
            << "ServerRoot " << folder << "\nServerBin " << folder << "/bin\nDataDir /usr/share/cups\nRequestRoot "
            << folder << "/spool\nTempDir " << folder << "/spool/temp\nCacheDir " << folder << "/cache\nStateDir "
            << folder << "/state\nErrorLog " << folder << "/log/error_log\nAccessLog " << folder
            << "/log/access_log\nPageLog " << folder << "/log/page_log\nPrintcap " << folder
            << "/printcap\nFileDevice No\n";
        std::string conf = folder + "/cupsd.conf", files = folder + "/cups-files.conf";
        std::string exe = "/usr/sbin/cupsd", f = "-f", c = "-c", s = "-s";
        char* argv[] = {exe.data(), f.data(), c.data(), conf.data(), s.data(), files.data(), nullptr};
        if (posix_spawn(&m_pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) {
            m_pid = 0;
            return false;
        }
        setenv("CUPS_SERVER", socket.c_str(), 1);
        cupsSetServer(nullptr);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (Answers()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = 0;
        }
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            folder.clear();
        }
    }

    // How many requests of the operation the access log holds.
    int CountRequests(const std::string& operation) const
    {
        std::ifstream log(folder + "/log/access_log");
        int count = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find(" " + operation + " ") != std::string::npos) ++count;
        return count;
    }

    // How many lines of the error log hold `text`.
    int CountErrors(const std::string& text) const
    {
        std::ifstream log(folder + "/log/error_log");
        int count = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find(text) != std::string::npos) ++count;
        return count;
    }

    std::string folder, socket;

private:
    bool Answers() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return ok;
    }

    pid_t m_pid = 0;
};
