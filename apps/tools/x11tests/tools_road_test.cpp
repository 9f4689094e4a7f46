// The palette with the real programs on an X display, from the staged install with fresh user
// folders: a notebook starts the system program and the tools program; a click on the palette's
// pen and on its red preset, then a drag in the notebook's page, leave a red ink stroke (on the
// screen and in the saved file); a second start of the tools program with "<TOGGLE>" closes the
// palette, which stores its place and ends the program. Started alone, the palette's applications
// menu opens, and its More Tools submenu starts the instant vote.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"

namespace {

namespace fs = std::filesystem;

// The first point (scanning rows) whose `size` x `size` square is all `colour`; (-1, -1) when none.
std::pair<int, int> BlockOf(const XWindowShot& shot, uint32_t colour, int size)
{
    for (int y = 0; y + size <= shot.Height(); ++y)
        for (int x = 0; x + size <= shot.Width(); ++x) {
            bool all = true;
            for (int dy = 0; dy < size && all; ++dy)
                for (int dx = 0; dx < size && all; ++dx) all = shot.Pixel(x + dx, y + dy) == colour;
            if (all) return {x, y};
        }
    return {-1, -1};
}

std::pair<int, int> OriginOfWindow(const std::string& id)
{
    const std::string info = RunCommand("xwininfo -id " + id);
    return {XInfoNumber(info, "Absolute upper-left X:"), XInfoNumber(info, "Absolute upper-left Y:")};
}

void ClickAt(int x, int y) { RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"); }

// The applications item in a shot of the palette: the top left of its picture's nine dark
// 4-pixel dots, 6 pixels apart; (-1, -1) when the palette does not show it.
std::pair<int, int> ApplicationsItem(const std::string& palette, const std::string& home)
{
    const XWindowShot shot = TakeXWindowShot(palette, home);
    if (!shot.Valid()) return {-1, -1};
    const auto dotsAt = [&](int x, int y) {
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx)
                        if (shot.Pixel(x + column * 6 + dx, y + row * 6 + dy) != 0x282828) return false;
        return true;
    };
    for (int y = 0; y + 16 <= shot.Height(); ++y)
        for (int x = 0; x + 16 <= shot.Width(); ++x)
            if (dotsAt(x, y)) return {x, y};
    return {-1, -1};
}

// The shown popup menus (class "#32768") as xwininfo lists them: the last opened first.
std::vector<XWindowPlace> Menus()
{
    std::vector<XWindowPlace> menus;
    const std::string text = RunCommand("xwininfo -root -children | grep '\"#32768\"'");
    size_t at = 0;
    while ((at = text.find(")  ", at)) != std::string::npos) {
        XWindowPlace place;
        if (std::sscanf(text.c_str() + at + 3, "%dx%d+%d+%d", &place.width, &place.height, &place.x, &place.y) == 4)
            menus.push_back(place);
        at += 3;
    }
    return menus;
}

// The bytes of the user's registry value `name` (any key) as hex, from the settings database
// (names are stored as UTF-16 big-endian).
std::string RegistryValueHex(const std::string& config, const std::string& name)
{
    std::string utf16;
    for (char c : name) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "00%02X", static_cast<unsigned char>(c)); // UTF-16BE
        utf16 += hex;
    }
    std::string out = RunCommand("sqlite3 '" + config + "/kavra/registry.db' \"SELECT hex(data) FROM vals WHERE hex(name) = '" +
                                 utf16 + "';\" 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

class PaletteRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo && command -v unzip && "
                                   "command -v sqlite3"),
                  0)
            << "xdotool, xwd, xwininfo, unzip or sqlite3 is missing (scripts/deps installs them)";
        desktop = std::make_unique<StagedDesktop>("palette-road", 54000);
        ASSERT_TRUE(desktop->Ok());
        home = desktop->Home();
        environment = desktop->Environment();
    }
    void TearDown() override { desktop.reset(); }
    std::string Stage(const char* program) const { return StagedDesktop::Stage(program); }

    std::unique_ptr<StagedDesktop> desktop;
    std::string home;
    std::map<std::string, std::string> environment;
};

} // namespace

