// The editor's event records as listeners receive them, and the lifetime of what command and
// import events carry.
#include <atomic>

#include "EditorTest.h"
#include "KOMEditorEventCasting.h"

namespace {

// Keeps a copy of every record cast on its caster.
class Recorder final : public KOSEventListenerCallback {
public:
    Recorder()
    {
        KDKEventFactory->CreateEventCaster(&caster);
        KDKEventFactory->CreateEventListener(this, false, &listener);
        caster->AddListener(listener.Get());
    }
    ~Recorder() override { caster->RemoveListener(listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* r = event->GetData();
        records.emplace_back(reinterpret_cast<const uint8_t*>(r), reinterpret_cast<const uint8_t*>(r) + r->size);
    }
    template <class T>
    const T& Last() const
    {
        return *reinterpret_cast<const T*>(records.back().data());
    }
    KDKPtr<KOSEventCasterControl> caster;
    KDKPtr<KOSEventListener> listener;
    std::vector<std::vector<uint8_t>> records;
};

// Counts its references and tells when it is gone.
class Tracked final : public KOSInterface {
public:
    explicit Tracked(std::atomic<bool>* gone) : m_gone(gone) {}
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t n = --m_count;
        if (n == 0) {
            *m_gone = true;
            delete this;
        }
        return n;
    }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    uint32_t Count() const { return m_count; }

private:
    std::atomic<uint32_t> m_count{1};
    std::atomic<bool>* m_gone;
};

using EditorEvents = EditorTest;

} // namespace

TEST_F(EditorEvents, RecordsCarryTheirCodesContextsAndMasks)
{
    Recorder recorder;
    KOSInterface* editor = recorder.caster.Get();
    const uint32_t objectModel = KOMEventType(KOM_EVENT_OBJECT_MODEL) & 0xFFF;

    ASSERT_TRUE(CastTextPropertiesEvent(recorder.caster.Get(), editor, 0x1F00));
    auto text = recorder.Last<KOM_PROPERTY_EVENT>();
    EXPECT_EQ(text.size, sizeof(KOM_PROPERTY_EVENT));
    EXPECT_EQ(text.code, objectModel << 16 | 0x500);
    EXPECT_EQ(text.context, nullptr);
    EXPECT_EQ(text.editorAccessor(text.editor, 1), editor);
    EXPECT_EQ(text.mask, 0x1F00u);

    ASSERT_TRUE(CastToolPropertiesEvent(recorder.caster.Get(), editor, 0x20));
    auto tool = recorder.Last<KOM_PROPERTY_EVENT>();
    EXPECT_EQ(tool.code, objectModel << 16 | 0x500);
    EXPECT_EQ(tool.accessor(tool.context, 1), recorder.caster.Get());
    EXPECT_EQ(tool.mask, 0x20u);

    struct Case {
        bool (*cast)(KOMEventTarget, uint32_t);
        KOMEditorEventType type;
        uint32_t group;
        uint32_t code;
        bool context;
    };
    const Case cases[] = {
        {CastToolsEvent, KOM_EVENT_EDITOR_TOOLS, 0, 0x102, true},
        {CastSettingsEvent, KOM_EVENT_SETTINGS, 0, 1, true},
        {CastDeviceListEvent, KOM_EVENT_DEVICE_LIST, 0, 1, true},
        {CastMessageValueEvent, KOM_EVENT_DOCUMENT, 3, 2, true},
        {PostDocumentEvent, KOM_EVENT_DOCUMENT, 1, 2, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.cast(recorder.caster.Get(), c.code));
        const auto& r = recorder.Last<KOS_EVENT_DATA>();
        EXPECT_EQ(r.size, sizeof(KOS_EVENT_DATA));
        EXPECT_EQ(r.code, (KOMEventType(c.type) & 0xFFF) << 16 | c.group << 8 | (c.code & 0xFF));
        EXPECT_EQ(r.accessor(r.context, 1), c.context ? recorder.caster.Get() : nullptr);
        EXPECT_EQ(r.accessor(r.context, 2), nullptr);
    }
}

