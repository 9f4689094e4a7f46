// The bus side of the vote devices without a bus: the test carries the values and notifications
// between a mirror and the system process's devices.
#include "KVDDeviceImpl.h"
#include "KVDRecords.h"
#include "VoteTest.h"

namespace {

class VoteMirror : public VoteTest {
protected:
    KVDDeviceManagerImpl* Manager() { return module->Manager(); }
    bool SendList(const std::vector<KVD_MSGBUS_DEVICE>& devices)
    {
        const auto record = KVDMakeDeviceList(devices);
        return Manager()->SetValue(0, record.data(), static_cast<uint32_t>(record.size()));
    }
    size_t Listed()
    {
        KDKPtr<KOSList> list;
        manager->GetDevices(&list, 1);
        return list->GetCount();
    }
    KVDDeviceImpl* Listed(uint32_t id)
    {
        KDKPtr<KOSList> list;
        manager->GetDevices(&list, 1);
        for (KOSInterface* item : Items(list.Get()))
            if (static_cast<KVDDevice*>(item)->GetDeviceID() == id && static_cast<KVDDevice*>(item)->GetUnitCode() != KVD_MASTER_ID)
                return static_cast<KVDDeviceImpl*>(static_cast<KVDDevice*>(item));
        return nullptr;
    }
    static std::vector<uint8_t> Bytes(KOSData* data)
    {
        const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
        return std::vector<uint8_t>(bytes, bytes + data->GetSize());
    }
};

class HostCallback final : public KVDDeviceCallback {
public:
    bool SetOption(uint32_t) override { return true; }
    bool Restart() override { return true; }
    bool StartAssessment(KVDAssessment* a) override
    {
        assessment = a;
        return true;
    }
    bool StopAssessment() override { return ++stops, true; }
    bool UpdateFeedback(KOSCollection* f, uint32_t) override
    {
        feedback.push_back(f->GetCount());
        return true;
    }
    KDKPtr<KVDAssessment> assessment;
    int stops = 0;
    std::vector<uint32_t> feedback;
};

TEST_F(VoteMirror, TheMirrorFollowsTheHostsList)
{
    Unload();
    Load(0);
    VoteEventLog log(ManagerSource().Get());
    ASSERT_TRUE(SendList({{0x01000001, 1}, {0x01000002, 2}}));
    EXPECT_EQ(Listed(), 3u); // the master and both units
    auto events = log.Drain();
    EXPECT_EQ(VoteEventLog::Count(events, KVD_GROUP_LIST, KVD_DEVICE_ADDED), 3u);
    ASSERT_TRUE(SendList({{0x01000001, 1}, {0x01000002, 2}}));
    events = log.Drain();
    EXPECT_TRUE(events.empty());
    // A record shorter than its count changes nothing.
    std::vector<uint8_t> bad = KVDMakeDeviceList({{0x01000001, 1}});
    bad[0] = 9;
    EXPECT_FALSE(Manager()->SetValue(0, bad.data(), static_cast<uint32_t>(bad.size())));
    EXPECT_EQ(Listed(), 3u);
    ASSERT_TRUE(SendList({{0x01000002, 2}}));
    EXPECT_EQ(VoteEventLog::Count(log.Drain(), KVD_GROUP_LIST, KVD_DEVICE_REMOVED), 1u);
    ASSERT_TRUE(SendList({}));
    log.WaitFor([](const auto& e) { return VoteEventLog::Count(e, KVD_GROUP_LIST, KVD_DEVICE_REMOVED) == 2; });
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(VoteMirror, AnAssessmentAndFeedbackFromAMirrorReachTheUnit)
{
    // The mirror writes its values.
    Unload();
    Load(0);
    ASSERT_TRUE(SendList({{0x01000005, 5}}));
    KVDDeviceImpl* mirror = Listed(5);
    ASSERT_NE(mirror, nullptr);
    KDKPtr<KVDAssessment> assessment;
    factory->CreateAssessment(&assessment);
    assessment->SetFlags(0x20600);
    KDKPtr<KVDQuestion> question;
    factory->CreateQuestion(&question);
    question->SetType(4);
    question->SetId(11);
    assessment->AddQuestion(question.Get());
    ASSERT_TRUE(mirror->StartAssessment(assessment.Get()));
    KDKPtr<KOSData> start, stop, feedback;
    ASSERT_TRUE(mirror->GetValue(1, &start));
    ASSERT_TRUE(mirror->StopAssessment());
    ASSERT_TRUE(mirror->GetValue(2, &stop));
    EXPECT_EQ(stop->GetSize(), 0u);
    KDKPtr<KOSList> empty;
    KDKObjectFactory->CreateList(&empty);
    ASSERT_TRUE(mirror->UpdateFeedback(empty.Get(), 1));
    ASSERT_TRUE(mirror->GetValue(3, &feedback));
    EXPECT_EQ(Bytes(feedback.Get()), std::vector<uint8_t>({0, 0, 0, 0}));
    EXPECT_FALSE(mirror->GetValue(0, &stop)); // the host's value
    const auto startBytes = Bytes(start.Get());

    // The system process applies them.
    Unload();
    Load(KOS_CORE_SYSTEM_PROCESS);
    KDKPtr<KVDDevice> unit;
    const KVD_DEVICE_INFO info{1, 5, 32};
    ASSERT_TRUE(factory->CreateDevice(nullptr, 0x01000005, 5, &info, &unit));
    HostCallback callback;
    ASSERT_TRUE(unit->Connect(&callback, nullptr));
    auto* host = static_cast<KVDDeviceImpl*>(unit.Get());
    ASSERT_TRUE(host->SetValue(1, startBytes.data(), static_cast<uint32_t>(startBytes.size())));
    ASSERT_TRUE(callback.assessment.IsValid());
    EXPECT_EQ(callback.assessment->GetFlags(), 0x20600u);
    KDKPtr<KOSList> questions;
    callback.assessment->GetQuestions(&questions, 1);
    ASSERT_EQ(questions->GetCount(), 1u);
    const uint8_t none[] = {0, 0, 0, 0};
    EXPECT_TRUE(host->SetValue(3, none, 4));
    EXPECT_EQ(callback.feedback, std::vector<uint32_t>({0}));
    EXPECT_TRUE(host->SetValue(2, nullptr, 0));
    EXPECT_EQ(callback.stops, 1);
    KDKPtr<KOSData> connected;
    ASSERT_TRUE(host->GetValue(0, &connected));
    EXPECT_EQ(Bytes(connected.Get()), std::vector<uint8_t>({1}));
}

TEST_F(VoteMirror, ResponseNotificationsFillTheMirrorsResponsesUntilTheNextStart)
{
    Unload();
    Load(0);
    ASSERT_TRUE(SendList({{0x01000006, 6}}));
    KVDDeviceImpl* mirror = Listed(6);
    ASSERT_NE(mirror, nullptr);
    KDKPtr<KVDResponse> response;
    factory->CreateResponse(&response);
    response->SetHandset(3);
    response->SetQuestionId(9);
    response->SetAnswer(2);
    const auto record = KVDMakeNotification(KVD_GROUP_ASSESSMENT, KVD_RESPONSE, 0, response.Get());
    KDKPtr<KOSEvent> event;
    ASSERT_TRUE(mirror->CreateNotificationEvent(record.data(), static_cast<uint32_t>(record.size()), &event));
    const auto* data = static_cast<const KVD_RESPONSE_EVENT_DATA*>(event->GetData());
    EXPECT_EQ(data->device, static_cast<KVDDevice*>(mirror));
    EXPECT_EQ(data->response->GetQuestionId(), 9u);
    KDKPtr<KOSEvent> none;
    EXPECT_FALSE(mirror->CreateNotificationEvent(record.data(), 20, &none)); // cut short
    KDKPtr<KOSCollection> responses;
    ASSERT_TRUE(mirror->GetResponses(3, &responses));
    EXPECT_EQ(responses->GetCount(), 1u);
    const auto started = KVDMakeNotification(KVD_GROUP_ASSESSMENT, KVD_ASSESSMENT_STARTED, 0, nullptr);
    ASSERT_TRUE(mirror->CreateNotificationEvent(started.data(), static_cast<uint32_t>(started.size()), &event));
    EXPECT_FALSE(mirror->GetResponses(3, &responses));

    // The host turns its events into the same records.
    KDKPtr<KOSData> out;
    EXPECT_TRUE(mirror->CreateNotificationData(event.Get(), &out));
    EXPECT_EQ(out->GetSize(), 12u);
}

} // namespace
