// Window classes, creation and destruction, lookup, text and window data.
#include <algorithm>
#include <thread>

#include "kpl/error.h"
#include "kpl/text.h"
#include "kpl/thread.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

class Windows : public ::testing::Test {
protected:
    void SetUp() override { Log().Clear(); }
};

LRESULT RefuseNcCreate(HWND h, UINT m, WPARAM w, LPARAM l)
{
    RecordingProc(h, m, w, l);
    return m == WM_NCCREATE ? FALSE : DefWindowProc(h, m, w, l);
}

LRESULT RefuseCreate(HWND h, UINT m, WPARAM w, LPARAM l)
{
    RecordingProc(h, m, w, l);
    return m == WM_CREATE ? -1 : DefWindowProc(h, m, w, l);
}

void* g_seenParam = nullptr;
LRESULT ParamProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_CREATE) g_seenParam = reinterpret_cast<CREATESTRUCT*>(l)->lpCreateParams;
    return RecordingProc(h, m, w, l);
}

TEST_F(Windows, CreationSendsTheCreationMessagesInOrder)
{
    TestClass cls(ParamProc);
    int marker = 0;
    HWND w = CreateWindowEx(0, cls.Name(), u"Title", WS_OVERLAPPEDWINDOW, 5, 6, 70, 80, nullptr, nullptr,
                            GetModuleHandle(nullptr), &marker);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(g_seenParam, &marker);
    auto log = Log().Take();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].message, WM_NCCREATE);
    EXPECT_EQ(log[1].message, WM_NCCALCSIZE);
    EXPECT_EQ(log[2].message, WM_CREATE);
    EXPECT_EQ(log[3], (Logged{w, WM_SIZE, 0, MAKELPARAM(70, 80)}));
    EXPECT_EQ(log[4], (Logged{w, WM_MOVE, 0, MAKELPARAM(5, 6)}));
    char16_t text[16];
    EXPECT_EQ(GetWindowText(w, text, 16), 5);
    EXPECT_EQ(std::u16string(text), u"Title");
    EXPECT_FALSE(IsWindowVisible(w));
    DestroyWindow(w);
}

