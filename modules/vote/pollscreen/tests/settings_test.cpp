// The vote settings object of the system process: its defaults and registry values, the blocks
// the bus delivers, the activity owner and the end of the owning program.
#include <unistd.h>

#include "KOSRefCounted.h"
#include "PollScreenTest.h"
#include "kdk/KDKSettings.h"

using namespace pollscreen_test;

namespace {

std::vector<uint8_t> Bytes(KVMMessageObject* settings, uint32_t id)
{
    KDKPtr<KOSData> data;
    if (!settings->GetValue(id, &data) || !data.IsValid()) return {};
    const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
    return std::vector<uint8_t>(bytes, bytes + data->GetSize());
}

// An application instance of this process, as the application manager reports an ended one.
class EndedInstance final : public KOSRefCounted<KOSApplicationInstance, KOSAtomicCount> {
public:
    explicit EndedInstance(uint32_t pid) : m_pid(pid) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSApplicationInstance, IID_KOSInterface);
    }
    bool GetApplication(KOSApplication**) override { return false; }
    uint32_t GetProcessId() override { return m_pid; }
    bool Activate(const char16_t*) override { return false; }
    bool Close(bool) override { return false; }
    bool WaitForExit(uint32_t) override { return true; }

private:
    uint32_t m_pid;
};

TEST_F(PollScreen, AnEmptyRegistryGivesTheDefaultsAndTheSystemProcessStoresChanges)
{
    KVMMessageObject* settings = KVMVoteView().settings.Get();
    EXPECT_EQ(settings->GetButtonsMode(), 1u);
    EXPECT_TRUE(settings->GetSelfPacedShowScore());
    EXPECT_TRUE(settings->GetCaptureImage());
    settings->SetCaptureImage(false);
    settings->SetButtonsMode(2);
    KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_MACHINE, KOS_REGISTRY_SECTION_SYSTEM, u"KVM");
    bool capture = true;
    uint32_t mode = 0;
    ASSERT_TRUE(KDKGetSettingValue(key, u"Capture Image", capture));
    ASSERT_TRUE(KDKGetSettingValue(key, u"Buttons Mode", mode));
    EXPECT_FALSE(capture);
    EXPECT_EQ(mode, 2u);

    // A value that another process set arrives through the bus and is stored too.
    const uint8_t on = 1;
    EXPECT_TRUE(settings->SetValue(KVOTE_VALUE_CAPTURE_IMAGE, &on, 1));
    ASSERT_TRUE(KDKGetSettingValue(key, u"Capture Image", capture));
    EXPECT_TRUE(capture);
    EXPECT_TRUE(settings->GetCaptureImage());
}

TEST_F(PollScreen, BlocksFromTheBusAreTakenWholeAndShortOnesRefused)
{
    KVMMessageObject* settings = KVMVoteView().settings.Get();
    // Two whole hands and a partial third record.
    const uint8_t hands[17] = {3, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 7};
    EXPECT_TRUE(settings->SetValue(KVOTE_VALUE_RAISED_HANDS, hands, sizeof hands));
    EXPECT_EQ(settings->GetRaisedHands(), (std::map<uint32_t, bool>{{3, true}, {9, false}}));
    EXPECT_EQ(Bytes(settings, KVOTE_VALUE_RAISED_HANDS), std::vector<uint8_t>(hands, hands + 16));

    const uint8_t owner[8] = {0x10, 0, 0, 0, 2, 0, 0, 0};
    struct Case {
        uint32_t id;
        uint32_t size;
        bool taken;
    };
    for (const Case& c : {Case{KVOTE_VALUE_OWNER, 7, false}, Case{KVOTE_VALUE_BUTTONS_MODE, 3, false},
                          Case{KVOTE_VALUE_SHOW_SCORE, 0, false}, Case{5, 8, false}, Case{KVOTE_VALUE_OWNER, 8, true}})
        EXPECT_EQ(settings->SetValue(c.id, owner, c.size), c.taken) << c.id << " " << c.size;
    uint32_t process = 0, manager = 0;
    settings->GetOwner(&process, &manager);
    EXPECT_EQ(process, 0x10u);
    EXPECT_EQ(manager, 2u);
    EXPECT_EQ(Bytes(settings, KVOTE_VALUE_OWNER), std::vector<uint8_t>(owner, owner + 8));
    EXPECT_EQ(settings->GetButtonsMode(), 1u) << "the short block changed nothing";

    // A notification from another process becomes a vote view event of its code.
    const uint8_t record[4] = {2, 0, 0, 0};
    KDKPtr<KOSEvent> event;
    ASSERT_TRUE(settings->CreateNotificationEvent(record, 4, &event));
    EXPECT_EQ(KOSEventTypeOf(event->GetType()), KVMVoteView().voteViewEventType & 0xFFF);
    EXPECT_EQ(KOSEventGroupOf(event->GetType()), 0u);
    EXPECT_EQ(KOSEventCodeOf(event->GetType()), 2u);
}

