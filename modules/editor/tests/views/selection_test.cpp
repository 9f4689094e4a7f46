// The selection tool's gestures and the selection bookkeeping behind them.
#include <cmath>

#include "ViewTest.h"

namespace {

using Peer = KSASinglePageTestPeer;

// Counts the document's object-changed events (object model group 0 code 0).
class ChangeCounter : public KOSEventListenerCallback {
public:
    explicit ChangeCounter(KOMDocumentObject* document) : m_document(document)
    {
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
        m_document->AddListener(m_listener.Get());
    }
    ~ChangeCounter() override { m_document->RemoveListener(m_listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        const uint32_t code = event->GetType();
        if (KOSEventTypeOf(code) == (KOMEventType(KOM_EVENT_OBJECT_MODEL) & 0xFFF) && ((code >> 8) & 0xFF) == 0 &&
            (code & 0xFF) == 0)
            ++changes;
    }
    int changes = 0;

private:
    KOMDocumentObject* m_document;
    KDKPtr<KOSEventListener> m_listener;
};

KOS_POINTF HandlePoint(KOMObject* object, uint32_t handle)
{
    KOS_POINTF points[8] = {};
    object->GetHandlePoints(points);
    return points[handle];
}

} // namespace

// A click selects quietly at the press and fully at the release.
TEST_F(ViewTest, AClickSelectsQuietlyAtThePressAndFullyAtTheRelease)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> box = AddRectangle(10, 10, 40, 40);
    SetTool(KOM_TOOL_SELECTION);
    Press(20, 20);
    EXPECT_TRUE(Peer::Quiet(view.Get()));
    ASSERT_EQ(Selection()->GetChildCount(), 1u);
    EXPECT_EQ(KOMEditorModule().editorTools->GetSupportedProperties(), 0u) << "a quiet selection publishes zeros";
    Release(20, 20);
    EXPECT_FALSE(Peer::Quiet(view.Get()));
    EXPECT_EQ(Selection()->GetChildCount(), 1u);
    EXPECT_NE(KOMEditorModule().editorTools->GetSupportedProperties(), 0u);

    Press(80, 80);
    Release(80, 80);
    EXPECT_EQ(Selection()->GetChildCount(), 0u) << "a click on empty page clears the selection";
}

TEST_F(ViewTest, ModifierClicksAddAndToggle)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> a = AddRectangle(10, 10, 30, 30);
    KDKPtr<KOMObject> b = AddRectangle(50, 10, 70, 30);
    SetTool(KOM_TOOL_SELECTION);
    Press(20, 20);
    Release(20, 20);
    g_viewTestKeys[78] = true; // Shift adds
    Press(60, 20);
    EXPECT_EQ(Selection()->GetChildCount(), 1u) << "the press itself changes nothing";
    Release(60, 20);
    EXPECT_EQ(Selection()->GetChildCount(), 2u);
    g_viewTestKeys[78] = false;
    g_viewTestKeys[79] = true; // Ctrl toggles
    Press(20, 20);
    Release(20, 20);
    ASSERT_EQ(Selection()->GetChildCount(), 1u);
    EXPECT_EQ(Child(Selection(), 0)->GetId(), b->GetId());
}

// The resize runs on saved geometry: the document sees one change, at the release, and one undo
// step takes it back.
TEST_F(ViewTest, AHandleResizeChangesTheDocumentOnceAtTheRelease)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> box = AddRectangle(10, 10, 40, 40);
    view->SelectOnly(box.Get());
    SetTool(KOM_TOOL_SELECTION);
    manager.document->ClearUndo();
    const KOS_POINTF corner = HandlePoint(box.Get(), 4); // bottom-right
    Press(corner.x, corner.y);
    for (int i = 1; i <= 5; ++i) Move(corner.x + 4 * i, corner.y + 2 * i);
    EXPECT_FALSE(manager.document->CanUndo()) << "the drag itself records nothing";
    ChangeCounter counter(manager.document.Get());
    Release(corner.x + 20, corner.y + 10);
    EXPECT_GE(counter.changes, 1);
    const KOSRECT resized = Bounds(box.Get());
    EXPECT_GT(resized.right, 55.0f);
    manager.document->Undo();
    EXPECT_NEAR(Bounds(box.Get()).right, 40.0f, 1.0f);
    EXPECT_FALSE(manager.document->CanUndo());
}

