// The page view as a drop target, driven through its drag handlers with a scripted clipboard
// manager: the preview of objects from elsewhere, document files, the right-button drop menu, and
// the page's own selection dragged within the page or away.
#include <cmath>

#include "KOMObjectMetadata.h"
#include "KOSRefCounted.h"
#include "ViewTest.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMRegionArea.h"
#include "kom/KOMTypes.h"
#include "regions/KSARegionManager.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowTable.h"

namespace {

// Offers `incoming` (objects or path strings) as data of `kind`; copies of objects are handed out.
class DropTestClipboard final : public KOSRefCounted<KOMClipboardManager, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSInterface); }
    void StoreObjects(uint32_t, uint32_t, uint32_t, KOSList* objects) override
    {
        incoming.clear();
        kind = 1;
        // Copies taken now, as the real manager keeps them, before the drag changes anything.
        KOMForEach(objects, [this](KOSInterface* item) {
            KDKPtr<KOSObject> copy;
            if (static_cast<KOMObject*>(item)->Clone(&copy)) incoming.emplace_back(copy.Get());
        });
    }
    void RenderFormat(KWSClipboard*, uint32_t, uint32_t) override {}
    void RenderObjectsToBitmap(KOSList*, uint32_t, KGSImage** out) override { *out = nullptr; }
    uint32_t GetDropEffect(uint32_t allowed) override
    {
        if ((allowed & 2) != 0) return g_viewTestKeys[79] ? 1 : 2;
        return allowed & 1;
    }
    uint32_t GetPasteContentKind(KWSClipboard*, uint32_t accepted, bool*) override { return accepted & kind; }
    uint32_t GetDropContentKind(KWSClipboard*, uint32_t, bool*) override { return 0; }
    bool ReadObjects(KWSClipboard*, KOMObject*, uint32_t, uint32_t, KOSList** out, bool*, KOSString**) override
    {
        KDKObjectFactory->CreateList(out);
        for (const auto& item : incoming) {
            KDKPtr<KOSObject> object = KOMQuery<KOSObject>(item.Get(), IID_KOSObject);
            KDKPtr<KOSObject> copy;
            if (object.IsValid() && object->Clone(&copy)) (*out)->AddTail(copy.Get());
        }
        return true;
    }
    void ClearDragObjects(bool) override { ++clears; }
    uint32_t kind = 0;
    std::vector<KDKPtr<KOSInterface>> incoming;
    uint32_t clears = 0;
};

class ViewDrop : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        clipboard = new DropTestClipboard;
        KOMEditorModule().clipboardManager.Attach(clipboard);
        MakeZoomedView(1.0f); // page and window points coincide
        SetTool(KOM_TOOL_SELECTION);
        KSASinglePageWindow::Services services;
        services.dropMenu = [this](KWSMenuWindow*) { return menuChoice; };
        view->SetServices(services);
        ASSERT_TRUE(KDKWindowFactory->CreateDragClipboard(&data));
    }
    uint32_t Enter(float x, float y, uint32_t allowed = 3, uint8_t key = KWS_KEY_LEFT_BUTTON)
    {
        uint32_t effect = 0;
        view->OnDragEnter(Page(), key, x, y, data.Get(), allowed, &effect);
        return effect;
    }
    uint32_t Over(float x, float y, uint32_t allowed = 3)
    {
        uint32_t effect = 0;
        view->OnDragOver(Page(), KWS_KEY_LEFT_BUTTON, x, y, data.Get(), allowed, &effect);
        return effect;
    }
    uint32_t Drop(float x, float y, uint32_t allowed = 3)
    {
        uint32_t effect = 0;
        view->OnDrop(Page(), KWS_KEY_LEFT_BUTTON, x, y, data.Get(), allowed, &effect);
        return effect;
    }
    void OfferRectangle(float x1, float y1, float x2, float y2)
    {
        KDKPtr<KOMObject> object;
        ASSERT_TRUE(factory->CreateRectangle(x1, y1, x2, y2, 0, 0xFF000000, 0, 0xFFFFFFFF, 0, &object));
        clipboard->kind = 1;
        clipboard->incoming.emplace_back(object.Get());
    }
    static KOS_POINTF Centre(KOMObject* object)
    {
        const KOSRECT r = Bounds(object);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    KOS_POINTF SelectedCentre()
    {
        EXPECT_EQ(Selection()->GetChildCount(), 1u);
        KDKPtr<KOMObject> child = Child(Selection(), 0);
        return child.IsValid() ? Centre(child.Get()) : KOS_POINTF{-1, -1};
    }

    DropTestClipboard* clipboard = nullptr; // held by the module state
    KDKPtr<KWSClipboard> data;              // what the drag carries; the scripted manager reads it
    uint16_t menuChoice = 2;
};