TEST_F(PaletteRoad, PenAndRedPresetDrawRedInkThenToggleCloses)
{
    StagedProcess notebook(Stage("notebook"), {}, environment);
    ASSERT_TRUE(notebook.Started());
    std::string frame, palette;
    ASSERT_TRUE(WaitUntil([&] { return !(frame = XWindowIdOf("Untitled - Notebook")).empty(); }, 60));
    // The first notebook starts the tools program, which shows the palette.
    ASSERT_TRUE(WaitUntil([&] { return !(palette = XWindowIdOf("Tools")).empty(); }, 30)) << "no palette";
    XWindowShot shot;
    ASSERT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(palette, home);
        return shot.Valid() && BlockOf(shot, 0x2060C0, 2).first >= 0;
    })) << "the palette shows no pen";
    const auto [px, py] = OriginOfWindow(palette);

    // The pen: its picture's blue.
    const auto pen = BlockOf(shot, 0x2060C0, 2);
    ClickAt(px + pen.first + 1, py + pen.second + 1);
    // The presets show their colours once the pen (which has a line colour) is current.
    std::pair<int, int> red{-1, -1};
    ASSERT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(palette, home);
        return (red = BlockOf(shot, 0xFF0000, 8)).first >= 0;
    })) << "no red preset";
    ClickAt(px + red.first + 4, py + red.second + 4);

    // A drag in the page: the notebook draws with the palette's pen and colour, which reach it
    // over the bus.
    const auto [fx, fy] = OriginOfWindow(frame);
    XWindowShot page;
    int before = -1;
    ASSERT_TRUE(WaitUntil([&] { return (page = TakeXWindowShot(frame, home)).Valid(); }));
    before = page.Count(0xFF0000);
    const int x1 = page.Width() / 2 - 150, y1 = page.Height() / 2 - 40, x2 = page.Width() / 2 + 150,
              y2 = page.Height() / 2 + 40;
    bool inked = false;
    for (int attempt = 0; attempt < 10 && !inked; ++attempt) {
        std::string command = "xdotool mousemove " + std::to_string(fx + x1) + " " + std::to_string(fy + y1) +
                              " mousedown 1";
        for (int i = 1; i <= 40; ++i)
            command += " mousemove " + std::to_string(fx + x1 + (x2 - x1) * i / 40) + " " +
                       std::to_string(fy + y1 + (y2 - y1) * i / 40);
        RunCommand(command + " mouseup 1");
        inked = WaitUntil([&] { return (page = TakeXWindowShot(frame, home)).Count(0xFF0000) > before + 50; }, 2);
    }
    ASSERT_TRUE(inked) << "no red ink along the drag";

    // Saved, the stroke is red ink.
    const std::string path = home + "/documents/palette.ink";
    RunCommand("timeout 20 xdotool windowfocus --sync " + frame + " key ctrl+s");
    std::string dialog;
    ASSERT_TRUE(WaitUntil([&] { return !(dialog = XWindowIdOf("Save As")).empty(); })) << "no save dialog";
    RunCommand("timeout 20 xdotool windowfocus --sync " + dialog + " type --delay 20 '" + path + "'");
    RunCommand("xdotool key Return");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(path); })) << "not saved";
    std::string objects;
    ASSERT_TRUE(WaitUntil([&] {
        objects = RunCommand("unzip -p '" + path + "' objects.xml 2>/dev/null");
        return objects.find("<INK") != std::string::npos;
    }));
    const size_t ink = objects.find("<INK");
    const size_t colour = objects.find("LINECOLOR=\"", ink);
    ASSERT_NE(colour, std::string::npos);
    EXPECT_EQ(objects.substr(colour + 11, 10), "0xFFFF0000");

    // A second start with <TOGGLE> hands the command over: the palette closes, stores its place
    // and the program ends.
    StagedProcess toggle(Stage("kavra-tools"), {"<TOGGLE>"}, environment);
    ASSERT_TRUE(toggle.Ended(30));
    EXPECT_EQ(toggle.ExitCode(), 0);
    EXPECT_TRUE(WaitUntil([&] { return !desktop->Runs("kavra-tools"); }, 30))
        << "the tools program still runs";
    EXPECT_TRUE(XWindowIdOf("Tools").empty());
    const std::string location = RegistryValueHex(home + "/config", "Window Location");
    ASSERT_EQ(location.size(), 16u) << location;
    float stored[2];
    for (int i = 0; i < 8; ++i) reinterpret_cast<unsigned char*>(stored)[i] =
        static_cast<unsigned char>(std::stoi(location.substr(i * 2, 2), nullptr, 16));
    EXPECT_NEAR(stored[0], static_cast<float>(px), 2.0f);
}

