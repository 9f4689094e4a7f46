// The notification-area window: icon ids, images and tips as the notification area gets them,
// visibility adding and deleting the icons, menus, clicks and balloons (the platform's and the
// module's own popup).
#include "FramekitTest.h"
#include "KWSSystemTrayWindowImpl.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/monitor.h"
#include "kpl/shellapi.h"

using namespace kpl;

namespace {

KDKPtr<KGSBitmapImage> Image(uint32_t width, uint32_t height, uint32_t colour = 0xFFFF0000)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
    KDKPtr<KGSBitmapImage> image;
    EXPECT_TRUE(KWSGraphicsFactory()->CreateBitmapImage(width, height, pixels.data(), &image));
    return image;
}

// The notification area's icons of one window, by id.
std::map<UINT, NotifyIconState> Shown(HWND hwnd)
{
    std::map<UINT, NotifyIconState> icons;
    for (NotifyIconState& icon : GetNotifyIcons()) {
        if (icon.hwnd == hwnd) icons.emplace(icon.id, std::move(icon));
    }
    return icons;
}

// Dispatches what is queued without waiting (a wait would never end on the virtual clock).
void Flush()
{
    MSG msg{};
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

class TrayWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        tray.Attach(new KWSSystemTrayWindowImpl(Framekit::host->Factory()));
        hwnd = tray->GetHandle();
        tray->AddListener(log.listener.Get());
    }
    void TearDown() override
    {
        tray->RemoveListener(log.listener.Get());
        tray->Shutdown();
        tray.Reset();
        Drain();
        EXPECT_TRUE(Shown(hwnd).empty());
    }

    std::vector<uint32_t> Commands()
    {
        Drain();
        std::vector<uint32_t> ids;
        for (const Seen& s : log.Take(KWS_FAMILY_COMMAND)) ids.push_back(s.key);
        return ids;
    }

    KDKPtr<KWSSystemTrayWindowImpl> tray;
    HWND hwnd = nullptr;
    EventLog log;
};

} // namespace

TEST_F(TrayWindow, IdsTipsAndVisibilityReachTheNotificationArea)
{
    EXPECT_EQ(tray->GetType(), KWS_TYPE_NOTIFICATION_AREA);
    EXPECT_FALSE(tray->IsVisible());
    EXPECT_EQ(tray->AddIcon(nullptr, nullptr), KWS_PRODUCT_ICON);
    EXPECT_FALSE(tray->RemoveIcon(KWS_PRODUCT_ICON));
    EXPECT_FALSE(tray->RemoveIcon(4000));
    EXPECT_FALSE(tray->ModifyIcon(4000, u"x", nullptr));

    KDKPtr<KGSBitmapImage> red = Image(16, 16);
    EXPECT_TRUE(tray->ModifyIcon(KWS_PRODUCT_ICON, u"ignored", red.Get()));
    const uint16_t other = tray->AddIcon(u"Pens", red.Get());
    EXPECT_GE(other, 255);
    const uint16_t bare = tray->AddIcon(u"No picture", nullptr);
    EXPECT_TRUE(Shown(hwnd).empty()); // hidden: nothing in the notification area

    EXPECT_TRUE(tray->SetVisible(true));
    EXPECT_EQ(tray->GetStyle(), KWS_STYLE_VISIBLE);
    auto icons = Shown(hwnd);
    ASSERT_EQ(icons.size(), 2u); // the icon without a picture stays out
    EXPECT_EQ(icons.at(other).tip, u"Pens");
    EXPECT_EQ(icons.at(other).callbackMessage, KWS_MSG_TRAY);
    KDKPtr<KOSString> product;
    ASSERT_TRUE(KDKObjectFactory->ExpandString(u"%PRODUCT%", &product));
    EXPECT_EQ(icons.at(KWS_PRODUCT_ICON).tip, std::u16string(product->GetBuffer(), product->GetLength()));
    EXPECT_EQ(icons.at(KWS_PRODUCT_ICON).argb.front(), 0xFFFF0000u);

    // Hiding deletes every icon; showing puts them back under the same ids.
    EXPECT_TRUE(tray->SetVisible(false));
    EXPECT_TRUE(Shown(hwnd).empty());
    EXPECT_TRUE(tray->SetVisible(true));
    icons = Shown(hwnd);
    EXPECT_EQ(icons.size(), 2u);
    EXPECT_TRUE(icons.count(KWS_PRODUCT_ICON) && icons.count(other));

    // A dropped picture takes the icon out; removing gives the id back.
    EXPECT_TRUE(tray->ModifyIcon(other, u"Pens", nullptr));
    EXPECT_EQ(Shown(hwnd).count(other), 0u);
    EXPECT_TRUE(tray->ModifyIcon(other, u"Pens again", red.Get()));
    EXPECT_EQ(Shown(hwnd).at(other).tip, u"Pens again");
    EXPECT_TRUE(tray->RemoveIcon(other));
    EXPECT_FALSE(tray->RemoveIcon(other));
    EXPECT_EQ(Shown(hwnd).count(other), 0u);
    EXPECT_TRUE(tray->RemoveIcon(bare));
}

