// The tool bar window: buttons through its tree face, clicks and drop-down menu choices as
// command events filtered by the item states, pictures, tooltips and the vertical layout.
#include <deque>

#include "FramekitTest.h"
#include "KWSControlHelpers.h"
#include "KWSModuleHelpers.h"
#include "KWSToolBarWindowImpl.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/controls.h"
#include "kpl/display.h"
#include "kpl/menu.h"
#include "kws/KWSToolBarWindow.h"

using namespace kpl;

namespace {

// Input steps run by a thread timer, one per tick, while a drop-down menu's loop runs.
std::deque<std::function<void()>> g_steps;
int g_idleTicks = 0;

void StepTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (!g_steps.empty()) {
        auto step = std::move(g_steps.front());
        g_steps.pop_front();
        step();
        g_idleTicks = 0;
    } else if (++g_idleTicks > 50) {
        EndMenu(); // a menu left open fails the test instead of hanging it
    }
}

void Tap(WORD vk)
{
    Key(vk);
    Key(vk, true);
}

KDKPtr<KGSImage> MakeImage(uint32_t width, uint32_t height, uint32_t colour)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
    KDKPtr<KGSBitmapImage> image;
    EXPECT_TRUE(KWSGraphicsFactory()->CreateBitmapImage(width, height, pixels.data(), &image));
    return KDKPtr<KGSImage>(image.Get());
}

struct ToolBarFixture : ::testing::Test {
    void SetUp() override
    {
        owner = MakeWindow(100, 100, 500, 300);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override
    {
        for (KWSToolBarWindow* bar : made) bar->Release();
        if (owner != nullptr) owner->Release();
        Drain();
    }
    KWSToolBarWindow* Make(uint32_t style = KWS_STYLE_VISIBLE)
    {
        KWSToolBarWindow* bar = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateToolBarWindow(u"tools", style, 300, 300, KWS_DOCK_FLOATING, owner,
                                                                   KWS_DOCK_TOP | KWS_DOCK_FLOATING, &bar));
        if (bar == nullptr) return nullptr;
        made.push_back(bar);
        bar->AddListener(log.listener.Get());
        Drain();
        return bar;
    }
    static KWSTreeWindow* Tree(KWSToolBarWindow* bar)
    {
        KWSTreeWindow* tree = nullptr;
        EXPECT_TRUE(bar->QueryInterface(&IID_KWSTreeWindow, reinterpret_cast<void**>(&tree)));
        if (tree != nullptr) tree->Release(); // borrowed: the test holds the bar
        return tree;
    }
    static HWND Control(KWSToolBarWindow* bar) { return CoreOf(bar)->GetWindowHandle(); }
    static RECT ButtonRect(KWSToolBarWindow* bar, uint16_t index)
    {
        RECT area{};
        EXPECT_NE(SendMessage(Control(bar), TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&area)), 0);
        return area;
    }
    static void ClickAt(HWND hwnd, POINT client)
    {
        ClientToScreen(hwnd, &client);
        Mouse(0, client.x, client.y);
        Mouse(MOUSEEVENTF_LEFTDOWN, client.x, client.y);
        Mouse(MOUSEEVENTF_LEFTUP, client.x, client.y);
        Drain();
    }
    static void ClickButton(KWSToolBarWindow* bar, uint16_t index)
    {
        const RECT area = ButtonRect(bar, index);
        ClickAt(Control(bar), POINT{(area.left + area.right) / 2, (area.top + area.bottom) / 2});
    }
    static std::u16string Label(KWSToolBarWindow* bar, uint16_t id)
    {
        KDKPtr<KOSString> text;
        return bar->GetItemText(id, &text) ? std::u16string(text->GetBuffer()) : u"<none>";
    }
    static BYTE NativeState(KWSToolBarWindow* bar, uint16_t id)
    {
        return static_cast<BYTE>(SendMessage(Control(bar), TB_GETSTATE, id, 0));
    }

    EventLog log; // outlives the bars, which cast as they close
    KWSWindow* owner = nullptr;
    std::vector<KWSToolBarWindow*> made;
};

} // namespace