TEST_F(EditorEvents, CommandEventsCarryTheirParameterAndReleaseItOnce)
{
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(KDKEventFactory->CreateEventSource(nullptr, nullptr, &source));
    // Cast where nobody listens: the event and its parameter go at once (the sanitizer build
    // reports a parameter released twice or never).
    ASSERT_TRUE(CastCommandEvent(source.Get(), KOM_COMMAND_PAGE_NEW, u"unheard"));
    KDKPtr<KOSEventQueue> queue;
    ASSERT_TRUE(KDKEventFactory->CreateEventQueue(&queue));
    source->AddQueue(queue.Get());

    ASSERT_TRUE(CastCommandEvent(source.Get(), KOM_COMMAND_UNDO, nullptr));
    ASSERT_TRUE(CastCommandEvent(source.Get(), KOM_COMMAND_OPEN, u"/home/t/week1.ink"));
    KDKPtr<KOSEvent> first;
    KDKPtr<KOSEvent> second;
    ASSERT_TRUE(queue->WaitPop(&first));
    ASSERT_TRUE(queue->WaitPop(&second));
    const auto* undo = reinterpret_cast<const KOM_COMMAND_EVENT*>(first->GetData());
    EXPECT_EQ(undo->size, sizeof(KOM_COMMAND_EVENT));
    EXPECT_EQ(undo->code, (KOMEventType(KOM_EVENT_DOCUMENT) & 0xFFF) << 16 | 0x400);
    EXPECT_EQ(undo->accessor(undo->context, 1), source.Get());
    EXPECT_EQ(undo->command, KOM_COMMAND_UNDO);
    EXPECT_EQ(undo->parameter, nullptr);
    const auto* open = reinterpret_cast<const KOM_COMMAND_EVENT*>(second->GetData());
    ASSERT_NE(open->parameterAccessor(open->parameter, 0), nullptr);
    KOSString* parameter = static_cast<KOSString*>(open->parameterAccessor(open->parameter, 7));
    EXPECT_EQ(std::u16string(parameter->GetBuffer()), u"/home/t/week1.ink");
    // The event holds the only reference: one more and one less leave exactly one.
    EXPECT_EQ(parameter->AddRef(), 2u);
    EXPECT_EQ(parameter->Release(), 1u);
    source->RemoveQueue(queue.Get());
}

TEST_F(EditorEvents, TriggersReleaseWhatTheyHoldOnceTheLastHolderLetsGo)
{
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(KDKEventFactory->CreateEventSource(nullptr, nullptr, &source));

    // Without any queue the import event is gone after the cast, and with it the trigger's
    // reference: the caster's own is the last.
    std::atomic<bool> gone{false};
    auto* object = new Tracked(&gone);
    CreateImportTrigger0(source.Get(), object);
    EXPECT_EQ(object->Count(), 1u);
    object->Release();
    EXPECT_TRUE(gone);

    // With a queue holding the event, the object outlives the caster's reference until the
    // event is released.
    KDKPtr<KOSEventQueue> queue;
    ASSERT_TRUE(KDKEventFactory->CreateEventQueue(&queue));
    source->AddQueue(queue.Get());
    gone = false;
    object = new Tracked(&gone);
    ASSERT_TRUE(CreateImportTrigger2(source.Get(), object));
    object->Release();
    EXPECT_FALSE(gone);
    KDKPtr<KOSEvent> event;
    ASSERT_TRUE(queue->WaitPop(&event));
    const auto* record = reinterpret_cast<const KOM_IMPORT_EVENT*>(event->GetData());
    EXPECT_EQ(record->size, sizeof(KOM_IMPORT_EVENT));
    EXPECT_EQ(record->code, (KOMEventType(KOM_EVENT_DOCUMENT) & 0xFFF) << 16 | KOM_IMPORT_PAGE);
    EXPECT_EQ(record->context, nullptr);
    EXPECT_EQ(record->object, object);
    EXPECT_FALSE(gone);
    event.Release();
    EXPECT_TRUE(gone);
    source->RemoveQueue(queue.Get());
}
