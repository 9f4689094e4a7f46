// Window regions: outside a top-level window's region a point belongs to the window below, and
// the region goes with SetWindowRgn(null).
#include "kpl/error.h"
#include "kpl/region.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

TEST(WindowRegion, HoleLetsPointsThroughToTheWindowBelow)
{
    TestClass cls;
    HWND below = cls.Create(u"", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 400, 300});
    HWND overlay = cls.Create(u"", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 400, 300});
    SetWindowPos(overlay, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    Drain();
    ASSERT_EQ(WindowFromPoint(POINT{200, 150}), overlay);

    HRGN shape = CreateRectRgn(0, 0, 400, 300);
    HRGN hole = CreateEllipticRgn(150, 100, 250, 200);
    EXPECT_EQ(CombineRgn(shape, shape, hole, RGN_DIFF), COMPLEXREGION);
    DeleteObject(hole);
    ASSERT_TRUE(SetWindowRgn(overlay, shape, true));
    EXPECT_EQ(WindowFromPoint(POINT{200, 150}), below); // in the hole
    EXPECT_EQ(WindowFromPoint(POINT{10, 10}), overlay);
    EXPECT_EQ(WindowFromPoint(POINT{152, 102}), overlay); // the hole's corner is outside the ellipse

    ASSERT_TRUE(SetWindowRgn(overlay, nullptr, false));
    EXPECT_EQ(WindowFromPoint(POINT{200, 150}), overlay);

#ifdef NDEBUG
    // A debug build stops at a child's region instead: nothing uses one.
    HWND child = cls.Create(u"", WS_CHILD | WS_VISIBLE, overlay, 1, {0, 0, 10, 10});
    HRGN other = CreateRectRgn(0, 0, 5, 5);
    EXPECT_FALSE(SetWindowRgn(child, other, false));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    DeleteObject(other);
#endif
    DestroyWindow(overlay);
    DestroyWindow(below);
}

TEST(WindowRegion, HeadlessDisplayHasNoCompositor)
{
    bool enabled = true;
    ASSERT_TRUE(DwmIsCompositionEnabled(&enabled));
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(DwmIsCompositionEnabled(nullptr));
}

} // namespace
