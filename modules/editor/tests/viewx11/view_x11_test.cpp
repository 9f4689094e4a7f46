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
#include "ViewHostProcess.h"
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
