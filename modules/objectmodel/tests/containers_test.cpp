// Groups, layers, pages, collections and selections.
#include "ModelTest.h"
#include "kos/KOSString.h"

namespace {

using ContainersTest = ModelTest;

void ExpectRect(KOMObject* o, float x1, float y1, float x2, float y2, float rotation)
{
    KOS_POINTF a{}, b{};
    float r = 0;
    o->GetRect(&a, &b, &r);
    EXPECT_NEAR(a.x, x1, 0.001);
    EXPECT_NEAR(a.y, y1, 0.001);
    EXPECT_NEAR(b.x, x2, 0.001);
    EXPECT_NEAR(b.y, y2, 0.001);
    EXPECT_NEAR(r, rotation, 0.001);
}

TEST_F(ContainersTest, GroupMapsItsChildrenWithItsOwnGeometry)
{
    KDKPtr<KOMObject> a = Rect(0, 0, 10, 10), b = Rect(20, 0, 30, 10);
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(factory->CreateGroupFromList(List({a.Get(), b.Get()}).Get(), &group));
    ExpectRect(group.Get(), 0, 0, 30, 10, 0);
    group->Move(5, 5, 0, 0);
    ExpectRect(b.Get(), 25, 5, 35, 15, 0);
    group->SetRect(0, 0, 60, 20, 0); // twice as large
    ExpectRect(a.Get(), 0, 0, 20, 20, 0);
    ExpectRect(b.Get(), 40, 0, 60, 20, 0);
    group->SetRect(0, 0, 60, 20, 90);
    ExpectRect(b.Get(), 20, 20, 40, 40, 90); // its centre (50, 10) turned about (30, 10)
    KOS_POINTF p{}, q{};
    float r = 0;
    ASSERT_TRUE(group->GetChildRectById(b->GetId(), &p, &q, &r));
    EXPECT_FLOAT_EQ(p.x, 20);
    EXPECT_FLOAT_EQ(r, 0) << "the base shape, not the displayed one";
    KDKPtr<KOMObject> parent;
    ASSERT_TRUE(a->GetParent(&parent));
    EXPECT_EQ(parent.Get(), static_cast<KOMObject*>(group.Get()));

    // A copy of the turned and stretched group is the same group, its children placed alike.
    KDKPtr<KOSObject> copy;
    ASSERT_TRUE(group->Clone(&copy));
    KDKPtr<KOMGroupObject> clone;
    ASSERT_TRUE(copy->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&clone)));
    ExpectRect(clone.Get(), 0, 0, 60, 20, 90);
    EXPECT_EQ(clone->Compare(group.Get()), 0);
    KDKPtr<KOMObject> second;
    ASSERT_TRUE(clone->GetChild(1, &second));
    ExpectRect(second.Get(), 20, 20, 40, 40, 90);
}

TEST_F(ContainersTest, GroupAndUngroupKeepTheDisplayedGeometryAndUndoAsOneStep)
{
    auto document = Document();
    auto layer = CurrentLayer(document.Get());
    KDKPtr<KOMObject> below = Rect(), a = Rect(0, 0, 10, 10), b = Rect(20, 0, 30, 10), above = Rect();
    layer->AddObjects(List({below.Get(), a.Get(), above.Get(), b.Get()}).Get(), 1);
    document->ClearUndo();

    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(layer->GroupObjects(List({b.Get(), a.Get()}).Get(), &group, 1));
    ASSERT_EQ(layer->GetChildCount(), 3u);
    EXPECT_EQ(layer->GetChildIndex(group.Get()), 2) << "the topmost member's place";
    KDKPtr<KOMObject> first;
    group->GetChild(0, &first);
    EXPECT_EQ(first.Get(), a.Get()) << "members keep the layer's order";

    group->SetRect(0, 0, 30, 10, 180);
    KOS_POINTF tl = TopLeft(a.Get());
    KDKPtr<KOSList> former;
    ASSERT_TRUE(layer->UngroupById(group->GetId(), &former, 1));
    EXPECT_EQ(former->GetCount(), 2u);
    EXPECT_EQ(layer->GetChildCount(), 4u);
    EXPECT_EQ(layer->GetChildIndex(a.Get()), 2);
    EXPECT_FLOAT_EQ(TopLeft(a.Get()).x, tl.x);
    EXPECT_NEAR(Rotation(a.Get()), 180, 0.001);
    EXPECT_FALSE(layer->UngroupById(above->GetId(), nullptr, 1)) << "not a group";

    document->Undo(); // the ungrouping
    EXPECT_EQ(layer->GetChildCount(), 3u);
    EXPECT_EQ(group->GetChildCount(), 2u);
    document->Undo(); // the turn
    document->Undo(); // the grouping
    EXPECT_EQ(layer->GetChildCount(), 4u);
    EXPECT_EQ(layer->GetChildIndex(a.Get()), 1);
    ExpectRect(a.Get(), 0, 0, 10, 10, 0);
    ASSERT_TRUE(a->GetParent(&first));
    EXPECT_EQ(first.Get(), static_cast<KOMObject*>(layer.Get()));
}