TEST_F(PollScreen, TheOwnerIsTheManagersNumberAndAnEndedOwnerProgramStopsThePads)
{
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    KVMVoteViewManagerImpl* other = NewManager(&host);
    ConnectUnit();
    ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected(); }, 10));
    KVMMessageObject* settings = KVMVoteView().settings.Get();
    ASSERT_TRUE(settings->AcquireOwner(manager->GetManagerNumber()));
    EXPECT_FALSE(settings->AcquireOwner(other->GetManagerNumber()));
    const std::vector<uint8_t> owner = Bytes(settings, KVOTE_VALUE_OWNER);
    ASSERT_EQ(owner.size(), 8u);
    EXPECT_EQ(owner[4] | owner[5] << 8 | owner[6] << 16 | owner[7] << 24, static_cast<int>(manager->GetManagerNumber()));
    EXPECT_FALSE(settings->ReleaseOwner(other->GetManagerNumber()));
    EXPECT_TRUE(settings->ReleaseOwner(manager->GetManagerNumber()));
    EXPECT_TRUE(settings->AcquireOwner(other->GetManagerNumber()));

    // The owning program ends during its poll: the system process frees the owner and stops the
    // device.
    KDKPtr<KVDAssessment> poll;
    ASSERT_TRUE(KVMVoteView().deviceFactory->CreateAssessment(&poll));
    ASSERT_TRUE(master->StartAssessment(poll.Get()));
    KDKPtr<KOSApplicationInstance> ended;
    ended.Attach(new EndedInstance(static_cast<uint32_t>(getpid())));
    KOS_OBJECT_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(KVMVoteView().applicationEventType, 0, KOS_APPLICATION_EVENT_ENDED);
    record.accessor = KOSEventAccessor;
    record.subject = static_cast<KOSInterface*>(ended.Get());
    record.subjectAccessor = KOSEventAccessor;
    KDKPtr<KOSEvent> event;
    ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
    const int stops = recorder.stops;
    manager->OnEvent(event.Get());
    EXPECT_TRUE(settings->IsOwnerOrFree(manager->GetManagerNumber()));
    uint32_t process = 0, number = 0;
    settings->GetOwner(&process, &number);
    EXPECT_EQ(process, KVOTE_NO_PROCESS);
    EXPECT_EQ(recorder.stops, stops + 1);
    // Another program's end changes nothing.
    ASSERT_TRUE(settings->AcquireOwner(other->GetManagerNumber()));
    ended.Attach(new EndedInstance(static_cast<uint32_t>(getpid()) + 1));
    record.subject = static_cast<KOSInterface*>(ended.Get());
    event.Release();
    ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
    manager->OnEvent(event.Get());
    EXPECT_FALSE(settings->IsOwnerOrFree(manager->GetManagerNumber()));
    EXPECT_EQ(recorder.stops, stops + 1);
    settings->ReleaseOwner(other->GetManagerNumber());
}

} // namespace
