// The object base: faces, counting, masks, geometry, animation state and notifications.
#include <thread>

#include "ModelTest.h"
#include "kos/KOSString.h"

namespace {

using ObjectBaseTest = ModelTest;

TEST_F(ObjectBaseTest, FacesAndReferenceCounting)
{
    KDKPtr<KOMObject> leaf = Line();
    KOMObject* raw = leaf.Get();
    const uint32_t count = raw->AddRef() - 1;
    raw->Release();

    void* core = nullptr;
    EXPECT_TRUE(raw->QueryInterface(&KOM_OBJECT_CORE_ID, &core));
    EXPECT_NE(core, nullptr);
    EXPECT_EQ(raw->AddRef() - 1, count) << "the core id adds no reference";
    raw->Release();

    KOMAnimation* animation = nullptr;
    EXPECT_TRUE(raw->QueryInterface(&IID_KOMAnimation, reinterpret_cast<void**>(&animation)));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(raw->AddRef() - 1, count + 1);
    raw->Release();
    KOMObject* back = nullptr;
    EXPECT_TRUE(animation->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&back)));
    EXPECT_EQ(back, raw);
    back->Release();
    animation->Release();

    void* other = reinterpret_cast<void*>(1);
    EXPECT_FALSE(raw->QueryInterface(&IID_KOMLayerObject, &other));
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(*raw->GetTypeId(), IID_KOMObject);

    raw->AddRef();
    leaf.Release();
    EXPECT_EQ(raw->Release(), 0u);
}

TEST_F(ObjectBaseTest, IdsAreNewForEveryObject)
{
    KDKPtr<KOMObject> a = Line(), b = Line();
    EXPECT_NE(a->GetId(), 0u);
    EXPECT_NE(a->GetId(), b->GetId());
    KDKPtr<KOSObject> clone;
    ASSERT_TRUE(a->Clone(&clone));
    EXPECT_NE(static_cast<KOMObject*>(clone.Get())->GetId(), a->GetId());
}

TEST_F(ObjectBaseTest, MasksAndUnsupportedSetters)
{
    // The real line and rectangle of the module's factory.
    KDKPtr<KOMObjectFactoryImpl> real;
    real.Attach(KOMObjectFactoryImpl::Create());
    KDKPtr<KOMObject> line, rect;
    ASSERT_TRUE(real->CreateLine(0, 0, 10, 10, 1, 0xFF000000, 0, 0, 255, &line));
    ASSERT_TRUE(real->CreateRectangle(0, 0, 10, 10, 1, 0xFF000000, 0, 0, 255, &rect));
    struct Case {
        KOMObject* object;
        uint32_t type, supported;
    } cases[] = {{line.Get(), KOM_TYPE_LINE, 0x2F}, {rect.Get(), KOM_TYPE_RECTANGLE, 0x37}};
    for (auto c : cases) {
        SCOPED_TRACE(c.type);
        KOMObject* object = c.object;
        EXPECT_EQ(object->GetType(), c.type);
        EXPECT_EQ(object->GetSupportedProperties(), c.supported);
        EXPECT_EQ(object->GetDefinedProperties(), c.supported);
        object->SetFillColor(0xFF00FF00);
        object->SetLineCaps(2);
        EXPECT_EQ(object->GetFillColor(), (c.supported & KOM_PROP_FILL_COLOR) != 0 ? 0xFF00FF00u : 0u);
        EXPECT_EQ(object->GetLineCaps(), (c.supported & KOM_PROP_LINE_CAPS) != 0 ? 2u : 0u);
    }
}

TEST_F(ObjectBaseTest, SetFillColorOnALineChangesAndNotifiesNothing)
{
    auto document = Document();
    KDKPtr<KOMObject> line = Line();
    CurrentLayer(document.Get())->AddObject(line.Get());
    document->ClearUndo();
    recorder.events.clear();
    line->SetFillColor(0xFF00FF00);
    EXPECT_EQ(line->GetFillColor(), 0u);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_FALSE(document->CanUndo());
}

