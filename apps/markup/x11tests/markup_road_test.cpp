// The desktop markup with the staged programs on an X display and fresh user folders: over a
// test pattern of two coloured windows the markup shows the frozen desktop unchanged, a command file
// chooses a red pen, a drag leaves ink that Undo takes away again (the picture stays), and
// "<CLOSE>" from a second start saves a time-stamped notebook in the user's markups folder with
// the picture as the page's background and the one stroke. Started with that file, the markup
// takes no picture and saves back to the file. Started by itself the markup shows the tools
// palette; Ctrl+T closes it and a second Ctrl+T opens it again. A saved markup is announced to a running gallery (a stand-in that notes its
// commands) and starts none, and a markup begun in the second of an earlier one is saved beside it.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <ctime>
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

constexpr uint32_t kInk = 0xFF0000;

// The picture of the whole screen.
XWindowShot RootShot(const std::string& dir)
{
    const std::string id = RunCommand("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
    return TakeXWindowShot(id.substr(0, id.find('\n')), dir);
}

// The number of pixels that differ between two pictures of one size (-1 when the sizes differ),
// but for those the tools palette (the markup starts it) and the notification area (where the
// system program docks its icon once it runs) cover.
int Differences(const XWindowShot& a, const XWindowShot& b)
{
    if (!a.Valid() || !b.Valid() || a.Width() != b.Width() || a.Height() != b.Height()) return -1;
    std::vector<XWindowPlace> covers;
    std::string ids = RunCommand("xdotool search --onlyvisible --class '^Trayer$' 2>/dev/null");
    for (const std::string& id : ShownWindowIds("^Tools$")) ids += id + "\n";
    for (size_t start = 0, end; (end = ids.find('\n', start)) != std::string::npos; start = end + 1)
        if (end > start) covers.push_back(XFramePlaceOf(ids.substr(start, end - start)));
    const auto covered = [&](int x, int y) {
        for (const XWindowPlace& c : covers)
            if (x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height) return true;
        return false;
    };
    int n = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) n += a.Pixel(x, y) != b.Pixel(x, y) && !covered(x, y);
    return n;
}