TEST_F(ViewDrop, ObjectsFromElsewhereFollowThePointerAndLandSelectedInOneUndoStep)
{
    OfferRectangle(0, 0, 40, 20);
    manager.document->ClearUndo();
    EXPECT_EQ(Enter(100, 100), 2u);
    EXPECT_EQ(view->GetDropFeedbackState(), 5u);
    KOS_POINTF at = SelectedCentre();
    EXPECT_NEAR(at.x, 100, 0.01);
    EXPECT_NEAR(at.y, 100, 0.01);
    EXPECT_EQ(Over(150, 120), 2u);
    at = SelectedCentre();
    EXPECT_NEAR(at.x, 150, 0.01);
    EXPECT_NEAR(at.y, 120, 0.01);
    EXPECT_EQ(Layer()->GetChildCount(), 0u);

    EXPECT_EQ(Drop(150, 120), 2u);
    ASSERT_EQ(Layer()->GetChildCount(), 1u);
    KDKPtr<KOMObject> landed = Child(Layer(), 0);
    EXPECT_NEAR(Centre(landed.Get()).x, 150, 0.01);
    EXPECT_NEAR(Centre(landed.Get()).y, 120, 0.01);
    EXPECT_TRUE(view->IsInSelection(landed.Get()));
    EXPECT_EQ(view->GetDropFeedbackState(), 0u);
    manager.document->Undo();
    EXPECT_EQ(Layer()->GetChildCount(), 0u);
    EXPECT_FALSE(manager.document->CanUndo());
}

TEST_F(ViewDrop, ThePreviewSnapsToTheGridAndLeavesNothingWhenTheDragGoesAway)
{
    manager.snapToGrid = true;
    manager.gridSpacing = 20;
    OfferRectangle(0, 0, 40, 20);
    KDKPtr<KOMObject> kept = AddRectangle(300, 200, 320, 220);
    view->SelectOnly(kept.Get());
    Enter(100, 100);
    Over(133, 127);
    const KOSRECT r = Bounds(Child(Selection(), 0).Get());
    EXPECT_NEAR(std::fmod(r.left, 20.0f), 0, 0.01);
    EXPECT_NEAR(std::fmod(r.top, 20.0f), 0, 0.01);

    uint32_t effect = 0;
    view->OnDragLeave(Page(), 0, 500, 500, data.Get(), 0, &effect);
    EXPECT_EQ(Selection()->GetChildCount(), 0u); // the selection before the drag is not restored
    EXPECT_EQ(Layer()->GetChildCount(), 1u);
    EXPECT_EQ(view->GetDropFeedbackState(), 0u);
}

TEST_F(ViewDrop, DataThatReadsAsNothingIsRefusedForTheWholeDrag)
{
    clipboard->kind = 1; // but nothing to read
    EXPECT_EQ(Enter(100, 100), 0u);
    EXPECT_EQ(Over(120, 120), 0u);
    EXPECT_EQ(Drop(120, 120), 0u);
    EXPECT_EQ(Layer()->GetChildCount(), 0u);
}

TEST_F(ViewDrop, DocumentFilesOpenOnlyWhenTheDropCopiesOrMovesThem)
{
    const uint16_t copy = KDKWindowTable->GetCommandID(u"MENU_ITEM_DRAG_COPY");
    const uint16_t move = KDKWindowTable->GetCommandID(u"MENU_ITEM_DRAG_MOVE");
    ASSERT_NE(copy, move);
    struct Case {
        uint8_t key;
        uint16_t choice;
        uint32_t allowed;
        uint32_t effect;
    };
    const Case cases[] = {
        {KWS_KEY_LEFT_BUTTON, 2, 1, 1},
        {KWS_KEY_RIGHT_BUTTON, 2, 3, 0},    // the menu was dismissed
        {KWS_KEY_RIGHT_BUTTON, copy, 3, 1},
        {KWS_KEY_RIGHT_BUTTON, move, 1, 0}, // move was not offered
        {KWS_KEY_RIGHT_BUTTON, move, 3, 2},
    };
    for (const Case& c : cases) {
        clipboard->kind = 8;
        clipboard->incoming.clear();
        KDKPtr<KOSString> path;
        ASSERT_TRUE(KOMMakeString(u"/tmp/lesson.notebook", &path));
        clipboard->incoming.emplace_back(path.Get());
        manager.opened.clear();
        menuChoice = c.choice;
        Enter(100, 100, c.allowed, c.key);
        EXPECT_EQ(Drop(100, 100, c.allowed), c.effect) << int(c.key) << " " << c.choice;
        EXPECT_EQ(manager.opened.size(), c.effect != 0 ? 1u : 0u) << int(c.key) << " " << c.choice;
        EXPECT_EQ(Layer()->GetChildCount(), 0u);
    }
}