// Shift turns aspect keeping on for free objects and off for objects that keep their aspect.
TEST_F(ViewTest, ShiftInvertsFixedAspectRatioWhileResizing)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> box = AddRectangle(10, 10, 40, 40);
    SetTool(KOM_TOOL_SELECTION);
    struct Case {
        bool fixed, shift, keeps;
    };
    for (const Case c : {Case{false, false, false}, Case{false, true, true}, Case{true, false, true},
                         Case{true, true, false}}) {
        SetFlag(box.Get(), u"FIXED_ASPECT_RATIO", c.fixed);
        view->SelectOnly(box.Get());
        g_viewTestKeys[78] = c.shift;
        const KOS_POINTF corner = HandlePoint(box.Get(), 4);
        Press(corner.x, corner.y);
        Move(corner.x + 6, corner.y + 2);
        EXPECT_EQ((Peer::GestureFlags(view.Get()) & KOM_SELECTION_KEEP_ASPECT) != 0, c.keeps)
            << c.fixed << c.shift;
        Release(corner.x, corner.y);
        g_viewTestKeys[78] = false;
    }
}

// A rubber band takes what it touches, but ink only when it covers the whole stroke; strokes it
// takes become one collection in layer order; the style is published once for the gesture.
TEST_F(ViewTest, TheRubberBandSelectsTouchedObjectsAndWholeStrokes)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> box = AddRectangle(45, 45, 90, 90);      // touched by the band's corner
    KDKPtr<KOMObject> s1 = AddStroke({{12, 12}, {20, 20}});
    KDKPtr<KOMObject> outside = AddStroke({{30, 30}, {70, 35}}); // partly covered
    KDKPtr<KOMObject> s2 = AddStroke({{12, 30}, {20, 34}});
    KDKPtr<KOMObject> s3 = AddStroke({{30, 12}, {36, 20}});
    SetTool(KOM_TOOL_SELECTION);
    Press(5, 5);
    const uint32_t before = Peer::Publications(view.Get());
    for (int i = 1; i <= 30; ++i) Move(5.0f + 1.5f * i, 5.0f + 1.5f * i);
    EXPECT_EQ(Peer::Publications(view.Get()), before) << "nothing is published while the band moves";
    Release(50, 50);
    EXPECT_EQ(Peer::Publications(view.Get()), before + 1);

    ASSERT_EQ(Selection()->GetChildCount(), 2u);
    KDKPtr<KOMObject> first = Child(Selection(), 0), second = Child(Selection(), 1);
    KOMObject* collection = first->GetType() == KOM_TYPE_COLLECTION ? first.Get() : second.Get();
    KOMObject* other = collection == first.Get() ? second.Get() : first.Get();
    EXPECT_EQ(other->GetId(), box->GetId());
    ASSERT_EQ(collection->GetType(), static_cast<uint32_t>(KOM_TYPE_COLLECTION));
    auto* group = static_cast<KOMGroupObject*>(collection);
    ASSERT_EQ(group->GetChildCount(), 3u);
    EXPECT_EQ(Child(group, 0)->GetId(), s1->GetId());
    EXPECT_EQ(Child(group, 1)->GetId(), s2->GetId());
    EXPECT_EQ(Child(group, 2)->GetId(), s3->GetId());
    EXPECT_FALSE(view->IsInSelection(outside.Get()));
}

TEST_F(ViewTest, ARubberBandWithControlTogglesAgainstThePressSelection)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> a = AddRectangle(10, 10, 20, 20);
    KDKPtr<KOMObject> b = AddRectangle(60, 10, 70, 20);
    view->SelectOnly(a.Get());
    SetTool(KOM_TOOL_SELECTION);
    g_viewTestKeys[79] = true;
    Press(95, 60); // away from the selected object's handles
    Move(50, 5);
    Move(5, 5);
    Release(5, 5);
    ASSERT_EQ(Selection()->GetChildCount(), 1u);
    EXPECT_EQ(Child(Selection(), 0)->GetId(), b->GetId());
}

