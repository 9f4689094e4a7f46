// PipedProcess: posix_spawn with file actions that put the pipe's write end on descriptors 1 and
// 2 and /dev/null on 0; the parent polls the read end.
#include "kpl/piped_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace kpl {

std::unique_ptr<PipedProcess> PipedProcess::Start(const std::string& program, const std::vector<std::string>& arguments)
{
    if (program.empty()) return nullptr;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    pid_t pid = 0;
    const bool search = program.find('/') == std::string::npos;
    const int failed = search ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                              : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (failed != 0) {
        close(ends[0]);
        return nullptr;
    }
    return std::unique_ptr<PipedProcess>(new PipedProcess(pid, ends[0]));
}

PipedProcess::~PipedProcess()
{
    if (!m_reaped) {
        Terminate();
        Wait();
    }
    close(m_pipe);
}

PipedProcess::ReadResult PipedProcess::Read(std::string& text, size_t limit, int waitMs)
{
    pollfd ready{m_pipe, POLLIN, 0};
    int polled;
    do {
        polled = poll(&ready, 1, waitMs);
    } while (polled < 0 && errno == EINTR);
    if (polled < 0) return ReadResult::Closed;
    if (polled == 0) return ReadResult::Nothing;
    std::string buffer(limit, '\0');
    ssize_t got;
    do {
        got = read(m_pipe, buffer.data(), limit);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return ReadResult::Closed;
    text.append(buffer.data(), static_cast<size_t>(got));
    return ReadResult::Data;
}

void PipedProcess::Terminate()
{
    if (!m_reaped) kill(m_pid, SIGKILL);
}

int PipedProcess::Wait()
{
    if (m_reaped) return m_exitCode;
    int status = 0;
    pid_t done;
    do {
        done = waitpid(m_pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    m_reaped = true;
    if (done != m_pid) m_exitCode = -1;
    else if (WIFEXITED(status)) m_exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) m_exitCode = 128 + WTERMSIG(status);
    return m_exitCode;
}

} // namespace kpl
