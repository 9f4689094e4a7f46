// The demo program under an X server: its generic window shows the shapes it painted.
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
#include "kpl/display.h"

extern char** environ;

namespace {

// One pixel of an xwd dump (ZPixmap, 24 or 32 bits per pixel) as 0xRRGGBB.
struct Xwd {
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
};

} // namespace

TEST(FramekitDemo, TheGenericWindowShowsItsPaintedShapes)
{
    kpl::SelectDisplayBackend(kpl::DisplayBackend::X11);
    if (kpl::CurrentDisplayBackend() != kpl::DisplayBackend::X11) GTEST_SKIP() << "no X display";

    const std::string title = "framekit-demo-" + std::to_string(getpid());
    std::vector<std::string> args = {FRAMEKIT_DEMO, "--title", title, "--seconds", "6", "--install", KAVRA_STAGE_DIR};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, FRAMEKIT_DEMO, nullptr, nullptr, argv.data(), environ), 0);

    Xwd xwd;
    for (int attempt = 0; attempt < 20 && !xwd.Valid(); ++attempt) {
        usleep(250 * 1000);
        const std::string dump = ::testing::TempDir() + title + ".xwd";
        RunCommand("xwd -silent -name '" + title + "' -out '" + dump + "' 2>/dev/null");
        std::ifstream in(dump, std::ios::binary);
        xwd.data.assign(std::istreambuf_iterator<char>(in), {});
        std::remove(dump.c_str());
    }
    usleep(500 * 1000); // let the first paint land, then take the picture again
    {
        const std::string dump = ::testing::TempDir() + title + ".xwd";
        RunCommand("xwd -silent -name '" + title + "' -out '" + dump + "' 2>/dev/null");
        std::ifstream in(dump, std::ios::binary);
        xwd.data.assign(std::istreambuf_iterator<char>(in), {});
        std::remove(dump.c_str());
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);

    ASSERT_TRUE(xwd.Valid()) << "no window named " << title;
    // The frame has no decorations of its own, so client and window coordinates agree.
    EXPECT_EQ(xwd.Pixel(10, 10), 0xFFFFFFu);   // background
    EXPECT_EQ(xwd.Pixel(70, 60), 0xFF0000u);   // red rectangle
    EXPECT_EQ(xwd.Pixel(230, 80), 0x0000FFu);  // blue ellipse's centre
    EXPECT_EQ(xwd.Pixel(165, 35), 0xFFFFFFu);  // outside the ellipse, inside its bounds
    EXPECT_EQ(xwd.Pixel(140, 240), 0x00A000u); // green triangle
    EXPECT_EQ(xwd.Pixel(251, 200), 0x000000u); // the black outline
    EXPECT_EQ(xwd.Pixel(310, 215), 0xFFFFFFu); // inside the outline
}
