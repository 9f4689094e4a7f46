// Dragging a list's selection out through its document manager's drag loop, drops between and
// onto items, the copy-only rule, right-button drops with the owner's choice or the drop menu.
#include "ListTest.h"

#include "kdk/KDKGeometry.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSWindowEvents.h"
#include "kws/KWSWindowTable.h"

class ListDrag : public ListTest {
protected:
    // A gap between items 0 and 1 of the first row, where a held press starts the drag out.
    static constexpr KOS_POINTF kGap{60, 25};
    // Between items 1 and 2 of the first row: insertion index 2.
    static constexpr KOS_POINTF kBeforeTwo{120, 25};

    // Selects `items`, presses on the first and leaves the items: the drag loop runs `loop`.
    void DragSelection(std::initializer_list<uint32_t> items,
                       std::function<uint32_t(KWSWindow*, KWSClipboard*, uint32_t)> loop)
    {
        Select(items);
        documents.loop = std::move(loop);
        Press(At(*items.begin()));
        Move(kGap);
    }
    // The window system's drag over this list: enter at `from`, a move to `to`, a drop there.
    uint32_t DropHere(KWSClipboard* data, KOS_POINTF from, KOS_POINTF to, uint8_t key = KWS_KEY_LEFT_BUTTON,
                      uint32_t allowed = KWS_DROP_COPY | KWS_DROP_MOVE)
    {
        uint32_t effect = 0;
        Impl()->OnDragEnter(list.Get(), key, from.x, from.y, data, allowed, &effect);
        enterEffect = effect;
        effect = 0;
        Impl()->OnDragOver(list.Get(), key, to.x, to.y, data, allowed, &effect);
        overEffect = effect;
        effect = 0;
        Impl()->OnDrop(list.Get(), 0, to.x, to.y, data, allowed, &effect);
        return effect;
    }
    uint16_t CommandOf(const char16_t* name) { return KDKWindowTable->GetCommandID(name); }

    uint32_t enterEffect = 0, overEffect = 0;
};

TEST_F(ListDrag, AnOwnLeftDropInTheSameListMovesTheItemsAndReportsNone)
{
    Make();
    KDKPtr<KOMObject> rectangle = NewRectangle(10, 10, 60, 40);
    KDKPtr<TestClipboard> data = ObjectData({rectangle.Get()});
    uint32_t dropped = 99;
    KWSWindow* loopWindow = nullptr;
    DragSelection({0, 1}, [&](KWSWindow* window, KWSClipboard*, uint32_t allowed) {
        loopWindow = window;
        dropped = DropHere(data.Get(), At(5), kBeforeTwo, KWS_KEY_LEFT_BUTTON, allowed);
        return dropped;
    });
    EXPECT_EQ(documents.loops, 1);
    EXPECT_EQ(loopWindow, list.Get());
    EXPECT_EQ(enterEffect, uint32_t{KWS_DROP_MOVE});
    EXPECT_EQ(dropped, 0u); // nothing for the source to delete
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"fill", "move 2", "ended"}));

    // With Control held the own drop is a copy of the dropped objects, moved to the origin.
    owner.calls.clear();
    Hold(kControl);
    DragSelection({0, 1}, [&](KWSWindow*, KWSClipboard*, uint32_t allowed) {
        return dropped = DropHere(data.Get(), At(5), kBeforeTwo, KWS_KEY_LEFT_BUTTON, allowed);
    });
    EXPECT_EQ(dropped, uint32_t{KWS_DROP_COPY});
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"fill", "insert 2 kind 1 objects 1", "ended"}));
    EXPECT_NEAR(owner.insertedTopLeft.x, 0, 0.01);
    EXPECT_NEAR(owner.insertedTopLeft.y, 0, 0.01);
}

TEST_F(ListDrag, OnlyAFinalMoveElsewhereDeletesTheDraggedItems)
{
    struct Case {
        uint32_t effect;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, {"fill", "ended"}},
        {KWS_DROP_COPY, {"fill", "ended"}},
        {KWS_DROP_MOVE, {"fill", "delete", "ended"}},
    };
    Make();
    for (const Case& c : cases) {
        owner.calls.clear();
        uint32_t allowedSeen = 0;
        owner.allowedOut = KWS_DROP_COPY;
        DragSelection({3}, [&](KWSWindow*, KWSClipboard*, uint32_t allowed) {
            allowedSeen = allowed;
            return c.effect;
        });
        EXPECT_EQ(allowedSeen, uint32_t{KWS_DROP_COPY}); // what the owner allowed
        EXPECT_EQ(owner.calls, c.calls);
    }
}

