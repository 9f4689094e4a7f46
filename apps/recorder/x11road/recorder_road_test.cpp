// The recorder with the staged programs on an X display (one monitor) and fresh user folders:
// DESKTOP records at once and hides the window, "<TOGGLE>" pauses and shows it, Stop finishes an
// MPEG-4 file in the process's private temporary folder (not the shared one), New after that
// asks to save (No deletes the file) and the next recording is recording-2.avi. A stored window position far off the
// screen is not used: the window opens centred. A video quality applied on the system program's
// settings page reaches the running recorder. Area records exactly the rectangle dragged on the
// picker, in size and place; an area or a window partly off the screen records what is on it. The
// screen may be of any size. Under a real window manager (openbox on an X server of the test's
// own), Window records the picked client together with the frame the manager declares for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "OwnXServer.h"
#include "ShellCommand.h"
#include "StagedProgram.h"
#include "TestEnvironment.h"
#include "XWindowInfo.h"
#include "XWindowQuery.h"

namespace {

namespace fs = std::filesystem;

// A shown top-level window titled `title`, or "": the recorder's tray icon, docked in the
// desktop's notification area, carries the same title and is not its window.
std::string Shown(const std::string& title)
{
    XWindowQuery query;
    query.name = title;
    return XFindWindow(query);
}

// A shown top-level window titled `title` other than `except`, or "".
std::string OtherShown(const std::string& title, const std::string& except)
{
    XWindowQuery query;
    query.name = title;
    for (const std::string& id : XFindWindows(query))
        if (id != except) return id;
    return {};
}

struct Place {
    int x = 0, y = 0, width = 0, height = 0;
};

Place PlaceOf(const std::string& id)
{
    const std::string info = RunCommand("xwininfo -id " + id);
    return {XInfoNumber(info, "Absolute upper-left X:"), XInfoNumber(info, "Absolute upper-left Y:"),
            XInfoNumber(info, "Width:"), XInfoNumber(info, "Height:")};
}

// The screen of the display the test runs on, whatever its size.
Place Screen()
{
    const std::string info = RunCommand("xwininfo -root");
    return {0, 0, XInfoNumber(info, "Width:"), XInfoNumber(info, "Height:")};
}

// The recordings anywhere below `folder`.
std::vector<fs::path> Recordings(const std::string& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied))
        if (entry.path().extension() == ".avi") found.push_back(entry.path());
    return found;
}

// The tool bar below the menu: Record, Stop, Play, then Desktop, Window, Area.
constexpr int kBarY = 40, kStopX = 52, kDesktopX = 130, kWindowX = 163, kAreaX = 196;

class RecorderRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwininfo && command -v ffprobe && command -v sqlite3"), 0);
        desktop = std::make_unique<StagedDesktop>("recorder-road", 57000);
        ASSERT_TRUE(desktop->Ok());
        home = desktop->Home();
    }
    void TearDown() override
    {
        if (HasFailure() && desktop) std::cerr << desktop->Report();
        // A window manager does not end with the desktop's system program.
        windowManager.reset();
        desktop.reset();
    }
    void Click(const Place& window, int x, int y)
    {
        RunCommand("xdotool mousemove " + std::to_string(window.x + x) + " " + std::to_string(window.y + y) + " click 1");
    }
    std::unique_ptr<StagedProcess> Send(const std::string& word)
    {
        auto second = desktop->Start("recorder", {word});
        EXPECT_TRUE(second->Ended(30));
        return second;
    }
    // Pauses the recording by a second start's <TOGGLE>, which shows the window, and finishes it
    // with the window's Stop: the window's id, or "" when it did not show (nothing is clicked).
    std::string PauseAndStop()
    {
        Send("<TOGGLE>");
        std::string id;
        if (!WaitUntil([&] { return !(id = Shown("Recorder")).empty(); }, 10)) return {};
        Click(PlaceOf(id), kStopX, kBarY);
        return id;
    }
    // ffprobe's values of the first video stream's `entries` (comma separated, without names),
    // once the finished file gives them (within 30 s); "" when it never does.
    static std::string ProbeVideo(const fs::path& file, const std::string& entries)
    {
        std::string probe;
        WaitUntil([&] {
            probe = RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=" + entries +
                               " -of csv=p=0 '" + file.string() + "'");
            return !probe.empty();
        }, 30);
        return probe;
    }

    // Moves the test onto an X server of its own, with a desktop of its own there.
    void OwnDisplay()
    {
        ownServer = std::make_unique<OwnXServer>();
        ASSERT_TRUE(ownServer->Start(home, false)) << "Xvfb did not start";
        ownDisplay = std::make_unique<EnvGuard>("DISPLAY", ownServer->Name());
        desktop = std::make_unique<StagedDesktop>("recorder-road-own", 57000, 1);
        ASSERT_TRUE(desktop->Ok());
        home = desktop->Home();
    }

    std::unique_ptr<StagedDesktop> desktop;
    std::string home;
    // Ended after the desktop (TearDown ends that).
    std::unique_ptr<OwnXServer> ownServer;
    std::unique_ptr<EnvGuard> ownDisplay;
    std::unique_ptr<StagedProcess> windowManager;
};