TEST_F(ObjectBaseTest, StyleChangeUnderAParentNotifiesBeforeThenAfterWithTheProperty)
{
    auto document = Document();
    KDKPtr<KOMObject> rect = Rect();
    CurrentLayer(document.Get())->AddObject(rect.Get());
    recorder.events.clear();
    rect->SetLineColor(0xFF112233);
    std::vector<Seen> style;
    for (auto& e : recorder.events)
        if (e.group == KOM_GROUP_OBJECT) style.push_back(e);
    ASSERT_EQ(style.size(), 2u);
    EXPECT_TRUE(style[0].announced);
    EXPECT_FALSE(style[1].announced);
    for (auto& e : style) {
        EXPECT_EQ(e.code, KOM_CODE_STYLE);
        EXPECT_EQ(e.value, KOM_PROP_LINE_COLOR);
        EXPECT_EQ(e.object, static_cast<void*>(rect.Get()));
    }
}

TEST_F(ObjectBaseTest, AnimatingRestoresRectangleAndRotation)
{
    KDKPtr<KOMObject> rect = Leaf(KOM_TYPE_RECTANGLE, 0x37, 1, 2, 30, 40);
    rect->SetRect(1, 2, 30, 40, 15);
    rect->SetAnimating(true);
    EXPECT_TRUE(rect->IsAnimating());
    rect->SetRect(100, 100, 200, 300, 90);
    KOS_POINTF a{}, b{};
    float rotation = 0;
    rect->GetRect(&a, &b, &rotation);
    EXPECT_FLOAT_EQ(a.x, 100);
    rect->SetAnimating(false);
    rect->GetRect(&a, &b, &rotation);
    EXPECT_FLOAT_EQ(a.x, 1);
    EXPECT_FLOAT_EQ(a.y, 2);
    EXPECT_FLOAT_EQ(b.x, 30);
    EXPECT_FLOAT_EQ(b.y, 40);
    EXPECT_FLOAT_EQ(rotation, 15);
    EXPECT_FALSE(rect->IsAnimating());
}

TEST_F(ObjectBaseTest, MoveAndRotateStartFromTheSavedGeometryWhileAnimating)
{
    KDKPtr<KOMObject> rect = Rect(0, 0, 10, 10);
    rect->SetAnimating(true);
    rect->Move(5, 0, 0, 0);
    rect->Move(7, 0, 0, 0);
    EXPECT_FLOAT_EQ(TopLeft(rect.Get()).x, 7) << "offsets count from the press point";
    rect->Rotate(30, 0, 0);
    rect->Rotate(45, 0, 0);
    EXPECT_FLOAT_EQ(Rotation(rect.Get()), 45);
}

TEST_F(ObjectBaseTest, SnappingMovesAndTurnsToTheGrid)
{
    KDKPtr<KOMObject> rect = Rect(1, 1, 11, 11);
    rect->Move(8, 3, KOM_SNAP_GRID, 10);
    EXPECT_FLOAT_EQ(TopLeft(rect.Get()).x, 10);
    EXPECT_FLOAT_EQ(TopLeft(rect.Get()).y, 0);
    struct Case {
        float start, angle, step, expected;
    } cases[] = {{0, 44, 15, 45}, {350, 9.99995f, 15, 0}, {10, -20, 0, 350}, {0, 359, 90, 0}};
    for (auto c : cases) {
        rect->SetRect(0, 0, 10, 10, c.start);
        rect->Rotate(c.angle, c.step > 0 ? uint32_t{KOM_SNAP_ANGLE} : 0u, c.step);
        EXPECT_NEAR(Rotation(rect.Get()), c.expected, 0.001) << c.start << "+" << c.angle;
    }
}

