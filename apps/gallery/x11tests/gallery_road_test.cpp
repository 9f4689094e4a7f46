// The teacher's road through the gallery on an X display, with the staged install, fresh user
// folders and the sample collection installed: the notebook's Insert menu starts the gallery at the
// right edge of the screen, a double click on a sample picture puts that picture on the
// notebook's page, a picture on the page dragged onto the grid becomes a gallery item, another
// dragged from the grid onto the page lands at the drop point, and the saved file shows both; a
// background dragged onto the page becomes its background and a lesson opens in a new untitled
// notebook; the gallery closed while a message box or one of its dialogs (property, file, print)
// is open ends normally.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XDeleteWindow.h"
#include "XWindowInfo.h"

namespace {

namespace fs = std::filesystem;

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // right and bottom inclusive
    bool Valid() const { return right >= left && bottom >= top; }
    void Add(int x, int y)
    {
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
};

// The bounding box of the pixels of `colour` in `shot` from the row `top` down.
Box BoxOf(const XWindowShot& shot, uint32_t colour, int top = 0)
{
    Box box;
    for (int y = top; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x)
            if (shot.Pixel(x, y) == colour) box.Add(x, y);
    return box;
}

struct Origin {
    int x = 0, y = 0, width = 0, height = 0;
};

Origin OriginOf(const std::string& id)
{
    const std::string info = RunCommand("xwininfo -id " + id);
    return {XInfoNumber(info, "Absolute upper-left X:"), XInfoNumber(info, "Absolute upper-left Y:"),
            XInfoNumber(info, "Width:"), XInfoNumber(info, "Height:")};
}

// The work area: the root window less what panels reserve (_NET_WORKAREA, set by a window
// manager); the whole screen without one.
Origin WorkArea()
{
    const std::string root = RunCommand("xwininfo -root");
    Origin area{0, 0, XInfoNumber(root, "Width:"), XInfoNumber(root, "Height:")};
    const std::string property = RunCommand("xprop -root _NET_WORKAREA 2>/dev/null");
    if (const size_t equals = property.find(" = "); equals != std::string::npos) {
        int x = 0, y = 0, width = 0, height = 0;
        if (std::sscanf(property.c_str() + equals + 3, "%d, %d, %d, %d", &x, &y, &width, &height) == 4 && width > 0 &&
            height > 0)
            area = {x, y, width, height};
    }
    return area;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A mapped window whose title is `title` exactly, or "".
std::string ShownWindowOf(const std::string& title)
{
    return Trimmed(RunCommand("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1"));
}

void Click(int x, int y, int count = 1)
{
    RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click --repeat " +
               std::to_string(count) + " --delay 80 1");
}

// A press at (x1, y1), a move in small steps to (x2, y2) and the release there.
void Drag(int x1, int y1, int x2, int y2)
{
    std::string command = "xdotool mousemove " + std::to_string(x1) + " " + std::to_string(y1) + " mousedown 1 sleep 0.3";
    for (int i = 1; i <= 40; ++i)
        command += " mousemove " + std::to_string(x1 + (x2 - x1) * i / 40) + " " + std::to_string(y1 + (y2 - y1) * i / 40) +
                   " sleep 0.05";
    RunCommand(command + " sleep 0.5 mouseup 1");
}

// A clipboard manager of the test's own on a connection of its own, as the desktop's managers
// are: it owns CLIPBOARD_MANAGER and answers a SAVE_TARGETS request by reading each listed target
// (small data only) from the CLIPBOARD owner.
class TestClipboardManager {
public:
    TestClipboardManager()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (m_c == nullptr || xcb_connection_has_error(m_c)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(m_c, m_window, AtomOf(m_c, "CLIPBOARD_MANAGER"), XCB_CURRENT_TIME);
        xcb_flush(m_c);
        m_thread = std::thread([this] { Loop(); });
    }
    ~TestClipboardManager()
    {
        if (m_c == nullptr) return;
        // A message to its own window ends the loop.
        xcb_client_message_event_t stop{};
        stop.response_type = XCB_CLIENT_MESSAGE;
        stop.format = 32;
        stop.window = m_window;
        stop.type = AtomOf(m_c, "KAVRA_TEST_STOP");
        xcb_send_event(m_c, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&stop));
        xcb_flush(m_c);
        if (m_thread.joinable()) m_thread.join();
        xcb_disconnect(m_c);
    }
    TestClipboardManager(const TestClipboardManager&) = delete;
    TestClipboardManager& operator=(const TestClipboardManager&) = delete;
    // The bytes kept of each target, by name.
    std::map<std::string, std::string> Saved()
    {
        std::lock_guard hold(m_lock);
        return m_saved;
    }

private:
    std::string Name(xcb_atom_t atom)
    {
        xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(m_c, xcb_get_atom_name(m_c, atom), nullptr);
        std::string name =
            r != nullptr ? std::string(xcb_get_atom_name_name(r), static_cast<size_t>(xcb_get_atom_name_name_length(r))) : "";
        std::free(r);
        return name;
    }
    std::string Property(xcb_window_t window, xcb_atom_t property)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1FFFFFFF), nullptr);
        std::string bytes;
        if (r != nullptr)
            bytes.assign(static_cast<const char*>(xcb_get_property_value(r)), static_cast<size_t>(xcb_get_property_value_length(r)));
        std::free(r);
        return bytes;
    }
    std::optional<std::string> Convert(xcb_atom_t target)
    {
        const xcb_atom_t property = AtomOf(m_c, "KAVRA_TEST_SAVED");
        xcb_convert_selection(m_c, m_window, AtomOf(m_c, "CLIPBOARD"), target, property, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        while (xcb_generic_event_t* e = xcb_wait_for_event(m_c)) {
            const bool notify = (e->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
            const xcb_atom_t answered = notify ? reinterpret_cast<xcb_selection_notify_event_t*>(e)->property : XCB_NONE;
            std::free(e);
            if (!notify) continue;
            if (answered == XCB_NONE) return std::nullopt;
            return Property(m_window, property);
        }
        return std::nullopt;
    }
    void Loop()
    {
        while (xcb_generic_event_t* e = xcb_wait_for_event(m_c)) {
            const uint8_t type = e->response_type & 0x7F;
            if (type == XCB_CLIENT_MESSAGE) {
                std::free(e);
                return;
            }
            if (type == XCB_SELECTION_REQUEST) {
                const xcb_selection_request_event_t ev = *reinterpret_cast<xcb_selection_request_event_t*>(e);
                xcb_selection_notify_event_t answer{};
                answer.response_type = XCB_SELECTION_NOTIFY;
                answer.time = ev.time;
                answer.requestor = ev.requestor;
                answer.selection = ev.selection;
                answer.target = ev.target;
                answer.property = XCB_NONE;
                if (ev.target == AtomOf(m_c, "SAVE_TARGETS")) {
                    const std::string list = Property(ev.requestor, ev.property);
                    for (size_t at = 0; at + 4 <= list.size(); at += 4) {
                        xcb_atom_t target;
                        std::memcpy(&target, list.data() + at, 4);
                        if (std::optional<std::string> bytes = Convert(target)) {
                            std::lock_guard hold(m_lock);
                            m_saved[Name(target)] = *bytes;
                        }
                    }
                    answer.property = ev.property;
                }
                xcb_send_event(m_c, 0, ev.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&answer));
                xcb_flush(m_c);
            }
            std::free(e);
        }
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::map<std::string, std::string> m_saved;
};

// A drag source of another program speaking XDND (version 5) on a connection of its own: it
// offers a `text/uri-list` over a point of an XdndAware window and drops it there.
class TestXdndSource {
public:
    TestXdndSource()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (m_c == nullptr || xcb_connection_has_error(m_c)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(m_c);
    }
    ~TestXdndSource()
    {
        if (m_c != nullptr) xcb_disconnect(m_c);
    }
    TestXdndSource(const TestXdndSource&) = delete;
    TestXdndSource& operator=(const TestXdndSource&) = delete;

    struct Result {
        bool accepted = false; // the last XdndStatus accepted the drop
        bool finished = false; // XdndFinished came
        bool taken = false;    // ... and said the drop was taken
        std::string requested; // the targets read from the selection
    };
    // Enters `target` (decimal window id) with `uriList`, moves to the root point (x, y), drops
    // there and serves the data until the target has finished (or 20 s have passed).
    Result Drop(const std::string& target, int x, int y, const std::string& uriList)
    {
        Result result;
        if (m_c == nullptr || xcb_connection_has_error(m_c)) return result;
        const xcb_window_t to = static_cast<xcb_window_t>(std::stoul(target));
        const xcb_atom_t uris = AtomOf(m_c, "text/uri-list");
        xcb_set_selection_owner(m_c, m_window, AtomOf(m_c, "XdndSelection"), XCB_CURRENT_TIME);
        Send(to, "XdndEnter", {m_window, 5u << 24, uris, 0, 0});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Positions until the target has answered one (an answer to each in turn).
        bool answered = false;
        for (int tries = 0; !answered && tries < 10; ++tries) {
            Send(to, "XdndPosition",
                 {m_window, 0, static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y), XCB_CURRENT_TIME,
                  AtomOf(m_c, "XdndActionCopy")});
            answered = Serve(uriList, result, "XdndStatus", std::chrono::steady_clock::now() + std::chrono::seconds(2));
        }
        if (!answered) return result;
        Send(to, "XdndDrop", {m_window, 0, XCB_CURRENT_TIME, 0, 0});
        Serve(uriList, result, "XdndFinished", deadline);
        return result;
    }

private:
    void Send(xcb_window_t to, const char* type, std::array<uint32_t, 5> data)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = to;
        message.type = AtomOf(m_c, type);
        std::memcpy(message.data.data32, data.data(), sizeof data);
        xcb_send_event(m_c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(m_c);
    }
    // Answers selection requests until the client message `until` comes (true) or the deadline.
    bool Serve(const std::string& uriList, Result& result, const char* until, std::chrono::steady_clock::time_point deadline)
    {
        const xcb_atom_t awaited = AtomOf(m_c, until);
        while (std::chrono::steady_clock::now() < deadline) {
            xcb_generic_event_t* e = xcb_poll_for_event(m_c);
            if (e == nullptr) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const uint8_t type = e->response_type & 0x7F;
            if (type == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(e);
                const bool done = message->type == awaited;
                if (done && std::string(until) == "XdndStatus") result.accepted = (message->data.data32[1] & 1) != 0;
                if (done && std::string(until) == "XdndFinished") {
                    result.finished = true;
                    result.taken = (message->data.data32[1] & 1) != 0;
                }
                std::free(e);
                if (done) return true;
                continue;
            }
            if (type == XCB_SELECTION_REQUEST) {
                const xcb_selection_request_event_t request = *reinterpret_cast<xcb_selection_request_event_t*>(e);
                xcb_selection_notify_event_t answer{};
                answer.response_type = XCB_SELECTION_NOTIFY;
                answer.time = request.time;
                answer.requestor = request.requestor;
                answer.selection = request.selection;
                answer.target = request.target;
                answer.property = XCB_NONE;
                const xcb_atom_t uris = AtomOf(m_c, "text/uri-list");
                const xcb_atom_t targets = AtomOf(m_c, "TARGETS");
                if (request.target == uris) {
                    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, uris, 8,
                                        static_cast<uint32_t>(uriList.size()), uriList.data());
                    answer.property = request.property;
                } else if (request.target == targets) {
                    const xcb_atom_t list[] = {targets, uris};
                    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM,
                                        32, 2, list);
                    answer.property = request.property;
                }
                xcb_get_atom_name_reply_t* name =
                    xcb_get_atom_name_reply(m_c, xcb_get_atom_name(m_c, request.target), nullptr);
                if (name != nullptr)
                    result.requested += std::string(xcb_get_atom_name_name(name),
                                                    static_cast<size_t>(xcb_get_atom_name_name_length(name))) + " ";
                std::free(name);
                xcb_send_event(m_c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&answer));
                xcb_flush(m_c);
            }
            std::free(e);
        }
        return false;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = 0;
};

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The notebook's frame: the Insert menu's title and its Gallery item (positions in the frame,
// which sits at the screen's origin without a window manager).
constexpr int kInsertMenu = 120, kInsertGallery = 147;

// The gallery's colours: the fill between the panes and the panes' frames.
constexpr uint32_t kGalleryFill = 0xACA899, kGalleryFrame = 0xEAE9DC;

class GalleryRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo && command -v unzip"), 0)
            << "xdotool, xwd, xwininfo or unzip is missing (scripts/deps installs them)";
        desktop = std::make_unique<StagedDesktop>("gallery-road", 51000);
        ASSERT_TRUE(desktop->Ok());
        home = desktop->Home();
        ASSERT_TRUE(FreshGalleryData());
        samplesMade = std::chrono::system_clock::now();
        // The install pass files the sample collection, as the system program's set-up does; the
        // machine's clip art (thousands of pictures) is left out of these roads.
        setenv("KAVRA_CLIP_ART_FOLDER", "", 1);
        auto install = desktop->Start("gallery", {"-install"});
        ASSERT_TRUE(install->Ended(120)) << "the gallery's install pass does not end";
        EXPECT_EQ(install->ExitCode(), 0);
    }
    void TearDown() override
    {
        desktop.reset();
        FreshGalleryData();
    }
    // The gallery keeps its items and index in the install: each road starts, and leaves the
    // install, without them and with the sample collection waiting for the install pass, as the
    // build made it.
    static bool FreshGalleryData()
    {
        for (const char* folder : {"gallery-data", "system/app_gallery"}) fs::remove_all(StagedDesktop::Stage(folder));
        const std::string samples = StagedDesktop::Stage("gallery-data/install/samples.kcf");
        return RunCommandStatus("ASAN_OPTIONS=detect_leaks=0 '" + std::string(KAVRA_GALLERY_SAMPLES_TOOL) + "' '" + StagedDesktop::Stage("") +
                                "' '" + samples + "' >/dev/null 2>&1") == 0 &&
               fs::exists(samples);
    }

    // Starts the notebook and, from its Insert menu, the gallery: the notebook's window and frame
    // and the gallery's window; false when either does not show.
    bool OpenGalleryFromTheNotebook(std::string& notebook, Origin& frame, std::string& gallery)
    {
        notebooks.push_back(desktop->Start("notebook"));
        if (!WaitUntil([&] { return !(notebook = XWindowIdOf("Untitled - Notebook")).empty(); }, 60) ||
            !WaitForTheSplashToGo())
            return false;
        frame = OriginOf(notebook);
        for (int attempt = 0; attempt < 3 && gallery.empty(); ++attempt) {
            if (attempt > 0) RunCommand("xdotool key Escape");
            Click(frame.x + kInsertMenu, frame.y + 9);
            usleep(400 * 1000);
            Click(frame.x + kInsertMenu + 30, frame.y + kInsertGallery);
            WaitUntil([&] { return !(gallery = ShownWindowOf("Gallery")).empty(); }, attempt < 2 ? 20 : 60);
        }
        return !gallery.empty();
    }
    // Saves the notebook `id` as `path` with Ctrl+S and the Save As dialog; the saved objects.xml,
    // empty when it was not saved, and then `failure` says which step failed.
    static std::string SaveNotebook(const std::string& id, const std::string& path, const std::string& savedTitle,
                                    std::string& failure)
    {
        // A notebook started just before (the lesson's) may take the focus between the focus and
        // the key: the key is pressed again, at most three times, until the dialog shows.
        std::string dialog;
        for (int attempt = 0; attempt < 3 && dialog.empty(); ++attempt) {
            RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key ctrl+s");
            WaitUntil([&] { return !(dialog = XWindowIdOf("Save As")).empty(); }, 10);
        }
        if (dialog.empty()) {
            failure = "no Save As dialog after Ctrl+S";
            return {};
        }
        RunCommand("timeout 20 xdotool windowfocus --sync " + dialog + " type --delay 20 '" + path + "'");
        RunCommand("xdotool key Return");
        if (!WaitUntil([&] { return !XWindowIdOf(savedTitle).empty(); })) {
            failure = "no window titled \"" + savedTitle + "\" after the name was typed; windows shown:\n" +
                      ShownWindowNames();
            return {};
        }
        const std::string objects = RunCommand("unzip -p '" + path + "' objects.xml 2>/dev/null");
        if (objects.empty()) failure = "no objects.xml in " + path;
        return objects;
    }

    std::unique_ptr<StagedDesktop> desktop;
    // The caption bar under the gallery's tree, once `window` paints it (an invalid box when it
    // does not); `shot` is that picture.
    Box CaptionOf(const std::string& window, XWindowShot& shot)
    {
        if (!WaitUntil([&] { return (shot = TakeXWindowShot(window, home)).Valid() && shot.Has(0xD4DEF4); }))
            return {};
        return BoxOf(shot, 0xD4DEF4);
    }

    // The sample red square selected in the grid of the gallery `window` and copied with Ctrl+C:
    // the gallery's grid owns the clipboard with the picture.
    void CopyTheRedSquare(const std::string& window)
    {
        const Origin origin = OriginOf(window);
        XWindowShot shot;
        const Box caption = CaptionOf(window, shot);
        ASSERT_TRUE(caption.Valid()) << "the gallery paints no caption bar";
        constexpr uint32_t kRed = 0xD03030;
        const int header = caption.bottom + 14;
        for (int attempt = 0; attempt < 3 && !BoxOf(shot, kRed, header).Valid(); ++attempt) {
            Click(origin.x + 60, origin.y + header);
            WaitUntil([&] { return BoxOf(shot = TakeXWindowShot(window, home), kRed, header).Valid(); }, 5);
        }
        const Box red = BoxOf(shot, kRed, header);
        ASSERT_TRUE(red.Valid()) << "no sample picture in the grid";
        Click(origin.x + (red.left + red.right) / 2, origin.y + (red.top + red.bottom) / 2);
        RunCommand("xdotool key ctrl+c");
        ASSERT_TRUE(WaitUntil([&] {
            return RunCommand("timeout 5 xclip -o -selection clipboard -t TARGETS 2>/dev/null").find("image/png") !=
                   std::string::npos;
        }, 10)) << "the copy put no picture on the clipboard";
    }

    std::string home;
    std::vector<std::unique_ptr<StagedProcess>> notebooks;
    // When the installed sample collection was whole.
    std::chrono::system_clock::time_point samplesMade;
};

} // namespace