// Whether a mapped window lies at exactly that place and size.
bool MappedWindowAt(int x, int y, int width, int height)
{
    const std::string geometry = " " + std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) +
                                 "+" + std::to_string(y) + " ";
    const std::string ids = RunCommand("xwininfo -root -tree | grep -F -- '" + geometry + "' | awk '{print $1}'");
    size_t start = 0;
    for (size_t end; (end = ids.find('\n', start)) != std::string::npos; start = end + 1)
        if (RunCommand("xwininfo -id " + ids.substr(start, end - start)).find("IsViewable") != std::string::npos)
            return true;
    return false;
}

// The four numbers of a window's _NET_FRAME_EXTENTS (left, right, top, bottom) as xprop shows
// them; empty while it has none.
std::vector<int> FrameExtents(const std::string& id)
{
    const std::string text = RunCommand("xprop -id " + id + " _NET_FRAME_EXTENTS 2>/dev/null");
    const size_t equals = text.find(" = ");
    if (equals == std::string::npos) return {};
    std::vector<int> sides;
    int side = 0;
    int consumed = 0;
    for (const char* p = text.c_str() + equals + 3; std::sscanf(p, " %d%n", &side, &consumed) == 1;) {
        sides.push_back(side);
        p += consumed;
        if (*p == ',') ++p;
    }
    return sides.size() == 4 ? sides : std::vector<int>{};
}


// The last frame of a recording as rgb24 pixels.
struct Frame {
    int width = 0, height = 0;
    std::string rgb;
    // Whether the pixel at (x, y) is near the colour, with room for the lossy codec.
    bool Near(int x, int y, int r, int g, int b) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (size_t(y) * width + x) * 3;
        return std::abs(p[0] - r) < 24 && std::abs(p[1] - g) < 24 && std::abs(p[2] - b) < 24;
    }
};

Frame LastFrame(const fs::path& recording, const std::string& folder, int width, int height)
{
    const std::string file = folder + "/frame.rgb";
    RunCommand("ffmpeg -loglevel error -y -sseof -0.5 -i '" + recording.string() +
               "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + file + "'");
    std::ifstream in(file, std::ios::binary);
    return {width, height, std::string{std::istreambuf_iterator<char>(in), {}}};
}

} // namespace