// The id of the mapped window titled `title` exactly; "" while there is none.
std::string ShownWindowOf(const std::string& title)
{
    std::string id = RunCommand("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// The pixels of the ink colour in the window `id`; 0 when it cannot be pictured (not yet mapped).
int InkIn(const std::string& id, const std::string& dir)
{
    const XWindowShot shot = TakeXWindowShot(id, dir);
    return shot.Valid() ? shot.Count(kInk) : 0;
}

void Drag(int x1, int y1, int x2, int y2)
{
    std::string command = "xdotool mousemove " + std::to_string(x1) + " " + std::to_string(y1) + " mousedown 1";
    for (int i = 1; i <= 40; ++i)
        command += " mousemove " + std::to_string(x1 + (x2 - x1) * i / 40) + " " + std::to_string(y1 + (y2 - y1) * i / 40);
    RunCommand(command + " mouseup 1");
}

size_t Count(const std::string& text, const std::string& word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

std::string Contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The markup name of the local time `t`: MM_DD_YYYY_HH_MM_SS.ink.
std::string MarkupName(time_t t)
{
    struct tm local {};
    localtime_r(&t, &local);
    char name[32];
    std::strftime(name, sizeof name, "%m_%d_%Y_%H_%M_%S.ink", &local);
    return name;
}

std::vector<fs::path> Markups(const std::string& folder)
{
    std::vector<fs::path> found;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
    return found;
}

class MarkupRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo && command -v unzip && "
                                   "command -v xlogo"),
                  0)
            << "xdotool, xwd, xwininfo, unzip or xlogo is missing (scripts/deps installs them)";
        // Two windows of plain colours on the desktop: what the markup must show unchanged.
        for (const char* block : {"300x200+120+90 -bg '#204080' -fg '#204080'", "500x300+640+560 -bg '#F0E0C0' -fg '#F0E0C0'"}) {
            const size_t shown = blocks.size() + 1;
            blocks.push_back(StartShownXClient(std::string("xlogo -bw 0 -geometry ") + block, {},
                                               [shown] { return ShownWindowIds("^xlogo$").size() == shown; }));
        }
        ASSERT_EQ(ShownWindowIds("^xlogo$").size(), 2u) << "no pattern";
        desktop = std::make_unique<StagedDesktop>("markup-road", 56000);
        ASSERT_TRUE(desktop->Ok());
        home = desktop->Home();
        environment = desktop->Environment();
        markups = home + "/data/kavra/markups";
    }
    void TearDown() override
    {
        desktop.reset();
        blocks.clear();
    }

    std::unique_ptr<StagedProcess> Start(const std::vector<std::string>& arguments)
    {
        return std::make_unique<StagedProcess>(StagedDesktop::Stage("markup"), arguments, environment);
    }
    // A second start that hands "<CLOSE>" to the running markup; the markup then ends.
    void Close(StagedProcess& markup)
    {
        StagedProcess close(StagedDesktop::Stage("markup"), {"<CLOSE>"}, environment);
        ASSERT_TRUE(close.Ended(30));
        ASSERT_TRUE(markup.Ended(30)) << "the markup does not end after <CLOSE>";
        EXPECT_EQ(markup.ExitCode(), 0);
    }
    // The pen with the ink colour, by a command file handed to the system program.
    void ChooseRedPen()
    {
        const std::string commands = home + "/pen.kos";
        std::ofstream(commands) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<COMMANDS><COMMAND NAME=\"KOM_CHANGE_TOOL\" TOOL=\"PEN\" LINE_COLOR=\"FFFF0000\" "
                                   "LINE_WIDTH=\"6\"/></COMMANDS>\n";
        StagedProcess pen(StagedDesktop::Stage("kavracore"), {commands}, environment);
        ASSERT_TRUE(pen.Ended(30));
    }
    // A new markup from its start until "<CLOSE>" ended it.
    void MarkUpAndClose()
    {
        auto markup = Start({});
        ASSERT_TRUE(markup->Started());
        ASSERT_TRUE(WaitUntil([&] { return !ShownWindowOf("Screen Markup").empty(); }, 60)) << "no markup window";
        Close(*markup);
    }
    // Drags until ink shows in the window `id` (the tool reaches the markup over the bus).
    bool Ink(const std::string& id, int x1, int y1, int x2, int y2)
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            Drag(x1, y1, x2, y2);
            if (WaitUntil([&] { return InkIn(id, home) > 100; }, 2)) return true;
        }
        return false;
    }

    std::vector<std::unique_ptr<StagedProcess>> blocks;
    std::unique_ptr<StagedDesktop> desktop;
    std::string home, markups;
    std::map<std::string, std::string> environment;
};

} // namespace

TEST_F(MarkupRoad, InkOverTheFrozenDesktopIsSavedAsATimeStampedNotebook)
{
    const XWindowShot pattern = RootShot(home);
    ASSERT_TRUE(pattern.Valid());
    ASSERT_GT(pattern.Count(0x204080), 0);
    ASSERT_GT(pattern.Count(0xF0E0C0), 0);
    auto markup = Start({});
    ASSERT_TRUE(markup->Started());
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = ShownWindowOf("Screen Markup")).empty(); }, 60)) << "no markup window";

    // The frozen desktop fills the screen pixel for pixel.
    XWindowShot shot;
    ASSERT_TRUE(WaitUntil([&] { return Differences(shot = TakeXWindowShot(id, home), pattern) == 0; }, 20))
        << "the markup differs from the desktop in " << Differences(shot, pattern) << " pixels";

    ChooseRedPen();
    ASSERT_TRUE(Ink(id, 300, 300, 700, 500)) << "no ink along the drag";

    // Undo takes the stroke away and leaves the picture.
    RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key ctrl+z");
    EXPECT_TRUE(WaitUntil([&] { return Differences(shot = TakeXWindowShot(id, home), pattern) == 0; }, 10))
        << "after Undo the markup differs from the desktop in " << Differences(shot, pattern) << " pixels";
    ASSERT_TRUE(Ink(id, 300, 300, 700, 500)) << "no ink along the second drag";

    Close(*markup);
    const std::vector<fs::path> saved = Markups(markups);
    ASSERT_EQ(saved.size(), 1u);
    const std::string name = saved[0].filename().string();
    // MM_DD_YYYY_HH_MM_SS.ink
    EXPECT_EQ(name.size(), 23u) << name;
    EXPECT_EQ(name.substr(19), ".ink");
    EXPECT_EQ(name[2], '_');
    EXPECT_EQ(name[5], '_');
    const std::string objects = RunCommand("unzip -p '" + saved[0].string() + "' objects.xml 2>/dev/null");
    EXPECT_EQ(Count(objects, "<PAGE"), 1u);
    EXPECT_EQ(Count(objects, "<INK"), 1u) << objects.substr(0, 2000);
    EXPECT_NE(objects.find("BACKGROUND"), std::string::npos) << objects.substr(0, 2000);

    // Opened from its file: no new picture, the ink shows, and the markup is saved back there.
    const auto written = fs::last_write_time(saved[0]);
    sleep(1);
    auto again = Start({saved[0].string()});
    ASSERT_TRUE(WaitUntil([&] { return !(id = ShownWindowOf("Screen Markup")).empty(); }, 60));
    ASSERT_TRUE(WaitUntil([&] { return InkIn(id, home) > 100; }, 20)) << "the stroke is not shown";
    Close(*again);
    EXPECT_EQ(Markups(markups).size(), 1u);
    EXPECT_GT(fs::last_write_time(saved[0]), written) << "not saved back to the file";
}