TEST_F(ToolBarFixture, ButtonsThroughTheTreeFace)
{
    KWSToolBarWindow* bar = Make();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetType(), static_cast<uint32_t>(KWS_TYPE_TOOL_BAR));
    EXPECT_EQ(bar->GetDockState(), static_cast<uint32_t>(KWS_DOCK_FLOATING));
    EXPECT_EQ(bar->GetAllowedDockStates(), static_cast<uint32_t>(KWS_DOCK_TOP | KWS_DOCK_FLOATING));
    KWSTreeWindow* tree = Tree(bar);
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(tree->AddChildItem(KWS_TREE_ROOT, 10, u"&Save...", nullptr));
    ASSERT_TRUE(tree->AddItem(11, nullptr, nullptr)); // a separator
    ASSERT_TRUE(tree->AddItem(12, u"Print", nullptr));
    ASSERT_TRUE(bar->InsertItem(0, 9, u"New", nullptr));
    EXPECT_TRUE(bar->InsertItem(9, 99, u"beyond the end", nullptr)); // nothing inserted, still true
    EXPECT_EQ(bar->GetItemCount(), 4);
    EXPECT_EQ(tree->GetChildItem(KWS_TREE_ROOT, 2), 11);
    EXPECT_EQ(bar->GetItemIndex(12), 3);
    EXPECT_EQ(bar->GetItemIndex(11), KWS_NO_ITEM); // separators are not items here
    EXPECT_EQ(Label(bar, 10), u"Save");
    EXPECT_EQ(bar->GetParentItem(10), KWS_TREE_ROOT);
    EXPECT_TRUE(bar->IsItemEnabled(10));
    EXPECT_FALSE(bar->IsItemChecked(10));

    ASSERT_TRUE(bar->RemoveItem(11)); // a separator is found for removal
    EXPECT_EQ(bar->GetItemCount(), 3);
    EXPECT_TRUE(bar->RemoveItem(555));

    float width = 0, height = 0;
    bar->GetIdealSize(&width, &height);
    EXPECT_GT(width, 4.0f);
    EXPECT_GT(height, 4.0f);
    // Every labelled button has a tool tip.
    ASSERT_NE(static_cast<KWSToolBarWindowImpl*>(bar)->GetToolTipHandle(), nullptr);
    EXPECT_EQ(SendMessage(static_cast<KWSToolBarWindowImpl*>(bar)->GetToolTipHandle(), TTM_GETTOOLCOUNT, 0, 0), 3);
    EXPECT_FALSE(bar->RemoveAllItems()); // reports the final count
    EXPECT_EQ(bar->GetItemCount(), 0);
    EXPECT_EQ(static_cast<KWSToolBarWindowImpl*>(bar)->GetToolTipHandle(), nullptr);
}

TEST_F(ToolBarFixture, AClickCastsTheCommandWhileTheButtonIsEnabled)
{
    KWSToolBarWindow* bar = Make();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->AddItem(0x501, u"Pen", nullptr));
    ASSERT_TRUE(bar->AddItem(0x502, u"Eraser", nullptr));
    Drain();
    log.Clear();
    ClickButton(bar, 1);
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), (std::vector<Seen>{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 0x502}}));

    // Disabled: greyed only once the GUI thread has run idle, silent at once.
    bar->SetItemEnabled(0x502, false);
    EXPECT_NE(NativeState(bar, 0x502) & TBSTATE_ENABLED, 0);
    ClickButton(bar, 1);
    EXPECT_TRUE(log.Take(KWS_FAMILY_COMMAND).empty());
    FramekitHost::Pump(100);
    EXPECT_EQ(NativeState(bar, 0x502) & TBSTATE_ENABLED, 0);

    // Checked: shown at once.
    bar->SetItemChecked(0x501, true);
    EXPECT_NE(NativeState(bar, 0x501) & TBSTATE_CHECKED, 0);
    EXPECT_TRUE(bar->IsItemChecked(0x501));
}

