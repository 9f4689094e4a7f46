// The camera view program with the real system program on an X display, on the simulated camera
// (KAVRA_SIM_CAMERA): the system program's camera streams at start; the view program's camera
// asks for it over the bus, streams with the lights on and shows the picture in its frame; the
// camera's removal brings the waiting screen, its return the picture; "<close>" in small letters
// does nothing, "<TOGGLE>" closes the program, which sends its closing command and hands the
// camera back to the system program.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KDCFrameSink.h"
#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"

namespace {

namespace fs = std::filesystem;

struct Command {
    std::string pid;
    std::string word;
};

class ViewRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xwd && command -v xdotool"), 0) << "xwd or xdotool is missing";
        desktop = std::make_unique<StagedDesktop>("view-road", 55500);
        ASSERT_TRUE(desktop->Ok());
        camera = desktop->Home() + "/camera";
        fs::create_directory(camera);
        std::ofstream(camera + "/camera.txt") << "format 320 240 1/30\nformat 640 480 1/30\n"
                                                 "control brightness -64 64 1 0\ncontrol contrast 0 100 1 30\n";
        std::ofstream(camera + "/status") << "0x80\n";
        std::ofstream(camera + "/present") << "";
        environment = desktop->Environment();
        environment["KAVRA_SIM_CAMERA"] = camera;
    }
    void TearDown() override { desktop.reset(); }

    std::vector<Command> Commands() const
    {
        std::vector<Command> all;
        std::ifstream in(camera + "/commands.log");
        Command c;
        while (in >> c.pid >> c.word) all.push_back(c);
        return all;
    }
    // Whether `pid` (or anybody, when empty) sent `word` at or after position `from`.
    bool Sent(const std::string& word, const std::string& pid = {}, size_t from = 0) const
    {
        const auto all = Commands();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].word == word && (pid.empty() || all[i].pid == pid)) return true;
        return false;
    }
    // The process named `program` that sees this test's camera; empty when there is none.
    std::string PidOf(const std::string& program) const
    {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename().string();
            if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream comm(entry.path() / "comm");
            std::string name;
            if (!std::getline(comm, name) || name != program) continue;
            std::ifstream variables(entry.path() / "environ", std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(variables), {}};
            if (text.find("KAVRA_SIM_CAMERA=" + camera + '\0') != std::string::npos) return pid;
        }
        return {};
    }

    // The view program's frame once it shows; empty when it does not within `seconds`.
    std::string ViewWindow(double seconds = 60) const
    {
        std::string window;
        WaitUntil([&] { return !(window = XWindowIdOf("Document Camera")).empty(); }, seconds);
        return window;
    }
    // Whether the frame shows a picture (the waiting screen's grey gone) within the wait.
    bool ShowsPicture(const std::string& window) const
    {
        return WaitUntil([&] {
            const XWindowShot shot = TakeXWindowShot(window, desktop->Home());
            return shot.Valid() && shot.Count(0xC0C0C0) < 1000;
        });
    }

    std::unique_ptr<StagedDesktop> desktop;
    std::string camera;
    std::map<std::string, std::string> environment;
};

