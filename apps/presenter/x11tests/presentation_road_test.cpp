// The spotlight and the reveal blind with the staged programs on an X display over a two-colour
// root pattern: the spotlight shows the desktop in its hole, grey around it and a blue ring; the
// pointer in the hole is over the window below; a drag on the grey moves the hole; the buttons
// show their hover face while the pointer rests on them. Only one tool runs at a time, also after
// a killed one, and "<CLOSE>" ends the running tool. The blind pulled down uncovers the desktop
// above its bevelled edge. The drags are driven with xdotool: the move drag's confinement, the ring
// drags, and the right-click menus, whose Transparency item is greyed without a compositing
// manager. One test runs xcompmgr, with which the overlays are translucent.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <xcb/xcb.h>

#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"

namespace {

constexpr uint32_t kGrey = 0x505050;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kButtonFace = 0x3A3A3A;
constexpr uint32_t kButtonHover = 0x5A5A5A;

XWindowShot RootShot(const std::string& dir)
{
    const std::string id = RunCommand("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
    return TakeXWindowShot(id.substr(0, id.find('\n')), dir);
}

int ScreenSide(const char* which)
{
    const std::string text = RunCommand(std::string("xwininfo -root | sed -n 's/.*") + which + ": *\\([0-9]*\\).*/\\1/p'");
    return std::atoi(text.c_str());
}

void Drag(int x1, int y1, int x2, int y2)
{
    std::string command = "xdotool mousemove " + std::to_string(x1) + " " + std::to_string(y1) + " mousedown 1";
    for (int i = 1; i <= 20; ++i)
        command += " mousemove " + std::to_string(x1 + (x2 - x1) * i / 20) + " " + std::to_string(y1 + (y2 - y1) * i / 20);
    RunCommand(command + " sleep 0.2 mouseup 1");
}

// Where the pointer is.
std::pair<int, int> Pointer()
{
    const std::string text = RunCommand("xdotool getmouselocation --shell");
    const auto value = [&](const char* name) {
        const size_t at = text.find(name);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::strlen(name));
    };
    return {value("X="), value("Y=")};
}

// Moves the pointer from (x1, y1) to (x2, y2) in 20 steps.
std::string Steps(int x1, int y1, int x2, int y2)
{
    std::string command;
    for (int i = 1; i <= 20; ++i)
        command += " mousemove " + std::to_string(x1 + (x2 - x1) * i / 20) + " " + std::to_string(y1 + (y2 - y1) * i / 20);
    return command;
}

// The ring seen from (x, y) along (dx, dy): how far its first blue pixel and the first pixel past
// it lie; -1 when there is none.
std::pair<int, int> RingAlong(const XWindowShot& shot, int x, int y, int dx, int dy)
{
    int inner = -1;
    for (int d = 0; d < 2000; ++d) {
        const uint32_t pixel = shot.Pixel(x + d * dx, y + d * dy);
        if (pixel == 0xFFFFFFFF) break;
        if (inner < 0 && pixel == kBlue) inner = d;
        if (inner >= 0 && pixel != kBlue) return {inner, d};
    }
    return {inner, -1};
}

// The shown popup menus: their places and sizes, as xwininfo lists them (the menus' class is
// "#32768"), the first opened last.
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

// The darkest pixel (by the sum of its channels) of a rectangle of the shot.
uint32_t Darkest(const XWindowShot& shot, int left, int top, int right, int bottom)
{
    uint32_t darkest = 0xFFFFFF;
    const auto sum = [](uint32_t c) { return (c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF); };
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (sum(shot.Pixel(x, y) & 0xFFFFFF) < sum(darkest)) darkest = shot.Pixel(x, y) & 0xFFFFFF;
    return darkest;
}

// Whether a compositing manager owns _NET_WM_CM_S<screen> on the display.
bool CompositorRuns()
{
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    bool owned = false;
    if (atom != nullptr) {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        owned = owner != nullptr && owner->owner != XCB_NONE;
        free(owner);
    }
    free(atom);
    xcb_disconnect(c);
    return owned;
}

// The alpha a window's _NET_WM_WINDOW_OPACITY gives (its top byte); -1 without the property.
int WindowAlpha(const std::string& id)
{
    const std::string text = RunCommand("xprop -id " + id + " _NET_WM_WINDOW_OPACITY");
    const size_t at = text.find("= ");
    if (at == std::string::npos) return -1;
    return static_cast<int>(std::strtoul(text.c_str() + at + 2, nullptr, 10) >> 24);
}

class PresentationRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo && command -v xsetroot"), 0)
            << "xdotool, xwd, xwininfo or xsetroot is missing (scripts/deps installs them)";
        // A client that stays connected, so that the server does not reset (and forget the root
        // colour) whenever the last program closes its connection.
        holder = std::make_unique<StagedProcess>("/usr/bin/xdotool", std::vector<std::string>{"sleep", "600"},
                                                 std::map<std::string, std::string>{});
        desktop = std::make_unique<StagedDesktop>("presentation-road", 57000);
        ASSERT_TRUE(desktop->Ok());
        home = desktop->Home();
        // Set again until the root shows it: should the holder connect only after xsetroot has
        // gone, the server resets and the root is black again.
        ASSERT_TRUE(WaitUntil([&] {
            RunCommand("xsetroot -solid '#F0E0C0'");
            const XWindowShot root = RootShot(home);
            return root.Valid() && root.Pixel(2, 2) == 0xF0E0C0u;
        }, 10)) << "the root does not take its colour";
        width = ScreenSide("Width");
        height = ScreenSide("Height");
        ASSERT_GT(width, 300);
        ASSERT_GT(height, 300);
    }
    void TearDown() override
    {
        desktop.reset();
        RunCommand("xsetroot -def");
        holder.reset();
    }
    bool Shown(const std::string& title) { return !XWindowIdOf(title).empty(); }
    // Starts the spotlight and waits for its grey over the screen (`shot`, the first picture
    // showing it); null when it does not come.
    std::unique_ptr<StagedProcess> StartSpotlight(XWindowShot& shot)
    {
        auto spotlight = desktop->Start("spotlight");
        if (!WaitUntil([&] { return Shown("Spotlight"); }, 60)) {
            ADD_FAILURE() << "no spotlight window";
            return nullptr;
        }
        if (!WaitUntil([&] { return (shot = RootShot(home)).Valid() && shot.Pixel(20, height / 2) == kGrey; }, 20)) {
            ADD_FAILURE() << "no grey over the screen";
            return nullptr;
        }
        return spotlight;
    }
    // Ends a running tool by a second start's <CLOSE>.
    void CloseTool(const std::string& program, StagedProcess& running)
    {
        auto close = desktop->Start(program, {"<CLOSE>"});
        ASSERT_TRUE(close->Ended(30));
        EXPECT_TRUE(running.Ended(30)) << program << " does not end after <CLOSE>";
    }

    std::unique_ptr<StagedProcess> holder;
    std::unique_ptr<StagedDesktop> desktop;
    std::string home;
    int width = 0, height = 0;
};

} // namespace

