// The factory: registered types and ids, shared resources, the serializer and recognition
// managers and their events.
#include "ModelTest.h"
#include "kos/KOSString.h"

namespace {

class FakeSerializer final : public KOMSerializer {
public:
    FakeSerializer(const char16_t* extension, uint32_t capabilities, uint32_t modes)
        : m_extension(extension), m_capabilities(capabilities), m_modes(modes)
    {
    }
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
    bool GetExtension(KOSString** out) override
    {
        *out = nullptr;
        return m_extension != nullptr && KDKObjectFactory->CreateString(m_extension, out);
    }
    bool GetDescription(KOSString** out) override { return KDKObjectFactory->CreateString(u"fake", out); }
    uint32_t GetCapabilities() override { return m_capabilities; }
    uint32_t GetModeFlags(uint32_t operation) override { return operation == 1 || operation == 2 ? m_modes : 0; }
    uint32_t Load(KOSList*, const char16_t*, const char16_t*, KOSEventListener*, uint32_t) override { return 2; }
    uint32_t Save(KOSCollection*, const char16_t*, uint32_t, uint32_t, const char16_t*, KOSEventListener*,
                  uint32_t) override
    {
        return 1;
    }
    uint32_t refs = 1;

private:
    const char16_t* m_extension;
    uint32_t m_capabilities, m_modes;
};

class FakeRecognizer final : public KOMInkRecognizer {
public:
    explicit FakeRecognizer(uint32_t kind) : m_kind(kind) {}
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
    bool GetName(KOSString** out) override { return KDKObjectFactory->CreateString(u"fake", out); }
    uint32_t GetId() override { return 0; }
    uint32_t GetKind() override { return m_kind; }
    bool Recognize(KOSCollection*, KOSList** out, uint32_t, uint32_t) override
    {
        *out = nullptr;
        return false;
    }
    uint32_t refs = 1;

private:
    uint32_t m_kind;
};

class FactoryTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        KDKEventFactory->CreateEventListener(&managerEvents, false, &managerListener);
        factory->AddListener(managerListener.Get());
    }
    void TearDown() override
    {
        factory->RemoveListener(managerListener.Get());
        managerListener.Release();
        ModelTest::TearDown();
    }
    KDKPtr<KOMSerializer> Serializer(const char16_t* extension, uint32_t capabilities, uint32_t modes)
    {
        KDKPtr<KOMSerializer> s;
        s.Attach(new FakeSerializer(extension, capabilities, modes));
        return s;
    }
    Recorder managerEvents;
    KDKPtr<KOSEventListener> managerListener;
};

TEST_F(FactoryTest, RegisteredObjectTypesDoubleUntilTheBitsRunOut)
{
    std::vector<GUID> types(18);
    for (size_t i = 0; i < types.size(); ++i) types[i].Data1 = static_cast<uint32_t>(i + 1);
    EXPECT_EQ(factory->RegisterObjectType(&types[0]), 0x10000u);
    EXPECT_EQ(factory->RegisterObjectType(&types[1]), 0x20000u);
    EXPECT_EQ(factory->RegisterObjectType(&types[0]), 0x10000u) << "a known type gets its bit again";
    uint32_t last = 0;
    for (size_t i = 2; i < 16; ++i) last = factory->RegisterObjectType(&types[i]);
    EXPECT_EQ(last, 0x80000000u);
    EXPECT_EQ(factory->RegisterObjectType(&types[16]), 0u) << "no bit is left: not 0x100000000 cut to 0 by chance";
    EXPECT_EQ(factory->RegisterObjectType(&types[17]), 0u);
    EXPECT_EQ(factory->RegisterObjectType(&types[15]), 0x80000000u);

    EXPECT_EQ(factory->RegisterNamedId(&types[0]), 160u);
    EXPECT_EQ(factory->RegisterNamedId(&types[1]), 161u);
    EXPECT_EQ(factory->RegisterNamedId(&types[0]), 160u);
}

