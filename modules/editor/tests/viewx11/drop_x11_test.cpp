// Drag and drop of page views on an X server: xdotool drags objects from one host process to
// another, within one host and onto its trash can, and with the right button.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "ViewHostProcess.h"
#include "kpl/display.h"

namespace {

// Both hosts are 640 x 560 and show a 1024 x 768 page fitted with its margins: zoom 0.625 less the
// margins, the page's corner 13.5 and 50 pixels into the client area.
constexpr float kDropZoom = 0.625f * (460.0f / 480.0f);
constexpr float kDropLeft = 13.5f, kDropTop = 50.0f;

struct DropHostObject {
    int x, y;
    bool visible;
};

struct DropHostObjects {
    int count = -1, selected = -1;
    std::vector<DropHostObject> objects;
};

DropHostObjects DropParseObjects(const std::string& line)
{
    DropHostObjects out;
    std::istringstream in(line);
    std::string word;
    in >> word >> out.count >> out.selected;
    while (in >> word) {
        DropHostObject object{};
        int visible = 0;
        if (std::sscanf(word.c_str(), "%d,%d,%d", &object.x, &object.y, &visible) == 3) {
            object.visible = visible != 0;
            out.objects.push_back(object);
        }
    }
    return out;
}

// A host with its client area's screen origin.
class DropHost {
public:
    DropHost(const std::string& name, int x) : title(name + "-" + std::to_string(getpid())), host(title, {"--x", std::to_string(x)})
    {
        if (!host.Running() || host.Line() != "ready") return;
        ready = std::sscanf(host.Ask("origin").c_str(), "origin %d %d", &originX, &originY) == 2 &&
                host.Ask("tool SELECTION") == "ok";
    }
    // The screen point of a page point.
    std::pair<int, int> Screen(float x, float y) const
    {
        return {originX + static_cast<int>(std::lround(kDropLeft + x * kDropZoom)),
                originY + static_cast<int>(std::lround(kDropTop + y * kDropZoom))};
    }
    DropHostObjects Objects() { return DropParseObjects(host.Ask("objects")); }
    // Waits until the host's objects satisfy `check`; the last answer.
    template <class Check>
    DropHostObjects WaitFor(Check check)
    {
        DropHostObjects last;
        WaitUntil([&] { return check(last = Objects()); });
        return last;
    }

    std::string title;
    ViewHost host;
    bool ready = false;
    int originX = 0, originY = 0;
};

// A press, moves in small steps (so that the drag protocol sees the pointer travel) and a release.
void DropDrag(std::pair<int, int> from, std::pair<int, int> to, int button = 1)
{
    std::string command = "xdotool mousemove " + std::to_string(from.first) + " " + std::to_string(from.second) +
                          " sleep 0.2 mousedown " + std::to_string(button);
    for (int i = 1; i <= 30; ++i)
        command += " mousemove " + std::to_string(from.first + (to.first - from.first) * i / 30) + " " +
                   std::to_string(from.second + (to.second - from.second) * i / 30) + " sleep 0.03";
    command += " sleep 0.3 mouseup " + std::to_string(button);
    RunCommand(command);
}

bool DropNear(int a, float b, float tolerance = 4.0f) { return std::fabs(static_cast<float>(a) - b) <= tolerance; }

class DropX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        kpl::SelectDisplayBackend(kpl::DisplayBackend::X11);
        if (kpl::CurrentDisplayBackend() != kpl::DisplayBackend::X11) GTEST_SKIP() << "no X display";
    }
};

TEST_F(DropX11, AnImageFromTheOtherProcessLandsUnderThePointerAndLeavesItsSource)
{
    DropHost target("drop-target", 0), source("drop-source", 640);
    ASSERT_TRUE(target.ready && source.ready);
    ASSERT_EQ(source.host.Ask("add image 100 100 300 250"), "ok");
    ASSERT_EQ(target.Objects().count, 0);

    DropDrag(source.Screen(200, 175), target.Screen(500, 400));

    const DropHostObjects landed = target.WaitFor([](const DropHostObjects& o) { return o.count == 1; });
    ASSERT_EQ(landed.count, 1);
    EXPECT_EQ(landed.selected, 1);
    EXPECT_TRUE(DropNear(landed.objects[0].x, 500) && DropNear(landed.objects[0].y, 400))
        << landed.objects[0].x << "," << landed.objects[0].y;
    EXPECT_TRUE(landed.objects[0].visible);
    EXPECT_EQ(target.host.Ask("focus"), "focus 1");
    // Moved away: it leaves the source page.
    EXPECT_EQ(source.WaitFor([](const DropHostObjects& o) { return o.count == 0; }).count, 0);

    EXPECT_EQ(target.host.Ask("canundo"), "canundo 1");
    ASSERT_EQ(target.host.Ask("undo"), "ok");
    EXPECT_EQ(target.Objects().count, 0);
    EXPECT_EQ(target.host.Ask("canundo"), "canundo 0");
}

TEST_F(DropX11, TheOwnSelectionMovesWithinThePageAndGoesOnTheTrashCan)
{
    DropHost host("drop-own", 0);
    ASSERT_TRUE(host.ready);
    ASSERT_EQ(host.host.Ask("add rect 100 100 200 180"), "ok");

    DropDrag(host.Screen(150, 140), host.Screen(450, 340));
    DropHostObjects moved = host.WaitFor([](const DropHostObjects& o) {
        return o.count == 1 && !o.objects.empty() && o.objects[0].x > 300;
    });
    ASSERT_EQ(moved.count, 1);
    EXPECT_TRUE(DropNear(moved.objects[0].x, 450) && DropNear(moved.objects[0].y, 340))
        << moved.objects[0].x << "," << moved.objects[0].y;
    EXPECT_TRUE(moved.objects[0].visible);

    // The trash can (48 x 48) stands 1.2 of its size from the client area's bottom-right corner.
    DropDrag(host.Screen(450, 340), {host.originX + 640 - 34, host.originY + 560 - 34});
    EXPECT_EQ(host.WaitFor([](const DropHostObjects& o) { return o.count == 0; }).count, 0);
}

TEST_F(DropX11, ADismissedRightButtonDropMenuInsertsNothing)
{
    DropHost target("drop-menu-target", 0), source("drop-menu-source", 640);
    ASSERT_TRUE(target.ready && source.ready);
    ASSERT_EQ(source.host.Ask("add rect 100 100 300 250"), "ok");

    DropDrag(source.Screen(200, 175), target.Screen(500, 400), 3);
    // The drop menu is up in the target: Escape closes it without a choice.
    for (int i = 0; i < 6; ++i) {
        usleep(300 * 1000);
        RunCommand("xdotool key Escape");
    }
    const DropHostObjects kept = source.WaitFor([](const DropHostObjects& o) { return o.count == 1 && o.objects[0].visible; });
    ASSERT_EQ(kept.count, 1);
    EXPECT_TRUE(DropNear(kept.objects[0].x, 200) && DropNear(kept.objects[0].y, 175));
    EXPECT_EQ(target.Objects().count, 0);
    EXPECT_EQ(target.host.Ask("canundo"), "canundo 0");
}

} // namespace
