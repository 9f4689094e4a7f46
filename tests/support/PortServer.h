// A python3 fixture server for the tests: started with its standard output on a pipe, it prints
// the port it listens on first; stopped with SIGKILL and reaped.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

// Starts `python3 script args...`, sets `pid` and reads the port the server prints into `port`.
inline void StartPortServer(const std::string& script, std::vector<std::string> args, pid_t& pid, int& port)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string python = "python3", path = script;
    std::vector<char*> argv{python.data(), path.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    FILE* output = fdopen(out[0], "r");
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(fscanf(output, "%d", &port), 1);
    fclose(output);
}

// Kills and reaps the server `pid`, if one was started.
inline void StopPortServer(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}