TEST_F(RecorderRoad, DesktopRecordsAtOnceIntoThePrivateFolderAndNewStartsTheNextFile)
{
    auto recorder = desktop->Start("recorder");
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = Shown("Recorder")).empty(); }, 60))
        << "no recorder window\n" << desktop->Report(true);
    const Place place = PlaceOf(id);
    Click(place, kDesktopX, kBarY);
    ASSERT_TRUE(WaitUntil([&] { return Shown("Recorder").empty(); }, 10)) << "the window stays while recording";
    std::vector<fs::path> files;
    ASSERT_TRUE(WaitUntil([&] { return !(files = Recordings(home + "/runtime")).empty(); }, 10)) << "nothing recorded";
    EXPECT_EQ(files[0].filename(), "recording-1.avi");
    EXPECT_TRUE(Recordings(home + "/tmp").empty()) << "a recording in the shared temporary folder";
    sleep(2);

    // A second start's <TOGGLE> pauses and shows the window; Stop finishes the file.
    ASSERT_FALSE((id = PauseAndStop()).empty()) << "not shown when paused";
    std::string probe;
    ASSERT_TRUE(WaitUntil([&] {
        probe = RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of "
                           "default=noprint_wrappers=1 '" + files[0].string() + "'");
        return probe.find("mpeg4") != std::string::npos;
    }, 30)) << probe;
    EXPECT_NE(probe.find("width=" + std::to_string(Screen().width & ~1)), std::string::npos) << probe;

    // New asks first (the recording is unsaved): No deletes it; the next one is recording-2.avi.
    RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key ctrl+n");
    std::string box;
    ASSERT_TRUE(WaitUntil([&] { return !(box = OtherShown("Recorder", id)).empty(); }, 10)) << "no question";
    // Yes, No, Cancel: the second button.
    RunCommand("timeout 20 xdotool windowfocus --sync " + box + " key Tab Return");
    ASSERT_TRUE(WaitUntil([&] { return Recordings(home + "/runtime").empty(); }, 10)) << "the file stays";
    Click(PlaceOf(id), kDesktopX, kBarY);
    ASSERT_TRUE(WaitUntil([&] { return !(files = Recordings(home + "/runtime")).empty(); }, 10));
    EXPECT_EQ(files[0].filename(), "recording-2.avi");
    ASSERT_FALSE((id = PauseAndStop()).empty()) << "not shown when paused";
    sleep(1);
}

TEST_F(RecorderRoad, AWindowPositionFarOffTheScreenIsNotUsed)
{
    {
        auto recorder = desktop->Start("recorder");
        ASSERT_TRUE(WaitUntil([&] { return !Shown("Recorder").empty(); }, 60)) << desktop->Report(true);
        // Idle without a file: <CLOSE> closes it, which stores its place.
        Send("<CLOSE>");
        ASSERT_TRUE(recorder->Ended(30));
    }
    // "Window Position" (UTF-16BE name in the store) becomes (-5000, -5000).
    std::string name;
    for (char c : std::string("Window Position")) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "00%02X", static_cast<unsigned char>(c));
        name += hex;
    }
    RunCommand("sqlite3 '" + home + "/config/kavra/registry.db' \"UPDATE vals SET data = X'00409CC500409CC5' "
               "WHERE hex(name) = '" + name + "';\"");
    ASSERT_EQ(RunCommand("sqlite3 '" + home + "/config/kavra/registry.db' \"SELECT hex(data) FROM vals WHERE hex(name) = '" +
                         name + "';\""),
              "00409CC500409CC5\n");
    auto recorder = desktop->Start("recorder");
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = Shown("Recorder")).empty(); }, 60)) << desktop->Report(true);
    const Place place = PlaceOf(id);
    EXPECT_NEAR(place.x + place.width / 2, Screen().width / 2, 2);
    EXPECT_GE(place.y, 0);
    std::cerr << desktop->Report(true);
    Send("<CLOSE>");
}