TEST_F(ToolBarFixture, RenamingACheckedTextButtonMakesItFresh)
{
    KWSToolBarWindow* bar = Make();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->AddItem(1, u"One", nullptr));
    ASSERT_TRUE(bar->AddItem(2, u"Two", nullptr));
    bar->SetItemChecked(2, true);
    bar->SetItemEnabled(2, false);
    ASSERT_TRUE(bar->SetItemText(2, u"Deux"));
    EXPECT_EQ(bar->GetItemIndex(2), 1);
    EXPECT_EQ(Label(bar, 2), u"Deux");
    EXPECT_FALSE(bar->IsItemChecked(2));
    EXPECT_TRUE(bar->IsItemEnabled(2));
    EXPECT_EQ(NativeState(bar, 2) & (TBSTATE_CHECKED | TBSTATE_ENABLED), TBSTATE_ENABLED);
}

TEST_F(ToolBarFixture, ADropDownMenuChoiceIsACommandOfTheBar)
{
    KWSToolBarWindow* bar = Make();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->AddItem(1, u"Shapes", nullptr));
    ASSERT_TRUE(bar->AddItem(2, u"Colours", nullptr));
    // Children turn the plain button into a drop-down button at its place.
    ASSERT_TRUE(bar->AddChildItem(2, 20, u"Red", nullptr));
    ASSERT_TRUE(bar->AddChildItem(2, 21, u"Blue", nullptr));
    EXPECT_EQ(bar->GetItemIndex(2), 1);
    EXPECT_EQ(Label(bar, 2), u"Colours");
    EXPECT_EQ(bar->GetChildCount(2), 2);
    EXPECT_EQ(bar->GetChildItem(2, 1), 21);
    EXPECT_EQ(Label(bar, 21), u"Blue");
    EXPECT_EQ(bar->GetItemIndex(21), 1); // as the menu reports it
    TBBUTTON button{};
    ASSERT_NE(SendMessage(Control(bar), TB_GETBUTTON, 1, reinterpret_cast<LPARAM>(&button)), 0);
    EXPECT_NE(button.fsStyle & BTNS_DROPDOWN, 0); // an arrow, since the bar draws them
    Drain();

    auto choose = [&](std::vector<std::function<void()>> steps) {
        log.Clear();
        g_steps.assign(steps.begin(), steps.end());
        g_idleTicks = 0;
        const UINT_PTR timer = SetTimer(nullptr, 0, 10, StepTimer);
        // A press on the arrow opens the menu; its loop runs inside the press.
        const RECT area = ButtonRect(bar, 1);
        ClickAt(Control(bar), POINT{area.right - 3, (area.top + area.bottom) / 2});
        KillTimer(nullptr, timer);
        EXPECT_TRUE(g_steps.empty()) << "the menu closed before every step ran";
        return log.Take(KWS_FAMILY_COMMAND);
    };
    EXPECT_EQ(choose({[] {
                  Tap(VK_DOWN);
                  Tap(VK_DOWN);
                  Tap(VK_RETURN);
              }}),
              (std::vector<Seen>{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 21}}));
    // Disabled on the bar: before any idle time the menu item is still enabled and can be
    // chosen, but the choice casts nothing.
    bar->SetItemEnabled(21, false);
    EXPECT_TRUE(choose({[] {
                    Tap(VK_DOWN);
                    Tap(VK_DOWN);
                    Tap(VK_RETURN);
                }})
                    .empty());
}

