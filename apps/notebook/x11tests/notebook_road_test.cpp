// The teacher's road on an X display, with the staged install and fresh user folders: the notebook
// starts (its bus client starts the system program, the notebook the tools stand-in), a command
// file chooses the pen, a drag with xdotool leaves ink, a page is added from the menu, Save asks
// for a name in the file dialog (Ctrl+S), Exit ends the program with 0, and a second notebook opens
// the file through the Open dialog (Ctrl+O) and shows the same page.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "XWindowInfo.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// One X window's picture from xwd (ZPixmap, 24 or 32 bits per pixel), pixels as 0xRRGGBB.
struct RoadShot {
    std::vector<unsigned char> data;
    uint32_t Word(size_t i) const
    {
        const unsigned char* p = data.data() + i * 4;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    bool Valid() const { return data.size() >= 100 && Word(0) <= data.size(); }
    int Width() const { return static_cast<int>(Word(4)); }
    int Height() const { return static_cast<int>(Word(5)); }
    uint32_t Pixel(int x, int y) const
    {
        const uint32_t headerSize = Word(0), byteOrder = Word(6), bitsPerPixel = Word(11), bytesPerLine = Word(12);
        const size_t offset = headerSize + Word(19) * 12 + size_t(y) * bytesPerLine + size_t(x) * (bitsPerPixel / 8);
        if (x < 0 || y < 0 || offset + 4 > data.size()) return 0xFFFFFFFF;
        const unsigned char* p = data.data() + offset;
        const uint32_t v = byteOrder == 0 ? (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16))
                                          : ((uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
        return v & 0xFFFFFF;
    }
    bool Has(uint32_t colour) const
    {
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x)
                if (Pixel(x, y) == colour) return true;
        return false;
    }
};

struct RoadBox {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // right and bottom inclusive
    bool Valid() const { return right >= left && bottom >= top; }
};

// The bounding box of the pixels of `colour` within `within` (the whole picture when invalid).
RoadBox BoxOf(const RoadShot& shot, uint32_t colour, RoadBox within = {})
{
    if (!within.Valid()) within = {0, 0, shot.Width() - 1, shot.Height() - 1};
    RoadBox box;
    for (int y = within.top; y <= within.bottom; ++y)
        for (int x = within.left; x <= within.right; ++x)
            if (shot.Pixel(x, y) == colour) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// The page: the white area inside the view's desk.
RoadBox PageOf(const RoadShot& shot) { return BoxOf(shot, 0xFFFFFF, BoxOf(shot, 0xF6F8FC)); }

std::vector<uint32_t> PixelsOf(const RoadShot& shot, const RoadBox& box)
{
    std::vector<uint32_t> pixels;
    for (int y = box.top; y <= box.bottom; ++y)
        for (int x = box.left; x <= box.right; ++x) pixels.push_back(shot.Pixel(x, y));
    return pixels;
}

template <class Check>
bool RoadWait(Check check, int seconds = 20)
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (check()) return true;
        usleep(50 * 1000);
    }
    return check();
}

// A program of the staged install with the test's environment; its exit status once it ended.
class RoadProcess {
public:
    RoadProcess(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment)
    {
        std::vector<std::string> args = {program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (environment.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
        }
        for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) m_pid = 0;
    }
    ~RoadProcess()
    {
        if (m_pid != 0 && !Ended(0)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &m_status, 0);
        }
    }
    bool Started() const { return m_pid != 0; }
    // Whether the process ended within `seconds`.
    bool Ended(int seconds)
    {
        if (m_ended) return true;
        for (int i = 0; i <= seconds * 20; ++i) {
            if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_ended = true;
                return true;
            }
            if (i < seconds * 20) usleep(50 * 1000);
        }
        return false;
    }
    int ExitCode() const { return m_ended && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }

private:
    pid_t m_pid = 0;
    int m_status = 0;
    bool m_ended = false;
};

std::string WindowOf(const std::string& title)
{
    std::string id = RunCommand("xdotool search --name '^" + title + "$' 2>/dev/null | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

RoadShot Screenshot(const std::string& id, const std::string& dir)
{
    const std::string dump = dir + "/shot.xwd";
    RunCommand("xwd -silent -id " + id + " -out '" + dump + "' 2>/dev/null");
    std::ifstream in(dump, std::ios::binary);
    RoadShot shot{std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})};
    fs::remove(dump);
    return shot;
}

struct RoadOrigin {
    int x = 0, y = 0, width = 0, height = 0;
};