TEST_F(ContainersTest, GroupStyleSettersReachTheChildrenThatSupportThem)
{
    KDKPtr<KOMObject> line = Line(), rect = Rect();
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(factory->CreateGroupFromList(List({line.Get(), rect.Get()}).Get(), &group));
    EXPECT_EQ(group->GetSupportedProperties(), 0u);
    group->SetFillColor(0xFF00FF00);
    group->SetLineColor(0xFF0000FF);
    EXPECT_EQ(rect->GetFillColor(), 0xFF00FF00u);
    EXPECT_EQ(line->GetFillColor(), 0u);
    EXPECT_EQ(line->GetLineColor(), 0xFF0000FFu);
}

TEST_F(ContainersTest, ErasingCutsAStrokeIntoItsRemainingPieces)
{
    auto document = Document();
    auto layer = CurrentLayer(document.Get());
    std::vector<KOS_POINTF> points;
    std::vector<uint32_t> times;
    for (int i = 0; i <= 10; ++i) {
        points.push_back({static_cast<float>(i * 10), 50});
        times.push_back(static_cast<uint32_t>(100 + i));
    }
    KDKPtr<KOMObject> bottom = Rect(), stroke, locked, top = Rect();
    stroke.Attach(new TestStroke(points, 1, times));
    locked.Attach(new TestStroke(points));
    KDKPtr<KOSData> yes;
    const uint8_t one = 1;
    KDKObjectFactory->CreateData(&one, 1, false, &yes);
    locked->SetMetaData(u"LOCKED", yes.Get(), 0);
    layer->AddObjects(List({bottom.Get(), stroke.Get(), locked.Get(), top.Get()}).Get(), 1);
    document->ClearUndo();

    // A vertical path through x = 45 with radius 6 erases the points at 40 and 50.
    const KOS_POINTF path[] = {{45, 0}, {45, 100}};
    layer->EraseAlongPath(path, 2, 6);
    ASSERT_EQ(layer->GetChildCount(), 5u);
    EXPECT_EQ(layer->GetChildIndex(stroke.Get()), -1);
    EXPECT_EQ(layer->GetChildIndex(locked.Get()), 3) << "locked strokes stay whole";
    KDKPtr<KOMObject> left, right;
    layer->GetChild(1, &left);
    layer->GetChild(2, &right);
    auto* l = static_cast<TestStroke*>(static_cast<KOMObjectImpl<KOMObject>*>(left.Get()));
    auto* r = static_cast<TestStroke*>(static_cast<KOMObjectImpl<KOMObject>*>(right.Get()));
    ASSERT_EQ(l->points.size(), 4u);
    ASSERT_EQ(r->points.size(), 5u);
    EXPECT_FLOAT_EQ(l->points.back().x, 30);
    EXPECT_FLOAT_EQ(r->points.front().x, 60);
    EXPECT_EQ(r->style, 1u);
    EXPECT_EQ(r->Times(), (std::vector<uint32_t>{0, 107, 108, 109, 110})) << "the first stamp of a piece is 0";
    EXPECT_FLOAT_EQ(l->GetLineWidth(), 3);

    document->Undo();
    EXPECT_EQ(layer->GetChildCount(), 4u);
    EXPECT_EQ(layer->GetChildIndex(stroke.Get()), 1);
}

