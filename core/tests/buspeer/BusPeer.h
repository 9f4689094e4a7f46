// Runs the buspeer program as a child process with pipes on its standard input and output, for
// the multi-process tests of the message bus: commands go in as lines, answers and events come
// back as lines. Every wait has a generous limit, so a fault fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

class BusPeer {
public:
    static constexpr std::chrono::milliseconds kWait{10000};

#ifdef KAVRA_BUSPEER
    // Starts buspeer as "host" or "client" over the install folder.
    BusPeer(const std::string& role, const std::string& install) : BusPeer(KAVRA_BUSPEER, {role, install}) {}
#endif
    // Starts another peer program of the same line protocol with `arguments`.
    BusPeer(const std::string& program, const std::vector<std::string>& arguments)
    {
        signal(SIGPIPE, SIG_IGN); // a peer that has ended must not end the test
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "cannot start " << program;
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~BusPeer()
    {
        if (m_pid > 0) Stop();
        if (m_in >= 0) close(m_in);
        if (m_out >= 0) close(m_out);
    }
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    pid_t Pid() const { return m_pid; }

    void Send(const std::string& command)
    {
        const std::string line = command + "\n";
        if (m_in < 0 || write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            ADD_FAILURE() << "cannot send " << command;
    }
    // Sends "stop" and waits for the peer to end; a peer that crashes or hangs fails the test.
    void Stop()
    {
        Send("stop");
        if (!Exited(kWait)) {
            ADD_FAILURE() << "peer " << m_pid << " did not stop";
            Kill();
        }
    }

    // The first line not taken yet that starts with `prefix` (taken now), or nullopt after `limit`.
    std::optional<std::string> Expect(const std::string& prefix, std::chrono::milliseconds limit = kWait)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (auto it = m_lines.begin(); it != m_lines.end(); ++it)
                if (it->rfind(prefix, 0) == 0) {
                    std::string line = *it;
                    m_lines.erase(it);
                    return line;
                }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadMore(left)) return std::nullopt;
        }
    }
    // Sends a command and answers the text after the expected answer's prefix and a blank.
    std::string Ask(const std::string& command, const std::string& answer)
    {
        Send(command);
        std::optional<std::string> line = Expect(answer);
        EXPECT_TRUE(line) << "no '" << answer << "' after '" << command << "'";
        if (!line) return "";
        return line->size() > answer.size() ? line->substr(answer.size() + 1) : "";
    }
    // Every line not taken yet that arrives within `limit`, starting with `prefix`; all taken.
    std::vector<std::string> Collect(const std::string& prefix, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadMore(left)) break;
        }
        std::vector<std::string> found;
        for (auto it = m_lines.begin(); it != m_lines.end();)
            if (it->rfind(prefix, 0) == 0) {
                found.push_back(*it);
                it = m_lines.erase(it);
            } else {
                ++it;
            }
        return found;
    }

    void Kill()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    bool Exited(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << "peer " << m_pid << " ended with status " << status;
                m_pid = -1;
                return true;
            }
            usleep(10000);
        }
        return false;
    }
    // Reads what is there (waiting up to `limit` for something); false on time-out or end.
    bool ReadMore(std::chrono::milliseconds limit)
    {
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(m_out, buffer, sizeof buffer);
        if (n <= 0) return false;
        m_partial.append(buffer, static_cast<size_t>(n));
        for (size_t at; (at = m_partial.find('\n')) != std::string::npos;) {
            m_lines.push_back(m_partial.substr(0, at));
            m_partial.erase(0, at + 1);
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_partial;
    std::deque<std::string> m_lines;
};