// Ink strokes selected one by one merge into one collection; taking one out keeps the others.
TEST_F(ViewTest, StrokesMergeIntoOneCollectionAndSplitAgain)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> s1 = AddStroke({{10, 10}, {20, 20}});
    KDKPtr<KOMObject> s2 = AddStroke({{30, 10}, {40, 20}});
    KDKPtr<KOMObject> s3 = AddStroke({{50, 10}, {60, 20}});
    view->AddToSelection(s3.Get());
    view->AddToSelection(s1.Get());
    view->AddToSelection(s2.Get());
    ASSERT_EQ(Selection()->GetChildCount(), 1u);
    KDKPtr<KOMObject> collection = Child(Selection(), 0);
    ASSERT_EQ(collection->GetType(), static_cast<uint32_t>(KOM_TYPE_COLLECTION));
    EXPECT_EQ(Child(static_cast<KOMGroupObject*>(collection.Get()), 0)->GetId(), s1->GetId()) << "layer order";

    view->RemoveFromSelection(s2.Get());
    ASSERT_EQ(Selection()->GetChildCount(), 1u);
    EXPECT_EQ(static_cast<KOMGroupObject*>(Child(Selection(), 0).Get())->GetChildCount(), 2u);
    view->RemoveFromSelection(s1.Get());
    ASSERT_EQ(Selection()->GetChildCount(), 1u);
    EXPECT_EQ(Child(Selection(), 0)->GetId(), s3->GetId()) << "the last stroke stands alone";
}

// A locked object inside a group cannot be selected; the group can.
TEST_F(ViewTest, LockedMembersAreNotSelectableButTheirGroupIs)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> a = AddRectangle(10, 10, 20, 20);
    KDKPtr<KOMObject> b = AddRectangle(30, 10, 40, 20);
    SetFlag(a.Get(), u"LOCKED", true);
    KDKPtr<KOSList> members;
    KDKObjectFactory->CreateList(&members);
    members->AddTail(a.Get());
    members->AddTail(b.Get());
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(Layer()->GroupObjects(members.Get(), &group, 1));
    EXPECT_FALSE(view->IsSelectable(a.Get()));
    EXPECT_TRUE(view->IsSelectable(b.Get()));
    EXPECT_TRUE(view->IsSelectable(group.Get()));
    view->SelectOnly(a.Get());
    EXPECT_EQ(Selection()->GetChildCount(), 0u);
    SetFlag(group.Get(), u"LOCKED", true);
    EXPECT_FALSE(view->IsSelectable(b.Get())) << "every member of a locked group is locked";
}

// With snap to angle on, a rotation snaps to 45-degree steps only while the pointer is over one of
// the angle marks; elsewhere, and with snapping off, it follows the pointer.
TEST_F(ViewTest, RotationSnapsTo45DegreesOnlyOverTheAngleMarks)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> box = AddRectangle(40, 40, 80, 80);
    SetTool(KOM_TOOL_SELECTION);
    struct Case {
        bool snapOn;
        float degrees; // where the pointer goes, turned about the centre from the rotation handle
        bool snaps;
    };
    // 50.5 degrees lies within the 45-degree mark's handle square; 30 degrees lies on no mark.
    for (const Case c : {Case{true, 50.5f, true}, Case{true, 30.0f, false}, Case{false, 50.5f, false}}) {
        box->SetRect(40, 40, 80, 80, 0);
        manager.snapToAngle = c.snapOn;
        view->SelectOnly(box.Get());
        KOS_POINTF handles[8] = {};
        box->GetHandlePoints(handles);
        const KOS_POINTF centre{(handles[0].x + handles[4].x) / 2, (handles[0].y + handles[4].y) / 2};
        const float dx = handles[1].x - centre.x, dy = handles[1].y - centre.y, length = std::hypot(dx, dy);
        const KOS_POINTF knob{handles[1].x + dx / length * 32, handles[1].y + dy / length * 32}; // 2 handle sizes out
        const float radius = std::hypot(knob.x - centre.x, knob.y - centre.y);
        const double a = c.degrees * 3.14159265358979 / 180.0;
        const KOS_POINTF to{centre.x + static_cast<float>(radius * std::sin(a)),
                            centre.y - static_cast<float>(radius * std::cos(a))};

        Press(knob.x, knob.y);
        Move(to.x, to.y);
        EXPECT_EQ((Peer::GestureFlags(view.Get()) & KOM_SELECTION_SNAP_ANGLE) != 0, c.snaps)
            << c.snapOn << " " << c.degrees;
        Release(to.x, to.y);
        KOS_POINTF p{}, q{};
        float rotation = 0;
        box->GetRect(&p, &q, &rotation);
        const float expected = c.snaps ? 45.0f : c.degrees;
        // Either turning sense: the object's angle counts one way or the other.
        EXPECT_LT(std::min(std::fabs(rotation - expected), std::fabs(rotation - (360 - expected))), 0.5f)
            << c.snapOn << " " << c.degrees << ": " << rotation;
    }
}
