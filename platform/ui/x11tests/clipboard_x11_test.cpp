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
