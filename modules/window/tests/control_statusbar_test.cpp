// Status bars: pane widths by content or fixed, the strip they take off the owner's bottom, pane
// removal keeping the others' texts, and double clicks as commands.
#include <array>

#include "FramekitTest.h"
#include "KWSStatusBarWindowImpl.h"
#include "LayoutTestSupport.h"
#include "SolidImage.h"
#include "kpl/display.h"
#include "kpl/statusbar.h"
#include "kws/KWSStatusBarWindow.h"

using namespace kpl;

namespace {

struct StatusBarFixture : ::testing::Test {
    void SetUp() override
    {
        KWSSetLayoutMetrics(&metrics); // 6 px a character
        owner = MakeWindow(100, 100, 400, 300);
        ASSERT_NE(owner, nullptr);
        ASSERT_TRUE(Framekit::host->Factory()->CreateStatusBarWindow(u"status", KWS_STYLE_VISIBLE, owner, &bar));
        ASSERT_NE(bar, nullptr);
        bar->AddListener(events.listener.Get());
    }
    void TearDown() override
    {
        if (bar != nullptr) bar->Release();
        if (owner != nullptr) owner->Release();
        Drain();
        KWSSetLayoutMetrics(nullptr);
    }
    std::vector<int> Edges()
    {
        std::array<int, 8> edges{};
        const HWND hwnd = CoreOf(bar)->GetWindowHandle();
        const auto count = static_cast<size_t>(SendMessage(hwnd, SB_GETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data())));
        return {edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(std::min(count, edges.size()))};
    }
    RECT InnerRect() { return RectInFrame(owner, CoreOf(owner)->GetWindowHandle()); }
    std::u16string Text(uint16_t id)
    {
        KDKPtr<KOSString> text;
        if (!bar->GetItemText(id, &text)) return u"<none>";
        return text->GetBuffer();
    }

    FixedLayoutMetrics metrics;
    KWSWindow* owner = nullptr;
    KWSStatusBarWindow* bar = nullptr;
    EventLog events;
};

TEST_F(StatusBarFixture, PanesTakeContentFixedAndRemainingWidthsAlongTheOwnersBottom)
{
    EXPECT_EQ(bar->GetType(), KWS_TYPE_STATUS_BAR);
    ASSERT_TRUE(bar->AddItem(1, u"Ready", nullptr));
    ASSERT_TRUE(bar->AddItem(2, u"Bravo", nullptr));
    ASSERT_TRUE(bar->AddItem(3, u"Charlie", nullptr));
    ASSERT_TRUE(bar->SetItemWidth(3, 100));
    EXPECT_EQ(bar->GetItemWidth(3), 100);
    EXPECT_EQ(bar->GetItemWidth(2), -1);
    EXPECT_EQ(bar->GetItemWidth(77), -1);
    // "BravoX" is 36 px: + 44, less 20 without an icon.
    EXPECT_EQ(Edges(), (std::vector<int>{400 - 100 - 60, 400 - 100, -1}));

    // The bar covers the bottom strip; the inner window takes the rest.
    RECT barRect{};
    GetWindowRect(CoreOf(bar)->GetHandle(), &barRect);
    EXPECT_EQ(barRect.bottom - barRect.top, kStatusBarHeight);
    EXPECT_EQ(barRect.right - barRect.left, 400);
    EXPECT_EQ(barRect.bottom, 100 + 300);
    const RECT inner = InnerRect();
    EXPECT_EQ(inner.top, 0);
    EXPECT_EQ(inner.bottom, 300 - kStatusBarHeight);

    // Content widths: an icon adds 20; short texts stay at 40.
    const struct {
        const char16_t* text;
        bool icon;
        int width;
    } cases[] = {{u"Bravo", true, 80}, {u"B", false, 40}, {u"B", true, 44 + 12}, {u"Bravo Bravo", false, 96}};
    KDKPtr<KGSImage> picture = SolidImage(16, 16, 0xFF00FF00);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        ASSERT_TRUE(bar->SetItemText(2, c.text));
        bar->SetItemImage(2, c.icon ? picture.Get() : nullptr);
        EXPECT_EQ(Edges()[1] - Edges()[0], c.width);
        KDKPtr<KGSImage> back;
        EXPECT_EQ(bar->GetItemImage(2, &back), c.icon);
    }
    EXPECT_EQ(Text(2), u"Bravo Bravo");

    // Hidden, the bar gives its strip back.
    ASSERT_TRUE(bar->SetVisible(false));
    EXPECT_EQ(InnerRect().bottom, 300);
    ASSERT_TRUE(bar->SetVisible(true));
    EXPECT_EQ(InnerRect().bottom, 300 - kStatusBarHeight);
}

