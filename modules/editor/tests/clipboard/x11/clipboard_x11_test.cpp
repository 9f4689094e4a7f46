// The editor's objects through the X clipboard: one program copies three rectangles, another reads
// them back equal, and any X client gets the bitmap of their union as image/png.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ShellCommand.h"

extern char** environ;

namespace {

// A clipboard peer with its standard input and output as pipes.
class ClipboardPeer {
public:
    explicit ClipboardPeer(const std::string& title)
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::vector<std::string> args = {KAVRA_CLIPBOARDPEER, "--install", KAVRA_STAGE_DIR, "--title", title};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, KAVRA_CLIPBOARDPEER, &actions, nullptr, argv.data(), environ) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        m_in = fdopen(toChild[1], "w");
        m_out = fdopen(fromChild[0], "r");
    }
    ~ClipboardPeer()
    {
        if (m_in != nullptr) {
            fprintf(m_in, "quit\n");
            fclose(m_in);
        }
        if (m_pid != 0) {
            int status = 0;
            for (int i = 0; i < 100 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) usleep(100 * 1000);
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
        if (m_out != nullptr) fclose(m_out);
    }
    // The next line the peer prints (blocking); empty at its end.
    std::string Ask(const std::string& command)
    {
        if (!command.empty()) {
            fprintf(m_in, "%s\n", command.c_str());
            fflush(m_in);
        }
        char buffer[1024];
        if (m_out == nullptr || fgets(buffer, sizeof buffer, m_out) == nullptr) return {};
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return line;
    }
    bool Running() const { return m_pid != 0 && m_in != nullptr && m_out != nullptr; }

private:
    pid_t m_pid = 0;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
};

uint32_t BigEndian(const std::string& bytes, size_t at)
{
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
}

TEST(ClipboardX11, ObjectsCopiedInOneProgramAreReadInAnotherAndTheirPictureByAnyClient)
{
    ClipboardPeer copier("clipboard copier"), reader("clipboard reader");
    ASSERT_TRUE(copier.Running() && reader.Running());
    ASSERT_EQ(copier.Ask(""), "ready");
    ASSERT_EQ(reader.Ask(""), "ready");

    const std::string copied = copier.Ask("copy");
    ASSERT_EQ(copied.rfind("copied ", 0), 0u) << copied;
    const std::string read = reader.Ask("read");
    EXPECT_EQ(read.substr(5), copied.substr(7));
    EXPECT_NE(read, "read -");

    // The union of (10, 10)-(60, 40), (20, 50)-(90, 80) and (500, 20)-(540, 60), each grown by
    // half its line width.
    const std::string png = RunCommand("timeout 20 xclip -selection clipboard -t image/png -o");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_NEAR(static_cast<int>(BigEndian(png, 16)), 531, 1);
    EXPECT_NEAR(static_cast<int>(BigEndian(png, 20)), 71, 1);
}

} // namespace
