// Notification-area icons on the headless display: the table's add, modify and delete rules, and
// the balloon's notices to the icon's window.
#include "kpl/shellapi.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

constexpr UINT kCallback = WM_USER + 77;

NOTIFYICONDATAW Data(HWND hwnd, UINT id, UINT flags)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = hwnd;
    data.uID = id;
    data.uFlags = flags;
    data.uCallbackMessage = kCallback;
    return data;
}

std::vector<Logged> Notices()
{
    Drain();
    std::vector<Logged> notices;
    for (const Logged& l : Log().Take()) {
        if (l.message == kCallback) notices.push_back(l);
    }
    return notices;
}

} // namespace

TEST(Tray, IconsAreAddedOnceModifiedAndDeletedByWindowAndId)
{
    TestClass cls;
    HWND hwnd = cls.Create();
    NOTIFYICONDATAW data = Data(hwnd, 7, NIF_MESSAGE | NIF_TIP);
    std::u16string(u"First").copy(data.szTip, 5);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data)); // unknown yet
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data)); // exists
    NOTIFYICONDATAW other = Data(hwnd, 8, NIF_MESSAGE);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &other));

    NOTIFYICONDATAW tip = Data(hwnd, 7, NIF_TIP);
    std::u16string(u"Second").copy(tip.szTip, 6);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &tip));
    std::vector<NotifyIconState> icons = GetNotifyIcons();
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[0].tip, u"Second");
    EXPECT_EQ(icons[0].callbackMessage, kCallback);
    EXPECT_EQ(icons[1].id, 8u);

    NOTIFYICONDATAW wrongSize = data;
    wrongSize.cbSize = 12;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &wrongSize));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, nullptr));
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &other));
    EXPECT_TRUE(GetNotifyIcons().empty());
    DestroyWindow(hwnd);
}

TEST(Tray, ABalloonTellsItsIconsWindowOfItsClickAndOfItsEnd)
{
    TestClass cls;
    HWND hwnd = cls.Create();
    NOTIFYICONDATAW data = Data(hwnd, 3, NIF_MESSAGE);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    Log().Clear();

    NOTIFYICONDATAW info = Data(hwnd, 3, NIF_INFO);
    std::u16string(u"Saved").copy(info.szInfo, 5);
    std::u16string(u"Notebook").copy(info.szInfoTitle, 8);
    info.dwInfoFlags = NIIF_INFO;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &info));
    HWND balloon = GetNotifyBalloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_TRUE(IsWindowVisible(balloon));
    SendMessage(balloon, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_FALSE(IsWindow(balloon));
    EXPECT_EQ(GetNotifyBalloon(), nullptr);
    EXPECT_EQ(Notices(), (std::vector<Logged>{{hwnd, kCallback, 3, NIN_BALLOONSHOW},
                                              {hwnd, kCallback, 3, NIN_BALLOONUSERCLICK}}));

    // Its time running out ends it too; an empty text only hides the one shown.
    SetVirtualClock(true);
    info.uTimeout = 2000;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &info));
    balloon = GetNotifyBalloon();
    AdvanceVirtualClock(2100);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    SetVirtualClock(false);
    EXPECT_FALSE(IsWindow(balloon));
    EXPECT_EQ(Notices(), (std::vector<Logged>{{hwnd, kCallback, 3, NIN_BALLOONSHOW},
                                              {hwnd, kCallback, 3, NIN_BALLOONTIMEOUT}}));
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &info));
    NOTIFYICONDATAW empty = Data(hwnd, 3, NIF_INFO);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &empty));
    EXPECT_EQ(GetNotifyBalloon(), nullptr);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    DestroyWindow(hwnd);
}