// A pen thins a straight line to its two ends: an eraser crossing between them still cuts it.
TEST_F(ContainersTest, ErasingCutsALongSegmentBetweenItsEnds)
{
    KDKPtr<KOMLayerObject> layer;
    factory->CreateLayer(nullptr, &layer);
    KDKPtr<KOMObject> stroke;
    stroke.Attach(new TestStroke({{0, 50}, {100, 50}}, 0, {0, 100}));
    layer->AddObject(stroke.Get());
    const KOS_POINTF path[] = {{50, 0}, {50, 100}};
    layer->EraseAlongPath(path, 2, 5);
    ASSERT_EQ(layer->GetChildCount(), 2u);
    KDKPtr<KOMObject> left, right;
    layer->GetChild(0, &left);
    layer->GetChild(1, &right);
    auto* l = static_cast<TestStroke*>(static_cast<KOMObjectImpl<KOMObject>*>(left.Get()));
    auto* r = static_cast<TestStroke*>(static_cast<KOMObjectImpl<KOMObject>*>(right.Get()));
    EXPECT_FLOAT_EQ(l->points.front().x, 0);
    // The pieces end at most one radius short of what the eraser covered (45 to 55).
    EXPECT_GE(l->points.back().x, 40);
    EXPECT_LT(l->points.back().x, 45);
    EXPECT_GE(r->points.front().x, 55);
    EXPECT_LE(r->points.front().x, 60);
    EXPECT_FLOAT_EQ(r->points.back().x, 100);
    EXPECT_EQ(r->Times().back(), 100u) << "time stamps follow along the added points";
}

TEST_F(ContainersTest, ErasingReachesStrokesInsideGroupsAndSkipsRepeatedPathPoints)
{
    KDKPtr<KOMLayerObject> layer;
    factory->CreateLayer(nullptr, &layer);
    KDKPtr<KOMObject> stroke;
    stroke.Attach(new TestStroke({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}}));
    KDKPtr<KOMGroupObject> group;
    factory->CreateGroupFromList(List({stroke.Get()}).Get(), &group);
    layer->AddObject(group.Get());
    const KOS_POINTF path[] = {{20, 0}, {20, 0}, {20, 0}};
    layer->EraseAlongPath(path, 3, 1);
    EXPECT_EQ(group->GetChildCount(), 2u);
    EXPECT_EQ(group->GetChildIndex(stroke.Get()), -1);
}

TEST_F(ContainersTest, PageLayersBackgroundAndAreas)
{
    auto document = Document();
    KDKPtr<KOMPageObject> page;
    document->GetCurrentPage(&page);
    EXPECT_EQ(page->GetSupportedProperties(), 0x30u);
    EXPECT_EQ(page->GetFillColor(), 0xFFFFFFFFu);
    EXPECT_EQ(page->GetBackgroundMode(), KOM_BACKGROUND_NONE);
    KOSRECT bounds{};
    page->GetBoundingRect(&bounds);
    EXPECT_FLOAT_EQ(bounds.right, 1024);

    KDKPtr<KOMLayerObject> second;
    factory->CreateLayer(nullptr, &second);
    page->AddLayer(second.Get());
    EXPECT_EQ(page->GetCurrentLayerIndex(), 0);
    recorder.events.clear();
    page->SetCurrentLayer(second.Get());
    EXPECT_EQ(page->GetCurrentLayerIndex(), 1);
    EXPECT_EQ(recorder.Made(KOM_GROUP_PAGE, KOM_CODE_CURRENT_LAYER).size(), 1u);

    KDKPtr<KOMObject> picture = Rect(0, 0, 100, 100);
    page->SetBackground(picture.Get(), KOM_BACKGROUND_STRETCH);
    KDKPtr<KOMObject> background;
    ASSERT_TRUE(page->GetBackground(&background));
    EXPECT_NE(background.Get(), picture.Get()) << "the page keeps a clone";
    EXPECT_EQ(page->GetBackgroundMode(), KOM_BACKGROUND_STRETCH);
    document->Undo();
    EXPECT_FALSE(page->GetBackground(&background));
    EXPECT_EQ(page->GetBackgroundMode(), KOM_BACKGROUND_NONE);

    KDKPtr<KOMRegion> region;
    ASSERT_TRUE(page->QueryInterface(&IID_KOMRegion, reinterpret_cast<void**>(&region)));
    KDKPtr<KOMPageObject> back;
    ASSERT_TRUE(region->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&back)));
    EXPECT_EQ(back.Get(), page.Get());
    KDKPtr<KOSString> area;
    KDKObjectFactory->CreateString(u"area", &area);
    recorder.events.clear();
    region->AddArea(area.Get());
    region->AddArea(area.Get()); // already there
    EXPECT_TRUE(region->HasAreas());
    auto added = recorder.Made(KOM_GROUP_REGION, 0);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].object, static_cast<void*>(region.Get()));
    EXPECT_EQ(added[0].child, static_cast<void*>(static_cast<KOSObject*>(area.Get())));
    document->Undo();
    EXPECT_FALSE(region->HasAreas());
}

