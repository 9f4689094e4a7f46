// A child program whose standard output and standard error are read through one pipe: what the
// multimedia module runs its outside converter with.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "kpl/export.h"

namespace kpl {

class KPL_API PipedProcess {
public:
    // Starts `program` with argv[0] = program followed by `arguments`, each handed over unchanged
    // (posix_spawn: no shell). A program without a slash is looked up on PATH. Standard input is
    // /dev/null; standard output and error both go into the pipe. Null when the pipe or the
    // process cannot be made. Texts are UTF-8.
    static std::unique_ptr<PipedProcess> Start(const std::string& program, const std::vector<std::string>& arguments);
    // Ends a child still running (SIGKILL) and reaps it.
    ~PipedProcess();
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;

    enum class ReadResult { Data, Nothing, Closed };
    // Appends what is waiting in the pipe, at most `limit` bytes, to `text`, after waiting up to
    // `waitMs` for some: Data when bytes came, Nothing when none came in time, Closed when the
    // child closed its end (it ended) or the pipe failed.
    ReadResult Read(std::string& text, size_t limit, int waitMs);
    // SIGKILL; the exit code becomes 128 + 9.
    void Terminate();
    // Waits for the child's end and answers its exit code (128 + signal for a signal).
    int Wait();

private:
    PipedProcess(pid_t pid, int pipe) : m_pid(pid), m_pipe(pipe) {}
    pid_t m_pid;
    int m_pipe;
    bool m_reaped = false;
    int m_exitCode = -1;
};

} // namespace kpl
