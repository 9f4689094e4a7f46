// The in-process clipboard of the headless display: open/empty/set/get, delayed rendering and
// registered formats; and global memory blocks.
#include <cstring>
#include <thread>

#include "kpl/clipboard.h"
#include "kpl/error.h"
#include "kpl/gdi.h"
#include "ui_test_util.h"

using namespace kpl;

namespace {

HGLOBAL TextBlock(std::u16string_view text)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (text.size() + 1) * 2);
    std::memcpy(GlobalLock(h), text.data(), text.size() * 2);
    GlobalUnlock(h);
    return h;
}

std::u16string TextOf(void* data)
{
    auto* h = static_cast<HGLOBAL>(data);
    const auto* p = static_cast<const char16_t*>(GlobalLock(h));
    std::u16string s(p, GlobalSize(h) / 2);
    GlobalUnlock(h);
    return s.substr(0, s.find(u'\0'));
}

struct RenderLog {
    std::vector<UINT> asked;
    std::vector<HWND> destroyed;
};
RenderLog g_render;

LRESULT OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_RENDERFORMAT) {
        g_render.asked.push_back(static_cast<UINT>(w));
        SetClipboardData(static_cast<UINT>(w), TextBlock(u"rendered"));
        return 0;
    }
    if (m == WM_DESTROYCLIPBOARD) g_render.destroyed.push_back(h);
    return DefWindowProc(h, m, w, l);
}

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(uitest::kHeadlessDisplay);
        static const bool registered = [] {
            WNDCLASSEX wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = OwnerProc;
            wc.lpszClassName = u"ClipboardOwner";
            return RegisterClassEx(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        m_owner = CreateWindowEx(0, u"ClipboardOwner", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_owner);
        g_render = {};
        ASSERT_TRUE(OpenClipboard(m_owner));
        ASSERT_TRUE(EmptyClipboard());
        ASSERT_TRUE(CloseClipboard());
        g_render = {};
    }
    void TearDown() override { DestroyWindow(m_owner); }
    HWND m_owner = nullptr;
};

TEST_F(ClipboardTest, TextRoundTripsAndEmptyingClearsIt)
{
    ASSERT_TRUE(OpenClipboard(m_owner));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL block = TextBlock(u"a\r\nb");
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    EXPECT_EQ(TextOf(GetClipboardData(CF_UNICODETEXT)), u"a\r\nb");
    EXPECT_EQ(GetClipboardData(CF_HDROP), nullptr);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(CountClipboardFormats(), 1);
    EXPECT_EQ(GetClipboardOwner(), m_owner);

    // Emptying frees the block and tells the previous owner.
    g_render = {};
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(g_render.destroyed, std::vector<HWND>{m_owner});
    EXPECT_EQ(GetClipboardOwner(), nullptr);
}

TEST_F(ClipboardTest, CallsNeedTheClipboardOpenByThisThread)
{
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, TextBlock(u"x")), nullptr); // leaked on purpose: refused
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_FALSE(CloseClipboard());

    ASSERT_TRUE(OpenClipboard(m_owner));
    bool otherOpened = true;
    std::thread([&] { otherOpened = OpenClipboard(nullptr); }).join();
    EXPECT_FALSE(otherOpened);
    ASSERT_TRUE(CloseClipboard());
    std::thread([&] {
        otherOpened = OpenClipboard(nullptr);
        CloseClipboard();
    }).join();
    EXPECT_TRUE(otherOpened);
}

TEST_F(ClipboardTest, DelayedFormatIsRenderedByTheOwnerWhenRead)
{
    const UINT format = RegisterClipboardFormatW(u"{0B5A1E2C-1111-4A2B-9C3D-4E5F60718293}");
    ASSERT_GE(format, 0xC000u);
    ASSERT_TRUE(OpenClipboard(m_owner));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_NE(SetClipboardData(format, nullptr), nullptr);
    EXPECT_TRUE(g_render.asked.empty());
    ASSERT_TRUE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(format));

    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(EnumClipboardFormats(0), format);
    EXPECT_EQ(EnumClipboardFormats(format), 0u);
    EXPECT_EQ(TextOf(GetClipboardData(format)), u"rendered");
    EXPECT_EQ(TextOf(GetClipboardData(format)), u"rendered"); // rendered once
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(g_render.asked, std::vector<UINT>{format});
}

TEST_F(ClipboardTest, DelayedDataNeedsAnOwner)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, nullptr), nullptr);
    ASSERT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, RegisteredNamesGiveOneFormatEach)
{
    const UINT a = RegisterClipboardFormatW(u"{6E0F3C1A-2222-4B5C-8D9E-0F1A2B3C4D5E}");
    EXPECT_EQ(RegisterClipboardFormatW(u"{6e0f3c1a-2222-4b5c-8d9e-0f1a2b3c4d5e}"), a);
    EXPECT_NE(RegisterClipboardFormatW(u"Rich Text Format"), a);
    char16_t name[64];
    ASSERT_EQ(GetClipboardFormatNameW(a, name, 64), 38);
    EXPECT_EQ(std::u16string(name), u"{6E0F3C1A-2222-4B5C-8D9E-0F1A2B3C4D5E}");
    EXPECT_EQ(GetClipboardFormatNameW(CF_UNICODETEXT, name, 64), 0);
    EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
}

TEST(GlobalMemory, BlocksAreZeroedSizedAndStaleHandlesRefused)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, 5);
    ASSERT_TRUE(h);
    EXPECT_EQ(GlobalSize(h), 5u);
    const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
    ASSERT_TRUE(p);
    EXPECT_EQ(std::count(p, p + 5, 0), 5);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalFree(h), h);
}

} // namespace
