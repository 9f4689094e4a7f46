// Documents: pages and the current page, change events, undo groups, undo and redo, clones.
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "KOMObjectCoreImpl.h"
#include "ModelTest.h"
#include "kos/KOSString.h"

namespace {

using DocumentTest = ModelTest;

KDKPtr<KOMPageObject> PageAt(KOMDocumentObject* document, uint32_t index)
{
    KDKPtr<KOMObject> object;
    KDKPtr<KOMPageObject> page;
    if (document->GetChild(index, &object)) object->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&page));
    return page;
}

TEST_F(DocumentTest, AddingRemovingAndReorderingCastTheirRecords)
{
    auto document = Document();
    auto layer = CurrentLayer(document.Get());
    KDKPtr<KOMObject> a = Rect(), b = Rect();
    recorder.events.clear();
    ASSERT_TRUE(layer->AddObject(a.Get()));
    ASSERT_TRUE(layer->AddObject(b.Get()));
    auto added = recorder.Made(KOM_GROUP_CHILDREN, KOM_CODE_CHILD_ADDED);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[1].object, static_cast<void*>(static_cast<KOMObject*>(layer.Get())));
    EXPECT_EQ(added[1].child, static_cast<void*>(b.Get()));
    EXPECT_EQ(added[1].value, 1u);
    EXPECT_FALSE(layer->AddObject(a.Get())) << "an object with a parent is refused";

    recorder.events.clear();
    layer->SendToBack(List({b.Get()}).Get(), 1);
    EXPECT_EQ(layer->GetChildIndex(b.Get()), 0);
    auto reordered = recorder.Made(KOM_GROUP_ORDER, KOM_CODE_REORDERED);
    ASSERT_FALSE(reordered.empty());
    EXPECT_EQ(reordered[0].object, static_cast<void*>(static_cast<KOMObject*>(layer.Get())));

    recorder.events.clear();
    layer->RemoveObject(a.Get());
    auto removed = recorder.Made(KOM_GROUP_CHILDREN, KOM_CODE_CHILD_REMOVED);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].child, static_cast<void*>(a.Get()));
    EXPECT_EQ(removed[0].value, 1u);
    KDKPtr<KOMObject> parent;
    EXPECT_FALSE(a->GetParent(&parent));
    ASSERT_TRUE(b->GetParent(&parent));
    EXPECT_EQ(parent.Get(), static_cast<KOMObject*>(layer.Get()));
}

TEST_F(DocumentTest, ZOrderOperations)
{
    struct Case {
        int op; // 0 front, 1 back, 2 forward, 3 backward
        std::vector<int> listed;
        std::vector<int> expected;
    } cases[] = {
        {0, {0, 2}, {1, 3, 4, 0, 2}}, {1, {4, 2}, {2, 4, 0, 1, 3}}, {2, {0, 1}, {2, 0, 1, 3, 4}},
        {2, {4}, {0, 1, 2, 3, 4}},    {3, {3, 4}, {0, 1, 3, 4, 2}}, {3, {0, 2}, {0, 2, 1, 3, 4}},
    };
    for (const auto& c : cases) {
        KDKPtr<KOMLayerObject> layer;
        factory->CreateLayer(nullptr, &layer);
        std::vector<KDKPtr<KOMObject>> objects;
        for (int i = 0; i < 5; ++i) {
            objects.push_back(Rect());
            layer->AddObject(objects.back().Get());
        }
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        for (int i : c.listed) list->AddTail(objects[static_cast<size_t>(i)].Get());
        if (c.op == 0) layer->BringToFront(list.Get(), 1);
        if (c.op == 1) layer->SendToBack(list.Get(), 1);
        if (c.op == 2) layer->BringForward(list.Get(), 1);
        if (c.op == 3) layer->SendBackward(list.Get(), 1);
        std::vector<int> order;
        for (uint32_t i = 0; i < 5; ++i) {
            KDKPtr<KOMObject> child;
            layer->GetChild(i, &child);
            for (int k = 0; k < 5; ++k)
                if (objects[static_cast<size_t>(k)].Get() == child.Get()) order.push_back(k);
        }
        EXPECT_EQ(order, c.expected) << "op " << c.op;
    }
}