TEST_F(RecorderRoad, TheSystemsStoredVideoQualityReachesTheRecorderOverTheBus)
{
    // A first run leaves the three settings in the store when the system program ends.
    {
        auto recorder = desktop->Start("recorder");
        ASSERT_TRUE(WaitUntil([&] { return !Shown("Recorder").empty(); }, 60)) << desktop->Report(true);
        Send("<CLOSE>");
        ASSERT_TRUE(recorder->Ended(30));
        StagedProcess stop(StagedDesktop::Stage("kavracore"), {StagedDesktop::Stage("shortcuts/Shutdown.kos")},
                           desktop->Environment());
        ASSERT_TRUE(stop.Ended(30));
        ASSERT_TRUE(WaitUntil([&] { return !desktop->Runs("kavracore"); }, 30));
    }
    std::string name;
    for (char c : std::string("Video Quality")) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "00%02X", static_cast<unsigned char>(c));
        name += hex;
    }
    const std::string database = home + "/config/kavra/registry.db";
    ASSERT_EQ(RunCommand("sqlite3 '" + database + "' \"SELECT hex(data) FROM vals WHERE hex(name) = '" + name + "';\""),
              "03000000\n");
    // Quality 2: five frames a second, which the system program hands to the recorder.
    RunCommand("sqlite3 '" + database + "' \"UPDATE vals SET data = X'02000000' WHERE hex(name) = '" + name + "';\"");
    auto recorder = desktop->Start("recorder");
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = Shown("Recorder")).empty(); }, 60)) << desktop->Report(true);
    ASSERT_TRUE(WaitUntil([&] { return desktop->Runs("kavracore"); }, 30));
    sleep(2);
    Click(PlaceOf(id), kDesktopX, kBarY);
    std::vector<fs::path> files;
    ASSERT_TRUE(WaitUntil([&] { return !(files = Recordings(home + "/runtime")).empty(); }, 10)) << "nothing recorded";
    sleep(2);
    ASSERT_FALSE((id = PauseAndStop()).empty()) << "not shown when paused";
    const std::string rate = ProbeVideo(files[0], "r_frame_rate");
    ASSERT_FALSE(rate.empty());
    EXPECT_EQ(rate, "5/1\n");
}

TEST_F(RecorderRoad, ClosingWhileRecordingPausesAndCancelKeepsItRunning)
{
    auto recorder = desktop->Start("recorder");
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = Shown("Recorder")).empty(); }, 60)) << desktop->Report(true);
    const Place place = PlaceOf(id);
    // Play before anything was recorded does nothing.
    Click(place, 88, kBarY);
    Click(place, kDesktopX, kBarY);
    ASSERT_TRUE(WaitUntil([&] { return Shown("Recorder").empty(); }, 10));
    std::vector<fs::path> files;
    ASSERT_TRUE(WaitUntil([&] { return !(files = Recordings(home + "/runtime")).empty(); }, 10));
    // "<CLOSE>" while recording pauses and shows the window.
    Send("<CLOSE>");
    ASSERT_TRUE(WaitUntil([&] { return !(id = Shown("Recorder")).empty(); }, 10)) << "not shown";
    // File, Exit: the question has Yes, No and Cancel; Cancel keeps the paused recording.
    const Place shown = PlaceOf(id);
    Click(shown, 9, 9);
    usleep(300 * 1000);
    Click(shown, 40, 107);
    std::string box;
    ASSERT_TRUE(WaitUntil([&] { return !(box = OtherShown("Recorder", id)).empty(); }, 10)) << "no question";
    RunCommand("timeout 20 xdotool windowfocus --sync " + box + " key Tab Tab Return");
    ASSERT_TRUE(WaitUntil([&] { return OtherShown("Recorder", id).empty(); }, 10));
    EXPECT_FALSE(recorder->Ended(1)) << "the recorder ended";
    EXPECT_FALSE(Shown("Recorder").empty());
    EXPECT_EQ(Recordings(home + "/runtime").size(), 1u);
    Click(shown, kStopX, kBarY);
    EXPECT_TRUE(WaitUntil([&] {
        return RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + files[0].string() + "'") != "";
    }, 30));
}

