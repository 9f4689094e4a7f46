// Vote devices in the system process: creation and settings, connection through a callback,
// assessments, the master device with its handset numbering, and when the manager lets a device
// go.
#include <future>
#include <thread>

#include "KCSRegistryUtil.h"
#include "KVDDeviceImpl.h"
#include "KVDValueObjects.h"
#include "kpl/format.h"
#include "VoteTest.h"

namespace {

// What the device source does for a base unit; records the calls.
class UnitCallback final : public KVDDeviceCallback {
public:
    bool SetOption(uint32_t value) override
    {
        options.push_back(value);
        return true;
    }
    bool Restart() override
    {
        ++restarts;
        return restartWorks;
    }
    bool StartAssessment(KVDAssessment* assessment) override
    {
        started.emplace_back(assessment);
        return answers;
    }
    bool StopAssessment() override
    {
        ++stops;
        return answers;
    }
    bool UpdateFeedback(KOSCollection* feedback, uint32_t) override
    {
        feedbackCounts.push_back(feedback->GetCount());
        for (KOSInterface* item : VoteTest::Items(feedback))
            feedbackHandsets.push_back(static_cast<KVDFeedback*>(item)->GetHandset());
        return true;
    }
    std::vector<uint32_t> options;
    int restarts = 0;
    int stops = 0;
    bool restartWorks = true;
    bool answers = true; // the unit reports start and stop itself
    std::vector<KDKPtr<KVDAssessment>> started;
    std::vector<uint32_t> feedbackCounts;
    std::vector<uint32_t> feedbackHandsets;
};

// A unit whose restart runs until the test lets it end (at most 30 s).
class SlowRestart final : public KVDDeviceCallback {
public:
    bool SetOption(uint32_t) override { return true; }
    bool Restart() override
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_ended; });
        return true;
    }
    bool StartAssessment(KVDAssessment* assessment) override
    {
        std::lock_guard lock(m_mutex);
        started.emplace_back(assessment);
        return true;
    }
    bool StopAssessment() override { return true; }
    bool UpdateFeedback(KOSCollection*, uint32_t) override { return true; }
    bool WaitEntered()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_entered; });
    }
    void End()
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }
    std::vector<KDKPtr<KVDAssessment>> started;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_ended = false;
};

class VoteDevices : public VoteTest {
protected:
    KDKPtr<KVDDevice> Unit(uint32_t id, uint32_t buttons = 5, uint32_t handsets = 32, uint32_t capabilities = 0x37C67E07)
    {
        const KVD_DEVICE_INFO info{capabilities, buttons, handsets};
        KDKPtr<KVDDevice> device;
        EXPECT_TRUE(factory->CreateDevice(u"unit", 0x01000000 | id, id, &info, &device));
        return device;
    }
    KDKPtr<KVDDevice> Master()
    {
        KDKPtr<KOSList> list;
        manager->GetDevices(&list, 1);
        KOSInterface* head = nullptr;
        if (list.IsValid()) list->GetHead(&head);
        return KDKPtr<KVDDevice>(static_cast<KVDDevice*>(head));
    }
    static void CastOn(KVDDevice* device, uint32_t code)
    {
        KDKPtr<KOSEventSource> source;
        device->GetEventSource(&source);
        KVDCastDeviceEvent(source.Get(), device, KVD_GROUP_ASSESSMENT, code);
    }
    static void CastResponse(KVDDevice* device, uint32_t handset)
    {
        KDKPtr<KOSEventSource> source;
        device->GetEventSource(&source);
        KDKPtr<KVDResponse> response;
        response.Attach(new KVDResponseImpl);
        response->SetHandset(handset);
        response->SetAnswer(4);
        KVDCastResponse(source.Get(), device, response.Get());
    }
    static void StoreUID(uint32_t id, uint32_t uid)
    {
        KDKPtr<KOSRegistry> key = KCSOpenKey(kpl::Format(u"KVD\\VoteDevice\\Simple\\0x%08X", id), true);
        KCSWriteU32(key.Get(), u"UID", uid);
    }
    KDKPtr<KVDAssessment> Assessment()
    {
        KDKPtr<KVDAssessment> assessment;
        factory->CreateAssessment(&assessment);
        return assessment;
    }
};