TEST_F(ContainersTest, CollectionMovesItsMembersWithoutOwningThem)
{
    auto document = Document();
    auto layer = CurrentLayer(document.Get());
    KDKPtr<KOMObject> a = Rect(0, 0, 10, 10), b = Rect(20, 20, 30, 30);
    layer->AddObjects(List({a.Get(), b.Get()}).Get(), 1);
    document->ClearUndo();
    KDKPtr<KOMGroupObject> collection;
    ASSERT_TRUE(factory->CreateCollection(List({a.Get(), b.Get()}).Get(), &collection));
    EXPECT_EQ(collection->GetType(), uint32_t{KOM_TYPE_COLLECTION});
    ExpectRect(collection.Get(), 0, 0, 30, 30, 0);
    KDKPtr<KOMObject> parent;
    ASSERT_TRUE(a->GetParent(&parent));
    EXPECT_EQ(parent.Get(), static_cast<KOMObject*>(layer.Get()));

    collection->Move(5, 0, 0, 0);
    EXPECT_FLOAT_EQ(TopLeft(b.Get()).x, 25);
    collection->SetRect(5, 0, 65, 60, 0);
    ExpectRect(b.Get(), 45, 40, 65, 60, 0);
    document->Undo();
    ExpectRect(b.Get(), 25, 20, 35, 30, 0);
    EXPECT_TRUE(document->CanUndo()) << "the move was a step of its own";
}

TEST_F(ContainersTest, SelectionMergesStylesAndMovesAsOneStep)
{
    auto document = Document();
    auto layer = CurrentLayer(document.Get());
    KDKPtr<KOMObject> line = Line(), rect = Rect();
    line->SetLineColor(0xFF000000);
    rect->SetLineColor(0xFF000000);
    line->SetLineWidth(2);
    rect->SetLineWidth(4);
    layer->AddObjects(List({line.Get(), rect.Get()}).Get(), 1);
    document->ClearUndo();
    KDKPtr<KOMSelectionObject> selection;
    ASSERT_TRUE(factory->CreateSelection(16, 0xFF000000, 0, 0xFFFFFFFF, 0xFF00FF00, document.Get(), &selection));
    EXPECT_EQ(selection->GetHandleMode(), uint32_t{KOM_HANDLE_DEFAULT});
    EXPECT_EQ(selection->GetSupportedProperties(), 0u);
    recorder.events.clear();
    selection->SelectObjects(List({line.Get(), rect.Get()}).Get(), 1);
    EXPECT_EQ(recorder.Made(KOM_GROUP_SELECTION, KOM_CODE_SELECTION_CHANGED).size(), 1u);
    EXPECT_FALSE(document->CanUndo()) << "selecting is not an undo step";

    EXPECT_EQ(selection->GetSupportedProperties(), 0x3Fu);
    EXPECT_EQ(selection->GetDefinedProperties(), 0x2Fu & 0x37u & ~uint32_t{KOM_PROP_LINE_WIDTH});
    EXPECT_EQ(selection->GetLineColor(), 0xFF000000u);
    EXPECT_FLOAT_EQ(selection->GetLineWidth(), 0.0f) << "widths differ: reset";

    selection->SetFillColor(0xFF00FF00);
    EXPECT_EQ(rect->GetFillColor(), 0xFF00FF00u);
    selection->MoveSelection(nullptr, 10, 0, 0, 0);
    EXPECT_FLOAT_EQ(TopLeft(line.Get()).x, 10);
    document->Undo();
    EXPECT_FLOAT_EQ(TopLeft(line.Get()).x, 0);
    EXPECT_FLOAT_EQ(TopLeft(rect.Get()).x, 0);

    // A drag while tracking ends as one change from the geometry before it.
    selection->SetAnimating(true);
    selection->MoveSelection(nullptr, 3, 0, 0, 0);
    selection->MoveSelection(nullptr, 6, 0, 0, 0);
    selection->SetAnimating(false);
    selection->MoveSelection(nullptr, 6, 0, 0, 0);
    EXPECT_FLOAT_EQ(TopLeft(rect.Get()).x, 6);
    document->Undo();
    EXPECT_FLOAT_EQ(TopLeft(rect.Get()).x, 0);

    selection->RotateSelection(rect.Get(), 44, KOM_SELECTION_SNAP_ANGLE, 15);
    EXPECT_NEAR(Rotation(rect.Get()), 45, 0.001);
    EXPECT_NEAR(Rotation(line.Get()), 45, 0.001);

    KDKPtr<KOMObject> none;
    EXPECT_FALSE(selection->GetParent(&none));
    selection->DeselectObject(line.Get());
    EXPECT_EQ(selection->GetChildCount(), 1u);
    selection->DeselectAll();
    EXPECT_EQ(selection->GetSupportedProperties(), 0u);
}