TEST_F(GalleryRoad, TheNotebookOpensTheGalleryAndPicturesReachThePageByDoubleClickAndDrag)
{
    auto notebook = desktop->Start("notebook");
    ASSERT_TRUE(notebook->Started());
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = XWindowIdOf("Untitled - Notebook")).empty(); }, 60)) << "no notebook window\n" << desktop->Report(true);
    ASSERT_TRUE(WaitForTheSplashToGo()) << "the splash stays";
    const Origin frame = OriginOf(id);

    // Insert > Gallery... starts the gallery program, whose window stands at the right edge of the
    // work area, 280 pixels wide and as high as the screen (no panel without a window manager).
    std::string gallery;
    for (int attempt = 0; attempt < 3 && gallery.empty(); ++attempt) {
        if (attempt > 0) RunCommand("xdotool key Escape");
        Click(frame.x + kInsertMenu, frame.y + 9);
        usleep(400 * 1000);
        Click(frame.x + kInsertMenu + 30, frame.y + kInsertGallery);
        WaitUntil([&] { return !(gallery = ShownWindowOf("Gallery")).empty(); }, attempt < 2 ? 20 : 60);
    }
    ASSERT_FALSE(gallery.empty()) << "no gallery window after Insert > Gallery...\n" << desktop->Report(true);
    EXPECT_TRUE(desktop->Runs("gallery"));
    const Origin window = OriginOf(gallery);
    const Origin work = WorkArea();
    EXPECT_EQ(window.width, 280);
    if (RunCommand("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") == std::string::npos) {
        EXPECT_EQ(window.x + window.width, work.x + work.width);
        EXPECT_EQ(window.y, work.y);
        EXPECT_EQ(window.height, work.height);
    } else {
        // A window manager's frame takes (or lends) a few pixels at the edges and a title bar on top.
        EXPECT_NEAR(window.x + window.width, work.x + work.width, 16);
        EXPECT_GE(window.y, work.y);
        EXPECT_GE(window.height, work.height - 64);
    }

    // Three panes in their frames on the fill: the tool bar's pictures, the search pane, the tree
    // with the roots and the grid whose caption names the Gallery folder.
    XWindowShot shot;
    ASSERT_TRUE(WaitUntil([&] {
        shot = TakeXWindowShot(gallery, home);
        return shot.Valid() && shot.Has(0xD4DEF4) && shot.Has(kGalleryFrame);
    })) << "the gallery paints no caption bar";
    EXPECT_TRUE(shot.Has(kGalleryFill));
    // The frames: the middle column crosses the frames above, between and below the stacked panes.
    int frames = 0;
    for (int y = 1, x = shot.Width() / 2; y < shot.Height(); ++y)
        frames += shot.Pixel(x, y) == kGalleryFrame && shot.Pixel(x, y - 1) != kGalleryFrame;
    EXPECT_GE(frames, 4) << "fewer than three framed panes";
    const Box caption = BoxOf(shot, 0xD4DEF4);
    ASSERT_TRUE(caption.Valid());
    EXPECT_GT(caption.top, shot.Height() / 5) << "the grid is not below the tree";

    // The sample pictures' group below the caption opens with a click on its header; its cells
    // then show the pictures (the red square's red among them).
    constexpr uint32_t kRed = 0xD03030;
    const int header = caption.bottom + 14;
    for (int attempt = 0; attempt < 3 && !BoxOf(shot, kRed, header).Valid(); ++attempt) {
        Click(window.x + 60, window.y + header);
        WaitUntil([&] { return BoxOf(shot = TakeXWindowShot(gallery, home), kRed, header).Valid(); }, 5);
    }
    const Box reds = BoxOf(shot, kRed, header);
    ASSERT_TRUE(reds.Valid()) << "no sample picture in the grid";
    // The first red square: the red pixels near the top left one.
    Box red;
    for (int y = reds.top; y <= std::min(reds.top + 50, reds.bottom); ++y)
        for (int x = reds.left; x <= std::min(reds.left + 50, reds.right); ++x)
            if (shot.Pixel(x, y) == kRed) red.Add(x, y);

    // A double click on the red square puts it on the page: the notebook's title gains its '*'.
    Click(window.x + (red.left + red.right) / 2, window.y + (red.top + red.bottom) / 2, 2);
    ASSERT_TRUE(WaitUntil([&] { return !XWindowIdOf("Untitled\\* - Notebook").empty(); }, 20))
        << "the notebook's document is unchanged after the double click";

    // The red square on the page dragged onto the grid becomes a new picture item of the open
    // folder: its description joins the samples' in the gallery's data folder.
    const auto descriptions = [] {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(StagedDesktop::Stage("gallery-data")))
            n += entry.path().extension() == ".xml";
        return n;
    };
    const size_t before = descriptions();
    {
        const XWindowShot notebookShot = TakeXWindowShot(id, home);
        // The page lies left of the side panel's blue frame (whose page list shows the page too).
        const int panel = BoxOf(notebookShot, 0x3573D7).left;
        Box onPage;
        for (int y = 0; y < notebookShot.Height(); ++y)
            for (int x = 0; x < std::min(panel, notebookShot.Width()); ++x)
                if (notebookShot.Pixel(x, y) == kRed) onPage.Add(x, y);
        ASSERT_TRUE(onPage.Valid()) << "no red square on the page";
        Drag(frame.x + (onPage.left + onPage.right) / 2, frame.y + (onPage.top + onPage.bottom) / 2, window.x + 140,
             window.y + caption.bottom + 300);
    }
    std::string added;
    EXPECT_TRUE(WaitUntil([&] { return descriptions() > before; }, 20)) << "no new item after the drop on the grid";
    for (const auto& entry : fs::directory_iterator(StagedDesktop::Stage("gallery-data"))) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".xml" && name.rfind("green_field", 0) != 0 && name.rfind("red_square", 0) != 0 &&
            name.rfind("sunrise", 0) != 0 && name.rfind("samples", 0) != 0 && name.rfind("blue_sky", 0) != 0 &&
            name.rfind("purple_lesson", 0) != 0)
            added = RunCommand("iconv -f UTF-16 -t UTF-8 '" + entry.path().string() + "'");
    }
    EXPECT_NE(added.find("<IMAGE "), std::string::npos) << added;
    EXPECT_NE(added.find("[GALLERY]"), std::string::npos) << added;

    // The green field dragged out of the grid lands on the page where it is dropped.
    constexpr uint32_t kGreen = 0x2E8B57;
    const Box greens = BoxOf(shot, kGreen, header);
    ASSERT_TRUE(greens.Valid()) << "no green field in the grid";
    Box green;
    for (int y = greens.top; y <= std::min(greens.top + 50, greens.bottom); ++y)
        for (int x = greens.left; x <= std::min(greens.left + 50, greens.right); ++x)
            if (shot.Pixel(x, y) == kGreen) green.Add(x, y);
    const int dropX = frame.x + 300, dropY = frame.y + 650;
    Drag(window.x + (green.left + green.right) / 2, window.y + (green.top + green.bottom) / 2, dropX, dropY);
    Box dropped;
    ASSERT_TRUE(WaitUntil([&] {
        const XWindowShot page = TakeXWindowShot(id, home);
        dropped = {};
        // Around the drop point only: the page list's picture of the page shows it too.
        for (int y = dropY - frame.y - 150; y < dropY - frame.y + 150; ++y)
            for (int x = dropX - frame.x - 150; x < dropX - frame.x + 150; ++x)
                if (page.Pixel(x, y) == kGreen) dropped.Add(x, y);
        return dropped.Valid();
    }, 20)) << "nothing green on the page after the drag";
    EXPECT_NEAR((dropped.left + dropped.right) / 2, dropX - frame.x, 12);
    // The picture's grass fills its lower half: the object's middle lies above the green.
    EXPECT_GT(dropped.bottom, dropY - frame.y);
    EXPECT_LT(dropped.top, dropY - frame.y + 40);

    // Saved, the page holds the two picture objects with their picture files.
    const std::string path = home + "/documents/gallery.ink";
    RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key ctrl+s");
    std::string dialog;
    ASSERT_TRUE(WaitUntil([&] { return !(dialog = XWindowIdOf("Save As")).empty(); })) << "no save dialog";
    RunCommand("timeout 20 xdotool windowfocus --sync " + dialog + " type --delay 20 '" + path + "'");
    RunCommand("xdotool key Return");
    ASSERT_TRUE(WaitUntil([&] { return !XWindowIdOf("gallery[.a-z]* - Notebook").empty(); })) << "not saved";
    const std::string objects = RunCommand("unzip -p '" + path + "' objects.xml 2>/dev/null");
    EXPECT_EQ(Count(objects, "<PAGE"), 1u) << objects;
    EXPECT_EQ(Count(objects, "<IMAGE "), 2u) << objects;
    const size_t source = objects.find("SRC=\"");
    ASSERT_NE(source, std::string::npos) << objects;
    const std::string entry = objects.substr(source + 5, objects.find('"', source + 5) - source - 5);
    EXPECT_NE(RunCommand("unzip -l '" + path + "'").find(entry), std::string::npos) << "no picture entry " << entry;
}

