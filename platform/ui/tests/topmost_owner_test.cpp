// A top-most window's own windows (its dialogs, its message boxes) stand above it in the z-order
// and take the pointer where they cover it, also while it is disabled under its modal box; other
// windows stay below both.
#include <algorithm>

#include "kpl/monitor.h"
#include "kpl/msgbox.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

void RaiseToTop(HWND w) { SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }

// A docked top-most window (280 pixels wide) and a wider dialog it owns, half over it, as the
// window module centres a dialog over its owner; far from the other tests' windows.
TEST(TopMostOwner, ItsDialogTakesThePointerWhereItCoversIt)
{
    TestClass cls;
    constexpr int kX = 6000, kY = 6000;
    const HINSTANCE instance = GetModuleHandle(nullptr);
    HWND owner = CreateWindowEx(WS_EX_TOPMOST, cls.Name(), u"Docked", WS_POPUP | WS_VISIBLE, kX, kY, 280, 600,
                                nullptr, nullptr, instance, nullptr);
    ASSERT_NE(owner, nullptr);
    HWND dialog = CreateWindowEx(0, cls.Name(), u"Open", WS_POPUP | WS_CAPTION | WS_VISIBLE, kX - 140, kY + 100, 560,
                                 300, owner, nullptr, instance, nullptr);
    ASSERT_NE(dialog, nullptr);
    EnableWindow(owner, FALSE);
    const POINT overBoth{kX + 200, kY + 150}, ownerOnly{kX + 200, kY + 500}, dialogOnly{kX - 100, kY + 150};
    EXPECT_EQ(WindowFromPoint(overBoth), dialog) << "made after its top-most owner";
    EXPECT_EQ(WindowFromPoint(ownerOnly), owner);
    EXPECT_EQ(WindowFromPoint(dialogOnly), dialog);

    // Brought to the top (as it is when activated), the dialog stays above its owner.
    RaiseToTop(dialog);
    EXPECT_EQ(WindowFromPoint(overBoth), dialog) << "raised";

    // A window of no top-most owner, raised over everything it may cover, stays below both.
    HWND plain = CreateWindowEx(0, cls.Name(), u"Plain", WS_POPUP | WS_VISIBLE, kX - 200, kY, 700, 800, nullptr,
                                nullptr, instance, nullptr);
    ASSERT_NE(plain, nullptr);
    RaiseToTop(plain);
    EXPECT_EQ(WindowFromPoint(overBoth), dialog) << "a plain window raised";
    EXPECT_EQ(WindowFromPoint(ownerOnly), owner) << "a plain window raised";
    EXPECT_EQ(WindowFromPoint(POINT{kX - 190, kY + 10}), plain);

    // The owner raised brings its dialog along above it.
    EnableWindow(owner, TRUE);
    RaiseToTop(owner);
    EXPECT_EQ(WindowFromPoint(overBoth), dialog) << "the owner raised";

    DestroyWindow(plain);
    DestroyWindow(dialog);
    DestroyWindow(owner);
}

// A message box of a top-most window docked at the work area's right edge, wider than that window
// and so reaching over it, takes the pointer there while it runs over its disabled owner.
TEST(TopMostOwner, ItsMessageBoxTakesThePointerOverIt)
{
    ASSERT_TRUE(kHeadlessDisplay);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &info));
    const RECT work = info.rcWork;
    HWND owner = CreateWindowEx(WS_EX_TOPMOST, u"#32770", u"Docked", WS_POPUP | WS_VISIBLE, work.right - 280, work.top,
                                280, work.bottom - work.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    RECT box{};
    HWND hit = nullptr;
    SetMessageBoxScript([&](const MessageBoxRequest& r) {
        GetWindowRect(r.box, &box);
        // A point of the box that lies over its owner.
        hit = WindowFromPoint(POINT{std::max(box.left, work.right - 280) + 5, (box.top + box.bottom) / 2});
        if (hit) hit = GetAncestor(hit, GA_ROOT);
        return IDOK;
    });
    EXPECT_EQ(MessageBoxW(owner, u"This collection could not be imported: the file is not a gallery collection.",
                          u"Gallery", MB_OK),
              IDOK);
    SetMessageBoxScript(nullptr);
    ASSERT_GT(box.right, work.right - 280) << "the box does not reach over its owner";
    EXPECT_NE(hit, owner) << "the pointer over the box reaches its owner";
    EXPECT_NE(hit, nullptr);
    DestroyWindow(owner);
}

} // namespace