TEST_F(ObjectBaseTest, MoveHandleKeepsTheOppositeHandleOnThePage)
{
    for (float rotation : {0.0f, 30.0f, 90.0f}) {
        KDKPtr<KOMObject> rect = Rect(0, 0, 20, 10);
        rect->SetRect(0, 0, 20, 10, rotation);
        KOS_POINTF before[8];
        rect->GetHandlePoints(before);
        rect->MoveHandle(4, 6, 4, 0, 0); // bottom-right
        KOS_POINTF after[8];
        rect->GetHandlePoints(after);
        EXPECT_NEAR(after[0].x, before[0].x, 0.001) << rotation;
        EXPECT_NEAR(after[0].y, before[0].y, 0.001) << rotation;
        EXPECT_NEAR(after[4].x, before[4].x + 6, 0.001) << rotation;
        EXPECT_NEAR(after[4].y, before[4].y + 4, 0.001) << rotation;
    }
    KDKPtr<KOMObject> flipped = Rect(0, 0, 10, 10);
    flipped->MoveHandle(3, -15, 0, 0, 0); // right edge dragged past the left one
    KOS_POINTF a{}, b{};
    float r = 0;
    flipped->GetRect(&a, &b, &r);
    EXPECT_FLOAT_EQ(a.x, 0);
    EXPECT_FLOAT_EQ(b.x, -5) << "the object is mirrored, x2 < x1";
}

TEST_F(ObjectBaseTest, BoundsAndHitTestsFollowTheRotatedOutline)
{
    KDKPtr<KOMObject> rect = Rect(0, 0, 10, 10);
    rect->SetLineColor(0xFF000000);
    rect->SetLineWidth(4);
    KOSRECT bounds{};
    rect->GetBoundingRect(&bounds);
    EXPECT_FLOAT_EQ(bounds.left, -2);
    EXPECT_FLOAT_EQ(bounds.right, 12);
    rect->SetRect(0, 0, 10, 10, 45);
    rect->GetBoundingRect(&bounds);
    EXPECT_NEAR(bounds.right - bounds.left, 14 * std::sqrt(2.0f), 0.01);

    rect->SetRect(0, 0, 10, 10, 0);
    rect->SetFillColor(0);
    EXPECT_EQ(rect->HitTest(5, 5, 0, nullptr), 0u) << "an unfilled inside is a miss";
    EXPECT_EQ(rect->HitTest(5, 5, KOM_HIT_WIDE, nullptr) & 0xFF, 1u);
    EXPECT_EQ(rect->HitTest(0.5f, 5, 0, nullptr), 0xFFFF0001u) << "the outline; no child index";
    rect->SetFillColor(0xFF00FF00);
    EXPECT_EQ(rect->HitTest(5, 5, 0, nullptr) & 0xFF, 1u);
    EXPECT_EQ(rect->HitTest(30, 5, 0, nullptr), 0u);
    rect->SetVisible(false);
    EXPECT_EQ(rect->HitTest(5, 5, 0, nullptr), 0u);
}

TEST_F(ObjectBaseTest, CompareUsesGeometryAndStyleNotIdentity)
{
    KDKPtr<KOMObject> a = Rect(0, 0, 10, 10);
    KDKPtr<KOSObject> b;
    ASSERT_TRUE(a->Clone(&b));
    EXPECT_EQ(a->Compare(b.Get()), 0);
    static_cast<KOMObject*>(b.Get())->Move(0.00005f, 0, 0, 0);
    EXPECT_EQ(a->Compare(b.Get()), 0) << "floats within 0.0001";
    static_cast<KOMObject*>(b.Get())->SetFillColor(1);
    EXPECT_NE(a->Compare(b.Get()), 0);
    EXPECT_EQ(a->Compare(b.Get()), -b->Compare(a.Get()));
}

