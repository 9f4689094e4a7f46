// Combo boxes: items and selection, the edit field child and its notifications, and the list
// that drops down in a top-most popup and is chosen from by mouse and keys.
#include <vector>

#include "kpl/combobox.h"
#include "kpl/error.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

class ComboBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mouse(0, 1500, 1000);
        parent = cls.Create(u"parent", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 400, 300}, WS_EX_TOPMOST);
        ASSERT_NE(parent, nullptr);
        SetActiveWindow(parent);
    }
    void TearDown() override { DestroyWindow(parent); }

    HWND Make(DWORD type, std::initializer_list<const char16_t*> items, int height = 200)
    {
        HWND cb = CreateWindowEx(0, u"COMBOBOX", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_AUTOHSCROLL | type, 10,
                                 10, 150, height, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(42)), nullptr,
                                 nullptr);
        EXPECT_NE(cb, nullptr);
        for (const char16_t* s : items) SendMessage(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        Drain();
        Log().Clear();
        return cb;
    }
    static std::u16string Text(HWND hwnd)
    {
        std::u16string s(256, u'\0');
        s.resize(static_cast<size_t>(GetWindowText(hwnd, s.data(), 256)));
        return s;
    }
    // The combo's notification codes to the parent, in order.
    std::vector<WORD> Codes()
    {
        std::vector<WORD> out;
        for (const Logged& e : Log().Take())
            if (e.hwnd == parent && e.message == WM_COMMAND && LOWORD(e.wParam) == 42) out.push_back(HIWORD(e.wParam));
        return out;
    }
    static HWND ListOf(HWND cb)
    {
        RECT r{};
        SendMessage(cb, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&r));
        return WindowFromPoint(POINT{r.left + 5, r.top + 5});
    }
    void Click(int x, int y)
    {
        Mouse(MOUSEEVENTF_LEFTDOWN, x, y);
        Mouse(MOUSEEVENTF_LEFTUP, x, y);
        Drain();
    }

    TestClass cls{RecordingProc, "combo.parent"};
    HWND parent = nullptr;
};

TEST_F(ComboBoxes, ItemsSelectionAndTextOfADropDownList)
{
    HWND cb = Make(CBS_DROPDOWNLIST, {u"red", u"green", u"blue"});
    EXPECT_EQ(FindWindowEx(cb, nullptr, u"EDIT", nullptr), nullptr); // no field of its own
    EXPECT_EQ(SendMessage(cb, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessage(cb, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(Text(cb), u"green");
    // Inserting before the selection moves it; deleting it clears it.
    EXPECT_EQ(SendMessage(cb, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"black")), 0);
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessage(cb, CB_SETITEMDATA, 2, 77), 0);
    EXPECT_EQ(SendMessage(cb, CB_GETITEMDATA, 2, 0), 77);
    EXPECT_EQ(SendMessage(cb, CB_DELETESTRING, 0, 0), 3);
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessage(cb, CB_DELETESTRING, 1, 0), 2);
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), CB_ERR);
    // Setting the text selects the item that has it; an unknown text is refused.
    EXPECT_EQ(SendMessage(cb, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"blue")), TRUE);
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessage(cb, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"pink")), CB_ERR);
    // An index out of range clears the selection and is refused.
    EXPECT_EQ(SendMessage(cb, CB_SETCURSEL, 0xFFFF, 0), CB_ERR);
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessage(cb, CB_LIMITTEXT, 10, 0), CB_ERR);
    EXPECT_TRUE(Codes().empty()); // the messages notify nothing
}

TEST_F(ComboBoxes, TheWindowKeepsItsHeightAndItsClientIsTheField)
{
    HWND cb = Make(CBS_DROPDOWN, {u"a"}, 20);
    RECT w{}, c{};
    GetWindowRect(cb, &w);
    GetClientRect(cb, &c);
    EXPECT_EQ(w.bottom - w.top, 20);
    HWND tall = Make(CBS_DROPDOWN, {u"a"}, 200);
    GetWindowRect(tall, &w);
    GetClientRect(tall, &c);
    EXPECT_EQ(w.bottom - w.top, 200);
    EXPECT_GT(c.bottom, 15);
    EXPECT_LT(c.bottom, 40);
    // The dropped width is at least the window's.
    EXPECT_EQ(SendMessage(tall, CB_GETDROPPEDWIDTH, 0, 0), 150);
    EXPECT_EQ(SendMessage(tall, CB_SETDROPPEDWIDTH, 230, 0), 230);
    RECT list{};
    SendMessage(tall, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&list));
    EXPECT_EQ(list.right - list.left, 230);
    EXPECT_EQ(list.top, 10 + c.bottom);
}

// The room below the field is the list's, not the window's: a control that lies there takes its
// own clicks.
TEST_F(ComboBoxes, PointsBelowTheFieldBelongToTheWindowsBeneath)
{
    HWND cb = Make(CBS_DROPDOWNLIST, {u"a"}, 200);
    HWND below = CreateWindowEx(0, u"BUTTON", u"below", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 80, 100, 24, parent,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(43)), nullptr, nullptr);
    ASSERT_NE(below, nullptr);
    Drain();
    Log().Clear();
    EXPECT_EQ(WindowFromPoint(POINT{20, 15}), cb);
    EXPECT_EQ(WindowFromPoint(POINT{20, 90}), below);
    EXPECT_EQ(WindowFromPoint(POINT{20, 150}), parent);
    Click(20, 90);
    int clicked = 0;
    for (const Logged& e : Log().Take())
        if (e.hwnd == parent && e.message == WM_COMMAND && e.wParam == MAKEWPARAM(43, BN_CLICKED)) ++clicked;
    EXPECT_EQ(clicked, 1);
    EXPECT_FALSE(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0)) << "the click opened the list";
}