// Started by itself (the launch pad, the tray menu), the markup shows the tools palette: its pens
// write, its mouse button ends the markup. The edit tools key closes the palette and opens it again.
TEST_F(MarkupRoad, StartedByItselfTheMarkupShowsThePaletteAndTheEditToolsKeyTogglesIt)
{
    auto markup = Start({});
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = ShownWindowOf("Screen Markup")).empty(); }, 60)) << "no markup window";
    ASSERT_TRUE(WaitUntil([&] { return !ShownWindowOf("Tools").empty(); }, 30)) << "no palette";
    if (const char* keep = std::getenv("MARKUP_SHOT")) RunCommand("xwd -root -silent > '" + std::string(keep) + "'");
    RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key ctrl+t");
    EXPECT_TRUE(WaitUntil([&] { return !desktop->Runs("kavra-tools"); }, 30)) << "the palette stays";
    RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key ctrl+t");
    EXPECT_TRUE(WaitUntil([&] { return !ShownWindowOf("Tools").empty(); }, 30)) << "no palette again";
    Close(*markup);
}

TEST_F(MarkupRoad, ASavedMarkupIsAnnouncedToARunningGalleryAndStartsNone)
{
    // The gallery is installed: the markup could start it.
    ASSERT_TRUE(fs::exists(StagedDesktop::Stage("apps/gallery.kmf")));
    MarkUpAndClose();
    ASSERT_EQ(Markups(markups).size(), 1u);
    EXPECT_FALSE(WaitUntil([&] { return desktop->Runs("gallery"); }, 2)) << "the markup started the gallery";

    // A gallery that runs is told, once the markup is saved.
    const std::string commands = home + "/gallery-commands";
    StagedProcess gallery(MARKUP_GALLERY_STANDIN, {}, environment);
    ASSERT_TRUE(WaitUntil([&] { return Contents(commands) == "started\n"; }, 30)) << Contents(commands);
    MarkUpAndClose();
    EXPECT_EQ(Markups(markups).size(), 2u);
    // Each save of the markup tells it (the document's close and the window's end both save):
    // the command word itself, as the gallery's commands are matched.
    EXPECT_TRUE(WaitUntil([&] { return Contents(commands).size() > 8; }, 10)) << "the gallery was not told";
    const std::string told = Contents(commands);
    EXPECT_EQ(told.rfind("started\nIMPORT_MARKUPS\n", 0), 0u) << told;
    for (size_t at = 8; at < told.size(); at += 15) EXPECT_EQ(told.substr(at, 15), "IMPORT_MARKUPS\n") << told;
    EXPECT_FALSE(desktop->Runs("gallery"));
}

