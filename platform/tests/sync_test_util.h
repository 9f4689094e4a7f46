// Helpers shared by the thread, event and named-object tests.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "kpl/handle.h"
#include "kpl/named.h"
#include "kpl/thread.h"

namespace kpl::test {

inline int64_t ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Polls until pred() holds or the generous limit passes.
inline bool Eventually(const std::function<bool()>& pred, int limitMs = 5000)
{
    auto start = std::chrono::steady_clock::now();
    while (!pred()) {
        if (ElapsedMs(start) > limitMs) return false;
        kpl::Sleep(1);
    }
    return true;
}

// Runs fn on a platform thread; the handle joins it.
inline UniqueHandle StartThread(std::function<void()>* fn)
{
    return UniqueHandle(CreateThread(
        [](void* p) -> uint32_t {
            (*static_cast<std::function<void()>*>(p))();
            return 0;
        },
        fn));
}

// Forks a child that runs body and exits with its result; returns the child's pid.
inline pid_t ForkChild(const std::function<int()>& body)
{
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

// The child's exit code, or -1 when it did not exit normally.
inline int JoinChild(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Names unique to this test run; every name handed out is unlinked at destruction.
class NameScope {
public:
    std::string Make(NamedKind kind, const std::string& stem)
    {
        static std::atomic<int> counter{0};
        std::string name = "kpltest." + std::to_string(getpid()) + "." + std::to_string(counter++) + "." + stem;
        m_names.push_back({kind, name});
        return name;
    }
    ~NameScope()
    {
        for (auto& [kind, name] : m_names) UnlinkNamedObject(kind, name);
    }

private:
    std::vector<std::pair<NamedKind, std::string>> m_names;
};

} // namespace kpl::test