TEST_F(ViewDrop, ADismissedDropMenuInsertsNothing)
{
    OfferRectangle(0, 0, 40, 20);
    Enter(100, 100, 3, KWS_KEY_RIGHT_BUTTON);
    Over(150, 150);
    EXPECT_EQ(Drop(150, 150), 0u);
    EXPECT_EQ(Layer()->GetChildCount(), 0u);
    EXPECT_EQ(Selection()->GetChildCount(), 0u);
}

// The page's own selection dragged within the page, with and without Control, and away.
TEST_F(ViewDrop, TheOwnSelectionMovesOrCopiesWithinThePageAndLeavesItWhenMovedAway)
{
    KDKPtr<KOMObject> object = AddRectangle(50, 50, 90, 70);
    manager.document->ClearUndo();
    struct Step {
        bool control;
        KOS_POINTF to;
        bool overPage;
    };
    Step step{};
    manager.dragLoop = [&](KWSWindow* window, KWSClipboard* data, uint32_t allowed) -> uint32_t {
        uint32_t effect = 0;
        g_viewTestKeys[79] = step.control;
        view->OnDragEnter(window, KWS_KEY_LEFT_BUTTON, 72, 62, data, allowed, &effect);
        view->OnDragOver(window, KWS_KEY_LEFT_BUTTON, step.to.x, step.to.y, data, allowed, &effect);
        if (!step.overPage) {
            view->OnDragLeave(window, 0, 0, 0, data, 0, &effect);
            view->OnDragEnd(window, 0, 0, 0, data, 2, &effect);
            EXPECT_FALSE(object->IsVisible()); // hidden while a move would take it away
            return 2;
        }
        effect = 0;
        view->OnDrop(window, KWS_KEY_LEFT_BUTTON, step.to.x, step.to.y, data, allowed, &effect);
        return effect;
    };

    step = {false, {170, 162}, true};
    Drag(70, 60, 170, 160);
    ASSERT_EQ(Layer()->GetChildCount(), 1u);
    EXPECT_NEAR(Centre(object.Get()).x, 170, 0.01);
    manager.document->Undo();
    EXPECT_NEAR(Centre(object.Get()).x, 70, 0.01);
    EXPECT_FALSE(manager.document->CanUndo());

    step = {true, {170, 162}, true};
    Drag(70, 60, 170, 160);
    ASSERT_EQ(Layer()->GetChildCount(), 2u);
    EXPECT_NEAR(Centre(object.Get()).x, 70, 0.01);
    EXPECT_NEAR(Centre(Child(Layer(), 1).Get()).x, 170, 0.01);
    EXPECT_TRUE(view->IsInSelection(Child(Layer(), 1).Get()));
    EXPECT_FALSE(view->IsInSelection(object.Get()));
    manager.document->Undo();
    EXPECT_EQ(Layer()->GetChildCount(), 1u);

    step = {false, {170, 162}, false};
    view->ClearSelection();
    Drag(70, 60, 170, 160);
    EXPECT_EQ(Layer()->GetChildCount(), 0u);
    EXPECT_EQ(Selection()->GetChildCount(), 0u);
}

// Activity regions: pieces (objects with a home) dropped on the page meet the region manager.
class ViewDropRegions : public ViewDrop {
protected:
    // One area (200, 50)-(380, 250) for red pieces, marking them right or wrong when dropped.
    void SetUp() override
    {
        ViewDrop::SetUp();
        KDKPtr<KOMPageObject> page;
        ASSERT_TRUE(manager.document->GetCurrentPage(&page));
        KDKPtr<KOSShape> shape;
        ASSERT_TRUE(KDKGeometryFactory->CreateRectShape(200, 50, 380, 250, nullptr, &shape));
        KDKPtr<KOMRegionArea> area;
        ASSERT_TRUE(factory->CreateRegionArea(shape.Get(), u"colour", u"red",
                                              KOM_AREA_LAYOUT_TILE_HORIZONTAL | KOM_AREA_ANCHOR_FLOW, &area));
        area->SetEffectsForAction(ACTION_DROP, MARK_CORRECT, MARK_INCORRECT);
        KOMQuery<KOMRegion>(page.Get(), IID_KOMRegion)->AddArea(area.Get());
        regions = view->GetRegionManager();
        ASSERT_NE(regions, nullptr);
        ASSERT_EQ(regions->GetSubAreaCount(), 1u);
    }
    // A red piece whose home is where it is made.
    static KDKPtr<KOMObject> Piece(KOSRECT home)
    {
        KDKPtr<KOMObject> piece;
        EXPECT_TRUE(KOMEditorModule().objectFactory->CreateRectangle(home.left, home.top, home.right, home.bottom, 0,
                                                                     0xFF000000, 0, 0xFFFF0000, 0, &piece));
        KDKPtr<KOSData> data;
        EXPECT_TRUE(KDKObjectFactory->CreateData(&home, sizeof home, false, &data));
        piece->SetMetaData(u"HOME_LOCATION", data.Get(), 0);
        KDKPtr<KOSList> values;
        KDKPtr<KOSString> red;
        EXPECT_TRUE(KDKObjectFactory->CreateList(&values) && KOMMakeString(u"red", &red));
        values->AddTail(red.Get());
        piece->SetMetaData(u"colour", values.Get(), 0);
        return piece;
    }
    static int Mark(KOMObject* piece)
    {
        KDKPtr<KOSObject> value;
        if (!piece->GetMetaData(u"VALIDATION", &value) || !value.IsValid()) return -1;
        KDKPtr<KOSData> data = KOMQuery<KOSData>(value.Get(), IID_KOSData);
        return data.IsValid() && data->GetSize() == 1 ? *static_cast<uint8_t*>(data->GetBuffer()) : -2;
    }
    static bool Inside(KOS_POINTF p, KOSRECT r) { return p.x > r.left && p.x < r.right && p.y > r.top && p.y < r.bottom; }