TEST_F(ObjectBaseTest, MetadataFlagsAndNotifications)
{
    auto document = Document();
    KDKPtr<KOMObject> rect = Rect();
    CurrentLayer(document.Get())->AddObject(rect.Get());
    KDKPtr<KOSString> value;
    KDKObjectFactory->CreateString(u"v", &value);
    struct Case {
        const char16_t* name;
        uint32_t flags;
        bool before, after;
    } cases[] = {{u"A", 0, true, true}, {u"B", 1, true, false}, {u"C", 2, false, true}, {u"D", 3, false, false},
                 {u"E", 4, true, true},  {u"F", 7, false, false}};
    for (auto c : cases) {
        recorder.events.clear();
        rect->SetMetaData(c.name, value.Get(), c.flags);
        std::vector<Seen> seen;
        for (auto& e : recorder.events)
            if (e.group == KOM_GROUP_OBJECT) seen.push_back(e);
        ASSERT_EQ(seen.size(), (c.before ? 1u : 0u) + (c.after ? 1u : 0u)) << c.flags;
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].code, KOM_CODE_METADATA);
            EXPECT_EQ(seen[i].key, c.name);
            EXPECT_EQ(seen[i].announced, c.before && i == 0);
        }
    }
    // Stored flags lose bits 0x1 and 0x2: B, D have 0; E and F keep 0x4.
    KDKPtr<KOSList> all, saved, unsaved;
    ASSERT_TRUE(rect->GetMetaDataList(0, 0, &all));
    EXPECT_EQ(all->GetCount(), 6u);
    ASSERT_TRUE(rect->GetMetaDataList(0, KOM_METADATA_NOT_SAVED, &saved));
    ASSERT_TRUE(rect->GetMetaDataList(KOM_METADATA_NOT_SAVED, 0, &unsaved));
    std::vector<std::u16string> names;
    KDKPtr<KOSEnumeration> items;
    saved->GetEnumeration(&items);
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        items->GetNextElement(&item);
        names.emplace_back(static_cast<KOSString*>(static_cast<KOSObject*>(item))->GetBuffer());
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"B", u"C", u"D"}));
    EXPECT_EQ(unsaved->GetCount(), 2u);

    // Values come out as copies, and the store goes when its last item does.
    KDKPtr<KOSObject> out;
    ASSERT_TRUE(rect->GetMetaData(u"A", &out));
    EXPECT_NE(out.Get(), static_cast<KOSObject*>(value.Get()));
    EXPECT_EQ(out->Compare(value.Get()), 0);
    for (auto c : cases) rect->SetMetaData(c.name, nullptr, 3);
    EXPECT_FALSE(rect->GetMetaData(u"A", &out));
    KDKPtr<KOSList> none;
    EXPECT_FALSE(rect->GetMetaDataList(0, 0, &none));
    EXPECT_FALSE(none.IsValid());
}

TEST_F(ObjectBaseTest, AnimationStepsNeedOneSetBitAndADefinedProperty)
{
    KDKPtr<KOMObject> line = Line();
    KDKPtr<KOMAnimation> animation;
    ASSERT_TRUE(line->QueryInterface(&IID_KOMAnimation, reinterpret_cast<void**>(&animation)));
    EXPECT_FALSE(animation->AddPositionAnimation(0, 0, 1, 5, 5, 0));
    EXPECT_FALSE(animation->AddPositionAnimation(3, 0, 1, 5, 5, 0));
    EXPECT_TRUE(animation->AddPositionAnimation(1, 0, 1, 5, 5, 0));
    EXPECT_TRUE(animation->AddPositionAnimation(1, 1, 1, 9, 9, 0)) << "adjacent steps of one kind";
    EXPECT_FALSE(animation->AddPositionAnimation(1, 0.5f, 1, 9, 9, 0)) << "overlapping steps of one kind";
    EXPECT_TRUE(animation->AddRotationAnimation(1, 0.5f, 1, 90, 0));
    EXPECT_FALSE(animation->AddFillColorAnimation(2, 0, 1, 0xFF00FF00, 0)) << "a line has no fill colour";
    EXPECT_TRUE(animation->AddLineColorAnimation(2, 0, 1, 0xFF00FF00, 0));
    EXPECT_EQ(animation->GetAnimationStepCount(1), 3u);
    EXPECT_EQ(animation->GetAnimationStepCount(KOM_ANIMATION_ALL_SETS), 4u);
    KOM_ANIMATION_STEP step{};
    ASSERT_TRUE(animation->GetAnimationStep(KOM_ANIMATION_ALL_SETS, 3, &step));
    EXPECT_EQ(step.set, 2u);
    EXPECT_EQ(step.kind, KOM_ANIMATION_LINE_COLOR);
    EXPECT_TRUE(animation->RemoveAnimationStep(&step));
    EXPECT_FALSE(animation->RemoveAnimationStep(&step));
    EXPECT_TRUE(animation->RemoveAnimationStepAt(1, 0));
    EXPECT_EQ(animation->GetAnimationStepCount(KOM_ANIMATION_ALL_SETS), 2u);
    animation->RemoveAnimationSet(KOM_ANIMATION_ALL_SETS);
    EXPECT_EQ(animation->GetAnimationStepCount(KOM_ANIMATION_ALL_SETS), 0u);
}