TEST_F(PresentationRoad, SpotlightHoleRingMoveAndOneToolAtATime)
{
    auto spotlight = desktop->Start("spotlight");
    ASSERT_TRUE(WaitUntil([&] { return Shown("Spotlight"); }, 60)) << "no spotlight window";
    const int m = std::min(width, height);
    const int half = static_cast<int>(m * 0.3) / 2 + m / 100; // with the ring
    const int cx = width / 2, cy = height / 2;
    XWindowShot shot;
    ASSERT_TRUE(WaitUntil([&] { return (shot = RootShot(home)).Valid() && shot.Pixel(20, cy) == kGrey; }, 20));
    EXPECT_EQ(shot.Pixel(cx, cy), 0xF0E0C0u) << "the desktop shows in the hole";
    EXPECT_EQ(shot.Pixel(cx + half - 4, cy), kBlue) << "the ring";
    EXPECT_EQ(shot.Pixel(cx, cy + half + 4), kGrey);

    // The menu button at the top right shows its hover face while the pointer rests on it.
    const int menuX = width - 71, menuY = 25;
    const auto face = [&] { return (shot = RootShot(home)).Valid() ? shot.Pixel(menuX + 1, menuY + 1) : 0u; };
    EXPECT_EQ(face(), kButtonFace);
    RunCommand("xdotool mousemove " + std::to_string(menuX + 10) + " " + std::to_string(menuY + 10));
    EXPECT_TRUE(WaitUntil([&] { return face() == kButtonHover; }, 10)) << "no hover face on the menu button";
    RunCommand("xdotool mousemove 20 " + std::to_string(cy));
    EXPECT_TRUE(WaitUntil([&] { return face() == kButtonFace; }, 10)) << "the hover face stays after the pointer left";

    // The pointer in the hole is over what lies below (the input shape), on the grey over the
    // spotlight.
    const auto windowUnder = [](int x, int y) {
        const std::string text = RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                                            " sleep 0.1 getmouselocation --shell | sed -n 's/^WINDOW=//p'");
        return std::atol(text.c_str());
    };
    const long overlay = std::atol(XWindowIdOf("Spotlight").c_str());
    EXPECT_EQ(windowUnder(20, cy), overlay);
    EXPECT_NE(windowUnder(cx, cy), overlay);

    // The other tool does not start while this one runs, and leaves the spotlight as it is.
    auto reveal = desktop->Start("reveal");
    ASSERT_TRUE(reveal->Ended(30)) << "a second presentation tool keeps running";
    EXPECT_FALSE(Shown("Reveal"));
    EXPECT_TRUE(Shown("Spotlight"));

    // A drag on the grey moves the hole with the pointer.
    Drag(100, cy, 300, cy);
    ASSERT_TRUE(WaitUntil([&] { return (shot = RootShot(home)).Valid() && shot.Pixel(cx + 200, cy) == 0xF0E0C0u; }, 10))
        << "the hole did not follow the drag";
    EXPECT_EQ(shot.Pixel(cx - half + 50, cy), kGrey);
    EXPECT_EQ(shot.Pixel(cx + 200 + half - 4, cy), kBlue);

    // "<CLOSE>" from a second start ends the spotlight; "<close>" does not.
    auto lower = desktop->Start("spotlight", {"<close>"});
    ASSERT_TRUE(lower->Ended(30));
    EXPECT_FALSE(spotlight->Ended(1));
    auto close = desktop->Start("spotlight", {"<CLOSE>"});
    ASSERT_TRUE(close->Ended(30));
    ASSERT_TRUE(spotlight->Ended(30)) << "the spotlight does not end after <CLOSE>";
}