TEST_F(ViewRoad, HandOverPictureWaitingAndToggle)
{
    StagedProcess view(StagedDesktop::Stage("kavra-view"), {}, environment);
    ASSERT_TRUE(view.Started());
    std::string window;
    ASSERT_TRUE(WaitUntil([&] { return !(window = XWindowIdOf("Document Camera")).empty(); }, 60))
        << desktop->Report(true);
    const std::string viewPid = PidOf("kavra-view"), systemPid = PidOf("kavracore");
    ASSERT_FALSE(viewPid.empty());
    ASSERT_FALSE(systemPid.empty());

    // The view program streams with the lights on; its frame (0xD4DEF4, lined 0xA7BAE4) shows once
    // the picture is up.
    ASSERT_TRUE(WaitUntil([&] { return Sent("0x300901", viewPid) && Sent("0x030901", viewPid); }, 30))
        << "the view program never streamed";
    XWindowShot shot;
    ASSERT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(window, desktop->Home());
        return shot.Valid() && shot.Count(0xD4DEF4) > 1000 && shot.Count(0xC0C0C0) < 1000;
    })) << "no picture in the frame";
    EXPECT_GT(shot.Count(0xA7BAE4), 1000) << "no line round the frame";

    // Gone: the waiting screen's grey; back: the picture again.
    fs::remove(camera + "/present");
    ASSERT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(window, desktop->Home());
        return shot.Valid() && shot.Count(0xC0C0C0) > 100000 && shot.Has(0x0000FF);
    })) << "no waiting screen";
    const size_t before = Commands().size();
    std::ofstream(camera + "/present") << "";
    ASSERT_TRUE(WaitUntil([&] { return Sent("0x300901", viewPid, before); }, 30)) << "not streaming again";
    ASSERT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(window, desktop->Home());
        return shot.Valid() && shot.Count(0xC0C0C0) < 1000;
    })) << "the picture did not come back";

    // Small letters do nothing; the toggle closes the program, which hands the camera back.
    StagedProcess lower(StagedDesktop::Stage("kavra-view"), {"<close>"}, environment);
    EXPECT_TRUE(lower.Ended(20));
    EXPECT_FALSE(view.Ended(1));
    const size_t open = Commands().size();
    StagedProcess toggle(StagedDesktop::Stage("kavra-view"), {"<TOGGLE>"}, environment);
    EXPECT_TRUE(toggle.Ended(20));
    ASSERT_TRUE(view.Ended(20)) << "the toggle did not close the program";
    EXPECT_TRUE(Sent("0x100901", viewPid, open));
    EXPECT_TRUE(WaitUntil([&] { return Sent("0x300901", systemPid, open); }, 20)) << "the system program did not stream again";
}

} // namespace

namespace {

// A camera whose every picture is black (Y 16): the picture counts as drawn, since its pixels are
// opaque, and the waiting screen goes.
TEST_F(ViewRoad, AnAllBlackPictureCountsAsDrawn)
{
    {
        std::ofstream black(camera + "/black.yuv", std::ios::binary);
        const std::string pair = {char(16), char(128), char(16), char(128)};
        for (int i = 0; i < 320 * 240 / 2 * 2; ++i) black << pair;
    }
    std::ofstream(camera + "/camera.txt") << "format 320 240 1/30\nsource " << camera << "/black.yuv\n";
    StagedProcess view(StagedDesktop::Stage("kavra-view"), {}, environment);
    ASSERT_TRUE(view.Started());
    const std::string window = ViewWindow();
    ASSERT_FALSE(window.empty());
    XWindowShot shot;
    ASSERT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(window, desktop->Home());
        return shot.Valid() && shot.Count(0x000000) > 10000 && shot.Count(0xC0C0C0) < 1000;
    })) << "the black picture left the waiting screen up";
    StagedProcess toggle(StagedDesktop::Stage("kavra-view"), {"<TOGGLE>"}, environment);
    EXPECT_TRUE(toggle.Ended(20));
    EXPECT_TRUE(view.Ended(20));
}

// Whether a connection to the bus port on this machine is taken: the bus host has started.
bool BusListens(const std::string& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return taken;
}