TEST_F(ToolBarFixture, ASubMenuOfADropDownOpensAndItsItemsAreCommandsOfTheBar)
{
    KWSToolBarWindow* bar = Make();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->AddItem(2, u"Programs", nullptr));
    ASSERT_TRUE(bar->AddChildItem(2, 20, u"More", nullptr));
    ASSERT_TRUE(bar->AddChildItem(20, 30, u"Poll", nullptr));
    ASSERT_TRUE(bar->AddChildItem(20, 31, u"Timer", nullptr));
    EXPECT_EQ(bar->GetChildCount(2), 1);
    EXPECT_EQ(bar->GetChildCount(20), 2);
    EXPECT_EQ(bar->GetChildItem(20, 1), 31);
    EXPECT_EQ(bar->GetParentItem(31), 20);
    EXPECT_EQ(Label(bar, 31), u"Timer");
    Drain();
    log.Clear();
    g_steps.assign({[] { Tap(VK_DOWN); }, [] { Tap(VK_RIGHT); }, [] { Tap(VK_DOWN); }, [] { Tap(VK_RETURN); }});
    g_idleTicks = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, StepTimer);
    const RECT area = ButtonRect(bar, 0);
    ClickAt(Control(bar), POINT{area.right - 3, (area.top + area.bottom) / 2});
    KillTimer(nullptr, timer);
    EXPECT_TRUE(g_steps.empty()) << "the menu closed before every step ran";
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), (std::vector<Seen>{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 31}}));
}

TEST_F(ToolBarFixture, WithoutArrowsTheBarMarksItsDropDownsWhenItsOuterWindowIsAskedToDraw)
{
    KWSToolBarWindow* bar = Make(KWS_STYLE_VISIBLE | KWS_TOOLBAR_NO_DROP_DOWN_ARROWS);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->AddItem(1, u"Colours", nullptr));
    const HWND outer = CoreOf(bar)->GetHandle();
    ASSERT_NE(outer, Control(bar));
    // The control's custom-draw notification reaches the outer window, which sends it to the bar.
    NMCUSTOMDRAW draw{};
    draw.hdr = NMHDR{Control(bar), 0, static_cast<UINT>(NM_CUSTOMDRAW)};
    draw.dwDrawStage = CDDS_PREPAINT;
    EXPECT_EQ(SendMessage(outer, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&draw)), CDRF_NOTIFYITEMDRAW);
    draw.dwDrawStage = CDDS_ITEMPREPAINT;
    EXPECT_EQ(SendMessage(outer, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&draw)), CDRF_NOTIFYPOSTPAINT);
}

TEST_F(ToolBarFixture, PicturesAndTheirLists)
{
    KWSToolBarWindow* bar = Make();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->AddItem(1, u"A", MakeImage(16, 16, 0xFFFF0000).Get()));
    ASSERT_TRUE(bar->AddItem(2, u"B", nullptr));
    KDKPtr<KGSImage> got;
    ASSERT_TRUE(bar->GetItemImage(1, &got));
    EXPECT_EQ(got->GetWidth(), 16u);
    KGSImage* none = nullptr;
    EXPECT_FALSE(bar->GetItemImage(2, &none));
    const HWND control = Control(bar);
    ASSERT_NE(SendMessage(control, TB_GETIMAGELIST, 0, 0), 0);

    // A new picture in place keeps the index.
    bar->SetItemImage(1, MakeImage(16, 16, 0xFF00FF00).Get());
    TBBUTTON button{};
    SendMessage(control, TB_GETBUTTON, 0, reinterpret_cast<LPARAM>(&button));
    EXPECT_EQ(button.iBitmap, 0);

    // Removing the only picture drops both lists; the next picture makes lists of its own size.
    bar->SetItemImage(1, nullptr);
    EXPECT_EQ(SendMessage(control, TB_GETIMAGELIST, 0, 0), 0);
    EXPECT_EQ(SendMessage(control, TB_GETDISABLEDIMAGELIST, 0, 0), 0);
    EXPECT_FALSE(bar->GetItemImage(1, &none));
    bar->SetItemImage(2, MakeImage(24, 20, 0xFF0000FF).Get());
    const auto list = reinterpret_cast<HIMAGELIST>(SendMessage(control, TB_GETIMAGELIST, 0, 0));
    ASSERT_NE(list, nullptr);
    int cx = 0, cy = 0;
    ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, 24);
    EXPECT_EQ(cy, 20);
    ASSERT_TRUE(bar->GetItemImage(2, &got));
    EXPECT_EQ(got->GetWidth(), 24u);
}