TEST_F(ListDrag, TheDragStartsOnlyWhenAHeldPressLeavesTheItems)
{
    Make();
    Select({0});
    Press(At(0));
    Move(At(1)); // from item to item: no drag
    Move(At(4));
    EXPECT_EQ(documents.loops, 0);
    Move(kGap);
    EXPECT_EQ(documents.loops, 1);
    Move(kGap); // the press ended with the drag
    EXPECT_EQ(documents.loops, 1);

    selection->ClearSelection();
    Press({5, 5}); // nothing selected: a band, never a drag
    Move({6, 200});
    EXPECT_EQ(documents.loops, 1);
}

TEST_F(ListDrag, ForeignDropsFollowTheAcceptedKindsAndTheCopyOnlyRule)
{
    KDKPtr<KOMObject> rectangle = NewRectangle();
    KDKPtr<TestClipboard> data = ObjectData({rectangle.Get()});

    Make(0, true, true); // external drops copy only
    EXPECT_EQ(DropHere(data.Get(), At(2), kBeforeTwo, KWS_KEY_LEFT_BUTTON, KWS_DROP_MOVE), 0u);
    EXPECT_EQ(enterEffect, 0u);
    EXPECT_EQ(DropHere(data.Get(), At(2), kBeforeTwo), uint32_t{KWS_DROP_COPY});
    EXPECT_EQ(enterEffect, uint32_t{KWS_DROP_COPY});
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"insert 2 kind 1 objects 1"}));

    owner.calls.clear();
    Make(); // a list that takes moves prefers them, and copies with Control
    EXPECT_EQ(DropHere(data.Get(), At(2), kBeforeTwo), uint32_t{KWS_DROP_MOVE});
    Hold(kControl);
    EXPECT_EQ(DropHere(data.Get(), At(2), kBeforeTwo), uint32_t{KWS_DROP_COPY});
    Hold(kControl, false);
    EXPECT_EQ(owner.calls.size(), 2u);

    owner.calls.clear();
    owner.acceptedKinds = 2; // pages only: objects are refused
    EXPECT_EQ(DropHere(data.Get(), At(2), kBeforeTwo), 0u);
    owner.acceptedKinds = 1;
    KDKPtr<TestClipboard> empty = ObjectData({}); // nothing to read: refused for the whole drag
    EXPECT_EQ(DropHere(empty.Get(), At(2), kBeforeTwo), 0u);
    EXPECT_EQ(overEffect, 0u);
    owner.dropDisabled = true; // every drag event is ignored
    const int repaints = owner.repaints;
    EXPECT_EQ(DropHere(data.Get(), At(2), kBeforeTwo), 0u);
    EXPECT_EQ(owner.repaints, repaints);
    EXPECT_TRUE(owner.calls.empty());
}

TEST_F(ListDrag, PlacementFlagsChooseBetweenAndOntoItems)
{
    struct Case {
        uint32_t placement;
        KOS_POINTF at;
        std::string call;
    };
    // Item 4 spans 70 to 110 and 60 to 90; (120, 75) is the gap after it.
    const Case cases[] = {
        {KOM_PLACE_BETWEEN_ITEMS | KOM_PLACE_ONTO_ITEM, {90, 75}, "insert 4 onto kind 1 objects 1"},
        {KOM_PLACE_BETWEEN_ITEMS | KOM_PLACE_ONTO_ITEM, {120, 75}, "insert 5 kind 1 objects 1"},
        {KOM_PLACE_BETWEEN_ITEMS, {90, 75}, "insert 5 kind 1 objects 1"},
        {KOM_PLACE_ONTO_ITEM, {90, 75}, "insert 4 onto kind 1 objects 1"},
        {KOM_PLACE_ONTO_ITEM, {120, 75}, ""},
    };
    KDKPtr<KOMObject> rectangle = NewRectangle();
    KDKPtr<TestClipboard> data = ObjectData({rectangle.Get()});
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        owner.calls.clear();
        owner.placement = c.placement;
        DropHere(data.Get(), c.at, c.at);
        EXPECT_EQ(owner.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    }

    // While the drag is over an item that takes drops onto it, drawing asks for its preview.
    owner.calls.clear();
    owner.placement = KOM_PLACE_ONTO_ITEM;
    uint32_t effect = 0;
    Impl()->OnDragEnter(list.Get(), KWS_KEY_LEFT_BUTTON, 90, 75, data.Get(), 3, &effect);
    KDKPtr<KGSGraphics> graphics;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(400, 300, &graphics));
    selection->Draw(graphics.Get());
    Impl()->OnDragLeave(list.Get(), 0, 0, 0, nullptr, 0, &effect);
    selection->Draw(graphics.Get()); // after the leave: no preview
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"preview 4"}));
}

