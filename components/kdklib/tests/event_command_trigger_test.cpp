// The command trigger keeps the objects an event record points at alive until the event's last
// reference is gone.
#include <functional>
#include <vector>

#include "KOSEventFactoryImpl.h"
#include "SdkTest.h"
#include "kdk/KDKEventCommandTrigger.h"

namespace {

struct ProbeRecord : KOS_EVENT_DATA {
    void* probe;
    KOSEventAccessorProc probeAccessor;
};

class Listener final : public KOSEventListenerCallback {
public:
    Listener(KOSEventFactory* factory, std::function<void(KOSEvent*)> onEvent) : m_onEvent(std::move(onEvent))
    {
        EXPECT_TRUE(factory->CreateEventListener(this, false, &listener));
    }
    void OnEvent(KOSEvent* event) override { m_onEvent(event); }
    KDKPtr<KOSEventListener> listener;

private:
    std::function<void(KOSEvent*)> m_onEvent;
};

class EventCommandTriggerTest : public SdkTest {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        factory.Attach(KOSEventFactoryImpl::Create());
        ASSERT_TRUE(factory.IsValid());
    }

    // A trigger event whose record points at `probe`; the trigger takes over the caller's
    // reference to it.
    KDKPtr<KOSEvent> MakeEvent(Probe* probe)
    {
        ProbeRecord record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(factory->GetEventType(&IID_TestProbe), 1, 2);
        record.probe = probe;
        record.probeAccessor = KOSEventAccessor;
        auto* trigger = new KOSEventCommandTriggerImpl<Probe>(probe);
        KDKPtr<KOSEvent> event;
        EXPECT_TRUE(factory->CreateTriggerEvent(&record, trigger, &event));
        if (!event.IsValid()) delete trigger;
        return event;
    }

    KDKPtr<KOSEventFactory> factory;
};

TEST_F(EventCommandTriggerTest, AnEventCastToNobodyStillReleasesItsObject)
{
    bool destroyed = false;
    KDKPtr<KOSEvent> event = MakeEvent(new Probe(&destroyed));
    KDKPtr<KOSEventCasterControl> caster;
    ASSERT_TRUE(factory->CreateEventCaster(&caster));
    EXPECT_TRUE(caster->Cast(event.Get()));
    EXPECT_FALSE(destroyed);
    event.Release();
    EXPECT_TRUE(destroyed);
}

TEST_F(EventCommandTriggerTest, TheObjectLivesUntilTheLastListenerLetsGoOfTheEvent)
{
    bool destroyed = false;
    auto* probe = new Probe(&destroyed);
    KDKPtr<KOSEvent> event = MakeEvent(probe);

    std::vector<int32_t> countsSeen;
    KDKPtr<KOSEvent> kept;
    Listener reader(factory.Get(), [&](KOSEvent* e) {
        auto* record = static_cast<ProbeRecord*>(e->GetData());
        auto* seen = static_cast<Probe*>(record->probeAccessor(record->probe, 1));
        countsSeen.push_back(seen == probe ? seen->Count() : -1);
    });
    Listener keeper(factory.Get(), [&](KOSEvent* e) { kept = e; });
    KDKPtr<KOSEventCasterControl> caster;
    ASSERT_TRUE(factory->CreateEventCaster(&caster));
    ASSERT_TRUE(caster->AddListener(reader.listener.Get()));
    ASSERT_TRUE(caster->AddListener(keeper.listener.Get()));

    EXPECT_TRUE(caster->Cast(event.Get()));
    event.Release();
    EXPECT_EQ(countsSeen, std::vector<int32_t>{1}) << "the trigger holds the only reference";
    EXPECT_FALSE(destroyed) << "a listener still holds the event";
    EXPECT_EQ(probe->Count(), 1);
    kept.Release();
    EXPECT_TRUE(destroyed);
}

TEST_F(EventCommandTriggerTest, ATriggerHoldsSeveralObjectsAndNullOnes)
{
    bool first = false, second = false;
    auto* a = new Probe(&first);
    auto* b = new Probe(&second);
    auto* trigger = new KOSEventCommandTriggerImpl<Probe, KOSObject, Probe>(a, nullptr, b);
    EXPECT_EQ(trigger->Get<0>(), a);
    EXPECT_EQ(trigger->Get<1>(), nullptr);
    EXPECT_EQ(trigger->Get<2>(), b);
    EXPECT_EQ(a->Count(), 1) << "no reference is added";
    trigger->OnTriggered();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

} // namespace
