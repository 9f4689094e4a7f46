// Hooks on the calling thread, and the dialog manager: keys, default button, modal loops.
#include <thread>

#include "kpl/error.h"
#include "kpl/thread.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

std::vector<std::string> g_trace;
HHOOK g_first = nullptr;
HHOOK g_second = nullptr;

LRESULT EatingHook(int code, WPARAM w, LPARAM l)
{
    auto* msg = reinterpret_cast<MSG*>(l);
    if (code == HC_ACTION && w == PM_REMOVE && msg->message == WM_USER + 1) msg->message = WM_NULL;
    return CallNextHookEx(g_first, code, w, l);
}

LRESULT OlderCallHook(int code, WPARAM w, LPARAM l)
{
    auto* cwp = reinterpret_cast<CWPSTRUCT*>(l);
    if (cwp->message == WM_USER + 3) g_trace.push_back("older hook, sent here: " + std::to_string(w));
    return CallNextHookEx(g_first, code, w, l);
}

LRESULT NewerCallHook(int code, WPARAM w, LPARAM l)
{
    auto* cwp = reinterpret_cast<CWPSTRUCT*>(l);
    if (cwp->message == WM_USER + 3) g_trace.push_back("newer hook");
    return CallNextHookEx(g_second, code, w, l);
}

LRESULT TracingProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_USER + 3) g_trace.push_back("procedure");
    return RecordingProc(h, m, w, l);
}

TEST(Hooks, GetMessageHookSeesMessagesBeforeDispatchAndCanEatThem)
{
    TestClass cls;
    HWND w = cls.Create();
    g_first = SetWindowsHookEx(WH_GETMESSAGE, EatingHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_first, nullptr);
    Log().Clear();
    PostMessage(w, WM_USER + 1, 0, 0);
    PostMessage(w, WM_USER + 2, 0, 0);
    Drain();
    EXPECT_TRUE(Log().Filter({WM_USER + 1}).empty());
    EXPECT_EQ(Log().Filter({WM_USER + 2}).size(), 1u);
    // Looking without removing leaves the message alone.
    PostMessage(w, WM_USER + 1, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_TRUE(UnhookWindowsHookEx(g_first));
    EXPECT_FALSE(UnhookWindowsHookEx(g_first));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_HANDLE);
    Log().Clear();
    Drain();
    EXPECT_EQ(Log().Filter({WM_USER + 1}).size(), 1u);
    DestroyWindow(w);
}

TEST(Hooks, CallWndProcHooksChainBeforeTheProcedure)
{
    TestClass cls(TracingProc);
    HWND w = cls.Create();
    g_first = SetWindowsHookEx(WH_CALLWNDPROC, OlderCallHook, nullptr, GetCurrentThreadId());
    g_second = SetWindowsHookEx(WH_CALLWNDPROC, NewerCallHook, nullptr, GetCurrentThreadId());
    g_trace.clear();
    SendMessage(w, WM_USER + 3, 0, 0);
    std::thread other([w] { SendMessage(w, WM_USER + 3, 0, 0); });
    EXPECT_TRUE(PumpUntil([] { return g_trace.size() == 6; }));
    other.join();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"newer hook", "older hook, sent here: 1", "procedure", "newer hook",
                                                 "older hook, sent here: 0", "procedure"}));
    // Posted messages do not go through them.
    g_trace.clear();
    PostMessage(w, WM_USER + 3, 0, 0);
    Drain();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"procedure"}));
    UnhookWindowsHookEx(g_first);
    UnhookWindowsHookEx(g_second);
    DestroyWindow(w);
}

// A dialog template without items: header, no menu, the dialog class, a title.
struct Template {
    DLGTEMPLATE header;
    WORD menu = 0;
    WORD cls = 0;
    char16_t title[8] = u"Dialog";
};

std::vector<WPARAM> g_commands;
LRESULT g_dlgCode = 0;

INT_PTR CommandDialogProc(HWND dialog, UINT m, WPARAM w, LPARAM)
{
    if (m == WM_COMMAND) g_commands.push_back(w);
    return m == WM_INITDIALOG ? TRUE : FALSE;
}

LRESULT ControlProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_GETDLGCODE) return g_dlgCode;
    return RecordingProc(h, m, w, l);
}