// The gallery closed while a message box of a posted call is open (an import's failure told at
// its end): the close box and a second start with "<CLOSE>" end the program normally.
TEST_F(GalleryRoad, TheGalleryClosesWhileAnImportsMessageIsOpen)
{
    const std::string broken = home + "/documents/broken.kcf";
    std::ofstream(broken) << "not a gallery collection";
    for (const std::string way : {"<CLOSE>", "close box"}) {
        SCOPED_TRACE(way);
        auto gallery = desktop->Start("gallery");
        ASSERT_TRUE(gallery->Started());
        std::string window;
        ASSERT_TRUE(WaitUntil([&] { return !(window = ShownWindowOf("Gallery")).empty(); }, 60))
            << "no gallery window\n" << desktop->Report(true);
        // The file goes to the running gallery, whose import fails and says so in a message box
        // titled like the gallery.
        auto import = desktop->Start("gallery", {broken});
        EXPECT_TRUE(import->Ended(30));
        ASSERT_TRUE(WaitUntil([&] { return ShownWindowIds("^Gallery$").size() >= 2; }))
            << "no message box about the broken file\n" << desktop->Report();
        if (way == "<CLOSE>") {
            auto close = desktop->Start("gallery", {way});
            EXPECT_TRUE(close->Ended(30));
        } else {
            ASSERT_TRUE(SendDeleteWindowMessage(window));
        }
        ASSERT_TRUE(gallery->Ended(30)) << "the gallery does not end\n" << desktop->Report(true);
        EXPECT_EQ(gallery->TerminatingSignal(), 0) << "the gallery ends by a signal";
        EXPECT_EQ(gallery->ExitCode(), 0);
        EXPECT_TRUE(WaitUntil([&] { return ShownWindowIds("^Gallery$").empty(); }, 10)) << "a gallery window stays";
    }
}