TEST_F(TrayWindow, SmallPicturesAreCentredInSixteenPixels)
{
    tray->SetVisible(true);
    const uint16_t small = tray->AddIcon(u"small", Image(8, 8).Get());
    const uint16_t wide = tray->AddIcon(u"wide", Image(16, 8).Get());
    const auto icons = Shown(hwnd);
    const NotifyIconState& s = icons.at(small);
    ASSERT_EQ(s.width, 16);
    ASSERT_EQ(s.height, 16);
    auto at = [&](int x, int y) { return s.argb[static_cast<size_t>(y * 16 + x)]; };
    EXPECT_EQ(at(4, 4), 0xFFFF0000u);
    EXPECT_EQ(at(11, 11), 0xFFFF0000u);
    EXPECT_EQ(at(3, 3) >> 24, 0u);
    EXPECT_EQ(at(12, 12) >> 24, 0u);
    EXPECT_EQ(icons.at(wide).width, 16);
    EXPECT_EQ(icons.at(wide).height, 8);
    tray->RemoveIcon(small);
    tray->RemoveIcon(wide);
}

TEST_F(TrayWindow, ClicksBecomeCommandsAndMenusAreMadeOnce)
{
    tray->SetVisible(true);
    const uint16_t id = tray->AddIcon(u"Pens", Image(16, 16).Get());
    KDKPtr<KWSMenuWindow> first, second;
    ASSERT_TRUE(tray->GetIconMenu(id, &first));
    ASSERT_TRUE(tray->GetIconMenu(id, &second));
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_FALSE(tray->GetIconMenu(4000, &second));

    PostMessage(hwnd, KWS_MSG_TRAY, id, WM_LBUTTONUP);
    PostMessage(hwnd, KWS_MSG_TRAY, 4000, WM_LBUTTONUP); // unknown: nothing
    EXPECT_EQ(Commands(), (std::vector<uint32_t>{id}));

    // A balloon shown by the platform: its click raises the balloon's command.
    EXPECT_TRUE(tray->ShowBalloon(id, u"Title", u"Text", KWS_BALLOON_WARNING, 300));
    EXPECT_NE(GetNotifyBalloon(), nullptr);
    EXPECT_FALSE(tray->ShowBalloon(4000, u"Title", u"Text", 0, 301));
    PostMessage(hwnd, KWS_MSG_TRAY, id, NIN_BALLOONUSERCLICK);
    EXPECT_EQ(Commands(), (std::vector<uint32_t>{300}));
    tray->RemoveIcon(id);
    EXPECT_EQ(GetNotifyBalloon(), nullptr); // the icon's balloon went with it
}

TEST_F(TrayWindow, TheOwnPopupGrowsFromTheWorkAreasEdgeAndClosesLater)
{
    EXPECT_TRUE(KWSSystemTrayWindowImpl::UsesOwnBalloon(KOS_OS_FAMILY_9X, 4, 90));
    EXPECT_TRUE(KWSSystemTrayWindowImpl::UsesOwnBalloon(KOS_OS_FAMILY_NT, 5, 0));
    EXPECT_FALSE(KWSSystemTrayWindowImpl::UsesOwnBalloon(KOS_OS_FAMILY_NT, 5, 1));

    // A work area away from the screen's origin shows that its edges place the popup.
    SetHeadlessMonitors({{{0, 0, 1920, 1080}, {100, 50, 1820, 1000}}});
    SetVirtualClock(true);
    ASSERT_TRUE(tray->ShowOwnBalloon(KWS_BALLOON_INFORMATION, u"Title", u"Text"));
    HWND popup = tray->GetOwnBalloon();
    ASSERT_NE(popup, nullptr);
    RECT r{};
    for (int tick = 0; tick < 13; ++tick) {
        AdvanceVirtualClock(50);
        Flush();
    }
    GetWindowRect(popup, &r);
    EXPECT_EQ(r.left, 1820 - 166);
    EXPECT_EQ(r.top, 1000 - 130);
    EXPECT_EQ(r.bottom - r.top, 130);
    EXPECT_EQ(r.right - r.left, 150);
    AdvanceVirtualClock(50);
    Flush();
    AdvanceVirtualClock(9900);
    Flush();
    EXPECT_TRUE(IsWindow(popup));
    AdvanceVirtualClock(200);
    Flush();
    EXPECT_FALSE(IsWindow(popup));

    // A click raises the balloon's command only while the product icon exists.
    const uint16_t pens = tray->AddIcon(u"Pens", nullptr);
    ASSERT_TRUE(tray->ShowBalloon(pens, u"t", u"x", 0, 302)); // keeps 302 as the balloon's command
    Flush();
    log.Clear();
    for (bool withProductIcon : {false, true}) {
        if (withProductIcon) tray->AddIcon(nullptr, nullptr);
        ASSERT_TRUE(tray->ShowOwnBalloon(0, u"Title", u"Text"));
        popup = tray->GetOwnBalloon();
        Flush();
        SendMessage(popup, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        Flush();
        EXPECT_FALSE(IsWindow(popup));
        std::vector<uint32_t> ids;
        for (const Seen& seen : log.Take(KWS_FAMILY_COMMAND)) ids.push_back(seen.key);
        EXPECT_EQ(ids, withProductIcon ? std::vector<uint32_t>{302} : std::vector<uint32_t>{}) << withProductIcon;
    }
    tray->RemoveIcon(pens);
    SetVirtualClock(false);
    SetHeadlessMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}});
}