TEST_F(PresentationRoad, BlindPulledDownAndAToolAfterAKilledOne)
{
    auto reveal = desktop->Start("reveal");
    ASSERT_TRUE(WaitUntil([&] { return Shown("Reveal"); }, 60)) << "no reveal window";
    XWindowShot shot;
    ASSERT_TRUE(WaitUntil([&] { return (shot = RootShot(home)).Valid() && shot.Pixel(20, 200) == kGrey; }, 20));

    Drag(width / 3, 20, width / 3, 320);
    ASSERT_TRUE(WaitUntil([&] { return (shot = RootShot(home)).Valid() && shot.Pixel(20, 200) == 0xF0E0C0u; }, 10))
        << "the blind did not come down";
    EXPECT_EQ(shot.Pixel(20, 299), 0xF0E0C0u);
    EXPECT_EQ(shot.Pixel(20, 301), 0x707070u); // the light band of the edge
    EXPECT_EQ(shot.Pixel(20, 310), 0x303030u); // the dark band
    EXPECT_EQ(shot.Pixel(20, 320), kGrey);

    // A killed tool leaves nothing that keeps the other one out.
    desktop->Runs("reveal", SIGKILL);
    ASSERT_TRUE(reveal->Ended(10));
    auto spotlight = desktop->Start("spotlight");
    EXPECT_TRUE(WaitUntil([&] { return Shown("Spotlight"); }, 60)) << "the spotlight does not start after a killed reveal";
    CloseTool("spotlight", *spotlight);
}