TEST_F(VoteDevices, TheMasterIsListedFirstAndStaysWhileUnitsExist)
{
    VoteEventLog log(ManagerSource().Get());
    KDKPtr<KVDDevice> unit = Unit(7);
    KDKPtr<KVDDevice> master = Master();
    ASSERT_TRUE(master.IsValid());
    EXPECT_EQ(master->GetUnitCode(), KVD_MASTER_ID);
    KDKPtr<KOSString> name;
    master->GetName(&name);
    EXPECT_EQ(Text(name.Get()), u"KVDMasterDevice");
    auto events = log.Drain();
    ASSERT_EQ(VoteEventLog::Count(events, KVD_GROUP_LIST, KVD_DEVICE_ADDED), 2u);
    EXPECT_EQ(events.front().device, master.Get());
    EXPECT_EQ(VoteEventLog::Count(events, KVD_GROUP_LIST, KVD_DEVICE_REMOVED), 0u);
    KDKPtr<KOSList> list;
    manager->GetDevices(&list, 1);
    EXPECT_EQ(Items(list.Get()), std::vector<KOSInterface*>({master.Get(), unit.Get()}));
    list.Release(); // the list holds the unit too

    // The unit's last outside reference goes: the unit leaves, and with the last unit the master.
    unit.Release();
    events = log.WaitFor([](const auto& e) { return VoteEventLog::Count(e, KVD_GROUP_LIST, KVD_DEVICE_REMOVED) == 2; });
    EXPECT_EQ(VoteEventLog::Count(events, KVD_GROUP_LIST, KVD_DEVICE_REMOVED), 2u);
    manager->GetDevices(&list, 1);
    EXPECT_EQ(list->GetCount(), 0u);
}

TEST_F(VoteDevices, TheSameIdGivesTheListedDeviceAndIdMinusOneTakesStoredIds)
{
    KDKPtr<KVDDevice> a = Unit(7);
    KDKPtr<KVDDevice> again = Unit(7);
    EXPECT_EQ(a.Get(), again.Get());
    KDKPtr<KVDDevice> first, second;
    ASSERT_TRUE(factory->CreateDevice(nullptr, 0x01000001, KVD_MASTER_ID, nullptr, &first));
    ASSERT_TRUE(factory->CreateDevice(nullptr, 0x01000002, KVD_MASTER_ID, nullptr, &second));
    EXPECT_EQ(first->GetDeviceID(), 0u);
    EXPECT_EQ(second->GetDeviceID(), 1u);
    uint32_t next = 0;
    EXPECT_TRUE(KCSReadU32(KCSOpenKey(u"KVD\\VoteDevice", false).Get(), u"NextID", next));
    EXPECT_EQ(next, 2u);
}

TEST_F(VoteDevices, SettingsAreStoredAndReadBack)
{
    {
        KDKPtr<KVDDevice> unit = Unit(9, 4, 24);
        unit->SetName(u"Front row");
    }
    KDKPtr<KVDDevice> unit;
    ASSERT_TRUE(factory->CreateDevice(nullptr, 0x01000009, 9, nullptr, &unit));
    KDKPtr<KOSString> name;
    unit->GetName(&name);
    EXPECT_EQ(Text(name.Get()), u"Front row");
    EXPECT_EQ(unit->GetButtons(), 4u);
    EXPECT_EQ(unit->GetUnitCount(), 24u);
}

TEST_F(VoteDevices, HandsetsAreNumberedInTheStoresKeyOrder)
{
    // Made in the other order: the numbering follows the store's key names, not the creation.
    UnitCallback firstUnit, secondUnit; // outlive the devices, as the device source's threads do
    KDKPtr<KVDDevice> second = Unit(0xB, 4, 32, 0x3);
    KDKPtr<KVDDevice> first = Unit(0xA, 5, 32, 0x6);
    ASSERT_TRUE(second->Connect(&secondUnit, nullptr));
    ASSERT_TRUE(first->Connect(&firstUnit, nullptr));
    auto* a = static_cast<KVDDeviceImpl*>(first.Get());
    auto* b = static_cast<KVDDeviceImpl*>(second.Get());
    EXPECT_EQ(a->HandsetBase(), 0u);
    EXPECT_EQ(b->HandsetBase(), 32u);
    EXPECT_EQ(firstUnit.options.back(), 0u);
    EXPECT_EQ(secondUnit.options.back(), 32u);

    KDKPtr<KVDDevice> master = Master();
    EXPECT_EQ(master->GetButtons(), 4u);
    EXPECT_EQ(master->GetCapabilities(), 0x2u);
    EXPECT_EQ(master->GetUnitCount(), 64u);
    EXPECT_TRUE(master->IsConnected());

    VoteEventLog log(SourceOf(master.Get()).Get());
    CastResponse(second.Get(), 5);
    const auto responses = log.WaitFor([](const auto& e) { return VoteEventLog::Count(e, 2, KVD_RESPONSE) == 1; });
    for (const auto& e : responses)
        if (e.group == KVD_GROUP_ASSESSMENT && e.code == KVD_RESPONSE) {
            EXPECT_EQ(e.handset, 37u);
            EXPECT_EQ(e.device, master.Get());
        }

    ASSERT_TRUE(first->Disconnect());
    EXPECT_EQ(b->HandsetBase(), 0u);
    EXPECT_EQ(secondUnit.options.back(), 0u);
    EXPECT_EQ(a->HandsetBase(), 0u);
}

