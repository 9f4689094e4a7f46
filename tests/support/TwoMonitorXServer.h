// An X server of a test's own whose one 3840 x 1080 screen RandR splits into two monitors of
// 1920 x 1080 side by side: Xvfb, started with the object and ended with it.
//
// The monitors are client-set RandR monitors (xrandr --setmonitor). An X server drops them when it
// resets, which it does whenever its last client leaves, so the server runs with -noreset: the
// xrandr runs that set them are its only clients until the test connects. Xvfb is a child of the
// thread that makes the object and gets SIGTERM when that thread ends, so a test that crashes
// leaves no server behind.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "ShellCommand.h"

class TwoMonitorXServer {
public:
    TwoMonitorXServer()
    {
        if (!Launch()) return;
        const std::string on = "DISPLAY=" + m_display + " ";
        if (RunCommandStatus(on + "xrandr --setmonitor kavra-left 1920/508x1080/286+0+0 screen 2>&1") != 0 ||
            RunCommandStatus(on + "xrandr --setmonitor kavra-right 1920/508x1080/286+1920+0 none 2>&1") != 0) {
            Fail("xrandr --setmonitor failed (x11-xserver-utils; scripts/deps installs it)");
            return;
        }
        const std::string monitors = RunCommand(on + "xrandr --listactivemonitors 2>&1");
        if (monitors.find("Monitors: 2") == std::string::npos) {
            Fail("the server lists other monitors than the two set: " + monitors);
            return;
        }
    }
    ~TwoMonitorXServer() { Stop(); }
    TwoMonitorXServer(const TwoMonitorXServer&) = delete;
    TwoMonitorXServer& operator=(const TwoMonitorXServer&) = delete;

    bool Started() const { return m_pid > 0; }
    // The display name to connect to (":N"); empty when the server did not start.
    const std::string& Display() const { return m_display; }
    // Why the server did not start.
    const std::string& Error() const { return m_error; }

private:
    bool Launch()
    {
        const std::string xvfb = RunCommand("command -v Xvfb");
        if (xvfb.empty() || xvfb.front() != '/') {
            m_error = "Xvfb is missing (scripts/deps installs it)";
            return false;
        }
        const std::string path = xvfb.substr(0, xvfb.find('\n'));
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            m_error = "no pipe for the display number";
            return false;
        }
        const std::string fdText = std::to_string(fds[1]);
        const char* argv[] = {path.c_str(), "-displayfd", fdText.c_str(), "-screen", "0", "3840x1080x24",
                              "-noreset", "-nolisten", "tcp", nullptr};
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls until exec.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            fcntl(fds[1], F_SETFD, 0);
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, STDIN_FILENO);
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
            execv(argv[0], const_cast<char* const*>(argv));
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            m_error = "cannot start Xvfb";
            return false;
        }
        m_pid = pid;
        // Xvfb writes its display number once it accepts connections; it closes the pipe if it
        // exits first.
        std::string number;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (number.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            pollfd p{fds[0], POLLIN, 0};
            const int ready = poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            number.append(buffer, static_cast<size_t>(n));
        }
        close(fds[0]);
        const size_t digits = number.find_first_not_of("0123456789");
        if (number.empty() || digits == 0 || digits == std::string::npos || number[digits] != '\n') {
            Fail("Xvfb gave no display number");
            return false;
        }
        m_display = ":" + number.substr(0, digits);
        return true;
    }

    void Fail(const std::string& why)
    {
        m_error = why;
        Stop();
    }

    // SIGTERM, then SIGKILL when the server has not ended within five seconds.
    void Stop()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= end) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_pid = -1;
        m_display.clear();
    }

    pid_t m_pid = -1;
    std::string m_display;
    std::string m_error;
};