// The sample background dragged from the grid onto the page becomes the page's background, and a
// double click on the sample lesson opens it in a new, untitled notebook.
TEST_F(GalleryRoad, ABackgroundDraggedOntoThePageSetsItsBackgroundAndALessonOpensUntitled)
{
    std::string id, gallery;
    Origin frame;
    ASSERT_TRUE(OpenGalleryFromTheNotebook(id, frame, gallery)) << "no gallery from the notebook\n" << desktop->Report();
    const Origin window = OriginOf(gallery);
    XWindowShot shot;
    const Box caption = CaptionOf(gallery, shot);
    ASSERT_TRUE(caption.Valid()) << "the gallery paints no caption bar";

    // The groups' headers stand closed below the caption, 22 pixels apart: pictures, backgrounds,
    // lessons. The backgrounds' header opens its group, whose cell shows the blue sky.
    constexpr uint32_t kSky = 0x4169E1, kPurple = 0x8A2BE2;
    constexpr int kHeaderPitch = 22;
    const int first = caption.bottom + 14;
    for (int attempt = 0; attempt < 3 && !BoxOf(shot, kSky, first).Valid(); ++attempt) {
        Click(window.x + 60, window.y + first + kHeaderPitch);
        WaitUntil([&] { return BoxOf(shot = TakeXWindowShot(gallery, home), kSky, first).Valid(); }, 5);
    }
    const Box sky = BoxOf(shot, kSky, first);
    ASSERT_TRUE(sky.Valid()) << "no background in the grid";

    // Dragged onto the page, the background fills the page (stretched), far more than a picture
    // of its size would cover; the notebook's document is changed.
    Drag(window.x + (sky.left + sky.right) / 2, window.y + (sky.top + sky.bottom) / 2, frame.x + 300, frame.y + 450);
    int blue = 0;
    EXPECT_TRUE(WaitUntil([&] {
        const XWindowShot page = TakeXWindowShot(id, home);
        blue = page.Count(kSky);
        return blue > 200000 && !XWindowIdOf("Untitled\\* - Notebook").empty();
    }, 20)) << "the page shows " << blue << " background pixels";

    // The lessons' header lies below the open backgrounds group, about 57 pixels below the
    // cell's picture: the rows around there are tried until the lesson's purple shows.
    const int lessons = sky.bottom + 20;
    Box purple;
    for (int y = sky.bottom + 45; y <= sky.bottom + 69 && !purple.Valid(); y += 8) {
        Click(window.x + 60, window.y + y);
        WaitUntil([&] { return BoxOf(shot = TakeXWindowShot(gallery, home), kPurple, lessons).Valid(); }, 3);
        purple = BoxOf(shot, kPurple, lessons);
    }
    ASSERT_TRUE(purple.Valid()) << "no lesson in the grid";
    // A double click on the lesson starts a second notebook with the lesson's path and the marker
    // that drops its file name: it shows the lesson's page, untitled.
    const std::vector<std::string> before = ShownWindowIds(" - Notebook$");
    Click(window.x + (purple.left + purple.right) / 2, window.y + (purple.top + purple.bottom) / 2, 2);
    std::string lesson;
    ASSERT_TRUE(WaitUntil([&] {
        for (const std::string& shown : ShownWindowIds("^Untitled - Notebook$"))
            if (std::find(before.begin(), before.end(), shown) == before.end()) lesson = shown;
        return !lesson.empty();
    }, 60)) << "no new untitled notebook after the double click on the lesson\n" << desktop->Report();
    // The notebook processes of this desktop: their command lines, arguments ended by 0.
    using namespace std::string_literals;
    bool started = false;
    const std::string rendezvous = "KAVRA_BUS_RENDEZVOUS=" + desktop->Environment().at("KAVRA_BUS_RENDEZVOUS") + '\0';
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream variables(entry.path() / "environ", std::ios::binary);
        if (std::string{std::istreambuf_iterator<char>(variables), {}}.find(rendezvous) == std::string::npos) continue;
        std::ifstream line(entry.path() / "cmdline", std::ios::binary);
        const std::string arguments{std::istreambuf_iterator<char>(line), {}};
        started = started || (arguments.find("/notebook\0"s) != std::string::npos &&
                              arguments.find("/purple_lesson.ink\0<CLEAR_FILENAME>\0"s) != std::string::npos);
    }
    EXPECT_TRUE(started) << "no notebook was started with the lesson's file and <CLEAR_FILENAME>";
    EXPECT_TRUE(WaitUntil([&] { return TakeXWindowShot(lesson, home).Has(kPurple); }, 20))
        << "the new notebook does not show the lesson's page";

    // Saved, the first notebook's page holds the picture as its background and nothing on it.
    std::string failure;
    const std::string objects = SaveNotebook(id, home + "/documents/background.ink", "background[.a-z]* - Notebook", failure);
    ASSERT_FALSE(objects.empty()) << "not saved: " << failure << "\n" << desktop->Report();
    const size_t background = objects.find("<BACKGROUND");
    ASSERT_NE(background, std::string::npos) << objects;
    EXPECT_NE(objects.find("<IMAGE ", background), std::string::npos) << objects;
    EXPECT_EQ(Count(objects, "<IMAGE "), 1u) << objects;
}

