// The notebook's first window as a teacher meets it on a cold start (fresh user folders, no system
// program running): the tools palette the first notebook starts shows as soon as the frame does,
// not after it; a click on the File menu's title sent as soon as the frame shows opens the menu,
// and at that moment the frame around the menu is whole: the tool bar's pictures, the page on its
// desk and the page sorter with the page's thumbnail are drawn, not left blank for later.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"
#include "XWindowQuery.h"

// A namespace of its own: the X tests are built as one unit.
namespace first_window {

constexpr uint32_t kDesk = 0xF6F8FC, kPanelBlue = 0x3573D7, kWhite = 0xFFFFFF, kBarLine = 0xB4B4B4;
// The File menu's title in the frame.
constexpr int kFileMenu[] = {17, 9};

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // right and bottom inclusive
    bool Valid() const { return right >= left && bottom >= top; }
    int Width() const { return Valid() ? right - left + 1 : 0; }
    int Height() const { return Valid() ? bottom - top + 1 : 0; }
    bool Holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    void Add(int x, int y)
    {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
};

// A picture of a window read through the server (32 bits a pixel), with the part a popup covers
// left out of every question.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB
    Box covered;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool Seen(int x, int y) const { return !covered.Holds(x, y); }
    // The bounding box of the seen pixels of `colour` inside `area`.
    Box BoxOf(uint32_t colour, const Box& area) const
    {
        Box box;
        for (int y = std::max(area.top, 0); y <= std::min(area.bottom, height - 1); ++y)
            for (int x = std::max(area.left, 0); x <= std::min(area.right, width - 1); ++x)
                if (Seen(x, y) && At(x, y) == colour) box.Add(x, y);
        return box;
    }
    // The bounding box of the seen pixels inside `area` that are not `colour`.
    Box BoxOtherThan(uint32_t colour, const Box& area) const
    {
        Box box;
        for (int y = std::max(area.top, 0); y <= std::min(area.bottom, height - 1); ++y)
            for (int x = std::max(area.left, 0); x <= std::min(area.right, width - 1); ++x)
                if (Seen(x, y) && At(x, y) != colour) box.Add(x, y);
        return box;
    }
};

Picture TakePicture(xcb_connection_t* c, xcb_window_t window)
{
    Picture picture;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (g == nullptr) return picture;
    const uint16_t width = g->width, height = g->height;
    std::free(g);
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr);
    if (image == nullptr) return picture;
    const uint8_t* bytes = xcb_get_image_data(image);
    const size_t length = static_cast<size_t>(xcb_get_image_data_length(image));
    if (image->depth >= 24 && length >= size_t{width} * height * 4) {
        picture.width = width;
        picture.height = height;
        picture.pixels.resize(size_t{width} * height);
        for (size_t i = 0; i < picture.pixels.size(); ++i)
            picture.pixels[i] = uint32_t(bytes[i * 4 + 2]) << 16 | uint32_t(bytes[i * 4 + 1]) << 8 | bytes[i * 4];
    }
    std::free(image);
    return picture;
}

// Where `window` lies in `in` (both on the screen).
Box PlaceIn(xcb_connection_t* c, xcb_window_t window, xcb_window_t in)
{
    Box box;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, in, 0, 0), nullptr);
    if (g != nullptr && t != nullptr) box = Box{t->dst_x, t->dst_y, t->dst_x + g->width - 1, t->dst_y + g->height - 1};
    std::free(g);
    std::free(t);
    return box;
}

// The shown override-redirect windows without a title (the program's menus and other popups).
std::set<uint32_t> Popups(xcb_connection_t* c)
{
    std::set<uint32_t> popups;
    for (const XTopLevel& window : XTopLevelsOf(c))
        if (window.overrideRedirect && window.viewable && window.name.empty()) popups.insert(window.id);
    return popups;
}

// The longest the first notebook's frame holds itself back for the palette it started.
constexpr std::chrono::milliseconds kPaletteWaitsAtMost{1000};

class NotebookFirstWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool"), 0) << "xdotool is missing (scripts/deps installs it)";
        c = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        desktop = std::make_unique<StagedDesktop>("notebook-first-window", 54500);
        ASSERT_TRUE(desktop->Ok());
    }
    void TearDown() override
    {
        desktop.reset();
        if (c != nullptr) xcb_disconnect(c);
    }
    xcb_connection_t* c = nullptr;
    std::unique_ptr<StagedDesktop> desktop;
};