TEST_F(StatusBarFixture, RemovingAndInsertingKeepTheOtherPanesAndBadIdsChangeNothing)
{
    KDKPtr<KGSImage> picture = SolidImage(16, 16, 0xFFFF0000);
    ASSERT_TRUE(bar->AddItem(1, u"One", nullptr));
    ASSERT_TRUE(bar->AddItem(2, u"Two", picture.Get()));
    ASSERT_TRUE(bar->AddItem(3, u"Three", picture.Get()));
    ASSERT_TRUE(bar->InsertItem(9, 4, u"Four", nullptr)); // beyond the count: nothing
    ASSERT_TRUE(bar->InsertItem(0, 5, u"Five", nullptr));
    EXPECT_EQ(bar->GetItemCount(), 4);
    ASSERT_TRUE(bar->RemoveItem(2));
    ASSERT_TRUE(bar->RemoveItem(42));
    EXPECT_EQ(bar->GetItemCount(), 3);
    EXPECT_EQ(bar->GetItemID(0), 5);
    EXPECT_EQ(bar->GetItemID(1), 1);
    EXPECT_EQ(bar->GetItemID(2), 3);
    EXPECT_EQ(bar->GetItemID(3), KWS_NO_ITEM);
    EXPECT_EQ(bar->GetItemIndex(3), 2);
    EXPECT_EQ(bar->GetItemIndex(2), KWS_NO_ITEM);
    EXPECT_EQ(Text(5), u"Five");
    EXPECT_EQ(Text(1), u"One");
    EXPECT_EQ(Text(3), u"Three");
    EXPECT_EQ(Text(2), u"<none>");
    KDKPtr<KGSImage> image;
    EXPECT_TRUE(bar->GetItemImage(3, &image)); // the icon moved with its pane
    EXPECT_FALSE(bar->GetItemImage(1, &image));
    ASSERT_TRUE(bar->SetItemText(42, u"nobody"));
    EXPECT_EQ(bar->GetItemCount(), 3);
    ASSERT_TRUE(bar->RemoveAllItems());
    EXPECT_EQ(bar->GetItemCount(), 0);
}

TEST_F(StatusBarFixture, ADoubleClickOnAPaneCommandsWithItsId)
{
    ASSERT_TRUE(bar->AddItem(1, u"Ready", nullptr));
    ASSERT_TRUE(bar->AddItem(7, u"Bravo", nullptr));
    ASSERT_TRUE(bar->SetItemWidth(7, 100));
    events.Clear();
    const HWND hwnd = CoreOf(bar)->GetWindowHandle();
    SendMessage(hwnd, WM_LBUTTONDBLCLK, 0, MAKELPARAM(350, 10));
    SendMessage(hwnd, WM_LBUTTONDBLCLK, 0, MAKELPARAM(20, 10));
    std::vector<Seen> commands;
    for (const Seen& s : events.Take(KWS_FAMILY_COMMAND))
        if (s.code == KWS_COMMAND_COMMAND) commands.push_back(s);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].key, 7u);
    EXPECT_EQ(commands[1].key, 1u);
}

} // namespace

// A pane's picture is drawn whole inside the bar: all 16 x 16 of its pixels show on the owner's
// window, none below the bar's lower edge.
TEST_F(StatusBarFixture, APanesPictureLiesWhollyInsideTheBar)
{
    ASSERT_TRUE(bar->AddItem(1, u"Ready", nullptr));
    constexpr uint32_t kPicture = 0xFFE01010;
    ASSERT_TRUE(bar->AddItem(2, u"", SolidImage(16, 16, kPicture).Get()));
    const HWND frame = CoreOf(owner)->GetHandle();
    UpdateWindow(frame);
    UpdateWindow(CoreOf(bar)->GetWindowHandle());
    Drain();
    WindowImage image{};
    ASSERT_TRUE(GetWindowImage(frame, &image));
    int shown = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.stride / 4) + static_cast<size_t>(x)] ==
                kPicture)
                ++shown;
    EXPECT_EQ(shown, 16 * 16);
}
