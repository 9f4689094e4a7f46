// The clipboard as the X server's CLIPBOARD selection, checked against xclip: text this process
// sets is read by xclip (also when rendered on request, and in INCR steps when large), and data
// xclip sets are read here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>

#include "ShellCommand.h"
#include "kpl/clipboard.h"
#include "kpl/display.h"
#include "kpl/thread.h"
#include "kpl/time.h"
#include "kpl/window.h"

using namespace kpl;

namespace {

// Puts `text` on the selection with xclip, which keeps serving it in the background.
void XclipSet(const std::string& text, const std::string& target = "UTF8_STRING")
{
    char path[] = "/tmp/kpl-clip-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    RunCommand("xclip -i -selection clipboard -t '" + target + "' " + path + " >/dev/null 2>&1");
    // xclip takes the selection from a process of its own: wait until it serves the new text, so
    // a reader does not meet the previous owner.
    for (int tries = 0; tries < 100; ++tries) {
        if (RunCommand("xclip -o -selection clipboard -t '" + target + "' 2>/dev/null") == text) break;
        usleep(20000);
    }
    unlink(path);
}

HGLOBAL TextBlock(std::u16string_view text)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (text.size() + 1) * 2);
    std::memcpy(GlobalLock(h), text.data(), text.size() * 2);
    GlobalUnlock(h);
    return h;
}

std::u16string ReadText()
{
    std::u16string text;
    if (!OpenClipboard(nullptr)) return u"<not opened>";
    if (auto* h = static_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT))) {
        const auto* p = static_cast<const char16_t*>(GlobalLock(h));
        text.assign(p, GlobalSize(h) / 2);
        GlobalUnlock(h);
        text.resize(text.find(u'\0'));
    }
    CloseClipboard();
    return text;
}

std::atomic<int> g_renders{0};

LRESULT OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_RENDERFORMAT && w == CF_UNICODETEXT) {
        ++g_renders;
        SetClipboardData(CF_UNICODETEXT, TextBlock(u"made when asked"));
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// A clipboard manager of the test's own on a connection of its own: it owns CLIPBOARD_MANAGER
// and answers a SAVE_TARGETS request by reading each listed target from the CLIPBOARD owner, as
// the desktop's managers do, or refuses when told to.
class TestClipboardManager {
public:
    explicit TestClipboardManager(bool refuse = false) : m_refuse(refuse)
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (m_c == nullptr || xcb_connection_has_error(m_c)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        m_manager = Atom("CLIPBOARD_MANAGER");
        xcb_set_selection_owner(m_c, m_window, m_manager, XCB_CURRENT_TIME);
        // The server takes each client's requests in its own turn: the ownership is asked back,
        // so that the program's look for a manager, on its own connection, comes after it.
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_manager), nullptr);
        EXPECT_TRUE(owner != nullptr && owner->owner == m_window) << "the test manager did not get the selection";
        free(owner);
        m_thread = std::thread([this] { Loop(); });
    }
    ~TestClipboardManager()
    {
        if (m_c == nullptr) return;
        // A message to our own window ends the loop.
        xcb_client_message_event_t stop{};
        stop.response_type = XCB_CLIENT_MESSAGE;
        stop.format = 32;
        stop.window = m_window;
        stop.type = Atom("KPL_TEST_STOP");
        xcb_send_event(m_c, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&stop));
        xcb_flush(m_c);
        if (m_thread.joinable()) m_thread.join();
        xcb_disconnect(m_c);
    }
    // The bytes kept of each target, by name.
    std::map<std::string, std::string> Saved()
    {
        std::lock_guard lk(m_lock);
        return m_saved;
    }

private:
    xcb_atom_t Atom(const std::string& name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
        const xcb_atom_t atom = r ? r->atom : XCB_NONE;
        free(r);
        return atom;
    }
    std::string Name(xcb_atom_t atom)
    {
        xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(m_c, xcb_get_atom_name(m_c, atom), nullptr);
        std::string name = r ? std::string(xcb_get_atom_name_name(r), static_cast<size_t>(xcb_get_atom_name_name_length(r))) : "";
        free(r);
        return name;
    }
    std::string Property(xcb_window_t window, xcb_atom_t property)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1FFFFFFF), nullptr);
        std::string bytes;
        if (r) bytes.assign(static_cast<const char*>(xcb_get_property_value(r)), static_cast<size_t>(xcb_get_property_value_length(r)));
        free(r);
        return bytes;
    }
    // One target of the CLIPBOARD owner (small data only), waiting for its answer.
    std::optional<std::string> Convert(xcb_atom_t target)
    {
        const xcb_atom_t property = Atom("KPL_TEST_SAVED");
        xcb_convert_selection(m_c, m_window, Atom("CLIPBOARD"), target, property, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        while (xcb_generic_event_t* e = xcb_wait_for_event(m_c)) {
            const bool notify = (e->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
            const xcb_atom_t answered = notify ? reinterpret_cast<xcb_selection_notify_event_t*>(e)->property : XCB_NONE;
            free(e);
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
                free(e);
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
                if (ev.target == Atom("SAVE_TARGETS") && !m_refuse) {
                    const std::string list = Property(ev.requestor, ev.property);
                    for (size_t at = 0; at + 4 <= list.size(); at += 4) {
                        xcb_atom_t target;
                        std::memcpy(&target, list.data() + at, 4);
                        if (std::optional<std::string> bytes = Convert(target)) {
                            std::lock_guard lk(m_lock);
                            m_saved[Name(target)] = *bytes;
                        }
                    }
                    answer.property = ev.property;
                }
                xcb_send_event(m_c, 0, ev.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&answer));
                xcb_flush(m_c);
            }
            free(e);
        }
    }

    bool m_refuse;
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_manager = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::map<std::string, std::string> m_saved;
};