TEST_F(ListDrag, RightButtonDropsAskTheOwnerOrTheDropMenu)
{
    KDKPtr<KOMObject> rectangle = NewRectangle();
    KDKPtr<TestClipboard> data = ObjectData({rectangle.Get()});
    const uint16_t move = CommandOf(u"MENU_ITEM_DRAG_MOVE");
    const uint16_t copy = CommandOf(u"MENU_ITEM_DRAG_COPY");
    ASSERT_NE(move, copy);
    Make();
    std::vector<std::pair<bool, bool>> enabled; // move, copy
    uint16_t answer = 0;
    KSASelectionManagerTestPeer::SetMenuRunner(selection.Get(), [&](KWSMenuWindow* menu) {
        enabled.emplace_back(menu->IsItemEnabled(move), menu->IsItemEnabled(copy));
        if (answer != 0) Impl()->OnCommand(menu, answer); // the chosen item's command event
    });

    // The owner's own menu decides; 0 inserts nothing.
    owner.chosenEffect = 0;
    EXPECT_EQ(DropHere(data.Get(), At(2), kBeforeTwo, KWS_KEY_RIGHT_BUTTON), 0u);
    owner.chosenEffect = 1;
    EXPECT_EQ(DropHere(data.Get(), At(2), kBeforeTwo, KWS_KEY_RIGHT_BUTTON), 1u);
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"insert 2 kind 1 objects 1"}));
    EXPECT_TRUE(enabled.empty());

    // The standard menu offers what a foreign drag allows; dismissing it inserts nothing.
    owner.calls.clear();
    owner.chosenEffect = -1;
    answer = copy;
    EXPECT_EQ(DropHere(data.Get(), At(2), kBeforeTwo, KWS_KEY_RIGHT_BUTTON, KWS_DROP_COPY), 1u);
    answer = 0;
    EXPECT_EQ(DropHere(data.Get(), At(2), kBeforeTwo, KWS_KEY_RIGHT_BUTTON, KWS_DROP_COPY | KWS_DROP_MOVE), 0u);
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"insert 2 kind 1 objects 1"}));

    // For the list's own drag both items are offered, and move behaves as a plain left drop.
    owner.calls.clear();
    answer = move;
    owner.allowedOut = KWS_DROP_COPY;
    uint32_t dropped = 99;
    DragSelection({0}, [&](KWSWindow*, KWSClipboard*, uint32_t allowed) {
        return dropped = DropHere(data.Get(), At(5), kBeforeTwo, KWS_KEY_RIGHT_BUTTON, allowed);
    });
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"fill", "move 2", "ended"}));
    const std::vector<std::pair<bool, bool>> expected = {{false, true}, {true, true}, {true, true}};
    EXPECT_EQ(enabled, expected);
}

TEST_F(ListDrag, TheOwnDragOverTheListKeepsTheArrowAndTheDragTakesTheActiveView)
{
    Make();
    KDKPtr<KOMObject> rectangle = NewRectangle();
    KDKPtr<TestClipboard> data = ObjectData({rectangle.Get()});
    KDKPtr<RecordingView> another;
    another.Attach(new RecordingView());
    documents.active = another.Get();
    std::vector<uint32_t> feedback;
    DragSelection({0}, [&](KWSWindow*, KWSClipboard*, uint32_t allowed) {
        uint32_t effect = 0;
        Impl()->OnDragEnd(list.Get(), 0, 0, 0, nullptr, 0, &effect); // not over the list yet
        feedback.push_back(effect);
        Impl()->OnDragEnter(list.Get(), KWS_KEY_LEFT_BUTTON, At(4).x, At(4).y, data.Get(), allowed, &effect);
        EXPECT_EQ(documents.active, view.Get());
        effect = 0;
        Impl()->OnDragEnd(list.Get(), 0, 0, 0, nullptr, 0, &effect);
        feedback.push_back(effect);
        Hold(kControl);
        effect = 0;
        Impl()->OnDragEnd(list.Get(), 0, 0, 0, nullptr, 0, &effect);
        feedback.push_back(effect);
        Hold(kControl, false);
        Impl()->OnDragLeave(list.Get(), 0, 0, 0, nullptr, 0, &effect);
        return 0u;
    });
    EXPECT_EQ(feedback, (std::vector<uint32_t>{0, 2, 0}));
}
