// The teacher's road through the activity wizard on an X display, with fresh user folders and a
// copy of the staged install whose gallery install pass has imported the shipped starter pack: the
// notebook's Insert > New Activity... opens the wizard; a subject, an age range and a template are
// picked, Next leads through the topic, refine and review steps and Finish puts the activity page
// into the notebook. Three activities go into one notebook, a page each, and each is played on the
// screen with its objective panel. Saved and opened again, the pages are still activities: Insert >
// Edit Activity... opens the wizard on its refine step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"
#include "kpl/text.h"

namespace {

namespace fs = std::filesystem;

struct Origin {
    int x = 0, y = 0, width = 0, height = 0;
};

Origin OriginOf(const std::string& id)
{
    const std::string info = RunCommand("xwininfo -id " + id);
    return {XInfoNumber(info, "Absolute upper-left X:"), XInfoNumber(info, "Absolute upper-left Y:"),
            XInfoNumber(info, "Width:"), XInfoNumber(info, "Height:")};
}

// A mapped window whose title is `title` exactly, or "".
std::string ShownWindowOf(const std::string& title)
{
    std::string id = RunCommand("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// The xdotool commands that bring the pointer to (x, y) of the screen and wait until it is there.
// It goes by a pixel beside it first: a synced move to where the pointer already is waits for a
// motion that never comes.
std::string MoveTo(int x, int y)
{
    return "mousemove " + std::to_string(x + 1) + " " + std::to_string(y) + " mousemove --sync " + std::to_string(x) +
           " " + std::to_string(y);
}

// A click at (x, y) of the screen.
void ClickAt(int x, int y)
{
    RunCommand("xdotool " + MoveTo(x, y) + " click 1");
    usleep(300 * 1000);
}

// A click at (x, y) of the window at `origin`.
void ClickIn(const Origin& origin, int x, int y) { ClickAt(origin.x + x, origin.y + y); }

// The File menu's title and Exit; the Insert menu's title and its New Activity and Edit Activity items.
constexpr int kFileMenu = 17, kFileExit = 263, kInsertMenu = 120, kInsertNewActivity = 75, kInsertEditActivity = 97;

// Chooses a menu item: a click on the menu's title in the menu bar, then on the item. On a loaded
// machine the menu can open late: the item is chosen again until `done`.
template <class Done>
bool MenuItem(const Origin& frame, int titleX, int itemY, Done done)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) RunCommand("xdotool key Escape");
        ClickIn(frame, titleX, 9);
        ClickIn(frame, titleX + 40, itemY);
        if (WaitUntil(done, attempt < 2 ? 10 : 30)) return true;
    }
    return false;
}

// The text of the package entry `entry` (unzip -p).
std::string Entry(const std::string& package, const std::string& entry)
{
    return RunCommand("unzip -p '" + package + "' '" + entry + "' 2>/dev/null");
}

// The page metadata value `name` of a notebook's objects.xml (base64 of UTF-16 text), as UTF-8.
std::string MetadataText(const std::string& objects, const std::string& name)
{
    const size_t item = objects.find("NAME=\"" + name + "\"");
    const size_t value = item == std::string::npos ? item : objects.find("VALUE=\"", item);
    if (value == std::string::npos) return {};
    const size_t begin = value + 7, end = objects.find('"', begin);
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = begin; i < end && objects[i] != '='; ++i) {
        const size_t digit = kDigits.find(objects[i]);
        if (digit == std::string::npos) return {};
        bits = (bits << 6) | static_cast<uint32_t>(digit);
        if ((count += 6) >= 8) bytes.push_back(static_cast<char>((bits >> (count -= 8)) & 0xFF));
    }
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return kpl::ToUtf8(text);
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Whether `bytes` hold `text` (ASCII) as it is or in UTF-16 (little-endian), as rich text stores it.
bool Holds(const std::string& bytes, const std::string& text)
{
    std::string wide;
    for (char c : text) wide += std::string{c, '\0'};
    return bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos;
}