// The system program of an install without the camera module hosts the bus: nobody answers the
// view program's camera, which waits out its ten seconds and then streams all the same; the
// system program never touches the camera.
TEST_F(ViewRoad, WithoutTheCameraModuleInTheBusHostTheViewWaitsAndStreams)
{
    // The copy starts with a machine-wide registry of its own: the stage's may be written by
    // other tests while it is copied.
    const std::string install = desktop->Home() + "/install";
    ASSERT_EQ(RunCommandStatus("cp -a '" + std::string(KAVRA_STAGE_DIR) + "' '" + install + "' && rm -rf '" + install +
                               "/system/camfeed.so' '" + install + "/var'"),
              0);
    StagedProcess system(install + "/kavracore", {}, environment);
    ASSERT_TRUE(system.Started());
    ASSERT_TRUE(WaitUntil([&] { return BusListens(environment.at("KAVRA_BUS_PORT")); }, 60)) << desktop->Report();

    const auto start = std::chrono::steady_clock::now();
    StagedProcess view(StagedDesktop::Stage("kavra-view"), {}, environment);
    ASSERT_TRUE(view.Started());
    std::string viewPid;
    ASSERT_TRUE(WaitUntil([&] { return !(viewPid = PidOf("kavra-view")).empty() && Sent("0x300901", viewPid); }, 90))
        << "the view program never streamed\n" << desktop->Report(true);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(Sent("0x030901", viewPid)) << "no lights";
    const std::string systemPid = PidOf("kavracore");
    ASSERT_FALSE(systemPid.empty());
    for (const Command& command : Commands()) EXPECT_EQ(command.pid, viewPid) << "the system program sent " << command.word;
    const std::string window = ViewWindow(30);
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(ShowsPicture(window)) << "the waiting screen stayed up";

    StagedProcess toggle(StagedDesktop::Stage("kavra-view"), {"<TOGGLE>"}, environment);
    EXPECT_TRUE(toggle.Ended(20));
    EXPECT_TRUE(view.Ended(20));
}

} // namespace

namespace {

// One 320 x 240 YUYV picture of four upright bands, each of one colour: (Y, U, V) per band.
constexpr uint8_t kBands[4][3] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {210, 16, 146}};

std::string BandPicture()
{
    std::string bytes;
    for (int y = 0; y < 240; ++y)
        for (int pair = 0; pair < 160; ++pair) {
            const uint8_t* b = kBands[pair / 40];
            bytes += {char(b[0]), char(b[1]), char(b[0]), char(b[2])};
        }
    return bytes;
}

// Makes the camera in `folder` show the band picture; the bands' colours as the frame sink
// converts them (0xRRGGBB).
std::vector<uint32_t> UseBands(const std::string& folder)
{
    {
        std::ofstream bands(folder + "/bands.yuv", std::ios::binary);
        bands << BandPicture() << BandPicture();
    }
    std::ofstream(folder + "/camera.txt") << "format 320 240 1/30\nsource " << folder << "/bands.yuv\n";
    std::vector<uint32_t> colours;
    for (const auto& band : kBands) {
        const uint8_t pair[4] = {band[0], band[1], band[0], band[2]};
        uint32_t pixels[2] = {};
        KDCFrameSink::Convert(pair, pixels, 2, 1);
        colours.push_back(pixels[0] & 0xFFFFFF);
    }
    return colours;
}

// The pixels of two shots of one size that differ; all of them when the sizes differ.
int Differing(const XWindowShot& a, const XWindowShot& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height()) return a.Width() * a.Height() + 1;
    int n = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) n += a.Pixel(x, y) != b.Pixel(x, y);
    return n;
}