TEST_F(ComboBoxes, TheEditFieldIsAChildWhoseUserChangesAloneAreNotified)
{
    HWND cb = Make(CBS_DROPDOWN, {u"one", u"two"});
    HWND edit = FindWindowEx(cb, nullptr, u"EDIT", nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetParent(edit), cb);

    SendMessage(cb, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"12345"));
    EXPECT_EQ(Text(edit), u"12345");
    EXPECT_EQ(Text(cb), u"12345");
    EXPECT_EQ(SendMessage(cb, CB_SETEDITSEL, 0, MAKELPARAM(1, 4)), TRUE);
    DWORD from = 0, to = 0;
    EXPECT_EQ(SendMessage(cb, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to)),
              MAKELPARAM(1, 4));
    EXPECT_EQ(from, 1u);
    EXPECT_EQ(to, 4u);
    EXPECT_EQ(SendMessage(cb, CB_SETCURSEL, 1, 0), 1); // the field shows the item
    EXPECT_EQ(Text(edit), u"two");
    EXPECT_EQ(SendMessage(cb, CB_LIMITTEXT, 4, 0), TRUE);
    EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 4);
    EXPECT_TRUE(Codes().empty());

    // Typing: the focus is in the field and each character notifies update then change.
    SetFocus(cb);
    EXPECT_EQ(GetFocus(), edit);
    SendMessage(edit, EM_SETSEL, 0, -1);
    Log().Clear();
    Tap('X');
    Drain();
    EXPECT_EQ(Text(cb), u"x");
    EXPECT_EQ(Codes(), (std::vector<WORD>{CBN_EDITUPDATE, CBN_EDITCHANGE}));
}

TEST_F(ComboBoxes, TheListDropsAsATopMostPopupAndAClickChoosesFromIt)
{
    HWND cb = Make(CBS_DROPDOWNLIST, {u"red", u"green", u"blue"});
    RECT client{};
    GetClientRect(cb, &client);
    const int fieldMiddle = 10 + client.bottom / 2;
    Click(100, fieldMiddle);
    ASSERT_EQ(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0), TRUE);
    EXPECT_EQ(Codes(), (std::vector<WORD>{CBN_SETFOCUS, CBN_DROPDOWN}));
    HWND list = ListOf(cb);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list, cb);
    EXPECT_TRUE(IsWindowVisible(list));
    EXPECT_TRUE(GetWindowLongPtr(list, GWL_STYLE) & WS_POPUP);
    EXPECT_TRUE(GetWindowLongPtr(list, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(GetCapture(), list);

    RECT r{};
    GetWindowRect(list, &r);
    const auto itemHeight = static_cast<int>(SendMessage(cb, CB_GETITEMHEIGHT, 0, 0));
    Click(r.left + 20, r.top + 1 + itemHeight + itemHeight / 2); // the second item
    EXPECT_EQ(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0), FALSE);
    EXPECT_FALSE(IsWindowVisible(list));
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Codes(), (std::vector<WORD>{CBN_SELCHANGE, CBN_CLOSEUP, CBN_SELENDOK}));

    // A click away closes it without a choice.
    Click(100, fieldMiddle);
    ASSERT_EQ(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0), TRUE);
    Log().Clear();
    Click(380, 280);
    EXPECT_EQ(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0), FALSE);
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Codes(), (std::vector<WORD>{CBN_CLOSEUP, CBN_SELENDCANCEL}));
}

TEST_F(ComboBoxes, KeysStepTheSelectionAndWorkTheOpenedList)
{
    HWND cb = Make(CBS_DROPDOWN, {u"one", u"two", u"three"});
    SetFocus(cb);
    Log().Clear();
    Tap(VK_DOWN);
    Drain();
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Text(cb), u"one");
    EXPECT_EQ(Codes(), (std::vector<WORD>{CBN_SELCHANGE, CBN_SELENDOK}));

    Tap(0x73); // F4 opens
    Drain();
    ASSERT_EQ(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0), TRUE);
    Tap(VK_DOWN);
    Tap(VK_DOWN);
    Drain();
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 0); // moving in the opened list chooses nothing yet
    Tap(VK_ESCAPE);
    Drain();
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Codes(), (std::vector<WORD>{CBN_DROPDOWN, CBN_CLOSEUP, CBN_SELENDCANCEL}));

    SendMessage(cb, CB_SHOWDROPDOWN, TRUE, 0);
    Tap(VK_DOWN);
    Tap(VK_RETURN);
    Drain();
    EXPECT_EQ(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0), FALSE);
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Text(cb), u"two");
    EXPECT_EQ(Codes(), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_CLOSEUP, CBN_SELENDOK}));
}

} // namespace