// The tools program started alone: a click on the applications item opens its menu (the staged
// recorder and text tools ask for it), and a termination request while the menu is open closes
// the menu and ends the program with 0.
TEST_F(PaletteRoad, ATerminationWhileTheApplicationsMenuIsOpenEndsTheProgram)
{
    StagedProcess tools(Stage("kavra-tools"), {}, environment);
    ASSERT_TRUE(tools.Started());
    std::string palette;
    ASSERT_TRUE(WaitUntil([&] { return !(palette = XWindowIdOf("Tools")).empty(); }, 60)) << "no palette";
    std::pair<int, int> grid{-1, -1};
    ASSERT_TRUE(WaitUntil([&] { return (grid = ApplicationsItem(palette, home)).first >= 0; }))
        << "the palette shows no applications item";
    const auto [px, py] = OriginOfWindow(palette);
    const auto menuOpen = [] { return !Menus().empty(); };
    for (int attempt = 0; attempt < 5 && !menuOpen(); ++attempt) {
        ClickAt(px + grid.first + 6, py + grid.second + 6);
        WaitUntil(menuOpen, 2);
    }
    ASSERT_TRUE(menuOpen()) << "no menu after a click on the applications item";
    ASSERT_EQ(kill(tools.Pid(), SIGTERM), 0);
    ASSERT_TRUE(tools.Ended(15)) << "the tools program does not end while its menu is open";
    EXPECT_EQ(tools.ExitCode(), 0);
}


// The instant vote started from the palette: the pointer rests on "More Tools", the last item of
// the applications menu, which opens its submenu; a click on its first entry, the instant vote,
// starts that program, whose window shows.
TEST_F(PaletteRoad, MoreToolsOpensItsSubmenuAndItsEntryStartsTheInstantVote)
{
    StagedProcess tools(Stage("kavra-tools"), {}, environment);
    ASSERT_TRUE(tools.Started());
    std::string palette;
    ASSERT_TRUE(WaitUntil([&] { return !(palette = XWindowIdOf("Tools")).empty(); }, 60)) << "no palette";
    std::pair<int, int> grid{-1, -1};
    ASSERT_TRUE(WaitUntil([&] { return (grid = ApplicationsItem(palette, home)).first >= 0; }))
        << "the palette shows no applications item";
    const auto [px, py] = OriginOfWindow(palette);
    std::vector<XWindowPlace> menus;
    const auto menusShown = [&](size_t count) { return (menus = Menus()).size() == count; };
    for (int attempt = 0; attempt < 5 && !menusShown(1); ++attempt) {
        ClickAt(px + grid.first + 6, py + grid.second + 6);
        WaitUntil([&] { return menusShown(1); }, 2);
    }
    ASSERT_TRUE(menusShown(1)) << "no menu after a click on the applications item";
    const XWindowPlace top = menus[0];
    // The pointer comes to rest on the last item (moved a pixel at a time so that it moves
    // within the item whatever the first motion met).
    const int x = top.x + top.width / 2, y = top.y + top.height - 9;
    for (int step = 0; step < 5 && !menusShown(2); ++step) {
        RunCommand("xdotool mousemove " + std::to_string(x + step) + " " + std::to_string(y));
        WaitUntil([&] { return menusShown(2); }, 2);
    }
    ASSERT_TRUE(menusShown(2)) << "resting on More Tools opens no submenu";
    const XWindowPlace sub = menus[0];
    RunCommand("xdotool mousemove " + std::to_string(sub.x + sub.width / 2) + " " + std::to_string(sub.y + 12) +
               " sleep 0.2 click 1");
    ASSERT_TRUE(WaitUntil([] { return !XWindowIdOf("Instant Vote").empty(); }, 60))
        << "no instant-vote window after a click on the submenu's entry";
    EXPECT_TRUE(desktop->Runs("snappoll"));
    EXPECT_TRUE(Menus().empty()) << "the menus stay open after the choice";
}