TEST_F(VoteDevices, AUnitStoredWithUidMinusOneStaysOutOfTheMasterButListed)
{
    StoreUID(0xC, KVD_MASTER_ID);
    UnitCallback callback;
    KDKPtr<KVDDevice> merged = Unit(0xD, 5, 32);
    KDKPtr<KVDDevice> outside = Unit(0xC, 5, 16);
    ASSERT_TRUE(outside->Connect(&callback, nullptr));
    EXPECT_EQ(outside->GetUID(), KVD_MASTER_ID);
    EXPECT_EQ(Master()->GetUnitCount(), 32u);
    EXPECT_EQ(static_cast<KVDDeviceImpl*>(outside.Get())->HandsetBase(), 0u);
    EXPECT_TRUE(callback.options.empty() || callback.options.back() == 0u);

    // Still listed while this test holds it: the master's reference is not counted for it.
    VoteEventLog log(ManagerSource().Get());
    KDKPtr<KVDDevice> held = outside;
    held.Release();
    EXPECT_EQ(VoteEventLog::Count(log.Drain(), KVD_GROUP_LIST, KVD_DEVICE_REMOVED), 0u);
    KDKPtr<KOSList> list;
    manager->GetDevices(&list, 1);
    EXPECT_EQ(list->GetCount(), 3u);
    list.Release();
    outside->Disconnect();
    outside.Release();
    EXPECT_EQ(VoteEventLog::Count(log.Drain(), KVD_GROUP_LIST, KVD_DEVICE_REMOVED), 1u);
}

TEST_F(VoteDevices, ConnectRestartsTheUnitOnceAndAFailedRestartLeavesItDisconnected)
{
    UnitCallback refuses, works, later;
    refuses.restartWorks = false;
    KDKPtr<KVDDevice> unit = Unit(3);
    VoteEventLog log(SourceOf(unit.Get()).Get());
    EXPECT_FALSE(unit->Connect(&refuses, nullptr));
    EXPECT_FALSE(unit->IsConnected());
    EXPECT_EQ(VoteEventLog::Count(log.Drain(), KVD_GROUP_DEVICE, KVD_CONNECTION_CHANGED), 0u);

    EXPECT_TRUE(unit->Connect(&works, nullptr));
    EXPECT_TRUE(unit->Connect(&works, nullptr));
    EXPECT_EQ(works.restarts, 1);
    EXPECT_TRUE(unit->IsConnected());
    EXPECT_EQ(VoteEventLog::Count(log.Drain(), KVD_GROUP_DEVICE, KVD_CONNECTION_CHANGED), 1u);

    // With a current assessment the connection starts it instead of restarting.
    ASSERT_TRUE(unit->Disconnect());
    ASSERT_TRUE(unit->StartAssessment(Assessment().Get()));
    EXPECT_TRUE(unit->Connect(&later, nullptr));
    EXPECT_EQ(later.restarts, 0);
    EXPECT_EQ(later.started.size(), 1u);
    EXPECT_TRUE(unit->StopAssessment());
}

TEST_F(VoteDevices, TheDeviceAnswersWhileItsUnitRestartsAndAnAssessmentStartedMeanwhileFollows)
{
    SlowRestart slow;
    UnitCallback other;
    KDKPtr<KVDDevice> unit = Unit(5);
    KDKPtr<KVDDevice> master = Master();
    KDKPtr<KVDAssessment> assessment = Assessment();
    bool connected = false;
    std::thread connecting([&] { connected = unit->Connect(&slow, nullptr); });
    ASSERT_TRUE(slow.WaitEntered());

    struct Answers {
        bool unitConnected, masterConnected, secondConnect, started;
    };
    auto answers = std::async(std::launch::async, [&] {
        return Answers{unit->IsConnected(), master->IsConnected(), unit->Connect(&other, nullptr),
                       unit->StartAssessment(assessment.Get())};
    });
    const bool answered = answers.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    slow.End();
    connecting.join();
    ASSERT_TRUE(answered) << "callers were kept waiting for the restart";
    const Answers during = answers.get();
    EXPECT_FALSE(during.unitConnected);
    EXPECT_FALSE(during.masterConnected);
    EXPECT_FALSE(during.secondConnect) << "a second connection while the unit comes up";
    EXPECT_EQ(other.restarts, 0);
    EXPECT_TRUE(during.started);

    EXPECT_TRUE(connected);
    EXPECT_TRUE(unit->IsConnected());
    ASSERT_EQ(slow.started.size(), 1u) << "the assessment started during the restart reached the unit";
    EXPECT_EQ(slow.started[0].Get(), assessment.Get());
    EXPECT_TRUE(unit->StopAssessment());
}