// A drag on the grey confines the pointer to the rectangle that keeps the hole's centre on the
// monitor; the release frees it.
TEST_F(PresentationRoad, SpotlightMoveDragIsConfinedSoTheCentreStaysOnTheMonitor)
{
    XWindowShot shot;
    auto spotlight = StartSpotlight(shot);
    ASSERT_TRUE(spotlight);
    const int cx = width / 2, cy = height / 2;
    // Pressed 130 px from the right edge and 300 px from the top: the centre may go 130 px right
    // and 300 px up at most, so the pointer stays right of x - cx and above cy + y.
    const int px = width - 130, py = 300;
    const int left = px - cx, bottom = height - cy + py;
    // The program confines the pointer once it has read the press, to a window of the confining
    // rectangle's place and size that it maps at the bottom of the stack: the moves wait for it
    // (a loaded machine reads the press late, and moves made before the confinement are not
    // confined). The pointer is freed once the program has read the release, a move after it
    // going all the way.
    const std::string target = " mousemove 100 " + std::to_string(height - 14);
    const int top = std::max(0, py - cy), right = std::min(width, width - cx + px);
    const std::string confining = " " + std::to_string(right - left) + "x" + std::to_string(bottom - top) + "+" +
                                  std::to_string(left) + "+" + std::to_string(top) + " ";
    RunCommand("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " mousedown 1");
    EXPECT_TRUE(WaitUntil([&] { return XStacking().find(confining) != std::string::npos; }, 10))
        << "no confining window at" << confining << "\n" << XStacking();
    RunCommand("xdotool" + Steps(px, py, 100, height - 14));
    std::pair<int, int> held, free;
    EXPECT_TRUE(WaitUntil([&] { return (held = Pointer()) == std::make_pair(left, bottom - 1); }, 10))
        << "the pointer left the confining rectangle: at " << held.first << ", " << held.second << ", not " << left
        << ", " << bottom - 1;
    RunCommand("xdotool mouseup 1" + target);
    EXPECT_TRUE(WaitUntil(
        [&] {
            RunCommand("xdotool" + target);
            return (free = Pointer()) == std::make_pair(100, height - 14);
        },
        10))
        << "the confinement outlived the drag: the pointer at " << free.first << ", " << free.second;
    // The centre went along to the monitor's left edge and near its foot (the screen may show
    // the hole on its way there first).
    const int radius = static_cast<int>(std::min(width, height) * 0.3) / 2;
    int ring = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (!(shot = RootShot(home)).Valid() || shot.Pixel(3, height - 3) != 0xF0E0C0u) return false;
            ring = RingAlong(shot, 0, height - 3, 1, 0).first;
            return std::abs(ring - radius) <= 1;
        },
        10))
        << "the hole did not follow the drag to the monitor's left edge: its ring at x = " << ring << ", not "
        << radius;
    EXPECT_EQ(shot.Pixel(cx, cy), kGrey);

    CloseTool("spotlight", *spotlight);
}

