// The instant-vote program on an X display without a window manager: the close box (the
// WM_DELETE_WINDOW message a window manager sends for it) ends the program, which stores where its
// window was; the next start opens the window there.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XDeleteWindow.h"
#include "XWindowInfo.h"

namespace {

// The user's registry value `name` from the settings database, as hex (names are stored as
// UTF-16 big-endian).
std::string RegistryValueHex(const std::string& config, const std::string& name)
{
    std::string utf16;
    for (char c : name) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "00%02X", static_cast<unsigned char>(c));
        utf16 += hex;
    }
    std::string out = RunCommand("sqlite3 '" + config + "/kavra/registry.db' \"SELECT hex(data) FROM vals WHERE hex(name) = '" +
                                 utf16 + "';\" 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Two little-endian floats from 16 hex digits.
bool DecodePosition(const std::string& hex, float* left, float* top)
{
    if (hex.size() != 16) return false;
    unsigned char bytes[8];
    for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    std::memcpy(left, bytes, 4);
    std::memcpy(top, bytes + 4, 4);
    return true;
}

} // namespace

TEST(SnapPollRoad, ClosingTheWindowEndsTheProgramAndTheNextStartOpensItWhereItWas)
{
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwininfo && command -v sqlite3"), 0)
        << "xdotool, xwininfo or sqlite3 is missing (scripts/deps installs them)";
    StagedDesktop desktop("snappoll-close", 59300);
    ASSERT_TRUE(desktop.Ok());
    auto snappoll = desktop.Start("snappoll");
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = XWindowIdOf("Instant Vote")).empty() && XWindowViewable(id); }, 60))
        << "no instant-vote window\n" << desktop.Report();
    // Away from the centre, where the program would place it without a stored place.
    RunCommand("xdotool windowmove " + id + " 40 50");
    ASSERT_TRUE(WaitUntil([&] { const XWindowPlace p = XWindowPlaceOf(id); return p.x == 40 && p.y == 50; }, 10));

    ASSERT_TRUE(SendDeleteWindowMessage(id));
    ASSERT_TRUE(snappoll->Ended(30)) << "the program runs on after its window closed\n" << desktop.Report();
    EXPECT_EQ(snappoll->ExitCode(), 0);
    float left = 0, top = 0;
    ASSERT_TRUE(DecodePosition(RegistryValueHex(desktop.Home() + "/config", "Window Position"), &left, &top));
    EXPECT_EQ(left, 40);
    EXPECT_EQ(top, 50);

    auto again = desktop.Start("snappoll");
    ASSERT_TRUE(WaitUntil([&] { return !(id = XWindowIdOf("Instant Vote")).empty() && XWindowViewable(id); }, 60));
    const XWindowPlace place = XWindowPlaceOf(id);
    EXPECT_EQ(place.x, 40);
    EXPECT_EQ(place.y, 50);
    auto close = desktop.Start("snappoll", {"<CLOSE>"});
    ASSERT_TRUE(close->Ended(30));
    EXPECT_TRUE(again->Ended(30));
}