// A still picture of four coloured bands: the page shows each band in the colour the frame
// sink's conversion gives it; a stroke across it stays on top, and four quarter turns from the
// camera's rotate button (status bit 3) bring picture and ink back where they were.
TEST_F(ViewRoad, ThePictureIsThePageBackgroundAndFourTurnsRestoreIt)
{
    const std::vector<uint32_t> colours = UseBands(camera);
    StagedProcess view(StagedDesktop::Stage("kavra-view"), {}, environment);
    ASSERT_TRUE(view.Started());
    const std::string window = ViewWindow();
    ASSERT_FALSE(window.empty());
    // Each band fills a large part of the window in exactly the converted colour.
    XWindowShot shown;
    ASSERT_TRUE(WaitUntil([&] {
        shown = TakeXWindowShot(window, desktop->Home());
        return shown.Valid() && std::all_of(colours.begin(), colours.end(), [&](uint32_t c) { return shown.Count(c) > 50000; });
    })) << "the bands are not shown in the converted colours";
    const int width = shown.Width(), height = shown.Height();

    // A red pen (by a command file handed to the system program) and a stroke across the bands;
    // the drag is repeated until the tool has reached the view over the bus.
    const std::string commands = desktop->Home() + "/pen.kos";
    std::ofstream(commands) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<COMMANDS><COMMAND NAME=\"KOM_CHANGE_TOOL\" TOOL=\"PEN\" LINE_COLOR=\"FFFF0000\" "
                               "LINE_WIDTH=\"6\"/></COMMANDS>\n";
    StagedProcess pen(StagedDesktop::Stage("kavracore"), {commands}, environment);
    ASSERT_TRUE(pen.Ended(30));
    XWindowShot inked;
    bool ink = false;
    for (int attempt = 0; attempt < 10 && !ink; ++attempt) {
        const int x1 = width / 4, y1 = height / 3, x2 = width * 3 / 5, y2 = height * 2 / 3;
        std::string drag = "xdotool mousemove " + std::to_string(x1) + " " + std::to_string(y1) + " mousedown 1";
        for (int i = 1; i <= 40; ++i)
            drag += " mousemove " + std::to_string(x1 + (x2 - x1) * i / 40) + " " + std::to_string(y1 + (y2 - y1) * i / 40);
        RunCommand(drag + " mouseup 1");
        ink = WaitUntil(
            [&] {
                inked = TakeXWindowShot(window, desktop->Home());
                return inked.Valid() && Differing(inked, shown) > 500;
            },
            2);
    }
    ASSERT_TRUE(ink) << "the stroke left no ink";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    inked = TakeXWindowShot(window, desktop->Home());

    // Each change of bit 3 is one quarter turn: each turn changes the view, the fourth restores it.
    XWindowShot last = inked;
    for (const char* status : {"0x88", "0x80", "0x88", "0x80"}) {
        std::ofstream(camera + "/status") << status << "\n";
        XWindowShot turned;
        ASSERT_TRUE(WaitUntil([&] {
            turned = TakeXWindowShot(window, desktop->Home());
            return turned.Valid() && Differing(turned, last) > 10000;
        })) << "no turn after status " << status;
        last = turned;
    }
    XWindowShot back;
    EXPECT_TRUE(WaitUntil([&] {
        back = TakeXWindowShot(window, desktop->Home());
        return back.Valid() && Differing(back, inked) < 200;
    })) << Differing(back, inked) << " pixels differ after four turns";

    StagedProcess toggle(StagedDesktop::Stage("kavra-view"), {"<TOGGLE>"}, environment);
    EXPECT_TRUE(toggle.Ended(20));
    EXPECT_TRUE(view.Ended(20));
}

// The moving test picture stands still from the camera's freeze button (status bit 1) until the
// button is pressed again.
TEST_F(ViewRoad, FreezeHoldsThePicture)
{
    StagedProcess view(StagedDesktop::Stage("kavra-view"), {}, environment);
    ASSERT_TRUE(view.Started());
    const std::string window = ViewWindow();
    ASSERT_FALSE(window.empty());
    // Whether two shots a little apart differ; `still` gets the later one.
    auto moving = [&](XWindowShot* still = nullptr) {
        const XWindowShot first = TakeXWindowShot(window, desktop->Home());
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const XWindowShot second = TakeXWindowShot(window, desktop->Home());
        if (still != nullptr) *still = second;
        return !first.Valid() || !second.Valid() || Differing(first, second) > 0;
    };
    ASSERT_TRUE(ShowsPicture(window)) << "no picture";
    ASSERT_TRUE(WaitUntil([&] { return moving(); })) << "the test picture does not move";

    std::ofstream(camera + "/status") << "0x82\n";
    XWindowShot frozen;
    ASSERT_TRUE(WaitUntil([&] { return !moving(&frozen); })) << "the picture did not stop";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Differing(TakeXWindowShot(window, desktop->Home()), frozen), 0) << "the frozen picture moved";

    std::ofstream(camera + "/status") << "0x80\n";
    EXPECT_TRUE(WaitUntil([&] { return moving(); })) << "the picture did not move again";

    StagedProcess toggle(StagedDesktop::Stage("kavra-view"), {"<TOGGLE>"}, environment);
    EXPECT_TRUE(toggle.Ended(20));
    EXPECT_TRUE(view.Ended(20));
}

// The CLIPBOARD selection's targets, one a line; empty when nobody owns it.
std::string ClipboardTargets()
{
    return RunCommand("timeout 10 xclip -selection clipboard -t TARGETS -o 2>/dev/null");
}