// A drag on the circle's ring resizes it about its centre with the ring at the pointer, between
// 10 % and 90 % of the smaller monitor side. The ring lies around the hole.
TEST_F(PresentationRoad, SpotlightRingDragResizesTheCircleWithinItsLimits)
{
    XWindowShot shot;
    auto spotlight = StartSpotlight(shot);
    ASSERT_TRUE(spotlight);
    const int m = std::min(width, height), ring = m / 100;
    const int cx = width / 2, cy = height / 2;
    // The hole's radius (the first blue pixel is its edge's next) and the ring's width.
    int half = static_cast<int>(m * 0.3) / 2;
    ASSERT_EQ(RingAlong(shot, cx, cy, 1, 0), std::make_pair(half - 1, half - 1 + ring));

    struct Step {
        const char* what;
        int to;   // the pointer's last distance from the centre, to the right
        int half; // the hole's radius then; 0: where the ring follows the pointer
    };
    const Step steps[] = {
        {"outwards", 300, 0},
        {"far outwards", width / 2 - 5, static_cast<int>(m * 0.9) / 2},
        {"to the centre", 10, static_cast<int>(m * 0.1) / 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Pressed 4 px inside the ring's outer edge.
        const int from = half + ring - 4;
        RunCommand("xdotool mousemove " + std::to_string(cx + from) + " " + std::to_string(cy + 2) + " mousedown 1" +
                   Steps(cx + from, cy + 2, cx + step.to, cy + 2) + " sleep 0.2 mouseup 1 sleep 0.2 mousemove 20 20");
        ASSERT_TRUE(WaitUntil([&] {
            return (shot = RootShot(home)).Valid() && RingAlong(shot, cx, cy, 1, 0).first != half - 1;
        }, 10)) << "the circle kept its size";
        const auto [inner, outer] = RingAlong(shot, cx, cy, 1, 0);
        EXPECT_EQ(outer - inner, ring);
        // Round: about the same radius upwards, downwards and to the left.
        for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}})
            EXPECT_NEAR(RingAlong(shot, cx, cy, dx, dy).first, inner, 2) << dx << "," << dy;
        if (step.half != 0) {
            EXPECT_EQ(inner + 1, step.half);
        } else {
            // The ring's outer edge keeps to the pointer at the press point's scale.
            EXPECT_NEAR(inner + 1 + ring, step.to * (half + ring) / std::hypot(from, 2.0), 2.0);
            EXPECT_GT(outer, step.to - ring);
            EXPECT_LT(inner, step.to);
        }
        half = inner + 1;
    }
    CloseTool("spotlight", *spotlight);
}