TEST_F(Windows, RefusedCreationDestroysTheWindow)
{
    struct Case {
        WNDPROC proc;
        std::vector<UINT> expected;
    } cases[] = {
        {RefuseNcCreate, {WM_NCCREATE, WM_NCDESTROY}},
        {RefuseCreate, {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
    };
    for (const Case& c : cases) {
        TestClass cls(c.proc);
        Log().Clear();
        EXPECT_EQ(cls.Create(), nullptr);
        std::vector<UINT> seen;
        for (const Logged& e : Log().Take()) seen.push_back(e.message);
        EXPECT_EQ(seen, c.expected);
        // No window of the class is left, so the class can go.
        EXPECT_TRUE(UnregisterClass(cls.Name(), GetModuleHandle(nullptr)));
    }
}

TEST_F(Windows, DestroyOrderChildrenAndOwnedWindows)
{
    TestClass cls;
    HWND parent = cls.Create(u"parent");
    HWND child1 = cls.Create(u"c1", WS_CHILD, parent, 1);
    HWND grandchild = cls.Create(u"g", WS_CHILD, child1, 3);
    HWND child2 = cls.Create(u"c2", WS_CHILD, parent, 2);
    HWND owned = cls.Create(u"owned", WS_POPUP, parent);
    ASSERT_TRUE(parent && child1 && grandchild && child2 && owned);
    EXPECT_EQ(GetParent(child1), parent);
    EXPECT_EQ(GetParent(grandchild), child1);
    EXPECT_EQ(GetParent(owned), parent); // a popup's owner
    EXPECT_EQ(GetParent(parent), nullptr);
    Log().Clear();

    EXPECT_TRUE(DestroyWindow(parent));
    std::vector<std::pair<HWND, UINT>> expected = {
        {owned, WM_DESTROY},      {owned, WM_NCDESTROY},     {parent, WM_DESTROY},   {child1, WM_DESTROY},
        {grandchild, WM_DESTROY}, {child2, WM_DESTROY},      {grandchild, WM_NCDESTROY},
        {child1, WM_NCDESTROY},   {child2, WM_NCDESTROY},    {parent, WM_NCDESTROY},
    };
    EXPECT_EQ(Log().Filter({WM_DESTROY, WM_NCDESTROY}), expected);
    for (HWND h : {parent, child1, grandchild, child2, owned}) EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Windows, ChildDestructionNotifiesTheParent)
{
    TestClass cls;
    HWND parent = cls.Create();
    HWND child = cls.Create(u"", WS_CHILD, parent, 9);
    HWND quiet = cls.Create(u"", WS_CHILD, parent, 10, {0, 0, 1, 1}, WS_EX_NOPARENTNOTIFY);
    DestroyWindow(child);
    DestroyWindow(quiet);
    std::vector<Logged> notes;
    for (const Logged& e : Log().Take())
        if (e.message == WM_PARENTNOTIFY) notes.push_back(e);
    EXPECT_EQ(notes, (std::vector<Logged>{{parent, WM_PARENTNOTIFY, WM_CREATE, reinterpret_cast<LPARAM>(child)},
                                          {parent, WM_PARENTNOTIFY, WM_DESTROY, reinterpret_cast<LPARAM>(child)}}));
    DestroyWindow(parent);
}

TEST_F(Windows, CloseDestroysThroughTheDefaultProcedure)
{
    TestClass cls;
    HWND w = cls.Create();
    EXPECT_EQ(SendMessage(w, WM_QUERYENDSESSION, 0, 0), TRUE);
    SendMessage(w, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(w));

    // The system command (as another process posts it) becomes WM_CLOSE, except for CS_NOCLOSE.
    HWND v = cls.Create();
    PostMessage(v, WM_SYSCOMMAND, SC_CLOSE, 0);
    Drain();
    EXPECT_FALSE(IsWindow(v));
    WNDCLASSEX wc{};
    const std::u16string name = UniqueName("noclose");
    wc.cbSize = sizeof(wc);
    wc.style = CS_NOCLOSE;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = name.c_str();
    ASSERT_NE(RegisterClassEx(&wc), 0);
    HWND kept = CreateWindowEx(0, name.c_str(), u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    SendMessage(kept, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(kept));
    DestroyWindow(kept);
    UnregisterClass(name.c_str(), nullptr);
}

TEST_F(Windows, OnlyTheOwningThreadDestroys)
{
    TestClass cls;
    HWND w = cls.Create();
    std::thread([w] {
        EXPECT_FALSE(DestroyWindow(w));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_TRUE(DestroyWindow(w));
}

TEST_F(Windows, ClassRegistration)
{
    TestClass cls;
    WNDCLASSEX wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = cls.Name();
    EXPECT_EQ(RegisterClassEx(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    wc.cbSize = 4;
    EXPECT_EQ(RegisterClassEx(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // The class name compares case-insensitively; the atom names it too.
    std::u16string upper = ToUpper16(cls.Name());
    HWND byName = CreateWindowEx(0, upper.c_str(), u"", 0, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandle(nullptr), nullptr);
    HWND byAtom = CreateWindowEx(0, MAKEINTATOM(cls.Atom()), u"", 0, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandle(nullptr), nullptr);
    ASSERT_NE(byName, nullptr);
    ASSERT_NE(byAtom, nullptr);
    char16_t name[300];
    EXPECT_EQ(GetClassName(byAtom, name, 300), static_cast<int>(std::u16string(cls.Name()).size()));
    EXPECT_EQ(std::u16string(name), cls.Name());
    EXPECT_FALSE(UnregisterClass(cls.Name(), GetModuleHandle(nullptr)));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    DestroyWindow(byName);
    DestroyWindow(byAtom);

    EXPECT_EQ(CreateWindowEx(0, u"no such class", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_EQ(cls.Create(u"", WS_CHILD), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
}

TEST_F(Windows, FindAndEnumerateTopLevelWindowsInZOrder)
{
    TestClass cls;
    TestClass other;
    HWND first = cls.Create(u"Alpha");
    HWND second = cls.Create(u"Beta");
    HWND third = other.Create(u"Alpha");
    HWND child = cls.Create(u"Gamma", WS_CHILD, first, 1);

    // Newest on top; lookups are case-insensitive; children are not top-level.
    EXPECT_EQ(FindWindow(cls.Name(), nullptr), second);
    EXPECT_EQ(FindWindow(cls.Name(), u"ALPHA"), first);
    EXPECT_EQ(FindWindow(nullptr, u"alpha"), third);
    EXPECT_EQ(FindWindow(cls.Name(), u"Gamma"), nullptr);
    EXPECT_EQ(FindWindowEx(first, nullptr, nullptr, u"gamma"), child);
    EXPECT_EQ(FindWindowEx(nullptr, second, cls.Name(), nullptr), first);

    std::vector<HWND> seen;
    EnumWindows(
        [](HWND h, LPARAM l) {
            reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    std::vector<HWND> ours;
    for (HWND h : seen)
        if (h == first || h == second || h == third) ours.push_back(h);
    EXPECT_EQ(ours, (std::vector<HWND>{third, second, first}));

    // Returning FALSE stops the enumeration.
    int calls = 0;
    EXPECT_FALSE(EnumWindows(
        [](HWND, LPARAM l) {
            ++*reinterpret_cast<int*>(l);
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&calls)));
    EXPECT_EQ(calls, 1);

    SetWindowText(first, u"Renamed");
    EXPECT_EQ(FindWindow(cls.Name(), u"Alpha"), nullptr);
    EXPECT_EQ(FindWindow(cls.Name(), u"renamed"), first);
    EXPECT_EQ(GetWindowTextLength(first), 7);
    for (HWND h : {first, second, third}) DestroyWindow(h);
    EXPECT_EQ(FindWindow(cls.Name(), nullptr), nullptr);
}

WNDPROC g_previous = nullptr;
LRESULT SubclassProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_USER) return CallWindowProc(g_previous, h, m, w, l) + 1;
    return CallWindowProc(g_previous, h, m, w, l);
}

TEST_F(Windows, WindowDataAndSubclassing)
{
    constexpr int kSlot1 = static_cast<int>(sizeof(LONG_PTR));
    TestClass cls;
    HWND w = cls.Create();
    EXPECT_EQ(SetWindowLongPtr(w, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtr(w, GWLP_USERDATA), 1234);
    EXPECT_EQ(SetWindowLongPtr(w, kSlot1, -5), 0);
    EXPECT_EQ(GetWindowLongPtr(w, kSlot1), -5);
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtr(w, 2 * kSlot1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)), WS_OVERLAPPEDWINDOW);

    g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtr(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
    EXPECT_EQ(g_previous, RecordingProc);
    EXPECT_EQ(SendMessage(w, WM_USER, 10, 0), 21); // the previous procedure's 20, plus one
    DestroyWindow(w);
}

// Refuses WS_EX_TOPMOST through WM_STYLECHANGING.
LRESULT StyleGuardProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_STYLECHANGING && w == static_cast<WPARAM>(GWL_EXSTYLE))
        reinterpret_cast<STYLESTRUCT*>(l)->styleNew &= ~WS_EX_TOPMOST;
    if (m == WM_STYLECHANGED) {
        auto* ss = reinterpret_cast<STYLESTRUCT*>(l);
        Log().Add(h, m, w, static_cast<LPARAM>(ss->styleNew));
        return 0;
    }
    return RecordingProc(h, m, w, l);
}

TEST_F(Windows, StyleChangesAreAnnouncedAndLayeredOpacityKept)
{
    TestClass cls(StyleGuardProc);
    HWND w = cls.Create(u"", WS_POPUP);
    Log().Clear();
    SetWindowLongPtr(w, GWL_STYLE, WS_POPUP | WS_BORDER);
    SetWindowLongPtr(w, GWL_EXSTYLE, WS_EX_TOPMOST | WS_EX_LAYERED);
    std::vector<Logged> changes;
    for (const Logged& e : Log().Take())
        if (e.message == WM_STYLECHANGING || e.message == WM_STYLECHANGED) changes.push_back(e);
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[1], (Logged{w, WM_STYLECHANGED, static_cast<WPARAM>(GWL_STYLE), static_cast<LPARAM>(WS_POPUP | WS_BORDER)}));
    EXPECT_EQ(changes[3], (Logged{w, WM_STYLECHANGED, static_cast<WPARAM>(GWL_EXSTYLE), static_cast<LPARAM>(WS_EX_LAYERED)}));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(w, GWL_EXSTYLE)), WS_EX_LAYERED);

    BYTE alpha = 0;
    EXPECT_TRUE(SetLayeredWindowAttributes(w, 0, 40, LWA_ALPHA));
    EXPECT_TRUE(GetLayeredWindowAttributes(w, nullptr, &alpha, nullptr));
    EXPECT_EQ(alpha, 40);
    SetWindowLongPtr(w, GWL_EXSTYLE, 0);
    EXPECT_FALSE(SetLayeredWindowAttributes(w, 0, 40, LWA_ALPHA)); // only layered windows
    SetWindowLongPtr(w, GWL_EXSTYLE, WS_EX_LAYERED);
    EXPECT_TRUE(GetLayeredWindowAttributes(w, nullptr, &alpha, nullptr));
    EXPECT_EQ(alpha, 255);
    DestroyWindow(w);
}

// Destroys itself while being created.
LRESULT SelfDestroyingProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    RecordingProc(h, m, w, l);
    if (m == WM_CREATE) DestroyWindow(h);
    return m == WM_NCCREATE ? TRUE : 0;
}

// A child that destroys its parent when it is destroyed itself (re-entrant destruction).
HWND g_parentToDestroy = nullptr;
LRESULT ParentKillerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_DESTROY && g_parentToDestroy) DestroyWindow(std::exchange(g_parentToDestroy, nullptr));
    return RecordingProc(h, m, w, l);
}

TEST_F(Windows, ReentrantDestruction)
{
    TestClass self(SelfDestroyingProc);
    EXPECT_EQ(self.Create(), nullptr);
    std::vector<UINT> seen;
    for (const Logged& e : Log().Take()) seen.push_back(e.message);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));

    TestClass plain;
    TestClass killer(ParentKillerProc);
    HWND parent = plain.Create();
    HWND child = killer.Create(u"", WS_CHILD, parent, 1);
    g_parentToDestroy = parent;
    EXPECT_TRUE(DestroyWindow(child));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(parent));
    // Each window got its two destruction messages once.
    auto destruction = Log().Filter({WM_DESTROY, WM_NCDESTROY});
    EXPECT_EQ(std::count(destruction.begin(), destruction.end(), std::make_pair(parent, WM_NCDESTROY)), 1);
    EXPECT_EQ(std::count(destruction.begin(), destruction.end(), std::make_pair(child, WM_NCDESTROY)), 1);
}

// A parent whose destruction moves a child out to the top level and, when asked, destroys it
// there before the parent's destruction would have reached it.
HWND g_childToMoveOut = nullptr;
bool g_destroyMovedChild = false;
LRESULT MoveOutProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_DESTROY && g_childToMoveOut != nullptr) {
        const HWND child = std::exchange(g_childToMoveOut, nullptr);
        SetParent(child, nullptr);
        if (g_destroyMovedChild) DestroyWindow(child);
    }
    return RecordingProc(h, m, w, l);
}