TEST_F(FactoryTest, SerializersAreFiledByTheirFoldedExtension)
{
    auto ink = Serializer(u"INK", KOM_SERIALIZER_CAN_LOAD | KOM_SERIALIZER_CAN_SAVE, KOM_SERIALIZER_WHOLE_DOCUMENT);
    auto html = Serializer(u"html", 0xE, 0xC00);
    auto noExtension = Serializer(nullptr, 3, 0x800);
    EXPECT_TRUE(factory->AddSerializer(ink.Get()));
    EXPECT_TRUE(factory->AddSerializer(html.Get()));
    EXPECT_FALSE(factory->AddSerializer(noExtension.Get()));
    auto added = managerEvents.Made(KOM_GROUP_SERIALIZER, 0);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].object, static_cast<void*>(ink.Get()));

    KDKPtr<KOMSerializer> found;
    ASSERT_TRUE(factory->GetSerializer(u"Ink", &found));
    EXPECT_EQ(found.Get(), ink.Get());
    EXPECT_TRUE(factory->SupportsExtension(u"ink", KOM_SERIALIZER_CAN_LOAD, KOM_SERIALIZER_WHOLE_DOCUMENT));
    EXPECT_FALSE(factory->SupportsExtension(u"html", KOM_SERIALIZER_CAN_LOAD, 0xC00));

    KDKPtr<KOSList> savers;
    ASSERT_TRUE(factory->GetSerializers(KOM_SERIALIZER_CAN_SAVE, 0, KOM_SERIALIZER_PAGE_SELECTION, &savers, 1));
    ASSERT_EQ(savers->GetCount(), 1u) << "only html saves page selections";
    ASSERT_TRUE(factory->GetSerializers(KOM_SERIALIZER_CAN_SAVE, KOM_SERIALIZER_ASK_SIZE, 0xC00, &savers, 1));
    ASSERT_EQ(savers->GetCount(), 1u);
    KOSInterface* first = nullptr;
    savers->GetHead(&first);
    EXPECT_EQ(first, static_cast<KOSInterface*>(ink.Get()));

    // A later serializer of the same extension replaces the first.
    savers.Release();
    auto other = Serializer(u"ink", 3, 0x800);
    EXPECT_TRUE(factory->AddSerializer(other.Get()));
    ASSERT_TRUE(factory->GetSerializer(u"ink", &found));
    EXPECT_EQ(found.Get(), other.Get());
    EXPECT_EQ(static_cast<FakeSerializer*>(ink.Get())->refs, 1u) << "the replaced one was released";

    EXPECT_TRUE(factory->RemoveSerializer(u"INK"));
    EXPECT_FALSE(factory->RemoveSerializer(u"ink"));
    EXPECT_FALSE(factory->GetSerializer(u"ink", &found));
    EXPECT_EQ(managerEvents.Made(KOM_GROUP_SERIALIZER, 1).size(), 1u);
}

TEST_F(FactoryTest, RecognizersGetIdsFromOneAndAreFoundByKind)
{
    KDKPtr<KOMInkRecognizer> handwriting, shapes, more;
    handwriting.Attach(new FakeRecognizer(0));
    shapes.Attach(new FakeRecognizer(1));
    more.Attach(new FakeRecognizer(1));
    uint32_t a = 0, b = 0, c = 0;
    EXPECT_TRUE(factory->AddRecognizer(handwriting.Get(), &a));
    EXPECT_TRUE(factory->AddRecognizer(shapes.Get(), &b));
    EXPECT_TRUE(factory->AddRecognizer(more.Get(), &c));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(c, 3u);
    KDKPtr<KOSList> found;
    ASSERT_TRUE(factory->GetRecognizers(1, &found, 0));
    EXPECT_EQ(found->GetCount(), 2u);
    ASSERT_TRUE(factory->GetRecognizers(1, &found, 1));
    EXPECT_EQ(found->GetCount(), 1u);
    EXPECT_FALSE(factory->GetRecognizers(7, &found, 0));
    EXPECT_FALSE(found.IsValid());
    KDKPtr<KOMInkRecognizer> one;
    ASSERT_TRUE(factory->GetRecognizer(b, &one));
    EXPECT_EQ(one.Get(), shapes.Get());
    EXPECT_TRUE(factory->RemoveRecognizer(b));
    EXPECT_FALSE(factory->GetRecognizer(b, &one));
    EXPECT_EQ(managerEvents.Made(KOM_GROUP_RECOGNIZER, 0).size(), 3u);
    EXPECT_EQ(managerEvents.Made(KOM_GROUP_RECOGNIZER, 1).size(), 1u);
}