RoadOrigin OriginOf(const std::string& id)
{
    const std::string info = RunCommand("xwininfo -id " + id);
    return {XInfoNumber(info, "Absolute upper-left X:"), XInfoNumber(info, "Absolute upper-left Y:"),
            XInfoNumber(info, "Width:"), XInfoNumber(info, "Height:")};
}

void Drag(int x1, int y1, int x2, int y2)
{
    std::string command = "xdotool mousemove " + std::to_string(x1) + " " + std::to_string(y1) + " mousedown 1";
    for (int i = 1; i <= 40; ++i)
        command += " mousemove " + std::to_string(x1 + (x2 - x1) * i / 40) + " " + std::to_string(y1 + (y2 - y1) * i / 40);
    command += " mouseup 1";
    RunCommand(command);
}

// Whether the picture is dark along the drag from (x1, y1) to (x2, y2) (picture coordinates).
bool InkAlong(const RoadShot& shot, int x1, int y1, int x2, int y2)
{
    if (!shot.Valid()) return false;
    for (int i = 4; i < 40; i += 6) {
        const int x = x1 + (x2 - x1) * i / 40, y = y1 + (y2 - y1) * i / 40;
        bool dark = false;
        for (int dy = -2; dy <= 2 && !dark; ++dy)
            for (int dx = -2; dx <= 2 && !dark; ++dx) dark = ((shot.Pixel(x + dx, y + dy) >> 8) & 0xFF) < 0x60;
        if (!dark) return false;
    }
    return true;
}

// Chooses a menu item: a click on the menu's title in the menu bar, then on the item (positions
// in the frame, which sits at the screen's origin without a window manager).
void MenuItem(const RoadOrigin& frame, int titleX, int itemX, int itemY)
{
    RunCommand("xdotool mousemove " + std::to_string(frame.x + titleX) + " " + std::to_string(frame.y + 9) + " click 1");
    usleep(300 * 1000);
    RunCommand("xdotool mousemove " + std::to_string(frame.x + itemX) + " " + std::to_string(frame.y + itemY) +
               " click 1");
}

// Presses a hot key (xdotool's key names) in the window `id`, which gets the keyboard first.
void HotKey(const std::string& id, const std::string& keys)
{
    RunCommand("xdotool windowfocus --sync " + id + " key " + keys);
}

// A mapped window whose title is `title` exactly, or "".
std::string ShownWindowOf(const std::string& title)
{
    std::string id = RunCommand("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// The File menu's title and Exit, the first items of the Insert and View menus, the Tools menu's
// title and its second item.
constexpr int kFileMenu = 17, kFileExit = 263, kInsertMenu = 120, kInsertNewPage = 31, kViewMenu = 80,
              kViewPreviousPage = 31, kToolsMenu = 256, kToolsSettings = 52;

// The text of the package entry `entry` (unzip -p).
std::string Entry(const std::string& package, const std::string& entry)
{
    return RunCommand("unzip -p '" + package + "' '" + entry + "' 2>/dev/null");
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Whether a tools stand-in of this test's desktop (its bus rendezvous in the environment) runs.
bool ToolsRunning(const std::string& rendezvous, bool end = false)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "kavra-tools") continue;
        std::ifstream variables(entry.path() / "environ", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(variables), {}};
        if (text.find("KAVRA_BUS_RENDEZVOUS=" + rendezvous + '\0') != std::string::npos) {
            // A zombie has ended.
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') continue;
            if (end) kill(std::atoi(entry.path().filename().c_str()), SIGTERM);
            return true;
        }
    }
    return false;
}

class NotebookRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo && command -v unzip"), 0)
            << "xdotool, xwd, xwininfo or unzip is missing (scripts/deps installs them)";
        std::string root = ::testing::TempDir() + "notebook-road.XXXXXX";
        ASSERT_NE(mkdtemp(root.data()), nullptr);
        home = root;
        for (const char* sub : {"config", "data", "state", "runtime", "tmp", "documents"}) fs::create_directory(home + "/" + sub);
        fs::permissions(home + "/runtime", fs::perms::owner_all);
        const std::string suffix = std::to_string(getpid());
        environment = {{"HOME", home},
                       {"XDG_CONFIG_HOME", home + "/config"},
                       {"XDG_DATA_HOME", home + "/data"},
                       {"XDG_STATE_HOME", home + "/state"},
                       {"XDG_RUNTIME_DIR", home + "/runtime"},
                       {"TMPDIR", home + "/tmp"},
                       {"KAVRA_BUS_RENDEZVOUS", "kavra-notebook-road-" + suffix},
                       // Named objects of the test's own: the system program's single-instance
                       // lock would otherwise hand over to one of another desktop.
                       {"KPL_OBJECT_NAMESPACE", "notebook-road-" + suffix},
                       {"KAVRA_BUS_PORT", std::to_string(53000 + (getpid() % 1000) * 10)}};
    }
    void TearDown() override
    {
        if (home.empty()) return;
        // The system program the notebook started ends by its own command file.
        RoadProcess stop(std::string(KAVRA_STAGE_DIR) + "/kavracore",
                         {std::string(KAVRA_STAGE_DIR) + "/shortcuts/Shutdown.kos"}, environment);
        stop.Ended(20);
        ToolsRunning(environment["KAVRA_BUS_RENDEZVOUS"], true);
        fs::remove_all(home);
    }
    std::unique_ptr<RoadProcess> Notebook()
    {
        return std::make_unique<RoadProcess>(std::string(KAVRA_STAGE_DIR) + "/notebook", std::vector<std::string>{},
                                             environment);
    }

    std::string home;
    std::map<std::string, std::string> environment;
};

} // namespace

TEST_F(NotebookRoad, DrawSaveExitAndReopen)
{
    const std::string path = home + "/documents/road.ink";
    std::vector<uint32_t> before;
    RoadBox page;
    auto first = Notebook();
    {
        auto& notebook = first;
        ASSERT_TRUE(notebook->Started());
        std::string id;
        ASSERT_TRUE(RoadWait([&] { return !(id = WindowOf("Untitled - Notebook")).empty(); }, 60))
            << "no notebook window";
        // The first notebook starts the tools palette.
        EXPECT_TRUE(RoadWait([&] { return ToolsRunning(environment["KAVRA_BUS_RENDEZVOUS"]); }));
        RoadShot shot;
        ASSERT_TRUE(RoadWait([&] {
            shot = Screenshot(id, home);
            return shot.Valid() && PageOf(shot).Valid() && shot.Has(0x3573D7);
        }));
        // The frame covers the work area; the view sits in its strips and line; the side panel.
        const RoadOrigin origin = OriginOf(id);
        EXPECT_EQ(origin.width, 1280);
        page = PageOf(shot);
        const RoadBox desk = BoxOf(shot, 0xF6F8FC);
        EXPECT_EQ(shot.Pixel(desk.left - 1, desk.top + 20), 0xA7BAE4u);
        EXPECT_EQ(shot.Pixel(desk.left - 2, desk.top + 20), 0xD4DEF4u);
        EXPECT_EQ(shot.Pixel(desk.left - 3, desk.top + 20), 0xD4DEF4u);
        EXPECT_TRUE(shot.Has(0x000080));

        // The pen, chosen by a command file handed to the system program.
        const std::string commands = home + "/pen.kos";
        std::ofstream(commands) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<COMMANDS><COMMAND NAME=\"KOM_CHANGE_TOOL\" TOOL=\"PEN\"/></COMMANDS>\n";
        RoadProcess pen(std::string(KAVRA_STAGE_DIR) + "/kavracore", {commands}, environment);
        ASSERT_TRUE(pen.Ended(30));

        const int x1 = page.left + (page.right - page.left) / 4, y1 = page.top + (page.bottom - page.top) / 3;
        const int x2 = page.left + (page.right - page.left) * 3 / 5, y2 = page.top + (page.bottom - page.top) / 2;
        // The tool reaches the notebook over the bus: drag again until the ink shows.
        bool inked = false;
        for (int attempt = 0; attempt < 10 && !inked; ++attempt) {
            Drag(origin.x + x1, origin.y + y1, origin.x + x2, origin.y + y2);
            inked = RoadWait([&] { return InkAlong(shot = Screenshot(id, home), x1, y1, x2, y2); }, 2);
        }
        ASSERT_TRUE(inked) << "no ink along the drag";
        ASSERT_TRUE(RoadWait([&] { return !WindowOf("Untitled\\* - Notebook").empty(); })) << "no '*' in the title";

        // A page is added from the menu, then page 1 is shown again for the save.
        MenuItem(origin, kInsertMenu, kInsertMenu + 30, kInsertNewPage);
        RoadWait([&] { return !PageOf(shot = Screenshot(id, home)).Valid() || !InkAlong(shot, x1, y1, x2, y2); }, 5);
        MenuItem(origin, kViewMenu, kViewMenu + 40, kViewPreviousPage);
        ASSERT_TRUE(RoadWait([&] { return InkAlong(shot = Screenshot(id, home), x1, y1, x2, y2); }));
        before = PixelsOf(shot, page);

        // Save by its hot key: the file dialog asks for the name, typed.
        HotKey(id, "ctrl+s");
        std::string dialog;
        ASSERT_TRUE(RoadWait([&] { return !(dialog = WindowOf("Save As")).empty(); })) << "no save dialog";
        RunCommand("xdotool windowfocus --sync " + dialog + " type --delay 20 '" + path + "'");
        RunCommand("xdotool key Return");
        ASSERT_TRUE(RoadWait([&] { return fs::exists(path); })) << "not saved";
        std::string titled;
        EXPECT_TRUE(RoadWait([&] { return !(titled = WindowOf("road[.a-z]* - Notebook")).empty(); }))
            << "the title does not name the file";

        // Exit closes the frame and ends the program with 0.
        MenuItem(origin, kFileMenu, 40, kFileExit);
        ASSERT_TRUE(notebook->Ended(30)) << "the notebook does not end after Exit";
        EXPECT_EQ(notebook->ExitCode(), 0);
        EXPECT_TRUE(WindowOf("road[.a-z]* - Notebook").empty()) << "the frame stays";
    }

    // The file: two pages, the first with one ink stroke of width 4.
    const std::string objects = Entry(path, "objects.xml");
    EXPECT_EQ(Count(objects, "<PAGE"), 2u);
    const size_t ink = objects.find("<INK");
    ASSERT_NE(ink, std::string::npos);
    EXPECT_EQ(Count(objects, "<INK"), 1u);
    EXPECT_LT(ink, objects.find("<PAGE", objects.find("<PAGE") + 1));
    const size_t width = objects.find("LINEWIDTH=\"", ink);
    ASSERT_NE(width, std::string::npos);
    EXPECT_EQ(std::strtof(objects.c_str() + width + 11, nullptr), 4.0f);

    // A new notebook opens it through the Open dialog and shows the same page.
    auto notebook = Notebook();
    std::string id;
    ASSERT_TRUE(RoadWait([&] { return !(id = WindowOf("Untitled - Notebook")).empty(); }, 60));
    const RoadOrigin second = OriginOf(id);
    HotKey(id, "ctrl+o");
    std::string dialog;
    ASSERT_TRUE(RoadWait([&] { return !(dialog = WindowOf("Open")).empty(); })) << "no open dialog";
    RunCommand("xdotool windowfocus --sync " + dialog + " type --delay 20 '" + path + "'");
    RunCommand("xdotool key Return");
    ASSERT_TRUE(RoadWait([&] { return !(id = WindowOf("road[.a-z]* - Notebook")).empty(); })) << "not opened";
    RoadShot shot;
    EXPECT_TRUE(RoadWait([&] {
        shot = Screenshot(id, home);
        return shot.Valid() && PixelsOf(shot, page) == before;
    })) << "the page differs from the one saved";
    MenuItem(second, kFileMenu, 40, kFileExit);
    ASSERT_TRUE(notebook->Ended(30)) << "the second notebook does not end after Exit";
    EXPECT_EQ(notebook->ExitCode(), 0);
}