TEST_F(Windows, ChildMovedOutDuringItsParentsDestructionLivesOnAndCanBeDestroyed)
{
    TestClass plain;
    TestClass mover(MoveOutProc);
    for (const bool destroyAtOnce : {true, false}) {
        SCOPED_TRACE(destroyAtOnce ? "destroyed while the parent goes" : "destroyed later");
        Log().Clear();
        HWND parent = mover.Create();
        HWND child = plain.Create(u"", WS_CHILD, parent, 1);
        HWND grandchild = plain.Create(u"", WS_CHILD, child, 2);
        g_childToMoveOut = child;
        g_destroyMovedChild = destroyAtOnce;
        EXPECT_TRUE(DestroyWindow(parent));
        EXPECT_FALSE(IsWindow(parent));
        if (!destroyAtOnce) {
            ASSERT_TRUE(IsWindow(child));
            EXPECT_EQ(GetParent(child), nullptr);
            EXPECT_EQ(GetParent(grandchild), child);
            EXPECT_TRUE(DestroyWindow(child));
        }
        EXPECT_FALSE(IsWindow(child));
        EXPECT_FALSE(IsWindow(grandchild));
        auto destruction = Log().Filter({WM_DESTROY, WM_NCDESTROY});
        for (HWND h : {parent, child, grandchild})
            EXPECT_EQ(std::count(destruction.begin(), destruction.end(), std::make_pair(h, WM_NCDESTROY)), 1);
    }
}