    KSARegionManager* regions = nullptr; // the view's
};

TEST_F(ViewDropRegions, APieceDroppedOnARegionIsPlacedAndMarkedAndOneDroppedElsewhereGoesHome)
{
    // The page already holds a piece in the region when it is shown: the cells take its size.
    ASSERT_TRUE(Layer()->AddObject(Piece({220, 60, 260, 90}).Get()));
    view->OnRegionsChanged();
    clipboard->kind = 1;
    clipboard->incoming.emplace_back(Piece({10, 10, 50, 40}).Get());
    KSARegionSubArea* subArea = regions->GetSubArea(0);
    float w = 0, h = 0;
    EXPECT_FALSE(regions->GetGridSize(subArea, &w, &h));
    Enter(100, 100);
    EXPECT_TRUE(regions->GetGridSize(subArea, &w, &h)) << "a drag entering sizes the regions' cells";
    Over(300, 150);
    EXPECT_EQ(Drop(300, 150), 2u);
    ASSERT_EQ(Layer()->GetChildCount(), 2u);
    KDKPtr<KOMObject> placed = Child(Layer(), 1);
    EXPECT_EQ(Mark(placed.Get()), 1);
    EXPECT_TRUE(Inside(Centre(placed.Get()), {200, 50, 380, 250}));
    EXPECT_NEAR(w, 40, 0.01);
    EXPECT_NEAR(h, 30, 0.01);

    clipboard->incoming.clear();
    clipboard->incoming.emplace_back(Piece({10, 200, 50, 230}).Get());
    Enter(100, 100);
    Over(120, 120);
    EXPECT_EQ(Drop(120, 120), 2u);
    ASSERT_EQ(Layer()->GetChildCount(), 3u);
    const KOSRECT home = Bounds(Child(Layer(), 2).Get());
    EXPECT_NEAR(home.left, 10, 0.01);
    EXPECT_NEAR(home.top, 200, 0.01);
    EXPECT_EQ(Mark(Child(Layer(), 2).Get()), -1);
}

TEST_F(ViewDropRegions, DraggingAMarkedPieceClearsItsMarkInsideTheDragsUndoStep)
{
    KDKPtr<KOMObject> piece = Piece({220, 60, 260, 90});
    ASSERT_TRUE(Layer()->AddObject(piece.Get()));
    regions->CheckMovedObjects(piece.Get());
    ASSERT_EQ(Mark(piece.Get()), 1);
    manager.document->ClearUndo();
    int markDuringDrag = -3;
    manager.dragLoop = [&](KWSWindow* window, KWSClipboard* data, uint32_t allowed) -> uint32_t {
        markDuringDrag = Mark(piece.Get());
        uint32_t effect = 0;
        view->OnDragEnter(window, KWS_KEY_LEFT_BUTTON, 200, 100, data, allowed, &effect);
        view->OnDragOver(window, KWS_KEY_LEFT_BUTTON, 120, 150, data, allowed, &effect);
        view->OnDragLeave(window, 0, 0, 0, data, 0, &effect);
        view->OnDragEnd(window, 0, 0, 0, data, 1, &effect);
        return 1; // copied away: the piece stays
    };
    const KOS_POINTF at = Centre(piece.Get()); // the layout placed it in a cell
    Drag(at.x, at.y, 120, 150);
    EXPECT_EQ(markDuringDrag, -1);
    EXPECT_EQ(Mark(piece.Get()), -1);
    ASSERT_TRUE(manager.document->CanUndo());
    manager.document->Undo();
    EXPECT_EQ(Mark(piece.Get()), 1);
    EXPECT_FALSE(manager.document->CanUndo());
}

} // namespace