// Export from the toolbar: a click on the page exports nothing but ends the mode; a band put on
// the clipboard announces the bitmap before the editor's own format, and a notebook pastes it as
// a picture of the band.
TEST_F(ViewRoad, ExportPutsTheBandOnTheClipboard)
{
    ASSERT_EQ(RunCommandStatus("command -v xclip"), 0) << "xclip is missing";
    const std::vector<uint32_t> colours = UseBands(camera);
    StagedProcess view(StagedDesktop::Stage("kavra-view"), {}, environment);
    ASSERT_TRUE(view.Started());
    const std::string window = ViewWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(ShowsPicture(window)) << "no picture";
    EXPECT_EQ(ClipboardTargets().find("image/png"), std::string::npos);
    // The export item: eleventh of the toolbar centred at the top of the window, which covers the
    // work area (124 pixels right of the middle); the window lies where a window manager's frame
    // puts it, so points are taken from its place.
    const XWindowPlace place = XWindowPlaceOf(window);
    ASSERT_GT(place.width, 800);
    const int middle = place.x + place.width / 2;
    const auto at = [&](int x, int y) { return std::to_string(x) + " " + std::to_string(place.y + y); };
    const std::string exportItem = "xdotool mousemove " + at(middle + 124, 18) + " click 1";
    RunCommand(exportItem);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RunCommand("xdotool mousemove " + at(place.x + 700, 400) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(ClipboardTargets().find("image/png"), std::string::npos) << "a click exported";

    // From 360 pixels left of the middle to 40 right of it, across the middle bands' edge.
    const int left = middle - 360;
    std::string drag = "xdotool mousemove " + at(left, 300) + " mousedown 1";
    for (int i = 1; i <= 20; ++i) drag += " mousemove " + at(left + 20 * i, 300 + 15 * i);
    // On a loaded machine the item's click may not have reached the window before the drag: the
    // mode is asked for again, at most three times, until a band comes.
    std::string targets;
    bool exported = false;
    for (int attempt = 0; attempt < 3 && !exported; ++attempt) {
        RunCommand(exportItem);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        RunCommand(drag + " mouseup 1");
        exported = WaitUntil([&] { return (targets = ClipboardTargets()).find("image/png") != std::string::npos; }, 10);
    }
    ASSERT_TRUE(exported) << "nothing on the clipboard: " << targets;
    const size_t bitmap = targets.find("image/png"), editor = targets.find("application/x-kavra-format");
    ASSERT_NE(editor, std::string::npos) << targets;
    EXPECT_LT(bitmap, editor) << targets;

    // The band (across the window's middle) holds the first band's right part and the second
    // band's left part: a notebook's paste shows both colours, which its own page has not.
    std::unique_ptr<StagedProcess> notebook = desktop->Start("notebook");
    ASSERT_TRUE(notebook->Started());
    std::string page;
    ASSERT_TRUE(WaitUntil([&] { return !(page = XWindowIdOf("Untitled - Notebook")).empty(); }, 60))
        << desktop->Report(true);
    const XWindowShot empty = TakeXWindowShot(page, desktop->Home());
    ASSERT_LT(empty.Count(colours[1]), 100);
    bool pasted = false;
    for (int attempt = 0; attempt < 5 && !pasted; ++attempt) {
        RunCommand("timeout 20 xdotool windowfocus --sync " + page + " key ctrl+v");
        pasted = WaitUntil(
            [&] {
                const XWindowShot shot = TakeXWindowShot(page, desktop->Home());
                return shot.Valid() && shot.Count(colours[0]) > 2000 && shot.Count(colours[1]) > 2000;
            },
            5);
    }
    EXPECT_TRUE(pasted) << "the notebook did not paste the band";
    notebook.reset();

    StagedProcess toggle(StagedDesktop::Stage("kavra-view"), {"<TOGGLE>"}, environment);
    EXPECT_TRUE(toggle.Ended(20));
    EXPECT_TRUE(view.Ended(20));
}

} // namespace