TEST_F(Windows, WindowsOfAnEndedThreadAreGone)
{
    TestClass cls;
    HWND w = nullptr;
    DWORD tid = 0;
    std::thread([&] {
        w = cls.Create(u"ending thread");
        tid = GetCurrentThreadId();
    }).join();
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(FindWindow(cls.Name(), u"ending thread"), nullptr);
    EXPECT_FALSE(PostThreadMessage(tid, WM_USER, 0, 0));
    // The class has no windows left.
    EXPECT_TRUE(UnregisterClass(cls.Name(), GetModuleHandle(nullptr)));
}

TEST_F(Windows, SetParentMovesBetweenParentsAndTheTopLevel)
{
    TestClass cls;
    HWND a = cls.Create(u"a");
    HWND b = cls.Create(u"b");
    HWND child = cls.Create(u"moving", WS_CHILD, a, 1);
    EXPECT_EQ(SetParent(child, b), a);
    EXPECT_EQ(GetParent(child), b);
    EXPECT_EQ(FindWindowEx(b, nullptr, nullptr, u"moving"), child);
    EXPECT_EQ(FindWindowEx(a, nullptr, nullptr, u"moving"), nullptr);
    EXPECT_EQ(SetParent(child, nullptr), b);
    EXPECT_EQ(FindWindow(cls.Name(), u"moving"), child); // listed as a top-level window now
    EXPECT_EQ(SetParent(a, child), GetDesktopWindow());
    EXPECT_EQ(SetParent(child, a), nullptr); // a window cannot go below its own descendant
    DestroyWindow(child);
    EXPECT_FALSE(IsWindow(a));
    DestroyWindow(b);
}

} // namespace