// A picture copied in the gallery outlives it: closed with its close box, the gallery hands the
// clipboard's formats to the running clipboard manager, the picture among them, and ends normally;
// with no manager running it ends as promptly, the data with it.
TEST_F(GalleryRoad, ClosedWithItsCloseBoxTheGalleryHandsItsClipboardToTheClipboardManager)
{
    ASSERT_EQ(RunCommandStatus("command -v xclip"), 0) << "xclip is missing (scripts/deps installs it)";
    for (const bool withManager : {false, true}) {
        SCOPED_TRACE(withManager ? "a clipboard manager runs" : "no clipboard manager");
        auto gallery = desktop->Start("gallery");
        std::string window;
        ASSERT_TRUE(WaitUntil([&] { return !(window = ShownWindowOf("Gallery")).empty(); }, 60))
            << "no gallery window\n" << desktop->Report(true);
        ASSERT_NO_FATAL_FAILURE(CopyTheRedSquare(window));

        std::optional<TestClipboardManager> manager;
        if (withManager) manager.emplace();
        ASSERT_TRUE(SendDeleteWindowMessage(window));
        ASSERT_TRUE(gallery->Ended(10)) << "the gallery does not end\n" << desktop->Report(true);
        EXPECT_EQ(gallery->TerminatingSignal(), 0);
        EXPECT_EQ(gallery->ExitCode(), 0);
        if (!withManager) continue;
        const std::map<std::string, std::string> saved = manager->Saved();
        ASSERT_EQ(saved.count("image/png"), 1u) << saved.size() << " targets handed over";
        EXPECT_EQ(saved.at("image/png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        // The gallery content format went with it, with data; the item format, which stands for
        // the running gallery's own drag, ends with it.
        size_t content = 0;
        std::string listed;
        for (const auto& [name, bytes] : saved) {
            content += name.find("0xebe3840a") != std::string::npos && !bytes.empty();
            listed += name + " (" + std::to_string(bytes.size()) + " bytes)\n";
        }
        EXPECT_EQ(content, 1u) << "the gallery content format was not handed over:\n" << listed;
    }
}

// The gallery stopped while one of its modal windows is open, a property dialog (New Folder), a
// file dialog (Import a Collection) or the print dialog (a markup's Print...), by a second start
// with "<CLOSE>", by its close box or by SIGTERM: the dialog ends as cancelled, nothing is made or
// lost and the program ends normally.
TEST_F(GalleryRoad, TheGalleryStopsWhileAPropertyFileOrPrintDialogIsOpen)
{
    // A page the markup program left in the markups folder: the gallery files it as a markup
    // item at its start (the sample lesson's one page, titled by the time it was made).
    const std::string markups = home + "/data/kavra/markups";
    fs::create_directories(markups);
    fs::copy_file(StagedDesktop::Stage("gallery-data/purple_lesson.ink"), markups + "/12_16_2026_10_00_00.ink");
    const auto markupItems = [] {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(StagedDesktop::Stage("gallery-data")))
            n += entry.path().extension() == ".xml" &&
                 RunCommand("iconv -f UTF-16 -t UTF-8 '" + entry.path().string() + "'").find("<MARKUP ") != std::string::npos;
        return n;
    };

    // The tool bar's buttons, from the window's top left corner: New Folder first, Import a
    // Collection sixth. The tree's rows, 18 pixels apart: Gallery, Imports, Markups, Vote.
    constexpr int kToolBarY = 20, kNewFolderX = 24, kImportX = 172, kGalleryRowY = 95, kRowPitch = 18;
    enum Dialog { kProperty, kFile, kPrint };
    struct Case {
        Dialog dialog;
        const char* title;
        const char* way;
    };
    const Case cases[] = {
        {kProperty, "Properties", "<CLOSE>"}, {kProperty, "Properties", "close box"}, {kProperty, "Properties", "SIGTERM"},
        {kFile, "Open", "<CLOSE>"},           {kFile, "Open", "close box"},           {kFile, "Open", "SIGTERM"},
        {kPrint, "Print", "<CLOSE>"},         {kPrint, "Print", "close box"},         {kPrint, "Print", "SIGTERM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + ", " + c.way);
        auto gallery = desktop->Start("gallery");
        std::string window;
        ASSERT_TRUE(WaitUntil([&] { return !(window = ShownWindowOf("Gallery")).empty(); }, 60))
            << "no gallery window\n" << desktop->Report(true);
        XWindowShot shot;
        const Box caption = CaptionOf(window, shot);
        ASSERT_TRUE(caption.Valid()) << "the gallery paints no caption bar";
        const Origin origin = OriginOf(window);
        std::string dialog;
        if (c.dialog != kPrint) {
            // Both commands act on a folder of the teacher's in the tree: the Gallery root is
            // opened by its expander and its first folder is selected.
            Click(origin.x + 15, origin.y + kGalleryRowY);
            usleep(500 * 1000);
            Click(origin.x + 90, origin.y + kGalleryRowY + kRowPitch);
            for (int attempt = 0; attempt < 3 && dialog.empty(); ++attempt) {
                Click(origin.x + (c.dialog == kProperty ? kNewFolderX : kImportX), origin.y + kToolBarY);
                WaitUntil([&] { return !(dialog = ShownWindowOf(c.title)).empty(); }, 10);
            }
        } else {
            // The Markups root shows the markup in its group (opened by its header when closed);
            // the item's menu offers Print... third.
            constexpr uint32_t kPurple = 0x8A2BE2;
            const int header = caption.bottom + 14;
            // The caption bar names the open folder: it changes when the Markups root opens.
            const XWindowShot gallery = shot;
            const auto captionChanged = [&](const XWindowShot& now) {
                if (!now.Valid()) return false;
                for (int y = caption.top; y <= caption.bottom; ++y)
                    for (int x = caption.left; x <= caption.right; ++x)
                        if (now.Pixel(x, y) != gallery.Pixel(x, y)) return true;
                return false;
            };
            Click(origin.x + 73, origin.y + kGalleryRowY + 2 * kRowPitch);
            ASSERT_TRUE(WaitUntil([&] { return captionChanged(shot = TakeXWindowShot(window, home)); }, 20))
                << "the Markups root does not open";
            for (int attempt = 0; attempt < 3 && !BoxOf(shot, kPurple, header).Valid(); ++attempt) {
                Click(origin.x + 60, origin.y + header);
                WaitUntil([&] { return BoxOf(shot = TakeXWindowShot(window, home), kPurple, header).Valid(); }, 5);
            }
            const Box purple = BoxOf(shot, kPurple, header);
            ASSERT_TRUE(purple.Valid()) << "no markup in the grid\n" << desktop->Report();
            const int x = origin.x + (purple.left + purple.right) / 2, y = origin.y + (purple.top + purple.bottom) / 2;
            for (int attempt = 0; attempt < 3 && dialog.empty(); ++attempt) {
                if (attempt > 0) RunCommand("xdotool key Escape");
                RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                           " sleep 0.2 click 1 sleep 0.3 click 3");
                usleep(500 * 1000);
                Click(x + 50, y + 57);
                WaitUntil([&] { return !(dialog = ShownWindowOf(c.title)).empty(); }, 10);
            }
        }
        ASSERT_FALSE(dialog.empty()) << "no " << c.title << " dialog\n" << desktop->Report();
        if (std::string(c.way) == "<CLOSE>") {
            auto close = desktop->Start("gallery", {c.way});
            EXPECT_TRUE(close->Ended(30));
        } else if (std::string(c.way) == "close box") {
            ASSERT_TRUE(SendDeleteWindowMessage(window));
        } else {
            ASSERT_EQ(kill(gallery->Pid(), SIGTERM), 0);
        }
        ASSERT_TRUE(gallery->Ended(30)) << "the gallery does not end\n" << desktop->Report(true);
        EXPECT_EQ(gallery->TerminatingSignal(), 0) << "the gallery ends by a signal";
        EXPECT_EQ(gallery->ExitCode(), 0);
        EXPECT_TRUE(WaitUntil([&] { return ShownWindowOf(c.title).empty() && ShownWindowOf("Gallery").empty(); }, 10))
            << "a window stays";
        // The cancelled New Folder made no folder; the markup stays, once.
        size_t folders = 0;
        for (const auto& entry : fs::directory_iterator(StagedDesktop::Stage("gallery-data")))
            folders += entry.path().filename().string().rfind("New", 0) == 0;
        EXPECT_EQ(folders, 0u);
        EXPECT_EQ(markupItems(), 1u);
    }
}

// Files dropped on the gallery window from another program's XDND drag: a collection file is
// imported, once; a picture file is refused and adds nothing.
TEST_F(GalleryRoad, ACollectionDroppedFromAnotherProgramIsImportedOnce)
{
    auto gallery = desktop->Start("gallery");
    std::string window;
    ASSERT_TRUE(WaitUntil([&] { return !(window = ShownWindowOf("Gallery")).empty(); }, 60))
        << "no gallery window\n" << desktop->Report(true);
    XWindowShot shot;
    ASSERT_TRUE(CaptionOf(window, shot).Valid()) << "the gallery paints no caption bar";
    const Origin origin = OriginOf(window);

    // A copy of the sample collection, and a picture named like one of its items. Its notebook
    // files carry the time they were saved, to two seconds: made two seconds after the installed
    // ones, its items are items of their own. (An item of the same bytes would replace the
    // installed one, and a second import could not be told from the first.)
    std::this_thread::sleep_until(samplesMade + std::chrono::seconds(2));
    const std::string collection = home + "/documents/dropped.kcf", picture = home + "/documents/red_square.png";
    ASSERT_EQ(RunCommandStatus("ASAN_OPTIONS=detect_leaks=0 '" + std::string(KAVRA_GALLERY_SAMPLES_TOOL) + "' '" + StagedDesktop::Stage("") +
                               "' '" + collection + "' >/dev/null 2>&1"),
              0);
    fs::copy_file(std::string(KAVRA_GALLERY_TESTS) + "/fixtures/cat.png", picture, fs::copy_options::overwrite_existing);
    // The red square's descriptions in the gallery's data folder: the installed sample's first.
    const auto redSquares = [] {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(StagedDesktop::Stage("gallery-data")))
            n += entry.path().extension() == ".xml" && entry.path().filename().string().rfind("red_square", 0) == 0;
        return n;
    };
    ASSERT_EQ(redSquares(), 1u);

    // Dropped on the gallery window's own margin, left of the panes.
    const int x = origin.x + 2, y = origin.y + origin.height / 2;
    TestXdndSource source;
    const TestXdndSource::Result refused = source.Drop(window, x, y, "file://" + picture + "\r\n");
    EXPECT_FALSE(refused.accepted) << "the picture file is accepted";
    EXPECT_TRUE(refused.finished);
    EXPECT_FALSE(refused.taken);

    const TestXdndSource::Result taken = source.Drop(window, x, y, "file://" + collection + "\r\n");
    EXPECT_TRUE(taken.accepted) << "the collection file is refused";
    EXPECT_TRUE(taken.finished);
    EXPECT_TRUE(taken.taken);
    EXPECT_NE(taken.requested.find("text/uri-list"), std::string::npos) << taken.requested;
    ASSERT_TRUE(WaitUntil([&] { return redSquares() >= 2; }, 30)) << "the dropped collection was not imported";
    // A second import would follow the first at once: none comes.
    sleep(2);
    EXPECT_EQ(redSquares(), 2u) << "the collection was imported more than once, or the picture as well";

    ASSERT_TRUE(SendDeleteWindowMessage(window));
    ASSERT_TRUE(gallery->Ended(30)) << "the gallery does not end\n" << desktop->Report(true);
    EXPECT_EQ(gallery->ExitCode(), 0);
}

