// The list selection manager: selection operations, clicks, the rubber band, keys, the keyboard's
// context menu and drawing.
#include "ListTest.h"

#include <algorithm>

#include "kgs/KGSImage.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSScrollWindow.h"

using Selection = ListTest;

namespace {

uint32_t SelChannel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }
// Mostly the blue of the active line, as an antialiased one-pixel line leaves it.
bool SelBluish(uint32_t pixel) { return SelChannel(pixel, 0) > 0xE0 && SelChannel(pixel, 16) < 0xC0; }
// A grey darker than `limit`, as the inactive colours leave it.
bool SelGreyish(uint32_t pixel, uint32_t limit)
{
    const uint32_t r = SelChannel(pixel, 16), g = SelChannel(pixel, 8), b = SelChannel(pixel, 0);
    return r < limit && r + 8 > g && g + 8 > r && g + 8 > b && b + 8 > g;
}

} // namespace

TEST_F(Selection, OperationsKeepAnAscendingSetAndClampTheirAnswers)
{
    Make();
    EXPECT_EQ(selection->GetFocusItem(), -1);
    EXPECT_EQ(selection->GetSelectedItem(0), -1);
    selection->SelectItem(4);
    selection->SelectItem(1);
    selection->SelectItem(4); // already selected: only the focus moves
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(selection->GetFocusItem(), 4);
    EXPECT_EQ(selection->GetInsertPoint(), 5u); // after the largest selected item
    EXPECT_TRUE(selection->IsItemSelected(1));
    EXPECT_FALSE(selection->IsItemSelected(2));
    EXPECT_EQ(selection->GetSelectedItem(2), -1);

    selection->DeselectItem(4);
    EXPECT_EQ(selection->GetFocusItem(), 4); // the focus stays
    selection->DeselectItem(1);
    EXPECT_EQ(selection->GetSelectedCount(), 0u);
    EXPECT_EQ(selection->GetInsertPoint(), 0u);

    selection->SetInsertPoint(40);
    EXPECT_EQ(selection->GetInsertPoint(), 7u); // at most the item count
    selection->SelectItem(9);
    EXPECT_EQ(selection->GetFocusItem(), -1); // not below the item count
    selection->ClearSelection();
    EXPECT_EQ(selection->GetSelectedCount(), 0u);
    EXPECT_EQ(selection->GetFocusItem(), -1);
    EXPECT_EQ(owner.committed, 0); // none of these tells the owner

    KDKPtr<KOMSelectionManager> asked;
    EXPECT_TRUE(selection->QueryInterface(&IID_KOMSelectionManager, reinterpret_cast<void**>(&asked)));
    EXPECT_EQ(asked.Get(), selection.Get());
    KDKPtr<KOSInterface> other;
    EXPECT_FALSE(selection->QueryInterface(&IID_KOMView, reinterpret_cast<void**>(&other)));
    EXPECT_FALSE(other.IsValid());
}

TEST_F(Selection, ClicksSelectAndAPressKeepsAMultiSelectionForItsDrag)
{
    Make();
    Click(1);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(owner.committed, 2); // press and release

    // Control: nothing at the press, a toggle at the release.
    Hold(kControl);
    Press(At(3));
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{1}));
    Lift(At(3));
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{1, 3}));
    Click(1);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{3}));
    Click(1);
    Hold(kControl, false);

    // A plain press on one of several keeps them all; its release keeps only it.
    Press(At(3));
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{1, 3}));
    Lift(At(3));
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{3}));

    // A right press on an unselected item selects only it, on a selected one keeps them; the right
    // release changes nothing.
    Select({0, 2});
    Press(At(2), KWS_KEY_RIGHT_BUTTON);
    Lift(At(2), KWS_KEY_RIGHT_BUTTON);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{0, 2}));
    Press(At(5), KWS_KEY_RIGHT_BUTTON);
    Lift(At(5), KWS_KEY_RIGHT_BUTTON);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{5}));
}

TEST_F(Selection, ShiftClicksExtendFromTheFocusItem)
{
    Make();
    Click(1);
    Hold(kShift);
    Click(4);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(selection->GetFocusItem(), 1); // the anchor stays the focus
    Click(0);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{0, 1}));
    Click(1); // a selected item: nothing changes
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{0, 1}));

    selection->ClearSelection(); // no focus item: the range starts at item 0
    Click(2);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(Selection, ControlDraggingAcrossItemsAddsEachOne)
{
    Make();
    Click(0);
    Hold(kControl);
    Press(At(0));
    Move(At(1));
    Move(At(2));
    Move(At(1)); // already selected: stays
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(Selection, TheRubberBandRebuildsTheSelectionFromItsBase)
{
    Make();
    // Items are 40 x 30 with gaps of 20 from (10, 10); row 0 holds 0, 1, 2.
    Select({0, 4});
    Press({5, 5}); // empty space without modifiers clears at once
    EXPECT_EQ(Selected(), std::vector<uint32_t>{});
    EXPECT_EQ(owner.tracking, 1);
    Move({80, 30}); // over items 0 and 1
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{0, 1}));
    Move({30, 30}); // back over item 0 only
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{0}));
    Lift({30, 30});
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{0}));

    // With Control the band toggles against the selection it began with.
    Select({0, 4});
    Hold(kControl);
    Press({5, 5});
    Move({80, 80}); // over 0, 1, 3, 4
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{1, 3}));
    Move({30, 30}); // leaving 1, 3 and 4: back to their first state
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{4}));
    Lift({30, 30});
    Hold(kControl, false);

    // A band no larger than 4 by 4 ends as a click at the release point.
    Select({0});
    Press({5, 5});
    Lift({8, 8});
    EXPECT_EQ(Selected(), std::vector<uint32_t>{});
}