// A value that counts how many of its copies were destroyed.
class Picture final : public KOSObject {
public:
    Picture(int value, int* destroyed) : m_value(value), m_destroyed(destroyed) {}
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override
    {
        const uint32_t n = --refs;
        if (n == 0) {
            ++*m_destroyed;
            delete this;
        }
        return n;
    }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool Clone(KOSObject** out) override
    {
        *out = new Picture(m_value, m_destroyed);
        return true;
    }
    int32_t Compare(KOSObject* other) override { return m_value - static_cast<Picture*>(other)->m_value; }
    const GUID* GetTypeId() override { return &IID_KOSObject; }
    uint32_t refs = 1;

private:
    int m_value;
    int* m_destroyed;
};

TEST_F(FactoryTest, SharedResourcesAreOneInstancePerContent)
{
    int destroyed = 0;
    KDKPtr<KOSObject> a, b, c;
    a.Attach(new Picture(1, &destroyed));
    b.Attach(new Picture(1, &destroyed));
    c.Attach(new Picture(2, &destroyed));
    KOSObject* first = factory->AddImageReference(a.Get());
    KOSObject* second = factory->AddImageReference(b.Get());
    KOSObject* third = factory->AddImageReference(c.Get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, a.Get()) << "the table holds a copy";
    EXPECT_NE(first, third);
    factory->ReleaseImageReference(a.Get());
    EXPECT_EQ(destroyed, 0) << "one user is left";
    factory->ReleaseImageReference(b.Get());
    EXPECT_EQ(destroyed, 1) << "the table let go of the copy with its last user";
    factory->ReleaseImageReference(b.Get()); // no such entry any more: nothing
    KOSObject* again = factory->AddImageReference(a.Get());
    EXPECT_NE(again, nullptr);
    factory->ReleaseImageReference(again);
    factory->ReleaseImageReference(c.Get());
    EXPECT_EQ(destroyed, 3);
}

TEST_F(FactoryTest, ContainersCreatedByTheFactory)
{
    KDKPtr<KOMObject> owned = Rect();
    KDKPtr<KOMLayerObject> first, second;
    ASSERT_TRUE(factory->CreateLayer(List({owned.Get()}).Get(), &first));
    ASSERT_TRUE(factory->CreateLayer(List({owned.Get()}).Get(), &second));
    EXPECT_EQ(first->GetChildCount(), 1u);
    EXPECT_EQ(second->GetChildCount(), 0u) << "a member with a parent is skipped";
    KDKPtr<KOMGroupObject> empty;
    ASSERT_TRUE(factory->CreateCollection(nullptr, &empty));
    EXPECT_EQ(empty->GetChildCount(), 0u);
}

// A view's hook that claims every hit test of one object.
class HitHook final : public KOSEventListenerCallback {
public:
    void OnEvent(KOSEvent* event) override
    {
        auto* record = static_cast<KOM_HIT_TEST_RECORD*>(event->GetData());
        if (KOSEventCodeOf(record->code) != KOM_CODE_HIT_TEST_HOOK || KOSEventGroupOf(record->code) != 0) return;
        ++asked;
        hitMode = record->hitMode;
        if (record->object == claimed) record->hitCode = 0xFFFF00A0;
    }
    void* claimed = nullptr;
    int asked = 0;
    uint32_t hitMode = 0;
};

TEST_F(FactoryTest, HitTestHooksMayAnswerForAnObject)
{
    auto document = Document();
    auto layer = CurrentLayer(document.Get());
    KDKPtr<KOMObject> rect = Rect(0, 0, 10, 10);
    layer->AddObject(rect.Get());
    HitHook hook;
    KDKPtr<KOSEventListener> hookListener;
    KDKEventFactory->CreateEventListener(&hook, false, &hookListener);
    document->AddListener(hookListener.Get());
    EXPECT_EQ(rect->HitTest(50, 50, KOM_HIT_WIDE, nullptr), 0u) << "nobody answers: the own test";
    EXPECT_EQ(hook.hitMode, 0u) << "the hit mode without bit 0";
    hook.claimed = rect.Get();
    EXPECT_EQ(rect->HitTest(50, 50, 0, nullptr), 0xFFFF00A0u);
    EXPECT_EQ(layer->HitTest(50, 50, 0, nullptr), 0xA0u) << "the layer places its child's index";
    document->RemoveListener(hookListener.Get());
}