TEST_F(ContainersTest, SelectionResizeKeepsTheAspectRatioWhenAsked)
{
    KDKPtr<KOMObject> rect = Rect(0, 0, 20, 10);
    KDKPtr<KOMSelectionObject> selection;
    ASSERT_TRUE(factory->CreateSelection(10, 0, 0, 0, 0, nullptr, &selection));
    selection->SelectObject(rect.Get());
    selection->MoveSelectionHandle(rect.Get(), 4, 10, 0, KOM_SELECTION_KEEP_ASPECT, 0);
    ExpectRect(rect.Get(), 0, 0, 30, 15, 0);
    selection->MoveSelectionHandle(rect.Get(), 4, 10, 0, 0, 0);
    ExpectRect(rect.Get(), 0, 0, 40, 15, 0);
    selection->MoveSelectionHandle(rect.Get(), 0, 5, 5, KOM_SELECTION_SNAP, 4);
    ExpectRect(rect.Get(), 4, 4, 40, 15, 0); // the moved corner lands on the grid
}

TEST_F(ContainersTest, CollectionTurnsItsMembersAboutItsCentre)
{
    KDKPtr<KOMObject> a = Rect(0, 0, 10, 10), b = Rect(20, 0, 30, 10);
    KDKPtr<KOMGroupObject> collection;
    ASSERT_TRUE(factory->CreateCollection(List({a.Get(), b.Get()}).Get(), &collection));
    collection->Rotate(90, 0, 0);
    ExpectRect(a.Get(), 10, -10, 20, 0, 90);
    ExpectRect(b.Get(), 10, 10, 20, 20, 90);
    EXPECT_NEAR(Rotation(collection.Get()), 90, 0.001);
}

TEST_F(ContainersTest, SelectionHitsHandlesBeforeObjects)
{
    KDKPtr<KOMObject> rect = Rect(0, 0, 100, 100);
    rect->SetFillColor(0xFF00FF00);
    KDKPtr<KOMSelectionObject> selection;
    ASSERT_TRUE(factory->CreateSelection(10, 0, 0, 0, 0, nullptr, &selection));
    selection->SelectObject(rect.Get());
    EXPECT_EQ(selection->HitTest(100, 100, 0, nullptr), 0x0402u) << "bottom-right handle";
    EXPECT_EQ(selection->HitTest(50, -20, 0, nullptr), 0xFF02u) << "rotation handle above the top";
    EXPECT_EQ(selection->HitTest(50, 50, 0, nullptr), 0x0001u);
    EXPECT_EQ(selection->HitTest(120, 50, 0, nullptr), 0u) << "no angle marks in the default mode";
    selection->SetHandleMode(KOM_HANDLE_DEFAULT | KOM_HANDLE_ANGLE_MARKS);
    EXPECT_EQ(selection->HitTest(120, 50, 0, nullptr), 0xA202u) << "the mark at 90 degrees";
    KDKPtr<KOMObject> hit;
    EXPECT_TRUE(selection->HitTestHandles(0, 0, 0, nullptr, &hit));
    selection->SetObjectHandleMode(rect.Get(), KOM_HANDLE_NO_HIT | KOM_HANDLE_RESIZE);
    EXPECT_EQ(selection->HitTest(100, 100, 0, nullptr), 0x0001u);
    EXPECT_EQ(selection->GetObjectHandleMode(rect.Get()), uint32_t{KOM_HANDLE_NO_HIT | KOM_HANDLE_RESIZE});
}

} // namespace