// The root window's id.
std::string RootWindowId()
{
    std::string id = RunCommand("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// The pool's colour, the captions' colours (the first category's and the second's) and the tick's
// and the cross's on a played page.
constexpr uint32_t kPoolColour = 0xF5EBC8, kFirstCaption = 0xAAC8F0, kSecondCaption = 0xFAC896;
constexpr uint32_t kTickColour = 0x009628, kCrossColour = 0xC81414;

using PlayBox = xshot::Box;

// Whether two boxes stand at the same place, give or take a few pixels.
bool Near(const PlayBox& box, const PlayBox& other)
{
    return other.Valid() && std::abs(box.X() - other.X()) <= 4 && std::abs(box.Y() - other.Y()) <= 4;
}

// The bounding box of the pixels of `colour` (within `within` when it is valid, else left of the
// page sorter, whose pictures of the other pages hold the same colours: it docks at the right of
// the maximized frame, past seven eighths of the screen).
PlayBox PlayBoxOf(const XWindowShot& shot, uint32_t colour, const PlayBox& within)
{
    return xshot::BoxOf(shot, colour, within.Valid() ? within : PlayBox{0, 0, shot.Width() * 7 / 8, shot.Height() - 1});
}

// The pieces in the pool: colours other than the pool's and white that cover at least half of a
// square box of at least 40 x 40 (a card with its picture; not the tools palette, the drawer's
// tab or the objective's tab over the pool), with their boxes.
std::map<uint32_t, PlayBox> PiecesIn(const XWindowShot& shot, const PlayBox& pool)
{
    std::map<uint32_t, int> counts;
    for (int y = pool.top; y <= pool.bottom; y += 2)
        for (int x = pool.left; x <= pool.right; x += 2) ++counts[shot.Pixel(x, y)];
    std::map<uint32_t, PlayBox> pieces;
    for (const auto& [colour, count] : counts) {
        if (colour == kPoolColour || colour == 0xFFFFFF || count < 400) continue;
        const PlayBox box = PlayBoxOf(shot, colour, pool);
        const int width = box.right - box.left, height = box.bottom - box.top;
        // Counted on every second pixel of either axis.
        if (width >= 40 && height >= 40 && std::abs(width - height) * 5 <= std::max(width, height) &&
            count * 8 >= width * height)
            pieces[colour] = box;
    }
    return pieces;
}

// A drag with the left button in small steps, as a hand makes it.
void PlayDrag(int fromX, int fromY, int toX, int toY)
{
    std::string drag = "xdotool " + MoveTo(fromX, fromY) + " mousedown 1";
    for (int i = 1; i <= 20; ++i)
        drag += " sleep 0.02 mousemove " + std::to_string(fromX + (toX - fromX) * i / 20) + " " +
                std::to_string(fromY + (toY - fromY) * i / 20);
    RunCommand(drag + " sleep 0.2 mouseup 1");
}

// A shipped template's page as a player sees it: the name its pictures are kept under, and where
// the areas that pieces are sorted into lie on the screen, found by the captions' colours (none
// when a caption is missing).
struct PageLayout {
    const char* name;
    std::vector<PlayBox> (*areas)(const XWindowShot& screen);
};

// Two Groups: two areas side by side, each of its caption's colour (the caption above it too).
const PageLayout kGroupsPage{"groups", [](const XWindowShot& screen) {
    const PlayBox left = PlayBoxOf(screen, kFirstCaption, {}), right = PlayBoxOf(screen, kSecondCaption, {});
    return left.Valid() && right.Valid() ? std::vector<PlayBox>{left, right} : std::vector<PlayBox>{};
}};

// Two Topics: a grid of two rows, captioned on its left, and two columns, captioned above it; its
// four cells, by rows.
const PageLayout kGridPage{"grid", [](const XWindowShot& screen) {
    const PlayBox rows = PlayBoxOf(screen, kFirstCaption, {}), columns = PlayBoxOf(screen, kSecondCaption, {});
    std::vector<PlayBox> cells;
    if (!rows.Valid() || !columns.Valid()) return cells;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            cells.push_back({columns.left + column * (columns.right - columns.left) / 2,
                             rows.top + row * (rows.bottom - rows.top) / 2,
                             columns.left + (column + 1) * (columns.right - columns.left) / 2,
                             rows.top + (row + 1) * (rows.bottom - rows.top) / 2});
    return cells;
}};

class WizardRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo && command -v unzip"), 0)
            << "xdotool, xwd, xwininfo or unzip is missing (scripts/deps installs them)";
        desktop = std::make_unique<StagedDesktop>("wizard-road", 56000);
        ASSERT_TRUE(desktop->Ok());
        home = desktop->Home();
        install = home + "/install";
        CopyInstall();
        if (WithContent()) InstallStarterPack();
    }
    virtual bool WithContent() const { return true; }
    // The system program the notebook started ends by its own command file.
    void TearDown() override { desktop.reset(); }

    // The staged install without its machine-wide data and without the gallery's (which the
    // gallery's road tests reset in the stage while they run): hard links where the file system
    // allows, so nothing here may write into a copied file in place.
    void CopyInstall()
    {
        const fs::path stage = KAVRA_STAGE_DIR;
        fs::create_directories(install);
        for (const auto& entry : fs::directory_iterator(stage)) {
            if (entry.path().filename() == "var" || entry.path().filename() == "gallery-data") continue;
            const fs::path to = fs::path(install) / entry.path().filename();
            std::error_code linked;
            fs::copy(entry.path(), to, fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                                           fs::copy_options::create_hard_links, linked);
            if (linked) {
                fs::remove_all(to);
                fs::copy(entry.path(), to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            }
        }
    }
    // The starter pack installed as on a teacher's machine: shipped in gallery-data/install, it is
    // imported into the install's content repository by the gallery's install pass, run without a
    // display and without the machine's clip art (thousands of pictures). The build's own copy of
    // the pack: the staged one goes while the gallery's road tests reset its data.
    void InstallStarterPack()
    {
        fs::remove_all(install + "/system/app_gallery");
        fs::create_directories(install + "/gallery-data/install");
        fs::copy_file(KAVRA_STARTER_PACK, install + "/gallery-data/install/starter-content.zip");
        std::map<std::string, std::string> environment = desktop->Environment();
        environment["KAVRA_CLIP_ART_FOLDER"] = "";
        StagedProcess pass("/usr/bin/env", {"-u", "DISPLAY", install + "/gallery", "-install"}, environment);
        ASSERT_TRUE(pass.Started());
        ASSERT_TRUE(pass.Ended(120)) << "the gallery's install pass does not end";
        ASSERT_EQ(pass.ExitCode(), 0);
        ASSERT_TRUE(fs::exists(install + "/var/kavra/content/contentrepository.db")) << "no content repository";
        ASSERT_FALSE(fs::exists(install + "/gallery-data/install")) << "the starter pack is not imported";
    }
    std::unique_ptr<StagedProcess> Notebook(const std::vector<std::string>& arguments = {})
    {
        return std::make_unique<StagedProcess>(install + "/notebook", arguments, desktop->Environment());
    }
    // Waits for the frame titled `title` and its first paint; its id.
    std::string Frame(const std::string& title)
    {
        std::string id;
        if (!WaitUntil([&] { return !(id = XWindowIdOf(title)).empty(); }, 60)) return {};
        WaitForTheSplashToGo();
        return id;
    }
    // A picture of the window `id`, kept as <home>/shots/<name>.png when KAVRA_ROAD_SHOTS is set.
    XWindowShot Shot(const std::string& id, const std::string& name)
    {
        if (std::getenv("KAVRA_ROAD_SHOTS") != nullptr) {
            fs::create_directories(std::string(std::getenv("KAVRA_ROAD_SHOTS")));
            RunCommand("xwd -silent -id " + id + " -out '" + home + "/shot.xwd' && ffmpeg -loglevel error -y -i '" +
                       home + "/shot.xwd' '" + std::getenv("KAVRA_ROAD_SHOTS") + "/" + name + ".png'");
        }
        return TakeXWindowShot(id, home);
    }

    // Plays the finished page on the screen (see below).
    void PlayThePage(const PageLayout& layout);
    // A drop-down of the topic step: its field, and its entry (0 the first) `entryX` from the
    // field's centre.
    struct Pick {
        int x, y, entryX, index;
    };
    // Insert > New Activity... in the notebook whose frame is at `frame`, through the four steps
    // with the ages 5 to 7: the subject and template tiles at `subjectX` and `templateX`, the
    // topic step's `picks`, Next on the refine and review steps, Finish (see below).
    void NewActivity(const Origin& frame, const std::string& name, int subjectX, int templateX,
                     const std::vector<Pick>& picks);
    // The objective panel of the page on the screen rests as a tab at the bottom of the page; a
    // click on it brings it up, the next takes it back (see below).
    void SlideThePanel(const std::string& name);
    // A piece of the pool dropped near the bottom of the page's first area, where the panel lay
    // when it stuck in the middle of the page, is seen in the area with its mark. Its colour and
    // the area's middle on the screen.
    struct Dropped {
        uint32_t colour = 0;
        int x = 0, y = 0;
    };
    Dropped DropNearTheBottom(const PageLayout& layout, const std::string& name);

    std::unique_ptr<StagedDesktop> desktop;
    std::string home, install;
};

// The finished page played on the screen (a picture of the root: the tools palette lies over the
// frame): Show the answers puts pieces in their areas, Start again brings them home, a drop in the
// right area gives the tick and the piece a place of the area's layout, a drop in a wrong area
// the cross, Check the answers keeps both and marks the pieces left in the pool, and Start again
// brings everything home unmarked.
void WizardRoad::PlayThePage(const PageLayout& layout)
{
    const std::string root = RootWindowId(), name = layout.name;
    XWindowShot screen = Shot(root, name + "-0-page");
    const PlayBox pool = PlayBoxOf(screen, kPoolColour, {});
    ASSERT_TRUE(pool.Valid()) << "no pool";
    const std::map<uint32_t, PlayBox> pieces = PiecesIn(screen, pool);
    ASSERT_GE(pieces.size(), 2u) << "fewer than two pieces in the pool";
    const std::vector<PlayBox> areas = layout.areas(screen);
    ASSERT_FALSE(areas.empty()) << "no areas";
    // The areas and the pool, without the page sorter's small picture of the page.
    PlayBox board = pool;
    for (const PlayBox& area : areas)
        board = {std::min(board.left, area.left), std::min(board.top, area.top), std::max(board.right, area.right),
                 std::max(board.bottom, area.bottom)};
    const auto areaOf = [&](const PlayBox& box) {
        for (size_t i = 0; i < areas.size(); ++i)
            if (areas[i].Holds(box.X(), box.Y())) return static_cast<int>(i);
        return -1;
    };
    const auto seen = [&](uint32_t colour) { return PlayBoxOf(screen, colour, board); };
    const auto allHomeUnmarked = [&] {
        for (const auto& [colour, box] : pieces)
            if (!Near(box, seen(colour))) return false;
        return !seen(kTickColour).Valid() && !seen(kCrossColour).Valid();
    };
    // The page's own menu, from the white page left of the top caption (the first of the two
    // captions of the top row; clear of the tools palette, which may lie over the pool and the
    // rows); its last three entries are Check the answers, Show the answers and Start again. The
    // menu opens below and right of the pointer, over the caption: shown while the caption's
    // colour there is gone.
    const PlayBox first = PlayBoxOf(screen, kFirstCaption, {}), second = PlayBoxOf(screen, kSecondCaption, {});
    const PlayBox& top = second.top < first.top ? second : first;
    const int menuX = top.left - 15, menuY = top.top + 10;
    const uint32_t underMenu = screen.Pixel(menuX + 20, menuY + 20);
    const auto menuShown = [&](const XWindowShot& picture) { return picture.Pixel(menuX + 20, menuY + 20) != underMenu; };
    const auto pageMenu = [&](const std::string& keys) {
        RunCommand("xdotool " + MoveTo(menuX, menuY) + " click 3");
        EXPECT_TRUE(WaitUntil([&] { return menuShown(TakeXWindowShot(root, home)); }, 10)) << "the page's menu does not open";
        RunCommand("xdotool key " + keys);
    };
    const auto describe = [&](uint32_t colour, const PlayBox& box) {
        char text[96];
        std::snprintf(text, sizeof text, "%06X at (%d,%d)-(%d,%d), area %d; ", colour, box.left, box.top, box.right,
                      box.bottom, areaOf(box));
        return std::string(text);
    };

    pageMenu("Up Up Return");
    std::map<uint32_t, PlayBox> solved;
    EXPECT_TRUE(WaitUntil([&] {
        screen = Shot(root, name + "-1-answers");
        solved.clear();
        for (const auto& [colour, box] : pieces)
            if (const PlayBox now = seen(colour); now.Valid() && !pool.Holds(now.X(), now.Y())) solved[colour] = now;
        return !solved.empty();
    }, 10)) << "Show the answers leaves every piece in the pool";
    ASSERT_FALSE(solved.empty());
    for (const auto& [colour, box] : solved) EXPECT_NE(areaOf(box), -1) << "a piece is shown outside the areas";
    pageMenu("Up Return");
    EXPECT_TRUE(WaitUntil([&] {
        screen = Shot(root, name + "-2-start-again");
        return allHomeUnmarked();
    }, 10)) << "Start again does not bring the pieces home unmarked";

    // The right drop: a piece shown in the first area, let go in the middle of that area, takes one
    // of the places the answers were shown in there (the area's layout).
    uint32_t right = 0;
    for (const auto& [colour, box] : solved)
        if (right == 0 && areaOf(box) == 0) right = colour;
    ASSERT_NE(right, 0u) << "no answer is shown in the first area";
    const int rightArea = 0;
    PlayDrag(pieces.at(right).X(), pieces.at(right).Y(), areas[rightArea].X(), areas[rightArea].Y());
    const auto inLayout = [&](const PlayBox& box) {
        for (const auto& [colour, place] : solved)
            if (areaOf(place) == rightArea && Near(place, box)) return true;
        return false;
    };
    EXPECT_TRUE(WaitUntil([&] {
        screen = Shot(root, name + "-3-right-drop");
        return seen(kTickColour).Valid() && inLayout(seen(right));
    }, 10)) << "a drop in the right area gives no tick or not a place of the area's layout: "
            << describe(right, seen(right)) << [&] {
                   std::string shown = "shown: ";
                   for (const auto& [colour, place] : solved) shown += describe(colour, place);
                   return shown;
               }();
    // The wrong drop: another piece into an area not its own (any area, for a piece that belongs
    // in none), clear of the first piece.
    uint32_t wrong = 0; // another shown piece when there is one, else any other piece
    for (const auto& [colour, box] : pieces)
        if (colour != right && (wrong == 0 || solved.count(colour) != 0)) wrong = colour;
    const int own = solved.count(wrong) != 0 ? areaOf(solved.at(wrong)) : -1;
    const PlayBox& target = areas[own == 0 ? 1 : 0];
    const PlayBox placed = seen(right);
    constexpr int kSpots[][2] = {{0, 0}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
    int toX = 0, toY = 0;
    for (const auto& spot : kSpots) {
        toX = target.X() + spot[0] * (target.right - target.left) / 4;
        toY = target.Y() + spot[1] * (target.bottom - target.top) / 4;
        if (!placed.Holds(toX, toY)) break;
    }
    PlayDrag(pieces.at(wrong).X(), pieces.at(wrong).Y(), toX, toY);
    EXPECT_TRUE(WaitUntil([&] {
        screen = Shot(root, name + "-4-wrong-drop");
        return seen(kCrossColour).Valid();
    }, 10)) << "a drop in a wrong area gives no cross";
    // Check the answers keeps the two marks and marks the pieces left in the pool too (a piece that
    // belongs in an area with the cross).
    const auto poolMarked = [&] {
        return PlayBoxOf(screen, kTickColour, pool).Valid() || PlayBoxOf(screen, kCrossColour, pool).Valid();
    };
    EXPECT_FALSE(poolMarked()) << "the pool is marked before it is checked";
    pageMenu("Up Up Up Return");
    EXPECT_TRUE(WaitUntil([&] {
        screen = Shot(root, name + "-5-checked");
        return !menuShown(screen) && poolMarked() && seen(kTickColour).Valid() && seen(kCrossColour).Valid();
    }, 10)) << "Check the answers does not mark the pool or loses the marks";
    pageMenu("Up Return");
    EXPECT_TRUE(WaitUntil([&] {
        screen = Shot(root, name + "-6-start-again");
        return allHomeUnmarked();
    }, 10)) << "Start again does not bring the dropped pieces home unmarked";
}

// The objective panel's blue (its tab and the frame's border).
constexpr uint32_t kPanelBlue = 0x2668CE;

void WizardRoad::SlideThePanel(const std::string& name)
{
    const std::string root = RootWindowId();
    XWindowShot screen = Shot(root, name + "-7-panel");
    const PlayBox pool = PlayBoxOf(screen, kPoolColour, {});
    ASSERT_TRUE(pool.Valid()) << "no pool";
    // The page below the captions: the panel's blue there, away from the page sorter's pictures.
    const PlayBox page{pool.left, 0, pool.right, screen.Height() - 1};
    const PlayBox rest = PlayBoxOf(screen, kPanelBlue, page);
    ASSERT_TRUE(rest.Valid()) << "no objective panel";
    const int tabHeight = rest.bottom - rest.top;
    EXPECT_GT(rest.top, pool.Y()) << "the panel does not rest as a tab at the bottom of the page";
    EXPECT_LT(tabHeight, (pool.bottom - pool.top) / 2) << "more than the tab shows at rest";
    ClickAt(rest.X(), rest.Y());
    PlayBox up;
    EXPECT_TRUE(WaitUntil([&] {
        screen = Shot(root, name + "-8-panel-up");
        const PlayBox now = PlayBoxOf(screen, kPanelBlue, page);
        if (now.Valid() && Near(now, up) && now.bottom - now.top > 2 * tabHeight && now.top < pool.top) return true;
        up = now;
        return false;
    }, 10)) << "a click on the tab does not bring the panel up";
    ClickAt(up.X(), up.Y());
    EXPECT_TRUE(WaitUntil([&] {
        screen = Shot(root, name + "-9-panel-back");
        const PlayBox now = PlayBoxOf(screen, kPanelBlue, page);
        return Near(now, rest) && now.bottom - now.top <= tabHeight + 4;
    }, 10)) << "the next click does not take the panel back";
}

WizardRoad::Dropped WizardRoad::DropNearTheBottom(const PageLayout& layout, const std::string& name)
{
    const std::string root = RootWindowId();
    XWindowShot screen = Shot(root, name + "-10-bottom");
    const PlayBox pool = PlayBoxOf(screen, kPoolColour, {});
    const std::map<uint32_t, PlayBox> pieces = PiecesIn(screen, pool);
    const std::vector<PlayBox> areas = layout.areas(screen);
    EXPECT_FALSE(pieces.empty() || areas.empty()) << "no piece or no area";
    if (pieces.empty() || areas.empty()) return {};
    const auto& [colour, box] = *pieces.begin();
    const PlayBox& area = areas[0];
    const int x = area.X(), y = area.bottom - (box.bottom - box.top) / 2 - 4;
    PlayDrag(box.X(), box.Y(), x, y);
    EXPECT_TRUE(WaitUntil([&] {
        screen = Shot(root, name + "-11-dropped");
        const PlayBox now = PlayBoxOf(screen, colour, area);
        const bool marked = PlayBoxOf(screen, kTickColour, area).Valid() || PlayBoxOf(screen, kCrossColour, area).Valid();
        return now.Valid() && marked;
    }, 10)) << "a piece dropped near the bottom of an area is not seen in it with its mark";
    return {colour, area.X(), area.Y()};
}

} // namespace

// Positions in the wizard's dialog (no window manager frames it): the define step's tiles (the
// subjects Math and Science, the ages 5 to 7, the templates Two Groups and Two Topics), the
// topic step's drop-downs, the refine step's first library cells (and their pitch) and Include
// button, the review step's objective box, and the Next (Finish) and Cancel buttons.
constexpr int kSubjectY = 127, kFirstTileX = 83, kSecondTileX = 181, kRangeY = 267, kTemplateY = 405;
constexpr int kTopicX = 393, kTopicY = 91, kLeftCategoryX = 217, kRightCategoryX = 494, kCategoryY = 154;
// An opened drop-down list: its first entry ("Select a topic", "Select a category") lies 19 below
// the field's centre, the others 16 apart; the entry `index` (0 the first).
int EntryY(int fieldY, int index) { return fieldY + 19 + 16 * index; }
// The starter pack's entries for Science at the ages 5 to 7, in the lists' order (by name): the
// topics covering, diet, food group, habitat...; habitat's air, land, water; covering's feathers,
// fur, scales...
constexpr int kCovering = 1, kHabitat = 4, kLand = 2, kWater = 3, kFeathers = 1, kFur = 2;
constexpr int kLibraryCellX = 63, kLibraryCellY = 146, kCellPitch = 65, kIncludeX = 256, kIncludeY = 318;
constexpr int kPoolCellX = 63, kPoolCellY = 398;
// The context menu's Exclude from where the menu was asked for; a tooltip's background.
constexpr int kMenuExcludeX = 48, kMenuExcludeY = 34;
constexpr uint32_t kTooltipColour = 0xFFFFE1;
constexpr int kObjectiveX = 380, kObjectiveY = 567, kNextX = 121, kCancelX = 201, kButtonY = 622;
// The step indicators' centres and the shown step's blue.
constexpr int kIndicatorY = 19, kIndicatorStep = 36, kFirstIndicatorX = 19;
constexpr uint32_t kShownStepBlue = 0x2563C7;

// The step whose indicator is blue in the wizard's picture; -1 when none is.
int ShownStep(const XWindowShot& shot)
{
    for (int step = 0; step < 4; ++step) {
        const int x = kFirstIndicatorX + step * kIndicatorStep;
        int blue = 0;
        for (int dy = -8; dy <= 8; ++dy)
            for (int dx = -8; dx <= 8; ++dx) blue += shot.Pixel(x + dx, kIndicatorY + dy) == kShownStepBlue;
        if (blue > 40) return step;
    }
    return -1;
}

void WizardRoad::NewActivity(const Origin& frame, const std::string& name, int subjectX, int templateX,
                             const std::vector<Pick>& picks)
{
    std::string wizard;
    ASSERT_TRUE(MenuItem(frame, kInsertMenu, kInsertNewActivity,
                         [&] { return !(wizard = ShownWindowOf("Activity Wizard")).empty(); }));
    const Origin at = OriginOf(wizard);
    ASSERT_TRUE(WaitUntil([&] { return ShownStep(Shot(wizard, name + "-w1-define")) == 0; }, 30));
    ClickIn(at, subjectX, kSubjectY);
    ClickIn(at, kFirstTileX, kRangeY);
    ClickIn(at, templateX, kTemplateY);
    ClickIn(at, kNextX, kButtonY);
    ASSERT_TRUE(WaitUntil([&] { return ShownStep(Shot(wizard, name + "-w3-topic")) == 1; }, 30))
        << "Next does not lead to the topic step";
    for (const Pick& pick : picks) {
        ClickIn(at, pick.x, pick.y);
        ClickIn(at, pick.x + pick.entryX, EntryY(pick.y, pick.index));
    }
    Shot(wizard, name + "-w4-topic-chosen");
    for (int step = 2; step <= 3; ++step) {
        ClickIn(at, kNextX, kButtonY);
        ASSERT_TRUE(WaitUntil([&] { return ShownStep(Shot(wizard, name + "-w5-step")) == step; }, 30))
            << "Next does not lead to step " << step + 1;
    }
    ClickIn(at, kNextX, kButtonY);
    ASSERT_TRUE(WaitUntil([&] { return ShownWindowOf("Activity Wizard").empty(); }, 20)) << "Finish leaves the wizard open";
}

// Three activities in one notebook, as a teacher builds a lesson: Two Groups on Science, Two Topics
// on Science and Two Groups on Math. Each page plays, its objective panel rests as a tab and slides
// up and back, and a piece dropped near the bottom of an area stays in sight; the notebook is saved
// and opened again with the pieces where they were dropped.
TEST_F(WizardRoad, ThreeActivitiesAreBuiltInOneNotebookSavedAndEditedAgain)
{
    const std::string path = home + "/documents/activity.ink";
    const std::string objective = "Sort the animals by where they live";
    // The pieces dropped near the bottom, a page each.
    std::vector<Dropped> dropped;
    {
        auto notebook = Notebook();
        ASSERT_TRUE(notebook->Started());
        const std::string frame = Frame("Untitled - Notebook");
        ASSERT_FALSE(frame.empty()) << "no notebook window";
        const Origin origin = OriginOf(frame);
        std::string wizard;
        ASSERT_TRUE(MenuItem(origin, kInsertMenu, kInsertNewActivity,
                             [&] { return !(wizard = ShownWindowOf("Activity Wizard")).empty(); }))
            << "Insert > New Activity... opens no wizard\n"
            << desktop->Report();
        const Origin at = OriginOf(wizard);
        XWindowShot shot;
        ASSERT_TRUE(WaitUntil([&] { return ShownStep(shot = Shot(wizard, "1-define")) == 0; }, 30));

        // Define: Science, ages 5 to 7, the one-topic template (Two Groups); Next.
        ClickIn(at, kSecondTileX, kSubjectY);
        ClickIn(at, kFirstTileX, kRangeY);
        ClickIn(at, kFirstTileX, kTemplateY);
        Shot(wizard, "2-define-chosen");
        ClickIn(at, kNextX, kButtonY);
        ASSERT_TRUE(WaitUntil([&] { return ShownStep(shot = Shot(wizard, "3-topic")) == 1; }, 30))
            << "Next does not lead to the topic step";

        // Topic: habitat, land against water; Next.
        ClickIn(at, kTopicX, kTopicY);
        ClickIn(at, kTopicX - 57, EntryY(kTopicY, kHabitat));
        ClickIn(at, kLeftCategoryX, kCategoryY);
        ClickIn(at, kLeftCategoryX - 80, EntryY(kCategoryY, kLand));
        ClickIn(at, kRightCategoryX, kCategoryY);
        ClickIn(at, kRightCategoryX - 58, EntryY(kCategoryY, kWater));
        Shot(wizard, "4-topic-chosen");
        ClickIn(at, kNextX, kButtonY);
        ASSERT_TRUE(WaitUntil([&] { return ShownStep(shot = Shot(wizard, "5-refine")) == 2; }, 30))
            << "Next does not lead to the refine step";

        // Refine: the library's first item is included by its button.
        ClickIn(at, kLibraryCellX, kLibraryCellY);
        ClickIn(at, kIncludeX, kIncludeY);
        Shot(wizard, "6-refine-included");
        // The library's context menu on its second cell: Exclude marks that item. The menu is
        // chosen from once it shows, which a loaded machine can take a while to do.
        const std::string root = RootWindowId();
        const int excludeX = at.x + kLibraryCellX + kCellPitch + kMenuExcludeX;
        const int excludeY = at.y + kLibraryCellY + kMenuExcludeY;
        const uint32_t underMenu = TakeXWindowShot(root, home).Pixel(excludeX, excludeY);
        RunCommand("xdotool mousemove --sync " + std::to_string(at.x + kLibraryCellX + kCellPitch) + " " +
                   std::to_string(at.y + kLibraryCellY) + " click 3");
        EXPECT_TRUE(WaitUntil([&] { return TakeXWindowShot(root, home).Pixel(excludeX, excludeY) != underMenu; }, 10))
            << "the library's menu does not open";
        ClickIn(at, kLibraryCellX + kCellPitch + kMenuExcludeX, kLibraryCellY + kMenuExcludeY);
        // Resting on the third cell shows its item's name in a tooltip (a loaded machine can take
        // seconds to show it too).
        RunCommand("xdotool mousemove --sync " + std::to_string(at.x + kLibraryCellX + 2 * kCellPitch) + " " +
                   std::to_string(at.y + kLibraryCellY) + " mousemove_relative 2 2");
        EXPECT_TRUE(WaitUntil([&] { return TakeXWindowShot(root, home).Has(kTooltipColour); }, 20)) << "no tooltip";
        Shot(wizard, "6-refine-excluded");
        // The fourth pool item dragged before the first: the first three move up one place (the
        // dragged one, first now, is drawn selected).
        const XWindowShot before = Shot(wizard, "6-refine-pool");
        const auto cell = [](const XWindowShot& picture, int index) {
            return picture.Pixel(kPoolCellX + index * kCellPitch, kPoolCellY);
        };
        PlayDrag(at.x + kPoolCellX + 3 * kCellPitch, at.y + kPoolCellY, at.x + kPoolCellX - 25, at.y + kPoolCellY);
        EXPECT_TRUE(WaitUntil(
            [&] {
                const XWindowShot after = Shot(wizard, "6-refine-dragged");
                return cell(after, 1) == cell(before, 0) && cell(after, 2) == cell(before, 1) &&
                       cell(after, 3) == cell(before, 2) && cell(after, 4) == cell(before, 4);
            },
            5))
            << "the dragged item is not first";
        ClickIn(at, kNextX, kButtonY);
        ASSERT_TRUE(WaitUntil([&] { return ShownStep(shot = Shot(wizard, "7-review")) == 3; }, 30))
            << "Next does not lead to the review step";

        // Review: the objective typed over the template's; Finish.
        ClickIn(at, kObjectiveX, kObjectiveY);
        RunCommand("xdotool key ctrl+a BackSpace type --delay 20 '" + objective + "'");
        Shot(wizard, "8-review-objective");
        ClickIn(at, kNextX, kButtonY);
        ASSERT_TRUE(WaitUntil([&] { return ShownWindowOf("Activity Wizard").empty(); }, 20)) << "Finish leaves the wizard open";
        ASSERT_TRUE(WaitUntil([&] { return !XWindowIdOf("Untitled\\* - Notebook").empty(); }))
            << "the notebook is not changed";
        // The template's areas show on the page (the first category's blue), and it plays; Start
        // again leaves it as the wizard made it.
        EXPECT_TRUE(WaitUntil([&] { return Shot(frame, "9-page").Has(kFirstCaption); }, 10)) << "no areas on the page";
        ASSERT_NO_FATAL_FAILURE(PlayThePage(kGroupsPage));
        ASSERT_NO_FATAL_FAILURE(SlideThePanel("groups"));
        dropped.push_back(DropNearTheBottom(kGroupsPage, "groups"));

        // The first caption's width tells the pages apart: the grid's row captions are narrow.
        const auto captionWidth = [&] {
            const PlayBox caption = PlayBoxOf(Shot(root, "caption"), kFirstCaption, {});
            return caption.right - caption.left;
        };
        const int groupsCaption = captionWidth();
        // The second activity, on a new page after the first: the Two Topics template, covering in
        // the rows (feathers, fur) and habitat in the columns (land, water).
        constexpr int kFirstTopicX = 261, kSecondTopicX = 527, kRowX = 132, kFirstRowY = 231, kSecondRowY = 334;
        constexpr int kFirstColumnX = 295, kSecondColumnX = 514, kColumnY = 153;
        ASSERT_NO_FATAL_FAILURE(NewActivity(origin, "grid", kSecondTileX, kSecondTileX,
                                            {{kFirstTopicX, kTopicY, -57, kCovering},
                                             {kSecondTopicX, kTopicY, -57, kHabitat},
                                             {kRowX, kFirstRowY, -40, kFeathers},
                                             {kRowX, kSecondRowY, -40, kFur},
                                             {kFirstColumnX, kColumnY, -80, kLand},
                                             {kSecondColumnX, kColumnY, -58, kWater}}));
        EXPECT_TRUE(WaitUntil([&] { return captionWidth() < groupsCaption / 2; }, 10)) << "no grid on a new page";
        ASSERT_NO_FATAL_FAILURE(PlayThePage(kGridPage));
        ASSERT_NO_FATAL_FAILURE(SlideThePanel("grid"));
        dropped.push_back(DropNearTheBottom(kGridPage, "grid"));

        // The third: Math, ages 5 to 7, Two Groups, odd or even: even against odd (the lists by
        // name: multiple of, odd or even, sides; even, odd).
        constexpr int kOddOrEven = 2, kEven = 1, kOdd = 2;
        ASSERT_NO_FATAL_FAILURE(NewActivity(origin, "numbers", kFirstTileX, kFirstTileX,
                                            {{kTopicX, kTopicY, -57, kOddOrEven},
                                             {kLeftCategoryX, kCategoryY, -80, kEven},
                                             {kRightCategoryX, kCategoryY, -58, kOdd}}));
        EXPECT_TRUE(WaitUntil([&] { return captionWidth() > groupsCaption * 3 / 4; }, 10)) << "no groups on a new page";
        ASSERT_NO_FATAL_FAILURE(PlayThePage(kGroupsPage));
        ASSERT_NO_FATAL_FAILURE(SlideThePanel("numbers"));
        dropped.push_back(DropNearTheBottom(kGroupsPage, "numbers"));

        // Saved by its hot key, then the program ends.
        RunCommand("timeout 20 xdotool windowfocus --sync " + frame + " key ctrl+s");
        std::string dialog;
        ASSERT_TRUE(WaitUntil([&] { return !(dialog = XWindowIdOf("Save As")).empty(); })) << "no save dialog";
        RunCommand("timeout 20 xdotool windowfocus --sync " + dialog + " type --delay 20 '" + path + "'");
        RunCommand("xdotool key Return");
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(path) && !XWindowIdOf("activity[.a-z]* - Notebook").empty(); }))
            << "not saved";
        ASSERT_TRUE(MenuItem(origin, kFileMenu, kFileExit, [&] { return notebook->Ended(0); })) << "Exit ends nothing";
    }

    // The page holds the activity: the captions, one object per pool item, and the saved activity
    // that names the template, the topic and its categories, the included and the excluded item
    // and the typed objective.
    const std::string objects = Entry(path, "objects.xml");
    const std::string saved = MetadataText(objects, "SAVED_ACTIVITY_DATA");
    ASSERT_FALSE(saved.empty()) << objects.substr(0, 2000);
    SCOPED_TRACE(saved);
    EXPECT_NE(saved.find("TEMPLATE=\"{5B0E6C1A-2F4D-4C59-9E3B-7A1D0C8E4F21}\""), std::string::npos);
    EXPECT_NE(saved.find("<TOPIC NAME=\"HABITAT\">"), std::string::npos);
    EXPECT_LT(saved.find("\"LAND\""), saved.find("\"WATER\""));
    EXPECT_NE(saved.find("[" + objective + "]"), std::string::npos) << "the typed objective is lost";
    const size_t include = saved.find("<INCLUDE>"), exclude = saved.find("<EXCLUDE");
    EXPECT_NE(include, std::string::npos) << "no included item";
    EXPECT_NE(saved.find("<ITEM NAME=", include), std::string::npos);
    EXPECT_LT(saved.find("<ITEM NAME=", include), exclude);
    EXPECT_LT(saved.find("<ITEM NAME=", exclude), saved.find("<CHOICE_POOL>")) << "no excluded item";
    // Three activity pages, each with its objective panel; one object with its home location per
    // pool item of the three.
    EXPECT_EQ(Count(objects, "NAME=\"SAVED_ACTIVITY_DATA\""), 3u);
    EXPECT_EQ(Count(objects, "NAME=\"OBJECTIVE_GROUP\""), 3u);
    size_t poolItems = 0;
    for (size_t at = objects.find("NAME=\"SAVED_ACTIVITY_DATA\""); at != std::string::npos;
         at = objects.find("NAME=\"SAVED_ACTIVITY_DATA\"", at + 1)) {
        const std::string page = MetadataText(objects.substr(at), "SAVED_ACTIVITY_DATA");
        const size_t pool = page.find("<CHOICE_POOL>");
        ASSERT_NE(pool, std::string::npos);
        EXPECT_GT(Count(page.substr(pool), "<ITEM NAME="), 0u);
        poolItems += Count(page.substr(pool), "<ITEM NAME=");
    }
    EXPECT_EQ(Count(objects, "NAME=\"HOME_LOCATION\""), poolItems);
    EXPECT_TRUE(Holds(Entry(path, "texts/text1.rtf"), "land"));
    EXPECT_TRUE(Holds(Entry(path, "texts/text2.rtf"), "water"));

    // Opened again, the page is still an activity: Edit Activity... opens the wizard on its
    // refine step.
    auto notebook = Notebook({path});
    const std::string frame = Frame("activity[.a-z]* - Notebook");
    ASSERT_FALSE(frame.empty()) << "the saved notebook does not open";
    const Origin origin = OriginOf(frame);
    // The page shown holds its piece dropped into its first area, out of the pool, and its panel
    // rests as a tab and slides.
    const std::string root = RootWindowId();
    EXPECT_TRUE(WaitUntil([&] {
        const XWindowShot screen = Shot(root, "reopened");
        const PlayBox pool = PlayBoxOf(screen, kPoolColour, {});
        if (!pool.Valid()) return false;
        for (const Dropped& piece : dropped)
            if (piece.colour != 0 && PlayBoxOf(screen, piece.colour, {pool.left, 0, pool.right, pool.top - 1}).Valid())
                return true;
        return false;
    }, 10)) << "no piece dropped into an area is there after the notebook is opened again";
    ASSERT_NO_FATAL_FAILURE(SlideThePanel("reopened"));
    std::string wizard;
    ASSERT_TRUE(MenuItem(origin, kInsertMenu, kInsertEditActivity,
                         [&] { return !(wizard = ShownWindowOf("Edit Activity")).empty(); }))
        << "Insert > Edit Activity... opens no wizard";
    XWindowShot shot;
    EXPECT_TRUE(WaitUntil([&] { return ShownStep(shot = Shot(wizard, "10-edit")) == 2; }, 30))
        << "editing does not open on the refine step";
    ClickIn(OriginOf(wizard), kCancelX, kButtonY);
    EXPECT_TRUE(WaitUntil([&] { return ShownWindowOf("Edit Activity").empty(); }, 10)) << "Cancel leaves the wizard open";
    EXPECT_TRUE(MenuItem(origin, kFileMenu, kFileExit, [&] { return notebook->Ended(0); }));
}