TEST_F(RecorderRoad, AVideoQualityAppliedOnThePageReachesTheRunningRecorderAtOnce)
{
    auto recorder = desktop->Start("recorder");
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = Shown("Recorder")).empty(); }, 60)) << desktop->Report(true);
    ASSERT_TRUE(WaitUntil([&] { return desktop->Runs("kavracore"); }, 30));
    // File, Settings: the system program's settings window on the recorder's page. The item is
    // clicked once the menu shows, and the whole choice made again if no window came of it (on a
    // loaded machine a click can reach the window before it takes input).
    const Place place = PlaceOf(id);
    std::string page;
    for (int attempt = 0; attempt < 3 && page.empty(); ++attempt) {
        Click(place, 9, 9);
        if (!WaitUntil([] { return !RunCommand("xdotool search --onlyvisible --classname '^#32768$'").empty(); }, 10))
            continue;
        usleep(200 * 1000);
        Click(place, 57, 81);
        WaitUntil([&] { return !(page = Shown("KavraSuite Settings")).empty(); }, 20);
    }
    ASSERT_FALSE(page.empty()) << desktop->Report(true);
    sleep(1);
    // Video quality (the second list) from "Automatic" (15 frames a second) one up to "High" (5),
    // then Apply. The keys go to the page once it has the keyboard (on a loaded machine the
    // window can show before it takes the focus), and the change travels over the bus. Apply is
    // the third of the buttons in the window's bottom right corner (OK, Cancel, Apply, Help,
    // About) and is found from that corner: the window is as wide as the widest page installed.
    RunCommand("timeout 20 xdotool windowfocus --sync " + page + " key Tab Up");
    usleep(300 * 1000);
    const Place shownPage = PlaceOf(page);
    Click(shownPage, shownPage.width - 203, shownPage.height - 18);
    sleep(2);

    // The recorder was not started again, and the page stays open (the recorder raised above it):
    // the next recording has 5 frames a second.
    RunCommand("xdotool windowraise " + id);
    usleep(300 * 1000);
    Click(place, kDesktopX, kBarY);
    std::vector<fs::path> files;
    ASSERT_TRUE(WaitUntil([&] { return !(files = Recordings(home + "/runtime")).empty(); }, 10)) << "nothing recorded";
    sleep(2);
    ASSERT_FALSE((id = PauseAndStop()).empty()) << "not shown when paused";
    const std::string rate = ProbeVideo(files[0], "r_frame_rate");
    ASSERT_FALSE(rate.empty());
    EXPECT_EQ(rate, "5/1\n");
}