TEST_F(ToolBarFixture, AColumnGivesEveryButtonTheWidestWidth)
{
    KWSToolBarWindow* bar = Make(KWS_STYLE_VISIBLE | KWS_TOOLBAR_VERTICAL | KWS_TOOLBAR_SHOW_TEXT);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->AddItem(1, u"A", nullptr));
    ASSERT_TRUE(bar->AddItem(2, u"A much longer label", nullptr));
    ASSERT_TRUE(bar->AddItem(3, u"Mid label", nullptr));
    const RECT first = ButtonRect(bar, 0), second = ButtonRect(bar, 1), third = ButtonRect(bar, 2);
    EXPECT_EQ(first.right - first.left, second.right - second.left);
    EXPECT_EQ(third.right - third.left, second.right - second.left);
    EXPECT_GE(second.top, first.bottom); // one column
}

// Without show text a button is drawn blank only while it has a picture: a button without one
// draws its label in the picture's place, wide enough for it, until a picture replaces it, and
// again once the picture is removed.
TEST_F(ToolBarFixture, AButtonWithoutAPictureShowsItsLabelInstead)
{
    KWSToolBarWindow* bar = Make();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->AddItem(1, u"Full Screen", nullptr));
    ASSERT_TRUE(bar->AddItem(2, u"Pen", MakeImage(16, 16, 0xFFFF0000).Get()));
    const HWND outer = CoreOf(bar)->GetHandle();
    // The pixels of a button's rectangle that differ from the bar's face, and whether one of them
    // is the given colour.
    struct Ink {
        int differing = 0;
        bool sawColour = false;
    };
    auto inkIn = [&](uint16_t index, uint32_t colour) {
        UpdateWindow(outer);
        UpdateWindow(Control(bar));
        Drain();
        Ink ink;
        WindowImage image{};
        EXPECT_TRUE(GetWindowImage(outer, &image));
        if (image.pixels == nullptr) return ink;
        RECT area = ButtonRect(bar, index);
        MapWindowPoints(Control(bar), outer, reinterpret_cast<POINT*>(&area), 2);
        RECT frame{};
        GetWindowRect(outer, &frame);
        POINT origin{0, 0};
        ClientToScreen(outer, &origin);
        const int dx = origin.x - frame.left, dy = origin.y - frame.top;
        const uint32_t face = KWSSystemColorArgb(COLOR_BTNFACE);
        for (int y = area.top + dy; y < area.bottom + dy && y < image.height; ++y)
            for (int x = area.left + dx; x < area.right + dx && x < image.width; ++x) {
                const uint32_t pixel = image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.stride / 4) +
                                                    static_cast<size_t>(x)];
                if (pixel != face) ++ink.differing;
                if (pixel == colour) ink.sawColour = true;
            }
        return ink;
    };
    const RECT text = ButtonRect(bar, 0), picture = ButtonRect(bar, 1);
    EXPECT_GT(text.right - text.left, picture.right - picture.left); // "Full Screen" is wider than 16 pixels
    EXPECT_GT(inkIn(0, 0).differing, 20);

    bar->SetItemImage(1, MakeImage(16, 16, 0xFF00FF00).Get());
    const Ink pictured = inkIn(0, 0xFF00FF00);
    EXPECT_TRUE(pictured.sawColour);
    EXPECT_LE(pictured.differing, 16 * 16); // the picture alone, no text
    const RECT after = ButtonRect(bar, 0);
    EXPECT_EQ(after.right - after.left, picture.right - picture.left);

    bar->SetItemImage(1, nullptr);
    const Ink back = inkIn(0, 0xFF00FF00);
    EXPECT_FALSE(back.sawColour);
    EXPECT_GT(back.differing, 20);
}