TEST_F(ObjectBaseTest, PlayingASetMovesTheObjectAndStopRestoresIt)
{
    KDKPtr<KOMObject> rect = Rect(0, 0, 10, 10);
    KDKPtr<KOMAnimation> animation;
    ASSERT_TRUE(rect->QueryInterface(&IID_KOMAnimation, reinterpret_cast<void**>(&animation)));
    ASSERT_TRUE(animation->AddPositionAnimation(1, 0, 2, 105, 5, KOM_ANIMATION_STEP_CONTINUOUS));
    ASSERT_TRUE(animation->AddTransparencyAnimation(1, 0, 2, 55, 0));
    EXPECT_TRUE(animation->PlayAnimation(1, 10));
    EXPECT_FALSE(animation->PlayAnimation(1, 10)) << "already playing";
    EXPECT_TRUE(animation->IsAnimationPlaying(1));
    KOSRECT changed{};
    EXPECT_TRUE(animation->UpdateAnimation(1, 11, &changed));
    EXPECT_FLOAT_EQ(TopLeft(rect.Get()).x, 50) << "half way, continuous";
    EXPECT_EQ(rect->GetTransparency(), 255) << "not continuous: applied at the end";
    EXPECT_FLOAT_EQ(changed.left, 0);
    EXPECT_FALSE(animation->UpdateAnimation(1, 12, nullptr));
    EXPECT_FLOAT_EQ(TopLeft(rect.Get()).x, 100);
    EXPECT_EQ(rect->GetTransparency(), 55);
    EXPECT_FALSE(animation->IsAnimationPlaying(1));

    // A finished set plays again from the object's own state, without a stop first.
    EXPECT_TRUE(animation->PlayAnimation(1, 20));
    EXPECT_TRUE(animation->IsAnimationPlaying(1));
    EXPECT_TRUE(animation->UpdateAnimation(1, 21, nullptr));
    EXPECT_FLOAT_EQ(TopLeft(rect.Get()).x, 50);
    EXPECT_FALSE(animation->UpdateAnimation(1, 22, nullptr));
    EXPECT_FLOAT_EQ(TopLeft(rect.Get()).x, 100);

    animation->StopAnimation(1, true);
    EXPECT_FLOAT_EQ(TopLeft(rect.Get()).x, 0);
    EXPECT_EQ(rect->GetTransparency(), 255);
}

// A lock that counts how deep it is held, so that a test can see every Lock matched.
class CountingSync final : public KOSThreadSync {
public:
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override
    {
        const uint32_t n = --refs;
        if (n == 0) delete this;
        return n;
    }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    void Lock() override { ++depth; }
    void Unlock() override { --depth; }
    uint32_t refs = 1;
    int depth = 0;
};

class CountingThreads final : public KOSThreadFactory {
public:
    explicit CountingThreads(KOSThreadFactory* real) : m_real(real) {}
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override
    {
        const uint32_t n = --refs;
        if (n == 0) delete this;
        return n;
    }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool CreateThread(KOSThreadCallback* c, const char16_t* n, int32_t p, uint32_t f, KOSThread** out) override
    {
        return m_real->CreateThread(c, n, p, f, out);
    }
    bool CreateThreadSync(KOSThreadSync** out) override
    {
        auto* sync = new CountingSync();
        made.push_back(sync);
        *out = sync;
        return true;
    }
    bool CreateThreadExchange(KOSThreadExchange** out) override { return m_real->CreateThreadExchange(out); }
    bool CreateThreadEvent(bool a, bool s, KOSThreadEvent** out) override
    {
        return m_real->CreateThreadEvent(a, s, out);
    }
    uint32_t refs = 1;
    std::vector<CountingSync*> made;

private:
    KDKPtr<KOSThreadFactory> m_real;
};

