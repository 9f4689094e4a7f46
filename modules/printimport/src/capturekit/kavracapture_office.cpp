// kavracapture-office: runs the office application for the print-capture kit and sees that nothing
// of it outlives the kit's process or its run.
//
//   kavracapture-office <watch fd> <folder> <program> [argument...]
//
// The program runs in a process group of its own with TMPDIR set to <folder>/tmp, so that its
// temporary files stay in the run's folder. <watch fd> is the read end of a pipe whose write end
// only the kit's process holds: it reads end of file when that process ends, however it ends, or
// when the kit cuts the run short. Then, or on SIGTERM, SIGINT or SIGHUP, every process of the
// group is killed and <folder> is removed. When the program ends by itself the processes it left
// in its group are killed too, and the exit status is 0 when it exited with 0, 1 otherwise; the
// folder is then the kit's to remove. 2 when the run was cut short, 127 when the program could
// not be started.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

volatile sig_atomic_t g_ended = 0;

void OnEndSignal(int) { g_ended = 1; }

void KillGroup(pid_t office)
{
    kill(-office, SIGKILL);
    kill(office, SIGKILL);
    int status = 0;
    while (waitpid(office, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) return 127;
    char* end = nullptr;
    const long watch = strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != 0 || watch < 0 || fcntl(static_cast<int>(watch), F_GETFD) < 0) return 127;
    const std::string folder = argv[2];
    if (folder.empty() || folder[0] != '/') return 127;

    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    for (int which : {SIGTERM, SIGINT, SIGHUP}) sigaction(which, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const std::string tmp = folder + "/tmp";
    mkdir(tmp.c_str(), 0700);
    setenv("TMPDIR", tmp.c_str(), 1);

    const pid_t office = fork();
    if (office < 0) return 127;
    if (office == 0) {
        setpgid(0, 0);
        close(static_cast<int>(watch));
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int which : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaction(which, &defaults, nullptr);
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    setpgid(office, office);  // either side may set it first

    for (;;) {
        // The program's end, seen without reaping it: while it is not reaped its id names no
        // other process or group.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(office), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == office) {
            kill(-office, SIGKILL);
            int status = 0;
            while (waitpid(office, &status, 0) < 0 && errno == EINTR) {
            }
            if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return 127;
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
        }
        bool cut = g_ended != 0;
        if (!cut) {
            pollfd watched{static_cast<int>(watch), POLLIN, 0};
            const int ready = poll(&watched, 1, 50);
            if (ready > 0) {
                char byte = 0;
                const ssize_t n = read(static_cast<int>(watch), &byte, 1);
                cut = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN) || (watched.revents & (POLLHUP | POLLERR));
            }
            cut = cut || g_ended != 0;
        }
        if (cut) {
            KillGroup(office);
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            return 2;
        }
    }
}
