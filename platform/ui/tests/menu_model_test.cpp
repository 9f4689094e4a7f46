// Menus as data: items by position and by command, item information, states, sub-menus and
// their lifetimes, menu information and menu bars.
#include "kpl/error.h"
#include "kpl/menu.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

std::u16string TextOf(HMENU m, UINT item, UINT flags)
{
    char16_t buffer[64] = {};
    GetMenuStringW(m, item, buffer, 64, flags);
    return buffer;
}

TEST(MenuModel, AppendInsertAndFindItemsByPositionAndCommand)
{
    HMENU sub = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(sub, MF_STRING, 201, u"&Open"));
    HMENU m = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(m, MF_STRING, 101, u"One"));
    ASSERT_TRUE(AppendMenuW(m, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuW(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"&File"));
    ASSERT_TRUE(InsertMenuW(m, 0, MF_BYPOSITION | MF_STRING | MF_GRAYED, 100, u"Zero"));
    ASSERT_TRUE(InsertMenuW(m, 101, MF_BYCOMMAND | MF_STRING | MF_CHECKED, 150, u"Before one"));
    EXPECT_FALSE(InsertMenuW(m, 999, MF_BYCOMMAND | MF_STRING, 1, u"x"));
    EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);

    EXPECT_EQ(GetMenuItemCount(m), 5);
    const UINT ids[] = {100, 150, 101, static_cast<UINT>(-1), static_cast<UINT>(-1)}; // the separator has id 0
    for (int i = 0; i < 5; ++i) EXPECT_EQ(GetMenuItemID(m, i), ids[i]) << i;
    EXPECT_EQ(GetMenuItemID(m, 5), static_cast<UINT>(-1));
    EXPECT_EQ(GetSubMenu(m, 4), sub);
    EXPECT_EQ(GetSubMenu(m, 0), nullptr);
    EXPECT_EQ(TextOf(m, 150, MF_BYCOMMAND), u"Before one");
    EXPECT_EQ(TextOf(m, 201, MF_BYCOMMAND), u"&Open"); // commands are found in sub-menus too
    EXPECT_EQ(GetMenuState(m, 100, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(GetMenuState(m, 150, MF_BYCOMMAND), MF_CHECKED);
    EXPECT_EQ(GetMenuState(m, 3, MF_BYPOSITION), MF_SEPARATOR);
    EXPECT_EQ(GetMenuState(m, 4, MF_BYPOSITION), (1u << 8) | MF_POPUP);
    EXPECT_EQ(GetMenuState(m, 77, MF_BYCOMMAND), static_cast<UINT>(-1));

    EXPECT_EQ(CheckMenuItem(m, 150, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(CheckMenuItem(m, 150, MF_BYCOMMAND | MF_UNCHECKED), MF_UNCHECKED);
    EXPECT_EQ(EnableMenuItem(m, 0, MF_BYPOSITION | MF_ENABLED), static_cast<int>(MF_GRAYED));
    EXPECT_EQ(EnableMenuItem(m, 201, MF_BYCOMMAND | MF_DISABLED), static_cast<int>(MF_ENABLED));
    EXPECT_EQ(GetMenuState(sub, 0, MF_BYPOSITION), MF_DISABLED);

    EXPECT_TRUE(SetMenuDefaultItem(m, 101, false));
    EXPECT_EQ(GetMenuDefaultItem(m, false, 0), 101u);
    EXPECT_EQ(GetMenuDefaultItem(m, true, 0), 2u);
    EXPECT_TRUE(SetMenuDefaultItem(m, static_cast<UINT>(-1), false));
    EXPECT_EQ(GetMenuDefaultItem(m, false, 0), static_cast<UINT>(-1));
    EXPECT_TRUE(DestroyMenu(m));
    EXPECT_FALSE(IsMenu(sub)); // sub-menus go with their menu
}

TEST(MenuModel, ItemInformationRoundTripsEveryField)
{
    HMENU m = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    MENUITEMINFOW in{};
    in.cbSize = sizeof(in);
    in.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_DATA | MIIM_STRING;
    in.fType = MFT_OWNERDRAW | MFT_RADIOCHECK;
    in.fState = MFS_CHECKED | MFS_DEFAULT;
    in.wID = 0x4242;
    in.hSubMenu = sub;
    in.dwItemData = 0xABCDEF;
    in.dwTypeData = const_cast<char16_t*>(u"Label\tCtrl+L");
    ASSERT_TRUE(InsertMenuItemW(m, 0, true, &in));

    MENUITEMINFOW out{};
    out.cbSize = sizeof(out);
    out.fMask = in.fMask;
    out.dwTypeData = nullptr;
    ASSERT_TRUE(GetMenuItemInfoW(m, 0, true, &out));
    EXPECT_EQ(out.cch, 12u); // without a buffer: the length
    char16_t small[6] = {};
    out.dwTypeData = small;
    out.cch = 6;
    ASSERT_TRUE(GetMenuItemInfoW(m, 0x4242, false, &out));
    EXPECT_EQ(std::u16string(small), u"Label"); // cut to the buffer, terminated
    EXPECT_EQ(out.cch, 5u);
    EXPECT_EQ(out.fType, in.fType);
    EXPECT_EQ(out.fState, in.fState);
    EXPECT_EQ(out.wID, in.wID);
    EXPECT_EQ(out.hSubMenu, sub);
    EXPECT_EQ(out.dwItemData, in.dwItemData);

    MENUITEMINFOW change{};
    change.cbSize = sizeof(change);
    change.fMask = MIIM_STATE | MIIM_DATA;
    change.fState = MFS_GRAYED;
    change.dwItemData = 7;
    ASSERT_TRUE(SetMenuItemInfoW(m, 0, true, &change));
    EXPECT_EQ(GetMenuState(m, 0, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED), MF_GRAYED | MF_DISABLED);

    MENUITEMINFOW bad = in;
    bad.cbSize = 12;
    EXPECT_FALSE(InsertMenuItemW(m, 0, true, &bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    bad = in;
    bad.hSubMenu = reinterpret_cast<HMENU>(static_cast<uintptr_t>(0x7FFFFFF1));
    EXPECT_FALSE(InsertMenuItemW(m, 0, true, &bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
    EXPECT_FALSE(GetMenuItemInfoW(m, 3, true, &out));
    EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);
    DestroyMenu(m);
}

TEST(MenuModel, RemoveKeepsTheSubMenuDeleteDestroysIt)
{
    HMENU m = CreateMenu();
    HMENU kept = CreatePopupMenu();
    HMENU dropped = CreatePopupMenu();
    AppendMenuW(m, MF_POPUP, reinterpret_cast<UINT_PTR>(kept), u"Kept");
    AppendMenuW(m, MF_POPUP, reinterpret_cast<UINT_PTR>(dropped), u"Dropped");
    EXPECT_TRUE(RemoveMenu(m, 0, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(kept));
    EXPECT_TRUE(DeleteMenu(m, 0, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(dropped));
    EXPECT_EQ(GetMenuItemCount(m), 0);
    EXPECT_FALSE(DeleteMenu(m, 0, MF_BYPOSITION));
    EXPECT_TRUE(DestroyMenu(m));
    EXPECT_FALSE(DestroyMenu(m)); // a stale handle
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
    EXPECT_EQ(GetMenuItemCount(m), -1);
    EXPECT_FALSE(AppendMenuW(m, MF_STRING, 1, u"x"));
    EXPECT_TRUE(DestroyMenu(kept));
}

TEST(MenuModel, MenuInformationAppliesToSubMenusWhenAsked)
{
    HMENU m = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    AppendMenuW(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Sub");
    MENUINFO set{};
    set.cbSize = sizeof(set);
    set.fMask = MIM_STYLE | MIM_MENUDATA | MIM_APPLYTOSUBMENUS;
    set.dwStyle = MNS_CHECKORBMP;
    set.dwMenuData = 0x1234;
    ASSERT_TRUE(SetMenuInfo(m, &set));
    for (HMENU each : {m, sub}) {
        MENUINFO get{};
        get.cbSize = sizeof(get);
        get.fMask = MIM_STYLE | MIM_MENUDATA;
        ASSERT_TRUE(GetMenuInfo(each, &get));
        EXPECT_EQ(get.dwStyle, MNS_CHECKORBMP);
        EXPECT_EQ(get.dwMenuData, 0x1234u);
    }
    set.fMask = MIM_MENUDATA;
    set.dwMenuData = 9;
    SetMenuInfo(m, &set);
    MENUINFO get{};
    get.cbSize = sizeof(get);
    get.fMask = MIM_MENUDATA;
    GetMenuInfo(sub, &get);
    EXPECT_EQ(get.dwMenuData, 0x1234u);
    DestroyMenu(m);
}

TEST(MenuModel, MenuBarsBelongToTopLevelWindows)
{
    TestClass cls;
    HWND top = cls.Create(u"top");
    HWND child = cls.Create(u"child", WS_CHILD, top, 1);
    HMENU bar = CreateMenu();
    EXPECT_TRUE(SetMenu(top, bar));
    EXPECT_EQ(GetMenu(top), bar);
    EXPECT_FALSE(SetMenu(child, bar));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(DrawMenuBar(top));
    DestroyMenu(bar);
    EXPECT_EQ(GetMenu(top), nullptr);
    DestroyWindow(top);
    EXPECT_FALSE(SetMenu(top, nullptr));
    EXPECT_EQ(GetSystemMenu(top, false), nullptr);
}

} // namespace