// A right click opens the menu at the pointer; without a compositor its Transparency item is
// greyed and opens nothing. The rectangle chosen there has its width dragged by the side of its
// ring, and with Shift a corner drag keeps its proportions.
TEST_F(PresentationRoad, SpotlightMenuAtThePointerAndTheRectanglesRingDrags)
{
    XWindowShot shot;
    auto spotlight = StartSpotlight(shot);
    ASSERT_TRUE(spotlight);
    const int m = std::min(width, height), ring = m / 100;
    const int cx = width / 2, cy = height / 2;

    RunCommand("xdotool mousemove 300 300 click 3");
    std::vector<XWindowPlace> menus;
    ASSERT_TRUE(WaitUntil([&] { return (menus = Menus()).size() == 1; }, 10)) << "no menu after a right click";
    const XWindowPlace menu = menus[0];
    EXPECT_EQ(menu.x, 300);
    EXPECT_EQ(menu.y, 300);
    // Four items and a separator (8 px) inside a 1 px frame.
    const int item = (menu.height - 2 - 8) / 4;
    ASSERT_GT(item, 10);
    const auto row = [&](int index) { return menu.y + 1 + index * item; };
    ASSERT_TRUE(WaitUntil([&] { return (shot = RootShot(home)).Valid() && shot.Pixel(menu.x + 5, row(1) + 5) != kGrey; }, 5));
    if (const char* keep = std::getenv("SPOTLIGHT_MENU_SHOT")) RunCommand("xwd -root -silent -out '" + std::string(keep) + "'");
    const uint32_t size = Darkest(shot, menu.x + 2, row(1), menu.x + menu.width - 2, row(2));
    const uint32_t transparency = Darkest(shot, menu.x + 2, row(2), menu.x + menu.width - 2, row(3));
    EXPECT_LT(size, 0x303030u) << "the Size item is not written in the text colour";
    EXPECT_EQ(transparency, 0x6D6D6Du) << "the Transparency item is not greyed";
    // Its submenu does not open; the Shape item's does, beside the menu.
    RunCommand("xdotool mousemove " + std::to_string(menu.x + 40) + " " + std::to_string(row(2) + item / 2) + " sleep 0.6");
    EXPECT_EQ(Menus().size(), 1u) << "the greyed Transparency item opened its submenu";
    RunCommand("xdotool mousemove " + std::to_string(menu.x + 40) + " " + std::to_string(row(0) + item / 2));
    ASSERT_TRUE(WaitUntil([&] { return (menus = Menus()).size() == 2; }, 5)) << "the Shape submenu does not open";
    const XWindowPlace shapes = menus[0];
    EXPECT_EQ(shapes.x, menu.x + menu.width);
    // The rectangle: after four shapes and the separator.
    const int rectangleY = shapes.y + 1 + 4 * item + 8 + item / 2;
    RunCommand("xdotool mousemove " + std::to_string(shapes.x + 40) + " " + std::to_string(row(0) + item / 2) +
               " sleep 0.2 mousemove " + std::to_string(shapes.x + 40) + " " + std::to_string(rectangleY) +
               " sleep 0.2 click 1 sleep 0.2 mousemove 20 20");
    ASSERT_TRUE(WaitUntil([] { return Menus().empty(); }, 5)) << "the menu stays open";
    const int half = static_cast<int>(m * 0.3) / 2;
    // A rectangle of 0.3 x 0.3: square, its ring as far along the diagonal as along the axes.
    ASSERT_TRUE(WaitUntil([&] {
        return (shot = RootShot(home)).Valid() && RingAlong(shot, cx, cy, 1, 1).second == RingAlong(shot, cx, cy, 1, 0).second;
    }, 10)) << "no rectangle after the menu's choice";
    // The hole's half sides (the first blue pixel is next to its edge).
    const auto halfSides = [&] {
        return std::pair{RingAlong(shot, cx, cy, 1, 0).first + 1, RingAlong(shot, cx, cy, 0, 1).first + 1};
    };
    auto [halfWidth, halfHeight] = halfSides();
    EXPECT_NEAR(halfWidth, half, 1);
    EXPECT_NEAR(halfHeight, half, 1);

    // The right side of the ring, pressed 4 px inside its outer edge and dragged 100 px outwards:
    // only the width grows, the ring's outer edge at the pointer's scale.
    const int side = halfWidth + ring - 4;
    RunCommand("xdotool mousemove " + std::to_string(cx + side) + " " + std::to_string(cy + 5) + " mousedown 1" +
               Steps(cx + side, cy + 5, cx + side + 100, cy + 5) + " sleep 0.2 mouseup 1 sleep 0.2 mousemove 20 20");
    ASSERT_TRUE(WaitUntil([&] { return (shot = RootShot(home)).Valid() && halfSides().first > halfWidth + 50; }, 10))
        << "the side drag did not widen the rectangle";
    // On a loaded machine a shot can come while a drag's last moves are still being painted: the
    // sides are read once two shots 200 ms apart agree.
    const auto settle = [&] {
        std::pair<int, int> settled = halfSides();
        return WaitUntil([&] {
            usleep(200 * 1000);
            shot = RootShot(home);
            const std::pair<int, int> now = halfSides();
            const bool same = shot.Valid() && now == settled;
            settled = now;
            return same;
        }, 10);
    };
    ASSERT_TRUE(settle()) << "the rectangle does not settle after the side drag";
    EXPECT_NEAR(halfSides().first + ring, (side + 100.0) * (halfWidth + ring) / side, 2.0);
    EXPECT_EQ(halfSides().second, halfHeight) << "the side drag changed the height";
    halfWidth = halfSides().first;
    const double proportion = static_cast<double>(halfWidth) / halfHeight;

    // The lower right corner of the ring with Shift, pulled right only: both sides grow alike.
    const int fromX = cx + halfWidth + ring - 4, fromY = cy + halfHeight + ring - 4;
    RunCommand("xdotool mousemove " + std::to_string(fromX) + " " + std::to_string(fromY) +
               " keydown shift sleep 0.3 mousedown 1" + Steps(fromX, fromY, fromX + 150, fromY) +
               // The proportional size follows the previous move's point, and a loaded machine
               // merges moves: the last ones come apart, so that the previous one is near the end.
               " sleep 0.3 mousemove " + std::to_string(fromX + 151) + " " + std::to_string(fromY) +
               " sleep 0.3 mousemove " + std::to_string(fromX + 150) + " " + std::to_string(fromY) +
               " sleep 0.3 mouseup 1 keyup shift sleep 0.2 mousemove 20 20");
    ASSERT_TRUE(WaitUntil([&] { return (shot = RootShot(home)).Valid() && halfSides().second > halfHeight + 10; }, 10))
        << "the Shift drag on the corner did not grow the height";
    ASSERT_TRUE(settle()) << "the rectangle does not settle after the Shift drag";
    const auto [shiftedWidth, shiftedHeight] = halfSides();
    EXPECT_GT(shiftedWidth, halfWidth + 40);
    EXPECT_NEAR(static_cast<double>(shiftedWidth) / shiftedHeight, proportion, 0.03)
        << shiftedWidth << " x " << shiftedHeight << " after " << halfWidth << " x " << halfHeight;

    CloseTool("spotlight", *spotlight);
}