TEST_F(DocumentTest, RemovingTheCurrentPageMakesTheNextOrThePreviousCurrent)
{
    auto document = Document(3);
    auto second = PageAt(document.Get(), 1), third = PageAt(document.Get(), 2);
    document->SetCurrentPage(second.Get());
    recorder.events.clear();
    document->RemovePageAt(1);
    EXPECT_EQ(document->GetCurrentPageIndex(), 1);
    EXPECT_EQ(document->GetCurrentPageId(), third->GetId());
    auto current = recorder.Made(KOM_GROUP_DOCUMENT, KOM_CODE_CURRENT_PAGE);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].child, static_cast<void*>(static_cast<KOMObject*>(third.Get())));

    document->RemovePageAt(1); // the last page: the previous becomes current
    EXPECT_EQ(document->GetCurrentPageIndex(), 0);
    document->RemovePageAt(0);
    EXPECT_EQ(document->GetCurrentPageIndex(), -1);
    EXPECT_EQ(document->GetCurrentPageId(), 0xFFFFFFFFu);
    KDKPtr<KOMPageObject> none;
    EXPECT_FALSE(document->GetCurrentPage(&none));
}

TEST_F(DocumentTest, CurrentPageByIndexAndInsertion)
{
    auto document = Document(2);
    document->SetCurrentPageAt(1);
    EXPECT_EQ(document->GetCurrentPageIndex(), 1);
    document->InsertPage(0, Page().Get());
    EXPECT_EQ(document->GetCurrentPageIndex(), 2) << "the current page stays the same page";
    document->InsertPage(99, Page().Get());
    EXPECT_EQ(document->GetChildCount(), 4u);
    document->SetCurrentPageAt(7);
    EXPECT_EQ(document->GetCurrentPageIndex(), -1);
}

TEST_F(DocumentTest, UndoGroupAroundThreeChangesIsOneStep)
{
    auto document = Document();
    KDKPtr<KOMObject> rect = Rect(0, 0, 10, 10);
    CurrentLayer(document.Get())->AddObject(rect.Get());
    document->ClearUndo();
    EXPECT_FALSE(document->CanUndo());
    recorder.events.clear();

    document->BeginUndoGroup();
    rect->Move(5, 5, 0, 0);
    rect->SetFillColor(0xFF00FF00);
    rect->SetMetaData(u"NAME", nullptr, 0);
    EXPECT_FALSE(document->CanUndo()) << "nothing is a step before the group ends";
    document->EndUndoGroup(0);
    EXPECT_TRUE(document->CanUndo());
    EXPECT_EQ(recorder.Made(KOM_GROUP_DOCUMENT, KOM_CODE_UNDO_STATE).size(), 1u);

    recorder.events.clear();
    document->Undo();
    EXPECT_FLOAT_EQ(TopLeft(rect.Get()).x, 0);
    EXPECT_EQ(rect->GetFillColor(), 0u);
    EXPECT_FALSE(document->CanUndo());
    EXPECT_TRUE(document->CanRedo());
    EXPECT_EQ(recorder.Made(KOM_GROUP_DOCUMENT, KOM_CODE_UNDO_STATE).size(), 1u);
    EXPECT_FALSE(recorder.Made(KOM_GROUP_OBJECT, KOM_CODE_CHANGED).empty()) << "views follow an undo";

    document->Redo();
    EXPECT_FLOAT_EQ(TopLeft(rect.Get()).x, 5);
    EXPECT_EQ(rect->GetFillColor(), 0xFF00FF00u);
    EXPECT_TRUE(document->CanUndo());
    EXPECT_FALSE(document->CanRedo());

    document->Undo();
    rect->SetLineWidth(3); // a new step clears what could be redone
    EXPECT_FALSE(document->CanRedo());
}

TEST_F(DocumentTest, NestedGroupRolledBackAtItsOuterEndLeavesTheDocumentUnchanged)
{
    auto document = Document();
    auto layer = CurrentLayer(document.Get());
    KDKPtr<KOMObject> rect = Rect(0, 0, 10, 10);
    layer->AddObject(rect.Get());
    document->ClearUndo();
    KDKPtr<KOSString> name;
    KDKObjectFactory->CreateString(u"box", &name);

    document->BeginUndoGroup();
    rect->Rotate(30, 0, 0);
    document->BeginUndoGroup();
    rect->SetMetaData(u"NAME", name.Get(), 0);
    KDKPtr<KOMObject> added = Rect();
    layer->AddObject(added.Get());
    document->EndUndoGroup(0);
    rect->SetFillColor(0xFF0000FF);
    document->EndUndoGroup(1);

    EXPECT_FLOAT_EQ(Rotation(rect.Get()), 0);
    EXPECT_EQ(rect->GetFillColor(), 0u);
    KDKPtr<KOSObject> value;
    EXPECT_FALSE(rect->GetMetaData(u"NAME", &value));
    EXPECT_EQ(layer->GetChildCount(), 1u);
    EXPECT_FALSE(document->CanUndo());
    EXPECT_FALSE(document->CanRedo());

    // An inner group rolled back keeps the outer group's other changes as one step.
    document->BeginUndoGroup();
    rect->Move(1, 0, 0, 0);
    document->BeginUndoGroup();
    rect->Move(1, 0, 0, 0);
    document->EndUndoGroup(1);
    document->EndUndoGroup(0);
    EXPECT_FLOAT_EQ(TopLeft(rect.Get()).x, 1);
    document->Undo();
    EXPECT_FLOAT_EQ(TopLeft(rect.Get()).x, 0);

    document->EndUndoGroup(0); // without an open group: ignored
    document->BeginUndoGroup();
    document->Undo(); // inside a group: refused
    EXPECT_TRUE(document->CanRedo());
    document->EndUndoGroup(0);
}