TEST_F(RecorderRoad, AnAreaDraggedOnThePickerIsRecordedInItsSizeAndPlace)
{
    ASSERT_EQ(RunCommandStatus("command -v xlogo && command -v ffmpeg"), 0);
    // A red block from (300, 200) to (400, 280), partly inside the area to be picked.
    auto block = StartShownXClient("xlogo -geometry 100x80+300+200 -bw 0 -bg '#C00000' -fg '#C00000'",
                                   desktop->Environment(), [&] { return !Shown("xlogo").empty(); });
    ASSERT_FALSE(Shown("xlogo").empty()) << "the red block's client did not show in three starts";

    auto recorder = desktop->Start("recorder");
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = Shown("Recorder")).empty(); }, 60)) << desktop->Report(true);
    Click(PlaceOf(id), kAreaX, kBarY);
    std::string picker;
    ASSERT_TRUE(WaitUntil([&] { return !(picker = Shown("WINDOW_SCREEN_CAPTURE")).empty(); }, 10)) << "no picker";
    const Place cover = PlaceOf(picker);
    EXPECT_EQ(cover.width, Screen().width);
    EXPECT_EQ(cover.height, Screen().height);
    // Dragged from bottom right to top left: the area (200, 150) to (520, 390), 320 x 240.
    std::string drag = "xdotool mousemove 520 390 mousedown 1";
    for (int i = 1; i <= 20; ++i) drag += " mousemove " + std::to_string(520 - 16 * i) + " " + std::to_string(390 - 12 * i);
    RunCommand(drag + " mouseup 1");
    std::vector<fs::path> files;
    ASSERT_TRUE(WaitUntil([&] { return !(files = Recordings(home + "/runtime")).empty(); }, 10)) << "nothing recorded";
    EXPECT_TRUE(Shown("WINDOW_SCREEN_CAPTURE").empty()) << "the picker stays";
    sleep(2);
    ASSERT_FALSE((id = PauseAndStop()).empty()) << "not shown when paused";
    const std::string probe = ProbeVideo(files[0], "width,height");
    ASSERT_FALSE(probe.empty());
    EXPECT_EQ(probe, "320,240\n");

    // The last frame shows the block where it is on the screen: from (100, 50) to (200, 130) of
    // the frame, or as far down and right as a window manager's frame put it. Points 5 pixels or
    // more from its edges, with room for the lossy codec.
    const Frame frame = LastFrame(files[0], home, 320, 240);
    ASSERT_EQ(frame.rgb.size(), 320u * 240u * 3u);
    const Place red = PlaceOf(Shown("xlogo"));
    const int bx = red.x - 200, by = red.y - 150;
    // The pointer rests at the frame's top-left corner.
    const struct {
        int x, y;
        bool red;
    } points[] = {{bx + 5, by + 5, true},      {bx + 95, by + 75, true},   {bx + 50, by + 40, true},
                  {bx - 6, by + 40, false},    {bx + 106, by + 40, false}, {bx + 50, by - 6, false},
                  {bx + 50, by + 86, false},   {314, 5, false},            {5, 234, false}};
    for (const auto& point : points)
        EXPECT_EQ(frame.Near(point.x, point.y, 0xC0, 0, 0), point.red) << point.x << ", " << point.y;
}

// A click without dragging picks 5 x 5 pixels; at the screen's corner only 3 x 3 of them are on
// the screen, and those are recorded (MPEG-4 takes even sides: 2 x 2).
TEST_F(RecorderRoad, AnAreaPickedAtTheScreensCornerIsRecordedAsFarAsItIsOnTheScreen)
{
    const Place screen = Screen();
    auto recorder = desktop->Start("recorder");
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = Shown("Recorder")).empty(); }, 60)) << desktop->Report(true);
    Click(PlaceOf(id), kAreaX, kBarY);
    ASSERT_TRUE(WaitUntil([&] { return !Shown("WINDOW_SCREEN_CAPTURE").empty(); }, 10)) << "no picker";
    RunCommand("xdotool mousemove " + std::to_string(screen.width - 3) + " " + std::to_string(screen.height - 3) +
               " click 1");
    std::vector<fs::path> files;
    ASSERT_TRUE(WaitUntil([&] { return !(files = Recordings(home + "/runtime")).empty(); }, 10))
        << "nothing recorded" << (OtherShown("Recorder", id).empty() ? "" : ": the recorder says it could not start");
    sleep(1);
    ASSERT_FALSE((id = PauseAndStop()).empty()) << "not shown when paused";
    EXPECT_EQ(ProbeVideo(files[0], "width,height"), "2,2\n");
}