// The blind's right-click menu opens at the pointer with Transparency greyed (no compositor) and
// its Exit ends the tool. The first movement past 4 px picks the axis: 4 px down, then right,
// slides the blind right. Back at 0 and released, the next drag picks again, and a pull down stops
// at 90 % of the monitor's height.
TEST_F(PresentationRoad, BlindMenuAndTheDragsAxis)
{
    auto reveal = desktop->Start("reveal");
    ASSERT_TRUE(WaitUntil([&] { return Shown("Reveal"); }, 60)) << "no reveal window";
    XWindowShot shot;
    ASSERT_TRUE(WaitUntil([&] { return (shot = RootShot(home)).Valid() && shot.Pixel(20, 200) == kGrey; }, 20));
    constexpr uint32_t kDesktop = 0xF0E0C0;

    RunCommand("xdotool mousemove 400 300 mousedown 1 mousemove 400 302 mousemove 400 304 sleep 0.2");
    ASSERT_TRUE((shot = RootShot(home)).Valid());
    EXPECT_EQ(shot.Pixel(400, 20), kGrey) << "4 px moved the blind";
    RunCommand("xdotool" + Steps(400, 304, 700, 304) + " sleep 0.2 mouseup 1 sleep 0.2");
    ASSERT_TRUE(WaitUntil([&] { return (shot = RootShot(home)).Valid() && shot.Pixel(150, 500) == kDesktop; }, 10))
        << "the blind did not slide right";
    EXPECT_EQ(shot.Pixel(150, 20), kDesktop);
    EXPECT_NE(shot.Pixel(320, 500), kDesktop);
    EXPECT_EQ(shot.Pixel(20, 320), kDesktop) << "the blind moved down too";

    // Back to 0, released; then pulled down far.
    RunCommand("xdotool mousemove 700 500 mousedown 1" + Steps(700, 500, 300, 500) + " sleep 0.2 mouseup 1 sleep 0.2");
    ASSERT_TRUE(WaitUntil([&] { return (shot = RootShot(home)).Valid() && shot.Pixel(150, 500) == kGrey; }, 10))
        << "the blind did not come back";
    RunCommand("xdotool mousemove 400 20 mousedown 1" + Steps(400, 20, 400, height - 2) + " sleep 0.2 mouseup 1 sleep 0.2");
    const int stop = static_cast<int>(height * 0.9);
    ASSERT_TRUE(WaitUntil([&] { return (shot = RootShot(home)).Valid() && shot.Pixel(20, stop - 2) == kDesktop; }, 10))
        << "the blind did not come down to 90 %";
    EXPECT_EQ(shot.Pixel(20, stop + 1), 0x707070u) << "the blind's edge is not at 90 %";
    EXPECT_EQ(shot.Pixel(width - 20, stop + 20), kGrey);

    // The menu at the pointer, on the blind's part still shown.
    RunCommand("xdotool mousemove 300 " + std::to_string(stop + 30) + " click 3");
    std::vector<XWindowPlace> menus;
    ASSERT_TRUE(WaitUntil([&] { return (menus = Menus()).size() == 1; }, 10)) << "no menu after a right click";
    const XWindowPlace menu = menus[0];
    EXPECT_EQ(menu.x, 300);
    // Transparency and Exit with a separator (8 px) between, inside a 1 px frame; shown above the
    // pointer when there is no room below.
    const int item = (menu.height - 2 - 8) / 2;
    ASSERT_GT(item, 10);
    EXPECT_TRUE(menu.y == stop + 30 || menu.y + menu.height == stop + 30) << menu.y;
    ASSERT_TRUE(WaitUntil([&] { return (shot = RootShot(home)).Valid() && shot.Pixel(menu.x + 5, menu.y + 5) != kGrey; }, 5));
    EXPECT_EQ(Darkest(shot, menu.x + 2, menu.y + 1, menu.x + menu.width - 2, menu.y + 1 + item), 0x6D6D6Du)
        << "the Transparency item is not greyed";
    EXPECT_LT(Darkest(shot, menu.x + 2, menu.y + 1 + item + 8, menu.x + menu.width - 2, menu.y + 1 + 2 * item + 8),
              0x303030u);
    RunCommand("xdotool mousemove " + std::to_string(menu.x + 40) + " " + std::to_string(menu.y + 1 + item / 2) + " sleep 0.6");
    EXPECT_EQ(Menus().size(), 1u) << "the greyed Transparency item opened its submenu";
    RunCommand("xdotool mousemove " + std::to_string(menu.x + 40) + " " + std::to_string(menu.y + 1 + item + 8 + item / 2) +
               " sleep 0.2 click 1");
    EXPECT_TRUE(reveal->Ended(30)) << "Exit in the menu does not end the tool";
    EXPECT_FALSE(Shown("Reveal"));
}