TEST_F(DocumentTest, UndoOfChildrenAndPagesRestoresTheirPlaces)
{
    auto document = Document(2);
    auto layer = CurrentLayer(document.Get());
    KDKPtr<KOMObject> a = Rect(), b = Rect(), c = Rect();
    layer->AddObjects(List({a.Get(), b.Get(), c.Get()}).Get(), 1);
    EXPECT_EQ(layer->GetChildCount(), 3u);
    document->Undo();
    EXPECT_EQ(layer->GetChildCount(), 0u) << "the list was added as one step";
    document->Redo();
    layer->RemoveObjects(List({a.Get(), c.Get()}).Get(), 1);
    EXPECT_EQ(layer->GetChildCount(), 1u);
    document->Undo();
    ASSERT_EQ(layer->GetChildCount(), 3u);
    EXPECT_EQ(layer->GetChildIndex(c.Get()), 2);
    layer->BringToFront(List({a.Get()}).Get(), 1);
    document->Undo();
    EXPECT_EQ(layer->GetChildIndex(a.Get()), 0);

    auto first = PageAt(document.Get(), 0);
    document->RemovePageAt(0);
    EXPECT_EQ(document->GetChildCount(), 1u);
    document->Undo();
    EXPECT_EQ(document->GetChildCount(), 2u);
    EXPECT_EQ(PageAt(document.Get(), 0).Get(), first.Get());
}

TEST_F(DocumentTest, AnimationAndStyleChangesUndo)
{
    auto document = Document();
    KDKPtr<KOMObject> rect = Rect();
    CurrentLayer(document.Get())->AddObject(rect.Get());
    document->ClearUndo();
    KDKPtr<KOMAnimation> animation;
    ASSERT_TRUE(rect->QueryInterface(&IID_KOMAnimation, reinterpret_cast<void**>(&animation)));
    ASSERT_TRUE(animation->AddRotationAnimation(2, 0, 1, 90, 0));
    rect->SetTransparency(40);
    document->Undo();
    EXPECT_EQ(rect->GetTransparency(), 255);
    EXPECT_EQ(animation->GetAnimationStepCount(2), 1u);
    document->Undo();
    EXPECT_EQ(animation->GetAnimationStepCount(2), 0u);
    document->Redo();
    document->Redo();
    EXPECT_EQ(animation->GetAnimationStepCount(2), 1u);
    EXPECT_EQ(rect->GetTransparency(), 40);
}