// A window whose right part is off the screen is recorded as far as it shows: without a window
// manager 119 of its 250 pixels (118 in MPEG-4's even sides), with one its frame as far as that
// shows.
TEST_F(RecorderRoad, AWindowPartlyOffTheScreenIsRecordedAsFarAsItShows)
{
    ASSERT_EQ(RunCommandStatus("command -v xlogo && command -v xprop"), 0);
    const Place screen = Screen();
    auto block = StartShownXClient("xlogo -geometry 250x200+" + std::to_string(screen.width - 119) +
                                       "+300 -bw 0 -bg '#C00000' -fg '#C00000'",
                                   desktop->Environment(), [&] { return !Shown("xlogo").empty(); });
    ASSERT_FALSE(Shown("xlogo").empty()) << "the client did not show in three starts";
    // The client's place, and its frame's where a window manager declares one (a manager declares
    // it a moment after the client shows).
    const std::string client = Shown("xlogo");
    const bool managed =
        RunCommand("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos;
    std::vector<int> extents;
    if (managed) ASSERT_TRUE(WaitUntil([&] { return !(extents = FrameExtents(client)).empty(); }, 10)) << "no frame";
    else extents = {0, 0, 0, 0};
    Place red = PlaceOf(client);
    // A manager may keep a new window wholly on the screen; one moved after it maps stays where it
    // is moved.
    if (managed && red.x + 250 <= screen.width) {
        RunCommand("xdotool windowmove " + client + " " + std::to_string(screen.width - 119 - extents[0]) + " 300");
        WaitUntil([&] { return (red = PlaceOf(client)).x + 250 > screen.width; }, 10);
    }
    ASSERT_LT(red.x, screen.width);
    ASSERT_GT(red.x + 250, screen.width) << "the window was kept on the screen";
    const int left = red.x;
    const int frameLeft = red.x - extents[0], frameTop = red.y - extents[2];
    const int width = (screen.width - frameLeft) & ~1, height = (extents[2] + 200 + extents[3]) & ~1;

    auto recorder = desktop->Start("recorder");
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = Shown("Recorder")).empty(); }, 60)) << desktop->Report(true);
    Click(PlaceOf(id), kWindowX, kBarY);
    ASSERT_TRUE(WaitUntil([&] { return Shown("Recorder").empty(); }, 10)) << "the recorder stays for the pick";
    RunCommand("xdotool mousemove " + std::to_string(left + 60) + " " + std::to_string(red.y + 100));
    ASSERT_TRUE(WaitUntil([&] { return MappedWindowAt(left, red.y, 250, 3); }, 10)) << "no ring on the client";
    RunCommand("xdotool click 1");
    std::vector<fs::path> files;
    ASSERT_TRUE(WaitUntil([&] { return !(files = Recordings(home + "/runtime")).empty(); }, 10))
        << "nothing recorded" << (OtherShown("Recorder", id).empty() ? "" : ": the recorder says it could not start");
    RunCommand("xdotool mousemove 10 10");
    sleep(1);
    ASSERT_FALSE((id = PauseAndStop()).empty()) << "not shown when paused";
    EXPECT_EQ(ProbeVideo(files[0], "width,height"), std::to_string(width) + "," + std::to_string(height) + "\n");
    const Frame frame = LastFrame(files[0], home, width, height);
    ASSERT_EQ(frame.rgb.size(), size_t(width) * size_t(height) * 3u);
    EXPECT_TRUE(frame.Near(red.x - frameLeft + 30, red.y - frameTop + 100, 0xC0, 0, 0));
}