TEST(Dialogs, KeysMoveAmongTabStopsAndPressTheDefaultButton)
{
    Template t{{WS_POPUP | WS_VISIBLE, WS_EX_CONTROLPARENT, 0, 10, 10, 100, 50}};
    HWND dialog = CreateDialogIndirectParam(nullptr, &t.header, nullptr, CommandDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    char16_t title[16];
    GetWindowText(dialog, title, 16);
    EXPECT_EQ(std::u16string(title), u"Dialog");
    RECT r;
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.right - r.left, 200); // dialog units are 2 pixels
    TestClass controls(ControlProc);
    HWND first = controls.Create(u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, dialog, 10);
    HWND skipped = controls.Create(u"", WS_CHILD | WS_VISIBLE, dialog, 11); // no tab stop
    HWND panel = controls.Create(u"", WS_CHILD | WS_VISIBLE, dialog, 12, {0, 0, 50, 50}, WS_EX_CONTROLPARENT);
    HWND nested = controls.Create(u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, panel, 13);
    HWND last = controls.Create(u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, dialog, IDCANCEL);
    (void)skipped;
    EXPECT_EQ(GetDlgItem(dialog, 10), first);
    EXPECT_EQ(GetDlgCtrlID(last), IDCANCEL);

    struct Case {
        HWND from;
        bool previous;
        HWND expected;
    } cases[] = {
        {nullptr, false, first}, {first, false, nested}, {nested, false, last},
        {last, false, first},    {first, true, last},    {nested, true, first},
    };
    for (const Case& c : cases) EXPECT_EQ(GetNextDlgTabItem(dialog, c.from, c.previous), c.expected);

    auto press = [&](WORD vk, bool shift = false) {
        if (shift) Key(VK_SHIFT);
        Key(vk);
        Key(vk, true);
        if (shift) Key(VK_SHIFT, true);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            if (!IsDialogMessage(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
    };
    SetFocus(first);
    g_dlgCode = 0;
    press(VK_TAB);
    EXPECT_EQ(GetFocus(), nested);
    press(VK_TAB, true);
    EXPECT_EQ(GetFocus(), first);
    g_dlgCode = DLGC_WANTTAB; // the control keeps its Tab
    press(VK_TAB);
    EXPECT_EQ(GetFocus(), first);
    g_dlgCode = 0;

    g_commands.clear();
    press(VK_RETURN); // no default button: IDOK
    SendMessage(dialog, DM_SETDEFID, 42, 0);
    EXPECT_EQ(SendMessage(dialog, DM_GETDEFID, 0, 0), MAKELPARAM(42, DC_HASDEFID));
    press(VK_RETURN);
    press(VK_ESCAPE);
    EnableWindow(last, false); // a disabled Cancel button is not pressed
    press(VK_ESCAPE);
    EXPECT_EQ(g_commands, (std::vector<WPARAM>{IDOK, 42, IDCANCEL}));
    DestroyWindow(dialog);
}

HWND g_owner = nullptr;
INT_PTR g_innerResult = 0;
bool g_ownerDisabledInside = false;
Template g_template{{WS_POPUP, 0, 0, 0, 0, 50, 50}};

INT_PTR InnerProc(HWND dialog, UINT m, WPARAM, LPARAM)
{
    if (m == WM_INITDIALOG) PostMessage(dialog, WM_USER, 0, 0);
    if (m == WM_USER) EndDialog(dialog, 7);
    return m == WM_INITDIALOG ? TRUE : FALSE;
}

INT_PTR OuterProc(HWND dialog, UINT m, WPARAM, LPARAM)
{
    if (m == WM_INITDIALOG) PostMessage(dialog, WM_USER, 0, 0);
    if (m == WM_USER) {
        g_ownerDisabledInside = !IsWindowEnabled(g_owner);
        g_innerResult = DialogBoxIndirectParam(nullptr, &g_template.header, dialog, InnerProc, 0);
        EXPECT_TRUE(IsWindowEnabled(dialog)); // enabled again after the nested dialog
        EndDialog(dialog, 42);
    }
    return m == WM_INITDIALOG ? TRUE : FALSE;
}

TEST(Dialogs, NestedModalLoopsDisableTheirOwnersAndReturnResults)
{
    TestClass cls;
    g_owner = cls.Create(u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    SetActiveWindow(g_owner);
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, &g_template.header, g_owner, OuterProc, 0), 42);
    EXPECT_EQ(g_innerResult, 7);
    EXPECT_TRUE(g_ownerDisabledInside);
    EXPECT_TRUE(IsWindowEnabled(g_owner));
    EXPECT_EQ(GetActiveWindow(), g_owner);

    // A WM_QUIT met inside the modal loop ends it and is posted again for the outer loop.
    PostQuitMessage(5);
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, &g_template.header, g_owner, CommandDialogProc, 0), 0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 5u);
    DestroyWindow(g_owner);
}

} // namespace