class ClipboardX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        SelectDisplayBackend(DisplayBackend::X11);
        if (CurrentDisplayBackend() != DisplayBackend::X11) GTEST_SKIP() << "no X display";
        if (RunCommand("command -v xclip").empty()) GTEST_SKIP() << "xclip is not installed";
    }
};

TEST_F(ClipboardX11, XclipReadsTheTextSetHere)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, TextBlock(u"a\r\nb \u00e9")));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(RunCommand("xclip -o -selection clipboard"), "a\nb \xc3\xa9");
    EXPECT_NE(RunCommand("xclip -o -selection clipboard -t TARGETS").find("UTF8_STRING"), std::string::npos);
    // Reads of our own selection are answered here.
    EXPECT_EQ(ReadText(), u"a\r\nb \u00e9");
}

TEST_F(ClipboardX11, LargeTextTravelsInSteps)
{
    std::u16string big(600 * 1024, u'x');
    big[1000] = u'\n';
    std::string expected(big.begin(), big.end());
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, TextBlock(big)));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(RunCommand("xclip -o -selection clipboard"), expected);

    XclipSet(expected);
    std::u16string crlf = big;
    crlf.insert(1000, u"\r");
    EXPECT_EQ(ReadText(), crlf);
}

TEST_F(ClipboardX11, DelayedTextIsRenderedWhenXclipAsks)
{
    WNDCLASSEX wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = u"ClipboardX11Owner";
    RegisterClassEx(&wc);
    HWND owner = CreateWindowEx(0, u"ClipboardX11Owner", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner);
    ASSERT_TRUE(OpenClipboard(owner));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, nullptr));
    ASSERT_TRUE(CloseClipboard());
    g_renders = 0;
    std::string got;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        got = RunCommand("xclip -o -selection clipboard");
        done = true;
    });
    // The owner's thread serves the render request while xclip waits.
    const uint64_t until = GetTickCount64() + 5000;
    while (!done && GetTickCount64() < until) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        Sleep(5);
    }
    reader.join();
    EXPECT_EQ(got, "made when asked");
    EXPECT_EQ(g_renders.load(), 1);
    DestroyWindow(owner);
}

TEST_F(ClipboardX11, TextAndFileListsSetWithXclipAreReadHere)
{
    XclipSet("hello\nworld");
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    EXPECT_EQ(ReadText(), u"hello\r\nworld");

    // Only local file URIs become paths; escapes are decoded, comments and other URIs skipped.
    XclipSet("# a comment\r\nfile:///tmp/a%20b\r\nhttp://example.com/x\r\nfile://otherhost/etc\r\n"
             "file:///bad%2\r\nfile://localhost/tmp/c\r\n",
             "text/uri-list");
    ASSERT_TRUE(OpenClipboard(nullptr));
    auto* drop = static_cast<HGLOBAL>(GetClipboardData(CF_HDROP));
    ASSERT_TRUE(drop);
    const size_t size = GlobalSize(drop);
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(drop));
    DROPFILES header;
    ASSERT_GE(size, sizeof(header));
    std::memcpy(&header, bytes, sizeof(header));
    EXPECT_EQ(header.pFiles, 20u);
    EXPECT_EQ(header.fWide, 1);
    std::u16string list(reinterpret_cast<const char16_t*>(bytes + 20), (size - 20) / 2);
    EXPECT_EQ(list, std::u16string(u"/tmp/a b\0/tmp/c\0\0", 17));
    GlobalUnlock(drop);
    CloseClipboard();
}

} // namespace

// What this process owns on the clipboard goes to a running clipboard manager, which copies
// every offered target; without a manager, or with one that refuses, the hand-over fails.
TEST_F(ClipboardX11, TheDataGoToARunningClipboardManager)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, TextBlock(u"kept after the end")));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_FALSE(HandOverClipboard(500)) << "handed over with no manager running";
    {
        TestClipboardManager refusing(true);
        EXPECT_FALSE(HandOverClipboard(2000));
    }
    {
        TestClipboardManager manager;
        EXPECT_TRUE(HandOverClipboard(5000));
        const std::map<std::string, std::string> saved = manager.Saved();
        ASSERT_EQ(saved.count("UTF8_STRING"), 1u) << saved.size() << " targets saved";
        EXPECT_EQ(saved.at("UTF8_STRING"), "kept after the end");
    }
    // Data of another program are not this process's to hand over.
    XclipSet("owned by xclip");
    TestClipboardManager manager;
    EXPECT_FALSE(HandOverClipboard(500));
    EXPECT_TRUE(manager.Saved().empty());
}
