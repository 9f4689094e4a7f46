// An Xvfb server of the test program's own (1024 x 768 unless asked otherwise); stopped by its
// process id.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ShellCommand.h"
#include "StagedProgram.h"

class OwnXServer {
public:
    OwnXServer() = default;
    ~OwnXServer() { Stop(); }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    // Starts the server, its display number written to a file in `folder`. With
    // `endWithLastClient` the server ends with its last client, also when the test program dies;
    // it must then have a client at once (it ends without one too). `screen` is the screen's
    // width x height x depth.
    bool Start(const std::string& folder, bool endWithLastClient = true, const std::string& screen = "1024x768x24")
    {
        const std::string numberFile = folder + "/display";
        const std::string pid = RunCommand("Xvfb -displayfd 3 -screen 0 " + screen + " -nolisten tcp " +
                                           (endWithLastClient ? "-terminate " : "") + "3>'" + numberFile +
                                           "' >/dev/null 2>&1 & echo $!");
        m_pid = static_cast<pid_t>(std::atol(pid.c_str()));
        if (m_pid <= 0) return false;
        return WaitUntil([&] {
            std::ifstream in(numberFile);
            return static_cast<bool>(in >> m_display);
        });
    }
    void Stop()
    {
        if (m_pid > 0) kill(m_pid, SIGTERM);
        m_pid = 0;
    }
    std::string Name() const { return ":" + std::to_string(m_display); }

private:
    pid_t m_pid = 0;
    int m_display = -1;
};