TEST_F(RecorderRoad, UnderAWindowManagerAPickedWindowIsRecordedWithTheFrameTheManagerDeclares)
{
    ASSERT_EQ(RunCommandStatus("command -v openbox && command -v xlogo && command -v xprop && command -v ffmpeg"), 0);
    OwnDisplay();
    if (HasFatalFailure()) return;
    // The manager is ready once it has claimed the screen.
    windowManager = std::make_unique<StagedProcess>("/bin/sh", std::vector<std::string>{"-c", "exec openbox"},
                                                    desktop->Environment());
    ASSERT_TRUE(WaitUntil([&] {
        return RunCommand("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos;
    }, 30)) << "openbox did not start";

    // A red client, which the manager frames and declares the frame of. A client that ends (an
    // X toolkit program ends on an X error) or that the manager has not framed within 10 s (seen
    // on a loaded machine, the manager just started) is started again.
    std::unique_ptr<StagedProcess> client;
    std::string clientTries;
    std::string clientId;
    std::vector<int> extents;
    for (int attempt = 0; attempt < 3 && extents.empty(); ++attempt) {
        client.reset();
        clientId.clear();
        client = std::make_unique<StagedProcess>(
            "/bin/sh", std::vector<std::string>{"-c", "exec xlogo -geometry 300x200+200+150 -bw 0 -bg '#C00000' -fg '#C00000'"},
            desktop->Environment());
        WaitUntil([&] {
            return client->Ended(0) || (!(clientId = Shown("xlogo")).empty() && !(extents = FrameExtents(clientId)).empty());
        }, 10);
        if (extents.empty())
            clientTries += client->Ended(0) ? " a client ended (status " + std::to_string(client->ExitCode()) + ", signal " +
                                                  std::to_string(client->TerminatingSignal()) + ");"
                                            : " a client was not framed in 10 s (" + (clientId.empty() ? std::string("not shown") : "shown") + ");";
    }
    ASSERT_FALSE(extents.empty()) << "openbox framed no client;" << clientTries << "\n" << desktop->Report();
    const int left = extents[0], right = extents[1], top = extents[2], bottom = extents[3];
    ASSERT_GT(top, 0) << "a frame with a title bar";
    // The manager places the frame where the client asked for it; the client is at its place in it.
    Place place;
    ASSERT_TRUE(WaitUntil([&] {
        place = PlaceOf(clientId);
        return place.x == 200 + left && place.y == 150 + top;
    }, 10)) << place.x << ", " << place.y;
    ASSERT_EQ(place.width, 300);
    ASSERT_EQ(place.height, 200);

    auto recorder = desktop->Start("recorder");
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = Shown("Recorder")).empty(); }, 60)) << desktop->Report(true);
    Click(PlaceOf(id), kWindowX, kBarY);
    ASSERT_TRUE(WaitUntil([&] { return Shown("Recorder").empty(); }, 10)) << "the recorder stays for the pick";
    // Pointed at on the frame's title bar, the client is ringed (the picker holds the pointer);
    // the click picks it, and the recording takes in its whole frame. The pointer then goes off
    // the window, out of the recording.
    RunCommand("xdotool mousemove " + std::to_string(place.x + 150) + " " + std::to_string(place.y - top / 2));
    ASSERT_TRUE(WaitUntil([&] { return MappedWindowAt(place.x, place.y, 300, 3); }, 10)) << "no ring on the client";
    RunCommand("xdotool click 1");
    std::vector<fs::path> files;
    ASSERT_TRUE(WaitUntil([&] { return !(files = Recordings(home + "/runtime")).empty(); }, 10)) << "nothing recorded";
    RunCommand("xdotool mousemove 1000 740");
    sleep(2);
    ASSERT_FALSE((id = PauseAndStop()).empty()) << "not shown when paused";
    const std::string probe = ProbeVideo(files[0], "width,height");
    ASSERT_FALSE(probe.empty());
    // MPEG-4 takes even sizes: an odd side loses its last pixel.
    const int width = (left + 300 + right) & ~1, height = (top + 200 + bottom) & ~1;
    EXPECT_EQ(probe, std::to_string(width) + "," + std::to_string(height) + "\n")
        << "extents " << left << ", " << right << ", " << top << ", " << bottom;

    // The recording starts at the frame's corner: the title bar across its top, the red client
    // below it from its left edge to its right, and under that the frame's bottom edge.
    const Frame frame = LastFrame(files[0], home, width, height);
    ASSERT_EQ(frame.rgb.size(), size_t(width) * size_t(height) * 3u);
    const struct {
        int x, y;
        bool red;
    } points[] = {{left + 4, top + 4, true},    {left + 295, top + 4, true}, {left + 4, top + 194, true},
                  {left + 295, top + 194, true}, {left + 150, top + 100, true}, {left + 150, top / 2, false},
                  {left + 4, top / 2, false},    {left + 295, top / 2, false}};
    for (const auto& point : points)
        EXPECT_EQ(frame.Near(point.x, point.y, 0xC0, 0, 0), point.red) << point.x << ", " << point.y;
    if (bottom >= 4) {
        EXPECT_FALSE(frame.Near(left + 150, top + 202, 0xC0, 0, 0)) << "the frame's bottom edge";
    }
}
