// Runs a shell command from a test: what it printed, or its exit status.
#pragma once

#include <cstdio>
#include <string>

// Everything the command wrote to its standard output (empty when it could not be started).
inline std::string RunCommand(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// The command's wait status (0 when it ended with 0), its output read and dropped; -1 when it
// could not be started.
inline int RunCommandStatus(const std::string& command)
{
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    char buffer[4096];
    while (fread(buffer, 1, sizeof(buffer), p) > 0) {
    }
    return pclose(p);
}