TEST_F(NotebookFirstWindow, IsWholeWhenItsFileMenuFirstOpens)
{
    const auto started = std::chrono::steady_clock::now();
    auto notebook = desktop->Start("notebook");
    ASSERT_TRUE(notebook->Started());
    XWindowQuery untitled;
    untitled.name = "Untitled - Notebook";
    const std::string id = XWaitForWindow(untitled, 60);
    ASSERT_FALSE(id.empty()) << "no notebook window";
    {
        // The frame waits for the palette's window, which is then shown already; a palette that
        // takes longer than the frame's second of waiting (a machine that busy) may come after it.
        const auto frameAfter = std::chrono::steady_clock::now() - started;
        XWindowQuery palette;
        palette.name = "Tools";
        const bool paletteShown = !XFindWindow(palette).empty();
        const std::string later = paletteShown ? std::string() : XWaitForWindow(palette, 30);
        EXPECT_FALSE(later.empty() && !paletteShown) << "no palette at all";
        EXPECT_TRUE(paletteShown || frameAfter >= kPaletteWaitsAtMost)
            << "the palette showed after a frame that did not wait for it ("
            << std::chrono::duration_cast<std::chrono::milliseconds>(frameAfter).count() << " ms after the start)";
    }
    const auto frame = static_cast<xcb_window_t>(std::stoul(id));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const Box place = PlaceIn(c, frame, root);
    ASSERT_TRUE(place.Valid());

    // The click, sent through the server at once, is sent again each second should one come
    // before the frame takes input; the frame is read the moment a new popup shows.
    const std::set<uint32_t> before = Popups(c);
    uint32_t menu = 0;
    for (int attempt = 0; attempt < 20 && menu == 0; ++attempt) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                            static_cast<int16_t>(place.left + kFileMenu[0]), static_cast<int16_t>(place.top + kFileMenu[1]),
                            0);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
        WaitUntil(
            [&] {
                for (uint32_t popup : Popups(c))
                    if (before.count(popup) == 0) menu = popup;
                return menu != 0;
            },
            1);
    }
    ASSERT_NE(menu, 0u) << "the File menu does not open";
    Picture shot = TakePicture(c, frame);
    ASSERT_GT(shot.width, 600);
    shot.covered = PlaceIn(c, menu, frame);
    RunCommand("xdotool key Escape");

    // The tool bar: the row between the two lines below the menu bar (looked for right of the
    // menu) shows pictures (more than its background and a separator's colour) where the menu
    // leaves it seen.
    {
        SCOPED_TRACE("tool bar");
        const int column = std::max(2, shot.covered.right + 3);
        int top = 1;
        while (top < 120 && shot.At(column, top) != kBarLine) ++top;
        int bottom = top + 1;
        while (bottom < 120 && shot.At(column, bottom) != kBarLine) ++bottom;
        ASSERT_LT(bottom, 120) << "no tool bar below the menu bar";
        std::set<uint32_t> colours;
        for (int y = top + 1; y < bottom; ++y)
            for (int x = 0; x < shot.width; ++x)
                if (shot.Seen(x, y)) colours.insert(shot.At(x, y));
        EXPECT_GT(colours.size(), 8u) << "the tool bar's buttons are not drawn";
    }

    // The page sorter: the side panel's blue frame down the right, its list on the desk's colour
    // with the page's thumbnail on it.
    Box panel;
    {
        SCOPED_TRACE("page sorter");
        for (int x = shot.width / 2; x < shot.width && !panel.Valid(); ++x) {
            int blue = 0;
            for (int y = 0; y < shot.height; ++y) blue += shot.At(x, y) == kPanelBlue;
            if (blue > shot.height / 2) panel = shot.BoxOf(kPanelBlue, Box{x, 0, shot.width - 1, shot.height - 1});
        }
        ASSERT_TRUE(panel.Valid()) << "no side panel";
        const Box list = shot.BoxOf(kDesk, panel);
        ASSERT_GT(list.Width(), 50) << "the page sorter's list is not drawn";
        const Box thumbnail = shot.BoxOtherThan(kDesk, Box{list.left + 2, list.top + 2, list.right - 2, list.top + 150});
        EXPECT_GT(thumbnail.Width(), 40) << "no page thumbnail";
        EXPECT_GT(thumbnail.Height(), 30) << "no page thumbnail";
    }

    // The page: white on the desk left of the panel, most of the desk's height.
    {
        SCOPED_TRACE("page");
        const Box desk = shot.BoxOf(kDesk, Box{0, 0, panel.left - 1, shot.height - 1});
        ASSERT_GT(desk.Height(), shot.height / 2) << "the page's desk is not drawn";
        const Box page = shot.BoxOf(kWhite, desk);
        EXPECT_GT(page.Height(), desk.Height() * 3 / 4) << "the page is not drawn";
        EXPECT_GT(page.Width(), desk.Width() / 3) << "the page is not drawn";
    }

    RunCommand("xdotool key ctrl+q");
    EXPECT_TRUE(notebook->Ended(30)) << "the notebook does not end by Ctrl+Q";
}

} // namespace first_window
