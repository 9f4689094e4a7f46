// Benchmarks that time something in a process of its own (a first open, a first call): the
// program starts itself again with arguments of its own, and the child writes one plain record
// of what it measured to a pipe.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <type_traits>
#include <vector>

// Starts this program's file with `args` (argv[0] first) and the number of the pipe's writing end
// appended; true when the child wrote a whole `Outcome` and exited with 0.
template <class Outcome>
bool RunSelfForOutcome(std::vector<std::string> args, Outcome& outcome)
{
    static_assert(std::is_trivially_copyable_v<Outcome>);
    int fds[2];
    if (::pipe(fds) != 0) return false;
    args.push_back(std::to_string(fds[1]));
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        return false;
    }
    const bool got = ::read(fds[0], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The child's side: writes `outcome` to descriptor `fd` and ends the process at once.
template <class Outcome>
[[noreturn]] void SendOutcomeAndExit(const Outcome& outcome, int fd)
{
    static_assert(std::is_trivially_copyable_v<Outcome>);
    const bool sent = ::write(fd, &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
    ::_exit(sent ? 0 : 1);
}
