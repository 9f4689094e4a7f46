// The page view on an X server: a host program shows a notebook page in the view; xdotool draws
// a stroke with the pen and passes the eraser over it, and xwd shows what the window painted.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "kpl/display.h"

extern char** environ;

namespace {

// One pixel of an xwd dump (ZPixmap, 24 or 32 bits per pixel) as 0xRRGGBB.
struct ViewXwd {
    std::vector<unsigned char> data;
    uint32_t Word(size_t i) const
    {
        const unsigned char* p = data.data() + i * 4;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    bool Valid() const { return data.size() >= 100 && Word(0) <= data.size(); }
    uint32_t Pixel(int x, int y) const
    {
        const uint32_t headerSize = Word(0), byteOrder = Word(6), bitsPerPixel = Word(11), bytesPerLine = Word(12);
        const size_t offset = headerSize + Word(19) * 12 + size_t(y) * bytesPerLine + size_t(x) * (bitsPerPixel / 8);
        if (offset + 4 > data.size()) return 0xFFFFFFFF;
        const unsigned char* p = data.data() + offset;
        const uint32_t v = byteOrder == 0 ? (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16))
                                          : ((uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
        return v & 0xFFFFFF;
    }
    // The darkest pixel within `r` of (x, y) by its green channel.
    uint32_t DarkestNear(int x, int y, int r) const
    {
        uint32_t darkest = 0xFFFFFF;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const uint32_t p = Pixel(x + dx, y + dy);
                if (((p >> 8) & 0xFF) < ((darkest >> 8) & 0xFF)) darkest = p;
            }
        return darkest;
    }
};

// The host program with its standard input and output as pipes.
class ViewHost {
public:
    explicit ViewHost(const std::string& title)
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

ViewXwd Screenshot(const std::string& title)
{
    const std::string dump = ::testing::TempDir() + title + ".xwd";
    RunCommand("xwd -silent -name '" + title + "' -out '" + dump + "' 2>/dev/null");
    std::ifstream in(dump, std::ios::binary);
    ViewXwd xwd{std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})};
    std::remove(dump.c_str());
    return xwd;
}

// A press, 50 moves along the line from (x1, y1) to (x2, y2) and a release, in screen pixels.
void DragWithXdotool(int x1, int y1, int x2, int y2)
{
    std::string command = "xdotool mousemove " + std::to_string(x1) + " " + std::to_string(y1) + " mousedown 1";
    for (int i = 1; i <= 50; ++i)
        command += " mousemove " + std::to_string(x1 + (x2 - x1) * i / 50) + " " + std::to_string(y1 + (y2 - y1) * i / 50);
    command += " mouseup 1";
    RunCommand(command);
}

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

bool PathIsDark(const ViewXwd& shot)
{
    if (!shot.Valid()) return false;
    for (int i = 2; i < 50; i += 6)
        if (((shot.DarkestNear(150 + 250 * i / 50, 200 + 100 * i / 50, 1) >> 8) & 0xFF) >= 0x60) return false;
    return true;
}

bool PathIsClear(const ViewXwd& shot)
{
    if (!shot.Valid()) return false;
    for (int i = 2; i < 50; i += 6)
        if (shot.DarkestNear(150 + 250 * i / 50, 200 + 100 * i / 50, 2) != 0xFFFFFFu) return false;
    return true;
}

} // namespace

// The host window (640 x 560 at the screen's origin, no window manager) shows a 1024 x 768 page
// at zoom 0.625 less its 10-pixel margins: the page spans about (13, 50)-(626, 510).
TEST(PageViewX11, APenStrokeShowsAndTheEraserTakesItAway)
{
    kpl::SelectDisplayBackend(kpl::DisplayBackend::X11);
    if (kpl::CurrentDisplayBackend() != kpl::DisplayBackend::X11) GTEST_SKIP() << "no X display";
    const std::string title = "viewhost-" + std::to_string(getpid());
    ViewHost host(title);
    ASSERT_TRUE(host.Running());
    ASSERT_EQ(host.Line(), "ready");
    ASSERT_EQ(host.Ask("tool PEN"), "ok");

    DragWithXdotool(150, 200, 400, 300);
    std::string strokes;
    EXPECT_TRUE(WaitUntil([&] { return (strokes = host.Ask("strokes")) == "strokes 1 4.000000"; })) << strokes;
    ViewXwd shot;
    EXPECT_TRUE(WaitUntil([&] { return PathIsDark(shot = Screenshot(title)); })) << "black along the path";
    ASSERT_TRUE(shot.Valid());
    EXPECT_EQ(shot.Pixel(500, 450), 0xFFFFFFu) << "white page";
    EXPECT_EQ(shot.Pixel(300, 30), 0xF6F8FCu) << "desk";

    ASSERT_EQ(host.Ask("tool ERASER"), "ok");
    DragWithXdotool(145, 198, 405, 302);
    EXPECT_TRUE(WaitUntil([&] { return (strokes = host.Ask("strokes")) == "strokes 0"; })) << strokes;
    EXPECT_TRUE(WaitUntil([&] { return PathIsClear(shot = Screenshot(title)); })) << "no stroke pixels left";
}

// The text tool opens the in-place editor over the new text object; the text tool bar, an X
// window of its own titled "Text", stands with its bottom 4 pixels above the editor's client area.
TEST(PageViewX11, TheTextToolBarStandsAboveTheTextEditor)
{
    kpl::SelectDisplayBackend(kpl::DisplayBackend::X11);
    if (kpl::CurrentDisplayBackend() != kpl::DisplayBackend::X11) GTEST_SKIP() << "no X display";
    const std::string title = "viewhost-text-" + std::to_string(getpid());
    ViewHost host(title);
    ASSERT_TRUE(host.Running());
    ASSERT_EQ(host.Line(), "ready");
    ASSERT_EQ(host.Ask("tool TEXT"), "ok");

    DragWithXdotool(150, 250, 400, 300);
    std::string frame;
    ASSERT_TRUE(WaitUntil([&] { return (frame = host.Ask("textframe")) != "frame none"; })) << frame;
    int frameX = 0, frameY = 0;
    ASSERT_EQ(std::sscanf(frame.c_str(), "frame %d %d", &frameX, &frameY), 2) << frame;

    // The bar's X geometry, as the X server has it.
    int barX = -1, barY = -1, barH = -1;
    ASSERT_TRUE(WaitUntil([&] {
        const std::string info = RunCommand("xwininfo -name Text 2>/dev/null");
        auto field = [&](const char* name) {
            const size_t at = info.find(name);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(name));
        };
        barX = field("Absolute upper-left X:");
        barY = field("Absolute upper-left Y:");
        barH = field("Height:");
        return barH > 0 && info.find("IsViewable") != std::string::npos;
    }));
    EXPECT_EQ(barX, frameX);
    EXPECT_EQ(barY + barH + 4, frameY);
}