namespace {

class WizardRoadWithoutContent : public WizardRoad {
protected:
    bool WithContent() const override { return false; }
};

} // namespace

// Without content the wizard says so in a message box: framed, and filled with the dialog colour
// over the page behind it.
TEST_F(WizardRoadWithoutContent, TheMessageThatNoContentIsInstalledIsAFramedAndFilledBox)
{
    auto notebook = Notebook();
    ASSERT_TRUE(notebook->Started());
    const std::string frame = Frame("Untitled - Notebook");
    ASSERT_FALSE(frame.empty()) << "no notebook window";
    const Origin origin = OriginOf(frame);
    std::string box;
    const auto shownBox = [&] {
        box = RunCommand("xdotool search --onlyvisible --classname '^#32770$' 2>/dev/null | head -1");
        while (!box.empty() && (box.back() == '\n' || box.back() == ' ')) box.pop_back();
        return !box.empty();
    };
    ASSERT_TRUE(MenuItem(origin, kInsertMenu, kInsertNewActivity, shownBox)) << "no message box\n" << desktop->Report();
    const Origin at = OriginOf(box);
    XWindowShot shot;
    ASSERT_TRUE(WaitUntil([&] { return (shot = Shot(RootWindowId(), "no-content")).Valid(); }, 10));
    // Framed: its edge, or the screen just outside it, left of the text and above it, is not the
    // white page and text area (a window manager's frame, or without one the box's own border,
    // where xwininfo's corner is the border's).
    constexpr uint32_t kPage = 0xFFFFFF, kDialog = 0xF0F0F0;
    const int middleY = at.y + at.height / 2, middleX = at.x + at.width / 2;
    EXPECT_TRUE(shot.Pixel(at.x - 1, middleY) != kPage || shot.Pixel(at.x, middleY) != kPage) << "no frame left of the box";
    EXPECT_TRUE(shot.Pixel(middleX, at.y - 1) != kPage || shot.Pixel(middleX, at.y) != kPage) << "no frame above the box";
    // Filled: its buttons stand on a strip of the dialog colour.
    EXPECT_EQ(shot.Pixel(at.x + 5, at.y + at.height - 5), kDialog);
    EXPECT_EQ(shot.Pixel(at.x + at.width - 6, at.y + at.height - 5), kDialog);
    RunCommand("xdotool key Return");
    ASSERT_TRUE(WaitUntil([&] { return !shownBox(); }, 10)) << "Return leaves the box open";
    EXPECT_TRUE(MenuItem(origin, kFileMenu, kFileExit, [&] { return notebook->Ended(0); }));
}