TEST_F(DocumentTest, AnnouncementsAndReportsUseTheTwoEventTypes)
{
    auto document = Document();
    KDKPtr<KOMObject> rect = Rect();
    recorder.events.clear();
    CurrentLayer(document.Get())->AddObject(rect.Get());
    ASSERT_GE(recorder.events.size(), 2u);
    EXPECT_TRUE(recorder.events[0].announced);
    EXPECT_EQ(recorder.events[0].group, KOM_GROUP_CHILDREN);
    EXPECT_FALSE(recorder.events[1].announced);
    EXPECT_EQ(recorder.events[1].group, KOM_GROUP_CHILDREN);
    document->RemoveListener(listener.Get());
    recorder.events.clear();
    rect->Move(1, 1, 0, 0);
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(DocumentTest, CloneComparesEqualAndSharesNothingMutable)
{
    auto document = Document(2);
    auto layer = CurrentLayer(document.Get());
    KDKPtr<KOMObject> a = Rect(0, 0, 10, 10), b = Line(20, 20, 30, 40);
    layer->AddObject(a.Get());
    layer->AddObject(b.Get());
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(layer->GroupObjects(List({a.Get(), b.Get()}).Get(), &group, 1));
    KDKPtr<KOSArray> tags;
    KDKObjectFactory->CreateArray(&tags);
    KDKPtr<KOSString> tag;
    KDKObjectFactory->CreateString(u"tag", &tag);
    tags->Add(tag.Get());
    group->SetMetaData(u"TAGS", tags.Get(), 0);
    document->SetMetaData(u"NAME", tag.Get(), 0);
    document->SetCurrentPageAt(1);

    KDKPtr<KOSObject> copy;
    ASSERT_TRUE(document->Clone(&copy));
    KDKPtr<KOMDocumentObject> clone;
    ASSERT_TRUE(copy->QueryInterface(&IID_KOMDocumentObject, reinterpret_cast<void**>(&clone)));
    EXPECT_EQ(document->Compare(clone.Get()), 0);
    EXPECT_EQ(clone->GetCurrentPageIndex(), 1);
    EXPECT_FALSE(clone->CanUndo());

    // Nothing is shared: pages, layers, groups, objects and metadata values are new.
    auto page = PageAt(clone.Get(), 0);
    EXPECT_NE(page.Get(), PageAt(document.Get(), 0).Get());
    KDKPtr<KOMObject> layerCopy, groupCopy, member;
    ASSERT_TRUE(page->GetChild(0, &layerCopy));
    EXPECT_NE(layerCopy.Get(), static_cast<KOMObject*>(layer.Get()));
    ASSERT_TRUE(static_cast<KOMLayerObject*>(layerCopy.Get())->GetChild(0, &groupCopy));
    EXPECT_NE(groupCopy.Get(), static_cast<KOMObject*>(group.Get()));
    KDKPtr<KOMGroupObject> groupFace;
    ASSERT_TRUE(groupCopy->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&groupFace)));
    ASSERT_TRUE(groupFace->GetChild(0, &member));
    EXPECT_NE(member.Get(), a.Get());
    KDKPtr<KOMObject> memberParent;
    ASSERT_TRUE(member->GetParent(&memberParent));
    EXPECT_EQ(memberParent.Get(), groupCopy.Get());
    KDKPtr<KOSObject> copiedTags;
    ASSERT_TRUE(groupCopy->GetMetaData(u"TAGS", &copiedTags));
    EXPECT_EQ(copiedTags->Compare(tags.Get()), 0);

    // Changing the clone leaves the source alone.
    member->Move(100, 0, 0, 0);
    EXPECT_FLOAT_EQ(TopLeft(a.Get()).x, 0);
    EXPECT_NE(document->Compare(clone.Get()), 0);
    clone->RemovePageAt(0);
    EXPECT_EQ(document->GetChildCount(), 2u);
}

// A thread that takes an object's document lock as soon as it can, and lets it go.
class LockTaker {
public:
    explicit LockTaker(KOMObjectCoreImpl* core)
        : m_thread([this, core] {
              KOMCoreLock lock(core);
              m_taken = true;
          })
    {
    }
    ~LockTaker() { m_thread.join(); }
    // Whether it has had the lock within `most`, looked at every millisecond: a free lock is seen
    // taken as soon as the thread runs, so a long bound costs nothing but covers a busy machine.
    bool TakenWithin(std::chrono::milliseconds most)
    {
        const auto end = std::chrono::steady_clock::now() + most;
        while (!m_taken && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_taken;
    }

private:
    std::atomic<bool> m_taken{false};
    std::thread m_thread;
};

// A document's lock taken again inside a scope that holds it, and another document's lock taken
// between: only the outermost scope lets the document go, the other document is free again as
// soon as its own scope ends, and the thread's next scope locks the document again.
TEST_F(DocumentTest, NestedLocksOfOneDocumentKeepOtherThreadsOutUntilTheOutermostEnds)
{
    auto first = Document();
    auto second = Document();
    auto layer = CurrentLayer(first.Get());
    KDKPtr<KOMObject> rect = Rect();
    ASSERT_TRUE(layer->AddObject(rect.Get()));
    std::optional<LockTaker> waiting;
    {
        KOMCoreLock outer(KOMCoreOf(first.Get()));
        {
            KOMCoreLock page(KOMCoreOf(layer.Get()));
            {
                KOMCoreLock other(KOMCoreOf(second.Get()));
                KOMCoreLock again(KOMCoreOf(rect.Get()));
                rect->SetFillColor(0xFF00FF00);
            }
            EXPECT_TRUE(LockTaker(KOMCoreOf(second.Get())).TakenWithin(std::chrono::seconds(10)));
            rect->SetFillColor(0xFF0000FF);
        }
        waiting.emplace(KOMCoreOf(rect.Get()));
        EXPECT_FALSE(waiting->TakenWithin(std::chrono::milliseconds(100))) << "the document was let go while its outermost scope held it";
        EXPECT_EQ(rect->GetFillColor(), 0xFF0000FFu);
    }
    waiting.reset();
    std::optional<LockTaker> later;
    {
        KOMCoreLock lock(KOMCoreOf(layer.Get()));
        later.emplace(KOMCoreOf(first.Get()));
        EXPECT_FALSE(later->TakenWithin(std::chrono::milliseconds(100))) << "a scope after the outermost one did not lock";
    }
}

} // namespace
