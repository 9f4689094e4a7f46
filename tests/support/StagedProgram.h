// Programs of the staged install that X display tests and benchmarks start on a desktop of their
// own, waiting on conditions, and pictures of X windows taken with xwd.
#pragma once

#include <errno.h>
#include <stdlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RemoveTestTree.h"
#include "ShellCommand.h"

extern char** environ;

// A program started with `arguments` and the test's environment (`environment` replaces or adds
// variables); killed when it is still running at destruction.
class StagedProcess {
public:
    StagedProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment)
    {
        std::vector<std::string> args = {program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (environment.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
        }
        for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) m_pid = 0;
    }
    ~StagedProcess()
    {
        if (m_pid != 0 && !Ended(0)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    StagedProcess(const StagedProcess&) = delete;
    StagedProcess& operator=(const StagedProcess&) = delete;

    bool Started() const { return m_pid != 0; }
    pid_t Pid() const { return m_pid; }
    // Whether the process ended within `seconds`.
    bool Ended(double seconds)
    {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            if (m_ended) return true;
            const pid_t reaped = waitpid(m_pid, &m_status, WNOHANG);
            if (reaped == m_pid) {
                m_statusKnown = true;
                return m_ended = true;
            }
            // A platform layer linked into the test may reap children itself.
            if (reaped < 0 && errno == ECHILD) return m_ended = true;
            if (std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(seconds)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The exit code once the process ended normally and was reaped here; -1 otherwise.
    int ExitCode() const { return m_statusKnown && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }
    // Whether the status was reaped here (ended but reaped elsewhere: unknown).
    bool StatusKnown() const { return m_statusKnown; }
    // The signal that ended the process; 0 when it exited or its status is unknown.
    int TerminatingSignal() const { return m_statusKnown && WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0; }

private:
    pid_t m_pid = 0;
    int m_status = 0;
    bool m_ended = false;
    bool m_statusKnown = false;
};

// Polls `check` for at most `seconds`; its last answer. It rests 50 ms between two looks, or as
// long as the look took when that was longer (up to half a second): a costly look (a window's
// picture read with xwd, several programs run) takes at most half of a core, not all of one, from
// the programs it waits for on a loaded machine.
template <class Check>
bool WaitUntil(Check check, double seconds = 20)
{
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
        const auto look = std::chrono::steady_clock::now();
        if (check()) return true;
        std::this_thread::sleep_for(std::clamp<std::chrono::steady_clock::duration>(
            std::chrono::steady_clock::now() - look, std::chrono::milliseconds(50), std::chrono::milliseconds(500)));
    }
    return check();
}

// Starts the X client `command` (run by /bin/sh) and waits at most `seconds` until `shown` holds;
// a client that ends before it shows (a loaded X server can turn a new connection away: "Can't
// open display") is started again, three starts at most. The last client started: the caller
// checks `shown` again.
template <class Shown>
std::unique_ptr<StagedProcess> StartShownXClient(const std::string& command,
                                                 const std::map<std::string, std::string>& environment, Shown shown,
                                                 double seconds = 10)
{
    std::unique_ptr<StagedProcess> client;
    for (int attempt = 0; attempt < 3; ++attempt) {
        client = std::make_unique<StagedProcess>("/bin/sh", std::vector<std::string>{"-c", "exec " + command},
                                                 environment);
        WaitUntil([&] { return client->Ended(0) || shown(); }, seconds);
        if (shown() || !client->Ended(0)) break;
    }
    return client;
}

// The ids xdotool's search with `options` gives, one a line, without the desktop's own panels
// (dock windows: the notification area) and the windows embedded in another program's (those
// that carry _XEMBED_INFO: a program's tray icon docked in the notification area bears the
// program's title but is not its window).
inline std::string XSearchProgramWindows(const std::string& options)
{
    return RunCommand("for w in $(xdotool search " + options + " 2>/dev/null); do xprop -id \"$w\" _XEMBED_INFO " +
                      "_NET_WM_WINDOW_TYPE 2>/dev/null | grep -qE '^_XEMBED_INFO.* = |_NET_WM_WINDOW_TYPE_DOCK' || " +
                      "echo \"$w\"; done");
}

// The id xdotool gives the first window titled exactly `title`; empty when there is none.
inline std::string XWindowIdOf(const std::string& title)
{
    std::string id = XSearchProgramWindows("--name '^" + title + "$'");
    id = id.substr(0, id.find('\n'));
    while (!id.empty() && id.back() == ' ') id.pop_back();
    return id;
}

// The ids xdotool gives the shown windows whose names match `pattern` (a regular expression).
inline std::vector<std::string> ShownWindowIds(const std::string& pattern)
{
    const std::string ids = XSearchProgramWindows("--onlyvisible --name '" + pattern + "'");
    std::vector<std::string> found;
    size_t start = 0;
    for (size_t end; (end = ids.find('\n', start)) != std::string::npos; start = end + 1)
        if (end > start) found.push_back(ids.substr(start, end - start));
    return found;
}

// The names of the shown windows, one a line: what a failed wait for a window tells.
inline std::string ShownWindowNames()
{
    return RunCommand("xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null");
}

// Whether the window `id` is on the screen. A search by name can miss a shown window while other
// windows come and go during it; the window's own state cannot.
inline bool XWindowViewable(const std::string& id)
{
    return RunCommand("xwininfo -id " + id + " 2>/dev/null").find("Map State: IsViewable") != std::string::npos;
}

// Waits for a first program's splash and then until it has gone; false when it stays. The splash
// is made before the program's frame but may show well after it on a loaded machine: it counts as
// gone once its window is destroyed, or hidden after it was seen on the screen.
inline bool WaitForTheSplashToGo(double findSeconds = 10, double goneSeconds = 30)
{
    std::string splash;
    WaitUntil([&] { return !(splash = XWindowIdOf("kavra Splash Window")).empty(); }, findSeconds);
    bool seen = false;
    return WaitUntil(
        [&] {
            if (splash.empty()) return true;
            const std::string state = RunCommand("xwininfo -id " + splash + " 2>/dev/null");
            if (state.find("Map State:") == std::string::npos) return true;
            const bool shown = state.find("Map State: IsViewable") != std::string::npos;
            seen = seen || shown;
            return seen && !shown;
        },
        goneSeconds);
}

// One X window's picture from xwd (ZPixmap, 24 or 32 bits per pixel), pixels as 0xRRGGBB.
struct XWindowShot {
    std::vector<unsigned char> data;
    uint32_t Word(size_t i) const
    {
        const unsigned char* p = data.data() + i * 4;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    bool Valid() const { return data.size() >= 100 && Word(0) <= data.size(); }
    // 0 x 0 when the dump is not whole (the window went while xwd read it): its header's words
    // are not there to read.
    int Width() const { return Valid() ? static_cast<int>(Word(4)) : 0; }
    int Height() const { return Valid() ? static_cast<int>(Word(5)) : 0; }
    // 0xFFFFFFFF outside the picture.
    uint32_t Pixel(int x, int y) const
    {
        if (!Valid()) return 0xFFFFFFFF;
        const uint32_t headerSize = Word(0), byteOrder = Word(6), bitsPerPixel = Word(11), bytesPerLine = Word(12);
        const size_t offset = headerSize + Word(19) * 12 + size_t(y) * bytesPerLine + size_t(x) * (bitsPerPixel / 8);
        if (x < 0 || y < 0 || x >= Width() || y >= Height() || offset + 4 > data.size()) return 0xFFFFFFFF;
        const unsigned char* p = data.data() + offset;
        const uint32_t v = byteOrder == 0 ? (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16))
                                          : ((uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
        return v & 0xFFFFFF;
    }
    int Count(uint32_t colour) const
    {
        int n = 0;
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x) n += Pixel(x, y) == colour;
        return n;
    }
    bool Has(uint32_t colour) const { return Count(colour) > 0; }
};

namespace xshot {

// A box of a picture's pixels, right and bottom inclusive; empty until a pixel is taken in.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Valid() const { return right >= left && bottom >= top; }
    int X() const { return (left + right) / 2; }
    int Y() const { return (top + bottom) / 2; }
    bool Holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// The bounding box of the pixels of `colour` within `within` (the whole picture when empty).
inline Box BoxOf(const XWindowShot& shot, uint32_t colour, Box within = {})
{
    if (!within.Valid()) within = {0, 0, shot.Width() - 1, shot.Height() - 1};
    Box box;
    for (int y = within.top; y <= within.bottom; ++y)
        for (int x = within.left; x <= within.right; ++x)
            if (shot.Pixel(x, y) == colour) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

} // namespace xshot

// The picture of the X window `id`, through a file in `dir` that is removed again.
inline XWindowShot TakeXWindowShot(const std::string& id, const std::string& dir)
{
    const std::string dump = dir + "/shot.xwd";
    RunCommand("xwd -silent -id " + id + " -out '" + dump + "' 2>/dev/null");
    std::ifstream in(dump, std::ios::binary);
    XWindowShot shot{std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})};
    std::filesystem::remove(dump);
    return shot;
}

// A desktop of its own for programs of the staged install: fresh user folders under the test's
// temporary folder, a bus rendezvous and port, and named objects in a namespace of their own (the
// system program's single-instance lock would otherwise hand over to another desktop's). At its
// end the system program stops by its own command file and whatever of the desktop is left is
// killed; the folders go.
class StagedDesktop {
public:
    // `name` names the folders, rendezvous and namespace; `number` tells desktops of one process
    // apart; ports are taken from `portBase` upwards.
    StagedDesktop(const std::string& name, int portBase, int number = 0)
    {
        std::string root = (std::filesystem::temp_directory_path() / ("kavra-" + name + ".XXXXXX")).string();
        if (mkdtemp(root.data()) == nullptr) return;
        m_home = root;
        for (const char* sub : {"config", "data", "state", "runtime", "tmp", "documents"})
            std::filesystem::create_directory(m_home + "/" + sub);
        std::filesystem::permissions(m_home + "/runtime", std::filesystem::perms::owner_all);
        const std::string own = name + "-" + std::to_string(getpid()) + "-" + std::to_string(number);
        m_rendezvous = "kavra-" + own;
        m_environment = {{"HOME", m_home},
                         {"XDG_CONFIG_HOME", m_home + "/config"},
                         {"XDG_DATA_HOME", m_home + "/data"},
                         {"XDG_STATE_HOME", m_home + "/state"},
                         {"XDG_RUNTIME_DIR", m_home + "/runtime"},
                         {"TMPDIR", m_home + "/tmp"},
                         {"KAVRA_BUS_RENDEZVOUS", m_rendezvous},
                         {"KPL_OBJECT_NAMESPACE", own},
                         {"KAVRA_BUS_PORT", std::to_string(portBase + (getpid() % 400) * 20 + number % 20)}};
    }
    ~StagedDesktop()
    {
        if (m_home.empty()) return;
        StagedProcess stop(Stage("kavracore"), {Stage("shortcuts/Shutdown.kos")}, m_environment);
        stop.Ended(20);
        WaitUntil([&] { return !Runs(); }, 10);
        Runs({}, SIGKILL);
        RemoveTestTree(m_home);
    }
    StagedDesktop(const StagedDesktop&) = delete;
    StagedDesktop& operator=(const StagedDesktop&) = delete;

    bool Ok() const { return !m_home.empty(); }
    const std::string& Home() const { return m_home; }
    const std::map<std::string, std::string>& Environment() const { return m_environment; }
    static std::string Stage(const std::string& path) { return std::string(KAVRA_STAGE_DIR) + "/" + path; }
    // Starts a program of the staged install on this desktop.
    std::unique_ptr<StagedProcess> Start(const std::string& program, const std::vector<std::string>& arguments = {}) const
    {
        return std::make_unique<StagedProcess>(Stage(program), arguments, m_environment);
    }
    // Whether a process of this desktop (its rendezvous in its environment) runs, only those
    // named `program` when it is given; `signal`, when not 0, is sent to each found.
    bool Runs(const std::string& program = {}, int signal = 0) const
    {
        bool found = false;
        ForEachProcess([&](const std::string& pid, const std::string& name, const std::string& state) {
            // A zombie has ended.
            if ((!program.empty() && name != program) || state == "Z") return;
            found = true;
            if (signal != 0) kill(std::atoi(pid.c_str()), signal);
        });
        return found;
    }

    // What a failed test shows of this desktop: its processes with their states (with `stacks`,
    // each one's threads' stacks too) and the last records of its log ring.
    std::string Report(bool stacks = false) const
    {
        std::string report = "processes of the desktop:\n";
        ForEachProcess([&](const std::string& pid, const std::string& name, const std::string& state) {
            report += "  " + pid + " (" + name + ") " + state + "\n";
            if (stacks)
                report += RunCommand("command -v gdb >/dev/null && gdb -q -batch -p " + pid +
                                     " -ex 'thread apply all bt 12' 2>/dev/null | grep -E '^(Thread|#)'");
        });
        std::string command;
        for (const auto& [name, value] : m_environment) command += name + "='" + value + "' ";
        // The resource lookups' misses of localized entries are many and say nothing.
        return report + "log ring:\n" +
               RunCommand(command + "'" + Stage("kavra-logring") +
                          "' -n 400 2>&1 | grep -v 'GetResourceDocument: Error' | tail -n 60");
    }

private:
    // Calls visit(pid, name, state) for each process of this desktop (its rendezvous in its
    // environment; a zombie's environment is empty, so an ended process is seen at most as that).
    template <class Visit>
    void ForEachProcess(Visit visit) const
    {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename().string();
            if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream variables(entry.path() / "environ", std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(variables), {}};
            if (text.find("KAVRA_BUS_RENDEZVOUS=" + m_rendezvous + '\0') == std::string::npos) continue;
            std::ifstream comm(entry.path() / "comm");
            std::string name;
            std::getline(comm, name);
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            const std::string state =
                close != std::string::npos && close + 2 < line.size() ? line.substr(close + 2, 1) : std::string();
            visit(pid, name, state);
        }
    }

    std::string m_home, m_rendezvous;
    std::map<std::string, std::string> m_environment;
};