TEST_F(VoteDevices, AssessmentsWithoutAUnitReportTheirOwnStartAndStopOnce)
{
    KDKPtr<KVDDevice> unit = Unit(4);
    VoteEventLog log(SourceOf(unit.Get()).Get());
    KDKPtr<KVDAssessment> assessment = Assessment();
    EXPECT_FALSE(unit->StopAssessment());
    ASSERT_TRUE(unit->StartAssessment(assessment.Get()));
    EXPECT_FALSE(unit->StartAssessment(assessment.Get()));
    CastOn(unit.Get(), KVD_ASSESSMENT_STARTED); // a second report of the same start
    auto events = log.Drain();
    EXPECT_EQ(VoteEventLog::Count(events, KVD_GROUP_ASSESSMENT, KVD_ASSESSMENT_STARTED), 1u);
    ASSERT_TRUE(unit->StopAssessment());
    CastOn(unit.Get(), KVD_ASSESSMENT_STOPPED);
    events = log.Drain();
    EXPECT_EQ(VoteEventLog::Count(events, KVD_GROUP_ASSESSMENT, KVD_ASSESSMENT_STOPPED), 1u);
}

TEST_F(VoteDevices, TheMasterStartsAndStopsOnceEveryUnitHas)
{
    UnitCallback ua, ub;
    KDKPtr<KVDDevice> a = Unit(0x21), b = Unit(0x22);
    ASSERT_TRUE(a->Connect(&ua, nullptr));
    ASSERT_TRUE(b->Connect(&ub, nullptr));
    KDKPtr<KVDDevice> master = Master();
    VoteEventLog log(SourceOf(master.Get()).Get());
    ASSERT_TRUE(master->StartAssessment(Assessment().Get()));
    EXPECT_EQ(ua.started.size(), 1u);
    EXPECT_EQ(ub.started.size(), 1u);
    // The master handles a unit's events in order: once it has relayed a response cast behind an
    // event, it has decided on that event. Each response has a handset number of its own (a
    // connection change would not do: the master may still be relaying the units' connections).
    uint32_t marker = 100;
    auto settled = [&](KVDDevice* unit) {
        const uint32_t handset = ++marker;
        CastResponse(unit, handset);
        auto events = log.WaitFor([&](const auto& e) {
            return std::any_of(e.begin(), e.end(), [&](const auto& x) {
                return x.group == KVD_GROUP_ASSESSMENT && x.code == KVD_RESPONSE && x.handset >= handset;
            });
        });
        log.Drain();
        return events;
    };
    CastOn(a.Get(), KVD_ASSESSMENT_STARTED);
    EXPECT_EQ(VoteEventLog::Count(settled(a.Get()), KVD_GROUP_ASSESSMENT, KVD_ASSESSMENT_STARTED), 0u);
    CastOn(b.Get(), KVD_ASSESSMENT_STARTED);
    EXPECT_EQ(VoteEventLog::Count(settled(b.Get()), KVD_GROUP_ASSESSMENT, KVD_ASSESSMENT_STARTED), 1u);

    ASSERT_TRUE(master->StopAssessment());
    EXPECT_EQ(ua.stops, 1);
    CastOn(b.Get(), KVD_ASSESSMENT_STOPPED);
    EXPECT_EQ(VoteEventLog::Count(settled(b.Get()), KVD_GROUP_ASSESSMENT, KVD_ASSESSMENT_STOPPED), 0u);
    CastOn(a.Get(), KVD_ASSESSMENT_STOPPED);
    EXPECT_EQ(VoteEventLog::Count(settled(a.Get()), KVD_GROUP_ASSESSMENT, KVD_ASSESSMENT_STOPPED), 1u);
}

TEST_F(VoteDevices, TheMastersFeedbackReachesEachUnitInItsOwnNumbers)
{
    UnitCallback ua, ub;
    KDKPtr<KVDDevice> a = Unit(0x31, 5, 32), b = Unit(0x32, 5, 32);
    ASSERT_TRUE(a->Connect(&ua, nullptr));
    ASSERT_TRUE(b->Connect(&ub, nullptr));
    KDKPtr<KOSList> list;
    KDKObjectFactory->CreateList(&list);
    for (uint32_t handset : {33u, 40u}) {
        KDKPtr<KVDFeedback> entry;
        factory->CreateFeedback(&entry);
        entry->SetHandset(handset);
        entry->SetState(0x20000001);
        list->AddTail(entry.Get());
    }
    EXPECT_TRUE(Master()->UpdateFeedback(list.Get(), 1));
    EXPECT_TRUE(ua.feedbackCounts.empty()); // nothing for the first unit: not called
    EXPECT_EQ(ub.feedbackHandsets, std::vector<uint32_t>({1, 8}));
}

} // namespace