// Tools > Settings... in the notebook has the system program (which the notebook's bus client
// started) show its settings window, which holds the notebook's page.
TEST_F(NotebookRoad, TheSettingsCommandShowsTheSettingsWindow)
{
    auto notebook = Notebook();
    ASSERT_TRUE(notebook->Started());
    std::string id;
    ASSERT_TRUE(RoadWait([&] { return !(id = WindowOf("Untitled - Notebook")).empty(); }, 60)) << "no notebook window";
    const RoadOrigin origin = OriginOf(id);
    EXPECT_TRUE(ShownWindowOf("KavraSuite Settings").empty()) << "the settings window shows before the command";

    MenuItem(origin, kToolsMenu, kToolsMenu + 30, kToolsSettings);
    std::string settings;
    ASSERT_TRUE(RoadWait([&] { return !(settings = ShownWindowOf("KavraSuite Settings")).empty(); }, 30))
        << "no settings window after Tools > Settings...";
    EXPECT_EQ(ShownWindowOf("Untitled - Notebook"), id) << "the notebook stays open beside it";

    MenuItem(origin, kFileMenu, 40, kFileExit);
    ASSERT_TRUE(notebook->Ended(30)) << "the notebook does not end after Exit";
    EXPECT_EQ(notebook->ExitCode(), 0);
}