namespace {

// The top-level windows from the bottom of the stack to its top: the window manager's list of its
// clients when one runs, else the root's children (ids as "0x..." without leading zeros).
std::vector<std::string> StackingOrder()
{
    std::string list = RunCommand("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
    // xwininfo lists the root's children from the top of the stack down.
    const bool topFirst = list.find("0x") == std::string::npos;
    if (topFirst) list = RunCommand("xwininfo -root -children | sed -n 's/^ *\\(0x[0-9a-f]*\\) .*/\\1/p'");
    std::vector<std::string> ids;
    for (size_t at = list.find("0x"); at != std::string::npos; at = list.find("0x", at + 2)) {
        size_t end = at + 2;
        while (end < list.size() && std::isxdigit(static_cast<unsigned char>(list[end]))) ++end;
        ids.push_back(list.substr(at, end - at));
    }
    if (topFirst) std::reverse(ids.begin(), ids.end());
    return ids;
}

// The id as xwininfo and xprop write it ("0x" and its hex digits without leading zeros).
std::string PlainId(const std::string& id)
{
    return id.empty() ? id : "0x" + [&] {
        std::ostringstream hex;
        hex << std::hex << std::stoul(id, nullptr, 0);
        return hex.str();
    }();
}

} // namespace

// The gallery's own dialogs and message boxes come up above the gallery window, with a window
// manager and without one: the New Folder properties dialog, the Import a Collection file dialog
// and the box that refuses a broken collection.
TEST_F(GalleryRoad, ItsDialogsComeUpAboveTheGallery)
{
    constexpr int kToolBarY = 20, kNewFolderX = 24, kImportX = 172, kGalleryRowY = 95, kRowPitch = 18;
    auto gallery = desktop->Start("gallery");
    std::string window;
    ASSERT_TRUE(WaitUntil([&] { return !(window = ShownWindowOf("Gallery")).empty(); }, 60))
        << "no gallery window\n" << desktop->Report(true);
    const Origin origin = OriginOf(window);
    // The Gallery root opened by its expander and its first folder selected.
    Click(origin.x + 15, origin.y + kGalleryRowY);
    usleep(500 * 1000);
    Click(origin.x + 90, origin.y + kGalleryRowY + kRowPitch);
    for (const auto& button : {std::pair{kNewFolderX, "Properties"}, std::pair{kImportX, "Open"}}) {
        const int x = button.first;
        const char* title = button.second;
        SCOPED_TRACE(title);
        std::string dialog;
        for (int attempt = 0; attempt < 3 && dialog.empty(); ++attempt) {
            Click(origin.x + x, origin.y + kToolBarY);
            WaitUntil([&] { return !(dialog = ShownWindowOf(title)).empty(); }, 10);
        }
        ASSERT_FALSE(dialog.empty()) << "no " << title << " dialog\n" << desktop->Report();
        // The window manager's list names the gallery's and the dialog's own windows; without one
        // the root's children are these windows themselves.
        std::vector<std::string> order;
        ptrdiff_t below = -1, above = -1;
        EXPECT_TRUE(WaitUntil([&] {
            order = StackingOrder();
            below = std::find(order.begin(), order.end(), PlainId(window)) - order.begin();
            above = std::find(order.begin(), order.end(), PlainId(dialog)) - order.begin();
            return above < static_cast<ptrdiff_t>(order.size()) && below < above;
        }, 5)) << "the dialog is not above the gallery (" << below << " and " << above << " of " << order.size() << ")";
        RunCommand("timeout 10 xdotool windowfocus --sync " + dialog + " key Escape");
        EXPECT_TRUE(WaitUntil([&] { return ShownWindowOf(title).empty(); }, 10)) << "Escape leaves the dialog open";
    }
    // A message box: a broken collection handed to the running gallery is refused in a box titled
    // like the gallery.
    const std::string broken = home + "/documents/broken.kcf";
    std::ofstream(broken) << "not a gallery collection";
    auto import = desktop->Start("gallery", {broken});
    EXPECT_TRUE(import->Ended(30));
    std::string box;
    ASSERT_TRUE(WaitUntil([&] {
        for (const std::string& id : ShownWindowIds("^Gallery$"))
            if (PlainId(id) != PlainId(window)) box = id;
        return !box.empty();
    })) << "no message box about the broken file\n" << desktop->Report();
    std::vector<std::string> order;
    EXPECT_TRUE(WaitUntil([&] {
        order = StackingOrder();
        const ptrdiff_t below = std::find(order.begin(), order.end(), PlainId(window)) - order.begin();
        const ptrdiff_t above = std::find(order.begin(), order.end(), PlainId(box)) - order.begin();
        return above < static_cast<ptrdiff_t>(order.size()) && below < above;
    }, 5)) << "the message box is not above the gallery";
    RunCommand("timeout 10 xdotool windowfocus --sync " + box + " key Return");
    ASSERT_TRUE(SendDeleteWindowMessage(window));
    EXPECT_TRUE(gallery->Ended(30));
}

// The Import a Collection dialog, wider than the docked gallery that opens it, takes a click on the
// right part of its File name box and the path then typed, with a window manager and without one:
// the path of a broken collection typed there and Return refuse it in a box titled like the gallery.
TEST_F(GalleryRoad, TheImportDialogsFileNameBoxTakesAClickAndThePathTyped)
{
    constexpr int kToolBarY = 20, kImportX = 172, kGalleryRowY = 95, kRowPitch = 18;
    // The file dialog's list and File name box, from its client area's bottom left corner (the
    // dialog's frame, the window manager's or its own, adds a few pixels).
    constexpr int kListX = 30, kListFromBottom = 110, kNameRightX = 420, kNameFromBottom = 79;
    // Outside the folder the dialog lists: typed into its list instead, the path would not choose it.
    const std::string broken = home + "/documents/broken-import.kcf";
    fs::create_directories(home + "/documents");
    std::ofstream(broken) << "not a gallery collection";
    auto gallery = desktop->Start("gallery");
    std::string window;
    ASSERT_TRUE(WaitUntil([&] { return !(window = ShownWindowOf("Gallery")).empty(); }, 60))
        << "no gallery window\n" << desktop->Report(true);
    const Origin origin = OriginOf(window);
    Click(origin.x + 15, origin.y + kGalleryRowY);
    usleep(500 * 1000);
    Click(origin.x + 90, origin.y + kGalleryRowY + kRowPitch);
    std::string dialog;
    for (int attempt = 0; attempt < 3 && dialog.empty(); ++attempt) {
        Click(origin.x + kImportX, origin.y + kToolBarY);
        WaitUntil([&] { return !(dialog = ShownWindowOf("Open")).empty(); }, 10);
    }
    ASSERT_FALSE(dialog.empty()) << "no Open dialog\n" << desktop->Report();
    const Origin box = OriginOf(dialog);
    // The list takes the keyboard first, so that only the click on the name box gives it the box.
    Click(box.x + kListX, box.y + box.height - kListFromBottom);
    Click(box.x + kNameRightX, box.y + box.height - kNameFromBottom);
    RunCommand("xdotool type --delay 20 '" + broken + "'");
    RunCommand("xdotool key Return");
    EXPECT_TRUE(WaitUntil([&] { return ShownWindowOf("Open").empty(); }, 10))
        << "the dialog stays open: the typed path did not reach its File name box";
    std::string refusal;
    EXPECT_TRUE(WaitUntil([&] {
        for (const std::string& id : ShownWindowIds("^Gallery$"))
            if (PlainId(id) != PlainId(window)) refusal = id;
        return !refusal.empty();
    }, 30)) << "no box refusing the typed broken collection\n" << desktop->Report();
    if (!refusal.empty()) RunCommand("timeout 10 xdotool windowfocus --sync " + refusal + " key Return");
    if (!ShownWindowOf("Open").empty()) RunCommand("timeout 10 xdotool windowfocus --sync " + dialog + " key Escape");
    ASSERT_TRUE(SendDeleteWindowMessage(window));
    EXPECT_TRUE(gallery->Ended(30));
}
