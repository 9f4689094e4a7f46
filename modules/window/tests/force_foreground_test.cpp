// Bringing a window to the foreground: a normal window comes forward; a hidden or minimized one
// is refused, so that its caller restores it first.
#include "FramekitTest.h"
#include "KWSModuleHelpers.h"

using namespace kpl;

TEST(ForceForeground, NormalWindowsComeForwardHiddenAndMinimizedOnesAreRefused)
{
    KWSWindow* first = MakeWindow(20, 20, 200, 100);
    KWSWindow* second = MakeWindow(60, 60, 200, 100);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const HWND a = CoreOf(first)->GetHandle(), b = CoreOf(second)->GetHandle();

    EXPECT_TRUE(KDKForceForegroundWindow(a));
    Drain();
    EXPECT_EQ(GetForegroundWindow(), a);

    ShowWindow(b, SW_MINIMIZE);
    Drain();
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ASSERT_TRUE(GetWindowPlacement(b, &placement));
    ASSERT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED)); // what a minimized window reports
    EXPECT_FALSE(KDKForceForegroundWindow(b));
    Drain();
    EXPECT_EQ(GetForegroundWindow(), a);
    EXPECT_TRUE(IsIconic(b));

    // Restored, it comes forward.
    ShowWindow(b, SW_RESTORE);
    Drain();
    EXPECT_TRUE(KDKForceForegroundWindow(b));
    Drain();
    EXPECT_EQ(GetForegroundWindow(), b);

    ShowWindow(a, SW_HIDE);
    Drain();
    EXPECT_FALSE(KDKForceForegroundWindow(a));
    EXPECT_EQ(GetForegroundWindow(), b);

    second->Release();
    first->Release();
    Drain();
}