// With a compositing manager the overlays are translucent: the spotlight starts at alpha 229
// (0.9), and the blind, opaque at first, takes alpha 204 from its menu's "20%".
TEST_F(PresentationRoad, OverlaysAreTranslucentWithACompositor)
{
    ASSERT_EQ(RunCommandStatus("command -v xcompmgr && command -v xprop"), 0)
        << "xcompmgr or xprop is missing (scripts/deps installs them)";
    StagedProcess compositor("/usr/bin/xcompmgr", {}, {});
    ASSERT_TRUE(compositor.Started());
    ASSERT_TRUE(WaitUntil([] { return CompositorRuns(); }, 20)) << "xcompmgr does not take the compositing selection";

    auto spotlight = desktop->Start("spotlight");
    ASSERT_TRUE(WaitUntil([&] { return Shown("Spotlight"); }, 60)) << "no spotlight window";
    const std::string overlay = XWindowIdOf("Spotlight");
    EXPECT_TRUE(WaitUntil([&] { return WindowAlpha(overlay) == 229; }, 10))
        << "the spotlight's alpha is " << WindowAlpha(overlay);
    CloseTool("spotlight", *spotlight);

    auto reveal = desktop->Start("reveal");
    ASSERT_TRUE(WaitUntil([&] { return Shown("Reveal"); }, 60)) << "no reveal window";
    const std::string blind = XWindowIdOf("Reveal");
    EXPECT_EQ(WindowAlpha(blind), -1) << "the blind starts opaque";
    RunCommand("xdotool mousemove 300 300 click 3");
    std::vector<XWindowPlace> menus;
    ASSERT_TRUE(WaitUntil([&] { return (menus = Menus()).size() == 1; }, 10)) << "no menu after a right click";
    const XWindowPlace menu = menus[0];
    const int item = (menu.height - 2 - 8) / 2;
    ASSERT_GT(item, 10);
    // Transparency is not greyed: its submenu opens beside the menu; "20%" is its third item.
    RunCommand("xdotool mousemove " + std::to_string(menu.x + 40) + " " + std::to_string(menu.y + 1 + item / 2));
    ASSERT_TRUE(WaitUntil([&] { return (menus = Menus()).size() == 2; }, 10)) << "the Transparency submenu does not open";
    const XWindowPlace opacities = menus[0];
    EXPECT_EQ(opacities.x, menu.x + menu.width);
    RunCommand("xdotool mousemove " + std::to_string(opacities.x + 30) + " " + std::to_string(menu.y + 1 + item / 2) +
               " sleep 0.2 mousemove " + std::to_string(opacities.x + 30) + " " +
               std::to_string(opacities.y + 1 + 2 * item + item / 2) + " sleep 0.2 click 1");
    ASSERT_TRUE(WaitUntil([] { return Menus().empty(); }, 5)) << "the menu stays open";
    EXPECT_TRUE(WaitUntil([&] { return WindowAlpha(blind) == 204; }, 10)) << "the blind's alpha is " << WindowAlpha(blind);
    CloseTool("reveal", *reveal);
}