TEST_F(FactoryTest, ShowingOrHidingALayerIsReportedByItsPage)
{
    auto document = Document();
    auto layer = CurrentLayer(document.Get());
    recorder.events.clear();
    layer->SetVisible(false);
    auto changed = recorder.Made(KOM_GROUP_PAGE, KOM_CODE_LAYER_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].child, static_cast<void*>(static_cast<KOMObject*>(layer.Get())));
}

} // namespace

namespace {

// A shape recognizer: every stroke becomes one rectangle over its points; other inputs come back
// unchanged in front of the results.
class BoxRecognizer final : public KOMInkRecognizer {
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
    bool GetName(KOSString** out) override { return KDKObjectFactory->CreateString(u"boxes", out); }
    uint32_t GetId() override { return 0; }
    uint32_t GetKind() override { return 1; }
    bool Recognize(KOSCollection* input, KOSList** out, uint32_t, uint32_t) override
    {
        KDKObjectFactory->CreateList(out);
        KDKPtr<KOSEnumeration> items;
        input->GetEnumeration(&items);
        uint32_t strokes = 0;
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            items->GetNextElement(&item);
            KDKPtr<KOMObject> child;
            if (!item->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&child))) continue;
            if (child->GetType() == KOM_TYPE_STROKE) {
                ++strokes;
            } else {
                (*out)->AddTail(child.Get());
            }
        }
        for (uint32_t i = 0; i < strokes; ++i) {
            KDKPtr<KOMObject> box;
            box.Attach(new TestLeaf(KOM_TYPE_RECTANGLE, 0x37, 0, 0, 10, 10));
            (*out)->AddTail(box.Get());
        }
        return true;
    }
    uint32_t refs = 1;
};

TEST_F(FactoryTest, RecognizingASelectionReplacesItsStrokesInOneStep)
{
    auto document = Document();
    auto layer = CurrentLayer(document.Get());
    KDKPtr<KOMObject> below = Rect(), stroke, other = Rect(), loose;
    stroke.Attach(new TestStroke({{0, 0}, {5, 5}}));
    loose.Attach(new TestStroke({{9, 9}, {8, 8}}));
    layer->AddObjects(List({below.Get(), stroke.Get(), other.Get()}).Get(), 1);
    document->ClearUndo();
    KDKPtr<KOMInkRecognizer> boxes;
    boxes.Attach(new BoxRecognizer());
    uint32_t id = 0;
    factory->AddRecognizer(boxes.Get(), &id);

    KDKPtr<KOMGroupObject> strokes;
    factory->CreateCollection(List({stroke.Get()}).Get(), &strokes);
    EXPECT_TRUE(factory->CanRecognize(id, strokes.Get(), 1));
    EXPECT_TRUE(factory->CanRecognize(id, stroke.Get(), 1));
    EXPECT_FALSE(factory->CanRecognize(id, other.Get(), 1));

    KDKPtr<KOMSelectionObject> selection;
    factory->CreateSelection(16, 0, 0, 0, 0, document.Get(), &selection);
    selection->SelectObjects(List({strokes.Get(), other.Get(), loose.Get()}).Get(), 1);
    EXPECT_FALSE(factory->RecognizeSelection(id + 5, selection.Get(), layer.Get(), document.Get(), 0, 1));
    ASSERT_TRUE(factory->RecognizeSelection(id, selection.Get(), layer.Get(), document.Get(), 0, 1));

    EXPECT_EQ(layer->GetChildIndex(stroke.Get()), -1);
    ASSERT_EQ(layer->GetChildCount(), 4u) << "two boxes for the two strokes; the loose one was not in the layer";
    EXPECT_EQ(layer->GetChildIndex(other.Get()), 3);
    EXPECT_EQ(selection->GetChildCount(), 2u) << "the results are selected";
    KDKPtr<KOMObject> first;
    layer->GetChild(1, &first);
    EXPECT_EQ(first->GetType(), uint32_t{KOM_TYPE_RECTANGLE});
    EXPECT_EQ(selection->GetChildIndex(first.Get()), 0);

    document->Undo();
    EXPECT_EQ(layer->GetChildCount(), 3u);
    EXPECT_EQ(layer->GetChildIndex(stroke.Get()), 1);
    EXPECT_FALSE(document->CanUndo()) << "one step";
}

} // namespace