TEST_F(MarkupRoad, AMarkupBegunInTheSecondOfAnEarlierOneIsSavedBesideIt)
{
    MarkUpAndClose();
    std::vector<fs::path> saved = Markups(markups);
    ASSERT_EQ(saved.size(), 1u);
    const std::string earlier = Contents(saved[0]);
    ASSERT_FALSE(earlier.empty());
    // An earlier markup (a copy of the first) for every second the next markup may begin in.
    const time_t now = time(nullptr);
    for (time_t t = now - 2; t <= now + 120; ++t)
        if (!fs::exists(markups + "/" + MarkupName(t))) fs::copy_file(saved[0], markups + "/" + MarkupName(t));
    const size_t planted = Markups(markups).size();

    MarkUpAndClose();
    std::vector<fs::path> added;
    for (const fs::path& file : Markups(markups)) {
        const std::string name = file.filename().string();
        if (name.size() != 23u) added.push_back(file);
        else EXPECT_EQ(Contents(file), earlier) << name << " was replaced";
    }
    EXPECT_EQ(Markups(markups).size(), planted + 1);
    ASSERT_EQ(added.size(), 1u);
    // MM_DD_YYYY_HH_MM_SS_2.ink: the second of an earlier markup, numbered 2.
    const std::string name = added[0].filename().string();
    EXPECT_EQ(name.substr(19), "_2.ink") << name;
    EXPECT_TRUE(fs::exists(markups + "/" + name.substr(0, 19) + ".ink")) << name;
    const std::string objects = RunCommand("unzip -p '" + added[0].string() + "' objects.xml 2>/dev/null");
    EXPECT_EQ(Count(objects, "<PAGE"), 1u) << name;
    EXPECT_NE(objects.find("BACKGROUND"), std::string::npos) << name;
}

// The tools palette the markup started stays above it and usable (under a window manager
// too, which keeps a focused full-screen window above its other windows): its pen and red preset
// are tapped where they show, and a drag over the markup leaves red ink.
TEST_F(MarkupRoad, ThePaletteOverTheMarkupChoosesTheRedPen)
{
    auto markup = Start({});
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = ShownWindowOf("Screen Markup")).empty(); }, 60)) << "no markup window";
    std::string palette;
    ASSERT_TRUE(WaitUntil([&] { return !(palette = XWindowIdOf("Tools")).empty(); }, 30)) << "no palette";
    // A window's picture is what the screen shows of it: covered, it shows the cover.
    const auto blockOf = [](const XWindowShot& shot, uint32_t colour, int size) {
        for (int y = 0; y + size <= shot.Height(); ++y)
            for (int x = 0; x + size <= shot.Width(); ++x) {
                bool all = true;
                for (int dy = 0; dy < size && all; ++dy)
                    for (int dx = 0; dx < size && all; ++dx) all = shot.Pixel(x + dx, y + dy) == colour;
                if (all) return std::pair<int, int>{x, y};
            }
        return std::pair<int, int>{-1, -1};
    };
    XWindowShot shot;
    std::pair<int, int> pen{-1, -1}, red{-1, -1};
    ASSERT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(palette, home);
        return shot.Valid() && (pen = blockOf(shot, 0x2060C0, 2)).first >= 0;
    }, 10)) << "the palette shows no pen: the markup covers it";
    const XWindowPlace at = XWindowPlaceOf(palette);
    RunCommand("xdotool mousemove " + std::to_string(at.x + pen.first + 1) + " " + std::to_string(at.y + pen.second + 1) +
               " click 1");
    ASSERT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(palette, home);
        return (red = blockOf(shot, kInk, 8)).first >= 0;
    }, 10)) << "no red preset";
    RunCommand("xdotool mousemove " + std::to_string(at.x + red.first + 4) + " " + std::to_string(at.y + red.second + 4) +
               " click 1");
    // A drag away from the palette leaves red ink on the markup.
    const XWindowPlace screen = XWindowPlaceOf(id);
    const int x1 = at.x > screen.width / 2 ? 100 : screen.width - 500;
    EXPECT_TRUE(Ink(id, x1, 300, x1 + 300, 380)) << "no red ink along the drag";
    Close(*markup);
}
