// The viewhost program run by the x11 tests of the page view: a child process whose standard
// input takes one command per line and whose standard output answers each one.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

// The host program with its standard input and output as pipes.
class ViewHost {
public:
    explicit ViewHost(const std::string& title, std::vector<std::string> extra = {})
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::vector<std::string> args = {KAVRA_VIEWHOST, "--install", KAVRA_STAGE_DIR, "--title", title};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, KAVRA_VIEWHOST, &actions, nullptr, argv.data(), environ) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        m_in = fdopen(toChild[1], "w");
        m_out = fdopen(fromChild[0], "r");
    }
    ~ViewHost()
    {
        if (m_in != nullptr) {
            Send("quit");
            fclose(m_in);
        }
        if (m_pid != 0) {
            int status = 0;
            for (int i = 0; i < 50 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) usleep(100 * 1000);
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
        if (m_out != nullptr) fclose(m_out);
    }
    void Send(const std::string& line)
    {
        fprintf(m_in, "%s\n", line.c_str());
        fflush(m_in);
    }
    // The next line the host prints (blocking); empty at its end.
    std::string Line()
    {
        char buffer[512];
        if (m_out == nullptr || fgets(buffer, sizeof buffer, m_out) == nullptr) return {};
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return line;
    }
    std::string Ask(const std::string& command)
    {
        Send(command);
        return Line();
    }
    bool Running() const { return m_pid != 0 && m_in != nullptr && m_out != nullptr; }

private:
    pid_t m_pid = 0;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
};

// Asks `check` every 50 ms until it holds or 10 s have passed; whether it held.
template <class Check>
bool WaitUntil(Check check)
{
    for (int i = 0; i < 200; ++i) {
        if (check()) return true;
        usleep(50 * 1000);
    }
    return check();
}