TEST_F(Selection, ALostReleaseIsReplayedBeforeTheNextPress)
{
    Make();
    Select({0, 1});
    Press(At(1)); // keeps both until the release, which never comes
    Press(At(4));
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{4}));
    Lift(At(4));
    Select({0, 1});
    Press(At(0));
    FocusElsewhere();
    Impl()->OnFocusChanged(list.Get()); // the list lost the focus: the release is replayed
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{0}));
}

// The arrow keys in a grid of 3 columns and 7 items.
TEST_F(Selection, ArrowKeysWalkTheGrid)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> start; // the last is the focus
        std::vector<uint8_t> keys;
        bool shift;
        std::vector<uint32_t> selected;
        int32_t focus;
    };
    const Case cases[] = {
        {"down beyond the items", {5}, {kDown}, false, {5}, 5},
        {"up", {5}, {kUp}, false, {2}, 2},
        {"right", {5}, {kRight}, false, {6}, 6},
        {"right on the last", {6}, {kRight}, false, {6}, 6},
        {"up in the first row", {1}, {kUp}, false, {1}, 1},
        {"left on the first", {0}, {kLeft}, false, {0}, 0},
        {"shift left grows", {2}, {kLeft}, true, {1, 2}, 1},
        {"shift right then shrinks", {2}, {kLeft, kRight}, true, {2}, 2},
        {"shift left from two", {2, 3}, {kLeft}, true, {2}, 2},
        {"shift down a row", {1}, {kDown}, true, {1, 2, 3, 4}, 4},
    };
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selection->ClearSelection();
        for (uint32_t i : c.start) selection->SelectItem(i);
        Hold(kShift, c.shift);
        for (uint8_t key : c.keys) Key(key);
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(selection->GetFocusItem(), c.focus);
    }
}

TEST_F(Selection, ArrowKeysWithoutASelectionStartAtTheInsertPoint)
{
    struct Case {
        const char* name;
        uint32_t insertPoint;
        uint8_t key;
        bool shift;
        std::vector<uint32_t> selected;
    };
    const Case cases[] = {
        {"right takes p", 4, kRight, false, {4}},
        {"right at the end", 7, kRight, false, {}},
        {"left takes p - 1", 4, kLeft, false, {3}},
        {"left at 0", 0, kLeft, false, {}},
        {"down takes p", 4, kDown, false, {4}},
        {"down at the end", 7, kDown, false, {}},
        {"up takes p - w", 4, kUp, false, {1}},
        {"up in the first row", 2, kUp, false, {}},
        {"shift up takes p - w to p - 1", 5, kUp, true, {2, 3, 4}},
        {"shift is ignored to the right", 4, kRight, true, {4}},
    };
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selection->ClearSelection();
        selection->SetInsertPoint(c.insertPoint);
        Hold(kShift, c.shift);
        Key(c.key);
        EXPECT_EQ(Selected(), c.selected);
    }
    selection->ClearSelection();
    selection->SetInsertPoint(5);
    Hold(kShift);
    Key(kUp);
    EXPECT_EQ(selection->GetFocusItem(), 2);

    // A list without an insert point starts at item 0 whatever the key.
    Hold(kShift, false);
    Make(0, false);
    selection->SetInsertPoint(5);
    Key(kUp);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{0}));
}

TEST_F(Selection, SingleItemsEmptyListsHomeEndAndEnter)
{
    owner.count = 1;
    Make();
    selection->SelectItem(0);
    Key(kLeft);
    Key(kRight);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{0}));
    EXPECT_EQ(owner.committed, 0);

    owner.count = 0;
    selection->ClearSelection();
    for (uint8_t key : {kLeft, kUp, kRight, kDown, uint8_t{92}, uint8_t{93}, uint8_t{74}}) Key(key);
    EXPECT_EQ(owner.committed, 0);
    Press({100, 100}); // an empty list: a press starts a band
    EXPECT_EQ(owner.tracking, 1);
    Lift({100, 100});

    owner.count = 7;
    Key(92); // End
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{6}));
    Key(93); // Home
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{0}));
    Key(74); // Enter
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"activated 0"}));
    selection->ClearSelection();
    Key(74); // no focus item
    Impl()->OnMouseDoubleClick(list.Get(), KWS_KEY_LEFT_BUTTON, 5, 25, 0); // empty space: the insert point only
    EXPECT_EQ(selection->GetInsertPoint(), 0u);
    Impl()->OnMouseDoubleClick(list.Get(), KWS_KEY_LEFT_BUTTON, At(2).x, At(2).y, 0);
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"activated 0", "activated 2"}));
}