TEST_F(ObjectBaseTest, QueuedSetReleasesTheLockItTookAfterAMoveToAnotherDocument)
{
    auto* threads = new CountingThreads(KDKThreadFactory.Get());
    KDKThreadFactory.Attach(threads);
    auto first = Document();
    KDKPtr<KOMDocumentObject> second;
    ASSERT_TRUE(factory->CreateDocument(List({Page().Get()}).Get(), &second));
    ASSERT_EQ(threads->made.size(), 2u);
    CountingSync* lockA = threads->made[0];
    CountingSync* lockB = threads->made[1];

    KDKPtr<KOMObject> rect = Rect();
    CurrentLayer(first.Get())->AddObject(rect.Get());
    KDKPtr<KOMAnimation> animation;
    ASSERT_TRUE(rect->QueryInterface(&IID_KOMAnimation, reinterpret_cast<void**>(&animation)));
    animation->QueueAnimationSet(4);
    EXPECT_EQ(lockA->depth, 1);
    CurrentLayer(first.Get())->RemoveObject(rect.Get());
    CurrentLayer(second.Get())->AddObject(rect.Get());
    animation->NextQueuedAnimationSet();
    EXPECT_EQ(lockA->depth, 0) << "the first document's lock is free again";
    EXPECT_EQ(lockB->depth, 0) << "the second document's lock was never unlocked without a lock";
    animation->NextQueuedAnimationSet(); // without a queued set: nothing
    EXPECT_EQ(lockB->depth, 0);
}

TEST_F(ObjectBaseTest, QueuedSetsComeBackOldestFirstAndAnObjectDroppedWithSetsQueuedFreesTheirLocks)
{
    auto* threads = new CountingThreads(KDKThreadFactory.Get());
    KDKThreadFactory.Attach(threads);
    auto document = Document();
    ASSERT_EQ(threads->made.size(), 1u);
    CountingSync* lock = threads->made[0];
    KDKPtr<KOMObject> rect = Rect();
    CurrentLayer(document.Get())->AddObject(rect.Get());
    KDKPtr<KOMAnimation> animation;
    ASSERT_TRUE(rect->QueryInterface(&IID_KOMAnimation, reinterpret_cast<void**>(&animation)));
    KOMObjectCoreImpl* core = KOMCoreOf(rect.Get());
    ASSERT_NE(core, nullptr);
    const uint32_t initial = core->GetCurrentAnimationSet();
    animation->QueueAnimationSet(4);
    animation->QueueAnimationSet(8);
    animation->QueueAnimationSet(16);
    EXPECT_EQ(core->GetCurrentAnimationSet(), 16u);
    EXPECT_EQ(lock->depth, 3);
    // Each step takes the set that was current at the oldest queuing still waiting.
    for (const uint32_t expected : {initial, 4u, 8u}) {
        animation->NextQueuedAnimationSet();
        EXPECT_EQ(core->GetCurrentAnimationSet(), expected);
    }
    EXPECT_EQ(lock->depth, 0);
    animation->NextQueuedAnimationSet(); // nothing left
    EXPECT_EQ(core->GetCurrentAnimationSet(), 8u);

    animation->QueueAnimationSet(32);
    animation->QueueAnimationSet(64);
    EXPECT_EQ(lock->depth, 2);
    lock->AddRef(); // kept beyond the document to be looked at
    animation.Release();
    rect.Release();
    document.Release();
    EXPECT_EQ(lock->depth, 0) << "the object's end gives back the locks its queue still held";
    lock->Release();
}

} // namespace