TEST_F(Selection, ScrollingBringsTheItemIntoView)
{
    // A vertical list drawn in a virtual scroll window 100 high over 2000.
    KDKPtr<KWSVirtualScrollWindow> scroll;
    ASSERT_TRUE(KDKWindowFactory->CreateVirtualScrollWindow(u"scroll", 0, 0, 200, 100, KWS_STYLE_VISIBLE, 0, nullptr,
                                                            200, 2000, &scroll));
    owner.columns = 1;
    owner.count = 30;
    KOMObjectViewFactoryImpl viewFactory;
    ASSERT_TRUE(viewFactory.CreateSelectionManager(nullptr, scroll.Get(), &owner, 1, 20, 20, 4, 4, 10, 20, 1, 0, 0, 0,
                                                   0, 0, &selection));
    KDKPtr<KWSRangeWindow> bar;
    ASSERT_TRUE(scroll->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &bar));
    ASSERT_TRUE(bar->IsVisible());
    const int32_t page = bar->GetPageSize();
    ASSERT_GT(page, 0);
    selection->ScrollToItem(10); // item 10: 510 to 540, grown by 20
    EXPECT_EQ(bar->GetRangePosition(), 560 - page);
    selection->ScrollToItem(2); // 110 to 140: its grown top goes to the top
    EXPECT_EQ(bar->GetRangePosition(), 90);
    selection.Release();
}

TEST_F(Selection, AKeyboardContextMenuGoesToTheFirstVisiblePointOfASelectedItem)
{
    // The list window (400 x 300) inside a parent that shows only its part from (0, 0) to (75, 150).
    KDKPtr<KWSWindow> parent;
    ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"parent", 0, 0, 75, 150, KWS_STYLE_VISIBLE, 0, nullptr, &parent));
    ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"list", 0, 0, 400, 300, KWS_STYLE_VISIBLE, 0, parent.Get(), &list));
    Make();
    Impl()->OnContextMenu(list.Get(), -1, -1); // nothing selected
    Select({2, 4}); // item 2 (130 to 170) is out of sight; item 4 (70 to 110, 60 to 90) shows its left edge
    Impl()->OnContextMenu(list.Get(), -1, -1);
    Select({0});
    Impl()->OnContextMenu(list.Get(), -1, -1);
    Impl()->OnContextMenu(list.Get(), 33, 44); // a pointer request keeps its point
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"menu 0,0", "menu 70,60", "menu 30,25", "menu 33,44"}));
    selection.Release();
    list.Release();
}

TEST_F(Selection, DrawingShowsHighlightsAndAnInsertionLineInsideTheWindow)
{
    KDKPtr<KGSGraphics> graphics;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(400, 300, &graphics));
    auto draw = [&] {
        graphics->FillRectangle(0, 0, 400, 300, 0xFFFFFFFF);
        selection->Draw(graphics.Get());
        KGSImage* image = nullptr; // lent by the context
        EXPECT_TRUE(graphics->GetImage(&image));
        return image;
    };
    // One row of three items 120 wide, 20 apart from x = 10: the last ends at 410, beyond the window.
    owner.count = 3;
    owner.width = 120;
    Make();
    FocusElsewhere();

    // Nothing selected and the insert point after the last item: the line stays 4 inside the width.
    selection->SetInsertPoint(3);
    KGSImage* image = draw();
    int lineColumn = -1;
    for (uint32_t x = 0; x < 400; ++x)
        if (SelBluish(Pixel(image, x, 25))) lineColumn = static_cast<int>(x);
    EXPECT_GE(lineColumn, 394);
    EXPECT_LE(lineColumn, 396);

    // A selected item hides the line and is highlighted grown by the margins, in the inactive
    // colours while the list has no focus.
    selection->SelectItem(0);
    image = draw();
    lineColumn = -1;
    for (uint32_t x = 0; x < 400; ++x)
        if (SelBluish(Pixel(image, x, 25))) lineColumn = static_cast<int>(x);
    EXPECT_EQ(lineColumn, -1);
    const uint32_t edge = std::min({Pixel(image, 5, 25), Pixel(image, 6, 25), Pixel(image, 7, 25)});
    EXPECT_TRUE(SelGreyish(edge, 0xD0)) << std::hex << edge; // the outline 4 left of the item
    EXPECT_TRUE(SelGreyish(Pixel(image, 60, 25), 0xF8));  // the fill
    EXPECT_EQ(Pixel(image, 200, 60), 0xFFFFFFFFu);        // outside every highlight
}
